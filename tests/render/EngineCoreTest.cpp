// The renderer core: start-up order and report on a recording device, the back buffer
// chosen from the settings, the depth-stencil sizes, the viewport arithmetic, the frame
// bracket, the close order, and a real OpenGL device for a window.
#include "render/EngineCore.h"

#include "core/EngineGlobals.h"
#include "files/GameFeel.h"
#include "files/RenderingFeel.h"
#include "platform/Display.h"
#include "platform/RecordingRenderDevice.h"
#include "platform/RenderContext.h"
#include "platform/Window.h"
#include "tests/core/ConsoleLogCapture.h"
#include "tests/render/BackgroundColorReset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace enginecoretest
{

// Index of the first call at or after `from` that starts with `prefix`, or -1.
int FindCall(const std::vector<std::string>& calls, const std::string& prefix, size_t from = 0)
{
    for (size_t i = from; i < calls.size(); ++i)
    {
        if (calls[i].compare(0, prefix.size(), prefix) == 0)
            return int(i);
    }
    return -1;
}

} // namespace enginecoretest

using enginecoretest::FindCall;

class EngineCoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        gEngineGlobals.GameFeel = &m_gameFeel;
        gEngineGlobals.RenderingFeel = &m_renderingFeel;
    }
    void TearDown() override
    {
        CloseEngineCore();
        gEngineGlobals.GameFeel = nullptr;
        gEngineGlobals.RenderingFeel = nullptr;
    }

    // Starts the core on a recording device of the given back-buffer size.
    platform::RecordingRenderDevice* Start(uint32_t width, uint32_t height)
    {
        auto device = std::make_unique<platform::RecordingRenderDevice>(width, height);
        platform::RecordingRenderDevice* recording = device.get();
        EXPECT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        return recording;
    }

    ConsoleLogCapture m_log;
    CGameFeel m_gameFeel;
    CRenderingFeel m_renderingFeel;
    BackgroundColorReset m_background;
};

TEST_F(EngineCoreTest, StartUpShowsTwoBlackFramesAndReportsTheDevice)
{
    EXPECT_FALSE(IsEngineCoreStarted());
    platform::RecordingRenderDevice* device = Start(800, 600);
    ASSERT_TRUE(IsEngineCoreStarted());
    ASSERT_EQ(GetRenderDevice(), device);

    const std::vector<std::string>& calls = device->GetCalls();
    const std::vector<std::string> frame = {"BeginScene()", "Clear(3, 0x00000000, 1, 0)", "EndScene()",
                                            "Present()"};
    const int first = FindCall(calls, "BeginScene()");
    ASSERT_GE(first, 0);
    for (size_t i = 0; i < 2 * frame.size(); ++i)
    {
        ASSERT_LT(first + i, calls.size());
        EXPECT_EQ(calls[first + i], frame[i % frame.size()]) << "call " << first + i;
    }
    EXPECT_EQ(FindCall(calls, "Draw"), -1) << "nothing is drawn at start-up";
    // Depth-stencil, capability checks and the two fixed states come before the frames.
    const std::vector<std::string> before = {"CreateDepthStencilSurface(1024, 1024, 75)",
                                             "SetDepthStencilSurface(1024x1024)",
                                             "CheckTextureFormat(20)",
                                             "CheckTextureFormat(28)",
                                             "CheckTextureFormat(50)",
                                             "SetRenderState(139, 4294967295)",
                                             "SetRenderState(22, 2)"};
    for (const std::string& call : before)
    {
        const int at = FindCall(calls, call);
        EXPECT_GE(at, 0) << call;
        EXPECT_LT(at, first) << call;
    }

    EXPECT_EQ(GetTextureUnitCount(), 8);
    EXPECT_TRUE(IsR8G8B8TextureSupported());
    EXPECT_TRUE(IsA8TextureSupported());
    EXPECT_TRUE(IsL8TextureSupported());
    EXPECT_EQ(GetDeviceCaps()->maxUserClipPlanes, 6u);

    const std::string log = m_log.ReadLog();
    EXPECT_NE(log.find("DirectX initialized!"), std::string::npos);
    EXPECT_NE(log.find("Texture units: 8"), std::string::npos);
    EXPECT_NE(log.find("User clip planes: 6"), std::string::npos);
    EXPECT_NE(log.find("Point sprites supported, max point size is 255.000000"), std::string::npos);
    EXPECT_NE(log.find("User clip planes for point sprites uses position only"), std::string::npos);
    EXPECT_NE(log.find("Point sprites can have different size per vertex"), std::string::npos);

    device->ClearCalls();
    EXPECT_EQ(InitEngineCoreWithDevice(std::make_unique<platform::RecordingRenderDevice>(64, 64)), 0);
    EXPECT_EQ(GetRenderDevice(), device) << "a second start changes nothing";
    EXPECT_TRUE(device->GetCalls().empty());
}

