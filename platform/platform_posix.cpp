// The platform layer on POSIX: the C library, POSIX files and glibc's iconv. The ANSI code page
// is always 932 here, so the mailbox files this build writes are Shift_JIS on any machine, and
// dates are formatted the way Japanese Windows formats them by default.
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform_fault.h"

// ---- Memory -------------------------------------------------------------------------------

// Read by OsAllocFailures; only failures write it.
static long AllocFailures;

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

// Decodes UTF-8 into code points as Windows' MultiByteToWideChar does: an invalid or truncated
// sequence gives U+FFFD for its maximal valid prefix (at least one byte).
static long DecodeUtf8(const unsigned char *s, long length, unsigned int *out)
{
    long n = 0;
    long i = 0;
    while (i < length) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out[n++] = c;
            i++;
            continue;
        }
        int need;
        unsigned int cp;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        } else {
            out[n++] = 0xFFFD;
            i++;
            continue;
        }
        long j = i + 1;
        int got = 0;
        while (got < need && j < length) {
            unsigned char t = s[j];
            if (t < lo || t > hi)
                break;
            cp = (cp << 6) | (t & 0x3F);
            lo = 0x80;
            hi = 0xBF;
            j++;
            got++;
        }
        out[n++] = got == need ? cp : 0xFFFD;
        i = j;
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

// Decodes UTF-7 (RFC 2152) into code points: "+" opens a run of modified base64 holding
// UTF-16, which ends at the first character outside the alphabet; a "-" ending it is absorbed,
// and "+-" is a plus sign. Surrogate pairs are joined; a lone surrogate gives U+FFFD.
static long DecodeUtf7(const unsigned char *s, long length, unsigned int *out)
{
    long n = 0;
    long i = 0;
    unsigned int high = 0;
    while (i < length) {
        unsigned char c = s[i];
        if (c != '+') {
            out[n++] = c;
            i++;
            continue;
        }
        i++;
        if (i < length && s[i] == '-') {
            out[n++] = '+';
            i++;
            continue;
        }
        unsigned int bits = 0;
        int bitCount = 0;
        while (i < length && Base64Value(s[i]) >= 0) {
            bits = (bits << 6) | (unsigned int)Base64Value(s[i]);
            bitCount += 6;
            i++;
            if (bitCount >= 16) {
                bitCount -= 16;
                unsigned int unit = (bits >> bitCount) & 0xFFFF;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (high)
                        out[n++] = 0xFFFD;
                    high = unit;
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    out[n++] = high ? 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00) : 0xFFFD;
                    high = 0;
                } else {
                    if (high)
                        out[n++] = 0xFFFD;
                    high = 0;
                    out[n++] = unit;
                }
            }
        }
        if (high) {
            out[n++] = 0xFFFD;
            high = 0;
        }
        if (i < length && s[i] == '-')
            i++;
    }
    return n;
}

// One code point to code page 932 through iconv; unmappable characters become '?', as
// WideCharToMultiByte writes the code page's default character.
static iconv_t ToCp932 = (iconv_t)-1;
static iconv_t FromCp932 = (iconv_t)-1;

static int OpenConverters(void)
{
    if (ToCp932 == (iconv_t)-1)
        ToCp932 = iconv_open("CP932", "UTF-32LE");
    if (FromCp932 == (iconv_t)-1)
        FromCp932 = iconv_open("UTF-32LE", "CP932");
    return ToCp932 != (iconv_t)-1 && FromCp932 != (iconv_t)-1;
}

static int EncodeCp932(unsigned int cp, char *out)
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
    unsigned char in[4] = {(unsigned char)cp, (unsigned char)(cp >> 8),
                           (unsigned char)(cp >> 16), (unsigned char)(cp >> 24)};
    char *inp = (char *)in;
    size_t inLeft = 4;
    char buf[8];
    char *outp = buf;
    size_t outLeft = sizeof buf;
    iconv(ToCp932, 0, 0, 0, 0);
    if (iconv(ToCp932, &inp, &inLeft, &outp, &outLeft) == (size_t)-1 || inLeft != 0) {
        out[0] = '?';
        return 1;
    }
    int len = (int)(outp - buf);
    memcpy(out, buf, (size_t)len);
    return len;
}

