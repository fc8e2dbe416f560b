// The converter's language.
#include "cli/cli_text.h"

#include <string.h>

#include "platform/platform.h"

// Chooses between the English and Japanese form of each message and fits a user's text to be shown
// among them. Say reads UserLanguage at each call, so a pointer it has already returned keeps its
// language when the global changes. ShowFileText lets IsUtf8 decide whether the text needs
// converting, then copies it character by character into the caller's buffer.
int UserLanguage = LanguageEnglish;

const char *Say(const char *english, const char *japanese)
{
    return UserLanguage == LanguageJapanese ? japanese : english;
}

void CutFinalFullStop(char *text)
{
    int length = (int)strlen(text);
    int last = 0; // where the last character starts
    for (int i = 0; i < length; i += OsIsLeadByte((unsigned char)text[i]) && i + 1 < length ? 2 : 1)
        last = i;
    if (last == 0)
        return;
    if (last == length - 1 && text[last] == '.')
        text[last] = 0;
    else if (last == length - 2 && text[last] == '\x81' && text[last + 1] == 'B')
        text[last] = 0;
}

// Whether the text is valid UTF-8, and whether it holds any byte that is not ASCII.
static int IsUtf8(const unsigned char *p, int *nonAsciiOut)
{
    *nonAsciiOut = 0;
    while (*p) {
        if (*p < 0x80) {
            p++;
            continue;
        }
        *nonAsciiOut = 1;
        int length = (*p & 0xE0) == 0xC0   ? 2
                     : (*p & 0xF0) == 0xE0 ? 3
                     : (*p & 0xF8) == 0xF0 ? 4
                                           : 0;
        if (!length || *p == 0xC0 || *p == 0xC1)
            return 0;
        // The closing NUL is no trail byte, so a character cut short at the end fails here before
        // anything past the NUL is read.
        for (int i = 1; i < length; i++)
            if ((p[i] & 0xC0) != 0x80)
                return 0;
        p += length;
    }
    return 1;
}

void ShowFileText(const char *text, char *out, int size)
{
    int nonAscii = 0;
    int utf8 = IsUtf8((const unsigned char *)text, &nonAscii);
    char *converted = 0;
#ifdef _WIN32
    if (utf8 && nonAscii)
        converted = OsConvertToAnsi(text, (long)strlen(text), OsCodePageUtf8, 0);
#else
    if (!utf8)
        converted = OsConvertToUtf8(text, (long)strlen(text), OsCodePageAnsi, 0);
#endif
    const char *shown = converted ? converted : text;
    int n = 0;
    for (int i = 0; shown[i];) {
        unsigned char c = (unsigned char)shown[i];
        int length = 1;
#ifdef _WIN32
        if (OsIsLeadByte(c) && shown[i + 1])
            length = 2;
#else
        while (c >= 0xC0 && ((unsigned char)shown[i + length] & 0xC0) == 0x80)
            length++;
#endif
        // One byte stays free for the NUL: with size 8, n 5 and length 3, 8 >= 8 ends the copy and
        // the NUL goes to out[5].
        if (n + length >= size)
            break;
        if (c < 0x20 || c == 0x7F)
            out[n] = '?';
        else
            memcpy(out + n, shown + i, (size_t)length);
        n += length;
        i += length;
    }
    out[n] = 0;
    OsFree(converted);
}
