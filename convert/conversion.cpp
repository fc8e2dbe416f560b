// The one conversion: the lock, load, import, the UTF-8 step, duplicates, write, and the
// report of what happened.
#include "convert/conversion.h"

#include <limits.h>
#include <string.h>

#include "common/limits.h"
#include "common/whole_file.h"
#include "convert/duplicates.h"
#include "convert/import_pipeline.h"
#include "import/message_import.h"
#include "mailbox/mail_record.h"
#include "mailbox/mailbox_reader.h"
#include "mailbox/mailbox_writer.h"
#include "platform/file_lock.h"
#include "platform/platform_path.h"
#include "platform/platform.h"

// One run of a job: what every step reads and fills.
struct Conversion {
    const ConversionJob *job;
    ConversionReport *report;
    MailList *list;
    // An append that leaves duplicates out or asks: the identifiers seen (the set keeps copies
    // of the old mailbox's, whose records go as they are written); else null.
    DuplicateSet *seen;
    int firstNewSlot; // the list slot of message 0's record
    // Every run writes the old mailbox's records as it reads them; with streamNew the new ones
    // follow as they are imported, else (duplicates to leave out or to ask about, known only
    // after the import) the list holds them to the end. The writer (null before the write
    // starts and after it ends), the records added to it, and, to append, the old mailbox
    // read record by record (null once its last record is written).
    int streamNew;
    MailboxWriter *writer;
    int added;
    MailboxStream *loading;
    ImportPipeline pipeline;
    // The job's keepBackup: the backup's path (null when none is kept), and whether the write
    // kept the old file there.
    char *backup;
    int backupKept;
};

static int CountRecords(const MailList *list)
{
    int count = 0;
    for (int i = 0; i < list->recordCount; i++)
        if (list->records[i])
            count++;
    return count;
}

static int IsCancelled(const ConversionJob *job)
{
    return job->cancel && *job->cancel;
}

// Makes the notes array, one slot for every message of the job (a message gets one note at
// most), so that adding a note later cannot fail. Returns 0 when memory runs out.
static int MakeNotes(ConversionReport *report, int messageCount)
{
    long long size = (long long)sizeof(MessageNote) * messageCount;
    if (size > LONG_MAX)
        return 0;
    report->notes = (MessageNote *)OsAlloc((long)size);
    return report->notes != 0;
}

static MessageNote *AddNote(ConversionReport *report, int index, int kind, int error)
{
    MessageNote *note = &report->notes[report->noteCount++];
    note->index = index;
    note->kind = kind;
    note->error = error;
    note->detail = 0;
    return note;
}

// The note's MessageNoteDetail bits for the importer's ImportUndecoded ones.
static int UndecodedDetail(int undecoded)
{
    int detail = 0;
    if (undecoded & ImportUndecodedCharset)
        detail |= UndecodedCharset;
    if (undecoded & ImportUndecodedWord)
        detail |= UndecodedWord;
    if (undecoded & ImportUndecodedDate)
        detail |= UndecodedDate;
    return detail;
}

// The note's MessageNoteDetail bits for the importer's ImportChanged ones.
static int ChangedDetail(int changed)
{
    static const int bits[][2] = {{ImportChangedNul, ChangedNulBytes},
                                  {ImportChangedNulInAttachment, ChangedNulInAttachment},
                                  {ImportLabelledIso2022Jp, LabelledIso2022Jp},
                                  {ImportLabelledEucJp, LabelledEucJp},
                                  {ImportLabelledShiftJis, LabelledShiftJis}};
    int detail = 0;
    for (const auto &bit : bits)
        if (changed & bit[0])
            detail |= bit[1];
    return detail;
}

// The kind of the note of a written message whose detail (not 0) says what stayed undecoded
// or was changed: NoteUndecoded when anything stayed undecoded. Counts the message in each
// count it belongs to.
static int CountDetailNote(ConversionReport *report, int detail)
{
    if (detail & UndecodedDetails)
        report->messagesUndecoded++;
    if (detail & ChangedDetails)
        report->messagesChanged++;
    return detail & UndecodedDetails ? NoteUndecoded : NoteChanged;
}

