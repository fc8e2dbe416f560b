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

// Said when OK is pressed on a path longer than the setting keeps.
static const char OptionsCaption[] = "Ravelinｵﾌﾟｼｮﾝ";
static const char PathTooLongText[] = "ファイル名が長すぎます。半角258文字以内で入力してください。";
static_assert(MailboxPathMaxLength == 258, "the message names the limit");

// The record's size as Windows 95 and NT 4 knew it (OPENFILENAME_SIZE_VERSION_400A), which
// every version accepts and which leaves out the Windows 2000 places bar fields.
enum { ChooserRecordSize = 76 };
static_assert(ChooserRecordSize <= sizeof(OPENFILENAMEA), "the old record is a prefix");

static int ChooseFile(HWND owner, char *path, const char *defaultExt, const char *filter, int mode);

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

// Copies the edit text into OutputMailboxPath and returns 1. A text longer than the setting
// keeps is refused with a message, and the focus goes back to the edit control with its text
// selected; returns 0. Cut, it would name another file, and be saved so.
static int StoreTypedPath(HWND window)
{
    // Room for the longest path, one byte more and the NUL, and one byte for a double-byte
    // character that the copy stops before: a longer text always fills more than the longest.
    char typed[MailboxPathMaxLength + 3];
    int len = (int)GetDlgItemTextA(window, IDC_MAILBOX_PATH, typed, sizeof typed);
    if (len > MailboxPathMaxLength) {
        MessageBoxA(window, PathTooLongText, OptionsCaption, MB_OK | MB_ICONEXCLAMATION);
        SendMessageA(window, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(window, IDC_MAILBOX_PATH), TRUE);
        return 0;
    }
    lstrcpyA(OutputMailboxPath, typed);
    return 1;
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
            // Any text that fits is accepted, an empty one too; the dialog stays open otherwise.
            if (StoreTypedPath(window))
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

// Runs the common file dialog owned by `owner`: the open dialog when `mode` is 1, the save
// dialog otherwise. `path` (the caller's buffer, at least 256 bytes) holds the initial file
// name on entry, of which at most 255 characters are used; on a result of 1 it holds the
// chosen file's full path (at most 254 characters). `defaultExt` is the extension without
// the dot; `filter` is a list of display/pattern pairs, each string NUL-terminated and the
// list ended by one more NUL, or null for all files. Returns 0 when the user cancelled or the
// dialog failed, leaving `path` unchanged.
static int ChooseFile(HWND owner, char *path, const char *defaultExt, const char *filter, int mode)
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
