// A character's savegame chunks: their order and sizes after the mesh object's, the member
// block at its offsets, the aim and table chunks byte for byte, the PlayerCharacters and
// Characters lists, controllers, weapon actions, the path queue and the physics body after a
// savegame section is read back, and chunks of the wrong size or with values outside their
// arrays falling back to the state the character was made with.
#include "CharacterFixture.h"

#include "characters/weapons/WeaponAction.h"
#include "core/ByteOrder.h"
#include "core/ConsoleLogCapture.h"
#include "files/ChunkSaver.h"
#include "mesh/SceneCharacters.h"
#include "movement/MovementController.h"
#include "scene/ObjectsBindings.h"
#include "tests/files/ChunkBytes.h"
#include "tests/scene/SavegameLoadSteps.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace characterpersistencetest
{
// One chunk as it stands in the saved bytes: the four tag characters and the bytes after its
// 8-byte header. The size isn't stored, as Join takes it from the payload again.
struct SavedChunk
{
    std::string tag;
    std::vector<uint8_t> payload;
};

// The chunks side by side at the top level of the bytes.
std::vector<SavedChunk> TopLevel(const std::vector<uint8_t>& bytes)
{
    // A header is four tag bytes and a 4-byte size, so the walk goes on while at least 8 bytes are
    // left. Empty input gives an empty list.
    std::vector<SavedChunk> chunks;
    size_t at = 0;
    while (at + 8 <= bytes.size())
    {
        int32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        // A size that is negative or runs past the end stops the walk. The chunks found before it
        // are still returned, so a caller notices through a missing tag, not through an error
        // here.
        if (size < 0 || at + 8 + static_cast<size_t>(size) > bytes.size())
            break;
        chunks.push_back({std::string(reinterpret_cast<const char*>(bytes.data() + at), 4),
                          std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                               bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + size))});
        // The whole payload is stepped over, so chunks nested inside another one stay in its
        // payload and don't appear as entries of their own.
        at += 8 + static_cast<size_t>(size);
    }
    return chunks;
}

// The reverse of TopLevel. The size field is written from the payload's present length, so a test
// can shorten or lengthen one payload and the chunks after it are still found at the right place.
std::vector<uint8_t> Join(const std::vector<SavedChunk>& chunks)
{
    std::vector<uint8_t> bytes;
    for (const SavedChunk& chunk : chunks)
    {
        bytes.insert(bytes.end(), chunk.tag.begin(), chunk.tag.end());
        uint8_t size[4];
        PutLeI32(size, static_cast<int32_t>(chunk.payload.size()));
        bytes.insert(bytes.end(), size, size + 4);
        bytes.insert(bytes.end(), chunk.payload.begin(), chunk.payload.end());
    }
    return bytes;
}

// The tags in order from the first chunk named `first` to the end; empty if there is no such
// chunk.
std::vector<std::string> TagsFrom(const std::vector<SavedChunk>& chunks, const char* first)
{
    std::vector<std::string> tags;
    bool taking = false;
    for (const SavedChunk& chunk : chunks)
    {
        // Once set, the flag stays set, so later chunks are taken whatever their tag is.
        taking = taking || chunk.tag == first;
        if (taking)
            tags.push_back(chunk.tag);
    }
    return tags;
}

// Gives the first chunk with the tag, so for "ban1", which is written five times, it is the first
// channel's. The pointer is into the vector passed in and is good only as long as that vector
// lives unchanged.
const SavedChunk* FindChunk(const std::vector<SavedChunk>& chunks, const char* tag)
{
    for (const SavedChunk& chunk : chunks)
        if (chunk.tag == tag)
            return &chunk;
    return nullptr;
}

// Every payload of the tag anywhere in the bytes, in order (the tags chosen occur nowhere
// else).
std::vector<std::vector<uint8_t>> Payloads(const std::vector<uint8_t>& bytes, const char* tag)
{
    std::vector<std::vector<uint8_t>> found;
    // Moves one byte at a time instead of chunk by chunk, because in a scene's section the
    // characters' chunks lie nested inside "OBJM", where TopLevel doesn't look. Nothing is skipped
    // after a match either.
    for (size_t at = 0; at + 8 <= bytes.size(); ++at)
    {
        if (std::memcmp(bytes.data() + at, tag, 4) != 0)
            continue;
        int32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (size < 0 || at + 8 + static_cast<size_t>(size) > bytes.size())
            continue;
        found.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
    }
    return found;
}

// Tests compare this with 1, so a message that is logged twice fails just as one that is missing
// does.
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
} // namespace characterpersistencetest

// Holds a player template and an NPC template, and the two ways the tests read back: SaveScene
// with LoadScene for the object manager's whole section, and LoadInto for one character's chunks
// without the steps that follow a section.
class CharacterPersistenceTest : public CharacterFixture
{
protected:
    void SetUp() override
    {
        CharacterFixture::SetUp();
        m_player = AddCharacterTemplate(72, "hero_int", true);
        m_npc = AddCharacterTemplate(73, "guard_int", false);
    }

    void TearDown() override
    {
        // The saver is global and an ASSERT may leave a test while a file is still open in it.
        // Closing it, dropping the load state and undoing the id limit of 100000 keeps one test
        // from changing the next.
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
        gChunkSaver.SetIdLimit(0);
        CharacterFixture::TearDown();
    }

    // A character the savegame keeps, named.
    CBaseCharacterObject* Make(CBaseCharacterTemplate* characterTemplate, const char* name)
    {
        // The name is what a test finds the character by after a load, since the pointers from
        // before it are not used again.
        CBaseCharacterObject* character = MakeCharacter(characterTemplate);
        character->Rename(name);
        character->MarkSavedInGame();
        return character;
    }

