// The AI-map layer's tile queries (grid look-up, tile centres, world points to tiles, steps to
// neighbours, extras, direction codes) and its debug drawing: the eight steps in order with
// their colours and sizes, and on the OpenGL device a disabled layer's tiles drawn faint.
#include "world/AIMap.h"
#include "render/Material.h"
#include "render/VertexBuffer.h"
#include "tests/render/GlTestDevice.h"
#include "world/Pathfinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace aimapqueriestest
{
// A layer of the given size whose every place holds a tile, heights spread over 0..100.
CAIMapLayer* Filled(CAIMap& map, int32_t columns, int32_t rows, float originX, float originZ)
{
    // The height limits are globals, so both fixtures save them before a test and put them back
    // afterwards.
    gAIMapMinHeight = 0.0f;
    gAIMapMaxHeight = 100.0f;
    CAIMapLayer* layer = map.AddLayer(columns, rows, originX, originZ);
    // Places are filled row by row, and the height varies with both indices: tile (1, 2) gets 7 +
    // 6 = 13.
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            layer->AddTile(c, r)->SetHeight(static_cast<float>((c * 7 + r * 3) % 100));
    layer->FitBounds();
    return layer;
}

// What the pool ends while the drawing runs: vertices with their colours and the material.
class DrawCapture : public IMeshDataPoolSink
{
public:
    // Values are copied out rather than pointers kept, so a test can still read them once the
    // frame is over.
    struct Object
    {
        int32_t format = 0;
        std::vector<CVector3> positions;
        std::vector<uint32_t> colours;
        float pointSize = 0.0f;
        float colour[4] = {};
        uint8_t blendRow = 0;
    };
    void OnObject(const MeshDataPoolObject& object) override
    {
        Object copy;
        copy.format = object.format;
        // The stride comes from the object's total size, so 64 bytes for 4 vertices give 16 each.
        // Zero vertices would divide by zero, hence the guard; the loop then does not run.
        const int32_t stride = object.vertexCount > 0 ? object.vertexBytes / object.vertexCount : 0;
        for (int32_t i = 0; i < object.vertexCount; ++i)
        {
            // A vertex starts with x, y and z as 4-byte floats, and a colour, if there is one,
            // follows at byte 12. Copying with memcpy avoids assuming any alignment of the raw
            // bytes.
            const uint8_t* v = object.vertices + static_cast<size_t>(i) * static_cast<size_t>(stride);
            CVector3 p;
            std::memcpy(&p.x, v, 4);
            std::memcpy(&p.y, v + 4, 4);
            std::memcpy(&p.z, v + 8, 4);
            copy.positions.push_back(p);
            // Without this flag the colour list stays empty, so the tests' checks on
            // colours.size() also prove that the vertices carried colours.
            if (object.format & VERTEX_COLOR)
            {
                uint32_t colour = 0;
                std::memcpy(&colour, v + 12, 4);
                copy.colours.push_back(colour);
            }
        }
        copy.pointSize = object.material->pointSize;
        // Copies the four floats of the first parameter vector. The box is checked through this
        // material colour, not through vertex colours.
        std::memcpy(copy.colour, object.material->parameters.vectors[0], sizeof copy.colour);
        copy.blendRow = object.material->blendRow;
        objects.push_back(std::move(copy));
    }
    std::vector<Object> objects;
};
} // namespace aimapqueriestest

using namespace aimapqueriestest;

class AIMapQueriesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedMin = gAIMapMinHeight;
        m_savedMax = gAIMapMaxHeight;
    }
    void TearDown() override
    {
        gAIMapMinHeight = m_savedMin;
        gAIMapMaxHeight = m_savedMax;
    }
    CAIMap map;

private:
    float m_savedMin = 0.0f;
    float m_savedMax = 0.0f;
};

