// The mailbox reader: the file is mapped read-only and scanned in place, in two passes (count
// the records, then fill the slot array allocated once at that size). The mapped view has no
// NUL after its last byte, so every scan here is bounded by the view's end.
#include "mailbox/mailbox_reader.h"

#include <assert.h>
#include <string.h>

#include "common/limits.h"
#include "common/str.h"
#include "rfc822/header_scan.h"
#include "platform/platform.h"

// The names the reader maps come from the rows of MailFields marked MailFieldRead: a row's
// name has the row's index, its fallback name that index plus MailFieldCount.
enum { MappedNameSlots = 2 * MailFieldCount };

static int MappedNameOf(const char *line, const char *end)
{
    for (int i = 0; i < MailFieldCount; i++) {
        const MailField *field = &MailFields[i];
        if (!(field->flags & MailFieldRead))
            continue;
        if (HasHeaderName(line, end, field->name))
            return i;
        if (field->fallback && HasHeaderName(line, end, field->fallback))
            return MailFieldCount + i;
    }
    return -1;
}

// Whether the line at `line` is a header line a record may keep: its first byte can begin a
// field name (printable ASCII, not a space), and it is not a lone "." (the client would end the
// record there). Anything else in a header area is debris of a malformed file: an empty first
// line, a blank-led first line (written after another line it would join that line's value),
// or a line of other bytes (one starting with the UTF-8 byte order mark would turn the file
// into a UTF-8 mailbox if it came to stand first in it).
static int IsKeepableLine(const char *line, const char *end)
{
    unsigned char c = (unsigned char)HeaderCharAt(line, end);
    if (c < 0x21 || c > 0x7E)
        return 0;
    if (c == '.' && (!HeaderCharAt(line + 1, end) || IsCrLfAt(line + 1, end)))
        return 0;
    return 1;
}

// Walks the header lines of the record at `text` as FindHeader does (the first line, then each
// line start that is not a continuation, up to the empty line or the end). Notes the first line
// of each mapped name in `firstLine`; copies the other keepable lines to `out` when non-null,
// each ended by CR LF. Returns the length of the kept lines.
static long WalkHeaderLines(const char *text, const char *end, const char **firstLine, char *out)
{
    long kept = 0;
    const char *p = text;
    for (;;) {
        const char *next = NextHeaderLineWithin(p, end);
        int k = MappedNameOf(p, end);
        if (k >= 0) {
            if (firstLine && !firstLine[k])
                firstLine[k] = p;
        } else if (IsKeepableLine(p, end)) {
            long len = (long)(next - p);
            if (out)
                memcpy(out + kept, p, (size_t)len);
            kept += len;
            // Only the record's last line, cut by the end of the text, lacks its line end.
            if (len < 2 || next[-2] != '\r' || next[-1] != '\n') {
                if (out) {
                    out[kept] = '\r';
                    out[kept + 1] = '\n';
                }
                kept += 2;
            }
        }
        p = next;
        if (!HeaderCharAt(p, end) || IsCrLfAt(p, end))
            return kept;
    }
}

// Copies the value of the line at `line`, whose name is `name`, (folds kept) into *fieldOut;
// an absent line leaves the field null. Returns 0 when memory runs out.
static int TakeString(const char *line, const char *end, const char *name, char **fieldOut)
{
    if (!line)
        return 1;
    const char *value = FindHeaderWithin(line, end, name);
    long len = MeasureHeaderValueWithin(value, end, 1);
    char *copy = (char *)OsAllocUninit(len + 1);
    if (!copy)
        return 0;
    CopyHeaderValueWithin(value, end, copy, 1);
    *fieldOut = copy;
    return 1;
}

static int TakeNumber(const char *line, const char *end, const char *name, int defaultValue)
{
    return line ? HeaderIntWithin(line, end, name, defaultValue) : defaultValue;
}

