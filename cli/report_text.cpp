// What the converter tells of a conversion, in the user's language: the warning for each
// message that could not be read, was left out or changed, the summary, the error that
// stopped the run, and the report file's lines. Unlike the plug-in, which runs inside the mail
// client and shows one message box, the converter tells its user each thing that happened,
// and its exit status tells a script.
#include "cli/report_text.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "common/str.h"
#include "convert/conversion.h"
#include "platform/file_lock.h"
#include "platform/platform.h"
#include "cli/cli_args.h"
#include "cli/cli_command.h"
#include "cli/cli_os.h"
#include "cli/cli_text.h"
#include "cli/message_files.h"
#include "cli/shown_name.h"

// More problems than this are counted on the terminal, not listed: the report file lists all.
enum { NotesShown = 20 };

// The English noun for `count`; Japanese counts need none.
static const char *Noun(long long count, const char *one, const char *many)
{
    // Zero takes the plural too, as in "0 records".
    return count == 1 ? one : many;
}

// The system's reason for `error`, or `otherwise` when there is no system cause. Windows ends
// its texts with a full stop, which the parentheses around the reason make one too many.
const char *DescribeError(int error, const char *otherwise, char *text)
{
    // An error of 0 stands for "no system cause" throughout these reports. In that case `text` is
    // not written and `otherwise` itself is returned.
    if (!error)
        return otherwise;
    // The text goes into the caller's buffer, which needs OsErrorTextSize bytes and must outlive
    // the use of the returned pointer.
    OsFormatError(error, text, OsErrorTextSize);
    CutFinalFullStop(text);
    return text;
}

// For failures that come with a system error: an error of 0 is then itself worth telling, so the
// fallback says that the system gave no reason. Where 0 has a meaning of its own, callers use
// DescribeError with their own text.
const char *SystemReason(int error, char *text)
{
    return DescribeError(
        error, Say("the system gave no reason", "システムは理由を返しませんでした"), text);
}

// The shared core of the error lines: prefix, formatted message, ending. The ending goes through
// fputs, so a percent sign in it would not be read as a conversion. The caller owns `args` and
// must end it afterwards, since vfprintf has used it up.
void PrintErrorLine(FILE *err, const char *ending, const char *format, va_list args)
{
    fputs(Say("ravelin: error: ", "ravelin: エラー: "), err);
    vfprintf(err, format, args);
    fputs(ending, err);
}

