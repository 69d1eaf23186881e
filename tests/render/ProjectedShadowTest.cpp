// CProjectedShadowManager: target lifecycle, atlas packing, the circle shadow, and the
// caster, receiver and blur passes on the recording device.
#include "TestFiles.h"
#include "core/EngineGlobals.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/RenderingFeel.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/ProjectedShadowManager.h"
#include "render/RenderQueue.h"
#include "render/RenderTextureTarget.h"
#include "render/VertexBuffer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <memory>
#include <string>
#include <vector>

namespace projectedshadowtest
{
class FakeCaster : public CShadowCaster
{
public:
    explicit FakeCaster(int32_t size) : size(size) {}
    int32_t GetShadowTextureSize() const override { return size; }
    void DrawShadow(int32_t mode, float alpha) override
    {
        ++draws;
        lastMode = mode;
        lastAlpha = alpha;
    }
    float GetShadowGradientFactor() const override { return 1.0f; }

    int32_t size;
    int32_t draws = 0;
    int32_t lastMode = -1;
    float lastAlpha = 0.0f;
};

class FakeMesh : public CShadowReceiverMesh
{
public:
    CBoundingBox GetShadowBoundingBox() const override { return box; }
    const Matrix& GetShadowWorldMatrix() const override { return world; }
    const Matrix& GetShadowInverseWorldMatrix() const override { return inverse; }
    int32_t GetShadowPieceCount() const override { return int32_t(pieces.size()); }
    const ShadowReceiverPiece* GetShadowPiece(int32_t i) const override { return &pieces[size_t(i)]; }
    bool DrawsMergedPiece() const override { return merged; }
    CIndexBuffer* GetMergedIndexBuffer() const override { return mergedIndices; }
    int32_t GetMergedIndexCount() const override { return mergedIndexCount; }
    bool UsesHardwareShaders() const override { return hardware; }
    bool IsSecondPass() const override { return false; }

    CBoundingBox box{CVector3(-10, -1, -10), CVector3(10, 0, 10)};
    Matrix world = Matrix::IDENTITY;
    Matrix inverse = Matrix::IDENTITY;
    std::vector<ShadowReceiverPiece> pieces;
    bool hardware = false;
    bool merged = false;
    CIndexBuffer* mergedIndices = nullptr;
    int32_t mergedIndexCount = 0;
};

const float kCasterBox[6] = {-1, 0, -1, 1, 2, 1};
} // namespace projectedshadowtest

using namespace projectedshadowtest;

class ProjectedShadowTest : public ::testing::Test
{
protected:
    void StartCore(uint32_t textureUnits, uint32_t clipPlanes)
    {
        auto device = std::make_unique<platform::RecordingRenderDevice>(64, 64);
        platform::RenderDeviceCaps caps = device->GetCaps();
        caps.maxSimultaneousTextures = textureUnits;
        caps.maxUserClipPlanes = clipPlanes;
        device->SetCaps(caps);
        m_device = device.get();
        ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        ASSERT_TRUE(gMeshDataPool.Configure(4096, 64));
        gMeshDataPool.ResetFrame();
        gProjectedShadowManager.tuning = ProjectedShadowTuning();
    }
    void SetUp() override
    {
        m_savedRendering = gEngineGlobals.RenderingFeel;
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        gEngineGlobals.RenderingFeel = &m_rendering;
        gEngineGlobals.GameDebugFeel = &m_debug;
        m_rendering.Dynamic_shadows = DYNAMIC_SHADOWS_PROJECTED;
    }
    void TearDown() override
    {
        ClearRenderQueue();
        gProjectedShadowManager.EndFrame();
        gMeshDataPool.Release();
        CloseEngineCore();
        gEngineGlobals.RenderingFeel = m_savedRendering;
        gEngineGlobals.GameDebugFeel = m_savedDebug;
    }

