// CLightmapDustObject: the dust rectangle's keys, chunks and editor drawing, its projection
// box with the two culling tests, and the two colour factors the lightmap computations
// multiply into their texels.
#include "tools/LightmapDustObject.h"

#include "core/BoundingBox.h"
#include "core/ByteOrder.h"
#include "core/Matrix.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "render/HardwareShaderManager.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"
#include "scene/FixedChunk.h"
#include "scene/ObjectLink.h"
#include "schemas/PropertySchemas.h"
#include "tools/LightmapDustSampling.h"

#include <algorithm>
#include <cmath>

namespace lightmapdustobject
{
// Flag word bit of the views that draw lightmap helpers.
constexpr int32_t kLightmapHelpersFlag = 0x800;
// Material row of the textured rectangle: blended by source alpha.
constexpr int32_t kBlendAlpha = 4;
constexpr int32_t kRectangleShader = 2;

// Offsets of the "ld_1" record.
constexpr int32_t kMarkerAt = 0;
constexpr int32_t kClampAt = 4;
constexpr int32_t kTwoSidedAt = 8;
// Color takes four floats, bytes 12 to 27, which is why the next field starts at 28.
constexpr int32_t kColorAt = 12;
constexpr int32_t kIntensityAt = 28;
constexpr int32_t kTileXAt = 32;
constexpr int32_t kTileYAt = 36;
constexpr int32_t kStartXAt = 40;
constexpr int32_t kStartYAt = 44;
constexpr int32_t kSelfProjectionAt = 48;
constexpr int32_t kStartFalloffAt = 52;
constexpr int32_t kEndFalloffAt = 56;
// Ties the last field to the record size, 56 + 4 = 60 bytes, so adding a field without resizing
// the record fails to compile.
static_assert(kEndFalloffAt + 4 == CLightmapDustObject::kRecordSize);

// Rows 0 to 2 are the matrix axes with their scale left in, row 3 is the translation.
CVector3 Row(const Matrix& matrix, int32_t row)
{
    const Vector& r = matrix[row];
    return CVector3(r.x, r.y, r.z);
}

// The box lies wholly on the outer side of the plane: its corner farthest against the
// normal is on or beyond the plane.
bool BoxOutsidePlane(const CBoundingBox& box, const DustProjectionPlane& plane)
{
    // Picks per axis the box side that lies least far along the normal; if even that corner is on
    // or beyond the plane, the whole box is. With normal (1, 0, 0) through x = 5, a box from 6 to
    // 8 gives 6 - 5 = 1 and is outside, one from 4 to 8 gives -1 and is not.
    CVector3 corner;
    for (int32_t axis = 0; axis < 3; ++axis)
        corner[axis] = plane.normal[axis] < 0.0f ? box.max[axis] : box.min[axis];
    return plane.normal.dot(corner - plane.point) >= 0.0f;
}

// One plane with the box wholly beyond it is enough to reject. The reverse is no proof of contact:
// a box near an edge or corner of the volume can miss it and still be beyond no single plane, so
// false means only that the box may be touched.
bool BoxOutsideVolume(const CBoundingBox& box,
                      const DustProjectionPlane (&planes)[DustProjectionVolume::kPlaneCount])
{
    for (const DustProjectionPlane& plane : planes)
        if (BoxOutsidePlane(box, plane))
            return true;
    return false;
}
} // namespace lightmapdustobject

CLightmapDustObject::CLightmapDustObject()
{
    // GatherLightmapDust finds dust by this bit before it tries the cast, so without it the
    // rectangle would be passed over.
    typeBits |= TYPE_LIGHTMAP_DUST;
}

CLightmapDustObject::~CLightmapDustObject()
{
    m_texture.Release();
    CTextProperty::FreeText(Texture_file);
    m_projectionVolume.reset();
}

const CPropertyList* CLightmapDustObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLightmapDustObject);
}

