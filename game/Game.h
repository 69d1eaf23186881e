// CGame: the single game object (gGame). The application shell drives its start, frames
// and end; the window procedure only raises its request flags and forwards keys. It also
// holds the statistics panels' slots and the display's gamma ramp.
#pragma once

#include "core/GameTime.h"
#include "core/StatisticsPanels.h"

#include "core/Vector.h"
#include "platform/Threads.h"
#include "scene/FrameClock.h"
#include "scene/GameRunHost.h"
#include "scene/ObjectLink.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CBaseObject;
class CCamera;
class CCutscene;
class CGameControl;
class CLEUserInterfaceScreen;
class CLoadingJobList;
class CLuaElement;
class CMouseDevice;
class CPerfCounter;

namespace platform
{
struct GammaRamp;
class KeyboardInput;
class MouseInput;
struct PlatformWindow;
} // namespace platform

// One statistics panel's slot: the section timer of a timed panel (null for panels that
// show a value), the value shown, and whether the panel is visible.
// Game-key codes: 0 none, 1 to 104 keyboard keys, 105 to 140 joypad, 141 to 143 the left,
// right and middle mouse buttons, 144 to 159 pad keys.
constexpr int32_t GAME_KEY_COUNT = 160;
constexpr int32_t GAME_KEY_LAST_KEYBOARD = 104;
constexpr int32_t GAME_KEY_MOUSE_FIRST = 141;
constexpr int32_t GAME_KEY_MOUSE_LAST = 143;
// The scan code (key-state index) of a keyboard game key, 0 for every other code.
uint8_t GameKeyScanCode(int32_t code);

struct CCounterSlot
{
    std::unique_ptr<CPerfCounter> Timer;
    float Value = 0.0f;
    bool Visible = false;
};

// The game object's input state: where keyboard and mouse are read, the keys and buttons
// of this frame and the last, the game-key latches, the key monitor and the double-tap
// detection of the movement keys.
struct CGameInput
{
    // Where the input is read: the process's keyboard and mouse unless a test hands in
    // its own before InitDirectInput.
    platform::KeyboardInput* KeyboardSource = nullptr;
    platform::MouseInput* MouseSource = nullptr;
    bool KeyboardPresent = false;
    // Game keys, key monitor and key bindings are not processed.
    bool InputBlocked = false;
    uint8_t KeyState[256] = {};
    uint8_t PrevKeyState[256] = {};
    uint8_t GameKeyLatch[GAME_KEY_COUNT] = {};
    uint8_t MouseButtons[3] = {};
    uint8_t PrevMouseButtons[3] = {};
    // The buttons as the mouse handlers leave them; PollInput copies them each frame.
    uint8_t MouseButtonRecord[3] = {};
    // Key monitor: the callback and the script function get the next first-pressed key.
    std::function<void(int32_t)> MonitorCallback;
    bool MonitorActive = false;
    std::string MonitorFunction;
    // Double-tap detection of the movement keys.
    int32_t RollState = 0;
    int32_t RollKey = -1;
    CGameTime RollStart;
};

// The display: the command line's choices, the window, its colour depth, and a
// display-mode change ApplyVideoSettings asks of the main loop.
struct CGameDisplay
{
    bool ConsoleKeyEnabled = false;
    bool FullScreen = true;
    bool SafeMode = false;
    bool Display32Bit = false;
    platform::PlatformWindow* Window = nullptr;
    bool DisplayChangeRequested = false;
    int32_t RequestedWidth = 0;
    int32_t RequestedHeight = 0;
    bool Requested32Bit = false;
};

// Focus: the window procedure raises the requests, UpdateFrame handles them; after a
// handled deactivation Deactivated asks the main loop to minimise the window.
struct CGameFocus
{
    bool DeactivateRequested = false;
    bool Deactivated = false;
    bool ActivateRequested = false;
    bool AppInactive = false;
    bool PauseBeforeDeactivation = false;
};

// How the frame is put out: the render context, what the frame leaves out or waits for,
// and the screenshots and TGA series it saves.
struct CGameOutput
{
    // Render-context slot made current before rendering; -1: nothing is rendered.
    int32_t RenderContext = -1;
    bool FullScreenEffectsOff = false;
    bool UIScreenMayReplaceScene = true;
    // Milliseconds slept before each frame is presented; never negative.
    int32_t RenderPause = 0;
    // The camera keeps updating while the game is paused.
    bool ScreenShotGameMode = false;
    // Screenshots to take at the end of the next rendered frames, one per frame.
    int32_t PendingScreenshots = 0;
    // While set the frame render saves every frame as a TGA file; the files are numbered
    // from TgaSeriesStartTime (unpaused time).
    bool TgaSeries = false;
    CGameTime TgaSeriesStartTime;
};

