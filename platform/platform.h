// The thin platform layer: every service the portable core takes from the operating system.
// platform_win32.cpp implements it with the Win32 "A" functions, platform_posix.cpp with POSIX
// and the C library; CMake compiles one of the two, and platform_shared.cpp with either for
// what is built from the others. Errors cross in three shapes only: 1/0, -1 or null. The ANSI
// code page is 932 (Shift_JIS) on POSIX always, and on the Windows systems the plug-in serves.
#ifndef RAVELIN_PLATFORM_PLATFORM_H
#define RAVELIN_PLATFORM_PLATFORM_H

// ---- Memory -------------------------------------------------------------------------------

// Returns a zero-filled block of `size` bytes from the process heap, or null when memory runs
// out (or `size` is negative). Release it with OsFree.
void *OsAlloc(long size);

// Like OsAlloc, but the block's bytes are not set: for buffers that are filled whole at once.
void *OsAllocUninit(long size);

// Resizes a block that OsAlloc, OsAllocUninit or OsRealloc returned to `size` bytes, in place
// when the heap can (realloc, LocalReAlloc); a null block gives a new one. The first bytes, up
// to the smaller size, are kept; bytes past the old size are not set. Returns the block, which
// may have moved, or null when memory runs out (or `size` is negative): the old block is then
// unchanged and still the caller's.
void *OsRealloc(void *block, long size);

// Releases a block that OsAlloc, OsAllocUninit or OsRealloc returned. A null block is allowed.
void OsFree(void *block);

// Returns how many calls of OsAlloc, OsAllocUninit and OsRealloc have failed on this thread so
// far. A step that degrades when memory runs out (leaves a field out, keeps a text undecoded)
// reads it before and after, to tell whether its result is whole: the system's error code
// cannot say, as a later call may replace it. Failures on other threads do not count, so
// steps running side by side each see their own.
long OsAllocFailures(void);

// ---- Text ---------------------------------------------------------------------------------

// Compares the `aLength` bytes at `a` with the `bLength` bytes at `b` in the user's default
// locale (CompareStringA with LOCALE_USER_DEFAULT; NORM_IGNORECASE when `ignoreCase` is 1).
// A length of -1 means "up to the NUL". Returns 0 when equal, negative when a sorts first,
// positive when b does. POSIX compares bytes, folding only ASCII letters when ignoring case
// (Windows also folds full-width Latin letters and sorts linguistically; only equality is
// relied upon by the core).
int OsCompareText(const char *a, long aLength, const char *b, long bLength, int ignoreCase);

// Returns 1 when `c` is a lead byte of a double-byte character in the ANSI code page
// (IsDBCSLeadByte); POSIX: code page 932, bytes 0x81-0x9F and 0xE0-0xFC.
int OsIsLeadByte(unsigned char c);

// OsCodePageAnsi names the ANSI code page itself (Windows' CP_ACP) where a conversion takes it.
enum { OsCodePageAnsi = 0, OsCodePageUtf7 = 65000, OsCodePageUtf8 = 65001 };

// Returns 1 when the code page `codePage` (a Windows code page number) can be converted to the
// ANSI code page (IsValidCodePage). POSIX knows UTF-7, UTF-8, 932 and the code pages of the MIME
// decoder's charset table that Wine 8 has (ISO-8859-1 to -9, -13 and -15, Windows-1250 to
// -1258, KOI8-R, KOI8-U, 20932, 936, 949, 950), and lacks what Wine lacks (28600, 28601, 28604,
// 28606 and 54936 among them); Windows may know more.
int OsCodePageAvailable(int codePage);

