// The mailbox reader: reading rules over exactly-sized texts (no NUL after them, as in a
// mapped file), write-load round trips, and the loads that must report failure.
#include "mailbox/mailbox_reader.h"

#include <limits.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mailbox/mailbox_writer.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/mailbox/mailbox_test_support.h"
#include "tests/support/test_support.h"

namespace
{

// Loads the text, as a file's bytes already in memory, into a new list; *resultOut is 1 when it
// loads.
MailList *LoadText(const std::string &text, int *resultOut)
{
    // The list is handed back whether the load succeeds or not, so the caller frees it with
    // FreeList in both cases.
    MailList *list = CreateMailList();
    *resultOut = LoadMailboxBytes(list, text) == MailboxLoaded;
    return list;
}

void FreeList(MailList *list)
{
    // The records and their array go first: once the list block is freed, nothing here leads to
    // them any more.
    ClearMailList(list);
    OsFree(list);
}

// A refused load must leave the list like a new one. Checking the array pointer as well as the
// counts catches an array that was emptied but kept allocated.
void ExpectEmpty(const MailList *list)
{
    EXPECT_EQ(nullptr, list->records);
    EXPECT_EQ(0, list->recordCount);
    EXPECT_EQ(0, list->capacity);
}

// The numbers of a record that has no state lines, as DescribeList prints them. There is no blank
// at the end, so a row can add either " subject=1" or just the line end.
const std::string Zeros = "no=0 status=0 mark=0 download=0 multipart=0";

} // namespace

// The list is written, loaded and described, then written a second time. The descriptions show
// that no field is lost, and the second file shows that a loaded list is written without any
// further change.
TEST(LoadMailbox, GivesBackWhatWriteMailboxWrote)
{
    MailList *list = CreateMailList();
    MailRecord *full = NewRecord();
    SetField(&full->from, "a@example.jp");
    SetField(&full->to, "b@example.jp, c@example.jp");
    SetField(&full->cc, "");
    SetField(&full->bcc, "d@example.jp");
    SetField(&full->date, "2024/05/01 10:20:30");
    SetField(&full->size, "1234");
    SetField(&full->subject, "\x93\xfa\x96\x7b\r\n\tfolded"); // Shift_JIS "Nihon", then a fold
    SetField(&full->replyTo, "r@example.jp");
    SetField(&full->contentType, "text/plain; charset=ISO-2022-JP");
    SetField(&full->encoding, "7bit");
    SetField(&full->messageId, "<1@example.jp>");
    SetField(&full->uidl, "uidl-1");
    SetField(&full->inReplyTo, "<0@example.jp>");
    SetField(&full->references, "<0@example.jp>");
    SetField(&full->mailBox, "inbox");
    // Whole header lines with their line ends, the second one folded. A reader that stopped at the
    // first CR LF of that header would lose the " y".
    SetField(&full->keptHeaders, "X-File: f\r\nX-Body-Charset: x\r\n y\r\n");
    // A lone dot in the file would read as the terminator line and cut the body short, so the
    // writer has to put it there as "..". The text after it shows that reading goes on past that
    // line.
    SetField(&full->body, "line\r\n.\r\nafter the dot");
    full->no = 3;
    full->status = 1;
    full->mark = 2;
    full->download = 1;
    MailRecord *bodiless = NewRecord(); // status 5 or more keeps its numbers without a body
    bodiless->status = 7;
    bodiless->mark = 1;
    bodiless->download = 1;
    MailRecord *attached = NewRecord();
    // Empty, yet set: an X-Attach: line with nothing after its colon is enough to mark the loaded
    // record multipart.
    SetField(&attached->attach, "");
    // The body has a line end of its own. The writer adds another before the terminator line and
    // the reader takes one off, so exactly one must be left.
    SetField(&attached->body, "x\r\n");
    // The mark equals the status, a case in which the writer leaves out X-Mark:. The reader then
    // takes the mark from the status, so -2 comes back for both.
    attached->status = -2;
    attached->mark = -2;
    ASSERT_EQ(1, AddMailRecord(list, full));
    // An empty slot in the list. It is written as nothing, so four slots give three records after
    // the load.
    ASSERT_EQ(1, AddMailRecord(list, nullptr));
    ASSERT_EQ(1, AddMailRecord(list, bodiless));
    ASSERT_EQ(1, AddMailRecord(list, attached));

    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    ASSERT_EQ(1, WriteMailbox(path.c_str(), list));
    // Kept in memory because the second write goes to the same path.
    std::string written = ReadBytes(path);

    MailList *loaded = CreateMailList();
    ASSERT_EQ(1, LoadMailbox(loaded, path.c_str(), nullptr));
    EXPECT_EQ(3, loaded->recordCount);
    EXPECT_EQ(0, loaded->utf8);
    // What the load gives back: the lone dot as "..", multipart from the attachment line.
    SetField(&full->body, "line\r\n..\r\nafter the dot");
    attached->multipart = 1;
    std::string expected = DescribeRecord(full) + "\n" + DescribeRecord(bodiless) + "\n" +
                           DescribeRecord(attached) + "\n";
    EXPECT_EQ(expected, DescribeList(loaded));

    // Written again, the loaded list gives the same file.
    ASSERT_EQ(1, WriteMailbox(path.c_str(), loaded));
    // The loaded body now holds "..", and the second write must leave that as it is. Turned into
    // "..." it would grow by a dot with each load and write.
    EXPECT_BYTES(written, ReadBytes(path));
    FreeList(loaded);
    // The three records were given to the list and go with it, so they are not freed on their own.
    FreeList(list);
}

