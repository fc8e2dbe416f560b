// The mailbox writer: measure every record, format them all into one buffer of exactly that
// size, hand it to the platform's one-step file replacement.
#include "mailbox/mailbox_writer.h"

#include <assert.h>

#include "common/limits.h"
#include "platform/platform.h"

int WriteMailbox(const char *path, const MailList *list)
{
    long long total = list->utf8 ? Utf8ByteOrderMarkLength : 0;
    for (int i = 0; i < list->recordCount; i++)
        if (list->records[i])
            total += MeasureMailRecord(list->records[i]);
    if (total > LargestMailboxSize)
        return 0;
    char *buffer = (char *)OsAllocUninit((long)total + 1);
    if (!buffer)
        return 0;
    char *end = buffer;
    *end = 0;
    if (list->utf8) {
        for (int i = 0; i < Utf8ByteOrderMarkLength; i++)
            *end++ = Utf8ByteOrderMark[i];
        *end = 0;
    }
    for (int i = 0; i < list->recordCount; i++)
        if (list->records[i])
            end = FormatMailRecord(end, list->records[i]);
    assert(end - buffer == total);
    int ok = OsReplaceFile(path, buffer, (long)total);
    OsFree(buffer);
    return ok;
}
