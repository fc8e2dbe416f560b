// The converter's commands: the message files of the command line, the one conversion, and
// what its report says. Unlike the plug-in, which runs inside the mail client and shows one
// message box, the converter tells its user each thing that happened, in the user's language,
// and its exit status tells a script.
#include "cli/cli_command.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "common/str.h"
#include "common/version.h"
#include "common/whole_file.h"
#include "convert/conversion.h"
#include "platform/file_lock.h"
#include "platform/platform.h"
#include "cli/cli_args.h"
#include "cli/cli_os.h"
#include "cli/cli_text.h"
#include "cli/message_files.h"
#include "cli/migrate.h"
#include "cli/progress.h"
#include "cli/shown_name.h"

// Carries one command line from its arguments to an exit status. RunRavelin parses, answers help
// and version itself, passes migrate on and gives convert and append to RunCommand. That checks
// the names, expands folders, creates the report file, fills a ConversionJob and runs it; the
// ConversionReport that comes back drives the terminal messages, the exit status and the report
// file. Notes in it refer to messages by index into the expanded path list, so both must live
// until the last line is printed. This flag is shared with the running conversion, which gets its
// address to notice an interruption.
volatile int InterruptRequested;

// More problems than this are counted on the terminal, not listed: the report file lists all.
enum { NotesShown = 20 };

// How long a conversion waits for another one into the same mailbox to end.
enum { LockWaitMilliseconds = 5000 };

// Used for a run without -j; a number given there wins. When both are 0 the job gets 0.
int ConversionThreads = 0;

// RunCommand copies both limits into each job it makes, so a change counts from the next run on.
long long ConversionNpopSaveLimit = 0;
long long ConversionNpopLoadLimit = 0;

// Shared by the help and by the answer to bad arguments. It does not go through Say, so it is
// English in either language.
static const char UsageText[] = "usage: ravelin convert -o MAILBOX [OPTIONS] PATH...\n"
                                "       ravelin append -o MAILBOX [OPTIONS] PATH...\n"
                                "       ravelin migrate [OPTIONS] ALMAIL_DIR NPOP_DIR\n"
                                "       ravelin --help | --version\n";

// The text is printed in pieces because the --force paragraph depends on the platform. Ranges and
// exit statuses are spelled out in it as plain numbers, in both languages, so a change to the
// parser's limits or to the exit constants has to be carried over here by hand.
static void PrintHelp(FILE *out)
{
    fprintf(out, "ravelin %d.%02d\n\n%s\n", RAVELIN_VERSION_MAJOR, RAVELIN_VERSION_MINOR,
            UsageText);
    fputs(Say("Converts AL-Mail32 message files (*.alm) into an nPOP mailbox file, exactly as\n"
              "the Ravelin plug-in's two menu commands do.\n"
              "\n"
              "commands:\n"
              "  convert   replace MAILBOX with one record for each message file\n"
              "  append    keep the records MAILBOX holds, then add one for each message file\n"
              "            whose message is not there yet (same Message-Id, or else X-UIDL,\n"
              "            or else Date and From)\n"
              "  migrate   make each folder of ALMAIL_DIR that holds message files an account\n"
              "            of the nPOP in NPOP_DIR (nPOP.ini, MailBox<j>.dat); an account of\n"
              "            the same name is appended to\n"
              "\n"
              "options:\n"
              "  -o, --output MAILBOX   the nPOP mailbox file to write (required; never an\n"
              "                         .alm file or one of the message files)\n"
              "  -r, --recursive        take the message files of subfolders too\n"
              "  -n, --dry-run          read and decode everything, say what would be written,\n"
              "                         write nothing\n"
              "      --report FILE      list in FILE, one line each, every message that could\n"
              "                         not be read, was left out or is incomplete, or whose\n"
              "                         header holds something left undecoded, and each one\n"
              "                         given a charset label or whose NUL bytes were replaced\n"
              "      --keep-duplicates  append: add the messages MAILBOX holds already too\n"
              "      --keep-going       when memory runs out for part of a message, write its\n"
              "                         incomplete record rather than nothing at all\n"
              "      --no-backup        do not keep the replaced mailbox as MAILBOX.bak\n"
              "      --utf8             write a new MAILBOX (convert; append onto a missing\n"
              "                         file) as UTF-8, as nPOP 1.2 does; a MAILBOX that holds\n"
              "                         anything keeps its kind\n",
              "AL-Mail32 のメールファイル (*.alm) を nPOP のメールボックスファイルに変換します。\n"
              "Ravelin プラグインの二つのメニューコマンドとまったく同じ結果になります。\n"
              "\n"
              "コマンド:\n"
              "  convert   MAILBOX を、メールファイル一つにつき一件のメールで置き換えます\n"
              "  append    MAILBOX のメールを残し、その後ろにメールを追加します。すでにある\n"
              "            メール (Message-Id、X-UIDL、Date と From のどれかが同じもの) は\n"
              "            追加しません\n"
              "  migrate   ALMAIL_DIR の中のメールファイルのあるフォルダを一つずつ、NPOP_DIR\n"
              "            の nPOP のアカウント (nPOP.ini、MailBox<j>.dat) にします。同じ名前の\n"
              "            アカウントがあれば、その後ろに追加します\n"
              "\n"
              "オプション:\n"
              "  -o, --output MAILBOX   書き込む nPOP のメールボックスファイル (必須。.alm\n"
              "                         ファイルや、変換するメールファイルは指定できません)\n"
              "  -r, --recursive        サブフォルダの中のメールファイルも変換します\n"
              "  -n, --dry-run          すべて読んで結果を表示しますが、何も書き込みません\n"
              "      --report FILE      読めなかったメール、追加しなかったメール、不完全な\n"
              "                         メール、ヘッダーに変換できない部分があったメール、\n"
              "                         文字コードを指定したメール、NUL バイトを置き換えた\n"
              "                         メールを、一件一行で FILE に書き出します\n"
              "      --keep-duplicates  append: すでにあるメールも追加します\n"
              "      --keep-going       メールの一部でメモリが足りなくなったとき、何も書かずに\n"
              "                         終わる代わりに、不完全なまま書き込みます\n"
              "      --no-backup        置き換える前のメールボックスを MAILBOX.bak として\n"
              "                         残しません\n"
              "      --utf8             新しく作る MAILBOX (convert、ない MAILBOX への append)\n"
              "                         を nPOP 1.2 と同じ UTF-8 で書きます。中身のある\n"
              "                         MAILBOX は元の文字コードのままです\n"),
          out);
    // Where a running nPOP cannot be detected, --force only lifts the size limit, and the help
    // says so.
    if (DetectsNpop)
        fputs(Say("      --force            run even while nPOP runs (nPOP rewrites its mailbox\n"
                  "                         files when it quits, which undoes the conversion),\n"
                  "                         and write a mailbox larger than nPOP can open\n"
                  "                         (about 585 MB)\n",
                  "      --force            nPOP が起動していても実行します (nPOP は終了するとき\n"
                  "                         にメールボックスファイルを書き直すので、変換した\n"
                  "                         内容は失われます)。nPOP で開けない大きさ (約585MB\n"
                  "                         を超えるもの) のメールボックスも書き込みます\n"),
              out);
    else
        fputs(Say("      --force            write a mailbox larger than nPOP can open (about\n"
                  "                         585 MB); there is no nPOP to look for here\n",
                  "      --force            nPOP で開けない大きさ (約585MB を超えるもの) の\n"
                  "                         メールボックスも書き込みます (ここでは nPOP が\n"
                  "                         起動しているかどうかは調べません)\n"),
              out);
    fputs(Say("  -j, --jobs N           read and decode on N threads (1 to 8; 1 does it all on\n"
              "                         one); by default one for each processor but one, at\n"
              "                         most 4\n",
              "  -j, --jobs N           N 個のスレッドでメールを読んで変換します (1 から 8。1 は\n"
              "                         一つのスレッドですべてを行います)。指定しなければ\n"
              "                         プロセッサの数より一つ少ない数 (4 まで) です\n"),
          out);
    // These texts go through fputs, not fprintf, so a percent sign added to them would need no
    // doubling.
    fputs(
        Say("  -q, --quiet            no summary line and no progress bar\n"
            "  -h, --help             show this help\n"
            "  -V, --version          show the version\n"
            "\n"
            "A PATH that is a folder stands for every *.alm file in it, in natural order (2\n"
            "before 10); with -r the message files of each subfolder follow, the subfolders\n"
            "in natural order too. A PATH that does not exist, or a folder without message\n"
            "files, is an error. A message file with bare LF line ends is read with CR LF\n"
            "ones. A message file that cannot be read gets no record, and a warning names\n"
            "it. The mailbox is written in one step: when that fails, or Ctrl-C stops it,\n"
            "the old file is left as it was. The file it replaces is kept beside it as\n"
            "MAILBOX.bak (the previous one replaced); when that cannot be made, nothing is\n"
            "written.\n"
            "\n"
            "exit status:\n"
            "  0    every message was converted\n"
            "  1    nothing was written (an error says why)\n"
            "  2    bad arguments\n"
            "  3    the mailbox was written, but some messages could not be read or are\n"
            "       incomplete (a warning names each), or the report file could not be\n"
            "       written (duplicates left out as asked are no failure: 0)\n"
            "  130  interrupted (Ctrl-C): nothing was written\n"
            "A dry run exits with the status the conversion would have had.\n",
            "  -q, --quiet            結果の表示も進み具合の表示もしません\n"
            "  -h, --help             この説明を表示します\n"
            "  -V, --version          バージョンを表示します\n"
            "\n"
            "PATH にフォルダを指定すると、その中の *.alm ファイルをすべて、自然な順番 (2 が\n"
            "10 より先) で変換します。-r を付けると、続けて各サブフォルダの中のメールファイル\n"
            "も (サブフォルダも自然な順番で) 変換します。存在しない PATH や、メールファイルの\n"
            "ないフォルダはエラーです。改行が LF だけのメールファイルは CR LF に直して読みます。\n"
            "読めないメールファイルは書き出さず、警告でその名前を表示します。\n"
            "メールボックスは一度に書き込みます。書き込みに失敗したときや Ctrl-C で中断した\n"
            "ときは、元のファイルがそのまま残ります。置き換える前のファイルは MAILBOX.bak\n"
            "として残します (前の .bak は置き換えます)。残せないときは何も書き込みません。\n"
            "\n"
            "終了コード:\n"
            "  0    すべてのメールを変換しました\n"
            "  1    何も書き込んでいません (エラーで理由を表示します)\n"
            "  2    引数の誤り\n"
            "  3    書き込みましたが、読めなかったメール、または不完全なメールがあります\n"
            "       (警告でそれぞれの名前を表示します)。レポートファイルを書き込めなかった\n"
            "       ときも 3 です (重複のため追加しなかっただけなら 0 です)\n"
            "  130  中断しました (Ctrl-C)。何も書き込んでいません\n"
            "--dry-run のときは、変換したときと同じ終了コードで終わります。\n"),
        out);
}

