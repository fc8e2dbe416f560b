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

// The separator the system puts between a directory and a name: '\' on Windows, '/' on POSIX.
extern const char OsPathSeparator;

// Returns a new string (free with OsFree) with `directory`, OsPathSeparator, and `name`; null
// when memory runs out. No separator is put where a name can follow `directory` at once: after
// an empty text, a final separator (not a trail byte) or a drive alone ("C:"), by OsSplitPath's
// rules on Windows; on POSIX, where only '/' separates in the file system and "C:" names an
// ordinary directory, after an empty text or a final '/' only.
char *OsJoinPath(const char *directory, const char *name);

// Returns a new string (free with OsFree) with `path` and `suffix` after it, as a file beside
// the one at `path` is named ("MailBox0.dat.bak"); null when memory runs out.
char *OsPathWithSuffix(const char *path, const char *suffix);

#endif
