// Fuzzes the settings-file engine through its files: any input loads, writes back and loads
// again without a fault or a leak. The second write equals the first unless the first made
// lines the loader reads differently (see LoadsBackAsWritten); the third always equals the
// second.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "settings/ini_store.h"

static std::string Folder;

static std::string PathOf(const char *name)
{
    if (Folder.empty()) {
        char pattern[] = "/tmp/ravelin-ini-fuzz-XXXXXX";
        char shm[] = "/dev/shm/ravelin-ini-fuzz-XXXXXX";
        const char *made = mkdtemp(shm);
        if (!made)
            made = mkdtemp(pattern);
        if (!made)
            abort();
        Folder = made;
    }
    return Folder + "/" + name;
}

static std::string ReadAll(const std::string &path)
{
    std::string bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        abort();
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    fclose(file);
    return bytes;
}

// Loads `from` and writes it to `to`; both must succeed. Returns what was written.
static std::string Cycle(const std::string &from, const std::string &to)
{
    if (IniLoad(from.c_str()) != 1 || IniWrite(to.c_str()) != 1)
        abort();
    IniFree();
    return ReadAll(to);
}

// Whether a written text loads back into the same text. It does not when the first write
// made a line that the loader reads differently: a key line starting with '[' (an indented
// header, written back as "[...]=..."), a header of blanks ("[]"), a key line starting with
// '#' that a comment would trim or cut, or a section whose lines were all blank (its header
// or empty line is written, then nothing is left to keep it).
static bool LoadsBackAsWritten(const std::string &text)
{
    bool opensSection = true; // at the start, or after the empty line that ends a section
    bool sectionEmpty = true; // no line written yet in the current section
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            abort(); // every written line ends in CR LF
        std::string line = text.substr(at, end - at);
        at = end + 2;
        if (line.empty()) {
            if (sectionEmpty)
                return false;
            opensSection = true;
            continue;
        }
        if (line[0] == '[') {
            if (!opensSection || line.back() != ']' || line == "[]")
                return false;
            opensSection = false;
            sectionEmpty = true;
            continue;
        }
        opensSection = false;
        if (line[0] == '#' && (line.size() > 255 || line.back() == ' ' || line.back() == '\t'))
            return false;
        sectionEmpty = false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    long before = OsLiveBlocks();
    std::string input = PathOf("in.ini");
    FILE *file = fopen(input.c_str(), "wb");
    if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0)
        abort();

    std::string first = Cycle(input, PathOf("w1.ini"));
    std::string second = Cycle(PathOf("w1.ini"), PathOf("w2.ini"));
    std::string third = Cycle(PathOf("w2.ini"), PathOf("w3.ini"));
    if (third != second)
        abort();
    if (LoadsBackAsWritten(first) && second != first)
        abort();
    if (OsLiveBlocks() != before)
        abort();
    return 0;
}
