// ravelin migrate, run in-process on a tree of three folders (one nested, one with a Japanese
// name): what nPOP.ini and the MailBox<j>.dat files become in an nPOP folder without a
// settings file, with one nPOP itself wrote (UTF-16 LE, one account) and with an ANSI one.
#include "cli/migrate.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "platform/platform_path.h"
#include "tests/support/test_support.h"
#include "tests/cli/cli_run.h"
#include "cli/cli_command.h"
#include "cli/cli_os.h"

namespace
{

const std::string Sep(1, OsPathSeparator);

// The folder names in UTF-8, written out: the Windows build's string literals are in code
// page 932.
const std::string Inbox = "\xE5\x8F\x97\xE4\xBF\xA1\xE7\xAE\xB1"; // 受信箱
const std::string Work = "\xE4\xBB\x95\xE4\xBA\x8B";              // 仕事
const std::string Client = "\xE9\xA1\xA7\xE5\xAE\xA2"
                           "A";                                 // 顧客A
const std::string Big = "\xE5\xA4\xA7\xE3\x81\x8D\xE3\x81\x84"; // 大きい

// A name (UTF-8) as the system's file calls take it.
std::string Native(const std::string &utf8)
{
    char *text = Utf8ToPathText(utf8.c_str());
    std::string native = text ? text : "";
    OsFree(text);
    return native;
}

// UTF-8 text (no character past U+FFFF) as UTF-16 LE.
std::string Utf16(const std::string &utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = (unsigned char)utf8[i];
        unsigned long u;
        if (c < 0x80) {
            u = c;
            i += 1;
        } else if (c < 0xE0) {
            u = ((c & 0x1Fu) << 6) | (utf8[i + 1] & 0x3F);
            i += 2;
        } else {
            u = ((c & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3F);
            i += 3;
        }
        out += (char)(u & 0xFF);
        out += (char)(u >> 8);
    }
    return out;
}

// The AL-Mail32 tree: AL holds 0001; AL/受信箱 holds 0002 and 0003; AL/仕事 holds only the
// folder 顧客A, which holds 0004 and dot_lines. Every message has a Message-Id or X-UIDL, so
// a second run finds each one.
std::string MakeTree(const ScratchDir &dir)
{
    std::string root = dir.Join("AL");
    std::string inbox = root + Sep + Native(Inbox);
    std::string work = root + Sep + Native(Work);
    std::string client = work + Sep + Native(Client);
    for (const std::string &folder : {root, inbox, work, client})
        EXPECT_TRUE(MakeDirectory(folder));
    const std::pair<std::string, std::string> files[] = {{root + Sep + "1.alm", "0001"},
                                                         {inbox + Sep + "1.alm", "0002"},
                                                         {inbox + Sep + "2.alm", "0003"},
                                                         {client + Sep + "1.alm", "0004"},
                                                         {client + Sep + "10.alm", "dot_lines"}};
    for (const auto &file : files)
        EXPECT_TRUE(
            WriteBytes(file.first, ReadBytes(FixturePath("import/" + file.second + ".alm"))));
    return root;
}

// Every file of a folder (not its subfolders) by name, but the conversions' lock files, which
// stay where they were made.
std::map<std::string, std::string> Snapshot(const std::string &folder)
{
    // The mailboxes' lock files are made by the first run that locks and stay by design.
    static const std::string LockSuffix = OS_LOCK_FILE_SUFFIX;
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        bool lock =
            name.size() >= LockSuffix.size() &&
            name.compare(name.size() - LockSuffix.size(), LockSuffix.size(), LockSuffix) == 0;
        if (entry.is_regular_file() && !lock)
            files[name] = ReadBytes(entry.path().string());
    }
    return files;
}

// The names of the files that differ between two snapshots (empty when none does).
std::string Differences(const std::map<std::string, std::string> &a,
                        const std::map<std::string, std::string> &b)
{
    std::string names;
    for (const auto &file : a)
        if (!b.count(file.first) || b.at(file.first) != file.second)
            names += file.first + " ";
    for (const auto &file : b)
        if (!a.count(file.first))
            names += file.first + " ";
    return names;
}

std::string MailboxOf(const std::string &npop, int j)
{
    return npop + Sep + "MailBox" + std::to_string(j) + ".dat";
}

