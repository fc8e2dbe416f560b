// The stand-in host's script interpreter.
#include "tools/host/host_main.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools/host/host_functions.h"
#include "tools/host/window_watch.h"

// Reads script lines from a file, standard input or the command line, stores them in Lines and
// runs them in turn on the main thread. RunScript splits off each verb and hands the rest to a
// handler, which enters the plug-in through CallExport and prints the outcome with EmitLine. The
// handlers share the loaded plug-in, the menu, the owner window and the buffer Out, and count
// script errors in Failures. Message boxes and dialogs block the main thread, so their watcher
// thread has to start before the plug-in is entered. The time limit, the watch and the owner
// window are set up before the first line runs.
enum { MaxLines = 1024, LineSize = 8192, MaxArguments = 4, DefaultTimeoutSeconds = 60 };

static char *Lines[MaxLines];
static int LineCount;
// Null while no plug-in is loaded; PluginExport tests this before it looks up a name.
static HMODULE Plugin;
static HMENU Menu;
static HWND Owner;
// Anything above 0 makes the exit status 1.
static int Failures;
// Shared by the main thread's handlers, so a text that must survive a call of PluginExport needs a
// buffer of its own.
static char Out[LineSize + 256];

// Calls a stdcall export with `count` 32-bit arguments and measures how many argument bytes
// it removed from the stack, which must be what its decorated name promises.
static int CallExport(FARPROC proc, const int *args, int count, int *poppedOut)
{
    // The count goes in through a copy, because the assembly runs ecx down to 0 while `count` is
    // still needed for the subtraction at the end.
    int result, left, n = count;
    // Pushes the arguments last to first, so args[0] ends up on top as stdcall expects. The stack
    // pointer is kept in esi, which a stdcall function must preserve, and is restored from there
    // whatever the callee removed. The difference before that restoration is what the callee left
    // behind: with 3 arguments, a callee that removes all 12 bytes leaves 0 and popped is 12,
    // while one that removes nothing leaves 12 and popped is 0.
    __asm__ __volatile__("movl %%esp, %%esi\n\t"
                         "1:\n\t"
                         "testl %%ecx, %%ecx\n\t"
                         "jz 2f\n\t"
                         "pushl -4(%%edi,%%ecx,4)\n\t"
                         "decl %%ecx\n\t"
                         "jmp 1b\n\t"
                         "2:\n\t"
                         "call *%%ebx\n\t"
                         "movl %%esi, %%edx\n\t"
                         "subl %%esp, %%edx\n\t"
                         "movl %%esi, %%esp\n\t"
                         : "=a"(result), "=d"(left), "+c"(n)
                         : "b"(proc), "D"(args)
                         : "esi", "memory", "cc");
    *poppedOut = count * 4 - left;
    return result;
}

static DWORD WINAPI EnforceTimeLimit(LPVOID seconds)
{
    // The limit travels as a number inside the thread's pointer argument, so there is no memory to
    // own or free.
    Sleep((DWORD)(INT_PTR)seconds * 1000);
    EmitLine("host-timeout");
    // Not ExitProcess: the main thread may be stuck inside the DLL's entry point, holding the
    // loader lock that an orderly exit would wait for.
    TerminateProcess(GetCurrentProcess(), 3);
    return 0;
}

// Looks up an export, reporting and counting a missing plug-in or name here. Callers only have to
// stop when they get null.
static FARPROC PluginExport(const char *name)
{
    if (Plugin == NULL) {
        sprintf(Out, "error no plug-in loaded for %s", name);
        EmitLine(Out);
        Failures++;
        return NULL;
    }
    FARPROC proc = GetProcAddress(Plugin, name);
    if (proc == NULL) {
        sprintf(Out, "error no export %s", name);
        EmitLine(Out);
        Failures++;
    }
    return proc;
}

// Turns one script word into a 32-bit argument. The words "owner" and "menu" become the current
// window and menu handles, which fit an int in this 32-bit program. Other words go through strtol
// with base 0, so "0x10" gives 16, "010" gives 8 and a word that is no number gives 0.
static int ParseArgument(const char *word)
{
    if (strcmp(word, "owner") == 0)
        return (int)(INT_PTR)Owner;
    if (strcmp(word, "menu") == 0)
        return (int)(INT_PTR)Menu;
    return (int)strtol(word, NULL, 0);
}

