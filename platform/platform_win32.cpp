// The platform layer on Windows, through the Win32 "A" functions. The only core file that
// includes <windows.h>.
#include "platform/platform.h"

#include <windows.h>

#include "platform/platform_fault.h"
#include "platform/platform_parts.h"
#include "platform/platform_path.h"

// ---- Memory -------------------------------------------------------------------------------

// The failed allocations of each thread, read by OsAllocFailures: a conversion imports on
// several threads at once, and each import reads the failures of its own. A thread-local slot
// holds the count itself, so counting takes no memory; the slot is taken on first use and kept
// for the life of the process. Should no slot be had, one count for all threads stands in.
static DWORD FailureSlot = TLS_OUT_OF_INDEXES;
static LONG FailureSlotState; // 0 not taken yet, 1 being taken, 2 taken
static LONG SharedFailures;

static DWORD AllocFailureSlot(void)
{
    if (InterlockedCompareExchange(&FailureSlotState, 1, 0) == 0) {
        FailureSlot = TlsAlloc();
        InterlockedExchange(&FailureSlotState, 2);
    }
    while (InterlockedCompareExchange(&FailureSlotState, 2, 2) != 2)
        Sleep(0);
    return FailureSlot;
}

// Counts a failure, keeping the failure's code: TlsGetValue and TlsSetValue reset it.
static void CountAllocFailure(void)
{
    DWORD error = GetLastError();
    DWORD slot = AllocFailureSlot();
    if (slot == TLS_OUT_OF_INDEXES)
        InterlockedIncrement(&SharedFailures);
    else
        TlsSetValue(slot, (LPVOID)((ULONG_PTR)TlsGetValue(slot) + 1));
    SetLastError(error);
}

void *OsAlloc(long size)
{
    if (size < 0 || OsFaultHits(OsFaultAlloc)) {
        CountAllocFailure();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    void *block = LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size ? (SIZE_T)size : 1);
    if (block)
        OsCountBlock(1);
    else
        CountAllocFailure();
    return block;
}

