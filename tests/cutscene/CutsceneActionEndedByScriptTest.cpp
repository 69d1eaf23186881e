// Actions whose scene calls reach a script that ends (and deletes) their cutscene: the
// actor's location callback while a move places it, the start handler of the weapon a
// weapon change makes, and the handler of the weapon put away when the change is undone.
// The action stops there without touching itself.
#include "CutsceneActorFixture.h"

#include "characters/WeaponObject.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionChangeWeapon.h"
#include "cutscene/CutsceneActionMove.h"
#include "files/PropertyDescriptor.h"
#include "scene/BaseObject.h"
#include "scene/KindFactories.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <memory>

namespace cutsceneactionendedbyscripttest
{
// The cutscene that the script function "endCutscene" deletes, as its owner would.
std::unique_ptr<CCutscene> gPlaying;

// Runs from Lua while a method of one of the cutscene's actions is still on the call stack, and
// deletes that action with the rest. reset() empties the pointer before it deletes, so a handler
// that calls this again finds nothing left to delete.
int EndCutscene(lua_State*)
{
    gPlaying.reset();
    return 0;
}
} // namespace cutsceneactionendedbyscripttest

using cutsceneactionendedbyscripttest::gPlaying;

// Sets up Lua classes whose handlers count themselves in `ends` and then end the cutscene. A test
// gives an object one of these classes, lets an action touch it and checks that gPlaying is null.
// From then on the test's pointer to the action dangles and must not be used.
class CutsceneActionEndedByScriptTest : public CutsceneActorFixture
{
protected:
    void SetUp() override
    {
        CutsceneActorFixture::SetUp();
        lua_register(gLua.GetState(), "endCutscene", &cutsceneactionendedbyscripttest::EndCutscene);
        gLua.RegisterClass("CEndingMesh", "CMeshObject");
        gLua.RegisterClass("CEndingWeapon", "CWeaponObject");
        // Each handler raises the count before it ends the cutscene, so a test can tell that a
        // handler ran and not only that the cutscene is gone.
        Run("ends = 0 "
            "function CEndingMesh:LocationUpdateCallback() ends = ends + 1 endCutscene() end "
            "function CEndingWeapon:OnInit() ends = ends + 1 endCutscene() end "
            "function CEndingWeapon:OnDisable() ends = ends + 1 endCutscene() end");
        gPlaying = std::make_unique<CCutscene>(true);
    }

    void TearDown() override
    {
        // gPlaying is a global and would outlive the fixture, so what is left of it goes while the
        // scene still exists.
        gPlaying.reset();
        RegisterObjectMaker("CWeaponObject", nullptr);
        CutsceneActorFixture::TearDown();
    }

    // How often a handler ended the cutscene.
    static int Ends()
    {
        lua_State* L = gLua.GetState();
        lua_getglobal(L, "ends");
        const int ends = int(lua_tointeger(L, -1));
        // Takes the value pushed by lua_getglobal off again, which leaves the Lua stack as it was.
        lua_pop(L, 1);
        return ends;
    }

    // Adds the action to the playing cutscene and answers it.
    template <typename Action> static Action* Add(std::unique_ptr<Action> action)
    {
        // The pointer is kept before ownership moves to the cutscene, and is good only until a
        // handler ends it.
        Action* added = action.get();
        gPlaying->AddAction(std::move(action));
        added->ResolveTargets();
        return added;
    }
};

