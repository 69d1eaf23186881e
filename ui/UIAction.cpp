// The timing of a UI action: start on the element's clock, the eased factor, and the
// finishing rule that applies the value 1 on one step before the step that finishes.
#include "ui/UIAction.h"

#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "game/Game.h"
#include "script/LuaSystem.h"
#include "ui/UserInterfaceElement.h"

#include <cmath>

CLEUIAction::CLEUIAction(float duration, bool blocking, int32_t curve, bool repeat, float linearPart)
    : m_blocking(blocking), m_duration(duration), m_curve(curve), m_linearPart(linearPart), m_repeat(repeat)
{
    SetTag("CLEUIAction");
}

CLEUIAction::~CLEUIAction()
{
    if (m_list != nullptr)
        m_list->RemoveUIAction(this);
}

void CLEUIAction::EnableHandlers(bool onStart, bool onExecute, bool onFinish)
{
    m_onStart = onStart;
    m_onExecute = onExecute;
    m_onFinish = onFinish;
}

CGameTime CLEUIAction::Now() const
{
    return m_parent != nullptr ? m_parent->GetElementTime() : gGame.CurrentFrameTime;
}

void CLEUIAction::Event(const char* name, bool enabled)
{
    if (!enabled)
        return;
    // Action events share the script-callback panel with the other UI callbacks.
    static const int panel = FindStatisticsPanel("Lua4");
    CPerfCounter* counter = panel >= 0 ? gGame.Counters[panel].Timer.get() : nullptr;
    if (counter)
        counter->Begin();
    gLua.PlayElement(this, name);
    if (counter)
        counter->End();
}

void CLEUIAction::Execute()
{
    Event("OnExecute", m_onExecute);
}

void CLEUIAction::Finish()
{
    Event("OnFinish", m_onFinish);
}

void CLEUIAction::Start()
{
    m_active = true;
    m_startTime = Now();
    Event("OnStart", m_onStart);
}

bool CLEUIAction::Process()
{
    if (!m_active)
        return true;
    bool finished = false;
    float factor = 1.0f;
    if (m_duration <= 0.0f)
    {
        finished = true;
    }
    else
    {
        factor = float(double((Now() - m_startTime).GetTicks()) / gCounterFrequency / double(m_duration));
        if (factor >= 1.0f)
        {
            factor = 1.0f;
            finished = m_linearFactor == 1.0f;
        }
    }
    m_linearFactor = factor;

    constexpr float kPi = 3.1415927f;
    const float linear = m_linearPart;
    switch (m_curve)
    {
    case 1:
        factor = std::sin(factor * kPi * 0.5f) * (1.0f - linear) + factor * linear;
        break;
    case 2:
        factor = (1.0f - std::sin((1.0f - factor) * kPi * 0.5f)) * (1.0f - linear) + factor * linear;
        break;
    case 3:
        factor = (std::sin((factor - 0.5f) * kPi) + 1.0f) * ((1.0f - linear) * 0.5f) + factor * linear;
        break;
    default:
        break;
    }
    m_factor = factor;

    Execute();
    if (finished)
    {
        Finish();
        m_active = false;
    }
    return finished;
}
