// Terrain lightmap blur groups: how tiles are gathered into groups of at most 64 tiles with
// context tiles on their borders, the seam stitching that makes shared border texels equal,
// and the blur of real tile images written to temporary files and moved over the tile
// images by Commit.
#include "../scene/SceneFolderFixture.h"

#include "core/Vector.h"
#include "files/MainFeel.h"
#include "render/TextureImage.h"
#include "scene/ObjectManager.h"
#include "scene/SceneMainFeel.h"
#include "tools/TerrainLightmapGroups.h"
#include "world/SceneParamsBoxObject.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace terrainlightmapgroupstest
{
const char* GroupsSceneFolder()
{
    return gSceneLoader.GetCurrentSceneFolder().c_str();
}
} // namespace terrainlightmapgroupstest

using namespace terrainlightmapgroupstest;

TEST(TerrainBlurGroupBuildTest, ALineLongerThanTheCapSplitsWithOneContextTileOnEachSide)
{
    // The map is 64 tiles wide, so a line longer than the cap is 64 tiles with a cap of 40:
    // the same rule that splits 100 tiles at a cap of 64 into 0..62 (63 as context) and
    // 63..99 (62 as context).
    struct Case
    {
        int32_t length;
        int32_t cap;
        int32_t firstOwnedEnd;
    } cases[] = {{64, 40, 38}, {64, 63, 61}, {10, 8, 6}};
    for (const Case& c : cases)
    {
        for (const bool alongX : {true, false})
        {
            CTerrain terrain;
            for (int32_t k = 0; k < c.length; ++k)
                terrain.CreateTile(alongX ? k : 7, alongX ? 7 : k);
            auto at = [alongX](const CTerrainBlurGroup::Entry& e)
            { return alongX ? e.tile->GetTileX() : e.tile->GetTileZ(); };
            const auto groups = BuildTerrainBlurGroups(terrain, c.cap, false);
            ASSERT_EQ(groups.size(), 2u) << c.cap;
            const CTerrainBlurGroup& first = *groups[0];
            ASSERT_EQ(first.GetCount(), c.firstOwnedEnd + 2) << c.cap;
            for (const CTerrainBlurGroup::Entry& entry : first.entries)
                EXPECT_EQ(int(entry.border), at(entry) == c.firstOwnedEnd + 1 ? 1 : 0)
                    << c.cap << " " << at(entry);
            const CTerrainBlurGroup& second = *groups[1];
            ASSERT_EQ(second.GetCount(), c.length - c.firstOwnedEnd) << c.cap;
            EXPECT_EQ(at(second.entries[0]), c.firstOwnedEnd + 1)
                << "the first group's context tile seeds the next";
            EXPECT_EQ(at(second.entries[1]), c.firstOwnedEnd)
                << "neighbours are queued from the low side first";
            for (const CTerrainBlurGroup::Entry& entry : second.entries)
                EXPECT_EQ(int(entry.border), at(entry) == c.firstOwnedEnd ? 1 : 0)
                    << c.cap << " " << at(entry);
        }
    }
}

TEST(TerrainBlurGroupBuildTest, SmallSetsFormOneOwnedGroupAndCornersConnect)
{
    CTerrain terrain;
    terrain.CreateTile(20, 20);
    auto groups = BuildTerrainBlurGroups(terrain, 64, false);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0]->GetCount(), 1);
    EXPECT_EQ(groups[0]->entries[0].border, 0) << "an isolated tile is owned by its group";

    // Diagonal neighbours belong to one group; a tile two squares away starts its own.
    CTerrain diagonal;
    for (const auto& [x, z] : {std::pair{0, 0}, {1, 1}, {2, 2}, {5, 0}})
        diagonal.CreateTile(x, z);
    groups = BuildTerrainBlurGroups(diagonal, 64, false);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->GetCount(), 3);
    EXPECT_EQ(groups[1]->entries[0].tile, diagonal.GetTile(5, 0)) << "seeds are met z outer, x inner";
    for (const auto& group : groups)
        for (const CTerrainBlurGroup::Entry& entry : group->entries)
            EXPECT_EQ(entry.border, 0);

    // Selected only: unselected tiles neither seed nor join a group.
    EXPECT_TRUE(BuildTerrainBlurGroups(diagonal, 64, true).empty());
    diagonal.GetTile(1, 1)->SetSelected(true);
    groups = BuildTerrainBlurGroups(diagonal, 64, true);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->GetCount(), 1);
}

