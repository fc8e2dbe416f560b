// The folder menu's two commands in the stand-in host: the items they add, how the command
// asks the host for its selection, what it writes for it, compared with the reviewed records
// of the messages (the whole table of mailboxes is tests/convert/fronts_test.cpp), and the
// boxes it shows: the outcome, and the questions it asks before writing.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/command_runner.h"
#include "tests/plugin/host_runner.h"
#include "tests/support/test_support.h"

namespace
{

// Both parameters of the command are held to this one text, so its wording has to fit convert and
// append alike. The comparison is by bytes, CR LF included.
const std::string NothingSelected = "メールが選択されていません。\r\n"
                                    "nPOPのメールボックスには何も書き込みませんでした。";

} // namespace

// Both menu calls go into one host run on purpose: the second call finds the items of the first
// still in the menu and has to add its own three behind them, with registrations of its own,
// instead of reusing or replacing what is there.
TEST(APCFolderInitMenu, AppendsSeparatorAndTheTwoCommands)
{
    ScratchDir scratch;
    HostRun run = RunHost(scratch.Path(), {"load $DLL", "menu 102 3", "menu 102"});
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::vector<std::string> registered = LinesStartingWith(run, "register");
    // The lines come in the order of the registrations, so 0 and 1 belong to the first menu call,
    // 2 and 3 to the second. An ASSERT, because the checks below index the vector up to 3. The
    // param of a registration is what tells the two commands apart: 0 converts, 1 appends.
    ASSERT_EQ(4u, registered.size()) << "two registrations a call: " << run.output;
    EXPECT_EQ("0", Field(registered[0], "param"));
    EXPECT_EQ("1", Field(registered[1], "param"));
    EXPECT_EQ("0", Field(registered[2], "param"));
    EXPECT_EQ("1", Field(registered[3], "param"));

    std::vector<std::string> menus = LinesStartingWith(run, "menu ");
    ASSERT_EQ(2u, menus.size());
    EXPECT_NE("0", Field(menus[0], "result")) << "the last insertion succeeded";
    // Three items of the host, a separator and two commands make 6; the second call adds another
    // three, which makes 9.
    EXPECT_EQ("6", Field(menus[0], "items"));
    EXPECT_EQ("9", Field(menus[1], "items")) << "a second call appends three more";

    // The second listing shows the whole menu: the host's three items, then twice ours.
    std::vector<std::string> items = LinesStartingWith(run, "item ");
    // The host lists the menu after both calls: 6 items after the first, 9 after the second, 15
    // lines in all. The second listing therefore begins at index 6, which the loop at the end
    // relies on.
    ASSERT_EQ(6u + 9u, items.size());
    const std::string convert = "選択したメールをnPOPデータに変換！(&S)";
    const std::string append = "選択したメールをnPOPデータに追加！(&A)";
    // The len=38 in the expected lines is a count of bytes in Shift_JIS: 15 characters of two
    // bytes and the 8 single bytes of "nPOP" and "(&S)" make 30 + 8 = 38. Checking the literals
    // first shows a wrong execution character set here, where it is easy to understand, and not as
    // a difference in the menu lines.
    ASSERT_EQ(38u, convert.size());
    ASSERT_EQ(38u, append.size());
    // The ids are copied from the registration lines, since the test does not fix their values.
    // What is checked is that a menu item carries the id of its own registration, convert before
    // append, and that the second group uses the ids of the second call.
    const std::vector<std::string> expected = {
        "item 0 id=100 len=6 [item 0]",
        "item 1 id=101 len=6 [item 1]",
        "item 2 id=102 len=6 [item 2]",
        "item 3 separator",
        "item 4 id=" + Field(registered[0], "id") + " len=38 [" + convert + "]",
        "item 5 id=" + Field(registered[1], "id") + " len=38 [" + append + "]",
        "item 6 separator",
        "item 7 id=" + Field(registered[2], "id") + " len=38 [" + convert + "]",
        "item 8 id=" + Field(registered[3], "id") + " len=38 [" + append + "]",
    };
    // Starts at items[6], behind the first listing.
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_BYTES(expected[i], items[6 + i]);
}

