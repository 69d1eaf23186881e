// The run every movement-controller chunk target shares: the input is a chunk file whose
// sections the scene's controllers read as a savegame load does. What was accepted is
// written out and read into fresh controllers, which must write the same bytes again;
// then each controller, made current in turn, takes a few frames of changing input and
// movement and is saved once more.
//
// A scene gives `kSections`, `Controller(i)` and `hero`; `serialize(scene)` reads or
// writes all its sections. `afterFrame(scene, controller, seconds, moved)` runs after each
// frame in which the controller is still current; `afterAll(scene)` once after the frames.
#pragma once

#include "core/GlobalTimer.h"
#include "files/ChunkSaver.h"
#include "fuzz/FuzzSupport.h"
#include "movement/MovementController.h"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace fuzz
{
struct NoControllerHook
{
    template <typename... Args> void operator()(Args&&...) const {}
};

template <typename Scene, typename Serialize, typename AfterFrame = NoControllerHook,
          typename AfterAll = NoControllerHook>
class ControllerChunksRun
{
public:
    ControllerChunksRun(const char* target, Serialize serialize, std::span<const int32_t> inputs,
                        AfterFrame afterFrame = {}, AfterAll afterAll = {})
        : m_target(target), m_serialize(serialize), m_inputs(inputs), m_afterFrame(afterFrame),
          m_afterAll(afterAll)
    {
    }

    int Run(const uint8_t* data, size_t size) const
    {
        std::vector<uint8_t> input(data, data + size);
        const int savedPause = gGlobalTimer.GetPauseState();
        gGlobalTimer.SetPauseState(1);
        {
            Scene scene;
            if (Load(scene, input))
            {
                std::vector<uint8_t> saved = Save(scene);
                Scene again;
                if (!Load(again, saved))
                    Fail("a written chunk file cannot be read");
                if (Save(again) != saved)
                    Fail("what a load accepted does not write the same bytes after a second load");
                Exercise(again);
                (void)Save(again);
            }
        }
        gGlobalTimer.SetPauseState(savedPause);
        return 0;
    }

private:
    [[noreturn]] void Fail(const char* what) const
    {
        std::fprintf(stderr, "%s: %s\n", m_target, what);
        std::abort();
    }

    bool Load(const Scene& scene, std::vector<uint8_t>& bytes) const
    {
        if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes))
            return false;
        m_serialize(scene);
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
        return true;
    }

    std::vector<uint8_t> Save(const Scene& scene) const
    {
        std::vector<uint8_t> bytes;
        if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes))
            Fail("a chunk file in memory cannot be written");
        m_serialize(scene);
        if (!gChunkSaver.Close())
            Fail("a chunk file in memory was not finished");
        return bytes;
    }

    // Each controller current in turn for a few frames of the input list.
    void Exercise(const Scene& scene) const
    {
        for (int32_t i = 0; i < Scene::kSections; ++i)
        {
            CMovementController* controller = scene.Controller(i);
            scene.hero->CurrentMovementController = controller;
            double seconds = 100.0;
            for (int32_t input : m_inputs)
            {
                gGlobalTimer.SetGameTime(CGameTime(seconds), false);
                seconds += 0.3;
                if (scene.hero->CurrentMovementController != controller)
                    break;
                const bool moved =
                    controller->HandleInput(input) && scene.hero->CurrentMovementController == controller;
                if (moved)
                    controller->Move(CVector3(0.0f, 0.0f, 0.0f));
                if (scene.hero->CurrentMovementController == controller)
                    m_afterFrame(scene, controller, seconds, moved);
            }
        }
        m_afterAll(scene);
        scene.hero->CurrentMovementController = nullptr;
    }

    const char* m_target;
    Serialize m_serialize;
    std::span<const int32_t> m_inputs;
    AfterFrame m_afterFrame;
    AfterAll m_afterAll;
};

// One fuzz input through the run of a scene type.
template <typename Scene, typename AfterFrame = NoControllerHook, typename AfterAll = NoControllerHook>
int RunControllerChunks(const char* target, const uint8_t* data, size_t size, void (*serialize)(const Scene&),
                        std::span<const int32_t> inputs, AfterFrame afterFrame = {}, AfterAll afterAll = {})
{
    return ControllerChunksRun<Scene, void (*)(const Scene&), AfterFrame, AfterAll>(target, serialize, inputs,
                                                                                    afterFrame, afterAll)
        .Run(data, size);
}
} // namespace fuzz
