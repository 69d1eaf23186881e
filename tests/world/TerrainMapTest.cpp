// The terrain map: tiles by position with the border rule, shared border vertices, surface
// points and normals, heights over missing tiles and the cell size change.
#include "TerrainTestFixture.h"

#include "core/Vector.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

using TerrainMapTest = TerrainTestFixture;

TEST_F(TerrainMapTest, PositionsFindTheirTileByTheBorderRule)
{
    CTerrainTile* origin = Tile(0, 0);
    // A point at exactly 160 belongs to tile 1, which doesn't exist yet, so the tile that ends
    // there answers. At 170 there is no such neighbour to fall back on.
    EXPECT_EQ(terrain->FindTileAtPosition(160.0f, 5.0f), origin);
    EXPECT_EQ(terrain->FindTileAtPosition(160.0f, 160.0f), origin);
    EXPECT_EQ(terrain->FindTileAtPosition(-0.5f, 3.0f), origin);
    EXPECT_EQ(terrain->FindTileAtPosition(170.0f, 5.0f), nullptr);
    CTerrainTile* next = Tile(1, 0);
    // Once tile (1, 0) exists it takes the shared border, and the fallback is no longer used.
    EXPECT_EQ(terrain->FindTileAtPosition(160.0f, 5.0f), next);
    // The quotient is far too large for a 32-bit tile number, so the answer must not depend on
    // converting it.
    EXPECT_EQ(terrain->FindTileAtPosition(1e20f, 5.0f), nullptr);
    EXPECT_EQ(terrain->GetTile(64, 0), nullptr);
    EXPECT_FALSE(terrain->CreateTile(-1, 0));
    // The tile already exists. Creating it again is refused rather than replacing it.
    EXPECT_FALSE(terrain->CreateTile(0, 0));
}

TEST_F(TerrainMapTest, FlatAnswersWithoutTiles)
{
    const CTerrainPoint p = terrain->GetSurfacePoint(2000, 5, 0.5f, 0.25f);
    // Cell 2000 and half a cell of 10 give 20005, and z is 50 + 2.5 = 52.5. The point is worked
    // out from the numbers alone, even for a cell beyond the map's 1024.
    EXPECT_EQ(p.x, 20005.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 52.5f);
    EXPECT_EQ(p.w, 1.0f);
    // This value means that there is no tile at the point. It must be told apart from height 0,
    // which GetSurfacePoint gives for missing ground.
    EXPECT_EQ(terrain->GetHeightAt(500.0f, 500.0f), -2147483648.0f);
    const CTerrainPoint n = terrain->GetSurfaceNormal(0, 0, 0.0f, 0.0f);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 1.0f);
    EXPECT_EQ(n.z, 0.0f);
    EXPECT_FALSE(terrain->IsOverGround(5.0f, 5.0f));
    EXPECT_EQ(terrain->GetVertexBlend(3, 3), 255);
}

TEST_F(TerrainMapTest, BorderVerticesAreWrittenInEveryCopy)
{
    CTerrainTile* t00 = Tile(0, 0);
    CTerrainTile* t10 = Tile(1, 0);
    CTerrainTile* t01 = Tile(0, 1);
    CTerrainTile* t11 = Tile(1, 1);
    // The key holds x in its upper 16 bits and z in its lower ones. Vertex (16, 16) is the corner
    // where four tiles meet, so one call has to write four copies; missing one would open a crack.
    terrain->SetVertexHeight((16 << 16) + 16, 7.5f);
    EXPECT_EQ(t11->GetHeight(0, 0), 7.5f);
    EXPECT_EQ(t01->GetHeight(16, 0), 7.5f);
    EXPECT_EQ(t10->GetHeight(0, 16), 7.5f);
    EXPECT_EQ(t00->GetHeight(16, 16), 7.5f);
    EXPECT_EQ(terrain->GetVertexPosition(16, 16).y, 7.5f);
    terrain->SetVertexOffsetAt(16, 3, 5, -6);
    // Vertices are stored 17 to a row with z running fastest. Map vertex (16, 3) is entry 275 of
    // the first tile and entry 3 of its neighbour.
    EXPECT_EQ(t00->vertices[16 * 17 + 3].offsetX, 5);
    EXPECT_EQ(t10->vertices[0 * 17 + 3].offsetZ, -6);

    CTerrainTile* last = Tile(63, 63);
    last->SetHeight(16, 16, 2.0f);
    // Vertex 1024 would open tile 64, which doesn't exist, so it is read from the far border of
    // tile 63, its local vertex 16.
    EXPECT_EQ(terrain->GetVertexPosition(1024, 1024).y, 2.0f);
    EXPECT_EQ(terrain->GetVertexPosition(1024, 1024).x, 10240.0f);
}

