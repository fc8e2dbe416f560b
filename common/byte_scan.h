// Counting the bytes of a text that a test picks, fast: the test is run on every byte, in
// blocks, with no branch a byte, so the compiler tests many bytes at once (a search for each
// line's LF stops at every line), and a block is counted only when it holds one.
#ifndef RAVELIN_COMMON_BYTE_SCAN_H
#define RAVELIN_COMMON_BYTE_SCAN_H

enum { ByteScanBlock = 4096 };

// The number of positions i from `from` to `to` - 1 for which test(i) is 1 (test gives 0 or 1
// and may read the bytes next to i); with `firstOnly` 1 as soon as a block holds one.
template <class Test> long CountBytesWhere(long from, long to, Test test, int firstOnly = 0)
{
    long count = 0;
    for (long start = from; start < to; start += ByteScanBlock) {
        long end = to - start > ByteScanBlock ? start + ByteScanBlock : to;
        unsigned char any = 0;
        for (long i = start; i < end; i++)
            any |= (unsigned char)test(i);
        if (!any)
            continue;
        if (firstOnly)
            return 1;
        for (long i = start; i < end; i++)
            count += test(i);
    }
    return count;
}

#endif
