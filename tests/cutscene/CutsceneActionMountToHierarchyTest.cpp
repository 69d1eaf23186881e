// The mount action: an object hangs on a bone of the actor from Begin to Finish with the
// offset its rotation and translation give, the editor offers the actor's bones by short
// name, and the texts survive the file.
#include "CutsceneActorFixture.h"

#include "core/Matrix.h"
#include "cutscene/CutsceneActionMountToHierarchy.h"
#include "files/PropertyDescriptor.h"
#include "mesh/MountTable.h"

#include <gtest/gtest.h>

#include <cstring>

// Builds actors from a small five-bone template, lets the mount action work on them and reads the
// outcome from the actor's mount table or from the shared choice list. The action gets its actor,
// bone and object as texts; ResolveTargets sets Ready, Begin hangs the object on the actor, and
// Finish or ResetTarget takes it off again. On the editor's side CheckTargets fills the choice
// list and derives BoneIndex from BoneName, while UpdateProperties goes the other way. The choice
// list is static, so it has to be emptied between tests.
class CutsceneActionMountToHierarchyTest : public CutsceneActorFixture
{
protected:
    void SetUp() override
    {
        CutsceneActorFixture::SetUp();
        // The bones stand out of alphabetical order, three have a prefix and "head" is in lower
        // case. The list expected in the editor test, head, LHand, RHand, Root, Spine, therefore
        // shows that the prefix is dropped and that sorting ignores case.
        m_rig = AddMeshTemplate(62, "rig_int",
                                {{"Root", {0, 0, 0}},
                                 {"Bip01.RHand", {-3, 10, 0}},
                                 {"Bip01.LHand", {3, 10, 0}},
                                 {"head", {0, 17, 0}},
                                 {"Bip01.Spine", {0, 8, 0}}});
    }

    void TearDown() override
    {
        // The list belongs to the class and not to an action, so it would outlive the test and
        // offer this rig's bones to the next one.
        CCutsceneMeshAction::ClearChoiceList();
        CutsceneActorFixture::TearDown();
    }

    CMeshObject* Rig(const char* name)
    {
        CMeshObject* rig = MakeMesh(m_rig);
        // The action looks its actor up by name, so this must match the text given to
        // SetActorName.
        rig->Rename(name);
        return rig;
    }

    // The mounted entry of the object on the actor, or null.
    static const CMountedObject* MountOf(CMeshObject& actor, const CBaseObject& object)
    {
        CMountTable* table = actor.GetMountTable();
        int32_t position = -1;
        // FindMountedObject answers with the bone's entry and writes the object's index within
        // that entry to position. Starting at -1 lets the next line refuse an entry without a
        // valid index.
        CBoneMount* entry = table != nullptr ? table->FindMountedObject(&object, -1, position) : nullptr;
        // The result points into the table itself, so look it up again after a mount or unmount
        // instead of keeping it.
        return entry != nullptr && position >= 0 ? &entry->mounted[size_t(position)] : nullptr;
    }

    CMeshTemplate* m_rig = nullptr;
};

TEST_F(CutsceneActionMountToHierarchyTest, TheRotationAnglesGiveTheMountRows)
{
    CCutscene cutscene(true);
    CCutsceneActionMountToHierarchy mount(&cutscene);
    struct Case
    {
        Vector rotation;
        Vector rows[3];
    };
    // Three quarter turns, one about each axis, after the case without a turn. A row tells where
    // an axis goes: 90 degrees about y sends x to (0, 0, -1) and z to (1, 0, 0), while y stays.
    const Case cases[] = {
        {Vector(0.0f, 0.0f, 0.0f),
         {Vector(1.0f, 0.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f, 0.0f)}},
        {Vector(0.0f, 90.0f, 0.0f),
         {Vector(0.0f, 0.0f, -1.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f, 0.0f)}},
        {Vector(90.0f, 0.0f, 0.0f),
         {Vector(1.0f, 0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f, 0.0f), Vector(0.0f, -1.0f, 0.0f, 0.0f)}},
        {Vector(0.0f, 0.0f, 90.0f),
         {Vector(0.0f, 1.0f, 0.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f, 0.0f)}},
    };
    // The w of 0.5 differs from the usual 1, so a matrix that filled its corner with a constant
    // would fail below.
    mount.MountTranslation = Vector(1.0f, 2.0f, 3.0f, 0.5f);
    for (const Case& c : cases)
    {
        mount.MountRotation = c.rotation;
        Matrix m;
        mount.GetMountMatrix(m);
        // The floats of a Vector are read as an array starting at x, which makes column 3 its w.
        // The rows get a tolerance because sine and cosine of 90 degrees are not exact in floats;
        // the translation is compared exactly.
        for (int32_t row = 0; row < 3; ++row)
            for (int32_t column = 0; column < 4; ++column)
                EXPECT_NEAR(m.m[row][column], (&c.rows[row].x)[column], 1e-6f)
                    << c.rotation.x << " " << c.rotation.y << " " << c.rotation.z << " row " << row;
        EXPECT_EQ(m.m[3][0], 1.0f);
        EXPECT_EQ(m.m[3][1], 2.0f);
        EXPECT_EQ(m.m[3][2], 3.0f);
        EXPECT_EQ(m.m[3][3], 0.5f) << "the translation goes in whole";
    }
}

