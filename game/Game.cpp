// The game object: its set-up for the first scene, the frame with its focus handling,
// pause and game clock, the end of the game, and the display's gamma ramp.
#include "game/Game.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/LoadingProgress.h"
#include "core/PerfCounter.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "game/Camera.h"
#include "game/GameControl.h"
#include "game/MouseDevice.h"
#include "platform/Display.h"
#include "platform/Input.h"
#include "platform/Threads.h"
#include "platform/Window.h"
#include "render/EngineCore.h"
#include "render/FSEffectManager.h"
#include "render/FrameTextureStats.h"
#include "render/OcclusionCuller.h"
#include "render/OcclusionQuerySystem.h"
#include "render/RenderQueue.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "script/LuaSystem.h"
#include "ui/GameConsole.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CGame gGame;

namespace
{

// The game object whose pause the global timer honours (the one that ran Init last).
CGame* gPausingGame = nullptr;

bool GamePauseSource(CGameTime& pauseTime)
{
    if (gPausingGame == nullptr || !gPausingGame->Paused)
    {
        return false;
    }
    pauseTime = gPausingGame->PauseTime;
    return true;
}

// The grey a frame shows where nothing is drawn.
constexpr float kEmptyFrameGrey = 0.4f;

} // namespace

CGame::CGame() : Control(std::make_unique<CGameControl>())
{
    CreateCounters();
}

void CGame::Sleep(uint32_t ms)
{
    if (SleepFunction)
        SleepFunction(ms);
    else
        platform::SleepMs(ms);
}

platform::KeyboardInput* CGame::OpenKeyboard()
{
    if (!platform::IsWindow(Window))
        return nullptr;
    return KeyboardSource != nullptr ? KeyboardSource : &platform::gKeyboardInput;
}

platform::MouseInput* CGame::OpenMouse()
{
    return MouseSource != nullptr ? MouseSource : &platform::gMouseInput;
}

void CGame::ResetSessionState()
{
    std::memset(KeyState, 0, sizeof(KeyState));
    std::memset(PrevKeyState, 0, sizeof(PrevKeyState));
    std::memset(GameKeyLatch, 0, sizeof(GameKeyLatch));
    MonitorFunction.clear();
    DisplayChangeRequested = false;
    MouseWheel = 0.0f;
    std::memset(MouseButtons, 0, sizeof(MouseButtons));
    PendingScreenshots = 0;
    Control->UseFreeCamera();
    if (gCurrentCamera)
        Control->ApplyCamera(0.0f, 1);
    InputBlocked = false;
    Control->ResetControlState();
    Control->ResetCameraToPlayer();
    RenderDebugMode = 0;
}

CGame::~CGame()
{
    Mouse.reset();
    // The timer's source then answers "not paused"; the timer itself is left alone, as it
    // may already be gone at the end of the program.
    if (gPausingGame == this)
    {
        gPausingGame = nullptr;
    }
}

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

void CGame::Init(int32_t width, int32_t height)
{
    CreateCounters();
    RollState = 0;
    RollKey = -1;
    MonitorCallback = nullptr;
    MonitorActive = false;
    if (gConsole)
        gConsole->print("Starting game... (CGame init)");
    DisplayChangeRequested = false;

    const CGameFeel* gameFeel = gEngineGlobals.GameFeel;
    if (width == 0)
    {
        width = gameFeel ? ScreenSettingToPixels(gameFeel->ScreenWidth) : 0;
        height = gameFeel ? ScreenSettingToPixels(gameFeel->ScreenHeight) : 0;
    }
    DisplayWidth = width;
    DisplayHeight = height;
    Display32Bit = gameFeel != nullptr && gameFeel->Is16bitOr32bit != 0;
    GameRunning = true;
    DeactivateRequested = false;
    Deactivated = false;
    ActivateRequested = false;
    RenderContext = -1;
    StartRequested = true;

    if (gConsole)
        gConsole->print("Starting game... (CGame sReinit)");
    ResetSessionState();

    State = GAME_STATE_RUNNING;
    gPausingGame = this;
    gGlobalTimer.SetPauseSource(&GamePauseSource);
    gGlobalTimer.Reset(gGlobalTimer.GetUniversalTime());
    std::memset(GameKeyLatch, 0, sizeof(GameKeyLatch));
    Control->UseFreeCamera();
    if (gCurrentCamera)
        Control->ApplyCamera(0.0f, 1);

    if (gConsole)
        gConsole->print("Starting game... (setting time processing)");
    StartTime = gGlobalTimer.GetUniversalTime();
    std::memset(KeyState, 0, sizeof(KeyState));
    std::memset(PrevKeyState, 0, sizeof(PrevKeyState));
    std::memset(MouseButtons, 0, sizeof(MouseButtons));
    std::memset(PrevMouseButtons, 0, sizeof(PrevMouseButtons));
    std::memset(MouseButtonRecord, 0, sizeof(MouseButtonRecord));
    const CGameDebugFeel* debugFeel = gEngineGlobals.GameDebugFeel;
    for (int i = 0; i < kStatisticsPanelCount; ++i)
    {
        Counters[i].Visible = debugFeel != nullptr && size_t(i) < CGameDebugFeel::kVisibleStatisticsSize &&
                              debugFeel->Visible_statistics[i] == '1';
    }
    SyncCountersWithPanels();
    FrameStartSystemTime = gGlobalTimer.GetUniversalTime();
    // A load, save or level switch that scripts asked for runs between frames.
    gSceneLoader.HandOverPendingRequest();
}

