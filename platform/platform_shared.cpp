// What the platform layer builds from its own primitives, the same on both targets.
#include "platform/platform.h"

#include "platform/platform_fault.h"
#include "platform/platform_parts.h"

int OsFaultHook(int fault)
{
    return OsFaultHits(fault);
}

int OsCanKeepReplacedFile(const char *path, const char *backupPath)
{
    return !OsHoldsBytes(path) || OsBackupNameUsable(backupPath);
}

// Gives the target its backup's name too, just before the move: a second link to the same
// file, so nothing is copied; where the file system has no hard links (FAT), the target itself
// is renamed (*renamedOut set: the move's failure must bring it back). The previous backup
// goes. Returns 1 (*keptOut 0 when there was nothing to keep), or 0 with the system's code, the
// target untouched.
static int KeepReplacedTarget(const char *target, const char *backup, int *renamedOut, int *keptOut)
{
    if (!OsHoldsBytes(target))
        return 1;
    // The move fails while another program holds the target open: found out before the
    // previous backup goes for one that would only repeat the file as it stays.
    if (!OsBackupNameUsable(backup) || !OsTargetMovable(target) || !OsRemoveIfThere(backup))
        return 0;
    if (OsFaultHits(OsFaultLink) || !OsLinkFile(target, backup)) {
        if (!OsRenameFile(target, backup))
            return 0;
        *renamedOut = 1;
    }
    *keptOut = 1;
    return 1;
}

int MoveReplacementIn(const char *temp, const char *target, const char *backup, int *keptOut)
{
    int renamed = 0, kept = 0;
    int ok = !backup || KeepReplacedTarget(target, backup, &renamed, &kept);
    if (ok && OsFaultHits(OsFaultMove)) {
        OsSetLastError(OsMoveFaultError);
        ok = 0;
    } else if (ok) {
        ok = OsMoveOver(temp, target);
    }
    if (!ok) {
        // The clean-up keeps the code of the step that failed.
        int error = OsLastError();
        OsRemoveIfThere(temp);
        if (renamed) {
            // The old file went to the backup's name for the move that failed: it comes back.
            OsRenameFile(backup, target);
            kept = 0;
        }
        OsSetLastError(error);
    }
    if (keptOut)
        *keptOut = kept;
    return ok;
}

long OsReadFilePiece(OsFile *file, char *buffer, long size)
{
    if (OsFaultHits(OsFaultRead)) {
        OsSetLastError(OsReadFaultError);
        return -1;
    }
    long done = 0;
    while (done < size) {
        long got = OsReadOnce(file, buffer + done, size - done);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}
