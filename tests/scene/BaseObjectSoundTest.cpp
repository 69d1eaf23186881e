// Object sounds against a recording sound engine: file names and play values, the
// emitter's creation rules, speech with its channel fallback, idle removal and total
// disabling; and the real sound thread taking play, speech and removal requests.
#include "../script/ScriptHostFixture.h"

#include "TestFiles.h"
#include "files/FileSystem.h"
#include "platform/SoundOutput.h"
#include "scene/BaseTemplate.h"
#include "scenesound/ObjectSoundStub.h"
#include "sound/SoundEngine.h"
#include "tests/sound/SoundTestFiles.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace baseobjectsoundtest
{
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    return line;
}
} // namespace baseobjectsoundtest

// Writes every request as one line; plays answer ids from its own counter but refuse
// what the engine refuses.
class RecordingSoundEngine : public CSoundEngine
{
public:
    void AddStub(CSoundStub* stub) override
    {
        calls.push_back("AddStub");
        CSoundEngine::AddStub(stub);
    }
    void RemoveStub(CSoundStub* stub) override
    {
        calls.push_back("RemoveStub");
        CSoundEngine::RemoveStub(stub);
    }
    int32_t PlayWave(CSoundStub* stub, const char* file, bool flag, bool twoD, float first, float second,
                     bool flag2, int32_t value) override
    {
        using baseobjectsoundtest::Format;
        calls.push_back(Format("PlayWave %s flag=%d 2d=%d %.2f %.2f flag2=%d value=%d", file, flag, twoD,
                               first, second, flag2, value));
        lastStub = stub;
        if (std::strlen(file) > kMaxSoundFileName)
            return -1;
        return nextId++;
    }
    void PlaySpeech(const char* file, std::atomic<int32_t>* pending, CSoundStub* stub, bool option,
                    int32_t volume, int32_t priority, int32_t channel) override
    {
        using baseobjectsoundtest::Format;
        calls.push_back(Format("PlaySpeech %s pending=%d option=%d volume=%d priority=%d channel=%d", file,
                               pending ? pending->load() : -99, option, volume, priority, channel));
        lastStub = stub;
    }
    void StopSpeech(CSoundStub*) override { calls.push_back("StopSpeech"); }
    void StopStubWaves(CSoundStub*, int32_t id) override
    {
        calls.push_back(baseobjectsoundtest::Format("StopStubWaves %d", id));
    }
    void FadeStubWaves(CSoundStub*, int32_t id, float volume, float time) override
    {
        calls.push_back(baseobjectsoundtest::Format("FadeStubWaves %d %.2f %.2f", id, volume, time));
    }
    void SetStubWavesFrequency(CSoundStub*, int32_t id, int32_t frequency, float time) override
    {
        calls.push_back(baseobjectsoundtest::Format("SetStubWavesFrequency %d %d %.2f", id, frequency, time));
    }
    void StoreStubWavesVolume(CSoundStub*, int32_t id) override
    {
        calls.push_back(baseobjectsoundtest::Format("StoreStubWavesVolume %d", id));
    }
    void RestoreStubWavesVolume(CSoundStub*, int32_t id, float time) override
    {
        calls.push_back(baseobjectsoundtest::Format("RestoreStubWavesVolume %d %.2f", id, time));
    }
    void SetStubWavesLooping(CSoundStub*, int32_t id, bool looping) override
    {
        calls.push_back(baseobjectsoundtest::Format("SetStubWavesLooping %d %d", id, looping));
    }

    std::vector<std::string> calls;
    CSoundStub* lastStub = nullptr;
    int32_t nextId = 7;
};

class BaseObjectSoundTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        SetObjectSoundEngine(&engine);
        speaker.Sound_range = 200.0f;
        speaker.Sound_small_range_in_perc = 10.0f;
        speaker.Default_speech_audio_channel = 3;
    }

    void TearDown() override
    {
        SetObjectSoundEngine(nullptr);
        ScriptHostFixture::TearDown();
    }

    std::unique_ptr<CBaseObject> MakeSpeaker(int32_t id, const char* name)
    {
        auto object = MakeObject(id, name);
        object->objectTemplate = &speaker;
        speaker.AddRef();
        return object;
    }

    void Drop(std::unique_ptr<CBaseObject>& object)
    {
        Unlink(object.get());
        object.reset();
    }

    RecordingSoundEngine engine;
    CBaseTemplate speaker{11, "speaker", nullptr};
};

