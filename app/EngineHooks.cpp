// The engine's hooks: the file layer's (game/FilesHooks.h), the script host's with its
// packages (app/ScriptHostSetup.h), the console's and the math routines' Engine settings,
// the game's print counter, the loading screen and its end-of-scheme call, the scene's
// value kinds, the hosts of the renderer, the sound engine and the world, the game's camera
// types, the characters' physics step hooks, and the makers and tools the actors and the editor's tool side
// hand down to the world model.
#include "app/EngineHooks.h"

#include "app/ScriptHostSetup.h"
#include "characters/ActorKinds.h"
#include "characters/BaseCharacterObject.h"
#include "characters/PlayerInputHost.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/LoadingProgress.h"
#include "core/MathRoutines.h"
#include "core/TypedValue.h"
#include "cutscene/CutsceneHost.h"
#include "cutscene/CutsceneSchemas.h"
#include "cutscene/DialogManager.h"
#include "effects/EffectKinds.h"
#include "effects/ScreenEffectHost.h"
#include "files/ChunkSaver.h"
#include "files/EngineFeel.h"
#include "files/GameDebugFeel.h"
#include "game/BackgroundLoadingManager.h"
#include "game/CutsceneCamera.h"
#include "game/FilesHooks.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "game/GameControl.h"
#include "game/GameControlCameraMath.h"
#include "game/Targetter.h"
#include "mesh/LightSet.h"
#include "mesh/MeshKinds.h"
#include "mesh/SceneCharacter.h"
#include "render/DebugText.h"
#include "render/RendererHost.h"
#include "scene/DebugText3DHost.h"
#include "scene/DrawFilter.h"
#include "scene/FSEffectManager.h"
#include "scene/GameRunHost.h"
#include "scene/ObjectManager.h"
#include "scene/PlayerCameraHost.h"
#include "scene/SceneDialogHost.h"
#include "scene/SceneMainFeel.h"
#include "scene/TargetterHost.h"
#include "scene/TypedValueKinds.h"
#include "scenesound/AnimationSounds.h"
#include "scenesound/ObjectSoundStub.h"
#include "script/LuaSystem.h"
#include "sound/SoundEngine.h"
#include "sound/SoundSceneHost.h"
#include "tools/ToolHooks.h"
#include "ui/DebugText3D.h"
#include "ui/FontManager.h"
#include "ui/UserInterfaceScreen.h"
#include "world/WorldKinds.h"

