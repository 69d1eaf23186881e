// The target-selection and player-teleport kinds, driven through the character as the
// game drives them: the script methods enter and end them, the frame's input runs them.
#include "script/ScriptHostFixture.h"

#include "../characters/CharacterGameHost.h"
#include "characters/BaseCharacterObject.h"
#include "characters/weapons/WeaponAction.h"
#include "core/ByteOrder.h"
#include "core/GlobalTimer.h"
#include "files/ChunkSaver.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/LOSData.h"
#include "scene/ObjectsBindings.h"
#include "scene/PhysicsDoll.h"
#include "world/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace selecttargettest
{
// A player character with run, walk, sneak and the two kinds, the free weapon action and a
// body; the animation kinds it is asked to play are noted as "kind@mask/flags".
class SelectingCharacter : public CBaseCharacterObject
{
public:
    SelectingCharacter()
    {
        Add<CRunController>();
        Add<CWalkController>();
        Add<CSneakController>();
        Add<CSelectTargetController>();
        Add<CPlayerTeleportController>();
        WeaponActions.push_back(std::make_unique<CWeaponAction>(this, AM_FREE, "free"));
        CurrentWeaponAction = WeaponActions.back().get();
        physicsDoll = new CPhysicsDoll(this);
    }
    // Sorts after every addition, so the list stays in id order whatever order the kinds are added
    // in. Sorting moves the owning pointers and not the controllers, so raw pointers to them stay
    // valid.
    template <typename Kind> void Add()
    {
        MovementControllers.push_back(std::make_unique<Kind>(this));
        std::sort(MovementControllers.begin(), MovementControllers.end(),
                  [](const auto& a, const auto& b) { return a->id < b->id; });
    }
    // Plays nothing: it notes the request, so kind 9 on mask 2 with flags 3 becomes "9@2/3", and
    // reports a length of 0.4 s. The controller adds that length to the clock for its phaseEnd.
    float PlayAnimationKind(int32_t mask, int32_t kind, uint32_t flags, int32_t, int32_t, const CGameTime*, float,
                            float, float, float) override
    {
        played.push_back(std::to_string(kind) + "@" + std::to_string(mask) + "/" + std::to_string(flags));
        return 0.4f;
    }
    std::vector<std::string> played;
};

// The 8 or 29 bytes of the kind's "mvM1" in a written chunk file.
std::vector<uint8_t> KindRecord(const std::vector<uint8_t>& file)
{
    // The + 4 leaves the string's closing zero out of the search, so just the four tag characters
    // are matched.
    const auto at = std::search(file.begin(), file.end(), "mvM1", "mvM1" + 4);
    // The tag and its size take 8 bytes. When the tag is not found the distance to the end is 0,
    // so this test covers that case too and the result is empty.
    if (file.end() - at < 8)
        return {};
    const uint32_t size = GetLe32(&*(at + 4));
    // Compares the bytes left with the size before forming the end of the payload, so a size
    // larger than the file gives an empty result and never an iterator past the end.
    if (static_cast<size_t>(file.end() - (at + 8)) < size)
        return {};
    return std::vector<uint8_t>(at + 8, at + 8 + size);
}
} // namespace selecttargettest

using selecttargettest::SelectingCharacter;

