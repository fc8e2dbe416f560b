// Replacing a file with one block: the platform's replacement steps as the settings store and
// the CLI use them, natively and under Wine from the same source.
#include "common/whole_file.h"

#include <filesystem>
#include <string>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "platform/platform_path.h"
#include "tests/support/test_support.h"

TEST(ReplaceWholeFile, ReplacesTargetWhole)
{
    ScratchDir dir;
    std::string target = dir.Join("box.dat");
    ASSERT_EQ(ReplaceWholeFile(target.c_str(), "first", 5), 1);
    EXPECT_BYTES("first", ReadBytes(target));
    ASSERT_EQ(ReplaceWholeFile(target.c_str(), "2", 1), 1);
    EXPECT_BYTES("2", ReadBytes(target));
    ASSERT_EQ(ReplaceWholeFile(target.c_str(), "", 0), 1);
    EXPECT_BYTES("", ReadBytes(target));
    EXPECT_EQ(FilesIn(dir.Path()), 1u) << "no temporary file may stay behind";
}

TEST(ReplaceWholeFile, KeepsOldFileWhenAnyStepFails)
{
    ScratchDir dir;
    std::string target = dir.Join("box.dat");
    ASSERT_TRUE(WriteBytes(target, "old contents"));
    for (int fault = OsFaultCreate; fault <= OsFaultMove; fault++) {
        SCOPED_TRACE(fault);
        OsInjectFault(fault, 1, 0);
        OsClearLastError();
        EXPECT_EQ(ReplaceWholeFile(target.c_str(), "new contents!", 13), 0);
        OsClearFaults();
        EXPECT_NE(OsLastError(), 0) << "the failed step's code outlives the clean-up";
        EXPECT_BYTES("old contents", ReadBytes(target));
        EXPECT_EQ(FilesIn(dir.Path()), 1u) << "the temporary file must be deleted";
    }
}

TEST(ReplaceWholeFile, SaysWhenTheFolderOfTheNewFileCouldNotBeFlushed)
{
    // POSIX flushes the folder after the rename (Windows' move writes through): a failure
    // there leaves the new file in place, and says so.
    ScratchDir dir;
    std::string target = dir.Join("box.dat");
    ASSERT_TRUE(WriteBytes(target, "old"));
    OsInjectFault(OsFaultFolderSync, 1, 0);
    OsClearLastError();
    int result = ReplaceWholeFile(target.c_str(), "new", 3);
    bool hooked = OsFaultCalls(OsFaultFolderSync) > 0;
    OsClearFaults();
    EXPECT_EQ(result, hooked ? -1 : 1);
    EXPECT_EQ(OsLastError() != 0, hooked) << "the flush's reason";
    EXPECT_BYTES("new", ReadBytes(target));
    EXPECT_EQ(FilesIn(dir.Path()), 1u) << "no temporary file";
}

TEST(ReplaceWholeFile, RefusesDirectoryAndReadOnlyTarget)
{
    ScratchDir dir;
    OsClearLastError();
    EXPECT_EQ(ReplaceWholeFile(dir.Path().c_str(), "x", 1), 0);
    EXPECT_NE(OsLastError(), 0);
    std::string target = dir.Join("ro.dat");
    ASSERT_TRUE(WriteBytes(target, "keep"));
    std::filesystem::permissions(target,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    OsClearLastError();
    EXPECT_EQ(ReplaceWholeFile(target.c_str(), "x", 1), 0);
    EXPECT_NE(OsLastError(), 0);
    EXPECT_BYTES("keep", ReadBytes(target));
    std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

TEST(ReplaceWholeFile, WritesIntoAFolderWhoseNameEndsInATrailByte0x5C)
{
    // The temporary file goes beside the target, in the folder; cut at the trail byte, the
    // folder would be one that does not exist.
    ScratchDir dir;
    std::string folder = dir.Path() + OsPathSeparator + "\x95\x5C"; // one Shift_JIS character
    ASSERT_TRUE(MakeDirectory(folder));
    std::string target = folder + OsPathSeparator + "box.dat";
    ASSERT_EQ(ReplaceWholeFile(target.c_str(), "new", 3), 1);
    EXPECT_BYTES("new", ReadBytes(target));
    EXPECT_EQ(FilesIn(dir.Path()), 1u) << "nothing beside the folder";
}