    // A player character with its controllers and weapon actions, walking and drawing.
    CBaseCharacterObject* MakePlayer(const char* name)
    {
        // The controllers and weapon actions have to be created before the two Find calls, which
        // look among them.
        CBaseCharacterObject* player = Make(m_player, name);
        player->SetPlayerCharacter(true);
        player->CreateMovementControllers();
        player->CreateWeaponActions();
        player->CurrentMovementController = player->FindMovementController(MM_WALK);
        player->CurrentWeaponAction = player->FindWeaponAction(AM_DRAW_WEAPON);
        // Checked here because a null current controller or action would otherwise show up much
        // later, as a saved id of -1.
        EXPECT_NE(player->CurrentMovementController, nullptr);
        EXPECT_NE(player->CurrentWeaponAction, nullptr);
        return player;
    }

    // The object manager's savegame section.
    std::vector<uint8_t> SaveScene()
    {
        // The argument 0 means write and 1 means read, for the object manager as for a character's
        // Serialize. The "OBJM" chunk encloses all that is written, so LoadScene has to open the
        // same chunk around its read.
        return SaveToMemory(
            []
            {
                gChunkSaver.BeginChunk("OBJM");
                gObjectManager->SerializeObjectManager(0);
                gChunkSaver.EndChunk("OBJM");
            });
    }

    // Reads the section back and does what the savegame does after it: the ids become
    // objects, the made objects move under their parents, and the lists are checked.
    void LoadScene(std::vector<uint8_t>& bytes)
    {
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // and fails at its own checks.
        ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
        gChunkSaver.SetIdLimit(100000);
        gChunkSaver.BeginChunk("OBJM");
        gObjectManager->SerializeObjectManager(1);
        gChunkSaver.EndChunk("OBJM");
        gChunkSaver.Close();
        // Runs after the section is closed, because links between characters are read as ids and
        // can be followed only once all the objects of the section exist.
        FinishObjectSectionLoad(SavegameListCheck::Run);
    }

    // Null if no object has the name, and also if the object that has it is not a
    // CBaseCharacterObject.
    static CBaseCharacterObject* Named(const char* name)
    {
        return dynamic_cast<CBaseCharacterObject*>(gObjectManager->FindObjectByName(name));
    }

    // Names in list order, with the list checked on the way: each back link must name the member
    // just passed, each member must be flagged as listed, and the last one reached must be the
    // list's end. For an empty list the end must be null.
    static std::vector<std::string> CharactersList()
    {
        std::vector<std::string> names;
        const CSceneCharacter* previous = nullptr;
        // The limit of 50 names ends the walk if damaged links form a ring.
        for (CSceneCharacter* c = gObjectManager->Characters_first; c && names.size() < 50;
             c = c->Characters_next)
        {
            EXPECT_EQ(c->Characters_prev, previous) << c->Name;
            EXPECT_EQ(c->IsOnCharactersList, 1) << c->Name;
            names.push_back(c->Name);
            previous = c;
        }
        EXPECT_EQ(gObjectManager->Characters_last, previous);
        return names;
    }

    // One character's own chunks, read back into `target` directly.
    static void LoadInto(CBaseCharacterObject* target, std::vector<uint8_t>& bytes)
    {
        ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
        gChunkSaver.SetIdLimit(100000);
        target->Serialize(1);
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
    }

    // Distinct values for the aim, the channels and the table.
    static void Aim(CBaseCharacterObject* character)
    {
        // Each channel gets its own word and weight, so channels read back in the wrong order
        // would show. The weights run from 0.125 to 0.625 in steps of 0.125, which floats hold
        // exactly.
        for (int32_t channel = 0; channel < 5; ++channel)
        {
            character->BlendedAnimations[channel].Word = 0x01020300u + static_cast<uint32_t>(channel);
            character->BlendedAnimations[channel].Weight = 0.125f * static_cast<float>(channel + 1);
        }
        CTargettingState& state = character->TargettingState;
        // Differs from 0.2, the blend time a character is made with, so the tests can tell a
        // loaded value from one that was kept.
        state.BlendTime = 0.9f;
        state.AimKind = 2;
        state.CurrentAim = CVector3(1.5f, -2.5f, 0.0f);
        state.TargetAim = CVector3(10.0f, 20.0f, 0.0f);
        state.PreviousAim = CVector3(1.25f, -2.25f, 0.0f);
        state.AimTime = CGameTime::FromTicks(123456789012345);
        // The table is held through a pointer and is made on demand, so this call must come before
        // the lines that use it.
        character->EnsureBlendedAnimationTable();
        character->BlendedAnimationTable->Kind = 1;
        character->BlendedAnimationTable->Fader.SetValue(0.25f);
        // The 0.6 is the duration that the damaged chunk test reads back from the fader.
        character->BlendedAnimationTable->Fader.Start(CGameTime::FromTicks(777), 1.0f, 0.6f,
                                                      FADE_EASE_IN_OUT);
    }

    CBaseCharacterTemplate* m_player = nullptr;
    CBaseCharacterTemplate* m_npc = nullptr;
};

