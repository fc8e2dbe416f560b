// A mailbox that another program holds open without sharing: the writer must fail and leave
// the file as it was, and the load must fail rather than pass for an empty mailbox.
#include <windows.h>

#include <filesystem>
#include <string>

#include "mailbox/mailbox_reader.h"
#include "mailbox/mailbox_writer.h"
#include "platform/platform.h"
#include "tests/mailbox/mailbox_test_support.h"
#include "tests/support/test_support.h"

namespace
{

const std::string Old =
    "Subject: old\r\nX-No: 1\r\nX-Status: 1\r\nX-Download: 1\r\n\r\nold\r\n.\r\n";

} // namespace

TEST(WriteMailbox, FailsWhileAnotherProgramHoldsTheFile)
{
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    ASSERT_TRUE(WriteBytes(path, Old));
    MailList *list = CreateMailList();
    MailRecord *record = NewRecord();
    SetField(&record->subject, "new");
    ASSERT_EQ(1, AddMailRecord(list, record));

    HANDLE held =
        CreateFileA(path.c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_EQ(0, WriteMailbox(path.c_str(), list));
    MailList *loaded = CreateMailList();
    MailboxProblem problem;
    EXPECT_EQ(0, LoadMailbox(loaded, path.c_str(), &problem));
    EXPECT_EQ(MailboxUnreadable, problem.reason);
    EXPECT_EQ(0, loaded->recordCount);
    CloseHandle(held);

    EXPECT_BYTES(Old, ReadBytes(path));
    EXPECT_EQ(1u, FilesIn(dir.Path())) << "a temporary file was left behind";
    EXPECT_EQ(1, WriteMailbox(path.c_str(), list)); // released, the write goes through
    EXPECT_EQ(1, LoadMailbox(loaded, path.c_str(), nullptr));
    EXPECT_EQ(1, loaded->recordCount);
    ClearMailList(loaded);
    OsFree(loaded);
    ClearMailList(list);
    OsFree(list);
}
