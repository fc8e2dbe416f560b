// Running whole command lines of the converter in-process, for the CLI suites.
#include "tests/cli/cli_run.h"

#include <stdio.h>

#include <filesystem>

#include "cli/cli_command.h"
#include "cli/cli_text.h"

CliRun RunCli(const ScratchDir &dir, const std::vector<std::string> &args, int language)
{
    UserLanguage = language;
    std::vector<std::string> words = {"ravelin"};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers lead into the strings of `words`, so `words` must neither grow nor go away
    // before RunRavelin returns.
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(&w[0]);
    std::string outPath = dir.Join("stdout.txt"), errPath = dir.Join("stderr.txt");
    FILE *out = fopen(outPath.c_str(), "wb");
    FILE *err = fopen(errPath.c_str(), "wb");
    CliRun run = {-1, "", ""};
    if (!out || !err) {
        ADD_FAILURE() << "cannot open the output files";
    } else {
        run.status = RunRavelin((int)argv.size(), argv.data(), out, err);
    }
    // The language is a global: without this reset it would carry over into later tests.
    UserLanguage = LanguageEnglish;
    // Both streams are closed before their files are read, as buffered output may reach the file
    // only then. The files are then removed, so tests that count what a run left in `dir` don't
    // see them.
    if (out)
        fclose(out);
    if (err)
        fclose(err);
    run.out = ReadBytes(outPath);
    run.err = ReadBytes(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}
