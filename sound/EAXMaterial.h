// The script's sound material: how a surface occludes sound, and the kinds of material.
// Scripts create and change materials; the engine reads the same four values from a stub.
#pragma once

#include "script/LuaElement.h"

#include <cstdint>

// Whether a material occludes (its values reach the sources) or obstructs (sets nothing).
enum eEAXMaterialType : int32_t
{
    EAX_MATERIAL_OCCLUDE = 0,
    EAX_MATERIAL_OBSTRUCT = 1,
};

// A script's sound material: how a surface occludes sound.
class CEAXMaterial : public CLuaElement
{
public:
    CEAXMaterial();
    // The four defaults again.
    void Reset();

    eEAXMaterialType MaterialType = EAX_MATERIAL_OCCLUDE;
    float Level = 0.0f;
    float LFRatio = 0.25f;
    float RoomRatio = 0.5f;
};
