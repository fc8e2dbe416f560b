// The import pipeline: any number of threads gives the records one thread gives, in the job's
// order; the window of finished records stays bounded while the caller is slow; and memory
// running out anywhere leaves nothing allocated.
#include "convert/import_pipeline.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "convert/conversion.h"
#include "mailbox/mail_record.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "platform/threads.h"
#include "tests/support/test_support.h"

namespace
{

// What the caller gets for one message, as bytes: the record as the mailbox holds it, or a
// mark for memory running out, and the note of a message that could not be read.
struct Taken {
    std::vector<std::string> records;
    std::vector<int> indexes;
    std::string notes;
};

std::string RecordBytes(const MailRecord *record)
{
    if (!record)
        return "<out of memory>";
    std::string bytes((size_t)MeasureMailRecord(record) + 1, '\0');
    FormatMailRecord(&bytes[0], record);
    bytes.pop_back();
    return bytes;
}

// The message's record as bytes, formatted by a worker or here; frees both.
std::string TakeBytes(ImportedMessage *message)
{
    std::string bytes = message->formatted
                            ? std::string(message->formatted, (size_t)message->formattedLength)
                            : RecordBytes(message->record);
    EXPECT_FALSE(message->formatted && message->record) << "one form or the other";
    FreeMailRecord(message->record);
    OsFree(message->formatted);
    return bytes;
}

// Runs the pipeline over `paths` and takes every message; `slow` makes the caller sleep for
// the first takes (so workers run ahead as far as the window lets them) and records the most
// blocks alive meanwhile in *mostBlocks.
Taken TakeAll(const std::vector<const char *> &paths, int threads, int crlf, int utf8,
              bool slow = false, long *mostBlocks = nullptr, int format = 0,
              long long *mostBytesWaiting = nullptr)
{
    Taken taken;
    ImportPipeline pipeline;
    EXPECT_EQ(1, StartImportPipeline(&pipeline, paths.data(), (int)paths.size(), crlf, utf8, format,
                                     threads, 0));
    ImportedMessage message;
    while (TakeImportedMessage(&pipeline, &message)) {
        if (slow && taken.records.size() < 40) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (mostBlocks)
                *mostBlocks = std::max(*mostBlocks, OsLiveBlocks());
            if (mostBytesWaiting && pipeline.monitor) {
                // Read as the workers write it, under the pipeline's lock.
                OsEnterMonitor(pipeline.monitor);
                *mostBytesWaiting = std::max(*mostBytesWaiting, pipeline.bytesWaiting);
                OsLeaveMonitor(pipeline.monitor);
            }
        }
        taken.indexes.push_back(message.index);
        if (message.unread)
            taken.notes += std::to_string(message.index) + ":" + std::to_string(message.noteKind) +
                           ":" + std::to_string(message.noteError != 0) + " ";
        taken.records.push_back(TakeBytes(&message));
    }
    EXPECT_EQ(message.record, nullptr) << "after the last message, nothing";
    StopImportPipeline(&pipeline);
    return taken;
}

