// CTerrainTileTemplate: the options its tile texture always takes, the normal map that
// needs pixel shaders, and the editor material that falls back to 255.
#include "world/TerrainTileTemplate.h"

#include "files/PropertyDescriptor.h"
#include "render/HardwareShaderManager.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "schemas/PropertySchemas.h"
#include "tests/render/RecordingEngineCore.h"

#include <gtest/gtest.h>

// Refreshes terrain tile templates against a private texture manager and checks which textures get
// registered and which material number results. A test sets the defaults, assigns names to the
// text properties and calls UpdateProperties, which turns the names into texture ids and a
// material. The code under test reaches the manager through gTextureManager, so the fixture swaps
// that global for the length of a test.
class TerrainTileTemplateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_saved = gTextureManager;
        gTextureManager = &textures;
        // Entry 0 is the dummy texture the engine registers first.
        textures.RegisterTexture("dummy.tga", 0);
    }
    void TearDown() override { gTextureManager = m_saved; }

    CTextureManager textures;

private:
    CTextureManager* m_saved = nullptr;
};

TEST_F(TerrainTileTemplateTest, TheTileTextureGetsMipMapsWhateverItsNameAsks)
{
    CTerrainTileTemplate tile(1, "grass", nullptr);
    tile.SetDefaults();
    EXPECT_EQ(tile.Type, 0x22u);
    EXPECT_EQ(tile.NewObject(), nullptr);
    // This name asks for no mip maps, which makes the mip map option below a real override.
    CTextProperty::AssignText(tile.Texture, "grass_nomipmaps.tga");
    tile.UpdateProperties();
    const int32_t id = textures.FindTexture("grass_nomipmaps.tga");
    ASSERT_GT(id, 0);
    const CTexture* entry = textures.GetTexture(id);
    ASSERT_NE(entry, nullptr);
    const uint8_t wanted =
        TEXTURE_OPTION_CLAMP_X | TEXTURE_OPTION_CLAMP_Y | TEXTURE_OPTION_FILTER | TEXTURE_OPTION_MIPMAPS;
    // Masked, so further option bits may be set without failing the test.
    EXPECT_EQ(entry->GetOptions() & wanted, wanted);
}

TEST_F(TerrainTileTemplateTest, NormalMapsNeedPixelShadersAndUnknownMaterialsGive255)
{
    CTerrainTileTemplate tile(1, "rock", nullptr);
    tile.SetDefaults();
    EXPECT_EQ(tile.TileMaterial, 0) << "until the first refresh";
    CTextProperty::AssignText(tile.Normal_map_texture, "rock_normal.tga");
    CTextProperty::AssignText(tile.Environment_material, "NoSuchMaterialAnywhere");
    tile.UpdateProperties();
    // Shader support is checked before the texture is registered: the id stays 0 and the manager
    // does not know the name.
    EXPECT_EQ(tile.TileNormalTexture, 0) << "no pixel shaders without a device";
    EXPECT_EQ(textures.FindTexture("rock_normal.tga"), -1) << "not even registered";
    EXPECT_EQ(tile.TileMaterial, 255);
    CTextProperty::FreeText(tile.Environment_material);
    // The value is already 255 from the unknown name, so it is reset to 0; otherwise the last
    // check would hold even if the refresh did nothing.
    tile.TileMaterial = 0;
    tile.UpdateProperties();
    EXPECT_EQ(tile.TileMaterial, 255) << "no material named";
}

TEST_F(TerrainTileTemplateTest, WithPixelShadersTheNormalMapLoads)
{
    RecordingEngineCore core;
    ASSERT_TRUE(core.IsStarted());
    platform::RenderDeviceCaps caps = core.Device().GetCaps();
    caps.vertexShaderVersion = 0x200;
    caps.pixelShaderVersion = 0x200;
    core.Device().SetCaps(caps);
    // Profiles are chosen from the device's caps, so this must follow SetCaps, and both must come
    // before UpdateProperties.
    gHardwareShaderManager.SelectProfiles();
    ASSERT_TRUE(gHardwareShaderManager.PixelShadersEnabled());
    CTerrainTileTemplate tile(1, "rock", nullptr);
    tile.SetDefaults();
    CTextProperty::AssignText(tile.Normal_map_texture, "rock_normal.tga");
    tile.UpdateProperties();
    // Above 0 rules out both -1 for an unregistered name and the dummy at 0.
    EXPECT_GT(textures.FindTexture("rock_normal.tga"), 0) << "registered and loaded";
}
