// The effect cutscene actions on a still game clock: a visualisation begun by a late frame
// starts in the past so it ends on time, the closing update starts effects already over,
// names are checked before they reach the effect text, the placement matrix, the chunks,
// and the camera quake handed to the game.
#include "../characters/CharacterGameHost.h"
#include "../effects/SpecialEffectSceneFixture.h"

#include "CutsceneBytes.h"
#include "core/GlobalTimer.h"
#include "core/Matrix.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionEffect.h"
#include "cutscene/CutsceneMeshAction.h"
#include "effects/Efx3DElement.h"
#include "effects/Efx3DVisualizationLibrary.h"
#include "effects/Efx3DVisualizationPlay.h"
#include "effects/SpecialEffect.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "scene/Camera.h"
#include "scene/ObjectManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace cutsceneactioneffecttest
{
// Records the camera quakes the game is asked for.
class QuakeHost : public CharacterGameHost
{
public:
    // Packs a whole call into one line of text, so a test can compare all arguments at once. The
    // start time has three decimals and %g drops trailing zeros from the rest, as in "quake 11.000
    // 1.5 0.25 0.04 2 3". The overridden method is const, which is why the list of calls is
    // mutable.
    void StartCameraQuake(const CGameTime& start, float life, float xAmplitude, float yAmplitude,
                          float xFrequency, float yFrequency) const override
    {
        char line[160];
        std::snprintf(line, sizeof(line), "quake %.3f %g %g %g %g %g", start.tonumber(), life, xAmplitude,
                      yAmplitude, xFrequency, yFrequency);
        calls.push_back(line);
    }
    void StopCameraQuake() const override { calls.push_back("stop"); }
    mutable std::vector<std::string> calls;
};

} // namespace cutsceneactioneffecttest

using namespace cutsceneactioneffecttest;

class CutsceneActionEffectTest : public SpecialEffectSceneFixture
{
protected:
    void SetUp() override
    {
        SpecialEffectSceneFixture::SetUp();
        // The library is shared by the whole program, so it is emptied before "grow" goes in. That
        // leaves "grow" as the one name that can be found, which the tests with unknown names rely
        // on.
        CEfx3DVisualizationLibrary::UnloadAll();
        auto visualization = std::make_unique<CEfx3DVisualization>("grow");
        visualization->GetElements().push_back(CreateEfx3DElement(EFX3D_SPHERE));
        CEfx3DVisualizationLibrary::ComputeVisualizationBounds(*visualization, true);
        gEfx3DVisualizationLibrary.Add(std::move(visualization));
    }

    void TearDown() override
    {
        // The cutscene goes before the scene does: deleting an action also takes its running
        // effect out of the scene, which needs the object manager.
        cutscene.reset();
        CEfx3DVisualizationLibrary::UnloadAll();
        SpecialEffectSceneFixture::TearDown();
    }

    // A visual-effect action of the cutscene, ready to play "grow".
    CCutsceneActionEfx3dvis* AddEffect(float start, float length)
    {
        // The returned pointer is borrowed. The cutscene owns the action, so the pointer ends with
        // cutscene.reset().
        auto action = std::make_unique<CCutsceneActionEfx3dvis>(cutscene.get());
        CTextProperty::AssignText(action->visualization, "grow");
        action->StartTime = start;
        action->Length = action->SavedLength = length;
        // Finds "grow" in the library and sets Ready, so SetUp must have added the visualization
        // by now.
        action->ResolveTargets();
        CCutsceneActionEfx3dvis* raw = action.get();
        cutscene->AddAction(std::move(action));
        return raw;
    }

    // Held by pointer so that a test can delete the cutscene and its actions midway, while the
    // scene is still there.
    std::unique_ptr<CCutscene> cutscene = std::make_unique<CCutscene>(true);
};

