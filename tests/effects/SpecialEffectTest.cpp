// Special effects: starting on an object and at a location (names, times, the hit record,
// the location matrix), a second start that only refreshes, stopping and clearing, the
// per-frame update that follows the source and drops finished elements, the object
// manager's frame (ended effects deleted, the duration kept) and effects drawn or not.
#include "SpecialEffectSceneFixture.h"

#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/Matrix.h"
#include "effects/EffectElement.h"
#include "effects/SceneEffects.h"
#include "effects/SpecialEffect.h"
#include "files/GameDebugFeel.h"
#include "render/RenderContexts.h"
#include "render/ViewCamera.h"
#include "render/WireBoxQueue.h"
#include "scene/DrawFilter.h"
#include "scene/ObjectManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace specialeffecttest
{

// An element with a fixed world box that writes down its updates and draws, and ends when
// its end time comes.
class ProbeElement : public CEffectElement
{
public:
    explicit ProbeElement(std::vector<std::string>* log = nullptr) : m_log(log)
    {
        WorldBox = CBoundingBox(CVector3(-1.0f, -1.0f, -1.0f), CVector3(1.0f, 1.0f, 1.0f));
    }
    void Update(CCombatEffect*, const CGameTime& time) override
    {
        updatedAt.push_back(time.tonumber());
        if (State == kRegistered)
            State = kRunning;
        if (time >= EndTime)
            State = kFinished;
    }
    void Draw(float fade) override
    {
        fades.push_back(fade);
        if (m_log)
            m_log->push_back("draw");
    }
    void Finish(const CGameTime& time) override { EndTime = time; }
    const CBoundingBox& GetBoundingBox() override { return WorldBox; }

    std::vector<double> updatedAt;
    std::vector<float> fades;

private:
    std::vector<std::string>* m_log;
};

// An element of the effect, running or only registered.
ProbeElement* AddElement(CCombatEffect& effect, bool running, double endSeconds = 1e9)
{
    auto* element = new ProbeElement();
    element->Register(&effect);
    element->EndTime = CGameTime(endSeconds);
    if (running)
        element->State = CEffectElement::kRunning;
    return element;
}

} // namespace specialeffecttest

using namespace specialeffecttest;

class SpecialEffectTest : public SpecialEffectSceneFixture
{
protected:
    void SetUp() override
    {
        SpecialEffectSceneFixture::SetUp();
        m_lamp = Make(m_crate, nullptr, "Lamp", 4.0f);
    }

    void TearDown() override
    {
        gDrawFilter = 0;
        SpecialEffectSceneFixture::TearDown();
    }

    CBaseObject* m_lamp = nullptr;
};

// Names longer than 63 characters are cut; an inline name is the text between "#" and "(";
// the indexed names are the four of the table and nothing else.
TEST_F(SpecialEffectTest, NamesAreStoredCutAndLookedUpByIndex)
{
    const std::string longName(80, 'n');
    struct Case
    {
        std::string given;
        std::string stored;
        bool joins;
    };
    const Case cases[] = {
        {"Glow", "Glow", true},
        {longName, std::string(63, 'n'), true},
        // An unknown kind makes no element: the effect starts but plays nothing.
        {"#Spark(no-such-kind) life=1", "Spark", true},
        {"#" + longName + "(no-such-kind)", std::string(63, 'n'), true},
        {"#NoKind flare", "", false},
    };
    for (const Case& c : cases)
    {
        CSpecialEffect effect;
        effect.StartOnObject(m_lamp, c.given.c_str(), 5.0, 0.0f, nullptr);
        EXPECT_EQ(std::string(effect.GetName()), c.stored) << c.given;
        EXPECT_EQ(effect.IsOnSpecialEffectsList != 0, c.joins) << c.given;
        EXPECT_TRUE(effect.Started) << c.given;
        EXPECT_FALSE(effect.Active) << c.given;
    }

    for (int32_t index = 0; index < CSpecialEffect::kIndexedNameCount; ++index)
    {
        CSpecialEffect effect;
        effect.StartByIndex(m_lamp, index, 1.0, 0.0f);
        EXPECT_STREQ(effect.GetName(), CSpecialEffect::kIndexedNames[index]);
    }
    EXPECT_STREQ(CSpecialEffect::kIndexedNames[2], "Item-drop");
    for (int32_t index : {-1, 4})
    {
        CSpecialEffect effect;
        effect.StartByIndex(m_lamp, index, 1.0, 0.0f);
        EXPECT_FALSE(effect.Started);
        EXPECT_EQ(effect.IsOnSpecialEffectsList, 0);
    }
    EXPECT_NE(Log().find("Error - no special effect of index 4"), std::string::npos);
}

