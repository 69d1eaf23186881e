// The throw actions of a player character: the prepare, hold and release animations, the hold
// that ends with the throw key or after 10 seconds, the velocity of the throw (from the
// camera, towards a selected target, or rolled low with a force that grows with the hold),
// the "ThrowExit" handler on the owner or the thrown gadget (also when it deletes things),
// and the saved chunks.
#include "CharacterAnimationFixture.h"
#include "ScriptedCharacterFixture.h"
#include "CharacterGameHost.h"

#include "characters/weapons/WeaponActions.h"
#include "core/ByteOrder.h"
#include "files/ChunkSaver.h"
#include "files/InputFile.h"
#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "movement/MovementController.h"
#include "scene/Camera.h"
#include "scene/FrameClock.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace throwactiontest
{
// What the script handlers noted, in order.
std::string gNotes;

// note(text): a handler noting what it saw.
int Note(lua_State* L)
{
    // lua_tostring gives null for a value that is neither a string nor a number, and appending
    // null to a std::string is not allowed, so such an argument is noted as "<nil>".
    gNotes += lua_tostring(L, 1) ? lua_tostring(L, 1) : "<nil>";
    return 0;
}

// destroy(id): a script deleting an object.
int DestroyById(lua_State* L)
{
    // An id that no longer names an object is ignored, so a handler may run twice with the same
    // id.
    const auto id = static_cast<int32_t>(lua_tointeger(L, 1));
    if (CBaseObject* object = gObjectManager ? gObjectManager->FindObjectByID(id) : nullptr)
        gObjectManager->DeleteObject(object);
    return 0;
}

// A template whose objects report the class it names.
class ThrowableTemplate : public scenefolderfixture::ObjectTemplate
{
public:
    // Only the pointer of className is kept, so the text must outlive the template; the tests pass
    // string literals.
    ThrowableTemplate(int32_t id, const char* name, const char* className)
        : ObjectTemplate(id, 0, name, false), m_className(className)
    {
    }
    // Stones and gadgets share the Lua class CGadget, so this reported name is what separates them
    // when the throw picks whose "ThrowExit" to call.
    const char* GetObjectClassName() const override { return m_className; }

private:
    const char* m_className;
};
} // namespace throwactiontest

// Puts one hero with all its weapon actions into a scene where the test owns the inputs: the
// clock, the throw key, the selected object and the camera. Lua handlers append to a shared text,
// so a test drives frames with Step and then compares what was called, on whom and in which order.
class ThrowActionTest : public CharacterAnimationFixture
{
protected:
    // The order matters: Lua must run before its functions and classes are registered, the classes
    // must exist before the handlers are put on them, and the animation slots must exist before
    // their keys are read. The hero comes last, when its template data is complete.
    void SetUp() override
    {
        CharacterAnimationFixture::SetUp();
        m_savedCamera = gCurrentCamera;
        gCurrentCamera = &m_camera;
        gLua.Start(0);
        ASSERT_NE(gLua.GetState(), nullptr);
        lua_register(gLua.GetState(), "destroy", throwactiontest::DestroyById);
        lua_register(gLua.GetState(), "note", throwactiontest::Note);
        // The notes are a global, so text left by an earlier test would otherwise show up in the
        // first comparison.
        throwactiontest::gNotes.clear();
        gLua.RegisterClass("CThrower", "CBaseCharacterObject");
        gLua.RegisterClass("CGadget", "CBaseObject");
        // Each handler is a closure that notes its own name and the object's, so blocking the
        // hero's inventory adds "BlockInventory Hero;" to the notes.
        Run("local function noting(name) return function(self) note(name .. ' ' .. self.Name .. ';') end end "
            "for _, n in ipairs({'BlockInventory', 'UnBlockInventory', 'ThrowExit'}) do "
            "CThrower[n] = noting(n) CGadget[n] = noting(n) end");

        // Animations of the throws (kinds 54-56 high, 57-59 low) with the release's "!ATTACK"
        // at 0.4 of the high one and at the start of the low one.
        Map(0, 54, {AddCharacterSlot("prepare", 0.5f)});
        Map(0, 55, {AddCharacterSlot("hold", 1.0f)});
        Map(0, 56, {AddCharacterSlot("release", 0.8f)});
        Map(0, 57, {AddCharacterSlot("low_prepare", 0.6f)});
        Map(0, 58, {AddCharacterSlot("low_hold", 1.0f)});
        Map(0, 59, {AddCharacterSlot("low_release", 0.7f)});
        SetAttackEvent("release", 0.4f);
        SetAttackEvent("low_release", 0.0f);
        m_character->Throw_speed = 10.0f;
        m_character->Throw_angle_mult = 0.5f;
        m_character->Throw_min_force_mult = 0.25f;
        m_character->Throw_max_force_time = 3.0f;

        m_plain = AddThrowable(90, "stone_int", "CBaseObject");
        m_gadget = AddThrowable(91, "gadget_int", "CThrowableVostrelGadgetObject");

        m_hero = MakeCharacter();
        m_hero->Rename("Hero");
        CTextProperty::AssignText(m_hero->LUA_class, "CThrower");
        AddToPlayerCharactersList(*gObjectManager, m_hero);
        // The controllers and actions are created before the lookups below, which would otherwise
        // find nothing to make current.
        m_hero->CreateMovementControllers();
        m_hero->CreateWeaponActions();
        m_hero->CurrentMovementController = m_hero->FindMovementController(MM_RUN);
        ASSERT_NE(m_hero->CurrentMovementController, nullptr);
        ASSERT_NE(m_hero->CurrentWeaponAction, nullptr);
        // The throw key starts pressed, so a throw stays in its hold until a test lets go of the
        // key or the hold runs out.
        m_host.weaponKeys[WEAPON_KEY_THROW] = true;
        SetNow(10.0);
    }