// The three new sections as they follow the old accounts (numbered from `first`).
std::string NewSections(int first)
{
    const std::string names[] = {"AL", Work + "/" + Client, Inbox};
    std::string text;
    for (int k = 0; k < 3; k++)
        text += "[MAILBOX-" + std::to_string(first + k) + "]\r\nName=\"" + names[k] + "\"\r\n\r\n";
    return text;
}

struct NpopFolder {
    const char *fixture; // under tests/fixtures/migrate/, or null for an empty folder
    int utf16;           // the file's encoding
};

} // namespace

TEST(RunMigrate, MakesOneAccountPerFolderAndKeepsTheOldAccountsAsTheyWere)
{
    const NpopFolder cases[] = {{nullptr, 1}, {"npop_utf16", 1}, {"npop_ansi", 0}};
    for (const NpopFolder &c : cases) {
        SCOPED_TRACE(c.fixture ? c.fixture : "no nPOP.ini");
        ScratchDir dir;
        std::string tree = MakeTree(dir);
        std::string npop = dir.Join("npop");
        if (c.fixture)
            npop = CopyFixtureFolder(dir, std::string("migrate/") + c.fixture);
        else
            ASSERT_TRUE(MakeDirectory(npop));
        std::map<std::string, std::string> before = Snapshot(npop);
        std::string oldIni = c.fixture ? before["nPOP.ini"] : "";
        int first = c.fixture ? 1 : 0;

        CliRun run = RunCli(dir, {"migrate", "-q", tree, npop});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");

        // The old file with MailBoxCnt raised by three and the new sections after it, in the
        // file's own encoding; the old one kept beside it.
        std::string expected;
        if (!c.fixture) {
            expected = "\xFF\xFE" + Utf16("[GENERAL]\r\nMailBoxCnt=3\r\n\r\n" + NewSections(0));
        } else {
            std::string oldCount = c.utf16 ? Utf16("MailBoxCnt=1") : "MailBoxCnt=1";
            std::string newCount = c.utf16 ? Utf16("MailBoxCnt=4") : "MailBoxCnt=4";
            expected = oldIni;
            size_t at = expected.find(oldCount);
            ASSERT_NE(at, std::string::npos);
            expected.replace(at, oldCount.size(), newCount);
            std::string sections = NewSections(1);
            if (!c.utf16) // Shift_JIS
                sections = "[MAILBOX-1]\r\nName=\"AL\"\r\n\r\n[MAILBOX-2]\r\nName=\""
                           "\x8e\x64\x8e\x96/\x8c\xda\x8b\x71"
                           "A\"\r\n\r\n[MAILBOX-3]\r\nName=\""
                           "\x8e\xf3\x90\x4d\x94\xa0\"\r\n\r\n";
            expected += c.utf16 ? Utf16(sections) : sections;
            EXPECT_BYTES(oldIni, ReadBytes(npop + Sep + "nPOP.ini.bak"));
        }
        EXPECT_BYTES(expected, ReadBytes(npop + Sep + "nPOP.ini"));
        EXPECT_BYTES(ReviewedRecords({"0001"}), ReadBytes(MailboxOf(npop, first)));
        EXPECT_BYTES(ReviewedRecords({"0004", "dot_lines"}), ReadBytes(MailboxOf(npop, first + 1)));
        EXPECT_BYTES(ReviewedRecords({"0002", "0003"}), ReadBytes(MailboxOf(npop, first + 2)));
        for (const auto &old : before) { // the old account's mailbox is untouched
            if (old.first != "nPOP.ini") {
                EXPECT_BYTES(old.second, ReadBytes(npop + Sep + old.first)) << old.first;
            }
        }
        EXPECT_EQ(FilesBesideLocks(npop), before.size() + 4) << "no file left over";

        // Again: every folder has its account; each message is there, so nothing is added
        // (each left out as append leaves it out) and nPOP.ini is not written. Each mailbox is
        // left as it was: an append that adds nothing replaces nothing, so keeps no backup.
        std::map<std::string, std::string> migrated = Snapshot(npop);
        run = RunCli(dir, {"migrate", "-q", tree, npop});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("ravelin: warning: left out '"), std::string::npos);
        EXPECT_EQ(Differences(Snapshot(npop), migrated), "");
        EXPECT_EQ(Differences(migrated, Snapshot(npop)), "") << "no .bak made";
        // --no-backup keeps none.
        for (int j = first; j < first + 3; j++)
            std::filesystem::remove(MailboxOf(npop, j) + ".bak");
        EXPECT_EQ(RunCli(dir, {"migrate", "-q", "--no-backup", tree, npop}).status, 0);
        EXPECT_EQ(Snapshot(npop).size(), before.size() + 4);
    }
}

