// The running sound thread on a loopback device: its start delay and device set-up, the
// posts it drops, the wave table through its messages, the scene-load bracket and the 3D
// switch.
#include "core/ConsoleLogCapture.h"
#include "core/TwoSideLock.h"
#include "game/Game.h"
#include "sound/Reverb.h"
#include "sound/SoundStream.h"
#include "sound/SoundStub.h"
#include "tests/sound/SoundFixture.h"

#include <atomic>
#include <chrono>
#include <cstring>

using namespace soundtest;

namespace
{

// Every engine of this test program starts without the 3-second delay; the one test that
// checks the delay sets it back on its own engine.
const bool kShortStartDelay = (CSoundEngine::SetDefaultStartDelay(0), true);

size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

} // namespace

// Runs a real engine with its own thread. SetUp leaves the engine unstarted, so a test can still
// change the delay, the voice counts or the fault hook before it calls Start or StartAndInit.
class SoundThreadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kShortStartDelay);
        // The globals point at members of this fixture, so TearDown has to clear them before the
        // fixture is destroyed.
        gEngineGlobals.GameFeel = &m_game;
        gEngineGlobals.GameDebugFeel = &m_debug;
        ASSERT_TRUE(m_folder.Made());
        ASSERT_TRUE(gFileSystem.MountDirectory("sounds", m_folder.Path().c_str()));
        // The loopback device mixes on request into a caller's buffer, which lets a test measure
        // what would be heard.
        m_sound.Device.UseLoopback = true;
        m_sound.SetStartDelay(0);
        // A machine with few voices unless a test says otherwise.
        platform::SetSoundHardwareVoices(0, 0);
    }
    void TearDown() override
    {
        // Stopping comes first, so the thread is gone before its folder is unmounted and the
        // settings it may read are cleared. Tests that stopped the engine themselves pass through
        // here a second time.
        m_sound.Stop();
        gFileSystem.UnmountDirectory("sounds");
        gEngineGlobals.GameFeel = nullptr;
        gEngineGlobals.GameDebugFeel = nullptr;
        // -1 lifts the override, and the device's own counts apply again. The override and the
        // fault hook are global and would otherwise leak into the next test.
        platform::SetSoundHardwareVoices(-1, -1);
        platform::SetSoundFaultHook(nullptr);
        gGame.GameRunning = m_savedRunning;
        gGame.Loading.store(false);
    }

    // Brings the engine to the state most tests need. A failed ASSERT leaves just this helper, not
    // the calling test, which then goes on with an engine that is not ready.
    void StartAndInit()
    {
        m_sound.Start(0);
        // The wait has to come before InitSound, because a message posted before the thread has
        // started is dropped.
        WaitForSoundThreadStarted(5000);
        ASSERT_TRUE(gSoundThreadStarted.load());
        m_sound.InitSound(nullptr);
        // A pass wait may end with the pass just before the one that handles the message.
        Sync();
        ASSERT_TRUE(m_sound.IsSoundInitialized());
    }
    // Everything posted so far has been handled (code 40 is one the thread ignores).
    void Sync() { m_sound.PostCodeAndWait(40); }
    // Puts a file into the folder mounted as "sounds", so the engine finds it by its bare name.
    void Write(const std::string& name, const std::string& bytes)
    {
        WriteFileBytes(m_folder.Path() / name, bytes);
    }

    // Members are destroyed in reverse order: the engine goes first, while the folder, the
    // settings objects and the log capture still exist.
    ConsoleLogCapture m_log;
    CGameFeel m_game;
    CGameDebugFeel m_debug;
    TempFolder m_folder{"sounds"};
    CSoundEngine m_sound;
    // Read when the fixture is built, before a test can change the flag, and put back by TearDown.
    bool m_savedRunning = gGame.GameRunning;
};

TEST_F(SoundThreadTest, TheStartMessageIsHandledNoEarlierThanThreeSecondsAfterStart)
{
    m_sound.SetStartDelay(CSoundEngine::kStartDelayMs);
    // Taken before Start, so the measured time covers the whole delay. Just the lower bound is
    // checked, since a busy machine may take longer.
    const auto started = std::chrono::steady_clock::now();
    m_sound.Start(0);
    // Gives up after 2.5 seconds, half a second short of the delay, so the flag must still be
    // down. The second wait then covers the rest.
    WaitForSoundThreadStarted(2500);
    EXPECT_FALSE(gSoundThreadStarted.load());
    WaitForSoundThreadStarted(5000);
    EXPECT_TRUE(gSoundThreadStarted.load());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000));
}

