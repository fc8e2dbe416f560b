// Helpers for the GoogleTest suites.
#include "tests/support/test_support.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <stdio.h>

#include "platform/file_lock.h"
#include "platform/platform.h"

// Gives the suites exact byte comparison, whole-file access, scratch folders and the reviewed
// records that converter output is measured against. Fixtures are copied into a ScratchDir, which
// removes its folder when it goes out of scope. Expected output starts as expected.dat, has its
// dates expanded for the platform, is cut into records and is then put together again in the order
// a test asks for. A mismatch is reported through SameBytes with a hex dump of both sides.
std::string HexDump(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 16) {
        std::string hex, text;
        for (size_t j = i; j < i + 16 && j < bytes.size(); j++) {
            // The cast matters where char is signed: a byte such as 0x83 would be negative and
            // index before the digits. As unsigned it gives 8 and 3.
            unsigned char c = (unsigned char)bytes[j];
            hex += digits[c >> 4];
            hex += digits[c & 15];
            hex += ' ';
            text += (c >= 0x20 && c < 0x7F) ? (char)c : '.';
        }
        // Sixteen bytes take 16 * 3 = 48 characters, so padding a short last row to 48 keeps its
        // text column in line with the rows above.
        hex.resize(48, ' ');
        out += "    " + hex + " " + text + "\n";
    }
    return out;
}

::testing::AssertionResult SameBytes(const std::string &expected, const std::string &actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    // When one string is a prefix of the other, the loop stops at the shorter length, and that is
    // the offset reported.
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        at++;
    return ::testing::AssertionFailure()
           << "bytes differ at offset " << at << "\n  expected (" << expected.size() << " bytes):\n"
           << HexDump(expected) << "  actual (" << actual.size() << " bytes):\n"
           << HexDump(actual);
}

std::string ReadBytes(const std::string &path, bool *ok)
{
    std::ifstream in(path, std::ios::binary);
    if (ok)
        *ok = (bool)in;
    // Streaming the whole buffer keeps NUL bytes and line ends as they are, which the byte
    // comparisons rely on.
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool WriteBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    return (bool)out;
}

