// Prints, as lines of hex, what this build's core makes of inputs that are the same on every
// platform, for tools/charset-differential to compare between the native build and the Windows
// build under Wine:
//   1. every unit of every code page the charset table names (each byte 01-FF, and each byte
//      80-FF followed by each byte 01-FF) through OsConvertToAnsi, UTF-7, UTF-8 and 932 among
//      them, and the same units of 932 through OsConvertToUtf8 from OsCodePageAnsi;
//   2. each line of each value file through DecodeHeaderValue, and each message file through
//      the importer (the record as the mailbox holds it, without its date);
//   3. a seeded batch of generated header values and messages with words in every charset
//      of the table and others, adjacent and alternating, with raw 8-bit and JIS text.
//   charset_differential [--seed N] [--values N] [--messages N] [value file...]
//                        [--message-files message file...]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "import/message_import.h"
#include "import/mime_decode.h"
#include "mailbox/mail_record.h"
#include "platform/platform.h"
#include "tools/seeded_random.h"

namespace
{

// Writes two uppercase digits for each byte, high half first, so "+A" becomes "2B41". Looping
// through unsigned char matters: a byte of 80 or above in a signed char would be negative and
// index in front of the table.
std::string Hex(const std::string &bytes)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += Digits[c >> 4];
        hex += Digits[c & 15];
    }
    return hex;
}

// The label goes out as plain text and only the value as hex, so a CR, LF or NUL in the value
// cannot split or cut the line. An empty value leaves the label and one space.
void PrintHex(const char *label, const std::string &bytes)
{
    std::string line = std::string(label) + ' ' + Hex(bytes) + '\n';
    fwrite(line.data(), 1, line.size(), stdout);
}

// A null result becomes the text "<null>", which keeps it apart from a conversion that succeeds
// with no bytes. The copy goes by the returned length, so NUL bytes in the output survive.
std::string Converted(const std::string &text, int codePage)
{
    long length = -1;
    char *out = OsConvertToAnsi(text.data(), (long)text.size(), codePage, &length);
    if (!out)
        return "<null>";
    std::string result(out, (size_t)length);
    OsFree(out);
    return result;
}

std::string ToUtf8(const std::string &text)
{
    long length = -1;
    char *out = OsConvertToUtf8(text.data(), (long)text.size(), OsCodePageAnsi, &length);
    if (!out)
        return "<null>";
    std::string result(out, (size_t)length);
    OsFree(out);
    return result;
}

// Labels of the charset table, in several spellings, and others the decoder meets.
const char *const Labels[] = {
    "ISO-8859-1",
    "latin1",
    "l1",
    "IBM819",
    "CP819",
    "csISOLatin1",
    "ISO_8859-1:1987",
    "ISO-8859-2",
    "latin2",
    "ISO-8859-3",
    "ISO-8859-4",
    "ISO-8859-5",
    "cyrillic",
    "ISO-8859-6",
    "arabic",
    "ISO-8859-7",
    "greek",
    "ISO-8859-8",
    "hebrew",
    "ISO-8859-9",
    "latin5",
    "ISO-8859-10",
    "latin6",
    "ISO-8859-11",
    "TIS-620",
    "ISO-8859-13",
    "ISO-8859-14",
    "latin8",
    "ISO-8859-15",
    "Latin-9",
    "ISO-8859-16",
    "latin10",
    "windows-1250",
    "windows-1251",
    "windows-1252",
    "windows-1253",
    "windows-1254",
    "windows-1255",
    "windows-1256",
    "windows-1257",
    "windows-1258",
    "cswindows1252",
    "KOI8-R",
    "KOI8-U",
    "EUC-JP",
    "csEUCPkdFmtJapanese",
    "EUC-KR",
    "KS_C_5601-1987",
    "korean",
    "GB2312",
    "GBK",
    "CP936",
    "GB18030",
    "Big5",
    "csBig5",
    "UTF-8",
    "UTF-7",
    "ISO-2022-JP",
    "ISO-2022-JP-2",
    "Shift_JIS",
    "Windows-31J",
    "csShiftJIS",
    "US-ASCII",
    "X-UNKNOWN",
    "ISO-8859-1x",
    "",
};
const unsigned int LabelCount = sizeof Labels / sizeof Labels[0];