TEST(TerrainBlurGroupBuildTest, EveryTileOfABlockIsOwnedOnceAndRectanglesKeepTheCap)
{
    CTerrain terrain;
    for (int32_t z = 3; z < 17; ++z)
        for (int32_t x = 10; x < 29; ++x)
            terrain.CreateTile(x, z);
    const auto groups = BuildTerrainBlurGroups(terrain, 64, false);
    ASSERT_GT(groups.size(), 1u);
    std::vector<int32_t> owners(64 * 64, 0);
    for (const auto& group : groups)
    {
        EXPECT_LE(group->GetRect().GetWidth() * group->GetRect().GetHeight(), 64);
        for (const CTerrainBlurGroup::Entry& entry : group->entries)
        {
            const CTerrainTile* tile = entry.tile;
            EXPECT_GE(tile->GetTileX(), group->GetRect().minX);
            EXPECT_LE(tile->GetTileX(), group->GetRect().maxX);
            if (entry.border == 0)
                ++owners[size_t(tile->GetTileZ()) * 64 + size_t(tile->GetTileX())];
        }
    }
    for (int32_t z = 3; z < 17; ++z)
        for (int32_t x = 10; x < 29; ++x)
            EXPECT_LE(owners[size_t(z) * 64 + size_t(x)], 1) << x << ", " << z << " is owned twice";
}

TEST(TerrainBlurGroupStitchTest, SharedBordersEndEqualAndCornersMeetInTheMean)
{
    // Three 4 x 4 cells: (0, 0) red 0.2, (1, 0) red 0.6, (0, 1) red 1.0; (1, 1) is missing.
    constexpr int32_t kSize = 4;
    constexpr int32_t kWidth = 2 * kSize;
    std::vector<Vector> image(size_t(kWidth) * 2 * kSize, Vector(0.0f, 0.0f, 0.0f, 0.5f));
    auto fill = [&](int32_t cx, int32_t cz, float red)
    {
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x)
                image[size_t(cz * kSize + y) * kWidth + size_t(cx * kSize + x)] =
                    Vector(red, 0.1f, 0.2f, 0.5f);
    };
    fill(0, 0, 0.2f);
    fill(1, 0, 0.6f);
    fill(0, 1, 1.0f);
    const std::vector<uint8_t> present = {1, 1, 1, 0};
    CTerrainBlurGroup::StitchSeams(image.data(), 2, 2, kSize, present);
    auto red = [&](int32_t x, int32_t y) { return image[size_t(y) * kWidth + size_t(x)].x; };
    // The vertical border between (0, 0) and (1, 0): both edge columns become the mean.
    for (int32_t y = 0; y < kSize - 1; ++y)
    {
        EXPECT_FLOAT_EQ(red(3, y), 0.4f) << y;
        EXPECT_FLOAT_EQ(red(4, y), 0.4f) << y;
    }
    // The horizontal border between (0, 0) and (0, 1).
    for (int32_t x = 0; x < kSize - 1; ++x)
    {
        EXPECT_FLOAT_EQ(red(x, 3), 0.6f) << x;
        EXPECT_FLOAT_EQ(red(x, 4), 0.6f) << x;
    }
    // Cell (0, 0)'s bottom-right corner has both side neighbours: the mean of the 2 x 2
    // texels where the four cells meet, the missing cell's texel (0) included, alpha 1.
    EXPECT_FLOAT_EQ(red(3, 3), (0.2f + 0.6f + 1.0f + 0.0f) / 4.0f);
    EXPECT_FLOAT_EQ(image[size_t(3) * kWidth + 3].w, 1.0f);
    // Inner texels and texels on borders without a neighbour stay as they were.
    EXPECT_FLOAT_EQ(red(1, 1), 0.2f);
    EXPECT_FLOAT_EQ(red(0, 0), 0.2f);
    EXPECT_FLOAT_EQ(red(7, 0), 0.6f);
    EXPECT_FLOAT_EQ(image[size_t(1) * kWidth + 1].w, 0.5f);
}

