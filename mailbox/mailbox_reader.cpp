// The mailbox reader: the file is read record by record through a window that moves along it
// (or, for bytes already in memory, the bytes themselves), each record scanned in place and
// checked as it is read. The window has no NUL after its last byte, so every scan here is
// bounded by its end.
#include "mailbox/mailbox_reader.h"

#include <assert.h>
#include <string.h>

#include "common/grow_array.h"
#include "common/limits.h"
#include "common/str.h"
#include "common/whole_file.h"
#include "rfc822/header_scan.h"
#include "platform/platform.h"

// The names the reader maps come from the rows of MailFields marked MailFieldRead: a row's
// name has the row's index, its fallback name that index plus MailFieldCount.
enum { MappedNameSlots = 2 * MailFieldCount };

static int MappedNameOf(const char *line, const char *end)
{
    for (int i = 0; i < MailFieldCount; i++) {
        const MailField *field = &MailFields[i];
        if (!(field->flags & MailFieldRead))
            continue;
        if (HasHeaderName(line, end, field->name))
            return i;
        if (field->fallback && HasHeaderName(line, end, field->fallback))
            return MailFieldCount + i;
    }
    return -1;
}

// Whether the line at `line` is a header line a record may keep: its first byte can begin a
// field name (printable ASCII, not a space), and it is not a lone "." (the client would end the
// record there). Anything else in a header area is debris of a malformed file: an empty first
// line, a blank-led first line (written after another line it would join that line's value),
// or a line of other bytes (one starting with the UTF-8 byte order mark would turn the file
// into a UTF-8 mailbox if it came to stand first in it).
static int IsKeepableLine(const char *line, const char *end)
{
    unsigned char c = (unsigned char)HeaderCharAt(line, end);
    if (c < 0x21 || c > 0x7E)
        return 0;
    if (c == '.' && (!HeaderCharAt(line + 1, end) || IsCrLfAt(line + 1, end)))
        return 0;
    return 1;
}

// Where the name of the header line at `line` starts: after a UTF-8 byte order mark that
// starts it (two mailbox files joined end to end put the second one's mark there), when
// `marks` allows one. In the file's first record it does not: written back, the mark would
// stand first in the file and make it a UTF-8 one.
static const char *NameStart(const char *line, const char *end, int marks)
{
    if (marks && HeaderCharAt(line, end) == Utf8ByteOrderMark[0] &&
        HeaderCharAt(line + 1, end) == Utf8ByteOrderMark[1] &&
        HeaderCharAt(line + 2, end) == Utf8ByteOrderMark[2])
        return line + Utf8ByteOrderMarkLength;
    return line;
}

// The row of MailFields that holds the kept header lines.
static int KeptRow(void)
{
    static int row = -1;
    if (row < 0)
        for (int i = 0; i < MailFieldCount; i++)
            if (MailFields[i].kind == MailFieldKeptLines)
                row = i;
    return row;
}

// Whether every CR and LF from `line` to `next` is one of a CR LF. (A header line cut off
// between its CR and LF would keep the CR in its value.) Both searches run through memchr: a
// line normally holds one of each, at its end.
static int HasOnlyCrLf(const char *line, const char *next, const char *end)
{
    for (const char *p = line; p < next; p++) {
        p = (const char *)memchr(p, '\r', (size_t)(next - p));
        if (!p)
            break;
        if (p + 1 >= end || p[1] != '\n')
            return 0;
    }
    for (const char *p = line; p < next; p++) {
        p = (const char *)memchr(p, '\n', (size_t)(next - p));
        if (!p)
            break;
        if (p == line || p[-1] != '\r')
            return 0;
    }
    return 1;
}

// Whether the line from `name` to `next` is a header line: a name of printable ASCII
// characters but the colon, then the colon.
static int IsHeaderLine(const char *name, const char *next)
{
    const char *p = name;
    for (; p < next && *p != ':'; p++)
        if ((unsigned char)*p < 0x21 || (unsigned char)*p > 0x7E)
            return 0;
    return p > name && p < next;
}

