// The terminal progress bar of the converter.
#include "tools/cli/progress.h"

#include <string.h>

#include "tools/cli/cli_os.h"

static int PercentOf(long done, long total)
{
    if (total <= 0 || done >= total)
        return 100;
    return (int)((double)done * 100.0 / (double)total);
}

int FormatProgressLine(long done, long total, char *out, int size)
{
    if (done > total)
        done = total;
    if (done < 0)
        done = 0;
    int cells = total > 0 ? (int)((double)done * ProgressBarWidth / (double)total) : 0;
    if (total <= 0)
        cells = ProgressBarWidth;
    char bar[ProgressBarWidth + 1];
    memset(bar, '#', (size_t)cells);
    memset(bar + cells, ' ', (size_t)(ProgressBarWidth - cells));
    bar[ProgressBarWidth] = 0;
    int len = snprintf(out, (size_t)size, "[%s] %3d%%  %ld/%ld messages", bar,
                       PercentOf(done, total), done, total);
    if (len < 0)
        len = 0;
    if (len >= size)
        len = size - 1;
    return len;
}

static void DrawProgress(Progress *progress)
{
    char line[ProgressLineSize];
    FormatProgressLine(progress->done, progress->total, line, (int)sizeof line);
    fprintf(progress->stream, "\r%s", line);
    fflush(progress->stream);
}

void StartProgress(Progress *progress, FILE *stream, long total)
{
    progress->stream = 0;
    progress->total = total;
    progress->done = 0;
    progress->drawnPercent = -1;
    if (stream && total >= ProgressMinimumTotal && IsTerminal(stream)) {
        progress->stream = stream;
        progress->drawnPercent = 0;
        DrawProgress(progress);
    }
}

void AdvanceProgress(Progress *progress)
{
    progress->done++;
    if (!progress->stream)
        return;
    int percent = PercentOf(progress->done, progress->total);
    if (percent != progress->drawnPercent) {
        progress->drawnPercent = percent;
        DrawProgress(progress);
    }
}

void EndProgress(Progress *progress)
{
    if (!progress->stream)
        return;
    char blank[ProgressLineSize];
    memset(blank, ' ', sizeof blank - 1);
    blank[sizeof blank - 1] = 0;
    fprintf(progress->stream, "\r%s\r", blank);
    fflush(progress->stream);
    progress->stream = 0;
}
