// Loading a mailbox in place: the loaded bodies stay in the mapped file and stream to the
// writer from there, giving the bytes a copying load gives.
#include <string.h>

#include <string>

#include "mailbox/mailbox_reader.h"
#include "mailbox/mailbox_writer.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/mailbox/mailbox_test_support.h"
#include "tests/support/test_support.h"

namespace
{

// Both steps are needed, in this order: the clear needs the list to find its records, and it
// leaves the list's own block allocated. It also works on a list already cleared, as after the
// streaming below.
void FreeList(MailList *list)
{
    ClearMailList(list);
    OsFree(list);
}

// A mailbox of about 2.5 MiB, so the records cross the writer's buffer.
std::string LargeMailbox()
{
    // The three bytes are the UTF-8 byte order mark, which stands before the first header line.
    std::string text = "\xEF\xBB\xBF";
    for (int i = 0; i < 200; i++) {
        text += "From: sender" + std::to_string(i) +
                "@example.jp\r\nX-File: f\r\nX-No: " + std::to_string(i) +
                "\r\nX-Status: 1\r\nX-Download: 1\r\n\r\n";
        for (int line = 0; line < 150; line++)
            text += line % 40 == 7 ? "..\r\n"
                                   : "body line " + std::to_string(line) + " of a record\r\n";
        text += ".\r\n";
    }
    // The last record has no closing dot line, so the end of the file is all that ends it.
    return text + "X-No: 9\r\n\r\nunterminated\r\n";
}

} // namespace

TEST(LoadMailboxInPlace, LendsBodiesThatStreamBackByteForByte)
{
    ScratchDir dir;
    struct Row {
        std::string path;
        const char *why;
    } rows[] = {
        {CopyFixture(dir, "mailbox/shift_jis_mailbox.dat"), "a Shift_JIS mailbox"},
        {CopyFixture(dir, "mailbox/newer_npop_utf8.dat"), "a UTF-8 mailbox of newer nPOP"},
        {dir.Join("large.dat"), "a mailbox larger than the writer's buffer"},
    };
    // The first two rows are copied fixtures, but this path is just a name until the file is
    // written.
    ASSERT_TRUE(WriteBytes(rows[2].path, LargeMailbox()));
    std::string reference = dir.Join("reference.dat");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // The copying load and its rewrite must come first, because the commit further down
        // replaces the file at row.path.
        MailList *copied = CreateMailList();
        ASSERT_EQ(1, LoadMailbox(copied, row.path.c_str()));
        ASSERT_EQ(1, WriteMailbox(reference.c_str(), copied));

        // Taken with the copied list already loaded, so the later comparison covers just the lent
        // list, its records and the writer.
        long live = OsLiveBlocks();
        MailList *lent = CreateMailList();
        OsMappedFile view;
        ASSERT_EQ(1, LoadMailboxInPlace(lent, row.path.c_str(), &view));
        EXPECT_EQ(1, lent->bodiesInView);
        EXPECT_EQ(copied->utf8, lent->utf8);
        ASSERT_EQ(copied->recordCount, lent->recordCount);
        for (int i = 0; i < lent->recordCount; i++) {
            SCOPED_TRACE(i);
            const MailRecord *a = copied->records[i];
            const MailRecord *b = lent->records[i];
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (!a)
                continue;
            // A record without a body has nothing to lend, so its pointer is null and its length
            // in the view is 0.
            if (!a->body) {
                EXPECT_EQ(nullptr, b->body);
                EXPECT_EQ(0, b->bodyInView);
                continue;
            }
            EXPECT_TRUE(b->body >= view.data && b->body + b->bodyInView <= view.data + view.size)
                << "the body points into the view";
            // bodyInView is the body's length. A lent body is followed by the next bytes of the
            // file rather than a terminator, so it must be read by length, while the copy is an
            // ordinary string.
            EXPECT_BYTES(a->body, std::string(b->body, (size_t)b->bodyInView));
            EXPECT_BYTES(FormatRecord(a), FormatRecord(b));
        }

        // The append's order: stream the loaded records, clear them, release the view, then
        // commit over the file the view held.
        MailboxWriter *writer = BeginMailbox(row.path.c_str(), lent->utf8);
        ASSERT_NE(nullptr, writer);
        for (int i = 0; i < lent->recordCount; i++)
            ASSERT_EQ(1, AddMailboxRecord(writer, lent->records[i]));
        // The lent bodies point into the view, so they must have been handed to the writer before
        // the view goes.
        ClearMailList(lent);
        OsUnmapFile(&view);
        EXPECT_EQ(1, CommitMailbox(writer));
        EXPECT_BYTES(ReadBytes(reference), ReadBytes(row.path));
        FreeList(lent);
        EXPECT_EQ(live, OsLiveBlocks()) << "the lent bodies are no blocks of their own";
        FreeList(copied);
    }
}

