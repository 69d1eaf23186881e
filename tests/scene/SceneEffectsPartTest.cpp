// The scene's effects part: a scene without one (no maker installed) runs with no effects;
// the scene calls its part at the frame step, the effect draw, a deleted object and every
// clearing; with the effects folder's maker every manager owns its own part, the effects
// accessor reaches that part (making it when none was made), and a part deletes the effects
// it still holds when it goes.
#include "SceneFolderFixture.h"

#include "core/GameTime.h"
#include "effects/CombatEffect.h"
#include "effects/SceneEffects.h"
#include "effects/SpecialEffect.h"
#include "scene/SceneEffectsPart.h"
#include "scene/SpecialEffectHost.h"

#include <memory>
#include <string>

namespace sceneeffectsparttest
{

// What the scene asked of its part, in order: "step", "draw", "all" and "died:<name>".
std::string gCalls;

class CRecordingPart final : public ISceneEffectsPart
{
public:
    void Step() override { gCalls += "step;"; }
    void Draw() override { gCalls += "draw;"; }
    void DeleteAll() override { gCalls += "all;"; }
    void OnObjectDeleted(CBaseObject* object) override
    {
        gCalls += std::string("died:") + object->Name + ";";
    }
};

std::unique_ptr<ISceneEffectsPart> MakeRecordingPart()
{
    return std::make_unique<CRecordingPart>();
}

template <typename Effect> class CCountedEffect : public Effect
{
public:
    explicit CCountedEffect(int* deaths) : m_deaths(deaths) {}
    ~CCountedEffect() override { ++*m_deaths; }

private:
    int* m_deaths;
};

} // namespace sceneeffectsparttest

using namespace sceneeffectsparttest;

class SceneEffectsPartTest : public SceneFolderFixture
{
protected:
    void SetUp() override
    {
        SceneFolderFixture::SetUp();
        m_savedMaker = GetSceneEffectsPartMaker();
        gCalls.clear();
    }
    void TearDown() override
    {
        SetSceneEffectsPartMaker(m_savedMaker);
        SceneFolderFixture::TearDown();
    }
    // Replaces the fixture's manager by one made with the maker given (null: none).
    void UseManagerMadeWith(SceneEffectsPartMaker maker)
    {
        SetSceneEffectsPartMaker(maker);
        delete gObjectManager;
        gNextObjectID = 1;
        auto* manager = new CObjectManager();
        manager->CreateRootObject();
    }

    SceneEffectsPartMaker m_savedMaker = nullptr;
};

TEST_F(SceneEffectsPartTest, WithoutAPartTheSceneRunsWithNoEffects)
{
    UseManagerMadeWith(nullptr);
    ASSERT_EQ(gObjectManager->effectsPart, nullptr);
    EXPECT_EQ(FindSceneEffects(), nullptr);
    CBaseObject* crate = Make(m_crate, nullptr, "Crate", 1.0f);
    Make(m_crate, nullptr, "Barrel", 2.0f);

    gObjectManager->GameUpdate(CGameTime::FromTicks(0));
    gObjectManager->RenderEffects();
    gObjectManager->DeleteObject(crate);
    gObjectManager->RemoveDynamicObjects();
    gObjectManager->sStopGame();
    gObjectManager->cStopGame();
    EXPECT_EQ(Find("Crate"), nullptr);
    EXPECT_NE(Find("Barrel"), nullptr);
    // Scene code never makes a part of its own.
    EXPECT_EQ(gObjectManager->effectsPart, nullptr);
    delete gObjectManager;
    EXPECT_EQ(gObjectManager, nullptr);
}

TEST_F(SceneEffectsPartTest, TheSceneCallsItsPartAtEachStep)
{
    // The effects' host reaches the part as the effects folder's own: only the scene code
    // may talk to this one.
    const ISpecialEffectHost* savedHost = GetSpecialEffectHost();
    SetSpecialEffectHost(nullptr);
    UseManagerMadeWith(&MakeRecordingPart);
    ASSERT_NE(gObjectManager->effectsPart, nullptr);
    CBaseObject* crate = Make(m_crate, nullptr, "Crate", 1.0f);

    struct Case
    {
        const char* step;
        void (*run)(CBaseObject* crate);
        const char* calls;
    };
    const Case cases[] = {
        {"frame step", [](CBaseObject*) { gObjectManager->GameUpdate(CGameTime::FromTicks(0)); }, "step;"},
        {"effect draw", [](CBaseObject*) { gObjectManager->RenderEffects(); }, "draw;"},
        {"object deleted", [](CBaseObject* object) { gObjectManager->DeleteObject(object); }, "died:Crate;"},
        {"dynamic objects removed", [](CBaseObject*) { gObjectManager->RemoveDynamicObjects(); }, "all;"},
        {"scene cleared", [](CBaseObject*) { delete gObjectManager; }, "all;"},
    };
    for (const Case& c : cases)
    {
        gCalls.clear();
        c.run(crate);
        EXPECT_EQ(gCalls, c.calls) << c.step;
    }
    SetSpecialEffectHost(savedHost);
}

TEST_F(SceneEffectsPartTest, TheEffectsAccessorReachesTheManagersOwnPart)
{
    // With the effects folder's maker each new manager owns a part of its own.
    ASSERT_NE(m_savedMaker, nullptr);
    ISceneEffectsPart* installed = gObjectManager->effectsPart.get();
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(&SceneEffects(), installed);
    EXPECT_EQ(FindSceneEffects(), installed);

    // A manager made without a maker gets its part from the first accessor that makes one,
    // empty, and the scene code then uses it.
    UseManagerMadeWith(nullptr);
    EXPECT_EQ(FindSceneEffects(), nullptr);
    CSceneEffects& made = SceneEffects();
    EXPECT_EQ(gObjectManager->effectsPart.get(), &made);
    EXPECT_EQ(made.CombatEffects_first, nullptr);
    int deaths = 0;
    made.AddToCombatEffectsList(new CCountedEffect<CCombatEffect>(&deaths));
    made.AddToSpecialEffectsList(new CCountedEffect<CSpecialEffect>(&deaths));
    gObjectManager->RemoveDynamicObjects();
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(made.CombatEffects_first, nullptr);
    EXPECT_EQ(made.SpecialEffects_first, nullptr);
}

TEST_F(SceneEffectsPartTest, APartDeletesTheEffectsItStillHolds)
{
    int deaths = 0;
    {
        CSceneEffects part;
        part.AddToCombatEffectsList(new CCountedEffect<CCombatEffect>(&deaths));
        part.AddToSpecialEffectsList(new CCountedEffect<CSpecialEffect>(&deaths));
        part.AddToSpecialEffectsList(new CCountedEffect<CSpecialEffect>(&deaths));
    }
    EXPECT_EQ(deaths, 3);
    // The manager's own part keeps the effects its step leaves until the manager goes.
    SceneEffects().AddToCombatEffectsList(new CCountedEffect<CCombatEffect>(&deaths));
    delete gObjectManager;
    EXPECT_EQ(deaths, 4);
}
