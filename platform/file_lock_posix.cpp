// The mailbox lock on POSIX: flock on a lock file beside the mailbox, removed on release.
#include "platform/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/file_lock_path.h"
#include "platform/platform.h"

struct OsFileLock {
    int fd;
    char *path;
};

static const int RetryMilliseconds = 50;

static void Pause(void)
{
    struct timespec pause = {0, RetryMilliseconds * 1000000L};
    nanosleep(&pause, 0);
}

// 1 when `fd` is still the file at `path`: the holder before us may have removed the file it
// locked after we opened it, and a lock on a removed file locks nothing.
static int StillNamed(int fd, const char *path)
{
    struct stat opened, named;
    return fstat(fd, &opened) == 0 && stat(path, &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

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
        int fd = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            int error = errno;
            OsFree(lockPath);
            OsFree(lock);
            errno = error;
            return OsLockFailed;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (StillNamed(fd, lockPath)) {
                lock->fd = fd;
                lock->path = lockPath;
                *lockOut = lock;
                return OsLockHeld;
            }
            close(fd);
            continue; // the file we locked was removed meanwhile: lock the one named now
        }
        int error = errno;
        close(fd);
        if (error != EWOULDBLOCK || waited >= waitMilliseconds) {
            OsFree(lockPath);
            OsFree(lock);
            errno = error;
            return error == EWOULDBLOCK ? OsLockBusy : OsLockFailed;
        }
        Pause();
        waited += RetryMilliseconds;
    }
}

void OsUnlockFile(OsFileLock *lock)
{
    if (!lock)
        return;
    // Removed while still locked, so whoever opens the name next makes a new file and
    // whoever waits on the old one sees it is no longer named (StillNamed).
    unlink(lock->path);
    close(lock->fd);
    OsFree(lock->path);
    OsFree(lock);
}
