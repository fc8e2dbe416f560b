// The fronts of the Windows build, under Wine: the plug-in in the stand-in host, and
// ravelin.exe run as a user runs it.
#include "tests/convert/fronts.h"

#include <windows.h>

#include <filesystem>

#include "tests/plugin/host_runner.h"

namespace
{

FrontRun RunPlugin(const ScratchDir &scratch, const std::string &messages,
                   const std::vector<std::string> &entries, const std::string &command,
                   const std::string &mailbox)
{
    // A copy of the DLL whose settings file, beside it, names the mailbox.
    std::string dll = scratch.Join("Ravelin.dll");
    if (!CopyFileA(PluginDllPath().c_str(), dll.c_str(), FALSE) ||
        !WriteBytes(scratch.Join("Ravelin.ini"),
                    "[GENERAL]\r\nMailBoxFileName=\"" + mailbox + "\"\r\n\r\n"))
        return {false, "cannot set up the plug-in in " + scratch.Path()};
    std::string select = "select";
    for (const std::string &entry : entries)
        select += " " + entry;
    std::string parameter = command == "append" ? "1" : "0";
    // Convert asks before it replaces the records of a mailbox: the user says yes.
    std::string answers = command == "convert" && !ReadBytes(mailbox).empty() ? " yes" : "";
    HostRun run = RunHost(scratch.Path(),
                          {"load " + dll, "startup", "menu 102 2", "mailbox " + messages + "\\",
                           select, "run " + parameter + answers, "cleanup", "unload"});
    bool ran = run.exitCode == 0 && !LinesStartingWith(run, "run param=" + parameter).empty();
    return {ran, run.output};
}

FrontRun RunCliExe(const ScratchDir &, const std::string &messages,
                   const std::vector<std::string> &entries, const std::string &command,
                   const std::string &mailbox)
{
    std::string program = RAVELIN_CLI;
    for (char &c : program)
        if (c == '/')
            c = '\\';
    std::string line = "\"" + program + "\" " + command + " -o \"" + mailbox + "\"";
    int expectedStatus = 0;
    for (const std::string &entry : entries) {
        std::string path = messages + "\\" + entry + ".alm";
        line += " \"" + path + "\"";
        // ravelin.exe refuses a path that does not exist; a file too large to read (sparse,
        // 2 GiB) gets no record, as a missing entry in the plug-in, and exit status 3.
        if (!FileExists(path)) {
            WriteBytes(path, "");
            std::filesystem::resize_file(path, 0x80000000ull);
            expectedStatus = 3;
        }
    }
    HostRun run = RunWindowsProgram(line);
    return {run.exitCode == expectedStatus, run.output};
}

} // namespace

std::vector<Front> FrontsOfThisTarget()
{
    return {{"the plug-in in the stand-in host", RunPlugin}, {"ravelin.exe", RunCliExe}};
}