static void AddDetailNote(ConversionReport *report, int index, int detail)
{
    if (detail)
        AddNote(report, index, CountDetailNote(report, detail), 0)->detail = detail;
}

enum MessageResult {
    MessageImported,   // it has its record
    MessageShort,      // it has its record, but memory left the record short (see its note)
    MessageStopped,    // memory ran out: it has no record, and the list is as it was before
    MessageNotWritten, // streamed: the write failed (the outcome says so)
    MessageIsMailbox   // the file is the mailbox itself: no record
};

// How a mailbox of `bytes` compares with what nPOP can use, by the job's limits.
static int NpopSizeOf(const ConversionJob *job, long long bytes)
{
    long long load = job->npopLoadLimit > 0 ? job->npopLoadLimit : (long long)NpopLoadLimit;
    long long save = job->npopSaveLimit > 0 ? job->npopSaveLimit : (long long)NpopSaveLimit;
    return bytes > load ? NpopSizePastLoad : bytes > save ? NpopSizePastSave : NpopSizeFits;
}

// Whether a mailbox of `bytes` is too large to write, and if so says so in the report.
static int RefusedForNpop(Conversion *run, long long bytes)
{
    if (run->job->passNpopLoadLimit || NpopSizeOf(run->job, bytes) != NpopSizePastLoad)
        return 0;
    run->report->outcome = ConversionTooLargeForNpop;
    run->report->npopSize = NpopSizePastLoad;
    return 1;
}

// After an add to the writer that returned `ok`: counts the record, or says why the write stops
// (it failed, or the mailbox has grown past what nPOP can open). Returns 1 to go on.
static int CountAdded(Conversion *run, int ok)
{
    if (!ok) {
        run->report->outcome = ConversionNotWritten;
        run->report->error = OsLastError();
        return 0;
    }
    if (RefusedForNpop(run, MailboxBytesAdded(run->writer)))
        return 0;
    run->added++;
    return 1;
}

// Streams a record to the writer and frees it: the record, or the bytes a worker formatted it
// into (record null). Returns 1, or 0 when the write failed or the mailbox has grown past what
// nPOP can open (the report then says so; the temporary file goes, the old file stays).
static int StreamRecordOrBytes(Conversion *run, MailRecord *record, char *bytes, long length)
{
    int ok = record ? AddMailboxRecord(run->writer, record)
                    : AddMailboxBytes(run->writer, bytes, length);
    FreeMailRecord(record);
    OsFree(bytes);
    return CountAdded(run, ok);
}

static int StreamRecord(Conversion *run, MailRecord *record)
{
    return StreamRecordOrBytes(run, record, 0, 0);
}

// Streams a record the old mailbox held and frees it: the bytes it was read from go to the new
// file as they stand when they are what it is written as. Returns as CountAdded.
static int StreamLoadedRecord(Conversion *run, MailRecord *record)
{
    long length = 0;
    const char *bytes = MailboxStreamRecordBytes(run->loading, &length);
    int ok = AddMailboxRecordCopy(run->writer, record, bytes, length);
    FreeMailRecord(record);
    return CountAdded(run, ok);
}

// Before the old mailbox's window moves: what the writer holds of it goes out first.
static void FlushBeforeMove(void *context)
{
    FlushMailboxCopy((MailboxWriter *)context);
}