    // A projector under a light above the origin: a 4 x 4 rectangle on the ground.
    void AddGroundProjector(FakeCaster& caster, const CVector3& light)
    {
        gProjectedShadowManager.AddProjector(&caster, kCasterBox, light, CVector3(0, 0, 0), CVector3(1, 0, 0),
                                             CVector3(0, 0, 1), -2, -2, 2, 2, 1.0f, 40.0f, 0.7f);
    }
    // Render inside the frame bracket, as the queue flush runs it.
    void RenderShadows()
    {
        const bool opened = !m_device->IsInScene();
        if (opened)
        {
            ASSERT_EQ(m_device->BeginScene(), platform::RenderResult::Ok);
        }
        gProjectedShadowManager.Render();
        if (opened)
            m_device->EndScene();
    }
    int32_t CountCalls(const char* prefix) const
    {
        int32_t n = 0;
        for (const std::string& call : m_device->GetCalls())
            n += call.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // A queued material carrying the receiver, as a drawable's material would.
    void QueueReceiver(CShadowReceiver& receiver)
    {
        auto material = std::make_unique<CMaterial>();
        auto range = std::make_unique<CPrimitiveRange>(nullptr, PRIMITIVE_TRIANGLE_LIST);
        range->SetRange(0, 3, 3);
        material->ranges = range.get();
        material->stream0 = gMeshDataPool.GetVertexBuffer();
        material->shadowReceiver = &receiver;
        QueueMaterial(material.get());
        m_ranges.push_back(std::move(range));
        m_materials.push_back(std::move(material));
    }
    // Materials the receiver pass queued (blend row 12).
    std::vector<CMaterial*> ReceiverMaterials() const
    {
        std::vector<CMaterial*> found;
        for (int32_t i = 0; i < GetRenderQueueLength(); ++i)
        {
            CMaterial* m = GetQueuedMaterial(i);
            if (m && m->blendRow == 12)
                found.push_back(m);
        }
        return found;
    }

    platform::RecordingRenderDevice* m_device = nullptr;
    CRenderingFeel m_rendering;
    CGameDebugFeel m_debug;
    CRenderingFeel* m_savedRendering = nullptr;
    CGameDebugFeel* m_savedDebug = nullptr;
    std::vector<std::unique_ptr<CMaterial>> m_materials;
    std::vector<std::unique_ptr<CPrimitiveRange>> m_ranges;
};

TEST_F(ProjectedShadowTest, TargetsExistOnlyInProjectedMode)
{
    StartCore(8, 6);
    CProjectedShadowManager& m = gProjectedShadowManager;
    ASSERT_NE(m.GetAtlas(), nullptr);
    ASSERT_NE(m.GetCasterAtlas(), nullptr);
    EXPECT_EQ(m.GetAtlas()->GetWidth(), 512);
    EXPECT_EQ(m.GetCasterAtlas()->GetHeight(), 512);
    EXPECT_TRUE(m.GetAtlas()->HasTexture());

    const CRenderTextureTarget* before = m.GetAtlas();
    m.Close();
    EXPECT_EQ(m.GetAtlas(), nullptr);
    EXPECT_EQ(m.GetCasterAtlas(), nullptr);
    m.Init();
    EXPECT_NE(m.GetAtlas(), nullptr);
    (void)before;

    m_rendering.Dynamic_shadows = DYNAMIC_SHADOWS_TEXTURE;
    m.Close();
    m.Init();
    EXPECT_EQ(m.GetAtlas(), nullptr);
    EXPECT_EQ(m.GetCasterAtlas(), nullptr);
    // Glow buffers ask for them whatever the mode.
    m.CreateTargets();
    EXPECT_NE(m.GetAtlas(), nullptr);
    EXPECT_NE(m.GetCasterAtlas(), nullptr);
}

TEST_F(ProjectedShadowTest, PackAtlasPlacesPowerOfTwoCells)
{
    StartCore(8, 6);
    struct Cell
    {
        int32_t x, y, size;
    };
    struct Case
    {
        std::vector<int32_t> requests;
        std::vector<Cell> expected;
    };
    const Case cases[] = {
        {{256, 256, 128, 128, 128, 128},
         {{1, 1, 254}, {257, 1, 254}, {1, 257, 126}, {129, 257, 126}, {1, 385, 126}, {129, 385, 126}}},
        // Largest first, whatever order they came in.
        {{128, 256}, {{257, 1, 126}, {1, 1, 254}}},
        {{256, 256, 256, 256, 256}, {{1, 1, 254}, {257, 1, 254}, {1, 257, 254}, {257, 257, 254}, {0, 0, 0}}},
        {{100}, {{0, 0, 0}}},
        {{2}, {{0, 0, 2}}},
        {{4}, {{1, 1, 2}}},
        {{512}, {{1, 1, 510}}},
        {{0, -5, 1024}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        gProjectedShadowManager.BeginFrame();
        std::vector<std::unique_ptr<FakeCaster>> casters;
        for (int32_t request : c.requests)
        {
            casters.push_back(std::make_unique<FakeCaster>(request));
            AddGroundProjector(*casters.back(), CVector3(0, 10, 0));
        }
        gProjectedShadowManager.PackAtlas();
        const auto& projectors = gProjectedShadowManager.GetProjectors();
        ASSERT_EQ(projectors.size(), c.expected.size());
        for (size_t i = 0; i < projectors.size(); ++i)
        {
            SCOPED_TRACE(testing::Message()
                         << "case of " << c.requests.size() << " requests, projector " << i);
            EXPECT_EQ(projectors[i].atlasCellSize, c.expected[i].size);
            if (c.expected[i].size > 0)
            {
                EXPECT_EQ(projectors[i].atlasX, c.expected[i].x);
                EXPECT_EQ(projectors[i].atlasY, c.expected[i].y);
            }
        }
        gProjectedShadowManager.EndFrame();
    }
}

TEST_F(ProjectedShadowTest, ThreeTextureUnitsAddNoProjector)
{
    StartCore(3, 6);
    FakeCaster caster(128);
    gProjectedShadowManager.BeginFrame();
    AddGroundProjector(caster, CVector3(0, 10, 0));
    EXPECT_TRUE(gProjectedShadowManager.GetProjectors().empty());
}

TEST_F(ProjectedShadowTest, CircleShadowIsOneBlendedFan)
{
    StartCore(8, 6);
    gProjectedShadowManager.BeginFrame();
    gProjectedShadowManager.AddCircleShadow(CVector3(3, 4.2f, 5), 10.0f, 1.0f);
    ASSERT_EQ(gMeshDataPool.GetMaterialsUsed(), 1);
    const CMaterial* m = gMeshDataPool.GetMaterial(0);
    EXPECT_EQ(m->blendRow, 4);
    EXPECT_EQ(m->sortClass, 6);
    EXPECT_FLOAT_EQ(m->depthBias, -20.0f);
    EXPECT_EQ(m->sortTieBreak, 10);
    EXPECT_EQ(m->flags & MATERIAL_DEPTH_WRITE, 0);
    EXPECT_EQ(m->alphaTest, MATERIAL_ALPHA_TEST_OFF);
    EXPECT_FLOAT_EQ(m->parameters.alphaTestLevel, 0.0f);
    EXPECT_EQ(m->rawFormat0, VERTEX_POSITION | VERTEX_TEXCOORD0);
    ASSERT_NE(m->worldMatrix, nullptr);
    EXPECT_FLOAT_EQ(m->worldMatrix->m[3][0], 3.0f);
    EXPECT_FLOAT_EQ(m->worldMatrix->m[3][1], 4.2f);
    EXPECT_FLOAT_EQ(m->worldMatrix->m[3][2], 5.0f);
    ASSERT_NE(m->ranges, nullptr);
    EXPECT_EQ(m->ranges->GetKind(), PRIMITIVE_TRIANGLE_FAN);
    EXPECT_EQ(m->ranges->GetElementCount(), 4);
    EXPECT_EQ(gProjectedShadowManager.GetTriangleCount(), 2);
    EXPECT_EQ(GetRenderQueueLength(), 1);

    // The four vertices: position then one coordinate pair, 20 bytes each.
    gMeshDataPool.FlushVertices();
    platform::RenderVertexBuffer* buffer = gMeshDataPool.GetVertexBuffer()->GetDeviceBuffer();
    ASSERT_NE(buffer, nullptr);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, platform::LOCK_READONLY), platform::RenderResult::Ok);
    const float* v = reinterpret_cast<const float*>(static_cast<const uint8_t*>(data) + m->rawLayout0);
    const float expected[4][5] = {
        {-10, 0, 10, 0, 1}, {10, 0, 10, 1, 1}, {10, 0, -10, 1, 0}, {-10, 0, -10, 0, 0}};
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ(v[i * 5 + k], expected[i][k]) << "vertex " << i << " component " << k;
    buffer->Unlock();