TEST_F(TerrainMapTest, HeightsOverGroundAndRaysAcrossTiles)
{
    CTerrainTile* tile = Tile(0, 0);
    for (CTerrainVertex& vertex : tile->vertices)
        vertex.height = 5.0f;
    // The heights were written straight into the vertices, so the bounds are brought up to date
    // before rays are cast.
    tile->UpdateHeightBounds();
    EXPECT_EQ(terrain->GetHeightAt(80.0f, 80.0f), 5.0f);
    EXPECT_TRUE(terrain->IsOverGround(80.0f, 80.0f));
    // The height under the point is still 5, but a tile without this flag doesn't count as ground.
    tile->aiGround = false;
    EXPECT_FALSE(terrain->IsOverGround(80.0f, 80.0f));
    // The direction has length 1, so the result is the distance straight down: 25 - 5 = 20.
    EXPECT_NEAR(terrain->IntersectRay(CVector3(80.0f, 25.0f, 80.0f), CVector3(0.0f, -1.0f, 0.0f), 100.0f),
                20.0f, 1e-4f);
    EXPECT_TRUE(terrain->SegmentHitsTerrain(CVector3(80.0f, 25.0f, 80.0f), CVector3(80.0f, 0.0f, 80.0f)));
    // This segment ends exactly on the surface, and its ends don't count. The one above goes on to
    // 0 and crosses at 0.8 of its length.
    EXPECT_FALSE(terrain->SegmentHitsTerrain(CVector3(80.0f, 25.0f, 80.0f), CVector3(80.0f, 5.0f, 80.0f)));
}

TEST_F(TerrainMapTest, CellSizeChangesTheTileSizeAndRebuildsTiles)
{
    CTerrainTile* tile = Tile(0, 0);
    // Dropping the geometry first makes a rebuild visible. Setting the size it already has, 10,
    // must leave it dropped.
    tile->ReleaseRenderData();
    terrain->SetCellSize(10.0f);
    EXPECT_FALSE(tile->IsGeometryValid());
    terrain->SetCellSize(5.0f);
    // A tile is 16 cells wide, so 16 * 5 = 80. The terrain and the global have to agree, and the
    // rebuilt tile puts its last vertex there.
    EXPECT_EQ(terrain->GetTileSize(), 80.0f);
    EXPECT_EQ(gTerrainTileSize, 80.0f);
    EXPECT_EQ(tile->GetVertexPosition(16, 0).x, 80.0f);
}

TEST_F(TerrainMapTest, RemovingTheTerrainLogsItsTime)
{
    Tile(0, 0);
    Tile(5, 7);
    // The line is logged while the terrain is destroyed, so the log can only be read after this.
    terrain.reset();
    const std::string log = console.ReadLogBody();
    EXPECT_NE(log.find("removing terrain objects = "), std::string::npos) << log;
    EXPECT_NE(log.find(" sec."), std::string::npos);
}

