// Terrain shadow rays walk only the tiles and cells under the segment: every answer equals
// the test of every triangle of every tile, for named rays (vertical, grazing, along tile
// and cell edges, outside the map, across several tiles) and for many seeded ones over a
// bumpy terrain with shifted vertices, hidden cells and both diagonals.
#include "TerrainEveryTriangle.h"
#include "TerrainTestFixture.h"

#include "core/Vector.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace terrainshadowraytest
{
// Packs a map vertex into the key SetVertexHeight takes, x above z: (1, 2) becomes 65538. z must
// fit into the lower 16 bits, which it does up to the map's last vertex, 1024.
int32_t VertexKey(int32_t gx, int32_t gz)
{
    return (gx << 16) + gz;
}
} // namespace terrainshadowraytest

using namespace terrainshadowraytest;
using terraineverytriangle::EveryTriangleAnswer;

// Gives both tests the same uneven terrain. The generator has a fixed seed, so a failing ray can
// be run again on the same ground.
class TerrainShadowRayTest : public TerrainTestFixture
{
protected:
    // Tiles (0..3, 0..3) and a lone tile at (10, 7): hills up to about 40 units, vertices
    // shifted up to a quarter cell either way (the map's outer border too), some cells
    // hidden and some split along the other diagonal. The cell size is 10.
    void SetUp() override
    {
        TerrainTestFixture::SetUp();
        for (int32_t x = 0; x < 4; ++x)
            for (int32_t z = 0; z < 4; ++z)
                Tile(x, z);
        Tile(10, 7);
        std::mt19937 random(20240611u);
        std::uniform_int_distribution<int32_t> offset(-128, 127);
        std::uniform_int_distribution<int32_t> percent(0, 99);
        // Shapes 65 by 65 vertices, the span of four tiles with both borders. It goes through the
        // terrain rather than the tiles, so vertices shared by neighbours stay equal and the
        // surface has no cracks.
        const auto shape = [&](int32_t gx0, int32_t gz0)
        {
            for (int32_t gx = gx0; gx <= gx0 + 16 * 4 && gx <= 1024; ++gx)
                for (int32_t gz = gz0; gz <= gz0 + 16 * 4 && gz <= 1024; ++gz)
                {
                    // The waves give 20 plus or minus 18 and the remainder adds 0 to 4, so the
                    // ground lies between 2 and 42. The remainder makes neighbouring cells uneven.
                    const float h = 20.0f +
                                    18.0f * std::sin(float(gx) * 0.21f) * std::cos(float(gz) * 0.17f) +
                                    float((gx * 7 + gz * 3) % 5);
                    terrain->SetVertexHeight(VertexKey(gx, gz), h);
                    terrain->SetVertexOffsetAt(gx, gz, int8_t(offset(random)), int8_t(offset(random)));
                }
        };
        shape(0, 0);
        // Vertex (160, 112) is the first corner of tile (10, 7), as 160 / 16 = 10 and 112 / 16 =
        // 7. The other tiles of this span don't exist.
        shape(160, 112);
        for (int32_t x = 0; x < CTerrain::kTilesPerSide; ++x)
            for (int32_t z = 0; z < CTerrain::kTilesPerSide; ++z)
                if (CTerrainTile* tile = terrain->GetTile(x, z))
                    for (CTerrainCellRecord& cell : tile->cells)
                    {
                        // One roll decides for each cell: below 30 it takes the other diagonal, 30
                        // to 32 hide it with bits 1, 2 and 1, and the rest stay as they are. A
                        // cell is therefore not both hidden and split the other way here.
                        const int32_t roll = percent(random);
                        if (roll < 30)
                            cell.flags |= CTerrainCellRecord::FLAG_DIAGONAL;
                        else if (roll < 33)
                            cell.SetHideBits(roll % 2 + 1);
                    }
    }

    // Where there is no tile this gives -2147483648, so a ray built on it starts far below
    // everything.
    float Height(float x, float z) const { return terrain->GetHeightAt(x, z); }
};