// Saves one player that has everything optional: a path, a wall path, list links, a current
// controller and weapon action, and the aim table. That way every chunk that depends on such a
// state is written and its place can be checked.
TEST_F(CharacterPersistenceTest, TheChunksComeInTheirOrderWithTheirSizes)
{
    using namespace characterpersistencetest;
    CBaseCharacterObject* player = MakePlayer("hero");
    // One point and one wall path are enough to have "PtDt" and "AiWd" written. They also fix the
    // sizes below: one point is 16 bytes, one wall path 4.
    player->PathPoints = {PathPoint{1.0f, 2.0f, 3.0f, 0}};
    player->AIWallPaths = {4};
    Aim(player);
    const std::vector<SavedChunk> chunks = TopLevel(SaveToMemory([player] { player->Serialize(0); }));
    ASSERT_NE(FindChunk(chunks, "mo_1"), nullptr);
    const std::vector<std::string> tags = TagsFrom(chunks, "CuWe");
    const std::vector<std::string> head = {"CuWe", "LhIt", "RhIt", "ShLd", "PLYR", "bc_1",
                                           "NPAo", "PtLn", "NPcl", "PtDt", "AiWp", "AiWd",
                                           "^Ch1", "^Ch2", "^Ch3", "mcMd", "mv_C"};
    // Makes sure the range compared next doesn't run past the end of the tags.
    ASSERT_GE(tags.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(tags.begin(), tags.begin() + static_cast<std::ptrdiff_t>(head.size())),
              head);
    // The mesh object's chunks stand before all of them.
    bool past = false;
    for (const SavedChunk& chunk : chunks)
    {
        past = past || chunk.tag == "CuWe";
        if (chunk.tag == "mo_1")
        {
            EXPECT_FALSE(past) << "mo_1 after CuWe";
        }
    }
    // The controller's chunks, then the weapon action's, then the aim and the table.
    const auto action = std::find(tags.begin(), tags.end(), "acMd");
    // "acMd" is searched for, not expected at a fixed index, because the controller's own chunks
    // stand between "mv_C" and it.
    ASSERT_NE(action, tags.end());
    // The action's data follows its id directly. Without a current action the id is -1 and "ac_C"
    // is not written, as the NPC test shows.
    EXPECT_EQ(*(action + 1), "ac_C");
    const auto aim = std::find(action, tags.end(), "ban1");
    ASSERT_NE(aim, tags.end());
    // Five "ban1" chunks, one for each of the five channels that Aim fills. "Type" and "weig"
    // follow "$ATK" because the player has a table.
    const std::vector<std::string> aimTags = {"ban1", "ban1", "ban1", "ban1", "ban1",
                                              "trgt", "$ATK", "Type", "weig"};
    ASSERT_GE(static_cast<size_t>(tags.end() - aim), aimTags.size());
    EXPECT_EQ(std::vector<std::string>(aim, aim + static_cast<std::ptrdiff_t>(aimTags.size())), aimTags);
    // Only the flying chunks follow.
    for (auto rest = aim + static_cast<std::ptrdiff_t>(aimTags.size()); rest != tags.end(); ++rest)
        EXPECT_TRUE(*rest == "$flD" || *rest == "flb1") << *rest;

    struct Size
    {
        const char* tag;
        size_t size;
    };
    // The sizes are part of the savegame format: a reader skips a chunk of another size, so a
    // change here means older savegames lose that state. For a tag written several times the first
    // chunk is measured.
    const Size sizes[] = {{"CuWe", 4},  {"PLYR", 1},  {"bc_1", 425}, {"NPAo", 4}, {"PtLn", 4}, {"NPcl", 1},
                          {"PtDt", 16}, {"AiWp", 4},  {"AiWd", 4},   {"^Ch1", 1}, {"^Ch2", 4}, {"mcMd", 4},
                          {"acMd", 4},  {"ban1", 12}, {"trgt", 56},  {"$ATK", 1}, {"Type", 4}, {"weig", 33}};
    for (const Size& s : sizes)
    {
        const SavedChunk* chunk = FindChunk(chunks, s.tag);
        ASSERT_NE(chunk, nullptr) << s.tag;
        EXPECT_EQ(chunk->payload.size(), s.size) << s.tag;
    }
    EXPECT_EQ(FindChunk(chunks, "PLYR")->payload[0], 1);
    EXPECT_EQ(GetLeI32(FindChunk(chunks, "mcMd")->payload.data()), MM_WALK);
    EXPECT_EQ(GetLeI32(FindChunk(chunks, "acMd")->payload.data()), AM_DRAW_WEAPON);
}

// The opposite of the full player: each flag or count that says "nothing here" must be written,
// and the chunks that would follow it must be left out.
TEST_F(CharacterPersistenceTest, AnNPCOffTheListWithoutAPathWritesTheShortForms)
{
    using namespace characterpersistencetest;
    CBaseCharacterObject* npc = Make(m_npc, "guard");
    // Off the list, "^Ch1" is written as 0 and the two links "^Ch2" and "^Ch3" are not written.
    npc->LeaveCharacters();
    const std::vector<SavedChunk> chunks = TopLevel(SaveToMemory([npc] { npc->Serialize(0); }));
    struct Case
    {
        const char* tag;
        int32_t value;
    };
    // Counts say 0 for nothing, while the controller and weapon action ids say -1.
    const Case cases[] = {{"PtLn", 0}, {"AiWp", 0}, {"mcMd", -1}, {"acMd", -1}};
    for (const Case& c : cases)
    {
        const SavedChunk* chunk = FindChunk(chunks, c.tag);
        ASSERT_NE(chunk, nullptr) << c.tag;
        EXPECT_EQ(GetLeI32(chunk->payload.data()), c.value) << c.tag;
    }
    // Each of these depends on a chunk before it: "PtDt" on the count in "PtLn", "AiWd" on "AiWp",
    // the links on "^Ch1", "Type" and "weig" on "$ATK", and "mv_C" and "ac_C" on their ids.
    for (const char* absent : {"PtDt", "AiWd", "^Ch2", "^Ch3", "Type", "weig", "mv_C", "ac_C"})
        EXPECT_EQ(FindChunk(chunks, absent), nullptr) << absent;
    EXPECT_EQ(FindChunk(chunks, "^Ch1")->payload, std::vector<uint8_t>{0});
    EXPECT_EQ(FindChunk(chunks, "PLYR")->payload, std::vector<uint8_t>{0});
    EXPECT_EQ(FindChunk(chunks, "$ATK")->payload, std::vector<uint8_t>{0});
}