// Whether the line of `field`, its name at `name`, starts as the writer writes it: the name
// as the writer spells it, one space, and the value (which the reader takes after every
// blank, and the writer writes after one).
static int IsSpeltAsWritten(const MailField *field, const char *name, const char *end)
{
    size_t n = strlen(field->name);
    if (HeaderCharAt(name + n - 1, end) != ':' || memcmp(name, field->name, n) != 0 ||
        HeaderCharAt(name + n, end) != ' ')
        return 0;
    char c = HeaderCharAt(name + n + 1, end);
    return c != ' ' && c != '\t';
}

// Whether the number line of `field`, its name at `name`, holds what the writer writes for the
// field of `record`: the number in decimal as "%d" writes it, and a line at all (a number equal
// to its partner, X-Mark: and the status, is not written).
static int IsNumberAsWritten(const MailField *field, const char *name, const char *end,
                             const MailRecord *record)
{
    int number = LookUpNumber(record, field);
    if (field->partner >= 0 && number == LookUpNumberAt(record, field->partner))
        return 0;
    char digits[DecimalSize];
    int length = (int)strlen(FormatDecimal(number, digits));
    const char *value = name + strlen(field->name) + 1;
    const char *next = NextHeaderLine(value, end);
    if (next - value >= 2 && next[-2] == '\r' && next[-1] == '\n')
        next -= 2;
    return next - value == length && memcmp(value, digits, (size_t)length) == 0;
}

// Whether the number line of `field`, its name at `name`, is one line holding a number in
// decimal as "%d" writes one, whatever its value: the line of a state number that the load
// resets, whose value may change but whose line may not lose anything else (a fold, a word).
static int IsDecimalLine(const MailField *field, const char *name, const char *end)
{
    const char *value = name + strlen(field->name) + 1;
    const char *next = NextHeaderLine(value, end);
    if (next - value >= 2 && next[-2] == '\r' && next[-1] == '\n')
        next -= 2;
    const char *digits = value < next && *value == '-' ? value + 1 : value;
    if (digits >= next || (*digits == '0' && (next - digits > 1 || digits > value)))
        return 0;
    for (const char *p = digits; p < next; p++)
        if (*p < '0' || *p > '9')
            return 0;
    return next - digits <= 10;
}

// What the header walk checks of each line, for a record held to the rule that every line
// comes back as it stands (see LoadMailbox): the line at fault, if any, and why.
struct LineCheck {
    int lastRow; // the row of MailFields of the last line, -1 before the first
    int marked;  // lines of mapped names read after a byte order mark
    int reason;  // MailboxNotAMailbox or MailboxLineEnds for `bad`
    const char *bad;
};

// Checks the header line at `line` (to `next`; its name at `name`, its mapped slot `k` or -1):
// a header line ended by CR LF, a mapped name once, in the writer's order and spelling, the
// kept lines where the writer puts them, at most one mark on a line written from a field.
// Numbers are compared once the record holds them.
static void CheckLine(LineCheck *check, const char *line, const char *next, const char *name, int k,
                      const char *end)
{
    if (check->bad)
        return;
    check->reason = MailboxLineEnds;
    check->bad = line;
    if (!HasOnlyCrLf(line, next, end))
        return;
    check->reason = MailboxNotAMailbox;
    if (k < 0) {
        // Kept lines are written together, after the mapped strings and before the numbers.
        if (!IsHeaderLine(name, next) || check->lastRow > KeptRow())
            return;
        check->lastRow = KeptRow();
    } else {
        // A fallback name is written under the first name; a name seen before is dropped.
        if (k >= MailFieldCount || k <= check->lastRow ||
            !IsSpeltAsWritten(&MailFields[k], name, end))
            return;
        if (name != line && check->marked++)
            return;
        check->lastRow = k;
    }
    check->bad = 0;
}

