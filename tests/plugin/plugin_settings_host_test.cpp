// The settings file beside the DLL, through the stand-in host: start-up creates it empty and
// clean-up writes it; a settings file the plug-in may not replace stays as it was.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/host_runner.h"
#include "tests/support/test_support.h"

namespace
{

const char FirstStartFile[] = "[GENERAL]\r\nMailBoxFileName=\"C:\\MailBox1.dat\"\r\n\r\n";

} // namespace

TEST(PluginSettings, FirstStartCreatesTheFileAndCleanUpWritesIt)
{
    ScratchDir scratch;
    // A long name, so the settings file must be named after it and not a short alias.
    std::string dll = scratch.Join("Ravelin Plugin Long Name.dll");
    ASSERT_TRUE(CopyFileA(PluginDllPath().c_str(), dll.c_str(), FALSE));
    std::string ini = scratch.Join("Ravelin Plugin Long Name.ini");

    HostRun started = RunHost(scratch.Path(), {"load " + dll, "startup"});
    EXPECT_EQ(0, started.exitCode) << started.output;
    bool exists = false;
    EXPECT_BYTES("", ReadBytes(ini, &exists));
    EXPECT_TRUE(exists) << "start-up creates an empty settings file";

    HostRun cleaned = RunHost(scratch.Path(), {"load " + dll, "startup", "cleanup"});
    EXPECT_EQ(0, cleaned.exitCode) << cleaned.output;
    EXPECT_EQ("0", Field(OnlyLine(cleaned, "call APCCleanUp"), "result"));
    EXPECT_BYTES(FirstStartFile, ReadBytes(ini));
}

TEST(PluginSettings, AFileThatMayNotBeReplacedStaysAsItWas)
{
    const std::string old = "# mine\r\n[GENERAL]\r\nMailBoxFileName=\"D:\\keep.dat\"\r\n";
    for (int held = 0; held <= 1; held++) {
        SCOPED_TRACE(held ? "held open by another program" : "read-only");
        ScratchDir scratch;
        std::string dll = scratch.Join("Ravelin.dll");
        std::string ini = scratch.Join("Ravelin.ini");
        ASSERT_TRUE(CopyFileA(PluginDllPath().c_str(), dll.c_str(), FALSE));
        ASSERT_TRUE(WriteBytes(ini, old));
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (held) {
            holder = CreateFileA(ini.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
            ASSERT_NE(INVALID_HANDLE_VALUE, holder);
        } else {
            ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        HostRun run = RunHost(scratch.Path(), {"load " + dll, "startup", "cleanup", "unload"});
        if (held)
            CloseHandle(holder);
        else
            SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(0, run.exitCode) << run.output;
        EXPECT_EQ(1u, LinesStartingWith(run, "unload ok").size()) << "no crash: " << run.output;
        EXPECT_BYTES(old, ReadBytes(ini));
    }
}
