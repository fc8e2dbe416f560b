// Names as the CLI shows them: a file name may hold any byte but '/' (and NUL), and a tab, a
// line break or an escape sequence in one must neither forge a line of the report file nor
// reach the terminal as a command.
#ifndef RAVELIN_CLI_SHOWN_NAME_H
#define RAVELIN_CLI_SHOWN_NAME_H

// Returns `name` itself when it holds no control character, else a copy in which tab, CR and
// LF are written "\t", "\r" and "\n" and every other control (0x01-0x1F, 0x7F) "\xHH" (two
// upper-case hex digits); every other byte (a backslash, Shift_JIS or UTF-8 text) stays as
// it is. The copy lives in one of four buffers of this module, used in turn, so up to four
// names can be shown in one line; a name whose copy would not fit is cut, with "..." at the
// end. A null name gives "".
const char *EscapeControls(const char *name);

#endif
