// Shared ground of the user-interface rendering tests: the engine globals the render pass
// reads (with the feels it needs) and the display size, saved and restored; one frame of a
// screen drawn on black; and a pixel of the headless context read as a colour class.
#pragma once

#include "core/EngineGlobals.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/RenderingFeel.h"
#include "game/Game.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "ui/UserInterfaceScreen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

// Saves and restores what the render tests change of the engine's globals.
class UiRenderGlobals
{
public:
    UiRenderGlobals()
    {
        m_saved = gEngineGlobals;
        m_width = gGame.DisplayWidth;
        m_height = gGame.DisplayHeight;
        gEngineGlobals.GameFeel = &m_gameFeel;
        gEngineGlobals.GameDebugFeel = &m_debugFeel;
        gEngineGlobals.RenderingFeel = &m_renderingFeel;
    }
    ~UiRenderGlobals()
    {
        gEngineGlobals = m_saved;
        gGame.DisplayWidth = m_width;
        gGame.DisplayHeight = m_height;
    }
    UiRenderGlobals(const UiRenderGlobals&) = delete;
    UiRenderGlobals& operator=(const UiRenderGlobals&) = delete;

    CGameFeel m_gameFeel;

private:
    CEngineGlobals m_saved;
    CGameDebugFeel m_debugFeel;
    CRenderingFeel m_renderingFeel;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// One frame of the screen over a black clear.
inline void RenderUiFrame(CLEUserInterfaceScreen& screen)
{
    ASSERT_EQ(BeginScene(), 0);
    SetViewport(0, 0, -1, -1);
    GetRenderDevice()->Clear(platform::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    GetRenderDevice()->SetRenderState(platform::RenderState::Lighting, 0);
    screen.Render();
    EndScene();
}

// 'r' red, 'g' green, '.' black; anything else '?'.
inline char UiPixel(platform::RenderContext& context, int x, int y)
{
    std::vector<uint32_t> rgba;
    EXPECT_TRUE(context.ReadPixels(x, y, 1, 1, rgba));
    const uint32_t p = rgba.empty() ? 0 : rgba[0];
    const uint32_t r = p & 0xFF;
    const uint32_t g = (p >> 8) & 0xFF;
    const uint32_t b = (p >> 16) & 0xFF;
    if (r > 200 && g < 50 && b < 50)
        return 'r';
    if (g > 200 && r < 50 && b < 50)
        return 'g';
    if (r < 50 && g < 50 && b < 50)
        return '.';
    return '?';
}

// A 256 x 192 headless GL device showing one screen of the same size in UI units.
class UiPixelTest : public testing::Test
{
protected:
    static constexpr int kWidth = 256;
    static constexpr int kHeight = 192;

    void SetUp() override
    {
        globals.m_gameFeel.ScreenWidth = float(kWidth);
        globals.m_gameFeel.ScreenHeight = float(kHeight);
        ASSERT_TRUE(context.CreateHeadless(kWidth, kHeight));
        std::unique_ptr<platform::RenderDevice> device = platform::CreateGlRenderDevice(context);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        m_started = true;
        gGame.DisplayWidth = kWidth;
        gGame.DisplayHeight = kHeight;
        screen = std::make_unique<CLEUserInterfaceScreen>();
        screen->SetSize(float(kWidth), float(kHeight));
    }
    void TearDown() override
    {
        screen.reset();
        if (m_started)
            CloseEngineCore();
        rCreateMatrixStacks();
    }

    void RenderFrame() { RenderUiFrame(*screen); }
    // 'r' red, 'g' green, '.' black; anything else '?'.
    char Pixel(int x, int y) { return UiPixel(context, x, y); }

    UiRenderGlobals globals;
    platform::RenderContext context;
    std::unique_ptr<CLEUserInterfaceScreen> screen;

private:
    bool m_started = false;
};
