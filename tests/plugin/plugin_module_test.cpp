// What the built Ravelin.dll declares about itself, read from the file without running it:
// the export table (parsed from the PE headers here), the version resource, the dialog
// templates and the icon.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/host_runner.h"
#include "tests/support/test_support.h"

namespace
{

// The value is 0x0411: primary language 0x11 with sublanguage 1 shifted left by ten bits.
const WORD Japanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

// ---- A small reader of the PE file's headers -----------------------------------------------

struct PeFile {
    // The whole file is held in memory. The three numbers below are file offsets or counts that
    // ReadPe fills in, and Offset and Directory give nothing useful before that.
    std::string bytes;
    uint32_t sections = 0;
    uint32_t sectionTable = 0;
    uint32_t optionalHeader = 0;

    // A read that would run past the end gives 0 instead of failing, so a truncated file shows up
    // as a failed expectation in the test. The value is copied out because a header field need not
    // be aligned in the string's buffer.
    uint32_t U32(uint32_t at) const
    {
        uint32_t v = 0;
        if (at + 4 <= bytes.size())
            memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    uint16_t U16(uint32_t at) const
    {
        uint16_t v = 0;
        if (at + 2 <= bytes.size())
            memcpy(&v, bytes.data() + at, 2);
        return v;
    }
    // The file offset of a relative virtual address, or 0 when no section holds it.
    uint32_t Offset(uint32_t rva) const
    {
        for (uint32_t i = 0; i < sections; i++) {
            // A section header is 40 bytes long, with the virtual size at 8, the virtual address
            // at 12, the raw size at 16 and the raw data's file offset at 20. For a section at
            // address 0x2000 whose data starts at 0x800 in the file, address 0x2010 gives 0x810.
            uint32_t header = sectionTable + i * 40;
            uint32_t start = U32(header + 12);
            // The two sizes differ: the raw size is rounded up to the file alignment, while the
            // virtual size can be larger when the section ends in zeros that are not stored. The
            // larger one covers both cases.
            uint32_t size = std::max(U32(header + 8), U32(header + 16));
            if (rva >= start && rva < start + size)
                return U32(header + 20) + (rva - start);
        }
        // No section's data can start at 0, because the file begins with its DOS header, so
        // callers can use 0 as the sign of failure.
        return 0;
    }
    std::string Text(uint32_t rva) const
    {
        uint32_t at = Offset(rva);
        if (at == 0)
            return "";
        // The length is limited to what remains of the file, so a name without a terminator ends
        // at the last byte.
        return std::string(bytes.data() + at, strnlen(bytes.data() + at, bytes.size() - at));
    }
    // Data directory entry `index` (0 exports, 1 imports): its RVA.
    uint32_t Directory(int index) const
    {
        // In a 32-bit image the directories start 96 bytes into the optional header, each an
        // address and a size of four bytes. A 64-bit image has them elsewhere, which is why ReadPe
        // checks the magic number.
        return U32(optionalHeader + 96 + index * 8);
    }
};

PeFile ReadPe(const std::string &path)
{
    PeFile pe;
    bool ok = false;
    pe.bytes = ReadBytes(path, &ok);
    EXPECT_TRUE(ok) << path;
    // The DOS header keeps the offset of the PE signature at 0x3C. The signature is the letters PE
    // and two zero bytes, read as a little-endian number.
    uint32_t signature = pe.U32(0x3C);
    EXPECT_EQ(0x00004550u, pe.U32(signature)) << "PE signature";
    // The file header follows the four signature bytes and is 20 bytes long, so the optional
    // header starts at 24. The section count is at 6 and the size of the optional header at 20,
    // both measured from the signature.
    pe.sections = pe.U16(signature + 6);
    pe.optionalHeader = signature + 24;
    EXPECT_EQ(0x10B, pe.U16(pe.optionalHeader)) << "a 32-bit image";
    // The section table comes directly after the optional header, whose length varies, so the
    // recorded size is used and not a constant.
    pe.sectionTable = pe.optionalHeader + pe.U16(signature + 20);
    return pe;
}

struct Export {
    std::string name;
    uint32_t ordinal;
    uint32_t address;
};

TEST(ExportTable, NamesTheElevenEntryPointsWithAlphabeticalOrdinals)
{
    PeFile pe = ReadPe(PluginDllPath());
    uint32_t dir = pe.Offset(pe.Directory(0));
    ASSERT_NE(0u, dir) << "no export directory";
    EXPECT_EQ("Ravelin.dll", pe.Text(pe.U32(dir + 12)));
    uint32_t base = pe.U32(dir + 16);
    uint32_t functionCount = pe.U32(dir + 20);
    uint32_t nameCount = pe.U32(dir + 24);
    uint32_t functions = pe.Offset(pe.U32(dir + 28));
    uint32_t names = pe.Offset(pe.U32(dir + 32));
    uint32_t ordinals = pe.Offset(pe.U32(dir + 36));
    EXPECT_EQ(1u, base);
    EXPECT_EQ(11u, functionCount);
    // This one is fatal because the checks below index eleven entries.
    ASSERT_EQ(11u, nameCount);

    std::vector<Export> exports;
    for (uint32_t i = 0; i < nameCount; i++) {
        // The name and ordinal tables run in parallel, and the number in the ordinal table is an
        // index into the function table without the base added. With base 1, index 0 is ordinal 1.
        uint16_t index = pe.U16(ordinals + i * 2);
        exports.push_back(
            {pe.Text(pe.U32(names + i * 4)), base + index, pe.U32(functions + index * 4)});
    }
    static const char *const Expected[] = {
        "APCCleanUp",        "APCFolderClose", "APCFolderCreate",      "APCFolderEndRetrieve",
        "APCFolderInitMenu", "APCFolderLoad",  "APCFolderPreOpenView", "APCGetPlugName",
        "APCSetup",          "APCStartUp",     "APCVersionInfo",
    };
    for (uint32_t i = 0; i < 11; i++) {
        SCOPED_TRACE(Expected[i]);
        EXPECT_EQ(Expected[i], exports[i].name) << "plain name, in sorted order";
        EXPECT_EQ(i + 1, exports[i].ordinal) << "ordinal by alphabetical position";
        EXPECT_NE(0u, exports[i].address);
    }
    // Closing, creating and finishing a retrieval share one body; every other export has its
    // own.
    EXPECT_EQ(exports[1].address, exports[2].address);
    EXPECT_EQ(exports[2].address, exports[3].address);
    for (uint32_t i = 0; i < 11; i++)
        for (uint32_t j = i + 1; j < 11; j++)
            if (!(i >= 1 && j <= 3)) {
                EXPECT_NE(exports[i].address, exports[j].address)
                    << exports[i].name << " and " << exports[j].name;
            }
}

// ---- Resources, read through the platform from the DLL loaded as data ----------------------

struct DataModule {
    HMODULE module;
    // Loading as a data file neither runs DllMain nor resolves imports, so the DLL opens here
    // without a host that provides the functions it imports.
    DataModule() : module(LoadLibraryExA(PluginDllPath().c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE))
    {
    }
    ~DataModule()
    {
        if (module != NULL)
            FreeLibrary(module);
    }
    // The bytes of a resource in Japanese, or "" when it is not there.
    std::string Resource(LPCSTR type, int id) const
    {
        HRSRC found = FindResourceExA(module, type, MAKEINTRESOURCEA(id), Japanese);
        if (found == NULL)
            return "";
        HGLOBAL loaded = LoadResource(module, found);
        // The pointer leads into the mapped module and is valid only while that stays loaded, so
        // the bytes are copied out. The size is passed explicitly because resource data contains
        // zero bytes.
        const char *data = (const char *)LockResource(loaded);
        return data != NULL ? std::string(data, SizeofResource(module, found)) : "";
    }
};

// Copies up to the first zero code unit, so the text must be terminated.
std::u16string Utf16(const void *text)
{
    return std::u16string((const char16_t *)text);
}

// UTF-16 text as hex code units, so mismatches print readably.
std::string Units(const std::u16string &text)
{
    std::string out;
    // Four digits, a space and the terminator need six bytes. The text "OK" becomes "004F 004B ".
    char unit[8];
    for (char16_t c : text) {
        snprintf(unit, sizeof unit, "%04X ", (unsigned)c);
        out += unit;
    }
    return out;
}

TEST(VersionResource, IsJapaneseUnicodeWithVersionAndStrings)
{
    DataModule dll;
    ASSERT_NE(nullptr, dll.module);
    EXPECT_NE("", dll.Resource(RT_VERSION, 1)) << "version resource in language 0x0411";

    std::string path = PluginDllPath();
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), NULL);
    ASSERT_GT(size, 0u);
    // VerQueryValue returns pointers into this buffer, not copies, so it must outlive every value
    // read below.
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", (void **)&fixed, &length));
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    // Each half packs two numbers, the first in the high word: 0x00010002 is 1 and 2, and
    // 0x00000005 below is 0 and 5, which together make the "1, 2, 0, 5" of the strings.
    EXPECT_EQ(0x00010002u, fixed->dwFileVersionMS);
    EXPECT_EQ(0x00000005u, fixed->dwFileVersionLS);
    EXPECT_EQ(0x00010002u, fixed->dwProductVersionMS);
    EXPECT_EQ(0x00000005u, fixed->dwProductVersionLS);
    EXPECT_EQ((DWORD)VFT_DLL, fixed->dwFileType);
    EXPECT_EQ((DWORD)VOS__WINDOWS32, fixed->dwFileOS);

