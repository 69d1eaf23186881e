// A flat terrain tile drawn on the OpenGL device through its surface materials and the
// render queue, read back: the 52-byte surface vertices cover the tile's square on the
// screen and nothing beside it.
#include <gtest/gtest.h>

#include "../render/TgaBytes.h"
#include "TerrainTestFixture.h"
#include "core/EngineGlobals.h"
#include "core/EngineStartup.h"
#include "files/RenderingFeel.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/RenderApi.h"
#include "render/RenderContexts.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/TextureManager.h"
#include "scene/SceneMainFeel.h"

#include <string>
#include <vector>

namespace
{
constexpr int kScreen = 64;

class TerrainTileDrawGlTest : public TerrainTestFixture
{
protected:
    void SetUp() override
    {
        TerrainTestFixture::SetUp();
        m_textureRoot = MakeTempFolder("terraingl");
        ASSERT_FALSE(m_textureRoot.empty());
        std::filesystem::create_directories(m_textureRoot / "system");
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", m_textureRoot.string().c_str()));
        for (const char* name : {"dummy.tga", "ShadowGradient_NoCompressionClamp.tga",
                                 "ShadowMask_NoCompressionClamp.tga", "ShadowCircle_Clamp.tga", "fonts.tga"})
            WriteFileBytes(m_textureRoot / "system" / name, Tga32(4, 4, 255, 255, 255));
        m_textureSettings.Use_texture_compression_extension_if_available = 0;
        SetTextureSettingsOverride(&m_textureSettings);
        m_savedRendering = gEngineGlobals.RenderingFeel;
        m_rendering.Require_ps_20 = 0;
        m_rendering.Dynamic_shadows = 0;
        gEngineGlobals.RenderingFeel = &m_rendering;
        m_savedFeel = gCurrentSceneFeel;
        m_feel = std::make_unique<CSceneMainFeel>("Current scene");
        m_feel->Terrain_degradation_factor = 1;
        gCurrentSceneFeel = m_feel.get();
        for (int32_t i = 0; i < kFrustumPlaneCount; ++i)
            m_savedPlanes[i] = GetFrustumPlanes()[i];

        ASSERT_TRUE(m_context.CreateHeadless(kScreen, kScreen));
        std::unique_ptr<platform::RenderDevice> device = platform::CreateGlRenderDevice(m_context);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        m_started = true;
        m_textures = std::make_unique<CTextureManager>();
        m_savedTextures = gTextureManager;
        gTextureManager = m_textures.get();
        m_textures->RegisterSystemTextures();
        m_textures->BindSystemTextures();
        ClearRenderQueue();
    }

    void TearDown() override
    {
        ClearRenderQueue();
        terrain.reset();
        // The scene settings hold a shader of the device.
        gCurrentSceneFeel = m_savedFeel;
        m_feel.reset();
        gTextureManager = m_savedTextures;
        if (m_textures)
            m_textures->Shutdown();
        m_textures.reset();
        gMeshDataPool.Release();
        if (m_started)
            CloseEngineCore();
        SetTextureSettingsOverride(nullptr);
        SetFrustumPlanes(m_savedPlanes);
        gEngineGlobals.RenderingFeel = m_savedRendering;
        gFileSystem.UnmountDirectory("textures");
        std::error_code ignored;
        std::filesystem::remove_all(m_textureRoot, ignored);
        TerrainTestFixture::TearDown();
    }

    // Looking straight down at the square x 0..200, z 0..200: world x to the right,
    // world z up the screen.
    void DrawFrame(CTerrainTile& tile)
    {
        const Vector planes[kFrustumPlaneCount] = {{1, 0, 0, 1e7f},  {-1, 0, 0, 1e7f}, {0, 1, 0, 1e7f},
                                                   {0, -1, 0, 1e7f}, {0, 0, 1, 1e7f},  {0, 0, -1, 1e7f}};
        SetViewport(0, 0, kScreen, kScreen);
        SetBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);
        ASSERT_EQ(BeginScene(), 0);
        SetFrustumPlanes(planes);
        rMatrixMode(R_PROJECTION);
        rLoadMatrix(MakeOrthoOffCenterLH(-100, 100, -100, 100, 1, 100));
        rMatrixMode(R_VIEW);
        rLoadMatrix(Matrix(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, -100, -100, 50, 1));
        EXPECT_TRUE(tile.Render(5));
        for (int32_t b = 0; b < tile.GetBatchCount(); ++b)
        {
            // White texture and lightmap: the pixels show where the surface lies.
            CMaterial* material = tile.GetBatchMaterial(b);
            material->flags |= MATERIAL_TWO_SIDED;
            material->parameters.textureSlots[0] = gTextureManager->GetDeviceTexture(0);
            material->parameters.textureSlots[1] = gTextureManager->GetDeviceTexture(0);
        }
        FlushRenderQueue(true, false);
        EndScene();
    }

