// AI map generation tiles: grid sizes and sampling of shape layers, the terrain layer's box
// and grid, blocked tiles through an injected capsule test (both answers), wall-block runs
// and the final packing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <memory>
#include <vector>

#include "mesh/MeshTemplate.h"
#include "platform/CrtRandom.h"
#include "scene/BaseObject.h"
#include "tests/core/ConsoleLogCapture.h"
#include "tools/AIMapGenTiles.h"
#include "tests/world/TerrainTestFixture.h"
#include "world/AIMap.h"
#include "world/AIMapGeneration.h"
#include "world/CollisionQuery.h"
#include "world/PhysicsWorld.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"

namespace aimapgentilestest
{
// A surface at a fixed height over a rectangle of x and z (bounds included), which records
// every probe it is asked about.
class TilesTestShape : public CAIMapGenShape
{
public:
    // The rectangle that answers probes is kept apart from Bounds. A test can replace Bounds
    // afterwards to give the layer a larger box without changing where the surface is hit.
    TilesTestShape(float x0, float z0, float x1, float z1, float height, CBaseObject* source,
                   platform::CrtRandom& random)
        : CAIMapGenShape(AIMAP_WALKABLE_FLAT, source, random), m_x0(x0), m_z0(z0), m_x1(x1), m_z1(z1),
          m_height(height)
    {
        Bounds = CBoundingBox(CVector3(x0, height - 0.1f, z0), CVector3(x1, height, z1));
    }
    // Follows the contract of the real shapes: the height is only raised, but the source is
    // overwritten on any hit. Where two surfaces share a height, the shape asked last names the
    // source.
    void GetHeight(const CVector3& point, float& height, CBaseObject*& source) const override
    {
        // Recorded before the rectangle is checked, so that misses are kept as well. The sampling
        // test depends on seeing the failed first probe.
        probes.push_back(point);
        if (point.x < m_x0 || point.x > m_x1 || point.z < m_z0 || point.z > m_z1)
            return;
        height = std::max(height, m_height);
        source = SourceObject;
    }
    // Mutable because GetHeight is const in the base class.
    mutable std::vector<CVector3> probes;

private:
    float m_x0, m_z0, m_x1, m_z1, m_height;
};

// The generation height range for the test, put back afterwards.
class TilesTestHeightRange
{
public:
    // The old limits are saved in the initialiser list, before the body overwrites the globals.
    TilesTestHeightRange(float low, float high) : m_low(gAIMapMinHeight), m_high(gAIMapMaxHeight)
    {
        gAIMapMinHeight = low;
        gAIMapMaxHeight = high;
    }
    ~TilesTestHeightRange()
    {
        gAIMapMinHeight = m_low;
        gAIMapMaxHeight = m_high;
    }

private:
    float m_low;
    float m_high;
};
} // namespace aimapgentilestest

using namespace aimapgentilestest;

class AIMapGenTilesTest : public testing::Test
{
protected:
    // The installed provider refers to the fixture and often to locals of the test. Left in the
    // global physics world, it would be called after both are gone.
    void TearDown() override { gPhysicsWorld.SetCapsuleProvider({}); }

    // A shape layer over the box, holding one flat shape at `height` over the rectangle.
    TilesTestShape* AddSurface(CAIMapLayer& layer, float x0, float z0, float x1, float z1, float height,
                               CBaseObject* source = nullptr)
    {
        auto shape = std::make_unique<TilesTestShape>(x0, z0, x1, z1, height, source, random);
        TilesTestShape* made = shape.get();
        // The layer takes the shape over, and its box grows to include the shape's bounds. That
        // box later sets the grid size. The returned pointer lives as long as the layer.
        layer.AddShape(std::move(shape));
        return made;
    }

    struct CapsuleCall
    {
        CVector3 position;
        float radius;
        float height;
        int32_t flags;
    };

    // The capsule test answers `collides` for each call (by its position and radius), and may
    // leave contacts in the query.
    void InstallCapsules(std::function<bool(const CapsuleCall&, CCollisionQuery&)> answer)
    {
        // The provider outlives this function, so `answer` is captured by copy. A caller's own
        // lambda may still hold references to its locals, which must last as long as the capsule
        // tests run.
        gPhysicsWorld.SetCapsuleProvider(
            [this, answer](const CVector3& position, float radius, float height, int32_t, int32_t flags,
                           CCollisionQuery& query)
            {
                const CapsuleCall call{position, radius, height, flags};
                // Recorded before the answer is given, so calls that collide are counted too.
                calls.push_back(call);
                return answer(call, query);
            });
    }

