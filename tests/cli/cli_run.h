// Runs whole command lines of the converter in-process (RunRavelin) with its two streams
// caught in files, for the CLI suites.
#ifndef RAVELIN_TESTS_TOOLS_CLI_RUN_H
#define RAVELIN_TESTS_TOOLS_CLI_RUN_H

#include <string>
#include <vector>

#include "tests/support/test_support.h"

struct CliRun {
    int status;      // the exit status
    std::string out; // what went to standard output
    std::string err; // what went to standard error
};

// Runs "ravelin ARGS..." in `language` (a CliLanguage; English unless given) with its streams
// in files of `dir` (removed again afterwards).
CliRun RunCli(const ScratchDir &dir, const std::vector<std::string> &args, int language = 0);

#endif
