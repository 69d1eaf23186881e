// Samples and sources on the loopback device: WAV header checks, the ".ogg" twin, the
// volume scale, audibility, pan, frequency, fades, one-shots and looping compressed sounds.
#include "tests/sound/SoundFixture.h"

#include "core/GlobalTimer.h"
#include "platform/Threads.h"

using namespace soundtest;

// Loads samples into CSoundSource objects, plays duplicates of them on the loopback device and
// checks the resulting state and the mixed sound. The usual path is LoadSample, DuplicateSource,
// Start, then Render to move the mix forward. No sound thread runs, so changes to a source take
// effect when the test calls Update or UpdateStreams itself. The load tests also watch the
// device's source list and the engine's LoadedBytes, which a failed load must leave as they were.
class SoundSourceTest : public SoundFixture
{
};

TEST(SoundVolumeScale, LinearVolumesBecomeHundredthsOfADecibel)
{
    // Each factor of ten costs 3333 units, a third of the range of 10000. By that rule 0.0005
    // would give about -11003 and is held at -10000, zero goes to the same floor, and values above
    // 1 are held at 0.
    const struct
    {
        float linear;
        float expected;
    } cases[] = {{1.0f, 0.0f},         {0.1f, -3333.0f}, {0.01f, -6666.0f},
                 {0.0005f, -10000.0f}, {1.5f, 0.0f},     {0.0f, -10000.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(CSoundEngine::LinearToBufferVolume(c.linear), c.expected) << c.linear;
}

TEST(SoundValueFader, SetsAtOnceOrFadesTowardsAClampedTarget)
{
    CValueFader fader;
    fader.Set(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(fader.Value, 0.5f) << "time 0 acts at once";
    EXPECT_EQ(fader.Duration, 0.0f);

    fader.Set(1.2f, 2.0f);
    EXPECT_FLOAT_EQ(fader.TargetValue, 1.0f) << "the target is clamped to 1";
    EXPECT_FLOAT_EQ(fader.Duration, 2.0f);
    // Moves the start of the fade into the past instead of sleeping. One of two seconds gone gives
    // 0.5 + (1.0 - 0.5) * 1 / 2 = 0.75; the tolerance covers the time that passes before Update
    // reads the clock.
    fader.FadeStart =
        CGameTime::FromTicks(gGlobalTimer.GetUniversalTime().GetTicks() - CGameTime::TicksFromSeconds(1.0));
    fader.Update();
    EXPECT_NEAR(fader.Value, 0.75f, 0.02f) << "half way after one of two seconds";
    // Three seconds are more than the fade lasts. The value must stop at the target instead of
    // running on to 1.25, and a Duration of 0 marks the fader as idle.
    fader.FadeStart =
        CGameTime::FromTicks(gGlobalTimer.GetUniversalTime().GetTicks() - CGameTime::TicksFromSeconds(3.0));
    fader.Update();
    EXPECT_FLOAT_EQ(fader.Value, 1.0f);
    EXPECT_EQ(fader.Duration, 0.0f);

    // The target is cut to 1, which Value already holds, so the five seconds are not taken over.
    fader.Set(1.0f + 1e-7f, 5.0f);
    EXPECT_EQ(fader.Duration, 0.0f) << "a fade to the current value is not started";
}

TEST_F(SoundSourceTest, TimeScaleChangesOfMoreThanOneHundredthRaiseTheFlagForOneUpdate)
{
    CSoundDevice& device = m_engine.Device;
    // 1.005 is within a hundredth of the scale in force, so it is ignored and FrequencyScale stays
    // 1. The 1.02 below is outside that range and is taken over.
    device.SetListener(Matrix::IDENTITY, Vector(0.0f, 0.0f, 0.0f, 1.0f), 1.005f);
    device.UpdateTimeScale();
    EXPECT_FALSE(device.FrequencyScaleChanged);
    EXPECT_FLOAT_EQ(device.FrequencyScale, 1.0f);
    device.SetListener(Matrix::IDENTITY, Vector(0.0f, 0.0f, 0.0f, 1.0f), 1.02f);
    device.UpdateTimeScale();
    EXPECT_TRUE(device.FrequencyScaleChanged);
    EXPECT_FLOAT_EQ(device.FrequencyScale, 1.02f);
    // No new listener is set before this call, so the scale has nothing to follow and the flag
    // drops.
    device.UpdateTimeScale();
    EXPECT_FALSE(device.FrequencyScaleChanged) << "raised for exactly one update";
}

TEST_F(SoundSourceTest, WaveHeadersThatDoNotMatchTheFixedLayoutAreRefused)
{
    // One valid tone serves all cases, and each header spoils a single field, so a refusal points
    // to the check of that field.
    const std::vector<int16_t> mono = Tone(1, 44100, 0.1);
    WavHeader listChunk;
    listChunk.listChunk = true;
    WavHeader longFormat;
    longFormat.formatChunkSize = 18;
    WavHeader eightBits;
    eightBits.bits = 8;
    WavHeader slowRate;
    slowRate.rate = 11025;
    WavHeader threeChannels;
    threeChannels.channels = 3;
    WavHeader badAlign;
    // Mono 16-bit data has 2 bytes a frame. The byte rate spoilt next would have to be 44100 * 2 =
    // 88200.
    badAlign.blockAlign = 4;
    WavHeader badByteRate;
    badByteRate.byteRate = 1000;
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"list.wav", Wav(mono, listChunk)},
        {"longfmt.wav", Wav(mono, longFormat)},
        {"bits8.wav", Wav(mono, eightBits)},
        {"rate11025.wav", Wav(mono, slowRate)},
        {"channels3.wav", Wav(mono, threeChannels)},
        {"align.wav", Wav(mono, badAlign)},
        {"byterate.wav", Wav(mono, badByteRate)},
        {"short.wav", Wav(mono).substr(0, 47)},
        {"notriff.wav", "RIFX" + Wav(mono).substr(4)},
    };
    for (const auto& c : cases)
    {
        Write(c.name, c.bytes);
        EXPECT_EQ(LoadSample(c.name, false), nullptr) << c.name;
    }
    // The LoadSample helper releases the source of a failed load, which must take it off the
    // sample count again.
    EXPECT_EQ(m_engine.Device.SampleCount, 0) << "refused samples leave no source behind";
    EXPECT_EQ(m_engine.LoadedBytes.load(), 0);

    // The same tone with an unchanged header loads, so the refusals above come from the headers
    // and not from the data.
    Write("good.wav", Wav(mono));
    EXPECT_NE(LoadSample("good.wav", false), nullptr);
}

TEST_F(SoundSourceTest, LongWavesKeepFifteenSecondsAndLyingLengthsAreCappedToTheFile)
{
    WavHeader stereo;
    stereo.channels = 2;
    // Twenty seconds of stereo, 3528000 bytes of samples. Fifteen seconds of it are 44100 * 4 * 15
    // = 2646000 bytes, and the rest is dropped.
    Write("long.wav", Wav(std::vector<int16_t>(44100u * 2u * 20u, 100), stereo));
    CSoundSource* source = LoadSample("long.wav", false);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->DataLength, 2646000u);
    EXPECT_FLOAT_EQ(source->GetDuration(), 15.0f);
    // The counter follows the bytes kept, not the size of the file.
    EXPECT_EQ(m_engine.LoadedBytes.load(), 2646000);

    WavHeader lying;
    // The header claims almost 2 GB. The file holds 11025 samples of two bytes, and the 22050
    // bytes really there are what counts.
    lying.dataLength = 0x7ffffff0;
    Write("lying.wav", Wav(Tone(1, 22050, 0.5), lying));
    CSoundSource* capped = LoadSample("lying.wav", false);
    ASSERT_NE(capped, nullptr);
    EXPECT_EQ(capped->DataLength, 22050u);
}

