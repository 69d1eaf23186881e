// Animation slots: their keys in the template text, clip user counts, legs slots, the
// slot lookups by name and of event times, and the queue of clip loads.
#include "AnimationFolderFixture.h"

#include <set>
#include <string>

#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationSlot.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"

namespace
{

// Reads a slot's words up to "end-slot" as the template's animations reader does.
void ReadSlotText(CAnimationSlot& slot, int32_t slotNumber, const char* file)
{
    // An ASSERT in a helper leaves the helper and not the test, so after a failed open the caller
    // goes on with an unread slot.
    CInputFile in;
    ASSERT_TRUE(in.Open(file, false, nullptr, "animations"));
    std::string word;
    // The loop reads the word and ReadKey takes what belongs to it. It stops at "end-slot" or when
    // no word is left.
    while (in.Scanf("%s", &word) == 1 && word != "end-slot")
        slot.ReadKey(nullptr, slotNumber, in, word.c_str());
}

void WriteSlotText(const CAnimationSlot& slot, const char* file)
{
    COutputFile out;
    ASSERT_TRUE(out.Open(file, false, nullptr, "animations"));
    // WriteKeys puts out the keys alone; the closing word that ReadSlotText looks for is added
    // here.
    slot.WriteKeys(out);
    out.Printf("end-slot\n");
}

} // namespace

class AnimationSlotTest : public AnimationFolderFixture
{
protected:
    // The queue of clip loads is global and would carry over from one test to the next, so it is
    // emptied before and after each one.
    void SetUp() override
    {
        AnimationFolderFixture::SetUp();
        ClearPendingClipLoads();
    }
    void TearDown() override
    {
        ClearPendingClipLoads();
        AnimationFolderFixture::TearDown();
    }
};

TEST_F(AnimationSlotTest, KeysRoundTripThroughTheirText)
{
    CAnimationSlot slot(3);
    slot.SetName("Walk_fast");
    // One third has no exact decimal form. The text carries enough digits, 0.3333333432674408, to
    // give back the same float, which is why the values read are compared with EXPECT_EQ and no
    // tolerance.
    slot.time = 1.0f / 3.0f;
    slot.interpolationTime = 0.15f;
    slot.releaseTime = 0.4f;
    slot.randomizer = 0.1f;
    slot.velocity = 1.25f;
    slot.direction = -90.0f;
    slot.looped = 1;
    slot.start = 12.5f;
    slot.end = 87.125f;
    slot.timeOffset = 0.7f;
    WriteSlotText(slot, "slot.txt");
    const std::string text = ReadFileBytes(File("slot.txt"));
    EXPECT_NE(text.find("    Name\tWalk_fast\r\n"), std::string::npos);
    EXPECT_NE(text.find("    Time\t0.3333333432674408\r\n"), std::string::npos);
    EXPECT_NE(text.find("    Looped\t1\r\n"), std::string::npos);
    // Without a clip there is no "File" line.
    EXPECT_EQ(text.find("File"), std::string::npos);

    CAnimationSlot read(0);
    // The slot starts out with default values, so each value found afterwards must have come from
    // the text.
    ReadSlotText(read, 3, "slot.txt");
    EXPECT_STREQ(read.GetName(), "Walk_fast");
    EXPECT_EQ(read.time, slot.time);
    EXPECT_EQ(read.interpolationTime, slot.interpolationTime);
    EXPECT_EQ(read.releaseTime, slot.releaseTime);
    EXPECT_EQ(read.randomizer, slot.randomizer);
    EXPECT_EQ(read.velocity, slot.velocity);
    EXPECT_EQ(read.direction, slot.direction);
    EXPECT_EQ(read.looped, 1);
    EXPECT_EQ(read.start, slot.start);
    EXPECT_EQ(read.end, slot.end);
    EXPECT_EQ(read.timeOffset, slot.timeOffset);
}

