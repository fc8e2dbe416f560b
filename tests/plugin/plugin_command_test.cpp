// The folder menu's two commands in the stand-in host: the items they add, and convert and
// append end to end on fixture messages, compared with what the core makes of the same
// selection in this process.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/message_import.h"
#include "mailbox/mail_record.h"
#include "mailbox/mailbox_writer.h"
#include "platform/platform.h"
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

// The mailbox the core writes for these records: `before` (an existing file's bytes, already
// in mailbox form) and then the messages, imported in order.
std::string ExpectedMailbox(const std::string &before, const std::vector<std::string> &entries)
{
    ScratchDir scratch;
    std::string messages = CopyFixtureFolder(scratch, "import");
    MailList *list = CreateMailList();
    for (const std::string &entry : entries) {
        std::string path = messages + "\\" + entry + ".alm";
        EXPECT_EQ(1, ImportMessage(list, path.c_str()));
    }
    std::string out = scratch.Join("expected.dat");
    EXPECT_EQ(1, WriteMailbox(out.c_str(), list));
    ClearMailList(list);
    OsFree(list);
    return before + ReadBytes(out);
}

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
    EXPECT_BYTES(ExpectedMailbox("", {"0003", "0001", "0005"}), ReadBytes(plugin.mailbox));
}

TEST(RunConversionCommand, AppendKeepsTheOldRecordsFirst)
{
    Plugin plugin;
    std::string five = ExpectedMailbox("", {"0001", "0002", "0003", "0004", "0005"});
    ASSERT_TRUE(WriteBytes(plugin.mailbox, five));
    HostRun run = plugin.Run({"0002", "0004"}, 1);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_BYTES(ExpectedMailbox(five, {"0002", "0004"}), ReadBytes(plugin.mailbox));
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
        {"X-No: 0\r\n\r\n.\r\n", true, {}, 0, "", "convert with nothing selected: zero bytes"},
        {"",
         false,
         {"0001"},
         1,
         ExpectedMailbox("", {"0001"}),
         "append onto a missing file creates it with the new records"},
        {ExpectedMailbox("", {"0002"}),
         true,
         {},
         1,
         ExpectedMailbox("", {"0002"}),
         "append with nothing selected writes the old records back"},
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
    HostRun run = plugin.Run({"ort\\0001", "missing"}, 0, directory);
    EXPECT_EQ(0, run.exitCode) << run.output;
    // The second entry names no file: it still gives a record, built as for an empty message.
    std::string expected = ExpectedMailbox("", {"0001"}) + "Message-Id: .\r\nX-No: 0\r\n"
                                                           "X-Status: 0\r\nX-Download: 0\r\n"
                                                           "\r\n\r\n.\r\n";
    EXPECT_BYTES(expected, ReadBytes(plugin.mailbox));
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
        std::string old = ExpectedMailbox("", {"0001"});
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

TEST(RunConversionCommand, AppendToAUtf8MailboxWritesNewHeadersInUtf8)
{
    Plugin plugin;
    // A record as newer nPOP writes it: a byte order mark first, headers in UTF-8, and a
    // header line no field holds.
    const std::string old = "\xEF\xBB\xBF"
                            "From: \xE4\xBD\x90\xE8\x97\xA4 <sato@example.co.jp>\r\n"
                            "Subject: \xE4\xBB\xB6\xE5\x90\x8D\r\n"
                            "X-File: 1\r\n"
                            "X-No: 3\r\nX-Status: 1\r\nX-Download: 1\r\n\r\nbody\r\n.\r\n";
    ASSERT_TRUE(WriteBytes(plugin.mailbox, old));
    HostRun run = plugin.Run({"0001"}, 1);
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::string written = ReadBytes(plugin.mailbox);
    ASSERT_GT(written.size(), old.size());
    EXPECT_BYTES(old, written.substr(0, old.size())) << "mark and old record unchanged";
    std::string added = written.substr(old.size());
    // 打ち合わせの日程について in UTF-8, and the sender's name.
    EXPECT_NE(std::string::npos,
              added.find("Subject: \xE6\x89\x93\xE3\x81\xA1\xE5\x90\x88\xE3\x82\x8F\xE3\x81\x9B"
                         "\xE3\x81\xAE\xE6\x97\xA5\xE7\xA8\x8B\xE3\x81\xAB\xE3\x81\xA4\xE3\x81"
                         "\x84\xE3\x81\xA6\r\n"))
        << HexDump(added.substr(0, 200));
    EXPECT_NE(std::string::npos, added.find("From: \xE4\xBD\x90\xE8\x97\xA4 \xE8\x8A\xB1\xE5\xAD"
                                            "\x90 <sato@example.co.jp>\r\n"));
    // The body keeps the message's own JIS bytes.
    std::string message = ReadBytes(FixturePath("import/0001.alm"));
    std::string body = message.substr(message.find("\r\n\r\n") + 4);
    EXPECT_NE(std::string::npos, added.find("\r\n\r\n" + body + "\r\n.\r\n"));
}