// The plain case of convert: a selection the host hands over entry by entry, no question, one
// information box, no backup.
TEST(RunConversionCommand, ConvertReplacesTheMailboxAndSaysSo)
{
    PluginFolder plugin;
    // An empty file holds no records: nothing to ask about, and nothing to keep.
    ASSERT_TRUE(WriteBytes(plugin.mailbox, ""));
    // The entries are not in the order of their names, so the comparison with the records of 0003,
    // 0001, 0005 also checks that the mailbox keeps the order of the selection. The "0" is the
    // parameter that the menu test found registered for convert.
    HostRun run = plugin.Run({"0003", "0001", "0005"}, "0");
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::string line = OnlyLine(run, "run ");
    EXPECT_EQ("0", Field(line, "result"));
    EXPECT_EQ("3", Field(line, "mailbox-calls")) << "the directory is asked once per entry";
    EXPECT_EQ("4", Field(line, "select-calls")) << "first, two next, and the final null";
    EXPECT_BYTES(ReviewedRecords({"0003", "0001", "0005"}), ReadBytes(plugin.mailbox));

    Box box = OnlyBox(run);
    EXPECT_EQ("0", box.owner) << "no window of the host's thread was active";
    EXPECT_EQ("0x40", box.type) << "MB_OK | MB_ICONINFORMATION";
    EXPECT_BYTES("3件のメールをnPOPのメールボックスに書き込みました。\r\n" + plugin.mailbox,
                 box.text);
    EXPECT_FALSE(FileExists(plugin.mailbox + ".bak"));
    // The wait cursor while the command asked the host for its selection, the host's own
    // (the I-beam it set) back before the box opened.
    std::string cursor = OnlyLine(run, "cursor ");
    EXPECT_EQ("ibeam", Field(cursor, "before"));
    EXPECT_EQ("wait", Field(cursor, "during"));
    EXPECT_NE("wait", Field(cursor, "after"));
    EXPECT_EQ("ibeam", box.cursor);
}

// Follows one mailbox through the question, the replacement and two more runs, to show which file
// the .bak name holds after each of them.
TEST(RunConversionCommand, ConvertAsksBeforeReplacingRecordsAndKeepsTheReplacedFile)
{
    const std::string old = ReviewedRecords({"0001", "0002"});
    // Begins with a space because the mailbox path, known once the folder exists, is put in front.
    // The 2 is the count of old records, the 3 that of the selected messages.
    const std::string question = " には 2 件のメールがあります。選択した 3 件で置き換えますか？";
    // The run text is the command's parameter followed by the answer to its question. The row
    // without an answer takes the default button, so it has to end like the "no" row.
    static const struct {
        const char *run;
        bool replaced;
        const char *why;
    } Rows[] = {
        {"0 yes", true, "Yes replaces the records and keeps the old file"},
        {"0 no", false, "No writes nothing and says nothing more"},
        {"0", false, "the default is No"},
    };
    for (const auto &row : Rows) {
        SCOPED_TRACE(row.why);
        // A new folder for each row, so a mailbox or backup left by the "yes" row cannot change
        // what the next row finds.
        PluginFolder plugin;
        ASSERT_TRUE(WriteBytes(plugin.mailbox, old));
        HostRun run = plugin.Run({"0003", "0004", "0005"}, row.run);
        EXPECT_EQ(0, run.exitCode) << run.output;
        std::vector<Box> boxes = Boxes(run);
        // Yes gives the question and then the outcome, No the question alone. The ASSERT also
        // guards the reads of boxes[0] and boxes[1] below.
        ASSERT_EQ(row.replaced ? 2u : 1u, boxes.size()) << run.output;
        // 0x34 is MB_YESNO (0x04) with MB_ICONWARNING (0x30). The MB_DEFBUTTON2 bit (0x100) is not
        // part of this value, so the next line checks the default button by itself.
        EXPECT_EQ("0x34", boxes[0].type) << "MB_YESNO | MB_ICONWARNING";
        EXPECT_EQ(std::to_string(IDNO), boxes[0].defaultButton) << "MB_DEFBUTTON2";
        EXPECT_EQ("ibeam", boxes[0].cursor) << "the host's cursor while the user decides";
        EXPECT_BYTES(plugin.mailbox + question, boxes[0].text);
        std::string backup = plugin.mailbox + ".bak";
        if (!row.replaced) {
            EXPECT_BYTES(old, ReadBytes(plugin.mailbox));
            EXPECT_FALSE(FileExists(backup));
            EXPECT_EQ(5u, FilesBesideLocks(plugin.scratch.Path())) << "no file beside the mailbox";
            continue;
        }
        EXPECT_BYTES(ReviewedRecords({"0003", "0004", "0005"}), ReadBytes(plugin.mailbox));
        // The backup has to be the old file byte for byte, not its records written anew.
        EXPECT_BYTES(old, ReadBytes(backup));
        EXPECT_EQ("0x40", boxes[1].type);
        EXPECT_BYTES("3件のメールをnPOPのメールボックスに書き込みました。\r\n" + plugin.mailbox +
                         "\r\n\r\n置き換える前のファイルを残しました。\r\n" + backup,
                     boxes[1].text);

        // Again: the previous backup is replaced by the file replaced now; an append keeps
        // one too, without asking.
        run = plugin.Run({"0001"}, "0 yes");
        // The mailbox held 0003, 0004, 0005 before this run, so those are in the backup now and
        // the 0001, 0002 of the first backup are gone. The mailbox is left with 0001 alone; the
        // append below then moves 0001 into the backup and leaves 0001, 0002 in the mailbox. 0002
        // is no duplicate at that point, so its outcome is the only box.
        EXPECT_BYTES(ReviewedRecords({"0003", "0004", "0005"}), ReadBytes(backup));
        run = plugin.Run({"0002"}, "1");
        EXPECT_EQ(1u, Boxes(run).size()) << run.output;
        EXPECT_BYTES(ReviewedRecords({"0001"}), ReadBytes(backup));
        EXPECT_BYTES(ReviewedRecords({"0001", "0002"}), ReadBytes(plugin.mailbox));
    }
}

