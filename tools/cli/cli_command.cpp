// The converter's commands: the message files of the command line, the one conversion, and
// what its report says. Unlike the plug-in, which runs inside the mail client and must stay
// silent, the converter tells its user what happened.
#include "tools/cli/cli_command.h"

#include <stdio.h>
#include <string.h>

#include "common/version.h"
#include "convert/conversion.h"
#include "mailbox/mailbox_reader.h"
#include "platform/platform.h"
#include "tools/cli/cli_args.h"
#include "tools/cli/cli_os.h"
#include "tools/cli/message_files.h"
#include "tools/cli/progress.h"

static const char UsageText[] = "usage: ravelin convert -o MAILBOX [-q] PATH...\n"
                                "       ravelin append -o MAILBOX [-q] PATH...\n"
                                "       ravelin --help | --version\n";

static const char HelpText[] =
    "Converts AL-Mail32 message files (*.alm) into an nPOP mailbox file, exactly as the\n"
    "Ravelin plug-in's two menu commands do.\n"
    "\n"
    "commands:\n"
    "  convert   replace MAILBOX with one record for each message file\n"
    "  append    keep the records MAILBOX holds, then add one for each message file\n"
    "\n"
    "options:\n"
    "  -o, --output MAILBOX   the nPOP mailbox file to write (required)\n"
    "  -q, --quiet            no summary line and no progress bar\n"
    "  -h, --help             show this help\n"
    "  -V, --version          show the version\n"
    "\n"
    "A PATH that is a directory stands for every *.alm file in it, in name order. A message\n"
    "file with bare LF line ends is read with CR LF ones. A message file that cannot be read\n"
    "still gets a record, as in the plug-in, and a warning names it. The mailbox is written\n"
    "in one step: if that fails, the old file is left as it was.\n"
    "\n"
    "exit status: 0 the mailbox was written; 1 nothing was written (the mailbox could not be\n"
    "loaded or written, a directory could not be listed, or memory ran out); 2 bad arguments.\n";

// Writes `value` in decimal into `out` (at least 21 bytes) and returns `out`: the C
// libraries of the two targets disagree on printf's 64-bit formats.
static char *FormatCount(unsigned long long value, char *out)
{
    // The largest 64-bit value has 20 digits, so 21 bytes also hold the closing NUL that `out`
    // needs.
    char digits[21];
    int n = 0;
    // Digits come out lowest first, 120 as 0, 2, 1, and are turned round below. Testing at the end
    // of the loop makes zero print as "0" and not as nothing.
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = 0; i < n; i++)
        out[i] = digits[n - 1 - i];
    out[n] = 0;
    return out;
}

static const char *Plural(long long count, const char *one, const char *many)
{
    return count == 1 ? one : many;
}

// Replaces the directories among the command's paths by their message files. Returns 1, or
// 0 after printing the error.
static int ExpandPaths(const CliOptions *options, PathList *files, FILE *err)
{
    // Keeps the order of the command line, with a directory's files standing where the directory
    // was named. A path that does not exist is not a directory, so it is passed on as a message
    // file and is left to the conversion to report. On failure the list may be partly filled, and
    // the caller still frees it.
    for (int i = 0; i < options->pathCount; i++) {
        const char *path = options->paths[i];
        if (!OsIsDirectory(path)) {
            if (!AddPath(files, path)) {
                fprintf(err, "ravelin: error: out of memory; nothing was written\n");
                return 0;
            }
            continue;
        }
        int added = 0;
        if (!AddMessageFilesOfDirectory(files, path, &added)) {
            fprintf(err, "ravelin: error: cannot list the directory '%s'; nothing was written\n",
                    path);
            return 0;
        }
        // An empty directory is only worth a warning; the other paths are still converted.
        if (added == 0)
            fprintf(err, "ravelin: warning: no *.alm files in the directory '%s'\n", path);
    }
    return 1;
}

// Fits AdvanceProgress to the job's callback: the context is the Progress that RunCommand put in
// the job, and the number passed along is not needed.
static void AdvanceProgressOf(void *context, int)
{
    AdvanceProgress((Progress *)context);
}

// Why a mailbox could not be loaded when the system gave no reason, in the user's words.
static const char *LoadFailureText(int reason)
{
    switch (reason) {
    case MailboxTooLarge:
        return "it is too large (the limit is 2 GiB less 2 bytes)";
    case MailboxHasNul:
        return "it holds a NUL byte, which no nPOP mailbox does";
    case MailboxOutOfMemory:
        return "out of memory";
    case MailboxNotAMailbox:
        return "it is not an nPOP mailbox (its records would keep less than half of its bytes)";
    default:
        return "it cannot be opened (held open by another program, or not readable)";
    }
}