TEST(RunMigrate, AppendsNewMailToTheAccountOfTheSameName)
{
    ScratchDir dir;
    std::string tree = MakeTree(dir);
    std::string npop = CopyFixtureFolder(dir, "migrate/npop_ansi");
    ASSERT_EQ(RunCli(dir, {"migrate", "-q", tree, npop}).status, 0);
    std::string ini = ReadBytes(npop + Sep + "nPOP.ini");
    // More mail arrived in 受信箱, and a new folder.
    std::string inbox = tree + Sep + Native(Inbox);
    ASSERT_TRUE(WriteBytes(inbox + Sep + "3.alm", ReadBytes(FixturePath("import/empty_body.alm"))));
    std::string sent = tree + Sep + "Sent";
    ASSERT_TRUE(MakeDirectory(sent));
    ASSERT_TRUE(
        WriteBytes(sent + Sep + "1.alm", ReadBytes(FixturePath("import/folded_subject.alm"))));

    CliRun run = RunCli(dir, {"migrate", "--report", dir.Join("report.txt"), tree, npop});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_BYTES(ReviewedRecords({"0002", "0003", "empty_body"}), ReadBytes(MailboxOf(npop, 3)));
    EXPECT_BYTES(ReviewedRecords({"folded_subject"}), ReadBytes(MailboxOf(npop, 4)));
    std::string count = "MailBoxCnt=4", raised = "MailBoxCnt=5";
    ini.replace(ini.find(count), count.size(), raised);
    EXPECT_BYTES(ini + "[MAILBOX-4]\r\nName=\"Sent\"\r\n\r\n", ReadBytes(npop + Sep + "nPOP.ini"));
    // The table: every account, what it got and what its file holds now.
    std::string mailbox3 = std::to_string(std::filesystem::file_size(MailboxOf(npop, 3)));
    EXPECT_NE(run.out.find("account  file           messages        bytes  action    name\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("      3  MailBox3.dat          1 " +
                           std::string(12 - mailbox3.size(), ' ') + mailbox3 + "  appended  " +
                           Native(Inbox) + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  new       Sent\n"), std::string::npos) << run.out;
    // The report file lists the messages left out, by their paths.
    std::string report = ReadBytes(dir.Join("report.txt"));
    EXPECT_NE(report.find(inbox + Sep + "1.alm\tleft out: "), std::string::npos) << report;
}

TEST(RunMigrate, DryRunPrintsThePlanAndWritesNothing)
{
    ScratchDir dir;
    std::string tree = MakeTree(dir);
    std::string npop = CopyFixtureFolder(dir, "migrate/npop_utf16");
    std::map<std::string, std::string> before = Snapshot(npop);
    CliRun dry = RunCli(dir, {"migrate", "-n", tree, npop});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(Differences(Snapshot(npop), before), "");
    CliRun run = RunCli(dir, {"migrate", tree, npop});
    EXPECT_EQ(run.status, 0) << run.err;
    // The same table, before and after.
    std::string table = dry.out.substr(dry.out.find("account  file"));
    EXPECT_EQ(run.out.substr(run.out.find("account  file")), table);
    EXPECT_NE(table.find("      1  MailBox1.dat          1 "), std::string::npos) << table;
    EXPECT_NE(table.find("  new       " + Native(Work + "/" + Client) + "\n"), std::string::npos)
        << table;
    EXPECT_NE(dry.out.find("ravelin: dry run, nothing written: 2 messages would be converted"),
              std::string::npos)
        << dry.out;
}

TEST(RunMigrate, WritesNewAccountsAsUtf8WhenAsked)
{
    ScratchDir dir;
    std::string tree = MakeTree(dir);
    std::string npop = CopyFixtureFolder(dir, "migrate/npop_utf16");
    std::string old = ReadBytes(MailboxOf(npop, 0));
    CliRun run = RunCli(dir, {"migrate", "-q", "--utf8", tree, npop});
    EXPECT_EQ(run.status, 0) << run.err;
    for (int j = 1; j <= 3; j++) {
        SCOPED_TRACE(j);
        std::string written = ReadBytes(MailboxOf(npop, j));
        EXPECT_EQ(written.compare(0, 3, "\xEF\xBB\xBF"), 0) << "a new account's file is UTF-8";
    }
    // 受信箱's records: the subject 資料送付のご案内, in UTF-8 rather than Shift_JIS.
    EXPECT_NE(ReadBytes(MailboxOf(npop, 3)).find("\xE8\xB3\x87\xE6\x96\x99"), std::string::npos);
    EXPECT_BYTES(old, ReadBytes(MailboxOf(npop, 0))) << "the old account is untouched";
}

TEST(RunMigrate, SpreadsAFolderPastTheSaveLimitOverNumberedAccounts)
{
    ScratchDir dir;
    std::string tree = dir.Join("AL");
    std::string big = tree + Sep + Native(Big);
    ASSERT_TRUE(MakeDirectory(tree));
    ASSERT_TRUE(MakeDirectory(big));
    // Three large messages (a 40,000-byte body each), and the limit where two fit, not three.
    std::string body;
    for (int i = 0; i < 500; i++)
        body += "A line of a long message, long enough to make the mailbox large. " +
                std::to_string(i) + "\r\n";
    auto message = [&body](int i) {
        return "Message-ID: <big" + std::to_string(i) + "@example.com>\r\nSubject: big " +
               std::to_string(i) + "\r\n\r\n" + body;
    };
    for (int i = 1; i <= 3; i++)
        ASSERT_TRUE(WriteBytes(big + Sep + std::to_string(i) + ".alm", message(i)));
    std::string npop = dir.Join("npop");
    ASSERT_TRUE(MakeDirectory(npop));
    struct Restore {
        ~Restore()
        {
            ConversionNpopSaveLimit = 0;
        }
    } restore;
    ConversionNpopSaveLimit = (long long)body.size() * 5 / 2;

    CliRun run = RunCli(dir, {"migrate", "-q", tree, npop});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string ini = ReadBytes(npop + Sep + "nPOP.ini");
    EXPECT_BYTES("\xFF\xFE" +
                     Utf16("[GENERAL]\r\nMailBoxCnt=2\r\n\r\n[MAILBOX-0]\r\nName=\"" + Big +
                           " (1)\"\r\n\r\n[MAILBOX-1]\r\nName=\"" + Big + " (2)\"\r\n\r\n"),
                 ini);
    std::vector<std::string> first = SplitRecords(ReadBytes(MailboxOf(npop, 0)));
    std::vector<std::string> second = SplitRecords(ReadBytes(MailboxOf(npop, 1)));
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0].find("Subject: big 1"), std::string::npos);
    EXPECT_NE(first[1].find("Subject: big 2"), std::string::npos);
    EXPECT_NE(second[0].find("Subject: big 3"), std::string::npos);
    for (int j = 0; j < 2; j++)
        EXPECT_LE((long long)std::filesystem::file_size(MailboxOf(npop, j)),
                  ConversionNpopSaveLimit);

    // A fourth message joins the last part, and the earlier ones are not added again.
    ASSERT_TRUE(WriteBytes(big + Sep + "4.alm", message(4)));
    run = RunCli(dir, {"migrate", "-q", tree, npop});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_BYTES(ini, ReadBytes(npop + Sep + "nPOP.ini"));
    EXPECT_EQ(SplitRecords(ReadBytes(MailboxOf(npop, 0))).size(), 2u);
    second = SplitRecords(ReadBytes(MailboxOf(npop, 1)));
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(second[1].find("Subject: big 4"), std::string::npos);
}

