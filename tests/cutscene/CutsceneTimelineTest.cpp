// The cutscene's timeline: when actions begin, update and finish; restarts; the end; the
// skip with its fade to black; the scene sounds; the camera tracks and their keys.
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionCameraCtrl.h"
#include "cutscene/CutsceneActionCameraFrame.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "files/GameDebugFeel.h"
#include "files/GlobalFeel.h"
#include "script/ScriptHostFixture.h"
#include "sound/SoundEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cutscenetimelinetest
{
std::vector<std::string> gCalls;

// Notes its calls as "<name>.Begin(0)", "<name>.Update(2.00)", "<name>.Finish".
class RecordingAction : public CCutsceneAction
{
public:
    RecordingAction(CCutscene* cutscene, const char* name, float start, float length)
        : CCutsceneAction(cutscene), m_name(name)
    {
        StartTime = start;
        Length = length;
        // Set by hand, as these actions have no targets to resolve; an action that is not ready is
        // passed over.
        Ready = 1;
    }
    const char* GetTypeName() const override { return "Lua script"; }
    void Begin(bool alreadyOver) override
    {
        gCalls.push_back(m_name + ".Begin(" + (alreadyOver ? "1)" : "0)"));
    }
    void Update(float time) override
    {
        char text[32];
        // Two decimals make the text exact to compare: 2.25 gives ".Update(2.25)".
        std::snprintf(text, sizeof(text), ".Update(%.2f)", double(time));
        gCalls.push_back(m_name + text);
    }
    void Finish() override { gCalls.push_back(m_name + ".Finish"); }

private:
    std::string m_name;
};

std::vector<std::string> TakeCalls()
{
    std::vector<std::string> calls;
    // Swapping with an empty list hands over the calls and clears the log in one step.
    calls.swap(gCalls);
    return calls;
}

// Records the scene-sound scales the cutscene asks for.
class ScaleRecordingSoundEngine : public CSoundEngine
{
public:
    void _SetSoundsScale(float scale, float fadeTime, bool apply2D, bool apply3D) override
    {
        char text[64];
        std::snprintf(text, sizeof(text), "scale %.1f over %.2f %d %d", double(scale), double(fadeTime),
                      apply2D, apply3D);
        posts.push_back(text);
    }
    std::vector<std::string> posts;
};

// Records what the cutscene asks of the game's camera.
class RecordingHost : public ICutsceneHost
{
public:
    void SetCameraFrame(CCamera&, const CameraFrame& frame) override { frames.push_back(frame); }
    void UpdateCameraView(CCamera&) override { ++viewUpdates; }
    void ScreenFade(CCamera&, const Vector& colour, bool fullScreen) override
    {
        fades.push_back(colour);
        lastFullScreen = fullScreen;
    }
    void SilenceAnimationSoundKeys(bool silenced) override { silencedKeys = silenced; }
    bool HideDialogText() override
    {
        // Counted before the answer, so a request that fails for want of a screen is counted too.
        ++subtitleHides;
        return hasScreen;
    }
    std::vector<CameraFrame> frames;
    int subtitleHides = 0;
    bool hasScreen = true;
    std::vector<Vector> fades;
    int viewUpdates = 0;
    bool lastFullScreen = false;
    bool silencedKeys = false;
};

// Clock ticks, 1000 to the second. Global because the clock source is a plain function without an
// object to read from.
int64_t gTicks = 0;
int64_t Counter()
{
    return gTicks;
}
} // namespace cutscenetimelinetest

using namespace cutscenetimelinetest;

class CutsceneTimelineTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        gCalls.clear();
        // The host is saved and put back, unlike the sound engine, which is simply cleared at the
        // end.
        m_savedHost = GetCutsceneHost();
        SetCutsceneHost(&host);
        SetObjectSoundEngine(&sound);
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        m_savedGlobals = gEngineGlobals.GlobalFeel;
        gEngineGlobals.GameDebugFeel = &debug;
        // With no Globals group the cutscene falls back on its own fade time, whatever settings
        // were loaded before.
        gEngineGlobals.GlobalFeel = nullptr;
        // Zeroed before the counter is installed, so the clock cannot start from an earlier test's
        // time.
        gTicks = 0;
        CGlobalTimer::SetCounterSource(&Counter, 1000);
    }
    void TearDown() override
    {
        CGlobalTimer::SetCounterSource(nullptr, 0);
        gEngineGlobals.GameDebugFeel = m_savedDebug;
        gEngineGlobals.GlobalFeel = m_savedGlobals;
        SetObjectSoundEngine(nullptr);
        SetCutsceneHost(m_savedHost);
        // The fade colour and the subtitle belong to all cutscenes, not to one object, and would
        // otherwise carry over into the next test.
        CCutscene::ScreenFadeColour() = Vector(0.0f, 0.0f, 0.0f, 0.0f);
        CCutsceneActionSpeech::ResetSpeechSubtitle();
        // The base goes last, in the reverse order of SetUp.
        ScriptHostFixture::TearDown();
    }

    // The clock moves to `seconds` after the time it had at 0.
    void ClockAt(float seconds) { gTicks = int64_t(double(seconds) * 1000.0 + 0.5); }

    RecordingHost host;
    ScaleRecordingSoundEngine sound;
    CGameDebugFeel debug;
    // A stand-in camera: the host only passes it on.
    CCamera* camera = reinterpret_cast<CCamera*>(&m_cameraStandIn);

private:
    ICutsceneHost* m_savedHost = nullptr;
    CGameDebugFeel* m_savedDebug = nullptr;
    CGlobalFeel* m_savedGlobals = nullptr;
    // Lends the camera pointer a non-null address. It is an int, so nothing may read a camera
    // through that pointer.
    int m_cameraStandIn = 0;
};

TEST_F(CutsceneTimelineTest, ActionsBeginUpdateAndFinishOnTheTimeline)
{
    struct Step
    {
        float time;
        bool monotonic;
        bool atEnd;
        std::vector<std::string> calls;
    };
    // The action spans 2 to 3 s, both ends included: at 2.0 it begins and updates in one step, at
    // 3.0 it still updates, and at 3.01 it finishes without a last update. A repeated time does
    // nothing. Going back to 2.5 is ignored while the time is said to be monotonic. At 3.5 the
    // action ends once, and the second closing update finds nothing left to finish.
    const Step steps[] = {
        {1.5f, true, false, {}},
        {2.0f, true, false, {"A.Begin(0)", "A.Update(2.00)"}},
        {2.0f, true, false, {}},
        {3.0f, true, false, {"A.Update(3.00)"}},
        {3.01f, true, false, {"A.Finish"}},
        {2.5f, true, false, {}},
        // Back in time: the first frame again; the action begins anew, nothing finishes.
        {2.5f - 0.25f, false, false, {"A.Begin(0)", "A.Update(2.25)"}},
        {3.5f, true, true, {"A.Finish"}},
        {3.5f, true, true, {}},
    };
    CCutscene cutscene(true);
    cutscene.AddAction(std::make_unique<RecordingAction>(&cutscene, "A", 2.0f, 1.0f));
    // The first update is not monotonic, which makes it a first frame. The action starts at 2 s,
    // so nothing is called yet.
    cutscene.Update(0.0f, nullptr, false, false);
    EXPECT_TRUE(TakeCalls().empty());
    for (const Step& step : steps)
    {
        cutscene.Update(step.time, nullptr, step.monotonic, step.atEnd);
        EXPECT_EQ(TakeCalls(), step.calls) << step.time;
    }

    // A jump over the whole action: it begins already over and finishes at once.
    CCutscene jump(true);
    jump.AddAction(std::make_unique<RecordingAction>(&jump, "B", 2.0f, 1.0f));
    jump.Update(0.0f, nullptr, false, false);
    jump.Update(10.0f, nullptr, true, false);
    // The step from 0 to 10 s leaps over 2 to 3 s. The action still gets its Begin and Finish, so
    // work done there is not lost, but no Update.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"B.Begin(1)", "B.Finish"}));
    EXPECT_EQ(jump.GetEndTime(), 10.0f) << "EndTime 0 ends at the timeline's length";
}

