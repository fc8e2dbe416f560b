// Bare LF to CR LF, for message files copied from Unix machines.
#include "rfc822/line_ends.h"

#include <limits.h>
#include <string.h>

#include "common/byte_scan.h"
#include "platform/platform.h"

// The number of line feeds in the text that no carriage return precedes; with `firstOnly`,
// a number above 0 as soon as there is one.
static long CountBareLineFeeds(const char *text, long length, int firstOnly)
{
    if (length <= 0)
        return 0;
    long first = text[0] == '\n';
    if (first && firstOnly)
        return 1;
    return first + CountBytePairs(text, 1, length, {'\r', 0, '\n', 1}, firstOnly);
}

int HasBareLineFeed(const char *text, long length)
{
    return CountBareLineFeeds(text, length, 1) != 0;
}

char *MakeCrLfLineEnds(const char *text, long length, long *lengthOut)
{
    long bare = CountBareLineFeeds(text, length, 0);
    if (bare > LONG_MAX - 1 - length)
        return 0;
    long newLength = length + bare;
    char *out = (char *)OsAllocUninit(newLength + 1);
    if (!out)
        return 0;
    char *q = out;
    const char *end = text + length;
    const char *p = text;
    while (p < end) {
        const char *lf = (const char *)memchr(p, '\n', (size_t)(end - p));
        if (!lf) {
            memcpy(q, p, (size_t)(end - p));
            q += end - p;
            break;
        }
        memcpy(q, p, (size_t)(lf - p));
        q += lf - p;
        if (lf == text || lf[-1] != '\r')
            *q++ = '\r';
        *q++ = '\n';
        p = lf + 1;
    }
    *q = 0;
    *lengthOut = newLength;
    return out;
}
