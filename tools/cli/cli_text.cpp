// The converter's language.
#include "tools/cli/cli_text.h"

int UserLanguage = LanguageEnglish;

const char *Say(const char *english, const char *japanese)
{
    return UserLanguage == LanguageJapanese ? japanese : english;
}