namespace enginehooks
{

// Connects lower engine layers to the objects above them, so that the renderer, sound, scene and
// cutscene code can ask questions of the game without including it. InstallEngineHooks at the end
// hands over plain functions and the addresses of the host objects, and from then on those layers
// call back through them. The host classes have no fields: they read gGame, the player control and
// the managers at the moment of the call. Much of that may not exist yet or any more, so many
// methods test for null and answer with a neutral value or do nothing.
bool ReadConsoleSettings(ConsoleSettings& settings)
{
    CEngineFeel* engine = gEngineGlobals.EngineFeel;
    if (engine == nullptr)
        return false;
    // These are pointers to the live settings fields, not copies, so changes on either side are
    // seen by the other. They are good only while this settings object exists.
    settings.showAutomatically = &engine->Show_console_automatically;
    settings.saveToFile = &engine->Save_console_to_file;
    settings.unsafeButFastSaving = &engine->Unsafe_but_fast_console_saving;
    settings.eachInSeparateFile = &engine->Save_each_console_in_a_separate_file;
    settings.windowX = &engine->Console_X_coordinate;
    settings.windowY = &engine->Console_Y_coordinate;
    settings.windowWidth = &engine->Console_width;
    settings.windowHeight = &engine->Console_height;
    return true;
}

// Lends out the slot's timer without giving up ownership; null when the slot has none. panel must
// be a valid index into Counters.
CPerfCounter* GamePanelCounter(int panel)
{
    return gGame.Counters[panel].Timer.get();
}

int32_t SseSetting()
{
    const CEngineFeel* engine = gEngineGlobals.EngineFeel;
    // Without loaded settings the answer is 0, the same as a setting of 0.
    return engine != nullptr ? engine->Use_SSE_extension : 0;
}

bool ProgressReporting()
{
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    // Reporting stays off until the debug settings exist.
    return debug != nullptr && debug->Report_progress_scheme_blocks_and_comments != 0;
}

void RedrawLoadingScreen(CGame* game)
{
    (game != nullptr ? game : &gGame)->RenderLoadingScreen();
}

void TellSchemeEnded(CGame* game)
{
    // The script is only called when the game has a current screen element; without one the end of
    // the scheme passes unannounced.
    if (CLuaElement* screen = (game != nullptr ? game : &gGame)->GetCurrentScreenElement())
        gLua.PlayElement(screen, "OnEndScheme");
}

// What the renderer asks of the scene, the game and the fonts above it.
class EngineRendererHost : public IRendererHost
{
public:
    // Same lookup as GamePanelCounter, offered through the renderer's interface; the timer still
    // belongs to the slot and may be null.
    CPerfCounter* StatisticsCounter(int32_t panel) const override
    {
        return gGame.Counters[panel].Timer.get();
    }
    void SetStatisticsValue(int32_t panel, float value) const override
    {
        gGame.Counters[panel].Value = value;
    }
    bool IsGameRunning() const override { return gGame.Run.GameRunning; }
    bool IsGameInPlay() const override
    {
        // All three must hold: the run flag is up, no start is waiting to be handled, and the
        // state is the running one. The sound host answers a question of the same name by a
        // different test.
        return gGame.Run.GameRunning && !gGame.Run.StartRequested && gGame.Run.State == GAME_STATE_RUNNING;
    }
    // False means that the scene's settings do not exist; compression is then left untouched, so
    // the caller must have its own default.
    bool LightmapCompression(int32_t& compression) const override
    {
        if (gSceneMainFeel == nullptr)
            return false;
        compression = gSceneMainFeel->Lightmap_compression;
        return true;
    }
    int32_t FontCount() const override { return gFontManager ? int32_t(gFontManager->GetFonts().size()) : 0; }
    void StartSceneEffects() const override { gFSEffectManager.Init(); }
    void CloseSceneEffects() const override { gFSEffectManager.Close(); }
    // The reset is passed on to the scene's objects through the object manager, and ignored while
    // there is no manager.
    void OnDeviceReset() const override
    {
        if (gObjectManager)
            gObjectManager->NotifyDeviceLost();
    }
    void ApplyLights(const CLightSet& lights) const override { lights.ApplyToDevice(); }
    void DisableLights(const CLightSet& lights) const override { lights.DisableDeviceLights(); }
    // Always succeeds here, since the light set fills the shader structure itself.
    bool ReadLights(const CLightSet& lights, ShaderLightSet& out) const override
    {
        lights.ReadForShaders(out);
        return true;
    }
};

const EngineRendererHost gRendererHost;

// What the sound engine asks of the scene and the game above it.
class EngineSoundSceneHost : public ISoundSceneHost
{
public:
    void AddStub(CSoundStub* stub) const override
    {
        // The list is searched first so that a stub that is already registered is not entered a
        // second time.
        if (gObjectManager && !gObjectManager->IsOnSoundStubsList(stub))
            gObjectManager->AddSoundStub(stub);
    }
    void RemoveStub(CSoundStub* stub) const override
    {
        if (gObjectManager)
            gObjectManager->RemoveSoundStub(stub);
    }
    // Looks at the loading flag instead of the game state, so the answer is false throughout a
    // load even though the run flag stays up.
    bool IsGameInPlay() const override { return gGame.Run.GameRunning && !gGame.Loading.load(); }
    void PlayAnimationSounds(CSoundEngine& engine, const CGameTime& time) const override
    {
        // One bit of the draw filter mutes the animation sound keys. SilenceAnimationSoundKeys
        // below sets it for cutscenes, and the debug command SetDrawFilter can set it too.
        if ((gDrawFilter & CSoundEngine::kDisableAnimationSoundsBit) == 0)
            PlayAnimationSoundKeys(engine, time);
    }
};

const EngineSoundSceneHost gSoundSceneHost;

// What the cutscene player asks of the game: its camera takes frames and draws fades, the
// game's filter word silences animation sound keys, and the game's current screen shows
// the speech subtitles.
class EngineCutsceneHost : public ICutsceneHost
{
public:
    // Only a CutsceneCamera can take a frame. The cast yields null for other camera types, and the
    // call then does nothing.
    void SetCameraFrame(CCamera& camera, const CameraFrame& frame) override
    {
        if (auto* cutsceneCamera = dynamic_cast<CutsceneCamera*>(&camera))
            cutsceneCamera->SetCameraFrame(frame);
    }
    void UpdateCameraView(CCamera& camera) override { camera.UpdateMatrices(); }
    void ScreenFade(CCamera& camera, const Vector& colour, bool fullScreen) override
    {
        // As with frames, fades are drawn only by a CutsceneCamera and skipped for other cameras.
        if (auto* cutsceneCamera = dynamic_cast<CutsceneCamera*>(&camera))
            cutsceneCamera->ScreenFade(colour, fullScreen);
    }
    void SilenceAnimationSoundKeys(bool silenced) override
    {
        const uint32_t bit = CSoundEngine::kDisableAnimationSoundsBit;
        // Changes this one bit and keeps the rest of the filter word, which other code uses for
        // its own purposes.
        gDrawFilter = silenced ? (gDrawFilter | bit) : (gDrawFilter & ~bit);
    }
    bool SetDialogText(CBaseObject* speaker, const char16_t* speakerName, const char16_t* text, const char* tag,
                       float duration) override
    {
        CLEUserInterfaceScreen* screen = gGame.CurrentScreen;
        // False tells the caller that there was no screen to take the text. True means only that
        // the text was handed to the screen.
        if (screen == nullptr)
            return false;
        screen->OnSetDialogText(speaker, speakerName, text, tag, duration);
        return true;
    }
    bool HideDialogText() override
    {
        CLEUserInterfaceScreen* screen = gGame.CurrentScreen;
        if (screen == nullptr)
            return false;
        // Hiding uses the same call as showing: null texts and a duration of 0 tell the screen to
        // clear the line.
        screen->OnSetDialogText(nullptr, nullptr, nullptr, nullptr, 0.0f);
        return true;
    }
};

// Not const like the other hosts, because the methods of ICutsceneHost are not const.
EngineCutsceneHost gCutsceneHost;

// The game's run: its state, pause and loading, its savegame part, the cutscene in play,
// the background loader and the player control's references to deleted objects.
class EngineGameRunHost : public IGameRunHost
{
public:
    bool IsGameRunning() const override { return gGame.Run.GameRunning; }
    void SetState(int32_t state) const override { gGame.SetState(state); }
    bool IsPaused() const override { return gGame.Run.Paused; }
    void PauseGame(bool pause, bool sleepWhilePaused) const override
    {
        gGame.PauseGame(pause, sleepWhilePaused);
    }
    // This flag is also what the sound host's IsGameInPlay reads, so setting it changes the answer
    // given to the sound engine as well.
    void SetLoading(bool loading) const override { gGame.Loading.store(loading); }
    bool IsLoading() const override { return gGame.Loading.load(); }
    void ResetSessionState() const override { gGame.ResetSessionState(); }
    void SetGameBegun() const override { gGame.Run.GameBegun = true; }
    void AfterLoadControl() const override { gGame.AfterLoadControl(); }
    void AfterLoadPhysics() const override { gGame.AfterLoadPhysics(); }
    bool SerializeGame(int32_t mode) const override { return gGame.SerializeGame(mode); }
    bool IsCutsceneActive() const override { return gGame.IsCutsceneActive(); }
    bool SkipCutscene() const override { return gGame.SkipCutscene(); }
    // Lets the player control drop its references to the object. Leaving out this call would let
    // them dangle once the object is gone.
    void OnObjectDeleted(CBaseObject* object) const override
    {
        if (CGameControl* control = gGame.GetControl())
            control->OnObjectDeleted(object);
    }
    void PostFileLoadingJob(const char* name) const override
    {
        // Without a background loader the request is dropped silently, so callers cannot rely on
        // the file having been loaded. The job is posted in the name of the game's own loader
        // client.
        if (gBackgroundLoadingManager != nullptr)
            gBackgroundLoadingManager->PostJob(new CFileLoadingJob(name, nullptr, nullptr),
                                               gGame.LoaderClient.get());
    }
};

const EngineGameRunHost gGameRunHost;

// The running dialogs, stepped, saved and ended with the scene.
class EngineSceneDialogHost : public ISceneDialogHost
{
public:
    // Stepping the dialogs from the scene comes down to Prune on the dialog manager.
    void UpdateDialogs() const override { gDialogManager.Prune(); }
    void SerializeDialogs(int32_t direction) const override
    {
        // direction is passed through unchanged, and the data goes through the global chunk saver.
        gDialogManager.Serialize(gChunkSaver, direction);
    }
    void ClearDialogs() const override { gDialogManager.Clear(); }
};

const EngineSceneDialogHost gSceneDialogHost;

// The player control's camera.
class EnginePlayerCameraHost : public IPlayerCameraHost
{
public:
    void ResetCameraToPlayer() const override
    {
        if (CGameControl* control = gGame.GetControl())
            control->ResetCameraToPlayer();
    }
    // With no player control the answer is true, the opposite of the first-person and special mode
    // queries below, which then answer false.
    bool IsFreeCamera() const override
    {
        const CGameControl* control = gGame.GetControl();
        return control == nullptr || control->IsFreeCamera();
    }
    bool IsFirstPersonCamera() const override
    {
        const CGameControl* control = gGame.GetControl();
        return control != nullptr && control->IsFPSCamera();
    }
    bool IsSpecialCameraMode() const override
    {
        const CGameControl* control = gGame.GetControl();
        return control != nullptr && control->IsSpecialCameraMode();
    }
    bool GetSpecialCameraModeParam() const override
    {
        const CGameControl* control = gGame.GetControl();
        return control != nullptr && control->GetSpecialCameraModeParam();
    }
    float GetSpecialCameraAngle() const override
    {
        // 0 stands for a missing control as well as for a real angle of 0.
        const CGameControl* control = gGame.GetControl();
        return control != nullptr ? control->GetSpecialCameraAngle() : 0.0f;
    }
    void SetSpecialCameraAngle(float angle) const override
    {
        if (CGameControl* control = gGame.GetControl())
            control->SetSpecialCameraAngle(angle);
    }
    void AccumulateSpecialCameraOffset(const CVector3& offset) const override
    {
        if (CGameControl* control = gGame.GetControl())
            control->AccumulateSpecialCameraOffset(offset);
    }
    // First person is tested before the camera mode, so the first player character wins even if
    // the mode is linked. Otherwise only a linked camera has a subject; the remaining modes give
    // null.
    const CBaseObject* GetCameraSubject() const override
    {
        const CGameControl* control = gGame.GetControl();
        if (control == nullptr)
            return nullptr;
        if (control->IsFPSCamera())
            return gObjectManager ? gObjectManager->PlayerCharacters_first : nullptr;
        return control->GetCameraMode() == CAMERA_MODE_LINKED ? control->GetLinkedObject() : nullptr;
    }
};

const EnginePlayerCameraHost gPlayerCameraHost;

// The depths of the cursor ray's ends: the near plane and most of the way to the far one.
constexpr float kCursorNearDepth = 0.0f;
constexpr float kCursorFarDepth = 0.9f;

// The player control's targetter, and the cursor ray through its screen position.
class EngineTargetterHost : public ITargetterHost
{
public:
    void DrawSelectedObjectBox() const override
    {
        if (const CGameControl* control = gGame.GetControl())
            control->GetTargetter().DrawSelectedObjectBox();
    }
    void ResetAimState() const override
    {
        if (CGameControl* control = gGame.GetControl())
            control->GetTargetter().ResetAimState();
    }
    void UpdatePlayerTargetter() const override
    {
        CGameControl* control = gGame.GetControl();
        // The targetter is not updated while a vehicle camera is active, so it keeps its last
        // state until the player leaves that camera.
        if (control != nullptr && control->IsNotVehicleCamera())
            control->GetTargetter().Update();
    }
    // Both ends share one screen point and differ only in depth. With the targetter at (400, 300)
    // and offsets (10, -5), both are unprojected from (410, 295), one at depth 0 and one at 0.9.
    // When there is no game camera the result is false and neither point is written.
    bool GetCursorRay(float offsetX, float offsetY, CVector3& nearPoint, CVector3& farPoint) const override
    {
        const GameCamera* camera = gamecamera::CurrentGameCamera();
        if (camera == nullptr)
            return false;
        const float x = gGame.TargetterPosition.x + offsetX;
        const float y = gGame.TargetterPosition.y + offsetY;
        camera->UnprojectScreenPoint(nearPoint, x, y, kCursorNearDepth);
        camera->UnprojectScreenPoint(farPoint, x, y, kCursorFarDepth);
        return true;
    }
    int32_t GetTargetterMode() const override
    {
        const CGameControl* control = gGame.GetControl();
        // Without a control the mode reads as automatic, so callers need no extra case for a
        // missing player control.
        return control != nullptr ? control->GetTargetter().GetMode() : TARGETTER_MODE_AUTOMATIC;
    }
    CBaseObject* GetTargetterSelectedObject() const override
    {
        const CGameControl* control = gGame.GetControl();
        return control != nullptr ? control->GetTargetter().GetSelectedObject() : nullptr;
    }
    CBaseObject* GetTargetterTargettedObject() const override
    {
        const CGameControl* control = gGame.GetControl();
        return control != nullptr ? control->GetTargetter().GetTargettedObject() : nullptr;
    }
    float GetTargetterDistanceToTargettedPoint(CBaseObject* object) const override
    {
        const CGameControl* control = gGame.GetControl();
        // kNoDistance marks a missing control; compare against it before using the value as a
        // length.
        return control != nullptr ? control->GetTargetter().GetDistanceToTargettedPoint(object)
                                  : CTargetter::kNoDistance;
    }
    bool IsTargetSelectionActive() const override
    {
        const CGameControl* control = gGame.GetControl();
        return control != nullptr && control->IsTargetSelected();
    }
    // Gives the targetter's own start and end in the world, unlike GetCursorRay, which builds its
    // ray from the screen position. Neither point is written when the result is false.
    bool GetTargetterRay(CVector3& start, CVector3& end) const override
    {
        const CGameControl* control = gGame.GetControl();
        if (control == nullptr)
            return false;
        start = control->GetTargetter().GetTargetterStartWorldPosition();
        end = control->GetTargetter().GetTargetterEndWorldPosition();
        return true;
    }
    bool GetTargetterHeldPoint(CVector3& point) const override
    {
        const CGameControl* control = gGame.GetControl();
        // A hit point is handed out only while the targetter reports one as set; otherwise point
        // keeps its old value.
        if (control == nullptr || !control->GetTargetter().IsHitPointSet())
            return false;
        point = control->GetTargetter().GetHitPoint();
        return true;
    }
};

const EngineTargetterHost gTargetterHost;

// The game's weapon keys and the player control's input lock.
class EnginePlayerInputHost : public IPlayerInputHost
{
public:
    bool IsWeaponKeyDown(int32_t key) const override { return gGame.IsWeaponKeyDown(key); }
    void SetPlayerInputLocked(bool locked) const override
    {
        // Without a player control the request is lost, not remembered: a control created later
        // does not start locked because of it.
        if (CGameControl* control = gGame.GetControl())
            locked ? control->LockInput() : control->UnlockInput();
    }
};

const EnginePlayerInputHost gPlayerInputHost;

// The player control's camera shakes and the user interface's main script element.
class EngineScreenEffectHost : public IScreenEffectHost
{
public:
    void StartCameraQuake(const CGameTime& start, float life, float xAmplitude, float yAmplitude,
                          float xFrequency, float yFrequency) const override
    {
        // Start time, life, amplitudes and frequencies go through unchanged. With no player
        // control there is no camera to shake, and the effect is skipped.
        if (CGameControl* control = gGame.GetControl())
            control->StartQuakeEffect(start, life, xAmplitude, yAmplitude, xFrequency, yFrequency);
    }
    void StopCameraQuake() const override
    {
        if (CGameControl* control = gGame.GetControl())
            control->StopQuakeEffect();
    }
    void StartCameraBackShock(const CGameTime& start, float life, float amplitude, float split) const override
    {
        if (CGameControl* control = gGame.GetControl())
            control->StartBackShockEffect(start, life, amplitude, split);
    }
    // Returns the global as it is, so the caller has to expect null when no such element exists.
    CLuaElement* GetUserInterfaceElement() const override { return gUserInterfaceElement; }
};

const EngineScreenEffectHost gScreenEffectHost;

// Debug text in the 3D scene, in the system font.
class EngineDebugText3DHost : public IDebugText3DHost
{
public:
    // The leading :: in the body is needed: this method hides the global function of the same
    // name, and an unqualified call would not compile. The three zeros are the text's position, so
    // it is drawn at the origin.
    void DrawDebugText3D(const char* text, float height, float widthLimit) const override
    {
        ::DrawDebugText3D(text, 0.0f, 0.0f, 0.0f, height, widthLimit);
    }
};

const EngineDebugText3DHost gDebugText3DHost;

} // namespace enginehooks

