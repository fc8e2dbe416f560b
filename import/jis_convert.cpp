// JIS to Shift_JIS: one forward pass with two flags of state (two-byte mode and the kana
// designation), both starting off on every call. Every step writes at most as many bytes as
// it consumes, which lets the callers size the output by the input.
#include "import/jis_convert.h"

enum { Esc = 0x1B, ShiftOut = 0x0E, ShiftIn = 0x0F, Cr = 0x0D, Lf = 0x0A };

static int IsPrintableJis(unsigned char c)
{
    return c >= 0x21 && c <= 0x7E;
}

void JisPairToShiftJis(unsigned char *hi, unsigned char *lo)
{
    unsigned int h = *hi;
    unsigned int l = *lo;
    unsigned int lead = h < 0x5F ? (h + 0xE1) >> 1 : (h + 0x161) >> 1;
    unsigned int trail;
    if (h & 1)
        trail = l < 0x60 ? l + 0x1F : l + 0x20;
    else
        trail = l + 0x7E;
    *hi = (unsigned char)lead;
    *lo = (unsigned char)trail;
}

char *JisToShiftJis(const char *input, char *output)
{
    const unsigned char *in = (const unsigned char *)input;
    unsigned char *out = (unsigned char *)output;
    int twoByte = 0;
    int kana = 0;
    // ESC ( I: JIS X 0201 katakana, bytes 0x21-0x5F standing for 0xA1-0xDF, until the next
    // designation or the line's end.
    int halfWidthKana = 0;

    for (;;) {
        unsigned char c = *in;
        if (c == 0)
            break;

        if (c == Esc) {
            unsigned char x = in[1];
            if (x == 0)
                break;
            if (x == '$' || x == '(') {
                unsigned char y = in[2];
                if (y == 0) {
                    *out++ = Esc;
                    *out++ = x;
                    break;
                }
                halfWidthKana = 0;
                if (x == '$') {
                    if (y == '@' || y == 'B') {
                        twoByte = 1;
                    } else {
                        // The ESC $ ( of a three-byte designation is copied; the byte after
                        // it is then read as ordinary input.
                        *out++ = Esc;
                        *out++ = x;
                        *out++ = y;
                    }
                } else {
                    twoByte = 0;
                    if (y == 'I')
                        halfWidthKana = 1;
                    else if (y != 'B' && y != 'H' && y != 'J') {
                        *out++ = Esc;
                        *out++ = x;
                        *out++ = y;
                    }
                }
                in += 3;
                continue;
            }
            if (x == '*' || (x == 'N' && kana)) {
                unsigned char y = in[2];
                if (y == 0)
                    break;
                if (x == '*') {
                    if (y == 'I') {
                        kana = 1;
                    } else if (y == 'B') {
                        kana = 0;
                    } else {
                        // A designation this does not know is copied, as other unknown
                        // sequences are: dropped, it would join the bytes on either side
                        // (a CR before it and an LF after it would become a line end).
                        *out++ = Esc;
                        *out++ = x;
                        *out++ = y;
                    }
                } else {
                    *out++ = (unsigned char)(y + 0x80);
                }
                in += 3;
                continue;
            }
            if (x == 'K') {
                twoByte = 1;
            } else if (x == 'H') {
                twoByte = 0;
            } else {
                *out++ = Esc;
                *out++ = x;
            }
            in += 2;
            continue;
        }

        if (twoByte) {
            if (c == Cr || c == Lf) {
                // Kanji text ends at a line end; each line selects two-byte mode afresh.
                *out++ = c;
                twoByte = 0;
                in++;
                continue;
            }
            if (IsPrintableJis(c)) {
                unsigned char c2 = in[1];
                if (c2 == 0)
                    break;
                if (IsPrintableJis(c2)) {
                    JisPairToShiftJis(&c, &c2);
                }
                // A pair whose second byte is not printable is copied as data: an ESC, CR or
                // SO in that place does not act.
                *out++ = c;
                *out++ = c2;
                in += 2;
                continue;
            }
        }

        if (halfWidthKana) {
            if (c == Cr || c == Lf)
                halfWidthKana = 0;
            else if (c >= 0x21 && c <= 0x5F)
                c = (unsigned char)(c + 0x80);
            *out++ = c;
            in++;
            continue;
        }

        if (c == ShiftOut) {
            in++;
            while (*in != 0 && *in != ShiftIn && *in != Cr && *in != Lf && *in != Esc)
                *out++ = (unsigned char)(*in++ + 0x80);
            if (*in == ShiftIn)
                in++;
            continue;
        }

        *out++ = c;
        in++;
    }
    *out = 0;
    return (char *)out;
}