    gProjectedShadowManager.EndFrame();
    EXPECT_EQ(gProjectedShadowManager.GetFrameShadowTriangles(), 2);
}

TEST_F(ProjectedShadowTest, BlurTapsFollowSettingAndTextureUnits)
{
    struct Case
    {
        uint32_t units;
        int32_t samples;
        int32_t taps;
    };
    const Case cases[] = {{8, 1, 1}, {4, 8, 3}, {8, 8, 7}, {8, 0, 1}, {8, -4, 1}};
    for (const Case& c : cases)
    {
        StartCore(c.units, 6);
        gProjectedShadowManager.tuning.maxShadowSmoothingSamples = c.samples;
        EXPECT_EQ(gProjectedShadowManager.GetBlurTapCount(), c.taps) << c.units << " units, " << c.samples;
        gMeshDataPool.Release();
        CloseEngineCore();
    }
}

TEST_F(ProjectedShadowTest, RenderDrawsCasterReceiverAndBlur)
{
    StartCore(8, 6);
    gProjectedShadowManager.tuning.maxShadowSmoothingSamples = 1;
    gProjectedShadowManager.BeginFrame();
    FakeCaster caster(128);
    // A light off to the side: elevation above 0.
    AddGroundProjector(caster, CVector3(10, 10, 0));
    FakeMesh mesh;
    CMeshPieceMaterial piece;
    CPrimitiveRange pieceRange(gMeshDataPool.GetIndexBuffer(), PRIMITIVE_TRIANGLE_LIST);
    pieceRange.SetRange(0, 6, 4);
    piece.ranges = &pieceRange;
    piece.stream0 = gMeshDataPool.GetVertexBuffer();
    piece.flags = MATERIAL_DEFAULT_FLAGS;
    mesh.pieces.push_back({&piece, 0, 0});
    CShadowReceiver receiver;
    receiver.mesh = &mesh;
    QueueReceiver(receiver);
    QueueReceiver(receiver);

    RenderShadows();
    EXPECT_EQ(caster.draws, 1);
    EXPECT_EQ(caster.lastMode, 0);
    EXPECT_FLOAT_EQ(caster.lastAlpha, 1.0f);
    // One receiver, listed once although two of its materials were queued.
    const std::vector<CMaterial*> receivers = ReceiverMaterials();
    ASSERT_EQ(receivers.size(), 1u);
    const CMaterial* m = receivers[0];
    EXPECT_EQ(m->sortClass, 4);
    EXPECT_EQ(m->clipPlaneCount, 6);
    EXPECT_FLOAT_EQ(m->depthBias, -1.0f);
    EXPECT_EQ(m->sortTieBreak, 10);
    EXPECT_EQ(m->alphaTest, MATERIAL_ALPHA_TEST_GREATER);
    EXPECT_EQ(m->flags & (MATERIAL_DEPTH_WRITE | MATERIAL_ALPHA_WRITE), 0);
    EXPECT_NE(m->flags & MATERIAL_STREAM0_INDIRECT, 0);
    EXPECT_EQ(m->parameters.textureSlots[0], gProjectedShadowManager.GetAtlas()->BindAsTexture());
    EXPECT_FLOAT_EQ(m->parameters.vectors[0][3], 0.7f);
    EXPECT_FLOAT_EQ(m->parameters.floats[6], 126.0f / 512.0f);
    ASSERT_NE(m->ranges, nullptr);
    EXPECT_EQ(m->ranges->GetElementCount(), 6);
    EXPECT_EQ(m->ranges->GetIndexBuffer(), gMeshDataPool.GetIndexBuffer());
    EXPECT_EQ(gProjectedShadowManager.GetTriangleCount(), 2);

    // One tap: weight 255 and the spread not divided.
    ASSERT_EQ(gProjectedShadowManager.GetLastBlur().size(), 1u);
    const auto& blur = gProjectedShadowManager.GetLastBlur()[0];
    EXPECT_EQ(blur.weight, 255);
    EXPECT_NEAR(blur.intensity, 0.5f, 1e-5f);
    EXPECT_NEAR(blur.spread, 0.5f * 0.05f, 1e-6f);
    EXPECT_NEAR(blur.gradient, 0.5f, 1e-5f);
    EXPECT_EQ(CountCalls("DrawPrimitiveUP(6, 2, 144)"), 1);
    // The cell (1, 1) counts from B's bottom edge for the caster and from A's top for the blur.
    EXPECT_EQ(CountCalls("SetViewport(1, 385, 126, 126,"), 1);
    EXPECT_EQ(CountCalls("SetViewport(1, 1, 126, 126,"), 1);
    EXPECT_EQ(m_device->GetRenderTarget(0).texture, nullptr) << "the back buffer is current again";
    EXPECT_TRUE(gProjectedShadowManager.GetCandidates().empty());
}

