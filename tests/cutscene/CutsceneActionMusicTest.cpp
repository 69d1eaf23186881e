// The music action: the cutscene clock held until the track starts and re-based once to
// its play position, a start that fails or never comes, the volume envelope, the level
// music, the skip's fade-out, its chunks, display names and property list.
#include "cutscene/CutsceneActionMusic.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "cutscene/Cutscene.h"
#include "files/GameDebugFeel.h"
#include "files/GlobalFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "files/SchemaRegistry.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "platform/Input.h"
#include "render/RenderApi.h"
#include "scene/Camera.h"
#include "schemas/PropertySchemas.h"
#include "script/ScriptHostFixture.h"
#include "tests/cutscene/CutsceneBytes.h"
#include "tests/cutscene/CutsceneSoundRecorder.h"
#include "tests/cutscene/CutsceneVariables.h"
#include "tests/sound/SoundTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace cutsceneactionmusictest
{
int64_t gMusicTestTicks = 0;
int64_t MusicTestCounter()
{
    return gMusicTestTicks;
}

// Reports the music start the test sets: not yet, started at a time, or failed.
class MusicStartRecorder : public CutsceneSoundRecorder
{
public:
    MusicStartState GetMusicStart(CGameTime& startTime) const override
    {
        if (state != MusicStartState::Pending)
            startTime = started;
        return state;
    }
    // The track starts now, by the universal clock.
    void ReportStart()
    {
        state = MusicStartState::Started;
        started = gGlobalTimer.GetUniversalTime();
    }

    MusicStartState state = MusicStartState::Pending;
    CGameTime started;
};

// A game cutscene of 10 s whose music at 1 s waits for its track.
std::string ReadMusicCutscene(CCutscene& cutscene, const char*)
{
    cutscene.TimelineLength = 10.0f;
    cutscene.ShowUserInterface = 0;
    auto music = std::make_unique<CCutsceneActionMusic>(&cutscene);
    music->StartTime = 1.0f;
    music->SetLength(8.0f);
    CTextProperty::AssignText(music->music_file, "theme.ogg");
    music->ResolveTargets();
    cutscene.AddAction(std::move(music));
    return std::string();
}

void SetMusicKeys(KeyCurve& curve, std::initializer_list<std::pair<float, float>> keys)
{
    curve.RemoveAll();
    for (const auto& [time, value] : keys)
        curve.Append(CurveKey{time, value, 0});
}
} // namespace cutsceneactionmusictest

using cutsceneactionmusictest::gMusicTestTicks;
using cutsceneactionmusictest::MusicStartRecorder;
using cutsceneactionmusictest::MusicTestCounter;
using cutsceneactionmusictest::ReadMusicCutscene;
using cutsceneactionmusictest::SetMusicKeys;

class CutsceneActionMusicTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        m_savedGlobals = gEngineGlobals.GlobalFeel;
        gEngineGlobals.GameDebugFeel = &debug;
        gEngineGlobals.GlobalFeel = nullptr;
        m_savedFrameTime = gGlobalTimer.GetLastFrameTime();
        CGlobalTimer::SetCounterSource(&MusicTestCounter, 1000);
        ClockAt(0.0f);
        BuildPropertySchemas();
        cutscene.PlayedInGame = 1;
    }
    void TearDown() override
    {
        CGlobalTimer::SetCounterSource(nullptr, 0);
        gGlobalTimer.SetLastFrameTime(m_savedFrameTime);
        gEngineGlobals.GameDebugFeel = m_savedDebug;
        gEngineGlobals.GlobalFeel = m_savedGlobals;
        ScriptHostFixture::TearDown();
    }

    CCutsceneActionMusic& AddMusic(float start, float length, const char* file)
    {
        auto action = std::make_unique<CCutsceneActionMusic>(&cutscene);
        action->StartTime = start;
        action->SetLength(length);
        CTextProperty::AssignText(action->music_file, file);
        action->ResolveTargets();
        CCutsceneActionMusic& music = *action;
        cutscene.AddAction(std::move(action));
        return music;
    }
    // The clock moves to `seconds`, where a frame begins.
    static void ClockAt(float seconds)
    {
        gMusicTestTicks = int64_t(double(seconds) * 1000.0 + 0.5);
        gGlobalTimer.SetLastFrameTime(gGlobalTimer.GetUnpausedTime());
    }
    // A frame at `seconds`: the game advances the cutscene; answers the cutscene time the
    // frame played.
    float Frame(float seconds)
    {
        ClockAt(seconds);
        return cutscene.UpdateFromClock(nullptr);
    }
    // What the cutscene clock reads now.
    double CutsceneClock() const { return gGlobalTimer.GetGameTime().TimeDifference(cutscene.StartGameTime); }
    std::vector<std::string> TakeMusicCalls()
    {
        std::vector<std::string> calls = sound.CallsStartingWith("Music");
        sound.calls.clear();
        return calls;
    }

    MusicStartRecorder sound;
    CGameDebugFeel debug;
    CCutscene cutscene{true};

