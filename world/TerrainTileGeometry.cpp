// CTerrainTile: the build of the textured surface. Quads of cells are batched by their
// template pair; every vertex record is welded per tile vertex so that one vertex buffer
// and one 16-bit index buffer serve every batch.
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/Vector.h"
#include "files/RenderingFeel.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/IndexBuffer.h"
#include "render/Material.h"
#include "render/PrimitiveRange.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"
#include "scene/SceneMainFeel.h"
#include "scene/TemplateManager.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TerrainLightmapTexture.h"
#include "world/TerrainTile.h"
#include "world/TerrainTileTemplate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr float kTangentEpsilon = 0.000001f;

struct SurfaceVertex
{
    float position[3];
    float normal[3];
    uint8_t colour[4];
    float uv0[2];
    float uv1[2];
    float uv2[2];
    float tangent[4];
};
static_assert(sizeof(SurfaceVertex) == CTerrainTile::kSurfaceTangentVertexSize);

bool SameVertex(const SurfaceVertex& a, const SurfaceVertex& b)
{
    if (std::memcmp(a.position, b.position, sizeof(float) * 6) != 0 ||
        std::memcmp(a.uv0, b.uv0, sizeof(float) * 6) != 0 || a.colour[3] != b.colour[3])
        return false;
    for (int32_t k = 0; k < 4; ++k)
    {
        if (std::fabs(a.tangent[k] - b.tangent[k]) > kTangentEpsilon)
            return false;
    }
    return true;
}

struct Batch
{
    int32_t layer0 = 0;
    int32_t layer1 = 0;
    std::vector<int32_t> quads;
    int32_t firstTriangle = 0;
    int32_t triangleCount = 0;
    bool needsTangents = false;
    // The template shader the batch draws with; null for the built-in ones.
    const CHardwareShaderParamPackage* shaderReference = nullptr;
};

const CTerrainTileTemplate* FindTileTemplate(int32_t id)
{
    if (id == 0 || gTemplateManager == nullptr)
        return nullptr;
    return dynamic_cast<const CTerrainTileTemplate*>(gTemplateManager->GetTemplate(id));
}

// Template shaders count only where pixel shaders and shaders in objects are on.
bool TemplateShadersEnabled()
{
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    return gHardwareShaderManager.PixelShadersEnabled() &&
           (rendering == nullptr || rendering->Enable_shaders_in_objects != 0);
}

// The shader reference of a template pair: the layer-0 template's dual-texture shader when
// both layers are painted, else the single-texture shader of the one layer; null when it
// names no shader or template shaders are off.
const CHardwareShaderParamPackage* FindShaderReference(const CTerrainTileTemplate* t0,
                                                       const CTerrainTileTemplate* t1)
{
    if (!TemplateShadersEnabled())
        return nullptr;
    const CHardwareShaderParamPackage* reference = nullptr;
    if (t0 != nullptr && t1 != nullptr)
        reference = &t0->Dual_texture_shader;
    else if (t0 != nullptr)
        reference = &t0->Single_texture_shader;
    else if (t1 != nullptr)
        reference = &t1->Single_texture_shader;
    return reference != nullptr && reference->GetShader() != nullptr ? reference : nullptr;
}

TextureHandle* DeviceTexture(int32_t id)
{
    return gTextureManager != nullptr ? gTextureManager->GetDeviceTexture(id) : nullptr;
}

int32_t LoggedFactor = -1;
} // namespace

int32_t CTerrainTile::GetSurfaceLightmapSize()
{
    const int32_t size = gCurrentSceneFeel != nullptr ? gCurrentSceneFeel->Terrain_lightmap_size : 128;
    return size > 0 ? size : 128;
}

int32_t CTerrainTile::GetQuadStep() const
{
    const int32_t factor = gCurrentSceneFeel != nullptr ? gCurrentSceneFeel->Terrain_degradation_factor : 1;
    // Only 1, 2, 4 and 8 divide the tile's 16 cells with quads of equal size.
    int32_t step = 1;
    while (step * 2 <= factor && step < 8)
        step *= 2;
    if (step != factor && factor != LoggedFactor)
    {
        LoggedFactor = factor;
        ConsolePrint(COLOR_YELLOW, "Terrain_degradation_factor %d is taken as %d\n", factor, step);
    }
    if (lowDetail)
        step = std::min(step * 2, 8);
    return step;
}

