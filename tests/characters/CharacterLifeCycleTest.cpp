// A character's life cycle on characters of real templates: construction and naming, the
// game start in passes and the stop, the two character lists, total disable, the state
// reset, destruction, the location and teleport rules, physics and lighting answers and the
// contact record.
#include "CharacterFixture.h"
#include "CharacterGameHost.h"

#include "characters/CharacterMimicry.h"
#include "files/PropertyDescriptor.h"
#include "mesh/ItemObject.h"
#include "scene/FrameClock.h"
#include "scene/PhysicsDoll.h"
#include "world/CollisionBody.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace characterlifecycletest
{
// The bodies asked for and the rotations given to them, in order.
std::vector<int32_t> gBodyKinds;
// Plain globals, because the dolls that fill them are made through a function pointer, which can
// carry no state of its own. SetUp empties both, so one test never reads the calls of another.
std::vector<CVector3> gBodyRotations;

// Takes the place of the real doll without building a body: the two overrides only note what was
// asked, in the order of the calls. The inherited constructors let it be made from its owner
// alone, as the factory has to do.
class RecordingDoll : public CPhysicsDoll
{
public:
    using CPhysicsDoll::CPhysicsDoll;
    void CreateBody(int32_t kind, int32_t, int32_t) override { gBodyKinds.push_back(kind); }
    void SetRotation(const CVector3& rotation, bool) override { gBodyRotations.push_back(rotation); }
};

// Has the signature that CPhysicsDoll::factory takes. The doll comes from new and is handed over,
// so it belongs to whoever called the factory.
CPhysicsDoll* MakeRecordingDoll(CMeshObject* owner)
{
    return new RecordingDoll(owner);
}

// Walks an intrusive list from either end. The link to follow is passed as a member pointer, so
// one loop serves both lists and both directions. A null start gives an empty vector, and the walk
// ends only at a null link, so a list closed into a ring would never return.
template <typename Member> std::vector<CSceneCharacter*> ListOf(CSceneCharacter* first, Member next)
{
    std::vector<CSceneCharacter*> members;
    for (CSceneCharacter* member = first; member; member = member->*next)
        members.push_back(member);
    return members;
}
} // namespace characterlifecycletest

using namespace characterlifecycletest;

class CharacterLifeCycleTest : public CharacterFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the templates are added to the scene data it
        // prepares. The last argument decides the kind: true makes a player template, whose
        // characters join the player list at the game start.
        CharacterFixture::SetUp();
        gBodyKinds.clear();
        gBodyRotations.clear();
        m_playerTemplate = AddCharacterTemplate(70, "hero_int", true);
        m_npcTemplate = AddCharacterTemplate(71, "guard_int", false);
    }

    void TearDown() override
    {
        // The factory is static and outlives the test. Left set, it would give recording dolls
        // without bodies to whatever test runs next in the same process.
        CPhysicsDoll::factory = nullptr;
        CharacterFixture::TearDown();
    }

    // Reads the list anew at each call, so an expectation compares the members and their order as
    // they are at that moment.
    static std::vector<CSceneCharacter*> Characters()
    {
        return ListOf(gObjectManager->Characters_first, &CSceneCharacter::Characters_next);
    }
    static std::vector<CSceneCharacter*> PlayerCharacters()
    {
        return ListOf(gObjectManager->PlayerCharacters_first, &CSceneCharacter::PlayerCharacters_next);
    }
    // The list walked backwards must give the same members.
    static std::vector<CSceneCharacter*> PlayerCharactersBackwards()
    {
        // Starts at the last member and follows the prev links, then turns the result round. An
        // unlink that repairs only the next links, or forgets the last pointer, shows up as a
        // difference from PlayerCharacters().
        std::vector<CSceneCharacter*> members =
            ListOf(gObjectManager->PlayerCharacters_last, &CSceneCharacter::PlayerCharacters_prev);
        return std::vector<CSceneCharacter*>(members.rbegin(), members.rend());
    }

    // Runs one pass of the game start at the current frame time. With kept false the character
    // starts afresh and comes back to life; with kept true it carries over what it was, such as
    // its death or its mark as a player character.
    static void Start(CBaseCharacterObject* character, int32_t pass, bool kept)
    {
        character->GameStart(gFrameClock.CurrentFrameTime, pass, kept);
    }

    // Built before SetUp and destroyed after TearDown, as members of a fixture are. Tests steer it
    // through running and freeCamera and read from told what the host was told.
    CharacterGameHost host;
    CBaseCharacterTemplate* m_playerTemplate = nullptr;
    CBaseCharacterTemplate* m_npcTemplate = nullptr;
};

