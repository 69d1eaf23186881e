// Display modes, window frames, the screen saver and gamma ramps over SDL2. A switch to
// a full-screen mode is carried by the full-screen windows: SDL changes the display's
// mode while such a window is shown full screen, and gives the desktop back when it leaves.
#include "platform/Display.h"

#include "platform/DisplayInternal.h"
#include "platform/Log.h"
#include "platform/WindowInternal.h"

#include <cstring>
#include <SDL.h>

namespace platform
{

namespace
{

struct DisplayState
{
    bool simulated = false;
    bool changed = false;
    DisplayMode gameMode;
    SDL_DisplayMode sdlGameMode{};
    FrameBorders windowedBorders;
    const std::vector<DisplayMode>* modeList = nullptr;
    bool numLock = false;
};

DisplayState& GetDisplayState()
{
    static DisplayState state;
    return state;
}

int DisplayBitsOf(uint32_t format)
{
    int bits = SDL_BITSPERPIXEL(format);
    if (bits == 24)
    {
        return 32;
    }
    return bits == 15 ? 16 : bits;
}

DisplayMode DisplayModeFromSdl(const SDL_DisplayMode& sdlMode)
{
    DisplayMode mode;
    mode.width = sdlMode.w;
    mode.height = sdlMode.h;
    mode.bitsPerPixel = DisplayBitsOf(sdlMode.format);
    mode.refreshRate = sdlMode.refresh_rate;
    return mode;
}

bool RefuseDisplayMode(const DisplayMode& mode, std::string* reason, const std::string& why)
{
    PlatformLog("Cannot switch the display to %d x %d at %d bits per pixel: %s", mode.width, mode.height,
                mode.bitsPerPixel, why.c_str());
    if (reason != nullptr)
    {
        *reason = why;
    }
    return false;
}

// The display's own mode matching the request: exact size and depth, the requested
// refresh rate when there is one, else the highest (SDL lists the highest first).
bool FindSdlDisplayMode(const DisplayMode& mode, SDL_DisplayMode& found)
{
    int count = SDL_GetNumDisplayModes(0);
    bool any = false;
    for (int i = 0; i < count; ++i)
    {
        SDL_DisplayMode candidate;
        if (SDL_GetDisplayMode(0, i, &candidate) != 0 || candidate.w != mode.width ||
            candidate.h != mode.height || DisplayBitsOf(candidate.format) != mode.bitsPerPixel)
        {
            continue;
        }
        if (!any || (mode.refreshRate != 0 && candidate.refresh_rate == mode.refreshRate))
        {
            found = candidate;
            any = true;
        }
    }
    return any;
}

} // namespace

bool GetDesktopDisplayMode(DisplayMode& mode)
{
    mode = DisplayMode();
    if (!InitVideo())
    {
        return false;
    }
    SDL_DisplayMode sdlMode;
    if (SDL_GetDesktopDisplayMode(0, &sdlMode) != 0)
    {
        PlatformLog("Cannot read the desktop's display mode: %s", SDL_GetError());
        return false;
    }
    mode = DisplayModeFromSdl(sdlMode);
    return true;
}

bool GetCurrentDisplayMode(DisplayMode& mode)
{
    DisplayState& state = GetDisplayState();
    if (state.simulated && state.changed)
    {
        mode = state.gameMode;
        return true;
    }
    if (state.simulated || !InitVideo())
    {
        return GetDesktopDisplayMode(mode);
    }
    SDL_DisplayMode sdlMode;
    if (SDL_GetCurrentDisplayMode(0, &sdlMode) != 0)
    {
        PlatformLog("Cannot read the display mode: %s", SDL_GetError());
        mode = DisplayMode();
        return false;
    }
    mode = DisplayModeFromSdl(sdlMode);
    return true;
}

bool ChangeDisplayMode(const DisplayMode& mode, std::string* reason)
{
    DisplayState& state = GetDisplayState();
    if (mode.width <= 0 || mode.height <= 0 || (mode.bitsPerPixel != 16 && mode.bitsPerPixel != 32))
    {
        return RefuseDisplayMode(mode, reason, "no display has such a mode");
    }
    if (state.simulated)
    {
        state.gameMode = mode;
        state.changed = true;
        return true;
    }
    if (!InitVideo())
    {
        return RefuseDisplayMode(mode, reason, "the video system cannot start");
    }
    if (!HasRealDisplay())
    {
        return RefuseDisplayMode(mode, reason, "the headless video driver has no display modes");
    }
    SDL_DisplayMode sdlMode;
    if (!FindSdlDisplayMode(mode, sdlMode))
    {
        return RefuseDisplayMode(mode, reason, "the display offers no such mode");
    }
    for (const SdlWindowEntry& entry : GetLiveSdlWindows())
    {
        if (!entry.fullScreen)
        {
            continue;
        }
        if (SDL_SetWindowDisplayMode(entry.window, &sdlMode) != 0 ||
            SDL_SetWindowFullscreen(entry.window, SDL_WINDOW_FULLSCREEN) != 0)
        {
            std::string why = SDL_GetError();
            RestoreDesktopDisplayMode();
            return RefuseDisplayMode(mode, reason, why);
        }
    }
    state.gameMode = DisplayModeFromSdl(sdlMode);
    state.sdlGameMode = sdlMode;
    state.changed = true;
    return true;
}

bool RestoreDesktopDisplayMode()
{
    DisplayState& state = GetDisplayState();
    bool wasChanged = state.changed;
    state.changed = false;
    if (state.simulated || !wasChanged)
    {
        return true;
    }
    bool restored = true;
    for (const SdlWindowEntry& entry : GetLiveSdlWindows())
    {
        if (entry.fullScreen && (SDL_GetWindowFlags(entry.window) & SDL_WINDOW_FULLSCREEN) != 0 &&
            SDL_SetWindowFullscreen(entry.window, 0) != 0)
        {
            PlatformLog("Cannot give the display back to the desktop: %s", SDL_GetError());
            restored = false;
        }
    }
    return restored;
}

bool IsDisplayModeChanged()
{
    return GetDisplayState().changed;
}

void ApplyGameDisplayMode(SDL_Window* window)
{
    DisplayState& state = GetDisplayState();
    if (state.changed && !state.simulated && SDL_SetWindowDisplayMode(window, &state.sdlGameMode) != 0)
    {
        PlatformLog("Cannot give the window the game's display mode: %s", SDL_GetError());
    }
}

FrameBorders GetFrameBorders(WindowStyle style)
{
    DisplayState& state = GetDisplayState();
    if (style == WindowStyle::FullScreen)
    {
        return FrameBorders();
    }
    for (const SdlWindowEntry& entry : GetLiveSdlWindows())
    {
        int top = 0;
        int left = 0;
        int bottom = 0;
        int right = 0;
        if (!entry.fullScreen && SDL_GetWindowBordersSize(entry.window, &top, &left, &bottom, &right) == 0)
        {
            state.windowedBorders = FrameBorders{left, top, right, bottom};
            break;
        }
    }
    return state.windowedBorders;
}

void AdjustWindowRect(WindowRect& rect, WindowStyle style)
{
    FrameBorders borders = GetFrameBorders(style);
    rect.left -= borders.left;
    rect.top -= borders.top;
    rect.right += borders.right;
    rect.bottom += borders.bottom;
}

void DisableScreenSaver()
{
    if (InitVideo())
    {
        SDL_DisableScreenSaver();
    }
}

bool GetGammaRamp(const PlatformWindow* window, GammaRamp& ramp)
{
    SDL_Window* sdlWindow = GetSdlWindow(window);
    if (sdlWindow == nullptr)
    {
        PlatformLog("Cannot read the gamma ramp: no window.");
        return false;
    }
    if (SDL_GetWindowGammaRamp(sdlWindow, ramp.red, ramp.green, ramp.blue) != 0)
    {
        PlatformLog("Cannot read the gamma ramp: %s", SDL_GetError());
        return false;
    }
    return true;
}

bool SetGammaRamp(PlatformWindow* window, const GammaRamp& ramp, bool* unsupported)
{
    if (unsupported != nullptr)
        *unsupported = false;
    SDL_Window* sdlWindow = GetSdlWindow(window);
    if (sdlWindow == nullptr)
    {
        PlatformLog("Cannot set the gamma ramp: no window.");
        return false;
    }
    if (SDL_SetWindowGammaRamp(sdlWindow, ramp.red, ramp.green, ramp.blue) != 0)
    {
        // SDL_Unsupported's own words: the video driver has no gamma ramps at all.
        const bool none = std::strcmp(SDL_GetError(), "That operation is not supported") == 0;
        if (unsupported != nullptr && none)
            *unsupported = true;
        else
            PlatformLog("Cannot set the gamma ramp: %s", SDL_GetError());
        return false;
    }
    return true;
}

bool EnumDisplayMode(int index, DisplayMode& mode)
{
    DisplayState& state = GetDisplayState();
    if (index < 0)
        return false;
    if (state.modeList != nullptr)
    {
        if (size_t(index) >= state.modeList->size())
            return false;
        mode = (*state.modeList)[size_t(index)];
        return true;
    }
    SDL_DisplayMode sdlMode;
    if (state.simulated || !InitVideo() || SDL_GetDisplayMode(0, index, &sdlMode) != 0)
        return false;
    // A driver without a screen (the headless one) answers with an empty mode: no mode.
    if (sdlMode.w <= 0 || sdlMode.h <= 0)
        return false;
    mode = DisplayModeFromSdl(sdlMode);
    // The bytes a pixel takes, as the system counts its depth (a packed 24-bit mode is 24).
    mode.bitsPerPixel = SDL_BYTESPERPIXEL(sdlMode.format) == 4 ? 32 : DisplayBitsOf(sdlMode.format);
    if (SDL_BYTESPERPIXEL(sdlMode.format) == 3)
        mode.bitsPerPixel = 24;
    return true;
}

void SetDisplayModeList(const std::vector<DisplayMode>* modes)
{
    GetDisplayState().modeList = modes;
}

bool GetNumLock()
{
    return GetDisplayState().numLock;
}

void SetNumLock(bool on)
{
    GetDisplayState().numLock = on;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        SDL_SetModState(SDL_Keymod(on ? (SDL_GetModState() | KMOD_NUM) : (SDL_GetModState() & ~KMOD_NUM)));
}

void SimulateDisplayModes(bool on)
{
    DisplayState& state = GetDisplayState();
    state.simulated = on;
    state.changed = false;
}

} // namespace platform
