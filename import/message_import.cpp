// Message import: the field mapping from a host message to a MailRecord.
#include "import/message_import.h"

#include <stdio.h>
#include <string.h>

#include "common/byte_scan.h"
#include "common/str.h"
#include "import/date_normalize.h"
#include "import/japanese_text.h"
#include "rfc822/header_scan.h"
#include "import/mime_decode.h"
#include "mailbox/mail_record.h"
#include "platform/platform.h"

enum { DateSize = 256, SizeTextSize = 24 }; // SizeTextSize: any long in decimal and its NUL

// 1 when the message's Message-Id value holds a "<" with a ">" after it: MessageIdOf then
// takes it. Reads the value in place, so the answer needs no memory.
static int HasBracketedMessageId(const HeaderIndex *index)
{
    const char *value = FindHeaderIndexed(index, "Message-Id:");
    if (!value)
        return 0;
    const char *end = NextHeaderLine(value, index->end);
    const char *open = 0;
    for (const char *p = value; p < end; p++) {
        if (*p == '<' && !open)
            open = p;
        else if (*p == '>' && open)
            return 1;
    }
    return 0;
}

static void BuildRecordOf(MailRecord *record, const HeaderIndex *index, int *undecoded,
                          int *changed, int utf8);

// A copy of the `size` bytes of message text at `text` with every NUL byte made a space, when
// it holds one (*textOut then points to the copy, the caller's to free with OsFree); sets the
// ImportChanged bits it made in *changed and the offset of the first NUL in *firstNulOut (-1
// for none). nPOP holds a record as text and would end it at a NUL as the header scans do:
// every byte after it, later headers and parts among them, would be lost. Returns 0 when
// memory for the copy runs out (*textOut is then left as it was).
static int ReplaceNuls(const char **textOut, long size, char **copyOut, int *changed,
                       long *firstNulOut)
{
    *copyOut = 0;
    *firstNulOut = -1;
    const char *text = *textOut;
    const char *nul = size > 0 ? (const char *)memchr(text, 0, (size_t)size) : 0;
    if (!nul)
        return 1;
    char *copy = (char *)OsAllocUninit(size + 1);
    if (!copy)
        return 0;
    memcpy(copy, text, (size_t)size);
    copy[size] = 0;
    for (long i = nul - text; i < size; i++)
        if (copy[i] == 0)
            copy[i] = ' ';
    *changed |= ImportChangedNul;
    *firstNulOut = (long)(nul - text);
    *textOut = copy;
    *copyOut = copy;
    return 1;
}

MailRecord *ImportMessageRecord(const char *text, long size, int utf8, ImportFacts *factsOut)
{
    if (factsOut)
        memset(factsOut, 0, sizeof *factsOut);
    MailRecord *record = (MailRecord *)OsAlloc((long)sizeof(MailRecord));
    if (!record)
        return 0;
    // The text is read by its length: a NUL in it becomes a space. Should the copy that takes
    // the spaces not be had, the text is read to its first NUL, and the record counts as one
    // memory left short.
    int changed = 0;
    char *spaced = 0;
    long firstNul = -1;
    long failures = OsAllocFailures();
    if (text && !ReplaceNuls(&text, size, &spaced, &changed, &firstNul))
        changed = 0;
    // An unreadable message is imported as an empty one: the user still sees a record for it.
    // One pass over the header finds its lines; every field is looked up among them. An index
    // short of memory scans instead, with the same results: it loses nothing.
    HeaderIndex index;
    BuildHeaderIndex(&index, text ? text : "", 0);
    // A NUL in the body of a multipart message or of one that is not text changes an
    // attachment's bytes, not only its text: the note says so.
    if (firstNul >= 0 && index.body && firstNul >= index.body - text) {
        char *type = 0;
        ExtractHeaderIndexed(&index, "Content-Type:", &type);
        const char *t = type;
        while (t && (*t == ' ' || *t == '\t'))
            t++;
        // A message without a Content-Type is text.
        if (t && StrPrefixNoCase(t, "text", 4) != 0)
            changed |= ImportChangedNulInAttachment;
        OsFree(type);
    }
    // Every step of the build degrades when memory runs out (a field left out, a body kept
    // encoded) and goes on. The count is this thread's own, so imports on other threads do not
    // disturb it.
    int undecoded = 0;
    BuildRecordOf(record, &index, &undecoded, &changed, utf8);
    if (text) {
        // The message came whole, as nPOP's own reception would have it: received and unread
        // also when its body is empty (nPOP greys a record whose X-Download is 0 as a header
        // never downloaded, and will not open it), with its size for nPOP's Size column.
        record->status = 1;
        record->mark = 1;
        record->download = 1;
        record->size = (char *)OsAllocUninit(SizeTextSize);
        if (record->size)
            snprintf(record->size, SizeTextSize, "%ld", size);
    }
    if (factsOut) {
        factsOut->incomplete = OsAllocFailures() != failures;
        factsOut->derivedId =
            !(text && HasBracketedMessageId(&index)) && !(record->uidl && record->uidl[0]);
        factsOut->undecoded = undecoded;
        factsOut->changed = changed;
    }
    FreeHeaderIndex(&index);
    OsFree(spaced);
    return record;
}