TEST_F(CharacterLifeCycleTest, ACharacterStartsFromItsInitialStateOnTheCharactersList)
{
    // Set before the characters are made, because construction stamps MoveStartTime and
    // NextAttackLOSTime with the current time. At 50 a stamped field differs from one that was
    // merely zeroed.
    gFrameClock.CurrentFrameTime = CGameTime(50.0);
    CBaseCharacterObject* guard = MakeCharacter(m_npcTemplate);
    CBaseCharacterObject* hero = MakeCharacter(m_playerTemplate);

    EXPECT_STREQ(guard->GetClassName(), "CBaseCharacterObject");
    EXPECT_NE(guard->GetType() & TYPE_BASE_CHARACTER, 0u);
    EXPECT_EQ(guard->GetPropertyList(), GetClassPropertyList(SchemaClass::CBaseCharacterObject));
    EXPECT_EQ(Characters(), (std::vector<CSceneCharacter*>{guard, hero})) << "naming files them in order";
    EXPECT_TRUE(PlayerCharacters().empty()) << "the game start makes player characters";
    EXPECT_EQ(guard->AutoDisableCharacterDoll, 1);
    EXPECT_EQ(hero->AutoDisableCharacterDoll, 0) << "a player template keeps its doll";
    EXPECT_TRUE(guard->NeedsUpdate());

    EXPECT_EQ(guard->MovementMode, 5);
    EXPECT_EQ(guard->ShadowBlendMult, 1.0f);
    EXPECT_EQ(guard->NoiseRangeMultiplier, 1.0f);
    EXPECT_EQ(guard->VisibilityRangeMultiplier, 1.0f);
    EXPECT_EQ(guard->CharacterFlags, CBaseCharacterObject::kAvoidingPlayerCollision);
    // -1 stands for nothing played, since 0 would be a usable index. A change of template goes
    // back to the same values.
    EXPECT_EQ(guard->ChannelAnimSlot[0], -1);
    EXPECT_EQ(guard->ChannelAnimKind[1], -1);
    EXPECT_EQ(guard->MoveStartTime, CGameTime(50.0));
    EXPECT_EQ(guard->NextAttackLOSTime, CGameTime(50.0));
    // The maximum time lies behind every clock value, so an action end that was never set cannot
    // pass for one already due. AttackEndTime follows the opposite convention and rests at zero.
    EXPECT_EQ(guard->NPCActionEnd, CGameTime::MAX_TIME);
    EXPECT_EQ(guard->NPCActionEventTime, CGameTime::MAX_TIME);
    EXPECT_EQ(guard->AttackEndTime, CGameTime::ZERO);
    EXPECT_EQ(guard->DollContactAllowed, 1);
    EXPECT_EQ(guard->Dead, 0);
    EXPECT_EQ(guard->Deaf, 0);
    EXPECT_EQ(guard->AIState, 0);
    EXPECT_EQ(guard->GetCurrentWeapon(), nullptr);
    EXPECT_TRUE(guard->MovementControllers.empty());
    EXPECT_EQ(guard->Mimicry, nullptr);
    // The frame clock is global, so it is put back for the tests that follow.
    gFrameClock.CurrentFrameTime = CGameTime::ZERO;
}

TEST_F(CharacterLifeCycleTest, PassZeroFilesPlayerTemplatesUnlessTheClassSaysNoPC)
{
    CBaseCharacterObject* hero = MakeCharacter(m_playerTemplate);
    CBaseCharacterObject* stand = MakeCharacter(m_playerTemplate);
    CBaseCharacterObject* guard = MakeCharacter(m_npcTemplate);
    // Written after the character was made, yet it still keeps the stand off the player list: the
    // class is looked at in pass zero and not at construction. It has to be in place before Start
    // is called.
    CTextProperty::AssignText(stand->Object_class_modifier, "NoPC");
    for (CBaseCharacterObject* character : {hero, stand, guard})
    {
        // All three are killed first, so the revival is shown for the listed player character, the
        // refused one and the NPC alike. It does not depend on joining the list.
        character->Dead = 1;
        Start(character, 0, false);
    }
    EXPECT_EQ(PlayerCharacters(), (std::vector<CSceneCharacter*>{hero}));
    EXPECT_FALSE(stand->IsPlayerCharacter());
    EXPECT_TRUE(stand->MovementControllers.empty()) << "no controllers without the list";
    EXPECT_TRUE(stand->WeaponActions.empty());
    EXPECT_EQ(stand->CurrentMovementController, nullptr);
    for (CBaseCharacterObject* character : {hero, stand, guard})
        EXPECT_EQ(character->Dead, 0) << "a fresh start brings the dead back";

    // A kept character keeps its death.
    guard->Dead = 1;
    // The same pass as before with only the kept flag changed, so that flag alone decides whether
    // a dead character rises.
    Start(guard, 0, true);
    EXPECT_EQ(guard->Dead, 1);
    EXPECT_FALSE(guard->IsPlayerCharacter());
}

