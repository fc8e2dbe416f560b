// The converter's operating-system services on POSIX systems.
#include "cli/cli_os.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/str.h"
#include "platform/platform.h"
#include "cli/message_files.h"

const int DetectsNpop = 0;

int ReadDirectoryEntries(const char *directory, PathList *files, PathList *folders)
{
    DIR *dir = 0;
    if (OsFaultHook(OsFaultList))
        errno = EACCES;
    else
        dir = opendir(directory);
    if (!dir)
        return 0;
    int ok = 1;
    errno = 0;
    struct dirent *entry;
    while (ok && (entry = readdir(dir)) != 0) {
        const char *name = entry->d_name;
        if (!strcmp(name, ".") || !strcmp(name, ".."))
            continue;
        int isFolder = entry->d_type == DT_DIR;
        // A link is taken for what it points at, but a link to a folder is not walked into.
        // Some file systems leave the type unknown; ask the entry itself then.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st, target;
            if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISDIR(st.st_mode))
                    isFolder = 1;
                else if (S_ISLNK(st.st_mode) && fstatat(dirfd(dir), name, &target, 0) == 0 &&
                         S_ISDIR(target.st_mode))
                    continue;
            }
        }
        if (isFolder) {
            if (folders)
                ok = AddPath(folders, name);
        } else {
            ok = AddPath(files, name);
        }
        if (ok)
            errno = 0;
    }
    // readdir tells an end from a failure only by errno.
    if (ok && errno)
        ok = 0;
    int error = errno;
    closedir(dir);
    errno = error;
    return ok;
}

int IsTerminal(FILE *stream)
{
    return isatty(fileno(stream)) == 1;
}

int TerminalColumns(FILE *stream)
{
    struct winsize size;
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

int TextColumns(const char *text)
{
    int columns = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p;) {
        unsigned char c = *p;
        int length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        unsigned long code = length == 1 ? c : c & (0x3F >> (length - 1));
        int i = 1;
        for (; i < length && (p[i] & 0xC0) == 0x80; i++)
            code = code << 6 | (p[i] & 0x3F);
        p += i;
        columns += code >= 0x1100 ? 2 : 1;
    }
    return columns;
}

static int IsUtf8CodeSet(const char *codeSet)
{
    return !strcasecmp(codeSet, "UTF-8") || !strcasecmp(codeSet, "utf8");
}

int UserPrefersJapanese(void)
{
    static const char *const Variables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    const char *locale = 0;
    for (const char *name : Variables) {
        locale = getenv(name);
        if (locale && locale[0])
            break;
    }
    if (!locale || strncmp(locale, "ja", 2) != 0)
        return 0;
    const char *rest = locale + 2;
    if (*rest == '_')
        rest += strcspn(rest, ".@");
    if (*rest == 0 || *rest == '@')
        return 1;
    if (*rest != '.')
        return 0;
    char codeSet[16];
    size_t length = strcspn(rest + 1, "@");
    if (length >= sizeof codeSet)
        return 0;
    memcpy(codeSet, rest + 1, length);
    codeSet[length] = 0;
    return IsUtf8CodeSet(codeSet);
}

static volatile int *InterruptFlag;

static void NoteInterrupt(int)
{
    *InterruptFlag = 1;
}

void CatchInterrupts(volatile int *flag)
{
    InterruptFlag = flag;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    // Not restarted: a call that waits (the lock's pause among them) returns at the signal, so
    // the run looks at the flag at once; our reads and writes go on after EINTR, and the
    // conversion looks at the flag between its steps.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, 0);
    sigaction(SIGTERM, &action, 0);
    sigaction(SIGHUP, &action, 0);
}

int IsNpopRunning(void)
{
    return 0;
}

FILE *CreateTextFile(const char *path)
{
    if (OsFaultHook(OsFaultTextFile)) {
        errno = EACCES;
        return 0;
    }
    return fopen(path, "wb");
}

int CloseTextFile(FILE *stream)
{
    int closed = fclose(stream);
    if (closed == 0 && OsFaultHook(OsFaultTextFile)) {
        errno = EIO;
        return EOF;
    }
    return closed;
}

char *PathTextToUtf8(const char *path)
{
    return StrDup(path);
}

char *Utf8ToPathText(const char *text)
{
    return StrDup(text);
}

char *AbsolutePath(const char *path)
{
    char *resolved = realpath(path, 0);
    char *copy = resolved ? StrDup(resolved) : 0;
    free(resolved);
    return copy;
}

void BeginConsoleText(void)
{
    // A terminal takes the converter's UTF-8 text as it is.
}

void EndConsoleText(void)
{
}

int MoveFileOver(const char *from, const char *to)
{
    return rename(from, to) == 0;
}
