// The settings-file engine: loading, lookups, changes and writing back, natively and under
// Wine from the same source.
#include "settings/ini_store.h"

#include <string.h>

#include "settings_test_util.h"
#include "store_snapshot.h"

namespace
{

// A settings file loaded, written back and loaded again.
struct RoundTrip {
    std::string written;  // what IniWrite made of the file
    std::string loaded;   // the store the file loaded as
    std::string reloaded; // the store the written file loaded as
};

// Works on the one global store: the snapshot is taken before IniFree, and the store is freed
// before the second load. The written file replaces the input at the same path, so the reload
// reads what IniWrite made.
RoundTrip LoadWriteLoad(const std::string &input)
{
    // The markers put a failure into written, where ExpectRoundTrip's comparison reports it;
    // loaded and reloaded alone would agree when both stay empty.
    RoundTrip trip = {"<load failed>", "", ""};
    ScratchDir dir;
    std::string path = dir.Join("s.ini");
    WriteBytes(path, input);
    if (IniLoad(path.c_str()) != 1)
        return trip;
    trip.loaded = StoreSnapshot();
    int written = IniWrite(path.c_str());
    IniFree();
    if (written != 1) {
        trip.written = "<write failed>";
        return trip;
    }
    trip.written = ReadBytes(path);
    if (IniLoad(path.c_str()) == 1)
        trip.reloaded = StoreSnapshot();
    IniFree();
    return trip;
}

// Checks that `input` is written back as `expected` and that the written file loads as the
// store the input loaded as.
void ExpectRoundTrip(const std::string &input, const std::string &expected)
{
    RoundTrip trip = LoadWriteLoad(input);
    EXPECT_BYTES(expected, trip.written);
    EXPECT_EQ(trip.loaded, trip.reloaded) << "the written file loads as another store";
}

} // namespace