TEST_F(AnimationSlotTest, ReadingPassesOverUnknownWordsAndQueuesFiles)
{
    // The lines end in a plain line feed here, while WriteKeys ends them with a carriage return as
    // well; the reader takes both.
    WriteFileBytes(File("slot.txt"), "Time 2.5\nLooped 1\nBogus 17\nFile walk.xsi\nName Walk\n"
                                     "File run.xsi\nend-slot\n");
    CAnimationSlot slot(0);
    ReadSlotText(slot, 4, "slot.txt");
    EXPECT_EQ(slot.time, 2.5f);
    EXPECT_EQ(slot.looped, 1);
    EXPECT_STREQ(slot.GetName(), "Walk");
    // The number passed to ReadKey replaces the 0 given to the constructor.
    EXPECT_EQ(slot.number, 4);
    // A File word loads nothing at once. Each one is queued with the slot's number, so two words
    // in one slot make two entries.
    ASSERT_EQ(GetPendingClipLoadCount(), 2);

    std::vector<std::string> loaded;
    // The callback gets the loads in the order of the text, and the queue is empty afterwards.
    LoadPendingClips([&](const char* name, int32_t slotNumber)
                     { loaded.push_back(std::string(name) + "@" + std::to_string(slotNumber)); });
    EXPECT_EQ(loaded, (std::vector<std::string>{"walk.xsi@4", "run.xsi@4"}));
    EXPECT_EQ(GetPendingClipLoadCount(), 0);

    QueuePendingClipLoad("stale.xsi", 1);
    // Drops the entry without a callback, unlike LoadPendingClips.
    ClearPendingClipLoads();
    EXPECT_EQ(GetPendingClipLoadCount(), 0);
}

TEST_F(AnimationSlotTest, LegsSlotWritesLegsKeysOnlyWithALegsSlot)
{
    CAnimationSlot upper(0);
    upper.SetName("Aim");
    CAnimationSlot legs(1);
    legs.SetName("Run");
    CAnimationSlotLegs both(2);
    both.SetName("AimRun");
    // legsSlot is still null, so the two legs values set next must stay out of the text.
    both.upperSlot = &upper;
    both.legsStart = 10.0f;
    both.legsInterpolationTime = 0.5f;
    WriteSlotText(both, "legs.txt");
    std::string text = ReadFileBytes(File("legs.txt"));
    EXPECT_NE(text.find("    Slot-name\tAim\r\n"), std::string::npos);
    // Searches for lower-case "legs" anywhere in the text, which is why none of the slot names
    // used here contains it.
    EXPECT_EQ(text.find("legs"), std::string::npos);

    both.legsSlot = &legs;
    WriteSlotText(both, "legs.txt");
    text = ReadFileBytes(File("legs.txt"));
    EXPECT_NE(text.find("    Slot-name-legs\tRun\r\n"), std::string::npos);
    EXPECT_NE(text.find("    Start-legs\t10\r\n"), std::string::npos);

    // Read back into a fresh legs slot and resolve the names against the template's list.
    CAnimationSlotLegs read(2);
    // Reading yields names, not pointers: the slots named may come later in the template, so
    // upperSlot and legsSlot are set by ResolveSlotReferences once the whole list is there.
    ReadSlotText(read, 2, "legs.txt");
    EXPECT_EQ(read.legsStart, 10.0f);
    EXPECT_EQ(read.legsInterpolationTime, 0.5f);
    CDynArray<CAnimationSlot*> slots;
    slots.Append(&upper);
    slots.Append(&legs);
    read.ResolveSlotReferences(slots);
    EXPECT_EQ(read.upperSlot, &upper);
    EXPECT_EQ(read.legsSlot, &legs);
    EXPECT_FALSE(read.pendingUpperName);
    EXPECT_EQ(read.GetSlotNumber(), 0);
    EXPECT_EQ(read.GetLegsSlotNumber(), 1);
    float s = 0, e = 0;
    read.GetLegsRange(s, e);
    // The slot holds its range in percent and GetLegsRange answers fractions: a start of 10 gives
    // 0.1.
    EXPECT_FLOAT_EQ(s, 0.1f);
    // Needed when a slot goes away: the pointer to it is cleared, and the legs number becomes -1
    // instead of being read from a dead slot.
    read.ForgetSlot(&legs);
    EXPECT_EQ(read.legsSlot, nullptr);
    EXPECT_EQ(read.GetLegsSlotNumber(), -1);
}

