// The game object: its set-up for the first scene, the frame with its focus handling,
// pause and game clock, the end of the game, and the display's gamma ramp.
#include "game/Game.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/FileUtils.h"
#include "core/GlobalTimer.h"
#include "core/LoadingProgress.h"
#include "core/PerfCounter.h"
#include "cutscene/Cutscene.h"
#include "effects/Efx3DVisualizationLibrary.h"
#include "files/ChunkSaver.h"
#include "files/EngineFeel.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/MainFeel.h"
#include "game/BackgroundLoadingManager.h"
#include "game/GameCamera.h"
#include "game/GameControl.h"
#include "game/KeyBindings.h"
#include "game/MouseDevice.h"
#include "platform/Display.h"
#include "platform/Input.h"
#include "platform/Threads.h"
#include "platform/Window.h"
#include "render/AnimationBuffer.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/HardwareShaderManager.h"
#include "render/Material.h"
#include "render/OcclusionQuerySystem.h"
#include "render/RenderQueue.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/FSEffectManager.h"
#include "scene/ObjectManager.h"
#include "scene/OcclusionCuller.h"
#include "scene/SceneLoader.h"
#include "scene/TemplateManager.h"
#include "scene/TimerCallList.h"
#include "script/LuaSystem.h"
#include "sound/SoundEngine.h"
#include "ui/GameConsole.h"
#include "ui/Screenshots.h"
#include "ui/UserInterfaceScreen.h"
#include "ui/WindowManager.h"
#include "world/LightSelection.h"
#include "world/PhysicsWorld.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

// Carries one game session from set-up to tear-down and draws its frames. Init resets input, clock
// and run state, BeginGame starts the scene's objects, and UpdateFrame then steps the clock, reads
// input, updates the objects and calls RenderFrame; FinishGame, Close and Release undo these
// stages. The flags in Run decide how far a frame gets: a pending start request or a cleared
// running flag ends it early, and a pause skips the object update but still draws. Pause and
// playing state are also asked for by other threads, which is why they go through atomics and
// PublishPlayingState. The Counters slots gather timings and counts for the statistics panels
// along the way.
CGame gGame;

namespace
{

// The game object whose pause the global timer honours (the one that ran Init last). The
// timer asks on whichever thread reads it (the sound engine's every pass).
std::atomic<CGame*> gPausingGame{nullptr};

// Answers the global timer's question whether game time stands still. The flag is read before the
// time, so whoever pauses has to store PauseTime before Paused; a reader that sees the flag then
// also sees the matching time. When the answer is false, pauseTime is left as the caller passed
// it.
bool GamePauseSource(CGameTime& pauseTime)
{
    const CGame* game = gPausingGame.load();
    if (game == nullptr || !game->Run.Paused.load())
    {
        return false;
    }
    pauseTime = game->Run.PauseTime.load();
    return true;
}

// The frame render's statistics slot ("Test4") and the scene's render kinds and flags.
constexpr int kFrameRenderSlot = 41;
// The slot numbers index Counters, which runs parallel to kStatisticsPanels: CreateCounters takes
// a slot's timing need from the table row with the same number. Reordering that table means
// changing these numbers too.
constexpr int kSoundStubsSlot = 1;
constexpr int kSoundSourcesSlot = 2;
constexpr int kSoundPlayingSlot = 4;
constexpr int kTerrainTrianglesSlot = 11;
constexpr int kShadersSlot = 19;
constexpr int kLightsPerObjectSlot = 24;
constexpr int kBufferMemorySlot = 25;
constexpr int kAnimatedObjectsSlot = 50;
constexpr int kObjectCountSlot = 58;
constexpr int kVisibleCountSlot = 59;
constexpr int kOcclusionRecordsSlot = 72;
constexpr int kOcclusionEnteredSlot = 73;
constexpr int kOcclusionExitedSlot = 74;
constexpr int kRenderingSlot = 5;
constexpr int kInputSlot = 7;
constexpr int kTrianglesSlot = 10;
constexpr int kTexturesSlot = 22;
constexpr int kTexNoSlot = 23;
constexpr int kTotalTxtSlot = 44;
constexpr int kFullScreenEffectsSlot = 53;
// ApplyVideoSettings flags.
constexpr int32_t kVideoRebuildResources = 1;
// The video flags are single bits and may be combined: 12 reloads textures and lightmaps, 5
// rebuilds the resources and reloads the textures.
constexpr int32_t kVideoReloadTextures = 4;
constexpr int32_t kVideoReloadLightmaps = 8;
constexpr int32_t kVideoReinitEffects = 16;
constexpr int32_t RENDER_PASS_DEBUG = 12;
constexpr uint32_t kGameRenderFlags = 0x1C003;
// The same flags as for the game pass with bit 0x20 added.
constexpr uint32_t kDebugRenderFlags = 0x1C023;

// The grey a frame shows where nothing is drawn.
constexpr float kEmptyFrameGrey = 0.4f;

} // namespace

// The counters are made here already, so timed slots have their timers before Init runs; gGame is
// a global object, so for it this happens during static initialisation.
CGame::CGame() : Control(std::make_unique<CGameControl>())
{
    CreateCounters();
    // The ski cameras show their views through this game's player control.
    CGameControl::InstallSkiCameraSink();
}

// A function set in SleepFunction takes over every wait of the frame, such as the 50 ms of a
// sleeping pause, the 250 ms without a picture and RenderPause.
void CGame::Sleep(uint32_t ms)
{
    if (SleepFunction)
        SleepFunction(ms);
    else
        platform::SleepMs(ms);
}

// Without a live window there is no keyboard and the result is null. A source that is already set
// wins over the platform's own, and since InitDirectInput stores what it gets here, later calls
// return the same device.
platform::KeyboardInput* CGame::OpenKeyboard()
{
    if (!platform::IsWindow(Display.Window))
        return nullptr;
    return Input.KeyboardSource != nullptr ? Input.KeyboardSource : &platform::gKeyboardInput;
}

platform::MouseInput* CGame::OpenMouse()
{
    return Input.MouseSource != nullptr ? Input.MouseSource : &platform::gMouseInput;
}

// Compares the two paths part by part after links and ".." have been resolved, so a common text
// prefix is not enough. With the folder /game, the path /game/save/current is inside, /game2/save
// fails at the first part that differs, and /game itself fails because no part is left over. Empty
// input and a path that cannot be resolved count as outside, which makes RecreateCurrentSaveFolder
// keep its hands off.
bool CGame::IsStrictlyInsideProgramFolder(const char* path)
{
    if (path == nullptr || path[0] == '\0' || gProgramFolder[0] == '\0')
        return false;
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(gProgramFolder, error);
    if (error)
        return false;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    if (error)
        return false;
    auto folderPart = folder.begin();
    auto targetPart = target.begin();
    size_t folderParts = 0;
    for (; folderPart != folder.end(); ++folderPart)
    {
        // A folder written with a trailing separator ends in an empty part, which has no
        // counterpart in the target and would make the comparison fail.
        if (folderPart->empty())
            continue;
        if (targetPart == target.end() || *targetPart != *folderPart)
            return false;
        ++targetPart;
        ++folderParts;
    }
    // The target's own trailing separator must not count as something below the folder: /game/ is
    // still the folder itself.
    while (targetPart != target.end() && targetPart->empty())
        ++targetPart;
    return folderParts > 0 && targetPart != target.end();
}

