// Header fields of a record in UTF-8, for appending to a UTF-8 mailbox.
#include "mailbox/record_utf8.h"

#include "common/str.h"
#include "mailbox/mail_record.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

// Mixes converted and unconverted fields in one record: the subject and the body start from the
// same bytes, so only the field they sit in can explain the different results.
TEST(ConvertRecordToUtf8, ConvertsHeaderFieldsAndKeepsTheBody)
{
    MailRecord *r = (MailRecord *)OsAlloc(sizeof(MailRecord));
    ASSERT_NE(r, nullptr);
    r->subject = StrDup("\x8C\x8F\x96\xBC");    // 件名
    r->from = StrDup("\x8D\xB2\x93\xA1 <a@b>"); // 佐藤 <a@b>
    // Pure ASCII has the same bytes in both encodings.
    r->date = StrDup("2004/04/06 10:20:30");
    r->body = StrDup("\x8C\x8F\x96\xBC");
    r->status = 1;
    ASSERT_EQ(ConvertRecordToUtf8(r), 1);
    EXPECT_BYTES("\xE4\xBB\xB6\xE5\x90\x8D", r->subject);
    EXPECT_BYTES("\xE4\xBD\x90\xE8\x97\xA4 <a@b>", r->from);
    EXPECT_BYTES("2004/04/06 10:20:30", r->date);
    EXPECT_BYTES("\x8C\x8F\x96\xBC", r->body) << "bodies keep their bytes";
    EXPECT_EQ(r->to, nullptr) << "absent fields stay absent";
    FreeMailRecord(r);
}

// Makes the conversion fail at its first allocation, then at its second, and so on, until it
// succeeds or four rounds are done.
TEST(ConvertRecordToUtf8, ChangesNothingWhenMemoryRunsOut)
{
    MailRecord *r = (MailRecord *)OsAlloc(sizeof(MailRecord));
    ASSERT_NE(r, nullptr);
    r->subject = StrDup("\x8C\x8F\x96\xBC");
    r->from = StrDup("\x8D\xB2\x93\xA1");
    // Counted after the setup, so the record and its two strings are part of the balance.
    long before = OsLiveBlocks();
    for (long n = 1; n <= 4; n++) {
        SCOPED_TRACE(n);
        // Sticky: allocation n and those after it fail, until the faults are cleared.
        OsInjectFault(OsFaultAlloc, n, 1);
        int ok = ConvertRecordToUtf8(r);
        OsClearFaults();
        // A success has replaced the fields, so the checks for old bytes below no longer apply.
        if (ok)
            break;
        EXPECT_BYTES("\x8C\x8F\x96\xBC", r->subject);
        EXPECT_BYTES("\x8D\xB2\x93\xA1", r->from);
        EXPECT_EQ(OsLiveBlocks(), before);
    }
    FreeMailRecord(r);
}
