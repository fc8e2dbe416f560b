// The growable array's sizes and its one way to the heap.
#include "common/grow_array.h"

#include "platform/platform.h"

// The largest block, in bytes: the Windows heap takes signed 32-bit sizes.
static const long LargestBlock = 0x7FFFFFFF;

long GrowCapacity(long capacity, long needed, long first, long itemSize)
{
    if (itemSize <= 0 || needed < 0)
        return 0;
    long largest = LargestBlock / itemSize;
    if (needed > largest)
        return 0;
    // Compares before adding, since the sum could overflow a 32-bit long. Capacity 10 grows to 15;
    // capacity 1 stays 1, and the steps below raise it.
    long grown = capacity > largest - capacity / 2 ? largest : capacity + capacity / 2;
    if (grown < first)
        grown = first;
    if (grown < needed)
        grown = needed;
    // Only `first` can still exceed the limit here, as `needed` was checked above.
    return grown > largest ? largest : grown;
}

void *ResizeItems(void *items, long capacity, long itemSize)
{
    // Dividing the limit keeps the product below from overflowing.
    if (itemSize <= 0 || capacity < 0 || capacity > LargestBlock / itemSize)
        return 0;
    return OsRealloc(items, capacity * itemSize);
}

void *GrowItems(void *items, long *capacityInOut, long needed, long first, long itemSize)
{
    if (items && needed <= *capacityInOut)
        return items;
    long capacity = GrowCapacity(*capacityInOut, needed, first, itemSize);
    if (capacity <= 0)
        return 0;
    void *grown = ResizeItems(items, capacity, itemSize);
    // The capacity is stored only after this test, so a failure leaves the caller's block and
    // count matching.
    if (!grown)
        return 0;
    *capacityInOut = capacity;
    return grown;
}
