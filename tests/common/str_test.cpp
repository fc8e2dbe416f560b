// The string helpers, natively and under Wine from the same source.
#include "common/str.h"

#include <limits.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

// Checks the string helpers through direct calls, most of them driven by a table of rows. Each row
// carries a short reason, which SCOPED_TRACE adds to a failure so that the row can be told from
// the output. Where a helper writes into a buffer, the buffer is filled with 'x' first, so that a
// byte written past the expected end shows up. The one test that injects an allocation fault
// clears it again before it ends, as the fault would otherwise outlive the test.
TEST(StrDup, CopiesAndOwns)
{
    char *copy = StrDup("abc");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "abc");
    OsFree(copy);
    EXPECT_EQ(StrDup(nullptr), nullptr);
}

TEST(StrDup, GivesNullWhenMemoryRunsOut)
{
    // The 1 picks the first allocation from here on, and the 0 lets the later ones succeed.
    OsInjectFault(OsFaultAlloc, 1, 0);
    EXPECT_EQ(StrDup("abc"), nullptr);
    OsClearFaults();
}

TEST(StrAppend, ReturnsPositionOfNul)
{
    char buffer[16];
    memset(buffer, 'x', sizeof buffer);
    char *end = StrAppend(buffer, "ab");
    EXPECT_EQ(end, buffer + 2);
    EXPECT_EQ(*end, 0);
    // The position handed back is that of the NUL, so calls can be chained by passing end in
    // again. 'a' and 'b' take bytes 0 and 1 and the NUL byte 2, which leaves byte 3 as filler.
    end = StrAppend(end, nullptr);
    EXPECT_EQ(end, buffer + 2);
    EXPECT_EQ(buffer[3], 'x');
}

TEST(StrConcat, SkipsNullTextsAndWritesNothingWhenNoneCopied)
{
    char buffer[16];
    memset(buffer, 'x', sizeof buffer);
    // StrEnd closes the list because a null pointer cannot: null is a text to skip. The copied
    // texts are 5 + 1 + 1 + 2 = 9 characters long, and the comparison of 10 bytes takes in the
    // NUL.
    char *end = StrConcat(buffer, "From:", nullptr, " ", "a", "\r\n", StrEnd);
    EXPECT_EQ(end, buffer + 9);
    EXPECT_BYTES(std::string("From: a\r\n", 10), std::string(buffer, 10));

    memset(buffer, 'x', sizeof buffer);
    // With null texts alone not even a NUL is written, so the buffer cannot be read as an empty
    // string after such a call.
    end = StrConcat(buffer, nullptr, nullptr, StrEnd);
    EXPECT_EQ(end, buffer);
    EXPECT_EQ(buffer[0], 'x');
}

