// The plug-in's commands in the stand-in host, for the integration tests: a folder with the
// test's own copy of the DLL and settings, a run of one command, and the message boxes the
// watcher saw.
#ifndef RAVELIN_TESTS_PLUGIN_COMMAND_RUNNER_H
#define RAVELIN_TESTS_PLUGIN_COMMAND_RUNNER_H

#include <string>
#include <vector>

#include "tests/plugin/host_runner.h"
#include "tests/support/test_support.h"

// A scratch folder with its own copy of the DLL, the fixture messages of tests/fixtures/import
// and a settings file naming `mailbox` (which does not exist yet).
struct PluginFolder {
    ScratchDir scratch;
    std::string dll;
    std::string mailbox;
    std::string messages; // the host's mailbox directory text, with its final separator
    PluginFolder();
    // Loads the DLL, starts it, builds the folder menu, selects `entries` (in the host's
    // mailbox directory `directory`, or `messages`), runs the `before` lines, then the command
    // "run <run>" (the parameter, then any answers to its boxes), and unloads.
    HostRun Run(const std::vector<std::string> &entries, const std::string &run,
                const std::vector<std::string> &before = {}, const std::string &directory = "");
};

// A message box as the watcher reported it (tools/host/window_watch.h): caption and text as
// bytes, the other fields as printed.
struct Box {
    std::string owner, type, defaultButton, pressed, cursor, caption, text;
};

std::vector<Box> Boxes(const HostRun &run);

// The one box of a run, its caption checked to be "Ravelin"; an empty one (and a test
// failure) when the run showed not exactly one.
Box OnlyBox(const HostRun &run);

#endif
