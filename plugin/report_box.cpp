// The wording of the commands' message boxes, from the conversion's report.
#include "plugin/report_box.h"

#include "common/str.h"
#include "platform/file_lock.h"
#include "platform/platform.h"

// The entries named in a list of messages; the rest are counted.
enum { NamedEntries = 5 };

const char ReportCaption[] = "Ravelin";

// FormatNotWritten puts this same text into the report for ConversionNothingToDo, so an empty
// selection is worded alike whichever way it is found.
const char NothingSelectedText[] = "メールが選択されていません。\r\n"
                                   "nPOPのメールボックスには何も書き込みませんでした。";

const char NpopRunningQuestion[] =
    "nPOPが起動しています。\r\n"
    "nPOPは終了するときにメールボックスを上書きするため、いま書き込んだ内容はnPOPの終了時に"
    "失われます。先にnPOPを終了してください。\r\n\r\n"
    "このまま続けますか？";

// Text appended to a fixed buffer: once a piece does not fit, the text ends before it, at a
// character's end, and nothing more is added.
struct TextOut {
    char *out;
    // Counts bytes and includes the closing NUL, so at most size - 1 bytes of text fit.
    int size;
    // Bytes written so far, without the NUL; stays below `size` whenever `size` is positive, which
    // leaves room for the NUL that Put writes.
    int length;
    // Never cleared once set. Without it a short later piece could still fit after a cut one, and
    // the text would read on across a gap.
    int full;
};

// Copies character by character and closes the text with a NUL after each piece, so the buffer is
// a valid string between calls.
static void Put(TextOut *text, const char *piece)
{
    if (text->full)
        return;
    for (const char *p = piece; *p; p++) {
        // A lead byte counts as two only when another byte follows it; one standing last before
        // the NUL is copied alone, or the loop would step over the NUL and read on.
        int width = OsIsLeadByte((unsigned char)*p) && p[1] ? 2 : 1;
        // The test is `>=` to keep one byte for the NUL. With size 10 and length 8, a one-byte
        // character still fits (9 < 10), but a two-byte one (10 >= 10) ends the text at 8 bytes.
        if (text->length + width >= text->size) {
            text->full = 1;
            break;
        }
        text->out[text->length++] = *p;
        if (width == 2)
            text->out[text->length++] = *++p;
    }
    text->out[text->length] = '\0';
}

static void PutNumber(TextOut *text, long long number)
{
    char digits[DecimalSize];
    Put(text, FormatDecimal(number, digits));
}

// Must come before any Put: it sets up the state Put relies on and leaves an empty string in
// `out`.
static TextOut StartText(char *out, int size)
{
    // With no room at all the text starts out full, so Put returns before it stores even a NUL,
    // and the length stays 0.
    TextOut text = {out, size, 0, size <= 0};
    if (size > 0)
        out[0] = '\0';
    return text;
}

int FormatDuplicatesQuestion(int count, char *out, int size)
{
    TextOut text = StartText(out, size);
    Put(&text, "追加するメールのうち");
    PutNumber(&text, count);
    Put(&text, "件は、メールボックスにすでにあるか、選択の中で重複しています。\r\n\r\n"
               "重複したメールを除いて追加しますか？\r\n"
               "（「いいえ」を選ぶと、すべて追加します）");
    return text.length;
}

int FormatReplaceQuestion(const char *mailboxPath, int records, int messages, char *out, int size)
{
    TextOut text = StartText(out, size);
    Put(&text, mailboxPath);
    Put(&text, " には ");
    PutNumber(&text, records);
    Put(&text, " 件のメールがあります。選択した ");
    PutNumber(&text, messages);
    Put(&text, " 件で置き換えますか？");
    return text.length;
}

// Turns the code into words in a local buffer first, so the reason is cut by Put's rule like any
// other piece.
static void PutSystemReason(TextOut *text, int error)
{
    char reason[OsErrorTextSize];
    OsFormatError(error, reason, sizeof reason);
    Put(text, reason);
}

