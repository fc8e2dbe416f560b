// The mailbox lock on Windows: LockFileEx on the first byte of a hidden lock file beside the
// mailbox, opened with every sharing allowed and without following a link; the file stays when
// the lock goes.
#include "platform/file_lock.h"

#include <windows.h>
#include <string.h>

#include "platform/platform.h"
#include "platform/platform_fault.h"
#include "platform/platform_path.h"

struct OsFileLock {
    HANDLE handle;
};

static const int RetryMilliseconds = 50;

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

int OsLockFile(const char *path, int waitMilliseconds, volatile int *cancel, OsFileLock **lockOut)
{
    *lockOut = 0;
    char *lockPath = OsPathWithSuffix(path, OS_LOCK_FILE_SUFFIX);
    OsFileLock *lock = (OsFileLock *)OsAlloc((long)sizeof *lock);
    int result = OsLockFailed;
    DWORD error = NO_ERROR;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (!lockPath || !lock) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        goto done;
    }
    {
        int notAFile = 0;
        handle = OpenLockFile(lockPath, &notAFile);
        if (handle == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            result = notAFile ? OsLockNotAFile : OsLockFailed;
            goto done;
        }
    }
    for (int waited = 0;; waited += RetryMilliseconds) {
        int got = TryLock(handle);
        if (got < 0) {
            error = GetLastError();
            goto done;
        }
        if (got > 0) {
            lock->handle = handle;
            *lockOut = lock;
            OsFree(lockPath);
            return OsLockHeld;
        }
        if (cancel && *cancel) {
            result = OsLockCancelled;
            goto done;
        }
        if (waited >= waitMilliseconds) {
            result = OsLockBusy;
            goto done;
        }
        Sleep(RetryMilliseconds);
    }
done:
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    OsFree(lockPath);
    OsFree(lock);
    SetLastError(result == OsLockFailed ? error : NO_ERROR);
    return result;
}

void OsUnlockFile(OsFileLock *lock)
{
    if (!lock)
        return;
    // Closing the handle releases the lock; the file stays for the next run.
    CloseHandle(lock->handle);
    OsFree(lock);
}
