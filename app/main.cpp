// The game executable: opens the game window and clears frames until it is asked to
// quit (the window is destroyed, or the process gets SIGTERM or SIGINT).
#include "platform/Log.h"
#include "platform/MessageBox.h"
#include "platform/RenderContext.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"

#include <cstdio>

namespace
{

constexpr const char* kGameTitle = "Ski Jump";
constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;

platform::RenderContext gRenderContext;

intptr_t GameWindowProc(platform::PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message)
    {
    case platform::MSG_DESTROY:
        // The context goes with the window it presents into.
        gRenderContext.Destroy();
        platform::PostQuitMessage(0);
        return 0;
    default:
        return platform::DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace

int main()
{
    if (!platform::InitVideo())
    {
        platform::MessageBox("Error", "Cannot start the video system.");
        return 1;
    }
    int screenWidth = 0;
    int screenHeight = 0;
    platform::GetScreenSize(screenWidth, screenHeight);

    platform::WindowCreateInfo info;
    info.title = kGameTitle;
    info.width = kWindowWidth;
    info.height = kWindowHeight;
    // Centred; truncating toward zero like the rest of the window maths.
    info.x = (screenWidth - kWindowWidth) / 2;
    info.y = (screenHeight - kWindowHeight) / 2;
    info.proc = &GameWindowProc;
    platform::PlatformWindow* window = platform::CreateWindow(info);
    if (window == nullptr)
    {
        platform::MessageBox("Error", "Cannot create the game window.");
        platform::ShutdownVideo();
        return 1;
    }
    if (!gRenderContext.CreateForWindow(*window))
    {
        platform::MessageBox("Error", "Cannot create the OpenGL context.", window);
        platform::DestroyWindow(window);
        platform::ShutdownVideo();
        return 1;
    }
    platform::ShowWindow(window, platform::ShowCommand::Show);
    platform::BringWindowToTop(window);

    int exitCode = 0;
    bool firstFrame = true;
    while (platform::PumpMessages(exitCode))
    {
        if (!gRenderContext.IsCreated())
        {
            continue;
        }
        gRenderContext.Clear(0.18f, 0.32f, 0.52f, 1.0f, 1.0f);
        gRenderContext.Present();
        if (firstFrame)
        {
            firstFrame = false;
            std::printf("%s: running (%s)\n", kGameTitle, gRenderContext.GetRendererName().c_str());
            std::fflush(stdout);
        }
    }
    gRenderContext.Destroy();
    platform::ShutdownVideo();
    return exitCode;
}
