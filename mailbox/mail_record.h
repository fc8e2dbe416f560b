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
    int no;        // "X-No:"
    int mark;      // "X-Mark:", written only when it differs from status
    int status;    // "X-Status:"
    int download;  // "X-Download:"
    int multipart; // 1 for attachments or a multipart content type; in memory only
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

// Appends the record and returns 1; the list then owns it. The array grows by exactly one
// slot when full. Returns 0 when the larger array cannot be had: the list is unchanged and
// the caller still owns the record.
int AddMailRecord(MailList *list, MailRecord *record);

// Frees the record's non-null strings and the record. A null record is ignored.
void FreeMailRecord(MailRecord *record);

// Frees every record and the array and leaves the list empty (records null, counts 0, utf8
// kept). A null list is ignored. The list block stays allocated.
void ClearMailList(MailList *list);

#endif