// The game's run: the start the main loop must carry out, whether it runs and has begun,
// its state and its pause.
struct CGameRun
{
    // The main loop must run the game start; UpdateFrame does nothing while it is set.
    bool StartRequested = false;
    // Cleared to make the main loop shut down.
    bool GameRunning = false;
    bool GameBegun = false;
    CGameTime StartTime;
    int32_t State = GAME_STATE_RUNNING;
    // The sound engine's thread reads both through the global timer's pause hook. The time
    // is stored before a pause starts, so the hook never answers with an older one.
    std::atomic<bool> Paused{false};
    std::atomic<CGameTime> PauseTime{CGameTime()};
    bool SleepWhilePaused = false;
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
    virtual bool BeginGame();
    // One frame; nothing while a start is pending or the game does not run.
    virtual void UpdateFrame();
    // Ends the game (the FINISH_GAME progress starts here).
    virtual void FinishGame();
    // Releases input and resets the global timer.
    virtual void Close();
    // Frees what the game object owns.
    virtual void Release();
    // Sets the state and publishes the playing state for the threads that open files.
    virtual void SetState(int32_t state);
    // Whether the game is playing: running, and neither loading nor starting. The game
    // thread reads its own fields; any other thread (the background loader's, for one)
    // gets what the game thread last published, with each SetState and once a frame.
    bool IsPlayingForFileAccess() const;
    // Publishes the playing state from the calling thread, which becomes the game thread.
    void PublishPlayingState();
    // The game's part of a savegame chunk "GAME" (0 saving, 1 loading): the player
    // control's state. False when loading found a damaged part (the control keeps its state).
    bool SerializeGame(int32_t mode);

    // Key and character messages of the game window; ignored while a start is pending.
    virtual void OnKeyDown(uint32_t virtualKey);
    virtual void OnChar(uint32_t character);

    // Game keys. Pressed answers the key's state this frame; firstTime whether it was up
    // the frame before. A key held through a reset reads up until released. Codes outside
    // 1..159 answer up and not first-pressed.
    bool GetGameKeyState(int32_t code, bool& firstTime) const;
    bool IsGameKeyPressed(int32_t code) const;
    bool IsGameKeyFirstTimePressed(int32_t code) const;
    // Whether a key the player's weapon actions hold (WEAPON_KEY_*) is down now; false
    // without the Game settings or for another number.
    bool IsWeaponKeyDown(int32_t weaponKey) const;
    // Reads keyboard and mouse for this frame and runs the key monitor.
    void PollInput();
    // Turns the game keys of the Game settings into the player control's frame input.
    void ProcessGameKeys(const CGameTime& time);
    // The next first-pressed key is handed to the script function `name` (none: no call).
    void StartMonitorInput(const char* name);
    void ResetKeyboard(bool resetMouse);

    // Reports of the mouse device; nothing while a start is pending.
    virtual void OnLeftButtonDown(uint32_t flags, const CVector2& position);
    virtual void OnLeftDoubleClick(uint32_t flags, const CVector2& position);
    virtual void OnLeftButtonUp(uint32_t flags, const CVector2& position);
    virtual void OnRightButtonDown(uint32_t flags, const CVector2& position);
    virtual void OnRightButtonUp(uint32_t flags, const CVector2& position);
    virtual void OnMiddleButtonDown(uint32_t flags, const CVector2& position);
    virtual void OnMiddleButtonUp(uint32_t flags, const CVector2& position);
    virtual void OnMouseWheel(uint32_t flags, int32_t step);
    virtual void OnMouseMove(uint32_t flags, const CVector2& position, const CVector2& motion);

    // Makes screen (or none) the current user-interface screen; nothing when it already
    // is. Unless quiet, the old screen hears "OnBecomeInactive" with the new one, then the
    // new one "OnBecomeActive" with the old one.
    virtual void AddInterfaceScreen(CLEUserInterfaceScreen* screen, bool quiet);
    // The current screen as a script element (for its script events), or none.
    CLuaElement* GetCurrentScreenElement() const;

    // Draws the current user-interface screen alone and presents the frame, for the
    // loading progress; nothing without a screen that supports progress.
    virtual void RenderLoadingScreen();