TEST_F(AIMapQueriesTest, GetTileAnswersNullOutsideTheGridWithoutTouchingIt)
{
    CAIMapLayer* layer = Filled(map, 5, 4, 0.0f, 0.0f);
    // Index 2 + 1 * 5 = 7 makes a hole at column 2, row 1, which the case {2, 1, false} looks up.
    layer->Grid[2 + 1 * 5] = nullptr;
    // Compared with the grid at the end, so a look-up that filled or cleared a place would fail
    // the test.
    const std::vector<CAIMapTile*> before = layer->Grid;
    struct Case
    {
        int32_t column;
        int32_t row;
        bool tile;
    };
    // Column 5 of row 0 would be index 5, a valid index that belongs to (0, 1). A range check on
    // the index alone would therefore pass it; column and row have to be checked separately.
    const Case cases[] = {{-1, 0, false}, {5, 0, false},  {0, 4, false},  {0, -1, false}, {5, 4, false},
                          {0, 0, true},   {4, 3, true},   {2, 1, false},  {4, 0, true},   {-1, -1, false}};
    for (const Case& c : cases)
    {
        const CAIMapTile* tile = layer->GetTile(c.column, c.row);
        EXPECT_EQ(tile != nullptr, c.tile) << c.column << ", " << c.row;
        if (tile)
        {
            EXPECT_EQ(tile, layer->Grid[static_cast<size_t>(c.column + c.row * 5)]);
        }
    }
    EXPECT_EQ(layer->Grid, before);
}

TEST_F(AIMapQueriesTest, TileCentresStandAtTheirHeightOrAtTheLayersTop)
{
    CAIMapLayer* layer = Filled(map, 4, 4, 10.0f, -20.0f);
    layer->Grid[1 + 2 * 4] = nullptr;
    // Set after Filled has fitted the box. The highest tile here is 3 * 7 + 3 * 3 = 30, so 123
    // cannot be mistaken for a tile's height.
    layer->Bounds.max.y = 123.0f;
    // Centres are x = 10 + 5 * column + 2.5 and z = -20 + 5 * row, plus 2.5 for odd columns. Tile
    // (3, 3) gives 27.5 and -20 + 15 + 2.5 = -2.5. Column -1 counts as odd too, so its z is -17.5.
    // The flag top marks holes and places outside the grid, which have no tile to take a height
    // from.
    struct Case
    {
        int32_t column;
        int32_t row;
        float x;
        float z;
        bool top;
    };
    // Odd columns sit half a tile further along z.
    const Case cases[] = {{0, 0, 12.5f, -20.0f, false}, {1, 0, 17.5f, -17.5f, false}, {3, 3, 27.5f, -2.5f, false},
                          {1, 2, 17.5f, -7.5f, true},   {-1, 0, 7.5f, -17.5f, true},   {4, 1, 32.5f, -15.0f, true},
                          {2, 9, 22.5f, 25.0f, true}};
    for (const Case& c : cases)
    {
        CVector3 p(-1.0f, -1.0f, -1.0f);
        // This overload writes into the caller's vector and returns a reference to that same
        // vector, not to a temporary.
        const CVector3& answered = layer->GetTilePosition(p, c.column, c.row);
        EXPECT_EQ(&answered, &p);
        EXPECT_EQ(p.x, c.x) << c.column << ", " << c.row;
        EXPECT_EQ(p.z, c.z) << c.column << ", " << c.row;
        const float height = c.top ? 123.0f : layer->GetTile(c.column, c.row)->GetHeight();
        EXPECT_EQ(p.y, height) << c.column << ", " << c.row;
    }
}

