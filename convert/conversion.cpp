// The one conversion: the lock, load, import, the UTF-8 step, duplicates, write, and the
// report of what happened.
#include "convert/conversion.h"

#include <limits.h>
#include <string.h>

#include "common/limits.h"
#include "convert/duplicates.h"
#include "import/message_import.h"
#include "mailbox/mail_record.h"
#include "mailbox/mailbox_reader.h"
#include "mailbox/mailbox_writer.h"
#include "mailbox/record_utf8.h"
#include "platform/file_lock.h"
#include "platform/platform.h"
#include "rfc822/line_ends.h"

// One run of a job: what every step reads and fills.
struct Conversion {
    const ConversionJob *job;
    ConversionReport *report;
    MailList *list;
    DuplicateSet *seen; // append that leaves duplicates out or asks; else null
    int firstNewSlot;   // the list slot of message 0's record (after the loaded ones)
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

enum ReadResult { ReadGotText, ReadNotRead, ReadOutOfMemory };

// Reads the message file at `path` once, whole, into *textOut (free with OsFree), its length
// in *sizeOut: with bare line feeds made CR LF, the length of that text, the size of the
// message as nPOP would have received it. When it cannot be read, stores why in *kindOut and
// *errorOut and returns ReadNotRead; memory running out for the line-end conversion of a text
// already read is ReadOutOfMemory.
static int ReadMessage(const char *path, int crlfForBareLf, char **textOut, long *sizeOut,
                       int *kindOut, int *errorOut)
{
    *textOut = 0;
    *sizeOut = 0;
    *errorOut = 0;
    if (!path) {
        *kindOut = NotePathTooLong;
        return ReadNotRead;
    }
    OsClearLastError();
    long long size = OsFileSize(path);
    if (size < 0) {
        int error = OsLastError();
        *kindOut = OsIsDirectory(path) ? NoteDirectory : NoteMissing;
        *errorOut = *kindOut == NoteMissing ? error : 0;
        return ReadNotRead;
    }
    if (size > LargestMessageFileSize) {
        *kindOut = NoteTooLarge;
        return ReadNotRead;
    }
    OsClearLastError();
    char *text = OsReadFile(path, (long)size);
    if (!text) {
        *errorOut = OsLastError();
        *kindOut = OsIsOutOfMemory(*errorOut) ? NoteOutOfMemory : NoteReadFailed;
        return ReadNotRead;
    }
    if (crlfForBareLf && HasBareLineFeed(text, (long)size)) {
        long length = 0;
        char *converted = MakeCrLfLineEnds(text, (long)size, &length);
        OsFree(text);
        if (!converted)
            return ReadOutOfMemory;
        text = converted;
        size = length;
    }
    *textOut = text;
    *sizeOut = (long)size;
    return ReadGotText;
}

enum MessageResult {
    MessageImported, // it has its record
    MessageShort,    // it has its record, but memory left the record short (see its note)
    MessageStopped   // memory ran out: it has no record, and the list is as it was before
};

// Imports message `index` of the job as the list's next record, and notes what the report
// says of it.
static int ImportJobMessage(Conversion *run, int index)
{
    const ConversionJob *job = run->job;
    ConversionReport *report = run->report;
    MailList *list = run->list;
    char *text = 0;
    long size = 0;
    int kind = 0;
    int error = 0;
    int read =
        ReadMessage(job->messagePaths[index], job->crlfForBareLf, &text, &size, &kind, &error);
    if (read == ReadOutOfMemory)
        return MessageStopped;
    int before = list->recordCount;
    ImportFacts facts;
    // A message that could not be read (no text) still gets its record, all zero: the user
    // sees it there.
    int imported = ImportMessageTextEx(list, text, size, &facts);
    OsFree(text);
    // The importer releases a record the list cannot take; that is memory running out too.
    if (!imported || list->recordCount == before)
        return MessageStopped;
    MailRecord *record = list->records[list->recordCount - 1];
    // A mailbox that newer nPOP versions wrote in UTF-8 gets its new headers in UTF-8 too, so
    // its headers never mix encodings; bodies keep their bytes in either kind of file. A
    // record left in Shift_JIS would show as garbage there: it goes.
    if (list->utf8 && !ConvertRecordToUtf8(record)) {
        FreeMailRecord(record);
        list->records[--list->recordCount] = 0;
        return MessageStopped;
    }
    report->messagesImported++;
    if (read == ReadNotRead) {
        // Its note says why it was not read; memory also left its empty record short when
        // even that could not be had whole.
        AddNote(report, index, kind, error);
        report->messagesUnread++;
        return kind == NoteOutOfMemory || facts.incomplete ? MessageShort : MessageImported;
    }
    if (facts.incomplete) {
        // Its identifiers may be what memory left of them: it is never taken for a
        // duplicate, nor a later message for one of it.
        AddNote(report, index, NoteIncomplete, 0);
        report->messagesIncomplete++;
        return MessageShort;
    }
    // Checked after the UTF-8 step, so the identifiers compare in the loaded records' bytes.
    int detail = UndecodedDetail(facts.undecoded);
    if (IsDuplicateRecord(run->seen, record, facts.derivedId)) {
        // Should the duplicates be appended after all, this becomes its undecoded note.
        AddNote(report, index, NoteDuplicate, 0)->detail = detail;
        report->duplicatesSkipped++;
    } else if (detail) {
        AddNote(report, index, NoteUndecoded, 0)->detail = detail;
        report->messagesUndecoded++;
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
    for (int i = 0; i < job->messageCount; i++) {
        if (IsCancelled(job)) {
            report->outcome = ConversionInterrupted;
            return 0;
        }
        int result = ImportJobMessage(run, i);
        if (result == MessageStopped || (result == MessageShort && !job->writeIncomplete)) {
            report->stoppedAt = i;
            report->outcome = ConversionOutOfMemory;
            return result == MessageStopped && job->writeWhatWeHaveOnOutOfMemory;
        }
        if (job->messageDone)
            job->messageDone(job->context, i);
    }
    return 1;
}

// Loads the mailbox to append to. Returns 1, or 0 when it cannot be loaded whole.
static int LoadJobMailbox(Conversion *run)
{
    ConversionReport *report = run->report;
    OsClearLastError();
    if (!LoadMailboxEx(run->list, run->job->mailboxPath, &report->loadReason)) {
        report->outcome =
            report->loadReason == MailboxNotAMailbox ? ConversionNotAMailbox : ConversionNotLoaded;
        report->error = OsLastError();
        return 0;
    }
    report->recordsLoaded = CountRecords(run->list);
    return 1;
}

// Makes the set of identifiers seen, holding the loaded records' (which are all kept, even
// the duplicates among themselves). Returns 0 when memory runs out.
static int StartDuplicateCheck(Conversion *run)
{
    MailList *list = run->list;
    run->seen = CreateDuplicateSet(list->recordCount + run->job->messageCount);
    if (!run->seen)
        return 0;
    for (int i = 0; i < list->recordCount; i++)
        IsDuplicateRecord(run->seen, list->records[i], 0);
    return 1;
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
            // Appended after all: what its header left undecoded is told as for any other.
            if (note.detail) {
                note.kind = NoteUndecoded;
                report->notes[kept++] = note;
                report->messagesUndecoded++;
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

// Streams the list's records into the mailbox, looking at the cancel flag before each record
// and before the replace: once it is set, the temporary file goes and the old mailbox stays.
static void WriteJobMailbox(Conversion *run)
{
    const ConversionJob *job = run->job;
    ConversionReport *report = run->report;
    const MailList *list = run->list;
    int records = CountRecords(list);
    int added = 0;
    OsClearLastError();
    MailboxWriter *writer = BeginMailbox(job->mailboxPath, list->utf8);
    if (!writer)
        goto failed;
    for (int i = 0; i < list->recordCount; i++) {
        if (!list->records[i])
            continue;
        if (IsCancelled(job))
            goto cancelled;
        if (!AddMailboxRecord(writer, list->records[i])) {
            int error = OsLastError(); // the temporary file's removal may replace it
            AbortMailbox(writer);
            report->outcome = ConversionNotWritten;
            report->error = error;
            return;
        }
        if (job->recordWritten)
            job->recordWritten(job->context, ++added, records);
    }
    if (IsCancelled(job))
        goto cancelled;
    report->bytesWritten = MailboxBytesAdded(writer);
    if (!CommitMailbox(writer)) {
        report->bytesWritten = 0;
        goto failed;
    }
    report->outcome = ConversionWritten;
    report->recordsWritten = records;
    return;
cancelled:
    AbortMailbox(writer);
    report->outcome = ConversionInterrupted;
    return;
failed:
    report->outcome = ConversionNotWritten;
    report->error = OsLastError();
}

// What the write would have made of the list: its records and bytes.
static void MeasureJobMailbox(Conversion *run)
{
    const MailList *list = run->list;
    ConversionReport *report = run->report;
    long long bytes = list->utf8 ? Utf8ByteOrderMarkLength : 0;
    for (int i = 0; i < list->recordCount; i++)
        if (list->records[i])
            bytes += MeasureMailRecord(list->records[i]);
    report->outcome = ConversionDryRun;
    report->recordsWritten = CountRecords(list);
    report->bytesWritten = bytes;
}

// Everything between the lock and its release. Leaves the outcome in the report.
static void ConvertLocked(Conversion *run)
{
    const ConversionJob *job = run->job;
    int append = job->command == ConversionAppend;
    if (!MakeNotes(run->report, job->messageCount) || !(run->list = CreateMailList()))
        return;
    if (append && !LoadJobMailbox(run))
        return;
    run->firstNewSlot = run->list->recordCount;
    if (append && job->duplicates != DuplicatesKeep && !StartDuplicateCheck(run))
        return;
    if (!ImportJobMessages(run))
        return;
    SettleDuplicates(run);
    if (IsCancelled(job))
        run->report->outcome = ConversionInterrupted;
    else if (job->dryRun)
        MeasureJobMailbox(run);
    else
        WriteJobMailbox(run);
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
    // Another conversion into the same mailbox would load it before this one writes, and
    // write over what this one wrote. A dry run of convert never touches the mailbox. When
    // the lock file cannot be made at all (a folder missing or read-only), the conversion
    // goes on without it: the load or the write then fails with the system's own reason.
    OsFileLock *lock = 0;
    if (!job->dryRun || job->command == ConversionAppend) {
        if (OsLockFile(job->mailboxPath, job->lockWaitMilliseconds, &lock) == OsLockBusy) {
            report->outcome = ConversionBusy;
            return 0;
        }
    }
    Conversion run = {job, report, 0, 0, 0};
    ConvertLocked(&run);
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
    memset(report, 0, sizeof *report);
}
