// The player's automatic targeting over 100 characters around the player, one of them hit
// by the (injected) line of sight. Target: under 20 microseconds per update.
// BM_TargetterAuto100Baseline does the same range, cone and score arithmetic over plain
// arrays of points, without objects or line-of-sight queries.
#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "game/Targetter.h"
#include "mesh/SceneCharacters.h"
#include "mesh/WeaponTemplate.h"
#include "scene/BaseObject.h"
#include "scene/LOSData.h"
#include "scene/ObjectManager.h"
#include "world/PhysicsWorld.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

namespace targetterbench
{
constexpr int kCandidates = 100;
// Shared by the weapon template and the baseline, so both apply the same range.
constexpr float kRange = 400.0f;

// Answers the sphere query with a prepared list and ignores both arguments, so each update gets
// the same candidates and no scene search is timed.
class Player : public CBaseCharacterObject
{
public:
    int32_t FillActionSphereList(int32_t, float) override
    {
        ActionSphereList = around;
        return static_cast<int32_t>(ActionSphereList.size());
    }
    // Borrowed pointers; the benchmark's characters vector owns the objects.
    std::vector<CBaseObject*> around;
};

// The best candidate first (nearly straight ahead), then points spread in front of the
// player (and a few behind) in a fixed pseudo-random order.
std::vector<CVector3> CandidatePoints()
{
    std::vector<CVector3> points{CVector3(1.0f, 0.0f, 40.0f)};
    uint32_t seed = 7;
    for (int i = 1; i < kCandidates; ++i)
    {
        // The fixed seed and the wrapping unsigned arithmetic give both benchmarks the same
        // points. Nine bits of each value are used, so x runs from -256 to 255 and z from -64 to
        // 447. The first pair drawn is x = -195, z = -50, a point behind the player.
        seed = seed * 214013u + 2531011u;
        const float x = static_cast<float>((seed >> 16) & 0x1FF) - 256.0f;
        seed = seed * 214013u + 2531011u;
        const float z = static_cast<float>((seed >> 16) & 0x1FF) - 64.0f;
        points.emplace_back(x, 0.0f, z);
    }
    return points;
}

// Runs the real targetter in a private object manager. The inner block makes the player, weapon
// and characters go before that manager does.
void BM_TargetterAuto100(benchmark::State& state)
{
    CObjectManager* saved = gObjectManager;
    auto manager = std::make_unique<CObjectManager>();
    gObjectManager = manager.get();
    {
        CWeaponTemplate weaponTemplate;
        weaponTemplate.Range = kRange;
        auto player = std::make_unique<Player>();
        player->SetPosition(0.0f, 0.0f, 0.0f);
        AddToPlayerCharactersList(*manager, player.get());
        auto weapon = std::make_unique<CWeaponObject>();
        weapon->objectTemplate = &weaponTemplate;
        player->SetCurrentWeapon(weapon.get());

        std::vector<std::unique_ptr<CBaseCharacterObject>> characters;
        for (const CVector3& point : CandidatePoints())
        {
            auto character = std::make_unique<CBaseCharacterObject>();
            character->SetPosition(point.x, point.y, point.z);
            player->around.push_back(character.get());
            characters.push_back(std::move(character));
        }
        // The line of sight reaches only the first character, nearly straight ahead.
        CBaseObject* visible = characters[0].get();
        // Asked of the character itself, because its targeter point need not be its position.
        CVector3 visiblePoint;
        visible->GetTargeterPoint(visiblePoint, 0, 0);
        // The callback captures locals by reference, so it has to be removed before this block
        // ends.
        gPhysicsWorld.SetLOSProvider(
            [&](LOSData& result, const CVector3&, const CVector3& to, int32_t, CBaseObject*, CBaseObject*,
                const CDynArray<void*>*)
            {
                // Compares squared lengths: a query ending less than 11 units from the visible
                // point counts as a hit. Otherwise the result is left untouched.
                if ((to - visiblePoint).length2() < 121.0f)
                {
                    result.Type = 3;
                    result.Target = visible;
                    result.Point = visiblePoint;
                }
            });

        CTargetter targetter;
        targetter.ChangeMode(TARGETTER_MODE_AUTOMATIC, false);
        int64_t found = 0;
        for (auto _ : state)
        {
            targetter.Update();
            // Counts updates that end with a target, so a reported found of 1 means that none came
            // up empty.
            found += targetter.GetTargettedObject() != nullptr ? 1 : 0;
        }
        // The rate is millions of updates per second, and inverting it gives microseconds per
        // update: 100000 updates in 1.5 s are 0.1 / 1.5, inverted 15.
        state.counters["us_per_update"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
        // The targetter lets go of its target and the links between the objects are cut while they
        // all still exist.
        targetter.Reset();
        gPhysicsWorld.SetLOSProvider(nullptr);
        RemoveFromPlayerCharactersList(*manager, player.get());
        weapon->objectTemplate = nullptr;
        player->SetCurrentWeapon(nullptr);
    }
    // The private manager is destroyed while the global still points to it; then the earlier one
    // returns.
    manager.reset();
    gObjectManager = saved;
}
BENCHMARK(BM_TargetterAuto100);

void BM_TargetterAuto100Baseline(benchmark::State& state)
{
    const std::vector<CVector3> points = CandidatePoints();
    for (auto _ : state)
    {
        float best = FLT_MAX;
        int chosen = -1;
        for (int i = 0; i < kCandidates; ++i)
        {
            const CVector3& q = points[static_cast<size_t>(i)];
            // The player stands at the origin, so a point's length is its distance.
            const float distance = q.length();
            if (distance > kRange)
                continue;
            const float k = distance / kRange;
            // The full cone narrows linearly from 90 degrees at the player to 60 at full range. At
            // distance 200, k is 0.5 and the cone 75, so angles up to 37.5 degrees to either side
            // pass.
            const float cone = (1.0f - k) * 90.0f + k * 60.0f;
            // With x first, zero degrees lies along +z, straight ahead.
            const float angle = std::atan2(q.x, q.z) * kRadiansToDegrees;
            if (std::fabs(angle) > cone * 0.5f)
                continue;
            // Lower is better, and distance weighs more than angle. The first point, about 1.43
            // degrees off at a squared distance of 1601, scores about 2293; 10 degrees off at
            // distance 100 scores 100000. On a tie the later point wins.
            const float score = std::fabs(angle) * distance * distance;
            if (score > best)
                continue;
            best = score;
            chosen = i;
        }
        // Uses the result, so the compiler cannot drop the loop that found it.
        benchmark::DoNotOptimize(chosen);
    }
    state.counters["us_per_update"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TargetterAuto100Baseline);
} // namespace targetterbench