TEST_F(AIMapQueriesTest, EveryTileCentreLeadsBackToItsTile)
{
    for (const float origin : {0.0f, -12.5f, 37.25f})
    {
        CAIMapLayer* layer = Filled(map, 9, 7, origin, -origin * 0.5f);
        for (int32_t r = 0; r < layer->Rows; ++r)
            for (int32_t c = 0; c < layer->Columns; ++c)
            {
                // No tile has a negative index, so an output that PositionToTile left unwritten
                // would show up as -7.
                int32_t column = -7;
                int32_t row = -7;
                layer->PositionToTile(layer->GetTilePosition(c, r), column, row);
                EXPECT_EQ(column, c) << origin;
                EXPECT_EQ(row, r) << origin;
            }
        // Points a little off the centre stay in the tile; truncation goes towards zero, so
        // up to a tile before the origin still gives column 0.
        int32_t column = 0;
        int32_t row = 0;
        const CVector3 centre = layer->GetTilePosition(3, 2);
        // A tile reaches 2.5 units from its centre along x and z, so 2.4 stays just inside. In x
        // that is 17.5 + 2.4 = 19.9 from the origin, and 19.9 / 5 = 3.98 gives column 3.
        layer->PositionToTile(CVector3(centre.x + 2.4f, 0.0f, centre.z - 2.4f), column, row);
        EXPECT_EQ(column, 3);
        EXPECT_EQ(row, 2);
        // -4 / 5 = -0.8 truncates to 0, where rounding down would give -1.
        layer->PositionToTile(CVector3(origin - 4.0f, 0.0f, -origin * 0.5f), column, row);
        EXPECT_EQ(column, 0);
        EXPECT_EQ(row, 0);
    }
}

TEST_F(AIMapQueriesTest, StepsFollowTheColumnsParity)
{
    struct Case
    {
        int32_t column;
        int32_t row;
        int32_t direction;
        int32_t toColumn;
        int32_t toRow;
    };
    // Directions 0 and 3 change the row alone, 1 and 2 go one column down, 4 and 5 one column up.
    // Since odd columns sit half a tile further along z, a sideways step from an even column lands
    // in row r - 1 or r, and from an odd one in r or r + 1: direction 1 takes (2, 5) to (1, 4) but
    // (3, 5) to (2, 5).
    const Case cases[] = {
        {2, 5, 0, 2, 4}, {2, 5, 1, 1, 4}, {2, 5, 2, 1, 5}, {2, 5, 3, 2, 6}, {2, 5, 4, 3, 5}, {2, 5, 5, 3, 4},
        {3, 5, 0, 3, 4}, {3, 5, 1, 2, 5}, {3, 5, 2, 2, 6}, {3, 5, 3, 3, 6}, {3, 5, 4, 4, 6}, {3, 5, 5, 4, 5},
    };
    for (const Case& c : cases)
    {
        int32_t column = c.column;
        int32_t row = c.row;
        CAIMapLayer::StepToNeighbour(column, row, c.direction);
        EXPECT_EQ(column, c.toColumn) << c.column << " " << c.direction;
        EXPECT_EQ(row, c.toRow) << c.column << " " << c.direction;
        // The opposite direction leads back.
        CAIMapLayer::StepToNeighbour(column, row, (c.direction + 3) % 6);
        // After a sideways step the way back starts from a column of the other parity, so both
        // sets of offsets must agree: (3, 5) goes by 4 to (4, 6), and 1 from there returns to (3,
        // 5).
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(row, c.row);
    }
    // Neighbours are one tile apart: 5 units between centres.
    CAIMapLayer* layer = Filled(map, 6, 6, 0.0f, 0.0f);
    // Columns 2 and 3 cover both parities, and starting at row 2 keeps the neighbours inside the 6
    // by 6 grid.
    for (int32_t d = 0; d < 6; ++d)
        for (const int32_t c0 : {2, 3})
        {
            int32_t c = c0;
            int32_t r = 2;
            CAIMapLayer::StepToNeighbour(c, r, d);
            CVector3 a = layer->GetTilePosition(c0, 2);
            CVector3 b = layer->GetTilePosition(c, r);
            // Heights differ between tiles, so the distance is taken in x and z alone. Within a
            // column it is 5; sideways it is 5 in x and 2.5 in z, the root of 25 + 6.25.
            EXPECT_NEAR(std::hypot(a.x - b.x, a.z - b.z), c0 == c ? 5.0f : std::sqrt(31.25f), 1e-4f) << d;
        }
}