// Most of this is exhaustive and the same on every run, but the UTF-7 runs draw from the shared
// random generator. Main must therefore seed it first, and a change in the number of draws here
// changes every value and message generated later for the same seed.
void Units()
{
    // A set drops the pages that several labels share and walks them in ascending order, so the
    // output order does not hang on the order of the label table.
    std::set<int> pages = {OsCodePageUtf7, OsCodePageUtf8, 932};
    for (const char *label : Labels) {
        int page = CharsetCodePage(label, (long)strlen(label));
        if (page)
            pages.insert(page);
    }
    long conversions = 0;
    for (int page : pages) {
        char label[64];
        snprintf(label, sizeof label, "page %d available", page);
        // Availability is printed before it is acted on, so a page that only one build has shows
        // as a differing line of its own and not merely as missing ones.
        PrintHex(label, std::string(1, (char)OsCodePageAvailable(page)));
        if (!OsCodePageAvailable(page))
            continue;
        std::string line;
        // NUL is left out, both here and as a trail byte below. The 255 results are joined with
        // '|' into one line.
        for (int b = 1; b < 256; b++) {
            line += Converted(std::string(1, (char)b), page) + '|';
            conversions++;
        }
        snprintf(label, sizeof label, "units %d single", page);
        PrintHex(label, line);
        // 128 lead bytes with 255 trail bytes each make 32,640 conversions for a page, printed as
        // one line for each lead byte so that a difference points at its lead.
        for (int lead = 0x80; lead < 256; lead++) {
            line.clear();
            for (int trail = 1; trail < 256; trail++) {
                line += Converted(std::string{(char)lead, (char)trail}, page) + '|';
                conversions++;
            }
            snprintf(label, sizeof label, "units %d lead %02X", page, lead);
            PrintHex(label, line);
        }
    }
    // Longer UTF-8 sequences: every lead byte with continuations, limits and others after it.
    static const unsigned char Followers[] = {0x01, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                              0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF};
    for (int lead = 0x80; lead < 256; lead++) {
        std::string line;
        for (unsigned char a : Followers)
            for (unsigned char b : Followers)
                for (unsigned char c : Followers) {
                    // Cuts of 2, 3 and 4 bytes meet broken-off sequences as well as whole ones: F0
                    // 90 80 80 is a complete character, while its cuts F0 90 and F0 90 80 end too
                    // soon.
                    for (int cut = 2; cut <= 4; cut++) {
                        std::string text{(char)lead, (char)a, (char)b, (char)c};
                        line += Converted(text.substr(0, (size_t)cut), OsCodePageUtf8) + '|';
                        conversions++;
                    }
                }
        char label[64];
        snprintf(label, sizeof label, "utf8 sequences lead %02X", lead);
        PrintHex(label, line);
    }
    // UTF-7 runs of random length from the characters that matter to it.
    static const char Utf7Alphabet[] = "+-+-+-AZaz09/+.! \x80\xFF";
    for (int i = 0; i < 20000; i++) {
        std::string text;
        // The length is 1 to 12 and is drawn once, before the loop counts down.
        for (unsigned int k = 1 + Below(12); k > 0; k--) {
            // One character in four comes from the alphabet above, one in four is a capital letter
            // and the rest are digits. The "- 1" on the alphabet's size keeps its closing NUL from
            // being picked, and the repeated '+' and '-' in it raise their odds.
            unsigned int pick = Below(4);
            text += pick == 0 ? Utf7Alphabet[Below(sizeof Utf7Alphabet - 1)]
                              : (char)(pick == 1 ? 'A' + Below(26) : '0' + Below(10));
        }
        // The label carries the input itself in hex, so a differing line shows which text caused
        // it.
        PrintHex(("utf7 run " + Hex(text)).c_str(), Converted(text, OsCodePageUtf7));
        conversions++;
    }

    std::string line;
    for (int b = 1; b < 256; b++)
        line += ToUtf8(std::string(1, (char)b)) + '|';
    PrintHex("utf8 932 single", line);
    for (int lead = 0x80; lead < 256; lead++) {
        line.clear();
        for (int trail = 1; trail < 256; trail++)
            line += ToUtf8(std::string{(char)lead, (char)trail}) + '|';
        char label[64];
        snprintf(label, sizeof label, "utf8 932 lead %02X", lead);
        PrintHex(label, line);
    }
    printf("count unit conversions %ld in %zu code pages\n", conversions, pages.size());
}

// DecodeHeaderValue is given no length, so only the text before the first NUL counts. The decoded
// buffer is ours to free once it has been copied.
std::string Decoded(const std::string &raw)
{
    char *decoded = DecodeHeaderValue(raw.c_str());
    if (!decoded)
        return "<null>";
    std::string result = decoded;
    OsFree(decoded);
    return result;
}

