// The controllers' table of animations played by name: names resolved once through the
// owner's mesh and kept sorted without regard to case, animations started per channel
// without restarting one that plays there, and the two current slots saved as "bpnm".
#include "script/ScriptHostFixture.h"

#include "characters/BaseCharacterObject.h"
#include "core/ByteOrder.h"
#include "core/GlobalTimer.h"
#include "core/NamePool.h"
#include "files/ChunkSaver.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/animation/AnimationSlot.h"
#include "movement/AnimationNameTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace animationnametabletest
{
// A character whose slot starts are recorded as "slot@mask" and answer the slot's number
// plus 0.5 as their length.
class NameTableCharacter : public CBaseCharacterObject
{
public:
    // The argument called nodeKind receives the channel mask, the part written after "@". The
    // answer is never 0 for slots 0 to 3, so a test can tell a started animation from the 0 of a
    // call that started nothing: slot 2 gives 2.5.
    float StartAnimationBySlot(int32_t slotIndex, const CGameTime&, uint32_t flags, int32_t nameId, int32_t nodeKind,
                               int32_t, float weight, float startOffset, float fadeIn, float release) override
    {
        started.push_back(std::to_string(slotIndex) + "@" + std::to_string(nodeKind));
        lastFlags = flags;
        lastNameId = nameId;
        lastWeight = weight;
        lastOffset = startOffset;
        lastFadeIn = fadeIn;
        lastRelease = release;
        return static_cast<float>(slotIndex) + 0.5f;
    }
    std::vector<std::string> started;
    uint32_t lastFlags = 0;
    int32_t lastNameId = 0;
    float lastWeight = 0.0f;
    float lastOffset = 0.0f;
    float lastFadeIn = 0.0f;
    float lastRelease = 0.0f;
};
} // namespace animationnametabletest

using animationnametabletest::NameTableCharacter;

// A table whose owner is a recording character with a mesh of four named slots, so that names
// resolve to known numbers and starts can be read back.
class AnimationNameTableTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        // The mesh's slots 0..3.
        const char* names[] = {"Fall_loop", "Fall_end", "Pipe_idle", "Kill_stab"};
        for (int16_t i = 0; i < 4; ++i)
        {
            // The slot's number equals its place in the names, so "Pipe_idle" resolves to 2.
            auto* slot = new CAnimationSlot(i);
            slot->SetName(names[i]);
            characterTemplate.animationSlots.Append(slot);
        }
        character.objectTemplate = &characterTemplate;
        table.owner = &character;
    }

    // The character lets go of the template before the base fixture takes its surroundings down.
    void TearDown() override
    {
        character.objectTemplate = nullptr;
        ScriptHostFixture::TearDown();
    }

    // Declared before the character, and so destroyed after it.
    CBaseCharacterTemplate characterTemplate{91, "nametable", nullptr};
    NameTableCharacter character;
    CAnimationNameTable table;
};

// RegisterName answers the mesh slot of a new name, and -1 both for a name already in the table
// and for one the mesh lacks. FindId answers the stored number, which is -1 for a name the mesh
// lacks and 0 for a name that was not registered. Since 0 is also the slot of "Fall_loop", the
// answer 0 alone does not say which it is.
TEST_F(AnimationNameTableTest, NamesResolveOnceWithoutRegardToCase)
{
    EXPECT_EQ(table.RegisterName("Pipe_idle"), 2);
    EXPECT_EQ(table.RegisterName("PIPE_IDLE"), -1) << "already registered, in other letters";
    EXPECT_EQ(table.EntryCount(), 1);
    EXPECT_EQ(table.FindId("pipe_Idle"), 2);

    struct Case
    {
        const char* name;
        int32_t registered;
        int32_t found;
    };
    const Case cases[] = {
        {"Fall_loop", 0, 0},
        {"Kill_stab", 3, 3},
        {"Missing_in_mesh", -1, -1},
        {"fall_end", 1, 1},
    };
    // All names go in before the first lookup, so each must still be found after later ones were
    // inserted around it.
    for (const Case& c : cases)
        EXPECT_EQ(table.RegisterName(c.name), c.registered) << c.name;
    for (const Case& c : cases)
        EXPECT_EQ(table.FindId(c.name), c.found) << c.name;
    EXPECT_EQ(table.FindId("Never_added"), 0) << "an unknown name answers 0, not -1";
    // "Pipe_idle" and the four cases; the name missing in the mesh takes an entry too.
    EXPECT_EQ(table.EntryCount(), 5);

    table.Clear();
    EXPECT_EQ(table.EntryCount(), 0);
    EXPECT_EQ(table.FindId("Kill_stab"), 0);
    EXPECT_EQ(table.RegisterName("Kill_stab"), 3) << "registered afresh after clearing";
}

TEST_F(AnimationNameTableTest, ManyNamesStaySortedForTheLookup)
{
    // Names in a scrambled order, each registered once and then found, in any case.
    std::vector<std::string> names;
    // 17 and 40 share no factor, so the numbers 0, 17, 34, 11 and so on cover 0 to 39 without a
    // repeat.
    for (int32_t i = 0; i < 40; ++i)
        names.push_back("Anim_" + std::to_string((i * 17) % 40));
    for (const std::string& name : names)
        EXPECT_EQ(table.RegisterName(name.c_str()), -1) << "the mesh lacks it, stored as -1";
    // Taken by value, since the copy is turned to capitals and the list must stay as registered.
    for (std::string name : names)
    {
        // The lambda takes an unsigned char because toupper is undefined for negative values other
        // than EOF.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::toupper(ch); });
        EXPECT_EQ(table.FindId(name.c_str()), -1) << name;
        EXPECT_EQ(table.RegisterName(name.c_str()), -1);
    }
    // Every answer above is -1, whether a name is new or known, so only the count shows that the
    // second round added nothing.
    EXPECT_EQ(table.EntryCount(), 40);
}

