// Writes platform/codepage_data.inc, the data by which the POSIX platform layer converts code
// pages the way Windows does, from the output of tools/codepage_probe run under Wine (stdin).
// For every code page the probe found, it converts each unit (a byte, or a lead byte and the
// byte after it) with glibc's iconv exactly as codepage_posix.cpp does, and keeps as an
// override every unit whose result in the ANSI code page differs from Wine's (for code page 932
// itself, whose units become UTF-8, every unit whose UTF-16 differs). For the conversion from
// UTF-16 to code page 932 it keeps every unit where Wine's best-fit result differs from
// iconv's. Checks on the way that Wine splits text into units the way the POSIX layer assumes;
// exits 1 when it does not.
//   codepage_data_gen "<wine version>" < probe.txt > platform/codepage_data.inc
#include <gnu/libc-version.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{

// The iconv name for each code page the POSIX layer converts, and whether a lead byte with a
// 7-bit trail byte (21-7E) stands for a JIS X 0212 character, as code page 20932 has it.
struct PageName {
    unsigned int codePage;
    const char *iconvName;
    int jisX0212Trail;
};

const PageName Names[] = {
    {28591, "ISO-8859-1", 0},  {28592, "ISO-8859-2", 0},  {28593, "ISO-8859-3", 0},
    {28594, "ISO-8859-4", 0},  {28595, "ISO-8859-5", 0},  {28596, "ISO-8859-6", 0},
    {28597, "ISO-8859-7", 0},  {28598, "ISO-8859-8", 0},  {28599, "ISO-8859-9", 0},
    {28600, "ISO-8859-10", 0}, {28601, "ISO-8859-11", 0}, {28603, "ISO-8859-13", 0},
    {28604, "ISO-8859-14", 0}, {28605, "ISO-8859-15", 0}, {28606, "ISO-8859-16", 0},
    {1250, "CP1250", 0},       {1251, "CP1251", 0},       {1252, "CP1252", 0},
    {1253, "CP1253", 0},       {1254, "CP1254", 0},       {1255, "CP1255", 0},
    {1256, "CP1256", 0},       {1257, "CP1257", 0},       {1258, "CP1258", 0},
    {20866, "KOI8-R", 0},      {21866, "KOI8-U", 0},      {20932, "EUC-JP", 1},
    {949, "CP949", 0},         {936, "CP936", 0},         {54936, "GB18030", 0},
    {950, "CP950", 0},         {932, "CP932", 0},
};

struct Page {
    unsigned int codePage = 0;
    const PageName *name = nullptr;
    bool lead[256] = {};
    // Wine's UTF-16 for each single byte (index b) and each pair (index lead << 8 | trail).
    std::map<unsigned int, std::vector<unsigned int>> units;
};

[[noreturn]] void Fail(const char *what, unsigned int a = 0, unsigned int b = 0)
{
    fprintf(stderr, "codepage_data_gen: %s (%X %X)\n", what, a, b);
    exit(1);
}

// The converters opened so far, by name; closed at the end.
std::map<std::string, iconv_t> Open;

// One conversion by iconv to code points; false unless it gives exactly one.
bool IconvOne(const char *from, const unsigned char *bytes, size_t length, unsigned int *out)
{
    iconv_t &cd = Open[from];
    if (!cd)
        cd = iconv_open("UTF-32LE", from);
    if (cd == (iconv_t)-1)
        Fail("iconv cannot open a code page");
    unsigned char result[32];
    char *in = (char *)bytes;
    size_t inLeft = length;
    char *outp = (char *)result;
    size_t outLeft = sizeof result;
    iconv(cd, 0, 0, 0, 0);
    if (iconv(cd, &in, &inLeft, &outp, &outLeft) == (size_t)-1 || inLeft != 0)
        return false;
    if (iconv(cd, 0, 0, &outp, &outLeft) == (size_t)-1)
        return false;
    if (sizeof result - outLeft != 4)
        return false;
    *out = result[0] | result[1] << 8 | result[2] << 16 | (unsigned int)result[3] << 24;
    return true;
}

// What the POSIX layer makes of one unit before any override, as codepage_posix.cpp does it.
unsigned int BaseUnit(const Page &page, unsigned int unit, unsigned int defaultChar)
{
    if (unit < 0x80)
        return unit;
    unsigned char bytes[3];
    size_t length = 0;
    if (unit > 0xFF) {
        unsigned int lead = unit >> 8;
        unsigned int trail = unit & 0xFF;
        if (page.name->jisX0212Trail && trail >= 0x21 && trail <= 0x7E) {
            bytes[length++] = 0x8F;
            bytes[length++] = (unsigned char)lead;
            bytes[length++] = (unsigned char)(trail | 0x80);
        } else {
            bytes[length++] = (unsigned char)lead;
            bytes[length++] = (unsigned char)trail;
        }
    } else {
        bytes[length++] = (unsigned char)unit;
    }
    unsigned int point;
    return IconvOne(page.name->iconvName, bytes, length, &point) ? point : defaultChar;
}

