// Reading a mailbox record by record: through a window of any size, or over the file's bytes
// already in memory, the records are those LoadMailbox loads, and a file it refuses is refused
// for the same reason; memory or a read failing on the way leaves nothing allocated.
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mailbox/mailbox_reader.h"
#include "mailbox/mailbox_writer.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/mailbox/mailbox_test_support.h"
#include "tests/support/test_support.h"

namespace
{

// What a load gives: the records as they write back, the byte order mark, and the reason.
struct Loaded {
    // Each record in its written form, with "[multipart]" added when that flag is set, so that two
    // loads which differ just in the flag do not compare equal.
    std::vector<std::string> records;
    int utf8;
    int reason;
};

// The result is copied into strings, so the list can be freed here and two loads can be compared
// without either still holding records.
Loaded LoadWhole(const std::string &path)
{
    Loaded loaded = {{}, 0, MailboxLoaded};
    MailList *list = CreateMailList();
    MailboxProblem problem;
    LoadMailbox(list, path.c_str(), &problem);
    loaded.reason = problem.reason;
    for (int i = 0; i < list->recordCount; i++)
        if (list->records[i])
            loaded.records.push_back(FormatRecord(list->records[i]) +
                                     (list->records[i]->multipart ? "[multipart]" : ""));
    // Read before the list is cleared and freed; the records were turned into text above for the
    // same reason.
    loaded.utf8 = list->utf8;
    ClearMailList(list);
    OsFree(list);
    return loaded;
}

Loaded Stream(const std::string &path, long window)
{
    Loaded loaded = {{}, 0, MailboxLoaded};
    MailboxStream *stream = OpenMailboxStream(path.c_str(), window, &loaded.utf8, &loaded.reason);
    // With no stream there is nothing to read or close, and the reason stored by the open call is
    // the whole answer.
    if (!stream)
        return loaded;
    MailRecord *record;
    // The loop ends both at the end of the file and at a refusal. What tells them apart afterwards
    // is the reason, which has to be still MailboxLoaded at a normal end.
    while (ReadMailboxStream(stream, &record, &loaded.reason) == 1) {
        loaded.records.push_back(FormatRecord(record) + (record->multipart ? "[multipart]" : ""));
        FreeMailRecord(record);
    }
    CloseMailboxStream(stream);
    // A refused file loads no record.
    if (loaded.reason != MailboxLoaded) {
        // The stream gives out records before it meets the line at fault, while a whole load ends
        // with an empty list. Dropping them, and the mark, makes the two results comparable.
        loaded.records.clear();
        loaded.utf8 = 0;
    }
    return loaded;
}

// Mailbox texts of the shapes the reading rules name, as files.
std::vector<std::string> MailboxTexts(const ScratchDir &dir)
{
    // Sixty records with bodies of 0 to 8 lines, enough text to need many refills of a small
    // window. Record 10, for instance, has one body line, as 10 % 9 is 1, and two blank lines
    // after its terminator line, as 10 % 7 is 3.
    std::string large;
    for (int i = 0; i < 60; i++) {
        large += "From: a" + std::to_string(i) + "@example.jp\r\nX-File: f\r\n X-Folded: g\r\n" +
                 "X-Status: 1\r\nX-Download: 1\r\n\r\n";
        for (int line = 0; line < i % 9; line++)
            large += line % 4 == 1 ? "..\r\n" : "body line " + std::to_string(line) + "\r\n";
        large += i % 7 == 3 ? ".\r\n\r\n\r\n" : ".\r\n";
    }
    // The order matters: the test of failing memory and reads below takes entry 13, counted from
    // 0, which is the large text.
    const std::string texts[] = {
        "Subject: a\r\n\r\nbody\r\n.\r\nSubject: b\r\n\r\n.\r\n",
        "\xEF\xBB\xBF"
        "Subject: utf-8\r\nX-File: kept\r\n\r\nbody\r\n.\r\n",
        "\r\n\r\n\nSubject: after blank lines\r\n\r\nx\r\n.\r\n\r\n\r\nSubject: "
        "c\r\n\r\ny\r\n.\r\n",
        "Subject: cut off\r\n\r\nline one\r\nline two",
        "Subject: cut at the dot\r\n\r\nline\r\n.",
        "Subject: cut at its CR\r\n\r\nline\r\n.\r",
        "Subject: no empty line\r\n.\r\nSubject: next\r\n\r\nbody\r\n.\r\n",
        "Subject: dots\r\n\r\n..\r\n...\r\n.x\r\n.\r\n",
        "Content-Type: multipart/mixed\r\nX-Status: 3\r\n\r\n.\r\n",
        "X-Status: 2\r\nX-Download: 0\r\n\r\n.\r\n",
        "not a mailbox at all, a memo of one long line without any line end at all, and more",
        "Subject: x\r\n\r\n",
        "\r\n\r\n",
        large,
        large + "Subject: unterminated\r\n\r\ntail\r\n",
    };
    std::vector<std::string> paths;
    for (const std::string &text : texts) {
        // The name is built from the count before the path is added, so entry 13 is m13.dat.
        paths.push_back(dir.Join("m" + std::to_string(paths.size()) + ".dat"));
        EXPECT_TRUE(WriteBytes(paths.back(), text));
    }
    for (const char *fixture : {"mailbox/foreign_mailbox.dat", "mailbox/newer_npop_utf8.dat",
                                "mailbox/shift_jis_mailbox.dat", "mailbox/not_a_mailbox.txt"})
        paths.push_back(CopyFixture(dir, fixture));
    // The missing file and the directory are no mailbox files, but a whole load takes them for
    // empty ones, and the stream has to agree.
    paths.push_back(dir.Join("missing.dat"));
    paths.push_back(dir.Path());
    return paths;
}

} // namespace

