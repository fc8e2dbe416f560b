// Decoding throughput: DecodeHeaderValue over a corpus of typical Japanese header values,
// JisToShiftJis next to glibc's ISO-2022-JP to CP932 converter on the same bytes, and a
// 1 MiB (and a 2 MiB) Subject of unclosed "=?a" pieces, which must decode in time linear in
// its length.
//   decode_bench [--write-jis path]   (writes the JIS text, for timing the iconv command)
#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "import/jis_convert.h"
#include "import/mime_decode.h"
#include "platform/platform.h"

namespace
{

// Generates repeatable JIS text and mail header values, times the project's decoders over them,
// and times iconv on the same JIS bytes for comparison. The generators draw from one shared seed,
// so the order of their calls decides the data. Repeated timings go through BestSeconds, while the
// long unclosed subjects are timed once each. The exit status is 0 only if the JIS conversion is
// at least as fast as iconv and the 1 MiB subject decodes in under a second.
double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// A fixed start gives the same inputs on every run, so timings can be compared. An added or
// removed draw changes everything generated after it.
unsigned int Seed = 12345;

// Returns 0 to n - 1, so n must not be 0. The multiplication wraps, which is defined for unsigned
// values, and the shift drops the low bits, which repeat soonest in such a generator.
unsigned int Below(unsigned int n)
{
    Seed = Seed * 1103515245u + 12345u;
    return (Seed >> 8) % n;
}

// Kanji rows 16-46 and the hiragana row: every code there is assigned, so iconv accepts all.
void AppendKanjiRun(std::string &text, unsigned int count)
{
    // This escape switches to two-byte JIS X 0208, and the one after the loop returns to ASCII, so
    // runs can be joined to plain text on either side.
    text += "\x1b$B";
    for (unsigned int i = 0; i < count; i++) {
        if (Below(4) == 0) {
            // Lead byte of the hiragana row, with trail bytes 0x21 to 0x73, the assigned part of
            // that row.
            text += (char)0x24;
            text += (char)(0x21 + Below(0x53));
        } else {
            // Lead bytes 0x30 to 0x4E are rows 16 to 46 (0x4E - 0x20 = 46), and the trail bytes
            // span the full 0x21 to 0x7E.
            text += (char)(0x30 + Below(0x1F));
            text += (char)(0x21 + Below(0x5E));
        }
    }
    text += "\x1b(B";
}

// Adds whole lines until the size is reached, so the result may run a little past bytes but is not
// cut inside a character or an escape.
std::string JisText(size_t bytes)
{
    std::string text;
    while (text.size() < bytes) {
        unsigned int segments = 1 + Below(4);
        for (unsigned int s = 0; s < segments; s++) {
            if (Below(3) == 0) {
                // Printable ASCII, 0x20 to 0x7E. The length is drawn once, when the loop starts.
                for (unsigned int i = 1 + Below(16); i > 0; i--)
                    text += (char)(0x20 + Below(0x5F));
            } else {
                AppendKanjiRun(text, 2 + Below(20));
            }
        }
        text += "\r\n";
    }
    return text;
}

std::string Base64(const std::string &bytes)
{
    static const char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned int v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                         (unsigned char)bytes[i + 2];
        out += Alphabet[v >> 18];
        out += Alphabet[(v >> 12) & 63];
        out += Alphabet[(v >> 6) & 63];
        out += Alphabet[v & 63];
    }
    // One byte left over: "M" is 0x4D, v is 0x4D0000, and the top two groups are 19 and 16, giving
    // "TQ==".
    if (i + 1 == bytes.size()) {
        unsigned int v = (unsigned char)bytes[i] << 16;
        out += Alphabet[v >> 18];
        out += Alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned int v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += Alphabet[v >> 18];
        out += Alphabet[(v >> 12) & 63];
        out += Alphabet[(v >> 6) & 63];
        out += "=";
    }
    return out;
}

// Subjects and From values as Japanese mailers write them: ISO-2022-JP B words (some split
// over two words), UTF-8 B words, Q words, raw JIS and plain ASCII.
std::vector<std::string> HeaderCorpus(size_t bytes)
{
    std::vector<std::string> values;
    size_t total = 0;
    while (total < bytes) {
        std::string value;
        switch (Below(5)) {
        case 0: {
            std::string jis;
            AppendKanjiRun(jis, 4 + Below(12));
            value = "Re: =?ISO-2022-JP?B?" + Base64(jis) + "?=";
            break;
        }
        case 1: {
            // Each half carries its own escapes, so each encoded word begins and ends in ASCII.
            // The fold between the words is white space a decoder must drop.
            std::string a, b;
            AppendKanjiRun(a, 3 + Below(8));
            AppendKanjiRun(b, 3 + Below(8));
            value = "=?iso-2022-jp?B?" + Base64(a) + "?=\r\n =?iso-2022-jp?B?" + Base64(b) +
                    "?= <user@example.jp>";
            break;
        }
        case 2: {
            std::string utf8;
            for (unsigned int i = 4 + Below(12); i > 0; i--)
                utf8 += "\xe3\x81\x82"; // あ
            value = "[ml:01234] =?UTF-8?B?" + Base64(utf8) + "?=";
            break;
        }
        case 3:
            value = "=?ISO-8859-1?Q?Caf=E9_cr=E8me_br=FBl=E9e?= and more text";
            break;
        default:
            AppendKanjiRun(value, 6 + Below(10));
            value = "Subject text " + value + " tail";
            break;
        }
        total += value.size();
        values.push_back(value);
    }
    return values;
}