// Converts the `length` bytes at `text` from `codePage` to the ANSI code page, as
// MultiByteToWideChar (no flags) and WideCharToMultiByte (CP_ACP, no flags) do it: what the
// ANSI code page lacks gets Windows' best-fit form ("\xE9" in Latin-1 becomes 'e') or else
// '?'; an invalid or truncated UTF-8 sequence becomes U+FFFD first, which then becomes '?'; a
// byte sequence the code page does not define becomes its default character first. POSIX
// gives the bytes Wine gives, its way with malformed UTF-8 included (iconv corrected by tables
// made under Wine, see codepage_data.inc). Returns a new NUL-terminated string (free with
// OsFree) and stores its length in *lengthOut when `lengthOut` is non-null; null when memory
// runs out, the code page is not available, or a non-empty text gives no character at all
// (a UTF-7 "+" alone). An empty input in an available code page gives an empty string.
char *OsConvertToAnsi(const char *text, long length, int codePage, long *lengthOut);

// Converts the `length` bytes at `text` from `codePage` to UTF-8, as MultiByteToWideChar (no
// flags) and WideCharToMultiByte (CP_UTF8) do it: nothing is lost but what `codePage` does
// not define (its default character) and malformed UTF-8 (U+FFFD), as OsConvertToAnsi reads
// them. `codePage` may be OsCodePageAnsi, the ANSI code page (932 on POSIX), which is always
// available. Returns a new NUL-terminated string (free with OsFree), its length in *lengthOut
// when non-null; null when memory runs out, the code page is not available
// (OsCodePageAvailable), or a non-empty text gives no character at all.
char *OsConvertToUtf8(const char *text, long length, int codePage, long *lengthOut);

// ---- Files --------------------------------------------------------------------------------

// Which file a name leads to: every name of one file (links, other spellings of the path, a
// short name on Windows) gives the same two numbers while it exists; two files that exist at
// once never do. The device and inode on POSIX; the volume's serial number and the file index
// on Windows.
struct OsFileId {
    unsigned long long volume;
    unsigned long long index;
};

// 1 when the two are the same file.
static inline int OsSameFileId(const OsFileId *a, const OsFileId *b)
{
    return a->volume == b->volume && a->index == b->index;
}

// What a name leads to, as OsQueryFile finds it. A pipe, a device or a socket is a file here
// (OsReadWholeFile refuses to read one).
enum OsFileKind { OsKindMissing = 0, OsKindFile = 1, OsKindFolder = 2 };

// Looks at what `path` names, once, and returns its kind: OsKindMissing when there is nothing
// (OsLastError says why), else OsKindFile or OsKindFolder. A non-null `sizeOut` gets the file's
// full 64-bit size, or -1 for a folder or nothing (callers that keep 32 bits decide what a
// large file means). Without `idOut` the directory entry is read (one GetFileAttributesExA on
// Windows, stat on POSIX; "*" and "?" are never wildcards). A non-null `idOut` gets which file
// it is (a folder too): on Windows the name is then opened instead, without access and with
// every sharing allowed (a file another program holds open still says which it is), and asked
// by its handle, which costs more under Wine: ask only when it is needed. With `idOut`,
// OsKindMissing also means the system will not say which file it is.
int OsQueryFile(const char *path, long long *sizeOut, OsFileId *idOut);

// Reads the existing file at `path` whole with four calls to the system: opens it for reading
// without sharing (so a file another program holds open cannot be read), takes its size from the
// open file (GetFileSize; fstat), reads it with one read into a new block with a NUL after the
// data, and closes it. Stores the number of bytes read in *sizeOut (fewer than the size when the
// file shrank meanwhile) and returns the block (free with OsFree). Returns null with *sizeOut -1
// when the file cannot be opened, names a directory, or the read fails, or memory runs out
// (OsLastError says which); null with *sizeOut the file's size and nothing read when it is larger
// than `largest` bytes (a limit, which has no system cause: clear the code before to tell); null
// with *sizeOut -2, no system cause and nothing read when `path` names something other than a
// regular file or a folder (a pipe, a device, a socket): POSIX looks before it opens, and opens
// without waiting; Windows opens and asks the open file's type). A non-null `idOut` gets which file
// was read, from the same open file (on Windows GetFileInformationByHandle takes the place of
// GetFileSize, and costs more under Wine: ask only when it is needed).
char *OsReadWholeFile(const char *path, long largest, long long *sizeOut, OsFileId *idOut);