TEST(ReadMailboxStream, GivesTheRecordsLoadMailboxLoadsWhateverTheWindow)
{
    ScratchDir dir;
    for (const std::string &path : MailboxTexts(dir)) {
        SCOPED_TRACE(path);
        Loaded whole = LoadWhole(path);
        MailList *list = CreateMailList();
        // The missing file and the directory have no bytes to read, so the load from memory gets
        // an empty text, which must give the same result.
        std::string bytes = std::filesystem::is_regular_file(path) ? ReadBytes(path) : "";
        EXPECT_EQ(whole.reason, LoadMailboxBytes(list, bytes));
        EXPECT_EQ(whole.utf8, list->utf8);
        std::vector<std::string> fromBytes;
        for (int i = 0; i < list->recordCount; i++)
            fromBytes.push_back(FormatRecord(list->records[i]) +
                                (list->records[i]->multipart ? "[multipart]" : ""));
        EXPECT_EQ(whole.records, fromBytes);
        ClearMailList(list);
        OsFree(list);
        // The small windows put refills in the middle of header names, CR LF pairs, terminator
        // lines and the byte order mark. None of these may change a record.
        for (long window : {1L, 2L, 3L, 5L, 8L, 13L, 64L, 1000L, (long)MailboxStreamWindow}) {
            SCOPED_TRACE("window " + std::to_string(window));
            long live = OsLiveBlocks();
            Loaded streamed = Stream(path, window);
            EXPECT_EQ(live, OsLiveBlocks());
            EXPECT_EQ(whole.reason, streamed.reason);
            EXPECT_EQ(whole.utf8, streamed.utf8);
            // Asserted, not just expected, because the loop below indexes both lists by the count
            // of the first.
            ASSERT_EQ(whole.records.size(), streamed.records.size());
            for (size_t i = 0; i < whole.records.size(); i++)
                EXPECT_BYTES(whole.records[i], streamed.records[i]) << "record " << i;
        }
    }
}

TEST(ReadMailboxStream, RefusesANulByteWhereverItStands)
{
    ScratchDir dir;
    // Not "nul.dat": Windows reads that name as its null device.
    std::string path = dir.Join("zero.dat");
    std::string text;
    for (int i = 0; i < 40; i++)
        text += "Subject: " + std::to_string(i) + "\r\n\r\nbody\r\n.\r\n";
    // The text is 950 bytes, ten records of 23 and thirty of 24, read through a window of 16. The
    // NUL stands at 0, 475 and 949: in the first window, far beyond it, and in place of the last
    // LF, where the record is otherwise complete.
    for (size_t at : {(size_t)0, text.size() / 2, text.size() - 1}) {
        SCOPED_TRACE(at);
        // A fresh copy for each position, so that the text holds one NUL at a time.
        std::string withNul = text;
        withNul[at] = '\0';
        ASSERT_TRUE(WriteBytes(path, withNul));
        Loaded streamed = Stream(path, 16);
        EXPECT_EQ(MailboxHasNul, streamed.reason);
    }
}