TEST_F(CutsceneActionEndedByScriptTest, AMovesActorMayEndTheCutsceneWhenPlaced)
{
    CMeshObject* crate = Mesh("Crate", nullptr, false);
    CTextProperty::AssignText(crate->LUA_class, "CEndingMesh");
    // Placed as the move begins, and as it finishes.
    for (const bool atBegin : {true, false})
    {
        SCOPED_TRACE(atBegin ? "begin" : "finish");
        // Each round needs a fresh count and a fresh cutscene, since the handler deleted the last
        // one.
        Run("ends = 0");
        gPlaying = std::make_unique<CCutscene>(true);
        auto made = std::make_unique<CCutsceneActionMove>(gPlaying.get());
        made->SetActorName("Crate");
        made->Move = CCutsceneActionMove::kCustom;
        // The first key stays at the origin and the second is moved to x = 10; at velocity 2 the
        // way takes the 5 s set as Length.
        made->Keys.assign(2, MoveKey{});
        made->Keys[1].KeyPosition = CVector3(10.0f, 0.0f, 0.0f);
        made->RecomputeControlPoints(0, 0);
        made->Velocity = 2.0f;
        made->Length = 5.0f;
        CCutsceneActionMove* move = Add(std::move(made));
        // The callback stays off during preparation. Otherwise the Begin that leads up to the
        // finish round would already end the cutscene, and Finish would be called on a deleted
        // action.
        crate->flagByte1 &= uint8_t(~OBJFLAG1_LOCATION_CALLBACK);
        if (!atBegin)
            move->Begin(false);
        crate->flagByte1 |= OBJFLAG1_LOCATION_CALLBACK;

        if (atBegin)
            move->Begin(false);
        else
            move->Finish();
        EXPECT_EQ(gPlaying, nullptr);
        // A lower bound, because one placement may fire the callback more than once.
        EXPECT_GE(Ends(), 1);
        CVector3 position;
        // The crate belongs to the scene and not to the cutscene, so it can still be asked: x is 0
        // at the first key and 10 at the last.
        crate->GetPositionCopy(position);
        EXPECT_FLOAT_EQ(position.x, atBegin ? 0.0f : 10.0f) << "placed before the handler ran";
    }
}

TEST_F(CutsceneActionEndedByScriptTest, AMadeWeaponMayEndTheCutsceneAsItStarts)
{
    RegisterObjectMaker("CWeaponObject", &MakeObjectOfClass<CWeaponObject>);
    constexpr int32_t kPistolCategory = 5;
    CWeaponTemplate* pistol = AddWeaponTemplate(81, "pistol_int", kPistolCategory, 12, false);
    pistol->SetLoaded(true);
    // The class is set on the template, so the weapon made from it gets the OnInit handler that
    // ends the cutscene while Begin is still at work.
    CTextProperty::AssignText(pistol->LUA_class, "CEndingWeapon");
    auto made = std::make_unique<CCutsceneActionChangeWeapon>(gPlaying.get());
    made->SetActorName("Hero");
    made->Weapon_category = kPistolCategory;
    std::snprintf(made->Weapon_template, sizeof(made->Weapon_template), "%s", "pistol_int");
    CCutsceneActionChangeWeapon* change = Add(std::move(made));

    change->Begin(false);
    EXPECT_EQ(gPlaying, nullptr);
    EXPECT_EQ(Ends(), 1);
    EXPECT_EQ(m_hero->GetCurrentWeapon(), nullptr) << "the ended cutscene hands nothing over";
}

TEST_F(CutsceneActionEndedByScriptTest, AWeaponPutAwayMayEndTheCutsceneWhenTheChangeIsUndone)
{
    CWeaponObject* held = Weapon(m_hero, "Held");
    CTextProperty::AssignText(held->LUA_class, "CEndingWeapon");
    // The weapon has to be in hand first, because OnDisable is reached only by putting it away.
    m_hero->SetCurrentWeapon(held);
    auto made = std::make_unique<CCutsceneActionChangeWeapon>(gPlaying.get());
    made->SetActorName("Hero");
    CCutsceneActionChangeWeapon* change = Add(std::move(made));

    // Begin was never called and no category is set; resetting disarms the actor all the same.
    change->ResetTarget();
    EXPECT_EQ(gPlaying, nullptr);
    EXPECT_EQ(Ends(), 1);
    EXPECT_EQ(m_hero->GetCurrentWeapon(), nullptr) << "the weapon was put away before the handler ran";
}
