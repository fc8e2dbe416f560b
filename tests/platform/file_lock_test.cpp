// The mailbox lock: one holder at a time, a second waits and then gives up, the lock file goes
// with the lock, and a folder that cannot hold a lock file fails at once.
#include "platform/file_lock.h"

#include <chrono>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

TEST(OsLockFile, OneHolderAtATimeAndTheLockFileGoesWithTheLock)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox0.dat");
    OsFileLock *first = nullptr, *second = nullptr;
    ASSERT_EQ(OsLockHeld, OsLockFile(mailbox.c_str(), 0, &first));
    ASSERT_NE(nullptr, first);
    EXPECT_GE(OsFileSize((mailbox + ".lock").c_str()), 0) << "the lock file is beside it";

    // Held: a second lock waits for as long as it was told, then says so.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OsLockBusy, OsLockFile(mailbox.c_str(), 200, &second));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(nullptr, second);
    // Another mailbox is another lock.
    OsFileLock *other = nullptr;
    ASSERT_EQ(OsLockHeld, OsLockFile(dir.Join("MailBox1.dat").c_str(), 0, &other));
    OsUnlockFile(other);

    OsUnlockFile(first);
    EXPECT_EQ(-1, OsFileSize((mailbox + ".lock").c_str())) << "released: no lock file left";
    ASSERT_EQ(OsLockHeld, OsLockFile(mailbox.c_str(), 0, &second));
    OsUnlockFile(second);
    OsUnlockFile(nullptr);
    EXPECT_EQ(0, OsLiveBlocks());
}

TEST(OsLockFile, AFolderThatCannotHoldTheLockFileFailsAtOnce)
{
    ScratchDir dir;
    OsFileLock *lock = nullptr;
    EXPECT_EQ(OsLockFailed, OsLockFile(dir.Join("missing/MailBox0.dat").c_str(), 5000, &lock));
    EXPECT_EQ(nullptr, lock);

    OsInjectFault(OsFaultAlloc, 1, 0);
    EXPECT_EQ(OsLockFailed, OsLockFile(dir.Join("MailBox0.dat").c_str(), 0, &lock));
    OsClearFaults();
    EXPECT_EQ(nullptr, lock);
    EXPECT_EQ(0, OsLiveBlocks());
}

} // namespace
