// Terrain tiles and cell records: defaults, template users, the text and binary forms
// through real files, the selection commands, and the per-tile height and ray queries.
#include "TerrainTestFixture.h"

#include "core/EngineGlobals.h"
#include "core/Vector.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/RenderingFeel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

using TerrainTileTest = TerrainTestFixture;

// Exercises terrain tiles and their cell records directly, without drawing: what a new tile holds,
// how cells count as users of templates, and how both survive the text and binary forms. Later
// tests edit vertices through the selection, then ask for heights and ray hits. Tiles come from
// the fixture's terrain, and a second tile usually serves as the reading side, so its defaults
// show which fields a record left alone. Grid snapping depends on the global rendering settings,
// which the test concerned swaps and restores.
TEST_F(TerrainTileTest, ANewTileIsFlatUnblendedAndTakesPartInTheAiMap)
{
    CTerrainTile* tile = Tile(2, 3);
    ASSERT_NE(tile, nullptr);
    for (int32_t k = 0; k < CTerrainTile::kVertexCount; ++k)
    {
        ASSERT_EQ(tile->vertices[k].height, 0.0f);
        ASSERT_EQ(tile->vertices[k].offsetX, 0);
        ASSERT_EQ(tile->vertices[k].offsetZ, 0);
        ASSERT_EQ(tile->blend[k], 128);
    }
    EXPECT_TRUE(tile->aiGround);
    EXPECT_TRUE(tile->aiArea);
    EXPECT_FALSE(tile->lowDetail);
    EXPECT_EQ(tile->GetSelection().GetCount(), 0);
    // The origin counts cells, not world units: 2 * 16 = 32 and 3 * 16 = 48.
    EXPECT_EQ(tile->originX, 32.0f);
    EXPECT_EQ(tile->originZ, 48.0f);
    EXPECT_NE(tile->GetGridCell(), nullptr);
    // The size is 3 flag bytes, 289 vertices of 6 bytes, 256 cells of 12 bytes and 289 blend
    // bytes: 3 + 1734 + 3072 + 289 = 5098.
    EXPECT_EQ(CTerrainTile::kBinarySize, 5098);
}

TEST_F(TerrainTileTest, CellTemplatesHoldOneUserAndLayerZeroDropsItsTurnBits)
{
    CTerrainCellRecord cell;
    cell.SetTemplates(7, 3);
    EXPECT_EQ(grass->GetUserCount(), 1);
    EXPECT_EQ(rock->GetUserCount(), 1);
    // Setting the templates a cell already holds must not count it a second time.
    cell.SetTemplates(7, 3);
    EXPECT_EQ(grass->GetUserCount(), 1);
    EXPECT_EQ(rock->GetUserCount(), 1);
    cell.flags = 0x1ff;
    // Template 0 clears the first layer and with it the lowest three flag bits, 0x1ff becoming
    // 0x1f8. A value of -1 leaves that layer as it is, so the second still holds 3.
    cell.SetTemplates(0, -1);
    EXPECT_EQ(cell.flags, 0x1ff & ~0x7);
    EXPECT_EQ(cell.layer1Template, 3);
    EXPECT_EQ(grass->GetUserCount(), 0);
    {
        // The inner scope ends the record's life, and its destructor gives the user back.
        CTerrainCellRecord other;
        other.SetTemplates(-1, 7);
        EXPECT_EQ(grass->GetUserCount(), 1);
    }
    EXPECT_EQ(grass->GetUserCount(), 0);
}

