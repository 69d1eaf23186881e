// CLightSource: ranges and attenuation, the light grid, zone weights and the stored forms.
#include "effects/LightSource.h"

#include "core/ByteOrder.h"
#include "core/EngineGlobals.h"
#include "effects/LightObject.h"
#include "files/ChunkSaver.h"
#include "files/RenderingFeel.h"
#include "scene/FixedChunk.h"
#include "scene/ObjectManager.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Derives a light's attenuation terms from its range, answers how strong it is at a squared
// distance, and writes and reads its fields in two fixed byte layouts. The Rendering settings
// choose between the corrected curve and the older ones, so the same light can give different
// strengths under different settings. Setters and loaders change only the fields; UpdateInGrid has
// to follow a change of position or range for the terrain grid to list the light in the right
// squares. Zone weights are kept by the owning light object, not by the light.
constexpr float kSmallestTerm = 0.000001f;
// The strength of 1/36 at which an OpenGL-model light turns onto its floor curve.
constexpr float kFloorStart = 1.0f / 36.0f;
// What K is without the Rendering settings.
constexpr float kDefaultInverseMinimum = 25.0f;

// Missing settings count as off, so a true result also tells the caller that RenderingFeel is not
// null.
bool CorrectedRange()
{
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    return rendering != nullptr && rendering->Corrected_light_range != 0;
}

// 1 / (c + l d + q d^2) kept on a floor: never below 1/36 of the light at any distance.
float OpenGlAttenuation(float denominator)
{
    const float a = 1.0f / denominator;
    // Sums below 1 are capped at full strength; a sum of 0 divides to infinity and ends here too.
    if (a > 1.0f)
        return 1.0f;
    // Both differences are negative, so the result is positive and rises again as the light fades:
    // a sum of 36 gives 1/36, a sum of 100 gives 0.05, and the limit is 0.0625. The two curves
    // meet at 1/36 without a jump.
    if (a < kFloorStart)
        return (a - 0.05f) * kFloorStart / (kFloorStart - 0.05f);
    return a;
}

float LinearFalloff(float d, float nearRange, float farRange)
{
    if (d < nearRange)
        return 1.0f;
    // With near 2 and far 10, distance 4 gives 6 / 8 = 0.75. Equal ranges never reach the
    // division, since a distance not below near is not below far either.
    if (d < farRange)
        return (farRange - d) / (farRange - nearRange);
    return 0.0f;
}

void PutFloats(uint8_t* at, const float* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        PutLeFloat(at + 4 * i, values[i]);
}

void GetFloats(const uint8_t* at, float* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        values[i] = GetLeFloat(at + 4 * i);
}
} // namespace

// The grid refers to lights by pointer, so a light has to leave it before its memory goes.
CLightSource::~CLightSource()
{
    RemoveFromGrid();
}

// The grid registration and the owner are not copied; the target keeps its own. A target already
// in the grid needs UpdateInGrid afterwards, as its position and ranges have changed.
CLightSource& CLightSource::operator=(const CLightSource& other)
{
    if (this == &other)
        return *this;
    reserved = other.reserved;
    constantAttenuation = other.constantAttenuation;
    linearAttenuation = other.linearAttenuation;
    quadraticAttenuation = other.quadraticAttenuation;
    effectiveRange = other.effectiveRange;
    spotCutoff = other.spotCutoff;
    spotExponent = other.spotExponent;
    std::copy(other.color, other.color + 4, color);
    nearRange = other.nearRange;
    farRange = other.farRange;
    std::copy(other.position, other.position + 4, position);
    std::copy(other.direction, other.direction + 4, direction);
    lightModel = other.lightModel;
    flags = other.flags;
    return *this;
}

void CLightSource::SetRange(float first, float second)
{
    // A second range of 0 becomes 1, which keeps the far range from being 0 when the first is 0
    // too.
    if (second == 0.0f)
        second = 1.0f;
    nearRange = std::min(first, second);
    farRange = std::max(first, second);
    // The near and far ranges are sorted, but these two keep the order of the arguments; the lower
    // limit keeps b from dividing by 0.
    const float a = first > kSmallestTerm ? first : kSmallestTerm;
    const float b = second > kSmallestTerm ? second : kSmallestTerm;
    linearAttenuation = 0.0f;
    if (CorrectedRange())
    {
        // The light keeps 1 / that value of its strength at the far range.
        constantAttenuation = 0.0f;
        quadraticAttenuation =
            gEngineGlobals.RenderingFeel->Corrected_light_endFalloff_inv_min_atten / (farRange * farRange);
    }
    else
    {
        // Half the strength at the far range.
        constantAttenuation = std::max(0.0f, 1.0f - a / b);
        // For ranges 2 and 10 the constant is 0.8 and this term 1.2 / 100 = 0.012, so at distance
        // 10 the sum is 0.8 + 1.2 = 2.
        quadraticAttenuation = std::max(0.0f, (2.0f - constantAttenuation) / (b * b));
    }
    // Comes last because it solves for the distance with the terms just set.
    UpdateEffectiveRange();
}

