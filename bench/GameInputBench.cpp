// Cost of the game's input reads. BM_GetGameKeyState: all 160 codes, under 5 ns a call,
// beside a plain read of 160 key bytes. BM_MouseUpdate32: the mouse device reading and
// reporting 32 buffered events with no screen, under 3 us a frame, beside taking the same
// 32 events out of the buffer at once. BM_UpdateFrameEmptyScene: see below.
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "game/Game.h"
#include "game/MouseDevice.h"
#include "platform/Input.h"
#include "scene/SceneLoader.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{

class BenchGame : public CGame
{
public:
    platform::KeyboardInput keyboard;
    platform::MouseInput mouse;

protected:
    platform::KeyboardInput* OpenKeyboard() override { return &keyboard; }
    platform::MouseInput* OpenMouse() override { return &mouse; }
};

// Marks the scene ready for as long as it lives, then puts the flag back.
class SceneReadyScope
{
public:
    SceneReadyScope() : m_saved(gSceneReady) { gSceneReady = 1; }
    ~SceneReadyScope() { gSceneReady = m_saved; }
    SceneReadyScope(const SceneReadyScope&) = delete;
    SceneReadyScope& operator=(const SceneReadyScope&) = delete;

private:
    uint8_t m_saved;
};

// Starts the game at 640x480 without sleeping, past the start request, with its input open.
void StartWithInput(BenchGame& game)
{
    game.SleepFunction = [](uint32_t) {};
    game.Init(640, 480);
    game.StartRequested = false;
    game.InitDirectInput();
}

void FillMouse(platform::MouseInput& mouse, uint32_t& time)
{
    for (int i = 0; i < 8; ++i)
    {
        mouse.OnMotion(3, -2, time);
        mouse.OnButton(1, true, time + 1);
        mouse.OnButton(1, false, time + 2);
        time += 5;
    }
    // 8 motions of two axes and 16 buttons: 32 events.
}

void BM_GetGameKeyState(benchmark::State& state)
{
    BenchGame game;
    game.SleepFunction = [](uint32_t) {};
    game.Init(640, 480);
    game.InitDirectInput();
    for (int32_t code = 0; code < GAME_KEY_COUNT; ++code)
        game.Input.GameKeyLatch[code] = 1;
    game.Input.KeyState[0x1E] = 0x80;
    for (auto _ : state)
    {
        int pressed = 0;
        for (int32_t code = 0; code < GAME_KEY_COUNT; ++code)
        {
            bool first = false;
            pressed += game.GetGameKeyState(code, first) ? 1 : 0;
        }
        benchmark::DoNotOptimize(pressed);
    }
    state.SetItemsProcessed(state.iterations() * GAME_KEY_COUNT);
}
BENCHMARK(BM_GetGameKeyState);

void BM_GetGameKeyStateBaseline(benchmark::State& state)
{
    uint8_t keys[GAME_KEY_COUNT] = {};
    keys[1] = 0x80;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(keys);
        int pressed = 0;
        for (int32_t code = 0; code < GAME_KEY_COUNT; ++code)
            pressed += (keys[code] & 0x80) ? 1 : 0;
        benchmark::DoNotOptimize(pressed);
    }
    state.SetItemsProcessed(state.iterations() * GAME_KEY_COUNT);
}
BENCHMARK(BM_GetGameKeyStateBaseline);

void BM_MouseUpdate32(benchmark::State& state)
{
    const SceneReadyScope ready;
    BenchGame game;
    StartWithInput(game);
    CMouseDevice* mouse = game.GetMouse();
    uint32_t time = 1000;
    for (auto _ : state)
    {
        state.PauseTiming();
        FillMouse(game.mouse, time);
        state.ResumeTiming();
        mouse->Update();
    }
}
BENCHMARK(BM_MouseUpdate32);

void BM_MouseUpdate32Baseline(benchmark::State& state)
{
    platform::MouseInput mouse;
    mouse.Acquire();
    platform::MouseEvent events[platform::MouseInput::kBufferSize];
    uint32_t time = 1000;
    for (auto _ : state)
    {
        state.PauseTiming();
        FillMouse(mouse, time);
        state.ResumeTiming();
        size_t count = platform::MouseInput::kBufferSize;
        benchmark::DoNotOptimize(mouse.Read(events, count));
        benchmark::DoNotOptimize(events);
    }
}
BENCHMARK(BM_MouseUpdate32Baseline);

} // namespace

namespace
{

// BM_UpdateFrameEmptyScene: one UpdateFrame with no scene objects and no render context
// (input poll, game keys, player control, clock and statistics); under 20 us a frame.
// Its baseline steps only the game clock, the part every frame must pay.
void BM_UpdateFrameEmptyScene(benchmark::State& state)
{
    const SceneReadyScope ready;
    BenchGame game;
    StartWithInput(game);
    game.BeginGame();
    for (auto _ : state)
    {
        game.UpdateFrame();
    }
    benchmark::DoNotOptimize(game.CurrentFrame);
}
BENCHMARK(BM_UpdateFrameEmptyScene);

void BM_UpdateFrameEmptySceneBaseline(benchmark::State& state)
{
    CGlobalTimer timer;
    for (auto _ : state)
    {
        const CGameTime now = timer.GetGameTime();
        benchmark::DoNotOptimize(timer.StepFrame(now));
    }
}
BENCHMARK(BM_UpdateFrameEmptySceneBaseline);

} // namespace
