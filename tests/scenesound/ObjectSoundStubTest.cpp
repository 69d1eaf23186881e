// Sound stubs on mesh objects: the range taken at creation, the animation slots and the
// sound keys the per-pass update plays (wrapping, finished and suspended animations, the
// draw filter), the per-frame occlusion round, and the template lock that keeps a deleted
// template out of the sound thread's reach.
#include "../mesh/animation/AnimationMixerFixture.h"

#include "TestFiles.h"
#include "characters/BaseCharacterObject.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/MessageQueueThread.h"
#include "files/FileSystem.h"
#include "files/GameFeel.h"
#include "files/InputFile.h"
#include "files/MaterialList.h"
#include "mesh/animation/AnimSoundKeys.h"
#include "platform/SoundBuffer.h"
#include "platform/SoundOutput.h"
#include "scene/Camera.h"
#include "scene/DrawFilter.h"
#include "scene/LOSData.h"
#include "scene/ObjectManager.h"
#include "scene/TimerCallList.h"
#include "scenesound/ObjectSoundStub.h"
#include "sound/SoundEngine.h"
#include "sound/SoundSource.h"
#include "tests/sound/SoundTestFiles.h"
#include "world/PhysicsWorld.h"
#include "world/TestBoxObject.h"

#include <algorithm>
#include <vector>

using animfixture::Seconds;

namespace soundstubtest
{
// The waves the keys start, in order.
struct Started
{
    CSoundStub* stub;
    int32_t wave;
    float volume;
    bool is3D;
};

// Plays nothing: records the starts the sound keys ask for.
class KeysEngine : public CSoundEngine
{
public:
    // The override keeps what the tests compare and drops the time, the looping flag and the
    // remaining arguments. No source is created, so passes that only play keys run without an
    // opened device.
    void StartWave(CSoundStub* stub, const CGameTime&, int32_t wave, bool, bool is3D, float volume, float,
                   bool, int32_t, int32_t) override
    {
        started.push_back({stub, wave, volume, is3D});
    }
    // Sorted because one pass may start several keys and the tests compare which waves started,
    // not their order. Duplicates stay in the list, so a key played twice shows up as a mismatch.
    std::vector<int32_t> Waves() const
    {
        std::vector<int32_t> waves;
        for (const Started& s : started)
            waves.push_back(s.wave);
        std::sort(waves.begin(), waves.end());
        return waves;
    }
    std::vector<Started> started;
};

// Read by FakeCounter in place of the real clock. The fixtures register it with a rate of 1000
// counts per second, so one count is a millisecond.
int64_t gCounter = 0;
int64_t FakeCounter()
{
    return gCounter;
}
} // namespace soundstubtest

// Shared ground for the stub tests: one mesh object on the skeleton, an engine that records
// starts, and a wave hook that turns file names into numbers. It replaces global hooks and
// pointers, so whatever SetUp installs, TearDown has to put back.
class SoundStubTest : public AnimationMixerFixture
{
protected:
    void SetUp() override
    {
        AnimationMixerFixture::SetUp();
        SetObjectSoundEngine(&m_engine);
        // The number after the "w" becomes the wave index, so "w101.wav" gives 101. A name with
        // another first letter, such as "missing.wav", gives -1, which stands for a sound without
        // a wave.
        AnimationWaveHooks hooks;
        // "wN.wav" registers as wave N.
        hooks.registerWave = [](const char* file) { return file[0] == 'w' ? std::atoi(file + 1) : -1; };
        m_savedHooks = SetAnimationWaveHooks(hooks);
        // A stub reads its range from the template when it is created, so both values must be in
        // place before a test first asks the object for its stub.
        m_skeleton->Sound_range = 1000.0f;
        m_skeleton->Sound_small_range_in_perc = 25.0f;
        m_object = MakeMesh(m_skeleton);
        m_clip = SpineTurn(0.0f, 90.0f, 5.0f);
        // The flags are set by hand in place of opening a device; they let Update run its pass
        // over the stubs.
        m_engine.Initialised = true;
        m_engine.UpdatesEnabled = true;
    }

    void TearDown() override
    {
        // The stubs belong to their objects; the engine's list only forgets them.
        for (CSoundStub* stub = m_engine.Device.Stubs; stub;)
        {
            // The next pointer is read before the links are cleared, otherwise the walk would end
            // at the first stub.
            CSoundStub* next = stub->DeviceListNext;
            stub->DeviceListPrev = stub->DeviceListNext = nullptr;
            stub = next;
        }
        m_engine.Device.Stubs = nullptr;
        // Tests install providers that capture their own locals by reference. Those locals are
        // gone once the test body returns, so the provider must be dropped before anything asks
        // for a line of sight again.
        gPhysicsWorld.SetLOSProvider(nullptr);
        gCurrentCamera = nullptr;
        SetAnimationWaveHooks(m_savedHooks);
        SetObjectSoundEngine(nullptr);
        AnimationMixerFixture::TearDown();
    }

