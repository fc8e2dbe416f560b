// Running the plug-in's commands in the stand-in host and reading its message boxes.
#include "tests/plugin/command_runner.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/platform.h"

// Sets up a private folder for the plug-in, turns one command into a host script, and reads the
// message boxes back out of what the host printed. Run depends on what the constructor put in
// place: the DLL copy it loads and the message directory with its final backslash. Boxes and
// OnlyBox need only the finished run.
PluginFolder::PluginFolder()
{
    messages = CopyFixtureFolder(scratch, "import") + "\\";
    dll = scratch.Join("Ravelin.dll");
    mailbox = scratch.Join("MailBox1.dat");
    EXPECT_TRUE(CopyFileA(PluginDllPath().c_str(), dll.c_str(), FALSE));
    EXPECT_TRUE(WriteBytes(scratch.Join("Ravelin.ini"),
                           "[GENERAL]\r\nMailBoxFileName=\"" + mailbox + "\"\r\n\r\n"));
}

HostRun PluginFolder::Run(const std::vector<std::string> &entries, const std::string &run,
                          const std::vector<std::string> &before, const std::string &directory)
{
    // Entries are joined by blanks, so {"0003", "0001"} gives "select 0003 0001" and an empty list
    // leaves a bare "select".
    std::string select = "select";
    for (const std::string &entry : entries)
        select += " " + entry;
    std::vector<std::string> script = {"load " + dll, "startup", "menu 102 2",
                                       "mailbox " + (directory.empty() ? messages : directory),
                                       select};
    script.insert(script.end(), before.begin(), before.end());
    script.insert(script.end(), {"run " + run, "unload"});
    return RunHost(scratch.Path(), script);
}

std::vector<Box> Boxes(const HostRun &run)
{
    std::vector<Box> boxes;
    // Caption and text travel as hex, since Field ends a value at the next blank.
    for (const std::string &line : LinesStartingWith(run, "messagebox "))
        boxes.push_back({Field(line, "owner"), Field(line, "type"), Field(line, "default"),
                         Field(line, "pressed"), Field(line, "cursor"),
                         FromHex(Field(line, "caption")), FromHex(Field(line, "text"))});
    return boxes;
}

Box OnlyBox(const HostRun &run)
{
    std::vector<Box> boxes = Boxes(run);
    if (boxes.size() != 1) {
        ADD_FAILURE() << boxes.size() << " message boxes in:\n" << run.output;
        // Returning here keeps boxes[0] from being read when there is none.
        return Box();
    }
    EXPECT_BYTES("Ravelin", boxes[0].caption);
    return boxes[0];
}
