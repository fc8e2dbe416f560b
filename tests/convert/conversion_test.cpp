// The one conversion, run in-process: what its report says, the policies a job sets, and
// every allocation of a whole command failing in turn.
#include "convert/conversion.h"

#include <filesystem>
#include <string>
#include <vector>

#include "mailbox/mail_record.h"
#include "mailbox/mailbox_reader.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace
{

// Not in name order; 0009 is no file at all and gets the empty record.
const std::vector<std::string> Entries = {"0003", "0001", "0009", "0005", "0002", "0004"};

struct Job {
    std::vector<std::string> paths;
    std::vector<const char *> pointers; // null where `nulls` says so
    ConversionJob job;
    std::vector<int> done; // indexes messageDone was called with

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
        job.command = command;
        job.mailboxPath = mailbox.c_str();
        job.messagePaths = pointers.data();
        job.messageCount = (int)pointers.size();
        job.writeWhatWeHaveOnOutOfMemory = writeWhatWeHave;
        job.crlfForBareLf = crlf;
        job.messageDone = [](void *context, int index) {
            ((std::vector<int> *)context)->push_back(index);
        };
        job.context = &done;
    }
};

std::vector<std::string> MessagePaths(const std::string &folder,
                                      const std::vector<std::string> &names)
{
    std::vector<std::string> paths;
    for (const std::string &name : names)
        paths.push_back((std::filesystem::path(folder) / (name + ".alm")).string());
    return paths;
}

std::string Golden(const char *name)
{
    return ExpandDates(ReadBytes(FixturePath(std::string("convert/") + name)));
}

// The first `count` records of a mailbox's bytes, the byte order mark included.
std::string FirstRecords(const std::string &mailbox, size_t count)
{
    std::string out = mailbox.compare(0, 3, "\xEF\xBB\xBF") == 0 ? "\xEF\xBB\xBF" : "";
    std::vector<std::string> records = SplitRecords(mailbox);
    for (size_t i = 0; i < count && i < records.size(); i++)
        out += records[i];
    return out;
}