// Fixes the place of members in the 425-byte "bc_1" block by writing recognisable values and
// looking for them at byte offsets. Then it loads the block into a new character and saves that,
// which must give the same block.
TEST_F(CharacterPersistenceTest, TheMemberBlockHoldsEachMemberAtItsOffset)
{
    using namespace characterpersistencetest;
    CBaseCharacterObject* npc = Make(m_npc, "guard");
    npc->LeaveCharacters();
    npc->ShadowBlendMult = 0.75f;
    npc->Dead = 1;
    npc->InfiniteAmmo = 1;
    npc->MovementMode = 6;
    npc->ChannelWords[1] = 0x0A0B0C0D;
    // All eight bytes differ, so a swapped byte order or a value shifted by some bytes can't pass
    // by chance.
    npc->MoveStartTime = CGameTime::FromTicks(0x0102030405060708);
    npc->PeekSide = -1;
    npc->NPCAction = 7;
    npc->CharacterFlags = 0x5A;
    npc->MotionFlags = 0x05;
    npc->CarrierVelocity = CVector3(1.0f, 2.0f, 3.0f);
    npc->AlignFlags = 0x77;
    npc->AIState = 3;
    npc->PathTarget = CVector3(4.0f, 5.0f, 6.0f);
    npc->PathfinderStatus = 2;
    npc->PathRequestParam1 = 8;
    npc->PathRequestParam2 = -3;
    npc->CollisionWidthTiles = 2.5f;
    npc->AutoDisableCharacterDoll = 0;
    npc->FlyingParams = std::make_unique<CFlyingParams>();
    const std::vector<uint8_t> bytes = SaveToMemory([npc] { npc->Serialize(0); });
    const std::vector<SavedChunk> chunks = TopLevel(bytes);
    const SavedChunk* block = FindChunk(chunks, "bc_1");
    ASSERT_NE(block, nullptr);
    // Many members lie at odd offsets, such as the float at 3, so they are read through the byte
    // order helpers and not through cast pointers.
    const uint8_t* b = block->payload.data();
    EXPECT_EQ(GetLeFloat(b + 3), 0.75f);
    EXPECT_EQ(b[7], 1);
    EXPECT_EQ(b[9], 1);
    EXPECT_EQ(GetLeI32(b + 11), 6);
    // The first animation slot, which the test leaves alone: -1 stands for no animation.
    EXPECT_EQ(GetLeI32(b + 27), -1);
    EXPECT_EQ(GetLeI32(b + 47), 0x0A0B0C0D);
    EXPECT_EQ(GetLe64(b + 63), 0x0102030405060708u);
    // PeekSide takes a single byte, so its -1 is stored as 0xFF.
    EXPECT_EQ(b[98], 0xFF);
    EXPECT_EQ(GetLeI32(b + 107), 7);
    EXPECT_EQ(b[191], 0x5A);
    EXPECT_EQ(b[263], 0x05);
    // The third component of CarrierVelocity. With 4 bytes each the vector starts at 303, and 303
    // + 8 = 311.
    EXPECT_EQ(GetLeFloat(b + 311), 3.0f);
    EXPECT_EQ(GetLeI32(b + 315), 1) << "the flying word only says there is a block";
    EXPECT_EQ(b[351], 0x77);
    EXPECT_EQ(GetLeI32(b + 387), 3);
    EXPECT_EQ(GetLeFloat(b + 391), 4.0f);
    EXPECT_EQ(GetLeFloat(b + 399), 6.0f);
    EXPECT_EQ(GetLeI32(b + 403), 2);
    EXPECT_EQ(GetLeI32(b + 407), 8);
    EXPECT_EQ(GetLeI32(b + 411), -3);
    EXPECT_EQ(GetLeFloat(b + 419), 2.5f);
    // Offset 424 is the last byte of the block, which ties this member to the block's size of 425.
    EXPECT_EQ(b[424], 0);
    // The reserved bytes between the members are zero.
    for (int32_t at : {10, 100, 101, 102, 192, 193, 194, 264, 265, 266, 352, 353, 354})
        EXPECT_EQ(b[at], 0) << at;

    // Read back into a character made afresh: the same block comes out again, and the word
    // makes no flying block (a bogus one included).
    // The flying chunks say there is no block; the word says otherwise, and is not taken.
    std::vector<SavedChunk> edited;
    // Taken by value, so the chunks of the first save stay as they were for the comparison at the
    // end.
    for (SavedChunk chunk : chunks)
    {
        if (chunk.tag == "bc_1")
            PutLeI32(chunk.payload.data() + 315, 0x12345678);
        if (chunk.tag == "$flD")
            chunk.payload.assign(1, 0);
        if (chunk.tag != "flb1")
            edited.push_back(chunk);
    }
    std::vector<uint8_t> file = Join(edited);
    CBaseCharacterObject* loaded = Make(m_npc, "loaded");
    LoadInto(loaded, file);
    // Neither the altered word at 315 nor anything else in the edited file may leave a flying
    // block behind.
    EXPECT_EQ(loaded->FlyingParams, nullptr);
    EXPECT_EQ(loaded->MovementMode, 6);
    EXPECT_EQ(loaded->PeekSide, -1);
    EXPECT_EQ(loaded->PathTarget.y, 5.0f);
    EXPECT_EQ(loaded->PathfinderStatus, 2);
    EXPECT_EQ(loaded->PathRequestParam2, -3);
    EXPECT_EQ(loaded->MoveStartTime, CGameTime::FromTicks(0x0102030405060708));
    // Without a flying block the word at 315 would be saved differently from the first save, where
    // it was 1. Giving the character one again makes the two blocks comparable.
    loaded->FlyingParams = std::make_unique<CFlyingParams>();
    const std::vector<SavedChunk> again = TopLevel(SaveToMemory([loaded] { loaded->Serialize(0); }));
    // Compares the whole block, so it also covers members that have no check of their own above.
    EXPECT_EQ(FindChunk(again, "bc_1")->payload, block->payload);
}

