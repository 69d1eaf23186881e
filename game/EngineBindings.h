// Glue-only pieces of the game-and-engine package (app/bindings/engine.pkg): the
// package's own constants and the script form of CLuaSystem::CallGC. Included by the
// generated glue only.
#pragma once

#include "scene/SceneLoader.h"
#include "script/LuaSystem.h"

#include <cstdint>

inline namespace enginebindings
{
// The package's first constants and those before CGame; their values are the scripts'
// (the switch modes SM_ are the scene loader's own).
enum EngineScriptConstant : int32_t
{
    CONTROLPATH_TYPE_POSITION = 1,
    CONTROLPATH_TYPE_OBJECT = 2,
    TS_MANUAL = 0,
    TS_AUTOMATIC = 1,
    SFT_LOCAL = 0,
    SFT_GLOBAL = 1,
    SFT_ABSOLUTE = 2,
    LM_GAME = 0,
    LM_EDITOR = 1,
    CAMERA_INTERPOLATION_JUMP = 0,
    CAMERA_INTERPOLATION_LINEAR = 1,
    CAMERA_INTERPOLATION_HALF_SINE = 2,
    CAMERA_INTERPOLATION_INV_HALF_SINE = 3,
    CAMERA_INTERPOLATION_SINE = 4,
    TARGET_AUTO = 0,
    TARGET_MANUAL = 1,
    TARGET_NONE = 2,
    AVS_REFRESH_MESH_SHADERS = 1,
    AVS_REFRESH_TERRAIN_SHADERS = 2,
    AVS_REFRESH_TEXTURES = 4,
    AVS_REFRESH_LIGHTMAPS = 8,
    AVS_REFRESH_FSE = 16,
    RDM_STANDARD = 0,
    RDM_FSM = 1,
};

// The script's CallGC returns nothing to the script.
inline void CallGC(CLuaSystem* self)
{
    self->CallGC();
}
} // namespace enginebindings