TEST_F(AIMapQueriesTest, ExtrasAndDirectionCodes)
{
    CAIMapLayer* layer = Filled(map, 2, 2, 0.0f, 0.0f);
    EXPECT_EQ(layer->GetTileExtra(layer->GetTile(0, 0)), nullptr);
    EXPECT_EQ(layer->GetTileExtra(nullptr), nullptr);
    CAIMapTileExtra& extra = layer->EnsureExtra(layer->GetTile(1, 1));
    EXPECT_EQ(extra.Flags, 0xFFFFFF00u);
    EXPECT_EQ(extra.FirstBridge, nullptr);
    EXPECT_EQ(layer->GetTileExtra(layer->GetTile(1, 1)), &extra);
    // The first extra gets index 1, because 0 is what a tile without an extra holds, as the fresh
    // tile below shows.
    EXPECT_EQ(layer->GetTile(1, 1)->ExtraIndex, 1);
    CAIMapTile fresh;
    EXPECT_EQ(fresh.Word, 0u);
    EXPECT_EQ(fresh.ExtraIndex, 0);
    EXPECT_EQ(fresh.Distance, 255);
    EXPECT_EQ(fresh.ObstacleFlags, 0);

    struct Case
    {
        float x;
        float y;
        int code;
    };
    // Codes rise with the angle: 1 just past minus half a turn, 128 at angle 0, 255 at plus half a
    // turn. The tiny negative y in the fifth case moves -x across that jump, from 255 to 1. A zero
    // vector has no direction and gets 128, the same as +x.
    const Case cases[] = {{1.0f, 0.0f, 128}, {-1.0f, 0.0f, 255}, {0.0f, 1.0f, 192}, {0.0f, -1.0f, 65},
                          {-1.0f, -1e-7f, 1}, {0.0f, 0.0f, 128}};
    for (const Case& c : cases)
        EXPECT_EQ(EncodeDirectionByte(c.x, c.y), c.code) << c.x << ", " << c.y;
    // The pathfinder's table decodes a code back to its direction; 128 is the angle 0.
    CPathfinder pathfinder;
    const auto& table = CPathfinder::GetDirectionTable();
    EXPECT_FLOAT_EQ(table[128][0], 1.0f);
    EXPECT_NEAR(table[128][1], 0.0f, 1e-6f);
    EXPECT_EQ(table[0][0], 0.0f);
    // Starts at 1 since entry 0 has no direction to encode back.
    for (int code = 1; code < 256; code += 17)
        EXPECT_EQ(EncodeDirectionByte(table[code][0], table[code][1]), code) << code;
}

// ---- Drawing ---------------------------------------------------------------------------------

class AIMapDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before anything can fail, because gtest runs TearDown even when SetUp has failed.
        m_savedMin = gAIMapMinHeight;
        m_savedMax = gAIMapMaxHeight;
        device.Start("aimapdraw", kScreen, kScreen);
        // A fatal assertion inside Start leaves just that function, so SetUp has to ask for it and
        // stop before it configures the pool.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(gMeshDataPool.Configure(4096, 32));
    }
    void TearDown() override
    {
        // The sink is a local of the test body and is gone by now, so the global pool must not
        // keep its pointer.
        gMeshDataPool.SetSink(nullptr);
        device.Stop();
        gAIMapMinHeight = m_savedMin;
        gAIMapMaxHeight = m_savedMax;
    }

    // One frame looking down on the layer with (x, z) at the middle of the screen.
    void Frame(const CAIMapLayer& layer, float x, float z)
    {
        device.Frame(kHalf, GlTestDevice::TopView(-x, -z), [&] { layer.DrawDebug(); });
    }

    static constexpr int kScreen = 64;
    static constexpr float kHalf = 32.0f;
    GlTestDevice device;
    CAIMap map;

private:
    float m_savedMin = 0.0f;
    float m_savedMax = 0.0f;
};

