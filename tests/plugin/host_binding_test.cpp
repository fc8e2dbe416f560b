// BindHostApi inside a program that exports the host's 34 functions itself (the stand-in
// host's functions and export list are linked into this test), so the binding's slots and
// HostModule can be looked at directly.
#include "plugin/host_binding.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tools/host/host_functions.h"

namespace
{

TEST(BindHostApi, FillsEverySlotInTableOrderFromTheExecutable)
{
    HMODULE self = GetModuleHandleA(NULL);
    ASSERT_EQ(1, BindHostApi());
    EXPECT_EQ(self, HostModule) << "bound: the executable's module";

    FARPROC slots[HostFunctionCount];
    memcpy(slots, &HostApi, sizeof slots);
    for (int i = 0; i < HostFunctionCount; i++) {
        SCOPED_TRACE(HostFunctionName(i));
        FARPROC exported = GetProcAddress(self, HostFunctionName(i));
        ASSERT_NE(nullptr, exported);
        EXPECT_EQ((void *)exported, (void *)slots[i]) << "slot " << i;
    }

    // The three functions the plug-in calls sit in their named members and behave.
    SetHostMailbox("C:\\AL-Mail\\Mailbox\\");
    EXPECT_STREQ("C:\\AL-Mail\\Mailbox\\", HostApi.APAGetMailbox());
    SetHostSelection("a1 b2");
    EXPECT_STREQ("a1", HostApi.APAFolderGetSelectEntry(HostFolderHandle, 1));
    EXPECT_STREQ("b2", HostApi.APAFolderGetSelectEntry(HostFolderHandle, 0));
    EXPECT_EQ(nullptr, HostApi.APAFolderGetSelectEntry(HostFolderHandle, 0));
    int count = 0;
    HostRegistrations(&count);
    EXPECT_EQ(FirstCommandId + count, HostApi.APARegistCallback(nullptr, 1));
    EXPECT_EQ(0, HostCalls().unexpected);

    // Bound already: the second call keeps everything.
    HostApi.APAIsBusy = nullptr;
    EXPECT_EQ(1, BindHostApi());
    EXPECT_EQ(nullptr, (void *)HostApi.APAIsBusy);
}

TEST(StandInHost, SelectionsOfAnyLengthAreWalkedWhole)
{
    // Far more entries than any fixed table would hold, separated by blanks and line ends.
    std::string text;
    const int entries = 5000;
    for (int i = 0; i < entries; i++)
        text += std::to_string(i) + (i % 3 ? " " : "\r\n");
    ASSERT_EQ(1, BindHostApi());
    ASSERT_EQ(1, SetHostSelection(text.c_str()));
    int walked = 0;
    for (const char *entry = HostApi.APAFolderGetSelectEntry(HostFolderHandle, 1); entry;
         entry = HostApi.APAFolderGetSelectEntry(HostFolderHandle, 0)) {
        ASSERT_EQ(std::to_string(walked), entry);
        walked++;
    }
    EXPECT_EQ(entries, walked);
    ASSERT_EQ(1, SetHostSelection(""));
    EXPECT_EQ(nullptr, HostApi.APAFolderGetSelectEntry(HostFolderHandle, 1));
}

} // namespace
