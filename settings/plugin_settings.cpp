// The plug-in's one setting: where the settings file lies (beside the DLL, named after its
// long file name), reading the mailbox path at start-up and writing it back at clean-up.
#include "settings/plugin_settings.h"

#include <string.h>

#include "common/str.h"
#include "platform/platform.h"
#include "platform/platform_path.h"
#include "settings/ini_store.h"

char OutputMailboxPath[MailboxPathSize];
char SettingsFilePath[MailboxPathSize];
int MailboxEncodingUtf8;

static const char SettingsSection[] = "GENERAL";
static const char MailboxKey[] = "MailBoxFileName";
static const char DefaultMailboxPath[] = "C:\\MailBox1.dat";
static const char EncodingKey[] = "MailBoxEncoding";
static const char SettingsExtension[] = ".ini";

// Start-up keeps one character less than the buffer holds.
enum { StartupPathSize = MailboxPathMaxLength + 1 };

// Writes `path` with its extension replaced by ".ini" into `pathOut` of `size` bytes.
// Returns 0, writing nothing, when it does not fit.
static int ReplaceExtension(const char *path, char *pathOut, int size)
{
    OsPathParts parts;
    OsSplitPath(path, &parts);
    if (parts.nameEnd + (long)sizeof SettingsExtension > size)
        return 0;
    memcpy(pathOut, path, (size_t)parts.nameEnd);
    memcpy(pathOut + parts.nameEnd, SettingsExtension, sizeof SettingsExtension);
    return 1;
}

int ComposeSettingsFilePath(const char *modulePath, char *pathOut, int size)
{
    if (size <= 0)
        return 0;
    pathOut[0] = 0;
    if (!modulePath)
        return 0;

    // The host may load the DLL under its short 8.3 name; the file is named after the long one.
    char longName[MailboxPathSize];
    char joined[2 * MailboxPathSize];
    OsPathParts module;
    OsSplitPath(modulePath, &module);
    if (module.dirEnd < MailboxPathSize &&
        OsFindLongName(modulePath, longName, (int)sizeof longName)) {
        memcpy(joined, modulePath, (size_t)module.dirEnd);
        StrCopyN(joined + module.dirEnd, longName, MailboxPathSize);
        if (ReplaceExtension(joined, pathOut, size))
            return 1;
    }
    // A long name that makes the path too long for the buffer: the name the module was
    // loaded under still names one file, the same at start-up and clean-up.
    if (ReplaceExtension(modulePath, pathOut, size))
        return 1;
    pathOut[0] = 0;
    return 0;
}

int ReadSettingString(const char *section, const char *key, const char *defaultText, char *out,
                      int size)
{
    if (size <= 0)
        return 0;
    int index = IniFindSection(section);
    int found = index >= 0 ? IniFindEntry(index, key) : -1;
    const char *value = found >= 0 ? SettingsStore.sections[index].entries[found].value : 0;
    if (!value) {
        StrCopyN(out, defaultText, size);
        return (int)strlen(out);
    }
    char *copy = StrDup(value);
    if (!copy) {
        StrCopyN(out, value, size);
        return (int)strlen(out);
    }
    IniTrim(copy);
    char *start = copy;
    if (*start == '"')
        start++;
    size_t len = strlen(start);
    if (len > 0 && start[len - 1] == '"')
        start[len - 1] = 0;
    StrCopyN(out, start, size);
    OsFree(copy);
    return (int)strlen(out);
}

int WriteSettingQuoted(const char *section, const char *key, const char *text)
{
    if (!text || !*text)
        return IniSetValue(section, key, "");
    char *quoted = (char *)OsAllocUninit((long)strlen(text) + 3);
    if (!quoted)
        return IniSetValue(section, key, text);
    StrConcat(quoted, "\"", text, "\"", StrEnd);
    int ok = IniSetValue(section, key, quoted);
    OsFree(quoted);
    return ok;
}

void LoadPluginSettings(const char *modulePath)
{
    ComposeSettingsFilePath(modulePath, SettingsFilePath, (int)sizeof SettingsFilePath);
    // A failed load leaves no store, and the lookup falls back on the default.
    if (SettingsFilePath[0])
        IniLoad(SettingsFilePath);
    ReadSettingString(SettingsSection, MailboxKey, DefaultMailboxPath, OutputMailboxPath,
                      StartupPathSize);
    char encoding[16];
    ReadSettingString(SettingsSection, EncodingKey, "Shift_JIS", encoding, (int)sizeof encoding);
    MailboxEncodingUtf8 = StrEqualNoCase(encoding, "UTF-8") == 0;
    IniFree();
}

int SavePluginSettings(void)
{
    // Without the file's current content the store would hold the mailbox path alone, and
    // writing it would wipe every other setting and comment; a load that stopped at a NUL
    // holds only the lines before it.
    if (!SettingsFilePath[0] || !IniLoad(SettingsFilePath) || SettingsStore.partial)
        return IniFree();
    // A failed set (memory ran out) may have left the entry without a value; writing that
    // would lose the path already saved.
    if (WriteSettingQuoted(SettingsSection, MailboxKey, OutputMailboxPath))
        IniWrite(SettingsFilePath);
    return IniFree();
}
