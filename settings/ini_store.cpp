// The settings-file engine: parsing a settings file into the process-wide store, lookups and
// changes on it, and writing it back whole through the platform's one-step file replacement.
#include "settings/ini_store.h"

#include <assert.h>
#include <string.h>

#include "common/grow_array.h"
#include "common/limits.h"
#include "common/str.h"
#include "common/whole_file.h"
#include "platform/platform.h"

IniStore SettingsStore;

// The largest settings file read: its length and NUL fit a 32-bit length.
enum { LargestSettingsFile = 0x7FFFFFFE };

static int IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

int IniHash(const char *text)
{
    // Unsigned arithmetic so the doubling wraps instead of overflowing.
    unsigned int h = 0;
    if (!text)
        return 0;
    for (const char *p = text; *p; p++) {
        int c = (signed char)FoldAscii(*p);
        h = 2 * h + (unsigned int)c;
    }
    return (int)h;
}

int IniTrim(char *text)
{
    if (!text)
        return 1;
    size_t start = 0;
    while (IsBlank(text[start]))
        start++;
    size_t end = strlen(text);
    while (end > start && IsBlank(text[end - 1]))
        end--;
    memmove(text, text + start, end - start);
    text[end - start] = 0;
    return 1;
}

// Copies `text` into a 256-byte name field, trimmed. A longer text is cut at 255 characters,
// never between the two bytes of a double-byte character (a lone lead byte before the '=' or
// the line end would join with it when the file is read as Shift_JIS).
static void CopyName(char *field, const char *text)
{
    while (IsBlank(*text))
        text++;
    long n = 0;
    while (text[n]) {
        long width = (OsIsLeadByte((unsigned char)text[n]) && text[n + 1]) ? 2 : 1;
        if (n + width > IniNameSize - 1)
            break;
        n += width;
    }
    memcpy(field, text, (size_t)n);
    field[n] = 0;
    IniTrim(field);
}

// Returns the array `records` of *capacityInOut records of `size` bytes, `count` of them in
// use, with room for one more, the records past `count` zero-filled, and stores its capacity
// in *capacityInOut; null when memory runs out or no larger array fits in one block (the array
// and the capacity are then as they were). Growing by half, a file of n lines costs O(n) in
// copies, not the O(n^2) of a fixed step.
static void *GrowArray(void *records, int count, int *capacityInOut, long size)
{
    long capacity = *capacityInOut;
    char *grown = (char *)GrowItems(records, &capacity, count + 1L, IniGrowth, size);
    if (!grown)
        return 0;
    memset(grown + (long)count * size, 0, (size_t)((capacity - count) * size));
    *capacityInOut = (int)capacity;
    return grown;
}

static int CreateStore(void)
{
    IniSection *sections = (IniSection *)OsAlloc((long)sizeof(IniSection) * IniGrowth);
    if (!sections)
        return 0;
    SettingsStore.sections = sections;
    SettingsStore.count = 1;
    SettingsStore.capacity = IniGrowth;
    SettingsStore.byteOrderMark = 0;
    SettingsStore.partial = 0;
    return 1;
}

// Whether `text` holds a CR or LF, which would end the line it is written in.
static int HasLineBreak(const char *text)
{
    return strpbrk(text, "\r\n") != 0;
}

// Appends a section named `name` (trimmed, cut at 255 characters) as the last section, even
// when one of that name exists. Returns 1, or 0 when the name is null or empty (a name of
// blanks passes and becomes empty), holds a CR or LF (no header line could carry it) or memory
// runs out, leaving the store unchanged. Needs a store.
static int IniAddSection(const char *name)
{
    if (!name || !*name || !SettingsStore.sections || HasLineBreak(name))
        return 0;
    IniStore *store = &SettingsStore;
    if (store->count + 1 > store->capacity) {
        void *grown =
            GrowArray(store->sections, store->count, &store->capacity, (long)sizeof(IniSection));
        if (!grown)
            return 0;
        store->sections = (IniSection *)grown;
    }
    IniSection *section = &store->sections[store->count];
    CopyName(section->name, name);
    section->hash = IniHash(section->name);
    store->count++;
    return 1;
}

static IniSection *SectionAt(int section)
{
    if (!SettingsStore.sections || section < 0 || section >= SettingsStore.count)
        return 0;
    return &SettingsStore.sections[section];
}

// Whether an entry can be written as a line that loads back as the same entry: a key line ends
// at a line break and its key at the first '=', and only '#' marks a comment.
static int IsWritableEntry(const char *key, const char *value, int isComment)
{
    if (HasLineBreak(key))
        return 0;
    if (isComment) {
        while (IsBlank(*key))
            key++;
        return *key == '#';
    }
    return !strchr(key, '=') && !HasLineBreak(value);
}