bool IsUtf8(const std::string &text)
{
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = (unsigned char)text[i];
        size_t more = c < 0x80         ? 0
                      : (c >> 5) == 6  ? 1
                      : (c >> 4) == 14 ? 2
                      : (c >> 3) == 30 ? 3
                                       : 4;
        if (more == 4 || i + more >= text.size())
            return false;
        for (size_t k = 1; k <= more; k++)
            if (((unsigned char)text[i + k] & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}

int CountLoaded(const std::string &path)
{
    MailList *list = CreateMailList();
    EXPECT_EQ(LoadMailbox(list, path.c_str()), 1);
    int count = 0;
    for (int i = 0; i < list->recordCount; i++)
        count += list->records[i] != nullptr;
    ClearMailList(list);
    OsFree(list);
    return count;
}

} // namespace

TEST(RunConversion, ReportsWhatHappenedToEachMessage)
{
    ScratchDir dir;
    std::string messages = CopyFixtureFolder(dir, "import");
    std::string mailbox = dir.Join("MailBox1.dat");
    std::string folder = dir.Join("folder.alm");
    std::filesystem::create_directory(folder);
    // Larger than the importer can count, and never read: a sparse file costs no disk.
    std::string huge = dir.Join("huge.alm");
    ASSERT_TRUE(WriteBytes(huge, ""));
    std::filesystem::resize_file(huge, 0x80000000ull);

    std::vector<std::string> paths = MessagePaths(messages, {"0001", "0009", "0002"});
    paths.insert(paths.begin() + 2, {folder, "no path", huge});
    Job job(ConversionConvert, mailbox, paths, 1, 0, {3});
    ConversionReport report;
    EXPECT_EQ(RunConversion(&job.job, &report), 1);

    EXPECT_EQ(report.outcome, ConversionWritten);
    EXPECT_EQ(report.messagesImported, 6);
    EXPECT_EQ(report.messagesUnread, 4);
    EXPECT_EQ(report.stoppedAt, -1);
    EXPECT_EQ(report.recordsLoaded, 0);
    EXPECT_EQ(report.recordsWritten, 6);
    EXPECT_EQ(report.bytesWritten, (long long)std::filesystem::file_size(mailbox));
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
        EXPECT_EQ(report.notes[i].error != 0, notes[i].systemReason);
    }
    EXPECT_BYTES(ReviewedRecords({"0001", "0009", "-", "-", "-", "0002"}), ReadBytes(mailbox));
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
    const std::string nulText("Subject: 1\r\n\r\nb\r\n.\r\nSubject: 2\r\n\0\r\nlost\r\n.\r\n", 40);
    ASSERT_TRUE(WriteBytes(withNul, nulText));
    std::string folderMissing = dir.Join("missing") + "/MailBox1.dat";
    struct Row {
        int command;
        std::string mailbox;
        int outcome;
        bool systemReason;
        const char *why;
    } rows[] = {
        {ConversionAppend, withNul, ConversionNotLoaded, false,
         "a NUL byte would lose what follows it: no system cause"},
        {ConversionAppend, dir.Path(), ConversionNotWritten, true,
         "a directory loads as nothing, and the write is refused"},
        {ConversionConvert, folderMissing, ConversionNotWritten, true,
         "the mailbox's folder is missing"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        Job job(row.command, row.mailbox, MessagePaths(messages, {"0001"}), 1);
        ConversionReport report;
        EXPECT_EQ(RunConversion(&job.job, &report), 0);
        EXPECT_EQ(report.outcome, row.outcome);
        EXPECT_EQ(report.error != 0, row.systemReason) << report.error;
        EXPECT_EQ(report.recordsWritten, 0);
        EXPECT_EQ(report.bytesWritten, 0);
        EXPECT_EQ(job.done.size(), row.outcome == ConversionNotLoaded ? 0u : 1u)
            << "a mailbox that cannot be loaded stops the command before any import";
        FreeConversionReport(&report);
    }
    EXPECT_BYTES(nulText, ReadBytes(withNul));
    EXPECT_FALSE(FileExists(folderMissing));
}

TEST(RunConversion, ReadsBareLineFeedsWithCrLfWhenTheJobSaysSo)
{
    ScratchDir dir;
    std::string messages = CopyFixtureFolder(dir, "import");
    for (const std::string &name : Entries) {
        std::string path = messages + "/" + name + ".alm", text = ReadBytes(path), unix;
        for (size_t j = 0; j < text.size(); j++)
            if (!(text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n'))
                unix += text[j];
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

TEST(RunConversion, FailsCleanlyWhenMemoryRunsOut)
{
    struct Row {
        int command;
        const char *before; // fixture, or null for no mailbox
        const char *golden;
        int writeWhatWeHave;
        const char *why;
    } rows[] = {
        {ConversionConvert, nullptr, "convert.dat", 1, "the plug-in's convert"},
        {ConversionAppend, "mailbox/newer_npop_utf8.dat", "append_utf8.dat", 1,
         "the plug-in's append onto a UTF-8 mailbox"},
        {ConversionAppend, "mailbox/shift_jis_mailbox.dat", "append_shift_jis.dat", 0,
         "the CLI's append"},
        {ConversionConvert, "mailbox/foreign_mailbox.dat", "convert.dat", 0,
         "the CLI's convert over an old mailbox"},
    };
    for (const Row &row : rows) {
        ScratchDir dir;
        std::string messages = CopyFixtureFolder(dir, "import");
        std::string mailbox = dir.Join("MailBox1.dat");
        std::string old = row.before ? ReadBytes(FixturePath(row.before)) : "";
        std::string golden = Golden(row.golden);
        int loaded = row.command == ConversionAppend ? CountLoaded(FixturePath(row.before)) : 0;
        long baseline = OsLiveBlocks();
        for (int sticky = 0; sticky <= 1; sticky++) {
            for (long n = 1;; n++) {
                SCOPED_TRACE(std::string(row.why) + ", allocation " + std::to_string(n) +
                             (sticky ? " and every later one" : " alone") + " failing");
                if (row.before) {
                    ASSERT_TRUE(WriteBytes(mailbox, old));
                } else {
                    std::filesystem::remove(mailbox);
                }
                Job job(row.command, mailbox, MessagePaths(messages, Entries), row.writeWhatWeHave);
                ConversionReport report;
                OsClearFaults();
                OsInjectFault(OsFaultAlloc, n, sticky);
                int written = RunConversion(&job.job, &report);
                long calls = OsFaultCalls(OsFaultAlloc);
                OsClearFaults();
                ConversionReport numbers = report;
                FreeConversionReport(&report);
                ASSERT_EQ(OsLiveBlocks(), baseline) << "a block was left allocated";

                bool exists = false;
                std::string now = ReadBytes(mailbox, &exists);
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
                if (numbers.stoppedAt >= 0) {
                    EXPECT_EQ(row.writeWhatWeHave, 1);
                    EXPECT_EQ(numbers.messagesImported, numbers.stoppedAt);
                } else {
                    EXPECT_EQ(numbers.messagesImported, (int)Entries.size());
                }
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
        {OsFaultOpen, "open"},          {OsFaultRead, "read"},   {OsFaultMap, "map"},
        {OsFaultTempName, "temp name"}, {OsFaultCreate, "create"}, {OsFaultWrite, "write"},
        {OsFaultShortWrite, "short write"}, {OsFaultFlush, "flush"}, {OsFaultClose, "close"},
        {OsFaultMove, "move"},
    };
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
                    OsInjectFault(kind.fault, n, sticky);
                    int written = RunConversion(&job.job, &report);
                    long calls = OsFaultCalls(kind.fault);
                    OsClearFaults();
                    ConversionReport numbers = report;
                    std::vector<MessageNote> notes(report.notes, report.notes + report.noteCount);
                    FreeConversionReport(&report);
                    ASSERT_EQ(OsLiveBlocks(), baseline) << "a block was left allocated";
                    bool exists = false;
                    std::string now = ReadBytes(mailbox, &exists);
                    EXPECT_EQ(FilesIn(dir.Path()), folders + exists)
                        << "no temporary or lock file left";
                    if (calls < n) {
                        EXPECT_EQ(written, 1);
                        EXPECT_BYTES(golden, now) << "no call failed";
                        break;
                    }
                    if (!written) {
                        EXPECT_NE(numbers.error, 0) << "the system's reason is reported";
                        EXPECT_EQ(exists, row.before != nullptr);
                        EXPECT_BYTES(old, now) << "the old mailbox is as it was";
                        continue;
                    }
                    // Written although a call failed: only a message file can have failed,
                    // and that message is reported as not read, with the system's reason.
                    EXPECT_TRUE(kind.fault == OsFaultOpen || kind.fault == OsFaultRead);
                    EXPECT_EQ(numbers.recordsWritten, loaded + (int)Entries.size());
                    EXPECT_EQ(CountLoaded(mailbox), numbers.recordsWritten);
                    EXPECT_GT(numbers.messagesUnread, 1) << "0009 and the failed one";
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
