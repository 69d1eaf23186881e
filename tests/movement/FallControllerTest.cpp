// The fall: entered through EnterFall, its loop until the body stands, the landing
// animation and the return; a name the mesh lacks; its chunks, and a savegame whose
// animation count promises more "Tim1" chunks than it holds.
#include "MovementKindFixture.h"

#include "core/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// The fall is reached through the fence jump's EnterFall, not by a plain switch, because that call
// also hands over the two animation names. Tests then drive it with the clock and the ground flag.
class FallControllerTest : public MovementKindFixture
{
protected:
    void SetUp() override
    {
        MovementKindFixture::SetUp();
        // Slot 0 stands for "none" in the name table's channel records.
        AddSlot("Stand", 1.0f);
        loopSlot = AddSlot("Fence_jump_out_idle", 1.0f);
        // Lasts 0.5 s, which sets how long a landing keeps the fall current in the tests below.
        endSlot = AddSlot("Fence_jump_out_end", 0.5f);
        walk = character.Add<CWalkController>();
        run = character.Add<CRunController>();
        sneak = character.Add<CSneakController>();
        fenceJump = character.Add<CFenceJumpController>();
        fall = character.Add<CFallController>();
    }

    // The fence jump, entered from `previous`, ends in the fall.
    void FallFrom(int32_t previous, const char* loop = "Fence_jump_out_idle",
                  const char* end = "Fence_jump_out_end")
    {
        // The fence jump is made current by hand and its previousId written before EnterFall,
        // since the fall takes the mode to return to from it.
        character.CurrentMovementController = fenceJump;
        fenceJump->previousId = previous;
        fenceJump->EnterFall(loop, end);
        // A failed ASSERT in a helper leaves only the helper, so the test that called it runs on.
        ASSERT_EQ(character.CurrentMovementController, fall);
        Events();
    }

    // Copies the slots in the order they were started, repeats included, so a loop started twice
    // would show up as two entries.
    std::vector<int32_t> StartedSlots() const
    {
        std::vector<int32_t> slots;
        for (const auto& s : character.started)
            slots.push_back(s.slot);
        return slots;
    }

    int32_t loopSlot = -1;
    int32_t endSlot = -1;
    CWalkController* walk = nullptr;
    CRunController* run = nullptr;
    CSneakController* sneak = nullptr;
    CMovementController* fenceJump = nullptr;
    CFallController* fall = nullptr;
};

TEST_F(FallControllerTest, TheLoopPlaysUntilTheBodyStandsThenTheEndThenTheFollowUp)
{
    struct Case
    {
        int32_t previous;
        int32_t followUp;
    };
    // The three walking modes come back as they are; the climb isn't returned to and becomes
    // sneak.
    const Case cases[] = {{MM_RUN, MM_RUN}, {MM_WALK, MM_WALK}, {MM_SNEAK, MM_SNEAK}, {MM_CLIMB, MM_SNEAK}};
    double now = 20.0;
    for (const Case& c : cases)
    {
        SetOnGround(false);
        FallFrom(c.previous);
        EXPECT_EQ(fall->followId, c.followUp) << c.previous;
        EXPECT_EQ(fall->animationList, (std::vector<int32_t>{loopSlot, endSlot})) << c.previous;
        // The list of started animations grows over the whole test, so it is emptied before each
        // case.
        character.started.clear();
        // Five frames 0.1 s apart, in the first case from 20.0 to 20.4, all in the air.
        for (int32_t frame = 0; frame < 5; ++frame)
        {
            SetNow(now + frame * 0.1);
            Frame(0);
        }
        EXPECT_EQ(fall->stage, 1) << c.previous << ": falls while in the air";
        EXPECT_EQ(StartedSlots(), std::vector<int32_t>{loopSlot}) << c.previous << ": the loop starts once";
        EXPECT_EQ(character.started[0].mask, CBaseCharacterObject::kLowerBodyMask) << c.previous;

        SetOnGround(true);
        // In the first case the body lands at 20.5 and the end animation runs until 21.0. The
        // frame at 20.9 must therefore still be in the fall, and the one at 21.0 must leave it.
        SetNow(now + 0.5);
        Frame(0);
        EXPECT_EQ(fall->stage, 2) << c.previous;
        EXPECT_EQ(StartedSlots(), (std::vector<int32_t>{loopSlot, endSlot})) << c.previous;
        SetNow(now + 0.9);
        Frame(0);
        EXPECT_EQ(character.CurrentMovementController, fall)
            << c.previous << ": the end animation still plays";
        SetNow(now + 1.0);
        Frame(0);
        EXPECT_EQ(character.GetActualMovementMode(), c.followUp) << c.previous;
        EXPECT_EQ(fall->animationList.size(), 0u) << c.previous << ": reset on leaving";
        EXPECT_EQ(fall->nameTable.EntryCount(), 0) << c.previous;
        EXPECT_EQ(character.ChannelAnimSlot[1], -1) << c.previous << ": the channel records are forgotten";
        // Ten seconds further on, so the clock keeps rising from case to case.
        now += 10.0;
    }
}

