// Names shown with their control characters written out, so that a name can neither forge a
// line of the report file nor send a command to the terminal.
#include "cli/shown_name.h"

#include <string>

#include "tests/support/test_support.h"

namespace
{

TEST(EscapeControls, WritesOutEveryControlAndKeepsEveryOtherByte)
{
    struct Row {
        std::string name, shown;
        const char *why;
    } rows[] = {
        {"Inbox/0001.alm", "Inbox/0001.alm", "a plain name is itself"},
        {"a\tb\nnot read: forged\r.alm", "a\\tb\\nnot read: forged\\r.alm",
         "tab, LF and CR cannot make a report line of their own"},
        {"\x1b[2J\x1b]0;title\x07.alm", "\\x1B[2J\\x1B]0;title\\x07.alm",
         "an escape sequence reaches the terminal as text"},
        {"\x01\x1f\x7f", "\\x01\\x1F\\x7F", "the first, the last C0 control and DEL"},
        {"C:\\nPOP\\MailBox0.dat", "C:\\nPOP\\MailBox0.dat", "a backslash stays as it is"},
        {"\x83\x65\x83\x4c\x83\x58\x83\x67.alm", "\x83\x65\x83\x4c\x83\x58\x83\x67.alm",
         "Shift_JIS text is no control"},
        {"\xe3\x83\x86.alm", "\xe3\x83\x86.alm", "nor UTF-8"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_BYTES(row.shown, EscapeControls(row.name.c_str()));
    }
    EXPECT_BYTES("", EscapeControls(nullptr));

    // Four names in one line each keep their own copy.
    const char *a = EscapeControls("1\t"), *b = EscapeControls("2\t"), *c = EscapeControls("3\t"),
               *d = EscapeControls("4\t");
    EXPECT_BYTES("1\\t2\\t3\\t4\\t", std::string(a) + b + c + d);

    // A name whose copy would not fit is cut with "...", within its buffer.
    std::string tabs(10000, '\t');
    std::string shown = EscapeControls(tabs.c_str());
    EXPECT_LT(shown.size(), 16384u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    EXPECT_EQ(shown.substr(0, 4), "\\t\\t");
}

} // namespace
