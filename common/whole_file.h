// Whole-file steps built on the platform's file calls, the same on both targets: the size of a
// file, replacing a file with one block of bytes.
#ifndef RAVELIN_COMMON_WHOLE_FILE_H
#define RAVELIN_COMMON_WHOLE_FILE_H

// Returns the full 64-bit size of the file at `path` from its directory entry (OsQueryFile), or
// -1 when there is no such file (OsLastError says why) or the path names a folder.
long long FileSizeOf(const char *path);

// Replaces the file at `path` with the `length` bytes at `data` in one step, so no failure can
// lose the old file: OsBeginReplacement, one OsWriteReplacement and OsCommitReplacement
// (platform.h), with their refusals (a target that is a directory, read-only, hidden or
// system) and their codes for OsLastError. On any failure the temporary file is deleted and
// the old file is untouched; a target held open by another program makes the move fail on
// Windows. Returns 1 when the file now holds exactly these bytes, 0 when not, -1 as
// OsCommitReplacement returns it (the folder's flush failed).
int ReplaceWholeFile(const char *path, const char *data, long length);

#endif
