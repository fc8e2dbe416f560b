// Stand-in for the plug-in settings until settings/plugin_settings.cpp is in the tree: the
// mailbox path starts at its default and nothing is read or written. CMake drops this file
// as soon as the real one exists.
#include "settings/plugin_settings.h"

#include "common/str.h"

char OutputMailboxPath[MailboxPathSize];
char SettingsFilePath[MailboxPathSize];

void LoadPluginSettings(const char *)
{
    StrCopyN(OutputMailboxPath, "C:\\MailBox1.dat", MailboxPathSize);
}

int SavePluginSettings(void)
{
    return 0;
}