TEST_F(AnimationSlotTest, ClipUsersFollowSetClipAndTheDestructor)
{
    CAnimationClip a;
    CAnimationClip b;
    {
        CAnimationSlot slot(0);
        slot.SetClip(&a, false);
        // Setting the same clip again must not count a second user, or the count would not return
        // to 0 in the end.
        slot.SetClip(&a, false);
        EXPECT_EQ(a.users, 1);
        // The old clip loses its user as the new one gains it. With true, the slot also counts
        // among the users that do not have the clip's data loaded.
        slot.SetClip(&b, true);
        EXPECT_EQ(a.users, 0);
        EXPECT_EQ(b.users, 1);
        EXPECT_EQ(b.unloadedUsers, 1);
        // Restoring and releasing the data move unloadedUsers down and up again; the number of
        // users stays at 1.
        slot.RestoreClipData(0);
        EXPECT_EQ(b.unloadedUsers, 0);
        slot.ReleaseClipData(0);
        EXPECT_EQ(b.unloadedUsers, 1);

        CAnimationSlotLegs legs(1);
        // A legs slot holds no clip of its own: the call leaves a without users, and GetClip
        // answers the clip of upperSlot.
        legs.SetClip(&a, false);
        EXPECT_EQ(a.users, 0);
        EXPECT_EQ(legs.GetClip(), nullptr);
        legs.upperSlot = &slot;
        EXPECT_EQ(legs.GetClip(), &b);
    }
    // The slot's destructor gave its user back. Both clips are declared outside the block so that
    // they outlive the slots.
    EXPECT_EQ(b.users, 0);
}

TEST_F(AnimationSlotTest, FindAnimationSlotExactAndRandom)
{
    CMeshTemplate owner;
    for (const char* name : {"Idle", "Idle2", "idle:1", "Walk", "IDLE:b"})
    {
        // The count is taken before the append, so the slot's number equals its index in the list.
        auto* slot = new CAnimationSlot(static_cast<int16_t>(owner.animationSlots.GetCount()));
        slot->SetName(name);
        owner.animationSlots.Append(slot);
    }
    // A template's list may have gaps; the lookups by name have to step over this one at index 5.
    owner.animationSlots.Append(nullptr);
    EXPECT_EQ(owner.FindAnimationSlot("walk", false), 3);
    EXPECT_EQ(owner.FindAnimationSlot("IDLE2", false), 1);
    EXPECT_EQ(owner.FindAnimationSlot("Run", false), -1);
    EXPECT_EQ(owner.FindAnimationSlot(nullptr, true), -1);
    EXPECT_EQ(owner.FindAnimationSlot("Run", true), -1);
    std::set<int32_t> chosen;
    // The random lookup picks among the name itself and the name followed by a colon, whatever the
    // case: 0, 2 and 4. "Idle2" has no colon and must not appear. With even odds, 200 draws miss
    // one of the three about once in 10^34 runs.
    for (int i = 0; i < 200; ++i)
        chosen.insert(owner.FindAnimationSlot("Idle", true));
    EXPECT_EQ(chosen, (std::set<int32_t>{0, 2, 4}));
    EXPECT_STREQ(owner.GetAnimationSlotName(2), "idle:1");
    // Index 5 is the gap, 6 lies past the end and -1 is no slot; all three answer null.
    EXPECT_EQ(owner.GetAnimationSlotName(5), nullptr);
    EXPECT_EQ(owner.GetAnimationSlotName(6), nullptr);
    EXPECT_EQ(owner.GetAnimationSlotName(-1), nullptr);
}

