// Reading the accounts out of nPOP.ini and adding some, changing nothing else in the file.
#include "cli/npop_ini.h"

#include <stdio.h>
#include <string.h>

#include "common/grow_array.h"
#include "common/str.h"
#include "platform/platform.h"

namespace
{

// The file as a row of code units: bytes for an ANSI file, 16-bit little-endian units after
// the byte order mark for a UTF-16 one. Every character the editor looks for ('[', ']', '=',
// '"', the line ends, digits, the ASCII letters of the names it matches) is one unit in both;
// in Shift_JIS no trail byte is a CR, an LF or '=' and a line never starts with one.
struct Units {
    const unsigned char *bytes;
    long count; // units
    int width;  // bytes per unit
    long first; // byte offset of unit 0 (past the mark)
};

unsigned Unit(const Units &units, long i)
{
    const unsigned char *p = units.bytes + units.first + i * units.width;
    return units.width == 2 ? (unsigned)(p[0] | (p[1] << 8)) : p[0];
}

long ByteOffset(const Units &units, long i)
{
    return units.first + i * units.width;
}

int IsBlank(unsigned unit)
{
    return unit == ' ' || unit == '\t';
}

unsigned FoldUnit(unsigned unit)
{
    return unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit;
}

// Whether units [start, end) are `word` (ASCII), ignoring ASCII case.
int UnitsAre(const Units &units, long start, long end, const char *word)
{
    long length = (long)strlen(word);
    if (end - start != length)
        return 0;
    for (long i = 0; i < length; i++)
        if (FoldUnit(Unit(units, start + i)) != (unsigned)FoldAscii(word[i]))
            return 0;
    return 1;
}

// A growing byte buffer; `failed` once memory ran out.
struct Buffer {
    char *data;
    long length, capacity;
    int failed;
};

void Put(Buffer *buffer, const void *data, long length)
{
    if (buffer->failed || length <= 0)
        return;
    if (buffer->length + length + 1 > buffer->capacity) {
        char *grown =
            (char *)GrowItems(buffer->data, &buffer->capacity, buffer->length + length + 1, 256, 1);
        if (!grown) {
            buffer->failed = 1;
            return;
        }
        buffer->data = grown;
    }
    memcpy(buffer->data + buffer->length, data, (size_t)length);
    buffer->length += length;
    buffer->data[buffer->length] = 0;
}

// Appends the code point `c` as UTF-8.
void PutUtf8(Buffer *buffer, unsigned long c)
{
    unsigned char out[4];
    int n;
    if (c < 0x80) {
        out[0] = (unsigned char)c;
        n = 1;
    } else if (c < 0x800) {
        out[0] = (unsigned char)(0xC0 | (c >> 6));
        out[1] = (unsigned char)(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        out[0] = (unsigned char)(0xE0 | (c >> 12));
        out[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        out[2] = (unsigned char)(0x80 | (c & 0x3F));
        n = 3;
    } else {
        out[0] = (unsigned char)(0xF0 | (c >> 18));
        out[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
        out[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        out[3] = (unsigned char)(0x80 | (c & 0x3F));
        n = 4;
    }
    Put(buffer, out, n);
}

// Units [start, end) as a new UTF-8 string (null when memory runs out). An unpaired
// surrogate becomes U+FFFD.
char *UnitsToUtf8(const Units &units, long start, long end)
{
    if (units.width == 1) {
        const char *text = (const char *)units.bytes + units.first + start;
        return OsConvertToUtf8(text, end - start, OsCodePageAnsi, 0);
    }
    Buffer buffer = {0, 0, 0, 0};
    Put(&buffer, "", 0);
    for (long i = start; i < end; i++) {
        unsigned long c = Unit(units, i);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < end && Unit(units, i + 1) >= 0xDC00 &&
            Unit(units, i + 1) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (Unit(units, i + 1) - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        PutUtf8(&buffer, c);
    }
    if (!buffer.failed && !buffer.data) {
        buffer.data = (char *)OsAlloc(1);
        if (buffer.data)
            buffer.data[0] = 0;
    }
    if (buffer.failed) {
        OsFree(buffer.data);
        return 0;
    }
    return buffer.data;
}

// Appends UTF-8 `text` as UTF-16 LE units. Malformed bytes become U+FFFD.
void PutUtf16(Buffer *buffer, const char *text)
{
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        unsigned long c = *p++;
        int more = 0;
        if (c >= 0xF0 && c < 0xF5) {
            c &= 0x07;
            more = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            more = 2;
        } else if (c >= 0xC2 && c < 0xE0) {
            c &= 0x1F;
            more = 1;
        } else if (c >= 0x80) {
            c = 0xFFFD;
        }
        for (; more > 0; more--) {
            if ((*p & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (*p++ & 0x3F);
        }
        unsigned char out[4];
        if (c >= 0x10000) {
            unsigned long high = 0xD800 + ((c - 0x10000) >> 10), low = 0xDC00 + (c & 0x3FF);
            out[0] = (unsigned char)high, out[1] = (unsigned char)(high >> 8);
            out[2] = (unsigned char)low, out[3] = (unsigned char)(low >> 8);
            Put(buffer, out, 4);
        } else {
            out[0] = (unsigned char)c, out[1] = (unsigned char)(c >> 8);
            Put(buffer, out, 2);
        }
    }
}

// Appends ASCII or UTF-8 `text` in the file's encoding. Returns 0 when an ANSI file cannot
// hold it (a character the code page lacks would come back as another).
int PutText(Buffer *buffer, const NpopIni *ini, const char *text)
{
    if (ini->utf16) {
        PutUtf16(buffer, text);
        return 1;
    }
    long length = 0;
    char *ansi = OsConvertToAnsi(text, (long)strlen(text), OsCodePageUtf8, &length);
    if (!ansi) {
        buffer->failed = 1;
        return 1;
    }
    char *back = OsConvertToUtf8(ansi, length, OsCodePageAnsi, 0);
    int same = back && !strcmp(back, text);
    if (!back)
        buffer->failed = 1;
    else if (same)
        Put(buffer, ansi, length);
    OsFree(back);
    OsFree(ansi);
    return same || !back;
}

// The unit `back` units before the end of what `out` holds past the byte order mark, or 0.
unsigned OutUnit(const Buffer &out, long back, int width)
{
    long at = out.length - back * width;
    if (at < (width == 2 ? 2 : 0))
        return 0;
    const unsigned char *p = (const unsigned char *)out.data + at;
    return width == 2 ? (unsigned)(p[0] | (p[1] << 8)) : p[0];
}

// Notes where section [MAILBOX-index] lies. Returns 0 when memory runs out.
int AddSection(NpopIni *ini, int index, long start, long end)
{
    NpopIni::Section *grown =
        (NpopIni::Section *)GrowItems(ini->sections, &ini->sectionCapacity, ini->sectionCount + 1L,
                                      8, (long)sizeof(NpopIni::Section));
    if (!grown)
        return 0;
    ini->sections = grown;
    grown[ini->sectionCount].index = index;
    grown[ini->sectionCount].start = start;
    grown[ini->sectionCount].end = end;
    ini->sectionCount++;
    return 1;
}

// Appends the old file's bytes [from, to), leaving out the sections whose numbers the new
// accounts (from the old count on, `count` of them) take.
void PutOld(Buffer *out, const NpopIni *ini, long from, long to, int count)
{
    while (from < to) {
        long next = to;
        const NpopIni::Section *skip = 0;
        for (int k = 0; k < ini->sectionCount; k++) {
            const NpopIni::Section *section = &ini->sections[k];
            if (section->index < ini->accounts || section->index >= ini->accounts + count ||
                section->end <= from || section->start >= next)
                continue;
            next = section->start > from ? section->start : from;
            skip = section;
        }
        Put(out, ini->bytes + from, next - from);
        from = skip ? skip->end : to;
    }
}

} // namespace

int LoadNpopIni(const char *path, NpopIni *ini)
{
    memset(ini, 0, sizeof *ini);
    ini->utf16 = 1;
    ini->countStart = ini->countEnd = ini->generalEnd = -1;
    OsClearLastError();
    if (OsQueryFile(path, 0, 0) == OsKindMissing)
        return NpopIniRead;
    long long size = 0;
    ini->bytes = OsReadWholeFile(path, 0x7FFFFFF0L, &size, 0);
    if (!ini->bytes)
        return OsIsOutOfMemory(OsLastError()) ? NpopIniNoMemory : NpopIniUnreadable;
    ini->exists = 1;
    ini->length = (long)size;
    const unsigned char *b = (const unsigned char *)ini->bytes;
    ini->utf16 = ini->length >= 2 && b[0] == 0xFF && b[1] == 0xFE;
    Units units = {b, 0, ini->utf16 ? 2 : 1, ini->utf16 ? 2 : 0};
    units.count = (ini->length - units.first) / units.width;

    // Names are gathered for sections MAILBOX-0 to MAILBOX-(limit-1) as they come; the count
    // is known only once [GENERAL] has been read, which may come anywhere.
    int capacity = 0; // ini->nameSlots
    enum { OtherSection, General, Mailbox } section = OtherSection;
    int mailbox = -1;
    long sectionStart = 0;
    long i = 0;
    while (i < units.count) {
        long start = i, end = i;
        long lineStart = ByteOffset(units, i);
        while (end < units.count && Unit(units, end) != '\r' && Unit(units, end) != '\n')
            end++;
        long next = end;
        if (next < units.count && Unit(units, next) == '\r')
            next++;
        if (next < units.count && Unit(units, next) == '\n')
            next++;
        i = next;
        while (start < end && IsBlank(Unit(units, start)))
            start++;
        if (start < end && Unit(units, start) == '[') {
            if (section == Mailbox && !AddSection(ini, mailbox, sectionStart, lineStart))
                return NpopIniNoMemory;
            sectionStart = lineStart;
            long close = start + 1;
            while (close < end && Unit(units, close) != ']')
                close++;
            section = OtherSection;
            if (UnitsAre(units, start + 1, close, "GENERAL")) {
                section = General;
            } else if (close - start > 9 && UnitsAre(units, start + 1, start + 9, "MAILBOX-")) {
                long n = 0, k = start + 9;
                while (k < close && Unit(units, k) >= '0' && Unit(units, k) <= '9' && n < 100000)
                    n = n * 10 + (long)(Unit(units, k++) - '0');
                if (k == close) {
                    section = Mailbox;
                    mailbox = (int)n;
                }
            }
            if (section == General && ini->generalEnd < 0)
                ini->generalEnd = ByteOffset(units, next);
            continue;
        }
        if (section == General)
            ini->generalEnd = ByteOffset(units, next);
        long equals = start;
        while (equals < end && Unit(units, equals) != '=')
            equals++;
        if (equals == end)
            continue;
        long keyEnd = equals;
        while (keyEnd > start && IsBlank(Unit(units, keyEnd - 1)))
            keyEnd--;
        long value = equals + 1, valueEnd = end;
        while (value < valueEnd && IsBlank(Unit(units, value)))
            value++;
        while (valueEnd > value && IsBlank(Unit(units, valueEnd - 1)))
            valueEnd--;
        if (section == General && ini->countStart < 0 &&
            UnitsAre(units, start, keyEnd, "MailBoxCnt")) {
            ini->countStart = ByteOffset(units, value);
            ini->countEnd = ByteOffset(units, valueEnd);
            long n = 0;
            for (long k = value;
                 k < valueEnd && Unit(units, k) >= '0' && Unit(units, k) <= '9' && n < 100000; k++)
                n = n * 10 + (long)(Unit(units, k) - '0');
            ini->accounts = (int)n;
        } else if (section == Mailbox && UnitsAre(units, start, keyEnd, "Name")) {
            if (mailbox >= capacity) {
                long grown = capacity;
                char **names =
                    (char **)GrowItems(ini->names, &grown, mailbox + 1L, 16, (long)sizeof(char *));
                if (!names)
                    return NpopIniNoMemory;
                memset(names + capacity, 0, sizeof(char *) * (size_t)(grown - capacity));
                ini->names = names;
                capacity = ini->nameSlots = (int)grown;
            }
            if (ini->names[mailbox])
                continue; // the first Name= of a section counts
            if (valueEnd - value >= 2 && Unit(units, value) == '"' &&
                Unit(units, valueEnd - 1) == '"') {
                value++;
                valueEnd--;
            }
            ini->names[mailbox] = UnitsToUtf8(units, value, valueEnd);
            if (!ini->names[mailbox])
                return NpopIniNoMemory;
        }
    }
    if (section == Mailbox && !AddSection(ini, mailbox, sectionStart, ini->length))
        return NpopIniNoMemory;
    // Names of sections past the count are no accounts; make room for every counted one.
    if (ini->accounts > capacity) {
        char **names = (char **)ResizeItems(ini->names, ini->accounts, (long)sizeof(char *));
        if (!names)
            return NpopIniNoMemory;
        memset(names + capacity, 0, sizeof(char *) * (size_t)(ini->accounts - capacity));
        ini->names = names;
        capacity = ini->nameSlots = ini->accounts;
    }
    for (int k = ini->accounts; k < capacity; k++) {
        OsFree(ini->names[k]);
        ini->names[k] = 0;
    }
    return NpopIniRead;
}

char *ComposeNpopIni(const NpopIni *ini, const char *const *names, int count, long *lengthOut)
{
    Buffer out = {0, 0, 0, 0};
    char number[24];
    int total = ini->accounts + count;
    snprintf(number, sizeof number, "%d", total);
    long bodyStart = ini->exists && ini->utf16 ? 2 : 0;
    int width = ini->utf16 ? 2 : 1;
    if (!ini->exists)
        Put(&out, "\xFF\xFE", 2);
    if (ini->countStart >= 0) {
        PutOld(&out, ini, 0, ini->countStart, count);
        PutText(&out, ini, number);
        PutOld(&out, ini, ini->countEnd, ini->length, count);
    } else if (ini->generalEnd >= 0) {
        PutOld(&out, ini, 0, ini->generalEnd, count);
        const unsigned char *b = (const unsigned char *)ini->bytes;
        if (ini->generalEnd > bodyStart && b[ini->generalEnd - width] != '\n' &&
            b[ini->generalEnd - width] != '\r')
            PutText(&out, ini, "\r\n");
        PutText(&out, ini, "MailBoxCnt=");
        PutText(&out, ini, number);
        PutText(&out, ini, "\r\n");
        PutOld(&out, ini, ini->generalEnd, ini->length, count);
    } else {
        Put(&out, ini->bytes, bodyStart);
        PutText(&out, ini, "[GENERAL]\r\nMailBoxCnt=");
        PutText(&out, ini, number);
        PutText(&out, ini, "\r\n\r\n");
        PutOld(&out, ini, bodyStart, ini->length, count);
    }
    // The new sections start on a line of their own, after a blank one.
    if (!out.failed && out.length > 2) {
        unsigned last = OutUnit(out, 1, width), before = OutUnit(out, 2, width);
        int endsInLine = last == '\n' || last == '\r';
        int endsInBlank =
            last == '\n' && (before == '\n' || (before == '\r' && OutUnit(out, 3, width) == '\n'));
        if (!endsInLine)
            PutText(&out, ini, "\r\n");
        if (!endsInBlank)
            PutText(&out, ini, "\r\n");
    }
    for (int k = 0; k < count; k++) {
        snprintf(number, sizeof number, "%d", ini->accounts + k);
        PutText(&out, ini, "[MAILBOX-");
        PutText(&out, ini, number);
        PutText(&out, ini, "]\r\nName=\"");
        if (!PutText(&out, ini, names[k])) {
            OsFree(out.data);
            *lengthOut = -1 - k;
            return 0;
        }
        PutText(&out, ini, "\"\r\n\r\n");
    }
    if (out.failed) {
        OsFree(out.data);
        *lengthOut = 0;
        return 0;
    }
    *lengthOut = out.length;
    return out.data;
}

void FreeNpopIni(NpopIni *ini)
{
    if (!ini)
        return;
    for (int k = 0; k < ini->nameSlots; k++)
        OsFree(ini->names[k]);
    OsFree(ini->names);
    OsFree(ini->sections);
    OsFree(ini->bytes);
    memset(ini, 0, sizeof *ini);
}
