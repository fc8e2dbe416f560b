// The conversion commands: the folder menu's two items and the command they run.
#include "plugin/commands.h"

#include <string.h>

#include "convert/conversion.h"
#include "platform/platform.h"
#include "plugin/host_binding.h"
#include "settings/plugin_settings.h"

enum { MessagePathSize = 260, MenuItemInfoSize = 44 };

// Shift_JIS once compiled (38 bytes each); "！" is the full-width exclamation mark.
static char ConvertItemText[] = "選択したメールをnPOPデータに変換！(&S)";
static char AppendItemText[] = "選択したメールをnPOPデータに追加！(&A)";

static BOOL AppendMenuItem(HMENU menu, MENUITEMINFOA *item)
{
    // TRUE: the position is a position, not an item identifier.
    return InsertMenuItemA(menu, (UINT)GetMenuItemCount(menu), TRUE, item);
}

int AddConversionMenuItems(HMENU menu)
{
    MENUITEMINFOA item;
    ZeroMemory(&item, sizeof item);
    // 44 bytes: the record as it was before hbmpItem, which the plug-in does not use.
    item.cbSize = MenuItemInfoSize;

    item.fMask = MIIM_TYPE;
    item.fType = MFT_SEPARATOR;
    AppendMenuItem(menu, &item);

    item.fMask = MIIM_ID | MIIM_TYPE;
    item.fType = MFT_STRING;
    item.dwTypeData = ConvertItemText;
    item.cch = sizeof ConvertItemText - 1;
    item.wID = (UINT)HostApi.APARegistCallback(RunConversionCommand, 0);
    AppendMenuItem(menu, &item);

    item.dwTypeData = AppendItemText;
    item.cch = sizeof AppendItemText - 1;
    item.wID = (UINT)HostApi.APARegistCallback(RunConversionCommand, 1);
    return AppendMenuItem(menu, &item);
}

// The message file of an entry: the host's mailbox directory, the entry and ".alm", glued as
// they stand (the host's directory text ends in its own separator). Returns a new string, or
// null when it would not fit the 260 bytes of a Windows path or the host gave no directory,
// or when memory runs out (*outOfMemory is then set).
static char *ComposeMessagePath(const char *directory, const char *entry, int *outOfMemory)
{
    static const char Extension[] = ".alm";
    if (!directory)
        return 0;
    size_t dirLen = strlen(directory);
    size_t entryLen = strlen(entry);
    if (dirLen + entryLen + sizeof Extension > MessagePathSize)
        return 0;
    char *path = (char *)OsAllocUninit((long)(dirLen + entryLen + sizeof Extension));
    if (!path) {
        *outOfMemory = 1;
        return 0;
    }
    memcpy(path, directory, dirLen);
    memcpy(path + dirLen, entry, entryLen);
    memcpy(path + dirLen + entryLen, Extension, sizeof Extension);
    return path;
}

// The message paths of the host's selection, in the host's order; a null path is an entry
// without a usable path (it counts as a message that could not be read).
struct Selection {
    char **paths;
    int count;
    int capacity;
};

static void FreeSelection(Selection *selection)
{
    for (int i = 0; i < selection->count; i++)
        OsFree(selection->paths[i]);
    OsFree(selection->paths);
}

// Asks the host for every selected entry first, on its thread, before anything is converted.
// When memory runs out, the entries gathered so far are converted: the plug-in writes what it
// has, as when memory runs out during the import.
static void GatherSelection(void *folder, Selection *selection)
{
    for (const char *entry = HostApi.APAFolderGetSelectEntry(folder, 1); entry;
         entry = HostApi.APAFolderGetSelectEntry(folder, 0)) {
        if (selection->count == selection->capacity) {
            int capacity = selection->capacity ? selection->capacity * 2 : 16;
            char **paths = (char **)OsAlloc((long)sizeof(char *) * capacity);
            if (!paths)
                return;
            if (selection->count)
                memcpy(paths, selection->paths, sizeof(char *) * (size_t)selection->count);
            OsFree(selection->paths);
            selection->paths = paths;
            selection->capacity = capacity;
        }
        int outOfMemory = 0;
        char *path = ComposeMessagePath(HostApi.APAGetMailbox(), entry, &outOfMemory);
        if (outOfMemory)
            return;
        selection->paths[selection->count++] = path;
    }
}

int WINAPI RunConversionCommand(void *folder, int parameter)
{
    Selection selection = {0, 0, 0};
    GatherSelection(folder, &selection);
    ConversionJob job;
    ZeroMemory(&job, sizeof job);
    job.command = parameter != 0 ? ConversionAppend : ConversionConvert;
    job.mailboxPath = OutputMailboxPath;
    job.messagePaths = selection.paths;
    job.messageCount = selection.count;
    // Inside the mail client there is no one to ask: a short mailbox beats none.
    job.writeWhatWeHaveOnOutOfMemory = 1;
    job.writeIncomplete = 1;
    job.lockWaitMilliseconds = 5000;
    ConversionReport report;
    RunConversion(&job, &report);
    FreeConversionReport(&report);
    FreeSelection(&selection);
    return 0;
}