TEST_F(TerrainTileTest, BinaryCellIndexOutsideTheTableReadsAsEntryZero)
{
    // The table turns a stored index into a template id. Index 7 is past its 5 entries and falls
    // back to entry 0, while index 2 gives template 3. Since 7 is also a valid id, taking the
    // index for an id would show up as 7.
    const int32_t table[5] = {0, 7, 3, 0, 0};
    // The layout is little-endian: flags in bytes 0-1 (0x0241), the two layer indices in bytes 2-5
    // and 6-9, then one placement byte for each layer.
    uint8_t bytes[12] = {0x41, 0x02, 7, 0, 0, 0, 2, 0, 0, 0, 0x21, 0x43};
    CTerrainCellRecord cell;
    cell.ReadBinary(bytes, table, 5);
    EXPECT_EQ(cell.layer0Template, 0);
    EXPECT_EQ(cell.layer1Template, 3);
    EXPECT_EQ(cell.flags, 0x0241);
    EXPECT_EQ(cell.layer0Placement, 0x21);
    EXPECT_EQ(cell.layer1Placement, 0x43);
    // Writing needs the reverse table, from template id to index. The lost index 7 comes back as
    // 0, so byte 2 is changed in the expectation and the other 11 bytes must match the input.
    int32_t toIndex[CTemplateManager::kMaxTemplates] = {};
    toIndex[3] = 2;
    uint8_t written[12];
    cell.WriteBinary(written, toIndex);
    bytes[2] = 0;
    EXPECT_EQ(std::memcmp(written, bytes, 12), 0);
}

TEST_F(TerrainTileTest, TextFormRoundTripsThroughAFile)
{
    CTerrainTile* tile = Tile(0, 0);
    for (int32_t k = 0; k < CTerrainTile::kVertexCount; ++k)
    {
        // The products outgrow a byte on purpose of coverage: k = 19 gives 133, stored as -123,
        // and a blend at k = 52 gives 260, stored as 4. Both ends of each range thus pass through
        // the file.
        tile->vertices[k].height = static_cast<float>(k) * 0.3337f - 20.0f;
        tile->vertices[k].offsetX = static_cast<int8_t>(k * 7);
        tile->vertices[k].offsetZ = static_cast<int8_t>(-k * 3);
        tile->blend[k] = static_cast<uint8_t>(k * 5);
    }
    tile->GetCell(1, 2).SetTemplates(7, 3);
    tile->GetCell(1, 2).flags = 0x1c5;
    tile->GetCell(1, 2).layer0Placement = 0x5a;
    {
        // The scope closes the output file before its contents are read back.
        COutputFile out("tile", false, "txt", kMount);
        tile->WriteText(out);
    }
    // Text files end their lines the platform's way; the values are what counts.
    std::string text = ReadFileBytes(m_root / "tile.txt");
    std::erase(text, '\r');
    // A cell without templates writes an asterisk for each name.
    EXPECT_NE(text.find("\n0 0 0 0 0 0 * * 0 0 \n"), std::string::npos);
    // Templates are stored by name rather than id. Placement 0x5a is written as its low and high
    // four bits, 10 and 5.
    EXPECT_NE(text.find("3 1 1 1 0 0 grass_int rock_int 10 5 \n"), std::string::npos);

    CTerrainTile* copy = Tile(1, 0);
    CInputFile in("tile", false, "txt", kMount);
    ASSERT_TRUE(copy->ReadText(in));
    for (int32_t k = 0; k < CTerrainTile::kVertexCount; ++k)
    {
        // Heights lose digits in the text form; the tolerance allows for rounding to three
        // decimals. The integer fields must come back exactly.
        ASSERT_NEAR(copy->vertices[k].height, tile->vertices[k].height, 0.00051f);
        ASSERT_EQ(copy->vertices[k].offsetX, tile->vertices[k].offsetX);
        ASSERT_EQ(copy->vertices[k].offsetZ, tile->vertices[k].offsetZ);
        ASSERT_EQ(copy->blend[k], tile->blend[k]);
    }
    EXPECT_EQ(copy->GetCell(1, 2).layer0Template, 7);
    EXPECT_EQ(copy->GetCell(1, 2).layer1Template, 3);
    EXPECT_EQ(copy->GetCell(1, 2).flags, 0x1c5);
    EXPECT_EQ(copy->GetCell(1, 2).layer0Placement, 0x5a);
}

