// The renderer core: started once for a window, frames cleared to the background colour
// and read back, the device reset to the Game settings' size, and the close.
#include "render/EngineCore.h"

#include "core/EngineGlobals.h"
#include "files/GameFeel.h"
#include "platform/RenderContext.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <vector>

class EngineCoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        platform::WindowCreateInfo info;
        info.title = "engine core test";
        info.width = 64;
        info.height = 48;
        m_window = platform::CreateWindow(info);
        ASSERT_NE(m_window, nullptr);
        gEngineGlobals.GameFeel = &m_gameFeel;
    }
    void TearDown() override
    {
        CloseEngineCore();
        platform::DestroyWindow(m_window);
        gEngineGlobals.GameFeel = nullptr;
    }

    // The pixel at (x, y) of the back buffer as R, G, B, A bytes from the low one up.
    uint32_t PixelAt(int x, int y)
    {
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(GetRenderDevice()->ReadPixels(x, y, 1, 1, pixels));
        return pixels.empty() ? 0 : pixels[0];
    }

    platform::PlatformWindow* m_window = nullptr;
    CGameFeel m_gameFeel;
};

TEST_F(EngineCoreTest, StartsOnceAndClearsFramesToTheBackgroundColour)
{
    EXPECT_FALSE(IsEngineCoreStarted());
    ASSERT_EQ(InitEngineCoreForWindow(m_window), 0);
    EXPECT_EQ(GetCurrentRenderContext(), 0);
    ASSERT_NE(GetRenderDevice(), nullptr);
    EXPECT_EQ(GetRenderDevice()->GetWidth(), 64);
    EXPECT_EQ(GetRenderDevice()->GetHeight(), 48);
    EXPECT_EQ(PixelAt(10, 10), 0u) << "the start shows black frames";

    platform::RenderContext* device = GetRenderDevice();
    EXPECT_EQ(InitEngineCoreForWindow(m_window), 0);
    EXPECT_EQ(GetRenderDevice(), device) << "a second start changes nothing";

    struct Case
    {
        float red, green, blue, alpha;
        uint32_t expected;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f, 1.0f, 0xFF0000FFu},
        {0.4f, 0.4f, 0.4f, 1.0f, 0xFF666666u},
        // Out of range components are clamped.
        {-1.0f, 2.0f, 0.0f, 5.0f, 0xFF00FF00u},
    };
    for (const Case& c : cases)
    {
        SetBackgroundColor(c.red, c.green, c.blue, c.alpha);
        ASSERT_EQ(BeginScene(), 0);
        ClearRenderTarget();
        EXPECT_EQ(PixelAt(63, 47), c.expected);
        EndSceneAndPresent(true);
    }
}

TEST_F(EngineCoreTest, SlotsOutsideTheTableCountAsNone)
{
    EXPECT_EQ(SetCurrentRenderContext(3), 3);
    EXPECT_EQ(GetCurrentRenderContext(), 3);
    EXPECT_EQ(SetCurrentRenderContext(kRenderContextCount), -1);
    EXPECT_EQ(SetCurrentRenderContext(-7), -1);
    EXPECT_EQ(GetCurrentRenderContext(), -1);
}

TEST_F(EngineCoreTest, RecoveryResizesTheBackBufferFromTheGameSettings)
{
    ASSERT_EQ(InitEngineCoreForWindow(m_window), 0);
    m_gameFeel.ScreenWidth = 100.9f;
    m_gameFeel.ScreenHeight = 30.0f;
    RecoverLostDevice();
    EXPECT_EQ(GetRenderDevice()->GetWidth(), 100);
    EXPECT_EQ(GetRenderDevice()->GetHeight(), 30);

    // Settings that are no size leave the device as it is.
    m_gameFeel.ScreenWidth = -5.0f;
    RecoverLostDevice();
    EXPECT_EQ(GetRenderDevice()->GetWidth(), 100);
}

TEST_F(EngineCoreTest, WithoutADeviceNothingDrawsAndClosingTwiceIsHarmless)
{
    EXPECT_EQ(InitEngineCoreForWindow(nullptr), -1);
    EXPECT_EQ(GetCurrentRenderContext(), -1);
    EXPECT_NE(BeginScene(), 0);
    ClearRenderTarget();
    EndSceneAndPresent(true);
    RecoverLostDevice();

    ASSERT_EQ(InitEngineCoreForWindow(m_window), 0);
    EXPECT_EQ(CloseEngineCore(), 0);
    EXPECT_FALSE(IsEngineCoreStarted());
    EXPECT_EQ(GetRenderDevice(), nullptr);
    EXPECT_EQ(CloseEngineCore(), 0);
}
