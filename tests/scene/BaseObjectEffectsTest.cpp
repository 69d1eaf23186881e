// What objects do with the world around them: special effects started, stopped and sent
// events, hits and waves as script events, noise heard by characters, script calls for
// the characters in range, the neutral physics hooks, mounting, object sets and the
// deletion clean-up.
#include "../script/ScriptHostFixture.h"

#include "characters/BaseCharacterObject.h"
#include "core/DynArray.h"
#include "core/GlobalTimer.h"
#include "core/NamePool.h"
#include "effects/EffectElement.h"
#include "effects/SceneEffects.h"
#include "effects/SpecialEffect.h"
#include "mesh/MeshObject.h"
#include "mesh/SceneCharacters.h"
#include "scene/BaseTemplate.h"
#include "scene/LOSData.h"
#include "scene/NeighbourhoodHost.h"
#include "scene/ObjectSetManager.h"
#include "scene/PhysicsDoll.h"
#include "scene/PreciseHit.h"
#include "scene/SpecialEffectHost.h"
#include "scene/TimerCallList.h"
#include "world/PhysicsWorld.h"
#include "world/SceneWorld.h"
#include "world/TestBoxObject.h"
#include "world/WorldObjectLists.h"

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

// A character that writes down what it hears and which deletions it is told of.
class ListeningCharacter : public CBaseCharacterObject
{
public:
    // One call of HearNoise as the tests need it: the position and the first float of the call are
    // not kept.
    struct Heard
    {
        int32_t kind;
        float weight;
        CBaseObject* source;
        bool loudest;
    };

    void HearNoise(int32_t kind, const CVector3&, float, float weight, CBaseObject* source,
                   bool loudest) override
    {
        // The entry is written before the callback runs, so a reaction that deletes other
        // characters cannot lose or disturb the record of this call.
        heard.push_back({kind, weight, source, loudest});
        if (onHear)
            onHear();
    }
    void OnObjectDeleted(CBaseObject* object) override
    {
        deleted.push_back(object);
        // Running the callback from inside the notification lets a test sample other state at the
        // very moment this character is told, and so check the order of the clean-up.
        if (onDeleted)
            onDeleted();
    }

    std::vector<Heard> heard;
    std::vector<CBaseObject*> deleted;
    std::function<void()> onHear;
    std::function<void()> onDeleted;
};

// An element that writes down the end events it is sent.
class RecordingElement : public CEffectElement
{
public:
    // Only records the id and does not call the base handler. An element that gets the same event
    // twice shows two entries, which is why the tests compare the whole vector.
    void OnEndEvent(const CGameTime&, int32_t eventId) override { events.push_back(eventId); }
    std::vector<int32_t> events;
};

// Adds listening characters to the script host fixture. They are raw pointers owned by the
// characters vector. DropCharacter is the one place that deletes them, whether a test calls it or
// TearDown does.
class BaseObjectEffectsTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        // World placements of the tests are the positions they give.
        root.Position = Vector(0.0f, 0.0f, 0.0f, 1.0f);
        // The matrices and their inverses are set together, because a root with one changed and
        // the other stale would turn positions differently on the way to world space and back.
        root.locationMatrix = root.renderMatrix = Matrix::IDENTITY;
        root.inverseLocationMatrix = root.inverseRenderMatrix = Matrix::IDENTITY;
    }

    void TearDown() override
    {
        // Tests point this global at a CPreciseHit on their own stack and may leave it so. It is
        // cleared first, before any clean-up code could follow it to a record that is gone.
        gCurrentPreciseHit = nullptr;
        // DropCharacter erases its argument from the vector, so each pass shortens it and the loop
        // ends. It runs before the base TearDown because the characters still hang on root and the
        // manager.
        while (!characters.empty())
            DropCharacter(characters.back());
        ScriptHostFixture::TearDown();
    }

    // A character at (x, y, z) on the Characters list, filed in the world grid.
    ListeningCharacter* MakeCharacter(int32_t id, float x, float y, float z)
    {
        // Owned by the characters vector from the push_back below; callers must not delete the
        // result themselves.
        auto* character = new ListeningCharacter();
        character->SetID(id);
        std::snprintf(character->Name, sizeof(character->Name), "Npc%d", id);
        character->belongsTo = &root;
        // Appends to root's child list by hand: the old tail becomes prev, and either that tail's
        // next or, in an empty list, objfirst is set to the new character. Only then may objlast
        // move on.
        character->prev = root.objlast;
        (root.objlast ? root.objlast->next : root.objfirst) = character;
        root.objlast = character;
        // The position has to be set before the box is asked for, since the grid files the
        // character by its global box. Filed earlier, it would lie in the squares of its old
        // place.
        character->SetPosition(x, y, z);
        CBoundingBox box;
        character->GetGlobalBoundingBox(box);
        SceneTerrain(manager).UpdateObjectInGrid(character, box, true);
        AddToCharactersList(manager, character);
        characters.push_back(character);
        return character;
    }

    // Takes the pointer by value, so characters.back() may be passed although the vector shrinks
    // at once. The order matters: out of the vector, out of the scene, then freed. That also lets
    // a reaction call it in mid-test without TearDown deleting the character a second time.
    void DropCharacter(ListeningCharacter* character)
    {
        std::erase(characters, character);
        Unlink(character);
        delete character;
    }

    std::vector<ListeningCharacter*> characters;
};

