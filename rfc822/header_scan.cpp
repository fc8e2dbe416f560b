// Header field scanning over RFC 822 text, in place. Every scan reads characters through
// CharAt, which reports the text's end (a NUL, or the bound of a mapped file) as a NUL, so no
// scan reads past either.
#include "rfc822/header_scan.h"

#include <string.h>

#include "common/str.h"
#include "platform/platform.h"


static int IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

static int IsAsciiLetter(char c)
{
    c = FoldAscii(c);
    return c >= 'a' && c <= 'z';
}

// Whether the line at `p` starts with `name`, ignoring case in the user's locale. A line
// shorter than the name never matches. The bytes are looked at first: a text equal to the name
// but for the case of ASCII letters matches, and one that first differs from it at two
// different ASCII letters cannot match in any locale; only other texts need the locale's
// comparison. The mailbox reader tries many names on every line, so this matters.
static int StartsWithName(const char *p, const char *end, const char *name)
{
    long i = 0;
    for (; name[i]; i++) {
        char c = HeaderCharAt(p + i, end);
        if (!c)
            return 0;
        if (FoldAscii(c) != FoldAscii(name[i]))
            break;
    }
    if (!name[i])
        return 1;
    if (IsAsciiLetter(p[i]) && IsAsciiLetter(name[i]))
        return 0;
    long len = i;
    for (; name[len]; len++)
        if (!HeaderCharAt(p + len, end))
            return 0;
    return OsCompareText(p, len, name, len, 1) == 0;
}

int HasHeaderName(const char *line, const char *end, const char *name)
{
    return StartsWithName(line, end, name);
}

const char *NextHeaderLineWithin(const char *position, const char *end)
{
    const char *p = position;
    for (;;) {
        char c = HeaderCharAt(p, end);
        if (!c)
            return p;
        if (c == '\r' && HeaderCharAt(p + 1, end) == '\n') {
            p += 2;
            if (!IsBlank(HeaderCharAt(p, end)))
                return p;
            continue;
        }
        p++;
    }
}

const char *NextHeaderLine(const char *position)
{
    return NextHeaderLineWithin(position, 0);
}

const char *FindHeaderWithin(const char *text, const char *end, const char *name)
{
    const char *p = text;
    while (!StartsWithName(p, end, name)) {
        p = NextHeaderLineWithin(p, end);
        if (!HeaderCharAt(p, end) || IsCrLfAt(p, end))
            return 0;
    }
    p += strlen(name);
    while (IsBlank(HeaderCharAt(p, end)))
        p++;
    return p;
}

const char *FindHeader(const char *text, const char *name)
{
    return FindHeaderWithin(text, 0, name);
}

// Walks the value at `value` as MeasureHeaderValue and CopyHeaderValue define it, copying to
// `out` when it is non-null; returns the number of characters taken and, in *stopOut when
// non-null, where the value ends (its closing CR LF or the text's end).
static long WalkValue(const char *value, const char *end, char *out, int keepFolds,
                      const char **stopOut)
{
    const char *p = value;
    long n = 0;
    for (;;) {
        char c = HeaderCharAt(p, end);
        if (!c)
            break;
        if (c == '\r' && HeaderCharAt(p + 1, end) == '\n') {
            char next = HeaderCharAt(p + 2, end);
            if (!IsBlank(next))
                break;
            if (keepFolds) {
                if (out) {
                    out[n] = '\r';
                    out[n + 1] = '\n';
                    out[n + 2] = next;
                }
                n += 3;
                p += 3;
            } else {
                // Unfolding removes the line break only: the blank after it keeps words that
                // were folded apart apart.
                p += 2;
            }
            continue;
        }
        // Unfolded, a value still starts at its first character that is not a blank, also
        // when it begins on a continuation line.
        if (!keepFolds && n == 0 && IsBlank(c)) {
            p++;
            continue;
        }
        if (out)
            out[n] = c;
        n++;
        p++;
    }
    if (out)
        out[n] = 0;
    if (stopOut)
        *stopOut = p;
    return n;
}

