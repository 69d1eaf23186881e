// The game object's cutscene control: starting a cutscene file on a cutscene camera, the
// refused and unreadable files, the player's skip, the end held for one frame, ending with
// the hand-back of camera and control and the end object's callback, the camera swaps
// without a cutscene, dialogs, the end of the game and the script rows.
#include "script/ScriptHostFixture.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionScript.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "cutscene/CutsceneHost.h"
#include "cutscene/DialogManager.h"
#include "files/GameDebugFeel.h"
#include "game/CutsceneCamera.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "game/GameControl.h"
#include "mesh/SceneCharacters.h"
#include "platform/Input.h"
#include "render/RenderApi.h"
#include "scene/ObjectManager.h"
#include "schemas/PropertySchemas.h"
#include "tests/cutscene/CutsceneSoundRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gamecutscenetest
{
const char* const kRecorder = R"(
ends = ''
answer = 1
function CBaseObject:OnCutsceneEndCallback(flag)
    ends = ends .. tostring(flag) .. ';'
    if answer == 'raise' then error('end callback failed') end
    return answer
end
ui = ''
function SwitchToCutsceneUI(on) ui = ui .. tostring(on) .. ';' end
)";

std::vector<std::string> gReadPaths;
float gReadDuration = 2.0f;
bool gReadShowsUI = true;

std::string GoodReader(CCutscene& cutscene, const char* path)
{
    gReadPaths.push_back(path);
    cutscene.TimelineLength = gReadDuration;
    cutscene.ShowUserInterface = gReadShowsUI ? 1 : 0;
    return std::string();
}

// Fills the cutscene with actions as its file would; none while unset.
std::function<void(CCutscene&)> gFill;

std::string FillingReader(CCutscene& cutscene, const char* path)
{
    gReadPaths.push_back(path);
    cutscene.TimelineLength = 10.0f;
    if (gFill)
        gFill(cutscene);
    return std::string();
}

// A "Lua script" action from `start` that runs `script` as it begins.
std::unique_ptr<CCutsceneAction> ScriptAction(CCutscene& cutscene, float start, const char* script)
{
    auto action = std::make_unique<CCutsceneActionLuaScript>(&cutscene);
    action->StartTime = start;
    action->SetLengthAndSaved(1.0f);
    action->SetScript(script);
    return action;
}

// A two-second action of the kind from `start` whose script (or whose actor's handler)
// ends the game's cutscene: the "Door" object's method "EndIt", the key list shown through
// "showKeyDescription", or Hero's line raising "OnPlaySpeech".
std::unique_ptr<CCutsceneAction> EndingAction(CCutscene& cutscene, const std::string& kind, float start)
{
    std::unique_ptr<CCutsceneAction> action;
    if (kind == "Lua script")
        action = ScriptAction(cutscene, start, "gGame:SkipCutscene()");
    else if (kind == "Lua object script")
    {
        auto script = std::make_unique<CCutsceneActionLuaObjectScript>(&cutscene);
        script->SetActorName("Door");
        CTextProperty::AssignText(script->Script, "EndIt");
        action = std::move(script);
    }
    else if (kind == "ShowKeys")
    {
        auto keys = std::make_unique<CCutsceneActionShowKeyDesc>(&cutscene);
        keys->SetScript("jump, duck");
        action = std::move(keys);
    }
    else
    {
        auto speech = std::make_unique<CCutsceneActionSpeech>(&cutscene);
        speech->SetActorName("Hero");
        CTextProperty::AssignText(speech->speech_file, "line.ogg");
        action = std::move(speech);
    }
    action->StartTime = start;
    action->SetLengthAndSaved(2.0f);
    return action;
}

int64_t gCounter = 0;
int64_t Counter()
{
    return gCounter;
}