TEST_F(EngineCoreTest, CapabilityFlagsAndPointSpriteReportFollowTheDevice)
{
    auto device = std::make_unique<platform::RecordingRenderDevice>(640, 480);
    platform::RenderDeviceCaps caps = device->GetCaps();
    caps.maxSimultaneousTextures = 4;
    caps.maxPointSize = 1.0f;
    device->SetCaps(caps);
    device->SetTextureFormatSupported(platform::RenderFormat::R8G8B8, false);
    device->SetTextureFormatSupported(platform::RenderFormat::L8, false);
    ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);

    EXPECT_EQ(GetTextureUnitCount(), 4);
    EXPECT_FALSE(IsR8G8B8TextureSupported());
    EXPECT_TRUE(IsA8TextureSupported());
    EXPECT_FALSE(IsL8TextureSupported());
    const std::string log = m_log.ReadLog();
    EXPECT_NE(log.find("Point sprites unsupported, max point size is 1.000000"), std::string::npos);
    EXPECT_EQ(log.find("User clip planes for point sprites"), std::string::npos);
}

TEST_F(EngineCoreTest, WithoutADepthBufferTheStartFramesClearOnlyColour)
{
    auto device = std::make_unique<platform::RecordingRenderDevice>(640, 480);
    device->SetFault(platform::RenderFault::Create, 1);
    platform::RecordingRenderDevice* recording = device.get();
    ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
    EXPECT_EQ(recording->GetDepthStencilSurface(), nullptr);
    const std::vector<std::string>& calls = recording->GetCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Clear(1, 0x00000000, 1, 0)"), 2);
    EXPECT_EQ(FindCall(calls, "SetDepthStencilSurface("), -1) << "a failed surface is not set";
    EXPECT_NE(m_log.ReadLog().find("Failed to create the 1024 x 1024 depth-stencil surface."),
              std::string::npos);
}

TEST_F(EngineCoreTest, ANullDeviceDoesNotStartTheCore)
{
    EXPECT_EQ(InitEngineCoreWithDevice(nullptr), -1);
    EXPECT_FALSE(IsEngineCoreStarted());
    EXPECT_EQ(GetRenderDevice(), nullptr);
    EXPECT_EQ(BeginScene(), -1);
    EndSceneAndPresent(true);
    SetViewport(0, 0, -1, -1);
    RecreateDepthStencil(16, 16);
    EXPECT_NE(m_log.ReadLog().find("Begin scene failed!"), std::string::npos);
}

TEST_F(EngineCoreTest, CloseRunsTheManagersInOrderOnceAndLogsEach)
{
    platform::RecordingRenderDevice* device = Start(320, 240);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(CloseEngineCore(), 0);
    EXPECT_FALSE(IsEngineCoreStarted());
    EXPECT_EQ(GetRenderDevice(), nullptr);
    EXPECT_EQ(CloseEngineCore(), 0);

    const std::string log = m_log.ReadLog();
    const char* lines[] = {"Closing FSEffect manager: done in ", "Closing Projected shadow manager: done in ",
                           "Closing Hardware shader manager: done in "};
    size_t previous = 0;
    for (const char* line : lines)
    {
        const size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_GT(at, previous) << line;
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "closed once: " << line;
        EXPECT_NE(log.find(" sec.", at), std::string::npos);
        previous = at;
    }
}