TEST(ReadMailboxStream, LeavesNothingAllocatedWhenMemoryOrAReadFails)
{
    ScratchDir dir;
    std::string path = MailboxTexts(dir)[13];
    Loaded whole = LoadWhole(path);
    long live = OsLiveBlocks();
    // For each kind of fault, the first call fails, then the second, and so on, until a run makes
    // fewer calls than n. In that run the fault was never reached, so it must give the complete
    // result, and the loop ends there.
    for (int fault : {OsFaultAlloc, OsFaultRead, OsFaultOpen}) {
        for (long n = 1;; n++) {
            SCOPED_TRACE("fault " + std::to_string(fault) + ", call " + std::to_string(n));
            OsClearFaults();
            OsInjectFault(fault, n, 0);
            Loaded streamed = Stream(path, 256);
            // Read before the faults are cleared, since the count belongs to the run just made.
            long calls = OsFaultCalls(fault);
            OsClearFaults();
            EXPECT_EQ(live, OsLiveBlocks());
            if (calls < n) {
                EXPECT_EQ(MailboxLoaded, streamed.reason);
                EXPECT_EQ(whole.records, streamed.records);
                break;
            }
            // Each fault that is reached must stop the read, and with its own reason: lack of
            // memory is not reported as an unreadable file, nor the other way round.
            EXPECT_EQ(fault == OsFaultAlloc ? MailboxOutOfMemory : MailboxUnreadable,
                      streamed.reason);
        }
    }
}

namespace
{

// Writes the mailbox at `path` back into `out` through the streamed writer, each record added
// as AddMailboxRecordCopy takes it (`copy`) or formatted again; returns the bytes copied as
// they stood.
long long WriteBack(const std::string &path, const std::string &out, long window, bool copy)
{
    int utf8 = 0, reason = 0;
    MailboxStream *stream = OpenMailboxStream(path.c_str(), window, &utf8, &reason);
    EXPECT_NE(stream, nullptr);
    if (!stream)
        return -1;
    MailboxWriter *writer = BeginMailbox(out.c_str(), utf8);
    // A copied record's bytes lie in the stream's memory, and the writer may still have them
    // waiting to be written. Flushing before the stream moves its bytes keeps the writer from
    // copying what has since been overwritten.
    if (copy)
        WatchMailboxStreamMoves(
            stream, [](void *context) { FlushMailboxCopy((MailboxWriter *)context); }, writer);
    MailRecord *record;
    while (ReadMailboxStream(stream, &record, &reason) == 1) {
        long length = 0;
        // Asked for before the next read, because the bytes belong to the record just read.
        const char *bytes = MailboxStreamRecordBytes(stream, &length);
        EXPECT_EQ(copy ? AddMailboxRecordCopy(writer, record, bytes, length)
                       : AddMailboxRecord(writer, record),
                  1);
        FreeMailRecord(record);
    }
    if (reason != MailboxLoaded) { // refused: append never writes such a file back
        // The writer is ended before the stream is closed, and nothing is committed: records
        // accepted before the refusal do not make a file.
        AbortMailbox(writer);
        CloseMailboxStream(stream);
        return -1;
    }
    // Has to come before the stream is closed, as waiting bytes still lie in its memory, and
    // before the count is taken, so that these bytes are in it.
    EXPECT_EQ(FlushMailboxCopy(writer), 1);
    long long copied = MailboxBytesCopied(writer);
    CloseMailboxStream(stream);
    EXPECT_EQ(CommitMailbox(writer), 1);
    return copied;
}

} // namespace