    // A slot of the skeleton with one key per time, each key's group of no material
    // playing wave 100 + its position in the list.
    int32_t KeyedSlot(const std::vector<float>& times)
    {
        // The 2.0 matches the two-second run that RunningStub starts, so a key time t is reached 2
        // * t seconds after the start: 0.25 at 0.5 s.
        const int32_t slot = AddSlot(m_skeleton, "Keys", m_clip, 2.0f);
        CAnimSoundKeys& keys = m_skeleton->GetAnimationSlots()[slot]->soundKeys;
        for (size_t i = 0; i < times.size(); ++i)
        {
            const int32_t key = keys.AddKey(nullptr, times[i], false);
            keys.AddMaterialGroup(key, -1);
            // The name goes through the hook from SetUp: the third time in the list gets
            // "w102.wav" and is recorded as wave 102. Each key holds a single sound, so its wave
            // number identifies it.
            const std::string wave = "w" + std::to_string(100 + i) + ".wav";
            EXPECT_EQ(keys.AddSound(key, -1, wave.c_str(), 1.0f, 0.0f), 0);
        }
        return slot;
    }

    // The object's stub on the engine's pass list, running the slot from time 0 for 2 s.
    CObjectSoundStub* RunningStub(int32_t slot, bool looping)
    {
        auto* stub = static_cast<CObjectSoundStub*>(m_object->GetSoundStub());
        // The pass visits only stubs on this list, so a stub that was never added would stay
        // silent whatever its keys say.
        m_engine.Device.AddStub(stub);
        // The listener stands at the emitter.
        const CVector3 at = stub->GetPosition();
        m_engine.SetListener(Matrix::IDENTITY, Vector(at.x, at.y, at.z, 1.0f), 1.0f);
        // The result is the index of the stub slot taken. It is 0 because the stub has no
        // animation yet, and the tests rely on that when they change AnimationSounds[0].
        EXPECT_EQ(stub->SetAnimationSound(m_object, slot, Seconds(0.0), looping, false, 2.0f), 0);
        return stub;
    }

    // One pass at `now` after one at `previous`.
    void Pass(double previous, double now)
    {
        // The pass plays keys between LastUpdateTime and the new time. Setting the former by hand
        // lets a test pick any interval, even one earlier than the pass before it.
        m_engine.LastUpdateTime = Seconds(previous);
        m_engine.Update(Seconds(now));
    }

    soundstubtest::KeysEngine m_engine;
    AnimationWaveHooks m_savedHooks;
    CMeshObject* m_object = nullptr;
    CAnimationClip* m_clip = nullptr;
};

TEST_F(SoundStubTest, RangeComesFromTheTemplateOrTheSpheresSize)
{
    auto* stub = static_cast<CObjectSoundStub*>(m_object->GetSoundStub());
    EXPECT_FLOAT_EQ(stub->Range.load(), 1000.0f);
    EXPECT_FLOAT_EQ(stub->SmallRangePercent.load(), 25.0f);
    EXPECT_TRUE(stub->HasOwner);
    EXPECT_EQ(stub->TemplateLink.Get(), m_skeleton);

    // A test sphere has no template to ask, so its size serves as the range: 35 here. The small
    // range then falls back to 20 percent.
    CTestBoxObject sphere;
    sphere.typeBits |= TYPE_TEST_SPHERE;
    sphere.Size[0] = 35.0f;
    CObjectSoundStub sphereStub(&sphere);
    EXPECT_FLOAT_EQ(sphereStub.Range.load(), 35.0f);
    EXPECT_FLOAT_EQ(sphereStub.SmallRangePercent.load(), 20.0f);

    // A stub without an owner is allowed. Its range stays 0, which keeps it unheard until someone
    // sets one, and the occlusion values start at those of a clear line.
    CObjectSoundStub loose(nullptr);
    EXPECT_FALSE(loose.HasOwner);
    EXPECT_EQ(loose.Range.load(), 0.0f);
    EXPECT_GT(loose.GetSerial(), stub->GetSerial()) << "serials come from one rising counter";
    EXPECT_EQ(loose.Occlusion.load(), 0.0f);
    EXPECT_EQ(loose.OcclusionLFRatio.load(), 0.25f);
    EXPECT_EQ(loose.OcclusionRoomRatio.load(), 0.5f);
}

