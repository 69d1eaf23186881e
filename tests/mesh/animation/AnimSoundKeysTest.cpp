// Sound keys of animation slots: the order of keys by time, reuse by name and the byte
// positions; both text forms read and the versioned one written back unchanged, damaged
// texts that stop at their end, and the keys a played range fires.
#include "mesh/animation/AnimSoundKeys.h"

#include <gtest/gtest.h>

#include "../../core/ConsoleLogCapture.h"
#include "TestFiles.h"
#include "core/GameTime.h"
#include "core/NamePool.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "sound/SoundEngine.h"
#include "sound/SoundStub.h"

#include <optional>
#include <string>
#include <vector>

// AddKey returns the index at which the key ends up, so an index taken earlier can go stale once
// another key is inserted before it.
TEST(AnimSoundKeysTest, KeysKeepTimeOrderAndReuseNames)
{
    CAnimSoundKeys keys;
    EXPECT_EQ(keys.AddKey("step", 0.5f, false), 0);
    EXPECT_EQ(keys.AddKey("land", 1.0f, false), 1);
    // A key of an equal time goes before the keys of that time.
    EXPECT_EQ(keys.AddKey("kick", 0.5f, false), 0);
    // The time is clamped: -0.2 is stored as 0 and the key moves to the front.
    EXPECT_EQ(keys.AddKey("start", -0.2f, false), 0);
    // With reuse asked for, the existing "land" is returned at its present index 3. The new time
    // 0.1 is dropped: the key keeps 255 and the count stays at 4.
    EXPECT_EQ(keys.AddKey("land", 0.1f, true), 3);
    ASSERT_EQ(keys.GetKeyCount(), 4);

    struct Case
    {
        const char* name;
        uint8_t time;
    };
    // A time is kept as one byte, the fraction times 255 cut to a whole number: 0.5 gives 127.5
    // and so 127, 1.0 gives 255.
    const Case expected[] = {{"start", 0}, {"kick", 127}, {"step", 127}, {"land", 255}};
    for (int32_t i = 0; i < 4; ++i)
    {
        const SoundKey* key = keys.GetKey(i);
        ASSERT_NE(key, nullptr);
        EXPECT_STREQ(CAnimSoundKeys::GetKeyName(*key), expected[i].name);
        EXPECT_EQ(key->Time, expected[i].time) << expected[i].name;
        EXPECT_EQ(key->Event, gNoneNameId);
        EXPECT_TRUE(key->Script.empty());
    }
    EXPECT_EQ(keys.GetKey(4), nullptr);
    EXPECT_EQ(keys.GetKey(-1), nullptr);
    // Keys without a name are never reused.
    EXPECT_EQ(keys.AddKey(nullptr, 0.2f, true), 1);
    EXPECT_STREQ(CAnimSoundKeys::GetKeyName(*keys.GetKey(1)), "");
}

namespace animsoundkeystest
{
// Lives outside the fixture because the hook lambdas capture nothing. SetUp clears it, so no test
// sees the marks of an earlier one.
std::vector<int32_t> gMarked;

// "wN.wav" registers as wave N; everything else fails.
AnimationWaveHooks Hooks()
{
    AnimationWaveHooks hooks;
    // std::atoi stops at the first character that is no digit, so "w4.wav" gives 4. "lost.wav"
    // does not start with 'w' and gives -1, the wave of an unknown file.
    hooks.registerWave = [](const char* file) { return file[0] == 'w' ? std::atoi(file + 1) : -1; };
    // No name can be had from this hook, so a file name that survives a save was kept by the keys
    // themselves.
    hooks.waveName = [](int32_t) -> const char* { return nullptr; };
    hooks.markWaveUsed = [](int32_t wave) { gMarked.push_back(wave); };
    return hooks;
}

// Plays nothing: records the waves the keys start.
class KeysEngine : public CSoundEngine
{
public:
    void StartWave(CSoundStub*, const CGameTime&, int32_t wave, bool, bool, float, float, bool, int32_t,
                   int32_t) override
    {
        waves.push_back(wave);
    }
    std::vector<int32_t> waves;
};
} // namespace animsoundkeystest

class AnimSoundKeysTextTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Made());
        // The hooks are shared by the whole process. The former ones are kept in m_saved and put
        // back by TearDown, so other tests do not register waves through these.
        m_saved = SetAnimationWaveHooks(animsoundkeystest::Hooks());
        animsoundkeystest::gMarked.clear();
        m_log.emplace();
    }
    void TearDown() override
    {
        m_log.reset();
        SetAnimationWaveHooks(m_saved);
    }

    // Reads the text (and returns what the reader left unread).
    std::string ReadText(CAnimSoundKeys& keys, const std::string& text, bool old = false)
    {
        const std::string path = (m_folder.Path() / "in.txt").string();
        WriteFileBytes(path, text);
        CInputFile in(path.c_str(), false);
        if (old)
            keys.ReadOldFormat(in);
        else
            keys.Read(in);
        // Collects what the reader left, word by word with one space after each, so line breaks
        // and indents of the remainder do not matter: "  end-slot\nmore\n" comes back as "end-slot
        // more ".
        std::string rest;
        std::string word;
        while (in.Scanf("%s", &word) == 1)
            rest += word + " ";
        return rest;
    }

    std::string WriteText(CAnimSoundKeys& keys)
    {
        const std::string path = (m_folder.Path() / "out.txt").string();
        {
            // The inner scope closes the file before it is read back; otherwise bytes still
            // buffered could be absent from the result.
            COutputFile out(path.c_str(), false);
            keys.Write(out);
        }
        return ReadFileBytes(path);
    }

    TempFolder m_folder{"soundkeys"};
    AnimationWaveHooks m_saved;
    std::optional<ConsoleLogCapture> m_log;
};

// Runs one set of keys through both readers: old text in, versioned text out, that text in again
// and out again. The last two texts must be equal.
TEST_F(AnimSoundKeysTextTest, BothFormsAreReadAndTheVersionedOneWrittenBack)
{
    CAnimSoundKeys old;
    ReadText(old,
             "*block Nowhere\n*key step 0.5\n*wavename w4.wav\n*volume 0.5\n*waveprob 1\n"
             "*wavename w5.wav\n*waveprob 1\n*event Stomp\n*endkey\n*endblock\n*end\n",
             true);
    ASSERT_EQ(old.GetKeyCount(), 1);
    ASSERT_EQ(old.GetSoundCount(), 2);
    EXPECT_EQ(old.GetSound(0)->Wave, 4);
    // A volume is stored in a byte like a time: 0.5 times 255 is 127.5, cut to 127.
    EXPECT_EQ(old.GetSound(0)->Volume, 127);
    EXPECT_EQ(old.GetSound(1)->Volume, 0) << "a sound without volume stores 0";
    EXPECT_NE(old.FindKeyByEvent("Stomp"), nullptr);
    EXPECT_EQ(old.FindKeyByEvent("Jump"), nullptr);

    const std::string written = WriteText(old);
    // 127 / 255 is written as 0.498039. The search from position 0 checks the beginning of the
    // text, including its tabs and CR LF line ends.
    EXPECT_EQ(written.rfind("*version 1\r\n*soundKeys 1\r\n\t*name step\r\n\t*time 0.498039\r\n", 0), 0u)
        << written;
    CAnimSoundKeys again;
    // An empty remainder shows that the reader consumed the closing "*end" too.
    EXPECT_EQ(ReadText(again, written), "");
    ASSERT_EQ(again.GetKeyCount(), 1);
    // The written 0.498039 times 255 is 126.99995, which a plain cut would turn into 126. Reading
    // has to make up for the lost digits, or a key would slip one step earlier with every save.
    EXPECT_EQ(again.GetKey(0)->Time, 127) << "a written time reads back to its own step";
    EXPECT_EQ(again.GetSoundCount(), 2);
    EXPECT_EQ(WriteText(again), written) << "a second save changes nothing";

    old.MarkWavesUsed();
    EXPECT_EQ(animsoundkeystest::gMarked, (std::vector<int32_t>{4, 5}));
}

