// The 34 functions the stand-in host lends the plug-in. The three the plug-in calls behave as
// AL-Mail32's do as far as the plug-in relies on them; every call of the other 31 is recorded
// and reported, since the plug-in must never make one.
#include "tools/host/host_functions.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void *const HostFolderHandle = (void *)0x00F01DE2;

enum { MailboxTextSize = 1024 };

static char MailboxText[MailboxTextSize];
// The selection, of any length: one heap copy of the entries' text, cut in place, and an array
// of pointers into it that doubles as it fills.
static char *SelectionText;
static const char **Selected;
static int SelectedCount;
static int SelectedCapacity;
static int NextSelected;
static Registration Registrations[MaxRegistrations];
static int RegistrationCount;
static HostCallCounts Calls;
static CRITICAL_SECTION OutputLock;
static INIT_ONCE OutputLockOnce = INIT_ONCE_STATIC_INIT;

static BOOL CALLBACK InitOutputLock(PINIT_ONCE, PVOID, PVOID *)
{
    InitializeCriticalSection(&OutputLock);
    return TRUE;
}

void EmitLine(const char *text)
{
    InitOnceExecuteOnce(&OutputLockOnce, InitOutputLock, NULL, NULL);
    EnterCriticalSection(&OutputLock);
    fputs(text, stdout);
    fputc('\n', stdout);
    fflush(stdout);
    LeaveCriticalSection(&OutputLock);
}

void SetHostMailbox(const char *directory)
{
    lstrcpynA(MailboxText, directory, sizeof MailboxText);
}

static int IsEntrySeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int SetHostSelection(const char *entries)
{
    free(SelectionText);
    SelectionText = _strdup(entries);
    SelectedCount = 0;
    NextSelected = 0;
    if (SelectionText == NULL)
        return 0;
    char *p = SelectionText;
    for (;;) {
        while (IsEntrySeparator(*p))
            *p++ = '\0';
        if (*p == '\0')
            return 1;
        if (SelectedCount == SelectedCapacity) {
            int capacity = SelectedCapacity ? SelectedCapacity * 2 : 64;
            const char **grown =
                (const char **)realloc((void *)Selected, (size_t)capacity * sizeof *Selected);
            if (grown == NULL)
                return 0;
            Selected = grown;
            SelectedCapacity = capacity;
        }
        Selected[SelectedCount++] = p;
        while (*p != '\0' && !IsEntrySeparator(*p))
            p++;
    }
}

const Registration *HostRegistrations(int *countOut)
{
    *countOut = RegistrationCount;
    return Registrations;
}

HostCallCounts HostCalls(void)
{
    return Calls;
}

static int RecordUnexpectedCall(const char *name)
{
    char line[128];
    Calls.unexpected++;
    wsprintfA(line, "unexpected-call %s", name);
    EmitLine(line);
    return 0;
}

// ---- The three the plug-in calls -----------------------------------------------------------

static int CursorWatchStarted;

void StartCursorWatch(void)
{
    CursorWatchStarted = 1;
    Calls.cursorSeen = NULL;
    Calls.cursorChanges = 0;
}

// What the plug-in shows while it asks for its selection: its command runs then. Looked at on
// the first call and every 64th after it: under Wine each look is two round trips to its
// server, which over a selection of 10,000 messages would make the plug-in look slower by
// what is only the stand-in's own watching.
static void NoteCursor(void)
{
    if (!CursorWatchStarted && (Calls.getMailbox + Calls.getSelectEntry) % 64 != 0)
        return;
    HCURSOR cursor = GetCursor();
    if (CursorWatchStarted) {
        CursorWatchStarted = 0;
        Calls.cursorSeen = cursor;
    } else if (cursor != Calls.cursorSeen) {
        Calls.cursorChanges++;
    }
}

extern "C" int WINAPI HostRegistCallback(HostCommandProc callback, int parameter);
extern "C" int WINAPI HostRegistCallback(HostCommandProc callback, int parameter)
{
    char line[128];
    if (RegistrationCount == MaxRegistrations) {
        EmitLine("register refused (table full)");
        return 0;
    }
    Registration *r = &Registrations[RegistrationCount];
    r->callback = callback;
    r->parameter = parameter;
    r->commandId = FirstCommandId + RegistrationCount;
    RegistrationCount++;
    wsprintfA(line, "register param=%d id=%d", parameter, r->commandId);
    EmitLine(line);
    return r->commandId;
}