// Each text is loaded from memory and its description compared with the row's. The state numbers
// depend on each other: X-Status: 2 without an X-Mark: line gives mark 2 as well, but a record
// with no body, a status below 5 and no X-Download: 1 has its status set to 0, and that mark goes
// to 0 with it. A mark from its own line, 4 in one row, stays.
TEST(LoadMailbox, FollowsTheReadingRules)
{
    struct Row {
        std::string text;
        // One line for each record, the five numbers first and then the fields that are set. A CR
        // LF inside a value is printed as the four characters \r\n, so it cannot be mistaken for
        // the end of a record.
        std::string expected; // DescribeList
        const char *why;
    } rows[] = {
        {"X-Attach: \r\n\r\nb\r\n.\r\n",
         "no=0 status=0 mark=0 download=0 multipart=1 attach= body=b\n",
         "an empty X-Attach: marks multipart"},
        {"Content-Type: MULTIPART/mixed\r\n\r\nb\r\n.\r\n",
         "no=0 status=0 mark=0 download=0 multipart=1 contentType=MULTIPART/mixed body=b\n",
         "a multipart content type in any case"},
        {"X-Status: 2\r\nX-Mark: 4\r\nX-Download: 2\r\n\r\n\r\n.\r\n",
         "no=0 status=0 mark=4 download=0 multipart=0\n",
         "bodiless below status 5: status and download 0, mark 4 kept"},
        {"X-Status: 2\r\n\r\n.\r\n", Zeros + "\n", "bodiless: mark 2 becomes 0 too"},
        {"X-Status: 1\r\nX-Download: 1\r\n\r\n.\r\n",
         "no=0 status=1 mark=1 download=1 multipart=0\n",
         "bodiless with download 1: received with an empty body, numbers kept"},
        {"X-Status: -3\r\n\r\n.\r\n", Zeros + "\n", "a negative status counts as below 5"},
        {"X-Status: 7\r\nX-Mark: 1\r\nX-Download: 1\r\n\r\n.\r\n",
         "no=0 status=7 mark=1 download=1 multipart=0\n", "bodiless at status 7 keeps numbers"},
        {"Subject: 1\r\n\r\nx\r\n.\r\n\r\n\r\nSubject: 2\r\n\r\ny\r\n.\r\n",
         Zeros + " subject=1 body=x\n" + Zeros + " subject=2 body=y\n",
         "blank lines between records are skipped"},
        {"Subject: 1\r\n\r\nx\r\n.\r\n\r\n\r\n", Zeros + " subject=1 body=x\n",
         "blank lines after the last record load as nothing"},
        {"Subject: 1\r\n\r\nx\r\ny\r\npartial", Zeros + " subject=1 body=x\\r\\ny\\r\\npartial\n",
         "cut off: the last line is kept (the writer ends it with CR LF)"},
        {"Subject: 1\r\n\r\nx\r\ny\r\n", Zeros + " subject=1 body=x\\r\\ny\n",
         "cut off after a whole line: its CR LF is the one the writer puts back"},
        {"Subject: 1\r\n\r\nx\r\ny\r", Zeros + " subject=1 body=x\\r\\ny\n",
         "cut off between CR and LF"},
        {"Subject: 1\r\n\r\nx\r\n.", Zeros + " subject=1 body=x\n",
         "a terminator line cut after its dot still ends the record"},
        {"Subject: 1\r\n\r\nx\r\n.\r", Zeros + " subject=1 body=x\n",
         "a terminator line cut between CR and LF"},
        {"\r\n\n\r\r\n", "", "a file of only CR and LF holds no record"},
        {"\r\n\r\nSubject: 1\r\n\r\nb\r\n.\r\n", Zeros + " subject=1 body=b\n",
         "blank lines before the first record are skipped"},
        {"Subject: 1\r\nX-Status: 2\r\nX-Download: 1\r\n",
         "no=0 status=2 mark=2 download=1 multipart=0 subject=1\n",
         "no empty line at all: header fields only, numbers as read"},
        {"Subject: 1\r\n\r\n..\r\nx\r\n.\r\n", Zeros + " subject=1 body=..\\r\\nx\n",
         "a body line .. stays as it is"},
        {"\r\nSubject: 1\r\n\r\nb\r\n.\r\n", Zeros + " subject=1 body=b\n", "a leading empty line"},
        {"From: a\r\nSubject: s\r\nX-File: f\r\nX-Header-Charset: utf-8\r\n x\r\n"
         "X-Body-Encodeing: 0\r\nX-No: 5\r\n\r\nb\r\n.\r\n",
         "no=5 status=0 mark=0 download=0 multipart=0 from=a subject=s "
         "kept=X-File: f\\r\\nX-Header-Charset: utf-8\\r\\n x\\r\\nX-Body-Encodeing: 0\\r\\n "
         "body=b\n",
         "unmapped lines kept in order with folds"},
        {"Subject: 1\r\nX-File: f", Zeros + " subject=1 kept=X-File: f\\r\\n\n",
         "a cut last header line gets its line end"},
        {"Subject: 1\r\n\r\nb\r\n.\r\n\xEF\xBB\xBF"
         "X-F: f\r\n\r\n.\r\n",
         Zeros + " subject=1 body=b\n" + Zeros + " kept=\xEF\xBB\xBF" + "X-F: f\\r\\n\n",
         "a line after a byte order mark is read after it; kept, it keeps the mark"},
        {"Subject: 1\r\n\r\nb\r\n.\r\n\xEF\xBB\xBFSubject: 2\r\n\r\nc\r\n.\r\n",
         Zeros + " subject=1 body=b\n" + Zeros + " subject=2 body=c\n",
         "a header line after a byte order mark (two files joined) is read after it"},
    };
    // Taken once before the rows. Each row has to come back to this count, so a leak is reported
    // under the row that made it.
    long live = OsLiveBlocks();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        int result = 0;
        MailList *list = LoadText(row.text, &result);
        // Every text in the table loads, even the one of only CR and LF: no records is a result
        // with an empty description, not a failure.
        EXPECT_EQ(1, result);
        EXPECT_EQ(row.expected, DescribeList(list));
        FreeList(list);
        EXPECT_EQ(live, OsLiveBlocks());
    }
}

