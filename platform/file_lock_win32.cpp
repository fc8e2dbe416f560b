// The mailbox lock on Windows: a lock file opened without sharing and deleted on close.
#include "platform/file_lock.h"

#include <windows.h>
#include <string.h>

#include "platform/file_lock_path.h"
#include "platform/platform.h"

struct OsFileLock {
    HANDLE handle;
};

static const int RetryMilliseconds = 50;

int OsLockFile(const char *path, int waitMilliseconds, OsFileLock **lockOut)
{
    *lockOut = 0;
    char *lockPath = LockFilePath(path);
    OsFileLock *lock = (OsFileLock *)OsAlloc((long)sizeof *lock);
    if (!lockPath || !lock) {
        OsFree(lockPath);
        OsFree(lock);
        return OsLockFailed;
    }

    int waited = 0;
    for (;;) {
        HANDLE handle = CreateFileA(lockPath, GENERIC_READ | GENERIC_WRITE, 0, 0, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, 0);
        if (handle != INVALID_HANDLE_VALUE) {
            OsFree(lockPath);
            lock->handle = handle;
            *lockOut = lock;
            return OsLockHeld;
        }
        DWORD error = GetLastError();
        // Held by another: its handle has no sharing. A lock file being deleted reads as
        // access denied for the moment that takes; a folder we may not write to reads so too,
        // but then there is no lock file.
        int busy = error == ERROR_SHARING_VIOLATION ||
                   (error == ERROR_ACCESS_DENIED &&
                    GetFileAttributesA(lockPath) != INVALID_FILE_ATTRIBUTES);
        if (!busy || waited >= waitMilliseconds) {
            OsFree(lockPath);
            OsFree(lock);
            SetLastError(error);
            return busy ? OsLockBusy : OsLockFailed;
        }
        Sleep(RetryMilliseconds);
        waited += RetryMilliseconds;
    }
}

void OsUnlockFile(OsFileLock *lock)
{
    if (!lock)
        return;
    CloseHandle(lock->handle);
    OsFree(lock);
}