TEST_F(SoundStubTest, AnimationSlotsTakeTheFirstFreeOrTheSameSlot)
{
    const int32_t keyed = KeyedSlot({0.5f});
    const int32_t plain = AddSlot(m_skeleton, "Plain", m_clip, 1.0f);
    auto* stub = static_cast<CObjectSoundStub*>(m_object->GetSoundStub());
    // Stub slots and animation slots are different numbers: the returned value indexes
    // AnimationSounds, while the argument indexes the skeleton's slots. Setting the same animation
    // slot again reuses its entry, so a restart does not use up a second one.
    EXPECT_EQ(stub->SetAnimationSound(m_object, keyed, Seconds(1.0), true, false, 2.0f), 0);
    EXPECT_TRUE(stub->AnimationSounds[0].Restart.load()) << "new keys start from the beginning";
    EXPECT_EQ(stub->AnimationSounds[0].KeysSlot.load(), keyed);
    EXPECT_EQ(stub->SetAnimationSound(m_object, keyed, Seconds(2.0), true, false, 2.0f), 0) << "same slot";
    EXPECT_EQ(stub->SetAnimationSound(m_object, plain, Seconds(0.0), false, false, 1.0f), 1);
    EXPECT_EQ(stub->AnimationSounds[1].KeysSlot.load(), -1) << "a slot without keys plays none";
    // The return value alone does not prove that anything was stored: for an animation slot the
    // skeleton lacks, the free index 2 comes back but the entry still holds -1.
    EXPECT_EQ(stub->SetAnimationSound(m_object, 90, Seconds(0.0), false, false, 1.0f), 2)
        << "a missing animation slot leaves the stub slot as it was";
    EXPECT_EQ(stub->AnimationSounds[2].Slot.load(), -1);
    // The last two entries are filled by hand. With all four taken and none holding the requested
    // slot, the next call has nowhere to go and returns -1.
    stub->AnimationSounds[2].Slot = 91;
    stub->AnimationSounds[3].Slot = 92;
    EXPECT_EQ(stub->SetAnimationSound(m_object, plain + 50, Seconds(0.0), false, false, 1.0f), -1);

    // The second argument guards against a late clear: an animation that has ended must not
    // silence another one that has since taken over the same stub slot.
    stub->ClearAnimationSound(0, plain);
    EXPECT_EQ(stub->AnimationSounds[0].Slot.load(), keyed) << "cleared only while it holds that slot";
    stub->ClearAnimationSound(0, keyed);
    EXPECT_EQ(stub->AnimationSounds[0].Slot.load(), -1);
    stub->ClearAnimationSounds();
    for (const CSoundStub::AnimationSoundSlot& slot : stub->AnimationSounds)
        EXPECT_EQ(slot.Slot.load(), -1);
}

TEST_F(SoundStubTest, PassPlaysTheKeysTheAnimationPassed)
{
    // Keys at 5 %, 50 %, 95 % and 100 % (waves 100 .. 103).
    const int32_t slot = KeyedSlot({0.05f, 0.5f, 0.95f, 1.0f});
    struct Case
    {
        const char* name;
        bool looping;
        double previous;
        double now;
        std::vector<int32_t> waves;
    };
    // Times are divided by the two-second run. From 0.2 to 1.2 s is 0.1 to 0.6, which passes only
    // the key at 0.5. The run that finishes plays the key at 0.95 but not the one at exactly 1.0;
    // that one sounds only when a looping run wraps.
    const Case cases[] = {
        {"within one run", true, 0.2, 1.2, {101}},
        // 0.9 .. 1.1 of a 2 s run: to the end (the 100 % key too), then from the start.
        {"wrapped", true, 1.8, 2.2, {100, 102, 103}},
        {"finished once", false, 1.8, 3.0, {102}},
        {"finished, later", false, 3.0, 4.0, {}},
    };
    CSoundStub* stub = RunningStub(slot, true);
    // With Restart set, keys would be taken from the beginning of the animation. Clearing it makes
    // the interval given to Pass the only thing that decides which keys play.
    stub->AnimationSounds[0].Restart = false;
    for (const Case& c : cases)
    {
        stub->AnimationSounds[0].Looping = c.looping;
        m_engine.started.clear();
        Pass(c.previous, c.now);
        EXPECT_EQ(m_engine.Waves(), c.waves) << c.name;
    }
    stub->AnimationSounds[0].Looping = true;
    m_engine.started.clear();
    Pass(0.2, 1.2);
    ASSERT_EQ(m_engine.started.size(), 1u);
    EXPECT_EQ(m_engine.started[0].stub, stub);
    EXPECT_TRUE(m_engine.started[0].is3D);
    EXPECT_FLOAT_EQ(m_engine.started[0].volume, 1.0f);

    // The played part maps the keys: 0 .. 50 % of the clip holds only the first two.
    m_skeleton->GetAnimationSlots()[slot]->end = 50.0f;
    // Run time is mapped onto the played part: 0 to 1.9 s is 0 to 0.95 of the run, hence 0 to
    // 0.475 of the clip. The key at 0.05 is passed, while the one at 0.5 is not yet reached.
    stub->AnimationSounds[0].Looping = false;
    m_engine.started.clear();
    Pass(0.0, 1.9);
    EXPECT_EQ(m_engine.Waves(), (std::vector<int32_t>{100}));
}