// --- Special effects ---------------------------------------------------------------------------

TEST_F(BaseObjectEffectsTest, EffectsStartOnlyWhereTheyMayBeSeen)
{
    // The object is not on the visible list yet. With the fourth argument true that is enough to
    // keep the effect from starting, and the list stays empty.
    auto object = MakeObject(30, "Torch");
    object->StartSpecialEffect("fire", 2.0f, nullptr, true, false, nullptr);
    EXPECT_EQ(SceneEffects(manager).SpecialEffects_first, nullptr);

    // Nothing but the visible list changes between the two calls, so the effect that now appears
    // is owed to visibility alone.
    manager.AddToVisibleList(object.get());
    object->StartSpecialEffect("fire", 2.0f, nullptr, true, false, nullptr);
    CSpecialEffect* effect = SceneEffects(manager).SpecialEffects_first;
    ASSERT_NE(effect, nullptr);
    EXPECT_STREQ(effect->GetName(), "fire");
    // Endless, its elements updated 2 s ahead, on the object; started, but playing nothing.
    EXPECT_NEAR(effect->EffectEndTime.TimeDifference(gGlobalTimer.GetGameTime()), kEffectEndless, 60.0);
    EXPECT_FLOAT_EQ(effect->ElementTimeOffset, 2.0f);
    EXPECT_EQ(effect->GetSource(), object.get());
    EXPECT_TRUE(effect->Started);
    EXPECT_FALSE(effect->Active);
    // Neither a hit nor a matrix was passed, and the fifth argument is false, so the effect's own
    // hit record stays empty.
    EXPECT_FALSE(effect->Hit.Hit);
    EXPECT_EQ(effect->Hit.HitObject, nullptr);

    // A nameless effect does not start and is not kept.
    object->StartSpecialEffect("", 1.0f, nullptr, false, false, nullptr);
    // The last entry is still the first effect, so the second call has added nothing behind it.
    EXPECT_EQ(SceneEffects(manager).SpecialEffects_last, effect);
    delete effect;
    manager.RemoveFromVisibleList(object.get());
    Unlink(object.get());
}

// Checks which hit record an effect takes over. The object is never put on the visible list here:
// with the fourth argument false the effect starts all the same, unlike in the test above.
TEST_F(BaseObjectEffectsTest, EffectPlacementFollowsTheHitChoice)
{
    // Each matrix gets its own x offset: 5 and 6 in the current hit, 9 and 10 in the given one, 7
    // in the loose matrix. The number found in the effect therefore tells where it came from.
    CPreciseHit current;
    current.Hit = true;
    current.HitMatrix.m[3][0] = 5.0f;
    current.HitNormalMatrix.m[3][0] = 6.0f;
    sPreciseHitWrp given;
    given.Hit = true;
    given.HitMatrix.m[3][0] = 9.0f;
    given.HitNormalMatrix.m[3][0] = 10.0f;
    // The word override is special only after a member function's declarator, so it is a legal
    // variable name here.
    Matrix override = Matrix::IDENTITY;
    override.m[3][0] = 7.0f;

    // The order of choice: a given hit beats all else; then the current hit, taken as it is if
    // useCurrent is set; else the current hit with the matrix in place of its own. Without any hit
    // the matrix alone is ignored and the record stays empty.
    struct Case
    {
        const char* label;
        bool withGiven;
        bool withCurrent;
        bool useCurrent;
        bool withMatrix;
        bool expectHit;
        float expectX;
        float expectNormalX;
    };
    const Case cases[] = {
        {"given wins", true, true, true, true, true, 9.0f, 10.0f},
        {"current copied", false, true, true, true, true, 5.0f, 6.0f},
        {"current moved to matrix", false, true, false, true, true, 7.0f, 6.0f},
        {"current unused", false, true, false, false, false, 0.0f, 0.0f},
        {"no current", false, false, true, true, false, 0.0f, 0.0f},
    };
    auto object = MakeObject(31, "Target");
    for (const Case& c : cases)
    {
        // For "current moved to matrix" the copy of the current hit gets x 7 from the matrix,
        // while its normal matrix keeps the 6 of the current hit.
        gCurrentPreciseHit = c.withCurrent ? &current : nullptr;
        object->StartSpecialEffect("spark", 0.0f, c.withGiven ? &given : nullptr, false, c.useCurrent,
                                   c.withMatrix ? &override : nullptr);
        CSpecialEffect* effect = SceneEffects(manager).SpecialEffects_last;
        ASSERT_NE(effect, nullptr) << c.label;
        EXPECT_EQ(effect->Hit.Hit, c.expectHit) << c.label;
        EXPECT_FLOAT_EQ(effect->Hit.HitMatrix.m[3][0], c.expectX) << c.label;
        EXPECT_FLOAT_EQ(effect->Hit.HitNormalMatrix.m[3][0], c.expectNormalX) << c.label;
        // Each round deletes its effect, so that the next one is judged on the effect it started
        // itself.
        delete effect;
    }
    // The current hit itself is never changed by a matrix.
    EXPECT_FLOAT_EQ(current.HitMatrix.m[3][0], 5.0f);
    Unlink(object.get());
}

