// The silent kill: the start (the console line, the random draw, the animation, the knife),
// the events at the animation's "!ATTACK" and "!USEDOLL" once each, the owner's turn to the
// victim, the end, a kill without victim, without knife template or without events, scripts
// that delete the victim or the owner, and the saved chunks byte by byte with a savegame
// whose victim and knife are gone.
#include "MovementKindFixture.h"
#include "SavedLinkResolver.h"
#include "SpecialMovementFixture.h"

#include "core/RandomStreams.h"
#include "mesh/ItemTemplate.h"
#include "movement/SpecialMovementSupport.h"
#include "scene/ChunkObjectResolver.h"
#include "scene/TemplateManager.h"

#include <cmath>
#include <cstring>

namespace silentkilltest
{
// The knife's template file name.
constexpr const char* kKnife = "Knife";
// What the scripts' deleting functions reach.
CBaseObject* gVictim = nullptr;
// Null unless a test sets it, and TearDown sets it back to null, so the function that uses it does
// nothing outside that test.
CBaseCharacterObject* gOwner = nullptr;

// The victim goes: every link to it is told, as when it is deleted.
int ForgetVictim(lua_State*)
{
    // ReleaseLinkChain gets the victim's own link chain; the victim itself stays alive as a
    // fixture member, so the test can go on using it.
    if (gVictim != nullptr)
        ReleaseLinkChain(gVictim->linkTail);
    // A Lua C function returns the number of its results; the script gets none.
    return 0;
}

// The owner's controllers go, as when a game stop deletes them.
int DropControllers(lua_State*)
{
    if (gOwner != nullptr)
    {
        // The raw pointer is cleared before the list, because clearing the list destroys the
        // controllers it owns and the pointer would be left dangling. This runs from inside a
        // handler that the kill controller itself has called.
        gOwner->CurrentMovementController = nullptr;
        gOwner->MovementControllers.clear();
    }
    return 0;
}

// The character at the point, facing the yaw (degrees).
void PlaceAt(CBaseCharacterObject& who, const CVector3& at, float yawDegrees)
{
    // At 0 degrees row 2 of the matrix is (0, 0, 1); at 90 degrees it is (1, 0, 0), so a growing
    // yaw turns the character from +z towards +x.
    const float a = yawDegrees * kPi / 180.0f;
    Matrix m = Matrix::IDENTITY;
    m.m[0][0] = std::cos(a);
    m.m[0][2] = -std::sin(a);
    m.m[2][0] = std::sin(a);
    m.m[2][2] = std::cos(a);
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    // Both matrices get the same value, so it makes no difference which of them the controller
    // reads the position or heading from.
    who.renderMatrix = m;
    who.locationMatrix = m;
}
} // namespace silentkilltest

// Runs the controller on a real scene: the killer and the victim are children of the root, the
// clock moves by hand, and each frame's script events are collected as text. A test calls Start,
// sets the time, runs a frame and compares the text. Start needs walk to be the current
// controller, so a test with several kills must let one end before the next begins.
class SilentKillControllerTest : public MovementKindFixture
{
protected:
    void SetUp() override
    {
        MovementKindFixture::SetUp();
        // The tests get a template manager of their own, so the knife template is there just when
        // a test adds it. The old pointer is kept for TearDown.
        m_savedTemplates = gTemplateManager;
        gTemplateManager = &templates;
        // Slot 0 stands for "none" in the name table's channel records.
        AddSlot("Stand", 1.0f);
        // 2 s; "!ATTACK" at 20 % (0.4 s), "!USEDOLL" at 60 % (1.2 s).
        killSlot = AddSlot("Silent-Kill", 2.0f, 0.0f, "!ATTACK", 0.2f);
        AddEvent(killSlot, "!USEDOLL", 0.6f);
        // The animation slots are added before the controllers, because the kill controller
        // resolves its animation names when it is made. The list owns the controllers; walk, sneak
        // and kill are plain pointers into it.
        walk = character.Add<CWalkController>();
        sneak = character.Add<CSneakController>();
        kill = character.Add<CSilentKillController>();
        character.CurrentMovementController = walk;
        silentkilltest::PlaceAt(character, CVector3(1.0f, 0.0f, 2.0f), 0.0f);
        m_savedFrameSeconds = gFrameClock.CurrentFrameElapsedTime;
        // With a frame length of zero, frames do not advance the turn to the victim; a test that
        // wants the turn sets its own frame length.
        gFrameClock.CurrentFrameElapsedTime = 0.0f;
        // The id that a saved victim link must hold; the savegame tests read 8 from the "$ene"
        // chunk.
        victim.SetID(8);
        victim.objectTemplate = &characterTemplate;
        // Ten units in front of the killer and turned by 90 degrees, so the killer, which starts
        // at yaw 0, has a quarter turn to make.
        silentkilltest::PlaceAt(victim, CVector3(1.0f, 0.0f, 12.0f), 90.0f);
        victim.Rename("Victim");
        // Both in the scene, so that a savegame names them by id.
        root.AddChild(&character);
        root.AddChild(&victim);
        InstallChunkObjectResolver();
        // Every event is noted with its receiver and its argument.
        Run("local function arg(a) if type(a) == 'number' then return string.format('%.2f', a) "
            "elseif a == nil then return 'nil' else return 'obj' end end "
            "for _, n in ipairs({'OnSilentKillStart', 'OnSilentKillUseDoll', 'OnSilentKillEnd', "
            "'ComputeRandomHitMarks', 'Die', 'BlockInventory', 'UnBlockInventory'}) do "
            "CBaseObject[n] = function(self, a) events = events .. n .. ':' .. arg(a) .. ' ' end end");
        // Drops what the setup itself logged, so that a test counts its own lines.
        console.TakeLines();
    }

