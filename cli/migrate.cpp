// Moving a whole AL-Mail32 tree into nPOP: each folder that holds message files becomes an
// account, its messages the account's mailbox, converted as the convert command converts
// them. The run is undone as a whole when any step fails: each mailbox it appends to is
// copied beside itself first (MailBox<j>.dat.undo) and moved back, each mailbox it created
// is removed, and nPOP.ini is replaced last, in one step, only when every mailbox was written.
#include "cli/migrate.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/grow_array.h"
#include "common/limits.h"
#include "common/str.h"
#include "common/whole_file.h"
#include "convert/conversion.h"
#include "platform/platform.h"
#include "platform/platform_path.h"
#include "cli/cli_args.h"
#include "cli/cli_command.h"
#include "cli/cli_os.h"
#include "cli/cli_text.h"
#include "cli/message_files.h"
#include "cli/npop_ini.h"
#include "cli/progress.h"
#include "cli/report_text.h"

namespace
{

// The largest mailbox an account is given: past it nPOP cannot save the mailbox when it
// quits. The conversions' own limit, which tests lower.
long long SaveLimit()
{
    return ConversionNpopSaveLimit > 0 ? ConversionNpopSaveLimit : (long long)NpopSaveLimit;
}

// The longest path a backup is moved back to without asking for memory to name it.
enum { LongestBackupPath = 4096 };

// One folder of the tree that holds message files.
struct Folder {
    char *name;     // the account's name (UTF-8): the path below the tree, '/' between folders
    PathList files; // its message files, in natural order
};

// One account the run writes: a folder, or a part of a large one.
struct Account {
    int folder;
    int first, count; // the folder's messages [first, first + count)
    int index;        // j: nPOP.ini's [MAILBOX-j], MailBox<j>.dat
    int isNew;        // 1: a section this run adds; 0: an account nPOP.ini holds
    int appends;      // 1: the mailbox is appended to (an old account, or one made earlier in
                      // this run); 0: converted into a file that is not there
    char *name;       // UTF-8, as nPOP.ini gets it
    char *mailbox;    // NPOP_DIR/MailBox<j>.dat
    char *undo;       // the copy of the old mailbox, while the run may still be undone
    int created;      // 1 when the run made the mailbox (undone by removing it)
    // The backup an earlier run left (MailBox<j>.dat.bak), moved aside while the conversion
    // keeps the file it replaces there, and moved back when the run is undone; null if none.
    char *backupAside;
    ConversionReport report;
    PathList files; // its messages (copies), for the report's paths
};

struct Migration {
    const CliOptions *options;
    FILE *out, *err;
    char *npopDir;
    char *iniPath;
    Folder *folders;
    int folderCount;
    long folderCapacity;
    Account *accounts;
    int accountCount;
    long accountCapacity;
    NpopIni ini;
};

__attribute__((format(printf, 2, 3))) void PrintError(FILE *err, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    PrintErrorLine(err,
                   Say("; nothing was written, nPOP.ini and every mailbox are as they were\n",
                       "。何も書き込んでいません。nPOP.ini もメールボックスもそのままです\n"),
                   format, args);
    va_end(args);
}

void PrintNoMemory(FILE *err)
{
    PrintError(err, "%s", Say("out of memory", "メモリが足りません"));
}

int CompareNames(const void *a, const void *b)
{
    return CompareNamesNaturally(*(char *const *)a, *(char *const *)b);
}

// 1 when the path ends in a separator of the file system's: the system's own or '/', and not
// the trail byte of a double-byte character.
static int EndsInSeparator(const char *path)
{
    OsPathParts parts;
    OsSplitPath(path, &parts);
    char last = parts.length ? path[parts.length - 1] : 0;
    return parts.dirEnd == parts.length && (last == OsPathSeparator || last == '/');
}

// The name the tree's own folder gives its account: its last part, found from the absolute
// path when the one given ends in "." or "..".
char *RootName(const char *tree)
{
    char *path = StrDup(tree);
    if (!path)
        return 0;
    for (;;) {
        long length = (long)strlen(path);
        if (length > 1 && EndsInSeparator(path))
            path[length - 1] = 0;
        else
            break;
    }
    OsPathParts parts;
    OsSplitPath(path, &parts);
    const char *name = path + parts.dirEnd;
    if (!*name || !strcmp(name, ".") || !strcmp(name, "..")) {
        char *absolute = AbsolutePath(path);
        OsFree(path);
        if (!absolute)
            return 0;
        path = absolute;
        if (EndsInSeparator(path))
            return path; // a drive's root or "/": the whole path names it
        OsSplitPath(path, &parts);
        name = path + parts.dirEnd;
    }
    char *utf8 = PathTextToUtf8(name);
    OsFree(path);
    return utf8;
}

// Adds `directory` (whose account name is `name`, UTF-8, which it takes) when it holds
// message files, then its subfolders in natural order. Returns 1, or 0 after the error.
int GatherFolders(Migration *run, const char *directory, char *name)
{
    char reason[OsErrorTextSize];
    FolderScan scan;
    PathList files = {0, 0, 0};
    PathList entries = {0, 0, 0}, subfolders = {0, 0, 0};
    int ok = 0;
    const char *base = name; // stays the folder's own while the list grows
    if (!name)
        goto nomemory;
    if (!AddMessageFilesOfDirectory(&files, directory, 0, &scan) ||
        !ReadDirectoryEntries(directory, &entries, &subfolders)) {
        if (!scan.failedFolder && OsIsOutOfMemory(OsLastError()))
            goto nomemory;
        PrintError(run->err,
                   Say("cannot list the folder '%s' (%s)", "フォルダ '%s' の中を読めません (%s)"),
                   directory, SystemReason(scan.error ? scan.error : OsLastError(), reason));
        OsFree(scan.failedFolder);
        goto done;
    }
    if (files.count > 0) {
        Folder *grown = (Folder *)GrowItems(run->folders, &run->folderCapacity,
                                            run->folderCount + 1L, 4, (long)sizeof(Folder));
        if (!grown)
            goto nomemory;
        run->folders = grown;
        grown[run->folderCount].name = name;
        grown[run->folderCount].files = files;
        run->folderCount++;
        name = 0;
        files.paths = 0;
        files.count = files.capacity = 0;
    }
    if (subfolders.count > 1)
        qsort(subfolders.paths, (size_t)subfolders.count, sizeof(char *), CompareNames);
    for (int i = 0; i < subfolders.count; i++) {
        int root = directory == run->options->paths[0];
        char *sub = PathTextToUtf8(subfolders.paths[i]);
        char *path = OsJoinPath(directory, subfolders.paths[i]);
        char *subName = 0;
        if (sub)
            subName = root ? StrDup(sub) : (char *)OsAlloc((long)(strlen(base) + strlen(sub) + 2));
        if (subName && !root)
            StrConcat(subName, base, "/", sub, StrEnd);
        OsFree(sub);
        if (!path) {
            OsFree(subName);
            goto nomemory;
        }
        int gathered = GatherFolders(run, path, subName);
        OsFree(path);
        if (!gathered)
            goto done;
    }
    ok = 1;
    goto done;
nomemory:
    PrintNoMemory(run->err);
done:
    OsFree(name);
    FreePathList(&files);
    FreePathList(&entries);
    FreePathList(&subfolders);
    return ok;
}

// Whether account j's mailbox name, already planned or in nPOP.ini, is `name`.
int FindAccount(const Migration *run, const char *name, Account **plannedOut)
{
    *plannedOut = 0;
    for (int i = 0; i < run->accountCount; i++)
        if (!strcmp(run->accounts[i].name, name)) {
            *plannedOut = &run->accounts[i];
            return run->accounts[i].index;
        }
    for (int j = 0; j < run->ini.accounts; j++)
        if (run->ini.names[j] && !strcmp(run->ini.names[j], name))
            return j;
    return -1;
}

// Adds the account of messages [first, first + count) of folder `f` under `name` (which
// it takes). Returns 1, or 0 when memory runs out.
int PlanAccount(Migration *run, int f, int first, int count, char *name, int *nextIndex)
{
    if (!name)
        return 0;
    Account *planned;
    int index = FindAccount(run, name, &planned);
    Account *grown = (Account *)GrowItems(run->accounts, &run->accountCapacity,
                                          run->accountCount + 1L, 4, (long)sizeof(Account));
    if (!grown) {
        OsFree(name);
        return 0;
    }
    run->accounts = grown;
    Account *a = &grown[run->accountCount];
    memset(a, 0, sizeof *a);
    a->folder = f;
    a->first = first;
    a->count = count;
    a->name = name;
    a->isNew = index < 0 || (planned && planned->isNew);
    a->appends = index >= 0;
    a->index = index >= 0 ? index : (*nextIndex)++;
    char file[32];
    snprintf(file, sizeof file, "MailBox%d.dat", a->index);
    a->mailbox = OsJoinPath(run->npopDir, file);
    run->accountCount++;
    if (!a->mailbox)
        return 0;
    for (int i = first; i < first + count; i++)
        if (!AddPath(&a->files, run->folders[f].files.paths[i]))
            return 0;
    return 1;
}

// The size of a message's record, from a conversion of it alone that writes nothing (into a
// new mailbox of UTF-8 when `utf8`); -1 when that fails.
long long RecordSize(const char *message, const char *mailbox, int utf8)
{
    ConversionJob job;
    memset(&job, 0, sizeof job);
    job.command = ConversionConvert;
    job.mailboxPath = mailbox;
    job.messagePaths = &message;
    job.messageCount = 1;
    job.crlfForBareLf = 1;
    job.dryRun = 1;
    job.utf8 = utf8;
    job.outOfMemory = OutOfMemoryWritesShort;
    job.lockWaitMilliseconds = LockWaitMilliseconds;
    job.threads = ConversionThreads;
    ConversionReport report;
    RunConversion(&job, &report);
    long long size = report.outcome == ConversionDryRun ? report.bytesWritten : -1;
    FreeConversionReport(&report);
    return size;
}

// The folder's name with " (k)", for the k-th account of a large folder.
char *PartName(const char *name, int k)
{
    char suffix[24];
    snprintf(suffix, sizeof suffix, " (%d)", k);
    char *part = (char *)OsAlloc((long)(strlen(name) + strlen(suffix) + 1));
    if (part)
        StrConcat(part, name, suffix, StrEnd);
    return part;
}

// The records of the mailbox of account j (0 when there is none); -1 when it cannot be read.
long long CountRecordsOf(const Migration *run, int j)
{
    char file[32];
    snprintf(file, sizeof file, "MailBox%d.dat", j);
    char *path = OsJoinPath(run->npopDir, file);
    if (!path)
        return -1;
    long long records = CountMailboxFileRecords(path);
    OsFree(path);
    return records;
}

// The size of account j's mailbox, 0 when there is none.
long long MailboxSizeOf(const Migration *run, int j)
{
    char file[32];
    snprintf(file, sizeof file, "MailBox%d.dat", j);
    char *path = OsJoinPath(run->npopDir, file);
    long long size = path ? FileSizeOf(path) : -1;
    OsFree(path);
    return size > 0 ? size : 0;
}

// Plans the accounts of folder `f`: one, or, when its mailbox would pass SaveLimit(),
// as many as keep each under it ("NAME (1)", "NAME (2)", ..., in message order). An account
// of the folder's own name is appended to as it is. When an earlier run split the folder, the
// messages its parts hold (one record each, in message order) are passed over and the rest
// go to the last part while it has room, then to new ones. Returns 1, or 0 after the error.
int PlanFolder(Migration *run, int f, int *nextIndex)
{
    Folder *folder = &run->folders[f];
    const char *name = folder->name;
    Account *planned;
    int parts = 0, last = -1;
    for (;;) {
        char *part = PartName(name, parts + 1);
        if (!part)
            return PrintNoMemory(run->err), 0;
        int j = FindAccount(run, part, &planned);
        OsFree(part);
        if (j < 0)
            break;
        last = j;
        parts++;
    }
    if (parts == 0) {
        // A record is never more than twice its message file (each bare LF gets a CR, each
        // "." line one more "."), so most folders need no measuring.
        long long bound = 0;
        for (int i = 0; i < folder->files.count; i++) {
            long long size = FileSizeOf(folder->files.paths[i]);
            bound += 2 * (size > 0 ? size : 0) + 64;
        }
        if (FindAccount(run, name, &planned) >= 0 || bound <= SaveLimit())
            return PlanAccount(run, f, 0, folder->files.count, StrDup(name), nextIndex) ||
                   (PrintNoMemory(run->err), 0);
    }
    int first = 0;
    long long used = 0;
    if (parts > 0) {
        for (int k = 1; k <= parts; k++) {
            char *part = PartName(name, k);
            int j = part ? FindAccount(run, part, &planned) : -1;
            OsFree(part);
            long long records = j >= 0 ? CountRecordsOf(run, j) : -1;
            if (records < 0) {
                PrintError(run->err,
                           Say("cannot count the messages of the account '%s (%d)'",
                               "アカウント '%s (%d)' のメールを数えられません"),
                           name, k);
                return 0;
            }
            first += (int)(records < folder->files.count - first ? records
                                                                 : folder->files.count - first);
        }
        used = MailboxSizeOf(run, last);
    }
    // Measured as converted into the mailbox the folder's messages go to first (nothing is
    // written; the lock taken on the way is the one its run takes).
    char file[32];
    snprintf(file, sizeof file, "MailBox%d.dat", parts > 0 ? last : *nextIndex);
    char *probe = OsJoinPath(run->npopDir, file);
    if (!probe)
        return PrintNoMemory(run->err), 0;
    int part = parts > 0 ? parts : 1, ok = 1;
    for (int i = first; ok && i < folder->files.count; i++) {
        long long size = RecordSize(folder->files.paths[i], probe, run->options->utf8);
        if (size < 0)
            size = 0; // the real run says what went wrong with it
        if (used + size > SaveLimit() && (i > first || used > 0)) {
            if (i > first)
                ok = PlanAccount(run, f, first, i - first, PartName(name, part), nextIndex);
            part++;
            first = i;
            used = 0;
        }
        used += size;
    }
    if (ok && folder->files.count > first)
        ok = PlanAccount(run, f, first, folder->files.count - first, PartName(name, part),
                         nextIndex);
    OsFree(probe);
    if (!ok)
        PrintNoMemory(run->err);
    return ok;
}

// Copies the file at `from` over `to` in one step. Returns 1, or 0 (OsLastError says why).
int CopyFileOver(const char *from, const char *to)
{
    enum { Piece = 1 << 20 };
    OsFile *in = OsOpenFile(from);
    if (!in)
        return 0;
    OsReplacement *replacement = OsBeginReplacement(to);
    char *buffer = replacement ? (char *)OsAllocUninit(Piece) : 0;
    int ok = buffer != 0;
    while (ok) {
        long got = OsReadFilePiece(in, buffer, Piece);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = OsWriteReplacement(replacement, buffer, got);
    }
    OsFree(buffer);
    OsCloseFile(in);
    if (!ok) {
        OsAbortReplacement(replacement);
        return 0;
    }
    return OsCommitReplacement(replacement, 0, 0);
}

// Puts back every mailbox the run changed, newest first. It moves each copy back rather
// than copying it, so it needs no memory: memory running out may be why the run failed.
void Undo(Migration *run)
{
    for (int i = run->accountCount - 1; i >= 0; i--) {
        Account *a = &run->accounts[i];
        if (a->report.backupPath)
            remove(a->report.backupPath);
        if (a->backupAside) {
            // MailBox<j>.dat.bak, from the mailbox's path that the aside path starts with.
            char backup[LongestBackupPath];
            size_t length = strlen(a->mailbox);
            if (length + 5 <= sizeof backup) {
                memcpy(backup, a->backupAside, length + 4);
                backup[length + 4] = 0;
                MoveFileOver(a->backupAside, backup);
            }
            OsFree(a->backupAside);
            a->backupAside = 0;
        }
        if (a->undo) {
            if (!MoveFileOver(a->undo, a->mailbox))
                fprintf(run->err,
                        Say("ravelin: error: cannot put back '%s'; its old content is in '%s'\n",
                            "ravelin: エラー: '%s' を元に戻せません。元の内容は '%s' に"
                            "あります\n"),
                        a->mailbox, a->undo);
            OsFree(a->undo);
            a->undo = 0;
        } else if (a->created) {
            remove(a->mailbox);
            a->created = 0;
        }
    }
}

// Writes `text` in a column `width` terminal columns wide, to the right or the left.
void PrintCell(FILE *out, const char *text, int width, int right)
{
    int pad = width - TextColumns(text);
    if (!right)
        fputs(text, out);
    for (; pad > 0; pad--)
        fputc(' ', out);
    if (right)
        fputs(text, out);
}

// One row of the plan: account, file, messages, bytes, what happens, name. The name is
// printed as a file name of the system is (UTF-8 natively, the ANSI code page on Windows).
void PrintRow(FILE *out, const char *const cells[6])
{
    static const int widths[5] = {7, 14, 9, 13, 8};
    static const int right[5] = {1, 0, 1, 1, 0};
    static const char *const gaps[5] = {"  ", "", "", "  ", "  "};
    for (int i = 0; i < 5; i++) {
        PrintCell(out, cells[i], widths[i], right[i]);
        fputs(gaps[i], out);
    }
    fputs(cells[5], out);
    fputc('\n', out);
}

// The plan, or what the run did: for each account the messages it gets (duplicates left
// out) and the size of its mailbox then.
void PrintTable(Migration *run)
{
    const char *const head[6] = {Say("account", "番号"),      Say("file", "ファイル"),
                                 Say("messages", "メール数"), Say("bytes", "バイト数"),
                                 Say("action", "動作"),       Say("name", "名前")};
    PrintRow(run->out, head);
    for (int i = 0; i < run->accountCount; i++) {
        const Account *a = &run->accounts[i];
        char index[24], messages[24], bytes[24];
        snprintf(index, sizeof index, "%d", a->index);
        snprintf(messages, sizeof messages, "%d", a->report.messagesImported);
        snprintf(bytes, sizeof bytes, "%ld", (long)a->report.bytesWritten);
        OsPathParts parts;
        OsSplitPath(a->mailbox, &parts);
        char *display = Utf8ToPathText(a->name);
        const char *const cells[6] = {index,
                                      a->mailbox + parts.dirEnd,
                                      messages,
                                      bytes,
                                      a->appends ? Say("appended", "追加") : Say("new", "新規"),
                                      display ? display : a->name};
        PrintRow(run->out, cells);
        OsFree(display);
    }
}

// Runs account a's conversion. Returns its exit status.
int Convert(Migration *run, Account *a, volatile int *cancel)
{
    const CliOptions *options = run->options;
    if (!options->dryRun && a->appends && FileSizeOf(a->mailbox) >= 0) {
        a->undo = (char *)OsAlloc((long)strlen(a->mailbox) + 6);
        if (!a->undo) {
            PrintNoMemory(run->err);
            return CliExitFailed;
        }
        StrConcat(a->undo, a->mailbox, ".undo", StrEnd);
        OsClearLastError();
        if (!CopyFileOver(a->mailbox, a->undo)) {
            char reason[OsErrorTextSize];
            PrintError(run->err,
                       Say("cannot keep a copy of '%s' (%s)", "'%s' の控えを作れません (%s)"),
                       a->mailbox, SystemReason(OsLastError(), reason));
            OsFree(a->undo);
            a->undo = 0;
            return CliExitFailed;
        }
    }
    if (!options->dryRun && a->undo && !options->noBackup) {
        a->backupAside = (char *)OsAlloc((long)strlen(a->mailbox) + 10);
        if (!a->backupAside) {
            PrintNoMemory(run->err);
            return CliExitFailed;
        }
        StrConcat(a->backupAside, a->mailbox, ".bak", StrEnd);
        if (FileSizeOf(a->backupAside) < 0) {
            OsFree(a->backupAside);
            a->backupAside = 0;
        } else {
            char *backup = StrDup(a->backupAside);
            StrConcat(a->backupAside + strlen(a->backupAside), ".undo", StrEnd);
            OsClearLastError();
            int moved = backup && MoveFileOver(backup, a->backupAside);
            if (!moved) {
                char reason[OsErrorTextSize];
                PrintError(run->err,
                           Say("cannot move '%s' aside (%s)", "'%s' を一時的に移せません (%s)"),
                           backup ? backup : a->mailbox, SystemReason(OsLastError(), reason));
                OsFree(a->backupAside);
                a->backupAside = 0;
            }
            OsFree(backup);
            if (!moved)
                return CliExitFailed;
        }
    }
    int existed = FileSizeOf(a->mailbox) >= 0;
    ConversionJob job;
    memset(&job, 0, sizeof job);
    job.command = a->appends ? ConversionAppend : ConversionConvert;
    job.mailboxPath = a->mailbox;
    job.messagePaths = a->files.paths;
    job.messageCount = a->files.count;
    job.outOfMemory = options->keepGoing ? OutOfMemoryWritesShort : OutOfMemoryWritesNothing;
    job.crlfForBareLf = 1;
    job.duplicates = options->keepDuplicates ? DuplicatesKeep : DuplicatesSkip;
    job.dryRun = options->dryRun;
    job.cancel = cancel;
    job.lockWaitMilliseconds = LockWaitMilliseconds;
    job.threads = ConversionThreads;
    job.refuseMailboxAsMessage = 1;
    job.npopSaveLimit = ConversionNpopSaveLimit;
    job.npopLoadLimit = ConversionNpopLoadLimit;
    job.passNpopLoadLimit = options->force;
    job.keepBackup = !options->noBackup;
    job.utf8 = options->utf8; // a new account's mailbox; one that holds mail keeps its kind
    Progress progress;
    StartProgress(&progress, options->quiet ? 0 : run->err, a->files.count,
                  a->appends ? ProgressLoading : ProgressReading);
    RunConversion(&job, &a->report);
    EndProgress(&progress);
    if (a->report.outcome == ConversionWritten && !existed)
        a->created = 1;
    CliOptions each = *options;
    each.command = a->appends ? CliAppend : CliConvert;
    each.mailboxPath = a->mailbox;
    return PrintConversionReport(&each, &a->files, &a->report, run->out, run->err);
}

int IsWrittenStatus(int status)
{
    return status == CliExitWritten || status == CliExitIncomplete;
}

// Writes the new nPOP.ini (the old one kept as nPOP.ini.bak). Returns 1, or 0 after the error.
int WriteIni(Migration *run)
{
    int added = 0;
    for (int i = 0; i < run->accountCount; i++)
        if (run->accounts[i].isNew && !run->accounts[i].appends)
            added++;
    if (added == 0)
        return 1;
    const char **names = (const char **)OsAlloc((long)sizeof(char *) * added);
    if (!names) {
        PrintNoMemory(run->err);
        return 0;
    }
    int k = 0;
    for (int i = 0; i < run->accountCount; i++)
        if (run->accounts[i].isNew && !run->accounts[i].appends)
            names[k++] = run->accounts[i].name;
    long length = 0;
    char *text = ComposeNpopIni(&run->ini, names, added, &length);
    int ok = text != 0;
    char reason[OsErrorTextSize];
    if (!text && length < 0)
        PrintError(run->err,
                   Say("the account name '%s' cannot be written in nPOP.ini's code page",
                       "アカウント名 '%s' は nPOP.ini の文字コードでは書けません"),
                   names[-1 - length]);
    else if (!text)
        PrintNoMemory(run->err);
    OsFree(names);
    if (ok && run->options->dryRun) {
        OsFree(text);
        return 1;
    }
    char *backup = ok && run->ini.exists ? OsJoinPath(run->npopDir, "nPOP.ini.bak") : 0;
    char *keep = backup ? OsJoinPath(run->npopDir, "nPOP.ini.bak.undo") : 0;
    if (ok && run->ini.exists && !keep) {
        PrintNoMemory(run->err);
        ok = 0;
    }
    // The backup an earlier run left is moved aside, and moved back when the new nPOP.ini
    // cannot be written: moves need no memory, which may be what ran out.
    int kept = 0;
    if (ok && keep && FileSizeOf(backup) >= 0) {
        kept = MoveFileOver(backup, keep);
        if (!kept) {
            PrintError(run->err, Say("cannot write '%s' (%s)", "'%s' に書き込めません (%s)"), keep,
                       SystemReason(OsLastError(), reason));
            ok = 0;
        }
    }
    OsClearLastError();
    int wroteBackup = 0;
    if (ok && backup &&
        !(wroteBackup = ReplaceWholeFile(backup, run->ini.bytes, run->ini.length))) {
        PrintError(run->err, Say("cannot write '%s' (%s)", "'%s' に書き込めません (%s)"), backup,
                   SystemReason(OsLastError(), reason));
        ok = 0;
    } else if (ok && !ReplaceWholeFile(run->iniPath, text, length)) {
        PrintError(run->err, Say("cannot write '%s' (%s)", "'%s' に書き込めません (%s)"),
                   run->iniPath, SystemReason(OsLastError(), reason));
        ok = 0;
    }
    if (kept && !ok)
        MoveFileOver(keep, backup);
    else if (kept)
        remove(keep);
    else if (wroteBackup && !ok)
        remove(backup);
    OsFree(keep);
    OsFree(backup);
    OsFree(text);
    return ok;
}

void FreeMigration(Migration *run)
{
    for (int i = 0; i < run->folderCount; i++) {
        OsFree(run->folders[i].name);
        FreePathList(&run->folders[i].files);
    }
    OsFree(run->folders);
    for (int i = 0; i < run->accountCount; i++) {
        Account *a = &run->accounts[i];
        OsFree(a->name);
        OsFree(a->mailbox);
        OsFree(a->undo);
        OsFree(a->backupAside);
        FreePathList(&a->files);
        FreeConversionReport(&a->report);
    }
    OsFree(run->accounts);
    OsFree(run->npopDir);
    OsFree(run->iniPath);
    FreeNpopIni(&run->ini);
}

} // namespace