TEST_F(BaseObjectEffectsTest, StopAndEventsReachOnlyTheObjectsEffects)
{
    auto mine = MakeObject(32, "Mine");
    auto other = MakeObject(33, "Other");
    // Both effects live on the stack, so they must be taken off the manager's list before the test
    // returns.
    CSpecialEffect aimed;
    aimed.SetParticipants(mine.get(), nullptr, nullptr);
    auto* aimedElement = new RecordingElement();
    aimedElement->Register(&aimed);
    CSpecialEffect foreign;
    foreign.SetParticipants(other.get(), nullptr, nullptr);
    // The foreign effect names the object only as the struck one: it is not the object's.
    foreign.Hit.HitObject = mine.get();
    auto* foreignElement = new RecordingElement();
    foreignElement->Register(&foreign);
    SceneEffects(manager).AddToSpecialEffectsList(&aimed);
    SceneEffects(manager).AddToSpecialEffectsList(&foreign);

    // A null name is accepted and sends nothing.
    mine->SendEventToSpecialEffects(nullptr);
    EXPECT_TRUE(aimedElement->events.empty());
    // Sent in any case, the event is the name in capitals, as elements enter theirs.
    mine->SendEventToSpecialEffects("End_Fire");
    // The id is looked up from the capital form. Comparing the whole vector also shows that the
    // event arrived exactly once.
    const int32_t id = gNamePool.AddName("END_FIRE");
    EXPECT_EQ(aimedElement->events, std::vector<int32_t>{id});
    EXPECT_TRUE(foreignElement->events.empty());

    // Stopping finishes the elements of the effect whose source is this object; the foreign
    // element stays as it was registered.
    mine->StopSpecialEffects();
    EXPECT_EQ(aimedElement->State, CEffectElement::kFinished);
    EXPECT_EQ(foreignElement->State, CEffectElement::kRegistered);

    // The reporting switch is global, so it is on for this one send only. The console is emptied
    // first so that the count below covers nothing older.
    gReportSpecialEffectEvents = true;
    console.TakeLines();
    mine->SendEventToSpecialEffects("END_FIRE");
    gReportSpecialEffectEvents = false;
    const std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_EQ(ScriptConsole::Count(lines, "[SPECIAL_EFFECTS] << END_FIRE ("), 1);
    for (const ConsoleLine& line : lines)
    {
        if (line.text.find("[SPECIAL_EFFECTS]") != std::string::npos)
        {
            EXPECT_EQ(line.colour, COLOR_GREEN);
            // The last four characters are compared. Taking size() - 4 cannot wrap around, because
            // a line that reached this point contains the 17-character tag.
            EXPECT_EQ(line.text.substr(line.text.size() - 4), " (c)");
        }
    }
    SceneEffects(manager).RemoveFromSpecialEffectsList(&aimed);
    SceneEffects(manager).RemoveFromSpecialEffectsList(&foreign);
    Unlink(mine.get());
    Unlink(other.get());
}

TEST_F(BaseObjectEffectsTest, HitMatricesFallBackToTheGlobalCentre)
{
    // No current hit is set at this point, so both getters have to build their answer from the
    // object: no turn or scale, and its global centre in row 3.
    auto object = MakeObject(34, "Struck");
    object->SetPosition(3.0f, 4.0f, 5.0f);
    for (bool second : {false, true})
    {
        // Both getters are held to the same fallback; they differ only once there is a hit to
        // read.
        const Matrix matrix = second ? object->GetCurrentHitTMatrix() : object->GetCurrentHitMatrix();
        EXPECT_FLOAT_EQ(matrix.m[0][0], 1.0f);
        EXPECT_FLOAT_EQ(matrix.m[3][0], 3.0f);
        EXPECT_FLOAT_EQ(matrix.m[3][1], 4.0f);
        EXPECT_FLOAT_EQ(matrix.m[3][2], 5.0f);
    }
    // The two matrices carry 11 and 22 where the object's own centre has 4, so each result below
    // names its source: the hit matrix, the normal matrix or the fallback.
    CPreciseHit hit;
    hit.HitMatrix.m[3][1] = 11.0f;
    hit.HitNormalMatrix.m[3][1] = 22.0f;
    gCurrentPreciseHit = &hit;
    // A record of no hit still falls back; a hit, or a struck object, gives its matrices.
    EXPECT_FLOAT_EQ(object->GetCurrentHitMatrix().m[3][1], 4.0f);
    hit.Hit = true;
    EXPECT_FLOAT_EQ(object->GetCurrentHitMatrix().m[3][1], 11.0f);
    EXPECT_FLOAT_EQ(object->GetCurrentHitTMatrix().m[3][1], 22.0f);
    hit.Hit = false;
    // Hit is false again, and the struck object alone is enough to make the record count.
    hit.HitObject = object.get();
    EXPECT_FLOAT_EQ(object->GetCurrentHitTMatrix().m[3][1], 22.0f);
    Unlink(object.get());
}

// --- Hits ----------------------------------------------------------------------------------

