// The player's movement and action input on its way to the controller and the weapon
// action, the special contacts that may start a ladder, wall or fence entry on the way, the
// contact bookkeeping the collision response calls, the scripted entries into special modes
// and the landing report; with handlers that delete the character in the middle.
#include "CharacterGameHost.h"
#include "ScriptedCharacterFixture.h"

#include "characters/weapons/WeaponAction.h"
#include "core/GlobalTimer.h"
#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/CollisionProxy.h"
#include "scene/PhysicsDoll.h"
#include "world/CollisionBody.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace characterspecialmovementtest
{
// What the test doubles noticed, in order; kept outside them since a handler may delete them.
std::string gNoted;

// A character whose wall and fence entries answer as the test says, note how they were
// asked and may run script text when they act.
class EntryCharacter : public CBaseCharacterObject
{
public:
    bool WallEntry(bool testOnly) override { return Enter(testOnly, "wall", wallAnswer); }
    bool FenceEntry(bool testOnly) override { return Enter(testOnly, "fence", fenceAnswer); }

    // A test-only call notes the name with "-test" and gives the preset answer. A real call notes
    // the plain name and answers false whatever the preset, so the callers in these tests carry on
    // with the ordinary input after "wall " or "fence ".
    bool Enter(bool testOnly, const std::string& what, bool answer)
    {
        gNoted += what + (testOnly ? "-test " : " ");
        if (!testOnly && !onEntry.empty())
        {
            // The script may destroy this character, and onEntry with it, so the text has to run
            // from a local copy.
            const std::string script = onEntry;
            scriptedcharacterfixture::RunScript(script);
            // Nothing of the character may be read once the script has run, hence a constant
            // answer here and not a member.
            return false;
        }
        return testOnly && answer;
    }

    // These two answers count for test-only calls alone; a test that drives a real entry can leave
    // them false.
    bool wallAnswer = false;
    bool fenceAnswer = false;
    // Run on a real entry, never on a test-only one; while it is empty the entry just leaves its
    // note.
    std::string onEntry;
};

// A controller that notes the input it is handed and the move step.
class InputController : public CMovementController
{
public:
    // The kind is handed to the base class, so this one double can pose as the run, jump or wall
    // controller when the character looks at what is current.
    InputController(CBaseCharacterObject* owner, int32_t kind) : CMovementController(owner, kind, "input") {}
    bool HandleInput(int32_t flags) override
    {
        // Reads desiredMove and not an argument, so the note also proves that the character stored
        // the wish before calling. Flags 5 with x = 3.0 give "input(5,3) "; the cast cuts off any
        // fraction.
        gNoted += "input(" + std::to_string(flags) + "," + std::to_string(int(desiredMove.x)) + ") ";
        // The script may delete the character and with it this controller.
        const bool answer = moves;
        if (!onInput.empty())
        {
            // onInput lives in this controller, which dies with the character, so the running
            // script needs its own copy of the text.
            const std::string script = onInput;
            scriptedcharacterfixture::RunScript(script);
        }
        // Returns the value read before the script ran, since the member may be gone by now.
        return answer;
    }
    // Notes the step without calling the base class, so the character stays where the test put it.
    void Move(const CVector3& desired) override { gNoted += "move(" + std::to_string(int(desired.x)) + ") "; }
    void OnLanded() override { gNoted += "landed "; }

    // What HandleInput answers: true lets the character go on to Move, false ends the input after
    // the handler.
    bool moves = true;
    std::string onInput;
};

// Poses as the idle weapon action: it is built with action id 0, the value the tests use for idle,
// and a test writes another id to make it busy. Update notes the input and does nothing else.
class InputAction : public CWeaponAction
{
public:
    explicit InputAction(CBaseCharacterObject* owner) : CWeaponAction(owner, 0, "free") {}
    void Update(int32_t input) override { gNoted += "action(" + std::to_string(input) + ") "; }
};

class LoadingHost : public CharacterGameHost
{
public:
    bool IsLoading() const override { return loading; }
    bool loading = false;
};

// Hands out the notes and empties the store in one go, so each expectation sees just what happened
// since the previous call. A test that skips it carries its notes into the next comparison.
std::string TakeNoted()
{
    std::string noted;
    noted.swap(gNoted);
    return noted;
}
} // namespace characterspecialmovementtest

using characterspecialmovementtest::EntryCharacter;
using characterspecialmovementtest::InputAction;
using characterspecialmovementtest::InputController;
using characterspecialmovementtest::LoadingHost;
using characterspecialmovementtest::TakeNoted;

