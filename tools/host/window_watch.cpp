// Finding, reading and pressing the plug-in's windows from a second thread.
#include "tools/host/window_watch.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools/host/host_functions.h"

// Watches and works the main thread's dialogs from a second thread, because the main thread sits
// in a modal loop while one is open. The message box watch polls for new boxes, reports them and
// posts an answer; the dialog driver runs text steps against a stack of open dialogs. Both start
// with a call that returns an opaque handle and end with one that stops the thread and frees its
// data. PrepareWatch must come first: it stores the thread to enumerate and sets up the lock and
// hook behind the cursor lookup. Results leave as lines through EmitLine.
enum {
    PollMilliseconds = 20,
    StepTimeoutMilliseconds = 60000, // generous: a slow, loaded machine still passes
    HoldTimeoutMilliseconds = 60000,
    MaxSteps = 64,
    MaxWindows = 32,
    TextSize = 4096,
};

static DWORD MainThread;
static HWND HostWindow;

// Ties a stock icon to its MB_ICON flag. LoadIcon hands out one shared handle per system icon, so
// comparing handles is enough to recognise it.
struct SystemIcon {
    LPCSTR resource;
    UINT type;
    HICON icon;
};

static SystemIcon SystemIcons[] = {
    {IDI_HAND, MB_ICONHAND, NULL},
    {IDI_QUESTION, MB_ICONQUESTION, NULL},
    {IDI_EXCLAMATION, MB_ICONEXCLAMATION, NULL},
    {IDI_ASTERISK, MB_ICONASTERISK, NULL},
};

// The cursor set on the main thread when each of its latest windows was created: a box
// changes the cursor once the pointer is over it, so the watcher could not learn later what
// the plug-in had set when it opened the box.
struct CreatedWindow {
    HWND window;
    HCURSOR cursor;
};

// The table is a ring: with 64 slots, the 65th window noted overwrites slot 0. Child controls are
// windows too, so one box uses up several slots.
enum { CreatedWindowsKept = 64 };

static CreatedWindow CreatedWindows[CreatedWindowsKept];
static int CreatedCount;
// Guards the ring, which the hook writes on the main thread and the watcher reads.
static CRITICAL_SECTION CreatedLock;