TEST_F(AIMapDrawTest, TheEightStepsDrawInOrderWithTheirColoursAndSizes)
{
    CAIMapLayer* other = Filled(map, 2, 2, 40.0f, 0.0f);
    CAIMapLayer* layer = Filled(map, 3, 2, 0.0f, 0.0f);
    // Emptying column 2 leaves four tiles, drawn in the order (0, 0), (1, 0), (0, 1), (1, 1). The
    // colour indices further down rely on that order.
    for (int32_t r = 0; r < 2; ++r)
        layer->Grid[static_cast<size_t>(2 + r * 3)] = nullptr;
    layer->Color[0] = 0.5f;
    layer->Color[1] = 1.0f;
    layer->Color[2] = 0.0f;
    layer->GetTile(0, 1)->Word |= AIMAP_TILE_CLOSED;
    layer->GetTile(1, 0)->Word |= AIMAP_TILE_EDGE;
    layer->EnsureExtra(layer->GetTile(0, 0)).SetWallDirection(EncodeDirectionByte(0.0f, 1.0f));
    layer->AddBridge(layer->GetTile(1, 1), other, 0, 0);
    // The first number of an entry is a direction: 3 points to the neighbour at +z and 0 to the
    // one at -z, which gives the two opposite lines checked in step 8.
    layer->SetWallBlocks(layer->GetTile(1, 0), {{3, 0}, {0, 1}});
    CAIMapLayerLink& link = layer->AddLayerLink(other, 0, 1, 1, 0, 0);
    link.Color[1] = 0.0f;
    // With -1 for its tiles this link adds a line in step 4 but no point in step 5.
    layer->AddLayerLink(other, 0, -1, -1, -1, -1).Color[0] = 0.0f;
    // Filled fitted the box while column 2 still had its tiles, so it is fitted again.
    layer->FitBounds();

    DrawCapture capture;
    gMeshDataPool.SetSink(&capture);
    Frame(*layer, 5.0f, 2.5f);
    const auto& o = capture.objects;
    // Fatal on purpose: the checks below index all eight objects.
    ASSERT_EQ(o.size(), 8u);
    // 1. The box in the layer's colour.
    EXPECT_EQ(o[0].positions.size(), 8u);
    EXPECT_EQ(o[0].colour[0], 0.5f);
    EXPECT_EQ(o[0].colour[2], 0.0f);
    // 2. Four tiles in grid order: searched blue, edge darker, the rest in the colour.
    ASSERT_EQ(o[1].colours.size(), 4u);
    EXPECT_EQ(o[1].pointSize, 5.0f);
    EXPECT_EQ(o[1].blendRow, 4) << "alpha-blended";
    // Colours are packed as alpha, red, green, blue from the top byte, and fractions are cut: 0.5
    // * 255 = 127.5 becomes 0x7F. For the edge tile 0.35 * 255 = 89.25 gives 0x59 and 0.7 * 255 =
    // 178.5 gives 0xB2.
    EXPECT_EQ(o[1].colours[0], 0xFF7FFF00u);
    EXPECT_EQ(o[1].colours[1], 0xFF59B200u) << "edge tile: 0.7 of the colour";
    EXPECT_EQ(o[1].colours[2], 0xFF0000FFu) << "searched tile";
    EXPECT_EQ(o[1].colours[3], 0xFF7FFF00u);
    EXPECT_EQ(o[1].positions[1].x, 7.5f);
    EXPECT_EQ(o[1].positions[1].y, layer->GetTile(1, 0)->GetHeight());
    // 3. The wall direction (+z) two units long.
    ASSERT_EQ(o[2].positions.size(), 2u);
    EXPECT_EQ(o[2].colours[0], 0xFF0000FFu);
    // Code 192 decodes to a hair past +z.
    EXPECT_NEAR(o[2].positions[1].z - o[2].positions[0].z, 2.0f, 1e-3f);
    // One code step is about 1.4 degrees, which shifts the end of a two-unit line by roughly 0.05.
    EXPECT_NEAR(o[2].positions[1].x, o[2].positions[0].x, 0.05f);
    // 4. Both links between the boxes' centres, in their colours.
    ASSERT_EQ(o[3].colours.size(), 4u);
    EXPECT_EQ(o[3].pointSize, 5.0f);
    EXPECT_EQ(o[3].colours[0], 0xFFFF00FFu);
    // Two vertices per link, so the second link starts at index 2.
    EXPECT_EQ(o[3].colours[2], 0xFF00FFFFu);
    EXPECT_EQ(o[3].positions[1].x, other->Bounds.GetCenter().x);
    // 5. The one link tile that is set.
    ASSERT_EQ(o[4].positions.size(), 1u);
    EXPECT_EQ(o[4].pointSize, 10.0f);
    // Alpha 0x3F is a quarter, 0.25 * 255 = 63.75 cut to 63; the bridge's 0x7F is a half.
    EXPECT_EQ(o[4].colours[0], 0x3FFF0000u);
    // 6. The bridge, to the other layer's tile.
    ASSERT_EQ(o[5].colours.size(), 2u);
    EXPECT_EQ(o[5].pointSize, 3.0f);
    EXPECT_EQ(o[5].colours[0], 0x7FFF0000u);
    // The other layer's origin 40 plus half a tile, the centre of its tile (0, 0).
    EXPECT_EQ(o[5].positions[1].x, 42.5f);
    // 7. The tile with a wall-block run, 8. a short line per entry away from its neighbour.
    ASSERT_EQ(o[6].positions.size(), 1u);
    EXPECT_EQ(o[6].pointSize, 14.0f);
    EXPECT_EQ(o[6].colours[0], 0x3FFF0000u);
    ASSERT_EQ(o[7].positions.size(), 4u);
    EXPECT_EQ(o[7].pointSize, 3.0f);
    EXPECT_EQ(o[7].colours[0], 0x3F00FF00u);
    EXPECT_NEAR(o[7].positions[1].z - o[7].positions[0].z, -1.5f, 1e-4f) << "away from the neighbour at +z";
    EXPECT_NEAR(o[7].positions[3].z - o[7].positions[2].z, 1.5f, 1e-4f) << "away from the neighbour at -z";

    // A route-marked, forced layer: a white box and smaller tiles.
    capture.objects.clear();
    layer->routeMark = 1;
    layer->ForceId = 9;
    layer->Enabled = 0;
    Frame(*layer, 5.0f, 2.5f);
    ASSERT_GE(capture.objects.size(), 2u);
    EXPECT_EQ(capture.objects[0].colour[0], 1.0f);
    EXPECT_EQ(capture.objects[0].colour[2], 1.0f);
    EXPECT_EQ(capture.objects[1].pointSize, 3.0f);
    // 0.3 * 255 = 76.5 is cut to 76, or 0x4C. The searched tile keeps its blue and changes in
    // alpha alone.
    EXPECT_EQ(capture.objects[1].colours[0] >> 24, 76u) << "alpha 0.3 when disabled";
    EXPECT_EQ(capture.objects[1].colours[2], 0x4C0000FFu);

    // A layer with an empty box is out of view: nothing.
    capture.objects.clear();
    layer->Bounds.Reset();
    Frame(*layer, 5.0f, 2.5f);
    EXPECT_TRUE(capture.objects.empty());
}