// Stops the global clock at 100 seconds and sets a wall-in delay of 0.25, so a contact armed at
// the start has a wall-in time of exactly 100.25. Characters from Mover use the noting doubles,
// and their script class CMover records landings in the Lua string `calls`.
class CharacterSpecialMovementTest : public ScriptedCharacterFixture
{
protected:
    void SetUp() override
    {
        ScriptedCharacterFixture::SetUp();
        // The timer is global and outlives the test, so its time is kept here before it is changed
        // and put back in TearDown.
        m_savedTime = gGlobalTimer.GetGameTime();
        // The tests compare times for equality and even one tick apart, which needs a clock that
        // moves only when a test sets it.
        gGlobalTimer.SetPauseState(1);
        gGlobalTimer.SetGameTime(CGameTime(100.0), false);
        m_characterTemplate = AddCharacterTemplate(330, "mover_int", true);
        m_characterTemplate->WallIn_Delay = 0.25f;
        // This one template serves all things a test makes; Thing sets its kind flags anew each
        // time.
        m_objectTemplate = AddMeshTemplate(331, "thing_int", {});
        gLua.RegisterClass("CMover", "CBaseCharacterObject");
        // Starts with an empty record and appends each reported drop with two decimals, so a drop
        // of 10.01 reads "hit 10.01;".
        Run("calls = '' function CMover:OnHitGround(drop) calls = calls .. string.format('hit %.2f;', drop) "
            "end");
        // Drops whatever the set-up noted, so the first expectation of a test starts from an empty
        // store.
        TakeNoted();
    }
    void TearDown() override
    {
        // gNoted is a global too; notes left by a test that failed halfway would otherwise show up
        // in the next one.
        TakeNoted();
        // The base class tears down while the clock is still held; the saved time returns only
        // afterwards.
        ScriptedCharacterFixture::TearDown();
        gGlobalTimer.SetPauseState(0);
        gGlobalTimer.SetGameTime(m_savedTime, false);
    }

    static CGameTime Now() { return gGlobalTimer.GetGameTime(); }

    // A player character with a body, an idle noting action and a noting controller of
    // the kind, all its own, at the origin facing +z.
    EntryCharacter* Mover(int32_t kind = MM_RUN)
    {
        // Created directly and not through the fixture's MakeCharacter, because the tests need the
        // overridden wall and fence entries of this class.
        auto* character = new EntryCharacter();
        character->MakeDefaultName(m_characterTemplate);
        gObjectManager->rootObject->AddChild(character);
        CTextProperty::AssignText(character->LUA_class, "CMover");
        // Makes it count as a player character, without which movement input goes nowhere; the
        // first test takes one off the list again to show that.
        AddToPlayerCharactersList(*gObjectManager, character);
        character->physicsDoll = new CPhysicsDoll(character);
        character->MovementControllers.push_back(std::make_unique<InputController>(character, kind));
        // The list owns the controller and the current pointer merely refers to it. Setting that
        // pointer to null therefore means "no controller" without freeing anything, and deleting
        // the character ends the controller as well.
        character->CurrentMovementController = character->MovementControllers.back().get();
        character->WeaponActions.push_back(std::make_unique<InputAction>(character));
        // The same split as for the controller: a test may null this pointer to get a character
        // without an action, while the list keeps the object.
        character->CurrentWeaponAction = character->WeaponActions.back().get();
        character->renderMatrix = Matrix::IDENTITY;
        character->CollisionWidthTiles = 2.0f;
        return character;
    }
    static InputController* ControllerOf(CBaseCharacterObject* character)
    {
        // An unchecked cast, right only for characters from Mover. Those from Player carry the
        // real controllers, and a character whose current controller was set to null gives null
        // here.
        return static_cast<InputController*>(character->CurrentMovementController);
    }

    // An object with a body whose template is a ladder, a wall or a fence.
    CMeshObject* Thing(const char* kind)
    {
        // Each call rewrites all three flags on the shared template, so an earlier thing cannot be
        // relied on to keep its kind once a different one is made. A kind that matches no name,
        // such as "", clears all three and gives a plain thing.
        m_objectTemplate->Is_Ladder = std::string(kind) == "ladder";
        m_objectTemplate->Is_Wall = std::string(kind) == "wall";
        m_objectTemplate->Is_Fence = std::string(kind) == "fence";
        CMeshObject* thing = MakeMesh(m_objectTemplate);
        thing->physicsDoll = new CPhysicsDoll(thing);
        return thing;
    }

    // A ladder ahead of the origin whose markers 9 and 11 are within reach; `ahead` false
    // puts it behind.
    CMeshObject* Ladder(bool ahead = true)
    {
        CMeshObject* ladder = Thing("ladder");
        // A yaw of 180 turns the ladder towards a character that looks along +z, which makes the
        // relative yaw 0. The scripted ladder test changes it to 190 to get 10 degrees.
        ladder->Rotation = Vector(0.0f, 180.0f, 0.0f, 1.0f);
        ladder->renderMatrix = CBaseObject::BuildLocationMatrix(
            Vector(0.0f, 0.0f, ahead ? 4.0f : -4.0f, 1.0f), ladder->Rotation, Vector(1.0f, 1.0f, 1.0f, 1.0f));
        // The ladder owns both marker matrices in this block, while mountPoints holds bare
        // pointers into it. The block must not be replaced without setting those pointers again.
        ladder->mountBlock = std::make_unique<Matrix[]>(2);
        ladder->mountBlock[0] = Matrix::IDENTITY;
        // The two markers sit at x = 1 and x = -1 in the block, so they are 2 units apart and even
        // about the middle.
        ladder->mountBlock[0].m[3][0] = 1.0f;
        ladder->mountBlock[1] = Matrix::IDENTITY;
        ladder->mountBlock[1].m[3][0] = -1.0f;
        ladder->mountPoints[9] = &ladder->mountBlock[0];
        ladder->mountPoints[11] = &ladder->mountBlock[1];
        return ladder;
    }

