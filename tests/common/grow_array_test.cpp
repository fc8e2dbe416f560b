// The growable array's sizes and its behaviour when memory runs out.
#include "common/grow_array.h"

#include <string.h>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

TEST(GrowCapacity, GrowsByHalfWithinItsBounds)
{
    struct Case {
        long capacity, needed, first, itemSize, expected;
    } cases[] = {
        {0, 1, 16, 8, 16},                             // an empty array starts at `first`
        {16, 17, 16, 8, 24},                           // then half as many again
        {24, 100, 16, 8, 100},                         // never less than what is needed
        {1, 2, 0, 1, 2},                               // a half of 1 is nothing: the need wins
        {0x7FFFFFF0L, 0x7FFFFFF1L, 0, 1, 0x7FFFFFFFL}, // the largest block caps the growth
        {0, 0x10000000L, 0, 8, 0},                     // more than one block holds
        {0, 1, 0, 0, 0},                               // no item size
    };
    for (const Case &c : cases)
        EXPECT_EQ(GrowCapacity(c.capacity, c.needed, c.first, c.itemSize), c.expected)
            << c.capacity << " " << c.needed;
}

TEST(GrowItems, KeepsItemsAndGrows)
{
    long capacity = 0;
    int *items = (int *)GrowItems(0, &capacity, 1, 4, (long)sizeof(int));
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(capacity, 4);
    for (int i = 0; i < 4; i++)
        items[i] = i + 1;
    EXPECT_EQ(GrowItems(items, &capacity, 4, 4, (long)sizeof(int)), items); // room enough
    items = (int *)GrowItems(items, &capacity, 5, 4, (long)sizeof(int));
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(capacity, 6);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(items[i], i + 1);
    OsFree(items);
}

TEST(GrowItems, LeavesArrayAsItWasWhenMemoryRunsOut)
{
    long capacity = 0;
    char *items = (char *)GrowItems(0, &capacity, 3, 3, 1);
    ASSERT_NE(items, nullptr);
    memcpy(items, "abc", 3);
    OsInjectFault(OsFaultAlloc, 1, 0);
    EXPECT_EQ(GrowItems(items, &capacity, 4, 3, 1), nullptr);
    OsClearFaults();
    EXPECT_EQ(capacity, 3);
    EXPECT_EQ(memcmp(items, "abc", 3), 0);
    EXPECT_EQ(GrowItems(items, &capacity, 0x7FFFFFFFL / 2 + 1, 0, 2), nullptr); // cannot fit
    EXPECT_EQ(capacity, 3);
    OsFree(items);
}

TEST(ResizeItems, GivesExactSizeOrNull)
{
    char *items = (char *)ResizeItems(0, 2, 1);
    ASSERT_NE(items, nullptr);
    items[0] = 'x';
    items = (char *)ResizeItems(items, 5, 1);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items[0], 'x');
    EXPECT_EQ(ResizeItems(items, -1, 1), nullptr);
    OsFree(items);
}