// Keeps the rule that the volume is built here only while self-projection is on, and dropped when
// it is switched off. The culling tests and the editor drawing can still make one on demand.
void CLightmapDustObject::UpdateProperties()
{
    CBaseObject::UpdateProperties();
    RefreshTexture();
    if (IsSelfProjectionEnabled())
        UpdateProjectionVolume(true);
    else
        m_projectionVolume.reset();
}

void CLightmapDustObject::UpdateLocation(int32_t rebuild, int32_t children)
{
    // The base raises "LocationUpdateCallback" last, and its handler may delete the dust.
    CObjectPointer self;
    self.Attach(this);
    CBaseObject::UpdateLocation(rebuild, children);
    // A null target means the object is gone, so no member may be touched after this point.
    if (self.GetTarget() == nullptr)
        return;
    // Passing false refreshes a volume that already exists but does not make one for a rectangle
    // that has had no use for it.
    UpdateProjectionVolume(false);
}

void CLightmapDustObject::RefreshTexture()
{
    m_texture.Refresh(Texture_file, Clamp_texture != 0, Clamp_texture != 0);
}

// The two falloff keys may be given in either order: start 5 and end 2 still give near 2 and far
// 5. Code that needs distances should use this pair of getters and not the raw keys.
float CLightmapDustObject::GetNearFalloff() const
{
    return std::min(Self_projection_start_falloff, Self_projection_end_falloff);
}

float CLightmapDustObject::GetFarFalloff() const
{
    return std::max(Self_projection_start_falloff, Self_projection_end_falloff);
}

// --- Editor drawing ----------------------------------------------------------------------

bool CLightmapDustObject::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags)
{
    // Both conditions must hold to be drawn: a pass other than the game's, and a view that asks
    // for lightmap helpers.
    if (passKind == RENDER_PASS_GAME || (flags & lightmapdustobject::kLightmapHelpersFlag) == 0)
        return false;
    return CBaseObject::IsVisibleInFrustum(frustum, passKind, flags);
}

void CLightmapDustObject::Render(int32_t passKind, int32_t)
{
    const Vector colour = GetEditorColor();
    if (IsSelected())
        CMeshDataPool::DrawAxisCross(1.0f, colour, renderMatrix);
    // The first corner is repeated at the end because a line strip does not close itself.
    static const CVector3 kOutline[5] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}};
    CMeshDataPool::DrawLines(PRIMITIVE_LINE_STRIP, kOutline, 5, colour, renderMatrix, 1.0f);
    if (IsSelfProjectionEnabled())
        DrawProjectionVolume();
    // Pass kind 0 gets the lines only; the textured fill also needs a loaded texture.
    if (passKind != 0 && m_texture.HasTexture())
        DrawTexturedRectangle();
}

void CLightmapDustObject::DrawTexturedRectangle()
{
    CMeshDataPool& pool = gMeshDataPool;
    if (!pool.BeginObject(VERTEX_POSITION | VERTEX_TEXCOORD0, 4, 0))
        return;
    if (Matrix* matrix = pool.GetCurrentMatrix())
        *matrix = renderMatrix;
    CMaterial& material = *pool.GetCurrentMaterial();
    material.SetBlendMode(lightmapdustobject::kBlendAlpha, false);
    std::fill(material.parameters.vectors[0], material.parameters.vectors[0] + 4, 1.0f);
    // Only the two-sided bit changes; the other material flags keep their values.
    material.flags = Two_sided != 0 ? uint16_t(material.flags | MATERIAL_TWO_SIDED)
                                    : uint16_t(material.flags & ~MATERIAL_TWO_SIDED);
    material.SetShader(gHardwareShaderManager.GetStandardShader(lightmapdustobject::kRectangleShader));
    if (gTextureManager != nullptr)
        material.parameters.textureSlots[0] = gTextureManager->GetDeviceTexture(m_texture.GetIndex());
    if (pool.BeginRange(PRIMITIVE_TRIANGLE_FAN))
    {
        // Local x and y from -1 to 1 map to the start offset up to start plus tile, the same
        // mapping the two factor methods use. A start of 0.5 with a tile of 2 runs from 0.5 to
        // 2.5. Change all three places together, or the editor picture will no longer match the
        // computed lightmap.
        const float s0 = Texture_start_x;
        const float t0 = Texture_start_y;
        const float s1 = Texture_start_x + Texture_tile_x;
        const float t1 = Texture_start_y + Texture_tile_y;
        pool.SetTexCoord(0, s0, t0);
        pool.AddPosition(-1, -1, 0);
        pool.SetTexCoord(0, s1, t0);
        pool.AddPosition(1, -1, 0);
        pool.SetTexCoord(0, s1, t1);
        pool.AddPosition(1, 1, 0);
        pool.SetTexCoord(0, s0, t1);
        pool.AddPosition(-1, 1, 0);
        pool.EndRange(0);
    }
    pool.EndObject(false);
}