    // Makes the object the character's usable contact.
    static void Touch(CBaseCharacterObject* character, CBaseObject* thing, bool usable = true)
    {
        // Fills the contact by hand: going through SetContactObject would evaluate it, leave a
        // "-test" note and set the wall-in time. The reset first removes any surface or flag of an
        // earlier contact.
        character->Contact.Reset();
        character->Contact.Object.Attach(thing);
        character->Contact.Usable = usable;
    }

    CBaseCharacterTemplate* m_characterTemplate = nullptr;
    CMeshTemplate* m_objectTemplate = nullptr;
    LoadingHost m_host;

private:
    CGameTime m_savedTime;
};

// Each row after the second closes one gate and leaves the others open. A closed gate must stop
// the call before anything is stored, so both the wished move and the input flags stay at zero as
// well as the notes staying empty.
TEST_F(CharacterSpecialMovementTest, MovementInputIsHandedOverOnlyWhenEverythingIsInPlace)
{
    struct Case
    {
        const char* name;
        bool player;
        bool action;
        bool body;
        bool blocks;
        bool loading;
        bool moves;
        // An empty text means that nothing was handed over; the checks on the stored input are
        // derived from that.
        const char* noted;
    };
    const Case cases[] = {
        {"everything in place", true, true, true, false, false, true, "input(5,3) move(3) "},
        {"the handler says no move", true, true, true, false, false, false, "input(5,3) "},
        {"not a player character", false, true, true, false, false, true, ""},
        {"no weapon action", true, false, true, false, false, true, ""},
        {"no physics body", true, true, false, false, false, true, ""},
        {"the action holds the character", true, true, true, true, false, true, ""},
        {"a scene is loading", true, true, true, false, true, true, ""},
    };
    for (const Case& c : cases)
    {
        EntryCharacter* mover = Mover();
        if (!c.player)
            RemoveFromPlayerCharactersList(*gObjectManager, mover);
        if (!c.action)
            mover->CurrentWeaponAction = nullptr;
        else
            mover->CurrentWeaponAction->BlocksMovement = c.blocks;
        if (!c.body)
        {
            // The pointer has to be cleared along with the delete: null is what closes the gate,
            // and it keeps the character from reaching the freed body later.
            delete mover->physicsDoll;
            mover->physicsDoll = nullptr;
        }
        m_host.loading = c.loading;
        ControllerOf(mover)->moves = c.moves;
        // The notes show x alone, so 3 is the number to look for; the flags 5 must arrive
        // unchanged.
        mover->ControlPlayerMovement(CVector3(3.0f, 0.0f, 1.0f), 45.0f, -10.0f, 5);
        EXPECT_EQ(TakeNoted(), c.noted) << c.name;
        // The row with moves false counts as handed over too: its wish and flags are stored
        // although no move step follows.
        const bool handedOver = std::string(c.noted).size() > 0;
        EXPECT_EQ(ControllerOf(mover)->desiredMove.x, handedOver ? 3.0f : 0.0f) << c.name;
        EXPECT_EQ(mover->MovementInputFlags, handedOver ? 5 : 0) << c.name;
        // The host is shared by all rows, so the loading state must not reach the next one.
        m_host.loading = false;
    }
}

// The row under MM_NULL is the one where the action's Update never sees the 3. Under MM_BLOCK it
// gets the input just as under MM_RUN, and the movement half goes through in all three rows.
TEST_F(CharacterSpecialMovementTest, UnderTheBlockControllerActionInputIsDroppedAndMovementIsNot)
{
    struct Case
    {
        int32_t controller;
        const char* noted;
    };
    const Case cases[] = {
        {MM_NULL, "input(1,2) move(2) "},
        {MM_BLOCK, "action(3) input(1,2) move(2) "},
        {MM_RUN, "action(3) input(1,2) move(2) "},
    };
    for (const Case& c : cases)
    {
        EntryCharacter* mover = Mover(c.controller);
        // Action input goes first, so its note, where there is one, stands before the movement
        // notes.
        mover->ControlPlayerAction(3);
        mover->ControlPlayerMovement(CVector3(2.0f, 0.0f, 0.0f), 0.0f, 0.0f, MOVEMENT_INPUT_FORWARD);
        EXPECT_EQ(TakeNoted(), c.noted) << c.controller;
    }
}

// The ladder adds 0x80 to the flags the controller gets: forward is 1, so 0x81 arrives, and
// forward with left (4) gives 0x85. In every other row the flags must arrive just as they were
// pressed.
TEST_F(CharacterSpecialMovementTest, AReachableLadderAddsItsBitOnlyWhileForwardIsPressed)
{
    struct Case
    {
        const char* name;
        bool usable;
        bool idle;
        bool ahead;
        int32_t flags;
        // The flags the controller should see. They are noted in decimal, so 0x81 appears as
        // "input(129,1) ".
        int32_t handed;
    };
    const Case cases[] = {
        {"forward at a reachable ladder", true, true, true, MOVEMENT_INPUT_FORWARD, 0x81},
        {"forward and left", true, true, true, MOVEMENT_INPUT_FORWARD | MOVEMENT_INPUT_LEFT, 0x85},
        {"left only", true, true, true, MOVEMENT_INPUT_LEFT, MOVEMENT_INPUT_LEFT},
        {"back only", true, true, true, MOVEMENT_INPUT_BACK, MOVEMENT_INPUT_BACK},
        {"a contact not usable", false, true, true, MOVEMENT_INPUT_FORWARD, MOVEMENT_INPUT_FORWARD},
        {"a busy weapon action", true, false, true, MOVEMENT_INPUT_FORWARD, MOVEMENT_INPUT_FORWARD},
        {"a ladder behind", true, true, false, MOVEMENT_INPUT_FORWARD, MOVEMENT_INPUT_FORWARD},
    };
    for (const Case& c : cases)
    {
        EntryCharacter* mover = Mover();
        Touch(mover, Ladder(c.ahead), c.usable);
        // Id 0 is the idle action; any other id, here 3, makes the character busy and keeps the
        // ladder bit away even from a usable contact.
        mover->CurrentWeaponAction->ActionId = c.idle ? 0 : 3;
        mover->ControlPlayerMovement(CVector3(1.0f, 0.0f, 0.0f), 0.0f, 0.0f, c.flags);
        EXPECT_EQ(TakeNoted(), "input(" + std::to_string(c.handed) + ",1) move(1) ") << c.name;
    }
}

