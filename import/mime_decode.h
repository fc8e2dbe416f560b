// MIME decoding for message import: encoded words in header values (base64 and Q, with
// ISO-2022-JP, UTF-7, UTF-8 and the charsets of the platform's code pages converted to the
// ANSI code page), and the base64 and quoted-printable transfer encodings of text bodies. A
// body's charset is never converted.
#ifndef RAVELIN_IMPORT_MIME_DECODE_H
#define RAVELIN_IMPORT_MIME_DECODE_H

// Decodes the base64 text `input` into `output` and NUL-terminates it. `output` must hold
// strlen(input) + 1 bytes. White space (SPACE, TAB, CR, LF) is skipped anywhere; a character
// outside the alphabet counts as 0; the first "=" or the end stops the whole decoding, and a
// partial quantum yields the bytes its characters complete. If the decoding table cannot be
// had (memory), the input is copied unchanged. Returns the position of the output's NUL.
char *Base64Decode(const char *input, char *output);

// Decodes the quoted-printable text `input` into `output` and NUL-terminates it. `output`
// must hold strlen(input) + 1 bytes. "=" CR LF and "=" LF are soft line breaks (dropped);
// "=" and any two characters give one byte from their HexDigitValue digits, modulo 256; an
// "=" with fewer than two characters before the end, or followed by a CR that no LF follows
// (a malformed soft break), is copied as it stands, and so is what follows it; "_" is copied.
// Returns the position of the output's NUL.
char *QuotedPrintableDecode(const char *input, char *output);

// Returns the digit value of `c`: 0-9 for '0'-'9', 10-35 for 'A'-'Z' and for 'a'-'z', and 0
// for any other character.
int HexDigitValue(int c);

// Decodes the unfolded header value `raw`: every encoded word =?charset?encoding?text?= is
// transfer-decoded (B by base64, Q by quoted-printable with "_" as a space; any other
// encoding letter leaves the text as it is) and converted from its charset to the ANSI code
// page (charsets with no conversion keep their bytes), and every control character but the
// tab in decoded text (CR and LF among them) becomes a space. White space between adjacent
// encoded words is dropped, and adjacent words of the same charset (names equal ignoring ASCII
// case) are converted together, so a character split across two words comes out whole. When
// the raw text outside encoded words holds ESC $ @ or ESC $ B, the whole result is then
// converted from JIS to Shift_JIS; a value without encoded words whose raw text holds 8-bit
// bytes and is well-formed UTF-8 is converted from UTF-8 instead. Malformed words are copied
// as they stand. Returns a new string (free with OsFree), which is longer than `raw` when a
// word converts to more bytes than it occupied (UTF-7, or a single-byte charset whose
// characters are two-byte ones in the ANSI code page); null when `raw` is null or memory for
// the result runs out. Takes time linear in the length of `raw`.
char *DecodeHeaderValue(const char *raw);

// What the import left as it came in a message's kept header fields, a bit set: the decoder
// sets the first two for a header value, the importer the third for the Date. The conversion
// tells its report's notes in bits of its own (the import sits below it).
enum ImportUndecoded {
    ImportUndecodedCharset = 1, // an encoded word in a charset with no conversion (a label
                                // none knows, or a code page the platform lacks)
    ImportUndecodedWord = 2,    // a malformed encoded word, copied as it stands: a "=?" that no
                                // "?", "?" and "?=" close, or an encoding letter other than B or Q
    ImportUndecodedDate = 4     // a Date that could not be read, kept as written
};

// DecodeHeaderValue, also setting in *leftOut (cleared first; may be null) the ImportUndecoded
// bits of what the value held undecoded. The result is DecodeHeaderValue's, byte for byte. A
// word that memory left undecoded sets nothing: that is the caller's count of failures.
char *DecodeHeaderValueEx(const char *raw, int *leftOut);

// DecodeHeaderValueEx for a UTF-8 mailbox: the same value, in UTF-8. Each run of encoded words
// goes from its charset straight to UTF-8, never through the ANSI code page, so nothing the
// ANSI code page lacks is lost; the bytes of a word kept as they are are read as the ANSI
// code page's. Raw 8-bit text of a value without words
// stays as it is when it is UTF-8, and is converted from EUC-JP when it is EUC-JP, else from
// the ANSI code page (raw Shift_JIS). A value whose raw text holds JIS, or raw 8-bit text
// beside encoded words, is decoded by DecodeHeaderValueEx and then converted from the ANSI
// code page. Returns a new string (free with OsFree); null when `raw` is null or memory runs
// out.
char *DecodeHeaderValueUtf8(const char *raw, int *leftOut);

// Returns the Windows code page of the charset label at `name` (`length` bytes; an RFC 2231
// language suffix from "*" on is cut first), matched whole against the registered names and
// aliases of ISO-8859-1 to -11 and -13 to -16, Windows-1250 to -1258, KOI8-R, KOI8-U, EUC-JP,
// EUC-KR / KS_C_5601-1987, GB2312 / GBK, GB18030 and Big5, ignoring ASCII case; 0 for any
// other label (Shift_JIS, US-ASCII, UTF-8 and unknown names among them).
int CharsetCodePage(const char *name, long length);

// Returns a new string (free with OsFree) with the body of a message whose Content-Type value
// is `contentType` and whose Content-Transfer-Encoding value is `encoding` (either may be
// null): `body` undone from base64 or quoted-printable, with every bare LF and lone CR of the
// decoded text made CR LF, when the type begins with "text" and the encoding with "base64" or
// "quoted-printable"; else a copy of `body`. A text body whose decoded text would hold a NUL,
// or that memory does not suffice to decode, is a copy of `body` too. Sets *plain to 1 when
// the result is a text body in plain form whose encoding no longer applies (decoded, or of
// any other encoding such as 7bit), else 0 (the encoding still applies). Returns null,
// *plain 0, only when not even the copy can be had.
char *DecodeBody(const char *contentType, const char *encoding, const char *body, int *plain);

#endif