TEST(LoadMailbox, KeepsTheLastLineOfACutOffFile)
{
    // A mailbox cut at every byte of its last record's body (copied short, a full disk) loads
    // and writes back as what it held, its last line ended and the terminator line completed.
    MailRecord *first = NewRecord();
    SetField(&first->subject, "first");
    SetField(&first->body, "kept");
    MailRecord *last = NewRecord();
    SetField(&last->subject, "last");
    // One line starts with a dot without being a lone dot, and one line is empty. A cut right
    // after the dot of ".x" makes that line look like a terminator line, and the record is then
    // expected to end there.
    SetField(&last->body, "one\r\ntwo\r\n.x\r\n\r\nthree");
    last->status = 7; // no state number changes when a cut leaves no body
    const std::string whole = FormatRecord(first) + FormatRecord(last);
    FreeMailRecord(first);
    FreeMailRecord(last);
    // The search for the empty line starts at the last record's Subject, or it would find the
    // first record's. The 4 steps over CR LF CR LF to the first byte of the body.
    const size_t bodyStart = whole.find("\r\n\r\n", whole.find("Subject: last")) + 4;
    // Begins one byte into the body, so each cut leaves at least that byte, and stops short of the
    // full text, which would not be cut at all.
    for (size_t cut = bodyStart + 1; cut < whole.size(); cut++) {
        std::string text = whole.substr(0, cut);
        SCOPED_TRACE("cut after " + HexDump(text.substr(bodyStart)));
        std::string expected = text;
        // The length test comes first because the subtraction is unsigned and would wrap round for
        // a tail longer than the text.
        auto endsWith = [&](const char *tail) {
            size_t n = strlen(tail);
            return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
        };
        // The order matters: a text ending in CR LF, dot, CR also ends in CR, and must get just
        // the LF that completes its terminator line. Of the other cuts, one after "on" gets CR LF,
        // dot, CR LF; one after "one" and its CR gets LF, dot, CR LF; one after that line's LF
        // gets the dot and CR LF.
        if (endsWith("\r\n."))
            expected += "\r\n";
        else if (endsWith("\r\n.\r"))
            expected += "\n";
        else if (endsWith("\r\n"))
            expected += ".\r\n";
        else if (endsWith("\r"))
            expected += "\n.\r\n";
        else
            expected += "\r\n.\r\n";
        int result = 0;
        MailList *list = LoadText(text, &result);
        ASSERT_EQ(1, result);
        // Both records are collected, since the expected text starts with the first one, which no
        // cut touches.
        std::string written;
        for (int i = 0; i < list->recordCount; i++)
            if (list->records[i])
                written += FormatRecord(list->records[i]);
        EXPECT_BYTES(expected, written);
        FreeList(list);
    }
}

