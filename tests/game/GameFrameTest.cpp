// The game object's frame on a recording device: the order of the frame render's steps,
// the debug render modes and the full-screen screen, the loading screen, the cutscene and
// key-binding steps of UpdateFrame, the begin and end of a game, and the life-cycle lines
// of the log.
#include "game/Game.h"
#include "script/ScriptHostFixture.h"

#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/StatisticsPanels.h"
#include "cutscene/Cutscene.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/RenderingFeel.h"
#include "game/GameCamera.h"
#include "game/KeyBindings.h"
#include "platform/Input.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/RenderApi.h"
#include "render/ViewCamera.h"
#include "scene/BaseObject.h"
#include "scene/SceneLoader.h"
#include "sound/SoundEngine.h"
#include "ui/GameConsole.h"
#include "ui/Screenshots.h"
#include "ui/UserInterfaceScreen.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gameframetest
{

// Each recording class below appends here through Note, so calls made on different objects form
// one sequence a test can compare. The fixture clears it after Init, so a test starts with an
// empty list.
std::vector<std::string> gSteps;
// Starting values of two running totals that the tests don't reset. The fixture takes them after
// Init, and Progress reports only what was added since.
int32_t gWindowsBefore = 0;
int32_t gShotsBefore = 0;

void Note(const std::string& step)
{
    gSteps.push_back(step);
}

// What the windows and the screenshots had done when a step ran.
std::string Progress()
{
    return " windows=" + std::to_string(gWindowManager.GetRenderCount() - gWindowsBefore) +
           " shots=" + std::to_string(GetScreenshotRequestCount() - gShotsBefore);
}

// Notes each step before handing it to GameCamera, so the real camera still opens and closes the
// device's frame. DrawOverlay is only noted and draws nothing.
class RecordingCamera : public GameCamera
{
public:
    RecordingCamera() : GameCamera(64, 48) {}
    void BeginFrame(const Vector* clearColor) override
    {
        Note("camera.BeginFrame");
        GameCamera::BeginFrame(clearColor);
    }
    void DrawOverlay() override { Note("camera.DrawOverlay"); }
    void EndFrame(bool present) override
    {
        // Progress is read before the base class ends the frame, so the text tells what was
        // already drawn and requested at that moment.
        Note("camera.EndFrame" + Progress());
        GameCamera::EndFrame(present);
    }
};

// Reports full-screen from a plain field, so a test can switch the answer between frames without a
// second screen class.
class RecordingScreen : public CLEUserInterfaceScreen
{
public:
    void Render() override { Note("screen.Render" + Progress()); }
    bool IsFullScreen() const override { return fullScreen; }
    bool fullScreen = false;
};

// Notes the end of the cutscene through its one action.
class NotingAction : public CCutsceneAction
{
public:
    using CCutsceneAction::CCutsceneAction;
    const char* GetTypeName() const override { return "Lua script"; }
    void OnCutsceneEnd() override { Note("cutscene.EndScene"); }
};

class RecordingCutscene : public CCutscene
{
public:
    RecordingCutscene() { AddAction(std::make_unique<NotingAction>(this)); }
    // Replaces the fade altogether. The camera argument is ignored, so the step leaves a note but
    // makes no device call.
    void ApplyScreenFade(CCamera*) override { Note("cutscene.ApplyScreenFade"); }
    // The clock then reads `seconds` played.
    void SetPlayed(float seconds)
    {
        // Moves the start back from the present game time: at 20 s of game time, 0.5 played puts
        // the start at 19.5 s. The result depends on the clock at the call, so set it again after
        // the clock has moved.
        StartGameTime.SetTicks(gGlobalTimer.GetGameTime().GetTicks() - CGameTime::TicksFromSeconds(seconds));
    }
};

// What a test's scene pass does beside noting itself.
std::function<void()> gScenePassWork;

// Stands in for the scene pass, so a frame can run without a scene and a test sees just which pass
// was chosen and with which flags.
class FrameGame : public CGame
{
public:
    void RenderScenePass(int32_t kind, uint32_t flags) override
    {
        char text[64];
        // Kind 11 with flags 0x1C003 becomes "scene 11 0x1C003". The hex digits are upper case,
        // and the expected strings in the tests depend on that.
        std::snprintf(text, sizeof(text), "scene %d 0x%X", kind, flags);
        Note(text);
        // Calling an empty std::function throws, so the work runs only when a test has set some.
        if (gScenePassWork)
            gScenePassWork();
    }
};

// The clock takes a plain function pointer, which can't carry state, so the value it returns lives
// in a global that the test advances by hand.
int64_t gCounter = 0;
int64_t Counter()
{
    return gCounter;
}

} // namespace gameframetest

