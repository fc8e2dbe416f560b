// The platform layer on POSIX: the C library, POSIX files and glibc's iconv. The ANSI code page
// is always 932 here, so the mailbox files this build writes are Shift_JIS on any machine, and
// dates are formatted the way Japanese Windows formats them by default.
#include "platform/platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform_fault.h"
#include "platform/platform_path.h"

// ---- Memory -------------------------------------------------------------------------------

// The failed allocations of each thread, read by OsAllocFailures: a conversion imports on
// several threads at once, and each import reads the failures of its own.
static __thread long AllocFailures;

void *OsAlloc(long size)
{
    if (size < 0 || OsFaultHits(OsFaultAlloc)) {
        AllocFailures++;
        errno = ENOMEM;
        return 0;
    }
    void *block = calloc(1, size ? (size_t)size : 1);
    if (block)
        OsCountBlock(1);
    else
        AllocFailures++;
    return block;
}

void *OsAllocUninit(long size)
{
    if (size < 0 || OsFaultHits(OsFaultAlloc)) {
        AllocFailures++;
        errno = ENOMEM;
        return 0;
    }
    void *block = malloc(size ? (size_t)size : 1);
    if (block)
        OsCountBlock(1);
    else
        AllocFailures++;
    return block;
}

void *OsRealloc(void *block, long size)
{
    if (size < 0 || OsFaultHits(OsFaultAlloc)) {
        AllocFailures++;
        errno = ENOMEM;
        return 0;
    }
    void *grown = realloc(block, size ? (size_t)size : 1);
    if (grown && !block)
        OsCountBlock(1);
    if (!grown)
        AllocFailures++;
    return grown;
}

long OsAllocFailures(void)
{
    return AllocFailures;
}

void OsFree(void *block)
{
    if (!block)
        return;
    OsCountBlock(-1);
    free(block);
}

// ---- Text ---------------------------------------------------------------------------------

static long CountedLength(const char *text, long length)
{
    return length < 0 ? (long)strlen(text) : length;
}

static unsigned char FoldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c;
}

