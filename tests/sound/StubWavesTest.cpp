// Waves on sound stubs, mixed on the loopback device: a play takes the stub's place and
// range and joins its sources; the steering requests reach one play by its id or every
// play of the stub; the frequency randomiser; waves that cannot load play nothing; the
// sound keys' waves kept through a purge; and the stub's occlusion reaching its sources.
#include "SoundFixture.h"

#include "core/MessageQueueThread.h"
#include "mesh/animation/AnimSoundKeys.h"

#include <memory>
#include <set>

using soundtest::Tone;
using soundtest::Wav;

class StubWavesTest : public SoundFixture
{
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        Write("tone.wav", Wav(Tone(1, 22050, 1.0)));
        m_wave = m_engine.FindWave("tone.wav", true);
        ASSERT_GE(m_wave, 0);
        m_stub = std::make_unique<CSoundStub>();
        m_stub->Range = 50.0f;
        m_stub->SmallRangePercent = 10.0f;
    }

    void TearDown() override
    {
        Steer(SOUND_MESSAGE_STOP_STUB_WAVES, -1);
        m_stub.reset();
        SoundFixture::TearDown();
    }

    void Play(int32_t id, bool looping = true, float randomiser = 0.0f)
    {
        m_engine.StartWave(m_stub.get(), CGameTime::ZERO, m_wave, looping, true, 1.0f, randomiser, false, 7,
                           id);
    }

    // Hands one steering request to the sound thread's handler: the stub, the values in
    // order, then the sound id.
    void Steer(int32_t code, int32_t id, std::initializer_list<float> floats = {}, int32_t number = -1)
    {
        CThreadMessage message;
        message.SetCode(code);
        message.AddPointer(m_stub.get());
        if (code == SOUND_MESSAGE_SET_STUB_WAVES_LOOPING)
            message.AddByte(static_cast<uint8_t>(number));
        if (code == SOUND_MESSAGE_SET_STUB_WAVES_FREQUENCY)
            message.AddInt(number);
        for (float value : floats)
            message.AddFloat(value);
        message.AddInt(id);
        message.ReadInt();
        m_engine.OnMessage(code, message);
    }

    std::set<int32_t> Ids() const
    {
        std::set<int32_t> ids;
        for (CSoundSource* source = m_stub->Sources; source; source = source->StubNext)
            ids.insert(source->SoundId);
        return ids;
    }

    CSoundSource* Source(int32_t id) const
    {
        for (CSoundSource* source = m_stub->Sources; source; source = source->StubNext)
        {
            if (source->SoundId == id)
                return source;
        }
        return nullptr;
    }

    int32_t m_wave = -1;
    std::unique_ptr<CSoundStub> m_stub;
};

TEST_F(StubWavesTest, PlaysJoinTheStubAndStopByIdOrAll)
{
    Play(0);
    Play(1);
    Play(2);
    EXPECT_EQ(m_stub->ActiveSources.load(), 3);
    EXPECT_EQ(Ids(), (std::set<int32_t>{0, 1, 2}));
    CSoundSource* first = Source(0);
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->MaxDistance, 50.0f);
    EXPECT_FLOAT_EQ(first->MinDistancePercent, 10.0f);
    EXPECT_EQ(first->Channel, 0) << "channels outside 0..3 become 0";
    EXPECT_EQ(first->EnvironmentStub, m_stub.get());
    EXPECT_GT(Rms(Render(2205), 0), 100.0) << "the plays are mixed";

    Steer(SOUND_MESSAGE_STOP_STUB_WAVES, 1);
    EXPECT_EQ(Ids(), (std::set<int32_t>{0, 2}));
    EXPECT_EQ(m_stub->ActiveSources.load(), 2);

    Steer(SOUND_MESSAGE_FADE_STUB_WAVES, 0, {0.25f, 0.0f});
    EXPECT_FLOAT_EQ(Source(0)->Volume, 0.25f);
    EXPECT_FLOAT_EQ(Source(2)->Volume, 1.0f);
    Steer(SOUND_MESSAGE_SET_STUB_WAVES_LOOPING, 2, {}, 0);
    EXPECT_EQ(Source(2)->PlayMode, SOUND_PLAY_ONCE);
    EXPECT_EQ(Source(0)->PlayMode, SOUND_PLAY_LOOPING);
    Steer(SOUND_MESSAGE_SET_STUB_WAVES_FREQUENCY, -1, {0.0f}, 30000);
    EXPECT_EQ(Source(0)->Frequency, 30000);
    EXPECT_EQ(Source(2)->Frequency, 30000);

    Steer(SOUND_MESSAGE_STOP_STUB_WAVES, -1);
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(m_stub->ActiveSources.load(), 0);
    Render(4410);
    EXPECT_LT(Rms(Render(2205), 0), 1.0) << "nothing plays after stopping all";
}

