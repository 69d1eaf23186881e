// A character's savegame chunks and its aim step, each benchmark against its baseline in the
// same run:
// - BM_CharacterSerialize: a player character (all its controllers and weapon actions, walking)
//   with a 50-point path written to an in-memory chunk file and read back into itself;
//   target under 30 us per round trip (counter "us_per_round_trip", the file's size as
//   "bytes"); beside it the same chunks, of the same tags and sizes, written and read as raw
//   whole chunks (counter "raw_us", and "ratio").
// - BM_AimUpdate: the per-frame aim smoothing with the weights it applies, for 200
//   characters without an animation mixer; target under 300 ns per character (counter
//   "ns_per_character"); beside it the same spring and weight arithmetic over 200 plain
//   records (counter "plain_ns", and "ratio").
#include "BenchSupport.h"
#include "ChunkBenchSupport.h"

#include "characters/BaseCharacterObject.h"
#include "characters/weapons/WeaponAction.h"
#include "files/ChunkSaver.h"
#include "movement/MovementController.h"
#include "scene/FrameClock.h"
#include "scene/MovementModes.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "schemas/PropertySchemas.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace characterpersistencebench
{
using benchsupport::BenchClock;
using benchsupport::SecondsSince;

// A scene of its own with an object manager and root.
class BenchScene
{
public:
    BenchScene()
    {
        BuildPropertySchemas();
        m_saved = gObjectManager;
        m_manager = std::make_unique<CObjectManager>();
        gObjectManager = m_manager.get();
        m_manager->CreateRootObject();
    }
    ~BenchScene()
    {
        m_manager.reset();
        gObjectManager = m_saved;
    }
    BenchScene(const BenchScene&) = delete;
    BenchScene& operator=(const BenchScene&) = delete;

    CBaseCharacterObject* AddCharacter()
    {
        auto* character = new CBaseCharacterObject();
        m_manager->rootObject->AddChild(character);
        return character;
    }

private:
    CObjectManager* m_saved = nullptr;
    std::unique_ptr<CObjectManager> m_manager;
};

void BM_CharacterSerialize(benchmark::State& state)
{
    BenchScene scene;
    CBaseCharacterObject* character = scene.AddCharacter();
    character->SetPlayerCharacter(true);
    character->CreateMovementControllers();
    character->CreateWeaponActions();
    character->CurrentMovementController = character->FindMovementController(MM_WALK);
    character->CurrentWeaponAction = character->FindWeaponAction(AM_FREE);
    for (int32_t i = 0; i < 50; ++i)
        character->PathPoints.push_back(PathPoint{float(i), 0.0f, float(2 * i), i % 3});
    character->AIWallPaths = {1, 4, 9};
    character->SetAimMode(2, CVector3(20.0f, -10.0f, 0.0f), -70.0f, 70.0f);

    const chunkbenchsupport::RoundTrips trips =
        chunkbenchsupport::TimeRoundTrips(state, [character](int32_t mode) { character->Serialize(mode); });
    if (character->PathPoints.size() != 50 || character->CurrentMovementController == nullptr ||
        character->CurrentMovementController->id != MM_WALK || character->MovementControllers.size() != 26 ||
        trips.rawBytes != trips.bytes)
        state.SkipWithError("the round trip changed the character");
    else
    {
        chunkbenchsupport::ReportRoundTrips(state, trips);
        state.counters["bytes"] = static_cast<double>(trips.bytes);
    }
}
BENCHMARK(BM_CharacterSerialize)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The plain form of one character's aim step: the spring towards the target, then the five
// weights of the smoothed angles.
struct PlainAim
{
    float current[3];
    float target[3];
    float weights[5];
};

void PlainAimStep(PlainAim& aim, float dt)
{
    float offset[3];
    float u = 0.0f;
    for (int32_t i = 0; i < 3; ++i)
    {
        offset[i] = aim.current[i] - aim.target[i];
        u += offset[i] * offset[i];
    }
    u = std::sqrt(u);
    if (u > 1e-6f)
    {
        float along = 0.0f;
        for (int32_t i = 0; i < 3; ++i)
            along += offset[i] / u * offset[i];
        const float h = dt * along + 15.0f * (1.0f - u);
        for (int32_t i = 0; i < 3; ++i)
            aim.current[i] += offset[i] / u * dt * h;
    }
    const float a = std::clamp(aim.current[0] * 0.0125f, -1.0f, 1.0f);
    const float b = std::clamp(aim.current[1] * 0.018181818f, -1.0f, 1.0f);
    aim.weights[1] = std::max(0.0f, (a - b) * 0.5f);
    aim.weights[2] = std::max(0.0f, (a + b) * 0.5f);
    aim.weights[3] = std::max(0.0f, (-a - b) * 0.5f);
    aim.weights[4] = std::max(0.0f, (b - a) * 0.5f);
    aim.weights[0] = 1.0f - (aim.weights[1] + aim.weights[2] + aim.weights[3] + aim.weights[4]);
}

void BM_AimUpdate(benchmark::State& state)
{
    constexpr int32_t kCharacters = 200;
    BenchScene scene;
    std::vector<CBaseCharacterObject*> characters;
    std::vector<PlainAim> plain(kCharacters);
    for (int32_t i = 0; i < kCharacters; ++i)
    {
        CBaseCharacterObject* character = scene.AddCharacter();
        const CVector3 target(float(i % 60) - 30.0f, float(i % 90) - 45.0f, 0.0f);
        character->SetAimMode(2, target, -70.0f, 70.0f);
        characters.push_back(character);
        plain[size_t(i)] = PlainAim{{0.0f, 0.0f, 0.0f}, {target.x, target.y, 0.0f}, {}};
    }
    gFrameClock.CurrentFrameTime = CGameTime(10.0);
    gFrameClock.CurrentFrameElapsedTime = 0.016f;
    double ours = 0;
    double plainTime = 0;
    int64_t rounds = 0;
    for (auto _ : state)
    {
        auto start = BenchClock::now();
        for (CBaseCharacterObject* character : characters)
            character->UpdateAimSmoothing();
        const double round = SecondsSince(start);
        start = BenchClock::now();
        for (PlainAim& aim : plain)
            PlainAimStep(aim, 0.016f);
        benchmark::DoNotOptimize(plain.data());
        plainTime += SecondsSince(start);
        ours += round;
        ++rounds;
        state.SetIterationTime(round);
    }
    gFrameClock.CurrentFrameElapsedTime = 0.0f;
    gFrameClock.CurrentFrameTime = CGameTime::ZERO;
    float sum = 0.0f;
    for (const CBaseCharacterObject* character : characters)
        for (const CBlendedAnimationRecord& record : character->BlendedAnimations)
            sum += record.Weight;
    if (std::fabs(sum - float(kCharacters)) > 0.01f * kCharacters)
        state.SkipWithError("the weights do not add up to one per character");
    else if (ours > 0 && plainTime > 0)
    {
        const double steps = static_cast<double>(rounds) * kCharacters;
        state.counters["ns_per_character"] = ours * 1e9 / steps;
        state.counters["plain_ns"] = plainTime * 1e9 / steps;
        state.counters["ratio"] = ours / plainTime;
    }
}
BENCHMARK(BM_AimUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace characterpersistencebench
