// Reading the converter's command line.
#include "cli/cli_args.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "convert/import_pipeline.h"
#include "platform/platform.h"
#include "cli/cli_text.h"

// Turns the argument vector into a CliOptions, or into a one-line reason why it does not fit.
// ParseCliArguments settles the command from argv[1], then walks the rest once and offers each
// argument to the path test, the plain switches, the bundle reader and the options with values, in
// that order. The helpers share the loop index, which moves on when a value sits in the next
// argument. Refusals go through Fail, which releases the path array, so only a result of 1 leaves
// the caller something to free. Rules that span several options are checked after the walk.
__attribute__((format(printf, 3, 4))) static int Fail(CliOptions *options, char *errorOut,
                                                      const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Cuts the text to CliErrorSize bytes with its terminator, so a long path in the message is
    // shortened and `errorOut` must have at least that size.
    vsnprintf(errorOut, CliErrorSize, format, args);
    va_end(args);
    FreeCliOptions(options);
    return 0;
}

static int IsOption(const char *arg, const char *shortName, const char *longName)
{
    // A null shortName marks an option with a long form only; it is tested first because strcmp
    // needs two strings.
    return (shortName && !strcmp(arg, shortName)) || !strcmp(arg, longName);
}

// The flag that a switch without a value sets, or null when `arg` is none of them.
static int *SwitchFlag(CliOptions *options, const char *arg)
{
    if (IsOption(arg, "-q", "--quiet"))
        return &options->quiet;
    if (IsOption(arg, "-r", "--recursive"))
        return &options->recursive;
    if (IsOption(arg, "-n", "--dry-run"))
        return &options->dryRun;
    if (IsOption(arg, 0, "--keep-duplicates"))
        return &options->keepDuplicates;
    if (IsOption(arg, 0, "--keep-going"))
        return &options->keepGoing;
    if (IsOption(arg, 0, "--force"))
        return &options->force;
    if (IsOption(arg, 0, "--no-backup"))
        return &options->noBackup;
    if (IsOption(arg, 0, "--utf8"))
        return &options->utf8;
    return 0;
}

// Reads the value of an option that takes one ("-o X", "-oX", "--output X", "--output=X").
// Returns 1 and sets *valueOut when `arg` is that option (the value may be missing: null);
// advances *index past a separate value.
static int ReadValueOption(int argc, char **argv, int *index, const char *shortName,
                           const char *longName, const char **valueOut)
{
    const char *arg = argv[*index];
    size_t longLength = strlen(longName);
    *valueOut = 0;
    if (IsOption(arg, shortName, longName)) {
        // The next argument is taken whatever it looks like, so "-o -q" names a mailbox "-q". At
        // the end of the vector the value stays null, which the caller reports as missing.
        if (*index + 1 < argc)
            *valueOut = argv[++*index];
        return 1;
    }
    // The '=' test keeps "--outputs" from matching "--output". "--output=" yields an empty string
    // rather than null, so the caller can tell an empty value from a missing one.
    if (!strncmp(arg, longName, longLength) && arg[longLength] == '=') {
        *valueOut = arg + longLength + 1;
        return 1;
    }
    // For the joined form the value starts at the third character: "-oX" gives "X", and "-o=X"
    // gives "=X".
    if (shortName && !strncmp(arg, shortName, 2) && arg[2]) {
        *valueOut = arg + 2;
        return 1;
    }
    return 0;
}

enum BundleKind {
    BundleNone,     // not a bundle of short switches
    BundleSwitches, // every letter a switch, each set
    BundleOutput,   // switches set, then -o with its value (the rest, or the next argument)
    BundleHelp,     // -h among them
    BundleUnknown   // a letter that is no short switch (*letterOut points at it)
};