// The English noun for `count`; Japanese counts need none.
static const char *Noun(long long count, const char *one, const char *many)
{
    // Zero takes the plural: 1 gives " record", 0 and 2 give " records". Callers put the leading
    // space into the words, so the number and the noun print with "%s%s".
    return count == 1 ? one : many;
}

// The system's reason for `error`, or `otherwise` when there is no system cause. Windows ends
// its texts with a full stop, which the parentheses around the reason make one too many.
static const char *Reason(int error, const char *otherwise, char *text)
{
    // With error 0 the buffer is not touched and `otherwise` itself is returned. The result may
    // therefore be either pointer: use it while `text` is still alive, and do not assume that
    // `text` was filled.
    if (!error)
        return otherwise;
    OsFormatError(error, text, OsErrorTextSize);
    CutFinalFullStop(text);
    return text;
}

// One error line: "ravelin: error: " and the text, then that nothing was written.
__attribute__((format(printf, 2, 3))) static void PrintError(FILE *err, const char *format, ...)
{
    // The caller's format must end without a full stop or line end, because the closing clause is
    // added after it. That clause also limits the use: a case where the mailbox was written, or
    // where the old file needs its own words, prints with fprintf instead.
    va_list args;
    va_start(args, format);
    fputs(Say("ravelin: error: ", "ravelin: エラー: "), err);
    vfprintf(err, format, args);
    va_end(args);
    fputs(Say("; nothing was written\n", "。何も書き込んでいません\n"), err);
}

static int EndsInAlm(const char *path)
{
    // Uses the same test that tells message files by name, so what counts as a message file and
    // what is refused as an output stay in step.
    return IsMessageFileName(path);
}

