// The one conversion, run in-process: what its report says, the policies a job sets, and
// every allocation of a whole command failing in turn.
#include "convert/conversion.h"

#include <string.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mailbox/mail_record.h"
#include "mailbox/mailbox_reader.h"
#include "platform/file_lock.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace
{

// Not in name order; 0009 is no file at all and gets no record.
const std::vector<std::string> Entries = {"0003", "0001", "0009", "0005", "0002", "0004"};

// A job over message paths, with hooks the tests set: every callback records its call.
struct Job {
    // Owns the path strings that `pointers` refers to by c_str(). Changing this vector or its
    // strings after the constructor could leave the job with dangling message paths, so a test
    // that wants other paths builds another Job.
    std::vector<std::string> paths;
    std::vector<const char *> pointers; // null where `nulls` says so
    ConversionJob job;
    std::vector<int> done;  // indexes messageDone was called with
    std::vector<int> asked; // counts confirmSkipDuplicates was called with
    // With 1 the duplicates are left out, with 0 they are appended after all. The default of 1
    // means a test that sets DuplicatesAsk and nothing else gets them left out.
    int answer = 1;         // what confirmSkipDuplicates returns
    // The job holds the address of this flag, so a callback can set it while RunConversion is
    // running. Nothing here resets it, so a Job that was cancelled stays cancelled.
    volatile int cancelFlag = 0;
    std::function<void(int)> onDone; // also run from messageDone
    // The job's context is always this Job, and the callbacks are plain function pointers that
    // cannot capture. A test that needs more state in a callback of its own hangs it here and
    // casts it back there.
    void *writeContext = nullptr;    // for a recordWritten the test sets

    // Builds a job that borrows from its arguments and from this object. `nulls` lists the indexes
    // whose pointer is handed over as null: {3} makes the fourth message path null, while its
    // string stays in `paths` unused. Settings without a parameter are assigned by the tests on
    // `job` afterwards, before the run.
    Job(int command, const std::string &mailbox, const std::vector<std::string> &messagePaths,
        int writeWhatWeHave, int crlf = 0, const std::vector<size_t> &nulls = {})
        : paths(messagePaths)
    {
        for (size_t i = 0; i < paths.size(); i++) {
            bool null = false;
            for (size_t n : nulls)
                null = null || n == i;
            pointers.push_back(null ? nullptr : paths[i].c_str());
        }
        // Every field not assigned below stays zero or null: no dry run, no backup, no UTF-8
        // request, no size limits, and no confirmReplace or recordWritten callback. The tests rely
        // on this and set just the fields they are about. It must come before the assignments,
        // which it would wipe.
        memset(&job, 0, sizeof job);
        job.command = command;
        // Borrowed, not copied: the caller's string must outlive the Job. The parameter would also
        // bind to a temporary, which would leave this pointer dangling once the constructor call's
        // full expression ends.
        job.mailboxPath = mailbox.c_str();
        job.messagePaths = pointers.data();
        job.messageCount = (int)pointers.size();
        job.outOfMemory = writeWhatWeHave ? OutOfMemoryWritesWhatItHas : OutOfMemoryWritesNothing;
        job.crlfForBareLf = crlf;
        job.lockWaitMilliseconds = 5000;
        // The sweeps fail the Nth call in the order one thread makes them.
        job.threads = 1;
        // The index is recorded before onDone runs, so a hook that cancels at message 1 still
        // leaves {0, 1} in `done`. The cancellation test depends on that order.
        job.messageDone = [](void *context, int index) {
            Job *self = (Job *)context;
            self->done.push_back(index);
            if (self->onDone)
                self->onDone(index);
        };
        // Records how many duplicates the question was about. One entry in `asked` is one
        // question, so {5} means a single question for five duplicates, and an empty list means
        // that nobody was asked.
        job.confirmSkipDuplicates = [](void *context, int count) {
            Job *self = (Job *)context;
            self->asked.push_back(count);
            return self->answer;
        };
        job.cancel = &cancelFlag;
        job.context = this;
    }
    // A copy would carry the original's addresses: its context and cancel flag, and message
    // pointers into the original's strings. The callbacks would then record their calls in the
    // wrong object.
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;
};

// Joins names to paths without looking at the disk, so "0009" gives a well-formed path to a file
// that does not exist. That is how the tests come by a missing message.
std::vector<std::string> MessagePaths(const std::string &folder,
                                      const std::vector<std::string> &names)
{
    std::vector<std::string> paths;
    for (const std::string &name : names)
        paths.push_back((std::filesystem::path(folder) / (name + ".alm")).string());
    return paths;
}

// Expected bytes of a whole mailbox, from a fixture in convert/. The text goes through ExpandDates
// first, so the raw fixture must not be compared with a written mailbox directly.
std::string Golden(const char *name)
{
    return ExpandDates(ReadBytes(FixturePath(std::string("convert/") + name)));
}

// The first `count` records of a mailbox's bytes, the byte order mark included.
std::string FirstRecords(const std::string &mailbox, size_t count)
{
    std::string out = mailbox.compare(0, 3, "\xEF\xBB\xBF") == 0 ? "\xEF\xBB\xBF" : "";
    std::vector<std::string> records = SplitRecords(mailbox);
    // The count is capped at the records there are, so a short mailbox gives a short result and
    // the comparison fails instead of reading past the end. With a count of 0, as for a convert,
    // the result is the byte order mark or nothing, and comparing two such results checks just the
    // mark.
    for (size_t i = 0; i < count && i < records.size(); i++)
        out += records[i];
    return out;
}

// Walks the text one sequence at a time and checks its shape: a lead byte that announces its
// length, then that many continuation bytes. Empty text passes. It does not look at which
// character a sequence encodes.
bool IsUtf8(const std::string &text)
{
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = (unsigned char)text[i];
        // Number of continuation bytes the lead byte announces, with 4 standing for no valid lead.
        // 0xC3 shifted by 5 is 6, so 1 follows; 0xE4 shifted by 4 is 14, so 2 follow; 0xF0 shifted
        // by 3 is 30, so 3 follow. A stray continuation byte such as 0x9A matches none of these
        // and gives 4.
        size_t more = c < 0x80         ? 0
                      : (c >> 5) == 6  ? 1
                      : (c >> 4) == 14 ? 2
                      : (c >> 3) == 30 ? 3
                                       : 4;
        // The second test catches a sequence cut off by the end of the text: for E4 BC alone, i is
        // 0 and more is 2, and 0 + 2 >= 2 fails it. It also keeps the loop below within the
        // string.
        if (more == 4 || i + more >= text.size())
            return false;
        // A continuation byte has the top bits 10, so masking with 0xC0 must leave 0x80. A plain
        // ASCII byte or a new lead byte inside a sequence fails here.
        for (size_t k = 1; k <= more; k++)
            if (((unsigned char)text[i + k] & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}

// Counts records by loading the file with the mailbox reader, so it tells what a later load would
// find and not what the conversion claims to have written. Slots of the list that are null are
// passed over.
int CountLoaded(const std::string &path)
{
    MailList *list = CreateMailList();
    // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
    // function that returns int. After a failed load the count goes on with whatever the list
    // holds.
    EXPECT_EQ(LoadMailbox(list, path.c_str(), nullptr), 1);
    int count = 0;
    for (int i = 0; i < list->recordCount; i++)
        count += list->records[i] != nullptr;
    // The contents go first, then the list itself. The sweeps call this function between their
    // checks of OsLiveBlocks, so a block left over here would be reported as a leak of the next
    // conversion.
    ClearMailList(list);
    OsFree(list);
    return count;
}

} // namespace

// The fronts tell the kinds apart through these two, never by the kinds' order.
TEST(IsNotRead, TellsEveryKindOfNote)
{
    // The two answers are independent, which is why both are in the table. Running out of memory
    // is the one kind with both set; a duplicate, an undecoded header and a changed message have
    // neither; an incomplete record is short although its message was read.
    struct Case {
        int kind, notRead, leftShort;
    } cases[] = {
        {NoteMissing, 1, 0},   {NoteDirectory, 1, 0},  {NotePathTooLong, 1, 0},
        {NoteTooLarge, 1, 0},  {NoteReadFailed, 1, 0}, {NoteOutOfMemory, 1, 1},
        {NoteDuplicate, 0, 0}, {NoteIncomplete, 0, 1}, {NoteUndecoded, 0, 0},
        {NoteChanged, 0, 0},   {NoteNotRegular, 1, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsNotRead(c.kind), c.notRead) << c.kind;
        EXPECT_EQ(IsLeftShort(c.kind), c.leftShort) << c.kind;
    }
}

TEST(RunConversion, ReportsWhatHappenedToEachMessage)
{
    ScratchDir dir;
    std::string messages = CopyFixtureFolder(dir, "import");
    std::string mailbox = dir.Join("MailBox1.dat");
    std::string folder = dir.Join("folder.alm");
    std::filesystem::create_directory(folder);
    // Larger than the importer can count, and never read: a sparse file costs no disk.
    std::string huge = dir.Join("huge.alm");
    // The file has to exist before resize_file can extend it, so it is created empty first. The
    // size set next, 0x80000000, is 2147483648 bytes, one more than the largest 32-bit signed
    // integer.
    ASSERT_TRUE(WriteBytes(huge, ""));
    std::filesystem::resize_file(huge, 0x80000000ull);

    std::vector<std::string> paths = MessagePaths(messages, {"0001", "0009", "0002"});
    // Inserting at position 2 gives the order 0001, 0009, the folder, "no path", the huge file,
    // 0002. Index 3 is the one passed as null, and the good messages sit at both ends, so the run
    // has to get past four failures in a row to reach 0002.
    paths.insert(paths.begin() + 2, {folder, "no path", huge});
    Job job(ConversionConvert, mailbox, paths, 1, 0, {3});
    ConversionReport report;
    // Four unread messages do not make the command fail: the result is 1 because a mailbox was
    // written from the two that could be read.
    EXPECT_EQ(RunConversion(&job.job, &report), 1);

    EXPECT_EQ(report.outcome, ConversionWritten);
    EXPECT_EQ(report.messagesImported, 2);
    EXPECT_EQ(report.messagesUnread, 4);
    EXPECT_EQ(report.stoppedAt, -1);
    EXPECT_EQ(report.recordsLoaded, 0);
    EXPECT_EQ(report.recordsWritten, 2) << "no record for a message not read";
    EXPECT_EQ(report.bytesWritten, (long long)std::filesystem::file_size(mailbox));
    // messageDone is called for unread messages as well, so a caller can use the calls as progress
    // through the whole list.
    EXPECT_EQ(job.done, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(report.noteCount, 4);
    const struct {
        int index;
        int kind;
        bool systemReason;
    } notes[] = {{1, NoteMissing, true},
                 {2, NoteDirectory, false},
                 {3, NotePathTooLong, false},
                 {4, NoteTooLarge, false}};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(report.notes[i].index, notes[i].index);
        EXPECT_EQ(report.notes[i].kind, notes[i].kind);
        // Just the missing file carries an error code, since there the system refused the call.
        // The folder, the null path and the oversized file are turned down by the conversion's own
        // checks and leave the error at 0.
        EXPECT_EQ(report.notes[i].error != 0, notes[i].systemReason);
    }
    EXPECT_BYTES(ReviewedRecords({"0001", "0002"}), ReadBytes(mailbox));
    // The report owns its notes until this call, so it is freed before the same variable is handed
    // to the next run. Afterwards the notes pointer must be null, which the next check holds it
    // to.
    FreeConversionReport(&report);
    EXPECT_EQ(report.notes, nullptr);

    // Appending keeps the loaded records first and counts them.
    std::string before = ReadBytes(FixturePath("mailbox/shift_jis_mailbox.dat"));
    ASSERT_TRUE(WriteBytes(mailbox, before));
    Job append(ConversionAppend, mailbox, MessagePaths(messages, {"0005"}), 0);
    EXPECT_EQ(RunConversion(&append.job, &report), 1);
    EXPECT_EQ(report.recordsLoaded, 2);
    EXPECT_EQ(report.recordsWritten, 3);
    EXPECT_EQ(report.noteCount, 0);
    EXPECT_BYTES(before + ReviewedRecords({"0005"}), ReadBytes(mailbox));
    FreeConversionReport(&report);
}

TEST(RunConversion, StopsWithTheSystemsReasonWhenTheMailboxCannotBeLoadedOrWritten)
{
    ScratchDir dir;
    std::string messages = CopyFixtureFolder(dir, "import");
    std::string withNul = dir.Join("MailBox2.dat");
    // The length is passed because constructing from the pointer alone would stop at the NUL. The
    // NUL is at offset 32, after one whole record and the second one's Subject line, so the file
    // holds a good record before the byte that makes it refused.
    const std::string nulText("Subject: 1\r\n\r\nb\r\n.\r\nSubject: 2\r\n\0\r\nlost\r\n.\r\n", 40);
    ASSERT_TRUE(WriteBytes(withNul, nulText));
    std::string memo = CopyFixture(dir, "mailbox/not_a_mailbox.txt");
    const std::string memoText = ReadBytes(memo);
    std::string folderMissing = dir.Join("missing") + "/MailBox1.dat";
    std::string folder = dir.Join("MailBox3.dat");
    ASSERT_TRUE(MakeDirectory(folder));
    // Each row is a different place to stop. `outcome` says where the command gave up,
    // `loadReason` what the reader found, and `systemReason` whether an error code must come with
    // it. The last two rows fail outside the loading, so their load reason stays MailboxLoaded.
    struct Row {
        int command;
        std::string mailbox;
        int outcome;
        int loadReason;
        bool systemReason;
        const char *why;
    } rows[] = {
        {ConversionAppend, withNul, ConversionNotLoaded, MailboxHasNul, false,
         "a NUL byte would lose what follows it: no system cause"},
        {ConversionAppend, memo, ConversionNotAMailbox, MailboxNotAMailbox, false,
         "a memo would write back as an empty record"},
        {ConversionAppend, folder, ConversionNotWritten, MailboxLoaded, true,
         "a directory loads as nothing, and the write is refused"},
        {ConversionConvert, folderMissing, ConversionLockFailed, MailboxLoaded, true,
         "the mailbox's folder is missing: no lock file either, and the lock says why"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        Job job(row.command, row.mailbox, MessagePaths(messages, {"0001"}), 1);
        ConversionReport report;
        EXPECT_EQ(RunConversion(&job.job, &report), 0);
        EXPECT_EQ(report.outcome, row.outcome);
        EXPECT_EQ(report.loadReason, row.loadReason);
        EXPECT_EQ(report.error != 0, row.systemReason) << report.error;
        EXPECT_EQ(report.recordsWritten, 0);
        EXPECT_EQ(report.bytesWritten, 0);
        EXPECT_EQ(job.done.size(), 0u)
            << "a mailbox that cannot be loaded, or whose new file cannot be begun, stops the "
               "command before any import";
        FreeConversionReport(&report);
    }
    EXPECT_BYTES(nulText, ReadBytes(withNul));
    EXPECT_BYTES(memoText, ReadBytes(memo));
    EXPECT_FALSE(FileExists(folderMissing));
    // Four entries: the messages' folder, the two files and the directory named like a mailbox.
    // The count also shows that the missing folder was not created along the way.
    EXPECT_EQ(FilesBesideLocks(dir.Path()), 4u) << "the messages, the two files, the folder";
    for (const std::string &mailbox : {withNul, memo, folder})
        EXPECT_TRUE(LockIsFree(mailbox));
}

// Rewrites the message files with bare line feeds and expects the same golden file that the CR LF
// originals give, so the job's setting has to restore what was taken away here.
TEST(RunConversion, ReadsBareLineFeedsWithCrLfWhenTheJobSaysSo)
{
    ScratchDir dir;
    std::string messages = CopyFixtureFolder(dir, "import");
    for (const std::string &name : Entries) {
        std::string path = messages + "/" + name + ".alm", text = ReadBytes(path), unix;
        // Drops a carriage return only where a line feed follows it directly: "a\r\nb" becomes
        // "a\nb", while a carriage return on its own is kept. The bound on j + 1 covers one at the
        // very end of the text.
        for (size_t j = 0; j < text.size(); j++)
            if (!(text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n'))
                unix += text[j];
        // 0009 has no file and must not get one here. Writing its empty text would create an empty
        // message, and the run would no longer have the missing entry that the golden file was
        // made with.
        if (FileExists(path)) {
            ASSERT_TRUE(WriteBytes(path, unix));
        }
    }
    std::string mailbox = dir.Join("MailBox1.dat");
    Job job(ConversionConvert, mailbox, MessagePaths(messages, Entries), 0, 1);
    ConversionReport report;
    EXPECT_EQ(RunConversion(&job.job, &report), 1);
    EXPECT_BYTES(Golden("convert.dat"), ReadBytes(mailbox));
    FreeConversionReport(&report);
}

// Fails each allocation of a complete command in turn. After every run there are three possible
// endings: no allocation failed and the golden file is there, nothing was written and the old
// mailbox is untouched, or a partial mailbox was written that must agree with its report.
TEST(RunConversion, FailsCleanlyWhenMemoryRunsOut)
{
    struct Row {
        int command;
        const char *before; // fixture, or null for no mailbox
        const char *golden;
        int writeWhatWeHave; // OutOfMemoryWritesWhatItHas, else OutOfMemoryWritesNothing
        int duplicates;
        const char *why;
    } rows[] = {
        {ConversionConvert, nullptr, "convert.dat", 1, DuplicatesAsk, "the plug-in's convert"},
        {ConversionAppend, "mailbox/newer_npop_utf8.dat", "append_utf8.dat", 1, DuplicatesAsk,
         "the plug-in's append onto a UTF-8 mailbox"},
        {ConversionAppend, "mailbox/shift_jis_mailbox.dat", "append_shift_jis.dat", 0,
         DuplicatesSkip, "the CLI's append"},
        {ConversionConvert, "mailbox/foreign_mailbox.dat", "convert.dat", 0, DuplicatesSkip,
         "the CLI's convert over an old mailbox"},
    };
    for (const Row &row : rows) {
        ScratchDir dir;
        std::string messages = CopyFixtureFolder(dir, "import");
        std::string mailbox = dir.Join("MailBox1.dat");
        std::string old = row.before ? ReadBytes(FixturePath(row.before)) : "";
        std::string golden = Golden(row.golden);
        int loaded = row.command == ConversionAppend ? CountLoaded(FixturePath(row.before)) : 0;
        // Taken after the fixtures are loaded and before the first run. Each run must return to
        // exactly this number once its report is freed, including the runs that fail halfway.
        long baseline = OsLiveBlocks();
        for (int sticky = 0; sticky <= 1; sticky++) {
            // No upper bound is known beforehand: the loop ends by itself at the first n that is
            // larger than the number of allocations made. If a command makes 3 allocations, n = 1,
            // 2 and 3 each fail one, and n = 4 runs through unharmed and breaks out.
            for (long n = 1;; n++) {
                SCOPED_TRACE(std::string(row.why) + ", allocation " + std::to_string(n) +
                             (sticky ? " and every later one" : " alone") + " failing");
                // The mailbox is put back before every run, because the run before may have
                // replaced it. The comparisons with `old` and the loaded count hold just for this
                // starting state.
                if (row.before) {
                    ASSERT_TRUE(WriteBytes(mailbox, old));
                } else {
                    std::filesystem::remove(mailbox);
                }
                Job job(row.command, mailbox, MessagePaths(messages, Entries), row.writeWhatWeHave);
                job.job.duplicates = row.duplicates;
                ConversionReport report;
                OsClearFaults();
                OsInjectFault(OsFaultAlloc, n, sticky);
                int written = RunConversion(&job.job, &report);
                // Read before the faults are cleared. The clearing then has to come before the
                // checks below, because CountLoaded makes allocations of its own and a fault that
                // repeats would hit those instead of the conversion.
                long calls = OsFaultCalls(OsFaultAlloc);
                OsClearFaults();
                // A plain copy, taken for its counters. Its notes pointer is no longer valid once
                // the report is freed, so what the notes say is collected into the two vectors
                // first.
                ConversionReport numbers = report;
                std::vector<int> noted(Entries.size(), 0);  // messages with a note
                std::vector<int> unread(Entries.size(), 0); // and those of them not read
                for (int i = 0; i < report.noteCount; i++) {
                    noted[(size_t)report.notes[i].index] = 1;
                    // Kinds up to and including NoteOutOfMemory count as messages that were not
                    // read. This is the one place in the sweep that depends on the order of the
                    // kinds.
                    unread[(size_t)report.notes[i].index] = report.notes[i].kind <= NoteOutOfMemory;
                }
                FreeConversionReport(&report);
                ASSERT_EQ(OsLiveBlocks(), baseline) << "a block was left allocated";

                // Two entries are the messages' folder and the mailbox. One is the folder alone,
                // which is right when there was no mailbox before and the run wrote none.
                EXPECT_EQ(FilesBesideLocks(dir.Path()), row.before || written ? 2u : 1u)
                    << "no temporary file";
                EXPECT_TRUE(LockIsFree(mailbox));
                bool exists = false;
                std::string now = ReadBytes(mailbox, &exists);
                // The injected fault was never reached, so this run is an ordinary one and has to
                // give the complete golden file. It is also the only way out of the loop, apart
                // from a failed ASSERT.
                if (calls < n) {
                    EXPECT_EQ(written, 1);
                    EXPECT_BYTES(golden, now) << "no allocation failed";
                    break;
                }
                if (!written) {
                    EXPECT_EQ(exists, row.before != nullptr);
                    EXPECT_BYTES(old, now) << "the old mailbox is as it was";
                    continue;
                }
                // The documented partial result: the loaded records as append keeps them,
                // then the messages imported before memory ran out, only when the job
                // writes what it has; every header of a UTF-8 mailbox in UTF-8.
                EXPECT_EQ(numbers.recordsWritten, loaded + numbers.messagesImported);
                EXPECT_EQ(CountLoaded(mailbox), numbers.recordsWritten);
                EXPECT_BYTES(FirstRecords(golden, (size_t)loaded),
                             FirstRecords(now, (size_t)loaded));
                // Each message the run got to was either imported or noted as unread, so the two
                // together say how far it came. If memory ran out at index 3, then 0003 and 0001
                // were imported and 0009 was unread: 2 + 1 = 3, which must equal stoppedAt.
                int reached = numbers.messagesImported + numbers.messagesUnread;
                if (numbers.stoppedAt >= 0) {
                    EXPECT_EQ(row.writeWhatWeHave, 1);
                    EXPECT_EQ(reached, numbers.stoppedAt);
                } else {
                    EXPECT_EQ(reached, (int)Entries.size());
                }
                // Each new record is the reviewed one, or the report has a note for its message
                // (memory left the record short), and the job writes such records; a message not
                // read (0009, or one memory left no room to read) has none.
                std::vector<std::string> want = SplitRecords(golden), got = SplitRecords(now);
                // Two cursors, because the partial file may lack records the golden one has: `w`
                // walks the golden records and `g` the written ones, both starting behind the
                // loaded records. If 0003 could not be read, `w` moves to 1 while `g` stays at 0,
                // and 0001 is compared with the second golden record.
                size_t w = (size_t)loaded, g = (size_t)loaded;
                // Ends at the last written record as well as at the last message, since a run that
                // stopped early has fewer records than messages.
                for (size_t message = 0; message < Entries.size() && g < got.size(); message++) {
                    SCOPED_TRACE("message " + std::to_string(message));
                    bool reviewed = Entries[message] != "0009";
                    if (unread[message]) {
                        // An unread message that has a golden record moves only the golden cursor.
                        // 0009 has no record on either side, so it moves neither.
                        w += reviewed;
                        continue;
                    }
                    ASSERT_TRUE(reviewed);
                    if (got[g] != want[w]) {
                        EXPECT_EQ(noted[message], 1) << "changed without a note";
                        EXPECT_EQ(row.writeWhatWeHave, 1);
                    }
                    g++;
                    w++;
                }
                // Checked on the whole file and not per record, because a header shortened by lack
                // of memory must still not end in the middle of a character or fall back to
                // another encoding.
                if (golden.compare(0, 3, "\xEF\xBB\xBF") == 0) {
                    EXPECT_TRUE(IsUtf8(now)) << HexDump(now);
                }
            }
        }
    }
}

TEST(RunConversion, FailsCleanlyWhenAFileCallFails)
{
    // Every file call of a whole command failing in turn, once and from then on: opening,
    // reading and mapping the message files and the mailbox, and every step of the write.
    struct Kind {
        int fault;
        const char *name;
    } kinds[] = {
        {OsFaultOpen, "open"},
        {OsFaultRead, "read"},
        {OsFaultLockOpen, "lock file open"},
        {OsFaultLock, "lock"},
        {OsFaultFolderSync, "folder flush"},
        {OsFaultTempName, "temp name"},
        {OsFaultCreate, "create"},
        {OsFaultWrite, "write"},
        {OsFaultShortWrite, "short write"},
        {OsFaultFlush, "flush"},
        {OsFaultClose, "close"},
        {OsFaultMove, "move"},
    };
    // Same layout as in the allocation sweep, without a column for duplicates: these jobs leave
    // that setting at zero.
    struct Row {
        int command;
        const char *before;
        const char *golden;
        int writeWhatWeHave;
        const char *why;
    } rows[] = {
        {ConversionConvert, nullptr, "convert.dat", 1, "the plug-in's convert"},
        {ConversionAppend, "mailbox/newer_npop_utf8.dat", "append_utf8.dat", 1,
         "the plug-in's append onto a UTF-8 mailbox"},
        {ConversionAppend, "mailbox/shift_jis_mailbox.dat", "append_shift_jis.dat", 0,
         "the CLI's append"},
    };
    for (const Row &row : rows) {
        ScratchDir dir;
        std::string messages = CopyFixtureFolder(dir, "import");
        std::string mailbox = dir.Join("MailBox1.dat");
        std::string old = row.before ? ReadBytes(FixturePath(row.before)) : "";
        std::string golden = Golden(row.golden);
        int loaded = row.command == ConversionAppend ? CountLoaded(FixturePath(row.before)) : 0;
        // Counted before any mailbox exists, so it is the messages' folder alone. The check
        // further down adds `exists`, which counts as 1 when a mailbox is there, and any temporary
        // file would make the sum wrong.
        size_t folders = FilesIn(dir.Path()); // the message folder
        long baseline = OsLiveBlocks();
        for (const Kind &kind : kinds)
            for (int sticky = 0; sticky <= 1; sticky++)
                for (long n = 1;; n++) {
                    SCOPED_TRACE(std::string(row.why) + ", " + kind.name + " call " +
                                 std::to_string(n) + (sticky ? " and every later one" : " alone") +
                                 " failing");
                    if (row.before) {
                        ASSERT_TRUE(WriteBytes(mailbox, old));
                    } else {
                        std::filesystem::remove(mailbox);
                    }
                    Job job(row.command, mailbox, MessagePaths(messages, Entries),
                            row.writeWhatWeHave);
                    ConversionReport report;
                    OsClearFaults();
                    // Arms one kind of call at a time. With `sticky` the later calls of that kind
                    // fail too, which also covers a retry or a clean-up that needs the same call
                    // again.
                    OsInjectFault(kind.fault, n, sticky);
                    int written = RunConversion(&job.job, &report);
                    long calls = OsFaultCalls(kind.fault);
                    OsClearFaults();
                    ConversionReport numbers = report;
                    // The notes themselves are copied here, because the checks below need each
                    // one's kind and error after the report has been freed.
                    std::vector<MessageNote> notes(report.notes, report.notes + report.noteCount);
                    FreeConversionReport(&report);
                    ASSERT_EQ(OsLiveBlocks(), baseline) << "a block was left allocated";
                    bool exists = false;
                    std::string now = ReadBytes(mailbox, &exists);
                    EXPECT_EQ(FilesBesideLocks(dir.Path()), folders + exists)
                        << "no temporary file left";
                    EXPECT_TRUE(LockIsFree(mailbox));
                    // Also ends the sweep for a kind of call that the platform does not make at
                    // all: the count is 0, so n = 1 already counts as a clean run and must give
                    // the golden file.
                    if (calls < n) {
                        EXPECT_EQ(written, 1);
                        EXPECT_BYTES(golden, now) << "no call failed";
                        break;
                    }
                    // The one failure that need not carry an error in the report as a whole. It
                    // takes every message to be unread, as when each open fails from the first one
                    // on; a single failed file would still leave others to write.
                    if (!written && numbers.outcome == ConversionNoneRead) {
                        // Every message file failed to open or read: nothing to write.
                        EXPECT_TRUE(kind.fault == OsFaultOpen || kind.fault == OsFaultRead);
                        EXPECT_EQ(numbers.messagesUnread, (int)Entries.size());
                    }
                    if (!written) {
                        if (numbers.outcome != ConversionNoneRead) {
                            EXPECT_NE(numbers.error, 0) << "the system's reason is reported";
                        }
                        EXPECT_EQ(exists, row.before != nullptr);
                        EXPECT_BYTES(old, now) << "the old mailbox is as it was";
                        continue;
                    }
                    // The one kind of failure after which the command still reports success. The
                    // move has already happened by then, so the old mailbox is gone and the
                    // content must be the complete golden file.
                    if (kind.fault == OsFaultFolderSync) {
                        // After the move: the new mailbox is in place, and the report says
                        // the disk may not have it yet.
                        EXPECT_EQ(numbers.folderNotFlushed, 1);
                        EXPECT_NE(numbers.error, 0) << "the system's reason is reported";
                        EXPECT_BYTES(golden, now);
                        continue;
                    }
                    EXPECT_EQ(numbers.folderNotFlushed, 0);
                    // Written although a call failed: only a message file can have failed,
                    // and that message is reported as not read, with the system's reason.
                    EXPECT_TRUE(kind.fault == OsFaultOpen || kind.fault == OsFaultRead);
                    EXPECT_EQ(numbers.recordsWritten, loaded + numbers.messagesImported);
                    EXPECT_EQ(numbers.messagesImported + numbers.messagesUnread,
                              (int)Entries.size());
                    EXPECT_EQ(CountLoaded(mailbox), numbers.recordsWritten);
                    EXPECT_GT(numbers.messagesUnread, 1) << "0009 and the failed one";
                    // At least one note must be a failed read with the system's code. The missing
                    // 0009 has a note of its own kind and would not satisfy this, so the injected
                    // failure cannot hide behind it.
                    int failedReads = 0;
                    for (const MessageNote &note : notes)
                        if (note.kind == NoteReadFailed) {
                            failedReads++;
                            EXPECT_NE(note.error, 0);
                        }
                    EXPECT_GE(failedReads, 1);
                    EXPECT_BYTES(FirstRecords(golden, (size_t)loaded),
                                 FirstRecords(now, (size_t)loaded));
                }
    }
}

// Unlike the sweeps above, which use small messages, this one makes the output large enough for
// several write calls, so that a later call can fail when part of the new file is already on disk.
TEST(RunConversion, KeepsTheOldMailboxWhenAWriteFailsMidStream)
{
    // A mailbox of several MiB goes out through the writer's 1 MiB buffer in several writes:
    // each of them failing (or storing fewer bytes, as a full disk does) must leave the old
    // file, even after what went before it was written.
    ScratchDir dir;
    std::string folder = dir.Join("inbox");
    ASSERT_TRUE(MakeDirectory(folder));
    std::string line(76, 'x');
    std::string body;
    // Each body grows past 3 MiB (3 << 20 is 3145728 bytes), so two messages come to more than 6
    // MiB, as is checked below. The running number makes each line different from the others.
    for (int i = 0; body.size() < (3u << 20); i++)
        body += line + std::to_string(i) + "\r\n";
    std::vector<std::string> paths;
    for (int i = 0; i < 2; i++) {
        paths.push_back(folder + "/" + std::to_string(i) + ".alm");
        ASSERT_TRUE(WriteBytes(paths.back(), "Subject: large " + std::to_string(i) +
                                                 "\r\nMessage-Id: <" + std::to_string(i) +
                                                 "@example.com>\r\n\r\n" + body));
    }
    std::string mailbox = dir.Join("MailBox1.dat");
    const std::string old = ReviewedRecords({"0005"});
    long baseline = OsLiveBlocks();
    for (int command : {ConversionConvert, ConversionAppend}) {
        // The old mailbox is one small record. It gives append something to load, and it gives
        // both commands contents that would visibly change if a failed run touched them.
        ASSERT_TRUE(WriteBytes(mailbox, old));
        std::string complete;
        {
            Job job(command, mailbox, paths, 1);
            ConversionReport report;
            OsClearFaults();
            // A run without faults, for two results: the size of the complete file, and the number
            // of write calls, which the sweep below reads from the fault counters. The faults are
            // cleared before it, so the counters hold this run alone.
            ASSERT_EQ(RunConversion(&job.job, &report), 1);
            FreeConversionReport(&report);
            complete = ReadBytes(mailbox);
        }
        ASSERT_GT(complete.size(), 6u << 20);
        for (int fault : {OsFaultWrite, OsFaultShortWrite}) {
            long calls = OsFaultCalls(fault);
            ASSERT_GE(calls, 4) << "the file goes out in several writes";
            for (int sticky = 0; sticky <= 1; sticky++)
                for (long n = 1; n <= calls; n++) {
                    SCOPED_TRACE(std::string(command == ConversionAppend ? "append" : "convert") +
                                 (fault == OsFaultWrite ? ", write " : ", short write ") +
                                 std::to_string(n) + " of " + std::to_string(calls) +
                                 (sticky ? " and on" : ""));
                    ASSERT_TRUE(WriteBytes(mailbox, old));
                    Job job(command, mailbox, paths, 1);
                    ConversionReport report;
                    OsClearFaults();
                    OsInjectFault(fault, n, sticky);
                    EXPECT_EQ(RunConversion(&job.job, &report), 0);
                    OsClearFaults();
                    EXPECT_EQ(report.outcome, ConversionNotWritten);
                    EXPECT_NE(report.error, 0);
                    FreeConversionReport(&report);
                    EXPECT_BYTES(old, ReadBytes(mailbox));
                    EXPECT_EQ(FilesBesideLocks(dir.Path()), 2u) << "no temporary file left";
                    EXPECT_TRUE(LockIsFree(mailbox));
                    EXPECT_EQ(OsLiveBlocks(), baseline);
                }
            printf("[sweep] %s of %zu bytes, %s: %ld calls, each failing: old file kept\n",
                   command == ConversionAppend ? "append" : "convert", complete.size(),
                   fault == OsFaultWrite ? "write" : "short write", calls);
            // The sweep has just cleared the counters, so the job runs once more without faults.
            // The next kind of fault takes its number of calls from this run, and without it the
            // ASSERT on the count would fail.
            OsClearFaults();
            Job again(command, mailbox, paths, 1);
            ConversionReport report;
            ASSERT_TRUE(WriteBytes(mailbox, old));
            ASSERT_EQ(RunConversion(&again.job, &report), 1);
            FreeConversionReport(&report);
        }
    }
}

// Runs the same ten messages under each policy. The expected mailbox and notes are worked out from
// the list of indexes left out, so a row states its result in one place and both are checked
// against it.
TEST(RunConversion, LeavesOutDuplicatesOnAppendAsTheJobSays)
{
    ScratchDir dir;
    std::string messages = CopyFixtureFolder(dir, "import");
    // Its Date and From make up the identifier of a message with neither Message-Id nor
    // X-UIDL: here one that looks bracketed, which counts as that; and a message with only a
    // From, whose half an identifier never counts.
    ASSERT_TRUE(WriteBytes(messages + "/0006.alm", "Date: <a\r\nFrom: b>\r\n\r\nbody\r\n"));
    // With no Date the identifier is just "." and the From, here ".b>". Two messages can easily
    // share that, so both copies of this one must be kept under every policy.
    ASSERT_TRUE(WriteBytes(messages + "/0007.alm", "From: b>\r\n\r\nbody\r\n"));
    std::string mailbox = dir.Join("MailBox1.dat");
    // 0001 has a Message-Id, 0004 only an X-UIDL (which the importer also wrote as its
    // Message-Id), 0005 neither (its Date "." From is its Message-Id).
    std::string before = ReviewedRecords({"0001", "0004", "0005"});
    // Duplicates: 1, 2 and 3 of the mailbox's records, 4 of message 0, 7 of message 6. Never: 5
    // (missing: no record), 8 and 9 (alike, but known by half an identifier).
    std::vector<std::string> names = {"0002", "0001", "0004", "0005", "0002",
                                      "0009", "0006", "0006", "0007", "0007"};
    struct Row {
        int command;
        int duplicates;
        int answer;
        std::vector<int> asked;
        std::vector<int> left; // indexes left out
        const char *why;
    } rows[] = {
        {ConversionAppend, DuplicatesKeep, 1, {}, {}, "keep: as before, nothing checked"},
        {ConversionAppend, DuplicatesSkip, 0, {}, {1, 2, 3, 4, 7}, "skip: left out without asking"},
        {ConversionAppend,
         DuplicatesAsk,
         1,
         {5},
         {1, 2, 3, 4, 7},
         "ask, and the user leaves them out"},
        {ConversionAppend, DuplicatesAsk, 0, {5}, {}, "ask, and the user appends them all"},
        {ConversionConvert, DuplicatesAsk, 1, {}, {}, "convert keeps every message"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(WriteBytes(mailbox, before));
        Job job(row.command, mailbox, MessagePaths(messages, names), 1);
        job.job.duplicates = row.duplicates;
        job.answer = row.answer;
        ConversionReport report;
        EXPECT_EQ(RunConversion(&job.job, &report), 1);
        EXPECT_EQ(job.asked, row.asked);
        EXPECT_EQ(report.duplicatesSkipped, (int)row.left.size());

        // Append must keep the loaded bytes in front. Convert starts from nothing, so none of the
        // old records may turn up in its result.
        std::string expected = row.command == ConversionAppend ? before : "";
        std::vector<int> notes; // index * 100 + kind
        size_t made = 0;        // records of 0006 and 0007, checked on their own
        for (size_t i = 0; i < names.size(); i++) {
            bool left = false;
            for (int n : row.left)
                left = left || n == (int)i;
            if (left)
                notes.push_back((int)i * 100 + NoteDuplicate);
            else if (names[i] == "0006" || names[i] == "0007")
                made++;
            else
                expected += ReviewedRecords({names[i]});
            if (names[i] == "0009")
                notes.push_back((int)i * 100 + NoteMissing);
            // Index 6 gets this note in every row, index 7 only where it is kept. A message left
            // out has its duplicate's note alone, so no index appears twice.
            if (names[i] == "0006" && !left) // its Date cannot be read
                notes.push_back((int)i * 100 + NoteUndecoded);
        }
        std::vector<int> got;
        for (int i = 0; i < report.noteCount; i++)
            got.push_back(report.notes[i].index * 100 + report.notes[i].kind);
        EXPECT_EQ(got, notes) << "one note per message, in message order";
        std::string written = ReadBytes(mailbox);
        std::vector<std::string> records = SplitRecords(written);
        ASSERT_GE(records.size(), made);
        size_t tail = 0;
        // Adds up the tail's bytes while checking its identifiers: "<a" and "b>" joined by a dot
        // give "<a.b>" for 0006, and 0007 has just ".b>". The part before the tail is then
        // compared byte for byte.
        for (size_t i = records.size() - made; i < records.size(); i++) {
            bool whole = records[i].find("Message-Id: <a.b>\r\n") != std::string::npos;
            bool half = records[i].find("Message-Id: .b>\r\n") != std::string::npos;
            EXPECT_TRUE(whole || half) << records[i];
            tail += records[i].size();
        }
        EXPECT_BYTES(expected, written.substr(0, written.size() - tail));
        EXPECT_EQ(report.recordsWritten, report.recordsLoaded + report.messagesImported);
        EXPECT_EQ(report.recordsWritten, (int)records.size());
        FreeConversionReport(&report);
    }

    // With no duplicates nothing is asked.
    ASSERT_TRUE(WriteBytes(mailbox, before));
    // Neither message is in the mailbox and the two differ from each other, so the callback must
    // not be called at all, not even with a count of 0.
    Job fresh(ConversionAppend, mailbox, MessagePaths(messages, {"0002", "0003"}), 1);
    fresh.job.duplicates = DuplicatesAsk;
    ConversionReport report;
    EXPECT_EQ(RunConversion(&fresh.job, &report), 1);
    EXPECT_TRUE(fresh.asked.empty());
    EXPECT_BYTES(before + ReviewedRecords({"0002", "0003"}), ReadBytes(mailbox));
    FreeConversionReport(&report);
}

TEST(RunConversion, NotesMessagesWhoseHeaderHeldSomethingUndecoded)
{
    ScratchDir dir;
    std::string messages = CopyFixtureFolder(dir, "import");
    // Two things in one message that cannot be decoded: a charset that is not known and a Date
    // that is no date. They must come back as one note with both flags set, not as two notes.
    ASSERT_TRUE(WriteBytes(messages + "/0006.alm", "Subject: =?X-OTHER?B?QUJD?=\r\nDate: never\r\n"
                                                   "Message-Id: <u6@example.jp>\r\n\r\nbody\r\n"));
    ASSERT_TRUE(WriteBytes(messages + "/0007.alm",
                           "Cc: =?broken\r\nMessage-Id: <u7@example.jp>\r\n\r\nbody\r\n"));
    std::string mailbox = dir.Join("MailBox1.dat");
    // 0001 decodes whole; 0009 is missing, which is its note.
    Job job(ConversionConvert, mailbox, MessagePaths(messages, {"0001", "0006", "0009", "0007"}),
            0);
    ConversionReport report;
    ASSERT_EQ(RunConversion(&job.job, &report), 1);
    EXPECT_EQ(report.outcome, ConversionWritten);
    EXPECT_EQ(report.recordsWritten, 3) << "an undecoded message is written as any other";
    EXPECT_EQ(report.messagesUndecoded, 2);
    EXPECT_EQ(report.messagesUnread, 1);
    std::vector<std::vector<int>> got; // index, kind, detail
    // Index, kind and detail are compared together, so a note with the right kind on the wrong
    // message fails as well. 0001 at index 0 must not appear.
    for (int i = 0; i < report.noteCount; i++)
        got.push_back({report.notes[i].index, report.notes[i].kind, report.notes[i].detail});
    EXPECT_EQ(got,
              (std::vector<std::vector<int>>{{1, NoteUndecoded, UndecodedCharset | UndecodedDate},
                                             {2, NoteMissing, 0},
                                             {3, NoteUndecoded, UndecodedWord}}));
    FreeConversionReport(&report);

    // Appended again, 0006 is a duplicate: left out, it is a duplicate's note alone; appended
    // after all, its undecoded note is back.
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        // The mailbox is saved here and written back at the end of the round. The round with
        // answer 0 really appends 0006, and without the restoring a later round would start from
        // another mailbox.
        std::string before = ReadBytes(mailbox);
        Job again(ConversionAppend, mailbox, MessagePaths(messages, {"0006"}), 0);
        again.job.duplicates = DuplicatesAsk;
        again.answer = answer;
        ASSERT_EQ(RunConversion(&again.job, &report), 1);
        ASSERT_EQ(report.noteCount, 1);
        EXPECT_EQ(report.notes[0].kind, answer ? NoteDuplicate : NoteUndecoded);
        // The detail is the same for both answers: the note of a duplicate still says what was
        // undecoded in it. Only the kind and the counters tell whether the message went into the
        // mailbox.
        EXPECT_EQ(report.notes[0].detail, UndecodedCharset | UndecodedDate);
        EXPECT_EQ(report.messagesUndecoded, answer ? 0 : 1);
        EXPECT_EQ(report.duplicatesSkipped, answer ? 1 : 0);
        FreeConversionReport(&report);
        ASSERT_TRUE(WriteBytes(mailbox, before));
    }
}

TEST(RunConversion, NotesMessagesTheImportChanged)
{
    ScratchDir dir;
    std::string messages = CopyFixtureFolder(dir, "import");
    std::string mailbox = dir.Join("MailBox1.dat");
    Job job(ConversionConvert, mailbox,
            MessagePaths(messages, {"nul_body", "0001", "unlabelled_jis", "nul_binary_part"}), 0);
    ConversionReport report;
    ASSERT_EQ(RunConversion(&job.job, &report), 1);
    EXPECT_EQ(report.recordsWritten, 4);
    EXPECT_EQ(report.messagesChanged, 3);
    EXPECT_EQ(report.messagesUndecoded, 0);
    std::vector<std::vector<int>> got; // index, kind, detail
    for (int i = 0; i < report.noteCount; i++)
        got.push_back({report.notes[i].index, report.notes[i].kind, report.notes[i].detail});
    EXPECT_EQ(got, (std::vector<std::vector<int>>{
                       {0, NoteChanged, ChangedNulBytes},
                       {2, NoteChanged, LabelledIso2022Jp},
                       {3, NoteChanged, ChangedNulBytes | ChangedNulInAttachment}}));
    FreeConversionReport(&report);

    // A duplicate left out is counted as no changed message; appended after all, it is.
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        std::string before = ReadBytes(mailbox);
        Job again(ConversionAppend, mailbox, MessagePaths(messages, {"unlabelled_jis"}), 0);
        again.job.duplicates = DuplicatesAsk;
        again.answer = answer;
        ASSERT_EQ(RunConversion(&again.job, &report), 1);
        ASSERT_EQ(report.noteCount, 1);
        EXPECT_EQ(report.notes[0].kind, answer ? NoteDuplicate : NoteChanged);
        // As with undecoded headers, the reason stays in the detail even when the message is left
        // out, while messagesChanged counts it only when it is appended.
        EXPECT_EQ(report.notes[0].detail, LabelledIso2022Jp);
        EXPECT_EQ(report.messagesChanged, answer ? 0 : 1);
        FreeConversionReport(&report);
        ASSERT_TRUE(WriteBytes(mailbox, before));
    }
}

// What Shift_JIS lacks survives in a UTF-8 mailbox: the one nPOP 1.2 saved, and a new one
// asked to be UTF-8; a file that holds anything keeps its kind.
TEST(RunConversion, WritesUtf8HeadersStraightFromTheirCharsets)
{
    const std::string subject = "Subject: caf\xC3\xA9 cr\xC3\xA8me \xF0\x9F\x8D\xA3 \xCE\xA9\r\n";
    const std::string from = "From: Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m <zoe@example.se>\r\n";
    const std::string japanese = "Subject: Re: meeting \xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE"
                                 "\xE3\x81\x8A\xE7\x9F\xA5\xE3\x82\x89\xE3\x81\x9B\r\n";
    struct Row {
        int command;
        const char *before; // the mailbox before; null: none
        // Matters only where there is no mailbox to follow. The last two rows ask for UTF-8 and
        // still expect Shift_JIS, because the file that is already there decides.
        int utf8;           // the job asks for UTF-8
        bool written8;      // what it is written as
        const char *why;
    } rows[] = {
        {ConversionAppend, "mailbox/newer_npop_utf8.dat", 0, true, "append onto nPOP 1.2's file"},
        {ConversionConvert, nullptr, 1, true, "a new mailbox asked to be UTF-8"},
        {ConversionAppend, nullptr, 1, true, "append onto a missing file, asked to be UTF-8"},
        {ConversionConvert, "mailbox/newer_npop_utf8.dat", 0, true, "convert keeps UTF-8"},
        {ConversionConvert, "mailbox/shift_jis_mailbox.dat", 1, false,
         "convert keeps Shift_JIS, whatever is asked"},
        {ConversionAppend, "mailbox/shift_jis_mailbox.dat", 1, false, "so does append"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        ScratchDir dir;
        std::string messages = CopyFixtureFolder(dir, "import");
        std::string mailbox = dir.Join("MailBox1.dat");
        if (row.before) {
            ASSERT_TRUE(WriteBytes(mailbox, ReadBytes(FixturePath(row.before))));
        }
        Job job(row.command, mailbox,
                MessagePaths(messages,
                             {"oe_folded_utf8_base64", "oe_folded_latin1_qp", "oe_folded_jis"}),
                0);
        job.job.utf8 = row.utf8;
        ConversionReport report;
        ASSERT_EQ(RunConversion(&job.job, &report), 1);
        FreeConversionReport(&report);
        std::string written = ReadBytes(mailbox);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the file begins with the UTF-8 byte order mark.
        EXPECT_EQ(written.rfind("\xEF\xBB\xBF", 0) == 0, row.written8);
        if (row.written8) {
            EXPECT_NE(written.find(subject), std::string::npos) << HexDump(written);
            EXPECT_NE(written.find(from), std::string::npos);
            EXPECT_NE(written.find(japanese), std::string::npos);
        } else {
            // What the same subject becomes in Shift_JIS: the accented letters lose their accents,
            // the four-byte character turns into two question marks, and the omega is kept as 83
            // B6.
            EXPECT_NE(written.find("Subject: cafe creme ?? \x83\xB6\r\n"), std::string::npos)
                << "Shift_JIS holds what it can";
        }
    }
}

// The mailbox is recognised as a file and not by its path, so the test gives it a second name. One
// thread and four must both stop at the same index.
TEST(RunConversion, RefusesTheMailboxAmongTheMessagesByTheFileItIs)
{
    ScratchDir dir;
    std::string messages = CopyFixtureFolder(dir, "import");
    std::string mailbox = dir.Join("MailBox1.dat");
    // The mailbox under a message's name: a second link, as a folder or a wildcard finds it.
    std::string link = dir.Join("mailbox.alm");
    for (int threads : {1, 4}) {
        for (int command : {ConversionConvert, ConversionAppend}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " +
                         (command == ConversionAppend ? "append" : "convert"));
            const std::string before = "X-No: 0\r\n\r\n.\r\n";
            // The link goes before the mailbox is rewritten: create_hard_link needs its name to be
            // free, and the mailbox should start each round as a file with one name.
            std::filesystem::remove(link);
            ASSERT_TRUE(WriteBytes(mailbox, before));
            std::filesystem::create_hard_link(mailbox, link);
            std::vector<std::string> paths = MessagePaths(messages, {"0001", "0002", "0003"});
            // Puts the link between good messages, at index 2. The expected stoppedAt is that
            // index, although with four threads a later message may be read before it.
            paths.insert(paths.begin() + 2, link);

            Job job(command, mailbox, paths, 1);
            job.job.threads = threads;
            job.job.refuseMailboxAsMessage = 1;
            ConversionReport report;
            EXPECT_EQ(RunConversion(&job.job, &report), 0);
            EXPECT_EQ(report.outcome, ConversionMessageIsMailbox);
            EXPECT_EQ(report.stoppedAt, 2);
            EXPECT_EQ(report.recordsWritten, 0);
            FreeConversionReport(&report);
            EXPECT_BYTES(before, ReadBytes(mailbox));
            EXPECT_EQ(FilesBesideLocks(dir.Path()), 3u) << "no temporary file left";
            EXPECT_TRUE(LockIsFree(mailbox));

            // Not asked to refuse it, the conversion reads it as any message.
            job.job.refuseMailboxAsMessage = 0;
            EXPECT_EQ(RunConversion(&job.job, &report), 1);
            EXPECT_EQ(report.outcome, ConversionWritten);
            // All four paths now count as messages, the link among them. Convert writes these 4
            // records, and append has the mailbox's own one in front, which makes 5.
            EXPECT_EQ(report.recordsWritten, command == ConversionAppend ? 5 : 4);
            FreeConversionReport(&report);
        }
    }
    // What could be the mailbox but is not: a copy of its bytes, and a file of its name in
    // another folder. Each is asked which file it is, and read as any message.
    std::filesystem::remove(link);
    const std::string before = "X-No: 0\r\n\r\n.\r\n";
    ASSERT_TRUE(WriteBytes(mailbox, before));
    std::string copy = dir.Join("copy.alm");
    ASSERT_TRUE(WriteBytes(copy, before));
    std::filesystem::create_directory(dir.Join("other"));
    // The name differs from the mailbox's in case and folder only, so a check that went by the
    // name alone would refuse it.
    std::string namesake = dir.Join("other/mailbox1.DAT");
    ASSERT_TRUE(WriteBytes(namesake, ReadBytes(MessagePaths(messages, {"0001"})[0])));
    Job job(ConversionConvert, mailbox, {copy, namesake}, 1);
    job.job.refuseMailboxAsMessage = 1;
    ConversionReport report;
    EXPECT_EQ(RunConversion(&job.job, &report), 1);
    EXPECT_EQ(report.recordsWritten, 2);
    FreeConversionReport(&report);
}

// The question, the backup and the outcome are checked together, because they depend on the same
// thing: whether there are records that a replacement would lose.
TEST(RunConversion, AsksBeforeReplacingRecordsAndKeepsTheReplacedFile)
{
    ScratchDir dir;
    std::string messages = CopyFixtureFolder(dir, "import");
    std::string mailbox = dir.Join("MailBox1.dat"), backup = mailbox + ".bak";
    const std::string two = ReviewedRecords({"0001", "0002"});
    struct Row {
        int command;
        // "two" is a marker and not the contents: it is exchanged below for the bytes of two
        // reviewed records. That is where the 2 in `asked` comes from; the 3 is the number of
        // messages given to the job.
        const char *before; // the mailbox's bytes; null: no file
        int dryRun;
        int answer;
        std::vector<int> asked; // records, messages
        int outcome;
        const char *why;
    } rows[] = {
        {ConversionConvert, "two", 0, 0, {2, 3}, ConversionDeclined, "no writes nothing"},
        {ConversionConvert, "two", 0, 1, {2, 3}, ConversionWritten, "yes replaces them"},
        {ConversionConvert, "", 0, 0, {}, ConversionWritten, "an empty file is not asked about"},
        {ConversionConvert, nullptr, 0, 0, {}, ConversionWritten, "nor a missing one"},
        {ConversionConvert, "two", 1, 0, {}, ConversionDryRun, "a dry run does not ask"},
        {ConversionAppend, "two", 0, 0, {}, ConversionWritten, "append keeps the records"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // All rows share one folder, so what the last row left goes first. A backup from an
        // earlier row would otherwise be taken for one made by this row.
        std::filesystem::remove(mailbox);
        std::filesystem::remove(backup);
        std::string old = row.before && std::string(row.before) == "two" ? two : "";
        if (row.before) {
            ASSERT_TRUE(WriteBytes(mailbox, old));
        }
        Job job(row.command, mailbox, MessagePaths(messages, {"0003", "0004", "0005"}), 1);
        std::vector<int> asked;
        struct Answer {
            std::vector<int> *asked;
            int answer;
        } answer = {&asked, row.answer};
        // `answer` lives on the stack of this round, as does the Job, so the pointer is good for
        // the run below and must not be used after it.
        job.writeContext = &answer;
        job.job.confirmReplace = [](void *context, int records, int count) {
            Answer *a = (Answer *)((Job *)context)->writeContext;
            a->asked->insert(a->asked->end(), {records, count});
            return a->answer;
        };
        job.job.keepBackup = 1;
        job.job.dryRun = row.dryRun;
        ConversionReport report;
        // The result is not looked at, since the rows mix written and unwritten outcomes;
        // `outcome` tells them apart more exactly.
        RunConversion(&job.job, &report);
        EXPECT_EQ(report.outcome, row.outcome);
        EXPECT_EQ(asked, row.asked);
        bool replaced = row.outcome == ConversionWritten;
        bool kept = replaced && !old.empty();
        // A dry run reports the path a backup would get without making the file, so the path can
        // be set while the file does not exist. For an empty or missing mailbox there is nothing
        // to keep, and the path stays null.
        EXPECT_EQ(report.backupPath != nullptr, kept || (row.dryRun && !old.empty()));
        if (report.backupPath) {
            EXPECT_EQ(std::string(report.backupPath), backup);
        }
        EXPECT_EQ(FileExists(backup), kept) << "made only by a replace of something";
        if (kept) {
            EXPECT_BYTES(old, ReadBytes(backup));
        }
        if (!replaced) {
            EXPECT_BYTES(old, ReadBytes(mailbox));
            EXPECT_EQ(FilesBesideLocks(dir.Path()), row.before ? 2u : 1u) << "nothing else left";
        }
        FreeConversionReport(&report);
    }
}

TEST(RunConversion, WithNothingToDoTouchesNothing)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    const std::string before = "X-No: 0\r\n\r\n.\r\n"; // what append would write back otherwise
    ASSERT_TRUE(WriteBytes(mailbox, before));
    std::string missing = dir.Join("missing") + "/MailBox1.dat";
    for (int command : {ConversionConvert, ConversionAppend}) {
        for (const std::string &path : {mailbox, missing}) {
            SCOPED_TRACE(path + (command == ConversionAppend ? ", append" : ", convert"));
            // With no messages the count is 0 and the pointer array may be null, as data() of an
            // empty vector is allowed to be. The job must be turned away before either matters.
            Job job(command, path, {}, 1);
            ConversionReport report;
            // Resets the counters, so the allocation count checked after the run belongs to this
            // run alone.
            OsClearFaults();
            EXPECT_EQ(RunConversion(&job.job, &report), 0);
            EXPECT_EQ(OsFaultCalls(OsFaultAlloc), 0) << "nothing was even loaded";
            EXPECT_EQ(report.outcome, ConversionNothingToDo);
            EXPECT_EQ(report.recordsWritten, 0);
            EXPECT_EQ(report.noteCount, 0);
            FreeConversionReport(&report);
        }
    }
    EXPECT_BYTES(before, ReadBytes(mailbox));
    // FilesIn is used here and not FilesBesideLocks, because a lock file must show up in the
    // count. The single entry is the mailbox.
    EXPECT_EQ(FilesIn(dir.Path()), 1u) << "no lock file, no temporary file, no folder";
}

TEST(RunConversion, WaitsForAnotherConversionOfTheSameMailboxOrReportsItBusy)
{
    ScratchDir dir;
    std::string messages = CopyFixtureFolder(dir, "import");
    std::string mailbox = dir.Join("MailBox1.dat");
    std::string before = ReviewedRecords({"0005"});
    ASSERT_TRUE(WriteBytes(mailbox, before));

    // Held for the whole wait: busy, and nothing is read or written.
    OsFileLock *lock = nullptr;
    // Takes the lock in this same process, and the conversion still has to find it held. The
    // second half, with two threads in one process, relies on the same behaviour.
    ASSERT_EQ(OsLockFile(mailbox.c_str(), 0, nullptr, &lock), OsLockHeld);
    for (int dryRun : {0, 1}) {
        Job job(ConversionAppend, mailbox, MessagePaths(messages, {"0001"}), 1);
        // Shortened from the 5000 the Job sets, since here the whole wait has to run out, once for
        // each round.
        job.job.lockWaitMilliseconds = 100;
        // A dry run makes no lock file of its own, but it must respect one that is held: reading
        // in the middle of another's write would give it wrong numbers.
        job.job.dryRun = dryRun;
        ConversionReport report;
        EXPECT_EQ(RunConversion(&job.job, &report), 0);
        EXPECT_EQ(report.outcome, ConversionBusy);
        EXPECT_TRUE(job.done.empty());
        FreeConversionReport(&report);
    }
    // Released before the threads start; otherwise both appends would wait out their time and
    // report the mailbox busy.
    OsUnlockFile(lock);
    EXPECT_BYTES(before, ReadBytes(mailbox));

    // Two appends at once. Each waits at its first message for the other to get that far,
    // for half a second: unless the lock keeps the second out until the first has written,
    // both load the same mailbox and the second write loses the first one's record.
    std::mutex mutex;
    std::condition_variable met;
    int arrived = 0;
    auto meet = [&](int index) {
        if (index != 0)
            return;
        std::unique_lock<std::mutex> hold(mutex);
        arrived++;
        met.notify_all();
        // With a working lock the first append waits the full 500 milliseconds alone, then goes on
        // and writes. The second arrives later, finds `arrived` at 2 and does not wait. The half
        // second is well below the 5000 milliseconds allowed for the lock, so the second does not
        // give up.
        met.wait_for(hold, std::chrono::milliseconds(500), [&] { return arrived >= 2; });
    };
    Job first(ConversionAppend, mailbox, MessagePaths(messages, {"0001", "0002"}), 1);
    Job second(ConversionAppend, mailbox, MessagePaths(messages, {"0003", "0004"}), 1);
    first.onDone = meet;
    second.onDone = meet;
    ConversionReport firstReport, secondReport;
    int firstWritten = 0, secondWritten = 0;
    // Each thread writes only its own result and report, and these are read after both joins, so
    // they need no lock.
    std::thread one([&] { firstWritten = RunConversion(&first.job, &firstReport); });
    std::thread two([&] { secondWritten = RunConversion(&second.job, &secondReport); });
    one.join();
    two.join();
    EXPECT_EQ(firstWritten, 1);
    EXPECT_EQ(secondWritten, 1);
    std::string a = ReviewedRecords({"0001", "0002"}), b = ReviewedRecords({"0003", "0004"});
    std::string written = ReadBytes(mailbox);
    // Which append gets the lock first is left to the system, so both orders are right. The two
    // records of one job must stay together, though.
    EXPECT_TRUE(written == before + a + b || written == before + b + a) << HexDump(written);
    // The first loads the 1 old record, the second that one and the two just added, so 3. Had both
    // loaded the mailbox as it was at the start, the sum would be 2.
    EXPECT_EQ(firstReport.recordsLoaded + secondReport.recordsLoaded, 1 + 3)
        << "one of them loaded what the other wrote";
    FreeConversionReport(&firstReport);
    FreeConversionReport(&secondReport);
    EXPECT_EQ(FilesBesideLocks(dir.Path()), 2u) << "the messages' folder and the mailbox";
    EXPECT_TRUE(LockIsFree(mailbox));
}

// Sets the flag at a later point in each row, from the second message to the moment before the
// replacement. Wherever it happens the old mailbox must stay as it was and nothing may be reported
// as written.
TEST(RunConversion, StopsWithoutWritingWhenCancelled)
{
    ScratchDir dir;
    std::string messages = CopyFixtureFolder(dir, "import");
    std::string mailbox = dir.Join("MailBox1.dat");
    // 0001 is a duplicate: the question is asked. The loaded record goes to the new file as it
    // is read; the write step then has the 4 new records to add (0009 has none).
    std::string before = ReviewedRecords({"0001"});
    const std::vector<int> all = {0, 1, 2, 3, 4, 5};
    struct Row {
        int atMessage;   // the messageDone index that sets the flag, or -1
        bool atQuestion; // the question about duplicates sets it
        int atRecord;    // the recordWritten count that sets it, or 0
        std::vector<int> done;
        int recordsAdded;
        const char *why;
    } rows[] = {
        {1, false, 0, {0, 1}, 0, "stops at the next message"},
        {5, false, 0, all, 0, "after the last message, before the write"},
        {-1, true, 0, all, 0, "while the user is asked about duplicates"},
        {-1, false, 3, all, 3, "in the middle of the write"},
        {-1, false, 4, all, 4, "after the last record, before the replace"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(WriteBytes(mailbox, before));
        Job job(ConversionAppend, mailbox, MessagePaths(messages, Entries), 1);
        job.job.duplicates = DuplicatesAsk;
        // Called after the index has been recorded, so the message that sets the flag is still in
        // `done`, and the next one must not be.
        job.onDone = [&](int index) {
            if (index == row.atMessage)
                job.cancelFlag = 1;
        };
        // Takes the place of the Job's own callback and so leaves `asked` empty. It returns 1, to
        // leave the duplicate out, so that the flag is the only reason for stopping.
        if (row.atQuestion)
            job.job.confirmSkipDuplicates = [](void *context, int) {
                ((Job *)context)->cancelFlag = 1;
                return 1;
            };
        struct Write {
            Job *job;
            int at;
            // Counts the calls on this side. With `at` at 0 the flag is never set from the write,
            // because the first call already passes 1.
            int added;
        } write = {&job, row.atRecord, 0};
        job.job.recordWritten = [](void *context, int written, int records) {
            Write *w = (Write *)((Job *)context)->writeContext;
            // The callback counts the new records alone, from 1 up to 4. The loaded record is not
            // among them, since it went to the new file earlier.
            EXPECT_EQ(written, ++w->added);
            EXPECT_EQ(records, 4);
            if (written == w->at)
                w->job->cancelFlag = 1;
        };
        job.writeContext = &write;
        ConversionReport report;
        EXPECT_EQ(RunConversion(&job.job, &report), 0);
        EXPECT_EQ(report.outcome, ConversionInterrupted);
        EXPECT_EQ(job.done, row.done);
        EXPECT_EQ(write.added, row.recordsAdded);
        // Stays 0 even in the rows where records had already gone to the new file. The report
        // counts what reached the mailbox, and that file was dropped.
        EXPECT_EQ(report.recordsWritten, 0);
        EXPECT_EQ(report.bytesWritten, 0);
        FreeConversionReport(&report);
        EXPECT_BYTES(before, ReadBytes(mailbox));
        EXPECT_EQ(FilesBesideLocks(dir.Path()), 2u) << "no temporary file";
        EXPECT_TRUE(LockIsFree(mailbox));
    }
}

// Runs the same job dry and then for real, and holds the dry run's numbers against the real ones.
// The dry run comes first, so both start from the same mailbox.
TEST(RunConversion, DryRunReadsEverythingAndWritesNothing)
{
    struct Row {
        int command;
        const char *before; // fixture, or null for no mailbox
        const char *why;
    } rows[] = {
        {ConversionConvert, nullptr, "convert where there is no mailbox"},
        {ConversionAppend, "mailbox/shift_jis_mailbox.dat", "append onto a Shift_JIS mailbox"},
        {ConversionAppend, "mailbox/newer_npop_utf8.dat", "append onto a UTF-8 mailbox"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        ScratchDir dir;
        std::string messages = CopyFixtureFolder(dir, "import");
        std::string mailbox = dir.Join("MailBox1.dat");
        std::string old = row.before ? ReadBytes(FixturePath(row.before)) : "";
        if (row.before) {
            ASSERT_TRUE(WriteBytes(mailbox, old));
        }
        Job dry(row.command, mailbox, MessagePaths(messages, Entries), 1);
        dry.job.dryRun = 1;
        dry.job.duplicates = DuplicatesAsk;
        ConversionReport guess;
        EXPECT_EQ(RunConversion(&dry.job, &guess), 0);
        EXPECT_EQ(guess.outcome, ConversionDryRun);
        EXPECT_EQ(dry.done.size(), Entries.size());
        EXPECT_EQ(FileExists(mailbox), row.before != nullptr);
        EXPECT_BYTES(old, ReadBytes(mailbox));
        EXPECT_EQ(FilesBesideLocks(dir.Path()), row.before ? 2u : 1u);
        // FilesBesideLocks passes over lock files, FilesIn does not. Equal numbers from the two
        // mean that no lock file was made.
        EXPECT_EQ(FilesIn(dir.Path()), row.before ? 2u : 1u) << "a dry run makes no lock file";

        Job real(row.command, mailbox, MessagePaths(messages, Entries), 1);
        ConversionReport written;
        EXPECT_EQ(RunConversion(&real.job, &written), 1);
        EXPECT_EQ(guess.recordsWritten, written.recordsWritten);
        // The predicted size must match to the byte, with the loaded records and the byte order
        // mark included; the next check compares it with the file itself, so two equally wrong
        // reports would not pass.
        EXPECT_EQ(guess.bytesWritten, written.bytesWritten);
        EXPECT_EQ(guess.bytesWritten, (long long)ReadBytes(mailbox).size());
        EXPECT_EQ(guess.messagesUnread, 1);
        FreeConversionReport(&guess);
        FreeConversionReport(&written);
    }
}

// Each limit is taken from the size of a file that was really written, so the rows can sit exactly
// on a limit or one byte past it.
TEST(RunConversion, WritesNoMailboxLargerThanNpopCanOpen)
{
    // A mailbox made large by a few big messages; the job's limits are set around its size.
    ScratchDir dir;
    std::string folder = dir.Join("inbox");
    std::filesystem::create_directory(folder);
    std::string line(60, 'x');
    std::vector<std::string> paths;
    for (int i = 0; i < 3; i++) {
        std::string text = "From: a@example.jp\r\nSubject: big " + std::to_string(i) +
                           "\r\nMessage-ID: <big" + std::to_string(i) + "@example.jp>\r\n\r\n";
        // 500 lines of 62 bytes make a body of 31000 bytes, which dwarfs the headers. The three
        // messages are therefore nearly equal in size, and the limits given as fractions further
        // down depend on that.
        for (int k = 0; k < 500; k++)
            text += line + "\r\n";
        paths.push_back(folder + "/" + std::to_string(i) + ".alm");
        ASSERT_TRUE(WriteBytes(paths.back(), text));
    }
    std::string whole = dir.Join("whole.dat");
    std::string firstTwo = dir.Join("two.dat");
    {
        // The whole file and the first two messages are converted with both limits left at zero.
        // Their sizes are the measures for the rows, and the second file also serves as the
        // mailbox for the append rows.
        Job all(ConversionConvert, whole, paths, 0);
        Job two(ConversionConvert, firstTwo, {paths[0], paths[1]}, 0);
        ConversionReport report;
        ASSERT_EQ(RunConversion(&all.job, &report), 1);
        EXPECT_EQ(report.npopSize, NpopSizeFits); // nPOP's own limits
        FreeConversionReport(&report);
        ASSERT_EQ(RunConversion(&two.job, &report), 1);
        FreeConversionReport(&report);
    }
    const std::string expected = ReadBytes(whole);
    const long long size = (long long)expected.size();
    const long long twoSize = (long long)ReadBytes(firstTwo).size();
    const std::string old = ReadBytes(FixturePath("mailbox/shift_jis_mailbox.dat"));

    struct Row {
        int command;
        std::string before; // the mailbox's bytes before, or none
        // For append, the load limit of twoSize * 5 / 4 lies between two messages and three. The
        // old mailbox fits, but one new message brings it to about 1.5 times twoSize, so it is
        // passed even when the duplicate is left out. The last row sets the limit to twoSize - 1,
        // so the old mailbox is past it before anything is added.
        long long save, load;
        int force, dryRun, duplicates;
        int outcome, npopSize;
        bool readsMessages; // false: refused before any message is imported
        const char *why;
    } rows[] = {
        {ConversionConvert, old, size, size, 0, 0, 0, ConversionWritten, NpopSizeFits, true,
         "exactly at both limits: fits"},
        {ConversionConvert, old, size - 1, size + 1, 0, 0, 0, ConversionWritten, NpopSizePastSave,
         true, "one byte past the save limit: written, with the warning"},
        {ConversionConvert, old, twoSize - 1, size - 1, 0, 0, 0, ConversionTooLargeForNpop,
         NpopSizePastLoad, true, "past the load limit: the streamed file is dropped"},
        {ConversionConvert, old, twoSize - 1, size - 1, 1, 0, 0, ConversionWritten,
         NpopSizePastLoad, true, "forced past the load limit: written"},
        {ConversionConvert, old, twoSize - 1, size - 1, 0, 1, 0, ConversionTooLargeForNpop,
         NpopSizePastLoad, true, "a dry run says the same"},
        {ConversionConvert, "", size - 1, size + 1, 0, 1, 0, ConversionDryRun, NpopSizePastSave,
         true, "a dry run warns as the write would"},
        {ConversionAppend, ReadBytes(firstTwo), twoSize, twoSize * 5 / 4, 0, 0, DuplicatesSkip,
         ConversionTooLargeForNpop, NpopSizePastLoad, true,
         "append: the old records and the new ones, held for the duplicate check"},
        {ConversionAppend, ReadBytes(firstTwo), twoSize, twoSize * 5 / 4, 0, 0, DuplicatesKeep,
         ConversionTooLargeForNpop, NpopSizePastLoad, true, "append streaming its new records"},
        {ConversionAppend, ReadBytes(firstTwo), twoSize, twoSize * 5 / 4, 1, 0, DuplicatesKeep,
         ConversionWritten, NpopSizePastLoad, true, "append, forced"},
        {ConversionAppend, ReadBytes(firstTwo), twoSize - 2, twoSize - 1, 0, 0, DuplicatesKeep,
         ConversionTooLargeForNpop, NpopSizePastLoad, false,
         "append onto a mailbox past the load limit already: nothing is read"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        std::string mailbox = dir.Join("MailBox0.dat");
        std::filesystem::remove(mailbox);
        // An empty `before` means no mailbox at all, not an empty file. The comparison at the end
        // still works, because reading a missing file gives empty bytes.
        if (!row.before.empty()) {
            ASSERT_TRUE(WriteBytes(mailbox, row.before));
        }
        size_t files = FilesIn(dir.Path());
        std::vector<std::string> given = paths;
        if (row.command == ConversionAppend)
            given = {paths[2], paths[0]}; // one new, one the mailbox holds
        Job job(row.command, mailbox, given, 0);
        job.job.npopSaveLimit = row.save;
        job.job.npopLoadLimit = row.load;
        job.job.passNpopLoadLimit = row.force;
        job.job.dryRun = row.dryRun;
        job.job.duplicates = row.duplicates;
        ConversionReport report;
        // Only a mailbox that was really written returns 1. A file past the save limit is still a
        // success, while a refusal and a dry run both return 0 with npopSize saying why.
        EXPECT_EQ(RunConversion(&job.job, &report), row.outcome == ConversionWritten);
        EXPECT_EQ(report.outcome, row.outcome);
        EXPECT_EQ(report.npopSize, row.npopSize);
        if (!row.readsMessages) {
            EXPECT_TRUE(job.done.empty());
        }
        // The exact bytes are known only for convert, which must give the same file as the run
        // without limits, warned or forced. In the rows that refuse or run dry, the mailbox must
        // be what it was.
        if (row.outcome == ConversionWritten && row.command == ConversionConvert) {
            EXPECT_BYTES(expected, ReadBytes(mailbox));
        } else if (row.outcome != ConversionWritten) {
            EXPECT_BYTES(row.before, ReadBytes(mailbox));
            EXPECT_EQ(FilesIn(dir.Path()), files); // no temporary file left
        }
        FreeConversionReport(&report);
    }
}
