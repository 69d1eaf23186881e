// The hooks the application installs into the lower layers: each reaches the engine's own
// subsystem, and each answers as a missing subsystem would while that subsystem's object
// is not there.
#include "app/EngineHooks.h"

#include "characters/PlayerInputHost.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/LoadingProgress.h"
#include "core/MathRoutines.h"
#include "core/StatisticsPanels.h"
#include "core/TypedValue.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHost.h"
#include "cutscene/DialogManager.h"
#include "effects/ScreenEffectHost.h"
#include "files/EngineFeel.h"
#include "files/GameDebugFeel.h"
#include "game/Game.h"
#include "render/RendererHost.h"
#include "scene/BaseObject.h"
#include "scene/DebugText3DHost.h"
#include "scene/DrawFilter.h"
#include "scene/GameRunHost.h"
#include "scene/ObjectManager.h"
#include "scene/PlayerCameraHost.h"
#include "scene/SceneDialogHost.h"
#include "scene/SceneMainFeel.h"
#include "scene/TargetterHost.h"
#include "scene/TypedValueKinds.h"
#include "sound/SoundEngine.h"
#include "sound/SoundSceneHost.h"
#include "sound/SoundStub.h"
#include "ui/UserInterfaceScreen.h"

#include <gtest/gtest.h>

// The fixture installs the hooks before each test and puts the two group pointers back afterwards,
// because tests aim them at groups on their own stack. The other globals a test changes, such as
// gGame's fields, gObjectManager and the installed hosts, are not covered here, so a test that
// touches them has to save and restore them itself.
class EngineHooksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedEngine = gEngineGlobals.EngineFeel;
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        InstallEngineHooks();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT has left the test body early. By then the
        // test's local groups are destroyed, so the globals must stop pointing at them.
        gEngineGlobals.EngineFeel = m_savedEngine;
        gEngineGlobals.GameDebugFeel = m_savedDebug;
    }

private:
    CEngineFeel* m_savedEngine = nullptr;
    CGameDebugFeel* m_savedDebug = nullptr;
};

TEST_F(EngineHooksTest, ConsoleSettingsAreTheEngineGroupsOwnVariables)
{
    const ConsoleSettingsHook hook = GetConsoleSettingsHook();
    ASSERT_NE(hook, nullptr);
    ConsoleSettings settings;
    // The hook stays installed without a group, so it has to report the missing group through its
    // result.
    gEngineGlobals.EngineFeel = nullptr;
    EXPECT_FALSE(hook(settings)) << "no Engine group";

    CEngineFeel engine;
    gEngineGlobals.EngineFeel = &engine;
    ASSERT_TRUE(hook(settings));
    // The settings hold addresses, not copies, and the test compares pointers. A value changed in
    // the group is therefore seen by whoever holds the settings, with no second call of the hook.
    EXPECT_EQ(settings.showAutomatically, &engine.Show_console_automatically);
    EXPECT_EQ(settings.saveToFile, &engine.Save_console_to_file);
    EXPECT_EQ(settings.unsafeButFastSaving, &engine.Unsafe_but_fast_console_saving);
    EXPECT_EQ(settings.eachInSeparateFile, &engine.Save_each_console_in_a_separate_file);
    EXPECT_EQ(settings.windowX, &engine.Console_X_coordinate);
    EXPECT_EQ(settings.windowY, &engine.Console_Y_coordinate);
    EXPECT_EQ(settings.windowWidth, &engine.Console_width);
    EXPECT_EQ(settings.windowHeight, &engine.Console_height);
}

TEST_F(EngineHooksTest, ConsolePrintIsTimedOnTheGamesPanelCounter)
{
    const ConsolePanelCounterHook hook = GetConsolePanelCounterHook();
    ASSERT_NE(hook, nullptr);
    const int panel = FindStatisticsPanel("ConsolePrint");
    // The index goes straight into gGame.Counters below, so a negative lookup result has to end
    // the test here.
    ASSERT_GE(panel, 0);
    EXPECT_EQ(hook(panel), gGame.Counters[panel].Timer.get());
}

