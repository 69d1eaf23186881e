// Glue-only helpers of the game object's bindings (game/bindings/game_part.pkg): the
// script forms that differ from the engine's members, the current screen pushed under its
// script class, and the read-only player control. Included by the generated glue only.
#pragma once

#include "game/Game.h"
#include "script/Bindings.h"
#include "ui/UserInterfaceScreen.h"

#include <lua.hpp>
#include <tolua++.h>

inline namespace gamebindings
{
inline const char* GamePlatform(const CGame*)
{
    return CGame::GetPlatform();
}

inline void GameLoadPhysicsStepTime(const CGame*, CGameTime& time)
{
    CGame::LoadPhysicsStepTime(time);
}

inline bool GameIsPaused(const CGame* self)
{
    return self->Paused;
}

inline bool GameHasMouse(const CGame*)
{
    return true;
}

inline bool GameFullScreenEffectsOff(const CGame* self)
{
    return self->Output.FullScreenEffectsOff;
}

inline void GameRenderScreenshot(CGame* self, const char* name, int width, int height, float x0, float y0,
                                 float x1, float y1, bool grey)
{
    self->RenderToBackBufferAndMakeScreenshot(name, width, height, x0, y0, x1, y1, grey);
}

inline bool GameInputBlocked(const CGame* self)
{
    return self->Input.InputBlocked;
}

// Declared for the glue's types; GetCurrentScreen is pushed by the function below.
inline CLEUserInterfaceScreen* GameCurrentScreen(const CGame* self)
{
    return self->CurrentScreen;
}

inline void GameSetExtraAmbient(CGame* self, float r, float g, float b)
{
    self->SetExtraAmbient(CVector3(r, g, b));
}

inline const CVector3& GameExtraAmbient(const CGame* self)
{
    return self->ExtraAmbient;
}

inline void GameSetTargetterPosition(CGame* self, float x, float y)
{
    self->SetTargetterPosition(CVector2(x, y));
}

inline CVector2 GameTargetterPosition(const CGame* self)
{
    return self->TargetterPosition;
}

inline bool GameSkipCutscene(CGame* self)
{
    return self->SkipCutscene();
}

inline int GameUISoundChannel(const CGame* self)
{
    return self->UISoundChannel;
}

inline void GameSetUISoundChannel(CGame* self, int channel)
{
    self->UISoundChannel = channel;
}

[[noreturn]] inline void RaiseGameReadOnly(lua_State* L)
{
    luaL_error(L, "value of const variable cannot be changed");
    __builtin_unreachable();
}
} // namespace gamebindings

// The current screen goes to the scripts under the script class it was made as, so its
// script methods answer; a screen of an unknown class goes as CLEUserInterfaceScreen.
#define TOLUA_DISABLE_tolua_engine_CGame_GetCurrentScreen00
static int tolua_engine_CGame_GetCurrentScreen00(lua_State* L)
{
    tolua_Error error;
    if (!BindingIsUserType(L, 1, "const CGame", 0, &error) || !tolua_isnoobj(L, 2, &error))
        BindingRaiseError(L, "#ferror in function 'GetCurrentScreen'.", &error);
    const CGame* self = static_cast<const CGame*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        luaL_error(L, "invalid 'self' in function 'GetCurrentScreen'");
    CLEUserInterfaceScreen* screen = self->CurrentScreen;
    const char* tag = screen ? screen->GetTag() : nullptr;
    if (screen != nullptr && tag != nullptr)
    {
        BindingPushUserType(L, screen, tag);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
    }
    BindingPushUserType(L, screen, "CLEUserInterfaceScreen");
    return 1;
}

// The player control belongs to the game object: a script cannot replace it (the game
// object would delete a script-owned control, or leak its own).
#define TOLUA_DISABLE_tolua_set_CGame_Control_ptr
static int tolua_set_CGame_Control_ptr(lua_State* L)
{
    RaiseGameReadOnly(L);
}

#define TOLUA_DISABLE_tolua_get_CGame_Control_ptr
static int tolua_get_CGame_Control_ptr(lua_State* L)
{
    const CGame* self = static_cast<const CGame*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        luaL_error(L, "invalid 'self' in accessing variable 'Control'");
    BindingPushUserType(L, self->GetControl(), "CGameControl");
    return 1;
}