// Reads the argument at *index as short switches bundled in one ("-rn", "-qr"), as getopt
// reads them: each letter q, r, n or h a switch, up to an o whose value is the rest of the
// argument or the next one ("-rno X", "-rnoX"). An argument of one letter, or one whose second
// letter is no switch ("-oX"), is none; it is read as before.
static int ReadBundle(CliOptions *options, int argc, char **argv, int *index, const char **valueOut,
                      const char **letterOut)
{
    const char *arg = argv[*index];
    // The test for an empty arg[1] has to precede strchr, which would find the terminating zero of
    // "qrnh" and count it as a match.
    if (arg[0] != '-' || arg[1] == '-' || !arg[1] || !arg[2] || !strchr("qrnh", arg[1]))
        return BundleNone;
    // Flags are set as the letters are met, before a later letter can turn out unknown; the
    // caller's Fail clears them again. In "-rnoX", r and n set their flags and o ends the walk
    // with "X".
    for (const char *p = arg + 1; *p; p++) {
        int *flag = *p == 'q'   ? &options->quiet
                    : *p == 'r' ? &options->recursive
                    : *p == 'n' ? &options->dryRun
                                : 0;
        if (flag) {
            *flag = 1;
        } else if (*p == 'h') {
            return BundleHelp;
        } else if (*p == 'o') {
            *valueOut = p[1] ? p + 1 : *index + 1 < argc ? argv[++*index] : 0;
            return BundleOutput;
        } else {
            *letterOut = p;
            return BundleUnknown;
        }
    }
    return BundleSwitches;
}