void PrepareImport(void)
{
    // Determined once, before any date is read: threads that each found it unset would race
    // to set it.
    if (LocalUtcOffset == -1)
        LocalUtcOffset = OsLocalUtcOffset();
}

// Drops the blanks a value starts with, in place: the mailbox's reader skips them, so a field
// written with them would not read back as written (and a long run of them would make the
// record look smaller than its bytes to the reader's test of what is a mailbox).
static void DropLeadingBlanks(char *value)
{
    size_t blanks = 0;
    while (value[blanks] == ' ' || value[blanks] == '\t')
        blanks++;
    if (blanks)
        memmove(value, value + blanks, strlen(value + blanks) + 1);
}

// A field never holds a line break of its own: the mailbox would end the field's line there,
// or the record at a "." line after it, and what follows would be read as lines of the
// record's own. These make such bytes spaces, in place; a null value is left alone.
static void BlankLineBreaks(char *value)
{
    if (!value)
        return;
    for (char *p = value; *p; p++)
        if (*p == '\r' || *p == '\n')
            *p = ' ';
    DropLeadingBlanks(value);
}

// The same for every control character, as decoded text may hold any of them. The tab too:
// nPOP's list draws it as a box, and its charset reader skips spaces only, so the tab of a fold
// Outlook Express writes (`text/plain;` CR LF TAB `charset=...`) would hide the body's charset.
// A fold thus reads as one space.
static void BlankControls(char *value)
{
    if (!value)
        return;
    for (unsigned char *p = (unsigned char *)value; *p; p++)
        if (*p < 0x20)
            *p = ' ';
    DropLeadingBlanks(value);
}

// Sets *field to the decoded value of the header `name` ("Subject:") found through the
// message's header index, all occurrences joined by "," when `join` is 1, with every control
// character (CR, LF and the tab a fold leaves among them) made a space after the last step of
// decoding; null when the header is absent or memory runs out. Also adds to *undecoded (may
// be null) the ImportUndecoded bits of what the value held left as it came.
static void DecodeHeaderOf(const HeaderIndex *index, const char *name, char **field, int join,
                           int *undecoded, int utf8)
{
    *field = 0;
    char *raw = 0;
    if (join)
        JoinHeadersIndexed(index, name, &raw);
    else
        ExtractHeaderIndexed(index, name, &raw);
    if (!raw)
        return;
    int left = 0;
    *field = utf8 ? DecodeHeaderValueUtf8(raw, &left) : DecodeHeaderValueEx(raw, &left);
    OsFree(raw);
    // After the last conversion step, so no step can join what it leaves apart.
    BlankControls(*field);
    if (undecoded)
        *undecoded |= left;
}

// Reduces the string in place to its first "<" through the first ">" after it, both kept, or
// to the empty string when it has no such pair. A null string is left alone.
static void KeepBracketed(char *text)
{
    if (!text)
        return;
    char *open = strchr(text, '<');
    char *close = open ? strchr(open, '>') : 0;
    if (!close) {
        text[0] = 0;
        return;
    }
    size_t len = (size_t)(close - open) + 1;
    memmove(text, open, len);
    text[len] = 0;
}