TEST_F(BaseObjectEffectsTest, HitsRaiseTheirEventsWithTheirArguments)
{
    // The class is registered before the script runs, because the script adds its handlers to the
    // class table.
    gLua.RegisterClass("CVictim", "CBaseObject");
    // The describe helper writes the argument count first, taken with select('#'), so that nil
    // arguments count too: a missing attacker reads "4:nil,0,4,0,". Objects are written as obj and
    // their id, which makes the whole call one comparable string.
    Run("log = '' "
        "local function describe(...) "
        "  local out = select('#', ...) .. ':' "
        "  for i = 1, select('#', ...) do local v = select(i, ...) "
        "    if type(v) == 'userdata' then v = 'obj' .. v.id end out = out .. tostring(v) .. ',' end "
        "  return out end "
        "function CVictim:OnHit(...) log = log .. 'OnHit' .. self.id .. ' ' .. describe(...) .. ' ' end "
        "function CVictim:OnHitObject(...) log = log .. 'OnHitObject' .. self.id .. ' ' .. describe(...) .. "
        "' ' "
        "end "
        "function CVictim:OnHitByWave(...) log = log .. 'OnHitByWave ' .. describe(...) .. ' ' end "
        "function CVictim:OnAttackRollMiss(...) log = log .. 'Miss ' .. describe(...) .. ' ' end");
    auto victim = MakeObject(35, "Victim", "CVictim");
    auto attacker = MakeObject(36, "Attacker", "CVictim");
    // A weapon as the scene model sees it: an object that deals damage.
    struct DamagingObject : CBaseObject
    {
        // This 12 turns up as the second argument of both handlers in the weapon case; without a
        // weapon that argument is 0.
        float GetDamage() const override { return 12.0f; }
    } weapon;
    weapon.SetID(37);
    CPreciseHit hit;
    // The code travels as the third argument. A null hit record gives 0 there instead.
    hit.code = 4;

    // In "no weapon" the victim 35 gets the attacker, damage 0, code 4 and 1 for true, and the
    // attacker 36 gets the same with the victim in front. A weapon is added as a fifth argument
    // for the victim only. A missing wave source or miss attacker is left off, not passed as nil,
    // so the counts are 2 and 0.
    struct Case
    {
        const char* label;
        std::function<void()> act;
        const char* expected;
    };
    const Case cases[] = {
        {"no weapon", [&] { victim->OnHit(&hit, attacker.get(), nullptr, 0, true); },
         "OnHit35 4:obj36,0,4,1, OnHitObject36 4:obj35,0,4,1, "},
        {"weapon", [&] { victim->OnHit(nullptr, attacker.get(), &weapon, 0, false); },
         "OnHit35 5:obj36,12,0,0,obj37, OnHitObject36 4:obj35,12,0,0, "},
        {"no attacker", [&] { victim->OnHit(&hit, nullptr, nullptr, 0, false); }, "OnHit35 4:nil,0,4,0, "},
        {"wave without source", [&] { victim->OnHitByWave(1.5f, 2.0f, CVector3(9, 9, 9), nullptr); },
         "OnHitByWave 2:1.5,2, "},
        {"wave with source", [&] { victim->OnHitByWave(1.0f, 3.0f, CVector3(), attacker.get()); },
         "OnHitByWave 3:1,3,obj36, "},
        {"miss", [&] { victim->OnAttackRollMiss(attacker.get()); }, "Miss 1:obj36, "},
        {"miss alone", [&] { victim->OnAttackRollMiss(nullptr); }, "Miss 0: "},
    };
    for (const Case& c : cases)
    {
        Run("log = ''");
        // Set back to 0 each round, so the 1 checked below can only come from this round's call.
        manager.hitThisFrame = 0;
        c.act();
        EXPECT_EQ(GlobalText("log"), c.expected) << c.label;
        // True for labels that do not begin with "miss": hits and waves must mark the frame, with
        // or without an attacker, and misses are not checked for it.
        if (std::string(c.label).rfind("miss", 0) != 0)
        {
            EXPECT_EQ(manager.hitThisFrame, 1) << c.label;
        }
    }
    Unlink(victim.get());
    Unlink(attacker.get());
    // The weapon is a local object, so it leaves the id index before it is destroyed.
    manager.RemoveFromIdIndex(&weapon);
}

// --- Noise -----------------------------------------------------------------------------------

