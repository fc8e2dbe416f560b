// The mailbox lock: one holder at a time, a second waits and then gives up (or stops when
// cancelled), the lock file stays in place and is the only file touched, a name that is no
// regular file is refused, and a lock that cannot be had fails with its cause.
#include "platform/file_lock.h"

#include <chrono>

#include "common/whole_file.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace
{

TEST(OsLockFile, OneHolderAtATimeAndTheLockFileStays)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox0.dat");
    std::string lockFile = mailbox + OS_LOCK_FILE_SUFFIX;
    // A file of the user's own that an older lock used to take and delete.
    ASSERT_TRUE(WriteBytes(mailbox + ".lock", "mine"));
    OsFileLock *first = nullptr, *second = nullptr;
    ASSERT_EQ(OsLockHeld, OsLockFile(mailbox.c_str(), 0, nullptr, &first));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0, FileSizeOf(lockFile.c_str())) << "the lock file is beside it, empty";

    // Held: a second lock waits for as long as it was told, then says so.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OsLockBusy, OsLockFile(mailbox.c_str(), 200, nullptr, &second));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(nullptr, second);
    // A cancel flag ends the wait.
    volatile int cancel = 1;
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(OsLockCancelled, OsLockFile(mailbox.c_str(), 5000, &cancel, &second));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    // Another mailbox is another lock.
    OsFileLock *other = nullptr;
    ASSERT_EQ(OsLockHeld, OsLockFile(dir.Join("MailBox1.dat").c_str(), 0, nullptr, &other));
    OsUnlockFile(other);

    OsUnlockFile(first);
    EXPECT_EQ(0, FileSizeOf(lockFile.c_str())) << "released: the lock file stays";
    // A lock file left in place (by this run or one that died) does not block the next.
    ASSERT_EQ(OsLockHeld, OsLockFile(mailbox.c_str(), 0, nullptr, &second));
    OsUnlockFile(second);
    OsUnlockFile(nullptr);
    EXPECT_BYTES("mine", ReadBytes(mailbox + ".lock"));
    EXPECT_EQ(3u, FilesIn(dir.Path())) << "the two lock files and the user's own, nothing else";
    EXPECT_EQ(0, OsLiveBlocks());
}

TEST(OsLockFile, ANameThatIsNoRegularFileIsRefusedUntouched)
{
    ScratchDir dir;
    std::string mailbox = dir.Join("MailBox0.dat");
    ASSERT_TRUE(MakeDirectory(mailbox + OS_LOCK_FILE_SUFFIX));
    OsFileLock *lock = nullptr;
    EXPECT_EQ(OsLockNotAFile, OsLockFile(mailbox.c_str(), 5000, nullptr, &lock));
    EXPECT_EQ(nullptr, lock);
    EXPECT_EQ(1u, FilesIn(dir.Path()));
    EXPECT_EQ(0u, FilesIn(mailbox + OS_LOCK_FILE_SUFFIX)) << "nothing made inside the folder";
    EXPECT_EQ(0, OsLiveBlocks());
}

TEST(OsLockFile, ALockThatCannotBeHadFailsAtOnceWithItsCause)
{
    ScratchDir dir;
    OsFileLock *lock = nullptr;
    OsClearLastError();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OsLockFailed,
              OsLockFile(dir.Join("missing/MailBox0.dat").c_str(), 5000, nullptr, &lock));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_NE(0, OsLastError()) << "the system's reason";
    EXPECT_EQ(nullptr, lock);

    // Memory, the open of the lock file, the system's lock itself (a file system without
    // locks): each fails the lock with a cause, and holds nothing.
    struct Row {
        int fault;
        const char *why;
    } rows[] = {{OsFaultAlloc, "no memory"},
                {OsFaultLockOpen, "the lock file cannot be opened"},
                {OsFaultLock, "the file system has no locks"}};
    std::string mailbox = dir.Join("MailBox0.dat");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        OsClearLastError();
        OsInjectFault(row.fault, 1, 0);
        EXPECT_EQ(OsLockFailed, OsLockFile(mailbox.c_str(), 0, nullptr, &lock));
        OsClearFaults();
        EXPECT_NE(0, OsLastError());
        EXPECT_EQ(nullptr, lock);
        ASSERT_EQ(OsLockHeld, OsLockFile(mailbox.c_str(), 0, nullptr, &lock)) << "not held";
        OsUnlockFile(lock);
        lock = nullptr;
    }
    EXPECT_EQ(0, OsLiveBlocks());
}

} // namespace