// Walks the header lines of the record at `text` as FindHeader does (the first line, then each
// line start that is not a continuation, up to the empty line or the end). Notes the first line
// of each mapped name in `firstLine` (where its name starts, after a byte order mark), and in
// *markOut (when non-null) the first mapped name whose line starts with the mark (its slot plus
// one, 0 for none); copies the other keepable lines to `out` when non-null, whole, each ended
// by CR LF. Returns the length of the kept lines.
static long WalkHeaderLines(const char *text, const char *end, const char **firstLine, char *out,
                            int *markOut, int marks, LineCheck *check)
{
    long kept = 0;
    const char *p = text;
    for (;;) {
        const char *next = NextHeaderLine(p, end);
        const char *name = NameStart(p, end, marks);
        int k = MappedNameOf(name, end);
        if (check)
            CheckLine(check, p, next, name, k, end);
        if (k >= 0) {
            if (firstLine && !firstLine[k]) {
                firstLine[k] = name;
                if (markOut && name != p && !*markOut)
                    *markOut = k + 1;
            }
        } else if (IsKeepableLine(name, end)) {
            long len = (long)(next - p);
            if (out)
                memcpy(out + kept, p, (size_t)len);
            kept += len;
            // Only the record's last line, cut by the end of the text, lacks its line end.
            if (len < 2 || next[-2] != '\r' || next[-1] != '\n') {
                if (out) {
                    out[kept] = '\r';
                    out[kept + 1] = '\n';
                }
                kept += 2;
            }
        }
        p = next;
        if (!HeaderCharAt(p, end) || IsCrLfAt(p, end))
            return kept;
    }
}

// Copies the value of the line at `line`, whose name is `name`, (folds kept) into *fieldOut;
// an absent line leaves the field null. Returns 0 when memory runs out.
static int TakeString(const char *line, const char *end, const char *name, char **fieldOut)
{
    if (!line)
        return 1;
    const char *value = FindHeader(line, end, name);
    long len = MeasureHeaderValue(value, end, 1);
    char *copy = (char *)OsAllocUninit(len + 1);
    if (!copy)
        return 0;
    CopyHeaderValue(value, end, copy, 1);
    *fieldOut = copy;
    return 1;
}

static int TakeNumber(const char *line, const char *end, const char *name, int defaultValue)
{
    return line ? HeaderInt(line, end, name, defaultValue) : defaultValue;
}

// Fills the field of one row of MailFields from the lines `firstLine` found; the kept lines
// take `kept` bytes. Returns 0 when memory runs out.
static int FillField(MailRecord *record, const MailField *field, const char *const *firstLine,
                     const char *text, const char *end, long kept, int marks)
{
    int i = (int)(field - MailFields);
    const char *line = firstLine[i];
    const char *fallbackLine = field->fallback ? firstLine[MailFieldCount + i] : 0;
    switch (field->kind) {
    case MailFieldString:
        if (!(field->flags & MailFieldRead))
            return 1;
        if (!line && fallbackLine)
            return TakeString(fallbackLine, end, field->fallback, LocateString(record, field));
        return TakeString(line, end, field->name, LocateString(record, field));
    case MailFieldNumber: {
        if (!(field->flags & MailFieldRead))
            return 1;
        // A first-name value of -1 counts as absent, so the fallback decides.
        int value = TakeNumber(line, end, field->name, -1);
        if (value == -1) {
            if (field->fallback)
                value = TakeNumber(fallbackLine, end, field->fallback, 0);
            else if (field->partner >= 0)
                value = LookUpNumberAt(record, field->partner);
            else
                value = 0;
        }
        *LocateNumber(record, field) = value;
        return 1;
    }
    case MailFieldKeptLines: {
        if (kept == 0)
            return 1;
        char *lines = (char *)OsAllocUninit(kept + 1);
        if (!lines)
            return 0;
        WalkHeaderLines(text, end, 0, lines, 0, marks, 0);
        lines[kept] = 0;
        *LocateString(record, field) = lines;
        return 1;
    }
    default:
        // The body is the fill pass's; what is held in memory only is derived below.
        return 1;
    }
}