static LRESULT CALLBACK NoteCreatedWindow(int code, WPARAM wParam, LPARAM lParam)
{
    // The hook runs inside the creating call on the main thread, so GetCursor here sees that
    // thread's cursor; the watcher thread would see its own.
    if (code == HCBT_CREATEWND) {
        EnterCriticalSection(&CreatedLock);
        CreatedWindow *slot = &CreatedWindows[CreatedCount++ % CreatedWindowsKept];
        slot->window = (HWND)wParam;
        slot->cursor = GetCursor();
        LeaveCriticalSection(&CreatedLock);
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

// The cursor noted at the window's creation, or null when it was not noted.
static HCURSOR CursorAtCreation(HWND window)
{
    HCURSOR cursor = NULL;
    EnterCriticalSection(&CreatedLock);
    for (const CreatedWindow &created : CreatedWindows)
        if (created.window == window)
            cursor = created.cursor;
    LeaveCriticalSection(&CreatedLock);
    return cursor;
}

const char *CursorName(HCURSOR cursor)
{
    static const struct {
        LPCSTR resource;
        const char *name;
    } Cursors[] = {{IDC_WAIT, "wait"},
                   {IDC_ARROW, "arrow"},
                   {IDC_IBEAM, "ibeam"},
                   {IDC_CROSS, "cross"},
                   {IDC_APPSTARTING, "appstarting"}};
    if (cursor == NULL)
        return "none";
    // System cursors are shared, so loading one again yields the same handle and a plain
    // comparison identifies it.
    for (const auto &known : Cursors)
        if (cursor == LoadCursorA(NULL, known.resource))
            return known.name;
    return "other";
}

void PrepareWatch(DWORD mainThread)
{
    MainThread = mainThread;
    for (SystemIcon &icon : SystemIcons)
        icon.icon = LoadIconA(NULL, icon.resource);
    // The lock must exist before the hook is installed, since the next window created on the main
    // thread enters it at once. For the same reason this function may run just once.
    InitializeCriticalSection(&CreatedLock);
    SetWindowsHookExA(WH_CBT, NoteCreatedWindow, NULL, mainThread);
}

void SetWatchHostWindow(HWND window)
{
    HostWindow = window;
}

// ---- Finding the main thread's dialogs -----------------------------------------------------

struct WindowList {
    HWND windows[MaxWindows];
    int count;
};

static BOOL CALLBACK CollectDialog(HWND window, LPARAM context)
{
    WindowList *list = (WindowList *)context;
    char className[16];
    // "#32770" is the system's dialog class, which message boxes share. A longer class name
    // arrives cut to 15 characters and cannot match by accident. Dialogs beyond MaxWindows are
    // left out.
    if (GetClassNameA(window, className, sizeof className) && strcmp(className, "#32770") == 0 &&
        IsWindowVisible(window) && list->count < MaxWindows)
        list->windows[list->count++] = window;
    return TRUE;
}

static WindowList MainThreadDialogs(void)
{
    WindowList list;
    list.count = 0;
    // A snapshot of top-level windows: any of them may close before the caller gets to it.
    EnumThreadWindows(MainThread, CollectDialog, (LPARAM)&list);
    return list;
}

static void AppendHex(char *out, const char *bytes, int length)
{
    static const char digits[] = "0123456789ABCDEF";
    // Starts at the text's present end, so calls can be chained. The caller provides two bytes per
    // input byte plus the NUL: "A" (0x41) adds "41". Hex keeps line breaks and non-ASCII bytes
    // from upsetting the one-line output.
    out += strlen(out);
    for (int i = 0; i < length; i++) {
        unsigned char c = (unsigned char)bytes[i];
        *out++ = digits[c >> 4];
        *out++ = digits[c & 15];
    }
    *out = '\0';
}

// ---- Message boxes -------------------------------------------------------------------------

struct MessageBoxParts {
    char text[TextSize];
    // Zero also means that no text has been found yet.
    int textLength;
    HICON icon;
    int buttons[8];
    int buttonCount;
    int defaultButton; // the button drawn as the default one, or 0
};

static BOOL CALLBACK CollectMessageBoxPart(HWND child, LPARAM context)
{
    MessageBoxParts *parts = (MessageBoxParts *)context;
    char className[16];
    if (!GetClassNameA(child, className, sizeof className))
        return TRUE;
    LONG style = GetWindowLongA(child, GWL_STYLE);
    if (lstrcmpiA(className, "Static") == 0) {
        // The static control's type sits in the low style bits, so they are masked before
        // comparing. The first non-icon static with text supplies the message; later ones are
        // ignored.
        if ((style & SS_TYPEMASK) == SS_ICON)
            parts->icon = (HICON)SendMessageA(child, STM_GETICON, 0, 0);
        else if (parts->textLength == 0)
            parts->textLength = GetWindowTextA(child, parts->text, sizeof parts->text);
    } else if (lstrcmpiA(className, "Button") == 0 && (style & WS_VISIBLE) &&
               parts->buttonCount < 8) {
        parts->buttons[parts->buttonCount++] = GetDlgCtrlID(child);
        // The default button is known by its style, which holds whatever position it has in the
        // box.
        if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            parts->defaultButton = GetDlgCtrlID(child);
    }
    return TRUE;
}

static int HasButtons(const MessageBoxParts *parts, const int *ids, int count)
{
    // Equal counts plus every wanted id present make the sets equal in any order: buttons
    // {IDCANCEL, IDOK} match {IDOK, IDCANCEL}, but three buttons never match a pair.
    if (parts->buttonCount != count)
        return 0;
    for (int i = 0; i < count; i++) {
        int found = 0;
        for (int j = 0; j < parts->buttonCount; j++)
            found |= parts->buttons[j] == ids[i];
        if (!found)
            return 0;
    }
    return 1;
}

// The MB_ type the box was shown with, read back from its buttons and its icon.
static UINT InferMessageBoxType(const MessageBoxParts *parts)
{
    static const struct {
        UINT type;
        int ids[3];
        int count;
    } ButtonSets[] = {
        {MB_OK, {IDOK}, 1},
        {MB_OKCANCEL, {IDOK, IDCANCEL}, 2},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, 3},
        {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, 3},
        {MB_YESNO, {IDYES, IDNO}, 2},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, 2},
    };
    // Button set and icon occupy separate hex digits, so they are simply combined: Yes/No (4) with
    // the question icon (0x20) gives 0x24. Unrecognised buttons with the hand icon (0x10) give
    // 0x1F.
    UINT type = 0xF; // no known set of buttons
    for (const auto &set : ButtonSets)
        if (HasButtons(parts, set.ids, set.count))
            type = set.type;
    if (parts->icon != NULL) {
        UINT iconType = 0xF0; // an icon of its own
        for (const SystemIcon &icon : SystemIcons)
            if (icon.icon == parts->icon)
                iconType = icon.type;
        type |= iconType;
    }
    return type;
}

