// The thin platform layer: every service the portable core takes from the operating system.
// platform_win32.cpp implements it with the Win32 "A" functions, platform_posix.cpp with POSIX
// and the C library; CMake compiles one of the two. Errors cross in three shapes only: 1/0,
// -1 or null. The ANSI code page is 932 (Shift_JIS) on POSIX always, and on the Windows
// systems the plug-in serves.
#ifndef RAVELIN_PLATFORM_PLATFORM_H
#define RAVELIN_PLATFORM_PLATFORM_H

// ---- Memory -------------------------------------------------------------------------------

// Returns a zero-filled block of `size` bytes from the process heap, or null when memory runs
// out (or `size` is negative). Release it with OsFree.
void *OsAlloc(long size);

// Like OsAlloc, but the block's bytes are not set: for buffers that are filled whole at once.
void *OsAllocUninit(long size);

// Releases a block that OsAlloc or OsAllocUninit returned. A null block is allowed.
void OsFree(void *block);

// Returns how many calls of OsAlloc and OsAllocUninit have failed in this process so far. A
// step that degrades when memory runs out (leaves a field out, keeps a text undecoded) reads it
// before and after, to tell whether its result is whole: the system's error code cannot say,
// as a later call may replace it.
long OsAllocFailures(void);

// ---- Text ---------------------------------------------------------------------------------

// Compares the `aLength` bytes at `a` with the `bLength` bytes at `b` in the user's default
// locale (CompareStringA with LOCALE_USER_DEFAULT; NORM_IGNORECASE when `ignoreCase` is 1).
// A length of -1 means "up to the NUL". Returns 0 when equal, negative when a sorts first,
// positive when b does. POSIX compares bytes, folding only ASCII letters when ignoring case
// (Windows also folds full-width Latin letters and sorts linguistically; only equality is
// relied upon by the core).
int OsCompareText(const char *a, long aLength, const char *b, long bLength, int ignoreCase);

// Compares two NUL-terminated texts ignoring case, as lstrcmpiA does; 0 means equal.
int OsCompareNoCase(const char *a, const char *b);

// Returns 1 when `c` is a lead byte of a double-byte character in the ANSI code page
// (IsDBCSLeadByte); POSIX: code page 932, bytes 0x81-0x9F and 0xE0-0xFC.
int OsIsLeadByte(unsigned char c);

enum { OsCodePageUtf7 = 65000, OsCodePageUtf8 = 65001 };

// Converts the `length` bytes at `text` from `codePage` (OsCodePageUtf7 or OsCodePageUtf8) to
// the ANSI code page. Characters the ANSI code page lacks are replaced as Windows does by
// default ('?'); an invalid or truncated sequence becomes U+FFFD first, which then becomes '?'.
// Returns a new NUL-terminated string (free with OsFree) and stores its length in *lengthOut
// when `lengthOut` is non-null; null when memory runs out. An empty input gives an empty string.
char *OsConvertToAnsi(const char *text, long length, int codePage, long *lengthOut);

// Converts the `length` bytes at `text` from the ANSI code page to UTF-8. Returns a new
// NUL-terminated string (free with OsFree), its length in *lengthOut when non-null; null when
// memory runs out.
char *OsAnsiToUtf8(const char *text, long length, long *lengthOut);

// ---- Files --------------------------------------------------------------------------------

// Returns the size of the file at `path` as read from its directory entry (one
// GetFileAttributesExA on Windows, stat on POSIX; "*" and "?" are never wildcards), or -1 when there is no such file or the path names a directory.
// The full 64-bit size is returned; callers that keep 32 bits decide what a large file means.
long long OsFileSize(const char *path);

// Opens the existing file at `path` for reading without sharing (so a file another program
// holds open cannot be read), allocates `size` + 1 zero-filled bytes, reads `size` bytes with
// one read and closes the file. A shorter read leaves zeros. Never creates a file. Returns the
// block (free with OsFree), or null when the file cannot be opened, memory runs out or the
// read fails. `size` must be 0 or more.
char *OsReadFile(const char *path, long size);

// Opens the file at `path` for reading without sharing, creating it empty when it does not
// exist, and reads it whole into a new block with a NUL after the data. Stores the number of
// bytes read in *lengthOut. Returns the block (free with OsFree), or null when the file cannot
// be opened or read, or memory runs out.
char *OsReadFileCreating(const char *path, long *lengthOut);

// A read-only view of a whole file. `data` points at `size` bytes; the view ends at the file's
// last byte (no NUL follows it), so scans must stop at `size`.
struct OsMappedFile {
    const char *data;
    long long size;
    void *file;    // platform handles, released by OsUnmapFile
    void *mapping;
};

// Opens the existing file at `path` without sharing and maps it read-only whole. Returns 1 and
// fills `view`; returns 0 (with `view` zeroed and nothing left open) when the file cannot be
// opened (missing, held open by another program), is empty, or cannot be mapped.
int OsMapFile(const char *path, OsMappedFile *view);

// Releases a view that OsMapFile made; a zeroed view is allowed.
void OsUnmapFile(OsMappedFile *view);

// Replaces the file at `path` with the `length` bytes at `data` in one step, so no failure can
// lose the old file: the bytes go to a temporary file in the target's directory, which is
// flushed, closed and then moved over the target. Refuses (returns 0) a target that is a
// directory, read-only, hidden or system. On any failure the temporary file is deleted and
// the old file is untouched; a target held open by another program makes the move fail on
// Windows. Returns 1 when the file now holds exactly these bytes.
int OsReplaceFile(const char *path, const char *data, long length);

