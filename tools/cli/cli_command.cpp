// The converter's commands on the plug-in's pipeline: CreateMailList, LoadMailbox (append),
// one import per message file, WriteMailbox, ClearMailList. Unlike the plug-in, which runs
// inside the mail client and must stay silent, the converter says what happened.
#include "tools/cli/cli_command.h"

#include <stdio.h>
#include <string.h>

#include "import/message_import.h"
#include "mailbox/mail_record.h"
#include "mailbox/mailbox_reader.h"
#include "mailbox/mailbox_writer.h"
#include "platform/platform.h"
#include "common/version.h"
#include "tools/cli/cli_args.h"
#include "tools/cli/cli_os.h"
#include "tools/cli/line_ends.h"
#include "tools/cli/message_files.h"
#include "tools/cli/progress.h"

// The largest message file read whole: the importer counts sizes in 32 bits.
static const long long LargestMessageFile = 0x7FFFFFFE;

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
    char digits[21];
    int n = 0;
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

static int CountRecords(const MailList *list)
{
    int count = 0;
    for (int i = 0; i < list->recordCount; i++)
        if (list->records[i])
            count++;
    return count;
}

// Replaces the directories among the command's paths by their message files. Returns 1, or
// 0 after printing the error.
static int ExpandPaths(const CliOptions *options, PathList *files, FILE *err)
{
    for (int i = 0; i < options->pathCount; i++) {
        const char *path = options->paths[i];
        if (!IsDirectory(path)) {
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
        if (added == 0)
            fprintf(err, "ravelin: warning: no *.alm files in the directory '%s'\n", path);
    }
    return 1;
}

// Imports one message file into the list as the plug-in does, warning when it cannot be
// read. Returns 1, or 0 when memory ran out (the caller stops).
static int ImportMessageFile(MailList *list, const char *path, FILE *err)
{
    long long size = OsFileSize(path);
    if (size < 0) {
        fprintf(err, "ravelin: warning: no such message file '%s'; it gets an empty record\n",
                path);
        return ImportMessage(list, path);
    }
    if (size > LargestMessageFile) {
        fprintf(err,
                "ravelin: warning: the message file '%s' is too large to read; it gets an "
                "empty record\n",
                path);
        return ImportMessageText(list, 0, 0);
    }
    char *text = OsReadFile(path, (long)size);
    if (!text) {
        fprintf(err,
                "ravelin: warning: cannot read the message file '%s' (held open by another "
                "program?); it gets an empty record\n",
                path);
        return ImportMessage(list, path);
    }
    int result;
    if (HasBareLineFeed(text, (long)size)) {
        long length = 0;
        char *crlf = MakeCrLfLineEnds(text, (long)size, &length);
        // Its size is that of the message with CR LF line ends, as nPOP would have received it
        // and as the same file copied without the line-end change gives.
        result = crlf ? ImportMessageText(list, crlf, length) : 0;
        OsFree(crlf);
    } else {
        // Read again by the importer itself, so the record is the plug-in's to the byte.
        result = ImportMessage(list, path);
    }
    OsFree(text);
    return result;
}

static int RunConversion(const CliOptions *options, FILE *out, FILE *err)
{
    const char *mailbox = options->mailboxPath;
    int status = CliExitFailed;
    int loaded = 0;
    PathList files = {0, 0, 0};
    Progress progress;
    MailList *list = 0;

    if (!ExpandPaths(options, &files, err))
        goto done;
    list = CreateMailList();
    if (!list) {
        fprintf(err, "ravelin: error: out of memory; nothing was written\n");
        goto done;
    }
    if (options->command == CliAppend) {
        if (!LoadMailbox(list, mailbox)) {
            fprintf(err,
                    "ravelin: error: cannot load the mailbox '%s' (held open by another "
                    "program, unreadable, 2 GiB or larger, or out of memory); nothing was "
                    "written\n",
                    mailbox);
            goto done;
        }
        loaded = CountRecords(list);
    }

    StartProgress(&progress, options->quiet ? 0 : err, files.count);
    for (int i = 0; i < files.count; i++) {
        if (!ImportMessageFile(list, files.paths[i], err)) {
            EndProgress(&progress);
            // The plug-in would write what it has; a user can run again with more memory,
            // which beats a mailbox silently short of messages.
            fprintf(err, "ravelin: error: out of memory at '%s'; nothing was written\n",
                    files.paths[i]);
            goto done;
        }
        AdvanceProgress(&progress);
    }
    EndProgress(&progress);

    if (!WriteMailbox(mailbox, list)) {
        fprintf(err,
                "ravelin: error: cannot write the mailbox '%s' (read-only, a directory, held "
                "open by another program, its folder missing, or out of memory); the old file "
                "is left as it was\n",
                mailbox);
        goto done;
    }
    status = CliExitWritten;
    if (!options->quiet) {
        long long messages = files.count;
        long long records = CountRecords(list);
        long long size = OsFileSize(mailbox);
        char messagesText[21], recordsText[21], loadedText[21], sizeText[21];
        FormatCount((unsigned long long)messages, messagesText);
        FormatCount((unsigned long long)records, recordsText);
        FormatCount((unsigned long long)loaded, loadedText);
        FormatCount(size < 0 ? 0 : (unsigned long long)size, sizeText);
        if (options->command == CliAppend)
            fprintf(out, "ravelin: %s %s appended to %s existing %s; ", messagesText,
                    Plural(messages, "message", "messages"), loadedText,
                    Plural(loaded, "record", "records"));
        else
            fprintf(out, "ravelin: %s %s converted; ", messagesText,
                    Plural(messages, "message", "messages"));
        fprintf(out, "%s %s, %s %s written to '%s'\n", recordsText,
                Plural(records, "record", "records"), sizeText, Plural(size, "byte", "bytes"),
                mailbox);
    }

done:
    if (list) {
        ClearMailList(list);
        OsFree(list);
    }
    FreePathList(&files);
    return status;
}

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
        fprintf(out, "ravelin %d.%02d\n\n%s\n%s", RAVELIN_VERSION_MAJOR, RAVELIN_VERSION_MINOR,
                UsageText, HelpText);
        break;
    case CliVersion:
        fprintf(out, "ravelin %d.%02d\n", RAVELIN_VERSION_MAJOR, RAVELIN_VERSION_MINOR);
        break;
    default:
        status = RunConversion(&options, out, err);
        break;
    }
    FreeCliOptions(&options);
    fflush(out);
    fflush(err);
    return status;
}
