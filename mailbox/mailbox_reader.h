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
#include "platform/platform.h"

// What a load came to: MailboxLoaded, or why the file's records are not in the list, for the
// front that tells the user.
enum MailboxLoadReason {
    MailboxLoaded,      // loaded whole; also a missing file, a directory and an empty file
    MailboxUnreadable,  // it cannot be opened (another program holds it open, no access) or
                        // mapped
    MailboxTooLarge,    // larger than LargestMailboxSize (2 GiB less 2 bytes)
    MailboxHasNul,      // it holds a NUL byte, which ends the text: what follows would be lost
    MailboxOutOfMemory, // memory ran out for the slot array, a record or a body
    MailboxNotAMailbox  // its records would write back less than half of its bytes
};

// Loads the mailbox file at `path` into `list`, which must be empty (as CreateMailList makes
// it), and returns 1. A missing file, a directory and an empty file load nothing and return
// 1. The file is opened without sharing and mapped read-only; no record points into it.
// Returns 0, with the list left empty, for every reason MailboxLoadReason names but
// MailboxLoaded: in each case the list would lack some of the file, and the append command
// would then replace the file with less than it held. A file that is no mailbox (a document,
// a program) is refused so: it would load as a record or two of debris.
int LoadMailbox(MailList *list, const char *path);

// LoadMailbox, storing in *reasonOut (when non-null) MailboxLoaded or why the load failed.
int LoadMailboxEx(MailList *list, const char *path, int *reasonOut);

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
// MailboxOutOfMemory) when the file cannot be read on.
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

// After the last record: 1 when the records, written back as `writtenBack` bytes (the byte
// order mark not counted), hold the file as LoadMailbox requires; 0 with *reasonOut
// MailboxNotAMailbox when they would write back less than half of what they were read from.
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
// line. Returns 1, or 0 (list empty, utf8 0) for a NUL byte in the text, when memory runs out,
// or when the records would write back less than half of the bytes they were read from (blank
// lines between records not counted). With list->bodiesInView set the bodies stay in `text`
// (see LoadMailboxInPlace), which must then outlive the records.
int LoadMailboxText(MailList *list, const char *text, long length);

// Returns the number of record slots the text needs: the number of terminator lines, plus one
// when anything but a NUL follows the last one (or there is none). CR and LF characters at
// the start are skipped first. The text ends at `length` or at its first NUL byte.
int CountMailboxRecords(const char *text, long length);

// Returns a new MailRecord with every field but the body filled from the record that starts at
// `text`: the sixteen strings, the four numbers with their fallbacks, multipart (1 when
// X-Attach: is present or Content-Type: begins with "multipart" in any case), and keptHeaders,
// every header line whose name no field takes (the fallback names count as taken), whole and
// in order, folds included, each ended by CR LF; null when there is none. Only lines whose
// first byte can begin a field name (printable ASCII, not a space) count as header lines, and
// a lone "." does not: an empty or blank-led first line and other debris are not kept.
// Returns null when memory runs out for the record or any of its strings.
// The Within form stops at `end` as at a NUL (null `end`: the NUL only).
MailRecord *ParseMailboxHeaders(const char *text);
MailRecord *ParseMailboxHeadersWithin(const char *text, const char *end);

#endif