void CGame::RecreateCurrentSaveFolder()
{
    // The working save is wiped for a new game, but only where it cannot be anything else
    // than the game's own folder.
    if (gCurrentSavePath[0] == '\0')
        return;
    if (IsStrictlyInsideProgramFolder(gCurrentSavePath))
    {
        DeleteDirectoryTree(gCurrentSavePath);
    }
    else if (gConsole)
    {
        ConsolePrint(COLOR_RED,
                     "The current save \"%s\" is not inside the program folder; it is not deleted.",
                     gCurrentSavePath);
    }
    // This runs after a refused deletion as well, so the folder is created wherever the path
    // points. An existing folder is no error, and the error code form keeps a failure from
    // throwing.
    std::error_code error;
    std::filesystem::create_directories(gCurrentSavePath, error);
}

// Fills the slots that can be known before the new frame is drawn. UpdateFrame has to call it
// ahead of gFrameTextureStats.BeginFrame, since the terrain and animation counts read here still
// belong to the previous frame.
void CGame::UpdateFrameStatistics()
{
    SyncCountersWithPanels();
    const CGameTime now = gGlobalTimer.GetUniversalTime();
    // On the first call both times become equal, so the elapsed time below is zero and the rate
    // takes its zero branch.
    if (!m_statisticsStarted)
    {
        m_previousStatisticsTime = now;
        m_statisticsStarted = true;
    }
    for (CCounterSlot& slot : Counters)
    {
        // The timers deliver seconds and the panels show milliseconds, so 0.004 s becomes 4. A
        // slot whose timer is switched off keeps its last value.
        if (slot.Timer && slot.Timer->IsEnabled())
            slot.Value = float(slot.Timer->TakeSeconds() * 1000.0);
    }
    // Ticks divided by the counter frequency give seconds; 0.02 s between two calls shows as a
    // rate of 50.
    const double seconds = double((now - m_previousStatisticsTime).GetTicks()) / gCounterFrequency;
    // The first frame has no previous one: it shows 0 rather than an infinite rate.
    Counters[0].Value = seconds > 0.0 ? float(1.0 / seconds) : 0.0f;
    // The sound thread publishes the counts of its last pass.
    Counters[kSoundStubsSlot].Value = float(gSoundEngine.StubsWalked.load());
    Counters[kSoundSourcesSlot].Value = float(gSoundEngine.SourcesUpdated.load());
    Counters[kSoundPlayingSlot].Value = float(gSoundEngine.SourcesPlaying.load());
    // The counts of the frame drawn last; its frame statistics are cleared after this.
    Counters[kTerrainTrianglesSlot].Value =
        float(gFrameTextureStats.GetCounter(FRAME_COUNTER_TERRAIN_TRIANGLES));
    Counters[kAnimatedObjectsSlot].Value =
        float(gFrameTextureStats.GetCounter(FRAME_COUNTER_ANIMATED_OBJECTS));
    m_previousStatisticsTime = now;
}

void CGame::AfterLoadControl()
{
    Control->ProcessPlayerControl();
}

void CGame::AfterLoadPhysics()
{
    gPhysicsWorld.ResetStepTime();
}

// Puts input, camera and display requests back to a neutral start so that no key, wheel movement
// or screenshot request from an earlier session acts on the new one. The free camera is chosen
// before ApplyCamera, and the camera may be missing altogether.
void CGame::ResetSessionState()
{
    std::memset(Input.KeyState, 0, sizeof(Input.KeyState));
    std::memset(Input.PrevKeyState, 0, sizeof(Input.PrevKeyState));
    std::memset(Input.GameKeyLatch, 0, sizeof(Input.GameKeyLatch));
    Input.MonitorFunction.clear();
    Display.DisplayChangeRequested = false;
    MouseWheel = 0.0f;
    std::memset(Input.MouseButtons, 0, sizeof(Input.MouseButtons));
    Output.PendingScreenshots = 0;
    Control->UseFreeCamera();
    if (gCurrentCamera)
        Control->ApplyCamera(0.0f, 1);
    Input.InputBlocked = false;
    Control->ResetControlState();
    Control->ResetCameraToPlayer();
    RenderDebugMode = 0;
}

// The cutscene ends while the rest of the game object still exists, and the mouse device, which
// was built with a reference to this game, goes before the members it may refer to.
CGame::~CGame()
{
    SkipCutscene();
    Mouse.reset();
    LoaderClient.reset();
    // The timer's source then answers "not paused"; the timer itself is left alone, as it
    // may already be gone at the end of the program.
    CGame* self = this;
    // Only this object's own registration is withdrawn. If another game ran Init later, the
    // pointer names that one, the exchange fails and its pause stays in force.
    gPausingGame.compare_exchange_strong(self, nullptr);
}

// Makes only the timers that are missing, so it can run repeatedly. Init calls it after the
// constructor did because Release may have dropped the timers in between.
void CGame::CreateCounters()
{
    for (int i = 0; i < kStatisticsPanelCount; ++i)
    {
        if (kStatisticsPanels[i].timed && !Counters[i].Timer)
        {
            Counters[i].Timer = std::make_unique<CPerfCounter>();
        }
    }
}

// A timer measures only while its panel is visible. SetEnabled is called just when the two states
// differ, so a running timer is not disturbed every frame.
void CGame::SyncCountersWithPanels()
{
    for (CCounterSlot& slot : Counters)
    {
        if (slot.Timer && slot.Timer->IsEnabled() != slot.Visible)
        {
            slot.Timer->SetEnabled(slot.Visible);
        }
    }
}

