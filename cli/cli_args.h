// The converter's command line: a command, the mailbox option, the switches and the message
// paths.
//   ravelin convert -o MAILBOX [OPTIONS] PATH...    ravelin append -o MAILBOX [OPTIONS] PATH...
//   ravelin --help                                  ravelin --version
#ifndef RAVELIN_CLI_CLI_ARGS_H
#define RAVELIN_CLI_CLI_ARGS_H

enum CliCommand { CliHelp, CliVersion, CliConvert, CliAppend, CliMigrate };

enum { CliErrorSize = 160 };

// What one command line asks for. `paths` points into the argument vector, in the order
// given; the array itself is the caller's to free (OsFree) with FreeCliOptions.
struct CliOptions {
    int command;             // a CliCommand
    const char *mailboxPath; // -o / --output; null for help and version
    const char *reportPath;  // --report FILE; null when not given
    int quiet;               // -q / --quiet: no summary and no progress bar
    int recursive;           // -r / --recursive: a folder's subfolders too
    int keepDuplicates;      // --keep-duplicates: append leaves no message out
    int dryRun;              // -n / --dry-run: read and decode everything, write nothing
    int keepGoing;           // --keep-going: write records left incomplete by memory
    int force;               // --force: run even while nPOP runs, and write a mailbox past
                             // what nPOP can open
    const char **paths;
    int pathCount;
    int threads;  // -j / --jobs N: the threads that read and decode (1 to 8); 0 the default
    int noBackup; // --no-backup: the replaced mailbox is not kept as MAILBOX.bak
    int utf8;     // --utf8: a mailbox the run makes (convert; append onto a missing file) is UTF-8
};

// Reads argv[1] to argv[argc - 1]. The first argument is the command ("convert", "append")
// or "--help"/"-h" or "--version"/"-V"; after a command, options and paths may mix until a
// "--", after which everything is a path. "-o MAILBOX", "-oMAILBOX", "--output MAILBOX" and
// "--output=MAILBOX" name the mailbox, exactly once; "--report FILE" and "--report=FILE" the
// report file, at most once; "-h" or "--help" after a command asks for help too. A command
// needs the mailbox and at least one path; "migrate" takes no mailbox and exactly two paths
// (the AL-Mail32 folder and the nPOP folder).
// Returns 1 and fills `options`; 0 for a command line that does not fit (a one-line reason,
// without a final line end, in `errorOut` of CliErrorSize bytes, in the user's language);
// -1 when memory runs out. After 0 or -1 `options` holds nothing to free.
int ParseCliArguments(int argc, char **argv, CliOptions *options, char *errorOut);

// Frees the path array of `options`; the options are left empty.
void FreeCliOptions(CliOptions *options);

#endif
