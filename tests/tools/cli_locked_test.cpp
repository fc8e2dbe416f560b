// Windows only: a mailbox another program holds open (share mode 0, as the mail client holds
// its files) can be neither loaded nor replaced; the converter says so and changes nothing.
#include <windows.h>
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/cli/cli_command.h"
#include "tests/support/test_support.h"

TEST(RunRavelin, FailsWhileAnotherProgramHoldsTheMailboxOpen)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    const std::string old =
        "From: a@b\r\nX-No: 0\r\nX-Status: 1\r\nX-Download: 1\r\n\r\nhi\r\n.\r\n";
    ASSERT_TRUE(WriteBytes(mailbox, old));
    // A copy of its own: message files are opened without sharing, like the mailbox.
    std::string message = dir.Join("0001.alm");
    ASSERT_TRUE(WriteBytes(message, ReadBytes(FixturePath("../../examples/0001.alm"))));
    std::string outPath = dir.Join("out.txt"), errPath = dir.Join("err.txt");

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
        HANDLE held = CreateFileA(mailbox.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::vector<std::string> words = {"ravelin", row.command, "-o", mailbox, message};
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(&w[0]);
        FILE *out = fopen(outPath.c_str(), "wb");
        FILE *err = fopen(errPath.c_str(), "wb");
        ASSERT_TRUE(out && err);
        int status = RunRavelin((int)argv.size(), argv.data(), out, err);
        fclose(out);
        fclose(err);
        CloseHandle(held);

        EXPECT_EQ(status, 1);
        EXPECT_EQ(ReadBytes(outPath), "");
        EXPECT_NE(ReadBytes(errPath).find(row.error), std::string::npos) << ReadBytes(errPath);
        EXPECT_BYTES(old, ReadBytes(mailbox));
        int files = 0;
        for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
            files += entry.path().extension() != ".txt" && entry.path().extension() != ".alm";
        EXPECT_EQ(files, 1) << "only the mailbox: no temporary file is left behind";
    }
}
