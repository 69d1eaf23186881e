// The element base class: its life (delay, running, finishing and the ways it is ended), the
// parameters every kind shares, where it stands for each position source and bone mount,
// the turn towards the camera, posvec and reflection, its box, leaving its effect and its
// sound emitter.
#include "EffectListFixture.h"

#include "mesh/MountTable.h"
#include "scene/Camera.h"
#include "sound/SoundEngine.h"
#include "sound/SoundStub.h"

#include <cmath>

namespace effectelementtest
{
void ExpectNear(const CVector3& actual, const CVector3& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-3f) << what;
}

void ExpectNear(const Matrix& actual, const Matrix& expected, const std::string& what)
{
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            EXPECT_NEAR(actual.m[row][column], expected.m[row][column], 1e-3f)
                << what << " " << row << column;
}

// Keeps the emitters it is handed, so the test sees them added, moved and removed.
class StubRecordingEngine : public CSoundEngine
{
public:
    void AddStub(CSoundStub* stub) override { added.push_back(stub); }
    void RemoveStub(CSoundStub* stub) override
    {
        removed.push_back(stub);
        delete stub;
    }
    std::vector<CSoundStub*> added;
    std::vector<CSoundStub*> removed;
};
} // namespace effectelementtest

using namespace effectelementtest;

class EffectElementTest : public EffectListFixture
{
protected:
    void SetUp() override
    {
        EffectListFixture::SetUp();
        // The crane stands at (10, 20, 30), turned 90 degrees about y: its barrel mount (1, 2, 3)
        // is at (13, 22, 29) in the world.
        m_source = MakeMesh(m_crane);
        m_source->SetPosition(10.0f, 20.0f, 30.0f);
        m_source->SetRotation(0.0f, 90.0f, 0.0f);
        m_effect->SetParticipants(m_source, nullptr, nullptr);
        m_effect->StartPoint = CVector3(0.0f, 0.0f, 0.0f);
        m_effect->TargetPoint = CVector3(100.0f, 0.0f, 0.0f);
    }

    // The element of one "AT" item with these parameters, started at 10 s.
    effectlistfixture::ProbeElement* Element(const std::string& parameters)
    {
        const std::string item = "AT(flare) " + parameters;
        EXPECT_EQ(Start(item.c_str(), EFFECT_EVENT_AT).size(), 1u) << parameters;
        return Last();
    }

    void GiveHit(CBaseObject* object)
    {
        m_effect->Hit.Hit = true;
        m_effect->Hit.HitObject = object;
        m_effect->Hit.HitPoint = CVector3(7.0f, 8.0f, 9.0f);
        m_effect->Hit.HitMatrix = LoadTranslation(1.0f, 0.0f, 0.0f);
        m_effect->Hit.HitNormalMatrix = LoadXRotation(90.0f) * LoadTranslation(0.0f, 5.0f, 0.0f);
    }

    CMeshObject* m_source = nullptr;
};

// ---- Life ----------------------------------------------------------------------------------

