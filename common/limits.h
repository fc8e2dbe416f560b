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

// The largest mailbox nPOP can use. nPOP 1.2.7 is a 32-bit program without the large-address
// flag, and it holds a whole mailbox in memory, a few times over, in its 2 GB address space.
// Measured with nPOP's own loading code and with the client itself under Wine: it loads a
// mailbox of 586.5 MB and refuses one of 590 MB ("初期化に失敗しました", then it exits); on
// quit it saves one of about 522 MB and fails from 534 MB ("保存に失敗しました": the read
// marks and new mail of that run are lost). In bytes, with a margin below each measurement.
enum { NpopSaveLimit = 520000000 }; // past it the mailbox loads, but nPOP cannot save it
enum { NpopLoadLimit = 585000000 }; // past it nPOP cannot open the mailbox at all

#endif
