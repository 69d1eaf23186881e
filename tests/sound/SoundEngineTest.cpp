// The sound thread's start-up protocol: the started flag, initialise and shut down with
// their pass waits, the Enable_sound_engine switch, and music starts with and without a
// running thread.
#include "sound/SoundEngine.h"

#include "core/EngineGlobals.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"

#include <gtest/gtest.h>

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
    m_sound.InitSound(nullptr);
    EXPECT_FALSE(m_sound.IsSoundInitialized()) << "nothing is posted before the thread runs";

    m_sound.Start(0x55);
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
    m_game.Enable_sound_engine = 0;
    m_sound.Start(0);
    m_sound.InitSound(nullptr);
    EXPECT_FALSE(m_sound.IsSoundInitialized());
}

TEST_F(SoundEngineTest, MusicStartsCountAsHandledWithOrWithoutTheThread)
{
    m_sound._Music_Play("theme", false, 63, true, true, -1, false);
    EXPECT_TRUE(m_sound.IsMusicPlaying()) << "without a thread the start counts at once";

    m_sound.Start(0);
    m_sound.InitSound(nullptr);
    m_sound._Music_Play("theme", false, 63, true, true, -1, true);
    EXPECT_TRUE(m_sound.IsMusicPlaying()) << "the waiting start returns once the thread handled it";
    m_sound._Music_Push();
    m_sound._Music_SetLoopFile(0, "theme_loop");
    m_sound._Music_SetLoopFile(1, nullptr);
    m_sound.ShutdownSound();
    EXPECT_FALSE(m_sound.IsMusicPlaying()) << "shutting sound down stops the music";
}