TEST_F(TerrainTileTest, TruncatedTextAndUnknownNamesKeepWhatTheTileHeld)
{
    WriteFileBytes(m_root / "short.txt",
                   "0 0 0 0 0 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ");
    CTerrainTile* tile = Tile(0, 0);
    // The file holds only zeros and ones, so a height of 9 shows whether a read that fails part
    // way has already written to the tile.
    tile->vertices[5].height = 9.0f;
    CInputFile in("short", false, "txt", kMount);
    EXPECT_FALSE(tile->ReadText(in));
    EXPECT_EQ(tile->vertices[5].height, 9.0f);

    WriteFileBytes(m_root / "cell.txt", "0 0 0 0 0 0 nothing_int rock_int 0 0 \n");
    CTerrainCellRecord cell;
    cell.SetTemplates(7, 0);
    CInputFile line("cell", false, "txt", kMount);
    // An unknown name is no read error: that layer keeps template 7, while the known name beside
    // it is still applied.
    EXPECT_TRUE(cell.ReadText(line));
    EXPECT_EQ(cell.layer0Template, 7);
    EXPECT_EQ(cell.layer1Template, 3);
}

TEST_F(TerrainTileTest, BinaryRecordsOfOlderVersionsKeepTheFieldsTheyLack)
{
    CTerrainTile* tile = Tile(0, 0);
    // All three flags are set against their defaults, so a field that was read can be told from
    // one that was left alone.
    tile->aiGround = false;
    tile->aiArea = false;
    tile->lowDetail = true;
    tile->vertices[17].height = 3.5f;
    tile->blend[17] = 9;
    tile->vertices[17].offsetX = -4;
    uint8_t record[CTerrainTile::kBinarySize];
    tile->WriteBinary(record, nullptr);
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(record[2], 1);

    CTerrainTile* v10 = Tile(1, 0);
    v10->ReadBinary(record, 10, nullptr, 0);
    EXPECT_FALSE(v10->aiGround);
    EXPECT_FALSE(v10->aiArea);
    EXPECT_TRUE(v10->lowDetail);
    EXPECT_EQ(v10->vertices[17].height, 3.5f);
    EXPECT_EQ(v10->blend[17], 9);
    EXPECT_EQ(v10->vertices[17].offsetX, -4);

    // Version 8: aiGround only, then the body; version 6: no flags and no blends.
    EXPECT_EQ(CTerrainTile::GetBinarySize(8), 5096);
    EXPECT_EQ(CTerrainTile::GetBinarySize(6), 4806);
    CTerrainTile* v8 = Tile(2, 0);
    // Skipping two bytes turns the record into the version 8 form. Its single flag byte is then
    // the one that holds 1 for lowDetail, and it is read as aiGround. The other two flags keep the
    // new tile's defaults.
    v8->ReadBinary(record + 2, 8, nullptr, 0);
    EXPECT_TRUE(v8->aiGround);
    EXPECT_TRUE(v8->aiArea);
    EXPECT_FALSE(v8->lowDetail);
    EXPECT_EQ(v8->vertices[17].height, 3.5f);
    CTerrainTile* v6 = Tile(3, 0);
    // Skipping all three flag bytes leaves the body. The record holds blend 9 for vertex 17, but
    // version 6 has no blends, so the default 128 stays.
    v6->ReadBinary(record + 3, 6, nullptr, 0);
    EXPECT_EQ(v6->vertices[17].height, 3.5f);
    EXPECT_EQ(v6->blend[17], 128);
    EXPECT_TRUE(v6->aiGround);
}