// `label` must not point into Out, since Out is the target of the sprintf that reads it.
static void CallAndReport(const char *label, const char *name, const int *args, int count)
{
    FARPROC proc = PluginExport(name);
    if (proc == NULL)
        return;
    int popped;
    int result = CallExport(proc, args, count, &popped);
    sprintf(Out, "%s result=%d popped=%d", label, result, popped);
    EmitLine(Out);
}

// Splits the text in place with strtok, so the stored script line is changed by running it.
static void RunCall(char *rest)
{
    int args[MaxArguments];
    int count = 0;
    char *name = strtok(rest, " ");
    if (name == NULL) {
        EmitLine("error call needs an export name");
        Failures++;
        return;
    }
    for (char *word = strtok(NULL, " "); word != NULL; word = strtok(NULL, " ")) {
        // Tested before storing, so a fifth argument ends the line with an error and the export is
        // not called.
        if (count == MaxArguments) {
            EmitLine("error too many arguments");
            Failures++;
            return;
        }
        args[count++] = ParseArgument(word);
    }
    // Separate from Out, as CallAndReport requires. The name is cut to 100 characters, which with
    // "call " and the terminator takes at most 106 of the 128 bytes.
    char label[128];
    sprintf(label, "call %.100s", name);
    CallAndReport(label, name, args, count);
}

static void RunLoad(const char *path)
{
    // The watch starts first because the DLL's entry point runs inside LoadLibraryA and may show a
    // message box that would otherwise wait for a user.
    HANDLE watch = StartMessageBoxWatch();
    Plugin = LoadLibraryA(path);
    // Taken before the watch is stopped, because the calls made there can overwrite the thread's
    // last error.
    DWORD error = GetLastError();
    StopMessageBoxWatch(watch);
    if (Plugin != NULL) {
        EmitLine("load ok");
    } else {
        // A failed load is a result for the script to show, not a script error, so Failures stays
        // as it is.
        sprintf(Out, "load failed error=%lu", error);
        EmitLine(Out);
    }
}

static void ReportMenu(void)
{
    int count = GetMenuItemCount(Menu);
    for (int i = 0; i < count; i++) {
        char text[512] = "";
        MENUITEMINFOA item;
        // The structure is filled anew for each item, because GetMenuItemInfoA overwrites cch: it
        // goes in as the size of `text` and comes back as the length of the item's text, which is
        // the len printed below.
        memset(&item, 0, sizeof item);
        item.cbSize = sizeof item;
        item.fMask = MIIM_TYPE | MIIM_ID;
        item.dwTypeData = text;
        item.cch = sizeof text;
        if (!GetMenuItemInfoA(Menu, i, TRUE, &item)) {
            sprintf(Out, "item %d unreadable", i);
        } else if (item.fType & MFT_SEPARATOR) {
            sprintf(Out, "item %d separator", i);
        } else {
            sprintf(Out, "item %d id=%u len=%u [%s]", i, item.wID, item.cch, text);
        }
        EmitLine(Out);
    }
}

static void RunMenu(char *rest)
{
    char *kindWord = strtok(rest, " ");
    char *itemsWord = strtok(NULL, " ");
    if (kindWord == NULL) {
        EmitLine("error menu needs a kind");
        Failures++;
        return;
    }
    // A count asks for a fresh menu; without one the current menu is used again, with whatever
    // earlier calls added to it. For example, "menu 1 3" starts from items 100 to 102, and a
    // following "menu 1" passes that same menu once more. An empty menu is created when there is
    // none yet.
    if (itemsWord != NULL || Menu == NULL) {
        if (Menu != NULL)
            DestroyMenu(Menu);
        Menu = CreatePopupMenu();
        int items = itemsWord != NULL ? atoi(itemsWord) : 0;
        for (int i = 0; i < items; i++) {
            char text[32];
            sprintf(text, "item %d", i);
            AppendMenuA(Menu, MF_STRING, 100 + i, text);
        }
    }
    FARPROC proc = PluginExport("APCFolderInitMenu");
    if (proc == NULL)
        return;
    int args[3] = {0, (int)(INT_PTR)Menu, (int)strtol(kindWord, NULL, 0)};
    int popped;
    int result = CallExport(proc, args, 3, &popped);
    // The item count is read after the call, so it includes what the plug-in added.
    sprintf(Out, "menu kind=%d result=%d popped=%d items=%d", args[2], result, popped,
            GetMenuItemCount(Menu));
    EmitLine(Out);
    ReportMenu();
}

static void ReportFailure(const char *text)
{
    EmitLine(text);
    Failures++;
}

