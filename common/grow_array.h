// A heap array that grows. Its owner keeps the block, the items in use and the items allocated
// in fields of its own record; these functions give the block its next size.
#ifndef RAVELIN_COMMON_GROW_ARRAY_H
#define RAVELIN_COMMON_GROW_ARRAY_H

// Returns the number of items an array of `capacity` items grows to so that it holds `needed`:
// half as many again, and at least `first` and `needed`, but never more than fit in a block of
// the heap's signed 32-bit size on the Windows target for items of `itemSize` bytes. Returns
// 0 when `needed` items do not fit there.
long GrowCapacity(long capacity, long needed, long first, long itemSize);

// Returns the heap block `items` of *capacityInOut items of `itemSize` bytes (null and 0 for an
// array not yet allocated) with room for at least `needed` items, as GrowCapacity sizes it,
// and stores its new capacity in *capacityInOut. The items kept are those of the old block;
// the bytes past them are not set. The block may have moved; with room enough already it is
// returned as it is. Returns null when memory runs out or `needed` items cannot fit: the
// block and *capacityInOut are then as they were, and the block is still the caller's.
void *GrowItems(void *items, long *capacityInOut, long needed, long first, long itemSize);

// Resizes the heap block `items` (null for none) to exactly `capacity` items of `itemSize`
// bytes, keeping the items that fit; for an array that must try a smaller step when the heap
// cannot give GrowItems' one. Returns the block, or null when memory runs out or the size does
// not fit (the old block is then unchanged and still the caller's).
void *ResizeItems(void *items, long capacity, long itemSize);

#endif