// Returns a new MailRecord with every field but the body filled from the record that starts at
// `text`: the sixteen strings, the four numbers with their fallbacks, multipart (1 when
// X-Attach: is present or Content-Type: begins with "multipart" in any case), and keptHeaders,
// every header line whose name no field takes (the fallback names count as taken), whole and
// in order, folds included, each ended by CR LF; null when there is none. Only lines whose
// first byte can begin a field name (printable ASCII, not a space) count as header lines, and
// a lone "." does not: an empty or blank-led first line and other debris are not kept. A line
// that starts with a UTF-8 byte order mark is read after the mark: a mapped one sets markRow,
// a kept one keeps its mark.
// Returns null when memory runs out for the record or any of its strings. The text ends at
// `end` as at a NUL (null `end`: the NUL only); a line's byte order mark is read as `marks`
// says (NameStart). With `check` non-null every line is checked as it is walked (LineCheck),
// and the number lines against the numbers read, but for the state numbers of a record whose
// load resets them (`bodiless`: its body is empty, see ReadRecord).
static MailRecord *ParseHeaders(const char *text, const char *end, int marks, LineCheck *check,
                                int bodiless)
{
    MailRecord *record = (MailRecord *)OsAlloc((long)sizeof(MailRecord));
    if (!record)
        return 0;
    // One walk over the header lines finds the first line of every mapped name; the value
    // taken from that line is the one FindHeader would find. The rows are filled in table
    // order, which puts the status before the mark that falls back to it.
    const char *firstLine[MappedNameSlots] = {0};
    int mark = 0;
    long kept = WalkHeaderLines(text, end, firstLine, 0, &mark, marks, check);
    for (int i = 0; i < MailFieldCount; i++)
        if (!FillField(record, &MailFields[i], firstLine, text, end, kept, marks))
            goto fail;
    if (check && !check->bad) {
        int reset = bodiless && record->status < 5 && record->download != 1;
        for (int i = 0; i < MailFieldCount; i++) {
            const MailField *field = &MailFields[i];
            if (field->kind != MailFieldNumber || !firstLine[i])
                continue;
            int asWritten = reset && strcmp(field->name, "X-No:") != 0
                                ? IsDecimalLine(field, firstLine[i], end)
                                : IsNumberAsWritten(field, firstLine[i], end, record);
            if (!asWritten) {
                // The line starts at the name, or at the mark before it.
                const char *line = firstLine[i];
                if (line - text >= Utf8ByteOrderMarkLength && record->markRow == i + 1)
                    line -= Utf8ByteOrderMarkLength;
                check->reason = MailboxNotAMailbox;
                check->bad = line;
                break;
            }
        }
    }
    // A mark before a fallback name's line goes before the line written for its row.
    if (mark)
        record->markRow = (mark - 1) % MailFieldCount + 1;

    if (record->attach)
        record->multipart = 1;
    else if (record->contentType && StrPrefixNoCase(record->contentType, "multipart", 9) == 0)
        record->multipart = 1;
    return record;
fail:
    FreeMailRecord(record);
    return 0;
}

// Finds the next CR LF at or after `p` before `end`; null when there is none.
static const char *FindCrLf(const char *p, const char *end)
{
    while (p < end) {
        const char *cr = (const char *)memchr(p, '\r', (size_t)(end - p));
        if (!cr || cr + 1 >= end)
            return 0;
        if (cr[1] == '\n')
            return cr;
        p = cr + 1;
    }
    return 0;
}

// Finds the first line that is a single "." at or after the line start `line`, before `end`,
// and returns its start. When there is none, returns null and sets *lastLine to the start of
// the line after the last CR LF (`line` itself when there is none).
static const char *FindTerminatorLine(const char *line, const char *end, const char **lastLine)
{
    const char *crlf;
    while ((crlf = FindCrLf(line, end)) != 0) {
        if (crlf - line == 1 && line[0] == '.')
            return line;
        line = crlf + 2;
    }
    *lastLine = line;
    return 0;
}

// Skips the CR and LF characters at `p`: blank lines before and between records carry nothing.
static const char *SkipLineEnds(const char *p, const char *end)
{
    while (p < end && (*p == '\r' || *p == '\n'))
        p++;
    return p;
}

// Finds the end of the body that starts at `body` (after its record's empty line): sets
// *bodyEnd to where its text ends and returns where the record ends, after its terminator line
// or at the end of the text.
//
// The body ends at the CR LF before the terminator line; the writer puts that CR LF back. A
// file cut off part-way (copied short, a disk that filled) lacks the terminator line or the
// end of its last line: the body then runs to the end of the text, without the final CR LF or
// lone CR of a cut line end, and a last line "." whose line end was cut is the terminator. So
// what the writer writes back is what the file held, its last line ended with CR LF and the
// terminator line completed.
static const char *FindRecordEnd(const char *body, const char *end, const char **bodyEnd)
{
    const char *last;
    const char *dot = FindTerminatorLine(body, end, &last);
    if (dot) {
        *bodyEnd = dot - 2;
        return dot + 3;
    }
    long lastLength = (long)(end - last);
    if ((lastLength == 1 && last[0] == '.') ||
        (lastLength == 2 && last[0] == '.' && last[1] == '\r')) {
        *bodyEnd = last - 2;
        return end;
    }
    *bodyEnd = end;
    if (lastLength == 0 && last - body >= 2)
        *bodyEnd = end - 2;
    else if (lastLength > 0 && end[-1] == '\r')
        *bodyEnd = end - 1;
    return end;
}