TEST_F(CutsceneTimelineTest, PassedOverActionsDoNotHoldTheResumeIndex)
{
    CCutscene cutscene(true);
    // Lasts from 0 to 10 s, and the next one from 0.5 to 10.5 s, so both are due at 1, 2 and 3 s
    // and only their flags keep them quiet.
    auto disabled = std::make_unique<RecordingAction>(&cutscene, "Off", 0.0f, 10.0f);
    disabled->Enabled = 0;
    cutscene.AddAction(std::move(disabled));
    auto notReady = std::make_unique<RecordingAction>(&cutscene, "NotReady", 0.5f, 10.0f);
    notReady->Ready = 0;
    cutscene.AddAction(std::move(notReady));
    cutscene.AddAction(std::make_unique<RecordingAction>(&cutscene, "Short", 1.0f, 0.5f));
    cutscene.AddAction(std::make_unique<RecordingAction>(&cutscene, "Long", 1.0f, 5.0f));
    cutscene.Update(0.0f, nullptr, false, false);
    cutscene.Update(1.0f, nullptr, true, false);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"Short.Begin(0)", "Short.Update(1.00)", "Long.Begin(0)",
                                                     "Long.Update(1.00)"}));
    // Short ended at 1.5 s, so it finishes here. Long runs until 6 s and goes on updating.
    cutscene.Update(2.0f, nullptr, true, false);
    cutscene.Update(3.0f, nullptr, true, false);
    EXPECT_EQ(TakeCalls(),
              (std::vector<std::string>{"Short.Finish", "Long.Update(2.00)", "Long.Update(3.00)"}))
        << "actions behind a passed-over one are begun once";
    // All four actions are behind the index, the two passed-over ones included. Had it stopped at
    // one of them, those after it would be gone through again as new.
    EXPECT_EQ(cutscene.ResumeIndex, 4);

    // The play mask passes over kinds it does not hold.
    CCutscene masked(true);
    // The action is due at 0.5 s, enabled and ready, so only the mask can hold it back.
    masked.PlayMask = 0x100;
    masked.AddAction(std::make_unique<RecordingAction>(&masked, "Masked", 0.0f, 1.0f));
    masked.Update(0.5f, nullptr, false, false);
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(CutsceneTimelineTest, SkippingFadesToBlackAndEndsEarly)
{
    CCutscene cutscene(true);
    // Started while the clock stands at 0, so clock times and cutscene times agree from here on.
    cutscene.Start(nullptr);
    ClockAt(4.0f);
    cutscene.UpdateFromClock(nullptr);
    EXPECT_EQ(cutscene.GetSkipFactor(), 0.0f);
    EXPECT_EQ(cutscene.GetRemainingSkipTime(4.0f), 0.0f) << "not skipping";
    cutscene.BeginSkip();
    EXPECT_FLOAT_EQ(cutscene.SkipStartTime, 4.0f);
    ClockAt(4.5f);
    // A second request must not move the start to 4.5 s, or repeated key presses would put off the
    // end.
    cutscene.BeginSkip();
    EXPECT_FLOAT_EQ(cutscene.SkipStartTime, 4.0f) << "the first skip counts";
    EXPECT_FLOAT_EQ(cutscene.UpdateFromClock(nullptr), 4.5f);
    // The fade lasts one second from 4 s: at 4.5 s half of it is done and half a second remains.
    EXPECT_FLOAT_EQ(cutscene.GetSkipFactor(), 0.5f);
    EXPECT_FLOAT_EQ(cutscene.GetRemainingSkipTime(4.5f), 0.5f);

    CCutscene::ScreenFadeColour() = Vector(1.0f, 0.5f, 0.0f, 0.2f);
    cutscene.ApplyScreenFade(camera);
    // Stops the test here if no fade came, as the next lines index the list.
    ASSERT_EQ(host.fades.size(), 1u);
    // Red goes from 1.0 to 1.0 * (1 - 0.5) = 0.5, while the alpha rises from 0.2 to the skip
    // factor, 0.5.
    EXPECT_FLOAT_EQ(host.fades[0].x, 0.5f) << "the colour darkens by the skip factor";
    EXPECT_FLOAT_EQ(host.fades[0].w, 0.5f);
    EXPECT_TRUE(host.lastFullScreen);

    ClockAt(5.0f);
    cutscene.UpdateFromClock(nullptr);
    EXPECT_EQ(cutscene.GetSkipFactor(), 1.0f);
    EXPECT_EQ(cutscene.GetRemainingSkipTime(5.0f), 0.0f);
    // With no fade colour of its own, the cutscene must still go fully black through the skip
    // alone.
    CCutscene::ScreenFadeColour() = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    cutscene.ApplyScreenFade(camera);
    ASSERT_EQ(host.fades.size(), 2u);
    EXPECT_EQ(host.fades[1].w, 1.0f) << "black at 5";

    // No visible fade: nothing is drawn.
    CCutscene plain(true);
    // An alpha of 0.001 counts as invisible, and this cutscene is not being skipped, so the count
    // of fades stays at 2.
    CCutscene::ScreenFadeColour() = Vector(1.0f, 1.0f, 1.0f, 0.001f);
    plain.ApplyScreenFade(camera);
    EXPECT_EQ(host.fades.size(), 2u);
}

