// CTwoSideLock: mutual exclusion between its two sides under heavy contention, and the
// flags each call leaves.
#include <gtest/gtest.h>

#include "core/TwoSideLock.h"

#include <thread>

TEST(TwoSideLockTest, FlagsOfEachCall)
{
    CTwoSideLock lock;
    lock.LockFirst();
    EXPECT_EQ(lock.GetFlags(), CTwoSideLock::kFirstWants | CTwoSideLock::kTurn);
    lock.UnlockFirst();
    EXPECT_EQ(lock.GetFlags(), CTwoSideLock::kTurn);
    lock.LockSecond();
    EXPECT_EQ(lock.GetFlags(), CTwoSideLock::kSecondWants);
    lock.UnlockSecond();
    EXPECT_EQ(lock.GetFlags(), 0);
    lock.LockFirst();
    lock.Reset();
    EXPECT_EQ(lock.GetFlags(), 0);
}

TEST(TwoSideLockTest, KeepsACounterExactUnderTwoThreads)
{
    constexpr int kAdds = 1000000;
    CTwoSideLock lock;
    // Deliberately not atomic: only the lock keeps the two sides' increments apart.
    volatile int64_t counter = 0;
    std::thread first(
        [&]
        {
            for (int i = 0; i < kAdds; ++i)
            {
                lock.LockFirst();
                counter = counter + 1;
                lock.UnlockFirst();
            }
        });
    std::thread second(
        [&]
        {
            for (int i = 0; i < kAdds; ++i)
            {
                lock.LockSecond();
                counter = counter + 1;
                lock.UnlockSecond();
            }
        });
    first.join();
    second.join();
    EXPECT_EQ(counter, 2 * kAdds);
}