// Fills the field of one row of MailFields from the lines `firstLine` found; the kept lines
// take `kept` bytes. Returns 0 when memory runs out.
static int FillField(MailRecord *record, const MailField *field, const char *const *firstLine,
                     const char *text, const char *end, long kept)
{
    int i = (int)(field - MailFields);
    const char *line = firstLine[i];
    const char *fallbackLine = field->fallback ? firstLine[MailFieldCount + i] : 0;
    switch (field->kind) {
    case MailFieldString:
        if (!(field->flags & MailFieldRead))
            return 1;
        if (!line && fallbackLine)
            return TakeString(fallbackLine, end, field->fallback, LocateString(record, field));
        return TakeString(line, end, field->name, LocateString(record, field));
    case MailFieldNumber: {
        if (!(field->flags & MailFieldRead))
            return 1;
        // A first-name value of -1 counts as absent, so the fallback decides.
        int value = TakeNumber(line, end, field->name, -1);
        if (value == -1) {
            if (field->fallback)
                value = TakeNumber(fallbackLine, end, field->fallback, 0);
            else if (field->partner >= 0)
                value = LookUpNumberAt(record, field->partner);
            else
                value = 0;
        }
        *LocateNumber(record, field) = value;
        return 1;
    }
    case MailFieldKeptLines: {
        if (kept == 0)
            return 1;
        char *lines = (char *)OsAllocUninit(kept + 1);
        if (!lines)
            return 0;
        WalkHeaderLines(text, end, 0, lines);
        lines[kept] = 0;
        *LocateString(record, field) = lines;
        return 1;
    }
    default:
        // The body is the fill pass's; what is held in memory only is derived below.
        return 1;
    }
}

MailRecord *ParseMailboxHeadersWithin(const char *text, const char *end)
{
    MailRecord *record = (MailRecord *)OsAlloc((long)sizeof(MailRecord));
    if (!record)
        return 0;
    // One walk over the header lines finds the first line of every mapped name; the value
    // taken from that line is the one FindHeader would find. The rows are filled in table
    // order, which puts the status before the mark that falls back to it.
    const char *firstLine[MappedNameSlots] = {0};
    long kept = WalkHeaderLines(text, end, firstLine, 0);
    for (int i = 0; i < MailFieldCount; i++)
        if (!FillField(record, &MailFields[i], firstLine, text, end, kept))
            goto fail;

    if (record->attach)
        record->multipart = 1;
    else if (record->contentType && StrPrefixNoCase(record->contentType, "multipart", 9) == 0)
        record->multipart = 1;
    return record;
fail:
    FreeMailRecord(record);
    return 0;
}

MailRecord *ParseMailboxHeaders(const char *text)
{
    return ParseMailboxHeadersWithin(text, 0);
}

// Finds the next CR LF at or after `p` before `end`; null when there is none.
static const char *FindCrLf(const char *p, const char *end)
{
    while (p < end) {
        const char *cr = (const char *)memchr(p, '\r', (size_t)(end - p));
        if (!cr || cr + 1 >= end)
            return 0;
        if (cr[1] == '\n')
            return cr;
        p = cr + 1;
    }
    return 0;
}

// Finds the first line that is a single "." at or after the line start `line`, before `end`,
// and returns its start. When there is none, returns null and sets *lastLine to the start of
// the line after the last CR LF (`line` itself when there is none).
static const char *FindTerminatorLine(const char *line, const char *end, const char **lastLine)
{
    const char *crlf;
    while ((crlf = FindCrLf(line, end)) != 0) {
        if (crlf - line == 1 && line[0] == '.')
            return line;
        line = crlf + 2;
    }
    *lastLine = line;
    return 0;
}

// Skips the CR and LF characters at `p`: blank lines before and between records carry nothing.
static const char *SkipLineEnds(const char *p, const char *end)
{
    while (p < end && (*p == '\r' || *p == '\n'))
        p++;
    return p;
}

