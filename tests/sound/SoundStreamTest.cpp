// Streamed music and speech on the loopback device: stream volumes, the speech meter, the end
// and loop of tracks, the four-slot music stack, speech requests and their pending counts,
// and the reverb rooms and occlusion the 3D sound takes.
#include "sound/SoundStream.h"
#include "sound/Reverb.h"
#include "tests/sound/SoundFixture.h"

#include "core/GlobalTimer.h"
#include "files/GlobalFeel.h"

#include <cmath>
#include <cstring>
#include <string>

using namespace soundtest;

// Drives the sound engine from the test itself. No sound thread runs, so the music methods called
// directly act at once, while those with the `_Music_` prefix would post to a thread and here post
// nothing. Time moves on for the streams when a test renders frames and then runs a finish or
// refill pass by hand.
class SoundStreamTest : public SoundFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, because the lines after it build on the engine it
        // prepares. Initialised is set last by hand, since MusicPlay with it false creates no
        // stream.
        SoundFixture::SetUp();
        gEngineGlobals.GlobalFeel = &m_globals;
        m_engine.Initialised.store(true);
    }
    void TearDown() override
    {
        // Streams go before the base fixture is torn down, so that no track or speech line is left
        // over for the next test.
        m_engine.MusicClear();
        m_engine.Device.DeleteSpeechStreams();
        m_engine.Initialised.store(false);
        // The global pointer is cleared because m_globals dies with this fixture object and would
        // leave it dangling.
        gEngineGlobals.GlobalFeel = nullptr;
        SoundFixture::TearDown();
    }

    // Renders a pass's worth of sound and runs the stream pass, n times.
    void Passes(int n, int frames = 4410)
    {
        // Rendering comes before the pass, so the pass sees play positions that have already
        // moved. The default of 4410 frames is a tenth of a second at 44100 Hz.
        for (int i = 0; i < n; ++i)
        {
            Render(frames);
            m_engine.Device.RefillStreamedSources();
        }
    }

    // The engine reaches this object through a raw pointer set in SetUp, so it has to live as long
    // as the test runs.
    CGlobalFeel m_globals;
};

TEST_F(SoundStreamTest, StreamVolumeIsClampedAndScaledByTheSetting)
{
    Write("theme.ogg", OggTone(2, 44100, 0.6));
    CSoundStream* stream = m_engine.Device.CreateMusicStream("theme.ogg");
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->Buffer);
    // Stream volumes run from 0 to 63, so 64 is cut to 63. The buffer's own scale counts down from
    // full volume, which is why 0 there means loudest.
    stream->SetVolume(64);
    EXPECT_EQ(stream->Volume, 63);
    EXPECT_EQ(stream->Buffer->GetVolume(), 0) << "full volume with Music_volume 63";
    stream->SetVolume(-5);
    EXPECT_EQ(stream->Volume, 0);
    // The setting scales what is sent and not what was asked for: 63 * 31.5 / 63 = 31.5, cut to 31
    // in LastVolumeSent, while Volume keeps the unscaled request.
    m_game.Music_volume = 31.5f;
    stream->SetVolume(63);
    EXPECT_EQ(stream->LastVolumeSent, 31);
    // The buffer level is worked out from the whole number 31 and not from 31.5, so the expected
    // value has to start from 31 / 63 as well.
    EXPECT_EQ(stream->Buffer->GetVolume(),
              static_cast<int>(CSoundEngine::LinearToBufferVolume(31.0f / 63.0f)));
    // This stream came straight from the device and was never made the current music, so
    // MusicClear does not know it and the test has to delete it.
    delete stream;
}

TEST_F(SoundStreamTest, SpeechMeterMakesOneEntryPerTenthOfASecond)
{
    Write("line.ogg", OggTone(1, 22050, 2.0));
    CSpeechStream* stream = m_engine.Device.CreateSpeechStream("line.ogg", false, true);
    ASSERT_NE(stream, nullptr);
    // BufferSize counts bytes and a mono 16-bit frame takes two of them, hence the division.
    const uint32_t frames = stream->BufferSize / 2;
    stream->Refill(true);
    stream->Refill(true);
    // At 22050 Hz a tenth of a second is 2205 frames. Two refills give 2 * frames, and the integer
    // division leaves out a tenth that is not yet complete. With 11025 frames per refill, for
    // example, that would be 22050 / 2205 = 10 entries.
    EXPECT_EQ(stream->EntriesMade, static_cast<int32_t>(2 * frames / 2205));
    EXPECT_GT(stream->Entries[0].Level, 0.1f) << "a loud tone moves the lips";
    // Entry n carries the time n * 0.1 s from the start of the line, so entry 1 stands at 0.1.
    EXPECT_FLOAT_EQ(stream->Entries[1].Time, 0.1f);
    delete stream;
}

