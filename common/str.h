// String helpers shared by every subsystem: NUL-terminated byte strings in the ANSI code page,
// heap copies from the platform layer, comparisons in the user's locale.
#ifndef RAVELIN_COMMON_STR_H
#define RAVELIN_COMMON_STR_H

// Returns a new heap copy of `text` (free with OsFree); null for a null text or when memory
// runs out.
char *StrDup(const char *text);

// Copies `text` with its NUL to `destination` and returns the position of that NUL. A null
// text writes only a NUL there.
char *StrAppend(char *destination, const char *text);

// Copies the listed texts end to end to `destination`, skipping null ones, up to the end
// marker StrEnd, and returns the position of the last NUL written. When no text is copied
// nothing is written and `destination` is returned. Every argument is a const char *.
extern const char StrEnd[];
char *StrConcat(char *destination, ...);

// Copies at most `size` - 1 characters of `text` to `destination` and always writes a NUL
// (size 1 writes only the NUL; size 0 or less writes nothing). Returns `destination`. A null
// text copies as an empty one.
char *StrCopyN(char *destination, const char *text, long size);

// Whole-string comparison in the user's default locale, case-sensitive; 0 means equal,
// negative and positive give the order.
int StrEqual(const char *a, const char *b);

// Whole-string comparison in the user's default locale, ignoring case; 0 means equal.
int StrEqualNoCase(const char *a, const char *b);

// Compares the first min(n, length of a) characters of a with the first min(n, length of b)
// characters of b, ignoring case in the user's default locale; 0 means equal. With n the
// length of a known name it tests whether a text begins with that name.
int StrPrefixNoCase(const char *a, const char *b, long n);

// Returns `c` with 'A'-'Z' folded to 'a'-'z' and every other byte as it is. The one case fold
// for names that are ASCII by their definition (header names, the ".alm" extension, the keys
// the settings store hashes), where the user's locale must not decide (StrEqualNoCase and
// StrPrefixNoCase compare text in it). Inline, since the header scans fold every byte.
static inline char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c;
}

// Reads an optional single "+" or "-", then the decimal digits up to the first other
// character; no digits give 0. 32-bit arithmetic that wraps, with no overflow test: the low
// bits of a longer number are kept, as the date reading takes the low 16 bits of a field.
int ParseSignedDecimal(const char *text);

// Reads as ParseSignedDecimal does, but a value outside the range of an int reads as INT_MAX or
// INT_MIN instead of wrapping: for numbers read back from a file, where a number too long to
// fit must not turn into another one. The text ends at `end` as at a NUL (the byte at `end` is
// never read); a null `end` means the NUL only.
int ParseClampedDecimal(const char *text, const char *end);

// Writes `value` in decimal, a "-" before a negative one, as "%lld" does, into `out` (at least
// DecimalSize bytes) and returns `out`. Written by hand: the C libraries of the two targets
// disagree on printf's 64-bit formats.
enum { DecimalSize = 21 };
char *FormatDecimal(long long value, char *out);

#endif