TEST_F(TerrainMapTest, MapHeightsAreThoseOfTheTileFoundForThePoint)
{
    // Heights and offsets that differ per vertex, on three tiles, one of them moved by an
    // editor (its origin is no longer its square's corner).
    for (const auto& [tx, tz] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}})
    {
        CTerrainTile* tile = Tile(tx, tz);
        for (int32_t at = 0; at < CTerrainTile::kVertexCount; ++at)
        {
            // The remainders give heights from 0 to 16.5 and offsets from -64 to 64, with
            // neighbours differing. An answer from the wrong tile or cell then rarely happens to
            // match.
            tile->vertices[at].height = float((at * 37 + tx * 11 + tz * 5) % 23) * 0.75f;
            tile->vertices[at].offsetX = int8_t((at * 13) % 129 - 64);
            tile->vertices[at].offsetZ = int8_t((at * 29) % 129 - 64);
        }
    }
    Tile(1, 1)->originX = 17.5f;
    struct Case
    {
        float x;
        float z;
    };
    // The points cover tile borders with and without a neighbour, both sides of the map's edge,
    // gaps between tiles, the moved tile and a number too large for a tile index.
    const Case cases[] = {{5.0f, 5.0f},     {3.0f, 157.0f},   {160.0f, 5.0f},   {159.99f, 159.99f},
                          {161.0f, 2.0f},   {170.0f, 170.0f}, {200.0f, 318.0f}, {-0.5f, 3.0f},
                          {4.0f, 170.0f},   {500.0f, 500.0f}, {-20.0f, 5.0f},   {1e20f, 5.0f},
                          {165.0f, 165.0f}, {319.9f, 160.0f}};
    for (const Case& c : cases)
    {
        const CTerrainTile* tile = terrain->FindTileAtPosition(c.x, c.z);
        // The expected value is built in two steps, finding the tile and then asking it, and the
        // terrain's own call must give the same.
        const float expected = tile != nullptr ? tile->GetHeightAt(c.x, c.z) : -2147483648.0f;
        const float got = terrain->GetHeightAt(c.x, c.z);
        // Comparing bytes asks for the very same float, which also tells -0.0 from 0.0.
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof(float)), 0) << c.x << ", " << c.z << ": " << got;
    }
}

TEST_F(TerrainMapTest, HeightFromAnExpectedOriginIsThatOfTheRealOrigin)
{
    // Whatever origin the caller expects, the answer is the one of the tile's own origin;
    // an origin equal to the expected one but for its bits (-0.0, NaN) takes the real one.
    CTerrainTile* tile = Tile(0, 0);
    for (int32_t at = 0; at < CTerrainTile::kVertexCount; ++at)
    {
        // Heights run from -7 to 15.5 in steps of 1.25 and miss 0, so a result of 0 doesn't come
        // from a vertex. Offsets use the range from -127 to 127.
        tile->vertices[at].height = float((at * 41) % 19) * 1.25f - 7.0f;
        tile->vertices[at].offsetX = int8_t((at * 17) % 255 - 127);
        tile->vertices[at].offsetZ = int8_t((at * 23) % 255 - 127);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float originX;
        float originZ;
        float expectedX;
        float expectedZ;
    };
    const Case cases[] = {{0.0f, 0.0f, 0.0f, 0.0f},   {0.0f, 0.0f, 16.0f, 0.0f}, {1.5f, 0.0f, 0.0f, 0.0f},
                          {0.0f, -2.25f, 0.0f, 0.0f}, {-0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, -0.0f, 0.0f, 0.0f},
                          {nan, 0.0f, 0.0f, 0.0f},    {0.0f, 0.0f, nan, 0.0f}};
    const float cell = gTerrainCellSize;
    std::mt19937 random(11);
    // The range reaches one and a half cells past the tile on both sides, so points off the tile
    // are compared too.
    std::uniform_real_distribution<float> along(-1.5f * cell, 17.5f * cell);
    int32_t held = 0;
    for (const Case& c : cases)
    {
        tile->originX = c.originX;
        tile->originZ = c.originZ;
        for (int32_t n = 0; n < 2000; ++n)
        {
            // Every other point within a few hundredths of a vertex line, where cells meet.
            float x = along(random);
            float z = along(random);
            if (n % 2 == 1)
            {
                // Taking away 8 cells centres the random number on 0. With cells of 10 it then
                // lies within 95 either way, so the point moves at most 0.095 from the line.
                x = std::round(x / cell) * cell + (along(random) - 8.0f * cell) * 0.001f;
                z = std::round(z / cell) * cell + (along(random) - 8.0f * cell) * 0.001f;
            }
            const float expected = tile->GetHeightAt(x, z);
            const float got = tile->GetHeightAt(x, z, c.expectedX, c.expectedZ);
            // A comparison of values would fail on NaN even when both calls agree. Comparing the
            // bytes accepts the same NaN twice.
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof(float)), 0)
                << c.originX << ", " << c.originZ << " expected " << c.expectedX << ", " << c.expectedZ
                << " at " << x << ", " << z << ": " << got << " against " << expected;
            // Counts the answers other than 0. If most points missed the tile, the comparisons
            // could pass without testing much; of 16,000 points more than half must count.
            held += expected != 0.0f ? 1 : 0;
        }
    }
    EXPECT_GT(held, 8000) << "most points lie on a cell with a height";
}
