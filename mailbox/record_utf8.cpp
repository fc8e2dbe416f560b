// Header fields of a record in UTF-8.
#include "mailbox/record_utf8.h"

#include <string.h>

#include "mailbox/mail_record.h"
#include "platform/platform.h"

int ConvertRecordToUtf8(MailRecord *record)
{
    char *converted[MailFieldCount] = {0};
    // All or nothing, so a record never mixes encodings in its own header either.
    for (int i = 0; i < MailFieldCount; i++) {
        const MailField *field = &MailFields[i];
        const char *value = (field->flags & MailFieldUtf8) ? LookUpString(record, field) : 0;
        if (!value)
            continue;
        converted[i] = OsConvertToUtf8(value, (long)strlen(value), OsCodePageAnsi, 0);
        if (!converted[i]) {
            for (int j = 0; j < i; j++)
                OsFree(converted[j]);
            return 0;
        }
    }
    for (int i = 0; i < MailFieldCount; i++) {
        if (!converted[i])
            continue;
        char **field = LocateString(record, &MailFields[i]);
        OsFree(*field);
        *field = converted[i];
    }
    return 1;
}