// Imports message `index` of the job as the list's next record, and notes what the report
// says of it.
static int ImportJobMessage(Conversion *run, int index)
{
    ConversionReport *report = run->report;
    MailList *list = run->list;
    // The pipeline read the message file once, imported it (a message that could not be read
    // still gets its record, all zero: the user sees it there) and, for a UTF-8 mailbox, put
    // its headers in UTF-8, so they never mix encodings; a record left in Shift_JIS would show
    // as garbage there, so one that could not be converted counts as memory run out.
    ImportedMessage message;
    TakeImportedMessage(&run->pipeline, &message);
    if (message.isMailbox)
        return MessageIsMailbox;
    if (message.unread) {
        // A message that could not be read gives no record: a blank one would be a mail of
        // nothing in nPOP's list. Its note says why. A list that holds the new records to the
        // end keeps an empty slot for it, so that slot and message still match.
        FreeMailRecord(message.record);
        OsFree(message.formatted);
        if (!run->streamNew && !AddMailRecord(list, 0))
            return MessageStopped;
        AddNote(report, index, message.noteKind, message.noteError);
        report->messagesUnread++;
        // No memory for the file's text: the run that stops then stops here.
        return message.noteKind == NoteOutOfMemory ? MessageShort : MessageImported;
    }
    MailRecord *record = message.record;
    if (!record && !message.formatted)
        return MessageStopped;
    ImportFacts facts = message.facts;
    if (run->streamNew) {
        // The workers formatted what they could (the pipeline was asked to).
        if (!StreamRecordOrBytes(run, record, message.formatted, message.formattedLength))
            return MessageNotWritten;
    } else if (!AddMailRecord(list, record)) {
        FreeMailRecord(record);
        return MessageStopped;
    }
    report->messagesImported++;
    if (facts.incomplete) {
        // Its identifiers may be what memory left of them: it is never taken for a
        // duplicate, nor a later message for one of it.
        AddNote(report, index, NoteIncomplete, 0);
        report->messagesIncomplete++;
        return MessageShort;
    }
    // Checked after the UTF-8 step, so the identifiers compare in the loaded records' bytes.
    int detail = UndecodedDetail(facts.undecoded) | ChangedDetail(facts.changed);
    // (A run that streams its new records checks none: it keeps duplicates.)
    if (!run->streamNew && IsDuplicateRecord(run->seen, record, facts.derivedId)) {
        // Should the duplicates be appended after all, this becomes its undecoded note.
        AddNote(report, index, NoteDuplicate, 0)->detail = detail;
        report->duplicatesSkipped++;
    } else {
        AddDetailNote(report, index, detail);
    }
    return MessageImported;
}

// Imports every message in order. Returns 1 when the list is to be written: all imported, or
// memory ran out part-way and the job writes what it has (stoppedAt says where); 0 when the
// job stopped (the outcome says why).
static int ImportJobMessages(Conversion *run)
{
    const ConversionJob *job = run->job;
    ConversionReport *report = run->report;
    // The messages are read, parsed and decoded on the pipeline's threads; the records come
    // back here, on the caller's thread, in order. The mailbox is looked at once, here: a
    // message file of its size (or a name like its) compares with it by the file it is.
    ImportMailbox mailbox;
    mailbox.size = -1;
    int watch = job->refuseMailboxAsMessage &&
                OsQueryFile(job->mailboxPath, &mailbox.size, &mailbox.id) != OsKindMissing;
    mailbox.path = job->mailboxPath;
    if (!StartImportPipeline(&run->pipeline, job->messagePaths, job->messageCount,
                             job->crlfForBareLf, run->list->utf8, run->streamNew, job->threads,
                             watch ? &mailbox : 0)) {
        report->stoppedAt = 0;
        return job->outOfMemory == OutOfMemoryWritesWhatItHas;
    }
    int write = 1;
    for (int i = 0; i < job->messageCount; i++) {
        if (IsCancelled(job)) {
            report->outcome = ConversionInterrupted;
            write = 0;
            break;
        }
        int result = ImportJobMessage(run, i);
        if (result == MessageNotWritten) {
            write = 0;
            break;
        }
        if (result == MessageIsMailbox) {
            report->stoppedAt = i;
            report->outcome = ConversionMessageIsMailbox;
            write = 0;
            break;
        }
        if (result == MessageStopped ||
            (result == MessageShort && job->outOfMemory == OutOfMemoryWritesNothing)) {
            report->stoppedAt = i;
            report->outcome = ConversionOutOfMemory;
            write = result == MessageStopped && job->outOfMemory == OutOfMemoryWritesWhatItHas;
            break;
        }
        if (job->messageDone)
            job->messageDone(job->context, i);
    }
    StopImportPipeline(&run->pipeline);
    return write;
}

// Records why the mailbox to append to could not be loaded.
static void NoteNotLoaded(ConversionReport *report, int error)
{
    report->outcome =
        report->loadReason == MailboxNotAMailbox || report->loadReason == MailboxLineEnds
            ? ConversionNotAMailbox
            : ConversionNotLoaded;
    report->error = error;
}