// The time must lie strictly before now: equal is still too early, one tick less is enough. Zero
// means that no time is armed and does not count as long past. Forward and one of the run, walk or
// sneak controllers are needed besides.
TEST_F(CharacterSpecialMovementTest, AWallIsEnteredOnlyOnceItsWallInTimeHasPassed)
{
    // Compared in ticks, because the rows differ by a single tick around the held clock.
    const int64_t now = Now().GetTicks();
    struct Case
    {
        const char* name;
        int64_t wallIn;
        int32_t flags;
        int32_t controller;
        bool entered;
    };
    const Case cases[] = {
        {"the wall-in time is now", now, MOVEMENT_INPUT_FORWARD, MM_RUN, false},
        {"one tick earlier", now - 1, MOVEMENT_INPUT_FORWARD, MM_RUN, true},
        {"walking", now - 1, MOVEMENT_INPUT_FORWARD, MM_WALK, true},
        {"sneaking", now - 1, MOVEMENT_INPUT_FORWARD | MOVEMENT_INPUT_RIGHT, MM_SNEAK, true},
        {"one tick later", now + 1, MOVEMENT_INPUT_FORWARD, MM_RUN, false},
        {"no wall-in time", 0, MOVEMENT_INPUT_FORWARD, MM_RUN, false},
        {"without forward", now - 1, MOVEMENT_INPUT_RIGHT, MM_RUN, false},
        {"jumping", now - 1, MOVEMENT_INPUT_FORWARD, MM_JUMP, false},
        {"on the wall already", now - 1, MOVEMENT_INPUT_FORWARD, MM_WALL_WALK, false},
    };
    for (const Case& c : cases)
    {
        EntryCharacter* mover = Mover(c.controller);
        Touch(mover, Thing("wall"));
        mover->WallInTime = CGameTime::FromTicks(c.wallIn);
        mover->ControlPlayerMovement(CVector3(1.0f, 0.0f, 0.0f), 0.0f, 0.0f, c.flags);
        // The entry answers false, so the input is handed over in either case. A row that enters
        // reads "wall input(1,1) move(1) ".
        const std::string handed = "input(" + std::to_string(c.flags) + ",1) move(1) ";
        EXPECT_EQ(TakeNoted(), (c.entered ? "wall " : "") + handed) << c.name;
    }
}

// Unlike the wall, the fence needs no armed time, and the two jump controllers may enter it as
// well. Climbing, wall walking and pressing back do not.
TEST_F(CharacterSpecialMovementTest, AFenceIsEnteredFromTheBasicAndTheJumpControllers)
{
    struct Case
    {
        int32_t controller;
        int32_t flags;
        bool entered;
    };
    const Case cases[] = {
        {MM_RUN, MOVEMENT_INPUT_FORWARD, true},        {MM_WALK, MOVEMENT_INPUT_FORWARD, true},
        {MM_SNEAK, MOVEMENT_INPUT_FORWARD, true},      {MM_JUMP, MOVEMENT_INPUT_FORWARD, true},
        {MM_JUMP_WALK, MOVEMENT_INPUT_FORWARD, true},  {MM_CLIMB, MOVEMENT_INPUT_FORWARD, false},
        {MM_WALL_WALK, MOVEMENT_INPUT_FORWARD, false}, {MM_RUN, MOVEMENT_INPUT_BACK, false},
    };
    for (const Case& c : cases)
    {
        EntryCharacter* mover = Mover(c.controller);
        Touch(mover, Thing("fence"));
        mover->ControlPlayerMovement(CVector3(1.0f, 0.0f, 0.0f), 0.0f, 0.0f, c.flags);
        const std::string handed = "input(" + std::to_string(c.flags) + ",1) move(1) ";
        EXPECT_EQ(TakeNoted(), (c.entered ? "fence " : "") + handed) << c.controller;
    }
}