TEST_F(SoundSourceTest, TheOggTwinWinsAndNamesOutsideTheMountAreMissing)
{
    Write("engine.wav", Wav(Tone(1, 44100, 0.2)));
    // The two files differ in length, 0.2 against 1.0 seconds, so the duration below also tells
    // which one was loaded.
    Write("engine.ogg", OggTone(1, 44100, 1.0));
    CSoundSource* source = LoadSample("engine.wav", false);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->Decoder, nullptr) << "the compressed twin was loaded";
    EXPECT_EQ(source->Name, "engine.ogg");
    EXPECT_NEAR(source->GetDuration(), 1.0f, 0.01f);
    EXPECT_EQ(source->LoadSample("engine.wav"), 0) << "a loaded compressed sample is not read again";

    Write("inside.wav", Wav(Tone(1, 44100, 0.2)));
    // The file exists inside the mount, so a name reduced to its last part would find it. The last
    // name first enters a folder and then climbs two levels, so looking at the start of a name is
    // not enough to refuse it.
    for (const char* name : {"../inside.wav", "/inside.wav", "c:inside.wav", "sub/../../inside.wav"})
        EXPECT_EQ(LoadSample(name, false), nullptr) << name;
}

TEST_F(SoundSourceTest, FailedBufferCallsFailTheLoadInsteadOfLeavingItSilent)
{
    Write("tone.wav", Wav(Tone(1, 44100, 0.2)));
    for (platform::SoundFault fault : {platform::SoundFault::CreateBuffer, platform::SoundFault::LockBuffer,
                                       platform::SoundFault::QueryInterface})
    {
        // Static, because the hook is a lambda without captures and can reach only variables of
        // static storage.
        static platform::SoundFault s_fault;
        s_fault = fault;
        platform::SetSoundFaultHook([](platform::SoundFault f) { return f == s_fault; });
        EXPECT_EQ(LoadSample("tone.wav", false), nullptr) << static_cast<int>(fault);
        platform::SetSoundFaultHook(nullptr);
    }
    // A load that fails part of the way has to take back any bytes it counted.
    EXPECT_EQ(m_engine.LoadedBytes.load(), 0);
}