// Each text goes through the writer twice, once with bytes copied where possible and once with
// each record formatted. The two files must be equal; the count of copied bytes shows whether the
// copying took place at all.
TEST(AddMailboxRecordCopy, WritesWhatFormattingAgainWrites)
{
    ScratchDir dir;
    const std::string canonical = "From: a@example.jp\r\nSubject: one\r\nMessage-Id: <1@x>\r\n"
                                  "X-No: 0\r\nX-Status: 1\r\nX-Download: 1\r\n\r\nbody\r\n..dot\r\n"
                                  "\r\n.\r\n";
    const std::string second = "From: b@example.jp\r\nX-No: 0\r\nX-Status: 1\r\nX-Download: 1\r\n"
                               "\r\nline\r\n.\r\n";
    struct Row {
        std::string bytes;
        // The value -2 leaves the count unchecked and asks just for equal files.
        int copied; // 1 every record's bytes, 0 none, -1 some but not all, -3 refused
        const char *why;
    } rows[] = {
        {ReadBytes(FixturePath("mailbox/shift_jis_mailbox.dat")), -2, "a Shift_JIS mailbox"},
        {ReadBytes(FixturePath("mailbox/newer_npop_utf8.dat")), -2,
         "UTF-8 with a byte order mark and kept header lines"},
        {ReadBytes(FixturePath("mailbox/foreign_mailbox.dat")), -3, "another program's"},
        {ReadBytes(FixturePath("convert/append_utf8.dat")), -2, "an append's golden"},
        {ReadBytes(FixturePath("import/expected.dat")), -2, "the import's golden"},
        {canonical + second, 1, "records as the writer writes them go as they stand"},
        {"\xEF\xBB\xBF" + canonical +
             "From: b@example.jp\r\nX-File: a\r\n\tfolded\r\nX-No: 0\r\nX-Status: 1\r\n"
             "X-Download: 1\r\n\r\nline\r\n.\r\n",
         1, "with the mark, and header lines of no field"},
        {canonical + "\r\n\r\n" + second, 1, "blank lines between records are left out"},
        {"X-No: 0\r\nFrom: a@example.jp\r\nX-Status: 1\r\nX-Download: 1\r\n\r\nbody\r\n.\r\n" +
             second,
         -3, "fields in another order would not come back as they stand"},
        {canonical + "From: c@example.jp\r\nX-No: 0\r\nX-Status: 0\r\nX-Download: 0\r\n\r\n.\r\n",
         -1, "a bodiless record the reader resets"},
        {canonical + "From: c\r\nX-No: 7\r\nX-Status: 1\r\nX-Mark: 1\r\nX-Download: 1\r\n\r\nb\r\n"
                     ".\r\n",
         -3, "a mark equal to the status, which the writer leaves out"},
        {canonical + "From: d\r\nx-no: 0\r\nX-Status: 1\r\nX-Download: 1\r\n\r\nb\r\n.\r\n", -3,
         "a name in another case"},
        {canonical + "From: e\r\n\r\nb\r\n", -1, "a last record cut off"},
        {canonical + "From: f\nX-No: 0\r\n\r\nb\r\n.\r\n", -3, "a bare line feed in a header"},
        {"From: g\r\nX-No: 0\r\nX-Status: 1\r\nX-Download: 1\r\n\r\n.\r\n", 0,
         "an empty body is formatted"},
    };
    for (const Row &row : rows) {
        // The first record of most rows is longer than 64 bytes, so with that window the stream
        // has to move its bytes while the writer is at work.
        for (long window : {(long)MailboxStreamWindow, 64L}) {
            SCOPED_TRACE(std::string(row.why) + ", window " + std::to_string(window));
            std::string path = dir.Join("in.dat"), copy = dir.Join("copy.dat"),
                        again = dir.Join("again.dat");
            ASSERT_TRUE(WriteBytes(path, row.bytes));
            long long copied = WriteBack(path, copy, window, true);
            if (row.copied == -3) {
                EXPECT_EQ(copied, -1);
                EXPECT_EQ(WriteBack(path, again, window, false), -1);
                continue;
            }
            // Formatting must report no copied bytes, or the count would say nothing about the
            // other way.
            EXPECT_EQ(WriteBack(path, again, window, false), 0);
            const std::string expected = ReadBytes(again);
            EXPECT_BYTES(expected, ReadBytes(copy));
            // The byte order mark is written for the utf8 flag and is not counted as copied, so
            // its 3 bytes come off. The size is that of the output, so blank lines left out
            // between records do not count either.
            long long records =
                (long long)expected.size() - (expected.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0);
            if (row.copied == 1) {
                EXPECT_EQ(copied, records);
            } else if (row.copied == 0) {
                EXPECT_EQ(copied, 0);
            } else if (row.copied == -1) {
                // Here the canonical record is copied and the one after it is formatted, so the
                // count lies between nothing and the whole.
                EXPECT_GT(copied, 0);
                EXPECT_LT(copied, records);
            }
        }
    }
}
