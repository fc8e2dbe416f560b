// What the converter says of itself: the help text, the version line and the usage that
// follows a command line that does not fit, in the user's language.
#ifndef RAVELIN_CLI_HELP_TEXT_H
#define RAVELIN_CLI_HELP_TEXT_H

#include <stdio.h>

// Writes to `out` the version line, the usage, and what each command, option and exit status
// does. The --force option is described as this build has it (Windows also looks for nPOP).
void PrintHelp(FILE *out);

// Writes to `out` the version line: "ravelin", the major and the two-digit minor version.
void PrintVersion(FILE *out);

// Writes to `err` the error line for a command line that does not fit, with `reason` (one
// line, without its line end), then the usage and where to find more.
void PrintUsageError(const char *reason, FILE *err);

#endif