TEST_F(EngineCoreTest, DepthStencilIsAtLeast1024AndTheRequestedMinimum)
{
    platform::RecordingRenderDevice* device = Start(800, 600);
    ASSERT_NE(device->GetDepthStencilSurface(), nullptr);
    EXPECT_EQ(device->GetDepthStencilSurface()->GetWidth(), 1024u);
    EXPECT_EQ(device->GetDepthStencilSurface()->GetHeight(), 1024u);

    struct Case
    {
        uint32_t minWidth, minHeight, width, height;
    };
    const Case cases[] = {
        {2048, 512, 2048, 1024},
        {0, 0, 1024, 1024},
        {0, 1500, 1024, 1500},
    };
    for (const Case& c : cases)
    {
        RecreateDepthStencil(c.minWidth, c.minHeight);
        platform::RenderSurface* surface = device->GetDepthStencilSurface();
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->GetWidth(), c.width) << c.minWidth << " x " << c.minHeight;
        EXPECT_EQ(surface->GetHeight(), c.height) << c.minWidth << " x " << c.minHeight;
        EXPECT_EQ(surface->GetFormat(), platform::RenderFormat::D24S8);
    }

    // A refused surface is logged and leaves the device without one, never a stale one.
    device->SetFault(platform::RenderFault::Create, 1);
    RecreateDepthStencil(0, 0);
    EXPECT_EQ(device->GetDepthStencilSurface(), nullptr);
    EXPECT_NE(m_log.ReadLog().find("Failed to create the 1024 x 1024 depth-stencil surface."),
              std::string::npos);
    ASSERT_EQ(BeginScene(), 0);
    device->ClearCalls();
    ClearRenderTarget();
    EXPECT_EQ(device->GetCalls(), std::vector<std::string>{"Clear(1, 0x00000000, 1, 0)"})
        << "without a depth buffer only the colour is cleared";
    EndSceneAndPresent(false);
}

TEST_F(EngineCoreTest, ViewportIsClippedToTheTargetWithTheCutFractions)
{
    platform::RecordingRenderDevice* device = Start(640, 480);
    struct Case
    {
        int32_t x, y, w, h;
        platform::RenderViewport expected;
        float left, right, top, bottom;
        int32_t topDownY;
    };
    const Case cases[] = {
        {100, 50, 200, 100, {100, 330, 200, 100, 0.0f, 1.0f}, 0.0f, 0.0f, 0.0f, 0.0f, 330},
        {0, 0, -1, -1, {0, 0, 640, 480, 0.0f, 1.0f}, 0.0f, 0.0f, 0.0f, 0.0f, 0},
        {600, 0, 100, 480, {600, 0, 40, 480, 0.0f, 1.0f}, 0.0f, 0.6f, 0.0f, 0.0f, 0},
        {-50, 0, 100, 480, {0, 0, 50, 480, 0.0f, 1.0f}, 0.5f, 0.0f, 0.0f, 0.0f, 0},
        {0, -120, 640, 240, {0, 360, 640, 120, 0.0f, 1.0f}, 0.0f, 0.0f, 0.0f, 0.5f, 360},
        {0, 400, 640, 160, {0, 0, 640, 80, 0.0f, 1.0f}, 0.0f, 0.0f, 0.5f, 0.0f, -80},
        // An empty request gives an empty viewport and no division by zero.
        {10, 10, 0, 100, {10, 370, 0, 100, 0.0f, 1.0f}, 0.0f, 0.0f, 0.0f, 0.0f, 370},
        {10, 10, 100, 0, {10, 470, 100, 0, 0.0f, 1.0f}, 0.0f, 0.0f, 0.0f, 0.0f, 470},
        // Wholly outside: nothing is left to draw into.
        {700, 0, 100, 480, {640, 0, 0, 480, 0.0f, 1.0f}, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.w << ", " << c.h);
        SetViewport(c.x, c.y, c.w, c.h);
        const platform::RenderViewport& got = device->GetViewport();
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
        EXPECT_EQ(got.minZ, 0.0f);
        EXPECT_EQ(got.maxZ, 1.0f);
        float left = -1.0f, right = -1.0f, top = -1.0f, bottom = -1.0f;
        GetSubWindowFractions(left, right, top, bottom);
        EXPECT_NEAR(left, c.left, 1e-6f);
        EXPECT_NEAR(right, c.right, 1e-6f);
        EXPECT_NEAR(top, c.top, 1e-6f);
        EXPECT_NEAR(bottom, c.bottom, 1e-6f);
        const ViewportRect requested = GetViewport();
        EXPECT_EQ(requested.x, c.x);
        EXPECT_EQ(requested.y, c.y);
        EXPECT_EQ(requested.width, c.w < 0 ? 640 : c.w);
        EXPECT_EQ(requested.height, c.h < 0 ? 480 : c.h);
        EXPECT_EQ(GetViewportTopDown().y, c.topDownY);
    }
    SetViewportRect({100, 50, 200, 100});
    EXPECT_EQ(device->GetViewport().y, 330u);
}