// Returns "<no record>" both when the importer gives no record and when there is no memory for the
// formatted text. The record belongs to this function and is freed on either path that has one.
std::string Imported(const std::string &text)
{
    std::string result = "<no record>";
    MailRecord *record = ImportMessageRecord(text.c_str(), (long)text.size(), 0, 0);
    if (record) {
        // Dates are written in the user's short-date format, which differs by design.
        OsFree(record->date);
        // Clearing the pointer before the record is measured keeps the measured size and the
        // formatted text in step, and leaves FreeMailRecord no pointer to memory that is already
        // freed.
        record->date = 0;
        long size = MeasureMailRecord(record);
        char *out = (char *)OsAlloc(size + 1);
        if (out) {
            FormatMailRecord(out, record);
            result.assign(out, (size_t)size);
            OsFree(out);
        }
        FreeMailRecord(record);
    }
    return result;
}

// Binary mode keeps CR LF pairs as they are under Windows. False means only that the file could
// not be opened; an empty file gives an empty string and true.
bool ReadWhole(const char *path, std::string &out)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    out = bytes.str();
    return true;
}

// One label in three has its case varied, each letter turned with even odds, and one in ten gets a
// language suffix. As the table also holds the empty label, the result can be empty or just "*ja".
std::string RandomLabel()
{
    std::string label = Labels[Below(LabelCount)];
    // Labels match ignoring case: vary it.
    if (Below(3) == 0)
        for (char &c : label)
            if (Below(2))
                c = (char)(c >= 'a' && c <= 'z' ? c - 32 : (c >= 'A' && c <= 'Z' ? c + 32 : c));
    if (Below(10) == 0)
        label += Below(2) ? "*ja" : "*en-us";
    return label;
}

