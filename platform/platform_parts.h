// What each target builds the code shared between them from (platform_shared.cpp,
// file_lock_shared.cpp): small steps of one system call each. Inside the platform layer only.
#ifndef RAVELIN_PLATFORM_PLATFORM_PARTS_H
#define RAVELIN_PLATFORM_PLATFORM_PARTS_H

#include "platform/platform.h"

// Makes OsLastError return `error`.
void OsSetLastError(int error);

// One read of at most `size` bytes (POSIX reads again when a signal interrupts it): the bytes
// read, 0 at the file's end, or -1 with the system's code for OsLastError.
long OsReadOnce(OsFile *file, char *buffer, long size);

// The system's code for a read that fails, as a bad sector fails it (the fault injector's).
extern const int OsReadFaultError;

#endif