// Records the moves the game asks of the cutscene; its clock is set by the test.
class HeldCutscene : public CCutscene
{
public:
    // Records the closing updates.
    void Update(float time, CCamera* camera, bool monotonic, bool atEnd) override
    {
        if (atEnd)
            seeks.push_back({time, atEnd});
        CCutscene::Update(time, camera, monotonic, atEnd);
    }
    // The clock then reads `seconds` played.
    void SetPlayed(float seconds)
    {
        StartGameTime.SetTicks(gGlobalTimer.GetGameTime().GetTicks() - CGameTime::TicksFromSeconds(seconds));
    }
    struct Move
    {
        float time;
        bool atEnd;
    };
    std::vector<Move> seeks;
};

// Stands in for the game's screen: taking a subtitle off runs the script function
// "OnSubtitleHidden", as the screen's own handler would run.
class ScriptedSubtitleHost : public ICutsceneHost
{
public:
    void SetCameraFrame(CCamera&, const CameraFrame&) override {}
    void UpdateCameraView(CCamera&) override {}
    void ScreenFade(CCamera&, const Vector&, bool) override {}
    void SilenceAnimationSoundKeys(bool) override {}
    bool HideDialogText() override
    {
        gLua.DoString("OnSubtitleHidden()");
        return true;
    }
};

class GameCutsceneTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        BuildPropertySchemas();
        rCreateMatrixStacks();
        Run(kRecorder);
        m_savedWide = gCutsceneWideScreen;
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        gEngineGlobals.GameDebugFeel = &m_debug;
        auto camera = std::make_unique<GameCamera>(640, 480);
        gameCamera = camera.get();
        SetCurrentCamera(std::move(camera));
        gReadPaths.clear();
        gReadDuration = 2.0f;
        gReadShowsUI = true;
        gFill = nullptr;
        m_savedReader = CCutscene::SetReader(nullptr);
        console.TakeLines();
    }
    void TearDown() override
    {
        game.SkipCutscene();
        gGame.SkipCutscene();
        gFill = nullptr;
        game.CutsceneCameraOff();
        DeleteCurrentCamera();
        CCutscene::SetReader(m_savedReader);
        gDialogManager.Clear();
        gCutsceneWideScreen = m_savedWide;
        gEngineGlobals.GameDebugFeel = m_savedDebug;
        ScriptHostFixture::TearDown();
    }

    std::string Global(const char* name) { return GlobalText(name); }

    // A character of script class CActor under the scene root and on the Characters list;
    // it leaves both when it is deleted.
    std::unique_ptr<CBaseCharacterObject> MakeCharacter(int32_t id, const char* name)
    {
        auto character = std::make_unique<CBaseCharacterObject>();
        character->typeBits |= TYPE_MESH;
        character->SetID(id);
        std::snprintf(character->Name, sizeof(character->Name), "%s", name);
        CTextProperty::AssignText(character->LUA_class, "CActor");
        character->belongsTo = &root;
        character->prev = root.objlast;
        (root.objlast ? root.objlast->next : root.objfirst) = character.get();
        root.objlast = character.get();
        AddToCharactersList(manager, character.get());
        return character;
    }

    CGame game;
    GameCamera* gameCamera = nullptr;
    CGameDebugFeel m_debug;

private:
    uint8_t m_savedWide = 1;
    CGameDebugFeel* m_savedDebug = nullptr;
    CCutscene::Reader m_savedReader = nullptr;
};

TEST_F(GameCutsceneTest, ANameIsRequired)
{
    auto object = MakeObject(5, "Door");
    for (const char* name : {static_cast<const char*>(nullptr), ""})
    {
        game.PlayCutscene(name, object.get());
        const std::vector<ConsoleLine> expected = {{COLOR_RED, "PlayCutscene: file name required."}};
        EXPECT_EQ(console.TakeLines(), expected);
    }
    EXPECT_FALSE(game.IsCutsceneActive());
    EXPECT_EQ(Global("ends"), "") << "nothing started, nothing ends";
    EXPECT_EQ(gCurrentCamera, gameCamera);
}

