// CGammaRamp (gGammaRamp): the display's gamma ramp. The screen's own ramp is saved before
// the game's is applied and put back at the end; a ramp that could not be applied is
// never "restored".
#pragma once

#include <cstdint>
#include <memory>

namespace platform
{
struct GammaRamp;
struct PlatformWindow;
} // namespace platform

class CGammaRamp
{
public:
    CGammaRamp();
    virtual ~CGammaRamp();
    CGammaRamp(const CGammaRamp&) = delete;
    CGammaRamp& operator=(const CGammaRamp&) = delete;

    // Reads the screen's ramp ("GetDeviceGammaRamp failed." when it cannot).
    virtual void Save();
    // Sets the ramp of the Game setting Gamma_correction; marks the ramp changed on success.
    virtual void Apply();
    // Sets the saved ramp back when the game changed it.
    virtual void Restore();

    // The game's ramp for a gamma: entry i is ((i + 1) / 256) ^ gamma x 65535 + 0.5,
    // clamped to 0..65535, the same for the three channels.
    static void BuildRamp(float gamma, platform::GammaRamp& ramp);

    // The window whose screen the ramp belongs to.
    platform::PlatformWindow* Window = nullptr;
    bool IsChanged() const { return m_changed; }

private:
    std::unique_ptr<platform::GammaRamp> m_saved;
    bool m_changed = false;
};

extern CGammaRamp gGammaRamp;