int ParseCliArguments(int argc, char **argv, CliOptions *options, char *errorOut)
{
    // Clearing first lets Fail call FreeCliOptions at any point, even before the path array
    // exists.
    memset(options, 0, sizeof *options);
    errorOut[0] = 0;
    if (argc < 2)
        return Fail(options, errorOut, "%s", Say("no command given", "コマンドがありません"));

    const char *first = argv[1];
    // Help and version as first argument win at once; whatever follows them is not looked at.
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
    else if (!strcmp(first, "migrate"))
        options->command = CliMigrate;
    else if (first[0] == '-')
        return Fail(options, errorOut,
                    Say("unknown option '%s'", "'%s' というオプションはありません"), first);
    else
        return Fail(options, errorOut,
                    Say("unknown command '%s'", "'%s' というコマンドはありません"), first);

    // One slot for each argument is more than enough, as at most argc - 2 of them can be paths, so
    // the loop below needs no bounds check.
    options->paths = (const char **)OsAlloc((long)sizeof(char *) * argc);
    if (!options->paths) {
        // Fail's own 0 is dropped: -1 lets the caller tell lack of memory from a bad command line,
        // which ends in another exit status.
        Fail(options, errorOut, "%s", Say("out of memory", "メモリが足りません"));
        return -1;
    }

    int optionsEnded = 0;
    for (int i = 2; i < argc; i++) {
        const char *arg = argv[i];
        // A lone "-" and an empty argument count as paths, not options.
        if (optionsEnded || arg[0] != '-' || arg[1] == 0) {
            options->paths[options->pathCount++] = arg;
            continue;
        }
        if (!strcmp(arg, "--")) {
            optionsEnded = 1;
            continue;
        }
        if (!strcmp(arg, "-h") || !strcmp(arg, "--help")) {
            // Freeing also clears the fields, so the command is set after it and not before.
            FreeCliOptions(options);
            options->command = CliHelp;
            return 1;
        }
        // Single switches are taken here, before ReadBundle, which handles only arguments with two
        // letters or more.
        int *flag = SwitchFlag(options, arg);
        if (flag) {
            *flag = 1;
            continue;
        }
        const char *value = 0;
        const char *bundleEnd = 0;
        int bundle = ReadBundle(options, argc, argv, &i, &value, &bundleEnd);
        if (bundle == BundleHelp) {
            FreeCliOptions(options);
            options->command = CliHelp;
            return 1;
        }
        if (bundle == BundleUnknown) {
            char letter[3] = {'-', *bundleEnd, 0};
            return Fail(options, errorOut,
                        Say("unknown option '%s'", "'%s' というオプションはありません"), letter);
        }
        if (bundle == BundleSwitches)
            continue;
        // The bundle test comes first because ReadValueOption resets `value` to null and would
        // lose what ReadBundle found. After a bundle such as "-rno", the messages below name "-o"
        // instead of the whole argument.
        if (bundle == BundleOutput || ReadValueOption(argc, argv, &i, "-o", "--output", &value)) {
            if (bundle == BundleOutput)
                arg = "-o";
            if (!value)
                return Fail(
                    options, errorOut,
                    Say("missing mailbox after '%s'", "'%s' の後にメールボックスがありません"),
                    arg);
            // A non-null path is enough to show a second mailbox, since an empty one is refused
            // before it is stored.
            if (options->mailboxPath)
                return Fail(
                    options, errorOut, "%s",
                    Say("the mailbox is given twice", "メールボックスが二度指定されています"));
            if (!value[0])
                return Fail(
                    options, errorOut,
                    Say("empty mailbox path after '%s'", "'%s' の後のメールボックスのパスが空です"),
                    arg);
            options->mailboxPath = value;
        } else if (ReadValueOption(argc, argv, &i, 0, "--report", &value)) {
            if (!value)
                return Fail(options, errorOut,
                            Say("missing report file after '%s'",
                                "'%s' の後にレポートファイルがありません"),
                            arg);
            if (options->reportPath)
                return Fail(options, errorOut, "%s",
                            Say("the report file is given twice",
                                "レポートファイルが二度指定されています"));
            if (!value[0])
                return Fail(options, errorOut,
                            Say("empty report file path after '%s'",
                                "'%s' の後のレポートファイルのパスが空です"),
                            arg);
            options->reportPath = value;
        } else if (ReadValueOption(argc, argv, &i, "-j", "--jobs", &value)) {
            int threads = 0;
            // Stops once the number passes 100, so a long row of digits cannot overflow: "99999"
            // ends at 999, which the range test below refuses.
            for (const char *p = value; p && *p >= '0' && *p <= '9' && threads <= 100; p++)
                threads = threads * 10 + (*p - '0');
            // strspn finds the first character that is no digit, so "3x" is refused although the
            // loop read 3. "007" passes as 7. A repeated option replaces the earlier number.
            if (!value || !value[0] || value[strspn(value, "0123456789")] || threads < 1 ||
                threads > ImportMostThreads)
                return Fail(options, errorOut,
                            Say("'%s' takes a number of threads from 1 to %d",
                                "'%s' にはスレッドの数 (1 から %d まで) を指定してください"),
                            arg, ImportMostThreads);
            options->threads = threads;
        } else {
            return Fail(options, errorOut,
                        Say("unknown option '%s'", "'%s' というオプションはありません"), arg);
        }
    }

    // migrate leaves here with its own rules, before the tests that ask for a mailbox.
    if (options->command == CliMigrate) {
        if (options->mailboxPath)
            return Fail(options, errorOut, "%s",
                        Say("migrate writes MailBox<j>.dat in the nPOP folder; it takes no -o",
                            "migrate は nPOP のフォルダに MailBox<j>.dat を書き込みます。"
                            "-o は指定できません"));
        if (options->pathCount != 2)
            return Fail(options, errorOut, "%s",
                        Say("migrate takes two folders: the AL-Mail32 folder and the nPOP folder",
                            "migrate には AL-Mail32 のフォルダと nPOP のフォルダの二つを指定"
                            "してください"));
        return 1;
    }
    if (!options->mailboxPath)
        return Fail(options, errorOut, "%s",
                    Say("no mailbox given (-o MAILBOX)",
                        "メールボックスが指定されていません (-o MAILBOX)"));
    if (options->pathCount == 0)
        return Fail(options, errorOut, "%s",
                    Say("no message files given", "メールファイルが指定されていません"));
    return 1;
}

void FreeCliOptions(CliOptions *options)
{
    // Clearing after the free leaves `paths` null and the count 0, so no stale pointer remains in
    // the options.
    OsFree(options->paths);
    memset(options, 0, sizeof *options);
}
