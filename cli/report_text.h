// What the converter tells its user of a conversion, in the user's language: the warnings of
// the messages, the summary, the error that stopped the run and its exit status, and the
// report file's lines; with the error lines and system reasons the commands share.
#ifndef RAVELIN_CLI_REPORT_TEXT_H
#define RAVELIN_CLI_REPORT_TEXT_H

#include <stdarg.h>
#include <stdio.h>

struct CliOptions;
struct PathList;
struct ConversionReport;

// The system's reason for `error` (a code OsLastError gave), in `text` of OsErrorTextSize
// bytes, without the full stop Windows ends it with; `otherwise` itself when `error` is 0.
// Returns the text to show.
const char *DescribeError(int error, const char *otherwise, char *text);

// DescribeError with "the system gave no reason" for an error of 0.
const char *SystemReason(int error, char *text);

// Writes one error line to `err`: "ravelin: error: ", the text `format` and `args` make, then
// `ending` (which ends the line).
void PrintErrorLine(FILE *err, const char *ending, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));

// PrintErrorLine for a convert or append run: the line ends by saying that nothing was
// written.
void PrintConversionError(FILE *err, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Says on `err` that Ctrl-C stopped the run and nothing was written.
void PrintInterrupted(FILE *err);

// Tells the user what `report` says of the conversion into the mailbox `options` names, of
// the message files `files` (the job's paths, in order), and returns the exit status it makes
// (a CliExit* value): the warnings of the messages (the first twenty; the report file lists
// all) and the summary (to `out`, unless the options ask for quiet) when the mailbox was or
// would be written, else the error that stopped the run (to `err`).
int PrintConversionReport(const CliOptions *options, const PathList *files,
                          const ConversionReport *report, FILE *out, FILE *err);

// Writes to `reportFile` one line for each note of `report` (the path from `files` as it is,
// a tab, what became of the message; a note naming several kinds gets a line each). Returns
// 1, or 0 when a write failed (the lines after it are not written).
int WriteConversionReportLines(FILE *reportFile, const ConversionReport *report,
                               const PathList *files);

// The lines of WriteConversionReportLines for `conversion`, written to the report file of a
// convert or append run, each path shown as EscapeControls shows it; then closes `report`
// (made by CreateTextFile) in any case. Returns 1, or 0 after saying on `err` that the file
// `options` names could not be written whole.
int WriteReportFile(const CliOptions *options, FILE *report, const ConversionReport *conversion,
                    const PathList *files, FILE *err);

// Says on `err` that the report file at `path` could not be written, with the system's reason
// for `error` (0: none given).
void PrintReportFileNotWritten(const char *path, int error, FILE *err);

#endif