// Finds the end of the body that starts at `body` (after its record's empty line): sets
// *bodyEnd to where its text ends and returns where the record ends, after its terminator line
// or at the end of the text.
//
// The body ends at the CR LF before the terminator line; the writer puts that CR LF back. A
// file cut off part-way (copied short, a disk that filled) lacks the terminator line or the
// end of its last line: the body then runs to the end of the text, without the final CR LF or
// lone CR of a cut line end, and a last line "." whose line end was cut is the terminator. So
// what the writer writes back is what the file held, its last line ended with CR LF and the
// terminator line completed.
static const char *FindRecordEnd(const char *body, const char *end, const char **bodyEnd)
{
    const char *last;
    const char *dot = FindTerminatorLine(body, end, &last);
    if (dot) {
        *bodyEnd = dot - 2;
        return dot + 3;
    }
    long lastLength = (long)(end - last);
    if ((lastLength == 1 && last[0] == '.') ||
        (lastLength == 2 && last[0] == '.' && last[1] == '\r')) {
        *bodyEnd = last - 2;
        return end;
    }
    *bodyEnd = end;
    if (lastLength == 0 && last - body >= 2)
        *bodyEnd = end - 2;
    else if (lastLength > 0 && end[-1] == '\r')
        *bodyEnd = end - 1;
    return end;
}

// Counts the records of a text that holds no NUL before `end`.
static int CountRecordsWithin(const char *text, const char *end)
{
    int count = 0;
    const char *p = SkipLineEnds(text, end);
    while (p < end) {
        count++;
        const char *last;
        const char *dot = FindTerminatorLine(p, end, &last);
        if (!dot)
            break;
        p = dot + 3;
    }
    return count;
}

int CountMailboxRecords(const char *text, long length)
{
    if (length <= 0)
        return 0;
    const char *nul = (const char *)memchr(text, 0, (size_t)length);
    return CountRecordsWithin(text, nul ? nul : text + length);
}

// Copies the `length` bytes at `text` into a new string; null when memory runs out.
static char *CopyBytes(const char *text, long length)
{
    char *copy = (char *)OsAllocUninit(length + 1);
    if (!copy)
        return 0;
    memcpy(copy, text, (size_t)length);
    copy[length] = 0;
    return copy;
}

// The bytes the records of a load were read from (the blank lines between them not counted),
// and those of them their bodies hold.
struct LoadedBytes {
    long long held;
    long long bodies;
};

// Reads the record that starts at `p` (its first byte, not a blank line, before `end`; the text
// holds no NUL) into *recordOut and adds to *bytes what it was read from. Returns where the
// record ends (after its terminator line), `end` when nothing after it is to be loaded, or
// null when memory runs out (*recordOut then null). With `inView` the body is borrowed from
// the text. With `more` 1 the text goes on after `end` (a window of a longer file): when the
// record's end is not found before `end` nothing is read, *recordOut is null and `p` itself
// is returned, for the caller to read further first.
static const char *ReadRecord(const char *p, const char *end, int inView, int more,
                              MailRecord **recordOut, LoadedBytes *bytes)
{
    *recordOut = 0;
    // Where the record ends is found first: each search is the first match going forward, so
    // one that succeeds before the window's end finds what it finds in the whole file.
    const char *body = FindBodyWithin(p, end);
    const char *bodyEnd = 0;
    const char *next = end;
    if (body) {
        const char *last;
        const char *dot = FindTerminatorLine(body, end, &last);
        if (dot) {
            // FindRecordEnd's own result for a terminator line it finds.
            bodyEnd = dot - 2;
            next = dot + 3;
        } else if (more) {
            return p;
        } else {
            next = FindRecordEnd(body, end, &bodyEnd);
        }
    } else if (more) {
        return p;
    }
    MailRecord *record = ParseMailboxHeadersWithin(p, end);
    if (!record)
        return 0;
    if (!body) {
        // No empty line up to the end: the record keeps its header fields and its state
        // numbers as read, and nothing after it is loaded.
        bytes->held += end - p;
        *recordOut = record;
        return end;
    }
    bytes->held += next - p;
    if (bodyEnd > body && inView) {
        // Read-only bytes of the view: the record borrows them and never writes them.
        record->body = (char *)body;
        record->bodyInView = (int)(bodyEnd - body);
    } else if (bodyEnd > body) {
        record->body = CopyBytes(body, (long)(bodyEnd - body));
        if (!record->body) {
            FreeMailRecord(record);
            return 0;
        }
        bytes->bodies += bodyEnd - body;
    }
    // A bodiless record whose X-Download is 1 was received in full with an empty body
    // (nPOP 1.2 reads it so) and keeps its numbers.
    if (!record->body && record->status < 5 && record->download != 1) {
        record->status = 0;
        if (record->mark != 3 && record->mark != 4 && record->mark != 6)
            record->mark = 0;
        record->download = 0;
    }
    *recordOut = record;
    return next;
}

