// Message import: one host message file (raw RFC 822 text with CR LF line ends) becomes one
// MailRecord of the running command's list, with decoded header fields, the local date, the
// derived identifiers and the transfer-decoded body.
#ifndef RAVELIN_IMPORT_MESSAGE_IMPORT_H
#define RAVELIN_IMPORT_MESSAGE_IMPORT_H

#include "import/mime_decode.h" // ImportUndecoded

struct MailRecord;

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

// Builds the record of one message file's text already in memory: `size` bytes at `text`,
// followed by a NUL (the message file's size), or a null `text` for a message that could not
// be read (`size` is then not looked at). Returns the new record (free with FreeMailRecord), or
// null when memory for the record runs out; fills *factsOut (zeroed first; may be null). The
// text stays the caller's.
//
// A message read whole is received in full and unread (status, mark and download 1), also when
// its body or the whole text is empty, and carries `size` in decimal as its Content-Length. A
// message not read gives a record built as for an empty message, with every number 0 and no
// Content-Length. The text is read by its length: each NUL byte in it becomes a space in the
// record, header and body alike. Every allocation that fails past the record's own leaves its
// field out (or a body undecoded) and the build goes on (the facts then say incomplete).
//
// The header fields are decoded; the identifiers are the bracketed Message-Id, else the raw
// X-UIDL, else the raw Date, "." and the raw From; the body is transfer-decoded and stored with
// one more "." before every line that starts with one, as nPOP stores a message received from a
// POP3 server. No field holds a CR or an LF, and none but the identifiers a tab or another
// control character (each becomes a space). A single-part text body without a charset whose
// bytes are Japanese by GuessJapaneseCharset gets its charset named (ImportLabelled...).
//
// With `utf8` 1 (for a UTF-8 mailbox) the header fields come in UTF-8, decoded text straight
// from its charset (DecodeHeaderValueUtf8), never through the ANSI code page; the fields taken
// as they came (the date, the identifiers, the encoding) are converted from the ANSI code page.
// A field memory leaves without its UTF-8 form is left out. Safe to call on several threads at
// once once PrepareImport has run.
MailRecord *ImportMessageRecord(const char *text, long size, int utf8, ImportFacts *factsOut);

// Sets up the process-wide state the import reads (the local zone offset, LocalUtcOffset), so
// that messages can then be imported on several threads at once. Imports on one thread need
// not call it.
void PrepareImport(void);

#endif
