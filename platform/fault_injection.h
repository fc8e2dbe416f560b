// The test-build fault injector's controls: arm a kind of call to fail, and read the counts a
// sweep and a leak check need. Only tests, fuzz targets and tools include this header; the
// library the DLL and the CLI ship with has no injector (platform_fault.cpp is not in it).
#ifndef RAVELIN_PLATFORM_FAULT_INJECTION_H
#define RAVELIN_PLATFORM_FAULT_INJECTION_H

#include "platform/platform.h"

// Makes the `nth` call (1 = the next one) of kind `fault` from now fail; with `sticky` 1 every
// later one fails too. `nth` 0 disarms the kind.
void OsInjectFault(int fault, long nth, int sticky);

// Disarms every kind.
void OsClearFaults(void);

// The number of calls of kind `fault` made since the last OsClearFaults (to size a sweep).
long OsFaultCalls(int fault);

// The number of blocks allocated and not yet freed (leak checks, on both targets).
long OsLiveBlocks(void);

#endif
