// The code pages on POSIX: what MultiByteToWideChar and WideCharToMultiByte do on Windows, with
// glibc's iconv for the code pages besides UTF-7 and UTF-8, corrected by a table of what Wine
// does otherwise (codepage_data.inc, made by tools/make-codepage-data). The ANSI code page is
// always 932 here.
#include "platform/platform.h"

#include <errno.h>
#include <iconv.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

// Decodes UTF-8 into code points as MultiByteToWideChar does under Wine 8, the Windows these
// builds are tested on (found by probing it; tools/charset-differential checks it):
// - a byte below 0x80 is itself; C2-DF, E0-EF and F0-F4 open a sequence of one, two or three
//   more bytes; any other byte is U+FFFD on its own;
// - a sequence that the end of the text cuts short is one U+FFFD that takes the rest of the
//   text with it, whatever those bytes are ("E3 41" at the end gives U+FFFD alone);
// - otherwise the bytes after the lead are read while they are continuation bytes (80-BF);
//   the first that is not ends the sequence as U+FFFD and is read afresh;
// - a second byte that makes an overlong form (E0 80-9F, F0 80-8F) or a surrogate (ED A0-BF)
//   is taken into the U+FFFD; a third byte after F4 90-BF (beyond U+10FFFF) is not.
static long DecodeUtf8(const unsigned char *s, long length, unsigned int *out)
{
    long n = 0;
    long i = 0;
    while (i < length) {
        unsigned char c = s[i++];
        if (c < 0x80) {
            out[n++] = c;
            continue;
        }
        int more = (c >= 0xC2 && c <= 0xDF)   ? 1
                   : (c >= 0xE0 && c <= 0xEF) ? 2
                   : (c >= 0xF0 && c <= 0xF4) ? 3
                                              : 0;
        if (more == 0) {
            out[n++] = 0xFFFD;
            continue;
        }
        if (length - i < more) {
            out[n++] = 0xFFFD;
            i = length;
            continue;
        }
        // `value` is the bits gathered so far; the checks compare it before the last bytes
        // are in, as the limits shifted right by six bits per missing byte.
        unsigned int value = c & (more == 1 ? 0x1F : more == 2 ? 0x0F : 0x07);
        int ok = 0;
        for (int k = more; k >= 1; k--) {
            unsigned int bits = (unsigned int)(s[i] ^ 0x80);
            if (bits >= 0x40)
                break;
            value = value << 6 | bits;
            if (k == 2 && value >= (0x110000 >> 6))
                break;
            i++;
            if (k == 3 && value < 0x10)
                break;
            if (k == 2 && (value < 0x20 || (value >= (0xD800 >> 6) && value <= (0xDFFF >> 6))))
                break;
            if (k == 1)
                ok = value >= 0x80;
        }
        out[n++] = ok ? value : 0xFFFD;
    }
    return n;
}