// Keeps where the mailbox to append to is no mailbox, for the front to name the line.
static void NoteProblemLine(ConversionReport *report, const MailboxProblem *problem)
{
    report->problemLine = problem->line;
    static_assert(sizeof report->problemText >= sizeof problem->text, "room for the line");
    memcpy(report->problemText, problem->text, sizeof problem->text);
}

// The system's code behind a load that failed for `reason`, or 0 for a reason the system has
// no part in (a NUL byte, the size, a file that is no mailbox).
static int SystemCause(int reason)
{
    return reason == MailboxUnreadable || reason == MailboxOutOfMemory ? OsLastError() : 0;
}

// Opens the mailbox to append to, to read its records as they are written. Returns 1, or 0
// when it cannot be opened as a mailbox.
static int OpenJobMailbox(Conversion *run)
{
    ConversionReport *report = run->report;
    OsClearLastError();
    run->loading = OpenMailboxStream(run->job->mailboxPath, MailboxStreamWindow, &run->list->utf8,
                                     &report->loadReason);
    if (!run->loading)
        NoteNotLoaded(report, SystemCause(report->loadReason));
    return run->loading != 0;
}

// Leaves out the duplicates the import noted, or, when the job asks and the answer is to
// keep them, takes back their notes.
static void SettleDuplicates(Conversion *run)
{
    const ConversionJob *job = run->job;
    ConversionReport *report = run->report;
    int count = report->duplicatesSkipped;
    if (count == 0)
        return;
    int leaveOut = 1;
    if (job->duplicates == DuplicatesAsk && !job->dryRun && job->confirmSkipDuplicates)
        leaveOut = job->confirmSkipDuplicates(job->context, count);
    int kept = 0;
    for (int i = 0; i < report->noteCount; i++) {
        MessageNote note = report->notes[i];
        if (note.kind != NoteDuplicate) {
            report->notes[kept++] = note;
        } else if (!leaveOut) {
            // Appended after all: what its header left undecoded, or the import changed, is
            // told as for any other.
            if (note.detail) {
                note.kind = CountDetailNote(report, note.detail);
                report->notes[kept++] = note;
            }
        } else {
            // Every message before the last imported has its record, in order.
            int slot = run->firstNewSlot + note.index;
            FreeMailRecord(run->list->records[slot]);
            run->list->records[slot] = 0;
            report->notes[kept++] = note;
        }
    }
    report->noteCount = kept;
    if (leaveOut) {
        report->messagesImported -= count;
    } else {
        report->duplicatesSkipped = 0;
    }
}

// Starts a streamed write: the new file, then, to append, the old mailbox's records, read and
// written one at a time; the old file is then let go, as it must be before the new one can
// replace it. Returns 1, or 0 (the report says why; nothing is written for good).
static int StartStreamedWrite(Conversion *run)
{
    const ConversionJob *job = run->job;
    ConversionReport *report = run->report;
    OsClearLastError();
    // A dry run makes the same checks and formats every record the same way, into nothing.
    run->writer = job->dryRun ? BeginMailboxTrial(job->mailboxPath, run->list->utf8)
                              : BeginMailbox(job->mailboxPath, run->list->utf8);
    if (!run->writer) {
        report->outcome = ConversionNotWritten;
        report->error = OsLastError();
        return 0;
    }
    if (run->backup && !job->dryRun)
        KeepReplacedMailbox(run->writer, run->backup, &run->backupKept);
    if (!run->loading)
        return 1;
    MailRecord *record;
    int read;
    WatchMailboxStreamMoves(run->loading, FlushBeforeMove, run->writer);
    OsClearLastError();
    while ((read = ReadMailboxStream(run->loading, &record, &report->loadReason)) == 1) {
        if (IsCancelled(job)) {
            FreeMailRecord(record);
            report->outcome = ConversionInterrupted;
            return 0;
        }
        // An append that checks duplicates keeps the record's identifier; memory running out
        // for that fails the load, as it would for the record itself.
        if (run->seen && !KeepRecordIdentifier(run->seen, record)) {
            FreeMailRecord(record);
            report->loadReason = MailboxOutOfMemory;
            NoteNotLoaded(report, OsLastError());
            return 0;
        }
        if (!StreamLoadedRecord(run, record))
            return 0;
    }
    // The window goes with the stream: what the writer holds of it is written out now.
    if (!FlushMailboxCopy(run->writer)) {
        run->report->outcome = ConversionNotWritten;
        run->report->error = OsLastError();
        return 0;
    }
    if (read < 0) {
        int error = SystemCause(report->loadReason);
        MailboxProblem problem;
        GetMailboxStreamProblem(run->loading, &problem);
        NoteNotLoaded(report, error);
        NoteProblemLine(report, &problem);
        return 0;
    }
    report->recordsLoaded = run->added;
    CloseMailboxStream(run->loading);
    run->loading = 0;
    return 1;
}