// A seeded batch of messages of the kinds the import meets: encoded words of several
// charsets, folded and repeated address lines, zones, references, base64, quoted-printable
// and JIS bodies, multipart mail, bare LF line ends, bodies of a few bytes to some hundred KB.
std::vector<std::string> GeneratedBatch(size_t count)
{
    unsigned int seed = 20040406;
    auto next = [&seed](unsigned int below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    const char *subjects[] = {"=?ISO-2022-JP?B?GyRCJEgkaiQiJCgkOiQ3JEQkYiQkGyhC?=",
                              "=?UTF-8?Q?=E4=BC=9A=E8=AD=B0_=E3=81=AE?= =?UTF-8?Q?=E4=BB=B6?=",
                              "=?UTF-8?B?5pel5pys6Kqe?=\r\n =?UTF-8?B?44Gu5Lu25ZCN?=",
                              "=?ISO-8859-1?Q?caf=E9?= plain",
                              "=?KOI8-R?B?8NLJ18XU?=",
                              "plain subject\r\n\tfolded",
                              "=?a unclosed word"};
    const char *zones[] = {"+0900", "-0800 (PST)", "GMT", "+09:00", "EST", "bogus"};
    const char *bodies[] = {"Content-Type: text/plain; charset=ISO-2022-JP\r\n",
                            "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n",
                            ("Content-Type: text/plain\r\n"
                             "Content-Transfer-Encoding: quoted-printable\r\n"),
                            "Content-Type: multipart/mixed; boundary=\"b\"\r\n"};
    std::vector<std::string> messages;
    for (size_t i = 0; i < count; i++) {
        std::string m =
            "From: =?ISO-2022-JP?B?GyRCOzMyPBsoQg==?= <a" + std::to_string(i) + "@example.jp>\r\n";
        for (unsigned int k = next(4); k > 0; k--)
            m += "To: b" + std::to_string(k) + "@example.jp,\r\n c@example.jp\r\n";
        m += "Subject: " + std::string(subjects[next(7)]) + "\r\n";
        if (next(5))
            m += "Date: Tue, " + std::to_string(1 + next(28)) + " Apr 2004 " +
                 std::to_string(next(24)) + ":05:03 " + zones[next(6)] + "\r\n";
        if (next(3))
            m += "Message-ID: <m" + std::to_string(i) + "@example.jp>\r\n";
        if (i > 0 && next(2))
            m += "References: <m" + std::to_string(i - 1) + "@example.jp>\r\n <m" +
                 std::to_string(i / 2) + "@example.jp>\r\n";
        int kind = (int)next(4);
        m += bodies[kind];
        m += "\r\n";
        std::string line;
        for (unsigned int k = 0; k < 1 + next(40); k++)
            line += "abc \x1B$B$\"\x1B(B ";
        size_t lines = next(8) == 0 ? 3000 + next(3000) : 1 + next(30);
        for (size_t k = 0; k < lines; k++) {
            if (kind == 1)
                m += "44GC44GE44GG44GI44GKCg==\r\n";
            else if (kind == 2)
                m += "=E3=81=82 " + line.substr(0, 20) + "=\r\n.dot\r\n";
            else if (kind == 3)
                m += "--b\r\nContent-Type: text/plain\r\n\r\n" + line + "\r\n--b--\r\n";
            else
                m += line + "\r\n";
        }
        if (next(10) == 0) {
            std::string unix;
            for (size_t k = 0; k < m.size(); k++)
                if (!(m[k] == '\r' && k + 1 < m.size() && m[k + 1] == '\n'))
                    unix += m[k];
            m = unix;
        }
        messages.push_back(m);
    }
    return messages;
}

// The fixture files of a folder under tests/fixtures/ ("" for all of them: messages and
// whatever else, as the import takes any bytes), the generated batch, entries that cannot be
// read (a missing file, a folder, a null path) and files named again.
struct Corpus {
    ScratchDir dir;
    std::vector<std::string> paths;
    std::vector<const char *> pointers;

    Corpus(size_t generated, const std::string &fixtureFolder)
    {
        std::vector<std::string> fixtures;
        for (const auto &entry :
             std::filesystem::recursive_directory_iterator(FixturePath(fixtureFolder)))
            if (entry.is_regular_file())
                fixtures.push_back(entry.path().string());
        std::sort(fixtures.begin(), fixtures.end());
        for (size_t i = 0; i < fixtures.size(); i++) {
            paths.push_back(dir.Join("f" + std::to_string(i) + ".alm"));
            EXPECT_TRUE(WriteBytes(paths.back(), ReadBytes(fixtures[i])));
        }
        std::vector<std::string> batch = GeneratedBatch(generated);
        for (size_t i = 0; i < batch.size(); i++) {
            paths.push_back(dir.Join("g" + std::to_string(i) + ".alm"));
            EXPECT_TRUE(WriteBytes(paths.back(), batch[i]));
            if (i == 3)
                paths.push_back(dir.Join("missing.alm"));
            if (i == 5)
                paths.push_back(dir.Path());
            if (i == 7)
                paths.push_back("");
        }
        // Files named more than once, one after the other and apart: one thread reads them in
        // turn, and so must many (on Windows a second open of a file fails while the first
        // is open).
        std::string first = paths[0], again = paths[fixtures.size()];
        for (const std::string *path : {&first, &first, &again, &first})
            paths.push_back(*path);
        for (const std::string &path : paths)
            pointers.push_back(path.empty() ? nullptr : path.c_str());
    }
};

} // namespace

