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
    // Loaded records' bytes that go to the file as they stand, after what the buffer holds:
    // one run of the caller's bytes, counted in sink.length already (AddMailboxRecordCopy).
    const char *copy;
    long copyLength;
    long long copied;
    const char *backupPath; // KeepReplacedMailbox's, for the commit; or null
    int *backupKept;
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
    writer->backupPath = backupPath;
    writer->backupKept = keptOut;
    *keptOut = 0;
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

int FlushMailboxCopy(MailboxWriter *writer)
{
    if (writer->failed)
        return 0;
    if (!writer->copy)
        return 1;
    const char *bytes = writer->copy;
    long length = writer->copyLength;
    writer->copy = 0;
    writer->copyLength = 0;
    MailSink *sink = &writer->sink;
    int ok = 1;
    if (!writer->file) {
        // A trial's copy is only counted (sink.length has it already).
    } else if (length <= sink->end - sink->out) {
        // A short run goes the buffer's way, so records apart cost no write each.
        memcpy(sink->out, bytes, (size_t)length);
        sink->out += length;
    } else {
        ok = OsWriteReplacement(writer->file, writer->buffer, (long)(sink->out - writer->buffer)) &&
             OsWriteReplacement(writer->file, bytes, length);
        sink->out = writer->buffer;
    }
    if (!ok)
        writer->failed = 1;
    return ok;
}

int AddMailboxRecord(MailboxWriter *writer, const MailRecord *record)
{
    if (!FlushMailboxCopy(writer))
        return 0;
    if (!record)
        return 1;
    EmitMailRecord(&writer->sink, record);
    return StillWriting(writer);
}

int AddMailboxBytes(MailboxWriter *writer, const char *bytes, long length)
{
    if (!FlushMailboxCopy(writer))
        return 0;
    PutMailBytes(&writer->sink, bytes, length);
    return StillWriting(writer);
}

// A sink that compares what is emitted into it with `expected` (`expectedLength` bytes, then
// `tail`), a little at a time through its small buffer.
struct CompareSink {
    MailSink sink; // first, so the drain finds the rest
    const char *expected;
    long expectedLength;
    const char *tail;
    long tailLength;
    long at; // bytes compared so far
    int differs;
    char room[256];
};

static int Compare(CompareSink *compare, const char *bytes, long length)
{
    for (long i = 0; i < length && !compare->differs; i++, compare->at++) {
        long at = compare->at;
        char want = at < compare->expectedLength ? compare->expected[at]
                    : at - compare->expectedLength < compare->tailLength
                        ? compare->tail[at - compare->expectedLength]
                        : 0;
        if (at >= compare->expectedLength + compare->tailLength || bytes[i] != want)
            compare->differs = 1;
    }
    return 1;
}

static int CompareRoom(CompareSink *compare)
{
    long length = (long)(compare->sink.out - compare->room);
    compare->sink.out = compare->room;
    return Compare(compare, compare->room, length);
}

static int DrainIntoCompare(MailSink *sink, const char *bytes, long length)
{
    CompareSink *compare = (CompareSink *)sink;
    CompareRoom(compare);
    if (length > (long)sizeof compare->room)
        return Compare(compare, bytes, length);
    memcpy(sink->out, bytes, (size_t)length);
    sink->out += length;
    return 1;
}

static const char RecordEnd[] = "\r\n.\r\n"; // after the body: its line end, the "." line

// Whether `length` bytes at `bytes`, which `record` was read from, are exactly what the writer
// writes for it: its body is borrowed from them, the header the writer makes of the record's
// fields (the state numbers as the reader left them, kept lines in their place) is the one they
// hold, and the body is followed by its line end and the "." line. The body needs no look:
// a loaded body holds no "." line (one would have ended the record), so the writer writes it
// as it is.
static int WritesAsItStands(const MailRecord *record, const char *bytes, long length)
{
    const long endLength = (long)sizeof RecordEnd - 1;
    if (record->bodyInView <= 0 || record->body < bytes + 2 ||
        record->body + record->bodyInView + endLength != bytes + length ||
        memcmp(record->body + record->bodyInView, RecordEnd, (size_t)endLength) != 0)
        return 0;
    MailRecord header = *record;
    header.body = 0;
    header.bodyInView = 0;
    CompareSink compare;
    memset(&compare, 0, sizeof compare);
    compare.sink.out = compare.room;
    compare.sink.end = compare.room + sizeof compare.room;
    compare.sink.drain = DrainIntoCompare;
    compare.expected = bytes;
    compare.expectedLength = (long)(record->body - bytes);
    compare.tail = RecordEnd;
    compare.tailLength = endLength;
    EmitMailRecord(&compare.sink, &header);
    CompareRoom(&compare);
    return !compare.differs && compare.at == compare.expectedLength + compare.tailLength;
}

int AddMailboxRecordCopy(MailboxWriter *writer, const MailRecord *record, const char *bytes,
                         long length)
{
    if (!record || !WritesAsItStands(record, bytes, length))
        return AddMailboxRecord(writer, record);
    if (writer->failed)
        return 0;
    if (writer->copy && writer->copy + writer->copyLength == bytes &&
        writer->copyLength <= LargestMailboxSize - length) {
        writer->copyLength += length;
    } else {
        if (!FlushMailboxCopy(writer))
            return 0;
        writer->copy = bytes;
        writer->copyLength = length;
    }
    writer->sink.length += length;
    writer->copied += length;
    return StillWriting(writer);
}

long long MailboxBytesCopied(const MailboxWriter *writer)
{
    return writer->copied;
}

long long MailboxBytesAdded(const MailboxWriter *writer)
{
    return writer->sink.length;
}

int CommitMailbox(MailboxWriter *writer)
{
    if (!writer)
        return 0;
    if (!FlushMailboxCopy(writer) || !writer->file ||
        !OsWriteReplacement(writer->file, writer->buffer,
                            (long)(writer->sink.out - writer->buffer))) {
        AbortMailbox(writer);
        return 0;
    }
    // The platform's step comes last, so the system's code of a failure is what it leaves.
    OsReplacement *file = writer->file;
    const char *backupPath = writer->backupPath;
    int *backupKept = writer->backupKept;
    OsFree(writer);
    return OsCommitReplacement(file, backupPath, backupKept);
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
