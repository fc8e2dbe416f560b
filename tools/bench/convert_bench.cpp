// The conversion as the ravelin converter runs it (CR LF for bare line feeds, nothing written
// when memory runs out, the fronts' lock wait), with the number of import threads given: the
// benchmark's way to time one thread against all of them. Quiet; exit status 0 when the
// mailbox was written, else 1 with the outcome on stderr.
//   convert_bench THREADS convert|append MAILBOX DIRECTORY...
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "convert/conversion.h"
#include "platform/platform.h"
#include "cli/message_files.h"

int main(int argc, char **argv)
{
    if (argc < 5 || (strcmp(argv[2], "convert") != 0 && strcmp(argv[2], "append") != 0)) {
        fprintf(stderr, "usage: convert_bench THREADS convert|append MAILBOX DIRECTORY...\n");
        return 2;
    }
    PathList files = {0, 0, 0};
    for (int i = 4; i < argc; i++) {
        FolderScan scan;
        memset(&scan, 0, sizeof scan);
        if (!AddMessageFilesOfDirectory(&files, argv[i], 0, &scan)) {
            fprintf(stderr, "convert_bench: cannot list %s\n", argv[i]);
            return 1;
        }
        OsFree(scan.failedFolder);
    }
    ConversionJob job;
    memset(&job, 0, sizeof job);
    job.command = strcmp(argv[2], "append") == 0 ? ConversionAppend : ConversionConvert;
    job.mailboxPath = argv[3];
    job.messagePaths = files.paths;
    job.messageCount = files.count;
    job.crlfForBareLf = 1;
    job.lockWaitMilliseconds = 5000;
    job.threads = atoi(argv[1]);
    // The benchmark's large mailboxes are past what nPOP can open: it times them all the same.
    job.passNpopLoadLimit = 1;
    ConversionReport report;
    int written = RunConversion(&job, &report);
    if (!written)
        fprintf(stderr, "convert_bench: outcome %d, error %d, stopped at %d\n", report.outcome,
                report.error, report.stoppedAt);
    FreeConversionReport(&report);
    FreePathList(&files);
    return written ? 0 : 1;
}
