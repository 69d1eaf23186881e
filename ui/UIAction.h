// CLEUIAction: a timed step of an element's action list. It starts on the element's
// clock, advances a factor from 0 to 1 over its duration through an easing curve, and
// tells the list whether it has finished, holds back the actions behind it (blocking) or
// goes round again (repeat). The kinds that animate a value derive from it.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"
#include "scene/ObjectLink.h"
#include "script/LuaElement.h"

#include <cstdint>

class CLEUserInterfaceElement;

class CLEUIAction : public CLuaElement, public CLinkTarget
{
public:
    CLEUIAction(float duration, bool blocking = true, int32_t curve = 0, bool repeat = false,
                float linearPart = 0.0f);
    // Leaves the element's list it is still in.
    ~CLEUIAction() override;
    CLEUIAction(const CLEUIAction&) = delete;
    CLEUIAction& operator=(const CLEUIAction&) = delete;

    // "OnExecute" when enabled, then the kind applies the factor (unless the handler
    // deleted the action).
    virtual void Execute();
    // "OnFinish" when enabled.
    virtual void Finish();
    // Active, the start time on the parent's clock, then "OnStart" when enabled, then the
    // kind captures the parent's value (unless the handler deleted the action).
    virtual void Start();
    // One step; true when the action has finished (at once when it is not active, and
    // when a handler of the step deleted it).
    virtual bool Process();

    // The parent only; the action does not join its list.
    void SetParent(CLEUserInterfaceElement* parent);
    // Null once the parent was deleted.
    CLEUserInterfaceElement* GetParent() const { return m_parent.Get(); }
    float GetFactor() const { return m_factor; }
    void EnableHandlers(bool onStart, bool onExecute, bool onFinish);

    bool IsActive() const { return m_active; }
    bool IsBlocking() const { return m_blocking; }
    bool IsRepeating() const { return m_repeat; }
    float GetDuration() const { return m_duration; }
    CLEUIAction* GetNext() const { return m_next; }
    // The element whose list holds the action, or none.
    CLEUserInterfaceElement* GetList() const { return m_list; }

protected:
    // The parent's clock, or the game time without a parent.
    CGameTime Now() const;
    void Event(const char* name, bool enabled);
    // The kind's share of Start and Execute: reading (or changing) the parent at the start
    // and applying the factor to it at each step.
    virtual void CaptureStart() {}
    virtual void Apply() {}

    // Cleared when the parent dies, also while the action is on no list of it.
    TLinkPointer<CLEUserInterfaceElement> m_parent;
    float m_factor = 0.0f;

private:
    bool m_blocking = true;
    bool m_active = false;
    float m_duration = 0.0f;
    CGameTime m_startTime;
    float m_linearFactor = 0.0f;
    int32_t m_curve = 0;
    float m_linearPart = 0.0f;
    bool m_repeat = false;
    bool m_onStart = false;
    bool m_onExecute = false;
    bool m_onFinish = false;
    CLEUIAction* m_previous = nullptr;
    CLEUIAction* m_next = nullptr;
    CLEUserInterfaceElement* m_list = nullptr;

    friend class CLEUserInterfaceElement;
};

// The kinds: each captures the parent's value at Start and applies
// start x (1 - factor) + target x factor at every step.
class CLEUIActionColor : public CLEUIAction
{
public:
    CLEUIActionColor(float duration, const Vector& target, bool blocking = true, int32_t curve = 0,
                     bool repeat = false, float linearPart = 0.0f);
    CLEUIActionColor(float duration, float r, float g, float b, float a, bool blocking = true,
                     int32_t curve = 0, bool repeat = false, float linearPart = 0.0f);

protected:
    void CaptureStart() override;
    void Apply() override;

private:
    Vector m_start = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    Vector m_target;
};

class CLEUIActionScale : public CLEUIAction
{
public:
    CLEUIActionScale(float duration, float target, bool blocking = true, int32_t curve = 0,
                     bool repeat = false, float linearPart = 0.0f);

protected:
    void CaptureStart() override;
    void Apply() override;

private:
    float m_start = 1.0f;
    float m_target;
};

// Only a text kind has an extra X scale; on any other parent it applies nothing.
class CLEUIActionExtraFontXScale : public CLEUIAction
{
public:
    CLEUIActionExtraFontXScale(float duration, float target, bool blocking = true, int32_t curve = 0,
                               bool repeat = false, float linearPart = 0.0f);

protected:
    void CaptureStart() override;
    void Apply() override;

private:
    float m_start = 1.0f;
    float m_target;
};

// The applied angle is reduced modulo 360 keeping its sign.
class CLEUIActionRotation : public CLEUIAction
{
public:
    CLEUIActionRotation(float duration, float target, bool blocking = true, int32_t curve = 0,
                        bool repeat = false, float linearPart = 0.0f);

protected:
    void CaptureStart() override;
    void Apply() override;

private:
    float m_start = 0.0f;
    float m_target;
};

// A coordinate whose grid step is above 0 snaps to the nearest multiple of the step.
class CLEUIActionPosition : public CLEUIAction
{
public:
    CLEUIActionPosition(float duration, const CVector2& target, bool blocking = true, int32_t curve = 0,
                        bool repeat = false, float linearPart = 0.0f, float stepX = 0.0f, float stepY = 0.0f);
    CLEUIActionPosition(float duration, float x, float y, bool blocking = true, int32_t curve = 0,
                        bool repeat = false, float linearPart = 0.0f, float stepX = 0.0f, float stepY = 0.0f);

protected:
    void CaptureStart() override;
    void Apply() override;

private:
    CVector2 m_start = CVector2(0.0f, 0.0f);
    CVector2 m_target;
    float m_stepX;
    float m_stepY;
};

class CLEUIActionSize : public CLEUIAction
{
public:
    CLEUIActionSize(float duration, const CVector2& target, bool blocking = true, int32_t curve = 0,
                    bool repeat = false, float linearPart = 0.0f);
    CLEUIActionSize(float duration, float width, float height, bool blocking = true, int32_t curve = 0,
                    bool repeat = false, float linearPart = 0.0f);

protected:
    void CaptureStart() override;
    void Apply() override;

private:
    CVector2 m_start = CVector2(0.0f, 0.0f);
    CVector2 m_target;
};

// Shows or hides the parent when it starts, then waits out its duration.
class CLEUIActionShowHide : public CLEUIAction
{
public:
    CLEUIActionShowHide(float duration, bool show, bool blocking = true, int32_t curve = 0,
                        bool repeat = false, float linearPart = 0.0f);

protected:
    void CaptureStart() override;

private:
    bool m_show;
};

// Only a progress bar (or round progress) has a value; on any other parent it applies
// nothing.
class CLEUIActionProgress : public CLEUIAction
{
public:
    CLEUIActionProgress(float duration, float target, bool blocking = true, int32_t curve = 0,
                        bool repeat = false, float linearPart = 0.0f);

protected:
    void CaptureStart() override;
    void Apply() override;

private:
    float m_start = 0.0f;
    float m_target;
};