// The full round trip through the object manager with three kinds of character: a player with
// controllers and an aim, an NPC that waits for a path, and an NPC whose class excludes physics.
TEST_F(CharacterPersistenceTest, ASavedSceneComesBackWithItsListsControllersQueueAndBodies)
{
    using namespace characterpersistencetest;
    ASSERT_NE(ScenePathfinder(), nullptr);
    CBaseCharacterObject* hero = MakePlayer("hero");
    Aim(hero);
    // A player's controllers are made afresh by the load; the channels stay as saved.
    hero->ChannelWords[0] = 255;
    hero->ChannelAnimKind[1] = 3;
    CBaseCharacterObject* guard = Make(m_npc, "guard");
    guard->PathPoints = {PathPoint{1.0f, 0.0f, 2.0f, 0}, PathPoint{3.0f, 0.0f, 4.0f, 1}};
    guard->AIWallPaths = {2, 9};
    // Puts the guard on the path queue, so the save has to record that it was waiting.
    ScenePathfinder()->RequestPath(guard);
    CBaseCharacterObject* ghost = Make(m_npc, "ghost");
    ghost->ModifyClass("+NoPhysics");
    // The list's order is not the tree's.
    MoveCharactersListMemberToFront(*gObjectManager, guard);
    // The characters were made as hero, guard, ghost. With the guard moved to the front, a load
    // that files them in the order of making would give another list and fail.
    ASSERT_EQ(CharactersList(), (std::vector<std::string>{"guard", "hero", "ghost"}));
    std::vector<uint8_t> bytes = SaveScene();

    ConsoleLogCapture log;
    LoadScene(bytes);
    // The right order alone wouldn't prove that the saved links were good. No message about damage
    // means the list came from the links and was not built again.
    EXPECT_EQ(log.ReadLogBody().find("is damaged"), std::string::npos) << log.ReadLogBody();
    // Looked up by name, as the load makes new objects; the pointers from before the load are not
    // used from here on.
    CBaseCharacterObject* loadedHero = Named("hero");
    CBaseCharacterObject* loadedGuard = Named("guard");
    CBaseCharacterObject* loadedGhost = Named("ghost");
    ASSERT_NE(loadedHero, nullptr);
    ASSERT_NE(loadedGuard, nullptr);
    ASSERT_NE(loadedGhost, nullptr);
    EXPECT_EQ(CharactersList(), (std::vector<std::string>{"guard", "hero", "ghost"}));

    // The player is filed again with all its controllers and the same current ones.
    EXPECT_EQ(gObjectManager->PlayerCharacters_first, loadedHero);
    EXPECT_EQ(gObjectManager->PlayerCharacters_last, loadedHero);
    EXPECT_EQ(loadedHero->IsOnPlayerCharactersList, 1);
    // The full sets of a player, 26 controllers and 9 weapon actions. The savegame holds the ids
    // of the current ones, and these must be found among the sets made by the load.
    EXPECT_EQ(loadedHero->MovementControllers.size(), 26u);
    EXPECT_EQ(loadedHero->WeaponActions.size(), 9u);
    ASSERT_NE(loadedHero->CurrentMovementController, nullptr);
    EXPECT_EQ(loadedHero->CurrentMovementController->id, MM_WALK);
    ASSERT_NE(loadedHero->CurrentWeaponAction, nullptr);
    EXPECT_EQ(loadedHero->CurrentWeaponAction->ActionId, AM_DRAW_WEAPON);
    EXPECT_TRUE(loadedGuard->MovementControllers.empty());
    EXPECT_EQ(loadedGuard->CurrentMovementController, nullptr);
    EXPECT_EQ(loadedGuard->CurrentWeaponAction, nullptr);
    EXPECT_EQ(loadedGuard->IsOnPlayerCharactersList, 0);

    // The guard waited for a path: it waits again, with its path and wall paths.
    EXPECT_EQ(loadedGuard->IsOnPathfinderQueue, 1);
    // The guard is the one character that asked for a path, so it must be at the head of the
    // queue.
    EXPECT_EQ(ScenePathfinder()->GetQueueHead(), loadedGuard);
    ASSERT_EQ(loadedGuard->PathPoints.size(), 2u);
    EXPECT_EQ(loadedGuard->PathPoints[1].z, 4.0f);
    EXPECT_EQ(loadedGuard->AIWallPaths, (std::vector<int32_t>{2, 9}));

    // Bodies, unless the class says "NoPhysics".
    EXPECT_NE(loadedHero->physicsDoll, nullptr);
    EXPECT_NE(loadedGuard->physicsDoll, nullptr);
    EXPECT_EQ(loadedGhost->physicsDoll, nullptr);

    // The members, the aim and the table come back byte for byte.
    EXPECT_EQ(loadedHero->ChannelWords[0], 255);
    EXPECT_EQ(loadedHero->ChannelAnimKind[1], 3);
    ASSERT_NE(loadedHero->BlendedAnimationTable, nullptr);
    // Saving the loaded scene again and comparing payloads covers all the bytes of these chunks.
    // The payloads are compared in order, so a value that ended up with another character would
    // show too.
    const std::vector<uint8_t> again = SaveScene();
    for (const char* tag : {"bc_1", "ban1", "trgt", "$ATK", "Type", "weig", "PtDt", "AiWd"})
        EXPECT_EQ(Payloads(again, tag), Payloads(bytes, tag)) << tag;
    // Three characters with five channels each give 15. It also shows that the "ban1" comparison
    // above didn't merely match two empty lists.
    EXPECT_EQ(Payloads(bytes, "ban1").size(), 15u);
    // The load put the guard back on the queue, so the request is taken back before the scene is
    // torn down.
    ScenePathfinder()->CancelPathRequest(loadedGuard);
}

