// Display modes on the headless driver (refused, with the reason) and with the simulated
// display the shell's tests use; window frames, minimising and the gamma ramp.
#include "platform/Display.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <string>

namespace display_test
{

using namespace platform;

// A window for one test, destroyed with it.
class ScopedWindow
{
public:
    explicit ScopedWindow(WindowStyle style = WindowStyle::Windowed)
    {
        WindowCreateInfo info;
        info.title = "display test";
        info.style = style;
        m_window = CreateWindow(info);
    }
    ~ScopedWindow() { DestroyWindow(m_window); }
    ScopedWindow(const ScopedWindow&) = delete;
    ScopedWindow& operator=(const ScopedWindow&) = delete;
    PlatformWindow* get() const { return m_window; }

private:
    PlatformWindow* m_window = nullptr;
};

} // namespace display_test

using namespace display_test;

TEST(Display, HeadlessDriverRefusesEveryModeWithAReason)
{
    DisplayMode desktop;
    ASSERT_TRUE(GetDesktopDisplayMode(desktop));
    EXPECT_GT(desktop.width, 0);
    EXPECT_GT(desktop.height, 0);
    EXPECT_TRUE(desktop.bitsPerPixel == 16 || desktop.bitsPerPixel == 32) << desktop.bitsPerPixel;

    struct Case
    {
        DisplayMode mode;
        const char* reason;
    };
    const Case cases[] = {
        {{640, 480, 16, 0}, "the headless video driver has no display modes"},
        {{desktop.width, desktop.height, 32, 0}, "the headless video driver has no display modes"},
        {{0, 480, 32, 0}, "no display has such a mode"},
        {{640, 480, 24, 0}, "no display has such a mode"},
    };
    for (const Case& c : cases)
    {
        std::string reason;
        EXPECT_FALSE(ChangeDisplayMode(c.mode, &reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_FALSE(IsDisplayModeChanged());
    }
    DisplayMode current;
    ASSERT_TRUE(GetCurrentDisplayMode(current));
    EXPECT_EQ(current.width, desktop.width);
    EXPECT_EQ(current.height, desktop.height);
    EXPECT_TRUE(RestoreDesktopDisplayMode()) << "nothing to restore is success";
}

TEST(Display, SimulatedModesAreRecordedAndGivenBack)
{
    SimulateDisplayModes(true);
    DisplayMode desktop;
    ASSERT_TRUE(GetDesktopDisplayMode(desktop));
    ASSERT_TRUE(ChangeDisplayMode(DisplayMode{800, 600, 16, 0}));
    EXPECT_TRUE(IsDisplayModeChanged());
    DisplayMode current;
    ASSERT_TRUE(GetCurrentDisplayMode(current));
    EXPECT_EQ(current.width, 800);
    EXPECT_EQ(current.height, 600);
    EXPECT_EQ(current.bitsPerPixel, 16);
    EXPECT_FALSE(ChangeDisplayMode(DisplayMode{-1, 600, 16, 0})) << "still checked";

    EXPECT_TRUE(RestoreDesktopDisplayMode());
    EXPECT_FALSE(IsDisplayModeChanged());
    ASSERT_TRUE(GetCurrentDisplayMode(current));
    EXPECT_EQ(current.width, desktop.width);

    ASSERT_TRUE(ChangeDisplayMode(DisplayMode{1024, 768, 32, 0}));
    SimulateDisplayModes(false);
    EXPECT_FALSE(IsDisplayModeChanged()) << "turning the simulation off forgets its switch";
}

TEST(Display, HeadlessFramesAreEmpty)
{
    ScopedWindow window;
    ASSERT_NE(window.get(), nullptr);
    for (WindowStyle style : {WindowStyle::Windowed, WindowStyle::FullScreen})
    {
        FrameBorders borders = GetFrameBorders(style);
        EXPECT_EQ(borders.left + borders.top + borders.right + borders.bottom, 0);
        WindowRect rect{0, 0, 640, 480};
        AdjustWindowRect(rect, style);
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 0);
        EXPECT_EQ(rect.right, 640);
        EXPECT_EQ(rect.bottom, 480);
    }
}

TEST(Display, MinimisingIsKnownUntilRestored)
{
    ScopedWindow window;
    ASSERT_NE(window.get(), nullptr);
    EXPECT_FALSE(IsWindowMinimized(window.get()));
    ShowWindow(window.get(), ShowCommand::Show);
    ShowWindow(window.get(), ShowCommand::Minimize);
    EXPECT_TRUE(IsWindowMinimized(window.get()));
    ShowWindow(window.get(), ShowCommand::Restore);
    EXPECT_FALSE(IsWindowMinimized(window.get()));
    EXPECT_FALSE(IsWindowMinimized(nullptr));
}

TEST(Display, ClientPositionFollowsSetWindowPos)
{
    ScopedWindow window;
    ASSERT_NE(window.get(), nullptr);
    ASSERT_TRUE(SetWindowPos(window.get(), 37, 41, 320, 200));
    int x = 0;
    int y = 0;
    ASSERT_TRUE(GetClientPosition(window.get(), x, y));
    EXPECT_EQ(x, 37);
    EXPECT_EQ(y, 41);
    EXPECT_FALSE(GetClientPosition(nullptr, x, y));
}

TEST(Display, GammaRampFailuresAreReported)
{
    GammaRamp ramp{};
    EXPECT_FALSE(GetGammaRamp(nullptr, ramp));
    EXPECT_FALSE(SetGammaRamp(nullptr, ramp));
    ScopedWindow window;
    ASSERT_NE(window.get(), nullptr);
    // The headless driver keeps no ramp of its own: reading gives the identity, setting
    // is refused.
    ASSERT_TRUE(GetGammaRamp(window.get(), ramp));
    EXPECT_EQ(ramp.red[0], 0);
    EXPECT_EQ(ramp.green[GammaRamp::kSize - 1], 65535);
    EXPECT_FALSE(SetGammaRamp(window.get(), ramp));
    bool unsupported = false;
    EXPECT_FALSE(SetGammaRamp(window.get(), ramp, &unsupported));
    EXPECT_TRUE(unsupported) << "the headless driver has no gamma ramps at all";
    EXPECT_FALSE(SetGammaRamp(nullptr, ramp, &unsupported));
    EXPECT_FALSE(unsupported) << "no window is a failure, not a missing ramp";
}
