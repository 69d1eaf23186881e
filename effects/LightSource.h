// CLightSource: a light record (position, colour, attenuation, range, spot cone) and its
// fixed 124-byte stored form, little-endian, field by field.
#pragma once

#include <cstdint>

class CLightObject;

class CLightSource
{
public:
    static constexpr int32_t kStoredSize = 124;
    // Bits of `flags`. The light lights objects at run time:
    static constexpr int32_t kDynamic = 0x01;
    // The light shines:
    static constexpr int32_t kEnabled = 0x02;
    static constexpr int32_t kAffectsCharacters = 0x04;
    static constexpr int32_t kPrioritized = 0x08;
    // The dominant (specular) light may be this one:
    static constexpr int32_t kSpecular = 0x10;
    static constexpr int32_t kCastsDynamicShadows = 0x20;

    CLightSource() = default;
    // A record placed in the light grid leaves it.
    ~CLightSource();
    // A copy is not registered in the grid.
    CLightSource(const CLightSource& other) { *this = other; }
    CLightSource& operator=(const CLightSource& other);

    void Store(uint8_t* out) const;
    void Load(const uint8_t* in);

    // w = 0: a directional light.
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float direction[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float attenuation[3] = {1.0f, 0.0f, 0.0f};
    float range = 0.0f;
    // Cone angles in degrees; 180 lights every direction.
    float spotAngle = 180.0f;
    float spotOuterAngle = 180.0f;
    float falloff = 1.0f;
    float intensity = 1.0f;
    int32_t kind = 0;
    int32_t flags = 0;
    uint8_t inLightGrid = 0;

    // --- World grid ---
    // Infinite for a directional light, else the range.
    float GetRange() const;
    bool IsDirectional() const { return position[3] == 0.0f; }
    // First and last column, first and last row of the grid squares the light is listed
    // in; -1 while it is not registered.
    int32_t gridRange[4] = {-1, -1, -1, -1};
    // --- end world grid ---

    // --- Zone lighting ---
    // The light object the record belongs to (weighted by the scene parameter boxes);
    // null for a bare record. Not copied.
    CLightObject* owner = nullptr;
    // The gathering pass that last took this record, so a light listed in several cells
    // is taken once.
    int32_t visitStamp = 0;
    // --- end zone lighting ---
};
