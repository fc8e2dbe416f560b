// Header fields of a record in UTF-8.
#include "mailbox/record_utf8.h"

#include <string.h>

#include "mailbox/mail_record.h"
#include "platform/platform.h"

int ConvertRecordToUtf8(MailRecord *record)
{
    char **fields[] = {&record->from,        &record->to,        &record->cc,
                       &record->bcc,         &record->date,      &record->size,
                       &record->subject,     &record->replyTo,   &record->contentType,
                       &record->encoding,    &record->messageId, &record->uidl,
                       &record->inReplyTo,   &record->references, &record->mailBox,
                       &record->attach,      &record->keptHeaders};
    for (char **field : fields) {
        if (!*field)
            continue;
        char *converted = OsAnsiToUtf8(*field, (long)strlen(*field), 0);
        if (!converted)
            return 0;
        OsFree(*field);
        *field = converted;
    }
    return 1;
}