static int OwnerKind(HWND box)
{
    // Gives 0 for no owner, 1 for the host's window and 2 for another window.
    HWND owner = GetWindow(box, GW_OWNER);
    if (owner == NULL)
        return 0;
    return owner == HostWindow ? 1 : 2;
}

// Reports the box and answers it: with `answer`, or when that is 0 with its default button.
static void AnswerMessageBox(HWND box, int answer)
{
    static char line[3 * TextSize];
    char caption[TextSize];
    MessageBoxParts parts;
    // Zeroing matters: the collector tests textLength and buttonCount before it ever sets them.
    memset(&parts, 0, sizeof parts);
    int captionLength = GetWindowTextA(box, caption, sizeof caption);
    EnumChildWindows(box, CollectMessageBoxPart, (LPARAM)&parts);
    // A scripted answer wins, then the default button, then IDOK when no button is drawn as the
    // default.
    int pressed = answer != 0 ? answer : parts.defaultButton != 0 ? parts.defaultButton : IDOK;
    sprintf(line, "messagebox owner=%d type=0x%X default=%d pressed=%d cursor=%s caption=",
            OwnerKind(box), InferMessageBoxType(&parts), parts.defaultButton, pressed,
            CursorName(CursorAtCreation(box)));
    AppendHex(line, caption, captionLength);
    strcat(line, " text=");
    AppendHex(line, parts.text, parts.textLength);
    // Printed before the press, so this line precedes whatever the main thread prints once the box
    // has closed.
    EmitLine(line);
    // Posted, so the watcher does not wait for the box to act. The high word of 0 is BN_CLICKED,
    // as from a real button.
    PostMessageA(box, WM_COMMAND, (WPARAM)pressed, 0);
}

// For pictures of the boxes (tools/screenshots): with RAVELIN_HOST_HOLD_BOXES set to a path, the
// n-th box is reported as "messagebox-shown n x= y= w= h=" and left open until a file of that
// path and n exists (a minute at most). Unset, the boxes are answered at once.
static void HoldForPicture(HWND box, int n)
{
    char hold[MAX_PATH];
    // The 16 bytes held back leave room for the number appended below. A value that does not fit
    // makes the call return the size it needs, which the length test rejects.
    DWORD length = GetEnvironmentVariableA("RAVELIN_HOST_HOLD_BOXES", hold, sizeof hold - 16);
    if (length == 0 || length >= sizeof hold - 16)
        return;
    sprintf(hold + length, "%d", n);
    RECT rect;
    GetWindowRect(box, &rect);
    char line[128];
    sprintf(line, "messagebox-shown %d x=%ld y=%ld w=%ld h=%ld", n, rect.left, rect.top,
            rect.right - rect.left, rect.bottom - rect.top);
    EmitLine(line);
    // 600 waits of 100 ms make up the minute.
    for (int i = 0; i < 600 && GetFileAttributesA(hold) == INVALID_FILE_ATTRIBUTES; i++)
        Sleep(100);
}

enum { MaxAnswers = 16 };

struct MessageBoxWatch {
    HANDLE thread;
    // Manual-reset event that ends the polling loop.
    HANDLE stop;
    // Set once the thread has made its first window calls; StartMessageBoxWatch waits for it.
    HANDLE ready;
    int answers[MaxAnswers];
    int answerCount;
};