TEST_F(CutsceneActionEffectTest, AnEffectBegunByALateFrameStartsInThePastAndEndsOnTime)
{
    // The action runs from 2 to 5 s of cutscene time. The cutscene starts at game time 10, so that
    // is 12 to 15 s on the game clock.
    CCutsceneActionEfx3dvis* action = AddEffect(2.0f, 3.0f);
    action->Position = CVector3(1.0f, 2.0f, 3.0f);
    action->Rotation = CVector3(0.0f, 90.0f, 0.0f);
    ASSERT_EQ(action->Ready, 1);
    cutscene->Start(nullptr);
    // Start alone begins nothing here, because the action is not due until 2 s.
    EXPECT_EQ(action->GetEffect(), nullptr);

    // The frame comes 0.1 s after the action's start.
    SetNow(12.1);
    cutscene->Update(2.1f, nullptr, true, false);
    CSpecialEffect* effect = action->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(Effects(), std::vector<CSpecialEffect*>{effect});
    // The update comes at 2.1 s for an action due at 2.0, so the effect is dated 0.1 s back: 12.1
    // - 0.1 = 12.0. With its length of 3 s it ends at 15.0, as checked below; dated at 12.1 it
    // would run 0.1 s too long.
    EXPECT_NEAR(effect->EffectStartTime.TimeDifference(CGameTime(12.1)), -0.1, 1e-4);
    ASSERT_EQ(effect->Elements.size(), 1u);
    auto* play = dynamic_cast<CEffectElementEfx3DVis*>(effect->Elements[0]);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->GetChosenName(), "grow");
    EXPECT_NEAR(play->EndTime.TimeDifference(CGameTime(15.0)), 0.0, 1e-4);

    // Placed by Position and Rotation: rows (0, 0, -1, 0), (0, 1, 0, 0), (1, 0, 0, 0).
    ASSERT_NE(effect->LocationMatrix, nullptr);
    const Matrix& m = *effect->LocationMatrix;
    // A turn of 90 degrees about y has cosine 0 and sine 1, which swaps the x and z rows and
    // negates one entry; Position fills the fourth row. The comparison allows 1e-6 because the
    // cosine of 90 degrees does not come out as exactly zero in floats.
    const float expected[4][4] = {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 2, 3, 1}};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(m.m[row][column], expected[row][column], 1e-6f) << row << "," << column;

    // Beginning again replaces it; resetting the target removes it from the scene.
    action->Begin(false);
    CSpecialEffect* second = action->GetEffect();
    ASSERT_NE(second, nullptr);
    // Comparing the whole list, and not just the action's pointer, shows that the first effect has
    // left the scene.
    EXPECT_EQ(Effects(), std::vector<CSpecialEffect*>{second});
    action->ResetTarget();
    EXPECT_EQ(action->GetEffect(), nullptr);
    EXPECT_TRUE(Effects().empty());

    // An effect that ended and left the scene is not touched again.
    action->Begin(false);
    ASSERT_NE(action->GetEffect(), nullptr);
    // 16.0 is past the effect's end at 15.0, so the scene drops it without any call on the action.
    // GetEffect must then answer null, or the ResetTarget below would reach for a deleted object.
    SetNow(16.0);
    gObjectManager->GameUpdate(CGameTime(16.0));
    gObjectManager->GameUpdate(CGameTime(16.0));
    EXPECT_TRUE(Effects().empty());
    EXPECT_EQ(action->GetEffect(), nullptr);
    action->ResetTarget();

    // Deleting the action takes its running effect along.
    action->Begin(false);
    ASSERT_EQ(Effects().size(), 1u);
    // The action goes with the cutscene that owns it, and its effect must not stay behind in the
    // scene.
    cutscene.reset();
    EXPECT_TRUE(Effects().empty());
}