void *OsAllocUninit(long size)
{
    if (size < 0 || OsFaultHits(OsFaultAlloc)) {
        CountAllocFailure();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    void *block = LocalAlloc(LMEM_FIXED, size ? (SIZE_T)size : 1);
    if (block)
        OsCountBlock(1);
    else
        CountAllocFailure();
    return block;
}

void *OsRealloc(void *block, long size)
{
    if (size < 0 || OsFaultHits(OsFaultAlloc)) {
        CountAllocFailure();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    SIZE_T bytes = size ? (SIZE_T)size : 1;
    if (!block) {
        block = LocalAlloc(LMEM_FIXED, bytes);
        if (block)
            OsCountBlock(1);
        else
            CountAllocFailure();
        return block;
    }
    // LMEM_MOVEABLE lets a fixed block move when it cannot grow where it stands; the result
    // is then its new address.
    void *grown = LocalReAlloc(block, bytes, LMEM_MOVEABLE);
    if (!grown)
        CountAllocFailure();
    return grown;
}

long OsAllocFailures(void)
{
    DWORD error = GetLastError();
    DWORD slot = AllocFailureSlot();
    long count =
        slot == TLS_OUT_OF_INDEXES ? (long)SharedFailures : (long)(ULONG_PTR)TlsGetValue(slot);
    SetLastError(error);
    return count;
}

void OsFree(void *block)
{
    if (!block)
        return;
    OsCountBlock(-1);
    LocalFree(block);
}

// ---- Text ---------------------------------------------------------------------------------

int OsCompareText(const char *a, long aLength, const char *b, long bLength, int ignoreCase)
{
    int result = CompareStringA(LOCALE_USER_DEFAULT, ignoreCase ? NORM_IGNORECASE : 0, a,
                                (int)aLength, b, (int)bLength);
    if (result == 0)
        return 2; // the comparison itself failed: treat the texts as different
    return result - CSTR_EQUAL;
}

int OsIsLeadByte(unsigned char c)
{
    return IsDBCSLeadByte(c) ? 1 : 0;
}

// Both directions go through UTF-16 with explicit lengths, and the results are terminated
// here: with a length of -1, Wine's converter can swallow the terminating NUL when a UTF-8
// lead byte stands right before it, and a later call would then read past the buffer.
static char *ConvertThroughWide(const char *text, long length, UINT from, UINT to, long *lengthOut)
{
    if (length == 0) {
        char *empty = (char *)OsAlloc(1);
        if (empty && lengthOut)
            *lengthOut = 0;
        return empty;
    }
    int wideLen = MultiByteToWideChar(from, 0, text, (int)length, 0, 0);
    if (wideLen <= 0)
        return 0;
    WCHAR *wide = (WCHAR *)OsAllocUninit((long)wideLen * (long)sizeof(WCHAR));
    if (!wide)
        return 0;
    wideLen = MultiByteToWideChar(from, 0, text, (int)length, wide, wideLen);
    char *result = 0;
    int outLen = wideLen > 0 ? WideCharToMultiByte(to, 0, wide, wideLen, 0, 0, 0, 0) : 0;
    if (outLen > 0)
        result = (char *)OsAllocUninit((long)outLen + 1);
    if (result) {
        outLen = WideCharToMultiByte(to, 0, wide, wideLen, result, outLen, 0, 0);
        if (outLen <= 0) {
            OsFree(result);
            result = 0;
        } else {
            result[outLen] = 0;
            if (lengthOut)
                *lengthOut = outLen;
        }
    }
    OsFree(wide);
    return result;
}

int OsCodePageAvailable(int codePage)
{
    return codePage > 0 && IsValidCodePage((UINT)codePage) ? 1 : 0;
}

// No flags either way: WideCharToMultiByte then writes the ANSI code page's best-fit forms.
// The pseudo code pages (CP_ACP, CP_OEMCP ...) that MultiByteToWideChar takes but
// IsValidCodePage refuses are refused here too.
char *OsConvertToAnsi(const char *text, long length, int codePage, long *lengthOut)
{
    if (!OsCodePageAvailable(codePage))
        return 0;
    return ConvertThroughWide(text, length, (UINT)codePage, CP_ACP, lengthOut);
}

// OsCodePageAnsi is CP_ACP, which IsValidCodePage refuses: it passes as it is.
char *OsConvertToUtf8(const char *text, long length, int codePage, long *lengthOut)
{
    if (codePage != OsCodePageAnsi && !OsCodePageAvailable(codePage))
        return 0;
    return ConvertThroughWide(text, length, (UINT)codePage, CP_UTF8, lengthOut);
}

// ---- Files --------------------------------------------------------------------------------

// The kind a name's attributes give, storing its size (-1 for a folder) when asked.
static int KindOf(DWORD attributes, DWORD high, DWORD low, long long *sizeOut)
{
    int folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (sizeOut)
        *sizeOut = folder ? -1 : ((long long)high << 32) | low;
    return folder ? OsKindFolder : OsKindFile;
}

// OsQueryFile by the directory entry alone.
static int QueryFileEntry(const char *path, long long *sizeOut)
{
    if (sizeOut)
        *sizeOut = -1;
    // One attribute call: a directory search would cost two more round trips to the system
    // and would read "*" or "?" in a name as wildcards matching some other file.
    WIN32_FILE_ATTRIBUTE_DATA found;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &found)) {
        // Wine's answer for a Unix pipe, device or socket, which its folder still lists: the
        // entry is there (a read of it is refused later, by its type).
        if (GetLastError() != ERROR_INVALID_PARAMETER || strchr(path, '*') || strchr(path, '?'))
            return OsKindMissing;
        WIN32_FIND_DATAA entry;
        HANDLE search = FindFirstFileA(path, &entry);
        if (search == INVALID_HANDLE_VALUE)
            return OsKindMissing;
        FindClose(search);
        return KindOf(entry.dwFileAttributes, entry.nFileSizeHigh, entry.nFileSizeLow, sizeOut);
    }
    return KindOf(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow, sizeOut);
}