TEST_F(SoundStubTest, PassIsSilencedByTheFilterRangeAndSuspension)
{
    // Both keys lie inside the 0 to 0.95 stretch that the silent passes below cover, so an empty
    // result comes from the filter or the range and not from a badly chosen interval.
    const int32_t slot = KeyedSlot({0.25f, 0.55f});
    CSoundStub* stub = RunningStub(slot, false);
    stub->AnimationSounds[0].Restart = false;

    gDrawFilter |= CSoundEngine::kDisableAnimationSoundsBit;
    Pass(0.0, 1.9);
    EXPECT_TRUE(m_engine.started.empty()) << "draw-filter bit 512 silences every key";
    // The filter is a global that other tests share, and the later steps of this test need the
    // sounds on again.
    gDrawFilter &= ~CSoundEngine::kDisableAnimationSoundsBit;

    stub->Range = 0.0f;
    Pass(0.0, 1.9);
    EXPECT_TRUE(m_engine.started.empty()) << "a stub out of hearing range plays no keys";
    stub->Range = 1000.0f;

    // Updates suspended from 0.2 s on: the keys passed meanwhile stay silent after the
    // resume, which takes up the time line from the resume's moment.
    m_engine.LastUpdateTime = Seconds(0.2);
    CThreadMessage message;
    // The messages go straight to the handler on the test's own thread, so suspend, pass and
    // resume happen in a fixed order. The suspended pass from 0.2 to 0.8 s would otherwise play
    // the key at 0.25, which lies at 0.5 s.
    m_engine.OnMessage(SOUND_MESSAGE_SUSPEND_UPDATES, message);
    m_engine.Update(Seconds(0.8));
    EXPECT_TRUE(m_engine.started.empty());
    m_engine.OnMessage(SOUND_MESSAGE_RESUME_UPDATES, message);
    const CGameTime resumed = m_engine.LastUpdateTime;
    // The animation is placed as if it had started one second before the resume, which puts it at
    // 0.5 of its run. The pass 0.2 s later reaches 0.6, so it crosses the key at 0.55 and not the
    // one at 0.25.
    stub->AnimationSounds[0].StartTime = resumed.GetTicks() - CGameTime::TicksFromSeconds(1.0);
    m_engine.Update(CGameTime::FromTicks(resumed.GetTicks() + CGameTime::TicksFromSeconds(0.2)));
    EXPECT_EQ(m_engine.Waves(), (std::vector<int32_t>{101})) << "only the key after the resume";
}

TEST_F(SoundStubTest, StubsMovedMoreThanAUnitArePlacedAgain)
{
    auto* stub = static_cast<CObjectSoundStub*>(m_object->GetSoundStub());
    m_engine.Device.AddStub(stub);
    // The first pass takes up the listener and the volume setting.
    m_engine.Update(Seconds(1.0));
    // Position and last placed position are set to the same point, giving the first case a known
    // distance to measure from.
    stub->SetPosition(CVector3(10.0f, 0.0f, 0.0f));
    stub->LastUpdatedPosition = CVector3(10.0f, 0.0f, 0.0f);
    struct Case
    {
        float moveTo;
        float placedAt;
    };
    // Distance counts from where the stub was last placed, not from its previous position. 10.9 is
    // 0.9 from 10 and stays; 11.1 is 1.1 away and is placed; 10.2 is 0.9 from 11.1 and stays;
    // 12.15 is 1.05 from 11.1 and is placed. Each case therefore depends on the ones before it.
    const Case cases[] = {{10.9f, 10.0f}, {11.1f, 11.1f}, {10.2f, 11.1f}, {12.15f, 12.15f}};
    for (const Case& c : cases)
    {
        stub->SetPosition(CVector3(c.moveTo, 0.0f, 0.0f));
        m_engine.Update(Seconds(1.0));
        EXPECT_FLOAT_EQ(stub->LastUpdatedPosition.x, c.placedAt) << c.moveTo;
    }
    // A listener move places every stub.
    stub->SetPosition(CVector3(12.2f, 0.0f, 0.0f));
    // The stub itself moved only 0.05 from its last placing at 12.15, so the new listener position
    // is what causes the update.
    m_engine.SetListener(Matrix::IDENTITY, Vector(0.0f, 0.0f, 5.0f, 1.0f), 1.0f);
    m_engine.Update(Seconds(1.0));
    EXPECT_FLOAT_EQ(stub->LastUpdatedPosition.x, 12.2f);
}