TEST_F(ProjectedShadowTest, LightStraightAboveGivesNoIntensity)
{
    StartCore(8, 6);
    gProjectedShadowManager.BeginFrame();
    FakeCaster caster(64);
    AddGroundProjector(caster, CVector3(0, 20, 0));
    FakeMesh mesh;
    CShadowReceiver receiver;
    receiver.mesh = &mesh;
    QueueReceiver(receiver);
    RenderShadows();
    ASSERT_EQ(gProjectedShadowManager.GetLastBlur().size(), 1u);
    EXPECT_FLOAT_EQ(gProjectedShadowManager.GetLastBlur()[0].intensity, 0.0f);
    EXPECT_FLOAT_EQ(gProjectedShadowManager.GetLastBlur()[0].spread, 0.0f);
    EXPECT_FLOAT_EQ(gProjectedShadowManager.GetLastBlur()[0].gradient, 0.0f);
    EXPECT_EQ(gProjectedShadowManager.GetLastBlurTaps(), 7);
}

TEST_F(ProjectedShadowTest, FourClipPlanesClipWithTheFirstFour)
{
    StartCore(8, 4);
    gProjectedShadowManager.BeginFrame();
    FakeCaster caster(64);
    AddGroundProjector(caster, CVector3(5, 20, 0));
    ShadowReceiverGeometry ground;
    ground.worldBox = CBoundingBox(CVector3(-20, -1, -20), CVector3(20, 0, 20));
    ground.vertexBuffer = gMeshDataPool.GetVertexBuffer();
    ground.indexBuffer = gMeshDataPool.GetIndexBuffer();
    ground.indexCount = 6;
    CShadowReceiver receiver;
    receiver.piece = &ground;
    QueueReceiver(receiver);
    RenderShadows();
    const std::vector<CMaterial*> receivers = ReceiverMaterials();
    ASSERT_EQ(receivers.size(), 1u);
    EXPECT_EQ(receivers[0]->clipPlaneCount, 4);
    // Without a vertex program the planes stay in world space; plane 0 is the rectangle's
    // own plane (the ground, facing up or down through the centre).
    const CShadowProjector& p = gProjectedShadowManager.GetProjectors()[0];
    EXPECT_EQ(receivers[0]->clipPlanes, &p.worldPlanes[0][0]);
    EXPECT_FLOAT_EQ(std::fabs(p.worldPlanes[0][1]), 1.0f);
    EXPECT_FLOAT_EQ(p.worldPlanes[0][3], 0.0f);
    // Plane 1 faces the other way.
    EXPECT_FLOAT_EQ(p.worldPlanes[1][1], -p.worldPlanes[0][1]);
    // The centre lies inside every side plane.
    for (int32_t i = 2; i < 6; ++i)
        EXPECT_GT(p.worldPlanes[i][3], 0.0f) << "side plane " << i;
}

