// The timing of a UI action: start on the element's clock, the eased factor, and the
// finishing rule that applies the value 1 on one step before the step that finishes.
#include "ui/UIAction.h"

#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "game/Game.h"
#include "scene/FrameClock.h"
#include "script/LuaSystem.h"
#include "ui/UserInterfaceElement.h"
#include "ui/UserInterfacePicture.h"
#include "ui/UserInterfaceText.h"

#include <cmath>

namespace
{
// Changes a property of a UI element over time. Start stamps the time and lets the kind capture
// the parent's value; each Process then turns the elapsed time into an eased factor, and Execute
// has the kind apply it, the value kinds blending with Mix from the captured value at 0 to the
// target at 1. Start has to come first, since Process reports an inactive action as finished.
// Script handlers run in between and may delete the action, so a link to it is checked before its
// members are used again.
float Mix(float start, float target, float factor)
{
    return start * (1.0f - factor) + target * factor;
}

// A dynamic_cast of null gives null, so callers cover a missing parent and a parent of another
// kind with one test.
CLEUserInterfaceProgressBar* AsProgress(CLEUserInterfaceElement* element)
{
    return dynamic_cast<CLEUserInterfaceProgressBar*>(element);
}

CLEUserInterfaceText* AsText(CLEUserInterfaceElement* element)
{
    return dynamic_cast<CLEUserInterfaceText*>(element);
}
} // namespace

CLEUIAction::CLEUIAction(float duration, bool blocking, int32_t curve, bool repeat, float linearPart)
    : m_blocking(blocking), m_duration(duration), m_curve(curve), m_linearPart(linearPart), m_repeat(repeat)
{
    SetTag("CLEUIAction");
}

CLEUIAction::~CLEUIAction()
{
    // The list is chained through raw pointers, so an action deleted without leaving it would stay
    // reachable there as freed memory.
    if (m_list != nullptr)
        m_list->RemoveUIAction(this);
}

void CLEUIAction::EnableHandlers(bool onStart, bool onExecute, bool onFinish)
{
    m_onStart = onStart;
    m_onExecute = onExecute;
    m_onFinish = onFinish;
}

void CLEUIAction::SetParent(CLEUserInterfaceElement* parent)
{
    m_parent.Attach(parent);
}

// Start and Process both take the time from here, so the elapsed time is measured on one clock as
// long as the parent stays the same.
CGameTime CLEUIAction::Now() const
{
    const CLEUserInterfaceElement* parent = m_parent.Get();
    return parent != nullptr ? parent->GetElementTime() : gFrameClock.CurrentFrameTime;
}

void CLEUIAction::Event(const char* name, bool enabled)
{
    if (!enabled)
        return;
    // Action events share the script-callback panel with the other UI callbacks.
    static const int panel = FindStatisticsPanel("Lua4");
    // The panel is looked up once, at the first enabled event. A negative index means there is
    // none, and the handler then runs untimed.
    CPerfCounter* counter = panel >= 0 ? gGame.Counters[panel].Timer.get() : nullptr;
    if (counter)
        counter->Begin();
    // The handler may delete this action, so the code after the call uses only the local counter
    // and no member.
    gLua.PlayElement(this, name);
    if (counter)
        counter->End();
}

void CLEUIAction::Execute()
{
    // The link turns null when the handler deletes the action, which the this pointer could not
    // show.
    const TLinkPointer<CLEUIAction> self(this);
    Event("OnExecute", m_onExecute);
    if (self.Get() != nullptr)
        Apply();
}

void CLEUIAction::Finish()
{
    Event("OnFinish", m_onFinish);
}

void CLEUIAction::Start()
{
    m_active = true;
    // The action is active and stamped before OnStart runs, and the parent's value is captured
    // after it. A value the handler sets on the parent is therefore the one the animation starts
    // from.
    m_startTime = Now();
    const TLinkPointer<CLEUIAction> self(this);
    Event("OnStart", m_onStart);
    if (self.Get() != nullptr)
        CaptureStart();
}

