// ravelin migrate ALMAIL_DIR NPOP_DIR: every folder of an AL-Mail32 tree that holds message
// files becomes one account of the nPOP in NPOP_DIR (a section of nPOP.ini and its
// MailBox<j>.dat), or is appended to the account of its name when there is one. A folder
// whose mailbox would pass nPOP's save limit (ConversionNpopSaveLimit, cli_command.h) is
// spread over accounts "NAME (1)", "NAME (2)", ...
#ifndef RAVELIN_CLI_MIGRATE_H
#define RAVELIN_CLI_MIGRATE_H

#include <stdio.h>

struct CliOptions;

// Runs the migrate command and returns its exit status (the converter's, cli_command.h).
int RunMigrate(const CliOptions *options, FILE *out, FILE *err);

#endif
