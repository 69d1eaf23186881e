// The visualisation elements that draw geometry of their own: cylinder, sphere, rectangle,
// flat ring and torus. Each rebuilds its vertices from the current parameter values on
// every draw and hands them to the effects pool as one object with its own material.
#include "effects/Efx3DPrimitives.h"

#include "core/Console.h"
#include "effects/Efx3DElement.h"
#include "render/BillboardMatrix.h"
#include "render/HardwareShaderManager.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{

constexpr int32_t kColouredFormat = VERTEX_POSITION | VERTEX_TEXCOORD0 | VERTEX_COLOR;
constexpr int32_t kTexturedFormat = VERTEX_POSITION | VERTEX_TEXCOORD0;
// The standard material shader every primitive but the torus draws with.
constexpr int32_t kPrimitiveShader = 2;
constexpr int32_t kMaxCylinderColumns = 399;
// Below this alpha a blending element is not drawn at all.
constexpr float kInvisibleAlpha = 0.01f;
constexpr float kRectangleHalfSize = 10.0f;

// The pool's layouts of the two formats: position, then colour, then texture coordinates.
struct ColouredVertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};
struct TexturedVertex
{
    float x, y, z;
    float u, v;
};
static_assert(sizeof(ColouredVertex) == 24 && sizeof(TexturedVertex) == 20);

bool gOversizeReported = false;

// The blending rows that fade out: 2, 3 and 4 draw nothing below kInvisibleAlpha.
bool FadesOut(int32_t blendFunc, float alpha)
{
    return (blendFunc == 2 || blendFunc == 3 || blendFunc == 4) && alpha < kInvisibleAlpha;
}

uint32_t ColourChannel(float value)
{
    return uint32_t(std::clamp(value * 255.0f, 0.0f, 255.0f));
}

uint32_t PackColour(const float rgba[4])
{
    return ColourChannel(rgba[3]) << 24 | ColourChannel(rgba[0]) << 16 | ColourChannel(rgba[1]) << 8 |
           ColourChannel(rgba[2]);
}

// The element's box: the local box carried by the element matrix (empty stays empty).
void SetElementBox(CBoundingBox& box, const CBoundingBox& local, const Matrix& world)
{
    box.Reset();
    box.Expand(local, world);
}

// What the five kinds set on their pool material.
struct PrimitiveMaterial
{
    int32_t blendFunc = 0;
    int32_t textureIndex = 0;
    bool standardShader = true;
    bool twoSided = false;
    // The kinds that alpha-test say whether they do.
    bool setsAlphaTest = false;
    bool alphaTest = false;
    // Material colour (the vertex-coloured cylinder keeps the white default).
    const float* colour = nullptr;
};

void SetUpMaterial(const Matrix& world, const PrimitiveMaterial& setting)
{
    CMeshDataPool& pool = gMeshDataPool;
    if (Matrix* matrix = pool.GetCurrentMatrix())
        *matrix = world;
    CMaterial& material = *pool.GetCurrentMaterial();
    material.SetBlendMode(MapEfx3DBlendRow(setting.blendFunc), setting.setsAlphaTest && setting.alphaTest);
    if (setting.setsAlphaTest)
    {
        if (!setting.alphaTest)
            material.alphaTest = MATERIAL_ALPHA_TEST_OFF;
        else if (material.alphaTest == MATERIAL_ALPHA_TEST_OFF)
            material.alphaTest = MATERIAL_ALPHA_TEST_GREATER;
        material.parameters.alphaTestLevel = kEfx3DAlphaReference;
    }
    if (setting.standardShader)
        material.SetShader(gHardwareShaderManager.GetStandardShader(kPrimitiveShader));
    if (gTextureManager != nullptr)
        material.parameters.textureSlots[0] = gTextureManager->GetDeviceTexture(setting.textureIndex);
    material.flags = setting.twoSided ? uint16_t(material.flags | MATERIAL_TWO_SIDED)
                                      : uint16_t(material.flags & ~MATERIAL_TWO_SIDED);
    if (setting.colour != nullptr)
        std::copy(setting.colour, setting.colour + 4, material.parameters.vectors[0]);
}

