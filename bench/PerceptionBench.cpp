// One NPC's perception scan with the player and 100 noticeable meshes with bodies in its
// visibility range, all in front of it, no script running (so the scan's reports cost
// nothing but their arguments). Target: under 20 microseconds per scan. Baseline: the same
// objects gathered by the same search, then a plain loop doing the visibility test's
// distance and angle arithmetic on each.
#include "characters/BaseCharacterObject.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/MeshObject.h"
#include "mesh/SceneCharacters.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace perceptionbench
{
constexpr int kObjects = 100;
constexpr float kRange = 150.0f;

// The NPC in the middle of a 3 x 3 block of the world grid, facing +z, with the player and
// the meshes spread over the half circle in front of it within the range.
class PerceptionScene
{
public:
    PerceptionScene()
    {
        m_saved = gObjectManager;
        m_savedTime = gFrameClock.CurrentFrameTime;
        m_manager = std::make_unique<CObjectManager>();
        gObjectManager = m_manager.get();
        gFrameClock.CurrentFrameTime = CGameTime(100.0);

        m_template = std::make_unique<CBaseCharacterTemplate>(1, "perceptionbench", nullptr);
        m_template->SetDefaults();
        m_template->Visibility_range = kRange;
        m_template->Front_quarter_angle = 200.0f;
        m_template->Front_quarter_angle_at_zero = 200.0f;
        m_template->Visibility_check_interval = 1.0f;

        const float size = SceneTerrain(*m_manager).GetTileSize();
        centre = CVector3(6.5f * size, 0.0f, 6.5f * size);
        npc = MakeCharacter(centre);
        player = MakeCharacter(centre + CVector3(0.0f, 0.0f, 40.0f));
        AddToPlayerCharactersList(*m_manager, player.get());
        uint32_t seed = 11;
        auto next = [&seed]
        {
            seed = seed * 214013u + 2531011u;
            return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
        };
        while (static_cast<int>(objects.size()) < kObjects)
        {
            const float angle = (next() - 0.5f) * 3.0f;
            const float distance = 10.0f + next() * (kRange * 0.9f - 10.0f);
            const CVector3 at = centre + CVector3(std::sin(angle), 0.0f, std::cos(angle)) * distance;
            auto object = std::make_unique<CMeshObject>();
            object->SetPosition(at.x, at.y, at.z);
            object->SetNoticeable(true);
            File(object.get());
            objects.push_back(std::move(object));
        }
    }
    ~PerceptionScene()
    {
        for (CTerrainGridCell* cell : m_cells)
            cell->bodies.RemoveAll();
        RemoveFromPlayerCharactersList(*m_manager, player.get());
        npc.reset();
        player.reset();
        objects.clear();
        m_manager.reset();
        gObjectManager = m_saved;
        gFrameClock.CurrentFrameTime = m_savedTime;
    }
    PerceptionScene(const PerceptionScene&) = delete;
    PerceptionScene& operator=(const PerceptionScene&) = delete;

    CVector3 centre;
    std::unique_ptr<CBaseCharacterObject> npc;
    std::unique_ptr<CBaseCharacterObject> player;
    std::vector<std::unique_ptr<CMeshObject>> objects;

private:
    std::unique_ptr<CBaseCharacterObject> MakeCharacter(const CVector3& at)
    {
        auto character = std::make_unique<CBaseCharacterObject>();
        character->objectTemplate = m_template.get();
        character->SetPosition(at.x, at.y, at.z);
        File(character.get());
        return character;
    }
    void File(CBaseObject* object)
    {
        const float size = SceneTerrain(*m_manager).GetTileSize();
        const CVector3 at(object->renderMatrix.m[3][0], 0.0f, object->renderMatrix.m[3][2]);
        CTerrainGridCell* cell =
            SceneTerrain(*m_manager)
                .GetGridCell(static_cast<int32_t>(at.x / size), static_cast<int32_t>(at.z / size), true);
        cell->bodies.Append(object);
        m_cells.push_back(cell);
    }

    CObjectManager* m_saved = nullptr;
    CGameTime m_savedTime;
    std::unique_ptr<CObjectManager> m_manager;
    std::unique_ptr<CBaseCharacterTemplate> m_template;
    std::vector<CTerrainGridCell*> m_cells;
};

void BM_PerceptionScan(benchmark::State& state)
{
    PerceptionScene scene;
    CBaseCharacterObject& npc = *scene.npc;
    // Every scan sees something, so each starts from the straight point.
    int64_t scans = 0;
    for (auto _ : state)
    {
        npc.NextVisibilityCheckTime = CGameTime::ZERO;
        npc.UpdatePerception();
        ++scans;
    }
    state.counters["next_peek_side"] = static_cast<double>(npc.NextPeekSide);
    if (scans > 0 && !(npc.NextVisibilityCheckTime > gFrameClock.CurrentFrameTime))
        state.SkipWithError("the scan did not run");
    if (npc.NextPeekSide != 0)
        state.SkipWithError("the scan saw nothing");
}
BENCHMARK(BM_PerceptionScan)->Unit(benchmark::kMicrosecond);

// The same search, then the distance and angle arithmetic of a visibility test on each
// object found, without the test's lines of sight and reports.
void BM_PerceptionScanPlainLoop(benchmark::State& state)
{
    PerceptionScene scene;
    CBaseCharacterObject& npc = *scene.npc;
    std::vector<CBaseObject*> found;
    int32_t inFront = 0;
    for (auto _ : state)
    {
        npc.CollectNearbyObjects(0, kRange, found);
        inFront = 0;
        const CVector3 eye = npc.GetWorldPosition();
        for (CBaseObject* object : found)
        {
            const CVector3 at(object->renderMatrix.m[3][0], object->renderMatrix.m[3][1],
                              object->renderMatrix.m[3][2]);
            const float d = at.distance(eye);
            const float angle = std::atan2(at.x - eye.x, at.z - eye.z);
            inFront += d < kRange && std::fabs(angle) < 1.75f ? 1 : 0;
        }
        benchmark::DoNotOptimize(inFront);
    }
    state.counters["in_front"] = static_cast<double>(inFront);
}
BENCHMARK(BM_PerceptionScanPlainLoop)->Unit(benchmark::kMicrosecond);
} // namespace perceptionbench
