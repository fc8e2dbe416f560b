// An exclusive lock that one conversion holds on a mailbox from before its load until after its
// replace, so two conversions into the same file cannot interleave and lose one of them. The
// lock is a file beside the mailbox (the mailbox's path and ".lock"): the mailbox itself cannot
// carry it, because the writer replaces that file by another. The system releases the lock when
// the process dies, whatever state it dies in: on Windows the lock file is held open without
// sharing and deleted when its handle closes; on POSIX it is flock'ed and removed on release.
#ifndef RAVELIN_PLATFORM_FILE_LOCK_H
#define RAVELIN_PLATFORM_FILE_LOCK_H

struct OsFileLock;

enum OsLockResult {
    OsLockHeld = 1,  // the lock is ours; release it with OsUnlockFile
    OsLockBusy = 0,  // another conversion held it for the whole wait
    OsLockFailed = -1 // the lock file could not be made (the folder is missing, read-only, ...)
};

// Takes the lock for the file at `path`, trying again every 50 ms for up to `waitMilliseconds`
// while another process (or another lock in this one) holds it. Returns OsLockHeld and sets
// *lockOut, or OsLockBusy, or OsLockFailed (*lockOut null, nothing left behind); memory
// running out counts as OsLockFailed.
int OsLockFile(const char *path, int waitMilliseconds, OsFileLock **lockOut);

// Releases a lock OsLockFile took and removes its lock file. A null lock is ignored.
void OsUnlockFile(OsFileLock *lock);

#endif
