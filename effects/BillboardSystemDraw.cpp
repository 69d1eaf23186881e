// CBillboardSystem drawing: one billboard as its own pool object, a billboard written into
// a pack's object, and the editor outline. Every invisible billboard (alpha, factor or
// distance fade below 1/255) is skipped before a vertex is written.
#include "effects/BillboardSystem.h"

#include "core/GlobalTimer.h"
#include "core/Matrix.h"
#include "render/BillboardMatrix.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/Material.h"
#include "render/MaterialShaderDefinition.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"
#include "render/ViewCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Fading by the view: additive and modulating rows show no alpha, so their colour fades
// as well as their alpha.
void ApplyFade(Vector& colour, int32_t blend, float fade)
{
    // With fade 0.5 an additive colour (1, 0.8, 0.4, 1) leaves as (0.5, 0.4, 0.2, 0.5); under a
    // blend outside these two rows only w is halved.
    if (blend == CBillboardSystem::kBlendAdd || blend == CBillboardSystem::kBlendModulate)
    {
        colour.x *= fade;
        colour.y *= fade;
        colour.z *= fade;
    }
    colour.w *= fade;
}

constexpr int32_t kStandardBillboardShader = 2;
constexpr int32_t kStandardReflectionShader = 9;
constexpr int32_t kDepthLessEqual = 4;
constexpr int32_t kDepthAlways = 8;

// One colour as bytes packed alpha, red, green, blue from the high byte down.
uint32_t PackColor(float r, float g, float b, float a)
{
    // The product is cut to a whole number, then clamped: 0.5 gives 127, 1.5 gives 382 and ends at
    // 255, and a negative value ends at 0.
    auto byte = [](float v) { return uint32_t(std::clamp(int32_t(v * 255.0f), 0, 255)); };
    return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// Vertices laid out as the pool's format asks: position, colour, first and second
// texture sets, each present only when its bit is set.
class VertexWriter
{
public:
    explicit VertexWriter(int32_t format) : m_format(format) {}

    void Add(float x, float y, float z, uint32_t colour, float u0, float v0, float u1 = 0.0f, float v1 = 0.0f)
    {
        // No bound is checked here, so one writer takes at most eight vertices; the fullest format
        // needs 12 + 4 + 8 + 8 = 32 bytes for each.
        uint8_t* at = m_bytes + m_used;
        const float position[3] = {x, y, z};
        std::memcpy(at, position, 12);
        at += 12;
        if (m_format & VERTEX_COLOR)
        {
            // The bytes are split out by shifts, so memory holds blue, green, red, alpha whatever
            // the byte order of the host.
            const uint8_t bytes[4] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16),
                                      uint8_t(colour >> 24)};
            std::memcpy(at, bytes, 4);
            at += 4;
        }
        const float first[2] = {u0, v0};
        std::memcpy(at, first, 8);
        at += 8;
        if (m_format & VERTEX_TEXCOORD1)
        {
            const float second[2] = {u1, v1};
            std::memcpy(at, second, 8);
            at += 8;
        }
        m_used = int32_t(at - m_bytes);
        ++m_count;
    }
    void Flush(CMeshDataPool& pool) const
    {
        // Each vertex of one writer has the same size, so the stride divides out exactly: four
        // vertices of position and one texture set use 80 bytes, giving 20. The count test also
        // keeps the division from meeting zero. The writer is not emptied, so a second call would
        // add the same vertices again.
        if (m_count > 0)
            pool.AddVertices(m_bytes, m_used / m_count, m_count);
    }

private:
    int32_t m_format;
    // Eight vertices of at most 32 bytes.
    uint8_t m_bytes[8 * 32] = {};
    int32_t m_used = 0;
    int32_t m_count = 0;
};

void SetReflectionRecord(BillboardPlaneRecord& record, const Matrix& m, const CBillboardSystem& system)
{
    // The third row of the object's matrix becomes the plane normal. It is scaled to unit length
    // unless all three parts are near zero, in which case it is kept as it is rather than divided
    // by a tiny length.
    float n[3] = {m.m[2][0], m.m[2][1], m.m[2][2]};
    if (std::fabs(n[0]) > 1e-6f || std::fabs(n[1]) > 1e-6f || std::fabs(n[2]) > 1e-6f)
    {
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& c : n)
            c /= length;
    }
    std::copy(n, n + 3, record.normal);
    record.depth = system.Reflection_source_distance;
    record.halfWidth = system.Offset;
    record.aspect = system.Reflection_rectangle_aspect;
    // Both offsets start at zero; Draw adds them to the reflection's texture coordinates after
    // BuildBillboardMatrix has been handed the record.
    record.outX = 0.0f;
    record.outY = 0.0f;
}

