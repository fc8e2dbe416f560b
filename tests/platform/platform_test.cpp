// The platform layer's contracts, checked the same way on both targets.
#include "platform/fault_injection.h"
#include "common/whole_file.h"
#include "platform/platform.h"

#include <filesystem>
#include <iterator>
#include <vector>
#include <string.h>

#include "platform/platform_path.h"
#include "tests/support/test_support.h"

namespace
{

// Returns the converted bytes, or the marker "<null>" when the conversion gives no block, so a
// table row can tell a failure from an empty result.
std::string Convert(const std::string &text, int codePage)
{
    long len = -1;
    char *out = OsConvertToAnsi(text.data(), (long)text.size(), codePage, &len);
    if (!out)
        return "<null>";
    std::string result(out, (size_t)len);
    // Holds only if a NUL follows the result and none is inside it, so this helper does not suit
    // text that contains NUL bytes.
    EXPECT_EQ(strlen(out), (size_t)len);
    OsFree(out);
    return result;
}

} // namespace

// Covers plain conversions, characters the target lacks, and malformed input, where the number of
// question marks shows how many bytes were taken as one bad sequence.
TEST(OsConvertToAnsi, ConvertsUtf8AndUtf7ToShiftJis)
{
    // In UTF-7 a unit needs 16 bits and a base64 digit gives 6. "+MEI-" holds 18 bits, which start
    // with 0x3042, hiragana a. "+24" and "+94" hold 12 bits each: carried over the byte 0x80 they
    // make one unit, 0xDB8F, half a surrogate pair and so one "?"; dropped at the space, neither
    // run is long enough to give anything. "+2D3cAA-" is 0xD83D 0xDC00, a pair that gives two.
    struct Row {
        std::string text;
        int codePage;
        std::string expected;
        const char *why;
    } rows[] = {
        {"\xE3\x81\x82", OsCodePageUtf8, "\x82\xA0", "hiragana a"},
        {"abc", OsCodePageUtf8, "abc", "ASCII unchanged"},
        {"", OsCodePageUtf8, "", "empty text"},
        {"\xEF\xBD\xB1", OsCodePageUtf8, "\xB1", "half-width katakana is one byte"},
        {"+MEI-", OsCodePageUtf7, "\x82\xA0", "UTF-7 hiragana a"},
        {"a+-b", OsCodePageUtf7, "a+b", "UTF-7 escaped plus"},
        {"\xE0\xB8\x81", OsCodePageUtf8, "?", "a character code page 932 lacks becomes ?"},
        {"Andr\xC3\xA9", OsCodePageUtf8, "Andre", "best-fit form of a Latin letter"},
        {"\xE2\x80\x94", OsCodePageUtf8, "?", "no best-fit form for the em dash"},
        {"a\xE3\x41", OsCodePageUtf8, "a?", "a sequence cut by the end takes the rest along"},
        {"\xE3\x41\x42", OsCodePageUtf8, "?AB", "a sequence broken inside keeps what follows"},
        {"\xE0\x80\x80", OsCodePageUtf8, "??", "an overlong second byte goes with its lead"},
        {"+", OsCodePageUtf7, "<null>", "a UTF-7 shift alone converts to nothing"},
        {"+24\x80+94", OsCodePageUtf7, "\x80?", "UTF-7 bits carry over an 8-bit byte"},
        {"+24 +94", OsCodePageUtf7, " ", "UTF-7 bits are dropped at an ASCII byte"},
        {"+2D3cAA-", OsCodePageUtf7, "??", "a UTF-7 surrogate pair: one ? per half"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_BYTES(row.expected, Convert(row.text, row.codePage));
    }
}

TEST(OsConvertToAnsi, TruncatedUtf8NeverReadsPastItsLength)
{
    // The lead byte stands right before the end; a converter that swallowed the end would
    // read the guard bytes after it.
    const char buffer[] = "ab\xE3"
                          "ZZZZ";
    // The length passed below is 3, so the lead byte is the last one given, although its sequence
    // would need two more.
    long len = -1;
    char *out = OsConvertToAnsi(buffer, 3, OsCodePageUtf8, &len);
    ASSERT_NE(out, nullptr);
    std::string result(out, (size_t)len);
    OsFree(out);
    // Only the part before the cut and the absence of guard bytes are checked; what stands in for
    // the cut sequence is left open here.
    EXPECT_EQ(result.substr(0, 2), "ab");
    EXPECT_EQ(result.find('Z'), std::string::npos);
}

// The code pages of the MIME charset table: what Wine 8 has, and what it lacks.
TEST(OsCodePageAvailable, HasTheCharsetCodePagesWineHas)
{
    // The code pages that must be reported as available; a failing one is named by its number in
    // the message.
    const int have[] = {OsCodePageUtf7, OsCodePageUtf8, 932,   28591, 28592, 28593, 28594, 28595,
                        28596,          28597,          28598, 28599, 28603, 28605, 1250,  1251,
                        1252,           1253,           1254,  1255,  1256,  1257,  1258,  20866,
                        21866,          20932,          949,   936,   950};
    for (int page : have)
        EXPECT_EQ(1, OsCodePageAvailable(page)) << page;
    // 0 and 1 are the pseudo code pages CP_ACP and CP_OEMCP, which MultiByteToWideChar takes.
    const int lack[] = {28600, 28601, 28604, 28606, 54936, 0, 1, -1, 12345};
    // The query and the converter must agree: a page reported as lacking also converts nothing,
    // whatever the text, instead of falling back to some other page.
    for (int page : lack) {
        SCOPED_TRACE(page);
        EXPECT_EQ(0, OsCodePageAvailable(page));
        EXPECT_BYTES("<null>", Convert("Andr\xE9", page));
        EXPECT_BYTES("<null>", Convert("", page));
    }
}

// The text passes from its own code page to code page 932, so a character can be lost at either
// step: a byte may be undefined in the source page, or its character may be absent from the
// target.
TEST(OsConvertToAnsi, ConvertsCodePagesAsWindowsDoes)
{
    // The byte 0xA6 shows why the source page matters: as Latin-1 it is a broken bar, which has
    // the best-fit form "|", but as Latin-9 it is a letter without one, so "?" comes out. The two
    // Cyrillic rows go the other way: different bytes in two source pages end as the same
    // Shift_JIS text.
    struct Row {
        std::string text;
        int codePage;
        std::string expected;
        const char *why;
    } rows[] = {
        {"Andr\xE9 H\xF6hn", 28591, "Andre Hohn", "Latin-1 letters get their best-fit forms"},
        {"\xAB\xB0\xD7", 28591, "\x81\xE1\x81\x8B\x81\x7E", "signs code page 932 has"},
        {"\xA6", 28591, "|", "broken bar: best fit"},
        {"\xA6", 28605, "?", "the same byte in Latin-9 is a letter code page 932 lacks"},
        {"\xCF\xF0\xE8\xE2\xE5\xF2", 1251, "\x84\x50\x84\x82\x84\x79\x84\x72\x84\x75\x84\x84",
         "Windows-1251 Cyrillic"},
        {"\xF0\xD2\xC9\xD7\xC5\xD4", 20866, "\x84\x50\x84\x82\x84\x79\x84\x72\x84\x75\x84\x84",
         "KOI8-R Cyrillic"},
        {"\xC6\xFC\xCB\xDC\xA4\xA2\x8E\xB1", 20932, "\x93\xFA\x96\x7B\x82\xA0\xB1",
         "EUC-JP kanji, kana and half-width kana"},
        {"\xA4", 20932, "\x81\x45", "a lone EUC-JP lead byte: the default character"},
        {"\xD6\xD0\xB9\xFA", 936, "\x92\x86\x8D\x91", "GB2312"},
        {"\xA4\xA4\xA4\xE5", 950, "\x92\x86\x95\xB6", "Big5"},
        {"\xC7\xD1"
         "a",
         949, "?a", "Hangul, which code page 932 lacks"},
        {"\x80\x81", 1252, "??", "euro sign and an undefined byte"},
        {"\xED\x40", 932, "\xFA\x5C", "code page 932 to itself rewrites an NEC-selected code"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_BYTES(row.expected, Convert(row.text, row.codePage));
    }
}

// The opposite direction, from the ANSI code page, which these rows expect to be code page 932.
// The lone lead byte becomes U+30FB, the same default character that a lone EUC-JP lead byte gives
// above as 0x81 0x45.
TEST(OsConvertToUtf8, ConvertsTheAnsiCodePage)
{
    struct Row {
        std::string text;
        std::string expected;
        const char *why;
    } rows[] = {
        {"\x82\xA0"
         "a\xB1",
         "\xE3\x81\x82"
         "a\xEF\xBD\xB1",
         "kana, ASCII, half-width kana"},
        {"\x80\xA0", "\xC2\x80\xEF\xA3\xB0", "bytes Windows maps to U+0080 and U+F8F0"},
        {"a\x82", "a\xE3\x83\xBB", "a lone lead byte: the default character"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // Starts at a length no conversion can return, so a call that leaves it unset is noticed.
        long len = -1;
        char *out = OsConvertToUtf8(row.text.data(), (long)row.text.size(), OsCodePageAnsi, &len);
        ASSERT_NE(out, nullptr);
        EXPECT_BYTES(row.expected, std::string(out, (size_t)len));
        OsFree(out);
    }
}

// The wildcard rows matter because the Windows file search takes patterns: both would match a.txt,
// which exists, yet both must count as missing.
TEST(OsQueryFile, SaysKindAndSizeAndRefusesWildcards)
{
    ScratchDir dir;
    ASSERT_TRUE(WriteBytes(dir.Join("a.txt"), "hello"));
    struct Row {
        std::string path;
        int kind;
        long long size;
        const char *why;
    } rows[] = {
        {dir.Join("a.txt"), OsKindFile, 5, "a file and its size"},
        {dir.Join("missing"), OsKindMissing, -1, "nothing there"},
        {dir.Path(), OsKindFolder, -1, "a folder has no size"},
        {dir.Join("a.tx?"), OsKindMissing, -1, "\"?\" never matches some other file"},
        {dir.Join("*.txt"), OsKindMissing, -1, "nor does \"*\""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // Asking for the identity must not change the kind or the size reported, so each path is
        // queried both ways.
        for (bool withId : {false, true}) {
            SCOPED_TRACE(withId ? "asking which file" : "from the entry alone");
            // No row expects 7, so the query has to store a size even when it reports a folder or
            // a missing file.
            long long size = 7;
            OsFileId id;
            EXPECT_EQ(OsQueryFile(row.path.c_str(), &size, withId ? &id : 0), row.kind);
            EXPECT_EQ(size, row.size);
        }
        // The size helper has to agree with the query, including -1 for anything that is not a
        // file.
        EXPECT_EQ(FileSizeOf(row.path.c_str()), row.size);
    }
}

// Separates the two ways to get no block. A file over the limit reports its real size and leaves
// the last error at 0; a file that cannot be read reports -1 and leaves the system's reason.
TEST(OsReadWholeFile, ReadsWholeFilesAndSaysWhyNot)
{
    ScratchDir dir;
    // The explicit length keeps the NUL and the "c" behind it, which a plain literal would lose.
    ASSERT_TRUE(WriteBytes(dir.Join("a.txt"), std::string("ab\0c", 4)));
    ASSERT_TRUE(WriteBytes(dir.Join("empty.txt"), ""));
    struct Row {
        std::string path;
        long largest;
        const char *text; // null: no block
        long long size;
        bool systemReason;
        const char *why;
    } rows[] = {
        {dir.Join("a.txt"), 100, "ab\0c", 4, false, "the bytes, a NUL among them, and one after"},
        {dir.Join("a.txt"), 4, "ab\0c", 4, false, "exactly the largest size read"},
        {dir.Join("empty.txt"), 0, "", 0, false, "an empty file is an empty text"},
        {dir.Join("a.txt"), 3, nullptr, 4, false, "too large: its size, nothing read"},
        {dir.Join("missing"), 100, nullptr, -1, true, "no such file"},
        {dir.Path(), 100, nullptr, -1, true, "a directory"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        OsClearLastError();
        // Neither a real size nor the -1 of a failure, so an unset result shows.
        long long size = -2;
        char *text = OsReadWholeFile(row.path.c_str(), row.largest, &size, 0);
        EXPECT_EQ(size, row.size);
        // Compared as a yes or no, since error numbers differ between the systems.
        EXPECT_EQ(OsLastError() != 0, row.systemReason);
        if (!row.text) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        ASSERT_NE(text, nullptr);
        // Compares one byte beyond the size, to check the NUL after the contents: for a.txt that
        // is 4 + 1 = 5 bytes, the last being the literal's own terminator.
        EXPECT_BYTES(std::string(row.text, (size_t)row.size + 1),
                     std::string(text, (size_t)size + 1));
        OsFree(text);
    }
    EXPECT_FALSE(FileExists(dir.Join("missing"))) << "a read must never create a file";

    OsClearLastError();
    long long size = -2;
    OsInjectFault(OsFaultAlloc, 1, 0);
    EXPECT_EQ(OsReadWholeFile(dir.Join("a.txt").c_str(), 100, &size, 0), nullptr);
    OsClearFaults();
    // Not 4, the size of a.txt: a size of 0 or more without a block would look like a file over
    // the limit.
    EXPECT_EQ(size, -1);
    EXPECT_EQ(OsIsOutOfMemory(OsLastError()), 1) << "memory, not the file, ran out";
}

// Identity belongs to the file, not to its path or contents: b.txt has the same bytes as a.txt and
// must still differ, while a hard link and a path through "sub/.." must match.
TEST(OsFileId, TellsOneFileByEveryNameAndTwoFilesApart)
{
    ScratchDir dir;
    ASSERT_TRUE(WriteBytes(dir.Join("a.txt"), "one"));
    ASSERT_TRUE(WriteBytes(dir.Join("b.txt"), "one"));
    std::filesystem::create_directory(dir.Join("sub"));
    std::error_code linkError;
    // The overload with an error code does not throw, so a file system that refuses the link fails
    // the test with a readable message.
    std::filesystem::create_hard_link(dir.Join("a.txt"), dir.Join("link.txt"), linkError);
    ASSERT_FALSE(linkError) << linkError.message();
    OsFileId a, other;
    ASSERT_EQ(OsQueryFile(dir.Join("a.txt").c_str(), 0, &a), OsKindFile);
    struct Row {
        std::string path;
        bool same;
        const char *why;
    } rows[] = {
        {dir.Join("a.txt"), true, "the same path"},
        {dir.Join("sub") + "/../a.txt", true, "another spelling of the path"},
        {dir.Join("link.txt"), true, "a second link to the file"},
        {dir.Join("b.txt"), false, "another file of the same bytes"},
        {dir.Join("sub"), false, "a directory has an identity of its own"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // Asserted first, because a missing path would leave no identity worth comparing in
        // `other`.
        ASSERT_NE(OsQueryFile(row.path.c_str(), 0, &other), OsKindMissing);
        EXPECT_EQ(OsSameFileId(&a, &other), row.same ? 1 : 0);
    }
    OsClearLastError();
    EXPECT_EQ(OsQueryFile(dir.Join("missing").c_str(), 0, &other), OsKindMissing);
    EXPECT_NE(OsLastError(), 0);

    // The read says which file it read, the same as the name does.
    long long size = -1;
    OsFileId read = {0, 0};
    char *text = OsReadWholeFile(dir.Join("link.txt").c_str(), 100, &size, &read);
    ASSERT_NE(text, nullptr);
    OsFree(text);
    EXPECT_EQ(OsSameFileId(&a, &read), 1);
    // Reuses `read`, so this also checks that a second read replaces the identity stored by the
    // first.
    text = OsReadWholeFile(dir.Join("b.txt").c_str(), 100, &size, &read);
    ASSERT_NE(text, nullptr);
    OsFree(text);
    EXPECT_EQ(OsSameFileId(&a, &read), 0);
}

// Follows an error from the failing call to its text: the number is saved at once, tested for
// being a memory failure, then formatted.
TEST(OsLastError, KeepsTheSystemsReasonForAFailure)
{
    ScratchDir dir;
    char text[OsErrorTextSize];
    ASSERT_TRUE(WriteBytes(dir.Join("a.txt"), "hello"));

    OsClearLastError();
    EXPECT_EQ(OsLastError(), 0);
    long long size = 0;
    EXPECT_EQ(OsReadWholeFile(dir.Join("missing").c_str(), 100, &size, nullptr), nullptr);
    // Saved before other calls are made, since the last error is shared state that they may
    // overwrite.
    int missing = OsLastError();
    EXPECT_NE(missing, 0);
    EXPECT_EQ(OsIsOutOfMemory(missing), 0);
    EXPECT_GT(OsFormatError(missing, text, (int)sizeof text), 0);
    // The wording depends on the system and its language, so the test asks only for something
    // other than spaces.
    EXPECT_NE(std::string(text).find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(std::string(text).find_first_of("\r\n"), std::string::npos) << "no line end";

    // Memory running out, also when a test makes it, says so: the read's open succeeded.
    OsClearLastError();
    OsInjectFault(OsFaultAlloc, 1, 0);
    EXPECT_EQ(OsReadWholeFile(dir.Join("a.txt").c_str(), 100, &size, nullptr), nullptr);
    OsClearFaults();
    EXPECT_EQ(OsIsOutOfMemory(OsLastError()), 1);

    // A number the system has no text for falls back to "error " and the digits: 6 + 9 = 15
    // characters, the NUL not counted.
    EXPECT_EQ(OsFormatError(123456789, text, (int)sizeof text), 15);
    EXPECT_STREQ(text, "error 123456789");
    // Six bytes hold five characters and the NUL, so the text is cut to "error" and the result is
    // the length that was written, not the length that was needed.
    EXPECT_EQ(OsFormatError(123456789, text, 6), 5);
    EXPECT_STREQ(text, "error");
}

// Walks one block through its life: made from null, grown, refused, shrunk and freed. The live
// count rises by one at the start and stays there, because a resize replaces a block and does not
// add one.
TEST(OsRealloc, KeepsTheBytesAndTheOldBlockOnFailure)
{
    long live = OsLiveBlocks();
    char *block = (char *)OsRealloc(nullptr, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(OsLiveBlocks(), live + 1);
    memcpy(block, "abcd", 4);
    // Eightfold steps from 8 bytes to 2 MiB (2097152); the next, 16 MiB, is over the bound of 4
    // MiB.
    for (long size = 8; size <= (1L << 22); size *= 8) {
        // Kept in a second pointer until it is known to be good, since the old block still belongs
        // to the caller when a resize fails.
        char *grown = (char *)OsRealloc(block, size);
        ASSERT_NE(grown, nullptr);
        block = grown;
        EXPECT_BYTES("abcd", std::string(block, 4));
        // Writes to the whole new part, so a block smaller than asked for can show up; the 'x'
        // bytes are also what the check after the failed resize looks for.
        memset(block + 4, 'x', (size_t)size - 4);
    }
    OsInjectFault(OsFaultAlloc, 1, 0);
    EXPECT_EQ(OsRealloc(block, 1L << 23), nullptr);
    OsClearFaults();
    EXPECT_BYTES("abcdxx", std::string(block, 6)) << "a failed resize leaves the block";
    block = (char *)OsRealloc(block, 2);
    ASSERT_NE(block, nullptr);
    EXPECT_BYTES("ab", std::string(block, 2));
    EXPECT_EQ(OsLiveBlocks(), live + 1);
    OsFree(block);
    EXPECT_EQ(OsLiveBlocks(), live);
}

// Looks into the folder while the replacement is still open, the only time the temporary file
// exists.
TEST(OsBeginReplacement, NamesTheTemporaryFileAfterTheTarget)
{
    ScratchDir dir;
    std::string target = dir.Join("box.dat");
    OsReplacement *replacement = OsBeginReplacement(target.c_str());
    ASSERT_NE(replacement, nullptr);
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    // Asserted because names[0] is read next.
    ASSERT_EQ(names.size(), 1u);
    const std::string prefix = "box.dat" OS_TEMP_FILE_SUFFIX;
    // The suffix is followed by six characters that vary, so only their number can be checked.
    // OsRemoveLeftovers goes by the same form, so the two must change together.
    EXPECT_EQ(names[0].size(), prefix.size() + 6) << names[0];
    EXPECT_EQ(names[0].compare(0, prefix.size(), prefix), 0) << names[0];
    OsAbortReplacement(replacement);
    EXPECT_EQ(FilesIn(dir.Path()), 0u);
}

TEST(OsRemoveLeftovers, RemovesTheTargetsOwnTemporaryFilesAndNothingElse)
{
    ScratchDir dir;
    std::string target = dir.Join("box.dat");
    // Near misses of the pattern: three and seven characters after the suffix where six are
    // needed, another target's file, the lock files, and a name that merely contains the target's
    // name.
    const std::string kept[] = {"box.dat",
                                "box.dat.ravelin-tmp-abc",
                                "box.dat.ravelin-tmp-abcdefg",
                                "other.dat.ravelin-tmp-abcdef",
                                "box.dat.ravelin-lock",
                                "box.dat.lock",
                                "xbox.dat.ravelin-tmp-abcdef"};
    for (const std::string &name : kept)
        ASSERT_TRUE(WriteBytes(dir.Join(name), "keep"));
    // "folder" has six letters, so this name fits the pattern completely; being a directory is all
    // that keeps it.
    ASSERT_TRUE(MakeDirectory(dir.Join("box.dat.ravelin-tmp-folder")));
    for (const char *name : {"box.dat.ravelin-tmp-a1B2c3", "box.dat.ravelin-tmp-XXXXXX"})
        ASSERT_TRUE(WriteBytes(dir.Join(name), std::string(100000, 'x')));
    EXPECT_EQ(OsRemoveLeftovers(target.c_str()), 2);
    for (const std::string &name : kept)
        EXPECT_BYTES("keep", ReadBytes(dir.Join(name))) << name;
    EXPECT_TRUE(FileExists(dir.Join("box.dat.ravelin-tmp-folder")));
    // The seven kept files and the folder, which FilesIn counts as well.
    EXPECT_EQ(FilesIn(dir.Path()), std::size(kept) + 1);
    EXPECT_EQ(OsRemoveLeftovers(target.c_str()), 0) << "none left";

    // A folder that cannot be listed says so.
    ASSERT_TRUE(WriteBytes(dir.Join("box.dat.ravelin-tmp-zzzzzz"), ""));
    OsClearLastError();
    OsInjectFault(OsFaultList, 1, 0);
    // A failed listing gives -1 and not 0, which would mean that there was nothing to remove.
    EXPECT_EQ(OsRemoveLeftovers(target.c_str()), -1);
    OsClearFaults();
    EXPECT_NE(OsLastError(), 0);
    EXPECT_TRUE(FileExists(dir.Join("box.dat.ravelin-tmp-zzzzzz")));
    EXPECT_EQ(OsLiveBlocks(), 0);
}

namespace
{

// Replaces `target` with `bytes`, keeping the old file at `backup`; returns the commit's
// result and stores whether the backup was kept.
int ReplaceKeeping(const std::string &target, const std::string &backup, const std::string &bytes,
                   int *kept)
{
    // Runs the calls in their required order: begin, write, then either abort or commit. The
    // commit ends the replacement whatever its result, so no abort follows it. When the begin or
    // the write fails, *kept is left as it was.
    OsReplacement *r = OsBeginReplacement(target.c_str());
    if (!r)
        return 0;
    if (!OsWriteReplacement(r, bytes.data(), (long)bytes.size())) {
        OsAbortReplacement(r);
        return 0;
    }
    return OsCommitReplacement(r, backup.c_str(), kept);
}

} // namespace

// Runs one sequence of replacements twice, with hard links and without, and expects the same files
// from both until the final move fails; only there do the two ways of keeping the old file differ.
TEST(OsCommitReplacement, KeepsTheReplacedFileBesideItWithoutACopy)
{
    struct Row {
        bool noHardLinks;
        const char *why;
    } rows[] = {{false, "a second name of the old file"},
                {true, "no hard links: the old file renamed just before the move"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        ScratchDir dir;
        std::string target = dir.Join("box.dat"), backup = dir.Join("box.dat.bak");
        // Neither 0 nor 1, so a commit that does not store its answer is noticed.
        int kept = -1;
        ASSERT_EQ(ReplaceKeeping(target, backup, "first", &kept), 1);
        EXPECT_EQ(kept, 0) << "a missing file has nothing to keep";
        EXPECT_FALSE(FileExists(backup));
        ASSERT_TRUE(WriteBytes(backup, "an old backup"));
        ASSERT_TRUE(WriteBytes(dir.Join("empty.dat"), ""));
        ASSERT_EQ(ReplaceKeeping(dir.Join("empty.dat"), backup, "x", &kept), 1);
        EXPECT_EQ(kept, 0) << "an empty file has nothing to keep";
        EXPECT_BYTES("an old backup", ReadBytes(backup)) << "and the backup there stays";

        // Sticky, because the several replacements that follow must all find hard links refused.
        // It is set only now, since the commits above have nothing to keep.
        if (row.noHardLinks)
            OsInjectFault(OsFaultLink, 1, 1);
        ASSERT_EQ(ReplaceKeeping(target, backup, "second", &kept), 1);
        EXPECT_EQ(kept, 1);
        EXPECT_BYTES("second", ReadBytes(target));
        EXPECT_BYTES("first", ReadBytes(backup)) << "the previous backup is replaced";
        // A second round with a backup already in place: the backup is always one version behind
        // the target, so "second" takes the place of "first".
        ASSERT_EQ(ReplaceKeeping(target, backup, "third", &kept), 1);
        EXPECT_BYTES("second", ReadBytes(backup));

        // The move fails after the backup: the old file stays where it was.
        OsInjectFault(OsFaultMove, 1, 0);
        EXPECT_EQ(ReplaceKeeping(target, backup, "fourth", &kept), 0);
        OsClearFaults();
        EXPECT_BYTES("third", ReadBytes(target));
        // With links, the old file had two names before the move failed, and the backup name
        // stays. Without them it had been renamed to the backup, so undoing that takes the backup
        // name away again.
        EXPECT_EQ(kept, row.noHardLinks ? 0 : 1) << "a link stays; a renamed file comes back";
        // With links: box.dat, its backup and empty.dat. Without them the backup is gone, which
        // leaves two.
        EXPECT_EQ(FilesIn(dir.Path()), row.noHardLinks ? 2u : 3u) << "no temporary file left";
    }
}

// A directory holds the backup's name, so the old file can be neither linked nor renamed to it.
// The commit must then give up before the target changes, as replacing it would lose the only copy
// of the old contents.
TEST(OsCommitReplacement, ABackupThatCannotBeMadeStopsTheReplace)
{
    ScratchDir dir;
    std::string target = dir.Join("box.dat"), backup = dir.Join("box.dat.bak");
    ASSERT_TRUE(WriteBytes(target, "old"));
    ASSERT_TRUE(MakeDirectory(backup));
    // The query foretells the refusal, so a caller can learn of it before writing anything.
    EXPECT_EQ(OsCanKeepReplacedFile(target.c_str(), backup.c_str()), 0);
    for (bool noHardLinks : {false, true}) {
        SCOPED_TRACE(noHardLinks);
        if (noHardLinks)
            OsInjectFault(OsFaultLink, 1, 1);
        int kept = -1;
        OsClearLastError();
        EXPECT_EQ(ReplaceKeeping(target, backup, "new", &kept), 0);
        EXPECT_NE(OsLastError(), 0) << "the system's reason";
        OsClearFaults();
        EXPECT_EQ(kept, 0);
        EXPECT_BYTES("old", ReadBytes(target));
        // The target and the directory in the backup's place.
        EXPECT_EQ(FilesIn(dir.Path()), 2u) << "no temporary file left";
    }
    EXPECT_EQ(OsCanKeepReplacedFile(dir.Join("missing.dat").c_str(), backup.c_str()), 1)
        << "nothing to keep";
    // With the directory gone the same question gets the opposite answer, which shows that it
    // alone was the obstacle.
    std::filesystem::remove(backup);
    EXPECT_EQ(OsCanKeepReplacedFile(target.c_str(), backup.c_str()), 1);
}

// Checks the four parts by their end offsets. They follow one another without gaps, so joining
// them gives the path back.
TEST(OsSplitPath, SplitsAsTheRunTimeLibraryDoes)
{
    // 0x95 0x5C is one Shift_JIS character whose trail byte is the code of '\'.
    struct Row {
        const char *path;
        const char *drive, *dir, *name, *ext;
        const char *why;
    } rows[] = {
        {"D:\\Mail\\Plugins\\abc.dll", "D:", "\\Mail\\Plugins\\", "abc", ".dll", "every part"},
        {"C:abc.dll", "C:", "", "abc", ".dll", "a drive without a folder"},
        {"D:/x/a.b.dll", "D:", "/x/", "a.b", ".dll", "slashes separate; the last dot counts"},
        {"D:\\a.b\\abc", "D:", "\\a.b\\", "abc", "", "a dot in a folder starts no extension"},
        {"\\\\server\\share\\f", "", "\\\\server\\share\\", "f", "", "a network path"},
        {"\x95\x5C"
         "abc.dll",
         "", "",
         "\x95\x5C"
         "abc",
         ".dll", "a trail byte 0x5C separates nothing"},
        {"d\\\x95\x5C", "", "d\\", "\x95\x5C", "", "a name ending in the trail byte"},
        {"a\x95", "", "", "a\x95", "", "a lead byte at the end stands alone"},
        {".profile", "", "", "", ".profile", "a name that is all extension"},
        {"dir\\", "", "dir\\", "", "", "a folder alone"},
        {"", "", "", "", "", "empty"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // The parts are offsets into the path, not copies. For D:\Mail\Plugins\abc.dll they are
        // driveEnd 2, dirEnd 16, nameEnd 19 and length 23, so the name is the three bytes from 16
        // and the extension the rest from 19.
        OsPathParts parts;
        OsSplitPath(row.path, &parts);
        std::string path = row.path;
        ASSERT_EQ(parts.length, (long)path.size());
        // Asserted before the cuts below: offsets out of order would give negative lengths, which
        // turn into huge ones when cast to size_t.
        ASSERT_TRUE(0 <= parts.driveEnd && parts.driveEnd <= parts.dirEnd &&
                    parts.dirEnd <= parts.nameEnd && parts.nameEnd <= parts.length);
        EXPECT_BYTES(row.drive, path.substr(0, (size_t)parts.driveEnd));
        EXPECT_BYTES(row.dir,
                     path.substr((size_t)parts.driveEnd, (size_t)(parts.dirEnd - parts.driveEnd)));
        EXPECT_BYTES(row.name,
                     path.substr((size_t)parts.dirEnd, (size_t)(parts.nameEnd - parts.dirEnd)));
        EXPECT_BYTES(row.ext, path.substr((size_t)parts.nameEnd));
    }
}

TEST(OsJoinPath, AddsTheSystemSeparatorWhereNoneEndsTheFolder)
{
    // Windows ends a folder at '\', '/' and a drive alone; POSIX's file system only at '/'.
    const bool windows = OsPathSeparator == '\\';
    // One expected result for each system. They part at "dir\", where POSIX takes the backslash
    // for an ordinary character and still adds a slash, and at "C:", which ends a folder only on
    // Windows.
    struct Row {
        const char *directory;
        const char *windows, *posix;
        const char *why;
    } rows[] = {
        {"dir", "dir\\n", "dir/n", "the system's separator"},
        {"dir/", "dir/n", "dir/n", "a final slash"},
        {"", "n", "n", "no folder"},
        {"dir\\", "dir\\n", "dir\\/n", "a final backslash"},
        {"C:", "C:n", "C:/n", "a drive alone"},
        {"d\\\x95\x5C", "d\\\x95\x5C\\n", "d\\\x95\x5C/n", "a trail byte 0x5C ends no folder"},
    };
    long live = OsLiveBlocks();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        char *joined = OsJoinPath(row.directory, "n");
        ASSERT_NE(joined, nullptr);
        EXPECT_BYTES(windows ? row.windows : row.posix, joined);
        OsFree(joined);
    }
    // Without memory for the joined path the result is null, and the live count below shows that
    // nothing is left allocated.
    OsInjectFault(OsFaultAlloc, 1, 0);
    EXPECT_EQ(OsJoinPath("dir", "n"), nullptr);
    OsClearFaults();
    EXPECT_EQ(live, OsLiveBlocks());
}

// Goes from calendar to time and back, then pins the zero point and the dates that must be
// refused.
TEST(OsCalendarToTime, RoundTripsAndRejectsWhatWindowsRejects)
{
    // The third value is the day of the week. It is given as 0, Sunday, yet the way back yields 2,
    // so the conversion works from the date and does not rely on it.
    OsCalendar c = {2004, 4, 0, 6, 10, 20, 30, 0};
    unsigned long long t = 0;
    ASSERT_EQ(OsCalendarToTime(&c, &t), 1);
    OsCalendar back;
    ASSERT_EQ(OsTimeToCalendar(t, &back), 1);
    EXPECT_EQ(back.year, 2004);
    EXPECT_EQ(back.month, 4);
    EXPECT_EQ(back.day, 6);
    EXPECT_EQ(back.dayOfWeek, 2) << "2004-04-06 was a Tuesday";
    EXPECT_EQ(back.hour, 10);
    EXPECT_EQ(back.minute, 20);
    EXPECT_EQ(back.second, 30);

    // Time 0 is the start of 1601, as in a Windows FILETIME. The day before it is among the
    // rejected rows, since an unsigned time cannot express it.
    OsCalendar zero = {1601, 1, 0, 1, 0, 0, 0, 0};
    ASSERT_EQ(OsCalendarToTime(&zero, &t), 1);
    EXPECT_EQ(t, 0u);

    struct Row {
        OsCalendar c;
        const char *why;
    } rejected[] = {
        {{2004, 4, 0, 31, 0, 0, 0, 0}, "31 April"}, {{2004, 13, 0, 1, 0, 0, 0, 0}, "month 13"},
        {{2004, 4, 0, 6, 24, 0, 0, 0}, "hour 24"},  {{2004, 4, 0, 6, 10, 60, 0, 0}, "minute 60"},
        {{2004, 4, 0, 0, 10, 0, 0, 0}, "day 0"},    {{1600, 12, 0, 31, 0, 0, 0, 0}, "before 1601"},
    };
    for (const Row &row : rejected) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(OsCalendarToTime(&row.c, &t), 0);
    }
}

// The date's form varies with the system, so only the year and the time of day are compared, and
// the length is checked against the text itself.
TEST(OsFormatDateTime, FormatsValidAndRejectsInvalid)
{
    OsCalendar c = {2004, 4, 2, 6, 9, 5, 3, 0};
    char text[256];
    int written = OsFormatDateTime(&c, text, (int)sizeof text);
    // The result counts the closing NUL, so it is also the smallest buffer that will do, as the
    // two calls with `written - 1` and `written` confirm.
    EXPECT_EQ(written, (int)strlen(text) + 1);
    // Wine writes 2004/4/6 and 9:05:03, Japanese Windows and POSIX 2004/04/06 and 9:05:03.
    EXPECT_EQ(strncmp(text, "2004/", 5), 0) << text;
    // The space in front shows that the hour has no leading zero, while minutes and seconds do.
    EXPECT_NE(strstr(text, " 9:05:03"), nullptr) << text;
    EXPECT_EQ(OsFormatDateTime(&c, text, written - 1), 0) << "one byte short does not fit";
    EXPECT_EQ(OsFormatDateTime(&c, text, written), written);
    struct Row {
        OsCalendar calendar;
        const char *why;
    } rows[] = {
        {{2004, 4, 0, 31, 9, 0, 0, 0}, "a day April lacks"},
        {{2004, 4, 0, 6, 25, 0, 0, 0}, "hour 25"},
        {{2004, 4, 0, 6, 9, 60, 0, 0}, "minute 60"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // 0 is the failure result here too, the same as for a buffer that is too small.
        EXPECT_EQ(OsFormatDateTime(&row.calendar, text, (int)sizeof text), 0);
    }
}

// Checks the two tools that other tests build on: the count of live blocks and the injected
// allocation failure.
TEST(OsAlloc, CountsLiveBlocksAndFailsOnRequest)
{
    long before = OsLiveBlocks();
    void *a = OsAlloc(10);
    EXPECT_EQ(OsLiveBlocks(), before + 1);
    // Calls are counted from here, so `a` does not matter: `b` is the first and succeeds, the next
    // is the second and fails. OsAllocUninit fails after it, so it obeys the same fault.
    OsInjectFault(OsFaultAlloc, 2, 1);
    void *b = OsAlloc(10);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(OsAlloc(10), nullptr);
    EXPECT_EQ(OsAllocUninit(10), nullptr) << "sticky fault keeps failing";
    OsClearFaults();
    OsFree(a);
    OsFree(b);
    // The two refused allocations were not counted as blocks, so freeing `a` and `b` restores the
    // balance.
    EXPECT_EQ(OsLiveBlocks(), before);
}