TEST_F(CharacterSpecialMovementTest, AHandlerThatDeletesTheCharacterEndsTheInput)
{
    // Deleted by the wall entry's controller switch: nothing is handed over.
    EntryCharacter* mover = Mover();
    // The id is read now because the pointer dangles once the script has run; later checks go
    // through the object manager.
    const int32_t moverId = mover->id;
    Touch(mover, Thing("wall"));
    // Tick 1 is the smallest time that counts as armed, and it lies well before the held 100
    // seconds, so the entry is open.
    mover->WallInTime = CGameTime::FromTicks(1);
    mover->onEntry = "destroy(" + std::to_string(moverId) + ")";
    mover->ControlPlayerMovement(CVector3(1.0f, 0.0f, 0.0f), 0.0f, 0.0f, MOVEMENT_INPUT_FORWARD);
    // "wall " alone shows that the character returned after the entry and called neither its
    // controller nor the move step, both of which died with it.
    EXPECT_EQ(TakeNoted(), "wall ");
    EXPECT_EQ(gObjectManager->FindObjectByID(moverId), nullptr);

    // Deleted by a player action the input handler reports: no move step.
    EntryCharacter* doomed = Mover();
    const int32_t id = doomed->id;
    ControllerOf(doomed)->onInput = "destroy(" + std::to_string(id) + ")";
    doomed->ControlPlayerMovement(CVector3(1.0f, 0.0f, 0.0f), 0.0f, 0.0f, MOVEMENT_INPUT_FORWARD);
    // The handler still answers true, as `moves` is left at its default. The missing move note is
    // thus owed to the deletion and not to a refused move.
    EXPECT_EQ(TakeNoted(), "input(1,1) ");
    EXPECT_EQ(gObjectManager->FindObjectByID(id), nullptr);
}

// The contact is marked not usable and no wall-in time is set, yet the entry runs: this call looks
// at the kind of contact and the controller and waits for nothing. It goes straight to the real
// entry, so no "-test" note appears.
TEST_F(CharacterSpecialMovementTest, WallOperateEntersAWallFromTheBasicControllers)
{
    struct Case
    {
        int32_t controller;
        const char* contact;
        const char* noted;
    };
    const Case cases[] = {
        {MM_RUN, "wall", "wall "}, {MM_WALK, "wall", "wall "}, {MM_SNEAK, "wall", "wall "},
        {MM_JUMP, "wall", ""},     {MM_WALL_WALK, "wall", ""}, {MM_RUN, "fence", ""},
        {MM_RUN, "ladder", ""},    {MM_RUN, "", ""},
    };
    for (const Case& c : cases)
    {
        EntryCharacter* mover = Mover(c.controller);
        // An empty kind leaves the character with no contact at all, unlike Thing(""), which would
        // be a contact of no kind.
        if (std::string(c.contact).size() > 0)
            Touch(mover, Thing(c.contact), false);
        mover->WallOperate();
        EXPECT_EQ(TakeNoted(), c.noted) << c.controller << " " << c.contact;
    }
}

// No surface and a plain surface are accepted under the run controller. One with the special flag
// is refused under run and sneak, and accepted under the wall controller or when there is no
// controller.
TEST_F(CharacterSpecialMovementTest, SurfacesForTheWallControllerCountOnlyUnderIt)
{
    CCollisionBody plain(BODY_BOX);
    CCollisionBody special(BODY_BOX);
    special.flags = BODY_SPECIAL_FOR_CHARACTER | BODY_WALL;
    struct Case
    {
        const CCollisionBody* surface;
        int32_t controller;
        bool accepted;
    };
    const Case cases[] = {
        {nullptr, MM_RUN, true},     {&plain, MM_RUN, true},         {&special, MM_RUN, false},
        {&special, MM_SNEAK, false}, {&special, MM_WALL_WALK, true}, {&special, 0, true},
    };
    EntryCharacter* mover = Mover();
    for (const Case& c : cases)
    {
        // Renames the one controller in place, so a single character serves all rows.
        ControllerOf(mover)->id = c.controller;
        // Id 0 stands for no controller. That row has to stay last: the pointer is not set again,
        // and the line above would go through null in a later row.
        if (c.controller == 0)
            mover->CurrentMovementController = nullptr;
        EXPECT_EQ(mover->AcceptsContactSurface(c.surface), c.accepted) << c.controller;
    }
}

// A contact is the same one when its object or surface is the same. Registering it again renews
// the time and keeps the flag, while a different one clears the flag. Object and surface exclude
// each other, so setting either drops the other.
TEST_F(CharacterSpecialMovementTest, RegisteringTheSameThingKeepsItsUsableFlagAndRefreshesTheTime)
{
    EntryCharacter* mover = Mover();
    // Without a weapon action nothing is re-evaluated: only the bookkeeping shows.
    mover->CurrentWeaponAction = nullptr;
    CMeshObject* wall = Thing("wall");
    CMeshObject* other = Thing("wall");
    CCollisionBody surface(BODY_BOX);
    CCollisionBody otherSurface(BODY_BOX);

    mover->SetContactObject(wall);
    EXPECT_EQ(mover->Contact.Object.GetTarget(), wall);
    // Set by hand, so that a registration which wrongly starts the contact afresh would show as a
    // cleared flag.
    mover->Contact.Usable = true;
    // Moves the clock on by a second; without that a renewed time could not be told from the old
    // one.
    gGlobalTimer.SetGameTime(CGameTime(101.0), false);
    mover->SetContactObject(wall);
    EXPECT_TRUE(mover->Contact.Usable) << "the same object";
    EXPECT_EQ(mover->Contact.Time, CGameTime(101.0));

    mover->SetContactObject(other);
    EXPECT_FALSE(mover->Contact.Usable) << "another object";
    EXPECT_EQ(mover->Contact.Object.GetTarget(), other);

    mover->Contact.Usable = true;
    mover->SetContactPrimitive(&surface);
    EXPECT_FALSE(mover->Contact.Usable) << "a surface replaces the object";
    EXPECT_EQ(mover->Contact.Object.GetTarget(), nullptr);
    EXPECT_EQ(mover->Contact.Surface, &surface);
    // The change of contact just cleared the flag, so it is raised again before the same surface
    // is registered a second time.
    mover->Contact.Usable = true;
    gGlobalTimer.SetGameTime(CGameTime(102.0), false);
    mover->SetContactPrimitive(&surface);
    EXPECT_TRUE(mover->Contact.Usable) << "the same surface";
    EXPECT_EQ(mover->Contact.Time, CGameTime(102.0));
    mover->SetContactPrimitive(&otherSurface);
    EXPECT_FALSE(mover->Contact.Usable);
    EXPECT_EQ(mover->Contact.Surface, &otherSurface);

    mover->SetContactObject(other);
    EXPECT_EQ(mover->Contact.Surface, nullptr) << "an object replaces the surface";
    // With the surface already gone, the object is all the contact has left, so deleting it must
    // leave no contact rather than a dangling pointer.
    gObjectManager->DeleteObject(other);
    EXPECT_FALSE(mover->Contact.HasContact()) << "the reference clears itself";
}

