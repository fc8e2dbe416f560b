// ProcessorLimit on POSIX: the calling thread's affinity mask, which is what the process's
// count of processors reads.
#include "tests/support/test_support.h"

#include <sched.h>
#include <string.h>

static_assert(sizeof(cpu_set_t) <= sizeof(ProcessorLimit::saved), "room for a cpu_set_t");

ProcessorLimit::ProcessorLimit(int count)
{
    cpu_set_t mask;
    ok = sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) >= count;
    if (!ok)
        return;
    memcpy(saved, &mask, sizeof mask);
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; cpu++)
        if (CPU_ISSET(cpu, &mask)) {
            CPU_SET(cpu, &fewer);
            kept++;
        }
    ok = sched_setaffinity(0, sizeof fewer, &fewer) == 0;
}

ProcessorLimit::~ProcessorLimit()
{
    if (ok)
        sched_setaffinity(0, sizeof(cpu_set_t), (const cpu_set_t *)(const void *)saved);
}
