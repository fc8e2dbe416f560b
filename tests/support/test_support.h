// Helpers for the GoogleTest suites: exact byte comparison with hex output, whole-file
// reading and writing, fixture paths and scratch folders. Tests may use the STL.
#ifndef RAVELIN_TESTS_SUPPORT_TEST_SUPPORT_H
#define RAVELIN_TESTS_SUPPORT_TEST_SUPPORT_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

// Bytes as hex pairs with printable ASCII alongside, for mismatch messages.
std::string HexDump(const std::string &bytes);

// Compares two byte strings exactly (lengths included) and prints both in hex on a mismatch.
::testing::AssertionResult SameBytes(const std::string &expected, const std::string &actual);
#define EXPECT_BYTES(expected, actual) EXPECT_TRUE(SameBytes((expected), (actual)))
#define ASSERT_BYTES(expected, actual) ASSERT_TRUE(SameBytes((expected), (actual)))

// The whole file as bytes; `ok` (when given) is set to whether it could be read.
std::string ReadBytes(const std::string &path, bool *ok = nullptr);
// Writes the bytes as the whole file; returns whether it worked.
bool WriteBytes(const std::string &path, const std::string &bytes);
bool FileExists(const std::string &path);
// The number of entries in a folder (a writer must leave no temporary file behind).
size_t FilesIn(const std::string &dir);
// The same without the mailboxes' lock files, which stay in place by design.
size_t FilesBesideLocks(const std::string &dir);
// Whether the lock of the mailbox at `mailbox` can be had at once (nobody holds it); the test
// takes it and releases it again.
bool LockIsFree(const std::string &mailbox);

// Creates the folder at `path` with the system's own narrow call (the bytes of the ANSI code
// page on Windows, as the code under test passes paths), and returns whether it worked.
// std::filesystem on Windows reads a narrow path byte by byte as Latin-1, so it cannot make a
// folder with a Shift_JIS name; ScratchDir::Join likewise is only for ASCII names.
bool MakeDirectory(const std::string &path);

// While it lives, the process runs on `count` of the processors it may run on now (natively the
// calling thread's affinity mask, which the process's count reads; on Windows the process's);
// `ok` is false when it has fewer, or the system refused.
struct ProcessorLimit {
    explicit ProcessorLimit(int count);
    ~ProcessorLimit();
    ProcessorLimit(const ProcessorLimit &) = delete;
    ProcessorLimit &operator=(const ProcessorLimit &) = delete;
    bool ok;
    unsigned long long saved[128]; // the mask before
};

// The path of a fixture file under tests/fixtures/.
std::string FixturePath(const std::string &relative);

// A fresh, empty folder for one test, removed when the object goes out of scope. Path()
// ends without a separator; Join gives a file path inside it.
class ScratchDir
{
  public:
    ScratchDir();
    ~ScratchDir();
    const std::string &Path() const
    {
        return path_;
    }
    std::string Join(const std::string &name) const;

  private:
    std::string path_;
};

// Copies a fixture file (path under tests/fixtures/) into `dir` under its own name and returns
// the copy's path; a whole fixture folder likewise with CopyFixtureFolder. The code under test
// opens files without sharing, as the host does, so two tests that ran in parallel on the same
// fixture file would make each other fail: they work on copies.
std::string CopyFixture(const ScratchDir &dir, const std::string &relative);
std::string CopyFixtureFolder(const ScratchDir &dir, const std::string &folder);

// A reviewed mailbox file writes each imported date as {yyyy-mm-dd hh:mm:ss} (local time):
// this gives the text with each such date as the platform formats it, since Wine's Japanese
// short date differs from Windows' (2004/4/6, 2004/04/06).
std::string ExpandDates(const std::string &text);

// The records of a mailbox file's bytes (after a byte order mark, which is left out), each
// whole up to and with its terminator line; a piece after the last terminator is the last.
std::vector<std::string> SplitRecords(const std::string &mailbox);

// The reviewed records (tests/fixtures/import/expected.dat) of the messages of
// tests/fixtures/import/ named "0001" to "0005", one after another in the order given, dates
// as the platform writes them; any other name stands for a message that could not be read
// and gives no record.
std::string ReviewedRecords(const std::vector<std::string> &names);

// The system's own text for an error code (OsFormatError), as the fronts show it.
std::string SystemText(int error);

#endif
