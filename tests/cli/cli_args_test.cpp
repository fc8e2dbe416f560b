// The converter's command line.
#include "cli/cli_args.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace
{

// Splits a command line at spaces into an argument vector, "ravelin" first.
struct Arguments {
    // Holds the text that argv points into, so it must not change once the constructor is done. A
    // copied Arguments would point into the strings of the one it was copied from.
    std::vector<std::string> words;
    // One pointer per word with no null entry at the end, so a reader has to go by Count().
    std::vector<char *> argv;
    explicit Arguments(const std::string &line)
    {
        words.push_back("ravelin");
        size_t start = 0;
        // Each space ends a word, so "a b" gives "a" with start moving to 2, then "b" up to the
        // end of the line. Two spaces in a row would give an empty word. An empty line skips the
        // loop and leaves "ravelin" alone.
        while (start < line.size()) {
            size_t end = line.find(' ', start);
            if (end == std::string::npos)
                end = line.size();
            words.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        // The pointers are taken only after the last push_back: a vector that grows moves its
        // strings, and a short string keeps its characters inside itself, so earlier pointers
        // would dangle.
        for (std::string &w : words)
            argv.push_back(&w[0]);
    }
    int Count() const
    {
        return (int)argv.size();
    }
};

// Puts the paths into one text in the order the parser stored them, so that a single comparison
// checks their number, order and spelling. With no paths it gives "", which is what the help and
// version rows expect.
std::string JoinPaths(const CliOptions &options)
{
    std::string joined;
    for (int i = 0; i < options.pathCount; i++)
        joined += (i ? "|" : "") + std::string(options.paths[i]);
    return joined;
}

} // namespace

TEST(ParseCliArguments, ReadsCommandMailboxAndPaths)
{
    struct Row {
        const char *line;
        int command;
        const char *mailbox;
        const char *paths;
        int quiet;
        const char *why;
    };
    // Rows that differ only in how the same option is spelt expect the same result. In the "--"
    // row the last word "-o" has to come out as a path; read as an option it would be refused for
    // its missing mailbox.
    const Row rows[] = {
        {"convert -o mb.dat a.alm b.alm", CliConvert, "mb.dat", "a.alm|b.alm", 0, "plain"},
        {"append a.alm -o mb.dat dir", CliAppend, "mb.dat", "a.alm|dir", 0, "option after a path"},
        {"convert -omb.dat a.alm", CliConvert, "mb.dat", "a.alm", 0, "glued -o value"},
        {"convert --output mb.dat a.alm", CliConvert, "mb.dat", "a.alm", 0, "long option"},
        {"convert --output=mb.dat a.alm", CliConvert, "mb.dat", "a.alm", 0, "long with ="},
        {"convert -q -o mb.dat a.alm", CliConvert, "mb.dat", "a.alm", 1, "quiet"},
        {"convert -o mb.dat -- -x.alm -o", CliConvert, "mb.dat", "-x.alm|-o", 0,
         "after -- everything is a path"},
        {"convert -o mb.dat -", CliConvert, "mb.dat", "-", 0, "a lone dash is a path"},
        {"--help", CliHelp, nullptr, "", 0, "help"},
        {"-h", CliHelp, nullptr, "", 0, "short help"},
        {"--version", CliVersion, nullptr, "", 0, "version"},
        {"-V", CliVersion, nullptr, "", 0, "short version"},
        {"convert --help", CliHelp, nullptr, "", 0, "help after a command wins"},
        {"migrate -q almail npop", CliMigrate, nullptr, "almail|npop", 1, "migrate: two folders"},
        {"convert -rh", CliHelp, nullptr, "", 0, "help in a bundle"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        Arguments args(row.line);
        CliOptions options;
        char reason[CliErrorSize];
        // A refused line ends the whole test here and prints the parser's reason; the options are
        // not looked at after a refusal.
        ASSERT_EQ(ParseCliArguments(args.Count(), args.argv.data(), &options, reason), 1) << reason;
        EXPECT_EQ(options.command, row.command);
        // EXPECT_STREQ takes two null pointers as equal and a null and a text as different, so a
        // nullptr row asks for a null mailboxPath and not for an empty one.
        EXPECT_STREQ(options.mailboxPath, row.mailbox);
        EXPECT_EQ(JoinPaths(options), row.paths);
        EXPECT_EQ(options.quiet, row.quiet);
        FreeCliOptions(&options);
    }
}

TEST(ParseCliArguments, ReadsTheSwitchesAndTheReportFile)
{
    struct Row {
        const char *line;
        const char *flags; // the switches set, in the order of CliOptions' fields
        const char *report;
        const char *why;
    };
    // In the row "-- --force" the flags are empty: the word must end up among the paths without
    // setting force. The bundle "-rno mb.dat" sets two switches and then takes the next word as
    // the mailbox, while "-qomb.dat" finds it in the rest of the same word.
    const Row rows[] = {
        {"append -o mb.dat a.alm", "", nullptr, "none"},
        {"append -o mb.dat -r a.alm", "r", nullptr, "recursive"},
        {"append -o mb.dat --recursive -n a.alm", "rn", nullptr, "long recursive, short dry run"},
        {"append -o mb.dat --dry-run --keep-duplicates a.alm", "nd", nullptr, "keep duplicates"},
        {"append --keep-going -o mb.dat --force a.alm", "gf", nullptr, "keep going, force"},
        {"convert --no-backup -o mb.dat a.alm", "b", nullptr, "no backup"},
        {"convert --utf8 -o mb.dat a.alm", "u", nullptr, "a UTF-8 mailbox"},
        {"convert -o mb.dat --report r.txt a.alm", "", "r.txt", "report"},
        {"convert -o mb.dat --report=r.txt a.alm -q", "q", "r.txt", "report with ="},
        {"convert -o mb.dat -- --force", "", nullptr, "after -- a switch is a path"},
        {"append -rn -o mb.dat a.alm", "rn", nullptr, "bundled short switches"},
        {"append -o mb.dat -qr a.alm", "qr", nullptr, "bundled after the mailbox"},
        {"append -nqr -o mb.dat a.alm", "nqr", nullptr, "three bundled"},
        {"append -rno mb.dat a.alm", "rn", nullptr, "a bundle ending in -o takes the next one"},
        {"append -qomb.dat a.alm", "q", nullptr, "a bundle ending in -o and its value"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        Arguments args(row.line);
        CliOptions options;
        char reason[CliErrorSize];
        ASSERT_EQ(ParseCliArguments(args.Count(), args.argv.data(), &options, reason), 1) << reason;
        // Each switch that is on adds its letter, so a row also checks that the switches it does
        // not name stayed off: one set by mistake shows up as an extra letter.
        std::string flags;
        flags += options.quiet ? "q" : "";
        flags += options.recursive ? "r" : "";
        flags += options.dryRun ? "n" : "";
        flags += options.keepDuplicates ? "d" : "";
        flags += options.keepGoing ? "g" : "";
        flags += options.force ? "f" : "";
        flags += options.noBackup ? "b" : "";
        flags += options.utf8 ? "u" : "";
        std::string expected = row.flags;
        // Sorts the row's letters into the order in which they were added above, so a row may list
        // them as its line does: "nqr" becomes "qrn".
        std::sort(expected.begin(), expected.end(), [](char a, char b) {
            return std::string("qrndgfbu").find(a) < std::string("qrndgfbu").find(b);
        });
        EXPECT_EQ(flags, expected);
        EXPECT_STREQ(options.reportPath, row.report);
        EXPECT_STREQ(options.mailboxPath, "mb.dat");
        FreeCliOptions(&options);
    }
}

TEST(ParseCliArguments, ReadsTheNumberOfThreads)
{
    const struct {
        const char *line;
        int threads;
    } rows[] = {
        {"convert -o mb.dat a.alm", 0},          {"convert -j 1 -o mb.dat a.alm", 1},
        {"convert -j4 -o mb.dat a.alm", 4},      {"convert --jobs 8 -o mb.dat a.alm", 8},
        {"convert --jobs=2 -o mb.dat a.alm", 2}, {"convert -o mb.dat a.alm -j 03", 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.line);
        Arguments args(row.line);
        CliOptions options;
        char reason[CliErrorSize];
        ASSERT_EQ(ParseCliArguments(args.Count(), args.argv.data(), &options, reason), 1) << reason;
        EXPECT_EQ(options.threads, row.threads);
        // Shows that the number was used up by the option: had "-j 1" left its "1" behind, the
        // paths would read "1|a.alm".
        EXPECT_EQ(JoinPaths(options), "a.alm");
        FreeCliOptions(&options);
    }
}

TEST(ParseCliArguments, RefusesWhatDoesNotFit)
{
    struct Row {
        const char *line; // null: no arguments at all
        const char *reason;
    };
    // The reason names the word as far as it belongs to the option: '-j0' when the value is glued
    // on, just '-j' when it is the next word, and '-x' alone out of the bundle "-rx". The
    // 99999999999 row does not fit in 32 bits and has to be refused, not wrapped into the range.
    const Row rows[] = {
        {nullptr, "no command given"},
        {"frobnicate -o mb.dat a.alm", "unknown command 'frobnicate'"},
        {"--frob", "unknown option '--frob'"},
        {"convert a.alm", "no mailbox given (-o MAILBOX)"},
        {"convert -o mb.dat", "no message files given"},
        {"append -o", "missing mailbox after '-o'"},
        {"convert --output", "missing mailbox after '--output'"},
        {"convert -o a.dat -o b.dat x.alm", "the mailbox is given twice"},
        {"convert --output= x.alm", "empty mailbox path after '--output='"},
        {"convert -o mb.dat -x a.alm", "unknown option '-x'"},
        {"convert -o mb.dat --quite a.alm", "unknown option '--quite'"},
        {"convert -o mb.dat a.alm --report", "missing report file after '--report'"},
        {"convert -o mb.dat --report=a --report=b x.alm", "the report file is given twice"},
        {"convert -o mb.dat --report= x.alm", "empty report file path after '--report='"},
        {"convert -o mb.dat --reportx a.alm", "unknown option '--reportx'"},
        {"migrate almail", "migrate takes two folders: the AL-Mail32 folder and the nPOP folder"},
        {"migrate a b c", "migrate takes two folders: the AL-Mail32 folder and the nPOP folder"},
        {"migrate -o x.dat a b",
         "migrate writes MailBox<j>.dat in the nPOP folder; it takes no -o"},
        {"convert -o mb.dat a.alm -j", "'-j' takes a number of threads from 1 to 8"},
        {"convert -o mb.dat -j0 a.alm", "'-j0' takes a number of threads from 1 to 8"},
        {"convert -o mb.dat -j 9 a.alm", "'-j' takes a number of threads from 1 to 8"},
        {"convert -o mb.dat --jobs=2x a.alm", "'--jobs=2x' takes a number of threads from 1 to 8"},
        {"convert -o mb.dat --jobs 99999999999 a.alm",
         "'--jobs' takes a number of threads from 1 to 8"},
        {"convert -rx -o mb.dat a.alm", "unknown option '-x'"},
        {"convert -o mb.dat -nV a.alm", "unknown option '-V'"},
        {"convert -rn a.alm -ro", "missing mailbox after '-o'"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line ? row.line : "(none)");
        // A null line gives an Arguments with only "ravelin" in it, which fits the argc of 1
        // below: the program's name and no command.
        Arguments args(row.line ? row.line : "");
        int argc = row.line ? args.Count() : 1;
        CliOptions options;
        char reason[CliErrorSize];
        EXPECT_EQ(ParseCliArguments(argc, args.argv.data(), &options, reason), 0);
        EXPECT_STREQ(reason, row.reason);
        // After a refusal there must be no path array left, even when paths had been read before
        // the error, as in "convert -rn a.alm -ro". That is why this loop does not call
        // FreeCliOptions.
        EXPECT_EQ(options.paths, nullptr);
    }
}