TEST(ImportPipeline, AnyNumberOfThreadsGivesTheRecordsOfOneThreadInOrder)
{
    Corpus corpus(120, "");
    const size_t count = corpus.pointers.size();
    for (int crlf = 0; crlf <= 1; crlf++) {
        for (int utf8 = 0; utf8 <= 1; utf8++) {
            Taken one = TakeAll(corpus.pointers, 1, crlf, utf8);
            ASSERT_EQ(one.records.size(), count);
            const size_t fixtures = count - 127;
            EXPECT_EQ(one.notes, std::to_string(fixtures + 4) + ":0:1 " +
                                     std::to_string(fixtures + 7) + ":1:0 " +
                                     std::to_string(fixtures + 10) + ":2:0 ")
                << "missing, a folder, no path: in order, with the system's reason where one "
                   "is";
            // Formatted by the workers or not, the bytes are the same.
            for (auto [threads, format] :
                 std::vector<std::pair<int, int>>{{2, 0}, {3, 0}, {8, 0}, {0, 0}, {2, 1}, {8, 1}}) {
                SCOPED_TRACE("crlf " + std::to_string(crlf) + ", utf8 " + std::to_string(utf8) +
                             ", threads " + std::to_string(threads) +
                             (format ? ", formatted by the workers" : ""));
                Taken many = TakeAll(corpus.pointers, threads, crlf, utf8, false, nullptr, format);
                ASSERT_EQ(many.records.size(), count);
                for (size_t i = 0; i < count; i++) {
                    SCOPED_TRACE("message " + std::to_string(i));
                    ASSERT_EQ(many.indexes[i], (int)i);
                    ASSERT_BYTES(one.records[i], many.records[i]);
                }
                EXPECT_EQ(one.notes, many.notes);
            }
        }
    }
}

TEST(ImportPipeline, LeavesTheCallerAProcessorByDefault)
{
    const int all = OsProcessorCount();
    struct Row {
        int processors; // of the affinity mask; 0 all of them
        int threads, count, workers;
    } rows[] = {
        {1, 0, 100, 0}, // one processor: the caller's thread does everything
        {2, 0, 100, 1},
        {3, 0, 100, 2},
        {3, 0, 2, 2},
        {3, 0, 1, 0}, // one message: no worker for it
        {ImportDefaultThreads + 2, 0, 100, ImportDefaultThreads},
        {0, 0, 100, all - 1 < ImportDefaultThreads ? all - 1 : ImportDefaultThreads},
        // Asked for: the number given, whatever the processors.
        {1, 6, 100, 6},
        {2, 1, 100, 0},
        {2, 20, 100, ImportMostThreads},
        {0, 8, 3, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.processors) + " processors, " +
                     std::to_string(row.threads) + " threads, " + std::to_string(row.count) +
                     " messages");
        if (row.processors > all)
            continue;
        if (row.processors == 0) {
            EXPECT_EQ(ImportWorkerCount(row.threads, row.count), row.workers);
            continue;
        }
        ProcessorLimit limit(row.processors);
        ASSERT_TRUE(limit.ok);
        EXPECT_EQ(ImportWorkerCount(row.threads, row.count), row.workers);
    }
}