// Prepares a session but does not start its objects; that is left to BeginGame. The order matters:
// counters exist before the sound engine is given one, the session state is reset before the save
// folder is recreated, and the run state is in place before it is published to other threads.
void CGame::Init(int32_t width, int32_t height)
{
    CreateCounters();
    // The sound thread times each of its passes on the "Sound" panel.
    if (this == &gGame)
    {
        // The sound engine is shared by all game objects, so only gGame connects a timer to it. A
        // panel that is not found gives a negative slot and leaves the pointer null. Release
        // clears the pointer again.
        const int soundSlot = FindStatisticsPanel("Sound");
        gSoundEngine.PassCounter = soundSlot >= 0 ? Counters[soundSlot].Timer.get() : nullptr;
    }
    if (!LoaderClient)
        LoaderClient = std::make_unique<CLoadingJobList>();
    Input.RollState = 0;
    Input.RollKey = -1;
    Input.MonitorCallback = nullptr;
    Input.MonitorActive = false;
    ConsolePrint("Starting game... (CGame init)");
    Display.DisplayChangeRequested = false;

    const CGameFeel* gameFeel = gEngineGlobals.GameFeel;
    // A width of 0 asks for the configured size and replaces the height as well, whatever was
    // passed for it. Without game settings both become 0.
    if (width == 0)
    {
        width = gameFeel ? ScreenSettingToPixels(gameFeel->ScreenWidth) : 0;
        height = gameFeel ? ScreenSettingToPixels(gameFeel->ScreenHeight) : 0;
    }
    ExtraAmbient = CVector3::ZERO;
    DisplayWidth = width;
    DisplayHeight = height;
    Display.Display32Bit = gameFeel != nullptr && gameFeel->Is16bitOr32bit != 0;
    Run.GameRunning = true;
    // From now on the world grid refreshes cell bounds as objects first register, and
    // objects without visible geometry no longer shape them.
    if (this == &gGame)
        CTerrain::SetGameInitialised(true);
    Focus.DeactivateRequested = false;
    Focus.Deactivated = false;
    Focus.ActivateRequested = false;
    // The value -1 stands for no render context; UpdateFrame and RenderLoadingScreen draw nothing
    // until another value is set.
    Output.RenderContext = -1;
    // While this is set, UpdateFrame publishes the playing state and returns at once, so no clock
    // step, input or drawing happens before the start has been dealt with.
    Run.StartRequested = true;

    ConsolePrint("Starting game... (CGame sReinit)");
    ResetSessionState();

    ConsolePrint("Starting game... (creating savegame)");
    RecreateCurrentSaveFolder();

    Run.State = GAME_STATE_RUNNING;
    PublishPlayingState();
    // The game is stored before the source is registered, so the timer's first question already
    // reaches this object. A later Init of another game takes the role over.
    gPausingGame = this;
    gGlobalTimer.SetPauseSource(&GamePauseSource);
    gGlobalTimer.Reset(gGlobalTimer.GetUniversalTime());
    std::memset(Input.GameKeyLatch, 0, sizeof(Input.GameKeyLatch));
    Control->UseFreeCamera();
    if (gCurrentCamera)
        Control->ApplyCamera(0.0f, 1);

    ConsolePrint("Starting game... (setting time processing)");
    Run.StartTime = gGlobalTimer.GetUniversalTime();
    std::memset(Input.KeyState, 0, sizeof(Input.KeyState));
    std::memset(Input.PrevKeyState, 0, sizeof(Input.PrevKeyState));
    std::memset(Input.MouseButtons, 0, sizeof(Input.MouseButtons));
    std::memset(Input.PrevMouseButtons, 0, sizeof(Input.PrevMouseButtons));
    std::memset(Input.MouseButtonRecord, 0, sizeof(Input.MouseButtonRecord));
    const CGameDebugFeel* debugFeel = gEngineGlobals.GameDebugFeel;
    for (int i = 0; i < kStatisticsPanelCount; ++i)
    {
        // The setting is a row of characters, one for each panel, where '1' shows it: a text
        // starting with "101" shows panels 0 and 2 and hides panel 1. Panels beyond the setting's
        // size, or all of them without debug settings, stay hidden. The timers follow in the
        // SyncCountersWithPanels call after the loop.
        Counters[i].Visible = debugFeel != nullptr && size_t(i) < CGameDebugFeel::kVisibleStatisticsSize &&
                              debugFeel->Visible_statistics[i] == '1';
    }
    SyncCountersWithPanels();
    gFrameClock.FrameStartSystemTime = gGlobalTimer.GetUniversalTime();
    RenderDebugMode = 0;
}

void CGame::InitVideoMemory()
{
    ConsolePrint("Starting game... (initializing video memory)");
    SetCurrentRenderContext(Output.RenderContext);
}

// Only a missing keyboard makes this fail. If the mouse cannot be set up, Mouse ends up null and
// the result is still true, so users of Mouse have to test it. The old mouse device is released
// first, which allows a repeated call.
bool CGame::InitDirectInput()
{
    ConsolePrint("Initializing Direct Input (start)...");
    Mouse.reset();
    Input.KeyboardPresent = false;
    platform::KeyboardInput* keyboard = OpenKeyboard();
    if (keyboard == nullptr)
    {
        ConsolePrint(COLOR_RED, "DirectInput not initialized properly");
        return false;
    }
    // The device is remembered so that Close can release the same one that was acquired here.
    Input.KeyboardSource = keyboard;
    Input.KeyboardPresent = true;
    // A window without the focus cannot take the keyboard now; it is taken again when
    // the game reads it, so this is no failure.
    keyboard->Acquire();
    Mouse = std::make_unique<CMouseDevice>(*this);
    if (!Mouse->Init(OpenMouse()))
    {
        ConsolePrint(COLOR_RED, "Failed to initialize Direct Input mouse device");
        Mouse.reset();
    }
    ConsolePrint("Input: the keyboard%s of the game window", Mouse ? " and the mouse" : "");
    ConsolePrint("Initializing Direct Input (finish)...");
    return true;
}

