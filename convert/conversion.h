// The one conversion both fronts run: the plug-in's two menu commands and the ravelin
// command-line converter gather their inputs into a job, run it, and tell their user what its
// report says. Neither repeats a step of it.
#ifndef RAVELIN_CONVERT_CONVERSION_H
#define RAVELIN_CONVERT_CONVERSION_H

// The report's loadReason is a MailboxLoadReason; the fronts take those names from here.
#include "convert/message_note.h"
#include "mailbox/mailbox_load_reason.h"

enum ConversionCommand {
    ConversionConvert, // replace the mailbox with one record for each message
    ConversionAppend   // keep the records the mailbox holds, then add one for each message
};

// What to convert, and the few policies where the fronts differ on purpose. Zero the job
// before filling it in: a field left 0 keeps the plain behaviour.
struct ConversionJob {
    int command;             // a ConversionCommand
    const char *mailboxPath; // the nPOP mailbox file to write (and, to append, to load)
    // The message files, in the order their records take. A null path stands for a message
    // the front has no usable path for (the composed path would be longer than the 259
    // characters Windows opens, or the host named no folder): it counts as not read.
    const char *const *messagePaths;
    int messageCount;
    // What memory running out during the import writes: a ConversionOutOfMemoryPolicy.
    int outOfMemory;
    // 1 reads a message file that holds a line feed without a carriage return before it with
    // CR LF line ends (files copied from Unix machines); 0 imports every file byte for byte.
    int crlfForBareLf;
    // Called after each message has its record, with the message's index (a progress bar).
    // May be null.
    void (*messageDone)(void *context, int index);
    void *context;
    // Called during the write step after each record, with the records of the step written so
    // far and their number (a progress bar for the write step). May be null. A run writes each
    // record as soon as it is read or imported, and has no such step, but for the new records
    // of an append that leaves out duplicates or asks about them: those wait for the end of
    // the import and are the step's records (the old mailbox's went before).
    void (*recordWritten)(void *context, int written, int records);
    // What append does with a message the mailbox already holds, or one that came earlier in
    // the same selection (duplicates.h says what makes two one): a ConversionDuplicates.
    // Convert keeps every message whatever this says.
    int duplicates;
    // For DuplicatesAsk: called once, after the import and before the write, only when there
    // are duplicates, with their count; returns 1 to leave them out, 0 to append them too.
    // Null leaves them out. A dry run does not ask: it counts them as left out. The mailbox
    // stays locked while the question is open. A record memory left short is never counted
    // as a duplicate (its identifiers may be what memory left of them).
    int (*confirmSkipDuplicates)(void *context, int count);
    // Non-null: a flag the front sets (from a signal handler, say) to stop the conversion. It
    // is looked at before each message, and during the write before each record and before
    // the replace; once set, nothing is written (the temporary file goes), the old mailbox
    // stays as it was and the outcome is ConversionInterrupted.
    volatile int *cancel;
    // 1 is the run without its last step: the same lock, load, import and checks (the new
    // file can be made beside the mailbox, the backup can be made), then nothing is written
    // and nothing left: the report says what would have been written (outcome
    // ConversionDryRun), or the outcome the run would have had.
    int dryRun;
    // How long to wait for another conversion into the same mailbox to end (the fronts wait
    // 5000 ms) before giving up with ConversionBusy.
    int lockWaitMilliseconds;
    // The threads that read, parse and decode the messages: 0 one for each processor the
    // process may run on but the one left to the caller's thread, which writes (at most 4;
    // import_pipeline.h), 1 none but the caller's (every step on the caller's thread, in one
    // order: the tests that fail allocations in turn use it), more that many (at most 8). The
    // mailbox, the report and the calls back, all made on the caller's thread, are the same
    // whatever the number.
    int threads;
    // 1: a message file that is the mailbox itself (another name of it, or the same path;
    // found from the open file as it is read) stops the conversion before anything is
    // written: ConversionMessageIsMailbox, stoppedAt its index. The CLI, where a wildcard or a
    // folder can name the mailbox among the messages. 0 reads it as any message.
    int refuseMailboxAsMessage;
    // The largest mailbox nPOP can save on quit and the largest it can open, in bytes: 0 takes
    // NpopSaveLimit and NpopLoadLimit (common/limits.h), as both fronts do; the tests set
    // smaller ones. Past the save limit the mailbox is written and the report says so; past the
    // load limit nothing is written (ConversionTooLargeForNpop), unless passNpopLoadLimit is 1.
    long long npopSaveLimit;
    long long npopLoadLimit;
    int passNpopLoadLimit;
    // 1: the write keeps the file it replaces as the mailbox's path and ".bak" beside it (the
    // previous one replaced), without a copy where the file system allows (a hard link, else a
    // rename just before the replace); the report's backupPath says where. A backup that
    // cannot be made stops the conversion with nothing written (ConversionNoBackup). A
    // missing or empty mailbox has nothing to keep. 0 keeps nothing.
    int keepBackup;
    // Convert only, non-null: called once, before anything is written, when the mailbox holds
    // records, with their number and the job's messageCount; returns 1 to replace them, 0 to
    // write nothing (ConversionDeclined). Not called in a dry run, nor for a missing or empty
    // mailbox (nor one whose first record cannot be read). The mailbox stays locked meanwhile.
    int (*confirmReplace)(void *context, int records, int messages);
    // 1 writes a mailbox this run makes (convert over a missing or empty file, append onto a
    // missing or empty one) as UTF-8, as newer nPOP versions do: the byte order mark first,
    // header fields in UTF-8 (decoded straight from their charsets), bodies as they are. 0
    // writes it in the ANSI code page (Shift_JIS). A file that holds anything keeps its kind
    // either way: UTF-8 when it starts with the byte order mark.
    int utf8;
};

