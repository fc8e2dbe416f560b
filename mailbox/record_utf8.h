// Header fields of a record in UTF-8, for appending to a mailbox that newer nPOP versions
// wrote as UTF-8 (with a byte order mark): such a file must not mix encodings in its headers.
#ifndef RAVELIN_MAILBOX_RECORD_UTF8_H
#define RAVELIN_MAILBOX_RECORD_UTF8_H

struct MailRecord;

// Converts every string field of the record but the body from the ANSI code page to UTF-8,
// in place (each converted string replaces the old one). The body keeps its bytes: nPOP keeps
// bodies raw, in the message's own charset, and reads only header fields as UTF-8. Returns 1
// when every field was converted; 0 when memory ran out, and then no field was changed.
int ConvertRecordToUtf8(MailRecord *record);

#endif
