// The language the converter talks in: Japanese for a user whose locale is Japanese, English
// otherwise. Each text is written in both languages where it is used; Say picks one.
#ifndef RAVELIN_CLI_CLI_TEXT_H
#define RAVELIN_CLI_CLI_TEXT_H

enum CliLanguage { LanguageEnglish, LanguageJapanese };

// The language of every text from now on: a CliLanguage, English until the program sets it
// (main asks the system, UserPrefersJapanese; tests set it themselves).
extern int UserLanguage;

// Returns `english` or `japanese` by UserLanguage. Both are checked as format strings where
// the result is one. Japanese texts are UTF-8 natively and Shift_JIS in the Windows build
// (the compiler writes string literals in code page 932 there).
const char *Say(const char *english, const char *japanese)
    __attribute__((format_arg(1), format_arg(2)));

// Cuts one full stop off the end of the NUL-terminated `text`: "." or, in the ANSI code page,
// the ideographic full stop (0x81 0x42 in code page 932, found by walking the characters from
// the start, so the trail byte of another character followed by "B" is left alone). A text
// that is only the stop keeps it.
void CutFinalFullStop(char *text);

// Writes into `out` (of `size` bytes) the bytes of `text`, a piece of a file of the user's
// (a line of a mailbox), as the converter's own texts are encoded: natively UTF-8, where a
// text that is not valid UTF-8 is taken for Shift_JIS and converted; on Windows the ANSI code
// page, where a valid UTF-8 text that is not ASCII is converted. Control characters become
// "?", so the text cannot move the terminal's cursor. The result is cut between characters.
void ShowFileText(const char *text, char *out, int size);

#endif