    WORD *translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", (void **)&translation, &length));
    ASSERT_EQ(4u, length) << "one language and code page pair";
    EXPECT_EQ(0x0411, translation[0]);
    // Code page 1200 is UTF-16. In hexadecimal it is 04b0, and with the language 0411 it forms the
    // name of the string block queried below.
    EXPECT_EQ(1200, translation[1]);

    static const struct {
        const wchar_t *key;
        std::u16string value;
    } Strings[] = {
        {L"FileDescription", u"Ravelin Al-Mail Plugin DLL"},
        {L"FileVersion", u"1, 2, 0, 5"},
        {L"ProductVersion", u"1, 2, 0, 5"},
        {L"InternalName", u"Ravelin"},
        {L"OriginalFilename", u"Ravelin.DLL"},
        {L"ProductName", u"Ravelin ﾀﾞｲﾅﾐｯｸ ﾘﾝｸ ﾗｲﾌﾞﾗﾘ"},
        {L"Comments", u""},
        {L"LegalTrademarks", u""},
        {L"PrivateBuild", u""},
        {L"SpecialBuild", u""},
    };
    for (const auto &row : Strings) {
        std::wstring query = std::wstring(L"\\StringFileInfo\\041104b0\\") + row.key;
        // Copying unit by unit into a narrow string works because the keys are plain ASCII.
        SCOPED_TRACE(std::string(query.begin(), query.end()));
        void *value = nullptr;
        UINT chars = 0;
        // The wide function returns the stored UTF-16 as it is; the ANSI one would convert the
        // half-width katakana through the system's code page.
        ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), &value, &chars));
        EXPECT_EQ(Units(row.value), Units(Utf16(value)));
    }
    for (const wchar_t *key : {L"CompanyName", L"LegalCopyright"}) {
        std::wstring query = std::wstring(L"\\StringFileInfo\\041104b0\\") + key;
        void *value = nullptr;
        UINT chars = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), &value, &chars));
        EXPECT_FALSE(Utf16(value).empty()) << "the maker's details";
    }
}