TEST_F(BaseObjectEffectsTest, NoiseReachesTheCharactersInsideItsRadius)
{
    gLua.RegisterClass("CLoud", "CBaseObject");
    Run("noises = '' function CLoud:OnGenerateNoise(kind) noises = noises .. kind .. ' ' end");
    auto source = MakeObject(40, "Drum", "CLoud");
    source->SetPosition(100.0f, 0.0f, 100.0f);
    // The distances from the noise are 6, 8 and 11 units, so with the radius of 10 used below the
    // first two are inside and the third is not.
    ListeningCharacter* near = MakeCharacter(41, 106.0f, 0.0f, 100.0f);
    ListeningCharacter* far = MakeCharacter(42, 100.0f, 0.0f, 108.0f);
    ListeningCharacter* outside = MakeCharacter(43, 100.0f, 0.0f, 111.0f);
    // The dead, the deaf and the player's character stand 1 unit away, closer than near. As near
    // is still marked loudest, they must be left out before the loudest is chosen, not merely
    // passed over when the noise is heard.
    ListeningCharacter* dead = MakeCharacter(44, 101.0f, 0.0f, 100.0f);
    dead->Dead = 1;
    ListeningCharacter* deaf = MakeCharacter(45, 101.0f, 0.0f, 100.0f);
    deaf->Deaf = 1;
    ListeningCharacter* player = MakeCharacter(46, 101.0f, 0.0f, 100.0f);
    AddToPlayerCharactersList(manager, player);

    const CVector3 point(100.0f, 0.0f, 100.0f);
    // With a radius of 0 even the object's own OnGenerateNoise is not run.
    source->GenerateNoise(1, point, 0.0f, false);
    EXPECT_EQ(GlobalText("noises"), "");

    source->GenerateNoise(3, point, 10.0f, false);
    EXPECT_EQ(GlobalText("noises"), "3 ");
    ASSERT_EQ(near->heard.size(), 1u);
    // The weight falls with the square of the distance: 0.64 at 6 units and 0.36 at 8, for a
    // radius of 10.
    EXPECT_FLOAT_EQ(near->heard[0].weight, 1.0f - 36.0f / 100.0f);
    EXPECT_TRUE(near->heard[0].loudest);
    EXPECT_EQ(near->heard[0].source, source.get());
    ASSERT_EQ(far->heard.size(), 1u);
    EXPECT_FLOAT_EQ(far->heard[0].weight, 1.0f - 64.0f / 100.0f);
    EXPECT_FALSE(far->heard[0].loudest);
    for (ListeningCharacter* silent : {outside, dead, deaf, player})
        EXPECT_TRUE(silent->heard.empty()) << silent->Name;

    // Nearest only: just the loudest hears it.
    source->GenerateNoise(4, point, 10.0f, true);
    // The counts add up over the whole test: near goes from one to two, while far stays at one.
    EXPECT_EQ(near->heard.size(), 2u);
    EXPECT_EQ(far->heard.size(), 1u);

    // The form without a point uses the object's line-of-sight end.
    source->GenerateNoise(5, 10.0f, false);
    EXPECT_EQ(near->heard.size(), 3u);
    EXPECT_EQ(near->heard.back().kind, 5);
    // The player's character is taken off this list while it still exists; TearDown deletes it
    // afterwards.
    RemoveFromPlayerCharactersList(manager, player);
    Unlink(source.get());
}

TEST_F(BaseObjectEffectsTest, NoiseSkipsCharactersDeletedWhileOthersReact)
{
    // The object keeps its default place, as the noise is made at the point passed in.
    auto source = MakeObject(47, "Bang");
    ListeningCharacter* first = MakeCharacter(48, 101.0f, 0.0f, 100.0f);
    ListeningCharacter* second = MakeCharacter(49, 103.0f, 0.0f, 100.0f);
    ListeningCharacter* third = MakeCharacter(50, 104.0f, 0.0f, 100.0f);
    // The first listener frees the second in the middle of the round. GenerateNoise must notice
    // this before it goes on, or it would call into freed memory, and it must still get to the
    // third.
    first->onHear = [&] { DropCharacter(second); };
    source->GenerateNoise(2, CVector3(100.0f, 0.0f, 100.0f), 10.0f, false);
    EXPECT_EQ(first->heard.size(), 1u);
    EXPECT_EQ(third->heard.size(), 1u);
    Unlink(source.get());
}

// Without the effects' and the world's hosts an object has nobody around it: no effect
// starts, no noise is heard, no character is in range, and its deletion forgets nothing.
TEST_F(BaseObjectEffectsTest, WithoutTheHostsNothingStartsIsHeardOrIsCalled)
{
    gLua.RegisterClass("CAlone", "CBaseObject");
    Run("calls = '' function CAlone:Found(c, d) calls = calls .. 'found ' end "
        "function CAlone:OnGenerateNoise(kind) calls = calls .. 'noise ' end");
    auto object = MakeObject(70, "Alone", "CAlone");
    object->SetPosition(160.0f, 0.0f, 160.0f);
    // Visible, so that a missing effect below is due to the missing host and not to the visibility
    // check.
    manager.AddToVisibleList(object.get());
    ListeningCharacter* near = MakeCharacter(71, 162.0f, 0.0f, 160.0f);

    // The hosts are global and must be put back. They are checked before being cleared, and no
    // assertion that could leave the test early stands between clearing and restoring them.
    const ISpecialEffectHost* effects = GetSpecialEffectHost();
    const INeighbourhoodHost* neighbourhood = GetNeighbourhoodHost();
    ASSERT_NE(effects, nullptr);
    ASSERT_NE(neighbourhood, nullptr);
    SetSpecialEffectHost(nullptr);
    SetNeighbourhoodHost(nullptr);
    object->StartSpecialEffect("fire", 1.0f, nullptr, true, false, nullptr);
    object->SendEventToSpecialEffects("end");
    object->StopSpecialEffects();
    object->GenerateNoise(1, CVector3(160.0f, 0.0f, 160.0f), 10.0f, false);
    object->RunScriptForEachCharacterInRange("Found", 20.0f, false, 0.0f);
    // OnDelete is only the clean-up call; the object itself stays alive and is used again below.
    object->OnDelete();
    SetSpecialEffectHost(effects);
    SetNeighbourhoodHost(neighbourhood);

    EXPECT_EQ(SceneEffects(manager).SpecialEffects_first, nullptr);
    // The object's own handler still runs; only the characters are out of reach.
    EXPECT_EQ(GlobalText("calls"), "noise ");
    EXPECT_TRUE(near->heard.empty());
    EXPECT_TRUE(near->deleted.empty());

    // Installed again, the same calls reach them.
    object->GenerateNoise(1, CVector3(160.0f, 0.0f, 160.0f), 10.0f, false);
    // One entry, not two: the noise made without a host was dropped and not kept for later.
    EXPECT_EQ(near->heard.size(), 1u);
    manager.RemoveFromVisibleList(object.get());
    Unlink(object.get());
}