private:
    CGameDebugFeel* m_savedDebug = nullptr;
    CGlobalFeel* m_savedGlobals = nullptr;
    CGameTime m_savedFrameTime;
};

TEST_F(CutsceneActionMusicTest, ALateTrackHoldsTheClockThenReBasesItOnceToThePlayPosition)
{
    debug.Report_Cutscene_music_synch = 1;
    CCutsceneActionMusic& music = AddMusic(5.0f, 10.0f, "theme.OGG");
    cutscene.Start(nullptr);
    EXPECT_FLOAT_EQ(Frame(4.9f), 4.9f);
    EXPECT_TRUE(TakeMusicCalls().empty());

    EXPECT_FLOAT_EQ(Frame(5.0f), 5.0f);
    EXPECT_EQ(TakeMusicCalls(), (std::vector<std::string>{
                                    "MusicClear", "MusicPlay theme paused=0 volume=63 loop=1 1 -1 wait=0"}))
        << "the name is played without its ending, at the first key's volume";
    EXPECT_EQ(music.MusicState, CCutsceneActionMusic::kWaitingForStart);
    EXPECT_NEAR(CutsceneClock(), 5.001, 1e-4) << "held just after the action's start";
    for (const float clock : {5.1f, 5.2f, 5.3f, 5.4f})
    {
        EXPECT_NEAR(Frame(clock), 5.001f + 0.1f, 1e-3f);
        EXPECT_NEAR(CutsceneClock(), 5.001, 1e-4) << "still waiting at " << clock;
    }
    std::vector<ConsoleLine> lines = console.TakeLines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), ConsoleLine{COLOR_WHITE, "ActionMusic: Start playing theme"}),
        lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), ConsoleLine{COLOR_YELLOW, "Waiting for music"}),
              lines.end());

    // The sound thread starts the track 0.4 s late; the next frame comes 0.05 s after.
    sound.ReportStart();
    Frame(5.45f);
    EXPECT_NEAR(CutsceneClock(), 5.05, 1e-3) << "5 + the track's play position";
    EXPECT_EQ(music.MusicState, CCutsceneActionMusic::kSynchronised);
    lines = console.TakeLines();
    bool synced = false;
    for (const ConsoleLine& line : lines)
        synced = synced || line.text.rfind("Sync with music, ", 0) == 0;
    EXPECT_TRUE(synced);

    // Once: from now on the clock runs with the track.
    EXPECT_NEAR(Frame(5.6f), 5.2f, 1e-3f);
    EXPECT_NEAR(Frame(5.8f), 5.4f, 1e-3f);
    EXPECT_NEAR(CutsceneClock(), 5.4, 1e-3);

    // The end stops the track.
    TakeMusicCalls();
    Frame(16.0f);
    EXPECT_EQ(TakeMusicCalls(), (std::vector<std::string>{"MusicStop"}));
    EXPECT_EQ(music.MusicState, CCutsceneActionMusic::kIdle);
}