class TerrainLightmapGroupsFileTest : public SceneFolderFixture
{
protected:
    void SetUp() override
    {
        SceneFolderFixture::SetUp();
        m_savedQuery = CMainFeel::GetSceneFolderQuery();
        CMainFeel::SetSceneFolderQuery(GroupsSceneFolder);
        gSceneLoader.SetCurrentSceneFolder("scenes\\blur.scene");
        std::filesystem::create_directories(Folder());
        m_savedFeel = gSceneMainFeel;
        m_savedCurrent = gCurrentSceneFeel;
        m_feel = std::make_unique<CSceneMainFeel>("Current scene");
        m_feel->Terrain_lightmap_size = kSize;
        gSceneMainFeel = m_feel.get();
        gCurrentSceneFeel = m_feel.get();
    }

    void TearDown() override
    {
        gSceneMainFeel = m_savedFeel;
        gCurrentSceneFeel = m_savedCurrent;
        CMainFeel::SetSceneFolderQuery(m_savedQuery);
        SceneFolderFixture::TearDown();
    }

    std::filesystem::path Folder() const { return m_root / "scenes" / "blur.scene" / "Lightmaps"; }

    CTerrainTile* MakeTile(int32_t x, int32_t z, float red)
    {
        SceneTerrain().CreateTile(x, z);
        CTerrainTile* tile = SceneTerrain().GetTile(x, z);
        std::vector<Vector> colours(size_t(kSize) * kSize, Vector(red, 0.5f, 0.25f, 1.0f));
        CTextureImage image;
        EXPECT_TRUE(image.CreateFromColors(colours.data(), kSize, kSize, 24));
        EXPECT_TRUE(tile->SaveLightmapImage(image, nullptr));
        return tile;
    }

    // Red of texel (x, y) of the tile's image (suffix: its temporary file); -1 unreadable.
    static int32_t Red(CTerrainTile* tile, int32_t x, int32_t y, const char* suffix = nullptr)
    {
        CTextureImage image;
        CTextureImage pixels;
        if (!tile->LoadLightmapImage(image, suffix) || !image.CopyAsPixels(pixels))
            return -1;
        const int32_t bytes = pixels.GetBitsPerPixel() / 8;
        return pixels.GetData()[(size_t(y) * size_t(pixels.GetWidth()) + size_t(x)) * size_t(bytes)];
    }

    static constexpr int32_t kSize = 8;
    std::unique_ptr<CSceneMainFeel> m_feel;
    CSceneMainFeel* m_savedFeel = nullptr;
    CSceneMainFeel* m_savedCurrent = nullptr;
    CMainFeel::SceneFolderQuery m_savedQuery = nullptr;
};

TEST_F(TerrainLightmapGroupsFileTest, BlurWithoutRadiusChangesOnlyTheSeamsUntilCommitMovesTheFiles)
{
    CTerrainTile* left = MakeTile(4, 4, 0.2f);
    CTerrainTile* right = MakeTile(5, 4, 0.6f);
    auto groups = BuildTerrainBlurGroups(SceneTerrain(), 64, false);
    ASSERT_EQ(groups.size(), 1u);
    groups[0]->Blur(0);
    // Until the commit, the tile images are the unblurred ones and the results wait in the
    // temporary files.
    EXPECT_NEAR(Red(left, kSize - 1, 2), 51, 1);
    EXPECT_TRUE(std::filesystem::exists(Folder() / "terrain.04.04.tga.tga"));
    EXPECT_NEAR(Red(left, kSize - 1, 2, ".tga"), 102, 1) << "the shared border becomes the mean";
    EXPECT_NEAR(Red(right, 0, 2, ".tga"), 102, 1);
    EXPECT_NEAR(Red(left, 2, 2, ".tga"), 51, 1) << "radius 0: inner texels are the loaded ones";
    EXPECT_NEAR(Red(right, kSize - 1, 2, ".tga"), 153, 1);
    groups[0]->Commit();
    EXPECT_FALSE(std::filesystem::exists(Folder() / "terrain.04.04.tga.tga"));
    EXPECT_FALSE(std::filesystem::exists(Folder() / "terrain.05.04.tga.tga"));
    EXPECT_NEAR(Red(left, kSize - 1, 2), 102, 1);
    EXPECT_NEAR(Red(right, 0, 2), 102, 1);
    EXPECT_NEAR(Red(left, 0, 2), 51, 1);
}

