// The script face of the sound engine: the defaults of the music and wave calls, their error
// texts, the flag switches, and gSoundEngine, whose assignment changes nothing.
#include "script/BindingTestState.h"
#include "sound/SoundEngine.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

#include <string>

// Records the music and wave calls scripts make instead of posting them.
class ScriptRecordingSoundEngine : public CSoundEngine
{
public:
    // Keeps the arguments for the test to read. Some parameters carry the names of members and
    // hide them, hence the "this->" on those assignments.
    void _Music_Play(const char* name, bool startPaused, int32_t volume, bool looping, bool useVolumeSetting,
                     int32_t channel, bool wait) override
    {
        played = name;
        paused = startPaused;
        this->volume = volume;
        this->looping = looping;
        settings = useVolumeSetting;
        this->channel = channel;
        waited = wait;
    }
    void _Music_GoTo(int32_t slot, bool play, bool stopCurrent) override
    {
        goSlot = slot;
        goPlay = play;
        goStop = stopCurrent;
    }
    // _PreloadFreeWave ends up here. Returning false reports a failed registration, and the two
    // output pointers are left unwritten.
    bool RegisterWave(const char* name, bool is3D, int32_t*, float*) override
    {
        wave = name;
        wave3D = is3D;
        return false;
    }

    // Each member starts with a value other than the one the tests expect, such as volume 0
    // against 63 or channel 99 against -1. A call that never arrives therefore cannot pass as one
    // with the right defaults.
    std::string played;
    bool paused = true;
    int32_t volume = 0;
    bool looping = false;
    bool settings = false;
    int32_t channel = 99;
    bool waited = true;
    int32_t goSlot = -5;
    bool goPlay = true;
    bool goStop = false;
    std::string wave;
    bool wave3D = true;
};

class SoundEngineBindingsTest : public BindingStateTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the next lines already use the Lua state L.
        BindingStateTest::SetUp();
        // The recorder is pushed under the type name of its base class, so the bindings accept it
        // and their virtual calls land in the overrides above. Lua gets a plain pointer; the
        // object stays a member of the fixture.
        tolua_pushusertype(L, &m_engine, "CSoundEngine");
        lua_setglobal(L, "sound");
    }

    ScriptRecordingSoundEngine m_engine;
};

TEST_F(SoundEngineBindingsTest, MusicAndWaveCallsTakeTheirDefaults)
{
    // Only the name is given, so the remaining six arguments come from the binding's defaults.
    Run("sound:_Music_Play('x')");
    EXPECT_EQ(m_engine.played, "x");
    EXPECT_FALSE(m_engine.paused);
    EXPECT_EQ(m_engine.volume, 63);
    EXPECT_TRUE(m_engine.looping);
    EXPECT_TRUE(m_engine.settings);
    EXPECT_EQ(m_engine.channel, -1) << "the engine turns a negative channel into 0";
    EXPECT_FALSE(m_engine.waited);

    Run("sound:_Music_GoTo(1)");
    EXPECT_EQ(m_engine.goSlot, 1);
    EXPECT_FALSE(m_engine.goPlay) << "restarts the slot";
    EXPECT_TRUE(m_engine.goStop) << "and pauses the current track";

    Run("sound:_PreloadFreeWave('x')");
    EXPECT_EQ(m_engine.wave, "x");
    EXPECT_FALSE(m_engine.wave3D) << "registered for 2D";
}

// A search with rfind from position 0 can match at the start of the text only, so those checks fix
// how the message begins and leave the rest open. The message for a nil self is compared whole.
TEST_F(SoundEngineBindingsTest, WrongArgumentsAndSelfAreRefused)
{
    // The "#f" marks a function error; the message names the function.
    EXPECT_EQ(ErrorOf("sound:_Music_Play(5, {})").rfind("error in function '_Music_Play'.", 0), 0u);
    EXPECT_EQ(ErrorOf("CSoundEngine._Music_Play(nil, 'x')"), "invalid 'self' in function '_Music_Play'");
    EXPECT_EQ(ErrorOf("sound:_Music_GoTo('a')").rfind("error in function '_Music_GoTo'.", 0), 0u);
    EXPECT_EQ(
        ErrorOf("CSoundEngine.isHardwareEAXAllowed(5)").rfind("error in function 'isHardwareEAXAllowed'.", 0),
        0u);
}

TEST_F(SoundEngineBindingsTest, FlagSwitchesReadAndWriteTheEngine)
{
    // Both numbers are exact in binary, so they come back from the float members as the same text.
    Run("sound:SetMinDistanceMult(2.5) sound:SetMaxDistanceMult(0.5)");
    EXPECT_EQ(Eval("sound:GetMinDistanceMult()"), "2.5");
    EXPECT_EQ(Eval("sound:GetMaxDistanceMult()"), "0.5");
    Run("sound:SwitchWallOcclusionOn()");
    EXPECT_TRUE(m_engine.IsWallOcclusionOn());
    // A set flag reaches the script as 1 and a clear one as nil, as isHardwareEAXAllowed shows
    // below, so scripts can test them but should not compare them with true or false.
    EXPECT_EQ(Eval("sound:IsWallOcclusionOn()"), "1");
    Run("sound:SwitchEAXOn()");
    EXPECT_FALSE(m_engine.EAXOn.load()) << "without EAX support the switch stays off";
    EXPECT_EQ(Eval("sound:isHardwareEAXAllowed()"), "nil");
    // The only change between the two SwitchEAXOn calls, which shows that the switch depends on
    // this flag.
    m_engine.HardwareEAXAllowed.store(true);
    Run("sound:SwitchEAXOn()");
    EXPECT_TRUE(m_engine.IsEAXOn());
    Run("sound:SwitchEAXOff()");
    EXPECT_FALSE(m_engine.IsEAXOn());
}

TEST_F(SoundEngineBindingsTest, AssigningTheEngineChangesNothing)
{
    const float before = gSoundEngine.MinDistanceMult.load();
    Run("gSoundEngine = gSoundEngine");
    Run("gSoundEngine = sound");
    EXPECT_EQ(gSoundEngine.MinDistanceMult.load(), before);
    // The name still stands for the global engine after a second engine was assigned to it.
    EXPECT_EQ(Eval("gSoundEngine == sound"), "false");
    // A value of the wrong type raises an error, although an engine is accepted without effect.
    EXPECT_EQ(ErrorOf("gSoundEngine = 5").rfind("invalid type in variable assignment.", 0), 0u);
}