void CGame::InitVideoMemory()
{
    if (gConsole)
        gConsole->print("Starting game... (initializing video memory)");
    SetCurrentRenderContext(RenderContext);
}

bool CGame::InitDirectInput()
{
    if (gConsole)
        gConsole->print("Initializing Direct Input (start)...");
    Mouse.reset();
    KeyboardPresent = false;
    platform::KeyboardInput* keyboard = OpenKeyboard();
    if (keyboard == nullptr)
    {
        if (gConsole)
            gConsole->print(COLOR_RED, "DirectInput not initialized properly");
        return false;
    }
    KeyboardSource = keyboard;
    KeyboardPresent = true;
    // A window without the focus cannot take the keyboard now; it is taken again when
    // the game reads it, so this is no failure.
    keyboard->Acquire();
    Mouse = std::make_unique<CMouseDevice>(*this);
    if (!Mouse->Init(OpenMouse()))
    {
        if (gConsole)
            gConsole->print(COLOR_RED, "Failed to initialize Direct Input mouse device");
        Mouse.reset();
    }
    if (gConsole)
        gConsole->print("Initializing Direct Input (finish)...");
    return true;
}

bool CGame::BeginGame()
{
    CGameTime now = gGlobalTimer.GetGameTime();
    if (gConsole)
        gConsole->print("Starting game...");
    Paused = true;
    PauseTime = now;
    gGlobalTimer.SetGameTime(now);
    PreviousFrameTime = CGameTime::ZERO;
    CurrentFrameTime = now;
    CurrentSystemTime = gGlobalTimer.GetUniversalTime();
    CurrentFrameElapsedTime = 0.0f;
    CurrentFrame = 1;
    GameBegun = true;
    Paused = false;
    return true;
}

void CGame::UpdateFrame()
{
    if (StartRequested || !GameRunning)
    {
        return;
    }
    FrameStartSystemTime = gGlobalTimer.GetUniversalTime();

    if (DeactivateRequested)
    {
        DeactivateRequested = false;
        if (!AppInactive)
        {
            PauseBeforeDeactivation = false;
            if (State == GAME_STATE_RUNNING)
            {
                PauseBeforeDeactivation = Paused;
                if (gConsole)
                    gConsole->print("App deactivation: %d\n", int(PauseBeforeDeactivation));
                PauseGame(true, false);
            }
            if (Mouse && Mouse->GetDevice())
                Mouse->GetDevice()->Unacquire();
            Deactivated = true;
            AppInactive = true;
        }
    }
    if (ActivateRequested)
    {
        ActivateRequested = false;
        if (AppInactive)
        {
            AppInactive = false;
            if (State == GAME_STATE_RUNNING)
            {
                if (gConsole)
                    gConsole->print("App activation: %d\n", int(PauseBeforeDeactivation));
                PauseGame(PauseBeforeDeactivation, false);
            }
        }
    }

    SyncCountersWithPanels();

    CGameTime now = gGlobalTimer.GetGameTime();
    CGameTime elapsed = gGlobalTimer.StepFrame(now);
    PreviousFrameTime = CurrentFrameTime;
    CurrentFrameTime = now;
    CurrentSystemTime = gGlobalTimer.GetUniversalTime();
    CurrentFrameElapsedTime = float(double(elapsed.GetTicks()) / gCounterFrequency);
    ++CurrentFrame;

    if (Paused && SleepWhilePaused)
    {
        Sleep(50);
    }

    if (gSceneReady != 0)
    {
        PollInput();
    }
    if (!CGameConsole::IsActive())
    {
        if (!InputBlocked)
        {
            ProcessGameKeys(now);
        }
        if (!Paused)
            Control->ProcessPlayerControl();
        else if (ScreenShotGameMode)
            Control->UpdateCamera();
    }
    Control->ClearFrameInput();

    if (gObjectManager && gSceneReady != 0 && !Paused)
    {
        gObjectManager->GameUpdate(now);
    }

    if (gSceneReady == 0 || AppInactive)
    {
        // Nothing to show: give the machine back.
        Sleep(250);
    }
    else if (RenderContext != -1)
    {
        RenderFrame();
    }
}

