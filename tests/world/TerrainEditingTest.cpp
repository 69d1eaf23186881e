// The terrain map's editing commands: tile marks, vertex selection by global key and by
// tile, changes of the selected vertices, the brush, and the lightmap step with its jobs,
// groups and messages.
#include "TerrainTestFixture.h"

#include "scene/ObjectManager.h"
#include "scene/SceneMainFeel.h"
#include "tools/SceneLightmapBuilder.h"
#include "world/TerrainLightmapTexture.h"
#include "world/TerrainLightmapTools.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
class TerrainEditingTest : public TerrainTestFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the terrain exists for as long
        // as the scene settings made here.
        TerrainTestFixture::SetUp();
        m_savedFeel = gCurrentSceneFeel;
        feel = std::make_unique<CSceneMainFeel>("Current scene");
        gCurrentSceneFeel = feel.get();
        feel->Terrain_lightmap_size = 4;
        // The list is global and the tests check its exact length, so it is emptied before each
        // test as well as after it.
        gChangedLightmaps.RemoveAll();
    }

    void TearDown() override
    {
        gChangedLightmaps.RemoveAll();
        // The global is set back before feel is destroyed, so it never points at a dead object.
        gCurrentSceneFeel = m_savedFeel;
        feel.reset();
        TerrainTestFixture::TearDown();
    }

    // Packs the column into the upper 16 bits and the row into the lower ones: Key(20, 3) is 20 *
    // 65536 + 3 = 1310723.
    static int32_t Key(int32_t gx, int32_t gz) { return (gx << 16) + gz; }

    struct BrushCall
    {
        int32_t x;
        int32_t z;
        float weight;
    };
    // Brush callback that only notes its arguments. The first context pointer must be the vector
    // to fill; the second is not used.
    static void Record(int32_t x, int32_t z, float weight, void* context, void*)
    {
        static_cast<std::vector<BrushCall>*>(context)->push_back({x, z, weight});
    }

    std::unique_ptr<CSceneMainFeel> feel;

private:
    CSceneMainFeel* m_savedFeel = nullptr;
};

TEST_F(TerrainEditingTest, SelectAllTilesMarksExactlyTheSquaresWithTiles)
{
    Tile(0, 0);
    Tile(5, 9);
    Tile(63, 63);
    // A grid cell without a tile (made by an object registration) stays unmarked.
    terrain->GetGridCell(20, 20, true);
    EXPECT_FALSE(terrain->AnyTileSelected());
    terrain->SelectAllTiles();
    // Visits all 64 * 64 squares rather than just the three used, so a mark set anywhere else
    // would raise the count.
    int32_t marked = 0;
    for (int32_t x = 0; x < 64; ++x)
        for (int32_t z = 0; z < 64; ++z)
            if (const CTerrainGridCell* cell = terrain->FindGridCell(x, z); cell != nullptr && cell->selected)
                ++marked;
    EXPECT_EQ(marked, 3);
    EXPECT_TRUE(terrain->GetTile(5, 9)->IsSelected());
    EXPECT_FALSE(terrain->FindGridCell(20, 20)->selected);
    EXPECT_TRUE(terrain->AnyTileSelected());
    terrain->ClearTileSelection();
    EXPECT_FALSE(terrain->AnyTileSelected());
}

TEST_F(TerrainEditingTest, VertexSelectionByGlobalKeyAndByTile)
{
    CTerrainTile* tile = Tile(1, 0);
    Tile(63, 0);
    // Global vertex (20, 3) is local (4, 3) of tile (1, 0); entries are j * 17 + i.
    terrain->SelectVertexAt(Key(20, 3), 1);
    ASSERT_EQ(tile->GetSelection().GetCount(), 1);
    // A tile covers 16 squares and has 17 vertices a side. Column 20 is 1 * 16 + 4, so the entry
    // is 3 * 17 + 4 = 55.
    EXPECT_EQ(tile->GetSelection()[0], 3 * 17 + 4);
    terrain->SelectVertexAt(Key(20, 3), 2);
    EXPECT_EQ(tile->GetSelection().GetCount(), 0) << "mode 2 removes";
    terrain->SelectVertexAt(Key(20, 3), 4);
    EXPECT_EQ(tile->GetSelection().GetCount(), 1) << "mode 4 toggles";
    terrain->SelectVertexAt(Key(20, 3), 3);
    EXPECT_EQ(tile->GetSelection().GetCount(), 1) << "other modes do nothing";
    terrain->ClearVertexSelection();

    // Vertex 1024 is only a copy held by tile 63; squares without tiles do nothing either.
    terrain->SelectVertexAt(Key(1024, 5), 1);
    // Here 1024 is 64 * 16, one column past the last tile that could own it, so the key selects
    // nothing although tile 63 holds a copy as its column 16.
    terrain->SelectVertexAt(Key(40, 40), 1);
    EXPECT_EQ(terrain->GetTile(63, 0)->GetSelection().GetCount(), 0);

    // By tile, mode 2 selects as mode 1 does.
    terrain->SelectVertexInTile(18, 2, (1 << 8) + 0, 2);
    ASSERT_EQ(tile->GetSelection().GetCount(), 1);
    EXPECT_EQ(tile->GetSelection()[0], 2 * 17 + 2);
    terrain->SelectVertexInTile(2, 2, (1 << 8) + 0, 4);
    EXPECT_EQ(tile->GetSelection().GetCount(), 0);
    terrain->SelectVertexInTile(2, 2, (7 << 8) + 7, 1);
    EXPECT_EQ(tile->GetSelection().GetCount(), 0);
    // A negative column leaves a negative remainder, which is no vertex of the tile.
    terrain->SelectVertexInTile(-3, 2, (1 << 8) + 0, 1);
    EXPECT_EQ(tile->GetSelection().GetCount(), 0);
}