void CTerrainTile::ComputeLayerMapping(int32_t column, int32_t row, int32_t rotation, bool mirror,
                                       const CTerrainTileTemplate* tileTemplate, float m[6])
{
    for (int32_t k = 0; k < 6; ++k)
        m[k] = 0.0f;
    if (tileTemplate == nullptr)
        return;
    const float a = static_cast<float>(column);
    const float b = static_cast<float>(row);
    // u * sx = uConst + uX * cx + uZ * cz, likewise v * sy.
    float uX = 0.0f, uZ = 0.0f, uConst = a, vX = 0.0f, vZ = 0.0f, vConst = b;
    switch (((rotation & 3) << 1) | (mirror ? 1 : 0))
    {
    case 0:
        uX = 1.0f;
        vZ = 1.0f;
        break;
    case 1:
        uX = -1.0f;
        uConst += 1.0f;
        vZ = 1.0f;
        break;
    case 2:
        uZ = 1.0f;
        vX = 1.0f;
        break;
    case 3:
        uZ = 1.0f;
        vX = -1.0f;
        vConst += 1.0f;
        break;
    case 4:
        uX = -1.0f;
        uConst += 1.0f;
        vZ = -1.0f;
        vConst += 1.0f;
        break;
    case 5:
        uX = 1.0f;
        vZ = -1.0f;
        vConst += 1.0f;
        break;
    case 6:
        uZ = -1.0f;
        uConst += 1.0f;
        vX = -1.0f;
        vConst += 1.0f;
        break;
    default:
        uZ = -1.0f;
        uConst += 1.0f;
        vX = 1.0f;
        break;
    }
    const float sx = tileTemplate->Size_x != 0 ? static_cast<float>(tileTemplate->Size_x) : 1.0f;
    const float sy = tileTemplate->Size_y != 0 ? static_cast<float>(tileTemplate->Size_y) : 1.0f;
    m[0] = uX / sx;
    m[1] = uZ / sx;
    m[2] = uConst / sx;
    m[3] = vX / sy;
    m[4] = vZ / sy;
    m[5] = vConst / sy;
}

