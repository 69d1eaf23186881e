// BM_TerrainShadowRay: the terrain test of a lightmap shadow ray (CTerrain::SegmentHitsTerrain,
// what a ray asks when Lightmap_terrain_shadowing is on) from points of one tile's surface to
// lamps 2 to 25 units above them and up to 150 beside, on a map of 1 tile and on one of 8 x 8 = 64
// tiles around the same tile. Target: the cost per ray over 64 tiles at most 2x the cost
// over one tile, both measured in the same run (counter "grows_64_over_1"). The baseline
// beside it tests every triangle of every tile on the 64-tile map, as the rays did before
// they walked the tiles and cells under them (counter "every_triangle_over_walk").
#include "core/Vector.h"
#include "tests/world/TerrainEveryTriangle.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace terrainshadowraybench
{
using BenchClock = std::chrono::steady_clock;

struct Ray
{
    CVector3 from;
    CVector3 to;
};

float HillHeight(int32_t gx, int32_t gz)
{
    return 12.0f * std::sin(static_cast<float>(gx) * 0.19f) * std::cos(static_cast<float>(gz) * 0.23f);
}

// Tiles first..last on both axes, hills and shifted vertices on each.
void FillTiles(CTerrain& terrain, int32_t first, int32_t last)
{
    for (int32_t tx = first; tx <= last; ++tx)
        for (int32_t tz = first; tz <= last; ++tz)
        {
            terrain.CreateTile(tx, tz);
            CTerrainTile* tile = terrain.GetTile(tx, tz);
            for (int32_t i = 0; i < CTerrainTile::kVerticesPerSide; ++i)
                for (int32_t j = 0; j < CTerrainTile::kVerticesPerSide; ++j)
                {
                    const int32_t gx = tx * CTerrain::kCellsPerTile + i;
                    const int32_t gz = tz * CTerrain::kCellsPerTile + j;
                    const int32_t at = i * CTerrainTile::kVerticesPerSide + j;
                    tile->vertices[at].height = HillHeight(gx, gz);
                    tile->vertices[at].offsetX = static_cast<int8_t>((gx * 37 + gz * 11) % 100 - 50);
                    tile->vertices[at].offsetZ = static_cast<int8_t>((gx * 13 + gz * 29) % 100 - 50);
                }
        }
}

// Rays from the surface of tile (3, 3) (the middle of the 8 x 8 map) to lamps above.
std::vector<Ray> MakeRays(const CTerrain& terrain)
{
    std::mt19937 random(11);
    const float tile = gTerrainTileSize;
    std::uniform_real_distribution<float> across(3.0f * tile, 4.0f * tile);
    std::uniform_real_distribution<float> beside(-150.0f, 150.0f);
    std::uniform_real_distribution<float> above(2.0f, 25.0f);
    std::vector<Ray> rays(1024);
    for (Ray& ray : rays)
    {
        const float x = across(random);
        const float z = across(random);
        ray.from = CVector3(x, terrain.GetHeightAt(x, z) + 0.05f, z);
        ray.to = ray.from + CVector3(beside(random), above(random), beside(random));
    }
    return rays;
}

// Nanoseconds per ray of `test` over the rays, repeated until a fifth of a second passed.
template <typename Test> double NanosecondsPerRay(const std::vector<Ray>& rays, Test test)
{
    int64_t count = 0;
    int32_t hits = 0;
    const BenchClock::time_point start = BenchClock::now();
    double elapsed = 0.0;
    do
    {
        for (const Ray& ray : rays)
            hits += test(ray) ? 1 : 0;
        count += static_cast<int64_t>(rays.size());
        elapsed = std::chrono::duration<double>(BenchClock::now() - start).count();
    } while (elapsed < 0.2);
    benchmark::DoNotOptimize(hits);
    return elapsed * 1e9 / static_cast<double>(count);
}

template <typename Test> int32_t CountHits(const std::vector<Ray>& rays, Test test)
{
    int32_t hits = 0;
    for (const Ray& ray : rays)
        hits += test(ray) ? 1 : 0;
    return hits;
}
} // namespace terrainshadowraybench

static void BM_TerrainShadowRay(benchmark::State& state)
{
    using namespace terrainshadowraybench;
    CTerrain one;
    FillTiles(one, 3, 3);
    CTerrain sixtyFour;
    FillTiles(sixtyFour, 0, 7);
    const std::vector<Ray> rays = MakeRays(one);
    const auto walkOn = [](const CTerrain& terrain)
    { return [&terrain](const Ray& ray) { return terrain.SegmentHitsTerrain(ray.from, ray.to); }; };
    const auto everyTriangle64 = [&](const Ray& ray)
    { return terraineverytriangle::EveryTriangleAnswer(sixtyFour, ray.from, ray.to); };
    // The slow baseline runs over the first 64 rays only.
    const std::vector<Ray> someRays(rays.begin(), rays.begin() + 64);
    const int32_t blocked = CountHits(rays, walkOn(sixtyFour));
    if (CountHits(someRays, walkOn(sixtyFour)) != CountHits(someRays, everyTriangle64))
        state.SkipWithError("the walk and the test of every triangle disagree");
    double walkOne = 0.0;
    double walkSixtyFour = 0.0;
    double everyTriangle = 0.0;
    for (auto _ : state)
    {
        walkOne = NanosecondsPerRay(rays, walkOn(one));
        walkSixtyFour = NanosecondsPerRay(rays, walkOn(sixtyFour));
        everyTriangle = NanosecondsPerRay(someRays, everyTriangle64);
    }
    state.counters["ns_per_ray_1_tile"] = walkOne;
    state.counters["ns_per_ray_64_tiles"] = walkSixtyFour;
    state.counters["grows_64_over_1"] = walkSixtyFour / walkOne;
    state.counters["every_triangle_ns_per_ray_64"] = everyTriangle;
    state.counters["every_triangle_over_walk"] = everyTriangle / walkSixtyFour;
    state.counters["blocked_rays_of_1024"] = blocked;
}
BENCHMARK(BM_TerrainShadowRay)->Unit(benchmark::kMillisecond)->Iterations(1);