TEST_F(CharacterLifeCycleTest, AStoppedPlayerCharacterIsFiledAgainAtTheEndWhenKept)
{
    CBaseCharacterObject* first = MakeCharacter(m_playerTemplate);
    CBaseCharacterObject* second = MakeCharacter(m_playerTemplate);
    Start(first, 0, false);
    Start(second, 0, false);
    ASSERT_EQ(PlayerCharacters(), (std::vector<CSceneCharacter*>{first, second}));

    // The stop takes the character off both lists and drops its controllers, but leaves the mark
    // set. The mark therefore means that it is a player character, not that it is linked at the
    // moment.
    first->GameStop();
    EXPECT_EQ(PlayerCharacters(), (std::vector<CSceneCharacter*>{second}));
    EXPECT_EQ(Characters(), (std::vector<CSceneCharacter*>{second}));
    EXPECT_EQ(first->IsOnPlayerCharactersList, 1) << "it stays marked as a player character";
    EXPECT_TRUE(first->MovementControllers.empty());
    EXPECT_EQ(first->CurrentWeaponAction, nullptr);

    // The mark left by the stop lets a kept start file it again. It joins at the end and not at
    // its old place, so first, second becomes second, first on both lists.
    Start(first, 0, true);
    EXPECT_EQ(PlayerCharacters(), (std::vector<CSceneCharacter*>{second, first}));
    EXPECT_EQ(PlayerCharactersBackwards(), PlayerCharacters());
    EXPECT_EQ(Characters(), (std::vector<CSceneCharacter*>{second, first}));

    // A stopped player character started afresh joins both lists again, and one deleted
    // while stopped leaves the lists as they were.
    second->GameStop();
    Start(second, 0, false);
    EXPECT_EQ(PlayerCharacters(), (std::vector<CSceneCharacter*>{first, second}));
    EXPECT_EQ(Characters(), (std::vector<CSceneCharacter*>{first, second}));
    first->GameStop();
    // At this point the mark says player character while the object is linked nowhere. Deletion
    // must not unlink it a second time, or it would damage the links of the one that remains.
    gObjectManager->DeleteObject(first);
    EXPECT_EQ(PlayerCharacters(), (std::vector<CSceneCharacter*>{second}));
    EXPECT_EQ(PlayerCharactersBackwards(), PlayerCharacters());
    EXPECT_EQ(Characters(), (std::vector<CSceneCharacter*>{second}));
}

TEST_F(CharacterLifeCycleTest, AStoppedPlayerCharacterLeavesNoStaleLinksBehind)
{
    CBaseCharacterObject* first = MakeCharacter(m_playerTemplate);
    CBaseCharacterObject* middle = MakeCharacter(m_playerTemplate);
    CBaseCharacterObject* last = MakeCharacter(m_playerTemplate);
    for (CBaseCharacterObject* character : {first, middle, last})
        Start(character, 0, false);
    // The middle one stops (still marked), its old neighbour goes, then it goes as well.
    middle->GameStop();
    // The list goes from first, middle, last to first, last at the stop and to first alone here.
    // Had middle kept its old next pointer, it would now point to a freed object, and deleting
    // middle would write through it.
    gObjectManager->DeleteObject(last);
    gObjectManager->DeleteObject(middle);
    EXPECT_EQ(PlayerCharacters(), (std::vector<CSceneCharacter*>{first}));
    EXPECT_EQ(PlayerCharactersBackwards(), PlayerCharacters());
    EXPECT_EQ(first->PlayerCharacters_next, nullptr);
}

TEST_F(CharacterLifeCycleTest, SetPlayerCharacterListsOnceAndChangesTheClass)
{
    CBaseCharacterObject* guard = MakeCharacter(m_npcTemplate);
    CBaseCharacterObject* other = MakeCharacter(m_npcTemplate);
    // The other guard is listed first so that the order can be checked: guard has to land behind
    // it, and its later removal has to repair the end of the list.
    other->SetPlayerCharacter(true);
    guard->SetPlayerCharacter(true);
    // The repeated call must find it already listed. Linking the same node twice would spoil its
    // own links, and a walk over the list could then lose members or run in a circle.
    guard->SetPlayerCharacter(true);
    EXPECT_EQ(PlayerCharacters(), (std::vector<CSceneCharacter*>{other, guard}));
    // The class changes together with the list. This expression and the one after the removal name
    // the same two classes with the signs exchanged, so each checks both that one class came and
    // that the other went.
    EXPECT_TRUE(guard->TestClass("#PC -NPC"));

    guard->SetPlayerCharacter(false);
    EXPECT_EQ(PlayerCharacters(), (std::vector<CSceneCharacter*>{other}));
    EXPECT_TRUE(guard->TestClass("NPC -#PC"));
    EXPECT_FALSE(guard->IsPlayerCharacter());
}

