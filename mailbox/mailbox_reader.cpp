// The mailbox reader: the file is mapped read-only and scanned in place, in two passes (count
// the records, then fill the slot array allocated once at that size). The mapped view has no
// NUL after its last byte, so every scan here is bounded by the view's end.
#include "mailbox/mailbox_reader.h"

#include <assert.h>
#include <string.h>

#include "common/str.h"
#include "rfc822/header_scan.h"
#include "platform/platform.h"

// Newer nPOP versions write their mailbox files as UTF-8 and mark them so.
static const char Utf8Mark[] = "\xEF\xBB\xBF";

// A view and every length in it must fit in 32 bits on the Windows target.
static const long long LargestMailbox = 0x7FFFFFFF;

// The names the reader maps to fields, the fallbacks included: the sixteen strings in the order
// they are taken, then the numbers.
enum {
    NameXNo = 16,
    NameXMailNo,
    NameXStatus,
    NameXMailStatus,
    NameXMark,
    NameXDownload,
    NameXMailDownload,
    MappedNameCount,
    StringFieldCount = NameXNo
};

static const char *const MappedNames[MappedNameCount] = {
    "Subject:",
    "From:",
    "To:",
    "Cc:",
    "Bcc:",
    "Date:",
    "Content-Length:",
    "Reply-To:",
    "Content-Type:",
    "Content-Transfer-Encoding:",
    "Message-Id:",
    "In-Reply-To:",
    "References:",
    "X-UIDL:",
    "X-MailBox:",
    "X-Attach:",
    "X-No:",
    "X-MailNo:",
    "X-Status:",
    "X-MailStatus:",
    "X-Mark:",
    "X-Download:",
    "X-MailDownload:",
};


static int MappedNameOf(const char *line, const char *end)
{
    for (int k = 0; k < MappedNameCount; k++)
        if (HasHeaderName(line, end, MappedNames[k]))
            return k;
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

// Copies the value of the line at `line` (folds kept) into *fieldOut; an absent line leaves the
// field null. Returns 0 when memory runs out.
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

MailRecord *ParseMailboxHeadersWithin(const char *text, const char *end)
{
    MailRecord *record = (MailRecord *)OsAlloc((long)sizeof(MailRecord));
    if (!record)
        return 0;
    // One walk over the header lines finds the first line of every mapped name; the value
    // taken from that line is the one FindHeader would find.
    const char *firstLine[MappedNameCount] = {0};
    long kept = WalkHeaderLines(text, end, firstLine, 0);
    char **strings[StringFieldCount] = {
        &record->subject,     &record->from,     &record->to,        &record->cc,
        &record->bcc,         &record->date,     &record->size,      &record->replyTo,
        &record->contentType, &record->encoding, &record->messageId, &record->inReplyTo,
        &record->references,  &record->uidl,     &record->mailBox,   &record->attach,
    };
    for (int k = 0; k < StringFieldCount; k++)
        if (!TakeString(firstLine[k], end, MappedNames[k], strings[k]))
            goto fail;
    if (kept > 0) {
        record->keptHeaders = (char *)OsAllocUninit(kept + 1);
        if (!record->keptHeaders)
            goto fail;
        WalkHeaderLines(text, end, 0, record->keptHeaders);
        record->keptHeaders[kept] = 0;
    }

    // A first-name value of -1 counts as absent, so the fallback name decides.
    record->no = TakeNumber(firstLine[NameXNo], end, MappedNames[NameXNo], -1);
    if (record->no == -1)
        record->no = TakeNumber(firstLine[NameXMailNo], end, MappedNames[NameXMailNo], 0);
    record->status = TakeNumber(firstLine[NameXStatus], end, MappedNames[NameXStatus], -1);
    if (record->status == -1)
        record->status =
            TakeNumber(firstLine[NameXMailStatus], end, MappedNames[NameXMailStatus], 0);
    record->mark = TakeNumber(firstLine[NameXMark], end, MappedNames[NameXMark], -1);
    if (record->mark == -1)
        record->mark = record->status;
    record->download = TakeNumber(firstLine[NameXDownload], end, MappedNames[NameXDownload], -1);
    if (record->download == -1)
        record->download =
            TakeNumber(firstLine[NameXMailDownload], end, MappedNames[NameXMailDownload], 0);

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

// Counts the records of a text that holds no NUL before `end`.
static int CountRecordsWithin(const char *text, const char *end)
{
    int count = 0;
    const char *p = text;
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

// The second pass: fills the slots from the records of the text, which holds no NUL. Returns 0
// when memory runs out for a record or a body.
static int FillRecords(MailList *list, const char *text, const char *end)
{
    const char *p = text;
    int i = 0;
    while (p < end) {
        // The first pass cut at every terminator line this pass can end a record at, so the
        // slots suffice; the test only guards the array.
        assert(i < list->recordCount);
        if (i >= list->recordCount)
            break;
        MailRecord *record = ParseMailboxHeadersWithin(p, end);
        if (!record)
            return 0;
        list->records[i++] = record;
        const char *body = FindBodyWithin(p, end);
        if (!body) {
            // No empty line up to the end: the record keeps its header fields and its state
            // numbers as read, and nothing after it is loaded.
            return 1;
        }
        // Without a terminator line the body ends at its last line end.
        const char *bodyEnd;
        const char *next = end;
        const char *dot = FindTerminatorLine(body, end, &bodyEnd);
        if (dot) {
            bodyEnd = dot - 2;
            next = dot + 3;
            while (next < end && (*next == '\r' || *next == '\n'))
                next++;
        }
        if (bodyEnd > body) {
            record->body = CopyBytes(body, (long)(bodyEnd - body));
            if (!record->body)
                return 0;
        }
        // A bodiless record whose X-Download is 1 was received in full with an empty body
        // (nPOP 1.2 reads it so) and keeps its numbers.
        if (!record->body && record->status < 5 && record->download != 1) {
            record->status = 0;
            if (record->mark != 3 && record->mark != 4 && record->mark != 6)
                record->mark = 0;
            record->download = 0;
        }
        p = next;
    }
    return 1;
}

int LoadMailboxText(MailList *list, const char *text, long length)
{
    list->records = 0;
    list->recordCount = 0;
    list->capacity = 0;
    list->utf8 = 0;
    if (length <= 0)
        return 1;
    // A NUL would end the text early and every byte after it would be lost when the append
    // command writes the list back.
    if (memchr(text, 0, (size_t)length))
        return 0;
    int utf8 = 0;
    if (length >= 3 && memcmp(text, Utf8Mark, 3) == 0) {
        text += 3;
        length -= 3;
        utf8 = 1;
    }
    int count = CountRecordsWithin(text, text + length);
    if (count > 0) {
        list->records = (MailRecord **)OsAlloc((long)count * (long)sizeof(MailRecord *));
        if (!list->records)
            return 0;
        list->recordCount = count;
        list->capacity = count;
        if (!FillRecords(list, text, text + length)) {
            ClearMailList(list);
            return 0;
        }
    }
    list->utf8 = utf8;
    return 1;
}

int LoadMailbox(MailList *list, const char *path)
{
    long long size = OsFileSize(path);
    if (size <= 0)
        return 1;
    // QueryFileSize keeps only 32 bits: a larger file must not pass for an empty or small one,
    // since the append command would replace it with what the list holds.
    if (size > LargestMailbox)
        return 0;
    OsMappedFile view;
    if (!OsMapFile(path, &view))
        return 0;
    int ok = 0;
    if (view.size <= LargestMailbox)
        ok = LoadMailboxText(list, view.data, (long)view.size);
    OsUnmapFile(&view);
    return ok;
}
