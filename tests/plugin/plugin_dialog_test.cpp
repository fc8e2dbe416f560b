// The about and options dialogs, shown by the DLL in the stand-in host on the virtual display
// and driven from the host's watcher thread: what they show, which ways out return what, and
// what the options dialog leaves in the mailbox path (read back by opening it again).
#include <windows.h>

#include <dlgs.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/host_runner.h"
#include "tests/support/test_support.h"

namespace
{

// Drives the dialogs through host scripts: a command such as "setup" or "about" opens a dialog,
// and the lines starting with "> " are the steps taken in it. StartedPlugin supplies the first
// lines, each test adds its steps, and AddReopen opens the options once more. The stored path is
// judged by what that second dialog shows, not by reading the plug-in's memory. Texts and Results
// gather the printed lines in the order of the run, so the expected lists follow the script step
// by step.
const std::string DefaultPath = "C:\\MailBox1.dat";

// Loads a copy of the DLL from the test's folder (so start-up reads a settings file of this
// test alone) and starts it up, which sets the default mailbox path.
std::vector<std::string> StartedPlugin(const ScratchDir &scratch)
{
    std::string copy = scratch.Join("Ravelin.dll");
    EXPECT_TRUE(CopyFileA(PluginDllPath().c_str(), copy.c_str(), FALSE));
    // These must be the first lines of the script: the later steps need a loaded DLL with its path
    // already set.
    return {"load " + copy, "startup"};
}

// Opens the options dialog once more and reports the path it shows, then cancels.
void AddReopen(std::vector<std::string> &script)
{
    // Control 1000 is the path's edit field and 2 is IDCANCEL, so looking changes nothing. Each
    // call adds one text and one result "2" to the lists the tests compare.
    script.insert(script.end(), {"setup", "> wait", "> text 1000", "> click 2"});
}

std::vector<std::string> Texts(const HostRun &run, int id)
{
    std::vector<std::string> texts;
    // The blank after the number keeps id 1000 from matching a line for 10001.
    for (const std::string &line : LinesStartingWith(run, "text " + std::to_string(id) + " "))
        texts.push_back(Bracketed(line));
    return texts;
}

std::vector<std::string> Results(const HostRun &run, const std::string &dialog)
{
    std::vector<std::string> results;
    for (const std::string &line : LinesStartingWith(run, dialog + " result="))
        results.push_back(Field(line, "result"));
    return results;
}

// Each row types a new path and leaves the dialog in a different way; only the ways that end in
// result 1 may change what the reopened dialog shows.
TEST(OptionsDialog, ShowsThePathAndOnlyOkStoresTheEditText)
{
    static const struct {
        std::vector<std::string> steps;
        const char *result;
        std::string pathAfter;
        const char *why;
    } Rows[] = {
        {{"> set 1000 X:\\changed.dat", "> click 2"}, "2", DefaultPath, "cancel keeps the path"},
        {{"> set 1000 X:\\changed.dat", "> key escape 1000"}, "2", DefaultPath, "Esc cancels"},
        {{"> set 1000 X:\\changed.dat", "> close"}, "2", DefaultPath, "the close box cancels"},
        {{"> set 1000 D:\\mail\\box.dat", "> click 1"}, "1", "D:\\mail\\box.dat", "OK stores"},
        {{"> set 1000 D:\\enter.dat", "> key return 1000"},
         "1",
         "D:\\enter.dat",
         "Enter in the edit presses the default button, OK"},
        {{"> set 1000 ", "> click 1"}, "1", "", "an empty text is stored as it is"},
        {{"> set 1000 C:\\ソフト\\受信箱.dat", "> click 1"},
         "1",
         "C:\\ソフト\\受信箱.dat",
         "Shift_JIS bytes, a 0x5C trail byte among them, stay as typed"},
    };
    for (const auto &row : Rows) {
        SCOPED_TRACE(row.why);
        ScratchDir scratch;
        std::vector<std::string> script = StartedPlugin(scratch);
        // The path is read before the row's steps, so texts[0] is the default and texts[1] what
        // the reopened dialog shows.
        script.insert(script.end(), {"setup", "> wait", "> text 1000"});
        script.insert(script.end(), row.steps.begin(), row.steps.end());
        AddReopen(script);
        HostRun run = RunHost(scratch.Path(), script);
        EXPECT_EQ(0, run.exitCode) << run.output;
        // at(0) throws when no dialog was reported, which fails the test instead of reading past
        // the end.
        EXPECT_EQ("Ravelinｵﾌﾟｼｮﾝ", Bracketed(LinesStartingWith(run, "dialog").at(0)));
        std::vector<std::string> texts = Texts(run, 1000);
        ASSERT_EQ(2u, texts.size()) << run.output;
        EXPECT_BYTES(DefaultPath, texts[0]);
        EXPECT_BYTES(row.pathAfter, texts[1]);
        // The first result is the row's own, the second the cancel from AddReopen.
        EXPECT_EQ((std::vector<std::string>{row.result, "2"}), Results(run, "setup"));
    }
}

// The limit is 258 bytes, not characters, and a longer path must be refused as a whole rather than
// cut.
TEST(OptionsDialog, RefusesPathTooLongForTheSettingAndStaysOpen)
{
    const std::string message = "ファイル名が長すぎます。半角258文字以内で入力してください。";
    static const struct {
        std::string text;
        const char *okStep;
        // The first row is one byte over: 3 + 256 = 259. The last is also 3 + 254 + 2 = 259, with
        // the limit falling between the two bytes of its final character, where a cut would leave
        // half a character.
        const char *why;
    } Rows[] = {
        {"C:\\" + std::string(256, 'p'), "> click 1", "259 bytes: start-up would read back 258"},
        {std::string(300, 'p'), "> key return 1000", "300 bytes, Enter"},
        {"C:\\" + std::string(254, 'p') + "受", "> click 1",
         "a double-byte character crossing the limit"},
    };
    for (const auto &row : Rows) {
        SCOPED_TRACE(row.why);
        ScratchDir scratch;
        std::vector<std::string> script = StartedPlugin(scratch);
        // The row's OK step brings up the message box. Control 65535 is the text of that box, ">
        // click 1" dismisses it, and the "text 1000" after "> closed" reads the options dialog,
        // which must still be there; it is then cancelled.
        script.insert(script.end(),
                      {"setup", "> wait", "> set 1000 " + row.text, row.okStep, "> wait",
                       "> text 65535", "> click 1", "> closed", "> text 1000", "> click 2"});
        AddReopen(script);
        HostRun run = RunHost(scratch.Path(), script);
        EXPECT_EQ(0, run.exitCode) << run.output;
        std::vector<std::string> dialogs = LinesStartingWith(run, "dialog");
        // The options dialog, the message box over it and the reopened options dialog.
        ASSERT_EQ(3u, dialogs.size()) << run.output;
        EXPECT_EQ("Ravelinｵﾌﾟｼｮﾝ", Bracketed(dialogs[1])) << "the message box's caption";
        EXPECT_BYTES(message, Bracketed(OnlyLine(run, "text 65535")));
        std::vector<std::string> texts = Texts(run, 1000);
        ASSERT_EQ(2u, texts.size()) << run.output;
        EXPECT_BYTES(row.text, texts[0]) << "the dialog stays open with the text uncut";
        EXPECT_BYTES(DefaultPath, texts[1]) << "nothing stored";
        EXPECT_EQ((std::vector<std::string>{"2", "2"}), Results(run, "setup"));
    }
}

// The other side of the limit: 3 + 253 + 2 = 258 bytes must pass without a message box.
TEST(OptionsDialog, LongestPathIsStoredSavedAndReadBackWhole)
{
    // 258 bytes, ending in a double-byte character.
    const std::string longest = "C:\\" + std::string(253, 'p') + "受";
    ScratchDir scratch;
    std::vector<std::string> script = StartedPlugin(scratch);
    // "cleanup" and a second "startup" stand between OK and the reopening, so the path shown has
    // been through the plug-in's shutdown and start.
    script.insert(script.end(),
                  {"setup", "> wait", "> set 1000 " + longest, "> click 1", "cleanup", "startup"});
    AddReopen(script);
    HostRun run = RunHost(scratch.Path(), script);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), Results(run, "setup"));
    // OnlyLine fits because the script asks for the text once, in the reopened dialog.
    EXPECT_BYTES(longest, Bracketed(OnlyLine(run, "text 1000")));
}

