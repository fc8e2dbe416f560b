// The converter's operating-system services on Windows, through the "A" functions so paths
// stay in the ANSI code page like everything else the core handles.
#include "cli/cli_os.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <string.h>

#include "platform/platform.h"
#include "platform/platform_path.h"
#include "cli/message_files.h"

const int DetectsNpop = 1;

int ReadDirectoryEntries(const char *directory, PathList *files, PathList *folders)
{
    char *pattern = OsJoinPath(directory, "*");
    if (!pattern)
        return 0;

    WIN32_FIND_DATAA found;
    HANDLE search = INVALID_HANDLE_VALUE;
    if (OsFaultHook(OsFaultList))
        SetLastError(ERROR_ACCESS_DENIED);
    else
        search = FindFirstFileA(pattern, &found);
    OsFree(pattern);
    if (search == INVALID_HANDLE_VALUE) {
        // An empty directory has no entries at all only at a drive's root; anything else
        // failing here means the directory cannot be listed.
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    int ok = 1;
    do {
        const char *name = found.cFileName;
        DWORD attributes = found.dwFileAttributes;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            ok = AddPath(files, name);
        else if (strcmp(name, ".") && strcmp(name, "..") &&
                 !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && folders)
            ok = AddPath(folders, name);
    } while (ok && FindNextFileA(search, &found));
    if (ok && GetLastError() != ERROR_NO_MORE_FILES)
        ok = 0;
    DWORD error = GetLastError();
    FindClose(search);
    SetLastError(error);
    return ok;
}

// The text of the streams BeginConsoleText routed: the pipe they write to, the thread that
// copies it to the console, and, by file descriptor, the console each stream wrote to before.
enum { RoutedDescriptors = 64 };
static struct {
    HANDLE console;
    HANDLE pipeRead;
    int writeFd; // the pipe's write end; each routed descriptor is a copy of it
    HANDLE thread;
    HANDLE consoleOf[RoutedDescriptors];
} Route = {0, 0, -1, 0, {0}};

// The console `stream` writes to, directly or through the route; null for none.
static HANDLE ConsoleOf(FILE *stream)
{
    int fd = _fileno(stream);
    if (fd >= 0 && fd < RoutedDescriptors && Route.consoleOf[fd])
        return Route.consoleOf[fd];
    HANDLE handle = (HANDLE)_get_osfhandle(fd);
    DWORD mode;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return 0;
    return handle;
}

int IsTerminal(FILE *stream)
{
    return ConsoleOf(stream) != 0;
}

// Writes the `length` ANSI code page bytes at `bytes`, whole characters, to the console.
static void WriteWide(HANDLE console, const char *bytes, int length)
{
    enum { Piece = 4096 };
    WCHAR wide[Piece];
    int n = length ? MultiByteToWideChar(CP_ACP, 0, bytes, length, wide, Piece) : 0;
    DWORD written;
    if (n > 0)
        WriteConsoleW(console, wide, (DWORD)n, &written, 0);
}

// The copying thread: reads the pipe to its end and writes what comes to the console. A lead
// byte that ends a read waits for its trail byte.
static DWORD WINAPI CopyToConsole(void *)
{
    enum { Piece = 4096 };
    char bytes[Piece + 1];
    int kept = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(Route.pipeRead, bytes + kept, (DWORD)(Piece - kept), &got, 0) || got == 0)
            break;
        int length = kept + (int)got;
        int whole = 0;
        while (whole < length) {
            int step = IsDBCSLeadByte((BYTE)bytes[whole]) ? 2 : 1;
            if (whole + step > length)
                break;
            whole += step;
        }
        WriteWide(Route.console, bytes, whole);
        kept = length - whole;
        memmove(bytes, bytes + whole, (size_t)kept);
    }
    WriteWide(Route.console, bytes, kept);
    return 0;
}