// Must run before the lower layers make their first call through a hook. A new host needs three
// things: its class, an object at namespace scope, and a line here.
void InstallEngineHooks()
{
    using namespace enginehooks;
    InstallFilesHooks();
    InstallScriptHooks();
    SetConsoleSettingsHook(&ReadConsoleSettings);
    SetConsolePanelCounterHook(&GamePanelCounter);
    SetSseSettingHook(&SseSetting);
    // The three loading callbacks are gathered in one structure and handed over in a single call,
    // so they are replaced together.
    LoadingProgressHooks progress;
    progress.isReporting = &ProgressReporting;
    progress.redraw = &RedrawLoadingScreen;
    progress.schemeEnded = &TellSchemeEnded;
    SetLoadingProgressHooks(progress);
    CTypedValue::SetObjectKindHook(&SceneObjectValueKind);
    CObjectManager::SetDebugLabelWriter(&WriteObjectDebugLabel);
    // The layers receive plain addresses. The hosts live at namespace scope and last until the
    // program ends, whereas a host made as a local variable here would leave a dangling pointer.
    SetRendererHost(&gRendererHost);
    SetSoundSceneHost(&gSoundSceneHost);
    SetCutsceneHost(&gCutsceneHost);
    SetGameRunHost(&gGameRunHost);
    SetSceneDialogHost(&gSceneDialogHost);
    SetPlayerCameraHost(&gPlayerCameraHost);
    SetTargetterHost(&gTargetterHost);
    SetPlayerInputHost(&gPlayerInputHost);
    SetScreenEffectHost(&gScreenEffectHost);
    SetDebugText3DHost(&gDebugText3DHost);
    // From here on the calls register types and kinds instead of hosts, so that lower layers can
    // work with classes defined above them.
    RegisterGameCameraTypes();
    RegisterMeshKinds();
    RegisterEffectKinds();
    RegisterWorldKinds();
    InstallObjectSoundStubs();
    RegisterActorKinds();
    // Puts in place the hooks for the characters' part of the physics step; they belong to the
    // character class itself, so no host object is needed.
    CBaseCharacterObject::InstallStepHooks();
    RegisterCutsceneSchemas();
    InstallToolHooks();
}