using namespace gameframetest;

// Builds a game on a recording device with its own settings objects and a noting camera, then puts
// the engine's globals back. The order matters both ways: the device must exist before the camera
// and the game use it, and the camera goes before the engine core closes.
class GameFrameTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The globals borrow these members and don't own them, so TearDown resets gEngineGlobals
        // before the fixture is destroyed.
        gEngineGlobals.GameFeel = &m_gameFeel;
        gEngineGlobals.GameDebugFeel = &m_debugFeel;
        gEngineGlobals.RenderingFeel = &m_renderingFeel;
        m_savedSceneReady = gSceneReady;
        gSceneReady = 1;
        m_savedObjectManager = gObjectManager;
        gObjectManager = nullptr;
        // A failed assertion here leaves SetUp and skips the test body, but TearDown still runs.
        ASSERT_EQ(InitEngineCoreWithDevice(std::make_unique<platform::RecordingRenderDevice>(64, 48)), 0);
        // The engine core took ownership of the device, so this pointer is borrowed and ends with
        // CloseEngineCore. The cast holds because the line above installed exactly this type.
        device = static_cast<platform::RecordingRenderDevice*>(GetRenderDevice());
        SetCurrentCamera(std::make_unique<RecordingCamera>());
        // An empty sleep keeps the game's waits from slowing the tests.
        game.SleepFunction = [](uint32_t) {};
        game.Init(64, 48);
        // Drops whatever Init noted. The two totals below are taken at the same point, so steps
        // and progress count from the same moment.
        gSteps.clear();
        gWindowsBefore = gWindowManager.GetRenderCount();
        gShotsBefore = GetScreenshotRequestCount();
    }
    void TearDown() override
    {
        game.SkipCutscene();
        // The screens are locals of the test bodies and have ended by now, so the game must not
        // keep its pointer to one.
        game.CurrentScreen = nullptr;
        DeleteCurrentCamera();
        // The frames leave their camera's view matrix behind; later draws start from none.
        SetViewCamera(nullptr, &Matrix::IDENTITY);
        CloseEngineCore();
        rCreateMatrixStacks();
        gEngineGlobals = CEngineGlobals();
        gSceneReady = m_savedSceneReady;
        gObjectManager = m_savedObjectManager;
        gSteps.clear();
    }

    // The device calls of the frame that name the frame's bracket and its clears.
    std::vector<std::string> FrameCalls() const
    {
        // rfind with position 0 can match only at the start of the text, so it works as a "starts
        // with" check. Arguments are cut off at the parenthesis to leave the bare name; a call
        // without one is kept whole.
        std::vector<std::string> calls;
        for (const std::string& call : device->GetCalls())
            if (call.rfind("BeginScene", 0) == 0 || call.rfind("EndScene", 0) == 0 ||
                call.rfind("Present", 0) == 0 || call.rfind("Clear", 0) == 0)
                calls.push_back(call.substr(0, call.find('(')));
        return calls;
    }

    // Members are destroyed in reverse order, so the settings declared here outlive the game
    // declared last.
    CGameFeel m_gameFeel;
    CGameDebugFeel m_debugFeel;
    CRenderingFeel m_renderingFeel;
    uint8_t m_savedSceneReady = 0;
    CObjectManager* m_savedObjectManager = nullptr;
    platform::RecordingRenderDevice* device = nullptr;
    FrameGame game;
};