// Code point to code page 932 as iconv gives it, '?' where it has none ("" marks a point
// above the BMP: the POSIX layer writes one '?' per UTF-16 half).
std::string IconvTo932(unsigned int point)
{
    if (point < 0x80)
        return std::string(1, (char)point);
    if (point > 0xFFFF)
        return "??";
    iconv_t &cd = Open["to CP932"];
    if (!cd)
        cd = iconv_open("CP932", "UTF-32LE");
    unsigned char in[4] = {(unsigned char)point, (unsigned char)(point >> 8), 0, 0};
    char out[8];
    char *inp = (char *)in;
    size_t inLeft = 4;
    char *outp = out;
    size_t outLeft = sizeof out;
    iconv(cd, 0, 0, 0, 0);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == (size_t)-1 || inLeft != 0)
        return "?";
    return std::string(out, (size_t)(outp - out));
}

std::vector<unsigned int> ParseHex(char *text)
{
    std::vector<unsigned int> values;
    char *p = text;
    for (;;) {
        while (*p == ' ')
            p++;
        if (!*p || *p == '\n' || *p == ':')
            break;
        values.push_back((unsigned int)strtoul(p, &p, 16));
    }
    return values;
}

unsigned int PackBytes(const std::string &bytes)
{
    if (bytes.size() == 1)
        return (unsigned char)bytes[0];
    if (bytes.size() == 2)
        return (unsigned int)(unsigned char)bytes[0] << 8 | (unsigned char)bytes[1];
    Fail("a code page 932 result of other than one or two bytes", (unsigned int)bytes.size());
}

} // namespace

