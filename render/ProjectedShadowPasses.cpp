// The projected shadow passes: the caster pass draws each silhouette from its light into a
// cell of target B, the receiver pass queues a material per covered surface that projects
// the softened cell onto it, and the blur pass copies every drawn cell from B into A with
// a few stretched taps and the distance gradient.
#include "render/ProjectedShadowManager.h"

#include "core/EngineGlobals.h"
#include "files/GameDebugFeel.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/RenderApi.h"
#include "render/RenderQueue.h"
#include "render/RenderTextureTarget.h"
#include "render/StandardShaders.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"

#include <algorithm>
#include <cmath>

namespace projectedshadowpasses
{
using namespace platform;

Matrix PerspectiveOffCenterLH(float l, float r, float b, float t, float zn, float zf)
{
    Matrix m = {};
    m.m[0][0] = 2.0f * zn / (r - l);
    m.m[1][1] = 2.0f * zn / (t - b);
    m.m[2][0] = (l + r) / (l - r);
    m.m[2][1] = (t + b) / (b - t);
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1.0f;
    m.m[3][2] = zn * zf / (zn - zf);
    return m;
}

Matrix LookAtRH(const CVector3& eye, const CVector3& at, const CVector3& upVector)
{
    const CVector3 z = (eye - at).normalized();
    const CVector3 x = upVector.cross(z).normalized();
    const CVector3 y = z.cross(x);
    return Matrix(x.x, y.x, z.x, 0.0f, x.y, y.y, z.y, 0.0f, x.z, y.z, z.z, 0.0f, -x.dot(eye), -y.dot(eye),
                  -z.dot(eye), 1.0f);
}

// The plane (as a row) times the matrix.
void TransformPlane(const float in[4], const Matrix& m, float out[4])
{
    for (int32_t j = 0; j < 4; ++j)
        out[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + in[3] * m.m[3][j];
}

void SetPlane(float plane[4], CVector3 normal, const CVector3& through)
{
    normal.normalize();
    plane[0] = normal.x;
    plane[1] = normal.y;
    plane[2] = normal.z;
    plane[3] = -normal.dot(through);
}

float PlaneDistance(const float plane[4], const CVector3& p)
{
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

// Whether a box lies partly on the inner side of all six planes: each plane is tested
// against the corner farthest along its normal.
bool BoxTouchesPlanes(const CBoundingBox& box, const float planes[6][4])
{
    for (int32_t i = 0; i < 6; ++i)
    {
        const CVector3 far(planes[i][0] >= 0.0f ? box.max.x : box.min.x,
                           planes[i][1] >= 0.0f ? box.max.y : box.min.y,
                           planes[i][2] >= 0.0f ? box.max.z : box.min.z);
        if (PlaneDistance(planes[i], far) < 0.0f)
            return false;
    }
    return true;
}

// The box of eight local corners carried into world space.
CBoundingBox TransformBox(const CBoundingBox& box, const Matrix& m)
{
    CBoundingBox out;
    for (int32_t i = 0; i < 8; ++i)
    {
        const CVector3 p = m.Mult(box.GetCorner(i));
        out.min = CVector3(std::min(out.min.x, p.x), std::min(out.min.y, p.y), std::min(out.min.z, p.z));
        out.max = CVector3(std::max(out.max.x, p.x), std::max(out.max.y, p.y), std::max(out.max.z, p.z));
    }
    return out;
}

// True when all points lie beyond the same face of the box.
bool PointsBeyondOneFace(const CVector3* points, int32_t count, const CBoundingBox& box)
{
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        bool allBelow = true;
        bool allAbove = true;
        for (int32_t i = 0; i < count; ++i)
        {
            allBelow = allBelow && points[i][axis] < box.min[axis];
            allAbove = allAbove && points[i][axis] > box.max[axis];
        }
        if (allBelow || allAbove)
            return true;
    }
    return false;
}

// The render states the blur pass changes, kept so the queue's state mirror stays true.
constexpr RenderState kBlurStates[] = {RenderState::AlphaBlendEnable, RenderState::Lighting,
                                       RenderState::AlphaTestEnable,  RenderState::ZEnable,
                                       RenderState::CullMode,         RenderState::ColorVertex,
                                       RenderState::FogEnable,        RenderState::ColorWriteEnable};

constexpr uint32_t kAllChannels = COLORWRITE_RED | COLORWRITE_GREEN | COLORWRITE_BLUE | COLORWRITE_ALPHA;

struct BlurVertex
{
    float position[3];
    uint32_t color;
    float coords[8][4];
};
static_assert(sizeof(BlurVertex) == 144, "the blur vertex is position, colour and eight float4 sets");

uint32_t BlurVertexFormat()
{
    uint32_t fvf = FVF_XYZ | FVF_DIFFUSE | (8u << FVF_TEXCOUNT_SHIFT);
    for (uint32_t i = 0; i < 8; ++i)
        fvf |= 2u << (16 + 2 * i);
    return fvf;
}

// Rows for the caster pass's texture stage 0.
const Matrix kCasterTextureMatrix(0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0, 0, 1);

} // namespace projectedshadowpasses

int32_t CProjectedShadowManager::GetBlurTapCount() const
{
    // A setting of 0 or less would divide the weight by zero: one tap is the least.
    const int32_t taps =
        std::min({tuning.maxShadowSmoothingSamples, GetTextureUnitCount() - 1, int32_t(kMaxBlurTaps)});
    return std::max(taps, 1);
}

void CProjectedShadowManager::GatherCandidates()
{
    m_candidates.clear();
    const int32_t length = GetRenderQueueLength();
    for (int32_t i = 0; i < length; ++i)
    {
        const CMaterial* material = GetQueuedMaterial(i);
        CShadowReceiver* receiver = material ? material->shadowReceiver : nullptr;
        if (receiver == nullptr || receiver->stamp == m_stamp)
            continue;
        receiver->stamp = m_stamp;
        m_candidates.push_back(receiver);
    }
}

void CProjectedShadowManager::Render()
{
    platform::RenderDevice* device = GetRenderDevice();
    if (!m_atlas || !m_casterAtlas || m_projectors.empty() || device == nullptr)
        return;
    const platform::RenderTargetView savedTarget = device->GetRenderTarget(0);
    const ViewportRect savedViewport = GetViewport();

    GatherCandidates();
    if (!m_candidates.empty())
    {
        m_clipPlaneMatrix = rGetModelViewProjection().InverseMatrix();
        Matrix transposed;
        for (int32_t i = 0; i < 4; ++i)
            for (int32_t j = 0; j < 4; ++j)
                transposed.m[i][j] = m_clipPlaneMatrix.m[j][i];
        m_clipPlaneMatrix = transposed;

        m_projectionShader = nullptr;
        m_projectionAlphaShader = nullptr;
        if (gHardwareShaderManager.PixelShadersEnabled())
        {
            // Made from their files on first use, like every other shader named by a material.
            auto find = [](const char* name) -> CHardwareShader*
            {
                CHardwareShader* shader = gHardwareShaderManager.GetShader(name, true, false);
                if (shader && !shader->IsLoaded())
                    shader->Load();
                return shader && shader->IsValid() && shader != gHardwareShaderManager.GetDefaultShader()
                           ? shader
                           : nullptr;
            };
            m_projectionShader = find("SYS_Shadow_Projection");
            m_projectionAlphaShader = find("SYS_Shadow_Projection_Alpha");
        }
        PackAtlas();
        if (m_casterAtlas->SetAsRenderTarget())
        {
            for (CShadowProjector& p : m_projectors)
            {
                if (p.atlasCellSize >= 1)
                    RenderProjector(p);
            }
        }
        BlurAtlas();
        // The receivers blend with the shadow colour as the device's blend factor. The
        // built-in receivers set it in their pass; the vertex-program ones set no device
        // state, so it is set here for the queue that draws them.
        device->SetRenderState(platform::RenderState::BlendFactor,
                               PackTextureFactor(GetProjectedShadowSettings().shadowColor));
        m_projectionShader = nullptr;
        m_projectionAlphaShader = nullptr;
    }

    m_drawn.clear();
    std::vector<CShadowReceiver*>().swap(m_candidates);
    std::vector<CShadowReceiver*>().swap(m_receivers);
    device->SetRenderTarget(0, savedTarget);
    SetViewportRect(savedViewport);
}

int32_t CProjectedShadowManager::CollectReceivers(CShadowProjector& p)
{
    using namespace projectedshadowpasses;
    const CVector3& L = p.lightPosition;
    const CVector3& M = p.centre;
    const CVector3 toLight = L - M;
    CVector3 corners[4];
    CVector3 farCorners[4];
    const float dist = toLight.length();
    for (int32_t i = 0; i < 4; ++i)
    {
        corners[i] = p.GetCorner(i);
        farCorners[i] =
            corners[i] + (corners[i] - L) * (tuning.shadowVolumeLen / (dist > 0.0f ? dist : 1.0f));
        m_volumePoints[i] = farCorners[i];
    }
    m_volumePoints[4] = L;

    const CVector3 face = (corners[1] - corners[0]).cross(corners[3] - corners[0]);
    SetPlane(p.worldPlanes[0], face, M);
    SetPlane(p.worldPlanes[1], -face, farCorners[0]);
    const int32_t sides[4][2] = {{0, 3}, {1, 0}, {2, 1}, {3, 2}};
    for (int32_t i = 0; i < 4; ++i)
    {
        const CVector3 n = (corners[sides[i][0]] - L).cross(corners[sides[i][1]] - L).normalized();
        SetPlane(p.worldPlanes[2 + i], -n, L);
    }

    ++m_stamp;
    std::vector<CShadowReceiver*>().swap(m_receivers);
    for (CShadowReceiver* candidate : m_candidates)
    {
        if (candidate->TestProjector(p))
            m_receivers.push_back(candidate);
    }
    return int32_t(m_receivers.size());
}

void CProjectedShadowManager::RenderProjector(CShadowProjector& p)
{
    using namespace projectedshadowpasses;
    CollectReceivers(p);
    const CVector3& L = p.lightPosition;
    const CVector3& M = p.centre;
    const CVector3 toLight = L - M;
    const float elevation =
        std::atan2(std::sqrt(toLight.x * toLight.x + toLight.z * toLight.z), std::fabs(toLight.y)) /
        (kPi / 2.0f);
    const CVector3 viewUp = p.right.cross(toLight).normalized();
    const float dist = toLight.length();
    CVector3 corners[4];
    CVector3 farCorners[4];
    for (int32_t i = 0; i < 4; ++i)
    {
        corners[i] = p.GetCorner(i);
        farCorners[i] = m_volumePoints[i];
    }

    if (!m_receivers.empty())
    {
        for (int32_t i = 0; i < 6; ++i)
            TransformPlane(p.worldPlanes[i], m_clipPlaneMatrix, p.clipPlanes[i]);

        const float k = p.nearPlane / (dist > 0.0f ? dist : 1.0f);
        const float left = -k * p.minX;
        const float right = -k * p.maxX;
        const float farReceiver = dist + tuning.shadowVolumeLen;
        const Matrix casterProjection =
            PerspectiveOffCenterLH(left, right, k * p.minY, k * p.maxY, p.nearPlane, p.farPlane);
        const float receiverProjection[4] = {left, right, k * p.maxY, k * p.minY};
        const float span = farReceiver - p.nearPlane;
        const float fadeBegin = 2.0f * ((dist + tuning.shadowVolumeBlendBegin) - p.nearPlane) / span - 1.0f;
        const float fadeEnd = 2.0f * ((dist + tuning.shadowVolumeBlendEnd) - p.nearPlane) / span - 1.0f;
        const float fadeScale = 1.0f / (fadeEnd - fadeBegin);
        const float depthRange[4] = {p.nearPlane, farReceiver, fadeScale, -fadeScale * fadeBegin};

        if (m_clearCasterAtlas)
        {
            m_clearCasterAtlas = 0;
            m_casterAtlas->ClearContent(Vector(0.0f, 0.0f, 0.0f, 0.0f));
        }
        // The cell's corner counts from B's bottom edge, as the target's viewport does.
        m_casterAtlas->SetViewport(p.atlasX, p.atlasY, p.atlasCellSize, p.atlasCellSize);

        Matrix mirrorZ = Matrix::IDENTITY;
        mirrorZ.m[2][2] = -1.0f;
        // A * B applies B first: the look-at, then the mirror.
        const Matrix lightView = mirrorZ * LookAtRH(L, M, viewUp);
        const int32_t savedMode = rGetMatrixMode();
        rMatrixMode(R_PROJECTION);
        rPushMatrix();
        rLoadMatrix(casterProjection);
        rMatrixMode(R_VIEW);
        rPushMatrix();
        rLoadMatrix(lightView);
        rMatrixMode(R_WORLD);
        rPushMatrix();
        rLoadIdentity();
        rMatrixMode(R_TEXTURE0);
        rPushMatrix();
        rLoadMatrix(kCasterTextureMatrix);
        rFlushTransforms();
        ComputeWorldViewMatrices();

        // The silhouette's alpha is its coverage, which the blur carries into A: whatever
        // channels the scene last wrote, the caster writes all four.
        platform::RenderDevice* device = GetRenderDevice();
        const uint32_t savedWrites = device->GetRenderState(RenderState::ColorWriteEnable);
        device->SetRenderState(RenderState::ColorWriteEnable, kAllChannels);
        if (p.caster)
            p.caster->DrawShadow(0, 1.0f);
        device->SetRenderState(RenderState::ColorWriteEnable, savedWrites);

        for (int32_t mode : {R_TEXTURE0, R_WORLD, R_VIEW, R_PROJECTION})
        {
            rMatrixMode(mode);
            rPopMatrix();
        }
        rMatrixMode(savedMode);

        const float gradient = p.caster ? p.caster->GetShadowGradientFactor() : 1.0f;
        m_drawn.push_back({&p, elevation * gradient});

        TextureHandle* atlasTexture = m_atlas->BindAsTexture();
        for (CShadowReceiver* receiver : m_receivers)
            receiver->AddReceiverMaterials(p, lightView, receiverProjection, depthRange, atlasTexture);
    }

    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    if (debug && debug->Display_shadow_planes)
    {
        Matrix cross = LookAtRH(L, M, viewUp).InverseMatrix();
        CMeshDataPool::DrawAxisCross(10.0f, Vector(0.0f, 0.0f, 1.0f, 1.0f), cross);
        if (gMeshDataPool.BeginObject(VERTEX_POSITION | VERTEX_TEXCOORD0, 8, 12))
        {
            CMaterial* material = gMeshDataPool.GetCurrentMaterial();
            material->SetShader(gHardwareShaderManager.GetStandardShader(2));
            material->parameters.textureSlots[0] = m_atlas->BindAsTexture();
            for (float& c : material->parameters.vectors[0])
                c = 1.0f;
            material->flags = uint16_t((material->flags | MATERIAL_TWO_SIDED) & ~MATERIAL_DEPTH_WRITE);
            material->forcedSortClass = 7;
            material->SetBlendMode(0, false);
            static const float kQuadCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            static const uint16_t kIndices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
            if (gMeshDataPool.BeginRange(PRIMITIVE_TRIANGLE_LIST))
            {
                for (const CVector3* quad : {corners, farCorners})
                {
                    for (int32_t i = 0; i < 4; ++i)
                    {
                        gMeshDataPool.SetTexCoord(0, kQuadCoords[i][0], kQuadCoords[i][1]);
                        gMeshDataPool.AddPosition(quad[i].x, quad[i].y, quad[i].z);
                    }
                }
                gMeshDataPool.AddIndices(kIndices, 12, 0);
                gMeshDataPool.EndIndexedRange();
            }
            gMeshDataPool.EndObject(false);
        }
    }
}

bool CShadowReceiver::TestProjector(const CShadowProjector& p)
{
    using namespace projectedshadowpasses;
    CProjectedShadowManager& manager = gProjectedShadowManager;
    if (stamp == manager.GetStamp())
        return visible != 0;
    stamp = manager.GetStamp();
    visible = 0;
    if (mesh)
    {
        const CBoundingBox box = TransformBox(mesh->GetShadowBoundingBox(), mesh->GetShadowWorldMatrix());
        if (BoxTouchesPlanes(box, p.worldPlanes))
        {
            visible = 1;
            lightInLocal = mesh->GetShadowInverseWorldMatrix() * Vector(p.lightPosition, 1.0f);
        }
    }
    else if (piece)
    {
        if (!PointsBeyondOneFace(manager.GetVolumePoints(), 5, piece->worldBox) &&
            BoxTouchesPlanes(piece->worldBox, p.worldPlanes))
        {
            visible = 1;
            lightInLocal = Vector(p.lightPosition, 1.0f);
        }
    }
    return visible != 0;
}

void CShadowReceiver::AddReceiverMaterials(const CShadowProjector& p, const Matrix& lightView,
                                           const float projection[4], const float depthRange[4],
                                           TextureHandle* atlasTexture)
{
    CProjectedShadowManager& manager = gProjectedShadowManager;
    if (piece)
    {
        manager.BuildReceiverMaterial(p, nullptr, lightView, projection, depthRange, piece->vertexBuffer,
                                      piece->rawFormat, piece->rawLayout, piece->firstIndex,
                                      piece->indexBuffer, piece->baseVertex, piece->indexCount, atlasTexture,
                                      nullptr, false, false);
        return;
    }
    if (mesh == nullptr || mesh->GetShadowPieceCount() < 1)
        return;
    const Matrix& world = mesh->GetShadowWorldMatrix();
    // The mesh's world matrix first, then the light's view (A * B applies B first).
    const Matrix base = lightView * world;
    auto build = [&](const ShadowReceiverPiece& info, CIndexBuffer* indexBuffer, int32_t first, int32_t count,
                     TextureHandle* alphaTexture, bool hardware)
    {
        const CMeshPieceMaterial& source = *info.material;
        if (!manager.BuildReceiverMaterial(p, &world, base, projection, depthRange, source.stream0,
                                           source.rawFormat0, source.rawLayout0, first, indexBuffer, 0, count,
                                           atlasTexture, alphaTexture,
                                           (source.flags & MATERIAL_TWO_SIDED) != 0, hardware))
            return;
        CMaterial* material = gMeshDataPool.GetMaterial(gMeshDataPool.GetMaterialsUsed() - 1);
        if (material == nullptr)
            return;
        material->flags = uint16_t((material->flags & ~MATERIAL_WINDING) | (source.flags & MATERIAL_WINDING));
        material->parameters.floats[0] = info.receiveMode == 4 ? 1.0f : 0.0f;
        if (source.sortClass > 2)
            material->sortClass = 7;
        if (material->GetShader() && material->GetShader()->HasVertexProgram())
        {
            for (int32_t i = 0; i < 4; ++i)
                material->parameters.vectors[9][i] = lightInLocal[i];
        }
    };

    if (mesh->DrawsMergedPiece())
    {
        const ShadowReceiverPiece* first = mesh->GetShadowPiece(0);
        if (first && first->material && (first->material->flags & MATERIAL_COLOR_WRITE))
        {
            const bool hardware = mesh->UsesHardwareShaders() && first->shaderValue != 0;
            build(*first, mesh->GetMergedIndexBuffer(), 0, mesh->GetMergedIndexCount(), nullptr, hardware);
        }
        return;
    }
    const bool secondPass = mesh->IsSecondPass();
    for (int32_t i = 0; i < mesh->GetShadowPieceCount(); ++i)
    {
        const ShadowReceiverPiece* info = mesh->GetShadowPiece(i);
        if (info == nullptr || info->material == nullptr)
            continue;
        const CMeshPieceMaterial& source = *info->material;
        const uint8_t skippedKind = secondPass ? 5 : 4;
        if (source.passKind == 0 || source.passKind == skippedKind ||
            !(source.flags & MATERIAL_COLOR_WRITE) || info->receiveMode == 1 || source.ranges == nullptr)
            continue;
        TextureHandle* alpha = info->receiveMode == 2 ? nullptr : source.parameters.textureSlots[0];
        const bool hardware = mesh->UsesHardwareShaders() && info->shaderValue != 0;
        build(*info, source.ranges->GetIndexBuffer(), source.ranges->GetFirst(),
              source.ranges->GetElementCount(), alpha, hardware);
    }
}

bool CProjectedShadowManager::BuildReceiverMaterial(
    const CShadowProjector& p, const Matrix* worldMatrix, const Matrix& base, const float projection[4],
    const float depthRange[4], CVertexBuffer* vertexBuffer, uint16_t rawFormat, intptr_t rawLayout,
    int32_t firstIndex, CIndexBuffer* indexBuffer, int32_t baseVertex, int32_t indexCount,
    TextureHandle* atlasTexture, TextureHandle* alphaTexture, bool twoSided, bool hardwareProjection)
{
    using namespace projectedshadowpasses;
    // A range has no base vertex of its own: receivers start their vertices at the stream's
    // layout offset instead.
    (void)baseVertex;
    if (vertexBuffer == nullptr || indexCount <= 0 || !gMeshDataPool.BeginObject(VERTEX_POSITION, 0, 0))
        return false;
    CMaterial* material = gMeshDataPool.GetCurrentMaterial();
    ShaderParameterBlock& block = material->parameters;
    const float nearPlane = depthRange[0];
    const float farReceiver = depthRange[1];
    block.textureSlots[0] = atlasTexture;
    block.textureSlots[1] = alphaTexture;
    block.textureSlots[2] = gTextureManager && m_gradientTexture >= 0
                                ? gTextureManager->GetDeviceTexture(m_gradientTexture)
                                : nullptr;
    block.textureSlots[3] =
        gTextureManager && m_maskTexture >= 0 ? gTextureManager->GetDeviceTexture(m_maskTexture) : nullptr;
    const float casterDepth = p.farPlane - p.nearPlane;
    const float depthScale = casterDepth != 0.0f ? (farReceiver - nearPlane) / casterDepth : 1.0f;
    const float span = farReceiver - nearPlane;
    const float depthBias = span != 0.0f ? tuning.shadowDepthBias / span : 0.0f;
    const float lightOffset[4] = {p.lightPosition.x - p.centre.x, p.lightPosition.y - p.centre.y,
                                  p.lightPosition.z - p.centre.z, 1.0f};
    std::copy(lightOffset, lightOffset + 4, block.vectors[8]);
    const float cellScale = 1.0f / float(m_atlasSize);
    block.floats[4] = float(p.atlasX) * cellScale;
    block.floats[5] = float(p.atlasY) * cellScale;
    block.floats[6] = float(p.atlasCellSize) * cellScale;
    block.floats[7] = float(p.atlasCellSize) * cellScale;
    block.alphaTestLevel = 0.0f;

    material->worldMatrix = worldMatrix;
    material->flags = uint16_t(material->flags & ~MATERIAL_VERTEX_COLORS);
    material->flags =
        uint16_t(twoSided ? (material->flags | MATERIAL_TWO_SIDED) : (material->flags & ~MATERIAL_TWO_SIDED));
    material->stream0 = vertexBuffer;
    material->rawFormat0 = rawFormat;
    material->rawLayout0 = rawLayout;
    material->flags = uint16_t(material->flags | MATERIAL_STREAM0_INDIRECT);
    material->SetBlendMode(12, false);
    material->sortClass = 4;
    const platform::RenderDeviceCaps* caps = GetDeviceCaps();
    const int32_t planes = std::min(caps ? int32_t(caps->maxUserClipPlanes) : 0, 6);
    material->clipPlaneCount = uint8_t(std::max(planes, 0));
    material->flags = uint16_t(material->flags & ~(MATERIAL_ALPHA_WRITE | MATERIAL_DEPTH_WRITE));
    material->depthBias = -1.0f;
    material->alphaTest = MATERIAL_ALPHA_TEST_GREATER;
    material->sortTieBreak = 10;

    CHardwareShader* shader = nullptr;
    if (hardwareProjection)
        shader = alphaTexture ? m_projectionAlphaShader : m_projectionShader;
    else
        shader = gHardwareShaderManager.GetStandardShader(alphaTexture ? 13 : 12);
    material->SetShader(shader);

    if (shader && shader->HasVertexProgram())
    {
        const float x = block.floats[4];
        const float y = block.floats[5];
        const float w = block.floats[6];
        const float h = block.floats[7];
        const Matrix bias(w / 2, 0, 0, 0, 0, h / 2, 0, 0, 0, 0, 1, 0, x + w / 2, y + h / 2, 0, 1);
        // A * B applies B first: the receiver's local space into the light's, its
        // projection, then the cell.
        const Matrix perspective = bias *
                                   PerspectiveOffCenterLH(projection[0], projection[1], projection[2],
                                                          projection[3], nearPlane, farReceiver) *
                                   base;
        const Matrix orthographic = bias *
                                    MakeOrthoOffCenterLH(projection[0], projection[1], projection[2],
                                                         projection[3], nearPlane, farReceiver) *
                                    base;
        for (int32_t row = 0; row < 4; ++row)
        {
            std::copy(perspective.m[row], perspective.m[row] + 4, block.vectors[4 + row]);
            std::copy(orthographic.m[row], orthographic.m[row] + 4, block.vectors[row]);
        }
        // Vector 9, the light in the receiver's local space, is the receiver's to fill.
        material->clipPlanes = &p.clipPlanes[0][0];
        block.floats[1] = tuning.shadowDepthAlphaBias;
    }
    else
    {
        const float colour[4] = {1.0f, 1.0f, 1.0f, p.opacity};
        const float depth[4] = {depthScale, depthBias, 0.0f, 0.0f};
        std::copy(colour, colour + 4, block.vectors[0]);
        std::copy(depth, depth + 4, block.vectors[1]);
        std::copy(projection, projection + 4, block.vectors[2]);
        std::copy(depthRange, depthRange + 4, block.vectors[3]);
        // The fixed-function built-ins add the projection and the cell bias themselves.
        for (int32_t row = 0; row < 4; ++row)
            std::copy(base.m[row], base.m[row] + 4, block.vectors[4 + row]);
        material->clipPlanes = &p.worldPlanes[0][0];
    }

    CPrimitiveRange* range = AllocReceiverRange(indexBuffer);
    range->SetRange(firstIndex, indexCount, uint16_t(std::min(vertexBuffer->GetVertexCount(), 65535)));
    material->ranges = range;
    m_triangleCount += indexCount / 3;
    gMeshDataPool.EndObject(false);
    return true;
}

void CProjectedShadowManager::BlurAtlas()
{
    using namespace projectedshadowpasses;
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr || !m_atlas || !m_atlas->SetAsRenderTarget())
        return;
    m_atlas->ResetViewport();
    if (m_clearAtlas)
    {
        m_clearAtlas = 0;
        m_atlas->ClearContent(Vector(0.0f, 0.0f, 0.0f, 0.0f));
    }