TEST_F(EffectElementTest, AFreshElementWaitsForItsStart)
{
    const CGameTime now = gGlobalTimer.GetGameTime();
    CEffectElement element;
    EXPECT_EQ(element.State, CEffectElement::kMade);
    EXPECT_EQ(element.Owner, nullptr);
    EXPECT_EQ(element.StartTime, CGameTime(kEffectEndless));
    EXPECT_EQ(element.EndTime, CGameTime(kEffectEndless));
    EXPECT_EQ(element.LastUpdateTime, now);
    EXPECT_EQ(element.EndEventId, gNoneNameId);
    EXPECT_EQ(element.PositionSource, EFFECT_POS_DEFAULT);
    EXPECT_EQ(element.BoneMountKey, -1);
    EXPECT_EQ(element.SoundStub, nullptr);
    EXPECT_FALSE(element.Reflect || element.RotateTowardsCamera || element.FixedBox ||
                 element.AbortWithAttack);
    const CBoundingBox local = element.GetLocalBoundingBox();
    ExpectNear(local.min, CVector3(-50.0f, -50.0f, -50.0f), "local min");
    ExpectNear(local.max, CVector3(50.0f, 50.0f, 50.0f), "local max");
    // Without an effect the element stands at the origin.
    ExpectNear(element.GetMatrix(), Matrix::IDENTITY, "no effect");

    struct Case
    {
        int32_t code;
        double duration;
        bool abort;
        CGameTime end;
    };
    const Case cases[] = {
        {EFFECT_EVENT_AT, 2.0, false, CGameTime(7.0)},
        {EFFECT_EVENT_HT, kEffectEndless, false, CGameTime(kEffectEndless)},
        {EFFECT_EVENT_FIRE, 0.05, true, CGameTime(5.05)},
        {EFFECT_EVENT_NAMED, kEffectEndless, true, CGameTime(kEffectEndless)},
    };
    for (const Case& c : cases)
    {
        element.Start(c.code, 5.0, c.duration);
        EXPECT_EQ(element.EventCode, c.code);
        EXPECT_EQ(element.StartTime, CGameTime(5.0));
        EXPECT_EQ(element.EndTime, c.end) << c.code;
        EXPECT_EQ(element.AbortWithAttack, c.abort) << c.code;
    }
}

// "delay" 0.5 with "life" 1: registered until 0.5 s after the start, then running from 0.5 s
// to 1.5 s, counting the time between its updates.
TEST_F(EffectElementTest, TheDelayMovesTheRunningTimeLater)
{
    auto* element = Element("delay=0.5 life=1");
    EXPECT_FLOAT_EQ(element->Delay, 0.5f);
    struct Step
    {
        double time;
        int32_t state;
        float frameTime;
    };
    const Step steps[] = {
        {10.0, CEffectElement::kRegistered, 0.0f},  {10.49, CEffectElement::kRegistered, 0.0f},
        {10.5, CEffectElement::kRunning, 0.0f},     {10.75, CEffectElement::kRunning, 0.25f},
        {11.25, CEffectElement::kRunning, 0.5f},    {11.4999, CEffectElement::kRunning, 0.2499f},
        {11.5, CEffectElement::kFinished, 0.2499f}, {12.0, CEffectElement::kFinished, 0.2499f},
    };
    for (const Step& step : steps)
    {
        element->Update(m_effect.get(), CGameTime(step.time));
        EXPECT_EQ(element->State, step.state) << step.time;
        EXPECT_NEAR(element->FrameTime, step.frameTime, 1e-4f) << step.time;
    }
    EXPECT_EQ(element->StartTime, CGameTime(10.0) + 0.5f);
    EXPECT_EQ(element->EndTime, CGameTime(11.0) + 0.5f);

    // Without a delay the first update runs it; an element that ends at its start finishes
    // in that same update.
    auto* at = Element("life=0");
    at->Update(m_effect.get(), CGameTime(10.0));
    EXPECT_EQ(at->State, CEffectElement::kFinished);
}

TEST_F(EffectElementTest, FinishAttackEndEventsAndSetEndTimeEndTheElement)
{
    const int32_t boom = gNamePool.AddName("BOOM");
    struct Case
    {
        const char* parameters;
        void (*end)(CEffectElement&, int32_t);
        bool ended;
    };
    const Case cases[] = {
        {"", [](CEffectElement& e, int32_t) { e.Finish(CGameTime(3.0)); }, true},
        {"", [](CEffectElement& e, int32_t) { e.OnAttack(CGameTime(3.0)); }, false},
        {"", [](CEffectElement& e, int32_t) { e.SetEndTimeSeconds(3.0); }, true},
        {"endEvent \"boom\"", [](CEffectElement& e, int32_t id) { e.OnEndEvent(CGameTime(3.0), id); }, true},
        {"endEvent \"bang\"", [](CEffectElement& e, int32_t id) { e.OnEndEvent(CGameTime(3.0), id); }, false},
        // Without an end event no event ends it, not even one of a blank name.
        {"", [](CEffectElement& e, int32_t) { e.OnEndEvent(CGameTime(3.0), gNoneNameId); }, false},
    };
    for (const Case& c : cases)
    {
        auto* element = Element(c.parameters);
        c.end(*element, boom);
        EXPECT_EQ(element->EndTime == CGameTime(3.0), c.ended) << c.parameters;
    }
    auto* stopped = Element("");
    stopped->StopOnAttack = 1.0f;
    stopped->OnAttack(CGameTime(3.0));
    EXPECT_EQ(stopped->EndTime, CGameTime(3.0));
}