namespace
{
// Batching by template pair, in the order the pairs are met. A batch whose shader reads the
// specular source sets shaderFlag.
std::vector<Batch> GatherBatches(const CTerrainTile& tile, int32_t step, bool& shaderFlag)
{
    constexpr int32_t kCellsPerSide = CTerrainTile::kCellsPerSide;
    constexpr int32_t kVerticesPerSide = CTerrainTile::kVerticesPerSide;
    const uint8_t* blend = tile.blend;
    std::vector<Batch> batches;
    for (int32_t i = 0; i < kCellsPerSide; i += step)
    {
        for (int32_t j = 0; j < kCellsPerSide; j += step)
        {
            const CTerrainCellRecord& cell = tile.GetCell(i, j);
            if ((cell.flags & (CTerrainCellRecord::FLAG_HIDE_FIRST | CTerrainCellRecord::FLAG_HIDE_SECOND)) ==
                (CTerrainCellRecord::FLAG_HIDE_FIRST | CTerrainCellRecord::FLAG_HIDE_SECOND))
                continue;
            int32_t id0 = cell.layer0Template;
            int32_t id1 = cell.layer1Template;
            if (id0 != 0 && id1 != 0)
            {
                const uint8_t w[4] = {blend[i * kVerticesPerSide + j], blend[i * kVerticesPerSide + j + 1],
                                      blend[(i + 1) * kVerticesPerSide + j],
                                      blend[(i + 1) * kVerticesPerSide + j + 1]};
                if (*std::max_element(w, w + 4) < 5)
                    id1 = 0;
                else if (*std::min_element(w, w + 4) > 250)
                    id0 = 0;
            }
            const uint16_t f = cell.flags;
            if (id0 == id1 &&
                ((f & CTerrainCellRecord::FLAG_LAYER0_MIRROR) != 0) ==
                    ((f & CTerrainCellRecord::FLAG_LAYER1_MIRROR) != 0) &&
                (f & CTerrainCellRecord::FLAG_LAYER0_ROTATION) ==
                    ((f & CTerrainCellRecord::FLAG_LAYER1_ROTATION) >> 3))
                id1 = 0;
            auto found = std::find_if(batches.begin(), batches.end(),
                                      [&](const Batch& b) { return b.layer0 == id0 && b.layer1 == id1; });
            if (found == batches.end())
            {
                batches.push_back(Batch{});
                found = batches.end() - 1;
                found->layer0 = id0;
                found->layer1 = id1;
                found->shaderReference = FindShaderReference(FindTileTemplate(id0), FindTileTemplate(id1));
                if (const CHardwareShaderParamPackage* reference = found->shaderReference)
                {
                    found->needsTangents = reference->GetShader()->UsesTangents();
                    if (reference->GetShader()->UsesSpecularSource())
                        shaderFlag = true;
                }
            }
            found->quads.push_back(i * kCellsPerSide + j);
        }
    }
    return batches;
}

// Tangents from the neighbouring vertex positions, across tile borders: four floats per
// tile vertex.
std::vector<float> ComputeTangents(const CTerrain& terrain, int32_t tileX, int32_t tileZ)
{
    constexpr int32_t kVerticesPerSide = CTerrainTile::kVerticesPerSide;
    std::vector<float> tangents(CTerrainTile::kVertexCount * 4);
    const int32_t gx0 = tileX * CTerrainTile::kCellsPerSide;
    const int32_t gz0 = tileZ * CTerrainTile::kCellsPerSide;
    auto at = [&](int32_t gx, int32_t gz)
    {
        const CTerrainPoint p = terrain.GetVertexPosition(gx, gz);
        return CVector3(p.x, p.y, p.z);
    };
    auto normalise = [](CVector3& v)
    {
        if (std::fabs(v.x) > kTangentEpsilon || std::fabs(v.y) > kTangentEpsilon ||
            std::fabs(v.z) > kTangentEpsilon)
            v = v * (1.0f / std::sqrt(v.dot(v)));
    };
    for (int32_t i = 0; i < kVerticesPerSide; ++i)
    {
        for (int32_t j = 0; j < kVerticesPerSide; ++j)
        {
            const int32_t gx = gx0 + i;
            const int32_t gz = gz0 + j;
            CVector3 t = at(gx + 1, gz) - at(gx - 1, gz);
            CVector3 s = at(gx, gz + 1) - at(gx, gz - 1);
            normalise(t);
            normalise(s);
            if (s.x * t.z - t.x * s.z < 0.0f)
                t = t * -1.0f;
            float* out = &tangents[(i * kVerticesPerSide + j) * 4];
            out[0] = t.x;
            out[1] = t.y;
            out[2] = t.z;
            out[3] = 1.0f;
        }
    }
    return tangents;
}

// The surface as it is built: the welded vertex records, for each tile vertex the records
// made at it, and the triangles' indices.
struct SurfaceMesh
{
    std::vector<SurfaceVertex> records;
    // The records made at each tile vertex, in the order they were made, as a chain through
    // the records (-1 ends it): its first and last record, and each record's next. One
    // build makes a few records a vertex; a list of its own for each would cost an
    // allocation per vertex.
    std::vector<int32_t> firstAt = std::vector<int32_t>(CTerrainTile::kVertexCount, -1);
    std::vector<int32_t> lastAt = std::vector<int32_t>(CTerrainTile::kVertexCount, -1);
    std::vector<int32_t> nextAt;
    std::vector<uint16_t> triangles;
    // The normal at each tile vertex, worked out the first time a corner there is made:
    // a vertex is a corner of up to four quads in every batch, and each normal samples the
    // surface around it four times.
    std::vector<CTerrainPoint> normals = std::vector<CTerrainPoint>(CTerrainTile::kVertexCount);
    std::vector<uint8_t> haveNormal = std::vector<uint8_t>(CTerrainTile::kVertexCount, 0);
    // The lightmap coordinates of tile vertex (vi, vj): vi * k + o, vj * k + o.
    float k = 0.0f;
    float o = 0.0f;
};

// The normal at tile vertex (vi, vj), worked out once per build.
const CTerrainPoint& VertexNormal(const CTerrainTile& tile, int32_t vi, int32_t vj, SurfaceMesh& mesh)
{
    const size_t at = static_cast<size_t>(vi * CTerrainTile::kVerticesPerSide + vj);
    if (!mesh.haveNormal[at])
    {
        mesh.normals[at] = tile.GetVertexNormal(vi, vj);
        mesh.haveNormal[at] = 1;
    }
    return mesh.normals[at];
}

// A quad's corner at tile vertex (vi, vj), offset (cx, cz) from the quad's first corner,
// mapped through both layers' coefficients.
SurfaceVertex MakeCornerVertex(const CTerrainTile& tile, int32_t vi, int32_t vj, float cx, float cz,
                               const float m0[6], const float m1[6], SurfaceMesh& mesh, const float* tangent)
{
    SurfaceVertex v{};
    const CTerrainPoint p = tile.GetVertexPosition(vi, vj);
    const CTerrainPoint& n = VertexNormal(tile, vi, vj, mesh);
    v.position[0] = p.x;
    v.position[1] = p.y;
    v.position[2] = p.z;
    v.normal[0] = n.x;
    v.normal[1] = n.y;
    v.normal[2] = n.z;
    v.colour[0] = v.colour[1] = v.colour[2] = 255;
    v.colour[3] = tile.blend[vi * CTerrainTile::kVerticesPerSide + vj];
    v.uv0[0] = cz * m0[1] + cx * m0[0] + m0[2];
    v.uv0[1] = cz * m0[4] + cx * m0[3] + m0[5];
    v.uv2[0] = cz * m1[1] + cx * m1[0] + m1[2];
    v.uv2[1] = cz * m1[4] + cx * m1[3] + m1[5];
    v.uv1[0] = static_cast<float>(vi) * mesh.k + mesh.o;
    v.uv1[1] = static_cast<float>(vj) * mesh.k + mesh.o;
    if (tangent != nullptr)
        std::memcpy(v.tangent, tangent, sizeof(v.tangent));
    else
        v.tangent[3] = 1.0f;
    return v;
}

// The index of the record equal to v among those made at the tile vertex; v is appended
// when there is none.
int32_t WeldVertex(SurfaceMesh& mesh, int32_t tileVertex, const SurfaceVertex& v)
{
    for (int32_t candidate = mesh.firstAt[tileVertex]; candidate >= 0; candidate = mesh.nextAt[candidate])
    {
        if (SameVertex(mesh.records[candidate], v))
            return candidate;
    }
    const int32_t index = static_cast<int32_t>(mesh.records.size());
    mesh.records.push_back(v);
    mesh.nextAt.push_back(-1);
    if (mesh.lastAt[tileVertex] >= 0)
        mesh.nextAt[mesh.lastAt[tileVertex]] = index;
    else
        mesh.firstAt[tileVertex] = index;
    mesh.lastAt[tileVertex] = index;
    return index;
}

// A quad's shown triangles, its corners welded per tile vertex. A batch whose first layer
// moved up (moved) maps its first layer with the cell's second placement.
void AppendQuadTriangles(const CTerrainTile& tile, int32_t step, const Batch& b, bool moved,
                         const CTerrainTileTemplate* t0, const CTerrainTileTemplate* t1, int32_t quad,
                         const std::vector<float>& tangents, SurfaceMesh& mesh)
{
    constexpr int32_t kVerticesPerSide = CTerrainTile::kVerticesPerSide;
    const int32_t i = quad / CTerrainTile::kCellsPerSide;
    const int32_t j = quad % CTerrainTile::kCellsPerSide;
    const CTerrainCellRecord& cell = tile.GetCell(i, j);
    // Corner offsets (cx, cz): c0 (0, 0), c1 (0, step), c2 (step, step), c3 (step, 0).
    const int32_t cornerX[4] = {0, 0, step, step};
    const int32_t cornerZ[4] = {0, step, step, 0};
    int32_t tri[2][3];
    if (cell.IsDiagonal())
    {
        const int32_t a[2][3] = {{0, 1, 2}, {0, 2, 3}};
        std::memcpy(tri, a, sizeof(tri));
    }
    else
    {
        const int32_t a[2][3] = {{0, 1, 3}, {1, 2, 3}};
        std::memcpy(tri, a, sizeof(tri));
    }
    const bool shown[2] = {(cell.flags & CTerrainCellRecord::FLAG_HIDE_FIRST) == 0,
                           (cell.flags & CTerrainCellRecord::FLAG_HIDE_SECOND) == 0};
    bool needed[4] = {};
    for (int32_t t = 0; t < 2; ++t)
        for (int32_t c = 0; shown[t] && c < 3; ++c)
            needed[tri[t][c]] = true;

    const uint16_t f = cell.flags;
    const int32_t rot0 = f & CTerrainCellRecord::FLAG_LAYER0_ROTATION;
    const bool mir0 = (f & CTerrainCellRecord::FLAG_LAYER0_MIRROR) != 0;
    const int32_t rot1 = (f & CTerrainCellRecord::FLAG_LAYER1_ROTATION) >> 3;
    const bool mir1 = (f & CTerrainCellRecord::FLAG_LAYER1_MIRROR) != 0;
    float m0[6];
    float m1[6];
    const uint8_t place0 = moved ? cell.layer1Placement : cell.layer0Placement;
    CTerrainTile::ComputeLayerMapping(place0 & 0x0f, place0 >> 4, moved ? rot1 : rot0, moved ? mir1 : mir0,
                                      t0, m0);
    CTerrainTile::ComputeLayerMapping(cell.layer1Placement & 0x0f, cell.layer1Placement >> 4, rot1, mir1, t1,
                                      m1);

    int32_t index[4] = {-1, -1, -1, -1};
    for (int32_t c = 0; c < 4; ++c)
    {
        if (!needed[c])
            continue;
        const int32_t vi = i + cornerX[c];
        const int32_t vj = j + cornerZ[c];
        const float* tangent = b.needsTangents ? &tangents[(vi * kVerticesPerSide + vj) * 4] : nullptr;
        const SurfaceVertex v = MakeCornerVertex(tile, vi, vj, static_cast<float>(cornerX[c]),
                                                 static_cast<float>(cornerZ[c]), m0, m1, mesh, tangent);
        index[c] = WeldVertex(mesh, vi * kVerticesPerSide + vj, v);
    }
    for (int32_t t = 0; t < 2; ++t)
    {
        if (!shown[t])
            continue;
        for (int32_t c = 0; c < 3; ++c)
            mesh.triangles.push_back(static_cast<uint16_t>(index[tri[t][c]]));
    }
}

// A batch's triangles, quad by quad; a batch with only a second layer draws it as its first.
void AppendBatchTriangles(const CTerrainTile& tile, int32_t step, Batch& b,
                          const std::vector<float>& tangents, SurfaceMesh& mesh)
{
    b.firstTriangle = static_cast<int32_t>(mesh.triangles.size() / 3);
    const bool moved = b.layer0 == 0;
    if (moved)
    {
        b.layer0 = b.layer1;
        b.layer1 = 0;
    }
    const CTerrainTileTemplate* t0 = FindTileTemplate(b.layer0);
    const CTerrainTileTemplate* t1 = FindTileTemplate(b.layer1);
    for (int32_t quad : b.quads)
        AppendQuadTriangles(tile, step, b, moved, t0, t1, quad, tangents, mesh);
    b.triangleCount = static_cast<int32_t>(mesh.triangles.size() / 3) - b.firstTriangle;
}

// The vertex buffer: records cut to 52 bytes unless a batch needs tangents.
std::unique_ptr<CVertexBuffer> MakeSurfaceVertices(const std::vector<SurfaceVertex>& records,
                                                   bool anyTangents)
{
    const int32_t vertexCount = static_cast<int32_t>(records.size());
    const int32_t vertexSize =
        anyTangents ? CTerrainTile::kSurfaceTangentVertexSize : CTerrainTile::kSurfaceVertexSize;
    std::vector<uint8_t> bytes(static_cast<size_t>(vertexCount) * vertexSize);
    for (int32_t v = 0; v < vertexCount; ++v)
        std::memcpy(&bytes[static_cast<size_t>(v) * vertexSize], &records[v], vertexSize);
    auto vertices = std::make_unique<CVertexBuffer>(true, 0);
    vertices->SetData(anyTangents ? CTerrainTile::kSurfaceTangentFormat : CTerrainTile::kSurfaceFormat,
                      vertexCount, bytes.data(), true);
    vertices->CopyToDevice(gEngineMode == ENGINE_LOCAL_GAME);
    return vertices;
}

// A batch's device textures: each layer's tile texture and normal map.
struct BatchTextures
{
    TextureHandle* texture0;
    TextureHandle* texture1;
    TextureHandle* map0;
    TextureHandle* map1;
};

BatchTextures FindBatchTextures(const Batch& b)
{
    const CTerrainTileTemplate* t0 = FindTileTemplate(b.layer0);
    const CTerrainTileTemplate* t1 = FindTileTemplate(b.layer1);
    BatchTextures textures;
    textures.texture0 = DeviceTexture(t0 != nullptr ? t0->TileTexture : 0);
    textures.texture1 = t1 != nullptr && t1->TileTexture != 0 ? DeviceTexture(t1->TileTexture) : nullptr;
    textures.map0 =
        t0 != nullptr && t0->TileNormalTexture != 0 ? DeviceTexture(t0->TileNormalTexture) : nullptr;
    textures.map1 =
        t1 != nullptr && t1->TileNormalTexture != 0 ? DeviceTexture(t1->TileNormalTexture) : nullptr;
    return textures;
}

// What a batch's materials draw with beside the batch itself.
struct BatchDrawing
{
    CPrimitiveRange* range;
    CVertexBuffer* vertices;
    // The grid cell's box; null without a grid cell.
    const CBoundingBox* bounds;
    CLightSet* lights;
    BatchTextures textures;
};

// The batch's normal-pass material: the template's shader when it can draw here, else a
// built-in one, then the template's parameters and the textures (the lightmap's when there is
// one) in their slots.
std::unique_ptr<CMaterial> MakeBatchMaterial(const Batch& b, const BatchDrawing& drawing,
                                             const CTerrainLightmapTexture* lightmap)
{
    auto material = std::make_unique<CMaterial>(drawing.range, drawing.vertices, nullptr);
    if (b.shaderReference != nullptr)
    {
        material->SetShader(b.shaderReference->GetShader());
        // A shader that cannot draw here leaves the batch to the built-in shaders.
        if (material->GetShader() != nullptr && !material->GetShader()->IsValid())
            material->SetShader(nullptr);
    }
    if (material->GetShader() == nullptr)
        material->SetShaderByName(b.layer1 != 0 ? "#TwoTerrainTexturesLightmapAndVertexAlpha"
                                                : "#Texture&Lightmap");
    if (b.shaderReference != nullptr)
        b.shaderReference->CopyToMaterial(*material);
    if (drawing.bounds != nullptr)
        material->SetBoundingBox(*drawing.bounds);
    material->lights = drawing.lights;
    TextureHandle** slots = material->parameters.textureSlots;
    auto fill = [](TextureHandle*& slot, TextureHandle* texture)
    {
        if (texture != nullptr)
            slot = texture;
    };
    fill(slots[0], drawing.textures.texture0);
    if (lightmap != nullptr)
        fill(slots[1], lightmap->deviceTexture);
    if (b.layer1 != 0)
    {
        fill(slots[2], drawing.textures.texture1);
        fill(slots[3], drawing.textures.map0);
        fill(slots[4], drawing.textures.map1);
    }
    else
        fill(slots[2], drawing.textures.map0);
    return material;
}

// The editor's unlit, vertex-lit and lighting-only views of the batch, one onto each list.
void AddEditorViews(const Batch& b, const BatchDrawing& drawing,
                    std::vector<std::unique_ptr<CMaterial>>* lists[3])
{
    const bool two = b.layer1 != 0;
    const char* names[3] = {two ? "#TwoTerrainTexturesVertexAlpha" : "#Texture&ConstantColor",
                            two ? "#TwoTerrainTexturesLightAndVertexAlpha" : "#Texture&Light",
                            "#NoTextureLight"};
    for (int32_t kind = 0; kind < 3; ++kind)
    {
        auto view = std::make_unique<CMaterial>(drawing.range, drawing.vertices, nullptr);
        view->SetShaderByName(names[kind]);
        if (drawing.bounds != nullptr)
            view->SetBoundingBox(*drawing.bounds);
        view->lights = kind == 0 ? nullptr : drawing.lights;
        if (kind < 2)
        {
            if (drawing.textures.texture0 != nullptr)
                view->parameters.textureSlots[0] = drawing.textures.texture0;
            if (drawing.textures.texture1 != nullptr)
                view->parameters.textureSlots[1] = drawing.textures.texture1;
        }
        lists[kind]->push_back(std::move(view));
    }
}
} // namespace

