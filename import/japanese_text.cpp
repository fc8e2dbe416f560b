// Japanese text by its bytes: the tests for UTF-8, the JIS designations, EUC-JP and
// Shift_JIS, each one pass over the bytes.
#include "import/japanese_text.h"

int IsEightBitUtf8(const unsigned char *text, long length)
{
    int eightBit = 0;
    long i = 0;
    while (i < length) {
        unsigned char c = text[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        eightBit = 1;
        int need;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        } else {
            return 0;
        }
        i++;
        for (int k = 0; k < need; k++, i++) {
            if (i >= length || text[i] < lo || text[i] > hi)
                return 0;
            lo = 0x80;
            hi = 0xBF;
        }
    }
    return eightBit;
}

// 1 when the `length` bytes at `text` hold ESC $ B or ESC $ @ (a JIS X 0208 designation).
static int HasJisDesignation(const unsigned char *text, long length)
{
    for (long i = 0; i + 2 < length; i++)
        if (text[i] == 0x1B && text[i + 1] == '$' && (text[i + 2] == 'B' || text[i + 2] == '@'))
            return 1;
    return 0;
}

int HasJisOrKanaDesignation(const unsigned char *text, long length)
{
    for (long i = 0; i + 2 < length; i++)
        if (text[i] == 0x1B && text[i + 1] == '(' && text[i + 2] == 'I')
            return 1;
    return HasJisDesignation(text, length);
}

static int IsEucByte(unsigned char c)
{
    return c >= 0xA1 && c <= 0xFE;
}

int IsEightBitEucJp(const unsigned char *text, long length)
{
    int eightBit = 0;
    long i = 0;
    while (i < length) {
        unsigned char c = text[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        eightBit = 1;
        if (c == 0x8E) {
            // A half-width katakana.
            if (i + 1 >= length || text[i + 1] < 0xA1 || text[i + 1] > 0xDF)
                return 0;
            i += 2;
        } else if (c == 0x8F) {
            // A character of JIS X 0212.
            if (i + 2 >= length || !IsEucByte(text[i + 1]) || !IsEucByte(text[i + 2]))
                return 0;
            i += 3;
        } else if (IsEucByte(c)) {
            if (i + 1 >= length || !IsEucByte(text[i + 1]))
                return 0;
            i += 2;
        } else {
            return 0;
        }
    }
    return eightBit;
}

// 1 when the `length` bytes at `text` hold a byte above 0x7F and are all valid Shift_JIS:
// every lead byte (0x81-0x9F, 0xE0-0xFC) followed by a trail byte (0x40-0x7E, 0x80-0xFC), and
// every other 8-bit byte a half-width katakana (0xA1-0xDF).
static int IsEightBitShiftJis(const unsigned char *text, long length)
{
    int eightBit = 0;
    long i = 0;
    while (i < length) {
        unsigned char c = text[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        eightBit = 1;
        if (c >= 0xA1 && c <= 0xDF) {
            i++;
            continue;
        }
        if (!((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)))
            return 0;
        if (i + 1 >= length)
            return 0;
        unsigned char t = text[i + 1];
        if (!((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)))
            return 0;
        i += 2;
    }
    return eightBit;
}

int GuessJapaneseCharset(const unsigned char *text, long length)
{
    if (HasJisDesignation(text, length))
        return JapaneseIso2022Jp;
    if (IsEightBitUtf8(text, length))
        return JapaneseNone;
    if (IsEightBitEucJp(text, length))
        return JapaneseEucJp;
    if (IsEightBitShiftJis(text, length))
        return JapaneseShiftJis;
    return JapaneseNone;
}
