// The fronts that run the one conversion on this target, for the table of reviewed mailboxes:
// natively the ravelin program (fronts_posix.cpp); under Wine the plug-in in the stand-in host
// and ravelin.exe (fronts_win32.cpp).
#ifndef RAVELIN_TESTS_CONVERT_FRONTS_H
#define RAVELIN_TESTS_CONVERT_FRONTS_H

#include <string>
#include <vector>

#include "tests/support/test_support.h"

struct FrontRun {
    bool ok;            // the front ran to its end and said it wrote the mailbox
    std::string output; // what it printed, for failure messages
};

struct Front {
    const char *name;
    // Runs `command` ("convert" or "append") over the message files named `entries` (without
    // ".alm") in the folder `messages`, in that order, writing `mailbox`. The front's own
    // files go into `scratch`.
    FrontRun (*run)(const ScratchDir &scratch, const std::string &messages,
                    const std::vector<std::string> &entries, const std::string &command,
                    const std::string &mailbox);
};

std::vector<Front> FrontsOfThisTarget();

#endif