    platform::CrtRandom random{9};
    // Grows through the whole test. Code that counts calls per case has to clear it first.
    std::vector<CapsuleCall> calls;
    // As a member, the range is in place before the test body runs and is restored when the
    // fixture is destroyed.
    TilesTestHeightRange range{-50.0f, 50.0f};
};

TEST_F(AIMapGenTilesTest, GridSizeFollowsTheLayerBox)
{
    struct Case
    {
        const char* what;
        float dx;
        float dz;
        int32_t columns;
        int32_t rows;
    };
    // Above the minimum the counts match the length divided by 5, rounded, plus one: 12.4 gives
    // 2.48, so 2 + 1 = 3, while 12.5 gives 2.5, so 3 + 1 = 4. A side under 5 gives no grid at all,
    // even if the other side is long enough.
    const Case cases[] = {
        {"exactly 5 by 5", 5.0f, 5.0f, 2, 2},
        {"4.9 wide", 4.9f, 20.0f, 0, 0},
        {"4.9 deep", 20.0f, 4.9f, 0, 0},
        {"12.4 by 7.6", 12.4f, 7.6f, 3, 3},
        {"12.5 by 30", 12.5f, 30.0f, 4, 7},
    };
    for (const Case& c : cases)
    {
        CAIMapLayer layer;
        AddSurface(layer, 10.0f, 20.0f, 10.0f + c.dx, 20.0f + c.dz, 1.0f);
        const int32_t made = layer.BuildTiles();
        EXPECT_EQ(layer.Columns, c.columns) << c.what;
        EXPECT_EQ(layer.Rows, c.rows) << c.what;
        EXPECT_EQ(layer.Grid.size(), size_t(c.columns * c.rows)) << c.what;
        // With no grid there are no origin and no sources to compare, so the case ends here.
        if (c.columns == 0)
        {
            EXPECT_EQ(made, 0) << c.what;
            EXPECT_EQ(layer.GetTile(0, 0), nullptr) << c.what;
            continue;
        }
        EXPECT_FLOAT_EQ(layer.OriginX, 10.0f) << c.what;
        EXPECT_FLOAT_EQ(layer.OriginZ, 20.0f) << c.what;
        EXPECT_EQ(made, layer.GetTileCount()) << c.what;
        // Sources are stored per grid place, not per tile, so empty places have an entry as well.
        EXPECT_EQ(layer.TileSources.size(), size_t(c.columns * c.rows)) << c.what;
    }
}

TEST_F(AIMapGenTilesTest, TilesTakeTheHighestSurfaceAndItsSource)
{
    CBaseObject low;
    CBaseObject high;
    CAIMapLayer layer;
    // A floor at 1 over (0, 0)-(20, 20) and a platform at 4 over x 10 to 20, z 0 to 20.
    AddSurface(layer, 0, 0, 20, 20, 1.0f, &low);
    // Added after the floor it overlaps. Tiles there must take both the height and the source from
    // the platform.
    AddSurface(layer, 10, 0, 20, 20, 4.0f, &high);
    const int32_t made = layer.BuildTiles();
    ASSERT_EQ(layer.Columns, 5);
    ASSERT_EQ(layer.Rows, 5);
    int32_t present = 0;
    for (int32_t r = 0; r < layer.Rows; ++r)
        for (int32_t c = 0; c < layer.Columns; ++c)
        {
            const CAIMapTile* tile = layer.GetTile(c, r);
            const CVector3 centre = layer.GetTilePosition(c, r);
            // The grid has one more row and column than fit on the surface, so some centres lie
            // beyond 20 and get no tile. The margin of 0.1 equals the distance by which samples
            // are moved around a centre.
            const bool inside = centre.x <= 20.1f && centre.z <= 20.1f;
            ASSERT_EQ(tile != nullptr, inside) << c << ", " << r;
            if (!tile)
                continue;
            ++present;
            // The platform begins at x = 10, between the column centres 7.5 and 12.5, so no tile
            // lies on the edge.
            const bool onPlatform = centre.x >= 9.9f;
            EXPECT_NEAR(tile->GetHeight(), onPlatform ? 4.0f : 1.0f, 0.01f) << c << ", " << r;
            EXPECT_EQ(layer.GetTileSource(tile), onPlatform ? &high : &low) << c << ", " << r;
            // Index 0 means that a tile has no extra. Real extras are numbered from 1.
            EXPECT_EQ(tile->ExtraIndex, 0);
            EXPECT_EQ(tile->Distance, AIMAP_NO_DISTANCE);
        }
    // Nothing has been removed yet, so the returned count, the filled places and the stored
    // records agree.
    EXPECT_EQ(made, present);
    EXPECT_EQ(layer.GetTileCount(), present);
}

