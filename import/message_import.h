// Message import: one host message file (raw RFC 822 text with CR LF line ends) becomes one
// MailRecord of the running command's list, with decoded header fields, the local date, the
// derived identifiers and the transfer-decoded body.
#ifndef RAVELIN_IMPORT_MESSAGE_IMPORT_H
#define RAVELIN_IMPORT_MESSAGE_IMPORT_H

#include "import/mime_decode.h" // ImportUndecoded

struct MailList;
struct MailRecord;

// Reads the host message file at `path`, builds a record from it and appends it to the list.
// A message read whole is received in full and unread (status, mark and download 1), also
// when its body or the whole file is empty, and carries the file's size in bytes as its
// Content-Length. A message that cannot be read (missing, a directory, held open by another
// program, too large for memory) still gives a record, built as for an empty message, with
// every number 0 and no Content-Length. Returns 0 only when no record can be allocated (the
// caller stops importing); otherwise 1, also when the list could not take the record (it is
// then released).
int ImportMessage(MailList *list, const char *path);

// The same for message text already in memory: `size` bytes at `text`, followed by a NUL (the
// message file's size). The text is read by its length: each NUL byte in it becomes a space in
// the record, header and body alike. A null `text` stands for a message that could not be read
// (`size` is then not looked at). Returns as ImportMessage. The text stays the caller's.
int ImportMessageText(MailList *list, const char *text, long size);

// What the import of one message found out, for the conversion's report and its duplicates.
struct ImportFacts {
    // Memory ran out while the record was built: a field or the body is missing, or was left
    // as it came instead of decoded. The record is still added.
    int incomplete;
    // The message has neither a bracketed Message-Id nor an X-UIDL: its messageId is the one
    // made up from its Date and From, which does not tell messages apart.
    int derivedId;
    // What its kept header fields (From, To, Cc, Subject, Reply-To, Content-Type, Date) hold
    // left as it came, a bit set of ImportUndecoded; 0 for a message that was not read.
    int undecoded;
    // What the import changed so that nPOP shows the message as its sender wrote it, a bit set
    // of ImportChanged.
    int changed;
};

enum ImportChanged {
    ImportChangedNul = 1,             // NUL bytes in the text became spaces
    ImportChangedNulInAttachment = 2, // one of them in the body of a multipart or non-text
                                      // message: an attachment's bytes changed
    ImportLabelledIso2022Jp = 4,      // an unlabelled text body was labelled ISO-2022-JP
    ImportLabelledEucJp = 8,          // ... EUC-JP
    ImportLabelledShiftJis = 16       // ... Shift_JIS
};

// ImportMessageText, also filling *factsOut (zeroed first; may be null) for the record built.
int ImportMessageTextEx(MailList *list, const char *text, long size, ImportFacts *factsOut);

// Builds the record of message text already in memory, as ImportMessageTextEx does (a null
// `text` stands for a message that could not be read), but for no list: returns the new record
// (free with FreeMailRecord) and fills *factsOut (zeroed first; may be null), or returns null
// when memory for the record runs out. The text stays the caller's. Safe to call on several
// threads at once once PrepareImport has run.
MailRecord *ImportMessageRecord(const char *text, long size, ImportFacts *factsOut);

// ImportMessageRecord for a list of `utf8` 1 (a UTF-8 mailbox): the header fields come in UTF-8,
// decoded text straight from its charset (DecodeHeaderValueUtf8), never through the ANSI code
// page; the fields taken as they came (the date, the identifiers, the encoding) are converted
// from the ANSI code page. A field memory leaves without its UTF-8 form is left out (the facts
// then say incomplete). `utf8` 0 is ImportMessageRecord.
MailRecord *ImportMessageRecordAs(const char *text, long size, int utf8, ImportFacts *factsOut);

// Sets up the process-wide state the import reads (the local zone offset, LocalUtcOffset), so
// that messages can then be imported on several threads at once. Imports on one thread need
// not call it.
void PrepareImport(void);

// Fills a zero-filled record's header fields and body from the message text (its state
// numbers and size are ImportMessageText's); every allocation that fails leaves its field
// null and the steps go on. No field it fills holds a CR or an LF: one in a raw value (a
// lone one, which unfolding leaves) becomes a space, as in a decoded value. No field but the
// identifiers (Message-Id, X-UIDL, In-Reply-To, References) holds a tab or any other control
// character either: each becomes a space, so a fold reads as one space. A single-part text
// body without a charset parameter (or without a Content-Type) whose bytes are Japanese by
// GuessJapaneseCharset gets its charset named: "; charset=ISO-2022-JP" (EUC-JP, Shift_JIS)
// after its Content-Type, or "text/plain; charset=..." when it has none; its bytes stay as they
// are. Returns 1.
int BuildMailRecord(MailRecord *record, const char *text);

// Returns a new string with the message's identifier: the bracketed Message-Id, else the raw
// X-UIDL, else the raw Date, "." and the raw From (a message with neither gives "."). Null
// when memory runs out. Free with OsFree.
char *DeriveMessageId(const char *text);

// Stores the body of the message text as the record's body: transfer-decoded (DecodeBody;
// the record's encoding is cleared when it no longer applies), then with one more "." before
// every line that starts with one, as nPOP stores a message received from a POP3 server (a
// line starts at the body's start and after every LF). A text without a body, or with an
// empty one, leaves the record as it is.
void SetRecordBody(MailRecord *record, const char *text);

#endif