// CreateFileA for reading without sharing, failing as a file held open by another program
// does when the fault injector says so.
static HANDLE OpenForReading(const char *path, DWORD disposition)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, 0, disposition, FILE_ATTRIBUTE_NORMAL, 0);
    if (file != INVALID_HANDLE_VALUE && OsFaultHits(OsFaultOpen)) {
        CloseHandle(file);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

const int OsReadFaultError = ERROR_READ_FAULT;

long OsReadOnce(OsFile *file, char *buffer, long size)
{
    DWORD got = 0;
    return ReadFile((HANDLE)file, buffer, (DWORD)size, &got, 0) ? (long)got : -1;
}

// Closes a file on a failure path, and frees the block read into (null: none), leaving the
// failure's code for OsLastError.
static void CloseKeepingError(HANDLE file, void *block = 0)
{
    DWORD error = GetLastError();
    OsFree(block);
    CloseHandle(file);
    SetLastError(error);
}

static void StoreFileId(const BY_HANDLE_FILE_INFORMATION *info, OsFileId *idOut)
{
    idOut->volume = info->dwVolumeSerialNumber;
    idOut->index = ((unsigned long long)info->nFileIndexHigh << 32) | info->nFileIndexLow;
}

int OsQueryFile(const char *path, long long *sizeOut, OsFileId *idOut)
{
    if (!idOut)
        return QueryFileEntry(path, sizeOut);
    if (sizeOut)
        *sizeOut = -1;
    // No access asked, every sharing allowed: a file another program holds open still says
    // which it is. The flag opens a directory too.
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0);
    if (file == INVALID_HANDLE_VALUE)
        return OsKindMissing;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) {
        CloseKeepingError(file);
        return OsKindMissing;
    }
    CloseHandle(file);
    StoreFileId(&info, idOut);
    return KindOf(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, sizeOut);
}

char *OsReadWholeFile(const char *path, long largest, long long *sizeOut, OsFileId *idOut)
{
    *sizeOut = -1;
    // No attribute call first: the open file gives its size, and under Wine every call that
    // names a path is one more round trip to its server.
    HANDLE file = OpenForReading(path, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        // Wine's answer for a Unix socket: ERROR_NO_SUCH_DEVICE, which mingw's headers lack.
        if (GetLastError() == 433) {
            *sizeOut = -2;
            SetLastError(NO_ERROR);
        }
        return 0;
    }
    // A pipe or a device (under Wine a Unix FIFO or /dev/zero) is no message file: its read
    // could wait for ever or never end.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        *sizeOut = -2;
        SetLastError(NO_ERROR);
        return 0;
    }
    DWORD high = 0, low = 0;
    if (idOut) {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(file, &info)) {
            CloseKeepingError(file);
            return 0;
        }
        StoreFileId(&info, idOut);
        high = info.nFileSizeHigh;
        low = info.nFileSizeLow;
    } else {
        SetLastError(NO_ERROR);
        low = GetFileSize(file, &high);
        if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
            CloseKeepingError(file);
            return 0;
        }
    }
    long long size = ((long long)high << 32) | low;
    if (size > largest) {
        CloseHandle(file);
        *sizeOut = size;
        return 0;
    }
    char *block = (char *)OsAllocUninit((long)size + 1);
    long got = block && size > 0 ? OsReadFilePiece((OsFile *)file, block, (long)size) : 0;
    if (!block || got < 0) {
        CloseKeepingError(file, block);
        return 0;
    }
    CloseHandle(file);
    block[got] = 0;
    *sizeOut = got;
    return block;
}

OsFile *OsOpenFile(const char *path)
{
    HANDLE file = OpenForReading(path, OPEN_EXISTING);
    return file == INVALID_HANDLE_VALUE ? 0 : (OsFile *)file;
}

void OsCloseFile(OsFile *file)
{
    if (file)
        CloseHandle((HANDLE)file);
}

// 1 when `text` starts with `prefix`, byte for byte.
static int StrPrefixOf(const char *text, const char *prefix)
{
    while (*prefix)
        if (*text++ != *prefix++)
            return 0;
    return 1;
}

// Records a refusal or an injected fault with the code Windows gives for the same failure.
static int FailWith(DWORD error)
{
    SetLastError(error);
    return 0;
}

enum { TempLetters = 6 };

// Writes TempLetters letters and digits and a NUL at `out`, different from call to call and
// from process to process.
static void PutTempLetters(char *out)
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static LONG Counter;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    unsigned long long mix =
        (unsigned long long)now.QuadPart * 0x9E3779B97F4A7C15ULL ^
        ((unsigned long long)GetCurrentProcessId() << 20) ^
        (unsigned long long)InterlockedIncrement(&Counter) * 0xBF58476D1CE4E5B9ULL;
    for (int i = 0; i < TempLetters; i++) {
        out[i] = Letters[mix % (sizeof Letters - 1)];
        mix /= sizeof Letters - 1;
    }
    out[TempLetters] = 0;
}

struct OsReplacement {
    HANDLE file;
    char temp[MAX_PATH]; // the temporary file beside the target
    char *target;        // in the same block as the record
};

