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
// CommitMailbox: any failure on the way leaves the old file as it was. An append that loads
// with LoadMailboxInPlace (bodies left in the mapped file) adds the loaded records first,
// then clears the list and releases the view, and only then imports and adds the new ones;
// the view must be gone before CommitMailbox (mailbox_reader.h).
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

#endif