// Ends a streamed write: replaces the old file with the new one, unless the job was cancelled
// or no message gave a record; a dry run stops here, after the last check.
static void FinishStreamedWrite(Conversion *run)
{
    const ConversionJob *job = run->job;
    ConversionReport *report = run->report;
    MailboxWriter *writer = run->writer;
    run->writer = 0;
    if (IsCancelled(job)) {
        AbortMailbox(writer);
        report->outcome = ConversionInterrupted;
        return;
    }
    // Nothing read: a convert would empty the mailbox, an append write it back as it was.
    if (report->messagesImported == 0 && report->duplicatesSkipped == 0 && report->stoppedAt < 0) {
        AbortMailbox(writer);
        report->outcome = ConversionNoneRead;
        return;
    }
    long long bytes = MailboxBytesAdded(writer);
    // An append that adds nothing leaves the file as it was: rewritten, it would only replace
    // the backup of an earlier replace (perhaps the one copy of a mailbox a convert replaced)
    // with a copy of what is there.
    if (job->command == ConversionAppend && report->messagesImported == 0) {
        AbortMailbox(writer);
        report->outcome = job->dryRun ? ConversionDryRun : ConversionWritten;
        report->leftAsItWas = 1;
        report->recordsWritten = run->added;
        report->bytesWritten = bytes;
        report->npopSize = NpopSizeOf(run->job, bytes);
        return;
    }
    OsClearLastError();
    // The backup's check, before the last step: the run and the dry run stop alike.
    if (run->backup && !OsCanKeepReplacedFile(job->mailboxPath, run->backup)) {
        AbortMailbox(writer);
        report->outcome = ConversionNoBackup;
        report->error = OsLastError();
        return;
    }
    if (job->dryRun) {
        AbortMailbox(writer);
        // Where the old file would be kept: it has something to keep.
        run->backupKept = run->backup && FileSizeOf(job->mailboxPath) > 0;
        report->outcome = ConversionDryRun;
        report->recordsWritten = run->added;
        report->bytesWritten = bytes;
        report->npopSize = NpopSizeOf(run->job, bytes);
        return;
    }
    int committed = CommitMailbox(writer);
    if (!committed) {
        report->outcome = ConversionNotWritten;
        report->error = OsLastError();
        return;
    }
    if (committed < 0) {
        // The new file is in place; the disk may not hold its name yet.
        report->folderNotFlushed = 1;
        report->error = OsLastError();
    }
    report->outcome = ConversionWritten;
    report->recordsWritten = run->added;
    report->bytesWritten = bytes;
    report->npopSize = NpopSizeOf(run->job, bytes);
}

// Writes the new records the list held to the end, after the old mailbox's, looking at the
// cancel flag before each record and before the replace: once it is set, the temporary file
// goes and the old mailbox stays.
static void WriteHeldRecords(Conversion *run)
{
    const ConversionJob *job = run->job;
    MailList *list = run->list;
    int records = CountRecords(list);
    int written = 0;
    for (int i = 0; i < list->recordCount; i++) {
        MailRecord *record = list->records[i];
        if (!record)
            continue;
        if (IsCancelled(job)) {
            run->report->outcome = ConversionInterrupted;
            return;
        }
        list->records[i] = 0;
        if (!StreamRecord(run, record))
            return;
        if (job->recordWritten)
            job->recordWritten(job->context, ++written, records);
    }
    FinishStreamedWrite(run);
}

