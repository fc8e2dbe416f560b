// String helpers shared by every subsystem.
#include "common/str.h"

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

int ParseSignedDecimal(const char *text)
{
    int negative = 0;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        text++;
    }
    unsigned int value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10u + (unsigned int)(*text - '0');
        text++;
    }
    return (int)(negative ? 0u - value : value);
}