    void TearDown() override
    {
        // The controller is looked up in the list rather than taken from the kill field, since a
        // test may have emptied the list and left that field dangling. The reset comes before the
        // list is cleared.
        if (auto* current = character.FindMovementController(MM_SILENTKILL))
            current->Reset();
        character.MovementControllers.clear();
        character.CurrentMovementController = nullptr;
        // Takes away children that a test left on the owner, such as a knife from a kill that
        // never reached its end. Each deletion removes the first child, which is what ends the
        // loop.
        while (character.objfirst != nullptr)
            manager.DeleteObject(character.objfirst);
        // Both characters are members of the fixture and not owned by the scene, so they leave the
        // child list before they are destroyed.
        Unlink(&victim);
        Unlink(&character);
        // The global must stop pointing at the member manager before that member is destroyed with
        // the fixture.
        gTemplateManager = m_savedTemplates;
        gFrameClock.CurrentFrameElapsedTime = m_savedFrameSeconds;
        silentkilltest::gVictim = nullptr;
        silentkilltest::gOwner = nullptr;
        MovementKindFixture::TearDown();
    }

    // The position is a fraction of the animation's length: 0.6 in a slot of 2 s falls at 1.2 s.
    void AddEvent(int32_t slotIndex, const char* event, float at)
    {
        CAnimationSlot* slot = characterTemplate.GetAnimationSlots()[slotIndex];
        const int32_t key = slot->soundKeys.AddKey(event, at, false);
        // GetKey hands out a const key, hence the cast. The event is stored as a 16-bit index into
        // the name pool, not as text.
        const_cast<SoundKey*>(slot->soundKeys.GetKey(key))->Event = uint16_t(gNamePool.AddName(event));
    }

    // The knife is an item template of that file name.
    void AddKnifeTemplate()
    {
        // The id given to the template and the id it is registered under are the same, 90.
        auto made = std::make_unique<CItemTemplate>(90, silentkilltest::kKnife, nullptr);
        made->SetDefaults();
        // Set by hand, since no template file is read for it here.
        made->SetLoaded(true);
        templates.AddTemplate(std::move(made), 90);
    }

    // From walk into the kill of the victim, as the character's script method asks.
    void Start(CBaseObject* who = nullptr, int32_t mode = 2, float value = 250.0f)
    {
        // A failed assertion leaves just this helper, not the test that called it. The call
        // returns the controller that took over, or null when the switch is refused.
        ASSERT_EQ(walk->ChangeMovementController(MM_SILENTKILL, false), kill);
        if (who != nullptr)
            kill->SetVictim(who, mode, value);
        // Reading the events also empties them, so what the switch raised does not show up in the
        // test's first comparison.
        Events();
    }