// A file open for reading from start to end, a piece at a time: for a file too large to hold
// whole in a 32-bit address space (a mailbox of a gigabyte leaves no free range that large).
struct OsFile;

// Opens the existing file at `path` for reading without sharing. Returns the
// file, or null when it cannot be opened (OsLastError says why). Close it with OsCloseFile.
OsFile *OsOpenFile(const char *path);

// Reads up to `size` bytes from where the last read ended into `buffer`. Returns the number
// read (fewer only at the end; 0 there), or -1 when the read fails (OsLastError says why).
long OsReadFilePiece(OsFile *file, char *buffer, long size);

// Closes a file OsOpenFile opened. A null file is ignored.
void OsCloseFile(OsFile *file);

// A replacement of one file written piece by piece, so no failure can lose the old file: the
// temporary file beside the target, open for writing, and the target's path. (A whole block at
// once: ReplaceWholeFile, common/whole_file.h.)
struct OsReplacement;

// What follows the target's path in the name of its temporary file, and then six letters or
// digits: "MailBox0.dat.ravelin-tmp-a1B2c3" beside "MailBox0.dat".
#define OS_TEMP_FILE_SUFFIX ".ravelin-tmp-"

// Starts replacing the file at `path`: refuses (null) a target that is a directory, read-only,
// hidden or system; creates an empty temporary file beside the target,
// named after it (OS_TEMP_FILE_SUFFIX; CreateFileA with CREATE_NEW and without sharing; mkstemp
// on POSIX, with the target's permissions) and returns the replacement. Null when the temporary
// file cannot be made or memory runs out; nothing is then left behind. The target is not touched
// until OsCommitReplacement; end every replacement with that or OsAbortReplacement.
OsReplacement *OsBeginReplacement(const char *path);

// Appends the `length` bytes at `data` to the temporary file. Returns 1 when all were stored;
// 0 when the write fails or stores fewer bytes (a full disk), and the replacement must then
// be aborted. A length of 0 writes nothing and returns 1.
int OsWriteReplacement(OsReplacement *replacement, const char *data, long length);

// Flushes the temporary file to the disk, closes it (the close is checked) and moves it over
// the target in one step (MoveFileExA with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
// rename on POSIX, and then an fsync of the folder that holds the target, so its new entry is
// on the disk too). Returns 1 when the target now holds exactly the bytes written; 0 when any
// step fails, and the temporary file is then deleted and the old file untouched (on Windows
// the move fails while any program, this one included, holds the target open); -1 (POSIX
// only) when the target holds the new bytes but the flush of its folder failed: a power loss
// could still bring back the old file (OsLastError says why). Releases the replacement either
// way.
//
// A non-null `backupPath` keeps the file replaced there (the file already there, a previous
// backup, is replaced), and then `keptOut` must be non-null too. The backup is made just before
// the move and copies nothing: a second name (a hard link) of the old file, or, on a file
// system without hard links, the old file renamed, and renamed back should the move fail. A
// missing or empty target has nothing to keep, and a file at `backupPath` then stays as it
// was. A backup that cannot be made (the name is a directory; on Windows a read-only file)
// fails the commit before the move, with the system's code: the target is untouched. Sets
// *keptOut to 1 when the old file is at `backupPath` when the commit returns, else 0.
int OsCommitReplacement(OsReplacement *replacement, const char *backupPath, int *keptOut);

// Whether a commit told to keep the file at `path` as `backupPath` could make that backup:
// 1 when there is nothing to keep or the name could take it; 0, with the system's code for
// OsLastError, when the commit would fail for it. Touches nothing (a dry run asks it).
int OsCanKeepReplacedFile(const char *path, const char *backupPath);

// Closes and deletes the temporary file and releases the replacement; the target is untouched.
// A null replacement is allowed. The system's code of an earlier failure (OsLastError) stays.
void OsAbortReplacement(OsReplacement *replacement);

