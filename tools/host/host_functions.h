// The stand-in host's side of the plug-in contract: the 34 functions AL-Mail32 exports from its
// executable (host.def gives them their decorated names), and the state the three that the
// plug-in calls work on. The other 31 only record that they were called, which is a fault.
#ifndef RAVELIN_TOOLS_HOST_FUNCTIONS_H
#define RAVELIN_TOOLS_HOST_FUNCTIONS_H

#include <windows.h>

// A command callback as the plug-in registers it.
typedef int(WINAPI *HostCommandProc)(void *folder, int parameter);

enum { MaxRegistrations = 64, FirstCommandId = 40001 };

// One (callback, parameter) pair the plug-in registered, and the command identifier the host
// returned for it (FirstCommandId + index).
struct Registration {
    HostCommandProc callback;
    int parameter;
    int commandId;
};

// The folder handle the host passes to a command and expects back in APAFolderGetSelectEntry.
extern void *const HostFolderHandle;

// Sets the mailbox directory text APAGetMailbox returns (copied; at most 1023 bytes).
void SetHostMailbox(const char *directory);

// Sets the selected entries APAFolderGetSelectEntry walks, from a text of any length of entries
// separated by spaces, tabs or line ends (copied); an empty text selects nothing. Returns 1, or
// 0 (nothing selected) when memory runs out.
int SetHostSelection(const char *entries);

// The registrations made so far, and how many.
const Registration *HostRegistrations(int *countOut);

// Counters of the calls the plug-in made into the host since the last reset.
struct HostCallCounts {
    int getMailbox;
    int getSelectEntry;
    int wrongFolder; // APAFolderGetSelectEntry called with a handle the host never gave
    int unexpected;  // calls of the 31 functions the plug-in must never call
    // The cursor that APAGetMailbox and APAFolderGetSelectEntry found set (GetCursor on the
    // calling thread) at the first of them since StartCursorWatch, and how many of the later
    // ones found another.
    HCURSOR cursorSeen;
    int cursorChanges;
};
HostCallCounts HostCalls(void);

// Makes the next call of those two take the cursor it finds as cursorSeen.
void StartCursorWatch(void);

// Writes one line of output (a NUL-terminated text, the newline added here) under the output
// lock, so the watcher thread's lines never mix with the main thread's.
void EmitLine(const char *text);

#endif
