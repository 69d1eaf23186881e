// CWindowManager (gWindowManager): the user interface's windows and the display-dependent
// state they draw with; it also makes the default camera.
#pragma once

#include "core/StatisticsPanels.h"

#include <cstdint>

class CWindowManager
{
public:
    CWindowManager() = default;
    virtual ~CWindowManager() = default;
    CWindowManager(const CWindowManager&) = delete;
    CWindowManager& operator=(const CWindowManager&) = delete;

    // Replaces the current camera by the default one (viewport 10 x 10).
    virtual void CreateDefaultCamera();
    // Runs once the start-up stages are over.
    virtual void Start();
    // Rebuilds what depends on the display mode.
    virtual void OnDisplayModeChanged();
    // Releases the windows and their display data.
    virtual void Release();

    // Copies the game object's panel flags into the statistics panels and places the
    // enabled ones.
    virtual void LayoutStatisticsPanels();
    bool IsStatisticsPanelEnabled(int32_t panel) const;

    bool IsStarted() const { return m_started; }

    // Draws the windows (console, statistics panels) over the frame, after the screen.
    virtual void Render();
    // How often Render ran; the frame-order tests read it.
    int32_t GetRenderCount() const { return m_renderCount; }

    // Key and character messages that neither the console nor a paused game took; the
    // windows that edit text receive them.
    virtual void ForwardKeyDown(uint32_t) {}
    virtual void ForwardChar(uint32_t) {}

private:
    bool m_started = false;
    int32_t m_renderCount = 0;
    bool m_panelEnabled[kStatisticsPanelCount] = {};
};

extern CWindowManager gWindowManager;