    const int32_t savedMode = rGetMatrixMode();
    rMatrixMode(R_PROJECTION);
    rPushMatrix();
    rLoadMatrix(MakeOrthoOffCenterLH(-1.0f, 1.0f, -1.0f, 1.0f, -100.0f, 100.0f));
    rMatrixMode(R_VIEW);
    rPushMatrix();
    rLoadIdentity();
    rMatrixMode(R_WORLD);
    rPushMatrix();
    rLoadIdentity();
    rFlushTransforms();

    uint32_t savedStates[std::size(kBlurStates)];
    for (size_t i = 0; i < std::size(kBlurStates); ++i)
        savedStates[i] = device->GetRenderState(kBlurStates[i]);
    device->SetRenderState(RenderState::AlphaBlendEnable, 0);
    device->SetRenderState(RenderState::Lighting, 0);
    device->SetRenderState(RenderState::AlphaTestEnable, 0);
    device->SetRenderState(RenderState::ZEnable, 0);
    device->SetRenderState(RenderState::CullMode, uint32_t(RenderCull::None));
    device->SetRenderState(RenderState::ColorVertex, 1);
    device->SetRenderState(RenderState::FogEnable, 0);
    // The receivers test and scale by the atlas's alpha: all four channels are written.
    device->SetRenderState(RenderState::ColorWriteEnable, kAllChannels);

