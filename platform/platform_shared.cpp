// What the platform layer builds from its own primitives, the same on both targets.
#include "platform/platform.h"

#include "platform/platform_fault.h"

int OsReplaceFile(const char *path, const char *data, long length)
{
    OsReplacement *r = OsBeginReplacement(path);
    if (!r)
        return 0;
    if (!OsWriteReplacement(r, data, length)) {
        OsAbortReplacement(r);
        return 0;
    }
    return OsCommitReplacement(r);
}

int OsSameFileId(const OsFileId *a, const OsFileId *b)
{
    return a->volume == b->volume && a->index == b->index;
}

int OsFaultHook(int fault)
{
    return OsFaultHits(fault);
}