// The typed path differs from the default, so the last text shows that the edit kept it and was
// not reset from the stored setting.
TEST(OptionsDialog, BrowseOpensTheChooserAndItsCancelKeepsTheEdit)
{
    ScratchDir scratch;
    std::vector<std::string> script = StartedPlugin(scratch);
    // cmb13 is the chooser's file name field and cmb1 its filter list. The first "> click 2"
    // cancels the chooser, the second the options dialog.
    script.insert(script.end(), {
                                    "setup",
                                    "> wait",
                                    "> set 1000 F:\\typed.dat",
                                    "> click 1001",
                                    "> wait",
                                    "> text " + std::to_string(cmb13),
                                    "> combo " + std::to_string(cmb1),
                                    "> click 2",
                                    "> closed",
                                    "> text 1000",
                                    "> click 2",
                                });
    HostRun run = RunHost(scratch.Path(), script);
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::vector<std::string> dialogs = LinesStartingWith(run, "dialog");
    // The options dialog and the chooser; there is no reopening here, which is also why only one
    // result is expected.
    ASSERT_EQ(2u, dialogs.size()) << run.output;
    EXPECT_EQ("開く", Bracketed(dialogs[1])) << "the open mode's title";
    EXPECT_EQ("*.dat", Bracketed(OnlyLine(run, "text " + std::to_string(cmb13))));
    std::string filter = OnlyLine(run, "combo ");
    EXPECT_EQ("0", Field(filter, "index")) << "the first pair is selected";
    EXPECT_EQ("ﾒｰﾙﾎﾞｯｸｽﾌｧｲﾙ (*.dat)", Bracketed(filter));
    EXPECT_EQ("F:\\typed.dat", Bracketed(OnlyLine(run, "text 1000")));
    EXPECT_EQ(std::vector<std::string>{"2"}, Results(run, "setup"));
}