TEST_F(AIMapGenTilesTest, SamplesAroundTheCentreAreTriedInOrderUntilOneHits)
{
    CAIMapLayer layer;
    // The layer's box is 10 x 5; the probing surface covers only what lies 0.1 towards -x
    // and -z of the centre of tile (1, 0), which is (7.5, 2.5).
    auto deep = std::make_unique<TilesTestShape>(0, 0, 10, 5, -40.0f, nullptr, random);
    // This gives the layer a box from -40 to 1. The surface lies under the cells, yet one tile in
    // all is expected below: a surface level with the bottom of the layer's box makes no tile.
    deep->Bounds = CBoundingBox(CVector3(0, -40, 0), CVector3(10, 1, 5));
    // The square contains (7.4, 2.4) but not the centre (7.5, 2.5). It is narrow enough that
    // samples moved the other way miss it.
    auto cornerShape = std::make_unique<TilesTestShape>(7.35f, 2.35f, 7.45f, 2.45f, 0.5f, nullptr, random);
    // The bounds cover the whole layer so that the shape is asked even where its surface is
    // absent. With tight bounds the miss at the centre might never be recorded.
    cornerShape->Bounds = CBoundingBox(CVector3(0, 0, 0), CVector3(10, 0.5f, 5));
    TilesTestShape* corner = cornerShape.get();
    layer.AddShape(std::move(deep));
    layer.AddShape(std::move(cornerShape));
    ASSERT_EQ(layer.BuildTiles(), 1) << "only the cell whose second sample hits";
    const CAIMapTile* tile = layer.GetTile(1, 0);
    ASSERT_NE(tile, nullptr);
    EXPECT_NEAR(tile->GetHeight(), 0.5f, 0.01f);
    // That cell was probed twice: the centre, then 0.1 towards -x and -z, where it hit.
    std::vector<CVector3> firstCell;
    for (const CVector3& p : corner->probes)
        if (std::fabs(p.x - 7.5f) < 0.2f && std::fabs(p.z - 2.5f) < 0.2f)
            firstCell.push_back(p);
    // Exactly two probes show that sampling stops at the first hit and does not go on to look for
    // a higher one.
    ASSERT_EQ(firstCell.size(), 2u);
    EXPECT_NEAR(firstCell[0].x, 7.5f, 1e-5f);
    EXPECT_NEAR(firstCell[0].z, 2.5f, 1e-5f);
    EXPECT_NEAR(firstCell[1].x, 7.4f, 1e-5f);
    EXPECT_NEAR(firstCell[1].z, 2.4f, 1e-5f);
    EXPECT_FLOAT_EQ(firstCell[0].y, 1.0f) << "probes start at the layer's top";
}

TEST_F(AIMapGenTilesTest, ClearedLayerHasNoPlacesLeft)
{
    CAIMapLayer layer;
    AddSurface(layer, 0, 0, 20, 20, 1.0f);
    ASSERT_GT(layer.BuildTiles(), 0);
    // A made-up entry, since building tiles alone adds no wall blocks and the check for an empty
    // list would prove nothing.
    layer.WallBlocks.push_back(1);
    layer.ClearTiles();
    EXPECT_EQ(layer.Columns, 0);
    EXPECT_EQ(layer.Rows, 0);
    EXPECT_TRUE(layer.Grid.empty());
    EXPECT_TRUE(layer.WallBlocks.empty());
    EXPECT_TRUE(layer.TileExtras.empty());
    EXPECT_EQ(layer.GetTileCount(), 0);
    EXPECT_EQ(layer.GetTile(1, 1), nullptr);
    EXPECT_EQ(layer.GetGridSlot(0, 0), nullptr);
    // Removing from a cleared layer must do nothing. No capsule provider is installed in this
    // test.
    EXPECT_EQ(layer.RemoveBlockedTiles(), 0);
}