TEST_F(EngineCoreTest, FrameBracketNormalizesNormalsAndPresentsOnlyWhenAsked)
{
    platform::RecordingRenderDevice* device = Start(640, 480);
    struct Case
    {
        int32_t normalize;
        bool present;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {1, true, {"SetRenderState(143, 1)", "BeginScene()", "EndScene()", "Present()"}},
        {0, false, {"SetRenderState(143, 0)", "BeginScene()", "EndScene()"}},
    };
    for (const Case& c : cases)
    {
        m_renderingFeel.Normalize_normals = c.normalize;
        device->ClearCalls();
        EXPECT_TRUE(BeginSceneRendering());
        EXPECT_TRUE(IsSceneOpen());
        EndSceneAndPresent(c.present);
        EXPECT_FALSE(IsSceneOpen());
        EXPECT_EQ(device->GetCalls(), c.calls);
    }

    // Without the present flag a lost device is never noticed.
    device->SetFault(platform::RenderFault::Present, 1);
    device->ClearCalls();
    ASSERT_EQ(BeginScene(), 0);
    EndSceneAndPresent(false);
    EXPECT_EQ(FindCall(device->GetCalls(), "Present()"), -1);
    EXPECT_EQ(FindCall(device->GetCalls(), "Reset("), -1);

    // A refused BeginScene leaves the frame closed and is logged.
    device->SetFault(platform::RenderFault::Present, 0);
    device->SetFault(platform::RenderFault::BeginScene, 1);
    EXPECT_FALSE(BeginSceneRendering());
    EXPECT_FALSE(IsSceneOpen());
    EXPECT_NE(m_log.ReadLog().find("Begin scene failed!"), std::string::npos);

    // The clear colour is packed as 0xAARRGGBB, clamped to 0..1.
    SetBackgroundColor(1.0f, 0.4f, -2.0f, 5.0f);
    ASSERT_EQ(BeginScene(), 0);
    device->ClearCalls();
    ClearRenderTarget();
    EXPECT_EQ(device->GetCalls(), std::vector<std::string>{"Clear(7, 0xffff6600, 1, 0)"});
    EndSceneAndPresent(true);
    device->ClearCalls();
    ClearRenderTarget();
    EXPECT_TRUE(device->GetCalls().empty()) << "no clear outside a frame";
}

