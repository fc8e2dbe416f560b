// ProcessorLimit on Windows: the process's affinity mask.
#include "tests/support/test_support.h"

#include <string.h>
#include <windows.h>

// The constructor saves the process's affinity mask and narrows it to its lowest `count`
// processors; the destructor puts the saved mask back, but only when the narrowing worked.
ProcessorLimit::ProcessorLimit(int count)
{
    DWORD_PTR process = 0, system = 0;
    ok = GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0;
    if (!ok)
        return;
    memcpy(saved, &process, sizeof process);
    DWORD_PTR fewer = 0;
    int kept = 0;
    // Stops once the shift pushes the bit out and leaves zero; mask 1101 with count 2 gives 0101.
    for (DWORD_PTR bit = 1; bit && kept < count; bit <<= 1)
        if (process & bit) {
            fewer |= bit;
            kept++;
        }
    ok = kept == count && SetProcessAffinityMask(GetCurrentProcess(), fewer) != 0;
}

ProcessorLimit::~ProcessorLimit()
{
    if (!ok)
        return;
    DWORD_PTR process = 0;
    memcpy(&process, saved, sizeof process);
    SetProcessAffinityMask(GetCurrentProcess(), process);
}