TEST_F(ProjectedShadowTest, ProjectorWithoutReceiversIsNotBlurredButDebugDrawn)
{
    StartCore(8, 6);
    m_debug.Display_shadow_planes = 1;
    gProjectedShadowManager.BeginFrame();
    FakeCaster caster(64);
    AddGroundProjector(caster, CVector3(5, 20, 0));
    // A receiver far away from the volume.
    ShadowReceiverGeometry faraway;
    faraway.worldBox = CBoundingBox(CVector3(500, 0, 500), CVector3(510, 1, 510));
    faraway.vertexBuffer = gMeshDataPool.GetVertexBuffer();
    faraway.indexBuffer = gMeshDataPool.GetIndexBuffer();
    faraway.indexCount = 3;
    CShadowReceiver receiver;
    receiver.piece = &faraway;
    QueueReceiver(receiver);
    const int32_t queuedBefore = GetRenderQueueLength();
    RenderShadows();
    EXPECT_EQ(caster.draws, 0);
    EXPECT_TRUE(gProjectedShadowManager.GetLastBlur().empty());
    EXPECT_EQ(CountCalls("DrawPrimitiveUP"), 0);
    EXPECT_TRUE(ReceiverMaterials().empty());
    // The axis cross and the volume's two quads.
    EXPECT_EQ(GetRenderQueueLength(), queuedBefore + 2);
    bool volumeDrawn = false;
    for (int32_t i = queuedBefore; i < GetRenderQueueLength(); ++i)
    {
        const CMaterial* m = GetQueuedMaterial(i);
        if (m->sortClass == 7 && (m->flags & MATERIAL_TWO_SIDED))
            volumeDrawn = m->ranges && m->ranges->GetElementCount() == 12;
    }
    EXPECT_TRUE(volumeDrawn);
}

