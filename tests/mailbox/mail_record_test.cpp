// MailRecord and MailList: the mailbox format of one record byte for byte, the list's
// growth and its clean-up.
#include "mailbox/mail_record.h"

#include <functional>
#include <string>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/mailbox/mailbox_test_support.h"
#include "tests/support/test_support.h"

// Pins the written form of a record by comparing FormatRecord's output with literal bytes, then
// drives a list through growth, refused allocations and clearing. Records come from NewRecord,
// take their strings through SetField and are released by FreeMailRecord or, once they sit in a
// list, by ClearMailList. The list tests note OsLiveBlocks at the start and expect the same figure
// after the clean-up, so a leaked block shows as a difference. Where a fault is armed with
// OsInjectFault, OsClearFaults follows before the steps that need allocations to succeed.
TEST(FormatMailRecord, WritesTheTwoReferenceRecords)
{
    MailRecord *record = NewRecord();
    SetField(&record->from, "Sender");
    SetField(&record->subject, "Greeting");
    record->status = 1;
    record->mark = 1;
    SetField(&record->body, "Hello");
    std::string greeting = FormatRecord(record);
    // Header lines of 14 + 19 + 9 + 13 + 15 bytes, 2 for the blank line, 7 for the body with its
    // line end and 3 for the closing dot line make 82. Mark equals status, so there is no X-Mark:
    // line to count.
    EXPECT_EQ(82u, greeting.size());
    EXPECT_BYTES("From: Sender\r\nSubject: Greeting\r\nX-No: 0\r\nX-Status: 1\r\nX-Download: 0\r\n"
                 "\r\nHello\r\n.\r\n",
                 greeting);
    FreeMailRecord(record);

    record = NewRecord();
    std::string empty = FormatRecord(record);
    // The three number lines appear even at zero, 9 + 13 + 15 = 37 bytes; the blank line, the line
    // end of the missing body and the dot line add 2 + 2 + 3.
    EXPECT_EQ(44u, empty.size());
    EXPECT_BYTES("X-No: 0\r\nX-Status: 0\r\nX-Download: 0\r\n\r\n\r\n.\r\n", empty);
    FreeMailRecord(record);
}