void SetMaterialFlag(uint16_t bit, bool on)
{
    CMaterial& material = *gMeshDataPool.GetCurrentMaterial();
    material.flags = on ? uint16_t(material.flags | bit) : uint16_t(material.flags & ~bit);
}

// The white box of an element whose draw-box flag is set.
void DrawElementBox(const CEfx3DElement& element)
{
    if (element.DrawBox)
        CMeshDataPool::DrawWireBox(element.Box, Vector(1.0f, 1.0f, 1.0f, 1.0f), Matrix::IDENTITY, 1.0f);
}

// Colour and alpha factor of the kinds coloured through their material: the colour's rgb,
// its alpha times the caller's fade and the clamped "Alpha Intensity".
void MaterialColour(const CEfx3DColorParameter& colour, const CEfx3DFloatParameter& intensity, float alpha,
                    float out[4])
{
    std::copy(colour.Current, colour.Current + 4, out);
    out[3] = alpha * intensity.GetValue() * colour.Current[3];
}

// The start every kind coloured through its material shares: its colour, the fade skip and
// the element matrix. False when the element is faded out.
template <typename Kind>
bool PrepareTinted(Kind& element, const Matrix& parent, float alpha, float colour[4], Matrix& world)
{
    MaterialColour(element.Color, element.AlphaIntensity, alpha, colour);
    if (FadesOut(element.BlendFunc.Current, colour[3]))
        return false;
    element.ComputeWorldMatrix(world, parent);
    return true;
}

// The material of the kinds that alpha-test (rectangle and rings).
template <typename Kind> PrimitiveMaterial AlphaTestedMaterial(const Kind& element, const float colour[4])
{
    PrimitiveMaterial setting;
    setting.blendFunc = element.BlendFunc.Current;
    setting.textureIndex = element.Texture.TextureIndex;
    setting.setsAlphaTest = true;
    setting.alphaTest = element.AlphaTest.Current != 0;
    setting.colour = colour;
    return setting;
}

// The clamped radii and texture repeats of the flat ring and the torus.
struct RingShape
{
    float inner, outer, u, v;
};
template <typename Kind> RingShape RingShapeOf(const Kind& element)
{
    return RingShape{element.InnerRadius.GetValue(), element.OuterRadius.GetValue(),
                     element.UTexRepeat.GetValue(), element.VTexRepeat.GetValue()};
}

// One triangle strip of `count` vertices with sequential indices from `base`, the strip's
// first vertex counted from the object's first.
void WriteStrip(const void* vertices, int32_t vertexSize, int32_t count, int32_t base)
{
    CMeshDataPool& pool = gMeshDataPool;
    if (!pool.BeginRange(PRIMITIVE_TRIANGLE_STRIP))
        return;
    pool.AddVertices(vertices, vertexSize, count);
    pool.AddSequentialIndices(count, base);
    pool.EndIndexedRange();
}

// Scratch storage reused from frame to frame (the game thread draws alone).
template <typename Vertex> std::vector<Vertex>& Scratch()
{
    static std::vector<Vertex> vertices;
    return vertices;
}
std::vector<uint16_t>& ScratchIndices()
{
    static std::vector<uint16_t> indices;
    return indices;
}

// The triangle list of a grid of rings: columns + 1 vertices a ring, two triangles a cell.
void GridIndices(int32_t rings, int32_t columns, std::vector<uint16_t>& out)
{
    out.resize(size_t(6) * size_t(rings) * size_t(columns));
    uint16_t* index = out.data();
    const int32_t stride = columns + 1;
    for (int32_t i = 0; i < rings; ++i)
    {
        for (int32_t j = 0; j < columns; ++j, index += 6)
        {
            const int32_t a = (i + 1) * stride + j;
            const int32_t b = i * stride + j + 1;
            index[0] = uint16_t(a);
            index[1] = uint16_t(b);
            index[2] = uint16_t(b - 1);
            index[3] = uint16_t(a + 1);
            index[4] = uint16_t(b);
            index[5] = uint16_t(a);
        }
    }
}