TEST_F(SoundStreamTest, ATrackThatDoesNotLoopPlaysSilenceAfterItsEnd)
{
    Write("short.ogg", OggTone(2, 44100, 0.3));
    m_engine.MusicPlay("short.ogg", false, 63, false, true, -1);
    CSoundStream* stream = m_engine.CurrentMusic;
    ASSERT_NE(stream, nullptr);
    EXPECT_GT(Rms(Render(4410), 0), 500.0) << "the track plays";
    // Twenty rounds of 4410 frames are two seconds at 44100 Hz, well past the 0.3 s the track
    // lasts, so the finish pass has many chances to see the end.
    for (int i = 0; i < 20; ++i)
    {
        Render(4410);
        m_engine.FinishMusicStreams();
    }
    EXPECT_TRUE(stream->Ended);
    EXPECT_TRUE(stream->Buffer->IsPlaying()) << "the buffer keeps playing silence";
    EXPECT_LT(Rms(Render(22050), 0), 1.0);
    // An ended track stays the current music and is not deleted. Code that wants to know whether
    // it is over has to look at Ended, not at the pointer or at the buffer's playing state.
    EXPECT_EQ(m_engine.CurrentMusic, stream);
}

TEST_F(SoundStreamTest, ALoopingTrackGoesOnWithItsLoopFile)
{
    Write("intro.ogg", OggTone(2, 44100, 0.3));
    Write("loop.ogg", OggTone(2, 44100, 2.0, 880.0));
    // The fourth argument asks for looping, the one difference in kind from the test before.
    // Channel 2 lies within 0..3 and is kept as given.
    m_engine.MusicPlay("intro.ogg", false, 63, true, true, 2);
    CSoundStream* stream = m_engine.CurrentMusic;
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Channel, 2);
    // A push records the track in slot 0 and leaves it current, so it plays on through the loop
    // below.
    m_engine.MusicPush();
    m_engine._Music_SetLoopFile(0, "loop"); // no thread: posts nothing
    // The name is written straight into the stream, because the request above goes nowhere without
    // a thread. The size limit keeps it inside the field and ends it with a zero.
    std::snprintf(stream->LoopFileName, sizeof(stream->LoopFileName), "%s", "loop.ogg");
    for (int i = 0; i < 20; ++i)
    {
        Render(4410);
        m_engine.FinishMusicStreams();
    }
    // The same stream object moves on to the new file: CurrentFileName changes, the pointer stays
    // valid and Ended is not set in between.
    EXPECT_STREQ(stream->CurrentFileName, "loop.ogg");
    EXPECT_FALSE(stream->Ended);
    EXPECT_GT(Rms(Render(4410), 0), 500.0) << "the loop file plays on";

    // An empty loop file makes the looping track end.
    stream->LoopFileName[0] = '\0';
    // Sixty rounds are six seconds at 44100 Hz, more than the rest of the two-second loop file.
    // The cleared name is therefore looked at when that file runs out, and not before.
    for (int i = 0; i < 60; ++i)
    {
        Render(4410);
        m_engine.FinishMusicStreams();
    }
    EXPECT_TRUE(stream->Ended);
}