TEST_F(ProjectedShadowTest, ReceiveModesChoosePiecesAndAlphaTextures)
{
    StartCore(8, 6);
    gProjectedShadowManager.BeginFrame();
    FakeCaster caster(64);
    AddGroundProjector(caster, CVector3(5, 20, 0));
    TextureHandle alphaTexture;
    CPrimitiveRange range(gMeshDataPool.GetIndexBuffer(), PRIMITIVE_TRIANGLE_LIST);
    range.SetRange(0, 3, 3);
    struct Case
    {
        uint8_t receiveMode;
        uint8_t passKind;
        bool shadowed;
        bool alpha;
        float flagged;
    };
    const Case cases[] = {
        {0, 1, true, true, 0.0f}, {1, 1, false, false, 0}, {2, 1, true, false, 0.0f},
        {4, 1, true, true, 1.0f}, {0, 0, false, false, 0}, {0, 4, false, false, 0},
    };
    std::vector<std::unique_ptr<CMeshPieceMaterial>> pieces;
    FakeMesh mesh;
    for (const Case& c : cases)
    {
        auto piece = std::make_unique<CMeshPieceMaterial>();
        piece->ranges = &range;
        piece->stream0 = gMeshDataPool.GetVertexBuffer();
        piece->passKind = c.passKind;
        piece->parameters.textureSlots[0] = &alphaTexture;
        mesh.pieces.push_back({piece.get(), c.receiveMode, 0});
        pieces.push_back(std::move(piece));
    }
    CShadowReceiver receiver;
    receiver.mesh = &mesh;
    QueueReceiver(receiver);
    RenderShadows();

    const std::vector<CMaterial*> made = ReceiverMaterials();
    size_t next = 0;
    for (const Case& c : cases)
    {
        if (!c.shadowed)
            continue;
        ASSERT_LT(next, made.size());
        const CMaterial* m = made[next++];
        SCOPED_TRACE(testing::Message() << "receive mode " << int(c.receiveMode));
        EXPECT_EQ(m->parameters.textureSlots[1], c.alpha ? &alphaTexture : nullptr);
        EXPECT_FLOAT_EQ(m->parameters.floats[0], c.flagged);
        EXPECT_EQ(m->worldMatrix, &mesh.world);
    }
    EXPECT_EQ(next, made.size());
}

