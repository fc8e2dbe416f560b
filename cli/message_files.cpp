// Expanding the converter's PATH arguments: a directory stands for its "*.alm" files, in
// name order, so a host mailbox folder converts in the order its entries were numbered.
#include "cli/message_files.h"

#include <stdlib.h>
#include <string.h>

#include "common/grow_array.h"
#include "common/str.h"
#include "platform/platform.h"
#include "platform/platform_path.h"
#include "cli/cli_os.h"

// Makes room for one more path. Returns 1, or 0 when memory runs out (list unchanged).
static int MakeRoom(PathList *list)
{
    if (list->count >= list->capacity) {
        long capacity = list->capacity;
        char **paths =
            (char **)GrowItems(list->paths, &capacity, list->count + 1L, 16, (long)sizeof(char *));
        if (!paths)
            return 0;
        list->paths = paths;
        list->capacity = (int)capacity;
    }
    return 1;
}

int AddPath(PathList *list, const char *path)
{
    if (!MakeRoom(list))
        return 0;
    char *copy = StrDup(path);
    if (!copy)
        return 0;
    list->paths[list->count++] = copy;
    return 1;
}

void FreePathList(PathList *list)
{
    if (!list)
        return;
    for (int i = 0; i < list->count; i++)
        OsFree(list->paths[i]);
    OsFree(list->paths);
    list->paths = 0;
    list->count = 0;
    list->capacity = 0;
}

int IsMessageFileName(const char *name)
{
    size_t len = strlen(name);
    if (len < 4)
        return 0;
    const char *ext = name + len - 4;
    return ext[0] == '.' && FoldAscii(ext[1]) == 'a' && FoldAscii(ext[2]) == 'l' &&
           FoldAscii(ext[3]) == 'm';
}

static int IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

int CompareNamesNaturally(const char *a, const char *b)
{
    const unsigned char *p = (const unsigned char *)a, *q = (const unsigned char *)b;
    while (*p && *q) {
        if (IsDigit(*p) && IsDigit(*q)) {
            // Two runs of digits compare as numbers: leading zeros aside, the longer run is the
            // larger number, and runs of one length compare digit by digit.
            while (*p == '0')
                p++;
            while (*q == '0')
                q++;
            const unsigned char *pEnd = p, *qEnd = q;
            while (IsDigit(*pEnd))
                pEnd++;
            while (IsDigit(*qEnd))
                qEnd++;
            if (pEnd - p != qEnd - q)
                return pEnd - p < qEnd - q ? -1 : 1;
            for (; p < pEnd; p++, q++)
                if (*p != *q)
                    return *p < *q ? -1 : 1;
            continue;
        }
        unsigned char c = (unsigned char)FoldAscii((char)*p);
        unsigned char d = (unsigned char)FoldAscii((char)*q);
        if (c != d)
            return c < d ? -1 : 1;
        p++;
        q++;
    }
    if (*p || *q)
        return *p ? 1 : -1;
    // Equal but for case or leading zeros: byte order, so the order never depends on the
    // order the system listed the names in.
    return strcmp(a, b);
}

static int CompareNames(const void *a, const void *b)
{
    return CompareNamesNaturally(*(char *const *)a, *(char *const *)b);
}

static void SortNaturally(PathList *names)
{
    if (names->count > 1)
        qsort(names->paths, (size_t)names->count, sizeof(char *), CompareNames);
}

// Adds the message files of `directory` and, with `recursive`, of its subfolders. On failure
// returns 0 with `scan` saying why; what it added stays in the list for the caller to drop.
static int AddFolder(PathList *list, const char *directory, int recursive, FolderScan *scan)
{
    PathList files = {0, 0, 0};
    PathList folders = {0, 0, 0};
    int ok = 0;
    OsClearLastError();
    if (!ReadDirectoryEntries(directory, &files, &folders)) {
        scan->error = OsLastError();
        if (!OsIsOutOfMemory(scan->error))
            scan->failedFolder = StrDup(directory);
        goto done;
    }
    SortNaturally(&files);
    for (int i = 0; i < files.count; i++) {
        if (!IsMessageFileName(files.paths[i]))
            continue;
        char *path = MakeRoom(list) ? OsJoinPath(directory, files.paths[i]) : 0;
        if (!path) {
            scan->error = OsLastError();
            goto done;
        }
        list->paths[list->count++] = path;
        scan->added++;
    }
    scan->subfolders += folders.count;
    if (recursive) {
        SortNaturally(&folders);
        for (int i = 0; i < folders.count; i++) {
            char *path = OsJoinPath(directory, folders.paths[i]);
            if (!path) {
                scan->error = OsLastError();
                goto done;
            }
            int added = AddFolder(list, path, recursive, scan);
            OsFree(path);
            if (!added)
                goto done;
        }
    }
    ok = 1;
done:
    FreePathList(&folders);
    FreePathList(&files);
    return ok;
}

int AddMessageFilesOfDirectory(PathList *list, const char *directory, int recursive,
                               FolderScan *scan)
{
    int before = list->count;
    scan->added = 0;
    scan->subfolders = 0;
    scan->error = 0;
    scan->failedFolder = 0;
    if (AddFolder(list, directory, recursive, scan))
        return 1;
    while (list->count > before)
        OsFree(list->paths[--list->count]);
    scan->added = 0;
    return 0;
}
