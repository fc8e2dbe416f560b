// Splitting and joining file paths, the same code on both targets; the separator the system
// joins with comes from the platform's own file.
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

// 1 when a name can follow `directory` at once: it is empty, ends in a separator (not a trail
// byte) or is a drive alone ("C:"), by the rules of OsSplitPath where '\' is the system's
// separator. Where it is '/', only '/' separates in the file system, and "C:" names an
// ordinary directory: there only a final '/' counts (and the empty text).
static int EndsInSeparator(const char *directory)
{
    if (OsPathSeparator == '/') {
        size_t len = strlen(directory);
        return len == 0 || directory[len - 1] == '/';
    }
    OsPathParts parts;
    OsSplitPath(directory, &parts);
    return parts.dirEnd == parts.length;
}

char *OsJoinPath(const char *directory, const char *name)
{
    size_t dirLen = strlen(directory);
    size_t nameLen = strlen(name);
    int separator = !EndsInSeparator(directory);
    char *path = (char *)OsAllocUninit((long)(dirLen + (size_t)separator + nameLen + 1));
    if (!path)
        return 0;
    memcpy(path, directory, dirLen);
    if (separator)
        path[dirLen] = OsPathSeparator;
    memcpy(path + dirLen + separator, name, nameLen + 1);
    return path;
}

char *OsPathWithSuffix(const char *path, const char *suffix)
{
    size_t length = strlen(path);
    size_t suffixSize = strlen(suffix) + 1;
    char *joined = (char *)OsAllocUninit((long)(length + suffixSize));
    if (joined) {
        memcpy(joined, path, length);
        memcpy(joined + length, suffix, suffixSize);
    }
    return joined;
}
