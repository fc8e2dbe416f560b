// Whole command lines of the converter, run in-process: what it writes must be the reviewed
// records of the messages, and what it says must name what happened.
#include "cli/cli_command.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/whole_file.h"
#include "platform/file_lock.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"
#include "tests/cli/cli_run.h"
#include "platform/platform_path.h"
#include "cli/cli_text.h"

namespace
{

// A copy of a message of tests/fixtures/import/ in the test's own folder. Message files are
// opened without sharing, as the plug-in opens them, so tests running side by side must not
// share one.
std::string Example(const ScratchDir &dir, const std::string &name)
{
    // The copy is made by the first call for a name and reused by later ones. It lands in the
    // scratch folder itself, so a test that compares NamesIn before and after a run has to call
    // this before it takes the first list.
    std::string copy = dir.Join(name);
    if (!FileExists(copy)) {
        EXPECT_TRUE(WriteBytes(copy, ReadBytes(FixturePath("import/" + name))));
    }
    return copy;
}

// Builds the summary line from the size the mailbox has on disk at the time of the call, so it
// must be called after the run it describes and before the next one changes the file. A count of 1
// gives "1 record, ", any other "records, ".
std::string Summary(const std::string &head, long records, const std::string &mailbox)
{
    long long size = (long long)std::filesystem::file_size(mailbox);
    return "ravelin: " + head + "; " + std::to_string(records) +
           (records == 1 ? " record, " : " records, ") + std::to_string(size) +
           " bytes written to '" + mailbox + "'\n";
}

// The line that says where the replaced mailbox is kept.
std::string Kept(const std::string &mailbox)
{
    return "ravelin: the old file is kept as '" + mailbox + ".bak'\n";
}

// Converts the first two examples into `mailbox` with the program itself and returns its bytes.
std::string MakeMailbox(const ScratchDir &dir, const std::string &mailbox)
{
    // Leaves 0001.alm and 0002.alm in the folder beside the mailbox, so later folder lists hold
    // them too. In a fresh folder there is no file to replace and so no .bak.
    CliRun run =
        RunCli(dir, {"convert", "-o", mailbox, Example(dir, "0001.alm"), Example(dir, "0002.alm")});
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadBytes(mailbox);
}

// A text file the converter wrote, with its line ends as LF (CR LF on Windows).
std::string ReadText(const std::string &path)
{
    std::string text = ReadBytes(path), lines;
    // Drops a CR only when an LF follows it. A CR on its own stays in the text and makes the
    // comparison with the expected lines fail.
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines += text[i];
    return lines;
}

// The names in the folder, sorted, but for the mailboxes' lock files, which stay by design.
std::vector<std::string> NamesIn(const ScratchDir &dir)
{
    static const std::string Suffix = OS_LOCK_FILE_SUFFIX;
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.Path())) {
        std::string name = entry.path().filename().string();
        // The length is checked first: for a name shorter than the suffix the subtraction would
        // wrap round to a huge position and compare would throw.
        if (name.size() < Suffix.size() ||
            name.compare(name.size() - Suffix.size(), Suffix.size(), Suffix) != 0)
            names.push_back(name);
    }
    // The directory iterator gives the names in no fixed order, so two lists can be compared only
    // once they are sorted.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(RunRavelin, ConvertReplacesTheMailboxWithThePluginRecordsInTheGivenOrder)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    ASSERT_TRUE(WriteBytes(mailbox, "earlier content\r\n.\r\n"));
    // Given in an order that is not that of the names, so sorting the arguments would show as
    // records in the wrong order.
    std::vector<std::string> messages = {Example(dir, "0003.alm"), Example(dir, "0001.alm"),
                                         Example(dir, "0002.alm")};
    std::vector<std::string> args = {"convert", "-o", mailbox};
    args.insert(args.end(), messages.begin(), messages.end());

    CliRun run = RunCli(dir, args);
    EXPECT_EQ(run.status, 0);
    // None of the earlier content may remain: convert replaces the file, and what was there is
    // looked for in the .bak file below.
    EXPECT_BYTES(ReviewedRecords({"0003", "0001", "0002"}), ReadBytes(mailbox));
    EXPECT_EQ(run.out, Summary("3 messages converted", 3, mailbox) + Kept(mailbox));
    EXPECT_EQ(run.err, "");
    EXPECT_BYTES("earlier content\r\n.\r\n", ReadBytes(mailbox + ".bak"))
        << "the replaced file is kept beside it";
}

TEST(RunRavelin, KeepsTheReplacedMailboxAsBakUnlessToldNotTo)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox0.dat"), backup = mailbox + ".bak";
    std::string first = Example(dir, "0001.alm"), second = Example(dir, "0002.alm");
    const std::string one = ReviewedRecords({"0001"}), two = ReviewedRecords({"0002"});

    // The steps build on each other. The mailbox goes from 0001 to 0001 and 0002 and then to 0002
    // alone, and after each replacement the .bak holds the state just before it.
    CliRun run = RunCli(dir, {"convert", "-o", mailbox, first});
    EXPECT_EQ(run.out, Summary("1 message converted", 1, mailbox)) << "nothing to keep";
    EXPECT_FALSE(FileExists(backup));
    run = RunCli(dir, {"append", "-o", mailbox, second});
    EXPECT_EQ(run.status, 0);
    // Cuts off the first line, the summary, and compares what is left. If the output had no line
    // end, npos + 1 would be 0 and the whole of it would be compared.
    EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), Kept(mailbox)) << "append replaces too";
    EXPECT_BYTES(one, ReadBytes(backup));
    run = RunCli(dir, {"convert", "-o", mailbox, second});
    EXPECT_BYTES(one + two, ReadBytes(backup)) << "the previous backup is replaced";

    // An append that adds nothing replaces nothing: the backup of the convert stays, and so
    // does the mailbox; a dry run says the same.
    for (const char *dryRun : {"--dry-run", "--keep-going"}) {
        SCOPED_TRACE(dryRun);
        // 0002 is in the mailbox already, so the one message given is a duplicate. The
        // --keep-going pass is a real run, and it has to leave the mailbox and the backup alone
        // just as the dry run does.
        run = RunCli(dir, {"append", dryRun, "-o", mailbox, second});
        EXPECT_EQ(run.status, 0) << run.err;
        std::string head = std::string(dryRun) == "--dry-run"
                               ? "ravelin: dry run, nothing written: 0 messages would be appended"
                                 " to 1 existing record (1 duplicate left out); nothing to add: '" +
                                     mailbox + "' would be left as it is\n"
                               : "ravelin: 0 messages appended to 1 existing record (1 duplicate "
                                 "left out); nothing to add: '" +
                                     mailbox + "' is left as it was\n";
        EXPECT_EQ(run.out, head);
        EXPECT_BYTES(two, ReadBytes(mailbox));
        EXPECT_BYTES(one + two, ReadBytes(backup));
    }

    // --no-backup: the backup there stays as it was.
    run = RunCli(dir, {"convert", "--no-backup", "-o", mailbox, first});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, Summary("1 message converted", 1, mailbox));
    EXPECT_BYTES(one, ReadBytes(mailbox));
    // Still the backup made by the earlier convert; the mailbox that was just replaced, 0002
    // alone, is not kept anywhere.
    EXPECT_BYTES(one + two, ReadBytes(backup));

    // A backup that cannot be made stops the command: nothing written, nothing left.
    std::filesystem::remove(backup);
    // A folder under the backup's name is in the way of keeping the old file. The list of names is
    // taken after it is made, so the folder counts as part of the state to be left alone.
    ASSERT_TRUE(MakeDirectory(backup));
    std::vector<std::string> before = NamesIn(dir);
    for (const char *dryRun : {"--dry-run", "--quiet"}) {
        SCOPED_TRACE(dryRun);
        // The --quiet pass is a real run. Both must end with status 1, so a dry run tells
        // beforehand that the backup would fail.
        run = RunCli(dir, {"convert", dryRun, "-o", mailbox, second});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // rfind with position 0 looks at the start of the text only, so a result of 0 means that
        // the text begins with these words. The system's own reason follows in the brackets and
        // differs between platforms, so only the parts before and after it are compared.
        EXPECT_EQ(
            run.err.rfind("ravelin: error: cannot keep the old mailbox as '" + backup + "' (", 0),
            0u)
            << run.err;
        EXPECT_NE(run.err.find("; --no-backup goes without); nothing was written\n"),
                  std::string::npos)
            << run.err;
        EXPECT_BYTES(one, ReadBytes(mailbox));
        EXPECT_EQ(NamesIn(dir), before);
    }
}

TEST(RunRavelin, AppendKeepsTheExistingRecordsFirst)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    std::string old = MakeMailbox(dir, mailbox);
    // 0005 is given before 0004 so that the test sees the new records follow the order of the
    // command line, behind the two old ones.
    CliRun run =
        RunCli(dir, {"append", "-o", mailbox, Example(dir, "0005.alm"), Example(dir, "0004.alm")});
    EXPECT_EQ(run.status, 0);
    std::string now = ReadBytes(mailbox);
    EXPECT_BYTES(old + ReviewedRecords({"0005", "0004"}), now);
    EXPECT_EQ(run.out,
              Summary("2 messages appended to 2 existing records", 4, mailbox) + Kept(mailbox));

    // A mailbox that is not there yet is created with the new records alone.
    std::string fresh = dir.Join("fresh.dat");
    // With no mailbox there, append counts 0 existing records and has nothing to keep, so the
    // summary stands without the line about the .bak file.
    run = RunCli(dir, {"append", "-o", fresh, Example(dir, "0003.alm")});
    EXPECT_EQ(run.status, 0);
    EXPECT_BYTES(ReviewedRecords({"0003"}), ReadBytes(fresh));
    EXPECT_EQ(run.out, Summary("1 message appended to 0 existing records", 1, fresh));
}

