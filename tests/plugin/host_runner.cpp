// Running the stand-in host from a test and reading its output.
#include "tests/plugin/host_runner.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

// Starts a program with its output on a pipe, collects the text until the pipe closes, and cuts it
// into lines for the tests to search. RunHost turns a script into a file and a command line, and
// RunWindowsProgram does the running. LinesStartingWith and OnlyLine then pick lines from the
// HostRun, while Field, Bracketed and FromHex take single values out of a line.
static std::string WindowsPath(std::string path)
{
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string PluginDllPath()
{
    return WindowsPath(RAVELIN_PLUGIN_DLL);
}

std::string HostPath(const std::string &variant)
{
    return WindowsPath(std::string(RAVELIN_HOST_DIR) + "/" + variant + ".exe");
}

HostRun RunHost(const std::string &scratch, const std::vector<std::string> &script,
                const std::string &variant)
{
    // The -1 stays when nothing was started, so a test that expects exit code 0 fails as well.
    HostRun run = {-1, {}, ""};
    std::string text;
    for (std::string line : script) {
        // Just the first "$DLL" of a line is replaced, with the path put in unquoted.
        size_t at = line.find("$DLL");
        if (at != std::string::npos)
            line.replace(at, 4, PluginDllPath());
        text += line + "\r\n";
    }
    std::string scriptPath = WindowsPath(scratch) + "\\script.txt";
    if (!WriteBytes(scriptPath, text)) {
        ADD_FAILURE() << "cannot write " << scriptPath;
        return run;
    }
    return RunWindowsProgram("\"" + HostPath(variant) + "\" -t 300 \"" + scriptPath + "\"");
}

HostRun RunWindowsProgram(const std::string &command)
{
    HostRun run = {-1, {}, ""};
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE readEnd, writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        ADD_FAILURE() << "cannot create a pipe";
        return run;
    }
    // The child inherits handles, so the read end is taken out of that: it belongs to this process
    // alone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process;
    // CreateProcessA takes a non-const pointer, hence a writable copy with its own terminating
    // null.
    std::vector<char> commandLine(command.begin(), command.end());
    commandLine.push_back('\0');
    BOOL started = CreateProcessA(NULL, commandLine.data(), NULL, NULL, TRUE, 0, NULL, NULL,
                                  &startup, &process);
    // Our copy of the write end must go before the reading starts. While it is open the pipe has a
    // writer, and ReadFile would wait forever after the child has ended.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        ADD_FAILURE() << "cannot start " << command;
        return run;
    }
    // The program ends (the host by its own time limit, -t) and so closes the pipe.
    char buffer[4096];
    DWORD got;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, NULL) && got > 0)
        run.output.append(buffer, got);
    CloseHandle(readEnd);
    // The output is already complete here; a process that closed its pipe but lingers gets ten
    // more seconds, then ends with code 99.
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 99);
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    run.exitCode = (int)code;

    // "a\r\nb" gives "a" and "b": the last line needs no line end, and a final "\n" adds no empty
    // line. Empty lines in between are kept.
    size_t start = 0;
    while (start < run.output.size()) {
        size_t end = run.output.find('\n', start);
        if (end == std::string::npos)
            end = run.output.size();
        std::string line = run.output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        run.lines.push_back(line);
        start = end + 1;
    }
    return run;
}

std::vector<std::string> LinesStartingWith(const HostRun &run, const std::string &prefix)
{
    std::vector<std::string> found;
    for (const std::string &line : run.lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

std::string OnlyLine(const HostRun &run, const std::string &prefix)
{
    std::vector<std::string> found = LinesStartingWith(run, prefix);
    if (found.size() != 1) {
        ADD_FAILURE() << found.size() << " lines start with \"" << prefix << "\" in:\n"
                      << run.output;
        return "";
    }
    return found[0];
}

std::string Bracketed(const std::string &line)
{
    // Taking the outermost pair keeps brackets inside the text: "[a[b]c]" gives "a[b]c". Without a
    // proper pair the result is "", the same as for "[]".
    size_t open = line.find('[');
    size_t close = line.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return "";
    return line.substr(open + 1, close - open - 1);
}

std::string FromHex(const std::string &hex)
{
    std::string bytes;
    // Two digits make one byte, so "8376" gives 0x83 0x76. A single digit left at the end is
    // dropped, and std::stoi throws on a pair that does not begin with a hex digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return bytes;
}

std::string Field(const std::string &line, const std::string &key)
{
    // The leading blank makes the key match whole: "id" does not match inside "valid=1". A key at
    // the very start of a line is therefore not found.
    std::string needle = " " + key + "=";
    size_t at = line.find(needle);
    if (at == std::string::npos)
        return "";
    at += needle.size();
    size_t end = line.find(' ', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}