// Runs `body` until at least 0.3 s have passed, three times; returns the best seconds per run.
double BestSeconds(const std::function<void()> &body)
{
    // The fastest round counts, as it is the least disturbed by other load. A body taking 0.12 s
    // runs three times per round, and 0.36 / 3 gives 0.12 s.
    double best = 1e30;
    for (int round = 0; round < 3; round++) {
        long runs = 0;
        double start = Now();
        double elapsed;
        do {
            body();
            runs++;
            elapsed = Now() - start;
        } while (elapsed < 0.3);
        if (elapsed / (double)runs < best)
            best = elapsed / (double)runs;
    }
    return best;
}

double MegabytesPerSecond(size_t bytes, double seconds)
{
    return (double)bytes / (1024.0 * 1024.0) / seconds;
}

// The length rounds up to a multiple of 3, so 1 MiB becomes 1048578 bytes. Nothing in it is a
// complete encoded word, so the decoded text must equal the input; that comparison is outside the
// timed span.
double UnclosedSubjectSeconds(size_t bytes)
{
    std::string subject;
    while (subject.size() < bytes)
        subject += "=?a";
    double start = Now();
    char *decoded = DecodeHeaderValue(subject.c_str());
    double seconds = Now() - start;
    if (!decoded || strcmp(decoded, subject.c_str()) != 0)
        fprintf(stderr, "decode_bench: the =?a subject did not decode to itself\n");
    OsFree(decoded);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    std::string jis = JisText(8 << 20);
    if (argc > 2 && strcmp(argv[1], "--write-jis") == 0) {
        FILE *file = fopen(argv[2], "wb");
        // fclose is tested too, since buffered bytes may fail to reach the disk only then.
        if (!file || fwrite(jis.data(), 1, jis.size(), file) != jis.size() || fclose(file) != 0) {
            fprintf(stderr, "decode_bench: cannot write %s\n", argv[2]);
            return 1;
        }
    }

    // Two-byte characters stay two bytes and the escapes drop out, so the output needs no more
    // room than the input, plus one byte for a terminator.
    std::vector<char> out(jis.size() + 1);
    double ours = BestSeconds([&] { JisToShiftJis(jis.c_str(), out.data()); });

    iconv_t cd = iconv_open("CP932", "ISO-2022-JP");
    if (cd == (iconv_t)-1) {
        fprintf(stderr, "decode_bench: no ISO-2022-JP converter in iconv\n");
        return 1;
    }
    std::vector<char> iconvOut(jis.size() + 16);
    bool iconvOk = true;
    double theirs = BestSeconds([&] {
        // iconv advances these pointers and counts as it works, so each run needs fresh ones.
        char *in = (char *)jis.data();
        size_t inLeft = jis.size();
        char *outp = iconvOut.data();
        size_t outLeft = iconvOut.size();
        // A call without input puts the descriptor back in its initial shift state, so no run
        // inherits the state of the one before.
        iconv(cd, 0, 0, 0, 0);
        if (iconv(cd, &in, &inLeft, &outp, &outLeft) == (size_t)-1)
            iconvOk = false;
    });
    iconv_close(cd);
    if (!iconvOk)
        fprintf(stderr, "decode_bench: iconv rejected the generated text\n");

    std::vector<std::string> corpus = HeaderCorpus(4 << 20);
    size_t corpusBytes = 0;
    for (const std::string &value : corpus)
        corpusBytes += value.size();
    // Freeing each result is part of the measured time.
    double headers = BestSeconds([&] {
        for (const std::string &value : corpus)
            OsFree(DecodeHeaderValue(value.c_str()));
    });

    double ourRate = MegabytesPerSecond(jis.size(), ours);
    double iconvRate = MegabytesPerSecond(jis.size(), theirs);
    printf("JIS to Shift_JIS     %8.1f MB/s   iconv ISO-2022-JP to CP932 %8.1f MB/s   "
           "ratio %.2f (floor 1.00)\n",
           ourRate, iconvRate, ourRate / iconvRate);
    printf("header decoding      %8.1f MB/s   (%zu values, %.1f MiB)\n",
           MegabytesPerSecond(corpusBytes, headers), corpus.size(),
           (double)corpusBytes / (1024.0 * 1024.0));
    // Doubling the length shows the growth: linear work takes about twice as long, quadratic work
    // about four times.
    double one = UnclosedSubjectSeconds(1 << 20);
    double two = UnclosedSubjectSeconds(2 << 20);
    printf("1 MiB \"=?a\" subject  %8.1f ms      2 MiB %.1f ms (linear: about twice)\n",
           one * 1000.0, two * 1000.0);
    return ourRate >= iconvRate && one < 1.0 ? 0 : 1;
}
