// The mailbox writer: the whole file from the list, and no failure that loses the old file.
#include "mailbox/mailbox_writer.h"

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/mailbox/mailbox_test_support.h"
#include "tests/support/test_support.h"

namespace
{

const std::string Old = "From: old\r\nX-No: 1\r\nX-Status: 1\r\nX-Download: 1\r\n\r\nold\r\n.\r\n";

// A list of two records with a null slot between them.
MailList *TwoRecordList()
{
    MailList *list = CreateMailList();
    MailRecord *first = NewRecord();
    SetField(&first->from, "a");
    SetField(&first->body, "one");
    MailRecord *second = NewRecord();
    second->status = 1;
    second->mark = 1;
    EXPECT_EQ(1, AddMailRecord(list, first));
    EXPECT_EQ(1, AddMailRecord(list, nullptr));
    EXPECT_EQ(1, AddMailRecord(list, second));
    return list;
}

void FreeList(MailList *list)
{
    ClearMailList(list);
    OsFree(list);
}

} // namespace

TEST(WriteMailbox, WritesEveryRecordAndSkipsNullSlots)
{
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    ASSERT_TRUE(WriteBytes(path, Old));
    MailList *list = TwoRecordList();
    EXPECT_EQ(1, WriteMailbox(path.c_str(), list));
    std::string expected = FormatRecord(list->records[0]) + FormatRecord(list->records[2]);
    EXPECT_BYTES("From: a\r\nX-No: 0\r\nX-Status: 0\r\nX-Download: 0\r\n\r\none\r\n.\r\n"
                 "X-No: 0\r\nX-Status: 1\r\nX-Download: 0\r\n\r\n\r\n.\r\n",
                 expected);
    EXPECT_BYTES(expected, ReadBytes(path));

    list->utf8 = 1;
    EXPECT_EQ(1, WriteMailbox(path.c_str(), list));
    EXPECT_BYTES("\xEF\xBB\xBF" + expected, ReadBytes(path));
    EXPECT_EQ(1u, FilesIn(dir.Path()));
    FreeList(list);
}

TEST(WriteMailbox, EmptyListReplacesFileWithZeroBytes)
{
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    MailList *list = CreateMailList();
    for (int nullSlots = 0; nullSlots <= 2; nullSlots += 2) {
        SCOPED_TRACE(nullSlots ? "only null slots" : "no slots");
        for (int i = 0; i < nullSlots; i++)
            ASSERT_EQ(1, AddMailRecord(list, nullptr));
        ASSERT_TRUE(WriteBytes(path, Old));
        EXPECT_EQ(1, WriteMailbox(path.c_str(), list));
        bool ok = false;
        EXPECT_BYTES("", ReadBytes(path, &ok));
        EXPECT_TRUE(ok);
    }
    FreeList(list);
}

TEST(WriteMailbox, KeepsOldFileWhenAnyStepFails)
{
    struct Row {
        int fault;
        const char *why;
    } rows[] = {
        {OsFaultAlloc, "no memory for the buffer"},
        {OsFaultCreate, "the temporary file cannot be created"},
        {OsFaultWrite, "the write fails"},
        {OsFaultShortWrite, "the disk takes fewer bytes than asked"},
        {OsFaultFlush, "the flush fails"},
        {OsFaultClose, "the close fails"},
        {OsFaultMove, "the temporary cannot replace the target"},
    };
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    MailList *list = TwoRecordList();
    long live = OsLiveBlocks();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(WriteBytes(path, Old));
        OsInjectFault(row.fault, 1, 1);
        EXPECT_EQ(0, WriteMailbox(path.c_str(), list));
        OsClearFaults();
        EXPECT_BYTES(Old, ReadBytes(path));
        EXPECT_EQ(1u, FilesIn(dir.Path())) << "a temporary file was left behind";
        EXPECT_EQ(live, OsLiveBlocks());
    }
    FreeList(list);
}

TEST(WriteMailbox, RefusesADirectory)
{
    ScratchDir dir;
    MailList *list = TwoRecordList();
    EXPECT_EQ(0, WriteMailbox(dir.Path().c_str(), list));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path()));
    EXPECT_EQ(0u, FilesIn(dir.Path()));
    FreeList(list);
}