// Only for runs that left the mailbox untouched, because the ending says so on each line. Errors
// that need other closing words, such as a failed write or an interruption, print their own line.
// A message without arguments is passed through "%s" rather than as the format.
void PrintConversionError(FILE *err, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    PrintErrorLine(err, Say("; nothing was written\n", "。何も書き込んでいません\n"), format, args);
    va_end(args);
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

// What a NoteUndecoded note's header held left as it came, written into `out`
// (OsErrorTextSize bytes), which it returns.
static const char *DescribeUndecoded(int detail, char *out)
{
    // The text is built with strcpy and strcat, so `out` must hold the introduction and all three
    // parts with their separators. Should one be made longer, or a fourth added, the sum has to be
    // held against OsErrorTextSize.
    strcpy(out, Say("its header holds text left as it came: ",
                    "ヘッダーに変換できずそのまま残した部分があります: "));
    // Each part is null when its bit is not set, and the loop below skips it. Charset and date
    // together give "its header holds text left as it came: a charset that cannot be converted, a
    // Date that cannot be read".
    const char *parts[] = {
        detail & UndecodedCharset
            ? Say("a charset that cannot be converted", "変換できない文字コード")
            : 0,
        detail & UndecodedWord
            ? Say("an encoded word that does not decode", "デコードできない encoded word")
            : 0,
        detail & UndecodedDate ? Say("a Date that cannot be read", "読めない日付 (Date)") : 0,
    };
    // Tracks whether a part has been written yet: the separator goes before each part but the
    // first, wherever in the array that first one stands.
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
    // One label is named even if several bits are set, in the order of the tests. Shift_JIS is not
    // tested for but is what remains, so callers should come here only with one of the three label
    // bits set.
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
    // The attachment bit outranks the plain one, as its text covers both: it also warns that the
    // attachment's content is no longer what was sent.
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
    // Backs the undecoded text only, and lives only as long as this call. `put` therefore has to
    // use the description at once and not keep the pointer.
    char reason[OsErrorTextSize];
    // Results are joined with a bitwise and, so `put` must return exactly 0 or 1: a 2 would turn
    // ok into 0. A failure does not stop the later kinds; it only makes the final result 0.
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
    // The result is either a fixed text or points into `reason`, so the caller keeps that buffer
    // alive until it has printed the text.
    switch (note->kind) {
    case NoteMissing:
        // A missing file without a system error still gets a plain explanation instead of "the
        // system gave no reason".
        return DescribeError(note->error, Say("no such file", "ファイルがありません"), reason);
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
    // For this kind and for NoteChanged the result names one sort of detail, though a note may
    // hold several at once. PrintNote and WriteReportLine therefore go through PutDetails for them
    // and do not use this text.
    case NoteUndecoded:
        return DescribeUndecoded(note->detail, reason);
    case NoteChanged:
        return note->detail & ChangedNulBytes ? DescribeReplaced(note->detail)
                                              : DescribeLabelled(note->detail);
    case NoteNotRegular:
        return Say("not a regular file", "通常のファイルではありません");
    // The kinds without a case here are explained by the system error stored in the note.
    default:
        return SystemReason(note->error, reason);
    }
}

// Whether the run stopped at this note's message (memory ran out for it).
static int IsStoppingNote(const ConversionReport *report, const MessageNote *note)
{
    // The outcome has to be tested first, because stoppedAt has another use: for
    // ConversionMessageIsMailbox it is the index of the input file that is also the mailbox.
    return report->outcome == ConversionOutOfMemory && note->index == report->stoppedAt;
}

// One line on the terminal for a note.
static void PrintNote(const CliOptions *options, const MessageNote *note, const char *path,
                      FILE *err)
{
    char reason[OsErrorTextSize];
    const char *what = DescribeNote(note, reason);
    // The order of the tests settles the wording: an unread message is a warning that it gets no
    // record, a duplicate a warning that it was left out, an incomplete one a plain warning, and
    // the rest are notes.
    if (IsNotRead(note->kind)) {
        fprintf(
            err,
            Say("ravelin: warning: cannot read '%s' (%s)", "ravelin: 警告: '%s' を読めません (%s)"),
            path, what);
        // The end of the sentence is printed separately because it depends on the dry run, while
        // the first half with its path and reason is the same for both.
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
            // The lambda below has to convert to a plain function pointer, which a lambda with
            // captures cannot do. The stream and the path therefore travel through the context
            // pointer in this small struct.
            FILE *err;
            const char *path;
        } line = {err, path};
        // A note with an unreadable date and replaced NUL bytes gives two lines here, both with
        // the same path. The result is not used, as a failed write to the terminal changes nothing
        // in the run.
        PutDetails(
            note->detail,
            [](void *context, const char *, const char *text) {
                Line *l = (Line *)context;
                fprintf(l->err, Say("ravelin: note: '%s': %s\n", "ravelin: 注意: '%s': %s\n"),
                        l->path, text);
                // Returning 1 keeps to the 0 or 1 that PutDetails expects.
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
    // Returns nonzero when the line was accepted by the stream, which both loops over the notes
    // use to stop at the first failure. As the stream may buffer, a full disk can show up only at
    // the later flush or close.
    char reason[OsErrorTextSize];
    const char *what = DescribeNote(note, reason);
    const char *kind;
    // IsNotRead is asked first, as in PrintNote, so a message goes under the same heading on the
    // terminal and in the report file. What is neither unread, left out nor incomplete is written
    // by its details.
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
        // Here the result counts: if one of several detail lines fails, the whole note counts as
        // not written.
        return PutDetails(
            note->detail,
            [](void *context, const char *detailKind, const char *text) {
                Line *l = (Line *)context;
                // fprintf returns the number of bytes written, or a negative value on failure. It
                // is reduced to 1 or 0 because PutDetails joins the results bit by bit.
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
    // Notes are counted, not lines: one with two details prints two lines but uses up one of the
    // NotesShown places. Out of 25 notes, 20 are listed and the last line says "and 5 more".
    int shown = 0, more = 0;
    for (int i = 0; i < report->noteCount; i++) {
        const MessageNote *note = &report->notes[i];
        // Notes come out in the order of the report, with no ranking by weight, so a warning after
        // the first NotesShown notes is only counted here.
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
        // With a report file the user is pointed to it; without one, to the option that would have
        // made it.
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
    int dryRun = report->outcome == ConversionDryRun;
    long long messages = report->messagesImported;
    long long records = report->recordsWritten;
    long long loaded = report->recordsLoaded;
    long long size = report->bytesWritten;
    long long duplicates = report->duplicatesSkipped;
    long long unread = report->messagesUnread;
    // Each number gets its own buffer, because several of them are arguments of the same fprintf
    // call and would otherwise overwrite each other.
    char messagesText[DecimalSize], recordsText[DecimalSize], loadedText[DecimalSize];
    char sizeText[DecimalSize], duplicatesText[DecimalSize], unreadText[DecimalSize];
    FormatDecimal(unread, unreadText);
    FormatDecimal(messages, messagesText);
    FormatDecimal(records, recordsText);
    FormatDecimal(loaded, loadedText);
    FormatDecimal(size, sizeText);
    FormatDecimal(duplicates, duplicatesText);
    // The English noun brings its leading space along; the Japanese text gets only the space, as
    // its counter word stands in the format. That way both languages take the same arguments in
    // the same order. The other nouns below work alike.
    const char *noun = Say(Noun(messages, " message", " messages"), " ");
    fputs(dryRun ? Say("ravelin: dry run, nothing written: ",
                       "ravelin: 試しに実行しました (何も書き込んでいません)。")
                 : "ravelin: ",
          out);
    // Three messages added to a mailbox of one record, with two unread and one duplicate, start
    // the line with "3 messages appended to 1 existing record, 2 not read (1 duplicate left out);
    // ". What the mailbox now holds follows after the separator.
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
        // The Japanese verb takes its ending from the last argument, which depends on the dry run.
        // The English format has a single %s, and printf ignores arguments beyond those its format
        // uses, so the number must stay first.
        if (unread > 0)
            fprintf(out, Say(", %s not read", "。読めなかった %s 通は書き出し%s"), unreadText,
                    dryRun ? Say("", "ません") : Say("", "ていません"));
        // Duplicates are mentioned for append alone; the other branch has no such part.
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
    // When nothing was added the record and byte counts are not printed, since no file was, or
    // would be, written.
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
    // A null backupPath means there is no kept file to name. Otherwise this is a second line of
    // the summary, so --quiet drops it along with the rest.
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
    // Consulted only where no system error explains the failure: by PrintNotAMailbox when there is
    // no line to quote, and as the fallback text for ConversionNotLoaded.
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
    // The shown text gets three times the room of the raw one, since ShowFileText may need more
    // bytes to show a line than the file used for it. It is told the size as well.
    char line[DecimalSize], text[sizeof report->problemText * 3];
    FormatDecimal(report->problemLine, line);
    ShowFileText(report->problemText, text, (int)sizeof text);
    // Line numbers count from 1, so zero or less means that no single line is to blame. The reason
    // then stands alone, and neither `line` nor `text` is printed.
    if (report->problemLine <= 0)
        PrintConversionError(err, Say("cannot append to '%s': %s", "'%s' に追加できません。%s"),
                             mailbox, LoadFailureText(report->loadReason));
    else if (report->loadReason == MailboxLineEnds)
        PrintConversionError(
            err,
            Say("cannot append to '%s': its line ends are not CR LF (line %s: \"%s\")",
                "'%s' に追加できません。改行が CR LF ではありません (%s 行目:「%s」)"),
            mailbox, line, text);
    else
        PrintConversionError(
            err,
            Say("cannot append to '%s': it is not a mailbox (line %s, \"%s\", would be "
                "lost or changed when it is written back)",
                "'%s' に追加できません。メールボックスではありません (%s 行目の「%s」が、"
                "書き戻すと失われるか変わってしまいます)"),
            mailbox, line, text);
}

void PrintInterrupted(FILE *err)
{
    // Does not go through PrintConversionError: an interruption is no error, and the line has its
    // own closing words about the old mailbox.
    fputs(Say("ravelin: interrupted; nothing was written, the old mailbox is left as it was\n",
              "ravelin: 中断しました (interrupted)。何も書き込んでいません。元のメールボックスは"
              "そのままです\n"),
          err);
}

// The error of a run that memory stopped at message `index` (or before any, -1).
static void PrintOutOfMemory(const ConversionReport *report, const PathList *files, FILE *err)
{
    int index = report->stoppedAt;
    // Stays null when no note belongs to the message the run stopped at. The tests below allow for
    // that and then name just the path.
    const MessageNote *note = 0;
    for (int i = 0; i < report->noteCount; i++)
        if (IsStoppingNote(report, &report->notes[i]))
            note = &report->notes[i];
    // This test has to come before the others: with index -1 no message had been reached, and
    // files->paths must not be read at that position.
    if (index < 0)
        PrintConversionError(err, "%s", Say("out of memory", "メモリが足りません"));
    else if (note && IsLeftShort(note->kind))
        // Its record would lack what memory could not hold: --keep-going writes it so.
        PrintConversionError(
            err,
            Say("memory ran out for part of '%s', whose record would be incomplete "
                "(--keep-going writes it as it is)",
                "'%s' の一部でメモリが足りなくなり、メールが不完全になります "
                "(--keep-going で不完全なまま書き込めます)"),
            EscapeControls(files->paths[index]));
    else
        PrintConversionError(err, Say("out of memory at '%s'", "'%s' でメモリが足りなくなりました"),
                             EscapeControls(files->paths[index]));
}

// The warning of a mailbox written (or that would be) larger than nPOP can use whole.
static void PrintNpopSize(const CliOptions *options, const ConversionReport *report, FILE *err)
{
    int dryRun = report->outcome == ConversionDryRun;
    // The two limits call for different warnings: past the first, nPOP still opens the mailbox but
    // loses later changes; past the second it cannot open it at all. Between them they cover both
    // sizes worth a warning, and any other npopSize prints nothing.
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

// Turns the outcome into text and an exit status. First come the notes and the remarks that do not
// depend on the outcome, then the switch prints the summary or the one error and returns. The
// summary goes to `out` and everything else to `err`, so redirecting one leaves the other
// readable. A new outcome needs its own case here, or it is taken for the default.
int PrintConversionReport(const CliOptions *options, const PathList *files,
                          const ConversionReport *report, FILE *out, FILE *err)
{
    const char *mailbox = EscapeControls(options->mailboxPath);
    char reason[OsErrorTextSize];
    // What became of each message matters when something was (or would be) written; after a
    // failure the error alone says what happened, and the report file still lists them.
    if (report->outcome == ConversionWritten || report->outcome == ConversionDryRun)
        PrintNotes(options, report, files, err);
    // Printed before the switch and so for failures too: an error about the mailbox is easier to
    // follow when the user knows which file the link stands for.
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
        PrintNpopSize(options, report, err);
        // --quiet silences the summary only. Notes, size warnings and errors still appear, and the
        // exit status is the same with or without it.
        if (!options->quiet)
            PrintSummary(options, report, out);
        // The mailbox itself is written, so this is a warning and not an error. It still makes the
        // exit status CliExitIncomplete, so that a script learns of it.
        if (report->folderNotFlushed)
            fprintf(err,
                    Say("ravelin: warning: the mailbox '%s' is written, but its folder could "
                        "not be flushed to the disk (%s); the disk may not have the new file "
                        "yet\n",
                        "ravelin: 警告: メールボックス '%s' は書き込みましたが、フォルダーを"
                        "ディスクに書き出せませんでした (%s)。新しいファイルがまだディスクに"
                        "ないかもしれません\n"),
                    mailbox, DescribeError(report->error, "", reason));
        // Duplicates left out are what the user asked for: no reason to fail a script.
        return report->messagesUnread > 0 || report->messagesIncomplete > 0 ||
                       report->folderNotFlushed
                   ? CliExitIncomplete
                   : CliExitWritten;
    // Kept apart from ConversionNotLoaded because this refusal can quote the line that gave it
    // away, whereas a load failure has only a reason.
    case ConversionNotAMailbox:
        PrintNotAMailbox(report, mailbox, err);
        return CliExitFailed;
    case ConversionNotLoaded:
        // A system error takes precedence over loadReason, which is asked only when error is 0.
        PrintConversionError(
            err,
            Say("cannot load the mailbox '%s' (%s)", "メールボックス '%s' を読み込めません (%s)"),
            mailbox, DescribeError(report->error, LoadFailureText(report->loadReason), reason));
        return CliExitFailed;
    case ConversionNotWritten:
        // Prints its own line, as it speaks of the old file instead of ending in "nothing was
        // written". An error of 0 means that no system call failed and the mailbox would have
        // become too large.
        fprintf(err,
                Say("ravelin: error: cannot write the mailbox '%s' (%s); the old file is left "
                    "as it was\n",
                    "ravelin: エラー: メールボックス '%s' に書き込めません (%s)。元のファイルは"
                    "そのままです\n"),
                mailbox,
                DescribeError(report->error,
                              Say("it would reach 2 GiB", "2 GiB に達してしまいます"), reason));
        return CliExitFailed;
    case ConversionInterrupted:
        PrintInterrupted(err);
        return CliExitInterrupted;
    case ConversionBusy:
        // The division drops any part of a second, as the message speaks of whole seconds.
        PrintConversionError(
            err,
            Say("another conversion is writing the mailbox '%s' (waited %d seconds)",
                "ほかの変換がメールボックス '%s' に書き込み中です (%d 秒待ちました)"),
            mailbox, LockWaitMilliseconds / 1000);
        return CliExitFailed;
    case ConversionLockFailed:
        // An error of 0 says that something other than a regular file stands under the lock file's
        // name, so there is no system reason to print. The suffix is joined into the format when
        // compiling and must not contain a percent sign. The mailbox is passed twice, the second
        // time to form the lock file's name.
        if (report->error == 0)
            PrintConversionError(
                err,
                Say("cannot lock the mailbox '%s': '%s" OS_LOCK_FILE_SUFFIX
                    "' is not a regular file (a link, a folder or a device)",
                    "メールボックス '%s' をロックできません: '%s" OS_LOCK_FILE_SUFFIX
                    "' は通常のファイルではありません (リンク、フォルダー、デバイスなど)"),
                mailbox, mailbox);
        else
            PrintConversionError(
                err,
                Say("cannot lock the mailbox '%s' with '%s" OS_LOCK_FILE_SUFFIX "' (%s)",
                    "メールボックス '%s' を '%s" OS_LOCK_FILE_SUFFIX "' でロックできません (%s)"),
                mailbox, mailbox, DescribeError(report->error, "", reason));
        return CliExitFailed;
    case ConversionBrokenLink:
        PrintConversionError(
            err,
            Say("the mailbox '%s' is a symbolic link that leads to no file (%s)",
                "メールボックス '%s' はどのファイルも指さないシンボリックリンクです (%s)"),
            mailbox, DescribeError(report->error, "", reason));
        return CliExitFailed;
    case ConversionNothingToDo:
        PrintConversionError(err, "%s",
                             Say("no message files given", "メールファイルが指定されていません"));
        return CliExitFailed;
    // Here stoppedAt is the index of the input file that is also the mailbox. The status is
    // CliExitUsage, as the command line has to change before a new run can succeed.
    case ConversionMessageIsMailbox:
        PrintMailboxIsInput(mailbox, EscapeControls(files->paths[report->stoppedAt]), err);
        return CliExitUsage;
    case ConversionTooLargeForNpop:
        PrintConversionError(
            err,
            Say("the mailbox '%s' would be larger than nPOP can open (about 585 MB); "
                "split the selection and write to another file (--force writes it all "
                "the same)",
                "メールボックス '%s' は nPOP で開けない大きさになります。選択を分けて別"
                "のファイルに書き込んでください (--force で書き込めます)"),
            mailbox);
        return CliExitFailed;
    // Without a backup the run stops before the mailbox is touched, so the ending of
    // PrintConversionError holds here too. The option named in the message is the way to go on
    // without one.
    case ConversionNoBackup:
        PrintConversionError(
            err,
            Say("cannot keep the old mailbox as '%s' (%s; --no-backup goes without)",
                "元のメールボックスを '%s' として残せません (%s。--no-backup で残さずに"
                "書き込めます)"),
            report->backupPath, SystemReason(report->error, reason));
        return CliExitFailed;
    case ConversionNoneRead:
        // The one failure that lists the notes: they hold the reason for each unread file, which
        // the error line below does not give.
        PrintNotes(options, report, files, err);
        PrintConversionError(err, "%s",
                             Say("none of the message files could be read",
                                 "読めたメールファイルが一つもありません"));
        return CliExitFailed;
    // ConversionOutOfMemory arrives here, having no case of its own. Any outcome added without a
    // case would also be reported as lack of memory.
    default:
        // The plug-in would write what it has; a user can run again with more memory, which
        // beats a mailbox silently short of messages.
        PrintOutOfMemory(report, files, err);
        return CliExitFailed;
    }
}

// Writes the notes, then flushes and closes the file, and prints the error itself if any of this
// failed. The stream is closed on success and failure alike, so the caller must not use `report`
// again.
int WriteReportFile(const CliOptions *options, FILE *report, const ConversionReport *conversion,
                    const PathList *files, FILE *err)
{
    int ok = 1;
    for (int i = 0; ok && i < conversion->noteCount; i++) {
        const MessageNote *note = &conversion->notes[i];
        ok = WriteReportLine(report, note, EscapeControls(files->paths[note->index]));
    }
    // Cleared so that an error left behind by some earlier call is not given as the reason for
    // this flush.
    OsClearLastError();
    // The lines may still sit in the stream's buffer although each fprintf succeeded, so a full
    // disk may be noticed only here.
    if (fflush(report) != 0)
        ok = 0;
    // Read before the close below, which could replace the system's last error with its own.
    int error = OsLastError();
    // The close stands first in the condition so that it runs even after a failure. Its error is
    // taken only if all went well until then, which keeps the first cause.
    if (CloseTextFile(report) != 0 && ok) {
        ok = 0;
        error = OsLastError();
    }
    if (!ok)
        PrintReportFileNotWritten(options->reportPath, error, err);
    return ok;
}

// Does not say that nothing was written, as PrintConversionError would: the failure concerns the
// report file alone and tells nothing about the mailbox.
void PrintReportFileNotWritten(const char *path, int error, FILE *err)
{
    char reason[OsErrorTextSize];
    fprintf(err,
            Say("ravelin: error: cannot write the report file '%s' (%s)\n",
                "ravelin: エラー: レポートファイル '%s' に書き込めません (%s)\n"),
            path, SystemReason(error, reason));
}

// Writes the lines alone. Unlike WriteReportFile it neither flushes nor closes the stream and
// prints no error, so all of that stays with the caller. A nonzero result means the stream took
// the lines, not that they have reached the disk.
int WriteConversionReportLines(FILE *reportFile, const ConversionReport *report,
                               const PathList *files)
{
    int ok = 1;
    // Stops at the first line that fails, so the file then holds the notes up to that point. A
    // report without notes writes nothing and succeeds.
    for (int i = 0; ok && i < report->noteCount; i++)
        ok = WriteReportLine(reportFile, &report->notes[i], files->paths[report->notes[i].index]);
    return ok;
}