    const int32_t n = GetBlurTapCount();
    m_lastBlurTaps = n;
    m_lastBlur.clear();
    const int32_t weight = std::clamp(255 / n, 0, 255);
    const uint32_t colour = uint32_t(weight) * 0x01010101u;
    platform::RenderTexture* casterTexture =
        const_cast<platform::RenderTexture*>(m_casterAtlas->GetDeviceTexture());
    for (int32_t stage = 0; stage < n; ++stage)
    {
        device->SetTexture(uint32_t(stage), casterTexture);
        const uint32_t op =
            stage == 0 ? uint32_t(RenderTextureOp::Modulate) : uint32_t(RenderTextureOp::MultiplyAdd);
        if (stage == 0)
        {
            SetColorOpArgs(stage, op, TA_TEXTURE, TA_DIFFUSE);
            SetAlphaOpArgs(stage, op, TA_TEXTURE, TA_DIFFUSE);
        }
        else
        {
            SetColorOpArgs3(stage, op, TA_TEXTURE, TA_DIFFUSE, TA_CURRENT);
            SetAlphaOpArgs3(stage, op, TA_TEXTURE, TA_DIFFUSE, TA_CURRENT);
        }
        device->SetTextureStageState(uint32_t(stage), RenderTextureStageState::TexCoordIndex,
                                     uint32_t(stage));
        device->SetTextureStageState(uint32_t(stage), RenderTextureStageState::TextureTransformFlags,
                                     TTFF_COUNT4 | TTFF_PROJECTED);
    }
    TextureHandle* gradient = gTextureManager && m_gradientTexture >= 0
                                  ? gTextureManager->GetDeviceTexture(m_gradientTexture)
                                  : nullptr;
    rBindTexture(n, gradient);
    SetColorOpArgs(n, uint32_t(RenderTextureOp::Modulate), TA_TEXTURE, TA_CURRENT);
    SetAlphaOpArg1(n, uint32_t(RenderTextureOp::SelectArg1), TA_CURRENT);
    device->SetTextureStageState(uint32_t(n), RenderTextureStageState::TexCoordIndex, uint32_t(n));
    device->SetSamplerState(uint32_t(n), RenderSamplerState::MipFilter, uint32_t(RenderTextureFilter::None));
    device->SetFvf(BlurVertexFormat());