// Drives the object manager's occlusion round on a fake clock, with eight ownerless stubs near the
// camera. Eight exceeds the five tests allowed per frame, so a full round takes two calls.
class SoundOcclusionTest : public SoundStubTest
{
protected:
    void SetUp() override
    {
        SoundStubTest::SetUp();
        CGlobalTimer::SetCounterSource(&soundstubtest::FakeCounter, 1000);
        soundstubtest::gCounter = 0;
        gGlobalTimer.SetGameTime(Seconds(10.0), true);
        m_feel.Enabled_3D_sound = 1;
        m_savedFeel = gEngineGlobals.GameFeel;
        gEngineGlobals.GameFeel = &m_feel;
        m_engine.SetHardware3DAllowed(true);
        m_engine.SetHardwareEAXAllowed(true);
        m_engine.SwitchEAXOn();
        m_engine.SwitchWallOcclusionOn();
        // The camera stands at (4000, 0, 4000).
        gCurrentCamera = &m_camera;
        for (int32_t i = 0; i < 8; ++i)
        {
            m_stubs.push_back(std::make_unique<CObjectSoundStub>(nullptr));
            CSoundStub& stub = *m_stubs.back();
            // These stubs have no owner to take a range from, and a test needs both a range that
            // reaches the camera and at least one active source. Each stands about five units from
            // the camera, well within 100.
            stub.Range = 100.0f;
            stub.ActiveSources = 1;
            stub.SetPosition(CVector3(4000.0f + float(i), 0.0f, 4005.0f));
            gObjectManager->AddSoundStub(&stub);
        }
    }

    void TearDown() override
    {
        // The object manager's list holds plain pointers, so every stub has to leave it before the
        // vector destroys them.
        for (auto& stub : m_stubs)
            gObjectManager->RemoveSoundStub(stub.get());
        m_stubs.clear();
        gEngineGlobals.GameFeel = m_savedFeel;
        CGlobalTimer::SetCounterSource(nullptr, 0);
        SoundStubTest::TearDown();
    }

    // Sets the fake clock to an absolute time, not a step, and returns how many stubs were tested.
    // Calling it twice with the same time continues the round without letting any time pass.
    int32_t Frame(double seconds)
    {
        soundstubtest::gCounter = static_cast<int64_t>(seconds * 1000.0);
        return gObjectManager->UpdateSoundOcclusion();
    }

    CGameFeel m_feel;
    CGameFeel* m_savedFeel = nullptr;
    CCamera m_camera;
    std::vector<std::unique_ptr<CSoundStub>> m_stubs;
};

TEST_F(SoundOcclusionTest, AtMostFiveStubsAFrameEachEveryTenthToFifthOfASecond)
{
    EXPECT_EQ(Frame(0.0), 5);
    EXPECT_EQ(Frame(0.0), 3) << "the round goes on where it stopped";
    EXPECT_EQ(Frame(0.05), 0) << "nothing is due again before 0.1 s";
    // A stub waits at most 0.2 s between tests, so at 0.21 s all eight are due again, whatever
    // wait each of them got.
    EXPECT_EQ(Frame(0.21), 5);
    EXPECT_EQ(Frame(0.21), 3);

    // One stub has no active source and another is 500 units from the camera with a range of 100.
    // Six of the eight remain, split into five and one.
    m_stubs[0]->ActiveSources = 0;
    m_stubs[1]->SetPosition(CVector3(4000.0f, 0.0f, 4500.0f));
    EXPECT_EQ(Frame(0.5), 5);
    EXPECT_EQ(Frame(0.5), 1) << "silent and far stubs are not tested";

    m_engine.SwitchEAXOff();
    EXPECT_EQ(Frame(1.0), 0) << "EAX off: nothing is tested";
}

TEST_F(SoundOcclusionTest, AnOpaqueHitMufflesAndAClearLineLifts)
{
    CBaseObject* wall = m_object;
    bool blocked = true;
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3&, const CVector3&, int32_t flags, CBaseObject*, CBaseObject*,
            const CDynArray<void*>*)
        {
            EXPECT_EQ(flags, 14);
            // The provider answers for every stub. When nothing blocks, it leaves the result as it
            // received it, and that counts as a clear line.
            if (blocked)
            {
                result.Type = 1;
                result.Target = wall;
            }
        });
    Frame(0.0);
    CSoundStub& first = *m_stubs[0];
    EXPECT_EQ(first.OcclusionOff.load(), 0);
    EXPECT_FLOAT_EQ(first.Occlusion.load(), -2300.0f);
    EXPECT_FLOAT_EQ(first.OcclusionLFRatio.load(), 0.0f);
    EXPECT_FLOAT_EQ(first.OcclusionRoomRatio.load(), 1.2f);

    blocked = false;
    // The first call finishes the round at time 0 with the three stubs still waiting. By 0.3 s the
    // first stub is due again and sees the line now clear.
    Frame(0.0);
    Frame(0.3);
    EXPECT_FLOAT_EQ(first.Occlusion.load(), 0.0f);
    EXPECT_FLOAT_EQ(first.OcclusionLFRatio.load(), 0.25f);
    EXPECT_FLOAT_EQ(first.OcclusionRoomRatio.load(), 0.5f);
}