// An injected clock passes the delay at once, but the thread still asks it for the whole
// delay before its first pass.
TEST_F(SoundThreadTest, TheStartDelayIsWaitedOnTheInjectedClockBeforeTheFirstPass)
{
    // Static because the callback captures nothing. startedDuringWait begins as true, so the last
    // check also fails if the callback is never called.
    static std::atomic<uint32_t> waited{0};
    static std::atomic<bool> startedDuringWait{true};
    waited.store(0);
    m_sound.SetStartDelay(CSoundEngine::kStartDelayMs);
    m_sound.SetStartDelayWait(
        [](uint32_t ms)
        {
            startedDuringWait.store(gSoundThreadStarted.load());
            // Adding up makes the check independent of whether the delay is asked for in one call
            // or in several slices.
            waited.fetch_add(ms);
        });
    m_sound.Start(0);
    WaitForSoundThreadStarted(5000);
    EXPECT_TRUE(gSoundThreadStarted.load());
    EXPECT_EQ(waited.load(), CSoundEngine::kStartDelayMs);
    EXPECT_FALSE(startedDuringWait.load());
    // The thread is stopped before its wait callback is taken away.
    m_sound.Stop();
    m_sound.SetStartDelayWait(nullptr);
}

TEST_F(SoundThreadTest, NineFreeVoicesOfEachKindMakeHardware3DAndEAXAvailable)
{
    // Both counts must be above 8. The middle case shows that nine 3D voices do not help while
    // there are eight 2D ones.
    const struct
    {
        int free3D;
        int free2D;
        bool available;
    } cases[] = {{8, 8, false}, {9, 8, false}, {9, 9, true}};
    for (const auto& c : cases)
    {
        platform::SetSoundHardwareVoices(c.free3D, c.free2D);
        // Cleared in every round, so a true value can only come from this start and not from an
        // earlier one.
        m_sound.Hardware3DAllowed.store(false);
        m_sound.HardwareEAXAllowed.store(false);
        StartAndInit();
        EXPECT_EQ(m_sound.Hardware3DAllowed.load(), c.available) << c.free3D << "/" << c.free2D;
        EXPECT_EQ(m_sound.HardwareEAXAllowed.load(), c.available) << c.free3D << "/" << c.free2D;
        m_sound.Stop();
        const std::string log = m_log.ReadLog();
        EXPECT_NE(log.find("Available 3D HW voices : " + std::to_string(c.free3D)), std::string::npos);
        EXPECT_NE(log.find("Available 2D HW voices : " + std::to_string(c.free2D)), std::string::npos);
    }
    // The log keeps growing over the rounds, so each line must appear once for each of the three
    // starts and stops.
    const std::string log = m_log.ReadLog();
    for (const char* line : {"Initializing sound", "Done with initializing sound", "release sound thread",
                             "Loaded Sound Data In Bytes: 0"})
        EXPECT_EQ(Count(log, line), 3u) << line;
}

TEST_F(SoundThreadTest, ADeviceThatCannotOpenEndsTheThreadButStillReportsTheStart)
{
    // The hook answers true for opening the device and false for other steps, so that one step
    // fails.
    platform::SetSoundFaultHook([](platform::SoundFault f) { return f == platform::SoundFault::OpenDevice; });
    m_sound.Start(0);
    WaitForSoundThreadStarted(5000);
    // The flag is raised on failure too. Without that, whoever waits for the start would sit out
    // the full timeout.
    EXPECT_TRUE(gSoundThreadStarted.load());
    EXPECT_FALSE(m_sound.IsRunning()) << "the thread no longer runs once the start is reported";
    EXPECT_FALSE(m_sound.RegisterWave("any.wav", false)) << "posts are dropped at once";
    // Must come back although no thread is left to handle the message.
    m_sound.InitSound(nullptr);
    EXPECT_FALSE(m_sound.IsSoundInitialized());
    EXPECT_NE(m_log.ReadLog().find("Couldn't create DirectSound. Error"), std::string::npos);
}