TEST(FormatMailRecord, WritesLinesAsHeldInTheirOrder)
{
    const std::string numbers = "X-No: 0\r\nX-Status: 0\r\nX-Download: 0\r\n";
    // Each row changes a fresh record through fill, so fields it leaves alone keep the null
    // strings and zero numbers that NewRecord gives.
    struct Row {
        std::function<void(MailRecord *)> fill;
        std::string expected;
        const char *why;
    } rows[] = {
        {[](MailRecord *r) { r->mark = 2; },
         "X-No: 0\r\nX-Status: 0\r\nX-Mark: 2\r\nX-Download: 0\r\n\r\n\r\n.\r\n",
         "X-Mark: only when it differs, between X-Status: and X-Download:"},
        {[](MailRecord *r) {
             r->no = -5;
             r->status = -3;
             // Equal to status, so this row also shows that a negative mark is left out when the
             // two agree.
             r->mark = -3;
             r->download = 2147483647;
         },
         "X-No: -5\r\nX-Status: -3\r\nX-Download: 2147483647\r\n\r\n\r\n.\r\n",
         "negative numbers with a minus sign"},
        {[](MailRecord *r) { SetField(&r->cc, ""); }, "Cc: \r\n" + numbers + "\r\n\r\n.\r\n",
         "an empty string is a line with an empty value"},
        {[](MailRecord *r) { SetField(&r->body, ""); }, numbers + "\r\n\r\n.\r\n",
         "an empty body is written as a null one"},
        {[](MailRecord *r) { SetField(&r->body, "a\r\n"); }, numbers + "\r\na\r\n\r\n.\r\n",
         "a body ending in CR LF gets one more"},
        {[](MailRecord *r) { SetField(&r->subject, "a\r\n\tb"); },
         "Subject: a\r\n\tb\r\n" + numbers + "\r\n\r\n.\r\n", "a folded value spans two lines"},
        {[](MailRecord *r) {
             SetField(&r->attach, "f.txt");
             // The kept text brings its own line ends and may hold several lines, one of them
             // folded; it goes out as it stands, with no name or CR LF added.
             SetField(&r->keptHeaders, "X-File: a\r\nX-Body-Charset: b\r\n c\r\n");
         },
         "X-Attach: f.txt\r\nX-File: a\r\nX-Body-Charset: b\r\n c\r\n" + numbers + "\r\n\r\n.\r\n",
         "kept header lines after X-Attach: and before X-No:"},
        {[](MailRecord *r) {
             // Filled from the last line to the first, so the order in the output can come only
             // from the formatter and not from the order of assignment.
             SetField(&r->attach, "8");
             SetField(&r->mailBox, "7");
             SetField(&r->uidl, "6");
             SetField(&r->references, "5");
             SetField(&r->inReplyTo, "4");
             SetField(&r->messageId, "3");
             SetField(&r->encoding, "2");
             SetField(&r->contentType, "1");
             SetField(&r->replyTo, "h");
             SetField(&r->size, "g");
             SetField(&r->subject, "f");
             SetField(&r->date, "e");
             SetField(&r->bcc, "d");
             SetField(&r->cc, "c");
             SetField(&r->to, "b");
             SetField(&r->from, "a");
         },
         "From: a\r\nTo: b\r\nCc: c\r\nBcc: d\r\nDate: e\r\nSubject: f\r\nContent-Length: g\r\n"
         "Reply-To: h\r\nContent-Type: 1\r\nContent-Transfer-Encoding: 2\r\nMessage-Id: 3\r\n"
         "In-Reply-To: 4\r\nReferences: 5\r\nX-UIDL: 6\r\nX-MailBox: 7\r\nX-Attach: 8\r\n" +
             numbers + "\r\n\r\n.\r\n",
         "every string line in the fixed order"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        MailRecord *record = NewRecord();
        row.fill(record);
        EXPECT_BYTES(row.expected, FormatRecord(record));
        FreeMailRecord(record);
    }
}

TEST(FormatMailRecord, DoublesTheDotOfALoneDotLine)
{
    struct Row {
        const char *body;
        std::string written;
        const char *why;
    } rows[] = {
        {".", "..", "the whole body is a dot"},
        {"a\r\n.\r\nb", "a\r\n..\r\nb", "a dot line inside"},
        {".\r\n.\r\n", "..\r\n..\r\n", "two in a row"},
        {"a\r\n.", "a\r\n..", "a dot as the last line, without its line end"},
        {"..\r\n.a\r\na.\r\n", "..\r\n.a\r\na.\r\n", "other lines with dots stay"},
        {"a\n.\nb\r.\r", "a\n.\nb\r.\r", "lone LF or CR end no line"},
    };
    // None of the bodies touches the header, so the same 39 bytes precede each of them, and the
    // line end and closing dot line are appended at the comparison.
    const std::string head = "X-No: 0\r\nX-Status: 0\r\nX-Download: 0\r\n\r\n";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        MailRecord *record = NewRecord();
        // A lone dot line ends a record, so an undoubled one would cut the body short:
        // "a\r\n.\r\nb" would seem to end after "a".
        SetField(&record->body, row.body);
        EXPECT_BYTES(head + row.written + "\r\n.\r\n", FormatRecord(record));
        FreeMailRecord(record);
    }
}

TEST(FormatHeaderLine, WritesNothingForNull)
{
    // The text shows whether a null value touches the buffer. The rest of the array is zero, which
    // also ends the string compared after the second call.
    char out[32] = "keep";
    EXPECT_EQ(0, HeaderLineSize("To:", nullptr));
    EXPECT_EQ(out, FormatHeaderLine("To:", nullptr, out));
    EXPECT_STREQ("keep", out);
    // "To:" is 3 bytes, the space 1, "abc" 3 and CR LF 2. The size must agree with the distance
    // the returned pointer moves, as checked below.
    EXPECT_EQ(9, HeaderLineSize("To:", "abc"));
    char *end = FormatHeaderLine("To:", "abc", out);
    EXPECT_EQ(out + 9, end);
    EXPECT_STREQ("To: abc\r\n", out);
}

