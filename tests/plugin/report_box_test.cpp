// The wording of the commands' message boxes, as bytes (UTF-8 natively, Shift_JIS in the
// Windows build, as the DLL shows them), and the icon chosen for each outcome.
#include "plugin/report_box.h"

#include <string.h>

#include <string>
#include <vector>

#include "common/whole_file.h"
#include "mailbox/mailbox_reader.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace
{

// The expected texts spell this path out instead of building it from here, so a change to it has
// to be made in them too.
const char *const Path = "C:\\nPOP\\MailBox0.dat";

// The system's code and text for a file that is not there, as the conversion notes it.
int MissingFileError()
{
    // A new scratch folder makes sure the name is absent. The old error is cleared first so that a
    // stale code cannot pass for the new one, and the return value is read before the folder's
    // destructor runs, whose own file calls could change it. The check is an EXPECT because an
    // ASSERT needs a function that returns void.
    ScratchDir scratch;
    OsClearLastError();
    EXPECT_LT(FileSizeOf(scratch.Join("absent.alm").c_str()), 0);
    return OsLastError();
}

// One call of the formatter and what it must give: command, report and notes go in, icon and text
// come out. The notes stand apart from the report because the report has only a pointer and a
// count for them; Format joins the two.
struct Row {
    int command;
    ConversionReport report;
    std::vector<MessageNote> notes;
    int icon;
    std::string text;
    const char *why;
};

// Starts from a report of zeros, so a row names just what matters to it. stoppedAt needs -1 for
// "not stopped", as 0 is the index of the first message. recordsWritten counts the whole file: an
// append with 7 written and 5 loaded has 2 new records.
ConversionReport Report(int outcome, int written, int loaded = 0)
{
    ConversionReport report = {};
    report.outcome = outcome;
    report.recordsWritten = written;
    report.recordsLoaded = loaded;
    report.stoppedAt = -1;
    return report;
}

// Takes and returns the report by value, like the other helpers, so that calls can be nested. It
// sets all five fields, the two with defaults included: an error or stoppedAt set by an inner call
// is lost unless it is given again here.
ConversionReport With(ConversionReport report, int unread, int duplicates, int incomplete,
                      int stoppedAt = -1, int error = 0)
{
    report.messagesUnread = unread;
    report.duplicatesSkipped = duplicates;
    report.messagesIncomplete = incomplete;
    report.stoppedAt = stoppedAt;
    report.error = error;
    return report;
}

ConversionReport Sized(ConversionReport report, int npopSize)
{
    report.npopSize = npopSize;
    return report;
}

// Marks an append that added nothing, for which the box says that the mailbox is as it was instead
// of giving a count of 0.
ConversionReport Unchanged(ConversionReport report)
{
    report.leftAsItWas = 1;
    return report;
}

// The cast only fits the literal to the field's type. The report does not own this text, so
// nothing may write to it or free it through the pointer.
ConversionReport WithBackup(ConversionReport report, const char *backup)
{
    report.backupPath = (char *)backup;
    return report;
}

// Sets both fields at once. Without a target the pointer is null, and the box has no line for a
// link; a given target is borrowed, as the backup path is.
ConversionReport Leftovers(ConversionReport report, int removed, char *target = nullptr)
{
    report.leftoversRemoved = removed;
    report.mailboxTarget = target;
    return report;
}

// For a mailbox that could not be loaded. A system error, if there is one, gives the reason in the
// box; with error 0 the load reason chooses the wording. MailboxNotAMailbox is the exception: the
// rows expect its own sentence even with an error set.
ConversionReport NotLoaded(int reason, int error)
{
    ConversionReport report = Report(ConversionNotLoaded, 0);
    report.loadReason = reason;
    report.error = error;
    return report;
}

// Unlike NotLoaded, this is an outcome of its own and has no system error. The load reason chooses
// the sentence that AtLine's line number completes.
ConversionReport NotAMailboxReport(int reason)
{
    ConversionReport report = Report(ConversionNotAMailbox, 0);
    report.loadReason = reason;
    return report;
}

// Lines count from 1. A report left at 0 has no known line, and the box then leaves the reason
// out.
ConversionReport AtLine(ConversionReport report, long long line)
{
    report.problemLine = line;
    return report;
}

// The host's entry names of a job of ten messages.
const std::vector<const char *> Names = {"0001", "0002", "0003", "0004", "0005",
                                         "0006", "0007", "0008", "0009", "0010"};

// The notes come by value, so this copy lives until the call is over and the report can point into
// it. No notes means a null pointer with count 0. The text is copied into the returned string
// before the local buffer goes away. A note's index picks its name from the ten in Names: index 4
// is shown as 0005.
std::string Format(int command, ConversionReport report, std::vector<MessageNote> notes,
                   int *iconOut)
{
    report.notes = notes.empty() ? nullptr : notes.data();
    report.noteCount = (int)notes.size();
    char text[ReportTextSize];
    *iconOut =
        FormatReportBox(command, &report, Path, Names.data(), (int)Names.size(), text, sizeof text);
    return text;
}

} // namespace

