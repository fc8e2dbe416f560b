// What the platform layer builds from its own primitives, the same on both targets.
#include "platform/platform.h"

#include "platform/platform_fault.h"
#include "platform/platform_parts.h"

int OsFaultHook(int fault)
{
    return OsFaultHits(fault);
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
