// CTwoSideLock: each side announces its wish and gives the turn away in one atomic
// step, then yields while the other side wants the lock and holds the turn.
#include "core/TwoSideLock.h"

#include "platform/Threads.h"

CTwoSideLock gSoundEngineLock;

void CTwoSideLock::LockFirst()
{
    m_flags.fetch_or(static_cast<uint8_t>(kFirstWants | kTurn));
    while ((m_flags.load() & (kSecondWants | kTurn)) == (kSecondWants | kTurn))
        platform::SleepMs(0);
}

void CTwoSideLock::LockSecond()
{
    // Setting the wish and clearing the turn must be one step: cleared first and set
    // later, both sides could pass the test between the two writes.
    uint8_t flags = m_flags.load();
    while (!m_flags.compare_exchange_weak(flags, static_cast<uint8_t>((flags & ~kTurn) | kSecondWants)))
    {
    }
    while ((m_flags.load() & (kFirstWants | kTurn)) == kFirstWants)
        platform::SleepMs(0);
}