    void TearDown() override
    {
        // The scene and the scripts go first, while the camera and the host that the objects may
        // use are still in place; the base fixture is torn down last.
        scriptedcharacterfixture::CloseSceneAndScripts();
        gCurrentCamera = m_savedCamera;
        gChunkSaver.ReleaseLoadState();
        CharacterAnimationFixture::TearDown();
    }

    // A failed ASSERT leaves only this helper, so the calling test is marked as failed but runs
    // on.
    static void Run(const std::string& text) { ASSERT_EQ(gLua.DoString(text.c_str()), 0) << text; }

    // The handlers' notes since the last call.
    static std::string Events() { return std::exchange(throwactiontest::gNotes, std::string()); }

    // An "!ATTACK" key at the fraction of the named slot's animation.
    void SetAttackEvent(const char* slotName, float fraction)
    {
        const std::string path = (m_root / (std::string(slotName) + "_keys.txt")).string();
        {
            // The inner block ends the stream's life, which flushes and closes the file before
            // CInputFile opens the same path.
            std::ofstream out(path, std::ios::binary);
            out << "*version 1\n*soundKeys 1\n\t*name throw\n\t*time " << fraction
                << "\n\t*event !ATTACK\n*soundKeyEnd\n*endblock\n*end\n";
        }
        CAnimationSlot* slot =
            m_character->GetAnimationSlots()[m_character->FindAnimationSlot(slotName, false)];
        // The key's time is a fraction of the animation: 0.4 of the 0.8 s release puts the event
        // 0.32 s after its start.
        slot->start = 0.0f;
        slot->end = 100.0f;
        CInputFile in(path.c_str(), false);
        slot->soundKeys.Read(in);
        // A key text that did not parse would leave the release without its event, so the count is
        // checked here, where the cause is still visible.
        ASSERT_EQ(slot->soundKeys.GetKeyCount(), 1) << slotName;
    }

    CBaseTemplate* AddThrowable(int32_t id, const char* name, const char* className)
    {
        // The collection takes ownership of the template and returns its index, which is then
        // turned into the pointer that the tests keep.
        const int32_t at = m_templates->AddTemplate(
            std::make_unique<throwactiontest::ThrowableTemplate>(id, name, className), id);
        return m_templates->GetTemplate(at);
    }

    // An object of the template at the world position, with the handlers of CGadget.
    CBaseObject* MakeThrowable(CBaseTemplate* objectTemplate, const char* name,
                               const CVector3& position = CVector3(0.0f, 0.0f, 0.0f))
    {
        CBaseObject* object = objectTemplate->NewObject();
        gObjectManager->rootObject->AddChild(object);
        object->Rename(name);
        CTextProperty::AssignText(object->LUA_class, "CGadget");
        // The position goes straight into the render matrix, without a frame in between; the aimed
        // throws depend on it for the places of their targets.
        object->renderMatrix = meshobjectfixture::Translation(position);
        return object;
    }

    static void SetNow(double seconds) { gFrameClock.CurrentFrameTime = CGameTime(seconds); }
    // One frame at the time: the player control hands the current action its input.
    void Step(double seconds)
    {
        // The clock moves only when a test sets it, and it must be set before the action runs,
        // since the action compares it with its time marks. A throw goes on by at most one stage
        // in a step, so reaching a later stage takes several steps even when the time is already
        // past.
        SetNow(seconds);
        m_hero->ControlPlayerAction(ACTION_NONE);
    }

    CThrowAction* Throw(int32_t id = AM_THROW)
    {
        // The cast is unchecked, so only the ids of the two throws, AM_THROW and AM_THROWLOW, may
        // be passed.
        return static_cast<CThrowAction*>(m_hero->FindWeaponAction(id));
    }