TEST_F(CutsceneActionEffectTest, TheClosingUpdateStartsEffectsThatAreAlreadyOver)
{
    // One action runs from 5 to 8 s and the other from 9 to 12 s, so the second sets the
    // cutscene's end at 12 s.
    CCutsceneActionEfx3dvis* over = AddEffect(5.0f, 3.0f);
    CCutsceneActionEfx3dvis* late = AddEffect(9.0f, 3.0f);
    cutscene->Start(nullptr);
    // Skipped at 1 s: the closing update runs past the end at once.
    SetNow(11.0);
    // The small addition puts the update just past the end, so both actions are behind it and
    // neither is still waiting to start.
    cutscene->Update(cutscene->GetEndTime() + 1e-6f, nullptr, true, true);
    EXPECT_EQ(over->GetEffect(), nullptr) << "over before the end: never started";
    CSpecialEffect* effect = late->GetEffect();
    ASSERT_NE(effect, nullptr);
    // At game time 11 the cutscene stands at 12, which is 3 s after the action's start at 9, so
    // the effect is dated 11 - 3 = 8. Its 3 s then end at 11, the present moment.
    EXPECT_NEAR(effect->EffectStartTime.TimeDifference(CGameTime(8.0)), 0.0, 1e-4);
    ASSERT_EQ(effect->Elements.size(), 1u);
    EXPECT_NEAR(effect->Elements[0]->EndTime.TimeDifference(CGameTime(11.0)), 0.0, 1e-4);
    // The same conversion asked for directly: cutscene time 9 falls on game time 8.
    EXPECT_EQ(CCutsceneMeshAction::GameTimeAt(*late, late->StartTime, late->Length), CGameTime(8.0));
}

TEST_F(CutsceneActionEffectTest, NamesAreCheckedBeforeTheyReachTheEffectText)
{
    struct Case
    {
        const char* name;
        bool ready;
        const char* logged;
    };
    // Names match whatever their case, and one that is merely unknown leaves the action not ready.
    // A quote inside a name would close the name in the effect text and let the rest set values
    // such as life=99, so such names are refused and logged. A null `logged` means the log is not
    // looked at.
    const Case cases[] = {
        {"grow", true, nullptr},
        {"GROW", true, nullptr},
        {"smoke", false, nullptr},
        {"", false, nullptr},
        {"grow\" life=99 name=\"grow", false, "refused visualization name"},
        {"#Other(light)", false, "refused visualization name"},
    };
    for (const Case& c : cases)
    {
        CCutsceneActionEfx3dvis action(cutscene.get());
        CTextProperty::AssignText(action.visualization, c.name);
        action.ResolveTargets();
        EXPECT_EQ(action.Ready, c.ready ? 1 : 0) << c.name;
        // Begin is called for the refused names as well: it must hold back by itself and not count
        // on the caller having looked at Ready.
        action.Begin(false);
        EXPECT_EQ(action.GetEffect() != nullptr, c.ready) << c.name;
        if (c.logged != nullptr)
        {
            EXPECT_NE(Log().find(c.logged), std::string::npos) << c.name;
        }
        // Removes the effect of the accepted names, so that the check for an empty scene after the
        // loop holds.
        action.ResetTarget();
    }
    // Here the name was never assigned at all, unlike the empty text among the cases above.
    CCutsceneActionEfx3dvis none(cutscene.get());
    none.ResolveTargets();
    EXPECT_EQ(none.Ready, 0);
    EXPECT_TRUE(Effects().empty());

    // Without an object manager nothing starts.
    CCutsceneActionEfx3dvis action(cutscene.get());
    CTextProperty::AssignText(action.visualization, "grow");
    CObjectManager* manager = gObjectManager;
    gObjectManager = nullptr;
    action.Begin(false);
    // Put back at once, because the checks after it and TearDown work with the scene again.
    gObjectManager = manager;
    EXPECT_EQ(action.GetEffect(), nullptr);
    // Already over: nothing either.
    action.Begin(true);
    EXPECT_EQ(action.GetEffect(), nullptr);
}