// "endEvent" enters the name in capitals and logs the pool's text as an argument, so "%" in
// a name prints as it stands; an empty name changes nothing.
TEST_F(EffectElementTest, EndEventTakesTheNameInCapitalsAndLogsIt)
{
    auto* element = Element("endEvent=\"boom\" life 2");
    EXPECT_EQ(element->EndEventId, gNamePool.AddName("BOOM"));
    EXPECT_EQ(element->EndTime, CGameTime(12.0)) << "the keyword after it is still read";
    auto* odd = Element("endEvent \"%s%n\"");
    EXPECT_EQ(odd->EndEventId, gNamePool.AddName("%S%N"));
    auto* empty = Element("endEvent \"\"");
    EXPECT_EQ(empty->EndEventId, gNoneNameId);

    EXPECT_EQ(LogLines("EndEvent code: BOOM").size(), 1u);
    EXPECT_EQ(LogLines("EndEvent code: %S%N").size(), 1u);
    EXPECT_EQ(LogLines("EndEvent code:").size(), 2u);
}

// ---- Common parameters -----------------------------------------------------------------------

// Each position keyword sets its source when followed by true or 1; false, 0 or no value
// change nothing (and leave the next keyword to be read).
TEST_F(EffectElementTest, PositionKeywordsSetTheirSourceOnlyWhenTrue)
{
    const std::pair<const char*, int32_t> keywords[] = {
        {"useLHandMount", 0},  {"useRHandMount", 1}, {"useWeapMountB", 2}, {"useBarrel", 3},
        {"useCzubekMount", 4}, {"useHeadMount", 5},  {"useEyeL", 6},       {"useEyeR", 7},
        {"useMouth", 13},      {"useBBCenter", 16},  {"useBBYMin", 17},    {"useObjPos", 18},
        {"useObjOnlyPos", 19}, {"useMissPos", 20},   {"useTargetP", 22},   {"useHit", 23},
        {"useHitM", 24},       {"useHitN", 25},      {"useHitT", 26},      {"useHitU", 27},
    };
    const std::pair<const char*, bool> values[] = {{"", false},     {" true", true}, {" 1", true},
                                                   {" TRUE", true}, {" 0", false},   {" false", false},
                                                   {" 2", false}};
    for (const auto& [keyword, source] : keywords)
    {
        for (const auto& [value, sets] : values)
        {
            const std::string parameters = std::string(keyword) + value + " life 1";
            auto* element = Element(parameters);
            EXPECT_EQ(element->PositionSource, sets ? source : EFFECT_POS_DEFAULT) << parameters;
            EXPECT_EQ(element->EndTime, CGameTime(11.0)) << parameters;
            EXPECT_TRUE(element->extra.empty()) << parameters;
        }
    }
    // Any case; the last one given wins.
    EXPECT_EQ(Element("USEBARREL 1 useobjpos true")->PositionSource, EFFECT_POS_OBJ);
}