namespace
{

// Texts append is offered instead of a mailbox, or mailboxes in shapes the reader would not
// give back as they stand; each is refused, naming the line that would be lost.
struct Refused {
    std::string text;
    int reason;
    long long line; // 0: the file loads
    std::string lineText;
    const char *why;
    // The default lets refused rows leave this out. For a text that loads, an empty value means
    // that nothing is written back.
    std::string back = ""; // loaded: what the records write back ("=": the text itself)
};

std::vector<Refused> RefusedTexts()
{
    // The names, order and numbers are those the writer uses, so this record comes back byte for
    // byte. It is seven lines long, which puts the first line after it at 8 in the rows that add
    // text.
    const std::string record =
        "Subject: s\r\nX-No: 1\r\nX-Status: 1\r\nX-Download: 1\r\n\r\nb\r\n.\r\n";
    // A 60-byte Shift_JIS memo: "memo" in katakana, a line, and "meeting on Tuesday".
    const std::string memo = "\x83\x81\x83\x82\r\n"
                             "\x89\xCE\x97\x6A\x93\xFA\x82\xCC\x89\xEF\x8B\x63\x82\xCD\x8E\x4F"
                             "\x8E\x9E\x82\xA9\x82\xE7\x81\x42\r\n"
                             "\x8E\x91\x97\xBF\x82\xF0\x88\xF3\x8D\xFC\x82\xB7\x82\xE9\x81\x42"
                             "\r\n\r\n\x88\xC8\x8F\xE3\r\n";
    const std::string readme = "# Notes\n\nKeep the mailbox in MailBox0.dat.\n";
    std::string readmeCrLf;
    // The same text is tried with both line ends and the reason stays the same: its first line is
    // no header, so it is not reported as a mailbox with the wrong line ends.
    for (char c : readme)
        readmeCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The record with its CRs or its LFs taken out. The first line still has a header name the
    // reader knows, so here the line ends are the reason given.
    std::string lfOnly, crOnly;
    for (char c : record)
        if (c != '\r')
            lfOnly += c;
    for (char c : record)
        if (c != '\n')
            crOnly += c;
    return {
        {memo, MailboxNotAMailbox, 1, "\x83\x81\x83\x82", "a 60-byte Shift_JIS memo"},
        {"[GENERAL]\r\nMailBox=C:\\MailBox0.dat\r\n\r\n[OPTION]\r\nDate=1\r\n", MailboxNotAMailbox,
         1, "[GENERAL]", "an INI-style file"},
        {readme, MailboxNotAMailbox, 1, "# Notes", "a README with LF line ends"},
        {readmeCrLf, MailboxNotAMailbox, 1, "# Notes", "a README with CR LF line ends"},
        {"Title: notes\r\nsecond line\r\n\r\ntext\r\n", MailboxNotAMailbox, 2, "second line",
         "a first line that looks like a header, then prose"},
        {lfOnly, MailboxLineEnds, 1, "Subject: s", "a mailbox with LF line ends"},
        {crOnly, MailboxLineEnds, 1, "Subject: s", "a mailbox with CR line ends"},
        {record + lfOnly, MailboxLineEnds, 8, "Subject: s", "LF records joined after a mailbox"},
        {"memo\r\n" + record, MailboxNotAMailbox, 1, "memo", "text before the first record"},
        {record + "memo\r\n", MailboxNotAMailbox, 8, "memo", "text after the last record"},
        {"Subject: s\r\n.\r\nX-No: 1\r\n\r\nb\r\n.\r\n", MailboxNotAMailbox, 2, ".",
         "a lone dot in a header, which the reader drops"},
        {"Subject: s\r\n\x82\xA0\r\n\r\nb\r\n.\r\n", MailboxNotAMailbox, 2, "\x82\xA0",
         "a header line of Shift_JIS text"},
        {"Subject: s\r\nSubject: t\r\n\r\nb\r\n.\r\n", MailboxNotAMailbox, 2, "Subject: t",
         "a name given twice: the second line is dropped"},
        {"X-MailNo: 5\r\n\r\nb\r\n.\r\n", MailboxNotAMailbox, 1, "X-MailNo: 5",
         "a fallback name is written under the first name"},
        {"SUBJECT: s\r\n\r\nb\r\n.\r\n", MailboxNotAMailbox, 1, "SUBJECT: s",
         "a name spelt otherwise than the writer spells it"},
        {"Subject:  s\r\n\r\nb\r\n.\r\n", MailboxNotAMailbox, 1, "Subject:  s",
         "two blanks after the colon"},
        {"Subject: s\r\nFrom: f\r\n\r\nb\r\n.\r\n", MailboxNotAMailbox, 2, "From: f",
         "lines out of the writer's order"},
        {"Subject: s\r\nX-No: 1\r\nX-File: f\r\n\r\nb\r\n.\r\n", MailboxNotAMailbox, 3, "X-File: f",
         "an unknown line after the numbers (the writer puts it before them)"},
        {"Subject: s\r\nX-No: 01\r\n\r\nb\r\n.\r\n", MailboxNotAMailbox, 2, "X-No: 01",
         "a number not as %d writes it"},
        {"Subject: s\r\nX-Status: 1\r\nX-Mark: 1\r\n\r\nb\r\n.\r\n", MailboxNotAMailbox, 3,
         "X-Mark: 1", "X-Mark: equal to the status, which the writer leaves out"},
        {"Subject: s\r\nX-Mark: 4z/0 2\r\n 00nloan: 0\r\n\r\n\r\n.\r\n", MailboxNotAMailbox, 2,
         "X-Mark: 4z/0 2",
         "a bodiless record's state line that is no number, folded (found by the fuzzer): the "
         "load resets its value, but the words and the fold would go"},
        {"Subject: s\r\nX-Status: 07\r\n\r\n.\r\n", MailboxNotAMailbox, 2, "X-Status: 07",
         "a bodiless record's state number not as %d writes any"},
        {"Subject: s\r\nX-No: 1\r\n\r\nb\r\n.\r\n\xEF\xBB\xBFSubject: t\r\nFrom: "
         "f\r\n\r\nc\r\n.\r\n",
         MailboxNotAMailbox, 7, "From: f", "after a marked line the lines are checked as any"},
        // Loaded whole: every line comes back.
        {record, MailboxLoaded, 0, "", "a record as the writer writes it", "="},
        {std::string(20000, '\n') + record + std::string(20000, '\r') + record, MailboxLoaded, 0,
         "", "blank lines before, between and after records", record + record},
        {"\r\n\r\n\r\n", MailboxLoaded, 0, "", "only blank lines: an empty mailbox"},
        {"\xEF\xBB\xBF" + record + "\xEF\xBB\xBF" + record, MailboxLoaded, 0, "",
         "two UTF-8 files joined: the second mark starts a header line", "="},
        {"Subject: s\r\nX-Status: 2\r\nX-Mark: 4\r\nX-Download: 0\r\n\r\n.\r\n", MailboxLoaded, 0,
         "", "a bodiless record's state numbers are the reader's to reset",
         "Subject: s\r\nX-No: 0\r\nX-Status: 0\r\nX-Mark: 4\r\nX-Download: 0\r\n\r\n\r\n.\r\n"},
        {"Subject: s\r\nX-File: f\r\n folded\r\nX-Body-Charset: x\r\nX-No: 1\r\nX-Status: 1\r\n"
         "X-Download: 1\r\n\r\nb\r\n.\r\n",
         MailboxLoaded, 0, "", "unknown lines where the writer puts them, folds included", "="},
        {"Subject: s\r\n\r\nb\r\nc", MailboxLoaded, 0, "", "a last line cut off",
         "Subject: s\r\nX-No: 0\r\nX-Status: 0\r\nX-Download: 0\r\n\r\nb\r\nc\r\n.\r\n"},
        {std::string("Subject: s\r\n\0\r\n\r\nb\r\n.\r\n", 23), MailboxHasNul, 0, "", "a NUL"},
    };
}

} // namespace