TEST(RunMigrate, AFailedFileCallOrAllocationLeavesNpopIniAndEveryMailboxAsTheyWere)
{
    ConversionThreads = 1;
    struct Restore {
        ~Restore()
        {
            ConversionThreads = 0;
        }
    } restore;
    ScratchDir dir;
    std::string tree = MakeTree(dir);
    std::string npop = CopyFixtureFolder(dir, "migrate/npop_utf16");
    // Twice: the second run leaves backups (MailBox<j>.dat.bak) for the sweep's runs to keep.
    ASSERT_EQ(RunCli(dir, {"migrate", "-q", tree, npop}).status, 0);
    ASSERT_EQ(RunCli(dir, {"migrate", "-q", tree, npop}).status, 0);
    // A run that appends (a new message in 受信箱) and adds an account (a new folder).
    ASSERT_TRUE(WriteBytes(tree + Sep + Native(Inbox) + Sep + "3.alm",
                           ReadBytes(FixturePath("import/empty_body.alm"))));
    std::string sent = tree + Sep + "Sent";
    ASSERT_TRUE(MakeDirectory(sent));
    ASSERT_TRUE(
        WriteBytes(sent + Sep + "1.alm", ReadBytes(FixturePath("import/folded_subject.alm"))));
    const std::map<std::string, std::string> before = Snapshot(npop);

    // Each file call alone; memory from one allocation on, and one allocation alone.
    struct Sweep {
        OsFault fault;
        int sticky;
    };
    const Sweep sweeps[] = {{OsFaultCreate, 0},   {OsFaultWrite, 0}, {OsFaultShortWrite, 0},
                            {OsFaultFlush, 0},    {OsFaultClose, 0}, {OsFaultMove, 0},
                            {OsFaultTempName, 0}, {OsFaultOpen, 0},  {OsFaultRead, 0},
                            {OsFaultAlloc, 1},    {OsFaultAlloc, 0}};
    long baseline = OsLiveBlocks();
    int failed = 0;
    for (const Sweep &sweep : sweeps) {
        for (long n = 1;; n++) {
            SCOPED_TRACE("call " + std::to_string(n) + " of kind " + std::to_string(sweep.fault) +
                         (sweep.sticky ? " and every later one" : " alone") + " failing");
            OsClearFaults();
            OsInjectFault(sweep.fault, n, sweep.sticky);
            CliRun run = RunCli(dir, {"migrate", "-q", tree, npop});
            long calls = OsFaultCalls(sweep.fault);
            OsClearFaults();
            EXPECT_EQ(OsLiveBlocks(), baseline);
            if (run.status == 1) {
                failed++;
                EXPECT_EQ(Differences(Snapshot(npop), before), "") << run.err;
            } else {
                // The fault hit a call the run does without (the lock file, say), or a message
                // file, which then gets an empty record and a warning: it is done.
                EXPECT_TRUE(run.status == 0 || run.status == 3) << run.status << run.err;
            }
            // Put the folder back for the next call.
            for (const auto &entry : Snapshot(npop))
                if (!before.count(entry.first))
                    std::filesystem::remove(npop + Sep + entry.first);
            for (const auto &file : before)
                ASSERT_TRUE(WriteBytes(npop + Sep + file.first, file.second));
            if (calls < n)
                break;
        }
    }
    EXPECT_GT(failed, 10);
}