TEST_F(CutsceneActionEffectTest, TheVisEndingIsCutFromLongerNames)
{
    struct Case
    {
        const char* entered;
        const char* stored;
    };
    // The ending is cut in either case, but only at the very end and only when something stands
    // before it. So "a.vis" becomes "a", while ".vis" stays whole instead of turning into an empty
    // name.
    const Case cases[] = {
        {"fire.VIS", "fire"}, {".vis", ".vis"}, {"a.vis", "a"}, {"fire.vis.bak", "fire.vis.bak"},
        {"fire", "fire"},
    };
    for (const Case& c : cases)
    {
        CCutsceneActionEfx3dvis action(cutscene.get());
        CTextProperty::AssignText(action.visualization, c.entered);
        // The cut is made when the properties are updated, so assigning the text alone leaves the
        // ending in place.
        action.UpdateProperties();
        EXPECT_STREQ(action.visualization, c.stored) << c.entered;
    }
}

TEST_F(CutsceneActionEffectTest, ActionsKeepTheirFieldsInChunksAndClones)
{
    CCutsceneActionEfx3dvis effect(cutscene.get());
    EXPECT_FLOAT_EQ(effect.Length, 5.0f);
    CTextProperty::AssignText(effect.visualization, "grow");
    effect.Position = CVector3(1.0f, -2.0f, 3.5f);
    effect.Rotation = CVector3(10.0f, 20.0f, 30.0f);
    effect.StartTime = 4.0f;
    auto read = cutscenebytes::RoundTripAction(effect, cutscene.get());
    EXPECT_STREQ(read->visualization, "grow");
    EXPECT_FLOAT_EQ(read->Position.y, -2.0f);
    EXPECT_FLOAT_EQ(read->Rotation.z, 30.0f);
    EXPECT_FLOAT_EQ(read->StartTime, 4.0f);
    std::unique_ptr<CCutsceneAction> clone(effect.Clone(nullptr));
    auto* effectClone = dynamic_cast<CCutsceneActionEfx3dvis*>(clone.get());
    ASSERT_NE(effectClone, nullptr);
    EXPECT_STREQ(effectClone->visualization, "grow");
    // Compares the two addresses, not the letters: the clone needs its own copy of the text, or
    // changing or deleting one action would reach into the other.
    EXPECT_NE(effectClone->visualization, effect.visualization);
    EXPECT_FLOAT_EQ(effectClone->Position.z, 3.5f);
    EXPECT_FLOAT_EQ(effectClone->Rotation.x, 10.0f);
    // Even a copy with equal fields does not count as the same kind.
    EXPECT_FALSE(effect.IsSameKind(*effectClone));

    CBoundingBox box;
    // The box reaches 5 units from Position to each side: 1 - 5 = -4 in x, -2 + 5 = 3 in y and 3.5
    // + 5 = 8.5 in z.
    effect.GetBoundingBox(box);
    EXPECT_FLOAT_EQ(box.min.x, -4.0f);
    EXPECT_FLOAT_EQ(box.max.y, 3.0f);
    EXPECT_FLOAT_EQ(box.max.z, 8.5f);

    CCamera camera;
    camera.GetCamPosition() = Vector(7.0f, 8.0f, 9.0f, 1.0f);
    // Placing takes over the camera's position and answers null here.
    EXPECT_EQ(effect.PlaceFromEditor(&camera), nullptr);
    EXPECT_FLOAT_EQ(effect.Position.x, 7.0f);
    EXPECT_FLOAT_EQ(effect.Position.z, 9.0f);

    CCutsceneActionEfxQuake quake(cutscene.get());
    EXPECT_FLOAT_EQ(quake.Length, 1.5f);
    EXPECT_FLOAT_EQ(quake.xAmplitude, 0.04f);
    EXPECT_FLOAT_EQ(quake.yAmplitude, 0.04f);
    EXPECT_FLOAT_EQ(quake.xFreqMult, 2.0f);
    EXPECT_FLOAT_EQ(quake.yFreqMult, 3.0f);
    // One value of each pair is changed and the other keeps its default, so values stored under
    // each other's chunk would show up after reading.
    quake.xAmplitude = 0.5f;
    quake.yFreqMult = 7.0f;
    auto readQuake = cutscenebytes::RoundTripAction(quake, cutscene.get());
    EXPECT_FLOAT_EQ(readQuake->xAmplitude, 0.5f);
    EXPECT_FLOAT_EQ(readQuake->yAmplitude, 0.04f);
    EXPECT_FLOAT_EQ(readQuake->yFreqMult, 7.0f);
    std::unique_ptr<CCutsceneAction> quakeClone(quake.Clone(nullptr));
    auto* quakeCopy = dynamic_cast<CCutsceneActionEfxQuake*>(quakeClone.get());
    ASSERT_NE(quakeCopy, nullptr);
    EXPECT_FLOAT_EQ(quakeCopy->xAmplitude, 0.5f);
    EXPECT_FLOAT_EQ(quakeCopy->yFreqMult, 7.0f);
}

