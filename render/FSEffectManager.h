// CFSEffectManager (gFSEffectManager): the full-screen effect manager, which blends the
// active scene settings groups and, where pixel programs may run, draws the scene through
// their full-screen shaders. This holds its on/off state: Init, Close and the Reinit that
// follows a change of the Rendering settings.
#pragma once

class CFSEffectManager
{
public:
    CFSEffectManager() = default;
    virtual ~CFSEffectManager() = default;
    CFSEffectManager(const CFSEffectManager&) = delete;
    CFSEffectManager& operator=(const CFSEffectManager&) = delete;

    // Turns the manager on; full-screen effects are allowed when PixelShadersEnabled() and
    // the Rendering setting Enable_shaders_in_objects is on.
    void Init();
    // Turns the manager off and disallows the effects.
    void Close();
    // After the Rendering settings changed: closes the manager when it is on, then
    // initialises it again only when Enable_shaders_in_objects is on and pixel programs
    // may run.
    void Reinit();

    // Init has run and Close has not followed.
    bool IsInitialised() const { return m_initialised; }
    // Full-screen effects are allowed.
    bool IsEnabled() const { return m_enabled; }
    // This frame is being drawn into the manager's target.
    bool IsActive() const { return m_active; }

private:
    bool m_initialised = false;
    bool m_active = false;
    bool m_enabled = false;
};

extern CFSEffectManager gFSEffectManager;

// Renderer capability: the device runs pixel programs. Cleared until the renderer has
// found a pixel profile for the card.
extern bool gPixelShadersSupported;
// Pixel programs may be used: the device runs them and the Rendering setting
// Enable_pixel_shaders is on.
bool PixelShadersEnabled();
