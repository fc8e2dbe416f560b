// The one conversion: load, import, the UTF-8 step, write, and the report of what happened.
#include "convert/conversion.h"

#include <limits.h>
#include <string.h>

#include "import/message_import.h"
#include "mailbox/mail_record.h"
#include "mailbox/mailbox_reader.h"
#include "mailbox/mailbox_writer.h"
#include "mailbox/record_utf8.h"
#include "platform/platform.h"
#include "rfc822/line_ends.h"

// The largest message file read whole: the importer counts sizes in 32 bits, and one more
// byte holds the text's NUL.
static const long long LargestMessageFile = 0x7FFFFFFE;

static int CountRecords(const MailList *list)
{
    int count = 0;
    for (int i = 0; i < list->recordCount; i++)
        if (list->records[i])
            count++;
    return count;
}

// Adds a note; the array is made at the first note, one slot for every message of the job.
// Returns 0 when memory runs out for it.
static int AddNote(ConversionReport *report, int messageCount, int index, int kind, int error)
{
    if (!report->notes) {
        long long size = (long long)sizeof(MessageNote) * messageCount;
        if (size > LONG_MAX)
            return 0;
        report->notes = (MessageNote *)OsAlloc((long)size);
        if (!report->notes)
            return 0;
    }
    MessageNote *note = &report->notes[report->noteCount++];
    note->index = index;
    note->kind = kind;
    note->error = error;
    return 1;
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
    if (size > LargestMessageFile) {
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

// Imports message `index` of the job as the list's next record. Returns 1, or 0 when memory
// ran out: the message then has no record and the list is as it was before.
static int ImportJobMessage(MailList *list, const ConversionJob *job, int index,
                            ConversionReport *report)
{
    char *text = 0;
    long size = 0;
    int kind = 0;
    int error = 0;
    int read =
        ReadMessage(job->messagePaths[index], job->crlfForBareLf, &text, &size, &kind, &error);
    if (read == ReadOutOfMemory)
        return 0;
    if (read == ReadNotRead && !AddNote(report, job->messageCount, index, kind, error))
        return 0;
    int before = list->recordCount;
    // A message that could not be read (no text) still gets its record, all zero: the user
    // sees it there.
    int imported = ImportMessageText(list, text, size);
    OsFree(text);
    // The importer releases a record the list cannot take; that is memory running out too.
    if (!imported || list->recordCount == before)
        goto fail;
    // A mailbox that newer nPOP versions wrote in UTF-8 gets its new headers in UTF-8 too, so
    // its headers never mix encodings; bodies keep their bytes in either kind of file. A
    // record left in Shift_JIS would show as garbage there: it goes.
    if (list->utf8 && !ConvertRecordToUtf8(list->records[list->recordCount - 1])) {
        FreeMailRecord(list->records[--list->recordCount]);
        list->records[list->recordCount] = 0;
        goto fail;
    }
    report->messagesImported++;
    if (read == ReadNotRead)
        report->messagesUnread++;
    return 1;
fail:
    if (read == ReadNotRead)
        report->noteCount--;
    return 0;
}

static void WriteJobMailbox(const MailList *list, const char *path, ConversionReport *report)
{
    OsClearLastError();
    if (!WriteMailbox(path, list)) {
        report->outcome = ConversionNotWritten;
        report->error = OsLastError();
        return;
    }
    report->outcome = ConversionWritten;
    report->recordsWritten = CountRecords(list);
    long long size = OsFileSize(path);
    report->bytesWritten = size < 0 ? 0 : size;
}

int RunConversion(const ConversionJob *job, ConversionReport *report)
{
    memset(report, 0, sizeof *report);
    report->outcome = ConversionOutOfMemory;
    report->stoppedAt = -1;
    MailList *list = CreateMailList();
    if (!list)
        return 0;
    if (job->command == ConversionAppend) {
        OsClearLastError();
        if (!LoadMailboxEx(list, job->mailboxPath, &report->loadReason)) {
            report->outcome = ConversionNotLoaded;
            report->error = OsLastError();
            goto done;
        }
        report->recordsLoaded = CountRecords(list);
    }
    for (int i = 0; i < job->messageCount; i++) {
        if (!ImportJobMessage(list, job, i, report)) {
            report->stoppedAt = i;
            break;
        }
        if (job->messageDone)
            job->messageDone(job->context, i);
    }
    if (report->stoppedAt < 0 || job->writeWhatWeHaveOnOutOfMemory)
        WriteJobMailbox(list, job->mailboxPath, report);
done:
    ClearMailList(list);
    OsFree(list);
    return report->outcome == ConversionWritten;
}

void FreeConversionReport(ConversionReport *report)
{
    if (!report)
        return;
    OsFree(report->notes);
    memset(report, 0, sizeof *report);
}