// The whole road of occlusion: a line of sight answered by the world's provider, the
// object manager's per-frame test writing the object's stub, and the next sound pass
// setting it on the buffer the stub plays on a loopback device with reverb.
class OcclusionChainTest : public SoundStubTest
{
protected:
    void SetUp() override
    {
        SoundStubTest::SetUp();
        CGlobalTimer::SetCounterSource(&soundstubtest::FakeCounter, 1000);
        soundstubtest::gCounter = 0;
        gGlobalTimer.SetGameTime(Seconds(10.0), true);
        m_feel.Enabled_3D_sound = 1;
        m_savedFeel = gEngineGlobals.GameFeel;
        gEngineGlobals.GameFeel = &m_feel;
        // A failed assertion here skips the test body but TearDown still runs, so the cleanup must
        // cope with a setup that stopped halfway.
        ASSERT_TRUE(m_folder.Made());
        ASSERT_TRUE(gFileSystem.MountDirectory("sounds", m_folder.Path().c_str()));
        WriteFileBytes(m_folder.Path() / "hum.wav", soundtest::Wav(soundtest::Tone(1, 22050, 1.0)));
        platform::SetSoundHardwareVoices(9, 9);
        // Has to be chosen before Init, which opens the device. Unlike the other fixtures, this
        // one needs real buffers, since the test reads the occlusion back from one.
        m_engine.Device.UseLoopback = true;
        ASSERT_TRUE(m_engine.Device.Init(nullptr));
        m_engine.SetHardware3DAllowed(true);
        m_engine.SwitchEAXOn();
        m_engine.SwitchWallOcclusionOn();
        // With EAX off the object manager tests no stubs at all, so this stops early instead of
        // letting the later counts fail for an unclear reason.
        ASSERT_TRUE(m_engine.IsEAXOn());
        // The camera stands at (4000, 0, 4000).
        gCurrentCamera = &m_camera;
    }

    void TearDown() override
    {
        // The pointer is still null if setup failed or the test never reached its stub. Otherwise
        // its waves are stopped first, while the device they play on still exists.
        if (m_stub)
        {
            CThreadMessage stop;
            stop.SetCode(SOUND_MESSAGE_STOP_STUB_WAVES);
            stop.AddPointer(m_stub);
            stop.AddInt(-1);
            stop.ReadInt();
            m_engine.OnMessage(SOUND_MESSAGE_STOP_STUB_WAVES, stop);
        }
        m_engine.Device.Release();
        gFileSystem.UnmountDirectory("sounds");
        platform::SetSoundHardwareVoices(-1, -1);
        gEngineGlobals.GameFeel = m_savedFeel;
        CGlobalTimer::SetCounterSource(nullptr, 0);
        SoundStubTest::TearDown();
    }

    int32_t Frame(double seconds)
    {
        soundstubtest::gCounter = static_cast<int64_t>(seconds * 1000.0);
        return gObjectManager->UpdateSoundOcclusion();
    }

    CGameFeel m_feel;
    CGameFeel* m_savedFeel = nullptr;
    CCamera m_camera;
    TempFolder m_folder{"sounds"};
    // Borrowed from the mesh object, and kept here only so that TearDown can stop its waves.
    CSoundStub* m_stub = nullptr;
};

TEST_F(OcclusionChainTest, AnInjectedHitMufflesThePlayingBufferAndAClearLineLiftsIt)
{
    // The object's stub, on the object manager's list and the device's pass list, plays a
    // looping 3D wave five units from the camera.
    m_stub = m_object->GetSoundStub();
    m_engine.Device.AddStub(m_stub);
    m_stub->Range = 100.0f;
    m_stub->SetPosition(CVector3(4000.0f, 0.0f, 4005.0f));
    const CVector3 at = m_camera.GetPosition();
    m_engine.SetListener(Matrix::IDENTITY, Vector(at.x, at.y, at.z, 1.0f), 1.0f);
    const int32_t wave = m_engine.FindWave("hum.wav", true);
    ASSERT_GE(wave, 0);
    // The qualified name bypasses the recording override of KeysEngine and runs the real start,
    // which gives the stub a source with a buffer.
    m_engine.CSoundEngine::StartWave(m_stub, CGameTime::ZERO, wave, true, true, 1.0f, 0.0f, false, 0, 0);
    ASSERT_NE(m_stub->Sources, nullptr);
    CSoundSource* source = m_stub->Sources;
    ASSERT_TRUE(source->Has3DInterface);
    // A pass before any line of sight is tested gives the starting point: the buffer is unmuffled,
    // so the later -2300 must come from the injected hit.
    m_engine.Update(CGameTime::ZERO);
    const platform::SoundBuffer* buffer = source->GetBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetOcclusion(), 0);

    CMeshObject* wall = MakeMesh(m_skeleton);
    // The provider captures this variable by reference. Assigning to it later changes the answer
    // without installing a new provider.
    CBaseObject* blocker = wall;
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3&, const CVector3&, int32_t, CBaseObject*, CBaseObject*,
            const CDynArray<void*>*)
        {
            if (blocker)
            {
                result.Type = 1;
                result.Target = blocker;
            }
        });
    // The count is one because the wall was never asked for a stub. The result is written to the
    // sounding object's stub only; the buffer takes it over in the Update that follows, so both
    // calls are needed in this order.
    ASSERT_EQ(Frame(0.0), 1);
    m_engine.Update(CGameTime::ZERO);
    EXPECT_EQ(buffer->GetOcclusion(), -2300);
    EXPECT_FLOAT_EQ(buffer->GetOcclusionLFRatio(), 0.0f);
    EXPECT_FLOAT_EQ(buffer->GetOcclusionRoomRatio(), 1.2f);

    // A line that stops at the sounding object itself is clear.
    blocker = m_object;
    // The steps are 0.3 s apart, longer than the longest wait between two tests of a stub, so each
    // frame is certain to test it again.
    ASSERT_EQ(Frame(0.3), 1);
    m_engine.Update(CGameTime::ZERO);
    EXPECT_EQ(buffer->GetOcclusion(), 0);
    EXPECT_FLOAT_EQ(buffer->GetOcclusionLFRatio(), 0.25f);
    EXPECT_FLOAT_EQ(buffer->GetOcclusionRoomRatio(), 0.5f);

    // The sound is muffled once more because the buffer already reads 0; without this step the
    // final check would pass even if a missing hit changed nothing.
    blocker = wall;
    ASSERT_EQ(Frame(0.6), 1);
    m_engine.Update(CGameTime::ZERO);
    EXPECT_EQ(buffer->GetOcclusion(), -2300);
    blocker = nullptr;
    ASSERT_EQ(Frame(0.9), 1);
    m_engine.Update(CGameTime::ZERO);
    EXPECT_EQ(buffer->GetOcclusion(), 0) << "a clear line lifts it again";
}