void WriteIndexedList(const void* vertices, int32_t vertexSize, int32_t count,
                      const std::vector<uint16_t>& indices)
{
    CMeshDataPool& pool = gMeshDataPool;
    if (pool.BeginRange(PRIMITIVE_TRIANGLE_LIST))
    {
        pool.AddVertices(vertices, vertexSize, count);
        pool.AddIndices(indices.data(), int32_t(indices.size()), 0);
        pool.EndIndexedRange();
    }
    pool.EndObject(false);
}

// Direction and u of a cylinder column, the same on every ring.
struct CylinderColumn
{
    float c, s, u;
};

// The columns of a cylinder ring, and each pair of neighbours again as the lanes of their
// two vertices (48 bytes, three 16-byte quarters): a lane is multiplied by the ring's value
// for it (the radius under a direction, 1 under a u, the ring's y or v under a 1), and the
// colour lanes (0 times 0) take the colour's bits afterwards. Every product is the one the
// plain per-vertex write makes, so both write the same bytes.
class CCylinderColumns
{
public:
    void Build(int32_t columns, float u);
    // One ring: vertex j at (r c_j, y, r s_j) with the ring's colour and v and column j's u.
    void WriteRing(ColouredVertex* __restrict out, float r, float y, uint32_t colour, float v) const;
    // Grows the box by the ring of radius r at height y, which its extreme directions bound.
    void ExpandByRing(CBoundingBox& box, float r, float y) const
    {
        box.Expand(r * m_lowest[0], y, r * m_lowest[1]);
        box.Expand(r * m_highest[0], y, r * m_highest[1]);
    }

private:
    struct alignas(16) Pair
    {
        float lanes[12];
    };
    std::vector<CylinderColumn> m_columns;
    std::vector<Pair> m_pairs;
    float m_lowest[2] = {1.0f, 1.0f};
    float m_highest[2] = {-1.0f, -1.0f};
};

void CCylinderColumns::Build(int32_t columns, float u)
{
    m_columns.resize(size_t(columns) + 1);
    m_lowest[0] = m_lowest[1] = 1.0f;
    m_highest[0] = m_highest[1] = -1.0f;
    // The directions turn by one column step each (in double precision, so 399 steps stay
    // within a float's rounding of the exact angles).
    const double stepCos = std::cos(2.0 * std::numbers::pi / columns);
    const double stepSin = std::sin(2.0 * std::numbers::pi / columns);
    double c = 1.0;
    double sn = 0.0;
    for (int32_t j = 0; j <= columns; ++j)
    {
        CylinderColumn& column = m_columns[size_t(j)];
        column = CylinderColumn{float(c), float(sn), u * float(j) / float(columns)};
        const double turned = c * stepCos - sn * stepSin;
        sn = sn * stepCos + c * stepSin;
        c = turned;
        m_lowest[0] = std::min(m_lowest[0], column.c);
        m_lowest[1] = std::min(m_lowest[1], column.s);
        m_highest[0] = std::max(m_highest[0], column.c);
        m_highest[1] = std::max(m_highest[1], column.s);
    }
    m_pairs.resize(m_columns.size() / 2);
    for (size_t p = 0; p < m_pairs.size(); ++p)
    {
        const CylinderColumn& a = m_columns[2 * p];
        const CylinderColumn& b = m_columns[2 * p + 1];
        m_pairs[p] = Pair{{a.c, 1.0f, a.s, 0.0f, a.u, 1.0f, b.c, 1.0f, b.s, 0.0f, b.u, 1.0f}};
    }
}