TEST_F(AnimSoundKeysTextTest, UnknownNamesSurviveASave)
{
    CAnimSoundKeys keys;
    // The material and the wave file are both unknown here. They get the values 255 and -1 in
    // memory, yet their names must be written back, or loading and saving would lose them for
    // good.
    ReadText(keys, "*version 1\n*soundKeys 1\n\t*name k\n\t*time 0.2\n\t*firstMat 0\n\t*matCount 1\n"
                   "*soundKeyEnd\n*endblock\n*materials 1\n\t*name NoSuchMaterial\n\t*firstSound 0\n"
                   "\t*soundCount 1\n*keyMaterialEnd\n*endblock\n*sounds 1\n\t*file lost.wav\n\t*vol 1\n"
                   "*soundEnd\n*endblock\n*end\n");
    ASSERT_EQ(keys.GetSoundCount(), 1);
    EXPECT_EQ(keys.GetSound(0)->Wave, -1);
    EXPECT_EQ(keys.GetMaterialGroup(0)->Material, 255);
    const std::string written = WriteText(keys);
    EXPECT_NE(written.find("\t*name NoSuchMaterial\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\t*file lost.wav\r\n"), std::string::npos) << written;
}

// Every case checks three things: how many keys survive, where the reader stops, and whether an
// error is logged. The stopping place matters because the words after the keys belong to whoever
// reads on from the same file.
TEST_F(AnimSoundKeysTextTest, DamagedTextsStopAtTheirEndAndKeepTheRest)
{
    struct Case
    {
        const char* name;
        std::string text;
        int32_t keys;
        const char* rest;
        bool error;
    };
    // A key without material groups is valid on its own, so the cases built on it differ just in
    // the ending or the version.
    const std::string key =
        "*soundKeys 1\n\t*name k\n\t*time 0.2\n\t*firstMat 0\n\t*matCount 0\n*soundKeyEnd\n";
    // A missing "*endblock" or "*end" is an error but keeps the key and stops before "end-slot".
    // An unknown version leaves everything after its line unread and logs nothing. Indexes that
    // point outside the records, such as group 3 of none, 9 sounds of 0 or a start of -4, drop all
    // keys.
    const Case cases[] = {
        {"indented endblock",
         "*version 1\n" + key + "  *endblock  \n*materials 0\n*endblock\n*end\n  end-slot\nmore\n", 1,
         "end-slot more ", false},
        {"no endblock", "*version 1\n" + key + "*materials 0\n  end-slot\nmore\n", 1, "end-slot more ", true},
        {"no end", "*version 1\n" + key + "*endblock\n  end-slot\nmore\n", 1, "end-slot more ", true},
        {"wrong version", "*version 2\n" + key, 0,
         "*soundKeys 1 *name k *time 0.2 *firstMat 0 *matCount 0 *soundKeyEnd ", false},
        {"group index out of range",
         "*version 1\n*soundKeys 1\n\t*name k\n\t*time 0.2\n\t*firstMat 3\n\t*matCount "
         "1\n*soundKeyEnd\n*endblock\n"
         "*end\nmore\n",
         0, "more ", true},
        {"sound count beyond the sounds",
         "*version 1\n*soundKeys 1\n\t*name k\n\t*firstMat 0\n\t*matCount "
         "1\n*soundKeyEnd\n*endblock\n*materials 1\n"
         "\t*firstSound 0\n\t*soundCount 9\n*keyMaterialEnd\n*endblock\n*sounds 0\n*endblock\n*end\n",
         0, "", true},
        {"negative count",
         "*version 1\n*soundKeys 1\n\t*name k\n\t*firstMat -4\n\t*matCount 0\n*soundKeyEnd\n"
         "*endblock\n*end\n",
         0, "", true},
    };
    for (const Case& c : cases)
    {
        // Replaces the capture, so an error logged by one case cannot count for the next.
        m_log.emplace();
        CAnimSoundKeys keys;
        EXPECT_EQ(ReadText(keys, c.text), c.rest) << c.name;
        EXPECT_EQ(keys.GetKeyCount(), c.keys) << c.name;
        EXPECT_EQ(m_log->ReadLog().find("Error! Sound keys") != std::string::npos, c.error) << c.name;
    }
}