bool CLEUIAction::Process()
{
    if (!m_active)
        return true;
    bool finished = false;
    float factor = 1.0f;
    // A duration of zero or less keeps the factor at 1 and finishes in this step, which also
    // avoids dividing by zero below.
    if (m_duration <= 0.0f)
    {
        finished = true;
    }
    else
    {
        // Ticks divided by the counter frequency are seconds, divided again by the duration: 0.5 s
        // into a 2 s action gives 0.25.
        factor = float(double((Now() - m_startTime).GetTicks()) / gCounterFrequency / double(m_duration));
        if (factor >= 1.0f)
        {
            factor = 1.0f;
            // Here m_linearFactor still holds the previous step's value. For a 1 s action stepped
            // at 0.6, 1.1 and 1.2 s the factors are 0.6, 1 and 1, and only the third step
            // finishes. The exact comparison works because the clamp stores exactly 1.
            finished = m_linearFactor == 1.0f;
        }
    }
    // Kept before easing, because the finishing test needs the plain share of time and not the
    // curved value.
    m_linearFactor = factor;

    const float linear = m_linearPart;
    // Each curve maps 0 to 0 and 1 to 1. Curve 1 starts fast and slows down, curve 2 starts slowly
    // and speeds up, curve 3 is slow at both ends. At 0.25 with no linear part they give about
    // 0.38, 0.08 and 0.15. A linear part of 0.5 moves curve 1 halfway back to the straight line,
    // to about 0.32.
    switch (m_curve)
    {
    case 1:
        factor = std::sin(factor * kPi * 0.5f) * (1.0f - linear) + factor * linear;
        break;
    case 2:
        factor = (1.0f - std::sin((1.0f - factor) * kPi * 0.5f)) * (1.0f - linear) + factor * linear;
        break;
    case 3:
        // The sine runs from -1 to 1 here; adding 1 makes that 0 to 2, so its weight is halved.
        factor = (std::sin((factor - 0.5f) * kPi) + 1.0f) * ((1.0f - linear) * 0.5f) + factor * linear;
        break;
    // Other curve numbers, the default 0 among them, stay linear, and the linear part has no
    // effect on them.
    default:
        break;
    }
    // Must be stored before Execute, because the kinds read the factor from this member in Apply.
    m_factor = factor;

    // "OnExecute" and "OnFinish" may delete the action: the step then ends with it.
    const TLinkPointer<CLEUIAction> self(this);
    Execute();
    if (self.Get() == nullptr)
        return true;
    if (finished)
    {
        // Execute has already applied the value 1, so OnFinish finds the parent in its end state.
        Finish();
        if (self.Get() == nullptr)
            return true;
        // Cleared after OnFinish, so the action still counts as active inside that handler. From
        // then on Process returns true at once until Start is called again.
        m_active = false;
    }
    return finished;
}

// ---------------------------------------------------------------------------------------
// Kinds

CLEUIActionColor::CLEUIActionColor(float duration, const Vector& target, bool blocking, int32_t curve,
                                   bool repeat, float linearPart)
    : CLEUIAction(duration, blocking, curve, repeat, linearPart), m_target(target)
{
    SetTag("CLEUIActionColor");
}

CLEUIActionColor::CLEUIActionColor(float duration, float r, float g, float b, float a, bool blocking,
                                   int32_t curve, bool repeat, float linearPart)
    : CLEUIActionColor(duration, Vector(r, g, b, a), blocking, curve, repeat, linearPart)
{
}

void CLEUIActionColor::CaptureStart()
{
    if (GetParent() != nullptr)
        m_start = GetParent()->GetColor();
}

void CLEUIActionColor::Apply()
{
    if (GetParent() == nullptr)
        return;
    // The fourth component is blended like the other three, so a colour action can also fade the
    // alpha.
    const float f = m_factor;
    GetParent()->SetColor(Vector(Mix(m_start.x, m_target.x, f), Mix(m_start.y, m_target.y, f),
                                 Mix(m_start.z, m_target.z, f), Mix(m_start.w, m_target.w, f)));
}

CLEUIActionScale::CLEUIActionScale(float duration, float target, bool blocking, int32_t curve, bool repeat,
                                   float linearPart)
    : CLEUIAction(duration, blocking, curve, repeat, linearPart), m_target(target)
{
    SetTag("CLEUIActionScale");
}

// Read at the start and not in the constructor, so an action that waited behind others begins from
// the value they left.
void CLEUIActionScale::CaptureStart()
{
    if (GetParent() != nullptr)
        m_start = GetParent()->GetScale();
}

void CLEUIActionScale::Apply()
{
    if (GetParent() != nullptr)
        GetParent()->SetScale(Mix(m_start, m_target, m_factor));
}

CLEUIActionExtraFontXScale::CLEUIActionExtraFontXScale(float duration, float target, bool blocking,
                                                       int32_t curve, bool repeat, float linearPart)
    : CLEUIAction(duration, blocking, curve, repeat, linearPart), m_target(target)
{
    SetTag("CLEUIActionExtraFontXScale");
}

void CLEUIActionExtraFontXScale::CaptureStart()
{
    if (CLEUserInterfaceText* text = AsText(GetParent()))
        m_start = text->GetExtraXScale();
}

void CLEUIActionExtraFontXScale::Apply()
{
    // The parent is looked up again at each step, as it may have been deleted or replaced since
    // the start.
    if (CLEUserInterfaceText* text = AsText(GetParent()))
        text->SetExtraXScale(Mix(m_start, m_target, m_factor));
}

CLEUIActionRotation::CLEUIActionRotation(float duration, float target, bool blocking, int32_t curve,
                                         bool repeat, float linearPart)
    : CLEUIAction(duration, blocking, curve, repeat, linearPart), m_target(target)
{
    SetTag("CLEUIActionRotation");
}