    // Looking straight down at the square x -20..180, z -20..180 and drawing `draw`'s lines.
    template <typename Draw> void DrawLinesFrame(Draw draw)
    {
        const Vector planes[kFrustumPlaneCount] = {{1, 0, 0, 1e7f},  {-1, 0, 0, 1e7f}, {0, 1, 0, 1e7f},
                                                   {0, -1, 0, 1e7f}, {0, 0, 1, 1e7f},  {0, 0, -1, 1e7f}};
        SetViewport(0, 0, kScreen, kScreen);
        SetBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);
        ASSERT_EQ(BeginScene(), 0);
        SetFrustumPlanes(planes);
        rMatrixMode(R_PROJECTION);
        rLoadMatrix(MakeOrthoOffCenterLH(-100, 100, -100, 100, 1, 100));
        rMatrixMode(R_VIEW);
        rLoadMatrix(Matrix(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, -80, -80, 50, 1));
        gMeshDataPool.ResetFrame();
        draw();
        FlushRenderQueue(true, false);
        EndScene();
    }

    // The lit pixels of one screen row between two columns.
    int LitInRow(int row, int from, int to)
    {
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(m_context.ReadPixels(from, row, to - from, 1, rgba));
        int lit = 0;
        for (uint32_t pixel : rgba)
            lit += (pixel & 0x00FFFFFFu) != 0 ? 1 : 0;
        return lit;
    }

    uint32_t PixelAt(float x, float z)
    {
        const int px = int(x / 200.0f * kScreen);
        // Rows are read from the top of the target.
        const int py = kScreen - 1 - int(z / 200.0f * kScreen);
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(m_context.ReadPixels(px, py, 1, 1, rgba));
        return rgba.empty() ? 0 : rgba[0] & 0x00FFFFFFu;
    }

    std::filesystem::path m_textureRoot;
    platform::RenderContext m_context;
    CRenderingFeel m_rendering;
    CRenderingFeel* m_savedRendering = nullptr;
    std::unique_ptr<CSceneMainFeel> m_feel;
    CSceneMainFeel* m_savedFeel = nullptr;
    std::unique_ptr<CTextureManager> m_textures;
    CTextureManager* m_savedTextures = nullptr;
    CTextureSettings m_textureSettings;
    Vector m_savedPlanes[kFrustumPlaneCount];
    bool m_started = false;
};

TEST_F(TerrainTileDrawGlTest, FlatTileCoversItsSquare)
{
    CTerrainTile* tile = Tile(0, 0);
    tile->UpdateHeightBounds();
    for (int32_t i = 0; i < 16; ++i)
        for (int32_t j = 0; j < 16; ++j)
            tile->GetCell(i, j).SetTemplates(grass->GetId(), 0);
    tile->Build();
    ASSERT_EQ(tile->GetBatchCount(), 1);
    DrawFrame(*tile);
    // The tile spans x and z 0..160 of the 200-unit view.
    EXPECT_NE(PixelAt(80.0f, 80.0f), 0u) << "inside the tile";
    EXPECT_NE(PixelAt(10.0f, 150.0f), 0u) << "inside the tile";
    EXPECT_EQ(PixelAt(185.0f, 80.0f), 0u) << "beside the tile";
    EXPECT_EQ(PixelAt(80.0f, 185.0f), 0u) << "beyond the tile";
}

// The outline of a marked square is 5 pixels wide, the map's outline 1 pixel: across the
// square's left edge (x = 0, column 6) and right edge (x = 160, column 57) in the row of
// z = 40 (row 44 from the top), away from the diagonals and the corners.
TEST_F(TerrainTileDrawGlTest, WideOutlinesAreFivePixelsAcross)
{
    ASSERT_TRUE(gMeshDataPool.Configure(4096, 64));
    DrawLinesFrame([this] { terrain->DrawTileOutline(0, 0); });
    EXPECT_EQ(LitInRow(44, 0, 14), 5);
    EXPECT_EQ(LitInRow(44, 52, 64), 5) << "the right edge";

    DrawLinesFrame([this] { terrain->DrawMapOutline(); });
    EXPECT_EQ(LitInRow(44, 0, 14), 1);
}
} // namespace
