// The converter's commands, from the argument vector to the exit status.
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

// What the commands tell of one conversion, for the migrate command, which runs one per
// account: the warnings and the summary (or the error) of `report`, for the mailbox and the
// command `options` name, and the exit status they make; the report file's lines of its notes
// (0 when a write failed); the system's reason for `error` in `text` (OsErrorTextSize bytes).
struct CliOptions;
struct PathList;
struct ConversionReport;
int PrintConversionReport(const CliOptions *options, const PathList *files,
                          const ConversionReport *report, FILE *out, FILE *err);
int WriteConversionReportLines(FILE *reportFile, const ConversionReport *report,
                               const PathList *files);
const char *SystemReason(int error, char *text);

#endif
