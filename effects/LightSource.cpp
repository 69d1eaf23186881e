// CLightSource: the stored form of a light record.
#include "effects/LightSource.h"

#include "core/ByteOrder.h"
#include "scene/ObjectManager.h"
#include "world/Terrain.h"

#include <cstring>
#include <limits>

CLightSource::~CLightSource()
{
    inLightGrid = 0;
    // --- World grid ---
    if (gObjectManager != nullptr && (gridRange[0] != -1 || IsDirectional()))
        gObjectManager->terrain.RemoveLightFromGrid(this);
    // --- end world grid ---
}

// --- World grid ---
CLightSource& CLightSource::operator=(const CLightSource& other)
{
    if (this == &other)
        return *this;
    std::memcpy(position, other.position, sizeof(position));
    std::memcpy(direction, other.direction, sizeof(direction));
    std::memcpy(color, other.color, sizeof(color));
    std::memcpy(specular, other.specular, sizeof(specular));
    std::memcpy(ambient, other.ambient, sizeof(ambient));
    std::memcpy(attenuation, other.attenuation, sizeof(attenuation));
    range = other.range;
    spotAngle = other.spotAngle;
    spotOuterAngle = other.spotOuterAngle;
    falloff = other.falloff;
    intensity = other.intensity;
    kind = other.kind;
    flags = other.flags;
    inLightGrid = other.inLightGrid;
    return *this;
}

float CLightSource::GetRange() const
{
    return IsDirectional() ? std::numeric_limits<float>::infinity() : range;
}
// --- end world grid ---

void CLightSource::Store(uint8_t* out) const
{
    uint8_t* at = out;
    WriteLeFloats(at, position, 4);
    WriteLeFloats(at, direction, 4);
    WriteLeFloats(at, color, 4);
    WriteLeFloats(at, specular, 4);
    WriteLeFloats(at, ambient, 4);
    WriteLeFloats(at, attenuation, 3);
    WriteLeFloats(at, &range, 1);
    WriteLeFloats(at, &spotAngle, 1);
    WriteLeFloats(at, &spotOuterAngle, 1);
    WriteLeFloats(at, &falloff, 1);
    WriteLeFloats(at, &intensity, 1);
    WriteLe32(at, static_cast<uint32_t>(kind));
    WriteLe32(at, static_cast<uint32_t>(flags));
    // The rest of the record is reserved and stored as zeros.
    std::memset(at, 0, static_cast<size_t>(kStoredSize - (at - out)));
}

void CLightSource::Load(const uint8_t* in)
{
    const uint8_t* at = in;
    ReadLeFloats(at, position, 4);
    ReadLeFloats(at, direction, 4);
    ReadLeFloats(at, color, 4);
    ReadLeFloats(at, specular, 4);
    ReadLeFloats(at, ambient, 4);
    ReadLeFloats(at, attenuation, 3);
    ReadLeFloats(at, &range, 1);
    ReadLeFloats(at, &spotAngle, 1);
    ReadLeFloats(at, &spotOuterAngle, 1);
    ReadLeFloats(at, &falloff, 1);
    ReadLeFloats(at, &intensity, 1);
    kind = static_cast<int32_t>(ReadLe32(at));
    flags = static_cast<int32_t>(ReadLe32(at));
}