int RouteStreamToConsole(FILE *stream, void *console)
{
    int fd = _fileno(stream);
    if (fd < 0 || fd >= RoutedDescriptors)
        return 0;
    if (!Route.thread) {
        HANDLE readEnd, writeEnd;
        if (!CreatePipe(&readEnd, &writeEnd, 0, 0))
            return 0;
        int writeFd = _open_osfhandle((intptr_t)writeEnd, _O_WRONLY | _O_TEXT);
        if (writeFd < 0) {
            CloseHandle(readEnd);
            CloseHandle(writeEnd);
            return 0;
        }
        Route.console = (HANDLE)console;
        Route.pipeRead = readEnd;
        Route.thread = CreateThread(0, 0, CopyToConsole, 0, 0, 0);
        if (!Route.thread) {
            _close(writeFd);
            CloseHandle(readEnd);
            return 0;
        }
        Route.writeFd = writeFd;
    }
    fflush(stream);
    if (_dup2(Route.writeFd, fd) != 0)
        return 0;
    // Each write goes through at once, so the two streams keep the order they were written in.
    setvbuf(stream, 0, _IONBF, 0);
    Route.consoleOf[fd] = (HANDLE)console;
    return 1;
}

void BeginConsoleText(void)
{
    FILE *streams[] = {stdout, stderr};
    for (FILE *stream : streams) {
        HANDLE console = ConsoleOf(stream);
        if (console)
            RouteStreamToConsole(stream, console);
    }
}

void EndConsoleText(void)
{
    if (!Route.thread)
        return;
    // The pipe ends when every copy of its write end is closed; the thread then writes the
    // rest and returns.
    for (int fd = 0; fd < RoutedDescriptors; fd++) {
        if (!Route.consoleOf[fd])
            continue;
        _close(fd);
        Route.consoleOf[fd] = 0;
    }
    _close(Route.writeFd);
    WaitForSingleObject(Route.thread, 10000);
    CloseHandle(Route.thread);
    CloseHandle(Route.pipeRead);
    Route.thread = 0;
    Route.writeFd = -1;
}

int TerminalColumns(FILE *stream)
{
    HANDLE console = ConsoleOf(stream);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!console || !GetConsoleScreenBufferInfo(console, &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

int TextColumns(const char *text)
{
    int columns = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p;) {
        int length = IsDBCSLeadByte(*p) && p[1] ? 2 : 1;
        p += length;
        columns += length;
    }
    return columns;
}

int UserPrefersJapanese(void)
{
    return GetACP() == 932;
}

static volatile int *InterruptFlag;

static BOOL WINAPI NoteInterrupt(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        *InterruptFlag = 1;
        return TRUE;
    case CTRL_CLOSE_EVENT:
        // The system ends the process when this returns; give the conversion its few seconds
        // to remove the temporary file (the process exits from the main thread before).
        *InterruptFlag = 1;
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

void CatchInterrupts(volatile int *flag)
{
    InterruptFlag = flag;
    SetConsoleCtrlHandler(NoteInterrupt, TRUE);
}

int IsNpopRunning(void)
{
    return FindWindowA("nPOPMainWndClass", 0) != 0;
}

FILE *CreateTextFile(const char *path)
{
    if (OsFaultHook(OsFaultTextFile)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, 0, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    // A text stream: the runtime writes the CR LF line ends Windows' own editors expect.
    int fd = _open_osfhandle((intptr_t)file, _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        CloseHandle(file);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return 0;
    }
    FILE *stream = _fdopen(fd, "w");
    if (!stream) {
        _close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return stream;
}

int CloseTextFile(FILE *stream)
{
    int closed = fclose(stream);
    if (closed == 0 && OsFaultHook(OsFaultTextFile)) {
        SetLastError(ERROR_WRITE_FAULT);
        return EOF;
    }
    return closed;
}

char *PathTextToUtf8(const char *path)
{
    return OsConvertToUtf8(path, (long)strlen(path), OsCodePageAnsi, 0);
}

char *Utf8ToPathText(const char *text)
{
    return OsConvertToAnsi(text, (long)strlen(text), OsCodePageUtf8, 0);
}

char *AbsolutePath(const char *path)
{
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path, MAX_PATH, full, 0);
    if (length == 0 || length >= MAX_PATH)
        return 0;
    char *copy = (char *)OsAlloc((long)length + 1);
    if (copy)
        memcpy(copy, full, (size_t)length + 1);
    return copy;
}

int MoveFileOver(const char *from, const char *to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