// Returns 0 for an unknown word, which is free for this use because the button identifiers start
// at 1.
static int ButtonId(const char *word)
{
    static const struct {
        const char *name;
        int id;
    } Buttons[] = {{"ok", IDOK}, {"cancel", IDCANCEL}, {"yes", IDYES}, {"no", IDNO}};
    for (const auto &button : Buttons)
        if (strcmp(word, button.name) == 0)
            return button.id;
    return 0;
}

// "run <parameter> [<answer>...]": the answers (ok, cancel, yes, no) go to the message boxes
// the command shows, in turn; later boxes get their default button. The host sets the I-beam
// cursor first, one the plug-in has no reason to choose, so that putting back what was set
// shows as such.
static void RunCommand(char *rest)
{
    char *parameterWord = strtok(rest, " ");
    int parameter = parameterWord != NULL ? atoi(parameterWord) : 0;
    // Has the same capacity as the watcher's own answer array; StartMessageBoxWatch refuses a
    // longer list.
    int answers[16];
    int answerCount = 0;
    for (char *word = strtok(NULL, " "); word != NULL; word = strtok(NULL, " ")) {
        int id = ButtonId(word);
        if (id == 0 || answerCount == (int)(sizeof answers / sizeof answers[0])) {
            sprintf(Out, "error bad answer %.100s", word);
            ReportFailure(Out);
            return;
        }
        answers[answerCount++] = id;
    }
    int count;
    const Registration *registrations = HostRegistrations(&count);
    const Registration *chosen = NULL;
    // Runs through to the end without stopping at a match, so the latest registration with this
    // parameter wins.
    for (int i = 0; i < count; i++)
        if (registrations[i].parameter == parameter)
            chosen = &registrations[i];
    if (chosen == NULL) {
        sprintf(Out, "error nothing registered with parameter %d", parameter);
        ReportFailure(Out);
        return;
    }
    HANDLE watch = StartMessageBoxWatch(answers, answerCount);
    if (watch == NULL) {
        ReportFailure("error cannot start the message box watch");
        return;
    }
    SetCursor(LoadCursorA(NULL, IDC_IBEAM));
    // Read back from the system, so the report shows the cursor that was really set.
    HCURSOR before = GetCursor();
    StartCursorWatch();
    // The counters run on across commands. Taking them before and after the call and printing the
    // differences gives the calls of this run alone.
    HostCallCounts callsBefore = HostCalls();
    // Two arguments, so a callback that keeps to the stdcall contract is reported with popped=8.
    int args[2] = {(int)(INT_PTR)HostFolderHandle, parameter};
    int popped;
    int result = CallExport((FARPROC)(void *)chosen->callback, args, 2, &popped);
    HostCallCounts callsAfter = HostCalls();
    // Read right after the callback returns, before the host does anything else that could change
    // the cursor.
    HCURSOR after = GetCursor();
    StopMessageBoxWatch(watch);
    sprintf(Out,
            "run param=%d id=%d result=%d popped=%d mailbox-calls=%d select-calls=%d "
            "wrong-folder=%d",
            parameter, chosen->commandId, result, popped,
            callsAfter.getMailbox - callsBefore.getMailbox,
            callsAfter.getSelectEntry - callsBefore.getSelectEntry,
            callsAfter.wrongFolder - callsBefore.wrongFolder);
    EmitLine(Out);
    sprintf(Out, "cursor before=%s during=%s after=%s", CursorName(before),
            callsAfter.cursorChanges != 0 ? "mixed" : CursorName(callsAfter.cursorSeen),
            CursorName(after));
    EmitLine(Out);
}

// "show": the host's window is shown and made the active one, as AL-Mail32's is while the
// user works in it; without it no window of the host's thread is active.
static void ShowHostWindow(void)
{
    ShowWindow(Owner, SW_SHOWNORMAL);
    SetForegroundWindow(Owner);
    SetActiveWindow(Owner);
    sprintf(Out, "show active=%d", GetActiveWindow() == Owner);
    EmitLine(Out);
}

// A window of class `className` that does nothing of its own (a second registration of the
// class fails and changes nothing).
static HWND CreatePlainWindow(const char *className, const char *title, int width, int height)
{
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);
    // Created without WS_VISIBLE, so the window stays hidden until something shows it, as
    // ShowHostWindow does for the owner.
    return CreateWindowA(className, title, WS_OVERLAPPEDWINDOW, 0, 0, width, height, NULL, NULL,
                         windowClass.hInstance, NULL);
}

// "npop-window open|close": a top-level window of nPOP's main window class, as nPOP has while
// it runs (hidden, as when it sits in the notification area).
static HWND NpopWindow;