// Copies the `length` bytes at `text` into a new string; null when memory runs out.
static char *CopyBytes(const char *text, long length)
{
    char *copy = (char *)OsAllocUninit(length + 1);
    if (!copy)
        return 0;
    memcpy(copy, text, (size_t)length);
    copy[length] = 0;
    return copy;
}

// What the reading of records checks, and what it found.
struct RecordCheck {
    int reason;          // MailboxLoaded, or why the last record could not be read
    const char *badLine; // for MailboxNotAMailbox and MailboxLineEnds, the line at fault
    int marks;           // a line's byte order mark is read (NameStart): after the first record
};

// How the first line of a record, its name at `name` (after a byte order mark), starts: 1 when it
// is a header line (a name of printable ASCII characters but the colon, then the colon) whose line
// ends in CR LF, else MailboxNotAMailbox or MailboxLineEnds; -1 when `end` comes first and the
// text goes on after it (`more`). Decided from the first bytes, so a document or a file of LF
// line ends is refused without a search through the rest of it.
static int CheckFirstLine(const char *name, const char *end, int more)
{
    const char *p = name;
    for (; p < end && *p != ':'; p++)
        if ((unsigned char)*p < 0x21 || (unsigned char)*p > 0x7E)
            return MailboxNotAMailbox;
    if (p == end)
        return more ? -1 : MailboxNotAMailbox;
    if (p == name)
        return MailboxNotAMailbox;
    for (; p < end; p++) {
        if (*p == '\n')
            return MailboxLineEnds;
        if (*p == '\r') {
            if (p + 1 == end)
                return more ? -1 : 1;
            return p[1] == '\n' ? 1 : MailboxLineEnds;
        }
    }
    return more ? -1 : 1;
}

// Reads the record that starts at `p` (its first byte, not a blank line, before `end`; the text
// holds no NUL) into *recordOut. Returns where the record ends (after its terminator line),
// `end` when nothing after it is to be loaded, or null when it cannot be read: memory ran out,
// or a line of it would not come back as it stands when it is written back (check->reason and
// badLine say which); *recordOut is then null. With `inView` the body is borrowed from the
// text, else copied. With `more` 1 the text goes on after `end` (a window of a longer file): when
// the record's end is not found before `end` nothing is read, *recordOut is null and `p` itself is
// returned, for the caller to read further first.
static const char *ReadRecord(const char *p, const char *end, int inView, int more,
                              MailRecord **recordOut, RecordCheck *check)
{
    *recordOut = 0;
    check->reason = MailboxOutOfMemory;
    check->badLine = 0;
    // A file that does not start as a mailbox is refused before its end is looked for.
    int first = CheckFirstLine(NameStart(p, end, check->marks), end, more);
    if (first < 0)
        return p;
    if (first != 1) {
        check->reason = first;
        check->badLine = p;
        return 0;
    }
    // Where the record ends is found first: each search is the first match going forward, so
    // one that succeeds before the window's end finds what it finds in the whole file.
    const char *body = FindBody(p, end);
    const char *bodyEnd = 0;
    const char *next = end;
    if (body) {
        const char *last;
        const char *dot = FindTerminatorLine(body, end, &last);
        if (dot) {
            // FindRecordEnd's own result for a terminator line it finds.
            bodyEnd = dot - 2;
            next = dot + 3;
        } else if (more) {
            return p;
        } else {
            next = FindRecordEnd(body, end, &bodyEnd);
        }
    } else if (more) {
        return p;
    }
    // A bodiless record whose X-Download is 1 was received in full with an empty body
    // (nPOP 1.2 reads it so) and keeps its numbers; other bodiless ones are reset below, as
    // nPOP resets them when it loads the file. One without an empty line up to the end keeps
    // its header fields and its state numbers as read, and nothing after it is loaded.
    int bodiless = body && !(bodyEnd > body);
    LineCheck lines = {-1, 0, MailboxLoaded, 0};
    MailRecord *record = ParseHeaders(p, end, check->marks, &lines, bodiless);
    if (!record)
        return 0;
    if (lines.bad) {
        FreeMailRecord(record);
        check->reason = lines.reason;
        check->badLine = lines.bad;
        return 0;
    }
    int reset = bodiless && record->status < 5 && record->download != 1;
    if (!body) {
        *recordOut = record;
        return end;
    }
    if (bodyEnd > body && inView) {
        // Read-only bytes of the view: the record borrows them and never writes them.
        record->body = (char *)body;
        record->bodyInView = (int)(bodyEnd - body);
    } else if (bodyEnd > body) {
        record->body = CopyBytes(body, (long)(bodyEnd - body));
        if (!record->body) {
            FreeMailRecord(record);
            return 0;
        }
    }
    if (reset) {
        record->status = 0;
        if (record->mark != 3 && record->mark != 4 && record->mark != 6)
            record->mark = 0;
        record->download = 0;
    }
    check->reason = MailboxLoaded;
    *recordOut = record;
    return next;
}

