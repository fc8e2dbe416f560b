// Message import: the field mapping, the identifiers, the body rules and failure handling.
#include "import/message_import.h"

#include <string.h>

#include "mailbox/mail_record.h"
#include "mailbox/mailbox_writer.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace
{

// Imports one message text into a fresh list and keeps the record for inspection.
struct Imported {
    MailList *list = nullptr;
    MailRecord *record = nullptr;
    explicit Imported(const std::string &text)
    {
        list = CreateMailList();
        EXPECT_EQ(ImportMessageText(list, text.c_str()), 1);
        if (list && list->recordCount == 1)
            record = list->records[0];
    }
    ~Imported()
    {
        ClearMailList(list);
        OsFree(list);
    }
};

std::string Field(const char *value)
{
    return value ? std::string(value) : std::string("<none>");
}

std::string Crlf(std::initializer_list<const char *> lines)
{
    std::string out;
    for (const char *line : lines)
        out += std::string(line) + "\r\n";
    return out;
}

} // namespace

TEST(DeriveMessageId, TakesBracketedIdThenUidlThenDateAndFrom)
{
    struct Row {
        std::string headers;
        const char *messageId;
        const char *why;
    } rows[] = {
        {"Message-ID: text <a1> more\r\n", "<a1>", "bracketed part, any case of the name"},
        {"Message-Id: a1\r\nX-UIDL: U1\r\n", "U1", "unbracketed id falls back to X-UIDL"},
        {"X-UIDL: <u2>x\r\n", "<u2>x", "X-UIDL taken raw, no bracket reduction"},
        {"Date: Tue, 06 Apr 2004 10:20:30 +0900\r\nFrom: =?ISO-2022-JP?B?GyRCJDMbKEI=?= <a@b>\r\n",
         "Tue, 06 Apr 2004 10:20:30 +0900.=?ISO-2022-JP?B?GyRCJDMbKEI=?= <a@b>",
         "raw Date and raw From, encoded words left encoded"},
        {"Subject: x\r\n", ".", "none of the four headers"},
        {"From: a@b\r\n", ".a@b", "a missing Date contributes nothing"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        Imported m(row.headers + "\r\nbody\r\n");
        ASSERT_NE(m.record, nullptr);
        EXPECT_EQ(Field(m.record->messageId), row.messageId);
    }
}

TEST(BuildMailRecord, ReducesReferencesToParentAndOneMore)
{
    struct Row {
        const char *headers;
        const char *inReplyTo;
        const char *references;
        const char *why;
    } rows[] = {
        {"References: <a1> <b2> <c3>\r\nIn-Reply-To: <c3>\r\n", "<c3>", "<b2>",
         "last reference is the parent: keep the one before"},
        {"References: <a1> <b2> <c3>\r\nIn-Reply-To: <x9>\r\n", "<x9>", "<c3>",
         "parent differs from the last reference"},
        {"References: <a1> <b2>\r\n", "<b2>", "<a1>", "no In-Reply-To: the last is the parent"},
        {"References: <a1>\r\n", "<a1>", "<none>", "one reference only"},
        {"References: <a1> <a1>\r\n", "<a1>", "<none>", "repeated reference dropped"},
        {"In-Reply-To: a1\r\n", "<none>", "<none>", "unbracketed In-Reply-To, no References"},
        {"In-Reply-To: see <p1> (x)\r\n", "<p1>", "<none>", "In-Reply-To reduced to brackets"},
        {"References: <a1>\r\n <b2>\r\n\t<c3>\r\n", "<c3>", "<b2>",
         "folded References: the fold's blank goes, the segments stay"},
        {"References: <a1> junk <b2>  \r\n", "<b2>", "<a1>", "trailing blanks start no segment"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        Imported m(std::string(row.headers) + "\r\nbody\r\n");
        ASSERT_NE(m.record, nullptr);
        EXPECT_EQ(Field(m.record->inReplyTo), row.inReplyTo);
        EXPECT_EQ(Field(m.record->references), row.references);
    }
}

TEST(BuildMailRecord, MapsHeadersToFields)
{
    Imported m(Crlf({"To: a", "Subject: =?ISO-2022-JP?B?GyRCJDMbKEI=?=", "To: b", "Cc: c", "cc: d",
                     "Reply-To: r@x", "Bcc: hidden", "Content-Length: 99", "X-MailBox: box",
                     "X-Attach: file", "X-UIDL: u7", "", "text"}));
    ASSERT_NE(m.record, nullptr);
    const MailRecord *r = m.record;
    EXPECT_EQ(Field(r->to), "a,b") << "every To: joined by a comma";
    EXPECT_EQ(Field(r->cc), "c,d");
    EXPECT_BYTES("\x82\xB1", Field(r->subject));
    EXPECT_EQ(Field(r->replyTo), "r@x");
    EXPECT_EQ(Field(r->uidl), "u7");
    EXPECT_EQ(Field(r->messageId), "u7");
    EXPECT_EQ(r->bcc, nullptr) << "Bcc of the message is ignored";
    EXPECT_EQ(r->size, nullptr);
    EXPECT_EQ(r->mailBox, nullptr);
    EXPECT_EQ(r->attach, nullptr);
    EXPECT_EQ(r->no, 0);
    EXPECT_EQ(r->multipart, 0);
}

TEST(BuildMailRecord, DecodesTextBodiesOnly)
{
    struct Row {
        std::string headers;
        std::string body;
        const char *storedBody;
        const char *encoding;
        int multipart;
        const char *why;
    } rows[] = {
        {"Content-Type: multipart/mixed; boundary=x\r\nContent-Transfer-Encoding: 7bit\r\n",
         "--x\r\n\r\nQUJD\r\n--x--\r\n", "--x\r\n\r\nQUJD\r\n--x--\r\n", "<none>", 1,
         "multipart: no encoding, body raw"},
        {"Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: base64\r\n",
         "GyRCJDMbKEI=\r\n", "\x1b$B$3\x1b(B", "<none>", 0,
         "JIS text in base64: decoded to its JIS bytes, charset kept"},
        {"Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n",
         "QUJD\r\n", "QUJD\r\n", "base64", 0, "non-text body stays encoded"},
        {"Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n",
         "a=3Db=\r\nc\r\n", "a=bc\r\n", "<none>", 0, "quoted-printable text decoded"},
        {"Content-Transfer-Encoding: base64\r\n", "QUJD\r\n", "QUJD\r\n", "base64", 0,
         "no content type: left encoded"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        Imported m(row.headers + "\r\n" + row.body);
        ASSERT_NE(m.record, nullptr);
        EXPECT_BYTES(row.storedBody, Field(m.record->body));
        EXPECT_EQ(Field(m.record->encoding), row.encoding);
        EXPECT_EQ(m.record->multipart, row.multipart);
        EXPECT_EQ(m.record->status, 1);
        EXPECT_EQ(m.record->mark, 1);
        EXPECT_EQ(m.record->download, 1) << "a complete message is not shown greyed";
    }
}

TEST(BuildMailRecord, LeavesBodilessMessagesUnreceived)
{
    struct Row {
        std::string text;
        const char *why;
    } rows[] = {
        {"Subject: x\r\nFrom: a\r\n", "header area never ends"},
        {"Subject: x\r\n\r\n", "empty body"},
        {"", "empty message"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        Imported m(row.text);
        ASSERT_NE(m.record, nullptr);
        EXPECT_EQ(m.record->body, nullptr);
        EXPECT_EQ(m.record->status, 0);
        EXPECT_EQ(m.record->mark, 0);
        EXPECT_EQ(m.record->download, 0);
    }
}

TEST(ImportMessage, UnreadableMessageStillGivesARecord)
{
    ScratchDir dir;
    std::string missing = dir.Join("0001.alm");
    MailList *list = CreateMailList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImportMessage(list, missing.c_str()), 1);
    EXPECT_EQ(ImportMessage(list, dir.Path().c_str()), 1) << "a directory reads as no text";
    ASSERT_EQ(list->recordCount, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(Field(list->records[i]->messageId), ".");
        EXPECT_EQ(list->records[i]->subject, nullptr);
        EXPECT_EQ(list->records[i]->status, 0);
    }
    EXPECT_FALSE(FileExists(missing)) << "the import never creates a message file";
    ClearMailList(list);
    OsFree(list);
}

TEST(ImportMessage, NulByteEndsTheText)
{
    ScratchDir dir;
    std::string path = dir.Join("stray_zero.alm");
    ASSERT_TRUE(WriteBytes(path, std::string("Subject: a\r\n\r\nbo\0dy\r\nSubject: b\r\n", 33)));
    MailList *list = CreateMailList();
    ASSERT_EQ(ImportMessage(list, path.c_str()), 1);
    ASSERT_EQ(list->recordCount, 1);
    EXPECT_EQ(Field(list->records[0]->subject), "a");
    EXPECT_EQ(Field(list->records[0]->body), "bo");
    ClearMailList(list);
    OsFree(list);
}

TEST(ImportMessage, SurvivesEveryAllocationFailing)
{
    std::string text = ReadBytes(FixturePath("import/0002.alm"));
    ASSERT_FALSE(text.empty());
    ScratchDir dir;
    std::string path = dir.Join("0002.alm");
    ASSERT_TRUE(WriteBytes(path, text));

    // Count the allocations of one whole import.
    long before = OsLiveBlocks();
    OsClearFaults();
    MailList *list = CreateMailList();
    ASSERT_EQ(ImportMessage(list, path.c_str()), 1);
    long total = OsFaultCalls(OsFaultAlloc);
    ClearMailList(list);
    OsFree(list);
    ASSERT_EQ(OsLiveBlocks(), before);
    ASSERT_GT(total, 5);

    for (int sticky = 0; sticky <= 1; sticky++) {
        for (long n = 2; n <= total; n++) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << (sticky ? " on" : " once"));
            list = CreateMailList();
            ASSERT_NE(list, nullptr);
            OsInjectFault(OsFaultAlloc, n - 1, sticky);
            int result = ImportMessage(list, path.c_str());
            OsClearFaults();
            if (result == 0) {
                EXPECT_EQ(list->recordCount, 0) << "no record when the record itself failed";
            } else if (list->recordCount == 1) {
                const MailRecord *r = list->records[0];
                if (r->body) {
                    EXPECT_EQ(r->status, 1);
                    EXPECT_EQ(r->download, 1);
                }
            }
            ClearMailList(list);
            OsFree(list);
            EXPECT_EQ(OsLiveBlocks(), before) << "leaked a block";
        }
    }
}

TEST(ImportMessage, RealisticMessagesGiveTheReviewedMailbox)
{
    ScratchDir dir;
    MailList *list = CreateMailList();
    ASSERT_NE(list, nullptr);
    std::string messages = CopyFixtureFolder(dir, "import");
    for (const char *name : {"0001", "0002", "0003", "0004", "0005"}) {
        std::string path = messages + "/" + name + ".alm";
        ASSERT_TRUE(FileExists(path)) << path;
        EXPECT_EQ(ImportMessage(list, path.c_str()), 1);
    }
    std::string out = dir.Join("MailBox1.dat");
    EXPECT_EQ(WriteMailbox(out.c_str(), list), 1);
    ClearMailList(list);
    OsFree(list);
    EXPECT_BYTES(ExpandDates(ReadBytes(FixturePath("import/expected.dat"))), ReadBytes(out));
}
