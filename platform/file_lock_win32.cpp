// The mailbox lock's parts on Windows: LockFileEx on the first byte of a hidden lock file beside
// the mailbox, opened with every sharing allowed and without following a link; the file stays when
// the lock goes.
#include "platform/file_lock.h"

#include <windows.h>
#include <string.h>

#include "platform/file_lock_parts.h"
#include "platform/platform.h"
#include "platform/platform_fault.h"

static const DWORD NotAFileAttributes =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// Opens the lock file, making it when missing. Returns the handle, or INVALID_HANDLE_VALUE with
// *notAFileOut 1 for a name that is no regular file, or 0 and the system's code.
static HANDLE OpenLockFile(const char *lockPath, int *notAFileOut)
{
    *notAFileOut = 0;
    if (OsFaultHits(OsFaultLockOpen)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Looked at before the open, so that no device or pipe of that name is ever opened.
    DWORD attributes = GetFileAttributesA(lockPath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & NotAFileAttributes)) {
        *notAFileOut = 1;
        return INVALID_HANDLE_VALUE;
    }
    // Sharing everything: the byte-range lock excludes, not the open, so a run waiting on
    // the lock never makes the holder's own opens fail. The reparse flag opens a link
    // itself rather than what it points to, which the checks below then refuse (Wine 8
    // ignores it and opens what a Unix link points to: the file is not written, only locked).
    // Opened when it exists, else made new (CREATE_NEW, never OPEN_ALWAYS): where a link of
    // the name points nowhere, Wine, which shows a Unix link as the file it points to, would
    // otherwise make the file it points to; made new, the name is found taken, and refused.
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; handle == INVALID_HANDLE_VALUE && attempt < 2; attempt++) {
        handle = CreateFileA(lockPath, GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, 0);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND)
            break;
        handle = CreateFileA(lockPath, GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, 0);
        DWORD error = GetLastError();
        if (handle == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
            error != ERROR_ALREADY_EXISTS)
            break;
        // Taken between the two opens (another run made it): open it, once more.
    }
    if (handle == INVALID_HANDLE_VALUE) {
        // Neither there to open nor free to make: a link that points nowhere.
        DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            *notAFileOut = 1;
        return handle;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & NotAFileAttributes)) {
        CloseHandle(handle);
        *notAFileOut = 1;
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// Tries the lock once: 1 held, 0 held by another, -1 failed (GetLastError says why).
static int TryLock(HANDLE handle)
{
    if (OsFaultHits(OsFaultLock)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return -1;
    }
    OVERLAPPED at;
    memset(&at, 0, sizeof at);
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return 1;
    DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? 0 : -1;
}

int OsOpenLockFile(const char *lockPath, OsFileLock *lock)
{
    int notAFile = 0;
    HANDLE handle = OpenLockFile(lockPath, &notAFile);
    if (handle == INVALID_HANDLE_VALUE)
        return notAFile ? OsLockNotAFile : OsLockFailed;
    lock->file = handle;
    return 1;
}

int OsTryLockOnce(OsFileLock *lock)
{
    return TryLock((HANDLE)lock->file);
}

void OsPauseLockWait(int milliseconds)
{
    Sleep((DWORD)milliseconds);
}

void OsCloseLockFile(OsFileLock *lock)
{
    DWORD error = GetLastError();
    CloseHandle((HANDLE)lock->file);
    SetLastError(error);
}

void OsSetLastError(int error)
{
    SetLastError((DWORD)error);
}