class AIMapGenTerrainTilesTest : public TerrainTestFixture
{
protected:
    // Needed again because this fixture derives from the terrain fixture and does not share the
    // members of AIMapGenTilesTest.
    TilesTestHeightRange range{-50.0f, 50.0f};
};

TEST_F(AIMapGenTerrainTilesTest, TerrainBoxCoversTheTilesThatTakePart)
{
    CAIMapLayer layer;
    layer.SetTerrainBounds(*terrain);
    EXPECT_FALSE(layer.Bounds.IsValid()) << "no tiles: an empty box";
    EXPECT_EQ(layer.BuildTerrainTiles(*terrain), 0);

    CTerrainTile* a = Tile(2, 3);
    CTerrainTile* b = Tile(4, 5);
    CTerrainTile* outsideArea = Tile(9, 9);
    CTerrainTile* notGround = Tile(0, 7);
    // Both excluded tiles lie where they would change the result: (9, 9) would push the upper x
    // and z limits to 10 tiles, and (0, 7) would pull the lower x limit to 0.
    outsideArea->aiArea = false;
    notGround->aiGround = false;
    for (CTerrainVertex& vertex : a->vertices)
        vertex.height = 2.0f;
    for (CTerrainVertex& vertex : b->vertices)
        vertex.height = 6.0f;
    // The height bounds are stored with the tile and do not follow its vertices by themselves, so
    // they are refreshed before the layer reads them.
    a->UpdateHeightBounds();
    b->UpdateHeightBounds();
    layer.SetTerrainBounds(*terrain);
    // A terrain tile is 16 cells wide. The box runs from the near corner of tile (2, 3) to the far
    // corner of tile (4, 5), which is why the upper limits are 5 and 6 tiles.
    const float size = 16.0f * terrain->GetCellSize();
    EXPECT_FLOAT_EQ(layer.Bounds.min.x, 2 * size);
    EXPECT_FLOAT_EQ(layer.Bounds.min.z, 3 * size);
    EXPECT_FLOAT_EQ(layer.Bounds.max.x, 5 * size);
    EXPECT_FLOAT_EQ(layer.Bounds.max.z, 6 * size);
    // The heights are checked as limits and not as exact values: the box must contain 2 to 6, and
    // its top must stay below 10.
    EXPECT_LE(layer.Bounds.min.y, 2.0f);
    EXPECT_GE(layer.Bounds.max.y, 6.0f);
    EXPECT_LT(layer.Bounds.max.y, 10.0f);
}

TEST_F(AIMapGenTerrainTilesTest, TerrainGridHasNoExtraColumnAndFollowsTheGround)
{
    CTerrainTile* tile = Tile(1, 1);
    for (CTerrainVertex& vertex : tile->vertices)
        vertex.height = 3.0f;
    tile->UpdateHeightBounds();
    CAIMapLayer layer;
    layer.SetTerrainBounds(*terrain);
    ASSERT_FLOAT_EQ(layer.Bounds.max.x - layer.Bounds.min.x, 160.0f);
    ASSERT_FLOAT_EQ(layer.Bounds.max.z - layer.Bounds.min.z, 160.0f);
    const int32_t made = layer.BuildTerrainTiles(*terrain);
    // 160 / 5 = 32. A shape layer of the same size would get one more row and column.
    EXPECT_EQ(layer.Columns, 32);
    EXPECT_EQ(layer.Rows, 32);
    EXPECT_TRUE(layer.TileSources.empty()) << "the terrain layer names no sources";
    const CVector3 first = layer.GetTilePosition(0, 0);
    EXPECT_FLOAT_EQ(first.x, layer.Bounds.min.x + 5.0f);
    EXPECT_FLOAT_EQ(first.z, layer.Bounds.min.z + 2.5f);
    // Every centre lies over the tile, except the odd columns' last row, shifted past it.
    int32_t expected = 0;
    for (int32_t r = 0; r < layer.Rows; ++r)
        for (int32_t c = 0; c < layer.Columns; ++c)
        {
            const CVector3 centre = layer.GetTilePosition(c, r);
            // The terrain itself decides which places must hold a tile, so the check stays right
            // for centres on or past the edge.
            const bool ground = terrain->IsOverGround(centre.x, centre.z);
            EXPECT_EQ(layer.GetTile(c, r) != nullptr, ground) << c << ", " << r;
            if (ground)
            {
                ++expected;
                EXPECT_NEAR(layer.GetTile(c, r)->GetHeight(), 3.0f, 0.01f);
            }
        }
    EXPECT_EQ(made, expected);
    // Half of the 32 columns are odd and may each lose their last row, which leaves at least 1024
    // - 16 = 1008 tiles. The limit of 992 guards against a build that misses a whole row.
    EXPECT_GT(made, 32 * 31);
}

