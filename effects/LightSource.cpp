// CLightSource: the stored form of a light record.
#include "effects/LightSource.h"

#include "scene/ObjectManager.h"
#include "world/Terrain.h"

#include <cstring>
#include <limits>

namespace LightSourceBytes
{
void PutWord(uint8_t*& out, uint32_t word)
{
    for (int32_t i = 0; i < 4; ++i)
        *out++ = static_cast<uint8_t>(word >> (8 * i));
}

uint32_t GetWord(const uint8_t*& in)
{
    uint32_t word = 0;
    for (int32_t i = 0; i < 4; ++i)
        word |= static_cast<uint32_t>(*in++) << (8 * i);
    return word;
}

void PutFloats(uint8_t*& out, const float* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        uint32_t word;
        std::memcpy(&word, &values[i], 4);
        PutWord(out, word);
    }
}

void GetFloats(const uint8_t*& in, float* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const uint32_t word = GetWord(in);
        std::memcpy(&values[i], &word, 4);
    }
}
} // namespace LightSourceBytes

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
    using namespace LightSourceBytes;
    uint8_t* at = out;
    PutFloats(at, position, 4);
    PutFloats(at, direction, 4);
    PutFloats(at, color, 4);
    PutFloats(at, specular, 4);
    PutFloats(at, ambient, 4);
    PutFloats(at, attenuation, 3);
    PutFloats(at, &range, 1);
    PutFloats(at, &spotAngle, 1);
    PutFloats(at, &spotOuterAngle, 1);
    PutFloats(at, &falloff, 1);
    PutFloats(at, &intensity, 1);
    PutWord(at, static_cast<uint32_t>(kind));
    PutWord(at, static_cast<uint32_t>(flags));
    // The rest of the record is reserved and stored as zeros.
    std::memset(at, 0, static_cast<size_t>(kStoredSize - (at - out)));
}

void CLightSource::Load(const uint8_t* in)
{
    using namespace LightSourceBytes;
    const uint8_t* at = in;
    GetFloats(at, position, 4);
    GetFloats(at, direction, 4);
    GetFloats(at, color, 4);
    GetFloats(at, specular, 4);
    GetFloats(at, ambient, 4);
    GetFloats(at, attenuation, 3);
    GetFloats(at, &range, 1);
    GetFloats(at, &spotAngle, 1);
    GetFloats(at, &spotOuterAngle, 1);
    GetFloats(at, &falloff, 1);
    GetFloats(at, &intensity, 1);
    kind = static_cast<int32_t>(GetWord(at));
    flags = static_cast<int32_t>(GetWord(at));
}
