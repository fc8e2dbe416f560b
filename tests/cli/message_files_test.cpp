// Expanding a folder into its message files.
#include "cli/message_files.h"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "platform/platform_path.h"
#include "tests/support/test_support.h"

namespace
{

std::vector<std::string> PathsOf(const PathList &list)
{
    // The strings are copied, so the result stays valid after FreePathList.
    return std::vector<std::string>(list.paths, list.paths + list.count);
}

} // namespace

TEST(AddMessageFilesOfDirectory, TakesAlmFilesInNaturalOrder)
{
    ScratchDir dir;
    // Three names qualify: 10.alm, 2.alm and 0001.ALM, whose extension matches in any case. The
    // name "alm" has no dot, and .almx is a longer extension.
    for (const char *name : {"10.alm", "2.alm", "0001.ALM", "notes.txt", "0003.almx", "alm"})
        ASSERT_TRUE(WriteBytes(dir.Join(name), "x"));
    std::filesystem::create_directory(dir.Join("0004.alm")); // a folder is no message
    ASSERT_TRUE(WriteBytes(dir.Join("0004.alm/5.alm"), "x"));

    PathList list = {nullptr, 0, 0};
    // An entry already in the list keeps its place: only the new ones are sorted. Sorting the
    // whole list would put first.alm last, after the digits.
    ASSERT_EQ(AddPath(&list, "first.alm"), 1);
    FolderScan scan;
    ASSERT_EQ(AddMessageFilesOfDirectory(&list, dir.Path().c_str(), 0, &scan), 1);
    EXPECT_EQ(scan.added, 3);
    // The subfolder is counted but not entered, as the third argument is 0, so 5.alm inside it is
    // missing from the list.
    EXPECT_EQ(scan.subfolders, 1);
    EXPECT_EQ(scan.failedFolder, nullptr);
    EXPECT_EQ(PathsOf(list), (std::vector<std::string>{"first.alm", dir.Join("0001.ALM"),
                                                       dir.Join("2.alm"), dir.Join("10.alm")}));
    FreePathList(&list);
}

TEST(AddMessageFilesOfDirectory, WalksSubfoldersInNaturalOrderWhenAsked)
{
    ScratchDir dir;
    // Files of a folder come before its subfolders; subfolders in natural order, each whole.
    for (const char *name : {"b.alm", "10/2.alm", "10/1.alm", "9/x.alm", "9/deep/y.alm", "a.alm",
                             "empty/", "10/skip.txt"}) {
        // A name that ends in a slash stands for an empty folder; the others are files whose
        // parent folders are made first.
        std::string path = dir.Join(name);
        if (path.back() == '/')
            std::filesystem::create_directories(path);
        else {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            ASSERT_TRUE(WriteBytes(path, "x"));
        }
    }
    PathList list = {nullptr, 0, 0};
    FolderScan scan;
    ASSERT_EQ(AddMessageFilesOfDirectory(&list, dir.Path().c_str(), 1, &scan), 1);
    // Of the eight entries, the empty folder and skip.txt add nothing, which leaves six.
    EXPECT_EQ(scan.added, 6);
    std::vector<std::string> expected;
    for (const char *name : {"a.alm", "b.alm", "9/x.alm", "9/deep/y.alm", "10/1.alm", "10/2.alm"})
        expected.push_back(dir.Join(name));
    std::vector<std::string> paths = PathsOf(list);
    // The scan joins with the system's separator and the names above use slashes, so both sides
    // are brought to slashes before they are compared.
    for (std::string &path : paths)
        for (char &c : path)
            c = c == '\\' ? '/' : c;
    for (std::string &path : expected)
        for (char &c : path)
            c = c == '\\' ? '/' : c;
    EXPECT_EQ(paths, expected);
    FreePathList(&list);
}