TEST_F(GameCutsceneTest, AnUnreadableOrRefusedFileRestoresCameraAndControlAndCallsBackWithNil)
{
    auto object = MakeObject(5, "Door");
    CCutscene::SetReader(+[](CCutscene&, const char* path)
                         {
                             gReadPaths.push_back(path);
                             return std::string("damaged");
                         });
    struct Case
    {
        const char* name;
        bool read;
    };
    const Case cases[] = {
        {"intro", true}, {"..\\..\\secret", false}, {"/etc/passwd", false}, {"c:\\x", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gReadPaths.clear();
        Run("ends = '' ui = ''");
        game.GetControl()->SetCameraMode(CAMERA_MODE_VEHICLE);
        game.PlayCutscene(c.name, object.get());

        const std::string path = CCutscene::BuildPath(c.name);
        const std::string error = c.read ? "damaged" : "Can't open file for reading: " + path + ".";
        const std::vector<ConsoleLine> expected = {
            {COLOR_WHITE, "Reseting keyboard"},
            {COLOR_RED, "PlayCutscene: can't load cutscene " + path + ", error: " + error}};
        EXPECT_EQ(console.TakeLines(), expected);
        EXPECT_EQ(gReadPaths.size(), c.read ? 1u : 0u) << "a refused name is never read";
        EXPECT_FALSE(game.IsCutsceneActive());
        EXPECT_EQ(gCurrentCamera, gameCamera) << "the game camera is back";
        EXPECT_EQ(game.SavedCamera, nullptr);
        EXPECT_EQ(game.GetControl()->GetCameraMode(), CAMERA_MODE_FREE) << "the free camera on the player";
        EXPECT_EQ(Global("ends"), "nil;");
        EXPECT_EQ(Global("ui"), "") << "the cutscene interface never came up";
        EXPECT_EQ(game.CutsceneEndObject.GetTarget(), nullptr);
    }
}

TEST_F(GameCutsceneTest, APlayingCutsceneHasTheCutsceneCameraAndEndsWithTheCallback)
{
    auto object = MakeObject(5, "Door");
    CCutscene::SetReader(&GoodReader);
    gDialogManager.AddDialog(std::make_unique<CDialog>());
    EXPECT_TRUE(game.IsAnyDialogPlaying());

    game.PlayCutscene("intro", object.get());
    ASSERT_TRUE(game.IsCutsceneActive());
    EXPECT_EQ(game.Cutscene->PlayedInGame, 1);
    EXPECT_EQ(game.Cutscene->SoundsEnabled, 1);
    EXPECT_FALSE(game.IsAnyDialogPlaying()) << "a cutscene ends every dialog";
    EXPECT_EQ(game.SavedCamera.get(), gameCamera);
    ASSERT_NE(gCurrentCamera, nullptr);
    EXPECT_STREQ(gCurrentCamera->GetClassName(), "CutsceneCamera");
    EXPECT_EQ(Global("ui"), "true;");
    EXPECT_FALSE(game.CutsceneEndRequested);

    // The same name with the suffix in capitals opens the same file; a second cutscene
    // is refused and the playing one stays.
    CCutscene* playing = game.Cutscene.get();
    console.TakeLines();
    game.PlayCutscene("intro.CUTSCENE", object.get());
    const std::vector<ConsoleLine> refused = {{COLOR_RED, "PlayCutscene: cutscene is already playing."}};
    EXPECT_EQ(console.TakeLines(), refused);
    EXPECT_EQ(game.Cutscene.get(), playing);

    EXPECT_TRUE(game.SkipCutscene());
    EXPECT_FALSE(game.IsCutsceneActive());
    EXPECT_EQ(gCurrentCamera, gameCamera);
    EXPECT_EQ(game.SavedCamera, nullptr);
    EXPECT_EQ(Global("ends"), "1;") << "told the cutscene's end flag";
    EXPECT_EQ(Global("ui"), "true;false;");
    EXPECT_FALSE(game.SkipCutscene()) << "nothing left to end";

    game.PlayCutscene("intro.CUTSCENE", nullptr);
    ASSERT_EQ(gReadPaths.size(), 2u);
    EXPECT_EQ(gReadPaths[0], CCutscene::BuildPath("intro"));
    EXPECT_EQ(gReadPaths[1].substr(0, gReadPaths[1].size() - 9),
              gReadPaths[0].substr(0, gReadPaths[0].size() - 9));
    EXPECT_FALSE(game.SkipCutscene()) << "no end object: nothing answered";
}

// Skipping answers what the end callback returned: a true value (anything but nil and
// false) is true; a callback that fails answers false.
TEST_F(GameCutsceneTest, SkippingAnswersTheEndCallbacksAnswer)
{
    auto object = MakeObject(5, "Door");
    CCutscene::SetReader(&GoodReader);
    struct Case
    {
        const char* answer;
        bool skipped;
        const char* scriptSees;
    };
    const Case cases[] = {
        {"1", true, "1"},     {"nil", false, "nil"}, {"false", false, "nil"},
        {"'yes'", true, "1"}, {"0", true, "1"},      {"'raise'", false, "nil"},
    };
    for (const Case& c : cases)
    {
        Run(std::string("answer = ") + c.answer);
        game.PlayCutscene("intro", object.get());
        ASSERT_TRUE(game.IsCutsceneActive()) << c.answer;
        EXPECT_EQ(game.SkipCutscene(), c.skipped) << c.answer;

        gGame.PlayCutscene("intro", object.get());
        ASSERT_TRUE(gGame.IsCutsceneActive()) << c.answer;
        Run("skipped = tostring(gGame:SkipCutscene())");
        EXPECT_EQ(Global("skipped"), c.scriptSees) << c.answer;
        EXPECT_FALSE(gGame.IsCutsceneActive()) << c.answer;
    }
    Run("answer = 1");
}

TEST_F(GameCutsceneTest, TheEndObjectMayBeDeletedWhileTheCutscenePlays)
{
    auto object = MakeObject(5, "Door");
    CCutscene::SetReader(&GoodReader);
    game.PlayCutscene("intro", object.get());
    Unlink(object.get());
    object.reset();
    EXPECT_FALSE(game.SkipCutscene());
    EXPECT_EQ(Global("ends"), "");
}

TEST_F(GameCutsceneTest, EscapeMarksTheSkipOnlyInSkippableCutscenes)
{
    struct Case
    {
        bool skippable;
        bool debugSkipping;
        bool escape;
        bool skipped;
    };
    const Case cases[] = {
        {false, false, true, false},
        {true, false, true, true},
        {false, true, true, true},
        {true, true, false, false},
    };
    // A still clock: the skip starts at exactly the played time.
    CGlobalTimer::SetCounterSource(&Counter, 1000);
    gCounter = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.skippable << c.debugSkipping << c.escape);
        auto cutscene = std::make_unique<HeldCutscene>();
        cutscene->TimelineLength = 10.0f;
        cutscene->SetPlayed(3.0f);
        cutscene->Skippable = c.skippable;
        m_debug.Enable_cutscene_skipping = c.debugSkipping ? 1 : 0;
        game.Cutscene = std::move(cutscene);
        game.Input.KeyState[platform::DIK_ESCAPE] = c.escape ? 0x80 : 0;
        game.UpdateCutscene();
        ASSERT_TRUE(game.IsCutsceneActive());
        EXPECT_FLOAT_EQ(game.Cutscene->SkipStartTime, c.skipped ? 3.0f : -1.0f);
        game.Cutscene.reset();
    }
    game.Input.KeyState[platform::DIK_ESCAPE] = 0;
    CGlobalTimer::SetCounterSource(nullptr, 0);
}