// The records of the mailbox at `path` that the reader reads before it ends or stops (a missing
// or empty file holds none); *wholeOut 1 when it read the file to its end. The file is let go
// before this returns: on Windows a file still open cannot be replaced.
static long long CountRecordsRead(const char *path, int *wholeOut)
{
    int utf8 = 0, reason = 0, read = -1;
    long long records = 0;
    MailboxStream *stream = OpenMailboxStream(path, MailboxStreamWindow, &utf8, &reason);
    MailRecord *record;
    while (stream && (read = ReadMailboxStream(stream, &record, &reason)) == 1) {
        FreeMailRecord(record);
        records++;
    }
    CloseMailboxStream(stream);
    *wholeOut = read == 0;
    return records;
}

// Convert: asks the job whether to replace the records the mailbox holds (counted as the
// reader reads them; a file it cannot read holds none it could count). Returns 1 to go on; 0
// when the answer is no (the outcome says so).
static int ConfirmReplace(Conversion *run)
{
    const ConversionJob *job = run->job;
    if (!job->confirmReplace || job->dryRun)
        return 1;
    int whole = 0;
    long long records = CountRecordsRead(job->mailboxPath, &whole);
    if (records == 0 || job->confirmReplace(job->context, (int)records, job->messageCount))
        return 1;
    run->report->outcome = ConversionDeclined;
    return 0;
}

// Whether the mailbox this run writes is UTF-8: an existing file keeps its kind (UTF-8 when it
// starts with the byte order mark, as newer nPOP versions write; to append, the load has said
// so); a missing or empty one is the kind the job asks for.
static int IsUtf8Mailbox(const ConversionJob *job, const MailList *loaded)
{
    if (FileSizeOf(job->mailboxPath) <= 0)
        return job->utf8;
    if (job->command == ConversionAppend)
        return loaded->utf8;
    OsFile *file = OsOpenFile(job->mailboxPath);
    if (!file)
        return job->utf8;
    char start[Utf8ByteOrderMarkLength];
    long got = OsReadFilePiece(file, start, Utf8ByteOrderMarkLength);
    OsCloseFile(file);
    return got == Utf8ByteOrderMarkLength &&
           memcmp(start, Utf8ByteOrderMark, Utf8ByteOrderMarkLength) == 0;
}

// Everything between the lock and its release. Leaves the outcome in the report.
static void ConvertLocked(Conversion *run)
{
    const ConversionJob *job = run->job;
    int append = job->command == ConversionAppend;
    int checks = append && job->duplicates != DuplicatesKeep;
    // Every run streams (a dry run into a writer that only measures): the old mailbox's
    // records are written as they are read, and the new ones as they are imported, unless
    // duplicates are to be left out or asked about: those are known only after the import, so
    // the new records (the selection, not the mailbox) wait for it.
    run->streamNew = !checks;
    if (!MakeNotes(run->report, job->messageCount) || !(run->list = CreateMailList()))
        return;
    if (checks && !(run->seen = CreateDuplicateSet(job->messageCount)))
        return;
    // The old records alone may be past what nPOP can open: then nothing need be read.
    if (append && RefusedForNpop(run, FileSizeOf(job->mailboxPath)))
        return;
    if (append && !OpenJobMailbox(run))
        return;
    run->list->utf8 = IsUtf8Mailbox(job, run->list);
    if (!append && !ConfirmReplace(run))
        return;
    run->firstNewSlot = run->list->recordCount;
    if (!StartStreamedWrite(run))
        return;
    // Room for every new message's identifier: the check itself then allocates nothing.
    if (checks && !ReserveDuplicateRoom(run->seen, job->messageCount))
        return;
    if (!ImportJobMessages(run))
        return;
    if (run->streamNew) {
        FinishStreamedWrite(run);
        return;
    }
    SettleDuplicates(run);
    if (IsCancelled(job))
        run->report->outcome = ConversionInterrupted;
    else
        WriteHeldRecords(run);
}

