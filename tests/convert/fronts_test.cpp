// Every front, every kind of mailbox before, both commands: the mailbox written must be the
// reviewed one under tests/fixtures/convert/, byte for byte.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/convert/fronts.h"
#include "tests/support/test_support.h"

namespace
{

struct Before {
    const char *name;
    const char *fixture; // the mailbox file before the command; null: there is none
    // What append writes onto it; null: append refuses it, and the file stays as it was.
    const char *appendGolden;
    // What convert writes over it: the file keeps its kind, so a UTF-8 mailbox stays UTF-8.
    const char *convertGolden;
};

const Before Befores[] = {
    {"no mailbox", nullptr, "convert/convert.dat", "convert/convert.dat"},
    {"a Shift_JIS mailbox", "mailbox/shift_jis_mailbox.dat", "convert/append_shift_jis.dat",
     "convert/convert.dat"},
    {"a UTF-8 mailbox as nPOP 1.2 saves it", "mailbox/newer_npop_utf8.dat",
     "convert/append_utf8.dat", "convert/convert_utf8.dat"},
    {"a mailbox of another writer, whose lines append would not write back as they stand",
     "mailbox/foreign_mailbox.dat", nullptr, "convert/convert.dat"},
};

// Not in name order; 0009 is no file at all and gets no record.
const std::vector<std::string> Entries = {"0003", "0001", "0009", "0005", "0002", "0004"};

// What a front wrote that differs from the reviewed file is kept in the build tree, for
// reading it side by side with the reviewed one.
void KeepForReview(const std::string &name, const std::string &bytes)
{
    std::filesystem::create_directories(RAVELIN_ACTUAL_DIR);
    std::string file = name;
    for (char &c : file)
        if (!isalnum((unsigned char)c))
            c = '_';
    WriteBytes(std::string(RAVELIN_ACTUAL_DIR) + "/" + file + ".dat", bytes);
}

} // namespace

TEST(RunConversion, EveryFrontWritesTheReviewedMailbox)
{
    for (const Front &front : FrontsOfThisTarget()) {
        for (const Before &before : Befores) {
            for (const std::string command : {"convert", "append"}) {
                std::string what =
                    std::string(front.name) + ", " + command + " onto " + before.name;
                SCOPED_TRACE(what);
                ScratchDir dir;
                std::string messages = CopyFixtureFolder(dir, "import");
                std::string mailbox = dir.Join("MailBox1.dat");
                if (before.fixture) {
                    ASSERT_TRUE(WriteBytes(mailbox, ReadBytes(FixturePath(before.fixture))));
                }
                FrontRun run = front.run(dir, messages, Entries, command, mailbox);
                const char *golden =
                    command == "convert" ? before.convertGolden : before.appendGolden;
                if (golden) {
                    EXPECT_TRUE(run.ok) << run.output;
                }
                std::string expected = golden ? ExpandDates(ReadBytes(FixturePath(golden)))
                                              : ReadBytes(FixturePath(before.fixture));
                std::string written = ReadBytes(mailbox);
                if (written != expected)
                    KeepForReview(what, written);
                EXPECT_BYTES(expected, written);
            }
        }
    }
}
