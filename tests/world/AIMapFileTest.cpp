// "aimap.data": a map of every record kind saved and loaded again keeps its layers, tiles,
// heights, extras, bridges, links, wall blocks and octree, with the search marks cleared and
// every layer enabled; what no grid entry or chain reaches is not written; old versions and
// damaged files are logged once in red and leave the map empty.
#include "world/AIMap.h"
#include "../core/ConsoleLogCapture.h"
#include "AIMapSamples.h"
#include "TestFiles.h"
#include "files/FileSystem.h"
#include "world/Pathfinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace aimapfiletest
{
// The map in its file form without touching the disk, for comparing two maps byte by byte or
// damaging the bytes.
std::vector<uint8_t> Bytes(const CAIMap& map)
{
    std::vector<uint8_t> out;
    map.Write(out);
    return out;
}

// The "<font color=...>" the console log gives a colour.
std::string FontOf(int32_t colour)
{
    const ConsoleRgb rgb = GetConsoleColourRgb(colour);
    // The result is 22 characters and a terminator, so 32 bytes are enough for channels of two hex
    // digits.
    char text[32];
    std::snprintf(text, sizeof text, "<font color=\"#%02X%02X%02X\">", rgb.red, rgb.green, rgb.blue);
    return text;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count as well: "aa"
    // is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A file written field by field, so that a case can damage one field. Two layers: layer 0
// holds two tiles in a 2 x 1 grid with an extra, a bridge to layer 1, a wall-block run and a
// link; layer 1 holds one tile.
struct RawTile
{
    uint32_t word;
    uint16_t extraIndex;
    uint8_t distance;
};
struct RawLayer
{
    int32_t columns = 2;
    int32_t rows = 1;
    // The marker is -2 because -1 is itself a wrong count that a case wants to write.
    int32_t gridCount = -2; // -2: the grid's own size
    // Tile numbers, row by row, -1 where a cell has no tile. There must be columns * rows of them.
    std::vector<int32_t> grid{0, 1};
    // The first number is the layer the bridge leads to and the last is the next bridge of the
    // chain, -1 at its end.
    std::vector<std::vector<int32_t>> bridges{{1, 0, 0, -1}};
    std::vector<uint32_t> wallBlocks{0x00000002u, 0x00FFFFFFu};
    std::vector<std::vector<int32_t>> links{{1, 0, 0, 0, 0, 0, 0}}; // layer, group, reverse, 4 tiles
    std::vector<RawTile> tiles{{100, 1, 3}, {200, 0, 255}};
    // The first number is the extra's bridge. The flags hold the start of its wall-block run from
    // bit 8 up, here 0, which must lie inside wallBlocks.
    std::vector<std::pair<int32_t, uint32_t>> extras{{0, (0u << 8) | 7u}};
    int32_t forceId = -1;
    // Counts written instead of the arrays' sizes (-2: the size).
    int32_t bridgeCount = -2;
    // These let a case claim more or fewer records than follow, while the arrays themselves stay
    // as they are.
    int32_t wallBlockCount = -2;
    int32_t linkCount = -2;
    int32_t tileCount = -2;
    int32_t extraCount = -2;
};
struct RawMap
{
    char magic[6] = {'a', 'i', 'm', 'a', 'p', '\0'};
    int32_t version = 13;
    int32_t layerGroups = 1;
    int32_t wallPaths = 3;
    int32_t layerCount = -2; // -2: the number of layers
    std::vector<RawLayer> layers{RawLayer(), RawLayer()};
    // Layer numbers that the octree nodes refer to by range; -1 is an allowed empty entry.
    std::vector<int32_t> octreeLayers{0, 1, -1};
    // A node is ten numbers: two that describe its range in octreeLayers, then eight children,
    // where 0 means none. A child must have a higher number than its parent, so node 0 may name
    // node 1 but not the other way round. Node 1 covers the three entries from 0.
    std::vector<std::vector<int32_t>> octreeNodes{{0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 3, 0, 0, 0, 0, 0, 0, 0, 0}};

    // Both layers start out as the same RawLayer, and here the second is cut down to a single
    // tile. Its link names layer 0 and reverse index 0, and layer 0's link names layer 1 and
    // reverse index 0, so the two point at each other.
    RawMap()
    {
        RawLayer& second = layers[1];
        second.columns = 1;
        second.grid = {0};
        second.bridges.clear();
        second.wallBlocks.clear();
        second.links = {{0, 0, 0, 0, 0, 0, 0}};
        second.tiles = {{300, 0, 1}};
        second.extras.clear();
    }

    // The order of the writes is the file format, and nothing is aligned or padded. Values go out
    // in the machine's own byte order. With the defaults the file has 46 bytes of header, 182 and
    // 139 for the layers and 100 for the octree, 467 in all.
    std::vector<uint8_t> Encode() const
    {
        std::vector<uint8_t> out;
        auto put = [&out](const void* data, size_t n) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            out.insert(out.end(), bytes, bytes + n);
        };
        auto i32 = [&put](int32_t v) { put(&v, 4); };
        // Writes the true size unless the case has set its own count.
        auto count = [&i32](int32_t given, size_t size) { i32(given == -2 ? static_cast<int32_t>(size) : given); };
        auto f32 = [&put](float v) { put(&v, 4); };
        put(magic, 6);
        i32(version);
        // The bounds, minimum corner first. Their y values, 10 and 20, are the range that the
        // tiles' height codes are read in.
        for (const float v : {0.0f, 10.0f, 0.0f, 20.0f, 20.0f, 10.0f})
            f32(v);
        i32(layerGroups);
        i32(wallPaths);
        i32(layerCount == -2 ? static_cast<int32_t>(layers.size()) : layerCount);
        for (const RawLayer& layer : layers)
        {
            // Six numbers for the layer's bounds, then two for its origin.
            for (const float v : {0.0f, 10.0f, 0.0f, 10.0f, 20.0f, 5.0f, 0.0f, 0.0f})
                f32(v);
            i32(layer.columns);
            i32(layer.rows);
            for (int k = 0; k < 4; ++k)
                f32(1.0f);
            i32(layer.gridCount == -2 ? static_cast<int32_t>(layer.grid.size()) : layer.gridCount);
            for (const int32_t v : layer.grid)
                i32(v);
            count(layer.bridgeCount, layer.bridges.size());
            for (const auto& bridge : layer.bridges)
                for (const int32_t v : bridge)
                    i32(v);
            count(layer.wallBlockCount, layer.wallBlocks.size());
            for (const uint32_t v : layer.wallBlocks)
                put(&v, 4);
            count(layer.linkCount, layer.links.size());
            for (const auto& link : layer.links)
            {
                // A link is split around its colour: layer and group first, then four colour
                // values, then the reverse index and the four tile coordinates, 44 bytes together.
                i32(link[0]);
                i32(link[1]);
                for (int k = 0; k < 4; ++k)
                    f32(0.5f);
                for (size_t k = 2; k < 7; ++k)
                    i32(link[k]);
            }
            count(layer.tileCount, layer.tiles.size());
            for (const RawTile& tile : layer.tiles)
            {
                put(&tile.word, 4);
                put(&tile.extraIndex, 2);
                put(&tile.distance, 1);
            }
            count(layer.extraCount, layer.extras.size());
            for (const auto& [bridge, flags] : layer.extras)
            {
                i32(bridge);
                put(&flags, 4);
            }
            i32(layer.forceId);
        }
        // The octree's counts cannot be overridden. Its cases change the arrays instead, for
        // example by dropping the last number of a node, which leaves 76 bytes where two nodes
        // need 80.
        i32(static_cast<int32_t>(octreeLayers.size()));
        for (const int32_t v : octreeLayers)
            i32(v);
        i32(static_cast<int32_t>(octreeNodes.size()));
        for (const auto& node : octreeNodes)
            for (const int32_t v : node)
                i32(v);
        return out;
    }
};
} // namespace aimapfiletest