TEST_F(CutsceneActionMusicTest, TheEnvelopeSetsTheStartVolumeAndFadesTowardsEachKey)
{
    struct Case
    {
        std::vector<std::pair<float, float>> keys;
        float length;
        std::vector<float> frames;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {{{0.0f, 1.0f}, {10.0f, 0.2f}},
         10.0f,
         {0.1f, 0.2f},
         {"MusicClear", "MusicPlay theme paused=0 volume=63 loop=1 1 -1 wait=0", "MusicFadeVolume 12 9.900"}},
        // A frame jumping over a key sets the volume where the envelope is, then fades on.
        {{{0.0f, 0.5f}, {1.0f, 1.0f}, {2.0f, 0.2f}, {4.0f, 0.0f}},
         4.0f,
         {0.5f, 3.0f, 3.5f},
         {"MusicClear", "MusicPlay theme paused=0 volume=31 loop=1 1 -1 wait=0", "MusicFadeVolume 63 0.500",
          "MusicSetVolume 6", "MusicFadeVolume 0 1.000"}},
    };
    for (const Case& c : cases)
    {
        CCutscene played(true);
        played.PlayedInGame = 1;
        auto action = std::make_unique<CCutsceneActionMusic>(&played);
        action->SetLength(c.length);
        action->VolumeEnvelope.RemoveAll();
        for (const auto& [time, value] : c.keys)
            action->VolumeEnvelope.Append(CurveKey{time, value, 0});
        CTextProperty::AssignText(action->music_file, "theme");
        action->ResolveTargets();
        played.AddAction(std::move(action));
        ClockAt(0.0f);
        sound.ReportStart();
        sound.calls.clear();
        played.Start(nullptr);
        for (const float frame : c.frames)
        {
            ClockAt(frame);
            played.UpdateFromClock(nullptr);
        }
        EXPECT_EQ(TakeMusicCalls(), c.calls) << c.keys.size() << " keys";
    }
}

TEST_F(CutsceneActionMusicTest, LevelMusicIsOnlyFadedNeverPlayedReTimedOrStopped)
{
    CCutsceneActionMusic& music = AddMusic(1.0f, 4.0f, nullptr);
    music.Use_level_music = 1;
    SetMusicKeys(music.VolumeEnvelope, {{0.0f, 1.0f}, {4.0f, 0.5f}});
    EXPECT_STREQ(music.GetDisplayName(), "Music [LEVEL MUSIC]");
    cutscene.Start(nullptr);
    Frame(1.0f);
    EXPECT_EQ(music.MusicState, CCutsceneActionMusic::kSynchronised) << "nothing to wait for";
    EXPECT_NEAR(CutsceneClock(), 1.0, 1e-4) << "the clock is never re-based";
    Frame(2.0f);
    EXPECT_NEAR(CutsceneClock(), 2.0, 1e-4);
    EXPECT_EQ(TakeMusicCalls(), (std::vector<std::string>{"MusicFadeVolume 31 3.000"}));

    // A skip brings the level music back to full volume over what is left of the skip.
    cutscene.BeginSkip();
    Frame(2.5f);
    EXPECT_EQ(TakeMusicCalls(), (std::vector<std::string>{"MusicFadeVolume 63 0.500"}));
    EXPECT_EQ(music.MusicState, CCutsceneActionMusic::kSkipFading);
    Frame(2.7f);
    EXPECT_TRUE(TakeMusicCalls().empty()) << "one fade";

    // Finishing (and resetting) leaves the level music playing.
    Frame(6.0f);
    EXPECT_EQ(music.MusicState, CCutsceneActionMusic::kIdle);
    music.MusicState = CCutsceneActionMusic::kSynchronised;
    music.ResetTarget();
    EXPECT_TRUE(TakeMusicCalls().empty());

    // Setting the level music drops a file name.
    CTextProperty::AssignText(music.music_file, "theme.ogg");
    music.UpdateProperties();
    EXPECT_EQ(music.music_file, nullptr);
}