// A next link that leads nowhere would cut the list short after the first character. The check
// after the load has to notice this and file all three again.
TEST_F(CharacterPersistenceTest, ALinkToACharacterTheSavegameLacksIsRepairedAfterTheLoad)
{
    using namespace characterpersistencetest;
    Make(m_npc, "first");
    Make(m_npc, "second");
    Make(m_npc, "third");
    std::vector<uint8_t> bytes = SaveScene();
    // The first "^Ch2" (the first character's next link) names an object the savegame lacks.
    const size_t at = chunkbytes::FindTag(bytes, "^Ch2");
    // FindTag must have found the chunk, or the write below would go past the end of the bytes.
    ASSERT_LT(at, bytes.size());
    // The id starts 8 bytes after the tag, behind the tag and the size. Overwriting it in place
    // leaves all chunk sizes right.
    PutLeI32(bytes.data() + at + 8, 987654);

    ConsoleLogCapture log;
    LoadScene(bytes);
    // The list is reported once as a whole, not once for each character on it.
    EXPECT_EQ(CountOf(log.ReadLogBody(), "the character list it holds is damaged; it is built again"), 1u);
    std::vector<std::string> names = CharactersList();
    // Sorted because the test asks for the members of the rebuilt list and leaves their order
    // open.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "third"}));
}