using namespace aimapfiletest;

class AIMapFileTest : public ::testing::Test
{
protected:
    static constexpr const char* kMount = "aimapfile";

    void SetUp() override
    {
        m_root = MakeTempFolder("aimapfile");
        ASSERT_TRUE(gFileSystem.MountDirectory(kMount, m_root.string().c_str()));
        // A successful load overwrites these two globals, so they are saved here and put back in
        // TearDown.
        m_savedMin = gAIMapMinHeight;
        m_savedMax = gAIMapMaxHeight;
    }
    void TearDown() override
    {
        gFileSystem.UnmountDirectory(kMount);
        std::error_code ignored;
        // The overload with an error code is used so that a folder that cannot be deleted does not
        // throw out of TearDown.
        std::filesystem::remove_all(m_root, ignored);
        gAIMapMinHeight = m_savedMin;
        gAIMapMaxHeight = m_savedMax;
    }

    void WriteFile(const std::vector<uint8_t>& bytes)
    {
        FILE* f = std::fopen((m_root / "aimap.data").string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        // Closing flushes the buffered bytes, which must have happened before the map loads the
        // file.
        std::fclose(f);
    }

    std::filesystem::path m_root;
    float m_savedMin = 0.0f;
    float m_savedMax = 0.0f;
};

TEST_F(AIMapFileTest, SaveThenLoadKeepsEveryRecord)
{
    CAIMap source;
    aimapsamples::FillEveryKind(source);
    // This and the wall path state below are changed from their defaults to show that neither is
    // stored: after loading, the layer is enabled and the states are 0.
    source.GetLayer(1)->Enabled = 0;
    source.WallPathStates[2] = 1;
    ASSERT_TRUE(source.Save(kMount));
    // A tile only holds a code, and its height depends on the global range. So the height is read
    // here, before that range is changed below.
    const float heightOfA21 = source.GetLayer(0)->GetTile(2, 1)->GetHeight();

    // A range unlike the file's 10 to 20, so the checks after the load prove that the load set it.
    gAIMapMinHeight = -5.0f;
    gAIMapMaxHeight = 5.0f;
    CPathfinder loaded;
    // A layer left from before must not survive the load; the count of 3 below would otherwise be
    // 4.
    loaded.AddLayer(1, 1, 0.0f, 0.0f);
    ASSERT_TRUE(loaded.Load(kMount));
    EXPECT_EQ(gAIMapMinHeight, 10.0f);
    EXPECT_EQ(gAIMapMaxHeight, 20.0f);
    EXPECT_EQ(loaded.Bounds.min.x, 0.0f);
    EXPECT_EQ(loaded.Bounds.max.z, 30.0f);
    EXPECT_EQ(loaded.LayerGroupCount, 2);
    EXPECT_EQ(loaded.WallPathStates, std::vector<uint8_t>(5, 0)) << "the states are not stored";
    ASSERT_EQ(loaded.GetLayerCount(), 3);

    for (int32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const CAIMapLayer& s = *source.GetLayer(i);
        const CAIMapLayer& l = *loaded.GetLayer(i);
        EXPECT_EQ(l.Index, i);
        EXPECT_EQ(l.Enabled, 1);
        EXPECT_EQ(l.ForceId, s.ForceId);
        EXPECT_EQ(l.Columns, s.Columns);
        EXPECT_EQ(l.Rows, s.Rows);
        EXPECT_EQ(l.OriginX, s.OriginX);
        EXPECT_EQ(l.OriginZ, s.OriginZ);
        EXPECT_EQ(std::memcmp(l.Color, s.Color, sizeof l.Color), 0);
        EXPECT_EQ(l.Bounds.min.y, s.Bounds.min.y);
        EXPECT_EQ(l.Bounds.max.x, s.Bounds.max.x);
        EXPECT_EQ(l.WallBlocks, s.WallBlocks);
        ASSERT_EQ(l.TileExtras.size(), s.TileExtras.size());
        for (size_t e = 0; e < s.TileExtras.size(); ++e)
        {
            EXPECT_EQ(l.TileExtras[e].Flags, s.TileExtras[e].Flags);
            // The two maps keep their bridges at different addresses, so positions within each
            // layer's own bridges are compared, not pointers.
            EXPECT_EQ(l.BridgeNumber(l.TileExtras[e].FirstBridge), s.BridgeNumber(s.TileExtras[e].FirstBridge));
        }
        for (int32_t r = 0; r < s.Rows; ++r)
            for (int32_t c = 0; c < s.Columns; ++c)
            {
                const CAIMapTile* st = s.GetTile(c, r);
                const CAIMapTile* lt = l.GetTile(c, r);
                ASSERT_EQ(lt == nullptr, st == nullptr) << c << ", " << r;
                if (st == nullptr)
                    continue;
                // The search bits are run-time marks. The source may carry them, so they are
                // masked out of the expected word, while the loaded word must be free of them.
                EXPECT_EQ(lt->Word, st->Word & ~AIMAP_TILE_SEARCH_BITS) << c << ", " << r;
                EXPECT_EQ(lt->ExtraIndex, st->ExtraIndex);
                EXPECT_EQ(lt->Distance, st->Distance);
                EXPECT_EQ(lt->ObstacleFlags, 0);
                // The numbers agree although one tile of the source is not written, because that
                // tile was made last and no number after it moves up.
                EXPECT_EQ(l.TileNumber(lt), s.TileNumber(st));
            }
        ASSERT_EQ(l.LayerLinks.size(), s.LayerLinks.size());
        for (size_t k = 0; k < s.LayerLinks.size(); ++k)
        {
            const CAIMapLayerLink& sl = s.LayerLinks[k];
            const CAIMapLayerLink& ll = l.LayerLinks[k];
            // Links hold pointers to layers, so they are compared by layer number within each map.
            EXPECT_EQ(loaded.LayerNumber(ll.OtherLayer), source.LayerNumber(sl.OtherLayer));
            EXPECT_EQ(ll.Group, sl.Group);
            EXPECT_EQ(std::memcmp(ll.Color, sl.Color, sizeof ll.Color), 0);
            EXPECT_EQ(ll.ReverseIndex, sl.ReverseIndex);
            EXPECT_EQ(ll.TileColumn, sl.TileColumn);
            EXPECT_EQ(ll.TileRow, sl.TileRow);
            EXPECT_EQ(ll.OtherColumn, sl.OtherColumn);
            EXPECT_EQ(ll.OtherRow, sl.OtherRow);
        }
    }
    // Bridges: the chains lead to the same places of the same layers.
    const CAIMapLayer& a = *loaded.GetLayer(0);
    // The chain at tile (3, 1) has two bridges, to rows 1 and 2 of layer 1, and their order must
    // survive as well.
    const CAIMapBridge* first = a.GetTileExtra(a.GetTile(3, 1))->FirstBridge;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->TargetLayer, loaded.GetLayer(1));
    EXPECT_EQ(first->TargetRow, 1);
    ASSERT_NE(first->Next, nullptr);
    EXPECT_EQ(first->Next->TargetRow, 2);
    EXPECT_EQ(first->Next->Next, nullptr);
    // The bridge back from layer 1 must point at the loaded layer 0 itself, not at a layer of the
    // source map.
    EXPECT_EQ(loaded.GetLayer(1)->GetTileExtra(loaded.GetLayer(1)->GetTile(0, 1))->FirstBridge->TargetLayer, &a);
    // Heights read back within the same range.
    EXPECT_EQ(a.GetTile(2, 1)->GetHeight(), heightOfA21);
    EXPECT_EQ(a.GetTile(2, 1)->Word & AIMAP_TILE_EDGE, AIMAP_TILE_EDGE);
    // The octree, its empty entry and its nodes.
    ASSERT_EQ(loaded.OctreeLayers.size(), 4u);
    EXPECT_EQ(loaded.OctreeLayers[0], loaded.GetLayer(0));
    EXPECT_EQ(loaded.OctreeLayers[1], loaded.GetLayer(1));
    EXPECT_EQ(loaded.OctreeLayers[2], nullptr) << "an entry of -1 is no layer";
    EXPECT_EQ(loaded.OctreeLayers[3], loaded.GetLayer(2));
    ASSERT_EQ(loaded.OctreeNodes.size(), 3u);
    // Nodes hold numbers and no pointers that differ between the maps, so their bytes can be
    // compared directly.
    for (size_t n = 0; n < 3; ++n)
        EXPECT_EQ(std::memcmp(&loaded.OctreeNodes[n], &source.OctreeNodes[n], sizeof(CAIMapOctreeNode)), 0) << n;

