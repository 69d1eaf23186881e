// The shadow casters of the graphics-card lightmap computation.
#include "tools/GpuShadowCasters.h"

#include "core/Matrix.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/LightmapTexture.h"
#include "render/Material.h"
#include "render/MeshMaterial.h"
#include "render/PrimitiveRange.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTextureTarget.h"
#include "render/VertexBuffer.h"
#include "effects/LightObject.h"
#include "tools/GpuLightmapRendering.h"

#include <algorithm>
#include <cstring>

namespace
{

const char* const kShadowSolidShader = "SYS_Editor_LightmapRendering_Shadow_Solid";
// Blend kind of source alpha over inverse source alpha.
constexpr int32_t kAlphaBlendKind = 4;
// Depth comparison that lets every quad through.
constexpr int32_t kDepthAlwaysFunc = 8;

// Material kinds that never throw a lightmap shadow: hidden, collision-only and the
// destroyed variants.
bool IsShadowlessKind(uint8_t kind)
{
    return kind == 0 || kind == 3 || kind == 4;
}

void WriteQuad(float* out, const float p0[3], const float p1[3], const float p2[4], const float t0[2],
               const float t1[2], const float t2[2])
{
    static const float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int32_t v = 0; v < 4; ++v)
    {
        float* vertex = out + v * kGpuShadowVertexFloats;
        std::copy(p0, p0 + 3, vertex + 0);
        std::copy(p1, p1 + 3, vertex + 3);
        vertex[6] = kCorners[v][0];
        vertex[7] = kCorners[v][1];
        std::copy(t0, t0 + 2, vertex + 8);
        std::copy(t1, t1 + 2, vertex + 10);
        std::copy(t2, t2 + 2, vertex + 12);
        std::copy(p2, p2 + 4, vertex + 14);
    }
}

} // namespace

CGpuShadowCaster::~CGpuShadowCaster()
{
    ReleaseGeometry();
}

void CGpuShadowCaster::ReleaseGeometry()
{
    for (CMaterial* material : materials)
        delete material;
    materials.clear();
    for (CPrimitiveRange* range : ranges)
        delete range;
    ranges.clear();
    delete vertexBuffer;
    vertexBuffer = nullptr;
    built = false;
}

void CGpuShadowCaster::SetTwoArguments(int32_t, int32_t) {}

void CGpuShadowCaster::EnsureBuilt()
{
    if (built)
        return;
    BuildGeometry();
    built = true;
}

int32_t CGpuShadowCaster::RenderShadow(int32_t, CLightObject* light, float distance)
{
    EnsureBuilt();
    if (light == nullptr)
        return 0;
    const GpuLightmapRunState& run = GetGpuLightmapRun();
    const float* position = light->GetLightSource().position;
    int32_t quads = 0;
    for (CMaterial* material : materials)
    {
        material->parameters.textureSlots[1] = run.positionTarget ? run.positionTarget->BindAsTexture() : nullptr;
        material->parameters.textureSlots[2] = run.normalTarget ? run.normalTarget->BindAsTexture() : nullptr;
        std::copy(position, position + 4, material->parameters.vectors[1]);
        material->parameters.floats[1] = distance;
        RenderMaterial(material);
        quads += material->ranges ? material->ranges->GetElementCount() / 6 : 0;
    }
    return quads;
}

void CGpuShadowCaster::AddBatch(int32_t firstQuad, int32_t quadCount, CHardwareShader* shader)
{
    auto* range = new CPrimitiveRange(GetGpuLightmapRun().quadIndexBuffer, PRIMITIVE_TRIANGLE_LIST);
    range->SetRange(0, quadCount * 6, uint16_t(quadCount * 4));
    ranges.push_back(range);
    auto* material = new CMaterial(range, vertexBuffer, nullptr);
    material->rawFormat0 = uint16_t(kGpuShadowVertexFormat);
    material->rawLayout0 = intptr_t(firstQuad) * kGpuShadowQuadBytes;
    material->SetShader(shader);
    material->alphaTest = MATERIAL_ALPHA_TEST_OFF;
    material->depthFunc = kDepthAlwaysFunc;
    material->flags = uint16_t((material->flags | MATERIAL_TWO_SIDED) & ~MATERIAL_DEPTH_WRITE);
    materials.push_back(material);
}