TEST(AddMailRecord, GrowsInFewStepsAndKeepsOrder)
{
    long live = OsLiveBlocks();
    MailList *list = CreateMailList();
    ASSERT_NE(nullptr, list);
    enum { Count = 100000 };
    OsClearFaults();
    // Slots 0, 7, 14 and so on get a record and the others null, so a null entry has to count as
    // an add and take up a slot of its own.
    for (int i = 0; i < Count; i++)
        ASSERT_EQ(1, AddMailRecord(list, i % 7 ? nullptr : NewRecord()));
    // A record allocation per seventh slot, the rest are the array's growth: a handful of
    // steps, where growing one slot at a time would take one per add.
    long growth = OsFaultCalls(OsFaultAlloc) - (Count + 6) / 7;
    EXPECT_LT(growth, 40);
    EXPECT_EQ(Count, list->recordCount);
    EXPECT_GE(list->capacity, Count);
    // Bounds the spare room: at 100000 entries the capacity must stay below 150016, so doubling
    // past that point would fail here.
    EXPECT_LT(list->capacity, Count + Count / 2 + 16);
    for (int i = 0; i < Count; i++)
        ASSERT_EQ(i % 7 == 0, list->records[i] != nullptr) << i;
    ClearMailList(list);
    OsFree(list);
    EXPECT_EQ(live, OsLiveBlocks());
}

TEST(AddMailRecord, LeavesTheListAsItWasWhenTheArrayCannotGrow)
{
    long live = OsLiveBlocks();
    MailList *list = CreateMailList();
    ASSERT_NE(nullptr, list);
    // Stops only when at least 40 records are held and no slot is spare, so the next add has to
    // grow the array.
    while (list->recordCount < 40 || list->recordCount < list->capacity) {
        MailRecord *record = NewRecord();
        record->no = list->recordCount;
        ASSERT_EQ(1, AddMailRecord(list, record));
    }
    int count = list->recordCount;
    // Made before the fault is armed; otherwise this allocation would be the one to fail and the
    // array's growth would not be tested.
    MailRecord *refused = NewRecord();
    OsInjectFault(OsFaultAlloc, 1, 1);
    // With every allocation failing, the add returns 0 and does not take the record over, so the
    // same pointer can be offered again below.
    EXPECT_EQ(0, AddMailRecord(list, refused));
    OsClearFaults();
    EXPECT_EQ(count, list->recordCount);
    EXPECT_EQ(count, list->capacity);
    for (int i = 0; i < count; i++)
        ASSERT_EQ(i, list->records[i]->no) << "the records survive a failed growth";

    // When the larger step cannot be had, one slot more still is.
    OsInjectFault(OsFaultAlloc, 1, 0);
    EXPECT_EQ(1, AddMailRecord(list, refused));
    OsClearFaults();
    EXPECT_EQ(count + 1, list->capacity);
    EXPECT_EQ(refused, list->records[count]);
    for (int i = 0; i < count; i++)
        ASSERT_EQ(i, list->records[i]->no);
    ClearMailList(list);
    OsFree(list);
    EXPECT_EQ(live, OsLiveBlocks());
}

TEST(ClearMailList, FreesRecordsSkipsNullSlotsAndKeepsTheBlock)
{
    long live = OsLiveBlocks();
    MailList *list = CreateMailList();
    ASSERT_NE(nullptr, list);
    // Set to a value other than zero so that the check after the clear can tell a kept flag from a
    // reset one.
    list->utf8 = 1;
    MailRecord *record = NewRecord();
    SetField(&record->subject, "s");
    SetField(&record->keptHeaders, "X-File: f\r\n");
    SetField(&record->body, "b");
    // The null slot comes first: a clear that stopped at it would leave the record behind it
    // allocated, and the live count would show that.
    ASSERT_EQ(1, AddMailRecord(list, nullptr));
    ASSERT_EQ(1, AddMailRecord(list, record));
    ClearMailList(list);
    EXPECT_EQ(nullptr, list->records);
    EXPECT_EQ(0, list->recordCount);
    EXPECT_EQ(0, list->capacity);
    EXPECT_EQ(1, list->utf8);
    ClearMailList(list); // a cleared list clears again
    ClearMailList(nullptr);
    // Clearing releases the array and the records but not the list's own block, which the caller
    // still has to free.
    OsFree(list);
    EXPECT_EQ(live, OsLiveBlocks());

    OsInjectFault(OsFaultAlloc, 1, 0);
    EXPECT_EQ(nullptr, CreateMailList());
    OsClearFaults();
}
