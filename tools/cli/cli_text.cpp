// The converter's language.
#include "tools/cli/cli_text.h"

#include <string.h>

#include "platform/platform.h"

// Holds the language setting that Say consults on every call, so a change affects only later
// texts, and trims sentence ends in place.
int UserLanguage = LanguageEnglish;

const char *Say(const char *english, const char *japanese)
{
    return UserLanguage == LanguageJapanese ? japanese : english;
}

void CutFinalFullStop(char *text)
{
    int length = (int)strlen(text);
    int last = 0; // where the last character starts
    // A lead byte in last position counts as a single character.
    for (int i = 0; i < length; i += OsIsLeadByte((unsigned char)text[i]) && i + 1 < length ? 2 : 1)
        last = i;
    if (last == 0)
        return;
    if (last == length - 1 && text[last] == '.')
        text[last] = 0;
    else if (last == length - 2 && text[last] == '\x81' && text[last + 1] == 'B')
        text[last] = 0;
}