TEST_F(SoundStreamTest, MusicStackPushPlayPopResumesTheFirstTrack)
{
    Write("one.ogg", OggTone(2, 44100, 1.0));
    Write("two.ogg", OggTone(2, 44100, 1.0, 880.0));
    m_engine.MusicPlay("one.ogg", false, 50, true, true, 9);
    CSoundStream* first = m_engine.CurrentMusic;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Channel, 0) << "a channel outside 0..3 becomes 0";
    // The start time is kept to show that asking for the track already playing neither reloads it
    // nor moves its start.
    const CGameTime started = m_engine.MusicStartTime;
    m_engine.MusicPlay("ONE.OGG", false, 63, true, true, 0);
    EXPECT_EQ(m_engine.CurrentMusic, first) << "the same file in other letter case restarts nothing";
    EXPECT_EQ(m_engine.MusicStartTime, started);

    // The push is what keeps the first track alive: a slot now holds it, so the next MusicPlay
    // pauses it and does not delete it.
    m_engine.MusicPush();
    m_engine.MusicPlay("two.ogg", false, 63, true, true, 0);
    CSoundStream* second = m_engine.CurrentMusic;
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_EQ(first->State, CSoundStream::kStatePaused);
    EXPECT_FALSE(first->Buffer->IsPlaying());
    EXPECT_EQ(m_engine.MusicStack[0], first);

    // Pop takes the top entry off the stack and resumes it where it was paused. The second track
    // was in no slot, so its pointer is not used after this call.
    m_engine.MusicPop();
    EXPECT_EQ(m_engine.CurrentMusic, first);
    EXPECT_EQ(first->State, CSoundStream::kStatePlaying);
    EXPECT_TRUE(first->Buffer->IsPlaying());
    for (CSoundStream* slot : m_engine.MusicStack)
        EXPECT_EQ(slot, nullptr);
}

TEST_F(SoundStreamTest, FivePushesFillFourSlotsAndAStopFreesThemAll)
{
    Write("one.ogg", OggTone(2, 44100, 1.0));
    m_engine.MusicPlay("one.ogg", false, 63, true, true, 0);
    // A push does not check whether the track is already on the stack, so four pushes put the same
    // pointer into all four slots. The fifth finds no room and changes nothing.
    for (int i = 0; i < 5; ++i)
        m_engine.MusicPush();
    for (CSoundStream* slot : m_engine.MusicStack)
        EXPECT_EQ(slot, m_engine.CurrentMusic);
    // One stream is held by four slots and by CurrentMusic, so the stop has to clear all five
    // pointers and delete the object once.
    m_engine.MusicStop();
    EXPECT_EQ(m_engine.CurrentMusic, nullptr);
    EXPECT_FALSE(m_engine.MusicPlaying.load());
    for (CSoundStream* slot : m_engine.MusicStack)
        EXPECT_EQ(slot, nullptr);
}

TEST_F(SoundStreamTest, StoppingATrackInSlotOneOfThreeClosesUpTheOthers)
{
    Write("a.ogg", OggTone(2, 44100, 1.0));
    Write("b.ogg", OggTone(2, 44100, 1.0));
    Write("c.ogg", OggTone(2, 44100, 1.0));
    m_engine.MusicPlay("a.ogg", false, 63, true, true, 0);
    CSoundStream* a = m_engine.CurrentMusic;
    m_engine.MusicPush();
    m_engine.MusicPlay("b.ogg", false, 63, true, true, 0);
    CSoundStream* b = m_engine.CurrentMusic;
    m_engine.MusicPush();
    m_engine.MusicPlay("c.ogg", false, 63, true, true, 0);
    CSoundStream* c = m_engine.CurrentMusic;
    // The third track is pushed too, because go-to deletes a current track that no slot holds, and
    // slot 2 must still be filled for the check below.
    m_engine.MusicPush();
    m_engine.MusicGoTo(1, true, true);
    ASSERT_EQ(m_engine.CurrentMusic, b);
    // Stopping b empties slot 1, and c moves down from slot 2 to fill the gap. The used slots stay
    // next to each other from 0 upwards, in their old order.
    m_engine.MusicStop();
    EXPECT_EQ(m_engine.MusicStack[0], a);
    EXPECT_EQ(m_engine.MusicStack[1], c);
    EXPECT_EQ(m_engine.MusicStack[2], nullptr);
    EXPECT_EQ(m_engine.MusicStack[3], nullptr);
}