TEST_F(CutsceneActionMusicTest, ATrackThatNeverStartsOrFailsNoLongerHoldsTheCutscene)
{
    // Never reported: the clock is held for 2 s of game time, then follows the game clock.
    CCutsceneActionMusic& music = AddMusic(1.0f, 10.0f, "lost.ogg");
    cutscene.Start(nullptr);
    Frame(1.0f);
    for (const float clock : {1.5f, 2.0f, 2.5f, 3.0f})
    {
        Frame(clock);
        EXPECT_NEAR(CutsceneClock(), 1.001, 1e-4) << clock;
    }
    console.TakeLines();
    Frame(3.1f);
    EXPECT_NEAR(CutsceneClock(), 1.101, 1e-3) << "the cutscene goes on from where it was held";
    EXPECT_EQ(music.MusicState, CCutsceneActionMusic::kSynchronised);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].colour, COLOR_RED);
    EXPECT_NE(lines[0].text.find("has not started after 2.1 s"), std::string::npos) << lines[0].text;
    Frame(3.5f);
    EXPECT_NEAR(CutsceneClock(), 1.501, 1e-3);

    // A failed start holds nothing at all.
    CCutscene failing(true);
    failing.PlayedInGame = 1;
    auto action = std::make_unique<CCutsceneActionMusic>(&failing);
    action->StartTime = 0.5f;
    action->SetLength(5.0f);
    CTextProperty::AssignText(action->music_file, "missing.ogg");
    action->ResolveTargets();
    failing.AddAction(std::move(action));
    sound.state = MusicStartState::Failed;
    ClockAt(10.0f);
    failing.Start(nullptr);
    ClockAt(10.5f);
    failing.UpdateFromClock(nullptr);
    ClockAt(10.7f);
    EXPECT_NEAR(failing.UpdateFromClock(nullptr), 0.7f, 1e-3f);
    EXPECT_NEAR(gGlobalTimer.GetGameTime().TimeDifference(failing.StartGameTime), 0.7, 1e-3);
    const std::vector<ConsoleLine> failed = console.TakeLines();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].colour, COLOR_RED);
    EXPECT_NE(failed[0].text.find("Music [missing.ogg] did not start"), std::string::npos) << failed[0].text;
}

TEST_F(CutsceneActionMusicTest, SkippingEndsACutsceneWhoseTrackHasNotStarted)
{
    CCutsceneActionMusic& music = AddMusic(1.0f, 20.0f, "slow.ogg");
    cutscene.Start(nullptr);
    Frame(1.0f);
    Frame(1.2f);
    EXPECT_NEAR(CutsceneClock(), 1.001, 1e-4);
    cutscene.BeginSkip();
    TakeMusicCalls();
    // The game's per-frame step: the cutscene ends once the skip has no time left.
    float remaining = 1.0f;
    float clock = 1.2f;
    int frames = 0;
    while (remaining > 0.0f && frames < 100)
    {
        clock += 0.1f;
        const float played = Frame(clock);
        remaining = cutscene.GetRemainingSkipTime(played);
        ++frames;
    }
    EXPECT_GT(remaining, -1e-6f);
    EXPECT_LE(frames, 12) << "the skip's fade of 1 s runs on the game clock";
    EXPECT_EQ(music.MusicState, CCutsceneActionMusic::kSkipFading);
    const std::vector<std::string> calls = TakeMusicCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].rfind("MusicFadeVolume 0 ", 0), 0u) << calls[0] << ": the own track fades out";
}