TEST_F(GameCutsceneTest, TheEndIsHeldOneFrameAtEndPlusAMillionth)
{
    auto cutscene = std::make_unique<HeldCutscene>();
    HeldCutscene* held = cutscene.get();
    cutscene->TimelineLength = 10.0f;
    cutscene->EndTime = 4.0f;
    game.Cutscene = std::move(cutscene);

    m_debug.Report_Cutscene_actions = 1;
    held->SetPlayed(3.6f);
    game.UpdateCutscene();
    EXPECT_FALSE(held->SceneSoundsFaded) << "0.4 s before the end the sounds still play";
    held->SetPlayed(3.8f);
    game.UpdateCutscene();
    game.UpdateCutscene();
    EXPECT_TRUE(held->SceneSoundsFaded) << "0.2 s before the end lies within the fade lead";
    const ConsoleLine faded = {COLOR_WHITE, "Cutscene: save and fade scene sounds"};
    const std::vector<ConsoleLine> lines = console.TakeLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), faded), 1) << "faded once";
    EXPECT_TRUE(held->seeks.empty());

    held->SetPlayed(4.0f);
    game.UpdateCutscene();
    ASSERT_EQ(held->seeks.size(), 1u);
    EXPECT_EQ(held->seeks[0].time, 4.0f + 1e-6f);
    EXPECT_TRUE(held->seeks[0].atEnd);
    EXPECT_TRUE(game.CutsceneEndRequested);
    EXPECT_TRUE(game.IsCutsceneActive());

    game.UpdateCutscene();
    EXPECT_FALSE(game.IsCutsceneActive());
    EXPECT_FALSE(game.CutsceneEndRequested);
}