char *OsConvertToAnsi(const char *text, long length, int codePage, long *lengthOut)
{
    if (!OpenConverters())
        return 0;
    // Code points never outnumber the input bytes; each becomes at most 2 bytes of 932.
    unsigned int *points = (unsigned int *)OsAllocUninit((length + 1) * (long)sizeof(unsigned int));
    if (!points)
        return 0;
    long count = codePage == OsCodePageUtf7
                     ? DecodeUtf7((const unsigned char *)text, length, points)
                     : DecodeUtf8((const unsigned char *)text, length, points);
    char *result = (char *)OsAllocUninit(count * 2 + 1);
    if (!result) {
        OsFree(points);
        return 0;
    }
    long n = 0;
    for (long i = 0; i < count; i++)
        n += EncodeCp932(points[i], result + n);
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

// One character of code page 932 (one or two bytes) to a code point; bytes that form no
// character become U+30FB, the default character Windows uses for this code page.
static unsigned int DecodeCp932(const unsigned char *s, int len)
{
    if (len == 1 && s[0] < 0x80)
        return s[0];
    unsigned char out[4];
    char *inp = (char *)s;
    size_t inLeft = (size_t)len;
    char *outp = (char *)out;
    size_t outLeft = sizeof out;
    iconv(FromCp932, 0, 0, 0, 0);
    if (iconv(FromCp932, &inp, &inLeft, &outp, &outLeft) == (size_t)-1 || outLeft != 0)
        return 0x30FB;
    return out[0] | (out[1] << 8) | (out[2] << 16) | ((unsigned int)out[3] << 24);
}

char *OsAnsiToUtf8(const char *text, long length, long *lengthOut)
{
    if (!OpenConverters())
        return 0;
    // A one-byte character grows to at most 3 bytes (half-width katakana), a two-byte one too.
    char *result = (char *)OsAllocUninit(length * 3 + 1);
    if (!result)
        return 0;
    const unsigned char *s = (const unsigned char *)text;
    long n = 0;
    long i = 0;
    while (i < length) {
        int len = (OsIsLeadByte(s[i]) && i + 1 < length) ? 2 : 1;
        n += EncodeUtf8(DecodeCp932(s + i, len), result + n);
        i += len;
    }
    result[n] = 0;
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

static int ReadFully(int fd, char *buffer, long size)
{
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
    int fd = open(path, O_RDONLY);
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

char *OsReadFileCreating(const char *path, long *lengthOut)
{
    int fd = open(path, O_RDONLY | O_CREAT, 0666);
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
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        close(fd);
        return 0;
    }
    void *data = mmap(0, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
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

int OsReplaceFile(const char *path, const char *data, long length)
{
    struct stat st;
    mode_t mode = 0666;
    if (stat(path, &st) == 0) {
        // Windows refuses to replace a read-only file; so does this layer, whoever runs it.
        if (S_ISDIR(st.st_mode))
            return FailWith(EISDIR);
        if (!(st.st_mode & S_IWUSR))
            return FailWith(EACCES);
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    size_t pathLen = strlen(path);
    char *temp = (char *)OsAllocUninit((long)pathLen + 32);
    if (!temp)
        return 0;
    const char *slash = strrchr(path, '/');
    size_t dirLen = slash ? (size_t)(slash - path + 1) : 0;
    memcpy(temp, path, dirLen);
    strcpy(temp + dirLen, ".ravelin-XXXXXX");

    int fd = -1;
    if (OsFaultHits(OsFaultCreate))
        errno = EACCES;
    else
        fd = mkstemp(temp);
    if (fd < 0) {
        OsFree(temp);
        return 0;
    }
    int ok = fchmod(fd, mode) == 0 && WriteFully(fd, data, length);
    if (ok && OsFaultHits(OsFaultFlush))
        ok = FailWith(EIO);
    else if (ok && fsync(fd) != 0)
        ok = 0;
    // The first failure's code is the one that explains the result.
    int error = ok ? 0 : errno;
    if (close(fd) != 0) {
        error = ok ? errno : error;
        ok = 0;
    } else if (OsFaultHits(OsFaultClose)) {
        error = ok ? EIO : error;
        ok = 0;
    }
    if (ok && OsFaultHits(OsFaultMove))
        ok = FailWith(EACCES);
    else if (ok && rename(temp, path) != 0)
        ok = 0;
    if (ok == 0 && error == 0)
        error = errno;
    if (!ok) {
        unlink(temp);
        errno = error;
    }
    OsFree(temp);
    return ok;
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
    // The name starts after the last separator, as FindFirstFileA reports it; the trail byte
    // of a double-byte character may be 0x5C, the code of '\', and separates nothing.
    const char *name = path;
    for (const char *p = path; *p; p++) {
        if (OsIsLeadByte((unsigned char)*p) && p[1])
            p++;
        else if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    size_t len = strlen(name);
    if (len > (size_t)size - 1)
        len = (size_t)size - 1;
    memcpy(nameOut, name, len);
    nameOut[len] = 0;
    return 1;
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