static DWORD WINAPI WatchMessageBoxes(LPVOID context)
{
    MessageBoxWatch *watch = (MessageBoxWatch *)context;
    // An answered box stays in the enumeration until the main thread handles the posted command.
    // Remembering its handle keeps a later poll from answering it twice and using up the next
    // answer.
    HWND handled[MaxWindows];
    int handledCount = 0;
    int answered = 0;
    // The thread's first window calls set up its window-system state, which takes the loader
    // lock; make them before the main thread enters the DLL's entry point and holds it.
    MainThreadDialogs();
    SetEvent(watch->ready);
    // The wait is also the pause between polls: a timeout means look again, a signalled stop event
    // ends the loop without waiting out another interval.
    while (WaitForSingleObject(watch->stop, PollMilliseconds) == WAIT_TIMEOUT) {
        WindowList boxes = MainThreadDialogs();
        for (int i = 0; i < boxes.count; i++) {
            int seen = 0;
            for (int j = 0; j < handledCount; j++)
                seen |= handled[j] == boxes.windows[i];
            if (seen)
                continue;
            // Answers go by the order in which boxes are found. Given yes and no, a third box gets
            // 0 and so its default button.
            int answer = answered < watch->answerCount ? watch->answers[answered] : 0;
            answered++;
            // Comes after the increment, so boxes are numbered from 1, and before the answer, so
            // the box is still open for its picture.
            HoldForPicture(boxes.windows[i], answered);
            AnswerMessageBox(boxes.windows[i], answer);
            if (handledCount < MaxWindows)
                handled[handledCount++] = boxes.windows[i];
        }
    }
    return 0;
}

HANDLE StartMessageBoxWatch(const int *answers, int count)
{
    MessageBoxWatch *watch = (MessageBoxWatch *)calloc(1, sizeof *watch);
    // More than MaxAnswers answers are refused outright, not cut short. Freeing a null pointer is
    // harmless, so both failures share this path.
    if (watch == NULL || count > MaxAnswers) {
        free(watch);
        return NULL;
    }
    for (int i = 0; i < count; i++)
        watch->answers[i] = answers[i];
    watch->answerCount = count;
    watch->stop = CreateEventA(NULL, TRUE, FALSE, NULL);
    watch->ready = CreateEventA(NULL, TRUE, FALSE, NULL);
    watch->thread = CreateThread(NULL, 0, WatchMessageBoxes, watch, 0, NULL);
    if (watch->thread == NULL) {
        CloseHandle(watch->stop);
        CloseHandle(watch->ready);
        free(watch);
        return NULL;
    }
    // Returning after the thread's first window calls lets the caller go on to load the DLL
    // without the two meeting on the loader lock. The wait is bounded at five seconds and its
    // outcome is not examined.
    WaitForSingleObject(watch->ready, 5000);
    return (HANDLE)watch;
}

void StopMessageBoxWatch(HANDLE handle)
{
    MessageBoxWatch *watch = (MessageBoxWatch *)handle;
    // StartMessageBoxWatch returns null on failure, and that result may be passed straight in.
    if (watch == NULL)
        return;
    // Signal first, then wait, then release: the thread uses both events and the structure while
    // it runs.
    SetEvent(watch->stop);
    WaitForSingleObject(watch->thread, 5000);
    CloseHandle(watch->thread);
    CloseHandle(watch->stop);
    CloseHandle(watch->ready);
    free(watch);
}

// ---- Dialog steps --------------------------------------------------------------------------

struct DialogDriver {
    HANDLE thread;
    // Copies owned by the driver, so the caller's texts need not outlive StartDialogDriver.
    char *steps[MaxSteps];
    int count;
    // Set after the last step has succeeded; a failed step leaves it 0.
    int ok;
    // Dialogs met by "wait" steps, innermost last. Other steps act on the top one, and "closed"
    // pops it.
    HWND stack[MaxWindows];
    int depth;
};

static int OnStack(const DialogDriver *driver, HWND window)
{
    for (int i = 0; i < driver->depth; i++)
        if (driver->stack[i] == window)
            return 1;
    return 0;
}

static int WaitForNewDialog(DialogDriver *driver)
{
    for (DWORD waited = 0; waited < StepTimeoutMilliseconds; waited += PollMilliseconds) {
        WindowList dialogs = MainThreadDialogs();
        for (int i = 0; i < dialogs.count; i++) {
            HWND dialog = dialogs.windows[i];
            // A modal dialog disables its owner, so being enabled singles out the one now taking
            // input. Those on the stack have already been claimed by an earlier "wait".
            if (!OnStack(driver, dialog) && IsWindowEnabled(dialog) && driver->depth < MaxWindows) {
                driver->stack[driver->depth++] = dialog;
                return 1;
            }
        }
        Sleep(PollMilliseconds);
    }
    return 0;
}