TEST_F(TerrainTileTest, SelectionCommandsClampOffsetsAndSnapHeights)
{
    CTerrainTile* tile = Tile(0, 0);
    EXPECT_EQ(tile->SelectVertex(4, 5), 1);
    EXPECT_EQ(tile->SelectVertex(4, 5), 0);
    // The selection numbers vertices with the second index first: (4, 5) is 5 * 17 + 4 = 89. The
    // vertex array has it at 4 * 17 + 5 = 73, so a selection entry cannot index the array
    // directly.
    EXPECT_EQ(tile->GetSelection()[0], 5 * 17 + 4);
    tile->SetVertexOffset(4, 5, 50, -50);
    // 50 + 100 and -50 - 100 leave the signed byte's range and stop at 127 and -128 instead of
    // wrapping.
    tile->ShiftSelection(100, -100);
    EXPECT_EQ(tile->vertices[4 * 17 + 5].offsetX, 127);
    EXPECT_EQ(tile->vertices[4 * 17 + 5].offsetZ, -128);

    CRenderingFeel rendering;
    rendering.Snap_to_grid = 1;
    rendering.Grid_size[1] = 0.5f;
    CRenderingFeel* saved = gEngineGlobals.RenderingFeel;
    gEngineGlobals.RenderingFeel = &rendering;
    tile->SetHeight(4, 5, 1.1f);
    tile->RaiseSelection(0.3f);
    gEngineGlobals.RenderingFeel = saved;
    // 1.1 + 0.3 = 1.4 lies between the steps 1.0 and 1.5. The lower step is expected, where
    // rounding to the nearest would give 1.5.
    EXPECT_EQ(tile->GetHeight(4, 5), 1.0f);
    EXPECT_EQ(tile->ToggleVertexSelection(4, 5), 0);
}

TEST_F(TerrainTileTest, HeightBoundsFollowOnlyChangesNearOrBeyondThem)
{
    CTerrainTile* tile = Tile(0, 0);
    tile->UpdateHeightBounds();
    // The bounds keep a margin of 1 on both sides, so even a flat tile has a box with some height.
    EXPECT_EQ(tile->GetGridCell()->rect.min.y, -1.0f);
    EXPECT_EQ(tile->GetGridCell()->rect.max.y, 1.0f);
    tile->SetHeight(0, 0, 10.0f);
    EXPECT_EQ(tile->GetGridCell()->rect.max.y, 11.0f);
    // Heights 5 and 6 lie well inside the range up to 10, so the upper bound stays at 10 + 1 = 11.
    tile->SetHeight(1, 1, 5.0f);
    tile->SetHeight(1, 1, 6.0f);
    EXPECT_EQ(tile->GetGridCell()->rect.max.y, 11.0f);
    EXPECT_FALSE(tile->IsGeometryValid());
}

TEST_F(TerrainTileTest, HeightsAndRaysOverATile)
{
    CTerrainTile* tile = Tile(0, 0);
    for (CTerrainVertex& vertex : tile->vertices)
        vertex.height = 5.0f;
    tile->UpdateHeightBounds();
    EXPECT_EQ(tile->GetHeightAt(37.0f, 91.0f), 5.0f);
    // The tile ends at x = 160; a point outside it gives 0, not the height of the nearest edge.
    EXPECT_EQ(tile->GetHeightAt(200.0f, 91.0f), 0.0f);

    for (CTerrainVertex& vertex : tile->vertices)
        vertex.height = 0.0f;
    tile->vertices[3 * 17 + 3].height = 4.0f; // h11 of cell (2, 2)
    tile->UpdateHeightBounds();
    // The point is the middle of cell (2, 2), which has one corner at 4 and three at 0. The result
    // 2 means the cell is split along the diagonal through the raised corner; the other diagonal
    // would give 0.
    EXPECT_NEAR(tile->GetHeightAt(25.0f, 25.0f), 2.0f, 1e-5f);

    const CVector3 down(0.0f, -1.0f, 0.0f);
    EXPECT_NEAR(tile->IntersectRay(CVector3(55.0f, 10.0f, 55.0f), down, 100.0f), 10.0f, 1e-4f);
    // The surface is hit only from above: a ray coming up from below passes through and gives -1,
    // the value for no hit.
    EXPECT_EQ(tile->IntersectRay(CVector3(55.0f, -10.0f, 55.0f), CVector3(0.0f, 1.0f, 0.0f), 100.0f), -1.0f);
    tile->GetCell(5, 5).SetHideBits(1);
    EXPECT_EQ(tile->IntersectRay(CVector3(55.0f, 10.0f, 55.0f), down, 100.0f), -1.0f);
    // Another cell is used because (5, 5) is now hidden. The third argument is the whole way, not
    // a direction: from height 10, a drop of 20 crosses the ground, while a drop of 10 ends
    // exactly on it and does not count.
    EXPECT_TRUE(tile->SegmentHitsTile(CVector3(75.0f, 10.0f, 75.0f), CVector3(0.0f, -20.0f, 0.0f)));
    EXPECT_FALSE(tile->SegmentHitsTile(CVector3(75.0f, 10.0f, 75.0f), CVector3(0.0f, -10.0f, 0.0f)));

    const float m[9] = {2, 3, 5, 7, 11, 13, 17, 19, 23};
    EXPECT_EQ(Determinant3x3(m),
              Determinant3x3(CVector3(2, 3, 5), CVector3(7, 11, 13), CVector3(17, 19, 23)));
    // By the first row: 2 * 6 - 3 * (-60) + 5 * (-54) = 12 + 180 - 270 = -78.
    EXPECT_EQ(Determinant3x3(m), -78.0f);
}

