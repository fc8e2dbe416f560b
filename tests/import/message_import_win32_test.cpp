// Windows only: a message file that another program holds open without sharing cannot be read,
// and still gives a record.
#include <windows.h>

#include "import/message_import.h"
#include "mailbox/mail_record.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

TEST(ImportMessage, MessageHeldOpenElsewhereGivesAnEmptyRecord)
{
    ScratchDir dir;
    std::string path = dir.Join("0001.alm");
    ASSERT_TRUE(WriteBytes(path, "Subject: held\r\nMessage-Id: <h1>\r\n\r\nbody\r\n"));
    HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    MailList *list = CreateMailList();
    EXPECT_EQ(1, ImportMessage(list, path.c_str()));
    CloseHandle(holder);
    ASSERT_EQ(1, list->recordCount);
    EXPECT_STREQ(".", list->records[0]->messageId);
    EXPECT_EQ(nullptr, list->records[0]->subject);
    EXPECT_EQ(nullptr, list->records[0]->body);
    ClearMailList(list);
    OsFree(list);
}