// Memory can run out for a part of a message (its record lacks a field or its body, or the
// message's text could not be had at all: the record is left short), or for a whole message
// (it gets no record, and neither does any after it: the import stops there).
enum ConversionOutOfMemoryPolicy {
    // The first record left short, or a stop, ends the run and nothing is written
    // (ConversionOutOfMemory): better run again than a mailbox short of messages (the CLI).
    OutOfMemoryWritesNothing,
    // Records left short are written as they are (each has a note); a stop writes nothing (the
    // CLI's --keep-going, migrate).
    OutOfMemoryWritesShort,
    // Records left short are written, and a stop writes the loaded records and the messages
    // imported before it (the plug-in, which runs inside the mail client and cannot ask its
    // user).
    OutOfMemoryWritesWhatItHas
};

enum ConversionDuplicates {
    DuplicatesKeep, // append every message, as if none were a duplicate (nothing is checked)
    DuplicatesSkip, // leave every duplicate out
    DuplicatesAsk   // ask through confirmSkipDuplicates
};

// How the conversion ended.
enum ConversionOutcome {
    ConversionWritten,          // the mailbox was written (stoppedAt says whether it is short)
    ConversionNotLoaded,        // append: the mailbox could not be loaded whole; nothing written
    ConversionOutOfMemory,      // memory ran out and the job writes nothing then; nothing written
    ConversionNotWritten,       // writing failed; the old mailbox file is as it was
    ConversionNothingToDo,      // the job named no message: nothing was read, locked or written
    ConversionInterrupted,      // the job's cancel flag was set: nothing written
    ConversionBusy,             // another conversion held the mailbox for the whole wait; nothing
                                // was read or written
    ConversionNotAMailbox,      // append: the file is no mailbox (a line of it would not come
                                // back as it stands, or its line ends are not CR LF: loadReason
                                // says which, problemLine where); nothing written
    ConversionDryRun,           // everything was read and converted, nothing written, as the job
                                // asked: recordsWritten and bytesWritten say what would have been
    ConversionMessageIsMailbox, // message stoppedAt is the mailbox itself, and the job refuses
                                // that: nothing written
    ConversionDeclined,         // confirmReplace said no: nothing written
    ConversionNoneRead,         // no message could be read (and none was left out as a duplicate):
                        // nothing written, where the mailbox would have lost records or been
                        // written back as it was
    ConversionNoBackup, // the job keeps a backup, and the old file cannot be kept at the
                        // report's backupPath (error says why): nothing written
    // The mailbox would pass the largest nPOP can open: nothing written (npopSize says so).
    ConversionTooLargeForNpop,
    // The mailbox's lock could not be had for a reason other than another conversion: the
    // report's error is the system's code, or 0 when the lock file's name is taken by
    // something that is not a regular file (a symbolic link, a folder, a device). Nothing was
    // read or written: no conversion runs without the lock.
    ConversionLockFailed,
    // The mailbox path is a symbolic link that points nowhere (or links in a loop): the
    // report's error says why. Nothing was read or written.
    ConversionBrokenLink
};

// How the mailbox written (or, in a dry run, that would be) compares with what nPOP can use.
enum NpopSize {
    NpopSizeFits,     // nPOP opens it and saves it on quit
    NpopSizePastSave, // nPOP opens it, but cannot save it when it quits
    NpopSizePastLoad  // nPOP cannot open it: refused, or written as the job allowed
};

