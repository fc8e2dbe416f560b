// The constants of the files we read and write that more than one place must agree on: the
// UTF-8 byte order mark and the largest files handled whole.
#ifndef RAVELIN_COMMON_LIMITS_H
#define RAVELIN_COMMON_LIMITS_H

// The UTF-8 byte order mark (U+FEFF). Newer nPOP versions write their mailbox files in UTF-8
// and put it first, and a mailbox that starts with it stays UTF-8 when it is written back;
// editors that save UTF-8 put it before a settings file's first line, and the settings store
// keeps it there. (The length counts no NUL.)
static const char Utf8ByteOrderMark[] = "\xEF\xBB\xBF";
enum { Utf8ByteOrderMarkLength = 3 };

// Files are handled whole in one block, and lengths are a long, 32 bits on the Windows target:
// a file's bytes plus the NUL put after them must be counted by 0x7FFFFFFF, so a file may hold
// at most 0x7FFFFFFE bytes (2 GiB less 2).
//
// The largest mailbox file written, and so the largest loaded: the load exists to write the
// file back with the new records, and a file the writer cannot write is refused up front.
enum { LargestMailboxSize = 0x7FFFFFFE };

// The largest message file read whole: the importer reads it into one block with a NUL after
// it, as the mailbox writer builds its file.
enum { LargestMessageFileSize = 0x7FFFFFFE };

#endif