    // The kill animation loses its events: a slot of that name without them replaces it,
    // and the controller is made again so that its names resolve to it.
    void RemakeWithoutEvents()
    {
        // The old slot keeps its index and merely loses its name, so a lookup by name finds the
        // slot added next.
        characterTemplate.GetAnimationSlots()[killSlot]->SetName("Silent-Kill-Old");
        killSlot = AddSlot("Silent-Kill", 2.0f);
        RemakeKill();
    }
    void RemakeKill()
    {
        // Walk becomes current first, because the erase below destroys the kill controller that
        // may still be the current one.
        character.CurrentMovementController = walk;
        auto& list = character.MovementControllers;
        list.erase(
            std::remove_if(list.begin(), list.end(), [](const auto& c) { return c->id == MM_SILENTKILL; }),
            list.end());
        // The earlier pointer died with the erased controller, so the field has to be set again.
        kill = character.Add<CSilentKillController>();
    }

    CTemplateManager templates;
    CTemplateManager* m_savedTemplates = nullptr;
    float m_savedFrameSeconds = 0.0f;
    int32_t killSlot = -1;
    CWalkController* walk = nullptr;
    CSneakController* sneak = nullptr;
    CSilentKillController* kill = nullptr;
    // A second character with its own matrices and links, on which the controller can read a
    // heading and mark a death.
    specialmovementfixture::Character victim;
};

TEST_F(SilentKillControllerTest, TheVictimIsMarkedAndItsHeadingAndTheStartPositionAreKept)
{
    // Mode 3 and value 10 differ from the defaults of Start (2 and 250) and from the reset value
    // of 500, so a value that was not passed on would show.
    Start(&victim, 3, 10.0f);
    EXPECT_EQ(kill->victim.GetTarget(), &victim);
    EXPECT_EQ(kill->killMode, 3);
    EXPECT_FLOAT_EQ(kill->killValue, 10.0f);
    EXPECT_TRUE(victim.IsDead());
    EXPECT_NEAR(kill->victimHeading, 90.0f, 1e-3f);
    EXPECT_FLOAT_EQ(kill->killerStartPosition.z, 2.0f);
    // Element [3][2] is the z of the translation row, here the 12 at which the victim was placed.
    EXPECT_FLOAT_EQ(kill->victimMatrix.m[3][2], 12.0f);
    EXPECT_EQ(kill->canLeave, 0) << "only a forced switch interrupts a kill";
    // The refused switch leaves the kill in charge, which is why the forced one can follow on the
    // same controller.
    EXPECT_EQ(kill->ChangeMovementController(MM_WALK, false), nullptr);
    EXPECT_EQ(kill->ChangeMovementController(MM_WALK, true), walk);
}

TEST_F(SilentKillControllerTest, EachStartLogsTheLineInColourFourAndUsesOneValueOfStreamThree)
{
    // Fixed seeds make the comparison repeatable; stream 1 stands as a control that must not move.
    SetRandomState(3, 12345);
    SetRandomState(1, 777);
    for (int32_t visit = 0; visit < 2; ++visit)
    {
        const int32_t before = GetRandomState(3);
        Start(&victim);
        SetNow(20.0 + visit * 10.0);
        Frame(0);
        const int32_t after = GetRandomState(3);
        // The stream is wound back and drawn from once by hand. If it lands on the state the kill
        // left behind, the kill made one draw, neither more nor fewer. The stream then stands
        // where the kill left it, so the second visit goes on from there.
        SetRandomState(3, before);
        NextRandom(3);
        EXPECT_EQ(GetRandomState(3), after) << visit << ": exactly one draw";
        EXPECT_EQ(GetRandomState(1), 777) << "other streams are left alone";
        // Taking the lines empties the console, so each visit must log its own line to reach the
        // count of 1.
        const std::vector<ConsoleLine> lines = console.TakeLines();
        EXPECT_EQ(ScriptConsole::Count(lines, "No space for special silent kill animation"), 1) << visit;
        for (const ConsoleLine& line : lines)
            EXPECT_TRUE(line.text.find("No space") == std::string::npos || line.colour == 4) << line;
        // 2.5 s lies past the 2 s animation, so the kill ends and walk is current again, as the
        // next Start requires. The second visit starts at 30 s on a victim that is already marked
        // dead.
        SetNow(20.0 + visit * 10.0 + 2.5);
        Frame(0);
        ASSERT_EQ(character.CurrentMovementController, walk) << visit;
    }
}

