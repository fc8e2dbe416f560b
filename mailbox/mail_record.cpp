// MailRecord and MailList: ownership, the one-slot growth of the list, and the mailbox format
// of one record, measured and formatted by the same walk so the two always agree.
#include "mailbox/mail_record.h"

#include <stdio.h>
#include <string.h>

#include "common/str.h"
#include "platform/platform.h"

MailList *CreateMailList(void)
{
    return (MailList *)OsAlloc((long)sizeof(MailList));
}

// The array's first size, and the largest one: its bytes must fit the heap's signed 32-bit
// sizes on the Windows target.
enum { FirstCapacity = 16, LargestCapacity = 0x7FFFFFFF / (int)sizeof(MailRecord *) };

int AddMailRecord(MailList *list, MailRecord *record)
{
    if (list->recordCount >= list->capacity) {
        int capacity = list->capacity;
        if (capacity >= LargestCapacity)
            return 0;
        // Growing by half keeps the copies linear in the number of records; when the heap
        // cannot give that much, one slot more is still tried.
        int wanted = capacity + capacity / 2;
        if (wanted < FirstCapacity)
            wanted = FirstCapacity;
        if (wanted > LargestCapacity)
            wanted = LargestCapacity;
        MailRecord **grown =
            (MailRecord **)OsRealloc(list->records, (long)wanted * (long)sizeof(MailRecord *));
        if (!grown && wanted > capacity + 1) {
            wanted = capacity + 1;
            grown =
                (MailRecord **)OsRealloc(list->records, (long)wanted * (long)sizeof(MailRecord *));
        }
        if (!grown)
            return 0;
        list->records = grown;
        list->capacity = wanted;
    }
    list->records[list->recordCount++] = record;
    return 1;
}

void FreeMailRecord(MailRecord *record)
{
    if (!record)
        return;
    char *strings[] = {
        record->from,        record->to,          record->cc,        record->bcc,
        record->date,        record->size,        record->subject,   record->replyTo,
        record->contentType, record->encoding,    record->messageId, record->uidl,
        record->inReplyTo,   record->references,  record->body,      record->mailBox,
        record->attach,      record->keptHeaders,
    };
    for (size_t i = 0; i < sizeof strings / sizeof strings[0]; i++)
        OsFree(strings[i]);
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

// Whether the body line starting at `line` is a single ".": the client would end the record
// there, so the writer doubles its dot.
static int IsDotLine(const char *line)
{
    return line[0] == '.' && (line[1] == 0 || (line[1] == '\r' && line[2] == '\n'));
}

// Copies `len` bytes to `out` + n when `out` is non-null; returns the new count.
static long Put(char *out, long n, const char *from, long len)
{
    if (out)
        memcpy(out + n, from, (size_t)len);
    return n + len;
}

// Walks the body, copying it to `out` when non-null with every "." line written as "..";
// returns the number of bytes it takes. Only line starts that hold a dot are looked at, so the
// body moves in long runs.
static long WalkBody(const char *body, char *out)
{
    long n = 0;
    const char *run = body;
    if (IsDotLine(body))
        n = Put(out, n, ".", 1);
    for (const char *p = strstr(body, "\r\n."); p; p = strstr(p + 2, "\r\n.")) {
        if (!IsDotLine(p + 2))
            continue;
        n = Put(out, n, run, (long)(p + 2 - run));
        n = Put(out, n, ".", 1);
        run = p + 2;
    }
    return Put(out, n, run, (long)strlen(run));
}

enum { NumberSize = 12 }; // "-2147483648" and its NUL

// The header lines of a record in their written order; `numbers` holds the decimal texts of
// no, status, mark and download, and a null value leaves a line out.
struct RecordLine {
    const char *name;
    const char *value;
};

enum { RecordLineCount = 20 };

static void CollectLines(const MailRecord *record, char numbers[4][NumberSize],
                         RecordLine lines[RecordLineCount])
{
    snprintf(numbers[0], NumberSize, "%d", record->no);
    snprintf(numbers[1], NumberSize, "%d", record->status);
    snprintf(numbers[2], NumberSize, "%d", record->mark);
    snprintf(numbers[3], NumberSize, "%d", record->download);
    const RecordLine table[RecordLineCount] = {
        {"From:", record->from},
        {"To:", record->to},
        {"Cc:", record->cc},
        {"Bcc:", record->bcc},
        {"Date:", record->date},
        {"Subject:", record->subject},
        {"Content-Length:", record->size},
        {"Reply-To:", record->replyTo},
        {"Content-Type:", record->contentType},
        {"Content-Transfer-Encoding:", record->encoding},
        {"Message-Id:", record->messageId},
        {"In-Reply-To:", record->inReplyTo},
        {"References:", record->references},
        {"X-UIDL:", record->uidl},
        {"X-MailBox:", record->mailBox},
        {"X-Attach:", record->attach},
        {"X-No:", numbers[0]},
        {"X-Status:", numbers[1]},
        {"X-Mark:", record->mark != record->status ? numbers[2] : 0},
        {"X-Download:", numbers[3]},
    };
    memcpy(lines, table, sizeof table);
}

// Lines before this index precede the kept header lines; the number lines follow them.
enum { KeptHeadersAt = 16 };

long MeasureMailRecord(const MailRecord *record)
{
    char numbers[4][NumberSize];
    RecordLine lines[RecordLineCount];
    CollectLines(record, numbers, lines);
    long total = 0;
    for (int i = 0; i < RecordLineCount; i++) {
        if (i == KeptHeadersAt && record->keptHeaders)
            total += (long)strlen(record->keptHeaders);
        total += HeaderLineSize(lines[i].name, lines[i].value);
    }
    total += 2;
    if (record->body && record->body[0])
        total += WalkBody(record->body, 0);
    return total + 5;
}

char *FormatMailRecord(char *out, const MailRecord *record)
{
    char numbers[4][NumberSize];
    RecordLine lines[RecordLineCount];
    CollectLines(record, numbers, lines);
    char *p = out;
    *p = 0;
    for (int i = 0; i < RecordLineCount; i++) {
        if (i == KeptHeadersAt)
            p = StrAppend(p, record->keptHeaders);
        p = FormatHeaderLine(lines[i].name, lines[i].value, p);
    }
    p = StrAppend(p, "\r\n");
    if (record->body && record->body[0])
        p += WalkBody(record->body, p);
    return StrAppend(p, "\r\n.\r\n");
}