// On an object: the source, the start point at its centre, the end after the duration, the
// element offset and the given hit record. A second start refreshes those and nothing else.
TEST_F(SpecialEffectTest, ASecondStartOnlyRefreshes)
{
    CBaseObject* other = Make(m_crate, nullptr, "Other", 9.0f);
    sPreciseHitWrp hit;
    hit.Hit = true;
    hit.HitObject = other;
    hit.HitMatrix.m[3][0] = 3.0f;
    CSpecialEffect effect;
    effect.StartOnObject(m_lamp, "Glow", 2.0, 0.25f, &hit);
    EXPECT_EQ(effect.GetSource(), m_lamp);
    CVector3 centre;
    m_lamp->GetGlobalCenter(centre);
    EXPECT_FLOAT_EQ(effect.StartPoint.x, centre.x);
    EXPECT_EQ(effect.EffectStartTime, CGameTime(10.0));
    EXPECT_EQ(effect.EffectEndTime, CGameTime(12.0));
    EXPECT_FLOAT_EQ(effect.ElementTimeOffset, 0.25f);
    EXPECT_TRUE(effect.Hit.Hit);
    EXPECT_EQ(effect.Hit.HitObject, other);
    EXPECT_FLOAT_EQ(effect.Hit.HitMatrix.m[3][0], 3.0f);
    AddElement(effect, true);

    SetNow(11.0);
    sPreciseHitWrp second;
    second.HitMatrix.m[3][0] = 6.0f;
    effect.StartOnObject(other, "Other name", 4.0, 0.5f, &second);
    EXPECT_STREQ(effect.GetName(), "Glow");
    EXPECT_EQ(effect.GetSource(), other);
    EXPECT_EQ(effect.EffectStartTime, CGameTime(10.0));
    EXPECT_EQ(effect.EffectEndTime, CGameTime(15.0));
    EXPECT_FLOAT_EQ(effect.ElementTimeOffset, 0.5f);
    EXPECT_FALSE(effect.Hit.Hit);
    EXPECT_FLOAT_EQ(effect.Hit.HitMatrix.m[3][0], 6.0f);
    EXPECT_EQ(effect.Elements.size(), 1u);
    EXPECT_TRUE(effect.Active);

    // Without an object or a name nothing starts (logged).
    CSpecialEffect nothing;
    nothing.StartOnObject(nullptr, "Glow", 1.0, 0.0f, nullptr);
    nothing.StartOnObject(m_lamp, nullptr, 1.0, 0.0f, nullptr);
    EXPECT_FALSE(nothing.Started);
    EXPECT_NE(Log().find("Error - special effect '' needs an object and a name"), std::string::npos);
}

// At a location: no source, both points and a copy of the matrix, a start after the offset
// and an end after the duration from there. The manager's start puts the effect on its list.
TEST_F(SpecialEffectTest, AnEffectAtALocationKeepsItsMatrix)
{
    Matrix location = Matrix::IDENTITY;
    location.m[0][0] = 0.0f;
    location.m[0][2] = 1.0f;
    location[3] = Vector(5.0f, 6.0f, 7.0f, 1.0f);
    CSpecialEffect effect;
    EXPECT_TRUE(effect.StartAtLocation("Blast", 3.0, 0.5f, nullptr, location));
    EXPECT_EQ(effect.GetSource(), nullptr);
    ASSERT_NE(effect.LocationMatrix, nullptr);
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
            EXPECT_FLOAT_EQ(effect.LocationMatrix->m[row][column], location.m[row][column]);
    }
    EXPECT_FLOAT_EQ(effect.StartPoint.y, 6.0f);
    EXPECT_FLOAT_EQ(effect.TargetPoint.z, 7.0f);
    EXPECT_EQ(effect.EffectStartTime, CGameTime(10.5));
    EXPECT_EQ(effect.EffectEndTime, CGameTime(13.5));
    EXPECT_FLOAT_EQ(effect.ElementTimeOffset, 0.0f);
    EXPECT_TRUE(effect.Started);
    EXPECT_EQ(effect.IsOnSpecialEffectsList, 1);

    CSpecialEffect* made = SceneEffects().StartSpecialEffect("Blast", 1.0f, 0.0f, nullptr, CVector3(1, 2, 3));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Effects().back(), made);
    ASSERT_NE(made->LocationMatrix, nullptr);
    EXPECT_FLOAT_EQ(made->LocationMatrix->m[3][1], 2.0f);
    EXPECT_EQ(SceneEffects().StartSpecialEffect(nullptr, 1.0f, 0.0f, nullptr, CVector3()), nullptr);
}