TEST_F(SilentKillControllerTest, TheEventsComeOnceAtAttackAndUseDollAndTheKillEndsWithTheAnimation)
{
    Start(&victim);
    SetNow(20.0);
    Frame(0);
    EXPECT_EQ(Events(), "BlockInventory:nil OnSilentKillStart:2.00 ");
    // The start time plus the animation's length: 20 + 2 = 22.
    EXPECT_EQ(kill->phaseEnd, CGameTime(22.0));
    // The field names do not follow the event names: useDollTime is taken from "!ATTACK" (0.2 of 2
    // s) and dieTime from "!USEDOLL" (0.6 of 2 s). The small tolerance allows for rounding in the
    // float fractions.
    EXPECT_NEAR(kill->useDollTime.TimeDifference(CGameTime(20.0)), 0.4, 1e-5);
    EXPECT_NEAR(kill->dieTime.TimeDifference(CGameTime(20.0)), 1.2, 1e-5);
    // The name table's start and the direct start, both on the lower body.
    ASSERT_EQ(character.started.size(), 2u);
    for (const auto& s : character.started)
    {
        EXPECT_EQ(s.slot, killSlot);
        EXPECT_EQ(s.mask, CBaseCharacterObject::kLowerBodyMask);
    }
    EXPECT_EQ(character.aiming, std::vector<std::string>{""});

    // The times stand just before and after each mark: 20.4 for the use of the doll, 21.2 for the
    // death, 22.0 for the end. The quiet frames between them show that no event comes early or a
    // second time.
    const struct
    {
        double at;
        const char* events;
    } frames[] = {
        {20.3, ""},
        {20.45, "OnSilentKillUseDoll:nil ComputeRandomHitMarks:obj "},
        {20.8, ""},
        {21.25, "Die:nil "},
        {21.9, ""},
        {22.1, "UnBlockInventory:nil OnSilentKillEnd:nil RequestCamera:walk ChangeMovementController:walk "},
    };
    for (const auto& f : frames)
    {
        SetNow(f.at);
        Frame(0);
        // Events are emptied on reading, so each row sees its own frame's events and no earlier
        // ones.
        EXPECT_EQ(Events(), f.events) << f.at;
    }
    EXPECT_EQ(character.CurrentMovementController, walk) << "back to the kind it came from";
    EXPECT_EQ(character.aiming.back(), "idle");
    EXPECT_EQ(kill->victim.GetTarget(), nullptr) << "leaving resets the kill";
    EXPECT_EQ(kill->firstUpdate, 1);
    // 500 is the value after a reset, not the 250 that Start passed in.
    EXPECT_FLOAT_EQ(kill->killValue, 500.0f);
}

TEST_F(SilentKillControllerTest, TheOwnerTurnsToTheVictimsHeadingWithinHalfASecond)
{
    Start(&victim);
    // Each frame of 0.1 s is a fifth of the 0.5 s turn, so the progress grows by 0.2 per frame.
    gFrameClock.CurrentFrameElapsedTime = 0.1f;
    float last = 0.0f;
    // Four frames bring the progress to 0.8, so the yaw must have grown each time and still be
    // short of 90.
    for (int32_t frame = 0; frame < 4; ++frame)
    {
        SetNow(20.0 + frame * 0.1);
        Frame(0);
        const float yaw = specialmovement::OwnerYaw(&character);
        EXPECT_GT(yaw, last + 1.0f) << frame << ": turning towards 90";
        EXPECT_LT(yaw, 89.99f) << frame << ": not there yet";
        last = yaw;
    }
    SetNow(20.4);
    // The fifth frame brings the progress to 5 * 0.2 = 1, and the heading is reached.
    Frame(0);
    EXPECT_FLOAT_EQ(kill->turnProgress, 1.0f);
    EXPECT_NEAR(specialmovement::OwnerYaw(&character), 90.0f, 1e-2f) << "after 0.5 s of frames";
}