// The line number (from 1) of the line that starts at `line` in the text from `text`, and its
// first bytes into problem->text, cut between characters (UTF-8 ones in a UTF-8 mailbox,
// Shift_JIS ones in another).
static void CopyProblemLine(MailboxProblem *problem, const char *line, const char *end, int utf8)
{
    int n = 0;
    while (line + n < end && line[n] != '\r' && line[n] != '\n' && n < MailboxProblemTextSize - 1) {
        int length = 1;
        unsigned char c = (unsigned char)line[n];
        if (utf8)
            while (line + n + length < end && ((unsigned char)line[n + length] & 0xC0) == 0x80)
                length++;
        else if (OsIsLeadByte(c))
            length = 2;
        if (n + length > MailboxProblemTextSize - 1 || line + n + length > end)
            break;
        n += length;
    }
    memcpy(problem->text, line, (size_t)n);
    problem->text[n] = 0;
}

static long long CountLineEnds(const char *text, const char *end)
{
    long long count = 0;
    for (const char *p = text; (p = (const char *)memchr(p, '\n', (size_t)(end - p))) != 0; p++)
        count++;
    return count;
}

// ---- Reading record by record -------------------------------------------------------------

struct MailboxStream {
    OsFile *file;
    char *window; // `capacity` bytes; the unread part of what was read is [next, end)
    long capacity;
    const char *next;
    const char *end;
    // A stream over bytes in memory reads them where they are: `text` is their first byte (the
    // file's first byte), and the window is null.
    const char *text;
    long long read; // bytes of the file read so far
    int atEnd;      // the whole file is in: the window's end is the file's
    int utf8;
    int copyBodies; // each record's body is copied, not borrowed (LoadMailboxStream)
    // The bytes the last record was read from, and who is told before the window moves.
    const char *recordStart;
    long recordLength;
    void (*beforeMove)(void *context);
    void *moveContext;
    long long recordsRead;
    char *path; // to read the file again for the line of a problem
    // After a record could not be read: why, and for a line at fault the file's offset of
    // its start and its first bytes.
    MailboxProblem problem;
    long long problemOffset;
};

// Moves the unread bytes to the window's start (a record that fills the window makes it half
// as large again) and reads on until the window is full or the file ends. Returns MailboxLoaded or
// why the file cannot be read on.
static int FillWindow(MailboxStream *stream)
{
    if (stream->beforeMove)
        stream->beforeMove(stream->moveContext);
    long kept = (long)(stream->end - stream->next);
    if (kept == stream->capacity) {
        if (stream->capacity >= LargestMailboxSize)
            return MailboxOutOfMemory;
        long capacity = stream->capacity;
        char *wider = (char *)GrowItems(stream->window, &capacity, capacity + 1, 0, 1);
        if (!wider)
            return MailboxOutOfMemory;
        stream->next = wider + (stream->next - stream->window);
        stream->window = wider;
        stream->capacity = capacity;
    }
    memmove(stream->window, stream->next, (size_t)kept);
    stream->next = stream->window;
    long got = OsReadFilePiece(stream->file, stream->window + kept, stream->capacity - kept);
    if (got < 0)
        return MailboxUnreadable;
    stream->read += got;
    stream->end = stream->window + kept + got;
    stream->atEnd = kept + got < stream->capacity;
    // The file may have grown since its size was read.
    if (stream->read > LargestMailboxSize)
        return MailboxTooLarge;
    // A NUL would end the text early and every byte after it would be lost when the append
    // command writes the records back.
    if (memchr(stream->window + kept, 0, (size_t)got))
        return MailboxHasNul;
    return MailboxLoaded;
}