int OsCompareText(const char *a, long aLength, const char *b, long bLength, int ignoreCase)
{
    long aLen = CountedLength(a, aLength);
    long bLen = CountedLength(b, bLength);
    long n = aLen < bLen ? aLen : bLen;
    for (long i = 0; i < n; i++) {
        unsigned char ca = (unsigned char)a[i];
        unsigned char cb = (unsigned char)b[i];
        if (ignoreCase) {
            ca = FoldAscii(ca);
            cb = FoldAscii(cb);
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (aLen == bLen)
        return 0;
    return aLen < bLen ? -1 : 1;
}

int OsCompareNoCase(const char *a, const char *b)
{
    return OsCompareText(a, -1, b, -1, 1);
}

int OsIsLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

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
    unsigned char in[4] = {(unsigned char)cp, (unsigned char)(cp >> 8),
                           (unsigned char)(cp >> 16), (unsigned char)(cp >> 24)};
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

char *OsAnsiToUtf8(const char *text, long length, long *lengthOut)
{
    int page = FindPage(932);
    if (page < 0 || Decoder(page) == (iconv_t)-1)
        return 0;
    // A unit of code page 932 (one or two bytes) is one UTF-16 unit, at most 3 bytes of UTF-8.
    unsigned int *points = (unsigned int *)OsAllocUninit((length + 1) * (long)sizeof(unsigned int));
    if (!points)
        return 0;
    long count = DecodePage(page, (const unsigned char *)text, length, points);
    char *result = (char *)OsAllocUninit(count * 3 + 1);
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

// ---- Files --------------------------------------------------------------------------------

long long OsFileSize(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return (long long)st.st_size;
}

// open(2) for reading, or -1 with errno set, as a file held open elsewhere fails on Windows
// when the fault injector says so.
static int OpenForReading(const char *path, int flags)
{
    int fd = open(path, flags, 0666);
    if (fd >= 0 && OsFaultHits(OsFaultOpen)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

static int ReadFully(int fd, char *buffer, long size)
{
    if (OsFaultHits(OsFaultRead)) {
        errno = EIO;
        return 0;
    }
    long done = 0;
    while (done < size) {
        ssize_t got = read(fd, buffer + done, (size_t)(size - done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        if (got == 0)
            break;
        done += got;
    }
    return 1;
}

char *OsReadFile(const char *path, long size)
{
    if (size < 0)
        return 0;
    int fd = OpenForReading(path, O_RDONLY);
    if (fd < 0)
        return 0;
    char *block = (char *)OsAlloc(size + 1);
    if (!block || !ReadFully(fd, block, size)) {
        OsFree(block);
        close(fd);
        return 0;
    }
    close(fd);
    return block;
}

static void StoreFileId(const struct stat *st, OsFileId *idOut)
{
    idOut->volume = (unsigned long long)st->st_dev;
    idOut->index = (unsigned long long)st->st_ino;
}

int OsGetFileId(const char *path, OsFileId *idOut)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    StoreFileId(&st, idOut);
    return 1;
}

// 1 when a file of this mode is something other than a regular file or a folder: a pipe, a
// device or a socket, which no message file is, and whose read could wait for ever or never end.
static int IsNoRegularFile(mode_t mode)
{
    return !S_ISREG(mode) && !S_ISDIR(mode);
}

char *OsReadWholeFile(const char *path, long largest, long long *sizeOut, OsFileId *idOut)
{
    *sizeOut = -1;
    // Looked at before the open, and the open does not wait: opening a pipe for reading would
    // wait for a writer.
    struct stat st;
    if (stat(path, &st) == 0 && IsNoRegularFile(st.st_mode)) {
        *sizeOut = -2;
        errno = 0;
        return 0;
    }
    int fd = OpenForReading(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return 0;
    char *block = 0;
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
        goto fail;
    }
    if (IsNoRegularFile(st.st_mode)) {
        close(fd); // made one meanwhile
        *sizeOut = -2;
        errno = 0;
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
        goto fail;
    }
    if (idOut)
        StoreFileId(&st, idOut);
    if (st.st_size > largest) {
        close(fd);
        *sizeOut = (long long)st.st_size;
        return 0;
    }
    block = (char *)OsAllocUninit((long)st.st_size + 1);
    if (!block) {
        error = errno;
        goto fail;
    }
    if (OsFaultHits(OsFaultRead)) {
        error = EIO;
        goto fail;
    }
    {
        long got = 0;
        while (got < (long)st.st_size) {
            ssize_t part = read(fd, block + got, (size_t)((long)st.st_size - got));
            if (part < 0 && errno == EINTR)
                continue;
            if (part < 0) {
                error = errno;
                goto fail;
            }
            if (part == 0)
                break;
            got += (long)part;
        }
        block[got] = 0;
        close(fd);
        *sizeOut = got;
        return block;
    }
fail:
    OsFree(block);
    close(fd);
    errno = error;
    return 0;
}

char *OsReadFileCreating(const char *path, long *lengthOut)
{
    int fd = OpenForReading(path, O_RDONLY | O_CREAT);
    if (fd < 0)
        return 0;
    struct stat st;
    char *block = 0;
    if (fstat(fd, &st) != 0 || st.st_size > 0x7FFFFFFE)
        goto fail;
    block = (char *)OsAlloc((long)st.st_size + 1);
    if (!block || !ReadFully(fd, block, (long)st.st_size))
        goto fail;
    close(fd);
    *lengthOut = (long)st.st_size;
    return block;
fail:
    OsFree(block);
    close(fd);
    return 0;
}

int OsMapFile(const char *path, OsMappedFile *view)
{
    memset(view, 0, sizeof *view);
    int fd = OpenForReading(path, O_RDONLY);
    if (fd < 0)
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        close(fd);
        return 0;
    }
    void *data = MAP_FAILED;
    if (OsFaultHits(OsFaultMap))
        errno = ENOMEM;
    else
        data = mmap(0, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return 0;
    }
    view->data = (const char *)data;
    view->size = (long long)st.st_size;
    view->file = (void *)(long)(fd + 1);
    view->mapping = data;
    return 1;
}

void OsUnmapFile(OsMappedFile *view)
{
    if (view->mapping)
        munmap(view->mapping, (size_t)view->size);
    if (view->file)
        close((int)(long)view->file - 1);
    memset(view, 0, sizeof *view);
}

OsFile *OsOpenFile(const char *path)
{
    int fd = OpenForReading(path, O_RDONLY);
    if (fd < 0)
        return 0;
    // The descriptor, one up so that descriptor 0 is no null file.
    return (OsFile *)(long)(fd + 1);
}

long OsReadFilePiece(OsFile *file, char *buffer, long size)
{
    int fd = (int)(long)file - 1;
    if (OsFaultHits(OsFaultRead)) {
        errno = EIO;
        return -1;
    }
    long done = 0;
    while (done < size) {
        ssize_t got = read(fd, buffer + done, (size_t)(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += (long)got;
    }
    return done;
}

void OsCloseFile(OsFile *file)
{
    if (file)
        close((int)(long)file - 1);
}

static int WriteFully(int fd, const char *data, long length)
{
    long done = 0;
    while (done < length) {
        if (OsFaultHits(OsFaultWrite)) {
            errno = EIO;
            return 0;
        }
        long want = length - done;
        // A short write is what a full disk gives: fewer bytes stored than asked.
        long ask = OsFaultHits(OsFaultShortWrite) ? want / 2 : want;
        ssize_t put = write(fd, data + done, (size_t)ask);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        if (put != want) {
            errno = ENOSPC;
            return 0;
        }
        done += put;
    }
    return 1;
}

// Records a failure of an injected fault or a refusal, with the code the system would give.
static int FailWith(int error)
{
    errno = error;
    return 0;
}

struct OsReplacement {
    int fd;
    long long written;  // bytes written so far
    long long started;  // bytes whose write-back has been started
    char *temp;   // the temporary file beside the target
    char *target; // both in the same block as the record
    const char *backup; // OsKeepReplacedFile's, or null
    int *backupKept;
    char *folder; // the folder that holds them, made before the move needs it
};

OsReplacement *OsBeginReplacement(const char *path)
{
    struct stat st;
    mode_t mode = 0666;
    if (stat(path, &st) == 0) {
        // Windows refuses to replace a read-only file; so does this layer, whoever runs it.
        if (S_ISDIR(st.st_mode)) {
            FailWith(EISDIR);
            return 0;
        }
        if (!(st.st_mode & S_IWUSR)) {
            FailWith(EACCES);
            return 0;
        }
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    // The target's own name and OS_TEMP_FILE_SUFFIX: beside it, and known to OsRemoveLeftovers.
    static const char TempName[] = OS_TEMP_FILE_SUFFIX "XXXXXX";
    size_t pathLen = strlen(path);
    long size =
        (long)(sizeof(OsReplacement) + pathLen + sizeof TempName + pathLen + 1 + pathLen + 2);
    OsReplacement *r = (OsReplacement *)OsAllocUninit(size);
    if (!r)
        return 0;
    r->temp = (char *)(r + 1);
    memcpy(r->temp, path, pathLen);
    memcpy(r->temp + pathLen, TempName, sizeof TempName);
    r->target = r->temp + pathLen + sizeof TempName;
    memcpy(r->target, path, pathLen + 1);
    r->folder = r->target + pathLen + 1;
    const char *slash = strrchr(path, '/');
    size_t folderLen = !slash ? 0 : slash == path ? 1 : (size_t)(slash - path);
    memcpy(r->folder, folderLen ? path : ".", folderLen ? folderLen : 1);
    r->folder[folderLen ? folderLen : 1] = 0;

    r->fd = -1;
    r->written = r->started = 0;
    r->backup = 0;
    r->backupKept = 0;
    if (OsFaultHits(OsFaultCreate))
        errno = EACCES;
    else
        r->fd = mkstemp(r->temp);
    if (r->fd < 0) {
        int error = errno;
        OsFree(r);
        FailWith(error);
        return 0;
    }
    if (fchmod(r->fd, mode) != 0) {
        OsAbortReplacement(r);
        return 0;
    }
    return r;
}

// How much written text waits before its way to the disk is started. The replacement must be on
// the disk before it takes the old file's name; left to the page cache, all of it would be
// written only then, by the fsync, while nothing else happens. Started as it comes, the disk
// writes while the caller formats the rest, and the fsync waits for the last stretch only.
static const long long WriteBackStretch = 8LL << 20;

int OsWriteReplacement(OsReplacement *replacement, const char *data, long length)
{
    OsReplacement *r = replacement;
    if (!WriteFully(r->fd, data, length))
        return 0;
    r->written += length;
#ifdef SYNC_FILE_RANGE_WRITE
    if (r->written - r->started >= WriteBackStretch) {
        // Only a start: it neither waits nor promises anything; the fsync still does.
        sync_file_range(r->fd, r->started, r->written - r->started, SYNC_FILE_RANGE_WRITE);
        r->started = r->written;
    }
#endif
    return 1;
}

void OsKeepReplacedFile(OsReplacement *replacement, const char *backupPath, int *keptOut)
{
    replacement->backup = backupPath;
    replacement->backupKept = keptOut;
    *keptOut = 0;
}

// Whether a file at `path` would take the backup's place: not a directory. Returns 1, or 0
// with errno.
static int BackupNameUsable(const char *path)
{
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode))
        return FailWith(EISDIR);
    return 1;
}

// Whether the target holds anything to keep: a missing or empty file has nothing.
static int HoldsBytes(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && st.st_size > 0;
}

int OsCanKeepReplacedFile(const char *path, const char *backupPath)
{
    return !HoldsBytes(path) || BackupNameUsable(backupPath);
}

// Gives the target its backup's name too, just before the move: a second link to the same
// file, so nothing is copied; where the file system has no hard links, the target itself is
// renamed (*renamedOut set: the move's failure must bring it back). The previous backup goes.
// Returns 1 (also when there is nothing to keep), or 0 with errno, the target untouched.
static int KeepReplacedFile(OsReplacement *r, int *renamedOut)
{
    if (!HoldsBytes(r->target))
        return 1;
    if (!BackupNameUsable(r->backup))
        return 0;
    if (unlink(r->backup) != 0 && errno != ENOENT)
        return 0;
    if (OsFaultHits(OsFaultLink) || link(r->target, r->backup) != 0) {
        if (rename(r->target, r->backup) != 0)
            return 0;
        *renamedOut = 1;
    }
    *r->backupKept = 1;
    return 1;
}

// Flushes the folder that holds the target, so that its entry, the new file's name, is on the
// disk too: without it a power loss right after the rename can bring back the old file or leave
// neither. Returns 1, or 0 (errno says why).
static int SyncFolder(const char *folder)
{
    if (OsFaultHits(OsFaultFolderSync))
        return FailWith(EIO);
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int ok = fsync(fd) == 0;
    int error = errno;
    close(fd);
    errno = error;
    return ok;
}

int OsCommitReplacement(OsReplacement *replacement)
{
    OsReplacement *r = replacement;
    int ok = 1;
    if (OsFaultHits(OsFaultFlush))
        ok = FailWith(EIO);
    else if (fsync(r->fd) != 0)
        ok = 0;
    // The first failure's code is the one that explains the result.
    int error = ok ? 0 : errno;
    if (close(r->fd) != 0) {
        error = ok ? errno : error;
        ok = 0;
    } else if (OsFaultHits(OsFaultClose)) {
        error = ok ? EIO : error;
        ok = 0;
    }
    int renamed = 0;
    if (ok && r->backup && !KeepReplacedFile(r, &renamed)) {
        error = errno;
        ok = 0;
    }
    if (ok && OsFaultHits(OsFaultMove))
        ok = FailWith(EACCES);
    else if (ok && rename(r->temp, r->target) != 0)
        ok = 0;
    if (ok == 0 && error == 0)
        error = errno;
    if (!ok) {
        unlink(r->temp);
        if (renamed) {
            // The old file went to the backup's name for the move that failed: it comes back.
            rename(r->backup, r->target);
            *r->backupKept = 0;
        }
    } else if (!SyncFolder(r->folder)) {
        ok = -1;
        error = errno;
    }
    OsFree(r);
    if (ok != 1)
        errno = error;
    return ok;
}

void OsAbortReplacement(OsReplacement *replacement)
{
    if (!replacement)
        return;
    // The clean-up keeps the code of the failure that led to it.
    int error = errno;
    close(replacement->fd);
    unlink(replacement->temp);
    OsFree(replacement);
    errno = error;
}

// 1 when `name` is the file name part of `path` and OS_TEMP_FILE_SUFFIX and six more bytes.
static int IsTempFileName(const char *name, const char *base, size_t baseLen)
{
    static const char Suffix[] = OS_TEMP_FILE_SUFFIX;
    size_t suffixLen = sizeof Suffix - 1;
    return strlen(name) == baseLen + suffixLen + 6 && memcmp(name, base, baseLen) == 0 &&
           memcmp(name + baseLen, Suffix, suffixLen) == 0;
}

int OsRemoveLeftovers(const char *path)
{
    const char *slash = strrchr(path, '/');
    const char *base = slash ? slash + 1 : path;
    size_t baseLen = strlen(base);
    size_t dirLen = slash ? (size_t)(slash - path + 1) : 0;
    char *dirPath = (char *)OsAllocUninit((long)(dirLen + 2));
    if (!dirPath)
        return -1;
    if (dirLen) {
        memcpy(dirPath, path, dirLen);
        dirPath[dirLen] = 0;
    } else {
        dirPath[0] = '.';
        dirPath[1] = 0;
    }
    DIR *dir = 0;
    if (OsFaultHits(OsFaultList))
        errno = EACCES;
    else
        dir = opendir(dirPath);
    OsFree(dirPath);
    if (!dir)
        return -1;
    int removed = 0, error = 0;
    struct dirent *entry;
    while ((entry = readdir(dir)) != 0) {
        if (!IsTempFileName(entry->d_name, base, baseLen))
            continue;
        // Relative to the folder listed, and never through a link of that name.
        struct stat st;
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        if (unlinkat(dirfd(dir), entry->d_name, 0) == 0)
            removed++;
        else if (errno != ENOENT)
            error = errno;
    }
    closedir(dir);
    if (error) {
        errno = error;
        return -1;
    }
    return removed;
}

int OsFollowLink(const char *path, char **targetOut)
{
    *targetOut = 0;
    char *current = 0; // the file the chain has reached, past `path`
    for (int hops = 0;; hops++) {
        const char *at = current ? current : path;
        struct stat st;
        if (lstat(at, &st) != 0) {
            if (!current)
                return 1; // nothing there: a new file
            OsFree(current);
            return 0; // a link that points nowhere (errno from lstat)
        }
        if (!S_ISLNK(st.st_mode)) {
            *targetOut = current;
            return 1;
        }
        if (hops >= 40) {
            OsFree(current);
            return FailWith(ELOOP);
        }
        char *link = (char *)OsAllocUninit((long)st.st_size + 2);
        if (!link) {
            OsFree(current);
            return 0;
        }
        ssize_t len = readlink(at, link, (size_t)st.st_size + 1);
        if (len < 0 || len > st.st_size) {
            int error = len < 0 ? errno : EAGAIN; // changed meanwhile
            OsFree(link);
            OsFree(current);
            return FailWith(error);
        }
        link[len] = 0;
        // A relative link is relative to the folder that holds it.
        const char *slash = strrchr(at, '/');
        size_t dirLen = link[0] == '/' || !slash ? 0 : (size_t)(slash - at + 1);
        char *next = (char *)OsAllocUninit((long)(dirLen + (size_t)len + 1));
        if (next) {
            memcpy(next, at, dirLen);
            memcpy(next + dirLen, link, (size_t)len + 1);
        }
        OsFree(link);
        OsFree(current);
        if (!next)
            return 0;
        current = next;
    }
}

int OsIsDirectory(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int OsFindLongName(const char *path, char *nameOut, int size)
{
    struct stat st;
    if (size <= 0 || stat(path, &st) != 0)
        return 0;
    // The name starts after the last separator, as FindFirstFileA reports it.
    OsPathParts parts;
    OsSplitPath(path, &parts);
    const char *name = path + parts.dirEnd;
    size_t len = (size_t)(parts.length - parts.dirEnd);
    if (len > (size_t)size - 1)
        len = (size_t)size - 1;
    memcpy(nameOut, name, len);
    nameOut[len] = 0;
    return 1;
}

// ---- Paths --------------------------------------------------------------------------------

const char OsPathSeparator = '/';

int OsEndsInSeparator(const char *directory)
{
    // Only '/' separates in the file system; "C:" and a final '\' are parts of a name here.
    size_t len = strlen(directory);
    return len == 0 || directory[len - 1] == '/';
}

// ---- Time ---------------------------------------------------------------------------------

int OsLocalUtcOffset(void)
{
    time_t now = time(0);
    struct tm local;
    if (!localtime_r(&now, &local))
        return 540;
    return (int)(local.tm_gmtoff / 60);
}

static int IsLeapYear(long year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

static int DaysInMonth(long year, int month)
{
    static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

static int IsValidDate(const OsCalendar *c)
{
    return c->year >= 1601 && c->year <= 30827 && c->month >= 1 && c->month <= 12 &&
           c->day >= 1 && c->day <= DaysInMonth(c->year, c->month);
}

static int IsValidTime(const OsCalendar *c)
{
    return c->hour <= 23 && c->minute <= 59 && c->second <= 59 && c->milliseconds <= 999;
}

// Days from 1601-01-01 to the given date (proleptic Gregorian).
static long long DaysSince1601(long year, int month, int day)
{
    long y = year - 1601;
    long long days = 365LL * y + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; m++)
        days += DaysInMonth(year, m);
    return days + day - 1;
}

static const unsigned long long TicksPerDay = 864000000000ULL;

int OsCalendarToTime(const OsCalendar *calendar, unsigned long long *timeOut)
{
    if (!IsValidDate(calendar) || !IsValidTime(calendar))
        return 0;
    unsigned long long days =
        (unsigned long long)DaysSince1601(calendar->year, calendar->month, calendar->day);
    unsigned long long ms = ((calendar->hour * 60ULL + calendar->minute) * 60ULL +
                             calendar->second) * 1000ULL + calendar->milliseconds;
    *timeOut = days * TicksPerDay + ms * 10000ULL;
    return 1;
}

int OsTimeToCalendar(unsigned long long time, OsCalendar *calendarOut)
{
    if (time >> 63)
        return 0;
    unsigned long long days = time / TicksPerDay;
    unsigned long long rest = time % TicksPerDay;
    OsCalendar c;
    memset(&c, 0, sizeof c);
    // 1601-01-01 was a Monday.
    c.dayOfWeek = (unsigned short)((days + 1) % 7);
    long year = 1601;
    // 400 Gregorian years are 146097 days.
    year += (long)(days / 146097) * 400;
    days %= 146097;
    for (;;) {
        unsigned long long yearDays = IsLeapYear(year) ? 366 : 365;
        if (days < yearDays)
            break;
        days -= yearDays;
        year++;
    }
    int month = 1;
    while (days >= (unsigned long long)DaysInMonth(year, month)) {
        days -= (unsigned long long)DaysInMonth(year, month);
        month++;
    }
    c.year = (unsigned short)year;
    c.month = (unsigned short)month;
    c.day = (unsigned short)(days + 1);
    unsigned long long ms = rest / 10000ULL;
    c.milliseconds = (unsigned short)(ms % 1000);
    ms /= 1000;
    c.second = (unsigned short)(ms % 60);
    ms /= 60;
    c.minute = (unsigned short)(ms % 60);
    c.hour = (unsigned short)(ms / 60);
    *calendarOut = c;
    return 1;
}

static int FormatInto(char *out, int size, const char *text)
{
    int len = (int)strlen(text);
    if (size <= len)
        return 0;
    memcpy(out, text, (size_t)len + 1);
    return len + 1;
}

int OsFormatShortDate(const OsCalendar *calendar, char *out, int size)
{
    if (!IsValidDate(calendar))
        return 0;
    char text[32];
    snprintf(text, sizeof text, "%04u/%02u/%02u", calendar->year, calendar->month, calendar->day);
    return FormatInto(out, size, text);
}

int OsFormatTime(const OsCalendar *calendar, char *out, int size)
{
    if (!IsValidTime(calendar))
        return 0;
    char text[32];
    snprintf(text, sizeof text, "%u:%02u:%02u", calendar->hour, calendar->minute,
             calendar->second);
    return FormatInto(out, size, text);
}

// ---- Errors -------------------------------------------------------------------------------

int OsLastError(void)
{
    return errno;
}

void OsClearLastError(void)
{
    errno = 0;
}

int OsIsOutOfMemory(int error)
{
    return error == ENOMEM;
}

int OsFormatError(int error, char *out, int size)
{
    // strerror's buffer is shared; only a front calls this, on its one thread.
    const char *text = strerror(error);
    int len = snprintf(out, (size_t)size, "%s", text ? text : "");
    if (len <= 0 || !text || strncmp(text, "Unknown error", 13) == 0)
        len = snprintf(out, (size_t)size, "error %d", error);
    return len < size ? len : size - 1;
}
