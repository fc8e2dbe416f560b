// Whole command lines of the converter, run in-process: what it writes must be the reviewed
// records of the messages, and what it says must name what happened.
#include "tools/cli/cli_command.h"

#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"
#include "tests/tools/cli_run.h"

namespace
{

// A copy of a message of tests/fixtures/import/ in the test's own folder. Message files are
// opened without sharing, as the plug-in opens them, so tests running side by side must not
// share one.
std::string Example(const ScratchDir &dir, const std::string &name)
{
    std::string copy = dir.Join(name);
    // A copy that is already there is used again, so a test can name the same example twice, or
    // after MakeMailbox has made it.
    if (!FileExists(copy)) {
        EXPECT_TRUE(WriteBytes(copy, ReadBytes(FixturePath("import/" + name))));
    }
    return copy;
}

std::string Summary(const std::string &head, long records, const std::string &mailbox)
{
    // The size comes from the file on disk, so this must be called after the run whose message it
    // predicts, and before anything else changes the mailbox.
    long long size = (long long)std::filesystem::file_size(mailbox);
    return "ravelin: " + head + "; " + std::to_string(records) +
           (records == 1 ? " record, " : " records, ") + std::to_string(size) +
           " bytes written to '" + mailbox + "'\n";
}

// Converts the first two examples into `mailbox` with the program itself and returns its bytes.
std::string MakeMailbox(const ScratchDir &dir, const std::string &mailbox)
{
    // The mailbox ends up with two records, 0001 and then 0002; the append test counts on that
    // number.
    CliRun run =
        RunCli(dir, {"convert", "-o", mailbox, Example(dir, "0001.alm"), Example(dir, "0002.alm")});
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadBytes(mailbox);
}

std::vector<std::string> NamesIn(const ScratchDir &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

TEST(RunRavelin, ConvertReplacesTheMailboxWithThePluginRecordsInTheGivenOrder)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    // The earlier content is itself closed by a terminator line, so a convert that appended
    // instead of replacing would show up as an extra record in front.
    ASSERT_TRUE(WriteBytes(mailbox, "earlier content\r\n.\r\n"));
    // The order 3, 1, 2 is neither sorted nor reversed, so the byte comparison fails if the
    // command sorts its file arguments.
    std::vector<std::string> messages = {Example(dir, "0003.alm"), Example(dir, "0001.alm"),
                                         Example(dir, "0002.alm")};
    std::vector<std::string> args = {"convert", "-o", mailbox};
    args.insert(args.end(), messages.begin(), messages.end());

    CliRun run = RunCli(dir, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_BYTES(ReviewedRecords({"0003", "0001", "0002"}), ReadBytes(mailbox));
    EXPECT_EQ(run.out, Summary("3 messages converted", 3, mailbox));
    EXPECT_EQ(run.err, "");
}

TEST(RunRavelin, AppendKeepsTheExistingRecordsFirst)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    std::string old = MakeMailbox(dir, mailbox);
    CliRun run =
        RunCli(dir, {"append", "-o", mailbox, Example(dir, "0005.alm"), Example(dir, "0004.alm")});
    EXPECT_EQ(run.status, 0);
    std::string now = ReadBytes(mailbox);
    EXPECT_BYTES(old + ReviewedRecords({"0005", "0004"}), now);
    // The two numbers count different things: the head speaks of 2 new and 2 old records, while
    // the total is what the file now holds, 2 + 2 = 4. The byte size likewise covers the whole
    // file, old records included.
    EXPECT_EQ(run.out, Summary("2 messages appended to 2 existing records", 4, mailbox));

    // A mailbox that is not there yet is created with the new records alone.
    std::string fresh = dir.Join("fresh.dat");
    // The run creates the file itself, so the summary must say 0 existing records and not fail on
    // the absent mailbox.
    run = RunCli(dir, {"append", "-o", fresh, Example(dir, "0003.alm")});
    EXPECT_EQ(run.status, 0);
    EXPECT_BYTES(ReviewedRecords({"0003"}), ReadBytes(fresh));
    EXPECT_EQ(run.out, Summary("1 message appended to 0 existing records", 1, fresh));
}

TEST(RunRavelin, TakesTheAlmFilesOfADirectoryInNameOrder)
{
    ScratchDir dir;
    std::string folder = dir.Join("inbox");
    std::string empty = dir.Join("empty");
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(empty);
    // The files are created out of order, so that name order in the result cannot simply come from
    // the order of creation.
    for (const char *name : {"0003.alm", "0001.alm", "0002.alm"})
        ASSERT_TRUE(WriteBytes(folder + "/" + name, ReadBytes(Example(dir, name))));
    // This file has another extension and must be passed over without a record or a warning; the
    // exact comparison of err below would show either a complaint or a failure.
    ASSERT_TRUE(WriteBytes(folder + "/index.txt", "not a message"));
    std::string mailbox = dir.Join("MailBox1.dat");

    // Sorting applies within a directory only: the folder's three messages come first, the empty
    // one adds nothing but a warning, and 0005 follows because it stands last on the command line.
    CliRun run = RunCli(dir, {"convert", "-o", mailbox, folder, empty, Example(dir, "0005.alm")});
    EXPECT_EQ(run.status, 0);
    EXPECT_BYTES(ReviewedRecords({"0001", "0002", "0003", "0005"}), ReadBytes(mailbox));
    EXPECT_EQ(run.out, Summary("4 messages converted", 4, mailbox));
    // The directory without messages is only a warning, so the exit status stays 0 and the other
    // arguments are still converted.
    EXPECT_EQ(run.err, "ravelin: warning: no *.alm files in the directory '" + empty + "'\n");
}

TEST(RunRavelin, WarnsAboutAMissingMessageFileAndStillGivesItARecord)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    std::string missing = dir.Join("0009.alm");
    std::vector<std::string> messages = {Example(dir, "0001.alm"), missing,
                                         Example(dir, "0002.alm")};