TEST(RunRavelin, TakesTheAlmFilesOfAFolderInNaturalOrder)
{
    ScratchDir dir;
    std::string folder = dir.Join("inbox");
    std::filesystem::create_directories(folder + "/sub/9");
    std::filesystem::create_directories(folder + "/sub/10");
    // Numbered as the host numbers its files, but past 9: name order would put 10 before 2.
    const char *const copies[][2] = {{"10.alm", "0003.alm"},
                                     {"2.alm", "0002.alm"},
                                     {"1.alm", "0001.alm"},
                                     {"sub/10/1.alm", "0005.alm"},
                                     {"sub/9/1.alm", "0004.alm"}};
    // Example puts its copies in the scratch folder, outside inbox, so the folder walk meets only
    // the files written here.
    for (const auto &copy : copies)
        ASSERT_TRUE(WriteBytes(folder + "/" + copy[0], ReadBytes(Example(dir, copy[1]))));
    ASSERT_TRUE(WriteBytes(folder + "/index.txt", "not a message"));
    std::string mailbox = dir.Join("MailBox1.dat");

    // Without -r the folder gives only its own files, 1, 2 and 10, which hold 0001, 0002 and 0003.
    // The fourth record comes from the 0005.alm named after the folder, not from sub/10, and
    // index.txt gives none.
    CliRun run = RunCli(dir, {"convert", "-o", mailbox, folder, Example(dir, "0005.alm")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_BYTES(ReviewedRecords({"0001", "0002", "0003", "0005"}), ReadBytes(mailbox));
    EXPECT_EQ(run.out, Summary("4 messages converted", 4, mailbox));
    EXPECT_EQ(run.err, "");

    // -r: then the subfolders, in natural order too.
    run = RunCli(dir, {"convert", "-r", "-o", mailbox, folder});
    EXPECT_EQ(run.status, 0) << run.err;
    // The folder's own files come first, then sub/9 with 0004 and sub/10 with 0005; by plain name
    // order "10" would come before "9" and swap the last two.
    EXPECT_BYTES(ReviewedRecords({"0001", "0002", "0003", "0004", "0005"}), ReadBytes(mailbox));
}

TEST(RunRavelin, WritesNothingForAPathThatNamesNoMessages)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    const std::string old = MakeMailbox(dir, mailbox);
    std::string message = Example(dir, "0003.alm");
    std::filesystem::create_directories(dir.Join("empty"));
    std::filesystem::create_directories(dir.Join("corpus/inbox"));
    // Puts a message two levels below corpus, which itself holds only a folder. That makes the
    // difference between the error that suggests -r and the one for a folder without messages at
    // any level.
    ASSERT_TRUE(WriteBytes(dir.Join("corpus/inbox/1.alm"), ReadBytes(message)));
    ASSERT_TRUE(WriteBytes(dir.Join("empty/readme.txt"), "no messages here"));
    const std::string missingFolder = dir.Join("corpus/inbx");
    const std::string missingFile = dir.Join("0009.alm");

    // Gets the system's own words for a missing file by causing the same error here, so the
    // expected lines hold in whatever wording the platform uses.
    char noSuchFile[OsErrorTextSize];
    std::filesystem::remove(dir.Join("probe"));
    OsClearLastError();
    // Must fail for the text to mean anything. The error code is read straight afterwards, before
    // another call can change it.
    ASSERT_LT(FileSizeOf(dir.Join("probe").c_str()), 0);
    OsFormatError(OsLastError(), noSuchFile, (int)sizeof noSuchFile);
    CutFinalFullStop(noSuchFile);

    struct Row {
        std::vector<std::string> paths;
        std::string error;
        const char *why;
    };
    // One bad path is enough to stop the run: in two of the rows a readable message stands beside
    // it and still gets no record. The wildcard row expects its error although 0001.alm to
    // 0003.alm lie in the folder, so the command takes the pattern as a plain name.
    const Row rows[] = {
        {{missingFolder},
         "cannot open '" + missingFolder + "' (" + noSuchFile + ")",
         "a mistyped folder"},
        {{message, missingFile},
         "cannot open '" + missingFile + "' (" + noSuchFile + ")",
         "a missing file beside one that is there"},
        {{dir.Join("empty"), message},
         "no message files (*.alm) in the folder '" + dir.Join("empty") + "'",
         "a folder without message files"},
        {{dir.Join("corpus")},
         "no message files (*.alm) in the folder '" + dir.Join("corpus") +
             "', only folders (-r takes the message files in them)",
         "a folder of folders"},
        {{dir.Join("00*.alm")},
         "no file matches '" + dir.Join("00*.alm") + "'",
         "a wildcard that matched nothing"},
    };
    for (const char *command : {"convert", "append"}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(command) + ": " + row.why);
            // Taken after all the test's files are in place, so any new name in the later list was
            // left by the run.
            std::vector<std::string> before = NamesIn(dir);
            std::vector<std::string> args = {command, "-o", mailbox};
            args.insert(args.end(), row.paths.begin(), row.paths.end());
            CliRun run = RunCli(dir, args);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "ravelin: error: " + row.error + "; nothing was written\n");
            EXPECT_BYTES(old, ReadBytes(mailbox));
            EXPECT_EQ(NamesIn(dir), before) << "no temporary file is left behind";
        }
    }
}

TEST(RunRavelin, RefusesAnOutputThatNamesAMessageFile)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    const std::string old = MakeMailbox(dir, mailbox);
    // The folder has to exist for "sub/../MailBox1.dat" to lead to the mailbox on systems that
    // look up each part of a path.
    std::filesystem::create_directories(dir.Join("sub"));
    std::string message = Example(dir, "0001.alm");
    const std::string original = ReadBytes(message);
    std::string other = Example(dir, "0002.alm");
    std::string report = dir.Join("report.txt");
    // The report has content beforehand, so that a run which opened it for writing before refusing
    // would be noticed by the emptied file.
    ASSERT_TRUE(WriteBytes(report, "an earlier report"));

    struct Row {
        std::vector<std::string> args;
        std::string error;
        const char *why;
    };
    // The second row spells the mailbox's path in another way, so comparing the two texts would
    // not find the match; the files they lead to must be compared. The error quotes both
    // spellings.
    const Row rows[] = {
        {{"convert", "-o", message, other},
         "the mailbox '" + message +
             "' ends in .alm, as AL-Mail32's message files do; give the nPOP mailbox file "
             "after -o (MailBox0.dat for nPOP's first account)",
         "the mailbox name forgotten"},
        {{"append", "-o", mailbox, other, dir.Join("sub/../MailBox1.dat")},
         "the mailbox '" + mailbox + "' is also one of the message files ('" +
             dir.Join("sub/../MailBox1.dat") + "'); give another mailbox after -o",
         "the mailbox among the inputs, spelt otherwise"},
        {{"convert", "-o", mailbox, "--report", message, other},
         "the report file '" + message +
             "' ends in .alm, as AL-Mail32's message files do; give another name after "
             "--report",
         "a report over a message file"},
        {{"convert", "-o", mailbox, "--report", mailbox, other},
         "the report file '" + mailbox + "' is the mailbox; give another name after --report",
         "the report over the mailbox"},
        {{"convert", "-o", mailbox, "--report", report, other, report},
         "the report file '" + report + "' is also one of the message files ('" + report +
             "'); give another name after --report",
         "the report over an input"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        std::vector<std::string> before = NamesIn(dir);
        CliRun run = RunCli(dir, row.args);
        // A refused output counts as bad arguments, status 2, and not as a failed run, status 1.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "ravelin: error: " + row.error + "\n");
        // The mailbox, the message and the report are compared after every row, since each of them
        // is the output that some row names.
        EXPECT_BYTES(old, ReadBytes(mailbox));
        EXPECT_BYTES(original, ReadBytes(message));
        EXPECT_EQ(ReadBytes(report), "an earlier report");
        EXPECT_EQ(NamesIn(dir), before);
    }
}

