// One frame of a player character in wall cover, against its baseline in the same run:
// - BM_WallCoverFrame: HandleInput, Move and the pose machine of the wall controller of a
//   character on a wall (a world double with a wall ahead and behind, the wall's end reached
//   every few frames) while the input changes from frame to frame: sliding both ways, leaning
//   out at the end, standing still, the cover key. Target under 5 us per frame (counter
//   "ns_per_frame"); beside it the same number of frames of the walk controller with the
//   same input (counter "walk_ns", and "ratio"). The player script's handlers of the wall's
//   events are there, empty.
#include "BenchSupport.h"
#include "ScriptBenchSupport.h"

#include "characters/BaseCharacterObject.h"
#include "core/GlobalTimer.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/animation/AnimationSlot.h"
#include "movement/MovementKinds.h"
#include "scene/LOSData.h"
#include "scene/ObjectManager.h"
#include "schemas/PropertySchemas.h"
#include "script/LuaSystem.h"
#include "world/PhysicsWorld.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace wallcoverbench
{
using benchsupport::BenchClock;
using benchsupport::SecondsSince;

constexpr int32_t kFramesPerSample = 1000;
constexpr double kFrameSeconds = 1.0 / 60.0;
// The input of successive frames: slide left, lean out at the end, stand, slide right,
// forward, the cover key.
constexpr int32_t kInputs[] = {
    MOVEMENT_INPUT_LEFT,  MOVEMENT_INPUT_LEFT,    MOVEMENT_INPUT_LEFT,  0, MOVEMENT_INPUT_RIGHT,
    MOVEMENT_INPUT_RIGHT, MOVEMENT_INPUT_FORWARD, MOVEMENT_INPUT_COVER, 0};
constexpr int32_t kInputCount = int32_t(sizeof(kInputs) / sizeof(kInputs[0]));

// A player character with a walk and a wall controller, clips for every wall pose, on a wall
// the world double keeps in front of and behind it.
class WallScene
{
public:
    WallScene()
    {
        BuildPropertySchemas();
        m_savedManager = gObjectManager;
        m_savedPause = gGlobalTimer.GetPauseState();
        m_savedTime = gGlobalTimer.GetGameTime();
        gGlobalTimer.SetPauseState(1);
        m_manager = std::make_unique<CObjectManager>();
        gObjectManager = m_manager.get();
        m_manager->CreateRootObject();
        if (!scriptbenchsupport::StartScriptHost())
            return;
        // The player script's handlers of the events the wall raises, empty as far as the
        // benchmark is concerned.
        if (gLua.DoString(
                "for _, n in ipairs({'SetIdleMimicry', 'StopGoogleObject', 'ShowTargetter', "
                "'HideTargetter', 'RequestCamera', 'ChangeMovementController', 'OnPlayerAction', "
                "'OnFinishShooting', 'StopIdleTargeting'}) do CBaseObject[n] = function() end end") != 0)
            return;

        m_template = std::make_unique<CBaseCharacterTemplate>(80, "benchhero", nullptr);
        m_template->SetDefaults();
        for (int32_t kind = 99; kind <= 201; ++kind)
            AddKind(kind, kind == 107 || kind == 101 || kind == 102 ? 1.0f : 0.3f);
        character = new CBaseCharacterObject();
        character->objectTemplate = m_template.get();
        m_manager->rootObject->AddChild(character);
        character->renderMatrix = Matrix::IDENTITY;
        walk = new CWalkController(character);
        wall = new CWallWalkController(character);
        character->MovementControllers.emplace_back(walk);
        character->MovementControllers.emplace_back(wall);
        character->CurrentMovementController = walk;

        gPhysicsWorld.SetLOSProvider([](LOSData& result, const CVector3&, const CVector3&, int32_t,
                                        CBaseObject*, CBaseObject*, const CDynArray<void*>*)
                                     { result.Type = 1; });
        gPhysicsWorld.SetLineBlockedProvider([](const LOSData&) { return true; });
        gPhysicsWorld.SetPointBlockedProvider([](const CVector3&, CBaseObject*, int32_t) { return true; });
        // The wall's end is reached on every third frame.
        gPhysicsWorld.SetCapsuleProvider([this](const CVector3&, float, float, int32_t, int32_t,
                                                CCollisionQuery&) { return (m_frame % 3) == 2; });
        ok = walk->ChangeMovementController(MM_WALL_WALK, true) == wall;
        wall->SetWallDirection(CVector3(1.0f, 0.0f, 0.0f));
        wall->SetWallNormal(CVector3(0.0f, 0.0f, 2.0f));
    }
    ~WallScene()
    {
        gPhysicsWorld.Reset();
        if (gLua.GetState())
            gLua.Close();
        if (character != nullptr)
            character->MovementControllers.clear();
        m_manager.reset();
        gObjectManager = m_savedManager;
        gGlobalTimer.SetGameTime(m_savedTime);
        gGlobalTimer.SetPauseState(m_savedPause);
    }
    WallScene(const WallScene&) = delete;
    WallScene& operator=(const WallScene&) = delete;

    // One frame of the controller with the frame's input.
    void Frame(CMovementController* controller)
    {
        m_now += kFrameSeconds;
        gGlobalTimer.SetGameTime(CGameTime(m_now), false);
        const int32_t input = kInputs[m_frame % kInputCount];
        ++m_frame;
        if (controller->HandleInput(input))
            controller->Move(CVector3(0.0f, 0.0f, 0.0f));
    }

    bool ok = false;
    CBaseCharacterObject* character = nullptr;
    CWalkController* walk = nullptr;
    CWallWalkController* wall = nullptr;

private:
    void AddKind(int32_t kind, float length)
    {
        CDynArray<CAnimationSlot*>& slots = m_template->GetAnimationSlots();
        const int32_t index = slots.GetCount();
        auto* slot = new CAnimationSlot(int16_t(index));
        slot->SetName(("pose" + std::to_string(kind)).c_str());
        slot->time = length;
        slot->velocity = 1.0f;
        slots.Append(slot);
        auto& entry = m_template->AnimationMappings[0][kind];
        entry.first = uint16_t(m_template->AnimationIndexList.size());
        entry.count = 1;
        m_template->AnimationIndexList.push_back(uint16_t(index));
    }

    CObjectManager* m_savedManager = nullptr;
    int m_savedPause = 0;
    CGameTime m_savedTime;
    std::unique_ptr<CObjectManager> m_manager;
    std::unique_ptr<CBaseCharacterTemplate> m_template;
    double m_now = 100.0;
    int32_t m_frame = 0;
};
} // namespace wallcoverbench

