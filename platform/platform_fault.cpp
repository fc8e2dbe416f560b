// Test-build fault injector: fail the Nth call of a kind from now (once, or from then on), and
// count live heap blocks so both targets can check for leaks.
#include "platform/platform_fault.h"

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
    f->calls++;
    if (f->nth <= 0)
        return 0;
    if (f->calls == f->nth)
        return 1;
    return f->sticky && f->calls > f->nth;
}

void OsCountBlock(int delta)
{
    LiveBlocks += delta;
}

void OsInjectFault(int fault, long nth, int sticky)
{
    if (fault < 0 || fault >= OsFaultKinds)
        return;
    Faults[fault].calls = 0;
    Faults[fault].nth = nth;
    Faults[fault].sticky = sticky;
}

void OsClearFaults(void)
{
    for (int i = 0; i < OsFaultKinds; i++) {
        Faults[i].calls = 0;
        Faults[i].nth = 0;
        Faults[i].sticky = 0;
    }
}

long OsFaultCalls(int fault)
{
    if (fault < 0 || fault >= OsFaultKinds)
        return 0;
    return Faults[fault].calls;
}

long OsLiveBlocks(void)
{
    return LiveBlocks;
}
