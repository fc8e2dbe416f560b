// The language the converter talks in: Japanese for a user whose locale is Japanese, English
// otherwise. Each text is written in both languages where it is used; Say picks one.
#ifndef RAVELIN_TOOLS_CLI_CLI_TEXT_H
#define RAVELIN_TOOLS_CLI_CLI_TEXT_H

enum CliLanguage { LanguageEnglish, LanguageJapanese };

// The language of every text from now on: a CliLanguage, English until the program sets it
// (main asks the system, UserPrefersJapanese; tests set it themselves).
extern int UserLanguage;

// Returns `english` or `japanese` by UserLanguage. Both are checked as format strings where
// the result is one. Japanese texts are UTF-8 natively and Shift_JIS in the Windows build
// (the compiler writes string literals in code page 932 there).
const char *Say(const char *english, const char *japanese)
    __attribute__((format_arg(1), format_arg(2)));

#endif