TEST_F(SilentKillControllerTest, TheKnifeFadesInOnTheOwnerAndIsDeletedAtTheEnd)
{
    // Must come before the first frame, in which the kill makes the knife from the template.
    AddKnifeTemplate();
    Start(&victim);
    SetNow(20.0);
    Frame(0);
    CBaseObject* knife = kill->knife.GetTarget();
    ASSERT_NE(knife, nullptr);
    EXPECT_EQ(knife->belongsTo, &character) << "a child of the owner";
    EXPECT_NE(knife->GetType() & TYPE_ITEM, 0u);
    EXPECT_FALSE(knife->IsHidden());
    // Faded out at once, then in over 0.3 s.
    EXPECT_NEAR(knife->GetBlendValueAt(0, CGameTime(20.0)), 1.0f, 1e-5f);
    EXPECT_NEAR(knife->GetBlendValueAt(0, CGameTime(20.15)), 0.5f, 1e-3f);
    EXPECT_NEAR(knife->GetBlendValueAt(0, CGameTime(20.3)), 0.0f, 1e-5f);
    // Kept as a number, because the pointer may not be used once the kill has deleted the knife.
    const int32_t knifeId = knife->GetID();
    SetNow(22.1);
    Frame(0);
    EXPECT_EQ(kill->knife.GetTarget(), nullptr);
    EXPECT_EQ(manager.FindObjectByID(knifeId), nullptr) << "deleted through the object manager";
    EXPECT_EQ(character.objfirst, nullptr);
}

TEST_F(SilentKillControllerTest, WithoutVictimKnifeTemplateOrEventsTheKillStillRunsItsCourse)
{
    // One variation of the kill with the full event text it must give over its two frames.
    struct Case
    {
        const char* what;
        bool withVictim;
        bool withEvents;
        const char* events;
    };
    // Without a victim the hit marks and the death drop out, while the owner's own events stay.
    // Without animation events both steps are still made up for late in the animation, in the same
    // order: use of the doll, death, end.
    const Case cases[] = {
        {"no victim", false, true,
         "BlockInventory:nil OnSilentKillStart:2.00 OnSilentKillUseDoll:nil UnBlockInventory:nil "
         "OnSilentKillEnd:nil RequestCamera:walk ChangeMovementController:walk "},
        {"no events", true, false,
         "BlockInventory:nil OnSilentKillStart:2.00 OnSilentKillUseDoll:nil ComputeRandomHitMarks:obj "
         "Die:nil UnBlockInventory:nil OnSilentKillEnd:nil RequestCamera:walk "
         "ChangeMovementController:walk "},
    };
    double now = 20.0;
    for (const Case& c : cases)
    {
        // The controller is replaced here, so this has to happen before Start switches to it.
        if (!c.withEvents)
            RemakeWithoutEvents();
        Start(c.withVictim ? &victim : nullptr);
        SetNow(now);
        Frame(0);
        if (!c.withEvents)
        {
            // For a start at 30 s the use of the doll falls at 32 s, and the death between 31.99 s
            // and 32 s.
            EXPECT_EQ(kill->useDollTime, CGameTime(now + 2.0)) << "at the end";
            EXPECT_LT(kill->dieTime, CGameTime(now + 2.0)) << "just before the end";
            EXPECT_GT(kill->dieTime, CGameTime(now + 1.99)) << "just before the end";
        }
        EXPECT_EQ(kill->knife.GetTarget(), nullptr) << c.what << ": no knife template";
        // One frame past the end has to raise everything still due, and the text read below holds
        // the events of both frames.
        SetNow(now + 2.1);
        Frame(0);
        EXPECT_EQ(Events(), c.events) << c.what;
        EXPECT_EQ(character.CurrentMovementController, walk) << c.what;
        // Moves the clock on past the end of the last kill, so time never runs backwards between
        // the cases.
        now += 10.0;
    }
    EXPECT_GE(ScriptConsole::Count(console.TakeLines(), "Missing Template Knife"), 1);
}