TEST_F(CharacterLifeCycleTest, APlayerCharacterRefusesTotalDisableAndAnNPCLeavesTheList)
{
    CBaseCharacterObject* hero = MakeCharacter(m_playerTemplate);
    CBaseCharacterObject* guard = MakeCharacter(m_npcTemplate);
    Start(hero, 0, false);

    // The refusal is more than a return value: the hero is not marked as disabled and keeps its
    // place on the characters list.
    EXPECT_FALSE(hero->TotalDisable(true, true));
    EXPECT_FALSE(hero->IsTotallyDisabled());
    EXPECT_EQ(Characters(), (std::vector<CSceneCharacter*>{hero, guard}));

    // Bit 0 is set by hand so that its clearing by the disable can be seen.
    guard->CharacterFlags |= 0x01;
    EXPECT_TRUE(guard->TotalDisable(true, true));
    EXPECT_TRUE(guard->IsTotallyDisabled());
    EXPECT_EQ(Characters(), (std::vector<CSceneCharacter*>{hero}));
    EXPECT_EQ(guard->CharacterFlags & 0x01, 0);
    EXPECT_FALSE(guard->TotalDisable(true, true)) << "counted: the second disable changes nothing";

    // The return value tells whether the state really changed. Two disables have raised the count
    // to 2, so the first enable brings it to 1 and reports false; the second brings it to 0,
    // reports true and files the guard at the end of the list.
    EXPECT_FALSE(guard->TotalDisable(false, true));
    EXPECT_TRUE(guard->TotalDisable(false, true));
    EXPECT_EQ(Characters(), (std::vector<CSceneCharacter*>{hero, guard}));

    // A disabled character's hands are emptied into its backpack.
    CItemObject* items[2] = {new CItemObject(), new CItemObject()};
    for (int32_t i = 0; i < 2; ++i)
    {
        // An item has to be a child of the character before it can go to a hand. The flag picks
        // the hand, so the two items fill one each.
        guard->AddChild(items[i]);
        items[i]->GoToHand(i == 1);
    }
    // Both hands must be full here; otherwise the null checks after the disable would hold without
    // anything having been emptied.
    ASSERT_NE(guard->LeftHandItem.GetTarget(), nullptr);
    ASSERT_NE(guard->RightHandItem.GetTarget(), nullptr);
    EXPECT_TRUE(guard->TotalDisable(true, false));
    EXPECT_EQ(guard->LeftHandItem.GetTarget(), nullptr);
    EXPECT_EQ(guard->RightHandItem.GetTarget(), nullptr);
    for (CItemObject* item : items)
        EXPECT_EQ(item->HandState, CItemObject::kInBackpack);
}