// The second pass: fills the slots from the records of the text, which holds no NUL and starts
// at a record (not at a blank line), and adds to *bytesOut what they were read from. Returns 0
// when memory runs out for a record or a body.
static int FillRecords(MailList *list, const char *text, const char *end, LoadedBytes *bytesOut)
{
    const char *p = text;
    int i = 0;
    while (p < end) {
        // The first pass cut at every terminator line this pass can end a record at, so the
        // slots suffice; the test only guards the array.
        assert(i < list->recordCount);
        if (i >= list->recordCount)
            break;
        MailRecord *record;
        p = ReadRecord(p, end, list->bodiesInView, 0, &record, bytesOut);
        if (!p)
            return 0;
        list->records[i++] = record;
        p = SkipLineEnds(p, end);
    }
    return 1;
}

// Whether the loaded records would write back less than half of the bytes they were read
// from. A file that is no mailbox (a document, a program, a picture) loads as a record or two
// of debris: the append command would replace the file with them and the new records, so such
// a file is refused. A mailbox the client wrote loads back whole; what a foreign or damaged one
// loses (stray lines in a header, text after a record that lacks its empty line) stays far
// below half.
static int LosesMostOfText(const MailList *list, const LoadedBytes *bytes)
{
    // The writer writes every body whole, so bodies of half the text settle it without
    // measuring: in a real mailbox they do, and measuring walks every body again.
    if (2 * bytes->bodies >= bytes->held)
        return 0;
    long long written = 0;
    for (int i = 0; i < list->recordCount; i++)
        if (list->records[i])
            written += MeasureMailRecord(list->records[i]);
    return 2 * written < bytes->held;
}

// LoadMailboxText with the reason of a failure.
static int LoadText(MailList *list, const char *text, long length)
{
    list->records = 0;
    list->recordCount = 0;
    list->capacity = 0;
    list->utf8 = 0;
    if (length <= 0)
        return MailboxLoaded;
    // A NUL would end the text early and every byte after it would be lost when the append
    // command writes the list back.
    if (memchr(text, 0, (size_t)length))
        return MailboxHasNul;
    int utf8 = 0;
    const char *end = text + length;
    if (length >= Utf8ByteOrderMarkLength &&
        memcmp(text, Utf8ByteOrderMark, Utf8ByteOrderMarkLength) == 0) {
        text += Utf8ByteOrderMarkLength;
        utf8 = 1;
    }
    // Blank lines before the first record are skipped as those between records are, so a file
    // of nothing else loads as no record.
    text = SkipLineEnds(text, end);
    int count = CountRecordsWithin(text, end);
    if (count > 0) {
        list->records = (MailRecord **)OsAlloc((long)count * (long)sizeof(MailRecord *));
        if (!list->records)
            return MailboxOutOfMemory;
        list->recordCount = count;
        list->capacity = count;
        LoadedBytes bytes = {0, 0};
        if (!FillRecords(list, text, end, &bytes)) {
            ClearMailList(list);
            return MailboxOutOfMemory;
        }
        if (LosesMostOfText(list, &bytes)) {
            ClearMailList(list);
            return MailboxNotAMailbox;
        }
    }
    list->utf8 = utf8;
    return MailboxLoaded;
}