    const float widthB = float(m_casterAtlas->GetWidth());
    const float heightB = float(m_casterAtlas->GetHeight());
    for (const DrawnCell& cell : m_drawn)
    {
        const CShadowProjector& p = *cell.projector;
        const int32_t size = p.atlasCellSize;
        // In A the cell's corner counts from the top (the viewport's y from the bottom), so
        // B's bottom-up cell lands upright.
        m_atlas->SetViewport(p.atlasX, m_atlas->GetHeight() - size - p.atlasY, size, size);

        const float halfU = float(size) / widthB / 2.0f;
        const float halfV = float(size) / heightB / 2.0f;
        // Quad y runs up while texture v runs down: the mirror keeps the cell upright.
        const platform::RenderMatrix tapMatrix = {
            {{halfU, 0, 0, 0},
             {0, -halfV, 0, 0},
             {0, 0, 1, 0},
             {float(p.atlasX) / widthB + halfU, 1.0f - (float(p.atlasY) / heightB + halfV), 0, 1}}};
        for (int32_t stage = 0; stage < n; ++stage)
            device->SetTransform(RenderTransform(uint32_t(RenderTransform::Texture0) + uint32_t(stage)),
                                 tapMatrix);

        float spread = cell.intensity * tuning.shadowSmoothingFactor;
        if (n > 1)
            spread /= float(n - 1);
        const float g = std::min(tuning.shadowGradientFactor * cell.intensity, 1.0f);
        m_lastBlur.push_back({cell.intensity, spread, g, weight});
        static const float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        BlurVertex quad[4] = {};
        for (int32_t v = 0; v < 4; ++v)
        {
            const bool lower = kCorners[v][1] < 0.0f;
            quad[v].position[0] = kCorners[v][0];
            quad[v].position[1] = kCorners[v][1];
            quad[v].color = colour;
            for (int32_t tap = 0; tap < n; ++tap)
            {
                const float w = lower ? 1.0f + spread * float(tap) : 1.0f;
                quad[v].coords[tap][0] = kCorners[v][0];
                quad[v].coords[tap][1] = kCorners[v][1];
                quad[v].coords[tap][3] = w;
            }
            quad[v].coords[n][0] = lower ? g : 0.0f;
            quad[v].coords[n][3] = 1.0f;
        }
        device->DrawPrimitiveUP(RenderPrimitive::TriangleFan, 2, quad, sizeof(BlurVertex));
    }

