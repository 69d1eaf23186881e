// The display's gamma ramp: saved, applied from the Game settings, restored.
#include "game/GammaRamp.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/GameFeel.h"
#include "platform/Display.h"

#include <algorithm>
#include <cmath>

CGammaRamp gGammaRamp;

CGammaRamp::CGammaRamp() = default;
CGammaRamp::~CGammaRamp() = default;

void CGammaRamp::BuildRamp(float gamma, platform::GammaRamp& ramp)
{
    for (int i = 0; i < platform::GammaRamp::kSize; ++i)
    {
        double value = std::pow(double(i + 1) / 256.0, double(gamma)) * 65535.0 + 0.5;
        value = std::clamp(value, 0.0, 65535.0);
        uint16_t entry = uint16_t(value);
        ramp.red[i] = entry;
        ramp.green[i] = entry;
        ramp.blue[i] = entry;
    }
}

void CGammaRamp::Save()
{
    auto ramp = std::make_unique<platform::GammaRamp>();
    if (!platform::GetGammaRamp(Window, *ramp))
    {
        ConsolePrint(COLOR_RED, "GetDeviceGammaRamp failed.");
        return;
    }
    m_saved = std::move(ramp);
}

void CGammaRamp::Apply()
{
    float gamma = gEngineGlobals.GameFeel ? gEngineGlobals.GameFeel->Gamma_correction : 1.0f;
    if (!std::isfinite(gamma) || gamma <= 0.0f)
    {
        ConsolePrint(COLOR_RED, "Gamma_correction %f cannot be used; applying 1.0.", double(gamma));
        gamma = 1.0f;
    }
    platform::GammaRamp ramp;
    BuildRamp(gamma, ramp);
    bool unsupported = false;
    if (!platform::SetGammaRamp(Window, ramp, &unsupported))
    {
        // A display without gamma ramps (a headless one) is no fault: a plain note.
        if (unsupported)
            ConsolePrint(COLOR_WHITE, "The display has no gamma ramp: Gamma_correction is not applied.");
        else
            ConsolePrint(COLOR_RED, "SetDeviceGammaRamp failed.");
        return;
    }
    m_changed = true;
}

void CGammaRamp::Restore()
{
    // Without a saved ramp there is nothing to go back to; a refused Apply changed nothing.
    if (!m_changed || !m_saved)
    {
        return;
    }
    if (!platform::SetGammaRamp(Window, *m_saved))
    {
        ConsolePrint(COLOR_RED, "SetDeviceGammaRamp failed.");
        return;
    }
    m_changed = false;
}
