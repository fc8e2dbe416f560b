// The mailbox writer: measure every record, format them all into one buffer of exactly that
// size, hand it to the platform's one-step file replacement.
#include "mailbox/mailbox_writer.h"

#include <assert.h>

#include "platform/platform.h"

static const char Utf8Mark[] = "\xEF\xBB\xBF";

// A buffer and a length both fit in 32 bits on the Windows target.
static const long long LargestMailbox = 0x7FFFFFFE;

int WriteMailbox(const char *path, const MailList *list)
{
    long long total = list->utf8 ? 3 : 0;
    for (int i = 0; i < list->recordCount; i++)
        if (list->records[i])
            total += MeasureMailRecord(list->records[i]);
    if (total > LargestMailbox)
        return 0;
    char *buffer = (char *)OsAllocUninit((long)total + 1);
    if (!buffer)
        return 0;
    char *end = buffer;
    *end = 0;
    if (list->utf8) {
        for (int i = 0; i < 3; i++)
            *end++ = Utf8Mark[i];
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