OsReplacement *OsBeginReplacement(const char *path)
{
    // What the create-always open of the target refuses, with its code.
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                       FILE_ATTRIBUTE_SYSTEM))) {
        FailWith(ERROR_ACCESS_DENIED);
        return 0;
    }

    int pathLen = lstrlenA(path);
    OsReplacement *r = (OsReplacement *)OsAllocUninit((long)sizeof(OsReplacement) + pathLen + 1);
    if (!r)
        return 0;
    r->target = (char *)(r + 1);
    CopyMemory(r->target, path, (SIZE_T)pathLen + 1);

    // The target's own name, OS_TEMP_FILE_SUFFIX and six letters or digits, made anew until
    // the name is free: beside the target, and known to OsRemoveLeftovers.
    static const char Suffix[] = OS_TEMP_FILE_SUFFIX;
    DWORD error = NO_ERROR;
    r->file = INVALID_HANDLE_VALUE;
    if (pathLen + (int)sizeof Suffix - 1 + TempLetters >= MAX_PATH)
        error = ERROR_FILENAME_EXCED_RANGE;
    else if (OsFaultHits(OsFaultTempName))
        error = ERROR_ACCESS_DENIED;
    for (int attempt = 0; error == NO_ERROR && attempt < 100; attempt++) {
        CopyMemory(r->temp, path, (SIZE_T)pathLen);
        CopyMemory(r->temp + pathLen, Suffix, sizeof Suffix - 1);
        PutTempLetters(r->temp + pathLen + sizeof Suffix - 1);
        if (OsFaultHits(OsFaultCreate)) {
            error = ERROR_ACCESS_DENIED;
            break;
        }
        r->file = CreateFileA(r->temp, GENERIC_WRITE, 0, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
        if (r->file != INVALID_HANDLE_VALUE)
            return r;
        error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            error = NO_ERROR; // another name
    }
    if (error == NO_ERROR)
        error = ERROR_FILE_EXISTS;
    OsFree(r);
    FailWith(error);
    return 0;
}

int OsWriteReplacement(OsReplacement *replacement, const char *data, long length)
{
    if (length <= 0)
        return length == 0;
    if (OsFaultHits(OsFaultWrite))
        return FailWith(ERROR_WRITE_FAULT);
    DWORD ask = (DWORD)length;
    if (OsFaultHits(OsFaultShortWrite))
        ask /= 2; // what a full disk gives: fewer bytes stored than asked
    DWORD put = 0;
    if (!WriteFile(replacement->file, data, ask, &put, 0))
        return 0;
    if (put != (DWORD)length)
        return FailWith(ERROR_DISK_FULL);
    return 1;
}

const int OsMoveFaultError = ERROR_ACCESS_DENIED;

// Not a directory, and not a read-only file, which Windows will neither delete nor replace (a
// name too long is refused here too).
int OsBackupNameUsable(const char *path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 1 : 0;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
        return FailWith(ERROR_ACCESS_DENIED);
    return 1;
}

int OsHoldsBytes(const char *path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExA(path, GetFileExInfoStandard, &data) &&
           !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0);
}