static int Base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Decodes UTF-7 (RFC 2152) into UTF-16 units as MultiByteToWideChar does (found by probing
// Wine 8, whose converter keeps Windows' own ways): "+" opens a run of modified base64 whose
// bits give UTF-16 units, surrogates included as they come; "+-" is a plus sign, and a "+" at
// the end gives nothing. A run ends at the first byte outside the alphabet: a "-" there is
// absorbed and the bits of an unfinished unit are dropped; any other ASCII byte drops them
// too and is then an ordinary character; a byte above 0x7F keeps them for the next run and is
// then an ordinary character (so "+24" 0x80 "+94" gives U+0080 U+DB8F). Every byte outside a
// run is the unit of its own value.
static long DecodeUtf7(const unsigned char *s, long length, unsigned int *out)
{
    long n = 0;
    long i = 0;
    unsigned int bits = 0;
    int bitCount = 0;
    while (i < length) {
        unsigned char c = s[i++];
        if (c != '+') {
            out[n++] = c;
            continue;
        }
        if (i >= length)
            break;
        if (s[i] == '-') {
            out[n++] = '+';
            i++;
            continue;
        }
        while (i < length) {
            unsigned char d = s[i];
            if (d >= 0x80)
                break;
            int value = Base64Value(d);
            if (value < 0) {
                bitCount = 0;
                if (d == '-')
                    i++;
                break;
            }
            bits = (bits << 6) | (unsigned int)value;
            bitCount += 6;
            if (bitCount >= 16) {
                bitCount -= 16;
                out[n++] = (bits >> bitCount) & 0xFFFF;
            }
            i++;
        }
    }
    return n;
}

// The code pages besides UTF-7 and UTF-8, converted by iconv and corrected where Windows
// converts otherwise. The tables come from a probe run under Wine (codepage_data.inc).
struct PosixCodePage {
    unsigned short codePage;
    const char *iconvName;
    unsigned short defaultChar;  // what a unit iconv cannot convert becomes
    unsigned char jisX0212Trail; // 1: a lead byte with a trail byte 21-7E is JIS X 0212
    unsigned char lead[32];      // lead bytes, bit b % 8 of byte b / 8
};

struct PosixUnitOverride {
    unsigned short codePage;
    unsigned short first; // a byte, or lead << 8 | trail
    unsigned short last;
    unsigned short point; // the UTF-16 unit of `first`; the next units follow on
};

struct PosixBestFit {
    unsigned short unit;
    unsigned short bytes; // one byte, or first << 8 | second
};

#include "platform/codepage_data.inc"

enum { PageCount = (int)(sizeof CodePages / sizeof CodePages[0]) };

// The iconv descriptors, one per code page and one to code page 932, each opened when first
// needed: 0 not yet, -1 not to be had. A descriptor holds the state of the conversion under way,
// and a conversion's messages are imported on several threads at once, so each thread has its
// own set, closed when the thread ends. The set is the C library's block, not one of OsAlloc:
// it outlives every operation a test counts blocks over.
struct Converters {
    iconv_t decoders[PageCount];
    iconv_t toCp932;
};

static pthread_key_t ConvertersKey;
static pthread_once_t ConvertersKeyOnce = PTHREAD_ONCE_INIT;
static int ConvertersKeyMade;

static void CloseConverters(void *block)
{
    Converters *set = (Converters *)block;
    for (int i = 0; i < PageCount; i++)
        if (set->decoders[i] != (iconv_t)0 && set->decoders[i] != (iconv_t)-1)
            iconv_close(set->decoders[i]);
    if (set->toCp932 != (iconv_t)0 && set->toCp932 != (iconv_t)-1)
        iconv_close(set->toCp932);
    free(set);
}

static void MakeConvertersKey(void)
{
    ConvertersKeyMade = pthread_key_create(&ConvertersKey, CloseConverters) == 0;
}

// This thread's set, or null when memory for it runs out.
static Converters *ThreadConverters(void)
{
    pthread_once(&ConvertersKeyOnce, MakeConvertersKey);
    if (!ConvertersKeyMade)
        return 0;
    Converters *set = (Converters *)pthread_getspecific(ConvertersKey);
    if (set)
        return set;
    set = (Converters *)calloc(1, sizeof *set);
    if (set && pthread_setspecific(ConvertersKey, set) != 0) {
        free(set);
        set = 0;
    }
    if (!set)
        errno = ENOMEM;
    return set;
}

static int FindPage(int codePage)
{
    for (int i = 0; i < PageCount; i++)
        if (CodePages[i].codePage == codePage)
            return i;
    return -1;
}

static iconv_t Decoder(int page)
{
    Converters *set = ThreadConverters();
    if (!set)
        return (iconv_t)-1;
    if (set->decoders[page] == (iconv_t)0)
        set->decoders[page] = iconv_open("UTF-32LE", CodePages[page].iconvName);
    return set->decoders[page];
}

static iconv_t ToCp932(void)
{
    Converters *set = ThreadConverters();
    if (!set)
        return (iconv_t)-1;
    if (set->toCp932 == (iconv_t)0)
        set->toCp932 = iconv_open("CP932", "UTF-32LE");
    return set->toCp932;
}

static int IsLeadIn(int page, unsigned char c)
{
    return (CodePages[page].lead[c / 8] >> (c % 8)) & 1;
}

// The override for `unit` of the code page, or -1. The table is sorted by page and unit.
static long FindOverride(int codePage, unsigned int unit)
{
    long lo = 0;
    long hi = (long)(sizeof UnitOverrides / sizeof UnitOverrides[0]) - 1;
    while (lo <= hi) {
        long mid = (lo + hi) / 2;
        const PosixUnitOverride &o = UnitOverrides[mid];
        if (o.codePage < codePage || (o.codePage == codePage && o.last < unit))
            lo = mid + 1;
        else if (o.codePage > codePage || o.first > unit)
            hi = mid - 1;
        else
            return (long)o.point + (long)(unit - o.first);
    }
    return -1;
}

// One unit of a code page (a byte, or lead << 8 | trail) to its code point.
static unsigned int DecodeUnit(int page, unsigned int unit)
{
    long fixed = FindOverride(CodePages[page].codePage, unit);
    if (fixed >= 0)
        return (unsigned int)fixed;
    if (unit < 0x80)
        return unit;
    unsigned char bytes[3];
    size_t length = 0;
    unsigned int trail = unit & 0xFF;
    if (unit > 0xFF && CodePages[page].jisX0212Trail && trail >= 0x21 && trail <= 0x7E) {
        // 20932 writes a JIS X 0212 character as lead and a 7-bit trail; EUC-JP as 8F, lead
        // and trail with the high bit.
        bytes[length++] = 0x8F;
        bytes[length++] = (unsigned char)(unit >> 8);
        bytes[length++] = (unsigned char)(trail | 0x80);
    } else if (unit > 0xFF) {
        bytes[length++] = (unsigned char)(unit >> 8);
        bytes[length++] = (unsigned char)trail;
    } else {
        bytes[length++] = (unsigned char)unit;
    }
    iconv_t cd = Decoder(page);
    unsigned char out[16];
    char *inp = (char *)bytes;
    size_t inLeft = length;
    char *outp = (char *)out;
    size_t outLeft = sizeof out;
    iconv(cd, 0, 0, 0, 0);
    // Exactly one code point, the flush of a converter that waits for a combining mark
    // included; anything else is a unit the code page does not define.
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == (size_t)-1 || inLeft != 0 ||
        iconv(cd, 0, 0, &outp, &outLeft) == (size_t)-1 || sizeof out - outLeft != 4)
        return CodePages[page].defaultChar;
    return out[0] | (out[1] << 8) | (out[2] << 16) | ((unsigned int)out[3] << 24);
}