// A stream of no records yet, holding a copy of `path` (null: none). Null when memory runs
// out.
static MailboxStream *NewStream(const char *path)
{
    MailboxStream *stream = (MailboxStream *)OsAlloc((long)sizeof *stream);
    if (!stream || !path)
        return stream;
    stream->path = (char *)OsAllocUninit((long)strlen(path) + 1);
    if (!stream->path) {
        OsFree(stream);
        return 0;
    }
    strcpy(stream->path, path);
    return stream;
}

// Skips the byte order mark at the start of the stream's first bytes, and notes it.
static void SkipByteOrderMark(MailboxStream *stream, int *utf8Out)
{
    if (stream->end - stream->next >= Utf8ByteOrderMarkLength &&
        memcmp(stream->next, Utf8ByteOrderMark, Utf8ByteOrderMarkLength) == 0) {
        stream->next += Utf8ByteOrderMarkLength;
        stream->utf8 = 1;
    }
    *utf8Out = stream->utf8;
}

MailboxStream *OpenMailboxStream(const char *path, long window, int *utf8Out, int *reasonOut)
{
    *utf8Out = 0;
    *reasonOut = MailboxOutOfMemory;
    MailboxStream *stream = NewStream(path);
    if (!stream)
        return 0;
    // A missing file, a directory and an empty file give no record. The size is the directory
    // entry's whole 64 bits: a larger file must not pass for an empty or small one, since the
    // append command would replace it with what it read.
    long long size = FileSizeOf(path);
    stream->atEnd = 1;
    if (size <= 0) {
        *reasonOut = MailboxLoaded;
        return stream;
    }
    int reason = MailboxTooLarge;
    if (size > LargestMailboxSize)
        goto fail;
    reason = MailboxUnreadable;
    stream->file = OsOpenFile(path);
    if (!stream->file)
        goto fail;
    reason = MailboxOutOfMemory;
    // The first window holds the byte order mark, if there is one.
    stream->capacity = window;
    if (stream->capacity < Utf8ByteOrderMarkLength)
        stream->capacity = Utf8ByteOrderMarkLength;
    stream->window = (char *)OsAllocUninit(stream->capacity);
    if (!stream->window)
        goto fail;
    stream->next = stream->end = stream->window;
    reason = FillWindow(stream);
    if (reason != MailboxLoaded)
        goto fail;
    SkipByteOrderMark(stream, utf8Out);
    *reasonOut = MailboxLoaded;
    return stream;
fail:
    *reasonOut = reason;
    CloseMailboxStream(stream);
    return 0;
}

MailboxStream *OpenMailboxTextStream(const char *text, long length, int *utf8Out, int *reasonOut)
{
    *utf8Out = 0;
    *reasonOut = MailboxOutOfMemory;
    if (length < 0)
        length = 0;
    // What the file's first window would refuse, the whole text refuses here.
    if (length > 0 && memchr(text, 0, (size_t)length)) {
        *reasonOut = MailboxHasNul;
        return 0;
    }
    MailboxStream *stream = NewStream(0);
    if (!stream)
        return 0;
    stream->text = text;
    stream->next = text;
    stream->end = text + length;
    stream->read = length;
    stream->atEnd = 1;
    SkipByteOrderMark(stream, utf8Out);
    *reasonOut = MailboxLoaded;
    return stream;
}