TEST_F(EffectElementTest, TheOtherCommonParametersAreRead)
{
    auto* element =
        Element("posvec 1,2,3 rotateTowardsCamera true abortWithAttack 1 reflect true delay 0.25");
    ExpectNear(element->PosVec, CVector3(1.0f, 2.0f, 3.0f), "posvec");
    EXPECT_TRUE(element->RotateTowardsCamera);
    EXPECT_TRUE(element->AbortWithAttack);
    EXPECT_TRUE(element->Reflect);
    EXPECT_FLOAT_EQ(element->Delay, 0.25f);
    EXPECT_TRUE(Element("reflect 1 reflect 0")->Reflect) << "reflect is never cleared again";
    // Kind words are left to the kind.
    EXPECT_EQ(Element("tex \"a.tga\" size 3")->extra, (std::vector<std::string>{"tex", "size", "3"}));
}

// ---- Where it stands -------------------------------------------------------------------------

TEST_F(EffectElementTest, PositionSourcesPlaceTheElement)
{
    CMeshObject* wall = MakeMesh(m_plain);
    wall->SetPosition(0.0f, 0.0f, 50.0f);
    const Matrix crane = m_source->renderMatrix;
    Matrix barrel;
    m_source->GunitoBarrello(barrel);
    ExpectNear(CVector3(barrel[3]), CVector3(13.0f, 22.0f, 29.0f), "barrel");
    auto placed = [](const CVector3& at)
    {
        Matrix m = Matrix::IDENTITY;
        m.Set(3, at);
        return m;
    };
    struct Case
    {
        const char* parameters;
        bool hit;
        Matrix expected;
    };
    const Case cases[] = {
        {"", false, barrel},
        {"useBarrel 1", false, barrel},
        // The crane has no hand mount: the object's own matrix stands for it.
        {"useLHandMount 1", false, m_source->renderMatrix},
        {"useObjPos 1", false, crane},
        {"useObjOnlyPos 1", false, placed(CVector3(10.0f, 20.0f, 30.0f))},
        {"useBBCenter 1", false, placed(crane.Mult(CVector3(5.0f, 5.0f, 1.0f)))},
        {"useBBYMin 1", false, placed(crane.Mult(CVector3(5.0f, 0.0f, 1.0f)))},
        {"useTargetP 1", false, placed(CVector3(100.0f, 0.0f, 0.0f))},
        {"useMissPos 1", false, placed(CVector3(0.0f, 0.0f, 0.0f))},
        {"useHit 1", true, placed(CVector3(7.0f, 8.0f, 9.0f))},
        {"useHit 1", false, barrel},
        {"useHitT 1", true, LoadXRotation(90.0f) * LoadTranslation(0.0f, 5.0f, 0.0f)},
        {"useHitT 1", false, barrel},
        {"useHitU 1", true, LoadTranslation(1.0f, 0.0f, 0.0f)},
        // The record's matrix first, then the hit object's: (1, 0, 0) on the wall at (0, 0, 50).
        {"useHitM 1", true, LoadTranslation(1.0f, 0.0f, 50.0f)},
        {"useHitN 1", true, wall->renderMatrix * (LoadXRotation(90.0f) * LoadTranslation(0.0f, 5.0f, 0.0f))},
    };
    for (const Case& c : cases)
    {
        m_effect->Hit = CPreciseHit();
        if (c.hit)
            GiveHit(wall);
        auto* element = Element(c.parameters);
        ExpectNear(element->GetMatrix(), c.expected, c.parameters);
        ExpectNear(element->WorldMatrix, c.expected, std::string(c.parameters) + " stored");
    }
    // Hit matrices stand alone without a hit object.
    GiveHit(nullptr);
    ExpectNear(Element("useHitM 1")->GetMatrix(), LoadTranslation(1.0f, 0.0f, 0.0f), "no hit object");
}