TEST(IconResource, IsOneThirtyTwoPixelSixteenColourImage)
{
    DataModule dll;
    std::string group = dll.Resource(RT_GROUP_ICON, 1);
    // A group is a 6-byte header followed by 14 bytes for each image, so 20 bytes means exactly
    // one.
    ASSERT_EQ(6u + 14u, group.size()) << "one image in the group";
    EXPECT_EQ(1, group[4]);                    // idCount
    EXPECT_EQ(32, (unsigned char)group[6]);    // width
    EXPECT_EQ(32, (unsigned char)group[7]);    // height
    EXPECT_EQ(16, (unsigned char)group[8]);    // colours
    EXPECT_EQ(4, (unsigned char)group[6 + 6]); // bits per pixel
    uint16_t imageId;
    // The last two bytes of the entry are the id of the RT_ICON resource that holds the pixels, so
    // the check below proves that the group points at an image that exists.
    memcpy(&imageId, group.data() + 6 + 12, 2);
    EXPECT_NE("", dll.Resource(RT_ICON, imageId));
}

// ---- Dialog templates ----------------------------------------------------------------------

struct TemplateReader {
    // Only a reference is kept, so the string handed to the reader must outlive it.
    const std::string &bytes;
    size_t at;
    uint16_t Word()
    {
        // Past the end the word reads as 0 but the position still moves on, so a short template
        // yields mismatches and no endless loop.
        uint16_t v = 0;
        if (at + 2 <= bytes.size())
            memcpy(&v, bytes.data() + at, 2);
        at += 2;
        return v;
    }
    uint32_t Dword()
    {
        // The low word is read in a statement of its own because the order in which the operands
        // of | are evaluated is not fixed, and each read moves the position.
        uint32_t lo = Word();
        return lo | (uint32_t)Word() << 16;
    }
    std::u16string Text()
    {
        std::u16string s;
        for (uint16_t c = Word(); c != 0 && at <= bytes.size(); c = Word())
            s += (char16_t)c;
        return s;
    }
    // A name or ordinal: the text, or "#<n>" for an ordinal.
    std::u16string NameOrOrdinal()
    {
        // The first word decides the form: 0xFFFF announces an ordinal in the next word, 0 is an
        // empty field, and anything else is already the first character, so the position steps
        // back two bytes before the text is read. The words FFFF 0082 give "#130".
        uint16_t first = Word();
        if (first == 0xFFFF) {
            std::string n = "#" + std::to_string(Word());
            return std::u16string(n.begin(), n.end());
        }
        if (first == 0)
            return u"";
        at -= 2;
        return Text();
    }
    void Align()
    {
        // Rounds up to a multiple of four: 10 becomes 12, and 12 stays 12. The position counts
        // from the start of the template, which is what the format aligns to.
        at = (at + 3) & ~(size_t)3;
    }
};