// Runs the character on a clock set by hand and against script handlers that only write down their
// name and argument. A test enters a kind, calls Frame for the player's input and compares the
// collected text with the expected order of events.
class SelectTargetControllerTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        // The timer is global and shared with other tests, so its pause state and time are kept
        // here and put back in TearDown.
        m_savedPause = gGlobalTimer.GetPauseState();
        m_savedTime = gGlobalTimer.GetGameTime();
        // Expectations such as phaseEnd being exactly now + 0.4 need a clock that moves only when
        // SetNow is called.
        gGlobalTimer.SetPauseState(1);
        SetNow(20.0);
        // note(name) builds a handler that ignores self and appends the name, then a colon and the
        // argument unless it is nil, then a space: RequestCamera with "walk" adds
        // "RequestCamera:walk ". Setting the handlers on CBaseObject lets them catch the events
        // the character raises.
        Run("events = '' "
            "local function note(name) return function(self, a) events = events .. name .. "
            "(a ~= nil and (':' .. tostring(a)) or '') .. ' ' end end "
            "for _, n in ipairs({'RequestCamera', 'ChangeMovementController', 'OnPlayerAction', "
            "'SelectTarget_Initialize', 'SelectTarget_SelectTargetPoint', 'SelectTarget_EndSelectPoint', "
            "'SelectTarget_Deinitialize', 'TeleportPlayer_TeleportStart', 'TeleportPlayer_Teleport', "
            "'TeleportPlayer_TeleportEnd', 'MarkIdleTargeting', 'StopIdleTargeting'}) do "
            "CBaseObject[n] = note(n) end");
        character.SetID(12);
    }

    void TearDown() override
    {
        gGlobalTimer.SetGameTime(m_savedTime);
        gGlobalTimer.SetPauseState(m_savedPause);
        ScriptHostFixture::TearDown();
    }

    static void SetNow(double seconds) { gGlobalTimer.SetGameTime(CGameTime(seconds), false); }

    // Copies the log and empties it in one script run, so a call returns only what was raised
    // since the one before. Calls whose result is dropped are there to clear the log.
    std::string Events()
    {
        Run("e = events events = ''");
        return GlobalText("e");
    }

    // One frame of player input, as the game control hands it over.
    void Frame(int32_t flags, double advance = 0.05)
    {
        // The clock moves before the input is handled, so the controller already sees the new
        // time. An advance of 0.0 runs another frame at the same moment.
        SetNow(gGlobalTimer.GetGameTime().TimeDifference(CGameTime::ZERO) + advance);
        character.HandleMovementInput(CVector3(0.0f, 0.0f, -1.0f), flags);
    }

    // Enters the selection from the basic kind with the id.
    CSelectTargetController* EnterFrom(int32_t basicId)
    {
        // The basic kind is assigned directly and so raises no event; the two events seen after
        // entering come from the forced switch alone.
        character.CurrentMovementController = character.FindMovementController(basicId);
        EXPECT_TRUE(character.ForceSpecialMovementMode(MM_SELECTARGET, nullptr));
        // Gives null when the selection did not become current, which is why callers check it
        // first. ASSERT cannot be used in here because the function returns a value.
        return character.GetCurrentControllerAs<CSelectTargetController>(MM_SELECTARGET);
    }

    // Declared before the character, so the host exists while the character is built and is
    // destroyed after it.
    CharacterGameHost game;
    SelectingCharacter character;
    int m_savedPause = 0;
    CGameTime m_savedTime;
};

TEST_F(SelectTargetControllerTest, TheSelectionRaisesItsFourEventsInOrderAndReturnsToWalk)
{
    CSelectTargetController* select = EnterFrom(MM_WALK);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(Events(), "RequestCamera:SelectTarget ChangeMovementController:SelectTarget ");

    // The selection moves on by one state per frame at first: initialising, start walking,
    // selecting. The third frame runs at 20.15, so the walk's phaseEnd is 20.55.
    Frame(0);
    EXPECT_EQ(select->selectState, CSelectTargetController::kInitialising);
    Frame(0);
    EXPECT_EQ(select->selectState, CSelectTargetController::kStartWalking);
    Frame(MOVEMENT_INPUT_FORWARD);
    EXPECT_EQ(select->selectState, CSelectTargetController::kSelecting);
    EXPECT_EQ(select->phaseEnd, gGlobalTimer.GetGameTime() + 0.4f) << "the walk's length";
    // Action 1 raises the select event and leaves the state alone, so points can be picked
    // repeatedly until the selection is ended.
    select->SelectTargetAction(1);
    Frame(MOVEMENT_INPUT_FORWARD);
    EXPECT_EQ(select->selectState, CSelectTargetController::kSelecting) << "selecting until ended";
    character.ForceEndSelectTeleportPoints();
    EXPECT_EQ(select->selectState, CSelectTargetController::kEnding);
    EXPECT_TRUE(character.TestMovementCtrl(MM_SELECTARGET)) << "ending lasts until the next frame";
    // The clock stands still for this frame, so the return to walk cannot come from a time running
    // out.
    Frame(0, 0.0);
    EXPECT_TRUE(character.TestMovementCtrl(MM_WALK)) << "without waiting for the end time";
    EXPECT_EQ(Events(), "SelectTarget_Initialize SelectTarget_SelectTargetPoint SelectTarget_EndSelectPoint "
                        "SelectTarget_Deinitialize RequestCamera:walk ChangeMovementController:walk ");
    EXPECT_EQ(select->selectState, CSelectTargetController::kNotStarted) << "reset when left";
}

