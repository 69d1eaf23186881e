// The device's listener and reverb probes and a stream's 3D placement query: what they answer
// with hardware 3D on and off, and what the listener commit then reaches on the mixer.
#include "core/ConsoleLogCapture.h"
#include "sound/SoundStream.h"
#include "tests/sound/SoundFixture.h"

#include <memory>

using namespace soundtest;

// Brings the device up with chosen voice counts and the game's 3D switch, then checks which of its
// 3D queries succeed. Reopen repeats Init under new settings, and CommittedRolloff moves the
// listener, commits it and reads the factor back from the mixer. That factor tells whether the
// listener got through: 10 if it did, 1 if not. The stream test builds its buffers by hand and
// uses the fault hook to make a query fail.
class SoundDeviceListenerTest : public SoundFixture
{
protected:
    // A fresh device with the given voices and 3D setting.
    void Reopen(int voices, bool enable3D)
    {
        // The voice counts and the switch have to be in place before Init, which decides on 3D
        // from them.
        platform::SetSoundHardwareVoices(voices, voices);
        m_game.Enabled_3D_sound = enable3D ? 1 : 0;
        // Cleared so that a true left by the previous case cannot pass for the answer of this
        // Init.
        m_engine.Hardware3DAllowed.store(false);
        ASSERT_TRUE(m_engine.Device.Init(nullptr));
    }
    // The rolloff the mixer holds after a listener move is committed.
    float CommittedRolloff()
    {
        // SetListener stores the state in the device, and CommitListener passes it on to the
        // mixer. The y of 2 is the value the test reads back through GetListener.
        m_engine.Device.SetListener(Matrix::IDENTITY, Vector(1.0f, 2.0f, 3.0f, 1.0f), 1.0f);
        m_engine.Device.CommitListener();
        return m_engine.Device.GetPlatformDevice()->GetRolloffFactor();
    }
};

TEST_F(SoundDeviceListenerTest, TheListenerIsTakenOnlyWithHardware3DAndCanBeDropped)
{
    struct Case
    {
        const char* what;
        int voices;
        bool enable3D;
        bool listener;
    };
    // Nine voices are the fewest that allow 3D, and eight are one too few. The middle case has
    // enough voices but the switch off, so voices alone do not bring a listener.
    const Case cases[] = {
        {"3D on", 9, true, true},
        {"3D allowed but switched off", 9, false, false},
        {"too few voices", 8, true, false},
    };
    for (const Case& c : cases)
    {
        Reopen(c.voices, c.enable3D);
        EXPECT_EQ(m_engine.Device.HasListener, c.listener) << c.what << ": set up";
        // Dropping succeeds even where no listener was taken, as in the last two cases.
        EXPECT_TRUE(m_engine.Device.ReleaseListener()) << c.what;
        EXPECT_FALSE(m_engine.Device.HasListener) << c.what;
        EXPECT_EQ(CommittedRolloff(), 1.0f) << c.what << ": a dropped listener leaves the mixer alone";
        // Asking again after the drop gives the same answer as the set-up did, so a dropped
        // listener comes back only where 3D is on.
        EXPECT_EQ(m_engine.Device.QueryListener(), c.listener) << c.what;
        EXPECT_EQ(m_engine.Device.HasListener, c.listener) << c.what;
        EXPECT_EQ(CommittedRolloff(), c.listener ? 10.0f : 1.0f) << c.what;
        const SoundListenerState state = m_engine.Device.GetListener();
        EXPECT_EQ(state.Position.y, 2.0f) << c.what << ": the state is stored either way";
    }
    // TearDown releases the device once more, so Release has to bear a second call.
    m_engine.Device.Release();
    EXPECT_FALSE(m_engine.Device.QueryListener()) << "no device, no listener";
}

TEST_F(SoundDeviceListenerTest, EAXIsSupportedWithEffectsAndMoreThanEightVoices)
{
    const struct
    {
        int free3D;
        int free2D;
        bool supported;
    } cases[] = {{8, 9, false}, {9, 8, false}, {9, 9, true}, {-1, -1, true}};
    // A precondition: without effects on the device, the two supported rows could not hold.
    ASSERT_TRUE(m_engine.Device.GetPlatformDevice()->HasEffects());
    for (const auto& c : cases)
    {
        // Init is not repeated between rows, so ProbeEAX has to read the counts on each call. The
        // first two rows show that 3D and 2D voices must each exceed eight.
        platform::SetSoundHardwareVoices(c.free3D, c.free2D);
        EXPECT_EQ(m_engine.Device.ProbeEAX(), c.supported) << c.free3D << "/" << c.free2D;
    }
    m_engine.Device.Release();
    EXPECT_FALSE(m_engine.Device.ProbeEAX()) << "a closed device supports nothing";
}

TEST_F(SoundDeviceListenerTest, AStreamIsPlacedIn3DOnlyWithAMonoBufferThatAnswers)
{
    Write("mono.ogg", OggTone(1, 22050, 0.6));
    Write("stereo.ogg", OggTone(2, 22050, 0.6));
    struct Case
    {
        const char* what;
        const char* file;
        bool is3D;
        bool buffer;
        bool fault;
        bool placed;
    };
    const Case cases[] = {
        {"mono 3D buffer", "mono.ogg", true, true, false, true},
        {"flat buffer", "mono.ogg", false, true, false, false},
        {"stereo cannot be placed", "stereo.ogg", true, true, false, false},
        {"the query fails", "mono.ogg", true, true, true, false},
        {"no buffer", "mono.ogg", true, false, false, false},
    };
    for (const Case& c : cases)
    {
        ConsoleLogCapture log;
        std::unique_ptr<CSoundStream> stream(m_engine.Device.CreateMusicStream(c.file));
        ASSERT_NE(stream, nullptr) << c.what;
        // Drops any buffer the stream got when it was created, so that the case alone decides
        // whether there is one and of which kind.
        stream->ReleaseBuffer();
        ASSERT_TRUE(stream->OpenFile(c.file)) << c.what;
        if (c.buffer)
        {
            ASSERT_TRUE(stream->CreateBuffer(c.is3D)) << c.what;
        }
        // The hook goes in after CreateBuffer, so the buffer itself is made normally and only the
        // query below fails.
        if (c.fault)
            platform::SetSoundFaultHook([](platform::SoundFault f)
                                        { return f == platform::SoundFault::QueryInterface; });
        EXPECT_EQ(stream->Query3DInterface(), c.placed) << c.what;
        EXPECT_EQ(stream->Has3DInterface, c.placed) << c.what;
        // Removed within the pass, or the next case would create its stream under the fault. No
        // ASSERT stands between setting and clearing it.
        platform::SetSoundFaultHook(nullptr);
        // Each refusal logs this same error code, whether the buffer is flat, stereo, missing or
        // made to fail by the hook.
        const bool logged =
            log.ReadLog().find("Failed to query for 3D Interface on Direct Sound buffer: error "
                               "0x800000aa") != std::string::npos;
        EXPECT_EQ(logged, !c.placed) << c.what;
    }
}
