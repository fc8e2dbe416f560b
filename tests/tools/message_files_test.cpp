// Expanding a directory into its message files.
#include "tools/cli/message_files.h"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_path.h"
#include "tests/support/test_support.h"

TEST(AddMessageFilesOfDirectory, TakesAlmFilesInNaturalOrder)
{
    ScratchDir dir;
    for (const char *name : {"10.alm", "2.alm", "0001.ALM", "notes.txt", "0003.almx", "alm"})
        ASSERT_TRUE(WriteBytes(dir.Join(name), "x"));
    std::filesystem::create_directory(dir.Join("0004.alm")); // a folder is no message

    PathList list = {nullptr, 0, 0};
    ASSERT_EQ(AddPath(&list, "first.alm"), 1);
    int added = -1;
    ASSERT_EQ(AddMessageFilesOfDirectory(&list, dir.Path().c_str(), &added), 1);
    EXPECT_EQ(added, 3);
    ASSERT_EQ(list.count, 4);
    EXPECT_STREQ(list.paths[0], "first.alm");
    EXPECT_EQ(list.paths[1], dir.Join("0001.ALM"));
    EXPECT_EQ(list.paths[2], dir.Join("2.alm"));
    EXPECT_EQ(list.paths[3], dir.Join("10.alm"));
    FreePathList(&list);
}

TEST(CompareNamesNaturally, OrdersNamesAsAUserReadsThem)
{
    // Each list is in the expected order.
    const std::vector<std::vector<std::string>> orders = {
        {"1.alm", "2.alm", "10.alm", "100.alm"},
        {"0001.alm", "2.alm", "0010.alm"},
        {"a2.alm", "a10.alm", "b1.alm"},
        {"A1.alm", "a1.alm", "a2.alm"},          // case only breaks a tie, by bytes
        {"02.alm", "2.alm"},                     // so do leading zeros
        {"9.alm", "18446744073709551616.alm"},   // runs longer than any integer
        {"x.alm", "x1.alm"},
    };
    for (const auto &order : orders)
        for (size_t i = 0; i + 1 < order.size(); i++) {
            SCOPED_TRACE(order[i] + " < " + order[i + 1]);
            EXPECT_LT(CompareNamesNaturally(order[i].c_str(), order[i + 1].c_str()), 0);
            EXPECT_GT(CompareNamesNaturally(order[i + 1].c_str(), order[i].c_str()), 0);
        }
    EXPECT_EQ(0, CompareNamesNaturally("7.alm", "7.alm"));
}

TEST(AddMessageFilesOfDirectory, JoinsAFolderWhoseNameEndsInATrailByte0x5C)
{
    // 0x95 0x5C is one Shift_JIS character: its trail byte must not pass for a separator, or
    // the folder would be listed and joined as a prefix of its own files' names.
    ScratchDir dir;
    std::string folder = dir.Path() + OsPathSeparator + "\x95\x5C";
    ASSERT_TRUE(MakeDirectory(folder));
    ASSERT_TRUE(WriteBytes(folder + "0001.alm", "beside, not inside"));
    std::string inside = folder + OsPathSeparator + "0002.alm";
    ASSERT_TRUE(WriteBytes(inside, "x"));
    PathList list = {nullptr, 0, 0};
    int added = -1;
    ASSERT_EQ(AddMessageFilesOfDirectory(&list, folder.c_str(), &added), 1);
    ASSERT_EQ(added, 1);
    EXPECT_BYTES(inside, list.paths[0]);
    EXPECT_BYTES("x", ReadBytes(list.paths[0]));
    FreePathList(&list);
}

TEST(AddMessageFilesOfDirectory, AddsNothingForAMissingDirectoryOrWhenMemoryRunsOut)
{
    ScratchDir dir;
    for (const char *name : {"a.alm", "b.alm", "c.alm"})
        ASSERT_TRUE(WriteBytes(dir.Join(name), "x"));
    long before = OsLiveBlocks();
    PathList list = {nullptr, 0, 0};
    int added = -1;
    EXPECT_EQ(AddMessageFilesOfDirectory(&list, dir.Join("missing").c_str(), &added), 0);
    EXPECT_EQ(list.count, 0);
    for (long n = 1;; n++) {
        SCOPED_TRACE(n);
        OsClearFaults();
        OsInjectFault(OsFaultAlloc, n, 1);
        int ok = AddMessageFilesOfDirectory(&list, dir.Path().c_str(), &added);
        OsClearFaults();
        if (ok) {
            EXPECT_EQ(list.count, 3);
            break;
        }
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(added, 0);
    }
    FreePathList(&list);
    EXPECT_EQ(OsLiveBlocks(), before);
}