// Starts the scene with the clock held: the game is paused at the current time while the objects
// begin, so they all see one moment however long the work takes. The key table is made only if
// none exists, which lets a second game reuse or recreate it after FinishGame. False means that
// the object manager refused the start.
bool CGame::BeginGame()
{
    const CGameTime now = gGlobalTimer.GetGameTime();
    ConsolePrint("Starting game...");
    if (gKeyBindings == nullptr)
        CKeyBindings::CreateTable();

    // The time is stored before the flag because GamePauseSource may be asked on another thread as
    // soon as the flag is visible.
    Run.PauseTime = now;
    Run.Paused = true;
    gGlobalTimer.SetGameTime(now);
    gFrameClock.PreviousFrameTime = CGameTime::ZERO;
    gFrameClock.CurrentFrameTime = now;
    gFrameClock.CurrentSystemTime = gGlobalTimer.GetUniversalTime();
    gFrameClock.CurrentFrameElapsedTime = 0.0f;
    gFrameClock.CurrentFrame = 1;
    gSceneLoader.MarkGameStarted();

    // The editor keeps the free-space map of the scene it starts in up to date, in memory
    // and in the scene's folder, which the game reads it from.
    if (gEngineMode != ENGINE_LOCAL_GAME && gObjectManager != nullptr)
    {
        const CEngineFeel* engineFeel = gEngineGlobals.EngineFeel;
        if (engineFeel != nullptr && engineFeel->Optimize_FSM != 0)
            SceneFreeSpaceMap().Build(1, -1, 1);
        const std::string& folder = gSceneLoader.GetCurrentSceneFolder();
        if (!folder.empty() && !SceneFreeSpaceMap().Save(folder.c_str()))
            ConsolePrint(COLOR_RED, "The free-space map of %s could not be saved.", folder.c_str());
    }

    if (gTemplateManager != nullptr)
    {
        const CGameTime parseStart = gGlobalTimer.GetUniversalTime();
        gTemplateManager->PreloadAllSpecialEffects(false);
        ConsolePrint("%s%s%f%s", "parse sfx in templates", " = ",
                     gGlobalTimer.GetUniversalTime().TimeDifference(parseStart), " sec.");
    }

    // Without a scene there is nothing to begin; the frames still run.
    bool result = true;
    if (gObjectManager != nullptr)
        result = gObjectManager->sBeginGame(now, 0);
    // A refused start is cleaned up on the spot, since FinishGame skips this work while GameBegun
    // is false. Timer calls are cleared before the Lua state is closed, in the same order as
    // there.
    if (!result)
    {
        if (gTemplateManager != nullptr)
            gTemplateManager->StartTemplateProgressBlock();
        gTimerCallList.Clear();
        gLua.Close();
    }
    Run.GameBegun = result;
    if (result)
    {
        // Runs only once sBeginGame has succeeded; the player control then gets a first pass over
        // the started objects.
        if (gObjectManager != nullptr)
            gObjectManager->cBeginGame(now);
        Control->ProcessPlayerControl();
    }

    Output.FullScreenEffectsOff = false;
    // The pause served the set-up only and is lifted after a refused start too, as the frames go
    // on in both cases.
    Run.Paused = false;
    Output.RenderPause = 0;
    gPhysicsWorld.ResetStepTime();
    return result;
}

// Runs one frame in a fixed order: focus changes, statistics of the last frame, clock step,
// pending load or save, input, object update, drawing. Each stage relies on the one before it; for
// instance, the objects are updated with the input of this frame and drawn with their new
// positions. Stages that move the world also require elapsed time above zero.
void CGame::UpdateFrame()
{
    // The running flag is also cleared directly (a close request, a quit): other threads
    // see that within a frame.
    PublishPlayingState();
    if (Run.StartRequested)
        return;
    // Finished loading jobs are collected even while the game does not run.
    if (LoaderClient)
        LoaderClient->ProcessFinished(true, false);
    if (!Run.GameRunning)
        return;
    gFrameClock.FrameStartSystemTime = gGlobalTimer.GetUniversalTime();

    // Losing the focus is handled before gaining it, so when both requests arrive within one frame
    // the game is paused and resumed in that order.
    if (Focus.DeactivateRequested)
    {
        Focus.DeactivateRequested = false;
        if (!Focus.AppInactive)
        {
            // Remembers whether the player had paused already, so that regaining the focus does
            // not end a pause that was there before. In other run states it stays false.
            Focus.PauseBeforeDeactivation = false;
            if (Run.State == GAME_STATE_RUNNING)
            {
                Focus.PauseBeforeDeactivation = Run.Paused;
                ConsolePrint("App deactivation: %d\n", int(Focus.PauseBeforeDeactivation));
                // This must come before AppInactive is set, because PauseGame only records its
                // argument while the application is inactive and would leave the clock running.
                PauseGame(true, false);
            }
            // In every state the mouse goes back to the desktop.
            if (Mouse && Mouse->GetDevice())
                Mouse->GetDevice()->Unacquire();
            Focus.Deactivated = true;
            Focus.AppInactive = true;
        }
    }
    if (Focus.ActivateRequested)
    {
        gSoundEngine._OnActivateApplication();
        Focus.ActivateRequested = false;
        if (Focus.AppInactive)
        {
            // Cleared before PauseGame for the same reason: with the flag still set, the call
            // would only be recorded. If the game was paused before the focus was lost, the call
            // finds it paused and changes nothing; otherwise it resumes.
            Focus.AppInactive = false;
            if (Run.State == GAME_STATE_RUNNING)
            {
                ConsolePrint("App activation: %d\n", int(Focus.PauseBeforeDeactivation));
                PauseGame(Focus.PauseBeforeDeactivation, false);
            }
        }
    }

    // The game draws its own cursor.
    if (Display.Window != nullptr && platform::GetFocus() == Display.Window && platform::IsCursorShown())
        platform::ShowCursor(false);

    UpdateFrameStatistics();
    // Read before BeginFrame, so the panel shows the primitives of the frame drawn last.
    Counters[kTrianglesSlot].Value = float(gFrameTextureStats.GetPrimitives());

    const CGameTime now = gGlobalTimer.GetGameTime();
    const CGameTime elapsed = gGlobalTimer.StepFrame(now);
    const float elapsedSeconds = float(double(elapsed.GetTicks()) / gCounterFrequency);
    // The old current time has to move to the previous one before it is overwritten. All of this
    // frame's updates use the same captured time instead of asking the timer again.
    gFrameClock.PreviousFrameTime = gFrameClock.CurrentFrameTime;
    gFrameClock.CurrentFrameTime = now;
    gFrameClock.CurrentSystemTime = gGlobalTimer.GetUniversalTime();
    gFrameClock.CurrentFrameElapsedTime = elapsedSeconds;
    ++gFrameClock.CurrentFrame;

    gFrameTextureStats.BeginFrame();
    if (gAnimationBuffer)
        gAnimationBuffer->ResetFrame();

    // A pause that allows sleeping holds the loop to about 20 frames a second at most; drawing and
    // input continue.
    if (Run.Paused && Run.SleepWhilePaused)
        Sleep(50);

    // A load, save or level switch that scripts asked for runs between frames.
    if (Run.GameBegun)
        gSceneLoader.HandOverPendingRequest();

    // The input panel's time covers polling, key handling, player control and camera work up to
    // ClearFrameInput, not just the reading of the devices.
    CPerfCounter* inputTimer = Counters[kInputSlot].Timer.get();
    if (inputTimer)
        inputTimer->Begin();
    if (gSceneReady != 0)
        PollInput();
    // Neither game keys nor bindings act while the console is open or a cutscene plays.
    // InputBlocked stops those two as well but leaves the player control running.
    if (!CGameConsole::IsActive() && !IsCutsceneActive())
    {
        if (!Input.InputBlocked)
        {
            ProcessGameKeys(now);
            if (gKeyBindings)
                gKeyBindings->RunBindings(Input.KeyState, Input.PrevKeyState);
        }
        // A key binding may have started a cutscene, which takes the camera from here on.
        if (!IsCutsceneActive() && !Run.Paused)
            Control->ProcessPlayerControl();
        else if (Output.ScreenShotGameMode)
            Control->UpdateCamera();
        if (!Run.Paused && elapsedSeconds > 0.0f && gObjectManager)
            gObjectManager->UpdateSoundOcclusion();
    }
    // Asked again after the bindings have run, so a cutscene started by a key in this frame gets
    // its camera update at once.
    if (IsCutsceneActive())
        Control->UpdateCamera();
    // Has to come after the player control and the camera, the last users of this frame's input.
    Control->ClearFrameInput();
    if (inputTimer)
        inputTimer->End();

    if (!Run.Paused)
    {
        if (elapsedSeconds > 0.0f && gObjectManager)
            gObjectManager->GameUpdate(now);
        // The pause flag is tested a second time because GameUpdate may have paused the game, and
        // the cutscene must then not move on.
        if (!Run.Paused && elapsedSeconds > 0.0f && IsCutsceneActive())
            UpdateCutscene();
    }

    CPerfCounter* renderTimer = Counters[kRenderingSlot].Timer.get();
    if (renderTimer)
        renderTimer->Begin();
    // Without a ready scene or without the focus the frame is not drawn, and the long wait keeps
    // the loop to about four rounds a second.
    if (gSceneReady == 0 || Focus.AppInactive)
    {
        // Nothing to show: give the machine back.
        Sleep(250);
    }
    else if (Output.RenderContext != -1)
    {
        SetCurrentRenderContext(Output.RenderContext);
        if (gCurrentCamera)
            gCurrentCamera->SetViewportRect(DisplayWidth, DisplayHeight, 0, 0);
        // Distinct textures are searched for only while their panels show them.
        gFrameTextureStats.SetCounting(gWindowManager.IsStatisticsPanelEnabled(kTexturesSlot) ||
                                       gWindowManager.IsStatisticsPanelEnabled(kTexNoSlot));
        RenderFrame(true);
    }
    if (renderTimer)
        renderTimer->End();

    // Taken after drawing, so unlike the triangle count these describe the frame just made. Bytes
    // are shown as kilobytes: 2097152 gives 2048.
    Counters[kTexturesSlot].Value = float(gFrameTextureStats.GetTextureBytes()) * (1.0f / 1024.0f);
    Counters[kTexNoSlot].Value = float(gFrameTextureStats.GetDistinctTextures());
    if (gTextureManager)
        Counters[kTotalTxtSlot].Value = float(gTextureManager->GetDeviceBytes()) * (1.0f / 1024.0f);
}