// Three ways in must give one verdict: the file loaded whole, the same bytes from memory, and the
// file read record by record. A text that loads is also formatted again, to show that no line of
// it went missing unnoticed.
TEST(LoadMailbox, RefusesAFileWhoseLinesWouldNotComeBackAndSaysWhere)
{
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    long live = OsLiveBlocks();
    for (const Refused &row : RefusedTexts()) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(WriteBytes(path, row.text));
        const int loads = row.reason == MailboxLoaded ? 1 : 0;
        MailList *list = CreateMailList();
        // Not set here, and read after loads that succeed too, so LoadMailbox has to fill it in
        // either way.
        MailboxProblem problem;
        EXPECT_EQ(loads, LoadMailbox(list, path.c_str(), &problem));
        EXPECT_EQ(row.reason, problem.reason);
        EXPECT_EQ(row.line, problem.line);
        EXPECT_BYTES(row.lineText, problem.text);
        if (loads) {
            // What loads writes back as it was, but for what the rule allows.
            std::string written = list->utf8 ? "\xEF\xBB\xBF" : "";
            for (int i = 0; i < list->recordCount; i++)
                if (list->records[i])
                    written += FormatRecord(list->records[i]);
            EXPECT_BYTES(row.back == "=" ? row.text : row.back, written);
        } else {
            ExpectEmpty(list);
        }
        FreeList(list);
        // The same bytes already in memory are read through the same checks.
        list = CreateMailList();
        // This call returns the reason itself, where LoadMailbox returns 1 or 0.
        EXPECT_EQ(row.reason, LoadMailboxBytes(list, row.text, &problem));
        EXPECT_EQ(row.line, problem.line);
        EXPECT_BYTES(row.lineText, problem.text);
        FreeList(list);
        EXPECT_EQ(live, OsLiveBlocks());
        EXPECT_BYTES(row.text, ReadBytes(path));
    }
    // Read record by record through windows of any size, each file is refused for the same
    // reason at the same line.
    for (const Refused &row : RefusedTexts()) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(WriteBytes(path, row.text));
        // Windows of 1 and 5 bytes split header lines, CR LF pairs and the byte order mark over
        // several reads. The cast gives the values in the braces one type, which the loop needs.
        for (long window : {1L, 5L, 64L, (long)MailboxStreamWindow}) {
            SCOPED_TRACE("window " + std::to_string(window));
            int utf8 = 0, reason = -1;
            MailboxStream *stream = OpenMailboxStream(path.c_str(), window, &utf8, &reason);
            if (!stream) {
                EXPECT_EQ(row.reason, reason); // a NUL in the first window
                continue;
            }
            MailRecord *record;
            int read;
            // An answer of 1 hands over a record that the caller must free, and a negative one is
            // a refusal. By then the records before the line at fault have already been given out,
            // so a caller may not treat them as final until the loop has ended well.
            while ((read = ReadMailboxStream(stream, &record, &reason)) == 1)
                FreeMailRecord(record);
            MailboxProblem problem;
            memset(&problem, 0, sizeof problem);
            if (read < 0)
                GetMailboxStreamProblem(stream, &problem);
            CloseMailboxStream(stream);
            EXPECT_EQ(row.reason, read < 0 ? reason : MailboxLoaded);
            EXPECT_EQ(row.reason, problem.reason);
            EXPECT_EQ(row.line, problem.line);
            EXPECT_BYTES(row.lineText, problem.text);
            EXPECT_EQ(live, OsLiveBlocks());
        }
    }
    // The shipped memo fixture too.
    std::string memo = CopyFixture(dir, "mailbox/not_a_mailbox.txt");
    MailList *list = CreateMailList();
    MailboxProblem problem;
    EXPECT_EQ(0, LoadMailbox(list, memo.c_str(), &problem));
    EXPECT_EQ(MailboxNotAMailbox, problem.reason);
    FreeList(list);
}

