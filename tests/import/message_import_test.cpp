// Message import: the field mapping, the identifiers, the body rules and failure handling.
#include "import/message_import.h"

#include <string.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "mailbox/mail_record.h"
#include "mailbox/mailbox_reader.h"
#include "mailbox/mailbox_writer.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace
{

// Imports the text (null: a message that could not be read) as the pipeline does, and adds the
// record to `list`; returns 0 when no record could be had.
int ImportInto(MailList *list, const char *text, long size, ImportFacts *facts = nullptr)
{
    MailRecord *record = ImportMessageRecord(text, size, 0, facts);
    if (!record)
        return 0;
    // The list owns the record once it is added, and ClearMailList frees it. When adding fails the
    // record is still ours and has to be freed here. The result is 1 even so: it tells that a
    // record was made, not that the list holds it.
    if (!AddMailRecord(list, record))
        FreeMailRecord(record);
    return 1;
}

// ImportInto for the message file at `path`, read whole here (a missing file or a directory is
// a message that could not be read).
int ImportFile(MailList *list, const std::string &path)
{
    // Checked before reading, so a directory is not opened as a file. ReadBytes can clear ok as
    // well, and either way the importer gets a null text, which is not the same as the empty text
    // of an empty file.
    bool ok = std::filesystem::is_regular_file(path);
    std::string text = ok ? ReadBytes(path, &ok) : "";
    return ImportInto(list, ok ? text.c_str() : nullptr, (long)text.size());
}

// Imports one message text into a fresh list and keeps the record for inspection.
struct Imported {
    // The struct owns the list; record points into it and dies with it. It stays null unless
    // exactly one record was added, so the tests assert on it before they read a field.
    MailList *list = nullptr;
    MailRecord *record = nullptr;
    explicit Imported(const std::string &text)
    {
        list = CreateMailList();
        EXPECT_EQ(ImportInto(list, text.c_str(), (long)text.size()), 1);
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
    // Each line gets a CR LF, the last one too, so an empty string in the list makes the blank
    // line that ends the headers.
    std::string out;
    for (const char *line : lines)
        out += std::string(line) + "\r\n";
    return out;
}

} // namespace

TEST(ImportMessageRecord, TakesBracketedIdThenUidlThenDateAndFrom)
{
    struct Row {
        // The id is the first of these that gives something: the part of Message-ID in angle
        // brackets, the raw X-UIDL, or the raw Date, a dot and the raw From. The dot is written
        // even when both are missing, so the id is not empty.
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

TEST(ImportMessageRecord, ReducesReferencesToParentAndOneMore)
{
    struct Row {
        // The parent is the bracketed part of In-Reply-To or, failing that, the last reference.
        // The references field then gets the last reference that differs from the parent: with
        // parent <c3> in <a1> <b2> <c3> it is <b2>, with parent <x9> it is <c3>. When none is
        // left, as for <a1> <a1>, the field stays null.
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

TEST(ImportMessageRecord, MapsHeadersToFields)
{
    // Bcc, Content-Length, X-MailBox and X-Attach name things a mailbox record has fields for, yet
    // a received message must not set them.
    Imported m(Crlf({"To: a", "Subject: =?ISO-2022-JP?B?GyRCJDMbKEI=?=", "To: b", "Cc: c", "cc: d",
                     "Reply-To: r@x", "Bcc: hidden", "Content-Length: 99", "X-MailBox: box",
                     "X-Attach: file", "X-UIDL: u7", "", "text"}));
    ASSERT_NE(m.record, nullptr);
    const MailRecord *r = m.record;
    EXPECT_EQ(Field(r->to), "a,b") << "every To: joined by a comma";
    EXPECT_EQ(Field(r->cc), "c,d");
    // The word holds ESC $ B, the pair 0x24 0x33 and ESC ( B. The pair converts to 0x82 0xB1, so
    // the Subject is stored in Shift_JIS.
    EXPECT_BYTES("\x82\xB1", Field(r->subject));
    EXPECT_EQ(Field(r->replyTo), "r@x");
    EXPECT_EQ(Field(r->uidl), "u7");
    EXPECT_EQ(Field(r->messageId), "u7");
    EXPECT_EQ(r->bcc, nullptr) << "Bcc of the message is ignored";
    // 161 bytes of header lines, 2 for the blank line and 6 for the text line.
    EXPECT_EQ(Field(r->size), "169") << "the message's own size, not its Content-Length";
    EXPECT_EQ(r->mailBox, nullptr);
    EXPECT_EQ(r->attach, nullptr);
    EXPECT_EQ(r->no, 0);
    EXPECT_EQ(r->multipart, 0);
}

TEST(ImportMessageRecord, UnfoldsKeepingTheBlankButNotBetweenEncodedWords)
{
    // The two words hold the pairs 0x3B 0x33 and 0x45 0x44, which become 0x8E 0x52 and 0x93 0x63.
    // The blank between them belongs to the fold and goes, while the tab before the address parts
    // a word from plain text and stays as a space.
    Imported m(
        Crlf({"Subject: parsing message", " headers", "From: =?ISO-2022-JP?B?GyRCOzMbKEI=?=",
              " =?ISO-2022-JP?B?GyRCRUQbKEI=?=", "\t<yamada@example.jp>", "To:", " a@b", "", "x"}));
    ASSERT_NE(m.record, nullptr);
    EXPECT_EQ(Field(m.record->subject), "parsing message headers") << "words folded apart";
    EXPECT_BYTES("\x8eR\x93"
                 "c <yamada@example.jp>",
                 Field(m.record->from))
        << "adjacent encoded words join; the fold's tab before the address is one space";
    EXPECT_EQ(Field(m.record->to), "a@b") << "a value on its continuation line";
}

TEST(ImportMessageRecord, DecodesTextBodiesOnly)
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
        // In the quoted-printable row =3D gives =, and the = at the line end is a soft break that
        // joins the c to the line.
        EXPECT_BYTES(row.storedBody, Field(m.record->body));
        // The encoding must agree with the stored body. A decoded body has none, or it would be
        // decoded a second time when shown; a body left in base64 keeps the name. The multipart
        // body has none either, although the message said 7bit.
        EXPECT_EQ(Field(m.record->encoding), row.encoding);
        EXPECT_EQ(m.record->multipart, row.multipart);
        EXPECT_EQ(m.record->status, 1);
        EXPECT_EQ(m.record->mark, 1);
        EXPECT_EQ(m.record->download, 1) << "a complete message is not shown greyed";
    }
}

TEST(ImportMessageRecord, MarksEveryMessageReadWholeAsReceived)
{
    struct Row {
        std::string text;
        const char *why;
    } rows[] = {
        {"Subject: x\r\nFrom: a\r\n", "header area never ends"},
        {"Subject: x\r\n\r\n", "empty body"},
        {"", "empty message file"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // None of the three has a body, but each was read to its end, and that is what counts: the
        // text pointer is not null even when the length is 0.
        Imported m(row.text);
        ASSERT_NE(m.record, nullptr);
        EXPECT_EQ(m.record->body, nullptr);
        EXPECT_EQ(m.record->status, 1);
        EXPECT_EQ(m.record->mark, 1);
        EXPECT_EQ(m.record->download, 1) << "nPOP would grey it and refuse to open it";
        EXPECT_EQ(Field(m.record->size), std::to_string(row.text.size()));
    }

    // Written and loaded back, such a record is still received, with an empty body.
    Imported m("Subject: x\r\n\r\n");
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    ASSERT_EQ(WriteMailbox(path.c_str(), m.list), 1);
    // The size 14 goes out as Content-Length, and the dot that stands for a missing id as
    // Message-Id. The missing body is written as an empty line between the blank line and the lone
    // dot that ends the record.
    EXPECT_BYTES("Subject: x\r\nContent-Length: 14\r\nMessage-Id: .\r\nX-No: 0\r\n"
                 "X-Status: 1\r\nX-Download: 1\r\n\r\n\r\n.\r\n",
                 ReadBytes(path));
    MailList *loaded = CreateMailList();
    ASSERT_EQ(LoadMailbox(loaded, path.c_str(), nullptr), 1);
    ASSERT_EQ(loaded->recordCount, 1);
    EXPECT_EQ(loaded->records[0]->status, 1);
    EXPECT_EQ(loaded->records[0]->mark, 1);
    EXPECT_EQ(loaded->records[0]->download, 1);
    ClearMailList(loaded);
    OsFree(loaded);
}

TEST(ImportMessageRecord, LeavesAnUnreadMessageAllZero)
{
    MailList *list = CreateMailList();
    // A null text comes with a size of 123 here, and that size must not reach the record.
    ASSERT_EQ(ImportInto(list, nullptr, 123), 1);
    ASSERT_EQ(list->recordCount, 1);
    const MailRecord *r = list->records[0];
    EXPECT_EQ(Field(r->messageId), ".");
    EXPECT_EQ(r->size, nullptr) << "no size for a message that was not read";
    EXPECT_EQ(r->status, 0);
    EXPECT_EQ(r->mark, 0);
    EXPECT_EQ(r->download, 0);
    ClearMailList(list);
    OsFree(list);
}

TEST(ImportMessageRecord, TellsWhatTheKeptHeaderFieldsLeftUndecoded)
{
    const std::string good = Crlf({"From: =?UTF-8?B?44GC?= <a@example.jp>",
                                   "Subject: =?ISO-2022-JP?B?GyRCJDMbKEI=?= =?Shift_JIS?B?gqA=?=",
                                   "Date: Mon, 21 Dec 2026 10:00:00 +0900"});
    // A field counts when it is one the import decodes, such as Subject, To or Content-Type;
    // X-Mailer and Message-Id hold undecodable words without a flag. A Date that is not there sets
    // no flag, as the rows without one show, whereas an empty one sets ImportUndecodedDate. The
    // flags of several fields are combined.
    struct Row {
        std::string text;
        int undecoded;
        const char *why;
    } rows[] = {
        {good + "\r\nbody =?broken\r\n", 0, "all decoded; the body is not looked at"},
        {Crlf({"X-Mailer: =?X-OTHER?B?QUJD?= =?", "Message-Id: <=?a@b>",
               "Date: Mon, 21 Dec 2026 10:00:00 +0900"}),
         0, "fields that are not decoded do not count"},
        {Crlf({"Subject: =?X-OTHER?B?QUJD?="}), ImportUndecodedCharset, "Subject's charset"},
        {Crlf({"Content-Type: text/plain; name=\"=?ISO-8859-10?Q?a?=\""}), ImportUndecodedCharset,
         "a charset the platform lacks, in Content-Type"},
        {Crlf({"To: a@b", "To: =?UTF-8?B?QUJD"}), ImportUndecodedWord,
         "a second To, joined, with a word never closed"},
        {Crlf({"Cc: =?ISO-2022-JP?Z?abc?="}), ImportUndecodedWord, "Cc with an unknown encoding"},
        {Crlf({"Reply-To: =?broken"}), ImportUndecodedWord, "Reply-To"},
        {Crlf({"From: =?KOI8-X?Q?a?="}), ImportUndecodedCharset, "From"},
        {Crlf({"Date: sometime last week"}), ImportUndecodedDate, "a Date no pattern fits"},
        {Crlf({"Date:"}), ImportUndecodedDate, "an empty Date"},
        {Crlf({"Subject: =?X-OTHER?Q?a?= =?", "Date: 32 Foo 2026"}),
         ImportUndecodedCharset | ImportUndecodedWord | ImportUndecodedDate, "all three"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        MailList *list = CreateMailList();
        ImportFacts facts;
        // Filled with ones, so a field the import forgets to set shows up as a wrong value instead
        // of a lucky 0.
        memset(&facts, 0xFF, sizeof facts);
        ASSERT_EQ(ImportInto(list, row.text.c_str(), (long)row.text.size(), &facts), 1);
        EXPECT_EQ(row.undecoded, facts.undecoded);
        EXPECT_EQ(0, facts.incomplete);
        ClearMailList(list);
        OsFree(list);
    }

    MailList *list = CreateMailList();
    ImportFacts facts;
    ASSERT_EQ(ImportInto(list, nullptr, 0, &facts), 1);
    EXPECT_EQ(0, facts.undecoded) << "a message not read holds nothing";
    ClearMailList(list);
    OsFree(list);
}

TEST(ImportMessageRecord, StoresDotLinesAsNpopStoresThemReceived)
{
    // Dots are doubled at line starts because a line with a lone dot ends a record in the mailbox.
    // Line ends are settled first: YQouCi4uCg== decodes to the lines a, . and .. with bare LFs,
    // which become CR LF before the dot lines gain their dot.
    struct Row {
        std::string headers;
        std::string body;
        // In the block row the 4095 a's fill offsets 0 to 4094 and CR LF takes 4095 and 4096, so
        // the first dot is at 4097. The 4090 b's run from 4101 to 8190, the LF is at 8191 and the
        // second dot at 8192. A dot at the edge of a block still has to be recognised by the LF
        // before it.
        std::string stored;
        const char *why;
    } rows[] = {
        {"Subject: d\r\n", ".\r\n..\r\n.x\r\n./configure\r\nx.y\r\n",
         "..\r\n...\r\n..x\r\n../configure\r\nx.y\r\n", "every line starting with a dot"},
        {"Subject: d\r\n", ".", "..", "a body that is one dot"},
        {"Subject: d\r\n", "a\n.b\r.c\r\n", "a\n..b\r.c\r\n",
         "a bare LF starts a line, a lone CR does not"},
        {"Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n", "YQouCi4uCg==\r\n",
         "a\r\n..\r\n...\r\n", "decoded LF lines get CR LF first, then their dots"},
        {"Content-Type: multipart/mixed; boundary=b\r\n", "--b\r\n\r\n.x\r\n--b--\r\n",
         "--b\r\n\r\n..x\r\n--b--\r\n", "multipart bodies too"},
        {"Subject: d\r\n", "no dot\r\n", "no dot\r\n", "nothing to stuff"},
        // The body is searched in blocks of 4096 bytes: dot lines on either side of a bound.
        // (the first block is bytes 1 to 4096, the second 4097 to 8192)
        {"Subject: d\r\n", std::string(4095, 'a') + "\r\n.x\r\n" + std::string(4090, 'b') + "\n.y",
         std::string(4095, 'a') + "\r\n..x\r\n" + std::string(4090, 'b') + "\n..y",
         "a dot first in the second block, and one last in it"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        Imported m(row.headers + "\r\n" + row.body);
        ASSERT_NE(m.record, nullptr);
        EXPECT_BYTES(row.stored, Field(m.record->body));
    }
}

TEST(ImportMessageRecord, DotLinesSurviveWriteLoadWrite)
{
    Imported m("Subject: dots\r\n\r\n.\r\n..\r\n.x\r\nend\r\n");
    ASSERT_NE(m.record, nullptr);
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    ASSERT_EQ(WriteMailbox(path.c_str(), m.list), 1);
    std::string first = ReadBytes(path);
    // The file holds the stuffed lines, then the line end and the lone dot that close the record.
    // The first body line, written unstuffed, would have ended it early.
    EXPECT_NE(first.find("\r\n\r\n..\r\n...\r\n..x\r\nend\r\n\r\n.\r\n"), std::string::npos)
        << HexDump(first);

    MailList *loaded = CreateMailList();
    ASSERT_EQ(LoadMailbox(loaded, path.c_str(), nullptr), 1);
    ASSERT_EQ(loaded->recordCount, 1);
    EXPECT_BYTES("..\r\n...\r\n..x\r\nend\r\n", Field(loaded->records[0]->body))
        << "the loaded body is not unstuffed";
    // Writes over the file just read. Equal bytes mean that the stuffing belongs to the import:
    // writer and reader neither add nor remove a dot, so a mailbox does not grow when it is saved
    // again.
    ASSERT_EQ(WriteMailbox(path.c_str(), loaded), 1);
    EXPECT_BYTES(first, ReadBytes(path)) << "nor stuffed a second time";
    ClearMailList(loaded);
    OsFree(loaded);
}

TEST(ImportMessageRecord, GivesDecodedTextBodiesCrLfLineEnds)
{
    struct Row {
        // The base64 row decodes to three lines parted by bare LFs, which become CR LF. The
        // quoted-printable row decodes to a CR b CR LF c LF and then the line's own CR LF: a CR
        // with an LF after it counts as one line end, so b gains nothing, and c ends up with two.
        // The 7bit row keeps its bare LF, since nothing was decoded.
        std::string headers;
        std::string body;
        std::string stored;
        const char *encoding;
        const char *why;
    } rows[] = {
        {"Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n",
         "b25lCnR3bwpsYXN0\r\n", "one\r\ntwo\r\nlast", "<none>", "base64 with LF line ends"},
        {"Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n",
         "a=0Db=0D=0Ac=0A\r\n", "a\r\nb\r\nc\r\n\r\n", "<none>",
         "quoted-printable: a lone CR and a bare LF"},
        {"Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n", "a\nb\r\n", "a\nb\r\n",
         "<none>", "a body that was not decoded keeps its bytes"},
        {"Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n",
         "YQpi\r\n", "YQpi\r\n", "base64", "not text: untouched"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        Imported m(row.headers + "\r\n" + row.body);
        ASSERT_NE(m.record, nullptr);
        EXPECT_BYTES(row.stored, Field(m.record->body));
        EXPECT_EQ(Field(m.record->encoding), row.encoding);
    }
}

TEST(ImportMessageRecord, KeepsATextBodyWhoseDecodingHoldsANulAsItCame)
{
    // Record strings end at the first NUL, so such a decoding cannot be stored. The base64 row
    // starts FF FE 48 00, which would leave three bytes of the text. The undecoded body is kept
    // together with its encoding name instead.
    struct Row {
        const char *encoding;
        std::string body;
        const char *why;
    } rows[] = {
        {"base64", "//5IAGkACgA=\r\n", "a UTF-16 text body would end after its first letter"},
        {"quoted-printable", "ab=00cd\r\n", "a quoted-printable =00"},
        {"quoted-printable", ".=00\r\n", "kept as it came, but for the dot rule"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        Imported m("Content-Type: text/plain; charset=UTF-16\r\nContent-Transfer-Encoding: " +
                   std::string(row.encoding) + "\r\n\r\n" + row.body);
        ASSERT_NE(m.record, nullptr);
        // The dot rule applies to the undecoded text as well, so .=00 is stored as ..=00.
        std::string expected = row.body[0] == '.' ? "." + row.body : row.body;
        EXPECT_BYTES(expected, Field(m.record->body));
        EXPECT_EQ(Field(m.record->encoding), row.encoding) << "nPOP decodes it when shown";
    }
}

namespace
{

// Every header string of the record, the fields the importer fills.
std::vector<std::pair<const char *, const char *>> HeaderFields(const MailRecord *r)
{
    // The pointers are borrowed from the record, hold as long as it does and may be null. Fields
    // the import leaves alone, such as bcc and mailBox, are not listed.
    return {{"from", r->from},
            {"to", r->to},
            {"cc", r->cc},
            {"date", r->date},
            {"subject", r->subject},
            {"size", r->size},
            {"replyTo", r->replyTo},
            {"contentType", r->contentType},
            {"encoding", r->encoding},
            {"messageId", r->messageId},
            {"uidl", r->uidl},
            {"inReplyTo", r->inReplyTo},
            {"references", r->references}};
}

} // namespace

TEST(ImportMessageRecord, AFieldThatStartsWithControlsReadsBackAsWritten)
{
    // Controls become spaces, and the blanks a field would then start with go: the reader
    // skips them, so a field made of them would not read back, and a long run made the record
    // look to the reader like less than half of its bytes, refusing our own mailbox.
    std::string text = "From: a@example.jp\r\nContent-Type:" + std::string(220, '\x12') +
                       "text/plain\r\nSubject: =?UTF-8?Q?=01=20x?=\r\n\r\nbody\r\n";
    Imported m(text);
    ASSERT_NE(m.record, nullptr);
    EXPECT_BYTES("text/plain", Field(m.record->contentType));
    // =01 becomes a space and =20 is one, so both are dropped and x remains. The blanks appear
    // when the word is decoded, so trimming the raw header would not reach them.
    EXPECT_BYTES("x", Field(m.record->subject));
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    ASSERT_EQ(WriteMailbox(path.c_str(), m.list), 1);
    MailList *loaded = CreateMailList();
    ASSERT_EQ(LoadMailbox(loaded, path.c_str(), nullptr), 1);
    ASSERT_EQ(loaded->recordCount, 1);
    EXPECT_BYTES("text/plain", Field(loaded->records[0]->contentType));
    ClearMailList(loaded);
    OsFree(loaded);
}

TEST(ImportMessageRecord, WritesNoLineBreakOfTheMessagesOwn)
{
    // A line end decoded from an encoded word, a lone CR or LF in a raw value, a JIS escape
    // the converter does not know between a CR and an LF, and bytes that a shift-out run of
    // the whole-value JIS pass turns into CR and LF: none may become a line of the record,
    // and none a "." line that ends it.
    const std::string forged = "=0D=0A.=0D=0AX-Status: 9=0D=0A";
    // The headers that fill a record field are here, each with a line end in some form. The second
    // To has the least obvious one: ESC $ B and a shift-out come first, so the decoded 0x8D and
    // 0x8A gain 0x80 modulo 256 and turn into 0x0D and 0x0A. Line breaks therefore have to be
    // replaced after the JIS pass, not before it.
    std::string text = "Subject: =?X?Q?a" + forged +
                       "?= =?UTF-8?B?44GCDQouDQo=?=\r\n"
                       "From: =?ISO-2022-JP?Q?=1B$B$\"=1B(B" +
                       forged +
                       "?=\r\n"
                       "To: \x1b$B$\"\x1b(B\r\x1b*x\n.\r\n"
                       "To: \x1b$B\x0e=?X?Q?=8D=8A.?=\r\n"
                       "Cc: c\rd\ne\x01"
                       "f\tg\r\n"
                       "Reply-To: =?X?B?YQ0KLg0KYg==?=\r\n"
                       "Content-Type: application/x; x=\"=?X?Q?" +
                       forged +
                       "?=\"\r\n"
                       "Content-Transfer-Encoding: 7bit\rX-Status: 9\r\n"
                       "Date: x\n.\r\n"
                       "Message-ID: <a\r.\nb>\r\n"
                       "X-UIDL: u\x01\n.\r\n"
                       "In-Reply-To: <p\n.>\r\n"
                       "References: <r\r1> <r\n2>\r\n"
                       "\r\nbody\r\n";
    Imported m(text);
    ASSERT_NE(m.record, nullptr);
    for (const auto &field : HeaderFields(m.record)) {
        SCOPED_TRACE(field.first);
        // A field that was not filled would prove nothing, and a null must not reach strpbrk.
        ASSERT_NE(field.second, nullptr);
        EXPECT_EQ(strpbrk(field.second, "\r\n"), nullptr) << HexDump(field.second);
    }
    EXPECT_BYTES("a  .  X-Status: 9  \x82\xa0  .  ", Field(m.record->subject))
        << "decoded line ends and controls become spaces";
    EXPECT_BYTES("c d e f g", Field(m.record->cc)) << "decoded: every control, the tab too";
    EXPECT_BYTES("u\x01 .", Field(m.record->uidl)) << "raw: line breaks only";
    EXPECT_BYTES("7bit X-Status: 9", Field(m.record->encoding));

    // Written and read back, it is one record with the fields it had.
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    ASSERT_EQ(WriteMailbox(path.c_str(), m.list), 1);
    MailList *loaded = CreateMailList();
    ASSERT_EQ(LoadMailbox(loaded, path.c_str(), nullptr), 1);
    ASSERT_EQ(loaded->recordCount, 1);
    const MailRecord *r = loaded->records[0];
    EXPECT_EQ(r->keptHeaders, nullptr) << "no line of the message's own";
    // Had one of the X-Status: 9 texts become a line of its own, the reader could have taken the 9
    // from it.
    EXPECT_EQ(r->status, 1);
    EXPECT_BYTES(Field(m.record->subject), Field(r->subject));
    EXPECT_BYTES("body\r\n", Field(r->body));
    ClearMailList(loaded);
    OsFree(loaded);
}

TEST(ImportMessageRecord, GivesTheRecordTheSizeOfTheFile)
{
    ScratchDir dir;
    std::string path = dir.Join("0001.alm");
    // The length is given because the literal would otherwise end at its NUL, 16 bytes in. The 20
    // bytes are 14 of headers with the blank line and 6 of body, the NUL among them.
    ASSERT_TRUE(WriteBytes(path, std::string("Subject: a\r\n\r\nbo\0dy\r\n", 20)));
    MailList *list = CreateMailList();
    ASSERT_EQ(ImportFile(list, path), 1);
    ASSERT_EQ(list->recordCount, 1);
    EXPECT_EQ(Field(list->records[0]->size), "20") << "every byte of the file, past a NUL too";
    ClearMailList(list);
    OsFree(list);
}

TEST(ImportMessageRecord, UnreadableMessageStillGivesARecord)
{
    ScratchDir dir;
    std::string missing = dir.Join("0001.alm");
    MailList *list = CreateMailList();
    ASSERT_NE(list, nullptr);
    // A file that cannot be read still gives 1 and a record with little more than its id, so the
    // message keeps its place in the list.
    EXPECT_EQ(ImportFile(list, missing), 1);
    EXPECT_EQ(ImportFile(list, dir.Path()), 1) << "a directory reads as no text";
    ASSERT_EQ(list->recordCount, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(Field(list->records[i]->messageId), ".");
        EXPECT_EQ(list->records[i]->subject, nullptr);
        EXPECT_EQ(list->records[i]->size, nullptr);
        EXPECT_EQ(list->records[i]->status, 0);
        EXPECT_EQ(list->records[i]->download, 0);
    }
    EXPECT_FALSE(FileExists(missing)) << "the import never creates a message file";
    ClearMailList(list);
    OsFree(list);
}

TEST(ImportMessageRecord, ReadsTheFileByItsLengthWithNulBytesAsSpaces)
{
    ScratchDir dir;
    std::string path = dir.Join("stray_zero.alm");
    // The 33 bytes hold three NULs: one in the header, one in the body and one as the very last
    // byte. The text is read by this length, and a NUL within it becomes a space, so the lines
    // behind it are not lost.
    ASSERT_TRUE(WriteBytes(path, std::string("Subject: a\0\r\n\r\nbo\0dy\r\nSubject: b\0", 33)));
    MailList *list = CreateMailList();
    ASSERT_EQ(ImportFile(list, path), 1);
    ASSERT_EQ(list->recordCount, 1);
    EXPECT_EQ(Field(list->records[0]->subject), "a ");
    // The second Subject line comes after the blank line and is body text, so it does not replace
    // the first.
    EXPECT_EQ(Field(list->records[0]->body), "bo dy\r\nSubject: b ")
        << "a NUL as the last byte too";
    EXPECT_EQ(Field(list->records[0]->size), "33");
    ClearMailList(list);
    OsFree(list);
}

TEST(ImportMessageRecord, SurvivesEveryAllocationFailing)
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
    ASSERT_EQ(ImportFile(list, path), 1);
    // Read before the clean-up. The list was made within this count, while the loop below makes
    // its list before the fault is set, so n up to total covers the import to its last allocation.
    long total = OsFaultCalls(OsFaultAlloc);
    ClearMailList(list);
    OsFree(list);
    // The clean run must free what it took, or the leak check in the loop would blame the faults.
    ASSERT_EQ(OsLiveBlocks(), before);
    ASSERT_GT(total, 5);

    // The first round fails just the nth allocation and lets later ones succeed, so the import has
    // to cope with a gap in the middle. The second fails the nth and those after it, as when
    // memory is used up.
    for (int sticky = 0; sticky <= 1; sticky++) {
        for (long n = 1; n <= total; n++) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << (sticky ? " on" : " once"));
            // Made before the fault is set, so the fault hits the import and not the list.
            list = CreateMailList();
            ASSERT_NE(list, nullptr);
            OsInjectFault(OsFaultAlloc, n, sticky);
            int result = ImportFile(list, path);
            OsClearFaults();
            // A result of 1 with an empty list is allowed as well: the record was made, but adding
            // it failed and ImportInto freed it.
            if (result == 0) {
                EXPECT_EQ(list->recordCount, 0) << "no record when the record itself failed";
            } else if (list->recordCount == 1) {
                const MailRecord *r = list->records[0];
                // A lost body is accepted, but a body that is there has to be marked as received,
                // or a complete message would be shown greyed.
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

TEST(ImportMessageRecord, RealisticMessagesGiveTheReviewedMailbox)
{
    ScratchDir dir;
    MailList *list = CreateMailList();
    ASSERT_NE(list, nullptr);
    std::string messages = CopyFixtureFolder(dir, "import");
    // The order counts, since the mailbox written from the list is compared as a whole.
    for (const char *name : {"0001", "0002", "0003", "0004", "0005", "dot_lines", "empty_body",
                             "folded_subject", "base64_lf_body", "utf16_body", "injected_lines"}) {
        std::string path = messages + "/" + name + ".alm";
        // ImportFile returns 1 for a missing file too, so without this a lost fixture would show
        // up just as a difference in the output.
        ASSERT_TRUE(FileExists(path)) << path;
        EXPECT_EQ(ImportFile(list, path), 1);
    }
    std::string out = dir.Join("MailBox1.dat");
    EXPECT_EQ(WriteMailbox(out.c_str(), list), 1);
    ClearMailList(list);
    OsFree(list);
    // ExpandDates runs over the expected side alone, because the text of a formatted date depends
    // on the platform.
    EXPECT_BYTES(ExpandDates(ReadBytes(FixturePath("import/expected.dat"))), ReadBytes(out));
}

// The mail of the Outlook Express years as its sender wrote it: what each fixture's record holds
// where nPOP would otherwise show garbage, and what the import says it changed.
TEST(ImportMessageRecord, ShowsTheErasMailAsItsSenderWroteIt)
{
    // Japanese in a Subject is converted to Shift_JIS, while a body keeps its bytes and gets a
    // charset in Content-Type instead. For unlabelled_sjis the charset goes behind the parameter
    // that was there, giving text/plain; format=flowed; charset=Shift_JIS. In unlabelled_ambiguous
    // the text fits no Japanese encoding, so there is neither a charset nor a flag.
    struct Row {
        const char *file;
        const char *subject; // null: not looked at
        const char *contentType;
        std::string body; // empty: not looked at
        int changed;
        const char *why;
    } rows[] = {
        {"oe_folded_jis",
         "Re: meeting \x89\xEF\x8B"
         "c\x82\xCC\x82\xA8\x92m\x82\xE7\x82\xB9",
         "text/plain; charset=\"iso-2022-jp\"", "", 0,
         "a fold's tab is one space: nPOP finds the charset of a folded Content-Type"},
        {"oe_folded_utf8_base64", nullptr, "text/plain; charset=\"utf-8\"",
         "caf\xC3\xA9 cr\xC3\xA8me \xF0\x9F\x8D\xA3 \xCE\xA9\r\nZo\xC3\xAB "
         "\xC3\x85ngstr\xC3\xB6m\r\n",
         0, "folded Content-Type, base64 UTF-8 body decoded, its bytes kept"},
        {"oe_folded_latin1_qp", "Re: the concert", "text/plain; charset=\"iso-8859-1\"",
         "Zo\xEB \xC5ngstr\xF6m: caf\xE9 cr\xE8me, merci.\r\n", 0,
         "folded Subject and Content-Type, quoted-printable Latin-1 body"},
        {"unlabelled_jis",
         "\x82\xB2\x88\xA5\x8E"
         "A",
         "text/plain; charset=ISO-2022-JP",
         "\x1B$B$*@$OC$K$J$j$^$9!#\x1B(B\r\n\x1B$B;3ED$G$9!#\x1B(B\r\n", ImportLabelledIso2022Jp,
         "no Content-Type at all: a JIS body is labelled, its bytes kept"},
        {"unlabelled_eucjp", nullptr, "text/plain; charset=EUC-JP",
         "\xA4\xAA\xC0\xA4\xCF\xC3\xA4\xCB\xA4\xCA\xA4\xEA\xA4\xDE\xA4\xB9\xA1\xA3\r\n"
         "\xBB\xB3\xC5\xC4\xA4\xC7\xA4\xB9\xA1\xA3\r\n",
         ImportLabelledEucJp, "text/plain without a charset: an EUC-JP body"},
        {"unlabelled_sjis", nullptr, "text/plain; format=flowed; charset=Shift_JIS",
         "\x82\xA8\x90\xA2\x98"
         "b\x82\xC9\x82\xC8\x82\xE8\x82\xDC\x82\xB7\x81"
         "B\r\n"
         "\x8ER\x93"
         "c\x82\xC5\x82\xB7\x81"
         "B\r\n",
         ImportLabelledShiftJis, "other parameters, no charset: a Shift_JIS body"},
        {"unlabelled_ambiguous", nullptr, "text/plain;", "un caf\xE9, deux cr\xE8mes\r\n", 0,
         "8-bit text that is no Japanese encoding gets no label"},
        {"katakana_subject",
         "\x90V \xB6\xC0\xB6\xC5 \x83"
         "e\x83X\x83g",
         nullptr, "", 0, "ESC ( I: half-width katakana in a Subject"},
        {"mislabelled_word",
         "\x82\xA8\x8C\xA9\x95\x91\x82\xA2\x90\x5C\x82\xB5\x8F\xE3\x82\xB0\x82\xDC\x82\xB7",
         nullptr, "", 0, "an unknown label holding JIS is converted as ISO-2022-JP"},
        {"eucjp_raw_subject",
         "\x89\xEF\x8B"
         "c\x82\xCC\x82\xA8\x92m\x82\xE7\x82\xB9",
         nullptr, "", 0, "raw EUC-JP header text"},
        {"nul_body", "nul in the body", nullptr, "before after\r\nsecond line\r\n",
         ImportChangedNul, "a NUL in the body: the rest of the body stays"},
        {"nul_subject", "a b", nullptr, "the body\r\n", ImportChangedNul,
         "a NUL in the Subject: the later headers and the body stay"},
        {"nul_binary_part", "binary part", nullptr,
         "--b1\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
         "Content-Transfer-Encoding: binary\r\n\r\nAB CD\r\n"
         "--b1\r\nContent-Type: text/plain; charset=US-ASCII\r\n\r\nthe last part\r\n--b1--\r\n",
         ImportChangedNul | ImportChangedNulInAttachment,
         "a NUL in a binary part: every later part stays, the note names the attachment"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        std::string text = ReadBytes(FixturePath(std::string("import/") + row.file + ".alm"));
        ASSERT_FALSE(text.empty()) << row.file;
        ImportFacts facts;
        // No list takes this record, so it is freed at the end of the pass.
        MailRecord *record = ImportMessageRecord(text.c_str(), (long)text.size(), 0, &facts);
        ASSERT_NE(record, nullptr);
        if (row.subject) {
            EXPECT_BYTES(row.subject, Field(record->subject));
        }
        if (row.contentType) {
            EXPECT_BYTES(row.contentType, Field(record->contentType));
        }
        if (!row.body.empty()) {
            EXPECT_BYTES(row.body, Field(record->body));
        }
        EXPECT_EQ(facts.changed, row.changed);
        // A label added to Content-Type or a NUL turned into a space does not change it.
        EXPECT_EQ(Field(record->size), std::to_string(text.size())) << "the file's own size";
        for (const auto &field : HeaderFields(record)) {
            // messageId is left out because it can be made of the raw Date and From. The
            // std::string makes this a comparison of the names and not of two pointers.
            if (field.second && field.first != std::string("messageId")) {
                EXPECT_EQ(strchr(field.second, '\t'), nullptr) << field.first;
            }
        }
        FreeMailRecord(record);
    }
}
