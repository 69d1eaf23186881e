// The console window end to end: SDL events of its tool window, pumped on this (the
// video) thread, reach the console thread's window procedure through its message pump:
// the backquote key toggles the window and the wheel scrolls the lines.
#include "../core/ConsoleLogCapture.h"
#include "core/ConsoleWindow.h"
#include "platform/ToolWindow.h"
#include "platform/ToolWindowInternal.h"
#include "platform/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>

namespace console_window_events_test
{

void PumpVideo()
{
    int exitCode = 0;
    platform::PumpMessages(exitCode);
}

template <typename Condition> bool PumpVideoUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline)
    {
        PumpVideo();
        if (condition())
            return true;
        platform::SleepMs(2);
    }
    return condition();
}

void PushBackquote(uint32_t windowId)
{
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = windowId;
    key.key.state = SDL_PRESSED;
    key.key.keysym.scancode = SDL_SCANCODE_GRAVE;
    key.key.keysym.sym = SDLK_BACKQUOTE;
    SDL_PushEvent(&key);
    key.type = SDL_KEYUP;
    key.key.state = SDL_RELEASED;
    SDL_PushEvent(&key);
}

TEST(ConsoleWindowEventsTest, BackquoteTogglesAndTheWheelScrolls)
{
    ASSERT_TRUE(platform::InitVideo());
    PumpVideo();
    ConsoleLogCapture::Options options;
    options.engineMode = ENGINE_LOCAL_EDITOR;
    options.saveToFile = false;
    {
        ConsoleLogCapture log(options);
        CConsole& console = log.Console();
        for (int i = 0; i < 10; ++i)
            console.print("line %d", i);
        // Show acts once the start message has made the window.
        log.Sync();
        console.Show(true);
        log.Sync();
        platform::ToolWindow* window = console.GetWindow()->GetToolWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(platform::IsToolWindowVisible(window));
        ASSERT_TRUE(PumpVideoUntil([&] { return platform::GetToolWindowSdlWindow(window) != nullptr; }));
        const uint32_t windowId = SDL_GetWindowID(platform::GetToolWindowSdlWindow(window));

        PushBackquote(windowId);
        EXPECT_TRUE(PumpVideoUntil([&] { return !platform::IsToolWindowVisible(window); }));
        log.Sync();
        EXPECT_FALSE(console.IsVisible());
        PushBackquote(windowId);
        EXPECT_TRUE(PumpVideoUntil([&] { return platform::IsToolWindowVisible(window); }));
        log.Sync();
        EXPECT_TRUE(console.IsVisible());

        SDL_Event wheel{};
        wheel.type = SDL_MOUSEWHEEL;
        wheel.wheel.windowID = windowId;
        wheel.wheel.y = -3;
        wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        SDL_PushEvent(&wheel);
        EXPECT_TRUE(PumpVideoUntil(
            [&]
            {
                platform::ScrollBarInfo info;
                return platform::GetToolWindowScrollInfo(window, info) && info.position == 3;
            }));
        log.Sync();
        EXPECT_EQ(console.GetWindow()->GetLines().GetFirstVisible(), 3);
    }
    // The stopped console destroyed its window; the SDL half goes at the next pump.
    PumpVideo();
}

} // namespace console_window_events_test