int IniAddEntry(int section, const char *key, const char *value, int isComment)
{
    IniSection *target = SectionAt(section);
    if (!target || !key || !*key || !value || !IsWritableEntry(key, value, isComment))
        return 0;
    if (target->count + 1 > target->capacity) {
        void *grown =
            GrowArray(target->entries, target->count, &target->capacity, (long)sizeof(IniEntry));
        if (!grown)
            return 0;
        target->entries = (IniEntry *)grown;
    }
    char *copy = StrDup(value);
    if (!copy)
        return 0;
    IniEntry *entry = &target->entries[target->count];
    CopyName(entry->key, key);
    entry->hash = isComment ? 0 : IniHash(entry->key);
    entry->value = copy;
    entry->isComment = isComment;
    target->count++;
    return 1;
}

// Adds one line of the file (`length` bytes at `line`, NUL-terminated at `length`) to the
// store. Returns 0 only when memory ran out; lines the format refuses are dropped.
static int ParseLine(char *line, long length)
{
    int current = SettingsStore.count - 1;
    if (line[0] == '[') {
        if (length < 2 || line[length - 1] != ']')
            return 1;
        line[length - 1] = 0;
        if (!line[1]) // "[]": no name, the lines below stay in the current section
            return 1;
        return IniAddSection(line + 1);
    }
    if (line[0] == '#')
        return IniAddEntry(current, line, "", 1);
    char *value = line + length;
    char *equals = (char *)memchr(line, '=', (size_t)length);
    if (equals) {
        *equals = 0;
        value = equals + 1;
    }
    if (!line[0]) // a line starting with '=' has no key
        return 1;
    return IniAddEntry(current, line, value, 0);
}

// Reads the settings file at `path` whole into a new block with a NUL after it, its length in
// *lengthOut; a missing file is made empty first, so that it is there from the first start on
// (Windows gives its long name only for a file that exists). Returns null when it cannot be
// made or read, or memory runs out.
static char *ReadSettingsFile(const char *path, long *lengthOut)
{
    long long size = -1;
    char *text = OsReadWholeFile(path, LargestSettingsFile, &size, 0);
    if (!text && size == -1 && OsQueryFile(path, 0, 0) == OsKindMissing &&
        ReplaceWholeFile(path, "", 0) != 0)
        text = OsReadWholeFile(path, LargestSettingsFile, &size, 0);
    *lengthOut = text ? (long)size : 0;
    return text;
}

int IniLoad(const char *path)
{
    assert(!SettingsStore.sections);
    long length = 0;
    char *text = ReadSettingsFile(path, &length);
    if (!text)
        return 0;
    if (!CreateStore()) {
        OsFree(text);
        return 0;
    }
    long at = 0;
    // Editors that save UTF-8 put a byte order mark before the first line; it is no part of a
    // key or header, and it goes back in front of the text when the store is written.
    if (length >= Utf8ByteOrderMarkLength &&
        memcmp(text, Utf8ByteOrderMark, Utf8ByteOrderMarkLength) == 0) {
        SettingsStore.byteOrderMark = 1;
        at = Utf8ByteOrderMarkLength;
    }
    while (at < length && text[at]) {
        long end = at;
        while (end < length && text[end] != '\r' && text[end] != '\n')
            end++;
        long next = end;
        while (next < length && (text[next] == '\r' || text[next] == '\n'))
            next++;
        text[end] = 0;
        // A store missing part of the file must not be taken for the file: a later write
        // would drop the rest.
        if (!ParseLine(text + at, end - at)) {
            OsFree(text);
            IniFree();
            return 0;
        }
        at = next;
    }
    SettingsStore.partial = at < length;
    OsFree(text);
    return 1;
}

int IniFindSection(const char *name)
{
    if (!SettingsStore.sections || !name || !*name)
        return -1;
    int h = IniHash(name);
    for (int i = 0; i < SettingsStore.count; i++) {
        const IniSection *section = &SettingsStore.sections[i];
        if (section->hash == h && OsCompareText(section->name, -1, name, -1, 1) == 0)
            return i;
    }
    return -1;
}

int IniFindEntry(int section, const char *key)
{
    const IniSection *target = SectionAt(section);
    if (!target || !target->entries || !key || !*key)
        return -1;
    int h = IniHash(key);
    for (int i = 0; i < target->count; i++) {
        const IniEntry *entry = &target->entries[i];
        if (!entry->isComment && entry->hash == h && OsCompareText(entry->key, -1, key, -1, 1) == 0)
            return i;
    }
    return -1;
}