// Keeping the old file comes before writing the new one: if the backup fails, the mailbox must not
// be touched, whichever command was chosen.
TEST(RunConversionCommand, WritesNothingWhenTheReplacedFileCannotBeKept)
{
    PluginFolder plugin;
    const std::string old = ReviewedRecords({"0001"});
    ASSERT_TRUE(WriteBytes(plugin.mailbox, old));
    std::string backup = plugin.mailbox + ".bak";
    // A directory under the .bak name stands in the way of the backup, and the reason expected in
    // the box is access denied.
    ASSERT_TRUE(MakeDirectory(backup));
    // Convert needs the "yes" to get past its replace question; append has no such question. Both
    // passes share one folder, which works because a refused command changes nothing: the second
    // pass starts from the same mailbox, and a file left over by the first would show in the
    // count.
    for (const char *command : {"0 yes", "1"}) {
        SCOPED_TRACE(command);
        HostRun run = plugin.Run({"0002"}, command);
        EXPECT_EQ(0, run.exitCode) << run.output;
        std::vector<Box> boxes = Boxes(run);
        // back() of an empty vector is undefined, so this has to stop the test. The outcome is the
        // last box whether or not a question came before it.
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ("0x10", boxes.back().type);
        EXPECT_BYTES("置き換える前のファイルを " + backup +
                         " として残せないため、書き込みませんでした。\r\n理由: " +
                         SystemText(ERROR_ACCESS_DENIED) +
                         "\r\n\r\nメールボックスは元のままです。\r\n" + plugin.mailbox,
                     boxes.back().text);
        EXPECT_BYTES(old, ReadBytes(plugin.mailbox));
        // One more than the 5 of the replace test's No rows: the directory made above under the
        // backup name.
        EXPECT_EQ(6u, FilesBesideLocks(plugin.scratch.Path())) << "nothing left beside the mailbox";
    }
}

// The box counts the new records and the whole file: 3 in the mailbox and 2 appended give 2件 and
// 全5件. The selected messages are not among the old ones, so no question about duplicates comes
// first and OnlyBox finds the outcome alone.
TEST(RunConversionCommand, AppendKeepsTheOldRecordsFirstAndCountsBoth)
{
    PluginFolder plugin;
    std::string three = ReviewedRecords({"0001", "0003", "0005"});
    ASSERT_TRUE(WriteBytes(plugin.mailbox, three));
    // The host's window is the active one: it owns the box.
    HostRun run = plugin.Run({"0002", "0004"}, "1", {"show"});
    EXPECT_EQ(0, run.exitCode) << run.output;
    // Plain concatenation: the old bytes come first and unchanged, the new records right behind
    // them.
    EXPECT_BYTES(three + ReviewedRecords({"0002", "0004"}), ReadBytes(plugin.mailbox));
    Box box = OnlyBox(run);
    EXPECT_EQ("1", box.owner) << run.output;
    EXPECT_EQ("0x40", box.type);
    EXPECT_BYTES("2件のメールをnPOPのメールボックスに追加しました（全5件）。\r\n" + plugin.mailbox +
                     "\r\n\r\n置き換える前のファイルを残しました。\r\n" + plugin.mailbox + ".bak",
                 box.text);
}