// Why a message could not be read: the system's own words when it gave a code, else what
// the conversion found.
static void PutUnreadReason(TextOut *text, const MessageNote *note)
{
    // Running out of memory keeps its fixed wording even when a code came with it; for the other
    // kinds a nonzero code wins over the kind.
    if (note->error != 0 && note->kind != NoteOutOfMemory) {
        PutSystemReason(text, note->error);
        return;
    }
    switch (note->kind) {
    case NoteMissing:
        Put(text, "ファイルがありません");
        break;
    case NoteDirectory:
        Put(text, "メールではなくフォルダーです");
        break;
    case NotePathTooLong:
        Put(text, "ファイルのパスが長すぎます");
        break;
    case NoteTooLarge:
        Put(text, "2GB以上あります");
        break;
    case NoteOutOfMemory:
        Put(text, "メモリが足りません");
        break;
    case NoteNotRegular:
        Put(text, "通常のファイルではありません");
        break;
    default:
        Put(text, "読み込めません");
        break;
    }
}

// Gives "?" when there is no name list, the note's index lies outside it, or the entry itself is
// null, so a caller can put the result without checking.
static const char *EntryName(const MessageNote *note, const char *const *names, int count)
{
    if (names && note->index >= 0 && note->index < count && names[note->index])
        return names[note->index];
    return "?";
}

// One line "・<entry>" (with ": <reason>" for a message that could not be read) for each of
// the first few notes that `wanted` picks, then "・ほかN件" for the rest of `total`.
static void PutNamedEntries(TextOut *text, const ConversionReport *report, int (*wanted)(int kind),
                            int total, int withReason, const char *const *names, int count)
{
    // Counts the lines written, not the notes looked at: notes that `wanted` turns down do not use
    // up the limit.
    int named = 0;
    for (int i = 0; i < report->noteCount && named < NamedEntries; i++) {
        const MessageNote *note = &report->notes[i];
        if (!wanted(note->kind))
            continue;
        Put(text, "\r\n・");
        Put(text, EntryName(note, names, count));
        if (withReason) {
            Put(text, ": ");
            PutUnreadReason(text, note);
        }
        named++;
    }
    // `total` is the report's own count, not the number of matching notes, so entries without a
    // note are counted here too. With 8 in total and 5 named, the line says 3 more; when all were
    // named there is no such line.
    if (total > named) {
        Put(text, "\r\n・ほか");
        PutNumber(text, total - named);
        Put(text, "件");
    }
}

// Has the shape PutNamedEntries expects of `wanted`, as IsNotRead does for unread messages.
static int IsIncompleteNote(int kind)
{
    return kind == NoteIncomplete;
}

