// nPOP's settings file, nPOP.ini beside nPOP.exe, as far as adding accounts needs it:
// [GENERAL] MailBoxCnt=N counts the accounts, and [MAILBOX-j] (j from 0) names account j,
// whose mail is MailBox<j>.dat. nPOP reads the file as UTF-16 LE when it starts with FF FE,
// else in the ANSI code page (Shift_JIS), and drops one pair of double quotes around a value.
// The editor keeps every byte of the file but the MailBoxCnt value and adds the new sections
// at its end, in the file's own encoding, so what nPOP or its user wrote stays as it was.
#ifndef RAVELIN_CLI_NPOP_INI_H
#define RAVELIN_CLI_NPOP_INI_H

struct NpopIni {
    char *bytes;  // the file as read (null when there is none)
    long length;  // its length
    int exists;   // 1 when the file was there
    int utf16;    // 1: UTF-16 LE with its byte order mark (also a file not there yet); 0: ANSI
    int accounts; // MailBoxCnt (0 when missing or not a number)
    // The UTF-8 name of each of the `accounts` accounts, quotes dropped; null for an account
    // whose section or Name= is missing.
    char **names;
    int nameSlots; // entries of `names` (at least `accounts`)
    // Where MailBoxCnt's value lies, in bytes; -1 when the file has no such line.
    long countStart, countEnd;
    // Where a MailBoxCnt line can go when there is none: the end of [GENERAL]'s last line;
    // -1 when the file has no [GENERAL].
    long generalEnd;
    // Where each [MAILBOX-k] section lies in bytes (its header line to the next section).
    // nPOP keeps a section past MailBoxCnt when it rewrites the file; one whose number a new
    // account takes is dropped, or nPOP would read its old keys (a server, a password) for
    // the new account.
    struct Section {
        int index;
        long start, end;
    } * sections;
    int sectionCount;
    long sectionCapacity;
};

enum NpopIniResult {
    NpopIniRead = 1,
    NpopIniUnreadable = 0, // the file could not be read (OsLastError says why)
    NpopIniNoMemory = -1
};

// Reads the file at `path` into `ini` (zero-filled first). A file that is not there is an
// empty UTF-16 LE one. Returns an NpopIniResult; free with FreeNpopIni whatever it returns.
int LoadNpopIni(const char *path, NpopIni *ini);

// The new file: the old one with MailBoxCnt raised by `count` and, after it, one section for
// each of `names` (UTF-8), numbered on from the old count, holding only Name= (quoted, as
// nPOP writes it); a section left behind with one of those numbers goes. Returns a new block
// (OsFree) with its length in *lengthOut; null when memory runs out, or when a name cannot be
// written in the ANSI code page of an ANSI file
// (*lengthOut is then -1 - the index of that name).
char *ComposeNpopIni(const NpopIni *ini, const char *const *names, int count, long *lengthOut);

void FreeNpopIni(NpopIni *ini);

#endif
