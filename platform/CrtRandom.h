// A 15-bit linear congruential pseudo-random generator (state * 214013 + 2531011, bits
// 16..30 drawn). Data and scripts were tuned against its exact sequence, so every user
// draws through this one step: seeded with 1 it yields 41, 18467, 6334, ...
#pragma once

#include <cstdint>

namespace platform
{

constexpr int kCrtRandMax = 0x7FFF;

// Advances state and returns the new 15-bit value (0..kCrtRandMax).
inline int CrtRandNext(uint32_t& state)
{
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & kCrtRandMax);
}

// A seeded stream of its own, for callers that must not disturb each other's sequence.
class CrtRandom
{
public:
    explicit CrtRandom(uint32_t seed = 1) : m_state(seed) {}

    void Seed(uint32_t seed) { m_state = seed; }
    uint32_t GetState() const { return m_state; }
    int Next() { return CrtRandNext(m_state); }

private:
    uint32_t m_state;
};

// The process-wide rand/srand pair. The state is per thread: each thread starts at seed 1
// and seeding affects only the calling thread, so threads never race on it and never see
// each other's draws.
void CrtSrand(uint32_t seed);
int CrtRand();
// The calling thread's generator behind CrtRand and CrtSrand, for loops that draw many
// numbers: drawing through it inline continues the same sequence without a call per draw.
CrtRandom& ThreadCrtRandom();

} // namespace platform
