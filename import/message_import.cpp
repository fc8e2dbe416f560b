// Message import: the field mapping from a host message to a MailRecord.
#include "import/message_import.h"

#include <string.h>

#include "common/str.h"
#include "import/date_normalize.h"
#include "rfc822/header_scan.h"
#include "rfc822/message_file.h"
#include "import/mime_decode.h"
#include "mailbox/mail_record.h"
#include "platform/platform.h"

enum { DateSize = 256 };

int ImportMessage(MailList *list, const char *path)
{
    char *text = ReadMessageFile(path, QueryFileSize(path));
    // An unreadable message is imported as an empty one: the user still sees a record for it.
    int result = ImportMessageText(list, text ? text : "");
    OsFree(text);
    return result;
}

int ImportMessageText(MailList *list, const char *text)
{
    return ImportMessageTextEx(list, text, 0);
}

// 1 when the message's Message-Id value holds a "<" with a ">" after it: DeriveMessageId then
// takes it. Reads the value in place, so the answer needs no memory.
static int HasBracketedMessageId(const char *text)
{
    const char *value = FindHeader(text, "Message-Id:");
    if (!value)
        return 0;
    const char *end = NextHeaderLine(value);
    const char *open = 0;
    for (const char *p = value; p < end; p++) {
        if (*p == '<' && !open)
            open = p;
        else if (*p == '>' && open)
            return 1;
    }
    return 0;
}

int ImportMessageTextEx(MailList *list, const char *text, ImportFacts *factsOut)
{
    if (factsOut)
        memset(factsOut, 0, sizeof *factsOut);
    MailRecord *record = (MailRecord *)OsAlloc((long)sizeof(MailRecord));
    if (!record)
        return 0;
    // Every step of the build degrades when memory runs out (a field left out, a body kept
    // encoded) and goes on.
    long failures = OsAllocFailures();
    BuildMailRecord(record, text);
    if (factsOut) {
        factsOut->incomplete = OsAllocFailures() != failures;
        factsOut->derivedId = !HasBracketedMessageId(text) && !(record->uidl && record->uidl[0]);
    }
    if (!AddMailRecord(list, record))
        FreeMailRecord(record);
    return 1;
}

char *ReadMessageFile(const char *path, int size)
{
    if (size < 0)
        return 0;
    return OsReadFile(path, size);
}

void GetDecodedHeader(const char *text, const char *name, char **field, int join)
{
    *field = 0;
    char *raw = 0;
    if (join)
        JoinHeaders(text, name, &raw);
    else
        ExtractHeader(text, name, &raw);
    if (!raw)
        return;
    *field = DecodeHeaderValue(raw);
    OsFree(raw);
}

void KeepBracketed(char *text)
{
    if (!text)
        return;
    char *open = strchr(text, '<');
    char *close = open ? strchr(open, '>') : 0;
    if (!close) {
        text[0] = 0;
        return;
    }
    size_t len = (size_t)(close - open) + 1;
    memmove(text, open, len);
    text[len] = 0;
}

// Start of a raw header value that holds something, or null; the value itself is taken over.
static char *NonEmpty(char *value)
{
    if (value && !value[0]) {
        OsFree(value);
        return 0;
    }
    return value;
}

char *DeriveMessageId(const char *text)
{
    char *id = 0;
    ExtractHeader(text, "Message-Id:", &id);
    KeepBracketed(id);
    if ((id = NonEmpty(id)) != 0)
        return id;
    ExtractHeader(text, "X-UIDL:", &id);
    if ((id = NonEmpty(id)) != 0)
        return id;

    // The last resort is the Date and From texts as written in the message, not the
    // rewritten date nor the decoded sender.
    char *date = 0;
    char *from = 0;
    long dateLen = ExtractHeader(text, "Date:", &date);
    long fromLen = ExtractHeader(text, "From:", &from);
    id = (char *)OsAllocUninit(dateLen + fromLen + 2);
    if (id)
        StrConcat(id, date ? date : "", ".", from ? from : "", StrEnd);
    OsFree(date);
    OsFree(from);
    return id;
}

