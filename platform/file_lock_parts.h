// What each target's mailbox lock is built from, for the wait that file_lock_shared.cpp writes
// once: open the lock file, try its lock once, pause, close. Inside the platform layer only.
#ifndef RAVELIN_PLATFORM_FILE_LOCK_PARTS_H
#define RAVELIN_PLATFORM_FILE_LOCK_PARTS_H

#include "platform/file_lock.h"
#include "platform/platform_parts.h"

// The open lock file: a descriptor (POSIX) or a handle (Windows).
struct OsFileLock {
    void *file;
};

// Opens the lock file at `lockPath`, making it when missing, into lock->file. Returns 1;
// OsLockNotAFile for a name that is no regular file (nothing is opened); OsLockFailed with the
// system's code for OsLastError.
int OsOpenLockFile(const char *lockPath, OsFileLock *lock);

// Tries the lock once: 1 held, 0 held by another, -1 failed (OsLastError says why).
int OsTryLockOnce(OsFileLock *lock);

// Waits `milliseconds` before the next try.
void OsPauseLockWait(int milliseconds);

// Closes the lock file, which releases its lock; the system's code of the last failure stays.
void OsCloseLockFile(OsFileLock *lock);

#endif
