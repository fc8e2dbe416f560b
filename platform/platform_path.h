// Splitting and joining file paths as the Windows run-time library does (_splitpath,
// _makepath): the one place that finds a path's drive, directory, file name and extension.
// The paths the core handles are Windows paths (the host's module and mailbox paths, the
// settings file's), so both targets split by the same rules; only the join uses the system's
// own separator.
#ifndef RAVELIN_PLATFORM_PLATFORM_PATH_H
#define RAVELIN_PLATFORM_PLATFORM_PATH_H

// Where a path's parts end. The drive is path[0, driveEnd) ("C:" or nothing), the directory
// [driveEnd, dirEnd) (up to and including the last '\' or '/'), the file name
// [dirEnd, nameEnd) and the extension [nameEnd, length) (from the name's last '.', the dot
// included; empty when the name has none). `length` is that of the whole path.
struct OsPathParts {
    long driveEnd;
    long dirEnd;
    long nameEnd;
    long length;
};

// Splits the NUL-terminated `path` into its parts. A drive is a letter-like first byte and a
// ':' (as _splitpath takes it); '\' and '/' both separate directories on both targets; a byte
// that follows a lead byte (OsIsLeadByte) is the trail of a double-byte character and never
// a separator or a dot, even when it is 0x5C, the code of '\'.
void OsSplitPath(const char *path, OsPathParts *partsOut);

// Returns 1 when the NUL-terminated `directory` already ends where a file name could follow at
// once: it is empty, ends in a separator (not a trail byte) or is a drive alone ("C:"). By the
// rules of OsSplitPath on Windows; on POSIX only '/' separates in the file system, and
// "C:" names an ordinary directory, so there only a final '/' counts (and the empty text).
int OsEndsInSeparator(const char *directory);

// The separator the system puts between a directory and a name: '\' on Windows, '/' on POSIX.
extern const char OsPathSeparator;

// Returns a new string (free with OsFree) with `directory`, OsPathSeparator unless
// OsEndsInSeparator says none is needed, and `name`; null when memory runs out.
char *OsJoinPath(const char *directory, const char *name);

#endif