int ReadMailboxStream(MailboxStream *stream, MailRecord **recordOut, int *reasonOut)
{
    *recordOut = 0;
    *reasonOut = MailboxLoaded;
    for (;;) {
        // Blank lines before and between records are skipped; more may follow in the file.
        stream->next = SkipLineEnds(stream->next, stream->end);
        if (stream->next < stream->end) {
            RecordCheck check = {MailboxLoaded, 0, stream->recordsRead > 0};
            const char *after = ReadRecord(stream->next, stream->end, !stream->copyBodies,
                                           !stream->atEnd, recordOut, &check);
            if (!after) {
                *reasonOut = check.reason;
                stream->problem.reason = check.reason;
                if (check.badLine) {
                    stream->problemOffset = stream->read - (long long)(stream->end - check.badLine);
                    CopyProblemLine(&stream->problem, check.badLine, stream->end, stream->utf8);
                }
                return -1;
            }
            if (*recordOut) {
                stream->recordStart = stream->next;
                stream->recordLength = (long)(after - stream->next);
                stream->recordsRead++;
                stream->next = after;
                return 1;
            }
        } else if (stream->atEnd) {
            return 0;
        }
        int reason = FillWindow(stream);
        if (reason != MailboxLoaded) {
            *reasonOut = reason;
            stream->problem.reason = reason;
            return -1;
        }
    }
}

const char *MailboxStreamRecordBytes(const MailboxStream *stream, long *lengthOut)
{
    *lengthOut = stream->recordLength;
    return stream->recordStart;
}

void WatchMailboxStreamMoves(MailboxStream *stream, void (*beforeMove)(void *context),
                             void *context)
{
    stream->beforeMove = beforeMove;
    stream->moveContext = context;
}

void GetMailboxStreamProblem(MailboxStream *stream, MailboxProblem *problemOut)
{
    *problemOut = stream->problem;
    if (stream->problem.reason != MailboxNotAMailbox && stream->problem.reason != MailboxLineEnds)
        return;
    if (stream->text) {
        const char *line = stream->text + stream->problemOffset;
        problemOut->line = CountLineEnds(stream->text, line) + 1;
        CopyProblemLine(problemOut, line, stream->end, stream->utf8);
        return;
    }
    // The lines before the one at fault, counted in the file read again from its start: the
    // window has moved past them, and counting them on the way would cost every append a
    // second look at every byte.
    OsCloseFile(stream->file);
    stream->file = OsOpenFile(stream->path);
    long long lines = 1;
    long long left = stream->problemOffset;
    char buffer[1 << 16];
    while (stream->file && left > 0) {
        long got =
            OsReadFilePiece(stream->file, buffer,
                            left < (long long)sizeof buffer ? (long)left : (long)sizeof buffer);
        if (got <= 0)
            break;
        lines += CountLineEnds(buffer, buffer + got);
        left -= got;
    }
    problemOut->line = left == 0 ? lines : 0;
    // The line's first bytes, from the file too: the window may have ended inside them.
    if (stream->file && left == 0) {
        long got = OsReadFilePiece(stream->file, buffer, MailboxProblemTextSize);
        if (got > 0)
            CopyProblemLine(problemOut, buffer, buffer + got, stream->utf8);
    }
}

void CloseMailboxStream(MailboxStream *stream)
{
    if (!stream)
        return;
    OsCloseFile(stream->file);
    OsFree(stream->window);
    OsFree(stream->path);
    OsFree(stream);
}

// ---- Loading a whole file -----------------------------------------------------------------

int LoadMailboxStream(MailList *list, MailboxStream *stream, MailboxProblem *problemOut)
{
    MailboxProblem problem;
    memset(&problem, 0, sizeof problem);
    stream->copyBodies = 1;
    MailRecord *record;
    int read;
    while ((read = ReadMailboxStream(stream, &record, &problem.reason)) == 1) {
        if (!AddMailRecord(list, record)) {
            FreeMailRecord(record);
            problem.reason = MailboxOutOfMemory;
            read = -1;
            break;
        }
    }
    if (read < 0 && problem.reason != MailboxOutOfMemory)
        GetMailboxStreamProblem(stream, &problem);
    if (read < 0)
        ClearMailList(list);
    else
        list->utf8 = stream->utf8;
    if (problemOut)
        *problemOut = problem;
    return read == 0;
}

int LoadMailbox(MailList *list, const char *path, MailboxProblem *problemOut)
{
    int utf8;
    MailboxProblem problem;
    memset(&problem, 0, sizeof problem);
    MailboxStream *stream = OpenMailboxStream(path, MailboxStreamWindow, &utf8, &problem.reason);
    int loaded = stream && LoadMailboxStream(list, stream, &problem);
    CloseMailboxStream(stream);
    if (problemOut)
        *problemOut = problem;
    return loaded;
}