// Opened for deletion with every sharing allowed: that fails while another program holds it.
int OsTargetMovable(const char *path)
{
    HANDLE probe = CreateFileA(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (probe == INVALID_HANDLE_VALUE)
        return 0;
    CloseHandle(probe);
    return 1;
}

int OsRemoveIfThere(const char *path)
{
    return DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

int OsLinkFile(const char *from, const char *to)
{
    return CreateHardLinkA(to, from, NULL) ? 1 : 0;
}

int OsRenameFile(const char *from, const char *to)
{
    return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) ? 1 : 0;
}

// Never MOVEFILE_COPY_ALLOWED (a copy is not one step) and never ReplaceFileA, which succeeds
// while another program holds the target and can lose it on failure.
int OsMoveOver(const char *from, const char *to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 1 : 0;
}

int OsCommitReplacement(OsReplacement *replacement, const char *backupPath, int *keptOut)
{
    OsReplacement *r = replacement;
    if (keptOut)
        *keptOut = 0;
    int ok = 1;
    if (OsFaultHits(OsFaultFlush))
        ok = FailWith(ERROR_WRITE_FAULT);
    else if (!FlushFileBuffers(r->file))
        ok = 0;
    // The first failure's code is the one that explains the result.
    DWORD error = ok ? NO_ERROR : GetLastError();
    if (!CloseHandle(r->file)) {
        error = ok ? GetLastError() : error;
        ok = 0;
    } else if (OsFaultHits(OsFaultClose)) {
        error = ok ? ERROR_WRITE_FAULT : error;
        ok = 0;
    }
    if (!ok) {
        DeleteFileA(r->temp);
    } else if (!MoveReplacementIn(r->temp, r->target, backupPath, keptOut)) {
        error = GetLastError();
        ok = 0;
    }
    OsFree(r);
    if (!ok)
        SetLastError(error);
    return ok;
}

void OsAbortReplacement(OsReplacement *replacement)
{
    if (!replacement)
        return;
    // The clean-up keeps the code of the failure that led to it.
    DWORD error = GetLastError();
    CloseHandle(replacement->file);
    DeleteFileA(replacement->temp);
    OsFree(replacement);
    SetLastError(error);
}

int OsRemoveLeftovers(const char *path)
{
    static const char Suffix[] = OS_TEMP_FILE_SUFFIX;
    int pathLen = lstrlenA(path);
    char pattern[MAX_PATH];
    if (pathLen + (int)sizeof Suffix - 1 + TempLetters >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return -1;
    }
    CopyMemory(pattern, path, (SIZE_T)pathLen);
    CopyMemory(pattern + pathLen, Suffix, sizeof Suffix - 1);
    char *letters = pattern + pathLen + sizeof Suffix - 1;
    for (int i = 0; i < TempLetters; i++)
        letters[i] = '?';
    letters[TempLetters] = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = INVALID_HANDLE_VALUE;
    if (OsFaultHits(OsFaultList))
        SetLastError(ERROR_ACCESS_DENIED);
    else
        search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES)
            return 0;
        return -1;
    }
    OsPathParts parts;
    OsSplitPath(path, &parts);
    const char *base = path + parts.dirEnd;
    int baseLen = pathLen - (int)parts.dirEnd;
    int removed = 0;
    DWORD error = NO_ERROR;
    do {
        // "?" matches fewer letters at the end too, and a search matches short names: only
        // the long name of exactly the form is ours. Never a folder or a link.
        const char *name = found.cFileName;
        if (lstrlenA(name) != baseLen + (int)sizeof Suffix - 1 + TempLetters ||
            CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, name, baseLen, base, baseLen) !=
                CSTR_EQUAL ||
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        CopyMemory(letters - (sizeof Suffix - 1) - baseLen, name, (SIZE_T)lstrlenA(name) + 1);
        if (DeleteFileA(pattern))
            removed++;
        else if (GetLastError() != ERROR_FILE_NOT_FOUND)
            error = GetLastError();
    } while (FindNextFileA(search, &found));
    FindClose(search);
    if (error != NO_ERROR) {
        SetLastError(error);
        return -1;
    }
    return removed;
}

typedef DWORD(WINAPI *FinalPathFunction)(HANDLE, LPSTR, DWORD, DWORD);

int OsFollowLink(const char *path, char **targetOut)
{
    *targetOut = 0;
    // Windows XP has no such call: there, no link is followed.
    FinalPathFunction finalPath = (FinalPathFunction)(void *)GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA");
    if (!finalPath)
        return 1;
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            return 1; // the write will say what is wrong
        // A link that points nowhere still has its own attributes on Windows. Wine shows a
        // Unix link as the file it points to, and such a link as no file; but its name is
        // taken, and a new file cannot be made under it (made, it goes again at once).
        DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return FailWith(ERROR_FILE_NOT_FOUND);
        HANDLE probe = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, 0);
        if (probe != INVALID_HANDLE_VALUE)
            CloseHandle(probe);
        else if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)
            return FailWith(ERROR_FILE_NOT_FOUND);
        return 1;
    }
    char final[MAX_PATH + 8], full[MAX_PATH];
    DWORD length = finalPath(file, final, sizeof final, 0);
    CloseHandle(file);
    DWORD fullLength = GetFullPathNameA(path, sizeof full, full, 0);
    if (length == 0 || length >= sizeof final || fullLength == 0 || fullLength >= sizeof full)
        return 1; // no name the system will give, or none that fits: the path as it is
    // "\\?\C:\..." names a drive's file; "\\?\UNC\server\..." a share's.
    const char *name = final;
    char unc[MAX_PATH + 8];
    if (StrPrefixOf(final, "\\\\?\\UNC\\")) {
        unc[0] = '\\';
        lstrcpynA(unc + 1, final + 7, sizeof unc - 1);
        name = unc;
    } else if (StrPrefixOf(final, "\\\\?\\")) {
        name = final + 4;
    }
    // Other spellings of the same name (a short name, a substituted drive, a linked folder on
    // the way) are no link of the file's own: only a file name of its own is.
    char longName[MAX_PATH];
    OsPathParts parts;
    OsSplitPath(name, &parts);
    const char *finalName = name + parts.dirEnd;
    if (lstrcmpiA(name, full) == 0 ||
        (OsFindLongName(path, longName, sizeof longName) && lstrcmpiA(finalName, longName) == 0))
        return 1;
    int nameLength = lstrlenA(name);
    char *target = (char *)OsAllocUninit(nameLength + 1);
    if (!target)
        return 0;
    CopyMemory(target, name, (SIZE_T)nameLength + 1);
    *targetOut = target;
    return 1;
}