// Gives one chunk at a time a wrong size and expects it to be skipped with one log line, while the
// character keeps its made value. For each case the intact file is loaded as well, to show that
// the value would have changed otherwise.
TEST_F(CharacterPersistenceTest, DamagedChunksKeepTheStateTheCharacterWasMadeWith)
{
    using namespace characterpersistencetest;
    CBaseCharacterObject* saved = Make(m_npc, "guard");
    saved->LeaveCharacters();
    // A character is made with mode 5, so 1 can only have come from the file.
    saved->MovementMode = 1;
    Aim(saved);
    const std::vector<SavedChunk> chunks = TopLevel(SaveToMemory([saved] { saved->Serialize(0); }));
    struct Case
    {
        const char* tag;
        size_t size;
        // The value the made character keeps, and the one the intact chunk gives.
        std::function<float(const CBaseCharacterObject&)> value;
        float made;
        float intact;
    };
    // "bc_1" is tried one byte short and one byte long, since both must be refused. A result of -1
    // in the table cases would mean there is no table. The "mcMd" row expects 1 both times: "bc_1"
    // before it is intact, so a bad chunk must not undo what others loaded.
    const Case cases[] = {
        {"bc_1", 424, [](const CBaseCharacterObject& c) { return float(c.MovementMode); }, 5.0f, 1.0f},
        {"bc_1", 426, [](const CBaseCharacterObject& c) { return float(c.MovementMode); }, 5.0f, 1.0f},
        {"trgt", 55, [](const CBaseCharacterObject& c) { return c.TargettingState.BlendTime; }, 0.2f, 0.9f},
        {"ban1", 13, [](const CBaseCharacterObject& c) { return c.BlendedAnimations[0].Weight; }, 0.0f,
         0.125f},
        {"Type", 3,
         [](const CBaseCharacterObject& c)
         { return c.BlendedAnimationTable ? float(c.BlendedAnimationTable->Kind) : -1.0f; },
         0.0f, 1.0f},
        {"weig", 32,
         [](const CBaseCharacterObject& c)
         { return c.BlendedAnimationTable ? c.BlendedAnimationTable->Fader.duration : -1.0f; },
         0.0f, 0.6f},
        {"mcMd", 2, [](const CBaseCharacterObject& c) { return float(c.MovementMode); }, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        std::vector<SavedChunk> damaged = chunks;
        bool changed = false;
        for (SavedChunk& chunk : damaged)
        {
            // Only the first chunk with the tag is damaged, which for "ban1" is channel 0, the one
            // the case reads.
            if (chunk.tag != c.tag || changed)
                continue;
            const size_t expected = chunk.payload.size();
            // Cuts the payload or fills it up with 0xEE. Join then writes the new size, so the
            // reader meets a well-formed chunk of the wrong length and can go on to the next one.
            chunk.payload.resize(c.size, 0xEE);
            changed = true;
            std::vector<uint8_t> file = Join(damaged);
            CBaseCharacterObject* loaded = Make(m_npc, "loaded");
            // The capture starts after the character is made, so the count covers what the load
            // logs.
            ConsoleLogCapture log;
            LoadInto(loaded, file);
            const std::string line = std::string("chunk ") + c.tag + " holds " + std::to_string(c.size) +
                                     " bytes, " + std::to_string(expected) + " expected; skipped";
            EXPECT_EQ(CountOf(log.ReadLogBody(), line), 1u) << c.tag << ": " << log.ReadLogBody();
            EXPECT_EQ(c.value(*loaded), c.made) << c.tag << " " << c.size;
            gObjectManager->DeleteObject(loaded);
        }
        // Fails if the tag was never saved, in which case the loop above would have tested
        // nothing.
        ASSERT_TRUE(changed) << c.tag;
        // The intact file gives the saved value.
        std::vector<uint8_t> file = Join(chunks);
        CBaseCharacterObject* intact = Make(m_npc, "intact");
        LoadInto(intact, file);
        EXPECT_EQ(c.value(*intact), c.intact) << c.tag;
        gObjectManager->DeleteObject(intact);
    }
}

// Saved slots and keys are indices into the template's animations. Numbers outside that range must
// become -1, which means none, and each must be logged by its value.
TEST_F(CharacterPersistenceTest, SavedSlotsAndKeysOutsideTheTemplatesSlotsBecomeNone)
{
    using namespace characterpersistencetest;
    CBaseCharacterObject* saved = Make(m_npc, "guard");
    saved->LeaveCharacters();
    std::vector<SavedChunk> chunks = TopLevel(SaveToMemory([saved] { saved->Serialize(0); }));
    int32_t keys = 0;
    for (SavedChunk& chunk : chunks)
    {
        if (chunk.tag == "bc_1")
        {
            // Offsets 27 and 31 are the first two entries of ChannelAnimSlot. One is set too high
            // and the other negative, to try both ends of the range.
            PutLeI32(chunk.payload.data() + 27, 999);
            PutLeI32(chunk.payload.data() + 31, -7);
        }
        // The counter goes up only at "ban1" chunks, because the tag is tested first. The third
        // one is therefore changed, which is channel 2, and its key lies at offset 8.
        if (chunk.tag == "ban1" && keys++ == 2)
            PutLeI32(chunk.payload.data() + 8, 5000);
    }
    std::vector<uint8_t> file = Join(chunks);
    CBaseCharacterObject* loaded = Make(m_npc, "loaded");
    // Set to a slot other than -1 beforehand, so that the -1 expected below must come from the
    // load.
    loaded->ChannelAnimSlot[0] = 0;
    ConsoleLogCapture log;
    LoadInto(loaded, file);
    EXPECT_EQ(loaded->ChannelAnimSlot[0], -1);
    EXPECT_EQ(loaded->ChannelAnimSlot[1], -1);
    EXPECT_EQ(loaded->BlendedAnimations[2].Key, -1);
    const std::string body = log.ReadLogBody();
    EXPECT_EQ(CountOf(body, "saved animation slot 999 is not one of the template's"), 1u) << body;
    EXPECT_EQ(CountOf(body, "saved animation slot -7 is not one of the template's"), 1u) << body;
    EXPECT_EQ(CountOf(body, "saved targetting animation 5000 is not one of the template's"), 1u) << body;
}

// One aim number that is not finite makes the load drop all three aims, since a smoothed aim would
// carry it on. A bad blend time is replaced alone and leaves the aims as saved.
TEST_F(CharacterPersistenceTest, SavedAimNumbersThatAreNotFiniteFallBackToAZeroAim)
{
    using namespace characterpersistencetest;
    CBaseCharacterObject* saved = Make(m_npc, "guard");
    saved->LeaveCharacters();
    Aim(saved);
    const std::vector<SavedChunk> chunks = TopLevel(SaveToMemory([saved] { saved->Serialize(0); }));
    const float nan = std::nanf("");
    const float inf = HUGE_VALF;
    struct Case
    {
        // The offsets fit three vectors of 12 bytes at 12, 24 and 36, with the pitch first and the
        // yaw second: the target yaw is at 24 + 4 = 28 and the previous yaw at 36 + 4 = 40. The
        // blend time is at 4.
        const char* what;
        // The byte the damaged number is written at in "trgt", and the number.
        size_t at;
        float value;
        bool aimKept;
        float blendTime;
        const char* line;
    };
    const Case cases[] = {
        {"current pitch not a number", 12, nan, false, 0.9f, "saved aim angles are not finite numbers"},
        {"target yaw infinite", 28, -inf, false, 0.9f, "saved aim angles are not finite numbers"},
        {"previous yaw not a number", 40, nan, false, 0.9f, "saved aim angles are not finite numbers"},
        {"blend time infinite", 4, inf, true, 0.2f, "saved targetting blend time is not a finite number"},
        {"intact", 0, 0.0f, true, 0.9f, nullptr},
    };
    for (const Case& c : cases)
    {
        std::vector<SavedChunk> damaged = chunks;
        for (SavedChunk& chunk : damaged)
        {
            // The intact case has no log line, and this is what keeps its offset 0 from being
            // overwritten.
            if (chunk.tag == "trgt" && c.line != nullptr)
                PutLeFloat(chunk.payload.data() + c.at, c.value);
        }
        std::vector<uint8_t> file = Join(damaged);
        CBaseCharacterObject* loaded = Make(m_npc, "loaded");
        ConsoleLogCapture log;
        LoadInto(loaded, file);
        // A reference, so the check after UpdateAimSmoothing sees the updated aim.
        const CTargettingState& state = loaded->TargettingState;
        const std::vector<float> aims{state.CurrentAim.x,  state.CurrentAim.y,  state.CurrentAim.z,
                                      state.TargetAim.x,   state.TargetAim.y,   state.TargetAim.z,
                                      state.PreviousAim.x, state.PreviousAim.y, state.PreviousAim.z};
        const std::vector<float> kept{1.5f, -2.5f, 0.0f, 10.0f, 20.0f, 0.0f, 1.25f, -2.25f, 0.0f};
        // These are exact comparisons. A number that is not a number equals nothing, not even
        // itself, so one left in any of the nine places fails here.
        EXPECT_EQ(aims, c.aimKept ? kept : std::vector<float>(9, 0.0f)) << c.what;
        EXPECT_EQ(state.BlendTime, c.blendTime) << c.what;
        // The kind is loaded in every case; dropping the aims or the blend time doesn't reset it.
        EXPECT_EQ(state.AimKind, 2) << c.what;
        const std::string body = log.ReadLogBody();
        if (c.line != nullptr)
        {
            EXPECT_EQ(CountOf(body, c.line), 1u) << c.what << ": " << body;
        }
        // The aim smooths on from there as from any aim.
        loaded->UpdateAimSmoothing();
        // If an infinite or undefined number had been left in the targetting state, the smoothing
        // could carry it into the current aim.
        EXPECT_TRUE(std::isfinite(state.CurrentAim.x) && std::isfinite(state.CurrentAim.y)) << c.what;
        gObjectManager->DeleteObject(loaded);
    }
}

// The layout savegames were written in before the character had chunks of its own: the mesh
// object's chunks, then the path, the queued flag and the wall paths.
TEST_F(CharacterPersistenceTest, ASavegameInTheEarlierOrderStillLoads)
{
    using namespace characterpersistencetest;
    CBaseCharacterObject* saved = Make(m_npc, "guard");
    saved->LeaveCharacters();
    // This value is not written below, so the loaded character must show its made mode of 5 and
    // not 1.
    saved->MovementMode = 1;
    std::vector<uint8_t> bytes = SaveToMemory(
        [saved]
        {
            // The qualified name calls the base class's version in place of the character's own,
            // so the chunks the character adds are not written.
            saved->CSceneCharacter::Serialize(0);
            int32_t points = 2;
            const PathPoint path[2] = {PathPoint{1.0f, 2.0f, 3.0f, 0}, PathPoint{4.0f, 5.0f, 6.0f, 1}};
            uint8_t queued = 0;
            int32_t walls = 1;
            int32_t wall = 12;
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, "PtLn", 4, &points);
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, "NPcl", 1, &queued);
            // Two points of 16 bytes make 32. The count in "PtLn" has to agree with this size.
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, "PtDt", 32, const_cast<PathPoint*>(path));
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, "AiWp", 4, &walls);
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, "AiWd", 4, &wall);
        });
    // Confirms that the file really is in the earlier form before anything is concluded from
    // loading it.
    ASSERT_EQ(FindChunk(TopLevel(bytes), "bc_1"), nullptr);
    CBaseCharacterObject* loaded = Make(m_npc, "loaded");
    ConsoleLogCapture log;
    LoadInto(loaded, bytes);
    ASSERT_EQ(loaded->PathPoints.size(), 2u);
    EXPECT_EQ(loaded->PathPoints[1].z, 6.0f);
    EXPECT_EQ(loaded->AIWallPaths, (std::vector<int32_t>{12}));
    // The chunks the file lacks keep the state the character was made with, silently.
    EXPECT_EQ(loaded->MovementMode, 5);
    // Making the character put it on the list, and the file has no "^Ch1" to say otherwise, so it
    // stays there.
    EXPECT_EQ(loaded->IsOnCharactersList, 1);
    EXPECT_EQ(loaded->TargettingState.BlendTime, 0.2f);
    // A chunk that is absent is a normal case for older savegames. The message about a wrong size
    // is meant for chunks that are present.
    EXPECT_EQ(log.ReadLogBody().find("expected; skipped"), std::string::npos) << log.ReadLogBody();
}