// Builds the text in a fixed order: the result and the path first, then a paragraph for each thing
// that applies. Returns the icon for the box.
static int FormatWritten(int command, const ConversionReport *report, const char *mailboxPath,
                         const char *const *names, int count, TextOut *text)
{
    // Starts as information and is only ever raised to a warning by the paragraphs below, so their
    // order does not affect the result.
    int icon = ReportIconInformation;
    // Tested before the plain append, which would otherwise report 0 messages added.
    if (command == ConversionAppend && report->leftAsItWas) {
        Put(text, "追加するメールはなかったため、nPOPのメールボックスは元のままです。\r\n");
    } else if (command == ConversionAppend) {
        // The report holds totals for the whole mailbox, so the number added is their difference:
        // 120 loaded and 123 written gives 3 added, 123 in all.
        PutNumber(text, report->recordsWritten - report->recordsLoaded);
        Put(text, "件のメールをnPOPのメールボックスに追加しました（全");
        PutNumber(text, report->recordsWritten);
        Put(text, "件）。\r\n");
    } else {
        PutNumber(text, report->recordsWritten);
        Put(text, "件のメールをnPOPのメールボックスに書き込みました。\r\n");
    }
    Put(text, mailboxPath);
    if (report->mailboxTarget) {
        // The setting names a link: the file it points to was written.
        Put(text, "\r\n（リンク先: ");
        Put(text, report->mailboxTarget);
        Put(text, "）");
    }
    if (report->backupPath) {
        Put(text, "\r\n\r\n置き換える前のファイルを残しました。\r\n");
        Put(text, report->backupPath);
    }
    if (report->messagesUnread > 0) {
        icon = ReportIconWarning;
        Put(text, "\r\n\r\n読み込めなかったメールが");
        PutNumber(text, report->messagesUnread);
        Put(text, "件あります（書き込んでいません）。");
        // The reason is asked for here (1), as each message may have failed differently.
        PutNamedEntries(text, report, IsNotRead, report->messagesUnread, 1, names, count);
    }
    if (report->duplicatesSkipped > 0) {
        icon = ReportIconWarning;
        Put(text, "\r\n\r\n重複していた");
        PutNumber(text, report->duplicatesSkipped);
        Put(text, "件は追加しませんでした。");
    }
    if (report->messagesIncomplete > 0) {
        icon = ReportIconWarning;
        Put(text, "\r\n\r\nメモリが足りず、一部が欠けたまま書き込んだメールが");
        PutNumber(text, report->messagesIncomplete);
        Put(text, "件あります。");
        // No reason per entry (0): the paragraph's own words already give the shortage of memory
        // as the cause for all of them.
        PutNamedEntries(text, report, IsIncompleteNote, report->messagesIncomplete, 0, names,
                        count);
    }
    // `stoppedAt` is the job index of the first message left out, and a value outside 0 to count -
    // 1 means there is nothing to report. With 10 messages and a stop at 7, the last 3 were not
    // written.
    if (report->stoppedAt >= 0 && report->stoppedAt < count) {
        icon = ReportIconWarning;
        Put(text, "\r\n\r\nメモリが足りなくなったため、最後の");
        PutNumber(text, count - report->stoppedAt);
        Put(text, "件は書き込んでいません。");
    }
    if (report->npopSize != NpopSizeFits) {
        // nPOP opens it, but what changes while it runs (read marks, new mail) is not saved.
        icon = ReportIconWarning;
        Put(text, "\r\n\r\nnPOP が終了時に保存できる大きさ（約520MB）を超えます。"
                  "nPOPで開くことはできますが、既読や新しいメールは保存されません。");
    }
    if (report->leftoversRemoved > 0) {
        // Left by a run that died while writing; the information icon stays.
        Put(text, "\r\n\r\n中断した変換が残した一時ファイルを");
        PutNumber(text, report->leftoversRemoved);
        Put(text, "個削除しました。");
    }
    return icon;
}

