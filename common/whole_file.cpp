// Whole-file steps built on the platform's file calls.
#include "common/whole_file.h"

#include "platform/platform.h"

// Gets a file's size from the platform layer, and replaces a file only after all its new bytes
// were written.
long long FileSizeOf(const char *path)
{
    long long size = -1;
    OsQueryFile(path, &size, 0);
    return size;
}

int ReplaceWholeFile(const char *path, const char *data, long length)
{
    OsReplacement *r = OsBeginReplacement(path);
    if (!r)
        return 0;
    if (!OsWriteReplacement(r, data, length)) {
        OsAbortReplacement(r);
        return 0;
    }
    // Callers must compare with 1, because -1 also counts as true.
    return OsCommitReplacement(r, 0, 0);
}