    // Written again, the loaded map gives the same bytes but for the cleared search marks.
    source.GetLayer(0)->GetTile(3, 2)->Word &= ~AIMAP_TILE_SEARCH_BITS;
    EXPECT_EQ(Bytes(loaded), Bytes(source));
}

TEST_F(AIMapFileTest, OnlyReachedTilesAndBridgesAreWritten)
{
    CAIMap source;
    aimapsamples::FillEveryKind(source);
    const CAIMapLayer& a = *source.GetLayer(0);
    // The sample map holds one tile that no grid cell names and one bridge that no chain reaches.
    // These counts make sure that both exist before the write, or the smaller counts below would
    // prove nothing.
    ASSERT_EQ(a.GetTileCount(), 12);
    ASSERT_EQ(a.GetBridgeCount(), 4);
    const std::vector<uint8_t> bytes = Bytes(source);
    CAIMap loaded;
    ASSERT_TRUE(loaded.Read(bytes.data(), bytes.size()));
    EXPECT_EQ(loaded.GetLayer(0)->GetTileCount(), 11) << "the dropped tile, made last, is not written";
    EXPECT_EQ(loaded.GetLayer(0)->GetBridgeCount(), 3) << "the bridge cut from its chain is not written";
    EXPECT_EQ(loaded.GetLayer(1)->GetBridgeCount(), 1);
    EXPECT_EQ(loaded.GetLayer(2)->GetTileCount(), 0);
}