// --- Characters in range ---------------------------------------------------------------------

TEST_F(BaseObjectEffectsTest, CharactersInRangeAreCalledOnceEach)
{
    gLua.RegisterClass("CSeeker", "CBaseObject");
    Run("found = '' function CSeeker:Found(c, d) found = found .. c.id .. '@' .. string.format('%.1f', d) .. "
        "' ' "
        "end");
    auto seeker = MakeObject(60, "Seeker", "CSeeker");
    // Grid squares are 160 units wide; the seeker stands on a corner of four.
    seeker->SetPosition(160.0f, 0.0f, 160.0f);
    // The seeker is filed in the grid by hand, since it is not made by MakeCharacter, and is taken
    // out again at the end.
    CBoundingBox box;
    seeker->GetGlobalBoundingBox(box);
    SceneTerrain(manager).UpdateObjectInGrid(seeker.get(), box, true);
    MakeCharacter(61, 172.0f, 0.0f, 160.0f);
    // This one's 20-unit box lies in all four squares.
    ListeningCharacter* spanning = MakeCharacter(62, 160.0f, 5.0f, 160.0f);
    // These checks guard the setup: the box must cross the line at 160 and lie in squares 0 and 1.
    // If it lay in one square only, the test could not show that a character found several times
    // is called once.
    ASSERT_EQ(spanning->gridCells[0], 0);
    ASSERT_EQ(spanning->gridCells[1], 1);
    ASSERT_EQ(spanning->gridCells[3], 1);
    MakeCharacter(63, 210.0f, 0.0f, 160.0f);

    // The height lifts the point measured from. At height 5 character 62 is 0 away, and 61 is at
    // the root of 12 * 12 + 5 * 5, which is 13. Character 63, 50 away, comes in only with range
    // 60, and a range of 0 calls nobody.
    struct Case
    {
        const char* name;
        float range;
        float height;
        const char* expected;
    };
    const Case cases[] = {
        // Squares are walked row by row, each in filing order.
        {"Found", 20.0f, 0.0f, "62@5.0 61@12.0 "},
        {"Found", 20.0f, 5.0f, "62@0.0 61@13.0 "},
        {"Found", 60.0f, 0.0f, "62@5.0 61@12.0 63@50.0 "},
        {"Found", 0.0f, 0.0f, ""},
        {"", 20.0f, 0.0f, ""},
    };
    for (const Case& c : cases)
    {
        Run("found = ''");
        // Sight is asked for, but this test sets no line-of-sight provider, and nobody is taken
        // out for it.
        seeker->RunScriptForEachCharacterInRange(c.name, c.range, true, c.height);
        EXPECT_EQ(GlobalText("found"), c.expected) << c.range << " " << c.height;
        // The search must leave the manager's temporary list empty after each call, also when
        // nobody was called.
        EXPECT_EQ(manager.Temporary_first, nullptr);
    }
    SceneTerrain(manager).RemoveObjectFromGrid(seeker.get());
    Unlink(seeker.get());
}

TEST_F(BaseObjectEffectsTest, ABlockedLineTakesACharacterOutOnlyWhenSightIsNeeded)
{
    gLua.RegisterClass("CSeeker", "CBaseObject");
    Run("found = '' function CSeeker:Found(c, d) found = found .. c.id .. ' ' end");
    auto seeker = MakeObject(60, "Seeker", "CSeeker");
    seeker->SetPosition(100.0f, 0.0f, 100.0f);
    // The two characters stand 4 units to either side of the seeker, both well within range 20, so
    // only the line of sight can tell them apart.
    MakeCharacter(61, 104.0f, 0.0f, 100.0f);
    ListeningCharacter* hidden = MakeCharacter(62, 96.0f, 0.0f, 100.0f);
    // Anything behind the seeker's back (smaller x) is behind a wall.
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3& from, const CVector3& to, int32_t, CBaseObject*, CBaseObject*,
            const CDynArray<void*>*)
        {
            // From the seeker at x 100 the line to 61 ends at 104 and is left free; the one to 62
            // ends at 96 and is blocked.
            if (to.x < from.x)
            {
                // The blocked result names the hidden character itself as what was struck, and the
                // character is still left out.
                result.Type = 3;
                result.Target = hidden;
            }
        });
    for (bool needSight : {false, true})
    {
        Run("found = ''");
        seeker->RunScriptForEachCharacterInRange("Found", 20.0f, needSight, 0.0f);
        EXPECT_EQ(GlobalText("found"), needSight ? "61 " : "61 62 ") << needSight;
    }
    // The provider holds references to this function's locals, so it is removed before they go out
    // of scope.
    gPhysicsWorld.SetLOSProvider(nullptr);
    Unlink(seeker.get());
}

// --- Physics hooks ---------------------------------------------------------------------------