// Turns on every optional part at once: a screen, a cutscene that allows the user interface and
// one waiting screenshot. Any step that moves or drops out then changes the list.
TEST_F(GameFrameTest, FrameRenderRunsItsStepsInOrder)
{
    RecordingScreen screen;
    game.CurrentScreen = &screen;
    game.Cutscene = std::make_unique<RecordingCutscene>();
    game.Cutscene->ShowUserInterface = 1;
    game.Output.PendingScreenshots = 1;
    // Forgets the device calls made during set-up, so FrameCalls sees this one frame.
    device->ClearCalls();

    game.RenderFrame(true);

    // The counts place steps that leave no note of their own. Windows and shots are both 0 when
    // the screen draws and both 1 when the camera ends the frame, so windows and screenshot come
    // between those two steps.
    const std::vector<std::string> expected = {
        "camera.BeginFrame",        "scene 11 0x1C003",
        "camera.DrawOverlay",       "screen.Render windows=0 shots=0",
        "cutscene.ApplyScreenFade", "camera.EndFrame windows=1 shots=1",
    };
    EXPECT_EQ(gSteps, expected);
    // The scene is cleared by the queue's flush inside the frame, which the camera presents.
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"BeginScene", "Clear", "EndScene", "Present"}));
    EXPECT_EQ(gViewCamera, nullptr) << "the camera ended its frame";
}

TEST_F(GameFrameTest, DebugModesAndAFullScreenScreenChooseTheScenePass)
{
    struct Case
    {
        int32_t debugMode;
        bool fullScreen;
        bool mayReplace;
        std::vector<std::string> scene;
    };
    // Mode 1 swaps pass 11 for pass 12 and adds flag 0x20 (0x1C003 becomes 0x1C023), and mode 2
    // runs no scene pass. A full-screen screen suppresses the pass only when the output lets it
    // replace the scene, which the last two rows tell apart.
    const Case cases[] = {
        {0, false, true, {"scene 11 0x1C003"}},
        {1, false, true, {"scene 12 0x1C023"}},
        {2, false, true, {}},
        {0, true, true, {}},
        {0, true, false, {"scene 11 0x1C003"}},
    };
    RecordingScreen screen;
    game.CurrentScreen = &screen;
    for (const Case& c : cases)
    {
        game.RenderDebugMode = c.debugMode;
        screen.fullScreen = c.fullScreen;
        game.Output.UIScreenMayReplaceScene = c.mayReplace;
        gSteps.clear();
        device->ClearCalls();
        game.RenderFrame(false);
        std::vector<std::string> scene;
        // The trailing space in the prefix keeps just the scene passes; the "screen." steps don't
        // match.
        for (const std::string& step : gSteps)
            if (step.rfind("scene ", 0) == 0)
                scene.push_back(step);
        EXPECT_EQ(scene, c.scene) << c.debugMode << " " << c.fullScreen << " " << c.mayReplace;
        EXPECT_EQ(gSteps.back(), "camera.EndFrame windows=1 shots=0") << c.debugMode;
        EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"BeginScene", "Clear", "EndScene"}))
            << "the screen is still drawn on a cleared frame, not presented";
        // The window total keeps growing across cases. Without a new starting value the second
        // case would report windows=2 and fail the check above.
        gWindowsBefore = gWindowManager.GetRenderCount();
    }
}

TEST_F(GameFrameTest, ACutsceneWithoutTheUserInterfaceHidesTheScreen)
{
    RecordingScreen screen;
    game.CurrentScreen = &screen;
    game.Cutscene = std::make_unique<RecordingCutscene>();
    game.Cutscene->ShowUserInterface = 0;
    game.RenderFrame(true);
    // The screen is set on the game, so its absence from the list can come only from the
    // cutscene's flag.
    for (const std::string& step : gSteps)
        EXPECT_EQ(step.rfind("screen.", 0), std::string::npos) << step;
    // The last step is the camera's end of frame, so the one before it shows that the fade still
    // runs when the screen is hidden.
    EXPECT_EQ(gSteps[gSteps.size() - 2], "cutscene.ApplyScreenFade");
}