TEST_F(SelectTargetControllerTest, EndingDuringTheStartDeinitialisesOnTheNextFrame)
{
    // Ended by the script method, or by the second action key.
    for (int32_t how = 0; how < 2; ++how)
    {
        CSelectTargetController* select = EnterFrom(MM_SNEAK);
        ASSERT_NE(select, nullptr);
        Frame(0);
        ASSERT_EQ(select->selectState, CSelectTargetController::kInitialising);
        // Drops the events of entering and initialising, leaving those of the ending for the
        // comparison below.
        Events();
        if (how == 0)
            character.ForceEndSelectTeleportPoints();
        else
            select->SelectTargetAction(2);
        // One frame is enough to finish the ending and return to sneak, the kind the selection was
        // entered from.
        Frame(0);
        EXPECT_TRUE(character.TestMovementCtrl(MM_SNEAK)) << how;
        EXPECT_EQ(Events(), "SelectTarget_EndSelectPoint SelectTarget_Deinitialize "
                            "RequestCamera:sneak ChangeMovementController:sneak ")
            << how;
    }
    CSelectTargetController* select = EnterFrom(MM_WALK);
    Frame(0);
    Events();
    select->SelectTargetAction(3);
    select->SelectTargetAction(0);
    EXPECT_EQ(Events(), "") << "other action keys do nothing";
    // Assigning the current controller directly leaves the selection in its unfinished state, so
    // the silence that follows shows that the script method looks at the current kind and not at
    // that state.
    character.CurrentMovementController = character.FindMovementController(MM_RUN);
    character.ForceEndSelectTeleportPoints();
    EXPECT_EQ(Events(), "") << "only while the selection is current";
}

TEST_F(SelectTargetControllerTest, TheLegsPlayRunAnimationsWhenEnteredFromRunningElseWalkAnimations)
{
    struct Case
    {
        int32_t from;
        int32_t flags;
        // Written as the character notes it, kind@mask/flags. Entering from run gives kinds 9 and
        // 16, while entering from walk or sneak gives the walk kinds, with 0 when no direction is
        // held.
        const char* expected;
    };
    const Case cases[] = {
        {MM_RUN, MOVEMENT_INPUT_FORWARD, "9@2/3"},
        {MM_RUN, MOVEMENT_INPUT_BACK | MOVEMENT_INPUT_RIGHT, "16@2/3"},
        {MM_WALK, MOVEMENT_INPUT_FORWARD | MOVEMENT_INPUT_LEFT, "5@2/3"},
        {MM_SNEAK, MOVEMENT_INPUT_LEFT, "3@2/3"},
        {MM_WALK, 0, "0@2/3"},
    };
    for (const Case& c : cases)
    {
        CSelectTargetController* select = EnterFrom(c.from);
        ASSERT_NE(select, nullptr);
        // Two frames bring the selection to the start of walking; the notes are then cleared so
        // that only the frame with the case's flags is counted.
        Frame(0);
        Frame(0);
        character.played.clear();
        Frame(c.flags);
        ASSERT_FALSE(character.played.empty());
        EXPECT_EQ(character.played.back(), c.expected) << c.from << " " << c.flags;
        EXPECT_EQ(character.played.size(), 2u) << "the start of the walk and the frame's animation";
        // Ends the selection so that the next case enters it from its reset state.
        character.ForceEndSelectTeleportPoints();
        Frame(0);
        EXPECT_TRUE(character.TestMovementCtrl(c.from));
    }
}

TEST_F(SelectTargetControllerTest, TheSelectionIsEnteredOnlyFromTheBasicKindsUnderTheFreeAction)
{
    // The teleport is not one of the basic kinds, so the switch is refused and the current
    // controller stays as it was.
    character.CurrentMovementController = character.FindMovementController(MM_PLAYERTELEPORT);
    EXPECT_FALSE(character.ForceSpecialMovementMode(MM_SELECTARGET, nullptr));
    EXPECT_TRUE(character.TestMovementCtrl(MM_PLAYERTELEPORT));
    auto shoot = std::make_unique<CWeaponAction>(&character, AM_ATTACK, "shoot");
    character.CurrentWeaponAction = shoot.get();
    character.CurrentMovementController = character.FindMovementController(MM_WALK);
    EXPECT_FALSE(character.ForceSpecialMovementMode(MM_SELECTARGET, nullptr));
    EXPECT_TRUE(character.TestMovementCtrl(MM_WALK));
    // shoot belongs to this function and not to the character's list, so the current action has to
    // point back at the free one before shoot is destroyed.
    character.CurrentWeaponAction = character.WeaponActions.front().get();
    // A refused switch raises no events, not even the camera request.
    EXPECT_EQ(Events(), "");
}

