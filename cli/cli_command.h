// The converter's commands, from the argument vector to the exit status, and the settings
// every conversion they run shares.
#ifndef RAVELIN_CLI_CLI_COMMAND_H
#define RAVELIN_CLI_CLI_COMMAND_H

#include <stdio.h>

// Exit statuses of the converter.
enum {
    CliExitWritten = 0,      // every message was converted and the mailbox written
    CliExitFailed = 1,       // nothing was written; an error said why
    CliExitUsage = 2,        // the command line did not fit (the usage went to `err`), or an
                             // output names a message file
    CliExitIncomplete = 3,   // written, but some messages could not be read, were left out as
                             // duplicates or are incomplete, or the report file failed
    CliExitInterrupted = 130 // Ctrl-C stopped the run; nothing was written
};

// Set to 1 (by the handler CatchInterrupts installs, which main points here) when the user
// asks the run to stop; the conversion then stops and writes nothing.
extern volatile int InterruptRequested;

// How long a conversion waits for another one into the same mailbox to end, as
// ConversionJob.lockWaitMilliseconds takes it.
enum { LockWaitMilliseconds = 5000 };

// The threads a run reads, parses and decodes messages on, as ConversionJob.threads takes
// them: 0 (one for each processor) in the program; the in-process tests that fail allocations
// in turn set 1, so every run makes its allocations in one order.
extern int ConversionThreads;

// The limits of what nPOP can use, as ConversionJob.npopSaveLimit and npopLoadLimit take them:
// 0 (nPOP's own) in the program; the in-process tests lower them.
extern long long ConversionNpopSaveLimit;
extern long long ConversionNpopLoadLimit;

// Runs one command line (argv[0] is the program name) in the language UserLanguage names, and
// returns its exit status. Help, the version and the summary line go to `out`; warnings,
// errors, usage and the progress bar (only when `err` is a terminal) go to `err`.
int RunRavelin(int argc, char **argv, FILE *out, FILE *err);

#endif
