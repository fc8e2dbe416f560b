// The terminal progress bar's line, and its silence off a terminal.
#include "tools/cli/progress.h"

#include <string>

#include "tests/support/test_support.h"

// Checks the progress line as pure text for given counts, then runs a whole start, advance and end
// cycle on a regular file, which is no terminal and so must stay empty.
TEST(FormatProgressLine, FillsTheBarInProportion)
{
    struct Row {
        long done, total;
        const char *expected;
    };
    // The bar has 30 cells and both figures round down: 370 of 1000 gives 11.1, so 11 marks, and
    // 999 gives 29 marks and 99%. A count past the total is held to it, as 1200 shows.
    const Row rows[] = {
        {0, 1000, "[                              ]   0%  0/1000 messages"},
        {370, 1000, "[###########                   ]  37%  370/1000 messages"},
        {999, 1000, "[############################# ]  99%  999/1000 messages"},
        {1000, 1000, "[##############################] 100%  1000/1000 messages"},
        {1200, 1000, "[##############################] 100%  1000/1000 messages"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.done);
        char line[ProgressLineSize];
        int len = FormatProgressLine(row.done, row.total, line, (int)sizeof line);
        EXPECT_EQ(std::string(line, (size_t)len), row.expected);
    }
}

TEST(StartProgress, DrawsNothingOffATerminal)
{
    ScratchDir dir;
    std::string path = dir.Join("err.txt");
    FILE *stream = fopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    Progress progress;
    StartProgress(&progress, stream, 1000);
    for (int i = 0; i < 1000; i++)
        AdvanceProgress(&progress);
    EndProgress(&progress);
    fclose(stream);
    EXPECT_EQ(ReadBytes(path), "");
}