TEST_F(AnimationSlotTest, EventTimesAreClampedToTheSpan)
{
    CMeshTemplate owner;
    auto* slot = new CAnimationSlot(0);
    slot->time = 2.0f;
    slot->soundKeys.AddKey("start", 0.0f, false);
    slot->soundKeys.AddKey("end", 1.0f, false);
    slot->soundKeys.AddKey("mid", 0.5f, false);
    owner.animationSlots.Append(slot);
    // The keys are kept in order of time, not of adding: 0 is "start", 1 is "mid" and 2 is "end".
    // Times are stored as a byte, so 1.0 becomes 255 and 0.5 becomes 127, from 127.5 cut down.
    ASSERT_EQ(slot->soundKeys.GetKey(2)->Time, 255);
    ASSERT_EQ(slot->soundKeys.GetKey(1)->Time, 127);

    struct Case
    {
        float start;
        float end;
        int32_t key;
        float expected;
    };
    // Start and end are percentages of the clip, and the answer lies between 0 and the slot's time
    // of 2.0. The "mid" key gives 2 * 127 / 255, about 0.996 and not 1.0, because of the byte.
    const Case cases[] = {
        {0, 50, 2, 2.0f},                    // byte 255 beyond the span: clamped
        {50, 100, 0, 0.0f},                  // byte 0 before the span
        {0, 100, 1, 2.0f * 127.0f / 255.0f}, // inside
        {50, 50, 2, 2.0f},                   // empty span, key after it
        {50, 50, 0, 0.0f},                   // empty span, key before it
        {0, 100, 7, 0.0f},                   // no such key
    };
    for (const Case& c : cases)
    {
        slot->start = c.start;
        slot->end = c.end;
        EXPECT_FLOAT_EQ(owner.GetAnimationEventTime(0, c.key), c.expected)
            << c.start << "-" << c.end << " key " << c.key;
    }
    // Slot -1 is no slot, and slot 1 does not exist until the legs slot is appended below.
    EXPECT_EQ(owner.GetAnimationEventTime(-1, 0), 0.0f);
    EXPECT_EQ(owner.GetAnimationEventTime(1, 0), 0.0f);

    // A legs slot measures in its legs span, and answers 0 without a legs slot.
    auto* legs = new CAnimationSlotLegs(1);
    legs->time = 4.0f;
    legs->soundKeys.AddKey("end", 1.0f, false);
    owner.animationSlots.Append(legs);
    EXPECT_EQ(owner.GetAnimationEventTime(1, 0), 0.0f);
    // The "end" key at byte 255 lies beyond a legs span that ends at 50 percent, so it is clamped
    // to the legs slot's own time of 4.0, not to the 2.0 of the slot it refers to.
    legs->legsSlot = slot;
    legs->legsEnd = 50.0f;
    EXPECT_FLOAT_EQ(owner.GetAnimationEventTime(1, 0), 4.0f);
    // Unlinked before the template goes out of scope, so that neither slot refers to the other
    // while they are destroyed.
    legs->legsSlot = nullptr;
}

TEST_F(AnimationSlotTest, PendingClipLoadsEndWithEachTemplateFile)
{
    BuildPropertySchemas();
    CTemplateManager* saved = gTemplateManager;
    {
        CTemplateManager manager;
        gTemplateManager = &manager;
        // The template manager brings its own clip registry.
        EXPECT_NE(gAnimationManager, &m_registry);
        // The template has no animations, so the one entry in the queue is the one put there by
        // hand below.
        WriteFileBytes(m_root / "a.tmpdata", "template\n    Type 2\n    Name A\n    Version 1\n"
                                             "    Format_version 3\n  end-variables\n");
        const int32_t id = manager.RegisterTemplateFile((m_root / "a.tmpdata").c_str(), false);
        ASSERT_GE(id, 0);
        // Queued after the file is registered and before the template is asked for, so it is
        // GetTemplate that must leave the queue empty, leftovers included.
        QueuePendingClipLoad("left.xsi", 0);
        ASSERT_NE(manager.GetTemplate(id), nullptr);
        EXPECT_EQ(GetPendingClipLoadCount(), 0);
        // Put back while the manager still exists, as the global would otherwise point at a
        // destroyed object after the block.
        gTemplateManager = saved;
    }
    // With its destruction the manager has given the global back to the fixture's registry, which
    // the fixture's own tear-down can then find in place.
    EXPECT_EQ(gAnimationManager, &m_registry);
}