// Finds the distance at which c + l d + q d^2 reaches k, where the light is down to 1 / k of its
// strength.
void CLightSource::UpdateEffectiveRange()
{
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    const float k = rendering ? rendering->Corrected_light_range_inv_min_atten : kDefaultInverseMinimum;
    const float c = constantAttenuation, l = linearAttenuation, q = quadraticAttenuation;
    float d;
    // Without a quadratic term the equation is linear; without either term the light never fades
    // and the range is infinite.
    if (q < kSmallestTerm)
    {
        d = l < kSmallestTerm ? std::numeric_limits<float>::infinity() : (k - c) / l;
    }
    else
    {
        const float discriminant = l * l - 4.0f * q * (c - k);
        // With c = 0.8, l = 0, q = 0.012 and k = 25 the discriminant is about 1.16 and the
        // distance about 44.9. A discriminant near 0 or negative falls back to 1.
        d = discriminant < kSmallestTerm ? 1.0f : (std::sqrt(discriminant) - l) / (2.0f * q);
    }
    effectiveRange = std::max(d, 1.0f);
}

void CLightSource::SetColor(const float colour[4])
{
    std::copy(colour, colour + 4, color);
}

void CLightSource::SetColor(float r, float g, float b, float intensity)
{
    color[0] = r;
    color[1] = g;
    color[2] = b;
    color[3] = intensity;
}

void CLightSource::SetSpot(float cutoffDegrees, float exponent)
{
    // Exactly 180 is kept as the value for no cone; anything else is held to 0 to 90, so 120
    // becomes 90.
    spotCutoff = cutoffDegrees == 180.0f ? 180.0f : std::clamp(cutoffDegrees, 0.0f, 90.0f);
    spotExponent = exponent;
}

// Row 3 gives the position with its w, so a matrix with 1 in the corner makes a positional light
// and 0 a directional one. Row 2 gives the direction.
void CLightSource::SetFromMatrix(const float matrix[4][4])
{
    position[0] = matrix[3][0];
    position[1] = matrix[3][1];
    position[2] = matrix[3][2];
    position[3] = matrix[3][3];
    std::copy(matrix[2], matrix[2] + 4, direction);
}

void CLightSource::SetPositionAndDirection(const float newPosition[4], const float newDirection[4])
{
    std::copy(newPosition, newPosition + 4, position);
    std::copy(newDirection, newDirection + 4, direction);
}

// A directional light stores the way towards it as its position, with w = 0: light travelling
// along (0, -1, 0) gets position (0, 1, 0, 0).
void CLightSource::SetTravelDirection(float x, float y, float z)
{
    const float travel[4] = {x, y, z, 0.0f};
    const float towards[4] = {-x, -y, -z, 0.0f};
    SetPositionAndDirection(towards, travel);
}

void CLightSource::UpdateInGrid()
{
    if (gObjectManager != nullptr)
        SceneTerrain().MoveLightInGrid(this);
}

void CLightSource::RemoveFromGrid()
{
    // A light that outlives the object manager has no terrain to leave and just resets its range.
    // The whole-map flag is tested as well, since such a light can be registered with no range of
    // squares.
    if (gObjectManager != nullptr && (gridRange[0] != -1 || inWholeMapCell))
        SceneTerrain().RemoveLightFromGrid(this);
    std::fill(gridRange, gridRange + 4, -1);
}

bool CLightSource::IsRangeCorrected()
{
    return CorrectedRange();
}

float CLightSource::GetRange() const
{
    if (IsDirectional())
        return std::numeric_limits<float>::infinity();
    // The corrected range serves only dynamic lights and those that affect characters; other
    // positional lights keep the far range even with the setting on.
    if (CorrectedRange() && (flags & (LIGHT_DYNAMIC | LIGHT_AFFECTS_CHARACTERS)) != 0)
        return effectiveRange;
    return farRange;
}

float CLightSource::GetAttenuation(float squaredDistance) const
{
    if (IsDirectional())
        return 1.0f;
    const float d = std::sqrt(squaredDistance);
    const float linear = linearAttenuation > kSmallestTerm ? linearAttenuation * d : 0.0f;
    // The corrected curve comes first and overrides the light model for every positional light.
    if (CorrectedRange())
    {
        // At the light itself c is 0: a floor on the sum keeps the strength finite.
        const float denominator = quadraticAttenuation * squaredDistance + constantAttenuation + linear;
        return 1.0f / std::max(denominator, kSmallestTerm);
    }
    // A dynamic light uses this curve whatever its model says.
    if (lightModel == LIGHT_MODEL_OPENGL || (flags & LIGHT_DYNAMIC) != 0)
        return OpenGlAttenuation(constantAttenuation + quadraticAttenuation * squaredDistance + linear);
    return LinearFalloff(d, nearRange, farRange);
}