// A character the savegame marks as listed that no link of the list reaches (its "^Ch1"
// damaged to 1 without links): left so, it would unlink itself from the list's ends when it
// goes. The check after the load builds the list again, with it.
TEST_F(CharacterPersistenceTest, AListedCharacterNoLinkReachesIsFiledAgainAfterTheLoad)
{
    using namespace characterpersistencetest;
    Make(m_npc, "first");
    Make(m_npc, "second");
    // Off the list when saved, so its "^Ch1" is 0 and no links follow. This gives the test a flag
    // it can turn on without any link to go with it.
    Make(m_npc, "third")->LeaveCharacters();
    std::vector<uint8_t> bytes = SaveScene();
    // The last "^Ch1" is the third character's, written as 0 with no links after it.
    size_t last = bytes.size();
    // Each search starts one byte after the last hit, and the loop ends when FindTag gives the
    // size of the bytes. By then `last` holds the final hit.
    for (size_t at = chunkbytes::FindTag(bytes, "^Ch1"); at < bytes.size();
         at = chunkbytes::FindTag(bytes, "^Ch1", at + 1))
        last = at;
    ASSERT_LT(last, bytes.size());
    // Makes sure the chunk found belongs to the character that left the list; the other two have a
    // 1 here.
    ASSERT_EQ(bytes[last + 8], 0);
    // Just the flag's value changes, so the file keeps its length and all its chunk sizes.
    bytes[last + 8] = 1;

    ConsoleLogCapture log;
    LoadScene(bytes);
    EXPECT_EQ(CountOf(log.ReadLogBody(), "the character list it holds is damaged; it is built again"), 1u);
    std::vector<std::string> names = CharactersList();
    std::sort(names.begin(), names.end());
    // The third character is expected too, although it had left the list: the rebuild goes by the
    // saved flag.
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "third"}));
}
