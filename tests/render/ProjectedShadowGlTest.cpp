// A projected shadow on the OpenGL device: the silhouette of a caster under a light above it,
// drawn through the light's view into the caster atlas, arrives blurred in its cell of the
// atlas the receivers read, and the ground below receives the shadow.
#include <gtest/gtest.h>

#include "TgaBytes.h"
#include "core/EngineGlobals.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/RenderingFeel.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/IndexBuffer.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/ProjectedShadowManager.h"
#include "render/RenderApi.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTextureTarget.h"
#include "render/StandardShaders.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"

#include "TestFiles.h"
#include "tests/render/BackgroundColorReset.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace projectedshadowgltest
{
constexpr int kScreen = 64;

// An uncompressed TGA of one colour, 32 bits with alpha; lastAlpha, when given, is the alpha
// of the last texel alone.
// Draws a white 2 x 2 square at height 1 over the origin: the silhouette the light sees.
class SquareCaster : public CShadowCaster
{
public:
    int32_t GetShadowTextureSize() const override { return 64; }
    void DrawShadow(int32_t, float) override
    {
        struct Vertex
        {
            float x, y, z;
            uint32_t colour;
        };
        const Vertex square[4] = {{-1, 1, -1, 0xFFFFFFFFu},
                                  {1, 1, -1, 0xFFFFFFFFu},
                                  {-1, 1, 1, 0xFFFFFFFFu},
                                  {1, 1, 1, 0xFFFFFFFFu}};
        platform::RenderDevice* device = GetRenderDevice();
        device->SetRenderState(platform::RenderState::Lighting, 0);
        device->SetRenderState(platform::RenderState::ColorVertex, 1);
        device->SetRenderState(platform::RenderState::ZEnable, 0);
        device->SetRenderState(platform::RenderState::CullMode, uint32_t(platform::RenderCull::None));
        device->SetTexture(0, nullptr);
        SetColorOpArg1(0, uint32_t(platform::RenderTextureOp::SelectArg1), platform::TA_DIFFUSE);
        SetAlphaOpArg1(0, uint32_t(platform::RenderTextureOp::SelectArg1), platform::TA_DIFFUSE);
        DisableTextureStage(1);
        device->SetFvf(platform::FVF_XYZ | platform::FVF_DIFFUSE);
        device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleStrip, 2, square, sizeof square[0]);
        ++draws;
    }
    float GetShadowGradientFactor() const override { return 1.0f; }
    int32_t draws = 0;
};

// The ground: a 20 x 20 square at height 0, one piece, drawn by the queued material.
class Ground : public CShadowReceiverMesh
{
public:
    Ground() : vertices(true, 0), indices(true, 0), range(&indices, PRIMITIVE_TRIANGLE_LIST)
    {
        const float positions[12] = {-10, 0, -10, 10, 0, -10, -10, 0, 10, 10, 0, 10};
        const float normals[12] = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
        const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
        vertices.SetVertexArrays(4, positions, normals, uv, nullptr, nullptr, nullptr, true);
        const uint16_t triangles[6] = {0, 1, 2, 1, 3, 2};
        indices.SetData(6, triangles, true);
        range.SetRange(0, 6, 4);
        piece.ranges = &range;
        piece.stream0 = &vertices;
        piece.flags = uint16_t(piece.flags | MATERIAL_TWO_SIDED);
        const float white[4] = {1, 1, 1, 1};
        std::copy(white, white + 4, piece.parameters.vectors[0]);
        piece.SetShader(gHardwareShaderManager.GetStandardShader(4));
        pieces.push_back({&piece, 0, 0});
        receiver.mesh = this;
        piece.shadowReceiver = &receiver;
    }
    ~Ground() override { piece.SetShader(nullptr); }

    CBoundingBox GetShadowBoundingBox() const override
    {
        return CBoundingBox(CVector3(-10, -0.1f, -10), CVector3(10, 0.1f, 10));
    }
    const Matrix& GetShadowWorldMatrix() const override { return Matrix::IDENTITY; }
    const Matrix& GetShadowInverseWorldMatrix() const override { return Matrix::IDENTITY; }
    int32_t GetShadowPieceCount() const override { return int32_t(pieces.size()); }
    const ShadowReceiverPiece* GetShadowPiece(int32_t i) const override { return &pieces[size_t(i)]; }
    bool DrawsMergedPiece() const override { return false; }
    CIndexBuffer* GetMergedIndexBuffer() const override { return nullptr; }
    int32_t GetMergedIndexCount() const override { return 0; }
    bool UsesHardwareShaders() const override { return pieces[0].shaderValue != 0; }
    bool IsSecondPass() const override { return false; }

