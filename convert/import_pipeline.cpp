// The import pipeline: workers take up the messages in order, each reads its file once, builds
// the record and hands it to the slot of the window where the caller picks it up in turn.
//
// The window: a worker takes up message `claimed` only while fewer than slotCount messages lie
// between the caller's next one and it, and, unless the caller waits for that very message,
// while the finished records waiting hold fewer than ImportBytesWaiting bytes of files. Both
// sides wait on a channel of their own of the pipeline's monitor when they cannot go on, and the
// other side wakes it under the lock once for each that waits, so no wake is lost; a waiting
// caller is woken for a run of records, not for each.
#include "convert/import_pipeline.h"

#include <string.h>

#include "common/limits.h"
#include "common/str.h"
#include "convert/message_note.h"
#include "import/message_import.h"
#include "mailbox/mail_record.h"
#include "platform/platform.h"
#include "platform/threads.h"
#include "rfc822/line_ends.h"

struct ImportSlot {
    ImportedMessage message;
    int ready;
};

enum ReadResult { ReadGotText, ReadNotRead, ReadOutOfMemory, ReadIsMailbox };

// The final part of a path, after its last separator.
static const char *FinalName(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':')
            name = p + 1;
    return name;
}

// Whether the message file at `path`, `size` bytes, could be the mailbox: a file is the
// mailbox only when it has the mailbox's size (which it keeps while the conversion holds its
// lock); a name equal to the mailbox's but for case, or a short name ("~"), counts too, in case
// something else changed the mailbox meanwhile. Only such a file is asked which it is: on
// Windows that is a call for each file, under Wine a round trip to its server.
static int CouldBeMailbox(const ImportMailbox *mailbox, const char *path, long long size)
{
    if (size == mailbox->size)
        return 1;
    const char *a = FinalName(path);
    const char *b = FinalName(mailbox->path);
    if (strchr(a, '~') || strchr(b, '~'))
        return 1;
    for (; *a && *b; a++, b++)
        if (FoldAscii(*a) != FoldAscii(*b))
            return 0;
    return *a == *b;
}

// Whether the message file just read is the mailbox itself.
static int IsTheMailbox(const ImportMailbox *mailbox, const char *path, long long size)
{
    OsFileId id;
    return CouldBeMailbox(mailbox, path, size) && OsQueryFile(path, 0, &id) &&
           OsSameFileId(&id, &mailbox->id);
}