TEST(CompareNamesNaturally, OrdersNamesAsAUserReadsThem)
{
    // Each list is in the expected order.
    const std::vector<std::vector<std::string>> orders = {
        {"1.alm", "2.alm", "10.alm", "100.alm"},
        {"0001.alm", "2.alm", "0010.alm"},
        {"a2.alm", "a10.alm", "b1.alm"},
        {"A1.alm", "a1.alm", "a2.alm"},        // case only breaks a tie, by bytes
        {"02.alm", "2.alm"},                   // so do leading zeros
        {"9.alm", "18446744073709551616.alm"}, // runs longer than any integer
        {"x.alm", "x1.alm"},
    };
    // Neighbours are compared in both directions, so a result with the wrong sign or a false tie
    // shows up. In the row of long runs, 18446744073709551616 is 2 to the 64th, one more than a
    // 64-bit integer holds, so digit runs can't be compared by converting them to one.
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
    // This file lies beside the folder, and its name begins with the folder's bytes. Taking the
    // final 0x5C for a separator would produce exactly this path.
    ASSERT_TRUE(WriteBytes(folder + "0001.alm", "beside, not inside"));
    std::string inside = folder + OsPathSeparator + "0002.alm";
    ASSERT_TRUE(WriteBytes(inside, "x"));
    PathList list = {nullptr, 0, 0};
    FolderScan scan;
    ASSERT_EQ(AddMessageFilesOfDirectory(&list, folder.c_str(), 0, &scan), 1);
    ASSERT_EQ(scan.added, 1);
    EXPECT_BYTES(inside, list.paths[0]);
    // The contents tell the two files apart: "x" is the one inside the folder.
    EXPECT_BYTES("x", ReadBytes(list.paths[0]));
    FreePathList(&list);
}

TEST(AddMessageFilesOfDirectory, AddsNothingForAMissingFolderOrWhenMemoryRunsOut)
{
    ScratchDir dir;
    for (const char *name : {"a.alm", "b.alm", "sub/c.alm", "sub/d.alm"}) {
        std::filesystem::create_directories(std::filesystem::path(dir.Join(name)).parent_path());
        ASSERT_TRUE(WriteBytes(dir.Join(name), "x"));
    }
    // Taken before the first scan, so the last check covers the failed scans as well as the
    // successful one.
    long before = OsLiveBlocks();
    PathList list = {nullptr, 0, 0};
    FolderScan scan;
    std::string missing = dir.Join("missing");
    EXPECT_EQ(AddMessageFilesOfDirectory(&list, missing.c_str(), 1, &scan), 0);
    EXPECT_EQ(list.count, 0);
    ASSERT_NE(scan.failedFolder, nullptr);
    EXPECT_EQ(scan.failedFolder, missing);
    EXPECT_NE(scan.error, 0) << "the system's reason is kept";
    // The caller owns this string. It is freed before the next scan fills the same struct, or the
    // pointer would be lost and the final block count would be too high.
    OsFree(scan.failedFolder);
    // Round n makes the nth allocation and all later ones fail. The first round that succeeds
    // needed fewer than n allocations, so by then a failure has started at each allocation of the
    // scan.
    for (long n = 1;; n++) {
        SCOPED_TRACE(n);
        OsClearFaults();
        OsInjectFault(OsFaultAlloc, n, 1);
        int ok = AddMessageFilesOfDirectory(&list, dir.Path().c_str(), 1, &scan);
        OsClearFaults();
        if (ok) {
            EXPECT_EQ(list.count, 4);
            break;
        }
        // A failed scan takes back whatever it had already added, so the same list can serve the
        // next round, and the final count of 4 holds no leftovers.
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(scan.added, 0);
        EXPECT_EQ(scan.failedFolder, nullptr) << "memory, not the folder, failed";
        EXPECT_TRUE(OsIsOutOfMemory(scan.error)) << scan.error;
    }
    FreePathList(&list);
    EXPECT_EQ(OsLiveBlocks(), before);
}