// Without a source: the effect's location matrix, else no rotation at its target point.
TEST_F(EffectElementTest, WithoutASourceTheEffectsLocationOrTargetPlacesIt)
{
    auto* element = Element("useObjPos 1");
    m_effect->SetParticipants(nullptr, nullptr, nullptr);
    Matrix expected = Matrix::IDENTITY;
    expected.Set(3, CVector3(100.0f, 0.0f, 0.0f));
    ExpectNear(element->GetMatrix(), expected, "target point");
    m_effect->LocationMatrix =
        std::make_unique<Matrix>(LoadYRotation(45.0f) * LoadTranslation(1.0f, 2.0f, 3.0f));
    ExpectNear(element->GetMatrix(), *m_effect->LocationMatrix, "location");
    // A plain object source gives its location matrix.
    CBaseObject* crate = Make(m_crate, nullptr, "Crate", 4.0f);
    m_effect->SetParticipants(crate, nullptr, nullptr);
    ExpectNear(Element("")->GetMatrix(), crate->renderMatrix, "plain source");
}

// The miss position is the point of the shot nearest to the camera.
TEST_F(EffectElementTest, TheMissPositionIsTheShotsPointNearestTheCamera)
{
    CCamera camera;
    CCamera* saved = gCurrentCamera;
    gCurrentCamera = &camera;
    const CVector3 eye = camera.GetPosition();
    m_effect->StartPoint = CVector3(eye.x - 50.0f, eye.y + 3.0f, eye.z + 4.0f);
    m_effect->TargetPoint = CVector3(eye.x + 50.0f, eye.y + 3.0f, eye.z + 4.0f);
    auto* element = Element("useMissPos 1");
    ExpectNear(CVector3(element->GetMatrix()[3]), CVector3(eye.x, eye.y + 3.0f, eye.z + 4.0f), "nearest");
    m_effect->TargetPoint = m_effect->StartPoint;
    ExpectNear(CVector3(element->GetMatrix()[3]), m_effect->StartPoint, "too short");
    gCurrentCamera = saved;
}

// After the source: the turn towards the camera, then posvec in the element's frame, then the
// mirrored third row.
TEST_F(EffectElementTest, CameraTurnPosvecAndReflectionFollowTheSource)
{
    const Matrix crane = m_source->renderMatrix;
    auto* moved = Element("useObjPos 1 posvec 0 0 2");
    ExpectNear(moved->GetMatrix(), crane * LoadTranslation(0.0f, 0.0f, 2.0f), "posvec");
    ExpectNear(CVector3(moved->GetMatrix()[3]), CVector3(12.0f, 20.0f, 30.0f), "posvec along the facing");

    auto* mirrored = Element("useObjPos 1 reflect 1");
    Matrix expected = crane;
    expected[2] = -expected[2];
    ExpectNear(mirrored->GetMatrix(), expected, "reflect");

    CCamera camera;
    CCamera* saved = gCurrentCamera;
    gCurrentCamera = &camera;
    const CVector3 eye = camera.GetPosition();
    auto* turned = Element("useTargetP 1 rotateTowardsCamera 1");
    m_effect->TargetPoint = eye + CVector3(0.0f, 0.0f, 10.0f);
    Matrix facing = turned->GetMatrix();
    ExpectNear(CVector3(facing[2]), CVector3(0.0f, 0.0f, 1.0f), "turned axis");
    ExpectNear(CVector3(facing[3]), m_effect->TargetPoint, "turned position");
    m_effect->TargetPoint = eye + CVector3(-10.0f, 0.0f, 0.0f);
    ExpectNear(CVector3(turned->GetMatrix()[2]), CVector3(-1.0f, 0.0f, 0.0f), "turned again");
    // At the camera the direction stays as the source gave it.
    m_effect->TargetPoint = eye;
    ExpectNear(turned->GetMatrix(), LoadTranslation(eye.x, eye.y, eye.z), "at the camera");
    gCurrentCamera = saved;
}

TEST_F(EffectElementTest, TheBoxFollowsTheElementUnlessFixed)
{
    auto* element = Element("useTargetP 1");
    const CBoundingBox& box = element->GetBoundingBox();
    ExpectNear(box.min, CVector3(50.0f, -50.0f, -50.0f), "min");
    ExpectNear(box.max, CVector3(150.0f, 50.0f, 50.0f), "max");
    element->FixedBox = true;
    m_effect->TargetPoint = CVector3(0.0f, 0.0f, 0.0f);
    ExpectNear(element->GetBoundingBox().min, CVector3(50.0f, -50.0f, -50.0f), "fixed");
}

