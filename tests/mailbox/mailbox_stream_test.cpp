// Reading a mailbox record by record: through a window of any size, the records are those
// LoadMailbox loads, and a file it refuses is refused for the same reason; memory or a read
// failing on the way leaves nothing allocated.
#include <string.h>

#include <string>
#include <vector>

#include "mailbox/mailbox_reader.h"
#include "platform/platform.h"
#include "tests/mailbox/mailbox_test_support.h"
#include "tests/support/test_support.h"

namespace
{

// What a load gives: the records as they write back, the byte order mark, and the reason.
struct Loaded {
    // Each record as FormatRecord writes it, with "[multipart]" added where that flag is set, so a
    // difference in the flag alone still fails the comparison.
    std::vector<std::string> records;
    int utf8;
    int reason;
};

// The result of LoadMailboxEx is not looked at: the reason tells the outcome, and a list left
// empty gives no records. Null slots are passed over.
Loaded LoadWhole(const std::string &path)
{
    Loaded loaded = {{}, 0, MailboxLoaded};
    MailList *list = CreateMailList();
    LoadMailboxEx(list, path.c_str(), &loaded.reason);
    for (int i = 0; i < list->recordCount; i++)
        if (list->records[i])
            loaded.records.push_back(FormatRecord(list->records[i]) +
                                     (list->records[i]->multipart ? "[multipart]" : ""));
    loaded.utf8 = list->utf8;
    ClearMailList(list);
    OsFree(list);
    return loaded;
}

// Keeps the order of calls a stream needs: open, read until the result is no longer 1, check after
// a clean end, close. Failures come back through the reason, which starts as MailboxLoaded.
Loaded Stream(const std::string &path, long window)
{
    Loaded loaded = {{}, 0, MailboxLoaded};
    MailboxStream *stream = OpenMailboxStream(path.c_str(), window, &loaded.utf8, &loaded.reason);
    if (!stream)
        return loaded;
    MailRecord *record;
    long long written = 0;
    int read;
    // A result of 1 hands over a record, which is measured and copied to text before it is freed
    // here; 0 is the end, and anything else a failure that skips the final check.
    while ((read = ReadMailboxStream(stream, &record, &loaded.reason)) == 1) {
        loaded.records.push_back(FormatRecord(record) + (record->multipart ? "[multipart]" : ""));
        written += MeasureMailRecord(record);
        FreeMailRecord(record);
    }
    if (read == 0)
        CheckMailboxStream(stream, written, &loaded.reason);
    CloseMailboxStream(stream);
    // A refused file loads no record.
    if (loaded.reason != MailboxLoaded) {
        // Records may already have been collected when the failure turns up. The result is
        // compared with that of LoadWhole, so they are dropped and the byte order mark reset.
        loaded.records.clear();
        loaded.utf8 = 0;
    }
    return loaded;
}

// Mailbox texts of the shapes the reading rules name, as files.
std::vector<std::string> MailboxTexts(const ScratchDir &dir)
{
    std::string large;
    for (int i = 0; i < 60; i++) {
        large += "From: a" + std::to_string(i) + "@example.jp\r\nX-File: f\r\n X-Folded: g\r\n" +
                 "X-Status: 1\r\nX-Download: 1\r\n\r\n";
        for (int line = 0; line < i % 9; line++)
            large += line % 4 == 1 ? "..\r\n" : "body line " + std::to_string(line) + "\r\n";
        large += i % 7 == 3 ? ".\r\n\r\n\r\n" : ".\r\n";
    }
    // The order counts: LeavesNothingAllocatedWhenMemoryOrAReadFails takes the large text by its
    // index, 13, so a new text belongs after it.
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
        paths.push_back(dir.Join("m" + std::to_string(paths.size()) + ".dat"));
        EXPECT_TRUE(WriteBytes(paths.back(), text));
    }
    for (const char *fixture : {"mailbox/foreign_mailbox.dat", "mailbox/newer_npop_utf8.dat",
                                "mailbox/shift_jis_mailbox.dat", "mailbox/not_a_mailbox.txt"})
        paths.push_back(CopyFixture(dir, fixture));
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
        // Windows of 1 and 2 bytes are shorter than the three-byte order mark and than the ".\r\n"
        // that ends a record, so both must be recognised across windows.
        for (long window : {1L, 2L, 3L, 5L, 8L, 13L, 64L, 1000L, (long)MailboxStreamWindow}) {
            SCOPED_TRACE("window " + std::to_string(window));
            long live = OsLiveBlocks();
            Loaded streamed = Stream(path, window);
            EXPECT_EQ(live, OsLiveBlocks());
            EXPECT_EQ(whole.reason, streamed.reason);
            EXPECT_EQ(whole.utf8, streamed.utf8);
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
    // The first byte, the middle one and the last. The text is 950 bytes long, so the NUL stands
    // at 0, 475 or 949, the last two far beyond a first window of 16.
    for (size_t at : {(size_t)0, text.size() / 2, text.size() - 1}) {
        SCOPED_TRACE(at);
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
    for (int fault : {OsFaultAlloc, OsFaultRead, OsFaultOpen}) {
        // Fails call n of the kind, for n = 1, 2 and on, until a run makes fewer than n calls. If
        // a full read takes five, n = 1 to 5 fail in turn and n = 6 meets no fault: that run must
        // give the whole mailbox, and it ends the loop.
        for (long n = 1;; n++) {
            SCOPED_TRACE("fault " + std::to_string(fault) + ", call " + std::to_string(n));
            OsClearFaults();
            OsInjectFault(fault, n, 0);
            Loaded streamed = Stream(path, 256);
            long calls = OsFaultCalls(fault);
            OsClearFaults();
            EXPECT_EQ(live, OsLiveBlocks());
            if (calls < n) {
                EXPECT_EQ(MailboxLoaded, streamed.reason);
                EXPECT_EQ(whole.records, streamed.records);
                break;
            }
            EXPECT_EQ(fault == OsFaultAlloc ? MailboxOutOfMemory : MailboxUnreadable,
                      streamed.reason);
        }
    }
}
