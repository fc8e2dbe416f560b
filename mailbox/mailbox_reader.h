// The mailbox reader: an existing nPOP mailbox file loads back into a MailList (the append
// command keeps what the file holds).
//
// A record runs from its first byte; its header area and body are found by the header scans
// (rfc822/header_scan.h), and it ends at its terminator line, a "." alone on a line. Strings
// are taken with their folds as they stand; numbers with fallbacks (X-No:, else X-MailNo:,
// else 0; X-Status:, else X-MailStatus:, else 0; X-Mark:, else the status; X-Download:, else
// X-MailDownload:, else 0), where a first-name value of -1 counts as absent and a number
// outside the range of an int reads as INT_MAX or INT_MIN. A body line ".." stays as it is.
#ifndef RAVELIN_MAILBOX_MAILBOX_READER_H
#define RAVELIN_MAILBOX_MAILBOX_READER_H

#include "mailbox/mail_record.h"
#include "mailbox/mailbox_load_reason.h"
#include "platform/platform.h"

// Where a file that is refused as MailboxNotAMailbox or MailboxLineEnds goes wrong: the
// reason, the line (counted from 1) and the first bytes of that line as they stand in the file
// (up to MailboxProblemTextSize - 1 of them, cut between characters, no line end; a NUL ends
// them). For the other reasons the line is 0 and the text empty.
enum { MailboxProblemTextSize = 61 };
struct MailboxProblem {
    int reason; // a MailboxLoadReason
    long long line;
    char text[MailboxProblemTextSize];
};

// Loads the mailbox file at `path` into `list`, which must be empty (as CreateMailList makes
// it), and returns 1. The file is read through the stream below (OpenMailboxStream with a
// window of MailboxStreamWindow bytes), the one way the append command reads it too; each
// record owns a copy of its body. A missing file, a directory and an empty file load nothing
// and return 1. Returns 0, with the list left empty, for every reason MailboxLoadReason names
// but MailboxLoaded: in each case the list would lack some of the file, and the append command
// would then replace the file with less than it held. Every line of the file must come back,
// in order and byte for byte, when the records are written back; the only differences allowed
// are a byte order mark at the start, blank lines before and between records, the empty line
// the writer gives an empty body, the line end of a last line cut off, and the state numbers
// of a bodiless record that the reading rules reset. So a file whose first line is no header
// line (a document, a settings file, a program), a header line the reader drops or would
// write otherwise (a repeated or misspelt name, a fallback name, lines out of the writer's
// order), and text between records are MailboxNotAMailbox; LF or CR line ends are
// MailboxLineEnds. A header line that starts with a UTF-8 byte order mark is read after it,
// and the mark is written back before it (markRow). A record cut off at the end of the file
// keeps its last line: the body runs to the end without the final CR LF (or lone CR) of a cut
// line end, and a last line "." whose line end was cut is its terminator line.
// *problemOut (when non-null) is filled in either case: MailboxLoaded, or why the load failed
// and, for a file that is no mailbox, where.
int LoadMailbox(MailList *list, const char *path, MailboxProblem *problemOut);

// ---- Reading record by record -------------------------------------------------------------
// An append that keeps every record need not hold them all, nor map the whole file (a mailbox
// of a gigabyte finds no free range that large in a 32-bit process): it reads the records one
// at a time through a window of MailboxStreamWindow bytes that moves along the file (a record
// larger than that widens it) and writes each on before it reads the next. LoadMailbox reads
// the same way and keeps the records; the reasons to refuse a file are found on the way, so
// nothing may be written for good before the stream has ended well:
//
//     MailboxStream *stream = OpenMailboxStream(path, MailboxStreamWindow, &utf8, &reason);
//     while (ReadMailboxStream(stream, &record, &reason) == 1) { ...write it, free it... }
//     at 0 the file was read to its end, every record checked as it was read;
//     CloseMailboxStream(stream);
struct MailboxStream;

enum { MailboxStreamWindow = 16 << 20 };

// Opens the mailbox file at `path` without sharing and reads its first window of `window`
// bytes (MailboxStreamWindow; tests try small ones); *utf8Out says whether it starts with the
// UTF-8 byte order mark (skipped). A missing file, a directory and an empty file give a stream of
// no records. Returns the stream, with *reasonOut MailboxLoaded; null with the reason
// (MailboxUnreadable, MailboxTooLarge, MailboxHasNul in the first window, MailboxOutOfMemory) when
// it cannot be read.
MailboxStream *OpenMailboxStream(const char *path, long window, int *utf8Out, int *reasonOut);

// Reads the next record into *recordOut (free with FreeMailRecord). Its body is borrowed from
// the window (bodyInView) and must be done with before the next call. Returns 1; 0 after the
// last record; -1 with *reasonOut (MailboxUnreadable, MailboxTooLarge, MailboxHasNul,
// MailboxOutOfMemory, MailboxNotAMailbox, MailboxLineEnds) when the file cannot be read on.
// Each record is checked as it is read (the rule LoadMailbox states), so no second pass over
// the file is needed.
int ReadMailboxStream(MailboxStream *stream, MailRecord **recordOut, int *reasonOut);

// The bytes of the file the record ReadMailboxStream gave last was read from: its first byte
// to the end of its "." line (or of the file), `*lengthOut` of them in the window. They stay
// where they are until the window moves, which the function WatchMailboxStreamMoves names is
// told of first; the bytes of several records read one after another may lie end to end.
const char *MailboxStreamRecordBytes(const MailboxStream *stream, long *lengthOut);

// Has `beforeMove(context)` called each time before the window's bytes move or are replaced
// (within ReadMailboxStream), so that a writer holding on to bytes of it can write them out.
void WatchMailboxStreamMoves(MailboxStream *stream, void (*beforeMove)(void *context),
                             void *context);

// After ReadMailboxStream returned -1: fills *problemOut with the reason and, for
// MailboxNotAMailbox and MailboxLineEnds, the line (the file is read again from its start to
// count the lines before it, once).
void GetMailboxStreamProblem(MailboxStream *stream, MailboxProblem *problemOut);

// Closes the file and releases the stream. A null stream is ignored.
void CloseMailboxStream(MailboxStream *stream);

// A stream over the `length` bytes at `text`, a whole mailbox file already in memory (no NUL
// need follow them), read where they are, through the same reading and the same checks as a
// file: the window is the text, which must outlive the stream and the records read from it.
// Returns the stream, with *utf8Out as OpenMailboxStream sets it and *reasonOut MailboxLoaded;
// null with *reasonOut MailboxHasNul for a NUL byte anywhere in the text, or MailboxOutOfMemory.
MailboxStream *OpenMailboxTextStream(const char *text, long length, int *utf8Out, int *reasonOut);

// Reads every record left in the stream into `list` (empty, as CreateMailList makes it), each
// with a copy of its body, and sets list->utf8 from the stream. Returns 1 after the last record;
// 0, with the list left empty, when a record cannot be read or the list cannot take it
// (MailboxOutOfMemory). *problemOut (when non-null) is filled as LoadMailbox fills it. The
// stream stays the caller's to close. LoadMailbox is this over OpenMailboxStream.
int LoadMailboxStream(MailList *list, MailboxStream *stream, MailboxProblem *problemOut);

#endif