TEST_F(StubWavesTest, TheRandomiserSpreadsTheFrequencyAndMissingWavesPlayNothing)
{
    Play(50, false, 0.0f);
    const int32_t base = Source(50)->GetBuffer()->GetFrequency();
    EXPECT_EQ(Source(50)->Frequency, base) << "no randomiser, no time scale: the file's rate";
    std::set<int32_t> frequencies;
    for (int32_t id = 0; id < 20; ++id)
    {
        Play(id, false, 0.5f);
        const int32_t frequency = Source(id)->Frequency;
        EXPECT_GE(frequency, base / 2);
        EXPECT_LE(frequency, base * 3 / 2);
        EXPECT_EQ(Source(id)->GetBuffer()->GetFrequency(), frequency);
        frequencies.insert(frequency);
    }
    EXPECT_GT(frequencies.size(), 10u);

    Steer(SOUND_MESSAGE_STOP_STUB_WAVES, -1);
    const int32_t missing = m_engine.FindWave("missing.wav", true);
    m_engine.StartWave(m_stub.get(), CGameTime::ZERO, missing, false, true, 1.0f, 0.0f, false, 0, 3);
    m_engine.StartWave(m_stub.get(), CGameTime::ZERO, -1, false, true, 1.0f, 0.0f, false, 0, 4);
    EXPECT_EQ(m_stub->ActiveSources.load(), 0);
}

namespace stubwavestest
{
CSoundEngine* gEngine = nullptr;
}

TEST_F(StubWavesTest, TheKeysWavesSurviveThePurge)
{
    Write("kept.wav", Wav(Tone(1, 22050, 0.1)));
    Write("dropped.wav", Wav(Tone(1, 22050, 0.1)));
    const int32_t kept = m_engine.FindWave("kept.wav", true);
    const int32_t dropped = m_engine.FindWave("dropped.wav", true);
    stubwavestest::gEngine = &m_engine;
    AnimationWaveHooks hooks;
    hooks.registerWave = [](const char* file)
    { return stubwavestest::gEngine->FindOrAddWave(file, true, true); };
    hooks.markWaveUsed = [](int32_t wave) { stubwavestest::gEngine->SetWaveMarks(1, wave); };
    const AnimationWaveHooks saved = SetAnimationWaveHooks(hooks);
    CAnimSoundKeys keys;
    const int32_t key = keys.AddKey("step", 0.5f, false);
    keys.AddMaterialGroup(key, -1);
    EXPECT_EQ(keys.AddSound(key, -1, "kept.wav", 1.0f, 0.0f), 0);

    m_engine.SetWaveMarks(0, -1);
    keys.MarkWavesUsed();
    m_engine.PurgeMarkedWaves();
    SetAnimationWaveHooks(saved);
    EXPECT_EQ(m_engine.GetWave(kept).State, WaveEntry::kLoaded);
    EXPECT_EQ(m_engine.GetWave(dropped).State, WaveEntry::kNotLoaded);
}

// A device with reverb (more than eight voices), 3D sound, EAX and wall occlusion on.
class StubOcclusionTest : public StubWavesTest
{
protected:
    void SetUp() override
    {
        m_freeVoices = 9;
        StubWavesTest::SetUp();
        m_game.Enabled_3D_sound = 1;
        m_engine.SetHardware3DAllowed(true);
        m_engine.SwitchEAXOn();
        m_engine.SwitchWallOcclusionOn();
        m_engine.Initialised = true;
        m_engine.UpdatesEnabled = true;
        // Loaded with 3D on, the wave's buffers are placed by the mixer.
        Write("placed.wav", Wav(Tone(1, 22050, 1.0)));
        m_wave = m_engine.FindWave("placed.wav", true);
        ASSERT_GE(m_wave, 0);
        m_engine.Device.AddStub(m_stub.get());
    }

