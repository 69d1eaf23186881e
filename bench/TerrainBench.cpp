// Costs of the terrain map and the world grid, each beside a plain form of the same work
// measured in the same run:
// - BM_TerrainDataLoad: loading a 4096-tile "terrain.data" (about 21 MB) from the page
//   cache; target under 200 ms a load and at least 0.2x the rate of fread of the same file
//   (counter "vs_fread": our rate over fread's; "vs_fread_cpu" the same in processor time).
// - BM_GridMoveObject: UpdateObjectInGrid for 10,000 registered objects, each moved 5 to
//   200 units; target under 2 us a move (counter "ns_per_move"), beside a plain grid of
//   std::vector squares refiled over the same moves (counter "vs_plain_grid").
// - BM_GetHeightAt/0: random points over a full 64 x 64 map with vertex offsets; target under
//   100 ns a call (counter "ns_per_call"), beside bilinear sampling of a plain height array
//   at the same points (counter "vs_bilinear"). BM_GetHeightAt/1 keeps the points on 4 x 4
//   tiles, whose data stays in the cache, to show the cost of the query itself.
// - BM_CollectVisibleObjects: pass 11 with Visible_terrain_size 1 over 10,000 objects; target
//   under 200 us a frame, beside the frustum test of every object's box (counter
//   "vs_all_boxes").
#include "core/BoundingBox.h"
#include "files/FileSystem.h"
#include "render/FrameTextureStats.h"
#include "render/ViewCamera.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/SceneMainFeel.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace terrainbench
{

namespace fs = std::filesystem;
using BenchClock = std::chrono::steady_clock;

double Seconds(BenchClock::time_point since)
{
    return std::chrono::duration<double>(BenchClock::now() - since).count();
}

// This thread's processor time in seconds: on a busy machine it leaves out the time the
// thread waited for a core.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

constexpr int32_t kSide = CTerrain::kTilesPerSide;
constexpr int32_t kVerticesPerMapSide = kSide * CTerrain::kCellsPerTile + 1;

// The height and offsets of global vertex (gx, gz): the same for every copy of a border
// vertex, so neighbouring tiles agree.
float VertexHeight(int32_t gx, int32_t gz)
{
    return 40.0f * std::sin(static_cast<float>(gx) * 0.05f) * std::cos(static_cast<float>(gz) * 0.031f) +
           static_cast<float>((gx * 7 + gz * 13) % 11) * 0.25f;
}

int8_t VertexOffset(int32_t gx, int32_t gz, int32_t salt)
{
    // Inner vertices only: the map's outer border stays on the square.
    if (gx == 0 || gz == 0 || gx == kVerticesPerMapSide - 1 || gz == kVerticesPerMapSide - 1)
        return 0;
    const uint32_t h = static_cast<uint32_t>(gx * 73856093) ^ static_cast<uint32_t>(gz * 19349663) ^
                       static_cast<uint32_t>(salt * 83492791);
    return static_cast<int8_t>(static_cast<int32_t>(h % 129) - 64);
}

// Every tile of the map, with heights, offsets and blends.
void FillMap(CTerrain& terrain)
{
    for (int32_t tx = 0; tx < kSide; ++tx)
    {
        for (int32_t tz = 0; tz < kSide; ++tz)
        {
            terrain.CreateTile(tx, tz);
            CTerrainTile* tile = terrain.GetTile(tx, tz);
            for (int32_t i = 0; i < CTerrainTile::kVerticesPerSide; ++i)
            {
                for (int32_t j = 0; j < CTerrainTile::kVerticesPerSide; ++j)
                {
                    const int32_t gx = tx * CTerrain::kCellsPerTile + i;
                    const int32_t gz = tz * CTerrain::kCellsPerTile + j;
                    const int32_t at = i * CTerrainTile::kVerticesPerSide + j;
                    tile->vertices[at].height = VertexHeight(gx, gz);
                    tile->vertices[at].offsetX = VertexOffset(gx, gz, 1);
                    tile->vertices[at].offsetZ = VertexOffset(gx, gz, 2);
                    tile->blend[at] = static_cast<uint8_t>((gx + gz) & 0xff);
                }
            }
        }
    }
}

// A folder of its own under the temp folder, mounted under a name, removed at the end.
class TempMount
{
public:
    explicit TempMount(const char* name) : m_name(name)
    {
        std::string pattern = (fs::temp_directory_path() / "terrainbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        m_root = pattern;
        m_mounted = gFileSystem.MountDirectory(m_name, m_root.c_str());
    }
    ~TempMount()
    {
        if (m_mounted)
            gFileSystem.UnmountDirectory(m_name);
        if (!m_root.empty())
        {
            std::error_code ignored;
            fs::remove_all(m_root, ignored);
        }
    }
    TempMount(const TempMount&) = delete;
    TempMount& operator=(const TempMount&) = delete;

    bool Ready() const { return m_mounted; }
    const char* Name() const { return m_name; }
    const fs::path& Root() const { return m_root; }

private:
    const char* m_name;
    fs::path m_root;
    bool m_mounted = false;
};

// The cell size in force is put back afterwards.
class CellSizeGuard
{
public:
    CellSizeGuard() : m_cell(gTerrainCellSize), m_tile(gTerrainTileSize)
    {
        gTerrainCellSize = CTerrain::kDefaultCellSize;
        gTerrainTileSize = CTerrain::kCellsPerTile * CTerrain::kDefaultCellSize;
    }
    ~CellSizeGuard()
    {
        gTerrainCellSize = m_cell;
        gTerrainTileSize = m_tile;
    }
    CellSizeGuard(const CellSizeGuard&) = delete;
    CellSizeGuard& operator=(const CellSizeGuard&) = delete;

private:
    float m_cell;
    float m_tile;
};

// An object whose global box is whatever the benchmark sets.
class BoxObject : public CBaseObject
{
public:
    void GetGlobalBB(CBoundingBox& box) override { box = worldBox; }
    CBoundingBox worldBox;
};

// The plain grid of the move baseline: one vector per square, refiled over the squares
// the old and new ranges differ in.
struct PlainGrid
{
    std::vector<std::vector<const void*>> squares = std::vector<std::vector<const void*>>(kSide * kSide);

    static bool In(const int32_t r[4], int32_t x, int32_t z)
    {
        return r[0] >= 0 && x >= r[0] && x <= r[1] && z >= r[2] && z <= r[3];
    }

    void Move(const void* object, int32_t held[4], const CBoundingBox& box)
    {
        int32_t range[4];
        CTerrain::ComputeRange(box.min.x, box.max.x, box.min.z, box.max.z, range);
        const int32_t firstX = held[0] >= 0 ? std::min(range[0], held[0]) : range[0];
        const int32_t lastX = held[0] >= 0 ? std::max(range[1], held[1]) : range[1];
        const int32_t firstZ = held[0] >= 0 ? std::min(range[2], held[2]) : range[2];
        const int32_t lastZ = held[0] >= 0 ? std::max(range[3], held[3]) : range[3];
        for (int32_t x = firstX; x <= lastX; ++x)
        {
            for (int32_t z = firstZ; z <= lastZ; ++z)
            {
                const bool inNew = In(range, x, z);
                const bool inOld = In(held, x, z);
                std::vector<const void*>& square = squares[static_cast<size_t>(x * kSide + z)];
                if (inNew && !inOld)
                {
                    square.push_back(object);
                }
                else if (inOld && !inNew)
                {
                    for (size_t k = 0; k < square.size(); ++k)
                    {
                        if (square[k] == object)
                        {
                            square.erase(square.begin() + static_cast<std::ptrdiff_t>(k));
                            break;
                        }
                    }
                }
            }
        }
        std::copy(range, range + 4, held);
    }
};

// A camera standing at a fixed point.
class FixedCamera : public CViewCamera
{
public:
    explicit FixedCamera(const CVector3& at) : m_at(at) {}
    CVector3 GetPosition() const override { return m_at; }

private:
    CVector3 m_at;
};

} // namespace terrainbench

void BM_TerrainDataLoad(benchmark::State& state)
{
    terrainbench::CellSizeGuard cellSize;
    terrainbench::TempMount mount("terrainbenchdata");
    if (!mount.Ready())
    {
        state.SkipWithError("no temp folder");
        return;
    }
    const std::vector<int32_t> index(10000, 0);
    const int32_t remap[1] = {0};
    {
        CTerrain source;
        terrainbench::FillMap(source);
        if (!source.SaveTerrainData(mount.Name(), index.data(), 1))
        {
            state.SkipWithError("terrain.data not written");
            return;
        }
    }
    const std::string path = (mount.Root() / "terrain.data").string();
    std::error_code error;
    const auto fileBytes = static_cast<size_t>(std::filesystem::file_size(path, error));
    if (error || fileBytes != 8 + size_t(4096) * (8 + CTerrainTile::kBinarySize))
    {
        state.SkipWithError("terrain.data has the wrong size");
        return;
    }
    std::vector<char> buffer(fileBytes);
    const auto readWithFread = [&]
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            return false;
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        std::fclose(file);
        return got == buffer.size();
    };
    // Into the page cache before timing.
    if (!readWithFread())
    {
        state.SkipWithError("fread failed");
        return;
    }
    CTerrain terrain;
    double ours = 0;
    double plain = 0;
    double oursCpu = 0;
    double plainCpu = 0;
    bool whole = true;
    for (auto _ : state)
    {
        // Into an empty map, as a scene load finds it; the tiles of the last pass go first.
        for (int32_t x = 0; x < terrainbench::kSide; ++x)
            for (int32_t z = 0; z < terrainbench::kSide; ++z)
                terrain.DeleteTile(x, z);
        double cpu = terrainbench::ThreadSeconds();
        auto start = terrainbench::BenchClock::now();
        const int32_t version = terrain.LoadTerrainData(mount.Name(), remap, 1);
        const double load = terrainbench::Seconds(start);
        oursCpu += terrainbench::ThreadSeconds() - cpu;
        cpu = terrainbench::ThreadSeconds();
        start = terrainbench::BenchClock::now();
        whole = readWithFread() && whole;
        plain += terrainbench::Seconds(start);
        plainCpu += terrainbench::ThreadSeconds() - cpu;
        ours += load;
        whole = whole && version == 10;
        state.SetIterationTime(load);
    }
    if (!whole || terrain.GetTile(63, 63) == nullptr || terrain.GetTile(0, 0) == nullptr)
        state.SkipWithError("the file did not load whole");
    const auto n = static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fileBytes));
    state.counters["load_ms"] = ours / n * 1e3;
    state.counters["fread_ms"] = plain / n * 1e3;
    state.counters["MBps"] = static_cast<double>(fileBytes) * n / ours / 1e6;
    state.counters["fread_MBps"] = static_cast<double>(fileBytes) * n / plain / 1e6;
    state.counters["vs_fread"] = ours > 0 ? plain / ours : 0;
    state.counters["vs_fread_cpu"] = oursCpu > 0 ? plainCpu / oursCpu : 0;
}
BENCHMARK(BM_TerrainDataLoad)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GridMoveObject(benchmark::State& state)
{
    terrainbench::CellSizeGuard cellSize;
    constexpr int32_t kObjects = 10000;
    const float mapSize = terrainbench::kSide * gTerrainTileSize;
    std::mt19937 random(41);
    std::uniform_real_distribution<float> coordinate(250.0f, mapSize - 250.0f);
    std::uniform_real_distribution<float> extent(2.0f, 20.0f);
    std::uniform_real_distribution<float> distance(5.0f, 200.0f);
    std::uniform_real_distribution<float> angle(0.0f, 2.0f * kPi);

    CTerrain terrain;
    std::vector<std::unique_ptr<terrainbench::BoxObject>> objects;
    std::vector<CVector3> steps;
    terrainbench::PlainGrid plainGrid;
    std::vector<std::array<int32_t, 4>> plainRanges(kObjects, {-1, -1, -1, -1});
    std::vector<CBoundingBox> plainBoxes;
    for (int32_t i = 0; i < kObjects; ++i)
    {
        auto object = std::make_unique<terrainbench::BoxObject>();
        const CVector3 corner(coordinate(random), 0.0f, coordinate(random));
        object->worldBox.Set(corner, corner + CVector3(extent(random), extent(random), extent(random)));
        terrain.UpdateObjectInGrid(object.get(), object->worldBox, false);
        plainGrid.Move(object.get(), plainRanges[static_cast<size_t>(i)].data(), object->worldBox);
        plainBoxes.push_back(object->worldBox);
        const float a = angle(random);
        const float d = distance(random);
        steps.emplace_back(d * std::cos(a), 0.0f, d * std::sin(a));
        objects.push_back(std::move(object));
    }
    double ours = 0;
    double plain = 0;
    float sign = 1.0f;
    for (auto _ : state)
    {
        // Forth on one pass, back on the next: every object stays on the map.
        auto start = terrainbench::BenchClock::now();
        for (size_t i = 0; i < objects.size(); ++i)
        {
            CBoundingBox& box = objects[i]->worldBox;
            const CVector3 step = steps[i] * sign;
            box.Set(box.min + step, box.max + step);
            terrain.UpdateObjectInGrid(objects[i].get(), box, false);
        }
        const double batch = terrainbench::Seconds(start);
        start = terrainbench::BenchClock::now();
        for (size_t i = 0; i < objects.size(); ++i)
        {
            CBoundingBox& box = plainBoxes[i];
            const CVector3 step = steps[i] * sign;
            box.Set(box.min + step, box.max + step);
            plainGrid.Move(objects[i].get(), plainRanges[i].data(), box);
        }
        plain += terrainbench::Seconds(start);
        ours += batch;
        sign = -sign;
        state.SetIterationTime(batch);
    }
    // Every object is filed in exactly the squares of its box.
    bool filed = true;
    for (size_t i = 0; i < objects.size() && filed; ++i)
    {
        const int32_t* held = objects[i]->gridCells;
        filed = terrain.IsTileInObjectRange(objects[i].get(), held[0], held[2]) &&
                terrain.FindGridCell(held[1], held[3]) != nullptr &&
                terrain.FindGridCell(held[1], held[3])->objects.Find(objects[i].get()) >= 0;
    }
    for (auto& object : objects)
        terrain.RemoveObjectFromGrid(object.get());
    if (!filed)
        state.SkipWithError("an object was filed in the wrong squares");
    const double moves = static_cast<double>(state.iterations()) * kObjects;
    state.SetItemsProcessed(state.iterations() * kObjects);
    state.counters["ns_per_move"] = ours / moves * 1e9;
    state.counters["plain_ns_per_move"] = plain / moves * 1e9;
    state.counters["vs_plain_grid"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_GridMoveObject)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GetHeightAt(benchmark::State& state)
{
    terrainbench::CellSizeGuard cellSize;
    CTerrain terrain;
    terrainbench::FillMap(terrain);
    // The plain side: the same heights on one array, sampled bilinearly.
    constexpr int32_t kVerts = terrainbench::kVerticesPerMapSide;
    std::vector<float> plainHeights(static_cast<size_t>(kVerts) * kVerts);
    for (int32_t gx = 0; gx < kVerts; ++gx)
        for (int32_t gz = 0; gz < kVerts; ++gz)
            plainHeights[static_cast<size_t>(gx * kVerts + gz)] = terrainbench::VertexHeight(gx, gz);
    // Argument 0: the whole map; 1: the 4 x 4 tiles of one corner, which stay in the cache.
    const float mapSize = terrainbench::kSide * gTerrainTileSize;
    const float spread = state.range(0) == 0 ? mapSize : 4.0f * gTerrainTileSize;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(0.0f, std::nextafter(spread, 0.0f));
    constexpr size_t kPoints = 4096;
    std::vector<float> xs(kPoints);
    std::vector<float> zs(kPoints);
    for (size_t i = 0; i < kPoints; ++i)
    {
        xs[i] = coordinate(random);
        zs[i] = coordinate(random);
    }
    const float inverse = 1.0f / gTerrainCellSize;
    double ours = 0;
    double plain = 0;
    float sum = 0;
    float plainSum = 0;
    int32_t missed = 0;
    for (auto _ : state)
    {
        auto start = terrainbench::BenchClock::now();
        for (size_t i = 0; i < kPoints; ++i)
        {
            const float h = terrain.GetHeightAt(xs[i], zs[i]);
            missed += h < -1e9f ? 1 : 0;
            sum += h;
        }
        const double batch = terrainbench::Seconds(start);
        start = terrainbench::BenchClock::now();
        for (size_t i = 0; i < kPoints; ++i)
        {
            const float fx = xs[i] * inverse;
            const float fz = zs[i] * inverse;
            const auto ix = std::min(static_cast<int32_t>(fx), kVerts - 2);
            const auto iz = std::min(static_cast<int32_t>(fz), kVerts - 2);
            const float u = fx - static_cast<float>(ix);
            const float v = fz - static_cast<float>(iz);
            const float* row = &plainHeights[static_cast<size_t>(ix * kVerts + iz)];
            const float* next = row + kVerts;
            plainSum +=
                (1.0f - u) * ((1.0f - v) * row[0] + v * row[1]) + u * ((1.0f - v) * next[0] + v * next[1]);
        }
        plain += terrainbench::Seconds(start);
        ours += batch;
        state.SetIterationTime(batch);
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(plainSum);
    if (missed != 0)
        state.SkipWithError("a point on the map found no tile");
    const double calls = static_cast<double>(state.iterations()) * kPoints;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPoints));
    state.counters["ns_per_call"] = ours / calls * 1e9;
    state.counters["bilinear_ns_per_call"] = plain / calls * 1e9;
    state.counters["vs_bilinear"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_GetHeightAt)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CollectVisibleObjects(benchmark::State& state)
{
    terrainbench::CellSizeGuard cellSize;
    CObjectManager* savedManager = gObjectManager;
    CViewCamera* savedCamera = gViewCamera;
    const Matrix savedView = GetViewMatrix();
    const int32_t savedVisibleSize =
        gCurrentSceneFeel != nullptr ? gCurrentSceneFeel->Visible_terrain_size : 0;
    if (gCurrentSceneFeel != nullptr)
        gCurrentSceneFeel->Visible_terrain_size = 1;
    int32_t visible = 0;
    double ours = 0;
    double plain = 0;
    {
        auto manager = std::make_unique<CObjectManager>();
        CTerrain& terrain = SceneTerrain(*manager);
        // 10,000 objects over the 16 x 16 squares around the camera (about 39 a square),
        // which stands at the centre of the map.
        const float ts = gTerrainTileSize;
        const float centre = 32.0f * ts;
        std::mt19937 random(11);
        std::uniform_real_distribution<float> coordinate(centre - 8.0f * ts, centre + 8.0f * ts);
        std::uniform_real_distribution<float> extent(2.0f, 20.0f);
        std::vector<std::unique_ptr<terrainbench::BoxObject>> objects;
        for (int32_t i = 0; i < 10000; ++i)
        {
            auto object = std::make_unique<terrainbench::BoxObject>();
            object->SetID(i + 1);
            const CVector3 corner(coordinate(random), 0.0f, coordinate(random));
            object->worldBox.Set(corner, corner + CVector3(extent(random), extent(random), extent(random)));
            manager->InsertObjectIntoGrid(object.get(), object->worldBox);
            objects.push_back(std::move(object));
        }
        for (int32_t x = 0; x < terrainbench::kSide; ++x)
            for (int32_t z = 0; z < terrainbench::kSide; ++z)
                terrain.UpdateCellBounds(x, z);
        terrainbench::FixedCamera camera(CVector3(centre + 0.5f * ts, 20.0f, centre + 0.5f * ts));
        SetViewCamera(&camera, &savedView);
        for (auto _ : state)
        {
            gFrameTextureStats.BeginFrame();
            auto start = terrainbench::BenchClock::now();
            manager->ClearVisibleList();
            terrain.CollectVisibleGlobalObjects(11, 0);
            terrain.CollectVisibleObjects(11, 0);
            const double frame = terrainbench::Seconds(start);
            // The plain side: every object's box against the view frustum.
            start = terrainbench::BenchClock::now();
            int32_t inView = 0;
            for (const auto& object : objects)
                inView += object->worldBox.IsInViewFrustum() ? 1 : 0;
            benchmark::DoNotOptimize(inView);
            plain += terrainbench::Seconds(start);
            ours += frame;
            state.SetIterationTime(frame);
        }
        for (CBaseObject* object = manager->Visible_first; object; object = object->Visible_next)
            ++visible;
        manager->ClearVisibleList();
        for (auto& object : objects)
            manager->RemoveObjectFromGrid(object.get());
        SetViewCamera(savedCamera, &savedView);
        manager.reset();
    }
    gObjectManager = savedManager;
    if (gCurrentSceneFeel != nullptr)
        gCurrentSceneFeel->Visible_terrain_size = savedVisibleSize;
    // The 3 x 3 squares around the camera hold about 9 / 256 of the objects.
    if (visible < 100 || visible > 1000)
        state.SkipWithError("the objects of the squares around the camera were not collected");
    const auto n = static_cast<double>(state.iterations());
    state.counters["us_per_frame"] = ours / n * 1e6;
    state.counters["all_boxes_us"] = plain / n * 1e6;
    state.counters["vs_all_boxes"] = plain > 0 ? ours / plain : 0;
    state.counters["collected"] = visible;
}
BENCHMARK(BM_CollectVisibleObjects)->UseManualTime()->Unit(benchmark::kMicrosecond);
