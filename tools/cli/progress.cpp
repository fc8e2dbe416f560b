// The terminal progress bar of the converter.
#include "tools/cli/progress.h"

#include <string.h>

#include "tools/cli/cli_os.h"
#include "tools/cli/cli_text.h"

// Draws one progress line on a terminal and redraws it in place with a carriage return.
// StartProgress decides whether there is a bar at all: a null stream in Progress means off, and
// the later calls test it before drawing. AdvanceProgress and ShowRecordsWritten update the
// counts, then go through DrawProgress only when the percentage or the step differs from what was
// last drawn. EndProgress blanks the line and switches the bar off.
enum { SmallestBar = 10 };

static int PercentOf(long done, long total)
{
    // An empty run counts as complete, which also avoids a division by zero. Otherwise the
    // fraction is cut off, so 999 of 1000 shows 99%.
    if (total <= 0 || done >= total)
        return 100;
    return (int)((double)done * 100.0 / (double)total);
}

static const char *StepName(int step)
{
    switch (step) {
    case ProgressLoading:
        return Say("  loading the mailbox", "  メールボックスを読み込み中");
    case ProgressWriting:
        return Say("  writing the mailbox", "  メールボックスに書き込み中");
    default:
        return "";
    }
}

int FormatProgressLine(long done, long total, int step, int columns, char *out, int size)
{
    if (done > total)
        done = total;
    if (done < 0)
        done = 0;
    char counts[64];
    if (step == ProgressWriting)
        snprintf(counts, sizeof counts, Say("] %3d%%  %ld/%ld records", "] %3d%%  %ld/%ld 件"),
                 PercentOf(done, total), done, total);
    else
        snprintf(counts, sizeof counts, Say("] %3d%%  %ld/%ld messages", "] %3d%%  %ld/%ld 通"),
                 PercentOf(done, total), done, total);
    const char *name = StepName(step);
    int room = columns - 1;
    int countsColumns = TextColumns(counts);
    // The 1 is the opening bracket. Writing 370 of 1000 in English at 50 columns leaves 49 - 1 -
    // 24 - 21 = 3 cells, so the name goes and the bar gets 24.
    int cells = room - 1 - countsColumns - TextColumns(name);
    if (cells < SmallestBar) {
        name = "";
        cells = room - 1 - countsColumns;
    }
    if (cells > ProgressMaximumBar)
        cells = ProgressMaximumBar;
    int len;
    if (cells < SmallestBar) {
        // Too narrow for a bar: the counts alone, without the bar's closing bracket.
        len = snprintf(out, (size_t)size, "%s", counts + 2);
    } else {
        char bar[ProgressMaximumBar + 1];
        // The clamping of done above keeps this within cells, so neither memset gets a negative
        // length: 370 of 1000 over 24 cells fills 8.
        int filled = total > 0 ? (int)((double)done * cells / (double)total) : cells;
        memset(bar, '#', (size_t)filled);
        memset(bar + filled, ' ', (size_t)(cells - filled));
        bar[cells] = 0;
        len = snprintf(out, (size_t)size, "[%s%s%s", bar, counts, name);
    }
    if (len < 0)
        len = 0;
    // snprintf returns the length the whole text needed, even when it was cut to fit.
    if (len >= size)
        len = size - 1;
    return len;
}

static void DrawProgress(Progress *progress)
{
    int columns = TerminalColumns(progress->stream);
    if (columns <= 0)
        columns = ProgressDefaultColumns;
    char line[ProgressLineSize];
    FormatProgressLine(progress->done, progress->total, progress->step, columns, line,
                       (int)sizeof line);
    int lineColumns = TextColumns(line);
    // A shorter line than the last one (a step's name gone) leaves no remains of it.
    int clear = progress->drawnColumns - lineColumns;
    fprintf(progress->stream, "\r%s%*s", line, clear > 0 ? clear : 0, "");
    fflush(progress->stream);
    // Keeps the widest line so far, so EndProgress blanks enough.
    progress->drawnColumns =
        lineColumns > progress->drawnColumns ? lineColumns : progress->drawnColumns;
    progress->drawnPercent = PercentOf(progress->done, progress->total);
    progress->drawnStep = progress->step;
}

void StartProgress(Progress *progress, FILE *stream, long total, int step)
{
    // Stays null unless all the conditions below hold.
    progress->stream = 0;
    progress->total = total;
    progress->done = 0;
    progress->step = step;
    progress->drawnPercent = -1;
    progress->drawnStep = -1;
    progress->drawnColumns = 0;
    if (stream && total >= ProgressMinimumTotal && IsTerminal(stream)) {
        progress->stream = stream;
        DrawProgress(progress);
    }
}

void AdvanceProgress(Progress *progress)
{
    progress->done++;
    if (progress->step == ProgressLoading)
        progress->step = ProgressReading;
    if (!progress->stream)
        return;
    if (PercentOf(progress->done, progress->total) != progress->drawnPercent ||
        progress->step != progress->drawnStep)
        DrawProgress(progress);
}

void ShowRecordsWritten(Progress *progress, long written, long records)
{
    // The counts now mean records, so the percentage starts again.
    progress->step = ProgressWriting;
    progress->done = written;
    progress->total = records;
    if (!progress->stream)
        return;
    if (PercentOf(written, records) != progress->drawnPercent ||
        progress->step != progress->drawnStep)
        DrawProgress(progress);
}

void EndProgress(Progress *progress)
{
    if (!progress->stream)
        return;
    fprintf(progress->stream, "\r%*s\r", progress->drawnColumns, "");
    fflush(progress->stream);
    progress->stream = 0;
}
