// Test-build fault injector: fail the Nth call of a kind from now (once, or from then on), and
// count live heap blocks so both targets can check for leaks. A conversion's import runs on
// several threads, so the counters are atomic; a test arms and reads them while no other
// thread of its own runs.
#include "platform/platform_fault.h"

#include "platform/fault_injection.h"

struct FaultState {
    long calls;
    long nth;
    int sticky;
};

static FaultState Faults[OsFaultKinds];
static long LiveBlocks;

int OsFaultHits(int fault)
{
    FaultState *f = &Faults[fault];
    long calls = __atomic_add_fetch(&f->calls, 1, __ATOMIC_RELAXED);
    long nth = __atomic_load_n(&f->nth, __ATOMIC_RELAXED);
    if (nth <= 0)
        return 0;
    if (calls == nth)
        return 1;
    return __atomic_load_n(&f->sticky, __ATOMIC_RELAXED) && calls > nth;
}

void OsCountBlock(int delta)
{
    __atomic_add_fetch(&LiveBlocks, delta, __ATOMIC_RELAXED);
}

void OsInjectFault(int fault, long nth, int sticky)
{
    if (fault < 0 || fault >= OsFaultKinds)
        return;
    __atomic_store_n(&Faults[fault].calls, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&Faults[fault].nth, nth, __ATOMIC_RELAXED);
    __atomic_store_n(&Faults[fault].sticky, sticky, __ATOMIC_RELAXED);
}

void OsClearFaults(void)
{
    for (int i = 0; i < OsFaultKinds; i++)
        OsInjectFault(i, 0, 0);
}

long OsFaultCalls(int fault)
{
    if (fault < 0 || fault >= OsFaultKinds)
        return 0;
    return __atomic_load_n(&Faults[fault].calls, __ATOMIC_RELAXED);
}

long OsLiveBlocks(void)
{
    return __atomic_load_n(&LiveBlocks, __ATOMIC_RELAXED);
}