int OsFindLongName(const char *path, char *nameOut, int size)
{
    WIN32_FIND_DATAA found;
    if (size <= 0)
        return 0;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(search);
    lstrcpynA(nameOut, found.cFileName, size);
    return 1;
}

// ---- Paths --------------------------------------------------------------------------------

const char OsPathSeparator = '\\';

// ---- Time ---------------------------------------------------------------------------------

int OsLocalUtcOffset(void)
{
    TIME_ZONE_INFORMATION zone;
    DWORD kind = GetTimeZoneInformation(&zone);
    if (kind == TIME_ZONE_ID_INVALID)
        return 540;
    if (kind == TIME_ZONE_ID_STANDARD)
        return -(int)(zone.Bias + zone.StandardBias);
    if (kind == TIME_ZONE_ID_DAYLIGHT)
        return -(int)(zone.Bias + zone.DaylightBias);
    return -(int)zone.Bias;
}

static void ToSystemTime(const OsCalendar *c, SYSTEMTIME *st)
{
    st->wYear = c->year;
    st->wMonth = c->month;
    st->wDayOfWeek = c->dayOfWeek;
    st->wDay = c->day;
    st->wHour = c->hour;
    st->wMinute = c->minute;
    st->wSecond = c->second;
    st->wMilliseconds = c->milliseconds;
}

int OsCalendarToTime(const OsCalendar *calendar, unsigned long long *timeOut)
{
    SYSTEMTIME st;
    FILETIME ft;
    ToSystemTime(calendar, &st);
    if (!SystemTimeToFileTime(&st, &ft))
        return 0;
    *timeOut = ((unsigned long long)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
    return 1;
}

int OsTimeToCalendar(unsigned long long time, OsCalendar *calendarOut)
{
    FILETIME ft;
    SYSTEMTIME st;
    ft.dwLowDateTime = (DWORD)time;
    ft.dwHighDateTime = (DWORD)(time >> 32);
    if (!FileTimeToSystemTime(&ft, &st))
        return 0;
    calendarOut->year = st.wYear;
    calendarOut->month = st.wMonth;
    calendarOut->dayOfWeek = st.wDayOfWeek;
    calendarOut->day = st.wDay;
    calendarOut->hour = st.wHour;
    calendarOut->minute = st.wMinute;
    calendarOut->second = st.wSecond;
    calendarOut->milliseconds = st.wMilliseconds;
    return 1;
}

int OsFormatDateTime(const OsCalendar *calendar, char *out, int size)
{
    SYSTEMTIME st;
    ToSystemTime(calendar, &st);
    char time[OsTimeTextSize];
    int dateSize = GetDateFormatA(0, 0, &st, 0, out, size);
    int timeSize = dateSize > 0 ? GetTimeFormatA(0, 0, &st, 0, time, sizeof time) : 0;
    // The date's NUL becomes the space, so both sizes together are the text's with its NUL.
    if (timeSize <= 0 || dateSize + timeSize > size)
        return 0;
    out[dateSize - 1] = ' ';
    CopyMemory(out + dateSize, time, (SIZE_T)timeSize);
    return dateSize + timeSize;
}

// ---- Errors -------------------------------------------------------------------------------

int OsLastError(void)
{
    return (int)GetLastError();
}

void OsClearLastError(void)
{
    SetLastError(NO_ERROR);
}

int OsIsOutOfMemory(int error)
{
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY;
}

int OsFormatError(int error, char *out, int size)
{
    DWORD len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, 0,
                               (DWORD)error, 0, out, (DWORD)size, 0);
    if (len == 0) {
        char text[24];
        wsprintfA(text, "error %d", error);
        lstrcpynA(out, text, size);
        return lstrlenA(out);
    }
    // The system's texts end in a line end (and some in a space before it).
    while (len > 0 && (out[len - 1] == '\r' || out[len - 1] == '\n' || out[len - 1] == ' '))
        out[--len] = 0;
    return (int)len;
}