// Splits the `length` bytes at `s` into units as Windows does: a lead byte takes the byte
// after it unless the text ends there or that byte is NUL. Writes one code point per unit
// into `out` and returns their number.
static long DecodePage(int page, const unsigned char *s, long length, unsigned int *out)
{
    long n = 0;
    for (long i = 0; i < length; i++) {
        unsigned int unit = s[i];
        if (IsLeadIn(page, s[i]) && i + 1 < length && s[i + 1]) {
            unit = unit << 8 | s[i + 1];
            i++;
        }
        out[n++] = DecodeUnit(page, unit);
    }
    return n;
}

// One code point to code page 932: Windows' best-fit forms first, then iconv; what neither
// has becomes '?', as WideCharToMultiByte writes the code page's default character.
static int EncodeCp932(iconv_t toCp932, unsigned int cp, char *out)
{
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    // Windows converts from UTF-16 one unit at a time, so a character beyond U+FFFF (none is
    // in code page 932) becomes one '?' for each half of its surrogate pair.
    if (cp > 0xFFFF) {
        out[0] = '?';
        out[1] = '?';
        return 2;
    }
    long lo = 0;
    long hi = (long)(sizeof BestFit932 / sizeof BestFit932[0]) - 1;
    while (lo <= hi) {
        long mid = (lo + hi) / 2;
        if (BestFit932[mid].unit < cp) {
            lo = mid + 1;
        } else if (BestFit932[mid].unit > cp) {
            hi = mid - 1;
        } else {
            unsigned int bytes = BestFit932[mid].bytes;
            if (bytes > 0xFF) {
                out[0] = (char)(bytes >> 8);
                out[1] = (char)bytes;
                return 2;
            }
            out[0] = (char)bytes;
            return 1;
        }
    }
    unsigned char in[4] = {(unsigned char)cp, (unsigned char)(cp >> 8), (unsigned char)(cp >> 16),
                           (unsigned char)(cp >> 24)};
    char *inp = (char *)in;
    size_t inLeft = 4;
    char buf[8];
    char *outp = buf;
    size_t outLeft = sizeof buf;
    iconv(toCp932, 0, 0, 0, 0);
    if (iconv(toCp932, &inp, &inLeft, &outp, &outLeft) == (size_t)-1 || inLeft != 0) {
        out[0] = '?';
        return 1;
    }
    int len = (int)(outp - buf);
    memcpy(out, buf, (size_t)len);
    return len;
}