TEST_F(CutsceneActionMountToHierarchyTest, TheObjectHangsOnTheBoneFromBeginToFinish)
{
    CMeshObject* rig = Rig("Guard");
    CMeshObject* lamp = Mesh("Lantern");
    CCutscene cutscene(true);
    CCutsceneActionMountToHierarchy mount(&cutscene);
    mount.SetActorName("Guard");
    // The short name is enough here, although the template calls the bone "Bip01.RHand".
    CTextProperty::AssignText(mount.BoneName, "RHand");
    CTextProperty::AssignText(mount.MountedObjectName, "Lantern");
    mount.MountRotation = Vector(0.0f, 90.0f, 0.0f);
    mount.MountTranslation = Vector(0.0f, 0.0f, 2.0f, 1.0f);
    mount.ResolveTargets();
    EXPECT_EQ(mount.Ready, 1);

    mount.Begin(false);
    const CMountedObject* mounted = MountOf(*rig, *lamp);
    ASSERT_NE(mounted, nullptr);
    EXPECT_EQ(mounted->MountFlags, 2);
    // The stored offset is the matrix of the rotation test: the turn of 90 about y gives -1 in row
    // 0 and 1 in row 2, and the translation's z of 2 lands in row 3.
    EXPECT_NEAR(mounted->MountOffset.m[0][2], -1.0f, 1e-6f);
    EXPECT_NEAR(mounted->MountOffset.m[2][0], 1.0f, 1e-6f);
    EXPECT_EQ(mounted->MountOffset.m[3][2], 2.0f);
    mount.Finish();
    EXPECT_EQ(MountOf(*rig, *lamp), nullptr);
    // A second Finish finds nothing mounted and must do no harm.
    mount.Finish();

    mount.Begin(false);
    ASSERT_NE(MountOf(*rig, *lamp), nullptr);
    mount.ResetTarget();
    EXPECT_EQ(MountOf(*rig, *lamp), nullptr) << "put back, the object hangs free";

    // A deleted object is passed over.
    mount.Begin(false);
    // From here on lamp dangles, so the checks below ask about the rig alone. The name "Lantern"
    // now finds no object, which is the first case of the loop.
    gObjectManager->DeleteObject(lamp);
    mount.Finish();

    // An object that is missing, or the actor itself, is not mounted.
    for (const char* name : {"Lantern", "Guard"})
    {
        CTextProperty::AssignText(mount.MountedObjectName, name);
        mount.Begin(false);
        EXPECT_EQ(MountOf(*rig, *rig), nullptr) << name;
        mount.Finish();
    }
}

TEST_F(CutsceneActionMountToHierarchyTest, ItIsReadyOnlyWithLengthActorAndBone)
{
    Rig("Guard");
    CCutscene cutscene(true);
    CCutsceneActionMountToHierarchy mount(&cutscene);
    EXPECT_EQ(mount.Length, 1.0f);
    struct Case
    {
        const char* what;
        float length;
        const char* actor;
        const char* bone;
        uint8_t ready;
    };
    // The failing rows differ from the first in one value each. One action serves them all, so
    // Ready must fall back from 1 to 0 when a condition is lost.
    const Case cases[] = {
        {"all there", 1.0f, "Guard", "RHand", 1},
        {"no length", 0.0f, "Guard", "RHand", 0},
        {"no actor", 1.0f, "Nobody", "RHand", 0},
        {"no bone", 1.0f, "Guard", nullptr, 0},
    };
    for (const Case& c : cases)
    {
        mount.Length = c.length;
        mount.SetActorName(c.actor);
        CTextProperty::AssignText(mount.BoneName, c.bone);
        mount.ResolveTargets();
        EXPECT_EQ(mount.Ready, c.ready) << c.what;
    }
}

