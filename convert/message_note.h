// The report's word on one message: what kind of thing happened to it, and the details. The
// conversion writes these notes and both fronts read them; the import pipeline names why a
// message file could not be read in the same words.
#ifndef RAVELIN_CONVERT_MESSAGE_NOTE_H
#define RAVELIN_CONVERT_MESSAGE_NOTE_H

// What the report says of one message. IsNotRead tells the kinds of a message that could not
// be read: it has no record (a blank one would be a mail of nothing in nPOP).
enum MessageNoteKind {
    NoteMissing,     // no such file
    NoteDirectory,   // the path names a directory
    NotePathTooLong, // the job had no path for it (a null path)
    NoteTooLarge,    // 2 GiB or larger: the importer counts sizes in 32 bits
    NoteReadFailed,  // the system refused the open or the read (held open by another
                     // program, no permission); see the note's error
    NoteOutOfMemory, // no memory for the file's text
    NoteDuplicate,   // append: the mailbox or an earlier message holds the same message; it
                     // was left out
    NoteIncomplete,  // memory ran out while its record was built: a field or the body is
                     // missing or undecoded
    NoteUndecoded,   // a header field it keeps held something left as it came; the note's
                     // detail says what (and what was changed, as for NoteChanged). The record
                     // is written as usual
    NoteChanged,     // the import changed the message so that nPOP shows it as its sender
                     // wrote it (a charset label named, NUL bytes replaced); the note's detail
                     // says what. The record is written as usual
    NoteNotRegular   // a pipe, a device or a socket, not a regular file: not opened for
                     // reading, and counted as not read
};

// Whether a note of `kind` is of a message that could not be read (no such file, a directory,
// no path, too large, a refused read, no memory for its text, no regular file): it has no
// record and counts among the report's messagesUnread.
int IsNotRead(int kind);

// Whether memory ran out for the message of a note of `kind`: for its file's text
// (NoteOutOfMemory, also not read) or for part of its record (NoteIncomplete).
int IsLeftShort(int kind);

// What a NoteUndecoded message's header held left as it came, a bit set in the note's detail.
enum MessageNoteDetail {
    UndecodedCharset = 1, // an encoded word in a charset that cannot be converted (its bytes
                          // stay)
    UndecodedWord = 2,    // a malformed encoded word, copied as it stands
    UndecodedDate = 4,    // a Date that could not be read, kept as written
    // What the import changed, on a NoteChanged note or beside the bits above:
    ChangedNulBytes = 8,         // NUL bytes in the message file became spaces
    ChangedNulInAttachment = 16, // one of them in the body of a multipart or non-text message:
                                 // an attachment's bytes changed
    LabelledIso2022Jp = 32,      // its text body had no charset label: labelled ISO-2022-JP
    LabelledEucJp = 64,          // ... EUC-JP
    LabelledShiftJis = 128       // ... Shift_JIS
};

// The MessageNoteDetail bits of something left undecoded, and of something changed.
enum { UndecodedDetails = 7, ChangedDetails = 248 };

// At most one note per message.
struct MessageNote {
    int index; // into the job's messagePaths
    int kind;  // a MessageNoteKind
    int error; // the system's code (OsLastError, OsFormatError), 0 when there is none
    // NoteUndecoded: its MessageNoteDetail bits; also on a NoteDuplicate, which becomes a
    // NoteUndecoded when the duplicates are appended after all. 0 otherwise.
    int detail;
};

#endif