// Start of a raw header value that holds something, or null; the value itself is taken over.
static char *NonEmpty(char *value)
{
    if (value && !value[0]) {
        OsFree(value);
        return 0;
    }
    return value;
}

// Returns a new string with the message's identifier: the bracketed Message-Id, else the raw
// X-UIDL, else the raw Date, "." and the raw From (a message with neither gives "."). Null
// when memory runs out. Free with OsFree.
static char *MessageIdOf(const HeaderIndex *index)
{
    char *id = 0;
    ExtractHeaderIndexed(index, "Message-Id:", &id);
    KeepBracketed(id);
    if ((id = NonEmpty(id)) != 0)
        return id;
    ExtractHeaderIndexed(index, "X-UIDL:", &id);
    if ((id = NonEmpty(id)) != 0)
        return id;

    // The last resort is the Date and From texts as written in the message, not the
    // rewritten date nor the decoded sender.
    char *date = 0;
    char *from = 0;
    long dateLen = ExtractHeaderIndexed(index, "Date:", &date);
    long fromLen = ExtractHeaderIndexed(index, "From:", &from);
    id = (char *)OsAllocUninit(dateLen + fromLen + 2);
    if (id)
        StrConcat(id, date ? date : "", ".", from ? from : "", StrEnd);
    OsFree(date);
    OsFree(from);
    return id;
}

// Where the selected reference segment starts (see MeasureReferenceId).
static const char *ReferenceSegment(const char *value, int which)
{
    const char *last = value;
    const char *before = value;
    for (const char *p = value; *p; p++) {
        if (*p != '>')
            continue;
        const char *next = p + 1;
        while (*next == ' ' || *next == '\t')
            next++;
        if (*next) {
            before = last;
            last = next;
        }
    }
    return which == 0 ? last : before;
}

// The reference segments of a References value: the first starts at the value's first
// character, a further one at each character after a ">" with only spaces and tabs between,
// unless the value ends there; each runs to the value's end. `which` 0 selects the last
// segment, 1 the one before it (the last again when there is only one).
// MeasureReferenceId returns the selected segment's length; CopyReferenceId writes it with
// its NUL to `destination` (MeasureReferenceId + 1 bytes), reduces it with KeepBracketed and
// returns 1.
static int MeasureReferenceId(const char *value, int which)
{
    return (int)strlen(ReferenceSegment(value, which));
}

static int CopyReferenceId(const char *value, char *destination, int which)
{
    strcpy(destination, ReferenceSegment(value, which));
    KeepBracketed(destination);
    return 1;
}

static char *NewReferenceId(const char *value, int which)
{
    char *id = (char *)OsAllocUninit(MeasureReferenceId(value, which) + 1);
    if (id)
        CopyReferenceId(value, id, which);
    return id;
}

// In-Reply-To keeps the parent's identifier and References one more: the last reference when
// it is not already the parent, else the one before it.
static void ApplyReferencesRule(MailRecord *record, const HeaderIndex *index)
{
    char *last = 0;
    char *previous = 0;
    char *raw = 0;
    ExtractHeaderIndexed(index, "References:", &raw);
    if (raw) {
        last = NewReferenceId(raw, 0);
        previous = NewReferenceId(raw, 1);
        if (previous && last && StrEqual(previous, last) == 0) {
            OsFree(previous);
            previous = 0;
        }
        OsFree(raw);
    }

    char *parent = record->inReplyTo;
    if (!parent || !parent[0]) {
        OsFree(parent);
        record->inReplyTo = last;
        record->references = previous;
        last = previous = 0;
    } else if (!last || StrEqual(last, parent) == 0) {
        record->references = previous;
        previous = 0;
    } else {
        record->references = last;
        last = 0;
    }
    OsFree(last);
    OsFree(previous);
}

// Returns the body with one more "." before every line that starts with one, a line starting
// at the body's start and after every LF (a bare one too, as nPOP's viewer counts lines);
// `body` itself when no line starts with "."; null when memory runs out.
static char *StuffDots(char *body)
{
    long len = (long)strlen(body);
    long dots = (body[0] == '.' ? 1 : 0) + CountBytePairs(body, 1, len, {'\n', 1, '.', 1}, 0);
    if (dots == 0)
        return body;
    char *stuffed = (char *)OsAllocUninit(len + dots + 1);
    if (!stuffed)
        return 0;
    char *out = stuffed;
    for (long i = 0; i < len; i++) {
        if (body[i] == '.' && (i == 0 || body[i - 1] == '\n'))
            *out++ = '.';
        *out++ = body[i];
    }
    *out = 0;
    return stuffed;
}

