// Section timers for the statistics panels (CPerfCounter) and a meter that turns a
// running total into a rate over fixed periods (CRatioMeter).
#pragma once

#include "core/GameTime.h"

#include <cstdint>

// Measures time spent inside sections. Nested sections count the outermost one once.
// Not locked: a counter belongs to one thread.
class CPerfCounter
{
public:
    // Disabled, with its reference time at the universal time now.
    CPerfCounter();

    void Begin();
    // An End without its Begin is ignored rather than leaving the depth negative, which
    // would stop the counter from ever timing again.
    void End();

    // Accumulated section time in seconds since the last read-out; clears it. 0 when
    // disabled.
    double TakeSeconds();
    // Share of the time since the last read-out spent inside sections; clears it. 0 when
    // disabled or when no time has passed.
    double TakeFraction();

    // Switching on or off starts a fresh measurement: an open section is dropped and the
    // reference time becomes now, so a section straddling the switch is never counted.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }

private:
    CGameTime m_referenceTime;
    CGameTime m_startTime;
    CGameTime m_accumulated;
    int32_t m_depth = 0;
    bool m_enabled = false;
};

// Rate of a running total over fixed periods of the universal time. Update takes the
// total; once the current period has ended the ratio becomes the growth of the total per
// second since that period began, and the period moves forward by whole periods until it
// contains the present.
class CRatioMeter
{
public:
    // A period shorter than one tick is taken as one tick.
    explicit CRatioMeter(int64_t periodTicks);

    void Update(double value);
    // The last ratio, 0 while disabled.
    double GetRatio() const;

    // Enabling starts a new period now, measuring from `referenceValue`.
    void SetEnabled(bool enabled, double referenceValue = 0.0);
    bool IsEnabled() const { return m_enabled; }

private:
    int64_t m_periodTicks;
    CGameTime m_periodStart;
    CGameTime m_periodEnd;
    double m_referenceValue = 0.0;
    double m_lastRatio = 0.0;
    bool m_enabled = false;
};