    CVertexBuffer vertices;
    CIndexBuffer indices;
    CPrimitiveRange range;
    CMeshPieceMaterial piece;
    std::vector<ShadowReceiverPiece> pieces;
    CShadowReceiver receiver;
};

class ProjectedShadowGlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = MakeTempFolder("shadowgl");
        ASSERT_FALSE(m_root.empty());
        std::filesystem::create_directories(m_root / "textures" / "system");
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", (m_root / "textures").string().c_str()));
        // The gradient is white with no alpha: no fading with distance from the light. One
        // opaque texel in the far corner, away from where the ground samples it, keeps the
        // loader from dropping the alpha channel of a picture whose alpha is all one value.
        const struct
        {
            const char* name;
            std::string bytes;
        } system[] = {{"dummy.tga", Tga32(4, 4, 255, 0, 255, 255)},
                      {"ShadowGradient_NoCompressionClamp.tga", Tga32(16, 16, 255, 255, 255, 0, 255)},
                      {"ShadowMask_NoCompressionClamp.tga", Tga32(4, 4, 255, 255, 255, 255)},
                      {"ShadowCircle_Clamp.tga", Tga32(4, 4, 255, 255, 255, 255)},
                      {"fonts.tga", Tga32(4, 4, 255, 255, 255, 255)}};
        for (const auto& texture : system)
            WriteFileBytes(m_root / "textures" / "system" / texture.name, texture.bytes);

        // No compressed copies are written next to the pictures.
        m_textureSettings.Use_texture_compression_extension_if_available = 0;
        SetTextureSettingsOverride(&m_textureSettings);
        m_savedRendering = gEngineGlobals.RenderingFeel;
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        m_rendering.Dynamic_shadows = DYNAMIC_SHADOWS_PROJECTED;
        m_rendering.Require_ps_20 = 0;
        gEngineGlobals.RenderingFeel = &m_rendering;
        gEngineGlobals.GameDebugFeel = &m_debug;

        ASSERT_TRUE(m_context.CreateHeadless(kScreen, kScreen));
        std::unique_ptr<platform::RenderDevice> device = platform::CreateGlRenderDevice(m_context);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        m_textures = std::make_unique<CTextureManager>();
        m_savedTextures = gTextureManager;
        gTextureManager = m_textures.get();
        m_textures->RegisterSystemTextures();
        m_textures->BindSystemTextures();
        ASSERT_TRUE(gMeshDataPool.Configure(4096, 64));
        gProjectedShadowManager.Close();
        gProjectedShadowManager.Init();
        gProjectedShadowManager.tuning = ProjectedShadowTuning();
        gProjectedShadowManager.tuning.maxShadowSmoothingSamples = 1;
        m_savedShadow = GetProjectedShadowSettings();
        SetProjectedShadowSettings(ProjectedShadowSettings{{0.0f, 0.0f, 0.0f, 1.0f}, 0.0f});
        ClearRenderQueue();
    }

    void TearDown() override
    {
        ClearRenderQueue();
        SetProjectedShadowSettings(m_savedShadow);
        gProjectedShadowManager.EndFrame();
        gProjectedShadowManager.Close();
        gMeshDataPool.Release();
        gTextureManager = m_savedTextures;
        if (m_textures)
            m_textures->Shutdown();
        m_textures.reset();
        CloseEngineCore();
        SetTextureSettingsOverride(nullptr);
        gEngineGlobals.RenderingFeel = m_savedRendering;
        gEngineGlobals.GameDebugFeel = m_savedDebug;
        gFileSystem.UnmountDirectory("textures");
        gFileSystem.UnmountDirectory("globals");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // One frame: the light straight above the origin, the shadow's rectangle 4 x 4 on the
    // ground; the view looks straight down from 50 above, world x to the right, world z up
    // the screen, 20 units across on a white ground over a black background.
    void DrawShadowFrame(Ground& ground, SquareCaster& caster)
    {
        gMeshDataPool.ResetFrame();
        gProjectedShadowManager.BeginFrame();
        const float casterBox[6] = {-1, 0, -1, 1, 2, 1};
        gProjectedShadowManager.AddProjector(&caster, casterBox, CVector3(0, 20, 0), CVector3(0, 0.5f, 0),
                                             CVector3(1, 0, 0), CVector3(0, 0, 1), -2, -2, 2, 2, 1.0f, 40.0f,
                                             1.0f);
        SetViewport(0, 0, kScreen, kScreen);
        SetBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);
        ASSERT_EQ(BeginScene(), 0);
        rMatrixMode(R_PROJECTION);
        rLoadMatrix(MakeOrthoOffCenterLH(-10, 10, -10, 10, 1, 100));
        rMatrixMode(R_VIEW);
        rLoadMatrix(Matrix(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 50, 1));
        QueueMaterial(&ground.piece);
        FlushRenderQueue(true, false);
        EndScene();
    }

    uint32_t Pixel(int x, int y)
    {
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(m_context.ReadPixels(x, y, 1, 1, rgba));
        return rgba.empty() ? 0 : rgba[0];
    }

    std::filesystem::path m_root;
    platform::RenderContext m_context;
    CRenderingFeel m_rendering;
    CGameDebugFeel m_debug;
    CRenderingFeel* m_savedRendering = nullptr;
    CGameDebugFeel* m_savedDebug = nullptr;
    std::unique_ptr<CTextureManager> m_textures;
    CTextureManager* m_savedTextures = nullptr;
    ProjectedShadowSettings m_savedShadow{};
    CTextureSettings m_textureSettings;
    BackgroundColorReset m_background;
};