// Stores the body that starts at `body` (null: none) as the record's body: transfer-decoded
// (DecodeBody; the record's encoding is cleared when it no longer applies), then with one more
// "." before every line that starts with one, as nPOP stores a message received from a POP3
// server (a line starts at the body's start and after every LF). No body, or an empty one,
// leaves the record as it is.
static void SetBodyAt(MailRecord *record, const char *body)
{
    if (!body || !body[0])
        return;
    int plain = 0;
    char *decoded = DecodeBody(record->contentType, record->encoding, body, &plain);
    if (!decoded)
        return;
    if (plain) {
        // The stored body is in plain form: its transfer encoding no longer applies.
        OsFree(record->encoding);
        record->encoding = 0;
    }
    // nPOP holds a body as a POP3 server sends it and removes the first "." of every line
    // that starts with one when it shows the body, so the body is stored that way. Should
    // the longer copy not be had, the body is stored as it is: those lines then lose their
    // first dot on the screen, which is less than the whole body (a lone "." line is still
    // doubled by the writer, so the record stays whole).
    char *stuffed = StuffDots(decoded);
    if (stuffed && stuffed != decoded) {
        OsFree(decoded);
        decoded = stuffed;
    }
    OsFree(record->body);
    record->body = decoded;
}

// Puts the raw field in UTF-8 from the ANSI code page, in place; a field that is ASCII stays.
// When memory runs out, the field goes (null).
static void RawFieldToUtf8(char **field)
{
    const unsigned char *p = (const unsigned char *)*field;
    if (!p)
        return;
    while (*p && *p < 0x80)
        p++;
    if (!*p)
        return;
    char *converted = OsConvertToUtf8(*field, (long)strlen(*field), OsCodePageAnsi, 0);
    OsFree(*field);
    *field = converted;
}

// Whether the Content-Type value names a charset parameter (nPOP's viewer looks for it by
// name, ignoring case).
static int HasCharsetParameter(const char *type)
{
    for (const char *p = type; *p; p++) {
        if (StrPrefixNoCase(p, "charset", 7) != 0)
            continue;
        const char *q = p + 7;
        while (*q == ' ')
            q++;
        if (*q == '=')
            return 1;
    }
    return 0;
}

// Names the charset of a single-part text body that carries no label, when its bytes say it is
// Japanese: nPOP 1.2 reads an unlabelled body as UTF-8, and older Japanese mailers often sent
// no Content-Type at all, or none with a charset. Only the Content-Type changes, never the
// body's bytes. Adds the ImportChanged bit of the label given to *changed.
static void LabelJapaneseBody(MailRecord *record, int *changed)
{
    const char *type = record->contentType;
    if (record->multipart || !record->body || !record->body[0])
        return;
    if (type && (StrPrefixNoCase(type, "text", 4) != 0 || HasCharsetParameter(type)))
        return;
    // A body kept in its transfer encoding shows its letters only: nPOP decodes it later.
    const char *encoding = record->encoding;
    if (encoding && (StrPrefixNoCase(encoding, "base64", 6) == 0 ||
                     StrPrefixNoCase(encoding, "quoted-printable", 16) == 0))
        return;
    const char *label;
    int bit;
    switch (GuessJapaneseCharset((const unsigned char *)record->body, (long)strlen(record->body))) {
    case JapaneseIso2022Jp:
        label = "ISO-2022-JP";
        bit = ImportLabelledIso2022Jp;
        break;
    case JapaneseEucJp:
        label = "EUC-JP";
        bit = ImportLabelledEucJp;
        break;
    case JapaneseShiftJis:
        label = "Shift_JIS";
        bit = ImportLabelledShiftJis;
        break;
    default:
        return;
    }
    if (!type)
        type = "text/plain";
    // "text/plain;" takes the parameter after its own ";".
    long len = (long)strlen(type);
    while (len > 0 && type[len - 1] == ' ')
        len--;
    const char *separator = len > 0 && type[len - 1] == ';' ? " " : "; ";
    char *labelled =
        (char *)OsAllocUninit(len + (long)strlen(separator) + 8 + (long)strlen(label) + 1);
    if (!labelled)
        return;
    memcpy(labelled, type, (size_t)len);
    StrConcat(labelled + len, separator, "charset=", label, StrEnd);
    OsFree(record->contentType);
    record->contentType = labelled;
    *changed |= bit;
}