// What happened, in numbers and causes, for the front to tell its user. New counts join as
// new fields; a zero-filled report means "nothing happened".
struct ConversionReport {
    int outcome; // a ConversionOutcome
    // For ConversionNotLoaded, ConversionNotWritten and ConversionLockFailed, the system's code
    // of the failure; 0
    // when it has no system cause (a mailbox of 2 GiB or more, or with a NUL byte, to load; a
    // mailbox that would reach 2 GiB, to write).
    int error;
    // For ConversionNotLoaded, why (a MailboxLoadReason: unreadable, too large, a NUL byte, out
    // of memory); for ConversionNotAMailbox, MailboxNotAMailbox or MailboxLineEnds.
    int loadReason;
    int recordsLoaded; // append: the records the mailbox held
    // Messages that got a record (those not read and duplicates left out have none): with the
    // loaded records, what was written.
    int messagesImported;
    int messagesUnread; // messages that could not be read (each has a note)
    // The index of the message at which memory ran out, or -1: it and every later message
    // have no record (written without them only when the job says so). With outOfMemory
    // OutOfMemoryWritesNothing, the first message whose record memory left short (its note says
    // how). For ConversionMessageIsMailbox, the message that is the mailbox.
    int stoppedAt;
    int recordsWritten;     // records in the written file; 0 unless written (or a dry run)
    long long bytesWritten; // its size; 0 unless written (or a dry run)
    MessageNote *notes;     // noteCount notes in message order; free with FreeConversionReport
    int noteCount;
    int duplicatesSkipped;  // duplicates left out (each has a note)
    int messagesIncomplete; // messages whose records memory left short (each has a note)
    // Messages written whose kept header fields held something left undecoded (each has a
    // NoteUndecoded note); a message not read, one memory left short, and a duplicate left
    // out are not among them.
    int messagesUndecoded;
    int npopSize; // a NpopSize: set when written, in a dry run, and when refused for its size
    // Messages written that the import changed, so that nPOP shows them as their senders wrote
    // them (each has a NoteChanged note, or a NoteUndecoded one with ChangedDetails bits); a
    // duplicate left out is not among them.
    int messagesChanged;
    // The file the write replaced, kept beside it (the job's keepBackup), or, in a dry run, where
    // it would be kept; for ConversionNoBackup, where it could not be; null when nothing was or
    // would be kept. Freed by FreeConversionReport.
    char *backupPath;
    // Temporary files of earlier runs that died while writing this mailbox (OsRemoveLeftovers),
    // removed once the lock was held; a dry run removes none.
    int leftoversRemoved;
    // 1 when the mailbox was written but the flush of its folder after the replace failed (the
    // report's error says why): the new file is in place, and the disk may not have it yet.
    int folderNotFlushed;
    // When the job's mailbox path is a symbolic link: the file it leads to, which was locked,
    // loaded and replaced in its stead (the link stays a link). Null otherwise. Freed by
    // FreeConversionReport.
    char *mailboxTarget;
    // Append, written or dry run: no message gave a new record (each was a duplicate left out,
    // or could not be read), so the file was left as it was: not replaced, no backup made.
    // recordsWritten and bytesWritten are what it holds.
    int leftAsItWas;
    // For ConversionNotAMailbox: the line of the file (counted from 1; 0 when unknown) that
    // would not come back as it stands, or whose line end is not CR LF (loadReason says which),
    // and its first bytes as they stand in the file, NUL-terminated.
    long long problemLine;
    char problemText[64];
};

// Runs the job: does nothing for a job of no messages; takes the mailbox's lock (file_lock.h)
// and holds it to the end (and stops, writing nothing, when it cannot be had);
// creates the list; to append, loads the mailbox, and stops without writing when it cannot be
// loaded whole; reads each message file once and imports it, in order; in a UTF-8 mailbox
// converts each new record's header fields to UTF-8 (a record that cannot be converted is
// dropped, as memory has run out); leaves out duplicates as the job says; writes the mailbox
// in one step; releases the list and the lock. A convert, and an append that keeps
// duplicates, stream: the loaded records go to the new file first, each imported record
// follows as soon as it is made and is then freed, so memory holds a few records at a time
// and no copy of the old file's bodies; the file still replaces the old one in one step at
// the end, and any failure on the way leaves the old one as it was. A message that could not
// be read gives no record; when no message gives one (and none was a duplicate left out),
// nothing is written. Fills `report` (whatever it held is overwritten). Returns 1 when the mailbox
// was written, else 0; the report says why. Free the report with FreeConversionReport.
int RunConversion(const ConversionJob *job, ConversionReport *report);

// Frees the report's notes and leaves it zero-filled. A null report is ignored.
void FreeConversionReport(ConversionReport *report);

// Returns the number of records the mailbox file at `path` holds, read as the append command
// reads them (the mailbox stream): 0 when the file is missing or empty, -1 when it cannot be
// read or is refused as LoadMailbox refuses it.
long long CountMailboxFileRecords(const char *path);

#endif