float GameSeconds()
{
    return float(gGlobalTimer.GetGameTime().tonumber());
}
} // namespace

float CBillboardSystem::ComputeDistanceFade(const Matrix& b) const
{
    // A range counts only when its end lies beyond its start, which also keeps the divisors below
    // positive.
    const bool centreBlend = Center_blend_end > Center_blend_start;
    const bool distanceBlend = Distance_blend_end > Distance_blend_start;
    if (gViewCamera == nullptr || (!centreBlend && !distanceBlend))
        return 1.0f;
    const CVector3 eye = gViewCamera->GetPosition();
    const CVector3 at(b.m[3][0], b.m[3][1], b.m[3][2]);
    const float d = (eye - at).length();
    float c = 1.0f;
    // The near range is tried first and wins where the two overlap. With a centre range of 2 to 6,
    // a distance of 3 gives 0.25 and a distance of 1 gives -0.25, clamped to 0. With a distance
    // range of 10 to 20, 15 gives 0.5 and 25 ends at 0. Between the ranges the factor stays 1.
    if (centreBlend && d < Center_blend_end)
        c = (d - Center_blend_start) / (Center_blend_end - Center_blend_start);
    else if (distanceBlend && d > Distance_blend_start)
        c = 1.0f - (d - Distance_blend_start) / (Distance_blend_end - Distance_blend_start);
    return std::clamp(c, 0.0f, 1.0f);
}

void CBillboardSystem::ComputeSway(float out[4]) const
{
    std::fill(out, out + 4, 0.0f);
    // Zero speeds make every sine zero, so amplitudes alone move nothing. The zeros already stored
    // let callers add the four values without a test.
    if (Vertex_Animation_X_Speed == 0.0f && Vertex_Animation_Y_Speed == 0.0f &&
        Vertex_Animation_Z_Speed == 0.0f)
        return;
    const Quad q = GetQuad();
    const float t = GameSeconds();
    const float ex = std::sin(t * Vertex_Animation_X_Speed) * Vertex_Animation_X_Amplitude;
    // out[0] is added to the right corner's x and out[1] is subtracted from the left one's. With
    // cu 0, w 2 and ex 0.1 they are 0.2 and -0.2, so both corners shift by +0.2. With cu 1 they
    // are 0.4 and 0, so the left corner stays put and the edge stretches.
    out[0] = (q.cu + 1.0f) * q.w * ex;
    out[1] = (q.cu - 1.0f) * q.w * ex;
    out[2] = std::sin(t * Vertex_Animation_Y_Speed) * (q.cv + 1.0f) * Vertex_Animation_Y_Amplitude * q.h;
    out[3] = std::sin(t * Vertex_Animation_Z_Speed) * Vertex_Animation_Z_Amplitude * (q.cu + 1.0f) * q.w;
}

