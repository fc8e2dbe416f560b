// The conversion commands: the folder menu's two items and the command they run.
#include "plugin/commands.h"

#include <string.h>

#include "common/grow_array.h"
#include "common/str.h"
#include "convert/conversion.h"
#include "platform/platform.h"
#include "plugin/host_binding.h"
#include "plugin/report_box.h"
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

// The host's selection: each entry's name as the host gave it (for the report) and its
// message path, in the host's order; a null path is an entry without a usable path (it counts
// as a message that could not be read).
struct Selection {
    char **names;
    char **paths;
    int count;
    int capacity;
};

static void FreeSelection(Selection *selection)
{
    for (int i = 0; i < selection->count; i++) {
        OsFree(selection->names[i]);
        OsFree(selection->paths[i]);
    }
    OsFree(selection->names);
    OsFree(selection->paths);
}

// Makes room for one more entry in both arrays. Returns 0 when memory runs out; the names may
// then have grown already, which `capacity` does not count until the paths have too.
static int GrowSelection(Selection *selection)
{
    long needed = selection->count + 1L;
    long capacity = selection->capacity;
    char **names =
        (char **)GrowItems(selection->names, &capacity, needed, 16, (long)sizeof(char *));
    if (!names)
        return 0;
    selection->names = names;
    capacity = selection->capacity;
    char **paths =
        (char **)GrowItems(selection->paths, &capacity, needed, 16, (long)sizeof(char *));
    if (!paths)
        return 0;
    selection->paths = paths;
    selection->capacity = (int)capacity;
    return 1;
}

// Asks the host for every selected entry first, on its thread, before anything is converted.
// Returns 1, or 0 when memory runs out: a selection known only in part is not converted, since
// nobody could tell which messages were left out.
static int GatherSelection(void *folder, Selection *selection)
{
    for (const char *entry = HostApi.APAFolderGetSelectEntry(folder, 1); entry;
         entry = HostApi.APAFolderGetSelectEntry(folder, 0)) {
        if (selection->count == selection->capacity && !GrowSelection(selection))
            return 0;
        int outOfMemory = 0;
        char *path = ComposeMessagePath(HostApi.APAGetMailbox(), entry, &outOfMemory);
        char *name = outOfMemory ? 0 : StrDup(entry);
        if (!name) {
            OsFree(path);
            return 0;
        }
        selection->names[selection->count] = name;
        selection->paths[selection->count] = path;
        selection->count++;
    }
    return 1;
}

// MessageBoxA takes the report's icons as they are.
static_assert(ReportIconError == MB_ICONERROR && ReportIconWarning == MB_ICONWARNING &&
                  ReportIconInformation == MB_ICONINFORMATION,
              "the report's icons are MessageBoxA's");

// What a command's questions need: the window that owns its boxes, the cursor the host had and
// the wait cursor shown while the command works.
struct CommandScreen {
    HWND owner;
    HCURSOR previous;
    HCURSOR wait;
};

static int Ask(const CommandScreen *screen, const char *text, UINT type)
{
    SetCursor(screen->previous);
    int answer = MessageBoxA(screen->owner, text, ReportCaption, type);
    SetCursor(screen->wait);
    return answer;
}

// The append's question, asked once before writing when it found duplicates: Yes, the
// default, leaves them out.
static int ConfirmSkipDuplicates(void *context, int count)
{
    char text[512];
    FormatDuplicatesQuestion(count, text, sizeof text);
    return Ask((const CommandScreen *)context, text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1) ==
           IDYES;
}

// Convert's question before it replaces a mailbox that holds records: No, the default,
// writes nothing.
static int ConfirmReplace(void *context, int records, int messages)
{
    char text[512 + MailboxPathSize];
    FormatReplaceQuestion(OutputMailboxPath, records, messages, text, sizeof text);
    return Ask((const CommandScreen *)context, text, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) ==
           IDYES;
}

// nPOP keeps its mailbox in memory and writes it back when it quits, over whatever we wrote:
// with its main window open, the user decides, and the default is not to go on.
static int MayWriteUnderNpop(const CommandScreen *screen)
{
    if (!FindWindowA("nPOPMainWndClass", NULL))
        return 1;
    return Ask(screen, NpopRunningQuestion, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

static void RunSelection(int command, const Selection *selection, const CommandScreen *screen,
                         ConversionReport *report)
{
    ConversionJob job;
    ZeroMemory(&job, sizeof job);
    job.command = command;
    job.mailboxPath = OutputMailboxPath;
    job.messagePaths = selection->paths;
    job.messageCount = selection->count;
    // When memory runs out part-way, a short mailbox beats none: the plug-in writes what it
    // has, and the report box names what is short.
    job.outOfMemory = OutOfMemoryWritesWhatItHas;
    // Converting a folder keeps every message; an append asks before leaving duplicates out.
    job.duplicates = command == ConversionAppend ? DuplicatesAsk : DuplicatesKeep;
    job.confirmSkipDuplicates = ConfirmSkipDuplicates;
    // Replacing mail is asked for, and the file replaced is kept beside it.
    job.confirmReplace = ConfirmReplace;
    job.keepBackup = 1;
    job.context = (void *)screen;
    job.lockWaitMilliseconds = 5000;
    job.utf8 = MailboxEncodingUtf8;
    RunConversion(&job, report);
}

int WINAPI RunConversionCommand(void *folder, int parameter)
{
    char text[ReportTextSize];
    int command = parameter != 0 ? ConversionAppend : ConversionConvert;
    CommandScreen screen;
    screen.owner = GetActiveWindow();
    screen.wait = LoadCursorA(NULL, IDC_WAIT);
    screen.previous = SetCursor(screen.wait);

    Selection selection = {0, 0, 0, 0};
    ConversionReport report;
    ZeroMemory(&report, sizeof report);
    report.stoppedAt = -1;
    int gathered = GatherSelection(folder, &selection);
    if (!gathered) {
        report.outcome = ConversionOutOfMemory;
    } else if (selection.count == 0) {
        report.outcome = ConversionNothingToDo;
    } else if (!MayWriteUnderNpop(&screen)) {
        // The user said no: nothing written, and nothing more to say.
        SetCursor(screen.previous);
        FreeSelection(&selection);
        return 0;
    } else {
        RunSelection(command, &selection, &screen, &report);
    }
    if (report.outcome == ConversionDeclined) {
        // The user said no to the replace: nothing written, and nothing more to say.
        SetCursor(screen.previous);
        FreeConversionReport(&report);
        FreeSelection(&selection);
        return 0;
    }
    int icon = FormatReportBox(command, &report, OutputMailboxPath, selection.names,
                               selection.count, text, sizeof text);
    SetCursor(screen.previous);
    MessageBoxA(screen.owner, text, ReportCaption, MB_OK | (UINT)icon);
    FreeConversionReport(&report);
    FreeSelection(&selection);
    return 0;
}
