// Text for a console reaches it as UTF-16 through WriteConsoleW (the console of a test process
// of its own; Wine makes one without a window of its own to show).
#include <windows.h>

#include <stdio.h>

#include <string>

#include "tests/support/test_support.h"
#include "cli/cli_os.h"

TEST(RouteStreamToConsole, ShowsShiftJisTextAsUnicodeInAConsole)
{
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, console);
    FILE *stream = fopen("NUL", "w");
    ASSERT_NE(nullptr, stream);
    EXPECT_FALSE(IsTerminal(stream)) << "the NUL device is no terminal";
    ASSERT_EQ(1, RouteStreamToConsole(stream, console));
    EXPECT_TRUE(IsTerminal(stream));
    EXPECT_GT(TerminalColumns(stream), 0);
    // "日本語" in Shift_JIS, a byte at a time, so that lead bytes reach the pipe alone.
    const char text[] = "\x93\xFA\x96\x7B\x8C\xEA ok\n";
    for (const char *p = text; *p; p++)
        fputc(*p, stream);
    EndConsoleText();
    WCHAR back[16] = {0};
    DWORD got = 0;
    COORD at = {0, 0};
    ASSERT_TRUE(ReadConsoleOutputCharacterW(console, back, 6, at, &got));
    EXPECT_EQ(std::wstring(L"\u65E5\u672C\u8A9E ok"), std::wstring(back, got));
    fclose(stream);
    CloseHandle(console);
}
