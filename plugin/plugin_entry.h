// The DLL's boundary with AL-Mail32: the entry point, the instance handle and the eleven
// exports the host calls. Every export is stdcall and removes its own 32-bit arguments; the
// export names and ordinals come from Ravelin.def.
#ifndef RAVELIN_PLUGIN_PLUGIN_ENTRY_H
#define RAVELIN_PLUGIN_PLUGIN_ENTRY_H

#include <windows.h>

// The DLL's instance handle, stored at process attach: the module that holds the dialog
// resources and whose file path locates the settings file.
extern HINSTANCE PluginInstance;

extern "C" {

// Process attach stores the instance and binds the host functions; when a host function is
// missing it shows the one message box the plug-in ever shows and returns FALSE, so the load
// fails. Process detach forgets the host module. Thread notifications do nothing. TRUE
// otherwise.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// The constant plug-in name "Ravelin Ver.1.02".
const char *WINAPI APCGetPlugName(void);

// Loads the settings from the file beside the DLL. The argument is not read. Returns 1.
int WINAPI APCStartUp(int unused);

// Saves the settings to the file beside the DLL. Returns 0.
int WINAPI APCCleanUp(void);

// Shows the modal options dialog owned by `owner` and returns its result: 1 for OK, 2 for
// cancel, the platform's failure value when it cannot be shown.
INT_PTR WINAPI APCSetup(HWND owner);

// Shows the modal about dialog owned by `owner`; results as APCSetup.
INT_PTR WINAPI APCVersionInfo(HWND owner);

// Called for each of the host's menus. For the folder menu (kind 102) it appends a separator
// and the two conversion commands and returns the result of the last insertion; for any other
// kind it returns the kind and leaves the menu alone. The first argument is not read.
int WINAPI APCFolderInitMenu(int unused, HMENU menu, int kind);

// Folder notifications the plug-in ignores. APCFolderCreate's body is also exported as
// APCFolderClose and APCFolderEndRetrieve.
void WINAPI APCFolderLoad(int unused1, int unused2);
void WINAPI APCFolderCreate(int unused);

// Asked before a folder view opens; always 1.
int WINAPI APCFolderPreOpenView(int unused1, int unused2);
}

#endif