namespace aimapgentilestest
{
// A layer of 4 x 4 slots holding 3 x 3 tiles at height 0 (columns and rows 0 to 2); the
// middle column's source is a stairs object.
struct TilesTestBlockedLayer
{
    TilesTestBlockedLayer(platform::CrtRandom& random)
    {
        stairsTemplate.Walkable = AIMAP_WALKABLE_STAIRS;
        flatTemplate.Walkable = AIMAP_WALKABLE_FLAT;
        stairs.objectTemplate = &stairsTemplate;
        flat.objectTemplate = &flatTemplate;
        // 12.5 / 5 rounds up to 3, plus one makes 4 places a side. The centres of the last row and
        // column lie past the surface, so 3 x 3 tiles remain.
        layer.AddShape(std::make_unique<TilesTestShape>(0, 0, 12.5f, 12.5f, 0.0f, &flat, random));
        // The strip contains the centre of column 1 alone, at x = 7.5. It has the same height as
        // the floor and is added later, so its source replaces the flat object on those tiles.
        layer.AddShape(std::make_unique<TilesTestShape>(5, 0, 10, 12.5f, 0.0f, &stairs, random));
        tiles = layer.BuildTiles();
    }
    ~TilesTestBlockedLayer()
    {
        // The templates are members of this struct and not property of the objects. Detaching them
        // first means the objects' own clean-up finds no template to act on.
        stairs.objectTemplate = nullptr;
        flat.objectTemplate = nullptr;
    }
    bool IsStairs(int32_t column) const { return column == 1; }

    // The order of the members matters: they are destroyed from the last to the first, so the
    // layer goes before the objects its shapes name, and the objects before their templates.
    CMeshTemplate stairsTemplate;
    CMeshTemplate flatTemplate;
    CBaseObject stairs;
    CBaseObject flat;
    CAIMapLayer layer;
    int32_t tiles = 0;
};
} // namespace aimapgentilestest

