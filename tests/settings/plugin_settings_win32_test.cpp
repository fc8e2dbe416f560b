// The plug-in setting where only Windows can show the case: a settings file that another
// program holds open, and a DLL loaded under its 8.3 short name.
#include "settings/plugin_settings.h"

#include <windows.h>

#include "common/str.h"
#include "settings_test_util.h"

TEST(SavePluginSettings, LeavesFileHeldOpenElsewhereUnchanged)
{
    StoreCheck check;
    ScratchDir dir;
    std::string module = dir.Join("Ravelin.dll");
    std::string settings = dir.Join("Ravelin.ini");
    const std::string original = "[GENERAL]\nMailBoxFileName=C:\\old.dat\n";
    ASSERT_TRUE(WriteBytes(module, "MZ"));
    ASSERT_TRUE(WriteBytes(settings, original));
    LoadPluginSettings(module.c_str());
    ASSERT_STREQ(OutputMailboxPath, "C:\\old.dat");
    StrCopyN(OutputMailboxPath, "C:\\new.dat", MailboxPathSize);

    // Another program holds the file without sharing: the reload fails, so nothing is
    // written, and start-up cannot read it either.
    HANDLE held =
        CreateFileA(settings.c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SavePluginSettings(), 0);
    EXPECT_EQ(SettingsStore.sections, nullptr);
    LoadPluginSettings(module.c_str());
    EXPECT_STREQ(OutputMailboxPath, "C:\\MailBox1.dat");
    CloseHandle(held);
    EXPECT_BYTES(original, ReadBytes(settings));
    EXPECT_EQ(FilesIn(dir.Path()), 2u) << "temporary file left behind";
}

TEST(LoadPluginSettings, ShortModuleNameUsesLongSettingsName)
{
    StoreCheck check;
    ScratchDir dir;
    std::string module = dir.Join("Long Plugin Name.dll");
    ASSERT_TRUE(WriteBytes(module, "MZ"));
    char shortPath[MAX_PATH];
    DWORD len = GetShortPathNameA(module.c_str(), shortPath, sizeof shortPath);
    ASSERT_GT(len, 0u);
    ASSERT_LT(len, (DWORD)sizeof shortPath);
    std::string shortName = shortPath;
    ASSERT_EQ(shortName.find("Long Plugin Name"), std::string::npos) << shortName;

    LoadPluginSettings(shortPath);
    std::string settings = SettingsFilePath;
    EXPECT_EQ(settings.size() > 21 ? settings.substr(settings.size() - 21) : settings,
              "\\Long Plugin Name.ini");
    EXPECT_TRUE(FileExists(dir.Join("Long Plugin Name.ini")));
}
