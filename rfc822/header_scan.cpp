// Header field scanning over RFC 822 text, in place. Every scan reads characters through
// CharAt, which reports the text's end (a NUL, or the bound of a mapped file) as a NUL, so no
// scan reads past either.
#include "rfc822/header_scan.h"

#include <string.h>

#include "common/grow_array.h"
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

const char *NextHeaderLine(const char *position, const char *end)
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

const char *FindHeader(const char *text, const char *end, const char *name)
{
    const char *p = text;
    while (!StartsWithName(p, end, name)) {
        p = NextHeaderLine(p, end);
        if (!HeaderCharAt(p, end) || IsCrLfAt(p, end))
            return 0;
    }
    p += strlen(name);
    while (IsBlank(HeaderCharAt(p, end)))
        p++;
    return p;
}

// Walks the value at `value` as MeasureHeaderValue and CopyHeaderValue define it,
// copying to `out` when it is non-null; returns the number of characters taken and, in
// *stopOut when non-null, where the value ends (its closing CR LF or the text's end).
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

long MeasureHeaderValue(const char *value, const char *end, int keepFolds)
{
    return WalkValue(value, end, 0, keepFolds, 0);
}

int CopyHeaderValue(const char *value, const char *end, char *destination, int keepFolds)
{
    WalkValue(value, end, destination, keepFolds, 0);
    return 1;
}

// Where a search for further occurrences of a name goes on in an index: at the next line of
// the index, or, with no lines, at the next position of the text (FindHeader compares
// at that position first, then at each line start after it).
struct HeaderCursor {
    long line;
    const char *position;
};

static void StartCursor(const HeaderIndex *index, HeaderCursor *cursor)
{
    cursor->line = 0;
    cursor->position = index->text;
}

// The value after the name at the line start `line`, as FindHeader gives it.
static const char *ValueAfterName(const char *line, const char *end, const char *name)
{
    const char *p = line + strlen(name);
    while (IsBlank(HeaderCharAt(p, end)))
        p++;
    return p;
}

// The value of the next occurrence of `name` from the cursor on, or null when there is none.
// An indexed cursor moves past that line; without lines the caller moves the position past
// the value (its walk's stop), where the scan goes on.
static const char *FindNext(const HeaderIndex *index, HeaderCursor *cursor, const char *name)
{
    if (!index->lines)
        return FindHeader(cursor->position, index->end, name);
    for (long i = cursor->line; i < index->lineCount; i++) {
        if (StartsWithName(index->lines[i], index->end, name)) {
            cursor->line = i + 1;
            return ValueAfterName(index->lines[i], index->end, name);
        }
    }
    cursor->line = index->lineCount;
    return 0;
}

// Takes an unindexed view of the text: every lookup scans it, as FindHeader does.
static void ScanHeaders(HeaderIndex *index, const char *text, const char *end)
{
    index->text = text;
    index->end = end;
    index->lines = 0;
    index->lineCount = 0;
    index->capacity = 0;
    index->body = 0;
}

// Adds a line start; a full table grows by half, the one in the index itself moving to the
// heap. Returns 0 when memory runs out (the table is then released).
static int AddIndexLine(HeaderIndex *index, const char *line)
{
    if (index->lineCount == index->capacity) {
        int inTable = index->lines == index->inlineLines;
        long capacity = inTable ? 0 : index->capacity;
        const char **lines = (const char **)GrowItems(
            inTable ? 0 : (void *)index->lines, &capacity, index->lineCount + 1,
            2 * HeaderIndexInlineLines, (long)sizeof(char *));
        if (lines && inTable)
            memcpy(lines, index->inlineLines, sizeof index->inlineLines);
        if (!lines) {
            FreeHeaderIndex(index);
            index->lines = 0;
            return 0;
        }
        index->lines = lines;
        index->capacity = capacity;
    }
    index->lines[index->lineCount++] = line;
    return 1;
}

