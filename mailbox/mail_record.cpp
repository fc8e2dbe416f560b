// MailRecord and MailList: the one table of the record's fields, ownership, the list's
// growth, and the mailbox format of one record, emitted by one walk that measures, formats
// and streams alike, so the three always agree.
#include "mailbox/mail_record.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "common/grow_array.h"
#include "common/limits.h"
#include "common/str.h"
#include "platform/platform.h"

#define MAIL_FIELD(member) ((int)offsetof(MailRecord, member))

enum { ReadUtf8 = MailFieldRead | MailFieldUtf8 };

// In the order of the mailbox file (the body after every header row); mark sits after the
// status it is compared with and falls back to.
const MailField MailFields[] = {
    {"From:", MailFieldString, MAIL_FIELD(from), ReadUtf8, 0, -1},
    {"To:", MailFieldString, MAIL_FIELD(to), ReadUtf8, 0, -1},
    {"Cc:", MailFieldString, MAIL_FIELD(cc), ReadUtf8, 0, -1},
    {"Bcc:", MailFieldString, MAIL_FIELD(bcc), ReadUtf8, 0, -1},
    {"Date:", MailFieldString, MAIL_FIELD(date), ReadUtf8, 0, -1},
    {"Subject:", MailFieldString, MAIL_FIELD(subject), ReadUtf8, 0, -1},
    {"Content-Length:", MailFieldString, MAIL_FIELD(size), ReadUtf8, 0, -1},
    {"Reply-To:", MailFieldString, MAIL_FIELD(replyTo), ReadUtf8, 0, -1},
    {"Content-Type:", MailFieldString, MAIL_FIELD(contentType), ReadUtf8, 0, -1},
    {"Content-Transfer-Encoding:", MailFieldString, MAIL_FIELD(encoding), ReadUtf8, 0, -1},
    {"Message-Id:", MailFieldString, MAIL_FIELD(messageId), ReadUtf8, 0, -1},
    {"In-Reply-To:", MailFieldString, MAIL_FIELD(inReplyTo), ReadUtf8, 0, -1},
    {"References:", MailFieldString, MAIL_FIELD(references), ReadUtf8, 0, -1},
    {"X-UIDL:", MailFieldString, MAIL_FIELD(uidl), ReadUtf8, 0, -1},
    {"X-MailBox:", MailFieldString, MAIL_FIELD(mailBox), ReadUtf8, 0, -1},
    {"X-Attach:", MailFieldString, MAIL_FIELD(attach), ReadUtf8, 0, -1},
    {0, MailFieldKeptLines, MAIL_FIELD(keptHeaders), MailFieldUtf8, 0, -1},
    {"X-No:", MailFieldNumber, MAIL_FIELD(no), MailFieldRead, "X-MailNo:", -1},
    {"X-Status:", MailFieldNumber, MAIL_FIELD(status), MailFieldRead, "X-MailStatus:", -1},
    {"X-Mark:", MailFieldNumber, MAIL_FIELD(mark), MailFieldRead, 0, MAIL_FIELD(status)},
    {"X-Download:", MailFieldNumber, MAIL_FIELD(download), MailFieldRead, "X-MailDownload:", -1},
    {0, MailFieldBody, MAIL_FIELD(body), 0, 0, MAIL_FIELD(bodyInView)},
    {0, MailFieldInMemory, MAIL_FIELD(multipart), 0, 0, -1},
    {0, MailFieldInMemory, MAIL_FIELD(bodyInView), 0, 0, -1},
    {0, MailFieldInMemory, MAIL_FIELD(markRow), 0, 0, -1},
};
static_assert(sizeof MailFields / sizeof MailFields[0] == MailFieldCount, "one row per field");

// Whether the record owns the string of this row (a borrowed body it does not).
static int OwnsString(const MailRecord *record, const MailField *field)
{
    if (field->kind == MailFieldBody)
        return field->partner < 0 || LookUpNumberAt(record, field->partner) == 0;
    return field->kind == MailFieldString || field->kind == MailFieldKeptLines;
}

MailList *CreateMailList(void)
{
    return (MailList *)OsAlloc((long)sizeof(MailList));
}

// The array's first size.
enum { FirstCapacity = 16 };

int AddMailRecord(MailList *list, MailRecord *record)
{
    if (list->recordCount >= list->capacity) {
        // When the heap cannot give the array half as many slots again, one slot more is
        // still tried.
        long needed = list->recordCount + 1L;
        long capacity = list->capacity;
        long slot = (long)sizeof(MailRecord *);
        MailRecord **grown =
            (MailRecord **)GrowItems(list->records, &capacity, needed, FirstCapacity, slot);
        if (!grown && GrowCapacity(list->capacity, needed, FirstCapacity, slot) > needed) {
            capacity = needed;
            grown = (MailRecord **)ResizeItems(list->records, capacity, slot);
        }
        if (!grown)
            return 0;
        list->records = grown;
        list->capacity = (int)capacity;
    }
    list->records[list->recordCount++] = record;
    return 1;
}

