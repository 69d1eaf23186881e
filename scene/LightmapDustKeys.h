// The keys of the two lightmap dust objects (the quad and the sphere) as members, in the
// order their property lists and their "ld_1" chunks hold them. The objects themselves live
// with the editor's tools; the keys stand here so that the schemas, which sit below the
// tools, can place their descriptors on the real members.
#pragma once

#include "scene/BaseObject.h"

#include <cstdint>

class CLightmapDustKeys : public CBaseObject
{
public:
    // Owned text (CTextProperty's allocator); null without a texture.
    char* Texture_file = nullptr;
    // Begins the "ld_1" record; never written to or read from text.
    int32_t s_lightmapdustobject_blk1_begin = 0;
    int32_t Clamp_texture = 1;
    int32_t Two_sided = 1;
    Vector Color{1.0f, 1.0f, 1.0f, 1.0f};
    float Intensity = 1.0f;
    float Texture_tile_x = 1.0f;
    float Texture_tile_y = 1.0f;
    float Texture_start_x = 0.0f;
    float Texture_start_y = 0.0f;
    int32_t Self_projection_enabled = 0;
    float Self_projection_start_falloff = 10.0f;
    float Self_projection_end_falloff = 100.0f;
};

class CLightmapSphereDustKeys : public CBaseObject
{
public:
    char* Texture_file = nullptr;
    int32_t s_LightmapSphereDustobject_blk1_begin = 0;
    float Start_falloff = 1.0f;
    float End_falloff = 5.0f;
    Vector Color{1.0f, 1.0f, 1.0f, 1.0f};
    float Intensity = 1.0f;
};
