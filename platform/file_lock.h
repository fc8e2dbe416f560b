// An exclusive lock that one conversion holds on a mailbox from before its load until after its
// replace, so two conversions into the same file cannot interleave and lose one of them. The
// lock is the system's byte-range lock on the first byte of a file of our own name beside the
// mailbox (the mailbox's path and OsLockFileSuffix): the mailbox itself cannot carry it, because
// the writer replaces that file by another. The lock file is made when missing and then left in
// place, never deleted, so no run can delete a file another run waits on; a run holds only the
// lock on it, which the system releases when the process dies, whatever state it dies in.
// Windows takes it with LockFileEx, POSIX with fcntl (open-file-description locks where the
// system has them, so two locks in one process exclude each other too); Wine implements the one
// with the other, so a native run and a Windows run under Wine on one file exclude each other.
#ifndef RAVELIN_PLATFORM_FILE_LOCK_H
#define RAVELIN_PLATFORM_FILE_LOCK_H

struct OsFileLock;

// What follows the mailbox's path in its lock file's name.
#define OS_LOCK_FILE_SUFFIX ".ravelin-lock"

enum OsLockResult {
    OsLockHeld = 1,      // the lock is ours; release it with OsUnlockFile
    OsLockBusy = 0,      // another conversion held it for the whole wait
    OsLockFailed = -1,   // the lock file could not be made, opened or locked (the folder is
                         // missing or read-only, the file read-only, the file system has no
                         // locks, memory ran out): OsLastError says why
    OsLockNotAFile = -2, // the lock file's name is taken by something that is not a regular
                         // file (a symbolic link, a folder, a device, a pipe): it is not
                         // opened, followed or touched
    OsLockCancelled = -3 // the cancel flag was set during the wait
};

// Takes the lock for the file at `path`, trying again every 50 ms for up to `waitMilliseconds`
// while another process (or another lock in this one) holds it, and stopping early when
// `cancel` (may be null) becomes non-zero. Returns OsLockHeld and sets *lockOut, or another
// OsLockResult with *lockOut null and nothing held (a lock file made is left in place). A
// hidden file on Windows.
int OsLockFile(const char *path, int waitMilliseconds, volatile int *cancel, OsFileLock **lockOut);

// Releases a lock OsLockFile took; the lock file stays. A null lock is ignored.
void OsUnlockFile(OsFileLock *lock);

#endif