    // Cutscene in play: UpdateFrame advances it once per frame; it ends one frame after it
    // reached its end. SkipCutscene ends it at once and answers what the end object's
    // "OnCutsceneEndCallback" returned (false without cutscene, end object or answer).
    bool IsCutsceneActive() const { return Cutscene != nullptr; }
    void UpdateCutscene();
    bool SkipCutscene();
    std::unique_ptr<CCutscene> Cutscene;
    bool CutsceneEndRequested = false;
    // ---- Cutscene control: starting a cutscene file on a cutscene camera, the player's
    // skip, and the hand-back of camera and control.
    // Plays "<cutscene folder>\<name>[.cutscene]"; the end object hears
    // "OnCutsceneEndCallback" when it ends (also when it cannot be loaded).
    void PlayCutscene(const char* name, CBaseObject* endObject = nullptr);
    bool IsAnyDialogPlaying() const;
    // A cutscene camera in place of the game camera, without a cutscene, and back.
    void CutsceneCameraOn();
    void CutsceneCameraOff();
    // The game camera a cutscene camera replaced; owned while saved.
    std::unique_ptr<CCamera> SavedCamera;
    // Not owned; forgotten when the object is deleted.
    CObjectPointer CutsceneEndObject;
    // ---- end of cutscene control.

    // Rebuilds what the flags name (4 textures, 8 lightmap packs, 1 render resources unless
    // a game is beginning, 16 full-screen effects), then asks the main loop for a new
    // display mode when the Game settings differ from the current one.
    void ApplyVideoSettings(int32_t flags);

    // --- Script operations with behaviour of their own
    // Both shader kinds are enabled.
    bool ShadersPresent() const;
    // The current camera's view direction; (0, 1, 1, 0) without a current camera.
    Vector GetCameraDirection() const;
    // A 2D interface sound on UISoundChannel; -1 without a name.
    int32_t PlayUISound(const char* name, float a, float b, bool flag);
    // With take and a pending screenshot: one is taken now and the count goes down.
    void MakeScreenShot(bool take);
    void SetExtraAmbient(const CVector3& colour) { ExtraAmbient = colour; }
    // A negative pause counts as none.
    void SetRenderPause(int32_t milliseconds) { Output.RenderPause = milliseconds < 0 ? 0 : milliseconds; }
    void SetScreenShotGameMode(bool on) { Output.ScreenShotGameMode = on; }
    void RenderUIScreen(bool mayReplaceScene) { Output.UIScreenMayReplaceScene = mayReplaceScene; }
    void BlockInput(bool block) { Input.InputBlocked = block; }
    void DisableFullScreenEffects(bool off) { Output.FullScreenEffectsOff = off; }
    void SetTargetterPosition(const CVector2& position)
    {
        TargetterPosition = position;
        TargetterPositionFlag = 0;
    }
    int32_t GetPhysicsStepNo() const;
    // Sets the given time to zero (physics keeps no step time of its own to load).
    static void LoadPhysicsStepTime(CGameTime& time) { time = CGameTime::ZERO; }
    static const char* GetPlatform() { return "PC"; }

    // Added to every ambient colour the light selection sets.
    CVector3 ExtraAmbient = CVector3(0.0f, 0.0f, 0.0f);
    // Screen position of the targetter's aiming point; the flag is cleared when it is set.
    CVector2 TargetterPosition = CVector2(0.0f, 0.0f);
    int32_t TargetterPositionFlag = 0;
    // The channel every interface sound plays on.
    int32_t UISoundChannel = 0;
    // Pad values of the scripts; nothing writes them, they read 0.
    int32_t xpadLeftTriggerState = 0;
    int32_t xpadRightTriggerState = 0;
    int32_t xpadLeftThumbstickStateX = 0;
    int32_t xpadLeftThumbstickStateY = 0;
    int32_t xpadRightThumbstickStateX = 0;
    int32_t xpadRightThumbstickStateY = 0;
    int32_t xpadKeyA = 0;
    int32_t xpadKeyB = 0;
    int32_t xpadKeyX = 0;
    int32_t xpadKeyY = 0;
    int32_t xpadKeyWhite = 0;
    int32_t xpadKeyBlack = 0;
    // While paused the game clock stands at PauseTime. While the application is inactive
    // the wish is only remembered and applied on activation.
    void PauseGame(bool pause, bool sleepWhilePaused);

    CGameControl* GetControl() const { return Control.get(); }
    CMouseDevice* GetMouse() const { return Mouse.get(); }