// The system's reason for `error`, or `otherwise` when there is no system cause.
static const char *Reason(int error, const char *otherwise, char *text)
{
    // The result is either the fixed text or the caller's buffer, so `text` needs OsErrorTextSize
    // bytes and must stay alive and unchanged until the message is printed.
    if (!error)
        return otherwise;
    OsFormatError(error, text, OsErrorTextSize);
    return text;
}

// One warning for each message file that could not be read, in the order given.
static void PrintNotes(const ConversionReport *report, const PathList *files, FILE *err)
{
    char reason[OsErrorTextSize];
    for (int i = 0; i < report->noteCount; i++) {
        const MessageNote *note = &report->notes[i];
        // A note's index counts in the expanded list, not in the arguments of the command line:
        // RunCommand gives the conversion this same array, so the two must not drift apart.
        const char *path = files->paths[note->index];
        if (note->kind == NoteIncomplete) // the error names it: nothing is written then
            continue;
        switch (note->kind) {
        case NoteMissing:
            fprintf(err, "ravelin: warning: no such message file '%s'", path);
            break;
        case NoteDirectory:
            fprintf(err, "ravelin: warning: the message path '%s' names a directory", path);
            break;
        case NotePathTooLong:
            fprintf(err, "ravelin: warning: the message path '%s' is too long", path);
            break;
        case NoteTooLarge:
            fprintf(err, "ravelin: warning: the message file '%s' is too large to read", path);
            break;
        case NoteOutOfMemory:
            fprintf(err, "ravelin: warning: the message file '%s' is too large for memory", path);
            break;
        default:
            fprintf(err, "ravelin: warning: cannot read the message file '%s' (%s)", path,
                    Reason(note->error, "the system gave no reason", reason));
            break;
        }
        // Finishes the line that each case above began; a new kind of note must therefore leave
        // its text without a line end.
        fprintf(err, "; it gets an empty record\n");
    }
}

static void PrintSummary(const CliOptions *options, const PathList *files,
                         const ConversionReport *report, FILE *out)
{
    long long messages = files->count;
    long long records = report->recordsWritten;
    long long loaded = report->recordsLoaded;
    long long size = report->bytesWritten;
    // Each number has its own buffer, because several of them are used in the same fprintf and a
    // shared one would show the last number everywhere. With one message, one record and 512
    // bytes, a conversion prints "1 message converted; 1 record, 512 bytes written to" and the
    // mailbox path.
    char messagesText[21], recordsText[21], loadedText[21], sizeText[21];
    FormatCount((unsigned long long)messages, messagesText);
    FormatCount((unsigned long long)records, recordsText);
    FormatCount((unsigned long long)loaded, loadedText);
    FormatCount((unsigned long long)size, sizeText);
    if (options->command == CliAppend)
        fprintf(out, "ravelin: %s %s appended to %s existing %s; ", messagesText,
                Plural(messages, "message", "messages"), loadedText,
                Plural(loaded, "record", "records"));
    else
        fprintf(out, "ravelin: %s %s converted; ", messagesText,
                Plural(messages, "message", "messages"));
    fprintf(out, "%s %s, %s %s written to '%s'\n", recordsText,
            Plural(records, "record", "records"), sizeText, Plural(size, "byte", "bytes"),
            options->mailboxPath);
}