// Reads the message file at `path` once, whole, into *textOut (free with OsFree), its length
// in *bytesOut: with bare line feeds made CR LF, the length of that text, the size of the
// message as nPOP would have received it. When it cannot be read, stores why in *kindOut and
// *errorOut and returns ReadNotRead; memory running out for the line-end conversion of a text
// already read is ReadOutOfMemory; a file that is `mailbox` (when not null) is ReadIsMailbox,
// with nothing kept of it.
static int ReadMessage(const char *path, int crlfForBareLf, char **textOut, long long *bytesOut,
                       int *kindOut, int *errorOut, const ImportMailbox *mailbox)
{
    *textOut = 0;
    *bytesOut = 0;
    *errorOut = 0;
    if (!path) {
        *kindOut = NotePathTooLong;
        return ReadNotRead;
    }
    OsClearLastError();
    long long size = -1;
    char *text = OsReadWholeFile(path, LargestMessageFileSize, &size, 0);
    if (!text && size >= 0) {
        *kindOut = NoteTooLarge;
        return ReadNotRead;
    }
    if (!text && size == -2) {
        *kindOut = NoteNotRegular;
        return ReadNotRead;
    }
    if (!text) {
        int error = OsLastError();
        if (OsIsOutOfMemory(error)) {
            *kindOut = NoteOutOfMemory;
            *errorOut = error;
            return ReadNotRead;
        }
        // Only now the directory entry: it tells a missing file and a directory from a file
        // that is there but refused (held open by another program, no permission).
        OsClearLastError();
        long long entrySize = -1;
        int entryKind = OsQueryFile(path, &entrySize, 0);
        if (entrySize < 0) {
            int entryError = OsLastError();
            *kindOut = entryKind == OsKindFolder ? NoteDirectory : NoteMissing;
            *errorOut = *kindOut == NoteMissing ? entryError : 0;
        } else {
            *kindOut = entrySize > LargestMessageFileSize ? NoteTooLarge : NoteReadFailed;
            *errorOut = *kindOut == NoteReadFailed ? error : 0;
        }
        return ReadNotRead;
    }
    if (mailbox && IsTheMailbox(mailbox, path, size)) {
        OsFree(text);
        return ReadIsMailbox;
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
    *bytesOut = size;
    return ReadGotText;
}

// Puts the message's record in the mailbox format, in place of the record; leaves the record
// when memory runs out for its bytes, for the caller to format.
static void FormatImported(ImportedMessage *message)
{
    long length = MeasureMailRecord(message->record);
    char *bytes = (char *)OsAllocUninit(length + 1);
    if (!bytes)
        return;
    FormatMailRecord(bytes, message->record);
    FreeMailRecord(message->record);
    message->record = 0;
    message->formatted = bytes;
    message->formattedLength = length;
}

// Imports message `index`: reads it, builds its record and, for a UTF-8 mailbox, converts the
// record's header fields. Safe to run on several threads at once.
static void ImportOne(const ImportPipeline *pipeline, int index, ImportedMessage *out)
{
    memset(out, 0, sizeof *out);
    out->index = index;
    char *text = 0;
    int read = ReadMessage(pipeline->paths[index], pipeline->crlfForBareLf, &text, &out->bytes,
                           &out->noteKind, &out->noteError,
                           pipeline->watchMailbox ? &pipeline->mailbox : 0);
    if (read == ReadOutOfMemory)
        return;
    if (read == ReadIsMailbox) {
        out->isMailbox = 1;
        return;
    }
    out->unread = read == ReadNotRead;
    // A message that could not be read (no text) still gets its record, all zero: the user
    // sees it there.
    // A mailbox that newer nPOP versions wrote in UTF-8 gets its new headers in UTF-8 too, so
    // its headers never mix encodings; bodies keep their bytes in either kind of file. The
    // import decodes them straight into UTF-8, so nothing the ANSI code page lacks is lost.
    MailRecord *record = ImportMessageRecord(text, (long)out->bytes, pipeline->utf8, &out->facts);
    OsFree(text);
    out->record = record;
    if (record && pipeline->format)
        FormatImported(out);
}

// Whether two message paths may name the same file: equal but for the case of ASCII letters
// and the kind of separator. Errs toward yes; a yes only makes a worker wait.
static int MayBeSameFile(const char *a, const char *b)
{
    if (!a || !b)
        return 0;
    for (; *a && *b; a++, b++) {
        char x = *a == '/' ? '\\' : FoldAscii(*a);
        char y = *b == '/' ? '\\' : FoldAscii(*b);
        if (x != y)
            return 0;
    }
    return *a == *b;
}

// Whether the next message's file may be one a worker reads now (the lock held). Message files
// are opened without sharing, so on Windows a second open of a file fails while the first is
// open: a job that names a file twice must not have both read at once, or one of them would
// come out unread where one thread reads both.
static int IsBeingRead(const ImportPipeline *pipeline, const char *path)
{
    for (int i = pipeline->taken; i < pipeline->claimed; i++)
        if (!pipeline->slots[i % pipeline->slotCount].ready &&
            MayBeSameFile(pipeline->paths[i], path))
            return 1;
    return 0;
}

// Whether a worker may take up the next message now (the lock held).
static int HasRoom(const ImportPipeline *pipeline)
{
    if (pipeline->claimed - pipeline->taken >= pipeline->slotCount)
        return 0;
    return pipeline->claimed == pipeline->taken || pipeline->bytesWaiting < ImportBytesWaiting;
}

// Whether a waiting caller is to be woken (the lock held): when the result it waits for is
// there and a run of them after it, half the window long, or as long as the workers can make
// before the caller takes one (all that are left, or all until a worker is held back for room).
// A wake costs a call to the system on either side (under Wine a round trip each to its
// server), more than the import of many a message: one wake for a run of them.
static int CallerMayGoOn(const ImportPipeline *pipeline)
{
    int want = pipeline->slotCount / 2;
    if (want > pipeline->count - pipeline->taken)
        want = pipeline->count - pipeline->taken;
    int run = 0;
    while (run < want && pipeline->slots[(pipeline->taken + run) % pipeline->slotCount].ready)
        run++;
    if (run == 0)
        return 0;
    return run == want || !HasRoom(pipeline) ||
           (pipeline->claimed >= pipeline->count && run == pipeline->claimed - pipeline->taken);
}

// Wakes the caller when it waits and may go on (the lock held).
static void WakeCaller(ImportPipeline *pipeline)
{
    if (pipeline->callerWaits && CallerMayGoOn(pipeline)) {
        pipeline->callerWaits = 0;
        OsWakeMonitor(pipeline->monitor, CallerChannel, 1);
    }
}

static void WakeWorkers(ImportPipeline *pipeline);

static void RunWorker(void *context)
{
    ImportPipeline *pipeline = (ImportPipeline *)context;
    OsEnterMonitor(pipeline->monitor);
    for (;;) {
        if (pipeline->stopping || pipeline->claimed >= pipeline->count)
            break;
        if (!HasRoom(pipeline)) {
            // No more until the caller takes some: it must not wait for more either.
            WakeCaller(pipeline);
            pipeline->workersWaiting++;
            OsWaitMonitor(pipeline->monitor, WorkerChannel);
            continue;
        }
        if (IsBeingRead(pipeline, pipeline->paths[pipeline->claimed])) {
            // Until that read ends; the worker that ends it wakes the waiting ones.
            pipeline->pathBusy = 1;
            pipeline->workersWaiting++;
            OsWaitMonitor(pipeline->monitor, WorkerChannel);
            continue;
        }
        int index = pipeline->claimed++;
        OsLeaveMonitor(pipeline->monitor);
        ImportedMessage message;
        ImportOne(pipeline, index, &message);
        OsEnterMonitor(pipeline->monitor);
        ImportSlot *slot = &pipeline->slots[index % pipeline->slotCount];
        slot->message = message;
        slot->ready = 1;
        pipeline->bytesWaiting += message.bytes;
        WakeCaller(pipeline);
        if (pipeline->pathBusy) {
            pipeline->pathBusy = 0;
            WakeWorkers(pipeline);
        }
    }
    OsLeaveMonitor(pipeline->monitor);
}

// Wakes every worker that waits for room (the lock held).
static void WakeWorkers(ImportPipeline *pipeline)
{
    if (pipeline->workersWaiting > 0) {
        OsWakeMonitor(pipeline->monitor, WorkerChannel, pipeline->workersWaiting);
        pipeline->workersWaiting = 0;
    }
}

int ImportWorkerCount(int threads, int count)
{
    int workers = threads;
    if (threads == 0) {
        // The caller's thread writes every record out: it keeps a processor of its own.
        workers = OsProcessorCount() - 1;
        if (workers > ImportDefaultThreads)
            workers = ImportDefaultThreads;
    } else if (threads == 1) {
        // One thread is the caller's own: no worker at all.
        workers = 0;
    }
    if (workers > ImportMostThreads)
        workers = ImportMostThreads;
    if (workers > count)
        workers = count;
    return count <= 1 || workers < 1 ? 0 : workers;
}

// Releases what a start took; the workers have ended.
static void ReleasePipeline(ImportPipeline *pipeline)
{
    if (pipeline->slots)
        for (int i = 0; i < pipeline->slotCount; i++)
            if (pipeline->slots[i].ready) {
                FreeMailRecord(pipeline->slots[i].message.record);
                OsFree(pipeline->slots[i].message.formatted);
            }
    OsFree(pipeline->slots);
    OsFreeMonitor(pipeline->monitor);
    memset(pipeline, 0, sizeof *pipeline);
}

// The settings of a start, also when it falls back to the caller's thread.
static void SetUpPipeline(ImportPipeline *pipeline, const char *const *paths, int count,
                          int crlfForBareLf, int utf8, const ImportMailbox *mailbox)
{
    memset(pipeline, 0, sizeof *pipeline);
    pipeline->paths = paths;
    pipeline->count = count;
    pipeline->crlfForBareLf = crlfForBareLf;
    pipeline->utf8 = utf8;
    if (mailbox) {
        pipeline->watchMailbox = 1;
        pipeline->mailbox = *mailbox;
    }
}

int StartImportPipeline(ImportPipeline *pipeline, const char *const *paths, int count,
                        int crlfForBareLf, int utf8, int format, int threads,
                        const ImportMailbox *mailbox)
{
    SetUpPipeline(pipeline, paths, count, crlfForBareLf, utf8, mailbox);
    int workers = ImportWorkerCount(threads, count);
    if (workers == 0)
        return 1;
    PrepareImport();
    pipeline->format = format;
    pipeline->slotCount = workers * ImportSlotsPerThread;
    pipeline->slots = (ImportSlot *)OsAlloc((long)sizeof(ImportSlot) * pipeline->slotCount);
    pipeline->monitor = OsCreateMonitor(PipelineChannels);
    if (!pipeline->slots || !pipeline->monitor) {
        ReleasePipeline(pipeline);
        return 0;
    }
    for (int i = 0; i < workers; i++) {
        pipeline->workers[i] = OsStartThread(RunWorker, pipeline);
        if (!pipeline->workers[i])
            break;
        pipeline->workerCount++;
    }
    // No thread to be had: the caller imports every message itself, as with one thread.
    if (pipeline->workerCount == 0) {
        ReleasePipeline(pipeline);
        SetUpPipeline(pipeline, paths, count, crlfForBareLf, utf8, mailbox);
    }
    return 1;
}

int TakeImportedMessage(ImportPipeline *pipeline, ImportedMessage *out)
{
    memset(out, 0, sizeof *out);
    if (pipeline->taken >= pipeline->count)
        return 0;
    if (pipeline->workerCount == 0) {
        ImportOne(pipeline, pipeline->taken++, out);
        return 1;
    }
    OsEnterMonitor(pipeline->monitor);
    ImportSlot *slot = &pipeline->slots[pipeline->taken % pipeline->slotCount];
    while (!slot->ready) {
        pipeline->callerWaits = 1;
        OsWaitMonitor(pipeline->monitor, CallerChannel);
    }
    *out = slot->message;
    memset(slot, 0, sizeof *slot);
    pipeline->bytesWaiting -= out->bytes;
    pipeline->taken++;
    WakeWorkers(pipeline);
    OsLeaveMonitor(pipeline->monitor);
    return 1;
}

void StopImportPipeline(ImportPipeline *pipeline)
{
    if (pipeline->workerCount > 0) {
        OsEnterMonitor(pipeline->monitor);
        pipeline->stopping = 1;
        WakeWorkers(pipeline);
        OsLeaveMonitor(pipeline->monitor);
        for (int i = 0; i < pipeline->workerCount; i++)
            OsJoinThread(pipeline->workers[i]);
    }
    ReleasePipeline(pipeline);
}