static void RunNpopWindow(const char *rest)
{
    // Opening twice, or closing when nothing is open, falls through to the error branch;
    // NpopWindow is null exactly when no such window is held.
    if (strcmp(rest, "open") == 0 && NpopWindow == NULL) {
        NpopWindow = CreatePlainWindow("nPOPMainWndClass", "nPOP", 200, 100);
        EmitLine(NpopWindow != NULL ? "npop-window open" : "npop-window failed");
    } else if (strcmp(rest, "close") == 0 && NpopWindow != NULL) {
        DestroyWindow(NpopWindow);
        NpopWindow = NULL;
        EmitLine("npop-window closed");
    } else {
        sprintf(Out, "error npop-window %.100s", rest);
        ReportFailure(Out);
    }
}

// Runs a dialog export while the watcher performs the "> step" lines after line `at`.
// Returns the index of the last line used.
static int RunDialog(const char *label, const char *exportName, int at)
{
    char *steps[MaxLines];
    int count = 0;
    // Only lines with ">" in the very first column count as steps, and the first other line ends
    // the list. The steps point into Lines; the driver makes its own copies.
    while (at + 1 < LineCount && Lines[at + 1][0] == '>') {
        char *step = Lines[++at] + 1;
        while (*step == ' ')
            step++;
        steps[count++] = step;
    }
    // Started before the export is called, because a modal dialog keeps this thread inside
    // CallAndReport until the driver has closed it.
    HANDLE driver = StartDialogDriver(steps, count);
    if (driver == NULL) {
        EmitLine("error cannot start the dialog driver");
        Failures++;
        // The step lines are skipped here too, or RunScript would report each of them as an
        // unknown line.
        return at;
    }
    int args[1] = {(int)(INT_PTR)Owner};
    CallAndReport(label, exportName, args, 1);
    if (!FinishDialogDriver(driver))
        Failures++;
    return at;
}

// "select-file PATH": the entries come from a file, separated by blanks or line ends, so a
// selection is not bounded by the length of a script line.
static void SelectFromFile(const char *path)
{
    FILE *in = fopen(path, "rb");
    if (in == NULL) {
        sprintf(Out, "error cannot read the selection file %.200s", path);
        ReportFailure(Out);
        return;
    }
    size_t size = 0, capacity = 65536;
    char *text = (char *)malloc(capacity);
    // Each read leaves one byte free for the terminator. The first asks for 65535 bytes; if all
    // arrive, the buffer doubles to 131072 and the next asks for 65536. A read of 0 bytes ends the
    // loop.
    for (size_t n; text != NULL && (n = fread(text + size, 1, capacity - size - 1, in)) > 0;) {
        size += n;
        if (capacity - size - 1 == 0) {
            char *grown = (char *)realloc(text, capacity * 2);
            if (grown == NULL) {
                free(text);
                text = NULL;
                break;
            }
            text = grown;
            capacity *= 2;
        }
    }
    fclose(in);
    if (text == NULL) {
        ReportFailure("error out of memory for the selection");
        return;
    }
    text[size] = '\0';
    if (!SetHostSelection(text))
        ReportFailure("error out of memory for the selection");
    // SetHostSelection has copied the entries, so the buffer can go.
    free(text);
}

// Appends the lines to Lines and returns 0 if there are more than MaxLines, in which case main
// runs none of them.
static int ReadScript(FILE *in)
{
    char line[LineSize];
    while (fgets(line, sizeof line, in) != NULL) {
        size_t len = strlen(line);
        // The script is opened in binary mode, so a carriage return before the line end arrives
        // too and has to be removed.
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r'))
            line[--len] = '\0';
        if (LineCount == MaxLines)
            return 0;
        Lines[LineCount++] = _strdup(line);
    }
    return 1;
}