TEST_F(GameCutsceneTest, TheClockRunsFromTheStartAndASkipEndsAfterTheAfterSkipTime)
{
    CGlobalTimer::SetCounterSource(&Counter, 1000);
    gCounter = 0;
    CCutscene::SetReader(&GoodReader);
    gReadDuration = 10.0f;
    auto object = MakeObject(5, "Door");
    game.PlayCutscene("intro", object.get());
    ASSERT_TRUE(game.IsCutsceneActive());

    gCounter += 2000;
    game.UpdateCutscene();
    EXPECT_FLOAT_EQ(game.Cutscene->CurrentTime, 2.0f);
    game.Cutscene->Skippable = 1;
    game.Input.KeyState[platform::DIK_ESCAPE] = 0x80;
    game.UpdateCutscene();
    game.Input.KeyState[platform::DIK_ESCAPE] = 0;
    EXPECT_FLOAT_EQ(game.Cutscene->SkipStartTime, 2.0f);

    // One second after the skip the end is reached; it is held for a frame.
    gCounter += 1000;
    game.UpdateCutscene();
    EXPECT_TRUE(game.CutsceneEndRequested);
    EXPECT_FLOAT_EQ(game.Cutscene->CurrentTime, 10.0f + 1e-6f);
    gCounter += 20;
    game.UpdateCutscene();
    EXPECT_FALSE(game.IsCutsceneActive());
    EXPECT_EQ(Global("ends"), "1;");
    CGlobalTimer::SetCounterSource(nullptr, 0);
}

TEST_F(GameCutsceneTest, CutsceneCameraOnTwiceKeepsTheFirstSavedCamera)
{
    game.CutsceneCameraOn();
    CCamera* first = gCurrentCamera;
    EXPECT_STREQ(first->GetClassName(), "CutsceneCamera");
    EXPECT_EQ(first->GetViewportWidth(), 640) << "the saved camera's viewport";
    game.CutsceneCameraOn();
    EXPECT_EQ(gCurrentCamera, first);
    EXPECT_EQ(game.SavedCamera.get(), gameCamera);
    game.CutsceneCameraOff();
    EXPECT_EQ(gCurrentCamera, gameCamera);
    game.CutsceneCameraOff();
    EXPECT_EQ(gCurrentCamera, gameCamera) << "nothing saved: the camera stays";
}

TEST_F(GameCutsceneTest, TheEndOfTheGameEndsAPlayingCutscene)
{
    CCutscene::SetReader(&GoodReader);
    auto object = MakeObject(5, "Door");
    gGame.PlayCutscene("intro", object.get());
    ASSERT_TRUE(gGame.IsCutsceneActive());
    manager.cStopGame();
    EXPECT_FALSE(gGame.IsCutsceneActive());
    EXPECT_EQ(gCurrentCamera, gameCamera);
    EXPECT_EQ(Global("ends"), "1;");
}

