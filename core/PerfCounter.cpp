// Section timing over the universal time of the global timer.
#include "core/PerfCounter.h"

#include "core/GlobalTimer.h"

CPerfCounter::CPerfCounter() : m_referenceTime(gGlobalTimer.GetUniversalTime()) {}

void CPerfCounter::Begin()
{
    if (!m_enabled)
        return;
    // Only the outermost Begin takes the time: Begin at 10, Begin at 12, End at 15 and End at 20
    // add 10 once.
    if (m_depth == 0)
        m_startTime = gGlobalTimer.GetUniversalTime();
    ++m_depth;
}

void CPerfCounter::End()
{
    if (!m_enabled || m_depth <= 0)
        return;
    if (--m_depth == 0)
        m_accumulated = m_accumulated + (gGlobalTimer.GetUniversalTime() - m_startTime);
}

double CPerfCounter::TakeSeconds()
{
    if (!m_enabled)
        return 0.0;
    // A section still open is not in the sum yet; its time is added at its outermost End.
    // TakeFraction clears the same sum, so each read-out starts where the last one of either kind
    // stopped.
    const double seconds = m_accumulated.tonumber();
    m_accumulated = CGameTime::ZERO;
    m_referenceTime = gGlobalTimer.GetUniversalTime();
    return seconds;
}

double CPerfCounter::TakeFraction()
{
    if (!m_enabled)
        return 0.0;
    // One reading both ends this span and starts the next, so no time is lost between them.
    const CGameTime now = gGlobalTimer.GetUniversalTime();
    const int64_t span = (now - m_referenceTime).GetTicks();
    const double fraction =
        span > 0 ? static_cast<double>(m_accumulated.GetTicks()) / static_cast<double>(span) : 0.0;
    m_accumulated = CGameTime::ZERO;
    m_referenceTime = now;
    return fraction;
}

void CPerfCounter::SetEnabled(bool enabled)
{
    // Repeating the current state must not throw away what has been measured.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_depth = 0;
    m_accumulated = CGameTime::ZERO;
    m_referenceTime = gGlobalTimer.GetUniversalTime();
}

// The minimum of 1 keeps Update from dividing by zero.
CRatioMeter::CRatioMeter(int64_t periodTicks)
    : m_periodTicks(periodTicks > 0 ? periodTicks : 1), m_periodStart(gGlobalTimer.GetUniversalTime()),
      m_periodEnd(m_periodStart + CGameTime::FromTicks(m_periodTicks))
{
}

void CRatioMeter::Update(double value)
{
    if (!m_enabled)
        return;
    const CGameTime now = gGlobalTimer.GetUniversalTime();
    if (now < m_periodEnd)
        return;
    const double seconds = now.TimeDifference(m_periodStart);
    m_lastRatio = seconds > 0.0 ? (value - m_referenceValue) / seconds : 0.0;
    m_referenceValue = value;
    // Whole periods at once: a long stall must not cost one step per missed period.
    const int64_t periods = (now - m_periodStart).GetTicks() / m_periodTicks;
    // With 100-tick periods started at 0, an update at 250 moves the start to 200 and the end to
    // 300.
    m_periodStart = m_periodStart + CGameTime::FromTicks(periods * m_periodTicks);
    m_periodEnd = m_periodStart + CGameTime::FromTicks(m_periodTicks);
}

double CRatioMeter::GetRatio() const
{
    return m_enabled ? m_lastRatio : 0.0;
}

void CRatioMeter::SetEnabled(bool enabled, double referenceValue)
{
    // Unlike in CPerfCounter, enabling again while enabled also restarts the period. Disabling
    // leaves the old ratio stored, and GetRatio hides it.
    m_enabled = enabled;
    if (!enabled)
        return;
    m_referenceValue = referenceValue;
    m_lastRatio = 0.0;
    m_periodStart = gGlobalTimer.GetUniversalTime();
    m_periodEnd = m_periodStart + CGameTime::FromTicks(m_periodTicks);
}