// The file has to come back byte for byte: its encoding mark by way of the utf8 flag, and the
// header lines that have no field of their own by way of keptHeaders.
TEST(LoadMailbox, KeepsWhatNewerNpopWrites)
{
    ScratchDir fixtureDir;
    std::string fixture = CopyFixture(fixtureDir, "mailbox/newer_npop_utf8.dat");
    MailList *list = CreateMailList();
    ASSERT_EQ(1, LoadMailbox(list, fixture.c_str(), nullptr));
    EXPECT_EQ(1, list->utf8);
    ASSERT_EQ(2, list->recordCount);
    // The subject stays in the file's own UTF-8 bytes; the load does not turn it into another
    // charset.
    EXPECT_BYTES("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D",
                 list->records[0]->subject);
    // Lines without a field are kept in the file's order, each with its CR LF, so that the writer
    // can put them back as they are.
    EXPECT_BYTES("X-File: C:\\mail\\report.pdf\r\nX-Header-Charset: UTF-8\r\n"
                 "X-Header-Encodeing: 1\r\nX-Body-Charset: ISO-2022-JP\r\n"
                 "X-Body-Encodeing: 7bit\r\n",
                 list->records[0]->keptHeaders);

    // A second directory for the output, so that the fixture's copy is still there to compare
    // with.
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    ASSERT_EQ(1, WriteMailbox(path.c_str(), list));
    EXPECT_BYTES(ReadBytes(fixture), ReadBytes(path));
    FreeList(list);
}