// With an interval of 100, frames 100, 200 and so on collect. Zero or a negative interval turns
// this off, and the test for it comes first so that the remainder is never formed with zero.
bool CGame::IsLuaCollectionFrame(int32_t frame, int32_t interval)
{
    return interval > 0 && frame % interval == 0;
}

// RenderFrame calls this after the scene is drawn and before the window manager draws, so the
// panels show the counts of the same frame.
void CGame::UpdateRenderStatistics()
{
    const CFrameTextureStats& stats = gFrameTextureStats;
    Counters[kObjectCountSlot].Value = float(stats.GetCounter(FRAME_COUNTER_VISIBILITY_TESTS));
    Counters[kVisibleCountSlot].Value = float(stats.GetCounter(FRAME_COUNTER_DRAWN_OBJECTS));
    Counters[kOcclusionRecordsSlot].Value = float(stats.GetCounter(FRAME_COUNTER_OCCLUSION_RECORDS));
    Counters[kOcclusionEnteredSlot].Value = float(stats.GetCounter(FRAME_COUNTER_OCCLUSION_ENTERED));
    Counters[kOcclusionExitedSlot].Value = float(stats.GetCounter(FRAME_COUNTER_OCCLUSION_EXITED));
    Counters[kShadersSlot].Value = float(stats.GetCounter(FRAME_COUNTER_SHADER_PASSES));
    // OpenGL gives no figure for the memory its buffers take (the old driver's AGP
    // memory); the panel shows 0 rather than a guess.
    Counters[kBufferMemorySlot].Value = 0.0f;
    // The panel shows an average: 30 selected lights over 10 lit objects give 3. Without lit
    // objects it shows 0 instead of dividing by zero.
    const int32_t lit = stats.GetCounter(FRAME_COUNTER_LIT_OBJECTS);
    Counters[kLightsPerObjectSlot].Value =
        lit > 0 ? float(stats.GetCounter(FRAME_COUNTER_SELECTED_LIGHTS)) / float(lit) : 0.0f;
}

