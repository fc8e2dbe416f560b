// The stand-in host's watcher: a second thread that finds the windows the plug-in shows on the
// host's main thread (the load-failure message box, the modal dialogs, the file chooser),
// reports what they show and presses their buttons, so no run ever waits for a person. Every
// wait has a timeout.
#ifndef RAVELIN_TOOLS_WINDOW_WATCH_H
#define RAVELIN_TOOLS_WINDOW_WATCH_H

#include <windows.h>

// Remembers the thread whose windows are watched and loads what the watcher compares against
// (the system's message box icons), which must happen before the plug-in is loaded: the
// watcher cannot load anything while the main thread is inside the DLL's entry point.
void PrepareWatch(DWORD mainThread);

// Starts watching for message boxes: each one the main thread shows is printed as one line
// "messagebox owner=<0|1> type=0x<MB_ type> caption=<hex> text=<hex>" and dismissed with OK.
// Returns the watcher, or null when it cannot be started.
HANDLE StartMessageBoxWatch(void);

// Stops a message box watch and waits for its thread (at most a few seconds).
void StopMessageBoxWatch(HANDLE watch);

// Starts a thread that performs `count` dialog steps (the texts are copied) against the dialogs
// of the main thread, one after the other; the main thread then opens the dialog. Steps:
//   wait            waits for a new dialog to appear and reports "dialog [caption] x= y= w= h="
//   text <id>       reports "text <id> [text]" of a control of the current dialog
//   combo <id>      reports "combo <id> index=<n> [item text]" of a combo box
//   set <id> <text> sets a control's text (the rest of the line, which may be empty)
//   click <id>      presses a button (a BN_CLICKED command from the control)
//   key <name> [<id>] posts a key press (return, escape, tab) to a control or the dialog
//   close           presses the close box (SC_CLOSE)
//   closed          waits until the current dialog is gone and returns to the one before
//   hold <path>     reports "hold" and waits until the file at <path> exists
// A step that fails or times out is reported as "step-failed <step>"; the remaining steps are
// dropped and every dialog still open is cancelled.
HANDLE StartDialogDriver(char *const *steps, int count);

// Waits for the driver to finish its steps (with a timeout). Returns 1 when every step was
// performed, 0 otherwise.
int FinishDialogDriver(HANDLE driver);

#endif