TEST_F(SoundThreadTest, PostsBeforeTheStartAndAfterTheStopAreDropped)
{
    auto check = [this](const char* when)
    {
        // Filled beforehand, so the empty string below proves that a refused call clears the
        // caller's buffer.
        char name[CSoundEngine::kMaxSoundFileName + 1] = "stale";
        EXPECT_FALSE(m_sound.RegisterWave("a.wav", false)) << when;
        EXPECT_FALSE(m_sound.GetWaveName(0, name)) << when;
        EXPECT_STREQ(name, "") << when;
        EXPECT_EQ(m_sound.GetWaveLength(0), -1.0f) << when;
        // A stub on the stack will do here, because the play is dropped and the stub never reaches
        // the thread.
        CSoundStub stub;
        EXPECT_EQ(m_sound.PlayWave(&stub, "a.wav", false, true, 1.0f, 0.0f, true, 0), -1) << when;
    };
    check("before the start");
    StartAndInit();
    m_sound.Stop();
    check("after the stop");
}

TEST_F(SoundThreadTest, NamesLongerThan256CharactersAreRefused)
{
    StartAndInit();
    // Made with new and never deleted here: once added, the stub belongs to the device, which
    // deletes it when RemoveStub is handled. The other tests that add a stub rely on the same
    // rule.
    CSoundStub* stub = new CSoundStub();
    m_sound.AddStub(stub);
    // 256 is the longest name that fits, and 257 is the first that does not.
    const std::string fits(256, 'n');
    const std::string tooLong(257, 'n');
    EXPECT_TRUE(m_sound.RegisterWave(fits.c_str(), false));
    EXPECT_FALSE(m_sound.RegisterWave(tooLong.c_str(), false));
    EXPECT_GE(m_sound.PlayWave(stub, fits.c_str(), false, true, 1.0f, 0.0f, true, 0), 0);
    EXPECT_EQ(m_sound.PlayWave(stub, tooLong.c_str(), false, true, 1.0f, 0.0f, true, 0), -1);
    m_sound.RemoveStub(stub);
    Sync();
    // The play found the entry made by RegisterWave, and the refused name added none. The entry
    // exists although there is no such file.
    EXPECT_EQ(m_sound.GetWaveCount(), 1);
    EXPECT_NE(m_log.ReadLog().find("256"), std::string::npos) << "the error names the limit";
}

TEST_F(SoundThreadTest, WavesAreFoundWithoutRegardToCaseAndSeparatelyFor3D)
{
    Write("Boom.wav", Wav(Tone(1, 44100, 0.5)));
    StartAndInit();
    // The starting values differ from -1, the answer for a failure, so an output left unwritten
    // would show.
    int32_t index = -2;
    float length = -2.0f;
    ASSERT_TRUE(m_sound.RegisterWave("Boom.wav", false, &index, &length));
    EXPECT_EQ(index, 0);
    EXPECT_FLOAT_EQ(length, 0.5f);
    ASSERT_TRUE(m_sound.RegisterWave("BOOM.WAV", false, &index, nullptr));
    EXPECT_EQ(index, 0);
    // The 3D flag is part of what identifies a wave, so the same file gets a second entry at index
    // 1.
    ASSERT_TRUE(m_sound.RegisterWave("boom.wav", true, &index, nullptr));
    EXPECT_EQ(index, 1);

    char name[CSoundEngine::kMaxSoundFileName + 1];
    EXPECT_TRUE(m_sound.GetWaveName(0, name));
    // The entry keeps the spelling of its first registration; the later "BOOM.WAV" does not
    // replace it.
    EXPECT_STREQ(name, "Boom.wav");
    // Two entries have the indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_FALSE(m_sound.GetWaveName(2, name));
    EXPECT_STREQ(name, "");
    EXPECT_FLOAT_EQ(m_sound.GetWaveLength(1), 0.5f);
    EXPECT_EQ(m_sound.GetWaveLength(2), -1.0f);
    EXPECT_EQ(m_sound.GetWaveLength(-1), -1.0f);
}

