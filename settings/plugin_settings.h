// The plug-in's settings, kept in the settings file beside the DLL under [GENERAL]: the mailbox
// path (MailBoxFileName), read at start-up and written back whole at clean-up, and the kind of
// a new mailbox (MailBoxEncoding), read at start-up only.
#ifndef RAVELIN_SETTINGS_PLUGIN_SETTINGS_H
#define RAVELIN_SETTINGS_PLUGIN_SETTINGS_H

enum {
    MailboxPathSize = 260,
    // The longest mailbox path the setting keeps whole: start-up reads one character less than
    // the buffer holds, so a longer path would come back cut, naming another file.
    MailboxPathMaxLength = MailboxPathSize - 2
};

// The configured mailbox path: at most 259 characters and the NUL. Start-up stores at most
// MailboxPathMaxLength (258), and so does the options dialog. Empty before start-up.
extern char OutputMailboxPath[MailboxPathSize];

// 1 when the settings file says MailBoxEncoding=UTF-8 (letters in any case) in [GENERAL]: a
// mailbox the commands make (none there yet, or an empty file) is written as UTF-8, as nPOP 1.2
// does. 0, Shift_JIS, for "Shift_JIS", any other value and none (the default). Read at
// start-up; the key is never written, so clean-up leaves it as it was read.
extern int MailboxEncodingUtf8;

// The full path of the settings file, composed at start-up from the DLL's own path and reused
// at clean-up. Empty before start-up, and empty when no settings path fits (see
// ComposeSettingsFilePath); the setting then keeps its default and nothing is saved.
extern char SettingsFilePath[MailboxPathSize];

// Composes the settings file's path from `modulePath`, the DLL's full path: the module's
// drive and directory, its long file name (looked up on disk; the path as given when the file
// cannot be found) without its extension, and ".ini". "D:\Mail\Plugins\abc.dll" gives
// "D:\Mail\Plugins\abc.ini". Paths split as the Windows run-time does: a drive is the first
// two characters when the second is ':', the directory ends at the last '\' or '/' (never the
// trail byte of a double-byte character), the extension starts at the last '.' after it.
// Writes the path into `pathOut` of `size` bytes and returns 1. When the long name makes the
// path too long for `size`, the module's own file name is used instead; when that does not
// fit either, or `modulePath` is null, writes an empty text and returns 0.
int ComposeSettingsFilePath(const char *modulePath, char *pathOut, int size);

// Copies the value of `key` in `section` of the store into `out` of `size` bytes (NUL
// included): trimmed of blanks, then one leading and, independently, one trailing double
// quote dropped, cut to size - 1 characters. When there is no store, section, key or value,
// `defaultText` is copied instead; an empty value stays empty. Returns the length of `out`.
int ReadSettingString(const char *section, const char *key, const char *defaultText, char *out,
                      int size);

// Sets `key` in `section` of the store (created when missing) to `text` in double quotes, so
// blanks and quotes at its ends survive the next read; a null or empty text is stored as an
// empty value ("key="). When memory for the quoted copy runs out the text is stored unquoted.
// Returns 1 when the store holds the new value, 0 when memory ran out.
int WriteSettingQuoted(const char *section, const char *key, const char *text);

// Start-up: composes SettingsFilePath from `modulePath` (the DLL's full path as the platform
// gives it), loads the settings file (a missing one is created empty) and fills
// OutputMailboxPath, with the default "C:\MailBox1.dat" when the setting is missing or the
// file cannot be read, and MailboxEncodingUtf8. Leaves no store behind and never fails.
void LoadPluginSettings(const char *modulePath);

// Clean-up: reloads the settings file, sets the mailbox path (quoted) and rewrites the file
// whole, keeping every other section, key and comment. When the reload fails, stops at a NUL
// before the file's end (the store lacks the rest), or memory runs out, nothing is written and
// the file keeps what it held; a file that cannot be replaced (read-only, held open by another
// program) is left as it was. Leaves no store behind. Returns 0 (the result of freeing the
// store).
int SavePluginSettings(void);

#endif