TEST_F(ProjectedShadowTest, NoTargetsMeansNoPasses)
{
    m_rendering.Dynamic_shadows = DYNAMIC_SHADOWS_TEXTURE;
    StartCore(8, 6);
    gProjectedShadowManager.BeginFrame();
    FakeCaster caster(64);
    AddGroundProjector(caster, CVector3(5, 20, 0));
    FakeMesh mesh;
    CShadowReceiver receiver;
    receiver.mesh = &mesh;
    QueueReceiver(receiver);
    m_device->ClearCalls();
    gProjectedShadowManager.Render();
    EXPECT_EQ(caster.draws, 0);
    EXPECT_TRUE(m_device->GetCalls().empty());
    gProjectedShadowManager.EndFrame();
    EXPECT_TRUE(gProjectedShadowManager.GetProjectors().empty());
}

TEST_F(ProjectedShadowTest, CasterTargetRefusedStillBlurs)
{
    StartCore(8, 6);
    gProjectedShadowManager.tuning.maxShadowSmoothingSamples = 2;
    gProjectedShadowManager.BeginFrame();
    FakeCaster caster(64);
    AddGroundProjector(caster, CVector3(5, 20, 0));
    FakeMesh mesh;
    CShadowReceiver receiver;
    receiver.mesh = &mesh;
    QueueReceiver(receiver);
    // A target without a texture cannot become the render target.
    gProjectedShadowManager.GetCasterAtlas()->Release();
    RenderShadows();
    EXPECT_EQ(caster.draws, 0);
    EXPECT_TRUE(ReceiverMaterials().empty());
    EXPECT_EQ(gProjectedShadowManager.GetLastBlurTaps(), 2) << "the blur pass ran";
    EXPECT_EQ(m_device->GetRenderTarget(0).texture, nullptr);
}

TEST_F(ProjectedShadowTest, MissingProjectionShaderFallsBackToWorldPlanes)
{
    StartCore(8, 6);
    gProjectedShadowManager.BeginFrame();
    FakeCaster caster(64);
    AddGroundProjector(caster, CVector3(5, 20, 0));
    CPrimitiveRange range(gMeshDataPool.GetIndexBuffer(), PRIMITIVE_TRIANGLE_LIST);
    range.SetRange(0, 3, 3);
    CMeshPieceMaterial piece;
    piece.ranges = &range;
    piece.stream0 = gMeshDataPool.GetVertexBuffer();
    FakeMesh mesh;
    mesh.hardware = true;
    mesh.pieces.push_back({&piece, 0, 1});
    CShadowReceiver receiver;
    receiver.mesh = &mesh;
    QueueReceiver(receiver);
    RenderShadows();
    // No "SYS_Shadow_Projection" exists here: no shader, and the planes stay in world space.
    const std::vector<CMaterial*> made = ReceiverMaterials();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->GetShader(), nullptr);
    EXPECT_EQ(made[0]->clipPlanes, &gProjectedShadowManager.GetProjectors()[0].worldPlanes[0][0]);
    EXPECT_FLOAT_EQ(made[0]->parameters.vectors[0][3], 0.7f);
}