TEST_F(AIMapDrawTest, ADisabledLayersTilesDrawFaint)
{
    // One white tile at (2.5, 0) seen from above, point size 5.
    gAIMapMinHeight = 0.0f;
    gAIMapMaxHeight = 10.0f;
    CAIMapLayer* layer = map.AddLayer(1, 1, 0.0f, 0.0f);
    layer->AddTile(0, 0)->SetHeight(5.0f);
    layer->FitBounds();
    Frame(*layer, 2.5f, 0.0f);
    // The tile's centre is in the middle of the 64-pixel screen. A point of size 5 reaches about
    // 2.5 pixels from there, so (20, 20) stays background. The layer's colour is never set here,
    // so white is its default.
    const uint32_t bright = device.Pixel(32, 32);
    EXPECT_EQ(bright, 0xFFFFFFu);
    EXPECT_EQ(device.Pixel(20, 20), 0u) << "away from the tile";

    layer->Enabled = 0;
    Frame(*layer, 2.5f, 0.0f);
    const uint32_t faint = device.Pixel(32, 32);
    for (int shift = 0; shift < 24; shift += 8)
    {
        const uint32_t channel = (faint >> shift) & 0xFFu;
        // White at alpha 0.3 over the black background leaves 0.3 * 255 = 76.5 in red, green and
        // blue alike; the margin of 3 allows for rounding on the device.
        EXPECT_NEAR(static_cast<double>(channel), 0.3 * 255.0, 3.0) << "channel at bit " << shift;
    }
}
