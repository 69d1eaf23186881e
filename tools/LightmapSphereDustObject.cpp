// CLightmapSphereDustObject: the dust sphere's keys, chunks, scale handle and editor
// drawing, and the colour factor the lightmap computations multiply into their texels.
#include "tools/LightmapSphereDustObject.h"

#include "core/BoundingBox.h"
#include "core/ByteOrder.h"
#include "core/Matrix.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "render/MeshDataPool.h"
#include "scene/FixedChunk.h"
#include "schemas/PropertySchemas.h"
#include "tools/LightmapDustSampling.h"

#include <algorithm>
#include <cmath>

namespace lightmapspheredustobject
{
// Flag word bit of the views that draw lightmap helpers.
constexpr int32_t kLightmapHelpersFlag = 0x800;
// The scale handle keeps the end this far beyond a start dragged past it, and the start
// this far inside an end dragged below it.
constexpr float kEndBeyondStart = 1.05f;
constexpr float kStartInsideEnd = 0.95f;

// Offsets of the "ld_1" record.
constexpr int32_t kMarkerAt = 0;
constexpr int32_t kStartFalloffAt = 4;
constexpr int32_t kEndFalloffAt = 8;
constexpr int32_t kColorAt = 12;
constexpr int32_t kIntensityAt = 28;
// Four colour floats from offset 12 end at 28, where the intensity begins; its 4 bytes close the
// record at 32. A changed offset or record size stops the build here.
static_assert(kIntensityAt + 4 == CLightmapSphereDustObject::kRecordSize);
} // namespace lightmapspheredustobject

CLightmapSphereDustObject::CLightmapSphereDustObject()
{
    // Added to the bits the base constructor left, which stay set.
    typeBits |= TYPE_LIGHTMAP_SPHERE_DUST;
}

CLightmapSphereDustObject::~CLightmapSphereDustObject()
{
    m_texture.Release();
    CTextProperty::FreeText(Texture_file);
}

const CPropertyList* CLightmapSphereDustObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLightmapSphereDustObject);
}

void CLightmapSphereDustObject::UpdateProperties()
{
    CBaseObject::UpdateProperties();
    // Runs on each property update, so a changed Texture_file key reaches m_texture.
    RefreshTexture();
}

void CLightmapSphereDustObject::RefreshTexture()
{
    m_texture.Refresh(Texture_file, true, true);
}

// The handle's x carries the start falloff and y the end falloff; z is ignored. When they cross,
// comparing x with the stored start tells which end was dragged. With 10 and 20 stored, (30, 20)
// means the start moved out: 30 and 31.5 result. (10, 5) means the end moved in: 4.75 and 5
// result.
void CLightmapSphereDustObject::SetScale(const CVector3& scale)
{
    using namespace lightmapspheredustobject;
    if (scale.x > scale.y && scale.x > Start_falloff)
    {
        Start_falloff = scale.x;
        End_falloff = kEndBeyondStart * scale.x;
    }
    else if (scale.x > scale.y)
    {
        Start_falloff = kStartInsideEnd * scale.y;
        End_falloff = scale.y;
    }
    else
    {
        Start_falloff = scale.x;
        End_falloff = scale.y;
    }
}

void CLightmapSphereDustObject::GetScale(CVector3& scale) const
{
    // The same axes SetScale reads, so an unchanged scale with x not above y writes back the same
    // falloffs.
    scale = CVector3(Start_falloff, End_falloff, 1.0f);
}

// --- Editor drawing ----------------------------------------------------------------------

bool CLightmapSphereDustObject::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags)
{
    if (passKind == RENDER_PASS_GAME || (flags & lightmapspheredustobject::kLightmapHelpersFlag) == 0)
        return false;
    return CBaseObject::IsVisibleInFrustum(frustum, passKind, flags);
}

void CLightmapSphereDustObject::Render(int32_t, int32_t)
{
    const Vector colour = GetEditorColor();
    CMeshDataPool::DrawAxisCross(1.0f, colour, renderMatrix);
    CMeshDataPool::DrawWireSphere(End_falloff, colour * 0.8f, renderMatrix, 2, 1);
    CMeshDataPool::DrawWireSphere(Start_falloff, colour, renderMatrix, 2, 1);
}

void CLightmapSphereDustObject::GetMyBoundingBox(CBoundingBox& box)
{
    // The magnitude keeps min below max even when the falloff key is negative.
    const float half = std::fabs(End_falloff);
    box.Set(CVector3(-half, -half, -half), CVector3(half, half, half));
}

// --- Chunks ------------------------------------------------------------------------------

