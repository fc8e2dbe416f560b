// JIS to Shift_JIS: the escape sequences, NEC kanji shifts, shift-out and single-shift kana,
// and input that ends inside a unit.
#include "import/jis_convert.h"

#include <memory>
#include <string.h>

#include "tests/support/test_support.h"

namespace
{

// Converts `input` from a heap block of exactly its size, so a read past the NUL is caught by
// ASan, into a buffer of the size the callers give (input length + 1).
std::string Convert(const std::string &input)
{
    std::unique_ptr<char[]> in(new char[input.size() + 1]);
    memcpy(in.get(), input.c_str(), input.size() + 1);
    // The input's size is enough for the output: escapes vanish or are copied, and a pair stays
    // two bytes.
    std::unique_ptr<char[]> out(new char[input.size() + 1]);
    char *end = JisToShiftJis(in.get(), out.get());
    // The returned pointer must stand on the NUL that ends the output, not behind it.
    EXPECT_EQ(*end, 0);
    // Takes the length from the pointer and not from strlen, so a 0x00 in the output, which a
    // single-shifted 0x80 would give, is not mistaken for the end.
    return std::string(out.get(), (size_t)(end - out.get()));
}

struct JisRow {
    const char *input;
    const char *expected;
    const char *why;
};

TEST(JisToShiftJis, ConvertsEveryUnitAsTheStateTableSays)
{
    // Some literals are split because a hex escape swallows the hex digits after it: \xb11 would
    // be one escape. In the odd-byte row the 0 takes the ESC as its second byte, so the escape
    // does not act and the two are copied; ( B is then the pair 0x28 0x42 and becomes 0x84 0xC0.
    // In the last row 0x82 is copied alone, and its trail 0x60 pairs with 0x21 to give 0xE0 0x9F.
    static const JisRow rows[] = {
        {"", "", "empty input gives empty output"},
        {"\x1b$B$\"\x1b(B", "\x82\xa0", "ESC $ B pair ESC ( B gives the pair only"},
        {"\x1b$@$\"\x1b(J", "\x82\xa0", "ESC $ @ and ESC ( J designate too"},
        {"\x1b$B$\"\x1b(H$\"", "\x82\xa0$\"", "ESC ( H ends two-byte mode"},
        {"\x1b$B0!\r\n0!", "\x88\x9f\r\n0!", "a line end leaves two-byte mode"},
        {"\x1b$B0\x1b(B", "0\x1b\x84\xc0", "odd byte pairs with the ESC; ( B then pair"},
        {"\x1b$(D", "\x1b$(D", "ESC $ ( is copied, D is then ordinary"},
        {"\x1b$B\x1b$(D!", "\x1b$(\x92\x9f", "after ESC $ ( in two-byte mode D starts a pair"},
        {"\x1b$A", "\x1b$A", "ESC $ with another byte is copied"},
        {"\x1b$B$\"\x1b(I12", "\x82\xa0\xb1\xb2", "ESC ( I ends kanji, designates katakana"},
        {"\x1b(I1\x1b(B1\x1b(I_`",
         "\xb1"
         "1\xdf`",
         "ESC ( B ends it; 0x21-0x5F only"},
        {"\x1b(I1\r\n1", "\xb1\r\n1", "a line end ends half-width katakana"},
        {"\x1b(I1\x1b$B$\"", "\xb1\x82\xa0", "a kanji designation ends it"},
        {"\x1b*I\x1bN1", "\xb1", "single shift after the kana designation"},
        {"\x1bN1", "\x1bN1", "ESC N without the kana designation is copied"},
        {"\x1b*I\x1b*B\x1bN1", "\x1bN1", "ESC * B withdraws the kana designation"},
        {"\x1b*I\x1b*X\x1bN1", "\x1b*X\xb1", "ESC * with another byte is copied, kana kept"},
        {"\r\x1b*x\n", "\r\x1b*x\n", "an unknown ESC * never joins a CR and an LF"},
        {"\x1b*I\x1bN\xc1", "A", "a single shift adds 0x80 modulo 256 to any byte"},
        {"\x1bK$\"\x1bH$\"", "\x82\xa0$\"", "NEC kanji shifts ESC K and ESC H"},
        {"\x1bx", "\x1bx", "ESC with any other byte is copied"},
        {"\x0e"
         "12\x0f"
         "3",
         "\xb1\xb2"
         "3",
         "a shift-out run adds 0x80, SI is dropped"},
        {"\x0e"
         "1\r\n",
         "\xb1\r\n", "a shift-out run ends at CR, which is copied"},
        {"\x0e"
         "1\x1b$B$\"",
         "\xb1\x82\xa0", "a shift-out run ends at ESC, which acts"},
        {"\x1b$B\x0e"
         "1\x0f$\"",
         "\xb1\x82\xa0", "SO in two-byte mode keeps the mode"},
        {"\x0f", "\x0f", "a stray SI is copied"},
        {"\x1b$B$\r$\"", "$\r\x82\xa0", "a CR as second byte is data and keeps the mode"},
        {"\x1b$B$\" $\"", "\x82\xa0 \x82\xa0", "a space in two-byte mode keeps the mode"},
        {"\xa4\xa2\x82\xa0", "\xa4\xa2\x82\xa0", "EUC-JP and Shift_JIS pass outside two-byte"},
        {"\x1b$B\x82`!", "\x82\xe0\x9f", "Shift_JIS in two-byte mode: trail byte pairs on"},
    };
    for (const JisRow &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_BYTES(row.expected, Convert(row.input));
    }
}

TEST(JisToShiftJis, StopsCleanlyWhenInputEndsInsideAUnit)
{
    // What happens to an unfinished unit depends on its kind: ESC $ and ESC ( are written, while a
    // lone ESC or half a pair is dropped. The exact input block in Convert exposes a read beyond
    // the end.
    static const JisRow rows[] = {
        {"a\x1b", "a", "a final ESC is dropped"},
        {"a\x1b$", "a\x1b$", "a final ESC $ is written"},
        {"a\x1b(", "a\x1b(", "a final ESC ( is written"},
        {"a\x1b*", "a", "a final ESC * writes nothing"},
        {"a\x1b*I\x1bN", "a", "a final ESC N under the kana designation writes nothing"},
        {"\x1b$B$\"$", "\x82\xa0", "a final lone byte in two-byte mode is dropped"},
        {"\x0e"
         "12",
         "\xb1\xb2", "a shift-out run ends at the end"},
    };
    for (const JisRow &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_BYTES(row.expected, Convert(row.input));
    }
}

TEST(JisPairToShiftJis, MapsArithmeticallyAtRowAndCellBoundaries)
{
    struct PairRow {
        unsigned char hi, lo, lead, trail;
        const char *why;
    };
    // Two rows share a lead byte: 0x24 gives (0x24 - 0x21) / 2 + 0x81 = 0x82. An even first byte
    // adds 0x7E to the second, so 0x22 becomes 0xA0; an odd one adds 0x1F, and one more from 0x60
    // on, so 0x60 becomes 0x80. Leads past 0x9F go up by 0x40, which takes 0x5F from 0xA0 to 0xE0.
    static const PairRow rows[] = {
        {0x24, 0x22, 0x82, 0xa0, "hiragana a"},
        {0x21, 0x21, 0x81, 0x40, "first code"},
        {0x21, 0x5f, 0x81, 0x7e, "odd row, last cell below 0x60"},
        {0x21, 0x60, 0x81, 0x80, "odd row, cell 0x60 skips 0x7F"},
        {0x5e, 0x7e, 0x9f, 0xfc, "last row below 0x5F"},
        {0x5f, 0x21, 0xe0, 0x40, "first row of the upper lead range"},
        {0x7e, 0x7e, 0xef, 0xfc, "last code, unassigned, by the formula"},
    };
    for (const PairRow &row : rows) {
        SCOPED_TRACE(row.why);
        unsigned char hi = row.hi;
        unsigned char lo = row.lo;
        // Both bytes are rewritten in place, hence the copies of the const row.
        JisPairToShiftJis(&hi, &lo);
        EXPECT_EQ(row.lead, hi);
        EXPECT_EQ(row.trail, lo);
    }
}

} // namespace