static int WaitUntilClosed(DialogDriver *driver)
{
    // Needs a non-empty stack, which PerformStep checks beforehand. The entry is popped once the
    // window is destroyed, so the next step addresses the dialog beneath.
    HWND dialog = driver->stack[driver->depth - 1];
    for (DWORD waited = 0; waited < StepTimeoutMilliseconds; waited += PollMilliseconds) {
        if (!IsWindow(dialog)) {
            driver->depth--;
            return 1;
        }
        Sleep(PollMilliseconds);
    }
    return 0;
}

static int WaitForFile(const char *path)
{
    for (DWORD waited = 0; waited < HoldTimeoutMilliseconds; waited += PollMilliseconds) {
        if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
            return 1;
        Sleep(PollMilliseconds);
    }
    return 0;
}

static int KeyCode(const char *name)
{
    if (strcmp(name, "return") == 0)
        return VK_RETURN;
    if (strcmp(name, "escape") == 0)
        return VK_ESCAPE;
    if (strcmp(name, "tab") == 0)
        return VK_TAB;
    // 0 is no virtual key, so it can stand for an unknown name.
    return 0;
}

// Splits "word rest": returns the word's end and points *restOut at what follows one space.
static const char *NextWord(const char *text, char *word, int size, const char **restOut)
{
    int n = 0;
    while (*text != '\0' && *text != ' ') {
        // A word too long for the buffer is cut but still consumed whole, so the rest starts in
        // the right place: "key return 5" gives "key" and "return 5". Just one space is skipped;
        // further ones stay part of the rest.
        if (n < size - 1)
            word[n++] = *text;
        text++;
    }
    word[n] = '\0';
    if (*text == ' ')
        text++;
    *restOut = text;
    return text;
}

static void ReportDialog(HWND dialog)
{
    static char line[TextSize + 128];
    char caption[TextSize];
    RECT rect;
    GetWindowTextA(dialog, caption, sizeof caption);
    GetWindowRect(dialog, &rect);
    sprintf(line, "dialog [%s] x=%ld y=%ld w=%ld h=%ld", caption, rect.left, rect.top,
            rect.right - rect.left, rect.bottom - rect.top);
    EmitLine(line);
}

// Returns nonzero on success. Verbs are tested in order of what they need: "wait" and "hold" no
// dialog, the next ones a dialog on the stack, the remainder a control in it too.
static int PerformStep(DialogDriver *driver, const char *step)
{
    static char line[TextSize + 128];
    char verb[16], argument[32];
    const char *rest;
    NextWord(step, verb, sizeof verb, &rest);

    if (strcmp(verb, "wait") == 0) {
        if (!WaitForNewDialog(driver))
            return 0;
        ReportDialog(driver->stack[driver->depth - 1]);
        return 1;
    }
    if (strcmp(verb, "hold") == 0) {
        // Announced before waiting, so whoever reads the output knows the moment has come to
        // create the file.
        EmitLine("hold");
        return WaitForFile(rest);
    }
    if (driver->depth == 0)
        return 0;
    HWND dialog = driver->stack[driver->depth - 1];

    if (strcmp(verb, "closed") == 0)
        return WaitUntilClosed(driver);
    // Success here means the message was posted, not that the dialog has gone; a "closed" step
    // waits for that.
    if (strcmp(verb, "close") == 0)
        return PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);

    NextWord(rest, argument, sizeof argument, &rest);
    if (strcmp(verb, "key") == 0) {
        int key = KeyCode(argument);
        // With an id the key goes to that control, otherwise to the dialog: "key return 12"
        // against "key escape".
        HWND target = *rest != '\0' ? GetDlgItem(dialog, atoi(rest)) : dialog;
        if (key == 0 || target == NULL)
            return 0;
        // Posted so that the dialog's own message loop sees them and can translate Return, Escape
        // or Tab. The low word is a repeat count of 1; the top two bits of the second value mark a
        // key that was down and is being released.
        return PostMessageA(target, WM_KEYDOWN, key, 1) &&
               PostMessageA(target, WM_KEYUP, key, 0xC0000001);
    }
    int id = atoi(argument);
    HWND control = GetDlgItem(dialog, id);
    if (control == NULL)
        return 0;
    if (strcmp(verb, "text") == 0) {
        char text[TextSize];
        GetWindowTextA(control, text, sizeof text);
        sprintf(line, "text %d [%s]", id, text);
        EmitLine(line);
        return 1;
    }
    if (strcmp(verb, "combo") == 0) {
        char text[TextSize] = "";
        LRESULT index = SendMessageA(control, CB_GETCURSEL, 0, 0);
        // With no selection the index is CB_ERR (-1) and the text stays empty. The length test
        // leaves room for the NUL, as CB_GETLBTEXT takes no buffer size.
        if (index >= 0 && SendMessageA(control, CB_GETLBTEXTLEN, index, 0) < TextSize)
            SendMessageA(control, CB_GETLBTEXT, index, (LPARAM)text);
        sprintf(line, "combo %d index=%ld [%s]", id, (long)index, text);
        EmitLine(line);
        return 1;
    }
    if (strcmp(verb, "set") == 0)
        return SetWindowTextA(control, rest);
    // Posted, not sent: the click may open another modal dialog, and a sent message would hold
    // this thread until that dialog closed, with nobody left to run its steps.
    if (strcmp(verb, "click") == 0)
        return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)control);
    return 0;
}