    // How the frame sleeps (paused, inactive, render pause); tests make it instant.
    std::function<void(uint32_t)> SleepFunction;

    std::unique_ptr<CGameControl> Control;
    CGameInput Input;
    CGameDisplay Display;
    CGameFocus Focus;
    CGameOutput Output;
    CGameRun Run;
    // Outside the input record because the scripts read it on the game object
    // (mouseWheelState), as they read the display size below.
    float MouseWheel = 0.0f;
    std::unique_ptr<CMouseDevice> Mouse;

    CCounterSlot Counters[kStatisticsPanelCount];

    // The current user-interface screen, or none (not owned). The loading progress draws
    // it and calls its "OnEndScheme".
    CLEUserInterfaceScreen* CurrentScreen = nullptr;
    // Finished background-loading jobs come back here; drained at the start of each frame.
    std::unique_ptr<CLoadingJobList> LoaderClient;

    // --- Sound engine: set while a scene or savegame loads, so that the sound thread
    // reports wave loads only outside a load.
    std::atomic<bool> Loading{false};
    // --- end of the sound engine's block.

    // --- File access: the playing state as the game thread published it, and that thread.
    std::atomic<bool> PublishedPlaying{false};
    std::atomic<platform::ThreadId> PlayingPublisher{0};
    // --- end of the file-access block.

    int32_t DisplayWidth = 0;
    int32_t DisplayHeight = 0;

    // The frame clock as the scripts read it on the game object; the frame loop advances
    // gFrameClock itself.
    const CGameTime& CurrentFrameTime = gFrameClock.CurrentFrameTime;
    const CGameTime& CurrentSystemTime = gFrameClock.CurrentSystemTime;
    const float& CurrentFrameElapsedTime = gFrameClock.CurrentFrameElapsedTime;
    const int32_t& CurrentFrame = gFrameClock.CurrentFrame;

    // Per-scene state: keys, key monitor, wheel, buttons, pending screenshots, the player
    // control's camera and input; run by Init and by every scene or savegame load.
    void ResetSessionState();
    // The frame: scene, full-screen effects, periodic script collection, frame pause,
    // pending screenshots, then the camera presents when `present`.
    void RenderFrame(bool present);
    // The object manager's scene pass of the frame render; kind and flags pass through.
    virtual void RenderScenePass(int32_t kind, uint32_t flags);
    // Whether the scripts' memory is collected in this frame.
    static bool IsLuaCollectionFrame(int32_t frame, int32_t interval);
    // One extra frame showing only [x0, x1] x [y0, y1] of the screen (fractions, y from the
    // bottom), saved as `name` in the program folder or into the screenshot folder. False
    // (logged, nothing rendered) for a range that is not inside the screen or a name that
    // leaves the program folder.
    bool RenderToBackBufferAndMakeScreenshot(const char* name, int32_t width, int32_t height, float x0,
                                             float y0, float x1, float y1, bool grey);
    // Names a file relative to the program folder: no drive, no leading separator, no "..".
    static bool IsSafeProgramFileName(const char* name);
    static bool IsStrictlyInsideProgramFolder(const char* path);
    // After a scene or savegame load: one control step, and the physics clock from 0.
    void AfterLoadControl();
    void AfterLoadPhysics();

    // 0 normal scene rendering, 1 debug rendering, other values no scene.
    int32_t RenderDebugMode = 0;

protected:
    // Where InitDirectInput finds its devices; null refuses the device.
    virtual platform::KeyboardInput* OpenKeyboard();
    virtual platform::MouseInput* OpenMouse();

private:
    // ---- Cutscene control: the camera swaps.
    void PutCutsceneCameraInPlace();
    void PutGameCameraBack();
    // ---- end of cutscene control.
    void DeleteTextureTwin(const std::string& path);
    const char* ScreenshotFolder() const;
    void RecreateCurrentSaveFolder();
    void Sleep(uint32_t ms);
    void CreateCounters();
    // Counters time only while their panel is shown.
    void SyncCountersWithPanels();
    // Timer slots take their milliseconds of the last frame, "FPS" the frame rate.
    void UpdateFrameStatistics();
    // The statistics slots the frame's render counted: objects tested and drawn, the
    // occlusion records, shader passes, buffer memory and lights per lit object.
    void UpdateRenderStatistics();

    CGameTime m_previousStatisticsTime;
    bool m_statisticsStarted = false;
};

extern CGame gGame;