TEST(RunRavelin, WarnsAboutMessagesThatCannotBeReadAndListsThemInTheReport)
{
    ScratchDir dir;
    std::string folder = dir.Join("inbox");
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(WriteBytes(folder + "/0.alm", ReadBytes(Example(dir, "0001.alm"))));
    // Files of 2 GiB are more than a message file can be; sparse, they cost no disk.
    std::vector<std::string> large;
    // Two more than the 20 warnings the program writes out one by one, so that the line "... and 2
    // more" appears. The numbers have two digits, which keeps the files in the order of this list.
    for (int i = 1; i <= 22; i++) {
        // The program joins a folder and a file name with the platform's separator and shows the
        // path that way, so the expected paths are built in the same manner.
        large.push_back(folder + OsPathSeparator + (i < 10 ? "0" : "") + std::to_string(i) +
                        ".alm");
        ASSERT_TRUE(WriteBytes(large.back(), ""));
        // 0x80000000 is 2147483648 bytes, one more than the largest signed 32-bit number and the
        // smallest size that is refused.
        std::filesystem::resize_file(large.back(), 0x80000000ull);
    }
    std::string mailbox = dir.Join("MailBox1.dat");
    std::string report = dir.Join("report.txt");

    CliRun run = RunCli(dir, {"convert", "-o", mailbox, "--report", report, folder});
    EXPECT_EQ(run.status, 3) << "written, but not every message";
    EXPECT_BYTES(ReviewedRecords({"0001"}), ReadBytes(mailbox)) << "no record for those";
    EXPECT_EQ(run.out, Summary("1 message converted, 22 not read", 1, mailbox));
    std::string warnings, lines;
    for (int i = 0; i < 22; i++) {
        // Only the first 20 files get a warning line of their own, while the report gets a line
        // for each of the 22.
        if (i < 20)
            warnings += "ravelin: warning: cannot read '" + large[i] +
                        "' (it is 2 GiB or larger); it gets no record\n";
        lines += large[i] + "\tnot read: it is 2 GiB or larger\n";
    }
    warnings += "ravelin: ... and 2 more; the report file '" + report + "' lists every one\n";
    EXPECT_EQ(run.err, warnings);
    EXPECT_EQ(ReadText(report), lines);

    // A report file that cannot be made stops the run before anything is written.
    const std::string old = ReadBytes(mailbox);
    // The folder named missing does not exist, so the report cannot be created. The message given
    // is a readable one, which leaves the report as the only reason to stop.
    std::string nowhere = dir.Join("missing") + "/report.txt";
    run = RunCli(dir, {"convert", "-o", mailbox, "--report", nowhere, folder + "/0.alm"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("ravelin: error: cannot create the report file '" + nowhere + "' (", 0),
              0u)
        << run.err;
    EXPECT_BYTES(old, ReadBytes(mailbox));

    // A clean run leaves an empty report.
    run = RunCli(dir, {"convert", "-o", mailbox, "--report", report, folder + "/0.alm"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadText(report), "");

    // None read: nothing to write, which would have emptied the mailbox.
    const std::string one = ReadBytes(mailbox);
    for (const char *command : {"convert", "append"}) {
        SCOPED_TRACE(command);
        // Both inputs are too large, so there is no record to write. The two warnings still come
        // out, before the error, and the status is 1 and not the 3 of a run that wrote part of the
        // messages.
        run = RunCli(dir, {command, "-o", mailbox, large[0], large[1]});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "ravelin: warning: cannot read '" + large[0] +
                               "' (it is 2 GiB or larger); it gets no record\n"
                               "ravelin: warning: cannot read '" +
                               large[1] +
                               "' (it is 2 GiB or larger); it gets no record\n"
                               "ravelin: error: none of the message files could be read; nothing "
                               "was written\n");
        EXPECT_BYTES(one, ReadBytes(mailbox));
    }
}

TEST(RunRavelin, ListsWhatHeadersLeftUndecodedInTheReportAndStillExitsZero)
{
    ScratchDir dir;
    std::string good = Example(dir, "0001.alm");
    std::string charset = dir.Join("charset.alm");
    // Two things in one header cannot be read, the charset X-OTHER and the date "never". They have
    // to appear in a single note, separated by a comma.
    ASSERT_TRUE(WriteBytes(charset, "Subject: =?X-OTHER?B?QUJD?=\r\nDate: never\r\n\r\nbody\r\n"));
    std::string word = dir.Join("word.alm");
    // The encoded word is never closed. The date here can be read, so the note must name the word
    // alone.
    ASSERT_TRUE(WriteBytes(word, "From: =?broken\r\nDate: Mon, 21 Dec 2026 10:00:00 +0900\r\n"
                                 "\r\nbody\r\n"));
    std::string mailbox = dir.Join("MailBox1.dat");
    std::string report = dir.Join("report.txt");

    // The first message has nothing to report and must get no line, neither among the notes nor in
    // the report.
    CliRun run = RunCli(dir, {"convert", "-o", mailbox, "--report", report, good, charset, word});
    EXPECT_EQ(run.status, 0) << "every message was written";
    EXPECT_EQ(run.out, Summary("3 messages converted", 3, mailbox));
    const std::string left = "its header holds text left as it came: ";
    const std::string charsetWhat = left + "a charset that cannot be converted, a Date that "
                                           "cannot be read";
    const std::string wordWhat = left + "an encoded word that does not decode";
    EXPECT_EQ(run.err, "ravelin: note: '" + charset + "': " + charsetWhat + "\n" +
                           "ravelin: note: '" + word + "': " + wordWhat + "\n");
    // A report line is the path, a tab, the kind of remark, a colon and the same text as in the
    // note on the error output.
    EXPECT_EQ(ReadText(report), charset + "\tundecoded: " + charsetWhat + "\n" + word +
                                    "\tundecoded: " + wordWhat + "\n");

    // The two messages are given the other way round, so the test also sees that the report
    // follows the order of the command line. The kind of remark is in Japanese too, not only the
    // text behind it.
    run = RunCli(dir, {"convert", "-o", mailbox, "--report", report, word, charset},
                 LanguageJapanese);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string leftJa = "ヘッダーに変換できずそのまま残した部分があります: ";
    EXPECT_EQ(ReadText(report), word + "\t未変換: " + leftJa + "デコードできない encoded word\n" +
                                    charset + "\t未変換: " + leftJa +
                                    "変換できない文字コード、読めない日付 (Date)\n");
}

TEST(RunRavelin, NamesWhatWasLabelledOrReplacedOneKindALine)
{
    ScratchDir dir;
    std::string jis = dir.Join("jis.alm");
    // The body holds one character between the escape sequences of ISO-2022-JP, and no header line
    // names a charset, so the converter has to work out the label by itself.
    ASSERT_TRUE(WriteBytes(jis, "Message-Id: <j@x>\r\n\r\n\x1b$B$\"\x1b(B\r\n"));
    std::string nul = dir.Join("zero.alm"); // "nul.alm" names a device on Windows
    // The length is given because the text holds a NUL, at which a plain literal would end: 21
    // bytes of header and empty line, then "a", the NUL, "b", CR and LF make 26.
    ASSERT_TRUE(WriteBytes(nul, std::string("Message-Id: <n@x>\r\n\r\na\0b\r\n", 26)));
    std::string binary = dir.Join("binary.alm");
    // Here too the NUL needs a given length: 40 and 29 bytes of header lines, 2 for the empty
    // line, the NUL and a line end make 74.
    ASSERT_TRUE(WriteBytes(binary, std::string("Content-Type: application/octet-stream\r\n"
                                               "Subject: =?X-OTHER?B?QUJD?=\r\n\r\n\0\r\n",
                                               74)));
    std::string mailbox = dir.Join("MailBox1.dat");
    std::string report = dir.Join("report.txt");

    CliRun run = RunCli(dir, {"convert", "-o", mailbox, "--report", report, jis, nul, binary});
    EXPECT_EQ(run.status, 0) << "every message was written";
    const std::string labelled = "labelled: its body named no charset: labelled ISO-2022-JP";
    const std::string replaced = "replaced: NUL bytes replaced";
    const std::string attachment =
        "replaced: NUL bytes replaced, in an attachment too: its bytes changed";
    const std::string undecoded =
        "undecoded: its header holds text left as it came: a charset that cannot be converted";
    // The last message has two kinds of remark and so two lines, the header's first and then the
    // body's. A NUL in a body of type application/octet-stream also gets the longer wording, as
    // replacing it alters the attached data.
    EXPECT_EQ(ReadText(report), jis + "\t" + labelled + "\n" + nul + "\t" + replaced + "\n" +
                                    binary + "\t" + undecoded + "\n" + binary + "\t" + attachment +
                                    "\n");
    EXPECT_EQ(run.err.find("ravelin: note: '" + nul + "': NUL bytes replaced\n") !=
                  std::string::npos,
              true)
        << run.err;
    // The label is more than a remark: the record itself must carry it as a header line, so that a
    // reader of the mailbox knows the charset.
    EXPECT_NE(ReadBytes(mailbox).find("Content-Type: text/plain; charset=ISO-2022-JP\r\n"),
              std::string::npos);

    run = RunCli(dir, {"convert", "-o", mailbox, "--report", report, jis, nul}, LanguageJapanese);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(
        ReadText(report),
        jis + "\t文字コード指定: 本文に文字コードの指定がないため ISO-2022-JP と指定しました\n" +
            nul + "\t置換: NUL バイトを空白に置き換えました\n");
}

TEST(RunRavelin, WritesANewMailboxAsUtf8WhenAsked)
{
    ScratchDir dir;
    std::string utf8 = Example(dir, "oe_folded_utf8_base64.alm");
    std::string latin1 = Example(dir, "oe_folded_latin1_qp.alm");
    std::string mailbox = dir.Join("MailBox0.dat");
    // Takes two messages with different header texts, so that the mark and both converted headers
    // can be looked for in one file.
    CliRun run = RunCli(dir, {"convert", "--utf8", "-o", mailbox, utf8, latin1});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string written = ReadBytes(mailbox);
    EXPECT_EQ(written.rfind("\xEF\xBB\xBF", 0), 0u) << "the byte order mark first";
    // The bytes F0 9F 8D A3 are one character, U+1F363, which Shift_JIS cannot hold. It comes
    // through only when the text is not led through Shift_JIS on the way.
    EXPECT_NE(written.find("Subject: caf\xC3\xA9 cr\xC3\xA8me \xF0\x9F\x8D\xA3 \xCE\xA9\r\n"),
              std::string::npos);
    EXPECT_NE(written.find("From: Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m <zoe@example.se>\r\n"),
              std::string::npos);
}

TEST(RunRavelin, ReadsBareLineFeedsAsCrLf)
{
    ScratchDir dir;
    std::vector<std::string> originals = {Example(dir, "0001.alm"), Example(dir, "0004.alm"),
                                          Example(dir, "0005.alm")};
    std::vector<std::string> args = {"convert", "-o", dir.Join("MailBox1.dat")};
    for (size_t i = 0; i < originals.size(); i++) {
        std::string text = ReadBytes(originals[i]), unix;
        // Takes out each CR that stands before an LF, as a Unix tool that changes line ends would
        // do, and leaves every other byte alone.
        for (size_t j = 0; j < text.size(); j++)
            if (!(text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n'))
                unix += text[j];
        // Makes sure that the example really had CR LF line ends; without any the copy would equal
        // the original and the test would show nothing.
        ASSERT_NE(unix, text);
        args.push_back(dir.Join("unix" + std::to_string(i) + ".alm"));
        ASSERT_TRUE(WriteBytes(args.back(), unix));
    }
    CliRun run = RunCli(dir, args);
    EXPECT_EQ(run.status, 0);
    // The expected records are those of the CR LF originals, so the line ends of the input must
    // make no difference to the mailbox at all.
    EXPECT_BYTES(ReviewedRecords({"0001", "0004", "0005"}), ReadBytes(dir.Join("MailBox1.dat")));
}

TEST(RunRavelin, KeepsTheOldMailboxWhenItCannotBeWritten)
{
    enum Kind { ReadOnly, Directory, FolderMissing };
    struct Row {
        Kind kind;
        const char *command;
        const char *why;
    };
    const Row rows[] = {
        {ReadOnly, "convert", "read-only mailbox, convert"},
        {ReadOnly, "append", "read-only mailbox, append"},
        {Directory, "convert", "the mailbox path is a directory, convert"},
        {Directory, "append", "the mailbox path is a directory, append"},
        {FolderMissing, "convert", "the mailbox's folder is missing: its lock file cannot be made"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        ScratchDir dir;
        std::string mailbox = dir.Join("MailBox1.dat");
        std::string old;
        if (row.kind == ReadOnly) {
            old = MakeMailbox(dir, mailbox);
            // Takes the write permission from owner, group and others alike; on Windows this sets
            // the file's read-only attribute.
            std::filesystem::permissions(mailbox,
                                         std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_write |
                                             std::filesystem::perms::others_write,
                                         std::filesystem::perm_options::remove);
        } else if (row.kind == Directory) {
            // A folder under the mailbox's own name: there is something at the path, but it can be
            // neither read as a mailbox nor replaced by a file.
            std::filesystem::create_directory(mailbox);
        } else {
            mailbox = dir.Join("missing") + "/MailBox1.dat";
        }
        std::string message = Example(dir, "0002.alm");
        std::vector<std::string> before = NamesIn(dir);

        CliRun run = RunCli(dir, {row.command, "-o", mailbox, message});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // The lock file lies beside the mailbox and is made before anything is written, so in a
        // missing folder the run already fails there and the error speaks of the lock.
        std::string says = row.kind == FolderMissing ? "lock" : "write";
        EXPECT_NE(run.err.find("error: cannot " + says + " the mailbox '" + mailbox + "'"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(NamesIn(dir), before) << "no temporary file is left behind";
        if (row.kind == ReadOnly) {
            EXPECT_BYTES(old, ReadBytes(mailbox));
            // Gives the permission back so that the scratch folder can be cleaned up; Windows does
            // not delete a read-only file.
            std::filesystem::permissions(mailbox, std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
        }
    }
}

TEST(RunRavelin, AppendWritesNothingWhenTheMailboxCannotBeLoadedAndSaysWhy)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    // A NUL byte part-way would make every byte after it vanish on the rewrite.
    const std::string written = MakeMailbox(dir, mailbox);
    std::string withNul = written;
    // In the middle of the file, so that whole text stands on both sides of the NUL and a loader
    // that stopped there would lose the second half.
    withNul[withNul.size() / 2] = 0;
    std::string lfOnly, crOnly;
    // Makes two damaged copies in one pass: lfOnly lacks every CR and crOnly lacks every LF, with
    // all other bytes the same.
    for (char c : written) {
        if (c != '\r')
            lfOnly += c;
        if (c != '\n')
            crOnly += c;
    }
    const std::string readme = "# Ravelin\n\nA plug-in for AL-Mail32.\n";
    std::string readmeCrLf;
    for (char c : readme)
        readmeCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // A 60-byte Shift_JIS memo: "memo", "Tuesday's meeting is from three o'clock.", "Print the
    // handouts.", "That is all."
    const std::string memo = "\x83\x81\x83\x82\r\n"
                             "\x89\xCE\x97\x6A\x93\xFA\x82\xCC\x89\xEF\x8B\x63\x82\xCD\x8E\x4F"
                             "\x8E\x9E\x82\xA9\x82\xE7\x81\x42\r\n"
                             "\x8E\x91\x97\xBF\x82\xF0\x88\xF3\x8D\xFC\x82\xB7\x82\xE9\x81\x42"
                             "\r\n\r\n\x88\xC8\x8F\xE3\r\n\r\n";
    // Guards the bytes typed in above: a slip that dropped or added one would otherwise change the
    // case without notice.
    ASSERT_EQ(60u, memo.size());
    // What the error says after "cannot append to 'MAILBOX': ".
    const std::string lost = " would be lost or changed when it is written back)";
    // The memo's first line as the converter's texts are encoded: UTF-8 natively, Shift_JIS
    // (as it stands) on Windows.
#ifdef _WIN32
    const std::string memoLine = "\x83\x81\x83\x82";
#else
    const std::string memoLine = "\xE3\x83\xA1\xE3\x83\xA2";
#endif
    const std::string behind = std::to_string(std::count(written.begin(), written.end(), '\n') + 1);
    // Each row gives the start of the reason only. A reason that begins with "cannot" is the whole
    // message after "ravelin: error: "; the others follow the words "cannot append to" and the
    // mailbox's name, which the loop adds.
    struct Row {
        std::string old;
        std::string reason;
        const char *why;
    } rows[] = {
        {withNul, "cannot load the mailbox '" + mailbox + "' (it holds a NUL byte", "a NUL byte"},
        {memo, "it is not a mailbox (line 1, \"" + memoLine + "\"," + lost,
         "a 60-byte Shift_JIS memo"},
        {"[GENERAL]\r\nMailBox=C:\\nPOP\\MailBox0.dat\r\n\r\n[OPTION]\r\nShowPass=0\r\n",
         "it is not a mailbox (line 1, \"[GENERAL]\"," + lost, "an INI-style file"},
        {readme, "it is not a mailbox (line 1, \"# Ravelin\"," + lost, "a README, LF line ends"},
        {readmeCrLf, "it is not a mailbox (line 1, \"# Ravelin\"," + lost,
         "a README, CR LF line ends"},
        {ReadBytes(FixturePath("mailbox/not_a_mailbox.txt")), "it is not a mailbox (line 1, ",
         "the memo fixture"},
        {lfOnly, "its line ends are not CR LF (line 1: \"From: ", "a mailbox of LF line ends"},
        {crOnly, "its line ends are not CR LF (line 1: \"From: ", "a mailbox of CR line ends"},
        {written + lfOnly, "its line ends are not CR LF (line " + behind + ": \"From: ",
         "LF records behind CR LF ones"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // Every row begins with its own content in the mailbox, and after the refused append the
        // very same bytes must still be there.
        ASSERT_TRUE(WriteBytes(mailbox, row.old));
        CliRun run = RunCli(dir, {"append", "-o", mailbox, Example(dir, "0003.alm")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        std::string head = row.reason.rfind("cannot", 0) == 0
                               ? "ravelin: error: "
                               : "ravelin: error: cannot append to '" + mailbox + "': ";
        EXPECT_EQ(run.err.rfind(head + row.reason, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("; nothing was written\n"), std::string::npos) << run.err;
        EXPECT_BYTES(row.old, ReadBytes(mailbox));
    }
}

TEST(RunRavelin, AppendKeepsAHeaderLineThatStartsWithAByteOrderMark)
{
    // Two UTF-8 mailboxes joined with cat: the second one's mark starts a header line. It is
    // read after the mark (the message is known by its Message-Id) and written back with it.
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    const std::string one = ReadBytes(FixturePath("mailbox/newer_npop_utf8.dat"));
    // Without the mark at its start the file would not set up the case at all, so the test stops
    // here if the fixture lacks it.
    ASSERT_EQ(0u, one.rfind("\xEF\xBB\xBF", 0));
    // The first mark opens the file, the second one stands in front of the header line with which
    // the second copy begins.
    ASSERT_TRUE(WriteBytes(mailbox, one + one));
    CliRun run = RunCli(dir, {"append", "-o", mailbox, Example(dir, "0003.alm")});
    // Asks only that the run wrote the mailbox, so a status with warnings would do as well; the
    // old bytes and the new record are checked below.
    EXPECT_NE(run.status, 1) << run.err;
    std::string now = ReadBytes(mailbox);
    EXPECT_BYTES(one + one, now.substr(0, 2 * one.size()));
    EXPECT_GT(now.size(), 2 * one.size());
    // The two copies count as 4 records, two from each, so the line behind the second mark did not
    // hide the record it belongs to.
    EXPECT_NE(run.out.find("appended to 4 existing records"), std::string::npos) << run.out;
}

TEST(RunRavelin, AnswersBadArgumentsWithTheUsage)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    // Some rows lack something and others have a word too many. Where a mailbox is named, its file
    // must not exist afterwards, as the arguments are judged before anything is opened for
    // writing.
    const std::vector<std::string> rows[] = {
        {},
        {"convert"},
        {"convert", "-o", mailbox},
        {"transmogrify", "-o", mailbox, Example(dir, "0001.alm")},
        {"append", "-o", mailbox, "--frob", Example(dir, "0001.alm")},
        {"append", "-rx", "-o", mailbox, Example(dir, "0001.alm")},
    };
    for (const std::vector<std::string> &args : rows) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0] + " ...");
        CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("ravelin: error: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("\nusage: ravelin convert -o MAILBOX"), std::string::npos)
            << run.err;
        const std::string tryHelp = "\nTry 'ravelin --help' for more information.\n";
        // Checks that the output ends with this line: the last place where it is found must be its
        // own length before the end.
        EXPECT_EQ(run.err.size() - tryHelp.size(), run.err.rfind(tryHelp)) << run.err;
        EXPECT_FALSE(FileExists(mailbox));
    }
    // Help that was asked for goes to the standard output with status 0, whereas the usage after a
    // mistake goes to the error output with status 2.
    CliRun help = RunCli(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: ravelin convert"), std::string::npos);
    EXPECT_EQ(help.err, "");
    CliRun version = RunCli(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "ravelin 1.02\n");
}

// The records in a mailbox file: its lines that are "." alone.
static int CountRecords(const std::string &mailbox)
{
    std::string bytes = ReadBytes(mailbox);
    int records = 0;
    // Moves on by 3, past CR LF and the dot, so that the line end behind the dot can open the next
    // match. In CR LF . CR LF . CR LF the matches are at 0 and 3, which gives 2.
    for (size_t at = 0; (at = bytes.find("\r\n.\r\n", at)) != std::string::npos; at += 3)
        records++;
    // A dot on the very first line has no line end before it, so the search cannot find it and it
    // is added here.
    return records + (bytes.compare(0, 3, ".\r\n") == 0);
}

TEST(RunRavelin, FailsCleanlyWhenMemoryRunsOut)
{
    // One thread: the Nth allocation is then the same one in every run of the sweep.
    ConversionThreads = 1;
    // Sets the number of threads back when the test is left, also when an ASSERT leaves it early,
    // so the setting does not reach the tests that follow.
    struct Restore {
        ~Restore()
        {
            ConversionThreads = 0;
        }
    } restore;
    ScratchDir dir;
    std::string folder = dir.Join("inbox");
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(WriteBytes(folder + "/0001.alm", ReadBytes(Example(dir, "0001.alm"))));
    // Bare LF line ends make the converter rewrite the text, so its extra work on such a file is
    // part of the sweep as well.
    ASSERT_TRUE(WriteBytes(folder + "/0002.alm", "Subject: unix\nFrom: a@b\n\nbody\n"));
    std::string mailbox = dir.Join("MailBox1.dat");
    ASSERT_EQ(RunCli(dir, {"convert", "-o", mailbox, Example(dir, "0003.alm")}).status, 0);
    const std::string old = ReadBytes(mailbox);
    // What each command writes when no allocation fails (the reviewed records of 0001, then
    // the record of the file with bare LF line ends).
    std::string complete[2];
    for (int i = 0; i < 2; i++) {
        // The mailbox is put back to the one old record before each run; otherwise the append
        // would start from what the convert had just written.
        ASSERT_TRUE(WriteBytes(mailbox, old));
        ASSERT_EQ(RunCli(dir, {i ? "append" : "convert", "-q", "-o", mailbox, folder}).status, 0);
        complete[i] = ReadBytes(mailbox);
        // For the append the comparison begins behind the old bytes, for the convert at 0. In
        // both, the reviewed record of 0001 has to come first.
        ASSERT_EQ(complete[i].compare(i ? old.size() : 0, ReviewedRecords({"0001"}).size(),
                                      ReviewedRecords({"0001"})),
                  0);
    }
    // Taken after complete runs of both commands, so blocks that stay allocated from then on do
    // not count as leaks in the sweep.
    long baseline = OsLiveBlocks();

    int keptGoing = 0;
    for (const char *command : {"convert", "append"}) {
        const std::string &written = complete[std::string(command) == "append"];
        long swept = 0;
        int outcomes[2] = {0, 0}; // exit 0, exit 1
        for (int sticky = 1; sticky >= 0; sticky--) {
            // Fails the first allocation, then the second and so on. There is no fixed end: the
            // loop stops at the first n that is higher than the number of allocations the run
            // made.
            for (long n = 1;; n++) {
                SCOPED_TRACE(std::string(command) + " with allocation " + std::to_string(n) +
                             (sticky ? " and every later one" : " alone") + " failing");
                // Each run has to start from the same files, the old mailbox and no .bak, or the
                // nth allocation would not be the same one from run to run.
                ASSERT_TRUE(WriteBytes(mailbox, old));
                std::filesystem::remove(mailbox + ".bak");
                std::vector<std::string> before = NamesIn(dir);
                OsClearFaults();
                OsInjectFault(OsFaultAlloc, n, sticky);
                CliRun run = RunCli(dir, {command, "-q", "-o", mailbox, folder});
                // The number of allocations the run asked for, the failed one included. When it is
                // n or more the fault was met; when it is less the run went through undisturbed.
                long calls = OsFaultCalls(OsFaultAlloc);
                OsClearFaults();
                EXPECT_EQ(OsLiveBlocks(), baseline);
                std::filesystem::remove(mailbox + ".bak"); // the replaced file, kept
                EXPECT_EQ(NamesIn(dir), before) << "no temporary file is left";
                EXPECT_TRUE(LockIsFree(mailbox));
                ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << run.err;
                // The last run of each pass meets no fault, so it is left out of the counts.
                if (calls >= n)
                    outcomes[run.status]++;
                swept = std::max(swept, calls);
                // Some failures can be made up for. A run that reports success after one must have
                // written the complete mailbox, not a shortened one.
                if (run.status == 0) {
                    EXPECT_BYTES(written, ReadBytes(mailbox));
                }
                if (run.status == 1) {
                    EXPECT_BYTES(old, ReadBytes(mailbox));
                    EXPECT_EQ(run.err.rfind("ravelin: error: ", 0), 0u) << run.err;
                }
                // A message whose record memory left short stops the run; --keep-going writes
                // it as it is, and says so.
                if (run.status == 1 &&
                    run.err.find("(--keep-going writes it as it is)") != std::string::npos) {
                    // Sets the same fault again for a run that differs only in --keep-going. The
                    // mailbox still holds the old bytes, because the run before ended with status
                    // 1.
                    OsInjectFault(OsFaultAlloc, n, sticky);
                    CliRun kept =
                        RunCli(dir, {command, "-q", "--keep-going", "-o", mailbox, folder});
                    OsClearFaults();
                    EXPECT_EQ(OsLiveBlocks(), baseline);
                    // Status 0 is not allowed here: with the same memory failure the result can be
                    // an error or a mailbox written with something amiss, but not a full success.
                    ASSERT_TRUE(kept.status == 1 || kept.status == 3) << kept.status;
                    EXPECT_TRUE(LockIsFree(mailbox));
                    if (kept.status == 1) {
                        EXPECT_BYTES(old, ReadBytes(mailbox));
                    }
                    if (kept.status == 3) {
                        keptGoing++;
                        EXPECT_NE(ReadBytes(mailbox), old);
                        // A message memory left without its text has no record.
                        EXPECT_LE(CountRecords(mailbox), std::string(command) == "append" ? 3 : 2);
                        if (std::string(command) == "append") {
                            EXPECT_EQ(ReadBytes(mailbox).compare(0, old.size(), old), 0);
                        }
                        EXPECT_TRUE(kept.err.find("a field or the body is missing") !=
                                        std::string::npos ||
                                    kept.err.find("(too large for memory)") != std::string::npos)
                            << kept.err;
                    }
                }
                // Stands after the checks, so the undisturbed run at the end of a pass is checked
                // as well.
                if (calls < n)
                    break; // every allocation of the run succeeded
            }
        }
        printf("[sweep] %s, allocations: %ld, failing runs: exit 0 %d, exit 1 %d\n", command, swept,
               outcomes[0], outcomes[1]);
    }
    // Without this the test could pass although the --keep-going part above was never reached with
    // a written mailbox.
    EXPECT_GT(keptGoing, 0) << "some failure leaves a record short, which --keep-going writes";
}

TEST(RunRavelin, FailsCleanlyWhenAFileCallFails)
{
    // Every file call of whole command lines failing in turn, once and from then on: the
    // message files' and the mailbox's, the lock's, the write's, the folder walk's and the
    // report file's. After each: the old mailbox byte for byte, or the reviewed one when the
    // run says it wrote; no temporary file; the lock free.
    ConversionThreads = 1;
    // As in the memory sweep, the destructor undoes the single thread on every way out of the
    // test. One thread keeps the order of the file calls the same from run to run.
    struct Restore {
        ~Restore()
        {
            ConversionThreads = 0;
        }
    } restore;
    ScratchDir dir;
    std::string folder = dir.Join("inbox");
    std::filesystem::create_directory(folder);
    // Reads the fixtures directly and writes them into inbox, so the scratch folder itself holds
    // only the copy of 0003.alm and the mailbox's files.
    for (const char *name : {"0001.alm", "0004.alm"})
        ASSERT_TRUE(WriteBytes(folder + "/" + name, ReadBytes(FixturePath("import/") + name)));
    std::string mailbox = dir.Join("MailBox1.dat");
    ASSERT_EQ(RunCli(dir, {"convert", "-o", mailbox, Example(dir, "0003.alm")}).status, 0);
    const std::string old = ReadBytes(mailbox);
    const std::string report = dir.Join("report.txt");
    struct Kind {
        int fault;
        const char *name;
    } kinds[] = {
        {OsFaultOpen, "open"},
        {OsFaultRead, "read"},
        {OsFaultLockOpen, "lock file open"},
        {OsFaultLock, "lock"},
        {OsFaultList, "folder listing"},
        {OsFaultTempName, "temp name"},
        {OsFaultCreate, "create"},
        {OsFaultWrite, "write"},
        {OsFaultShortWrite, "short write"},
        {OsFaultFlush, "flush"},
        {OsFaultClose, "close"},
        {OsFaultMove, "move"},
        {OsFaultFolderSync, "folder flush"},
        {OsFaultTextFile, "report file"},
    };
    long baseline = OsLiveBlocks();
    for (const char *command : {"convert", "append"}) {
        // What an undisturbed run gives: the append keeps the old record of 0003 in front, the
        // convert has the two new ones alone.
        const std::string reviewed =
            (std::string(command) == "append" ? old : "") + ReviewedRecords({"0001", "0004"});
        const int records = std::string(command) == "append" ? 3 : 2;
        for (const Kind &kind : kinds) {
            long calls = 0;
            int outcomes[4] = {0, 0, 0, 0}; // exit 0, 1, 3, and runs in all
            for (int sticky = 0; sticky <= 1; sticky++) {
                // Fails the nth call of this one kind; calls of the other kinds work. A kind the
                // platform does not use ends at n = 1 with no call made.
                for (long n = 1;; n++) {
                    SCOPED_TRACE(std::string(command) + ", " + kind.name + " call " +
                                 std::to_string(n) + (sticky ? " and every later one" : " alone") +
                                 " failing");
                    // Puts back the old mailbox and removes the report and the backup, as any of
                    // them may be there from the run before.
                    ASSERT_TRUE(WriteBytes(mailbox, old));
                    std::filesystem::remove(report);
                    std::filesystem::remove(mailbox + ".bak");
                    std::vector<std::string> before = NamesIn(dir);
                    OsClearFaults();
                    OsInjectFault(kind.fault, n, sticky);
                    CliRun run =
                        RunCli(dir, {command, "-q", "--report", report, "-o", mailbox, folder});
                    long made = OsFaultCalls(kind.fault);
                    OsClearFaults();
                    EXPECT_EQ(OsLiveBlocks(), baseline);
                    // Whether the report and the backup exist depends on where the run was
                    // stopped, so both are taken away before the names are compared.
                    std::filesystem::remove(report);
                    std::filesystem::remove(mailbox + ".bak"); // the replaced file, kept
                    EXPECT_EQ(NamesIn(dir), before) << "no temporary file is left";
                    EXPECT_TRUE(LockIsFree(mailbox));
                    // Fewer calls than n means that nothing failed in this run. It has to be a
                    // plain success, and there is no later call left to try.
                    if (made < n) {
                        EXPECT_EQ(run.status, 0) << run.err;
                        EXPECT_BYTES(reviewed, ReadBytes(mailbox)) << "no call failed";
                        calls = std::max(calls, made);
                        break;
                    }
                    outcomes[3]++;
                    if (run.status == 1) {
                        outcomes[1]++;
                        EXPECT_BYTES(old, ReadBytes(mailbox));
                        EXPECT_NE(run.err.find("ravelin: error: "), std::string::npos) << run.err;
                    } else if (run.status == 0) {
                        // A call failed and the run still says that all went well, which is
                        // accepted only when the mailbox is complete to the byte.
                        outcomes[0]++;
                        EXPECT_BYTES(reviewed, ReadBytes(mailbox));
                    } else {
                        ASSERT_EQ(run.status, 3) << run.err;
                        outcomes[2]++;
                        // Written: whole, or without a message that could not be read.
                        std::string now = ReadBytes(mailbox);
                        // Status 3 also stands for a complete mailbox with a warning. An
                        // incomplete one is accepted only if opening or reading a file failed, and
                        // then with exactly one record missing and an error line that says so.
                        if (now != reviewed) {
                            EXPECT_TRUE(kind.fault == OsFaultOpen || kind.fault == OsFaultRead)
                                << run.err;
                            EXPECT_EQ(CountRecords(mailbox), records - 1);
                            // The length compared is that of the old records: the reviewed bytes
                            // less the two new records, which is 0 for a convert.
                            EXPECT_EQ(
                                now.compare(
                                    0, reviewed.size() - ReviewedRecords({"0001", "0004"}).size(),
                                    reviewed, 0,
                                    reviewed.size() - ReviewedRecords({"0001", "0004"}).size()),
                                0)
                                << "the old records first";
                            EXPECT_NE(run.err.find("cannot read"), std::string::npos) << run.err;
                        }
                    }
                }
            }
            // Tells how many calls of this kind an undisturbed run makes. A kind with 0 calls was
            // not tested at all on this platform.
            printf("[sweep] %s, %s: %ld calls, %d failing runs: exit 0 %d, exit 1 %d, exit 3 "
                   "%d\n",
                   command, kind.name, calls, outcomes[3], outcomes[0], outcomes[1], outcomes[2]);
        }
    }
}

TEST(RunRavelin, AppendLeavesOutWhatTheMailboxHoldsUnlessToldToKeepDuplicates)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    const std::string old = MakeMailbox(dir, mailbox); // 0001 and 0002
    std::string first = Example(dir, "0001.alm"), third = Example(dir, "0003.alm");
    std::string report = dir.Join("report.txt");

    // 0001 is in the mailbox already and 0003 is not, so one message is left out and one added,
    // which makes 3 records.
    CliRun run = RunCli(dir, {"append", "-o", mailbox, "--report", report, first, third});
    EXPECT_EQ(run.status, 0) << "leaving duplicates out is what append is asked to do";
    EXPECT_BYTES(old + ReviewedRecords({"0003"}), ReadBytes(mailbox));
    const std::string why =
        "the mailbox already holds it (the same Message-Id, or else X-UIDL, or else Date and From)";
    EXPECT_EQ(run.err, "ravelin: warning: left out '" + first + "': " + why + "\n");
    EXPECT_EQ(run.out, Summary("1 message appended to 2 existing records (1 duplicate left out)", 3,
                               mailbox) +
                           Kept(mailbox));
    EXPECT_EQ(ReadText(report), first + "\tleft out: " + why + "\n");

    const std::string three = ReadBytes(mailbox);
    // The same message as before, now with --keep-duplicates: it is added behind the three records
    // without a warning.
    run = RunCli(dir, {"append", "--keep-duplicates", "-o", mailbox, first});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_BYTES(three + ReviewedRecords({"0001"}), ReadBytes(mailbox));

    // Convert keeps every message given, the same one twice too.
    run = RunCli(dir, {"convert", "-o", mailbox, first, first});
    EXPECT_EQ(run.status, 0);
    EXPECT_BYTES(ReviewedRecords({"0001", "0001"}), ReadBytes(mailbox));
}

TEST(RunRavelin, AppendingAFolderAgainAddsNothingNotEvenWhatHasNoMessageId)
{
    // The shipped examples: 0005 has neither Message-Id nor X-UIDL, and is known by its Date
    // and From.
    ScratchDir dir;
    std::string folder = dir.Join("examples");
    std::filesystem::create_directory(folder);
    for (const std::string name : {"0001", "0002", "0003", "0004", "0005"})
        ASSERT_TRUE(WriteBytes(folder + "/" + name + ".alm",
                               ReadBytes(FixturePath("../../examples/" + name + ".alm"))));
    std::string mailbox = dir.Join("MailBox0.dat");
    std::string once;
    // The first round makes the mailbox, the other two must find all five messages in it. The
    // third shows that an append without effect did not change what the next one finds.
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE("append " + std::to_string(round + 1));
        CliRun run = RunCli(dir, {"append", "-o", mailbox, folder});
        EXPECT_NE(run.status, 1) << run.err;
        if (round == 0) {
            once = ReadBytes(mailbox);
            EXPECT_EQ(run.err, "");
            continue;
        }
        EXPECT_BYTES(once, ReadBytes(mailbox));
        EXPECT_NE(run.out.find("0 messages appended to 5 existing records (5 duplicates left out)"),
                  std::string::npos)
            << run.out;
        // Names 0005 in particular, since the other ways of knowing a message do not apply to it.
        EXPECT_NE(run.err.find("0005.alm': the mailbox already holds it"), std::string::npos)
            << run.err;
    }
    // Shows that the first round wrote a record for each of the five files; a mailbox that lacked
    // one could still stay the same in the later rounds.
    EXPECT_EQ(5u, SplitRecords(once).size());
}

TEST(RunRavelin, DryRunReadsEverythingAndWritesNothing)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    const std::string old = MakeMailbox(dir, mailbox); // 0001 and 0002
    std::string large = dir.Join("large.alm");
    ASSERT_TRUE(WriteBytes(large, ""));
    std::filesystem::resize_file(large, 0x80000000ull);
    // One of each outcome: 0002 is a duplicate, 0003 is new and the large file cannot be read.
    std::vector<std::string> messages = {Example(dir, "0002.alm"), Example(dir, "0003.alm"), large};
    std::string report = dir.Join("report.txt");

    std::vector<std::string> before = NamesIn(dir);
    CliRun run = RunCli(dir, {"append", "-n", "-o", mailbox, "--report", report, messages[0],
                              messages[1], messages[2]});
    // The unreadable file makes the status 3, although nothing is written; the duplicate alone
    // would have left it at 0.
    EXPECT_EQ(run.status, 3) << "the status the append would have had";
    EXPECT_BYTES(old, ReadBytes(mailbox));
    EXPECT_EQ(run.err, "ravelin: warning: left out '" + messages[0] +
                           "': the mailbox already holds it (the same Message-Id, or else "
                           "X-UIDL, or else Date and From)\nravelin: warning: cannot read '" +
                           large + "' (it is 2 GiB or larger); it would get no record\n");
    // What it would write is what the append writes.
    std::string wouldBe = old + ReviewedRecords({"0003", "large"});
    EXPECT_EQ(run.out, "ravelin: dry run, nothing written: 1 message would be appended to 2 "
                       "existing records, 1 not read (1 duplicate left out); 3 records, " +
                           std::to_string(wouldBe.size()) + " bytes would be written to '" +
                           mailbox + "'\nravelin: the old file would be kept as '" + mailbox +
                           ".bak'\n");
    // The 10 characters behind the path are the tab and "left out:".
    EXPECT_EQ(ReadText(report).substr(0, messages[0].size() + 10), messages[0] + "\tleft out:");
    before.push_back("report.txt");
    std::sort(before.begin(), before.end());
    std::vector<std::string> after = NamesIn(dir);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before) << "only the report is new";

    // For a mailbox that does not exist yet, the dry run has no line about a kept file and must
    // not create the mailbox.
    run = RunCli(dir, {"convert", "--dry-run", "-o", dir.Join("new.dat"), messages[1]});
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(FileExists(dir.Join("new.dat")));
    EXPECT_EQ(run.out, "ravelin: dry run, nothing written: 1 message would be converted; 1 "
                       "record, " +
                           std::to_string(ReviewedRecords({"0003"}).size()) +
                           " bytes would be written to '" + dir.Join("new.dat") + "'\n");
}

TEST(RunRavelin, WaitsForAnotherConversionIntoTheMailboxThenWritesNothing)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    const std::string old = MakeMailbox(dir, mailbox);
    OsFileLock *lock = nullptr;
    // The test holds the lock itself, so the runs below find it taken. The mailbox is made first,
    // since that run needs the lock as well.
    ASSERT_EQ(OsLockFile(mailbox.c_str(), 0, nullptr, &lock), OsLockHeld);
    // A dry run of convert finds the lock busy as the run does.
    for (const char *command : {"append", "convert"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, "-o", mailbox, Example(dir, "0003.alm")};
        // Puts "-n" right behind the command, so the convert is a dry run while the append is a
        // real one; both are expected to give the same error.
        if (!strcmp(command, "convert"))
            args.insert(args.begin() + 1, "-n");
        CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.status, 1);
        // The line says that 5 seconds were waited, so each pass of this loop can take that long.
        EXPECT_EQ(run.err, "ravelin: error: another conversion is writing the mailbox '" + mailbox +
                               "' (waited 5 seconds); nothing was written\n");
    }
    OsUnlockFile(lock);
    EXPECT_BYTES(old, ReadBytes(mailbox));
}

TEST(RunRavelin, ShowsTheControlsInNamesWrittenOut)
{
    // A name of the user's own making: no file of that name need exist for the error line.
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    // The name holds a tab, a line feed and an escape character; written out raw, the last one
    // would start a command to the terminal.
    std::string given = dir.Join("a\tb\n\x1b[2J.alm");
    CliRun run = RunCli(dir, {"convert", "-o", mailbox, given});
    EXPECT_EQ(run.status, 1);
    const std::string prefix =
        "ravelin: error: cannot open '" + dir.Join("a\\tb\\n\\x1B[2J.alm") + "' (";
    EXPECT_EQ(run.err.substr(0, prefix.size()), prefix) << run.err;
    // The written form shows the controls as letters behind a backslash, so none of the raw
    // characters may be left anywhere in the error output.
    EXPECT_EQ(run.err.find('\t'), std::string::npos);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);

    // A file whose name holds a tab and a line feed, where the system allows one (Windows
    // does not), left out as a duplicate: its report line stays one line.
    std::string odd = dir.Join("x\tnot read: forged\n.alm");
    // Where the system refuses such a name there is nothing more to test, and the first half has
    // been checked already.
    if (!WriteBytes(odd, ReadBytes(FixturePath("import/0001.alm"))))
        return;
    std::string report = dir.Join("report.txt");
    // Both files have the same content. The mailbox does not exist, so the odd one is found to be
    // a duplicate of the message taken just before it in the same run.
    run = RunCli(dir, {"append", "-o", mailbox, "--report", report, Example(dir, "0001.alm"), odd});
    EXPECT_EQ(run.status, 0) << "duplicates left out as asked";
    std::string shown = dir.Join("x\\tnot read: forged\\n.alm");
    std::string line = ReadBytes(report);
    // The 11 characters behind the shown name are the tab, "left out:" and a space. Written raw,
    // the name's own tab and line feed would have made up a line saying "not read: forged".
    EXPECT_EQ(line.substr(0, shown.size() + 11), shown + "\tleft out: ") << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_NE(run.err.find("left out '" + shown + "'"), std::string::npos) << run.err;
}

TEST(RunRavelin, DryRunEndsAsTheRunWouldWhereTheMailboxCannotBeWritten)
{
    ScratchDir dir;
    std::string message = Example(dir, "0003.alm");
    // A folder inside the scratch one, so that the lock file the run makes beside it is
    // cleaned up with the rest.
    std::string folder = dir.Join("folder");
    ASSERT_TRUE(MakeDirectory(folder));
    const struct {
        std::string mailbox;
        const char *why;
    } rows[] = {
        {folder, "the output is a folder"},
        {dir.Join("missing") + OsPathSeparator + "MailBox1.dat", "the output's folder is missing"},
    };
    std::vector<std::string> before = NamesIn(dir);
    for (const auto &row : rows) {
        for (const char *command : {"convert", "append"}) {
            SCOPED_TRACE(std::string(row.why) + ", " + command);
            // The real run goes first and may leave a lock file beside the folder, which NamesIn
            // does not list, so both runs are held against the same names.
            CliRun run = RunCli(dir, {command, "-o", row.mailbox, message});
            CliRun dry = RunCli(dir, {command, "-n", "-o", row.mailbox, message});
            EXPECT_EQ(run.status, 1);
            // The two errors may differ in their wording, so the statuses are compared with each
            // other and the texts only by how they start and by the mailbox they name.
            EXPECT_EQ(dry.status, run.status);
            // A folder cannot be written; a missing folder cannot even hold the lock file,
            // which a dry run does not make: it fails where the temporary file would be.
            EXPECT_EQ(run.err.rfind("ravelin: error: cannot ", 0), 0u) << run.err;
            EXPECT_EQ(dry.err.rfind("ravelin: error: cannot ", 0), 0u) << dry.err;
            EXPECT_NE(dry.err.find(row.mailbox + "'"), std::string::npos) << dry.err;
            EXPECT_EQ(dry.out, "");
            EXPECT_EQ(NamesIn(dir), before) << "nothing written, nothing left";
        }
    }
}

TEST(RunRavelin, RemovesTheTemporaryFilesOfADeadRunAndSaysSoOnce)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    MakeMailbox(dir, mailbox);
    // These carry the mailbox's own name, the suffix of the temporary files and some letters, as a
    // run that was killed would leave them.
    for (const char *letters : {"dead01", "dead02"})
        ASSERT_TRUE(WriteBytes(mailbox + OS_TEMP_FILE_SUFFIX + letters, std::string(5000, 'x')));
    // The same suffix behind another mailbox's name: clearing up by the suffix alone would take
    // this file too.
    ASSERT_TRUE(WriteBytes(dir.Join("MailBox2.dat" OS_TEMP_FILE_SUFFIX "dead03"), "other"));
    CliRun run = RunCli(dir, {"append", "-o", mailbox, Example(dir, "0003.alm")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "ravelin: note: removed 2 temporary file(s) that an interrupted run left "
                       "beside '" +
                           mailbox + "'\n");
    EXPECT_EQ(NamesIn(dir),
              (std::vector<std::string>{"0001.alm", "0002.alm", "0003.alm", "MailBox1.dat",
                                        "MailBox1.dat.bak", "MailBox2.dat.ravelin-tmp-dead03"}))
        << "another mailbox's is not ours to remove";
    // The second run finds nothing to clear up and so has to be silent about it.
    run = RunCli(dir, {"convert", "-o", mailbox, Example(dir, "0003.alm")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "") << "none left to remove";
}

TEST(RunRavelin, WarnsWhenTheMailboxsFolderCouldNotBeFlushed)
{
    // Natively the folder is flushed after the rename; Windows' move writes through and has no
    // such step, and the run is a plain one there.
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    std::string message = Example(dir, "0003.alm");
    OsInjectFault(OsFaultFolderSync, 1, 0);
    CliRun run = RunCli(dir, {"convert", "-q", "-o", mailbox, message});
    // Asked before the faults are cleared: any call at all means that this platform flushes the
    // folder, which decides below whether a warning is expected.
    bool hooked = OsFaultCalls(OsFaultFolderSync) > 0;
    OsClearFaults();
    EXPECT_BYTES(ReviewedRecords({"0003"}), ReadBytes(mailbox)) << "the new file is in place";
    // The new mailbox is in place either way, so a failed flush gives status 3, written with a
    // warning, and not the 1 of a run that wrote nothing.
    EXPECT_EQ(run.status, hooked ? 3 : 0);
    EXPECT_EQ(run.err, !hooked
                           ? ""
                           : "ravelin: warning: the mailbox '" + mailbox +
                                 "' is written, but its folder could not be flushed to the "
                                 "disk (" +
                                 SystemText(EIO) + "); the disk may not have the new file yet\n");
}

TEST(RunRavelin, StopsWithoutWritingWhenInterrupted)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    const std::string old = MakeMailbox(dir, mailbox);
    std::string message = Example(dir, "0003.alm");
    for (const char *command : {"convert", "append"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> before = NamesIn(dir);
        // Set before the run starts, so it is met at the first place where the program looks. It
        // is set back right after the run, ahead of the checks, since a later run would stop as
        // well.
        InterruptRequested = 1;
        CliRun run = RunCli(dir, {command, "-o", mailbox, message});
        InterruptRequested = 0;
        // 130 is 128 plus 2, the number of SIGINT, which is how shells report a program ended by
        // Ctrl+C.
        EXPECT_EQ(run.status, 130);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "ravelin: interrupted; nothing was written, the old mailbox is left as it was\n");
        EXPECT_BYTES(old, ReadBytes(mailbox));
        EXPECT_EQ(NamesIn(dir), before);
    }
}

TEST(RunRavelin, SpeaksJapaneseToAJapaneseUser)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    std::string message = Example(dir, "0001.alm");
    std::string missing = dir.Join("inbx");
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string out, errStart;
        const char *why;
    };
    // The rows run in order on one mailbox: the first makes it with one record, and the second
    // speaks of that one record when it appends.
    const Row rows[] = {
        {{"convert", "-o", mailbox, message},
         0,
         "ravelin: 1 通のメールを変換しました。1 件、",
         "",
         "the summary"},
        {{"append", "-o", mailbox, Example(dir, "0002.alm")},
         0,
         "ravelin: 1 通のメールを、既存の 1 件の後ろに追加しました。",
         "",
         "the summary of an append"},
        {{"convert", "-o", mailbox, missing},
         1,
         "",
         "ravelin: エラー: '" + missing + "' を開けません (",
         "an error"},
        {{"convert", "-o", mailbox},
         2,
         "",
         "ravelin: エラー: メールファイルが指定されていません\n",
         "bad arguments"},
        {{"convert", "-o", dir.Join("x.alm"), message},
         2,
         "",
         "ravelin: エラー: メールボックス '" + dir.Join("x.alm") + "' が AL-Mail32",
         "an output refused"},
        {{"--help"}, 0, "ravelin 1.02\n\nusage: ravelin convert", "", "the help"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        CliRun run = RunCli(dir, row.args, LanguageJapanese);
        EXPECT_EQ(run.status, row.status) << run.err;
        // Compares only as much as the row gives, so the rows need not repeat sizes, the system's
        // wording or the whole help text.
        EXPECT_EQ(run.out.substr(0, row.out.size()), row.out);
        EXPECT_EQ(run.err.substr(0, row.errStart.size()), row.errStart);
        // An empty start would match any text, so for these rows the error output is asked to be
        // empty in so many words.
        if (row.errStart.empty()) {
            EXPECT_EQ(run.err, "");
        }
    }
    CliRun help = RunCli(dir, {"--help"}, LanguageJapanese);
    EXPECT_NE(help.out.find("終了コード:\n  0    すべてのメールを変換しました\n"),
              std::string::npos);
}