// Removes the temporary files that replacements of the file at `path` left behind (a run that
// died while writing): the regular files beside it named as OsBeginReplacement names them, and
// no other file (not a link of such a name). Call it only while holding the file's lock
// (file_lock.h), so that no other run can be writing one. Returns the number removed, or -1
// when the folder cannot be listed or one cannot be removed (OsLastError says why; the others
// are still removed).
int OsRemoveLeftovers(const char *path);

// Finds the file a write to `path` must replace when the last part of `path` is a symbolic
// link (a chain of them followed to its end): a replace moves its new file over the name it is
// given, and would put a file in the link's place. Returns 1 and sets *targetOut to a new
// string naming that file (free with OsFree) when `path` is a link to an existing file; 1 with
// *targetOut null when `path` is no link or names nothing; 0 when it is a link that points
// nowhere, links in a loop, or memory runs out (OsLastError says why). Windows: the final path
// of the open file (GetFinalPathNameByHandleA, where the system has it) when it differs from
// the full path of `path`; a link that points nowhere there reads as no file.
int OsFollowLink(const char *path, char **targetOut);

// Finds the file at `path` and copies its long file name (the name part only, no directory)
// into `nameOut` of `size` bytes, cut to fit. Returns 1, or 0 when there is no such file.
int OsFindLongName(const char *path, char *nameOut, int size);

// Splitting and joining paths: platform/platform_path.h.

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

// Writes the user's short date for `calendar` (GetDateFormatA, locale 0, flags 0, no picture),
// a space and the user's time (GetTimeFormatA, locale 0, flags 0, no picture) into `out`, at
// most `size` bytes with the NUL; the time may take up to OsTimeTextSize bytes with its NUL.
// Returns the number of bytes written with the NUL, or 0 when the date is invalid, the time is
// invalid (hour above 23, minute or second above 59) or the text does not fit. POSIX writes
// yyyy/MM/dd H:mm:ss, the Japanese Windows default (Wine's ja-JP writes yyyy/M/d: compare
// against this function, not a literal).
enum { OsTimeTextSize = 255 };
int OsFormatDateTime(const OsCalendar *calendar, char *out, int size);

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
// not. The kinds below name the calls that can be made to fail; tests arm them through
// platform/fault_injection.h, which product code never includes.

enum OsFault {
    OsFaultAlloc,      // OsAlloc / OsAllocUninit / OsRealloc and the conversions' buffers
    OsFaultCreate,     // creating the temporary file of a replacement (CreateFileA, mkstemp)
    OsFaultWrite,      // its write fails
    OsFaultShortWrite, // its write stores fewer bytes than asked
    OsFaultFlush,      // flushing it
    OsFaultClose,      // closing it
    OsFaultMove,       // moving it over the target
    OsFaultTempName,   // naming the temporary file (Windows alone: POSIX has mkstemp)
    OsFaultOpen,       // opening a file to read it (OsReadWholeFile,
                       // OsOpenFile): fails as a file held open by
                       // another program does
    OsFaultRead,       // a read of such a file fails (a bad sector, a network drive gone)
    OsFaultLink,       // the backup's hard link fails, as on a file system without them (the
                       // backup is then made by a rename)
    OsFaultLockOpen,   // opening or making the mailbox's lock file (file_lock.h)
    OsFaultLock,       // taking the system's lock on it (LockFileEx, fcntl): fails as on a
                       // file system without locks
    OsFaultList,       // listing a folder (OsRemoveLeftovers, the CLI's folder walk)
    OsFaultFolderSync, // flushing the target's folder after the move (POSIX alone)
    OsFaultTextFile,   // creating or closing a text file of the CLI's own (its report file)
    OsFaultKinds
};

// For code above this layer that makes system calls of its own (the CLI's folder listings and
// report file): counts a call of kind `fault` and returns 1 when it must fail, as the layer's
// own calls do. Always 0, and free, in the layer the DLL and the CLI ship with.
int OsFaultHook(int fault);

#endif