int main(int argc, char **argv)
{
    const char *wineVersion = argc > 1 ? argv[1] : "Wine";
    std::vector<Page> pages;
    std::vector<unsigned int> lacking;
    std::map<unsigned int, std::string> wide; // Wine's code page 932 bytes per UTF-16 unit
    char line[512];
    while (fgets(line, sizeof line, stdin)) {
        char *p = line;
        if (!strncmp(p, "acp ", 4)) {
            if (strtoul(p + 4, 0, 10) != 932)
                Fail("the probe ran with an ANSI code page other than 932");
        } else if (!strncmp(p, "page ", 5)) {
            unsigned int cp = (unsigned int)strtoul(p + 5, &p, 10);
            if (strstr(p, "lacking")) {
                lacking.push_back(cp);
                continue;
            }
            Page page;
            page.codePage = cp;
            for (const PageName &name : Names)
                if (name.codePage == cp)
                    page.name = &name;
            if (!page.name)
                Fail("a code page without an iconv name", cp);
            pages.push_back(page);
        } else if (!strncmp(p, "lead ", 5)) {
            strtoul(p + 5, &p, 10);
            pages.back().lead[strtoul(p, 0, 16) & 0xFF] = true;
        } else if (!strncmp(p, "map ", 4)) {
            strtoul(p + 4, &p, 10);
            char *colon = strchr(p, ':');
            std::vector<unsigned int> bytes = ParseHex(p);
            std::vector<unsigned int> units = ParseHex(colon + 1);
            unsigned int key = bytes.size() == 1 ? bytes[0] : bytes[0] << 8 | bytes[1];
            pages.back().units[key] = units;
        } else if (!strncmp(p, "wide ", 5)) {
            unsigned int unit = (unsigned int)strtoul(p + 5, &p, 16);
            std::vector<unsigned int> bytes = ParseHex(strchr(p, ':') + 1);
            std::string text;
            for (unsigned int b : bytes)
                text += (char)b;
            wide[unit] = text;
        }
    }
    if (pages.empty() || wide.size() != 0xFFFF)
        Fail("the probe's output is incomplete");

    // UTF-16 to code page 932: Wine's best-fit forms and other departures from iconv.
    std::map<unsigned int, std::string> bestFit;
    for (const auto &entry : wide)
        if (entry.second != IconvTo932(entry.first))
            bestFit[entry.first] = entry.second;
    auto to932 = [&](unsigned int point) {
        auto found = bestFit.find(point);
        return found != bestFit.end() ? found->second : IconvTo932(point);
    };

    struct Override {
        unsigned int codePage, unit, point;
    };
    std::vector<Override> overrides;
    std::vector<unsigned int> defaults;
    for (const Page &page : pages) {
        // Units split as the POSIX layer splits them: a lead byte takes the byte after it
        // unless that is NUL; a lone lead byte is a unit of its own.
        for (unsigned int lead = 1; lead < 256; lead++) {
            if (!page.lead[lead])
                continue;
            const std::vector<unsigned int> &alone = page.units.at(lead);
            const std::vector<unsigned int> &withNul = page.units.at(lead << 8);
            if (alone.size() != 1 || withNul.size() != 2 || withNul[0] != alone[0] || withNul[1])
                Fail("a lead byte before NUL is not a unit of its own", page.codePage, lead);
        }
        // The default character: what Wine gives most often where iconv gives nothing, when it
        // gives it more than once ('?' otherwise).
        std::map<unsigned int, int> votes;
        for (const auto &entry : page.units) {
            if ((entry.first & 0xFF) == 0 && entry.first > 0xFF)
                continue;
            if (entry.second.size() != 1)
                Fail("a unit that is not one UTF-16 unit", page.codePage, entry.first);
            if (BaseUnit(page, entry.first, 0xFFFFFFFF) == 0xFFFFFFFF)
                votes[entry.second[0]]++;
        }
        unsigned int defaultChar = '?';
        int best = 1;
        for (const auto &vote : votes)
            if (vote.second > best) {
                best = vote.second;
                defaultChar = vote.first;
            }
        defaults.push_back(defaultChar);
        for (const auto &entry : page.units) {
            if ((entry.first & 0xFF) == 0 && entry.first > 0xFF)
                continue;
            unsigned int wine = entry.second[0];
            unsigned int base = BaseUnit(page, entry.first, defaultChar);
            if (wine == base)
                continue;
            if (page.codePage != 932 && to932(wine) == to932(base))
                continue;
            overrides.push_back({page.codePage, entry.first, wine});
        }
    }

    printf(
        "// Generated by tools/make-codepage-data; do not edit. What %s gives for the code pages\n"
        "// of the MIME charset table, where glibc %s's iconv gives otherwise: the POSIX\n"
        "// platform layer converts with iconv and corrects it by these tables, so that both\n"
        "// builds write the same bytes. Remake it after a change of either (the charset\n"
        "// differential of make check fails when they drift apart).\n\n",
        wineVersion, gnu_get_libc_version());
    printf("// Code pages Wine lacks, which the POSIX layer lacks too:");
    for (unsigned int cp : lacking)
        printf(" %u", cp);
    printf(".\n\n");

    printf(
        "// Each code page: its number, iconv's name, what a unit iconv cannot convert becomes,\n"
        "// whether a lead byte with a trail byte 21-7E stands for a JIS X 0212 character\n"
        "// (converted as EUC-JP 8F, lead, trail | 80), and its lead bytes as a bitmap.\n");
    printf("static const PosixCodePage CodePages[] = {\n");
    for (size_t i = 0; i < pages.size(); i++) {
        const Page &page = pages[i];
        printf("    {%u, \"%s\", 0x%04X, %d, {", page.codePage, page.name->iconvName, defaults[i],
               page.name->jisX0212Trail);
        for (int byte = 0; byte < 32; byte++) {
            unsigned int bits = 0;
            for (int bit = 0; bit < 8; bit++)
                if (page.lead[byte * 8 + bit])
                    bits |= 1u << bit;
            printf("%s0x%02X", byte ? "," : "", bits);
        }
        printf("}},\n");
    }
    printf("};\n\n");

    // Runs of units whose UTF-16 units follow one another are kept as one range.
    std::vector<Override> sorted = overrides;
    std::sort(sorted.begin(), sorted.end(), [](const Override &a, const Override &b) {
        return a.codePage != b.codePage ? a.codePage < b.codePage : a.unit < b.unit;
    });
    struct Range {
        unsigned int codePage, first, last, point;
    };
    std::vector<Range> ranges;
    for (const Override &o : sorted) {
        if (!ranges.empty()) {
            Range &r = ranges.back();
            if (r.codePage == o.codePage && o.unit == r.last + 1 &&
                o.point == r.point + (o.unit - r.first)) {
                r.last = o.unit;
                continue;
            }
        }
        ranges.push_back({o.codePage, o.unit, o.unit, o.point});
    }
    printf(
        "// Units whose conversion differs from iconv's: code page, first and last unit (a byte,\n"
        "// or lead << 8 | trail), the UTF-16 unit Windows gives for the first; each further\n"
        "// unit of the range gives the next one. Sorted by code page and unit.\n");
    printf("static const PosixUnitOverride UnitOverrides[] = {\n");
    for (size_t i = 0; i < ranges.size(); i++)
        printf("%s{%u, 0x%04X, 0x%04X, 0x%04X},%s", i % 3 ? " " : "    ", ranges[i].codePage,
               ranges[i].first, ranges[i].last, ranges[i].point,
               i % 3 == 2 || i + 1 == ranges.size() ? "\n" : "");
    printf("};\n\n");

    printf(
        "// UTF-16 units whose code page 932 form differs from iconv's (Windows' best-fit forms\n"
        "// among them): unit, bytes (one, or first << 8 | second). Sorted by unit.\n");
    printf("static const PosixBestFit BestFit932[] = {\n");
    size_t i = 0;
    for (const auto &entry : bestFit) {
        printf("%s{0x%04X, 0x%04X},%s", i % 6 ? " " : "    ", entry.first, PackBytes(entry.second),
               i % 6 == 5 || i + 1 == bestFit.size() ? "\n" : "");
        i++;
    }
    printf("};\n");
    fprintf(stderr,
            "codepage_data_gen: %zu code pages, %zu lacking, %zu units overridden in %zu ranges, "
            "%zu best-fit units\n",
            pages.size(), lacking.size(), overrides.size(), ranges.size(), bestFit.size());
    for (const auto &entry : Open)
        iconv_close(entry.second);
    return 0;
}