TEST_F(SoundStreamTest, GoToWithoutPlayRestartsTheSlotAndPausesTheCurrentTrack)
{
    Write("a.ogg", OggTone(2, 44100, 1.0));
    Write("b.ogg", OggTone(2, 44100, 1.0));
    Write("c.ogg", OggTone(2, 44100, 1.0));
    m_engine.MusicPlay("a.ogg", false, 63, true, true, 0);
    m_engine.MusicPush();
    m_engine.MusicPlay("b.ogg", false, 63, true, true, 0);
    CSoundStream* b = m_engine.CurrentMusic;
    m_engine.MusicPush();
    CSoundStream* a = m_engine.MusicStack[0];
    // With false as the second argument the track in the slot starts over and is not resumed from
    // where it was paused. Unlike a pop, go-to leaves the stack as it is.
    m_engine.MusicGoTo(0, false, true);
    EXPECT_EQ(m_engine.CurrentMusic, a);
    EXPECT_EQ(b->State, CSoundStream::kStatePaused);
    EXPECT_TRUE(a->Buffer->IsPlaying()) << "restarted from the beginning";
    EXPECT_EQ(m_engine.MusicStack[1], b) << "the slot keeps its track";

    // A current track that no slot holds is stopped and deleted when go-to replaces it,
    // instead of playing on unreachable.
    m_engine.MusicPlay("c.ogg", false, 63, true, true, 0);
    ASSERT_NE(m_engine.CurrentMusic, nullptr);
    // A result of -1 means that no slot holds the track. That is the condition under which the
    // go-to below deletes it, so its pointer must not be kept past that call.
    EXPECT_EQ(m_engine.FindMusicSlot(m_engine.CurrentMusic), -1);
    m_engine.MusicGoTo(1, true, false);
    EXPECT_EQ(m_engine.CurrentMusic, b);
    EXPECT_TRUE(b->Buffer->IsPlaying());
}

TEST_F(SoundStreamTest, ActivationBringsTheMusicBackFromSilenceInTwoSeconds)
{
    Write("one.ogg", OggTone(2, 44100, 1.0));
    m_engine.MusicPlay("one.ogg", false, 40, true, true, 0);
    CSoundStream* stream = m_engine.CurrentMusic;
    ASSERT_NE(stream, nullptr);
    // The fade takes the volume at the time of the call, 40, as its target and then drops the
    // stream to 0, so the track must have its final volume before this.
    m_engine.MusicActivationFadeIn();
    EXPECT_EQ(stream->Volume, 0);
    EXPECT_TRUE(stream->FadeRunning);
    EXPECT_EQ(stream->FadeTarget, 40);
    // The times are float seconds of the machine's clock, so their difference is exact
    // only to one step of a float that size: the longer the machine has run, the coarser.
    const float clockStep = std::nextafter(stream->FadeEndTime, 1e30f) - stream->FadeEndTime;
    EXPECT_NEAR(stream->FadeEndTime - stream->FadeStartTime, 2.0f, clockStep);
    // Half-way the volume is half-way; after the end it is back.
    stream->FadeStartTime -= 1.0f;
    // Moving both ends of the fade back by the same amount acts like waiting that long without
    // slowing the test. One second into a fade of two gives 40 * 0.5 = 20, with a tolerance of 1
    // for rounding and for the time the test itself takes.
    stream->FadeEndTime -= 1.0f;
    stream->Finish();
    EXPECT_NEAR(stream->Volume, 20, 1);
    // Together with the first shift the fade began 2.5 s ago, past its two seconds, so the volume
    // must land on exactly 40 and not run beyond it.
    stream->FadeStartTime -= 1.5f;
    stream->FadeEndTime -= 1.5f;
    stream->Finish();
    EXPECT_EQ(stream->Volume, 40);
    EXPECT_FALSE(stream->FadeRunning);
}

TEST_F(SoundStreamTest, MusicWithoutSoundOrFileStillCountsAsStarted)
{
    // MusicPlaying says that a request was handled, not that something can be heard. It must
    // become true even when no stream comes of it, or code waiting for the music to start would
    // wait forever.
    m_engine.Initialised.store(false);
    m_engine.MusicPlaying.store(false);
    m_engine.MusicPlay("one.ogg", false, 63, true, true, 0);
    EXPECT_TRUE(m_engine.MusicPlaying.load());
    EXPECT_EQ(m_engine.CurrentMusic, nullptr);
    m_engine.Initialised.store(true);
    m_engine.MusicPlaying.store(false);
    m_engine.MusicPlay("missing.ogg", false, 63, true, true, 0);
    EXPECT_TRUE(m_engine.MusicPlaying.load());
    EXPECT_EQ(m_engine.CurrentMusic, nullptr);
}