TEST_F(BaseObjectEffectsTest, PhysicsHooksAnswerTheirConstants)
{
    auto object = MakeObject(70, "Crate");
    object->MakeDefaultName(nullptr);
    for (bool withDoll : {false, true})
    {
        // The second round repeats everything with a doll attached. Only the dynamics answer and
        // the ignore flags may change. The doll stays for the checks after the loop.
        if (withDoll)
            object->physicsDoll = new CPhysicsDoll();
        EXPECT_FALSE(object->IsPhysicsActive());
        EXPECT_FALSE(object->HasMainPhysicsBody());
        EXPECT_FALSE(object->PhysicsShouldBeEnabled());
        EXPECT_FALSE(object->HasPhysicsMotor("knee"));
        EXPECT_FALSE(object->IsLUAPhysicsUpdateCallbackEnabled());
        EXPECT_EQ(object->GetActivePhysicsBodiesCount(), 0);
        EXPECT_EQ(object->IsPhysicsDynamicsEnabled(), withDoll);
        EXPECT_FALSE(object->SetPhysicsGhostMode(true, true));
        EXPECT_EQ(object->GetPhysicsMotorPosition("knee"), FLT_MAX);
        const CVector3 velocity = object->GetPhysicsVelocityVector();
        const CVector3 spin = object->GetPhysicsAngularVelocityVector();
        EXPECT_EQ(velocity.x + velocity.y + velocity.z + spin.x + spin.y + spin.z, 0.0f);
        // The sum starts at 1 + 2 + 3 = 6. The two acceleration loads leave the vector as it was,
        // so a caller must set it beforehand; the velocity load overwrites it with zeros.
        CVector3 loaded(1.0f, 2.0f, 3.0f);
        object->LoadPhysicsLinearAccelerationVector(loaded);
        object->LoadPhysicsAngularAccelerationVector(loaded);
        EXPECT_EQ(loaded.x + loaded.y + loaded.z, 6.0f);
        object->LoadPhysicsVelocityVector(loaded);
        EXPECT_EQ(loaded.x + loaded.y + loaded.z, 0.0f);

        // With a doll, setting 4 and 1 gives 5, and clearing 1 and 8 leaves 4; clearing the 8 that
        // was never set does no harm. Without a doll there is nowhere to keep flags, and the
        // answer is 0.
        object->SetPhysicsIgnoreFlags(4 | 1);
        object->UnsetPhysicsIgnoreFlags(1 | 8);
        EXPECT_EQ(object->GetPhysicsIgnoreFlags(), withDoll ? 4u : 0u);
    }
    // With the motor flag set, the position of a motor is 0 instead of FLT_MAX, the answer for no
    // motor.
    object->physicsDoll->motorFlag = 1;
    EXPECT_EQ(object->GetPhysicsMotorPosition("knee"), 0.0f);
    object->ReleasePhysics();
    EXPECT_EQ(object->physicsDoll, nullptr);
    // A second release finds no doll and must do nothing.
    object->ReleasePhysics();
    EXPECT_FALSE(object->IsPhysicsDynamicsEnabled());
    Unlink(object.get());
}

// --- Mounting and object sets ----------------------------------------------------------------

TEST_F(BaseObjectEffectsTest, MountTargetsAreReplacedAndCleared)
{
    auto rider = MakeObject(80, "Rider");
    CMeshObject horse;
    CMeshObject cart;
    EXPECT_TRUE(rider->SetMountTarget(&horse));
    EXPECT_EQ(rider->mountTarget, &horse);
    // A new target replaces the old one directly; no clearing is needed in between.
    EXPECT_TRUE(rider->SetMountTarget(&cart));
    EXPECT_EQ(rider->mountTarget, &cart);
    // Another target than the present one: the present one lets go, and the target is gone.
    rider->ClearMountTarget(&horse);
    EXPECT_EQ(rider->mountTarget, nullptr);
    // The plain case after the odd one: clearing the very target that is set.
    rider->SetMountTarget(&cart);
    rider->ClearMountTarget(&cart);
    EXPECT_EQ(rider->mountTarget, nullptr);
    Unlink(rider.get());
    // The two meshes are locals, so they are taken out of the id index before they are destroyed.
    manager.RemoveFromIdIndex(&horse);
    manager.RemoveFromIdIndex(&cart);
}

