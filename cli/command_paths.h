// The paths of a convert or append command: the message files its PATHs name, each folder
// replaced by its message files, and the checks that keep the mailbox and the report file
// apart from them. Each check says on `err` what it refuses, in the user's language.
#ifndef RAVELIN_CLI_COMMAND_PATHS_H
#define RAVELIN_CLI_COMMAND_PATHS_H

#include <stdio.h>

struct CliOptions;
struct PathList;

// Refuses, before anything is read, a mailbox or report file in `options` whose name ends in
// ".alm" as the message files' do, and a report file that is the mailbox (the same path, or
// the same file by its system identity). Returns 1 when they may be written, or 0 after the
// error.
int CheckOutputNames(const CliOptions *options, FILE *err);

// Refuses a report file that is one of the message files in `files` (by the file it names,
// whatever the spelling of the path): it is created before the conversion reads them. A
// report file that does not exist yet is none of them. Returns 1, or 0 after the error.
int CheckReportIsNoInput(const CliOptions *options, const PathList *files, FILE *err);

// Appends to `files` the command's paths in order, each folder replaced by its message files
// (AddMessageFilesOfDirectory, with the subfolders' when `options` asks for recursion).
// Returns 1, or 0 after the error (a path that does not exist or no file matches, a folder
// that cannot be listed or holds no message files, memory running out); the paths added
// before it stay in `files` for the caller to free.
int ExpandPaths(const CliOptions *options, PathList *files, FILE *err);

#endif
