// The converter's operating-system services on Windows, through the "A" functions so paths
// stay in the ANSI code page like everything else the core handles.
#include "tools/cli/cli_os.h"

#include <windows.h>
#include <io.h>

#include "platform/platform.h"
#include "platform/platform_path.h"
#include "tools/cli/message_files.h"

int ReadDirectoryNames(const char *directory, PathList *names)
{
    char *pattern = OsJoinPath(directory, "*");
    if (!pattern)
        return 0;

    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    OsFree(pattern);
    if (search == INVALID_HANDLE_VALUE)
        // An empty directory has no entries at all only at a drive's root; anything else
        // failing here means the directory cannot be listed.
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    int ok = 1;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ok = AddPath(names, found.cFileName);
    } while (ok && FindNextFileA(search, &found));
    if (ok && GetLastError() != ERROR_NO_MORE_FILES)
        ok = 0;
    FindClose(search);
    return ok;
}

int IsTerminal(FILE *stream)
{
    return _isatty(_fileno(stream)) != 0;
}
