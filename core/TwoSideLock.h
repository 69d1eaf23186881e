// CTwoSideLock: Peterson's lock between exactly two fixed threads. gSoundEngineLock
// guards the sound data the sound thread (its first side) shares with the game thread
// (its second side).
#pragma once

#include <atomic>
#include <cstdint>

class CTwoSideLock
{
public:
    static constexpr uint8_t kFirstWants = 0x01;
    static constexpr uint8_t kSecondWants = 0x02;
    // Set when the first side asks (it yields the turn), cleared when the second asks.
    static constexpr uint8_t kTurn = 0x04;

    // Clears the three flags.
    void Reset() { m_flags.store(0); }

    void LockFirst();
    void UnlockFirst() { m_flags.fetch_and(static_cast<uint8_t>(~kFirstWants)); }
    void LockSecond();
    void UnlockSecond() { m_flags.fetch_and(static_cast<uint8_t>(~kSecondWants)); }

    uint8_t GetFlags() const { return m_flags.load(); }

private:
    // Every change is one sequentially consistent read-modify-write, so one side's update
    // never overwrites the other's and each side sees the other's latest writes.
    std::atomic<uint8_t> m_flags{0};
};

extern CTwoSideLock gSoundEngineLock;