void CCylinderColumns::WriteRing(ColouredVertex* __restrict out, float r, float y, uint32_t colour,
                                 float v) const
{
    const CylinderColumn* __restrict in = m_columns.data();
    const int32_t count = int32_t(m_columns.size());
    int32_t j = 0;
#if defined(__SSE__)
    // Three 16-byte stores for two vertices instead of eight narrower ones: the ring is
    // bound by its stores.
    const __m128 ring0 = _mm_setr_ps(r, y, r, 0.0f);
    const __m128 ring1 = _mm_setr_ps(1.0f, v, r, y);
    const __m128 ring2 = _mm_setr_ps(r, 0.0f, 1.0f, v);
    const float colourLane = std::bit_cast<float>(colour);
    const __m128 colour0 = _mm_setr_ps(0.0f, 0.0f, 0.0f, colourLane);
    const __m128 colour2 = _mm_setr_ps(0.0f, colourLane, 0.0f, 0.0f);
    float* lanes = reinterpret_cast<float*>(out);
    for (const Pair& pair : m_pairs)
    {
        const __m128 quarter0 = _mm_or_ps(_mm_mul_ps(_mm_load_ps(pair.lanes), ring0), colour0);
        const __m128 quarter1 = _mm_mul_ps(_mm_load_ps(pair.lanes + 4), ring1);
        const __m128 quarter2 = _mm_or_ps(_mm_mul_ps(_mm_load_ps(pair.lanes + 8), ring2), colour2);
        _mm_storeu_ps(lanes, quarter0);
        _mm_storeu_ps(lanes + 4, quarter1);
        _mm_storeu_ps(lanes + 8, quarter2);
        lanes += 12;
    }
    j = 2 * int32_t(m_pairs.size());
#endif
    for (; j < count; ++j)
    {
        out[j].x = r * in[j].c;
        out[j].y = y;
        out[j].z = r * in[j].s;
        out[j].colour = colour;
        out[j].u = in[j].u;
        out[j].v = v;
    }
}

// Whether an object of these counts can be drawn; logged once per run when not.
bool FitsThePool(int64_t vertices, int64_t indices)
{
    if (vertices >= 0 && vertices <= kMaxEfx3DObjectVertices && indices >= 0 && indices <= INT32_MAX)
        return true;
    if (!gOversizeReported)
        ConsolePrint(COLOR_YELLOW,
                     "Warning! Visualization element of %lld vertices and %lld indices is too large to draw",
                     (long long)vertices, (long long)indices);
    gOversizeReported = true;
    return false;
}

} // namespace

bool BeginEfx3DPrimitiveObject(int32_t format, int64_t vertices, int64_t indices)
{
    return FitsThePool(vertices, indices) &&
           gMeshDataPool.BeginObject(format, int32_t(vertices), int32_t(indices));
}

void ResetEfx3DPrimitiveReports()
{
    gOversizeReported = false;
}