    CliRun run = RunCli(dir, {"convert", "-o", mailbox, messages[0], messages[1], messages[2]});
    EXPECT_EQ(run.status, 0);
    // ReviewedRecords knows no "0009" and gives no bytes for it, so the file must hold just the
    // records of 0001 and 0002. The summary still counts 3, since the missing message has its
    // place among the records.
    EXPECT_BYTES(ReviewedRecords({"0001", "0009", "0002"}), ReadBytes(mailbox));
    EXPECT_EQ(run.err, "ravelin: warning: no such message file '" + missing +
                           "'; it gets an empty record\n");
    EXPECT_EQ(run.out, Summary("3 messages converted", 3, mailbox));
    // Looking for the message must not create it, as opening a file in a create mode would.
    EXPECT_FALSE(FileExists(missing));
}

TEST(RunRavelin, ReadsBareLineFeedsAsCrLf)
{
    ScratchDir dir;
    std::vector<std::string> originals = {Example(dir, "0001.alm"), Example(dir, "0004.alm"),
                                          Example(dir, "0005.alm")};
    std::vector<std::string> args = {"convert", "-o", dir.Join("MailBox1.dat")};
    for (size_t i = 0; i < originals.size(); i++) {
        std::string text = ReadBytes(originals[i]), unix;
        // Drops a carriage return only when a line feed follows, so "a\r\nb" becomes "a\nb" while
        // a lone carriage return stays in the text.
        for (size_t j = 0; j < text.size(); j++)
            if (!(text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n'))
                unix += text[j];
        // Makes sure the example really had CR LF line ends; without them the copy would equal the
        // original and the test would prove nothing.
        ASSERT_NE(unix, text);
        args.push_back(dir.Join("unix" + std::to_string(i) + ".alm"));
        ASSERT_TRUE(WriteBytes(args.back(), unix));
    }
    CliRun run = RunCli(dir, args);
    EXPECT_EQ(run.status, 0);
    // The reviewed records were made for the CR LF messages, so equal bytes show that both line
    // ends lead to the same record.
    EXPECT_BYTES(ReviewedRecords({"0001", "0004", "0005"}), ReadBytes(dir.Join("MailBox1.dat")));
}

TEST(RunRavelin, KeepsTheOldMailboxWhenItCannotBeWritten)
{
    enum Kind { ReadOnly, Directory, FolderMissing };
    struct Row {
        Kind kind;
        const char *command;
        const char *why;
    };
    const Row rows[] = {
        {ReadOnly, "convert", "read-only mailbox, convert"},
        {ReadOnly, "append", "read-only mailbox, append"},
        {Directory, "convert", "the mailbox path is a directory, convert"},
        {Directory, "append", "the mailbox path is a directory, append"},
        {FolderMissing, "convert", "the mailbox's folder is missing"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // Each row gets its own folder, so a read-only file or a directory left by one row cannot
        // affect the next.
        ScratchDir dir;
        std::string mailbox = dir.Join("MailBox1.dat");
        std::string old;
        if (row.kind == ReadOnly) {
            old = MakeMailbox(dir, mailbox);
            // Takes the write right from owner, group and others after MakeMailbox has filled the
            // file, since the mailbox must hold real records for the run to threaten.
            std::filesystem::permissions(mailbox,
                                         std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_write |
                                             std::filesystem::perms::others_write,
                                         std::filesystem::perm_options::remove);
        } else if (row.kind == Directory) {
            std::filesystem::create_directory(mailbox);
        } else {
            // The folder "missing" is not created, so the path fails at its parent and not at the
            // file.
            mailbox = dir.Join("missing") + "/MailBox1.dat";
        }
        // The message copy has to be made before the listing is taken; otherwise it would appear
        // as a new file in the comparison after the run.
        std::string message = Example(dir, "0002.alm");
        std::vector<std::string> before = NamesIn(dir);

        CliRun run = RunCli(dir, {row.command, "-o", mailbox, message});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("error: cannot write the mailbox '" + mailbox + "'"),
                  std::string::npos)
            << run.err;
        // Comparing names rather than a count also catches a mailbox that was renamed or swapped
        // for a temporary file.
        EXPECT_EQ(NamesIn(dir), before) << "no temporary file is left behind";
        if (row.kind == ReadOnly) {
            EXPECT_BYTES(old, ReadBytes(mailbox));
            // Write permission is given back before ScratchDir removes the folder, because Windows
            // can refuse to delete a read-only file.
            std::filesystem::permissions(mailbox, std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
        }
    }
}

TEST(RunRavelin, AppendWritesNothingWhenTheMailboxCannotBeLoadedAndSaysWhy)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    // A NUL byte part-way would make every byte after it vanish on the rewrite.
    std::string withNul = MakeMailbox(dir, mailbox);
    // Overwrites one byte in the middle and leaves the length alone, so complete text stands on
    // both sides of the NUL and a load that stopped there would lose the second half.
    withNul[withNul.size() / 2] = 0;
    struct Row {
        std::string old;
        const char *reason;
        const char *why;
    } rows[] = {
        {withNul, "it holds a NUL byte", "a NUL byte"},
        {ReadBytes(FixturePath("mailbox/not_a_mailbox.txt")), "it is not an nPOP mailbox",
         "a Shift_JIS memo would be replaced by an empty record and the new ones"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // Puts the row's content in place of whatever the mailbox held before, so the rows do not
        // depend on each other.
        ASSERT_TRUE(WriteBytes(mailbox, row.old));
        CliRun run = RunCli(dir, {"append", "-o", mailbox, Example(dir, "0003.alm")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("error: cannot load the mailbox '" + mailbox + "': " + row.reason),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
        // The whole file is compared, so bytes behind the NUL count too.
        EXPECT_BYTES(row.old, ReadBytes(mailbox));
    }
}

TEST(RunRavelin, AnswersBadArgumentsWithTheUsage)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    // In order: no command, no mailbox, no messages, an unknown command and an unknown option. The
    // last two name an existing message, so the bad word is the only thing wrong with them.
    const std::vector<std::string> rows[] = {
        {},
        {"convert"},
        {"convert", "-o", mailbox},
        {"transmogrify", "-o", mailbox, Example(dir, "0001.alm")},
        {"append", "-o", mailbox, "--frob", Example(dir, "0001.alm")},
    };
    for (const std::vector<std::string> &args : rows) {
        // The empty row has no args[0] to read, so it gets a label of its own.
        SCOPED_TRACE(args.empty() ? "(none)" : args[0] + " ...");
        CliRun run = RunCli(dir, args);
        // Status 2 is kept for a command line that cannot be understood; a run that starts and
        // then fails gives 1, as the tests above expect.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // rfind with position 0 can match only at the start, so this checks that the error text
        // begins with the program's name.
        EXPECT_EQ(run.err.rfind("ravelin: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("\nusage: ravelin convert -o MAILBOX"), std::string::npos)
            << run.err;
        // The mailbox is shared by the rows and must stay absent through all of them: arguments
        // are judged before any output file is made.
        EXPECT_FALSE(FileExists(mailbox));
    }
    // Help that was asked for is a success and goes to the normal output, unlike the usage shown
    // after a mistake.
    CliRun help = RunCli(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: ravelin convert"), std::string::npos);
    EXPECT_EQ(help.err, "");
    CliRun version = RunCli(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "ravelin 1.02\n");
}

TEST(RunRavelin, FailsCleanlyWhenMemoryRunsOut)
{
    ScratchDir dir;
    std::string folder = dir.Join("inbox");
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(WriteBytes(folder + "/0001.alm", ReadBytes(Example(dir, "0001.alm"))));
    // This message has bare line feeds, so the failing allocations also reach the path that turns
    // them into CR LF.
    ASSERT_TRUE(WriteBytes(folder + "/0002.alm", "Subject: unix\nFrom: a@b\n\nbody\n"));
    std::string mailbox = dir.Join("MailBox1.dat");
    ASSERT_EQ(RunCli(dir, {"convert", "-o", mailbox, Example(dir, "0003.alm")}).status, 0);
    const std::string old = ReadBytes(mailbox);
    // Taken after a complete run, so blocks that the process keeps once it has run are part of the
    // baseline and do not look like leaks.
    long baseline = OsLiveBlocks();

    for (const char *command : {"convert", "append"}) {
        // Moves the failure one allocation further each round, from the first to past the last. If
        // a run makes 40 allocations, rounds 1 to 40 each hit one, and round 41 sees only 40 calls
        // and ends the loop.
        for (long n = 1;; n++) {
            SCOPED_TRACE(std::string(command) + " with allocation " + std::to_string(n) +
                         " failing");
            // A successful round changes the mailbox, and an append would make it grow, so each
            // round starts again from the same bytes.
            ASSERT_TRUE(WriteBytes(mailbox, old));
            OsClearFaults();
            OsInjectFault(OsFaultAlloc, n, 1);
            CliRun run = RunCli(dir, {command, "-q", "-o", mailbox, folder});
            // The count is read before the faults are cleared, while it still belongs to this run.
            // Clearing them ahead of the checks means that an ASSERT leaving the test cannot leave
            // a fault armed for later tests.
            long calls = OsFaultCalls(OsFaultAlloc);
            OsClearFaults();
            EXPECT_EQ(OsLiveBlocks(), baseline);
            // Status 0 is allowed even when an allocation failed, for a run that can do without
            // it; what is ruled out is any other status, such as the usage error.
            ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status;
            if (run.status == 1) {
                // A failed run must leave the old mailbox whole, whichever allocation was refused,
                // and must say that something went wrong even with -q.
                EXPECT_BYTES(old, ReadBytes(mailbox));
                EXPECT_NE(run.err.find("error: "), std::string::npos);
            }
            if (calls < n)
                break; // every allocation of the run succeeded
        }
    }
}