TEST_F(CutsceneTimelineTest, SceneSoundsFadeAndComeBack)
{
    // Makes the cutscene report to the console, which the check of the printed line needs.
    debug.Report_Cutscene_actions = 1;
    CCutscene cutscene;
    cutscene.Start(nullptr);
    console.TakeLines();
    // Drops what Start itself posted, so that the list holds only the fades asked for below.
    sound.posts.clear();
    EXPECT_EQ(CCutscene::GetSceneSoundsFadeTime(), 0.3f) << "without the Globals group";
    cutscene.FadeOutSceneSounds();
    cutscene.FadeOutSceneSounds();
    // The two flags at the end are 2D and 3D: only 3D sounds are scaled. The second call does
    // nothing because SceneSoundsFaded is already set.
    EXPECT_EQ(sound.posts, (std::vector<std::string>{"scale 0.0 over 0.30 0 1"})) << "faded once";
    EXPECT_EQ(cutscene.SceneSoundsFaded, 1);
    const std::vector<ConsoleLine> faded = {{COLOR_WHITE, "Cutscene: save and fade scene sounds"}};
    EXPECT_EQ(console.TakeLines(), faded);

    CGlobalFeel globals;
    // The fade time is read at each request: the fade out took 0.3 s, and the return now takes 0.8
    // s.
    globals.Cutscene_scene_sounds_volume_fade = 0.8f;
    gEngineGlobals.GlobalFeel = &globals;
    cutscene.RestoreSceneSounds();
    EXPECT_EQ(sound.posts.back(), "scale 1.0 over 0.80 0 1");
    EXPECT_EQ(cutscene.SceneSoundsFaded, 0);
    gEngineGlobals.GlobalFeel = nullptr;

    // Sounds: enabling clears the animation sound keys' silence, disabling sets it.
    cutscene.EnableSounds(false);
    EXPECT_TRUE(host.silencedKeys);
    EXPECT_EQ(cutscene.SoundsEnabled, 0);
    cutscene.EnableSounds(true);
    EXPECT_FALSE(host.silencedKeys);

    // A dialog's cutscene leaves the scene sounds alone when it starts.
    sound.posts.clear();
    // True makes it a dialog's cutscene; the one above, built without it, is a scene's own.
    CCutscene dialog(true);
    dialog.Start(nullptr);
    EXPECT_TRUE(sound.posts.empty());
    // In the editing mode nothing is faded.
    gLua.Mode = 1;
    CCutscene editing;
    editing.FadeOutSceneSounds();
    EXPECT_TRUE(sound.posts.empty());
    // Set back because gLua outlives the test.
    gLua.Mode = 0;
}