void CEfx3DCylinder::DrawElement(const Matrix& parent, bool draw, float alpha)
{
    const int32_t blendFunc = BlendFunc.Current;
    // The top colour's alpha counts even while the top colour is switched off.
    if (FadesOut(blendFunc, alpha * BottomColor.Current[3]) &&
        FadesOut(blendFunc, alpha * TopColor.Current[3]))
        return;
    Matrix world;
    ComputeWorldMatrix(world, parent);
    if (!draw)
        return;
    const int32_t columns = std::min(Longitude.Current, kMaxCylinderColumns);
    const int32_t rings = Latitude.Current;
    if (rings < 1 || columns < 3)
        return;

    CBoundingBox local;
    const int64_t vertexCount = int64_t(columns + 1) * (int64_t(rings) + 1);
    if (BeginEfx3DPrimitiveObject(kColouredFormat, vertexCount, 6 * int64_t(columns) * rings))
    {
        PrimitiveMaterial setting;
        setting.blendFunc = blendFunc;
        setting.textureIndex = Texture.TextureIndex;
        setting.twoSided = !CullFace.Current;
        SetUpMaterial(world, setting);
        SetMaterialFlag(MATERIAL_VERTEX_COLORS, true);

        const bool topRadius = TopRadius.Optional && TopRadius.SwitchedOn;
        const bool topColour = TopColor.Optional && TopColor.SwitchedOn;
        const float radius = Radius.GetValue();
        const float height = Height.GetValue();
        const float u = UTexRepeat.GetValue();
        const float v = VTexRepeat.GetValue();
        // One ring of vertices and one row of cells at a time: small enough to stay in the cache
        // on their way into the pool.
        std::vector<ColouredVertex>& ring = Scratch<ColouredVertex>();
        ring.resize(size_t(columns) + 1);
        std::vector<uint16_t>& row = ScratchIndices();
        GridIndices(1, columns, row);
        // Reused from draw to draw, as the scratch ring is.
        static CCylinderColumns table;
        table.Build(columns, u);
        CMeshDataPool& pool = gMeshDataPool;
        if (pool.BeginRange(PRIMITIVE_TRIANGLE_LIST))
        {
            for (int32_t i = 0; i <= rings; ++i)
            {
                const float t = float(i) / float(rings);
                const float r = topRadius ? radius + (TopRadius.GetValue() - radius) * t : radius;
                float colour[4];
                for (int32_t k = 0; k < 4; ++k)
                    colour[k] = topColour ? (1.0f - t) * BottomColor.Current[k] + t * TopColor.Current[k]
                                          : BottomColor.Current[k];
                colour[3] *= alpha;
                const uint32_t packed = PackColour(colour);
                const float y = height * t;
                const float vt = v * t;
                // Written straight into the pool's staging where it has room, else into the
                // scratch ring and copied in.
                void* room = pool.StagingRoom(sizeof(ColouredVertex), columns + 1);
                ColouredVertex* out = room ? static_cast<ColouredVertex*>(room) : ring.data();
                table.WriteRing(out, r, y, packed, vt);
                pool.AddVertices(out, sizeof(ColouredVertex), columns + 1);
                table.ExpandByRing(local, r, y);
                // The cells between this ring and the one before it.
                if (i > 0)
                    pool.AddIndices(row.data(), int32_t(row.size()), (i - 1) * (columns + 1));
            }
            pool.EndIndexedRange();
        }
        pool.EndObject(false);
    }
    SetElementBox(Box, local, world);
    DrawElementBox(*this);
}

void CEfx3DSphere::DrawElement(const Matrix& parent, bool draw, float alpha)
{
    float colour[4];
    Matrix world;
    if (!PrepareTinted(*this, parent, alpha, colour, world) || !draw)
        return;
    const float cut = std::min(YTopCut.Current, 1.0f);
    const int32_t rings = Latitude.Current;
    const int32_t longitude = Longitude.Current;
    if (!(cut > 0.0f) || rings < 1 || longitude < 1)
        return;
    const int32_t columns = Hemisphere.Current ? longitude / 2 : longitude;
    const int64_t vertexCount = (int64_t(columns) + 1) * (int64_t(rings) + 1);

    CBoundingBox local;
    // The object is asked for a whole ring of every longitude even when only half is drawn.
    if (BeginEfx3DPrimitiveObject(kTexturedFormat, (int64_t(longitude) + 1) * (int64_t(rings) + 1),
                                  6 * int64_t(rings) * columns))
    {
        PrimitiveMaterial setting;
        setting.blendFunc = BlendFunc.Current;
        setting.textureIndex = Texture.TextureIndex;
        setting.twoSided = !CullFace.Current;
        setting.colour = colour;
        SetUpMaterial(world, setting);

        const double step = double(cut) * 180.0 / rings;
        const float radius = SphereRadius.GetValue();
        const float u = UTexRepeat.GetValue();
        const float v = VTexRepeat.GetValue();
        std::vector<TexturedVertex>& vertices = Scratch<TexturedVertex>();
        vertices.resize(size_t(vertexCount));
        TexturedVertex* out = vertices.data();
        for (int32_t j = 0; j <= rings; ++j)
        {
            const double polar = (180.0 + std::min(j * step, 180.0)) * (std::numbers::pi / 180.0);
            const float rho = radius * float(std::sin(polar));
            const float y = radius * float(std::cos(polar));
            for (int32_t k = 0; k <= columns; ++k, ++out)
            {
                double azimuth = 360.0 * k / longitude;
                if (azimuth >= 360.0)
                    azimuth = 0.0;
                const double angle = -azimuth * (std::numbers::pi / 180.0);
                *out = TexturedVertex{rho * float(std::sin(angle)), y, rho * float(std::cos(angle)),
                                      u * float(k) / float(longitude), v * float(j) / float(rings)};
                local.Expand(out->x, out->y, out->z);
            }
        }
        GridIndices(rings, columns, ScratchIndices());
        WriteIndexedList(vertices.data(), sizeof(TexturedVertex), int32_t(vertexCount), ScratchIndices());
    }
    SetElementBox(Box, local, world);
    DrawElementBox(*this);
}