// Unlike GetAttenuation, this ignores the corrected-range setting and leaves out the linear term.
float CLightSource::GetModelAttenuation(float squaredDistance) const
{
    if (IsDirectional())
        return 1.0f;
    if (lightModel == LIGHT_MODEL_OPENGL || (flags & LIGHT_DYNAMIC) != 0)
        return OpenGlAttenuation(constantAttenuation + quadraticAttenuation * squaredDistance);
    return LinearFalloff(std::sqrt(squaredDistance), nearRange, farRange);
}

float CLightSource::GetIntensityAt(float squaredDistance) const
{
    // The brightest channel stands for the colour, and color[3] is not used: (0.2, 0.8, 0.4) with
    // zone weight 0.5 and attenuation 0.5 gives 0.2.
    const float strongest = std::max(color[0], std::max(color[1], color[2]));
    return strongest * GetZoneWeight() * GetAttenuation(squaredDistance);
}

float CLightSource::GetZoneWeight() const
{
    return owner ? owner->GetZoneWeight() : 1.0f;
}

// Returns the owner, null for a light without one; such a light always weighs 1 and ignores the
// zone setters.
CLightObject* CLightSource::ResetZoneWeight()
{
    if (owner)
        owner->SetZoneWeight(1.0f);
    return owner;
}

void CLightSource::ClearZoneWeight()
{
    if (owner)
        owner->SetZoneWeight(0.0f);
}

void CLightSource::SetZoneWeight(float weight)
{
    if (owner)
        owner->SetZoneWeight(weight);
}

// Fills bytes 0 to 88. The offsets must match those in LoadRecord, or stored lights are read back
// wrongly.
void CLightSource::StoreRecord(uint8_t* out) const
{
    // The reserved word is written as 0 and ignored when read.
    PutLe32(out, 0);
    const float head[] = {constantAttenuation, linearAttenuation, quadraticAttenuation,
                          effectiveRange,      spotCutoff,        spotExponent};
    PutFloats(out + 4, head, 6);
    PutFloats(out + 28, color, 4);
    PutLeFloat(out + 44, nearRange);
    PutLeFloat(out + 48, farRange);
    PutFloats(out + 52, position, 4);
    PutFloats(out + 68, direction, 4);
    PutLeI32(out + 84, lightModel);
    out[88] = flags;
}

// The effective range is taken as stored, not worked out again from the loaded terms.
void CLightSource::LoadRecord(const uint8_t* in)
{
    float head[6];
    GetFloats(in + 4, head, 6);
    constantAttenuation = head[0];
    linearAttenuation = head[1];
    quadraticAttenuation = head[2];
    effectiveRange = head[3];
    spotCutoff = head[4];
    spotExponent = head[5];
    GetFloats(in + 28, color, 4);
    nearRange = GetLeFloat(in + 44);
    farRange = GetLeFloat(in + 48);
    GetFloats(in + 52, position, 4);
    GetFloats(in + 68, direction, 4);
    lightModel = GetLeI32(in + 84);
    flags = in[88];
}

void CLightSource::Serialize()
{
    SerializeWith(gChunkSaver);
}

void CLightSource::SerializeWith(ChunkSaver& file)
{
    uint8_t record[kRecordSize] = {};
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;
    if (!reading)
        StoreRecord(record);
    // The chunk call runs in both modes; the record is taken over only after a successful read, so
    // a failed one leaves the light as it was.
    if (SerializeFixedChunk(file, "li_1", record, kRecordSize, "CLightSource") && reading)
        LoadRecord(record);
}

void CLightSource::StoreSceneRecord(uint8_t* out) const
{
    // Clears the gaps between the fields, such as bytes 60 to 79 and 100 to 111, so that no stray
    // memory is stored.
    std::memset(out, 0, kSceneRecordSize);
    PutFloats(out + 0, position, 4);
    PutFloats(out + 16, direction, 4);
    PutFloats(out + 32, color, 4);
    PutLeFloat(out + 48, spotExponent);
    PutLeFloat(out + 52, nearRange);
    PutLeFloat(out + 56, farRange);
    const float attenuation[] = {constantAttenuation, linearAttenuation, quadraticAttenuation};
    PutFloats(out + 80, attenuation, 3);
    PutLeFloat(out + 92, effectiveRange);
    PutLeFloat(out + 96, spotCutoff);
    PutLeI32(out + 112, lightModel);
    PutLe32(out + 116, flags);
}

void CLightSource::LoadSceneRecord(const uint8_t* in)
{
    GetFloats(in + 0, position, 4);
    GetFloats(in + 16, direction, 4);
    GetFloats(in + 32, color, 4);
    spotExponent = GetLeFloat(in + 48);
    nearRange = GetLeFloat(in + 52);
    farRange = GetLeFloat(in + 56);
    constantAttenuation = GetLeFloat(in + 80);
    linearAttenuation = GetLeFloat(in + 84);
    quadraticAttenuation = GetLeFloat(in + 88);
    effectiveRange = GetLeFloat(in + 92);
    spotCutoff = GetLeFloat(in + 96);
    lightModel = GetLeI32(in + 112);
    // Flags are stored as 32 bits but held in 8, so 0x105 would load as 0x05.
    flags = uint8_t(GetLe32(in + 116));
}