TEST_F(TerrainLightmapGroupsFileTest, SceneRadiusBlursAcrossTheTilesAndAMissingImageIsNotWritten)
{
    m_feel->Lightmap_blur_radius = gTerrainTileSize / float(kSize) * 2.5f;
    CTerrainTile* left = MakeTile(4, 4, 0.0f);
    CTerrainTile* right = MakeTile(5, 4, 1.0f);
    SceneTerrain().CreateTile(6, 4);
    CTerrainTile* missing = SceneTerrain().GetTile(6, 4);
    auto groups = BuildTerrainBlurGroups(SceneTerrain(), 64, false);
    ASSERT_EQ(groups.size(), 1u);
    groups[0]->Blur(0);
    const int32_t nearBorder = Red(left, kSize - 2, 3, ".tga");
    EXPECT_GT(nearBorder, 0) << "light from the right tile reaches across the border";
    EXPECT_LT(Red(right, 1, 3, ".tga"), 255) << "and darkness the other way";
    EXPECT_EQ(Red(left, 0, 3, ".tga"), 0) << "beyond the radius nothing changes";
    EXPECT_EQ(Red(missing, 0, 0, ".tga"), -1) << "a tile without an image gets no file";
    groups[0]->Commit();
    EXPECT_EQ(Red(left, kSize - 2, 3), nearBorder);
    EXPECT_EQ(Red(missing, 0, 0), -1);
    EXPECT_NE(Log().find("gaussian blur radius from sceneMainFeel = 3"), std::string::npos);
}

TEST_F(TerrainLightmapGroupsFileTest, ABoxBlursWithItsOwnRadiusWhereItLiesOverTheGroup)
{
    // Tiles 4 and 5 of row 4: the group's image starts at tile 4's corner, 4 tile widths
    // from the world origin, so a box over tile 5 must land on tile 5's square.
    CTerrainTile* left = MakeTile(4, 4, 0.2f);
    SceneTerrain().CreateTile(5, 4);
    CTerrainTile* right = SceneTerrain().GetTile(5, 4);
    std::vector<Vector> stripes(size_t(kSize) * kSize);
    for (size_t t = 0; t < stripes.size(); ++t)
        stripes[t] = t % 2 == 0 ? Vector(0.0f, 0.0f, 0.0f, 1.0f) : Vector(1.0f, 1.0f, 1.0f, 1.0f);
    CTextureImage image;
    ASSERT_TRUE(image.CreateFromColors(stripes.data(), kSize, kSize, 24));
    ASSERT_TRUE(right->SaveLightmapImage(image, nullptr));

    // The right tile's cell has its heights measured, as in a loaded scene; the left one's
    // never were and spans the world's height.
    right->UpdateHeightBounds();
    const float tile = gTerrainTileSize;
    const float texel = tile / float(kSize);
    auto* box = new CSceneParamsBoxObject();
    box->SetID(gObjectManager->NextFreeObjectID());
    gObjectManager->rootObject->AddChild(box);
    box->Size[0] = tile * 0.75f;
    box->Size[1] = 100.0f;
    box->Size[2] = tile * 0.75f;
    box->SetPosition(5.5f * tile, 0.0f, 4.5f * tile);
    box->UpdateLocation(1, 1);
    box->UpdateBoxLists();
    box->UpdateTopTestBox();
    box->GetSceneParams().Lightmap_blur_radius = texel * 1.5f;

    auto groups = BuildTerrainBlurGroups(SceneTerrain(), 64, false);
    ASSERT_EQ(groups.size(), 1u);
    groups[0]->Blur(0);
    groups[0]->Commit();
    const int32_t middle = kSize / 2;
    const int32_t blurred = Red(right, middle, middle);
    EXPECT_GT(blurred, 40) << "the stripes inside the box are blurred together";
    EXPECT_LT(blurred, 215);
    EXPECT_NEAR(Red(left, middle, middle), 51, 1) << "outside the box nothing is blurred";
    EXPECT_NE(Log().find("gaussian blur radius = 2"), std::string::npos);
}
