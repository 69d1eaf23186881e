// Terrain lightmap blur groups: building them, blurring each group's assembled image and
// moving the results over the tile images.
#include "tools/TerrainLightmapGroups.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "render/TextureImage.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/SceneMainFeel.h"
#include "world/LightmapFilters.h"
#include "world/SceneParamsBoxObject.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TerrainTile.h"
#include "world/TestBoxObject.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

namespace
{
// The ownership maps, bounds checks and seed scan all share this grid side, so one flat index
// addresses the same tile in each of them.
constexpr int32_t kBlurMapSide = CTerrainBlurGroup::kMapSide;

bool BlurMapHolds(int32_t x, int32_t z)
{
    return x >= 0 && z >= 0 && x < kBlurMapSide && z < kBlurMapSide;
}

// Row-major with z as the row. It does no range check, so callers pass coordinates that
// BlurMapHolds accepts or that come from a tile found through BlurCandidate.
size_t BlurMapIndex(int32_t x, int32_t z)
{
    return size_t(z) * size_t(kBlurMapSide) + size_t(x);
}

// The tile at (x, z) when it exists and, for a selected-only run, is selected.
CTerrainTile* BlurCandidate(const CTerrain& terrain, int32_t x, int32_t z, bool selectedOnly)
{
    // The bounds test comes before GetTile, so callers may probe neighbours at -1 or one past the
    // last tile and simply get null.
    if (!BlurMapHolds(x, z))
        return nullptr;
    CTerrainTile* tile = terrain.GetTile(x, z);
    if (tile == nullptr || (selectedOnly && !tile->IsSelected()))
        return nullptr;
    return tile;
}

// Touching faces do not count: a box ending at x = 10 and another starting at x = 10 do not
// overlap, so a parameter box that only meets the group's edge is left out.
bool BlurBoxesOverlapStrictly(const CBoundingBox& a, const CBoundingBox& b)
{
    return a.min.x < b.max.x && a.max.x > b.min.x && a.min.y < b.max.y && a.max.y > b.min.y &&
           a.min.z < b.max.z && a.max.z > b.min.z;
}

// Truncation toward zero that stays an int for any float (NaN gives 0).
int32_t BlurTrunc(float value)
{
    // 2^30 is exact as a float and leaves headroom in an int32_t for the small additions and
    // offset subtractions callers make on the result. The largest int32_t would round up to 2^31
    // as a float, which no longer converts.
    constexpr float kLimit = 1073741824.0f;
    // NaN is the one value unequal to itself. It has to be caught here because clamp's comparisons
    // are all false for NaN and would let it through to the integer conversion.
    if (!(value == value))
        return 0;
    return int32_t(std::trunc(std::clamp(value, -kLimit, kLimit)));
}

// A scene-parameter box over the group image: its object and texel rectangle.
struct BlurBoxRecord
{
    // The object stays owned by the scene. The rectangle is stored only after clipping, so it lies
    // inside the group image and is never empty.
    CSceneParamsBoxObject* box = nullptr;
    int32_t x0 = 0;
    int32_t z0 = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The Gaussian radius in texels of a world radius (texel size t): trunc(r / t) + 1, held
// to a size the blur can take.
int32_t BlurRadiusInTexels(float radius, float texelSize)
{
    // With a radius of 2.5 and texels of 0.5 this gives trunc(5) + 1 = 6. A zero or negative ratio
    // still gives at least 1.
    return std::clamp(BlurTrunc(radius / texelSize) + 1, 1, 4096);
}
} // namespace

void TileRect::Add(int32_t x, int32_t z)
{
    // The bounds are inclusive tile coordinates, so adding a tile already inside changes nothing.
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minZ = std::min(minZ, z);
    maxZ = std::max(maxZ, z);
}

// Grows the group breadth-first from the seed while its bounding rectangle stays within maxTiles,
// then decides ownership. Entries with border 0 are owned: Blur writes them and visited records
// them. Entries with border 1 only supply surrounding texels, so neighbouring groups overlap. The
// visited map carries ownership from one group to the next and must be the same vector for the
// whole run.
void CTerrainBlurGroup::Build(const CTerrain& terrain, CTerrainTile* seed, int32_t maxTiles,
                              bool selectedOnly, std::vector<uint8_t>& visited)
{
    entries.clear();
    m_rect = TileRect();
    if (seed == nullptr || !BlurMapHolds(seed->GetTileX(), seed->GetTileZ()))
        return;
    // Resizing keeps marks left by earlier groups; only newly added elements become 0.
    visited.resize(size_t(kBlurMapSide) * kBlurMapSide, 0);
    // Local to this group and separate from visited: it records tiles already queued here, while
    // visited records tiles owned by some group.
    std::vector<uint8_t> local(size_t(kBlurMapSide) * kBlurMapSide, 0);
    std::deque<CTerrainTile*> queue;
    auto queueNeighbours = [&](const CTerrainTile& around)
    {
        for (int32_t z = around.GetTileZ() - 1; z <= around.GetTileZ() + 1; ++z)
        {
            for (int32_t x = around.GetTileX() - 1; x <= around.GetTileX() + 1; ++x)
            {
                CTerrainTile* tile = BlurCandidate(terrain, x, z, selectedOnly);
                if (tile == nullptr || tile == &around || local[BlurMapIndex(x, z)] != 0)
                    continue;
                // Marking when queued, not when taken out, keeps a tile with several neighbours in
                // the group from entering the queue twice.
                local[BlurMapIndex(x, z)] = 1;
                queue.push_back(tile);
            }
        }
    };

    // The seed is entered without an area test, so even a maxTiles below 1 yields a group of one
    // tile.
    entries.push_back({seed, 0, 0});
    local[BlurMapIndex(seed->GetTileX(), seed->GetTileZ())] = 1;
    m_rect.Add(seed->GetTileX(), seed->GetTileZ());
    queueNeighbours(*seed);
    while (!queue.empty())
    {
        CTerrainTile* tile = queue.front();
        queue.pop_front();
        TileRect trial = m_rect;
        trial.Add(tile->GetTileX(), tile->GetTileZ());
        // The limit applies to the rectangle's area, not the number of entries, because the blur
        // image covers the whole rectangle including gaps. With maxTiles 6, a 2 x 2 rectangle may
        // grow to 3 x 2, but a tile making it 3 x 3 is refused. A refused tile is not retried,
        // while others still queued may fit.
        if (trial.GetWidth() * trial.GetHeight() > maxTiles)
            continue;
        m_rect = trial;
        // A tile owned by an earlier group joins as context only, and the search does not spread
        // through it.
        if (visited[BlurMapIndex(tile->GetTileX(), tile->GetTileZ())] != 0)
        {
            entries.push_back({tile, 1, 0});
            continue;
        }
        entries.push_back({tile, 0, 0});
        queueNeighbours(*tile);
    }

    // An owned tile on a side of the rectangle with further tiles beyond it is blurred
    // without those, so the group beyond owns it.
    auto exists = [&](int32_t x, int32_t z) { return BlurCandidate(terrain, x, z, selectedOnly) != nullptr; };
    // Take one row of tiles 0 to 4 and maxTiles 3. Seed 0 gathers 0 to 2; tile 2 has tile 3 beyond
    // it and becomes border, so 0 and 1 are owned. Seed 2 then gathers 1 to 3 and owns only 2, and
    // seed 3 gathers 2 to 4 and owns 3 and 4.
    for (Entry& entry : entries)
    {
        if (entry.border != 0)
            continue;
        const int32_t x = entry.tile->GetTileX();
        const int32_t z = entry.tile->GetTileZ();
        if ((x == m_rect.minX && (exists(x - 1, z - 1) || exists(x - 1, z) || exists(x - 1, z + 1))) ||
            (x == m_rect.maxX && (exists(x + 1, z - 1) || exists(x + 1, z) || exists(x + 1, z + 1))) ||
            (z == m_rect.minZ && exists(x, z - 1)) || (z == m_rect.maxZ && exists(x, z + 1)))
            entry.border = 1;
    }
    // Ownership is published only after the border pass, so tiles that just became border stay
    // unmarked and can still seed or join a later group.
    for (const Entry& entry : entries)
        if (entry.border == 0)
            visited[BlurMapIndex(entry.tile->GetTileX(), entry.tile->GetTileZ())] = 1;
}

// Scans the grid row by row and starts a group at each candidate tile that no earlier group owns.
// The result depends on this order, since each Build sees the ownership left by those before it.
std::vector<std::unique_ptr<CTerrainBlurGroup>> BuildTerrainBlurGroups(const CTerrain& terrain,
                                                                       int32_t maxTiles, bool selectedOnly)
{
    std::vector<std::unique_ptr<CTerrainBlurGroup>> groups;
    std::vector<uint8_t> visited(size_t(kBlurMapSide) * kBlurMapSide, 0);
    for (int32_t z = 0; z < kBlurMapSide; ++z)
    {
        for (int32_t x = 0; x < kBlurMapSide; ++x)
        {
            CTerrainTile* tile = BlurCandidate(terrain, x, z, selectedOnly);
            if (tile == nullptr || visited[BlurMapIndex(x, z)] != 0)
                continue;
            auto group = std::make_unique<CTerrainBlurGroup>();
            group->Build(terrain, tile, maxTiles, selectedOnly, visited);
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

// Evens out the blurred image along tile edges, so that texels facing each other across a shared
// edge get the same value. The image is cellsX by cellsZ squares of size texels, and present tells
// which squares hold a tile; edges towards an empty square keep their blurred values.
void CTerrainBlurGroup::StitchSeams(Vector* result, int32_t cellsX, int32_t cellsZ, int32_t size,
                                    const std::vector<uint8_t>& present)
{
    if (result == nullptr || cellsX <= 0 || cellsZ <= 0 || size <= 0 ||
        present.size() < size_t(cellsX) * size_t(cellsZ))
        return;
    const int32_t width = cellsX * size;
    const int32_t height = cellsZ * size;
    // Means are read from this copy while result is overwritten. Reading result directly would let
    // the second tile of a pair average a value the first had already changed.
    const std::vector<Vector> blurred(result, result + size_t(width) * size_t(height));
    auto at = [&](int32_t x, int32_t y) -> const Vector&
    { return blurred[size_t(y) * size_t(width) + size_t(x)]; };
    auto out = [&](int32_t x, int32_t y) -> Vector& { return result[size_t(y) * size_t(width) + size_t(x)]; };
    auto has = [&](int32_t cx, int32_t cz)
    {
        return cx >= 0 && cz >= 0 && cx < cellsX && cz < cellsZ &&
               present[size_t(cz) * size_t(cellsX) + size_t(cx)] != 0;
    };
    // The mean of the 2 x 2 texels whose shared corner is the image point (px, py).
    auto cornerMean = [&](int32_t px, int32_t py)
    {
        const Vector sum = at(px - 1, py - 1) + at(px, py - 1) + at(px - 1, py) + at(px, py);
        return Vector(sum.x * 0.25f, sum.y * 0.25f, sum.z * 0.25f, 1.0f);
    };
    // Facing texels of 0.2 and 0.6 both become 0.4, since each tile computes the same mean from
    // its own side.
    auto pairMean = [](const Vector& a, const Vector& b) { return (a + b) * 0.5f; };

    for (int32_t cz = 0; cz < cellsZ; ++cz)
    {
        for (int32_t cx = 0; cx < cellsX; ++cx)
        {
            const bool left = has(cx - 1, cz);
            const bool right = has(cx + 1, cz);
            const bool upper = has(cx, cz - 1);
            const bool lower = has(cx, cz + 1);
            const int32_t x0 = cx * size;
            const int32_t y0 = cz * size;
            const int32_t x1 = x0 + size - 1;
            const int32_t y1 = y0 + size - 1;
            const bool topLeft = upper && left;
            const bool topRight = upper && right;
            const bool bottomLeft = lower && left;
            const bool bottomRight = lower && right;
            // A corner texel is held back from the edge loops only when both adjoining neighbours
            // exist. With just one of them it is an ordinary edge texel and gets the pair mean.
            auto isCorner = [&](int32_t x, int32_t y)
            {
                return (x == x0 && y == y0 && topLeft) || (x == x1 && y == y0 && topRight) ||
                       (x == x0 && y == y1 && bottomLeft) || (x == x1 && y == y1 && bottomRight);
            };
            if (left)
                for (int32_t y = y0; y <= y1; ++y)
                    if (!isCorner(x0, y))
                        out(x0, y) = pairMean(at(x0, y), at(x0 - 1, y));
            if (right)
                for (int32_t y = y0; y <= y1; ++y)
                    if (!isCorner(x1, y))
                        out(x1, y) = pairMean(at(x1, y), at(x1 + 1, y));
            if (upper)
                for (int32_t x = x0; x <= x1; ++x)
                    if (!isCorner(x, y0))
                        out(x, y0) = pairMean(at(x, y0), at(x, y0 - 1));
            if (lower)
                for (int32_t x = x0; x <= x1; ++x)
                    if (!isCorner(x, y1))
                        out(x, y1) = pairMean(at(x, y1), at(x, y1 + 1));
            // The tiles meeting at a crossing address the same image point. With size 4, the
            // bottom right corner of cell (0, 0) and the top left corner of cell (1, 1) both use
            // point (4, 4), hence the + 1 on the far sides.
            if (topLeft)
                out(x0, y0) = cornerMean(x0, y0);
            if (topRight)
                out(x1, y0) = cornerMean(x1 + 1, y0);
            if (bottomLeft)
                out(x0, y1) = cornerMean(x0, y1 + 1);
            if (bottomRight)
                out(x1, y1) = cornerMean(x1 + 1, y1 + 1);
        }
    }
}

// Assembles the tile images into one float image, blurs it with the scene radius, redoes the
// parameter box areas with their own radii, evens out the seams and saves the owned tiles under
// the temporary suffix. The tile images themselves are left alone until Commit, because other
// groups read them as surroundings; run Blur on every group before committing any.
void CTerrainBlurGroup::Blur(int32_t groupIndex)
{
    (void)groupIndex;
    if (entries.empty())
        return;
    TileRect rect;
    for (const Entry& entry : entries)
        rect.Add(entry.tile->GetTileX(), entry.tile->GetTileZ());
    const int32_t size = CTerrainTile::GetSurfaceLightmapSize();
    const int32_t cellsX = rect.GetWidth();
    const int32_t cellsZ = rect.GetHeight();
    const int32_t width = cellsX * size;
    const int32_t height = cellsZ * size;
    const size_t texels = size_t(width) * size_t(height);
    std::vector<Vector> source(texels, Vector(0.0f, 0.0f, 0.0f, 0.0f));
    std::vector<Vector> result(texels, Vector(0.0f, 0.0f, 0.0f, 0.0f));
    // Region of each texel: 0 for no tile, 1 for a tile, k + 2 for boxes[k]. The blur calls
    // receive this map together with the region they are to handle.
    std::vector<int32_t> ids(texels, 0);

    // Each tile's image goes to its square, scaled by nearest sampling when it is not
    // size x size; a tile without a readable image leaves its square 0.
    struct TileImageRecord
    {
        int32_t imageWidth = 0;
        int32_t imageHeight = 0;
        int32_t x0 = 0;
        int32_t y0 = 0;
    };
    // Parallel to entries, index for index. A width and height left at 0 mark an image that could
    // not be read.
    std::vector<TileImageRecord> records(entries.size());
    for (size_t e = 0; e < entries.size(); ++e)
    {
        CTerrainTile* tile = entries[e].tile;
        TileImageRecord& record = records[e];
        record.x0 = (tile->GetTileX() - rect.minX) * size;
        record.y0 = (tile->GetTileZ() - rect.minZ) * size;
        // The region is set before loading, so a tile with an unreadable image still counts as
        // tile area.
        for (int32_t y = 0; y < size; ++y)
            std::fill_n(ids.begin() + ptrdiff_t(size_t(record.y0 + y) * size_t(width) + size_t(record.x0)),
                        size, 1);
        CTextureImage loaded;
        CTextureImage pixels;
        if (!tile->LoadLightmapImage(loaded, nullptr) || !loaded.CopyAsPixels(pixels))
        {
            ConsolePrint(COLOR_RED, "Terrain lightmap %d:%d cannot be read; its part of the blur stays black",
                         tile->GetTileX(), tile->GetTileZ());
            continue;
        }
        record.imageWidth = pixels.GetWidth();
        record.imageHeight = pixels.GetHeight();
        const int32_t pixelBytes = pixels.GetBitsPerPixel() / 8;
        const uint8_t* data = pixels.GetData();
        for (int32_t y = 0; y < size; ++y)
        {
            // The 64-bit product cannot overflow, and the result stays below the image height: for
            // size 256 and a height of 128, row 255 reads row 127.
            const int32_t sy = int32_t(int64_t(y) * record.imageHeight / size);
            for (int32_t x = 0; x < size; ++x)
            {
                const int32_t sx = int32_t(int64_t(x) * record.imageWidth / size);
                const uint8_t* pixel =
                    data + (size_t(sy) * size_t(record.imageWidth) + size_t(sx)) * size_t(pixelBytes);
                source[size_t(record.y0 + y) * size_t(width) + size_t(record.x0 + x)] =
                    Vector(pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f,
                           pixelBytes == 4 ? pixel[3] / 255.0f : 0.0f);
            }
        }
    }

    // The group's world box and the texel size; the image's origin is the corner of the
    // rectangle's first tile.
    CBoundingBox groupBox;
    // If no tile has a valid cell rectangle the box stays invalid and no parameter boxes are
    // looked up, leaving just the scene radius.
    for (const Entry& entry : entries)
        if (const CTerrainGridCell* cell = entry.tile->GetGridCell(); cell != nullptr && cell->rect.IsValid())
            groupBox.Expand(cell->rect);
    const float tileWorldSize = gTerrainTileSize;
    const float texelSize = tileWorldSize / float(size);
    const float originX = float(rect.minX) * tileWorldSize;
    const float originZ = float(rect.minZ) * tileWorldSize;

    std::vector<BlurBoxRecord> boxes;
    if (gObjectManager != nullptr && groupBox.IsValid())
    {
        for (CTestBoxObject* member = gObjectManager->TestBoxes_first; member != nullptr;
             member = member->TestBoxes_next)
        {
            if ((member->typeBits & TYPE_SCENE_PARAMETERS_BOX) == 0)
                continue;
            auto* box = dynamic_cast<CSceneParamsBoxObject*>(member);
            if (box == nullptr)
                continue;
            CBoundingBox boxBounds;
            box->GetGlobalBB(boxBounds);
            if (!BlurBoxesOverlapStrictly(boxBounds, groupBox))
                continue;
            BlurBoxRecord record;
            record.box = box;
            // The rectangle is widened by about a texel on each side. With origin 0, texel size 1
            // and a box from 10 to 20, x0 is 9 and the width is trunc(20 - 9 + 1) = 12, covering
            // texels 9 to 20.
            record.x0 = BlurTrunc((boxBounds.min.x - originX) / texelSize - 1.0f);
            record.z0 = BlurTrunc((boxBounds.min.z - originZ) / texelSize - 1.0f);
            record.width = BlurTrunc((boxBounds.max.x - originX) / texelSize - float(record.x0) + 1.0f);
            record.height = BlurTrunc((boxBounds.max.z - originZ) / texelSize - float(record.z0) + 1.0f);
            // Cutting off the part left of the image must shorten the width as well, or the far
            // edge would move. A box from -3 to 5 at texel size 1 starts as x0 = -4 with width 10
            // and becomes x0 = 0 with width 6, still ending at texel 5.
            if (record.x0 < 0)
            {
                record.width += record.x0;
                record.x0 = 0;
            }
            if (record.z0 < 0)
            {
                record.height += record.z0;
                record.z0 = 0;
            }
            record.width = std::min(record.width, width - record.x0);
            record.height = std::min(record.height, height - record.z0);
            if (record.width <= 0 || record.height <= 0)
                continue;
            // Taken only once the box has passed all the tests, so ids match positions in boxes
            // without gaps. Where boxes overlap, the later one overwrites the id.
            const int32_t id = int32_t(boxes.size()) + 2;
            for (int32_t z = record.z0; z < record.z0 + record.height; ++z)
                std::fill_n(ids.begin() + ptrdiff_t(size_t(z) * size_t(width) + size_t(record.x0)),
                            record.width, id);
            boxes.push_back(record);
        }
    }

    const float sceneRadius = gSceneMainFeel != nullptr ? gSceneMainFeel->Lightmap_blur_radius : 0.0f;
    if (sceneRadius > 1e-6f)
    {
        const int32_t radius = BlurRadiusInTexels(sceneRadius, texelSize);
        ConsolePrint("Blurring group lightmap[%dx%d], gaussian blur radius from sceneMainFeel = %d", width,
                     height, radius);
        GaussianBlurColors(result.data(), source.data(), 0, 0, width - 1, height - 1, width, radius,
                           ids.data(), 1);
    }
    else
    {
        // Without a scene radius the unblurred image is the base that boxes and seams then work
        // on.
        result = source;
    }
    // Goes in the same order as the ids were filled, so a later box also has the last word where
    // rectangles overlap. Each box blurs from source, not from result, so its area is not blurred
    // twice.
    for (size_t k = 0; k < boxes.size(); ++k)
    {
        const BlurBoxRecord& record = boxes[k];
        const float boxRadius = record.box->GetSceneParams().Lightmap_blur_radius;
        if (boxRadius > 1e-6f)
        {
            const int32_t radius = BlurRadiusInTexels(boxRadius, texelSize);
            ConsolePrint("Blurring for sceneParamsBox[%s], gaussian blur radius = %d", record.box->Name,
                         radius);
            GaussianBlurColors(result.data(), source.data(), record.x0, record.z0,
                               record.x0 + record.width - 1, record.z0 + record.height - 1, width, radius,
                               ids.data(), int32_t(k) + 2);
        }
        else
        {
            // A box with no radius keeps its area sharp, which means undoing the scene blur by
            // copying the source rows back.
            for (int32_t z = record.z0; z < record.z0 + record.height; ++z)
            {
                const size_t row = size_t(z) * size_t(width) + size_t(record.x0);
                std::copy_n(source.begin() + ptrdiff_t(row), record.width, result.begin() + ptrdiff_t(row));
            }
        }
    }

    // Border tiles count as present too, so an owned tile is also evened out against neighbours
    // that another group will write.
    std::vector<uint8_t> present(size_t(cellsX) * size_t(cellsZ), 0);
    for (const Entry& entry : entries)
        present[size_t(entry.tile->GetTileZ() - rect.minZ) * size_t(cellsX) +
                size_t(entry.tile->GetTileX() - rect.minX)] = 1;
    StitchSeams(result.data(), cellsX, cellsZ, size, present);

    for (size_t e = 0; e < entries.size(); ++e)
    {
        Entry& entry = entries[e];
        entry.written = 0;
        const TileImageRecord& record = records[e];
        // Border tiles have served as surroundings and are not saved from this group.
        if (entry.border != 0)
            continue;
        // A tile whose image could not be read has no size of its own: nothing is written
        // for it, so whatever file it has stays.
        if (record.imageWidth <= 0 || record.imageHeight <= 0)
            continue;
        CTextureImage image;
        const TextureRect square{record.x0, record.y0, size, size};
        // The square is converted back to the tile's own image dimensions, so a tile that was
        // scaled on loading keeps its original resolution.
        if (!image.CreateFromColorsRect(result.data(), square, record.imageWidth, record.imageHeight, width,
                                        32))
            continue;
        if (entry.tile->SaveLightmapImage(image, kTemporarySuffix))
            entry.written = 1;
        else
            ConsolePrint(COLOR_RED, "Terrain lightmap %d:%d: the blurred image could not be written",
                         entry.tile->GetTileX(), entry.tile->GetTileZ());
    }
}

// Second step after Blur: puts the temporary files in place of the tile images, for owned tiles
// whose save succeeded.
void CTerrainBlurGroup::Commit()
{
    for (Entry& entry : entries)
    {
        if (entry.border != 0 || entry.written == 0)
            continue;
        if (!entry.tile->RestoreLightmapFile(kTemporarySuffix))
            ConsolePrint(COLOR_RED,
                         "Terrain lightmap %d:%d: the blurred image could not replace the tile image",
                         entry.tile->GetTileX(), entry.tile->GetTileZ());
        // Cleared after the attempt, so another Commit without a new Blur does nothing.
        entry.written = 0;
    }
}