static void ClearSection(IniSection *section)
{
    for (int i = 0; i < section->count; i++)
        OsFree(section->entries[i].value);
    OsFree(section->entries);
    section->entries = 0;
    section->count = 0;
    section->capacity = 0;
}

int IniSetValue(const char *section, const char *key, const char *value)
{
    if (!section)
        return 0;
    if (!SettingsStore.sections && !CreateStore())
        return 0;
    int index = IniFindSection(section);
    if (index < 0) {
        if (!IniAddSection(section))
            return 0;
        index = SettingsStore.count - 1;
    }
    IniSection *target = &SettingsStore.sections[index];
    if (!key) {
        ClearSection(target);
        return 1;
    }
    int found = IniFindEntry(index, key);
    if (found < 0)
        return IniAddEntry(index, key, value, 0);
    // Refused before the old value goes, so the entry keeps it.
    if (value && HasLineBreak(value))
        return 0;
    IniEntry *entry = &target->entries[found];
    OsFree(entry->value);
    entry->value = 0;
    if (!value) {
        entry->key[0] = 0;
        return 1;
    }
    entry->value = StrDup(value);
    return entry->value != 0;
}

// Whether a key line must be written after a blank to load back as a key line of the same key:
// one beginning with '[' would be read as a header or dropped, one beginning with '#' as a
// comment, and the first line of the file, beginning with the bytes of a byte order mark,
// would lose them. The load trims the blank off the key again.
static int NeedsLeadingBlank(const char *key, int firstInText)
{
    return key[0] == '[' || key[0] == '#' ||
           (firstInText && strncmp(key, Utf8ByteOrderMark, Utf8ByteOrderMarkLength) == 0);
}

// Adds `piece` to the text: copies it to *out and moves *out past it, unless *out is null (the
// text is only measured); counts it in *length either way.
static void Put(char **out, long long *length, const char *piece)
{
    size_t n = strlen(piece);
    if (*out) {
        memcpy(*out, piece, n);
        *out += n;
    }
    *length += (long long)n;
}

// Builds the text IniWrite writes at `out`, or only measures it when `out` is null, so the
// measure and the text cannot disagree. Returns its length in bytes.
static long long BuildText(char *out)
{
    long long length = 0;
    if (SettingsStore.byteOrderMark)
        Put(&out, &length, Utf8ByteOrderMark);
    for (int i = 0; i < SettingsStore.count; i++) {
        const IniSection *section = &SettingsStore.sections[i];
        if (!section->entries)
            continue;
        if (i > 0) {
            // "[]" opens no section; "[ ]" loads back as a section of no name.
            Put(&out, &length, "[");
            Put(&out, &length, section->name[0] ? section->name : " ");
            Put(&out, &length, "]\r\n");
        }
        for (int j = 0; j < section->count; j++) {
            const IniEntry *entry = &section->entries[j];
            if (!entry->key[0])
                continue;
            if (!entry->isComment) {
                if (NeedsLeadingBlank(entry->key, length == 0))
                    Put(&out, &length, " ");
                Put(&out, &length, entry->key);
                Put(&out, &length, "=");
                if (entry->value)
                    Put(&out, &length, entry->value);
            } else {
                Put(&out, &length, entry->key);
            }
            Put(&out, &length, "\r\n");
        }
        Put(&out, &length, "\r\n");
    }
    return length;
}

int IniWrite(const char *path)
{
    if (!SettingsStore.sections)
        return 0;
    long long measured = BuildText(0);
    if (measured >= 0x7FFFFFFF) // more than one write and one block can hold
        return 0;
    long length = (long)measured;
    char *text = (char *)OsAllocUninit(length + 1);
    if (!text)
        return 0;
    long long built = BuildText(text);
    assert(built == measured);
    (void)built;
    text[length] = 0;
    int ok = ReplaceWholeFile(path, text, length);
    OsFree(text);
    return ok;
}

int IniFree(void)
{
    if (!SettingsStore.sections)
        return 0;
    for (int i = 0; i < SettingsStore.count; i++)
        ClearSection(&SettingsStore.sections[i]);
    OsFree(SettingsStore.sections);
    SettingsStore.sections = 0;
    SettingsStore.count = 0;
    SettingsStore.capacity = 0;
    SettingsStore.byteOrderMark = 0;
    SettingsStore.partial = 0;
    return 0;
}