TEST_F(CharacterLifeCycleTest, ResetStateClearsWhatPlayChangedAndKeepsTheRest)
{
    // The character is made at 20 and reset at 25, so a time stamped by the reset can be told from
    // one left over from construction.
    gFrameClock.CurrentFrameTime = CGameTime(20.0);
    m_npcTemplate->Visibility_check_interval = 2.0f;
    CBaseCharacterObject* guard = MakeCharacter(m_npcTemplate);
    CBaseObject* target = Make(m_crate, nullptr, "Target", 5.0f);
    guard->SetPosition(30.0f, 4.0f, 50.0f);
    guard->SetRotation(0.0f, 90.0f, 0.0f);
    // With the largest random number the whole interval is added: 25 + 32767 / 32767 x 2 = 27. A
    // smaller number would put the next check earlier.
    guard->Mesh_random_number = 32767;
    // Neither the 5 a new character starts with nor 0, so it shows that the reset leaves the mode
    // alone.
    guard->MovementMode = 6;
    guard->NPCAction = 3;
    guard->NoIdleAnim = guard->NoHitAnim = guard->UseAlternateAimPoint = 1;
    guard->PeekSide = guard->NextPeekSide = -1;
    guard->StoredMovementSpeed = 4.0f;
    guard->ShadowBlendMult = 0.5f;
    guard->VisibilityRangeMultiplier = 3.0f;
    guard->LastNoiseRange = 12.0f;
    guard->LOSEndDisplacement = CVector3(1.0f, 2.0f, 3.0f);
    guard->LOSStartDisplacement = CVector3(4.0f, 5.0f, 6.0f);
    guard->MovementDir = guard->SeekTarget = guard->DesiredMovement = CVector3(1.0f, 0.0f, 0.0f);
    guard->GroundNormal = guard->FallStart = guard->LastVelocity = CVector3(0.0f, 1.0f, 0.0f);
    // With every low bit set beforehand, the values read after the reset show exactly which bits
    // it touches.
    guard->MotionFlags = 0xFF;
    guard->CharacterFlags = 0xFF;
    guard->AttackEndTime = guard->LastNoiseTime = guard->WallInTime = CGameTime(3.0);
    guard->NPCActionEnd = CGameTime(4.0);
    // The target stays alive through the whole test. A null link afterwards therefore comes from
    // the reset letting go, not from the target having been deleted.
    guard->NPCActionObject.Attach(target);
    guard->Contact.Usable = true;
    guard->Contact.Time = CGameTime(5.0);
    guard->Contact.Object.Attach(target);
    guard->Mimicry = std::make_unique<CCharacterMimicry>(guard);
    guard->DollContactAllowed = 0;
    guard->FeetPlacement[0].Planted = guard->FeetPlacement[1].Planted = true;
    guard->BeingMatrix.m[3][0] = 7.0f;
    // Blends the guard out first, so that the 0 read after the reset proves it was brought back
    // and not simply never changed.
    guard->BlendObject(0.0f, 1.0f, BLEND_FLAG_DOWNTREE, 0xFFFFFFFFu);

    gFrameClock.CurrentFrameTime = CGameTime(25.0);
    guard->ResetState();
    EXPECT_EQ(guard->NextVisibilityCheckTime, CGameTime(27.0)) << "now + random / 32767 x interval";
    EXPECT_EQ(guard->MoveStartTime, CGameTime(25.0));
    EXPECT_EQ(guard->NextAttackLOSTime, CGameTime(25.0));
    EXPECT_EQ(guard->NPCActionEnd, CGameTime::MAX_TIME);
    EXPECT_EQ(guard->AttackEndTime, CGameTime::ZERO);
    EXPECT_EQ(guard->LastNoiseTime, CGameTime::ZERO);
    EXPECT_EQ(guard->WallInTime, CGameTime::ZERO);
    EXPECT_EQ(guard->MovementMode, 6) << "the movement mode is no part of the reset";
    EXPECT_EQ(guard->NPCAction, 0);
    EXPECT_EQ(guard->NoIdleAnim + guard->NoHitAnim + guard->UseAlternateAimPoint, 0);
    EXPECT_EQ(guard->PeekSide, 0);
    EXPECT_EQ(guard->NextPeekSide, 0);
    EXPECT_EQ(guard->StoredMovementSpeed, 0.0f);
    EXPECT_EQ(guard->ShadowBlendMult, 1.0f);
    EXPECT_EQ(guard->VisibilityRangeMultiplier, 1.0f);
    EXPECT_EQ(guard->LastNoiseRange, 0.0f);
    // A length of zero means that all three components are zero, so one comparison settles each
    // vector.
    for (const CVector3* zeroed :
         {&guard->LOSEndDisplacement, &guard->LOSStartDisplacement, &guard->MovementDir, &guard->SeekTarget,
          &guard->DesiredMovement, &guard->GroundNormal, &guard->FallStart, &guard->LastVelocity})
        EXPECT_EQ(zeroed->length(), 0.0f);
    EXPECT_EQ(guard->MotionFlags, 0xF8) << "bits 0 to 2 cleared";
    // Of 0xFF the bits 0 to 3 and 5 are gone: 0x80 + 0x40 + 0x10 = 0xD0. Clearing the whole byte
    // would lose the two upper bits, which have to outlast a reset.
    EXPECT_EQ(guard->CharacterFlags, 0xD0) << "bits 6 and 7 kept, bit 4 set";
    EXPECT_EQ(guard->NPCActionObject.GetTarget(), nullptr);
    EXPECT_EQ(guard->Contact.Object.GetTarget(), nullptr);
    EXPECT_FALSE(guard->Contact.Usable);
    EXPECT_EQ(guard->Contact.Time, CGameTime::ZERO);
    EXPECT_EQ(guard->Mimicry, nullptr);
    EXPECT_EQ(guard->DollContactAllowed, 1);
    EXPECT_FALSE(guard->FeetPlacement[0].Planted || guard->FeetPlacement[1].Planted);
    EXPECT_EQ(guard->BeingMatrix.m[3][0], 0.0f);
    EXPECT_EQ(guard->GetBlendValue(0), 0.0f) << "blended back to full";
    // These marks are not zeroed but taken from where the guard stands now: position 30, 4, 50 and
    // a yaw of 90. What is measured from them afterwards starts at the present place and not at
    // the origin.
    EXPECT_EQ(guard->ProgressMark.x, 30.0f);
    EXPECT_EQ(guard->ProgressMark.z, 50.0f);
    EXPECT_EQ(guard->CutsceneStartPosition.x, 30.0f);
    EXPECT_NEAR(guard->CutsceneStartRotation.y, 90.0f, 1e-3f);
    gFrameClock.CurrentFrameTime = CGameTime::ZERO;
}

TEST_F(CharacterLifeCycleTest, ADeletedCharacterLeavesEverythingItWasOn)
{
    CBaseCharacterObject* hero = MakeCharacter(m_playerTemplate);
    CBaseCharacterObject* guard = MakeCharacter(m_npcTemplate);
    CBaseCharacterObject* other = MakeCharacter(m_npcTemplate);
    Start(hero, 0, false);
    CBaseObject* shield = Make(m_crate, nullptr, "Shield", 1.0f);
    // Four link fields of the hero hold the same shield. As long as one of them stays attached the
    // shield's link list is not empty, so a single check of linkTail covers them together.
    hero->ShieldObject.Attach(shield);
    hero->CurrentWeapon.Attach(shield);
    hero->LeftHandItem.Attach(shield);
    hero->Contact.Object.Attach(shield);
    // A plain pointer and not a link, so it leaves no trace on the shield itself.
    hero->ActionSphereList.push_back(shield);
    hero->AIWallPaths = {3};
    CPathfinder* pathfinder = ScenePathfinder();
    // The hero is queued between two others, so its deletion has to join the neighbours on both
    // sides of the gap.
    pathfinder->RequestPath(guard);
    pathfinder->RequestPath(hero);
    pathfinder->RequestPath(other);

    gObjectManager->DeleteObject(hero);
    EXPECT_EQ(Characters(), (std::vector<CSceneCharacter*>{guard, other}));
    EXPECT_TRUE(PlayerCharacters().empty());
    std::vector<CSceneCharacter*> queue;
    // The queue runs through PathRequest_next inside the characters themselves. A deleted
    // character still linked in it would send this walk through freed memory.
    for (CSceneCharacter* queued = pathfinder->GetQueueHead(); queued; queued = queued->PathRequest_next)
        queue.push_back(queued);
    EXPECT_EQ(queue, (std::vector<CSceneCharacter*>{guard, other}));
    EXPECT_EQ(shield->linkTail, nullptr) << "no reference of the character is left on the shield";
    // Deleted after the hero on purpose: with every reference released, this must not reach back
    // into the character that is gone.
    gObjectManager->DeleteObject(shield);
    // The two guards leave the queue before the tear-down, so the pathfinder is not left holding
    // characters that are about to be destroyed.
    pathfinder->CancelPathRequest(guard);
    pathfinder->CancelPathRequest(other);
}