TEST_F(SoundStubTest, ADeletedTemplateIsOutOfTheSoundThreadsReach)
{
    auto* stub = static_cast<CObjectSoundStub*>(m_object->GetSoundStub());
    // A non-null result comes back with the template's resources locked, and the caller must
    // release it through UnlockTemplate. Null means that there is no template or that its lock is
    // taken, so the caller has to skip its work and not wait.
    CMeshTemplate* held = stub->LockTemplate();
    ASSERT_EQ(held, m_skeleton);
    CObjectSoundStub::UnlockTemplate(held);

    // The game thread holds the list: the sound thread gives way.
    m_skeleton->LockResources();
    EXPECT_EQ(stub->LockTemplate(), nullptr);
    m_skeleton->UnlockResources();

    // The object goes over to a template that is then deleted: the stub's link clears
    // before the slots are freed.
    auto doomed = std::make_unique<CMeshTemplate>(99, "doomed", nullptr);
    // Only the stub is told about the new template; the mesh object itself keeps m_skeleton. That
    // is why the last line of the test points the stub back to it.
    stub->OnTemplateChanged(doomed.get());
    EXPECT_EQ(stub->TemplateLink.Get(), doomed.get());
    doomed.reset();
    EXPECT_EQ(stub->TemplateLink.Get(), nullptr);
    EXPECT_EQ(stub->LockTemplate(), nullptr);
    stub->OnTemplateChanged(m_skeleton);
}

TEST_F(SoundStubTest, PassedKeysScheduleTheirScriptsOnTheObject)
{
    // Scripts come with the keys' text.
    TempFolder folder("soundkeys");
    const std::string path = (folder.Path() / "keys.txt").string();
    WriteFileBytes(path,
                   "*version 1\n*soundKeys 3\n\t*name a\n\t*time 0.02\n\t*firstMat 0\n\t*matCount 0\n"
                   "\t*script Early\n*soundKeyEnd\n\t*name b\n\t*time 0.3\n\t*firstMat 0\n\t*matCount 0\n"
                   "\t*script Middle\n*soundKeyEnd\n\t*name c\n\t*time 0.95\n\t*firstMat 0\n"
                   "\t*matCount 0\n\t*script Late\n*soundKeyEnd\n*endblock\n*materials 0\n*endblock\n"
                   "*sounds 0\n*endblock\n*end\n");
    CAnimSoundKeys scripted;
    CInputFile in(path.c_str(), false);
    scripted.Read(in);
    ASSERT_EQ(scripted.GetKeyCount(), 3);

    // Runs one pass from p to q with the played part s to e, and returns the names of the scripts
    // it scheduled. Earlier calls of the object are removed first so results do not pile up
    // between cases, and entries of other owners are ignored.
    const auto fired = [&](float p, float q, float s, float e)
    {
        gTimerCallList.RemoveTimerCalls(m_object, nullptr);
        scripted.FireScripts(m_object, p, q, s, e);
        std::vector<std::string> handlers;
        for (int32_t i = 0; i < gTimerCallList.GetActiveCount(); ++i)
        {
            const CTimerCall* entry = gTimerCallList.GetActive(i);
            if (entry->owner == m_object)
                handlers.push_back(entry->GetName());
        }
        std::sort(handlers.begin(), handlers.end());
        return handlers;
    };
    // Since 0.9 is greater than 0.1, the pass is read as running to the end and on from the start:
    // it meets 0.95 and then 0.02, but never 0.3.
    EXPECT_EQ(fired(0.9f, 0.1f, 0.0f, 1.0f), (std::vector<std::string>{"Early", "Late"})) << "wrapped";
    EXPECT_EQ(fired(0.1f, 0.9f, 0.0f, 1.0f), (std::vector<std::string>{"Middle"}));
    EXPECT_EQ(fired(0.0f, 0.9f, 0.1f, 0.25f), (std::vector<std::string>{})) << "outside the played part";
    EXPECT_EQ(fired(0.1f, 0.3f, 0.0f, 1.0f), (std::vector<std::string>{})) << "the key lies just after 0.3";
    // The timer list is global, so no call may be left in it that refers to this test's object.
    gTimerCallList.RemoveTimerCalls(m_object, nullptr);
}

