// Splitting AI map layers into compact layers: the groups of tiles connected through the six
// neighbours, the new grids that keep every tile in place, the groups too small to keep, the
// debug colours and the report for a dynamic object that falls apart.
#include "../core/ConsoleLogCapture.h"
#include "AIMapGenTestLayers.h"

#include "platform/CrtRandom.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using aimapgentest::DrawTiles;
using aimapgentest::PictureOf;
using aimapgentest::TilePlaces;
using Parts = std::vector<std::unique_ptr<CAIMapLayer>>;

} // namespace

// Layers drawn from text pictures are split and the parts compared with their source tile by tile.
// SplitIntoCompactLayers answers true when the tiles fall into separate groups, and then replaces
// whatever the output vector held; for a connected layer or one without tiles it answers false and
// leaves the vector alone. Groups that are too narrow are dropped after the grouping, so true can
// come with a single part or with none. The random stream supplies the debug colours, three draws
// for each group, which is why the colour tests seed it again before splitting.
class AIMapGenCompactTest : public ::testing::Test
{
protected:
    aimapgentest::HeightRangeScope heights{0.0f, 100.0f};
    platform::CrtRandom random{99};
};

namespace
{

size_t CountText(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // Searching on from the next character counts overlapping matches too: "aa" is found twice in
    // "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
} // namespace

TEST_F(AIMapGenCompactTest, ConnectedLayerWithHolesStaysWhole)
{
    CAIMapLayer layer;
    const std::vector<std::string> picture = {
        "#####",
        "#.#.#",
        "#####",
    };
    DrawTiles(layer, picture);
    Parts parts;
    // An entry put in beforehand shows whether the output is touched when the answer is false.
    parts.push_back(std::make_unique<CAIMapLayer>());
    CAIMapLayer* kept = parts[0].get();
    EXPECT_FALSE(layer.SplitIntoCompactLayers(parts, random));
    ASSERT_EQ(parts.size(), 1u) << "the output is left alone";
    EXPECT_EQ(parts[0].get(), kept);
    EXPECT_EQ(PictureOf(layer), (std::vector<std::string>{"#####", "#.#.#", "#####"}));

    CAIMapLayer empty;
    EXPECT_FALSE(empty.SplitIntoCompactLayers(parts, random)) << "no tiles, no groups";
    CAIMapLayer none;
    DrawTiles(none, {"...", "..."});
    EXPECT_FALSE(none.SplitIntoCompactLayers(parts, random));
    EXPECT_EQ(parts.size(), 1u);
}

TEST_F(AIMapGenCompactTest, NeighboursFollowTheColumnParity)
{
    // Column 0 is even: its neighbours in column 1 are rows r and r - 1. Column 1 is odd: its
    // neighbours in column 0 are rows r and r + 1.
    struct Case
    {
        int32_t c1, r1, c2, r2;
        bool joined;
    };
    // Centres lie at 5 * r in z for even columns and at 5 * r + 2.5 for odd ones. So (0, 0) and
    // (1, 1) are 7.5 apart in z and not joined, while (0, 1) and (1, 0) are 2.5 apart and joined.
    const Case cases[] = {
        {0, 0, 1, 1, false}, {0, 0, 1, 0, true},  {0, 1, 1, 0, true}, {1, 1, 0, 2, true},
        {1, 1, 0, 1, true},  {1, 1, 0, 0, false}, {0, 0, 0, 1, true}, {0, 0, 0, 2, false},
        {1, 0, 2, 1, true},  {1, 0, 2, 0, true},  {2, 1, 1, 0, true}, {2, 0, 1, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "(" << c.c1 << ", " << c.r1 << ") and (" << c.c2 << ", " << c.r2 << ")");
        CAIMapLayer layer;
        layer.SetGrid(3, 3, 0.0f, 0.0f);
        layer.AddTile(c.c1, c.r1);
        layer.AddTile(c.c2, c.r2);
        // Labels are indexed by tile number, not by grid place, and -1 means not labelled yet.
        // Nine entries are enough for a full 3 by 3 grid.
        std::vector<int32_t> labels(9, -1);
        layer.LabelConnectedTiles(c.c1, c.r1, labels, 4);
        const int32_t second = layer.TileNumber(layer.GetTile(c.c2, c.r2));
        EXPECT_EQ(labels[static_cast<size_t>(layer.TileNumber(layer.GetTile(c.c1, c.r1)))], 4);
        EXPECT_EQ(labels[static_cast<size_t>(second)], c.joined ? 4 : -1);
    }

    // Starting from an empty place labels nothing; labelled tiles are not taken again.
    CAIMapLayer layer;
    // The tiles form a chain: (0, 0) joins (1, 0), which joins (2, 1) because column 1 is odd.
    DrawTiles(layer, {"##.", "..#"});
    std::vector<int32_t> labels(6, -1);
    layer.LabelConnectedTiles(2, 0, labels, 1);
    EXPECT_EQ(labels, std::vector<int32_t>(6, -1));
    labels[static_cast<size_t>(layer.TileNumber(layer.GetTile(1, 0)))] = 9;
    layer.LabelConnectedTiles(0, 0, labels, 2);
    EXPECT_EQ(labels[static_cast<size_t>(layer.TileNumber(layer.GetTile(0, 0)))], 2);
    EXPECT_EQ(labels[static_cast<size_t>(layer.TileNumber(layer.GetTile(1, 0)))], 9);
    EXPECT_EQ(labels[static_cast<size_t>(layer.TileNumber(layer.GetTile(2, 1)))], -1)
        << "reached only through the tile labelled before";
}

TEST_F(AIMapGenCompactTest, GroupsMeetingOnlyAcrossACornerAreSeparate)
{
    // Tiles (0, 0) and (1, 1) touch only at a corner: two groups of one tile, both too small.
    CAIMapLayer layer;
    DrawTiles(layer, {"#.", ".#"});
    Parts parts;
    parts.push_back(std::make_unique<CAIMapLayer>());
    // True although no part comes out: the answer says that the layer was not in one piece, not
    // that there are parts to use.
    EXPECT_TRUE(layer.SplitIntoCompactLayers(parts, random));
    EXPECT_TRUE(parts.empty()) << "both groups are dropped and the output emptied";
}

TEST_F(AIMapGenCompactTest, PartsKeepTheirTilesInPlaceWithTheirWallBlocks)
{
    // Group 0 (columns 0-2, rows 0-1) comes first in row-major order; group 1 starts at
    // column 7, an odd column, so its grid starts at column 6 and its tiles at column 1.
    CAIMapLayer source(-1);
    DrawTiles(source,
              {
                  "###.......",
                  "###.......",
                  ".......###",
                  ".......###",
                  ".......###",
              },
              100.0f, 200.0f);
    // Heights differ between the tiles of a group, so a tile copied to the wrong place would show.
    // Group 1 runs from 7 * 3 + 2 = 23 to 9 * 3 + 4 = 31.
    for (const auto& [c, r] : TilePlaces(source))
        source.GetTile(c, r)->SetHeight(static_cast<float>(c * 3 + r));
    // Flags and distance must not reach the part; the masked word and AIMAP_NO_DISTANCE below
    // check that.
    source.GetTile(8, 3)->Word |= AIMAP_TILE_EDGE | AIMAP_TILE_CLOSED;
    source.GetTile(8, 3)->Distance = 3;
    // Each pair is packed into one word, the first value in the top 8 bits and the second in the
    // low 24. 255 fills the top byte and 0x123456 puts a different value into each of the other
    // three, so a wrong shift or mask would show.
    source.SetWallBlocks(source.GetTile(1, 1), {{7, 2}});
    source.SetWallBlocks(source.GetTile(9, 4), {{1, 0x123456}, {255, 5}});
    source.EnsureExtra(source.GetTile(7, 2)).SetWallDirection(9);

    Parts parts;
    ASSERT_TRUE(source.SplitIntoCompactLayers(parts, random));
    ASSERT_EQ(parts.size(), 2u);

    struct Expect
    {
        int32_t columns, rows;
        int32_t firstColumn, firstRow;
        std::vector<std::pair<int32_t, int32_t>> tiles;
    };
    // dx and dz are the spans between the outermost centres: group 0 reaches from z 0 in an even
    // column to 7.5 at (1, 1). Starting the grid at an even column keeps the parity of each tile's
    // column; otherwise the half-row shift of odd columns would move tiles by 2.5.
    const Expect expects[] = {
        // dx 10, dz 7.5: columns truncate(2.5) + 2, rows truncate(2) + 1.
        {4, 3, 0, 0, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        // dx 10, dz 12.5: columns 4, rows truncate(3) + 1; the new column 0 stays empty.
        {4, 4, 6, 2, {{1, 0}, {2, 0}, {3, 0}, {1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}},
    };
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const CAIMapLayer& part = *parts[i];
        const Expect& e = expects[i];
        EXPECT_EQ(part.ForceId, -1);
        EXPECT_EQ(part.Columns, e.columns);
        EXPECT_EQ(part.Rows, e.rows);
        EXPECT_FLOAT_EQ(part.OriginX, 100.0f + 5.0f * static_cast<float>(e.firstColumn));
        EXPECT_FLOAT_EQ(part.OriginZ, 200.0f + 5.0f * static_cast<float>(e.firstRow));
        EXPECT_EQ(TilePlaces(part), e.tiles);
        EXPECT_EQ(part.GetTileCount(), static_cast<int32_t>(e.tiles.size())) << "one record per tile";
        for (const auto& [c, r] : e.tiles)
        {
            const int32_t sc = c + e.firstColumn;
            const int32_t sr = r + e.firstRow;
            const CVector3 was = source.GetTilePosition(sc, sr);
            const CVector3 now = part.GetTilePosition(c, r);
            EXPECT_FLOAT_EQ(now.x, was.x) << c << "," << r;
            EXPECT_FLOAT_EQ(now.z, was.z) << c << "," << r;
            const CAIMapTile* tile = part.GetTile(c, r);
            EXPECT_EQ(tile->Word, source.GetTile(sc, sr)->Word & AIMAP_TILE_HEIGHT_MASK)
                << "the height code alone is carried";
            EXPECT_EQ(tile->Distance, AIMAP_NO_DISTANCE);
        }
    }
    // Bounds: tile centres widened by 2.5 in x and z, y the centres' heights.
    const CBoundingBox& b1 = parts[1]->Bounds;
    // Column 7 has its centre at 37.5 and column 9 at 47.5, which gives 35 to 50. In z the lowest
    // centre is (8, 2) at 10 and the highest, row 4 of an odd column, is at 22.5, which gives 7.5
    // to 25.
    EXPECT_FLOAT_EQ(b1.min.x, 100.0f + 35.0f);
    EXPECT_FLOAT_EQ(b1.max.x, 100.0f + 50.0f);
    EXPECT_FLOAT_EQ(b1.min.z, 200.0f + 7.5f);
    EXPECT_FLOAT_EQ(b1.max.z, 200.0f + 25.0f);
    // The tolerance covers the rounding of heights to codes.
    EXPECT_NEAR(b1.min.y, 23.0f, 0.01f);
    EXPECT_NEAR(b1.max.y, 31.0f, 0.01f);

    // Wall-block runs come along entry by entry, each ended again; wall directions do not.
    const CAIMapLayer& p0 = *parts[0];
    const CAIMapTileExtra* e0 = p0.GetTileExtra(p0.GetTile(1, 1));
    ASSERT_NE(e0, nullptr);
    EXPECT_EQ(e0->GetWallBlockStart(), 0u);
    EXPECT_EQ(e0->GetWallDirection(), 0);
    EXPECT_EQ(p0.WallBlocks, (std::vector<uint32_t>{(7u << 24) | 2u, AIMAP_NO_WALL_BLOCK}));
    EXPECT_EQ(p0.TileExtras.size(), 1u);
    const CAIMapLayer& p1 = *parts[1];
    const CAIMapTileExtra* e1 = p1.GetTileExtra(p1.GetTile(3, 2));
    ASSERT_NE(e1, nullptr);
    // 0 again, although the source holds another run: starts count within the part's own
    // WallBlocks list and are not copied from the source.
    EXPECT_EQ(e1->GetWallBlockStart(), 0u);
    EXPECT_EQ(p1.WallBlocks,
              (std::vector<uint32_t>{(1u << 24) | 0x123456u, (255u << 24) | 5u, AIMAP_NO_WALL_BLOCK}));
    EXPECT_EQ(p1.GetTileExtra(p1.GetTile(1, 0)), nullptr) << "a wall direction alone makes no extra";
    EXPECT_EQ(p1.TileExtras.size(), 1u);
}

TEST_F(AIMapGenCompactTest, GroupsNarrowerThanFiveUnitsAreDropped)
{
    // Beside a kept group (rows 0-1), a second group of the given shape from row 4 down.
    struct Case
    {
        const char* name;
        std::vector<std::string> second;
        bool kept;
    };
    // A group stays when its centres span at least 5 units both in x and in z. Two by two tiles
    // span 5 and 7.5 and stay. A single row has only the half-row shift of 2.5 in z, and a single
    // column has 0 in x. The number of tiles does not matter: five in a column go, four in an L
    // stay.
    const std::vector<Case> cases = {
        {"one column, many rows", {"#", "#", "#", "#", "#"}, false},
        {"one row, two columns (dz 2.5)", {"##"}, false},
        {"one row, three columns (dz 2.5)", {"###"}, false},
        {"two columns, two rows", {"##", "##"}, true},
        {"two groups of one column each", {"#.#", "#.#", "#.#"}, false},
        {"an L of four tiles (dx 5, dz 12.5)", {"#..", "#..", "##."}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> picture = {"###", "###", "...", "..."};
        picture.insert(picture.end(), c.second.begin(), c.second.end());
        CAIMapLayer layer;
        DrawTiles(layer, picture);
        Parts parts;
        ASSERT_TRUE(layer.SplitIntoCompactLayers(parts, random));
        // Groups are measured one by one: the two single columns would span 10 together, but each
        // spans 0 and both go.
        ASSERT_EQ(parts.size(), c.kept ? 2u : 1u);
        EXPECT_EQ(TilePlaces(*parts[0]).size(), 6u) << "the first group comes first";
        EXPECT_FLOAT_EQ(parts[0]->OriginZ, 0.0f);
        if (c.kept)
        {
            EXPECT_FLOAT_EQ(parts[1]->OriginZ, 20.0f);
        }
    }
}

// A part's grid is sized from its tiles' columns and rows, so no origin of the source loses
// a tile: here the right group's first row is reached only through its odd column and its
// last row only through its even one, which spans a whole number of rows between centres.
TEST_F(AIMapGenCompactTest, PartsKeepEveryTileAtAnyOrigin)
{
    struct Case
    {
        float originX, originZ;
    };
    // Fractions, negative values and large numbers round differently as floats, yet the grid sizes
    // expected below are the same for each origin.
    const Case cases[] = {
        {0.0f, 0.0f},   {0.0f, 1.11f},   {0.0f, 1.48f},    {3.3f, 4.07f},         {-20.0f, -1.85f},
        {0.5f, 10.73f}, {-7.0f, 55.87f}, {100.0f, 200.0f}, {-4096.25f, 12345.6f}, {777.7f, -777.7f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "origin " << c.originX << ", " << c.originZ);
        CAIMapLayer source;
        DrawTiles(source,
                  {
                      "##...#",
                      "##..##",
                      "....#.",
                  },
                  c.originX, c.originZ);
        Parts parts;
        ASSERT_TRUE(source.SplitIntoCompactLayers(parts, random));
        ASSERT_EQ(parts.size(), 2u);
        // Columns 4 and 5 take two and the third is spare. The three rows are all needed, with (5,
        // 0) in the first and (4, 2) in the last.
        EXPECT_EQ(parts[1]->Columns, 3);
        EXPECT_EQ(parts[1]->Rows, 3);

        // Every tile of the source stands in one part, at its old place.
        int32_t found = 0;
        for (const auto& [sc, sr] : TilePlaces(source))
        {
            const CVector3 was = source.GetTilePosition(sc, sr);
            for (const auto& part : parts)
                for (const auto& [pc, pr] : TilePlaces(*part))
                {
                    const CVector3 now = part->GetTilePosition(pc, pr);
                    // Tiles are matched by world position because each part's grid has its own
                    // origin. The tolerance allows for float rounding and is far below the 5 units
                    // between the closest centres.
                    if (std::fabs(now.x - was.x) < 0.01f && std::fabs(now.z - was.z) < 0.01f)
                        ++found;
                }
        }
        EXPECT_EQ(found, 8);
        // Together with the count above, this rules out further tiles beside the eight that were
        // matched.
        EXPECT_EQ(parts[0]->GetTileCount() + parts[1]->GetTileCount(), 8);
    }
}

TEST_F(AIMapGenCompactTest, ThreeGroupsComeOutInTheOrderOfTheirFirstTile)
{
    CAIMapLayer layer;
    // Going row by row, the first tiles met are (5, 0), (0, 1) and (3, 4), so the group on the
    // right comes out before the one on the left.
    DrawTiles(layer, {
                         ".....###",
                         "##...###",
                         "##......",
                         "........",
                         "...##...",
                         "...##...",
                     });
    Parts parts;
    ASSERT_TRUE(layer.SplitIntoCompactLayers(parts, random));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_FLOAT_EQ(parts[0]->OriginX, 20.0f) << "columns 5-7, from its even column 4";
    EXPECT_FLOAT_EQ(parts[0]->OriginZ, 0.0f);
    EXPECT_FLOAT_EQ(parts[1]->OriginX, 0.0f);
    EXPECT_FLOAT_EQ(parts[1]->OriginZ, 5.0f);
    // Column 3 is odd, so this grid starts at column 2, at x 10; row 4 puts it at z 20.
    EXPECT_FLOAT_EQ(parts[2]->OriginX, 10.0f);
    EXPECT_FLOAT_EQ(parts[2]->OriginZ, 20.0f);
}

TEST_F(AIMapGenCompactTest, ColoursComeFromTheSeededStream)
{
    CAIMapLayer layer;
    DrawTiles(layer, {"##..##", "##..##"});
    for (uint32_t seed : {1u, 777u})
    {
        SCOPED_TRACE(seed);
        random.Seed(seed);
        Parts parts;
        ASSERT_TRUE(layer.SplitIntoCompactLayers(parts, random));
        ASSERT_EQ(parts.size(), 2u);
        platform::CrtRandom expected(seed);
        for (const auto& part : parts)
        {
            // These three draws must stay in this order: the stream gives blue, then green, then
            // red, while Color holds red first. A draw runs from 0 to 32767, so the result lies
            // between 0 and 1.
            const float blue = static_cast<float>(expected.Next()) / 32767.0f;
            const float green = static_cast<float>(expected.Next()) / 32767.0f;
            const float red = static_cast<float>(expected.Next()) / 32767.0f;
            EXPECT_FLOAT_EQ(part->Color[0], red);
            EXPECT_FLOAT_EQ(part->Color[1], green);
            EXPECT_FLOAT_EQ(part->Color[2], blue);
            EXPECT_FLOAT_EQ(part->Color[3], 1.0f);
        }
    }

    // Without a stream the colours come from one seeded by the shared generator.
    {
        // The split takes one number from the shared generator and seeds a stream of its own with
        // it. The seeder repeats that one draw from the same seed, 31.
        platform::CrtSrand(31);
        Parts shared;
        ASSERT_TRUE(layer.SplitIntoCompactLayers(shared));
        platform::CrtRandom seeder(31);
        platform::CrtRandom expected(static_cast<uint32_t>(seeder.Next()));
        ASSERT_EQ(shared.size(), 2u);
        EXPECT_FLOAT_EQ(shared[0]->Color[2], static_cast<float>(expected.Next()) / 32767.0f);
    }

    // A dropped group draws its colour too: the part after it takes the third colour.
    CAIMapLayer gapped;
    DrawTiles(gapped, {"##.#..##", "##.#..##"});
    random.Seed(5);
    Parts parts;
    ASSERT_TRUE(gapped.SplitIntoCompactLayers(parts, random));
    ASSERT_EQ(parts.size(), 2u);
    platform::CrtRandom expected(5);
    // Six draws are skipped, three for the kept first group and three for the dropped column 3, so
    // the last group starts at the seventh.
    for (int i = 0; i < 6; ++i)
        expected.Next();
    EXPECT_FLOAT_EQ(parts[1]->Color[2], static_cast<float>(expected.Next()) / 32767.0f);
}

TEST_F(AIMapGenCompactTest, DynamicObjectFallingApartIsReportedByNameOrId)
{
    const std::string red = "<font color=\"#";
    const std::vector<std::string> twoGroups = {"##..##", "##..##"};
    // The lone column 4 spans 0 in x and is dropped, which leaves one part of two groups.
    const std::vector<std::string> oneKept = {"##..#.", "##..#."};
    // The manager below lives only inside the block, so the global is put back afterwards and
    // cannot be left pointing at it.
    CObjectManager* saved = gObjectManager;
    {
        ConsoleLogCapture console;
        CObjectManager manager;
        CBaseObject lift;
        std::snprintf(lift.Name, sizeof lift.Name, "%s", "Lift platform");
        lift.SetID(1234);

        struct Case
        {
            const char* name;
            int32_t forceId;
            const std::vector<std::string>* picture;
            size_t parts;
        };
        // A report needs a ForceId other than -1 and more than one part left after the dropping.
        // It gives the object's name when an object has that id, as with 1234, and the bare id
        // when none has, as with 4321.
        const Case cases[] = {
            {"named", 1234, &twoGroups, 2},
            {"gone", 4321, &twoGroups, 2},
            {"one part kept", 1234, &oneKept, 1},
            {"static layer", -1, &twoGroups, 2},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            CAIMapLayer layer(c.forceId);
            DrawTiles(layer, *c.picture);
            Parts parts;
            ASSERT_TRUE(layer.SplitIntoCompactLayers(parts, random));
            ASSERT_EQ(parts.size(), c.parts);
            for (const auto& part : parts)
                EXPECT_EQ(part->ForceId, c.forceId);
        }
        // The log is read once after the four cases, so the counts cover them together: one report
        // from "named", one from "gone" and none from the other two.
        console.Sync();
        const std::string log = console.ReadLogBody();
        EXPECT_EQ(CountText(log, "doesn't produce a compact map"), 2u) << log;
        EXPECT_EQ(CountText(log, "AI Map Error - dynamic object Lift platform doesn't produce a compact map"),
                  1u)
            << log;
        EXPECT_EQ(CountText(log, "AI Map Error - dynamic object id 4321 doesn't produce a compact map"), 1u)
            << log;
        const ConsoleRgb rgb = GetConsoleColourRgb(COLOR_RED);
        char font[32];
        std::snprintf(font, sizeof font, "<font color=\"#%02X%02X%02X\">", rgb.red, rgb.green, rgb.blue);
        EXPECT_EQ(CountText(log, std::string(font) + "AI Map Error"), 2u) << "in colour 1";
        // The object gives up its id while the manager still exists.
        lift.SetID(-1);
    }
    gObjectManager = saved;
}