void BM_WallCoverFrame(benchmark::State& state)
{
    using namespace wallcoverbench;
    WallScene scene;
    if (!scene.ok)
    {
        state.SkipWithError("the character does not take the wall");
        return;
    }
    // Into the on-wall phase first.
    for (int32_t i = 0; i < 60; ++i)
        scene.Frame(scene.wall);
    if (scene.character->CurrentMovementController != scene.wall || scene.wall->phase != 1)
    {
        state.SkipWithError("the character left the wall");
        return;
    }
    double ours = 0.0;
    double baseline = 0.0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        auto start = BenchClock::now();
        for (int32_t i = 0; i < kFramesPerSample; ++i)
            scene.Frame(scene.wall);
        const double sample = SecondsSince(start);
        start = BenchClock::now();
        for (int32_t i = 0; i < kFramesPerSample; ++i)
            scene.Frame(scene.walk);
        baseline += SecondsSince(start);
        ours += sample;
        frames += kFramesPerSample;
        state.SetIterationTime(sample);
    }
    if (scene.character->CurrentMovementController != scene.wall)
        state.SkipWithError("the character left the wall while measured");
    else if (frames > 0 && baseline > 0.0)
    {
        state.counters["ns_per_frame"] = ours * 1e9 / static_cast<double>(frames);
        state.counters["walk_ns"] = baseline * 1e9 / static_cast<double>(frames);
        state.counters["ratio"] = ours / baseline;
    }
}
BENCHMARK(BM_WallCoverFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);
