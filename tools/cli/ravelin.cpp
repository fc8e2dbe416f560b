// The ravelin program: converts AL-Mail32 message files into an nPOP mailbox file.
#include <stdio.h>

#include "tools/cli/cli_command.h"

int main(int argc, char **argv)
{
    return RunRavelin(argc, argv, stdout, stderr);
}