// The missing name keeps its place in the list as -1, so the landing stays the second entry. It
// counts as an animation of length 0.
TEST_F(FallControllerTest, ANameTheMeshLacksStartsNothingAndTheLandingEndsAtOnce)
{
    SetOnGround(false);
    FallFrom(MM_WALK, "Fence_jump_out_idle", "Pipe-JumpOut_end");
    EXPECT_EQ(fall->animationList, (std::vector<int32_t>{loopSlot, -1}));
    SetNow(20.0);
    Frame(0);
    SetOnGround(true);
    SetNow(20.1);
    Frame(0);
    EXPECT_EQ(fall->stage, 2);
    EXPECT_EQ(StartedSlots(), std::vector<int32_t>{loopSlot}) << "slot -1 is never started";
    // The channel keeps the loop as its last animation, because the landing started nothing that
    // could replace it.
    EXPECT_EQ(fall->nameTable.currentId[1], loopSlot);
    SetNow(20.2);
    Frame(0);
    EXPECT_EQ(character.CurrentMovementController, walk) << "a landing of length 0 ends on the next frame";
}

// A frame takes one stage at a time: even with the ground already under the body the first frame
// starts the loop and only the second one the landing.
TEST_F(FallControllerTest, LandingBeforeTheLoopStartsTheLandingOnTheNextFrame)
{
    SetOnGround(true);
    FallFrom(MM_SNEAK);
    SetNow(20.0);
    Frame(0);
    EXPECT_EQ(fall->stage, 1);
    EXPECT_EQ(StartedSlots(), std::vector<int32_t>{loopSlot});
    SetNow(20.05);
    Frame(0);
    EXPECT_EQ(fall->stage, 2);
    EXPECT_EQ(StartedSlots(), (std::vector<int32_t>{loopSlot, endSlot}));
    // The end is counted from the frame that started the landing: 20.05 plus 0.5 s.
    EXPECT_NEAR(fall->phaseEnd.TimeDifference(CGameTime(20.05)), 0.5, 1e-5);
}

TEST_F(FallControllerTest, SavedInTheLoopTheListStageAndTimesComeBack)
{
    SetOnGround(false);
    FallFrom(MM_RUN);
    SetNow(20.0);
    Frame(0);
    ASSERT_EQ(fall->stage, 1);
    std::vector<uint8_t> bytes = Save(*fall);

    // After the common chunks: "$aid" 1, "AIDL" 2, a "Tim1" per animation, then the two
    // channels' "bpnm".
    const auto common = std::search(bytes.begin(), bytes.end(), "$phs", "$phs" + 4);
    ASSERT_NE(common, bytes.end());
    // Skips the tag and the length (8 bytes) and the payload of the physics chunk, which leaves
    // the first byte of the fall's own chunks.
    const auto tail = common + 8 + CMovementPhysicsState::kSavedSize;
    std::vector<uint8_t> expected;
    // Builds one chunk of 12 bytes: tag, the length 4, then the value, both numbers little-endian.
    // The six calls below make 72 bytes, and the comparison also fails if anything follows them.
    const auto chunk = [&](const char* tag, int32_t value)
    {
        expected.insert(expected.end(), tag, tag + 4);
        uint8_t word[4];
        PutLeI32(word, 4);
        expected.insert(expected.end(), word, word + 4);
        PutLeI32(word, value);
        expected.insert(expected.end(), word, word + 4);
    };
    chunk("$aid", 1);
    chunk("AIDL", 2);
    chunk("Tim1", loopSlot);
    chunk("Tim1", endSlot);
    // The first channel has played nothing and is saved as 0; the second one holds the loop.
    chunk("bpnm", 0);
    chunk("bpnm", loopSlot);
    EXPECT_EQ(std::vector<uint8_t>(tail, bytes.end()), expected);

    // A second controller for the same owner that isn't added to the character, so every value
    // found in it comes from the bytes or its own defaults.
    CFallController loaded(&character);
    Load(loaded, bytes);
    EXPECT_EQ(loaded.stage, 1);
    EXPECT_EQ(loaded.animationList, (std::vector<int32_t>{loopSlot, endSlot}));
    EXPECT_EQ(loaded.phaseEnd, fall->phaseEnd);
    EXPECT_EQ(loaded.nameTable.currentId[1], loopSlot);
    EXPECT_EQ(loaded.nameTable.EntryCount(), 0) << "the names are not saved, the ids are";
}

