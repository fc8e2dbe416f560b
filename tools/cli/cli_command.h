// The ravelin command-line converter: AL-Mail32 message files to an nPOP mailbox file through
// the one conversion the plug-in runs too (convert/), telling the user what happened.
#ifndef RAVELIN_TOOLS_CLI_CLI_COMMAND_H
#define RAVELIN_TOOLS_CLI_CLI_COMMAND_H

#include <stdio.h>

// Exit statuses of the converter.
enum {
    CliExitWritten = 0, // the mailbox was written (warnings may have been printed)
    CliExitFailed = 1,  // nothing was written: the mailbox could not be loaded or written,
                        // a directory could not be listed, or memory ran out
    CliExitUsage = 2    // the command line did not fit; the usage went to `err`
};

// Runs one command line (argv[0] is the program name) and returns its exit status. Help,
// the version and the summary line go to `out`; warnings, errors, usage and the progress
// bar (only when `err` is a terminal) go to `err`.
int RunRavelin(int argc, char **argv, FILE *out, FILE *err);

#endif