// After a failed step nobody will press the dialogs' buttons: cancel whatever is still open,
// innermost first, so the main thread gets out of its modal loops.
static void CancelOpenDialogs(void)
{
    for (DWORD waited = 0; waited < StepTimeoutMilliseconds; waited += 100) {
        WindowList dialogs = MainThreadDialogs();
        if (dialogs.count == 0)
            return;
        // Disabled dialogs are owners waiting on an inner one. With two nested, one round cancels
        // the inner, its owner is enabled again, and a later round cancels that.
        for (int i = 0; i < dialogs.count; i++)
            if (IsWindowEnabled(dialogs.windows[i]))
                PostMessageA(dialogs.windows[i], WM_COMMAND, IDCANCEL, 0);
        Sleep(100);
    }
}

static DWORD WINAPI DriveDialogs(LPVOID context)
{
    DialogDriver *driver = (DialogDriver *)context;
    char line[TextSize + 32];
    for (int i = 0; i < driver->count; i++) {
        if (!PerformStep(driver, driver->steps[i])) {
            lstrcpynA(line, "step-failed ", sizeof line);
            // The 12-character prefix plus at most TextSize bytes fits the buffer; a longer step
            // is cut.
            lstrcpynA(line + strlen(line), driver->steps[i], TextSize);
            EmitLine(line);
            // Without this the main thread would stay in its modal loop and never reach
            // FinishDialogDriver.
            CancelOpenDialogs();
            return 0;
        }
    }
    driver->ok = 1;
    return 0;
}

HANDLE StartDialogDriver(char *const *steps, int count)
{
    DialogDriver *driver = (DialogDriver *)calloc(1, sizeof *driver);
    // calloc leaves the stack empty and ok at 0, which the thread relies on. Too many steps are
    // refused before any is copied.
    if (driver == NULL || count > MaxSteps) {
        free(driver);
        return NULL;
    }
    for (int i = 0; i < count; i++)
        driver->steps[i] = _strdup(steps[i]);
    driver->count = count;
    driver->thread = CreateThread(NULL, 0, DriveDialogs, driver, 0, NULL);
    if (driver->thread == NULL) {
        for (int i = 0; i < count; i++)
            free(driver->steps[i]);
        free(driver);
        return NULL;
    }
    return (HANDLE)driver;
}

int FinishDialogDriver(HANDLE handle)
{
    DialogDriver *driver = (DialogDriver *)handle;
    if (driver == NULL)
        return 0;
    // Called after the dialog has returned, so steps still pending get one more timeout's length
    // to finish.
    int finished = WaitForSingleObject(driver->thread, StepTimeoutMilliseconds) == WAIT_OBJECT_0;
    // The flag counts only if the thread has ended.
    int ok = finished && driver->ok;
    if (!finished) {
        EmitLine("step-failed (steps left when the dialog had closed)");
        TerminateThread(driver->thread, 1);
    }
    CloseHandle(driver->thread);
    // The step texts are freed once the thread has finished or been terminated, as it reads them
    // up to the end.
    for (int i = 0; i < driver->count; i++)
        free(driver->steps[i]);
    free(driver);
    return ok;
}