int BuildHeaderIndex(HeaderIndex *index, const char *text, const char *end)
{
    ScanHeaders(index, text, end);
    index->lines = index->inlineLines;
    index->capacity = HeaderIndexInlineLines;
    // The lines FindHeader compares: the text itself, then each line start up to the
    // empty line that ends the header area (or the text's end).
    const char *p = text;
    if (!AddIndexLine(index, p))
        goto scan;
    for (;;) {
        p = NextHeaderLine(p, end);
        if (!HeaderCharAt(p, end) || IsCrLfAt(p, end))
            break;
        if (!AddIndexLine(index, p))
            goto scan;
    }
    // Every CR LF before it was followed by something else than CR LF, so the first CR LF CR
    // LF of the text is the one before this empty line.
    index->body = IsCrLfAt(p, end) ? p + 2 : 0;
    return 1;
scan:
    ScanHeaders(index, text, end);
    index->body = FindBody(text, end);
    return 0;
}

void FreeHeaderIndex(HeaderIndex *index)
{
    if (index->lines && index->lines != index->inlineLines)
        OsFree(index->lines);
}

const char *FindHeaderIndexed(const HeaderIndex *index, const char *name)
{
    HeaderCursor cursor;
    StartCursor(index, &cursor);
    return FindNext(index, &cursor, name);
}

// The value of the first occurrence as a new string, or null when absent or out of memory.
static char *TakeValue(const HeaderIndex *index, const char *name, int keepFolds, long *lengthOut)
{
    *lengthOut = 0;
    const char *value = FindHeaderIndexed(index, name);
    if (!value)
        return 0;
    long len = WalkValue(value, index->end, 0, keepFolds, 0);
    char *copy = (char *)OsAllocUninit(len + 1);
    if (!copy)
        return 0;
    WalkValue(value, index->end, copy, keepFolds, 0);
    *lengthOut = len;
    return copy;
}

long ExtractHeaderIndexed(const HeaderIndex *index, const char *name, char **result)
{
    long len = 0;
    *result = TakeValue(index, name, 0, &len);
    return len;
}

long ExtractHeaderScanned(const char *text, const char *name, char **result)
{
    HeaderIndex index;
    ScanHeaders(&index, text, 0);
    return ExtractHeaderIndexed(&index, name, result);
}

// Measures the first `limit` occurrences of `name` (all of them when `limit` is negative) as
// JoinHeadersScanned joins them; returns the joined length and the number found in *countOut.
static long MeasureJoined(const HeaderIndex *index, const char *name, long limit, long *countOut)
{
    long total = 0;
    long count = 0;
    HeaderCursor cursor;
    StartCursor(index, &cursor);
    const char *value;
    while ((limit < 0 || count < limit) && (value = FindNext(index, &cursor, name)) != 0) {
        total += WalkValue(value, index->end, 0, 0, &cursor.position) + (count ? 1 : 0);
        count++;
    }
    *countOut = count;
    return total;
}

long JoinHeadersIndexed(const HeaderIndex *index, const char *name, char **result)
{
    *result = 0;
    long count = 0;
    long total = MeasureJoined(index, name, -1, &count);
    char *joined = 0;
    // One block for all values. Should it not be had, a shorter leading run is tried, halving
    // the number each time, so a low-memory join still gives the first values as it did when
    // the result grew one value at a time.
    while (count > 0) {
        joined = (char *)OsAllocUninit(total + 1);
        if (joined)
            break;
        count /= 2;
        total = MeasureJoined(index, name, count, &count);
    }
    if (!joined)
        return 0;
    char *out = joined;
    HeaderCursor cursor;
    StartCursor(index, &cursor);
    for (long i = 0; i < count; i++) {
        const char *value = FindNext(index, &cursor, name);
        if (i)
            *out++ = ',';
        out += WalkValue(value, index->end, out, 0, &cursor.position);
    }
    *out = 0;
    *result = joined;
    return total;
}

long JoinHeadersScanned(const char *text, const char *name, char **result)
{
    HeaderIndex index;
    ScanHeaders(&index, text, 0);
    return JoinHeadersIndexed(&index, name, result);
}

int HeaderInt(const char *text, const char *end, const char *name, int defaultValue)
{
    const char *p = FindHeader(text, end, name);
    if (!p)
        return defaultValue;
    // The digits are read where they stand: a copy of the value would begin with the same
    // characters, and its first character that is not a digit (at the latest the CR LF or the
    // end that closes the value) stops the reading alike.
    return ParseClampedDecimal(p, end);
}

const char *FindBody(const char *text, const char *end)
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