// Where the selected reference segment starts (see MeasureReferenceId).
static const char *ReferenceSegment(const char *value, int which)
{
    const char *last = value;
    const char *before = value;
    for (const char *p = value; *p; p++) {
        if (*p != '>')
            continue;
        const char *next = p + 1;
        while (*next == ' ' || *next == '\t')
            next++;
        if (*next) {
            before = last;
            last = next;
        }
    }
    return which == 0 ? last : before;
}

int MeasureReferenceId(const char *value, int which)
{
    return (int)strlen(ReferenceSegment(value, which));
}

int CopyReferenceId(const char *value, char *destination, int which)
{
    strcpy(destination, ReferenceSegment(value, which));
    KeepBracketed(destination);
    return 1;
}

static char *NewReferenceId(const char *value, int which)
{
    char *id = (char *)OsAllocUninit(MeasureReferenceId(value, which) + 1);
    if (id)
        CopyReferenceId(value, id, which);
    return id;
}

// In-Reply-To keeps the parent's identifier and References one more: the last reference when
// it is not already the parent, else the one before it.
static void ApplyReferencesRule(MailRecord *record, const char *text)
{
    char *last = 0;
    char *previous = 0;
    char *raw = 0;
    ExtractHeader(text, "References:", &raw);
    if (raw) {
        last = NewReferenceId(raw, 0);
        previous = NewReferenceId(raw, 1);
        if (previous && last && StrEqual(previous, last) == 0) {
            OsFree(previous);
            previous = 0;
        }
        OsFree(raw);
    }

    char *parent = record->inReplyTo;
    if (!parent || !parent[0]) {
        OsFree(parent);
        record->inReplyTo = last;
        record->references = previous;
        last = previous = 0;
    } else if (!last || StrEqual(last, parent) == 0) {
        record->references = previous;
        previous = 0;
    } else {
        record->references = last;
        last = 0;
    }
    OsFree(last);
    OsFree(previous);
}

void SetRecordBody(MailRecord *record, const char *text)
{
    const char *body = FindBody(text);
    if (!body || !body[0])
        return;
    int plain = 0;
    char *decoded = DecodeBody(record->contentType, record->encoding, body, &plain);
    if (!decoded)
        return;
    if (plain) {
        // The stored body is in plain form: its transfer encoding no longer applies.
        OsFree(record->encoding);
        record->encoding = 0;
    }
    OsFree(record->body);
    record->body = decoded;
    // An imported message is complete: nPOP greys a record whose X-Download is 0 as only
    // partly received.
    record->status = 1;
    record->mark = 1;
    record->download = 1;
}

int BuildMailRecord(MailRecord *record, const char *text)
{
    GetDecodedHeader(text, "Subject:", &record->subject, 0);
    GetDecodedHeader(text, "From:", &record->from, 0);
    GetDecodedHeader(text, "To:", &record->to, 1);
    GetDecodedHeader(text, "Cc:", &record->cc, 1);
    GetDecodedHeader(text, "Reply-To:", &record->replyTo, 0);
    GetDecodedHeader(text, "Content-Type:", &record->contentType, 0);

    if (record->contentType && StrPrefixNoCase(record->contentType, "multipart", 9) == 0)
        record->multipart = 1;
    else
        ExtractHeader(text, "Content-Transfer-Encoding:", &record->encoding);

    char *rawDate = 0;
    ExtractHeader(text, "Date:", &rawDate);
    if (rawDate) {
        record->date = (char *)OsAlloc(DateSize);
        if (record->date)
            NormalizeDate(rawDate, record->date);
        OsFree(rawDate);
    }

    record->messageId = DeriveMessageId(text);
    ExtractHeader(text, "X-UIDL:", &record->uidl);
    ExtractHeader(text, "In-Reply-To:", &record->inReplyTo);
    KeepBracketed(record->inReplyTo);
    ApplyReferencesRule(record, text);
    SetRecordBody(record, text);
    return 1;
}
