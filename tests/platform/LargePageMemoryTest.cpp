// Large-page blocks: aligned to their size, zero-filled and writable, and several alive at
// once without overlapping.
#include "platform/LargePageMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

// Allocates three blocks, checks each for alignment and for zeros at its first, middle and last
// byte, then fills it with its own number. The blocks stay allocated until a second pass has read
// those numbers back from both ends.
TEST(LargePageMemoryTest, BlocksAreAlignedZeroFilledAndApart)
{
    constexpr size_t kSize = platform::kLargePageBlockSize;
    std::vector<uint8_t*> blocks;
    for (int32_t i = 0; i < 3; ++i)
    {
        auto* block = static_cast<uint8_t*>(platform::AllocateLargePageBlock());
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kSize, 0u);
        for (size_t at : {size_t(0), kSize / 2, kSize - 1})
            EXPECT_EQ(block[at], 0) << at;
        // The fills are 1, 2 and 3, so a later block overlapping an earlier one would change a
        // byte read back below.
        std::memset(block, i + 1, kSize);
        blocks.push_back(block);
    }
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        EXPECT_EQ(blocks[i][0], uint8_t(i + 1));
        EXPECT_EQ(blocks[i][kSize - 1], uint8_t(i + 1));
        platform::FreeLargePageBlock(blocks[i]);
    }
    platform::FreeLargePageBlock(nullptr);
}