long MeasureHeaderValueWithin(const char *value, const char *end, int keepFolds)
{
    return WalkValue(value, end, 0, keepFolds, 0);
}

long MeasureHeaderValue(const char *value, int keepFolds)
{
    return WalkValue(value, 0, 0, keepFolds, 0);
}

int CopyHeaderValueWithin(const char *value, const char *end, char *destination, int keepFolds)
{
    WalkValue(value, end, destination, keepFolds, 0);
    return 1;
}

int CopyHeaderValue(const char *value, char *destination, int keepFolds)
{
    return CopyHeaderValueWithin(value, 0, destination, keepFolds);
}

// The value of the first occurrence as a new string, or null when absent or out of memory.
static char *TakeValue(const char *text, const char *name, int keepFolds, long *lengthOut)
{
    *lengthOut = 0;
    const char *value = FindHeader(text, name);
    if (!value)
        return 0;
    long len = MeasureHeaderValue(value, keepFolds);
    char *copy = (char *)OsAllocUninit(len + 1);
    if (!copy)
        return 0;
    CopyHeaderValue(value, copy, keepFolds);
    *lengthOut = len;
    return copy;
}

long ExtractHeader(const char *text, const char *name, char **result)
{
    long len = 0;
    *result = TakeValue(text, name, 0, &len);
    return len;
}

void ExtractHeaderRaw(const char *text, const char *name, char **result)
{
    long len = 0;
    *result = TakeValue(text, name, 1, &len);
}

// Measures the first `limit` occurrences of `name` (all of them when `limit` is negative) as
// JoinHeaders joins them; returns the joined length and the number found in *countOut.
static long MeasureJoined(const char *text, const char *name, long limit, long *countOut)
{
    long total = 0;
    long count = 0;
    const char *p = text;
    const char *value;
    while ((limit < 0 || count < limit) && (value = FindHeader(p, name)) != 0) {
        total += WalkValue(value, 0, 0, 0, &p) + (count ? 1 : 0);
        count++;
    }
    *countOut = count;
    return total;
}

long JoinHeaders(const char *text, const char *name, char **result)
{
    *result = 0;
    long count = 0;
    long total = MeasureJoined(text, name, -1, &count);
    char *joined = 0;
    // One block for all values. Should it not be had, a shorter leading run is tried, halving
    // the number each time, so a low-memory join still gives the first values as it did when
    // the result grew one value at a time.
    while (count > 0) {
        joined = (char *)OsAllocUninit(total + 1);
        if (joined)
            break;
        count /= 2;
        total = MeasureJoined(text, name, count, &count);
    }
    if (!joined)
        return 0;
    char *out = joined;
    const char *p = text;
    for (long i = 0; i < count; i++) {
        const char *value = FindHeader(p, name);
        if (i)
            *out++ = ',';
        out += WalkValue(value, 0, out, 0, &p);
    }
    *out = 0;
    *result = joined;
    return total;
}

int HeaderIntWithin(const char *text, const char *end, const char *name, int defaultValue)
{
    const char *p = FindHeaderWithin(text, end, name);
    if (!p)
        return defaultValue;
    // The digits are read where they stand: a copy of the value would begin with the same
    // characters, and its first character that is not a digit (at the latest the CR LF or the
    // end that closes the value) stops the reading alike.
    return ParseClampedDecimal(p, end);
}

int HeaderInt(const char *text, const char *name, int defaultValue)
{
    return HeaderIntWithin(text, 0, name, defaultValue);
}

const char *FindBodyWithin(const char *text, const char *end)
{
    const char *p = text;
    for (char c = HeaderCharAt(p, end); c; c = HeaderCharAt(p, end)) {
        if (c == '\r' && HeaderCharAt(p + 1, end) == '\n') {
            if (IsCrLfAt(p + 2, end))
                return p + 4;
            p += 2;
            continue;
        }
        p++;
    }
    return 0;
}

const char *FindBody(const char *text)
{
    return FindBodyWithin(text, 0);
}