TEST(ImportPipeline, KeepsTheWindowOfFinishedRecordsBoundedWhileTheCallerIsSlow)
{
    ScratchDir dir;
    // Small messages, so that the bytes waiting hold back no worker: only the slots do.
    std::vector<std::string> batch;
    for (const std::string &message : GeneratedBatch(40))
        if (message.size() < 4000)
            batch.push_back(message);
    ASSERT_GE(batch.size(), 10u);
    std::vector<std::string> paths;
    for (size_t i = 0; i < 2000; i++) {
        paths.push_back(dir.Join(std::to_string(i) + ".alm"));
        ASSERT_TRUE(WriteBytes(paths.back(), batch[i % 10]));
    }
    std::vector<const char *> pointers;
    for (const std::string &path : paths)
        pointers.push_back(path.c_str());
    // Large files: the window holds fewer of them than its slots, by the bytes they hold.
    std::string large(3 << 20, 'x');
    large.insert(0, "Subject: large\r\n\r\n");
    std::vector<std::string> largePaths;
    for (size_t i = 0; i < 12; i++) {
        largePaths.push_back(dir.Join("large" + std::to_string(i) + ".alm"));
        ASSERT_TRUE(WriteBytes(largePaths.back(), large + std::to_string(i)));
    }
    for (int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        long before = OsLiveBlocks();
        long most = before;
        Taken taken = TakeAll(pointers, threads, 0, 0, true, &most);
        ASSERT_EQ(taken.records.size(), pointers.size());
        // A record takes some ten blocks; 2000 of them waiting would be twenty thousand.
        EXPECT_LT(most - before, 1000) << "no more records wait than the window holds";
        EXPECT_EQ(OsLiveBlocks(), before);

        std::vector<const char *> largePointers;
        for (const std::string &path : largePaths)
            largePointers.push_back(path.c_str());
        long long mostBytes = 0;
        Taken big = TakeAll(largePointers, threads, 0, 0, true, nullptr, 0, &mostBytes);
        ASSERT_EQ(big.records.size(), largePaths.size());
        // The window's slots would hold all twelve (some 36 MiB); its bytes hold it to the
        // bound, which each worker may pass by the one message it finishes last.
        if (threads > 1) {
            EXPECT_GT(mostBytes, 0) << "the slow caller saw records waiting";
            EXPECT_LE(mostBytes,
                      ImportBytesWaiting + (long long)threads * (long long)large.size() + 8);
        }
        for (size_t i = 0; i < big.records.size(); i++) {
            std::string end = "x" + std::to_string(i) + "\r\n.\r\n";
            ASSERT_GT(big.records[i].size(), end.size());
            EXPECT_EQ(big.records[i].substr(big.records[i].size() - end.size()), end)
                << "message " << i << " in its place";
        }
    }
}

TEST(ImportPipeline, LeavesNothingAllocatedWhenMemoryRunsOutAnywhere)
{
    Corpus corpus(4, "import");
    const int count = (int)corpus.pointers.size();
    Taken whole = TakeAll(corpus.pointers, 1, 1, 1);
    long baseline = OsLiveBlocks();
    // (format 1: the workers format the records too)
    for (auto [threads, format] : std::vector<std::pair<int, int>>{{1, 0}, {4, 0}, {4, 1}}) {
        for (int sticky = 0; sticky <= 1; sticky++) {
            for (long n = 1;; n++) {
                SCOPED_TRACE("threads " + std::to_string(threads) + (format ? " formatting" : "") +
                             ", allocation " + std::to_string(n) +
                             (sticky ? " and every later one" : " alone"));
                OsClearFaults();
                OsInjectFault(OsFaultAlloc, n, sticky);
                ImportPipeline pipeline;
                int started = StartImportPipeline(&pipeline, corpus.pointers.data(), count, 1, 1,
                                                  format, threads, 0);
                std::vector<std::string> records;
                ImportedMessage message;
                // Half the messages only, now and then: a stop with records still waiting.
                int stopAt = n % 3 == 0 ? count / 2 : count;
                while (started && (int)records.size() < stopAt &&
                       TakeImportedMessage(&pipeline, &message)) {
                    EXPECT_EQ(message.index, (int)records.size());
                    records.push_back(TakeBytes(&message));
                }
                if (started)
                    StopImportPipeline(&pipeline);
                long calls = OsFaultCalls(OsFaultAlloc);
                OsClearFaults();
                ASSERT_EQ(OsLiveBlocks(), baseline) << "a block was left allocated";
                if (calls < n && stopAt == count) {
                    ASSERT_EQ(started, 1);
                    ASSERT_EQ(records.size(), whole.records.size());
                    for (size_t i = 0; i < records.size(); i++)
                        ASSERT_BYTES(whole.records[i], records[i]) << "no allocation failed";
                    break;
                }
                // Every message has its result, a record or memory run out for it, in order.
                if (started) {
                    EXPECT_EQ((int)records.size(), stopAt);
                }
            }
        }
    }
}

