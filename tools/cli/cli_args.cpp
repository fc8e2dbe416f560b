// Reading the converter's command line.
#include "tools/cli/cli_args.h"

#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

// Writes the message, cut to CliErrorSize if need be, and releases whatever was parsed so far. It
// returns 0, the parser's code for a usage error, so callers can return its result directly.
static int Fail(CliOptions *options, char *errorOut, const char *reason, const char *argument)
{
    if (argument)
        snprintf(errorOut, CliErrorSize, "%s '%s'", reason, argument);
    else
        snprintf(errorOut, CliErrorSize, "%s", reason);
    FreeCliOptions(options);
    return 0;
}

// Returns 1 for a usable command line, 0 for a usage error explained in errorOut and -1 when
// memory ran out. The paths and the mailbox path point into argv, which must outlive the options;
// only the array of pointers is owned.
int ParseCliArguments(int argc, char **argv, CliOptions *options, char *errorOut)
{
    memset(options, 0, sizeof *options);
    errorOut[0] = 0;
    if (argc < 2)
        return Fail(options, errorOut, "no command given", 0);

    const char *first = argv[1];
    if (!strcmp(first, "--help") || !strcmp(first, "-h")) {
        options->command = CliHelp;
        return 1;
    }
    if (!strcmp(first, "--version") || !strcmp(first, "-V")) {
        options->command = CliVersion;
        return 1;
    }
    if (!strcmp(first, "convert"))
        options->command = CliConvert;
    else if (!strcmp(first, "append"))
        options->command = CliAppend;
    else if (first[0] == '-')
        return Fail(options, errorOut, "unknown option", first);
    else
        return Fail(options, errorOut, "unknown command", first);

    options->paths = (const char **)OsAlloc((long)sizeof(char *) * argc);
    if (!options->paths) {
        Fail(options, errorOut, "out of memory", 0);
        return -1;
    }

    int optionsEnded = 0;
    for (int i = 2; i < argc; i++) {
        const char *arg = argv[i];
        // A lone "-" counts as a path, and after "--" so does everything else.
        if (optionsEnded || arg[0] != '-' || arg[1] == 0) {
            options->paths[options->pathCount++] = arg;
            continue;
        }
        if (!strcmp(arg, "--")) {
            optionsEnded = 1;
            continue;
        }
        if (!strcmp(arg, "-h") || !strcmp(arg, "--help")) {
            // Freeing clears the whole structure, so the command is set only afterwards.
            FreeCliOptions(options);
            options->command = CliHelp;
            return 1;
        }
        if (!strcmp(arg, "-q") || !strcmp(arg, "--quiet")) {
            options->quiet = 1;
            continue;
        }
        const char *value = 0;
        if (!strcmp(arg, "-o") || !strcmp(arg, "--output")) {
            if (i + 1 >= argc)
                return Fail(options, errorOut, "missing mailbox after", arg);
            value = argv[++i];
        } else if (!strncmp(arg, "--output=", 9)) {
            value = arg + 9;
        } else if (arg[1] == 'o') {
            // Takes the joined form: "-obox" gives "box". Plain "-o" was matched above.
            value = arg + 2;
        } else {
            return Fail(options, errorOut, "unknown option", arg);
        }
        if (options->mailboxPath)
            return Fail(options, errorOut, "the mailbox is given twice", 0);
        if (!value[0])
            return Fail(options, errorOut, "empty mailbox path after", arg);
        options->mailboxPath = value;
    }

    if (!options->mailboxPath)
        return Fail(options, errorOut, "no mailbox given (-o MAILBOX)", 0);
    if (options->pathCount == 0)
        return Fail(options, errorOut, "no message files given", 0);
    return 1;
}

// Also runs when parsing failed before the array was made, with paths still null. Clearing the
// structure lets it be called again after Fail.
void FreeCliOptions(CliOptions *options)
{
    OsFree(options->paths);
    memset(options, 0, sizeof *options);
}
