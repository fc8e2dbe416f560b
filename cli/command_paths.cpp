// The paths of a convert or append command: its PATHs made into the list of message files,
// and the checks that keep the mailbox and the report file apart from them.
#include "cli/command_paths.h"

#include <stdio.h>
#include <string.h>

#include "common/whole_file.h"
#include "platform/platform.h"
#include "cli/cli_args.h"
#include "cli/cli_text.h"
#include "cli/message_files.h"
#include "cli/report_text.h"
#include "cli/shown_name.h"

// Turns the paths given to a command into a flat list of files and refuses output names that would
// clash with each other or with that list. CheckOutputNames needs only the options, so it can run
// first; CheckReportIsNoInput compares against the list ExpandPaths fills and so has to come after
// it. Each function prints its own error and returns 0 at the first problem, so a caller has only
// to stop. The mailbox path must be set, as it is used without a null test.
int CheckOutputNames(const CliOptions *options, FILE *err)
{
    if (IsMessageFileName(options->mailboxPath)) {
        fprintf(err,
                Say("ravelin: error: the mailbox '%s' ends in .alm, as AL-Mail32's message files "
                    "do; give the nPOP mailbox file after -o (MailBox0.dat for nPOP's first "
                    "account)\n",
                    "ravelin: エラー: メールボックス '%s' が AL-Mail32 のメールファイルと同じ .alm "
                    "で終わっています。-o の後には nPOP のメールボックスファイル (一つ目の"
                    "アカウントなら MailBox0.dat) を指定してください\n"),
                options->mailboxPath);
        return 0;
    }
    const char *report = options->reportPath;
    if (!report)
        return 1;
    if (IsMessageFileName(report)) {
        fprintf(err,
                Say("ravelin: error: the report file '%s' ends in .alm, as AL-Mail32's message "
                    "files do; give another name after --report\n",
                    "ravelin: エラー: レポートファイル '%s' が AL-Mail32 のメールファイルと同じ "
                    ".alm で終わっています。--report の後には別の名前を指定してください\n"),
                report);
        return 0;
    }
    OsFileId reportId, mailboxId;
    // The plain comparison comes first because it also catches a mailbox and report of the same
    // name when neither exists yet and there is no identity to query. The identities then catch
    // two spellings of one existing file, such as "out.dat" and "./out.dat".
    if (!strcmp(report, options->mailboxPath) ||
        (OsQueryFile(report, 0, &reportId) && OsQueryFile(options->mailboxPath, 0, &mailboxId) &&
         OsSameFileId(&reportId, &mailboxId))) {
        fprintf(err,
                Say("ravelin: error: the report file '%s' is the mailbox; give another name "
                    "after --report\n",
                    "ravelin: エラー: レポートファイル '%s' がメールボックスと同じです。"
                    "--report の後には別の名前を指定してください\n"),
                report);
        return 0;
    }
    return 1;
}

// The mailbox is the conversion's to refuse, from each file as it reads it
// (refuseMailboxAsMessage), which costs no call to the system of its own.
int CheckReportIsNoInput(const CliOptions *options, const PathList *files, FILE *err)
{
    OsFileId report, input;
    if (!options->reportPath || !OsQueryFile(options->reportPath, 0, &report))
        return 1; // a report that does not exist yet is none of the inputs
    for (int i = 0; i < files->count; i++) {
        // An input that cannot be queried is passed over here, since without an identity it cannot
        // be matched with the report.
        if (!OsQueryFile(files->paths[i], 0, &input) || !OsSameFileId(&report, &input))
            continue;
        fprintf(err,
                Say("ravelin: error: the report file '%s' is also one of the message files "
                    "('%s'); give another name after --report\n",
                    "ravelin: エラー: レポートファイル '%s' が、変換するメールファイル ('%s') "
                    "と同じです。--report の後には別の名前を指定してください\n"),
                options->reportPath, files->paths[i]);
        return 0;
    }
    return 1;
}

static int HasWildcard(const char *path)
{
    return strchr(path, '*') || strchr(path, '?');
}

int ExpandPaths(const CliOptions *options, PathList *files, FILE *err)
{
    char reason[OsErrorTextSize];
    for (int i = 0; i < options->pathCount; i++) {
        const char *path = options->paths[i];
        // Anything that is not a folder goes the way of a file, a path that does not exist
        // included; the size query below tells those apart.
        if (OsQueryFile(path, 0, 0) != OsKindFolder) {
            // Cleared first so that the code read after a failure belongs to this size query and
            // not to some earlier call.
            OsClearLastError();
            if (FileSizeOf(path) < 0) {
                // Kept at once, before the calls that build the message can change the system's
                // last error.
                int error = OsLastError();
                // Wildcards are looked at only after the path has failed as a name, so an existing
                // file with "?" in its name is still taken. One that fails is reported as a
                // pattern without a match.
                if (HasWildcard(path))
                    PrintConversionError(err,
                                         Say("no file matches '%s'", "'%s' に当てはまるファイルが"
                                                                     "ありません"),
                                         path);
                else
                    PrintConversionError(
                        err, Say("cannot open '%s' (%s)", "'%s' を開けません (%s)"),
                        EscapeControls(path),
                        DescribeError(error,
                                      Say("no such file or folder",
                                          "そのようなファイルやフォルダはありません"),
                                      reason));
                return 0;
            }
            if (!AddPath(files, path)) {
                PrintConversionError(err, "%s", Say("out of memory", "メモリが足りません"));
                return 0;
            }
            continue;
        }
        FolderScan scan;
        // A failed scan has two causes, told apart by failedFolder: set, it names the folder that
        // could not be listed, which may be a subfolder of `path`; null, memory ran out.
        if (!AddMessageFilesOfDirectory(files, path, options->recursive, &scan)) {
            if (scan.failedFolder)
                PrintConversionError(
                    err,
                    Say("cannot list the folder '%s' (%s)", "フォルダ '%s' の中を読めません (%s)"),
                    scan.failedFolder, SystemReason(scan.error, reason));
            else
                PrintConversionError(err, "%s", Say("out of memory", "メモリが足りません"));
            // The name belongs to this function after the scan, and is freed only once the error
            // has been printed.
            OsFree(scan.failedFolder);
            return 0;
        }
        // Counted for this folder alone, so an empty folder ends the command even when earlier
        // paths gave files. The hint about -r appears only when there are subfolders and they were
        // not searched.
        if (scan.added == 0) {
            if (scan.subfolders > 0 && !options->recursive)
                PrintConversionError(
                    err,
                    Say("no message files (*.alm) in the folder '%s', only folders "
                        "(-r takes the message files in them)",
                        "フォルダ '%s' にはメールファイル (*.alm) がなく、フォルダだけ"
                        "です (その中のメールファイルを変換するには -r を付けてください)"),
                    path);
            else
                PrintConversionError(err,
                                     Say("no message files (*.alm) in the folder '%s'",
                                         "フォルダ '%s' にメールファイル (*.alm) がありません"),
                                     path);
            return 0;
        }
    }
    return 1;
}
