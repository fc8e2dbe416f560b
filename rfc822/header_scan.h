// Header field scanning over RFC 822 text: header lines (name, colon, value, possibly folded
// over continuation lines), an empty line, the body; CR LF line ends. Used by the importer on
// host message files and by the mailbox reader on each record. The scans work in place and
// never change the text; extracted values are new heap strings (free with OsFree).
//
// Terms: a line start is the text's first character or the one after a CR LF. A fold is the
// CR LF before a continuation line (one starting with a space or tab) together with that space
// or tab. The header area runs up to the first empty line that follows a line end (an empty
// line at the very start does not end it). A value starts after the name and any spaces and
// tabs after it and runs up to the first CR LF not followed by a space or tab; a CR or LF on
// its own is an ordinary character. Names always carry their colon ("Subject:") and match the
// first characters of a line ignoring case in the user's locale, so "To:" never matches a
// "Reply-To:" line. With keepFolds 1 a fold is kept as it stands; with 0 (unfolding) its CR LF
// is dropped and its space or tab kept (a, CR LF, space, b reads as a, space, b), except that
// the blanks a value starts with are skipped, also when it starts on a continuation line.
//
// Every scan takes the text's end as well as its start: each stops there as it stops at a NUL
// and never reads the byte at `end`; a null `end` means the text ends at its NUL only. Lookups
// by name go through the header index (BuildHeaderIndex, ...Indexed below): the importer, which
// looks up a dozen fields in each message, uses it alone. The mailbox reader walks a record's
// lines once itself (checking each as the writer would write it, in its stream's window, which
// has no NUL after its last byte) and reads each value at the line it found, with the line
// scans (FindHeader, NextHeaderLine, the value's measure and copy). ExtractHeaderScanned and
// JoinHeadersScanned look up without an index, walking the text from its start for each
// lookup; no product code calls them: they are the plain scans the tests and the fuzz target
// hold the index to.
#ifndef RAVELIN_RFC822_HEADER_SCAN_H
#define RAVELIN_RFC822_HEADER_SCAN_H

// The character at `p`, or 0 at the text's end: `end` when it is non-null (the byte there is
// never read), else the NUL. Shared by the scanners here and the mailbox reader; inline because
// every scan calls it per byte.
static inline char HeaderCharAt(const char *p, const char *end)
{
    if (end && p >= end)
        return 0;
    return *p;
}

// 1 when a CR LF pair starts at `p` before the text's end.
static inline int IsCrLfAt(const char *p, const char *end)
{
    return HeaderCharAt(p, end) == '\r' && HeaderCharAt(p + 1, end) == '\n';
}

// Returns the position of the first character of the value of the first header line in the
// header area that starts with `name`, or null when there is none. The first comparison is
// made at `text` itself, every later one at a line start; continuation lines are never
// compared. The position may be a CR (empty value, or one that starts on a continuation line)
// or the text's end.
const char *FindHeader(const char *text, const char *end, const char *name);

// Returns 1 when the text at `line` begins with `name`, compared as FindHeader compares (the
// name's length in characters, ignoring case in the user's locale); 0 otherwise, and for a
// text that ends before the name does.
int HasHeaderName(const char *line, const char *end, const char *name);

// Returns the next line start after `position` whose line is not a continuation line, or the
// position of the text's end (its NUL, or `end`).
const char *NextHeaderLine(const char *position, const char *end);

// Returns the number of characters CopyHeaderValue writes for the value at `value`.
long MeasureHeaderValue(const char *value, const char *end, int keepFolds);

// Copies the value at `value` to `destination`, folds handled as `keepFolds` says, followed by
// a NUL; returns 1. `destination` must hold MeasureHeaderValue + 1 bytes.
int CopyHeaderValue(const char *value, const char *end, char *destination, int keepFolds);

// Sets *result to a new string with the value of the first occurrence of `name`, folds
// removed, and returns its length. When the header is absent or memory runs out, *result is
// null and 0 is returned.
long ExtractHeaderScanned(const char *text, const char *name, char **result);

// Sets *result to a new string with the values of every occurrence of `name` in the header
// area, in text order, each with folds removed, joined by "," (no space; an empty value still
// adds its comma), and returns its length; null and 0 when the header does not occur. The
// values are measured first and copied once, so the work stays linear in their number. When
// memory for all of them cannot be had, the first half of them is tried, then a quarter and so
// on: the result holds the longest such leading run that fits, joined the same way (null and
// 0 when not even the first value fits).
long JoinHeadersScanned(const char *text, const char *name, char **result);

// Returns the value of the first occurrence of `name` read as ParseClampedDecimal reads it (an
// optional "+" or "-", then the digits up to the first other character; a number outside the
// range of an int reads as INT_MAX or INT_MIN), or `defaultValue` when the header is absent. A
// present value without digits gives 0. Reads the value in place; nothing is allocated.
int HeaderInt(const char *text, const char *end, const char *name, int defaultValue);

// ---- The header index ---------------------------------------------------------------------
// An importer looks up a dozen fields in each message. FindHeader walks the header's bytes from
// the start for each; the index walks them once and records where every header line starts
// (continuation lines not), so each lookup then compares names at the line starts alone. The
// lookups give exactly what FindHeader, ExtractHeaderScanned, JoinHeadersScanned and FindBody
// give: they
// compare the same lines by the same rule.

enum { HeaderIndexInlineLines = 48 }; // line starts kept in the index itself

struct HeaderIndex {
    const char *text;
    const char *end; // as for the bounded scans; null: the text ends at its NUL
    // The line starts of the header area in text order: the text's first character, then each
    // line start that FindHeader would compare. Null when memory for them ran out: the lookups
    // then scan the text as FindHeader does.
    const char **lines;
    long lineCount;
    long capacity;
    const char *body; // where the body starts, as FindBody gives it (null: no body)
    const char *inlineLines[HeaderIndexInlineLines];
};

// Indexes the header area of `text` (up to `end`, null for its NUL) into `index`, in one pass.
// A header of more lines than the index holds itself takes a block (released by
// FreeHeaderIndex); when memory for it runs out the index still works, by scanning, with the
// same results, and 0 is returned; else 1. The index points into `text` (and into itself: it
// must not be copied) and is valid while the text is.
int BuildHeaderIndex(HeaderIndex *index, const char *text, const char *end);

// Releases the index's block, if it took one. The index must not be used afterwards.
void FreeHeaderIndex(HeaderIndex *index);

// FindHeader over the indexed text.
const char *FindHeaderIndexed(const HeaderIndex *index, const char *name);

// ExtractHeaderScanned and JoinHeadersScanned over the indexed text; results and failures the same.
long ExtractHeaderIndexed(const HeaderIndex *index, const char *name, char **result);
long JoinHeadersIndexed(const HeaderIndex *index, const char *name, char **result);

// Returns the position just after the first CR LF CR LF of the text (the body's first
// character, or the text's end when the body is empty), or null when there is none.
const char *FindBody(const char *text, const char *end);

#endif