TEST_F(ProjectedShadowTest, ProjectionShadersAreMadeFromTheirFilesOnFirstUse)
{
    // The two projection shaders exist only as files; a receiver asking for hardware
    // projection gets them, made on first use, whether its pieces are drawn one by one or
    // as one merged piece.
    const TempFolder folder("shadowshaders");
    ASSERT_TRUE(folder.Made());
    const std::filesystem::path& root = folder.Path();
    std::filesystem::create_directories(root / "HardwareShaders");
    const char* const source =
        "struct VI { float4 pos : POSITION; };\n"
        "struct VO { float4 pos : POSITION; };\n"
        "float4x4 $ModelViewProjMatrix;\n"
        "VO vertex(VI i) { VO o; o.pos = mul(i.pos, $ModelViewProjMatrix); return o; }\n"
        "float4 main(VO i) : COLOR0 { return float4(0, 0, 0, 0.5); }\n";
    for (const char* name : {"SYS_Shadow_Projection.hlsl", "SYS_Shadow_Projection_Alpha.hlsl"})
        std::ofstream(root / "HardwareShaders" / name, std::ios::binary) << source;
    ASSERT_TRUE(gFileSystem.MountDirectory("globals", root.c_str()));
    m_rendering.Require_ps_20 = 0;

    auto device = std::make_unique<platform::RecordingRenderDevice>(64, 64);
    platform::RenderDeviceCaps caps = device->GetCaps();
    caps.maxSimultaneousTextures = 8;
    caps.maxUserClipPlanes = 6;
    caps.vertexShaderVersion = 0x200;
    caps.pixelShaderVersion = 0x200;
    device->SetCaps(caps);
    m_device = device.get();
    ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
    gHardwareShaderManager.SelectProfiles();
    ASSERT_TRUE(gHardwareShaderManager.PixelShadersEnabled());
    ASSERT_TRUE(gMeshDataPool.Configure(4096, 64));
    gProjectedShadowManager.tuning = ProjectedShadowTuning();

    CPrimitiveRange range(gMeshDataPool.GetIndexBuffer(), PRIMITIVE_TRIANGLE_LIST);
    range.SetRange(0, 3, 3);
    CMeshPieceMaterial piece;
    piece.ranges = &range;
    piece.stream0 = gMeshDataPool.GetVertexBuffer();
    piece.flags = MATERIAL_DEFAULT_FLAGS;
    struct Case
    {
        bool merged;
        int32_t shaderValue;
        bool projected;
    };
    for (const Case& c : {Case{false, 1, true}, Case{true, 1, true}, Case{true, 0, false}})
    {
        gMeshDataPool.ResetFrame();
        gProjectedShadowManager.BeginFrame();
        FakeCaster caster(64);
        AddGroundProjector(caster, CVector3(5, 20, 0));
        FakeMesh mesh;
        mesh.hardware = true;
        mesh.merged = c.merged;
        mesh.mergedIndices = gMeshDataPool.GetIndexBuffer();
        mesh.mergedIndexCount = 3;
        mesh.pieces.push_back({&piece, 0, c.shaderValue});
        CShadowReceiver receiver;
        receiver.mesh = &mesh;
        QueueReceiver(receiver);
        RenderShadows();
        const std::vector<CMaterial*> made = ReceiverMaterials();
        ASSERT_EQ(made.size(), 1u) << c.merged;
        const CHardwareShader* shader = made[0]->GetShader();
        if (c.projected)
        {
            ASSERT_NE(shader, nullptr) << c.merged;
            EXPECT_STREQ(shader->GetName(), "SYS_Shadow_Projection") << c.merged;
            EXPECT_TRUE(shader->HasVertexProgram());
            EXPECT_NE(made[0]->clipPlanes, &gProjectedShadowManager.GetProjectors()[0].worldPlanes[0][0])
                << "the vertex program clips in clip space";
        }
        else
        {
            EXPECT_EQ(shader, gHardwareShaderManager.GetStandardShader(12)) << "the built-in receiver";
        }
        ClearRenderQueue();
        gProjectedShadowManager.EndFrame();
    }
    EXPECT_NE(gHardwareShaderManager.GetShader("SYS_Shadow_Projection_Alpha", false, false), nullptr);
    // The pool's materials hold the shaders: they go first.
    gMeshDataPool.Release();
    gHardwareShaderManager.Close();
    gFileSystem.UnmountDirectory("globals");
}