// Registering a contact first clears the wall-in time, then asks the matching entry in test mode.
// A pass makes the contact usable and arms the time. A ladder is judged by its position and leaves
// no note, and a busy action skips all of this.
TEST_F(CharacterSpecialMovementTest, ARegisteredContactIsTestedOnceAndArmsTheWallInTime)
{
    struct Case
    {
        const char* name;
        const char* kind;
        bool answer;
        bool idle;
        const char* noted;
        bool usable;
    };
    const Case cases[] = {
        {"a wall that passes", "wall", true, true, "wall-test ", true},
        {"a wall that fails", "wall", false, true, "wall-test ", false},
        {"a fence that passes", "fence", true, true, "fence-test ", true},
        {"a reachable ladder", "ladder", true, true, "", true},
        {"a busy weapon action", "wall", true, false, "", false},
        {"a thing of no kind", "", true, true, "", false},
    };
    for (const Case& c : cases)
    {
        EntryCharacter* mover = Mover();
        mover->wallAnswer = mover->fenceAnswer = c.answer;
        mover->CurrentWeaponAction->ActionId = c.idle ? 0 : 2;
        // A value that is neither unset nor the armed 100.25, so all three outcomes can be told
        // apart: cleared, armed or left alone.
        mover->WallInTime = CGameTime(5.0);
        // A ladder needs its position and markers to be judged reachable, which Thing alone does
        // not give it.
        CMeshObject* thing = std::string(c.kind) == "ladder" ? Ladder() : Thing(c.kind);
        mover->SetContactObject(thing);
        EXPECT_EQ(TakeNoted(), c.noted) << c.name;
        EXPECT_EQ(mover->Contact.Usable, c.usable) << c.name;
        if (c.idle)
        {
            // Re-evaluated: unset, and armed with the template's delay when usable.
            const CGameTime armed = c.usable ? CGameTime(100.0) + 0.25f : CGameTime::ZERO;
            EXPECT_EQ(mover->WallInTime, armed) << c.name;
        }
        else
        {
            EXPECT_EQ(mover->WallInTime, CGameTime(5.0)) << c.name << ": left alone";
        }
        // Usable already: the same contact again asks nothing.
        mover->SetContactObject(thing);
        // The notes are taken in every row, even where they are not checked: a contact that is not
        // usable may be asked again, and that note would land in the next row.
        const std::string again = TakeNoted();
        if (c.usable)
        {
            EXPECT_EQ(again, "") << c.name;
        }
    }
}

// Goes in through the collision response and not through the registering call. A body with the
// wall flag must end as a usable contact surface, with the wall-in time at 100.25.
TEST_F(CharacterSpecialMovementTest, TheCollisionResponseRegistersAWallSurfaceForTheWallEntry)
{
    EntryCharacter* mover = Mover();
    mover->wallAnswer = true;
    CCollisionBody wall(BODY_BOX);
    wall.flags = BODY_WALL;
    CCollisionContact record{CVector3(0.0f, 0.0f, -1.0f), CVector3(0.0f, 5.0f, 1.0f)};
    CCollisionContacts points;
    points.count = 1;
    // A bare pointer to the single local record, which must match the count of 1 and outlive both
    // calls below.
    points.records = &record;
    EXPECT_TRUE(mover->OnStaticContact(wall.proxy, points));
    EXPECT_EQ(mover->Contact.Surface, &wall);
    EXPECT_TRUE(mover->Contact.Usable);
    EXPECT_EQ(mover->WallInTime, CGameTime(100.0) + 0.25f);
    EXPECT_EQ(TakeNoted(), "wall-test ") << "tested once, then kept as usable";

    // Under the run controller a surface kept for the wall controller is refused first.
    CCollisionBody special(BODY_BOX);
    // The same wall flag as before plus the special one, so the refusal can only come from the
    // surface check. Mover's default controller is the run one.
    special.flags = BODY_WALL | BODY_SPECIAL_FOR_CHARACTER;
    EXPECT_FALSE(mover->OnStaticContact(special.proxy, points));
    // The refused surface must not disturb the contact already held.
    EXPECT_EQ(mover->Contact.Surface, &wall);
}