// Refuses, before anything is read, an output that names a message file.
static int CheckOutputNames(const CliOptions *options, FILE *err)
{
    // The mailbox is judged by its name alone, so a mistyped -o that would replace a mail file is
    // stopped even when that file is not among the inputs.
    if (EndsInAlm(options->mailboxPath)) {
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
    if (EndsInAlm(report)) {
        fprintf(err,
                Say("ravelin: error: the report file '%s' ends in .alm, as AL-Mail32's message "
                    "files do; give another name after --report\n",
                    "ravelin: エラー: レポートファイル '%s' が AL-Mail32 のメールファイルと同じ "
                    ".alm で終わっています。--report の後には別の名前を指定してください\n"),
                report);
        return 0;
    }
    OsFileId reportId, mailboxId;
    // The text comparison catches equal names when neither file exists yet, and so no identity can
    // be had. The identities catch two spellings or links of one existing file. They are compared
    // only after both queries succeed, since otherwise the ids would hold nothing.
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

// Refuses a report file that is one of the message files (by the file it names, whatever the
// spelling of the path): it is created before the conversion reads them. The mailbox is the
// conversion's to refuse, from each file as it reads it (refuseMailboxAsMessage), which costs
// no call to the system of its own.
static int CheckReportIsNoInput(const CliOptions *options, const PathList *files, FILE *err)
{
    OsFileId report, input;
    if (!options->reportPath || !OsQueryFile(options->reportPath, 0, &report))
        return 1; // a report that does not exist yet is none of the inputs
    // Costs one query for each message file, but only when the report file exists already.
    for (int i = 0; i < files->count; i++) {
        // An input that cannot be queried is passed over here; the conversion notes it when it
        // tries to read it.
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

// Says that the mailbox is one of the message files.
static void PrintMailboxIsInput(const char *mailbox, const char *input, FILE *err)
{
    fprintf(err,
            Say("ravelin: error: the mailbox '%s' is also one of the message files ('%s'); "
                "give another mailbox after -o\n",
                "ravelin: エラー: メールボックス '%s' が、変換するメールファイル ('%s') と"
                "同じです。-o の後には別のファイルを指定してください\n"),
            mailbox, input);
}

static int HasWildcard(const char *path)
{
    // Only chooses the wording of an error. Patterns are not expanded here: a path with '*' that
    // names no file fails like another missing path, but with a message about matching.
    return strchr(path, '*') || strchr(path, '?');
}

// Replaces the folders among the command's paths by their message files. Returns 1, or 0
// after printing the error: a path that does not exist, a folder that cannot be listed or
// holds no message files, memory running out.
static int ExpandPaths(const CliOptions *options, PathList *files, FILE *err)
{
    // Files and folders are taken in the order given, and that order becomes the order of messages
    // in the job. On failure the paths gathered so far stay in `files`, which the caller frees.
    char reason[OsErrorTextSize];
    for (int i = 0; i < options->pathCount; i++) {
        const char *path = options->paths[i];
        // What is not a folder is treated as a single file; this includes a path that does not
        // exist, which the size query below then reports.
        if (OsQueryFile(path, 0, 0) != OsKindFolder) {
            // Clears an older error, so that the code read after a failed size query belongs to
            // that query.
            OsClearLastError();
            if (FileSizeOf(path) < 0) {
                // Saved at once, before the calls that build the message can change the system's
                // last error.
                int error = OsLastError();
                if (HasWildcard(path))
                    PrintError(err,
                               Say("no file matches '%s'", "'%s' に当てはまるファイルが"
                                                           "ありません"),
                               path);
                else
                    PrintError(err, Say("cannot open '%s' (%s)", "'%s' を開けません (%s)"),
                               EscapeControls(path),
                               Reason(error,
                                      Say("no such file or folder",
                                          "そのようなファイルやフォルダはありません"),
                                      reason));
                return 0;
            }
            if (!AddPath(files, path)) {
                PrintError(err, "%s", Say("out of memory", "メモリが足りません"));
                return 0;
            }
            continue;
        }
        // The scan describes this one folder: how many files it added, how many subfolders it saw,
        // and where and why listing failed.
        FolderScan scan;
        if (!AddMessageFilesOfDirectory(files, path, options->recursive, &scan)) {
            // A null failedFolder on failure means that memory ran out, not that a folder could
            // not be listed.
            if (scan.failedFolder)
                PrintError(
                    err,
                    Say("cannot list the folder '%s' (%s)", "フォルダ '%s' の中を読めません (%s)"),
                    scan.failedFolder,
                    Reason(scan.error,
                           Say("the system gave no reason", "システムは理由を返しませんでした"),
                           reason));
            else
                PrintError(err, "%s", Say("out of memory", "メモリが足りません"));
            // The name belongs to this function and is freed only after the message that quotes
            // it.
            OsFree(scan.failedFolder);
            return 0;
        }
        // A folder that gives nothing stops the command even when other paths gave files. If it
        // holds subfolders and -r was not given, the message points to -r.
        if (scan.added == 0) {
            if (scan.subfolders > 0 && !options->recursive)
                PrintError(err,
                           Say("no message files (*.alm) in the folder '%s', only folders "
                               "(-r takes the message files in them)",
                               "フォルダ '%s' にはメールファイル (*.alm) がなく、フォルダだけ"
                               "です (その中のメールファイルを変換するには -r を付けてください)"),
                           path);
            else
                PrintError(err,
                           Say("no message files (*.alm) in the folder '%s'",
                               "フォルダ '%s' にメールファイル (*.alm) がありません"),
                           path);
            return 0;
        }
    }
    return 1;
}

// What a NoteUndecoded note's header held left as it came, written into `out`
// (OsErrorTextSize bytes), which it returns.
static const char *DescribeUndecoded(int detail, char *out)
{
    // The heading is followed by the parts that apply. With the charset and date bits set it ends
    // "a charset that cannot be converted, a Date that cannot be read". A new part has to fit into
    // OsErrorTextSize together with all the others, in both languages.
    strcpy(out, Say("its header holds text left as it came: ",
                    "ヘッダーに変換できずそのまま残した部分があります: "));
    const char *parts[] = {
        detail & UndecodedCharset
            ? Say("a charset that cannot be converted", "変換できない文字コード")
            : 0,
        detail & UndecodedWord
            ? Say("an encoded word that does not decode", "デコードできない encoded word")
            : 0,
        detail & UndecodedDate ? Say("a Date that cannot be read", "読めない日付 (Date)") : 0,
    };
    // Puts a separator before each part but the first one present, whichever bit that is; the
    // unset ones are null and skipped.
    int first = 1;
    for (const char *part : parts) {
        if (!part)
            continue;
        if (!first)
            strcat(out, Say(", ", "、"));
        strcat(out, part);
        first = 0;
    }
    return out;
}

// The charset label the import named for a body that had none, as a note's detail says.
static const char *DescribeLabelled(int detail)
{
    // Shift_JIS is what remains when neither of the other two bits is set, not a test of its own.
    // PutDetails therefore makes sure that one of the three label bits is set before it calls
    // this.
    if (detail & LabelledIso2022Jp)
        return Say("its body named no charset: labelled ISO-2022-JP",
                   "本文に文字コードの指定がないため ISO-2022-JP と指定しました");
    if (detail & LabelledEucJp)
        return Say("its body named no charset: labelled EUC-JP",
                   "本文に文字コードの指定がないため EUC-JP と指定しました");
    return Say("its body named no charset: labelled Shift_JIS",
               "本文に文字コードの指定がないため Shift_JIS と指定しました");
}

// The bytes the import replaced, as a note's detail says.
static const char *DescribeReplaced(int detail)
{
    // The attachment bit is tested first, because its text says more: there the content of a file
    // was altered, not just mail text.
    if (detail & ChangedNulInAttachment)
        return Say("NUL bytes replaced, in an attachment too: its bytes changed",
                   "NUL バイトを空白に置き換えました (添付ファイルの中にもあり、その内容が"
                   "変わっています)");
    return Say("NUL bytes replaced", "NUL バイトを空白に置き換えました");
}

// What a note's detail names, one kind each: undecoded, labelled, replaced. Calls `put` with
// the kind's word and its description for each kind it holds, in that order.
static int PutDetails(int detail, int (*put)(void *context, const char *kind, const char *what),
                      void *context)
{
    // This buffer holds the undecoded text only while `put` runs, so a callback must use the text
    // before it returns and not keep the pointer.
    char reason[OsErrorTextSize];
    // `put` must return exactly 0 or 1, as &= works on bits: a raw fprintf count of 40 would give
    // 1 & 40 = 0 and look like a failure. A failed call does not stop the later kinds; it only
    // makes the result 0.
    int ok = 1;
    if (detail & UndecodedDetails)
        ok &= put(context, Say("undecoded", "未変換"), DescribeUndecoded(detail, reason));
    if (detail & (LabelledIso2022Jp | LabelledEucJp | LabelledShiftJis))
        ok &= put(context, Say("labelled", "文字コード指定"), DescribeLabelled(detail));
    if (detail & (ChangedNulBytes | ChangedNulInAttachment))
        ok &= put(context, Say("replaced", "置換"), DescribeReplaced(detail));
    return ok;
}

// What the report says of one message, without its path, in the user's language.
static const char *DescribeNote(const MessageNote *note, char *reason)
{
    // `reason` needs OsErrorTextSize bytes and serves two uses, the system's error text and the
    // list of undecoded parts. Other kinds return a fixed string and leave it alone, so callers
    // use the returned pointer, not the buffer.
    switch (note->kind) {
    case NoteMissing:
        return Reason(note->error, Say("no such file", "ファイルがありません"), reason);
    case NoteDirectory:
        return Say("it is a folder", "フォルダです");
    case NotePathTooLong:
        return Say("the path is too long", "パスが長すぎます");
    case NoteTooLarge:
        return Say("it is 2 GiB or larger", "2 GiB 以上あります");
    case NoteOutOfMemory:
        return Say("too large for memory", "メモリに入りきりません");
    case NoteDuplicate:
        return Say("the mailbox already holds it (the same Message-Id, or else X-UIDL, or else "
                   "Date and From)",
                   "同じメール (Message-Id、X-UIDL、Date と From のどれかが同じもの) がすでに"
                   "あります");
    case NoteIncomplete:
        return Say("memory ran out while its record was made: a field or the body is missing",
                   "メールを作る途中でメモリが足りなくなり、ヘッダーか本文が欠けています");
    case NoteUndecoded:
        return DescribeUndecoded(note->detail, reason);
    case NoteChanged:
        // Names one change only, with replaced NUL bytes before a label. Where a note may hold
        // several, PrintNote and WriteReportLine go through PutDetails instead of using this text.
        return note->detail & ChangedNulBytes ? DescribeReplaced(note->detail)
                                              : DescribeLabelled(note->detail);
    case NoteNotRegular:
        return Say("not a regular file", "通常のファイルではありません");
    default:
        return Reason(note->error,
                      Say("the system gave no reason", "システムは理由を返しませんでした"), reason);
    }
}

// Whether the run stopped at this note's message (memory ran out for it).
static int IsStoppingNote(const ConversionReport *report, const MessageNote *note)
{
    // The outcome must be tested as well, because stoppedAt also carries the index of the
    // offending message when the mailbox turns out to be one of the inputs.
    return report->outcome == ConversionOutOfMemory && note->index == report->stoppedAt;
}

// One line on the terminal for a note.
static void PrintNote(const CliOptions *options, const MessageNote *note, const char *path,
                      FILE *err)
{
    char reason[OsErrorTextSize];
    const char *what = DescribeNote(note, reason);
    // Covers the whole group of kinds whose message gave no record, so this test comes before
    // those for single kinds.
    if (IsNotRead(note->kind)) {
        fprintf(
            err,
            Say("ravelin: warning: cannot read '%s' (%s)", "ravelin: 警告: '%s' を読めません (%s)"),
            path, what);
        // The ending differs in a dry run, where no record would have been written in any case.
        fputs(options->dryRun
                  ? Say("; it would get no record\n", "。このメールは書き出されません\n")
                  : Say("; it gets no record\n", "。このメールは書き出しません\n"),
              err);
    } else if (note->kind == NoteDuplicate) {
        fprintf(err,
                Say("ravelin: warning: left out '%s': %s\n",
                    "ravelin: 警告: '%s' は追加しません。%s\n"),
                path, what);
    } else if (note->kind == NoteIncomplete) {
        fprintf(err, Say("ravelin: warning: '%s': %s\n", "ravelin: 警告: '%s': %s\n"), path, what);
    } else if (note->kind == NoteUndecoded || note->kind == NoteChanged) {
        // One line for each kind the note names.
        struct Line {
            FILE *err;
            const char *path;
        } line = {err, path};
        // The lambda captures nothing, so it converts to the plain function pointer PutDetails
        // takes; the stream and the path travel through the context instead.
        PutDetails(
            note->detail,
            [](void *context, const char *, const char *text) {
                Line *l = (Line *)context;
                fprintf(l->err, Say("ravelin: note: '%s': %s\n", "ravelin: 注意: '%s': %s\n"),
                        l->path, text);
                // Reports success whatever fprintf returned: a failed write to the terminal is not
                // followed up, unlike one to the report file.
                return 1;
            },
            &line);
    } else {
        fprintf(err, Say("ravelin: note: '%s': %s\n", "ravelin: 注意: '%s': %s\n"), path, what);
    }
}

// One line of the report file for a note: the path, a tab, what it was.
static int WriteReportLine(FILE *report, const MessageNote *note, const char *path)
{
    // A line has the form path, tab, kind, colon, text, such as "a.alm", a tab, then "left out:
    // the mailbox already holds it ...". Kind and text follow the user's language.
    char reason[OsErrorTextSize];
    const char *what = DescribeNote(note, reason);
    const char *kind;
    if (IsNotRead(note->kind))
        kind = Say("not read", "読めません");
    else if (note->kind == NoteDuplicate)
        kind = Say("left out", "追加しません");
    else if (note->kind == NoteIncomplete)
        kind = Say("incomplete", "不完全");
    else {
        // One line for each kind the note names (what stayed undecoded, what was changed).
        struct Line {
            FILE *report;
            const char *path;
        } line = {report, path};
        // A note with two kinds gives two lines with the same path, and the result is 0 if either
        // could not be written.
        return PutDetails(
            note->detail,
            [](void *context, const char *detailKind, const char *text) {
                Line *l = (Line *)context;
                // Reduced to 0 or 1 because PutDetails joins the results bit by bit.
                return fprintf(l->report, "%s\t%s: %s\n", l->path, detailKind, text) > 0 ? 1 : 0;
            },
            &line);
    }
    return fprintf(report, "%s\t%s: %s\n", path, kind, what) > 0;
}

// The warnings for the notes, the first NotesShown of them and how many more there are.
static void PrintNotes(const CliOptions *options, const ConversionReport *report,
                       const PathList *files, FILE *err)
{
    // The limit counts notes, not lines. With 23 notes the first 20 are printed and the last line
    // speaks of 3 more; a note that names several kinds still counts as one.
    int shown = 0, more = 0;
    for (int i = 0; i < report->noteCount; i++) {
        const MessageNote *note = &report->notes[i];
        if (shown < NotesShown) {
            PrintNote(options, note, EscapeControls(files->paths[note->index]), err);
            shown++;
        } else {
            more++;
        }
    }
    if (more > 0) {
        char moreText[DecimalSize];
        FormatDecimal(more, moreText);
        // Points to the report file when the run has one, and otherwise to the option that would
        // make one.
        if (options->reportPath)
            fprintf(err,
                    Say("ravelin: ... and %s more; the report file '%s' lists every one\n",
                        "ravelin: ... ほか %s 件。レポートファイル '%s' にすべてあります\n"),
                    moreText, options->reportPath);
        else
            fprintf(err,
                    Say("ravelin: ... and %s more; --report FILE lists every one\n",
                        "ravelin: ... ほか %s 件。--report FILE ですべてを書き出せます\n"),
                    moreText);
    }
}

// The summary: what was converted and what was (or, in a dry run, would have been) written.
static void PrintSummary(const CliOptions *options, const ConversionReport *report, FILE *out)
{
    // Builds one sentence from two halves, first the messages and then the records and bytes,
    // joined by "; ". A dry run uses the same numbers with "would be" wording.
    int dryRun = report->outcome == ConversionDryRun;
    long long messages = report->messagesImported;
    long long records = report->recordsWritten;
    long long loaded = report->recordsLoaded;
    long long size = report->bytesWritten;
    long long duplicates = report->duplicatesSkipped;
    long long unread = report->messagesUnread;
    char messagesText[DecimalSize], recordsText[DecimalSize], loadedText[DecimalSize];
    char sizeText[DecimalSize], duplicatesText[DecimalSize], unreadText[DecimalSize];
    FormatDecimal(unread, unreadText);
    FormatDecimal(messages, messagesText);
    FormatDecimal(records, recordsText);
    FormatDecimal(loaded, loadedText);
    FormatDecimal(size, sizeText);
    FormatDecimal(duplicates, duplicatesText);
    // The English noun brings its own leading space, while Japanese gets a single space, because
    // one "%s%s" pattern serves both languages.
    const char *noun = Say(Noun(messages, " message", " messages"), " ");
    fputs(dryRun ? Say("ravelin: dry run, nothing written: ",
                       "ravelin: 試しに実行しました (何も書き込んでいません)。")
                 : "ravelin: ",
          out);
    // With 1 message imported, 3 records loaded and 2 duplicates, append prints "1 message
    // appended to 3 existing records (2 duplicates left out); ". Convert has no existing records
    // or duplicates to mention and takes the other branch.
    if (options->command == CliAppend) {
        if (dryRun)
            fprintf(out,
                    Say("%s%s would be appended to %s existing%s",
                        "%s%s通のメールを、既存の %s%s件の後ろに追加します"),
                    messagesText, noun, loadedText, Say(Noun(loaded, " record", " records"), " "));
        else
            fprintf(out,
                    Say("%s%s appended to %s existing%s",
                        "%s%s通のメールを、既存の %s%s件の後ろに追加しました"),
                    messagesText, noun, loadedText, Say(Noun(loaded, " record", " records"), " "));
        // The last argument is a verb ending that only the Japanese format has a place for. The
        // English format has one %s less, and printf ignores arguments left over.
        if (unread > 0)
            fprintf(out, Say(", %s not read", "。読めなかった %s 通は書き出し%s"), unreadText,
                    dryRun ? Say("", "ません") : Say("", "ていません"));
        if (duplicates > 0)
            fprintf(out, Say(" (%s%s left out)", " (重複する %s%s通は追加しません)"),
                    duplicatesText, Say(Noun(duplicates, " duplicate", " duplicates"), " "));
        fputs(Say("; ", "。"), out);
    } else {
        if (dryRun)
            fprintf(out, Say("%s%s would be converted", "%s%s通のメールを変換します"), messagesText,
                    noun);
        else
            fprintf(out, Say("%s%s converted", "%s%s通のメールを変換しました"), messagesText, noun);
        if (unread > 0)
            fprintf(out, Say(", %s not read", "。読めなかった %s 通は書き出し%s"), unreadText,
                    dryRun ? Say("", "ません") : Say("", "ていません"));
        fputs(Say("; ", "。"), out);
    }
    const char *recordsNoun = Say(Noun(records, " record", " records"), " ");
    const char *bytesNoun = Say(Noun(size, " byte", " bytes"), " ");
    // When nothing was added, the record and byte counts are replaced by a line saying that the
    // file stays as it is.
    if (report->leftAsItWas)
        fprintf(out,
                dryRun ? Say("nothing to add: '%s' would be left as it is\n",
                             "追加するメールはないため、'%s' は元のままになります\n")
                       : Say("nothing to add: '%s' is left as it was\n",
                             "追加するメールはないため、'%s' は元のままです\n"),
                options->mailboxPath);
    else if (dryRun)
        fprintf(out,
                Say("%s%s, %s%s would be written to '%s'\n",
                    "%s%s件、%s%sバイトを '%s' に書き込むことになります\n"),
                recordsText, recordsNoun, sizeText, bytesNoun,
                EscapeControls(options->mailboxPath));
    else
        fprintf(out,
                Say("%s%s, %s%s written to '%s'\n", "%s%s件、%s%sバイトを '%s' に書き込みました\n"),
                recordsText, recordsNoun, sizeText, bytesNoun,
                EscapeControls(options->mailboxPath));
    // Printed as a second line only when the report names a backup file, which a dry run does for
    // the file it would keep.
    if (report->backupPath)
        fprintf(out,
                dryRun ? Say("ravelin: the old file would be kept as '%s'\n",
                             "ravelin: 元のファイルは '%s' として残ります\n")
                       : Say("ravelin: the old file is kept as '%s'\n",
                             "ravelin: 元のファイルを '%s' として残しました\n"),
                EscapeControls(report->backupPath));
}

// Why a mailbox could not be loaded when the system gave no reason, in the user's words.
static const char *LoadFailureText(int reason)
{
    // Used when no system error explains the failure, and by PrintNotAMailbox when there is no
    // line to quote. A reason without a case of its own falls back to the general text.
    switch (reason) {
    case MailboxTooLarge:
        return Say("it is too large (the limit is 2 GiB less 2 bytes)",
                   "大きすぎます (2 GiB より 2 バイト少ない大きさまでです)");
    case MailboxHasNul:
        return Say("it holds a NUL byte, which no nPOP mailbox does",
                   "nPOP のメールボックスにはない NUL 文字があります");
    case MailboxOutOfMemory:
        return Say("out of memory", "メモリが足りません");
    case MailboxNotAMailbox:
        return Say("it is not a mailbox", "メールボックスではありません");
    case MailboxLineEnds:
        return Say("its line ends are not CR LF", "改行が CR LF ではありません");
    default:
        return Say("the system gave no reason", "システムは理由を返しませんでした");
    }
}

// Why append refuses the file: the line that would be lost or changed, or whose line end is
// not CR LF, as it stands in the file.
static void PrintNotAMailbox(const ConversionReport *report, const char *mailbox, FILE *err)
{
    // ShowFileText gets three bytes of room for each byte of problemText, and is told the size.
    // The sizeof works because problemText is an array inside the report; with a pointer it would
    // give the wrong size.
    char line[DecimalSize], text[sizeof report->problemText * 3];
    FormatDecimal(report->problemLine, line);
    ShowFileText(report->problemText, text, (int)sizeof text);
    // A line number of 0 or less means there is no line to show, so this case comes before the two
    // that quote one.
    if (report->problemLine <= 0)
        PrintError(err, Say("cannot append to '%s': %s", "'%s' に追加できません。%s"), mailbox,
                   LoadFailureText(report->loadReason));
    else if (report->loadReason == MailboxLineEnds)
        PrintError(err,
                   Say("cannot append to '%s': its line ends are not CR LF (line %s: \"%s\")",
                       "'%s' に追加できません。改行が CR LF ではありません (%s 行目:「%s」)"),
                   mailbox, line, text);
    else
        PrintError(err,
                   Say("cannot append to '%s': it is not a mailbox (line %s, \"%s\", would be "
                       "lost or changed when it is written back)",
                       "'%s' に追加できません。メールボックスではありません (%s 行目の「%s」が、"
                       "書き戻すと失われるか変わってしまいます)"),
                   mailbox, line, text);
}

static void PrintInterrupted(FILE *err)
{
    // Serves both an interruption before the conversion started and one during it; in both the
    // mailbox is untouched. It goes without the "error" label, since the user asked for the stop.
    fputs(Say("ravelin: interrupted; nothing was written, the old mailbox is left as it was\n",
              "ravelin: 中断しました (interrupted)。何も書き込んでいません。元のメールボックスは"
              "そのままです\n"),
          err);
}

// The error of a run that memory stopped at message `index` (or before any, -1).
static void PrintOutOfMemory(const ConversionReport *report, const PathList *files, FILE *err)
{
    int index = report->stoppedAt;
    const MessageNote *note = 0;
    // Looks for the note of the message where memory ran out; there may be none, and then only the
    // path is named.
    for (int i = 0; i < report->noteCount; i++)
        if (IsStoppingNote(report, &report->notes[i]))
            note = &report->notes[i];
    // Tested first because -1 would index before the start of the path list in the branches below.
    if (index < 0)
        PrintError(err, "%s", Say("out of memory", "メモリが足りません"));
    else if (note && IsLeftShort(note->kind))
        // Its record would lack what memory could not hold: --keep-going writes it so.
        PrintError(err,
                   Say("memory ran out for part of '%s', whose record would be incomplete "
                       "(--keep-going writes it as it is)",
                       "'%s' の一部でメモリが足りなくなり、メールが不完全になります "
                       "(--keep-going で不完全なまま書き込めます)"),
                   EscapeControls(files->paths[index]));
    else
        PrintError(err, Say("out of memory at '%s'", "'%s' でメモリが足りなくなりました"),
                   EscapeControls(files->paths[index]));
}

// The warning of a mailbox written (or that would be) larger than nPOP can use whole.
static void PrintNpopSize(const CliOptions *options, const ConversionReport *report, FILE *err)
{
    // Speaks up in two cases: a file nPOP can open but not save again, and one it cannot open at
    // all. The second mentions --force, as without that option such a size ends in
    // ConversionTooLargeForNpop. Other sizes print nothing.
    int dryRun = report->outcome == ConversionDryRun;
    if (report->npopSize == NpopSizePastSave)
        fprintf(err,
                Say("ravelin: warning: the mailbox '%s' is larger than nPOP can save when it "
                    "quits (about 520 MB): nPOP opens it, but what changes in it while nPOP "
                    "runs (read marks, new mail) is lost\n",
                    "ravelin: 警告: メールボックス '%s' は nPOP が終了時に保存できる大きさ（約"
                    "520MB）を超えます。nPOP で開けますが、nPOP を起動している間の変更 (既読、"
                    "新しいメール) は保存されません\n"),
                options->mailboxPath);
    else if (report->npopSize == NpopSizePastLoad)
        fprintf(err,
                dryRun ? Say("ravelin: warning: the mailbox '%s' would be larger than nPOP can "
                             "open (about 585 MB); --force would write it all the same\n",
                             "ravelin: 警告: メールボックス '%s' は nPOP で開けない大きさ (約"
                             "585MB を超える) になります。--force のとおり書き込むことになり"
                             "ます\n")
                       : Say("ravelin: warning: the mailbox '%s' is larger than nPOP can open "
                             "(about 585 MB); written as --force asks\n",
                             "ravelin: 警告: メールボックス '%s' は nPOP で開けない大きさ (約"
                             "585MB を超える) になりました。--force のとおり書き込みました\n"),
                options->mailboxPath);
}

// Tells the user what the report says and returns the exit status.
static int PrintReport(const CliOptions *options, const PathList *files,
                       const ConversionReport *report, FILE *out, FILE *err)
{
    const char *mailbox = EscapeControls(options->mailboxPath);
    char reason[OsErrorTextSize];
    // What became of each message matters when something was (or would be) written; after a
    // failure the error alone says what happened, and the report file still lists them.
    if (report->outcome == ConversionWritten || report->outcome == ConversionDryRun)
        PrintNotes(options, report, files, err);
    // This note and the next one are printed for every outcome and also with --quiet, which only
    // silences the summary here.
    if (report->mailboxTarget)
        fprintf(err,
                Say("ravelin: note: '%s' is a symbolic link: the file it points to, '%s', is the "
                    "mailbox\n",
                    "ravelin: 注意: '%s' はシンボリックリンクです。リンク先の '%s' をメールボックス"
                    "とします\n"),
                mailbox, EscapeControls(report->mailboxTarget));
    if (report->leftoversRemoved > 0)
        fprintf(err,
                Say("ravelin: note: removed %d temporary file(s) that an interrupted run left "
                    "beside '%s'\n",
                    "ravelin: 注意: 中断した実行が残した一時ファイル %d 個を '%s' の横から削除しま"
                    "した\n"),
                report->leftoversRemoved, mailbox);
    switch (report->outcome) {
    case ConversionWritten:
    case ConversionDryRun:
        // A real run and a dry run share this path, so a dry run ends with the status the
        // conversion would have had.
        PrintNpopSize(options, report, err);
        if (!options->quiet)
            PrintSummary(options, report, out);
        // The mailbox is in place but may not have reached the disk, so this is a warning with the
        // status for an incomplete run, not an error that says nothing was written.
        if (report->folderNotFlushed)
            fprintf(err,
                    Say("ravelin: warning: the mailbox '%s' is written, but its folder could "
                        "not be flushed to the disk (%s); the disk may not have the new file "
                        "yet\n",
                        "ravelin: 警告: メールボックス '%s' は書き込みましたが、フォルダーを"
                        "ディスクに書き出せませんでした (%s)。新しいファイルがまだディスクに"
                        "ないかもしれません\n"),
                    mailbox, Reason(report->error, "", reason));
        // Duplicates left out are what the user asked for: no reason to fail a script.
        return report->messagesUnread > 0 || report->messagesIncomplete > 0 ||
                       report->folderNotFlushed
                   ? CliExitIncomplete
                   : CliExitWritten;
    // The outcomes from here on are failures. Each returns a status other than success, and the
    // text tells the user what to change.
    case ConversionNotAMailbox:
        PrintNotAMailbox(report, mailbox, err);
        return CliExitFailed;
    case ConversionNotLoaded:
        // A system error comes first as the reason; only with error 0 does the load reason supply
        // the words.
        PrintError(
            err,
            Say("cannot load the mailbox '%s' (%s)", "メールボックス '%s' を読み込めません (%s)"),
            mailbox, Reason(report->error, LoadFailureText(report->loadReason), reason));
        return CliExitFailed;
    case ConversionNotWritten:
        // Printed without PrintError, so that the line can end by saying that the old file is left
        // as it was. Error 0 here stands for the size limit, not for an unknown cause.
        fprintf(
            err,
            Say("ravelin: error: cannot write the mailbox '%s' (%s); the old file is left "
                "as it was\n",
                "ravelin: エラー: メールボックス '%s' に書き込めません (%s)。元のファイルは"
                "そのままです\n"),
            mailbox,
            Reason(report->error, Say("it would reach 2 GiB", "2 GiB に達してしまいます"), reason));
        return CliExitFailed;
    case ConversionInterrupted:
        PrintInterrupted(err);
        return CliExitInterrupted;
    case ConversionBusy:
        // The wait is shown in whole seconds: 5000 / 1000 = 5. A limit below one second would show
        // as 0.
        PrintError(err,
                   Say("another conversion is writing the mailbox '%s' (waited %d seconds)",
                       "ほかの変換がメールボックス '%s' に書き込み中です (%d 秒待ちました)"),
                   mailbox, LockWaitMilliseconds / 1000);
        return CliExitFailed;
    case ConversionLockFailed:
        // Error 0 means that the lock path is taken by something other than a regular file. The
        // suffix is joined to the format at compile time, so OS_LOCK_FILE_SUFFIX must be a string
        // literal without a percent sign, and the mailbox is passed twice, once as itself and once
        // as the start of the lock name.
        if (report->error == 0)
            PrintError(err,
                       Say("cannot lock the mailbox '%s': '%s" OS_LOCK_FILE_SUFFIX
                           "' is not a regular file (a link, a folder or a device)",
                           "メールボックス '%s' をロックできません: '%s" OS_LOCK_FILE_SUFFIX
                           "' は通常のファイルではありません (リンク、フォルダー、デバイスなど)"),
                       mailbox, mailbox);
        else
            PrintError(err,
                       Say("cannot lock the mailbox '%s' with '%s" OS_LOCK_FILE_SUFFIX "' (%s)",
                           "メールボックス '%s' を '%s" OS_LOCK_FILE_SUFFIX
                           "' でロックできません (%s)"),
                       mailbox, mailbox, Reason(report->error, "", reason));
        return CliExitFailed;
    case ConversionBrokenLink:
        PrintError(err,
                   Say("the mailbox '%s' is a symbolic link that leads to no file (%s)",
                       "メールボックス '%s' はどのファイルも指さないシンボリックリンクです (%s)"),
                   mailbox, Reason(report->error, "", reason));
        return CliExitFailed;
    case ConversionNothingToDo:
        PrintError(err, "%s", Say("no message files given", "メールファイルが指定されていません"));
        return CliExitFailed;
    case ConversionMessageIsMailbox:
        // stoppedAt is here the index of the message that is the mailbox. The status is the one
        // for bad arguments, since another -o solves it.
        PrintMailboxIsInput(mailbox, EscapeControls(files->paths[report->stoppedAt]), err);
        return CliExitUsage;
    case ConversionTooLargeForNpop:
        PrintError(err,
                   Say("the mailbox '%s' would be larger than nPOP can open (about 585 MB); "
                       "split the selection and write to another file (--force writes it all "
                       "the same)",
                       "メールボックス '%s' は nPOP で開けない大きさになります。選択を分けて別"
                       "のファイルに書き込んでください (--force で書き込めます)"),
                   mailbox);
        return CliExitFailed;
    case ConversionNoBackup:
        PrintError(err,
                   Say("cannot keep the old mailbox as '%s' (%s; --no-backup goes without)",
                       "元のメールボックスを '%s' として残せません (%s。--no-backup で残さずに"
                       "書き込めます)"),
                   report->backupPath,
                   Reason(report->error,
                          Say("the system gave no reason", "システムは理由を返しませんでした"),
                          reason));
        return CliExitFailed;
    case ConversionNoneRead:
        // The notes were not printed above for this outcome, but here they are the explanation:
        // they say why each file could not be read.
        PrintNotes(options, report, files, err);
        PrintError(err, "%s",
                   Say("none of the message files could be read",
                       "読めたメールファイルが一つもありません"));
        return CliExitFailed;
    default:
        // The plug-in would write what it has; a user can run again with more memory, which
        // beats a mailbox silently short of messages.
        PrintOutOfMemory(report, files, err);
        return CliExitFailed;
    }
}

// Writes the report file's lines. Returns 1, or 0 after saying that the file could not be
// written whole.
static int WriteReportFile(const CliOptions *options, FILE *report,
                           const ConversionReport *conversion, const PathList *files, FILE *err)
{
    // Stops at the first line that cannot be written. Takes over the stream and closes it on every
    // path, so the caller must not use it afterwards.
    int ok = 1;
    for (int i = 0; ok && i < conversion->noteCount; i++) {
        const MessageNote *note = &conversion->notes[i];
        ok = WriteReportLine(report, note, EscapeControls(files->paths[note->index]));
    }
    OsClearLastError();
    // Lines may still sit in the stream's buffer, so a full disk can first show here and not in
    // the loop above.
    if (fflush(report) != 0)
        ok = 0;
    // Read before the close, which could replace it with an error of its own.
    int error = OsLastError();
    // The close stands on the left of && so that it runs even after an earlier failure. Its error
    // counts only when all went well until then; otherwise the first cause is kept.
    if (CloseTextFile(report) != 0 && ok) {
        ok = 0;
        error = OsLastError();
    }
    if (!ok) {
        char reason[OsErrorTextSize];
        fprintf(err,
                Say("ravelin: error: cannot write the report file '%s' (%s)\n",
                    "ravelin: エラー: レポートファイル '%s' に書き込めません (%s)\n"),
                options->reportPath,
                Reason(error, Say("the system gave no reason", "システムは理由を返しませんでした"),
                       reason));
    }
    return ok;
}

// What the job's context pointer carries back to the two progress callbacks below. It lives on
// RunCommand's stack, which holds for as long as RunConversion runs.
struct CommandRun {
    const CliOptions *options;
    Progress progress;
};

static void NoteMessageDone(void *context, int)
{
    // The message number is ignored: the bar moves one step for each call, in whatever order the
    // messages are finished.
    AdvanceProgress(&((CommandRun *)context)->progress);
}

static void NoteRecordWritten(void *context, int written, int records)
{
    ShowRecordsWritten(&((CommandRun *)context)->progress, written, records);
}

// The first two checks return directly because nothing is held yet. From the path list on, exits
// go through `done`, which frees the list and the report whether or not the conversion ran.
static int RunCommand(const CliOptions *options, FILE *out, FILE *err)
{
    if (!CheckOutputNames(options, err))
        return CliExitUsage;
    // A dry run stops where the run would.
    if (DetectsNpop && !options->force && IsNpopRunning()) {
        // --force works in two places: it skips this check, and further down it lets the job pass
        // the size nPOP can open.
        PrintError(err, "%s",
                   Say("nPOP is running: it rewrites its mailbox files when it quits, which "
                       "would undo the conversion; quit nPOP first (or give --force)",
                       "nPOP が起動しています。nPOP は終了するときにメールボックスファイルを"
                       "書き直すので、変換した内容が失われます。nPOP を終了してから実行して"
                       "ください (--force で続行できます)"));
        return CliExitFailed;
    }

    // Failure is the starting value, so the gotos after a bad path or a report file that cannot be
    // created need not set it.
    int status = CliExitFailed;
    FILE *reportFile = 0;
    PathList files = {0, 0, 0};
    ConversionReport report;
    // Zeroed now because `done` frees the report even when RunConversion was never reached.
    memset(&report, 0, sizeof report);
    if (!ExpandPaths(options, &files, err))
        goto done;
    // Has to come after the folders are expanded, since the report may be a file inside one of
    // them, and before CreateTextFile touches it.
    if (!CheckReportIsNoInput(options, &files, err)) {
        status = CliExitUsage;
        goto done;
    }
    // Expanding large folders can take a while; an interruption during it is caught here, before
    // the report file is created.
    if (InterruptRequested) {
        PrintInterrupted(err);
        status = CliExitInterrupted;
        goto done;
    }
    if (options->reportPath) {
        // Cleared so that the reason printed below comes from this attempt to create the file.
        OsClearLastError();
        // Created before the conversion, so that a bad report path ends the run while the mailbox
        // is still untouched.
        reportFile = CreateTextFile(options->reportPath);
        if (!reportFile) {
            char reason[OsErrorTextSize];
            PrintError(err,
                       Say("cannot create the report file '%s' (%s)",
                           "レポートファイル '%s' を作れません (%s)"),
                       options->reportPath,
                       Reason(OsLastError(),
                              Say("the system gave no reason", "システムは理由を返しませんでした"),
                              reason));
            goto done;
        }
    }

    {
        // The braces end the scope of `run` and `job` before `done`, so the gotos above do not
        // jump into it.
        CommandRun run;
        run.options = options;
        // A null stream stands for --quiet. The number of files is the full length of the bar, one
        // step for each message done.
        StartProgress(&run.progress, options->quiet ? 0 : err, files.count,
                      options->command == CliAppend ? ProgressLoading : ProgressReading);
        ConversionJob job;
        // Fields not set below stay 0.
        memset(&job, 0, sizeof job);
        job.command = options->command == CliAppend ? ConversionAppend : ConversionConvert;
        job.mailboxPath = options->mailboxPath;
        job.messagePaths = files.paths;
        job.messageCount = files.count;
        // Unlike the plug-in, which cannot ask its user: better run again than a mailbox short
        // of messages, or with records short of their fields, that no one was told of.
        job.writeWhatWeHaveOnOutOfMemory = 0;
        // --keep-going lets a message be written without the part memory could not hold; otherwise
        // the run ends with ConversionOutOfMemory and PrintOutOfMemory names this option.
        job.writeIncomplete = options->keepGoing;
        job.crlfForBareLf = 1;
        job.duplicates = options->keepDuplicates ? DuplicatesKeep : DuplicatesSkip;
        job.dryRun = options->dryRun;
        // The address is passed, not the value, so that a change during the run is seen.
        job.cancel = &InterruptRequested;
        job.lockWaitMilliseconds = LockWaitMilliseconds;
        // With -j 3 this is 3; without -j the options hold 0 and the global value is used.
        job.threads = options->threads ? options->threads : ConversionThreads;
        // Leads to ConversionMessageIsMailbox, which PrintReport turns into an error with the path
        // of the message.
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
        // Ends the bar before the report is printed, as both may write to the same stream.
        EndProgress(&run.progress);
    }
    status = PrintReport(options, &files, &report, out, err);
    // Written after failures as well, so the file lists the notes even where the terminal showed
    // only the error.
    if (reportFile) {
        int written = WriteReportFile(options, reportFile, &report, &files, err);
        // WriteReportFile has closed the stream; without this the code at `done` would close it a
        // second time.
        reportFile = 0;
        // Only a full success is lowered: 0 becomes 3, while a failed or interrupted run keeps its
        // own status.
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

// Returns the exit status rather than ending the process, and writes only to the two streams it is
// given.
int RunRavelin(int argc, char **argv, FILE *out, FILE *err)
{
    CliOptions options;
    char reason[CliErrorSize];
    int parsed = ParseCliArguments(argc, argv, &options, reason);
    // On both failures the parser has already released the options, so these returns skip
    // FreeCliOptions.
    if (parsed < 0) {
        PrintError(err, "%s", Say("out of memory", "メモリが足りません"));
        return CliExitFailed;
    }
    if (parsed == 0) {
        // The reason goes through %s because it may quote the user's own argument, in which a
        // percent sign must not act as a format.
        fprintf(err, "%s%s\n%s%s", Say("ravelin: error: ", "ravelin: エラー: "), reason, UsageText,
                Say("Try 'ravelin --help' for more information.\n",
                    "詳しくは 'ravelin --help' で説明を表示してください。\n"));
        return CliExitUsage;
    }
    int status = CliExitWritten;
    switch (options.command) {
    case CliHelp:
        PrintHelp(out);
        break;
    case CliVersion:
        fprintf(out, "ravelin %d.%02d\n", RAVELIN_VERSION_MAJOR, RAVELIN_VERSION_MINOR);
        break;
    case CliMigrate:
        status = RunMigrate(&options, out, err);
        break;
    // Takes convert and append, the two commands left; RunCommand tells them apart by
    // options->command.
    default:
        status = RunCommand(&options, out, err);
        break;
    }
    FreeCliOptions(&options);
    // Pushes out buffered text before the status goes back, so the output is complete whatever the
    // caller does next.
    fflush(out);
    fflush(err);
    return status;
}

// Opens PrintReport to other code. `files` must be the list the conversion ran on, as notes and
// stoppedAt index into it, and options must name the mailbox, which the messages quote.
int PrintConversionReport(const CliOptions *options, const PathList *files,
                          const ConversionReport *report, FILE *out, FILE *err)
{
    return PrintReport(options, files, report, out, err);
}

int WriteConversionReportLines(FILE *reportFile, const ConversionReport *report,
                               const PathList *files)
{
    // Unlike WriteReportFile, leaves the stream open and unflushed and prints no error, so several
    // reports can go into one file. The caller has to flush, close and check it.
    int ok = 1;
    for (int i = 0; ok && i < report->noteCount; i++)
        ok = WriteReportLine(reportFile, &report->notes[i], files->paths[report->notes[i].index]);
    return ok;
}

const char *SystemReason(int error, char *text)
{
    // `text` needs OsErrorTextSize bytes. With error 0 a fixed sentence comes back and `text`
    // stays unfilled, so use the returned pointer.
    return Reason(error, Say("the system gave no reason", "システムは理由を返しませんでした"),
                  text);
}
