// The conversion commands: the folder menu's two items and the command they run.
#include "plugin/commands.h"

#include <string.h>

#include "import/message_import.h"
#include "mailbox/mail_record.h"
#include "mailbox/mailbox_reader.h"
#include "mailbox/mailbox_writer.h"
#include "mailbox/record_utf8.h"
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
// they stand (the host's directory text ends in its own separator). Returns 0 when the path
// would not fit its 260 bytes, or the host gave no directory: that entry is skipped.
static int ComposeMessagePath(const char *directory, const char *entry, char *path)
{
    static const char Extension[] = ".alm";
    if (!directory)
        return 0;
    size_t dirLen = strlen(directory);
    size_t entryLen = strlen(entry);
    if (dirLen + entryLen + sizeof Extension > MessagePathSize)
        return 0;
    memcpy(path, directory, dirLen);
    memcpy(path + dirLen, entry, entryLen);
    memcpy(path + dirLen + entryLen, Extension, sizeof Extension);
    return 1;
}

int WINAPI RunConversionCommand(void *folder, int parameter)
{
    MailList *list = CreateMailList();
    if (!list)
        return 0;
    // A mailbox that cannot be loaded whole must not be replaced by one without its records.
    if (parameter != 0 && !LoadMailbox(list, OutputMailboxPath))
        goto done;

    for (const char *entry = HostApi.APAFolderGetSelectEntry(folder, 1); entry;
         entry = HostApi.APAFolderGetSelectEntry(folder, 0)) {
        char path[MessagePathSize];
        if (!ComposeMessagePath(HostApi.APAGetMailbox(), entry, path))
            continue;
        int before = list->recordCount;
        if (!ImportMessage(list, path))
            break;
        // A mailbox that newer nPOP versions wrote in UTF-8 gets its new headers in UTF-8
        // too, so its headers never mix encodings; bodies keep their bytes in either kind.
        if (list->utf8 && list->recordCount > before)
            ConvertRecordToUtf8(list->records[list->recordCount - 1]);
    }
    WriteMailbox(OutputMailboxPath, list);
done:
    ClearMailList(list);
    OsFree(list);
    return 0;
}
