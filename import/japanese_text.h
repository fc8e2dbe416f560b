// Recognising Japanese text that carries no label: which of the three encodings Japanese mail
// was written in (ISO-2022-JP, EUC-JP, Shift_JIS) a run of bytes is, by its bytes alone. Part
// of message import: unlabelled bodies get their charset named, raw header text its conversion.
#ifndef RAVELIN_IMPORT_JAPANESE_TEXT_H
#define RAVELIN_IMPORT_JAPANESE_TEXT_H

// What GuessJapaneseCharset found.
enum JapaneseCharset {
    JapaneseNone,      // none of them, or plain ASCII, or valid UTF-8
    JapaneseIso2022Jp, // holds ESC $ B or ESC $ @
    JapaneseEucJp,
    JapaneseShiftJis
};

// 1 when the `length` bytes at `text` hold a byte above 0x7F and are all well-formed UTF-8
// (shortest forms, no surrogates, nothing above U+10FFFF); else 0.
int IsEightBitUtf8(const unsigned char *text, long length);

// 1 when the `length` bytes at `text` hold ESC $ B, ESC $ @ or ESC ( I (the half-width
// katakana set that Japanese mailers use beside ISO-2022-JP).
int HasJisOrKanaDesignation(const unsigned char *text, long length);

// 1 when the `length` bytes at `text` hold a byte above 0x7F, every such byte belongs to a
// valid EUC-JP sequence (two bytes 0xA1-0xFE; 0x8E and one of 0xA1-0xDF; 0x8F and two of
// 0xA1-0xFE), and none of them lies in 0x80-0xA0 but the single shifts 0x8E and 0x8F:
// Shift_JIS text nearly always has a lead byte there (its hiragana are 0x82 ...).
int IsEightBitEucJp(const unsigned char *text, long length);

// Which Japanese encoding the `length` bytes at `text` are, tested in this order: ISO-2022-JP
// when they hold its designation; else, when they hold 8-bit bytes and are not valid UTF-8,
// EUC-JP by IsEightBitEucJp, else Shift_JIS by IsEightBitShiftJis; else JapaneseNone.
int GuessJapaneseCharset(const unsigned char *text, long length);

#endif
