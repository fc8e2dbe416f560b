// The plug-in's binding to its host: AL-Mail32 lends us 34 functions, exported from its
// executable under decorated stdcall names, which we look up while the DLL is being loaded.
#ifndef RAVELIN_PLUGIN_HOST_BINDING_H
#define RAVELIN_PLUGIN_HOST_BINDING_H

#include <windows.h>

// The command callback that the host keeps with a menu command identifier: it receives the
// handle of the folder view the command was chosen in and the parameter it was registered with.
typedef int(WINAPI *HostCommandCallback)(void *folder, int parameter);

// Shapes of the host functions the plug-in never calls: only their argument sizes are fixed.
typedef int(WINAPI *HostCall0)(void);
typedef int(WINAPI *HostCall1)(int);
typedef int(WINAPI *HostCall2)(int, int);
typedef int(WINAPI *HostCall3)(int, int, int);
typedef int(WINAPI *HostCall4)(int, int, int, int);

// One slot per host function, in the order they are looked up.
struct HostFunctions {
    // Keeps (callback, parameter) and returns the menu command identifier for it.
    int(WINAPI *APARegistCallback)(HostCommandCallback callback, int parameter);
    HostCall3 APASetTimer;
    HostCall1 APAKillTimer;
    HostCall0 APAIsBusy;
    HostCall1 APAExecALMail;
    // The host's mailbox directory, NUL-terminated; the host owns the text.
    const char *(WINAPI *APAGetMailbox)(void);
    HostCall1 APAGetAccount;
    HostCall1 APAGetFolderName;
    HostCall3 APAImportFile;
    HostCall4 APASaveMail;
    HostCall2 APAMoveMail;
    HostCall3 APAMarkMail;
    HostCall1 APADeleteMail;
    HostCall1 APAFolderGetCurrentFolder;
    HostCall1 APAFolderGetCurrentEntry;
    // The first (first = 1) or next (first = 0) selected entry of the folder view, or null
    // when none is left; the host owns the text.
    const char *(WINAPI *APAFolderGetSelectEntry)(void *folder, int first);
    HostCall2 APAFolderChangePassword;
    HostCall2 APAFolderMailTo;
    HostCall2 APAFolderReply;
    HostCall2 APAFolderForward;
    HostCall3 APAFolderOpenMail;
    HostCall2 APASendGetText;
    HostCall1 APASendGetHeader;
    HostCall2 APASendSetText;
    HostCall2 APASendSetHeader;
    HostCall1 APASendGetEditor;
    HostCall1 APAViewGetText;
    HostCall1 APAViewGetHeader;
    HostCall2 APAViewSetText;
    HostCall1 APAViewGetPath;
    HostCall1 APAViewGetEditor;
    HostCall2 APAViewChangeMail;
    HostCall3 APASjisToJis;
    HostCall3 APAJisToSjis;
};

enum { HostFunctionCount = 34 };

// The bound host functions. All null until BindHostApi succeeds; after a failed binding the
// slots filled before the first missing name keep their values.
extern HostFunctions HostApi;

// The module of the process's executable, which is the host: non-null exactly while the host
// functions are bound. Cleared again at process detach.
extern HMODULE HostModule;

// The decorated name of host function `index` (0 to HostFunctionCount - 1) as the host exports
// it, e.g. "_APARegistCallback@8" for index 0.
const char *HostFunctionName(int index);

// Binds all 34 host functions from the process's executable into HostApi, in table order.
// Returns 1 when every name was found (or they were bound already), 0 when the executable's
// module cannot be had or a name is missing; the lookups stop at the first missing name and
// HostModule is left null.
int BindHostApi(void);

#endif
