// The whole import over arbitrary message bytes: a record comes out, and it formats to exactly
// the size it measures, with no "." line that would end it early.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "import/message_import.h"
#include "mailbox/mail_record.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = (char *)malloc(size + 1);
    memcpy(text, data, size);
    text[size] = 0;
    MailList *list = CreateMailList();
    if (!list || ImportMessageText(list, text) != 1 || list->recordCount != 1)
        abort();
    const MailRecord *record = list->records[0];
    long measured = MeasureMailRecord(record);
    char *out = (char *)malloc((size_t)measured + 1);
    char *end = FormatMailRecord(out, record);
    if (end - out != measured || *end != 0)
        abort();
    // Only the terminator may be a lone "." line.
    const char *dot = strstr(out, "\r\n.\r\n");
    if (!dot || dot + 5 != end)
        abort();
    free(out);
    ClearMailList(list);
    OsFree(list);
    free(text);
    return 0;
}
