// MIME decoding: the base64 and quoted-printable decoders, the encoded-word walk over one
// header value, the charset conversions it uses, and the transfer decoding of text bodies.
// Every failure degrades to passing text through as it came.
#include "import/mime_decode.h"

#include <string.h>

#include "common/byte_scan.h"
#include "common/grow_array.h"
#include "common/str.h"
#include "import/japanese_text.h"
#include "import/jis_convert.h"
#include "platform/platform.h"

enum { EucJpCodePage = 20932 };

static int IsWhite(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// 1 for the bytes that do more in base64 than stand for six bits: the white space skipped,
// the "=" and the NUL that end the text.
struct Base64StopTable {
    unsigned char value[256];
    constexpr Base64StopTable() : value()
    {
        value[(unsigned char)' '] = value[(unsigned char)'\t'] = 1;
        value[(unsigned char)'\r'] = value[(unsigned char)'\n'] = 1;
        value[(unsigned char)'='] = value[0] = 1;
    }
};
static constexpr Base64StopTable Base64Stops;

char *Base64Decode(const char *input, char *output)
{
    const unsigned char *in = (const unsigned char *)input;
    unsigned char *out = (unsigned char *)output;
    unsigned char *table = (unsigned char *)OsAlloc(256);
    if (!table) {
        char *end = StrAppend(output, input);
        return end;
    }
    for (int i = 0; i < 26; i++) {
        table['A' + i] = (unsigned char)i;
        table['a' + i] = (unsigned char)(26 + i);
    }
    for (int i = 0; i < 10; i++)
        table['0' + i] = (unsigned char)(52 + i);
    table[(unsigned char)'+'] = 62;
    table[(unsigned char)'/'] = 63;

    unsigned int c[4];
    for (;;) {
        // A whole quantum of four letters, none of them white, "=" or the end, as one step
        // (looked at in turn: nothing past the NUL is read).
        if (!Base64Stops.value[in[0]] && !Base64Stops.value[in[1]] && !Base64Stops.value[in[2]] &&
            !Base64Stops.value[in[3]]) {
            unsigned int bits = (unsigned int)table[in[0]] << 18 |
                                (unsigned int)table[in[1]] << 12 | (unsigned int)table[in[2]] << 6 |
                                table[in[3]];
            out[0] = (unsigned char)(bits >> 16);
            out[1] = (unsigned char)(bits >> 8);
            out[2] = (unsigned char)bits;
            out += 3;
            in += 4;
            continue;
        }
        int got = 0;
        for (; got < 4; got++) {
            while (IsWhite(*in))
                in++;
            if (*in == '=' || *in == 0)
                break;
            c[got] = table[*in++];
            if (got == 1)
                *out++ = (unsigned char)(c[0] * 4 + c[1] / 16);
            else if (got == 2)
                *out++ = (unsigned char)(c[1] * 16 + c[2] / 4);
            else if (got == 3)
                *out++ = (unsigned char)(c[2] * 64 + c[3]);
        }
        if (got < 4)
            break;
    }
    *out = 0;
    OsFree(table);
    return (char *)out;
}

// HexDigitValue of every byte, looked up by the decoder's inner loop.
struct HexDigitTable {
    unsigned char value[256];
    constexpr HexDigitTable() : value()
    {
        for (int c = '0'; c <= '9'; c++)
            value[c] = (unsigned char)(c - '0');
        for (int c = 'A'; c <= 'Z'; c++)
            value[c] = (unsigned char)(c - 'A' + 10);
        for (int c = 'a'; c <= 'z'; c++)
            value[c] = (unsigned char)(c - 'a' + 10);
    }
};
static constexpr HexDigitTable HexDigits;

int HexDigitValue(int c)
{
    return c >= 0 && c < 256 ? HexDigits.value[c] : 0;
}

// Quoted-printable for bodies, and with `underscoreIsSpace` the Q encoding of encoded words,
// where "_" stands for a space.
static char *DecodeQuoted(const char *input, char *output, int underscoreIsSpace)
{
    const unsigned char *in = (const unsigned char *)input;
    unsigned char *out = (unsigned char *)output;
    while (*in) {
        unsigned char c = *in;
        if (c != '=') {
            *out++ = underscoreIsSpace && c == '_' ? ' ' : c;
            in++;
            continue;
        }
        if (in[1] == '\r' && in[2] == '\n') {
            in += 3;
        } else if (in[1] == '\n') {
            in += 2;
        } else if (in[1] == 0 || in[2] == 0 || in[1] == '\r') {
            // Fewer than two characters remain, or a soft break is malformed ("=" CR and no
            // LF): the "=" stands for itself and what follows is copied as it stands; nothing
            // past the input's end is read.
            *out++ = c;
            in++;
        } else {
            *out++ = (unsigned char)(HexDigits.value[in[1]] * 16 + HexDigits.value[in[2]]);
            in += 3;
        }
    }
    *out = 0;
    return (char *)out;
}

char *QuotedPrintableDecode(const char *input, char *output)
{
    return DecodeQuoted(input, output, 0);
}

// Converts the NUL-terminated `text` from the Windows code page `codePage` (OsCodePageUtf7,
// OsCodePageUtf8 or one of CharsetCodePage's) to the ANSI code page, as the platform does by
// default: characters it lacks get their best-fit form or '?'. Returns a new string (free with
// OsFree), or null when memory runs out or the platform lacks the code page.
static char *CodePageToAnsi(const char *text, int codePage)
{
    return OsConvertToAnsi(text, (long)strlen(text), codePage, 0);
}

// The charsets converted through the platform's code pages: the registered names and aliases
// of each, matched whole and ignoring case. Shift_JIS and its aliases are not here: their
// bytes already are the ANSI code page's, and a round trip would rewrite the NEC and IBM
// duplicate codes. Nor is US-ASCII, whose code page clears the high bit of stray 8-bit bytes.
struct CharsetNames {
    int codePage;
    const char *names[11]; // unused slots are null
};

static const CharsetNames Charsets[] = {
    {28591,
     {"ISO-8859-1", "ISO_8859-1:1987", "iso-ir-100", "ISO_8859-1", "latin1", "l1", "IBM819",
      "CP819", "csISOLatin1"}},
    {28592,
     {"ISO-8859-2", "ISO_8859-2:1987", "iso-ir-101", "ISO_8859-2", "latin2", "l2", "csISOLatin2"}},
    {28593,
     {"ISO-8859-3", "ISO_8859-3:1988", "iso-ir-109", "ISO_8859-3", "latin3", "l3", "csISOLatin3"}},
    {28594,
     {"ISO-8859-4", "ISO_8859-4:1988", "iso-ir-110", "ISO_8859-4", "latin4", "l4", "csISOLatin4"}},
    {28595,
     {"ISO-8859-5", "ISO_8859-5:1988", "iso-ir-144", "ISO_8859-5", "cyrillic",
      "csISOLatinCyrillic"}},
    {28596,
     {"ISO-8859-6", "ISO_8859-6:1987", "iso-ir-127", "ISO_8859-6", "ECMA-114", "ASMO-708", "arabic",
      "csISOLatinArabic"}},
    {28597,
     {"ISO-8859-7", "ISO_8859-7:1987", "iso-ir-126", "ISO_8859-7", "ELOT_928", "ECMA-118", "greek",
      "greek8", "csISOLatinGreek"}},
    {28598,
     {"ISO-8859-8", "ISO_8859-8:1988", "iso-ir-138", "ISO_8859-8", "hebrew", "csISOLatinHebrew"}},
    {28599,
     {"ISO-8859-9", "ISO_8859-9:1989", "iso-ir-148", "ISO_8859-9", "latin5", "l5", "csISOLatin5"}},
    {28600, {"ISO-8859-10", "iso-ir-157", "l6", "ISO_8859-10:1992", "csISOLatin6", "latin6"}},
    // ISO-8859-11 is registered as an alias of TIS-620.
    {28601, {"ISO-8859-11", "TIS-620", "csTIS620"}},
    {28603, {"ISO-8859-13", "csISO885913"}},
    {28604,
     {"ISO-8859-14", "iso-ir-199", "ISO_8859-14:1998", "ISO_8859-14", "latin8", "iso-celtic", "l8",
      "csISO885914"}},
    {28605, {"ISO-8859-15", "ISO_8859-15", "Latin-9", "csISO885915"}},
    {28606,
     {"ISO-8859-16", "iso-ir-226", "ISO_8859-16:2001", "ISO_8859-16", "latin10", "l10",
      "csISO885916"}},
    {1250, {"windows-1250", "cswindows1250"}},
    {1251, {"windows-1251", "cswindows1251"}},
    {1252, {"windows-1252", "cswindows1252"}},
    {1253, {"windows-1253", "cswindows1253"}},
    {1254, {"windows-1254", "cswindows1254"}},
    {1255, {"windows-1255", "cswindows1255"}},
    {1256, {"windows-1256", "cswindows1256"}},
    {1257, {"windows-1257", "cswindows1257"}},
    {1258, {"windows-1258", "cswindows1258"}},
    {20866, {"KOI8-R", "csKOI8R"}},
    {21866, {"KOI8-U", "csKOI8U"}},
    {20932, {"EUC-JP", "Extended_UNIX_Code_Packed_Format_for_Japanese", "csEUCPkdFmtJapanese"}},
    {949,
     {"EUC-KR", "csEUCKR", "KS_C_5601-1987", "iso-ir-149", "KS_C_5601-1989", "KSC_5601", "korean",
      "csKSC56011987"}},
    {936, {"GB2312", "csGB2312", "GBK", "CP936", "MS936", "windows-936", "csGBK"}},
    {54936, {"GB18030", "csGB18030"}},
    {950, {"Big5", "csBig5"}},
};

// Charset labels are ASCII: letters compare without regard to case, every other byte exactly,
// the same on every platform.
static int SameLabel(const char *a, long aLength, const char *b, long bLength)
{
    if (aLength != bLength)
        return 0;
    for (long i = 0; i < aLength; i++) {
        unsigned char ca = (unsigned char)a[i];
        unsigned char cb = (unsigned char)b[i];
        if (ca >= 'A' && ca <= 'Z')
            ca = (unsigned char)(ca + 32);
        if (cb >= 'A' && cb <= 'Z')
            cb = (unsigned char)(cb + 32);
        if (ca != cb)
            return 0;
    }
    return 1;
}

int CharsetCodePage(const char *name, long length)
{
    // An RFC 2231 language suffix ("ISO-8859-1*fr") is no part of the name.
    const char *star = (const char *)memchr(name, '*', (size_t)length);
    if (star)
        length = (long)(star - name);
    for (const CharsetNames &charset : Charsets)
        for (const char *known : charset.names)
            if (known && SameLabel(name, length, known, (long)strlen(known)))
                return charset.codePage;
    return 0;
}

// The length of the charset label at `charset`: up to its "?" or the end.
static long LabelLength(const char *charset)
{
    const char *end = strchr(charset, '?');
    return end ? (long)(end - charset) : (long)strlen(charset);
}

static int KeptCodePage(const char *charset, long length);

// The text converted from JIS to Shift_JIS, in a new string; null when memory runs out.
static char *JisToNewShiftJis(const char *text)
{
    char *converted = (char *)OsAllocUninit((long)strlen(text) + 1);
    if (converted)
        JisToShiftJis(text, converted);
    return converted;
}

// The text of `codePage` in the ANSI code page, or with `utf8` in UTF-8.
static char *CodePageTo(const char *text, int codePage, int utf8)
{
    if (utf8)
        return OsConvertToUtf8(text, (long)strlen(text), codePage, 0);
    return CodePageToAnsi(text, codePage);
}

// JIS text in the ANSI code page, or with `utf8` in UTF-8 (by way of Shift_JIS, which holds
// every character of JIS X 0208).
static char *JisTo(const char *text, int utf8)
{
    char *converted = JisToNewShiftJis(text);
    if (!utf8 || !converted)
        return converted;
    char *wide = OsConvertToUtf8(converted, (long)strlen(converted), OsCodePageAnsi, 0);
    OsFree(converted);
    return wide;
}

// Converts the decoded bytes `text` of an encoded word by its charset, `charset` being the
// name's text in place (it need not end at the name: "UTF-8?B?..." is fine; the name ends at
// "?" or the end). "ISO-2022-JP" (JIS to Shift_JIS), "UTF-7" and "UTF-8" match by their
// beginning, ignoring case; every other name goes through CharsetCodePage and, when the
// platform has that code page, CodePageToAnsi. Returns a new string in the ANSI code page
// (free with OsFree), or null when the charset is none of these, the platform lacks its code
// page, or memory runs out: the caller then uses the bytes unconverted.
// With `utf8` the string is in UTF-8 instead (ISO-2022-JP by way of Shift_JIS).
static char *ConvertCharsetTo(const char *text, const char *charset, int utf8)
{
    // ISO-2022-JP, UTF-7 and UTF-8 match by their beginning, so ISO-2022-JP-2 and
    // "UTF-8*ja" go the same way.
    if (StrPrefixNoCase(charset, "ISO-2022-JP", 11) == 0)
        return JisTo(text, utf8);
    if (StrPrefixNoCase(charset, "UTF-7", 5) == 0)
        return CodePageTo(text, OsCodePageUtf7, utf8);
    if (StrPrefixNoCase(charset, "UTF-8", 5) == 0)
        return CodePageTo(text, OsCodePageUtf8, utf8);
    long length = LabelLength(charset);
    int codePage = CharsetCodePage(charset, length);
    // JIS under a label that is unknown (a typo such as "iso-2202-jp") or US-ASCII, which
    // mailers wrote for any 7-bit text: its designations say what it is. Never under a
    // Shift_JIS label, whose bytes are kept as they are.
    if (!codePage && KeptCodePage(charset, length) != 932 &&
        HasJisOrKanaDesignation((const unsigned char *)text, (long)strlen(text)))
        return JisTo(text, utf8);
    // A label the table does not know, or a code page the platform lacks: the bytes stay.
    if (!codePage || !OsCodePageAvailable(codePage))
        return 0;
    return CodePageTo(text, codePage, utf8);
}

// The charsets whose bytes ConvertCharsetTo keeps on purpose, as Charsets says why: the
// registered names and aliases of Shift_JIS and Windows-31J with the common names mailers
// give them, and those of US-ASCII.
static const CharsetNames KeptCharsets[] = {
    {932,
     {"Shift_JIS", "MS_Kanji", "csShiftJIS", "Windows-31J", "csWindows31J", "SJIS", "x-sjis",
      "CP932", "MS932"}},
    {20127,
     {"US-ASCII", "ANSI_X3.4-1968", "ANSI_X3.4-1986", "ISO_646.irv:1991", "ISO646-US", "iso-ir-6",
      "us", "IBM367", "cp367", "csASCII", "ASCII"}},
};

// The code page of a KeptCharsets label of `length` bytes at `charset` (932 or 20127), or 0.
static int KeptCodePage(const char *charset, long length)
{
    const char *star = (const char *)memchr(charset, '*', (size_t)length);
    if (star)
        length = (long)(star - charset);
    for (const CharsetNames &kept : KeptCharsets)
        for (const char *known : kept.names)
            if (known && SameLabel(charset, length, known, (long)strlen(known)))
                return kept.codePage;
    return 0;
}

// 1 when ConvertCharsetTo has no conversion for the charset named at `charset` (read as it
// reads it) and its words' bytes stay for want of one: a label it does not know (the empty
// one too) or a code page the platform lacks. 0 for the charsets it converts and for those
// whose bytes are kept on purpose: Shift_JIS and its aliases (the ANSI code page's own
// bytes) and US-ASCII and its aliases.
static int LeavesCharset(const char *charset)
{
    if (StrPrefixNoCase(charset, "ISO-2022-JP", 11) == 0 ||
        StrPrefixNoCase(charset, "UTF-7", 5) == 0 || StrPrefixNoCase(charset, "UTF-8", 5) == 0)
        return 0;
    long length = LabelLength(charset);
    int codePage = CharsetCodePage(charset, length);
    if (codePage)
        return !OsCodePageAvailable(codePage);
    return KeptCodePage(charset, length) == 0;
}

// A heap text that grows: `capacity` bytes at `data`, `length` of them in use.
struct TextBuffer {
    char *data;
    long length;
    long capacity;
};

// Makes room for `extra` more bytes and a NUL; 1 on success, 0 when memory runs out (the
// buffer is then unchanged). Growth by half keeps appending linear.
static int ReserveText(TextBuffer *buffer, long extra)
{
    long need = buffer->length + extra + 1;
    if (need <= buffer->capacity)
        return 1;
    char *data = (char *)GrowItems(buffer->data, &buffer->capacity, need, 0, 1);
    if (!data)
        return 0;
    buffer->data = data;
    return 1;
}

// Filters decoded text in place as the header value takes it: it ends at its first NUL, and
// every control character but the tab (CR and LF among them) becomes a space. A field must
// never hold a line break of its own (the mailbox would end the line, or the record, there),
// and a space, unlike a dropped byte, joins nothing that a later step could read as one unit.
// No trail byte of a double-byte code page is a control character, so the bytes are looked at
// one by one. Returns the filtered length.
static long FilterDecodedText(char *text)
{
    unsigned char *p = (unsigned char *)text;
    for (; *p; p++)
        if (*p < 0x20 && *p != '\t')
            *p = ' ';
    return (long)(p - (unsigned char *)text);
}

// The walk over one header value. `pending` holds the transfer-decoded bytes of the run of
// adjacent encoded words of one charset that has not been converted yet; its text belongs at
// `wordEnd` in `out`, before the white space copied since.
struct HeaderWalk {
    TextBuffer out;
    TextBuffer word;
    TextBuffer pending;
    const char *pendingCharset; // null when no run is pending
    long pendingCharsetLength;
    int afterWord;
    long wordEnd;
    int jisSeen;
    int utf8;        // 1: words are converted to UTF-8 (DecodeHeaderValueUtf8)
    int rawEightBit; // a byte above 0x7F was copied from the raw text
    int wordsTaken;  // encoded words decoded so far
    int left;        // ImportUndecoded bits of what stayed undecoded
    // Searches that already ran off the end: from these positions on there is no "?" and no
    // "?=", so an unclosed "=?" never makes the walk rescan the rest of the value.
    const char *noQuestionFrom;
    const char *noCloseFrom;
};

static const char *FindQuestion(HeaderWalk *walk, const char *from)
{
    if (walk->noQuestionFrom && from >= walk->noQuestionFrom)
        return 0;
    const char *found = strchr(from, '?');
    if (!found)
        walk->noQuestionFrom = from;
    return found;
}

static const char *FindClose(HeaderWalk *walk, const char *from)
{
    if (walk->noCloseFrom && from >= walk->noCloseFrom)
        return 0;
    const char *found = strstr(from, "?=");
    if (!found)
        walk->noCloseFrom = from;
    return found;
}

// Converts the pending run and puts it at `wordEnd`, moving the white space copied since
// behind it. Returns 0 when memory for the result runs out.
static int FlushPending(HeaderWalk *walk)
{
    if (!walk->pendingCharset)
        return 1;
    const char *charset = walk->pendingCharset;
    walk->pendingCharset = 0;
    char *text = walk->pending.data;
    char *converted = ConvertCharsetTo(text, charset, walk->utf8);
    if (!converted && LeavesCharset(charset))
        walk->left |= ImportUndecodedCharset;
    // Into UTF-8, the bytes a word keeps are read as the ANSI code page's, as they would be
    // read in a Shift_JIS mailbox.
    if (!converted && walk->utf8)
        converted = OsConvertToUtf8(text, walk->pending.length, OsCodePageAnsi, 0);
    if (converted)
        text = converted;
    long len = FilterDecodedText(text);
    int ok = ReserveText(&walk->out, len);
    if (ok) {
        char *at = walk->out.data + walk->wordEnd;
        long tail = walk->out.length - walk->wordEnd;
        if (tail > 0)
            memmove(at + len, at, (size_t)tail);
        memcpy(at, text, (size_t)len);
        walk->out.length += len;
        walk->wordEnd += len;
    }
    walk->pending.length = 0;
    OsFree(converted);
    return ok;
}

// Decodes the word whose charset starts at `charset` (`charsetLength` bytes), whose encoding
// letter is `encoding` (0 when the encoding is empty) and whose text is `textLength` bytes at
// `text`. Adds its bytes to the pending run, converting the run before it first when the
// charset differs. Returns 1 when done, 0 when a working buffer cannot be had (the word is
// then treated as malformed), -1 when memory for the result runs out.
static int TakeEncodedWord(HeaderWalk *walk, const char *charset, long charsetLength, char encoding,
                           const char *text, long textLength)
{
    if (walk->pendingCharset &&
        !SameLabel(walk->pendingCharset, walk->pendingCharsetLength, charset, charsetLength) &&
        !FlushPending(walk))
        return -1;
    walk->word.length = 0;
    if (!ReserveText(&walk->word, textLength) || !ReserveText(&walk->pending, textLength))
        return 0;
    memcpy(walk->word.data, text, (size_t)textLength);
    walk->word.data[textLength] = 0;

    char *into = walk->pending.data + walk->pending.length;
    if (encoding == 'B' || encoding == 'b')
        Base64Decode(walk->word.data, into);
    else if (encoding == 'Q' || encoding == 'q')
        DecodeQuoted(walk->word.data, into, 1);
    else {
        memcpy(into, walk->word.data, (size_t)textLength + 1);
        walk->left |= ImportUndecodedWord;
    }
    // Each word's decoded text ends at its first NUL.
    walk->pending.length += (long)strlen(into);
    if (!walk->pendingCharset) {
        walk->pendingCharset = charset;
        walk->pendingCharsetLength = charsetLength;
    }
    return 1;
}

static void FreeWalk(HeaderWalk *walk)
{
    OsFree(walk->out.data);
    OsFree(walk->word.data);
    OsFree(walk->pending.data);
}

// Where this walk is more lenient than RFC 2047, to read what Japanese mailers send: encoded
// words are found anywhere, not only between white space; a word's text runs to the first
// "?=" and may hold "?" or white space; ISO-2022-JP, UTF-7 and UTF-8 match by their
// beginning; raw JIS outside words converts the whole value; and so does raw UTF-8 (RFC 6532)
// in a value without words.
char *DecodeHeaderValue(const char *raw)
{
    return DecodeHeaderValueEx(raw, 0);
}

static char *DecodeHeaderValueAs(const char *raw, int utf8, int *leftOut);

char *DecodeHeaderValueEx(const char *raw, int *leftOut)
{
    return DecodeHeaderValueAs(raw, 0, leftOut);
}

char *DecodeHeaderValueUtf8(const char *raw, int *leftOut)
{
    return DecodeHeaderValueAs(raw, 1, leftOut);
}

// The raw text of a value without encoded words, which holds no JIS, in UTF-8: as it is when
// it is UTF-8, from EUC-JP when it is EUC-JP, else from the ANSI code page. Takes over `text`
// (`length` bytes); returns it or its converted copy, null when memory runs out.
static char *RawTextToUtf8(char *text, long length)
{
    const unsigned char *bytes = (const unsigned char *)text;
    char *converted;
    if (IsEightBitUtf8(bytes, length))
        converted = OsConvertToUtf8(text, length, OsCodePageUtf8, 0);
    else if (IsEightBitEucJp(bytes, length))
        converted = OsConvertToUtf8(text, length, EucJpCodePage, 0);
    else
        converted = OsConvertToUtf8(text, length, OsCodePageAnsi, 0);
    OsFree(text);
    return converted;
}

static char *DecodeHeaderValueAs(const char *raw, int utf8, int *leftOut)
{
    if (leftOut)
        *leftOut = 0;
    if (!raw)
        return 0;
    HeaderWalk walk;
    memset(&walk, 0, sizeof walk);
    walk.utf8 = utf8;
    long rawLength = (long)strlen(raw);
    if (!ReserveText(&walk.out, rawLength))
        return 0;

    const char *p = raw;
    while (*p) {
        if (p[0] == '=' && p[1] == '?') {
            if (walk.afterWord)
                walk.out.length = walk.wordEnd;
            const char *charset = p + 2;
            const char *encodingEnd = 0;
            const char *close = 0;
            const char *charsetEnd = FindQuestion(&walk, charset);
            if (charsetEnd)
                encodingEnd = FindQuestion(&walk, charsetEnd + 1);
            if (encodingEnd)
                close = FindClose(&walk, encodingEnd + 1);
            int taken = 0;
            if (close) {
                char encoding = encodingEnd > charsetEnd + 1 ? charsetEnd[1] : 0;
                taken = TakeEncodedWord(&walk, charset, (long)(charsetEnd - charset), encoding,
                                        encodingEnd + 1, (long)(close - (encodingEnd + 1)));
                if (taken < 0)
                    goto fail;
            }
            if (taken) {
                walk.wordsTaken++;
                walk.afterWord = 1;
                walk.wordEnd = walk.out.length;
                p = close + 2;
                continue;
            }
            // No encoded word here: the "=" is copied and the walk goes on at the "?", which
            // is then an ordinary character.
            if (!close)
                walk.left |= ImportUndecodedWord;
            if (!FlushPending(&walk) || !ReserveText(&walk.out, 1))
                goto fail;
            walk.out.data[walk.out.length++] = '=';
            p++;
            continue;
        }

        unsigned char c = (unsigned char)*p;
        if (c == 0x1B && p[1] == '$' && (p[2] == '@' || p[2] == 'B'))
            walk.jisSeen = 1;
        if (walk.afterWord && !IsWhite(c)) {
            // Text other than white space after a word stays, so the run ends here.
            if (!FlushPending(&walk))
                goto fail;
            walk.afterWord = 0;
        }
        if (!ReserveText(&walk.out, 1))
            goto fail;
        walk.out.data[walk.out.length++] = (char)c;
        if (c >= 0x80)
            walk.rawEightBit = 1;
        p++;
    }
    if (!FlushPending(&walk))
        goto fail;
    walk.out.data[walk.out.length] = 0;

    if (utf8 && (walk.jisSeen || (walk.wordsTaken && walk.rawEightBit))) {
        // Raw JIS converts the whole value, and raw 8-bit text beside words is in a charset
        // of its own: the value is decoded into the ANSI code page, then put in UTF-8.
        FreeWalk(&walk);
        char *ansi = DecodeHeaderValueAs(raw, 0, leftOut);
        if (!ansi)
            return 0;
        char *converted = OsConvertToUtf8(ansi, (long)strlen(ansi), OsCodePageAnsi, 0);
        OsFree(ansi);
        return converted;
    }
    if (utf8) {
        // Every word is UTF-8 already, and raw text beside them is ASCII.
        if (!walk.wordsTaken && walk.rawEightBit) {
            walk.out.data = RawTextToUtf8(walk.out.data, walk.out.length);
            if (!walk.out.data)
                goto fail;
        }
        OsFree(walk.word.data);
        OsFree(walk.pending.data);
        if (leftOut)
            *leftOut = walk.left;
        return walk.out.data;
    }

    if (!walk.wordsTaken && !walk.jisSeen &&
        IsEightBitUtf8((const unsigned char *)walk.out.data, walk.out.length)) {
        // Raw 8-bit text that is UTF-8 (mail written under the internationalised header
        // rules): the value, which is the raw text as it came, is converted from UTF-8.
        char *converted = CodePageToAnsi(walk.out.data, OsCodePageUtf8);
        if (converted) {
            OsFree(walk.out.data);
            walk.out.data = converted;
        }
    } else if (!walk.wordsTaken && !walk.jisSeen &&
               IsEightBitEucJp((const unsigned char *)walk.out.data, walk.out.length)) {
        // Raw 8-bit text in EUC-JP (Japanese mail from Unix machines, sent without encoded
        // words): converted from EUC-JP, as raw UTF-8 is. Shift_JIS text nearly always has a
        // byte in 0x80-0xA0 that EUC-JP has only as its two single shifts.
        char *converted = CodePageToAnsi(walk.out.data, EucJpCodePage);
        if (converted) {
            OsFree(walk.out.data);
            walk.out.data = converted;
        }
    } else if (walk.jisSeen) {
        // The raw text carries JIS kanji: the whole value, decoded words included, goes
        // through the converter, which leaves Shift_JIS bytes outside two-byte mode alone.
        char *converted = (char *)OsAllocUninit(walk.out.length + 1);
        if (converted) {
            JisToShiftJis(walk.out.data, converted);
            OsFree(walk.out.data);
            walk.out.data = converted;
        }
    }
    OsFree(walk.word.data);
    OsFree(walk.pending.data);
    if (leftOut)
        *leftOut = walk.left;
    return walk.out.data;

fail:
    FreeWalk(&walk);
    return 0;
}

// Returns a new string with the `length` bytes at `text`, every bare LF and lone CR made a CR
// LF; `text` itself when it has no such line end; null when memory runs out.
static char *RepairLineEnds(char *text, long length)
{
    long extra = length > 0 && (text[0] == '\n' || (text[0] == '\r' && text[1] != '\n'));
    // A bare LF after the first byte; a lone CR after the first byte, found at the byte after
    // it (for the last byte, the NUL).
    extra += CountBytePairs(text, 1, length, {'\r', 0, '\n', 1}, 0);
    extra += CountBytePairs(text, 2, length + 1, {'\r', 1, '\n', 0}, 0);
    if (extra == 0)
        return text;
    char *repaired = (char *)OsAllocUninit(length + extra + 1);
    if (!repaired)
        return 0;
    char *out = repaired;
    for (long i = 0; i < length; i++) {
        char c = text[i];
        if (c == '\n' && (i == 0 || text[i - 1] != '\r'))
            *out++ = '\r';
        *out++ = c;
        if (c == '\r' && text[i + 1] != '\n')
            *out++ = '\n';
    }
    *out = 0;
    return repaired;
}

// The text of a base64 or quoted-printable body, decoded with CR LF line ends; null when it
// would hold a NUL (the body would end there) or memory runs out.
static char *DecodeTextBody(const char *body, int base64)
{
    long len = (long)strlen(body);
    char *decoded = (char *)OsAllocUninit(len + 1);
    if (!decoded)
        return 0;
    char *end = base64 ? Base64Decode(body, decoded) : QuotedPrintableDecode(body, decoded);
    long decodedLength = (long)(end - decoded);
    if (memchr(decoded, 0, (size_t)decodedLength)) {
        OsFree(decoded);
        return 0;
    }
    // The mailbox and the client's viewer know CR LF only; a sender's bare LF would run the
    // lines together, and a "." line after it would escape the mailbox's dot rule.
    char *repaired = RepairLineEnds(decoded, decodedLength);
    if (repaired != decoded)
        OsFree(decoded);
    return repaired;
}

char *DecodeBody(const char *contentType, const char *encoding, const char *body, int *plain)
{
    *plain = 0;
    if (!encoding || !contentType || StrPrefixNoCase(contentType, "text", 4) != 0)
        return StrDup(body);

    int base64 = StrPrefixNoCase(encoding, "base64", 6) == 0;
    int quoted = StrPrefixNoCase(encoding, "quoted-printable", 16) == 0;
    if (base64 || quoted) {
        char *decoded = DecodeTextBody(body, base64);
        if (decoded) {
            *plain = 1;
            return decoded;
        }
        // Kept exactly as it came, with its encoding, the body loses nothing: the client
        // decodes it when it shows it.
        return StrDup(body);
    }
    // Any other encoding names a form the body is already in.
    char *copy = StrDup(body);
    if (copy)
        *plain = 1;
    return copy;
}