void CLightmapDustObject::DrawProjectionVolume()
{
    // Makes the volume if there is none, so the dereference below is valid, and brings it up to
    // date with the current matrix and falloffs.
    UpdateProjectionVolume(true);
    const DustProjectionVolume& volume = *m_projectionVolume;
    const float nearFalloff = GetNearFalloff();
    const float farFalloff = GetFarFalloff();
    // The near falloff as a share of the far one, used to place the middle ring: near 2 and far 8
    // give 0.25. A far falloff of zero or less gives 1, which avoids dividing by zero and puts the
    // ring on the far end.
    const float l = farFalloff > 0.0f ? nearFalloff / farFalloff : 1.0f;
    const CVector3& o = volume.origin;
    const CVector3& e = volume.end;
    const CVector3& x = volume.axisX;
    const CVector3& y = volume.axisY;
    const CVector3 quad[4] = {o + x + y, o - x + y, o - x - y, o + x - y};
    const CVector3 far[4] = {e + x + y, e - x + y, e - x - y, e + x - y};
    CVector3 nearCorners[4];
    for (int32_t k = 0; k < 4; ++k)
        nearCorners[k] = quad[k] * (1.0f - l) + far[k] * l;
    // Exactly filled: three rings of four edges take 24 points and the four long edges take 8.
    // Another ring needs a larger array.
    CVector3 lines[32];
    int32_t at = 0;
    for (const CVector3* ring : {quad, static_cast<const CVector3*>(nearCorners), far})
        for (int32_t k = 0; k < 4; ++k)
        {
            lines[at++] = ring[k];
            lines[at++] = ring[(k + 1) % 4];
        }
    for (int32_t k = 0; k < 4; ++k)
    {
        lines[at++] = quad[k];
        lines[at++] = far[k];
    }
    // The points are already in world space, hence the identity matrix.
    CMeshDataPool::DrawLines(PRIMITIVE_LINE_LIST, lines, at, GetEditorColor(), Matrix::IDENTITY, 1.0f);
}

void CLightmapDustObject::GetMyBoundingBox(CBoundingBox& box)
{
    // The box reaches along local z to the far falloff, or stays flat without self-projection. The
    // min and max below keep it ordered when both falloffs are negative: a far falloff of -3 gives
    // z from -3 to 0.
    const float depth = IsSelfProjectionEnabled() ? GetFarFalloff() : 0.0f;
    box.Set(CVector3(-1.0f, -1.0f, std::min(0.0f, depth)), CVector3(1.0f, 1.0f, std::max(0.0f, depth)));
}

// --- Chunks ------------------------------------------------------------------------------

