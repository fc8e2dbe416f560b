// The commands while nPOP runs, in the stand-in host: they ask before writing. nPOP's main
// window is seen by every program on the desktop, so this suite runs alone (the plug-in in
// any other test would find the window too, and ask).
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/command_runner.h"
#include "tests/plugin/host_runner.h"
#include "tests/support/test_support.h"

TEST(RunConversionCommand, AsksBeforeWritingWhileNpopRuns)
{
    const std::string question =
        "nPOPが起動しています。\r\n"
        "nPOPは終了するときにメールボックスを上書きするため、いま書き込んだ内容はnPOPの終了時に"
        "失われます。先にnPOPを終了してください。\r\n\r\n"
        "このまま続けますか？";
    static const struct {
        const char *run;
        bool writes;
        const char *why;
    } Rows[] = {
        {"0", false, "convert, the default answer (No): nothing is written, nothing more said"},
        {"1", false, "append, the default answer (No)"},
        {"1 yes", true, "append, Yes: it goes on and says what it wrote"},
    };
    for (const auto &row : Rows) {
        SCOPED_TRACE(row.why);
        PluginFolder plugin;
        std::string old = ReviewedRecords({"0001"});
        ASSERT_TRUE(WriteBytes(plugin.mailbox, old));
        HostRun run = plugin.Run({"0002"}, row.run, {"npop-window open"});
        EXPECT_EQ(0, run.exitCode) << run.output;
        std::vector<Box> boxes = Boxes(run);
        ASSERT_EQ(row.writes ? 2u : 1u, boxes.size()) << run.output;
        EXPECT_BYTES("Ravelin", boxes[0].caption);
        EXPECT_EQ("0x34", boxes[0].type) << "MB_YESNO | MB_ICONWARNING";
        EXPECT_EQ(std::to_string(IDNO), boxes[0].defaultButton) << "MB_DEFBUTTON2";
        EXPECT_EQ("ibeam", boxes[0].cursor) << "the host's cursor while the user decides";
        EXPECT_BYTES(question, boxes[0].text);
        if (row.writes) {
            EXPECT_BYTES(old + ReviewedRecords({"0002"}), ReadBytes(plugin.mailbox));
            EXPECT_EQ("0x40", boxes[1].type);
        } else {
            EXPECT_BYTES(old, ReadBytes(plugin.mailbox));
            EXPECT_EQ(5u, FilesIn(plugin.scratch.Path())) << "no file beside the mailbox";
        }
        EXPECT_NE("wait", Field(OnlyLine(run, "cursor "), "after"));
    }
}