TEST_F(EngineHooksTest, SseSettingFollowsTheEngineGroup)
{
    const SseSettingHook hook = GetSseSettingHook();
    ASSERT_NE(hook, nullptr);
    gEngineGlobals.EngineFeel = nullptr;
    // A missing group reads the same as a setting of 0.
    EXPECT_EQ(hook(), 0);
    CEngineFeel engine;
    gEngineGlobals.EngineFeel = &engine;
    // The value 7 shows that the number passes through unchanged and is not reduced to 0 or 1.
    for (int32_t setting : {0, 1, 7})
    {
        engine.Use_SSE_extension = setting;
        EXPECT_EQ(hook(), setting);
    }
}

TEST_F(EngineHooksTest, ProgressReportsWhenTheGameDebugGroupAsks)
{
    const LoadingProgressHooks& hooks = GetLoadingProgressHooks();
    // All three callbacks must be present, but only isReporting is called here, because its answer
    // depends on the group alone.
    ASSERT_NE(hooks.isReporting, nullptr);
    ASSERT_NE(hooks.redraw, nullptr);
    ASSERT_NE(hooks.schemeEnded, nullptr);
    gEngineGlobals.GameDebugFeel = nullptr;
    EXPECT_FALSE(hooks.isReporting());
    CGameDebugFeel debug;
    gEngineGlobals.GameDebugFeel = &debug;
    // An existing group with the setting at 0 has to answer like a missing one; only the nonzero
    // setting below turns reporting on.
    debug.Report_progress_scheme_blocks_and_comments = 0;
    EXPECT_FALSE(hooks.isReporting());
    debug.Report_progress_scheme_blocks_and_comments = 1;
    EXPECT_TRUE(hooks.isReporting());
}

TEST_F(EngineHooksTest, ValueKindsComeFromTheScenesRule)
{
    EXPECT_EQ(CTypedValue::GetObjectKindHook(), &SceneObjectValueKind);
    CBaseObject light;
    // The object is a plain CBaseObject, so the light kind can come only from its type bits and
    // not from its C++ class.
    light.typeBits = TYPE_LIGHT;
    CTypedValue value;
    value.SetObject(&light, 1);
    EXPECT_EQ(value.kind, CTypedValue::KIND_LIGHT);
}

TEST_F(EngineHooksTest, RendererHostAnswersFromTheGameAndTheScene)
{
    const IRendererHost* host = GetRendererHost();
    ASSERT_NE(host, nullptr);
    const int panel = FindStatisticsPanel("AnimBuf");
    ASSERT_GE(panel, 0);
    EXPECT_EQ(host->StatisticsCounter(panel), gGame.Counters[panel].Timer.get());
    // gGame outlives the test, so the counter's old value is kept and written back once the host's
    // write has been seen.
    const float savedValue = gGame.Counters[panel].Value;
    rendererhost::SetStatisticsValue(panel, 42.0f);
    EXPECT_FLOAT_EQ(gGame.Counters[panel].Value, 42.0f);
    gGame.Counters[panel].Value = savedValue;

    const bool savedRunning = gGame.Run.GameRunning;
    const bool savedStart = gGame.Run.StartRequested;
    struct Case
    {
        bool running;
        bool startRequested;
        bool inPlay;
    };
    // Being in play takes a running game with no start pending: running with StartRequested set
    // gives false, and running with it clear gives true. IsGameRunning ignores the request and
    // follows GameRunning in each row.
    for (const Case& c : {Case{false, false, false}, Case{true, true, false}, Case{true, false, true}})
    {
        gGame.Run.GameRunning = c.running;
        gGame.Run.StartRequested = c.startRequested;
        EXPECT_EQ(host->IsGameRunning(), c.running);
        EXPECT_EQ(host->IsGameInPlay(), c.inPlay) << c.running << c.startRequested;
    }
    gGame.Run.GameRunning = savedRunning;
    gGame.Run.StartRequested = savedStart;

    CSceneMainFeel* savedScene = gSceneMainFeel;
    gSceneMainFeel = nullptr;
    // The odd starting value shows whether the host writes to its output. Without a scene it must
    // return false and leave -7 in place, so a caller keeps its own default.
    int32_t compression = -7;
    EXPECT_FALSE(host->LightmapCompression(compression)) << "no scene";
    EXPECT_EQ(compression, -7);
    {
        CSceneMainFeel scene("Current scene");
        scene.Lightmap_compression = 1;
        gSceneMainFeel = &scene;
        EXPECT_TRUE(host->LightmapCompression(compression));
        EXPECT_EQ(compression, 1);
    }
    gSceneMainFeel = savedScene;
}