void CBillboardSystem::ApplyMaterial(CMaterial& material, bool reflected, bool vertexColours)
{
    // The work starts from the flags the material already has. The six switches below are each
    // written both on and off, so a value left from earlier use cannot linger.
    uint16_t flags = uint16_t(material.flags | MATERIAL_KEEP_ALPHA);
    auto setFlag = [&flags](uint16_t bit, bool on) { flags = uint16_t(on ? flags | bit : flags & ~bit); };
    setFlag(MATERIAL_ALPHA_WRITE, Alpha_write != 0);
    setFlag(MATERIAL_COLOR_WRITE, Color_write != 0);
    setFlag(MATERIAL_DEPTH_WRITE, Depth_write != 0);
    setFlag(MATERIAL_TWO_SIDED, Two_sided != 0);
    setFlag(MATERIAL_FOG, Fogged != 0);
    setFlag(MATERIAL_VERTEX_COLORS, vertexColours);
    material.flags = flags;
    material.forcedSortClass = uint8_t(GetSortMode());
    material.SetBlendMode(GetBlendFunction(), Alpha_test == 1);
    // This follows SetBlendMode and has the last word on the test: any setting but 1 turns it off,
    // while 1 keeps the mode found there and falls back to the greater-than test only if that mode
    // was off.
    if (Alpha_test != 1)
        material.alphaTest = MATERIAL_ALPHA_TEST_OFF;
    else if (material.alphaTest == MATERIAL_ALPHA_TEST_OFF)
        material.alphaTest = MATERIAL_ALPHA_TEST_GREATER;
    material.depthFunc = Depth_test ? kDepthLessEqual : kDepthAlways;
    CHardwareShader* advanced = Advanced_shader.GetShader();
    // The system's own shader is used only while object shaders are enabled and it is present and
    // valid; in every other case a standard shader is chosen by whether the billboard reflects.
    if (CMaterialShaderDefinition::ObjectShadersEnabled() && advanced != nullptr && advanced->IsValid())
    {
        material.SetShader(advanced);
        Advanced_shader.CopyToMaterial(material);
    }
    else
    {
        material.SetShader(gHardwareShaderManager.GetStandardShader(reflected ? kStandardReflectionShader
                                                                              : kStandardBillboardShader));
    }
    // The alpha level and texture slots are written after CopyToMaterial, so they stand over
    // anything it put in the same fields.
    material.parameters.alphaTestLevel = Alpha_test_level;
    TextureHandle* mainTexture =
        gTextureManager ? gTextureManager->GetDeviceTexture(m_textureIndex) : nullptr;
    if (reflected)
    {
        // A reflected call needs a live texture manager, which Draw has tested before it gets
        // here. The slot order matches the vertices Draw writes: the first texture set addresses
        // the reflection and the second the billboard's own window.
        material.parameters.textureSlots[0] = gTextureManager->GetDeviceTexture(m_reflectionTextureIndex);
        material.parameters.textureSlots[1] = mainTexture;
    }
    else
    {
        material.parameters.textureSlots[0] = mainTexture;
    }
}