TEST_F(SoundStubTest, KeysPickTheirGroupByTheStubsMaterial)
{
    CAnimSoundKeys keys;
    const int32_t key = keys.AddKey("hit", 0.5f, false);
    keys.AddMaterialGroup(key, 7);
    keys.AddMaterialGroup(key, 3);
    EXPECT_EQ(keys.AddSound(key, 7, "w70.wav", 0.5f, 0.0f), 0);
    EXPECT_EQ(keys.AddSound(key, 3, "w30.wav", 0.5f, 0.0f), 0);
    EXPECT_EQ(keys.AddSound(key, 9, "w90.wav", 0.5f, 0.0f), 4) << "no group of that material";
    CObjectSoundStub stub(nullptr);
    struct Case
    {
        int32_t material;
        int32_t wave;
    };
    // Materials 7 and 3 have groups of their own. Material 5 has none and -1 names none, and both
    // end up with the group of material 3.
    const Case cases[] = {{5, 30}, {7, 70}, {3, 30}, {-1, 30}};
    for (const Case& c : cases)
    {
        stub.Material = c.material;
        m_engine.started.clear();
        keys.Play(&stub, Seconds(0.0), 0.4f, 0.6f, -1.0f, -1.0f);
        EXPECT_EQ(m_engine.Waves(), (std::vector<int32_t>{c.wave})) << c.material;
    }
    // Sounds without a wave are never chosen.
    const int32_t other = keys.AddKey("thud", 0.8f, false);
    keys.AddMaterialGroup(other, -1);
    // The hook gives this name -1, so AddSound reports 4, the same result as for an absent group.
    // The two sounds added after it must then be the only ones chosen.
    EXPECT_EQ(keys.AddSound(other, -1, "missing.wav", 1.0f, 0.0f), 4);
    EXPECT_EQ(keys.AddSound(other, -1, "w4.wav", 1.0f, 0.0f), 0);
    EXPECT_EQ(keys.AddSound(other, -1, "w9.wav", 1.0f, 0.0f), 0);
    int32_t seen[10] = {};
    for (int32_t i = 0; i < 200; ++i)
    {
        m_engine.started.clear();
        keys.Play(&stub, Seconds(0.0), 0.7f, 0.9f, -1.0f, -1.0f);
        // Each pass over a key starts exactly one of its sounds. This must be an assertion that
        // ends the test, because the next line reads the first entry.
        ASSERT_EQ(m_engine.started.size(), 1u);
        ++seen[m_engine.started[0].wave];
    }
    EXPECT_EQ(seen[4] + seen[9], 200);
    // An even choice would give each wave about 100 of the 200 starts. The bound of 50 leaves room
    // for chance and still catches a choice that nearly always falls on the same sound.
    EXPECT_GT(seen[4], 50);
    EXPECT_GT(seen[9], 50);
}

TEST_F(SoundStubTest, ACharacterGivesItsStubTheFloorsMaterialGroup)
{
    // The material list redirects "Wood:Oak" to "Wood".
    gMaterialList.Load();
    gMaterialList.Add("Wood");
    gMaterialList.Add("Wood:Oak");
    gMaterialList.Add("Snow");
    CBaseCharacterObject character;
    // The floor material is only passed on to a stub that already exists; setting it must not
    // create one. GetSoundStub below is what makes it.
    character.SetFloorMaterial(1);
    EXPECT_EQ(character.soundStub, nullptr) << "without a stub nothing is made or stored";
    CSoundStub* stub = character.GetSoundStub();
    struct Case
    {
        uint8_t material;
        int32_t stored;
    };
    // The three names take indices 0, 1 and 2. Index 1 is stored as 0 because of the redirect, 2
    // stays as it is, and indices past the end of the list, 3 and 255, become -1.
    const Case cases[] = {{1, 0}, {0, 0}, {2, 2}, {3, -1}, {255, -1}};
    for (const Case& c : cases)
    {
        character.SetFloorMaterial(c.material);
        EXPECT_EQ(stub->Material.load(), c.stored) << int32_t(c.material);
    }
    // The material list is global, so it is loaded again to keep the three added names from
    // reaching other tests.
    gMaterialList.Load();
}