// Draws in layers: the scene, its full-screen effects, debug labels, the camera's overlay, the
// interface screen, the cutscene's fade and last the statistics windows. With present false the
// finished picture is not shown, which RenderToBackBufferAndMakeScreenshot uses to read it
// instead.
void CGame::RenderFrame(bool present)
{
    CPerfCounter* frameTimer = Counters[kFrameRenderSlot].Timer.get();
    if (frameTimer)
        frameTimer->Begin();
    // The interface is shown unless a cutscene exists that hides it. A hidden screen must not
    // suppress the scene either, so the decision below depends on this one.
    const bool showUI = Cutscene == nullptr || Cutscene->ShowUserInterface != 0;
    // An opaque full-screen screen hides the scene, so the scene is not drawn under it.
    const bool uiOnly =
        Output.UIScreenMayReplaceScene && showUI && CurrentScreen != nullptr && CurrentScreen->IsFullScreen();

    gFSEffectManager.BeginFrame(!uiOnly && !Output.FullScreenEffectsOff);
    // Objects are lit with the ambient colours the scene settings in force give this
    // frame: lightmapped ones with the game's colour, the others with the one for objects
    // without a lightmap.
    const Vector& lightmapped = gFSEffectManager.gameAmbient;
    const Vector& unlightmapped = gFSEffectManager.noLightmapAmbient;
    gSceneLighting.lightmappedAmbient = CVector3(lightmapped.x, lightmapped.y, lightmapped.z);
    gSceneLighting.dynamicAmbient = CVector3(unlightmapped.x, unlightmapped.y, unlightmapped.z);
    // The pointer is kept for the whole frame, so the camera that began it also ends it, even if
    // gCurrentCamera changes while scripts or objects run.
    CCamera* camera = gCurrentCamera;
    if (camera)
    {
        camera->BeginFrame(nullptr);
    }
    else
    {
        SetBackgroundColor(kEmptyFrameGrey, kEmptyFrameGrey, kEmptyFrameGrey, 1.0f);
        BeginSceneRendering();
    }
    if (gOcclusionQueries)
        gOcclusionQueries->BeginFrame();
    // Beginning the frame may fail to open a scene. Everything that draws is then left out, while
    // Lua collection, statistics and pending screenshots still take their turn.
    const bool sceneOpen = IsSceneOpen();
    if (sceneOpen)
    {
        if (uiOnly)
        {
            FlushRenderQueue(true, false);
        }
        else
        {
            ResetFrameRenderPools(false);
            // Mode 0 draws with the camera's own render mode, or the plain game mode without a
            // camera, and mode 1 draws the debug pass. With any other value no scene pass is
            // drawn, but the queue and the effects still run.
            if (RenderDebugMode == 0)
                RenderScenePass(camera ? camera->renderMode : RENDER_PASS_GAME, kGameRenderFlags);
            else if (RenderDebugMode == 1)
                RenderScenePass(RENDER_PASS_DEBUG, kDebugRenderFlags);
            FlushRenderQueue(true, false);
            // Occlusion squares go over the finished depth buffer.
            if (gObjectManager && gObjectManager->occlusionCuller)
                gObjectManager->occlusionCuller->UpdateQueries();
            if (gOcclusionQueries)
                gOcclusionQueries->EndFrame();
            if (!Output.FullScreenEffectsOff)
            {
                CPerfCounter* effectsTimer = Counters[kFullScreenEffectsSlot].Timer.get();
                if (effectsTimer)
                    effectsTimer->Begin();
                gFSEffectManager.EndFrame();
                if (effectsTimer)
                    effectsTimer->End();
            }
            if (gObjectManager)
                gObjectManager->DrawDebugLabels();
        }
    }

    const int32_t interval = gEngineGlobals.EngineFeel ? gEngineGlobals.EngineFeel->LUA_gc_call_interval : 0;
    if (IsLuaCollectionFrame(gFrameClock.CurrentFrame, interval))
    {
        const int32_t freed = gLua.CallGC();
        const CGameDebugFeel* debugFeel = gEngineGlobals.GameDebugFeel;
        if (debugFeel && debugFeel->Report_LUA_gc_stats && gConsole)
        {
            ConsolePrint(COLOR_PURPLE, "LUA GC: %d KB freed", int(freed));
            gLua.ReportGCStats();
        }
    }
    if (Output.RenderPause > 0)
        Sleep(uint32_t(Output.RenderPause));

    if (sceneOpen)
    {
        // The scene passes leave materials and states behind; the overlay, the screen and the fade
        // start from the defaults instead.
        GetDeviceStateMaterial().SetDefaultDeviceState();
        if (camera)
            camera->DrawOverlay();
        if (CurrentScreen != nullptr && showUI)
            CurrentScreen->Render();
        // The fade comes after the interface screen, so it covers that as well.
        if (Cutscene)
            Cutscene->ApplyScreenFade(camera);
    }
    // The measured time includes Lua collection and the RenderPause wait, but not the statistics
    // windows, which are drawn below.
    if (frameTimer)
        frameTimer->End();
    UpdateRenderStatistics();

    if (sceneOpen)
        gWindowManager.Render();
    if (Output.PendingScreenshots > 0)
    {
        // One request is served in each frame, so three pending screenshots show three successive
        // frames. The count goes down before the picture is taken.
        --Output.PendingScreenshots;
        TakeScreenshot(ScreenshotRequest{ScreenshotFolder(), nullptr, 0, 0, false});
    }
    if (camera)
        camera->EndFrame(present);
    else if (sceneOpen)
        EndSceneAndPresent(present);
    if (gTextureManager)
        gTextureManager->TrimUnboundTextures();
}

void CGame::RenderScenePass(int32_t kind, uint32_t flags)
{
    if (gObjectManager)
        gObjectManager->RenderScene(kind, flags);
}

// Accepts a relative name that cannot climb out of the folder it is appended to. "shots/a.tga"
// passes; an empty name, a leading slash of either kind, a drive prefix and any part that is
// exactly ".." are refused. Names that merely contain dots, such as "a..b", pass.
bool CGame::IsSafeProgramFileName(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    const std::string text(name);
    if (text[0] == '/' || text[0] == '\\')
        return false;
    // A drive ("c:") names another root.
    if (text.size() >= 2 && text[1] == ':')
        return false;
    // Walks the parts between separators. After the last part, end is the text's length and start
    // becomes one more, which ends the loop; a trailing separator adds one empty part, which is
    // harmless.
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

// Draws one extra frame showing only the given part of the screen and hands it to TakeScreenshot
// without presenting it. The range and name are checked before anything is touched, so a refused
// call leaves scene, viewport and files alone; a range value that is not a number fails the check
// too. Without a name the picture goes to the screenshots folder.
bool CGame::RenderToBackBufferAndMakeScreenshot(const char* name, int32_t width, int32_t height, float x0,
                                                float y0, float x1, float y1, bool grey)
{
    // The view is stretched by 1 / (x1 - x0) and 1 / (y1 - y0): an empty or reversed range,
    // or one outside the screen, has no picture.
    if (!(x0 >= 0.0f && x0 < x1 && x1 <= 1.0f && y0 >= 0.0f && y0 < y1 && y1 <= 1.0f))
    {
        ConsolePrint(
            COLOR_RED,
            "RenderToBackBufferAndMakeScreenshot: the range %g..%g x %g..%g is no part of the screen.",
            double(x0), double(x1), double(y0), double(y1));
        return false;
    }
    std::string path;
    if (name != nullptr && name[0] != '\0')
    {
        if (!IsSafeProgramFileName(name))
        {
            ConsolePrint(
                COLOR_RED,
                "RenderToBackBufferAndMakeScreenshot: \"%s\" is no file name inside the program folder.",
                name);
            return false;
        }
        // No separator is put between the two, so the program folder has to end in one.
        path = std::string(gProgramFolder) + name;
        DeleteTextureTwin(path);
    }
    // The extra frame opens and closes a scene of its own, so one that is already open is closed
    // first and opened again at the end.
    const bool sceneWasOpen = IsSceneOpen();
    if (sceneWasOpen)
        EndScene();
    // A size of zero or less means the display's size. It applies to the picture handed on, while
    // the viewport below is worked out from the display.
    if (width <= 0)
        width = DisplayWidth;
    if (height <= 0)
        height = DisplayHeight;
    // The picture counts as a frame of its own, so it also moves the count that decides when Lua
    // collects.
    ++gFrameClock.CurrentFrame;
    SetCurrentRenderContext(Output.RenderContext);
    if (gCurrentCamera)
    {
        // The viewport is set to the full display and then read back, so the stretching starts
        // from what the camera made of it and the same values can be restored.
        gCurrentCamera->SetViewportRect(DisplayWidth, DisplayHeight, 0, 0);
        const int32_t vw = gCurrentCamera->GetViewportWidth();
        const int32_t vh = gCurrentCamera->GetViewportHeight();
        const int32_t vx = gCurrentCamera->GetViewportX();
        const int32_t vy = gCurrentCamera->GetViewportY();
        // The view is enlarged until the wanted part fills the display, then shifted. For a width
        // of 800 at position 0 with x0 0.25 and x1 0.75, w is 1600 and the shift is -400, so
        // columns 400 to 1200 are visible. Vertically the shift uses 1 - y1: a height of 600 with
        // y0 0 and y1 0.5 gives h 1200 and a shift of -600.
        const int32_t w = int32_t(float(vw) / (x1 - x0));
        const int32_t h = int32_t(float(vh) / (y1 - y0));
        gCurrentCamera->SetViewportRect(w, h, int32_t(float(vx) - x0 * float(w)),
                                        int32_t(float(vy) - (1.0f - y1) * float(h)));
        RenderFrame(false);
        // Restored before returning, otherwise the next frame would still be drawn enlarged.
        gCurrentCamera->SetViewportRect(vw, vh, vx, vy);
    }
    else
    {
        RenderFrame(false);
    }
    if (path.empty())
        TakeScreenshot(ScreenshotRequest{ScreenshotFolder(), nullptr, width, height, grey});
    else
        TakeScreenshot(ScreenshotRequest{nullptr, path.c_str(), width, height, grey});
    // The frame that was open goes on from a cleared black target.
    SetBackgroundColor(0.0f, 0.0f, 0.0f, 0.0f);
    if (sceneWasOpen)
    {
        BeginScene();
        ClearRenderTarget();
    }
    return true;
}

// Removes the ".texture" file beside a ".tga" that is about to be written: for "shots/a.tga" that
// is "shots/a.texture". Other extensions are left alone, and the comparison ignores case. A path
// of four characters or fewer has no room for a name before the extension.
void CGame::DeleteTextureTwin(const std::string& path)
{
    if (path.size() <= 4)
        return;
    std::string extension = path.substr(path.size() - 4);
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold for letters outside ASCII.
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".tga")
        return;
    std::error_code error;
    const std::filesystem::path twin = std::filesystem::path(path.substr(0, path.size() - 4) + ".texture");
    // Only a plain file inside the program folder goes; links could point anywhere.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(gProgramFolder, error);
    // Only the parent folder is resolved and the file name is put back unchanged, so a link at the
    // file itself is not followed.
    const std::filesystem::path target =
        std::filesystem::weakly_canonical(twin.parent_path(), error) / twin.filename();
    // The status is that of the entry itself, so a link is not a regular file here, and neither is
    // a file that does not exist.
    if (error || !std::filesystem::is_regular_file(std::filesystem::symlink_status(twin, error)))
        return;
    const std::string folderText = folder.string();
    const std::string targetText = target.string();
    if (targetText.size() <= folderText.size() || targetText.compare(0, folderText.size(), folderText) != 0)
        return;
    std::filesystem::remove(twin, error);
}