TEST(LoadMailboxInPlace, FailsAsLoadMailboxDoesAndReleasesTheFile)
{
    ScratchDir dir;
    std::string missing = dir.Join("missing.dat");
    MailList *list = CreateMailList();
    OsMappedFile view;
    EXPECT_EQ(1, LoadMailboxInPlace(list, missing.c_str(), &view));
    // A missing file counts as an empty mailbox: the load succeeds with no records and no mapping,
    // and the unmap below is called on that empty view.
    EXPECT_EQ(nullptr, view.data);
    EXPECT_EQ(0, list->recordCount);
    OsUnmapFile(&view);

    std::string nul = dir.Join("holds_a_nul.dat"); // "nul.dat" would name a device on Windows
    static const char WithNul[] = "Subject: 1\r\n\r\nb\r\n.\r\n\0lost\r\n.\r\n";
    // The explicit length keeps the NUL inside the text, where a plain string conversion would
    // stop; the - 1 drops the literal's own terminator.
    ASSERT_TRUE(WriteBytes(nul, std::string(WithNul, sizeof WithNul - 1)));
    EXPECT_EQ(0, LoadMailboxInPlace(list, nul.c_str(), &view));
    EXPECT_EQ(nullptr, view.data);
    // The record before the NUL is complete, yet the list stays empty: a refused load gives back
    // no partial result.
    EXPECT_EQ(0, list->recordCount);
    EXPECT_EQ(0, list->bodiesInView);

    // Every allocation of the load failed in turn: a clean failure, nothing leaked, and the
    // file is no longer held (on Windows a file still mapped could not be replaced).
    std::string fixture = CopyFixture(dir, "mailbox/shift_jis_mailbox.dat");
    long live = OsLiveBlocks();
    OsClearFaults();
    // A run without faults counts the allocations, which gives the loop below its range.
    ASSERT_EQ(1, LoadMailboxInPlace(list, fixture.c_str(), &view));
    long calls = OsFaultCalls(OsFaultAlloc);
    ClearMailList(list);
    OsUnmapFile(&view);
    // Guards the loop: with a count of 0 it would run no step and pass without testing anything.
    ASSERT_GT(calls, 3);
    // With 0 the nth allocation alone fails; with 1 all later ones fail too, so the clean-up has
    // to work without allocating.
    for (int sticky = 0; sticky <= 1; sticky++) {
        for (long nth = 1; nth <= calls; nth++) {
            SCOPED_TRACE("allocation " + std::to_string(nth) + (sticky ? " and on" : " alone"));
            OsInjectFault(OsFaultAlloc, nth, sticky);
            EXPECT_EQ(0, LoadMailboxInPlace(list, fixture.c_str(), &view));
            // Disarmed before the checks, so that nothing after the load meets the fault.
            OsClearFaults();
            EXPECT_EQ(nullptr, view.data);
            EXPECT_EQ(nullptr, list->records);
            EXPECT_EQ(0, list->bodiesInView);
            EXPECT_EQ(live, OsLiveBlocks());
        }
    }
    // After the failed loads the list is empty, so replacing the fixture with it leaves a file of
    // no bytes.
    EXPECT_EQ(1, WriteMailbox(fixture.c_str(), list));
    EXPECT_BYTES("", ReadBytes(fixture));
    FreeList(list);
}
