// MIME decoding: the transfer decoders, encoded words in header values with their charset
// conversions, and the transfer decoding of bodies; natively and under Wine alike.
#include "import/mime_decode.h"

#include <memory>
#include <string.h>

#include "common/str.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace
{

// A heap copy of exactly the text's size, so ASan reports any read past its NUL.
std::unique_ptr<char[]> ExactCopy(const std::string &text)
{
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    // The size plus one takes in the NUL that c_str() puts after the text, so the copy is a
    // complete C string with nothing behind it.
    memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

// Runs one transfer decoder over an exact-size copy of the input. A decoder writes its result and
// a NUL into the second buffer and returns the address of that NUL. The output has only the
// input's size plus one byte, which holds the decoders to the rule that decoded text is never
// longer than its source.
std::string RunDecoder(char *(*decoder)(const char *, char *), const std::string &input)
{
    std::unique_ptr<char[]> in = ExactCopy(input);
    std::unique_ptr<char[]> out(new char[input.size() + 1]);
    char *end = decoder(in.get(), out.get());
    EXPECT_EQ(*end, 0);
    // The length comes from the returned end and not from strlen, so a NUL inside the decoded
    // bytes would still show up in the comparison.
    return std::string(out.get(), (size_t)(end - out.get()));
}

// Decodes a header value from an exact-size heap copy and hands back the result as a string,
// releasing the decoder's block. The block belongs to the caller and goes back through OsFree.
std::string DecodeHeader(const std::string &raw)
{
    std::unique_ptr<char[]> in = ExactCopy(raw);
    char *decoded = DecodeHeaderValue(in.get());
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a string. The next line therefore has to cope with null
    // itself.
    EXPECT_NE(decoded, nullptr);
    std::string result = decoded ? decoded : "";
    OsFree(decoded);
    return result;
}

// One case of a table test. Both texts are C strings, so a row cannot state a NUL inside its input
// or its result.
struct TextRow {
    const char *input;
    const char *expected;
    const char *why;
};

TEST(Base64Decode, DecodesQuantaAndStopsAtPadOrEnd)
{
    // Worked case Q!JD: the values are 16, 0 (for the !), 9 and 3. The bytes are 16*4 = 0x40 or @,
    // then 9/4 = 2, then (9 mod 4)*64 + 3 = 0x43 or C. That literal is split because \x02C would
    // be read as one hex escape.
    static const TextRow rows[] = {
        {"QUJD", "ABC", "one full quantum"},
        {"QU JD", "ABC", "a space inside a quantum is skipped"},
        {"  QU\r\nJD\t\r\n", "ABC", "leading, inner CR LF and trailing white space"},
        {"QUI", "AB", "three characters give two bytes"},
        {"QQ", "A", "two characters give one byte"},
        {"Q", "", "a lone character gives nothing"},
        {"QQ==QUJD", "A", "the first = ends the whole decoding"},
        {"Q!JD",
         "@\x02"
         "C",
         "a character outside the alphabet counts as 0"},
        {"", "", "empty input"},
    };
    for (const TextRow &row : rows) {
        // The trace adds the row's reason to a failure message, as all rows share the same
        // assertion line.
        SCOPED_TRACE(row.why);
        EXPECT_BYTES(row.expected, RunDecoder(Base64Decode, row.input));
    }
}

// Base64Decode allocates its lookup table while it runs. When that fails it has no error to
// return, so it copies the input and still ends it with a NUL, which RunDecoder checks.
TEST(Base64Decode, CopiesInputWhenTableCannotBeHad)
{
    // The arguments are the kind of fault, which call is to fail, counted from 1, and whether all
    // later calls fail too. Here only the first allocation fails.
    OsInjectFault(OsFaultAlloc, 1, 0);
    std::string out = RunDecoder(Base64Decode, "QUJD");
    // Faults are cleared before anything is checked, so an armed fault cannot leak into the
    // assertions or into the next test.
    OsClearFaults();
    EXPECT_BYTES("QUJD", out);
    EXPECT_EQ(0, OsLiveBlocks());
}

TEST(QuotedPrintableDecode, DecodesEscapesAndSoftBreaksWithinItsInput)
{
    // Worked case =ZZ: Z counts as 35, so the escape is 35*16 + 35 = 595, and 595 - 2*256 = 83,
    // the code of S. The rows ending in =, =4 and = CR matter most under ASan: the decoder has to
    // look ahead for two characters without passing the NUL.
    static const TextRow rows[] = {
        {"a=3Db", "a=b", "upper-case hex"},
        {"a=3db", "a=b", "lower-case hex"},
        {"a=\r\nb", "ab", "= CR LF is a soft line break"},
        {"a=\nb", "ab", "= LF is a soft line break"},
        {"=4a", "J", "escape at the start"},
        {"=ZZ", "S", "letters beyond F fold modulo 256"},
        {"a_b", "a_b", "an underscore in a body stays"},
        {"a=", "a=", "= at the end stands as it is"},
        {"a=4", "a=4", "= with one character before the end stands as it is"},
        {"a=\r", "a=\r", "= CR at the end is no soft break and reads no further"},
        {"a=\rb=\r=41", "a=\rb=\rA", "= CR without LF is copied as it stands"},
    };
    for (const TextRow &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_BYTES(row.expected, RunDecoder(QuotedPrintableDecode, row.input));
    }
}

// Letters go on counting past F up to Z = 35, which the quoted-printable case =ZZ relies on. The
// characters giving 0 are direct neighbours of the digit and letter ranges, so a bound that is off
// by one shows here.
TEST(HexDigitValue, GivesDigitsAndLettersInEitherCaseAndZeroElse)
{
    const struct {
        char c;
        int value;
    } rows[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'a', 10}, {'F', 15}, {'f', 15}, {'G', 16},
                {'Z', 35}, {'z', 35}, {'@', 0},  {'[', 0},  {'`', 0},  {'{', 0},  {'/', 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(1, row.c));
        EXPECT_EQ(row.value, HexDigitValue(row.c));
    }
}

TEST(DecodeHeaderValue, DecodesEncodedWordsAsTheWalkDefines)
{
    // The rows fix three rules. White space goes when a decoded word stands before it and another
    // =? follows, even a malformed one. A word that is not closed is copied as it came. Control
    // characters that come out of a word, except the tab, turn into spaces, so an encoded CR LF
    // cannot start a new header line.
    static const TextRow rows[] = {
        {"=?ISO-2022-JP?B?GyRCJDMbKEI=?=", "\x82\xb1", "ISO-2022-JP word to Shift_JIS"},
        {"=?iso-2022-jp-2?b?GyRCJDMbKEI=?=", "\x82\xb1", "names and B match by prefix, any case"},
        {"=?UTF-8?B?44GC?=", "\x82\xa0", "UTF-8 word to Shift_JIS"},
        {"=?UTF-7?Q?+MEI-?=", "\x82\xa0", "UTF-7 word to Shift_JIS"},
        {"=?X-OTHER?B?QUJD?=", "ABC", "other charsets keep their bytes"},
        {"=?ISO-8859-1?Q?a_b=5F?=", "a b_", "Q: underscore is a space, =5F an underscore"},
        {"=?ISO-2022-JP?Z?abc?=", "abc", "another encoding letter leaves the text"},
        {"=?X?Q?a?= =?X?Q?b?=", "ab", "space between adjacent words is dropped"},
        {"=?X?Q?a?= \r\n\t=?Y?Q?b?=", "ab", "any white space between words is dropped"},
        {"=?X?Q?a?= x =?X?Q?b?=", "a x b", "other text between words stays"},
        {"Re: =?X?Q?a?=", "Re: a", "text before a word stays"},
        {"x=?X?Q?a?=y", "xay", "words are found inside text"},
        {"=?X?Q?a?= ", "a ", "white space after the last word stays"},
        {"=?X?Q?a=0D=0Ab?=", "a  b", "CR and LF in decoded text become spaces"},
        {"=?X?Q?=82=0D=0A.?=", "\x82  .", "also after a lead byte"},
        {"=?X?Q?a=01=1B=09b?=", "a  \tb", "other control characters too, but the tab"},
        {"=?X?Q?a=00b?=", "a", "decoded text ends at its NUL"},
        {"=?X?Q?"
         "?=",
         "", "empty text"},
        {"=?broken", "=?broken", "unclosed charset is copied"},
        {"=?a?b", "=?a?b", "unclosed encoding is copied"},
        {"=?a?b?c", "=?a?b?c", "unclosed text is copied"},
        {"a =?", "a =?", "a lone =? at the end is copied"},
        {"=?a=?a=?a", "=?a=?a=?a", "a run of unclosed =? is copied"},
        {"=?X?Q?a?= =?broken", "a=?broken", "space before a malformed =? goes too"},
        {"=?X?Q?a?= =?", "a=?", "space before a final =? goes too"},
        {"=?a?z?c =?X?Q?d?=", "c =?X?Q?d", "a word's text runs to the first ?="},
    };
    for (const TextRow &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_BYTES(row.expected, DecodeHeader(row.input));
    }
}

// Adjacent words of one charset must have their transfer encoding undone first and their bytes
// joined before the charset conversion. 44E= gives E3 81 and gg== gives 82; only together are they
// U+3042, which is 82 A0 in Shift_JIS. Converted one by one, neither part is a character. B and Q
// words may be mixed in such a run.
TEST(DecodeHeaderValue, ConvertsAdjacentWordsOfOneCharsetTogether)
{
    static const TextRow rows[] = {
        {"=?UTF-8?B?44E=?= =?UTF-8?B?gg==?=", "\x82\xa0", "UTF-8 character split over two words"},
        {"=?utf-8?B?44E=?=\t=?UTF-8?Q?=82?=", "\x82\xa0", "charset names equal ignoring case"},
        {"=?ISO-2022-JP?B?GyRCJA==?= =?ISO-2022-JP?B?IhsoQg==?=", "\x82\xa0",
         "JIS pair split over two words"},
        {"=?UTF-8?B?44E=?= =?X?B?gg==?=", "?\x82", "words of other charsets stay apart"},
        {"=?UTF-8?B?44E=?=x=?UTF-8?B?gg==?=", "?x?", "words apart by text stay apart"},
        {"=?UTF-8?B?44E=?= =?UTF-8?B?gg==?= y", "\x82\xa0 y", "text after a joined run stays"},
    };
    for (const TextRow &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_BYTES(row.expected, DecodeHeader(row.input));
    }
}

// An escape sequence that is left in the value sets off a second pass, which reads the whole value
// as JIS. Words already turned into Shift_JIS have to pass through it unharmed. Escapes decoded
// from a Shift_JIS word have become spaces by then, so they cannot switch the mode for the text
// around them.
TEST(DecodeHeaderValue, ConvertsWholeValueWhenRawTextCarriesJis)
{
    static const TextRow rows[] = {
        {"\x1b$B$\"\x1b(B", "\x82\xa0", "raw JIS without encoded words"},
        {"=?UTF-8?B?44GC?= \x1b$B$\"\x1b(B", "\x82\xa0 \x82\xa0",
         "Shift_JIS from a word passes the whole-value pass unchanged"},
        {"=?X?B?GyRCJCIbKEI=?=", "\x82\xa0", "JIS in a word of an unknown label is JIS"},
        {"=?us-ascii?B?GyRCJCIbKEI=?=", "\x82\xa0", "and in a word labelled US-ASCII"},
        {"=?iso-2202-jp?B?GyRCJCIbKEI=?=", "\x82\xa0", "a typo of ISO-2022-JP"},
        {"=?Shift_JIS?B?GyRCJCIbKEI=?=", " $B$\" (B",
         "a Shift_JIS word keeps its bytes, its escapes as spaces"},
        {"=?X?Q?=1B(I6@6E=1B(B?=", "\xb6\xc0\xb6\xc5",
         "ESC ( I in a word of an unknown label: half-width katakana"},
        {"\x1b$B\x1b(B=?Shift_JIS?Q?=1B$B$\"?=", " $B$\"",
         "no escape from a word joins the whole-value pass"},
    };
    for (const TextRow &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_BYTES(row.expected, DecodeHeader(row.input));
    }
}

// Maps a charset label to a Windows code page, or to 0 when the table has none. For the ISO-8859
// family the page is 28590 plus the part number, so part 15 gives 28605. A 0 does not mean that a
// word stays unconverted: UTF-8 and ISO-2022-JP give 0 here and are converted by other paths of
// DecodeHeaderValue.
TEST(CharsetCodePage, MatchesRegisteredNamesWholeIgnoringCase)
{
    const struct {
        const char *label;
        int codePage;
    } rows[] = {
        {"ISO-8859-1", 28591},
        {"iso-8859-1", 28591},
        {"latin1", 28591},
        {"L1", 28591},
        {"ISO_8859-1:1987", 28591},
        {"ISO-8859-1*fr", 28591},
        {"ISO-8859-9", 28599},
        {"ISO-8859-10", 28600},
        {"TIS-620", 28601},
        {"ISO-8859-13", 28603},
        {"latin8", 28604},
        {"ISO-8859-15", 28605},
        {"Latin-9", 28605},
        {"ISO-8859-16", 28606},
        {"windows-1250", 1250},
        {"Windows-1251", 1251},
        {"CSWINDOWS1252", 1252},
        {"windows-1258", 1258},
        {"koi8-r", 20866},
        {"KOI8-U", 21866},
        {"EUC-JP", 20932},
        {"csEUCPkdFmtJapanese", 20932},
        {"euc-kr", 949},
        {"ks_c_5601-1987", 949},
        {"GB2312", 936},
        {"gbk", 936},
        {"GB18030", 54936},
        {"big5", 950},
        {"Big5*zh-TW", 950},
        // Not in the table: their bytes stay.
        {"Shift_JIS", 0},
        {"Windows-31J", 0},
        {"csShiftJIS", 0},
        {"US-ASCII", 0},
        {"UTF-8", 0},
        {"ISO-2022-JP", 0},
        {"ISO-8859-1x", 0},
        {"ISO-8859-", 0},
        {"ISO8859-1", 0},
        {"latin", 0},
        {"", 0},
        {"*ja", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        // The label is passed with its length, so a caller can match a name where it stands inside
        // a header value. Everything from a * on is a language suffix and does not count; *ja
        // therefore leaves an empty name and gives 0.
        EXPECT_EQ(row.codePage, CharsetCodePage(row.label, (long)strlen(row.label)));
    }
}

TEST(DecodeHeaderValue, ConvertsWordsOfThePlatformsCodePages)
{
    // Results are code page 932, which has no accented Latin letters, so the best fit of F6 is a
    // plain o. Left as it is, F6 would be a lead byte in code page 932 and would take the
    // following h with it. The two A6 rows tell the charsets apart: the byte is a broken bar in
    // ISO-8859-1 but S with caron in ISO-8859-15, which has no best fit and gives a question mark.
    static const TextRow rows[] = {
        {"=?ISO-8859-1?Q?Andr=E9?=", "Andre", "Latin-1: best-fit form"},
        {"=?ISO-8859-1?Q?H=F6hn?=", "Hohn", "Latin-1: no letter swallowed"},
        {"=?iso-8859-1*fr?Q?H=F6hn?=", "Hohn", "a language suffix is cut"},
        {"=?ISO-8859-1?Q?=A6?=", "|", "ISO-8859-1: broken bar"},
        {"=?ISO-8859-15?Q?=A6?=", "?", "ISO-8859-15 is not taken for ISO-8859-1"},
        {"=?windows-1251?B?z/Do4uXy?=", "\x84P\x84\x82\x84y\x84r\x84u\x84\x84", "Windows-1251"},
        {"=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?=", "\x84P\x84\x82\x84y\x84r\x84u\x84\x84", "KOI8-R"},
        {"=?EUC-JP?B?xvzL3A==?=", "\x93\xfa\x96{", "EUC-JP"},
        {"=?GB2312?B?1tC5+g==?=", "\x92\x86\x8d\x91", "GB2312"},
        {"=?Big5?B?pKSk5Q==?=", "\x92\x86\x95\xb6", "Big5"},
        {"=?EUC-KR?B?x9E=?=", "?", "EUC-KR: Hangul code page 932 lacks"},
        {"=?GB2312?B?1g==?= =?gb2312?B?0A==?=", "\x92\x86",
         "a GB2312 character split over two words"},
        {"=?ISO-8859-1?Q?Caf=E9?= =?KOI8-R?Q?=ED=C9=D2?=", "Cafe\x84M\x84y\x84\x82",
         "alternating charsets: the space between the words goes"},
        {"=?ISO-8859-1?Q?=B0?=", "\x81\x8b", "a one-byte character may become two bytes"},
    };
    for (const TextRow &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_BYTES(row.expected, DecodeHeader(row.input));
    }
}

TEST(DecodeHeaderValue, KeepsBytesOfCharsetsItDoesNotConvert)
{
    // The code pages Wine 8 lacks; the POSIX layer lacks them too.
    for (int page : {28600, 28601, 28604, 28606, 54936})
        ASSERT_EQ(0, OsCodePageAvailable(page)) << page;
    // The rows for ISO-8859-10 and GB18030 hold only where the platform lacks pages 28600 and
    // 54936, which is why the test stops above if one is present. The bytes ED 40 must not go
    // through Unicode and back: code page 932 has that character twice, and the way back picks the
    // other code.
    static const TextRow rows[] = {
        {"=?X-UNKNOWN?Q?H=F6hn?=", "H\xf6hn", "a label the table does not know"},
        {"=?ISO-8859-1x?Q?H=F6hn?=", "H\xf6hn", "names match whole"},
        {"=?ISO-8859-10?Q?H=F6hn?=", "H\xf6hn", "a code page the platform lacks"},
        {"=?GB18030?B?1tA=?=", "\xd6\xd0", "GB18030: the platform lacks it"},
        {"=?US-ASCII?Q?a=E9?=", "a\xe9", "US-ASCII keeps the high bit"},
        {"=?Shift_JIS?B?7UA=?=", "\xed@", "Shift_JIS keeps its NEC-selected codes"},
        {"=?Windows-31J?B?7UA=?=", "\xed@", "so does an alias"},
    };
    for (const TextRow &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_BYTES(row.expected, DecodeHeader(row.input));
    }
}

// DecodeHeaderValueEx decodes like DecodeHeaderValue and also reports, as bit flags, what it could
// not decode: a charset without a conversion, a malformed word, or both. Charsets whose bytes are
// kept on purpose set no flag.
TEST(DecodeHeaderValueEx, TellsWhatItLeftUndecodedWithTheSameBytes)
{
    struct Row {
        const char *input;
        int left;
        const char *why;
    } rows[] = {
        {"=?ISO-2022-JP?B?GyRCJDMbKEI=?= =?UTF-8?B?44GC?=", 0, "converted charsets"},
        {"=?ISO-8859-1?Q?H=F6hn?= =?windows-1252?Q?=E9?=", 0, "a code page the platform has"},
        {"plain text, raw \x82\xa0 and \xe3\x81\x82", 0, "no encoded word at all"},
        {"=?Shift_JIS?B?gqA=?= =?x-sjis?B?gqA=?= =?Windows-31J*ja?B?gqA=?=", 0,
         "Shift_JIS and its aliases keep their bytes on purpose"},
        {"=?US-ASCII?Q?a?= =?us?Q?b?= =?ANSI_X3.4-1968?Q?c?=", 0, "so do US-ASCII's"},
        {"=?X-UNKNOWN?Q?H=F6hn?=", ImportUndecodedCharset, "a label no conversion knows"},
        {"=??B?QUJD?=", ImportUndecodedCharset, "the empty label"},
        {"Re: =?ISO-8859-10?Q?H=F6hn?=", ImportUndecodedCharset, "a code page the platform lacks"},
        {"=?broken", ImportUndecodedWord, "a word never closed"},
        {"a =?UTF-8?B?QUJD", ImportUndecodedWord, "its text never closed"},
        {"=?ISO-2022-JP?Z?abc?=", ImportUndecodedWord, "an encoding letter other than B or Q"},
        {"=?UTF-8??abc?=", ImportUndecodedWord, "an empty encoding"},
        {"=?X-OTHER?B?QUJD?= =?UTF-8?Q?a?= =?", ImportUndecodedCharset | ImportUndecodedWord,
         "both in one value"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        std::unique_ptr<char[]> in = ExactCopy(row.input);
        // Starts at -1, which is no valid result, so a call that fails to write the flags is
        // noticed.
        int left = -1;
        char *decoded = DecodeHeaderValueEx(in.get(), &left);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(row.left, left);
        // Compares with the plain function's result, so reporting the flags can never change the
        // decoded bytes.
        EXPECT_BYTES(DecodeHeader(row.input), decoded);
        OsFree(decoded);
    }
    int left = -1;
    // A null value gives null, but the flags are still written, as 0.
    EXPECT_EQ(nullptr, DecodeHeaderValueEx(nullptr, &left));
    EXPECT_EQ(0, left);
}

TEST(DecodeHeaderValueEx, CountsAWordMemoryLeftUndecodedAsNoFlaw)
{
    // The second block is the word's working buffer: the word is copied, but it is not
    // malformed.
    OsInjectFault(OsFaultAlloc, 2, 0);
    int left = -1;
    char *decoded = DecodeHeaderValueEx("x =?UTF-8?Q?a?=", &left);
    OsClearFaults();
    ASSERT_NE(decoded, nullptr);
    EXPECT_BYTES("x =?UTF-8?Q?a?=", decoded);
    // The copied bytes look just like those of a malformed word, so only the flags tell the two
    // apart. A shortage of memory must not be reported as ImportUndecodedWord.
    EXPECT_EQ(0, left);
    OsFree(decoded);
}

// A value is converted from raw UTF-8 only if it holds no decodable word and no JIS escape and is
// valid UTF-8 throughout. The strict check protects raw Shift_JIS: 82 is a continuation byte and
// cannot start a character, so 82 A0 stays. E0 80 AF is an overlong slash and ED A0 80 is the
// surrogate U+D800.
TEST(DecodeHeaderValue, ConvertsRawUtf8ValueWithoutWords)
{
    static const TextRow rows[] = {
        {"Andr\xc3\xa9 H\xc3\xb6hn", "Andre Hohn", "raw UTF-8"},
        {"\xe3\x81\x82 =?broken", "\x82\xa0 =?broken", "a malformed word is no word"},
        {"\x82\xa0", "\x82\xa0", "raw Shift_JIS is not UTF-8: it stays"},
        {"\xe0\x80\xaf", "\xe0\x80\xaf", "an overlong form is not UTF-8"},
        {"\xed\xa0\x80", "\xed\xa0\x80", "nor is a surrogate"},
        {"=?X?Q?a?= \xc3\xa9", "a \xc3\xa9", "a value with a word keeps its raw bytes"},
        {"\x1b$B$\"\x1b(B \xc3\xa9", "\x82\xa0 \xc3\xa9", "raw JIS: the JIS pass, not UTF-8"},
    };
    for (const TextRow &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_BYTES(row.expected, DecodeHeader(row.input));
    }
}

// Header values as mailers write them, one per fixture file.
TEST(DecodeHeaderValue, DecodesRealValuesInManyCharsets)
{
    // Some expected strings are split in the middle, because a hex escape takes in every hex digit
    // that follows: \x81 directly before C would be read as \x81C.
    const struct {
        const char *fixture;
        const char *expected;
    } rows[] = {
        {"charset_latin1_from.txt", "Andre Hohn <andre.hoehn@example.org>"},
        {"charset_cp1251_subject.txt", "\x84P\x84\x82\x84y\x84r\x84u\x84\x84, \x84}\x84y\x84\x82"},
        {"charset_koi8r_subject.txt",
         "Fwd: \x84O\x84\x84\x84\x89\x84v\x84\x84 \x84x\x84p \x84}\x84p\x84z"},
        {"charset_eucjp_subject.txt", "\x93\xfa\x96{\x8c\xea\x82\xcc\x8c\x8f\x96\xbc"},
        {"charset_gb2312_subject.txt", "\x92\x86\x8d\x91\x81"
                                       "C\x90\xa2\x8a"
                                       "E"},
        {"charset_big5_subject.txt", "\x92\x86\x95\xb6\x91\xaa\x8e\x8e"},
        {"charset_alternating.txt", "Re: Cafe\x84M\x84y\x84\x82\x93\xfa\x96{\x8c\xea\x81\xe1"
                                    "fin\x81\xe2"},
        {"charset_raw_utf8.txt", "Reunion ? \x89\xef\x8b"
                                 "c \x81\xe1ok\x81\xe2"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.fixture);
        bool ok = false;
        std::string raw = ReadBytes(FixturePath(std::string("decoding/mime/") + row.fixture), &ok);
        // An unreadable fixture ends the test here, so that an empty string is not decoded and
        // reported as a wrong conversion.
        ASSERT_TRUE(ok);
        EXPECT_BYTES(row.expected, DecodeHeader(raw));
    }
}

// A UTF-8 sequence cut short at the end of a word must not make the converter read on (Wine
// with length -1 could swallow the terminator); ASan watches the native run.
TEST(DecodeHeaderValue, ReplacesTruncatedUtf8AtWordEnd)
{
    // An incomplete sequence gives one question mark, however many of its bytes are there: E3, E3
    // 81 and F0 9F 98 each give one. The complete F0 9F 98 80 is U+1F600, two UTF-16 units, and so
    // gives two.
    static const TextRow rows[] = {
        {"=?UTF-8?B?4w==?=", "?", "a lone lead byte"},
        {"=?UTF-8?B?44GC44E=?=", "\x82\xa0?", "a character and a cut one"},
        {"=?UTF-8?B?44GC8J+Y?=", "\x82\xa0?", "a cut four-byte sequence"},
        {"=?UTF-8?B?8J+YgA==?=", "??", "beyond U+FFFF: one ? per UTF-16 unit, as Windows"},
    };
    for (const TextRow &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_BYTES(row.expected, DecodeHeader(row.input));
    }
}

// UTF-7 carries 8-bit bytes through as U+0080-U+00FF, and U+00A2 becomes the two-byte
// full-width cent sign: 40 base64 characters in a 52-character word give 60 bytes.
TEST(DecodeHeaderValue, GrowsResultForUtf7WordThatConvertsLonger)
{
    std::string word = "=?UTF-7?B?";
    std::string expected = "x ";
    for (int i = 0; i < 10; i++) {
        // oqKi is A2 A2 A2 in base64, so each round adds three cent signs of two bytes each: 4
        // characters in, 6 bytes out. After ten rounds the word's result is 8 bytes longer than
        // the word, so a result block sized by the input has to grow, with the text after the word
        // still to come.
        word += "oqKi";
        expected += "\x81\x91\x81\x91\x81\x91";
    }
    word += "?=";
    expected += " y";
    EXPECT_BYTES(expected, DecodeHeader("x " + word + " y"));
}

TEST(DecodeHeaderValue, StaysLinearOverManyUnclosedWords)
{
    // Each =? here finds a charset and an encoding but no closing ?=, so its search for the end
    // runs through the rest of the value. Repeating that search for 100000 starts over 300000
    // characters would take some 15 billion steps. No time is checked; a quadratic walk shows as a
    // test that hardly ends.
    std::string raw;
    for (int i = 0; i < 100000; i++)
        raw += "=?a";
    EXPECT_EQ(raw, DecodeHeader(raw));
}

TEST(DecodeHeaderValue, CopiesWordAsMalformedWhenWorkingBufferCannotBeHad)
{
    // The first block is the result; the second the word's working buffer.
    OsInjectFault(OsFaultAlloc, 2, 0);
    char *decoded = DecodeHeaderValue("x =?X?Q?a?=");
    OsClearFaults();
    ASSERT_NE(decoded, nullptr);
    EXPECT_BYTES("x =?X?Q?a?=", decoded);
    OsFree(decoded);
}

// Counts the allocations of an undisturbed run, then repeats the call once for every position,
// with that allocation failing alone and with all later ones failing as well. Each run must return
// a usable result or null and leave no block behind.
TEST(DecodeHeaderValue, FailsCleanlyWhateverAllocationFails)
{
    // The first value goes through joined words, the JIS pass, an unknown label and a code page;
    // the second takes the raw UTF-8 path.
    const char *values[] = {
        "=?UTF-8?B?44E=?= =?UTF-8?B?gg==?= \x1b$B$\"\x1b(B =?X?B?QUJD?= =?latin1?Q?Andr=E9?=",
        "Andr\xc3\xa9",
    };
    for (const char *raw : values) {
        OsClearFaults();
        char *expected = DecodeHeaderValue(raw);
        // The count has to be read before the next OsInjectFault or OsClearFaults. The decoded
        // text itself is not compared; this run is only there to be counted.
        long calls = OsFaultCalls(OsFaultAlloc);
        OsFree(expected);
        // With a single allocation the loop would test only the result block and none of the
        // working buffers.
        ASSERT_GT(calls, 1);
        for (long n = 1; n <= calls; n++) {
            for (int sticky = 0; sticky <= 1; sticky++) {
                SCOPED_TRACE("allocation " + std::to_string(n) + (sticky ? " on" : " once"));
                OsInjectFault(OsFaultAlloc, n, sticky);
                char *decoded = DecodeHeaderValue(raw);
                OsClearFaults();
                // Only the result block itself is fatal; every working buffer degrades.
                EXPECT_EQ(n == 1, decoded == nullptr);
                OsFree(decoded);
                EXPECT_EQ(0, OsLiveBlocks());
            }
        }
    }
}

// One case for DecodeBody. A null contentType or encoding stands for a missing header. plain is 1
// when the transfer encoding no longer applies to the returned body, and 0 when the body is handed
// back as it came with its encoding still in force.
struct BodyRow {
    const char *contentType;
    const char *encoding;
    const char *body;
    const char *expected;
    int plain;
    const char *why;
};

TEST(DecodeBody, DecodesTextBodiesAndSaysWhenTheyArePlain)
{
    // YQpiDWM= decodes to a LF b CR c, five bytes, and the line ends make it seven, so the decoded
    // buffer cannot simply be reused. AEEA decodes to 00 41 00, which a C string cannot carry;
    // keeping the encoded form loses nothing.
    static const BodyRow rows[] = {
        {"text/plain", "Base64", "QUJD\r\nREVG\r\n", "ABCDEF", 1, "base64 in any case"},
        {"TEXT/plain; charset=iso-2022-jp", "quoted-printable", "a=3Db=\r\nc_d=", "a=bc_d=", 1,
         "quoted-printable keeps _ and a final ="},
        {"text/plain", "base64", "YQpiDWM=", "a\r\nb\r\nc", 1, "decoded LF and CR become CR LF"},
        {"text/plain", "quoted-printable", "a=0D=0Ab", "a\r\nb", 1, "CR LF stays CR LF"},
        {"text/plain", "quoted-printable", "a=00b=0A", "a=00b=0A", 0,
         "a NUL in the decoded text: kept as it came, encoding and all"},
        {"text/plain", "base64", "AEEA", "AEEA", 0, "a NUL first"},
        {"text/plain", "7bit", "a=3D\n", "a=3D\n", 1, "other encoding: unchanged, cleared"},
        {"application/octet-stream", "base64", "QUJD", "QUJD", 0, "not text: kept encoded"},
        {"multipart/mixed", "base64", "QUJD", "QUJD", 0, "multipart: kept encoded"},
        {nullptr, "base64", "QUJD", "QUJD", 0, "no content type: kept encoded"},
        {"text/plain", nullptr, "QUJD", "QUJD", 0, "no encoding: unchanged"},
    };
    for (const BodyRow &row : rows) {
        SCOPED_TRACE(row.why);
        int plain = -1;
        char *body = DecodeBody(row.contentType, row.encoding, row.body, &plain);
        ASSERT_NE(body, nullptr);
        EXPECT_BYTES(row.expected, body);
        EXPECT_EQ(row.plain, plain);
        OsFree(body);
    }
    EXPECT_EQ(0, OsLiveBlocks());
}

TEST(DecodeBody, DegradesWhenMemoryRunsOut)
{
    // No copy at all: nothing to return, and the encoding still applies.
    int plain = -1;
    // With every allocation failing, the copy of the undecoded body, which is the fallback in the
    // cases below, cannot be had either, and null is the only answer left.
    OsInjectFault(OsFaultAlloc, 1, 1);
    EXPECT_EQ(nullptr, DecodeBody("text/plain", "base64", "QUJD", &plain));
    OsClearFaults();
    EXPECT_EQ(0, plain);

    // No buffer to decode into, or none for the line ends: the body stays as it came, and so
    // does its encoding.
    for (long n : {1L, 3L}) {
        // The decode buffer is the first block, the table of Base64Decode the second and the
        // buffer for the line ends the third. YQpi is a LF b, and its bare LF is what makes the
        // third one necessary.
        SCOPED_TRACE(n);
        OsInjectFault(OsFaultAlloc, n, 0);
        char *body = DecodeBody("text/plain", "base64", "YQpi", &plain);
        OsClearFaults();
        ASSERT_NE(body, nullptr);
        EXPECT_BYTES("YQpi", body);
        EXPECT_EQ(0, plain);
        OsFree(body);
    }
    EXPECT_EQ(0, OsLiveBlocks());
}

} // namespace

// Converts to UTF-8 without the detour through code page 932, so accented letters and characters
// beyond U+FFFF survive. JIS and raw Shift_JIS still go through the ANSI code page, and raw text
// beside a word takes the word along: its C3 A9 comes out as a plain e.
TEST(DecodeHeaderValueUtf8, ConvertsStraightToUtf8)
{
    // In the last row the four spaces are the one before the word, the CR, the LF and the one
    // after the word.
    static const TextRow rows[] = {
        {"=?UTF-8?B?Y2Fmw6kg8J+Now==?=", "caf\xc3\xa9 \xf0\x9f\x8d\xa3",
         "UTF-8 words keep what Shift_JIS lacks"},
        {"=?ISO-8859-1?Q?Zo=EB_=C5ngstr=F6m?=", "Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m",
         "Latin-1 straight to UTF-8, no best-fit forms"},
        {"=?ISO-2022-JP?B?GyRCJCIbKEI=?=", "\xe3\x81\x82", "JIS by way of Shift_JIS"},
        {"=?X?B?GyRCJCIbKEI=?=", "\xe3\x81\x82", "JIS under an unknown label"},
        {"=?Shift_JIS?B?gqA=?=", "\xe3\x81\x82", "a Shift_JIS word's bytes read as such"},
        {"\x82\xa0", "\xe3\x81\x82", "raw Shift_JIS from the ANSI code page"},
        {"caf\xc3\xa9", "caf\xc3\xa9", "raw UTF-8 as it is"},
        {"\xa4\xa2\xa4\xa4", "\xe3\x81\x82\xe3\x81\x84", "raw EUC-JP"},
        {"\x1b$B$\"\x1b(B x", "\xe3\x81\x82 x", "raw JIS"},
        {"\x82\xa0 =?UTF-8?B?w6k=?=", "\xe3\x81\x82 e",
         "raw Shift_JIS beside a word: by way of the ANSI code page"},
        {"a =?UTF-8?Q?=0D=0A?= b", "a    b", "controls still become spaces"},
    };
    for (const TextRow &row : rows) {
        SCOPED_TRACE(row.why);
        int left = -1;
        char *decoded = DecodeHeaderValueUtf8(row.input, &left);
        ASSERT_NE(decoded, nullptr);
        EXPECT_BYTES(row.expected, std::string(decoded));
        EXPECT_EQ(left, 0);
        OsFree(decoded);
    }
    int left = 0;
    char *kept = DecodeHeaderValueUtf8("=?X-OTHER?B?QUJD?=", &left);
    // The bytes are plain ASCII and read correctly, but the flag depends on the label and not on
    // the content.
    EXPECT_STREQ(kept, "ABC");
    EXPECT_EQ(left, ImportUndecodedCharset) << "a charset with no conversion is still told";
    OsFree(kept);
}
