// The effect lists a combat effect and a special effect start, through the probe kinds: the
// lists of code 4, "AT" and "HT" of the ammunition, the weapon and the game, "no-commons"
// leaving the game's list out, the named lists of an object's template and of the game, an
// inline list, an end event sent to an object's effects, and an effect at a location whose
// elements stand at its matrix.
#include "EffectListFixture.h"

#include "core/EngineGlobals.h"
#include "effects/CombatWeapon.h"
#include "effects/SceneEffects.h"
#include "effects/SpecialEffect.h"
#include "files/GlobalFeel.h"
#include "files/PropertyDescriptor.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace effectlistsoneffectstest
{
// The kinds of the effect's elements, in order.
std::vector<std::string> Kinds(const CCombatEffect& effect)
{
    std::vector<std::string> kinds;
    for (CEffectElement* element : effect.Elements)
        kinds.push_back(static_cast<effectlistfixture::ProbeElement*>(element)->kind);
    return kinds;
}

// A weapon as the effect sees it: its two lists and nothing to take or load.
class ListWeapon : public CBaseObject, public ICombatWeapon
{
public:
    const char* GetShotEffectList() const override { return shot.c_str(); }
    const char* GetAmmoShotEffectList() const override { return ammo.c_str(); }
    bool HasAmmo(bool) const override { return true; }
    float GetCurrentAccuracy(float) const override { return 100.0f; }
    void UpdateCloseCombatMode() override {}
    bool GetCloseCombatModeFlag() const override { return false; }
    bool IsScriptedAttack() const override { return true; }
    bool ConsumeBullets(int32_t& count, CBaseObject*) override
    {
        count = 0;
        return false;
    }
    int32_t GetHitValue() const override { return 0; }

    std::string shot;
    std::string ammo;
};
} // namespace effectlistsoneffectstest

using namespace effectlistsoneffectstest;

class EffectListsOnEffectsTest : public EffectListFixture
{
protected:
    void SetUp() override
    {
        EffectListFixture::SetUp();
        m_savedGlobal = gEngineGlobals.GlobalFeel;
        gEngineGlobals.GlobalFeel = &m_global;
    }
    void TearDown() override
    {
        SetGlobalLists(nullptr, nullptr);
        gEngineGlobals.GlobalFeel = m_savedGlobal;
        EffectListFixture::TearDown();
    }

    void SetGlobalLists(const char* combat, const char* special)
    {
        CTextProperty::AssignText(m_global.Combat_effects, combat);
        CTextProperty::AssignText(m_global.Special_effects, special);
    }

    CGlobalFeel m_global;
    CGlobalFeel* m_savedGlobal = nullptr;
};

// Fired: the ammunition's, the weapon's and the game's items of code 4, then "AT"; "HT" only
// when the shot hit. A "no-commons" of either own list leaves the game's list out.
TEST_F(EffectListsOnEffectsTest, AShotStartsItsListsByEvent)
{
    SetGlobalLists("(sound)#AT(sound)#HT(sound)", nullptr);
    CBaseObject* attacker = Make(m_crate, nullptr, "Attacker", 0.0f);
    CBaseObject* barrel = Make(m_crate, nullptr, "Barrel", 5.0f);
    struct Case
    {
        const char* ammo;
        const char* shot;
        bool hit;
        std::vector<std::string> kinds;
    };
    const Case cases[] = {
        {"(flare)", "AT(particle)#HT(billboard)", false, {"flare", "sound", "particle", "sound"}},
        {"(flare)",
         "AT(particle)#HT(billboard)",
         true,
         {"flare", "sound", "particle", "sound", "billboard", "sound"}},
        // The ammunition's "no-commons" (code 4 only) leaves out the weapon's and the game's
        // items of code 4; "AT" and "HT" start all three lists.
        {"(no-commons)#HT(flare)", "(particle)", true, {"sound", "flare", "sound"}},
        {"", "AT(no-commons)#AT(flare)", false, {"sound", "flare"}},
    };
    for (const Case& c : cases)
    {
        ListWeapon weapon;
        weapon.ammo = c.ammo;
        weapon.shot = c.shot;
        CCombatEffect effect;
        effect.SetParticipants(attacker, nullptr, &weapon);
        if (c.hit)
        {
            LOSData hit;
            hit.Type = 2;
            hit.Point = CVector3(5.0f, 0.0f, 0.0f);
            hit.Target = barrel;
            effect.SetLineOfSightResult(hit);
        }
        effect.FireStep();
        EXPECT_EQ(Kinds(effect), c.kinds) << c.ammo << " " << c.shot;
        EXPECT_EQ(effect.FireState, CCombatEffect::kFired);
        effect.SetParticipants(nullptr, nullptr, nullptr);
    }
}