TEST_F(CharacterLifeCycleTest, ADeletedObjectLeavesTheActionSphereList)
{
    CBaseCharacterObject* guard = MakeCharacter(m_npcTemplate);
    CBaseObject* near = Make(m_crate, nullptr, "Near", 1.0f);
    CBaseObject* far = Make(m_crate, nullptr, "Far", 2.0f);
    // The same object stands in the list twice. Erasing only the first match would leave far,
    // near, with near pointing to a deleted object.
    guard->ActionSphereList = {near, far, near};
    gObjectManager->DeleteObject(near);
    EXPECT_EQ(guard->ActionSphereList, (std::vector<CBaseObject*>{far}));
    // One entry is left, so index 1 lies past the end. The answer there is null and no element is
    // read.
    EXPECT_EQ(guard->GetObjectFromActionShere(1), nullptr);

    // Off the list a character hears of no deletion: leaving it empties the list.
    for (int32_t way = 0; way < 2; ++way)
    {
        // The list holds plain pointers that are kept valid only by the notice of a deletion. It
        // is filled again in each round because the way tried before has emptied it.
        guard->ActionSphereList = {far};
        if (way == 0)
            guard->TotalDisable(true, true);
        else
            guard->GameStop();
        EXPECT_TRUE(guard->ActionSphereList.empty()) << way;
        // Brings the guard back onto the characters list, so that the second way, the stop, also
        // starts from a listed character.
        if (way == 0)
            guard->TotalDisable(false, true);
    }
}

TEST_F(CharacterLifeCycleTest, TheLocationKeepsTheScaleAndCarriesTheChildrenItemsLastWhileTheGameRuns)
{
    CBaseCharacterObject* guard = MakeCharacter(m_npcTemplate);
    auto* item = new CMeshObject();
    // A plain mesh with the item bit set. The bit is enough for the parent to treat it as an item,
    // and none of the behaviour of a real item object comes into play.
    item->typeBits |= TYPE_ITEM;
    item->MakeDefaultName(m_plain);
    guard->AddChild(item);
    CMeshObject* lamp = MakeMesh(m_plain, guard);
    ASSERT_EQ(guard->objfirst, item) << "items stand at the front";
    // Offsets from the guard. They differ, so each child's expected position is the guard's x plus
    // its own number.
    item->SetPosition(1.0f, 0.0f, 0.0f);
    lamp->SetPosition(2.0f, 0.0f, 0.0f);

    // The request is dropped as a whole: a character stays at scale 1, and w stays 1 with it.
    guard->SetScale(3.0f, 3.0f, 3.0f);
    EXPECT_EQ(guard->Scale.x, 1.0f);
    EXPECT_EQ(guard->Scale.z, 1.0f);
    EXPECT_EQ(guard->Scale.w, 1.0f);

    struct Case
    {
        bool running;
        float x;
        float itemX;
        float lampX;
    };
    // While the game runs the hand mounts place the items; the other children follow.
    const Case cases[] = {{false, 10.0f, 11.0f, 12.0f}, {true, 20.0f, 11.0f, 22.0f}};
    // The rows build on each other. At 10 with the game stopped the item goes to 10 + 1 = 11 and
    // the lamp to 10 + 2 = 12. At 20 with the game running the lamp follows to 22, while the item
    // still has the 11 of the first row.
    for (const Case& c : cases)
    {
        host.running = c.running;
        guard->SetPosition(c.x, 0.0f, 0.0f);
        EXPECT_EQ(guard->renderMatrix.m[3][0], c.x) << c.running;
        EXPECT_EQ(item->renderMatrix.m[3][0], c.itemX) << c.running;
        EXPECT_EQ(lamp->renderMatrix.m[3][0], c.lampX) << c.running;
    }
}