struct ControlRow {
    DWORD style;
    int id;
    std::u16string windowClass;
    // The text "*" stands for any text that is not empty.
    std::u16string text;
    short x, y, cx, cy;
};

struct DialogRow {
    int id;
    std::u16string caption;
    short cx, cy;
    std::vector<ControlRow> controls;
};

// DS_SETFONT is what puts a point size and a typeface name after the caption, and the test reads
// both there.
const DWORD DialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
const DWORD Child = WS_CHILD | WS_VISIBLE;

TEST(DialogTemplates, HoldTheControlsInTabOrderWithTheirStylesAndPlaces)
{
    // The window classes are the predefined ordinals: 128 is a button, 129 an edit field and 130 a
    // static control.
    const DialogRow Dialogs[] = {
        {100,
         u"ﾊﾞｰｼﾞｮﾝ情報(Ravelin)",
         217,
         55,
         {
             {Child | SS_ICON, -1, u"#130", u"#1", 11, 17, 20, 20},
             {Child | WS_GROUP | SS_LEFT | SS_NOPREFIX, -1, u"#130", u"Ravelin Version 1.02", 40,
              10, 119, 8},
             {Child | WS_GROUP | SS_LEFT, -1, u"#130", u"*", 40, 25, 119, 8},
             {Child | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, u"#128", u"OK", 178, 7, 32,
              14},
         }},
        {101,
         u"Ravelinｵﾌﾟｼｮﾝ",
         187,
         61,
         {
             {Child | WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, u"#128", u"OK", 75, 40, 50, 14},
             {Child | WS_TABSTOP, IDCANCEL, u"#128", u"ｷｬﾝｾﾙ", 130, 40, 50, 14},
             {Child | WS_GROUP, -1, u"#130", u"出力するnPOPファイル名：", 7, 7, 95, 8},
             {Child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 1000, u"#129", u"", 7, 19, 147, 12},
             {Child | WS_TABSTOP, 1001, u"#128", u"参照...", 156, 19, 24, 12},
             {Child | SS_ICON, -1, u"#130", u"#1", 7, 34, 20, 21},
         }},
    };
    DataModule dll;
    for (const DialogRow &dialog : Dialogs) {
        SCOPED_TRACE("dialog " + std::to_string(dialog.id));
        std::string bytes = dll.Resource(RT_DIALOG, dialog.id);
        ASSERT_NE("", bytes) << "dialog in language 0x0411";
        // From here the reads follow the layout of the template field by field. Each one moves the
        // position, so leaving out or swapping a check would shift everything after it.
        TemplateReader r{bytes, 0};
        EXPECT_EQ(DialogStyle, r.Dword());
        EXPECT_EQ(0u, r.Dword()) << "no extended style";
        uint16_t count = r.Word();
        EXPECT_EQ(0, (short)r.Word());
        EXPECT_EQ(0, (short)r.Word());
        EXPECT_EQ(dialog.cx, (short)r.Word());
        EXPECT_EQ(dialog.cy, (short)r.Word());
        EXPECT_TRUE(r.NameOrOrdinal().empty()) << "no menu";
        EXPECT_TRUE(r.NameOrOrdinal().empty()) << "the standard dialog class";
        EXPECT_EQ(Units(dialog.caption), Units(r.Text()));
        EXPECT_EQ(9, r.Word()) << "points";
        EXPECT_EQ(Units(u"ＭＳ Ｐゴシック"), Units(r.Text()));
        // Fatal, because the loop uses the template's count to index the expected rows.
        ASSERT_EQ(dialog.controls.size(), count);
        for (size_t i = 0; i < count; i++) {
            const ControlRow &want = dialog.controls[i];
            SCOPED_TRACE("control " + std::to_string(i + 1));
            // Every control starts on a four-byte boundary, while the text before it may end
            // between two.
            r.Align();
            EXPECT_EQ(want.style, r.Dword());
            EXPECT_EQ(0u, r.Dword());
            EXPECT_EQ(want.x, (short)r.Word());
            EXPECT_EQ(want.y, (short)r.Word());
            EXPECT_EQ(want.cx, (short)r.Word());
            EXPECT_EQ(want.cy, (short)r.Word());
            // The id is stored in 16 bits, so -1 is there as 0xFFFF and needs the signed cast to
            // match.
            EXPECT_EQ(want.id, (short)r.Word());
            EXPECT_EQ(Units(want.windowClass), Units(r.NameOrOrdinal()));
            std::u16string text = r.NameOrOrdinal();
            if (want.text == u"*") {
                EXPECT_FALSE(text.empty()) << "the maker's legal notice";
            } else {
                EXPECT_EQ(Units(want.text), Units(text));
            }
            uint16_t extra = r.Word();
            r.at += extra;
        }
    }
}

} // namespace