TEST_F(GameFrameTest, LoadingScreenDrawsOnlyAScreenThatShowsProgress)
{
    RecordingScreen screen;
    // Context 0 counts as present and -1 as none, so a check for "non-zero" would be wrong here.
    game.Output.RenderContext = 0;
    game.CurrentScreen = &screen;
    device->ClearCalls();
    game.RenderLoadingScreen();
    EXPECT_TRUE(gSteps.empty());
    EXPECT_TRUE(FrameCalls().empty());

    // The first call drew nothing because this flag starts out false; with the same screen and
    // context, setting it is enough to get a frame.
    screen.supportsProgress = true;
    game.RenderLoadingScreen();
    EXPECT_EQ(gSteps, std::vector<std::string>{"screen.Render windows=0 shots=0"})
        << "nothing else of the frame runs: no camera, no windows";
    // The refused first call left no frame calls, so this list belongs to the second call alone.
    // The loading screen opens, clears and presents a frame by itself.
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"BeginScene", "Clear", "EndScene", "Present"}));

    // The screen still shows progress, so the missing context is the only thing left to stop the
    // drawing.
    game.Output.RenderContext = -1;
    gSteps.clear();
    game.RenderLoadingScreen();
    EXPECT_TRUE(gSteps.empty()) << "without a render context nothing is drawn";
}

TEST_F(GameFrameTest, UpdateFrameRendersThroughTheCameraAndCountsTheSteps)
{
    // Init leaves a start requested. The test withdraws it and begins the game itself, so the
    // start happens at a known point.
    game.Run.StartRequested = false;
    game.Output.RenderContext = 0;
    game.BeginGame();
    gSteps.clear();
    game.UpdateFrame();
    // front and back are undefined on an empty vector, so this check has to stop the test.
    ASSERT_FALSE(gSteps.empty());
    EXPECT_EQ(gSteps.front(), "camera.BeginFrame");
    EXPECT_EQ(gSteps.back(), "camera.EndFrame windows=1 shots=0");

    // An inactive application renders nothing.
    game.Focus.AppInactive = true;
    gSteps.clear();
    game.UpdateFrame();
    EXPECT_TRUE(gSteps.empty());
    game.FinishGame();
}

// The render's value panels show what the frame's scene pass counted: the terrain and
// animation counts from the frame before (read as the frame starts), the others from the
// frame just drawn; lights per lit object is a fraction. The sound panel shows the sound
// thread's last count.
TEST_F(GameFrameTest, RenderPanelsShowTheFramesCounts)
{
    game.Run.StartRequested = false;
    game.Output.RenderContext = 0;
    game.BeginGame();
    // The counts are added from inside the scene pass, midway through the frame. That is what
    // separates panels read at the frame's start from those read after drawing.
    gScenePassWork = []
    {
        const std::pair<int32_t, int32_t> counts[] = {
            {FRAME_COUNTER_TERRAIN_TRIANGLES, 1200}, {FRAME_COUNTER_ANIMATED_OBJECTS, 3},
            {FRAME_COUNTER_VISIBILITY_TESTS, 40},    {FRAME_COUNTER_DRAWN_OBJECTS, 25},
            {FRAME_COUNTER_OCCLUSION_RECORDS, 2},    {FRAME_COUNTER_OCCLUSION_ENTERED, 1},
            {FRAME_COUNTER_OCCLUSION_EXITED, 4},     {FRAME_COUNTER_SHADER_PASSES, 17},
            {FRAME_COUNTER_SELECTED_LIGHTS, 6},      {FRAME_COUNTER_LIT_OBJECTS, 4},
        };
        for (const auto& [counter, count] : counts)
            gFrameTextureStats.AddToCounter(counter, count);
    };
    gSoundEngine.SourcesPlaying = 7;
    // Two frames are needed: the first counts the terrain and animation, and the second reads
    // those counts as it starts. The other panels show 40 visibility tests and not 80 after both
    // frames, so counts don't add up from frame to frame.
    game.UpdateFrame();
    game.UpdateFrame();
    struct Case
    {
        const char* panel;
        float value;
    };
    // LightsPC is 6 selected lights over 4 lit objects, 1.5. AGPMem has no count behind it in this
    // test and stays 0.
    const Case cases[] = {
        {"TerrainTrg", 1200.0f}, {"AnimateCnt", 3.0f}, {"ObjCount", 40.0f},  {"VisCount", 25.0f},
        {"FC_Count", 2.0f},      {"FC_Enter", 1.0f},   {"FC_Exit", 4.0f},    {"Shaders", 17.0f},
        {"LightsPC", 1.5f},      {"AGPMem", 0.0f},     {"SE:Playing", 7.0f},
    };
    for (const Case& c : cases)
    {
        const int slot = FindStatisticsPanel(c.panel);
        // A panel that isn't found gives a negative slot, which must not reach the index below.
        ASSERT_GE(slot, 0) << c.panel;
        EXPECT_FLOAT_EQ(game.Counters[slot].Value, c.value) << c.panel;
    }
    // The work is a global and would run in later tests' scene passes if left set. Clearing it
    // also makes the next frame count nothing.
    gScenePassWork = nullptr;
    gSoundEngine.SourcesPlaying = 0;
    game.UpdateFrame();
    // With no lit objects the division would be 0 by 0, so the panel has to show a plain 0
    // instead.
    EXPECT_EQ(game.Counters[FindStatisticsPanel("LightsPC")].Value, 0.0f) << "no lit object, no fraction";
    EXPECT_EQ(game.Counters[FindStatisticsPanel("VisCount")].Value, 0.0f);
    game.FinishGame();
}