// Bone mounts: taken on the source (or, for the "T" forms, on the hit target), followed by the
// element, kept in place once their object is gone, and given back to the object they came
// from when the element goes.
TEST_F(EffectElementTest, BoneMountsFollowTheirObjectAndAreGivenBack)
{
    auto entry = [](CMeshObject* mesh, int32_t key) -> CBoneMount*
    {
        int32_t position = 0;
        CMountTable* table = mesh->GetMountTable();
        return table ? table->FindMountedObject(nullptr, key, position) : nullptr;
    };
    auto useCount = [&](CMeshObject* mesh, int32_t key)
    {
        const CBoneMount* mount = entry(mesh, key);
        return mount ? mount->UseCount : 0;
    };
    auto* element = Element("useBoneMount \"lufa\"");
    const int32_t key = element->BoneMountKey;
    ASSERT_GE(key, 0);
    EXPECT_EQ(useCount(m_source, key), 1);
    // The bone's pose, as the animation step leaves it in the mount entry.
    entry(m_source, key)->BoneMatrix = LoadTranslation(1.0f, 2.0f, 3.0f);
    ExpectNear(CVector3(element->GetMatrix()[3]), CVector3(13.0f, 22.0f, 29.0f), "on the bone");
    m_source->SetPosition(10.0f, 25.0f, 30.0f);
    ExpectNear(CVector3(element->GetMatrix()[3]), CVector3(13.0f, 27.0f, 29.0f), "follows the object");

    // The hit target's bones are the target's, and are given back to it.
    CMeshObject* target = MakeMesh(m_crane);
    target->SetPosition(-100.0f, 0.0f, 0.0f);
    GiveHit(target);
    auto* onTarget = Element("useRelBoneMountT \"ojciec\"");
    const int32_t targetKey = onTarget->BoneMountKey;
    ASSERT_GE(targetKey, 0);
    EXPECT_EQ(useCount(target, targetKey), 1);
    entry(target, targetKey)->BoneMatrix = LoadTranslation(0.0f, 0.0f, 5.0f);
    ExpectNear(CVector3(onTarget->GetMatrix()[3]), CVector3(-100.0f, 0.0f, 5.0f), "on the target's bone");
    onTarget->Destroy(m_effect.get());
    EXPECT_EQ(useCount(target, targetKey), 0);
    EXPECT_EQ(useCount(m_source, key), 1);

    // A bone the model lacks takes no mount.
    EXPECT_EQ(Element("useBoneMount \"nothing\"")->BoneMountKey, -1);

    // The object goes: the element stays where it last stood.
    const Matrix last = element->GetMatrix();
    gObjectManager->DeleteObject(m_source);
    m_source = nullptr;
    ExpectNear(element->GetMatrix(), last, "kept");
    element->Destroy(m_effect.get());

    // Without a mesh source the keyword is the kind's.
    CBaseObject* crate = Make(m_crate, nullptr, "Crate", 4.0f);
    m_effect->SetParticipants(crate, nullptr, nullptr);
    auto* plain = Element("useBoneMount \"lufa\" life 1");
    EXPECT_EQ(plain->BoneMountKey, -1);
    EXPECT_EQ(plain->extra, std::vector<std::string>{"useBoneMount"});
    EXPECT_EQ(plain->EndTime, CGameTime(11.0));
}

