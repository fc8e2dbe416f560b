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

// ---- The mailbox format -------------------------------------------------------------------
// A mailbox file is the records one after another, nothing before or between them. A record
// is its header lines (name with its colon, a space, the value, CR LF) in a fixed order, an
// empty line, the body when it is non-empty, then CR LF "." CR LF. The lines, each only when
// its field is non-null: From:, To:, Cc:, Bcc:, Date:, Subject:, Content-Length:, Reply-To:,
// Content-Type:, Content-Transfer-Encoding:, Message-Id:, In-Reply-To:, References:, X-UIDL:,
// X-MailBox:, X-Attach:, then the kept header lines as they stand, then always X-No:,
// X-Status:, X-Mark: (only when mark differs from status) and X-Download:, numbers in decimal
// as "%d" writes them. Values are written exactly as held. A body line that is a single "."
// is written as ".." (the client and our reader end a record at such a line, and the format
// has no other escape); nothing else in the body changes.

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

#endif
