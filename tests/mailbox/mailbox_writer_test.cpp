// The mailbox writer: the whole file from the list, streamed through its bounded buffer, and
// no failure that loses the old file.
#include "mailbox/mailbox_writer.h"

#include <string.h>

#include <filesystem>
#include <string>

#include "platform/fault_injection.h"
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

// Text of `length` bytes in CR LF lines, with lone "." lines (doubled when written) here and
// there, so pieces of the body cross the writer's buffer.
std::string BodyOf(size_t length, int seed)
{
    std::string body;
    for (int line = 0; body.size() < length; line++)
        body += line % 97 == 13 ? ".\r\n" : "line " + std::to_string(seed * 100000 + line) + "\r\n";
    body.resize(length);
    return body;
}

// Record `i` of a list of some 3.5 MiB: small records on both sides of the buffer's bounds,
// and record 150 larger than the whole buffer.
MailRecord *LargeRecord(int i)
{
    MailRecord *r = NewRecord();
    r->no = i;
    r->status = 1;
    r->mark = i % 3;
    SetField(&r->from, ("sender" + std::to_string(i) + "@example.jp").c_str());
    SetField(&r->subject, "\x8C\x8F\x96\xBC\r\n\tfolded"); // Shift_JIS, then a fold
    SetField(&r->keptHeaders, "X-File: f\r\n");
    size_t length = i == 150 ? MailboxBufferSize + MailboxBufferSize / 2 : 7000 + i * 13;
    SetField(&r->body, BodyOf(length, i).c_str());
    return r;
}

enum { LargeCount = 300 };

// The large records, with a null slot after every fiftieth.
MailList *LargeList()
{
    MailList *list = CreateMailList();
    for (int i = 0; i < LargeCount; i++) {
        EXPECT_EQ(1, AddMailRecord(list, LargeRecord(i)));
        if (i % 50 == 0) {
            EXPECT_EQ(1, AddMailRecord(list, nullptr));
        }
    }
    return list;
}