TEST_F(SoundThreadTest, AMissingWaveIsReportedOnceAndStaysUnavailable)
{
    // It has the RIFF mark but no WAVE mark after it, so the file is found and then fails to load.
    Write("broken.wav", "RIFF but not really a wave file at all, fifty bytes long");
    StartAndInit();
    CSoundStub* stub = new CSoundStub();
    m_sound.AddStub(stub);
    // The first failure marks the entry as unavailable, and later rounds neither try nor report it
    // again. Hence each message is counted exactly once below.
    for (int i = 0; i < 3; ++i)
    {
        m_sound.RegisterWave("gone.wav", false);
        m_sound.PlayWave(stub, "gone.wav", false, true, 1.0f, 0.0f, true, 0);
        m_sound.RegisterWave("broken.wav", false);
        m_sound.RegisterWave("../outside.wav", false);
    }
    m_sound.RemoveStub(stub);
    Sync();
    const std::string log = m_log.ReadLog();
    EXPECT_EQ(Count(log, "Wave file 'gone.wav' not exists"), 1u);
    // The log may hold the angle brackets escaped or plain, so both spellings are counted and
    // their sum must be one.
    EXPECT_EQ(Count(log, "Load wave failed &lt;broken.wav&gt; LoadReturned -1") +
                  Count(log, "Load wave failed <broken.wav> LoadReturned -1"),
              1u);
    EXPECT_EQ(Count(log, "Wave file '../outside.wav' not exists"), 1u);
    EXPECT_EQ(m_sound.GetWave(0).State, WaveEntry::kUnavailable);
    EXPECT_EQ(m_sound.Device.Sources.size(), 0u);
}

TEST_F(SoundThreadTest, RuntimeRegistrationIsReportedOnlyWhileTheGameRunsOutsideALoad)
{
    Write("a.wav", Wav(Tone(1, 22050, 0.1)));
    Write("b.wav", Wav(Tone(1, 22050, 0.1)));
    StartAndInit();
    gGame.GameRunning = true;
    gGame.Loading.store(true);
    m_sound.RegisterWave("a.wav", false);
    // Makes sure a.wav is handled while the load flag is still up, before the next line lowers it.
    Sync();
    gGame.Loading.store(false);
    m_sound.RegisterWave("b.wav", true);
    Sync();
    const std::string log = m_log.ReadLog();
    EXPECT_EQ(log.find("Runtime sound registration: a.wav"), std::string::npos);
    EXPECT_NE(log.find("Runtime sound registration: b.wav 3D(1)"), std::string::npos);
}

TEST_F(SoundThreadTest, TheSceneLoadBracketReleasesDuplicatesAndPurgesWavesNobodyAskedFor)
{
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        Write(name, Wav(Tone(1, 44100, 1.0)));
    StartAndInit();
    CSoundStub* stub = new CSoundStub();
    m_sound.AddStub(stub);
    // Played in this order, the waves get the indexes 0, 1 and 2 that the checks below use.
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        EXPECT_GE(m_sound.PlayWave(stub, name, true, true, 1.0f, 0.0f, true, 0), 0);
    m_sound.MarkWaveUsed(0); // not marked: nothing changes
    Sync();
    EXPECT_EQ(m_sound.Device.Sources.size(), 6u) << "three samples and three playing duplicates";
    EXPECT_EQ(m_sound.GetWave(0).State, WaveEntry::kLoaded);

    // The order matters: updates stop, the duplicates go, every wave is marked, the new scene
    // registers what it needs, and only then are the waves still marked deleted.
    m_sound.SuspendUpdates();
    m_sound.ReleaseAllDuplicates();
    m_sound.MarkAllWavesUnused();
    EXPECT_FALSE(m_sound.UpdatesEnabled.load()) << "both pass waits finished before the next post";
    // Asking for b.wav again takes its mark away, so the purge drops a.wav and c.wav and keeps
    // this one.
    m_sound.RegisterWave("b.wav", false);
    m_sound.DeleteUnusedWaves();
    m_sound.ResumeUpdates();
    Sync();
    EXPECT_TRUE(m_sound.UpdatesEnabled.load());
    EXPECT_EQ(m_sound.Device.Sources.size(), 1u);
    EXPECT_EQ(m_sound.GetWave(0).State, WaveEntry::kNotLoaded);
    EXPECT_EQ(m_sound.GetWave(1).State, WaveEntry::kLoaded);
    EXPECT_EQ(m_sound.GetWave(2).State, WaveEntry::kNotLoaded);
    EXPECT_EQ(stub->Sources, nullptr);

    // Only b.wav is still loaded, so the first call marks one wave. The second finds it already
    // marked and reports zero.
    m_sound.MarkAllWavesUnused();
    m_sound.MarkAllWavesUnused();
    m_sound.RemoveStub(stub);
    Sync();
    const std::string log = m_log.ReadLog();
    EXPECT_NE(log.find("3 sounds marked"), std::string::npos);
    // Purged waves keep their entries, which is why the array still has three and indexes held
    // elsewhere stay valid.
    EXPECT_NE(log.find("2 sounds deleted, 1 left, 3 array size"), std::string::npos);
    EXPECT_NE(log.find("1 sounds marked"), std::string::npos);
    EXPECT_NE(log.find("0 sounds marked"), std::string::npos);
}

