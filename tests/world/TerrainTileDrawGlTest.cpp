// A flat terrain tile drawn on the OpenGL device through its surface materials and the
// render queue, read back: the 52-byte surface vertices cover the tile's square on the
// screen and nothing beside it.
#include <gtest/gtest.h>

#include "TerrainTestFixture.h"
#include "core/EngineGlobals.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/RenderContexts.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/TextureManager.h"
#include "scene/SceneMainFeel.h"
#include "tests/render/GlTestDevice.h"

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
        m_savedFeel = gCurrentSceneFeel;
        m_feel = std::make_unique<CSceneMainFeel>("Current scene");
        m_feel->Terrain_degradation_factor = 1;
        gCurrentSceneFeel = m_feel.get();
        m_device.Start("terraingl", kScreen, kScreen);
    }

    void TearDown() override
    {
        ClearRenderQueue();
        terrain.reset();
        // The scene settings hold a shader of the device.
        gCurrentSceneFeel = m_savedFeel;
        m_feel.reset();
        m_device.Stop();
        TerrainTestFixture::TearDown();
    }

    // Looking straight down at the square x 0..200, z 0..200: world x to the right,
    // world z up the screen.
    void DrawFrame(CTerrainTile& tile)
    {
        m_device.Frame(100.0f, GlTestDevice::TopView(-100, -100),
                       [&]
                       {
                           EXPECT_TRUE(tile.Render(5));
                           for (int32_t b = 0; b < tile.GetBatchCount(); ++b)
                           {
                               // White texture and lightmap: the pixels show where the surface lies.
                               CMaterial* material = tile.GetBatchMaterial(b);
                               material->flags |= MATERIAL_TWO_SIDED;
                               material->parameters.textureSlots[0] = gTextureManager->GetDeviceTexture(0);
                               material->parameters.textureSlots[1] = gTextureManager->GetDeviceTexture(0);
                           }
                       });
    }

    // Looking straight down at the square x -20..180, z -20..180 and drawing `draw`'s lines.
    template <typename Draw> void DrawLinesFrame(Draw draw)
    {
        m_device.Frame(100.0f, GlTestDevice::TopView(-80, -80), draw);
    }

    // The lit pixels of one screen row between two columns.
    int LitInRow(int row, int from, int to) { return m_device.CountLit(from, row, to - from, 1); }

    uint32_t PixelAt(float x, float z)
    {
        // Rows are read from the top of the target.
        return m_device.Pixel(int(x / 200.0f * kScreen), kScreen - 1 - int(z / 200.0f * kScreen));
    }

    GlTestDevice m_device;
    std::unique_ptr<CSceneMainFeel> m_feel;
    CSceneMainFeel* m_savedFeel = nullptr;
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
