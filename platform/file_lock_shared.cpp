// The mailbox lock's wait, the same on both targets: the lock file beside the mailbox, tried
// every RetryMilliseconds until it is held, the wait is over or the run is cancelled.
#include "platform/file_lock.h"

#include "platform/file_lock_parts.h"
#include "platform/platform.h"
#include "platform/platform_path.h"

static const int RetryMilliseconds = 50;

int OsLockFile(const char *path, int waitMilliseconds, volatile int *cancel, OsFileLock **lockOut)
{
    *lockOut = 0;
    char *lockPath = OsPathWithSuffix(path, OS_LOCK_FILE_SUFFIX);
    int error = lockPath ? 0 : OsLastError();
    OsFileLock *lock = (OsFileLock *)OsAlloc((long)sizeof *lock);
    if (!lock && !error)
        error = OsLastError();
    int result = OsLockFailed;
    int opened = 0;
    if (!lockPath || !lock)
        goto done;
    opened = OsOpenLockFile(lockPath, lock);
    if (opened != 1) {
        error = OsLastError();
        result = opened;
        opened = 0;
        goto done;
    }
    for (int waited = 0;; waited += RetryMilliseconds) {
        int got = OsTryLockOnce(lock);
        if (got < 0) {
            error = OsLastError();
            goto done;
        }
        if (got > 0) {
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
        OsPauseLockWait(RetryMilliseconds);
    }
done:
    if (opened)
        OsCloseLockFile(lock);
    OsFree(lockPath);
    OsFree(lock);
    OsSetLastError(result == OsLockFailed ? error : 0);
    return result;
}

void OsUnlockFile(OsFileLock *lock)
{
    if (!lock)
        return;
    // Closing the file releases the lock; the file stays for the next run.
    OsCloseLockFile(lock);
    OsFree(lock);
}
