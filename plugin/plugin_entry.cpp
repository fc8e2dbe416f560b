// DllMain and the eleven exports: each turns the host's call into calls of the binding, the
// settings and the dialogs.
#include "plugin/plugin_entry.h"

#include "plugin/commands.h"
#include "plugin/dialogs.h"
#include "plugin/host_binding.h"
#include "plugin/resource.h"
#include "common/version.h"
#include "settings/plugin_settings.h"

HINSTANCE PluginInstance;

enum { FolderMenuKind = 102, LoadFailureSize = 256 };

static const char PluginName[] = RAVELIN_PLUGIN_NAME;

// The plug-in name between corner brackets, CR LF, and the advice to check the versions of
// AL-Mail32 and the plug-in: 107 bytes of Shift_JIS, well inside the 256-byte buffer.
static int FormatLoadFailure(char *out)
{
    return wsprintfA(out,
                     "プラグイン「%s」でエラーが発生しました。\r\n"
                     "AL-Mail32とプラグインのバージョンを確認してください",
                     APCGetPlugName());
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        PluginInstance = instance;
        if (!BindHostApi()) {
            char text[LoadFailureSize];
            FormatLoadFailure(text);
            // The only message box the plug-in shows: without the host's functions it cannot
            // work, and the user has to learn why it did not load.
            MessageBoxA(NULL, text, "プラグインエラー", MB_OK | MB_ICONERROR);
            return FALSE;
        }
        return TRUE;
    case DLL_PROCESS_DETACH:
        if (HostModule != NULL)
            HostModule = NULL;
        return TRUE;
    default:
        return TRUE;
    }
}

const char *WINAPI APCGetPlugName(void)
{
    return PluginName;
}

int WINAPI APCStartUp(int)
{
    char modulePath[MAX_PATH];
    DWORD len = GetModuleFileNameA(PluginInstance, modulePath, sizeof modulePath);
    // A path cut at the buffer's end is not NUL-terminated on every Windows version.
    if (len >= sizeof modulePath)
        len = 0;
    modulePath[len] = '\0';
    LoadPluginSettings(modulePath);
    return 1;
}

int WINAPI APCCleanUp(void)
{
    return SavePluginSettings();
}

INT_PTR WINAPI APCSetup(HWND owner)
{
    return DialogBoxParamA(PluginInstance, MAKEINTRESOURCEA(IDD_OPTIONS), owner, OptionsDialogProc,
                           0);
}

INT_PTR WINAPI APCVersionInfo(HWND owner)
{
    return DialogBoxParamA(PluginInstance, MAKEINTRESOURCEA(IDD_ABOUT), owner, AboutDialogProc, 0);
}

int WINAPI APCFolderInitMenu(int, HMENU menu, int kind)
{
    if (kind != FolderMenuKind)
        return kind;
    return AddConversionMenuItems(menu);
}

void WINAPI APCFolderLoad(int, int)
{
}

void WINAPI APCFolderCreate(int)
{
}

int WINAPI APCFolderPreOpenView(int, int)
{
    return 1;
}
