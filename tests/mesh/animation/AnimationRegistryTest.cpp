// The clip registry: one clip per name whatever its case, the cache rule between a clip's
// cache and its source, and the removal of clips without users.
#include "AnimationFolderFixture.h"

#include "mesh/animation/AnimationSlot.h"

class AnimationRegistryTest : public AnimationFolderFixture
{
protected:
    // Writes a cache of the standard clip for the name, with the given DOS time stamp.
    void WriteCache(const std::string& name, int64_t age)
    {
        CAnimationClip clip;
        FillClip(clip);
        const std::vector<uint8_t> bytes = clip.BuildCacheBytes();
        WriteFileBytes(File(name + ".bin"), std::string(bytes.begin(), bytes.end()));
        Touch(name + ".bin", age);
    }
    void Touch(const std::string& name, int64_t secondsAgo)
    {
        std::filesystem::last_write_time(File(name), std::filesystem::file_time_type::clock::now() -
                                                         std::chrono::seconds(secondsAgo));
    }
};

TEST_F(AnimationRegistryTest, NamesDifferingInCaseShareOneClip)
{
    WriteCache("Walk.xsi", 0);
    CAnimationSlot first(0);
    CAnimationSlot second(1);
    CAnimationClip* a = m_registry.LoadAnimation("Walk.xsi", false, nullptr);
    first.SetClip(a, false);
    CAnimationClip* b = m_registry.LoadAnimation("walk.XSI", false, nullptr);
    second.SetClip(b, false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->users, 2);
    EXPECT_EQ(m_registry.GetClipCount(), 1);
    EXPECT_EQ(a->GetCurveCount(), 2);
    EXPECT_STREQ(a->GetName(), "Walk.xsi");
    second.SetClip(nullptr, false);
    first.SetClip(nullptr, false);
}

TEST_F(AnimationRegistryTest, ClipsStaySortedAndUnusedOnesGo)
{
    CAnimationClip* run = m_registry.LoadAnimation("run.xsi", false, nullptr);
    CAnimationClip* idle = m_registry.LoadAnimation("Idle.xsi", false, nullptr);
    CAnimationClip* jump = m_registry.LoadAnimation("JUMP.xsi", false, nullptr);
    ASSERT_EQ(m_registry.GetClipCount(), 3);
    EXPECT_EQ(m_registry.GetClip(0), idle);
    EXPECT_EQ(m_registry.GetClip(1), jump);
    EXPECT_EQ(m_registry.GetClip(2), run);
    // A clip that loaded nothing is still registered, empty.
    EXPECT_EQ(run->GetCurveCount(), 0);
    EXPECT_EQ(run->length, 1.0f);
    idle->AddUser();
    m_registry.RemoveUnusedClips();
    ASSERT_EQ(m_registry.GetClipCount(), 1);
    EXPECT_EQ(m_registry.GetClip(0), idle);
    m_registry.ReleaseClip(idle);
    EXPECT_EQ(idle->users, 0);
}

TEST_F(AnimationRegistryTest, CacheIsUsedWhenNotOlderThanItsSourceOrInGameMode)
{
    // Source newer than the cache.
    WriteFileBytes(File("Walk.xsi"), "source");
    WriteCache("Walk.xsi", 3600);
    CAnimationClip* clip = m_registry.LoadAnimation("Walk.xsi", false, nullptr);
    EXPECT_EQ(clip->GetCurveCount(), 0) << "editor mode skips a cache older than its source";

    gEngineMode = ENGINE_LOCAL_GAME;
    clip = m_registry.LoadAnimation("Walk.xsi", true, nullptr);
    EXPECT_EQ(clip->GetCurveCount(), 2) << "game mode takes the cache first";
    EXPECT_EQ(m_registry.GetClipCount(), 1);

    gEngineMode = ENGINE_LOCAL_EDITOR;
    Touch("Walk.xsi", 7200);
    clip = m_registry.LoadAnimation("Walk.xsi", true, nullptr);
    EXPECT_EQ(clip->GetCurveCount(), 2) << "editor mode takes a cache newer than its source";
    // Without reload the clip is answered as it is.
    clip->Clear();
    EXPECT_EQ(m_registry.LoadAnimation("WALK.xsi", false, nullptr)->GetCurveCount(), 0);
}

TEST_F(AnimationRegistryTest, SlotSetsAreSharedInGameModeOnly)
{
    bool created = false;
    EXPECT_EQ(m_registry.GetSlotSet("Soldiers", created), nullptr);
    EXPECT_TRUE(created);
    gEngineMode = ENGINE_LOCAL_GAME;
    CAnimationSlotSet* set = m_registry.GetSlotSet("Soldiers", created);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(created);
    set->slots.Append(new CAnimationSlot(0));
    EXPECT_EQ(m_registry.GetSlotSet("soldiers", created), set);
    EXPECT_FALSE(created);
    EXPECT_EQ(set->useCount, 2);
    m_registry.ReleaseSlotSet(set);
    EXPECT_EQ(m_registry.GetSlotSetCount(), 1);
    m_registry.ReleaseSlotSet(set);
    EXPECT_EQ(m_registry.GetSlotSetCount(), 0);
}