// The "SE:Stubs" and "SE:Sources" panels show what the sound thread's last pass counted.
TEST_F(GameFrameTest, SoundPanelsShowTheLastSoundPassCounts)
{
    game.Run.StartRequested = false;
    game.Output.RenderContext = 0;
    game.BeginGame();
    gSoundEngine.StubsWalked = 12;
    gSoundEngine.SourcesUpdated = 5;
    game.UpdateFrame();
    // These two panels are read by fixed slot, 1 for the stubs and 2 for the sources, so
    // reordering the panels breaks this test.
    EXPECT_EQ(game.Counters[1].Value, 12.0f);
    EXPECT_EQ(game.Counters[2].Value, 5.0f);
    // The sound engine is shared by the whole program, so the counts are put back for later tests.
    gSoundEngine.StubsWalked = 0;
    gSoundEngine.SourcesUpdated = 0;
    game.FinishGame();
}

TEST_F(GameFrameTest, ACutsceneTakesTheInputAndEndsOneFrameAfterItsEnd)
{
    // At 1000 counts a second, one count is a millisecond. SetUp had already run Init on the usual
    // counter, so Init runs again below with this one in place.
    CGlobalTimer::SetCounterSource(&Counter, 1000);
    gCounter = 0;
    game.Init(64, 48);
    game.Run.StartRequested = false;
    game.BeginGame();
    platform::KeyboardInput keyboard;
    game.Input.KeyboardSource = &keyboard;
    game.Input.KeyboardPresent = true;
    ASSERT_NE(gKeyBindings, nullptr) << "a begun game has its key-binding table";

    auto cutscene = std::make_unique<RecordingCutscene>();
    cutscene->TimelineLength = 0.5f;
    // The game takes ownership below, so this pointer is good only while the game keeps the
    // cutscene. The step that ends it must therefore stay the last one in the table.
    RecordingCutscene* playing = cutscene.get();
    game.Cutscene = std::move(cutscene);

    struct Step
    {
        float played;
        bool ended;
        bool endRequested;
    };
    // Half-second clock steps: the cutscene reaches its end at 0.5 s, is held there for
    // one frame, and ends in the frame after.
    const Step steps[] = {{0.0f, false, false}, {0.5f, false, true}, {0.5f, true, false}};
    for (const Step& step : steps)
    {
        // The clock moves just 20 ms a frame; the jump to half a second comes from SetPlayed,
        // which has to follow because it measures from the current game time.
        gCounter += 20;
        playing->SetPlayed(step.played);
        gSteps.clear();
        game.UpdateFrame();
        EXPECT_EQ(game.IsCutsceneActive(), !step.ended) << step.played;
        EXPECT_EQ(game.CutsceneEndRequested, step.endRequested) << step.played;
        if (step.ended)
        {
            ASSERT_FALSE(gSteps.empty());
            // The cutscene's action hears of the end before anything else the frame notes.
            EXPECT_EQ(gSteps.front(), "cutscene.EndScene");
        }
    }
    game.FinishGame();
    EXPECT_EQ(gKeyBindings, nullptr) << "the finished game deleted the table";
    // The keyboard is a local of this test while the game belongs to the fixture, so the game must
    // let go of it before the test returns.
    game.Input.KeyboardSource = nullptr;
    game.Input.KeyboardPresent = false;
    CGlobalTimer::SetCounterSource(nullptr, 0);
}

