// A character's senses as scripts reach them: the action sphere's entries (nil outside the
// list), the ranges and free-space answers, the walking noise that only the character's
// own handler hears when it repeats, and a hit handler that takes over the hit reaction.
#include "../script/ObjectScriptFixture.h"

#include "characters/BaseCharacterObject.h"
#include "core/GlobalTimer.h"
#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "scene/BaseObjectBindings.h"
#include "scene/ObjectManager.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace charactersensesscripttest
{
// A character that counts the noises it hears and the hit reactions that reach the
// special-mode question.
class Sensing : public CBaseCharacterObject
{
public:
    void HearNoise(int32_t, const CVector3&, float radius, float, CBaseObject*, bool) override
    {
        heard.push_back(radius);
    }
    bool IsSpecialControllerMode() const override
    {
        ++reactions;
        return true;
    }
    std::vector<float> heard;
    mutable int32_t reactions = 0;
};
} // namespace charactersensesscripttest

using namespace charactersensesscripttest;

class CharacterSensesScriptTest : public ObjectScriptFixture
{
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        // Game time stands still while paused and moves only when the test sets it.
        m_savedTime = gGlobalTimer.GetGameTime();
        gGlobalTimer.SetPauseState(1);
        SetNow(100.0);
        gLua.RegisterClass("CSensing", "CBaseCharacterObject");
        Run("noises = '' "
            "function CSensing:OnGenerateNoise(value) noises = noises .. value .. ';' end "
            "function CSensing:OnHit() if takeOver then gObjectManager:SetLuaReturnFlag(false) end end");
    }

    void TearDown() override
    {
        for (auto& character : characters)
            RemoveFromCharactersList(manager, character.get());
        characters.clear();
        gGlobalTimer.SetPauseState(0);
        gGlobalTimer.SetGameTime(m_savedTime, false);
        ObjectScriptFixture::TearDown();
    }

    static void SetNow(double seconds) { gGlobalTimer.SetGameTime(CGameTime(seconds), false); }

    // A character of script class CSensing at the point, handed to the scripts as `global`.
    Sensing* Character(const char* global, const CVector3& at)
    {
        characters.push_back(std::make_unique<Sensing>());
        Sensing* character = characters.back().get();
        std::snprintf(character->Name, sizeof(character->Name), "%s", global);
        CTextProperty::AssignText(character->LUA_class, "CSensing");
        character->renderMatrix.m[3][0] = at.x;
        character->renderMatrix.m[3][1] = at.y;
        character->renderMatrix.m[3][2] = at.z;
        PushScriptObject(L(), character);
        lua_setglobal(L(), global);
        return character;
    }

    std::vector<std::unique_ptr<Sensing>> characters;

private:
    CGameTime m_savedTime;
};

TEST_F(CharacterSensesScriptTest, TheActionSphereAnswersNilOutsideItsList)
{
    Sensing* c = Character("c", CVector3(100.0f, 0.0f, 100.0f));
    Sensing* o = Character("o", CVector3(110.0f, 0.0f, 100.0f));
    EXPECT_EQ(Eval("c:FillActionSphereList(0, 30)"), "0");
    EXPECT_EQ(Eval("c:GetObjectFromActionShere(0)"), "nil");
    c->ActionSphereList.push_back(o);
    EXPECT_EQ(Eval("c:GetObjectFromActionShere(0).Name"), "o");
    EXPECT_EQ(Eval("type(c:GetObjectFromActionShere(0).OnGenerateNoise)"), "function")
        << "handed out under its own script class";
    EXPECT_EQ(Eval("c:GetObjectFromActionShere(1)"), "nil");
    EXPECT_EQ(Eval("c:GetObjectFromActionShere(-1)"), "nil");
    EXPECT_EQ(Eval("c:GetObjectFromActionShere(1e12)"), "nil");
    Run("c:ResetActionSphereList()");
    EXPECT_TRUE(c->ActionSphereList.empty());
    EXPECT_EQ(ErrorOf("c:GetObjectFromActionShere('x')"), "error in function 'GetObjectFromActionShere'.");
}