TEST_F(CutsceneActionEffectTest, TheQuakeShakesTheGameCameraFromTheActionsStart)
{
    // The host is not handed to the action or the cutscene. It has to be alive before the update,
    // because that is when the game's host is asked for the quake.
    QuakeHost host;
    auto owned = std::make_unique<CCutsceneActionEfxQuake>(cutscene.get());
    CCutsceneActionEfxQuake* quake = owned.get();
    quake->StartTime = 1.0f;
    quake->xAmplitude = 0.25f;
    quake->ResolveTargets();
    cutscene->AddAction(std::move(owned));
    cutscene->Start(nullptr);
    SetNow(11.5);
    cutscene->Update(1.5f, nullptr, true, false);
    // The update comes at 1.5 s, 0.5 s after the action's start, so the quake is dated 11.5 - 0.5
    // = 11.0. Its life is the default length of 1.5 s, and the values other than the 0.25 set
    // above are defaults too.
    EXPECT_EQ(host.calls, std::vector<std::string>{"quake 11.000 1.5 0.25 0.04 2 3"});

    // Already over when reached: no quake.
    host.calls.clear();
    quake->Begin(true);
    EXPECT_TRUE(host.calls.empty());
    // Stop is sent although the latest Begin started no quake, so resetting does not depend on how
    // the action was begun.
    quake->ResetTarget();
    EXPECT_EQ(host.calls, std::vector<std::string>{"stop"});
}

TEST_F(CutsceneActionEffectTest, CutChunksReadAsWholeValuesOrDefaults)
{
    CCutsceneActionEfx3dvis effect(cutscene.get());
    CTextProperty::AssignText(effect.visualization, "grow");
    effect.Position = CVector3(1.0f, 2.0f, 3.0f);
    effect.Rotation = CVector3(4.0f, 5.0f, 6.0f);
    cutscenebytes::ReadEveryActionCut(effect, cutscene.get(),
                                      [](CCutsceneActionEfx3dvis& read, size_t kept)
                                      {
                                          // A cut before the whole name was read leaves the
                                          // pointer null; a shortened name such as "gro" must not
                                          // get through.
                                          if (read.visualization != nullptr)
                                          {
                                              EXPECT_STREQ(read.visualization, "grow") << kept;
                                          }
                                          // Either the default 0 or the whole value. A float put
                                          // together from only some of its four bytes would give a
                                          // third number and fail here.
                                          EXPECT_TRUE(read.Position.z == 0.0f || read.Position.z == 3.0f)
                                              << kept;
                                          EXPECT_TRUE(read.Rotation.x == 0.0f || read.Rotation.x == 4.0f)
                                              << kept;
                                      });

    CCutsceneActionEfxQuake quake(cutscene.get());
    quake.xAmplitude = 0.5f;
    quake.yFreqMult = 9.0f;
    cutscenebytes::ReadEveryActionCut(quake, cutscene.get(),
                                      [](CCutsceneActionEfxQuake& read, size_t kept)
                                      {
                                          // The quake's defaults are not zero, so a cut chunk has
                                          // to leave the constructor's 0.04 and 3 standing and not
                                          // clear the fields.
                                          EXPECT_TRUE(read.xAmplitude == 0.04f || read.xAmplitude == 0.5f)
                                              << kept;
                                          EXPECT_TRUE(read.yFreqMult == 3.0f || read.yFreqMult == 9.0f)
                                              << kept;
                                      });
}
