// Splitting and joining file paths, the same code on both targets; the separator the system
// joins with and what ends a directory there come from the platform's own file.
#include "platform/platform_path.h"

#include <string.h>

#include "platform/platform.h"

void OsSplitPath(const char *path, OsPathParts *partsOut)
{
    long i = (path[0] && path[1] == ':') ? 2 : 0;
    partsOut->driveEnd = i;
    partsOut->dirEnd = i;
    long dot = -1;
    while (path[i]) {
        // The trail byte of a double-byte character may be 0x5C, the code of '\'.
        if (OsIsLeadByte((unsigned char)path[i]) && path[i + 1]) {
            i += 2;
            continue;
        }
        if (path[i] == '\\' || path[i] == '/') {
            partsOut->dirEnd = i + 1;
            dot = -1;
        } else if (path[i] == '.') {
            dot = i;
        }
        i++;
    }
    partsOut->nameEnd = dot >= 0 ? dot : i;
    partsOut->length = i;
}

char *OsJoinPath(const char *directory, const char *name)
{
    size_t dirLen = strlen(directory);
    size_t nameLen = strlen(name);
    int separator = !OsEndsInSeparator(directory);
    char *path = (char *)OsAllocUninit((long)(dirLen + (size_t)separator + nameLen + 1));
    if (!path)
        return 0;
    memcpy(path, directory, dirLen);
    if (separator)
        path[dirLen] = OsPathSeparator;
    memcpy(path + dirLen + separator, name, nameLen + 1);
    return path;
}