TEST_F(SoundStreamTest, AFailedMusicStartIsToldApartFromAStart)
{
    Write("one.ogg", OggTone(2, 44100, 1.0));
    CGameTime started;
    m_engine.MusicPlaying.store(false);
    // As long as MusicPlaying is false the request counts as pending, whatever track may be
    // current.
    EXPECT_EQ(m_engine.GetMusicStart(started), MusicStartState::Pending);

    m_engine.MusicPlay("one.ogg", false, 63, true, true, 0);
    EXPECT_EQ(m_engine.GetMusicStart(started), MusicStartState::Started);
    EXPECT_EQ(started, m_engine.MusicStartTime);
    const CGameTime first = started;
    // Clearing the flag puts the engine back to how it looks before a request is handled, while
    // the track itself plays on. The repeated request sets the flag again but keeps the first
    // start time.
    m_engine.MusicPlaying.store(false);
    m_engine.MusicPlay("one.ogg", false, 63, true, true, 0);
    EXPECT_EQ(m_engine.GetMusicStart(started), MusicStartState::Started) << "the same track plays on";
    EXPECT_EQ(started, first) << "since it first started";

    struct Case
    {
        const char* what;
        bool initialised;
        const char* file;
    };
    // Both ways of failing must look the same to the caller: handled, but with no track. The file
    // in the second case exists, so sound being off is the sole reason that it fails.
    for (const Case& c : {Case{"a missing file", true, "missing.ogg"}, Case{"sound off", false, "one.ogg"}})
    {
        // The stop removes the track or failure of the round before and lowers the flag, so each
        // case begins as pending.
        m_engine.MusicStop();
        m_engine.Initialised.store(c.initialised);
        EXPECT_EQ(m_engine.GetMusicStart(started), MusicStartState::Pending) << c.what;
        m_engine.MusicPlay(c.file, false, 63, true, true, 0);
        EXPECT_TRUE(m_engine.IsMusicPlaying()) << c.what << ": the request was handled";
        EXPECT_EQ(m_engine.GetMusicStart(started), MusicStartState::Failed) << c.what;
    }

    // Without a sound thread a request is handled at once, and nothing plays.
    m_engine.Initialised.store(true);
    m_engine.MusicPlaying.store(false);
    m_engine._Music_Play("one", false, 63, true, true, -1, false);
    EXPECT_EQ(m_engine.GetMusicStart(started), MusicStartState::Failed);
}

TEST_F(SoundStreamTest, StreamNamesStayInsideTheSoundsMountAndFitTheirFields)
{
    Write("one.ogg", OggTone(2, 44100, 0.3));
    Write("one.wav", Wav(Tone(1, 22050, 0.1)));
    // The file type is right and the name alone is too long at 304 characters, so this has to be
    // refused before the name is copied into a field of fixed size.
    const std::string longName = std::string(300, 'a') + ".ogg";
    EXPECT_EQ(m_engine.Device.CreateMusicStream(longName.c_str()), nullptr);
    EXPECT_EQ(m_engine.Device.CreateMusicStream("../one.ogg"), nullptr);
    EXPECT_EQ(m_engine.Device.CreateMusicStream("/one.ogg"), nullptr);
    EXPECT_EQ(m_engine.Device.CreateMusicStream("one.wav"), nullptr) << "only Ogg Vorbis streams";
    EXPECT_EQ(m_engine.Device.CreateSpeechStream("..\\one.ogg", false, true), nullptr);
    // This name does work, and in another letter case than the file on disk. It shows that the
    // refusals above come from the names and formats and not from a device that cannot make
    // streams.
    CSoundStream* fine = m_engine.Device.CreateMusicStream("ONE.ogg");
    EXPECT_NE(fine, nullptr);
    delete fine;
}

