// Header fields of a record in UTF-8.
#include "mailbox/record_utf8.h"

#include <string.h>

#include "mailbox/mail_record.h"
#include "platform/platform.h"

int ConvertRecordToUtf8(MailRecord *record)
{
    char **fields[] = {&record->from,      &record->to,         &record->cc,
                       &record->bcc,       &record->date,       &record->size,
                       &record->subject,   &record->replyTo,    &record->contentType,
                       &record->encoding,  &record->messageId,  &record->uidl,
                       &record->inReplyTo, &record->references, &record->mailBox,
                       &record->attach,    &record->keptHeaders};
    enum { FieldCount = sizeof fields / sizeof fields[0] };
    char *converted[FieldCount] = {0};
    // All or nothing, so a record never mixes encodings in its own header either.
    for (int i = 0; i < FieldCount; i++) {
        if (!*fields[i])
            continue;
        converted[i] = OsAnsiToUtf8(*fields[i], (long)strlen(*fields[i]), 0);
        if (!converted[i]) {
            for (int j = 0; j < i; j++)
                OsFree(converted[j]);
            return 0;
        }
    }
    for (int i = 0; i < FieldCount; i++) {
        if (!converted[i])
            continue;
        OsFree(*fields[i]);
        *fields[i] = converted[i];
    }
    return 1;
}
