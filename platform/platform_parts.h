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

// The steps of putting a replacement's new file in the target's place, keeping the old file
// as a backup. Each returns 1, or 0 with the system's code.
//
// Whether the target holds anything to keep: a missing or empty file has nothing
// (0, with no code).
int OsHoldsBytes(const char *path);
// Whether a file at `path` would take the backup's place (a missing one would).
int OsBackupNameUsable(const char *path);
// Whether the target can be moved now (Windows: no other program holds it open; POSIX: 1).
int OsTargetMovable(const char *path);
// Removes the file at `path`; a missing file counts as removed.
int OsRemoveIfThere(const char *path);
// Gives the file at `from` the second name `to` (a hard link).
int OsLinkFile(const char *from, const char *to);
// Renames `from` to `to`, which does not exist (written through on Windows).
int OsRenameFile(const char *from, const char *to);
// Moves `from` over the file `to` in one step, replacing it (written through on Windows).
int OsMoveOver(const char *from, const char *to);

// The system's code for a move that is refused (the fault injector's).
extern const int OsMoveFaultError;

// Keeps the target as `backup` when it is not null and the target holds bytes (*keptOut 1,
// when keptOut is not null), then moves the new file `temp` over the target. Returns 1, or 0
// with the code of the step that failed: the new file is then gone, and the target as it was
// (where it had been renamed to the backup's name, it is renamed back).
int MoveReplacementIn(const char *temp, const char *target, const char *backup, int *keptOut);

#endif
