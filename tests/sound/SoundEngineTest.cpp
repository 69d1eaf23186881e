// The sound thread's start-up protocol: the started flag, initialise and shut down with
// their pass waits, the Enable_sound_engine switch, and music starts with and without a
// running thread.
#include "sound/SoundEngine.h"

#include "TestFiles.h"
#include "core/EngineGlobals.h"
#include "files/FileSystem.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "platform/SoundBuffer.h"
#include "sound/SoundStream.h"
#include "tests/sound/SoundTestFiles.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

// Runs a real sound thread and talks to it through the engine's public calls, which post requests
// that the thread handles in its passes. The order is Start, InitSound, music calls, ShutdownSound
// and Stop; an InitSound before Start has no effect. The test reads members such as CurrentMusic
// only while SuspendUpdates holds the thread or after ShutdownSound has returned. The feel objects
// are fixture members reached through gEngineGlobals, so they must outlast the thread.
class SoundEngineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        gEngineGlobals.GameFeel = &m_game;
        gEngineGlobals.GlobalFeel = &m_globals;
    }
    void TearDown() override
    {
        // The thread must end before the pointers are cleared, since it may still read the
        // settings through them. It also covers tests that return early or never stop the thread
        // themselves.
        m_sound.Stop();
        gEngineGlobals.GameFeel = nullptr;
        gEngineGlobals.GlobalFeel = nullptr;
    }

    CGameFeel m_game;
    CGlobalFeel m_globals;
    CSoundEngine m_sound;
};

TEST_F(SoundEngineTest, TheThreadReportsItsStartAndInitialisesOnRequest)
{
    EXPECT_STREQ(m_sound.GetName(), "SoundEngine");
    EXPECT_EQ(m_sound.GetWaitTime(), CSoundEngine::kWaitTimeMs);
    EXPECT_FALSE(gSoundThreadStarted.load());
    // There is no pass to wait for yet, so this call has to return at once instead of blocking.
    m_sound.InitSound(nullptr);
    EXPECT_FALSE(m_sound.IsSoundInitialized()) << "nothing is posted before the thread runs";

    m_sound.Start(0x55);
    // The 50 rounds put a limit on the wait: a thread that never starts fails the assertion below
    // instead of hanging the test.
    for (int i = 0; i < 50 && !gSoundThreadStarted.load(); ++i)
        WaitForSoundThreadStarted(100);
    ASSERT_TRUE(gSoundThreadStarted.load());
    m_sound.InitSound(nullptr);
    EXPECT_TRUE(m_sound.IsSoundInitialized()) << "InitSound returns after the pass that initialised";
    m_sound.ShutdownSound();
    EXPECT_FALSE(m_sound.IsSoundInitialized());

    m_sound.Stop();
    EXPECT_FALSE(gSoundThreadStarted.load()) << "a stopped thread no longer counts as started";
}

TEST_F(SoundEngineTest, WithTheSoundEngineSwitchedOffNothingIsInitialised)
{
    // Cleared before Start, so the thread never sees the switch on.
    m_game.Enable_sound_engine = 0;
    m_sound.Start(0);
    m_sound.InitSound(nullptr);
    EXPECT_FALSE(m_sound.IsSoundInitialized());
}

TEST_F(SoundEngineTest, MusicPlaysFromTheStackOnTheThreadAndStopsAtShutdown)
{
    m_sound._Music_Play("theme", false, 63, true, true, -1, false);
    EXPECT_TRUE(m_sound.IsMusicPlaying()) << "without a thread the start counts at once";

    TempFolder sounds{"sounds"};
    ASSERT_TRUE(sounds.Made());
    ASSERT_TRUE(gFileSystem.MountDirectory("sounds", sounds.Path().c_str()));
    WriteFileBytes(sounds.Path() / "theme.ogg", soundtest::OggTone(2, 44100, 1.0));
    // The extension is joined to the bare names given to the music calls: "theme" becomes
    // "theme.ogg" and "theme_loop" becomes "theme_loop.ogg".
    std::snprintf(m_globals.Music_files_extension, sizeof(m_globals.Music_files_extension), "%s", "ogg");
    m_sound.Start(0);
    m_sound.InitSound(nullptr);
    ASSERT_TRUE(m_sound.IsSoundInitialized());
    // The last argument makes the call wait until the thread has handled the start, so the state
    // can be checked directly afterwards.
    m_sound._Music_Play("theme", false, 63, true, true, 7, true);
    EXPECT_TRUE(m_sound.IsMusicPlaying()) << "the waiting start returns once the thread handled it";
    CGameTime started;
    EXPECT_EQ(m_sound.GetMusicStart(started), MusicStartState::Started);
    m_sound._Music_Push();
    m_sound._Music_SetLoopFile(0, "theme_loop");
    m_sound.SuspendUpdates(); // waits for a pass: the requests above are handled
    ASSERT_NE(m_sound.CurrentMusic, nullptr);
    EXPECT_STREQ(m_sound.CurrentMusic->FileName, "theme.ogg");
    // The start asked for channel 7, yet the stream is expected on channel 0.
    EXPECT_EQ(m_sound.CurrentMusic->Channel, 0);
    // The push puts the current stream itself into slot 0 and makes no copy, so both pointers name
    // one object.
    EXPECT_EQ(m_sound.MusicStack[0], m_sound.CurrentMusic);
    EXPECT_STREQ(m_sound.CurrentMusic->LoopFileName, "theme_loop.ogg");
    EXPECT_TRUE(m_sound.CurrentMusic->Buffer && m_sound.CurrentMusic->Buffer->IsPlaying());

    // A name that does not fit a stream's name fields is refused before anything is posted.
    m_sound._Music_SetFile(0, std::string(300, 'n').c_str());
    // Letting the thread go and holding it again gives it a further pass. Had the overlong name
    // been posted, slot 0 would show the change by now.
    m_sound.ResumeUpdates();
    m_sound.SuspendUpdates();
    EXPECT_STREQ(m_sound.MusicStack[0]->FileName, "theme.ogg");

    // Updates are still suspended here, and the shutdown must complete all the same. Both pointers
    // to the shared stream have to become null.
    m_sound.ShutdownSound();
    EXPECT_FALSE(m_sound.IsMusicPlaying()) << "shutting sound down stops the music";
    EXPECT_EQ(m_sound.CurrentMusic, nullptr);
    EXPECT_EQ(m_sound.MusicStack[0], nullptr);
    // The thread stops before the folder is unmounted, so it cannot be reading from the mount any
    // more.
    m_sound.Stop();
    gFileSystem.UnmountDirectory("sounds");
}