TEST_F(GameCutsceneTest, ScriptsPlayAndAskThroughGGame)
{
    CCutscene::SetReader(&GoodReader);
    Run("function CBaseObject:Start() gGame:PlayCutscene('intro', self) end");
    auto object = MakeObject(5, "Door");
    gLua.Play(object.get(), "Start");
    EXPECT_TRUE(gGame.IsCutsceneActive());
    Run("playing = tostring(gGame:IsCutsceneActive()) dialogs = tostring(gGame:IsAnyDialogPlaying())");
    EXPECT_EQ(Global("playing"), "1");
    EXPECT_EQ(Global("dialogs"), "nil");
    Run("gGame:SkipCutscene()");
    EXPECT_FALSE(gGame.IsCutsceneActive());
    EXPECT_EQ(Global("ends"), "1;");

    Run("gGame:CutsceneCameraOn()");
    EXPECT_STREQ(gCurrentCamera->GetClassName(), "CutsceneCamera");
    Run("gGame:CutsceneCameraOff()");
    EXPECT_EQ(gCurrentCamera, gameCamera);
    Run("ok, message = pcall(function() gGame:PlayCutscene() end)");
    EXPECT_NE(Global("message").find("error in function 'PlayCutscene'."), std::string::npos)
        << Global("message");
}
TEST_F(GameCutsceneTest, ScriptsMayEndTheCutsceneFromItsEvents)
{
    CGlobalTimer::SetCounterSource(&Counter, 1000);
    gCounter = 0;
    CCutscene::SetReader(&GoodReader);
    gReadDuration = 10.0f;
    ScriptedSubtitleHost host;
    ICutsceneHost* savedHost = GetCutsceneHost();
    SetCutsceneHost(&host);
    auto object = MakeObject(5, "Door");

    // The interface switched on at the start ends the cutscene before it starts.
    Run("function SwitchToCutsceneUI(on) ui = ui .. tostring(on) .. ';' "
        "if on then gGame:SkipCutscene() end end");
    gGame.PlayCutscene("intro", object.get());
    EXPECT_FALSE(gGame.IsCutsceneActive());
    EXPECT_EQ(Global("ends"), "1;");
    EXPECT_EQ(Global("ui"), "true;false;");

    struct Case
    {
        const char* handler;
        float at;
        float hideTime;
        bool anotherPlays;
    };
    // Taking a subtitle off ends it: in a plain update, and in the closing update with
    // another cutscene started in its place.
    const Case cases[] = {
        {"gGame:SkipCutscene()", 2.0f, 0.0f, false},
        {"gGame:SkipCutscene() gGame:PlayCutscene('next')", 10.0f, 100.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.handler);
        Run(kRecorder);
        Run(std::string("function OnSubtitleHidden() ") + c.handler + " end");
        gCounter = 0;
        gGame.PlayCutscene("intro", object.get());
        ASSERT_TRUE(gGame.IsCutsceneActive());
        CCutsceneActionSpeech::Subtitle() = {true, c.hideTime};
        gCounter = int64_t(c.at * 1000.0f);
        gGame.UpdateCutscene();
        EXPECT_EQ(Global("ends"), "1;");
        EXPECT_EQ(gGame.IsCutsceneActive(), c.anotherPlays);
        EXPECT_FALSE(gGame.CutsceneEndRequested) << "the new cutscene is not held at its end";
        if (c.anotherPlays)
        {
            EXPECT_FLOAT_EQ(gGame.Cutscene->CurrentTime, 0.0f) << "it starts from its beginning";
        }
        gGame.SkipCutscene();
    }
    CCutsceneActionSpeech::ResetSpeechSubtitle();
    SetCutsceneHost(savedHost);
    CGlobalTimer::SetCounterSource(nullptr, 0);
}
} // namespace gamecutscenetest

