// The lock file's name, shared by both lock implementations: the mailbox's path and
// OS_LOCK_FILE_SUFFIX.
#ifndef RAVELIN_PLATFORM_FILE_LOCK_PATH_H
#define RAVELIN_PLATFORM_FILE_LOCK_PATH_H

#include <string.h>

#include "platform/file_lock.h"
#include "platform/platform.h"

// Returns a new string (free with OsFree) with `path` and the suffix, or null when memory runs
// out.
static inline char *LockFilePath(const char *path)
{
    static const char LockSuffix[] = OS_LOCK_FILE_SUFFIX;
    size_t length = strlen(path);
    char *lockPath = (char *)OsAllocUninit((long)(length + sizeof LockSuffix));
    if (lockPath) {
        memcpy(lockPath, path, length);
        memcpy(lockPath + length, LockSuffix, sizeof LockSuffix);
    }
    return lockPath;
}

#endif