// The character reports a drop above 10 to the script's OnHitGround, but only while it is falling
// and has no current controller. With one, the controller's own OnLanded is told and the script
// hears nothing from this path.
TEST_F(CharacterSpecialMovementTest, ALandingAfterMoreThanTenUnitsTellsTheScripts)
{
    struct Case
    {
        const char* name;
        float fallStartY;
        uint8_t flags;
        bool controller;
        const char* calls;
        const char* noted;
    };
    // The standing height is 20 units: the fall start sits 10 above the feet.
    const Case cases[] = {
        {"exactly 10", 60.0f, CBaseCharacterObject::kFalling, false, "", ""},
        {"10.01", 60.01f, CBaseCharacterObject::kFalling, false, "hit 10.01;", ""},
        {"30", 80.0f, CBaseCharacterObject::kFalling | CBaseCharacterObject::kOnGround, false, "hit 30.00;",
         ""},
        {"not falling", 80.0f, 0, false, "", ""},
        {"a controller lands itself", 80.0f, CBaseCharacterObject::kFalling, true, "", "landed "},
    };
    for (const Case& c : cases)
    {
        EntryCharacter* mover = Mover();
        // Without a controller the character handles the landing itself, which is the path that
        // measures the drop.
        if (!c.controller)
            mover->CurrentMovementController = nullptr;
        // The drop is the start height less 10 less this 40. A start at 60 gives exactly 10 and
        // stays silent, 60.01 gives 10.01 and 80 gives 30.
        mover->renderMatrix.m[3][1] = 40.0f;
        mover->FallStart = CVector3(0.0f, c.fallStartY, 0.0f);
        mover->MotionFlags = c.flags;
        mover->OnLanded();
        EXPECT_EQ(Calls(), c.calls) << c.name;
        EXPECT_EQ(TakeNoted(), c.noted) << c.name;
    }
}

// Uses the real controllers and weapon actions in place of the noting doubles, so the controller
// id after a call shows whether the switch truly took place. The clock, templates and script class
// come from the parent fixture.
class CharacterSpecialModeTest : public CharacterSpecialMovementTest
{
protected:
    // A player character with its own controllers and weapon actions, under the kind.
    CBaseCharacterObject* Player(int32_t kind)
    {
        CBaseCharacterObject* player = MakeCharacter(m_characterTemplate);
        AddToPlayerCharactersList(*gObjectManager, player);
        CTextProperty::AssignText(player->LUA_class, "CMover");
        player->CreateMovementControllers();
        // The tests write to CurrentWeaponAction right after this, so they count on the creation
        // leaving a current action.
        player->CreateWeaponActions();
        // Set directly and not by a switch, so no lock is asked and no switch handler runs while
        // the character is prepared.
        player->CurrentMovementController = player->FindMovementController(kind);
        player->renderMatrix = Matrix::IDENTITY;
        player->CollisionWidthTiles = 2.0f;
        return player;
    }
};

// Two kinds of failure are kept apart. A wrong starting controller or a busy action answers false
// for each kind. A switch refused by the current controller's lock answers false for target and
// pipes but true for teleport, though the controller stays.
TEST_F(CharacterSpecialModeTest, TeleportSelectTargetAndPipesAnswerAsScriptsExpect)
{
    struct Case
    {
        const char* name;
        int32_t from;
        int32_t kind;
        bool locked;
        bool busy;
        bool answer;
        int32_t after;
    };
    const Case cases[] = {
        {"teleport from run", MM_RUN, MM_TELEPORT, false, false, true, MM_TELEPORT},
        {"teleport refused still answers true", MM_RUN, MM_TELEPORT, true, false, true, MM_RUN},
        {"teleport from the wall", MM_WALL_WALK, MM_TELEPORT, false, false, false, MM_WALL_WALK},
        {"teleport with a busy action", MM_RUN, MM_TELEPORT, false, true, false, MM_RUN},
        {"select target from walk", MM_WALK, MM_SELECTARGET, false, false, true, MM_SELECTARGET},
        {"select target refused", MM_WALK, MM_SELECTARGET, true, false, false, MM_WALK},
        {"pipes from sneak", MM_SNEAK, MM_PIPES, false, false, true, MM_PIPES},
        {"pipes refused", MM_SNEAK, MM_PIPES, true, false, false, MM_SNEAK},
        {"pipes from a jump", MM_JUMP, MM_PIPES, false, false, false, MM_JUMP},
        {"an unknown kind", MM_RUN, 99, false, false, false, MM_RUN},
        {"the fence without a fence", MM_RUN, MM_FENCE, false, false, false, MM_RUN},
    };
    for (const Case& c : cases)
    {
        CBaseCharacterObject* player = Player(c.from);
        // The lock sits on the controller being left and makes it refuse the change.
        player->CurrentMovementController->switchLocked = c.locked ? 1 : 0;
        player->CurrentWeaponAction->ActionId = c.busy ? 3 : 0;
        // The fence row passes no object, which is what makes it fail; the others get a plain
        // thing, which matters to the pipes controller alone.
        CMeshObject* pipe = c.kind == MM_FENCE ? nullptr : Thing("");
        EXPECT_EQ(player->ForceSpecialMovementMode(c.kind, pipe), c.answer) << c.name;
        EXPECT_EQ(player->CurrentMovementController->id, c.after) << c.name;
        if (c.after == MM_PIPES)
        {
            // The id alone would not show that the object arrived, so the controller is looked at
            // as its real type to compare the pipe it holds.
            auto* pipes = dynamic_cast<CPipesController*>(player->CurrentMovementController);
            ASSERT_NE(pipes, nullptr);
            EXPECT_EQ(pipes->pipeObject.GetTarget(), pipe) << "handed the pipe";
        }
    }
    // Without a controller nothing switches; teleport still answers true.
    CBaseCharacterObject* bare = Player(MM_RUN);
    bare->CurrentMovementController = nullptr;
    EXPECT_TRUE(bare->ForceSpecialMovementMode(MM_TELEPORT, nullptr));
    EXPECT_FALSE(bare->ForceSpecialMovementMode(MM_SELECTARGET, nullptr));
}

