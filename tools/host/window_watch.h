// The stand-in host's watcher: a second thread that finds the windows the plug-in shows on the
// host's main thread (the load-failure message box, the modal dialogs, the file chooser),
// reports what they show and presses their buttons, so no run ever waits for a person. Every
// wait has a timeout.
#ifndef RAVELIN_TOOLS_WINDOW_WATCH_H
#define RAVELIN_TOOLS_WINDOW_WATCH_H

#include <windows.h>

// Remembers the thread whose windows are watched and loads what the watcher compares against
// (the system's message box icons), which must happen before the plug-in is loaded: the
// watcher cannot load anything while the main thread is inside the DLL's entry point. Call it
// on that thread: from then on the cursor set when each of its windows is created is noted.
void PrepareWatch(DWORD mainThread);

// The name of a system cursor: wait, arrow, ibeam, cross, appstarting; "none" for null,
// "other" for any other.
const char *CursorName(HCURSOR cursor);

// The host's own window, which the watcher tells apart from other owners.
void SetWatchHostWindow(HWND window);

// Starts watching for message boxes: each one the main thread shows is printed as one line
// "messagebox owner=<0|1|2> type=0x<MB_ type> default=<id> pressed=<id> cursor=<name>
// caption=<hex> text=<hex>" (owner 0: none, 1: the host's window, 2: another window; default:
// the button drawn as the default one, 0 when none is; cursor: the one set on the main
// thread when the box was created, before the box could change it) and answered: the i-th
// box with the i-th of the `count` button ids in `answers` (copied), every later one with its
// default button, or OK when it marks none. With RAVELIN_HOST_HOLD_BOXES set to a path (for
// make screenshots), the n-th box is first reported as "messagebox-shown n x= y= w= h=" and
// left open until a file of that path and n exists (a minute at most). Returns the watcher, or
// null when it cannot be started.
HANDLE StartMessageBoxWatch(const int *answers = NULL, int count = 0);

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
