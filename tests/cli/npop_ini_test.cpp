// nPOP.ini's accounts read, and new ones added, with every other byte left as it was.
#include "cli/npop_ini.h"

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

TEST(NpopIni, AddsAccountsChangingOnlyTheCountAndSectionsLeftBehind)
{
    struct Row {
        const char *why;
        const char *file;
        int accounts;
        const char *names;    // the accounts' names, "|" between, "-" for none
        const char *expected; // after adding the account "b"
    };
    const Row rows[] = {
        {"as nPOP writes it", "[GENERAL]\r\nMailBoxCnt=1\r\n\r\n[MAILBOX-0]\r\nName=\"a\"\r\n\r\n",
         1, "a",
         "[GENERAL]\r\nMailBoxCnt=2\r\n\r\n[MAILBOX-0]\r\nName=\"a\"\r\n\r\n[MAILBOX-1]\r\nName="
         "\"b\"\r\n\r\n"},
        {"no line end at the end", "[GENERAL]\r\nMailBoxCnt=0", 0, "",
         "[GENERAL]\r\nMailBoxCnt=1\r\n\r\n[MAILBOX-0]\r\nName=\"b\"\r\n\r\n"},
        {"no count, LF line ends", "[GENERAL]\nX=1\n[Other]\nY=2\n", 0, "",
         "[GENERAL]\nX=1\nMailBoxCnt=1\r\n[Other]\nY=2\n\r\n[MAILBOX-0]\r\nName=\"b\"\r\n\r\n"},
        {"no [GENERAL]", "[Other]\r\nY=2\r\n", 0, "",
         "[GENERAL]\r\nMailBoxCnt=1\r\n\r\n[Other]\r\nY=2\r\n\r\n[MAILBOX-0]\r\nName="
         "\"b\"\r\n\r\n"},
        {"the section of a deleted account, whose number the new one takes",
         "[GENERAL]\r\nMailBoxCnt=1\r\n[MAILBOX-0]\r\nName=a\r\n[MAILBOX-1]\r\nName=old\r\n"
         "Server=pop.example\r\n[MAILBOX-2]\r\nName=older\r\n",
         1, "a",
         "[GENERAL]\r\nMailBoxCnt=2\r\n[MAILBOX-0]\r\nName=a\r\n[MAILBOX-2]\r\nName=older\r\n"
         "\r\n[MAILBOX-1]\r\nName=\"b\"\r\n\r\n"},
        {"blanks, case, one pair of quotes, the first Name",
         "[general]\r\n MailboxCnt = 2 \r\n[MAILBOX-1]\r\nname = \"x \"y\"\" \r\nName=z\r\n", 2,
         "-|x \"y\"",
         "[general]\r\n MailboxCnt = 3 \r\n[MAILBOX-1]\r\nname = \"x \"y\"\" \r\nName=z\r\n"
         "\r\n[MAILBOX-2]\r\nName=\"b\"\r\n\r\n"},
    };
    ScratchDir dir;
    std::string path = dir.Join("nPOP.ini");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(WriteBytes(path, row.file));
        NpopIni ini;
        ASSERT_EQ(LoadNpopIni(path.c_str(), &ini), NpopIniRead);
        EXPECT_EQ(ini.utf16, 0);
        EXPECT_EQ(ini.accounts, row.accounts);
        std::string names;
        for (int j = 0; j < ini.accounts; j++)
            names += std::string(j ? "|" : "") + (ini.names[j] ? ini.names[j] : "-");
        EXPECT_EQ(names, row.names);
        const char *added[] = {"b"};
        long length = 0;
        char *text = ComposeNpopIni(&ini, added, 1, &length);
        ASSERT_NE(text, nullptr);
        EXPECT_BYTES(row.expected, std::string(text, (size_t)length));
        OsFree(text);
        FreeNpopIni(&ini);
    }
}

TEST(NpopIni, ReadsUtf16AndRefusesANameTheAnsiFileCannotHold)
{
    ScratchDir dir;
    std::string path = dir.Join("nPOP.ini");
    // "[MAILBOX-0]" "Name=" U+00E9 U+1F600 (a surrogate pair), in UTF-16 LE after its mark.
    std::string utf16 = std::string("\xFF\xFE", 2);
    for (char c : std::string("[GENERAL]\r\nMailBoxCnt=1\r\n[MAILBOX-0]\r\nName="))
        utf16 += std::string(1, c) + '\0';
    utf16 += std::string("\xE9\0\x3D\xD8\x00\xDE", 6);
    ASSERT_TRUE(WriteBytes(path, utf16));
    NpopIni ini;
    ASSERT_EQ(LoadNpopIni(path.c_str(), &ini), NpopIniRead);
    EXPECT_EQ(ini.utf16, 1);
    ASSERT_EQ(ini.accounts, 1);
    EXPECT_BYTES("\xC3\xA9\xF0\x9F\x98\x80", ini.names[0]);
    FreeNpopIni(&ini);

    // Shift_JIS has no U+1F600: the name would come back as another.
    ASSERT_TRUE(WriteBytes(path, "[GENERAL]\r\nMailBoxCnt=0\r\n"));
    ASSERT_EQ(LoadNpopIni(path.c_str(), &ini), NpopIniRead);
    const char *names[] = {"ok", "\xF0\x9F\x98\x80"};
    long length = 0;
    EXPECT_EQ(ComposeNpopIni(&ini, names, 2, &length), nullptr);
    EXPECT_EQ(length, -2); // the second name
    FreeNpopIni(&ini);
}