int RunMigrate(const CliOptions *options, FILE *out, FILE *err)
{
    Migration run;
    memset(&run, 0, sizeof run);
    run.options = options;
    run.out = out;
    run.err = err;
    const char *tree = options->paths[0];
    char reason[OsErrorTextSize];
    int status = CliExitFailed;
    FILE *reportFile = 0;

    for (int i = 0; i < 2; i++)
        if (OsQueryFile(options->paths[i], 0, 0) != OsKindFolder) {
            PrintError(err, Say("'%s' is no folder", "'%s' はフォルダではありません"),
                       options->paths[i]);
            return CliExitFailed;
        }
    if (DetectsNpop && !options->force && !options->dryRun && IsNpopRunning()) {
        PrintError(err, "%s",
                   Say("nPOP is running: it rewrites nPOP.ini and its mailbox files when it "
                       "quits, which would undo the migration; quit nPOP first (or give --force)",
                       "nPOP が起動しています。nPOP は終了するときに nPOP.ini とメールボックス"
                       "ファイルを書き直すので、移行した内容が失われます。nPOP を終了してから"
                       "実行してください (--force で続行できます)"));
        return CliExitFailed;
    }
    run.npopDir = StrDup(options->paths[1]);
    run.iniPath = run.npopDir ? OsJoinPath(run.npopDir, "nPOP.ini") : 0;
    if (!run.iniPath) {
        PrintNoMemory(err);
        goto done;
    }
    switch (LoadNpopIni(run.iniPath, &run.ini)) {
    case NpopIniNoMemory:
        PrintNoMemory(err);
        goto done;
    case NpopIniUnreadable:
        PrintError(err, Say("cannot read '%s' (%s)", "'%s' を読めません (%s)"), run.iniPath,
                   SystemReason(OsLastError(), reason));
        goto done;
    default:
        break;
    }
    if (!GatherFolders(&run, tree, RootName(tree)))
        goto done;
    if (run.folderCount == 0) {
        PrintError(err,
                   Say("no message files (*.alm) in '%s' or its folders",
                       "'%s' とその中のフォルダにメールファイル (*.alm) がありません"),
                   tree);
        goto done;
    }
    {
        int nextIndex = run.ini.accounts;
        for (int f = 0; f < run.folderCount; f++)
            if (!PlanFolder(&run, f, &nextIndex))
                goto done;
    }
    // A mailbox file no account uses yet is somebody's: the run does not take it over.
    for (int i = 0; i < run.accountCount; i++) {
        const Account *a = &run.accounts[i];
        if (a->isNew && !a->appends && FileSizeOf(a->mailbox) >= 0) {
            PrintError(err,
                       Say("'%s' is there, but nPOP.ini has no account for it; move it away "
                           "first",
                           "'%s' がありますが、nPOP.ini にはそのアカウントがありません。"
                           "先に別の場所に移してください"),
                       a->mailbox);
            goto done;
        }
    }
    if (options->reportPath) {
        OsClearLastError();
        reportFile = CreateTextFile(options->reportPath);
        if (!reportFile) {
            PrintError(err,
                       Say("cannot create the report file '%s' (%s)",
                           "レポートファイル '%s' を作れません (%s)"),
                       options->reportPath, SystemReason(OsLastError(), reason));
            goto done;
        }
    }

    status = CliExitWritten;
    for (int i = 0; i < run.accountCount; i++) {
        int each = Convert(&run, &run.accounts[i], &InterruptRequested);
        if (!IsWrittenStatus(each)) {
            status = each;
            break;
        }
        if (each == CliExitIncomplete)
            status = CliExitIncomplete;
    }
    if (IsWrittenStatus(status) && !WriteIni(&run))
        status = CliExitFailed;
    if (!IsWrittenStatus(status)) {
        Undo(&run);
    } else {
        for (int i = 0; i < run.accountCount; i++) {
            if (run.accounts[i].undo)
                remove(run.accounts[i].undo);
            if (run.accounts[i].backupAside)
                remove(run.accounts[i].backupAside);
        }
        if (!options->quiet)
            PrintTable(&run);
    }
    if (reportFile) {
        int ok = 1;
        for (int i = 0; i < run.accountCount; i++)
            ok = ok && WriteConversionReportLines(reportFile, &run.accounts[i].report,
                                                  &run.accounts[i].files);
        OsClearLastError();
        ok = fflush(reportFile) == 0 && ok;
        int error = OsLastError();
        ok = fclose(reportFile) == 0 && ok;
        reportFile = 0;
        if (!ok) {
            PrintReportFileNotWritten(options->reportPath, error, err);
            if (status == CliExitWritten)
                status = CliExitIncomplete;
        }
    }

done:
    if (reportFile)
        fclose(reportFile);
    FreeMigration(&run);
    return status;
}
