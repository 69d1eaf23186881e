// CSpotLightObject: construction, its descriptor list, its cone and its own chunks.
#include "effects/SpotLightObject.h"

#include "core/ByteOrder.h"
#include "files/ChunkSaver.h"
#include "files/SchemaRegistry.h"
#include "render/MeshDataPool.h"
#include "scene/FixedChunk.h"

#include <cmath>

namespace
{
// One float as a chunk of its own.
void SerializeFloatChunk(ChunkSaver& file, const char* tag, float& value)
{
    uint8_t bytes[4];
    // The value is encoded in either mode: a write saves these bytes and a read replaces them. It
    // is decoded back only after a successful read, so a failed one leaves it as it was.
    PutLeFloat(bytes, value);
    if (SerializeFixedChunk(file, tag, bytes, 4, "CSpotLightObject") &&
        file.GetMode() == ChunkSaver::MODE_READ)
        value = GetLeFloat(bytes);
}
} // namespace

CSpotLightObject::CSpotLightObject()
{
    typeBits |= TYPE_LIGHT_SPOT;
    Start_falloff = 60.0f;
    End_falloff = 74.234f;
    GetLightSource().SetRange(Start_falloff, End_falloff);
    GetLightSource().SetSpot(Spread_angle, Spot_exponent);
}

void CSpotLightObject::SetScale(const CVector3& scale)
{
    // The base takes the whole vector for the falloff, and the angle is stored here. SetSpot comes
    // last because it passes on the new angle.
    Spread_angle = scale.z;
    CLightObject::SetScale(scale);
    GetLightSource().SetSpot(Spread_angle, Spot_exponent);
}

void CSpotLightObject::GetScale(CVector3& scale) const
{
    scale = CVector3(Start_falloff, End_falloff, Spread_angle);
}

const CPropertyList* CSpotLightObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CSpotLightObject);
}

void CSpotLightObject::Render(int32_t passKind, int32_t flags)
{
    CBaseObject::Render(passKind, flags);
    CMeshDataPool::DrawSpotCone(Start_falloff, End_falloff, Spread_angle, displayColor, locationMatrix);
}

void CSpotLightObject::GetMyBoundingBox(CBoundingBox& box)
{
    // Half the cone's width at Start_falloff: with the defaults, tan(15 degrees) * 60 is about
    // 16.1, so the box spans -16.1 to 16.1 across and -74.234 to 74.234 along z. The absolute
    // value keeps the minimum below the maximum when the tangent is negative.
    const float across = std::abs(std::tan(Spread_angle * kDegreesToRadians) * Start_falloff);
    box.Set(CVector3(-across, -across, -End_falloff), CVector3(across, across, End_falloff));
}

void CSpotLightObject::SerializeWith(ChunkSaver& file)
{
    CLightObject::SerializeWith(file);
    SerializeFloatChunk(file, "angl", Spread_angle);
    SerializeFloatChunk(file, "spot", Spot_exponent);
}