const char* CGame::ScreenshotFolder() const
{
    const CMainFeel* mainFeel = gEngineGlobals.MainFeel;
    return mainFeel != nullptr ? mainFeel->Screenshots_directory : "";
}

// Draws the current screen by itself, without scene, camera or effects, for use while loading
// keeps the normal frames from running. Nothing happens for a screen without progress support,
// without a render context, or when the scene cannot be begun.
void CGame::RenderLoadingScreen()
{
    if (CurrentScreen == nullptr || !CurrentScreen->supportsProgress || Output.RenderContext == -1)
        return;
    SetCurrentRenderContext(Output.RenderContext);
    if (!BeginSceneRendering())
        return;
    FlushRenderQueue(true, false);
    CurrentScreen->Render();
    EndSceneAndPresent(true);
}

// Ends what BeginGame started. The clock is stopped first so that objects stop at one moment, then
// the objects run their stops while Lua is still open, and only afterwards are timer calls cleared
// and Lua closed.
void CGame::FinishGame()
{
    gLoadingProgress.StartScheme(LoadingScheme::FINISH_GAME);
    const CGameTime start = gGlobalTimer.GetUniversalTime();
    Run.Paused = true;
    if (Run.GameBegun)
    {
        // The object manager's end of the game ends a playing cutscene, then every
        // object's game stop runs.
        if (gObjectManager)
        {
            gObjectManager->cStopGame();
            gObjectManager->sStopGame();
        }
        else
        {
            // Without an object manager nobody else would end the cutscene, so it is done here.
            SkipCutscene();
        }
        // Cleared so that a second call does not stop the objects or close Lua again.
        Run.GameBegun = false;
        if (gTemplateManager)
            gTemplateManager->StartTemplateProgressBlock();
        gTimerCallList.Clear();
        gLua.Close();
    }
    // The bindings are saved before the table is deleted. BeginGame creates a new table when it
    // finds none.
    if (gKeyBindings)
    {
        gKeyBindings->Save();
        CKeyBindings::DeleteTable();
    }
    ConsolePrint("Client SA_STOP in %.2f s", gGlobalTimer.GetUniversalTime().TimeDifference(start));
}

// Gives back the input devices and visual effects and resets the timer; the counters stay until
// Release. The keyboard is released only if InitDirectInput had succeeded.
void CGame::Close()
{
    CEfx3DVisualizationLibrary::UnloadAll();
    ConsolePrint("Closing game... (freeing video memory)");
    if (Input.KeyboardPresent && Input.KeyboardSource != nullptr)
        Input.KeyboardSource->Unacquire();
    Input.KeyboardPresent = false;
    Mouse.reset();
    gGlobalTimer.Reset(gGlobalTimer.GetUniversalTime());
    Input.MonitorFunction.clear();
    if (this == &gGame)
        CTerrain::SetGameInitialised(false);
}

// The sound engine's pointer is cleared before the timers are destroyed, since it refers to one of
// them. Init makes new timers if the object is used again.
void CGame::Release()
{
    if (this == &gGame)
        gSoundEngine.PassCounter = nullptr;
    for (CCounterSlot& slot : Counters)
    {
        slot.Timer.reset();
    }
}

void CGame::SetState(int32_t state)
{
    // Published right away, so other threads learn of a change to or from loading without waiting
    // for the next UpdateFrame.
    Run.State = state;
    PublishPlayingState();
}

namespace gamefileaccess
{
// Reads the live fields, so it is meant for the thread that runs the game; others go through the
// published copy.
bool PlayingNow(const CGame& game)
{
    return game.Run.GameRunning && game.Run.State != GAME_STATE_LOADING &&
           game.Run.State != GAME_STATE_STARTING;
}
} // namespace gamefileaccess

// The thread that published last gets the live answer, which already reflects a running flag
// cleared since then. Every other thread gets the stored copy, which may be up to a frame old.
bool CGame::IsPlayingForFileAccess() const
{
    if (PlayingPublisher.load(std::memory_order_acquire) == platform::CurrentThreadId())
        return gamefileaccess::PlayingNow(*this);
    return PublishedPlaying.load(std::memory_order_acquire);
}

// The calling thread becomes the one that IsPlayingForFileAccess answers from the live fields, so
// this should be called only on the thread that changes them.
void CGame::PublishPlayingState()
{
    PublishedPlaying.store(gamefileaccess::PlayingNow(*this), std::memory_order_release);
    PlayingPublisher.store(platform::CurrentThreadId(), std::memory_order_release);
}