TEST_F(SoundSourceTest, DuplicatesWithoutABufferAreDeletedAndTheirCallsSkipped)
{
    Write("tone.wav", Wav(Tone(1, 44100, 0.2)));
    CSoundSource* sample = LoadSample("tone.wav", false);
    ASSERT_NE(sample, nullptr);
    platform::SetSoundFaultHook([](platform::SoundFault f)
                                { return f == platform::SoundFault::DuplicateBuffer; });
    // Starts as a value that is neither null nor usable, to show that the failed call really
    // writes null. It is never dereferenced.
    CSoundSource* duplicate = reinterpret_cast<CSoundSource*>(1);
    m_engine.Device.DuplicateSource(sample, &duplicate);
    platform::SetSoundFaultHook(nullptr);
    EXPECT_EQ(duplicate, nullptr);
    EXPECT_EQ(m_engine.Device.Sources.size(), 1u) << "only the sample stays on the list";

    // Built directly, so it has no buffer. Start and Update have to answer false, and the other
    // calls must return without reaching for one.
    CSoundSource bare(&m_engine.Device, true);
    EXPECT_FALSE(bare.Start(SOUND_PLAY_ONCE));
    EXPECT_FALSE(bare.Update());
    bare.SetFrequency(22050, 0.0f);
    bare.Stop();
    EXPECT_FALSE(bare.Playing);
}

class SoundPlayingTest : public SoundFixture
{
protected:
    // Loads a sample and starts a duplicate of it, leaving the sample loaded as the source of the
    // sound data. The result is null if the load or the duplication failed. The result of Start is
    // not passed on, so a caller that needs the sound to be heard checks Audible or the mix.
    CSoundSource* Play(const std::string& name, bool is3D, int32_t mode)
    {
        CSoundSource* sample = LoadSample(name, is3D);
        if (sample == nullptr)
            return nullptr;
        CSoundSource* duplicate = nullptr;
        m_engine.Device.DuplicateSource(sample, &duplicate);
        if (duplicate)
            duplicate->Start(mode);
        return duplicate;
    }
};

