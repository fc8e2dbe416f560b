// Counting byte pairs: each polarity, the ends of the range, and pairs across the blocks the
// count runs in.
#include "common/byte_scan.h"

#include <string>

#include <gtest/gtest.h>

TEST(CountBytePairs, CountsEachPairWhereverItFalls)
{
    const BytePair bareLf = {'\r', 0, '\n', 1};
    const BytePair crLf = {'\r', 1, '\n', 1};
    const BytePair loneCr = {'\r', 1, '\n', 0};
    struct Row {
        std::string text;
        long from, to;
        BytePair pair;
        long count;
        const char *why;
    } rows[] = {
        {"a\nb\r\nc\n", 1, 7, bareLf, 2, "two bare LFs, the CR LF not"},
        {"a\nb\r\nc\n", 1, 7, crLf, 1, "the one CR LF"},
        {"\r\ra\r\n\r", 1, 6, loneCr, 2, "a CR before a byte other than LF, found at that byte"},
        {"\nx", 1, 2, bareLf, 0, "the range leaves out what is before `from`"},
        {"ab\n", 1, 2, bareLf, 0, "and what is at `to`"},
        {std::string(4095, 'x') + "\n", 1, 4096, bareLf, 1, "the last byte of the first block"},
        {std::string(4096, 'x') + "\n", 1, 4097, bareLf, 1, "a pair across two blocks"},
        {std::string(4095, 'x') + "\r\n", 1, 4097, bareLf, 0, "a CR LF across two blocks"},
        {std::string(10000, '\n'), 1, 10000, bareLf, 9999, "every byte of many blocks"},
        {"", 1, 1, bareLf, 0, "nothing to look at"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(CountBytePairs(row.text.data(), row.from, row.to, row.pair, 0), row.count);
        EXPECT_EQ(CountBytePairs(row.text.data(), row.from, row.to, row.pair, 1),
                  row.count ? 1 : 0);
    }
}