// Carries out the requested reloads first and then compares the display with the settings,
// whatever the flags are. With flags 0 only that comparison takes place.
void CGame::ApplyVideoSettings(int32_t flags)
{
    if ((flags & kVideoReloadTextures) != 0 && gTextureManager)
        gTextureManager->ReloadAllTextures(true);
    if ((flags & kVideoReloadLightmaps) != 0 && gObjectManager)
        gObjectManager->LoadLightmaps();
    // While a game begins its objects are building their render data already.
    if ((flags & kVideoRebuildResources) != 0 && !(gObjectManager && gObjectManager->beginGame != 0))
    {
        // Skipped while the object manager is beginning the game. Shaders are reloaded before the
        // templates' resources, and the reset mark makes the scene follow later.
        gHardwareShaderManager.ReloadAllShaders();
        if (gTemplateManager)
            gTemplateManager->ReloadAllResources();
        // Scene objects and terrain tiles rebuild theirs at the next presented frame.
        SetDeviceWasReset();
    }
    if ((flags & kVideoReinitEffects) != 0)
        gFSEffectManager.Reinit();
    const CGameFeel* gameFeel = gEngineGlobals.GameFeel;
    if (gameFeel == nullptr)
    {
        return;
    }
    bool wants32Bit = gameFeel->Is16bitOr32bit != 0;
    // The pixel sizes are compared as floats because the settings hold floats. One differing value
    // is enough, and the request then carries size and colour depth together.
    if (float(DisplayWidth) != gameFeel->ScreenWidth || float(DisplayHeight) != gameFeel->ScreenHeight ||
        Display.Display32Bit != wants32Bit)
    {
        // Only a request is left here; DisplayWidth, DisplayHeight and the depth keep describing
        // the display as it is.
        Display.DisplayChangeRequested = true;
        // A size that is no size arrives as 0; the main loop refuses it.
        Display.RequestedWidth = ScreenSettingToPixels(gameFeel->ScreenWidth);
        Display.RequestedHeight = ScreenSettingToPixels(gameFeel->ScreenHeight);
        Display.Requested32Bit = wants32Bit;
    }
}

// Stops or resumes game time. The pause is taken at the current frame's time rather than the
// timer's present reading, so it falls exactly on a moment the objects have been updated to.
void CGame::PauseGame(bool pause, bool sleepWhilePaused)
{
    ConsolePrint("PAUSE GAME: %d, %d\n", int(pause), int(Focus.AppInactive));
    if (Focus.AppInactive)
    {
        // Without the focus the game stays paused and only the wish is noted; UpdateFrame applies
        // it on activation. A script that resumes the game in the background thus takes effect
        // when the player returns.
        Focus.PauseBeforeDeactivation = pause;
        return;
    }
    // A repeated request changes nothing, so the sleep setting of the first pause stays in force.
    if (pause == Run.Paused)
    {
        return;
    }
    if (pause)
    {
        // As in BeginGame, the time has to be in place before the flag becomes visible to the
        // timer's pause source.
        Run.PauseTime = gFrameClock.CurrentFrameTime;
        Run.Paused = true;
        Run.SleepWhilePaused = sleepWhilePaused;
        gGlobalTimer.SetLastFrameTime(gFrameClock.CurrentFrameTime);
        // One update at the pause time lets the objects settle on the paused moment.
        if (gObjectManager)
            gObjectManager->GameUpdate(gFrameClock.CurrentFrameTime);
    }
    else
    {
        // The clock is set back while the flag still holds it, so no reader sees the time that
        // passed in between. A game paused at 100 s and resumed half a minute later goes on from
        // 100 s.
        gGlobalTimer.SetGameTime(Run.PauseTime.load());
        Run.Paused = false;
    }
}

bool CGame::ShadersPresent() const
{
    return gHardwareShaderManager.PixelShadersEnabled() && gHardwareShaderManager.VertexShadersEnabled();
}

Vector CGame::GetCameraDirection() const
{
    // Only game cameras look along a view direction the scripts can use; an editor camera
    // answers like no camera.
    if (gCurrentCamera == nullptr || !gCurrentCamera->IsGameCamera())
        return Vector(0.0f, 1.0f, 1.0f, 0.0f);
    Vector direction;
    // The cast holds only because the test above has let nothing but game cameras through.
    static_cast<const GameCamera*>(gCurrentCamera)->GetViewDirection(direction);
    return direction;
}

// A missing or empty name returns -1 without reaching the sound engine.
int32_t CGame::PlayUISound(const char* name, float a, float b, bool flag)
{
    if (name == nullptr || name[0] == '\0')
        return -1;
    return gSoundEngine.PlayWave(nullptr, name, false, true, a, b, flag, UISoundChannel);
}

// Serves a pending request outside RenderFrame. Both draw from the same count, so a request yields
// one picture whichever comes first; with take false the request stays pending.
void CGame::MakeScreenShot(bool take)
{
    if (!take || Output.PendingScreenshots <= 0)
        return;
    --Output.PendingScreenshots;
    TakeScreenshot(ScreenshotRequest{ScreenshotFolder(), nullptr, 0, 0, false});
}

int32_t CGame::GetPhysicsStepNo() const
{
    return gPhysicsWorld.GetStepNo();
}

// Reading and writing use the same call, with gChunkSaver passed on to the control. Other modes
// have nothing to do here and report success, so they do not make a save or load fail.
bool CGame::SerializeGame(int32_t mode)
{
    if (!Control || (mode != ChunkSaver::MODE_WRITE && mode != ChunkSaver::MODE_READ))
        return true;
    return Control->Serialize(gChunkSaver);
}

// Switches the interface to another screen, or to none when it is null. CurrentScreen changes
// before any handler runs, so a handler already sees the new state and may itself call this
// method. A quiet switch runs no handlers, and choosing the current screen again does nothing.
void CGame::AddInterfaceScreen(CLEUserInterfaceScreen* screen, bool quiet)
{
    if (screen == CurrentScreen)
        return;
    CLEUserInterfaceScreen* old = CurrentScreen;
    CurrentScreen = screen;
    if (quiet)
        return;
    // --- The screens' activation (textures, cursor, screen clock, then their events).
    // The screen left may delete itself (or the next one) in "OnBecomeInactive": the next
    // screen then hears of nil, and a deleted next screen is not activated. Nor is one
    // that the handler already switched away from.
    const TLinkPointer<CLEUserInterfaceScreen> left(old);
    const TLinkPointer<CLEUserInterfaceScreen> next(screen);
    if (old != nullptr)
        old->OnBecomeInactive(screen);
    // If the old screen's handler switched on to a third screen, CurrentScreen no longer equals
    // the one passed here; the nested call has already dealt with that third screen's activation.
    if (next.Get() != nullptr && CurrentScreen == next.Get())
        next.Get()->OnBecomeActive(left.Get());
    // --- end of the screens' activation.
}

CLuaElement* CGame::GetCurrentScreenElement() const
{
    return CurrentScreen;
}