void FreeMailRecord(MailRecord *record)
{
    if (!record)
        return;
    for (int i = 0; i < MailFieldCount; i++)
        if (OwnsString(record, &MailFields[i]))
            OsFree(*LocateString(record, &MailFields[i]));
    OsFree(record);
}

void ClearMailList(MailList *list)
{
    if (!list)
        return;
    if (list->records) {
        for (int i = 0; i < list->recordCount; i++) {
            FreeMailRecord(list->records[i]);
            list->records[i] = 0;
        }
        OsFree(list->records);
    }
    list->records = 0;
    list->recordCount = 0;
    list->capacity = 0;
}

long HeaderLineSize(const char *name, const char *value)
{
    if (!value)
        return 0;
    return (long)(strlen(name) + strlen(value)) + 3;
}

char *FormatHeaderLine(const char *name, const char *value, char *out)
{
    if (!value)
        return out;
    return StrConcat(out, name, " ", value, "\r\n", StrEnd);
}

// Whether the body line starting at the dot `dot` is a single "." (up to `end`, the body's
// end): the client would end the record there, so the writer doubles its dot.
static int IsDotLine(const char *dot, const char *end)
{
    return dot + 1 == end || (end - dot >= 3 && dot[1] == '\r' && dot[2] == '\n');
}

// Counts the piece, and copies it when the sink copies: to `out` when it fits, else through
// `drain`.
static void Put(MailSink *sink, const char *bytes, long length)
{
    sink->length += length;
    if (!sink->out || length == 0)
        return;
    if (!sink->end || length <= sink->end - sink->out) {
        memcpy(sink->out, bytes, (size_t)length);
        sink->out += length;
        return;
    }
    if (!sink->drain(sink, bytes, length)) {
        sink->failed = 1;
        sink->out = 0;
    }
}

static void PutText(MailSink *sink, const char *text)
{
    Put(sink, text, (long)strlen(text));
}

static void PutLine(MailSink *sink, const char *name, const char *value)
{
    PutText(sink, name);
    Put(sink, " ", 1);
    PutText(sink, value);
    Put(sink, "\r\n", 2);
}

// Emits the `length` bytes of the body with every "." line written as "..". Only the dots are
// looked at, so the body moves in long runs, and the scan stays within the body's length.
static void PutBody(MailSink *sink, const char *body, long length)
{
    const char *end = body + length;
    const char *run = body;
    for (const char *dot = body; (dot = (const char *)memchr(dot, '.', (size_t)(end - dot))) != 0;
         dot++) {
        int atLineStart = dot == body || (dot - body >= 2 && dot[-2] == '\r' && dot[-1] == '\n');
        if (!atLineStart || !IsDotLine(dot, end))
            continue;
        Put(sink, run, (long)(dot - run));
        Put(sink, ".", 1);
        run = dot;
    }
    Put(sink, run, (long)(end - run));
}

// The byte order mark a loaded record's line of row `row` stood after (markRow).
static void PutMark(MailSink *sink, const MailRecord *record, int row)
{
    if (record->markRow == row + 1)
        Put(sink, Utf8ByteOrderMark, Utf8ByteOrderMarkLength);
}

enum { NumberSize = 12 }; // "-2147483648" and its NUL

void EmitMailRecord(MailSink *sink, const MailRecord *record)
{
    for (int i = 0; i < MailFieldCount; i++) {
        const MailField *field = &MailFields[i];
        switch (field->kind) {
        case MailFieldString: {
            const char *value = LookUpString(record, field);
            if (value) {
                PutMark(sink, record, i);
                PutLine(sink, field->name, value);
            }
            break;
        }
        case MailFieldKeptLines: {
            const char *lines = LookUpString(record, field);
            if (lines)
                PutText(sink, lines);
            break;
        }
        case MailFieldNumber: {
            int value = LookUpNumber(record, field);
            if (field->partner >= 0 && value == LookUpNumberAt(record, field->partner))
                break;
            char number[NumberSize];
            snprintf(number, sizeof number, "%d", value);
            PutMark(sink, record, i);
            PutLine(sink, field->name, number);
            break;
        }
        case MailFieldBody: {
            // The empty line ends the header; every header row stands before the body's.
            Put(sink, "\r\n", 2);
            const char *body = LookUpString(record, field);
            long length = field->partner >= 0 ? LookUpNumberAt(record, field->partner) : 0;
            if (body && length == 0)
                length = (long)strlen(body);
            if (body && length > 0)
                PutBody(sink, body, length);
            break;
        }
        default:
            break;
        }
    }
    Put(sink, "\r\n.\r\n", 5);
}

void PutMailBytes(MailSink *sink, const char *bytes, long length)
{
    Put(sink, bytes, length);
}

long MeasureMailRecord(const MailRecord *record)
{
    MailSink sink;
    memset(&sink, 0, sizeof sink);
    EmitMailRecord(&sink, record);
    return (long)sink.length;
}

char *FormatMailRecord(char *out, const MailRecord *record)
{
    MailSink sink;
    memset(&sink, 0, sizeof sink);
    sink.out = out;
    EmitMailRecord(&sink, record);
    *sink.out = 0;
    return sink.out;
}