// "stayStill" freezes where the element stands now and reports a missing effect or source.
TEST_F(EffectElementTest, StayStillFreezesThePlaceAndReportsWhatIsMissing)
{
    auto* still = Element("useObjPos 1 stayStill 1");
    EXPECT_EQ(still->PositionSource, EFFECT_POS_STAY_STILL);
    ExpectNear(still->FrozenMatrix, m_source->renderMatrix, "frozen");
    m_source->SetPosition(0.0f, 0.0f, 0.0f);
    ExpectNear(still->GetMatrix(), still->FrozenMatrix, "stays");
    EXPECT_EQ(Element("stayStill 0")->PositionSource, EFFECT_POS_DEFAULT);
    EXPECT_TRUE(LogLines("Problem in 'StayStill'").empty());

    m_effect->SetParticipants(nullptr, nullptr, nullptr);
    auto* lost = Element("stayStill true");
    EXPECT_EQ(lost->PositionSource, EFFECT_POS_STAY_STILL);
    ExpectNear(CVector3(lost->FrozenMatrix[3]), CVector3(100.0f, 0.0f, 0.0f), "frozen at the target");

    effectlistfixture::ProbeElement orphan("flare");
    CEffectParams params("stayStill 1");
    ASSERT_TRUE(params.NextWord());
    EXPECT_TRUE(orphan.ParseCommonParameter(params));
    ExpectNear(orphan.FrozenMatrix, Matrix::IDENTITY, "no effect");

    const auto noSource = LogLines("Problem in 'StayStill'. No sourceC.");
    const auto noParent = LogLines("Problem in 'StayStill'. No parent.");
    ASSERT_EQ(noSource.size(), 1u);
    ASSERT_EQ(noParent.size(), 1u);
    EXPECT_EQ(noSource[0].first, COLOR_GREEN);
    EXPECT_EQ(noParent[0].first, COLOR_GREEN);
}

// ---- Leaving ---------------------------------------------------------------------------------

TEST_F(EffectElementTest, DestroyLeavesTheEffectAndClearsTheLinksToIt)
{
    auto* first = Element("");
    auto* second = Element("");
    auto* third = Element("");
    second->LinkedElement = first;
    third->LinkedElement = first;
    first->LinkedElement = third;
    // An element registered twice leaves both places.
    first->Register(m_effect.get());
    ASSERT_EQ(m_effect->Elements.size(), 4u);
    first->Destroy(m_effect.get());
    EXPECT_EQ(m_effect->Elements, (std::vector<CEffectElement*>{second, third}));
    EXPECT_EQ(second->LinkedElement, nullptr);
    EXPECT_EQ(third->LinkedElement, nullptr);
}

// The emitter is made once for the effect's source, follows the element while it runs, lets go
// of a source that goes away and leaves the sound engine with the element.
TEST_F(EffectElementTest, TheSoundStubFollowsTheElementAndLeavesWithIt)
{
    StubRecordingEngine engine;
    SetObjectSoundEngine(&engine);
    auto* element = Element("useTargetP 1");
    CSoundStub* stub = element->CreateSoundStub();
    ASSERT_NE(stub, nullptr);
    EXPECT_EQ(element->CreateSoundStub(), stub);
    EXPECT_EQ(engine.added, std::vector<CSoundStub*>{stub});
    EXPECT_EQ(stub->Owner.load(), m_source);

    element->Update(m_effect.get(), CGameTime(10.0));
    ExpectNear(stub->GetPosition(), CVector3(100.0f, 0.0f, 0.0f), "runs");
    m_effect->TargetPoint = CVector3(0.0f, 1.0f, 2.0f);
    element->Update(m_effect.get(), CGameTime(10.5));
    ExpectNear(stub->GetPosition(), CVector3(0.0f, 1.0f, 2.0f), "follows");

    element->DropAssociation(m_source);
    EXPECT_EQ(stub->Owner.load(), nullptr);
    element->Destroy(m_effect.get());
    EXPECT_EQ(engine.removed, std::vector<CSoundStub*>{stub});

    // Without a source the emitter has no owner.
    m_effect->SetParticipants(nullptr, nullptr, nullptr);
    auto* alone = Element("");
    EXPECT_EQ(alone->CreateSoundStub()->Owner.load(), nullptr);
    alone->Destroy(m_effect.get());
    EXPECT_EQ(engine.removed.size(), 2u);
    SetObjectSoundEngine(nullptr);
}