void CTerrainTile::BuildGeometry()
{
    const int32_t step = GetQuadStep();
    std::vector<Batch> batches = GatherBatches(*this, step, m_terrainShaderFlag);

    bool anyTangents = false;
    for (const Batch& b : batches)
        anyTangents = anyTangents || b.needsTangents;
    std::vector<float> tangents;
    if (anyTangents)
        tangents = ComputeTangents(*m_terrain, m_tileX, m_tileZ);

    // Triangles, batch by batch, with vertices welded per tile vertex.
    const int32_t lightmapSize = GetSurfaceLightmapSize();
    SurfaceMesh mesh;
    mesh.k = static_cast<float>(lightmapSize - 1) / (16.0f * static_cast<float>(lightmapSize));
    mesh.o = 0.5f / static_cast<float>(lightmapSize);
    for (Batch& b : batches)
        AppendBatchTriangles(*this, step, b, tangents, mesh);

    if (mesh.triangles.empty())
    {
        ConsolePrint(COLOR_RED, "Error! All terrain cells are hidden!\n");
        return;
    }

    const int32_t vertexCount = static_cast<int32_t>(mesh.records.size());
    m_surfaceVertices = MakeSurfaceVertices(mesh.records, anyTangents);
    m_surfaceIndices = std::make_unique<CIndexBuffer>(true, 0);
    m_surfaceIndices->SetData(static_cast<int32_t>(mesh.triangles.size()), mesh.triangles.data(), true);
    m_surfaceIndices->CopyToDevice(false);

    // One range and one material per batch, and in the editor its three views.
    std::vector<std::unique_ptr<CMaterial>>* views[3] = {&m_unlitMaterials, &m_vertexLitMaterials,
                                                         &m_lightingMaterials};
    for (const Batch& b : batches)
    {
        auto range = std::make_unique<CPrimitiveRange>(m_surfaceIndices.get(), PRIMITIVE_TRIANGLE_LIST);
        range->SetRange(static_cast<uint16_t>(3 * b.firstTriangle), 3 * b.triangleCount,
                        static_cast<uint16_t>(vertexCount));
        const BatchDrawing drawing = {range.get(), m_surfaceVertices.get(),
                                      m_gridCell != nullptr ? &m_gridCell->bounds : nullptr, &lightSet,
                                      FindBatchTextures(b)};
        auto material = MakeBatchMaterial(b, drawing, m_lightmap.get());
        if (gEngineMode != ENGINE_LOCAL_GAME)
            AddEditorViews(b, drawing, views);
        m_batchRanges.push_back(std::move(range));
        m_materials.push_back(std::move(material));
        m_batchTemplates.push_back(b.layer0);
        m_batchTemplates.push_back(b.layer1);
    }
}