TEST_F(AIMapFileTest, ALayerWithoutTilesWritesNoTilesAndAGridOfMinusOne)
{
    CAIMap map;
    CAIMapLayer* layer = map.AddLayer(2, 2, 1.0f, 2.0f, 7);
    // One real entry and one null: they are written as 0 and -1.
    map.OctreeLayers = {layer, nullptr};
    const std::vector<uint8_t> bytes = Bytes(map);
    // Magic, version, bounds, groups, wall paths, layer count; the layer's bounds, origin,
    // size and colour; then its grid.
    const size_t gridAt = 6 + 4 + 24 + 4 + 4 + 4 + 24 + 8 + 8 + 16;
    // In order: 4 grid cells of -1, five empty counts for bridges, wall blocks, links, tiles and
    // extras, the force id 7, two octree entries 0 and -1, and no nodes. That is 15 numbers or 60
    // bytes, so the file has 162 bytes.
    const int32_t expected[] = {4, -1, -1, -1, -1, 0, 0, 0, 0, 0, 7, 2, 0, -1, 0};
    ASSERT_EQ(bytes.size(), gridAt + sizeof expected);
    EXPECT_EQ(std::memcmp(bytes.data(), "aimap\0", 6), 0);
    int32_t version = 0;
    // The version sits at offset 6, which is not aligned for a 32-bit read, so it is copied out.
    std::memcpy(&version, bytes.data() + 6, 4);
    EXPECT_EQ(version, 13);
    EXPECT_EQ(std::memcmp(bytes.data() + gridAt, expected, sizeof expected), 0);
}

