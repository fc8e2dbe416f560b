// MailRecord, one message as the nPOP mail client keeps it in its mailbox file, and MailList,
// the ordered records one command builds and writes. Records and their strings come from the
// platform heap; a record owns its strings, a list owns its records and its array, and
// whoever creates a list frees the list block (OsFree) after ClearMailList.
#ifndef RAVELIN_MAILBOX_MAIL_RECORD_H
#define RAVELIN_MAILBOX_MAIL_RECORD_H

// Every string is a NUL-terminated byte string in its own heap block, or null when the field
// is absent (no line is written for it); an empty string is written as a line with an empty
// value. Values may hold folds (CR LF and a space or tab), written back byte for byte.
struct MailRecord {
    int no;            // "X-No:"
    int mark;          // "X-Mark:", written only when it differs from status
    int status;        // "X-Status:"
    int download;      // "X-Download:"
    int multipart;     // 1 for attachments or a multipart content type; in memory only
    char *from;        // "From:"
    char *to;          // "To:"
    char *cc;          // "Cc:"
    char *bcc;         // "Bcc:"
    char *date;        // "Date:"
    char *size;        // "Content-Length:"
    char *subject;     // "Subject:"
    char *replyTo;     // "Reply-To:"
    char *contentType; // "Content-Type:"
    char *encoding;    // "Content-Transfer-Encoding:"
    char *messageId;   // "Message-Id:"
    char *uidl;        // "X-UIDL:"
    char *inReplyTo;   // "In-Reply-To:"
    char *references;  // "References:"
    char *body;        // after the empty line
    char *mailBox;     // "X-MailBox:"
    char *attach;      // "X-Attach:"
    // Header lines of a loaded record whose names no field holds (newer nPOP versions write
    // X-File:, X-Header-Charset: and others), exactly as they stood in the file: whole lines,
    // folds included, each ended by CR LF. Written back after "X-Attach:" and before "X-No:",
    // so an append never drops them. Null for imported records.
    char *keptHeaders;
    // 0 when `body` is null or a string the record owns. A record read from a mailbox stream
    // (ReadMailboxStream) borrows its body from the stream's window instead: `body` then
    // points at this many bytes of it, no NUL follows them, and FreeMailRecord leaves them;
    // such a record must be done with before the window moves.
    int bodyInView;
    // The row of MailFields (its index plus one) whose header line stood after a UTF-8 byte
    // order mark in the file (two mailboxes joined end to end: the second one's mark starts a
    // line); the writer writes the mark before that line again. 0 for none.
    int markRow;
    // A new member takes one row in MailFields (below), which the writer, the measure, the
    // reader, the UTF-8 step and FreeMailRecord all walk.
};

struct MailList {
    MailRecord **records; // `capacity` slots, each a record or null (skipped everywhere)
    int recordCount;      // slots in use, 0 to capacity
    int capacity;         // slots allocated
    // 1 when the list was loaded from a mailbox file that starts with the UTF-8 byte order
    // mark (newer nPOP versions): its header fields are UTF-8, and the writer writes the mark
    // first. 0 for a Shift_JIS mailbox.
    int utf8;
};

// Returns a new, empty list (all fields zero), or null when memory runs out.
MailList *CreateMailList(void);

// Appends the record and returns 1; the list then owns it. A full array grows by half (16
// slots at first), in place where the heap allows, so adding n records costs time linear in
// n, not quadratic. Returns 0 when no larger array can be had: the list is unchanged and the
// caller still owns the record.
int AddMailRecord(MailList *list, MailRecord *record);

// Frees the record's non-null strings and the record. A null record is ignored.
void FreeMailRecord(MailRecord *record);

// Frees every record and the array and leaves the list empty (records null, counts 0, utf8
// kept). A null list is ignored. The list block stays allocated.
void ClearMailList(MailList *list);

// ---- The record's fields, once -----------------------------------------------------------
// MailFields has one row per member of MailRecord, in the order the mailbox file holds them:
// the string header lines, the kept lines, the number lines, the body, then what is held in
// memory only. The writer and the measure walk it in order; the reader maps the names of the
// rows marked MailFieldRead; the UTF-8 step converts the rows marked MailFieldUtf8;
// FreeMailRecord frees every string row.

enum MailFieldKind {
    MailFieldString,    // a header line: name, a space, the value, CR LF; none when null
    MailFieldNumber,    // a header line with an int in decimal, as "%d" writes it
    MailFieldKeptLines, // whole header lines written as they stand (keptHeaders)
    MailFieldBody,      // the body, after the empty line that ends the header
    MailFieldInMemory,  // an int held in memory only, never written or read (multipart)
};