// Tells the user what the report says and returns the exit status.
static int PrintReport(const CliOptions *options, const PathList *files,
                       const ConversionReport *report, FILE *out, FILE *err)
{
    const char *mailbox = options->mailboxPath;
    char reason[OsErrorTextSize];
    // Warnings come first whatever the outcome, and --quiet does not hold them back: it drops only
    // the summary here and the progress bar in RunCommand.
    PrintNotes(report, files, err);
    switch (report->outcome) {
    case ConversionWritten:
        if (!options->quiet)
            PrintSummary(options, files, report, out);
        return CliExitWritten;
    case ConversionNotLoaded:
    case ConversionNotAMailbox:
        // A system error takes precedence; the text for loadReason is used only when the error
        // code is 0.
        fprintf(err, "ravelin: error: cannot load the mailbox '%s': %s; nothing was written\n",
                mailbox, Reason(report->error, LoadFailureText(report->loadReason), reason));
        return CliExitFailed;
    case ConversionNotWritten:
        // Without a system error, the cause given is the size limit.
        fprintf(err,
                "ravelin: error: cannot write the mailbox '%s' (%s); the old file is left as it "
                "was\n",
                mailbox, Reason(report->error, "it would reach 2 GiB", reason));
        return CliExitFailed;
    case ConversionNothingToDo:
        fprintf(err, "ravelin: error: no message files to convert; nothing was written\n");
        return CliExitFailed;
    case ConversionBusy:
        fprintf(err,
                "ravelin: error: another conversion is writing the mailbox '%s'; nothing "
                "was written\n",
                mailbox);
        return CliExitFailed;
    default:
        // The plug-in would write what it has; a user can run again with more memory, which
        // beats a mailbox silently short of messages.
        if (report->stoppedAt >= 0)
            fprintf(err, "ravelin: error: out of memory at '%s'; nothing was written\n",
                    files->paths[report->stoppedAt]);
        else
            fprintf(err, "ravelin: error: out of memory; nothing was written\n");
        return CliExitFailed;
    }
}

// Expands the paths, runs the one conversion and turns its report into messages and an exit
// status. The path list has to live until the report is printed, since the job borrows its array
// and the notes and stoppedAt refer to it by index.
static int RunCommand(const CliOptions *options, FILE *out, FILE *err)
{
    PathList files = {0, 0, 0};
    if (!ExpandPaths(options, &files, err)) {
        FreePathList(&files);
        return CliExitFailed;
    }
    Progress progress;
    // With --quiet the progress gets no stream at all. The total is the expanded count, which is
    // why the paths are expanded first.
    StartProgress(&progress, options->quiet ? 0 : err, files.count);
    ConversionJob job;
    // Zeroes the fields that are not set below, so none is passed on with a random value.
    memset(&job, 0, sizeof job);
    job.command = options->command == CliAppend ? ConversionAppend : ConversionConvert;
    job.mailboxPath = options->mailboxPath;
    job.messagePaths = files.paths;
    job.messageCount = files.count;
    // Running out of memory ends the command with an error, not with a mailbox that lacks
    // messages; PrintReport has the wording for it.
    job.writeWhatWeHaveOnOutOfMemory = 0;
    job.crlfForBareLf = 1;
    job.lockWaitMilliseconds = 5000;
    job.messageDone = AdvanceProgressOf;
    job.context = &progress;
    ConversionReport report;
    RunConversion(&job, &report);
    // The bar is ended before the report is printed, because both write to the same error stream.
    EndProgress(&progress);
    int status = PrintReport(options, &files, &report, out, err);
    FreeConversionReport(&report);
    FreePathList(&files);
    return status;
}

// Maps the parser's three results to exit statuses: out of memory to CliExitFailed and a usage
// error to CliExitUsage, while a good line runs its command. The two early returns need no
// FreeCliOptions, since the parser has already released the options when it fails.
int RunRavelin(int argc, char **argv, FILE *out, FILE *err)
{
    CliOptions options;
    char reason[CliErrorSize];
    int parsed = ParseCliArguments(argc, argv, &options, reason);
    if (parsed < 0) {
        fprintf(err, "ravelin: error: out of memory; nothing was written\n");
        return CliExitFailed;
    }
    if (parsed == 0) {
        fprintf(err, "ravelin: %s\n%s", reason, UsageText);
        return CliExitUsage;
    }
    int status = CliExitWritten;
    switch (options.command) {
    case CliHelp:
        // The minor version is padded to two digits, so major 1 and minor 5 print as "1.05". Help
        // and version go to `out` and end with CliExitWritten, although no mailbox is touched.
        fprintf(out, "ravelin %d.%02d\n\n%s\n%s", RAVELIN_VERSION_MAJOR, RAVELIN_VERSION_MINOR,
                UsageText, HelpText);
        break;
    case CliVersion:
        fprintf(out, "ravelin %d.%02d\n", RAVELIN_VERSION_MAJOR, RAVELIN_VERSION_MINOR);
        break;
    default:
        status = RunCommand(&options, out, err);
        break;
    }
    // Comes after the command has finished, as RunCommand reads the mailbox path and the path
    // array from these options to the end.
    FreeCliOptions(&options);
    fflush(out);
    fflush(err);
    return status;
}