// The expected numbers fit a hash that doubles the running value and adds the next byte: 97, then
// 97 * 2 + 98 = 292, then 292 * 2 + 99 = 683. For 33 letters that sums to 97 * (2^33 - 1), whose
// low 32 bits read as -97. The byte 0xFF is added as -1, not 255.
TEST(IniHash, FoldsOnlyAsciiCapitalsAndWraps)
{
    struct Row {
        const char *text;
        int expected;
        const char *why;
    } rows[] = {
        {"abc", 683, "lower case"},
        {"ABC", 683, "capitals fold to lower case"},
        {"", 0, "empty text"},
        {"[", 91, "a byte after 'Z' is not folded"},
        {"\xFF", -1, "bytes above 0x7F count as negative"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", -97, "33 letters wrap around 32 bits"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(IniHash(row.text), row.expected);
    }
}

TEST(IniTrim, RemovesBlanksAtBothEnds)
{
    struct Row {
        const char *text;
        const char *expected;
        const char *why;
    } rows[] = {
        {" \ta b\t ", "a b", "spaces and tabs at both ends, inner blank kept"},
        {"   ", "", "blanks only"},
        {"", "", "empty"},
        {"x\r", "x\r", "only spaces and tabs are blanks"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // IniTrim works in place, so each literal is copied to a writable buffer first. The 16
        // bytes must hold the longest row, now 7 characters and the NUL. The result is 1 even when
        // there is nothing to trim.
        char buffer[16];
        strcpy(buffer, row.text);
        EXPECT_EQ(IniTrim(buffer), 1);
        EXPECT_STREQ(buffer, row.expected);
    }
}

TEST(IniLoad, SevenLineExampleLoadsAndWritesBack)
{
    StoreCheck check;
    ScratchDir fixtureDir;
    ASSERT_EQ(IniLoad(CopyFixture(fixtureDir, "settings/seven_lines.ini").c_str()), 1);
    // Section 0 is the nameless one for lines ahead of the first header. Even an empty store has
    // it, so the first named section has index 1.
    ASSERT_EQ(SettingsStore.count, 3);
    const IniSection *top = &SettingsStore.sections[0];
    ASSERT_EQ(top->count, 1);
    EXPECT_STREQ(top->entries[0].key, "#top");
    EXPECT_EQ(top->entries[0].isComment, 1);

    const IniSection *general = &SettingsStore.sections[1];
    EXPECT_STREQ(general->name, "General");
    // The hash ignores case, so the one stored for "General" equals that of any other spelling.
    EXPECT_EQ(general->hash, IniHash("general"));
    ASSERT_EQ(general->count, 3);
    EXPECT_STREQ(general->entries[0].key, "MailBoxFileName");
    EXPECT_STREQ(general->entries[0].value, " C:\\a.dat");
    EXPECT_EQ(general->entries[0].hash, IniHash("MailBoxFileName"));
    EXPECT_STREQ(general->entries[1].key, "Flag");
    EXPECT_STREQ(general->entries[1].value, "");
    EXPECT_STREQ(general->entries[2].key, "; note");
    // ';' starts no comment here, so the line is a key without '=' and is written back as ";
    // note=".
    EXPECT_EQ(general->entries[2].isComment, 0);

    EXPECT_STREQ(SettingsStore.sections[2].name, "EMPTY");
    // A section that never got an entry has a null array and still counts as a section, so code
    // that walks entries must go by the section's count.
    EXPECT_EQ(SettingsStore.sections[2].entries, nullptr);

    ScratchDir dir;
    // [EMPTY] is missing from the text below because a section that never had entries is not
    // written. Each section that is written ends with an empty line.
    ASSERT_EQ(IniWrite(dir.Join("out.ini").c_str()), 1);
    EXPECT_BYTES("#top\r\n"
                 "\r\n"
                 "[General]\r\n"
                 "MailBoxFileName= C:\\a.dat\r\n"
                 "Flag=\r\n"
                 "; note=\r\n"
                 "\r\n",
                 ReadBytes(dir.Join("out.ini")));
}

TEST(IniLoad, CreatesMissingFileEmpty)
{
    StoreCheck check;
    ScratchDir dir;
    std::string path = dir.Join("new.ini");
    ASSERT_EQ(IniLoad(path.c_str()), 1);
    EXPECT_EQ(SettingsStore.count, 1);
    bool exists = false;
    EXPECT_BYTES("", ReadBytes(path, &exists));
    EXPECT_TRUE(exists);
    ASSERT_EQ(IniWrite(path.c_str()), 1);
    EXPECT_BYTES("", ReadBytes(path));
}

// A missing file is created, but not the folder it would stand in. Either failure leaves sections
// null, so there is nothing to free.
TEST(IniLoad, FailsWithoutStoreWhenFileCannotBeOpened)
{
    StoreCheck check;
    ScratchDir dir;
    EXPECT_EQ(IniLoad(dir.Join("no-such-folder/s.ini").c_str()), 0);
    EXPECT_EQ(SettingsStore.sections, nullptr);
    EXPECT_EQ(IniLoad(dir.Path().c_str()), 0) << "a folder is no settings file";
    EXPECT_EQ(SettingsStore.sections, nullptr);
}

TEST(IniLoad, NormalisesTextOnWriteBack)
{
    std::string key300(300, 'k');
    // The '#' counts toward the 255 bytes, so 254 of the letters survive.
    std::string comment300 = "#" + std::string(299, 'c');
    // Shift_JIS 0x88 0x9F is one character: a cut at 255 must not split it.
    std::string dbcsKey = std::string(254, 'd') + "\x88\x9F";
    // In the "[B] " row the line begins with '[' but does not end in ']', so it is dropped as a
    // broken header and y=2 falls to section A. Indented key lines lose their blanks on loading
    // and get one back on writing, so two blanks come in and one goes out. Rows with a NUL give
    // std::string a length, as the literal alone would stop at the NUL: 10 bytes before it, the
    // NUL itself and 5 after it make 16.
    struct Row {
        std::string input;
        std::string expected;
        const char *why;
    } rows[] = {
        {"[A]\r\nk=v\r\n", "[A]\r\nk=v\r\n\r\n", "CR LF"},
        {"[A]\nk=v\n", "[A]\r\nk=v\r\n\r\n", "LF alone"},
        {"[A]\rk=v\r", "[A]\r\nk=v\r\n\r\n", "CR alone"},
        {"[A]\r\n\r\n\n\r\rk=v", "[A]\r\nk=v\r\n\r\n", "a run of empty lines is one break"},
        {"[ A ]\r\nk=v\r\n", "[A]\r\nk=v\r\n\r\n", "header name trimmed"},
        {"[A]\r\nx=1\r\n[B] \r\ny=2\r\n", "[A]\r\nx=1\r\ny=2\r\n\r\n",
         "header followed by a blank is no header"},
        {"[A]\r\nx=1\r\n[a]\r\nx=2\r\n", "[A]\r\nx=1\r\n\r\n[a]\r\nx=2\r\n\r\n",
         "repeated header opens a second section"},
        {"[A]\r\nk=1\r\nK=2\r\n", "[A]\r\nk=1\r\nK=2\r\n\r\n", "duplicate keys kept"},
        {"[A]\r\nkey = value \r\n", "[A]\r\nkey= value \r\n\r\n", "value keeps its blanks"},
        {"[A]\r\nk=a=b\r\n", "[A]\r\nk=a=b\r\n\r\n", "split at the first '='"},
        {"[A]\r\n=v\r\nk=1\r\n", "[A]\r\nk=1\r\n\r\n", "'=' first: no key, dropped"},
        {"[A]\r\n   \r\nk=1\r\n", "[A]\r\nk=1\r\n\r\n", "line of blanks vanishes"},
        {"[A]\r\nFlag\r\n", "[A]\r\nFlag=\r\n\r\n", "key without '=' gets one"},
        {"#a  \r\n; b\r\n", "#a\r\n; b=\r\n\r\n", "only '#' starts a comment; trailing blanks go"},
        {"[A]\r\n  # note\r\n", "[A]\r\n # note=\r\n\r\n", "indented '#' is a key line"},
        {"[A]\r\n  [GENERAL]\r\n", "[A]\r\n [GENERAL]=\r\n\r\n", "indented '[' is a key line"},
        {"[A]\r\n[B]\r\n[C]\r\nk=v\r\n", "[C]\r\nk=v\r\n\r\n", "sections without entries vanish"},
        {"[A]\r\nk=v\r\n[]\r\nj=w\r\n", "[A]\r\nk=v\r\nj=w\r\n\r\n", "'[]' opens no section"},
        {"[A\r\nk=v\r\n", "k=v\r\n\r\n", "'[' line without ']' ignored"},
        {std::string("[A]\r\nk=v\r\n\0j=w\r\n", 16), "[A]\r\nk=v\r\n\r\n",
         "NUL at a line start ends the text"},
        {std::string("[A]\r\nk=v\0w\r\nj=1\r\n", 17), "[A]\r\nk=v\r\nj=1\r\n\r\n",
         "NUL inside a line ends only that line"},
        {"[A]\r\n" + key300 + "=v\r\n", "[A]\r\n" + key300.substr(0, 255) + "=v\r\n\r\n",
         "long key cut at 255"},
        {comment300 + "\r\n", comment300.substr(0, 255) + "\r\n\r\n", "long comment cut at 255"},
        {"[" + key300 + "]\r\nk=v\r\n", "[" + key300.substr(0, 255) + "]\r\nk=v\r\n\r\n",
         "long section name cut at 255"},
        {"[A]\r\n" + dbcsKey + "=v\r\n", "[A]\r\n" + dbcsKey.substr(0, 254) + "=v\r\n\r\n",
         "cut never splits a double-byte character"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        StoreCheck check;
        ExpectRoundTrip(row.input, row.expected);
    }
}

// The writer puts one blank before a key whose first bytes would be read as a header, a comment or
// the byte order mark. Loading trims keys, so the blank is gone again and the store is unchanged.
// For key "[x" and value " ]" the line " [x= ]" starts with a blank and splits at '=', whereas
// "[x= ]" has '[' first and ']' last.
TEST(IniWrite, WritesEveryEntrySoItLoadsBack)
{
    const std::string bom = "\xEF\xBB\xBF"; // UTF-8 byte order mark
    // The mark counts only as the first three bytes of the file. The rows that begin with an empty
    // line move it to offset 2, where it becomes part of a key. The empty line is not written
    // back, so without the blank that key would land at offset 0 and lose its first bytes on the
    // next load.
    struct Row {
        std::string input;
        std::string expected;
        const char *why;
    } rows[] = {
        {"[GENERAL]\r\n [x= ]\r\nMailBoxFileName=\"D:\\a.dat\"\r\n",
         "[GENERAL]\r\n [x= ]\r\nMailBoxFileName=\"D:\\a.dat\"\r\n\r\n",
         "key '[x' with value ' ]' keeps its blank: '[x= ]' would open section 'x='"},
        {"[A]\r\n [k\r\nj=1\r\n", "[A]\r\n [k=\r\nj=1\r\n\r\n",
         "key '[k' keeps a blank: '[k=' would be dropped as a header without ']'"},
        {"[A]\r\n\t#k=v\r\n", "[A]\r\n #k=v\r\n\r\n",
         "key '#k' keeps a blank: '#k=v' would load as a comment"},
        {"[A]\r\nk[=]\r\n#[c]\r\n", "[A]\r\nk[=]\r\n#[c]\r\n\r\n",
         "brackets after the first column and in comments need nothing"},
        {"top=1\r\n[ ]\r\nk=v\r\n", "top=1\r\n\r\n[ ]\r\nk=v\r\n\r\n",
         "a section of no name is headed '[ ]': '[]' would put its keys in the one before"},
        {"[\t]\r\nk=v\r\n", "[ ]\r\nk=v\r\n\r\n", "a name of blanks is no name"},
        {bom + "[GENERAL]\r\nk=v\r\n", bom + "[GENERAL]\r\nk=v\r\n\r\n",
         "byte order mark passed over and written back first"},
        {bom, bom, "a file of the mark alone is written back as it was"},
        {bom + "#c\nk=v\n", bom + "#c\r\nk=v\r\n\r\n", "a comment after the mark stays one"},
        {bom + bom + "k=v\r\n", bom + bom + "k=v\r\n\r\n", "only one mark is passed over"},
        {"\r\n" + bom + "k=v\r\n", " " + bom + "k=v\r\n\r\n",
         "a key beginning with the mark's bytes keeps a blank when it comes first"},
        {"\r\n" + bom + "[A]\r\nk=v\r\n", " " + bom + "[A]=\r\nk=v\r\n\r\n",
         "a mark after the first line is part of a key line"},
        {"\xEF\xBB[A]\r\nk=v\r\n", "\xEF\xBB[A]=\r\nk=v\r\n\r\n",
         "two bytes of a mark are no mark"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        StoreCheck check;
        ExpectRoundTrip(row.input, row.expected);
    }
}

TEST(IniWrite, StoreMadeByCallsLoadsBackTheSame)
{
    StoreCheck check;
    ScratchDir dir;
    std::string path = dir.Join("s.ini");
    ASSERT_EQ(IniSetValue("GENERAL", "[x", " ]"), 1);
    ASSERT_EQ(IniSetValue("GENERAL", "#k", "v"), 1);
    ASSERT_EQ(IniSetValue("GENERAL", "MailBoxFileName", "\"D:\\a.dat\""), 1);
    // The name is trimmed to nothing and makes a section of its own, apart from section 0, which
    // takes the next two entries by index.
    ASSERT_EQ(IniSetValue("  ", "k", "v"), 1) << "a section of no name";
    const std::string markKey = "\xEF\xBB\xBF" // the byte order mark's bytes
                                "k";
    ASSERT_EQ(IniAddEntry(0, markKey.c_str(), "v", 0), 1) << "first line, mark's bytes";
    // The last argument marks a comment. The snapshots can match only if the two blanks are
    // dropped on adding, since a loaded comment begins with '#' in the first column.
    ASSERT_EQ(IniAddEntry(0, "  #c", "", 1), 1);
    std::string made = StoreSnapshot();
    ASSERT_EQ(IniWrite(path.c_str()), 1);
    IniFree();
    ASSERT_EQ(IniLoad(path.c_str()), 1);
    EXPECT_EQ(made, StoreSnapshot()) << HexDump(ReadBytes(path));
    int general = IniFindSection("GENERAL");
    EXPECT_EQ(IniFindEntry(general, "MailBoxFileName"), 2);
    ASSERT_EQ(IniFindEntry(general, "[x"), 0);
    EXPECT_STREQ(SettingsStore.sections[general].entries[0].value, " ]");
}

// A line ends at CR or LF and a key at the first '=', so such text would load back as other
// entries. A refusal must change nothing, which is why the written file is compared along with the
// result.
TEST(IniSetValue, RefusesTextNoLineCouldCarry)
{
    struct Row {
        const char *section, *key, *value;
        const char *why;
    } rows[] = {
        {"G", "a=b", "v", "a key holding '=' would load as key 'a'"},
        {"G", "x\ny", "v", "a key holding a line break"},
        {"G", "new", "a\r\nb", "a new key's value holding a line break"},
        {"G", "k", "a\nb", "a found key keeps its value"},
        {"G", "k", "a\rb", "a lone CR ends a line too"},
        {"G\r\nH", "k", "v", "a section name holding a line break"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        StoreCheck check;
        ScratchDir dir;
        std::string path = dir.Join("s.ini");
        ASSERT_TRUE(WriteBytes(path, "[G]\r\nk=old\r\n"));
        ASSERT_EQ(IniLoad(path.c_str()), 1);
        EXPECT_EQ(IniSetValue(row.section, row.key, row.value), 0);
        ASSERT_EQ(IniWrite(path.c_str()), 1);
        EXPECT_BYTES("[G]\r\nk=old\r\n\r\n", ReadBytes(path));
    }
    StoreCheck check;
    // With no store yet, this call makes one: section 0 and "G" at index 1, the index used below.
    ASSERT_EQ(IniSetValue("G", "k", "v"), 1);
    EXPECT_EQ(IniAddEntry(1, "note", "", 1), 0) << "a comment must begin with '#'";
    EXPECT_EQ(IniAddEntry(1, "#a\r\n#b", "", 1), 0) << "a comment of two lines";
    EXPECT_EQ(IniAddEntry(1, "#a=b", "", 1), 1) << "a comment may hold '='";
    EXPECT_EQ(SettingsStore.sections[1].count, 2);
}

// partial tells that reading stopped at a NUL in the first column, so the bytes from there on are
// not in the store and writing it back would leave them out. A NUL further along a line costs only
// the rest of that line and leaves partial 0.
TEST(IniLoad, NotesNulThatEndsTextEarly)
{
    struct Row {
        std::string input;
        int partial;
        const char *why;
    } rows[] = {
        {std::string("[A]\r\nk=v\r\n\0j=w\r\n", 16), 1, "lines after the NUL are not read"},
        {std::string("k=v\r\n\0", 6), 1, "a NUL at the end is a byte not read either"},
        {std::string("\0k=v", 4), 1, "NUL first"},
        {std::string("[A]\r\nk=v\0w\r\nj=1\r\n", 17), 0, "a NUL inside a line ends that line"},
        {"[A]\r\nk=v\r\n", 0, "no NUL"},
        {"", 0, "empty file"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        StoreCheck check;
        ScratchDir dir;
        std::string path = dir.Join("s.ini");
        ASSERT_TRUE(WriteBytes(path, row.input));
        ASSERT_EQ(IniLoad(path.c_str()), 1);
        EXPECT_EQ(SettingsStore.partial, row.partial);
    }
}

// Twelve named sections make 13 with section 0, and 23 entries pass both ten and twenty, so the
// arrays have to grow while earlier entries keep their place. Each value is its section's number,
// so an entry that lands in the wrong section shows.
TEST(IniLoad, GrowsArraysBeyondTen)
{
    StoreCheck check;
    std::string input, expected;
    for (int s = 0; s < 12; s++) {
        std::string section = "[S" + std::to_string(s) + "]\r\n";
        input += section;
        expected += section;
        for (int k = 0; k < 23; k++) {
            std::string line = "k" + std::to_string(k) + "=" + std::to_string(s) + "\r\n";
            input += line;
            expected += line;
        }
        expected += "\r\n";
    }
    ExpectRoundTrip(input, expected);
}

TEST(IniLoad, LeavesNoStoreWhenMemoryRunsOutPartWay)
{
    ScratchDir dir;
    std::string path = dir.Join("s.ini");
    std::string input;
    for (int s = 0; s < 11; s++)
        input += "[S" + std::to_string(s) + "]\r\n#c\r\nk=v\r\n";
    ASSERT_TRUE(WriteBytes(path, input));
    long before = OsLiveBlocks();

    // A first load without faults counts the allocations, then the loop makes each of them the
    // failing one in turn. Eleven named sections take the load past ten, so growing the array is
    // covered too.
    OsClearFaults();
    ASSERT_EQ(IniLoad(path.c_str()), 1);
    IniFree();
    long calls = OsFaultCalls(OsFaultAlloc);
    // A count of zero would let the loop pass without testing anything.
    ASSERT_GT(calls, 20);
    for (long n = 1; n <= calls; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        // The last argument makes later allocations fail as well, so the clean-up has to work
        // without getting memory.
        OsInjectFault(OsFaultAlloc, n, 1);
        EXPECT_EQ(IniLoad(path.c_str()), 0);
        EXPECT_EQ(SettingsStore.sections, nullptr);
        OsClearFaults();
        // No IniFree precedes this: the failed load has to release by itself what it had built up
        // to then.
        EXPECT_EQ(OsLiveBlocks(), before);
    }
}

TEST(IniFindSection, FindsFirstMatchIgnoringCase)
{
    StoreCheck check;
    ScratchDir dir;
    std::string path = dir.Join("s.ini");
    ASSERT_TRUE(WriteBytes(path, "top=0\r\n"
                                 "[general]\r\n"
                                 "#MailBoxFileName\r\n"
                                 "mailboxfilename=1\r\n"
                                 "MailBoxFileName=2\r\n"
                                 "[GENERAL]\r\n"
                                 "MailBoxFileName=3\r\n"
                                 "[Other]\r\n"));
    ASSERT_EQ(IniLoad(path.c_str()), 1);

    // The file loads as section 0 with "top", then 1 general, 2 GENERAL and 3 Other. The first
    // match wins over the exact spelling, so "GENERAL" gives 1. In section 1 the comment takes
    // index 0, which makes mailboxfilename 1 and its duplicate 2.
    struct Row {
        const char *name;
        int expected;
        const char *why;
    } sections[] = {
        {"GENERAL", 1, "first of two, found ignoring case"},
        {"other", 3, "section without entries is still found"},
        {" Other", -1, "the argument is not trimmed"},
        {"Missing", -1, "no such section"},
        {"", -1, "empty name; section 0 is never found"},
        {nullptr, -1, "null name"},
    };
    for (const Row &row : sections) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(IniFindSection(row.name), row.expected);
    }

    struct EntryRow {
        int section;
        const char *key;
        int expected;
        const char *why;
    } entries[] = {
        {1, "MAILBOXFILENAME", 1, "first duplicate, found ignoring case; comment passed over"},
        {1, "#MailBoxFileName", -1, "comments are never found"},
        {0, "TOP", 0, "section 0 has entries of its own"},
        {3, "x", -1, "section without entries"},
        {1, "", -1, "empty key"},
        {1, nullptr, -1, "null key"},
        {9, "top", -1, "section index not in use"},
    };
    for (const EntryRow &row : entries) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(IniFindEntry(row.section, row.key), row.expected);
    }
    IniFree();
    EXPECT_EQ(IniFindSection("GENERAL"), -1) << "no store";
}

// What null means depends on its place: a null value removes the entry, a null key clears the
// section and a null section name is refused. A section whose last key was removed by a null value
// still writes its header, while one cleared by a null key writes nothing.
TEST(IniSetValue, ChangesStoreInPlaceOrAppends)
{
    struct Row {
        const char *input;
        const char *section, *key, *value;
        int result;
        const char *expected;
        const char *why;
    } rows[] = {
        {"[general]\r\nA=1\r\nmailboxfilename=old\r\nMailBoxFileName=dup\r\n", "GENERAL",
         "MailBoxFileName", "new", 1,
         "[general]\r\nA=1\r\nmailboxfilename=new\r\nMailBoxFileName=dup\r\n\r\n",
         "first match replaced in place, its key spelling kept"},
        {"[G]\r\nA=1\r\n[H]\r\nB=2\r\n", "G", "K", "v", 1,
         "[G]\r\nA=1\r\nK=v\r\n\r\n[H]\r\nB=2\r\n\r\n", "missing key appended to its section"},
        {"#c\r\n", "GENERAL", "MailBoxFileName", "x", 1,
         "#c\r\n\r\n[GENERAL]\r\nMailBoxFileName=x\r\n\r\n", "missing section appended last"},
        {"#c\r\n", "G", "K", nullptr, 0, "#c\r\n\r\n",
         "null value for a missing key fails; the empty section is not written"},
        {"[G]\r\nA=1\r\nB=2\r\n", "G", "a", nullptr, 1, "[G]\r\nB=2\r\n\r\n",
         "null value removes the entry"},
        {"[G]\r\nA=1\r\n", "G", "A", nullptr, 1, "[G]\r\n\r\n",
         "the header stays when its last key is removed"},
        {"[G]\r\n#c\r\nA=1\r\n[H]\r\nB=2\r\n", "g", nullptr, nullptr, 1, "[H]\r\nB=2\r\n\r\n",
         "null key clears the section, comments too"},
        {"[G]\r\nA=1\r\n", nullptr, "A", "2", 0, "[G]\r\nA=1\r\n\r\n", "null section name"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        StoreCheck check;
        ScratchDir dir;
        std::string path = dir.Join("s.ini");
        ASSERT_TRUE(WriteBytes(path, row.input));
        ASSERT_EQ(IniLoad(path.c_str()), 1);
        EXPECT_EQ(IniSetValue(row.section, row.key, row.value), row.result);
        ASSERT_EQ(IniWrite(path.c_str()), 1);
        EXPECT_BYTES(row.expected, ReadBytes(path));
    }
}

TEST(IniSetValue, CreatesStoreWhenNoneExists)
{
    StoreCheck check;
    ScratchDir dir;
    std::string path = dir.Join("s.ini");
    // This text is never loaded, so its loss below shows that IniWrite replaces the file with the
    // store rather than merging the two.
    ASSERT_TRUE(WriteBytes(path, "old text\r\n"));

    ASSERT_EQ(IniSetValue("X", nullptr, nullptr), 1);
    EXPECT_EQ(SettingsStore.count, 2);
    ASSERT_EQ(IniWrite(path.c_str()), 1);
    EXPECT_BYTES("", ReadBytes(path)) << "a store without entries truncates the file";
    IniFree();

    ASSERT_EQ(IniSetValue("GENERAL", "K", "v"), 1);
    ASSERT_EQ(IniWrite(path.c_str()), 1);
    EXPECT_BYTES("[GENERAL]\r\nK=v\r\n\r\n", ReadBytes(path));
}

TEST(IniWrite, KeepsOldFileWhenWriteFails)
{
    struct Row {
        int fault; // an OsFault kind, or -1 for a read-only target
        const char *why;
    } rows[] = {
        {OsFaultAlloc, "no memory for the text"},
        {OsFaultCreate, "temporary file not created"},
        {OsFaultWrite, "write fails"},
        {OsFaultShortWrite, "disk full"},
        {OsFaultFlush, "flush fails"},
        {OsFaultClose, "close fails"},
        {OsFaultMove, "move over the target fails"},
        {-1, "read-only settings file"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        StoreCheck check;
        ScratchDir dir;
        std::string path = dir.Join("s.ini");
        // The bare LF ends tell the old file from any rewrite, as IniWrite ends its lines with CR
        // LF.
        ASSERT_TRUE(WriteBytes(path, "[A]\nk=old\n"));
        ASSERT_EQ(IniLoad(path.c_str()), 1);
        // Changed before the fault is set, so that the first allocation to fail is one in IniWrite
        // and not one made here.
        ASSERT_EQ(IniSetValue("A", "k", "new"), 1);
        if (row.fault < 0)
            SetReadOnly(path, true);
        else
            OsInjectFault(row.fault, 1, 0);
        EXPECT_EQ(IniWrite(path.c_str()), 0);
        OsClearFaults();
        EXPECT_BYTES("[A]\nk=old\n", ReadBytes(path));
        // The one file is the settings file: new text goes to a temporary file that is moved over
        // the target, and a failure at any of these steps must remove it.
        EXPECT_EQ(FilesIn(dir.Path()), 1u) << "temporary file left behind";
        // Undone so that the file can be deleted: Windows refuses to delete a read-only one.
        if (row.fault < 0)
            SetReadOnly(path, false);
    }
    // The rows never call IniFree, so this check relies on StoreCheck to leave no store when it
    // goes out of scope.
    EXPECT_EQ(IniWrite("never-written.ini"), 0) << "no store";
    EXPECT_FALSE(FileExists("never-written.ini"));
}

// Freeing with no store is allowed, which lets LoadWriteLoad free after a failed second load. The
// fields are reset, so a later IniSetValue can start a new store.
TEST(IniFree, ReleasesStoreAndReturnsZero)
{
    StoreCheck check;
    EXPECT_EQ(IniFree(), 0) << "no store";
    ASSERT_EQ(IniSetValue("A", "k", "v"), 1);
    EXPECT_EQ(IniFree(), 0);
    EXPECT_EQ(SettingsStore.sections, nullptr);
    EXPECT_EQ(SettingsStore.count, 0);
    EXPECT_EQ(SettingsStore.capacity, 0);
}