// Encodes the point as it comes, with no check for surrogates or for values past 10FFFF; the
// ranges RandomUtf8 draws from hold neither. For example 3042 takes three bytes: E0 | 3 is E3, 80
// | 01 is 81 and 80 | 02 is 82.
void AppendUtf8(std::string &out, unsigned int point)
{
    if (point < 0x80) {
        out += (char)point;
    } else if (point < 0x800) {
        out += (char)(0xC0 | point >> 6);
        out += (char)(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += (char)(0xE0 | point >> 12);
        out += (char)(0x80 | ((point >> 6) & 0x3F));
        out += (char)(0x80 | (point & 0x3F));
    } else {
        out += (char)(0xF0 | point >> 18);
        out += (char)(0x80 | ((point >> 12) & 0x3F));
        out += (char)(0x80 | ((point >> 6) & 0x3F));
        out += (char)(0x80 | (point & 0x3F));
    }
}

// Random well-formed UTF-8, mostly from the ranges mail uses.
std::string RandomUtf8(unsigned int count)
{
    // Both ends of a range are included, hence the + 1 where a point is drawn. A range is picked
    // first, with equal odds whatever its size. None of them holds CR or LF, and RandomPayload
    // relies on that.
    static const unsigned int Ranges[][2] = {
        {0x20, 0x7E},     {0xA0, 0x17F},    {0x370, 0x4FF},   {0x2000, 0x206F},  {0x3000, 0x30FF},
        {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xFF00, 0xFFEF}, {0x1F300, 0x1F64F}};
    std::string out;
    for (unsigned int i = 0; i < count; i++) {
        const unsigned int *range = Ranges[Below(sizeof Ranges / sizeof Ranges[0])];
        AppendUtf8(out, range[0] + Below(range[1] - range[0] + 1));
    }
    return out;
}

// Decoded bytes of one word: random bytes in several shapes.
std::string RandomPayload(bool lineSafe)
{
    std::string bytes;
    // 0 to 16, so empty words occur too. For the UTF-8 shape this counts characters and not bytes:
    // 16 of them can take 64 bytes.
    unsigned int length = Below(17);
    unsigned int shape = Below(4);
    // Leaves before the lineSafe filter below, which is sound only because RandomUtf8 makes no
    // control characters.
    if (shape == 3)
        return RandomUtf8(length);
    for (unsigned int i = 0; i < length; i++) {
        unsigned int c;
        if (shape == 0)
            c = 1 + Below(255); // anything
        else if (shape == 1)
            c = 0xA1 + Below(0x5E); // double-byte shaped
        else
            c = Below(4) ? 0x41 + Below(26) : 0x80 + Below(0x80); // Latin-shaped
        // Only the first shape can draw a CR or LF. Left in a header value, either could end the
        // line early and turn the rest of the value into something else.
        if (lineSafe && (c == '\r' || c == '\n'))
            c = ' ';
        bytes += (char)c;
    }
    return bytes;
}

// Builds an RFC 2047 encoded word, in base64 or quoted form with even odds, and writes the
// encoding letter in lower case one time in four. The label is put in unchecked, so unknown and
// empty charsets reach the decoder as well.
std::string EncodeWord(const std::string &label, const std::string &bytes)
{
    static const char Base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string word = "=?" + label + "?";
    if (Below(2)) {
        word += Below(4) ? "B?" : "b?";
        for (size_t i = 0; i < bytes.size(); i += 3) {
            // Three bytes fill 24 bits, read out as four groups of 6; bytes past the end count as
            // zero and their digits become '='. "AB" gives 414200, whose groups 16, 20 and 8 are
            // Q, U and I, so the result is "QUI=".
            unsigned int n = (unsigned char)bytes[i] << 16;
            if (i + 1 < bytes.size())
                n |= (unsigned char)bytes[i + 1] << 8;
            if (i + 2 < bytes.size())
                n |= (unsigned char)bytes[i + 2];
            word += Base64[n >> 18];
            word += Base64[(n >> 12) & 63];
            word += i + 1 < bytes.size() ? Base64[(n >> 6) & 63] : '=';
            word += i + 2 < bytes.size() ? Base64[n & 63] : '=';
        }
    } else {
        word += Below(4) ? "Q?" : "q?";
        static const char Hex[] = "0123456789ABCDEF";
        for (unsigned char c : bytes) {
            // A space is written as '_', so a real underscore has to be escaped, as must '=' and
            // '?', which have a meaning in the word itself: "a b_" becomes "a_b=5F".
            if (c == ' ') {
                word += '_';
            } else if (c > 0x20 && c < 0x7F && c != '=' && c != '?' && c != '_') {
                word += (char)c;
            } else {
                word += '=';
                word += Hex[c >> 4];
                word += Hex[c & 15];
            }
        }
    }
    return word + "?=";
}

// One header value of 1-8 pieces. `lineSafe` keeps CR and LF out of the raw text.
std::string RandomValue(bool lineSafe)
{
    std::string value;
    unsigned int pieces = 1 + Below(8);
    // Some values are raw text only, to meet the rule for raw UTF-8.
    bool rawOnly = Below(5) == 0;
    std::string previous;
    for (unsigned int p = 0; p < pieces; p++) {
        // Kinds 4 to 6 are the raw ones: printable ASCII, well-formed UTF-8 and loose 8-bit bytes.
        // Otherwise all nine are open, and encoded words take three of the nine.
        unsigned int kind = rawOnly ? 4 + Below(3) : Below(9);
        switch (kind) {
        case 0:
        case 1:
        case 2: {
            // Words, often several in a row in alternating charsets.
            unsigned int run = 1 + Below(3);
            for (unsigned int w = 0; w < run; w++) {
                // One word in three repeats the charset of the word before it, which gives
                // neighbours that a character might be split across. The label is remembered
                // across pieces, so the repeat can also come after raw text.
                std::string label = Below(3) == 0 && !previous.empty() ? previous : RandomLabel();
                previous = label;
                value += EncodeWord(label, RandomPayload(lineSafe));
                // Nothing follows the last word of a run, so the next piece touches it directly;
                // when that is another word, the two meet as "?==?".
                if (w + 1 < run)
                    value += Below(4) ? " " : (Below(2) ? "\t" : "  ");
            }
            break;
        }
        // RFC 2047 has white space between two encoded words dropped on display, but not text such
        // as " x ", so both sides of that rule are met.
        case 3:
            value += Below(2) ? " " : " x ";
            break;
        case 4:
            for (unsigned int i = Below(12); i > 0; i--)
                value += (char)(0x20 + Below(0x5F));
            break;
        case 5:
            value += RandomUtf8(1 + Below(8));
            break;
        case 6:
            // 1 to 8 bytes from 80 to FF with no regard to any charset, so stray lead bytes and
            // cut characters are common.
            for (unsigned int i = 1 + Below(8); i > 0; i--)
                value += (char)(0x80 + Below(0x80));
            break;
        case 7:
            // ESC $ B switches to two-byte JIS and ESC ( B back to ASCII. The 1 to 4 pairs between
            // them have a first byte of 30 to 4F and a second of 21 to 7E.
            value += "\x1b$B";
            for (unsigned int i = 1 + Below(4); i > 0; i--) {
                value += (char)(0x30 + Below(0x20));
                value += (char)(0x21 + Below(0x5E));
            }
            value += "\x1b(B";
            break;
        default:
            // Beginnings of words that never end properly: a label with its encoding letter but no
            // text, or a bare "=?".
            value += Below(2) ? "=?" + RandomLabel() + "?Q" : "=?";
            break;
        }
    }
    return value;
}

// Both builds must draw the same numbers in the same order. Each statement here makes one call
// that draws, so the order is fixed; two such calls in one expression could be evaluated either
// way round and give the builds different messages.
std::string RandomMessage()
{
    std::string text;
    text += "From: " + RandomValue(true) + " <sender@example.org>\r\n";
    text += "To: " + RandomValue(true) + "\r\n";
    if (Below(2))
        text += "Cc: " + RandomValue(true) + "\r\n";
    text += "Subject: " + RandomValue(true) + "\r\n";
    // One message in three has a second Subject line, so the importer's handling of a repeated
    // header is compared too.
    if (Below(3) == 0)
        text += "Subject: " + RandomValue(true) + "\r\n";
    text += "Date: Mon, 1 Jan 2024 10:00:00 +0900\r\n";
    text += "Message-Id: <" + std::to_string(NextRandom()) + "@example.org>\r\n";
    text += "Content-Type: text/plain; charset=" + RandomLabel() + "\r\n\r\n";
    // The body may hold CR and LF, unlike the headers, since it can no longer break the header
    // block.
    text += RandomPayload(false) + "\r\n";
    return text;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    // In text mode the Windows library would write each LF as CR LF, and every line would differ
    // from the native build's.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    unsigned long long seed = 1;
    long values = 4000;
    long messages = 400;
    std::vector<const char *> valueFiles;
    std::vector<const char *> messageFiles;
    bool messageArgs = false;
    for (int i = 1; i < argc; i++) {
        // An option that needs a number but comes last falls through to the final branch and is
        // taken as a file name. "--message-files" holds for the rest of the line: every later file
        // name is a message file.
        if (!strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = strtoull(argv[++i], 0, 10);
        else if (!strcmp(argv[i], "--values") && i + 1 < argc)
            values = atol(argv[++i]);
        else if (!strcmp(argv[i], "--messages") && i + 1 < argc)
            messages = atol(argv[++i]);
        else if (!strcmp(argv[i], "--message-files"))
            messageArgs = true;
        else
            (messageArgs ? messageFiles : valueFiles).push_back(argv[i]);
    }
    // Has to come before Units, the first user of the generator. The multiplier is odd, so
    // different seeds give different 64-bit products, and a seed of 0 leaves the built-in state as
    // it is.
    Seed ^= seed * 0xD1B54A32D192ED03ULL;

    Units();

    long fixtureValues = 0;
    for (const char *path : valueFiles) {
        std::string text;
        if (!ReadWhole(path, text)) {
            fprintf(stderr, "charset_differential: cannot read %s\n", path);
            return 2;
        }
        size_t start = 0;
        // A last line without LF still counts, while a LF at the very end adds no empty line: for
        // "a\n" the start moves to 2, the size of the text, and the loop ends. Blank lines in
        // between are decoded as empty values.
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            PrintHex("fixture value", Decoded(line));
            fixtureValues++;
            start = end + 1;
        }
    }
    for (const char *path : messageFiles) {
        std::string text;
        if (!ReadWhole(path, text)) {
            fprintf(stderr, "charset_differential: cannot read %s\n", path);
            return 2;
        }
        PrintHex("fixture message", Imported(text));
    }
    printf("count fixture values %ld in %zu files, fixture messages %zu\n", fixtureValues,
           valueFiles.size(), messageFiles.size());

    long bytes = 0;
    for (long i = 0; i < values; i++) {
        std::string value = RandomValue(false);
        // Counts the input and not the result, so differing totals show that the builds generated
        // different texts, before any decoding comes into it.
        bytes += (long)value.size();
        PrintHex("generated value", Decoded(value));
    }
    for (long i = 0; i < messages; i++) {
        std::string message = RandomMessage();
        bytes += (long)message.size();
        PrintHex("generated message", Imported(message));
    }
    printf("count generated values %ld, messages %ld, %ld bytes of input\n", values, messages,
           bytes);
    return 0;
}