    // Switches the hero to the throw action of the id and hands it the object.
    CThrowAction* BeginThrow(int32_t id, CBaseObject* object)
    {
        // The change alone plays nothing and calls no handler; the prepare animation and
        // "BlockInventory" come with the first Step after it.
        m_hero->CurrentWeaponAction->ChangeAction(id, false);
        EXPECT_EQ(m_hero->CurrentWeaponAction, Throw(id));
        Throw(id)->SetThrownObject(object);
        return Throw(id);
    }

    // Begins a throw at 10 s and steps past its prepare animation into the hold.
    CThrowAction* HoldThrow(CBaseObject* object)
    {
        // The first step starts the 0.5 s prepare animation at 10.0 and the second meets its end
        // at 10.5, so the hold's 10 seconds run until 20.5.
        CThrowAction* action = BeginThrow(AM_THROW, object);
        Step(10.0);
        Step(10.5);
        EXPECT_EQ(action->Stage, 1);
        return action;
    }

    // Angles are in degrees, with the pitch in x and the yaw in y.
    void SetCamera(float yaw, float pitch) { m_camera.camRotation = Vector(pitch, yaw, 0.0f, 1.0f); }

    static ::testing::AssertionResult Near(const CVector3& a, const CVector3& b, float tolerance = 1e-3f)
    {
        // A component that is not a number fails every comparison, so such a vector is never near
        // anything.
        if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
            std::fabs(a.z - b.z) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not ("
                                             << b.x << ", " << b.y << ", " << b.z << ")";
    }

    static bool Finite(const CVector3& v)
    {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    }

    // The whole chunk of the tag in a chunk file's bytes (tag, size, payload); empty when absent.
    static std::string FindChunk(const std::vector<uint8_t>& bytes, const char* tag)
    {
        const std::string text(bytes.begin(), bytes.end());
        // The bytes are searched as plain text without walking the chunks, so the first match
        // counts and the tag must not turn up earlier inside other data.
        const size_t at = text.find(tag);
        if (at == std::string::npos || at + 8 > text.size())
            return {};
        // The stored size is little-endian and leaves out the 8 bytes of tag and size: a 16-byte
        // payload makes a chunk of 24 bytes.
        const int32_t size = GetLeI32(bytes.data() + at + 4);
        return text.substr(at, 8 + size_t(size));
    }

    static size_t Count(const std::string& text, const char* part)
    {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    static std::string ChunkBytes(const char* tag, const std::string& payload)
    {
        // Builds the expected bytes by hand, independently of the saver, so that a change of the
        // format shows up as a difference. The tag must have at least four characters, of which
        // four are taken.
        uint8_t size[4];
        PutLeI32(size, int32_t(payload.size()));
        return std::string(tag, 4) + std::string(reinterpret_cast<const char*>(size), 4) + payload;
    }

    CharacterGameHost m_host;
    CCamera m_camera;
    CCamera* m_savedCamera = nullptr;
    // Belongs to the scene. Once a handler has destroyed the hero this pointer must not be used,
    // so tests that do so copy the id beforehand.
    CBaseCharacterObject* m_hero = nullptr;
    CBaseTemplate* m_plain = nullptr;
    CBaseTemplate* m_gadget = nullptr;
};

// Follows one throw through its marks: prepare from 10.0 to 10.5, hold until the key is seen up at
// 16.0, release until 16.8 with the throw at 16.32, then back to the free action.
TEST_F(ThrowActionTest, AThrowPreparesHoldsWhileTheKeyIsDownReleasesAndThrows)
{
    CBaseObject* stone = MakeThrowable(m_plain, "Stone");
    SetCamera(90.0f, 10.0f);
    CThrowAction* action = BeginThrow(AM_THROW, stone);

    Step(10.0);
    EXPECT_EQ(Events(), "BlockInventory Hero;");
    EXPECT_EQ(action->Stage, 0);
    EXPECT_FALSE(action->Interruptible);
    EXPECT_EQ(action->ControllerKind, MM_RUN);
    EXPECT_EQ(m_hero->ChannelAnimKind[0], 54);
    EXPECT_EQ(action->EndTime, CGameTime(10.5));

    Step(10.4);
    EXPECT_EQ(action->Stage, 0) << "the prepare animation still plays";
    Step(10.5);
    EXPECT_EQ(action->Stage, 1);
    EXPECT_EQ(m_hero->ChannelAnimKind[0], 55);
    // The deadline counts from the start of the hold, 10.5 + 10, not from the start of the throw.
    EXPECT_EQ(action->HoldDeadline, CGameTime(20.5));
    // The hold ends by the key or the deadline and not by its animation, so the marks of the
    // prepare animation are cleared.
    EXPECT_EQ(action->StartTime, CGameTime::ZERO);
    EXPECT_EQ(action->EndTime, CGameTime::ZERO);

    Step(15.0);
    EXPECT_EQ(action->Stage, 1) << "the key is still down";
    m_host.weaponKeys[WEAPON_KEY_THROW] = false;
    Step(16.0);
    EXPECT_EQ(action->Stage, 2);
    EXPECT_EQ(m_hero->ChannelAnimKind[0], 56);
    EXPECT_NEAR(action->EndTime.tonumber(), 16.8, 1e-6);
    EXPECT_NEAR(action->EventTime.tonumber(), 16.0 + 0.8 * 0.4, 1e-6);
    EXPECT_EQ(Events(), "");

    // The event lies at 16.0 + 0.32 = 16.32, so 16.3 is just before it and 16.4 just after.
    Step(16.3);
    EXPECT_EQ(Events(), "") << "before the release's !ATTACK";
    Step(16.4);
    EXPECT_EQ(Events(), "ThrowExit Hero;") << "a plain object: the owner's handler";
    EXPECT_EQ(action->Stage, 3);
    // The action lets go of the object once the handler has run, which keeps a later throw from
    // picking it up again.
    EXPECT_EQ(action->ThrownObject.GetTarget(), nullptr);
    EXPECT_EQ(action->EventTime, CGameTime::ZERO);
    // Camera yaw 90, pitch 10 lifted to 30: along -x and up, 10 x (1 + 0.5 x 30 / 65).
    const float speed = 10.0f * (1.0f + 0.5f * 30.0f / 65.0f);
    // With the numbers of SetUp the speed is about 12.31, which gives roughly -10.66 along x and
    // 6.15 upwards.
    const float c30 = std::cos(30.0f * kDegreesToRadians);
    EXPECT_TRUE(Near(action->ThrowVelocity, CVector3(-c30 * speed, 0.5f * speed, 0.0f)));
    EXPECT_TRUE(Near(action->ThrowSpin, CVector3(0.0f, 0.0f, 0.0f)));

    // The steps lie on either side of 16.8 because the animation length is a float, and its
    // rounding could put the exact end a little off.
    Step(16.79);
    EXPECT_EQ(action->Stage, 3);
    Step(16.81);
    EXPECT_EQ(Events(), "UnBlockInventory Hero;");
    EXPECT_EQ(m_hero->CurrentWeaponAction, m_hero->FindWeaponAction(AM_FREE));
    // The legs played nothing during the throw, so there is nothing for them to take over and
    // their channel stays empty.
    EXPECT_EQ(m_hero->ChannelAnimKind[1], -1);
    EXPECT_EQ(action->Stage, 0);
    EXPECT_TRUE(action->Interruptible);
    EXPECT_EQ(action->HoldDeadline, CGameTime::ZERO);
}

// The key stays pressed throughout, so only the deadline at 20.5 can start the release. Its event
// follows at 20.82 and its end at 21.3, which is why the step at 21.0 sees "ThrowExit" but not yet
// "UnBlockInventory".
TEST_F(ThrowActionTest, AThrowHeldPastTenSecondsReleasesByItself)
{
    CThrowAction* action = HoldThrow(MakeThrowable(m_plain, "Stone"));
    Step(20.4);
    EXPECT_EQ(action->Stage, 1);
    Step(20.5);
    EXPECT_EQ(action->Stage, 2) << "the key is still down";
    Step(21.0);
    EXPECT_EQ(Events(), "BlockInventory Hero;ThrowExit Hero;");
}

TEST_F(ThrowActionTest, TheHoldFollowsThePostureAndTheWallChoosesItsOwnAnimations)
{
    CThrowAction* action = HoldThrow(MakeThrowable(m_plain, "Stone"));
    Step(10.7);
    EXPECT_EQ(action->ControllerKind, MM_WALK) << "running counts as walking";
    // Crouching replays the hold as the sneaking one, standing up as the high one again.
    m_hero->CurrentMovementController = m_hero->FindMovementController(MM_SNEAK);
    // Emptying the recorded kind makes a replay visible: it stays -1 unless the action starts the
    // animation again.
    m_hero->ChannelAnimKind[0] = -1;
    Step(11.0);
    EXPECT_EQ(action->ControllerKind, MM_SNEAK);
    EXPECT_EQ(m_hero->ChannelAnimKind[0], 58);
    m_hero->ChannelAnimKind[0] = -1;
    Step(11.5);
    EXPECT_EQ(m_hero->ChannelAnimKind[0], -1) << "no replay in the same posture";
    m_hero->CurrentMovementController = m_hero->FindMovementController(MM_WALK);
    Step(12.0);
    EXPECT_EQ(action->ControllerKind, MM_WALK);
    EXPECT_EQ(m_hero->ChannelAnimKind[0], 55);

    // An idle pair of legs (or legs in the hold) joins the release; others keep their kind.
    struct Case
    {
        // The kind the legs' channel holds before the release, written directly into the channel
        // without playing anything.
        int32_t legs;
        int32_t expectedLegs;
    };
    const Case cases[] = {{0, 56}, {72, 56}, {55, 56}, {58, 56}, {1, 1}};
    for (const Case& c : cases)
    {
        // Each case is put back into the hold by hand. The time 12.5 is well before the deadline,
        // so it is the key being up that starts the release.
        action->Stage = 1;
        m_hero->ChannelAnimKind[1] = c.legs;
        m_host.weaponKeys[WEAPON_KEY_THROW] = false;
        Step(12.5);
        EXPECT_EQ(action->Stage, 2) << c.legs;
        EXPECT_EQ(m_hero->ChannelAnimKind[0], 56) << c.legs;
        EXPECT_EQ(m_hero->ChannelAnimKind[1], c.expectedLegs) << c.legs;
    }

    // At a wall the legs' channel takes the pose's shot animation (none here: kind 0).
    action->Stage = 1;
    // Both channels are emptied so that the checks can tell the one that was written, the legs',
    // from the one left alone.
    m_hero->ChannelAnimKind[0] = -1;
    m_hero->ChannelAnimKind[1] = -1;
    m_hero->CurrentMovementController = m_hero->FindMovementController(MM_WALL_WALK);
    Step(13.0);
    EXPECT_EQ(action->Stage, 2);
    EXPECT_EQ(m_hero->ChannelAnimKind[0], -1);
    EXPECT_EQ(m_hero->ChannelAnimKind[1], 0);
}

// Runs the low throw from start to finish for each hold time. The expected forces follow the
// smaller of 1 and minimum + held / full time, with the full time taken as at least 0.1: 0.25 +
// 1.5 / 3 gives 0.75, and 0.25 + 3 / 3 is cut to 1.
TEST_F(ThrowActionTest, ALowThrowRollsWithAForceThatGrowsWithTheHold)
{
    struct Case
    {
        const char* what;
        float maxForceTime;
        float minForce;
        double held;
        float force;
    };
    // A full time that is not a number must end up at the 0.1 floor too, so 0.05 s held gives 0.5
    // as it does for zero.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"held the full time", 3.0f, 0.25f, 3.0, 1.0f},
        {"held longer", 3.0f, 0.25f, 5.0, 1.0f},
        {"held half", 3.0f, 0.25f, 1.5, 0.75f},
        {"released at once", 3.0f, 0.25f, 0.0, 0.25f},
        {"a time below 0.1 counts as 0.1", 0.05f, 0.0f, 0.05, 0.5f},
        {"reaching 0.1", 0.05f, 0.0f, 0.1, 1.0f},
        {"no time", 0.0f, 0.0f, 0.05, 0.5f},
        {"a damaged time", nan, 0.0f, 0.05, 0.5f},
    };
    SetCamera(0.0f, 30.0f);
    for (const Case& c : cases)
    {
        m_character->Throw_max_force_time = c.maxForceTime;
        m_character->Throw_min_force_mult = c.minForce;
        // The previous case ended with the key up, so it is pressed again; otherwise the hold
        // would end before the measured time.
        m_host.weaponKeys[WEAPON_KEY_THROW] = true;
        CThrowAction* action = BeginThrow(AM_THROWLOW, MakeThrowable(m_plain, "Stone"));
        Step(10.0);
        EXPECT_EQ(m_hero->ChannelAnimKind[0], 57) << c.what;
        // The prepare animation ends at about 10.6, and the extra 0.01 keeps float rounding of its
        // length from delaying the hold.
        Step(10.61);
        EXPECT_EQ(m_hero->ChannelAnimKind[0], 58) << c.what;
        ASSERT_EQ(action->Stage, 1) << c.what;
        m_host.weaponKeys[WEAPON_KEY_THROW] = false;
        // Released after the held time, thrown at once (the "!ATTACK" is at 0).
        Step(10.61 + c.held);
        EXPECT_EQ(m_hero->ChannelAnimKind[0], 59) << c.what;
        // The same time twice: the first step starts the release and the second finds its event,
        // which lies at the very start, already due.
        Step(10.61 + c.held);
        ASSERT_EQ(action->Stage, 3) << c.what;
        // Flat along the camera's yaw (0: towards -z), rolling forward.
        const float size = 10.0f * c.force;
        // The camera's pitch of 30 leaves no trace in the velocity. The spin has the same size as
        // the velocity and lies across it, along x for a throw along z.
        EXPECT_TRUE(Near(action->ThrowVelocity, CVector3(0.0f, 0.0f, -size))) << c.what;
        EXPECT_TRUE(Near(action->ThrowSpin, CVector3(-size, 0.0f, 0.0f))) << c.what;
        // Past the end of the longest case, 10.61 + 5 + 0.7 = 16.31, so each one finishes before
        // the next sets the clock back to 10.
        Step(20.0);
        EXPECT_EQ(m_hero->CurrentWeaponAction, m_hero->FindWeaponAction(AM_FREE)) << c.what;
        // A running low throw works with the kinds 57 to 59, and these checks see the high ones
        // restored after it.
        EXPECT_EQ(action->PrepareAnimation, 54) << c.what << ": the kinds are put back";
        EXPECT_EQ(action->HoldAnimation, 55) << c.what;
        EXPECT_EQ(action->ReleaseAnimation, 56) << c.what;
    }
    // The force gained by holding is not stored here: the last case threw with 0.5, and the factor
    // still reads 0.3.
    EXPECT_EQ(Throw(AM_THROWLOW)->ForceFactor, 0.3f);
    EXPECT_EQ(Throw(AM_THROW)->ForceFactor, 1.0f);
}

TEST_F(ThrowActionTest, ThrowExitGoesToTheGadgetAndNeedsAThrownObject)
{
    // A gadget's own handler takes it.
    CBaseObject* gadget = MakeThrowable(m_gadget, "Gadget");
    CThrowAction* action = Throw();
    // ThrowExit is called directly here, without entering the action, so no animation or inventory
    // handler adds to the notes.
    action->SetThrownObject(gadget);
    action->ThrowExit();
    EXPECT_EQ(Events(), "ThrowExit Gadget;");

    // Nothing to throw: the animations play, no handler, back to free.
    BeginThrow(AM_THROW, nullptr);
    m_host.weaponKeys[WEAPON_KEY_THROW] = false;
    // One step per stage: prepare at 10.0, hold at 10.5, release at 10.6 as the key is up, past
    // the event (10.92) at 11.0 and past the end (11.4) at 12.0.
    for (double t : {10.0, 10.5, 10.6, 11.0, 12.0})
        Step(t);
    EXPECT_EQ(Events(), "BlockInventory Hero;UnBlockInventory Hero;");
    EXPECT_EQ(m_hero->CurrentWeaponAction, m_hero->FindWeaponAction(AM_FREE));

    // The object was deleted before the release: no handler either.
    CBaseObject* stone = MakeThrowable(m_plain, "Stone");
    BeginThrow(AM_THROW, stone);
    // The throw is in its prepare animation when the stone goes, so the action must notice by
    // itself that its object is gone by the time of the event.
    Step(13.0);
    gObjectManager->DeleteObject(stone);
    for (double t : {13.5, 13.6, 14.0, 15.0})
        Step(t);
    EXPECT_EQ(Events(), "BlockInventory Hero;UnBlockInventory Hero;");
}

TEST_F(ThrowActionTest, TheAimedThrowArcsToTheTargetOrFallsBackToAFiniteThrow)
{
    // This switches the throw from the camera's direction to the arc towards the selected object.
    m_host.targetSelection = true;
    SetCamera(90.0f, 0.0f);
    const float tan30 = std::tan(30.0f * kDegreesToRadians);
    // The arc leaves at 30 degrees: 1 along the ground and tan 30 up, scaled to length 1.
    const CVector3 up30 = CVector3(1.0f, tan30, 0.0f).normalized();
    struct Case
    {
        const char* what;
        bool selected;
        CVector3 target;
        // When the formula has no usable result the throw keeps its direction with the plain speed
        // of 10. That happens at 5 or 10 away, where x is -5 or 0, and for the target 60 up, where
        // 2 * 40 * tan30 - 60 is about -13.8. With no horizontal distance there is no direction
        // either, so it goes straight up.
        CVector3 expected;
    };
    // From the origin: x = horizontal distance - 10, speed = sqrt(x^2 / (2 x tan30 - h)).
    const float far = std::sqrt(40.0f * 40.0f / (2.0f * 40.0f * tan30 - 5.0f));
    // Without a selected object the distance is 100, so x is 90 at equal height and the speed
    // about 8.83; the target 50 away and 5 up gives about 6.23.
    const float along = std::sqrt(90.0f * 90.0f / (2.0f * 90.0f * tan30));
    const Case cases[] = {
        {"a selected target", true, CVector3(50.0f, 5.0f, 0.0f), up30 * far},
        {"no selected object: 100 along the yaw", false, CVector3(0.0f, 0.0f, 0.0f),
         CVector3(-1.0f, tan30, 0.0f).normalized() * along},
        {"a target too close", true, CVector3(5.0f, 0.0f, 0.0f), up30 * 10.0f},
        {"exactly 10 away", true, CVector3(10.0f, 0.0f, 0.0f), up30 * 10.0f},
        {"a target high above", true, CVector3(50.0f, 60.0f, 0.0f), up30 * 10.0f},
        {"straight above", true, CVector3(0.0f, 20.0f, 0.0f), CVector3(0.0f, 10.0f, 0.0f)},
    };
    for (const Case& c : cases)
    {
        CBaseObject* target = c.selected ? MakeThrowable(m_plain, "Target", c.target) : nullptr;
        m_host.selectedObject = target;
        CThrowAction* action = Throw();
        action->SetThrownObject(MakeThrowable(m_plain, "Stone"));
        action->ThrowExit();
        // Checked apart from the comparison so that a division by zero or a negative root is
        // reported as such.
        EXPECT_TRUE(Finite(action->ThrowVelocity)) << c.what;
        EXPECT_TRUE(Near(action->ThrowVelocity, c.expected)) << c.what;
        if (target != nullptr)
            gObjectManager->DeleteObject(target);
    }
    // The last target is deleted already, so the host must not go on naming it.
    m_host.selectedObject = nullptr;
}

TEST_F(ThrowActionTest, HandlersThatDeleteTheObjectOrTheOwnerEndTheThrowSafely)
{
    // The gadget deletes itself in its handler: the setters are skipped, the throw goes on.
    CBaseObject* gadget = MakeThrowable(m_gadget, "Gadget");
    // This replaces the noting handler of the class, so from here on no gadget notes its
    // "ThrowExit".
    Run("function CGadget:ThrowExit() destroy(" + std::to_string(gadget->id) + ") end");
    CThrowAction* action = BeginThrow(AM_THROW, gadget);
    m_host.weaponKeys[WEAPON_KEY_THROW] = false;
    for (double t : {10.0, 10.5, 10.6, 11.0, 12.0})
        Step(t);
    EXPECT_EQ(m_hero->CurrentWeaponAction, m_hero->FindWeaponAction(AM_FREE));
    EXPECT_EQ(action->Stage, 0);

    // The owner is deleted by the handler: nothing is touched after it.
    Run("function CThrower:ThrowExit() destroy(" + std::to_string(m_hero->id) + ") end");
    // The key is still up from the first part, so 13.0, 13.5 and 13.6 lead into the release with
    // the event at 13.92; the step at 14.0 then runs the handler.
    BeginThrow(AM_THROW, MakeThrowable(m_plain, "Stone"));
    for (double t : {13.0, 13.5, 13.6})
        Step(t);
    // The id is read before the step that deletes the hero, as the pointer is dangling afterwards
    // and only a lookup by id can be made.
    const int32_t heroId = m_hero->id;
    Step(14.0);
    EXPECT_EQ(gObjectManager->FindObjectByID(heroId), nullptr);
}

TEST_F(ThrowActionTest, AHandlerDeletingTheOwnerWhenTheInventoryIsBlockedEndsTheThrow)
{
    Run("function CThrower:BlockInventory() destroy(" + std::to_string(m_hero->id) + ") end");
    BeginThrow(AM_THROW, MakeThrowable(m_plain, "Stone"));
    const int32_t heroId = m_hero->id;
    // "BlockInventory" runs in this first frame, so the hero, and with it the action being
    // updated, is gone before the call returns.
    m_hero->ControlPlayerAction(ACTION_NONE);
    EXPECT_EQ(gObjectManager->FindObjectByID(heroId), nullptr);
}

// Writes a throw, compares the bytes with hand-built chunks, reads them into the other throw and
// writes that one again. Equal bytes show that nothing was lost and that the chunks do not depend
// on which throw wrote them.
TEST_F(ThrowActionTest, TheStateAndTheThrownObjectRoundTripByteForByte)
{
    CBaseObject* stone = MakeThrowable(m_plain, "Stone");
    struct Case
    {
        const char* what;
        int32_t actionId;
        int32_t stage;
        // The first case needs more than 32 bits, so a deadline cut to its lower half would not
        // come back equal.
        int64_t deadlineTicks;
        CBaseObject* thrown;
    };
    const Case cases[] = {
        {"a low throw in its release", AM_THROWLOW, 2, 0x0123456789ABLL, stone},
        {"a high throw holding nothing", AM_THROW, 1, 77, nullptr},
        {"a fresh throw", AM_THROW, 0, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        CThrowAction* action = Throw(c.actionId);
        action->Stage = c.stage;
        action->HoldDeadline.SetTicks(c.deadlineTicks);
        action->SetThrownObject(c.thrown);
        std::vector<uint8_t> first;
        ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, first)) << c.what;
        action->Serialize(0);
        ASSERT_TRUE(gChunkSaver.Close()) << c.what;

        // The 16 bytes are four of zero, the stage at offset 4 and the deadline's ticks at offset
        // 8, all little-endian.
        std::string state(16, '\0');
        PutLeI32(reinterpret_cast<uint8_t*>(state.data()) + 4, c.stage);
        PutLe64(reinterpret_cast<uint8_t*>(state.data()) + 8, uint64_t(c.deadlineTicks));
        std::string id(4, '\0');
        // An empty hand is stored as id -1.
        PutLeI32(reinterpret_cast<uint8_t*>(id.data()), c.thrown ? c.thrown->GetID() : -1);
        EXPECT_EQ(FindChunk(first, "acCC"), ChunkBytes("acCC", state)) << c.what;
        EXPECT_EQ(FindChunk(first, "TObj"), ChunkBytes("TObj", id)) << c.what;

        // Read into the other throw, the object found again by its id as a savegame does.
        CThrowAction* loaded = Throw(c.actionId == AM_THROW ? AM_THROWLOW : AM_THROW);
        loaded->Exit();
        gChunkSaver.ReleaseLoadState();
        ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, first)) << c.what;
        gChunkSaver.SetIdLimit(gObjectManager->NextFreeObjectID() + 100);
        loaded->Serialize(1);
        gChunkSaver.Close();
        // Reading only records which handle wants which id. The loop does the loader's second
        // half, and must run before the load state with its list is released.
        for (const ChunkFixup& fixup : gChunkSaver.GetFixups())
        {
            // The destination is untyped, so the kind has to be confirmed before the cast below.
            ASSERT_EQ(fixup.kind, FIXUP_OBJECT_HANDLE) << c.what;
            auto* handle = static_cast<CObjectHandle*>(fixup.destination);
            handle->Detach();
            handle->Attach(fixup.id == -1 ? nullptr : gObjectManager->FindObjectByID(fixup.id));
        }
        gChunkSaver.ReleaseLoadState();
        EXPECT_EQ(loaded->Stage, c.stage) << c.what;
        EXPECT_EQ(loaded->HoldDeadline.GetTicks(), c.deadlineTicks) << c.what;
        EXPECT_EQ(loaded->ThrownObject.GetTarget(), c.thrown) << c.what;

        std::vector<uint8_t> second;
        ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, second)) << c.what;
        loaded->Serialize(0);
        ASSERT_TRUE(gChunkSaver.Close()) << c.what;
        EXPECT_EQ(first, second) << c.what;
    }
}

