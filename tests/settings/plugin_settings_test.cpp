// The plug-in setting: the settings file's path, reading the mailbox path at start-up and
// saving it at clean-up, natively and under Wine from the same source.
#include "settings/plugin_settings.h"

#include <ctype.h>
#include <string.h>

#include "common/str.h"
#include "settings_test_util.h"

namespace
{

// A module file in a fresh folder, as the host would have loaded it.
struct PluginFolder {
    // Has to be declared before the two paths: members are initialised in order of declaration,
    // and both paths call Join on it.
    ScratchDir dir;
    std::string module = dir.Join("Ravelin.dll");
    // Only the expected path. The file itself is not created here, so a test can start without one
    // or write its own.
    std::string settings = dir.Join("Ravelin.ini");
    PluginFolder()
    {
        // The module is a real file, so a folder with its settings file holds two; the tests that
        // count files rely on that.
        WriteBytes(module, "MZ");
    }
};

void SetMailboxPath(const std::string &path)
{
    // Changes the global path that SavePluginSettings writes out, without touching the settings
    // file. The size bounds the copy to that buffer.
    StrCopyN(OutputMailboxPath, path.c_str(), MailboxPathSize);
}

} // namespace

TEST(ComposeSettingsFilePath, ReplacesExtensionOfModulePath)
{
    // None of these files exists, so each path is taken as given.
    std::string fits = "C:\\" + std::string(252, 'a');
    // "fits" is 3 + 252 = 255 characters, and ".ini" makes it 259, which leaves room for the NUL.
    // One more letter gives 260, and then the result is 0 with an empty string.
    struct Row {
        std::string module;
        std::string expected;
        int result;
        const char *why;
    } rows[] = {
        {"D:\\Mail\\Plugins\\abc.dll", "D:\\Mail\\Plugins\\abc.ini", 1, "folder and name kept"},
        {"D:\\a.b\\abc", "D:\\a.b\\abc.ini", 1, "a dot in a folder starts no extension"},
        {"D:\\x\\a.b.dll", "D:\\x\\a.b.ini", 1, "only the last extension goes"},
        {"D:/x/abc.DLL", "D:/x/abc.ini", 1, "forward slashes separate too"},
        {"C:abc.dll", "C:abc.ini", 1, "drive without folder"},
        {fits, fits + ".ini", 1, "259 characters fit the buffer"},
        {fits + "a", "", 0, "a path too long for the buffer is left empty, never overrun"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        char out[MailboxPathSize];
        // The buffer starts without a NUL, so the string compared below has to be ended by the
        // call itself, also when it reports 0.
        memset(out, 'x', sizeof out);
        EXPECT_EQ(ComposeSettingsFilePath(row.module.c_str(), out, (int)sizeof out), row.result);
        EXPECT_BYTES(row.expected, std::string(out));
    }
    char out[4] = "xxx";
    // A null module path is refused like one that is too long: result 0 and the buffer emptied, so
    // the old "xxx" cannot be taken for a path.
    EXPECT_EQ(ComposeSettingsFilePath(nullptr, out, (int)sizeof out), 0);
    EXPECT_STREQ(out, "");
}

TEST(ComposeSettingsFilePath, NamesFileAfterModuleOnDisk)
{
    ScratchDir dir;
    // 0x95 0x5C is one Shift_JIS character whose trail byte is the code of '\'.
    struct Row {
        std::string name;
        std::string expected;
        const char *why;
    } rows[] = {
        {"Long Plugin Name.dll", "Long Plugin Name.ini", "long name with blanks"},
        {"\x95\x5C"
         "abc.dll",
         "\x95\x5C"
         "abc.ini",
         "trail byte 0x5C is no separator"},
        {"noext", "noext.ini", "module without extension"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // Here the module has to exist, unlike in the test above, because the name is to be taken
        // from the file on disk.
        ASSERT_TRUE(WriteBytes(dir.Join(row.name), "MZ"));
        char out[MailboxPathSize];
        EXPECT_EQ(ComposeSettingsFilePath(dir.Join(row.name).c_str(), out, (int)sizeof out), 1);
        EXPECT_BYTES(dir.Join(row.expected), std::string(out));
    }
}

// The order matters: blanks outside the quotes go first, then at most one quote at each end, and
// blanks inside the quotes stay. For a value that is a single quote, dropping the leading one
// leaves nothing for the second step.
TEST(ReadSettingString, TrimsThenDropsOneQuoteAtEachEnd)
{
    std::string long300(300, 'p');
    struct Row {
        std::string value;
        std::string expected;
        const char *why;
    } rows[] = {
        {" \"D:\\mail box.dat\"  ", "D:\\mail box.dat", "blanks around the quotes"},
        {"D:\\x.dat", "D:\\x.dat", "unquoted value"},
        {"\"  both  \"", "  both  ", "blanks inside the quotes kept"},
        {"\"ends\"\"", "ends\"", "only one trailing quote dropped"},
        {"\"open", "open", "leading quote alone"},
        {"close\"", "close", "trailing quote alone"},
        {"\"", "", "a single quote is dropped once"},
        {"\t\"x\"\t", "x", "tabs are blanks"},
        {"", "", "an empty value stays empty, not the default"},
        {long300, long300.substr(0, 258), "cut to the buffer"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        StoreCheck check;
        // Stored in lower case and asked for in mixed case below: section and key names match
        // whatever their case.
        ASSERT_EQ(IniSetValue("general", "mailboxfilename", row.value.c_str()), 1);
        char out[MailboxPathSize];
        // 259 is the room including the NUL, so the value of 300 letters comes back as 258.
        int len = ReadSettingString("GENERAL", "MailBoxFileName", "default", out, 259);
        EXPECT_BYTES(row.expected, std::string(out));
        // The result counts the characters after trimming, unquoting and cutting, without the NUL.
        EXPECT_EQ(len, (int)row.expected.size());
    }
}

TEST(ReadSettingString, FallsBackOnDefault)
{
    StoreCheck check;
    char out[MailboxPathSize];
    // 8 is the length of the default "C:\d.dat"; the result does not show that the value came from
    // the default.
    EXPECT_EQ(ReadSettingString("GENERAL", "MailBoxFileName", "C:\\d.dat", out, 259), 8);
    EXPECT_STREQ(out, "C:\\d.dat") << "no store";
    // Creates a store and the section, so the next read fails on the key alone.
    ASSERT_EQ(IniSetValue("GENERAL", "Other", "x"), 1);
    ReadSettingString("GENERAL", "MailBoxFileName", "C:\\d.dat", out, 259);
    EXPECT_STREQ(out, "C:\\d.dat") << "no such key";
    // The key Other exists, but in GENERAL: a lookup stays inside its section. With room for 5 the
    // default keeps 4 characters and the NUL.
    ReadSettingString("ELSEWHERE", "Other", "C:\\d.dat", out, 5);
    EXPECT_STREQ(out, "C:\\d") << "no such section; the default is cut to size too";
}

TEST(WriteSettingQuoted, StoresTextInQuotes)
{
    struct Row {
        const char *text;
        // 1 fails the one allocation that is to hold the quoted copy; the store's own allocations
        // after it succeed.
        int failQuoteBlock;
        const char *expected;
        const char *why;
    } rows[] = {
        {"C:\\a b", 0, "\"C:\\a b\"", "quoted"},
        {"", 0, "", "empty text stays an empty value"},
        {nullptr, 0, "", "null text stored as empty"},
        {"C:\\a", 1, "C:\\a", "no memory for the quotes: stored unquoted"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        StoreCheck check;
        ASSERT_EQ(IniSetValue("GENERAL", "Other", "x"), 1);
        // Armed after the IniSetValue above, whose allocations would otherwise use up the single
        // failure.
        if (row.failQuoteBlock)
            OsInjectFault(OsFaultAlloc, 1, 0);
        // Reports 1 even when the quotes had to be left out, since the value itself was stored.
        EXPECT_EQ(WriteSettingQuoted("GENERAL", "MailBoxFileName", row.text), 1);
        OsClearFaults();
        int section = IniFindSection("GENERAL");
        int entry = IniFindEntry(section, "MailBoxFileName");
        // Stops before a negative index, meaning the key was not found, is used on the entries
        // below.
        ASSERT_GE(entry, 0);
        // Read straight from the store, because ReadSettingString would take the quotes off again.
        EXPECT_STREQ(SettingsStore.sections[section].entries[entry].value, row.expected);
    }
}

TEST(LoadPluginSettings, FirstStartCreatesFileAndCleanUpSavesDefault)
{
    StoreCheck check;
    PluginFolder folder;
    // Loading derives the settings path from the module path and keeps it in SettingsFilePath.
    // SavePluginSettings takes no path and depends on this, so a load has to come first.
    LoadPluginSettings(folder.module.c_str());
    EXPECT_BYTES(folder.settings, std::string(SettingsFilePath));
    EXPECT_STREQ(OutputMailboxPath, "C:\\MailBox1.dat");
    EXPECT_EQ(SettingsStore.sections, nullptr) << "start-up leaves no store";
    // An empty file and a missing one could both read as "", so the flag is what proves that
    // start-up created the file.
    bool exists = false;
    EXPECT_BYTES("", ReadBytes(folder.settings, &exists));
    EXPECT_TRUE(exists);

    // The result is 0 in the tests below even where nothing gets written, so only the file's bytes
    // show what a save did.
    EXPECT_EQ(SavePluginSettings(), 0);
    EXPECT_EQ(SettingsStore.sections, nullptr) << "clean-up leaves no store";
    EXPECT_BYTES("[GENERAL]\r\nMailBoxFileName=\"C:\\MailBox1.dat\"\r\n\r\n",
                 ReadBytes(folder.settings));
}

TEST(LoadPluginSettings, ReadsQuotedPathAndCleanUpKeepsEverythingElse)
{
    StoreCheck check;
    PluginFolder folder;
    // Mixed line ends, blanks around '=' and a lower-case section name, each of which the save
    // below has to cope with.
    ASSERT_TRUE(WriteBytes(folder.settings, "#settings\r\n"
                                            "[Other]\n"
                                            "k = v\n"
                                            "[general]\r\n"
                                            "MailBoxFileName = \"D:\\mail box.dat\"  \r\n"
                                            "After=1\r\n"));
    LoadPluginSettings(folder.module.c_str());
    EXPECT_STREQ(OutputMailboxPath, "D:\\mail box.dat");

    // Changed by hand while the host runs: clean-up reads the file afresh.
    std::string edited = ReadBytes(folder.settings) + "[Added]\r\nnew=1\r\n";
    // The edit comes between load and save, so writing out what start-up had read would lose
    // [Added].
    ASSERT_TRUE(WriteBytes(folder.settings, edited));
    EXPECT_EQ(SavePluginSettings(), 0);
    // The rewrite ends each line with CR LF and closes each section, and the comment above the
    // first one, with an empty line. Of "k = v" the blank before '=' goes and the one after it
    // stays as part of the value. The path is stored anew in quotes under the spelling [general]
    // found in the file; no second section appears.
    EXPECT_BYTES("#settings\r\n"
                 "\r\n"
                 "[Other]\r\n"
                 "k= v\r\n"
                 "\r\n"
                 "[general]\r\n"
                 "MailBoxFileName=\"D:\\mail box.dat\"\r\n"
                 "After=1\r\n"
                 "\r\n"
                 "[Added]\r\n"
                 "new=1\r\n"
                 "\r\n",
                 ReadBytes(folder.settings));
}

TEST(LoadPluginSettings, ReadsTheKindOfANewMailboxAndCleanUpKeepsItAsRead)
{
    struct Row {
        const char *line; // null: no such key
        int utf8;
        const char *why;
    } rows[] = {
        {nullptr, 0, "no key: Shift_JIS"},
        {"MailBoxEncoding=UTF-8", 1, "UTF-8"},
        {"mailboxencoding = \"utf-8\" ", 1, "any case, quoted, blanks"},
        {"MailBoxEncoding=Shift_JIS", 0, "Shift_JIS"},
        {"MailBoxEncoding=UTF8", 0, "another value: the default"},
        {"MailBoxEncoding=", 0, "empty"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        StoreCheck check;
        PluginFolder folder;
        std::string text = "[GENERAL]\r\nMailBoxFileName=\"D:\\m.dat\"\r\n";
        if (row.line)
            text += std::string(row.line) + "\r\n";
        text += "\r\n";
        ASSERT_TRUE(WriteBytes(folder.settings, text));
        // Neither valid value, so loading has to set the flag itself, also when the key is
        // missing.
        MailboxEncodingUtf8 = -1;
        LoadPluginSettings(folder.module.c_str());
        EXPECT_EQ(MailboxEncodingUtf8, row.utf8);
        EXPECT_EQ(SavePluginSettings(), 0);
        std::string saved = ReadBytes(folder.settings);
        // Lets one search find the key in either spelling. The cast is needed because tolower is
        // undefined for negative values, which a plain char may hold.
        for (char &c : saved)
            c = (char)tolower((unsigned char)c);
        if (row.line) {
            // The row with a blank before '=' is found as well, since saving drops that blank.
            EXPECT_NE(saved.find("mailboxencoding="), std::string::npos) << saved;
        } else {
            EXPECT_EQ(saved.find("mailboxencoding"), std::string::npos) << "no key is added";
        }
    }
    // The flag is global and outlives the test, so it goes back to Shift_JIS for whatever runs
    // next.
    MailboxEncodingUtf8 = 0;
}

TEST(SavePluginSettings, PathSurvivesSaveAndLoad)
{
    std::string longest(MailboxPathMaxLength, 'p');
    struct Row {
        std::string path;
        // The quotes are what protect the blanks at either end, since reading trims only outside
        // them. A path that itself ends in a quote is saved with two, and reading drops just one.
        // The empty path is stored without quotes.
        std::string line; // the key line as saved
        std::string loaded;
        const char *why;
    } rows[] = {
        {"  C:\\lead.dat", "MailBoxFileName=\"  C:\\lead.dat\"", "  C:\\lead.dat",
         "leading blanks"},
        {"C:\\trail.dat ", "MailBoxFileName=\"C:\\trail.dat \"", "C:\\trail.dat ",
         "trailing blank"},
        {"C:\\q.dat\"", "MailBoxFileName=\"C:\\q.dat\"\"", "C:\\q.dat\"", "trailing quote"},
        {"", "MailBoxFileName=", "", "emptied path comes back empty, not as the default"},
        {longest, "MailBoxFileName=\"" + longest + "\"", longest,
         "the longest path the dialog accepts comes back whole"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        StoreCheck check;
        PluginFolder folder;
        // Needed first for the settings path; the mailbox path it reads is replaced on the next
        // line.
        LoadPluginSettings(folder.module.c_str());
        SetMailboxPath(row.path);
        EXPECT_EQ(SavePluginSettings(), 0);
        EXPECT_BYTES("[GENERAL]\r\n" + row.line + "\r\n\r\n", ReadBytes(folder.settings));
        // Without this the second load could do nothing and the old path would still match.
        SetMailboxPath("changed");
        LoadPluginSettings(folder.module.c_str());
        EXPECT_BYTES(row.loaded, std::string(OutputMailboxPath));
    }
}

TEST(LoadPluginSettings, PathSurvivesRepeatedStarts)
{
    const std::string bom = "\xEF\xBB\xBF"; // UTF-8 byte order mark
    struct Row {
        std::string file;
        // The same text is expected after each of the three rounds: the first save may tidy the
        // file, later ones must not change it further. The single blank kept before "[Other]" and
        // "# note" matters, because at the start of a line they would be read as a section and a
        // comment. "[Other]" has no '=' and gains one as a key without a value.
        std::string saved; // the file after each clean-up
        const char *why;
    } rows[] = {
        {"[GENERAL]\r\n [x= ]\r\nMailBoxFileName=\"D:\\box.dat\"\r\n",
         "[GENERAL]\r\n [x= ]\r\nMailBoxFileName=\"D:\\box.dat\"\r\n\r\n",
         "a key line '[x= ]' above the path opens no section"},
        {"[GENERAL]\r\n  # note=1\r\n  [Other]\r\nMailBoxFileName=D:\\box.dat\r\n",
         "[GENERAL]\r\n # note=1\r\n [Other]=\r\nMailBoxFileName=\"D:\\box.dat\"\r\n\r\n",
         "indented '#' and '[' lines stay key lines of the section"},
        {bom + "[GENERAL]\r\nMailBoxFileName=\"D:\\box.dat\"\r\n",
         bom + "[GENERAL]\r\nMailBoxFileName=\"D:\\box.dat\"\r\n\r\n",
         "a byte order mark before the section: found, no second [GENERAL], mark kept"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        StoreCheck check;
        PluginFolder folder;
        ASSERT_TRUE(WriteBytes(folder.settings, row.file));
        // One round would not be enough: a line written in a form that reads differently shows
        // only at the next start, when the path below it would no longer be found in [GENERAL].
        for (int start = 1; start <= 3; start++) {
            SCOPED_TRACE("start " + std::to_string(start));
            LoadPluginSettings(folder.module.c_str());
            EXPECT_STREQ(OutputMailboxPath, "D:\\box.dat");
            EXPECT_EQ(SavePluginSettings(), 0);
            EXPECT_BYTES(row.saved, ReadBytes(folder.settings));
        }
    }
}

TEST(SavePluginSettings, LeavesFileThatStopsAtNulUnwritten)
{
    // Joined as a string object of length 1, because appending a literal that starts with a NUL
    // would add nothing.
    const std::string nul(1, '\0');
    struct Row {
        std::string file;
        // The path in effect after start-up: the file's own if it stands before the NUL, otherwise
        // the default.
        const char *loaded;
        const char *why;
    } rows[] = {
        {"[GENERAL]\r\nMailBoxFileName=\"D:\\old.dat\"\r\n" + nul + "[Other]\r\nk=v\r\n",
         "D:\\old.dat", "the path before the NUL is read; the lines after it would be lost"},
        {"#c\r\n" + nul + "[GENERAL]\r\nMailBoxFileName=\"D:\\old.dat\"\r\n", "C:\\MailBox1.dat",
         "the path after the NUL is not read, and not overwritten"},
        {"\xFF\xFE[" + nul + "G" + nul + "]" + nul + "\r" + nul + "\n" + nul, "C:\\MailBox1.dat",
         "a UTF-16 file stops at its first line end"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        StoreCheck check;
        PluginFolder folder;
        ASSERT_TRUE(WriteBytes(folder.settings, row.file));
        LoadPluginSettings(folder.module.c_str());
        EXPECT_STREQ(OutputMailboxPath, row.loaded);
        // A changed path gives the save something to write, so an unchanged file below means that
        // it held back. Writing would cut the file at the NUL.
        SetMailboxPath("D:\\new.dat");
        EXPECT_EQ(SavePluginSettings(), 0);
        EXPECT_EQ(SettingsStore.sections, nullptr);
        EXPECT_BYTES(row.file, ReadBytes(folder.settings));
        // The module and the settings file; a third would be a temporary file from the save.
        EXPECT_EQ(FilesIn(folder.dir.Path()), 2u) << "temporary file left behind";
    }
}

TEST(SavePluginSettings, LeavesReadOnlyFileUnchanged)
{
    StoreCheck check;
    PluginFolder folder;
    // Bare LF and a path without quotes: any rewrite would change both, so equal bytes prove there
    // was none.
    ASSERT_TRUE(WriteBytes(folder.settings, "[GENERAL]\nMailBoxFileName=C:\\old.dat\n"));
    LoadPluginSettings(folder.module.c_str());
    EXPECT_STREQ(OutputMailboxPath, "C:\\old.dat");
    SetMailboxPath("C:\\new.dat");
    // Set after loading, so that only the save meets the protection.
    SetReadOnly(folder.settings, true);
    EXPECT_EQ(SavePluginSettings(), 0);
    EXPECT_EQ(SettingsStore.sections, nullptr);
    EXPECT_BYTES("[GENERAL]\nMailBoxFileName=C:\\old.dat\n", ReadBytes(folder.settings));
    EXPECT_EQ(FilesIn(folder.dir.Path()), 2u) << "temporary file left behind";
    // Windows refuses to delete a read-only file, so the attribute is taken off before the folder
    // goes.
    SetReadOnly(folder.settings, false);
}

// One settings file that no write could reproduce byte for byte, so an untouched file and a
// rewritten one are told apart.
static const char SweepFile[] = "#c\r\n"
                                "[general]\r\n"
                                "MailBoxFileName = \"D:\\old.dat\"\n"
                                "[Other]\n"
                                "k=v\n";

TEST(SavePluginSettings, WritesNothingWhenReloadOrMemoryFails)
{
    // The result when memory suffices: tidied line ends and the new path in quotes.
    const std::string written = "#c\r\n\r\n[general]\r\nMailBoxFileName=\"D:\\new.dat\"\r\n\r\n"
                                "[Other]\r\nk=v\r\n\r\n";
    // The result when only the block for the quotes is refused: WriteSettingQuoted then stores the
    // bare path and the save goes on.
    const std::string unquoted = "#c\r\n\r\n[general]\r\nMailBoxFileName=D:\\new.dat\r\n\r\n"
                                 "[Other]\r\nk=v\r\n\r\n";
    StoreCheck check;
    PluginFolder folder;
    ASSERT_TRUE(WriteBytes(folder.settings, SweepFile));
    LoadPluginSettings(folder.module.c_str());
    // Taken after loading, so it covers whatever start-up keeps; each save must come back to this
    // count.
    long before = OsLiveBlocks();

    SetMailboxPath("D:\\new.dat");
    // Starts the count of allocations afresh, so that the number read below belongs to this one
    // undisturbed save.
    OsClearFaults();
    ASSERT_EQ(SavePluginSettings(), 0);
    ASSERT_BYTES(written, ReadBytes(folder.settings));
    long calls = OsFaultCalls(OsFaultAlloc);
    // Guards the sweep: with no allocations counted the loops below would run no round and prove
    // nothing.
    ASSERT_GT(calls, 5);

    // 0 fails a single allocation, so later steps can go on with what they have; 1 fails that one
    // and all after it.
    for (int sticky = 0; sticky <= 1; sticky++) {
        for (long n = 1; n <= calls; n++) {
            SCOPED_TRACE("allocation " + std::to_string(n) + (sticky ? " on" : " once") + " fails");
            // Put back in each round, because an earlier one may have completed its save.
            ASSERT_TRUE(WriteBytes(folder.settings, SweepFile));
            OsInjectFault(OsFaultAlloc, n, sticky);
            EXPECT_EQ(SavePluginSettings(), 0);
            OsClearFaults();
            EXPECT_EQ(SettingsStore.sections, nullptr);
            EXPECT_EQ(OsLiveBlocks(), before);
            std::string after = ReadBytes(folder.settings);
            // Three whole files are allowed: untouched, saved with quotes, or saved without.
            // Anything else, such as a file cut short or lacking [Other], means a failure in the
            // middle reached the disk.
            EXPECT_TRUE(after == SweepFile || after == written || after == unquoted)
                << HexDump(after);
            // The first allocation belongs to reading the file again, and without its old content
            // a save would drop the other sections.
            if (n == 1) {
                EXPECT_BYTES(SweepFile, after) << "a failed reload writes nothing";
            }
            EXPECT_EQ(FilesIn(folder.dir.Path()), 2u) << "temporary file left behind";
        }
    }
}

TEST(LoadPluginSettings, KeepsDefaultOrStoredPathWhenMemoryRunsOut)
{
    StoreCheck check;
    PluginFolder folder;
    ASSERT_TRUE(WriteBytes(folder.settings, SweepFile));
    long before = OsLiveBlocks();
    // Counts the allocations of one undisturbed load, which gives the sweep below its range.
    OsClearFaults();
    LoadPluginSettings(folder.module.c_str());
    ASSERT_STREQ(OutputMailboxPath, "D:\\old.dat");
    long calls = OsFaultCalls(OsFaultAlloc);

    for (long n = 1; n <= calls; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        // Lasting failure: no allocation from the n-th on succeeds, so a load cannot recover by
        // trying again.
        OsInjectFault(OsFaultAlloc, n, 1);
        LoadPluginSettings(folder.module.c_str());
        OsClearFaults();
        std::string path = OutputMailboxPath;
        // The last allocation is the copy that is trimmed; without it the value comes raw.
        EXPECT_TRUE(path == "C:\\MailBox1.dat" || path == " \"D:\\old.dat\"") << path;
        EXPECT_EQ(SettingsStore.sections, nullptr);
        EXPECT_EQ(OsLiveBlocks(), before);
        // Loading must leave an existing file alone, also when it could not read it.
        EXPECT_BYTES(SweepFile, ReadBytes(folder.settings));
    }
}