extern "C" const char *WINAPI HostGetMailbox(void);
extern "C" const char *WINAPI HostGetMailbox(void)
{
    Calls.getMailbox++;
    NoteCursor();
    return MailboxText;
}

extern "C" const char *WINAPI HostFolderGetSelectEntry(void *folder, int first);
extern "C" const char *WINAPI HostFolderGetSelectEntry(void *folder, int first)
{
    Calls.getSelectEntry++;
    NoteCursor();
    if (folder != HostFolderHandle) {
        Calls.wrongFolder++;
        return NULL;
    }
    if (first)
        NextSelected = 0;
    if (NextSelected >= SelectedCount)
        return NULL;
    return Selected[NextSelected++];
}

// ---- The 31 the plug-in binds but never calls ----------------------------------------------

#define UNEXPECTED_HOST_FUNCTION(name, bytes, params)                                              \
    extern "C" int WINAPI Host##name params;                                                       \
    extern "C" int WINAPI Host##name params                                                        \
    {                                                                                              \
        return RecordUnexpectedCall("_APA" #name "@" #bytes);                                      \
    }

UNEXPECTED_HOST_FUNCTION(SetTimer, 12, (int, int, int))
UNEXPECTED_HOST_FUNCTION(KillTimer, 4, (int))
UNEXPECTED_HOST_FUNCTION(IsBusy, 0, (void))
UNEXPECTED_HOST_FUNCTION(ExecALMail, 4, (int))
UNEXPECTED_HOST_FUNCTION(GetAccount, 4, (int))
UNEXPECTED_HOST_FUNCTION(GetFolderName, 4, (int))
UNEXPECTED_HOST_FUNCTION(ImportFile, 12, (int, int, int))
UNEXPECTED_HOST_FUNCTION(SaveMail, 16, (int, int, int, int))
UNEXPECTED_HOST_FUNCTION(MoveMail, 8, (int, int))
UNEXPECTED_HOST_FUNCTION(MarkMail, 12, (int, int, int))
UNEXPECTED_HOST_FUNCTION(DeleteMail, 4, (int))
UNEXPECTED_HOST_FUNCTION(FolderGetCurrentFolder, 4, (int))
UNEXPECTED_HOST_FUNCTION(FolderGetCurrentEntry, 4, (int))
UNEXPECTED_HOST_FUNCTION(FolderChangePassword, 8, (int, int))
UNEXPECTED_HOST_FUNCTION(FolderMailTo, 8, (int, int))
UNEXPECTED_HOST_FUNCTION(FolderReply, 8, (int, int))
UNEXPECTED_HOST_FUNCTION(FolderForward, 8, (int, int))
UNEXPECTED_HOST_FUNCTION(FolderOpenMail, 12, (int, int, int))
UNEXPECTED_HOST_FUNCTION(SendGetText, 8, (int, int))
UNEXPECTED_HOST_FUNCTION(SendGetHeader, 4, (int))
UNEXPECTED_HOST_FUNCTION(SendSetText, 8, (int, int))
UNEXPECTED_HOST_FUNCTION(SendSetHeader, 8, (int, int))
UNEXPECTED_HOST_FUNCTION(SendGetEditor, 4, (int))
UNEXPECTED_HOST_FUNCTION(ViewGetText, 4, (int))
UNEXPECTED_HOST_FUNCTION(ViewGetHeader, 4, (int))
UNEXPECTED_HOST_FUNCTION(ViewSetText, 8, (int, int))
UNEXPECTED_HOST_FUNCTION(ViewGetPath, 4, (int))
UNEXPECTED_HOST_FUNCTION(ViewGetEditor, 4, (int))
UNEXPECTED_HOST_FUNCTION(ViewChangeMail, 8, (int, int))
UNEXPECTED_HOST_FUNCTION(SjisToJis, 12, (int, int, int))
UNEXPECTED_HOST_FUNCTION(JisToSjis, 12, (int, int, int))