TEST_F(SoundStreamTest, SpeechGivesBackItsPendingCount)
{
    Write("line.ogg", OggTone(1, 22050, 0.3));
    CSoundStub stub;
    // The caller raises the count before it asks for speech, and the engine must lower it exactly
    // once however the request ends. A missed decrease would leave the stub waiting for speech
    // that never comes.
    stub.PendingSpeech.store(1);
    m_engine.StartSpeech("missing.ogg", &stub.PendingSpeech, &stub, false, 63, true, 0);
    EXPECT_EQ(stub.PendingSpeech.load(), 0) << "a missing file lowers the count at once";

    stub.PendingSpeech.store(1);
    // Volume 80 is cut to 63, and channel 5, outside the range, becomes 0, as with music. The
    // count stays at 1 while the line plays and falls when the stream goes away.
    m_engine.StartSpeech("line.ogg", &stub.PendingSpeech, &stub, true, 80, true, 5);
    CSpeechStream* stream = m_engine.Device.SpeechStreams;
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(stream->Is3D) << "a stub without a speaking template plays speech flat";
    EXPECT_EQ(stream->Channel, 0);
    EXPECT_EQ(stream->Volume, 63);
    EXPECT_EQ(stub.PendingSpeech.load(), 1);
    EXPECT_GT(Rms(Render(4410), 0), 300.0) << "the speech is heard";
    // The loop stops as soon as the list is empty, and the limit of 30 passes makes a stream that
    // never ends fail the test and not hang it. After the loop the stream pointer must not be
    // used.
    for (int i = 0; i < 30 && m_engine.Device.SpeechStreams; ++i)
        Passes(1);
    EXPECT_EQ(m_engine.Device.SpeechStreams, nullptr) << "played out, the stream is deleted";
    EXPECT_EQ(stub.PendingSpeech.load(), 0);

    // A stream left without a buffer (a rebuild took it) ends and gives its count back.
    stub.PendingSpeech.store(1);
    m_engine.StartSpeech("line.ogg", &stub.PendingSpeech, &stub, false, 63, true, 0);
    ASSERT_NE(m_engine.Device.SpeechStreams, nullptr);
    // Releasing the buffers leaves the stream objects in the list. The update and refill passes
    // after it are what end the stream and take it out.
    m_engine.Device.ReleaseSpeechBuffers();
    m_engine.Device.UpdateSpeechStreams(gGlobalTimer.GetUniversalTime());
    m_engine.Device.RefillStreamedSources();
    EXPECT_EQ(m_engine.Device.SpeechStreams, nullptr);
    EXPECT_EQ(stub.PendingSpeech.load(), 0);

    // Stopping the stub's speech gives the count back as well.
    stub.PendingSpeech.store(1);
    m_engine.StartSpeech("line.ogg", &stub.PendingSpeech, &stub, false, 63, true, 0);
    // Stopping by stub needs no further pass to lower the count. The speech level goes to 0 as
    // well, so that the lips do not stay open at the last value.
    m_engine.Device.StopSpeechStreams(&stub);
    EXPECT_EQ(stub.PendingSpeech.load(), 0);
    EXPECT_FLOAT_EQ(stub.SpeechLevel.load(), 0.0f);
}

TEST_F(SoundStreamTest, PlaySpeechRefusesNamesThatDoNotFitAStream)
{
    CSoundStub stub;
    stub.PendingSpeech.store(1);
    const std::string longName = std::string(260, 'x');
    // The name is refused before a stream exists to own the count, so PlaySpeech itself has to
    // give it back.
    m_engine.PlaySpeech(longName.c_str(), &stub.PendingSpeech, &stub, false, 63, 1, 0);
    EXPECT_EQ(stub.PendingSpeech.load(), 0);
}