TEST(GameLifeCycle, InitBeginAndFinishLogTheirLinesAndLeaveTheClockReady)
{
    // Collects the lines written to the log. TakeLines hands them over and empties the collection,
    // so each check sees only what came after the previous one.
    ScriptConsole console(ENGINE_LOCAL_GAME);
    CGameFeel gameFeel;
    gEngineGlobals.GameFeel = &gameFeel;
    CObjectManager* const savedObjectManager = gObjectManager;
    gObjectManager = nullptr;
    {
        // The inner block destroys the game before the globals it uses are put back.
        CGame game;
        game.SleepFunction = [](uint32_t) {};
        game.Init(64, 48);
        std::vector<std::string> starting;
        // Other lines may be logged in between; only those with this prefix are compared, and
        // their order counts.
        for (const ConsoleLine& line : console.TakeLines())
            if (line.text.rfind("Starting game...", 0) == 0)
                starting.push_back(line.text);
        EXPECT_EQ(starting, (std::vector<std::string>{"Starting game... (CGame init)",
                                                      "Starting game... (CGame sReinit)",
                                                      "Starting game... (creating savegame)",
                                                      "Starting game... (setting time processing)"}));
        EXPECT_TRUE(game.Run.StartRequested);

        // A keyboard that cannot be had refuses the start, in the error colour.
        EXPECT_FALSE(game.InitDirectInput());
        const std::vector<ConsoleLine> refused = console.TakeLines();
        ASSERT_FALSE(refused.empty());
        EXPECT_EQ(refused.back(), (ConsoleLine{COLOR_RED, "DirectInput not initialized properly"}));

        game.ResetKeyboard(false);
        EXPECT_EQ(console.TakeLines(), (std::vector<ConsoleLine>{{COLOR_WHITE, "Reseting keyboard"}}));

        game.Run.StartRequested = false;
        EXPECT_TRUE(game.BeginGame()) << "without a scene there is nothing to fail";
        EXPECT_EQ(game.CurrentFrame, 1);
        EXPECT_FALSE(game.Run.Paused);
        EXPECT_TRUE(game.Run.GameBegun);
        EXPECT_TRUE(gSceneLoader.IsGameStarted());
        EXPECT_FALSE(gSceneLoader.IsRequestPending());

        game.FinishGame();
        const std::vector<ConsoleLine> finished = console.TakeLines();
        ASSERT_FALSE(finished.empty());
        // The elapsed time in the middle differs from run to run, so only the beginning and the "
        // s" at the end are checked.
        EXPECT_EQ(finished.back().text.rfind("Client SA_STOP in ", 0), 0u) << finished.back().text;
        EXPECT_EQ(finished.back().text.substr(finished.back().text.size() - 2), " s");
        EXPECT_TRUE(game.Run.Paused);
        EXPECT_FALSE(game.Run.GameBegun);
    }
    gObjectManager = savedObjectManager;
    gEngineGlobals = CEngineGlobals();
}