void CLightmapDustObject::Serialize(int32_t phase)
{
    using namespace lightmapdustobject;
    CBaseObject::Serialize(phase);
    ChunkSaver& file = gChunkSaver;
    // The record is filled from the keys in every mode; when reading, the chunk's bytes replace it
    // and are copied back below.
    uint8_t record[kRecordSize] = {};
    // The marker word carries nothing: written as 0, ignored when read.
    PutLeI32(record + kMarkerAt, 0);
    PutLeI32(record + kClampAt, Clamp_texture);
    PutLeI32(record + kTwoSidedAt, Two_sided);
    for (int32_t i = 0; i < 4; ++i)
        PutLeFloat(record + kColorAt + 4 * i, Color[i]);
    PutLeFloat(record + kIntensityAt, Intensity);
    PutLeFloat(record + kTileXAt, Texture_tile_x);
    PutLeFloat(record + kTileYAt, Texture_tile_y);
    PutLeFloat(record + kStartXAt, Texture_start_x);
    PutLeFloat(record + kStartYAt, Texture_start_y);
    PutLeI32(record + kSelfProjectionAt, Self_projection_enabled);
    PutLeFloat(record + kStartFalloffAt, Self_projection_start_falloff);
    PutLeFloat(record + kEndFalloffAt, Self_projection_end_falloff);
    // A record of another size is logged and skipped: the keys keep their values.
    if (SerializeFixedChunk(file, "ld_1", record, kRecordSize, "CLightmapDustObject") &&
        file.GetMode() == ChunkSaver::MODE_READ)
    {
        // Reached only after a successful read. The offsets must mirror those written above field
        // by field.
        Clamp_texture = GetLeI32(record + kClampAt);
        Two_sided = GetLeI32(record + kTwoSidedAt);
        for (int32_t i = 0; i < 4; ++i)
            Color[i] = GetLeFloat(record + kColorAt + 4 * i);
        Intensity = GetLeFloat(record + kIntensityAt);
        Texture_tile_x = GetLeFloat(record + kTileXAt);
        Texture_tile_y = GetLeFloat(record + kTileYAt);
        Texture_start_x = GetLeFloat(record + kStartXAt);
        Texture_start_y = GetLeFloat(record + kStartYAt);
        Self_projection_enabled = GetLeI32(record + kSelfProjectionAt);
        Self_projection_start_falloff = GetLeFloat(record + kStartFalloffAt);
        Self_projection_end_falloff = GetLeFloat(record + kEndFalloffAt);
    }
    // The texture name has no fixed length, so it travels in a chunk of its own. Reading it does
    // not load the texture; RefreshTexture does that when UpdateProperties runs.
    file.SerializeHeapString("tx_f", &Texture_file);
}

// --- Projection box and culling ----------------------------------------------------------

void CLightmapDustObject::UpdateProjectionVolume(bool create)
{
    using lightmapdustobject::Row;
    if (!m_projectionVolume)
    {
        if (!create)
            return;
        m_projectionVolume = std::make_unique<DustProjectionVolume>();
    }
    DustProjectionVolume& volume = *m_projectionVolume;
    const CVector3 o = Row(renderMatrix, 3);
    const CVector3 x = Row(renderMatrix, 0);
    const CVector3 y = Row(renderMatrix, 1);
    // Only this axis is normalized, so the falloffs are world distances whatever the scale, while
    // x and y keep their length as the half extents of the rectangle.
    const CVector3 z = Row(renderMatrix, 2).normalized();
    const CVector3 e = o + z * GetFarFalloff();
    volume.origin = o;
    volume.end = e;
    volume.axisX = x;
    volume.axisY = y;
    // Every plane's normal must point out of the volume, as BoxOutsidePlane expects. With a far
    // falloff of 0 the end equals the origin, all six normals become zero, each dot product is 0,
    // and every box counts as outside.
    volume.planes[DustProjectionVolume::kBackPlane] = {o, o - e};
    volume.planes[DustProjectionVolume::kEndPlane] = {e, e - o};
    const CVector3 corners[4] = {o + x + y, o - x + y, o - x - y, o + x - y};
    for (int32_t k = 0; k < 4; ++k)
    {
        // The corner before this one, wrapping round: for k = 0 it is corner 3. The edge between
        // the two and the projection axis span the side plane. With unit axes and a far falloff of
        // 10, (0, 0, 10) cross (0, -2, 0) is (20, 0, 0), which points outward on the +x side.
        // Reordering the corners can turn normals inward.
        const CVector3& previous = corners[(k + 3) % 4];
        volume.planes[DustProjectionVolume::kFirstSidePlane + k] = {corners[k],
                                                                    (e - o).cross(previous - corners[k])};
    }
}

