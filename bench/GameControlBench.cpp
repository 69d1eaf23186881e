// Cost of the player control's camera frame and of its saved state.
// BM_PlayerCameraFrame: one camera update in mode 0 (the third-person camera) with a
// line-of-sight provider that blocks every second ray, so the central ray, the four side
// rays and the visible-point search all run; under 20 µs a frame. BM_PlayerCameraFrameRays
// answers the same number of rays through the same provider without the camera.
// BM_SerializeGameControl: the whole "GAME" block written and read back in a memory chunk
// file, at least 100,000 round trips a second; BM_SerializeGameControlRaw writes and reads
// the same number of bytes as one chunk.
#include "characters/BaseCharacterObject.h"
#include "files/ChunkSaver.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "game/GameControl.h"
#include "mesh/SceneCharacters.h"
#include "movement/MovementController.h"
#include "render/RenderApi.h"
#include "scene/FrameClock.h"
#include "scene/LOSData.h"
#include "scene/ObjectManager.h"
#include "scene/PhysicsDoll.h"
#include "world/PhysicsWorld.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// A scene with a player character, a third-person camera and an installed settings record.
class PlayerCameraScene
{
public:
    // Builds the scene with the smallest set of objects that the camera code is driven through
    // here. The process-wide globals it replaces are kept in the m_saved fields, so that
    // benchmarks run one after another in the same process do not see each other's manager or
    // clock.
    PlayerCameraScene()
    {
        rCreateMatrixStacks();
        m_savedManager = gObjectManager;
        m_savedTime = gFrameClock.CurrentFrameTime;
        m_savedElapsed = gFrameClock.CurrentFrameElapsedTime;
        manager = std::make_unique<CObjectManager>();
        gObjectManager = manager.get();
        manager->CreateRootObject();
        // The raw pointer is never deleted by this class: the player is added under the manager's
        // scene, and the destructor takes it off the player list and then drops the manager.
        player = new CBaseCharacterObject();
        manager->GetScene()->AddChild(player);
        player->SetPosition(0.0f, 0.0f, 0.0f);
        player->physicsDoll = new CPhysicsDoll(nullptr);
        controller.id = MM_WALK;
        // The player points at a member of this object. The destructor's body drops the manager
        // before the members are destroyed, so the controller is still alive at that moment.
        player->CurrentMovementController = &controller;
        AddToPlayerCharactersList(*manager, player);
        SetCurrentCamera(std::make_unique<TPPGameCamera>(1280, 720));
        // A fixed start time and a 16 ms step keep the runs alike whatever the clock held before.
        gFrameClock.CurrentFrameTime = CGameTime(10.0);
        gFrameClock.CurrentFrameElapsedTime = 0.016f;
        control = std::make_unique<CGameControl>();
        // Starts from the control's own settings and changes five fields, so the remaining values
        // stay as the control set them.
        CCameraSettings settings = control->GetTargetSettings();
        settings.ID = 1;
        settings.EnableCameraCollisions = true;
        settings.MaxBlendDistance = 20.0f;
        settings.MinBlendDistance = 10.0f;
        control->UseNewSettings(settings);
    }

    ~PlayerCameraScene()
    {
        // The provider's lambda holds a pointer to this scene, so it must leave the global physics
        // world before the scene dies. This is done even when no provider was installed.
        gPhysicsWorld.SetLOSProvider(nullptr);
        control.reset();
        DeleteCurrentCamera();
        RemoveFromPlayerCharactersList(*manager, player);
        manager.reset();
        // The global is put back after the manager is gone, so code run by the manager's
        // destruction still finds that manager through it.
        gObjectManager = m_savedManager;
        gFrameClock.CurrentFrameTime = m_savedTime;
        gFrameClock.CurrentFrameElapsedTime = m_savedElapsed;
        rReleaseMatrixStacks();
    }

    // A copy would restore the globals a second time, and the installed provider would still point
    // at the first object.
    PlayerCameraScene(const PlayerCameraScene&) = delete;
    PlayerCameraScene& operator=(const PlayerCameraScene&) = delete;

    // Every second ray is blocked half-way.
    void InstallProvider()
    {
        gPhysicsWorld.SetLOSProvider(
            [this](LOSData& result, const CVector3& from, const CVector3& to, int32_t, CBaseObject*,
                   CBaseObject*, const CDynArray<void*>*)
            {
                // The old value of the counter decides: ray 0 passes, ray 1 is blocked, ray 2
                // passes. An open ray leaves the result as the caller prepared it. The count runs
                // on across frames, so an odd number of rays in one frame swaps the pattern in the
                // next.
                if ((rays++ & 1) != 0)
                {
                    result.Type = 1;
                    // For a ray from (0, 20, 0) to (0, 40, 40) the hit is at (0, 30, 20).
                    result.Point = from + (to - from) * 0.5f;
                }
            });
    }

    std::unique_ptr<CObjectManager> manager;
    CBaseCharacterObject* player = nullptr;
    CMovementController controller;
    std::unique_ptr<CGameControl> control;
    int64_t rays = 0;

private:
    CObjectManager* m_savedManager = nullptr;
    CGameTime m_savedTime;
    float m_savedElapsed = 0.0f;
};

