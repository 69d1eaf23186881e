// The game cutscene's hold on animated actors: taken, they lose their animations and their
// skinned vertices and leave the objects animated every frame; given back, those with
// animations blend into their "root" animation.
#include "../mesh/animation/SkinningFixture.h"

#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "files/PropertyDescriptor.h"

#include <cstdio>
#include <memory>

using animfixture::Seconds;

// Puts the two animations "Turn" and "root" on the skeleton template, so that an actor can be busy
// with one when the cutscene takes it and be found in the other when it is given back.
class CutsceneAnimatedActorTest : public SkinningFixture
{
protected:
    void SetUp() override
    {
        SkinningFixture::SetUp();
        // The base SetUp has to run first, as it provides the skeleton template that receives the
        // slots.
        m_turn = AddSlot(m_skeleton, "Turn", SpineTurn(0.0f, 90.0f, 1.0f), 1.0f);
        m_root = AddSlot(m_skeleton, "root", SpineTurn(0.0f, 0.0f, 1.0f), 1.0f);
    }

    // A mesh actor playing "Turn", evaluated and skinned in this frame.
    CMeshObject* MakeActor(CMeshTemplate* meshTemplate, const char* name, const char* classWords = "")
    {
        CMeshObject* object = MakeMesh(meshTemplate);
        std::snprintf(object->Name, sizeof(object->Name), "%s", name);
        CTextProperty::AssignText(object->CurrentClass, classWords);
        object->StartAnimationBySlot(m_turn, Seconds(0), ANIM_LOOPED, 0, 3, 0, 1.0f, 0.0f, 0.0f, 0.0f);
        // Evaluates the actor half a second into the looped "Turn", which leaves its skinned
        // vertices valid. Without that, finding them invalid after PrepareScene would prove
        // nothing.
        object->AnimateAt(Seconds(0.5), true);
        return object;
    }

    // A part for a mesh actor (speech lines take characters only).
    static void AddLine(CCutscene& cutscene, const char* actor)
    {
        // Any action bound to the name makes the object a part of the cutscene; the cutscene takes
        // ownership in AddAction.
        std::unique_ptr<CCutsceneAction> teleport(CreateCutsceneAction("Teleport", &cutscene));
        teleport->SetActorName(actor);
        cutscene.AddAction(std::move(teleport));
    }

    int32_t m_turn = -1;
    int32_t m_root = -1;
};

TEST_F(CutsceneAnimatedActorTest, ActorsStartBareAndEndInTheirRootAnimation)
{
    NewFrame();
    CMeshObject* crane = MakeActor(m_skeleton, "Crane");
    CMeshObject* prop = MakeActor(m_skeleton, "Prop", "CutsceneOnly");
    // Disabled up front, so that both the enabling by PrepareScene and the disabling by EndScene
    // show.
    prop->TotalDisable(true, true);
    // A template without animations.
    CMeshTemplate* stillTemplate = AddSkeletonTemplate(72, "still_int");
    // Not made through MakeActor, which would start "Turn"; this object must reach the cutscene
    // without a mixer.
    CMeshObject* statue = MakeMesh(stillTemplate);
    std::snprintf(statue->Name, sizeof(statue->Name), "%s", "Statue");
    CMeshObject* bystander = MakeActor(m_skeleton, "Bystander");
    ASSERT_EQ(crane->GetAnimationMixer()->skinnedVerticesValid, 1);

    CCutscene cutscene;
    AddLine(cutscene, "Crane");
    AddLine(cutscene, "Prop");
    AddLine(cutscene, "Statue");
    // Gathers the actors named by the actions and must come before PrepareScene, which works on
    // them. Four objects exist, but the bystander has no action, hence three.
    cutscene.CollectActors();
    ASSERT_EQ(cutscene.GetActors().size(), 3u);

    cutscene.PrepareScene();
    for (CMeshObject* actor : {crane, prop})
    {
        CAnimationMixer* mixer = actor->GetAnimationMixer();
        EXPECT_FALSE(mixer->HasAnimations("root", true)) << actor->Name << ": the actions start it bare";
        EXPECT_EQ(mixer->skinnedVerticesValid, 0) << actor->Name;
        EXPECT_EQ(actor->flagByte1 & OBJFLAG1_ANIMATING, 0) << actor->Name << ": not animated every frame";
    }
    EXPECT_FALSE(prop->IsTotallyDisabled()) << "the cutscene-only actor is enabled";
    EXPECT_EQ(statue->GetAnimationMixer(), nullptr) << "nothing to reset, no mixer made";
    EXPECT_TRUE(bystander->GetAnimationMixer()->HasAnimations("root", true)) << "no part, no reset";

    cutscene.EndScene();
    // Looks for the channel by both slot and name, so that "Turn" still playing would not pass for
    // the root animation.
    const CAnimationChannel* root = crane->GetAnimationMixer()->FindChannelByKey(m_root, "root");
    ASSERT_NE(root, nullptr) << "given back, the actor blends into its root animation";
    EXPECT_NE(root->startFlags & ANIM_LOOPED, 0u);
    EXPECT_NE(crane->flagByte1 & OBJFLAG1_ANIMATING, 0);
    EXPECT_TRUE(prop->IsTotallyDisabled()) << "the cutscene-only actor is disabled again";
    EXPECT_FALSE(prop->GetAnimationMixer()->HasAnimations("root", true)) << "and starts nothing";
    EXPECT_EQ(statue->GetAnimationMixer(), nullptr) << "without animations nothing starts";
}
