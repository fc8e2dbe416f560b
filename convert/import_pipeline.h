// The import of a conversion's messages, side by side: worker threads read, parse and decode
// the messages while the caller takes their records strictly in the job's order and writes
// them. A bounded window of finished records lies between the two, so memory stays bounded
// however many messages there are, and each record is the one a single thread makes, so the
// mailbox is byte for byte the same on any number of threads. The workers call nothing of the
// fronts: the host's functions stay on the host's thread.
#ifndef RAVELIN_CONVERT_IMPORT_PIPELINE_H
#define RAVELIN_CONVERT_IMPORT_PIPELINE_H

#include "import/message_import.h"
#include "platform/platform.h"

struct MailRecord;
struct OsMonitor;
struct OsThread;

// The pipeline monitor's wake-up channels.
enum { CallerChannel, WorkerChannel, PipelineChannels };

enum {
    ImportMostThreads = 8, // the most worker threads a pipeline starts
    // The most it starts by default: past this many, the workers only crowd the caller's
    // thread, which writes every record out (measured with make bench).
    ImportDefaultThreads = 4,
    // Finished records waiting for the caller, per worker: enough that a worker seldom waits
    // for a slow record before it, few enough that memory stays small.
    ImportSlotsPerThread = 16,
};

// The finished records waiting for the caller hold at most about this many bytes of message
// files (besides the one the caller waits for, which may be larger alone).
static const long long ImportBytesWaiting = 16ll << 20;

// What the pipeline gives for one message of the job.
struct ImportedMessage {
    int index;          // into the job's paths: 0, 1, 2, ... in turn
    MailRecord *record; // the caller's now (FreeMailRecord); null when memory ran out for it
    int unread;         // 1: the file could not be read, and the record is an empty message's
    int noteKind;       // why not (a MessageNoteKind), when unread
    int noteError;      // the system's code of that failure, or 0
    long long bytes;    // the bytes of the message's text (as nPOP would have received it)
    ImportFacts facts;  // what the import found out (ImportMessageRecord)
    int isMailbox;      // 1: the file read is the mailbox itself; no record was made
    // A formatting pipeline's worker writes the record in the mailbox format and frees it: its
    // bytes (the caller's now, OsFree; no NUL counted) and record null. Null when memory ran
    // out for them: the record then comes as it is.
    char *formatted;
    long formattedLength;
};

struct ImportSlot;

// The mailbox the records go to, for a pipeline that refuses it among the messages: which file
// it is, its size and its path. Only a message file that could be it (of its size, or with a
// name that could be another spelling of its name) is asked which file it is.
struct ImportMailbox {
    OsFileId id;
    long long size;
    const char *path;
};

// A running pipeline. The caller owns the block and StartImportPipeline fills it; every field
// is the pipeline's own.
struct ImportPipeline {
    const char *const *paths;
    int count;
    int crlfForBareLf;
    int utf8;
    int format;       // 1: the workers hand records over formatted (ImportedMessage)
    int watchMailbox; // 1: each file read that could be `mailbox` is compared with it
    ImportMailbox mailbox;
    int taken; // the next index TakeImportedMessage gives
    // With no workers, TakeImportedMessage imports each message itself and the rest is unused.
    int workerCount;
    OsThread *workers[ImportMostThreads];
    // Held while a field below is looked at; the caller waits on CallerChannel for the record of
    // `taken`, workers on WorkerChannel for room in the window.
    OsMonitor *monitor;
    ImportSlot *slots; // slotCount slots; index i waits in slot i % slotCount
    int slotCount;
    int claimed;            // the next index a worker takes up
    long long bytesWaiting; // of the finished records not taken yet
    int stopping;
    int callerWaits;    // the caller waits for the record of `taken`
    int workersWaiting; // workers waiting for room in the window
    int pathBusy;       // one of them waits for the read of a file the next message names too
};

// Starts importing the `count` messages at `paths` into records, in that order (a null path is
// a message the front has no usable path for, read as a message that cannot be read).
// `crlfForBareLf` 1 reads a file that holds a bare line feed with CR LF line ends; `utf8` 1
// converts each record's header fields to UTF-8, for a UTF-8 mailbox (a record that cannot be
// converted counts as memory running out). `threads`: 0 as ImportWorkerCount says, 1 none (each
// message is imported on the caller's thread as TakeImportedMessage asks for it), more that
// many; never more than ImportMostThreads or than there are messages, and fewer when the
// system starts no more (none: as 1). `format` 1, for a caller that only writes each record
// out and frees it: the workers also do the formatting, which on the caller's thread would
// hold up the whole pipeline (with no workers, records come as they are). A non-null `mailbox`
// is the file the records go to: a message file that turns out to be that very file (whatever
// the path says) gets no record, only isMailbox 1. Returns 1; 0 when memory runs out for the
// pipeline (nothing is then left to stop).
int StartImportPipeline(ImportPipeline *pipeline, const char *const *paths, int count,
                        int crlfForBareLf, int utf8, int format, int threads,
                        const ImportMailbox *mailbox);

// The worker threads a pipeline of `count` messages starts for `threads` (as
// StartImportPipeline takes it), when the system starts them all. 0 threads: one for each
// processor this process may run on but one, left to the caller's thread (which takes the
// records and writes them), at most ImportDefaultThreads; on one processor none. 0 workers
// means the caller's thread does everything.
int ImportWorkerCount(int threads, int count);

// Waits for the next message's result and stores it in *out. Returns 1, or 0 (and *out
// zero-filled) when every message has been given.
int TakeImportedMessage(ImportPipeline *pipeline, ImportedMessage *out);

// Stops the workers (a message in hand is finished first), waits for them to end, and frees
// every record not taken and the pipeline's blocks. Call it after every successful start,
// when not all messages were taken too; the block may then be started again.
void StopImportPipeline(ImportPipeline *pipeline);

#endif