// An empty selection is refused before the mailbox is touched. The mailbox holds a record here,
// since emptying it would not show on an empty file.
TEST(RunConversionCommand, NothingSelectedWritesNothingAndSaysSo)
{
    static const struct {
        const char *parameter;
        const char *why;
    } Commands[] = {{"0", "convert would have emptied the mailbox"},
                    {"1", "append would have written the old records back"}};
    for (const auto &command : Commands) {
        SCOPED_TRACE(command.why);
        PluginFolder plugin;
        std::string old = ReviewedRecords({"0002"});
        ASSERT_TRUE(WriteBytes(plugin.mailbox, old));
        HostRun run = plugin.Run({}, command.parameter);
        EXPECT_EQ(0, run.exitCode) << run.output;
        EXPECT_BYTES(old, ReadBytes(plugin.mailbox));
        EXPECT_EQ(5u, FilesIn(plugin.scratch.Path())) << "no file beside the mailbox";
        Box box = OnlyBox(run);
        EXPECT_EQ("0x10", box.type) << "MB_OK | MB_ICONERROR: nothing was written";
        EXPECT_BYTES(NothingSelected, box.text);
    }
}

// The folder starts without a mailbox file, and the test writes none. A missing file counts as
// zero old records and not as a failed load, so the box says 1件 and 全1件. It has no paragraph about
// a kept file, because nothing was replaced.
TEST(RunConversionCommand, AppendOntoAMissingFileCreatesIt)
{
    PluginFolder plugin;
    HostRun run = plugin.Run({"0001"}, "1");
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_BYTES(ReviewedRecords({"0001"}), ReadBytes(plugin.mailbox));
    EXPECT_BYTES("1件のメールをnPOPのメールボックスに追加しました（全1件）。\r\n" + plugin.mailbox,
                 OnlyBox(run).text);
}

// Uses a folder without a mailbox, so that the encoding of the settings decides how the new file
// is written.
TEST(RunConversionCommand, WritesANewMailboxAsUtf8WhenTheSettingsSaySo)
{
    PluginFolder plugin;
    // This settings text has to name the mailbox as well as the encoding, so that the command
    // still writes to the file the test reads afterwards.
    ASSERT_TRUE(WriteBytes(plugin.scratch.Join("Ravelin.ini"),
                           "[GENERAL]\r\nMailBoxFileName=\"" + plugin.mailbox +
                               "\"\r\nMailBoxEncoding=UTF-8\r\n\r\n"));
    HostRun run = plugin.Run({"oe_folded_utf8_base64", "oe_folded_latin1_qp"}, "1");
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::string written = ReadBytes(plugin.mailbox);
    // rfind with position 0 can match at the very start only, so this asks whether the file begins
    // with the three bytes of the mark.
    EXPECT_EQ(written.rfind("\xEF\xBB\xBF", 0), 0u) << "the byte order mark first";
    // The header is expected decoded, on one line and in UTF-8. It has characters that Shift_JIS
    // cannot hold, such as the accented letters, so a mailbox written in that encoding could not
    // pass.
    EXPECT_NE(written.find("Subject: caf\xC3\xA9 cr\xC3\xA8me \xF0\x9F\x8D\xA3 \xCE\xA9\r\n"),
              std::string::npos);
    EXPECT_NE(written.find("From: Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m <zoe@example.se>\r\n"),
              std::string::npos);
    EXPECT_NE(ReadBytes(plugin.scratch.Join("Ravelin.ini")).find("MailBoxEncoding=UTF-8"),
              std::string::npos)
        << "the key stays as it was read";
}