bool CLightmapDustObject::MayProjectOnBox(const CBoundingBox& box)
{
    // Rebuilt on each call, so the test never uses planes from before a move or a key change.
    UpdateProjectionVolume(true);
    return !lightmapdustobject::BoxOutsideVolume(box, m_projectionVolume->planes);
}

bool CLightmapDustObject::MayProjectOnObject(CBaseObject* object)
{
    if (object == nullptr)
        return false;
    UpdateProjectionVolume(true);
    // The planes in the object's local space; the normals go through the same matrix, so
    // only their side matters, not their length.
    DustProjectionPlane local[DustProjectionVolume::kPlaneCount];
    // The planes are brought to the object and not its box to the world, so the box stays aligned
    // to its axes and need not be widened to enclose a rotated one.
    const Matrix& toLocal = object->inverseRenderMatrix;
    for (int32_t k = 0; k < DustProjectionVolume::kPlaneCount; ++k)
    {
        local[k].point = toLocal.Mult(m_projectionVolume->planes[k].point);
        local[k].normal = toLocal.Mult3(m_projectionVolume->planes[k].normal);
    }
    CBoundingBox box;
    object->GetMyBoundingBox(box);
    return !lightmapdustobject::BoxOutsideVolume(box, local);
}

// --- Factors -----------------------------------------------------------------------------

void CLightmapDustObject::GetSelfProjectionFactor(CVector3& out, const CVector3& point, const CVector3&)
{
    using lightmapdustobject::Row;
    const CVector3 o = Row(renderMatrix, 3);
    const CVector3 z = Row(renderMatrix, 2).normalized();
    const float farFalloff = GetFarFalloff();
    const float nearFalloff = GetNearFalloff();
    // Signed distance of the point in front of the rectangle, in world units because z has unit
    // length.
    const float d = (point - o).dot(z);
    // White leaves a texel unchanged when multiplied in, so the early returns below mean no
    // effect.
    out = CVector3(1.0f, 1.0f, 1.0f);
    // Written as a negated range test so that a NaN distance is rejected too.
    if (!(d >= 0.0f && d <= farFalloff))
        return;
    // What remains of the offset from the centre once the part along the normal is removed, that
    // is, the point's position within the rectangle's plane.
    const CVector3 q = point - z * d - o;
    const float sx2 = Scale.x * Scale.x;
    const float sy2 = Scale.y * Scale.y;
    // A rectangle scaled to nothing covers no point.
    if (sx2 <= 0.0f || sy2 <= 0.0f)
        return;
    // Row 0 with length Scale.x enters the dot product once as a direction and once as a length,
    // so dividing by the square leaves a coordinate from -1 to 1 across the rectangle. With
    // Scale.x = 2, a point 1 unit along the axis gives 2 / 4 = 0.5.
    const float u = q.dot(Row(renderMatrix, 0)) / sx2;
    const float v = q.dot(Row(renderMatrix, 1)) / sy2;
    if (!(u >= -1.0f && u <= 1.0f && v >= -1.0f && v <= 1.0f))
        return;
    LightmapDustTexels texels;
    // Inside the rectangle, a missing or unreadable texture gives black and not the neutral white.
    if (!m_texture.HasTexture() || !m_texture.GetTexels(texels, Name))
    {
        out = CVector3(0.0f, 0.0f, 0.0f);
        return;
    }
    // Brings u from -1..1 to 0..1, then tiles and shifts: u = 0 with tile 2 and start 0.25 gives
    // 0.5 * 2 + 0.25 = 1.25, which the code below clamps or wraps.
    float s = (u + 1.0f) * 0.5f * Texture_tile_x + Texture_start_x;
    float t = (v + 1.0f) * 0.5f * Texture_tile_y + Texture_start_y;
    // Equal falloffs make a step: full strength before the falloff, nothing at it.
    float f = Intensity;
    // Fades linearly from the near to the far falloff: near 2, far 6 and distance 5 leave (6 - 5)
    // / 4 = 0.25 of Intensity. Testing for equal falloffs first keeps the division from being by
    // zero.
    if (d >= nearFalloff)
        f = farFalloff > nearFalloff ? Intensity * (farFalloff - d) / (farFalloff - nearFalloff) : 0.0f;
    if (Clamp_texture != 0)
    {
        s = lightmapdustsampling::Clamp01(s);
        t = lightmapdustsampling::Clamp01(t);
    }
    else
    {
        s = lightmapdustsampling::Wrap01(s);
        t = lightmapdustsampling::Wrap01(t);
    }
    float sample[4];
    lightmapdustsampling::SampleBilinear(texels, s, t, sample);
    // Samples run from 0 to 255, hence the division. The strength combines texture alpha, colour
    // alpha and the faded intensity.
    const float a = sample[3] / 255.0f * Color[3] * f;
    // Blends from white towards the tinted texel: with a = 0.5, Color 1 and a sample of 51 the
    // factor is 0.5 + 0.5 * 0.2 = 0.6.
    for (int32_t k = 0; k < 3; ++k)
        out[k] = (1.0f - a) + a * Color[k] * sample[k] / 255.0f;
}