// Takes the mailbox's lock for the job. Returns 1 with *lockOut set, or 0 with the report's
// outcome and error saying why not.
static int TakeMailboxLock(const ConversionJob *job, ConversionReport *report, OsFileLock **lockOut)
{
    switch (OsLockFile(job->mailboxPath, job->lockWaitMilliseconds, job->cancel, lockOut)) {
    case OsLockHeld:
        return 1;
    case OsLockBusy:
        report->outcome = ConversionBusy;
        return 0;
    case OsLockCancelled:
        report->outcome = ConversionInterrupted;
        return 0;
    case OsLockNotAFile:
        report->outcome = ConversionLockFailed;
        report->error = 0;
        return 0;
    default:
        report->outcome = ConversionLockFailed;
        report->error = OsLastError();
        return 0;
    }
}

// Whether the lock file of the mailbox at `path` is there (or its name is taken by a folder): a
// run that held the lock would have made it. Memory running out counts as there, so the lock
// is tried and fails as it would for the run.
static int LockFileMade(const char *path)
{
    char *lockPath = OsPathWithSuffix(path, OS_LOCK_FILE_SUFFIX);
    int made = !lockPath || OsQueryFile(lockPath, 0, 0) != OsKindMissing;
    OsFree(lockPath);
    return made;
}

int RunConversion(const ConversionJob *job, ConversionReport *report)
{
    memset(report, 0, sizeof *report);
    report->stoppedAt = -1;
    if (job->messageCount <= 0) {
        report->outcome = ConversionNothingToDo;
        return 0;
    }
    report->outcome = ConversionOutOfMemory;
    // A mailbox path that is a link names the file to write: replaced under the link's own
    // name, the link would become a file and the file it points to stay as it was.
    ConversionJob followed;
    if (!OsFollowLink(job->mailboxPath, &report->mailboxTarget)) {
        report->error = OsLastError();
        if (!OsIsOutOfMemory(report->error))
            report->outcome = ConversionBrokenLink;
        return 0;
    }
    if (report->mailboxTarget) {
        followed = *job;
        followed.mailboxPath = report->mailboxTarget;
        job = &followed;
    }
    // Another conversion into the same mailbox would load it before this one writes, and
    // write over what this one wrote; a dry run finds it busy as the run would. No conversion
    // goes on without the lock. A dry run makes no lock file: where there is none, no run holds
    // the lock, and the trial writer checks the folder as the lock file's open would.
    OsFileLock *lock = 0;
    if ((!job->dryRun || LockFileMade(job->mailboxPath)) && !TakeMailboxLock(job, report, &lock))
        return 0;
    // Holding the lock, no other run can be writing one of these: each is a dead run's.
    if (!job->dryRun) {
        int removed = OsRemoveLeftovers(job->mailboxPath);
        report->leftoversRemoved = removed > 0 ? removed : 0;
    }
    Conversion run;
    memset(&run, 0, sizeof run);
    run.job = job;
    run.report = report;
    if (job->keepBackup) {
        run.backup = OsPathWithSuffix(job->mailboxPath, ".bak"); // the backup beside the mailbox
        if (run.backup)
            ConvertLocked(&run);
    } else {
        ConvertLocked(&run);
    }
    if (run.backupKept || report->outcome == ConversionNoBackup) {
        report->backupPath = run.backup;
        run.backup = 0;
    }
    OsFree(run.backup);
    // A streamed write that did not reach its end leaves the old file as it was.
    AbortMailbox(run.writer);
    CloseMailboxStream(run.loading);
    FreeDuplicateSet(run.seen);
    if (run.list) {
        ClearMailList(run.list);
        OsFree(run.list);
    }
    OsUnlockFile(lock);
    return report->outcome == ConversionWritten;
}

void FreeConversionReport(ConversionReport *report)
{
    if (!report)
        return;
    OsFree(report->notes);
    OsFree(report->backupPath);
    OsFree(report->mailboxTarget);
    memset(report, 0, sizeof *report);
}

long long CountMailboxFileRecords(const char *path)
{
    int whole = 0;
    long long records = CountRecordsRead(path, &whole);
    return whole ? records : -1;
}
