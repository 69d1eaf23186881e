// Glue-only pieces of the engine services in the game-and-engine package
// (app/bindings/engineservices_part.pkg): their constants, the script forms of the
// debug commands whose engine results scripts do not see, the global functions, and the
// globals that name the engine's single objects. Included by the generated glue only.
#pragma once

#include "app/Debug.h"
#include "core/EngineMode.h"
#include "files/EnvironmentMaterialManager.h"
#include "game/EngineServices.h"
#include "render/RenderQueue.h"
#include "render/RenderTextureTarget.h"
#include "render/TextureManager.h"
#include "scene/SceneLoader.h"
#include "script/Bindings.h"
#include "ui/FontManager.h"

#include <lua.hpp>
#include <tolua++.h>

#include <cstdint>

inline namespace engineservicebindings
{
// Bits of the game's draw filter (SetDrawFilter).
enum EngineDrawFilterBit : int32_t
{
    DISABLE_NPC = 1,
    DISABLE_PC = 2,
    DISABLE_PARTICLES = 4,
    DISABLE_MESHES = 8,
    DISABLE_BILLBOARDS = 16,
    DISABLE_EFFECTS = 32,
    DISABLE_ANIMATIONS = 64,
    DISABLE_TERRAIN = 128,
    DISABLE_SKY = 256,
    DISABLE_ANIMATION_SOUNDS = 512,
    DISABLE_SHADOWS = 1024,
    DISABLE_ANIMBUF = 2048,
};

// Pages of the texture statistics (ReportStatistics).
enum EngineStatisticsKind : int32_t
{
    RSTC_STANDARD = 0,
    RSTC_DETAILED = 1,
};

// Scripts see no result of these two commands.
inline void EnableStats(CDebug* self, const char* panel, bool on)
{
    self->EnableStats(panel, on);
}

inline void SaveUserSettings(CDebug* self)
{
    self->SaveUserSettings();
}

// Script integers arrive as signed 32-bit values; the flag words take their bits.
inline void SetNRAFlag(CDebug* self, int32_t bits, bool on)
{
    self->SetNRAFlag(static_cast<uint32_t>(bits), on);
}

inline void SetDrawFilter(CDebug* self, int32_t bits, bool on)
{
    self->SetDrawFilter(static_cast<uint32_t>(bits), on);
}

// Scripts see no result of the texture manager's commands; the reload always passes
// false.
inline void ReloadAllTextures(CTextureManager* self)
{
    self->ReloadAllTextures(false);
}

inline void ReportStatistics(CTextureManager* self, int32_t kind)
{
    self->ReportStatistics(kind);
}

// A script's new target: an empty one with its own id, which the script state owns.
inline CRenderTextureTarget MakeRenderTextureTarget()
{
    return CRenderTextureTarget();
}

inline bool InitRenderTextureTarget(CRenderTextureTarget* self, int32_t width, int32_t height, bool mipmaps,
                                    bool alpha, bool second, bool third, bool fourth, const char* name)
{
    return self->Init(width, height, mipmaps, alpha, second, third, fourth, name, false);
}

// Save and scene names from scripts become folders; names that would leave the save
// area or the scenes folder are refused as script errors (the loader refuses them too).
inline void RefuseUnsafeName(lua_State* L, const char* function, const char* name)
{
    lua_pushfstring(L, "%s: unsafe name '%s'", function, name);
    lua_error(L);
}

inline void LoadGame(CSceneLoader* self, lua_State* L, const char* name)
{
    if (!CSceneLoader::IsSafeSaveName(name))
        RefuseUnsafeName(L, "LoadGame", name);
    self->LoadGame(name);
}

inline void SaveGame(CSceneLoader* self, lua_State* L, const char* name)
{
    if (!CSceneLoader::IsSafeSaveName(name))
        RefuseUnsafeName(L, "SaveGame", name);
    self->SaveGame(name, false);
}

inline void SwitchLevel(CSceneLoader* self, lua_State* L, const char* scene, const char* destination,
                        bool newGame, bool clearSave)
{
    if (!CSceneLoader::IsSafeSceneName(scene))
        RefuseUnsafeName(L, "SwitchLevel", scene);
    self->SwitchLevel(scene, destination, newGame, clearSave);
}

// Accepts only a value of the global's own type; since scripts cannot make one, that is
// the engine's object itself, and the engine keeps it unchanged.
inline int AcceptEngineSingleton(lua_State* L, const char* type)
{
    tolua_Error error;
    if (lua_isnil(L, 2) || !tolua_isusertype(L, 2, type, 0, &error))
    {
        error.index = 2;
        error.array = 0;
        error.type = type;
        BindingRaiseError(L, "#vinvalid type in variable assignment.", &error);
    }
    return 0;
}
} // namespace engineservicebindings

#define TOLUA_DISABLE_tolua_set_gDebug
static int tolua_set_gDebug(lua_State* L)
{
    return AcceptEngineSingleton(L, "CDebug");
}

#define TOLUA_DISABLE_tolua_set_gMaterialManager
static int tolua_set_gMaterialManager(lua_State* L)
{
    return AcceptEngineSingleton(L, "CEnvironmentMaterialManager");
}

#define TOLUA_DISABLE_tolua_set_gSceneLoader
static int tolua_set_gSceneLoader(lua_State* L)
{
    return AcceptEngineSingleton(L, "CSceneLoader");
}

// Storing and restoring the device's targets is a class operation: it may be called on
// the class table or on any target, so the first argument is not looked at.
inline int CallStoredRenderTargetOperation(lua_State* L, const char* function, bool store)
{
    tolua_Error error;
    if (!BindingIsFlag(L, 2, 1, &error) || !tolua_isnoobj(L, 3, &error))
    {
        lua_pushfstring(L, "#ferror in function '%s'.", function);
        BindingRaiseError(L, lua_tostring(L, -1), &error);
    }
    const bool scene = BindingToFlag(L, 2, false);
    if (store)
        CRenderTextureTarget::StoreRenderTarget(scene, 1);
    else
        CRenderTextureTarget::SwitchToStoredRenderTarget(scene, 1);
    return 0;
}

#define TOLUA_DISABLE_tolua_engine_CRenderTextureTarget_StoreRenderTarget00
static int tolua_engine_CRenderTextureTarget_StoreRenderTarget00(lua_State* L)
{
    return CallStoredRenderTargetOperation(L, "StoreRenderTarget", true);
}

#define TOLUA_DISABLE_tolua_engine_CRenderTextureTarget_SwitchToStoredRenderTarget00
static int tolua_engine_CRenderTextureTarget_SwitchToStoredRenderTarget00(lua_State* L)
{
    return CallStoredRenderTargetOperation(L, "SwitchToStoredRenderTarget", false);
}