int LoadMailboxText(MailList *list, const char *text, long length)
{
    return LoadText(list, text, length) == MailboxLoaded;
}

// Maps the file at `path` and loads it; returns MailboxLoaded or the reason of a failure. The
// view, zeroed when nothing was mapped, is left in `view` for the caller to release.
static int LoadMappedFile(MailList *list, const char *path, OsMappedFile *view)
{
    memset(view, 0, sizeof *view);
    // A missing file, a directory and an empty file load nothing. QueryFileSize keeps only 32
    // bits: a larger file must not pass for an empty or small one, since the append command
    // would replace it with what the list holds.
    long long size = OsFileSize(path);
    if (size <= 0)
        return MailboxLoaded;
    if (size > LargestMailboxSize)
        return MailboxTooLarge;
    if (!OsMapFile(path, view))
        return MailboxUnreadable;
    // The file may have grown since its size was read.
    if (view->size > LargestMailboxSize)
        return MailboxTooLarge;
    return LoadText(list, view->data, (long)view->size);
}

int LoadMailboxEx(MailList *list, const char *path, int *reasonOut)
{
    OsMappedFile view;
    int reason = LoadMappedFile(list, path, &view);
    OsUnmapFile(&view);
    if (reasonOut)
        *reasonOut = reason;
    return reason == MailboxLoaded;
}

int LoadMailbox(MailList *list, const char *path)
{
    return LoadMailboxEx(list, path, 0);
}

int LoadMailboxInPlace(MailList *list, const char *path, OsMappedFile *viewOut)
{
    list->bodiesInView = 1;
    if (LoadMappedFile(list, path, viewOut) == MailboxLoaded)
        return 1;
    list->bodiesInView = 0;
    OsUnmapFile(viewOut);
    return 0;
}

// ---- Reading record by record -------------------------------------------------------------

struct MailboxStream {
    OsFile *file;
    char *window; // `capacity` bytes; the unread part of what was read is [next, end)
    long capacity;
    const char *next;
    const char *end;
    long long read; // bytes of the file read so far
    int atEnd;      // the whole file is in: the window's end is the file's
    int utf8;
    LoadedBytes bytes;
    // The bytes the last record was read from, and who is told before the window moves.
    const char *recordStart;
    long recordLength;
    void (*beforeMove)(void *context);
    void *moveContext;
};

// Moves the unread bytes to the window's start (a record that fills the window makes it twice
// as large) and reads on until the window is full or the file ends. Returns MailboxLoaded or
// why the file cannot be read on.
static int FillWindow(MailboxStream *stream)
{
    if (stream->beforeMove)
        stream->beforeMove(stream->moveContext);
    long kept = (long)(stream->end - stream->next);
    if (kept == stream->capacity) {
        if (stream->capacity > LargestMailboxSize / 2)
            return MailboxOutOfMemory;
        char *wider = (char *)OsRealloc(stream->window, stream->capacity * 2);
        if (!wider)
            return MailboxOutOfMemory;
        stream->next = wider + (stream->next - stream->window);
        stream->window = wider;
        stream->capacity *= 2;
    }
    memmove(stream->window, stream->next, (size_t)kept);
    stream->next = stream->window;
    long got = OsReadFilePiece(stream->file, stream->window + kept, stream->capacity - kept);
    if (got < 0)
        return MailboxUnreadable;
    stream->read += got;
    stream->end = stream->window + kept + got;
    stream->atEnd = kept + got < stream->capacity;
    // The file may have grown since its size was read.
    if (stream->read > LargestMailboxSize)
        return MailboxTooLarge;
    // A NUL would end the text early and every byte after it would be lost when the append
    // command writes the records back.
    if (memchr(stream->window + kept, 0, (size_t)got))
        return MailboxHasNul;
    return MailboxLoaded;
}

