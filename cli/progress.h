// The progress bar of long conversions: one line on a terminal, as wide as the terminal,
// redrawn in place, naming the step under way (loading the mailbox, reading the messages,
// writing the mailbox); nothing at all when the stream is not a terminal (a log file or a pipe
// gets only the summary).
#ifndef RAVELIN_CLI_PROGRESS_H
#define RAVELIN_CLI_PROGRESS_H

#include <stdio.h>

enum {
    ProgressMaximumBar = 50,     // cells of the bar on a wide terminal
    ProgressMinimumTotal = 50,   // shorter runs finish before a bar would help
    ProgressDefaultColumns = 80, // a terminal that does not say how wide it is
    ProgressLineSize = 512
};

enum ProgressStep {
    ProgressLoading, // append: the mailbox is being loaded
    ProgressReading, // the message files are being read
    ProgressWriting  // the mailbox is being written
};

struct Progress {
    FILE *stream; // null when the bar is off
    long total;   // messages; records in the write step
    long done;
    int step;         // a ProgressStep
    int drawnPercent; // -1 before the first drawing
    int drawnStep;
    int drawnColumns; // the width of the line on screen, to clear it
};

// Starts a bar over `total` messages on `stream`, at `step`. It is drawn only when `stream`
// is a terminal (a null stream is none) and `total` is at least ProgressMinimumTotal;
// otherwise every later call does nothing.
void StartProgress(Progress *progress, FILE *stream, long total, int step);

// Counts one message done; redraws the line when the whole percentage changed. The first
// message ends the loading step.
void AdvanceProgress(Progress *progress);

// Moves the bar to the write step, at `written` of `records` records; redraws the line when
// the whole percentage or the step changed.
void ShowRecordsWritten(Progress *progress, long written, long records);

// Clears the bar's line so the next message starts on a clean line.
void EndProgress(Progress *progress);

// Writes the bar's text for `done` of `total` at `step` (messages; records while writing)
// into `out` of `size` bytes (at least ProgressLineSize), for example
// "[###########                   ]  37%  370/1000 messages", followed by the step's name while
// loading or writing, in the user's language, and returns its length. The line takes fewer
// than `columns` columns (the last column would make some terminals wrap): the bar shrinks,
// then the step's name goes, then the bar. `done` beyond `total` counts as `total`.
int FormatProgressLine(long done, long total, int step, int columns, char *out, int size);

#endif
