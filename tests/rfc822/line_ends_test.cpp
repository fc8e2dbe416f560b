// Bare LF to CR LF for message files copied from Unix machines.
#include "rfc822/line_ends.h"

#include <string>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

TEST(MakeCrLfLineEnds, GivesEveryBareLineFeedACarriageReturn)
{
    struct Row {
        std::string text;
        // What HasBareLineFeed must answer: true as soon as one LF has no CR directly before it.
        bool bare;
        std::string expected;
        const char *why;
    };
    // In the long rows offsets count from 0: after 4097 letters the LF is byte 4097, and after
    // 4096 letters the CR or LF is byte 4096, the last of the first block.
    const Row rows[] = {
        {"", false, "", "empty text"},
        {"a\r\nb\r\n", false, "a\r\nb\r\n", "CR LF text is left as it is"},
        {"a\nb\n", true, "a\r\nb\r\n", "Unix text"},
        {"\nx", true, "\r\nx", "a line feed as the very first byte"},
        {"a\r\nb\nc", true, "a\r\nb\r\nc", "mixed ends: only the bare one changes"},
        {"a\rb\n", true, "a\rb\r\n", "a lone CR is kept, not doubled"},
        {"\r\r\n\n", true, "\r\r\n\r\n", "CR CR LF LF"},
        {std::string("a\0\nb", 4), true, std::string("a\0\r\nb", 5), "bytes after a NUL too"},
        {"no line end", false, "no line end", "a text without any line end"},
        // The text is searched in blocks of 4096 bytes after the first (bytes 1 to 4096, then
        // 4097 on): on either side of a bound, and CR LF across it.
        {std::string(4097, 'a') + "\n", true, std::string(4097, 'a') + "\r\n",
         "a bare LF as the first byte of the second block"},
        {std::string(4096, 'a') + "\r\n", false, std::string(4096, 'a') + "\r\n",
         "a CR that ends one block, its LF starting the next"},
        {std::string(4096, 'a') + "\nb", true, std::string(4096, 'a') + "\r\nb",
         "a bare LF as the last byte of the first block"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(HasBareLineFeed(row.text.data(), (long)row.text.size()), row.bare ? 1 : 0);
        long length = -1;
        char *out = MakeCrLfLineEnds(row.text.data(), (long)row.text.size(), &length);
        // Even an empty text, or one that needs no change, gives a new block, which the caller
        // frees.
        ASSERT_NE(out, nullptr);
        EXPECT_BYTES(row.expected, std::string(out, (size_t)length));
        // A NUL follows the text but is not counted: "a\nb\n" gives length 6 in a block of at
        // least 7 bytes.
        EXPECT_EQ(out[length], 0);
        OsFree(out);
    }
}

TEST(MakeCrLfLineEnds, GivesNullWhenMemoryRunsOut)
{
    // Any value the conversion would not produce; for "a\nb" it would be 4. On failure the
    // caller's length must stay as it was.
    long length = 7;
    OsInjectFault(OsFaultAlloc, 1, 0);
    EXPECT_EQ(MakeCrLfLineEnds("a\nb", 3, &length), nullptr);
    OsClearFaults();
    EXPECT_EQ(length, 7);
}
