// Differential check of JisToShiftJis against glibc's converter: generates seeded, valid
// ISO-2022-JP text (every JIS X 0208 character glibc knows, kana rows included, ASCII runs,
// ESC $ @ and ESC $ B kanji runs, ESC ( J Roman runs), converts it with
// `iconv -f ISO-2022-JP -t CP932`, and compares line by line. Exits 1 on any mismatch.
//   jis_differential [lines [seed]]
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "import/jis_convert.h"
#include "tools/seeded_random.h"

namespace
{

// The JIS X 0208 codes glibc converts to CP932, as hi << 8 | lo. Only acceptance is asked of
// glibc here; what it converts them to is compared later.
std::vector<unsigned int> KnownCodes()
{
    std::vector<unsigned int> codes;
    iconv_t cd = iconv_open("CP932", "ISO-2022-JP");
    // An empty list is the failure signal here; main rejects it through its minimum of 6000 codes.
    if (cd == (iconv_t)-1)
        return codes;
    for (unsigned int hi = 0x21; hi <= 0x7E; hi++) {
        for (unsigned int lo = 0x21; lo <= 0x7E; lo++) {
            // The pair is wrapped in a complete text that enters kanji mode and returns to ASCII:
            // code 0x3021 gives 1B 24 42 30 21 1B 28 42, exactly eight bytes.
            char in[8] = {0x1B, '$', 'B', (char)hi, (char)lo, 0x1B, '(', 'B'};
            char out[16];
            char *inp = in;
            char *outp = out;
            size_t inLeft = sizeof in;
            size_t outLeft = sizeof out;
            // Resets the descriptor to its initial state. A rejected pair stops the conversion
            // while still in kanji mode, and that state would otherwise carry over into the next
            // probe.
            iconv(cd, 0, 0, 0, 0);
            if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != (size_t)-1 && inLeft == 0)
                codes.push_back(hi << 8 | lo);
        }
    }
    iconv_close(cd);
    return codes;
}

void AppendKanji(std::string &line, unsigned int code)
{
    // High byte first, so 0x3021 is appended as 0x30 0x21. The caller must already have written
    // the escape that starts a kanji run.
    line += (char)(code >> 8);
    line += (char)(code & 0xFF);
}

void AppendAsciiRun(std::string &line, unsigned int length)
{
    // Below(0x5F) gives 0 to 0x5E, so the bytes run from space to 0x7E. No newline or ESC can
    // appear, which would split the line or start an unintended escape sequence.
    for (unsigned int i = 0; i < length; i++)
        line += (char)(0x20 + Below(0x5F));
}

// One line of random segments, ending in ASCII as ISO-2022-JP requires.
std::string RandomLine(const std::vector<unsigned int> &codes)
{
    std::string line;
    unsigned int segments = 1 + Below(6);
    for (unsigned int s = 0; s < segments; s++) {
        switch (Below(3)) {
        case 0:
            AppendAsciiRun(line, 1 + Below(20));
            break;
        case 1: {
            line += Below(4) == 0 ? "\x1b$@" : "\x1b$B";
            unsigned int count = 1 + Below(16);
            // The list must not be empty, since Below would then divide by zero; main has checked
            // its size before any line is generated.
            for (unsigned int i = 0; i < count; i++)
                AppendKanji(line, codes[Below((unsigned int)codes.size())]);
            line += "\x1b(B";
            break;
        }
        default:
            line += "\x1b(J";
            // The length, 1 to 12, is drawn once in the initialiser; counting down avoids a new
            // draw on each pass.
            for (unsigned int i = 1 + Below(12); i > 0; i--)
                line += (char)(0x21 + Below(0x5E));
            line += "\x1b(B";
            break;
        }
    }
    return line;
}

bool WriteWhole(const char *path, const std::string &bytes)
{
    FILE *file = fopen(path, "wb");
    if (!file)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write,
    // and an error while flushing also counts as failure.
    return fclose(file) == 0 && ok;
}

bool RunIconv(const char *path, std::string &out)
{
    std::string command = std::string("iconv -f ISO-2022-JP -t CP932 '") + path + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    // A non-zero exit status of the command fails the run, even though partial output may already
    // be in out.
    return pclose(pipe) == 0;
}

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    size_t end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Only a non-empty remainder becomes a line, so "a\nb\n" gives two lines, not three.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::string Hex(const std::string &bytes)
{
    std::string hex;
    char pair[4];
    // The unsigned type keeps bytes from 0x80 up from being sign-extended: 0x88 prints as "88 ",
    // which with its terminator just fills pair.
    for (unsigned char c : bytes) {
        snprintf(pair, sizeof pair, "%02X ", c);
        hex += pair;
    }
    return hex;
}

} // namespace

int main(int argc, char **argv)
{
    long randomLines = argc > 1 ? atol(argv[1]) : 20000;
    // Setting the low bit keeps the state from being zero, where xorshift would stay forever.
    // Seeds 2 and 3 therefore give the same run.
    if (argc > 2)
        Seed = strtoull(argv[2], 0, 0) | 1;

    std::vector<unsigned int> codes = KnownCodes();
    if (codes.size() < 6000) {
        fprintf(stderr, "jis_differential: glibc knows only %zu JIS X 0208 codes\n", codes.size());
        return 1;
    }

    // First every known code, 94 to a line, then random lines.
    std::vector<std::string> lines;
    for (size_t i = 0; i < codes.size(); i += 94) {
        std::string line = "\x1b$B";
        for (size_t j = i; j < i + 94 && j < codes.size(); j++)
            AppendKanji(line, codes[j]);
        lines.push_back(line + "\x1b(B");
    }
    for (long i = 0; i < randomLines; i++)
        lines.push_back(RandomLine(codes));

    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";

    char path[] = "/tmp/jis-differential-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        perror("jis_differential: mkstemp");
        return 1;
    }
    // Only the unique name is needed; WriteWhole reopens the file by its path.
    close(fd);
    std::string converted;
    bool ok = WriteWhole(path, text) && RunIconv(path, converted);
    // Removed before ok is tested, so the failure path leaves no file behind either.
    unlink(path);
    if (!ok) {
        fprintf(stderr, "jis_differential: iconv failed on the generated text\n");
        return 1;
    }

    std::vector<std::string> expected = SplitLines(converted);
    // Lines are paired by index below, so the counts must agree first.
    if (expected.size() != lines.size()) {
        fprintf(stderr, "jis_differential: iconv gave %zu lines for %zu\n", expected.size(),
                lines.size());
        return 1;
    }
    long mismatches = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        // Allows as many output bytes as input bytes plus one; the converter must stay within
        // that.
        std::vector<char> out(lines[i].size() + 1);
        char *end = JisToShiftJis(lines[i].c_str(), out.data());
        std::string ours(out.data(), (size_t)(end - out.data()));
        if (ours == expected[i])
            continue;
        // Every mismatch is counted, but only the first five are printed in full.
        if (++mismatches <= 5)
            fprintf(stderr, "line %zu:\n  input %s\n  iconv %s\n  ours  %s\n", i + 1,
                    Hex(lines[i]).c_str(), Hex(expected[i]).c_str(), Hex(ours).c_str());
    }
    printf("jis-differential: %zu lines, %zu bytes, %zu JIS X 0208 codes: %ld mismatches\n",
           lines.size(), text.size(), codes.size(), mismatches);
    return mismatches ? 1 : 0;
}
