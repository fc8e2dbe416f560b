// The terminal progress bar's line, and its silence off a terminal.
#include "cli/progress.h"

#include <string>

#include "tests/support/test_support.h"
#include "cli/cli_os.h"
#include "cli/cli_text.h"

TEST(FormatProgressLine, FillsTheBarInProportionAndFitsTheWidth)
{
    struct Row {
        long done, total;
        int step, columns, language;
        const char *expected;
        const char *why;
    };
    const Row rows[] = {
        {0, 1000, ProgressReading, 55, LanguageEnglish,
         "[                              ]   0%  0/1000 messages", "empty bar"},
        {370, 1000, ProgressReading, 57, LanguageEnglish,
         "[###########                   ]  37%  370/1000 messages", "in proportion"},
        {999, 1000, ProgressReading, 57, LanguageEnglish,
         "[############################# ]  99%  999/1000 messages", "rounds down"},
        {1200, 1000, ProgressReading, 58, LanguageEnglish,
         "[##############################] 100%  1000/1000 messages", "done beyond total"},
        {500, 1000, ProgressReading, 200, LanguageEnglish,
         "[#########################                         ]  50%  500/1000 messages",
         "a wide terminal: the bar stops growing"},
        {1000, 1000, ProgressWriting, 70, LanguageEnglish,
         "[######################]"
         " 100%  1000/1000 records  writing the mailbox",
         "the write step is named"},
        {0, 60, ProgressLoading, 54, LanguageEnglish,
         "[          ]   0%  0/60 messages  loading the mailbox", "the load step is named"},
        {1000, 1000, ProgressWriting, 40, LanguageEnglish,
         "[#############] 100%  1000/1000 records",
         "narrow: the step's name goes before the bar is too short"},
        {10, 100, ProgressReading, 25, LanguageEnglish, " 10%  10/100 messages",
         "very narrow: the bar goes too"},
        {10, 100, ProgressReading, 20, LanguageEnglish, " 10%  10/100", "narrower: the noun goes"},
        {1000, 1000, ProgressReading, 8, LanguageEnglish, "100%", "the percentage alone"},
        {1000, 1000, ProgressReading, 4, LanguageEnglish, "", "narrower still: nothing"},
        {30, 60, ProgressWriting, 66, LanguageJapanese,
         "[##########          ]  50%  30/60 件  メールボックスに書き込み中",
         "Japanese: wide characters count two columns"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        UserLanguage = row.language;
        char line[ProgressLineSize];
        int len =
            FormatProgressLine(row.done, row.total, row.step, row.columns, line, (int)sizeof line);
        UserLanguage = LanguageEnglish;
        EXPECT_EQ(std::string(line, (size_t)len), row.expected);
        EXPECT_LT(TextColumns(line), row.columns);
    }
}

TEST(FormatProgressLine, NeverFillsTheLastColumnAtAnyWidth)
{
    // A line as wide as the terminal wraps on some terminals, and then every redraw scrolls.
    for (int language : {LanguageEnglish, LanguageJapanese}) {
        UserLanguage = language;
        for (int step : {ProgressLoading, ProgressReading, ProgressWriting}) {
            for (int columns = 1; columns <= 120; columns++) {
                char line[ProgressLineSize];
                FormatProgressLine(123456, 1234567, step, columns, line, (int)sizeof line);
                EXPECT_LT(TextColumns(line), columns) << columns << " columns: " << line;
            }
        }
    }
    UserLanguage = LanguageEnglish;
}

TEST(StartProgress, DrawsNothingOffATerminal)
{
    ScratchDir dir;
    std::string path = dir.Join("err.txt");
    FILE *stream = fopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    Progress progress;
    StartProgress(&progress, stream, 1000, ProgressLoading);
    for (int i = 0; i < 1000; i++)
        AdvanceProgress(&progress);
    ShowRecordsWritten(&progress, 10, 20);
    EndProgress(&progress);
    fclose(stream);
    EXPECT_EQ(ReadBytes(path), "");
}