TEST(FormatReportBox, SaysWhatWasWrittenAndWhatWentWrong)
{
    const int missing = MissingFileError();
    const std::string missingText = SystemText(missing);
    // The ending of the boxes that report a refusal or a failure: a blank line, then the assurance
    // with the path. The row for an empty selection does without it, because its own text already
    // says that nothing was written.
    const std::string kept = "\r\n\r\nメールボックスは元のままです。\r\nC:\\nPOP\\MailBox0.dat";
    // The counts can be followed by hand. Seven unread messages have notes among eight, the one
    // for index 5 being a duplicate: 0001, 0003, 0004, 0005 and 0007 are named, and 7 - 5 leaves
    // ほか2件. The append stopped at index 8 of ten messages did not reach the last 10 - 8 = 2; with
    // 6 records written and 4 loaded, it added 2.
    const Row rows[] = {
        {ConversionConvert,
         Report(ConversionWritten, 3),
         {},
         0x40,
         "3件のメールをnPOPのメールボックスに書き込みました。\r\nC:\\nPOP\\MailBox0.dat",
         "convert, every message read: information"},
        {ConversionAppend,
         Report(ConversionWritten, 7, 5),
         {},
         0x40,
         "2件のメールをnPOPのメールボックスに追加しました（全7件）。\r\nC:\\nPOP\\MailBox0.dat",
         "append counts the new records and the whole file"},
        {ConversionAppend,
         Unchanged(With(Report(ConversionWritten, 5, 5), 0, 2, 0)),
         {},
         0x30,
         "追加するメールはなかったため、nPOPのメールボックスは元のままです。\r\n"
         "C:\\nPOP\\MailBox0.dat\r\n\r\n重複していた2件は追加しませんでした。",
         "append that adds nothing: the mailbox is as it was"},
        {ConversionConvert,
         WithBackup(Report(ConversionWritten, 3), "C:\\nPOP\\MailBox0.dat.bak"),
         {},
         0x40,
         "3件のメールをnPOPのメールボックスに書き込みました。\r\nC:\\nPOP\\MailBox0.dat"
         "\r\n\r\n置き換える前のファイルを残しました。\r\nC:\\nPOP\\MailBox0.dat.bak",
         "the replaced file kept: where it is"},
        {ConversionConvert,
         With(Report(ConversionWritten, 3), 7, 0, 0),
         {{0, NoteMissing, missing, 0},
          {2, NoteMissing, 0, 0},
          {3, NoteDirectory, 0, 0},
          {4, NotePathTooLong, 0, 0},
          {5, NoteDuplicate, 0, 0},
          {6, NoteTooLarge, 0, 0},
          {7, NoteOutOfMemory, 0, 0},
          {8, NoteReadFailed, 0, 0}},
         0x30,
         "3件のメールをnPOPのメールボックスに書き込みました。\r\nC:\\nPOP\\MailBox0.dat"
         "\r\n\r\n読み込めなかったメールが7件あります（書き込んでいません）。"
         "\r\n・0001: " +
             missingText +
             "\r\n・0003: ファイルがありません"
             "\r\n・0004: メールではなくフォルダーです"
             "\r\n・0005: ファイルのパスが長すぎます"
             "\r\n・0007: 2GB以上あります"
             "\r\n・ほか2件",
         "unread messages: the first five named with the system's reason or ours, the rest "
         "counted; a note of another kind is not one of them"},
        {ConversionAppend,
         With(Report(ConversionWritten, 6, 4), 0, 3, 1, 8),
         {{1, NoteDuplicate, 0, 0}, {4, NoteIncomplete, 0, 0}},
         0x30,
         "2件のメールをnPOPのメールボックスに追加しました（全6件）。\r\nC:\\nPOP\\MailBox0.dat"
         "\r\n\r\n重複していた3件は追加しませんでした。"
         "\r\n\r\nメモリが足りず、一部が欠けたまま書き込んだメールが1件あります。\r\n・0005"
         "\r\n\r\nメモリが足りなくなったため、最後の2件は書き込んでいません。",
         "duplicates left out, a record short of a field, messages never reached: warning"},
        {ConversionAppend,
         NotLoaded(MailboxUnreadable, missing),
         {},
         0x10,
         "メールボックスを読み込めなかったため、追加しませんでした。\r\n理由: " + missingText +
             kept,
         "a failed load names the system's reason and that the mailbox was left alone"},
        {ConversionAppend,
         NotLoaded(MailboxTooLarge, 0),
         {},
         0x10,
         "メールボックスを読み込めなかったため、追加しませんでした。\r\n"
         "理由: メールボックスが2GB以上あります" +
             kept,
         "a load failure without a system cause says which"},
        {ConversionAppend,
         NotLoaded(MailboxHasNul, 0),
         {},
         0x10,
         "メールボックスを読み込めなかったため、追加しませんでした。\r\n"
         "理由: メールボックスの途中にNULの文字があります" +
             kept,
         "a NUL byte in the mailbox"},
        {ConversionAppend,
         NotLoaded(MailboxNotAMailbox, missing),
         {},
         0x10,
         "追加先のファイルはnPOPのメールボックスではないため、追加しませんでした。" + kept,
         "the load found no mailbox: said as such, not as a system error"},
        {ConversionConvert,
         Report(ConversionNotWritten, 0),
         {},
         0x10,
         "メールボックスに書き込めませんでした。\r\n理由: 書き込むと2GBを超えます" + kept,
         "the one write failure without a system cause says what it is"},
        {ConversionConvert,
         Leftovers(Report(ConversionWritten, 3), 2),
         {},
         0x40,
         "3件のメールをnPOPのメールボックスに書き込みました。\r\nC:\\nPOP\\MailBox0.dat"
         "\r\n\r\n中断した変換が残した一時ファイルを2個削除しました。",
         "the temporary files of a run that died are said to be removed, once"},
        {ConversionAppend,
         Leftovers(Report(ConversionWritten, 3, 2), 0, (char *)"D:\\mail\\box.dat"),
         {},
         0x40,
         "1件のメールをnPOPのメールボックスに追加しました（全3件）。\r\nC:\\nPOP\\MailBox0.dat"
         "\r\n（リンク先: D:\\mail\\box.dat）",
         "a setting that names a link: both names"},
        {ConversionConvert,
         With(Report(ConversionLockFailed, 0), 0, 0, 0, -1, missing),
         {},
         0x10,
         "メールボックスをロックできなかったため、書き込みませんでした。\r\n"
         "ロックファイル: C:\\nPOP\\MailBox0.dat.ravelin-lock\r\n理由: " +
             missingText + kept,
         "a lock that cannot be had names its file and the system's reason"},
        {ConversionAppend,
         Report(ConversionLockFailed, 0),
         {},
         0x10,
         "メールボックスをロックできなかったため、書き込みませんでした。\r\n"
         "ロックファイル: C:\\nPOP\\MailBox0.dat.ravelin-lock\r\n"
         "理由: ロックファイルの名前が通常のファイルではないもの (リンク、フォルダーなど) "
         "に使われています" +
             kept,
         "a lock file's name taken by a link or a folder"},
        {ConversionAppend,
         Report(ConversionBusy, 0),
         {},
         0x10,
         "ほかの変換がこのメールボックスに書き込んでいるため、書き込みませんでした。"
         "しばらくしてからやり直してください。" +
             kept,
         "another conversion holds the mailbox"},
        {ConversionAppend,
         Report(ConversionNotAMailbox, 0),
         {},
         0x10,
         "追加先のファイルはnPOPのメールボックスではないため、追加しませんでした。" + kept,
         "append onto a file that is no mailbox"},
        {ConversionAppend,
         AtLine(NotAMailboxReport(MailboxNotAMailbox), 12),
         {},
         0x10,
         "追加先のファイルはnPOPのメールボックスではないため、追加しませんでした。\r\n"
         "理由: 書き戻すと失われるか変わってしまう行があります (12 行目)" +
             kept,
         "the line that would be lost"},
        {ConversionAppend,
         AtLine(NotAMailboxReport(MailboxLineEnds), 1),
         {},
         0x10,
         "追加先のファイルはnPOPのメールボックスではないため、追加しませんでした。\r\n"
         "理由: 改行が CR LF ではありません (1 行目)" +
             kept,
         "a mailbox of LF or CR line ends"},
        {ConversionConvert,
         Report(ConversionOutOfMemory, 0),
         {},
         0x10,
         "メモリが足りないため、書き込みませんでした。" + kept,
         "memory ran out"},
        {ConversionConvert,
         Report(ConversionNothingToDo, 0),
         {},
         0x10,
         "メールが選択されていません。\r\nnPOPのメールボックスには何も書き込みませんでした。",
         "no messages: the nothing-selected text, no mailbox named"},
        {ConversionConvert,
         Sized(Report(ConversionWritten, 3), NpopSizePastSave),
         {},
         0x30,
         "3件のメールをnPOPのメールボックスに書き込みました。\r\nC:\\nPOP\\MailBox0.dat"
         "\r\n\r\nnPOP が終了時に保存できる大きさ（約520MB）を超えます。"
         "nPOPで開くことはできますが、既読や新しいメールは保存されません。",
         "past what nPOP saves on quit: written, with a warning"},
        {ConversionAppend,
         Sized(Report(ConversionTooLargeForNpop, 0), NpopSizePastLoad),
         {},
         0x10,
         "nPOP で開けない大きさになります。選択を分けて別のファイルに書き込んでください。" + kept,
         "past what nPOP can open: nothing written, and how to go on"},
        {ConversionConvert,
         With(Report(ConversionNoneRead, 0), 2, 0, 0),
         {{0, NoteMissing, 0, 0}, {1, NoteTooLarge, 0, 0}},
         0x10,
         "選択したメールを1件も読み込めなかったため、書き込みませんでした。"
         "\r\n・0001: ファイルがありません\r\n・0002: 2GB以上あります" +
             kept,
         "none read: nothing written, each named"},
        {ConversionConvert,
         WithBackup(With(Report(ConversionNoBackup, 0), 0, 0, 0, -1, missing),
                    "C:\\nPOP\\MailBox0.dat.bak"),
         {},
         0x10,
         "置き換える前のファイルを C:\\nPOP\\MailBox0.dat.bak として残せないため、"
         "書き込みませんでした。\r\n理由: " +
             missingText + kept,
         "the backup cannot be made: nothing written, the system's reason"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // No row expects 0, so an icon that was not set cannot pass.
        int icon = 0;
        EXPECT_BYTES(row.text, Format(row.command, row.report, row.notes, &icon));
        // The icon follows how complete the result is: 0x40 when all was written, 0x30 when the
        // mailbox is in order but messages were left out or damaged or the file is too big for
        // nPOP to save, 0x10 when the command wrote nothing because it was refused or failed.
        EXPECT_EQ(row.icon, icon);
    }
}

// Formats one report into buffers of each size from 1 up to the full text with its NUL, and
// compares the results with the uncut text.
TEST(FormatReportBox, CutsALongTextAtACharacterEnd)
{
    // An entry name of 150 Shift_JIS characters (the host's names are Shift_JIS in both
    // builds): a cut inside it must fall between two of them.
    std::string longName;
    // Two bytes for each character, 300 in all, so the long run of sizes that end inside the name
    // covers both odd and even offsets.
    for (int i = 0; i < 150; i++)
        longName += "\x82\xA0"; // "あ"
    const char *name = longName.c_str();
    ConversionReport report = With(Report(ConversionWritten, 1), 1, 0, 0);
    // Index 0 is the long name, the only one passed. Error 0 makes the reason our own text, so the
    // result does not depend on the system's language.
    MessageNote note = {0, NoteMissing, 0, 0};
    report.notes = &note;
    report.noteCount = 1;
    char whole[ReportTextSize];
    FormatReportBox(ConversionConvert, &report, Path, &name, 1, whole, sizeof whole);
    const std::string all = whole;
    const size_t nameAt = all.find(longName);
    // The offset is used in the arithmetic below, so a name that is not found must end the test
    // here.
    ASSERT_NE(std::string::npos, nameAt);
    // The last size is the first at which the whole text and its NUL fit; at size 1 there is room
    // for the NUL alone, and the text has to be empty.
    for (int size = 1; size <= (int)all.size() + 1; size++) {
        SCOPED_TRACE("size " + std::to_string(size));
        // One byte more than the formatter is told about. The '#' in that last place must survive,
        // which shows a write past the end even where it would do no visible harm.
        std::vector<char> cut(size + 1, '#');
        FormatReportBox(ConversionConvert, &report, Path, &name, 1, cut.data(), size);
        ASSERT_EQ('#', cut[size]) << "nothing written past the buffer";
        std::string text(cut.data());
        ASSERT_EQ(0, all.compare(0, text.size(), text)) << "a prefix of the whole";
        // Beside the NUL there is room for size - 1 bytes. One byte less is allowed, for a cut
        // that would otherwise keep the first half of a two-byte character: at size 10 the text
        // may have 9 bytes or 8. Without this check, an empty text would pass as a prefix at every
        // size.
        ASSERT_GE((int)text.size(), size - 2) << "as much as fits";
        // Looks only at cuts strictly inside the name, where the characters have two bytes each.
        // With the name at offset 100, a text of 106 bytes ends after its third character, while
        // one of 105 would end in the middle of it. At either edge of the name, no character of it
        // is cut.
        if (text.size() > nameAt && text.size() < nameAt + longName.size()) {
            ASSERT_EQ(0u, (text.size() - nameAt) % 2) << "cut inside a character";
        }
    }
}

// The two counts are far apart, so swapped arguments would show: the mailbox's records come first,
// then the selected messages. 20000 is written without a thousands separator.
TEST(FormatReplaceQuestion, NamesTheMailboxAndBothCounts)
{
    char text[512];
    int length = FormatReplaceQuestion(Path, 20000, 1, text, sizeof text);
    const std::string expected =
        "C:\\nPOP\\MailBox0.dat には 20000 件のメールがあります。選択した 1 件で置き換えますか？";
    EXPECT_BYTES(expected, text);
    // The length returned is that of the text in bytes, without the NUL.
    EXPECT_EQ((int)expected.size(), length);
}

// The text has to explain No as well as Yes, because No does not cancel here: it appends all the
// messages, duplicates included.
TEST(FormatDuplicatesQuestion, CountsTheDuplicatesAndSaysWhatEachAnswerDoes)
{
    char text[512];
    int length = FormatDuplicatesQuestion(12, text, sizeof text);
    const std::string expected = "追加するメールのうち12件は、メールボックスにすでにあるか、"
                                 "選択の中で重複しています。\r\n\r\n"
                                 "重複したメールを除いて追加しますか？\r\n"
                                 "（「いいえ」を選ぶと、すべて追加します）";
    EXPECT_BYTES(expected, text);
    // As with the replace question, the result counts bytes and not characters, so the expected
    // number follows the encoding this test is built with.
    EXPECT_EQ((int)expected.size(), length);
}