// Update: the points follow the source, the elements are updated at now plus the offset and
// the finished ones destroyed; with none left the effect is neither active nor started and
// the manager's frame deletes it.
TEST_F(SpecialEffectTest, TheFrameUpdatesActiveEffectsAndDeletesEndedOnes)
{
    CSpecialEffect* effect = SceneEffects().AddToSpecialEffectsList(new CSpecialEffect());
    effect->StartOnObject(m_lamp, "Glow", kEffectEndless, 0.5f, nullptr);
    AddElement(*effect, false, 10.5);
    ProbeElement* longLived = AddElement(*effect, false, 100.0);
    effect->Active = true;
    CEffectLink alive(effect);

    m_lamp->SetPosition(20.0f, 2.0f, 3.0f);
    SetNow(10.25);
    gObjectManager->GameUpdate(CGameTime(10.25));
    CVector3 centre;
    m_lamp->GetGlobalCenter(centre);
    EXPECT_FLOAT_EQ(effect->StartPoint.x, centre.x);
    EXPECT_FLOAT_EQ(effect->TargetPoint.x, centre.x);
    ASSERT_EQ(effect->Elements.size(), 1u) << "the short one ended by 10.75 and went";
    EXPECT_EQ(effect->Elements[0], longLived);
    ASSERT_EQ(longLived->updatedAt.size(), 1u);
    EXPECT_NEAR(longLived->updatedAt[0], 10.75, 1e-6);
    EXPECT_TRUE(effect->Active);

    // Stopped: the elements finish now, go at the next update, and the effect with them.
    effect->Stop();
    EXPECT_FALSE(effect->Started);
    EXPECT_EQ(alive.Get(), effect);
    gObjectManager->GameUpdate(CGameTime(10.25));
    EXPECT_EQ(alive.Get(), nullptr);
    EXPECT_TRUE(Effects().empty());

    // An effect that made nothing lasts until the end of the next frame.
    m_lamp->StartSpecialEffect("Nothing", 0.0f, nullptr, false, false, nullptr);
    ASSERT_EQ(Effects().size(), 1u);
    EXPECT_FALSE(Effects()[0]->Active);
    gObjectManager->GameUpdate(CGameTime(10.25));
    EXPECT_TRUE(Effects().empty());
}

// The effect lasts its duration: then its elements finish; Clear drops them at once.
TEST_F(SpecialEffectTest, TheDurationEndsTheElementsAndClearDropsThem)
{
    CSpecialEffect* effect = SceneEffects().AddToSpecialEffectsList(new CSpecialEffect());
    effect->StartAtLocation("Blast", 1.0, 0.0f, nullptr, Matrix::IDENTITY);
    AddElement(*effect, true);
    effect->Active = true;
    CEffectLink alive(effect);
    SetNow(10.5);
    gObjectManager->GameUpdate(CGameTime(10.5));
    EXPECT_EQ(effect->Elements.size(), 1u);
    SetNow(11.0);
    gObjectManager->GameUpdate(CGameTime(11.0));
    EXPECT_EQ(alive.Get(), nullptr);

    CSpecialEffect kept;
    kept.StartOnObject(m_lamp, "Glow", 1.0, 0.0f, nullptr);
    AddElement(kept, true);
    AddElement(kept, false);
    kept.Active = true;
    kept.Clear();
    EXPECT_TRUE(kept.Elements.empty());
    EXPECT_FALSE(kept.Active);
    EXPECT_FALSE(kept.Started);
    EXPECT_TRUE(kept.HasEnded());
}