TEST_F(CharacterLifeCycleTest, TeleportingTheFirstPlayerCharacterTakesTheFreeCameraAlong)
{
    CBaseCharacterObject* hero = MakeCharacter(m_playerTemplate);
    CBaseCharacterObject* second = MakeCharacter(m_playerTemplate);
    // The order of the two starts matters: the hero is filed first, and the free camera belongs to
    // the first on the player list.
    Start(hero, 0, false);
    Start(second, 0, false);
    struct Case
    {
        CBaseCharacterObject* who;
        bool freeCamera;
        bool threeValues;
        size_t cameraResets;
    };
    // The camera is told once when the free camera is on and the hero moves, through either form
    // of teleport. Without the free camera, or for the second player character, it hears nothing.
    const Case cases[] = {{hero, true, false, 1},
                          {hero, true, true, 1},
                          {hero, false, false, 0},
                          {second, true, false, 0},
                          {second, true, true, 0}};
    for (const Case& c : cases)
    {
        host.told.clear();
        host.freeCamera = c.freeCamera;
        // Both flags are set before each case, so the check shows that a teleport clears the
        // stopped flag alone and leaves the ground flag standing.
        c.who->MotionFlags = CBaseCharacterObject::kStopped | CBaseCharacterObject::kOnGround;
        const CVector3 to(100.0f, 2.0f, 40.0f);
        const CVector3 facing(0.0f, 45.0f, 0.0f);
        if (c.threeValues)
            c.who->Teleport3(to, facing, true);
        else
            c.who->Teleport(to, facing);
        EXPECT_EQ(c.who->renderMatrix.m[3][0], 100.0f);
        EXPECT_EQ(c.who->MotionFlags, CBaseCharacterObject::kOnGround) << "no longer stopped";
        EXPECT_EQ(host.told.size(), c.cameraResets) << (c.who == hero) << c.freeCamera << c.threeValues;
    }
}

TEST_F(CharacterLifeCycleTest, TheRotationCopyIsTheYawOfTheFacingAlone)
{
    CBaseCharacterObject* guard = MakeCharacter(m_npcTemplate);
    struct Case
    {
        CVector3 rotation;
        float yaw;
    };
    // The yaw comes back in the range around zero, so 200 is read as 200 - 360 = -160. In the
    // third row the pitch of 10 disappears and does not disturb the yaw of 90.
    const Case cases[] = {{{0.0f, 0.0f, 0.0f}, 0.0f},
                          {{0.0f, 90.0f, 0.0f}, 90.0f},
                          {{10.0f, 90.0f, 0.0f}, 90.0f},
                          {{0.0f, 200.0f, 0.0f}, -160.0f},
                          {{0.0f, 30.0f, 0.0f}, 30.0f}};
    for (const Case& c : cases)
    {
        guard->SetRotation(c.rotation.x, c.rotation.y, c.rotation.z);
        CVector3 copy;
        guard->GetRotationCopy(copy);
        EXPECT_EQ(copy.x, 0.0f);
        EXPECT_EQ(copy.z, 0.0f);
        EXPECT_NEAR(copy.y, c.yaw, 1e-3f) << c.rotation.y;
    }
    CVector3 position;
    guard->SetPosition(3.0f, 4.0f, 5.0f);
    guard->GetPositionCopy(position);
    EXPECT_EQ(position.y, 4.0f);
}

TEST_F(CharacterLifeCycleTest, ChangingTheTemplateForgetsTheChannels)
{
    CBaseCharacterObject* guard = MakeCharacter(m_npcTemplate);
    // Puts in values that differ from the reset ones, as if animations had been played. What is
    // read later then tells a kept channel from a forgotten one.
    auto played = [guard]
    {
        guard->ChannelAnimSlot[0] = 4;
        guard->ChannelAnimKind[1] = 12;
        guard->ChannelWords[0] = 9;
    };
    played();
    // An unknown name has to be refused before anything is cleared; otherwise the character would
    // keep its old template but lose the state of its channels.
    EXPECT_FALSE(guard->ChangeTemplate("no_such_template"));
    EXPECT_EQ(guard->ChannelAnimSlot[0], 4) << "a refused change keeps them";
    // An NPC may take a player template. Slots and kinds return to -1 as at construction, while
    // the channel words return to 0.
    EXPECT_TRUE(guard->ChangeTemplate("hero_int"));
    EXPECT_EQ(guard->GetCharacterTemplate(), m_playerTemplate);
    EXPECT_EQ(guard->ChannelAnimSlot[0], -1);
    EXPECT_EQ(guard->ChannelAnimKind[1], -1);
    EXPECT_EQ(guard->ChannelWords[0], 0);
}

