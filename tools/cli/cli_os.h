// The few operating-system services the command-line converter needs beyond the core's
// platform layer: listing a directory's file names, and whether a stream is a terminal. cli_os_posix.cpp and cli_os_win32.cpp implement them.
#ifndef RAVELIN_TOOLS_CLI_CLI_OS_H
#define RAVELIN_TOOLS_CLI_CLI_OS_H

#include <stdio.h>

struct PathList;

// Adds the names (no directory part) of the entries of `directory` that are not directories
// to `names`, in the order the system lists them. Returns 1, or 0 when the directory cannot
// be listed or memory runs out; names added before a failure stay in the list.
int ReadDirectoryNames(const char *directory, PathList *names);

// Returns 1 when `stream` writes to a terminal (a console on Windows), else 0.
int IsTerminal(FILE *stream);

#endif