void CBillboardSystem::Draw(const Matrix& m, float alphaScale, float fadeIn, float fadeOut)
{
    // Cleared first, so a billboard dropped by the matrix factor below leaves a distance fade of
    // zero behind.
    m_distanceFade = 0.0f;
    const int32_t face = GetFaceCamera();
    BillboardPlaneRecord record{};
    if (face == FACE_REFLECTION)
        SetReflectionRecord(record, m, *this);
    Matrix b;
    // The returned factor k serves twice: below the threshold it ends the draw, and otherwise it
    // scales the alpha. The plane record is passed only for the reflecting mode.
    const float k =
        BuildBillboardMatrix(b, m, face, Offset, nullptr, face == FACE_REFLECTION ? &record : nullptr);
    if (k < kInvisible)
        return;
    const float fade = ComputeDistanceFade(b);
    m_distanceFade = fade;
    if (fade < kInvisible)
        return;

    Vector colour = ComputeColor(Ignore_face_camera_in_nodes ? m : b);
    // Here alphaScale and k touch alpha alone; the colour channels change only through ApplyFade.
    colour.w *= k * alphaScale;
    ApplyFade(colour, GetBlendFunction(), fade);
    // This is the last test before the pool is touched, so a hidden or untextured billboard
    // reserves nothing.
    if (colour.w < kInvisible || m_textureIndex <= 0 || gTextureManager == nullptr)
        return;

    // A reflecting billboard without a reflection texture keeps the matrix built for that mode but
    // is drawn with the ordinary shader and layout.
    const bool reflected = face == FACE_REFLECTION && m_reflectionTextureIndex > 0;
    // fadeIn and fadeOut are fractions of the width; 0 and 1 together mean no soft edges.
    const bool faded = fadeIn > 0.0f || fadeOut < 1.0f;
    const int32_t format =
        VERTEX_POSITION | VERTEX_TEXCOORD0 | (reflected ? VERTEX_TEXCOORD1 : 0) | (faded ? VERTEX_COLOR : 0);
    CMeshDataPool& pool = gMeshDataPool;
    // Eight vertices cover the case with both edges soft. When the pool refuses the object there
    // is nothing to close, so the method leaves without EndObject.
    if (!pool.BeginObject(format, faded ? 8 : 4, 0))
        return;
    // The vertices stay in the billboard's own space and the object's matrix places them, unlike
    // DrawPacked, which transforms each corner itself.
    if (Matrix* world = pool.GetCurrentMatrix())
        *world = b;
    CMaterial& material = *pool.GetCurrentMaterial();
    ApplyMaterial(material, reflected, faded);
    material.parameters.vectors[0][0] = colour.x;
    material.parameters.vectors[0][1] = colour.y;
    material.parameters.vectors[0][2] = colour.z;
    material.parameters.vectors[0][3] = colour.w;

    const Quad q = GetQuad();
    const float tu = textureU, tv = textureV, tw = textureWidth, th = textureHeight;
    VertexWriter vertices(format);
    uint8_t kind = PRIMITIVE_TRIANGLE_FAN;
    if (reflected)
    {
        const float ra = std::max(Reflection_rectangle_aspect, 0.01f);
        const float corners[4][2] = {{q.x0, q.y0}, {q.x1, q.y0}, {q.x1, q.y1}, {q.x0, q.y1}};
        const float window[4][2] = {{tu, tv}, {tu + tw, tv}, {tu + tw, tv + th}, {tu, tv + th}};
        for (int32_t i = 0; i < 4; ++i)
        {
            const float x = corners[i][0], y = corners[i][1];
            // With outX 0, a corner at x = -(Offset + w) lands exactly on Reflection_texture_Uofs.
            // For Offset 10, w 5, size 100 and no Uofs, x = -5 gives 0.1 and x = 5 gives 0.2. v
            // works the same way, with Offset scaled by ra and the size by the texture's aspect.
            const float u =
                (x + record.outX + Offset + q.w) / Reflection_texture_size + Reflection_texture_Uofs;
            const float v = (y + record.outY + ra * Offset + q.h) /
                                (Reflection_texture_size * Reflection_texture_aspect) +
                            Reflection_texture_Vofs;
            vertices.Add(x, y, 0.0f, 0, u, v, window[i][0], window[i][1]);
        }
    }
    else if (faded)
    {
        kind = PRIMITIVE_TRIANGLE_STRIP;
        const uint32_t full = PackColor(colour.x, colour.y, colour.z, colour.w);
        const uint32_t clear = PackColor(colour.x, colour.y, colour.z, 0.0f);
        // Each call writes one vertical cut of the quad, y1 before y0. Cuts must be added from x0
        // towards x1, because the strip joins each to the one before it.
        auto pair = [&](float x, float u, uint32_t c)
        {
            vertices.Add(x, q.y1, 0.0f, c, u, tv + th);
            vertices.Add(x, q.y0, 0.0f, c, u, tv);
        };
        // With x from 0 to 4, fadeIn 0.25 and fadeOut 0.75, the cuts fall at 0 clear, 1 full, 3
        // full and 4 clear. A side without a fade skips its clear cut, so fadeIn 0 leaves six
        // vertices. Clear cuts keep the colour and drop only alpha, so the tint does not shift
        // across the soft edge.
        if (fadeIn > 0.0f)
            pair(q.x0, tu, clear);
        pair(q.x0 + (q.x1 - q.x0) * fadeIn, tu + fadeIn * tw, full);
        pair(q.x0 + (q.x1 - q.x0) * fadeOut, tu + fadeOut * tw, full);
        if (fadeOut < 1.0f)
            pair(q.x1, tu + tw, clear);
    }
    else
    {
        float sway[4];
        ComputeSway(sway);
        // Only the y1 edge sways; the y0 edge stays fixed. The colour argument of 0 is never
        // stored, since this path's format has no colour bit.
        vertices.Add(q.x0, q.y0, 0.0f, 0, tu, tv);
        vertices.Add(q.x1, q.y0, 0.0f, 0, tu + tw, tv);
        vertices.Add(q.x1 + sway[0], q.y1 + sway[2], sway[3], 0, tu + tw, tv + th);
        vertices.Add(q.x0 - sway[1], q.y1 + sway[2], sway[3], 0, tu, tv + th);
    }
    // A range is closed only if it was opened, but the object is closed either way because
    // BeginObject succeeded.
    if (pool.BeginRange(kind))
    {
        vertices.Flush(pool);
        pool.EndRange(0);
    }
    pool.EndObject(false);
}