// Bit 0 of the mask stands for channel 0 and bit 1 for channel 1. PlayOnChannels compares the
// wanted slot with currentId of each channel in the mask and starts it just for those that differ,
// answering the length, or 0 when nothing was started.
TEST_F(AnimationNameTableTest, AnimationsStartOncePerChannelUntilTheChannelsAreReset)
{
    // Values other than the reset ones, so that the checks after ResetChannels prove that it wrote
    // them.
    character.ChannelAnimSlot[0] = 7;
    character.ChannelAnimKind[1] = 9;
    character.ChannelWords[1] = 3;

    EXPECT_FLOAT_EQ(table.PlayOnChannels(&character, 3, 2, 0x101), 2.5f);
    EXPECT_EQ(character.started, (std::vector<std::string>{"2@3", "2@3"})) << "once per channel, whole mask";
    EXPECT_EQ(table.currentId[0], 2);
    EXPECT_EQ(table.currentId[1], 2);
    EXPECT_EQ(character.lastFlags, 0x101u);
    EXPECT_EQ(character.lastNameId, gNoneNameId);
    EXPECT_FLOAT_EQ(character.lastWeight, 1.0f);
    EXPECT_FLOAT_EQ(character.lastOffset, 0.0f);
    EXPECT_FLOAT_EQ(character.lastFadeIn, -1.0f) << "the slot's own times";
    EXPECT_FLOAT_EQ(character.lastRelease, -1.0f);

    character.started.clear();
    EXPECT_FLOAT_EQ(table.PlayOnChannels(&character, 3, 2, 0x101), 0.0f);
    EXPECT_TRUE(character.started.empty()) << "an identical call starts nothing";

    // Channel 0 is outside the mask 2 and keeps slot 2 while channel 1 changes to 3.
    EXPECT_FLOAT_EQ(table.PlayOnChannels(&character, 2, 3, 0), 3.5f);
    EXPECT_EQ(character.started, (std::vector<std::string>{"3@2"})) << "only the lower channel";
    EXPECT_EQ(table.currentId[0], 2);
    EXPECT_EQ(table.currentId[1], 3);

    // The table's own slots go back to 0, while the owner's slot and kind go to -1 and its word to
    // 0.
    table.ResetChannels();
    EXPECT_EQ(table.currentId[0], 0);
    EXPECT_EQ(table.currentId[1], 0);
    EXPECT_EQ(character.ChannelAnimSlot[0], -1) << "the owner's bookkeeping forgotten";
    EXPECT_EQ(character.ChannelAnimKind[1], -1);
    EXPECT_EQ(character.ChannelWords[1], 0);
    character.started.clear();
    table.PlayOnChannels(&character, 3, 2, 0);
    EXPECT_EQ(character.started.size(), 2u) << "started again after the reset";
}

// RegisterName's -1 may be passed straight on to PlayOnChannels: it starts nothing, answers 0 and
// leaves both current slots as they were.
TEST_F(AnimationNameTableTest, ANameTheMeshLacksStartsNothingAndLastsNoTime)
{
    const int32_t missing = table.RegisterName("Not_in_mesh");
    ASSERT_EQ(missing, -1);
    for (int32_t mask : {1, 2, 3})
        EXPECT_FLOAT_EQ(table.PlayOnChannels(&character, mask, missing, 0), 0.0f) << mask;
    EXPECT_TRUE(character.started.empty()) << "slot -1 is never started";
    EXPECT_EQ(table.currentId[0], 0);
    EXPECT_EQ(table.currentId[1], 0);
    EXPECT_FLOAT_EQ(table.PlayOnChannels(nullptr, 3, 2, 0), 0.0f) << "no character";
}

// Serialize serves both directions; the mode in which gChunkSaver was opened decides whether it
// writes or reads. Each slot is a 4-byte little-endian value, so 5 becomes 05 00 00 00 and -1 four
// bytes of FF.
TEST_F(AnimationNameTableTest, TheTwoCurrentSlotsTravelAsTwoChunksInChannelOrder)
{
    table.currentId[0] = 5;
    table.currentId[1] = -1;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    table.Serialize();
    ASSERT_TRUE(gChunkSaver.Close());
    // Two whole chunks "bpnm" of 4 bytes, channel 0 first.
    const uint8_t expected[] = {'b', 'p', 'n', 'm', 4, 0, 0, 0, 5, 0, 0, 0,
                                'b', 'p', 'n', 'm', 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    // Searched for rather than compared with the whole buffer, so the test does not depend on what
    // the saver puts around the two chunks.
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(expected), std::end(expected));
    EXPECT_NE(at, bytes.end()) << "the two chunks follow each other field by field";

    // A table without owner or names is enough, as only the two current slots are restored.
    CAnimationNameTable loaded;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    loaded.Serialize();
    gChunkSaver.Close();
    EXPECT_EQ(loaded.currentId[0], 5);
    EXPECT_EQ(loaded.currentId[1], -1);
}