TEST_F(EngineHooksTest, RendererWithoutHostAnswersAsWithoutGame)
{
    // The installed host is shared by the whole process, so it is kept here and set again at the
    // end for the tests that follow.
    const IRendererHost* installed = GetRendererHost();
    SetRendererHost(nullptr);
    const int panel = FindStatisticsPanel("AnimBuf");
    EXPECT_EQ(rendererhost::StatisticsCounter(panel), nullptr);
    // Without a host there is nowhere to store the value and no result to check; the call only has
    // to return.
    rendererhost::SetStatisticsValue(panel, 3.0f);
    EXPECT_FALSE(rendererhost::IsGameRunning());
    EXPECT_FALSE(rendererhost::IsGameInPlay());
    EXPECT_EQ(rendererhost::FontCount(), 0);
    SetRendererHost(installed);
}

TEST_F(EngineHooksTest, SoundSceneHostKeepsTheScenesEmitterListAndTheGameState)
{
    const ISoundSceneHost* host = GetSoundSceneHost();
    ASSERT_NE(host, nullptr);
    // The local manager becomes the scene's for this test, so the list checks start from a list of
    // its own. The old pointer is put back before that manager goes out of scope.
    CObjectManager* savedManager = gObjectManager;
    CObjectManager manager;
    gObjectManager = &manager;
    CSoundStub stub;
    host->AddStub(&stub);
    host->AddStub(&stub);
    EXPECT_TRUE(manager.IsOnSoundStubsList(&stub));
    // The list is linked through the stub itself, so a second insertion could make the stub its
    // own successor. First pointing at the stub and its next pointer being null prove that the
    // repeated AddStub changed nothing.
    EXPECT_EQ(manager.SoundStubs_first, &stub) << "on the list once";
    EXPECT_EQ(stub.SoundStubs_next, nullptr);
    host->RemoveStub(&stub);
    EXPECT_FALSE(manager.IsOnSoundStubsList(&stub));
    // With no manager there is no list, and both calls must return without touching one.
    gObjectManager = nullptr;
    host->AddStub(&stub);
    host->RemoveStub(&stub);
    gObjectManager = savedManager;

    const bool savedRunning = gGame.Run.GameRunning;
    const bool savedLoading = gGame.Loading.load();
    struct Case
    {
        bool running;
        bool loading;
        bool inPlay;
    };
    // For sound, being in play means running and not loading. Running with Loading set gives
    // false, unlike the renderer's rule, which looks at StartRequested.
    for (const Case& c : {Case{false, false, false}, Case{true, true, false}, Case{true, false, true}})
    {
        gGame.Run.GameRunning = c.running;
        gGame.Loading.store(c.loading);
        EXPECT_EQ(host->IsGameInPlay(), c.inPlay) << c.running << c.loading;
    }
    gGame.Run.GameRunning = savedRunning;
    gGame.Loading.store(savedLoading);
}

TEST_F(EngineHooksTest, SoundEngineWithoutSceneHostKeepsItsEmittersOffTheScene)
{
    const ISoundSceneHost* installed = GetSoundSceneHost();
    SetSoundSceneHost(nullptr);
    CObjectManager* savedManager = gObjectManager;
    CObjectManager manager;
    // A manager is current throughout, so a stub missing from its list shows that the engine
    // reaches the list only through the host removed above.
    gObjectManager = &manager;
    CSoundEngine engine;
    auto* stub = new CSoundStub();
    engine.AddStub(stub);
    EXPECT_FALSE(manager.IsOnSoundStubsList(stub));
    engine.RemoveStub(stub);
    gObjectManager = savedManager;
    SetSoundSceneHost(installed);
}