void CLightmapSphereDustObject::Serialize(int32_t phase)
{
    using namespace lightmapspheredustobject;
    CBaseObject::Serialize(phase);
    ChunkSaver& file = gChunkSaver;
    uint8_t record[kRecordSize] = {};
    // The marker word carries nothing: written as 0, ignored when read.
    PutLeI32(record + kMarkerAt, 0);
    // Filled in either mode: the values go out on a write, and on a read the record is replaced
    // before it is copied back below.
    PutLeFloat(record + kStartFalloffAt, Start_falloff);
    PutLeFloat(record + kEndFalloffAt, End_falloff);
    for (int32_t i = 0; i < 4; ++i)
        PutLeFloat(record + kColorAt + 4 * i, Color[i]);
    PutLeFloat(record + kIntensityAt, Intensity);
    // A record of another size is logged and skipped: the keys keep their values.
    if (SerializeFixedChunk(file, "ld_1", record, kRecordSize, "CLightmapSphereDustObject") &&
        file.GetMode() == ChunkSaver::MODE_READ)
    {
        Start_falloff = GetLeFloat(record + kStartFalloffAt);
        End_falloff = GetLeFloat(record + kEndFalloffAt);
        for (int32_t i = 0; i < 4; ++i)
            Color[i] = GetLeFloat(record + kColorAt + 4 * i);
        Intensity = GetLeFloat(record + kIntensityAt);
    }
    // Only the file name is handled here; the texture itself is refreshed by RefreshTexture.
    file.SerializeHeapString("tx_f", &Texture_file);
}

// --- Factor ------------------------------------------------------------------------------

void CLightmapSphereDustObject::GetSphereDustFactor(CVector3& out, const CVector3& point,
                                                    const CVector3& normal)
{
    using namespace lightmapspheredustobject;
    const Vector& row = renderMatrix[3];
    const CVector3 centre(row.x, row.y, row.z);
    out = CVector3(1.0f, 1.0f, 1.0f);
    // A centre behind the surface's tangent plane leaves the factor at 1. Only the sign counts, so
    // the normal's length does not matter.
    if ((centre - point).dot(normal) < 0.0f)
        return;
    const float r = (point - centre).length();
    // Equal falloffs make a step: full strength inside, nothing from the falloff on.
    float f = 0.0f;
    // The ramp's test for end above start also keeps its division from a zero divisor. With
    // falloffs 10 and 20, a point at distance 15 gets 0.5; an intensity of 0.8 makes that a
    // strength of 0.4.
    if (r < Start_falloff)
        f = 1.0f;
    else if (r <= End_falloff && End_falloff > Start_falloff)
        f = (End_falloff - r) / (End_falloff - Start_falloff);
    float t = f * Intensity;
    LightmapDustTexels texels;
    // The texels are asked for last, so points the dust does not reach never fetch them.
    if (t <= 0.0f || !m_texture.HasTexture() || !m_texture.GetTexels(texels, Name))
    {
        // Without texels all three channels dim alike and Color plays no part: strength 0.4 gives
        // 0.6.
        out = CVector3(1.0f - t, 1.0f - t, 1.0f - t);
        return;
    }
    // Unit length makes y the sine of the latitude, as asin below needs.
    const CVector3 local = inverseRenderMatrix.Mult(point).normalized();
    // Longitude maps from -pi..pi to 0..1, latitude from -pi/2..pi/2 to 0..1. The local direction
    // (1, 0, 0) gives 0.5 for both, the middle of the texture.
    const float u = (std::atan2(local.z, local.x) + kPi) / (2.0f * kPi);
    const float v = (std::asin(std::clamp(local.y, -1.0f, 1.0f)) + kPi * 0.5f) / kPi;
    // Columns wrap because u = 1 and u = 0 are the same meridian: with width 256, index 256
    // becomes 0. Rows clamp instead, since v = 1 is a pole and must stay in the last row.
    const int32_t column = lightmapdustsampling::Modulo(
        lightmapdustsampling::TruncToIndex(float(texels.width) * u), texels.width);
    const int32_t rowIndex =
        std::clamp(lightmapdustsampling::TruncToIndex(float(texels.height) * v), 0, texels.height - 1);
    const uint8_t* texel = texels.At(column, rowIndex);
    if (texels.HasAlpha())
        t *= float(texel[3]) / 255.0f;
    // Clamped after the alpha, so an intensity above 1 can still make up for a partly transparent
    // texel.
    t = lightmapdustsampling::Clamp01(t);
    // Blends from white to the tinted texel. Strength 0.4, Color 1 and texel 51 give 0.6 + 0.4 *
    // 0.2 = 0.68.
    for (int32_t k = 0; k < 3; ++k)
        out[k] = (1.0f - t) + t * Color[k] * float(texel[k]) / 255.0f;
}
