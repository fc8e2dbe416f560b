// String helpers shared by every subsystem.
#include "common/str.h"

#include <limits.h>
#include <stdarg.h>
#include <string.h>

#include "platform/platform.h"

// A unique address that ends StrConcat's list (null texts are skipped, so null cannot).
const char StrEnd[1] = {0};

char *StrDup(const char *text)
{
    if (!text)
        return 0;
    long len = (long)strlen(text);
    char *copy = (char *)OsAllocUninit(len + 1);
    if (copy)
        memcpy(copy, text, (size_t)len + 1);
    return copy;
}

char *StrAppend(char *destination, const char *text)
{
    if (!text) {
        *destination = 0;
        return destination;
    }
    size_t len = strlen(text);
    memcpy(destination, text, len + 1);
    return destination + len;
}

char *StrConcat(char *destination, ...)
{
    va_list args;
    va_start(args, destination);
    char *end = destination;
    for (;;) {
        const char *text = va_arg(args, const char *);
        if (text == StrEnd)
            break;
        if (text)
            end = StrAppend(end, text);
    }
    va_end(args);
    return end;
}

char *StrCopyN(char *destination, const char *text, long size)
{
    if (size <= 0)
        return destination;
    long len = 0;
    if (text) {
        while (len < size - 1 && text[len])
            len++;
        memcpy(destination, text, (size_t)len);
    }
    destination[len] = 0;
    return destination;
}

int StrEqual(const char *a, const char *b)
{
    return OsCompareText(a, -1, b, -1, 0);
}

int StrEqualNoCase(const char *a, const char *b)
{
    return OsCompareText(a, -1, b, -1, 1);
}

static long BoundedLength(const char *text, long n)
{
    long len = 0;
    while (len < n && text[len])
        len++;
    return len;
}

int StrPrefixNoCase(const char *a, const char *b, long n)
{
    return OsCompareText(a, BoundedLength(a, n), b, BoundedLength(b, n), 1);
}

// The character at `p`, or 0 at `end` (null: the NUL only).
static char DigitTextAt(const char *p, const char *end)
{
    return end && p >= end ? 0 : *p;
}

// Reads the sign and digits at `text` up to `end`; the magnitude wraps in 32 bits, or with
// `clamp` stops at the largest the sign allows. Stores the sign in *negativeOut.
static unsigned int ReadDecimal(const char *text, const char *end, int clamp, int *negativeOut)
{
    const char *p = text;
    char c = DigitTextAt(p, end);
    *negativeOut = c == '-';
    if (c == '+' || c == '-')
        p++;
    unsigned int limit = *negativeOut ? (unsigned int)INT_MAX + 1u : (unsigned int)INT_MAX;
    unsigned int value = 0;
    for (c = DigitTextAt(p, end); c >= '0' && c <= '9'; c = DigitTextAt(++p, end)) {
        unsigned int digit = (unsigned int)(c - '0');
        // Once at the limit the value stays there, however many digits follow.
        if (clamp && value > (limit - digit) / 10u)
            value = limit;
        else
            value = value * 10u + digit;
    }
    return value;
}

int ParseSignedDecimal(const char *text)
{
    int negative;
    unsigned int value = ReadDecimal(text, 0, 0, &negative);
    return (int)(negative ? 0u - value : value);
}

int ParseClampedDecimal(const char *text, const char *end)
{
    int negative;
    unsigned int value = ReadDecimal(text, end, 1, &negative);
    if (!negative)
        return (int)value;
    return value > (unsigned int)INT_MAX ? INT_MIN : -(int)value;
}

char *FormatDecimal(long long value, char *out)
{
    char digits[DecimalSize];
    int at = (int)sizeof digits;
    unsigned long long n = value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value;
    do {
        digits[--at] = (char)('0' + n % 10);
        n /= 10;
    } while (n);
    if (value < 0)
        digits[--at] = '-';
    int length = (int)sizeof digits - at;
    memcpy(out, digits + at, (size_t)length);
    out[length] = 0;
    return out;
}
