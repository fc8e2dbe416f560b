// Windows only: files another program holds open (share mode 0, as the mail client holds its
// files). A held mailbox can be neither loaded nor replaced: the converter says so and changes
// nothing. A held message file cannot be read: a warning with the system's reason, and no
// record for it.
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/test_support.h"
#include "tests/cli/cli_run.h"
#include "cli/cli_text.h"

namespace
{

// A copy of the first example in `dir`: message files are opened without sharing, so tests
// running side by side must not share one.
std::string ExampleCopy(const ScratchDir &dir)
{
    std::string message = dir.Join("0001.alm");
    EXPECT_TRUE(WriteBytes(message, ReadBytes(FixturePath("import/0001.alm"))));
    return message;
}

HANDLE HoldOpen(const std::string &path)
{
    return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

} // namespace

TEST(RunRavelin, FailsWhileAnotherProgramHoldsTheMailboxOpen)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    const std::string old =
        "From: a@b\r\nX-No: 0\r\nX-Status: 1\r\nX-Download: 1\r\n\r\nhi\r\n.\r\n";
    ASSERT_TRUE(WriteBytes(mailbox, old));
    std::string message = ExampleCopy(dir);

    struct Row {
        const char *command;
        const char *error;
    };
    const Row rows[] = {
        {"append", "error: cannot load the mailbox"},
        {"convert", "error: cannot write the mailbox"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.command);
        HANDLE held = HoldOpen(mailbox);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        CliRun run = RunCli(dir, {row.command, "-o", mailbox, message});
        CloseHandle(held);

        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(row.error), std::string::npos) << run.err;
        EXPECT_BYTES(old, ReadBytes(mailbox));
        int files = 0;
        for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
            files +=
                entry.path().extension() != ".alm" && entry.path().extension() != ".ravelin-lock";
        EXPECT_EQ(files, 1) << "only the mailbox: no temporary file is left behind";
    }
}

TEST(RunRavelin, WarnsAboutAMessageFileHeldOpenAndGivesItNoRecord)
{
    ScratchDir dir;
    std::string message = ExampleCopy(dir);
    std::string second = dir.Join("0002.alm");
    ASSERT_TRUE(WriteBytes(second, ReadBytes(FixturePath("import/0002.alm"))));
    std::string mailbox = dir.Join("MailBox1.dat");
    HANDLE held = HoldOpen(message);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    CliRun run = RunCli(dir, {"convert", "-o", mailbox, message, second});
    CloseHandle(held);

    // The warning names the system's reason: another program holds the file open.
    char reason[OsErrorTextSize];
    OsFormatError(ERROR_SHARING_VIOLATION, reason, (int)sizeof reason);
    CutFinalFullStop(reason);
    EXPECT_EQ(run.status, 3) << "written, but not every message";
    EXPECT_EQ(run.err, "ravelin: warning: cannot read '" + message + "' (" + reason +
                           "); it gets no record\n");
    EXPECT_NE(run.out.find("1 message converted, 1 not read; 1 record, "), std::string::npos)
        << run.out;
    EXPECT_BYTES(ReviewedRecords({"held", "0002"}), ReadBytes(mailbox));
}