TEST_F(AIMapFileTest, AHeightCodeReadsWithinTheMapsHeightRange)
{
    RawMap raw;
    // Codes run from 0 to 32767 across the height range, so 16383 in 10 to 20 is just under 15.
    raw.layers[0].tiles[0].word = 16383;
    const std::vector<uint8_t> bytes = raw.Encode();
    CAIMap map;
    ASSERT_TRUE(map.Read(bytes.data(), bytes.size()));
    EXPECT_FLOAT_EQ(map.GetLayer(0)->GetTile(0, 0)->GetHeight(), 10.0f + 10.0f * 16383.0f / 32767.0f);
    // A code written from a height truncates: 15 sits just below code 16383.5.
    CAIMapTile tile;
    // The tile belongs to no map and uses the global range of 10 to 20, so this must come after
    // the Read above. The code is 5 / 10 * 32767 = 16383.5, cut to 16383.
    tile.SetHeight(15.0f);
    EXPECT_EQ(tile.Word, 16383u);
    tile.SetHeight(25.0f);
    EXPECT_EQ(tile.Word, 32767u) << "clamped to the top";
    tile.SetHeight(0.0f);
    EXPECT_EQ(tile.Word, 0u);
}

TEST_F(AIMapFileTest, MissingOldAndBrokenFilesLeaveTheMapEmpty)
{
    const std::string red = FontOf(COLOR_RED);
    CAIMap map;
    {
        ConsoleLogCapture console;
        // The map gets a layer first, so that an empty map after the failed load shows that the
        // load cleared it.
        map.AddLayer(2, 2, 0.0f, 0.0f);
        EXPECT_FALSE(map.Load(kMount));
        EXPECT_EQ(map.GetLayerCount(), 0);
        EXPECT_EQ(console.ReadLogBody().find("AIMap"), std::string::npos) << "a missing file is not reported";
    }
    struct Case
    {
        const char* name;
        std::function<void(RawMap&)> change;
        // The expected text must match the logged line letter for letter.
        const char* line;
    };
    const std::vector<Case> cases = {
        {"version 12", [](RawMap& m) { m.version = 12; },
         "Outdatad version of AIMap file, please generate the map again"},
        {"wrong magic", [](RawMap& m) { m.magic[4] = 'q'; }, "Broken AIMap file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RawMap raw;
        c.change(raw);
        WriteFile(raw.Encode());
        // A new capture for each case, so that the count of 1 refers to this load alone.
        ConsoleLogCapture console;
        map.AddLayer(2, 2, 0.0f, 0.0f);
        EXPECT_FALSE(map.Load(kMount));
        EXPECT_EQ(map.GetLayerCount(), 0);
        EXPECT_TRUE(map.OctreeNodes.empty());
        const std::string log = console.ReadLogBody();
        // The colour stands directly before the message in the search text, so a match proves both
        // the wording and that it was logged in red.
        EXPECT_EQ(Count(log, red + c.line), 1u) << log;
    }
    // The good file loads.
    WriteFile(RawMap().Encode());
    EXPECT_TRUE(map.Load(kMount));
    EXPECT_EQ(map.GetLayerCount(), 2);
}

TEST_F(AIMapFileTest, DamagedCountsAndIndexesLoadNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(RawMap&)> damage;
        // A part of the logged line that names the check that refused the file, so a case cannot
        // pass because some other check caught it.
        const char* reason;
    };
    // The values aim at single checks. Columns -2 and rows -1 multiply to 2, the true grid size,
    // so the sign has to be tested on its own. A bridge count of 0x10000000 times 16 bytes, or 1
    // << 30 extras times 8, would wrap to 0 in 32 bits, so the size test must not overflow. Bridge
    // 0 naming itself is a loop, and bridges 0 and 1 both naming 2 would share the tail of a
    // chain.
    const std::vector<Case> cases = {
        {"layer count past the bytes", [](RawMap& m) { m.layerCount = 1000000; }, "bad layer count"},
        {"negative wall path count", [](RawMap& m) { m.wallPaths = -1; }, "bad wall path count"},
        {"negative layer groups", [](RawMap& m) { m.layerGroups = -3; }, "bad layer group count"},
        {"negative columns", [](RawMap& m) { m.layers[0].columns = -2; m.layers[0].rows = -1; }, "bad layer size"},
        {"grid not columns x rows", [](RawMap& m) { m.layers[0].columns = 3; }, "grid size 2 does not match"},
        {"grid count past the bytes", [](RawMap& m) { m.layers[0].gridCount = 0x7fffffff; }, "bad grid count"},
        {"grid entry past the tiles", [](RawMap& m) { m.layers[0].grid[1] = 2; }, "grid entry 1 names tile 2"},
        {"grid entry below -1", [](RawMap& m) { m.layers[0].grid[0] = -5; }, "grid entry 0 names tile -5"},
        {"bridge count past the bytes", [](RawMap& m) { m.layers[0].bridgeCount = 0x10000000; }, "bad bridge count"},
        {"negative wall-block count", [](RawMap& m) { m.layers[1].wallBlockCount = -1; }, "bad wall-block count"},
        {"link count past the bytes", [](RawMap& m) { m.layers[1].linkCount = 50; }, "bad layer link count"},
        {"extra count past the bytes", [](RawMap& m) { m.layers[0].extraCount = 1 << 30; }, "bad tile extra count"},
        {"bridge next past the block", [](RawMap& m) { m.layers[0].bridges[0][3] = 1; }, "names next bridge 1"},
        {"bridge on a loop", [](RawMap& m) { m.layers[0].bridges[0][3] = 0; }, "lies on a loop"},
        {"two bridges lead to one",
         [](RawMap& m) { m.layers[0].bridges = {{1, 0, 0, 2}, {1, 0, 0, 2}, {1, 0, 0, -1}}; },
         "bridge 2 follows two bridges"},
        {"bridge to a missing layer", [](RawMap& m) { m.layers[0].bridges[0][0] = 2; }, "names layer 2"},
        {"link to a missing layer", [](RawMap& m) { m.layers[1].links[0][0] = 7; }, "names layer 7"},
        {"link in a missing group", [](RawMap& m) { m.layers[0].links[0][1] = 1; }, "names group 1"},
        {"tile count past the bytes", [](RawMap& m) { m.layers[1].tileCount = 0x7ffffff0; }, "bad tile count"},
        {"extra past the extras", [](RawMap& m) { m.layers[0].tiles[1].extraIndex = 2; }, "tile 1 names extra 2"},
        {"extra's bridge past the block", [](RawMap& m) { m.layers[0].extras[0].first = 1; }, "names bridge 1"},
        {"extra's wall blocks past the run",
         [](RawMap& m) { m.layers[0].extras[0].second = (2u << 8) | 7u; }, "starts at wall block 2"},
        {"octree entry past the layers", [](RawMap& m) { m.octreeLayers[1] = 2; }, "octree entry 1 names layer 2"},
        {"octree node past its entries", [](RawMap& m) { m.octreeNodes[1][1] = 4; }, "octree node 1 lists layers"},
        {"octree child before its parent", [](RawMap& m) { m.octreeNodes[1][2] = 1; }, "octree node 1 names child 1"},
        {"octree child past the nodes", [](RawMap& m) { m.octreeNodes[0][9] = 2; }, "octree node 0 names child 2"},
        {"last node cut short", [](RawMap& m) { m.octreeNodes[1].pop_back(); }, "bad octree node count"},
    };
    const std::string red = FontOf(COLOR_RED);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RawMap raw;
        c.damage(raw);
        const std::vector<uint8_t> bytes = raw.Encode();
        ConsoleLogCapture console;
        CPathfinder map;
        // The map starts out full, so the checks for emptiness below show that a refused file also
        // removes the old content.
        aimapsamples::FillEveryKind(map);
        // Values that the file does not contain. They must come through unchanged, so the file's
        // range may only be taken over once the whole file has been accepted.
        gAIMapMinHeight = 1.0f;
        gAIMapMaxHeight = 2.0f;
        EXPECT_FALSE(map.Read(bytes.data(), bytes.size()));
        EXPECT_EQ(map.GetLayerCount(), 0);
        EXPECT_TRUE(map.OctreeLayers.empty());
        EXPECT_TRUE(map.OctreeNodes.empty());
        EXPECT_EQ(map.LayerGroupCount, 0);
        EXPECT_TRUE(map.WallPathStates.empty());
        EXPECT_EQ(gAIMapMinHeight, 1.0f) << "the height range stays that of the last map loaded";
        EXPECT_EQ(gAIMapMaxHeight, 2.0f);
        const std::string log = console.ReadLogBody();
        // Exactly one red line means that reading stops at the first bad field and does not go on
        // to report its consequences.
        EXPECT_EQ(Count(log, red + "aimap.data: "), 1u) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_NE(log.find("the AI map stays empty"), std::string::npos) << log;
    }

    // Every shorter file is refused whole, and the map still answers queries afterwards.
    const std::vector<uint8_t> good = RawMap().Encode();
    // This tries each length from 0 to one byte short of the whole file. The octree nodes come
    // last, so a cut there has to be noticed even though the layers before it are complete.
    for (size_t size = 0; size < good.size(); ++size)
    {
        CAIMap map;
        ASSERT_FALSE(map.Read(good.data(), size)) << size;
        ASSERT_EQ(map.GetLayerCount(), 0) << size;
    }
    CAIMap map;
    ASSERT_TRUE(map.Read(good.data(), good.size()));
    // 300 is the word that RawMap gives the only tile of layer 1.
    EXPECT_EQ(map.GetLayer(1)->GetTile(0, 0)->Word, 300u);
}

