// Characters as scripts reach them: every form of every function refuses a wrong call before
// it reaches the character, the optional arguments take their defaults, flags read nil,
// false and 0 as false and come back as 1 or nil, the variables read and write the members,
// copies and references stay what they are, the path point is the script's own copy, and a
// script holding a deleted character gets errors instead of its memory.
#include "CharacterBindingsFixture.h"

#include "characters/WeaponObject.h"
#include "core/GlobalTimer.h"
#include "mesh/ItemObject.h"
#include "platform/CrtRandom.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace characterbindingstest
{
// Null gets a text of its own because a std::string can't be built from a null pointer, and
// because a nil that reached an operation must look different from an empty name.
std::string OrNull(const char* text)
{
    return text ? text : "<null>";
}

std::string ObjectName(const CBaseObject* object)
{
    return object ? object->Name : "<none>";
}

// The %g format keeps six significant digits and drops trailing zeros. A float 0.2 widened to
// double is slightly more than 0.2 but still prints as "0.2", so expected texts can use the short
// decimal. Differences beyond the sixth digit disappear, which also sets how finely StateOf
// compares two characters.
std::string Figure(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// A character that records what reaches its virtual operations, with their arguments.
class RecordingHero : public CBaseCharacterObject
{
public:
    // Like the other overrides here, this one doesn't call the base class. The character's own
    // state stays untouched, and the recorded text is the whole effect of the call.
    void ChangeMovementMode(int32_t mode, bool force, bool basicOnly) override
    {
        Record("ChangeMovementMode " + std::to_string(mode) + " " + Flag(force) + " " + Flag(basicOnly));
    }
    void SetTargettingMode(const char* animationName, float time) override
    {
        Record("SetTargettingMode " + OrNull(animationName) + " " + Figure(time));
    }
    bool NPCDrawWeapon(CWeaponObject* weapon, const char* animationName) override
    {
        Record("NPCDrawWeapon " + ObjectName(weapon) + " " + OrNull(animationName));
        // The result depends on the argument so that one function can show both outcomes to a
        // script: a rifle gives 1, nil gives nil.
        return weapon != nullptr;
    }
    void ClearPath() override { Record("ClearPath"); }
    void DisableFlying() override { Record("DisableFlying"); }
    bool IsFlying() const override
    {
        Record("IsFlying");
        // True here and false in IsSpecialControllerMode give the tests one const query for each
        // boolean result.
        return true;
    }
    bool IsSpecialControllerMode() const override
    {
        Record("IsSpecialControllerMode");
        return false;
    }
    void ControlPlayerMovement(const CVector3& direction, float firstAngle, float secondAngle,
                               int32_t flags) override
    {
        // The vector is recorded by component, so the text shows the values that arrived whichever
        // script object carried them. Flags come last as a whole number: 7.9 from a script is
        // recorded as 7.
        Record("ControlPlayerMovement " + Figure(direction.x) + " " + Figure(direction.y) + " " +
               Figure(direction.z) + " " + Figure(firstAngle) + " " + Figure(secondAngle) + " " +
               std::to_string(flags));
    }
    void ControlPlayerAction(int32_t code) override { Record("ControlPlayerAction " + std::to_string(code)); }
    void SetCurrentWeapon(CWeaponObject* weapon, bool deferred) override
    {
        Record("SetCurrentWeapon " + ObjectName(weapon) + " " + Flag(deferred));
    }
    float GetActionRange(int32_t kind) override
    {
        Record("GetActionRange " + std::to_string(kind));
        // The half shows that a fraction survives the way back to the script, and the dependence
        // on kind shows which argument arrived: kind 2 gives 2.5.
        return static_cast<float>(kind) + 0.5f;
    }
    int32_t FillActionSphereList(int32_t kind, float range) override
    {
        Record("FillActionSphereList " + std::to_string(kind) + " " + Figure(range));
        // A fixed number that differs from the arguments used in the test (1 and 7.5), so an
        // argument handed back by mistake can't pass for the result.
        return 3;
    }
    float GetAnimationTimeByUniid(int32_t kind) override
    {
        Record("GetAnimationTimeByUniid " + std::to_string(kind));
        // 1.25 is exact in binary, so the float reaches Lua as a double with no stray digits and
        // tostring gives "1.25".
        return 1.25f;
    }

    // What reached the operations since the last call, separated by "; ".
    std::string TakeCalls()
    {
        // The text is copied before the clear, so taking the calls also empties the record. Each
        // check therefore sees just what happened since the one before, and a call left over from
        // an earlier row can't satisfy a later one.
        std::string text = calls;
        calls.clear();
        return text;
    }

private:
    static std::string Flag(bool flag) { return flag ? "1" : "0"; }
    // Const because IsFlying and IsSpecialControllerMode are const and record too. The separator
    // goes in only when something is already there, so two calls read "ClearPath; DisableFlying"
    // and a single call has no trailing mark.
    void Record(const std::string& call) const { calls += (calls.empty() ? "" : "; ") + call; }

    // Mutable so that the const operations can add to it through Record.
    mutable std::string calls;
};

// One registered form of a function, called with every argument it declares.
struct CharacterForm
{
    // Pasted into Lua source as the method name, so it must match the registered spelling exactly,
    // odd spellings included.
    const char* name;
    // Lua source for the argument list, without parentheses. The names in it, such as gem, rifle,
    // other and v, are globals that SetUp creates, so renaming one there breaks the rows that use
    // it.
    const char* arguments;
};

// In registration order; a name given twice has two forms.
const CharacterForm kCharacterForms[] = {
    {"FillActionSphereList", "0, 10"},
    {"GetObjectFromActionShere", "0"},
    {"ResetActionSphereList", ""},
    {"RequestHitAttack", "0"},
    {"RequestNormalAttack", "0"},
    {"SilentKillNPC", "gem, 0, 500"},
    {"RequestThrowObject", ""},
    {"PlaceObject", "gem"},
    {"CanPlaceObject", ""},
    {"CanSwitchToGoogleCamera", ""},
    {"RequestRunMode", ""},
    {"RequestWalkMode", ""},
    {"RequestSneakMode", "false"},
    {"AdvanceMovementMode", "1"},
    {"GetActualMovementMode", ""},
    {"PlayerMoveToPoint", "v, 1, 12, 'done'"},
    {"IsPlayerMoving", ""},
    {"PlayerBlock", "false"},
    {"PlayerUnBlock", ""},
    {"IsPlayerBlocked", ""},
    {"IsPlayerInTunnel", ""},
    {"TunnelOperate", "gem, 'in'"},
    {"ThrowObject", "gem, false"},
    {"AllowThrowObject", ""},
    {"WallOperate", ""},
    {"PlayerIsInWall", ""},
    {"TestActionCtrl", "1"},
    {"TestMovementCtrl", "1"},
    {"SetLeanParams", "1, 2, 3"},
    {"IsSpecialControllerMode", ""},
    {"GetPlayerWeaponNoAmmoRangeUsage", "gem"},
    {"IsPlayerLeanOut", ""},
    {"SilentKillNPC", "gem"},
    {"ResetProcBodyRotation", ""},
    {"TakeHealthFromCharacter", "other"},
    {"StopTakingHealth", ""},
    {"StartGhostRunMode", ""},
    {"StopGhostRunMode", ""},
    {"isInGhostRunMode", ""},
    {"StartEnergyAbsorbeMode", ""},
    {"StopEnergyAbsorbeMode", ""},
    {"isInEnergyAbsorbeMode", ""},
    {"StopActualMovementController", ""},
    {"SetTopAndBottomLadder", "gem, gem, true"},
    {"ForceSpecialMovementMode", "4, gem"},
    {"SetTeleportedObject", "gem"},
    {"OnTeleportPlayer", ""},
    {"CanTeleportPlayer", ""},
    {"ForceEndSelectTeleportPoints", ""},
    {"SetPipeJumpRequest", "true"},
    {"StopTargettingAnimations", ""},
    {"FillBlendedAnimationTable", "0, 'shoot', -1"},
    {"ChangeMovementMode", "5, false, false"},
    {"SetMovementModeNoiseMultiplier", "1, 1"},
    {"SetTargettingMode", "'shoot', 0.2"},
    {"ChangeAIState", "1"},
    {"GetAIState", ""},
    {"NPCDie", ""},
    {"NPCInstantBlindAttack", ""},
    {"SeekSteeringBehaviour", "v, true, v, false, false"},
    {"CollisionAvoidanceActive", ""},
    {"MoveIntoDirection", "v, true, true"},
    {"IsOnGround", ""},
    {"RotateTowardsVector", "v, 0.01, false, -1"},
    {"RotateTowardsPoint", "v, 0.01, false, -1"},
    {"ReadyToAttack", ""},
    {"ReadyForNewAction", ""},
    {"BreakNPCAction", ""},
    {"InAttackRange", "gem, false"},
    {"InAttackRange", "v, false, gem"},
    {"WeaponRangeUsage", "gem"},
    {"WeaponRangeUsage", "v"},
    {"PerformAttack", "gem, 'hit', false"},
    {"NPCWait", "1"},
    {"NPCSimpleAlign", "v, 0, 1, false, true, true, gem"},
    {"NPCSimpleAnimation", "'wave', 0, -1, -1"},
    {"NPCDrawWeapon", "rifle, 'draw'"},
    {"StartAnimationBlocker", "1"},
    {"StartSingleMovementAnimation", "'step'"},
    {"StartDirectionalSingleMovementAnimation", "'step', v"},
    {"SetHoriFlyingParams", "1, 2, 3, 4"},
    {"SetVertFlyingParams", "1, 2, 3, 4"},
    {"SetFlyingAnimParams", "1, 2"},
    {"DisableFlying", ""},
    {"IsFlying", ""},
    {"IsAutoDisableCharacterDoll", ""},
    {"SetAutoDisableCharacterDoll", "true"},
    {"IsCloseCombatMode", ""},
    {"SetCloseCombatMode", "true"},
    {"IsAvoidingPlayerCollision", ""},
    {"SetAvoidingPlayerCollision", "true"},
    {"ReloadWeapon", "'reload', false"},
    {"NumOfBulletsToReload", ""},
    {"MarkIdleTargeting", ""},
    {"AimAtObject", "gem, false, -90, 90"},
    {"AimAtPoint", "v, false, -90, 90"},
    {"AimAtPoint", "1, 2, 3, false, -90, 90"},
    {"RequestPath", "v, 0, 0"},
    {"ClearPath", ""},
    {"GetPathfinderStatus", ""},
    {"GetPathLength", ""},
    {"GetPathNode", "0"},
    {"IsPathNodeValid", "0"},
    {"IsPathStraight", "0, -1, 10"},
    {"AlterPointInRandomDirection", "v, 40, false"},
    {"InWalkableArea", ""},
    {"GetCollisionAvoidanceVector", "1.5"},
    {"IsAvoidingNPC", ""},
    {"Fits", "v, 0"},
    {"Fits", "1, 2, 3, 0"},
    {"IsFreeWay", "v, 0, 5, 20, false"},
    {"IsFreeWay", "v, v, 0, 5, 20, false"},
    {"IsDead", ""},
    {"SetDead", ""},
    {"IsDeaf", ""},
    {"SetDeaf", "true"},
    {"GetAnimationTimeByUniid", "0"},
    {"IsIdleAnimation", "false"},
    {"IsSystemAnimation", "false"},
    {"SetProceduralRotation", "0, v"},
    {"SetProceduralRotation", "0, 1, 2, 3"},
    {"SetPlayerCharacter", "false"},
    {"GetActionRange", "0"},
    {"GetNearestFlag", "10, v, 0, 'CFlag', 90, v, 100"},
    {"GetNearestCharacterInActionRange", "0"},
    {"ActivateTestBoxesOnLOS", "v, v"},
    {"ControlPlayerMovement", "v, 0, 0, 0"},
    {"ControlPlayerAction", "0"},
    {"GetCurrentWeapon", ""},
    {"GetCurrentOrQueuedWeapon", ""},
    {"GetLeftHandItem", ""},
    {"GetRightHandItem", ""},
    {"SetShieldObject", "gem"},
    {"GetShieldObject", ""},
    {"TakeItem", "gem, false, -1"},
    {"DropItem", "gem, 0, 0"},
    {"DropItemInPlace", "gem"},
    {"SetCurrentWeapon", "rifle, false"},
    {"SetLOSEndDisplacement", "v"},
    {"SetLOSEndDisplacement", "1, 2, 3"},
    {"GetLOSEndDisplacement", ""},
    {"SetLOSStartDisplacement", "v"},
    {"SetLOSStartDisplacement", "1, 2, 3"},
    {"GetLOSStartDisplacement", ""},
    {"SetVisibilityRangeMultiplier", "1"},
    {"GetVisibilityRangeMultiplier", ""},
    {"IsInVisibleArea", "gem, true"},
    {"TeleportToBeingPosition", "true"},
    {"GetGunBarrelPosition", ""},
    {"GetGunBarrelDirection", ""},
    {"SetShadowBlendMult", "1"},
    {"ChangeMimicry", "'smile', 1, 'pose'"},
    {"CanStartDialog", ""},
    {"BeginDialog", "'talk', 'after', 0"},
    {"EndDialog", ""},
    {"IsDialogActive", ""},
    {"GetSpeechAmplitude", ""},
    {"OnPlayerCutsceneEnd", "0"},
    {"SwitchToControllerMode", "true"},
    {"IsControllerModeEnabled", ""},
    {"FillJumpParameters", "1, 2, 3"},
};

} // namespace characterbindingstest

using namespace characterbindingstest;

// Gives each test two characters, a rifle and a gem, all without a parent and each also a Lua
// global of the same name. The first character records its virtual calls and the second is a plain
// one, so tests use hero to see what arrives and other where real behaviour or a deletion is
// wanted. The objects carry script classes derived from the engine's, which lets a test add Lua
// methods to those without touching the engine classes.
class CharacterBindingsTest : public CharacterBindingsFixture
{
protected:
    void SetUp() override
    {
        // Must come first: it fetches the Lua state into L, which Make uses to push each object.
        CharacterBindingsFixture::SetUp();
        // The three script classes are registered before Make writes their names into the objects
        // and hands those objects to Lua.
        gLua.RegisterClass("CHero", "CBaseCharacterObject");
        gLua.RegisterClass("CGun", "CWeaponObject");
        gLua.RegisterClass("CThing", "CItemObject");
        m_heroTemplate = AddCharacterTemplate(70, "hero_int", false);
        m_rifleTemplate = AddWeaponTemplate(80, "rifle_int", 3, 12, false);
        m_gemTemplate = AddItemTemplate(82, "gem_int");
        // The recorder is a real CBaseCharacterObject underneath, so operations it doesn't
        // override still run the engine's code on it.
        hero = Make(new RecordingHero(), m_heroTemplate, nullptr, "hero", "CHero");
        other = Make(new CBaseCharacterObject(), m_heroTemplate, nullptr, "other", "CHero");
        rifle = Make(new CWeaponObject(), m_rifleTemplate, nullptr, "rifle", "CGun");
        gem = Make(new CItemObject(), m_gemTemplate, nullptr, "gem", "CThing");
        // A shared point for the argument texts. It is one global object, so rows that pass v
        // twice pass the same vector for both parameters.
        Run("v = CVector3:instance(1, 2, 3)");
    }

    RecordingHero* hero = nullptr;
    // Set to null by the test that deletes this character, because the pointer would otherwise
    // refer to freed memory.
    CBaseCharacterObject* other = nullptr;
    CWeaponObject* rifle = nullptr;
    CItemObject* gem = nullptr;
    // Shared by hero, other and the characters that single tests add, so they all start from the
    // same template values.
    CBaseCharacterTemplate* m_heroTemplate = nullptr;
    CWeaponTemplate* m_rifleTemplate = nullptr;
    CItemTemplate* m_gemTemplate = nullptr;
};

// An argument after the last declared one, and a nil self, fail every form before anything
// is called, and leave the stack as it was.
TEST_F(CharacterBindingsTest, EveryFormRefusesAWrongCallBeforeCallingAnything)
{
    // Counts the rows of the table, where an overloaded name has one row per form. Adding or
    // removing a row means changing this number as well.
    EXPECT_EQ(std::size(kCharacterForms), 161u) << "every registered form of the character's functions";
    // Each row makes two failing calls. For SetDeaf they are hero:SetDeaf(true, {}) and
    // CBaseCharacterObject.SetDeaf(nil, true). For an overloaded name the extra table has to fail
    // against the other form too, since the error appears only once no form accepts the arguments.
    for (const CharacterForm& form : kCharacterForms)
        ExpectWrongCallsRefused("CBaseCharacterObject", "hero", form.name, form.arguments);
    // One check after the whole loop is enough, because the record keeps growing until it is
    // taken: a single refused call that got through to a recorded operation would still be in it.
    EXPECT_EQ(hero->TakeCalls(), "");
    // An ordinary call after 322 raised errors, two for each of the 161 rows, shows that the Lua
    // state still works.
    EXPECT_EQ(Eval("hero:GetAIState()"), "0") << "the state stays usable";
}

// Covers wrong types, missing arguments, nil references, overloads with no matching form and badly
// typed assignments. Each script must produce its exact first error line, leave the Lua stack
// level and leave the character as it was.
TEST_F(CharacterBindingsTest, MisusedArgumentsRaiseTheirErrors)
{
    struct Case
    {
        const char* script;
        const char* error;
    };
    // Objects are checked by class as well as by kind: a gem or a character is refused where a
    // weapon is declared. Flags accept numbers and nil but not strings, so 'yes' fails even though
    // Lua itself treats it as true.
    const Case cases[] = {
        {"hero:IsDead(1)", "error in function 'IsDead'."},
        {"hero:ChangeMovementMode('run')", "error in function 'ChangeMovementMode'."},
        {"hero:ChangeMovementMode(5, false, 'yes')", "error in function 'ChangeMovementMode'."},
        {"hero:ChangeMovementMode()", "error in function 'ChangeMovementMode'."},
        {"hero:NPCDrawWeapon(gem)", "error in function 'NPCDrawWeapon'."},
        {"hero:NPCDrawWeapon(other)", "error in function 'NPCDrawWeapon'."},
        {"hero:TakeHealthFromCharacter(gem)", "error in function 'TakeHealthFromCharacter'."},
        {"hero:SetTargettingMode({})", "error in function 'SetTargettingMode'."},
        {"hero:ControlPlayerMovement(v, 0, 0)", "error in function 'ControlPlayerMovement'."},
        // A reference to a point may not be nil; an object argument may.
        {"hero:RotateTowardsVector(nil)", "error (nil passed as reference)"},
        {"hero:SeekSteeringBehaviour(v, true, nil)", "error (nil passed as reference)"},
        {"hero:ControlPlayerMovement(nil, 0, 0, 0)", "error (nil passed as reference)"},
        {"hero:StartDirectionalSingleMovementAnimation('step', nil)", "error (nil passed as reference)"},
        {"hero:AlterPointInRandomDirection(nil)", "error (nil passed as reference)"},
        // Neither form takes two numbers: the report names the function.
        {"hero:AimAtPoint(1, 2)", "error in function 'AimAtPoint'."},
        {"hero:AimAtPoint(v, false, -90, 90, 1)", "error in function 'AimAtPoint'."},
        {"hero:InAttackRange(1)", "error in function 'InAttackRange'."},
        {"hero:WeaponRangeUsage('far')", "error in function 'WeaponRangeUsage'."},
        {"hero:SilentKillNPC(gem, 'quiet')", "error in function 'SilentKillNPC'."},
        // Variables test the value's type.
        {"hero.MovementMode = 'run'", "invalid type in variable assignment."},
        {"hero.NoIdleAnim = 'yes'", "invalid type in variable assignment."},
        {"hero.MovementDir = 5", "invalid type in variable assignment."},
        {"hero.MovementDir = gem", "invalid type in variable assignment."},
    };
    // Taken once before the loop, so a slot leaked by one row would also show in every row after
    // it.
    const int top = lua_gettop(L);
    for (const Case& c : cases)
    {
        // ErrorOf strips the chunk position and keeps the first line, so the expected text doesn't
        // depend on how Lua names the chunk or on the argument details that follow.
        EXPECT_EQ(ErrorOf(c.script), c.error) << c.script;
        EXPECT_EQ(lua_gettop(L), top) << c.script;
    }
    EXPECT_EQ(hero->TakeCalls(), "");
    // Still the starting value: neither the refused assignment of 'run' nor the refused
    // ChangeMovementMode calls changed it.
    EXPECT_EQ(hero->MovementMode, 5);
    EXPECT_EQ(hero->NoIdleAnim, 0);

    // The report goes on with the argument that failed and what was expected.
    EXPECT_EQ(FullErrorOf("hero:IsDead(1)"),
              "error in function 'IsDead'.\n     argument #2 is 'number'; '[no object]' expected.\n");
}

// Runs calls with arguments left out, nil or needing conversion, and compares the text the
// recorder kept. A second table then follows results back to the script.
TEST_F(CharacterBindingsTest, ArgumentsReachTheOperationsWithTheirDefaults)
{
    struct Case
    {
        const char* script;
        const char* calls;
    };
    // Numbers for whole parameters lose their fraction toward zero, so 6.9 becomes 6 and -2.5
    // becomes -2, and they keep their low 32 bits, so 4294967295 arrives as -1. For flags 0 is
    // false, unlike in Lua's own conditions, while 1 and 2 are true. An omitted string arrives as
    // a null pointer, not as empty text.
    const Case cases[] = {
        {"hero:ChangeMovementMode(5)", "ChangeMovementMode 5 0 0"},
        {"hero:ChangeMovementMode(6.9, 1, 0)", "ChangeMovementMode 6 1 0"},
        {"hero:ChangeMovementMode(-2.5, nil, true)", "ChangeMovementMode -2 0 1"},
        {"hero:ChangeMovementMode(4294967295, false, 2)", "ChangeMovementMode -1 0 1"},
        {"hero:SetTargettingMode('shoot')", "SetTargettingMode shoot 0.2"},
        {"hero:SetTargettingMode(nil, 1.5)", "SetTargettingMode <null> 1.5"},
        {"hero:NPCDrawWeapon(rifle)", "NPCDrawWeapon rifle <null>"},
        {"hero:NPCDrawWeapon(nil, 'draw')", "NPCDrawWeapon <none> draw"},
        {"hero:ControlPlayerMovement(CVector3:instance(1, 2, 3), 0.5, -0.25, 7.9)",
         "ControlPlayerMovement 1 2 3 0.5 -0.25 7"},
        {"hero:ControlPlayerAction(3)", "ControlPlayerAction 3"},
        {"hero:SetCurrentWeapon(rifle)", "SetCurrentWeapon rifle 0"},
        {"hero:SetCurrentWeapon(nil, 1)", "SetCurrentWeapon <none> 1"},
        {"hero:ClearPath() hero:DisableFlying()", "ClearPath; DisableFlying"},
    };
    for (const Case& c : cases)
    {
        Run(c.script);
        // The comparison is exact, so a row also fails when the operation is reached twice or
        // another recorded operation runs along with it.
        EXPECT_EQ(hero->TakeCalls(), c.calls) << c.script;
    }

    // Results: true as 1, false as nil, numbers as they are.
    struct Answer
    {
        const char* expression;
        const char* value;
        const char* calls;
    };
    // The third column repeats the recorded call, so a right answer counts only if it came from
    // the operation itself and with the right arguments.
    const Answer answers[] = {
        {"hero:NPCDrawWeapon(rifle)", "1", "NPCDrawWeapon rifle <null>"},
        {"hero:NPCDrawWeapon(nil)", "nil", "NPCDrawWeapon <none> <null>"},
        {"hero:IsFlying()", "1", "IsFlying"},
        {"hero:IsSpecialControllerMode()", "nil", "IsSpecialControllerMode"},
        {"hero:GetActionRange(2)", "2.5", "GetActionRange 2"},
        {"hero:FillActionSphereList(1, 7.5)", "3", "FillActionSphereList 1 7.5"},
        {"hero:GetAnimationTimeByUniid(4)", "1.25", "GetAnimationTimeByUniid 4"},
    };
    for (const Answer& a : answers)
    {
        // The expression is evaluated before the record is taken, and Eval runs it once, so one
        // call in the text means one call in the engine.
        EXPECT_EQ(Eval(a.expression), a.value) << a.expression;
        EXPECT_EQ(hero->TakeCalls(), a.calls) << a.expression;
    }
}

// What a call leaves of a character's movement, aim, action and path state, as text.
std::string StateOf(CBaseCharacterObject* character)
{
    // Built as one string of 47 numbers in a fixed order: 16 from the matrix, 21 from seven
    // vectors and 10 single values. Two characters match when the strings are equal. A member that
    // a tested function changes must be added here, or a difference in it goes unseen.
    std::string text;
    // Captures text by reference so that each value lands in the same string. The space after
    // every number keeps neighbours apart, so 1 followed by 23 can't look like 12 followed by 3.
    auto add = [&text](double value) { text += Figure(value) + " "; };
    // The whole matrix is included, so a call that turns or moves the character shows up even if
    // it leaves the aim and action fields alone.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            add(character->renderMatrix.m[row][column]);
    for (const CVector3* v :
         {&character->MovementDir, &character->TargettingState.TargetAim,
          &character->TargettingState.CurrentAim, &character->LastVelocity, &character->DesiredMovement,
          &character->PathTarget, &character->AlignEndOffset})
    {
        add(v->x);
        add(v->y);
        add(v->z);
    }
    add(character->TargettingState.AimKind);
    // Game times are turned into plain numbers first, so they go through the same formatting as
    // everything else.
    add(character->TargettingState.AimTime.tonumber());
    add(character->NPCAction);
    add(character->NPCActionDuration);
    add(character->AlignTargetYaw);
    add(character->AlignFlags);
    add(character->PathfinderStatus);
    add(character->PathRequestParam1);
    add(character->PathRequestParam2);
    add(character->AnimationBlockerEnd.tonumber());
    return text;
}

// A call that leaves out optional arguments, or gives the point as three numbers, does what
// the call with every argument spelled out does: the same answer and the same state, for
// twins standing at the same place at the same still moment with the same random draws.
TEST_F(CharacterBindingsTest, ShortFormsDoWhatTheFullFormsDo)
{
    struct Case
    {
        const char* shortForm;
        const char* fullForm;
    };
    // Each pair is the text after the colon, called on a fresh character. The second row leaves
    // out nothing but gives the point as three numbers and the flag as 1, which must equal a
    // CVector3 and true.
    const Case cases[] = {
        {"AimAtPoint(4, 5, 6)", "AimAtPoint(CVector3:instance(4, 5, 6), false, -90, 90)"},
        {"AimAtPoint(4, 5, 6, 1, -45, 30)", "AimAtPoint(CVector3:instance(4, 5, 6), true, -45, 30)"},
        {"AimAtObject(gem)", "AimAtObject(gem, false, -90, 90)"},
        {"RotateTowardsVector(v)", "RotateTowardsVector(v, 0.01, false, -1)"},
        {"RotateTowardsPoint(v)", "RotateTowardsPoint(v, 0.01, false, -1)"},
        {"MoveIntoDirection(v)", "MoveIntoDirection(v, true, true)"},
        {"SeekSteeringBehaviour(v, true, v)", "SeekSteeringBehaviour(v, true, v, false, false)"},
        {"InAttackRange(gem)", "InAttackRange(gem, false)"},
        {"InAttackRange(v)", "InAttackRange(v, false, nil)"},
        {"PerformAttack(gem)", "PerformAttack(gem, nil, false)"},
        {"NPCSimpleAnimation('wave')", "NPCSimpleAnimation('wave', 0, -1, -1)"},
        {"NPCSimpleAlign(v, 10, 1)", "NPCSimpleAlign(v, 10, 1, false, true, true, nil)"},
        {"IsPathStraight()", "IsPathStraight(0, -1, 10)"},
        {"IsFreeWay(v)", "IsFreeWay(v, 0, 5, 20, false)"},
        {"Fits(v)", "Fits(v, 0)"},
        {"IsIdleAnimation()", "IsIdleAnimation(false)"},
    };
    // The clock is paused and set to a fixed 100 because StateOf includes times such as AimTime
    // and AnimationBlockerEnd. If time moved between the two calls, equal behaviour could still
    // give different texts.
    gGlobalTimer.SetPauseState(1);
    // Kept so that the shared timer can be put back for whatever runs after this test.
    const CGameTime saved = gGlobalTimer.GetGameTime();
    gGlobalTimer.SetGameTime(CGameTime(100.0), false);
    // Runs on across all rows, giving twin0 to twin31 for the 16 pairs. Each name is also a Lua
    // global, so a repeated one would replace the earlier character there.
    int index = 0;
    for (const Case& c : cases)
    {
        // Holds the number of returned values followed by the first one. This separates a function
        // that returns nothing, "0 nil", from one that returns nil, "1 nil", which tostring alone
        // would show alike.
        std::string answers[2];
        std::string states[2];
        const char* forms[2] = {c.shortForm, c.fullForm};
        for (int twin = 0; twin < 2; ++twin)
        {
            const std::string name = "twin" + std::to_string(index++);
            // A new character for each call, because a call may leave an aim, an action or a path
            // request behind that would colour the next one.
            auto* character =
                Make(new CBaseCharacterObject(), m_heroTemplate, nullptr, name.c_str(), "CHero");
            character->SetPosition(10.0f, 0.0f, 20.0f);
            // Three points with a right-angled turn: 20 units along x, then 20 along z. This gives
            // IsPathStraight a real path to judge, starting where the character stands.
            character->PathPoints = {
                {10.0f, 0.0f, 20.0f, 0}, {30.0f, 0.0f, 20.0f, 0}, {30.0f, 0.0f, 40.0f, 0}};
            // Seeded after the character is set up and right before the call, so draws made while
            // creating it, or by the first twin's call, don't shift the numbers the second twin
            // gets.
            platform::CrtSrand(1);
            // How many values the call gives, and the first.
            answers[twin] = Eval("(function(...) return select('#', ...) .. ' ' .. tostring((...)) end)(" +
                                 name + ":" + forms[twin] + ")");
            // Read after the call has run, so it shows what the call left behind and not the
            // starting state.
            states[twin] = StateOf(character);
        }
        EXPECT_EQ(answers[0], answers[1]) << c.shortForm << " / " << c.fullForm;
        // Compared apart from the answers, since many of these functions do their work on the
        // character and return little that could reveal a wrong default.
        EXPECT_EQ(states[0], states[1]) << c.shortForm << " / " << c.fullForm;
    }
    // The time is restored while the clock is still paused, and only then does it run again. The
    // checks above are EXPECT and not ASSERT, so a failed row doesn't skip this restoring.
    gGlobalTimer.SetGameTime(saved, false);
    gGlobalTimer.SetPauseState(0);
}

// The flags and variables read and write the character's members themselves.
TEST_F(CharacterBindingsTest, VariablesAndFlagsReachTheMembers)
{
    struct Case
    {
        const char* script;
        const char* expression;
        const char* value;
    };
    // All rows work on the same hero in order, so those that read a starting value must stay ahead
    // of those that change it: close combat reads nil, then 1 after being set, then nil again.
    // Flags are normalised on the way back, so NoHitAnim set to 2 reads 1.
    const Case cases[] = {
        {"", "hero.MovementMode", "5"},
        {"hero.MovementMode = 3.9", "hero.MovementMode", "3"},
        {"hero.NoIdleAnim = true", "hero.NoIdleAnim", "1"},
        {"hero.NoIdleAnim = 0", "hero.NoIdleAnim", "nil"},
        {"hero.NoHitAnim = 2", "hero.NoHitAnim", "1"},
        {"hero.NoHitAnim = nil", "hero.NoHitAnim", "nil"},
        {"hero.InfiniteAmmo = false", "hero.InfiniteAmmo", "nil"},
        {"hero.NoiseRangeMultiplier = 2.5", "hero.NoiseRangeMultiplier", "2.5"},
        {"hero.MovementDir = CVector3:instance(4, 5, 6)", "hero.MovementDir.y", "5"},
        {"", "hero.IsOnCharactersList", "1"},
        {"", "hero.IsOnPlayerCharactersList", "nil"},
        {"", "(hero.Characters_next or hero.Characters_prev).Name", "other"},
        {"", "hero.PlayerCharacters_next", "nil"},
        {"", "hero:IsCloseCombatMode()", "nil"},
        {"hero:SetCloseCombatMode(1)", "hero:IsCloseCombatMode()", "1"},
        {"hero:SetCloseCombatMode(0)", "hero:IsCloseCombatMode()", "nil"},
        {"", "hero:IsAvoidingPlayerCollision()", "1"},
        {"hero:SetAvoidingPlayerCollision(false)", "hero:IsAvoidingPlayerCollision()", "nil"},
        {"hero:SetAutoDisableCharacterDoll(nil)", "hero:IsAutoDisableCharacterDoll()", "nil"},
        {"hero:SetDeaf(true)", "hero:IsDeaf()", "1"},
        {"", "hero:IsOnGround()", "nil"},
    };
    for (const Case& c : cases)
    {
        Run(c.script);
        EXPECT_EQ(Eval(c.expression), c.value) << c.script << " / " << c.expression;
    }
    // Reading the members directly rules out a setter and getter that merely agree with each other
    // somewhere outside the character.
    EXPECT_EQ(hero->MovementMode, 3);
    EXPECT_EQ(hero->NoiseRangeMultiplier, 2.5f);
    // Close combat and player avoidance are bits of one field, so each is tested with its own
    // mask.
    EXPECT_EQ(hero->CharacterFlags & CBaseCharacterObject::kCloseCombatMode, 0);
    EXPECT_EQ(hero->CharacterFlags & CBaseCharacterObject::kAvoidingPlayerCollision, 0);
    EXPECT_EQ(hero->AutoDisableCharacterDoll, 0);
    EXPECT_EQ(hero->MovementDir.z, 6.0f);

    // Changed from the C++ side this time, to show that the getter reads the member at the moment
    // of the call. The bit is added with |=, which leaves the other motion flags alone.
    hero->MotionFlags |= CBaseCharacterObject::kOnGround;
    EXPECT_EQ(Eval("hero:IsOnGround()"), "1");
    hero->Dead = 1;
    EXPECT_EQ(Eval("hero:IsDead()"), "1");

    // MovementDir reads as a reference into the character.
    Run("direction = hero.MovementDir");
    // Done after the script fetched direction. The script then sees 7 and not the 4 assigned
    // earlier, which it could not if it held a copy.
    hero->MovementDir.x = 7.0f;
    EXPECT_EQ(Eval("direction.x"), "7");
}

// Objects the scripts never held before arrive under their own script class.
TEST_F(CharacterBindingsTest, ObjectResultsArriveUnderTheirOwnScriptClass)
{
    // Each script class gets its own Kind, so the answer names the class an object arrived under:
    // a pistol pushed as anything but CGun could not answer "gun pistol".
    Run("function CGun:Kind() return 'gun ' .. self.Name end "
        "function CThing:Kind() return 'thing ' .. self.Name end "
        "function CHero:Kind() return 'hero ' .. self.Name end");
    // Placed with Place and not Make, since Make would push the object to Lua itself and the
    // getters would no longer be the first to do so.
    auto* pistol = Place(new CWeaponObject(), m_rifleTemplate, other, "pistol");
    // The script class is written before any getter runs, because the object's first arrival in
    // Lua is what the test examines.
    CTextProperty::AssignText(pistol->LUA_class, "CGun");
    auto* stone = Place(new CItemObject(), m_gemTemplate, other, "stone");
    CTextProperty::AssignText(stone->LUA_class, "CThing");
    auto* third = Place(new CBaseCharacterObject(), m_heroTemplate, nullptr, "third");
    CTextProperty::AssignText(third->LUA_class, "CHero");
    // The pistol is both current weapon and right-hand item, and the stone is both left-hand item
    // and shield. The later getter of each pair therefore meets an object Lua already knows and
    // must give the same class.
    other->CurrentWeapon.Attach(pistol);
    other->LeftHandItem.Attach(stone);
    other->RightHandItem.Attach(pistol);
    other->ShieldObject.Attach(stone);
    // The test needs third to be a direct neighbour of other in the character list, on either
    // side. It is an ASSERT because the variable name chosen next would otherwise point at the
    // wrong character.
    ASSERT_TRUE(AsBaseCharacter(third->Characters_prev) == other ||
                AsBaseCharacter(other->Characters_prev) == third);
    // Picks the side on which third sits, so the test holds whether new characters join the list
    // at its front or at its end.
    const char* const thirdFromOther =
        AsBaseCharacter(third->Characters_prev) == other ? "Characters_next" : "Characters_prev";
    struct Case
    {
        // A std::string and not a plain pointer, because one expression is put together at run
        // time from the chosen neighbour name.
        std::string expression;
        const char* value;
    };
    const Case cases[] = {
        {"other:GetCurrentWeapon():Kind()", "gun pistol"},
        {"other:GetCurrentOrQueuedWeapon():Kind()", "gun pistol"},
        {"other:GetLeftHandItem():Kind()", "thing stone"},
        {"other:GetRightHandItem():Kind()", "gun pistol"},
        {"other:GetShieldObject():Kind()", "thing stone"},
        {std::string("other.") + thirdFromOther + ":Kind()", "hero third"},
        {"hero:GetCurrentWeapon()", "nil"},
        {"hero:GetShieldObject()", "nil"},
        {"hero.PlayerCharacters_prev", "nil"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
    // The getters that return objects go through the same checks as the other functions: one
    // argument too many and a nil self are both refused.
    EXPECT_EQ(ErrorOf("other:GetShieldObject(1)"), "error in function 'GetShieldObject'.");
    EXPECT_EQ(ErrorOf("CBaseCharacterObject.GetLeftHandItem(nil)"),
              "invalid 'self' in function 'GetLeftHandItem'");
}

// The barrel position is the script's copy; the line-of-sight displacement a reference.
TEST_F(CharacterBindingsTest, CopiesStayAndReferencesFollowTheCharacter)
{
    // All four values are fetched before anything changes, so later reads tell a copy from a
    // reference.
    Run("barrel = hero:GetGunBarrelPosition() los = hero:GetLOSEndDisplacement() "
        "eye = hero:GetLOSStartDisplacement() avoid = hero:GetCollisionAvoidanceVector(1.5)");
    // All three coordinates are kept as text, so a copy that followed the character along just one
    // axis would still be noticed.
    const std::string before = Eval("barrel.x") + " " + Eval("barrel.y") + " " + Eval("barrel.z");
    hero->Teleport(CVector3(40.0f, 50.0f, 60.0f), CVector3(0.0f, 0.0f, 0.0f));
    hero->SetLOSEndDisplacement(1.0f, 2.0f, 3.0f);
    hero->SetLOSStartDisplacement(CVector3(0.0f, 4.0f, 0.0f));
    EXPECT_EQ(Eval("barrel.x") + " " + Eval("barrel.y") + " " + Eval("barrel.z"), before);
    // Proves that the barrel really moved with the teleport. Without this, the unchanged copy
    // above could just mean that nothing had happened.
    EXPECT_NE(Eval("hero:GetGunBarrelPosition().x"), Eval("barrel.x"));
    // los was fetched before the displacement was set from C++, so reading 3 here means it refers
    // to the character's own vector.
    EXPECT_EQ(Eval("los.z"), "3");
    EXPECT_EQ(Eval("eye.y"), "4");
    EXPECT_EQ(Eval("type(avoid)"), "userdata");

    // Setting through the scripts reaches the same member.
    Run("hero:SetLOSEndDisplacement(7, 8, 9) hero:SetLOSStartDisplacement(CVector3:instance(5, 0, 0))");
    EXPECT_EQ(Eval("los.x"), "7");
    EXPECT_EQ(Eval("eye.x"), "5");
    // Read from C++ to close the circle: the script's three numbers ended up in the member that
    // los refers to.
    EXPECT_EQ(hero->GetLOSEndDisplacement().y, 8.0f);
}

// A path point outside the path is nil; inside it is a copy that outlives the path.
TEST_F(CharacterBindingsTest, PathPointsAreNilOutsideThePathAndCopiesInside)
{
    // The hero has no path yet, so even index 0 is outside it.
    for (const char* index : {"-1", "0", "1", "2147483647"})
        EXPECT_EQ(Eval(std::string("hero:GetPathNode(") + index + ")"), "nil") << index;

    // Two points make 0 and 1 the valid indexes, and 2 the first one past the end.
    hero->PathPoints = {{1.0f, 2.0f, 3.0f, 0}, {4.0f, 5.0f, 6.0f, 1}};
    hero->PathfinderStatus = 3;
    // 4294967298 is 2^32 + 2, so its low 32 bits give 2, which lies just past the last point.
    for (const char* index : {"-1", "2", "-2147483648", "4294967298"})
        EXPECT_EQ(Eval(std::string("hero:GetPathNode(") + index + ")"), "nil") << index;
    // Numbers keep their low 32 bits: 2^32 is point 0.
    EXPECT_EQ(Eval("hero:GetPathNode(4294967296).z"), "3");
    EXPECT_EQ(Eval("hero:GetPathLength()"), "2");
    EXPECT_EQ(Eval("hero:GetPathfinderStatus()"), "3");
    // 1.9 is cut down to index 1, so second is the point whose z is 6.
    Run("first = hero:GetPathNode(0) second = hero:GetPathNode(1.9)");
    EXPECT_EQ(Eval("first.x .. ' ' .. first.y .. ' ' .. first.z"), "1 2 3");
    EXPECT_EQ(Eval("second.z"), "6");

    // The script's copies stay when the path changes or goes.
    hero->PathPoints[0].x = 100.0f;
    EXPECT_EQ(Eval("first.x"), "1");
    // The class is named explicitly because the recorder's override would just note the call and
    // leave the points in place.
    hero->CBaseCharacterObject::ClearPath();
    EXPECT_TRUE(hero->PathPoints.empty());
    // These values came from points that no longer exist, so the script can only be reading its
    // own copies.
    EXPECT_EQ(Eval("first.y .. ' ' .. second.x"), "2 4");
    EXPECT_EQ(Eval("hero:GetPathNode(0)"), "nil");
}

// A script keeps the character it was given; once deleted it answers with errors.
TEST_F(CharacterBindingsTest, ScriptsHoldingADeletedCharacterGetErrors)
{
    // A second Lua name for the same character, so the test goes through a reference that a script
    // stored itself and not through the global made in SetUp.
    Run("held = other");
    gObjectManager->DeleteObject(other);
    other = nullptr;
    const int top = lua_gettop(L);
    // The error has the same wording as for a nil self, so a script handles a deleted character
    // and a missing one alike. The calls cover a plain function, an overloaded one and one that
    // returns a point.
    EXPECT_EQ(ErrorOf("return held:IsDead()"), "invalid 'self' in function 'IsDead'");
    EXPECT_EQ(ErrorOf("return held:AimAtPoint(1, 2, 3)"), "invalid 'self' in function 'AimAtPoint'");
    EXPECT_EQ(ErrorOf("return held:GetPathNode(0)"), "invalid 'self' in function 'GetPathNode'");
    // The leading return is needed because Lua doesn't accept a bare field access as a statement.
    // The assignment after it needs none, and both report the variable by name.
    EXPECT_EQ(ErrorOf("return held.MovementMode"), "invalid 'self' in accessing variable 'MovementMode'");
    EXPECT_EQ(ErrorOf("held.MovementDir = v"), "invalid 'self' in accessing variable 'MovementDir'");
    // Here the deleted character is an argument and not self, so the failure is reported as a
    // wrong argument of the function called on the living hero.
    EXPECT_EQ(ErrorOf("hero:TakeHealthFromCharacter(held)"), "error in function 'TakeHealthFromCharacter'.");
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(hero->TakeCalls(), "");
}
