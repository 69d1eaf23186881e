// CAIMap and CAIMapLayer: the map's records, the checked reading and the writing of
// "aimap.data", the tile queries and the layer's debug drawing.
#include "world/AIMap.h"

#include "core/Console.h"
#include "core/Matrix.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/VertexBuffer.h"
#include "world/CollisionFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

// Keeps a navigation map as layers of offset tile columns and converts it to and from one flat
// byte image. In memory, grid entries, bridges, links and octree entries hold raw pointers; in the
// file they are record numbers, with -1 for none. Reading goes through magic, version, layers and
// octree, and turns layer numbers into pointers last, once every layer exists; a failure in the
// body empties the map. Tile and bridge blocks can move as they grow, and RelocateRecords then
// repairs the pointers into them. The drawing code only reads this data.
float gAIMapMinHeight = 0.0f;
// The two heights span the range that tile height codes are fractions of. Changing either one
// shifts the height of every existing tile without touching its record, so they must fit the map
// before a height is read or set.
float gAIMapMaxHeight = 0.0f;

namespace
{
// (column, row) steps of the six directions, by column parity: even, then odd.
const int32_t kNeighbourSteps[2][6][2] = {
    {{0, -1}, {-1, -1}, {-1, 0}, {0, 1}, {1, 0}, {1, -1}},
    {{0, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}},
};

// The terminating zero belongs to the magic: six bytes are written and compared, and the version
// follows directly after them.
const char kAIMapMagic[6] = {'a', 'i', 'm', 'a', 'p', '\0'};

// Smallest layer record: every fixed field and the eight counts, all arrays empty.
constexpr size_t kMinAIMapLayerRecord = 24 + 8 + 4 + 4 + 16 + 4 + 4 + 4 + 4 + 4 + 4 + 4;
// These sizes count bytes in the file, not sizeof of the structs, which hold pointers and may be
// padded. A bridge is four 32-bit values: target layer, column, row and next bridge.
constexpr size_t kAIMapBridgeRecord = 16;
// Layer, group, sixteen bytes of colour, reverse index and four tile coordinates: 4 + 4 + 16 + 4 +
// 16 = 44.
constexpr size_t kAIMapLinkRecord = 44;
// Word (4), extra number (2) and distance (1), packed without padding; Write and Read copy the
// fields one by one for this reason.
constexpr size_t kAIMapTileRecord = 7;
constexpr size_t kAIMapExtraRecord = 8;
constexpr size_t kAIMapOctreeNodeRecord = 40;

// Moves a block of records to room for `capacity`, turning every pointer into it (given by
// `fix`, which visits each pointer slot) to the same record of the new block.
template <typename Record, typename Fix>
void RelocateRecords(std::vector<Record>& block, size_t capacity, Fix fix)
{
    // A plain push_back would move the block and leave the pointers into it dangling. The capacity
    // is reserved before the copy, so the caller's next append fits without another move.
    std::vector<Record> moved;
    moved.reserve(capacity);
    moved.assign(block.begin(), block.end());
    const Record* oldBase = block.data();
    const size_t count = block.size();
    block.swap(moved);
    // The old block lives on in `moved` until the pointers, in the new block too, are fixed.
    Record* newBase = block.data();
    // The callback must visit each place that stores a pointer into this block. Null slots and
    // pointers outside the old block stay as they are; one to old record 3 becomes one to new
    // record 3.
    fix(
        [&](Record*& slot)
        {
            if (slot != nullptr && slot >= oldBase && slot < oldBase + count)
                slot = newBase + (slot - oldBase);
        });
}

// The debug drawing's objects: vertices with their own colour, alpha-blended.
struct DebugVertex
{
    CVector3 position;
    uint32_t colour;
};

// Packs alpha, red, green and blue from the high byte down. Components are clamped to 0..255 and
// truncated, so (0, 0, 1) with alpha 0.3 gives 76 for alpha and the value 0x4C0000FF.
uint32_t PackDebugColour(float r, float g, float b, float a)
{
    auto byte = [](float v)
    {
        const float scaled = v * 255.0f;
        return static_cast<uint32_t>(scaled <= 0.0f ? 0.0f : (scaled >= 255.0f ? 255.0f : scaled));
    };
    return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// Alpha blending: source alpha over the inverse source alpha.
constexpr int32_t kDebugBlendRow = 4;

// Sends one batch of points or lines through the shared mesh pool. An empty list, or one of more
// than 65535 vertices, draws nothing at all rather than a part.
void DrawDebugVertices(uint8_t kind, const std::vector<DebugVertex>& vertices, float size)
{
    const int32_t count = static_cast<int32_t>(vertices.size());
    if (count == 0 || count > 0xffff)
        return;
    CMeshDataPool& pool = gMeshDataPool;
    if (!pool.BeginObject(VERTEX_POSITION | VERTEX_COLOR, count, 0))
        return;
    // The vertices are already in world space, so the object must not add a transform of its own.
    if (Matrix* world = pool.GetCurrentMatrix())
        *world = Matrix::IDENTITY;
    CMaterial& material = *pool.GetCurrentMaterial();
    material.flags = static_cast<uint16_t>(material.flags | MATERIAL_VERTEX_COLORS | MATERIAL_TWO_SIDED);
    material.SetBlendMode(kDebugBlendRow, false);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::copy(white, white + 4, material.parameters.vectors[0]);
    material.pointSize = size;
    // EndRange belongs only to a range that was opened, while EndObject must close the object in
    // either case.
    if (pool.BeginRange(kind))
    {
        for (const DebugVertex& v : vertices)
        {
            pool.SetColor(v.colour);
            pool.AddPosition(v.position.x, v.position.y, v.position.z);
        }
        pool.EndRange(0);
    }
    pool.EndObject(false);
}

// (cos a, sin a) of a direction code, a = ((code - 1) / 127 - 1) x pi; (0, 0) for code 0.
// Both direction forms work with the double pi: the stored direction bytes depend on it.
void DecodeWallDirection(uint8_t code, float& x, float& y)
{
    // Code 0 means that no direction is stored; DrawDebug skips such tiles before it gets here.
    if (code == 0)
    {
        x = y = 0.0f;
        return;
    }
    // Codes 1 to 255 cover -pi to pi in steps of pi / 127, about 1.4 degrees. Code 128 gives angle
    // 0 and so (1, 0); codes 1 and 255 both point along negative x.
    const double angle = (static_cast<double>(code - 1) / 127.0 - 1.0) * std::numbers::pi;
    x = static_cast<float>(std::cos(angle));
    y = static_cast<float>(std::sin(angle));
}
} // namespace

// The inverse of DecodeWallDirection: rounds the angle of (x, y) to the nearest of 255 codes and
// returns 1 to 255, leaving 0 free for "no direction". The vector's length does not matter.
uint8_t EncodeDirectionByte(float x, float y)
{
    // Maps -pi..pi to 0..254 and adds a half for rounding. For (1, 0) the angle is 0, v is 127.5,
    // the floor is 127 and the result is 128, which decodes to angle 0 again.
    const double v =
        (std::atan2(static_cast<double>(y), static_cast<double>(x)) / std::numbers::pi + 1.0) * 0.5 * 254.0 +
        0.5;
    const double f = std::floor(v);
    // Written as a negated comparison so that a NaN from a NaN input also ends here instead of
    // reaching the integer cast.
    if (!(f >= 0.0))
        return 1;
    if (f > 254.0)
        return 255;
    return static_cast<uint8_t>(f + 1.0);
}

// --- Tiles ---

float CAIMapTile::GetHeight() const
{
    // The low bits of Word hold the height as a fraction of 32767: code 0 is the map's lowest
    // height and 32767 its highest.
    const float h = static_cast<float>(Word & AIMAP_TILE_HEIGHT_MASK) / 32767.0f;
    return gAIMapMinHeight * (1.0f - h) + gAIMapMaxHeight * h;
}

void CAIMapTile::SetHeight(float height)
{
    // An empty or inverted range would divide by zero or flip the scale, so it stores code 0.
    // Heights outside the range are clamped to its ends.
    const float span = gAIMapMaxHeight - gAIMapMinHeight;
    float f = span > 0.0f ? (height - gAIMapMinHeight) / span : 0.0f;
    f = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
    // The cast rounds down, so a height read back can lie slightly lower. With a range of 0 to
    // 100, height 50 becomes 16383.5, is stored as 16383 and reads back as about 49.998.
    const uint32_t code = static_cast<uint32_t>(f * 32767.0f) & AIMAP_TILE_HEIGHT_MASK;
    // The other bits of Word carry flags such as the edge and search marks and must survive a
    // change of height.
    Word = (Word & ~AIMAP_TILE_HEIGHT_MASK) | code;
}

// --- Layer: queries ---

CAIMapLayer::CAIMapLayer(int32_t forceId) : ForceId(forceId) {}

CAIMapLayer::~CAIMapLayer()
{
    FreeShapes();
}

// --- Generation data: shapes and tile sources exist only while a map is generated; every
// clear and every destruction frees what a run left behind. ---

void CAIMapLayer::FreeShapes()
{
    // Each shape frees its overlap list with itself.
    std::vector<std::unique_ptr<CAIMapGenShape>>().swap(Shapes);
    CAIMapTileSources().swap(TileSources);
}

void CAIMap::FreeShapes()
{
    std::vector<std::unique_ptr<CAIMapGenShape>>().swap(Shapes);
}

// Returns the centre of a tile place, whether or not a tile is there. Columns and rows are 5 units
// apart and odd columns sit 2.5 units further along z: with the origin at 0, column 3, row 2 lies
// at x 17.5, z 12.5.
CVector3& CAIMapLayer::GetTilePosition(CVector3& out, int32_t column, int32_t row) const
{
    const CAIMapTile* tile = GetTile(column, row);
    out.x = static_cast<float>(column) * 5.0f + 2.5f + OriginX;
    // A place without a tile has no height of its own, so it takes the top of the layer's box.
    out.y = tile ? tile->GetHeight() : Bounds.max.y;
    out.z = static_cast<float>(column & 1) * 2.5f + static_cast<float>(row) * 5.0f + OriginZ;
    return out;
}

CVector3 CAIMapLayer::GetTilePosition(int32_t column, int32_t row) const
{
    CVector3 p;
    return GetTilePosition(p, column, row);
}

// Moves the coordinates in place and does not check them against the grid, so the result can lie
// outside the layer. A direction outside 0..5 leaves them unchanged.
void CAIMapLayer::StepToNeighbour(int32_t& column, int32_t& row, int32_t direction)
{
    if (direction < 0 || direction > 5)
        return;
    // The shift of odd columns makes the step depend on parity, while the direction stays the same
    // in space. Direction 1 from (2, 4) leads to (1, 3) and from (3, 4) to (2, 4); both move 5
    // units back in x and 2.5 back in z.
    const int32_t(&d)[2] = kNeighbourSteps[column & 1][direction];
    column += d[0];
    row += d[1];
}

// Turns a pointer into the record number used in the file. Null, or a pointer that lies outside
// this layer's block, gives -1.
int32_t CAIMapLayer::TileNumber(const CAIMapTile* tile) const
{
    if (tile == nullptr || Tiles.empty() || tile < Tiles.data() || tile >= Tiles.data() + Tiles.size())
        return -1;
    return static_cast<int32_t>(tile - Tiles.data());
}

// Works like TileNumber; the chain walks rely on the -1 it gives for a null Next as their end.
int32_t CAIMapLayer::BridgeNumber(const CAIMapBridge* bridge) const
{
    if (bridge == nullptr || Bridges.empty() || bridge < Bridges.data() ||
        bridge >= Bridges.data() + Bridges.size())
        return -1;
    return static_cast<int32_t>(bridge - Bridges.data());
}

// --- Layer: building ---

void CAIMapLayer::SetGrid(int32_t columns, int32_t rows, float originX, float originZ)
{
    Columns = std::max(columns, 0);
    Rows = std::max(rows, 0);
    OriginX = originX;
    OriginZ = originZ;
    const size_t places = static_cast<size_t>(Columns) * static_cast<size_t>(Rows);
    Grid.assign(places, nullptr);
    Tiles.clear();
    // Room for one tile per place lets AddTile fill the whole grid without moving the block, so
    // tile pointers handed out meanwhile stay valid.
    Tiles.reserve(places);
    // The remembered chain end names a tile that has just been dropped.
    m_lastBridgeTile = nullptr;
    m_lastBridge = -1;
}

// Returns the tile at a place, creating it on first use, so a repeated call gives the same tile.
// Outside the grid it returns null.
CAIMapTile* CAIMapLayer::AddTile(int32_t column, int32_t row)
{
    if (column < 0 || row < 0 || column >= Columns || row >= Rows)
        return nullptr;
    // The grid is stored row by row: with 10 columns, column 3 of row 2 is entry 23.
    CAIMapTile*& entry = Grid[static_cast<size_t>(column + row * Columns)];
    if (entry != nullptr)
        return entry;
    // After SetGrid there is room already, but a layer that was read from a file may hold just the
    // tiles it was saved with. Growth is by half, at least 2: 10 tiles move to room for 15. Such a
    // move invalidates tile pointers held outside the grid.
    if (Tiles.size() == Tiles.capacity())
        RelocateRecords(Tiles, Tiles.size() + std::max<size_t>(Tiles.size() / 2, 2),
                        [this](auto move)
                        {
                            for (CAIMapTile*& slot : Grid)
                                move(slot);
                        });
    Tiles.emplace_back();
    entry = &Tiles.back();
    return entry;
}

// ExtraIndex counts from 1, with 0 for a tile without an extra. A new extra may move the
// TileExtras block, so the returned reference is good only until the next one is added; tiles
// store a number and need no repair. The tile must not be null.
CAIMapTileExtra& CAIMapLayer::EnsureExtra(CAIMapTile* tile)
{
    if (tile->ExtraIndex == 0 || tile->ExtraIndex > TileExtras.size())
    {
        TileExtras.emplace_back();
        tile->ExtraIndex = static_cast<uint16_t>(TileExtras.size());
    }
    return TileExtras[tile->ExtraIndex - 1u];
}

// Appends a run of entries for one tile, and an end mark after it. A second call for the same tile
// points it at a new run and leaves the earlier entries in the block.
void CAIMapLayer::SetWallBlocks(CAIMapTile* tile,
                                const std::vector<std::pair<int32_t, int32_t>>& directionAndWallPath)
{
    CAIMapTileExtra& extra = EnsureExtra(tile);
    // The low 8 bits of Flags are kept; the upper 24 bits take the number of the run's first
    // entry. It has to be read before anything is appended.
    extra.Flags = (extra.Flags & 0xFFu) | (static_cast<uint32_t>(WallBlocks.size()) << 8);
    for (const auto& [direction, wallPath] : directionAndWallPath)
        WallBlocks.push_back((static_cast<uint32_t>(direction) << 24) |
                             (static_cast<uint32_t>(wallPath) & AIMAP_NO_WALL_BLOCK));
    // The end mark is needed even when the list is empty, since otherwise a walk would run on into
    // the next tile's entries.
    WallBlocks.push_back(AIMAP_NO_WALL_BLOCK);
}

// Bridges are pointed at from two places, the head in each tile extra and the Next of other
// bridges. Both are repaired here, and a new place that stores a bridge pointer has to be added.
void CAIMapLayer::GrowBridges(size_t capacity)
{
    RelocateRecords(Bridges, capacity,
                    [this](auto move)
                    {
                        for (CAIMapTileExtra& extra : TileExtras)
                            move(extra.FirstBridge);
                        for (CAIMapBridge& bridge : Bridges)
                            move(bridge.Next);
                    });
}

// Appends a bridge to the end of the tile's chain, so the chain keeps the order of the calls. The
// tile must not be null; the target is stored without a check.
void CAIMapLayer::AddBridge(CAIMapTile* tile, CAIMapLayer* target, int32_t column, int32_t row)
{
    // Growing must come before any pointer into Bridges is taken: bridge and tail below would
    // dangle if the block moved after that.
    if (Bridges.size() == Bridges.capacity())
        GrowBridges(Bridges.size() + std::max<size_t>(Bridges.size() / 2, 2));
    CAIMapTileExtra& extra = EnsureExtra(tile);
    Bridges.emplace_back();
    CAIMapBridge* bridge = &Bridges.back();
    bridge->TargetLayer = target;
    bridge->TargetColumn = column;
    bridge->TargetRow = row;
    CAIMapBridge** tail = &extra.FirstBridge;
    // When bridges are added to one tile in a row, the walk starts at the last one added instead
    // of the head. The end is remembered as a number, which stays right when GrowBridges moves the
    // block.
    if (m_lastBridgeTile == tile && m_lastBridge >= 0 &&
        m_lastBridge + 1 < static_cast<int32_t>(Bridges.size()))
        tail = &Bridges[static_cast<size_t>(m_lastBridge)].Next;
    while (*tail)
        tail = &(*tail)->Next;
    *tail = bridge;
    m_lastBridgeTile = tile;
    m_lastBridge = static_cast<int32_t>(Bridges.size()) - 1;
}

// Colour and reverse index keep their defaults for the caller to fill through the returned
// reference, which lasts only until the next link is added. One call makes one direction; the
// other layer is not changed.
CAIMapLayerLink& CAIMapLayer::AddLayerLink(CAIMapLayer* other, int32_t group, int32_t column, int32_t row,
                                           int32_t otherColumn, int32_t otherRow)
{
    CAIMapLayerLink& link = LayerLinks.emplace_back();
    link.OtherLayer = other;
    link.Group = group;
    link.TileColumn = column;
    link.TileRow = row;
    link.OtherColumn = otherColumn;
    link.OtherRow = otherRow;
    return link;
}

// Rebuilds the box from the tiles present, 2.5 units to each side of every centre. A layer without
// tiles keeps the box as Reset leaves it.
void CAIMapLayer::FitBounds()
{
    Bounds.Reset();
    for (int32_t r = 0; r < Rows; ++r)
        for (int32_t c = 0; c < Columns; ++c)
            if (GetTile(c, r))
            {
                // Only places with a tile are measured, so the height comes from the tile and not
                // from the box that is being rebuilt.
                const CVector3 p = GetTilePosition(c, r);
                Bounds.Expand(p.x - 2.5f, p.y, p.z - 2.5f);
                Bounds.Expand(p.x + 2.5f, p.y, p.z + 2.5f);
            }
}

// --- Layer: file ---

int32_t CAIMapLayer::LastUsedTile() const
{
    int32_t last = -1;
    for (const CAIMapTile* tile : Grid)
        last = std::max(last, TileNumber(tile));
    return last;
}

int32_t CAIMapLayer::LastUsedBridge() const
{
    // A chain never meets a bridge twice, so every bridge is walked at most once.
    std::vector<uint8_t> seen(Bridges.size(), 0);
    // Walks the chains from the tile extras, since a bridge outside them is not in use. With
    // chains 0, 2 and 1, 4 the result is 4, and Write stores five bridges, the unused 3 among
    // them.
    int32_t last = -1;
    for (const CAIMapTileExtra& extra : TileExtras)
        for (int32_t at = BridgeNumber(extra.FirstBridge); at >= 0 && !seen[static_cast<size_t>(at)];
             at = BridgeNumber(Bridges[static_cast<size_t>(at)].Next))
        {
            seen[static_cast<size_t>(at)] = 1;
            last = std::max(last, at);
        }
    return last;
}

// Read takes the fields in exactly this order, so the two have to change together, along with the
// record sizes above and the file version. The map is needed to turn layer pointers into numbers.
void CAIMapLayer::Write(CCollisionFileWriter& out, const CAIMap& map) const
{
    out.WriteBox(Bounds);
    out.WriteFloat(OriginX);
    out.WriteFloat(OriginZ);
    out.WriteInt32(Columns);
    out.WriteInt32(Rows);
    out.WriteBytes(Color, 16);
    out.WriteInt32(static_cast<int32_t>(Grid.size()));
    std::vector<int32_t> numbers(Grid.size());
    // An empty place becomes -1.
    for (size_t i = 0; i < Grid.size(); ++i)
        numbers[i] = TileNumber(Grid[i]);
    out.WriteBytes(numbers.data(), numbers.size() * 4);
    const int32_t bridges = LastUsedBridge() + 1;
    out.WriteInt32(bridges);
    for (int32_t i = 0; i < bridges; ++i)
    {
        const CAIMapBridge& bridge = Bridges[static_cast<size_t>(i)];
        out.WriteInt32(map.LayerNumber(bridge.TargetLayer));
        out.WriteInt32(bridge.TargetColumn);
        out.WriteInt32(bridge.TargetRow);
        // A bridge no tile reaches may lead past the records written; it ends there.
        const int32_t next = BridgeNumber(bridge.Next);
        out.WriteInt32(next < bridges ? next : -1);
    }
    out.WriteInt32(static_cast<int32_t>(WallBlocks.size()));
    out.WriteBytes(WallBlocks.data(), WallBlocks.size() * 4);
    out.WriteInt32(static_cast<int32_t>(LayerLinks.size()));
    for (const CAIMapLayerLink& link : LayerLinks)
    {
        out.WriteInt32(map.LayerNumber(link.OtherLayer));
        out.WriteInt32(link.Group);
        out.WriteBytes(link.Color, 16);
        out.WriteInt32(link.ReverseIndex);
        out.WriteInt32(link.TileColumn);
        out.WriteInt32(link.TileRow);
        out.WriteInt32(link.OtherColumn);
        out.WriteInt32(link.OtherRow);
    }
    // The grid numbers written earlier stay valid, because the last tile that the grid names is
    // the last one stored.
    const int32_t tiles = LastUsedTile() + 1;
    out.WriteInt32(tiles);
    std::vector<uint8_t> records(static_cast<size_t>(tiles) * kAIMapTileRecord);
    for (int32_t i = 0; i < tiles; ++i)
    {
        const CAIMapTile& tile = Tiles[static_cast<size_t>(i)];
        uint8_t* at = records.data() + static_cast<size_t>(i) * kAIMapTileRecord;
        // The search bits go out as they stand in Word; Read clears them.
        std::memcpy(at, &tile.Word, 4);
        std::memcpy(at + 4, &tile.ExtraIndex, 2);
        at[6] = tile.Distance;
    }
    out.WriteBytes(records.data(), records.size());
    out.WriteInt32(static_cast<int32_t>(TileExtras.size()));
    for (const CAIMapTileExtra& extra : TileExtras)
    {
        out.WriteInt32(BridgeNumber(extra.FirstBridge));
        out.WriteBytes(&extra.Flags, 4);
    }
    out.WriteInt32(ForceId);
}

// Fills the layer and checks numbers before they become pointers. Target layers stay plain numbers
// until ResolveLayerIndexes, as a bridge or link may name a layer that comes later in the file.
// The map's LayerGroupCount must be set already. On false the layer is half filled and the caller
// has to discard it.
bool CAIMapLayer::Read(CCollisionFileReader& in, const CAIMap& map)
{
    m_lastBridgeTile = nullptr;
    m_lastBridge = -1;
    if (!in.ReadBox(Bounds) || !in.ReadFloat(OriginX) || !in.ReadFloat(OriginZ) || !in.ReadInt32(Columns) ||
        !in.ReadInt32(Rows) || !in.ReadBytes(Color, 16))
        return false;
    if (Columns < 0 || Rows < 0)
        return in.Fail("bad layer size " + std::to_string(Columns) + " x " + std::to_string(Rows));

    // The grid must cover the layer's places exactly: the search and the queries index it
    // by column and row.
    int32_t gridSize = 0;
    if (!in.ReadCount(gridSize, 4, "grid"))
        return false;
    // Multiplied in 64 bits, because the product of two large 32-bit sizes could wrap round to a
    // matching number.
    if (static_cast<int64_t>(gridSize) != static_cast<int64_t>(Columns) * Rows)
        return in.Fail("grid size " + std::to_string(gridSize) + " does not match the layer's " +
                       std::to_string(Columns) + " x " + std::to_string(Rows));
    std::vector<int32_t> gridIndexes(static_cast<size_t>(gridSize));
    if (!gridIndexes.empty() && !in.ReadBytes(gridIndexes.data(), gridIndexes.size() * 4))
        return false;

    int32_t bridgeCount = 0;
    if (!in.ReadCount(bridgeCount, kAIMapBridgeRecord, "bridge"))
        return false;
    // The block gets its full size before the loop, so Next can point at bridges whose records
    // have not been read yet.
    Bridges.assign(static_cast<size_t>(bridgeCount), CAIMapBridge());
    m_bridgeLayerIndexes.assign(static_cast<size_t>(bridgeCount), -1);
    std::vector<uint8_t> hasPredecessor(static_cast<size_t>(bridgeCount), 0);
    for (int32_t i = 0; i < bridgeCount; ++i)
    {
        CAIMapBridge& bridge = Bridges[static_cast<size_t>(i)];
        int32_t next = -1;
        if (!in.ReadInt32(m_bridgeLayerIndexes[static_cast<size_t>(i)]) ||
            !in.ReadInt32(bridge.TargetColumn) || !in.ReadInt32(bridge.TargetRow) || !in.ReadInt32(next))
            return false;
        // -1 ends a chain; any other value must name a bridge in this layer.
        if (next < -1 || next >= bridgeCount)
            return in.Fail("bridge " + std::to_string(i) + " names next bridge " + std::to_string(next));
        if (next >= 0)
        {
            // Two bridges leading to one would join chains; a chain must end.
            if (hasPredecessor[static_cast<size_t>(next)]++)
                return in.Fail("bridge " + std::to_string(next) + " follows two bridges");
            bridge.Next = &Bridges[static_cast<size_t>(next)];
        }
    }
    // Every chain starts at a bridge that none follows; what a walk from those does not reach
    // lies on a loop, which the search would follow for ever.
    {
        // For example, bridges 0 to 1 to 2 form a proper chain, while 3 to 4 to 3 gives both a
        // predecessor. No walk starts at 3 or 4, so 3 is reported. As no bridge follows two
        // others, the walks do not overlap and visit each bridge at most once.
        std::vector<uint8_t> reached(static_cast<size_t>(bridgeCount), 0);
        for (int32_t i = 0; i < bridgeCount; ++i)
            if (!hasPredecessor[static_cast<size_t>(i)])
                for (int32_t at = i; at >= 0; at = BridgeNumber(Bridges[static_cast<size_t>(at)].Next))
                    reached[static_cast<size_t>(at)] = 1;
        for (int32_t i = 0; i < bridgeCount; ++i)
            if (!reached[static_cast<size_t>(i)])
                return in.Fail("bridge " + std::to_string(i) + " lies on a loop");
    }

    int32_t wallBlockCount = 0;
    if (!in.ReadCount(wallBlockCount, 4, "wall-block"))
        return false;
    WallBlocks.assign(static_cast<size_t>(wallBlockCount), 0u);
    if (!WallBlocks.empty() && !in.ReadBytes(WallBlocks.data(), WallBlocks.size() * 4))
        return false;

    int32_t linkCount = 0;
    if (!in.ReadCount(linkCount, kAIMapLinkRecord, "layer link"))
        return false;
    LayerLinks.assign(static_cast<size_t>(linkCount), CAIMapLayerLink());
    m_linkLayerIndexes.assign(static_cast<size_t>(linkCount), -1);
    for (int32_t i = 0; i < linkCount; ++i)
    {
        CAIMapLayerLink& link = LayerLinks[static_cast<size_t>(i)];
        if (!in.ReadInt32(m_linkLayerIndexes[static_cast<size_t>(i)]) || !in.ReadInt32(link.Group) ||
            !in.ReadBytes(link.Color, 16) || !in.ReadInt32(link.ReverseIndex) ||
            !in.ReadInt32(link.TileColumn) || !in.ReadInt32(link.TileRow) ||
            !in.ReadInt32(link.OtherColumn) || !in.ReadInt32(link.OtherRow))
            return false;
        // The layer route keeps a mark per group.
        if (link.Group < -1 || link.Group >= map.LayerGroupCount)
            return in.Fail("layer link " + std::to_string(i) + " names group " + std::to_string(link.Group));
    }

    int32_t tileCount = 0;
    if (!in.ReadCount(tileCount, kAIMapTileRecord, "tile"))
        return false;
    std::vector<uint8_t> records(static_cast<size_t>(tileCount) * kAIMapTileRecord);
    if (!records.empty() && !in.ReadBytes(records.data(), records.size()))
        return false;
    Tiles.assign(static_cast<size_t>(tileCount), CAIMapTile());
    for (size_t i = 0; i < Tiles.size(); ++i)
    {
        CAIMapTile& tile = Tiles[i];
        const uint8_t* at = records.data() + i * kAIMapTileRecord;
        std::memcpy(&tile.Word, at, 4);
        std::memcpy(&tile.ExtraIndex, at + 4, 2);
        tile.Distance = at[6];
        // Search marks are state of a running search; one left over in the file would make a tile
        // look visited already.
        tile.Word &= ~AIMAP_TILE_SEARCH_BITS;
    }
    // Grid pointers are taken only now that Tiles has its final size.
    Grid.assign(static_cast<size_t>(gridSize), nullptr);
    for (size_t i = 0; i < gridIndexes.size(); ++i)
    {
        const int32_t index = gridIndexes[i];
        if (index < -1 || index >= tileCount)
            return in.Fail("grid entry " + std::to_string(i) + " names tile " + std::to_string(index));
        Grid[i] = index >= 0 ? &Tiles[static_cast<size_t>(index)] : nullptr;
    }

    int32_t extraCount = 0;
    if (!in.ReadCount(extraCount, kAIMapExtraRecord, "tile extra"))
        return false;
    TileExtras.assign(static_cast<size_t>(extraCount), CAIMapTileExtra());
    for (int32_t i = 0; i < extraCount; ++i)
    {
        CAIMapTileExtra& extra = TileExtras[static_cast<size_t>(i)];
        int32_t bridge = -1;
        if (!in.ReadInt32(bridge) || !in.ReadBytes(&extra.Flags, 4))
            return false;
        if (bridge < -1 || bridge >= bridgeCount)
            return in.Fail("tile extra " + std::to_string(i) + " names bridge " + std::to_string(bridge));
        extra.FirstBridge = bridge >= 0 ? &Bridges[static_cast<size_t>(bridge)] : nullptr;
        // Only the start of the run is checked, not that an end mark follows, so a walk must also
        // stop at the end of the block, as DrawDebug does.
        const uint32_t start = extra.GetWallBlockStart();
        if (start != AIMAP_NO_WALL_BLOCK && start >= static_cast<uint32_t>(wallBlockCount))
            return in.Fail("tile extra " + std::to_string(i) + " starts at wall block " +
                           std::to_string(start));
    }
    // The numbers count from 1, so with 3 extras 3 is valid and 4 fails. This has to wait until
    // the extras, stored after the tiles, are read.
    for (size_t i = 0; i < Tiles.size(); ++i)
        if (Tiles[i].ExtraIndex > TileExtras.size())
            return in.Fail("tile " + std::to_string(i) + " names extra " +
                           std::to_string(Tiles[i].ExtraIndex));

    return in.ReadInt32(ForceId);
}

// Turns the layer numbers kept by Read into pointers. It must run after the last layer is in the
// map, and once per Read, because it drops the number lists it works from.
bool CAIMapLayer::ResolveLayerIndexes(const CAIMap& map, CCollisionFileReader& in)
{
    auto resolve = [&](int32_t index, CAIMapLayer*& layer, const char* what, size_t i)
    {
        if (index < -1 || index >= map.GetLayerCount())
            return in.Fail(std::string(what) + " " + std::to_string(i) + " of layer " +
                           std::to_string(Index) + " names layer " + std::to_string(index));
        layer = map.GetLayer(index);
        return true;
    };
    for (size_t i = 0; i < LayerLinks.size(); ++i)
        if (!resolve(m_linkLayerIndexes[i], LayerLinks[i].OtherLayer, "layer link", i))
            return false;
    for (size_t i = 0; i < Bridges.size(); ++i)
        if (!resolve(m_bridgeLayerIndexes[i], Bridges[i].TargetLayer, "bridge", i))
            return false;
    // Assigning empty vectors rather than clearing them releases the memory, which a loaded layer
    // no longer needs.
    m_linkLayerIndexes = std::vector<int32_t>();
    m_bridgeLayerIndexes = std::vector<int32_t>();
    return true;
}

// --- Layer: debug drawing ---

void CAIMapLayer::DrawDebug() const
{
    // The box decides for the whole layer, including bridges and links that lead out of it.
    if (!Bounds.IsInViewFrustum())
        return;
    // 1. The layer's box.
    CMeshDataPool::DrawWireBox(
        Bounds, routeMark ? Vector(1.0f, 1.0f, 1.0f, 1.0f) : Vector(Color[0], Color[1], Color[2], Color[3]),
        Matrix::IDENTITY, 0.0f);

    // 2. Every tile's centre: searched tiles blue, edge tiles darker; a disabled layer faint.
    const float alpha = Enabled ? 1.0f : 0.3f;
    std::vector<DebugVertex> vertices;
    // Upper guess for one point per tile; the same vector is reused by the later steps.
    vertices.reserve(Tiles.size());
    for (int32_t r = 0; r < Rows; ++r)
        for (int32_t c = 0; c < Columns; ++c)
            if (const CAIMapTile* tile = GetTile(c, r))
            {
                uint32_t colour;
                if (tile->Word & AIMAP_TILE_SEARCH_BITS)
                    colour = PackDebugColour(0.0f, 0.0f, 1.0f, alpha);
                else
                {
                    const float scale = (tile->Word & AIMAP_TILE_EDGE) ? 0.7f : 1.0f;
                    colour = PackDebugColour(Color[0] * scale, Color[1] * scale, Color[2] * scale, alpha);
                }
                vertices.push_back({GetTilePosition(c, r), colour});
            }
    // Layers without a force id (-1) get larger points than the others.
    DrawDebugVertices(PRIMITIVE_POINT_LIST, vertices, ForceId == -1 ? 5.0f : 3.0f);

    // 3. Wall directions: from the centre two units along the direction.
    vertices.clear();
    const uint32_t blue = PackDebugColour(0.0f, 0.0f, 1.0f, 1.0f);
    for (int32_t r = 0; r < Rows; ++r)
        for (int32_t c = 0; c < Columns; ++c)
        {
            const CAIMapTileExtra* extra = GetTileExtra(GetTile(c, r));
            if (extra == nullptr || extra->GetWallDirection() == 0)
                continue;
            float dx = 0.0f;
            float dz = 0.0f;
            DecodeWallDirection(extra->GetWallDirection(), dx, dz);
            const CVector3 from = GetTilePosition(c, r);
            // A line list takes its vertices in pairs, so start and end are pushed together here
            // and in the steps below.
            vertices.push_back({from, blue});
            vertices.push_back({CVector3(from.x + 2.0f * dx, from.y, from.z + 2.0f * dz), blue});
        }
    DrawDebugVertices(PRIMITIVE_LINE_LIST, vertices, 1.0f);

    // 4. Links: between the centres of the two layers' boxes, in the link's colour.
    vertices.clear();
    for (const CAIMapLayerLink& link : LayerLinks)
    {
        if (link.OtherLayer == nullptr)
            continue;
        const uint32_t colour = PackDebugColour(link.Color[0], link.Color[1], link.Color[2], link.Color[3]);
        vertices.push_back({Bounds.GetCenter(), colour});
        vertices.push_back({link.OtherLayer->Bounds.GetCenter(), colour});
    }
    DrawDebugVertices(PRIMITIVE_LINE_LIST, vertices, 5.0f);

    // 5. The link tiles of this layer.
    vertices.clear();
    const uint32_t faintRed = PackDebugColour(1.0f, 0.0f, 0.0f, 0.25f);
    for (const CAIMapLayerLink& link : LayerLinks)
        if (link.TileColumn >= 0)
            vertices.push_back({GetTilePosition(link.TileColumn, link.TileRow), faintRed});
    DrawDebugVertices(PRIMITIVE_POINT_LIST, vertices, 10.0f);

    // 6. Bridges: from the tile's centre to the target tile's centre.
    if (!Bridges.empty())
    {
        // Counts first, two vertices per bridge that has a target layer, so that the list is
        // allocated once and an empty batch is skipped.
        size_t count = 0;
        for (const CAIMapTile* tile : Grid)
            if (const CAIMapTileExtra* extra = GetTileExtra(tile))
                for (const CAIMapBridge* b = extra->FirstBridge; b; b = b->Next)
                    count += b->TargetLayer ? 2 : 0;
        if (count != 0)
        {
            vertices.clear();
            vertices.reserve(count);
            // Red at about half opacity, in the same byte order as PackDebugColour.
            const uint32_t bridgeColour = 0x7FFF0000u;
            for (int32_t r = 0; r < Rows; ++r)
                for (int32_t c = 0; c < Columns; ++c)
                {
                    const CAIMapTileExtra* extra = GetTileExtra(GetTile(c, r));
                    for (const CAIMapBridge* b = extra ? extra->FirstBridge : nullptr; b; b = b->Next)
                    {
                        if (b->TargetLayer == nullptr)
                            continue;
                        vertices.push_back({GetTilePosition(c, r), bridgeColour});
                        vertices.push_back(
                            {b->TargetLayer->GetTilePosition(b->TargetColumn, b->TargetRow), bridgeColour});
                    }
                }
            DrawDebugVertices(PRIMITIVE_LINE_LIST, vertices, 3.0f);
        }
    }

    // 7 and 8. Wall blocks: the tiles with a run, then a short line per entry pointing away
    // from the neighbour that the entry's wall path closes off.
    if (WallBlocks.empty())
        return;
    std::vector<DebugVertex> lines;
    vertices.clear();
    const uint32_t faintGreen = PackDebugColour(0.0f, 1.0f, 0.0f, 0.25f);
    for (int32_t r = 0; r < Rows; ++r)
        for (int32_t c = 0; c < Columns; ++c)
        {
            const CAIMapTileExtra* extra = GetTileExtra(GetTile(c, r));
            if (extra == nullptr || extra->GetWallBlockStart() == AIMAP_NO_WALL_BLOCK)
                continue;
            const CVector3 centre = GetTilePosition(c, r);
            vertices.push_back({centre, faintRed});
            for (size_t at = extra->GetWallBlockStart();
                 at < WallBlocks.size() && (WallBlocks[at] & AIMAP_NO_WALL_BLOCK) != AIMAP_NO_WALL_BLOCK;
                 ++at)
            {
                // StepToNeighbour changes its arguments, so it works on copies and the loop
                // counters stay intact.
                int32_t nc = c;
                int32_t nr = r;
                StepToNeighbour(nc, nr, static_cast<int32_t>(WallBlocks[at] >> 24));
                // Only x and z are used, so the neighbour may be a place without a tile. For a
                // neighbour 5 units ahead in z, the line ends 1.5 units behind the centre.
                const CVector3 neighbour = GetTilePosition(nc, nr);
                lines.push_back({centre, faintGreen});
                lines.push_back({CVector3(centre.x + (centre.x - neighbour.x) * 0.3f, centre.y,
                                          centre.z + (centre.z - neighbour.z) * 0.3f),
                                 faintGreen});
            }
        }
    DrawDebugVertices(PRIMITIVE_POINT_LIST, vertices, 14.0f);
    DrawDebugVertices(PRIMITIVE_LINE_LIST, lines, 3.0f);
}

// --- Map ---

CAIMap::CAIMap() = default;

// OctreeLayers holds plain pointers into the layers that Layers owns, so it is emptied first.
CAIMap::~CAIMap()
{
    FreeShapes();
    OctreeLayers.clear();
    Layers.clear();
}

// Empties the map for a new one. The search is reset while the layers and tiles still exist. The
// group count and the wall path states are not touched here.
void CAIMap::Clear()
{
    ResetSearch();
    FreeShapes();
    OctreeLayers.clear();
    OctreeNodes.clear();
    Layers.clear();
    Bounds.Reset();
}

// The map owns the new layer. It is allocated on its own, so the returned pointer stays valid when
// more layers are added, until Clear or the map's destruction.
CAIMapLayer* CAIMap::AddLayer(int32_t columns, int32_t rows, float originX, float originZ, int32_t forceId)
{
    auto layer = std::make_unique<CAIMapLayer>(forceId);
    layer->Index = static_cast<int32_t>(Layers.size());
    layer->SetGrid(columns, rows, originX, originZ);
    Layers.push_back(std::move(layer));
    return Layers.back().get();
}

// Gives the number stored in the file for a layer pointer; null, or a layer that is not in this
// map, gives -1.
int32_t CAIMap::LayerNumber(const CAIMapLayer* layer) const
{
    if (layer == nullptr)
        return -1;
    // A layer's Index is its position; the search is for a layer moved by hand.
    if (layer->Index >= 0 && static_cast<size_t>(layer->Index) < Layers.size() &&
        Layers[static_cast<size_t>(layer->Index)].get() == layer)
        return layer->Index;
    for (size_t i = 0; i < Layers.size(); ++i)
        if (Layers[i].get() == layer)
            return static_cast<int32_t>(i);
    return -1;
}

// Of the wall path states only the count is stored, so their values are lost across a save and a
// load. LayerGroupCount goes out ahead of the layers because their links are checked against it on
// reading.
void CAIMap::Write(std::vector<uint8_t>& bytes) const
{
    CCollisionFileWriter out(bytes);
    out.WriteBytes(kAIMapMagic, sizeof(kAIMapMagic));
    out.WriteInt32(kFileVersion);
    out.WriteBox(Bounds);
    out.WriteInt32(LayerGroupCount);
    out.WriteInt32(static_cast<int32_t>(WallPathStates.size()));
    out.WriteInt32(static_cast<int32_t>(Layers.size()));
    for (const auto& layer : Layers)
        layer->Write(out, *this);
    out.WriteInt32(static_cast<int32_t>(OctreeLayers.size()));
    for (const CAIMapLayer* layer : OctreeLayers)
        out.WriteInt32(LayerNumber(layer));
    out.WriteInt32(static_cast<int32_t>(OctreeNodes.size()));
    for (const CAIMapOctreeNode& node : OctreeNodes)
    {
        out.WriteInt32(node.First);
        out.WriteInt32(node.Count);
        out.WriteBytes(node.Children, sizeof(node.Children));
    }
}

// Reads what follows the version into a map that must already be empty, since layers are appended
// and numbered from 0. It stops at the first bad value with the map partly filled, and Read cleans
// up.
bool CAIMap::ReadBody(CCollisionFileReader& in)
{
    CBoundingBox bounds;
    int32_t wallPaths = 0;
    if (!in.ReadBox(bounds) || !in.ReadInt32(LayerGroupCount) || !in.ReadInt32(wallPaths))
        return false;
    if (LayerGroupCount < 0)
        return in.Fail("bad layer group count " + std::to_string(LayerGroupCount));
    // Wall-block entries name wall paths in 24 bits.
    if (wallPaths < 0 || static_cast<uint32_t>(wallPaths) >= AIMAP_NO_WALL_BLOCK)
        return in.Fail("bad wall path count " + std::to_string(wallPaths));

    int32_t layerCount = 0;
    if (!in.ReadCount(layerCount, kMinAIMapLayerRecord, "layer"))
        return false;
    Layers.reserve(static_cast<size_t>(layerCount));
    for (int32_t i = 0; i < layerCount; ++i)
    {
        Layers.push_back(std::make_unique<CAIMapLayer>(-1));
        CAIMapLayer& layer = *Layers.back();
        // The index is set before the layer is read, so that it matches the layer's position from
        // the start; error texts of ResolveLayerIndexes use it.
        layer.Index = i;
        if (!layer.Read(in, *this))
            return false;
    }

    int32_t octreeLayerCount = 0;
    if (!in.ReadCount(octreeLayerCount, 4, "octree layer"))
        return false;
    OctreeLayers.assign(static_cast<size_t>(octreeLayerCount), nullptr);
    for (int32_t i = 0; i < octreeLayerCount; ++i)
    {
        int32_t index = -1;
        if (!in.ReadInt32(index))
            return false;
        if (index < -1 || index >= layerCount)
            return in.Fail("octree entry " + std::to_string(i) + " names layer " + std::to_string(index));
        OctreeLayers[static_cast<size_t>(i)] = GetLayer(index);
    }

    int32_t nodeCount = 0;
    if (!in.ReadCount(nodeCount, kAIMapOctreeNodeRecord, "octree node"))
        return false;
    OctreeNodes.assign(static_cast<size_t>(nodeCount), CAIMapOctreeNode());
    for (int32_t i = 0; i < nodeCount; ++i)
    {
        CAIMapOctreeNode& node = OctreeNodes[static_cast<size_t>(i)];
        if (!in.ReadInt32(node.First) || !in.ReadInt32(node.Count) ||
            !in.ReadBytes(node.Children, sizeof(node.Children)))
            return false;
        // A node lists a range of OctreeLayers. With 8 entries, First 6 and Count 2 fit, while
        // Count 3 fails. The sum is taken in 64 bits because two large 32-bit values would
        // overflow.
        if (node.First < 0 || node.Count < 0 ||
            static_cast<int64_t>(node.First) + node.Count > static_cast<int64_t>(octreeLayerCount))
            return in.Fail("octree node " + std::to_string(i) + " lists layers " +
                           std::to_string(node.First) + " + " + std::to_string(node.Count));
        // Nodes are numbered in pre-order: a child comes after its parent, so no walk loops.
        for (const int32_t child : node.Children)
            if (child != 0 && (child <= i || child >= nodeCount))
                return in.Fail("octree node " + std::to_string(i) + " names child " + std::to_string(child));
    }

    for (const auto& layer : Layers)
        if (!layer->ResolveLayerIndexes(*this, in))
            return false;
    // Every wall path starts in state 0 after loading.
    WallPathStates.assign(static_cast<size_t>(wallPaths), 0);
    Bounds = bounds;
    // The tiles just read store heights relative to this box, so the global range has to follow
    // it. It is set only here, after the last check; a failed read leaves the old values.
    gAIMapMinHeight = Bounds.min.y;
    gAIMapMaxHeight = Bounds.max.y;
    return true;
}

// Replaces the map with the one in the buffer. The old content is gone even when this returns
// false.
bool CAIMap::Read(const uint8_t* data, size_t size, const char* source)
{
    Clear();
    // The size test comes first, so an empty or very short buffer is not compared at all.
    if (size < sizeof(kAIMapMagic) || std::memcmp(data, kAIMapMagic, sizeof(kAIMapMagic)) != 0)
    {
        ConsolePrint(COLOR_RED, "Broken AIMap file\n");
        return false;
    }
    CCollisionFileReader in(data + sizeof(kAIMapMagic), size - sizeof(kAIMapMagic));
    int32_t version = 0;
    // Only a version that was really read counts as outdated; a buffer that ends too early falls
    // through to the general error below.
    if (in.ReadInt32(version) && version != kFileVersion)
    {
        ConsolePrint(COLOR_RED, "Outdatad version of AIMap file, please generate the map again\n");
        return false;
    }
    if (in.Failed() || !ReadBody(in))
    {
        ConsolePrint(COLOR_RED, "%s: %s; the AI map stays empty", source, in.GetError().c_str());
        // The layers may be half read, with target layers unresolved. Clear does not cover the
        // group count and the wall path states, so both are dropped here.
        Clear();
        LayerGroupCount = 0;
        WallPathStates.clear();
        return false;
    }
    return true;
}

// Clears before opening, so a missing file leaves an empty map and not the previous one; that case
// returns false without a message.
bool CAIMap::Load(const char* folder)
{
    Clear();
    CInputFile file;
    if (!file.Open(kFileName, true, nullptr, folder))
        return false;
    const int32_t size = file.GetSize();
    // A negative size counts as empty. An empty file skips the read and is then reported by Read
    // as broken.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0)));
    if (size > 0 && !file.Read(bytes.data(), static_cast<uint32_t>(size)))
    {
        ConsolePrint(COLOR_RED, "%s: could not be read; the AI map stays empty", kFileName);
        return false;
    }
    return Read(bytes.data(), bytes.size(), kFileName);
}

// The image is built completely in memory before the file is touched, and the result of the one
// write call is returned to the caller.
bool CAIMap::Save(const char* folder) const
{
    std::vector<uint8_t> bytes;
    Write(bytes);
    return WriteWholeFileKeepingPrevious(kFileName, folder, bytes.data(),
                                         static_cast<uint32_t>(bytes.size()));
}
