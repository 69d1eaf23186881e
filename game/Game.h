// CGame: the single game object (gGame). The application shell drives its start, frames
// and end; the window procedure only raises its request flags and forwards keys. It also
// holds the statistics panels' slots and the display's gamma ramp.
#pragma once

#include "core/GameTime.h"
#include "core/StatisticsPanels.h"

#include <cstdint>
#include <memory>

class CLuaElement;
class CPerfCounter;

namespace platform
{
struct GammaRamp;
struct PlatformWindow;
} // namespace platform

// Game states (SetState).
constexpr int32_t GAME_STATE_RUNNING = 0;
constexpr int32_t GAME_STATE_SAVING = 1;
constexpr int32_t GAME_STATE_LOADING = 2;
constexpr int32_t GAME_STATE_CLOSING = 3;
constexpr int32_t GAME_STATE_STARTING = 4;

// One statistics panel's slot: the section timer of a timed panel (null for panels that
// show a value), the value shown, and whether the panel is visible.
struct CCounterSlot
{
    std::unique_ptr<CPerfCounter> Timer;
    float Value = 0.0f;
    bool Visible = false;
};

class CGame
{
public:
    // Gives every timed panel its counter.
    CGame();
    virtual ~CGame();
    CGame(const CGame&) = delete;
    CGame& operator=(const CGame&) = delete;

    // Set-up before the first scene: display size (0 takes the Game settings), running
    // flag and start request raised, time processing started.
    virtual void Init(int32_t width, int32_t height);
    // Makes the game's render context current.
    virtual void InitVideoMemory();
    // Keyboard input on the game window; false (logged) when it cannot be set up.
    virtual bool InitDirectInput();
    // Begins the game once the first scene is loaded.
    virtual bool StartGame();
    // One frame; nothing while a start is pending or the game does not run.
    virtual void UpdateFrame();
    // Ends the game (the FINISH_GAME progress starts here).
    virtual void StopGame();
    // Releases input and resets the global timer.
    virtual void CloseVideo();
    // Frees what the game object owns.
    virtual void Release();
    virtual void SetState(int32_t state);
    // The game's part of a savegame chunk "GAME" (0 saving, 1 loading): the player
    // control's state, which this build does not have yet, so nothing is written or read.
    void SerializeGame(int32_t mode);

    // Key and character messages of the game window; ignored while a start is pending.
    virtual void OnKeyDown(uint32_t virtualKey);
    virtual void OnChar(uint32_t character);

    // The screen's gamma ramp: saved before the game's own is applied, put back at the end.
    virtual void SaveGammaRamp();
    virtual void ApplyGammaRamp();
    virtual void RestoreGammaRamp();

    // The game's ramp for a gamma: entry i is ((i + 1) / 256) ^ gamma x 65535 + 0.5,
    // clamped to 0..65535, the same for the three channels.
    static void BuildGammaRamp(float gamma, platform::GammaRamp& ramp);

    // Makes screen (or none) the current user-interface screen; nothing when it already
    // is. Unless quiet, the old screen hears "OnBecomeInactive" with the new one, then the
    // new one "OnBecomeActive" with the old one.
    virtual void AddInterfaceScreen(CLuaElement* screen, bool quiet);

    // Draws the current user-interface screen alone and presents the frame, for the
    // loading progress; nothing without a screen or a render context.
    virtual void RenderProgressScreen();

    // Asks the main loop for a new display mode when the Game settings differ from the
    // current one. The flags name resources to rebuild; none exist to rebuild here.
    void ApplyVideoSettings(int32_t flags);
    // While paused the game clock stands at PauseTime. While the application is inactive
    // the wish is only remembered and applied on activation.
    void PauseGame(bool pause, bool sleepWhilePaused);

    // Command line.
    bool ConsoleKeyEnabled = false;
    bool FullScreen = true;
    bool SafeMode = false;

    // A display-mode change asked by ApplyVideoSettings, carried out by the main loop.
    bool DisplayChangeRequested = false;
    int32_t RequestedWidth = 0;
    int32_t RequestedHeight = 0;
    bool Requested32Bit = false;

    // Focus: the window procedure raises the requests, UpdateFrame handles them; after a
    // handled deactivation Deactivated asks the main loop to minimise the window.
    bool DeactivateRequested = false;
    bool Deactivated = false;
    bool ActivateRequested = false;
    bool AppInactive = false;
    bool PauseBeforeDeactivation = false;

    bool GameBegun = false;
    CGameTime StartTime;
    CGameTime FrameStartSystemTime;

    CCounterSlot Counters[kStatisticsPanelCount];

    // The current user-interface screen (a script element), or none. The loading progress
    // draws it and calls its "OnEndScheme".
    CLuaElement* InterfaceScreen = nullptr;

    // Bits of what the scene rendering leaves out (DISABLE_* of the debug commands).
    uint32_t DrawFilter = 0;
    // While set the frame render saves every frame as a TGA file; the files are numbered
    // from TgaSeriesStartTime (unpaused time).
    bool TgaSeries = false;
    CGameTime TgaSeriesStartTime;
    // The frame render takes one screenshot and clears it.
    bool ScreenshotRequested = false;

    // Render-context slot made current before rendering; -1: nothing is rendered.
    int32_t RenderContext = -1;
    // The main loop must run the game start; UpdateFrame does nothing while it is set.
    bool StartRequested = false;
    // Cleared to make the main loop shut down.
    bool GameRunning = false;
    int32_t DisplayWidth = 0;
    int32_t DisplayHeight = 0;
    bool Display32Bit = false;
    platform::PlatformWindow* Window = nullptr;

    int32_t State = GAME_STATE_RUNNING;
    bool Paused = false;
    CGameTime PauseTime;
    bool SleepWhilePaused = false;

    CGameTime CurrentFrameTime;
    CGameTime CurrentSystemTime;
    CGameTime PreviousFrameTime;
    float CurrentFrameElapsedTime = 0.0f;
    int32_t CurrentFrame = 0;

private:
    void CreateCounters();
    // Counters time only while their panel is shown.
    void SyncCountersWithPanels();
    void RenderFrame();

    std::unique_ptr<platform::GammaRamp> m_savedGammaRamp;
    bool m_gammaRampApplied = false;
};

extern CGame gGame;
