// The operating-system services the command-line converter needs beyond the core's platform
// layer: folder listings, the terminal, the user's language, Ctrl-C, whether
// nPOP runs, and one text file of its own. cli_os_posix.cpp and cli_os_win32.cpp implement
// them. A function that fails leaves the system's code for OsLastError, as the platform
// layer's do.
#ifndef RAVELIN_CLI_CLI_OS_H
#define RAVELIN_CLI_CLI_OS_H

#include <stdio.h>

struct PathList;

// Adds the names (no directory part) of the entries of `directory`, in the order the system
// lists them: entries that are not folders to `files`, subfolders to `folders` (null: left
// out). "." and "..", and links to folders (symbolic links, junctions), go to neither, so a
// walk down the subfolders always ends. Returns 1, or 0 when the directory cannot be listed
// or memory runs out; names added before a failure stay in the lists.
int ReadDirectoryEntries(const char *directory, PathList *files, PathList *folders);

// Returns 1 when `stream` writes to a terminal (a console on Windows, also when its text is
// routed there by BeginConsoleText; never the NUL device), else 0.
int IsTerminal(FILE *stream);

// Returns the width in columns of the terminal `stream` writes to, or 0 when it is none or
// does not say.
int TerminalColumns(FILE *stream);

// Returns the columns `text` takes on the terminal: natively UTF-8, where a character from
// U+1100 up counts two (the converter's own Japanese texts); on Windows the ANSI code page,
// where a double-byte character counts two.
int TextColumns(const char *text);

// Returns 1 when the user's locale is Japanese: natively the first set of LC_ALL,
// LC_MESSAGES and LANG names "ja" with UTF-8 or no code set (the texts are UTF-8; a terminal
// in EUC-JP or Shift_JIS gets English rather than garbage); on Windows the ANSI code page is
// 932.
int UserPrefersJapanese(void);

// From now on Ctrl-C (natively SIGINT, and SIGTERM and SIGHUP; on Windows the console's
// Ctrl-C, Ctrl-Break and close events) sets *flag to 1 instead of ending the process, so
// the conversion can stop cleanly. `flag` must stay valid for the rest of the process.
void CatchInterrupts(volatile int *flag);

// 1 when this build can tell whether nPOP runs (Windows), else 0.
extern const int DetectsNpop;

// Returns 1 while nPOP's main window (class "nPOPMainWndClass") exists; always 0 natively.
int IsNpopRunning(void);

// From now on the text the program writes to standard output and standard error reaches a
// console, when that is where they go, through WriteConsoleW: on Windows its bytes are in the
// ANSI code page and the console shows them in its own (under Wine the bytes come out as
// garbage), so they are converted to UTF-16 on the way (a second thread copies them from a pipe
// the two streams now write to, in the order written). A stream that is a file or a pipe keeps
// its bytes. Natively nothing changes. EndConsoleText, before the process ends, waits until the
// text is out; the streams write nothing after it.
void BeginConsoleText(void);
void EndConsoleText(void);

#ifdef _WIN32
// BeginConsoleText's step for one stream: from now on what `stream` writes goes to `console`
// (a console's output handle) through WriteConsoleW; every stream routed so shares one pipe and
// one copying thread. Returns 1, or 0 when the pipe or the thread cannot be had (the stream is
// then left as it was). For tests, with a console of their own.
int RouteStreamToConsole(FILE *stream, void *console);
#endif

// Creates (or empties) the file at `path` for writing text and returns it as a stream (close
// it with fclose), or null when it cannot be created. Its lines end as the system's text
// files do: LF natively, CR LF on Windows.
FILE *CreateTextFile(const char *path);

// Closes a stream CreateTextFile made, as fclose does: 0, or EOF when the close (the write of
// what was left in its buffer) failed.
int CloseTextFile(FILE *stream);

// The text of a file name the system gave (or takes) as UTF-8, and back: natively the
// name's own bytes; on Windows converted from (to) the ANSI code page. Returns a new string
// (OsFree), or null when memory runs out.
char *PathTextToUtf8(const char *path);
char *Utf8ToPathText(const char *text);

// Moves the file at `from` over the file at `to` in one step (rename; MoveFileExA, replacing
// and writing through). Needs no memory. Returns 1, or 0 (OsLastError says why).
int MoveFileOver(const char *from, const char *to);

// The absolute form of `path` ("." and ".." resolved), as a new string (OsFree); null when
// the system cannot say or memory runs out.
char *AbsolutePath(const char *path);

#endif
