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
// it), and returns 1. A missing file, a directory and an empty file load nothing and return
// 1. The file is opened without sharing and mapped read-only; no record points into it.
// Returns 0, with the list left empty, for every reason MailboxLoadReason names but
// MailboxLoaded: in each case the list would lack some of the file, and the append command
// would then replace the file with less than it held. Every line of the file must come back,
// in order and byte for byte, when the records are written back; the only differences allowed
// are a byte order mark at the start, blank lines before and between records, the empty line
// the writer gives an empty body, the line end of a last line cut off, and the state numbers
// of a bodiless record that the reading rules reset. So a file whose first line is no header
// line (a document, a settings file, a program), a header line the reader drops or would
// write otherwise (a repeated or misspelt name, a fallback name, lines out of the writer's
// order), and text between records are MailboxNotAMailbox; LF or CR line ends are
// MailboxLineEnds. A header line that starts with a UTF-8 byte order mark is read after it,
// and the mark is written back before it (markRow).
int LoadMailbox(MailList *list, const char *path);

// LoadMailbox, storing in *reasonOut (when non-null) MailboxLoaded or why the load failed.
int LoadMailboxEx(MailList *list, const char *path, int *reasonOut);

// LoadMailbox, filling *problemOut with why the load failed and, for a file that is no
// mailbox, where.
int LoadMailboxExplained(MailList *list, const char *path, MailboxProblem *problemOut);

// Loads as LoadMailbox does, but copies no body: each record's body points into the mapped
// file (its bodyInView holds the length; no NUL follows it) and list->bodiesInView is set, so
// an append can stream the loaded records to the writer without a copy of the file's size.
// The view is handed to the caller in *viewOut and must stay mapped while any loaded record
// is in use: add the loaded records to the writer (AddMailboxRecord copies their bytes out),
// ClearMailList, then OsUnmapFile(viewOut), before CommitMailbox, since on Windows the new
// file cannot replace one that is still open, by this program too. Returns 1, with *viewOut
// zeroed when nothing was mapped (a missing, empty file or a directory); 0 as LoadMailbox
// does, with the list empty, list->bodiesInView 0 and *viewOut released and zeroed.
int LoadMailboxInPlace(MailList *list, const char *path, OsMappedFile *viewOut);

// ---- Reading record by record -------------------------------------------------------------
// An append that keeps every record need not hold them all, nor map the whole file (a mailbox
// of a gigabyte finds no free range that large in a 32-bit process): it reads the records one
// at a time through a window of MailboxStreamWindow bytes that moves along the file (a record
// larger than that widens it) and writes each on before it reads the next. The records are
// LoadMailbox's, byte for byte, and so are its reasons to refuse a file; those are found on
// the way, so nothing may be written for good before the stream has ended well:
//
//     MailboxStream *stream = OpenMailboxStream(path, MailboxStreamWindow, &utf8, &reason);
//     while (ReadMailboxStream(stream, &record, &reason) == 1) { ...write it, free it... }
//     then, at 0: CheckMailboxStream(stream, bytes the records were written as, &reason)
//     CloseMailboxStream(stream);
struct MailboxStream;

enum { MailboxStreamWindow = 16 << 20 };

// Opens the mailbox file at `path` (without sharing, as LoadMailbox) and reads its first
// window of `window` bytes (MailboxStreamWindow; tests try small ones); *utf8Out says
// whether it starts with the UTF-8 byte order mark (skipped). A missing
// file, a directory and an empty file give a stream of no records. Returns the stream, with
// *reasonOut MailboxLoaded; null with the reason (MailboxUnreadable, MailboxTooLarge,
// MailboxHasNul in the first window, MailboxOutOfMemory) when it cannot be read.
MailboxStream *OpenMailboxStream(const char *path, long window, int *utf8Out, int *reasonOut);

// Reads the next record into *recordOut (free with FreeMailRecord). Its body is borrowed from
// the window (bodyInView) and must be done with before the next call. Returns 1; 0 after the
// last record; -1 with *reasonOut (MailboxUnreadable, MailboxTooLarge, MailboxHasNul,
// MailboxOutOfMemory, MailboxNotAMailbox, MailboxLineEnds) when the file cannot be read on.
// Each record is checked as it is read, as LoadMailbox checks the file, so no second pass
// over the file is needed.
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

// After the last record: 1, the file held as LoadMailbox requires (every record was checked
// as it was read); `writtenBack`, the bytes the records were written as, is not needed.
int CheckMailboxStream(const MailboxStream *stream, long long writtenBack, int *reasonOut);

// Closes the file and releases the stream. A null stream is ignored.
void CloseMailboxStream(MailboxStream *stream);

// Loads the `length` bytes at `text` (a whole mailbox file; no NUL need follow them) into the
// empty `list`, as LoadMailbox does after mapping the file: a leading UTF-8 byte order mark is
// skipped and sets list->utf8; CR and LF characters before the first record are skipped as
// they are between records (a text of nothing else loads as no record); the records are
// counted, the slot array is allocated once at that count (capacity equals recordCount), and
// the records are filled in. Slots the fill does not reach stay null. A record cut off at the
// end of the text keeps its last line: the body runs to the end without the final CR LF (or
// lone CR) of a cut line end, and a last line "." whose line end was cut is its terminator
// line. Returns 1, or 0 (list empty, utf8 0) for a NUL byte in the text or when memory runs
// out. Malformed text loads by the reading rules; only the files LoadMailbox reads are held to
// the rule that every line comes back (LoadMailboxTextChecked). With list->bodiesInView set
// the bodies stay in `text` (see LoadMailboxInPlace), which must then outlive the records.
int LoadMailboxText(MailList *list, const char *text, long length);

// LoadMailboxText held to LoadMailbox's rule that every line of the text comes back; returns
// MailboxLoaded or why not, and fills *problemOut (when non-null) as LoadMailboxExplained.
int LoadMailboxTextChecked(MailList *list, const char *text, long length,
                           MailboxProblem *problemOut);

// Returns the number of record slots the text needs: the number of terminator lines, plus one
// when anything but a NUL follows the last one (or there is none). CR and LF characters at
// the start are skipped first. The text ends at `length` or at its first NUL byte.
int CountMailboxRecords(const char *text, long length);

#endif