namespace
{

// A convert or append of `paths` into `mailbox` (holding `before`, or no file for an empty
// one) as the CLI runs it: nothing written when memory runs out anywhere.
struct Written {
    int written;
    std::string bytes;
    std::string notes;
    int imported; // messages that got a record or could not be read
};

Written Convert(int command, const std::string &mailbox, const std::string &before,
                const std::vector<const char *> &paths, int threads,
                int duplicates = DuplicatesKeep)
{
    if (before.empty())
        std::filesystem::remove(mailbox);
    else
        EXPECT_TRUE(WriteBytes(mailbox, before));
    ConversionJob job;
    memset(&job, 0, sizeof job);
    job.command = command;
    job.mailboxPath = mailbox.c_str();
    job.messagePaths = paths.data();
    job.messageCount = (int)paths.size();
    job.crlfForBareLf = 1;
    job.threads = threads;
    job.duplicates = duplicates;
    ConversionReport report;
    Written run;
    run.written = RunConversion(&job, &report);
    run.bytes = ReadBytes(mailbox);
    run.imported = report.messagesImported + report.messagesUnread;
    for (int i = 0; i < report.noteCount; i++)
        run.notes += std::to_string(report.notes[i].index) + ":" +
                     std::to_string(report.notes[i].kind) + " ";
    FreeConversionReport(&report);
    return run;
}

} // namespace

TEST(RunConversion, WritesTheSameMailboxOnAnyNumberOfThreads)
{
    Corpus corpus(150, "");
    std::string mailbox = corpus.dir.Join("MailBox1.dat");
    struct Row {
        int command;
        const char *before;
        int duplicates;
        const char *why;
    } rows[] = {
        {ConversionConvert, nullptr, DuplicatesKeep, "convert"},
        {ConversionAppend, "mailbox/shift_jis_mailbox.dat", DuplicatesKeep,
         "append onto a Shift_JIS mailbox"},
        {ConversionAppend, "mailbox/newer_npop_utf8.dat", DuplicatesKeep,
         "append onto a UTF-8 mailbox"},
        {ConversionAppend, "mailbox/shift_jis_mailbox.dat", DuplicatesSkip,
         "append that leaves duplicates out"},
    };
    for (const Row &row : rows) {
        std::string before = row.before ? ReadBytes(FixturePath(row.before)) : "";
        Written one = Convert(row.command, mailbox, before, corpus.pointers, 1, row.duplicates);
        ASSERT_EQ(one.written, 1);
        if (row.duplicates == DuplicatesKeep) {
            ASSERT_EQ(one.imported, (int)corpus.pointers.size());
        }
        for (int threads : {2, 8, 0}) {
            SCOPED_TRACE(std::string(row.why) + " on " + std::to_string(threads) + " threads");
            Written many =
                Convert(row.command, mailbox, before, corpus.pointers, threads, row.duplicates);
            EXPECT_EQ(many.written, 1);
            EXPECT_BYTES(one.bytes, many.bytes);
            EXPECT_EQ(one.notes, many.notes);
        }
    }
}

TEST(RunConversion, WritesAllOrNothingOnManyThreadsWhenMemoryRunsOut)
{
    Corpus corpus(3, "import");
    std::string mailbox = corpus.dir.Join("MailBox1.dat");
    std::string before = ReadBytes(FixturePath("mailbox/shift_jis_mailbox.dat"));
    for (int kind : {0, 1, 2}) {
        // Convert; append keeping duplicates; append leaving them out, which holds the new
        // records to the end.
        int command = kind == 0 ? ConversionConvert : ConversionAppend;
        int duplicates = kind == 2 ? DuplicatesSkip : DuplicatesKeep;
        Written whole = Convert(command, mailbox, before, corpus.pointers, 4, duplicates);
        ASSERT_EQ(whole.written, 1);
        long baseline = OsLiveBlocks();
        for (int sticky = 0; sticky <= 1; sticky++) {
            for (long n = 1;; n++) {
                SCOPED_TRACE(std::string(kind == 0   ? "convert"
                                         : kind == 1 ? "append"
                                                     : "skip") +
                             ", allocation " + std::to_string(n) +
                             (sticky ? " and every later one" : " alone") + " failing");
                OsClearFaults();
                OsInjectFault(OsFaultAlloc, n, sticky);
                Written run = Convert(command, mailbox, before, corpus.pointers, 4, duplicates);
                long calls = OsFaultCalls(OsFaultAlloc);
                OsClearFaults();
                ASSERT_EQ(OsLiveBlocks(), baseline) << "a block was left allocated";
                // A failure the import cannot make up for writes nothing; any other (a thread
                // or a header index that could not be had) changes nothing.
                EXPECT_BYTES(run.written ? whole.bytes : before, run.bytes);
                if (calls < n)
                    break;
            }
        }
    }
}