// Fills a zero-filled record's header fields and body from the message's header index (its
// state numbers and size are ImportMessageRecord's); every allocation that fails leaves its
// field null and the steps go on. No field it fills holds a CR or an LF: one in a raw value (a
// lone one, which unfolding leaves) becomes a space, as in a decoded value. No field but the
// identifiers (Message-Id, X-UIDL, In-Reply-To, References) holds a tab or any other control
// character either: each becomes a space, so a fold reads as one space. A single-part text
// body without a charset parameter (or without a Content-Type) whose bytes are Japanese by
// GuessJapaneseCharset gets its charset named: "; charset=ISO-2022-JP" (EUC-JP, Shift_JIS)
// after its Content-Type, or "text/plain; charset=..." when it has none; its bytes stay as they
// are. Adds to *undecoded the ImportUndecoded bits of what the kept header fields held left as
// it came, and to *changed the ImportChanged bits of what it labelled; with `utf8` the fields
// come in UTF-8 (ImportMessageRecord).
static void BuildRecordOf(MailRecord *record, const HeaderIndex *index, int *undecoded,
                          int *changed, int utf8)
{
    DecodeHeaderOf(index, "Subject:", &record->subject, 0, undecoded, utf8);
    DecodeHeaderOf(index, "From:", &record->from, 0, undecoded, utf8);
    DecodeHeaderOf(index, "To:", &record->to, 1, undecoded, utf8);
    DecodeHeaderOf(index, "Cc:", &record->cc, 1, undecoded, utf8);
    DecodeHeaderOf(index, "Reply-To:", &record->replyTo, 0, undecoded, utf8);
    DecodeHeaderOf(index, "Content-Type:", &record->contentType, 0, undecoded, utf8);

    if (record->contentType && StrPrefixNoCase(record->contentType, "multipart", 9) == 0)
        record->multipart = 1;
    else
        ExtractHeaderIndexed(index, "Content-Transfer-Encoding:", &record->encoding);

    char *rawDate = 0;
    ExtractHeaderIndexed(index, "Date:", &rawDate);
    if (rawDate) {
        record->date = (char *)OsAlloc(DateSize);
        if (record->date && NormalizeDate(rawDate, record->date) != 0)
            *undecoded |= ImportUndecodedDate;
        OsFree(rawDate);
    }

    record->messageId = MessageIdOf(index);
    ExtractHeaderIndexed(index, "X-UIDL:", &record->uidl);
    ExtractHeaderIndexed(index, "In-Reply-To:", &record->inReplyTo);
    KeepBracketed(record->inReplyTo);
    ApplyReferencesRule(record, index);
    SetBodyAt(record, index->body);
    LabelJapaneseBody(record, changed);

    // The identifiers hold the message's bytes as they are, but for a CR or an LF that is no
    // line end of the message (the unfolding leaves such bytes in a value): they are compared,
    // not read. The encoding and a Date kept as written are read like the decoded fields.
    BlankControls(record->encoding);
    BlankControls(record->date);
    char *raw[] = {record->messageId, record->uidl, record->inReplyTo, record->references};
    for (size_t i = 0; i < sizeof raw / sizeof raw[0]; i++)
        BlankLineBreaks(raw[i]);
    if (utf8) {
        // The fields taken as they came are read as the ANSI code page's, as in a Shift_JIS
        // mailbox. One that cannot be had in UTF-8 goes (memory ran out): left in the ANSI
        // code page it would mix encodings in the record's header.
        char **rawFields[] = {&record->encoding, &record->date,      &record->messageId,
                              &record->uidl,     &record->inReplyTo, &record->references,
                              &record->size};
        for (char **field : rawFields)
            RawFieldToUtf8(field);
    }
}