TEST_F(ProjectedShadowGlTest, CasterSilhouetteSeenFromTheLightReachesTheAtlas)
{
    Ground ground;
    SquareCaster caster;
    DrawShadowFrame(ground, caster);
    EXPECT_EQ(caster.draws, 1);
    EXPECT_GT(gProjectedShadowManager.GetTriangleCount(), 0) << "the ground receives the shadow";

    // The blurred atlas A, its first 64 x 64 texels one to a pixel: the projector's cell is
    // (1, 1) with 62 texels a side, and the silhouette covers its middle half.
    struct TexturedVertex
    {
        float x, y, z, rhw;
        float u, v;
    };
    platform::RenderDevice* device = GetRenderDevice();
    ASSERT_EQ(BeginScene(), 0);
    device->Clear(platform::CLEAR_TARGET, 0xFF800000u, 1.0f, 0);
    ASSERT_EQ(rBindTexture(0, gProjectedShadowManager.GetAtlas()->BindAsTexture()), 0);
    rTexEnv(0, 0, -1);
    device->SetRenderState(platform::RenderState::Lighting, 0);
    device->SetRenderState(platform::RenderState::ZEnable, 0);
    device->SetRenderState(platform::RenderState::AlphaBlendEnable, 0);
    device->SetRenderState(platform::RenderState::AlphaTestEnable, 0);
    device->SetRenderState(platform::RenderState::ClipPlaneEnable, 0);
    device->SetRenderState(platform::RenderState::CullMode, uint32_t(platform::RenderCull::None));
    device->SetTextureStageState(0, platform::RenderTextureStageState::TextureTransformFlags, 0);
    device->SetTextureStageState(0, platform::RenderTextureStageState::TexCoordIndex, 0);
    const float extent = float(kScreen) / 512.0f;
    const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0},
                                    {kScreen - 0.5f, -0.5f, 0, 1, extent, 0},
                                    {-0.5f, kScreen - 0.5f, 0, 1, 0, extent},
                                    {kScreen - 0.5f, kScreen - 0.5f, 0, 1, extent, extent}};
    device->SetFvf(platform::FVF_XYZRHW | (1u << platform::FVF_TEXCOUNT_SHIFT));
    ASSERT_EQ(device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]),
              platform::RenderResult::Ok);
    EndScene();
    rBindTexture(0, nullptr);
    auto red = [&](int x, int y) { return int(Pixel(x, y) & 0xFF); };
    EXPECT_GT(red(32, 32), 200) << "the silhouette in the middle of the cell";
    EXPECT_LT(red(6, 6), 20) << "the cell's corner, beside the silhouette";
    EXPECT_LT(red(32, 58), 20);
}