    void TearDown() override
    {
        // The device deletes a stub it takes off its list; the base tears down a fresh one.
        Steer(SOUND_MESSAGE_STOP_STUB_WAVES, -1);
        m_engine.Device.RemoveStub(m_stub.release());
        m_stub = std::make_unique<CSoundStub>();
        m_engine.Initialised = false;
        m_engine.UpdatesEnabled = false;
        StubWavesTest::TearDown();
    }
};

// The occlusion test writes the stub on the game thread; the next sound pass sets it on the
// stub's playing buffers, also when the stub has not moved.
TEST_F(StubOcclusionTest, TheStubsOcclusionReachesItsPlayingSourcesAtTheNextPass)
{
    ASSERT_TRUE(m_engine.IsEAXOn());
    Play(0);
    CSoundSource* source = Source(0);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->Has3DInterface);
    m_engine.Update(CGameTime::ZERO);
    const platform::SoundBuffer* buffer = source->GetBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetOcclusion(), 0);

    m_stub->SetOcclusion(0, -2300.0f, 0.0f, 1.2f);
    m_engine.Update(CGameTime::ZERO);
    EXPECT_EQ(buffer->GetOcclusion(), -2300);
    EXPECT_FLOAT_EQ(buffer->GetOcclusionLFRatio(), 0.0f);
    EXPECT_FLOAT_EQ(buffer->GetOcclusionRoomRatio(), 1.2f);

    m_stub->SetOcclusion(0, 0.0f, 0.25f, 0.5f);
    m_engine.Update(CGameTime::ZERO);
    EXPECT_EQ(buffer->GetOcclusion(), 0) << "a clear line lifts it again";
    EXPECT_FLOAT_EQ(buffer->GetOcclusionRoomRatio(), 0.5f);

    m_engine.SwitchWallOcclusionOff();
    m_stub->SetOcclusion(0, -2300.0f, 0.0f, 1.2f);
    m_engine.Update(CGameTime::ZERO);
    EXPECT_EQ(buffer->GetOcclusion(), 0) << "wall occlusion off: the sources stay clear";
}

// The frame statistics read the last pass's counts: every stub on the device's list is
// walked, only the sources of stubs that are placed again are updated, and every source
// playing is counted.
TEST_F(StubOcclusionTest, EachPassCountsTheStubsWalkedAndTheSourcesPlacedAgain)
{
    Play(0);
    Play(1);
    m_engine.Update(CGameTime::ZERO);
    EXPECT_EQ(m_engine.StubsWalked.load(), 1);
    EXPECT_EQ(m_engine.SourcesUpdated.load(), 2) << "the first pass places everything";

    m_engine.Update(CGameTime::ZERO);
    EXPECT_EQ(m_engine.StubsWalked.load(), 1);
    EXPECT_EQ(m_engine.SourcesUpdated.load(), 0) << "an unmoved stub is not placed again";
    EXPECT_EQ(m_engine.SourcesPlaying.load(), 2) << "playing sources count, placed again or not";

    m_stub->SetPosition(CVector3(5.0f, 0.0f, 0.0f));
    m_engine.Update(CGameTime::ZERO);
    EXPECT_EQ(m_engine.SourcesUpdated.load(), 2) << "counts are per pass, not summed";
}

// A stub taken off the device while a one-shot of it still plays (its object was deleted):
// the one-shot plays on, and no source keeps the stub as the one whose room and occlusion
// it reads, so the next passes never reach the freed stub.
TEST_F(StubOcclusionTest, AOneShotOutlivingItsStubNoLongerReadsIt)
{
    Play(0, false);
    Play(1, true);
    CSoundSource* once = Source(0);
    ASSERT_NE(once, nullptr);
    m_engine.Update(CGameTime::ZERO);
    ASSERT_EQ(once->EnvironmentStub, m_stub.get());

    m_engine.Device.RemoveStub(m_stub.release());
    m_stub = std::make_unique<CSoundStub>();
    EXPECT_EQ(once->OwnerStub, nullptr);
    EXPECT_EQ(once->EnvironmentStub, nullptr);
    for (int pass = 0; pass < 3; ++pass)
        m_engine.Update(CGameTime::ZERO);
    EXPECT_GT(Rms(Render(2205), 0), 100.0) << "the one-shot plays on";
}