// On an object: the template's items of the name, then the game's unless the template's
// list said "no-commons"; an inline list plays exactly its own items.
TEST_F(EffectListsOnEffectsTest, ASpecialEffectPlaysTheNamedItems)
{
    SetGlobalLists(nullptr, "Item-drop(sound)#Item-taken(sound)");
    CBaseObject* gem = Make(m_crate, nullptr, "Gem", 0.0f);
    struct Case
    {
        const char* templateList;
        const char* name;
        std::vector<std::string> kinds;
    };
    const Case cases[] = {
        {"Item-drop(flare)#Item-taken(particle)#item-DROP(billboard)",
         nullptr,
         {"flare", "billboard", "sound"}},
        {"Item-drop(flare)#Item-drop(no-commons)", nullptr, {"flare"}},
        {nullptr, nullptr, {"sound"}},
        {"Item-drop(flare)", "#Spark(particle)#Spark(flare)#Item-drop(billboard)", {"particle", "flare"}},
    };
    for (const Case& c : cases)
    {
        CTextProperty::AssignText(m_crate->Special_effects, c.templateList);
        CSpecialEffect effect;
        if (c.name)
            effect.StartOnObject(gem, c.name, kEffectEndless, 0.0f, nullptr);
        else
            effect.StartByIndex(gem, 2, kEffectEndless, 0.0f);
        EXPECT_EQ(Kinds(effect), c.kinds) << (c.name ? c.name : "index 2");
        EXPECT_EQ(effect.Active, !c.kinds.empty());
        // A second start plays nothing more.
        effect.StartByIndex(gem, 2, kEffectEndless, 0.0f);
        EXPECT_EQ(Kinds(effect), c.kinds);
    }
    CTextProperty::AssignText(m_crate->Special_effects, nullptr);
}

// An event sent to the object's special effects ends the elements waiting for it now.
TEST_F(EffectListsOnEffectsTest, AnEventEndsTheElementsWaitingForIt)
{
    CBaseObject* torch = Make(m_crate, nullptr, "Torch", 0.0f);
    CTextProperty::AssignText(m_crate->Special_effects,
                              "Burn(flare) endEvent=\"out\"#Burn(particle) endEvent=\"other\"");
    torch->StartSpecialEffect("Burn", 0.0f, nullptr, false, false, nullptr);
    CSpecialEffect* effect = SceneEffects().SpecialEffects_first;
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->Elements.size(), 2u);
    const CGameTime now = gGlobalTimer.GetGameTime();
    torch->SendEventToSpecialEffects("out");
    EXPECT_EQ(effect->Elements[0]->EndTime, now);
    EXPECT_NE(effect->Elements[1]->EndTime, now);
    CTextProperty::AssignText(m_crate->Special_effects, nullptr);
}

// Elements of an effect at a location stand at its matrix.
TEST_F(EffectListsOnEffectsTest, ElementsOfAnEffectAtALocationStandThere)
{
    CSpecialEffect* effect =
        SceneEffects().StartSpecialEffect("#Blast(flare)", 2.0f, 0.0f, nullptr, CVector3(4.0f, 5.0f, 6.0f));
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->Elements.size(), 1u);
    const Matrix placed = effect->Elements[0]->GetMatrix();
    EXPECT_FLOAT_EQ(placed.m[3][0], 4.0f);
    EXPECT_FLOAT_EQ(placed.m[3][1], 5.0f);
    EXPECT_FLOAT_EQ(placed.m[3][2], 6.0f);
}

// An element of the "AT" list whose start deletes the struck object: the hit is not
// delivered to it and the effect keeps no pointer to it.
TEST_F(EffectListsOnEffectsTest, AListDeletingTheStruckObjectLeavesNoPointer)
{
    CBaseObject* attacker = Make(m_crate, nullptr, "Attacker", 0.0f);
    CBaseObject* barrel = Make(m_crate, nullptr, "Barrel", 5.0f);
    ListWeapon weapon;
    weapon.shot = "AT(deleter)#HT(flare)";
    CCombatEffect effect;
    effect.SetParticipants(attacker, nullptr, &weapon);
    LOSData hit;
    hit.Type = 3;
    hit.Point = CVector3(5.0f, 0.0f, 0.0f);
    hit.Target = barrel;
    effect.SetLineOfSightResult(hit);
    effectlistfixture::ObjectToDelete() = barrel;
    effect.FireStep();
    EXPECT_EQ(effectlistfixture::ObjectToDelete(), nullptr);
    EXPECT_EQ(effect.Hit.HitObject, nullptr);
    EXPECT_EQ(effect.LineOfSight.Target, nullptr);
    EXPECT_EQ(Kinds(effect), (std::vector<std::string>{"deleter", "flare"}));
    effect.SetParticipants(nullptr, nullptr, nullptr);
}