TEST_F(CutsceneTimelineTest, TheHeaviestTrackMovesTheCamera)
{
    CCutscene cutscene(true);
    // The tracks must exist before keys and weights refer to them by index.
    cutscene.SetCameraTrackCount(2);
    auto addKey = [&](int32_t track, float start, float x, bool enabled)
    {
        auto key = std::make_unique<CCutsceneActionCameraCtrl>(&cutscene);
        key->StartTime = start;
        key->Track = track;
        key->Enabled = enabled ? 1 : 0;
        key->Frame.eye = CVector3(x, 0.0f, 0.0f);
        // A jump shows the key's frame unblended, so the eye's x tells exactly which key was used.
        key->Interpolation = CCutsceneActionCameraCtrl::kJump;
        cutscene.AddAction(std::move(key));
    };
    addKey(0, 0.0f, 1.0f, true);
    addKey(0, 1.0f, 2.0f, false);
    addKey(1, 0.0f, 10.0f, true);
    struct Case
    {
        float weight0;
        float weight1;
        float eyeX;
    };
    // At time 3 on track 0 the disabled key is looked past: the first key shows.
    float time = 3.0f;
    // On equal weights the lower track wins, whether both are 0 or 0.3, and shows x = 1. With 0
    // against 1 the second track wins and shows x = 10.
    for (const Case& c : {Case{0.0f, 0.0f, 1.0f}, Case{0.3f, 0.3f, 1.0f}, Case{0.0f, 1.0f, 10.0f}})
    {
        cutscene.SetCameraTrackWeight(0, c.weight0);
        cutscene.SetCameraTrackWeight(1, c.weight1);
        host.frames.clear();
        // Time has to move on, as a monotonic update at the same time does nothing. The cases run
        // at 4, 5 and 6 s.
        time += 1.0f;
        cutscene.Update(time, camera, true, false);
        // One frame for each update, though two tracks have keys: the lighter track sends nothing.
        ASSERT_EQ(host.frames.size(), 1u);
        EXPECT_EQ(host.frames[0].eye.x, c.eyeX) << c.weight0 << " " << c.weight1;
    }

    // A camera-frame action switches the track when it finishes.
    auto frame = std::make_unique<CCutsceneActionCameraFrame>(&cutscene);
    frame->StartTime = 5.0f;
    frame->Camera_track_number = 1;
    // Marks the action ready once its track is found; without this it would be passed over.
    frame->ResolveTargets();
    EXPECT_EQ(frame->Ready, 1);
    cutscene.AddAction(std::move(frame));
    // Starts from track 0, so that the switch to track 1 can be seen.
    cutscene.SelectCameraTrack(0);
    // The timeline stood at 6 s. This restart takes it back to 0, so that the next update passes
    // the action's start at 5 s.
    cutscene.Update(0.0f, camera, false, false);
    cutscene.Update(6.0f, camera, true, false);
    EXPECT_EQ(cutscene.GetCameraTrackWeight(1), 1.0f);
    // The switch also takes the weight from the other track, or the two could tie.
    EXPECT_EQ(cutscene.GetCameraTrackWeight(0), 0.0f);
    CCutsceneActionCameraFrame outside(&cutscene);
    // The two tracks are numbered 0 and 1, so 2 is the first number outside.
    outside.Camera_track_number = 2;
    outside.ResolveTargets();
    EXPECT_EQ(outside.Ready, 0) << "a track the cutscene lacks";
}

TEST_F(CutsceneTimelineTest, ASubtitleGoesAtItsHideTimeOrAtTheEnd)
{
    struct Case
    {
        const char* what;
        float time;
        bool monotonic;
        bool atEnd;
        bool hasScreen;
        bool hidden;
    };
    // The cutscene last stood at 3 s; the subtitle may go from 5 s on.
    const Case cases[] = {
        {"before its hide time", 4.0f, true, false, true, false},
        {"at its hide time", 5.0f, true, false, true, true},
        {"the closing update, early", 4.0f, true, true, true, true},
        {"an earlier closing time still hides", 2.0f, true, true, true, true},
        {"an earlier time alone does nothing", 2.0f, true, false, true, false},
        {"without a screen it stays", 6.0f, true, false, false, false},
    };
    for (const Case& c : cases)
    {
        CCutscene cutscene(true);
        cutscene.Update(0.0f, nullptr, false, false);
        cutscene.Update(3.0f, nullptr, true, false);
        // Set after the first frame, which would clear it. The subtitle is shared by all
        // cutscenes, so every case sets it anew.
        CCutsceneActionSpeech::Subtitle() = {true, 5.0f};
        host.subtitleHides = 0;
        host.hasScreen = c.hasScreen;
        cutscene.Update(c.time, nullptr, c.monotonic, c.atEnd);
        // Shown is cleared only when the host reports success, so with no screen the subtitle
        // stays marked as shown.
        EXPECT_EQ(CCutsceneActionSpeech::Subtitle().Shown, !c.hidden) << c.what;
        // One request where the subtitle is hidden and also where the screen is missing, since
        // that case is due at 6 s but refused. The others are not due and ask nothing.
        EXPECT_EQ(host.subtitleHides, c.hidden || !c.hasScreen ? 1 : 0) << c.what;
    }

    // The first frame forgets the subtitle without asking the screen.
    CCutscene cutscene(true);
    // The hide time of 50 s is far off, so only the first frame that Start runs can clear it.
    CCutsceneActionSpeech::Subtitle() = {true, 50.0f};
    host.subtitleHides = 0;
    host.hasScreen = true;
    cutscene.Start(nullptr);
    EXPECT_FALSE(CCutsceneActionSpeech::Subtitle().Shown);
    EXPECT_EQ(CCutsceneActionSpeech::Subtitle().HideTime, 0.0f);
    EXPECT_EQ(host.subtitleHides, 0);
    // Nothing shown: the screen is left alone.
    cutscene.Update(2.0f, nullptr, true, true);
    EXPECT_EQ(host.subtitleHides, 0);
}