TEST_F(TerrainEditingTest, FlattenAndResetOffsetsWriteEveryBorderCopy)
{
    CTerrainTile* left = Tile(0, 0);
    CTerrainTile* right = Tile(1, 0);
    // Column 16 is stored twice, as the last column of tile 0 and as column 0 of tile 1. An edit
    // that reached just one copy would open a gap between the tiles.
    terrain->SetVertexHeight(Key(16, 4), 12.0f);
    terrain->SetVertexOffset(Key(16, 4), 5, -7);
    terrain->SelectVertexAt(Key(16, 4), 1);
    EXPECT_EQ(right->GetSelection().GetCount(), 1) << "the border vertex is selected through tile 1";

    terrain->RandomizeOffsets(true);
    // Start values other than 0 make sure that the zeros checked below were really written by the
    // call.
    int8_t dx = 1, dz = 1;
    terrain->GetVertexOffset(16, 4, dx, dz);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dz, 0);
    // The vertex array is indexed with the column first, x * 17 + z, whereas selection entries put
    // the row first.
    EXPECT_EQ(left->vertices[16 * 17 + 4].offsetX, 0) << "the copy in tile 0 follows";
    EXPECT_FLOAT_EQ(left->GetHeight(16, 4), 12.0f);

    terrain->FlattenSelection();
    EXPECT_FLOAT_EQ(left->GetHeight(16, 4), 0.0f);
    EXPECT_FLOAT_EQ(right->GetHeight(0, 4), 0.0f);

    // The selection survives the flattening: raising by 3 from height 0 gives 3 without selecting
    // again.
    terrain->RaiseSelection(3.0f);
    EXPECT_FLOAT_EQ(left->GetHeight(16, 4), 3.0f);
}

TEST_F(TerrainEditingTest, BrushCallsEveryVertexInsideItsCircle)
{
    std::vector<BrushCall> calls;
    terrain->ApplyBrush(0, 5, 0.0f, &Record, &calls, nullptr);
    EXPECT_TRUE(calls.empty()) << "centre 0 means no brush";

    // Brush centres are passed as key + 1, which keeps vertex (0, 0) apart from the 0 that means
    // no brush. With radius 1 only the centre has a squared distance below 1.
    terrain->ApplyBrush(Key(10, 12) + 1, 1, 0.0f, &Record, &calls, nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].x, 10);
    EXPECT_EQ(calls[0].z, 12);
    EXPECT_FLOAT_EQ(calls[0].weight, 1.0f);

    calls.clear();
    terrain->ApplyBrush(Key(1, 1) + 1, 3, 0.0f, &Record, &calls, nullptr);
    // Radius 3 accepts squared distances below 9, so offsets run from -2 to 2. Around (1, 1) the
    // offset -2 falls off the map, which leaves -1 to 2 on each axis. Even the far corner has 4 +
    // 4 = 8, so all 4 * 4 = 16 vertices count.
    EXPECT_EQ(calls.size(), 16u);
    for (const BrushCall& c : calls)
    {
        EXPECT_GE(c.x, 0);
        EXPECT_GE(c.z, 0);
        EXPECT_LT((c.x - 1) * (c.x - 1) + (c.z - 1) * (c.z - 1), 9);
    }

    // The falloff: sharp with no hardness, nearly flat with a large one.
    calls.clear();
    terrain->ApplyBrush(Key(10, 10) + 1, 4, 0.0f, &Record, &calls, nullptr);
    terrain->ApplyBrush(Key(10, 10) + 1, 4, 100.0f, &Record, &calls, nullptr);
    // Both brushes have the same centre and radius and visit the vertices in the same order, so
    // entry k + half is the same vertex as entry k with the other hardness.
    const size_t half = calls.size() / 2;
    // The neighbour lies 1 from the centre of a radius 4 brush, so 1 - 1/4 = 0.75 goes into the
    // sine. That is about 0.924, and the power 128 brings it down to roughly 0.00004.
    const float expected = std::pow(std::sin(0.75f * 0.5f * kPi), 128.0f);
    for (size_t k = 0; k < half; ++k)
    {
        if (calls[k].x == 11 && calls[k].z == 10)
        {
            EXPECT_NEAR(calls[k].weight, expected, 1e-6f);
            EXPECT_GT(calls[k + half].weight, 0.99f);
        }
    }
}

