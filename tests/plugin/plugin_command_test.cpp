// The folder menu's two commands in the stand-in host: the items they add, how the command
// asks the host for its selection, and what it writes for it, compared with the reviewed
// records of the messages (the whole table of mailboxes is tests/convert/fronts_test.cpp).
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/host_runner.h"
#include "tests/support/test_support.h"

namespace
{

// A scratch folder with its own copy of the DLL and a settings file naming `mailbox`.
struct Plugin {
    ScratchDir scratch;
    std::string dll;
    std::string mailbox;
    std::string messages; // the host's mailbox directory text, with its final separator
    Plugin()
    {
        messages = CopyFixtureFolder(scratch, "import") + "\\";
        dll = scratch.Join("Ravelin.dll");
        mailbox = scratch.Join("MailBox1.dat");
        EXPECT_TRUE(CopyFileA(PluginDllPath().c_str(), dll.c_str(), FALSE));
        EXPECT_TRUE(WriteBytes(scratch.Join("Ravelin.ini"),
                               "[GENERAL]\r\nMailBoxFileName=\"" + mailbox + "\"\r\n\r\n"));
    }
    // Loads the DLL, starts it, builds the folder menu, selects `entries` and runs the
    // command with `parameter`.
    HostRun Run(const std::vector<std::string> &entries, int parameter,
                const std::string &directoryText = "")
    {
        const std::string &directory = directoryText.empty() ? messages : directoryText;
        std::string select = "select";
        for (const std::string &entry : entries)
            select += " " + entry;
        return RunHost(scratch.Path(),
                       {"load " + dll, "startup", "menu 102 2", "mailbox " + directory, select,
                        "run " + std::to_string(parameter), "unload"});
    }
};

} // namespace

TEST(APCFolderInitMenu, AppendsSeparatorAndTheTwoCommands)
{
    ScratchDir scratch;
    HostRun run = RunHost(scratch.Path(), {"load $DLL", "menu 102 3", "menu 102"});
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::vector<std::string> registered = LinesStartingWith(run, "register");
    ASSERT_EQ(4u, registered.size()) << "two registrations a call: " << run.output;
    EXPECT_EQ("0", Field(registered[0], "param"));
    EXPECT_EQ("1", Field(registered[1], "param"));
    EXPECT_EQ("0", Field(registered[2], "param"));
    EXPECT_EQ("1", Field(registered[3], "param"));

    std::vector<std::string> menus = LinesStartingWith(run, "menu ");
    ASSERT_EQ(2u, menus.size());
    EXPECT_NE("0", Field(menus[0], "result")) << "the last insertion succeeded";
    EXPECT_EQ("6", Field(menus[0], "items"));
    EXPECT_EQ("9", Field(menus[1], "items")) << "a second call appends three more";

    // The second listing shows the whole menu: the host's three items, then twice ours.
    std::vector<std::string> items = LinesStartingWith(run, "item ");
    ASSERT_EQ(6u + 9u, items.size());
    const std::string convert = "選択したメールをnPOPデータに変換！(&S)";
    const std::string append = "選択したメールをnPOPデータに追加！(&A)";
    ASSERT_EQ(38u, convert.size());
    ASSERT_EQ(38u, append.size());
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
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_BYTES(expected[i], items[6 + i]);
}

TEST(RunConversionCommand, ConvertReplacesTheMailboxWithTheSelection)
{
    Plugin plugin;
    ASSERT_TRUE(WriteBytes(plugin.mailbox, "old contents that must go\r\n"));
    HostRun run = plugin.Run({"0003", "0001", "0005"}, 0);
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::string line = OnlyLine(run, "run ");
    EXPECT_EQ("0", Field(line, "result"));
    EXPECT_EQ("3", Field(line, "mailbox-calls")) << "the directory is asked once per entry";
    EXPECT_EQ("4", Field(line, "select-calls")) << "first, two next, and the final null";
    EXPECT_BYTES(ReviewedRecords({"0003", "0001", "0005"}), ReadBytes(plugin.mailbox));
}

TEST(RunConversionCommand, AppendKeepsTheOldRecordsFirst)
{
    Plugin plugin;
    std::string five = ReviewedRecords({"0001", "0002", "0003", "0004", "0005"});
    ASSERT_TRUE(WriteBytes(plugin.mailbox, five));
    HostRun run = plugin.Run({"0002", "0004"}, 1);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_BYTES(five + ReviewedRecords({"0002", "0004"}), ReadBytes(plugin.mailbox));
}

TEST(RunConversionCommand, EmptySelectionsAndMissingMailbox)
{
    struct Row {
        std::string before; // "" with exists false: no mailbox file
        bool exists;
        std::vector<std::string> entries;
        int parameter;
        std::string expected;
        const char *why;
    } rows[] = {
        {"X-No: 0\r\n\r\n.\r\n",
         true,
         {},
         0,
         "X-No: 0\r\n\r\n.\r\n",
         "convert with nothing selected leaves the mailbox as it was"},
        {"",
         false,
         {"0001"},
         1,
         ReviewedRecords({"0001"}),
         "append onto a missing file creates it with the new records"},
        {ReviewedRecords({"0002"}),
         true,
         {},
         1,
         ReviewedRecords({"0002"}),
         "append with nothing selected leaves the mailbox as it was"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        Plugin plugin;
        if (row.exists) {
            ASSERT_TRUE(WriteBytes(plugin.mailbox, row.before));
        }
        HostRun run = plugin.Run(row.entries, row.parameter);
        EXPECT_EQ(0, run.exitCode) << run.output;
        bool ok = false;
        EXPECT_BYTES(row.expected, ReadBytes(plugin.mailbox, &ok));
        EXPECT_TRUE(ok) << "the mailbox file exists afterwards";
    }
}

TEST(RunConversionCommand, GluesDirectoryEntryAndExtensionAsTheyStand)
{
    Plugin plugin;
    // Without a final separator the entry is glued to the directory's last name:
    // "...\imp" + "ort\0001" + ".alm" is the message again.
    std::string directory = plugin.messages.substr(0, plugin.messages.size() - 4);
    // A path too long for Windows to open is not read: like the entry that names no file,
    // it still gives a record, built as for an empty message.
    std::string tooLong(260 - directory.size() - 4, 'x');
    HostRun run = plugin.Run({"ort\\0001", "missing", tooLong, "ort\\0002"}, 0, directory);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_BYTES(ReviewedRecords({"0001", "missing", "too long", "0002"}),
                 ReadBytes(plugin.mailbox));
}

TEST(RunConversionCommand, LeavesAMailboxHeldOpenElsewhereAlone)
{
    static const struct {
        int parameter;
        const char *why;
    } Commands[] = {{1, "append: the load fails, nothing is written"},
                    {0, "convert: the replace fails, the old file stays"}};
    for (const auto &command : Commands) {
        SCOPED_TRACE(command.why);
        Plugin plugin;
        std::string old = ReviewedRecords({"0001"});
        ASSERT_TRUE(WriteBytes(plugin.mailbox, old));
        HANDLE held = CreateFileA(plugin.mailbox.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        HostRun run = plugin.Run({"0002"}, command.parameter);
        CloseHandle(held);
        EXPECT_EQ(0, run.exitCode) << run.output;
        EXPECT_BYTES(old, ReadBytes(plugin.mailbox));
    }
}
