// Header scanning on any bytes. The first byte picks a header name; the rest is the text, run
// once NUL-terminated and once through the bounded forms from an exactly-sized block, which
// must agree wherever the text holds no NUL.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "rfc822/header_scan.h"
#include "platform/platform.h"

namespace
{

const char *const Names[] = {"Subject:", "To:", "X-No:", "From:", "Content-Type:", ":", "a"};

void Check(bool ok)
{
    if (!ok)
        abort();
}

// What Taken gives for an absent value. It holds a NUL, which no value taken from a C string
// can, while a header may well say "<null>".
std::string Absent()
{
    return std::string("\0absent", 7);
}

std::string Taken(char *value, long len)
{
    if (!value) {
        Check(len == 0);
        return Absent();
    }
    Check((long)strlen(value) == len);
    std::string s(value);
    OsFree(value);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1 << 16))
        return 0;
    const char *name = Names[data[0] % (sizeof Names / sizeof Names[0])];
    size_t len = size - 1;
    std::string text((const char *)data + 1, len);
    const char *t = text.c_str();
    char *bounded = (char *)malloc(len ? len : 1);
    memcpy(bounded, data + 1, len);
    const char *end = bounded + len;
    bool hasNul = memchr(bounded, 0, len) != 0;

    const char *at = FindHeader(t, nullptr, name);
    const char *atBounded = FindHeader(bounded, end, name);
    if (!hasNul)
        Check((at ? at - t : -1) == (atBounded ? atBounded - bounded : -1));
    if (atBounded) {
        for (int keep = 0; keep <= 1; keep++) {
            long n = MeasureHeaderValue(atBounded, end, keep);
            char *copy = (char *)malloc((size_t)n + 1);
            CopyHeaderValue(atBounded, end, copy, keep);
            Check((long)strlen(copy) <= n);
            if (!hasNul)
                Check((long)strlen(copy) == n);
            free(copy);
        }
    }
    const char *body = FindBody(t, nullptr);
    const char *bodyBounded = FindBody(bounded, end);
    if (!hasNul)
        Check((body ? body - t : -1) == (bodyBounded ? bodyBounded - bounded : -1));
    Check(NextHeaderLine(bounded, end) <= end);
    int number = HeaderInt(t, 0, name, 7);
    int numberBounded = HeaderInt(bounded, end, name, 7);
    if (!hasNul)
        Check(number == numberBounded);

    char *value = 0;
    long n = ExtractHeaderScanned(t, name, &value);
    std::string unfolded = Taken(value, n);
    n = JoinHeadersScanned(t, name, &value);
    std::string joined = Taken(value, n);
    // The first occurrence leads the joined values.
    Check(joined.compare(0, unfolded.size(), unfolded) == 0);

    // The header index finds what the scans find, on the NUL-terminated text and the bounded
    // one alike, for every name.
    HeaderIndex index, indexBounded;
    BuildHeaderIndex(&index, t, 0);
    BuildHeaderIndex(&indexBounded, bounded, end);
    Check((body ? body - t : -1) == (index.body ? index.body - t : -1));
    Check((bodyBounded ? bodyBounded - bounded : -1) ==
          (indexBounded.body ? indexBounded.body - bounded : -1));
    for (const char *other : Names) {
        Check(FindHeaderIndexed(&index, other) == FindHeader(t, nullptr, other));
        Check(FindHeaderIndexed(&indexBounded, other) == FindHeader(bounded, end, other));
        n = ExtractHeaderScanned(t, other, &value);
        std::string scanned = Taken(value, n);
        n = ExtractHeaderIndexed(&index, other, &value);
        Check(Taken(value, n) == scanned);
        n = JoinHeadersScanned(t, other, &value);
        scanned = Taken(value, n);
        n = JoinHeadersIndexed(&index, other, &value);
        Check(Taken(value, n) == scanned);
    }
    FreeHeaderIndex(&index);
    FreeHeaderIndex(&indexBounded);
    free(bounded);
    return 0;
}