// Puts the outcome, then the reason if one is known, then the assurance that the mailbox is
// unchanged.
static void FormatNotWritten(int command, const ConversionReport *report, const char *mailboxPath,
                             const char *const *names, int count, TextOut *text)
{
    // What stopped the command; the system's reason follows when it gave one.
    int outcome = report->outcome;
    // A load that failed because the file is no mailbox gets the wording of ConversionNotAMailbox.
    // Everything below must test this local `outcome`, not the report's, or the reason would not
    // match the sentence above it.
    if (outcome == ConversionNotLoaded && report->loadReason == MailboxNotAMailbox)
        outcome = ConversionNotAMailbox;
    switch (outcome) {
    case ConversionNotLoaded:
        Put(text, "メールボックスを読み込めなかったため、追加しませんでした。");
        break;
    case ConversionNotWritten:
        Put(text, "メールボックスに書き込めませんでした。");
        break;
    case ConversionOutOfMemory:
        Put(text, "メモリが足りないため、書き込みませんでした。");
        break;
    case ConversionBusy:
        Put(text, "ほかの変換がこのメールボックスに書き込んでいるため、書き込みませんでした。"
                  "しばらくしてからやり直してください。");
        break;
    case ConversionNotAMailbox:
        Put(text, "追加先のファイルはnPOPのメールボックスではないため、追加しませんでした。");
        break;
    case ConversionLockFailed:
        Put(text,
            "メールボックスをロックできなかったため、書き込みませんでした。\r\nロックファイル: ");
        // Mailbox path and suffix are put one after the other, so they read as the lock file's
        // full path.
        Put(text, mailboxPath);
        Put(text, OS_LOCK_FILE_SUFFIX);
        break;
    case ConversionNothingToDo:
        Put(text, NothingSelectedText);
        break;
    case ConversionInterrupted:
        Put(text, "中断したため、書き込みませんでした。");
        break;
    case ConversionTooLargeForNpop:
        Put(text,
            "nPOP で開けない大きさになります。選択を分けて別のファイルに書き込んでください。");
        break;
    case ConversionNoneRead:
        Put(text, "選択したメールを1件も読み込めなかったため、書き込みませんでした。");
        // Names the entries with their reasons, as the warning after a successful write does.
        PutNamedEntries(text, report, IsNotRead, report->messagesUnread, 1, names, count);
        break;
    case ConversionNoBackup:
        Put(text, "置き換える前のファイルを ");
        // The path can be null here, and Put would read through it.
        Put(text, report->backupPath ? report->backupPath : "?");
        Put(text, " として残せないため、書き込みませんでした。");
        break;
    default:
        Put(text, command == ConversionAppend ? "追加しませんでした。" : "書き込みませんでした。");
        break;
    }
    // A system code comes before the branches below, which therefore speak only for failures
    // without one. For a file that is no mailbox the code is passed over, so the line at fault can
    // be named instead.
    if (report->error != 0 && outcome != ConversionNotAMailbox) {
        Put(text, "\r\n理由: ");
        PutSystemReason(text, report->error);
    } else if (outcome == ConversionNotLoaded) {
        // The load's failures that have no system cause.
        if (report->loadReason == MailboxTooLarge)
            Put(text, "\r\n理由: メールボックスが2GB以上あります");
        else if (report->loadReason == MailboxHasNul)
            Put(text, "\r\n理由: メールボックスの途中にNULの文字があります");
        else if (report->loadReason == MailboxOutOfMemory)
            Put(text, "\r\n理由: メモリが足りません");
    } else if (outcome == ConversionLockFailed) {
        Put(text, "\r\n理由: ロックファイルの名前が通常のファイルではないもの "
                  "(リンク、フォルダーなど) に使われています");
    } else if (outcome == ConversionNotAMailbox && report->problemLine > 0) {
        // The line that would not come back as it stands.
        Put(text, report->loadReason == MailboxLineEnds
                      ? "\r\n理由: 改行が CR LF ではありません ("
                      : "\r\n理由: 書き戻すと失われるか変わってしまう行があります (");
        // The number is given only when it is above 0; otherwise this outcome goes without a
        // reason.
        PutNumber(text, report->problemLine);
        Put(text, " 行目)");
    } else if (outcome == ConversionNotWritten) {
        // The one failure to write that has no system cause.
        Put(text, "\r\n理由: 書き込むと2GBを超えます");
    }
    // With nothing selected the text already says that nothing was written, so the closing lines
    // would repeat it.
    if (outcome != ConversionNothingToDo) {
        Put(text, "\r\n\r\nメールボックスは元のままです。\r\n");
        Put(text, mailboxPath);
    }
}

// Chooses between the two texts by the outcome alone. Only ConversionWritten can give an
// information or warning icon; every other outcome gives the error icon, whatever else the report
// holds. The text's length is not returned, so a cut text cannot be told from the result.
int FormatReportBox(int command, const ConversionReport *report, const char *mailboxPath,
                    const char *const *entryNames, int entryCount, char *out, int size)
{
    TextOut text = StartText(out, size);
    if (report->outcome == ConversionWritten)
        return FormatWritten(command, report, mailboxPath, entryNames, entryCount, &text);
    FormatNotWritten(command, report, mailboxPath, entryNames, entryCount, &text);
    return ReportIconError;
}
