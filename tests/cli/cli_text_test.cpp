// The converter's texts: the system's reasons shown without their final full stop.
#include "cli/cli_text.h"

#include <string>

#include "tests/support/test_support.h"

TEST(CutFinalFullStop, CutsOneStopOfEitherKind)
{
    struct Row {
        const char *text, *expected, *why;
    };
    // The literals are split before B and C because a hex escape takes in every hex digit that
    // follows: "\x81B" would be one oversized character, not 0x81 and then B.
    const Row rows[] = {
        {"Access is denied.", "Access is denied", "Windows' English texts"},
        {"No such file or directory", "No such file or directory", "strerror's have none"},
        {"\x83t\x83@\x83"
         "C\x83\x8B\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
         "B",
         "\x83t\x83@\x83"
         "C\x83\x8B\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1",
         "the ideographic stop of Japanese texts (ファイルがありません。)"},
        {"\x8B\x81"
         "B",
         "\x8B\x81"
         "B",
         "0x81 as a trail byte before B is no stop (求B)"},
        {"x..", "x.", "only one"},
        {".", ".", "a stop alone stays"},
        {"", "", "empty"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        std::string text = row.text;
        // The cut is made in place, so each row is copied into a writable string. The string's own
        // size does not change, so the result is measured again up to its terminator.
        CutFinalFullStop(&text[0]);
        EXPECT_BYTES(row.expected, std::string(text.c_str()));
    }
}
