// The converter's commands, from the argument vector to the exit status: the convert and
// append commands run the one conversion over the message files of the command line, with a
// progress bar; migrate runs one for each account.
#include "cli/cli_command.h"

#include <stdio.h>
#include <string.h>

#include "convert/conversion.h"
#include "platform/platform.h"
#include "cli/cli_args.h"
#include "cli/cli_os.h"
#include "cli/cli_text.h"
#include "cli/command_paths.h"
#include "cli/help_text.h"
#include "cli/message_files.h"
#include "cli/migrate.h"
#include "cli/progress.h"
#include "cli/report_text.h"

volatile int InterruptRequested;

int ConversionThreads = 0;

long long ConversionNpopSaveLimit = 0;
long long ConversionNpopLoadLimit = 0;

struct CommandRun {
    const CliOptions *options;
    Progress progress;
};

static void NoteMessageDone(void *context, int)
{
    AdvanceProgress(&((CommandRun *)context)->progress);
}

static void NoteRecordWritten(void *context, int written, int records)
{
    ShowRecordsWritten(&((CommandRun *)context)->progress, written, records);
}

// Runs a convert or append command: checks its paths, runs the one conversion with a progress
// bar, and tells what the report says (and lists it in the report file). Returns the exit
// status.
static int RunCommand(const CliOptions *options, FILE *out, FILE *err)
{
    if (!CheckOutputNames(options, err))
        return CliExitUsage;
    // A dry run stops where the run would.
    if (DetectsNpop && !options->force && IsNpopRunning()) {
        PrintConversionError(
            err, "%s",
            Say("nPOP is running: it rewrites its mailbox files when it quits, which "
                "would undo the conversion; quit nPOP first (or give --force)",
                "nPOP が起動しています。nPOP は終了するときにメールボックスファイルを"
                "書き直すので、変換した内容が失われます。nPOP を終了してから実行して"
                "ください (--force で続行できます)"));
        return CliExitFailed;
    }

    int status = CliExitFailed;
    FILE *reportFile = 0;
    PathList files = {0, 0, 0};
    ConversionReport report;
    memset(&report, 0, sizeof report);
    if (!ExpandPaths(options, &files, err))
        goto done;
    if (!CheckReportIsNoInput(options, &files, err)) {
        status = CliExitUsage;
        goto done;
    }
    if (InterruptRequested) {
        PrintInterrupted(err);
        status = CliExitInterrupted;
        goto done;
    }
    if (options->reportPath) {
        OsClearLastError();
        reportFile = CreateTextFile(options->reportPath);
        if (!reportFile) {
            char reason[OsErrorTextSize];
            PrintConversionError(err,
                                 Say("cannot create the report file '%s' (%s)",
                                     "レポートファイル '%s' を作れません (%s)"),
                                 options->reportPath, SystemReason(OsLastError(), reason));
            goto done;
        }
    }

    {
        CommandRun run;
        run.options = options;
        StartProgress(&run.progress, options->quiet ? 0 : err, files.count,
                      options->command == CliAppend ? ProgressLoading : ProgressReading);
        ConversionJob job;
        memset(&job, 0, sizeof job);
        job.command = options->command == CliAppend ? ConversionAppend : ConversionConvert;
        job.mailboxPath = options->mailboxPath;
        job.messagePaths = files.paths;
        job.messageCount = files.count;
        // Unlike the plug-in, which cannot ask its user: better run again than a mailbox short
        // of messages, or with records short of their fields, that no one was told of.
        job.outOfMemory = options->keepGoing ? OutOfMemoryWritesShort : OutOfMemoryWritesNothing;
        job.crlfForBareLf = 1;
        job.duplicates = options->keepDuplicates ? DuplicatesKeep : DuplicatesSkip;
        job.dryRun = options->dryRun;
        job.cancel = &InterruptRequested;
        job.lockWaitMilliseconds = LockWaitMilliseconds;
        job.threads = options->threads ? options->threads : ConversionThreads;
        job.refuseMailboxAsMessage = 1;
        job.npopSaveLimit = ConversionNpopSaveLimit;
        job.npopLoadLimit = ConversionNpopLoadLimit;
        job.passNpopLoadLimit = options->force;
        job.keepBackup = !options->noBackup;
        job.utf8 = options->utf8;
        job.messageDone = NoteMessageDone;
        job.recordWritten = NoteRecordWritten;
        job.context = &run;
        RunConversion(&job, &report);
        EndProgress(&run.progress);
    }
    status = PrintConversionReport(options, &files, &report, out, err);
    if (reportFile) {
        int written = WriteReportFile(options, reportFile, &report, &files, err);
        reportFile = 0;
        if (!written && status == CliExitWritten)
            status = CliExitIncomplete;
    }

done:
    if (reportFile)
        fclose(reportFile);
    FreeConversionReport(&report);
    FreePathList(&files);
    return status;
}

int RunRavelin(int argc, char **argv, FILE *out, FILE *err)
{
    CliOptions options;
    char reason[CliErrorSize];
    int parsed = ParseCliArguments(argc, argv, &options, reason);
    if (parsed < 0) {
        PrintConversionError(err, "%s", Say("out of memory", "メモリが足りません"));
        return CliExitFailed;
    }
    if (parsed == 0) {
        PrintUsageError(reason, err);
        return CliExitUsage;
    }
    int status = CliExitWritten;
    switch (options.command) {
    case CliHelp:
        PrintHelp(out);
        break;
    case CliVersion:
        PrintVersion(out);
        break;
    case CliMigrate:
        status = RunMigrate(&options, out, err);
        break;
    default:
        status = RunCommand(&options, out, err);
        break;
    }
    FreeCliOptions(&options);
    fflush(out);
    fflush(err);
    return status;
}
