// Bare LF to CR LF, for message files copied from Unix machines.
#include "rfc822/line_ends.h"

#include <limits.h>
#include <string.h>

#include "platform/platform.h"

// The first line feed at or after `from` that no carriage return precedes, or null.
static const char *FindBareLineFeed(const char *text, const char *from, const char *end)
{
    while (from < end) {
        const char *lf = (const char *)memchr(from, '\n', (size_t)(end - from));
        if (!lf)
            return 0;
        if (lf == text || lf[-1] != '\r')
            return lf;
        from = lf + 1;
    }
    return 0;
}

// The number of line feeds in the text that no carriage return precedes.
static long CountBareLineFeeds(const char *text, long length)
{
    long count = 0;
    for (const char *lf = text; (lf = FindBareLineFeed(text, lf, text + length)) != 0; lf++)
        count++;
    return count;
}

int HasBareLineFeed(const char *text, long length)
{
    // Every byte is looked at, in blocks, with no branch a byte: the compiler then tests many
    // at once, where a search for each line's LF would stop at every line of the message.
    enum { Block = 4096 };
    const unsigned char *t = (const unsigned char *)text;
    if (length > 0 && t[0] == '\n')
        return 1;
    for (long start = 1; start < length; start += Block) {
        long end = length - start > Block ? start + Block : length;
        unsigned char bare = 0;
        for (long i = start; i < end; i++)
            bare |= (unsigned char)((t[i] == '\n') & (t[i - 1] != '\r'));
        if (bare)
            return 1;
    }
    return 0;
}

char *MakeCrLfLineEnds(const char *text, long length, long *lengthOut)
{
    long bare = CountBareLineFeeds(text, length);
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
