// The platform layer on POSIX: the C library and POSIX files (the code pages are in
// codepage_posix.cpp). The ANSI code page is always 932 here, so the mailbox files this build
// writes are Shift_JIS on any machine, and dates are formatted the way Japanese Windows formats
// them by default.
#include "platform/platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform_fault.h"
#include "platform/platform_parts.h"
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

int OsIsLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// ---- Files --------------------------------------------------------------------------------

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

// An open file as the layer hands it out: the descriptor, one up so that descriptor 0 is no
// null file.
static OsFile *FileOf(int fd)
{
    return (OsFile *)(long)(fd + 1);
}

static int DescriptorOf(OsFile *file)
{
    return (int)(long)file - 1;
}

const int OsReadFaultError = EIO;

long OsReadOnce(OsFile *file, char *buffer, long size)
{
    for (;;) {
        ssize_t got = read(DescriptorOf(file), buffer, (size_t)size);
        if (got >= 0 || errno != EINTR)
            return (long)got;
    }
}

static void StoreFileId(const struct stat *st, OsFileId *idOut)
{
    idOut->volume = (unsigned long long)st->st_dev;
    idOut->index = (unsigned long long)st->st_ino;
}

int OsQueryFile(const char *path, long long *sizeOut, OsFileId *idOut)
{
    struct stat st;
    int kind = stat(path, &st) != 0  ? OsKindMissing
               : S_ISDIR(st.st_mode) ? OsKindFolder
                                     : OsKindFile;
    if (sizeOut)
        *sizeOut = kind == OsKindFile ? (long long)st.st_size : -1;
    if (idOut && kind != OsKindMissing)
        StoreFileId(&st, idOut);
    return kind;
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
    {
        long got = OsReadFilePiece(FileOf(fd), block, (long)st.st_size);
        if (got < 0) {
            error = errno;
            goto fail;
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

OsFile *OsOpenFile(const char *path)
{
    int fd = OpenForReading(path, O_RDONLY);
    if (fd < 0)
        return 0;
    return FileOf(fd);
}

void OsCloseFile(OsFile *file)
{
    if (file)
        close(DescriptorOf(file));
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
    long long written; // bytes written so far
    long long started; // bytes whose write-back has been started
    char *temp;        // the temporary file beside the target
    char *target;      // both in the same block as the record
    char *folder;      // the folder that holds them, made before the move needs it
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

const int OsMoveFaultError = EACCES;

int OsHoldsBytes(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && st.st_size > 0;
}

// Not a directory.
int OsBackupNameUsable(const char *path)
{
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode))
        return FailWith(EISDIR);
    return 1;
}

int OsTargetMovable(const char *)
{
    return 1;
}

int OsRemoveIfThere(const char *path)
{
    return unlink(path) == 0 || errno == ENOENT;
}

int OsLinkFile(const char *from, const char *to)
{
    return link(from, to) == 0;
}

int OsRenameFile(const char *from, const char *to)
{
    return rename(from, to) == 0;
}

int OsMoveOver(const char *from, const char *to)
{
    return rename(from, to) == 0;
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

int OsCommitReplacement(OsReplacement *replacement, const char *backupPath, int *keptOut)
{
    OsReplacement *r = replacement;
    if (keptOut)
        *keptOut = 0;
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
    if (!ok) {
        unlink(r->temp);
    } else if (!MoveReplacementIn(r->temp, r->target, backupPath, keptOut)) {
        error = errno;
        ok = 0;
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
    return c->year >= 1601 && c->year <= 30827 && c->month >= 1 && c->month <= 12 && c->day >= 1 &&
           c->day <= DaysInMonth(c->year, c->month);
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
    unsigned long long ms =
        ((calendar->hour * 60ULL + calendar->minute) * 60ULL + calendar->second) * 1000ULL +
        calendar->milliseconds;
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

int OsFormatDateTime(const OsCalendar *calendar, char *out, int size)
{
    if (!IsValidDate(calendar) || !IsValidTime(calendar))
        return 0;
    char text[64];
    snprintf(text, sizeof text, "%04u/%02u/%02u %u:%02u:%02u", calendar->year, calendar->month,
             calendar->day, calendar->hour, calendar->minute, calendar->second);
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