TEST_F(SoundPlayingTest, WavAndOggDuplicatesAreAudibleOnTheLoopbackDevice)
{
    Write("pcm.wav", Wav(Tone(1, 44100, 1.0)));
    Write("packed.ogg", OggTone(2, 44100, 1.0));
    Render(1024);
    for (const char* name : {"pcm.wav", "packed.ogg"})
    {
        CSoundSource* source = Play(name, false, SOUND_PLAY_LOOPING);
        ASSERT_NE(source, nullptr) << name;
        EXPECT_TRUE(source->Audible) << name;
        const std::vector<int16_t> mix = Render(4096);
        EXPECT_GT(Rms(mix, 0), 1000.0) << name;
        EXPECT_GT(Rms(mix, 1), 1000.0) << name;
        m_engine.Device.ReleaseSource(source);
        // This block is thrown away so that sound still in the mix cannot count; the silence is
        // measured on the block after it.
        Render(1024);
        EXPECT_LT(Rms(Render(2048), 0), 1.0) << name << " is silent once released";
    }
}

TEST_F(SoundPlayingTest, SoftwarePanPlacesASourceRightOfTheListenerOnTheRight)
{
    Write("mono.wav", Wav(Tone(1, 44100, 1.0)));
    CSoundSource* sample = LoadSample("mono.wav", true);
    ASSERT_NE(sample, nullptr);
    CSoundSource* source = nullptr;
    m_engine.Device.DuplicateSource(sample, &source);
    ASSERT_NE(source, nullptr);
    // Set before Start, because Pan is read right after it with no Update in between.
    source->SetPosition(Vector(100.0f, 0.0f, 0.0f, 1.0f));
    source->Start(SOUND_PLAY_LOOPING);
    EXPECT_EQ(source->Pan, 3333);
    // Skips the beginning of the playback, so the two sides are compared on steady sound.
    Render(512);
    const std::vector<int16_t> mix = Render(4096);
    EXPECT_GT(Rms(mix, 1), Rms(mix, 0) * 1.2) << "right is louder";

    source->SetPosition(Vector(0.0f, 0.0f, 0.0f, 1.0f));
    source->Update();
    EXPECT_EQ(source->Pan, 3333) << "a zero-length offset pans full right";
    // Straight ahead there is no sideways part, so the pan returns to the centre. Position changes
    // show in Pan only after Update.
    source->SetPosition(Vector(0.0f, 0.0f, 50.0f, 1.0f));
    source->Update();
    EXPECT_EQ(source->Pan, 0);
}

TEST_F(SoundPlayingTest, AudibilityFollowsTheGainAndTheDistance)
{
    Write("mono.wav", Wav(Tone(1, 44100, 1.0)));
    CSoundSource* source = Play("mono.wav", false, SOUND_PLAY_LOOPING);
    ASSERT_NE(source, nullptr);
    // Fixed so that the source's own volume is all that varies. The limit counts as audible: 1e-6
    // passes and 0.9e-6 does not. The final 0.5 shows that a source which fell silent becomes
    // audible again.
    m_game.Sounds_volume = 64.0f;
    const struct
    {
        float volume;
        bool audible;
    } gains[] = {{1e-6f, true}, {0.9e-6f, false}, {0.5f, true}};
    for (const auto& g : gains)
    {
        source->Volume = g.volume;
        source->Update();
        EXPECT_EQ(source->Audible, g.audible) << g.volume;
    }

    CSoundSource* far = Play("mono.wav", true, SOUND_PLAY_LOOPING);
    ASSERT_NE(far, nullptr);
    far->MaxDistance = 100.0f;
    // At 100 percent the minimum distance equals the maximum, so nothing fades in between: 99.9
    // still has full gain, and 100.0, the limit itself, has none.
    far->MinDistancePercent = 100.0f;
    const struct
    {
        float distance;
        float gain;
    } distances[] = {{50.0f, 1.0f}, {99.9f, 1.0f}, {100.0f, 0.0f}, {150.0f, 0.0f}};
    for (const auto& d : distances)
    {
        far->SetPosition(Vector(d.distance, 0.0f, 0.0f, 1.0f));
        EXPECT_EQ(far->GetDistanceGain(), d.gain) << d.distance;
        far->Update();
        EXPECT_EQ(far->Audible, d.gain > 0.0f) << d.distance;
    }
}