// The count is only an upper bound for reading: the list ends at the first chunk that isn't there,
// and nothing is made up for the rest.
TEST_F(FallControllerTest, AnAnimationCountBeyondTheStoredChunksKeepsWhatIsThere)
{
    struct Case
    {
        int32_t count;
        int32_t stored;
        std::vector<int32_t> expected;
        bool logged;
    };
    // A count of 1000000 with two stored gives both ids and a log line. A count of 1 with two
    // stored takes the first and passes over the other without one. A count of -5 takes none and
    // is logged.
    const Case cases[] = {
        {1000000, 2, {3, 4}, true}, {2, 2, {3, 4}, false}, {1, 2, {3}, false},
        {-5, 2, {}, true},          {3, 0, {}, true},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
        const auto write = [](const char* tag, int32_t value)
        {
            uint8_t word[4];
            PutLeI32(word, value);
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, tag, 4, word);
        };
        write("$aid", 1);
        write("AIDL", c.count);
        // Numbers the ids from 3, so two stored chunks hold 3 and 4.
        for (int32_t i = 0; i < c.stored; ++i)
            write("Tim1", 3 + i);
        write("bpnm", 7);
        write("bpnm", 8);
        ASSERT_TRUE(gChunkSaver.Close());

        CFallController loaded(&character);
        // An old entry, so the test notices if loading adds to the list instead of replacing it.
        loaded.animationList = {99};
        // Throws away earlier console lines, so the count below covers this load only.
        console.TakeLines();
        Load(loaded, bytes);
        EXPECT_EQ(loaded.animationList, c.expected) << c.count;
        EXPECT_EQ(loaded.stage, 1) << c.count;
        EXPECT_EQ(loaded.nameTable.currentId[0], 7) << c.count << ": the chunks after the list still load";
        EXPECT_EQ(loaded.nameTable.currentId[1], 8) << c.count;
        EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "animations counted") > 0, c.logged) << c.count;
    }
}

// Every field is first given a value that differs from its reset one; without that the checks
// could pass with nothing done.
TEST_F(FallControllerTest, ResetForgetsNamesAnimationsAndTheOwnersChannels)
{
    FallFrom(MM_WALK);
    fall->stage = 2;
    fall->turnStart = CGameTime(3.0);
    fall->headingTo = 90.0f;
    character.ChannelAnimSlot[0] = 4;
    character.ChannelAnimKind[1] = 9;
    character.ChannelWords[1] = 2;
    fall->Reset();
    EXPECT_EQ(fall->stage, 0);
    EXPECT_EQ(fall->followId, MM_WALK);
    EXPECT_TRUE(fall->animationList.empty());
    EXPECT_EQ(fall->nameTable.EntryCount(), 0);
    EXPECT_EQ(fall->turnStart, CGameTime::ZERO);
    EXPECT_FLOAT_EQ(fall->headingTo, 0.0f);
    // Slot and kind use -1 for no animation, as 0 is a valid index, while the channel's words go
    // back to 0.
    EXPECT_EQ(character.ChannelAnimSlot[0], -1);
    EXPECT_EQ(character.ChannelAnimKind[1], -1);
    EXPECT_EQ(character.ChannelWords[1], 0);
    EXPECT_FLOAT_EQ(fall->GetMoveSpeed(), 0.0f);
    EXPECT_FLOAT_EQ(fall->UpdateAnimation(), 0.0f) << "nothing left to play";
}
