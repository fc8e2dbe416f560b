// The mailbox lock's parts on POSIX: an fcntl write lock on the first byte of a lock file beside
// the mailbox, opened without following a link; the file stays when the lock goes.
#include "platform/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/file_lock_parts.h"
#include "platform/platform.h"
#include "platform/platform_fault.h"

// Linux's open-file-description locks belong to the open file, not to the process: a second
// lock in this process is refused as one in another process is, and closing some other
// descriptor of the file cannot drop it. They exclude the classic fcntl locks Wine takes for
// LockFileEx. Elsewhere the classic lock, which excludes other processes only.
#ifdef F_OFD_SETLK
static const int SetLock = F_OFD_SETLK;
#else
static const int SetLock = F_SETLK;
#endif

// Tries the lock once: 1 held, 0 held by another, -1 failed (errno says why).
static int TryLock(int fd)
{
    if (OsFaultHits(OsFaultLock)) {
        errno = ENOLCK;
        return -1;
    }
    struct flock range;
    memset(&range, 0, sizeof range);
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    for (;;) {
        if (fcntl(fd, SetLock, &range) == 0)
            return 1;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EACCES ? 0 : -1;
    }
}

// Opens the lock file, making it when missing, without following a link and without waiting
// on a pipe. Returns the descriptor, -2 for a name that is no regular file, or -1 (errno).
static int OpenLockFile(const char *lockPath)
{
    if (OsFaultHits(OsFaultLockOpen)) {
        errno = EACCES;
        return -1;
    }
    // Looked at before the open, so that no device or pipe of that name is ever opened.
    struct stat named;
    if (lstat(lockPath, &named) == 0 && !S_ISREG(named.st_mode))
        return -2;
    int fd = open(lockPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A link (O_NOFOLLOW refuses it), or a folder (it cannot be opened for writing).
        struct stat st;
        int error = errno;
        if ((error == ELOOP || error == EISDIR || error == ENXIO) && lstat(lockPath, &st) == 0 &&
            !S_ISREG(st.st_mode))
            return -2;
        errno = error;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return -2;
    }
    return fd;
}

int OsOpenLockFile(const char *lockPath, OsFileLock *lock)
{
    int fd = OpenLockFile(lockPath);
    if (fd < 0)
        return fd == -2 ? OsLockNotAFile : OsLockFailed;
    lock->file = (void *)(intptr_t)fd;
    return 1;
}

int OsTryLockOnce(OsFileLock *lock)
{
    return TryLock((int)(intptr_t)lock->file);
}

void OsPauseLockWait(int milliseconds)
{
    struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&pause, 0);
}

void OsCloseLockFile(OsFileLock *lock)
{
    int error = errno;
    close((int)(intptr_t)lock->file);
    errno = error;
}

void OsSetLastError(int error)
{
    errno = error;
}
