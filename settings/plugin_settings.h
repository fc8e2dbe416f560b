// The plug-in's one setting, the mailbox path, kept in the settings file beside the DLL under
// [GENERAL] MailBoxFileName. Read at start-up, written back whole at clean-up.
#ifndef RAVELIN_SETTINGS_PLUGIN_SETTINGS_H
#define RAVELIN_SETTINGS_PLUGIN_SETTINGS_H

enum { MailboxPathSize = 260 };

// The configured mailbox path: at most 259 characters and the NUL. Start-up stores at most
// 258; the options dialog may store 259. Empty before start-up.
extern char OutputMailboxPath[MailboxPathSize];

// The full path of the settings file, composed at start-up from the DLL's own path and reused
// at clean-up. Empty before start-up.
extern char SettingsFilePath[MailboxPathSize];

// Start-up: composes SettingsFilePath from `modulePath` (the DLL's full path as the platform
// gives it), loads the settings file (a missing one is created empty) and fills
// OutputMailboxPath, with the default "C:\MailBox1.dat" when the setting is missing. Leaves
// no store behind and never fails.
void LoadPluginSettings(const char *modulePath);

// Clean-up: reloads the settings file, sets the mailbox path (quoted) and rewrites the file
// whole, keeping every other section, key and comment; when the reload fails nothing is
// written. Leaves no store behind. Returns 0 (the result of freeing the store).
int SavePluginSettings(void);

#endif
