// Sound keys of animation slots: the order of keys by time, reuse by name and the byte
// positions.
#include "sound/AnimSoundKeys.h"

#include <gtest/gtest.h>

#include "core/NamePool.h"

TEST(AnimSoundKeysTest, KeysKeepTimeOrderAndReuseNames)
{
    CAnimSoundKeys keys;
    EXPECT_EQ(keys.AddKey("step", 0.5f, false), 0);
    EXPECT_EQ(keys.AddKey("land", 1.0f, false), 1);
    // A key of an equal time goes before the keys of that time.
    EXPECT_EQ(keys.AddKey("kick", 0.5f, false), 0);
    EXPECT_EQ(keys.AddKey("start", -0.2f, false), 0);
    EXPECT_EQ(keys.AddKey("land", 0.1f, true), 3);
    ASSERT_EQ(keys.GetKeyCount(), 4);

    struct Case
    {
        const char* name;
        uint8_t time;
    };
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