    device->SetRenderState(RenderState::ColorVertex, 0);
    for (int32_t stage = 0; stage <= n; ++stage)
    {
        device->SetTexture(uint32_t(stage), nullptr);
        device->SetTextureStageState(uint32_t(stage), RenderTextureStageState::TextureTransformFlags,
                                     TTFF_DISABLE);
        device->SetTextureStageState(uint32_t(stage), RenderTextureStageState::TexCoordIndex,
                                     uint32_t(stage));
        if (stage == 0)
        {
            SetColorOpArgs(0, uint32_t(RenderTextureOp::Modulate), TA_TEXTURE, TA_CURRENT);
            SetAlphaOpArgs(0, uint32_t(RenderTextureOp::Modulate), TA_TEXTURE, TA_CURRENT);
        }
        else
            DisableTextureStage(stage);
    }
    device->SetSamplerState(uint32_t(n), RenderSamplerState::MipFilter,
                            uint32_t(RenderTextureFilter::Linear));
    for (size_t i = 0; i < std::size(kBlurStates); ++i)
        device->SetRenderState(kBlurStates[i], savedStates[i]);
    for (int32_t mode : {R_WORLD, R_VIEW, R_PROJECTION})
    {
        rMatrixMode(mode);
        rPopMatrix();
    }
    rMatrixMode(savedMode);
}