TEST(StrCopyN, CutsAndAlwaysTerminates)
{
    struct Row {
        const char *text;
        long size;
        const char *expected;
        const char *why;
    } rows[] = {
        {"abcdef", 4, "abc", "size counts the NUL"},
        {"abc", 10, "abc", "short text copied whole"},
        {"abc", 1, "", "size 1 writes only the NUL"},
        {nullptr, 5, "", "null text copies as empty"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        char buffer[16];
        memset(buffer, 'x', sizeof buffer);
        StrCopyN(buffer, row.text, row.size);
        EXPECT_STREQ(buffer, row.expected);
        // For "abcdef" cut to size 4 this is byte 4. Filler there also shows that the rest of the
        // buffer is not padded with NULs, as strncpy would do.
        EXPECT_EQ(buffer[strlen(row.expected) + 1], 'x') << "wrote past the NUL";
    }
}

TEST(StrEqual, ComparesWholeStrings)
{
    struct Row {
        const char *a, *b;
        // 1 means that the helper should return 0: it gives an order like strcmp, not a truth
        // value.
        int equal, equalNoCase;
        const char *why;
    } rows[] = {
        {"abc", "abc", 1, 1, "identical"},
        {"abc", "ABC", 0, 1, "case differs"},
        {"abc", "abcd", 0, 0, "prefix is not equal"},
        {"", "", 1, 1, "empty texts"},
        {"<a1>", "<a2>", 0, 0, "identifiers differ"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(StrEqual(row.a, row.b) == 0, row.equal == 1);
        EXPECT_EQ(StrEqualNoCase(row.a, row.b) == 0, row.equalNoCase == 1);
    }
    EXPECT_LT(StrEqual("abc", "abd"), 0);
    EXPECT_GT(StrEqual("abd", "abc"), 0);
}

TEST(StrPrefixNoCase, ComparesBoundedPrefixes)
{
    struct Row {
        const char *a, *b;
        // One more than the length of b takes its NUL into the comparison, which then asks for
        // equal whole strings.
        long n;
        int equal;
        const char *why;
    } rows[] = {
        {"multipart/mixed", "multipart", 9, 1, "text begins with the name"},
        {"MULTIPART/mixed", "multipart", 9, 1, "case ignored"},
        {"multi", "multipart", 9, 0, "shorter text differs"},
        {"text/plain; charset=x", "text", 4, 1, "parameters after the prefix"},
        {"Apr", "apr", 4, 1, "n one more than b: whole-string equal"},
        {"Apr", "april", 6, 0, "n one more than b: whole-string differs"},
        {"iso-2022-jp", "ISO-2022-JP", 11, 1, "charset name any case"},
        {"UTF-8*ja", "UTF-8", 5, 1, "language suffix ignored"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(StrPrefixNoCase(row.a, row.b, row.n) == 0, row.equal == 1);
    }
}

TEST(ParseSignedDecimal, ReadsSignAndDigits)
{
    struct Row {
        const char *text;
        // 4294967297 is 2 to the 32nd plus 1, so 1 is what the wrap leaves.
        int expected;
        const char *why;
    } rows[] = {
        {"12abc", 12, "stops at the first non-digit"},
        {"-1", -1, "minus sign"},
        {"+7", 7, "plus sign"},
        {"", 0, "no digits"},
        {"abc", 0, "letters only"},
        {"+-5", 0, "only one sign"},
        {" 5", 0, "leading blank is not skipped"},
        {"4294967297", 1, "32-bit wrap, no overflow test"},
        {"-0900", -900, "zone-like value"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(ParseSignedDecimal(row.text), row.expected);
    }
}

TEST(FoldAscii, FoldsOnlyAsciiCapitals)
{
    // The bytes around 'A'-'Z', a Shift_JIS lead byte, and 0xC1, 'A' with the high bit set.
    const char from[] = "AZaz@[`{0\x82\xC1";
    // Only the first two bytes differ from the input. Folding 0xC1 as if it were 'A' would damage
    // double-byte text.
    const char to[] = "azaz@[`{0\x82\xC1";
    for (size_t i = 0; i < sizeof from - 1; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FoldAscii(from[i]), to[i]);
    }
}

TEST(ParseClampedDecimal, ClampsToTheRangeOfAnInt)
{
    struct Row {
        const char *text;
        long length; // -1: up to the NUL
        int expected;
        const char *why;
    } rows[] = {
        {"12abc", -1, 12, "reads as ParseSignedDecimal below the limits"},
        {"-1", -1, -1, "minus sign"},
        {"+-5", -1, 0, "only one sign"},
        {"2147483647", -1, INT_MAX, "the largest int"},
        {"2147483648", -1, INT_MAX, "one more clamps"},
        {"4294967297", -1, INT_MAX, "clamped where ParseSignedDecimal wraps to 1"},
        {"-2147483648", -1, INT_MIN, "the smallest int"},
        {"-2147483649", -1, INT_MIN, "one less clamps"},
        {"-99999999999999999999999", -1, INT_MIN, "many digits"},
        {"0000000000000000000007", -1, 7, "leading zeros never overflow"},
        {"1234", 2, 12, "stops at the end"},
        {"-5", 1, 0, "a sign at the end and no digits"},
        {"5", 0, 0, "an empty text"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        std::string bytes = row.length < 0 ? row.text : std::string(row.text, (size_t)row.length);
        // The vector holds just the bytes to be parsed, "12" for "1234" with length 2, so a read
        // at the end leaves the allocation and does not meet a handy NUL.
        std::vector<char> exact(bytes.begin(), bytes.end()); // no NUL after it
        // An empty vector may give a null data(), so begin then points at the row's own text with
        // the end at the same place: the 5 found there must not be read.
        const char *begin = exact.empty() ? row.text : exact.data();
        EXPECT_EQ(ParseClampedDecimal(begin, begin + exact.size()), row.expected);
        // A null end means up to the NUL, so it suits only the rows given whole: "1234" would read
        // as 1234 and not as 12.
        if (row.length < 0) {
            EXPECT_EQ(ParseClampedDecimal(row.text, nullptr), row.expected);
        }
    }
}

TEST(FormatDecimal, WritesEveryValueAsPercentLldDoes)
{
    struct Case {
        long long value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {-1, "-1"},
        {10, "10"},
        {1234567890123LL, "1234567890123"},
        {LLONG_MAX, "9223372036854775807"},
        {LLONG_MIN, "-9223372036854775808"},
    };
    for (const Case &c : cases) {
        char out[DecimalSize];
        EXPECT_EQ(FormatDecimal(c.value, out), out);
        EXPECT_STREQ(out, c.text);
    }
}
