// Fault injection and block counting, shared by both platform implementations. Compiled with
// RAVELIN_FAULT_INJECTION only in the test platform library; without it every check says
// "go on" and costs nothing.
#ifndef RAVELIN_PLATFORM_PLATFORM_FAULT_H
#define RAVELIN_PLATFORM_PLATFORM_FAULT_H

#include "platform/platform.h"

#ifdef RAVELIN_FAULT_INJECTION
// Counts a call of kind `fault`; returns 1 when this call must fail.
int OsFaultHits(int fault);
void OsCountBlock(int delta);
#else
static inline int OsFaultHits(int)
{
    return 0;
}
static inline void OsCountBlock(int)
{
}
#endif

#endif