// Returns 1 when `path` names an existing directory, else 0.
int OsIsDirectory(const char *path);

// Finds the file at `path` and copies its long file name (the name part only, no directory)
// into `nameOut` of `size` bytes, cut to fit. Returns 1, or 0 when there is no such file.
int OsFindLongName(const char *path, char *nameOut, int size);

// ---- Time ---------------------------------------------------------------------------------

// A calendar time, field for field like Windows' SYSTEMTIME.
struct OsCalendar {
    unsigned short year;
    unsigned short month;     // 1-12
    unsigned short dayOfWeek; // 0 = Sunday
    unsigned short day;       // 1-31
    unsigned short hour;
    unsigned short minute;
    unsigned short second;
    unsigned short milliseconds;
};

// Returns the local offset from UTC in minutes east (UTC+09:00 is 540), by the rule of the
// time-zone query: -(Bias + StandardBias) in standard time, -(Bias + DaylightBias) in daylight
// time, -Bias when the zone reports neither, and 540 when the query fails. POSIX: the offset
// in force now (tm_gmtoff).
int OsLocalUtcOffset(void);

// Converts a calendar time to 64-bit time (100-nanosecond intervals since 1601-01-01 00:00),
// like SystemTimeToFileTime. Returns 0 for what Windows rejects: month outside 1-12, a day
// the month lacks (29 February outside leap years included), hour above 23, minute or second
// above 59, milliseconds above 999, year outside 1601-30827. The day of week is not looked at.
int OsCalendarToTime(const OsCalendar *calendar, unsigned long long *timeOut);

// Converts 64-bit time back to a calendar time (day of week filled in, milliseconds from the
// time). Returns 0 when the time is beyond what Windows converts (the high bit set).
int OsTimeToCalendar(unsigned long long time, OsCalendar *calendarOut);

// Writes the user's short date for `calendar` (GetDateFormatA, locale 0, flags 0, no picture)
// into `out`, at most `size` bytes with the NUL. Returns the number of bytes written with the
// NUL, or 0 when the date is invalid or does not fit. POSIX writes yyyy/MM/dd, the Japanese
// Windows default (Wine's ja-JP writes yyyy/M/d: compare against this function, not a literal).
int OsFormatShortDate(const OsCalendar *calendar, char *out, int size);

// Writes the user's time for `calendar` (GetTimeFormatA, locale 0, flags 0, no picture) into
// `out`, at most `size` bytes with the NUL. Returns the bytes written with the NUL, or 0 when
// the time is invalid (hour above 23, minute or second above 59) or does not fit. POSIX
// writes H:mm:ss.
int OsFormatTime(const OsCalendar *calendar, char *out, int size);

// ---- Errors -------------------------------------------------------------------------------
// A front that tells its user why a step failed needs the system's own reason. A function of
// this layer that fails leaves the code of the system call that failed (GetLastError on
// Windows, errno on POSIX) for OsLastError, also through the clean-up after it; a refused
// replacement leaves the code the system gives for a denied write; an allocation that fails
// leaves the system's out-of-memory code, also when a test injected the failure. A function
// that succeeds may leave any code, and a failure that has no system cause (a size limit, a
// NUL byte in a mailbox) leaves what was there: clear the code before such a step.

// Returns the system's code of the last failure on this thread, or 0 when none is known.
int OsLastError(void);

// Makes OsLastError return 0 until the next failure.
void OsClearLastError(void);

// Returns 1 when `error` is the system's code for memory running out, else 0.
int OsIsOutOfMemory(int error);

enum { OsErrorTextSize = 512 };

// Writes the system's own text for `error` into `out` of `size` bytes (OsErrorTextSize holds
// any) with its NUL and returns its length: FormatMessageA of the system's messages in the
// user's language (ANSI code page) on Windows, strerror on POSIX; without a final line end.
// A code the system has no text for, or a text that does not fit, gives "error " and the
// code in decimal (cut to fit).
int OsFormatError(int error, char *out, int size);

// ---- Fault injection (test builds only) ---------------------------------------------------
// The test platform library is compiled with RAVELIN_FAULT_INJECTION; the DLL and the CLI are
// not. Test code may call these; product code never does.

enum OsFault {
    OsFaultAlloc,       // OsAlloc / OsAllocUninit and the conversions' buffers
    OsFaultCreate,      // creating the temporary file of OsReplaceFile
    OsFaultWrite,       // its write fails
    OsFaultShortWrite,  // its write stores fewer bytes than asked
    OsFaultFlush,       // flushing it
    OsFaultClose,       // closing it
    OsFaultMove,        // moving it over the target
    OsFaultKinds
};

// Makes the `nth` call (1 = the next one) of kind `fault` from now fail; with `sticky` 1 every
// later one fails too. `nth` 0 disarms the kind.
void OsInjectFault(int fault, long nth, int sticky);

// Disarms every kind.
void OsClearFaults(void);

// The number of calls of kind `fault` made since the last OsClearFaults (to size a sweep).
long OsFaultCalls(int fault);

// The number of blocks allocated and not yet freed (leak checks, on both targets).
long OsLiveBlocks(void);

#endif