TEST_F(SilentKillControllerTest, AMissingKillAnimationEndsOnTheNextFrame)
{
    // With the name gone the controller has to be made again, since the old one has already
    // resolved it.
    characterTemplate.GetAnimationSlots()[killSlot]->SetName("Other");
    RemakeKill();
    Start(&victim);
    SetNow(20.0);
    Frame(0);
    // The length is 0, so the end falls at 20.0, the very time of this frame. The death lies just
    // before it and has passed; the use of the doll lies right on it and has not, which is why it
    // waits for the next frame.
    EXPECT_TRUE(character.started.empty());
    // The death falls just before the (empty) animation's end, so already in this frame.
    EXPECT_EQ(Events(), "BlockInventory:nil OnSilentKillStart:0.00 Die:nil ");
    SetNow(20.1);
    Frame(0);
    EXPECT_EQ(Events(), "OnSilentKillUseDoll:nil ComputeRandomHitMarks:obj UnBlockInventory:nil "
                        "OnSilentKillEnd:nil RequestCamera:walk ChangeMovementController:walk ");
    EXPECT_EQ(character.CurrentMovementController, walk);
}

TEST_F(SilentKillControllerTest, AScriptThatDeletesTheVictimOrTheOwnerStopsTheStepsThatNeedThem)
{
    // The registered Lua functions take no arguments, so they find their objects through these
    // globals.
    silentkilltest::gVictim = &victim;
    silentkilltest::gOwner = &character;
    lua_register(L(), "forgetVictim", &silentkilltest::ForgetVictim);
    lua_register(L(), "dropControllers", &silentkilltest::DropControllers);

    // The victim goes in the use-doll handler: no blood, no hit marks, no death after it.
    Run("function CBaseObject:OnSilentKillUseDoll() events = events .. 'UseDoll ' forgetVictim() end");
    Start(&victim);
    SetNow(20.0);
    Frame(0);
    // Drops the events of the start, which are not the subject here.
    Events();
    SetNow(20.6);
    Frame(0);
    // 21.3 s lies past the death at 21.2 s, yet with the link to the victim gone no "Die" may
    // follow. The comparison covers both frames.
    SetNow(21.3);
    Frame(0);
    EXPECT_EQ(Events(), "UseDoll ");
    SetNow(22.1);
    // Losing the victim does not hold up the end: the kill still hands back to walk.
    Frame(0);
    EXPECT_EQ(character.CurrentMovementController, walk);

    // The owner's controllers go in the start handler: nothing of the kill is touched after.
    Run("function CBaseObject:OnSilentKillStart() events = events .. 'Start ' dropControllers() end");
    Start(&victim);
    SetNow(30.0);
    // Called directly and not through Frame, since the current controller is gone by the time this
    // returns. The handler destroys the object whose method is still running, so that method may
    // not use its members after the script call.
    character.CurrentMovementController->HandleInput(0);
    EXPECT_EQ(Events(), "BlockInventory:nil Start ");
    EXPECT_EQ(character.CurrentMovementController, nullptr);
    EXPECT_TRUE(character.MovementControllers.empty());
}

