// Cost of one event's trip through the message pump into the window procedure: an SDL
// event translated into a message, and a posted message.
#include "platform/Window.h"
#include "platform/WindowInternal.h"
#include "platform/WindowMessages.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

// The SDL round trip needs SDL's headers, which only targets linked with SDL2 see.
#if __has_include(<SDL.h>)
#include <SDL.h>
#define WINDOW_BENCH_HAS_SDL 1
#else
#define WINDOW_BENCH_HAS_SDL 0
#endif

namespace window_bench
{

using namespace platform;

constexpr uint32_t kBenchMessage = MSG_USER + 1;
int64_t gDelivered = 0;

intptr_t CountingProc(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == MSG_PAINT || message == kBenchMessage)
    {
        ++gDelivered;
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

PlatformWindow* OpenBenchWindow(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!InitVideo())
    {
        state.SkipWithError("no video");
        return nullptr;
    }
    WindowCreateInfo info;
    info.title = "bench";
    info.proc = &CountingProc;
    PlatformWindow* window = CreateWindow(info);
    if (window == nullptr)
    {
        state.SkipWithError("no window");
        return nullptr;
    }
    int exitCode = 0;
    PumpMessages(exitCode);
    gDelivered = 0;
    return window;
}

void CloseBenchWindow(benchmark::State& state, PlatformWindow* window)
{
    if (gDelivered != int64_t(state.iterations()))
    {
        state.SkipWithError("messages were lost");
    }
    state.SetItemsProcessed(state.iterations());
    DestroyWindow(window);
    int exitCode = 0;
    PumpMessages(exitCode);
}

#if WINDOW_BENCH_HAS_SDL
// Push an SDL event, pump, and have the procedure receive it as MSG_PAINT.
void BM_WindowProcRoundTrip(benchmark::State& state)
{
    PlatformWindow* window = OpenBenchWindow(state);
    if (window == nullptr)
    {
        return;
    }
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_EXPOSED;
    event.window.windowID = GetSdlWindowId(window);
    int exitCode = 0;
    for (auto _ : state)
    {
        SDL_PushEvent(&event);
        PumpMessages(exitCode);
    }
    CloseBenchWindow(state, window);
}
BENCHMARK(BM_WindowProcRoundTrip);
#endif

// Post a message, pump (which also polls the system's events), deliver it.
void BM_PostedMessageRoundTrip(benchmark::State& state)
{
    PlatformWindow* window = OpenBenchWindow(state);
    if (window == nullptr)
    {
        return;
    }
    int exitCode = 0;
    for (auto _ : state)
    {
        PostMessage(window, kBenchMessage, 0, 0);
        PumpMessages(exitCode);
    }
    CloseBenchWindow(state, window);
}
BENCHMARK(BM_PostedMessageRoundTrip);

} // namespace window_bench