// Wine's chooser does not append the default extension to a name typed without one, so that
// part of the chooser is left untested here.
TEST(OptionsDialog, BrowsePutsThePickedFileInTheEditAndOnlyOkStoresIt)
{
    ScratchDir scratch;
    std::string picked = scratch.Join("picked.dat");
    ASSERT_TRUE(WriteBytes(picked, "x"));
    // These steps run twice, from the click on Browse to the reading of the edit. "> click 1" is
    // the chooser's own OK, so the options dialog is still open afterwards and each round can end
    // it differently.
    std::vector<std::string> pick = {
        "> click 1001", "> wait",   "> set " + std::to_string(cmb13) + " " + picked,
        "> click 1",    "> closed", "> text 1000"};
    std::vector<std::string> script = StartedPlugin(scratch);
    script.insert(script.end(), {"setup", "> wait"});
    script.insert(script.end(), pick.begin(), pick.end());
    // The first round cancels. It has to come before the one with OK, since the default path could
    // not be expected after that.
    script.push_back("> click 2");
    AddReopen(script);
    script.insert(script.end(), {"setup", "> wait"});
    script.insert(script.end(), pick.begin(), pick.end());
    script.push_back("> click 1");
    AddReopen(script);
    HostRun run = RunHost(scratch.Path(), script);
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::vector<std::string> texts = Texts(run, 1000);
    // Two texts a round: the edit after picking, then the path in the reopened dialog.
    ASSERT_EQ(4u, texts.size()) << run.output;
    EXPECT_BYTES(picked, texts[0]) << "the chooser's full path fills the edit";
    EXPECT_BYTES(DefaultPath, texts[1]) << "cancel after browsing keeps the path";
    EXPECT_BYTES(picked, texts[2]);
    EXPECT_BYTES(picked, texts[3]) << "OK after browsing stores the picked path";
    // In pairs: cancel and its reopening, then OK and its reopening.
    EXPECT_EQ((std::vector<std::string>{"2", "2", "1", "2"}), Results(run, "setup"));
}

// All three ways out run in one host process, so the dialog must also open again after each of
// them.
TEST(AboutDialog, ClosesWithOneOnOkAndTwoOnEscOrTheCloseBox)
{
    static const struct {
        const char *step;
        const char *result;
    } Rows[] = {{"> click 1", "1"}, {"> key escape", "2"}, {"> close", "2"}};
    ScratchDir scratch;
    std::vector<std::string> script = StartedPlugin(scratch);
    for (const auto &row : Rows)
        script.insert(script.end(), {"about", "> wait", row.step});
    HostRun run = RunHost(scratch.Path(), script);
    EXPECT_EQ(0, run.exitCode) << run.output;
    // The loop checks the title of each dialog reported; that there were three rests on the
    // results below, which come in the order of the rows.
    for (const std::string &line : LinesStartingWith(run, "dialog"))
        EXPECT_EQ("ﾊﾞｰｼﾞｮﾝ情報(Ravelin)", Bracketed(line));
    EXPECT_EQ((std::vector<std::string>{"1", "2", "2"}), Results(run, "about"));
}

} // namespace
