// CWindowManager (gWindowManager): the user interface's windows and the display-dependent
// state they draw with; it also makes the default camera.
#pragma once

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

    bool IsStarted() const { return m_started; }

private:
    bool m_started = false;
};

extern CWindowManager gWindowManager;