void CLEUIActionRotation::CaptureStart()
{
    if (GetParent() != nullptr)
        m_start = GetParent()->Rotation();
}

void CLEUIActionRotation::Apply()
{
    // The blend comes before the reduction, so going from 0 to 720 makes two full turns and ends
    // at 0. A target of 450 ends at 90, and -450 at -90.
    if (GetParent() != nullptr)
        GetParent()->SetRotation(std::fmod(Mix(m_start, m_target, m_factor), 360.0f));
}

CLEUIActionPosition::CLEUIActionPosition(float duration, const CVector2& target, bool blocking, int32_t curve,
                                         bool repeat, float linearPart, float stepX, float stepY)
    : CLEUIAction(duration, blocking, curve, repeat, linearPart), m_target(target), m_stepX(stepX),
      m_stepY(stepY)
{
    SetTag("CLEUIActionPosition");
}

CLEUIActionPosition::CLEUIActionPosition(float duration, float x, float y, bool blocking, int32_t curve,
                                         bool repeat, float linearPart, float stepX, float stepY)
    : CLEUIActionPosition(duration, CVector2(x, y), blocking, curve, repeat, linearPart, stepX, stepY)
{
}

void CLEUIActionPosition::CaptureStart()
{
    if (GetParent() != nullptr)
        m_start = GetParent()->GetPosition();
}

void CLEUIActionPosition::Apply()
{
    if (GetParent() == nullptr)
        return;
    CVector2 position(Mix(m_start.x, m_target.x, m_factor), Mix(m_start.y, m_target.y, m_factor));
    // Adding half a step before the floor rounds to the nearest multiple, halves upward: with a
    // step of 10, 14 becomes 10, 15 becomes 20 and -14 becomes -10. The end position is snapped
    // too, so a target of 14 comes to rest at 10.
    if (m_stepX > 0.0f)
        position.x = std::floor((position.x + m_stepX * 0.5f) / m_stepX) * m_stepX;
    if (m_stepY > 0.0f)
        position.y = std::floor((position.y + m_stepY * 0.5f) / m_stepY) * m_stepY;
    GetParent()->SetPosition(position);
}

CLEUIActionSize::CLEUIActionSize(float duration, const CVector2& target, bool blocking, int32_t curve,
                                 bool repeat, float linearPart)
    : CLEUIAction(duration, blocking, curve, repeat, linearPart), m_target(target)
{
    SetTag("CLEUIActionSize");
}

CLEUIActionSize::CLEUIActionSize(float duration, float width, float height, bool blocking, int32_t curve,
                                 bool repeat, float linearPart)
    : CLEUIActionSize(duration, CVector2(width, height), blocking, curve, repeat, linearPart)
{
}

// The casts drop the fraction, so a width of 100.7 starts from 100. The sizes blended from it are
// passed on unrounded.
void CLEUIActionSize::CaptureStart()
{
    // Whole units, as the element's sizes are.
    if (GetParent() != nullptr)
        m_start = CVector2(float(int32_t(GetParent()->SizeX())), float(int32_t(GetParent()->SizeY())));
}

void CLEUIActionSize::Apply()
{
    if (GetParent() != nullptr)
        GetParent()->SetSize(
            CVector2(Mix(m_start.x, m_target.x, m_factor), Mix(m_start.y, m_target.y, m_factor)));
}

CLEUIActionShowHide::CLEUIActionShowHide(float duration, bool show, bool blocking, int32_t curve, bool repeat,
                                         float linearPart)
    : CLEUIAction(duration, blocking, curve, repeat, linearPart), m_show(show)
{
    SetTag("CLEUIActionShowHide");
}

// The start hook changes the parent instead of reading it. It runs after OnStart and so overrides
// a visibility set by that handler. With no Apply of its own, the kind leaves the parent alone in
// later steps.
void CLEUIActionShowHide::CaptureStart()
{
    if (GetParent() == nullptr)
        return;
    if (m_show)
        GetParent()->Show();
    else
        GetParent()->Hide();
}

CLEUIActionProgress::CLEUIActionProgress(float duration, float target, bool blocking, int32_t curve,
                                         bool repeat, float linearPart)
    : CLEUIAction(duration, blocking, curve, repeat, linearPart), m_target(target)
{
    SetTag("CLEUIActionProgress");
}

void CLEUIActionProgress::CaptureStart()
{
    if (CLEUserInterfaceProgressBar* bar = AsProgress(GetParent()))
        m_start = bar->CurrentValue();
}

// On a parent without a value the action still runs for its full duration, so a blocking one holds
// back those behind it just the same.
void CLEUIActionProgress::Apply()
{
    if (CLEUserInterfaceProgressBar* bar = AsProgress(GetParent()))
        bar->SetCurrentValue(Mix(m_start, m_target, m_factor));
}
