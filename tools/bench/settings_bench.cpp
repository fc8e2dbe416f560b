// Settings benchmark: loads generated settings files of 20,000 and 100,000 key lines in one
// section and of 100,000 one-key sections, and runs the host's start-up and clean-up on them
// (read the mailbox path; reload, set it and rewrite the file). Best of five runs each, next to
// the floor of the same run: one whole-file read and one replacement of the file with the same
// bytes. Exits non-zero when a load of 100,000 entries takes a second or more.
//   settings_bench <scratch folder>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "common/whole_file.h"
#include "platform/platform.h"
#include "settings/ini_store.h"
#include "settings/plugin_settings.h"

namespace
{

enum { Runs = 5 };

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Fail(const char *what)
{
    fprintf(stderr, "settings_bench: %s failed\n", what);
    exit(1);
}

// `sections` sections of `keys` key lines each; the mailbox path is the last line of the last
// section, so every lookup walks the whole store.
std::string GenerateFile(int sections, int keys)
{
    std::string text = "# generated settings\r\n";
    for (int s = 0; s < sections; s++) {
        text += s == sections - 1 ? "[GENERAL]\r\n" : "[Section" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < keys; k++)
            text += "Key" + std::to_string(k) + "=value number " + std::to_string(k) + "\r\n";
    }
    text += "MailBoxFileName=\"D:\\Mail\\box.dat\"\r\n";
    return text;
}

void WriteFile(const std::string &path, const std::string &text)
{
    if (!ReplaceWholeFile(path.c_str(), text.c_str(), (long)text.size()))
        Fail("writing the settings file");
}

struct Figures {
    double load;  // IniLoad and IniFree
    double cycle; // start-up and clean-up of the plug-in
    double floor; // one whole-file read and one replacement of the file
};

Figures Measure(const std::string &folder, const std::string &text)
{
    std::string module = folder + "/Ravelin.dll";
    std::string settings = folder + "/Ravelin.ini";
    WriteFile(module, "MZ");
    Figures best = {1e9, 1e9, 1e9};
    for (int run = 0; run < Runs; run++) {
        WriteFile(settings, text);
        double start = Now();
        if (!IniLoad(settings.c_str()))
            Fail("IniLoad");
        IniFree();
        double t = Now() - start;
        best.load = t < best.load ? t : best.load;

        start = Now();
        LoadPluginSettings(module.c_str());
        SavePluginSettings();
        t = Now() - start;
        best.cycle = t < best.cycle ? t : best.cycle;
        if (std::string(OutputMailboxPath) != "D:\\Mail\\box.dat")
            Fail("reading the mailbox path");

        start = Now();
        long long length = 0;
        char *bytes = OsReadWholeFile(settings.c_str(), 0x7FFFFFFE, &length, nullptr);
        if (!bytes || !ReplaceWholeFile(settings.c_str(), bytes, (long)length))
            Fail("the floor's read and replace");
        OsFree(bytes);
        t = Now() - start;
        best.floor = t < best.floor ? t : best.floor;
    }
    remove(settings.c_str());
    remove(module.c_str());
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: settings_bench <scratch folder>\n");
        return 2;
    }
    static const struct {
        int sections;
        int keys;
        const char *shape;
        int entries; // checked against the target when not 0
    } Shapes[] = {
        {1, 20000, "20,000 keys in one section", 0},
        {1, 100000, "100,000 keys in one section", 100000},
        {100000, 1, "100,000 sections of one key", 100000},
    };
    int status = 0;
    for (const auto &shape : Shapes) {
        std::string text = GenerateFile(shape.sections, shape.keys);
        Figures f = Measure(argv[1], text);
        printf("settings: %s (%zu bytes): load %.3f s, start-up + clean-up %.3f s\n", shape.shape,
               text.size(), f.load, f.cycle);
        printf("settings:   floor (read + replace) %.3f s; load / floor = %.1f,"
               " (start-up + clean-up) / floor = %.1f\n",
               f.floor, f.load / f.floor, f.cycle / f.floor);
        if (shape.entries && f.load >= 1.0) {
            printf("settings:   load of %d entries took a second or more (target: well under)\n",
                   shape.entries);
            status = 1;
        }
    }
    return status;
}
