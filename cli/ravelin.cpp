// The ravelin program: converts AL-Mail32 message files into an nPOP mailbox file.
#include <stdio.h>

#include "cli/cli_command.h"
#include "cli/cli_os.h"
#include "cli/cli_text.h"

#ifdef _WIN32
// The Windows shell hands wildcards over as they were typed: the C runtime's start-up expands
// "*.alm" into the matching names before main sees them, as a Unix shell would have.
int _dowildcard = -1;
#endif

int main(int argc, char **argv)
{
    UserLanguage = UserPrefersJapanese() ? LanguageJapanese : LanguageEnglish;
    CatchInterrupts(&InterruptRequested);
    BeginConsoleText();
    int status = RunRavelin(argc, argv, stdout, stderr);
    EndConsoleText();
    return status;
}