TEST_F(SelectTargetControllerTest, APickedPointIsWhereTheRayUnderTheTargetterHits)
{
    // The controller is used without being entered, since picking a point needs only the cursor
    // ray and the physics query.
    auto* select = static_cast<CSelectTargetController*>(character.FindMovementController(MM_SELECTARGET));
    // A value no answer below contains, so a failed pick that wrote to the point would show.
    CVector3 point(7.0f, 7.0f, 7.0f);
    EXPECT_FALSE(select->PickTargetPoint(point)) << "no camera ray";
    game.hasCursorRay = true;
    // The two points give the direction -z and are just 2 units apart. The query starts at the
    // near one, so 500 units along the ray end at z = -500; starting from the far one would give
    // -502.
    game.cursorNear = CVector3(0.0f, 10.0f, 0.0f);
    game.cursorFar = CVector3(0.0f, 10.0f, -2.0f);
    CVector3 asked[2];
    int32_t answer = 0;
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3& from, const CVector3& to, int32_t, CBaseObject*, CBaseObject*,
            const CDynArray<void*>*)
        {
            asked[0] = from;
            asked[1] = to;
            result.Type = answer;
            // The point is filled in for a miss as well, so the first query shows that Type alone
            // decides whether it is used.
            result.Point = CVector3(0.0f, 10.0f, -40.0f);
        });
    EXPECT_FALSE(select->PickTargetPoint(point)) << "nothing hit";
    EXPECT_FLOAT_EQ(point.x, 7.0f);
    EXPECT_FLOAT_EQ(asked[1].z, -500.0f) << "500 units along the ray by default";
    answer = 1;
    EXPECT_TRUE(select->PickTargetPoint(point));
    EXPECT_FLOAT_EQ(point.z, -40.0f);
    // The provider holds references to the locals asked and answer, so it is removed before they
    // go out of scope.
    gPhysicsWorld.SetLOSProvider({});
}

TEST_F(SelectTargetControllerTest, AForcedSwitchToThePlayerTeleportLastsOneFrame)
{
    character.CurrentMovementController = character.FindMovementController(MM_WALK);
    ASSERT_NE(character.SwitchMovementController(MM_PLAYERTELEPORT, true), nullptr);
    EXPECT_EQ(Events(), "RequestCamera:PlayerTeleport ChangeMovementController:PlayerTeleport ");
    // The first frame of input already leaves the teleport for walk, even with forward held.
    Frame(MOVEMENT_INPUT_FORWARD);
    EXPECT_TRUE(character.TestMovementCtrl(MM_WALK));
    EXPECT_EQ(Events(), "RequestCamera:walk ChangeMovementController:walk ");
    EXPECT_FLOAT_EQ(character.FindMovementController(MM_PLAYERTELEPORT)->GetMoveSpeed(), 0.0f);
}