TEST_F(BaseObjectEffectsTest, ObjectSetQueriesStayInRange)
{
    CObjectSetManager& sets = *manager.objectSetManager;
    CObjectSet* red = sets.CreateSet("red");
    CObjectSet* blue = sets.CreateSet("blue");
    auto member = MakeObject(90, "Member");
    auto buddy = MakeObject(91, "Buddy");
    auto copy = MakeObject(92, "Copy");
    // An object in no set answers with a count of 0 and a null element; callers need not check for
    // membership first.
    EXPECT_EQ(member->GetObjectSetsCount(), 0);
    EXPECT_EQ(member->GetObjectSetElement(0, 0), nullptr);
    ASSERT_TRUE(sets.AddObjectToSet(blue, member.get(), true));
    ASSERT_TRUE(sets.AddObjectToSet(blue, buddy.get(), true));
    ASSERT_TRUE(sets.AddObjectToSet(red, member.get(), true));
    ASSERT_EQ(member->GetObjectSetsCount(), 2);
    // The order of an object's sets is not assumed, so the index of blue is looked up.
    const int32_t blueIndex = member->GetObjectSet(0) == blue ? 0 : 1;
    // Members come in identity (address) order.
    const bool memberFirst = std::less<const void*>()(member->objectSets, buddy->objectSets);
    // The order is that of the objectSets pointers, not of the objects. They are compared with
    // std::less because a plain < between unrelated pointers has no guaranteed order.
    CBaseObject* first = memberFirst ? member.get() : buddy.get();
    CBaseObject* second = memberFirst ? buddy.get() : member.get();

    // The object is in two sets and blue has two members, so index 2 is the first one past the end
    // for both. That and -1 must give null instead of reading outside the lists.
    struct Case
    {
        int32_t set;
        int32_t element;
        CBaseObject* expected;
    };
    const Case cases[] = {
        {blueIndex, 0, first},    {blueIndex, 1, second}, {blueIndex, 2, nullptr},
        {blueIndex, -1, nullptr}, {-1, 0, nullptr},       {2, 0, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(member->GetObjectSetElement(c.set, c.element), c.expected) << c.set << "," << c.element;
    EXPECT_EQ(member->GetObjectSetSize(blueIndex), 2);
    EXPECT_EQ(member->GetObjectSetSize(-1), 0);
    EXPECT_EQ(member->GetObjectSetSize(2), 0);
    EXPECT_EQ(member->GetObjectSet(5), nullptr);

    // Copies join without force: the templates must allow membership.
    member->CloneObjectSetsTo(copy.get());
    EXPECT_EQ(copy->GetObjectSetsCount(),
              copy->GetTemplate() && copy->GetTemplate()->Group_membership_allowed ? 2 : 0);
    // The sets are dissolved while their members still exist; afterwards no object may hold on to
    // its membership record.
    sets.ClearSets();
    for (auto* object : {member.get(), buddy.get(), copy.get()})
    {
        EXPECT_EQ(object->objectSets, nullptr);
        Unlink(object);
    }
}

// --- Deletion clean-up -----------------------------------------------------------------------

TEST_F(BaseObjectEffectsTest, DeletionCleanUpRunsInItsOrder)
{
    gLua.RegisterClass("CDoomed", "CBaseObject");
    Run("deleted = 0 function CDoomed:OnDelete() deleted = deleted + 1 end");
    auto doomed = MakeObject(100, "Doomed", "CDoomed");
    ListeningCharacter* watcher = MakeCharacter(101, 50.0f, 0.0f, 50.0f);
    std::string eventsWhenTold;
    // Reads the script's counter at the moment the character is told. The "1" expected below means
    // that the object's own OnDelete handler has already run by then.
    watcher->onDeleted = [&] { eventsWhenTold = GlobalText("deleted"); };
    CTestBoxObject box;
    box.SetID(102);
    box.AddObjectInside(doomed.get(), false);
    ASSERT_EQ(box.GetObjectInsideCount(), 1);
    WorldObjectLists(manager).AddToTestBoxesList(&box);
    CCombatEffect combat;
    // The object is the target of the combat effect and the source of the special effect, so both
    // kinds of link have to be cut.
    combat.SetParticipants(nullptr, doomed.get(), nullptr);
    SceneEffects(manager).AddToCombatEffectsList(&combat);
    CSpecialEffect special;
    special.SetParticipants(doomed.get(), nullptr, nullptr);
    SceneEffects(manager).AddToSpecialEffectsList(&special);
    doomed->AddTimerCall("Tick", 5.0f, 0);
    // Counted after the timer was added, so the clean-up must bring the number down by exactly
    // one.
    const int32_t timersBefore = gTimerCallList.GetActiveCount();
    console.TakeLines();

    doomed->OnDelete();
    EXPECT_EQ(GlobalText("deleted"), "1");
    EXPECT_EQ(eventsWhenTold, "1");
    ASSERT_EQ(watcher->deleted.size(), 1u);
    EXPECT_EQ(watcher->deleted[0], doomed.get());
    EXPECT_EQ(box.GetObjectInsideCount(), 0);
    EXPECT_EQ(combat.GetTargetObject(), nullptr);
    EXPECT_EQ(special.GetSource(), nullptr);
    EXPECT_EQ(gTimerCallList.GetActiveCount(), timersBefore - 1);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    // The order counts: combat effects let go of the object before special effects do.
    const std::vector<ConsoleLine> expected = {
        {COLOR_WHITE, "CCombatEffect - Dropping associations with: Doomed"},
        {COLOR_WHITE, "CSpecialEffect - Dropping associations with: Doomed"},
    };
    // Only the dropping lines are compared, so other output of the clean-up does not matter.
    std::vector<ConsoleLine> drops;
    for (const ConsoleLine& line : lines)
    {
        if (line.text.find("Dropping associations") != std::string::npos)
            drops.push_back(line);
    }
    EXPECT_EQ(drops, expected);

    // The effects and the box are locals, so they leave the manager's lists before they are
    // destroyed.
    SceneEffects(manager).RemoveFromCombatEffectsList(&combat);
    SceneEffects(manager).RemoveFromSpecialEffectsList(&special);
    WorldObjectLists(manager).RemoveFromTestBoxesList(&box);
    Unlink(&box);
    Unlink(doomed.get());
}
