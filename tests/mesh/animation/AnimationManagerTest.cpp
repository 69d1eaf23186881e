// The animation name table (matching rule, ids, cached values) and the underscore rule of
// node names.
#include <gtest/gtest.h>

#include <string>

#include "mesh/animation/AnimationManager.h"

TEST(AnimationManagerTest, NameTableSharesIdsAcrossPrefixesAndCase)
{
    CAnimationManager registry;
    // The first spelling asked for is the one the record keeps; later spellings that match only
    // get its id.
    const int32_t hips = registry.GetNameId("Scene.Hips");
    ASSERT_GE(hips, 0);
    EXPECT_EQ(registry.GetNameId("mdl-Hips"), hips);
    EXPECT_EQ(registry.GetNameId("HIPS"), hips);
    EXPECT_EQ(registry.GetNameId("MDL-hips"), hips);
    // Everything up to the last dot is dropped, not just the first part.
    EXPECT_EQ(registry.GetNameId("a.b.hips"), hips);
    EXPECT_STREQ(registry.GetNameRecord(hips)->name, "Scene.Hips");

    const int32_t spine = registry.GetNameId("Spine");
    EXPECT_NE(spine, hips);
    // "mdl-" goes only from names without a dot.
    EXPECT_NE(registry.GetNameId("x.mdl-Hips"), hips);
    EXPECT_EQ(registry.GetNameId(nullptr), -1);
    EXPECT_EQ(registry.GetNameId(""), -1);
    EXPECT_EQ(registry.GetNameRecord(-1), nullptr);
    // Ids run from 0 to the count less one, so the count itself is the first id without a record.
    EXPECT_EQ(registry.GetNameRecord(registry.GetNameCount()), nullptr);

    // A name over 127 characters is stored cut and found again by its full form.
    const std::string longName(200, 'q');
    const int32_t id = registry.GetNameId(longName.c_str());
    EXPECT_EQ(std::string(registry.GetNameRecord(id)->name), std::string(127, 'q'));
    EXPECT_EQ(registry.GetNameId(longName.c_str()), id);
}

TEST(AnimationManagerTest, CachedValuesGoStaleWithEachGeneration)
{
    CAnimationManager registry;
    const int32_t id = registry.GetNameId("Arm");
    EXPECT_EQ(registry.GetCachedValue(id), -1);
    registry.SetCachedValue(id, 7);
    EXPECT_EQ(registry.GetCachedValue(id), 7);
    registry.NewCacheGeneration();
    EXPECT_EQ(registry.GetCachedValue(id), -1);
    // An id that was never given out answers -1, like a stale value.
    EXPECT_EQ(registry.GetCachedValue(99), -1);
}

TEST(AnimationManagerTest, RegistryIsPublishedWhileItLives)
{
    // Another registry may already be published, so the old pointer is kept for the last check.
    // Each registry puts back the one it replaced, which works only if they are destroyed in
    // reverse order of creation.
    CAnimationManager* before = gAnimationManager;
    {
        CAnimationManager outer;
        EXPECT_EQ(gAnimationManager, &outer);
        {
            CAnimationManager inner;
            EXPECT_EQ(gAnimationManager, &inner);
        }
        EXPECT_EQ(gAnimationManager, &outer);
    }
    EXPECT_EQ(gAnimationManager, before);
}

TEST(AnimationManagerTest, NamesMatchUpToUnderscore)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool match;
    };
    // Names match when they are equal or when one ends where the other has an underscore. "Arm_L"
    // and "Arm_R" both go on after it and differ, and "ArmL" has no underscore at that place.
    const Case cases[] = {
        {"Arm", "Arm_L", true},    {"Arm_L", "Arm", true}, {"arm", "ARM", true},  {"Arm", "ArmL", false},
        {"Arm_L", "Arm_R", false}, {"Arm", "Arm_", true},  {"Arm", "Leg", false}, {"", "", true},
        {"Arm", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAnimationManager::NamesMatchUpToUnderscore(c.a, c.b), c.match)
            << c.a << " / " << (c.b ? c.b : "null");
}