TEST_F(AIMapGenTilesTest, TilesGoOnlyWhereACapsuleCollides)
{
    struct Case
    {
        const char* what;
        bool bodyCollides;
        bool footCollides;
        // Removed tiles: all, none, or all but the stairs column.
        const char* removed;
        // Capsule tests per stairs tile and per other tile.
        size_t stairsCalls;
        size_t otherCalls;
    };
    // The body capsule is tested first, and a collision ends the matter after one call. Otherwise
    // a second, slim capsule near the floor is tried, but not on stairs, so stairs tiles always
    // cost one call and survive a collision near the floor.
    const Case cases[] = {
        {"everything collides", true, true, "all", 1, 1},
        {"nothing collides (the world without geometry)", false, false, "none", 1, 2},
        {"only near the floor", false, true, "all but stairs", 1, 2},
        {"only the body capsule", true, false, "all", 1, 1},
    };
    for (const Case& c : cases)
    {
        // Built anew for each case, because removing tiles changes the layer.
        TilesTestBlockedLayer scene(random);
        ASSERT_EQ(scene.tiles, 9) << c.what;
        ASSERT_EQ(scene.layer.Columns, 4);
        ASSERT_EQ(scene.layer.Rows, 4);
        calls.clear();
        // The radius tells the two tests apart: 0.6 for the body and 0.05 for the slim capsule.
        InstallCapsules([&](const CapsuleCall& call, CCollisionQuery&)
                        { return call.radius > 0.5f ? c.bodyCollides : c.footCollides; });
        // Which tile each call was for, by its position.
        const int32_t removed = scene.layer.RemoveBlockedTiles();
        int32_t expectedRemoved = 0;
        for (int32_t r = 0; r < scene.layer.Rows; ++r)
            for (int32_t col = 0; col < scene.layer.Columns; ++col)
            {
                const CVector3 centre = scene.layer.GetTilePosition(col, r);
                size_t made = 0;
                for (const CapsuleCall& call : calls)
                    made += std::fabs(call.position.x - centre.x) < 0.01f &&
                            std::fabs(call.position.z - centre.z) < 0.01f;
                // The fourth row and column never held tiles, and no capsule may be tested there.
                const bool hadTile = col < 3 && r < 3;
                if (!hadTile)
                {
                    EXPECT_EQ(made, 0u) << c.what;
                    continue;
                }
                const bool stairs = scene.IsStairs(col);
                EXPECT_EQ(made, stairs ? c.stairsCalls : c.otherCalls) << c.what << " at " << col << ", " << r;
                const std::string rule = c.removed;
                const bool gone = rule == "all" || (rule == "all but stairs" && !stairs);
                expectedRemoved += gone;
                EXPECT_EQ(scene.layer.GetTile(col, r) == nullptr, gone) << c.what << " at " << col << ", " << r;
            }
        EXPECT_EQ(removed, expectedRemoved) << c.what;
        // Removal empties the grid place but leaves the record where it is. The block shrinks only
        // in CompactTiles.
        EXPECT_EQ(scene.layer.GetTileCount(), 9) << c.what << ": removed records stay in the block";
    }
}

TEST_F(AIMapGenTilesTest, CapsulesStandOnTheTileCentre)
{
    TilesTestBlockedLayer scene(random);
    // Nothing collides, so the first tile, which is not a stairs tile, gets both tests. That is
    // why the first two calls belong to (0, 0).
    InstallCapsules([](const CapsuleCall&, CCollisionQuery&) { return false; });
    scene.layer.RemoveBlockedTiles();
    ASSERT_GE(calls.size(), 2u);
    const CVector3 centre = scene.layer.GetTilePosition(0, 0);
    // The body capsule from 10 to 15 above the tile, radius 0.6; the slim one from 0.01.
    EXPECT_NEAR(calls[0].position.y, centre.y + 10.0f, 1e-4f);
    EXPECT_FLOAT_EQ(calls[0].radius, 0.6f);
    EXPECT_FLOAT_EQ(calls[0].height, 5.0f);
    EXPECT_NEAR(calls[1].position.y, centre.y + 0.01f, 1e-4f);
    EXPECT_FLOAT_EQ(calls[1].radius, 0.05f);
    // Both capsules end at the same height above the tile: 10 + 5 and 0.01 + 14.99 are both 15.
    EXPECT_NEAR(calls[1].height, 14.99f, 1e-4f);
    EXPECT_EQ(calls[0].flags, 8);
}