// The file name is the host's directory, the entry and the extension joined with nothing added
// between them. The test cuts the directory in the middle of a name: the 4 characters taken off
// are "ort" and the final separator, and the entries bring them back.
TEST(RunConversionCommand, GluesDirectoryEntryAndExtensionAsTheyStand)
{
    PluginFolder plugin;
    // Without a final separator the entry is glued to the directory's last name:
    // "...\imp" + "ort\0001" + ".alm" is the message again.
    std::string directory = plugin.messages.substr(0, plugin.messages.size() - 4);
    // A path too long for Windows to open is not read: like the entry that names no file,
    // it gives no record, and the box names both.
    std::string tooLong(260 - directory.size() - 4, 'x');
    // tooLong fills the path up to exactly 260 characters: with a directory of 60 it has 196
    // letters, and 60 + 196 + 4 for ".alm" is 260. MAX_PATH is 260 with the closing NUL, so this
    // is one character too many. Readable and unreadable entries alternate, to show that a failed
    // one does not end the job.
    HostRun run = plugin.Run({"ort\\0001", "missing", tooLong, "ort\\0002"}, "0", {}, directory);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_BYTES(ReviewedRecords({"0001", "0002"}), ReadBytes(plugin.mailbox));
    Box box = OnlyBox(run);
    EXPECT_EQ("0x30", box.type) << "MB_OK | MB_ICONWARNING: written, but not every message";
    EXPECT_BYTES("2件のメールをnPOPのメールボックスに書き込みました。\r\n" + plugin.mailbox +
                     "\r\n\r\n読み込めなかったメールが2件あります（書き込んでいません）。"
                     "\r\n・missing: " +
                     SystemText(ERROR_FILE_NOT_FOUND) + "\r\n・" + tooLong +
                     ": ファイルのパスが長すぎます",
                 box.text);
}

