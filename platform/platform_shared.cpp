// What the platform layer builds from its own primitives, the same on both targets.
#include "platform/platform.h"

#include "platform/platform_fault.h"

int OsSameFileId(const OsFileId *a, const OsFileId *b)
{
    return a->volume == b->volume && a->index == b->index;
}

int OsFaultHook(int fault)
{
    return OsFaultHits(fault);
}