TEST(GameLifeCycle, PauseLinesFollowTheActivationTable)
{
    ScriptConsole console(ENGINE_LOCAL_GAME);
    CObjectManager* const savedObjectManager = gObjectManager;
    gObjectManager = nullptr;
    struct Case
    {
        int32_t state;
        bool pausedBefore;
        std::vector<std::string> deactivation;
        std::vector<std::string> activation;
        bool pausedWhileInactive;
        bool pausedAfter;
    };
    // A running game pauses when deactivated and on return gets back the pause state it had
    // before. The number in the "App" lines is that earlier state, and the first number after
    // "PAUSE GAME" is the new one. A game that is loading logs nothing and its pause state isn't
    // touched.
    const Case cases[] = {
        {GAME_STATE_RUNNING,
         false,
         {"App deactivation: 0", "PAUSE GAME: 1, 0"},
         {"App activation: 0", "PAUSE GAME: 0, 0"},
         true,
         false},
        {GAME_STATE_RUNNING,
         true,
         {"App deactivation: 1", "PAUSE GAME: 1, 0"},
         {"App activation: 1", "PAUSE GAME: 1, 0"},
         true,
         true},
        {GAME_STATE_LOADING, false, {}, {}, false, false},
    };
    for (const Case& c : cases)
    {
        CGame game;
        game.SleepFunction = [](uint32_t) {};
        game.Init(64, 48);
        game.Run.StartRequested = false;
        game.BeginGame();
        if (c.pausedBefore)
            game.PauseGame(true, false);
        // Set after BeginGame and the optional pause, so that each case meets the activation with
        // exactly the state in its row.
        game.Run.State = c.state;
        // Throws away the lines of the set-up. In the second case these include a "PAUSE GAME"
        // line that would otherwise be counted with the deactivation.
        console.TakeLines();
        // Each call takes the lines logged since the last one, so the deactivation and activation
        // lists never mix.
        auto gameLines = [&console]
        {
            std::vector<std::string> lines;
            for (const ConsoleLine& line : console.TakeLines())
            {
                std::string text = line.text;
                // Trailing line breaks and spaces are trimmed so that the table can hold the bare
                // text.
                while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
                    text.pop_back();
                if (text.rfind("App ", 0) == 0 || text.rfind("PAUSE GAME", 0) == 0)
                    lines.push_back(text);
            }
            return lines;
        };
        // Setting the request does nothing by itself; the next UpdateFrame carries it out, which
        // is why a frame follows each one.
        game.Focus.DeactivateRequested = true;
        game.UpdateFrame();
        EXPECT_EQ(gameLines(), c.deactivation) << c.state << c.pausedBefore;
        EXPECT_EQ(game.Run.Paused, c.pausedWhileInactive) << c.state << c.pausedBefore;
        EXPECT_TRUE(game.Focus.Deactivated) << "the window is minimised in every state";
        game.Focus.ActivateRequested = true;
        game.UpdateFrame();
        EXPECT_EQ(gameLines(), c.activation) << c.state << c.pausedBefore;
        EXPECT_EQ(game.Run.Paused, c.pausedAfter) << c.state << c.pausedBefore;
        game.FinishGame();
    }
    gObjectManager = savedObjectManager;
}

TEST_F(GameFrameTest, CameraDirectionComesFromTheCurrentGameCamera)
{
    const Vector ahead = game.GetCameraDirection();
    EXPECT_NEAR(ahead.x, 0.0f, 1e-5f);
    EXPECT_NEAR(ahead.z, 1.0f, 1e-5f) << "a fresh game camera looks along +z";
    // Without a camera the answer is the fixed direction (0, 1, 1, 0). It isn't of unit length
    // (about 1.41), so callers can't count on a normalised vector.
    DeleteCurrentCamera();
    const Vector none = game.GetCameraDirection();
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 1.0f);
    EXPECT_EQ(none.z, 1.0f);
    EXPECT_EQ(none.w, 0.0f);
}

namespace gameframetest
{
// A game whose keyboard is the test's and whose mouse cannot be had.
class NoMouseGame : public CGame
{
public:
    // Public so that a test can feed key events straight into the device the game reads.
    platform::KeyboardInput keyboard;

protected:
    platform::KeyboardInput* OpenKeyboard() override { return &keyboard; }
    platform::MouseInput* OpenMouse() override { return nullptr; }
};
} // namespace gameframetest