TEST_F(TerrainEditingTest, LightmapStepForMarkedTilesQueuesJobsAndBlursConnectedGroups)
{
    feel->Lightmap_blur = 1;
    Tile(2, 2);
    Tile(3, 2);
    Tile(10, 10);
    Tile(20, 20);
    terrain->UpdateLightmaps(true);
    EXPECT_EQ(gChangedLightmaps.GetCount(), 0) << "no tile is marked";
    // A computed size of 0 means that no lightmap has been computed for the tile yet.
    EXPECT_EQ(terrain->GetTile(2, 2)->GetLightmap()->GetComputedSize(), 0);
    std::string log = console.ReadLogBody();
    EXPECT_EQ(log.find("Blurring"), std::string::npos);
    EXPECT_NE(log.find("Updating terrain lightmaps."), std::string::npos);

    terrain->GetTile(2, 2)->SetSelected(true);
    terrain->GetTile(3, 2)->SetSelected(true);
    terrain->GetTile(10, 10)->SetSelected(true);
    terrain->UpdateLightmaps(true);
    ASSERT_EQ(gChangedLightmaps.GetCount(), 3);
    EXPECT_EQ(gChangedLightmaps[0].isObject, 0);
    EXPECT_EQ(gChangedLightmaps[0].tileX, 2);
    EXPECT_EQ(gChangedLightmaps[1].tileX, 3);
    EXPECT_EQ(gChangedLightmaps[2].tileZ, 10);
    EXPECT_GT(terrain->GetTile(3, 2)->GetLightmap()->GetComputedSize(), 0);
    EXPECT_EQ(terrain->GetTile(20, 20)->GetLightmap()->GetComputedSize(), 0) << "unmarked";
    log = console.ReadLogBody();
    // Tiles (2, 2) and (3, 2) share a side and form one group, while (10, 10) stands alone. The
    // unmarked tile (20, 20) joins no group, so there are two in all.
    EXPECT_NE(log.find("Blurring terrain lightmap, group 1/2, terrainObjs 2"), std::string::npos);
    EXPECT_NE(log.find("Blurring terrain lightmap, group 2/2, terrainObjs 1"), std::string::npos);
}

TEST_F(TerrainEditingTest, LightmapStepWithoutBlurComputesButNeverBlurs)
{
    feel->Lightmap_blur = 0;
    Tile(4, 4);
    const std::string before = console.ReadLogBody();
    // With false the tile is computed although it was never marked. Comparing the entire log also
    // catches any extra message, such as one about blurring.
    terrain->UpdateLightmaps(false);
    EXPECT_EQ(console.ReadLogBody(), before + "Computing terrain 4:4 lightmap<br>\r\n");
    EXPECT_EQ(gChangedLightmaps.GetCount(), 0) << "only the selected pass lists changes";
    EXPECT_GT(terrain->GetTile(4, 4)->GetLightmap()->GetComputedSize(), 0);
}

TEST_F(TerrainEditingTest, LightmapStepWithoutTheToolsComputesNothing)
{
    const ITerrainLightmapTools* installed = GetTerrainLightmapTools();
    ASSERT_NE(installed, nullptr) << "the start-up installs the editor's tools";
    SetTerrainLightmapTools(nullptr);
    // Blur is on and a tile is marked, so the missing tools are the only reason left for nothing
    // to happen.
    feel->Lightmap_blur = 1;
    Tile(2, 2);
    Tile(3, 2);
    terrain->GetTile(2, 2)->SetSelected(true);
    const std::string before = console.ReadLogBody();
    terrain->UpdateLightmaps(true);
    // Put back right after the call, since the tools are global and the other lightmap tests need
    // them.
    SetTerrainLightmapTools(installed);
    EXPECT_EQ(gChangedLightmaps.GetCount(), 0);
    EXPECT_EQ(terrain->GetTile(2, 2)->GetLightmap()->GetComputedSize(), 0) << "the computation is a tool";
    EXPECT_EQ(console.ReadLogBody(), before) << "no group is blurred";
}

} // namespace