TEST_F(ThrowActionTest, DamagedStateChunksAreSkippedAndAStrayStageRestartsTheThrow)
{
    struct Case
    {
        const char* what;
        int32_t size;
        int32_t storedStage;
        // What the action holds after reading, and the log line's part (none: no line).
        int32_t stage;
        // True where the chunk is refused for its size: the action then keeps its whole earlier
        // state. An accepted chunk stores zero ticks here, so the deadline of 5 s is replaced.
        bool deadlineKept;
        const char* logged;
    };
    const Case cases[] = {
        {"the finish", 16, 3, 3, false, nullptr},
        {"too short", 12, 2, 1, true, "chunk acCC holds 12 bytes, 16 expected"},
        {"too long", 20, 2, 1, true, "chunk acCC holds 20 bytes, 16 expected"},
        {"a stage past the finish", 16, 4, 0, false, "throw stage 4 is not 0..3"},
        {"a negative stage", 16, -1, 0, false, "throw stage -1 is not 0..3"},
    };
    for (const Case& c : cases)
    {
        CThrowAction* action = Throw();
        action->Stage = 1;
        action->HoldDeadline = CGameTime(5.0);
        action->EndTime = CGameTime(4.0);
        // The stage is written at offset 4, so every size in the table has to be at least 8.
        std::string payload(size_t(c.size), '\0');
        PutLeI32(reinterpret_cast<uint8_t*>(payload.data()) + 4, c.storedStage);
        const std::string text = ChunkBytes("acCC", payload);
        std::vector<uint8_t> bytes(text.begin(), text.end());
        // The log keeps growing over the cases, so only the text added after this point is
        // examined.
        const size_t logBefore = Log().size();
        ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes)) << c.what;
        action->Serialize(1);
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
        const std::string log = Log().substr(logBefore);
        EXPECT_EQ(action->Stage, c.stage) << c.what;
        EXPECT_EQ(action->HoldDeadline == CGameTime(5.0), c.deadlineKept) << c.what;
        // One line when something was wrong, none otherwise.
        EXPECT_EQ(Count(log, "Error - "), c.logged != nullptr ? 1u : 0u) << c.what << ": " << log;
        if (c.logged != nullptr)
        {
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ": " << log;
        }
        if (!c.deadlineKept)
        {
            // Stage 3 is valid and keeps the end mark of 4 s; a stage outside 0..3 falls back to 0
            // and clears it, so no old mark can cut the new prepare animation short.
            EXPECT_EQ(action->EndTime, c.stage == 0 ? CGameTime::ZERO : CGameTime(4.0))
                << c.what << ": a restart clears the marks";
        }
    }

    // A throw restarted at stage 0 begins again from its prepare animation.
    CThrowAction* action = Throw();
    m_hero->CurrentWeaponAction->ChangeAction(AM_THROW, true);
    ASSERT_EQ(m_hero->CurrentWeaponAction, action);
    // Throws away notes made so far, so that the comparison covers the one step below.
    Events();
    Step(30.0);
    EXPECT_EQ(Events(), "BlockInventory Hero;");
    EXPECT_EQ(m_hero->ChannelAnimKind[0], 54);
}