TEST_F(AIMapFileTest, ASaveThatCannotBeWrittenSaysSo)
{
    CAIMap map;
    aimapsamples::FillEveryKind(map);
    const std::string red = FontOf(COLOR_RED);
    {
        ConsoleLogCapture console;
        // Nothing is mounted under this name, so there is no folder to write into.
        EXPECT_FALSE(map.Save("no-such-mount"));
        EXPECT_EQ(Count(console.ReadLogBody(), red + "aimap.data could not be written"), 1u);
    }
    // A folder standing where the file goes: the bytes cannot take its place.
    std::filesystem::create_directories(m_root / "aimap.data" / "inside");
    {
        ConsoleLogCapture console;
        EXPECT_FALSE(map.Save(kMount));
        EXPECT_EQ(Count(console.ReadLogBody(), red + "aimap.data could not be written"), 1u);
    }
    // The failed save must also have left what stood there untouched.
    EXPECT_TRUE(std::filesystem::exists(m_root / "aimap.data" / "inside"));
    std::filesystem::remove_all(m_root / "aimap.data");
    // With the way clear the whole map arrives.
    ASSERT_TRUE(map.Save(kMount));
    const auto size = std::filesystem::file_size(m_root / "aimap.data");
    // The file holds exactly as many bytes as Write produces, so no part is missing and nothing is
    // added.
    EXPECT_EQ(size, Bytes(map).size());
}