TEST(RunMigrate, CtrlCLeavesEverythingAsItWas)
{
    ScratchDir dir;
    std::string tree = MakeTree(dir);
    std::string npop = CopyFixtureFolder(dir, "migrate/npop_ansi");
    const std::map<std::string, std::string> before = Snapshot(npop);
    InterruptRequested = 1;
    CliRun run = RunCli(dir, {"migrate", tree, npop});
    InterruptRequested = 0;
    EXPECT_EQ(run.status, 130);
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
    EXPECT_EQ(Differences(Snapshot(npop), before), "");
}

TEST(RunMigrate, TakesNoMailboxFileThatNoAccountUses)
{
    // MailBox1.dat is somebody's mail that nPOP.ini has no account for: the first new account
    // would take it over.
    ScratchDir dir;
    std::string tree = MakeTree(dir);
    std::string npop = CopyFixtureFolder(dir, "migrate/npop_utf16");
    ASSERT_TRUE(WriteBytes(MailboxOf(npop, 1), ReviewedRecords({"0005"})));
    const std::map<std::string, std::string> before = Snapshot(npop);
    CliRun run = RunCli(dir, {"migrate", tree, npop});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ravelin: error: '" + MailboxOf(npop, 1) +
                           "' is there, but nPOP.ini has no account for it; move it away first; "
                           "nothing was written, nPOP.ini and every mailbox are as they were\n");
    EXPECT_EQ(Differences(Snapshot(npop), before), "");
}