TEST_F(EngineCoreTest, BackBufferFollowsTheSettingsAndTheEngineMode)
{
    platform::DisplayMode desktop;
    ASSERT_TRUE(platform::GetDesktopDisplayMode(desktop));
    const uint32_t desktopWidth = uint32_t(desktop.width);
    const uint32_t desktopHeight = uint32_t(desktop.height);
    struct Case
    {
        int32_t mode;
        float width, height;
        int32_t fullScreen;
        std::string reset;
    };
    const std::vector<Case> cases = {
        {ENGINE_LOCAL_GAME, 1000.9f, 700.0f, 1, "Reset(1000, 700, 22, 0, 0)"},
        {ENGINE_LOCAL_GAME, 320.0f, 200.0f, 0, "Reset(320, 200, 0, 1, 0)"},
        // The editors raise a smaller setting to the desktop; full screen is for the game.
        {0, 100.0f, 100.0f, 1,
         "Reset(" + std::to_string(desktopWidth) + ", " + std::to_string(desktopHeight) + ", 0, 1, 0)"},
        {0, float(desktopWidth + 10), 100.0f, 0,
         "Reset(" + std::to_string(desktopWidth + 10) + ", " + std::to_string(desktopHeight) + ", 0, 1, 0)"},
        // No usable size: the defaults, with a logged complaint.
        {ENGINE_LOCAL_GAME, -5.0f, NAN, 0, "Reset(640, 480, 0, 1, 0)"},
    };
    platform::RecordingRenderDevice* device = Start(64, 48);
    SetDeviceResetSleepFunction([](uint32_t) {});
    for (const Case& c : cases)
    {
        gEngineMode = c.mode;
        m_gameFeel.ScreenWidth = c.width;
        m_gameFeel.ScreenHeight = c.height;
        m_gameFeel.Start_game_in_fullscreen = c.fullScreen;
        device->ClearCalls();
        RecoverLostDevice();
        const int at = FindCall(device->GetCalls(), "Reset(");
        ASSERT_GE(at, 0);
        EXPECT_EQ(device->GetCalls()[size_t(at)], c.reset);
    }
    SetDeviceResetSleepFunction(nullptr);
    EXPECT_NE(m_log.ReadLog().find("is no screen size; using 640 x 480."), std::string::npos);
}

TEST_F(EngineCoreTest, AWindowGetsARealDeviceThatClearsToTheBackgroundColour)
{
    m_gameFeel.ScreenWidth = 64.0f;
    m_gameFeel.ScreenHeight = 48.0f;
    platform::WindowCreateInfo info;
    info.title = "engine core test";
    info.width = 64;
    info.height = 48;
    platform::PlatformWindow* window = platform::CreateWindow(info);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(InitEngineCoreForWindow(window), 0);
    EXPECT_EQ(GetCurrentRenderContext(), 0);
    ASSERT_NE(GetRenderDevice(), nullptr);
    platform::RenderContext* context = GetRenderDeviceContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(GetPresentParameters().backBufferWidth, 64u);
    EXPECT_EQ(GetPresentParameters().backBufferHeight, 48u);
    auto pixelAt = [&](int x, int y)
    {
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(context->ReadPixels(x, y, 1, 1, pixels));
        return pixels.empty() ? 0u : pixels[0];
    };
    EXPECT_EQ(pixelAt(10, 10) & 0xFFFFFFu, 0u) << "the start shows black frames";

    SetBackgroundColor(1.0f, 0.0f, 0.0f, 1.0f);
    SetViewport(0, 0, -1, -1);
    ASSERT_TRUE(BeginSceneRendering());
    ClearRenderTarget();
    EXPECT_EQ(pixelAt(63, 47), 0xFF0000FFu);
    EndSceneAndPresent(true);

    EXPECT_EQ(CloseEngineCore(), 0);
    EXPECT_EQ(GetRenderDeviceContext(), nullptr);
    EXPECT_EQ(GetCurrentRenderContext(), -1);
    platform::DestroyWindow(window);
}

TEST(EngineCoreDeathTest, NoWindowEndsTheProgramWithAnErrorBox)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(InitEngineCoreForWindow(nullptr), testing::ExitedWithCode(1),
                "Error: Unable to create Direct3D");
}