TEST(GameLifeCycle, ARefusedMouseIsLoggedAndTheGameRunsWithoutOne)
{
    ScriptConsole console(ENGINE_LOCAL_GAME);
    NoMouseGame game;
    // Drops anything logged while the game was constructed, so the list below starts with
    // InitDirectInput.
    console.TakeLines();
    EXPECT_TRUE(game.InitDirectInput());
    EXPECT_EQ(game.GetMouse(), nullptr);
    // The mouse is refused before the keyboard line appears and the start still runs to its
    // finish, so a missing mouse is logged as an error but doesn't make InitDirectInput fail.
    EXPECT_EQ(console.TakeLines(), (std::vector<ConsoleLine>{
                                       {COLOR_WHITE, "Initializing Direct Input (start)..."},
                                       {COLOR_RED, "Failed to initialize Direct Input mouse device"},
                                       {COLOR_WHITE, "Input: the keyboard of the game window"},
                                       {COLOR_WHITE, "Initializing Direct Input (finish)..."},
                                   }));
    game.Close();
    const std::vector<ConsoleLine> closing = console.TakeLines();
    EXPECT_EQ(ScriptConsole::Count(closing, "Closing game... (freeing video memory)"), 1);
    EXPECT_FALSE(game.Input.KeyboardPresent);
}

TEST(GameLifeCycle, KeyBindingsRunOnceWhenTheirKeyGoesDownUnlessTheConsoleHasTheKeys)
{
    CObjectManager* const savedObjectManager = gObjectManager;
    gObjectManager = nullptr;
    const uint8_t savedSceneReady = gSceneReady;
    gSceneReady = 1;
    CGameFeel gameFeel;
    gEngineGlobals.GameFeel = &gameFeel;
    {
        NoMouseGame game;
        game.SleepFunction = [](uint32_t) {};
        game.Init(64, 48);
        // Opens the test's keyboard through the OpenKeyboard override; the key events sent below
        // reach the game only through it.
        ASSERT_TRUE(game.InitDirectInput());
        game.Run.StartRequested = false;
        game.BeginGame();
        gLua.Start(0);
        ASSERT_NE(gLua.GetState(), nullptr);
        ASSERT_NE(gKeyBindings, nullptr);
        const uint8_t scanA = GameKeyScanCode(1);
        ASSERT_EQ(scanA, 0x1E);
        // The script counts its own runs: "bound" is nil before the first press, so it goes to 1,
        // then to 2. A second run on a single press would show as a wrong total.
        gKeyBindings->Bind("bind a bound = (bound or 0) + 1");
        // Reads the count back from the scripts, giving 0 while the variable isn't set. The value
        // pushed by lua_getglobal is popped again, so repeated calls leave the Lua stack as it
        // was.
        auto bound = []
        {
            lua_State* state = gLua.GetState();
            lua_getglobal(state, "bound");
            const int value = lua_isnumber(state, -1) ? int(lua_tointeger(state, -1)) : 0;
            lua_pop(state, 1);
            return value;
        };

        struct Step
        {
            bool down;
            bool console;
            int bound;
        };
        // Down, held, up, down again with the console open, up, down: the binding runs on
        // each press the game keys see, never while the key is held.
        const Step steps[] = {{true, false, 1}, {true, false, 1}, {false, false, 1},
                              {true, true, 1},  {false, true, 1}, {true, false, 2}};
        for (const Step& step : steps)
        {
            CGameConsole::SetActive(step.console);
            // The key event goes in before the frame, and the frame compares it with the keys of
            // the one before. Sending "down" twice therefore means a held key, not a second press.
            game.keyboard.OnKey(scanA, 0, step.down);
            game.UpdateFrame();
            EXPECT_EQ(bound(), step.bound) << step.down << step.console;
        }
        // The console's state is static and outlives this game; left open, it would keep the keys
        // from the bindings of later games.
        CGameConsole::SetActive(false);
        game.FinishGame();
        EXPECT_EQ(gKeyBindings, nullptr);
        EXPECT_EQ(gLua.GetState(), nullptr) << "the finished game closed the scripts";
    }
    gEngineGlobals = CEngineGlobals();
    gSceneReady = savedSceneReady;
    gObjectManager = savedObjectManager;
}
