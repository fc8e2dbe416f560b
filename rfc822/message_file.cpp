// The size of a message or mailbox file, taken from its directory entry.
#include "rfc822/message_file.h"

#include "common/whole_file.h"
#include "platform/platform.h"

int QueryFileSize(const char *path)
{
    long long size = FileSizeOf(path);
    if (size < 0)
        return -1;
    return (int)(unsigned int)(size & 0xFFFFFFFFll);
}