// The mailbox is there but cannot be opened. Append meets this when it loads the old records,
// convert when it puts the new file in place, so the first sentence of the box differs while the
// old file survives in both.
TEST(RunConversionCommand, LeavesAMailboxHeldOpenElsewhereAloneAndSaysWhy)
{
    static const struct {
        int parameter;
        const char *failed;
        const char *why;
    } Commands[] = {{1, "メールボックスを読み込めなかったため、追加しませんでした。",
                     "append: the load fails, nothing is written"},
                    {0, "メールボックスに書き込めませんでした。",
                     "convert: the replace fails, the old file stays"}};
    for (const auto &command : Commands) {
        SCOPED_TRACE(command.why);
        PluginFolder plugin;
        std::string old = ReviewedRecords({"0001"});
        ASSERT_TRUE(WriteBytes(plugin.mailbox, old));
        // Share mode 0 refuses any other open of the file for as long as this handle lives, the
        // one from the host process included.
        HANDLE held = CreateFileA(plugin.mailbox.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        HostRun run = plugin.Run({"0002"}, std::to_string(command.parameter));
        // Has to come before ReadBytes below: the sharing rule holds within this process too, so
        // the test could not read the mailbox while the handle is open.
        CloseHandle(held);
        EXPECT_EQ(0, run.exitCode) << run.output;
        EXPECT_BYTES(old, ReadBytes(plugin.mailbox));
        // Exactly one box for convert too. The mailbox holds a record, but no replace question is
        // shown for a file that cannot be read; the failure is all the user sees.
        Box box = OnlyBox(run);
        EXPECT_EQ("0x10", box.type);
        // The system's own reason: the file is in use (or, for the replace, access denied).
        const std::string kept = "\r\n\r\nメールボックスは元のままです。\r\n" + plugin.mailbox;
        std::string sharing =
            std::string(command.failed) + "\r\n理由: " + SystemText(ERROR_SHARING_VIOLATION) + kept;
        std::string denied =
            std::string(command.failed) + "\r\n理由: " + SystemText(ERROR_ACCESS_DENIED) + kept;
        EXPECT_TRUE(box.text == sharing || box.text == denied) << HexDump(box.text);
    }
}

TEST(RunConversionCommand, AppendOntoAFileThatIsNoMailboxSaysSo)
{
    struct Row {
        std::string old;
        const char *reason;
        const char *why;
    } rows[] = {
        {std::string(10000, '\x01'), "書き戻すと失われるか変わってしまう行があります (1 行目)",
         "control bytes"},
        {"[GENERAL]\r\nMailBox=C:\\MailBox0.dat\r\n",
         "書き戻すと失われるか変わってしまう行があります (1 行目)", "an INI-style file"},
        {"Subject: a\r\n\r\nb\r\n.\r\nSubject: c\nX-No: 1\n\nd\n.\n",
         "改行が CR LF ではありません (5 行目)", "LF records behind a CR LF one"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        PluginFolder plugin;
        ASSERT_TRUE(WriteBytes(plugin.mailbox, row.old));
        HostRun run = plugin.Run({"0001"}, "1");
        EXPECT_EQ(0, run.exitCode) << run.output;
        // The refused file must come back byte for byte, since it may belong to another program.
        EXPECT_BYTES(row.old, ReadBytes(plugin.mailbox));
        Box box = OnlyBox(run);
        EXPECT_EQ("0x10", box.type);
        EXPECT_BYTES("追加先のファイルはnPOPのメールボックスではないため、追加しませんでした。"
                     "\r\n理由: " +
                         std::string(row.reason) + "\r\n\r\nメールボックスは元のままです。\r\n" +
                         plugin.mailbox,
                     box.text);
    }
}

// Of the three selected messages, 0002 and 0001 are in the mailbox already. One question covers
// both of them, and the answer applies to all duplicates of the job.
TEST(RunConversionCommand, AppendAsksOnceWhetherToLeaveDuplicatesOut)
{
    const std::string question = "追加するメールのうち2件は、メールボックスにすでにあるか、"
                                 "選択の中で重複しています。\r\n\r\n"
                                 "重複したメールを除いて追加しますか？\r\n"
                                 "（「いいえ」を選ぶと、すべて追加します）";
    const std::string old = ReviewedRecords({"0001", "0002"});
    // Yes adds 0003 to the 2 old records, which makes 全3件; No adds all three, which makes 全5件. The
    // rows are static and the mailbox path differs from folder to folder, so the texts carry
    // {path} and the loop below fills it in.
    static const struct {
        const char *run;
        std::vector<std::string> added;
        const char *type;
        const char *said;
        const char *why;
    } Rows[] = {
        {"1",
         {"0003"},
         "0x30",
         "1件のメールをnPOPのメールボックスに追加しました（全3件）。\r\n{path}"
         "\r\n\r\n置き換える前のファイルを残しました。\r\n{path}.bak"
         "\r\n\r\n重複していた2件は追加しませんでした。",
         "the default answer (Yes) leaves both out and says how many"},
        {"1 no",
         {"0002", "0003", "0001"},
         "0x40",
         "3件のメールをnPOPのメールボックスに追加しました（全5件）。\r\n{path}"
         "\r\n\r\n置き換える前のファイルを残しました。\r\n{path}.bak",
         "No appends them all, as before"},
    };
    for (const auto &row : Rows) {
        SCOPED_TRACE(row.why);
        PluginFolder plugin;
        ASSERT_TRUE(WriteBytes(plugin.mailbox, old));
        // 0002 and 0001 carry the Message-Ids of the records the mailbox holds.
        HostRun run = plugin.Run({"0002", "0003", "0001"}, row.run);
        EXPECT_EQ(0, run.exitCode) << run.output;
        // With No the records follow in the order of the selection (0002, 0003, 0001), not in that
        // of the mailbox.
        EXPECT_BYTES(old + ReviewedRecords(row.added), ReadBytes(plugin.mailbox));
        std::vector<Box> boxes = Boxes(run);
        ASSERT_EQ(2u, boxes.size()) << "one question, then the outcome: " << run.output;
        EXPECT_EQ("0x24", boxes[0].type) << "MB_YESNO | MB_ICONQUESTION";
        EXPECT_EQ(std::to_string(IDYES), boxes[0].defaultButton) << "MB_DEFBUTTON1";
        EXPECT_EQ("ibeam", boxes[0].cursor) << "the host's cursor while the user decides";
        EXPECT_BYTES(question, boxes[0].text);
        // Leaving messages out turns the outcome into a warning (0x30), even though the user
        // agreed to it; appending them all stays information (0x40).
        EXPECT_EQ(row.type, boxes[1].type);
        std::string said = row.said;
        // Searches from the start again after each replacement, 6 being the length of "{path}". It
        // ends because the inserted path does not contain that text itself.
        for (size_t at; (at = said.find("{path}")) != std::string::npos;)
            said.replace(at, 6, plugin.mailbox);
        EXPECT_BYTES(said, boxes[1].text);
    }

    // Convert keeps every message, the same one twice too, without asking.
    PluginFolder plugin;
    // A new folder has no mailbox, so the replace question cannot come up either, and OnlyBox
    // shows that convert asked nothing.
    HostRun run = plugin.Run({"0001", "0001"}, "0");
    EXPECT_BYTES(ReviewedRecords({"0001", "0001"}), ReadBytes(plugin.mailbox));
    EXPECT_EQ("0x40", OnlyBox(run).type) << run.output;
}
