// Small helpers shared by the settings suites.
#ifndef RAVELIN_TESTS_SETTINGS_SETTINGS_TEST_UTIL_H
#define RAVELIN_TESTS_SETTINGS_SETTINGS_TEST_UTIL_H

#include <filesystem>
#include <string>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "settings/ini_store.h"
#include "tests/support/test_support.h"

// Frees the store when a test ends, disarms faults and checks that no block stayed allocated.
struct StoreCheck {
    long before = OsLiveBlocks();
    ~StoreCheck()
    {
        IniFree();
        OsClearFaults();
        EXPECT_EQ(OsLiveBlocks(), before) << "blocks leaked";
    }
};

inline void SetReadOnly(const std::string &path, bool readOnly)
{
    namespace fs = std::filesystem;
    fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(path, readOnly ? write : fs::perms::owner_write,
                    readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

#endif