TEST_F(CutsceneActionMusicTest, NothingPlaysInTheEditorOrForAnActionAlreadyOver)
{
    CCutsceneActionMusic& music = AddMusic(0.0f, 2.0f, "theme.ogg");
    cutscene.PlayedInGame = 0;
    cutscene.Start(nullptr);
    Frame(1.0f);
    EXPECT_EQ(music.MusicState, CCutsceneActionMusic::kIdle);
    EXPECT_TRUE(TakeMusicCalls().empty());

    cutscene.PlayedInGame = 1;
    music.Begin(true);
    EXPECT_EQ(music.MusicState, CCutsceneActionMusic::kIdle);
    music.Finish();
    EXPECT_TRUE(TakeMusicCalls().empty()) << "finishing an idle action stops nothing";

    // Without a length it is not ready; without a file or level music there is nothing.
    CCutsceneActionMusic empty(&cutscene);
    empty.ResolveTargets();
    EXPECT_EQ(empty.Ready, 0);
    EXPECT_STREQ(empty.GetDisplayName(), "Music [?]");
    empty.Begin(false);
    EXPECT_EQ(empty.MusicState, CCutsceneActionMusic::kIdle);
}

TEST_F(CutsceneActionMusicTest, ChunksCloneAndPropertyListKeepEveryField)
{
    CCutsceneActionMusic music(&cutscene);
    music.StartTime = 2.0f;
    music.SetLength(8.0f);
    CTextProperty::AssignText(music.music_file, "theme.ogg");
    music.Loop = 0;
    music.Use_level_music = 0;
    SetMusicKeys(music.VolumeEnvelope, {{0.0f, 0.5f}, {3.0f, 1.0f}, {8.0f, 0.25f}});
    EXPECT_EQ(music.GetKindFlags(), CUTSCENE_KIND_ACTION);
    EXPECT_TRUE(music.HasAdjustableLength());
    EXPECT_STREQ(music.GetTypeName(), "Music");
    EXPECT_STREQ(music.GetDisplayName(), "Music [theme.ogg]");
    EXPECT_STREQ(music.GetCurveName(0), "Volume");
    EXPECT_EQ(music.GetCurve(1), nullptr);

    const std::vector<uint8_t> bytes = cutscenebytes::WriteActionBytes(music);
    CCutsceneActionMusic read(&cutscene);
    EXPECT_EQ(cutscenebytes::ReadActionBytes(read, bytes), 0);
    EXPECT_EQ(read.StartTime, 2.0f);
    EXPECT_EQ(read.Length, 8.0f);
    EXPECT_STREQ(read.music_file, "theme.ogg");
    EXPECT_EQ(read.Loop, 0);
    ASSERT_EQ(read.VolumeEnvelope.GetCount(), 3);
    EXPECT_EQ(read.VolumeEnvelope[1].Time, 3.0f);
    EXPECT_EQ(read.VolumeEnvelope[2].Value, 0.25f);
    EXPECT_EQ(cutscenebytes::WriteActionBytes(read), bytes) << "written again, the same bytes";

    // Clone copies the name (its own text), the flags and the envelope.
    std::unique_ptr<CCutsceneAction> copy(music.Clone(nullptr));
    auto* clone = dynamic_cast<CCutsceneActionMusic*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->music_file, "theme.ogg");
    EXPECT_NE(clone->music_file, music.music_file);
    EXPECT_EQ(clone->Loop, 0);
    ASSERT_EQ(clone->VolumeEnvelope.GetCount(), 3);
    EXPECT_EQ(clone->VolumeEnvelope[1].Value, 1.0f);

    // A damaged envelope is refused with a reason.
    namespace kit = cutscenebytes;
    const std::vector<uint8_t> damaged =
        kit::AsBytes(kit::Chunk("AcDt", kit::Chunk("ENVs", kit::Value<int32_t>(5000))));
    CCutsceneActionMusic refused(&cutscene);
    EXPECT_EQ(cutscenebytes::ReadActionBytes(refused, damaged), -1);
    EXPECT_NE(refused.GetSerializeError(), nullptr);

    // The property list: the common variables, then the music's own, as text.
    const CPropertyList* list = music.GetPropertyList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(cutscenevariables::OwnVariableNames(list),
              (std::vector<std::string>{"music_file", "Loop", "Use_level_music"}));
}