TEST_F(ProjectedShadowGlTest, CasterOverReceiverDarkensThePixelUnderIt)
{
    // The caster's 2 x 2 square at height 1 throws a shadow about 2.1 units (7 pixels) wide
    // on the ground around the origin, the middle of the screen.
    Ground ground;
    SquareCaster caster;
    DrawShadowFrame(ground, caster);
    ASSERT_EQ(caster.draws, 1);
    auto red = [&](int x, int y) { return int(Pixel(x, y) & 0xFF); };
    EXPECT_LT(red(32, 32), 20) << "under the caster";
    EXPECT_LT(red(30, 34), 20) << "under the caster";
    EXPECT_GT(red(42, 32), 235) << "beside the shadow";
    EXPECT_GT(red(32, 22), 235) << "beside the shadow";
    EXPECT_GT(red(5, 5), 235) << "outside the projector's volume";
}

// The receiver drawn through "SYS_Shadow_Projection": a vertex program that maps the ground
// into the atlas cell by vectors 4 to 7 and a pixel program that reads the atlas there.
TEST_F(ProjectedShadowGlTest, VertexProgramReceiverDarkensThePixelUnderIt)
{
    const std::filesystem::path globals = m_root / "globals";
    std::filesystem::create_directories(globals / "HardwareShaders");
    const char* const source =
        "struct VI { float4 pos : POSITION; };\n"
        "struct VO { float4 pos : POSITION; float4 shadow : TEXCOORD0; };\n"
        "float4x4 $ModelViewProjMatrix;\n"
        "float4 $VectorParam4_A; float4 $VectorParam5_B; float4 $VectorParam6_C; float4 $VectorParam7_D;\n"
        "sampler2D $Texture0_Atlas;\n"
        "VO vertex(VI i)\n"
        "{\n"
        "    VO o;\n"
        "    float4 p = float4(i.pos.xyz, 1);\n"
        "    o.pos = mul(p, $ModelViewProjMatrix);\n"
        "    o.shadow = p.x * $VectorParam4_A + p.y * $VectorParam5_B + p.z * $VectorParam6_C + "
        "$VectorParam7_D;\n"
        "    return o;\n"
        "}\n"
        "float4 main(VO i) : COLOR0 { return tex2Dproj($Texture0_Atlas, i.shadow); }\n";
    for (const char* name : {"SYS_Shadow_Projection.hlsl", "SYS_Shadow_Projection_Alpha.hlsl"})
        std::ofstream(globals / "HardwareShaders" / name, std::ios::binary) << source;
    ASSERT_TRUE(gFileSystem.MountDirectory("globals", globals.string().c_str()));
    ASSERT_TRUE(gHardwareShaderManager.PixelShadersEnabled());

    Ground ground;
    ground.pieces[0].shaderValue = 1;
    SquareCaster caster;
    DrawShadowFrame(ground, caster);
    ASSERT_EQ(caster.draws, 1);
    bool drawnByTheProgram = false;
    for (int32_t i = 0; i < gMeshDataPool.GetMaterialsUsed(); ++i)
    {
        CMaterial* material = gMeshDataPool.GetMaterial(i);
        if (material && material->GetShader() &&
            std::string(material->GetShader()->GetName()) == "SYS_Shadow_Projection")
            drawnByTheProgram = material->GetShader()->HasVertexProgram();
    }
    EXPECT_TRUE(drawnByTheProgram);
    auto red = [&](int x, int y) { return int(Pixel(x, y) & 0xFF); };
    EXPECT_LT(red(32, 32), 20) << "under the caster";
    EXPECT_LT(red(30, 34), 20) << "under the caster";
    EXPECT_GT(red(42, 32), 235) << "beside the shadow";
    EXPECT_GT(red(32, 22), 235) << "beside the shadow";
    EXPECT_GT(red(5, 5), 235) << "outside the projector's volume";
    EXPECT_GT(red(58, 58), 235) << "outside the projector's volume";
}

} // namespace projectedshadowgltest