void CGame::RenderFrame()
{
    SetCurrentRenderContext(RenderContext);
    if (gCurrentCamera)
    {
        gCurrentCamera->SetViewportSize(DisplayWidth, DisplayHeight, 0, 0);
    }
    SetBackgroundColor(kEmptyFrameGrey, kEmptyFrameGrey, kEmptyFrameGrey, 1.0f);
    gFrameTextureStats.BeginFrame();
    ResetFrameRenderPools(true);
    if (gOcclusionQueries)
        gOcclusionQueries->BeginFrame();
    if (BeginSceneRendering())
    {
        ClearRenderTarget();
        if (gObjectManager)
        {
            // The scene's game pass; the queue sorts and draws what the walk filed. With
            // full-screen effects on, the pass goes to their target and they finish it.
            gFSEffectManager.BeginFrame(true);
            gObjectManager->RenderScene(RENDER_PASS_GAME, 0x1C003);
            FlushRenderQueue(false, false);
            gFSEffectManager.EndFrame();
            gObjectManager->DrawDebugLabels();
            // Occlusion squares go last, over the finished depth buffer.
            if (gObjectManager->occlusionCuller)
                gObjectManager->occlusionCuller->UpdateQueries();
        }
        if (gOcclusionQueries)
            gOcclusionQueries->EndFrame();
        EndSceneAndPresent(true);
    }
    if (gTextureManager)
    {
        gTextureManager->TrimUnboundTextures();
    }
}

void CGame::RenderLoadingScreen()
{
    if (InterfaceScreen == nullptr || RenderContext == -1)
    {
        return;
    }
    SetCurrentRenderContext(RenderContext);
    if (BeginScene() == 0)
    {
        ClearRenderTarget();
        EndSceneAndPresent(true);
    }
}

void CGame::FinishGame()
{
    gLoadingProgress.StartScheme(LoadingScheme::FINISH_GAME);
    double start = gGlobalTimer.GetUnpausedSeconds();
    Paused = true;
    GameBegun = false;
    if (gConsole)
        gConsole->print("Client SA_STOP in %.2f s", gGlobalTimer.GetUnpausedSeconds() - start);
}

void CGame::Close()
{
    if (gConsole)
        gConsole->print("Closing game... (freeing video memory)");
    if (KeyboardPresent && KeyboardSource != nullptr)
        KeyboardSource->Unacquire();
    KeyboardPresent = false;
    Mouse.reset();
    gGlobalTimer.Reset(gGlobalTimer.GetUniversalTime());
    MonitorFunction.clear();
}

void CGame::Release()
{
    for (CCounterSlot& slot : Counters)
    {
        slot.Timer.reset();
    }
}

void CGame::SetState(int32_t state)
{
    State = state;
}

void CGame::ApplyVideoSettings(int32_t)
{
    const CGameFeel* gameFeel = gEngineGlobals.GameFeel;
    if (gameFeel == nullptr)
    {
        return;
    }
    bool wants32Bit = gameFeel->Is16bitOr32bit != 0;
    if (float(DisplayWidth) != gameFeel->ScreenWidth || float(DisplayHeight) != gameFeel->ScreenHeight ||
        Display32Bit != wants32Bit)
    {
        DisplayChangeRequested = true;
        // A size that is no size arrives as 0; the main loop refuses it.
        RequestedWidth = ScreenSettingToPixels(gameFeel->ScreenWidth);
        RequestedHeight = ScreenSettingToPixels(gameFeel->ScreenHeight);
        Requested32Bit = wants32Bit;
    }
}

void CGame::PauseGame(bool pause, bool sleepWhilePaused)
{
    if (gConsole)
        gConsole->print("PAUSE GAME: %d, %d\n", int(pause), int(AppInactive));
    if (AppInactive)
    {
        PauseBeforeDeactivation = pause;
        return;
    }
    if (pause == Paused)
    {
        return;
    }
    if (pause)
    {
        Paused = true;
        SleepWhilePaused = sleepWhilePaused;
        gGlobalTimer.SetLastFrameTime(CurrentFrameTime);
        PauseTime = CurrentFrameTime;
    }
    else
    {
        gGlobalTimer.SetGameTime(PauseTime);
        Paused = false;
    }
}

void CGame::SerializeGame(int32_t) {}

void CGame::AddInterfaceScreen(CLuaElement* screen, bool quiet)
{
    if (screen == InterfaceScreen)
        return;
    CLuaElement* old = InterfaceScreen;
    InterfaceScreen = screen;
    if (quiet)
        return;
    if (old != nullptr)
        gLua.PlayElementWithElement(old, "OnBecomeInactive", screen);
    if (screen != nullptr)
        gLua.PlayElementWithElement(screen, "OnBecomeActive", old);
}
