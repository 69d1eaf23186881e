// SortUniqueByAddress against a plain sort and unique, over lists that take each of its
// ways: short, close together, spread over many small maps, spread too wide for maps (the
// radix sort), one pointer only, and unaligned.
#include "scene/AddressOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

TEST(AddressOrder, PointersComeOutSortedOnceEachWhateverTheirSpread)
{
    // Only addresses are taken, never the bytes: the pool is left untouched.
    constexpr size_t kPool = size_t(1) << 28;
    const std::unique_ptr<uint8_t[]> pool(new uint8_t[kPool]);
    struct Case
    {
        const char* label;
        size_t count;
        // Picks fall on multiples of `stride` bytes below `span`.
        size_t span;
        size_t stride;
    };
    const Case cases[] = {
        {"short list", 100, 4096, 8},
        {"close together", 5000, 20000 * 8, 8},
        {"spread over many maps", 600, size_t(1) << 23, 8},
        {"spread too wide for maps", 300, kPool, 8},
        {"one pointer", 300, 1, 8},
        {"unaligned, close", 3000, 4000, 1},
        {"unaligned, too wide for maps", 3000, kPool, 1},
    };
    std::mt19937 random(9);
    for (const Case& c : cases)
    {
        std::uniform_int_distribution<size_t> pick(0, (c.span - 1) / c.stride);
        std::vector<uint8_t*> items;
        for (size_t i = 0; i < c.count; ++i)
            items.push_back(pool.get() + pick(random) * c.stride);
        // Every fourth one again, so that repeats are many.
        for (size_t i = 0; i < c.count; i += 4)
            items.push_back(items[i]);
        std::shuffle(items.begin(), items.end(), random);
        std::vector<uint8_t*> expected = items;
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        SortUniqueByAddress(items);
        EXPECT_EQ(items, expected) << c.label;
    }
    std::vector<uint8_t*> empty;
    SortUniqueByAddress(empty);
    EXPECT_TRUE(empty.empty());
}
