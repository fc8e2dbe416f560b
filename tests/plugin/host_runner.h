// Runs the stand-in host (tools/host) on a script and hands back what it printed, for the
// plug-in's integration tests. Paths of the built DLL and hosts come from the build.
#ifndef RAVELIN_TESTS_PLUGIN_HOST_RUNNER_H
#define RAVELIN_TESTS_PLUGIN_HOST_RUNNER_H

#include <string>
#include <vector>

// The built Ravelin.dll, as a Windows path.
std::string PluginDllPath();

// The host program of a variant: "ravelin_host", "ravelin_host_no_jis" or
// "ravelin_host_undecorated", as a Windows path.
std::string HostPath(const std::string &variant);

struct HostRun {
    int exitCode;                   // 0: every line ran, no step timed out, no unexpected call
    std::vector<std::string> lines; // the host's output lines, without line ends
    std::string output;             // all of it, for failure messages
};

// Writes the script lines into a file of `scratch` and runs the host variant on it (the host's
// own time limit ends a stuck run). Replaces "$DLL" in each line by PluginDllPath().
HostRun RunHost(const std::string &scratch, const std::vector<std::string> &script,
                const std::string &variant = "ravelin_host");

// Runs the command line (the program's quoted Windows path first), its standard output and
// error caught together, and waits for its end; exitCode is its exit code.
HostRun RunWindowsProgram(const std::string &command);

// The lines that begin with `prefix`.
std::vector<std::string> LinesStartingWith(const HostRun &run, const std::string &prefix);

// The one line that begins with `prefix`, or "" (and a test failure) when there is not
// exactly one.
std::string OnlyLine(const HostRun &run, const std::string &prefix);

// The text between the first "[" and the last "]" of a line.
std::string Bracketed(const std::string &line);

// The bytes of a hex text such as "8376".
std::string FromHex(const std::string &hex);

// The value of "key=value" in a line of space-separated fields, or "".
std::string Field(const std::string &line, const std::string &key);

#endif