// The list formatted record by record into strings of their own: what the writer streams must
// equal it byte for byte.
std::string Expected(const MailList *list)
{
    std::string out = list->utf8 ? "\xEF\xBB\xBF" : "";
    for (int i = 0; i < list->recordCount; i++)
        if (list->records[i])
            out += FormatRecord(list->records[i]);
    return out;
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

TEST(WriteMailbox, StreamsAMailboxLargerThanItsBuffer)
{
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    MailList *list = LargeList();
    for (int utf8 = 0; utf8 <= 1; utf8++) {
        SCOPED_TRACE(utf8 ? "UTF-8 mailbox" : "Shift_JIS mailbox");
        list->utf8 = utf8;
        std::string expected = Expected(list);
        ASSERT_GT(expected.size(), 3u * MailboxBufferSize);
        ASSERT_TRUE(WriteBytes(path, Old));
        OsClearFaults();
        EXPECT_EQ(1, WriteMailbox(path.c_str(), list));
        EXPECT_GE(OsFaultCalls(OsFaultWrite), 4) << "the file went out in more than one write";
        EXPECT_BYTES(expected, ReadBytes(path));
        EXPECT_EQ(1u, FilesIn(dir.Path()));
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
        {OsFaultTempName, "the temporary file cannot be named"},
        {OsFaultCreate, "the temporary file cannot be created"},
        {OsFaultWrite, "a write fails"},
        {OsFaultShortWrite, "the disk takes fewer bytes than asked"},
        {OsFaultFlush, "the flush fails"},
        {OsFaultClose, "the close fails"},
        {OsFaultMove, "the temporary cannot replace the target"},
    };
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    MailList *small = TwoRecordList();
    MailList *large = LargeList();
    long live = OsLiveBlocks();
    for (MailList *list : {small, large}) {
        for (const Row &row : rows) {
            // Every call of the kind that a good write makes, failed in turn, once and for good.
            OsClearFaults();
            ASSERT_EQ(1, WriteMailbox(dir.Join("good.dat").c_str(), list));
            long calls = OsFaultCalls(row.fault);
            std::filesystem::remove(dir.Join("good.dat"));
            if (row.fault != OsFaultTempName) { // a call of Windows alone
                EXPECT_GT(calls, 0) << row.why;
            }
            for (long n = 1; n <= calls; n++) {
                for (int sticky = 0; sticky <= 1; sticky++) {
                    SCOPED_TRACE(std::string(row.why) + ", call " + std::to_string(n) + " of " +
                                 std::to_string(calls) + (sticky ? " and on" : "") +
                                 (list == large ? ", large mailbox" : ""));
                    ASSERT_TRUE(WriteBytes(path, Old));
                    OsInjectFault(row.fault, n, sticky);
                    OsClearLastError();
                    EXPECT_EQ(0, WriteMailbox(path.c_str(), list));
                    EXPECT_NE(0, OsLastError()) << "the system's reason outlives the clean-up";
                    OsClearFaults();
                    EXPECT_BYTES(Old, ReadBytes(path));
                    EXPECT_EQ(1u, FilesIn(dir.Path())) << "a temporary file was left behind";
                    EXPECT_EQ(live, OsLiveBlocks());
                }
            }
        }
    }
    FreeList(large);
    FreeList(small);
}

TEST(MailboxWriter, TakesRecordsOneByOneThatTheCallerFreesAtOnce)
{
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    MailList *list = LargeList();
    list->utf8 = 1;
    std::string expected = Expected(list);
    FreeList(list);
    long live = OsLiveBlocks();
    MailboxWriter *writer = BeginMailbox(path.c_str(), 1);
    ASSERT_NE(nullptr, writer);
    EXPECT_EQ(3, MailboxBytesAdded(writer));
    // Each record is copied out before the call returns: it is spoilt and freed at once. Every
    // other one comes formatted already, the one larger than the buffer too.
    for (int i = 0; i < LargeCount; i++) {
        MailRecord *record = LargeRecord(i);
        if (i % 2 == 0) {
            std::string bytes((size_t)MeasureMailRecord(record) + 1, '\0');
            FormatMailRecord(&bytes[0], record);
            ASSERT_EQ(1, AddMailboxBytes(writer, bytes.data(), (long)bytes.size() - 1));
            bytes.assign(bytes.size(), 'x');
        } else {
            ASSERT_EQ(1, AddMailboxRecord(writer, record));
        }
        memset(record->body, 'x', strlen(record->body));
        FreeMailRecord(record);
        if (i % 50 == 0) {
            ASSERT_EQ(1, AddMailboxRecord(writer, nullptr));
        }
    }
    EXPECT_EQ((long long)expected.size(), MailboxBytesAdded(writer));
    EXPECT_FALSE(FileExists(path)) << "nothing reaches the target before the commit";
    EXPECT_EQ(1, CommitMailbox(writer));
    EXPECT_BYTES(expected, ReadBytes(path));
    EXPECT_EQ(1u, FilesIn(dir.Path()));
    EXPECT_EQ(live, OsLiveBlocks());
}

TEST(MailboxWriter, AbortsWithoutTouchingTheOldFile)
{
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    ASSERT_TRUE(WriteBytes(path, Old));
    MailList *list = LargeList();
    long live = OsLiveBlocks();

    MailboxWriter *writer = BeginMailbox(path.c_str(), 0);
    ASSERT_NE(nullptr, writer);
    for (int i = 0; i < list->recordCount; i++)
        ASSERT_EQ(1, AddMailboxRecord(writer, list->records[i]));
    EXPECT_EQ(2u, FilesIn(dir.Path())) << "the records went to a temporary file";
    AbortMailbox(writer);
    AbortMailbox(nullptr);
    EXPECT_BYTES(Old, ReadBytes(path));
    EXPECT_EQ(1u, FilesIn(dir.Path()));

    // A failed add spends the writer: later adds fail and the commit does not replace.
    writer = BeginMailbox(path.c_str(), 0);
    ASSERT_NE(nullptr, writer);
    OsInjectFault(OsFaultWrite, 1, 0);
    int added = 1;
    for (int i = 0; i < list->recordCount && added; i++)
        added = AddMailboxRecord(writer, list->records[i]);
    OsClearFaults();
    EXPECT_EQ(0, added);
    EXPECT_EQ(0, AddMailboxRecord(writer, list->records[0]));
    EXPECT_EQ(0, AddMailboxBytes(writer, "\r\n.\r\n", 5));
    EXPECT_EQ(0, CommitMailbox(writer));
    EXPECT_EQ(0, CommitMailbox(nullptr));
    EXPECT_BYTES(Old, ReadBytes(path));
    EXPECT_EQ(1u, FilesIn(dir.Path()));

    // So does a failed add of bytes formatted earlier.
    writer = BeginMailbox(path.c_str(), 0);
    ASSERT_NE(nullptr, writer);
    std::string big(MailboxBufferSize + 10, 'y');
    OsInjectFault(OsFaultWrite, 1, 0);
    EXPECT_EQ(0, AddMailboxBytes(writer, big.data(), (long)big.size()));
    OsClearFaults();
    EXPECT_EQ(0, AddMailboxBytes(writer, "\r\n.\r\n", 5));
    EXPECT_EQ(0, CommitMailbox(writer));
    EXPECT_BYTES(Old, ReadBytes(path));
    EXPECT_EQ(1u, FilesIn(dir.Path()));
    EXPECT_EQ(live, OsLiveBlocks());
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