// The scene loader releases the duplicates before every load; a dialog line streaming at
// that moment plays on with its pending count.
TEST_F(SoundThreadTest, ReleasingDuplicatesBeforeALoadLeavesSpeechPlaying)
{
    Write("loop.wav", Wav(Tone(1, 44100, 1.0)));
    Write("line.ogg", OggTone(1, 22050, 3.0));
    StartAndInit();
    CSoundStub* stub = new CSoundStub();
    m_sound.AddStub(stub);
    EXPECT_GE(m_sound.PlayWave(stub, "loop.wav", true, true, 1.0f, 0.0f, true, 0), 0);
    // The caller raises the count before it posts the line, and the sound side lowers it when the
    // line is over.
    stub->PendingSpeech.store(1);
    m_sound.PlaySpeech("line.ogg", &stub->PendingSpeech, stub, false, 63, 1, 0);
    Sync();
    ASSERT_EQ(m_sound.Device.Sources.size(), 2u) << "a sample and its playing duplicate";
    ASSERT_NE(m_sound.Device.SpeechStreams, nullptr);
    // Kept to compare addresses later: the same stream must still be there, not a new one started
    // in its place.
    const CSpeechStream* line = m_sound.Device.SpeechStreams;

    m_sound.ReleaseAllDuplicates();
    Sync();
    EXPECT_EQ(m_sound.Device.Sources.size(), 1u) << "the duplicate is gone, the sample stays";
    EXPECT_EQ(m_sound.Device.SpeechStreams, line) << "the dialog line is not cut";
    EXPECT_EQ(stub->PendingSpeech.load(), 1);

    // The stream was given the address of a count inside the stub, so it is stopped before the
    // stub is removed and deleted.
    m_sound.StopSpeech(stub);
    m_sound.RemoveStub(stub);
    Sync();
    EXPECT_EQ(m_sound.Device.SpeechStreams, nullptr);
}

