// Binding the host's 34 functions by their decorated names, all or nothing.
#include "plugin/host_binding.h"

#include <stddef.h>
#include <string.h>

HostFunctions HostApi;
HMODULE HostModule;

struct HostFunctionSlot {
    const char *name;
    size_t offset;
};

#define HOST_SLOT(name, bytes)                                                                     \
    {                                                                                              \
        "_" #name "@" #bytes, offsetof(HostFunctions, name)                                        \
    }

// The host exports "_", the name, "@" and its argument bytes, exactly as written here, and
// the lookups go in this order.
static const HostFunctionSlot HostFunctionSlots[HostFunctionCount] = {
    HOST_SLOT(APARegistCallback, 8),
    HOST_SLOT(APASetTimer, 12),
    HOST_SLOT(APAKillTimer, 4),
    HOST_SLOT(APAIsBusy, 0),
    HOST_SLOT(APAExecALMail, 4),
    HOST_SLOT(APAGetMailbox, 0),
    HOST_SLOT(APAGetAccount, 4),
    HOST_SLOT(APAGetFolderName, 4),
    HOST_SLOT(APAImportFile, 12),
    HOST_SLOT(APASaveMail, 16),
    HOST_SLOT(APAMoveMail, 8),
    HOST_SLOT(APAMarkMail, 12),
    HOST_SLOT(APADeleteMail, 4),
    HOST_SLOT(APAFolderGetCurrentFolder, 4),
    HOST_SLOT(APAFolderGetCurrentEntry, 4),
    HOST_SLOT(APAFolderGetSelectEntry, 8),
    HOST_SLOT(APAFolderChangePassword, 8),
    HOST_SLOT(APAFolderMailTo, 8),
    HOST_SLOT(APAFolderReply, 8),
    HOST_SLOT(APAFolderForward, 8),
    HOST_SLOT(APAFolderOpenMail, 12),
    HOST_SLOT(APASendGetText, 8),
    HOST_SLOT(APASendGetHeader, 4),
    HOST_SLOT(APASendSetText, 8),
    HOST_SLOT(APASendSetHeader, 8),
    HOST_SLOT(APASendGetEditor, 4),
    HOST_SLOT(APAViewGetText, 4),
    HOST_SLOT(APAViewGetHeader, 4),
    HOST_SLOT(APAViewSetText, 8),
    HOST_SLOT(APAViewGetPath, 4),
    HOST_SLOT(APAViewGetEditor, 4),
    HOST_SLOT(APAViewChangeMail, 8),
    HOST_SLOT(APASjisToJis, 12),
    HOST_SLOT(APAJisToSjis, 12),
};

#undef HOST_SLOT

static_assert(sizeof(HostFunctions) == HostFunctionCount * sizeof(FARPROC),
              "one pointer-sized slot per host function");

const char *HostFunctionName(int index)
{
    if (index < 0 || index >= HostFunctionCount)
        return NULL;
    return HostFunctionSlots[index].name;
}

int BindHostApi(void)
{
    if (HostModule != NULL)
        return 1;
    HostModule = GetModuleHandleA(NULL);
    if (HostModule == NULL)
        return 0;
    for (int i = 0; i < HostFunctionCount; i++) {
        FARPROC function = GetProcAddress(HostModule, HostFunctionSlots[i].name);
        if (function == NULL) {
            HostModule = NULL;
            return 0;
        }
        // Every slot is a pointer to a stdcall function; the bytes of the looked-up address
        // go into the slot as they are.
        memcpy((char *)&HostApi + HostFunctionSlots[i].offset, &function, sizeof function);
    }
    return 1;
}
