// What the platform layer builds from its own primitives, the same on both targets.
#include "platform/platform.h"

#include "platform/platform_fault.h"

int OsFaultHook(int fault)
{
    return OsFaultHits(fault);
}