bool FileExists(const std::string &path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

size_t FilesIn(const std::string &dir)
{
    size_t n = 0;
    for (auto &entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        n++;
    }
    return n;
}

size_t FilesBesideLocks(const std::string &dir)
{
    static const std::string Suffix = OS_LOCK_FILE_SUFFIX;
    size_t n = 0;
    for (auto &entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        // The length test has to come first: for a name shorter than the suffix the subtraction
        // would wrap round and compare would throw. Such a name cannot be a lock file, so it
        // counts.
        if (name.size() < Suffix.size() ||
            name.compare(name.size() - Suffix.size(), Suffix.size(), Suffix) != 0)
            n++;
    }
    return n;
}

bool LockIsFree(const std::string &mailbox)
{
    OsFileLock *lock = nullptr;
    if (OsLockFile(mailbox.c_str(), 0, nullptr, &lock) != OsLockHeld)
        return false;
    OsUnlockFile(lock);
    return true;
}

std::string FixturePath(const std::string &relative)
{
    return std::string(RAVELIN_FIXTURES) + "/" + relative;
}

ScratchDir::ScratchDir()
{
    static std::atomic<int> counter{0};
    // The clock value keeps apart test processes that run side by side, and the counter keeps
    // apart folders made by one process within the same tick.
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "x";
    // Names of parameterized tests contain slashes, which would otherwise turn into nested
    // folders.
    for (char &c : name)
        if (c == '/')
            c = '_';
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("ravelin-" + name + "-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    path_ = dir.string();
}

ScratchDir::~ScratchDir()
{
    // Both calls report through ec instead of throwing, since an exception leaving a destructor
    // would end the test program. The owner's rights come back first, so a folder that a test
    // locked can still be emptied.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::Join(const std::string &name) const
{
    return (std::filesystem::path(path_) / name).string();
}

std::string CopyFixture(const ScratchDir &dir, const std::string &relative)
{
    std::string copy = dir.Join(std::filesystem::path(relative).filename().string());
    bool ok = false;
    std::string bytes = ReadBytes(FixturePath(relative), &ok);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void. A failed read skips the write.
    EXPECT_TRUE(ok && WriteBytes(copy, bytes)) << "cannot copy fixture " << relative;
    return copy;
}

std::string CopyFixtureFolder(const ScratchDir &dir, const std::string &folder)
{
    std::filesystem::path target = std::filesystem::path(dir.Path()) / folder;
    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    std::filesystem::copy(FixturePath(folder), target, std::filesystem::copy_options::recursive,
                          ec);
    EXPECT_FALSE(ec) << "cannot copy fixture folder " << folder << ": " << ec.message();
    return target.string();
}

std::string ExpandDates(const std::string &text)
{
    std::string out;
    size_t at = 0;
    for (;;) {
        size_t open = text.find("Date: {", at);
        if (open == std::string::npos)
            break;
        size_t close = text.find('}', open);
        // Copies up to and with "Date: ", which is 6 characters, and drops the brace; the digits
        // begin at open + 7. So "Date: {2004-04-06 10:20:30}" keeps "Date: ", gets the formatted
        // date, and the scan goes on after the closing brace.
        out += text.substr(at, open + 6 - at);
        OsCalendar c = {};
        unsigned y, mo, d, h, mi, s;
        EXPECT_EQ(sscanf(text.c_str() + open + 7, "%u-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s),
                  6);
        c.year = (unsigned short)y;
        c.month = (unsigned short)mo;
        c.day = (unsigned short)d;
        c.hour = (unsigned short)h;
        c.minute = (unsigned short)mi;
        c.second = (unsigned short)s;
        char formatted[512];
        EXPECT_GT(OsFormatDateTime(&c, formatted, (int)sizeof formatted), 0);
        out += formatted;
        at = close + 1;
    }
    return out + text.substr(at);
}

std::vector<std::string> SplitRecords(const std::string &mailbox)
{
    static const std::string Terminator = "\r\n.\r\n";
    std::vector<std::string> records;
    // A mailbox shorter than three bytes compares unequal, so it is read from offset 0; an empty
    // one gives no records.
    size_t at = mailbox.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < mailbox.size()) {
        size_t end = mailbox.find(Terminator, at);
        end = end == std::string::npos ? mailbox.size() : end + Terminator.size();
        records.push_back(mailbox.substr(at, end - at));
        at = end;
    }
    return records;
}

std::string ReviewedRecords(const std::vector<std::string> &names)
{
    // The messages of tests/fixtures/import/, in the order expected.dat holds their records.
    static const char *const Messages[] = {"0001",       "0002",           "0003",
                                           "0004",       "0005",           "dot_lines",
                                           "empty_body", "folded_subject", "base64_lf_body",
                                           "utf16_body", "injected_lines"};
    const size_t count = sizeof Messages / sizeof *Messages;
    // Dates are expanded before the split, so each record already has the platform's format.
    // Records are matched to Messages by position, which is why the count is checked.
    std::vector<std::string> records =
        SplitRecords(ExpandDates(ReadBytes(FixturePath("import/expected.dat"))));
    EXPECT_EQ(records.size(), count);
    std::string out;
    for (const std::string &name : names) {
        // Any other name is a message that cannot be read: it gives no record.
        std::string record;
        // The second bound keeps the lookup inside the vector when the count check above has
        // failed, since EXPECT lets the function go on.
        for (size_t i = 0; i < count && i < records.size(); i++)
            if (name == Messages[i])
                record = records[i];
        out += record;
    }
    return out;
}

std::string SystemText(int error)
{
    char text[OsErrorTextSize];
    OsFormatError(error, text, sizeof text);
    return text;
}
