// A paused game clock that a benchmark moves by hand; the pause state and the game time it
// found come back when it goes.
#pragma once

#include "core/GlobalTimer.h"

namespace benchsupport
{
class StillGameClock
{
public:
    StillGameClock() : m_savedPause(gGlobalTimer.GetPauseState()), m_savedTime(gGlobalTimer.GetGameTime())
    {
        gGlobalTimer.SetPauseState(1);
    }
    ~StillGameClock()
    {
        gGlobalTimer.SetGameTime(m_savedTime);
        gGlobalTimer.SetPauseState(m_savedPause);
    }
    StillGameClock(const StillGameClock&) = delete;
    StillGameClock& operator=(const StillGameClock&) = delete;

    static void SetNow(double seconds) { gGlobalTimer.SetGameTime(CGameTime(seconds), false); }

private:
    int m_savedPause;
    CGameTime m_savedTime;
};
} // namespace benchsupport