namespace gamecutscenetest
{
// An action's script ends the cutscene as the action begins: in the first frame, which
// PlayCutscene runs, and in a later update. The player stops there: the action behind it
// never begins, and the cutscene ends once, with its callback.
TEST_F(GameCutsceneTest, AnActionsScriptMayEndTheCutsceneAsItBegins)
{
    CGlobalTimer::SetCounterSource(&Counter, 1000);
    CutsceneSoundRecorder sounds;
    CCutscene::SetReader(&FillingReader);
    gLua.RegisterClass("CActor", "CBaseObject");
    Run("function CBaseObject:EndIt() gGame:SkipCutscene() end "
        "function showKeyDescription(keys, length) gGame:SkipCutscene() end "
        "function CActor:OnPlaySpeech(length) gGame:SkipCutscene() end");
    auto door = MakeObject(5, "Door");
    auto hero = MakeCharacter(6, "Hero");
    struct Case
    {
        const char* kind;
        float start;
    };
    const Case cases[] = {{"Lua script", 0.0f}, {"Lua script", 1.0f}, {"Lua object script", 1.0f},
                          {"ShowKeys", 1.0f},   {"Speech", 0.0f},     {"Speech", 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.kind) + " at " + std::to_string(c.start));
        Run(kRecorder);
        Run("later = 'no'");
        gFill = [&c](CCutscene& cutscene)
        {
            cutscene.AddAction(EndingAction(cutscene, c.kind, c.start));
            cutscene.AddAction(ScriptAction(cutscene, c.start, "later = 'yes'"));
        };
        gCounter = 0;
        gGame.PlayCutscene("intro", door.get());
        if (c.start > 0.0f)
        {
            ASSERT_TRUE(gGame.IsCutsceneActive());
            gCounter = 1500;
            gGame.UpdateCutscene();
        }
        EXPECT_FALSE(gGame.IsCutsceneActive());
        EXPECT_EQ(Global("ends"), "1;");
        EXPECT_EQ(Global("later"), "no") << "nothing of the ended cutscene begins";
        EXPECT_EQ(gCurrentCamera, gameCamera);
        EXPECT_FALSE(hero->IsInCutscene());
    }
    CGlobalTimer::SetCounterSource(nullptr, 0);
}

// The first character told of the start ends the cutscene: no other character hears a
// start after that end, and none stays disabled or hidden by the ended cutscene.
TEST_F(GameCutsceneTest, AHandlerOfTheStartMayEndTheCutscene)
{
    CutsceneSoundRecorder sounds;
    CCutscene::SetReader(&FillingReader);
    gLua.RegisterClass("CActor", "CBaseObject");
    Run("begins = 0 ends = '' "
        "function CActor:OnCutsceneBegin() begins = begins + 1 gGame:SkipCutscene() end "
        "function CBaseObject:OnCutsceneEndCallback(flag) ends = ends .. tostring(flag) .. ';' end");
    auto door = MakeObject(5, "Door");
    auto hero = MakeCharacter(6, "Hero");
    auto guard = MakeCharacter(7, "Guard");
    auto watch = MakeCharacter(8, "Watch");
    gFill = [](CCutscene& cutscene) { cutscene.AddAction(EndingAction(cutscene, "Speech", 1.0f)); };
    console.TakeLines();

    gGame.PlayCutscene("intro", door.get());
    EXPECT_FALSE(gGame.IsCutsceneActive());
    EXPECT_EQ(Global("ends"), "1;");
    EXPECT_EQ(Global("begins"), "1") << "the cutscene ended with the first handler";
    for (const CBaseCharacterObject* character : {hero.get(), guard.get(), watch.get()})
    {
        SCOPED_TRACE(character->Name);
        EXPECT_FALSE(character->IsInCutscene());
        EXPECT_FALSE(character->IsTotallyDisabled());
        EXPECT_FALSE(character->IsHidden());
    }
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "TotallyDisabledCounter"), 0)
        << "the end enables only what the cutscene disabled";
    EXPECT_EQ(gCurrentCamera, gameCamera);
}

