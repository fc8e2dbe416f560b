// The whole import over arbitrary message bytes: a record comes out, and it formats to exactly
// the size it measures, with no "." line that would end it early. No header field holds a CR
// or an LF but as a fold (CR LF and a blank), so the message cannot write lines of its own
// into the mailbox: read back, the record is one record with the same fields, no header line
// the importer did not write, and its own state numbers.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "import/message_import.h"
#include "mailbox/mail_record.h"
#include "mailbox/mailbox_reader.h"
#include "platform/platform.h"

namespace
{

void Check(bool ok)
{
    if (!ok)
        abort();
}

// The header strings of a record, in the writer's order.
void HeaderStrings(const MailRecord *r, const char *out[16])
{
    const char *fields[16] = {r->from,        r->to,       r->cc,        r->bcc,
                              r->date,        r->subject,  r->size,      r->replyTo,
                              r->contentType, r->encoding, r->messageId, r->inReplyTo,
                              r->references,  r->uidl,     r->mailBox,   r->attach};
    memcpy(out, fields, sizeof fields);
}

// A CR or an LF other than in a fold.
bool HasLineBreak(const char *value)
{
    for (const char *p = value; *p; p++) {
        if (*p != '\r' && *p != '\n')
            continue;
        if (p[0] == '\r' && p[1] == '\n' && (p[2] == ' ' || p[2] == '\t')) {
            p += 2;
            continue;
        }
        return true;
    }
    return false;
}

// A value as the reader gives it back: the writer puts a space after the colon and the reader
// skips every blank there, so leading blanks do not survive.
std::string AsRead(const char *value)
{
    if (!value)
        return std::string("\0absent", 7);
    while (*value == ' ' || *value == '\t')
        value++;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = (char *)malloc(size + 1);
    memcpy(text, data, size);
    text[size] = 0;
    MailRecord *record = ImportMessageRecord(text, (long)size, 0, 0);
    Check(record != 0);
    const char *fields[16];
    HeaderStrings(record, fields);
    for (const char *field : fields)
        Check(!field || !HasLineBreak(field));
    // No field but the identifiers holds a control character, a tab or a NUL's space among
    // them: nPOP draws them as boxes, and its charset reader skips spaces only.
    for (const char *field : {record->from, record->to, record->cc, record->subject,
                              record->replyTo, record->contentType, record->date, record->encoding})
        for (const char *p = field; p && *p; p++)
            Check((unsigned char)*p >= 0x20);
    // Into a UTF-8 list the same message gives a record of the same state, whose fields hold
    // no line break either.
    MailRecord *utf8 = ImportMessageRecord(text, (long)size, 1, 0);
    Check(utf8 && utf8->status == record->status);
    const char *utf8Fields[16];
    HeaderStrings(utf8, utf8Fields);
    for (const char *field : utf8Fields)
        Check(!field || !HasLineBreak(field));
    FreeMailRecord(utf8);

    long measured = MeasureMailRecord(record);
    char *out = (char *)malloc((size_t)measured + 1);
    char *end = FormatMailRecord(out, record);
    Check(end - out == measured && *end == 0);
    // Only the terminator may be a lone "." line.
    const char *dot = strstr(out, "\r\n.\r\n");
    Check(dot && dot + 5 == end);

    MailList *loaded = CreateMailList();
    int utf8Mark = 0, reason = 0;
    MailboxStream *stream = OpenMailboxTextStream(out, measured, &utf8Mark, &reason);
    Check(loaded && stream && LoadMailboxStream(loaded, stream, 0) == 1 &&
          loaded->recordCount == 1);
    CloseMailboxStream(stream);
    const MailRecord *back = loaded->records[0];
    Check(back && !back->keptHeaders);
    const char *backFields[16];
    HeaderStrings(back, backFields);
    for (int i = 0; i < 16; i++)
        Check(AsRead(fields[i]) == AsRead(backFields[i]));
    Check(back->status == record->status && back->mark == record->mark &&
          back->download == record->download && back->no == record->no);
    Check(std::string(back->body ? back->body : "") == (record->body ? record->body : ""));

    ClearMailList(loaded);
    OsFree(loaded);
    free(out);
    FreeMailRecord(record);
    free(text);
    return 0;
}