void BM_PlayerCameraFrame(benchmark::State& state)
{
    PlayerCameraScene scene;
    scene.InstallProvider();
    int64_t frames = 0;
    for (auto _ : state)
    {
        // Steps by the same 0.016 s that the scene set as the elapsed time, so the clock and the
        // frame length agree.
        gFrameClock.CurrentFrameTime = gFrameClock.CurrentFrameTime + 0.016f;
        scene.control->AddMouseCameraRotation(0.5f, 1.0f);
        scene.control->UpdateCamera();
        scene.control->ClearFrameInput();
        benchmark::DoNotOptimize(scene.control->GetRotatedCameraPosition());
        ++frames;
    }
    // The rate is millions of frames per second, and inverting it gives microseconds per frame:
    // 1,000 frames in 0.01 s are 0.001 / 0.01 = 0.1, inverted 10 us.
    state.counters["us_per_frame"] = benchmark::Counter(
        static_cast<double>(frames) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rays_per_frame"] =
        frames > 0 ? static_cast<double>(scene.rays) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_PlayerCameraFrame);

// The rays of one camera frame (counted once) through the same provider, without the camera.
void BM_PlayerCameraFrameRays(benchmark::State& state)
{
    PlayerCameraScene scene;
    scene.InstallProvider();
    // The counter is still zero here, since the provider was installed after the scene was built,
    // so it now holds exactly this one update's rays.
    scene.control->UpdateCamera();
    const int64_t raysPerFrame = scene.rays;
    const CVector3 from(0.0f, 20.0f, 0.0f);
    const CVector3 to(0.0f, 40.0f, 40.0f);
    CDynArray<void*> ignore;
    ignore.Append(scene.player);
    for (auto _ : state)
    {
        for (int64_t i = 0; i < raysPerFrame; ++i)
        {
            // A new record for each ray, because the provider writes nothing for an open one and
            // an earlier hit would otherwise stay in it.
            LOSData hit;
            gPhysicsWorld.TestLOS(hit, from, to, 25, scene.player, nullptr, &ignore);
            benchmark::DoNotOptimize(hit.Type);
        }
    }
    state.counters["rays_per_frame"] = static_cast<double>(raysPerFrame);
}
BENCHMARK(BM_PlayerCameraFrameRays);

void BM_SerializeGameControl(benchmark::State& state)
{
    PlayerCameraScene scene;
    scene.control->StartQuakeEffect(gFrameClock.CurrentFrameTime, 2.0f, 1.0f, 1.0f, 3.0f, 3.0f);
    std::vector<uint8_t> bytes;
    int64_t roundTrips = 0;
    for (auto _ : state)
    {
        {
            // The inner scopes end the writer's life before the reader opens the same bytes.
            ChunkSaver saver;
            saver.OpenMemory(ChunkSaver::MODE_WRITE, bytes);
            saver.BeginChunk("GAME");
            scene.control->Serialize(saver);
            saver.EndChunk("GAME");
            saver.Close();
        }
        {
            ChunkSaver saver;
            saver.OpenMemory(ChunkSaver::MODE_READ, bytes);
            saver.BeginChunk("GAME");
            // The same call as for writing; the saver's mode sets the direction. The control reads
            // its own state back, so the next round writes what this one read.
            benchmark::DoNotOptimize(scene.control->Serialize(saver));
            saver.EndChunk("GAME");
            saver.Close();
            saver.ReleaseLoadState();
        }
        ++roundTrips;
    }
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(roundTrips), benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_SerializeGameControl);

// The same number of bytes as one chunk, written and read back.
void BM_SerializeGameControlRaw(benchmark::State& state)
{
    std::vector<uint8_t> sizing;
    {
        // The scene lives only while the size is measured; its globals are restored before the
        // timed loop starts.
        PlayerCameraScene scene;
        ChunkSaver saver;
        saver.OpenMemory(ChunkSaver::MODE_WRITE, sizing);
        saver.BeginChunk("GAME");
        scene.control->Serialize(saver);
        saver.EndChunk("GAME");
        saver.Close();
    }
    // The payload is the measured size less 16 bytes, so 500 bytes give 484. The test keeps the
    // unsigned subtraction from wrapping round when the file is 16 bytes or shorter.
    std::vector<uint8_t> payload(sizing.size() > 16 ? sizing.size() - 16 : 0, 7);
    std::vector<uint8_t> back(payload.size());
    std::vector<uint8_t> bytes;
    int64_t roundTrips = 0;
    for (auto _ : state)
    {
        {
            ChunkSaver saver;
            saver.OpenMemory(ChunkSaver::MODE_WRITE, bytes);
            saver.BeginChunk("GAME");
            saver.Process(ChunkSaver::OP_WHOLE, "blob", static_cast<int32_t>(payload.size()), payload.data());
            saver.EndChunk("GAME");
            saver.Close();
        }
        {
            ChunkSaver saver;
            saver.OpenMemory(ChunkSaver::MODE_READ, bytes);
            saver.BeginChunk("GAME");
            // Name and size repeat those of the write, and the target has the payload's size, so
            // the read fits.
            saver.Process(ChunkSaver::OP_WHOLE, "blob", static_cast<int32_t>(back.size()), back.data());
            saver.EndChunk("GAME");
            saver.Close();
        }
        benchmark::DoNotOptimize(back.data());
        ++roundTrips;
    }
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(roundTrips), benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_SerializeGameControlRaw);
} // namespace