// The record is laid out as times at 8 and 16, a matrix of 64 bytes at 24, a position of 12 at 88,
// floats at 100, 104 and 108, a flag byte at 112 with 3 bytes of padding, an integer at 116, a
// time at 120, a box of 24 bytes at 128 and a matrix of 64 at 152: 152 + 64 = 216.
TEST_F(SilentKillControllerTest, TheKillRecordIs216BytesAtItsOffsetsWithItsChunksInOrder)
{
    using specialmovementfixture::ChunkPayload;
    using specialmovementfixture::LeFloat;
    using specialmovementfixture::LeInt;
    using specialmovementfixture::LeTicks;
    Start(&victim, 5, 42.0f);
    SetNow(20.0);
    Frame(0);
    gFrameClock.CurrentFrameElapsedTime = 0.1f;
    // The frame before had no length and left the turn at 0; this move of 0.1 s out of 0.5 s
    // brings it to the 0.2 expected at offset 104.
    kill->Move(CVector3(0.0f, 0.0f, 0.0f));
    // Four different bytes, so a wrong offset or byte order would show in the comparison.
    kill->killReserved116 = 0x01020304;
    kill->debugBox.Set(CVector3(-1.0f, -2.0f, -3.0f), CVector3(4.0f, 5.0f, 6.0f));
    kill->debugMatrix.m[3][1] = 7.5f;
    std::vector<uint8_t> bytes = Save(*kill);
    const std::vector<uint8_t> record = ChunkPayload(bytes, "mvM1");
    ASSERT_EQ(record.size(), 216u);
    // Ticks are compared exactly, so the expected time is built by adding a float to the start
    // time.
    EXPECT_EQ(LeTicks(record, 8), (CGameTime(20.0) + 1.2f).GetTicks()) << "dieTime";
    EXPECT_EQ(LeTicks(record, 16), (CGameTime(20.0) + 0.4f).GetTicks()) << "useDollTime";
    EXPECT_FLOAT_EQ(LeFloat(record, 24), kill->victimMatrix.m[0][0]);
    // Floats are stored row by row: row 3, column 2 is element 3 * 4 + 2 = 14, at byte 24 + 56 =
    // 80.
    EXPECT_FLOAT_EQ(LeFloat(record, 24 + 14 * 4), 12.0f) << "victimMatrix row 3, z";
    EXPECT_FLOAT_EQ(LeFloat(record, 88), 1.0f) << "killerStartPosition";
    EXPECT_FLOAT_EQ(LeFloat(record, 96), 2.0f);
    EXPECT_NEAR(LeFloat(record, 100), 90.0f, 1e-3f) << "victimHeading";
    EXPECT_FLOAT_EQ(LeFloat(record, 104), 0.2f) << "turnProgress";
    EXPECT_FLOAT_EQ(LeFloat(record, 108), 42.0f) << "killValue";
    EXPECT_EQ(record[112], 0) << "firstUpdate";
    // The bitwise or is 0 just when each of the three bytes is 0.
    EXPECT_EQ(record[113] | record[114] | record[115], 0) << "padding";
    EXPECT_EQ(LeInt(record, 116), 0x01020304);
    EXPECT_EQ(LeTicks(record, 120), 0);
    EXPECT_FLOAT_EQ(LeFloat(record, 128), -1.0f) << "debugBox";
    EXPECT_FLOAT_EQ(LeFloat(record, 148), 6.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 152), 1.0f) << "debugMatrix";
    // Element 13 is row 3, column 1, the 7.5 set above, at byte 152 + 52 = 204.
    EXPECT_FLOAT_EQ(LeFloat(record, 152 + 13 * 4), 7.5f);
    ASSERT_EQ(ChunkPayload(bytes, "$ene").size(), 4u);
    EXPECT_EQ(LeInt(ChunkPayload(bytes, "$ene"), 0), 8) << "the victim by id";
    EXPECT_EQ(ChunkPayload(bytes, "$knf").size(), 4u);
    EXPECT_EQ(LeInt(ChunkPayload(bytes, "$knf"), 0), -1) << "no knife";
    ASSERT_EQ(ChunkPayload(bytes, "MMod").size(), 4u);
    EXPECT_EQ(LeInt(ChunkPayload(bytes, "MMod"), 0), 5);
    // The chunks follow each other in this order.
    const auto at = [&](const char* tag)
    { return std::search(bytes.begin(), bytes.end(), tag, tag + 4) - bytes.begin(); };
    // Each position is that of the tag's first occurrence in the saved bytes.
    EXPECT_LT(at("mv_C"), at("mvM1"));
    EXPECT_LT(at("mvM1"), at("$ene"));
    EXPECT_LT(at("$ene"), at("$knf"));
    EXPECT_LT(at("$knf"), at("MMod"));
    EXPECT_LT(at("MMod"), at("bpnm"));
}

