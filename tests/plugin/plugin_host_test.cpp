// Ravelin.dll in the stand-in host: loading and refusing to load, the exports' results and the
// argument bytes each removes, and the menus it must leave alone.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/host_runner.h"
#include "tests/support/test_support.h"

namespace
{

// A copy of the DLL in the test's own folder, so that start-up and clean-up work on a settings
// file of this test alone.
std::string CopyPlugin(const ScratchDir &scratch)
{
    // CopyFileA gets FALSE, so a copy already in the folder is overwritten. The check is an EXPECT
    // because a fatal ASSERT can only stand in a function returning void, and this one returns the
    // path.
    std::string copy = scratch.Join("Ravelin.dll");
    EXPECT_TRUE(CopyFileA(PluginDllPath().c_str(), copy.c_str(), FALSE));
    return copy;
}

TEST(PluginLoad, FullHostLoadsWithoutMessageAndTheNameAnswers)
{
    ScratchDir scratch;
    // The second load comes after an unload in the same host process, so the name must also be
    // right when the DLL is loaded afresh.
    HostRun run = RunHost(scratch.Path(), {"load $DLL", "name", "unload", "load $DLL", "name"});
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_TRUE(LinesStartingWith(run, "messagebox").empty()) << run.output;
    EXPECT_EQ(2u, LinesStartingWith(run, "load ok").size()) << run.output;
    for (const std::string &line : LinesStartingWith(run, "name"))
        EXPECT_EQ("name [Ravelin Ver.1.02]", line);
    // The loop above passes without checking anything when no line matches, so the count proves
    // that both calls answered.
    EXPECT_EQ(2u, LinesStartingWith(run, "name").size()) << run.output;
    EXPECT_EQ("end failures=0 unexpected-calls=0", run.lines.back());
}

TEST(PluginLoad, HostLackingAFunctionGetsTheMessageAndTheLoadFails)
{
    // The caption and text the user sees, as Shift_JIS bytes.
    const std::string caption = "プラグインエラー";
    const std::string text = "プラグイン「Ravelin Ver.1.02」でエラーが発生しました。\r\n"
                             "AL-Mail32とプラグインのバージョンを確認してください";
    // The length guards the encoding of the literals. In Shift_JIS the 40 Japanese characters take
    // 80 bytes, and the 25 ASCII characters and the line break bring it to 107; in UTF-8 the total
    // would be larger and the byte comparison below would mean nothing.
    ASSERT_EQ(107u, text.size());
    static const struct {
        const char *variant;
        const char *why;
    } Hosts[] = {
        {"ravelin_host_no_jis", "the last of the 34, _APAJisToSjis@12, is missing"},
        {"ravelin_host_undecorated", "the first is exported as plain APARegistCallback"},
    };
    for (const auto &host : Hosts) {
        SCOPED_TRACE(host.why);
        ScratchDir scratch;
        HostRun run = RunHost(scratch.Path(), {"load $DLL", "name"}, host.variant);
        std::string box = OnlyLine(run, "messagebox");
        EXPECT_EQ("0", Field(box, "owner"));
        EXPECT_EQ("0x10", Field(box, "type")) << "MB_OK | MB_ICONERROR";
        EXPECT_BYTES(caption, FromHex(Field(box, "caption")));
        EXPECT_BYTES(text, FromHex(Field(box, "text")));
        EXPECT_EQ(1u, LinesStartingWith(run, "load failed").size()) << run.output;
        EXPECT_TRUE(LinesStartingWith(run, "name").empty()) << "no entry point is reachable";
        // The failed load is the one failure counted; asking for the name afterwards adds none.
        EXPECT_EQ("end failures=1 unexpected-calls=0", run.lines.back()) << run.output;
    }
}

TEST(Exports, ReturnTheirResultsAndRemoveTheirArguments)
{
    // Each argument is four bytes that the called function itself removes from the stack, so
    // popped is four times the number of arguments: three for APCFolderInitMenu give 12.
    static const struct {
        const char *call;
        const char *result; // "" for the entry points that return nothing
        const char *popped;
        const char *why;
    } Calls[] = {
        {"call APCGetPlugName", "", "0", "no arguments"},
        {"call APCStartUp 7", "1", "4", "start-up reports success"},
        {"call APCFolderPreOpenView 0 0", "1", "8", "a view may always open"},
        {"call APCFolderPreOpenView -1 12345", "1", "8", "whatever the arguments"},
        {"call APCFolderLoad 1 2", "", "8", "two ignored values"},
        {"call APCFolderCreate 1", "", "4", "one ignored value"},
        {"call APCFolderClose 1", "", "4", "the same body under another name"},
        {"call APCFolderEndRetrieve 1", "", "4", "and a third"},
        {"call APCFolderInitMenu 0 menu 101", "101", "12", "another kind comes back"},
        {"call APCCleanUp", "0", "0", "clean-up returns 0"},
    };
    ScratchDir scratch;
    // The rows include start-up and clean-up, so they run on a private copy of the DLL. The menu
    // step comes first because the APCFolderInitMenu row passes that menu as an argument.
    std::vector<std::string> script = {"load " + CopyPlugin(scratch), "menu 101 0"};
    for (const auto &row : Calls)
        script.push_back(row.call);
    HostRun run = RunHost(scratch.Path(), script);
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::vector<std::string> lines = LinesStartingWith(run, "call ");
    ASSERT_EQ(sizeof Calls / sizeof Calls[0], lines.size()) << run.output;
    for (size_t i = 0; i < lines.size(); i++) {
        const auto &row = Calls[i];
        SCOPED_TRACE(std::string(row.call) + ": " + row.why);
        // The search starts at 5 to pass the space after "call". For "call APCStartUp 7" it finds
        // 15, which leaves "call APCStartUp"; a call without arguments finds nothing, and substr
        // then takes the whole string.
        std::string name = std::string(row.call).substr(0, std::string(row.call).find(' ', 5));
        // The 8 is the length of " result=", so the prefix compared ends just before the value.
        EXPECT_EQ(name + " result=", lines[i].substr(0, name.size() + 8));
        // An entry point that returns nothing leaves no defined value behind, so what the host
        // printed for it is not compared.
        if (*row.result != '\0') {
            EXPECT_EQ(row.result, Field(lines[i], "result"));
        }
        EXPECT_EQ(row.popped, Field(lines[i], "popped"));
    }
}

TEST(APCFolderInitMenu, LeavesEveryOtherKindAlone)
{
    // The kinds 101 and 103 lie on either side of 102, and 0x10066 has 102 in its low 16 bits, so
    // a comparison that dropped the high word would show up here.
    static const struct {
        int kind;
        int items;
    } Menus[] = {{101, 3}, {103, 3}, {0, 0}, {-1, 2}, {0x10066, 1}};
    ScratchDir scratch;
    std::vector<std::string> script = {"load $DLL"};
    for (const auto &menu : Menus)
        script.push_back("menu " + std::to_string(menu.kind) + " " + std::to_string(menu.items));
    HostRun run = RunHost(scratch.Path(), script);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_TRUE(LinesStartingWith(run, "register").empty()) << "nothing is registered";
    std::vector<std::string> results = LinesStartingWith(run, "menu ");
    ASSERT_EQ(5u, results.size()) << run.output;
    for (size_t i = 0; i < results.size(); i++) {
        SCOPED_TRACE(results[i]);
        EXPECT_EQ(std::to_string(Menus[i].kind), Field(results[i], "result"));
        EXPECT_EQ(std::to_string(Menus[i].items), Field(results[i], "items"));
    }
    // The host's own items keep their places, identifiers and texts.
    std::vector<std::string> items = LinesStartingWith(run, "item ");
    // The item lines of all menus follow one another in script order: 0 to 2 belong to kind 101, 3
    // to 5 to kind 103, none to kind 0, 6 and 7 to kind -1, and 8 to the last. Index 7 is
    // therefore the second item of the menu of kind -1.
    ASSERT_EQ(3u + 3u + 0u + 2u + 1u, items.size());
    EXPECT_EQ("item 2 id=102 len=6 [item 2]", items[2]);
    EXPECT_EQ("item 1 id=101 len=6 [item 1]", items[7]);
}

} // namespace