TEST_F(CharacterLifeCycleTest, PhysicsLightingAndParentQuestionsGetTheCharactersAnswers)
{
    // Has to be set before CreatePhysics, which asks the factory for the doll. TearDown takes it
    // out again.
    CPhysicsDoll::factory = &MakeRecordingDoll;
    CBaseCharacterObject* guard = MakeCharacter(m_npcTemplate);
    guard->CreatePhysics(false);
    // The second call finds the doll already there and adds no body, so the record holds a single
    // 9 and not two.
    guard->CreatePhysics(false);
    EXPECT_EQ(gBodyKinds, (std::vector<int32_t>{9})) << "one body of kind 9";
    EXPECT_NE(guard->physicsDoll, nullptr);

    EXPECT_TRUE(guard->TracksAmbientZones());
    EXPECT_EQ(guard->GetLightmapSubject(), guard);
    CMeshObject* shield = MakeMesh(m_plain);
    // A character answers for its own lightmap until a shield is attached; from then on the shield
    // is the subject.
    guard->ShieldObject.Attach(shield);
    EXPECT_EQ(guard->GetLightmapSubject(), shield);

    CBaseObject* box = Make(m_crate, nullptr, "Box", 1.0f);
    // The call is ignored without any report, so the guard still hangs under the root object
    // afterwards. Code that needs a character under another object cannot get there this way.
    guard->ChangeParent(box, true, false);
    EXPECT_EQ(guard->belongsTo, gObjectManager->rootObject) << "characters never change parent";

    guard->PrecacheRenderData(gFrameClock.CurrentFrameTime);
    EXPECT_EQ(guard->CutsceneFlags & CBaseCharacterObject::kCutsceneOnly, 0);
    // The flag is derived from the class when the render data is precached. A class word added
    // later has no effect on it until the next precache, which is why the call is repeated.
    guard->ModifyClass("CutsceneOnly");
    guard->PrecacheRenderData(gFrameClock.CurrentFrameTime);
    EXPECT_NE(guard->CutsceneFlags & CBaseCharacterObject::kCutsceneOnly, 0);
}

TEST_F(CharacterLifeCycleTest, TheContactRecordTellsWallsFencesAndLadders)
{
    CBaseCharacterObject* guard = MakeCharacter(m_npcTemplate);
    // The kind of a touched object is read from these flags of its template, so each of the three
    // carries exactly one.
    CMeshTemplate* fence = AddMeshTemplate(80, "fence_int", {});
    fence->Is_Fence = 1;
    CMeshTemplate* ladder = AddMeshTemplate(81, "ladder_int", {});
    ladder->Is_Ladder = 1;
    CMeshTemplate* wall = AddMeshTemplate(82, "wall_int", {});
    wall->Is_Wall = 1;
    CCollisionBody wallBody(BODY_BOX);
    // For a surface the wall bit in the body's own flags decides. The floor body does not get it
    // and so counts as a contact without being a wall.
    wallBody.flags = BODY_WALL;
    CCollisionBody floorBody(BODY_BOX);

    struct Case
    {
        const char* name;
        const CCollisionBody* surface;
        CMeshTemplate* objectTemplate;
        bool withBody;
        bool has, isWall, isFence, isLadder;
    };
    // A surface takes precedence: in the last row the floor is consulted and the fence behind it
    // is not, so there is a contact but no fence. Without a surface the object counts, but only if
    // it has a physics doll, which is why the same fence gives no contact in the row without a
    // body.
    const Case cases[] = {
        {"empty", nullptr, nullptr, false, false, false, false, false},
        {"wall surface", &wallBody, nullptr, false, true, true, false, false},
        {"floor surface", &floorBody, nullptr, false, true, false, false, false},
        {"fence with body", nullptr, fence, true, true, false, true, false},
        {"fence without body", nullptr, fence, false, false, false, false, false},
        {"ladder with body", nullptr, ladder, true, true, false, false, true},
        {"wall object", nullptr, wall, true, true, true, false, false},
        {"surface and fence", &floorBody, fence, true, true, false, false, false},
    };
    for (const Case& c : cases)
    {
        // Clears the surface and object of the row before, which would otherwise decide this one
        // as well.
        guard->Contact.Reset();
        guard->Contact.Surface = c.surface;
        CMeshObject* touched = nullptr;
        if (c.objectTemplate != nullptr)
        {
            touched = MakeMesh(c.objectTemplate);
            if (c.withBody)
                touched->physicsDoll = CPhysicsDoll::Create(touched);
            guard->Contact.Object.Attach(touched);
        }
        EXPECT_EQ(guard->Contact.HasContact(), c.has) << c.name;
        EXPECT_EQ(guard->Contact.IsWall(), c.isWall) << c.name;
        EXPECT_EQ(guard->Contact.IsFence(), c.isFence) << c.name;
        EXPECT_EQ(guard->Contact.IsLadder(), c.isLadder) << c.name;
        if (touched != nullptr)
        {
            // The contact holds the object by a link, so the deletion empties it by itself. This
            // also keeps the meshes of earlier rows from piling up in the scene.
            gObjectManager->DeleteObject(touched);
            EXPECT_EQ(guard->Contact.Object.GetTarget(), nullptr) << c.name;
        }
    }
    // The surface is a bare pointer to a body on this function's stack, and the guard outlives the
    // function. The reset that follows makes sure it does not keep the address.
    guard->Contact.Surface = &wallBody;
    guard->Contact.Usable = true;
    guard->Contact.Reset();
    EXPECT_EQ(guard->Contact.Surface, nullptr);
    EXPECT_FALSE(guard->Contact.Usable);
}
