// The message files one run of the converter imports: the paths named on the command line,
// with each directory replaced by its "*.alm" files in natural name order (and, when asked,
// those of its subfolders).
#ifndef RAVELIN_CLI_MESSAGE_FILES_H
#define RAVELIN_CLI_MESSAGE_FILES_H

// An ordered list of paths, each a heap copy the list owns. Zero-filled is empty.
struct PathList {
    char **paths;
    int count;
    int capacity;
};

// Appends a copy of `path`. Returns 1, or 0 when memory runs out (the list is unchanged).
int AddPath(PathList *list, const char *path);

// Frees every path and the array, and leaves the list empty. A null list is ignored.
void FreePathList(PathList *list);

// Returns 1 when the file name `name` ends in ".alm", in any case (Windows matches names
// without regard to case, and the same run must pick the same files everywhere).
int IsMessageFileName(const char *name);

// Compares two file names in natural order, as a user reads them: runs of digits by their
// value ("2" before "10", "0002" beside "2"), other characters ignoring ASCII case; names
// equal that way fall back to byte order. Negative, 0 or positive, as strcmp.
int CompareNamesNaturally(const char *a, const char *b);

// What a walk through a folder found, and where it stopped when it failed.
struct FolderScan {
    int added;      // message files added to the list
    int subfolders; // subfolders seen in the folders listed
    int error;      // after a failure: the system's code (OsFormatError), 0 when none is known
    // After a failure to list a folder: that folder's path (free with OsFree); null when
    // memory ran out instead, or nothing failed.
    char *failedFolder;
};

// Appends the paths of the "*.alm" files (not folders) in `directory`, sorted by name in
// natural order (CompareNamesNaturally), each joined to the directory with the system's
// separator (none is added when the directory already ends in one). With `recursive`, the
// message files of each subfolder follow, the subfolders in natural order, each walked in the
// same way (links to folders are not followed). Fills `scan`. Returns 1, or 0 when a folder
// cannot be listed or memory runs out (nothing is added then; `scan` says why).
int AddMessageFilesOfDirectory(PathList *list, const char *directory, int recursive,
                               FolderScan *scan);

#endif
