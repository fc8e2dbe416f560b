// The converter's operating-system services on Windows, through the "A" functions so paths
// stay in the ANSI code page like everything else the core handles.
#include "tools/cli/cli_os.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <string.h>

#include "platform/platform.h"
#include "platform/platform_path.h"
#include "tools/cli/message_files.h"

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

int IsTerminal(FILE *stream)
{
    return _isatty(_fileno(stream)) != 0;
}

int TerminalColumns(FILE *stream)
{
    HANDLE console = (HANDLE)_get_osfhandle(_fileno(stream));
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info))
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
    return OsAnsiToUtf8(path, (long)strlen(path), 0);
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
