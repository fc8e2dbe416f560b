// The one conversion both fronts run: the plug-in's two menu commands and the ravelin
// command-line converter gather their inputs into a job, run it, and tell their user what its
// report says. Neither repeats a step of it.
#ifndef RAVELIN_CONVERT_CONVERSION_H
#define RAVELIN_CONVERT_CONVERSION_H

enum ConversionCommand {
    ConversionConvert, // replace the mailbox with one record for each message
    ConversionAppend   // keep the records the mailbox holds, then add one for each message
};

// What to convert, and the few policies where the fronts differ on purpose.
struct ConversionJob {
    int command;             // a ConversionCommand
    const char *mailboxPath; // the nPOP mailbox file to write (and, to append, to load)
    // The message files, in the order their records take. A null path stands for a message
    // the front has no usable path for (the composed path would be longer than the 259
    // characters Windows opens, or the host named no folder): it counts as not read.
    const char *const *messagePaths;
    int messageCount;
    // When memory runs out part-way through the import: 1 writes the loaded records and the
    // messages imported so far (the plug-in, which runs inside the mail client and cannot ask
    // its user); 0 writes nothing (the CLI: better run again than a mailbox short of messages).
    int writeWhatWeHaveOnOutOfMemory;
    // 1 reads a message file that holds a line feed without a carriage return before it with
    // CR LF line ends (files copied from Unix machines); 0 imports every file byte for byte.
    int crlfForBareLf;
    // Called after each message has its record, with the message's index (a progress bar).
    // May be null.
    void (*messageDone)(void *context, int index);
    void *context;
};

// How the conversion ended. Later outcomes join at the end (an interrupted run, for one).
enum ConversionOutcome {
    ConversionWritten,     // the mailbox was written (stoppedAt says whether it is short)
    ConversionNotLoaded,   // append: the mailbox could not be loaded whole; nothing written
    ConversionOutOfMemory, // memory ran out and the job writes nothing then; nothing written
    ConversionNotWritten   // writing failed; the old mailbox file is as it was
};

// What the report says of one message. Every kind so far is a message that could not be
// read: it still has a record, built as for an empty message. Later kinds join at the end (a
// duplicate left out, a record left incomplete when memory ran out).
enum MessageNoteKind {
    NoteMissing,     // no such file
    NoteDirectory,   // the path names a directory
    NotePathTooLong, // the job had no path for it (a null path)
    NoteTooLarge,    // 2 GiB or larger: the importer counts sizes in 32 bits
    NoteReadFailed,  // the system refused the open or the read (held open by another
                     // program, no permission); see the note's error
    NoteOutOfMemory  // no memory for the file's text
};

struct MessageNote {
    int index; // into the job's messagePaths
    int kind;  // a MessageNoteKind
    int error; // the system's code (OsLastError, OsFormatError), 0 when there is none
};

// What happened, in numbers and causes, for the front to tell its user. New counts join as
// new fields; a zero-filled report means "nothing happened".
struct ConversionReport {
    int outcome; // a ConversionOutcome
    // For ConversionNotLoaded and ConversionNotWritten, the system's code of the failure; 0
    // when it has no system cause (a mailbox of 2 GiB or more, or with a NUL byte, to load; a
    // mailbox that would reach 2 GiB, to write).
    int error;
    // For ConversionNotLoaded, why (a MailboxLoadReason: unreadable, too large, a NUL byte, out
    // of memory, not a mailbox).
    int loadReason;
    int recordsLoaded;    // append: the records the mailbox held
    int messagesImported; // messages that got a record, those not read included
    int messagesUnread;   // messages that could not be read (each has a note)
    // The index of the message at which memory ran out, or -1: it and every later message
    // have no record (written without them only when the job says so).
    int stoppedAt;
    int recordsWritten;     // records in the written file; 0 unless written
    long long bytesWritten; // its size; 0 unless written
    MessageNote *notes;     // noteCount notes in message order; free with FreeConversionReport
    int noteCount;
};

// Runs the job: creates the list; to append, loads the mailbox, and stops without writing
// when it cannot be loaded whole; reads each message file once and imports it, in order; in a
// UTF-8 mailbox converts each new record's header fields to UTF-8 (a record that cannot be
// converted is dropped, as memory has run out); writes the mailbox in one step; releases the
// list. Fills `report` (whatever it held is overwritten). Returns 1 when the mailbox was
// written, else 0; the report says why. Free the report with FreeConversionReport.
int RunConversion(const ConversionJob *job, ConversionReport *report);

// Frees the report's notes and leaves it zero-filled. A null report is ignored.
void FreeConversionReport(ConversionReport *report);

#endif
