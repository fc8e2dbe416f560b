// Counting the places in a text where one byte follows another, fast: the test is run on every
// byte, in blocks, with no branch a byte, so the compiler tests many bytes at once (a search
// for each line's LF stops at every line), and a block is counted only when it holds one. The
// count is inline: with the pair a constant at each call, the compiler makes a loop for it.
#ifndef RAVELIN_COMMON_BYTE_SCAN_H
#define RAVELIN_COMMON_BYTE_SCAN_H

// Two bytes side by side: `before` (or, with beforeIs 0, any byte but it) then `at` (or, with
// atIs 0, any byte but it).
struct BytePair {
    char before;
    int beforeIs;
    char at;
    int atIs;
};

enum { ByteScanBlock = 4096 };

// 1 when text[i - 1] and text[i] are `pair`, with no branch.
static inline int IsBytePairAt(const char *text, long i, BytePair pair)
{
    return ((text[i - 1] == pair.before) == (pair.beforeIs != 0)) &
           ((text[i] == pair.at) == (pair.atIs != 0));
}

// The number of positions i from `from` (1 or more) to `to` - 1 at which text[i - 1] and
// text[i] are `pair`; with `firstOnly` 1, 1 as soon as there is one.
static inline long CountBytePairs(const char *text, long from, long to, BytePair pair,
                                  int firstOnly)
{
    long count = 0;
    for (long start = from; start < to; start += ByteScanBlock) {
        long end = to - start > ByteScanBlock ? start + ByteScanBlock : to;
        unsigned char any = 0;
        for (long i = start; i < end; i++)
            any |= (unsigned char)IsBytePairAt(text, i, pair);
        if (!any)
            continue;
        if (firstOnly)
            return 1;
        for (long i = start; i < end; i++)
            count += IsBytePairAt(text, i, pair);
    }
    return count;
}

#endif