void CEfx3DRectangle::DrawElement(const Matrix& parent, bool draw, float alpha)
{
    const int32_t blendFunc = BlendFunc.Current;
    const float intensity = AlphaIntensity.GetValue();
    float colour[4];
    std::copy(Color.Current, Color.Current + 4, colour);
    if (blendFunc == 1)
    {
        for (float& channel : colour)
            channel *= alpha * intensity;
    }
    else
    {
        colour[3] = alpha * Color.Current[3] * intensity;
    }
    if (FadesOut(blendFunc, alpha * Color.Current[3] * intensity))
        return;
    Matrix world;
    ComputeWorldMatrix(world, parent);
    const float half = kRectangleHalfSize * SizeScale.GetValue();
    SetElementBox(Box, CBoundingBox(CVector3(-half, -half, 0.0f), CVector3(half, half, 0.0f)), world);
    if (!draw)
        return;
    if (FaceToCamera.Current)
    {
        // Turned to the camera without its x and y scale, which are put back afterwards.
        const float sx = Scale.Current[0];
        const float sy = Scale.Current[1];
        Matrix unscaled = world;
        for (int32_t c = 0; c < 4; ++c)
        {
            unscaled.m[0][c] = sx != 0.0f ? world.m[0][c] / sx : world.m[0][c];
            unscaled.m[1][c] = sy != 0.0f ? world.m[1][c] / sy : world.m[1][c];
        }
        BuildBillboardMatrix(world, unscaled, 1, Offset.GetValue(), nullptr, nullptr);
        for (int32_t c = 0; c < 4; ++c)
        {
            world.m[0][c] *= sx;
            world.m[1][c] *= sy;
        }
    }
    if (!BeginEfx3DPrimitiveObject(kTexturedFormat, 4, 0))
        return;
    PrimitiveMaterial setting = AlphaTestedMaterial(*this, colour);
    setting.twoSided = TwoSided.Current != 0;
    SetUpMaterial(world, setting);
    SetMaterialFlag(MATERIAL_KEEP_ALPHA, true);
    SetMaterialFlag(MATERIAL_DEPTH_WRITE, ZBufferWrite.Current != 0);
    SetMaterialFlag(MATERIAL_ALPHA_WRITE, AlphaWrite.Current != 0);

    const float u = UTexRepeat.GetValue();
    const float v = VTexRepeat.GetValue();
    const TexturedVertex corners[4] = {
        {-half, half, 0.0f, 0.0f, 0.0f},
        {half, half, 0.0f, u, 0.0f},
        {half, -half, 0.0f, u, v},
        {-half, -half, 0.0f, 0.0f, v},
    };
    CMeshDataPool& pool = gMeshDataPool;
    if (pool.BeginRange(PRIMITIVE_TRIANGLE_FAN))
    {
        pool.AddVertices(corners, sizeof(TexturedVertex), 4);
        pool.EndRange(0);
    }
    pool.EndObject(false);
    DrawElementBox(*this);
}