TEST_F(EngineHooksTest, WorldsGameHostsReachTheGameObject)
{
    // Every host the world and the actors ask of the game is installed.
    ASSERT_NE(GetGameRunHost(), nullptr);
    // These use EXPECT so that one missing host does not hide another. The run host above uses
    // ASSERT because the calls further down go through it.
    EXPECT_NE(GetSceneDialogHost(), nullptr);
    EXPECT_NE(GetPlayerCameraHost(), nullptr);
    EXPECT_NE(GetTargetterHost(), nullptr);
    EXPECT_NE(GetPlayerInputHost(), nullptr);
    EXPECT_NE(GetScreenEffectHost(), nullptr);
    EXPECT_NE(GetDebugText3DHost(), nullptr);
    const int32_t savedState = gGame.Run.State;
    const bool savedRunning = gGame.Run.GameRunning;
    const bool savedBegun = gGame.Run.GameBegun;

    // The checks work in both directions: what is set through gamerun must show up in gGame, and
    // what is set in gGame must be answered by gamerun.
    gamerun::SetState(GAME_STATE_SAVING);
    EXPECT_EQ(gGame.Run.State, GAME_STATE_SAVING);
    gGame.Run.GameRunning = true;
    EXPECT_TRUE(gamerun::IsGameRunning());
    gGame.Run.GameRunning = false;
    EXPECT_FALSE(gamerun::IsGameRunning());
    // The flag is cleared first, so that finding it true afterwards can only be the work of
    // SetGameBegun.
    gGame.Run.GameBegun = false;
    gamerun::SetGameBegun();
    EXPECT_TRUE(gGame.Run.GameBegun);
    gamerun::SetLoading(true);
    EXPECT_TRUE(gGame.Loading.load());
    EXPECT_TRUE(gamerun::IsLoading()) << "the player's input waits while a scene loads";
    gamerun::SetLoading(false);
    EXPECT_FALSE(gGame.Loading.load());
    EXPECT_FALSE(gamerun::IsLoading());
    // This test sets neither the cutscene nor the pause, so the answers are compared with the
    // game's own state and not with fixed values.
    EXPECT_EQ(gamerun::IsCutsceneActive(), gGame.IsCutsceneActive());
    EXPECT_EQ(gamerun::IsPaused(), gGame.Run.Paused.load());

    gGame.Run.State = savedState;
    gGame.Run.GameRunning = savedRunning;
    gGame.Run.GameBegun = savedBegun;
}

TEST_F(EngineHooksTest, CutsceneSubtitlesGoOffTheGamesCurrentScreen)
{
    ICutsceneHost* host = GetCutsceneHost();
    ASSERT_NE(host, nullptr);
    CLEUserInterfaceScreen* saved = gGame.CurrentScreen;
    gGame.CurrentScreen = nullptr;
    EXPECT_FALSE(host->HideDialogText()) << "no screen: the subtitle stays noted as shown";
    CLEUserInterfaceScreen screen;
    gGame.CurrentScreen = &screen;
    // No subtitle was put on this new screen, yet the answer is true: the result tells that a
    // screen took the request.
    EXPECT_TRUE(host->HideDialogText());
    gGame.CurrentScreen = saved;
}

TEST_F(EngineHooksTest, ACutsceneWithoutSoundsSilencesAnimationSoundKeysThroughTheDrawFilter)
{
    const uint32_t saved = gDrawFilter;
    // An unrelated bit is set beforehand to show that it survives. Disabling sounds turns 0x4 into
    // 0x204, and enabling them returns it to 0x4. Bit 0x200 is 512, the value scripts know as
    // DISABLE_ANIMATION_SOUNDS.
    gDrawFilter = 0x4;
    CCutscene cutscene(true);
    cutscene.EnableSounds(false);
    EXPECT_EQ(gDrawFilter, 0x4u | 0x200u) << "bit 0x200 set, the others kept";
    cutscene.EnableSounds(true);
    EXPECT_EQ(gDrawFilter, 0x4u);
    gDrawFilter = saved;
}

TEST_F(EngineHooksTest, TheGameHostStepsTheDialogsEveryFrame)
{
    // The dialog counts its stops in a variable of the test, held by reference, because the
    // manager owns the dialog and destroys it before the count is read.
    struct CountingDialog : CDialog
    {
        explicit CountingDialog(int& stops) : m_stops(stops) {}
        bool Stop(bool immediate) override
        {
            ++m_stops;
            // The base class still does the stopping and supplies the result, so the manager sees
            // an ordinary dialog.
            return CDialog::Stop(immediate);
        }
        int& m_stops;
    };
    int stops = 0;
    // A dialog without a cutscene is over: the frame's step stops and removes it.
    gDialogManager.AddDialog(std::make_unique<CountingDialog>(stops));
    scenedialogs::UpdateDialogs();
    // Both numbers matter: the dialog is gone after a single step, and it was stopped once, not a
    // second time on removal.
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_EQ(stops, 1);
}