// The answer is false in each row, even after a successful climb. Success has to be read from the
// current controller and the usable flag.
TEST_F(CharacterSpecialModeTest, TheScriptedLadderEntryAnswersFalseEvenWhenItClimbs)
{
    struct Case
    {
        const char* name;
        int32_t from;
        bool ahead;
        // Lua text written into the class field: "nil" leaves the ladder without an angle of its
        // own.
        const char* maxAngle;
        bool usable;
        int32_t after;
    };
    const Case cases[] = {
        {"a reachable ladder from run", MM_RUN, true, "nil", true, MM_CLIMB},
        {"from walk", MM_WALK, true, "nil", true, MM_CLIMB},
        {"a ladder behind", MM_RUN, false, "nil", false, MM_RUN},
        // The relative yaw is 10 degrees: outside a window of 10 (half 5).
        {"the ladder's own narrow angle", MM_RUN, true, "10", false, MM_RUN},
        {"from the wall", MM_WALL_WALK, true, "nil", false, MM_WALL_WALK},
    };
    for (const Case& c : cases)
    {
        CBaseCharacterObject* player = Player(c.from);
        CMeshObject* ladder = Ladder(c.ahead);
        // Makes the relative yaw 190 - 180 = 10 degrees. Without an angle of its own the ladder
        // still accepts that; a window of 10 allows 5 to either side and refuses it.
        ladder->Rotation.y = 190.0f;
        gLua.RegisterClass("CLadderThing", "CMeshObject");
        CTextProperty::AssignText(ladder->LUA_class, "CLadderThing");
        // The field belongs to the class and outlasts the row, so each row writes it, and "nil"
        // removes the value of the row before.
        Run(std::string("CLadderThing.LadderMaxAngle = ") + c.maxAngle);
        EXPECT_FALSE(player->ForceSpecialMovementMode(MM_CLIMB, ladder)) << c.name;
        EXPECT_EQ(player->CurrentMovementController->id, c.after) << c.name;
        EXPECT_EQ(player->Contact.Usable, c.usable) << c.name;
        // From the wall the call gives up before it registers the ladder, so the contact stays
        // empty. In the other rows the ladder becomes the contact even when it is out of reach.
        const CBaseObject* contact = c.from != MM_WALL_WALK ? ladder : nullptr;
        EXPECT_EQ(player->Contact.Object.GetTarget(), contact) << c.name << ": the ladder is the contact";
        if (c.after == MM_CLIMB)
        {
            auto* climb = dynamic_cast<CLadderController*>(player->CurrentMovementController);
            ASSERT_NE(climb, nullptr);
            EXPECT_EQ(climb->ladderObject.GetTarget(), ladder) << c.name;
        }
    }
    // A thing that is no ladder becomes the contact and fails.
    CBaseCharacterObject* player = Player(MM_RUN);
    CMeshObject* wall = Thing("wall");
    // The contact is replaced before the kind is checked, so the wall stays behind as the contact
    // while the run controller remains.
    EXPECT_FALSE(player->ForceSpecialMovementMode(MM_CLIMB, wall));
    EXPECT_EQ(player->Contact.Object.GetTarget(), wall);
    EXPECT_TRUE(player->TestMovementCtrl(MM_RUN));
}

// The handler runs in the middle of the switch and destroys the player, so the call has to come
// back without using the character again. Each special kind is tried, because each has its own
// steps after the switch.
TEST_F(CharacterSpecialModeTest, AHandlerThatDeletesThePlayerDuringTheSwitchIsSurvived)
{
    for (const int32_t kind : {MM_TELEPORT, MM_SELECTARGET, MM_PIPES, MM_CLIMB})
    {
        CBaseCharacterObject* player = Player(MM_RUN);
        const int32_t id = player->id;
        // Defined on the class after the player was prepared, with this player's id written into
        // the text.
        Run("function CMover:ChangeMovementController() destroy(" + std::to_string(id) + ") end");
        CMeshObject* thing = kind == MM_CLIMB ? Ladder() : Thing("");
        // Teleport answers true even though the player is gone, and the others answer false.
        EXPECT_EQ(player->ForceSpecialMovementMode(kind, thing), kind == MM_TELEPORT) << kind;
        EXPECT_EQ(gObjectManager->FindObjectByID(id), nullptr) << kind;
        // The next round builds another player of this class, which must not meet a handler that
        // still names the old id.
        Run("CMover.ChangeMovementController = nil");
    }
}
