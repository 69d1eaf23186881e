// What the rest of the platform layer (render context, message box) needs to see of a
// window: the SDL window behind it. Not for code above the platform layer.
#pragma once

#include "platform/Window.h"

#include <cstdint>
#include <vector>

struct SDL_Window;

namespace platform
{

SDL_Window* GetSdlWindow(const PlatformWindow* window);
uint32_t GetSdlWindowId(const PlatformWindow* window);
// Created able to carry an OpenGL context (only with a real display).
bool IsOpenGlWindow(const PlatformWindow* window);
// True once after FillClientBlack on an OpenGL window: its new context clears the
// window's own framebuffer to black and shows it.
bool TakeBlackFillRequest(PlatformWindow* window);

struct SdlWindowEntry
{
    SDL_Window* window;
    bool fullScreen; // created with WindowStyle::FullScreen
};
// The live windows, oldest first.
std::vector<SdlWindowEntry> GetLiveSdlWindows();

} // namespace platform
