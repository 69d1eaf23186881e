// NPC steering, each benchmark against a plain loop doing comparable arithmetic in the same run:
// - BM_CollisionAvoidance: GetCollisionAvoidanceVector of an NPC with 20 moving neighbours
//   in range; target under 5 us per call (counter "us_per_call"); beside it
//   BM_CollisionAvoidancePlainLoop, the same closest-approach arithmetic over 20 plain records.
// - BM_SeekSteering: one frame of SeekSteeringBehaviour (with avoidance) for 200 moving NPCs
//   in groups of four spread over the grid; target under 2 us per NPC per frame (counter
//   "us_per_npc"); beside it BM_SeekSteeringPlainLoop, the normalising, turning and
//   acceleration arithmetic over 200 plain records.
#include "characters/BaseCharacterObject.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"
#include "scene/PhysicsDoll.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace charactersteeringbench
{
// A body moving at a set velocity.
class MovingBody : public CPhysicsDoll
{
public:
    explicit MovingBody(const CVector3& v) : velocity(v) {}
    CVector3 GetVelocity() const override { return velocity; }
    CVector3 velocity;
};

// NPCs with moving bodies on the grid's body lists, in an object manager of their own.
class SteeringScene
{
public:
    SteeringScene()
    {
        m_saved = gObjectManager;
        m_manager = std::make_unique<CObjectManager>();
        gObjectManager = m_manager.get();
        m_savedClock = gFrameClock;
        gFrameClock.CurrentFrameTime = CGameTime(100.0);
        gFrameClock.CurrentFrameElapsedTime = 1.0f / 60.0f;
    }
    ~SteeringScene()
    {
        for (CTerrainGridCell* cell : m_cells)
            cell->bodies.RemoveAll();
        npcs.clear();
        m_manager.reset();
        gObjectManager = m_saved;
        gFrameClock = m_savedClock;
    }
    SteeringScene(const SteeringScene&) = delete;
    SteeringScene& operator=(const SteeringScene&) = delete;

    CBaseCharacterObject* Add(const CVector3& at, const CVector3& velocity)
    {
        auto npc = std::make_unique<CBaseCharacterObject>();
        npc->SetPosition(at.x, at.y, at.z);
        npc->physicsDoll = new MovingBody(velocity);
        const float size = SceneTerrain(*m_manager).GetTileSize();
        CTerrainGridCell* cell =
            SceneTerrain(*m_manager)
                .GetGridCell(static_cast<int32_t>(at.x / size), static_cast<int32_t>(at.z / size), true);
        cell->bodies.Append(npc.get());
        m_cells.push_back(cell);
        npcs.push_back(std::move(npc));
        return npcs.back().get();
    }

    std::vector<std::unique_ptr<CBaseCharacterObject>> npcs;

private:
    CObjectManager* m_saved = nullptr;
    std::unique_ptr<CObjectManager> m_manager;
    CFrameClock m_savedClock;
    std::vector<CTerrainGridCell*> m_cells;
};

// The 20 neighbours: ahead of the NPC within 25 units, each moving its own way.
std::vector<std::pair<CVector3, CVector3>> Neighbours(const CVector3& centre)
{
    std::vector<std::pair<CVector3, CVector3>> out;
    for (int32_t i = 0; i < 20; ++i)
    {
        const float angle = static_cast<float>(i) * 0.15f - 1.5f;
        const float distance = 4.0f + static_cast<float>(i % 7) * 3.0f;
        const CVector3 at = centre + CVector3(std::sin(angle) * distance, 0.0f, std::cos(angle) * distance);
        const CVector3 velocity(std::cos(angle * 3.0f) * 2.0f, 0.0f, -std::sin(angle * 2.0f) * 2.0f);
        out.emplace_back(at, velocity);
    }
    return out;
}

void BM_CollisionAvoidance(benchmark::State& state)
{
    SteeringScene scene;
    const CVector3 centre(1000.0f, 0.0f, 1000.0f);
    CBaseCharacterObject* npc = scene.Add(centre, CVector3(0.0f, 0.0f, 3.0f));
    for (const auto& [at, velocity] : Neighbours(centre))
        scene.Add(at, velocity);
    CVector3 away(0.0f, 0.0f, 0.0f);
    for (auto _ : state)
    {
        away = npc->GetCollisionAvoidanceVector(1.5f);
        benchmark::DoNotOptimize(away);
    }
    state.counters["us_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (away.length() == 0.0f)
        state.SkipWithError("no neighbour was avoided");
}
BENCHMARK(BM_CollisionAvoidance);

// The same closest-approach and turn arithmetic over 20 plain records.
void BM_CollisionAvoidancePlainLoop(benchmark::State& state)
{
    const CVector3 centre(1000.0f, 0.0f, 1000.0f);
    const auto neighbours = Neighbours(centre);
    const CVector3 d(0.0f, 0.0f, 3.0f);
    for (auto _ : state)
    {
        CVector3 sum(0.0f, 0.0f, 0.0f);
        for (const auto& [at, velocity] : neighbours)
        {
            const CVector3 r = at - centre;
            if (r.length() > 30.0f || r.dot(d) < 0.0f)
                continue;
            const CVector3 w = velocity - d;
            const float w2 = w.x * w.x + w.z * w.z;
            if (w2 < 0.0001f)
                continue;
            const float t = std::min(-(r.x * w.x + r.z * w.z) / w2, 1.5f);
            if (t < 0.0f || (r + w * t).lengthXZ() >= 15.0f)
                continue;
            const float angle = ((1.0f - t / 1.5f) * 40.0f + 5.0f) * kDegreesToRadians;
            sum = sum + CVector3(d.x * std::cos(angle) + d.z * std::sin(angle), 0.0f,
                                 -d.x * std::sin(angle) + d.z * std::cos(angle))
                            .normalized();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["us_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CollisionAvoidancePlainLoop);

constexpr int32_t kNpcs = 200;
constexpr float kGroupSpacing = 80.0f;

// 200 NPCs in 50 groups of four (a square of 8 units, each NPC with its three neighbours
// within the early collision radius), the groups 80 units apart over 5 x 3 squares of the
// grid, all walking the same way.
CVector3 CrowdPosition(int32_t i)
{
    const int32_t group = i / 4;
    const int32_t member = i % 4;
    return CVector3(
        800.0f + static_cast<float>(group % 10) * kGroupSpacing + static_cast<float>(member % 2) * 8.0f, 0.0f,
        800.0f + static_cast<float>(group / 10) * kGroupSpacing + static_cast<float>(member / 2) * 8.0f);
}

void PlaceCrowd(SteeringScene& scene)
{
    for (int32_t i = 0; i < kNpcs; ++i)
        scene.Add(CrowdPosition(i), CVector3(0.0f, 0.0f, 2.0f + static_cast<float>(i % 3)));
}

void BM_SeekSteering(benchmark::State& state)
{
    SteeringScene scene;
    PlaceCrowd(scene);
    const CVector3 target(1050.0f, 0.0f, 2000.0f);
    int32_t progressing = 0;
    for (auto _ : state)
    {
        progressing = 0;
        for (const auto& npc : scene.npcs)
            progressing += npc->SeekSteeringBehaviour(target, false, target, false, false) ? 1 : 0;
        gFrameClock.CurrentFrameTime = gFrameClock.CurrentFrameTime + gFrameClock.CurrentFrameElapsedTime;
        benchmark::DoNotOptimize(progressing);
    }
    state.counters["us_per_npc"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kNpcs * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["npcs"] = kNpcs;
}
BENCHMARK(BM_SeekSteering)->Unit(benchmark::kMicrosecond);

// The seek arithmetic over 200 plain records: direction, heading, turn step and the
// clamped velocity, without neighbours or animations.
void BM_SeekSteeringPlainLoop(benchmark::State& state)
{
    struct Record
    {
        CVector3 position;
        CVector3 velocity;
        float yaw;
    };
    std::vector<Record> records;
    for (int32_t i = 0; i < kNpcs; ++i)
        records.push_back({CrowdPosition(i), CVector3(0.0f, 0.0f, 0.0f), 0.0f});
    const CVector3 target(1050.0f, 0.0f, 2000.0f);
    for (auto _ : state)
    {
        for (Record& r : records)
        {
            const CVector3 d = (target - r.position).normalized();
            const float difference = std::atan2(d.x, d.z) * kRadiansToDegrees - r.yaw;
            const float f = 1.0f - std::cos(std::min(std::fabs(difference), 90.0f) * kDegreesToRadians);
            r.yaw += std::copysign(std::min(f * 360.0f / 60.0f, std::fabs(difference)), difference);
            const CVector3 v = d * 20.0f;
            r.velocity.x = std::clamp(v.x, r.velocity.x - 5.0f, r.velocity.x + 5.0f);
            r.velocity.z = std::clamp(v.z, r.velocity.z - 5.0f, r.velocity.z + 5.0f);
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["us_per_npc"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kNpcs * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SeekSteeringPlainLoop)->Unit(benchmark::kMicrosecond);
} // namespace charactersteeringbench