TEST(StreamDistanceGain, FallsFromTheSmallRangeToTheRange)
{
    struct Case
    {
        float distance, range, percent, gain;
    };
    // The percentage sets the small range as a part of the range, and the gain falls in a straight
    // line between the two. At distance 60 with range 100 and 20 %, that is (100 - 60) / (100 -
    // 20) = 0.5. Both ends are clamped, so the gain stays within 0 and 1.
    const Case cases[] = {
        {0.0f, 100.0f, 20.0f, 1.0f},
        {20.0f, 100.0f, 20.0f, 1.0f},
        {60.0f, 100.0f, 20.0f, 0.5f},
        {100.0f, 100.0f, 20.0f, 0.0f},
        {150.0f, 100.0f, 0.0f, 0.0f},
        // A small range of 100 %: full inside the range, silent outside, never a division by 0.
        {99.0f, 100.0f, 100.0f, 1.0f},
        {101.0f, 100.0f, 100.0f, 0.0f},
        {5.0f, 100.0f, 150.0f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(StreamDistanceGain(c.distance, c.range, c.percent), c.gain)
            << c.distance << " " << c.percent;
}

namespace
{
// One expected preset. The environment field is the index passed to FillReverbPreset, and env is
// the value expected inside the record; the two can differ, as index 0 gives 5. The rows are
// filled by position, so the order of the fields matters.
struct ReverbRow
{
    int32_t environment;
    uint32_t env;
    float size, diffusion;
    int32_t room, roomHF, roomLF;
    float decay, decayHF, decayLF;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay, echoTime, echoDepth, modTime, modDepth, air, hfRef, lfRef;
    uint32_t flags;
};
} // namespace

TEST(ReverbPresets, TellingRowsAreByteExact)
{
    // Index 0 equals index 5 except for the room level, which comes from the argument -1670 in
    // place of -1000. Indices 113 and -1 are no presets of their own and both give the same
    // fallback record, with environment 0.
    const ReverbRow rows[] = {
        {0,      5,  11.6f,  1.0f,  -1670, -300,  0,    2.31f, 0.64f,   1.0f,   -711,
         0.012f, 83, 0.017f, 0.25f, 0.0f,  0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0x3f},
        {1,      1,   1.4f,   1.0f,  -1000, -6000, 0,    0.17f, 0.10f,   1.0f,   -1204,
         0.001f, 207, 0.002f, 0.25f, 0.0f,  0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0x3f},
        {5,      5,  11.6f,  1.0f,  -1000, -300,  0,    2.31f, 0.64f,   1.0f,   -711,
         0.012f, 83, 0.017f, 0.25f, 0.0f,  0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0x3f},
        {26,     26, 8.3f,   0.89f,  -1100, -800,  -2000, 1.22f, 0.83f,   0.31f,  -100,
         0.022f, 0,  0.011f, 0.138f, 0.08f, 0.25f, 0.0f,  -5.0f, 5168.6f, 139.5f, 0x20},
        {112,   26,  36.2f, 0.7f,   -1200, -698,   0,     1.51f, 1.25f,   1.14f,  -100,
         0.02f, 200, 0.03f, 0.179f, 0.15f, 0.895f, 0.19f, -5.0f, 5000.0f, 250.0f, 0x0},
        {113,    0,   7.5f,   1.0f,  -1000, -100,  0,    1.49f, 0.83f,   1.0f,   -2602,
         0.007f, 200, 0.011f, 0.25f, 0.0f,  0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0x3f},
        {-1,     0,   7.5f,   1.0f,  -1000, -100,  0,    1.49f, 0.83f,   1.0f,   -2602,
         0.007f, 200, 0.011f, 0.25f, 0.0f,  0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0x3f},
    };
    for (const ReverbRow& r : rows)
    {
        platform::SoundReverbProperties want;
        want.Environment = r.env;
        want.EnvironmentSize = r.size;
        want.EnvironmentDiffusion = r.diffusion;
        want.Room = r.room;
        want.RoomHF = r.roomHF;
        want.RoomLF = r.roomLF;
        want.DecayTime = r.decay;
        want.DecayHFRatio = r.decayHF;
        want.DecayLFRatio = r.decayLF;
        want.Reflections = r.reflections;
        want.ReflectionsDelay = r.reflectionsDelay;
        want.Reverb = r.reverb;
        want.ReverbDelay = r.reverbDelay;
        want.EchoTime = r.echoTime;
        want.EchoDepth = r.echoDepth;
        want.ModulationTime = r.modTime;
        want.ModulationDepth = r.modDepth;
        want.AirAbsorptionHF = r.air;
        want.HFReference = r.hfRef;
        want.LFReference = r.lfRef;
        // This value is the same for all rows, so it is set here and has no column in the table.
        want.RoomRolloffFactor = 0.0f;
        want.Flags = r.flags;
        platform::SoundReverbProperties got;
        FillReverbPreset(&got, r.environment, -1670);
        uint8_t wantBytes[platform::kSoundReverbRecordBytes];
        uint8_t gotBytes[platform::kSoundReverbRecordBytes];
        // Both records are written out to bytes before they are compared, so padding in the struct
        // plays no part and each float has to match bit for bit, without a tolerance.
        want.Write(wantBytes);
        got.Write(gotBytes);
        EXPECT_EQ(std::memcmp(wantBytes, gotBytes, sizeof(wantBytes)), 0) << "environment " << r.environment;
    }
    // The names are compared letter for letter, so a changed spelling in the table fails here.
    EXPECT_STREQ(kReverbEnvironmentNames[25], "Psychoric");
    EXPECT_STREQ(kReverbEnvironmentNames[52], "Icepalace Small Room");
}

TEST_F(SoundStreamTest, OcclusionOfAnOccludingMaterialReachesThePlacedBuffer)
{
    platform::SoundDevice& device = *m_engine.Device.GetPlatformDevice();
    const std::vector<int16_t> pcm(441, 0);
    platform::SoundFormat format;
    // The size is given in bytes: 441 samples of two bytes make 882.
    auto buffer = device.CreateBuffer(format, pcm.data(), 882, true);
    ASSERT_NE(buffer, nullptr);
    // The call reports success although it does nothing, so the return value alone does not tell
    // whether occlusion was set.
    EXPECT_EQ(SetBufferOcclusion(buffer.get(), EAX_MATERIAL_OBSTRUCT, -2000.0f, 0.0f, 1.0f), platform::DS_OK);
    EXPECT_EQ(buffer->GetOcclusion(), 0) << "an obstructing material sets nothing";
    // The level is cut towards zero when it becomes a whole number: -1500.7 gives -1500, where
    // rounding down would give -1501. The two ratios stay floats.
    EXPECT_EQ(SetBufferOcclusion(buffer.get(), EAX_MATERIAL_OCCLUDE, -1500.7f, 0.1f, 1.2f), platform::DS_OK);
    EXPECT_EQ(buffer->GetOcclusion(), -1500);
    EXPECT_FLOAT_EQ(buffer->GetOcclusionLFRatio(), 0.1f);
    EXPECT_FLOAT_EQ(buffer->GetOcclusionRoomRatio(), 1.2f);
    // The preset is applied through one buffer but read back from the device, as the room is
    // shared by the sounds on it. Index 0 takes the level passed in and shows up as environment 5.
    EXPECT_EQ(ApplyReverbPreset(buffer.get(), 0, -1670), platform::DS_OK);
    platform::SoundReverbProperties now;
    ASSERT_TRUE(device.GetReverb(&now));
    EXPECT_EQ(now.Room, -1670);
    EXPECT_EQ(now.Environment, 5u);
}

TEST_F(SoundStreamTest, ReverbNeedsMoreThanEightVoicesAndStartsGeneric)
{
    // The fixture's device has to go first, since the number of voices is looked at during Init
    // and a device already running would not notice the change.
    m_engine.Device.Release();
    platform::SetSoundHardwareVoices(9, 9);
    ASSERT_TRUE(m_engine.Device.Init(nullptr));
    EXPECT_TRUE(m_engine.HardwareEAXAllowed.load());
    EXPECT_NE(m_engine.Device.EAXManager, nullptr);
    platform::SoundReverbProperties now;
    ASSERT_TRUE(m_engine.Device.GetPlatformDevice()->GetReverb(&now));
    EXPECT_EQ(now.Room, -1670) << "the device starts in room 0 with the generic level";
    m_engine.Device.Release();
    // Both flags are lowered by hand, so that a true left from the first half cannot be mistaken
    // for a result of the second Init.
    m_engine.HardwareEAXAllowed.store(false);
    m_engine.Hardware3DAllowed.store(false);
    // Eight is the largest count that is still too small: one voice fewer in the first number,
    // with the second unchanged, is enough to leave reverb off. Init itself still succeeds.
    platform::SetSoundHardwareVoices(8, 9);
    ASSERT_TRUE(m_engine.Device.Init(nullptr));
    EXPECT_FALSE(m_engine.HardwareEAXAllowed.load());
    EXPECT_EQ(m_engine.Device.EAXManager, nullptr);
}
