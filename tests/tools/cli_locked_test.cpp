// Windows only: files another program holds open (share mode 0, as the mail client holds its
// files). A held mailbox can be neither loaded nor replaced: the converter says so and changes
// nothing. A held message file cannot be read: a warning, and the plug-in's empty record.
#include <windows.h>
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "import/message_import.h"
#include "mailbox/mail_record.h"
#include "mailbox/mailbox_writer.h"
#include "platform/platform.h"
#include "tools/cli/cli_command.h"
#include "tests/support/test_support.h"

// Runs the converter in-process against files this test itself holds open with share mode 0, then
// checks exit status, messages and bytes on disk. Each test builds a scratch folder, takes the
// handle, runs the command with its output sent to files, and only then inspects them. A held
// mailbox must end in status 1 with nothing changed, while a held message must end in status 0.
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
    // append has to read the old mailbox first, so it stops at loading. convert gets as far as
    // writing before the held file stops it, hence the different message.
    const Row rows[] = {
        {"append", "error: cannot load the mailbox"},
        {"convert", "error: cannot write the mailbox"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.command);
        // While this handle is open, another open of the mailbox fails with a sharing violation,
        // even from the same process.
        HANDLE held = CreateFileA(mailbox.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::vector<std::string> words = {"ravelin", row.command, "-o", mailbox, message};
        // The pointers refer to the strings in words, which must stay alive and unchanged until
        // RunRavelin returns.
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(&w[0]);
        // Mode "wb" empties both files, so the second row does not see the first row's output.
        FILE *out = fopen(outPath.c_str(), "wb");
        FILE *err = fopen(errPath.c_str(), "wb");
        ASSERT_TRUE(out && err);
        int status = RunRavelin((int)argv.size(), argv.data(), out, err);
        fclose(out);
        fclose(err);
        // The handle must go before the mailbox is read back below, and before the next row opens
        // it again with share mode 0.
        CloseHandle(held);

        EXPECT_EQ(status, 1);
        EXPECT_EQ(ReadBytes(outPath), "");
        EXPECT_NE(ReadBytes(errPath).find(row.error), std::string::npos) << ReadBytes(errPath);
        EXPECT_BYTES(old, ReadBytes(mailbox));
        // The folder holds the mailbox, one .alm and two .txt files. Leaving out the last three
        // gives 1, and a leftover with another extension would make it 2.
        int files = 0;
        for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
            files += entry.path().extension() != ".txt" && entry.path().extension() != ".alm";
        EXPECT_EQ(files, 1) << "only the mailbox: no temporary file is left behind";
    }
}

TEST(RunRavelin, WarnsAboutAMessageFileHeldOpenAndStillGivesItARecord)
{
    ScratchDir dir;
    std::string message = dir.Join("0001.alm");
    ASSERT_TRUE(WriteBytes(message, ReadBytes(FixturePath("../../examples/0001.alm"))));
    std::string mailbox = dir.Join("MailBox1.dat"), reference = dir.Join("reference.dat");
    std::string outPath = dir.Join("out.txt"), errPath = dir.Join("err.txt");
    // Held until both the converter and ImportMessage have tried to read the message, so the two
    // meet the same failure.
    HANDLE held = CreateFileA(message.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    std::vector<std::string> words = {"ravelin", "convert", "-o", mailbox, message};
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(&w[0]);
    FILE *out = fopen(outPath.c_str(), "wb");
    FILE *err = fopen(errPath.c_str(), "wb");
    ASSERT_TRUE(out && err);
    int status = RunRavelin((int)argv.size(), argv.data(), out, err);
    fclose(out);
    fclose(err);
    // The plug-in, reading the same held file, makes the same empty record.
    MailList *list = CreateMailList();
    ASSERT_NE(list, nullptr);
    // The import still returns 1 for an unreadable file, because the empty record was added.
    EXPECT_EQ(ImportMessage(list, message.c_str()), 1);
    EXPECT_EQ(WriteMailbox(reference.c_str(), list), 1);
    ClearMailList(list);
    OsFree(list);
    CloseHandle(held);

    EXPECT_EQ(status, 0);
    // Compared whole, so a second warning or a changed path would fail the test.
    EXPECT_EQ(ReadBytes(errPath), "ravelin: warning: cannot read the message file '" + message +
                                      "' (held open by another program?); it gets an empty "
                                      "record\n");
    EXPECT_NE(ReadBytes(outPath).find("1 message converted; 1 record, "), std::string::npos);
    EXPECT_BYTES(ReadBytes(reference), ReadBytes(mailbox));
}
