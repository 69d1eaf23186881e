// CLEUIAction: a timed step of an element's action list. It starts on the element's
// clock, advances a factor from 0 to 1 over its duration through an easing curve, and
// tells the list whether it has finished, holds back the actions behind it (blocking) or
// goes round again (repeat). The kinds that animate a value derive from it.
#pragma once

#include "core/GameTime.h"
#include "script/LuaElement.h"

#include <cstdint>

class CLEUserInterfaceElement;

class CLEUIAction : public CLuaElement
{
public:
    CLEUIAction(float duration, bool blocking = true, int32_t curve = 0, bool repeat = false,
                float linearPart = 0.0f);
    // Leaves the element's list it is still in.
    ~CLEUIAction() override;
    CLEUIAction(const CLEUIAction&) = delete;
    CLEUIAction& operator=(const CLEUIAction&) = delete;

    // Applies the factor; the base only runs "OnExecute" when enabled.
    virtual void Execute();
    // "OnFinish" when enabled.
    virtual void Finish();
    // Active, the start time on the parent's clock, then "OnStart" when enabled.
    virtual void Start();
    // One step; true when the action has finished (at once when it is not active).
    virtual bool Process();

    // The parent only; the action does not join its list.
    void SetParent(CLEUserInterfaceElement* parent) { m_parent = parent; }
    CLEUserInterfaceElement* GetParent() const { return m_parent; }
    float GetFactor() const { return m_factor; }
    void EnableHandlers(bool onStart, bool onExecute, bool onFinish);

    bool IsActive() const { return m_active; }
    bool IsBlocking() const { return m_blocking; }
    bool IsRepeating() const { return m_repeat; }
    float GetDuration() const { return m_duration; }
    CLEUIAction* GetNext() const { return m_next; }
    // The element whose list holds the action, or none.
    CLEUserInterfaceElement* GetList() const { return m_list; }

private:
    // The parent's clock, or the game time without a parent.
    CGameTime Now() const;
    void Event(const char* name, bool enabled);

    CLEUserInterfaceElement* m_parent = nullptr;
    bool m_blocking = true;
    bool m_active = false;
    float m_duration = 0.0f;
    CGameTime m_startTime;
    float m_factor = 0.0f;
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
