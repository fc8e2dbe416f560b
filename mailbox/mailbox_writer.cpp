// The mailbox writer: each record is emitted into a bounded buffer that goes to the
// platform's temporary file whenever it fills; the commit replaces the old file in one step.
#include "mailbox/mailbox_writer.h"

#include <string.h>

#include "common/limits.h"
#include "platform/platform.h"

struct MailboxWriter {
    MailSink sink; // first, so the drain finds the writer from its sink
    OsReplacement *file;
    char *buffer; // MailboxBufferSize bytes, in the same block as the writer
    int failed;
};

// Writes out what the buffer holds, then keeps the piece in the emptied buffer, or writes it
// directly when it is larger than the whole buffer.
static int DrainIntoFile(MailSink *sink, const char *bytes, long length)
{
    MailboxWriter *writer = (MailboxWriter *)sink;
    if (!OsWriteReplacement(writer->file, writer->buffer, (long)(sink->out - writer->buffer)))
        return 0;
    sink->out = writer->buffer;
    if (length > MailboxBufferSize)
        return OsWriteReplacement(writer->file, bytes, length);
    memcpy(sink->out, bytes, (size_t)length);
    sink->out += length;
    return 1;
}

// A trial's drain: the bytes are only counted (the sink counts them).
static int DrainNowhere(MailSink *sink, const char *, long)
{
    sink->out = ((MailboxWriter *)sink)->buffer;
    return 1;
}

static MailboxWriter *StartMailbox(const char *path, int utf8, int trial)
{
    // The buffer first: running out of memory must not even create the temporary file.
    MailboxWriter *writer =
        (MailboxWriter *)OsAllocUninit((long)sizeof(MailboxWriter) + MailboxBufferSize);
    if (!writer)
        return 0;
    memset(writer, 0, sizeof *writer);
    writer->buffer = (char *)(writer + 1);
    writer->file = OsBeginReplacement(path);
    if (!writer->file) {
        OsFree(writer);
        return 0;
    }
    writer->sink.out = writer->buffer;
    writer->sink.end = writer->buffer + MailboxBufferSize;
    writer->sink.drain = DrainIntoFile;
    if (trial) {
        OsAbortReplacement(writer->file);
        writer->file = 0;
        writer->sink.drain = DrainNowhere;
    }
    if (utf8) {
        memcpy(writer->sink.out, Utf8ByteOrderMark, Utf8ByteOrderMarkLength);
        writer->sink.out += Utf8ByteOrderMarkLength;
        writer->sink.length = Utf8ByteOrderMarkLength;
    }
    return writer;
}

MailboxWriter *BeginMailbox(const char *path, int utf8)
{
    return StartMailbox(path, utf8, 0);
}

MailboxWriter *BeginMailboxTrial(const char *path, int utf8)
{
    return StartMailbox(path, utf8, 1);
}

void KeepReplacedMailbox(MailboxWriter *writer, const char *backupPath, int *keptOut)
{
    OsKeepReplacedFile(writer->file, backupPath, keptOut);
}

// Whether what was just put into the sink went, and the file stays below 2 GiB; the writer
// is spent when not.
static int StillWriting(MailboxWriter *writer)
{
    if (writer->sink.failed || writer->sink.length > LargestMailboxSize) {
        writer->failed = 1;
        return 0;
    }
    return 1;
}

int AddMailboxRecord(MailboxWriter *writer, const MailRecord *record)
{
    if (writer->failed)
        return 0;
    if (!record)
        return 1;
    EmitMailRecord(&writer->sink, record);
    return StillWriting(writer);
}

int AddMailboxBytes(MailboxWriter *writer, const char *bytes, long length)
{
    if (writer->failed)
        return 0;
    PutMailBytes(&writer->sink, bytes, length);
    return StillWriting(writer);
}

long long MailboxBytesAdded(const MailboxWriter *writer)
{
    return writer->sink.length;
}

int CommitMailbox(MailboxWriter *writer)
{
    if (!writer)
        return 0;
    if (writer->failed || !writer->file ||
        !OsWriteReplacement(writer->file, writer->buffer,
                            (long)(writer->sink.out - writer->buffer))) {
        AbortMailbox(writer);
        return 0;
    }
    // The platform's step comes last, so the system's code of a failure is what it leaves.
    OsReplacement *file = writer->file;
    OsFree(writer);
    return OsCommitReplacement(file);
}

void AbortMailbox(MailboxWriter *writer)
{
    if (!writer)
        return;
    OsReplacement *file = writer->file;
    OsFree(writer);
    OsAbortReplacement(file);
}

int WriteMailbox(const char *path, const MailList *list)
{
    MailboxWriter *writer = BeginMailbox(path, list->utf8);
    if (!writer)
        return 0;
    for (int i = 0; i < list->recordCount; i++) {
        if (!AddMailboxRecord(writer, list->records[i])) {
            AbortMailbox(writer);
            return 0;
        }
    }
    return CommitMailbox(writer);
}
