// The progress bar of long conversions: one line on a terminal, redrawn in place, and nothing
// at all when the stream is not a terminal (a log file or a pipe gets only the summary).
#ifndef RAVELIN_TOOLS_CLI_PROGRESS_H
#define RAVELIN_TOOLS_CLI_PROGRESS_H

#include <stdio.h>

enum {
    ProgressBarWidth = 30,     // cells of the bar
    ProgressMinimumTotal = 50, // shorter runs finish before a bar would help
    ProgressLineSize = 80
};

struct Progress {
    FILE *stream; // null when the bar is off
    long total;
    long done;
    int drawnPercent; // -1 before the first drawing
};

// Starts a bar over `total` steps on `stream`. It is drawn only when `stream` is a terminal
// (a null stream is none) and `total` is at least ProgressMinimumTotal; otherwise every later
// call does nothing.
void StartProgress(Progress *progress, FILE *stream, long total);

// Counts one step done; redraws the line when the whole percentage changed.
void AdvanceProgress(Progress *progress);

// Clears the bar's line so the next message starts on a clean line.
void EndProgress(Progress *progress);

// Writes the bar's text for `done` of `total` steps into `out` of `size` bytes (at least
// ProgressLineSize), for example "[###########                   ]  37%  370/1000 messages",
// and returns its length. `done` beyond `total` counts as `total`.
int FormatProgressLine(long done, long total, char *out, int size);

#endif