CGpuMeshShadowCaster::CGpuMeshShadowCaster(CMeshObject* meshObject) : object(meshObject)
{
    if (object == nullptr)
        return;
    object->GetGlobalBB(worldBox);
    object->EnsureRenderData();
    for (const auto& piece : object->solidPieces)
        if (piece && piece->blendRow == kAlphaBlendKind)
            hasAlphaBlendedPiece = true;
}

void CGpuMeshShadowCaster::BuildGeometry()
{
    ReleaseGeometry();
    CMeshTemplate* meshTemplate = object ? object->GetMeshTemplate() : nullptr;
    CMeshGeometry* geometry = meshTemplate ? meshTemplate->GetMeshData() : nullptr;
    if (geometry == nullptr || geometry->GetVertices() == nullptr || geometry->GetTriangles() == nullptr)
        return;
    const CMeshGeometryVertex* vertices = geometry->GetVertices();
    const uint16_t* triangles = geometry->GetTriangles();
    const int32_t vertexCount = geometry->GetVertexCount();
    const int32_t triangleCount = geometry->GetTriangleCount();

    // The groups that throw shadows, as triangle ranges.
    struct Group
    {
        int32_t first;
        int32_t end;
    };
    std::vector<Group> groups;
    int32_t qualifying = 0;
    int32_t start = 0;
    for (const CMeshMaterial* material = geometry->GetMaterials(); material; material = material->GetNext())
    {
        const int32_t end = std::min(material->endTriangle, triangleCount);
        if (!IsShadowlessKind(material->enabled) && material->lightmapShadow != 0 && end > start)
        {
            groups.push_back({start, end});
            qualifying += end - start;
        }
        start = std::max(start, material->endTriangle);
    }
    if (qualifying < 1)
        return;
    CHardwareShader* shader = gHardwareShaderManager.GetShader(kShadowSolidShader, true, false);
    if (shader && !shader->IsLoaded())
        shader->Load();
    if (shader == nullptr || !shader->IsValid() || shader == gHardwareShaderManager.GetDefaultShader())
        return;

    const Matrix& world = object->renderMatrix;
    std::vector<float> quads(size_t(qualifying) * 4 * kGpuShadowVertexFloats);
    int32_t written = 0;
    std::vector<Group> batches;
    for (const Group& group : groups)
    {
        const int32_t groupStart = written;
        for (int32_t t = group.first; t < group.end; ++t)
        {
            float corners[3][4];
            float coordinates[3][2];
            for (int32_t k = 0; k < 3; ++k)
            {
                const uint16_t index = triangles[3 * t + k];
                const CMeshGeometryVertex& v =
                    vertices[index < vertexCount ? index : 0];
                const Vector p = world * Vector(v.x, v.y, v.z, 1.0f);
                corners[k][0] = p.x;
                corners[k][1] = p.y;
                corners[k][2] = p.z;
                corners[k][3] = p.w;
                coordinates[k][0] = v.u;
                coordinates[k][1] = v.v;
            }
            WriteQuad(&quads[size_t(written) * 4 * kGpuShadowVertexFloats], corners[0], corners[1], corners[2],
                      coordinates[0], coordinates[1], coordinates[2]);
            ++written;
        }
        // A group larger than the shared index buffer is drawn in several batches.
        for (int32_t first = groupStart; first < written; first += kGpuQuadCount)
            batches.push_back({first, std::min(written, first + kGpuQuadCount)});
    }

    vertexBuffer = new CVertexBuffer(true, 0);
    if (!vertexBuffer->SetData(VERTEX_RAW_BYTES, written * 4 * kGpuShadowVertexBytes, quads.data(), true))
    {
        ReleaseGeometry();
        return;
    }
    vertexBuffer->CopyToDevice(true);
    for (const Group& batch : batches)
        AddBatch(batch.first, batch.end - batch.first, shader);
}