TEST_F(BaseObjectSoundTest, WavesFormTheirFileAndPassTheValuesInOrder)
{
    auto object = MakeSpeaker(40, "Bell");
    EXPECT_EQ(object->PlayWave("sounds\\bell", true, 0.5f, 2.0f, false, 4), 7);
    ASSERT_NE(object->soundStub, nullptr);
    EXPECT_EQ(engine.lastStub, object->soundStub);
    EXPECT_EQ(object->Play2D("menu\\click", false, 1.0f, 0.0f, true, -1), 8);
    const std::vector<std::string> expected = {
        "AddStub",
        "PlayWave sounds\\bell.wav flag=1 2d=0 0.50 2.00 flag2=0 value=4",
        "PlayWave menu\\click.wav flag=0 2d=1 1.00 0.00 flag2=1 value=-1",
    };
    EXPECT_EQ(engine.calls, expected);
    // One emitter, registered once, placed at the centre of the object's global box.
    EXPECT_TRUE(manager.IsOnSoundStubsList(object->soundStub));
    EXPECT_EQ(object->soundStub->Owner.load(), object.get());
    EXPECT_STREQ(object->soundStub->GetOwnerName(), "Bell");
    EXPECT_EQ(static_cast<CObjectSoundStub*>(object->soundStub)->TemplateLink.Get(), &speaker);
    EXPECT_FLOAT_EQ(object->soundStub->GetPosition().x, object->renderMatrix.m[3][0]);
    EXPECT_FLOAT_EQ(object->soundStub->Range.load(), 200.0f);
    EXPECT_FLOAT_EQ(object->soundStub->SmallRangePercent.load(), 10.0f);
    EXPECT_EQ(object->soundStub->Material.load(), -1);
    Drop(object);
    EXPECT_EQ(manager.SoundStubs_first, nullptr);
}

TEST_F(BaseObjectSoundTest, OverlongNamesAreRefused)
{
    auto object = MakeSpeaker(41, "Long");
    struct Case
    {
        size_t length;
        bool played;
    };
    // 252 + ".wav" is the longest name the engine takes; 253 gives 257 characters; names
    // that do not fit the 260-character buffer never reach the engine.
    for (const Case& c : {Case{252, true}, Case{253, false}, Case{255, false}, Case{400, false}})
    {
        engine.calls.clear();
        const std::string name(c.length, 'w');
        const int32_t id = object->PlayWave(name.c_str(), false, 1.0f, 0.0f, true, -1);
        EXPECT_EQ(id >= 0, c.played) << c.length;
        if (!c.played)
        {
            EXPECT_EQ(id, -1) << c.length;
        }
        const bool reached = !engine.calls.empty() && engine.calls.back().rfind("PlayWave", 0) == 0;
        EXPECT_EQ(reached, c.length + 4 < 260) << c.length;
    }
    engine.calls.clear();
    object->PlaySpeech(std::string(300, 's').c_str(), true, -1);
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_FALSE(object->IsSpeechPlaying());
    Drop(object);
}

TEST_F(BaseObjectSoundTest, SteeringWithoutAnEmitterCreatesNone)
{
    auto object = MakeSpeaker(42, "Quiet");
    const std::vector<std::pair<std::function<void(CBaseObject&)>, std::string>> requests = {
        {[](CBaseObject& o) { o.StopWaves(-1); }, "StopStubWaves -1"},
        {[](CBaseObject& o) { o.FadeWaves(0.5f, 2.0f, 3); }, "FadeStubWaves 3 0.50 2.00"},
        {[](CBaseObject& o) { o.SetWaveFrequency(22050, 1.5f, 2); }, "SetStubWavesFrequency 2 22050 1.50"},
        {[](CBaseObject& o) { o.StoreWavesVolume(4); }, "StoreStubWavesVolume 4"},
        {[](CBaseObject& o) { o.RestoreWavesVolume(0.25f, -1); }, "RestoreStubWavesVolume -1 0.25"},
        {[](CBaseObject& o) { o.SetWaveLoopingMode(true, 5); }, "SetStubWavesLooping 5 1"},
        {[](CBaseObject& o) { o.StopSpeech(); }, "StopSpeech"},
    };
    for (const auto& request : requests)
        request.first(*object);
    EXPECT_EQ(object->soundStub, nullptr);
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_FALSE(object->IsSpeechPlaying());
    EXPECT_EQ(manager.SoundStubs_first, nullptr);

    // Once the object has an emitter, each request reaches the engine with its values.
    object->GetSoundStub();
    engine.calls.clear();
    for (const auto& request : requests)
    {
        request.first(*object);
        ASSERT_FALSE(engine.calls.empty());
        EXPECT_EQ(engine.calls.back(), request.second);
    }
    EXPECT_EQ(engine.calls.size(), requests.size());
    Drop(object);
}

