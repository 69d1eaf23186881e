// The display as a full-screen game uses it: the desktop's mode, a switch to a real
// full-screen mode and back, the frame a windowed window adds around its client area, the
// screen saver, and the gamma ramp. Window thread only.
#pragma once

#include "platform/Window.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform
{

struct DisplayMode
{
    int width = 0;
    int height = 0;
    // 16 or 32 (a 24-bit desktop counts as 32).
    int bitsPerPixel = 0;
    // Hz; 0 when unknown, or in a request: any.
    int refreshRate = 0;
};

// Thickness of the frame around a window's client area.
struct FrameBorders
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// One channel per colour, 0..65535.
struct GammaRamp
{
    static constexpr int kSize = 256;
    uint16_t red[kSize];
    uint16_t green[kSize];
    uint16_t blue[kSize];
};

// The desktop's mode, as it was before any switch of ours; false (logged) when the video
// side cannot start.
bool GetDesktopDisplayMode(DisplayMode& mode);
// The mode the display shows now.
bool GetCurrentDisplayMode(DisplayMode& mode);
// Switches the display to a real full-screen mode of exactly width x height at 16 bits
// (a 16-bit framebuffer) or 32; windows created full screen show it, at once or when
// they are created. False when the display offers no such mode (always on the headless
// driver) or the switch fails: logged, `reason` filled when given, nothing changed.
bool ChangeDisplayMode(const DisplayMode& mode, std::string* reason = nullptr);
// Back to the desktop's mode; full-screen windows leave full screen. Nothing to do is
// success; a failure is logged.
bool RestoreDesktopDisplayMode();
// True while a mode of ours is in force.
bool IsDisplayModeChanged();

// The frame a window of that style gets (0 for full screen and on the headless driver).
// The window manager draws the frame, so it is known once a windowed window has been
// shown; until then it counts as 0.
FrameBorders GetFrameBorders(WindowStyle style);
// Grows a client rectangle by the frame of the style, like AdjustWindowRect.
void AdjustWindowRect(WindowRect& rect, WindowStyle style);

// Keeps the screen saver and monitor power-down away while the game runs.
void DisableScreenSaver();

// The gamma ramp of the display the window is on. False (logged) for a dead window or
// when the video driver has none to give or take.
bool GetGammaRamp(const PlatformWindow* window, GammaRamp& ramp);
// `unsupported` (when given) tells a driver without gamma ramps, which is not logged here,
// from a refusal.
bool SetGammaRamp(PlatformWindow* window, const GammaRamp& ramp, bool* unsupported = nullptr);

// The display's mode number `index` (0 first) as the system lists it; false past the last
// one or when the video side cannot start.
bool EnumDisplayMode(int index, DisplayMode& mode);
// Test seam: EnumDisplayMode answers from this list instead of the system (null: the
// system again). The list must outlive its use.
void SetDisplayModeList(const std::vector<DisplayMode>* modes);

// The keyboard's Num Lock state. SDL only changes its own modifier state, so the layer
// keeps the flag itself and hands it to SDL.
bool GetNumLock();
void SetNumLock(bool on);

// Test seam: with simulated modes every valid switch succeeds and is only recorded
// (GetCurrentDisplayMode shows it), so the full-screen roads run headless. Turning it
// off forgets the recorded switch.
void SimulateDisplayModes(bool on);

} // namespace platform