// Both points must be in the rectangle's local space, where it lies in the plane z = 0 and spans
// -1 to 1 on x and y. The first is the lit point, the second the light.
void CLightmapDustObject::GetTransmissionFactor(CVector3& out, const CVector3& a, const CVector3& b)
{
    out = CVector3(1.0f, 1.0f, 1.0f);
    // A one-sided rectangle filters nothing for points on its +z side.
    if (a.z > 0.0f && Two_sided == 0)
        return;
    // A path parallel to the plane never crosses the rectangle.
    if (b.z == a.z)
        return;
    // Only a crossing between the lit point and the light filters: a quad behind the
    // point or beyond the light (the near light gathers those too) lies off the path.
    const float k = -a.z / (b.z - a.z);
    if (!(k >= 0.0f && k <= 1.0f))
        return;
    const float x = a.x + k * (b.x - a.x);
    const float y = a.y + k * (b.y - a.y);
    const float u = (x + 1.0f) * 0.5f;
    const float v = (y + 1.0f) * 0.5f;
    if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f))
        return;
    LightmapDustTexels texels;
    if (!m_texture.HasTexture() || !m_texture.GetTexels(texels, Name))
    {
        out = CVector3(0.0f, 0.0f, 0.0f);
        return;
    }
    const float s = u * Texture_tile_x + Texture_start_x;
    const float t = v * Texture_tile_y + Texture_start_y;
    // Takes the single texel hit, without the bilinear blend of the self-projection. At s = 1 and
    // width 64 the column is 64, one past the end, so the clamp or modulo below is needed before
    // the texel is read.
    int32_t column = lightmapdustsampling::TruncToIndex(float(texels.width) * s);
    int32_t row = lightmapdustsampling::TruncToIndex(float(texels.height) * t);
    if (Clamp_texture != 0)
    {
        column = std::clamp(column, 0, texels.width - 1);
        row = std::clamp(row, 0, texels.height - 1);
    }
    else
    {
        column = lightmapdustsampling::Modulo(column, texels.width);
        row = lightmapdustsampling::Modulo(row, texels.height);
    }
    const uint8_t* texel = texels.At(column, row);
    // A texture without an alpha channel counts as opaque. Neither Color[3] nor the falloffs play
    // a part here, unlike in GetSelfProjectionFactor.
    float alpha = texels.HasAlpha() ? float(texel[3]) / 255.0f : 1.0f;
    // Clamped after Intensity is applied, so a high intensity cannot push the white share 1 -
    // alpha below zero.
    alpha = lightmapdustsampling::Clamp01(alpha * Intensity);
    for (int32_t c = 0; c < 3; ++c)
        out[c] = (1.0f - alpha) + alpha * Color[c] * float(texel[c]) / 255.0f;
}
