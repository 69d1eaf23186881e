// CLEUserInterfaceScreen: a user-interface screen, the root of the elements a script shows
// as one menu. The game object draws the current screen every frame and asks it first about
// keys and mouse input; a screen without elements takes nothing and draws nothing.
#pragma once

#include "core/Vector.h"
#include "script/LuaElement.h"

#include <cstdint>

class CLEUserInterfaceScreen : public CLuaElement
{
public:
    CLEUserInterfaceScreen() = default;
    ~CLEUserInterfaceScreen() override = default;

    // Draws the screen over the frame.
    virtual void Render();
    // An opaque screen that covers the whole target; the frame then draws no scene under it.
    virtual bool IsFullScreen() const;

    // Input queries: true when the screen took the input. OnProcessInput runs once per
    // frame before the game keys; IsStandardInputDisabled keeps keys and mouse motion from
    // the game while it answers true.
    virtual bool OnProcessInput();
    virtual bool IsStandardInputDisabled();
    virtual bool OnMouseMove(uint32_t flags, const CVector2& position, const CVector2& motion);
    virtual void OnChar(uint32_t character);
    virtual void OnLButtonDown(uint32_t flags, const CVector2& position);
    virtual void OnLDblClick(uint32_t flags, const CVector2& position);
    virtual void OnLButtonUp(uint32_t flags, const CVector2& position);
    virtual void OnRButtonDown(uint32_t flags, const CVector2& position);
    virtual void OnRButtonUp(uint32_t flags, const CVector2& position);

    // The loading progress draws the screen while a scene loads only when this is set.
    bool supportsProgress = false;
};