TEST(RunRavelin, RefusesAMailboxLargerThanNpopCanOpenUnlessForced)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox1.dat");
    // The size of this mailbox is the measure for the limits below; every row that writes must
    // give these same bytes again.
    const std::string expected = MakeMailbox(dir, mailbox);
    const long long size = (long long)expected.size();
    const std::string old = "earlier content\r\n";
    // Puts both limits back to 0 when the test is left, also after a failed ASSERT, so that other
    // tests do not run with the small ones.
    struct Restore {
        ~Restore()
        {
            ConversionNpopSaveLimit = 0;
            ConversionNpopLoadLimit = 0;
        }
    } restore;
    std::vector<std::string> messages = {Example(dir, "0001.alm"), Example(dir, "0002.alm")};
    const std::string pastSave = "ravelin: warning: the mailbox '" + mailbox +
                                 "' is larger than nPOP can save when it quits (about 520 MB): "
                                 "nPOP opens it, but what changes in it while nPOP runs (read "
                                 "marks, new mail) is lost\n";
    const std::string refused = "ravelin: error: the mailbox '" + mailbox +
                                "' would be larger than nPOP can open (about 585 MB); split the "
                                "selection and write to another file (--force writes it all the "
                                "same); nothing was written\n";
    // Each row sets the two limits around the real size. A mailbox exactly as large as a limit
    // still passes, and one byte more is too large. When both limits are passed, only the message
    // about opening appears, as in the forced row.
    struct Row {
        long long save, load;
        std::vector<std::string> options;
        int language;
        int status;
        std::string err;
        bool written;
        const char *why;
    } rows[] = {
        {size, size, {}, 0, 0, "", true, "at both limits: no word"},
        {size - 1, size + 1, {}, 0, 0, pastSave, true, "past the save limit: written, warned"},
        {size - 2, size - 1, {}, 0, 1, refused, false, "past the load limit: refused"},
        {size - 2, size - 1, {"-n"}, 0, 1, refused, false, "a dry run says so too"},
        {size - 2,
         size - 1,
         {"--force"},
         0,
         0,
         "ravelin: warning: the mailbox '" + mailbox +
             "' is larger than nPOP can open (about 585 MB); written as --force asks\n",
         true,
         "forced"},
        {size - 2,
         size - 1,
         {},
         LanguageJapanese,
         1,
         "ravelin: エラー: メールボックス '" + mailbox +
             "' は nPOP で開けない大きさになります。選択を分けて別のファイルに書き込んでくださ"
             "い (--force で書き込めます)。何も書き込んでいません\n",
         false,
         "in Japanese"},
        {size - 1,
         size + 1,
         {},
         LanguageJapanese,
         0,
         "ravelin: 警告: メールボックス '" + mailbox +
             "' は nPOP が終了時に保存できる大きさ（約520MB）を超えます。nPOP で開けますが、"
             "nPOP を起動している間の変更 (既読、新しいメール) は保存されません\n",
         true,
         "the warning in Japanese"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // Each row starts from the old content, so that a refused run can be told from a written
        // one by the bytes in the file.
        ASSERT_TRUE(WriteBytes(mailbox, old));
        // With limits this small a mailbox of two messages can go past them. The messages still
        // name 520 and 585 MB, as their wording does not depend on these values.
        ConversionNpopSaveLimit = row.save;
        ConversionNpopLoadLimit = row.load;
        // With -q the summary is not wanted, but the warnings and errors compared below have to
        // come out all the same.
        std::vector<std::string> args = {"convert", "-q", "-o", mailbox};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.insert(args.end(), messages.begin(), messages.end());
        CliRun run = RunCli(dir, args, row.language);
        EXPECT_EQ(run.status, row.status);
        EXPECT_BYTES(row.err, run.err);
        EXPECT_BYTES(row.written ? expected : old, ReadBytes(mailbox));
    }
}