TEST_F(AIMapGenTilesTest, ContactsOfAFreeTileBecomeItsWallBlockRun)
{
    TilesTestBlockedLayer scene(random);
    // The tile at (0, 1) touches wall paths 3 (direction 2) and 0x123456 (direction 5); others
    // touch nothing. Contacts of both tests gather.
    const CVector3 walled = scene.layer.GetTilePosition(0, 1);
    InstallCapsules(
        [&](const CapsuleCall& call, CCollisionQuery& query)
        {
            if (std::fabs(call.position.x - walled.x) < 0.01f && std::fabs(call.position.z - walled.z) < 0.01f)
                query.AddTouchedPart(call.radius > 0.5f ? 3 : 0x123456, call.radius > 0.5f ? 2 : 5);
            // The contacts are reported without a collision. A colliding tile would be removed
            // instead of getting a run.
            return false;
        });
    EXPECT_EQ(scene.layer.RemoveBlockedTiles(), 0);
    ASSERT_EQ(scene.layer.WallBlocks.size(), 3u);
    // The direction sits in the top 8 bits and the wall path in the lower 24, so path 3 with
    // direction 2 becomes 0x02000003. The path from the body test comes first.
    EXPECT_EQ(scene.layer.WallBlocks[0], (2u << 24) | 3u);
    EXPECT_EQ(scene.layer.WallBlocks[1], (5u << 24) | 0x123456u);
    // This value closes the run, so two contacts take three entries. A path of 0xFFFFFF with
    // direction 0 would look the same as the end.
    EXPECT_EQ(scene.layer.WallBlocks[2], 0x00FFFFFFu);
    ASSERT_EQ(scene.layer.TileExtras.size(), 1u) << "tiles without contacts get no extra";
    const CAIMapTile* tile = scene.layer.GetTile(0, 1);
    ASSERT_NE(tile, nullptr);
    const CAIMapTileExtra* extra = scene.layer.GetTileExtra(tile);
    ASSERT_NE(extra, nullptr);
    // The start is an index into WallBlocks, and this is the first run stored there.
    EXPECT_EQ(extra->GetWallBlockStart(), 0u);
    EXPECT_EQ(extra->GetWallDirection(), 0);
    EXPECT_EQ(extra->FirstBridge, nullptr);
}

TEST_F(AIMapGenTilesTest, ExtrasAndNeighbours)
{
    CAIMapLayer layer;
    AddSurface(layer, 0, 0, 15, 15, 1.0f);
    layer.BuildTiles();
    ASSERT_EQ(layer.Columns, 4);
    CAIMapTile* tile = layer.GetTile(1, 1);
    ASSERT_NE(tile, nullptr);
    CAIMapTileExtra* extra = layer.GetOrAddTileExtra(tile);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->Flags, 0xFFFFFF00u);
    // Extras are numbered from 1, which leaves 0 free to mean none.
    EXPECT_EQ(tile->ExtraIndex, 1);
    EXPECT_EQ(layer.GetOrAddTileExtra(tile), extra) << "a tile keeps its extra";
    EXPECT_EQ(layer.GetOrAddTileExtra(nullptr), nullptr);

    // Tile (1, 1) of an odd column: all six neighbours lie in the 4 x 4 grid of present tiles
    // of the first three rows and columns.
    EXPECT_EQ(layer.GetGridSlot(1, 1), &layer.Grid[1 + 1 * 4]);
    // The column needs its own check: in a grid 4 wide, (4, 0) would compute to index 4, which is
    // the place of (0, 1).
    EXPECT_EQ(layer.GetGridSlot(4, 0), nullptr);
    EXPECT_EQ(layer.GetGridSlot(-1, 0), nullptr);
    for (int32_t d = 0; d < 6; ++d)
    {
        // StepToNeighbour changes the column and row in place, so both start from (1, 1) again for
        // each direction.
        int32_t c = 1;
        int32_t r = 1;
        CAIMapLayer::StepToNeighbour(c, r, d);
        EXPECT_EQ(layer.GetNeighbourTile(1, 1, d), layer.GetTile(c, r)) << d;
    }
    // Directions run from 0 to 5, and anything past them gives no tile.
    EXPECT_EQ(layer.GetNeighbourTile(1, 1, 6), nullptr);
    EXPECT_EQ(layer.GetNeighbourTile(0, 0, 1), nullptr) << "outside the grid";
    int32_t present = 0;
    for (int32_t d = 0; d < 6; ++d)
        present += layer.GetNeighbourTile(0, 0, d) != nullptr;
    EXPECT_EQ(layer.CountNeighbourTiles(0, 0), present);
    // A place outside the grid is accepted and has no neighbours here, so callers need not check
    // it first.
    EXPECT_EQ(layer.CountNeighbourTiles(-5, -5), 0);
}

