// Japanese text by its bytes: which encoding an unlabelled body or raw header text is in.
#include "import/japanese_text.h"

#include <string>

#include <gtest/gtest.h>

// A kanji designation decides first, even behind EUC-JP bytes. After that EUC-JP goes before
// Shift_JIS, so \xb1\xb2, which fits both, is EUC-JP, and Shift_JIS gets what breaks the EUC-JP
// rules, such as \xa4\xa2\x82\xa0 with its 0x82. A text that fits neither stays unlabelled.
TEST(GuessJapaneseCharset, TellsTheThreeEncodingsApart)
{
    struct Row {
        std::string text;
        int expected;
        const char *why;
    } rows[] = {
        {"\x1b$B$\"\x1b(B", JapaneseIso2022Jp, "ESC $ B"},
        {"\x1b$@$\"\x1b(J", JapaneseIso2022Jp, "ESC $ @, the older set"},
        {"\xa4\xa2\x1b$B$\"", JapaneseIso2022Jp, "a designation outweighs 8-bit bytes"},
        {"\x1b(I12\x1b(B", JapaneseNone, "half-width katakana alone labels no body"},
        {"plain text", JapaneseNone, "ASCII"},
        {"\xe3\x81\x82", JapaneseNone, "UTF-8 is what nPOP reads unlabelled text as"},
        {"\xa4\xa2\xa4\xa4 \x8e\xb1 \x8f\xb0\xa1", JapaneseEucJp,
         "EUC-JP kana and kanji, a single-shift katakana and a JIS X 0212 character"},
        {"\x82\xa0\x82\xa2", JapaneseShiftJis, "Shift_JIS hiragana: lead byte 0x82"},
        {"\x93\xfa\x96{ \xb1", JapaneseShiftJis, "Shift_JIS kanji and a half-width katakana"},
        {"\xb1\xb2", JapaneseEucJp,
         "Shift_JIS half-width katakana alone reads as EUC-JP: the rule takes EUC-JP first"},
        {"\xa4\xa2\x82\xa0", JapaneseShiftJis, "a byte in 0x80-0xA0 is no EUC-JP"},
        {"\x8e\x41", JapaneseShiftJis, "0x8E without a katakana after it is no EUC-JP"},
        {"\xa4", JapaneseShiftJis, "a lone 0xA4 is no EUC-JP pair but a Shift_JIS katakana"},
        {"\x82 ", JapaneseNone, "a Shift_JIS lead byte without its trail"},
        {"caf\xe9", JapaneseNone, "Latin-1 is neither"},
        {"\x82", JapaneseNone, "a Shift_JIS lead byte at the end"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // The length is passed beside the pointer, so the end is known by count. The rows ending
        // in 0xE9 or 0x82 check a Shift_JIS lead byte with no trail left: one such byte rules the
        // encoding out for the whole text.
        EXPECT_EQ(
            GuessJapaneseCharset((const unsigned char *)row.text.data(), (long)row.text.size()),
            row.expected);
    }
}