enum {
    MailFieldRead = 1, // the reader takes the field from the line of this name (or fallback)
    MailFieldUtf8 = 2, // a header string that the UTF-8 step converts (never the body)
};

struct MailField {
    const char *name; // the header name with its colon; null when the field has no line
    int kind;         // MailFieldKind
    int offset;       // where the member sits in MailRecord (offsetof)
    int flags;        // MailFieldRead, MailFieldUtf8
    // The name the reader takes when `name` is absent (for a number: or reads as -1); null
    // for none.
    const char *fallback;
    // The offset of the int member this row goes with; -1 for none. A number is written only
    // when it differs from that one, and read as it when its line is absent or reads as -1
    // (X-Mark: and the status, whose row comes earlier, so the reader has it first). The body
    // is borrowed, that many bytes long, when that one is non-zero (bodyInView).
    int partner;
};

enum { MailFieldCount = 25 };
extern const MailField MailFields[MailFieldCount];

// The member a row names, in `record`: a string row's char * (null when absent), a number or
// in-memory row's int; LookUpNumberAt reads the int at an offset (a row's partner).
static inline char **LocateString(MailRecord *record, const MailField *field)
{
    return (char **)((char *)record + field->offset);
}
static inline int *LocateNumber(MailRecord *record, const MailField *field)
{
    return (int *)((char *)record + field->offset);
}
static inline const char *LookUpString(const MailRecord *record, const MailField *field)
{
    return *(char *const *)((const char *)record + field->offset);
}
static inline int LookUpNumberAt(const MailRecord *record, int offset)
{
    return *(const int *)((const char *)record + offset);
}
static inline int LookUpNumber(const MailRecord *record, const MailField *field)
{
    return LookUpNumberAt(record, field->offset);
}

// ---- The mailbox format -------------------------------------------------------------------
// A mailbox file is the records one after another, nothing before or between them. A record
// is its header lines (name with its colon, a space, the value, CR LF) in the order of
// MailFields, an empty line, the body when it is non-empty, then CR LF "." CR LF. The lines,
// each only when its field is non-null: From:, To:, Cc:, Bcc:, Date:, Subject:,
// Content-Length:, Reply-To:, Content-Type:, Content-Transfer-Encoding:, Message-Id:,
// In-Reply-To:, References:, X-UIDL:, X-MailBox:, X-Attach:, then the kept header lines as
// they stand, then always X-No:, X-Status:, X-Mark: (only when mark differs from status) and
// X-Download:, numbers in decimal as "%d" writes them. Values are written exactly as held. A
// body line that is a single "." is written as ".." (the client and our reader end a record
// at such a line, and the format has no other escape); nothing else in the body changes. A
// loaded record's markRow puts a byte order mark before its line.

// Returns 0 when `value` is null, else the length of `name` plus that of `value` plus 3 (the
// space and CR LF).
long HeaderLineSize(const char *name, const char *value);

// Writes nothing and returns `out` when `value` is null; else writes `name`, a space, `value`
// and CR LF at `out`, followed by a NUL, and returns the position of that NUL. `out` must hold
// HeaderLineSize + 1 bytes.
char *FormatHeaderLine(const char *name, const char *value, char *out);

// Returns the exact number of bytes the record takes in the mailbox format.
long MeasureMailRecord(const MailRecord *record);

// Writes the record in the mailbox format at `out`, followed by a NUL, and returns the
// position of that NUL. `out` must hold MeasureMailRecord + 1 bytes; exactly MeasureMailRecord
// bytes are written before the NUL.
char *FormatMailRecord(char *out, const MailRecord *record);

// Where EmitMailRecord puts the bytes of a record, piece by piece. With `out` null the pieces
// are only counted. Otherwise each piece is copied to `out`, which moves past it, as long as
// it fits before `end` (null `end`: the caller sized the space, it always fits); a piece that
// does not fit goes to `drain`, which must take it (write out what `out` holds, reset `out`,
// then keep or write the piece) and return 1, or return 0 to stop the copying. `length`
// counts every byte emitted, copied or not.
struct MailSink {
    char *out;
    char *end;
    int (*drain)(MailSink *sink, const char *bytes, long length);
    long long length;
    int failed; // set when drain returned 0; later pieces are only counted
};

// Emits the record in the mailbox format (the bytes FormatMailRecord writes, without its NUL)
// into `sink`: the one walk behind the measure, the format and the streamed writer.
void EmitMailRecord(MailSink *sink, const MailRecord *record);

// Puts `length` bytes into `sink` as one piece, as EmitMailRecord puts each of its own: for
// bytes FormatMailRecord wrote earlier.
void PutMailBytes(MailSink *sink, const char *bytes, long length);

#endif