TEST_F(AIMapGenTilesTest, PackingKeepsPresentTilesInRowMajorOrder)
{
    TilesTestBlockedLayer scene(random);
    // Remove the whole first row and the tile (1, 1).
    InstallCapsules(
        [&](const CapsuleCall& call, CCollisionQuery&)
        {
            const CVector3 middle = scene.layer.GetTilePosition(1, 1);
            const bool middleTile =
                std::fabs(call.position.x - middle.x) < 0.01f && std::fabs(call.position.z - middle.z) < 0.01f;
            // Row 0 has centres at z up to 2.5, because odd columns are shifted, and row 1 starts
            // at 5. The limit of 2.6 therefore takes exactly the first row.
            return call.position.z < 2.6f || middleTile;
        });
    // Mark each tile so it can be followed through the move.
    for (int32_t r = 0; r < scene.layer.Rows; ++r)
        for (int32_t c = 0; c < scene.layer.Columns; ++c)
            if (CAIMapTile* tile = scene.layer.GetTile(c, r))
                tile->Distance = static_cast<uint8_t>(c + 10 * r);
    // Three tiles of row 0 and the one at (1, 1) go, which leaves 5 of the 9. The marks were set
    // before this call, while each tile was still in its first place.
    ASSERT_EQ(scene.layer.RemoveBlockedTiles(), 4);
    scene.layer.CompactTiles();
    // Sources are given up by the packing, so anything that needs GetTileSource has to run before
    // it.
    EXPECT_TRUE(scene.layer.TileSources.empty());
    ASSERT_EQ(scene.layer.GetTileCount(), 5);
    const int32_t order[][2] = {{0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    for (int32_t i = 0; i < 5; ++i)
    {
        const CAIMapTile* record = scene.layer.GetTileRecord(i);
        // The grid places must point at the moved records. The mark proves that the contents moved
        // along: tile (2, 1) carries 2 + 10 * 1 = 12.
        EXPECT_EQ(scene.layer.GetTile(order[i][0], order[i][1]), record) << i;
        EXPECT_EQ(record->Distance, order[i][0] + 10 * order[i][1]) << i;
    }
    EXPECT_EQ(scene.layer.GetTile(1, 1), nullptr);
    EXPECT_EQ(scene.layer.GetTile(0, 0), nullptr);

    // A layer without any tile packs to an empty block.
    CAIMapLayer empty;
    empty.CompactTiles();
    EXPECT_EQ(empty.GetTileCount(), 0);
}

TEST_F(AIMapGenTilesTest, EmptyBrokenOrHugeBoxesGiveNoTiles)
{
    // Created before the first build, so that messages from every case are caught.
    ConsoleLogCapture log;
    // Comparisons such as < and > are false for a NaN, so a plain test for a side that is too
    // small would let such a box through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        CBoundingBox box;
        bool logged;
    };
    CBoundingBox empty;
    const Case cases[] = {
        {"no shapes: an empty box", empty, false},
        {"a box that is not a number", CBoundingBox(CVector3(nan, 0, 0), CVector3(10, 1, 10)), false},
        {"a box of a billion units", CBoundingBox(CVector3(0, 0, 0), CVector3(1e9f, 1, 1e9f)), true},
        {"a box too large for the grid", CBoundingBox(CVector3(0, 0, 0), CVector3(30000, 1, 30000)), true},
    };
    for (const Case& c : cases)
    {
        CAIMapLayer layer;
        // The box is set directly, without shapes, because only the size check matters here. A
        // side of 30000 would need 6001 places, or about 36 million for the whole grid.
        layer.Bounds = c.box;
        EXPECT_EQ(layer.BuildTiles(), 0) << c.what;
        EXPECT_EQ(layer.Columns, 0) << c.what;
        EXPECT_EQ(layer.Rows, 0) << c.what;
        EXPECT_TRUE(layer.Grid.empty()) << c.what;
        EXPECT_EQ(layer.GetTile(0, 0), nullptr) << c.what;
        CAIMapLayer terrainLayer;
        terrainLayer.Bounds = c.box;
        // A terrain without tiles is enough: the result has to be 0 for each of these boxes.
        CTerrain terrain;
        EXPECT_EQ(terrainLayer.BuildTerrainTiles(terrain), 0) << c.what;
        EXPECT_TRUE(terrainLayer.Grid.empty()) << c.what;
    }
    log.Sync();
    const std::string body = log.ReadLogBody();
    EXPECT_NE(body.find("too large"), std::string::npos);

    // Writes the same globals that the fixture's range saved, so the old limits return when the
    // test ends.
    SetAIMapHeightRange(-7.0f, 9.0f);
    EXPECT_EQ(gAIMapMinHeight, -7.0f);
    EXPECT_EQ(gAIMapMaxHeight, 9.0f);
}