void CEfx3DFlatTorus::DrawElement(const Matrix& parent, bool draw, float alpha)
{
    float colour[4];
    Matrix world;
    if (!PrepareTinted(*this, parent, alpha, colour, world))
        return;
    const int32_t segments = Segments.Current;
    if (segments < 1)
        return;
    const int64_t vertexCount = 2 * (int64_t(segments) + 1);
    // Refused before its positions are built: a count from a file bounds no loop here.
    if (!FitsThePool(vertexCount, vertexCount))
        return;
    const auto [inner, outer, u, v] = RingShapeOf(*this);
    std::vector<TexturedVertex>& vertices = Scratch<TexturedVertex>();
    vertices.resize(size_t(vertexCount));
    CBoundingBox local;
    for (int32_t k = 0; k <= segments; ++k)
    {
        const double angle = 2.0 * std::numbers::pi * k / segments;
        const float s = float(std::sin(angle));
        const float c = float(std::cos(angle));
        const float along = float(k) * u / float(segments);
        vertices[size_t(k) * 2] = TexturedVertex{inner * s, 0.0f, inner * c, along, 0.0f};
        vertices[size_t(k) * 2 + 1] = TexturedVertex{outer * s, 0.0f, outer * c, along, v};
        local.Expand(inner * s, 0.0f, inner * c);
        local.Expand(outer * s, 0.0f, outer * c);
    }
    SetElementBox(Box, local, world);
    if (!draw || !BeginEfx3DPrimitiveObject(kTexturedFormat, vertexCount, vertexCount))
        return;
    PrimitiveMaterial setting = AlphaTestedMaterial(*this, colour);
    setting.twoSided = true;
    SetUpMaterial(world, setting);
    WriteStrip(vertices.data(), sizeof(TexturedVertex), int32_t(vertexCount), 0);
    gMeshDataPool.EndObject(false);
    DrawElementBox(*this);
}

void CEfx3DTorus::DrawElement(const Matrix& parent, bool draw, float alpha)
{
    float colour[4];
    Matrix world;
    if (!PrepareTinted(*this, parent, alpha, colour, world))
        return;
    const int32_t rings = Longitude.Current;
    // A ring is built in a store of kRingStore vertices.
    const int32_t tube = std::min(Latitude.Current, kRingStore - 1);
    if (rings < 1 || tube < 1)
        return;
    const int64_t vertexCount = 2 * (int64_t(rings) + 1) * (int64_t(tube) + 1);
    if (!FitsThePool(vertexCount, vertexCount))
        return;
    const auto [inner, outer, u, v] = RingShapeOf(*this);
    const int32_t ringSize = tube + 1;
    // Every ring, one after the other; a strip joins each ring to the one before it.
    std::vector<TexturedVertex>& store = Scratch<TexturedVertex>();
    store.resize(size_t(rings + 1) * size_t(ringSize));
    CBoundingBox local;
    for (int32_t i = 0; i <= rings; ++i)
    {
        const double theta = 360.0 * i / rings * (std::numbers::pi / 180.0);
        const float ct = float(std::cos(theta));
        const float st = float(std::sin(theta));
        for (int32_t j = 0; j <= tube; ++j)
        {
            const double phi = 360.0 * j / tube * (std::numbers::pi / 180.0);
            const float r = inner * float(std::sin(phi)) + outer;
            TexturedVertex& vertex = store[size_t(i) * size_t(ringSize) + size_t(j)];
            vertex = TexturedVertex{r * ct, inner * float(std::cos(phi)), r * st, float(j) * u / float(tube),
                                    float(i) * v / float(rings)};
            local.Expand(vertex.x, vertex.y, vertex.z);
        }
    }
    SetElementBox(Box, local, world);
    if (!draw || !BeginEfx3DPrimitiveObject(kTexturedFormat, vertexCount, vertexCount))
        return;
    PrimitiveMaterial setting = AlphaTestedMaterial(*this, colour);
    setting.standardShader = false;
    SetUpMaterial(world, setting);
    std::vector<TexturedVertex> strip(size_t(ringSize) * 2);
    for (int32_t i = 1; i <= rings; ++i)
    {
        const TexturedVertex* previous = &store[size_t(i - 1) * size_t(ringSize)];
        const TexturedVertex* current = &store[size_t(i) * size_t(ringSize)];
        for (int32_t j = 0; j < ringSize; ++j)
        {
            strip[size_t(j) * 2] = previous[j];
            strip[size_t(j) * 2 + 1] = current[j];
        }
        WriteStrip(strip.data(), sizeof(TexturedVertex), ringSize * 2, (i - 1) * ringSize * 2);
    }
    gMeshDataPool.EndObject(false);
    DrawElementBox(*this);
}