TEST_F(TerrainShadowRayTest, NamedRaysAnswerAsEveryTriangleDoes)
{
    const float tile = gTerrainTileSize;
    // Well above the highest ground, 42, so a ray starting here begins in the open.
    const float top = 80.0f;
    // hits is the answer expected for a to b only. The reverse has its own answer, because
    // triangles count from above and not from below.
    struct Case
    {
        std::string name;
        CVector3 a, b;
        bool hits;
    };
    const CVector3 inside(55.0f, 0.0f, 73.0f);
    // Rays that start or stop near the surface are placed from this height, so they stay right if
    // the shape of the hills changes.
    const float ground = Height(inside.x, inside.z);
    // Most answers are written out. Two are hard to tell by eye and are taken from the full test,
    // so for them only the walk is really checked. The NaN ray passes each rejection in
    // HitsTriangle, since comparisons with NaN are false, and then fails the final range test on
    // t.
    const std::vector<Case> cases = {
        {"vertical through the ground", {inside.x, top, inside.z}, {inside.x, -10.0f, inside.z}, true},
        {"vertical from the ground up",
         {inside.x, ground + 0.01f, inside.z},
         {inside.x, top, inside.z},
         false},
        {"vertical stopping short", {inside.x, top, inside.z}, {inside.x, ground + 8.0f, inside.z}, false},
        {"vertical upwards from below", {inside.x, -10.0f, inside.z}, {inside.x, top, inside.z}, false},
        {"grazing above a flank",
         {0.0f, 60.0f, 5.0f},
         {4.0f * tile, 59.0f, 7.0f},
         EveryTriangleAnswer(*terrain, {0.0f, 60.0f, 5.0f}, {4.0f * tile, 59.0f, 7.0f})},
        {"grazing across the hills", {-5.0f, 20.0f, 300.0f}, {650.0f, 21.0f, 310.0f}, true},
        {"along a tile edge", {tile, top, 10.0f}, {tile, -5.0f, 3.0f * tile}, true},
        {"along a tile edge, high", {tile, top, 10.0f}, {tile, top - 1.0f, 3.0f * tile}, false},
        {"along a cell edge", {30.0f, 50.0f, 0.0f}, {30.0f, 0.0f, 4.0f * tile}, true},
        {"along the map's outer border", {0.0f, top, 0.0f}, {0.0f, -5.0f, 4.0f * tile}, true},
        {"outside the map", {-500.0f, 10.0f, -500.0f}, {-20.0f, -10.0f, -30.0f}, false},
        {"past the last tile", {64.0f * tile + 5.0f, top, 5.0f}, {64.0f * tile + 50.0f, -10.0f, 5.0f}, false},
        {"beside the tiles in a gap",
         {5.0f * tile, top, 5.0f * tile},
         {6.0f * tile, -10.0f, 6.0f * tile},
         false},
        {"through several tiles", {-10.0f, 45.0f, -10.0f}, {700.0f, 5.0f, 690.0f}, true},
        {"into the lone tile from above",
         {10.5f * tile, top, 7.5f * tile - 5.0f},
         {10.5f * tile, -10.0f, 7.5f * tile},
         true},
        {"a sun ray up and away",
         {inside.x, ground + 0.01f, inside.z},
         {inside.x + 70000.0f, 70000.0f, inside.z},
         EveryTriangleAnswer(*terrain, {inside.x, ground + 0.01f, inside.z},
                             {inside.x + 70000.0f, 70000.0f, inside.z})},
        {"a sun ray across the map", {20.0f, 30.0f, 20.0f}, {100020.0f, 40.0f, 100020.0f}, true},
        {"no length", {inside.x, ground - 1.0f, inside.z}, {inside.x, ground - 1.0f, inside.z}, false},
        {"not a number", {NAN, 10.0f, 5.0f}, {5.0f, -10.0f, 5.0f}, false},
    };
    for (const Case& c : cases)
    {
        // Checks the table before the walk: if this line fails, the written answer is wrong and
        // not the code under test.
        EXPECT_EQ(EveryTriangleAnswer(*terrain, c.a, c.b), c.hits) << c.name << ": the case itself";
        EXPECT_EQ(terrain->SegmentHitsTerrain(c.a, c.b), c.hits) << c.name;
        // The vertical ray down through the ground hits, and the same ray upwards misses. The
        // reversed answer is therefore asked of the full test and not copied from the case.
        EXPECT_EQ(terrain->SegmentHitsTerrain(c.b, c.a), EveryTriangleAnswer(*terrain, c.b, c.a))
            << c.name << " reversed";
    }
}

TEST_F(TerrainShadowRayTest, SeededRaysAnswerAsEveryTriangleDoes)
{
    const float tile = gTerrainTileSize;
    std::mt19937 random(77u);
    // Reaches 40 units past the four tiles on each side, so some rays start, end or pass outside
    // the ground.
    std::uniform_real_distribution<float> across(-40.0f, 4.0f * tile + 40.0f);
    // The range spans the ground's 2 to 42 with room on both sides, so ends lie below, within and
    // above the hills.
    std::uniform_real_distribution<float> height(-5.0f, 60.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int32_t hits = 0;
    int32_t misses = 0;
    for (int32_t k = 0; k < 1000; ++k)
    {
        CVector3 a(across(random), height(random), across(random));
        CVector3 b(across(random), height(random), across(random));
        // Each kind gets 200 of the 1000 rays. Remainders 3 and 4 keep the free ends drawn above.
        switch (k % 5)
        {
        case 0: // from the surface towards a lamp above
            // The small lift keeps the ray from starting on the very triangle it stands on.
            a.y = Height(a.x, a.z) + 0.01f;
            b = a + CVector3(unit(random) * 60.0f - 30.0f, 5.0f + unit(random) * 40.0f,
                             unit(random) * 60.0f - 30.0f);
            break;
        case 1: // short rays near the ground
            // Up to 4 units along each axis is less than a cell of 10, so these rays touch few
            // cells, often just one.
            b = a +
                CVector3(unit(random) * 8.0f - 4.0f, unit(random) * 8.0f - 4.0f, unit(random) * 8.0f - 4.0f);
            break;
        case 2: // on a cell line
            // Both ends get the same x, a multiple of 10, so the ray runs along the line where two
            // columns of cells meet, and at multiples of 160 along a tile edge. Rounding there
            // could make a walk skip a column.
            a.x = std::round(a.x / 10.0f) * 10.0f;
            b.x = a.x;
            break;
        default:
            break;
        }
        // The slow answer is taken first and stands as the truth. The first ray that differs ends
        // the test and prints its ends.
        const bool expected = EveryTriangleAnswer(*terrain, a, b);
        ASSERT_EQ(terrain->SegmentHitsTerrain(a, b), expected)
            << "ray " << k << " from (" << a.x << ", " << a.y << ", " << a.z << ") to (" << b.x << ", " << b.y
            << ", " << b.z << ")";
        (expected ? hits : misses) += 1;
    }
    // Both answers were asked for many times.
    EXPECT_GT(hits, 200);
    // Without these two limits a set of rays that nearly all miss would let a walk that finds
    // nothing pass almost unnoticed.
    EXPECT_GT(misses, 200);
}