TEST_F(SelectTargetControllerTest, ThePlayerTeleportSequenceRunsItsThreeEventsOnTheClock)
{
    character.CurrentMovementController = character.FindMovementController(MM_SNEAK);
    auto* teleport =
        static_cast<CPlayerTeleportController*>(character.SwitchMovementController(MM_PLAYERTELEPORT, true));
    ASSERT_NE(teleport, nullptr);
    // Names the kind that Finish goes back to.
    teleport->previousId = MM_SNEAK;
    // Turns idle targeting on, so that TeleportStart has something to stop and remember for later.
    teleport->MarkIdleTargeting(0.1f);
    Events();

    teleport->TeleportStart();
    // The calls that raise events lead to the odd phases 1, 3 and 5; the two checks lead to 2 and
    // 4 once the wait has passed. A check made too early changes nothing and can be repeated every
    // frame.
    EXPECT_EQ(teleport->phase, 1);
    EXPECT_EQ(teleport->restoreIdleTargeting, 1);
    EXPECT_FALSE(CMovementController::IsIdleTargetingOn());
    EXPECT_EQ(teleport->phaseEnd, gGlobalTimer.GetGameTime() + 1.0f) << "the default start time";
    teleport->CheckStartDone();
    EXPECT_EQ(teleport->phase, 1);
    // The start began at 20.0 and waits 1 s, so it is done from 21.0 on. Teleport then begins a
    // new wait at 21.5, which is over by 23.0.
    SetNow(21.5);
    teleport->CheckStartDone();
    EXPECT_EQ(teleport->phase, 2);
    teleport->Teleport();
    EXPECT_EQ(teleport->phase, 3);
    teleport->CheckTeleportDone();
    EXPECT_EQ(teleport->phase, 3);
    SetNow(23.0);
    teleport->CheckTeleportDone();
    EXPECT_EQ(teleport->phase, 4);
    teleport->TeleportEnd();
    EXPECT_EQ(teleport->phase, 5);
    // Idle targeting is marked again before the change to sneak, as the order of the events below
    // shows.
    teleport->Finish();
    EXPECT_TRUE(character.TestMovementCtrl(MM_SNEAK));
    EXPECT_TRUE(CMovementController::IsIdleTargetingOn()) << "the idle aim is back";
    EXPECT_EQ(Events(), "StopIdleTargeting TeleportPlayer_TeleportStart TeleportPlayer_Teleport "
                        "TeleportPlayer_TeleportEnd MarkIdleTargeting RequestCamera:sneak "
                        "ChangeMovementController:sneak ");
    // Idle targeting is asked for through a static method, so its state is not tied to this
    // character; stopping it here keeps it from carrying over into the next test.
    teleport->MarkIdleTargeting(0.1f);
    character.FindMovementController(MM_SNEAK)->StopIdleTargeting(false, false);
}

TEST_F(SelectTargetControllerTest, TheKindsRecordsHaveTheirGoldenBytes)
{
    auto* select = static_cast<CSelectTargetController*>(character.FindMovementController(MM_SELECTARGET));
    // Four different bytes make the byte order visible: stored low byte first they read 4, 3, 2,
    // 1, followed by the state 3 as 3, 0, 0, 0.
    select->reserved = 0x01020304;
    select->selectState = CSelectTargetController::kSelecting;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    select->Serialize();
    ASSERT_TRUE(gChunkSaver.Close());
    EXPECT_EQ(selecttargettest::KindRecord(bytes), (std::vector<uint8_t>{4, 3, 2, 1, 3, 0, 0, 0}));
    const auto common = std::search(bytes.begin(), bytes.end(), "$phs", "$phs" + 4);
    const auto own = std::search(bytes.begin(), bytes.end(), "mvM1", "mvM1" + 4);
    EXPECT_LT(common, own) << "the common chunks first";

    auto* teleport = static_cast<CPlayerTeleportController*>(character.FindMovementController(MM_PLAYERTELEPORT));
    // Marks the first and last of the 28 reserved bytes, so a shifted or shortened block would
    // show. The flag follows directly at offset 28, which makes 29 bytes with no padding.
    teleport->reserved[0] = 0xAB;
    teleport->reserved[27] = 0xCD;
    teleport->restoreIdleTargeting = 1;
    std::vector<uint8_t> teleportBytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, teleportBytes));
    teleport->Serialize();
    ASSERT_TRUE(gChunkSaver.Close());
    std::vector<uint8_t> expected(29, 0);
    expected[0] = 0xAB;
    expected[27] = 0xCD;
    expected[28] = 1;
    EXPECT_EQ(selecttargettest::KindRecord(teleportBytes), expected);

    // Both read back; a short record is refused.
    SelectingCharacter other;
    auto* loadedSelect = static_cast<CSelectTargetController*>(other.FindMovementController(MM_SELECTARGET));
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    loadedSelect->Serialize();
    gChunkSaver.Close();
    EXPECT_EQ(loadedSelect->selectState, CSelectTargetController::kSelecting);
    EXPECT_EQ(loadedSelect->reserved, 0x01020304);
    auto* loadedTeleport = static_cast<CPlayerTeleportController*>(other.FindMovementController(MM_PLAYERTELEPORT));
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, teleportBytes));
    loadedTeleport->Serialize();
    gChunkSaver.Close();
    EXPECT_EQ(loadedTeleport->restoreIdleTargeting, 1);
    EXPECT_EQ(loadedTeleport->reserved[27], 0xCD);

    std::vector<uint8_t> shortBytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, shortBytes));
    // One byte short of the 8 the selection's record needs, and filled with 9 so that even a
    // partly applied record would change the state.
    uint8_t shortRecord[7] = {9, 9, 9, 9, 9, 9, 9};
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "mvM1", 7, shortRecord);
    ASSERT_TRUE(gChunkSaver.Close());
    // The earlier load left kSelecting here, so a different known value is set for the refusal to
    // preserve.
    loadedSelect->selectState = 1;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, shortBytes));
    loadedSelect->Serialize();
    gChunkSaver.Close();
    EXPECT_EQ(loadedSelect->selectState, 1) << "a short record changes nothing";
}