static void RunScript(void)
{
    for (int i = 0; i < LineCount; i++) {
        char *line = Lines[i];
        while (*line == ' ')
            line++;
        if (*line == '\0' || *line == '#')
            continue;
        char verb[32];
        int n = 0;
        // Takes at most 31 characters. A longer first word is cut and, matching no verb, ends up
        // as an unknown line.
        while (line[n] != '\0' && line[n] != ' ' && n < (int)sizeof verb - 1) {
            verb[n] = line[n];
            n++;
        }
        verb[n] = '\0';
        char *rest = line + n;
        // Drops a single space only, so any further ones stay part of the argument, as in a
        // mailbox text that begins with a space.
        if (*rest == ' ')
            rest++;

        if (strcmp(verb, "load") == 0) {
            RunLoad(rest);
        } else if (strcmp(verb, "unload") == 0) {
            if (Plugin != NULL && FreeLibrary(Plugin))
                EmitLine("unload ok");
            else
                EmitLine("unload failed");
            // Cleared whether or not FreeLibrary succeeded, so later lines report that no plug-in
            // is loaded.
            Plugin = NULL;
        } else if (strcmp(verb, "name") == 0 || strcmp(verb, "print-name") == 0) {
            FARPROC proc = PluginExport("APCGetPlugName");
            if (proc != NULL) {
                int popped;
                // With a count of 0 nothing is pushed and the null argument array is never read.
                const char *name = (const char *)(INT_PTR)CallExport(proc, NULL, 0, &popped);
                sprintf(Out, "name [%.200s]", name != NULL ? name : "(null)");
                EmitLine(Out);
            }
        } else if (strcmp(verb, "startup") == 0) {
            int args[1] = {0};
            CallAndReport("call APCStartUp", "APCStartUp", args, 1);
        } else if (strcmp(verb, "cleanup") == 0) {
            CallAndReport("call APCCleanUp", "APCCleanUp", NULL, 0);
        } else if (strcmp(verb, "call") == 0) {
            RunCall(rest);
        } else if (strcmp(verb, "menu") == 0) {
            RunMenu(rest);
        } else if (strcmp(verb, "mailbox") == 0) {
            SetHostMailbox(rest);
        } else if (strcmp(verb, "select") == 0) {
            if (!SetHostSelection(rest))
                ReportFailure("error out of memory for the selection");
        } else if (strcmp(verb, "select-file") == 0) {
            SelectFromFile(rest);
        } else if (strcmp(verb, "run") == 0) {
            RunCommand(rest);
        } else if (strcmp(verb, "show") == 0) {
            ShowHostWindow();
        } else if (strcmp(verb, "npop-window") == 0) {
            RunNpopWindow(rest);
        } else if (strcmp(verb, "setup") == 0) {
            // Moves `i` to the last step line used, so the loop goes on after the steps.
            i = RunDialog("setup", "APCSetup", i);
        } else if (strcmp(verb, "about") == 0) {
            i = RunDialog("about", "APCVersionInfo", i);
        } else {
            sprintf(Out, "error unknown line: %.200s", line);
            EmitLine(Out);
            Failures++;
        }
    }
}

static HWND CreateOwnerWindow(void)
{
    return CreatePlainWindow("RavelinStandInHost", "AL-Mail32 (stand-in)", 320, 200);
}

static int Usage(void)
{
    fputs("usage: ravelin_host [-t seconds] <script file> | [-t seconds] -c <line>...\n", stderr);
    return 2;
}

int main(int argc, char **argv)
{
    int timeoutSeconds = DefaultTimeoutSeconds;
    int at = 1;
    // Binary mode keeps the C library from turning each "\n" written to stdout into "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    if (at + 1 < argc && strcmp(argv[at], "-t") == 0) {
        timeoutSeconds = atoi(argv[at + 1]);
        at += 2;
    }
    if (at >= argc)
        return Usage();
    if (strcmp(argv[at], "-c") == 0) {
        for (int i = at + 1; i < argc && LineCount < MaxLines; i++)
            Lines[LineCount++] = _strdup(argv[i]);
    } else {
        FILE *in = strcmp(argv[at], "-") == 0 ? stdin : fopen(argv[at], "rb");
        if (in == NULL) {
            fprintf(stderr, "ravelin_host: cannot read %s\n", argv[at]);
            return 2;
        }
        int complete = ReadScript(in);
        if (in != stdin)
            fclose(in);
        if (!complete)
            return Usage();
    }

    CreateThread(NULL, 0, EnforceTimeLimit, (LPVOID)(INT_PTR)timeoutSeconds, 0, NULL);
    // Has to come before the script, since it sets up the lock and the window hook that the
    // message box watch relies on. The owner window's handle follows once it exists, so that boxes
    // owned by it can be told from others.
    PrepareWatch(GetCurrentThreadId());
    Owner = CreateOwnerWindow();
    SetWatchHostWindow(Owner);
    RunScript();

    HostCallCounts calls = HostCalls();
    sprintf(Out, "end failures=%d unexpected-calls=%d", Failures, calls.unexpected);
    EmitLine(Out);
    // Calls of functions the plug-in must not use fail the run even when every script line went
    // through.
    return Failures == 0 && calls.unexpected == 0 ? 0 : 1;
}