TEST_F(SoundPlayingTest, PositionedVoicesTakeTheListenerRolloffAndTheirScaledDistances)
{
    m_engine.Device.SetListener(Matrix::IDENTITY, Vector(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
    m_engine.Device.CommitListener();
    EXPECT_EQ(m_engine.Device.GetPlatformDevice()->GetRolloffFactor(), 1.0f) << "no listener without 3D";
    // The first part ran without 3D and left the rolloff at 1. The voices and the switch take
    // effect through the second Init, and the listener is then set and committed anew.
    platform::SetSoundHardwareVoices(9, 9);
    m_game.Enabled_3D_sound = 1;
    ASSERT_TRUE(m_engine.Device.Init(nullptr));
    ASSERT_TRUE(m_engine.IsHardware3d());
    m_engine.Device.SetListener(Matrix::IDENTITY, Vector(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
    m_engine.Device.CommitListener();
    EXPECT_EQ(m_engine.Device.GetPlatformDevice()->GetRolloffFactor(), 10.0f);
    Write("mono.wav", Wav(Tone(1, 44100, 1.0)));
    CSoundSource* sample = LoadSample("mono.wav", true);
    ASSERT_NE(sample, nullptr);
    // The maximum is multiplied by 2. The minimum is the percentage of the unscaled maximum times
    // 0.5: 1000 * 20 / 100 * 0.5 = 100, and 300 * 100 / 100 * 0.5 = 150. A maximum of -1 stands
    // for 8000, giving 16000, and a percentage of -1 gives a minimum of 0.
    m_engine.MaxDistanceMult.store(2.0f);
    m_engine.MinDistanceMult.store(0.5f);
    const struct
    {
        float maxDistance;
        float percent;
        float wantedMax;
        float wantedMin;
    } cases[] = {
        {1000.0f, 20.0f, 2000.0f, 100.0f}, {-1.0f, -1.0f, 16000.0f, 0.0f}, {300.0f, 100.0f, 600.0f, 150.0f}};
    for (const auto& c : cases)
    {
        CSoundSource* source = nullptr;
        m_engine.Device.DuplicateSource(sample, &source);
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(source->Has3DInterface);
        // Both values go in before Start, which hands the scaled distances to the buffer.
        source->MaxDistance = c.maxDistance;
        source->MinDistancePercent = c.percent;
        source->Start(SOUND_PLAY_LOOPING);
        EXPECT_FLOAT_EQ(source->GetBuffer()->GetMaxDistance(), c.wantedMax) << c.maxDistance;
        EXPECT_FLOAT_EQ(source->GetBuffer()->GetMinDistance(), c.wantedMin) << c.maxDistance;
        m_engine.Device.ReleaseSource(source);
    }
    m_engine.MaxDistanceMult.store(1.0f);
    m_engine.MinDistanceMult.store(1.0f);
}

TEST_F(SoundPlayingTest, FrequenciesOfOneHundredOrLessAreIgnored)
{
    Write("mono.wav", Wav(Tone(1, 44100, 1.0)));
    CSoundSource* source = Play("mono.wav", false, SOUND_PLAY_LOOPING);
    ASSERT_NE(source, nullptr);
    // The limit is exclusive: 100 changes nothing, while 101 is taken over by both the source and
    // its buffer.
    source->SetFrequency(100, 0.0f);
    EXPECT_EQ(source->Frequency, 44100);
    source->SetFrequency(101, 0.0f);
    EXPECT_EQ(source->Frequency, 101);
    EXPECT_EQ(source->GetBuffer()->GetFrequency(), 101) << "set at once";

    source->FadeVolume(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(source->Volume, 0.5f);
    EXPECT_EQ(m_engine.Device.FadeCount, 0) << "a fade of time 0 does not run";
    // Only a fade with a duration counts as running. Volume is still near 0.5 right after this
    // call, so the stored 1.0 below can only be the target.
    source->FadeVolume(1.0f, 2.0f);
    EXPECT_EQ(m_engine.Device.FadeCount, 1);
    source->StoreVolume();
    EXPECT_FLOAT_EQ(source->StoredVolume, 1.0f) << "the fade's target is stored";
}

TEST_F(SoundPlayingTest, OneShotsEndAndLoopingCompressedSoundsPlayPastTheirData)
{
    Write("short.ogg", OggTone(1, 44100, 0.2));
    CSoundSource* looping = Play("short.ogg", false, SOUND_PLAY_LOOPING);
    CSoundSource* once = Play("short.ogg", false, SOUND_PLAY_ONCE);
    ASSERT_NE(looping, nullptr);
    ASSERT_NE(once, nullptr);
    // Two seconds of mixing, with a pass every 20 ms.
    for (int pass = 0; pass < 100; ++pass)
    {
        Render(882);
        // Has to run between the renders, as it refills the buffers of compressed sounds and
        // removes sources that have ended. The 0.2 second file goes round about ten times in the
        // 88200 frames.
        m_engine.Device.UpdateStreams();
    }
    const auto& sources = m_engine.Device.Sources;
    // By now the one-shot should be deleted, so its pointer is only compared as an address and
    // never followed.
    EXPECT_EQ(std::count(sources.begin(), sources.end(), once), 0) << "the one-shot ended after its silence";
    ASSERT_EQ(std::count(sources.begin(), sources.end(), looping), 1);
    EXPECT_TRUE(looping->Decoder->DataLeft || !looping->Decoder->Ended);
    EXPECT_GT(Rms(Render(4096), 0), 1000.0) << "the looping sound still plays";

    Write("quiet.wav", Wav(Tone(1, 44100, 0.2)));
    CSoundSource* inaudible = Play("quiet.wav", false, SOUND_PLAY_ONCE);
    ASSERT_NE(inaudible, nullptr);
    // An inaudible one-shot has no playing buffer to tell its end, so the clock decides: 0.2
    // seconds of sound and 0.5 more give 0.7 seconds from the start.
    inaudible->Volume = 0.0f;
    inaudible->Update();
    EXPECT_FALSE(inaudible->Audible);
    const CGameTime end = inaudible->EndTime;
    EXPECT_NEAR(end.TimeDifference(gGlobalTimer.GetUniversalTime()), 0.7, 0.05) << "duration + 0.5 s";
    // The end time itself counts as finished, and one tick earlier does not.
    EXPECT_FALSE(inaudible->IsFinished(CGameTime::FromTicks(end.GetTicks() - 1)));
    EXPECT_TRUE(inaudible->IsFinished(end));
}

TEST_F(SoundPlayingTest, RemovingAStubReleasesItsLoopingSourcesAndLetsOneShotsFinish)
{
    Write("mono.wav", Wav(Tone(1, 44100, 1.0)));
    auto* stub = new CSoundStub();
    m_engine.Device.AddStub(stub);
    CSoundSource* looping = Play("mono.wav", false, SOUND_PLAY_LOOPING);
    CSoundSource* once = Play("mono.wav", false, SOUND_PLAY_ONCE);
    ASSERT_NE(looping, nullptr);
    ASSERT_NE(once, nullptr);
    // Each link raises the stub's ActiveSources, whatever the play mode.
    CSoundDevice::LinkToStub(looping, stub);
    CSoundDevice::LinkToStub(once, stub);
    EXPECT_EQ(stub->ActiveSources.load(), 2);
    // From here on the test follows neither the stub nor the looping source; that one is only
    // looked up by address.
    m_engine.Device.RemoveStub(stub);
    const auto& sources = m_engine.Device.Sources;
    EXPECT_EQ(std::count(sources.begin(), sources.end(), looping), 0);
    ASSERT_EQ(std::count(sources.begin(), sources.end(), once), 1);
    // The one-shot outlives its stub, so its pointer back must be cleared or it would lead to a
    // stub that is gone.
    EXPECT_EQ(once->OwnerStub, nullptr);
    EXPECT_EQ(m_engine.Device.Stubs, nullptr);
}