TEST_F(CutsceneActionMusicTest, ATrackThatDoesNotLoopBoundsTheLength)
{
    TempFolder sounds{"sounds"};
    ASSERT_TRUE(sounds.Made());
    ASSERT_TRUE(gFileSystem.MountDirectory("sounds", sounds.Path().c_str()));
    WriteFileBytes(sounds.Path() / "short.ogg", soundtest::OggTone(2, 44100, 2.0));

    CCutsceneActionMusic music(&cutscene);
    music.SetLength(10.0f);
    CTextProperty::AssignText(music.music_file, "short.ogg");
    music.Preload();
    EXPECT_NEAR(music.SoundDuration, 2.0f, 0.01f);
    EXPECT_EQ(music.Length, 10.0f) << "a looping track keeps the length";
    music.Loop = 0;
    music.Preload();
    EXPECT_NEAR(music.Length, 2.0f, 0.01f);
    EXPECT_NEAR(music.VolumeEnvelope[1].Time, 2.0f, 0.01f) << "the envelope follows the length";

    // Editing: a new ".ogg" name measures the track; a name without it has no length.
    CCutsceneActionMusic edited(&cutscene);
    edited.SetLength(7.0f);
    CTextProperty::AssignText(edited.music_file, "SHORT.OGG");
    edited.UpdateProperties();
    EXPECT_NEAR(edited.Length, 2.0f, 0.01f);
    edited.SetLength(7.0f);
    CTextProperty::AssignText(edited.music_file, "short");
    edited.UpdateProperties();
    EXPECT_EQ(edited.SoundDuration, 0.0f);
    EXPECT_EQ(edited.Length, 7.0f);
    gFileSystem.UnmountDirectory("sounds");
}

TEST_F(CutsceneActionMusicTest, ReTimingRoundsToTheClocksTickAndRefusesWhatIsNotANumber)
{
    cutscene.Start(nullptr);
    ClockAt(2.0f);
    cutscene.ModifyStartTime(-5.001f, 5.0f);
    EXPECT_NEAR(CutsceneClock(), 5.001, 1e-9) << "5001 ticks, not 5000";
    EXPECT_EQ(cutscene.CurrentTime, 5.0f);
    EXPECT_EQ(cutscene.KeepTime, 1);

    console.TakeLines();
    cutscene.ModifyStartTime(std::numeric_limits<float>::quiet_NaN(), 7.0f);
    EXPECT_NEAR(CutsceneClock(), 5.001, 1e-9);
    EXPECT_EQ(cutscene.CurrentTime, 5.0f);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].colour, COLOR_RED);
}

TEST_F(CutsceneActionMusicTest, TheGameEndsASkippedCutsceneWhoseTrackNeverStarts)
{
    rCreateMatrixStacks();
    SetCurrentCamera(std::make_unique<GameCamera>(640, 480));
    const CCutscene::Reader savedReader = CCutscene::SetReader(&ReadMusicCutscene);
    {
        CGame game;
        game.PlayCutscene("music", nullptr);
        ASSERT_TRUE(game.IsCutsceneActive());
        float clock = 0.0f;
        auto frame = [&](float step)
        {
            clock += step;
            ClockAt(clock);
            game.UpdateCutscene();
        };
        for (int i = 0; i < 12; ++i)
            frame(0.1f);
        ASSERT_TRUE(game.IsCutsceneActive());
        EXPECT_NEAR(game.Cutscene->CurrentTime, 1.0f, 1e-3f) << "held at the music's start";

        game.Cutscene->Skippable = 1;
        game.Input.KeyState[platform::DIK_ESCAPE] = 0x80;
        frame(0.1f);
        game.Input.KeyState[platform::DIK_ESCAPE] = 0;
        int frames = 0;
        while (game.IsCutsceneActive() && frames < 40)
        {
            frame(0.1f);
            ++frames;
        }
        EXPECT_FALSE(game.IsCutsceneActive()) << "the skip ends the cutscene";
        EXPECT_LE(frames, 13) << "within the skip's second and the frame the end is held";
        const std::vector<std::string> calls = TakeMusicCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "MusicStop") << "the end stops the track";
    }
    CCutscene::SetReader(savedReader);
    DeleteCurrentCamera();
}
