// A terrain tile drawn on the OpenGL device with the lightmap its pack entry gives it: the
// red DXT1 lightmap tints the white surface red; a tile the pack has no entry for keeps the
// white dummy.
#include <gtest/gtest.h>

#include "TerrainTestFixture.h"
#include "core/ByteOrder.h"
#include "core/EngineMode.h"
#include "render/Material.h"
#include "render/RenderQueue.h"
#include "render/TextureManager.h"
#include "scene/SceneMainFeel.h"
#include "tests/render/GlTestDevice.h"
#include "world/LightmapsPak.h"
#include "world/TerrainLightmapTexture.h"

#include <fstream>
#include <string>

namespace
{
constexpr int kLightmapScreen = 64;

class LightmapsPakDrawGlTest : public TerrainTestFixture
{
protected:
    void SetUp() override
    {
        TerrainTestFixture::SetUp();
        m_savedFeel = gCurrentSceneFeel;
        m_feel = std::make_unique<CSceneMainFeel>("Current scene");
        m_feel->Terrain_degradation_factor = 1;
        gCurrentSceneFeel = m_feel.get();
        m_device.Start("lightmapgl", kLightmapScreen, kLightmapScreen);
    }

    void TearDown() override
    {
        ClearRenderQueue();
        terrain.reset();
        gCurrentSceneFeel = m_savedFeel;
        m_feel.reset();
        m_device.Stop();
        TerrainTestFixture::TearDown();
    }

    CTerrainTile* GrassTile(int32_t x, int32_t z)
    {
        CTerrainTile* tile = Tile(x, z);
        tile->UpdateHeightBounds();
        for (int32_t i = 0; i < 16; ++i)
            for (int32_t j = 0; j < 16; ++j)
                tile->GetCell(i, j).SetTemplates(grass->GetId(), 0);
        return tile;
    }

    // Looking straight down at x 0..200, z 0..200; the surface texture is the white dummy,
    // the lightmap the tile's own.
    uint32_t DrawAndRead(CTerrainTile& tile)
    {
        tile.Build();
        m_device.Frame(100.0f, GlTestDevice::TopView(-100, -100),
                       [&]
                       {
                           EXPECT_TRUE(tile.Render(5));
                           for (int32_t b = 0; b < tile.GetBatchCount(); ++b)
                           {
                               CMaterial* material = tile.GetBatchMaterial(b);
                               material->flags |= MATERIAL_TWO_SIDED;
                               material->parameters.textureSlots[0] = gTextureManager->GetDeviceTexture(0);
                           }
                       });
        // The middle of the tile's square (x and z 80).
        return m_device.Pixel(kLightmapScreen * 80 / 200, kLightmapScreen - 1 - kLightmapScreen * 80 / 200);
    }

    GlTestDevice m_device;
    std::unique_ptr<CSceneMainFeel> m_feel;
    CSceneMainFeel* m_savedFeel = nullptr;
};

TEST_F(LightmapsPakDrawGlTest, ATileDrawsWithTheLightmapOfItsPackEntry)
{
    // A 4 x 4 DXT1 chain of three blocks, every texel colour 0: pure red (5-6-5 0xF800).
    std::string block(8, '\0');
    PutLe16(reinterpret_cast<uint8_t*>(block.data()), 0xF800);
    std::string pak;
    const auto put = [&pak](int32_t value)
    {
        uint8_t bytes[4];
        PutLe32(bytes, uint32_t(value));
        pak.append(reinterpret_cast<const char*>(bytes), 4);
    };
    for (int32_t value : {3, 1, -1, 0, 0, 4, 4, 24, 0})
        put(value);
    pak.push_back(1);
    pak += block + block + block;
    std::ofstream(m_root / "lightmaps_texture.pak", std::ios::binary) << pak;

    // The editor keeps the loaded entries for the texture manager (the console capture put
    // the engine in game mode; it puts the mode back).
    gEngineMode = ENGINE_LOCAL_EDITOR;
    CLightmapsPak pack;
    ASSERT_EQ(pack.Load("terrain\\lightmaps_texture.pak", false), 24);
    CTerrainTile* lit = GrassTile(0, 0);
    CreateLightmapTexture(*gTextureManager, *lit->GetLightmap(), pack, true, true);
    ASSERT_TRUE(lit->GetLightmap()->ownsTexture);
    const uint32_t red = DrawAndRead(*lit);
    EXPECT_GT(red & 0xFF, 200u) << std::hex << red;
    EXPECT_LT((red >> 8) & 0xFF, 40u) << std::hex << red;
    EXPECT_LT((red >> 16) & 0xFF, 40u) << std::hex << red;

    // Without an entry the tile keeps the white dummy.
    terrain->DeleteTile(0, 0);
    CTerrainTile* plain = GrassTile(0, 0);
    CLightmapsPak empty;
    CreateLightmapTexture(*gTextureManager, *plain->GetLightmap(), empty, true, true);
    EXPECT_FALSE(plain->GetLightmap()->ownsTexture);
    const uint32_t white = DrawAndRead(*plain);
    EXPECT_GT(white & 0xFF, 200u) << std::hex << white;
    EXPECT_GT((white >> 8) & 0xFF, 200u) << std::hex << white;
}
} // namespace
