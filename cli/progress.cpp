// The terminal progress bar of the converter.
#include "cli/progress.h"

#include <string.h>

#include "cli/cli_os.h"
#include "cli/cli_text.h"

enum { SmallestBar = 10 };

// The cast drops the fraction, so 999 of 1000 gives 99. A total of zero or less gives 100, which
// also keeps the division away from zero.
static int PercentOf(long done, long total)
{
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
    // The pieces, from the most to the least wanted: the bar, the percentage, the counts, their
    // noun, the step's name.
    char percent[16], numbers[48], counts[64];
    snprintf(percent, sizeof percent, "%3d%%", PercentOf(done, total));
    snprintf(numbers, sizeof numbers, "%s  %ld/%ld", percent, done, total);
    snprintf(counts, sizeof counts, "%s%s", numbers,
             step == ProgressWriting ? Say(" records", " 件") : Say(" messages", " 通"));
    const char *name = StepName(step);
    // One column stays free at the right edge. With 80 columns, 370 of 1000 messages and the
    // English loading step, room is 79, the counts take 23 columns and the name 21, so cells is 79
    // - 3 - 23 - 21 = 32.
    int room = columns - 1;
    // "[" and "] " around the bar.
    int cells = room - 3 - TextColumns(counts) - TextColumns(name);
    // The name goes first: at 40 columns the same line has 39 - 3 - 23 - 21 = -8 cells, but
    // without the name 13, enough for a bar.
    if (cells < SmallestBar) {
        name = "";
        cells = room - 3 - TextColumns(counts);
    }
    if (cells > ProgressMaximumBar)
        cells = ProgressMaximumBar;
    int len;
    if (cells >= SmallestBar) {
        char bar[ProgressMaximumBar + 1];
        // Only whole cells are filled: 370 of 1000 over 32 cells fills 11. As done was clamped to
        // 0..total above, filled stays within 0..cells and neither memset gets a negative length.
        int filled = total > 0 ? (int)((double)done * cells / (double)total) : cells;
        memset(bar, '#', (size_t)filled);
        memset(bar + filled, ' ', (size_t)(cells - filled));
        bar[cells] = 0;
        len = snprintf(out, (size_t)size, "[%s] %s%s", bar, counts, name);
    } else {
        // Too narrow for a bar: the counts, the numbers or the percentage alone, whichever
        // fits; on a terminal narrower still, nothing.
        const char *text = "";
        if (TextColumns(counts) <= room)
            text = counts;
        else if (TextColumns(numbers) <= room)
            text = numbers;
        else if (TextColumns(percent) <= room)
            text = percent;
        len = snprintf(out, (size_t)size, "%s", text);
    }
    if (len < 0)
        len = 0;
    // snprintf returns the length the whole text would have had, so a cut line counts as the size
    // - 1 bytes that are in `out`.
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
    // A shorter line than the last one (a step's name gone) leaves no remains of it; the blanks
    // that clear them stop short of the last column too.
    int clear = progress->drawnColumns - lineColumns;
    if (clear > columns - 1 - lineColumns)
        clear = columns - 1 - lineColumns;
    fprintf(progress->stream, "\r%s%*s", line, clear > 0 ? clear : 0, "");
    fflush(progress->stream);
    // The widest line so far is kept rather than the last one, so that EndProgress blanks enough
    // columns.
    progress->drawnColumns =
        lineColumns > progress->drawnColumns ? lineColumns : progress->drawnColumns;
    progress->drawnPercent = PercentOf(progress->done, progress->total);
    progress->drawnStep = progress->step;
}

void StartProgress(Progress *progress, FILE *stream, long total, int step)
{
    // The stream stays null unless all three conditions below hold, and the other methods take
    // null as the bar being off. The remaining fields must be set before DrawProgress reads them.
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
    // With 1000 messages this redraws at every tenth one. The step test adds the first message,
    // where the percentage is still 0 but the loading name has to go.
    if (PercentOf(progress->done, progress->total) != progress->drawnPercent ||
        progress->step != progress->drawnStep)
        DrawProgress(progress);
}

void ShowRecordsWritten(Progress *progress, long written, long records)
{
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
    int columns = TerminalColumns(progress->stream);
    int clear = progress->drawnColumns;
    if (columns > 0 && clear > columns - 1)
        clear = columns - 1;
    fprintf(progress->stream, "\r%*s\r", clear, "");
    fflush(progress->stream);
    // With the stream null again, later AdvanceProgress and ShowRecordsWritten calls draw nothing,
    // and a second EndProgress returns at once.
    progress->stream = 0;
}
