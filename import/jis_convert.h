// Japanese code conversion for header text: 7-bit JIS (ISO-2022-JP designations, the older
// NEC kanji shifts, shift-out and single-shift half-width katakana) to Shift_JIS, the ANSI
// code page of the systems the plug-in serves. Part of message import.
#ifndef RAVELIN_IMPORT_JIS_CONVERT_H
#define RAVELIN_IMPORT_JIS_CONVERT_H

// Converts the NUL-terminated `input` into `output` in one pass, without allocating, and
// NUL-terminates it. `output` must hold strlen(input) + 1 bytes: the output is never longer
// than the input. ESC ( I designates the half-width katakana set: until the next designation
// or line end, bytes 0x21-0x5F are written as 0xA1-0xDF (as ESC N does for one byte). Escape
// sequences it does not know are copied as they stand, never dropped.
// Every byte outside a kanji or kana unit is copied unchanged, bytes
// 0x80-0xFF included, so text that is already Shift_JIS passes through outside two-byte mode.
// Input that ends inside an escape sequence, a pair or a shift-out run never makes it read
// past the terminating NUL. Returns the position of the output's terminating NUL.
char *JisToShiftJis(const char *input, char *output);

// Replaces the JIS X 0208 code `*hi` `*lo` (each 0x21-0x7E) in place by its two Shift_JIS
// bytes, arithmetically: codes JIS X 0208 leaves unassigned map by the same formula.
void JisPairToShiftJis(unsigned char *hi, unsigned char *lo);

#endif
