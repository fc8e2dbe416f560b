// The floor of the figures under Wine: `cat` of the message files into one file, made by the
// file calls the converter makes for each message (open, size of the open file, one read,
// close), then the output flushed and moved over the target, as a conversion replaces a
// mailbox. What this costs, our code cannot go below under the same Wine; what the plug-in
// takes beyond it is ours.
//   wine_cat LIST OUTPUT      LIST: one Windows path a line
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char *ReadList(const char *path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD size = GetFileSize(file, 0), got = 0;
    char *text = (char *)malloc(size + 1);
    if (!text || !ReadFile(file, text, size, &got, 0) || got != size) {
        free(text);
        CloseHandle(file);
        return 0;
    }
    CloseHandle(file);
    text[got] = 0;
    return text;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: wine_cat LIST OUTPUT\n");
        return 2;
    }
    char *list = ReadList(argv[1]);
    if (!list) {
        fprintf(stderr, "wine_cat: cannot read %s\n", argv[1]);
        return 1;
    }
    char temp[MAX_PATH + 16];
    snprintf(temp, sizeof temp, "%s.tmp", argv[2]);
    HANDLE out = CreateFileA(temp, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (out == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "wine_cat: cannot create %s\n", temp);
        return 1;
    }
    // Gathered into 1 MiB before each write, as the mailbox writer does.
    DWORD capacity = 1 << 20, used = 0, put = 0;
    char *buffer = (char *)malloc(capacity);
    for (char *line = list, *next; buffer && *line; line = next) {
        next = strchr(line, '\n');
        if (next)
            *next++ = 0;
        else
            next = line + strlen(line);
        if (!*line)
            continue;
        HANDLE file =
            CreateFileA(line, GENERIC_READ, 0, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
        if (file == INVALID_HANDLE_VALUE) {
            fprintf(stderr, "wine_cat: cannot open %s\n", line);
            return 1;
        }
        DWORD size = GetFileSize(file, 0), got = 0;
        if (size > capacity - used) {
            if (!WriteFile(out, buffer, used, &put, 0) || put != used)
                break;
            used = 0;
        }
        if (size > capacity) {
            capacity = size;
            free(buffer);
            buffer = (char *)malloc(capacity);
        }
        if (!buffer || !ReadFile(file, buffer + used, size, &got, 0)) {
            fprintf(stderr, "wine_cat: cannot read %s\n", line);
            return 1;
        }
        used += got;
        CloseHandle(file);
    }
    if (!buffer || !WriteFile(out, buffer, used, &put, 0) || put != used) {
        fprintf(stderr, "wine_cat: cannot write %s\n", temp);
        return 1;
    }
    if (!FlushFileBuffers(out) || !CloseHandle(out) ||
        !MoveFileExA(temp, argv[2], MOVEFILE_REPLACE_EXISTING)) {
        fprintf(stderr, "wine_cat: cannot replace %s\n", argv[2]);
        return 1;
    }
    free(buffer);
    free(list);
    return 0;
}
