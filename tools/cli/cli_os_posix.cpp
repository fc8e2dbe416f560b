// The converter's operating-system services on POSIX systems.
#include "tools/cli/cli_os.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/cli/message_files.h"

int ReadDirectoryNames(const char *directory, PathList *names)
{
    DIR *dir = opendir(directory);
    if (!dir)
        return 0;
    int ok = 1;
    struct dirent *entry;
    while (ok && (entry = readdir(dir)) != 0) {
        if (entry->d_type == DT_DIR)
            continue;
        // Some file systems leave the type unknown; ask the entry itself then.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode))
                continue;
        }
        ok = AddPath(names, entry->d_name);
    }
    closedir(dir);
    return ok;
}

int IsTerminal(FILE *stream)
{
    return isatty(fileno(stream)) == 1;
}