TEST(LoadMailbox, ReadsAForeignMailbox)
{
    ScratchDir fixtureDir;
    std::string fixture = CopyFixture(fixtureDir, "mailbox/foreign_mailbox.dat");
    // Written back it would not be what it was (its third line would be written as
    // "X-No: 5"): it is refused.
    MailList *list = CreateMailList();
    MailboxProblem problem;
    EXPECT_EQ(0, LoadMailbox(list, fixture.c_str(), &problem));
    EXPECT_EQ(MailboxNotAMailbox, problem.reason);
    EXPECT_EQ(3, problem.line);
    EXPECT_BYTES("X-MailNo: 5", problem.text);
    // The two lines before the refused one raised no objection, yet nothing read from them may
    // stay in the list.
    ExpectEmpty(list);
    FreeList(list);
}

// A path with no file, a directory's path and a file of no bytes all count as an empty mailbox:
// the load answers 1 and allocates no array. Callers therefore cannot tell a missing mailbox from
// an empty one by the result.
TEST(LoadMailbox, LoadsNothingForMissingDirectoryOrEmptyFile)
{
    ScratchDir dir;
    std::string empty = dir.Join("empty.dat");
    ASSERT_TRUE(WriteBytes(empty, ""));
    std::string paths[] = {dir.Join("missing.dat"), dir.Path(), empty};
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        MailList *list = CreateMailList();
        EXPECT_EQ(1, LoadMailbox(list, path.c_str(), nullptr));
        ExpectEmpty(list);
        FreeList(list);
    }
}

TEST(LoadMailbox, FailsOnANulByte)
{
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    // The length is passed because a C string would end at the NUL, after 32 bytes. A complete
    // record stands before the NUL, so a load that kept what it had read so far would leave one
    // record behind.
    const std::string text("Subject: 1\r\n\r\nb\r\n.\r\nSubject: 2\r\n\0\r\nlost\r\n.\r\n", 40);
    ASSERT_TRUE(WriteBytes(path, text));
    MailList *list = CreateMailList();
    EXPECT_EQ(0, LoadMailbox(list, path.c_str(), nullptr));
    ExpectEmpty(list);
    EXPECT_BYTES(text, ReadBytes(path));
    FreeList(list);
}

// A load without faults counts the allocations, then each of them is made to fail in turn. A load
// that fails has to report the lack of memory, leave the list empty and give back the blocks it
// took.
TEST(LoadMailbox, FailsCleanlyWhenMemoryRunsOut)
{
    ScratchDir fixtureDir;
    std::string fixture = CopyFixture(fixtureDir, "mailbox/shift_jis_mailbox.dat");
    std::string before = ReadBytes(fixture);
    long live = OsLiveBlocks();
    // Made before any fault is set and used for every load in this test. Its own block is the 1 in
    // live + 1.
    MailList *list = CreateMailList();
    OsClearFaults();
    ASSERT_EQ(1, LoadMailbox(list, fixture.c_str(), nullptr));
    long calls = OsFaultCalls(OsFaultAlloc);
    const std::string whole = DescribeList(list);
    ClearMailList(list);
    ASSERT_GT(calls, 4);
    // With sticky 0 just the nth allocation fails and later ones succeed; with 1 the nth and those
    // after it fail.
    for (int sticky = 0; sticky <= 1; sticky++) {
        for (long nth = 1; nth <= calls; nth++) {
            SCOPED_TRACE("allocation " + std::to_string(nth) + (sticky ? " and on" : " alone"));
            OsInjectFault(OsFaultAlloc, nth, sticky);
            MailboxProblem problem;
            int loaded = LoadMailbox(list, fixture.c_str(), &problem);
            // Cleared at once, so that the checks and the clean-up below run without faults.
            OsClearFaults();
            if (loaded) {
                // The list's array, when it cannot grow by half, grows by one slot instead.
                EXPECT_EQ(0, sticky);
                // The load got past the failed allocation, so it must have lost no record on the
                // way. With sticky set the smaller step fails too, and the load with it.
                EXPECT_EQ(whole, DescribeList(list));
                ClearMailList(list);
            } else {
                EXPECT_EQ(MailboxOutOfMemory, problem.reason);
                ExpectEmpty(list);
            }
            EXPECT_EQ(live + 1, OsLiveBlocks()); // only the list block
        }
    }
    EXPECT_BYTES(before, ReadBytes(fixture));
    OsFree(list);
}