TEST_F(BaseObjectSoundTest, SoundRangeStoresOnlyPositiveDistances)
{
    struct Case
    {
        float first;
        float second;
        float expectedFirst;
        float expectedSecond;
    };
    const Case cases[] = {
        {0.0f, 50.0f, 200.0f, 50.0f},
        {5.0f, -1.0f, 5.0f, 10.0f},
        {8.0f, 90.0f, 8.0f, 90.0f},
        {-3.0f, 0.0f, 200.0f, 10.0f},
    };
    int32_t id = 43;
    for (const Case& c : cases)
    {
        auto object = MakeSpeaker(id++, "Ranged");
        object->SetSoundRange(c.first, c.second);
        ASSERT_NE(object->soundStub, nullptr);
        EXPECT_FLOAT_EQ(object->soundStub->Range.load(), c.expectedFirst);
        EXPECT_FLOAT_EQ(object->soundStub->SmallRangePercent.load(), c.expectedSecond);
        Drop(object);
    }
}

TEST_F(BaseObjectSoundTest, SpeechTakesTheTemplateChannelWhenNoneIsGiven)
{
    auto object = MakeSpeaker(50, "Talker");
    EXPECT_FALSE(object->IsSpeechPlaying());
    object->PlaySpeech("speech\\hello", true, -1);
    object->PlaySpeech("speech\\bye", false, 5);
    const std::vector<std::string> expected = {
        "AddStub",
        "PlaySpeech speech\\hello.ogg pending=1 option=1 volume=63 priority=1 channel=3",
        "PlaySpeech speech\\bye.ogg pending=2 option=0 volume=63 priority=1 channel=5",
    };
    EXPECT_EQ(engine.calls, expected);
    EXPECT_TRUE(object->IsSpeechPlaying());
    object->soundStub->PendingSpeech = 0;
    EXPECT_FALSE(object->IsSpeechPlaying());
    Drop(object);
}

TEST_F(BaseObjectSoundTest, IdleEmittersGoBusyOnesStay)
{
    auto object = MakeSpeaker(51, "Idle");
    EXPECT_TRUE(object->DeleteSoundStubIfIdle());
    EXPECT_TRUE(engine.calls.empty());

    CSoundStub* stub = object->GetSoundStub();
    stub->ActiveSources = 2;
    EXPECT_FALSE(object->DeleteSoundStubIfIdle());
    EXPECT_EQ(object->soundStub, stub);
    EXPECT_TRUE(manager.IsOnSoundStubsList(stub));

    stub->ActiveSources = 0;
    EXPECT_TRUE(object->DeleteSoundStubIfIdle());
    EXPECT_EQ(object->soundStub, nullptr);
    EXPECT_EQ(manager.SoundStubs_first, nullptr);
    const std::vector<std::string> expected = {"AddStub", "RemoveStub"};
    EXPECT_EQ(engine.calls, expected);
    Drop(object);
}

TEST_F(BaseObjectSoundTest, TotallyDisabledObjectsLoseTheirEmitter)
{
    auto object = MakeSpeaker(52, "Radio");
    object->PlayWave("music\\loop", false, 1.0f, 0.0f, true, -1);
    CSoundStub* first = object->soundStub;
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(object->TotalDisable(true, false));
    EXPECT_EQ(object->soundStub, nullptr);
    EXPECT_EQ(manager.SoundStubs_first, nullptr);

    ASSERT_TRUE(object->TotalDisable(false, false));
    object->PlayWave("music\\loop", false, 1.0f, 0.0f, true, -1);
    ASSERT_NE(object->soundStub, nullptr);
    EXPECT_TRUE(manager.IsOnSoundStubsList(object->soundStub));
    int adds = 0;
    for (const std::string& call : engine.calls)
        adds += call == "AddStub" ? 1 : 0;
    EXPECT_EQ(adds, 2);
    Drop(object);
}