// The height of a point is that of the first cell, in (i, j) order over the 3 x 3 cells
// around it, whose square holds it: shown on a tile whose vertices lie at random heights
// and at offsets up to the largest either way, for points all over it, on and near the
// cell borders and just outside the tile.
TEST_F(TerrainTileTest, HeightAtIsThatOfTheFirstHoldingCellAroundThePoint)
{
    CTerrainTile* tile = Tile(1, 2);
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> offset(-128, 127);
    std::uniform_real_distribution<float> height(-50.0f, 50.0f);
    for (int32_t k = 0; k < CTerrainTile::kVertexCount; ++k)
    {
        // Each vertex gets at least one extreme offset, in a pattern of three, so neighbouring
        // cells overlap or pull apart strongly and the search order matters.
        const int32_t pick = k % 3;
        tile->vertices[k].offsetX = int8_t(pick == 0 ? -128 : pick == 1 ? 127 : offset(random));
        tile->vertices[k].offsetZ = int8_t(pick == 2 ? -128 : pick == 0 ? 127 : offset(random));
        tile->vertices[k].height = height(random);
    }
    const float cell = gTerrainCellSize;
    // The plain search that GetHeightAt must agree with. The cast drops the fraction, and the
    // loops are cut to the tile: a point at 16.5 cells gives ci = 16 and leaves only i = 15. With
    // no holding cell the height is 0.
    const auto reference = [&](float x, float z)
    {
        const auto ci = static_cast<int32_t>(x * (1.0f / cell) - tile->originX);
        const auto cj = static_cast<int32_t>(z * (1.0f / cell) - tile->originZ);
        for (int32_t i = std::max(ci - 1, 0); i <= std::min(ci + 1, CTerrainTile::kCellsPerSide - 1); ++i)
            for (int32_t j = std::max(cj - 1, 0); j <= std::min(cj + 1, CTerrainTile::kCellsPerSide - 1); ++j)
                if (tile->IsPointInCell(i, j, x, z))
                    return tile->GetCellHeight(i, j, x, z);
        return 0.0f;
    };
    const float lowX = (tile->originX - 0.5f) * cell;
    const float lowZ = (tile->originZ - 0.5f) * cell;
    // 17 cells starting half a cell before the tile cover -0.5 to 16.5, so points fall outside on
    // every side.
    const float span = (CTerrainTile::kCellsPerSide + 1.0f) * cell;
    std::uniform_real_distribution<float> along(0.0f, span);
    std::uniform_real_distribution<float> near(-0.3f, 0.3f);
    int32_t held = 0;
    for (int32_t n = 0; n < 20000; ++n)
    {
        float x = lowX + along(random);
        float z = lowZ + along(random);
        if (n % 2 == 1)
        {
            // Within a few tenths of a cell of a vertex line, where neighbours overlap.
            x = (std::round(x / cell) + near(random)) * cell;
            z = (std::round(z / cell) + near(random)) * cell;
        }
        const float expected = reference(x, z);
        // Counts the points that found a cell, taking a height other than 0 as the sign. The
        // minimum at the end keeps the test from passing mostly on 0 == 0.
        held += expected != 0.0f ? 1 : 0;
        ASSERT_EQ(tile->GetHeightAt(x, z), expected) << x << ", " << z;
    }
    EXPECT_GT(held, 15000);
}