TEST_F(CharacterSensesScriptTest, RangesSightAndFreeSpaceFromScripts)
{
    Character("c", CVector3(100.0f, 0.0f, 100.0f));
    Character("o", CVector3(110.0f, 0.0f, 100.0f));
    Run("v = CVector3:instance(120, 0, 100)");
    // Without a character template: the early collision radius, no other range.
    EXPECT_EQ(Eval("c:GetActionRange(0)"), "30");
    EXPECT_EQ(Eval("c:GetActionRange(2)"), "0");
    EXPECT_EQ(Eval("c:IsInVisibleArea(o) and 'seen' or 'unseen'"), "unseen");
    EXPECT_EQ(Eval("c:IsInVisibleArea(o, false) and 'seen' or 'unseen'"), "unseen");
    EXPECT_EQ(Eval("c:Fits(v) and 'fits' or 'no'"), "fits");
    EXPECT_EQ(Eval("c:Fits(1, 2, 3) and 'fits' or 'no'"), "fits");
    EXPECT_EQ(Eval("c:IsFreeWay(v) and 'free' or 'blocked'"), "blocked");
    EXPECT_EQ(Eval("c:IsFreeWay(v, v, 0, 5, 20, true) and 'free' or 'blocked'"), "blocked");
    EXPECT_EQ(Eval("c:GetNearestFlag(50, v, 0, '', 90, v, 100)"), "nil");
    EXPECT_EQ(Eval("c:GetNearestCharacterInActionRange(0)"), "nil");
    EXPECT_EQ(ErrorOf("c:GetNearestFlag(50, nil, 0, '', 90, v, 100)"), "error (nil passed as reference)");
    EXPECT_EQ(ErrorOf("c:GetNearestFlag(50, v, 0, '', 90, v)"), "error in function 'GetNearestFlag'.");
}

TEST_F(CharacterSensesScriptTest, ARepeatedWalkingNoiseOnlyTellsTheCharacter)
{
    Sensing* walker = Character("w", CVector3(100.0f, 0.0f, 100.0f));
    walker->NoiseRangeMultiplier = 2.0f;
    Sensing* listener = Character("l", CVector3(100.0f, 0.0f, 115.0f));
    AddToCharactersList(manager, listener);
    const CVector3 at(100.0f, 0.0f, 100.0f);

    // The first step propagates with the multiplied range; the handler hears the kind.
    SetNow(0.2);
    walker->GenerateNoise(0, at, 10.0f, false);
    EXPECT_EQ(listener->heard, std::vector<float>{20.0f});
    EXPECT_EQ(GlobalText("noises"), "0;");
    // 0.2 s later a step as loud only reaches the handler, with its range.
    SetNow(0.4);
    walker->GenerateNoise(0, at, 10.0f, false);
    EXPECT_EQ(listener->heard.size(), 1u);
    EXPECT_EQ(GlobalText("noises"), "0;20;");
    // A louder one propagates and sets the mark again.
    SetNow(0.5);
    walker->GenerateNoise(0, at, 15.0f, false);
    EXPECT_EQ(listener->heard, (std::vector<float>{20.0f, 30.0f}));
    SetNow(0.9);
    walker->GenerateNoise(0, at, 15.0f, false);
    EXPECT_EQ(listener->heard.size(), 2u) << "0.4 s after the louder one";
    SetNow(1.0);
    walker->GenerateNoise(0, at, 15.0f, false);
    EXPECT_EQ(listener->heard.size(), 3u) << "half a second has passed";
    // Other kinds always propagate.
    walker->GenerateNoise(1, at, 10.0f, false);
    EXPECT_EQ(listener->heard.size(), 4u);
    EXPECT_EQ(listener->heard.back(), 20.0f);
}

TEST_F(CharacterSensesScriptTest, AHitHandlerThatClearsTheReturnFlagTakesOverTheReaction)
{
    Sensing* victim = Character("v", CVector3(100.0f, 0.0f, 100.0f));
    Sensing* attacker = Character("a", CVector3(100.0f, 0.0f, 80.0f));
    victim->OnHit(nullptr, attacker, nullptr, 0, true);
    EXPECT_EQ(victim->reactions, 1);
    Run("takeOver = true");
    victim->OnHit(nullptr, attacker, nullptr, 0, true);
    EXPECT_EQ(victim->reactions, 1);
    EXPECT_EQ(manager.luaReturnFlag, 0);
}