void CTerrainTile::HeightColour(float height, float colour[4])
{
    static const CRenderingFeel defaults;
    const CRenderingFeel* rendering =
        gEngineGlobals.RenderingFeel != nullptr ? gEngineGlobals.RenderingFeel : &defaults;
    const float* upper = rendering->Terrain_upper_wireframe_color;
    const float* middle = rendering->Terrain_middle_wireframe_color;
    const float* lower = rendering->Terrain_lower_wireframe_color;
    const float span = rendering->Terrain_upper_height - rendering->Terrain_lower_height;
    // Equal heights leave no range to spread the colours over.
    const float f = span != 0.0f ? (height - rendering->Terrain_lower_height) / span : 0.5f;
    for (int32_t k = 0; k < 4; ++k)
    {
        if (f > 1.0f)
            colour[k] = upper[k];
        else if (f > 0.5f)
            colour[k] = (2.0f * f - 1.0f) * upper[k] + (2.0f - 2.0f * f) * middle[k];
        else if (f > 0.0f)
            colour[k] = 2.0f * f * middle[k] + (1.0f - 2.0f * f) * lower[k];
        else
            colour[k] = lower[k];
    }
}

void CTerrainTile::BuildEditorData()
{
    static const CRenderingFeel defaults;
    const CRenderingFeel* rendering =
        gEngineGlobals.RenderingFeel != nullptr ? gEngineGlobals.RenderingFeel : &defaults;
    const int32_t step = GetQuadStep();
    const int32_t n = kCellsPerSide / step;
    const int32_t count = (n + 1) * (n + 1);

    // Grid vertices, coloured by height when asked.
    const bool multicolour = rendering->Multicolor_terrain_wireframe != 0;
    std::vector<float> positions;
    std::vector<uint8_t> colours;
    positions.reserve(count * 3);
    for (int32_t i = 0; i <= n; ++i)
    {
        for (int32_t j = 0; j <= n; ++j)
        {
            const CTerrainPoint p = GetVertexPosition(i * step, j * step);
            positions.insert(positions.end(), {p.x, p.y, p.z});
            if (!multicolour)
                continue;
            float c[4];
            HeightColour(p.y, c);
            for (int32_t k = 0; k < 3; ++k)
            {
                const float scaled = c[k] * 255.0f;
                colours.push_back(scaled < 0.0f || scaled > 255.0f ? 255 : static_cast<uint8_t>(scaled));
            }
            colours.push_back(255);
        }
    }
    m_gridVertices = std::make_unique<CVertexBuffer>(true, 0);
    m_gridVertices->SetVertexArrays(count, positions.data(), nullptr, nullptr, nullptr,
                                    multicolour ? colours.data() : nullptr, nullptr, true);
    m_gridVertices->CopyToDevice(false);

    // Ten indices per shown quad: four edges and its diagonal.
    std::vector<uint16_t> lines;
    const int32_t u = n + 1;
    for (int32_t i = 0; i < kCellsPerSide; i += step)
    {
        for (int32_t j = 0; j < kCellsPerSide; j += step)
        {
            const CTerrainCellRecord& cell = GetCell(i, j);
            if ((cell.flags & (CTerrainCellRecord::FLAG_HIDE_FIRST | CTerrainCellRecord::FLAG_HIDE_SECOND)) ==
                (CTerrainCellRecord::FLAG_HIDE_FIRST | CTerrainCellRecord::FLAG_HIDE_SECOND))
                continue;
            const int32_t v = (i / step) * u + (j / step);
            const int32_t edges[10] = {v,
                                       v + 1,
                                       v + 1,
                                       v + u + 1,
                                       v + u + 1,
                                       v + u,
                                       v + u,
                                       v,
                                       cell.IsDiagonal() ? v : v + 1,
                                       cell.IsDiagonal() ? v + u + 1 : v + u};
            for (int32_t e : edges)
                lines.push_back(static_cast<uint16_t>(e));
        }
    }
    m_gridLineIndices = std::make_unique<CIndexBuffer>(true, 0);
    m_gridLineIndices->SetData(static_cast<int32_t>(lines.size()), lines.data(), true);
    m_gridLineIndices->CopyToDevice(false);
    m_gridLineRange = std::make_unique<CPrimitiveRange>(m_gridLineIndices.get(), PRIMITIVE_LINE_LIST);
    m_gridLineRange->SetRange(0, static_cast<int32_t>(lines.size()), static_cast<uint16_t>(count));

    m_gridMaterial = std::make_unique<CMaterial>(m_gridLineRange.get(), m_gridVertices.get(), nullptr);
    std::memcpy(m_gridMaterial->parameters.vectors[0], rendering->Terrain_wireframe_color, sizeof(float) * 4);
    m_gridMaterial->SetShaderByName("#NoTextureConstantColor");

    if (m_surfaceIndices == nullptr)
        return;
    m_surfaceRange = std::make_unique<CPrimitiveRange>(m_surfaceIndices.get(), PRIMITIVE_TRIANGLE_LIST);
    m_surfaceRange->SetRange(0, m_surfaceIndices->GetCount(),
                             static_cast<uint16_t>(m_surfaceVertices->GetVertexCount()));
    m_lightmapMaterial = std::make_unique<CMaterial>(m_surfaceRange.get(), m_surfaceVertices.get(), nullptr);
    m_lightmapMaterial->SetShaderByName("#LightmapOnly");
    // The lightmap-only shader samples its lightmap from slot 1, as the surface does.
    if (m_lightmap != nullptr && m_lightmap->deviceTexture != nullptr)
        m_lightmapMaterial->parameters.textureSlots[1] = m_lightmap->deviceTexture;
    m_paintMaskMaterial = std::make_unique<CMaterial>(m_surfaceRange.get(), m_surfaceVertices.get(), nullptr);
    m_paintMaskMaterial->SetShader(gHardwareShaderManager.GetShader("Terrain_PaintMask", true, false));
}