// Opens no object or range of its own, so the pool must already have one that takes position,
// colour and one texture set. True means exactly four vertices and six indices were added; false
// means none, so the caller's vertex count must not move.
bool CBillboardSystem::DrawPacked(CMeshDataPool& pool, const Matrix& m, float alphaScale, float colourScale,
                                  int32_t baseVertex)
{
    const int32_t face = GetFaceCamera();
    BillboardPlaneRecord record{};
    if (face == FACE_REFLECTION)
        SetReflectionRecord(record, m, *this);
    Matrix b;
    const float k =
        BuildBillboardMatrix(b, m, face, Offset, nullptr, face == FACE_REFLECTION ? &record : nullptr);
    if (k < kInvisible)
        return false;
    const float fade = ComputeDistanceFade(b);
    m_distanceFade = fade;
    if (fade < kInvisible)
        return false;
    Vector colour = ComputeColor(Ignore_face_camera_in_nodes ? m : b);
    colour.x *= colourScale;
    colour.y *= colourScale;
    colour.z *= colourScale;
    // colourScale dims alpha as well as the three channels: with alphaScale 0.5, colourScale 0.8
    // and k 1, alpha is multiplied by 0.4.
    colour.w *= alphaScale * colourScale * k;
    ApplyFade(colour, GetBlendFunction(), fade);
    if (colour.w < kInvisible)
        return false;

    float sway[4];
    ComputeSway(sway);
    const Quad q = GetQuad();
    const float corners[4][3] = {{q.x0, q.y0, 0.0f},
                                 {q.x1, q.y0, 0.0f},
                                 {q.x1 + sway[0], q.y1 + sway[2], sway[3]},
                                 {q.x0 - sway[1], q.y1 + sway[2], sway[3]}};
    const float window[4][2] = {{textureU, textureV},
                                {textureU + textureWidth, textureV},
                                {textureU + textureWidth, textureV + textureHeight},
                                {textureU, textureV + textureHeight}};
    // The colour travels in the vertices because this method sets no material.
    const uint32_t packed = PackColor(colour.x, colour.y, colour.z, colour.w);
    VertexWriter vertices(VERTEX_POSITION | VERTEX_COLOR | VERTEX_TEXCOORD0);
    for (int32_t i = 0; i < 4; ++i)
    {
        const float x = corners[i][0], y = corners[i][1], z = corners[i][2];
        // Each corner is multiplied as a row vector, with the fourth row as the translation, so
        // the vertices leave here already placed. A matrix that only moves by (10, 0, 0) takes
        // corner (1, 2, 0) to (11, 2, 0).
        vertices.Add(x * b.m[0][0] + y * b.m[1][0] + z * b.m[2][0] + b.m[3][0],
                     x * b.m[0][1] + y * b.m[1][1] + z * b.m[2][1] + b.m[3][1],
                     x * b.m[0][2] + y * b.m[1][2] + z * b.m[2][2] + b.m[3][2], packed, window[i][0],
                     window[i][1]);
    }
    vertices.Flush(pool);
    // The two triangles share the diagonal from corner 0 to corner 2; the indices count from the
    // billboard's first vertex and baseVertex is passed along with them.
    static constexpr uint16_t kQuad[6] = {0, 1, 2, 0, 2, 3};
    pool.AddIndices(kQuad, 6, baseVertex);
    return true;
}

void CBillboardSystem::DrawOutline(const Vector& colour, const Matrix& m)
{
    CMeshDataPool& pool = gMeshDataPool;
    const int32_t face = GetFaceCamera();
    BillboardPlaneRecord record{};
    if (face == FACE_REFLECTION)
        SetReflectionRecord(record, m, *this);
    const Quad q = GetQuad();
    auto outline = [&](const Matrix& world, float x0, float x1, float y0, float y1)
    {
        if (!pool.BeginObject(VERTEX_POSITION, 5, 0))
            return;
        if (Matrix* target = pool.GetCurrentMatrix())
            *target = world;
        float* c = pool.GetCurrentMaterial()->parameters.vectors[0];
        c[0] = colour.x;
        c[1] = colour.y;
        c[2] = colour.z;
        c[3] = colour.w;
        if (pool.BeginRange(PRIMITIVE_LINE_STRIP))
        {
            // The first corner is repeated as the fifth point to close the line strip; the stride
            // of 12 is three floats.
            const float points[5][3] = {
                {x0, y0, 0.0f}, {x1, y0, 0.0f}, {x1, y1, 0.0f}, {x0, y1, 0.0f}, {x0, y0, 0.0f}};
            pool.AddVertices(points, 12, 5);
            pool.EndRange(0);
        }
        pool.EndObject(false);
    };
    Matrix b;
    // The returned factor is ignored and no fade is computed, so the outline appears even where
    // the billboard itself would be skipped.
    BuildBillboardMatrix(b, m, face, Offset, nullptr, face == FACE_REFLECTION ? &record : nullptr);
    outline(b, q.x0, q.x1, q.y0, q.y1);
    if (face == FACE_REFLECTION)
    {
        const float ra = std::max(Reflection_rectangle_aspect, 0.01f);
        // The second rectangle lies in the object's own matrix rather than the built one. With
        // Offset 2 and ra 0.5 it reaches 2 further on each side in x and 1 in y.
        outline(m, q.x0 - Offset, q.x1 + Offset, q.y0 - ra * Offset, q.y1 + ra * Offset);
    }
}
