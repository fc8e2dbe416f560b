// The about and options dialog procedures and the file chooser.
#include "plugin/dialogs.h"

#include <commdlg.h>

#include "plugin/resource.h"
#include "settings/plugin_settings.h"

enum { ChooserPathSize = 256, ChooserOpenMode = 1 };

// The options dialog offers mailbox files first, then everything.
static const char OptionsFilter[] = "ﾒｰﾙﾎﾞｯｸｽﾌｧｲﾙ (*.dat)\0*.dat\0"
                                    "すべてのﾌｧｲﾙ (*.*)\0*.*\0";
static const char DefaultFilter[] = "すべてのﾌｧｲﾙ (*.*)\0*.*\0";

// The record's size as Windows 95 and NT 4 knew it (OPENFILENAME_SIZE_VERSION_400A), which
// every version accepts and which leaves out the Windows 2000 places bar fields.
enum { ChooserRecordSize = 76 };
static_assert(ChooserRecordSize <= sizeof(OPENFILENAMEA), "the old record is a prefix");

INT_PTR CALLBACK AboutDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
            EndDialog(window, IDOK);
        else if (LOWORD(wParam) == IDCANCEL)
            EndDialog(window, IDCANCEL);
        return FALSE;
    default:
        return FALSE;
    }
}

static void BrowseForMailbox(HWND window)
{
    char path[MailboxPathSize] = "*.dat";
    if (ChooseFile(window, path, "dat", OptionsFilter, ChooserOpenMode))
        SendDlgItemMessageA(window, IDC_MAILBOX_PATH, WM_SETTEXT, 1, (LPARAM)path);
}

INT_PTR CALLBACK OptionsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextA(window, IDC_MAILBOX_PATH, OutputMailboxPath);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            // Any text is accepted, an empty one too; a longer one is cut to the buffer.
            GetDlgItemTextA(window, IDC_MAILBOX_PATH, OutputMailboxPath, MailboxPathSize);
            EndDialog(window, IDOK);
            break;
        case IDCANCEL:
            EndDialog(window, IDCANCEL);
            break;
        case IDC_BROWSE:
            BrowseForMailbox(window);
            break;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

int ChooseFile(HWND owner, char *path, const char *defaultExt, const char *filter, int mode)
{
    char file[ChooserPathSize];
    OPENFILENAMEA chooser;

    lstrcpynA(file, path, sizeof file);
    ZeroMemory(&chooser, sizeof chooser);
    chooser.lStructSize = ChooserRecordSize;
    chooser.hwndOwner = owner;
    chooser.hInstance = NULL;
    chooser.lpstrFilter = filter != NULL ? filter : DefaultFilter;
    chooser.nFilterIndex = 1;
    chooser.lpstrFile = file;
    chooser.nMaxFile = ChooserPathSize - 1;
    chooser.lpstrTitle = mode == ChooserOpenMode ? "開く" : "保存";
    chooser.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    chooser.lpstrDefExt = defaultExt;

    BOOL chosen = mode == ChooserOpenMode ? GetOpenFileNameA(&chooser) : GetSaveFileNameA(&chooser);
    if (!chosen)
        return 0;
    lstrcpyA(path, file);
    return 1;
}