int OsCodePageAvailable(int codePage)
{
    if (ToCp932() == (iconv_t)-1)
        return 0;
    if (codePage == OsCodePageUtf7 || codePage == OsCodePageUtf8)
        return 1;
    int page = FindPage(codePage);
    return page >= 0 && Decoder(page) != (iconv_t)-1;
}

// The code points of the `length` bytes at `text` in `codePage` (available), as
// MultiByteToWideChar reads them, in a new block (free with OsFree), their number in
// *countOut; null when memory runs out. Code points never outnumber the input bytes.
static unsigned int *DecodeToPoints(const char *text, long length, int codePage, long *countOut)
{
    int page = codePage == OsCodePageUtf7 || codePage == OsCodePageUtf8 ? -1 : FindPage(codePage);
    unsigned int *points = (unsigned int *)OsAllocUninit((length + 1) * (long)sizeof(unsigned int));
    if (!points)
        return 0;
    const unsigned char *s = (const unsigned char *)text;
    *countOut = codePage == OsCodePageUtf7   ? DecodeUtf7(s, length, points)
                : codePage == OsCodePageUtf8 ? DecodeUtf8(s, length, points)
                                             : DecodePage(page, s, length, points);
    return points;
}

char *OsConvertToAnsi(const char *text, long length, int codePage, long *lengthOut)
{
    if (!OsCodePageAvailable(codePage))
        return 0;
    if (length == 0) {
        char *empty = (char *)OsAlloc(1);
        if (empty && lengthOut)
            *lengthOut = 0;
        return empty;
    }
    iconv_t toCp932 = ToCp932();
    long count = 0;
    unsigned int *points = DecodeToPoints(text, length, codePage, &count);
    if (!points)
        return 0;
    // Text that gives no character at all (a UTF-7 "+" alone) is a failed conversion on
    // Windows, as MultiByteToWideChar then returns 0. Each code point becomes at most 2 bytes
    // of 932.
    char *result = count > 0 ? (char *)OsAllocUninit(count * 2 + 1) : 0;
    if (!result) {
        OsFree(points);
        return 0;
    }
    long n = 0;
    for (long i = 0; i < count; i++)
        n += EncodeCp932(toCp932, points[i], result + n);
    result[n] = 0;
    OsFree(points);
    if (lengthOut)
        *lengthOut = n;
    return result;
}

static int EncodeUtf8(unsigned int cp, char *out)
{
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (char)(0xE0 | (cp >> 12));
        out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | (cp >> 18));
    out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

char *OsConvertToUtf8(const char *text, long length, int codePage, long *lengthOut)
{
    // The ANSI code page is 932 here.
    if (codePage == OsCodePageAnsi)
        codePage = 932;
    if (!OsCodePageAvailable(codePage))
        return 0;
    long count = 0;
    unsigned int *points = DecodeToPoints(text, length, codePage, &count);
    if (!points)
        return 0;
    // As OsConvertToAnsi: a non-empty text that gives no character fails.
    char *result = count > 0 || length == 0 ? (char *)OsAllocUninit(count * 4 + 1) : 0;
    if (!result) {
        OsFree(points);
        return 0;
    }
    long n = 0;
    for (long i = 0; i < count; i++)
        n += EncodeUtf8(points[i], result + n);
    result[n] = 0;
    OsFree(points);
    if (lengthOut)
        *lengthOut = n;
    return result;
}