TEST_F(AnimSoundKeysTextTest, OnlyKeysInsideARangeFire)
{
    animsoundkeystest::KeysEngine engine;
    SetObjectSoundEngine(&engine);
    CAnimSoundKeys keys;
    const uint8_t times[] = {51, 128, 242};
    for (uint8_t time : times)
    {
        // Half a step is added so that the value falls in the middle of its byte: 51.5 / 255 times
        // 255 cuts to 51 even with a small float error.
        const int32_t key = keys.AddKey(nullptr, (time + 0.5f) / 255.0f, false);
        ASSERT_EQ(keys.GetKey(key)->Time, time);
        keys.AddMaterialGroup(key, -1);
        // The file name carries the time, so the hook registers "w51.wav" as wave 51 and the
        // recorded waves name the keys that fired.
        keys.AddSound(key, -1, ("w" + std::to_string(time) + ".wav").c_str(), 1.0f, 0.0f);
    }
    CSoundStub stub;
    // The four numbers are two ranges, 0.2 to 0.5 and 0.9 to 1.0, in bytes about 51 to 127.5 and
    // 229.5 to 255. Key 51 fires on the edge, 128 lies just past the first range, and 242 is
    // inside the second.
    keys.Play(&stub, CGameTime::ZERO, 0.2f, 0.5f, 0.9f, 1.0f);
    // The engine is a local object, so the global pointer to it is taken back before it goes out
    // of scope.
    SetObjectSoundEngine(nullptr);
    EXPECT_EQ(engine.waves, (std::vector<int32_t>{51, 242}));
}

// Keys refer to a run of groups and groups to a run of sounds, all by index. The start is groups
// a/-1, a/4, b/-1 at 0 to 2 and waves 1, 2, 3, 4 at 0 to 3; every edit below has to shift the
// indexes behind it.
TEST_F(AnimSoundKeysTextTest, EditingKeepsTheIndexesInStep)
{
    CAnimSoundKeys keys;
    const int32_t a = keys.AddKey("a", 0.2f, false);
    keys.AddMaterialGroup(a, -1);
    keys.AddMaterialGroup(a, 4);
    keys.AddSound(a, -1, "w1.wav", 1.0f, 0.0f);
    keys.AddSound(a, 4, "w2.wav", 1.0f, 0.0f);
    keys.AddSound(a, 4, "w3.wav", 1.0f, 0.0f);
    const int32_t b = keys.AddKey("b", 0.6f, false);
    keys.AddMaterialGroup(b, -1);
    keys.AddSound(b, -1, "w4.wav", 1.0f, 0.0f);
    ASSERT_EQ(keys.GetSoundCount(), 4);

    // The written text lists every record with the indexes the reader checks.
    const auto roundTrip = [&]
    {
        CAnimSoundKeys copy;
        ReadText(copy, WriteText(keys));
        return copy.GetKeyCount();
    };
    // Removes wave 2, the first sound of group a/4. Wave 3 moves down to index 1, and the group of
    // "b" now starts at sound 2 instead of 3.
    keys.RemoveSound(a, 4, 0);
    EXPECT_EQ(keys.GetSound(1)->Wave, 3);
    EXPECT_EQ(keys.GetMaterialGroup(2)->FirstSound, 2);
    EXPECT_EQ(roundTrip(), 2);

    // Moving "a" past "b" takes its groups and sounds along.
    EXPECT_EQ(keys.MoveKey(0, 0.9f), 1);
    EXPECT_STREQ(CAnimSoundKeys::GetKeyName(*keys.GetKey(1)), "a");
    EXPECT_EQ(keys.GetKey(0)->FirstMaterial, 0);
    EXPECT_EQ(keys.GetKey(1)->FirstMaterial, 1);
    EXPECT_EQ(keys.GetSound(0)->Wave, 4);
    EXPECT_EQ(roundTrip(), 2);
    EXPECT_EQ(keys.MoveKey(1, 0.95f), 1) << "between its neighbours it only changes time";

    // "a" is now key 1. Losing its -1 group leaves b/-1 and a/4, so the group of material 4 is
    // found at index 1.
    keys.RemoveMaterialGroup(1, -1);
    EXPECT_EQ(keys.GetMaterialCount(), 2);
    EXPECT_EQ(keys.FindMaterialGroup(1, 4), 1);
    // Removing "b" takes its group and wave 4 along. What is left is "a" with one group and wave
    // 3, both moved to the front.
    keys.RemoveKey(0);
    EXPECT_EQ(keys.GetKeyCount(), 1);
    EXPECT_EQ(keys.GetKey(0)->FirstMaterial, 0);
    EXPECT_EQ(keys.GetSoundCount(), 1);
    EXPECT_EQ(roundTrip(), 1);

    CAnimSoundKeys copy;
    copy.Assign(keys);
    EXPECT_EQ(WriteText(copy), WriteText(keys));
}