MailboxStream *OpenMailboxStream(const char *path, long window, int *utf8Out, int *reasonOut)
{
    *utf8Out = 0;
    *reasonOut = MailboxOutOfMemory;
    MailboxStream *stream = (MailboxStream *)OsAlloc((long)sizeof *stream);
    if (!stream)
        return 0;
    // A missing file, a directory and an empty file give no record, as they load nothing.
    long long size = OsFileSize(path);
    stream->atEnd = 1;
    if (size <= 0) {
        *reasonOut = MailboxLoaded;
        return stream;
    }
    int reason = MailboxTooLarge;
    if (size > LargestMailboxSize)
        goto fail;
    reason = MailboxUnreadable;
    stream->file = OsOpenFile(path);
    if (!stream->file)
        goto fail;
    reason = MailboxOutOfMemory;
    // The first window holds the byte order mark, if there is one.
    stream->capacity = window;
    if (stream->capacity < Utf8ByteOrderMarkLength)
        stream->capacity = Utf8ByteOrderMarkLength;
    stream->window = (char *)OsAllocUninit(stream->capacity);
    if (!stream->window)
        goto fail;
    stream->next = stream->end = stream->window;
    reason = FillWindow(stream);
    if (reason != MailboxLoaded)
        goto fail;
    if (stream->end - stream->next >= Utf8ByteOrderMarkLength &&
        memcmp(stream->next, Utf8ByteOrderMark, Utf8ByteOrderMarkLength) == 0) {
        stream->next += Utf8ByteOrderMarkLength;
        stream->utf8 = 1;
    }
    *utf8Out = stream->utf8;
    *reasonOut = MailboxLoaded;
    return stream;
fail:
    *reasonOut = reason;
    CloseMailboxStream(stream);
    return 0;
}

int ReadMailboxStream(MailboxStream *stream, MailRecord **recordOut, int *reasonOut)
{
    *recordOut = 0;
    *reasonOut = MailboxLoaded;
    for (;;) {
        // Blank lines before and between records are skipped; more may follow in the file.
        stream->next = SkipLineEnds(stream->next, stream->end);
        if (stream->next < stream->end) {
            const char *after =
                ReadRecord(stream->next, stream->end, 1, !stream->atEnd, recordOut, &stream->bytes);
            if (!after) {
                *reasonOut = MailboxOutOfMemory;
                return -1;
            }
            if (*recordOut) {
                stream->recordStart = stream->next;
                stream->recordLength = (long)(after - stream->next);
                stream->next = after;
                return 1;
            }
        } else if (stream->atEnd) {
            return 0;
        }
        int reason = FillWindow(stream);
        if (reason != MailboxLoaded) {
            *reasonOut = reason;
            return -1;
        }
    }
}

const char *MailboxStreamRecordBytes(const MailboxStream *stream, long *lengthOut)
{
    *lengthOut = stream->recordLength;
    return stream->recordStart;
}

void WatchMailboxStreamMoves(MailboxStream *stream, void (*beforeMove)(void *context),
                             void *context)
{
    stream->beforeMove = beforeMove;
    stream->moveContext = context;
}

int CheckMailboxStream(const MailboxStream *stream, long long writtenBack, int *reasonOut)
{
    // LosesMostOfText's rule, with what the records were written back as.
    *reasonOut = 2 * writtenBack < stream->bytes.held ? MailboxNotAMailbox : MailboxLoaded;
    return *reasonOut == MailboxLoaded;
}

void CloseMailboxStream(MailboxStream *stream)
{
    if (!stream)
        return;
    OsCloseFile(stream->file);
    OsFree(stream->window);
    OsFree(stream);
}