TEST_F(CutsceneActionMountToHierarchyTest, TheEditorOffersTheBonesByShortName)
{
    Rig("Guard");
    Mesh("Box", nullptr, false);
    CCutscene cutscene(true);
    CCutsceneActionMountToHierarchy mount(&cutscene);
    mount.SetActorName("Guard");
    CTextProperty::AssignText(mount.BoneName, "RHand");
    // Null means that the check passed; otherwise the answer is the message. The same call also
    // fills the choice list and sets BoneIndex.
    EXPECT_EQ(mount.CheckTargets(), nullptr) << CCutsceneAction::GetCheckText();
    const char* const expected[] = {"head", "LHand", "RHand", "Root", "Spine"};
    ASSERT_EQ(CCutsceneMeshAction::GetChoiceCount(), 5);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(CCutsceneMeshAction::GetChoice(i), expected[i]);
    // The index counts in the sorted list, not in the skeleton, where the right hand is bone 1.
    EXPECT_EQ(mount.BoneIndex, 2) << "BoneName RHand selects it";

    CTextProperty::AssignText(mount.BoneName, "rhand");
    mount.CheckTargets();
    EXPECT_EQ(mount.BoneIndex, -1) << "the name must match exactly";
    CTextProperty::FreeText(mount.BoneName);
    mount.CheckTargets();
    EXPECT_EQ(mount.BoneIndex, -1);

    // Choosing in the list names the bone.
    mount.BoneIndex = 1;
    mount.UpdateProperties();
    ASSERT_NE(mount.BoneName, nullptr);
    EXPECT_STREQ(mount.BoneName, "LHand");
    mount.BoneIndex = 7;
    mount.UpdateProperties();
    EXPECT_STREQ(mount.BoneName, "LHand") << "a position outside the list changes nothing";

    mount.SetActorName("Box");
    EXPECT_STREQ(mount.CheckTargets(), "This mesh doesn't have bones");
    // A failed check leaves no choices behind, so the previous actor's bones are not offered for
    // the box.
    EXPECT_EQ(CCutsceneMeshAction::GetChoiceCount(), 0);
    mount.SetActorName("Nobody");
    EXPECT_STREQ(mount.CheckTargets(), "MountToHierarchy:: Unknown Mesh: Nobody");
}

TEST_F(CutsceneActionMountToHierarchyTest, PlacingNeedsAMeshWithBones)
{
    CMeshObject* rig = Rig("Guard");
    CMeshObject* box = Mesh("Box", nullptr, false);
    CCutscene cutscene(true);
    CCutsceneActionMountToHierarchy mount(&cutscene);
    box->Select(SELMODE_SELECT);
    EXPECT_STREQ(mount.PlaceFromEditor(nullptr), "This mesh doesn't have bones");
    // The box is released first so that the rig is the one selected mesh when placing is tried
    // again.
    box->Select(SELMODE_UNSELECT);
    rig->Select(SELMODE_SELECT);
    EXPECT_EQ(mount.PlaceFromEditor(nullptr), nullptr) << CCutsceneAction::GetCheckText();
    EXPECT_STREQ(mount.ActorName, "Guard");
}

TEST_F(CutsceneActionMountToHierarchyTest, TheTextsSurviveTheFileAndTheClone)
{
    CCutscene cutscene(true);
    auto mount = Make<CCutsceneActionMountToHierarchy>("MountToHierarchy", cutscene);
    mount->SetActorName("Guard");
    CTextProperty::AssignText(mount->BoneName, "RHand");
    CTextProperty::AssignText(mount->MountedObjectName, "");
    mount->MountTranslation = Vector(1.0f, 2.0f, 3.0f, 4.0f);
    mount->MountRotation = Vector(10.0f, 20.0f, 30.0f, 1.0f);
    // CopiesOf takes the action over, so mount is empty afterwards and the expectations are
    // literals. The translation's w of 4 shows that the fourth component is kept too.
    for (CCutsceneActionMountToHierarchy* copy : CopiesOf(std::move(mount)))
    {
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->ActorName, "Guard");
        ASSERT_NE(copy->BoneName, nullptr);
        EXPECT_STREQ(copy->BoneName, "RHand");
        EXPECT_EQ(copy->MountedObjectName, nullptr) << "an empty text is held as none";
        EXPECT_EQ(copy->MountTranslation.w, 4.0f);
        EXPECT_EQ(copy->MountRotation.z, 30.0f);
    }
}