TEST_F(SelectTargetControllerTest, TheActionKeysReachTheSelectionThroughTheWeaponAction)
{
    CSelectTargetController* select = EnterFrom(MM_RUN);
    ASSERT_NE(select, nullptr);
    Frame(0);
    Frame(0);
    Frame(0);
    ASSERT_EQ(select->selectState, CSelectTargetController::kSelecting);
    Events();
    // The keys go to the weapon action and not to the movement controller: the free action passes
    // ACTION_ACTION on as a pick and ACTION_SECONDACTION as the end, without a movement frame in
    // between.
    character.CurrentWeaponAction->HandleInput(ACTION_ACTION);
    EXPECT_EQ(Events(), "SelectTarget_SelectTargetPoint ");
    EXPECT_TRUE(character.TestActionCtrl(AM_FREE)) << "the hands do not change";
    character.CurrentWeaponAction->HandleInput(ACTION_SECONDACTION);
    EXPECT_EQ(select->selectState, CSelectTargetController::kEnding);
    Frame(0);
    EXPECT_TRUE(character.TestMovementCtrl(MM_RUN));
    EXPECT_EQ(Events(), "SelectTarget_EndSelectPoint SelectTarget_Deinitialize RequestCamera:run "
                        "ChangeMovementController:run ");
}

namespace selecttargettest
{
// A plain Lua C function carries no captured state, so the character it has to act on is handed
// over through this global.
SelectingCharacter* gSelectDropping = nullptr;
// A script function that deletes the character's controllers, as a game stop does.
int DropSelectingControllers(lua_State*)
{
    // Cleared first so that it never points at a deleted controller. Clearing the list then
    // destroys the selection while its own call is still running, so after raising an event it
    // must not touch its members before checking that it still exists.
    gSelectDropping->CurrentMovementController = nullptr;
    gSelectDropping->MovementControllers.clear();
    return 0;
}
} // namespace selecttargettest

TEST_F(SelectTargetControllerTest, TheSelectionStopsWhenAHandlerDeletedTheControllers)
{
    selecttargettest::gSelectDropping = &character;
    lua_register(L(), "DropSelectingControllers", &selecttargettest::DropSelectingControllers);
    // Each event of the selection, in the step that raises it.
    const char* handlers[] = {"SelectTarget_Initialize", "SelectTarget_EndSelectPoint", "SelectTarget_Deinitialize"};
    for (int32_t which = 0; which < 3; ++which)
    {
        // The handler of the previous round emptied the list, so the controllers are built anew;
        // in the first round they are still those of the constructor.
        if (character.MovementControllers.empty())
        {
            character.Add<CRunController>();
            character.Add<CWalkController>();
            character.Add<CSneakController>();
            character.Add<CSelectTargetController>();
            character.Add<CPlayerTeleportController>();
        }
        CSelectTargetController* select = EnterFrom(MM_WALK);
        ASSERT_NE(select, nullptr);
        // Replaces the noting handler of this one event by one that deletes the controllers.
        Run(std::string("function CBaseObject:") + handlers[which] + "() DropSelectingControllers() end");
        if (which >= 1)
        {
            Frame(0);
            // Sets the state whose step raises the event under test: kEndRequested raises
            // EndSelectPoint and kEnding raises Deinitialize. Initialize needs no preparation, as
            // the first frame after entering raises it.
            select->selectState = which == 1 ? CSelectTargetController::kEndRequested : CSelectTargetController::kEnding;
        }
        // From here on select points to a deleted object, so only the character is examined.
        Frame(0);
        EXPECT_TRUE(character.MovementControllers.empty()) << handlers[which];
        EXPECT_EQ(character.CurrentMovementController, nullptr) << handlers[which];
        // Without this the Initialize handler would delete the controllers in the preparing frame
        // of the later rounds, before their own event is reached.
        Run(std::string("CBaseObject.") + handlers[which] + " = nil");
    }
    selecttargettest::gSelectDropping = nullptr;
}
