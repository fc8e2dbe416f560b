// The plug-in's two modal dialogs (about and options, templates in Ravelin.rc) and the small
// routine that runs the common file dialog for the options dialog's browse button.
#ifndef RAVELIN_PLUGIN_DIALOGS_H
#define RAVELIN_PLUGIN_DIALOGS_H

#include <windows.h>

// The about dialog (IDD_ABOUT): OK ends it with 1, cancel (Esc, the close box) with 2.
INT_PTR CALLBACK AboutDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The options dialog (IDD_OPTIONS): the edit control shows OutputMailboxPath; OK copies the
// edit text back and ends with 1, or, for a text longer than MailboxPathMaxLength (258 bytes),
// says so in a message box and stays open with nothing changed; cancel ends with 2 and changes
// nothing; browse lets the user pick an existing file and puts its path in the edit control
// only.
INT_PTR CALLBACK OptionsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif
