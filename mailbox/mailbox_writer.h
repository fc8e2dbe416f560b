// The mailbox writer: records become an nPOP mailbox file, streamed one after another through
// a bounded buffer into a temporary file that replaces the old file in one step.
#ifndef RAVELIN_MAILBOX_MAILBOX_WRITER_H
#define RAVELIN_MAILBOX_MAILBOX_WRITER_H

#include "mailbox/mail_record.h"

// Writes every non-null record of `list`, in list order, to the file at `path` in the mailbox
// format (mail_record.h), replacing any existing file; a list with utf8 set gets the UTF-8
// byte order mark (EF BB BF) first. An empty list writes a file of zero bytes. The records go
// through BeginMailbox, AddMailboxRecord and CommitMailbox below, so a failure never loses the
// old file. Returns 1 on success; 0 when memory runs out, the file would reach 2 GiB, the
// target is a directory, read-only, hidden or system, another program holds it open
// (Windows), or any step of the replacement fails; the old file is then untouched and no
// temporary file is left.
int WriteMailbox(const char *path, const MailList *list);

// ---- The streamed writer ------------------------------------------------------------------
// A mailbox written record by record, so a command need not hold every record until the end:
//
//     MailboxWriter *writer = BeginMailbox(path, list->utf8);
//     ...AddMailboxRecord(writer, record) for each loaded record, in order...
//     ...for each imported record: the UTF-8 step when utf8, AddMailboxRecord, FreeMailRecord...
//     CommitMailbox(writer);   (or AbortMailbox(writer) to give up; the old file stays)
//
// AddMailboxRecord formats the record into the writer's buffer (about 1 MiB) and writes the
// buffer out when it is full, so the caller may free the record as soon as the call returns;
// a record larger than the buffer is written in pieces. Nothing reaches the target before
// CommitMailbox: any failure on the way leaves the old file as it was. An append that reads
// the old file through a mailbox stream (bodies left in its window) adds each record as it is
// read (AddMailboxRecordCopy), flushes what it queued before the window moves, and closes the
// stream before CommitMailbox: on Windows the new file cannot replace one still open
// (mailbox_reader.h).
struct MailboxWriter;

// The bytes the writer formats before it writes them out.
enum { MailboxBufferSize = 1 << 20 };

// Starts a mailbox at `path`: takes the buffer, creates the temporary file beside the target
// and, with `utf8` 1, puts the UTF-8 byte order mark first. Returns the writer, or null when
// memory runs out, the target is a directory, read-only, hidden or system, or the temporary
// file cannot be made; nothing is then left behind and the target is untouched.
MailboxWriter *BeginMailbox(const char *path, int utf8);

// Adds one record (null: nothing) after those added before. Returns 1; 0 when a write fails
// or the file would reach 2 GiB: the writer is then spent (every later add returns 0, and
// CommitMailbox fails) and must still be ended with AbortMailbox or CommitMailbox. The record
// stays the caller's and is not needed after the call.
int AddMailboxRecord(MailboxWriter *writer, const MailRecord *record);

// AddMailboxRecord for a record FormatMailRecord wrote earlier: its `length` bytes (no NUL).
int AddMailboxBytes(MailboxWriter *writer, const char *bytes, long length);

// AddMailboxRecord for a record loaded from a mailbox file: `length` bytes at `bytes` are what
// it was read from, its first byte to the end of its "." line (its body borrowed from them, as
// ReadMailboxStream leaves it). When they are exactly the bytes the writer would write for it
// (the usual case: a file this writer or nPOP wrote), they go to the file as they stand,
// without being formatted again, and runs of such records one after another in memory go
// together; else the record is formatted as AddMailboxRecord does. The bytes written are the
// same either way. Copied bytes are only queued: they must stay where they are until the next
// add, FlushMailboxCopy or the commit.
int AddMailboxRecordCopy(MailboxWriter *writer, const MailRecord *record, const char *bytes,
                         long length);

// Writes out (or into the buffer) the bytes AddMailboxRecordCopy queued, so that the memory
// they are in may change. Returns 1; 0 when a write fails (the writer is then spent).
int FlushMailboxCopy(MailboxWriter *writer);

// The bytes of loaded records AddMailboxRecordCopy took as they stood.
long long MailboxBytesCopied(const MailboxWriter *writer);

// The bytes added so far, the byte order mark included.
long long MailboxBytesAdded(const MailboxWriter *writer);

// Writes what the buffer holds, flushes and closes the temporary file and moves it over the
// target in one step. Returns 1 when the target now holds exactly the records added; 0 when
// an add failed before or any step fails now: the temporary file is then deleted and the old
// file untouched; -1 when the target holds the records but the flush of its folder failed
// (OsCommitReplacement). Releases the writer either way; a null writer returns 0.
int CommitMailbox(MailboxWriter *writer);

// Deletes the temporary file and releases the writer; the target is untouched. A null writer
// is allowed.
void AbortMailbox(MailboxWriter *writer);

// Asks CommitMailbox to keep the file it replaces at `backupPath`, without a copy
// (OsCommitReplacement's backup: *keptOut, 0 now, says at the commit whether it did; a backup
// that cannot be made fails the commit, the old file untouched). Both must outlive the commit.
void KeepReplacedMailbox(MailboxWriter *writer, const char *backupPath, int *keptOut);

// Starts a mailbox that is only measured, for a dry run: makes the checks BeginMailbox makes
// (it creates the temporary file beside the target and deletes it at once), then formats every
// record added exactly as BeginMailbox's writer does, but writes nothing; MailboxBytesAdded
// says what the file would hold. Null as BeginMailbox. End it with AbortMailbox (CommitMailbox
// refuses it and returns 0).
MailboxWriter *BeginMailboxTrial(const char *path, int utf8);

#endif