// Without an override the counts are the mixer's own source limits: the started engine
// allows positioned sound and reverb, and a sound right of the listener is heard on the right.
TEST_F(SoundThreadTest, TheDevicesOwnVoiceCountsSwitchOnPositionedSoundAndReverb)
{
    // Lifts the 0/0 override from SetUp. This has to happen before the start, when the voices are
    // counted.
    platform::SetSoundHardwareVoices(-1, -1);
    m_game.Enabled_3D_sound = 1;
    m_game.Enabled_EAX = 1;
    Write("mono.wav", Wav(Tone(1, 44100, 1.0)));
    StartAndInit();
    EXPECT_TRUE(m_sound.Hardware3DAllowed.load());
    EXPECT_TRUE(m_sound.HardwareEAXAllowed.load());
    EXPECT_TRUE(m_sound.IsHardware3d());
    EXPECT_NE(m_sound.Device.EAXManager, nullptr) << "the reverb rooms have a manager";
    const platform::SoundDevice* device = m_sound.Device.GetPlatformDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_GT(device->GetFree3DVoices(), 8);
    EXPECT_GT(device->GetFree2DVoices(), 8);
    const std::string log = m_log.ReadLog();
    EXPECT_NE(log.find("Available 3D HW voices : " + std::to_string(device->GetFree3DVoices())),
              std::string::npos);
    EXPECT_NE(log.find("Available 2D HW voices : " + std::to_string(device->GetFree2DVoices())),
              std::string::npos);

    CSoundStub* stub = new CSoundStub();
    stub->Range = 50.0f;
    stub->SmallRangePercent = 10.0f;
    // Three units along x from a listener at the origin with an identity matrix, which is to the
    // listener's right.
    stub->SetPosition(CVector3(3.0f, 0.0f, 0.0f));
    m_sound.AddStub(stub);
    m_sound.SetListener(Matrix::IDENTITY, Vector(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_GE(m_sound.PlayWave(stub, "mono.wav", true, false, 1.0f, 0.0f, true, 0), 0);
    Sync();
    ASSERT_EQ(m_sound.Device.Sources.size(), 2u);
    std::vector<int16_t> mix(4096 * 2, 0);
    // The second call overwrites this first block, so the levels are measured after the mixer has
    // run for 1024 frames.
    ASSERT_TRUE(m_sound.Device.GetPlatformDevice()->RenderSamples(mix.data(), 1024));
    ASSERT_TRUE(m_sound.Device.GetPlatformDevice()->RenderSamples(mix.data(), 4096));
    // Root mean square of one channel of the interleaved stereo mix: 0 is left, 1 is right. Half
    // of the 8192 values belong to each, so the sum is divided by 4096.
    const auto rms = [&mix](int channel)
    {
        double sum = 0.0;
        for (size_t i = size_t(channel); i < mix.size(); i += 2)
            sum += double(mix[i]) * mix[i];
        return std::sqrt(sum / double(mix.size() / 2));
    };
    EXPECT_GT(rms(1), 300.0) << "the positioned sound is heard";
    EXPECT_GT(rms(1), rms(0) * 1.5) << "and heard on the right";
    m_sound.RemoveStub(stub);
    Sync();
}

TEST_F(SoundThreadTest, SwitchingTo3DRebuildsTheBuffersAndRestartsWhatPlayed)
{
    Write("loop.wav", Wav(Tone(1, 44100, 1.0)));
    // Nine of each kind is the smallest count that allows hardware 3D; with the fixture's 0/0 it
    // would stay disallowed.
    platform::SetSoundHardwareVoices(9, 9);
    StartAndInit();
    CSoundStub* stub = new CSoundStub();
    m_sound.AddStub(stub);
    m_sound.PlayWave(stub, "loop.wav", true, false, 1.0f, 0.0f, true, 0);
    Sync();
    ASSERT_EQ(m_sound.Device.Sources.size(), 2u);
    m_sound.Switch3DHardwareOn();
    Sync();
    EXPECT_TRUE(m_sound.Sound3D.load());
    EXPECT_EQ(m_game.Enabled_3D_sound, 1);
    // Still the sample and its duplicate, in that order, so index 1 is the one that was playing.
    ASSERT_EQ(m_sound.Device.Sources.size(), 2u);
    EXPECT_TRUE(m_sound.Device.Sources[1]->Playing) << "the looping duplicate plays again";
    EXPECT_TRUE(m_sound.Device.Sources[1]->HasBuffer());
    // 3D is already on, so this call must do nothing. The single log line counted at the end
    // proves it.
    m_sound.Switch3DHardwareOn();
    m_sound.PostCodeAndWait(90); // codes above 81 change nothing
    m_sound.RemoveStub(stub);
    Sync();
    EXPECT_EQ(Count(m_log.ReadLog(), "SoundEngine: 3D sound (1)"), 1u);
}

// Switching EAX off on the game thread leaves the device to the sound thread, which puts
// the reverb back to room 0 at the generic level then in force.
TEST_F(SoundThreadTest, SwitchingEAXOffPutsTheDeviceBackToRoomZeroOnTheSoundThread)
{
    platform::SetSoundHardwareVoices(9, 9);
    StartAndInit();
    m_sound.SwitchEAXOn();
    ASSERT_TRUE(m_sound.IsEAXOn());
    platform::SoundReverbProperties now;
    ASSERT_TRUE(m_sound.Device.GetPlatformDevice()->GetReverb(&now));
    ASSERT_EQ(now.Room, -1670);
    m_sound._SetEAXGenericRoomLevel(-800);
    Sync();
    ASSERT_TRUE(m_sound.Device.GetPlatformDevice()->GetReverb(&now));
    EXPECT_EQ(now.Room, -1670) << "a new generic level alone does not touch the device";

    m_sound.SwitchEAXOff();
    // Checked before the Sync: the flag falls at once on the calling thread, while the device
    // follows on the sound thread.
    EXPECT_FALSE(m_sound.IsEAXOn());
    Sync();
    ASSERT_TRUE(m_sound.Device.GetPlatformDevice()->GetReverb(&now));
    EXPECT_EQ(now.Room, -800);
    platform::SoundReverbProperties roomZero;
    // Builds the expected reverb with the level set above, so a reset using the old level of -1670
    // would fail.
    FillReverbPreset(&roomZero, 0, -800);
    uint8_t want[platform::kSoundReverbRecordBytes];
    uint8_t got[platform::kSoundReverbRecordBytes];
    // The byte records are compared rather than the structs, so padding between fields cannot
    // disturb the result.
    roomZero.Write(want);
    now.Write(got);
    EXPECT_EQ(std::memcmp(want, got, sizeof(want)), 0);
}

// Without reverb support there is no room to reset: the switch clears the flag only.
TEST_F(SoundThreadTest, SwitchingEAXOffWithoutReverbSupportLeavesTheDeviceAlone)
{
    // Eight 3D voices are one too few, so the engine starts without a reverb manager.
    platform::SetSoundHardwareVoices(8, 9);
    StartAndInit();
    ASSERT_EQ(m_sound.Device.EAXManager, nullptr);
    m_sound.SwitchEAXOff();
    Sync();
    platform::SoundReverbProperties now;
    EXPECT_FALSE(m_sound.Device.GetPlatformDevice()->GetReverb(&now));
    EXPECT_FALSE(m_sound.IsEAXOn());
}

// Channels outside 0..3 scale channel 0 (scripts reach this same call).
TEST_F(SoundThreadTest, ChannelScalesOutsideTheFourChannelsGoToChannelZero)
{
    StartAndInit();
    // Every case has a value of its own. Channel 0 is hit three times, and a scale left from an
    // earlier case could not pass for the new one.
    const struct
    {
        int32_t channel;
        float value;
        int32_t scaled;
    } cases[] = {{2, 0.5f, 2}, {-1, 0.25f, 0}, {4, 0.75f, 0}, {3, 0.125f, 3}, {1000, 0.375f, 0}};
    for (const auto& c : cases)
    {
        m_sound._SetAudioChannelVolumeScale(c.channel, c.value, 0.0f);
        Sync();
        EXPECT_FLOAT_EQ(m_sound.Device.GetChannelScale(c.scaled), c.value) << "channel " << c.channel;
    }
    EXPECT_FLOAT_EQ(m_sound.Device.GetChannelScale(1), 1.0f) << "untouched";
}

TEST_F(SoundThreadTest, StatisticsListTheStubsWithTheirSources)
{
    Write("hum.wav", Wav(Tone(1, 44100, 1.0)));
    StartAndInit();
    CSoundStub* stub = new CSoundStub();
    m_sound.AddStub(stub);
    // Played at half volume, which the statistics show as (0.50).
    m_sound.PlayWave(stub, "hum.wav", true, true, 0.5f, 0.0f, true, 0);
    m_sound._ReportStatistics();
    m_sound.PrintStats();
    m_sound.RemoveStub(stub);
    Sync();
    const std::string log = m_log.ReadLog();
    // One second of 44100 mono samples at two bytes each makes 88200. The playing duplicate does
    // not add to it. The arrow is looked for in its escaped form, as the log holds it.
    for (const char* line :
         {"Sound engine statistics", "Number of binded waves: 1", "Total data length: 88200",
          "Currently processed stubs and sources:", "unknown", "-&gt; hum.wav (0.50)", "Stubs 1, sources 1",
          "Loaded Sound Data In Bytes: 88200"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(m_sound.Device.Sources.size(), 1u) << "the removed stub's looping sound was released";
}

TEST_F(SoundThreadTest, DeviceResultCodesAreLoggedAsText)
{
    CSoundEngine::LogDirectSoundError(platform::DSERR_BADFORMAT);
    // Only this code's text is checked; the unknown code after it just has to be accepted.
    CSoundEngine::LogDirectSoundError(12345);
    const std::string log = m_log.ReadLog();
    EXPECT_NE(log.find("The specified wave format is not supported."), std::string::npos);
}

TEST(SoundListener, TheListenerIsStoredEveryFrameAndCountsItsChanges)
{
    // A bare device that was never opened, with no engine or thread, so storing the listener is
    // tested by itself.
    CSoundDevice device;
    const int32_t before = device.GetListener().ChangeCounter;
    Matrix camera = Matrix::IDENTITY;
    // One changed cell tells the stored matrix apart from the identity.
    camera.m[0][2] = 1.0f;
    device.SetListener(camera, Vector(-1000.0f, -1000.0f, -1000.0f, 1.0f), 0.5f);
    const SoundListenerState state = device.GetListener();
    EXPECT_EQ(state.ChangeCounter, before + 1);
    EXPECT_FLOAT_EQ(state.Position.x, -1000.0f);
    EXPECT_FLOAT_EQ(state.ListenerMatrix.m[0][2], 1.0f);
    EXPECT_FLOAT_EQ(state.TimeScale, 0.5f);
    device.CommitListener(); // no device and no mixer listener: nothing to commit
    EXPECT_FALSE(device.HasListener);
}

TEST_F(SoundThreadTest, OneFramesPostsAreHandledTogetherInPostingOrder)
{
    for (const char* name : {"first.wav", "second.wav", "third.wav"})
        Write(name, Wav(Tone(1, 22050, 0.1)));
    StartAndInit();
    const auto posted = std::chrono::steady_clock::now();
    for (const char* name : {"first.wav", "second.wav", "third.wav"})
        EXPECT_TRUE(m_sound.RegisterWave(name, false));
    // Uses index 1 before the thread has reported it. That works because messages are handled in
    // posting order, so second.wav gets the second entry.
    m_sound.MarkWaveUnused(1);
    m_sound.PostCode(41);
    m_sound.PostCode(42);
    char name[CSoundEngine::kMaxSoundFileName + 1];
    // This call waits for an answer, so when it returns everything posted before it has been
    // handled too.
    ASSERT_TRUE(m_sound.GetWaveName(2, name));
    // The limit covers all the posts together, so a separate long wait for each would break it.
    EXPECT_LT(std::chrono::steady_clock::now() - posted, std::chrono::milliseconds(500));
    EXPECT_STREQ(name, "third.wav");
    EXPECT_EQ(m_sound.GetWave(0).State, WaveEntry::kLoaded);
    EXPECT_EQ(m_sound.GetWave(1).State, WaveEntry::kMarked) << "the mark came after the registration";
    EXPECT_EQ(m_sound.GetWaveCount(), 3) << "codes 41 and 42 change nothing";
}

TEST_F(SoundThreadTest, SpeechReferencesAreTakenAndReturnedUnderTheLockOfBothSides)
{
    // Never added to the device, so it stays the test's own and can live on the stack.
    CSoundStub stub;
    stub.AddSpeechReference();
    m_sound.PlaySpeech("talk.ogg", &stub.PendingSpeech, &stub, false, 63, 0, 0);
    EXPECT_FALSE(stub.IsSpeechPlaying()) << "a dropped post returns the reference at once";

    StartAndInit();
    // Two references are taken and one line is posted. No talk.ogg was written, so the thread
    // gives one back, 2 - 1 = 1, and the explicit call below returns the other.
    stub.AddSpeechReference();
    stub.AddSpeechReference();
    m_sound.PlaySpeech("talk.ogg", &stub.PendingSpeech, &stub, false, 63, 0, 0);
    Sync();
    EXPECT_EQ(stub.PendingSpeech.load(), 1) << "the thread returns the one it cannot start";
    m_sound.LowerSpeechReference(&stub.PendingSpeech);
    EXPECT_FALSE(stub.IsSpeechPlaying());
    // Neither side's request bit may be left set, or the other side could be kept waiting for the
    // lock.
    EXPECT_EQ(gSoundEngineLock.GetFlags() & (CTwoSideLock::kFirstWants | CTwoSideLock::kSecondWants), 0)
        << "both sides were let go";
}