// The real engine on the loopback device: its thread plays the object's waves on the
// object's stub and stops them again, lowers the speech count of a stream that cannot
// start, streams a speech file to its end and gives its count back, and frees a removed emitter only after
// what was posted for it.
TEST_F(BaseObjectSoundTest, SoundThreadTakesTheRequests)
{
    TempFolder sounds("sounds");
    ASSERT_TRUE(sounds.Made());
    WriteFileBytes(sounds.Path() / "a.wav", soundtest::Wav(soundtest::Tone(1, 22050, 2.0)));
    ASSERT_TRUE(gFileSystem.MountDirectory("sounds", sounds.String().c_str()));
    CSoundEngine real;
    real.Device.UseLoopback = true;
    SetObjectSoundEngine(&real);
    auto object = MakeSpeaker(53, "Live");
    const auto waitFor = [](const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };

    // Not running: no play id.
    EXPECT_EQ(object->PlayWave("a", false, 1.0f, 0.0f, true, -1), -1);

    real.Start(0);
    real.Initialised = true;
    EXPECT_EQ(object->PlayWave("a", true, 1.0f, 0.0f, true, -1), 0);
    EXPECT_EQ(object->Play2D("a", true, 1.0f, 0.0f, true, -1), 1);
    // 253 characters and ".wav" are one too many; no id is used.
    EXPECT_EQ(object->PlayWave(std::string(253, 'x').c_str(), false, 1.0f, 0.0f, true, -1), -1);
    EXPECT_EQ(object->PlayWave("b", false, 1.0f, 0.0f, true, -1), 2) << "a missing file still takes its id";
    CSoundStub* stub = object->soundStub;
    ASSERT_NE(stub, nullptr);
    EXPECT_TRUE(waitFor([&] { return stub->ActiveSources.load() == 2; })) << "both plays of a.wav sound";
    object->StopWaves(0);
    EXPECT_TRUE(waitFor([&] { return stub->ActiveSources.load() == 1; })) << "id 0 alone stops";
    object->StopWaves(-1);
    EXPECT_TRUE(waitFor([&] { return stub->ActiveSources.load() == 0; })) << "-1 stops the rest";

    object->SetWaveFrequency(50, 0.0f, -1);
    // Speech streams from the "sounds" mount: a missing file gives its count back at once,
    // a real one plays and gives it back once it has played out.
    std::filesystem::create_directories(sounds.Path() / "speech");
    WriteFileBytes(sounds.Path() / "speech" / "line.ogg", soundtest::OggTone(1, 22050, 0.3));
    // The loopback device mixes only when read: the test reads it while it waits, as a card
    // would, so the stream plays through its file and its trailing silence.
    const auto mixedUntilSilent = [&]
    {
        return waitFor(
            [&]
            {
                std::vector<int16_t> block(2 * 1024);
                if (platform::SoundDevice* mixer = real.Device.GetPlatformDevice())
                    mixer->RenderSamples(block.data(), 1024);
                return !object->IsSpeechPlaying();
            });
    };
    object->PlaySpeech("speech\\missing", true, -1);
    EXPECT_TRUE(waitFor([&] { return !object->IsSpeechPlaying(); }));
    object->PlaySpeech("speech\\line", true, -1);
    EXPECT_TRUE(object->IsSpeechPlaying()) << "counted from the request on";
    EXPECT_TRUE(mixedUntilSilent()) << "played out, the speech gives its count back";

    object->PlaySpeech("speech\\last", true, -1);
    EXPECT_TRUE(object->DeleteSoundStubIfIdle());
    EXPECT_EQ(manager.SoundStubs_first, nullptr);
    real.Stop();
    SetObjectSoundEngine(&engine);
    gFileSystem.UnmountDirectory("sounds");
    Drop(object);
}