// A character's "OnCutsceneEnd" plays the next cutscene: the ended one still calls back its
// own end object, and the next keeps the camera, the interface and its end object.
TEST_F(GameCutsceneTest, AHandlerOfTheEndMayPlayTheNextCutscene)
{
    CCutscene::SetReader(&FillingReader);
    gLua.RegisterClass("CActor", "CBaseObject");
    Run(kRecorder);
    Run("nexts = 0 "
        "function CActor:OnCutsceneEnd() "
        "  if nexts == 0 then nexts = 1 gGame:PlayCutscene('next', self) end "
        "end");
    auto door = MakeObject(5, "Door");
    auto hero = MakeCharacter(6, "Hero");
    gGame.PlayCutscene("intro", door.get());
    ASSERT_TRUE(gGame.IsCutsceneActive());

    EXPECT_TRUE(gGame.SkipCutscene()) << "the ended cutscene's own callback answered";
    EXPECT_EQ(Global("ends"), "1;");
    ASSERT_TRUE(gGame.IsCutsceneActive()) << "the next one plays";
    EXPECT_EQ(gGame.CutsceneEndObject.GetTarget(), hero.get());
    ASSERT_NE(gCurrentCamera, nullptr);
    EXPECT_STREQ(gCurrentCamera->GetClassName(), "CutsceneCamera");
    EXPECT_EQ(Global("ui"), "true;true;") << "the interface stays with the next cutscene";

    EXPECT_TRUE(gGame.SkipCutscene());
    EXPECT_EQ(Global("ends"), "1;1;");
    EXPECT_FALSE(gGame.IsCutsceneActive());
    EXPECT_EQ(gCurrentCamera, gameCamera);
    EXPECT_EQ(Global("ui"), "true;true;false;");
}

// Starting a cutscene stops the dialogs, whose end script ends the new cutscene before it
// takes the scene: it ends once, and gives back nothing it never took.
TEST_F(GameCutsceneTest, ADialogsEndScriptMayEndTheCutsceneThatStopsIt)
{
    CutsceneSoundRecorder sounds;
    CCutscene::SetReader(&FillingReader);
    gLua.RegisterClass("CActor", "CBaseObject");
    Run(kRecorder);
    Run("begins = 0 function CActor:OnCutsceneBegin() begins = begins + 1 end "
        "function CActor:OnCutsceneEnd() begins = begins - 1 end");
    auto door = MakeObject(5, "Door");
    auto hero = MakeCharacter(6, "Hero");
    AddToPlayerCharactersList(manager, hero.get());
    auto sword = std::make_unique<CWeaponObject>();
    hero->SetCurrentWeapon(sword.get());
    auto guard = MakeCharacter(7, "Guard");
    guard->TotalDisable(true, true);
    ASSERT_GT(
        gDialogManager.AddDialog("talk", door.get(), "gGame:SkipCutscene()", DIALOG_FLAG_USER_INTERFACE_ONLY),
        0.0f);
    gFill = [](CCutscene& cutscene) { cutscene.AddAction(EndingAction(cutscene, "Speech", 1.0f)); };
    console.TakeLines();

    gGame.PlayCutscene("intro", door.get());
    EXPECT_FALSE(gGame.IsCutsceneActive());
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_EQ(Global("ends"), "1;");
    EXPECT_EQ(Global("begins"), "0") << "no character hears a start or an end";
    EXPECT_EQ(hero->GetCurrentWeapon(), sword.get()) << "the player keeps the weapon";
    EXPECT_TRUE(guard->IsTotallyDisabled()) << "what a script disabled stays disabled";
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "TotallyDisabledCounter"), 0);
    EXPECT_EQ(gCurrentCamera, gameCamera);
    hero->SetCurrentWeapon(nullptr);
    guard->TotalDisable(false, true);
}
} // namespace gamecutscenetest