// An object that is deleted or disabled stops the effects aimed at it and is let go of; an
// event sent to the object's effects reaches their elements.
TEST_F(SpecialEffectTest, DeletingTheSourceStopsAndReleasesItsEffects)
{
    CSpecialEffect* effect = SceneEffects().AddToSpecialEffectsList(new CSpecialEffect());
    effect->StartOnObject(m_lamp, "Glow", kEffectEndless, 0.0f, nullptr);
    ProbeElement* element = AddElement(*effect, true);
    // Another object's effect that copied a hit on the lamp plays on without it.
    CBaseObject* other = Make(m_crate, nullptr, "Other", 9.0f);
    sPreciseHitWrp hit;
    hit.Hit = true;
    hit.HitObject = m_lamp;
    CSpecialEffect* copied = SceneEffects().AddToSpecialEffectsList(new CSpecialEffect());
    copied->StartOnObject(other, "Glow", kEffectEndless, 0.0f, &hit);
    ProbeElement* copiedElement = AddElement(*copied, true);

    gObjectManager->DeleteObject(m_lamp);
    m_lamp = nullptr;
    EXPECT_EQ(effect->GetSource(), nullptr);
    EXPECT_EQ(element->State, CEffectElement::kFinished);
    EXPECT_EQ(copied->Hit.HitObject, nullptr);
    EXPECT_EQ(copied->GetSource(), other);
    EXPECT_EQ(copiedElement->State, CEffectElement::kRunning);
}

// Drawing: only pass 0, not with DISABLE_EFFECTS, only running drawable elements inside
// the view, with the fade of the source's blend; boxes in white with the debug setting.
TEST_F(SpecialEffectTest, EffectsDrawTheirRunningElementsInTheView)
{
    const Vector planes[kFrustumPlaneCount] = {{1, 0, 0, 10},  {-1, 0, 0, 10}, {0, 1, 0, 10},
                                               {0, -1, 0, 10}, {0, 0, 1, -1},  {0, 0, -1, 100}};
    Vector savedPlanes[kFrustumPlaneCount];
    for (int i = 0; i < kFrustumPlaneCount; ++i)
        savedPlanes[i] = GetFrustumPlanes()[i];
    CViewCamera* savedCamera = gViewCamera;
    const Matrix savedView = GetViewMatrix();
    SetFrustumPlanes(planes);
    const Matrix view = LoadTranslation(0, 0, 50);
    SetViewCamera(nullptr, &view);

    CCombatEffect effect;
    effect.SetParticipants(m_lamp, nullptr, nullptr);
    // Faded a quarter out: the fade factor is 0.75.
    m_lamp->blend[0].active = 1;
    m_lamp->blend[0].target = 0.25f;
    ProbeElement* seen = AddElement(effect, true);
    ProbeElement* waiting = AddElement(effect, false);
    ProbeElement* outside = AddElement(effect, true);
    outside->WorldBox = CBoundingBox(CVector3(500, 500, 500), CVector3(501, 501, 501));

    struct Case
    {
        uint32_t filter;
        int32_t pass;
        size_t draws;
    };
    for (const Case& c : {Case{32, 0, 0}, Case{0, 1, 0}, Case{0, 0, 1}})
    {
        gDrawFilter = c.filter;
        seen->fades.clear();
        effect.Draw(c.pass);
        EXPECT_EQ(seen->fades.size(), c.draws) << c.filter << " " << c.pass;
    }
    ASSERT_EQ(seen->fades.size(), 1u);
    EXPECT_FLOAT_EQ(seen->fades[0], 0.75f);
    EXPECT_TRUE(waiting->fades.empty());
    EXPECT_TRUE(outside->fades.empty());

    ClearQueuedWireBoxes();
    CGameDebugFeel debug;
    CGameDebugFeel* savedDebug = gEngineGlobals.GameDebugFeel;
    gEngineGlobals.GameDebugFeel = &debug;
    effect.Draw(0);
    EXPECT_TRUE(GetQueuedWireBoxes().empty());
    debug.Display_sfx_bounding_boxes = 1;
    effect.Draw(0);
    ASSERT_EQ(GetQueuedWireBoxes().size(), 2u) << "both running elements, seen or not";
    EXPECT_EQ(GetQueuedWireBoxes()[0].colour, 0xFFFFFFFFu);
    gEngineGlobals.GameDebugFeel = savedDebug;
    ClearQueuedWireBoxes();

    SetFrustumPlanes(savedPlanes);
    SetViewCamera(savedCamera, &savedView);
}
