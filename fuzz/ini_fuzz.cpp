// Fuzzes the settings-file engine through its files: any input loads, writes back and loads
// again without a fault or a leak, and the written file loads as the store it was written
// from, also after the plug-in's clean-up has set its mailbox path.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "settings/ini_store.h"
#include "tests/settings/store_snapshot.h"

static std::string Folder;

static std::string PathOf(const char *name)
{
    if (Folder.empty()) {
        char pattern[] = "/tmp/ravelin-ini-fuzz-XXXXXX";
        char shm[] = "/dev/shm/ravelin-ini-fuzz-XXXXXX";
        const char *made = mkdtemp(shm);
        if (!made)
            made = mkdtemp(pattern);
        if (!made)
            abort();
        Folder = made;
    }
    return Folder + "/" + name;
}

static std::string ReadAll(const std::string &path)
{
    std::string bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        abort();
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    fclose(file);
    return bytes;
}

// A settings file loaded into the store and written back.
struct Cycled {
    std::string store;   // the store as loaded (and changed)
    std::string written; // what IniWrite wrote
};

// Loads `from`, sets the mailbox path as the plug-in's clean-up does when `setPath` is 1, and
// writes the store to `to`; every step must succeed.
static Cycled Cycle(const std::string &from, const std::string &to, int setPath)
{
    Cycled cycled;
    if (IniLoad(from.c_str()) != 1)
        abort();
    // A written file never holds a NUL, so only the input may stop a load early.
    if (from != PathOf("in.ini") && SettingsStore.partial)
        abort();
    if (setPath && IniSetValue("GENERAL", "MailBoxFileName", "\"D:\\box.dat\"") != 1)
        abort();
    cycled.store = StoreSnapshot();
    if (IniWrite(to.c_str()) != 1)
        abort();
    IniFree();
    cycled.written = ReadAll(to);
    return cycled;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    long before = OsLiveBlocks();
    std::string input = PathOf("in.ini");
    FILE *file = fopen(input.c_str(), "wb");
    if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0)
        abort();

    // Whatever the file holds, what the store writes loads back as the same store, and a
    // second write changes nothing more.
    Cycled first = Cycle(input, PathOf("w1.ini"), 0);
    Cycled second = Cycle(PathOf("w1.ini"), PathOf("w2.ini"), 0);
    Cycled third = Cycle(PathOf("w2.ini"), PathOf("w3.ini"), 0);
    if (second.store != first.store || third.store != second.store)
        abort();
    if (third.written != second.written)
        abort();

    // The same after the clean-up's change, in place or appended.
    Cycled changed = Cycle(input, PathOf("c1.ini"), 1);
    Cycled reloaded = Cycle(PathOf("c1.ini"), PathOf("c2.ini"), 0);
    if (reloaded.store != changed.store)
        abort();

    if (OsLiveBlocks() != before)
        abort();
    return 0;
}