TEST_F(SilentKillControllerTest, AMidKillSavegameRestoresTheTimersAndLogsAVictimThatIsGone)
{
    Start(&victim, 4, 99.0f);
    SetNow(20.0);
    Frame(0);
    Events();
    std::vector<uint8_t> bytes = Save(*kill);
    // The savegame names a victim that did not come back.
    std::vector<uint8_t> named = bytes;
    // Skips the 4 bytes of the tag and the 4 bytes of the size, to reach the id in the payload.
    const auto ene = std::search(named.begin(), named.end(), "$ene", "$ene" + 4) + 8;
    // The id is little-endian, so these four bytes read as 99, an id that no object in this scene
    // has.
    ene[0] = 99;
    ene[1] = ene[2] = ene[3] = 0;

    // Clears the running kill first, so that the values checked below must come from the loaded
    // bytes.
    kill->Reset();
    LoadControllerChunksJoiningLinks(*kill, named);
    EXPECT_EQ(kill->killMode, 4);
    EXPECT_FLOAT_EQ(kill->killValue, 99.0f);
    EXPECT_EQ(kill->dieTime, CGameTime(20.0) + 1.2f);
    EXPECT_EQ(kill->useDollTime, CGameTime(20.0) + 0.4f);
    EXPECT_EQ(kill->firstUpdate, 0);
    EXPECT_EQ(kill->phaseEnd, CGameTime(22.0)) << "the common record";
    // The id outlives the failed lookup, because the message logged in the next frame names it.
    EXPECT_EQ(kill->loadedVictimId, 99);
    EXPECT_EQ(kill->victim.GetTarget(), nullptr);

    character.CurrentMovementController = kill;
    // Drops what the loading logged; the count below is for the next frame alone.
    console.TakeLines();
    SetNow(20.6);
    // At 20.6 s the use of the doll is due. The owner's event comes, but no hit marks follow,
    // since there is no victim.
    Frame(0);
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "the saved victim (object 99) no longer exists"), 1);
    EXPECT_EQ(Events(), "OnSilentKillUseDoll:nil ") << "the kill goes on without its victim";
    SetNow(21.3);
    Frame(0);
    EXPECT_EQ(Events(), "") << "no one to die";
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "no longer exists"), 0) << "logged once";
}

TEST_F(SilentKillControllerTest, AMidKillSavegameRestoresTheVictimAndTheKnife)
{
    AddKnifeTemplate();
    Start(&victim, 4, 99.0f);
    SetNow(20.0);
    Frame(0);
    Events();
    CBaseObject* knife = kill->knife.GetTarget();
    ASSERT_NE(knife, nullptr);
    std::vector<uint8_t> bytes = Save(*kill);
    EXPECT_EQ(specialmovementfixture::LeInt(specialmovementfixture::ChunkPayload(bytes, "$ene"), 0), 8);
    EXPECT_EQ(specialmovementfixture::LeInt(specialmovementfixture::ChunkPayload(bytes, "$knf"), 0),
              knife->GetID());

    // The reset lets go of the knife without deleting it: the object stays in the scene, and the
    // load finds the same one again by its id.
    kill->Reset();
    ASSERT_EQ(kill->knife.GetTarget(), nullptr);
    LoadControllerChunksJoiningLinks(*kill, bytes);
    EXPECT_EQ(kill->victim.GetTarget(), &victim);
    EXPECT_EQ(kill->knife.GetTarget(), knife);
    EXPECT_EQ(kill->killMode, 4);
    EXPECT_EQ(kill->dieTime, CGameTime(20.0) + 1.2f);

    // The kill goes on where it was saved: the victim dies and the knife goes at the end.
    character.CurrentMovementController = kill;
    console.TakeLines();
    // One frame past each of the restored times: 20.4, 21.2 and 22.0.
    for (double t : {20.6, 21.3, 22.1})
    {
        SetNow(t);
        Frame(0);
    }
    EXPECT_EQ(Events(), "OnSilentKillUseDoll:nil ComputeRandomHitMarks:obj Die:nil UnBlockInventory:nil "
                        "OnSilentKillEnd:nil RequestCamera:walk ChangeMovementController:walk ");
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "no longer exists"), 0);
    EXPECT_EQ(character.objfirst, nullptr) << "the knife was deleted";
}

TEST_F(SilentKillControllerTest, ADamagedKillRecordChangesNothingAndIsLogged)
{
    Start(&victim, 4, 99.0f);
    SetNow(20.0);
    Frame(0);
    Events();
    std::vector<uint8_t> bytes = Save(*kill);
    const auto own = std::search(bytes.begin(), bytes.end(), "mvM1", "mvM1" + 4);
    // Without this check a missing chunk would make the write below go past the end of the bytes.
    ASSERT_NE(own, bytes.end());
    // The byte after the 4-byte tag is the lowest of the little-endian size; 216 fits in it, so
    // the size now reads 200.
    own[4] = 200; // a size other than 216
    // After the reset the fields hold their defaults, and the checks below expect to find them
    // unchanged by the load.
    kill->Reset();
    console.TakeLines();
    Load(*kill, bytes);
    EXPECT_EQ(kill->dieTime, CGameTime::ZERO);
    EXPECT_EQ(kill->firstUpdate, 1);
    EXPECT_GE(console.TakeLines().size(), 1u);
}