TEST(LoadMailbox, RefusesFilesOf2GiBOrMore)
{
    // Sparse files: the sizes are real, the disk blocks are not.
    struct Row {
        unsigned long long size;
        const char *why;
    } rows[] = {
        {0x80000000ull, "2 GiB, negative in 32 bits"},
        {0x100000005ull, "4 GiB and 5 bytes, 5 in 32 bits"},
    };
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // The file starts as a good mailbox and is then stretched with zero bytes. Those would be
        // refused as NULs if they were read, so MailboxTooLarge shows that the size is judged
        // before the content.
        ASSERT_TRUE(WriteBytes(path, "Subject: 1\r\n\r\nb\r\n.\r\n"));
        std::filesystem::resize_file(path, row.size);
        MailList *list = CreateMailList();
        MailboxProblem problem;
        EXPECT_EQ(0, LoadMailbox(list, path.c_str(), &problem));
        EXPECT_EQ(MailboxTooLarge, problem.reason);
        ExpectEmpty(list);
        FreeList(list);
        EXPECT_EQ(row.size, (unsigned long long)std::filesystem::file_size(path));
    }
}

TEST(LoadMailbox, StopsAtTheLastByteOfAPageSizedFile)
{
    // The file's last byte ends the window, with no NUL after it. The same bytes from an
    // exactly-sized heap block (where a scan that reads one byte too far is caught) must give
    // the same records, and the same refusal.
    struct Row {
        std::string tail;
        const char *why;
        int reason = MailboxLoaded; // of the file's load, held to append's rule
    } rows[] = {
        {"", "a header value running to the last byte"},
        {"\r", "a CR as the last byte (the value would keep it)", MailboxLineEnds},
        {"\r\n\r\nbody\r\n.", "a body ending in a dot without its line end"},
        {"\r\n\r\n.\r", "a dot and a CR"},
        {"\r\n\r\nb\r\n.\r\n", "a terminator line as the last bytes"},
    };
    ScratchDir dir;
    std::string path = dir.Join("MailBox1.dat");
    // With 4096-byte pages, both sizes fill their last page. A mapped file of any other length is
    // followed by zero bytes up to the page's end, and these would hide a scan that runs too far.
    for (size_t size : {(size_t)4096, (size_t)65536}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.why) + ", " + std::to_string(size) + " bytes");
            std::string head = "Subject: ";
            // The filler makes head, x's and tail come to exactly size bytes. For the tail CR LF
            // CR LF dot CR, 6 bytes, and the 9 of "Subject: ", a size of 4096 leaves 4081.
            std::string text =
                head + std::string(size - head.size() - row.tail.size(), 'x') + row.tail;
            ASSERT_TRUE(WriteBytes(path, text));
            MailList *fromFile = CreateMailList();
            MailboxProblem problem;
            EXPECT_EQ(row.reason == MailboxLoaded, LoadMailbox(fromFile, path.c_str(), &problem));
            EXPECT_EQ(row.reason, problem.reason);
            MailList *fromText = CreateMailList();
            EXPECT_EQ(row.reason, LoadMailboxBytes(fromText, text));
            // Neither load gave a record, so there is nothing to compare, but both lists still
            // have to be freed.
            if (row.reason != MailboxLoaded) {
                FreeList(fromText);
                FreeList(fromFile);
                continue;
            }
            // Asserted before the descriptions are compared, because two empty lists would also be
            // equal.
            ASSERT_EQ(1, fromFile->recordCount);
            EXPECT_EQ(DescribeList(fromText), DescribeList(fromFile));
            FreeList(fromText);
            FreeList(fromFile);
        }
    }
}
