// CMeshObject: the template's mount points and the queries on them, the boxes, the
// shader-definitions group, the play phases, the mesh effect, the obstacle test, the
// scene variables and the template's NewMeshObject.
#include "MeshObjectFixture.h"

#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "mesh/MeshEffect.h"
#include "mesh/ObjectLightmapTexture.h"
#include "mesh/VehicleTemplate.h"
#include "scene/BaseTemplate.h"
#include "scene/FSEffectManager.h"

namespace meshobjecttest
{
// Compares element by element with a tolerance, because turned placements go through trigonometry
// and rarely land on exact values. A failure prints the label with row and column side by side:
// "mount 32" is row 3, column 2.
void ExpectMatrixNear(const Matrix& actual, const Matrix& expected, const char* what)
{
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            EXPECT_NEAR(actual.m[row][column], expected.m[row][column], 1e-4f)
                << what << " " << row << column;
}

void ExpectVectorNear(const CVector3& actual, const CVector3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// Counts the render-data resets a group change asks for.
class GroupResetCountingObject : public CMeshObject
{
public:
    // Counts the call and then passes it on, so the object still behaves as a plain mesh object
    // would.
    void ResetRenderData(bool rebuild) override
    {
        // A call with rebuild set adds 1 and one without it adds 100. A reset with the wrong flag
        // therefore gives 100 where the test expects 1.
        resets += rebuild ? 1 : 100;
        CMeshObject::ResetRenderData(rebuild);
    }
    int32_t resets = 0;
};
} // namespace meshobjecttest

using namespace meshobjecttest;

// The tests work with two templates from the base fixture: m_crane, which has mount points and
// corner markers, and m_plain, a box from (0, 0, 0) to (10, 10, 2) with neither. Tests often
// change template fields directly and query the same object again, so one object can serve a whole
// table of cases.
class MeshObjectTest : public MeshObjectFixture
{
protected:
    // Placed at (10, 20, 30), turned 90 degrees about y.
    void Place(CMeshObject* object)
    {
        object->SetPosition(10.0f, 20.0f, 30.0f);
        object->SetRotation(0.0f, 90.0f, 0.0f);
    }
};

TEST_F(MeshObjectTest, WithoutMountPointsEveryIndexAnswersTheRenderMatrixAndTheIdentity)
{
    // The plain template supplies no mounts, so the object gets no block and its pointers stay
    // null.
    CMeshObject* object = MakeMesh(m_plain);
    Place(object);
    EXPECT_EQ(object->mountBlock, nullptr);
    for (Matrix* point : object->mountPoints)
        EXPECT_EQ(point, nullptr);
    // 5, 3 and 13 are real indices without a mount; 14, -1 and 100 lie outside the range. Both
    // groups must give the same fallback instead of reading past the pointer array.
    for (int32_t index : {5, 3, 13, 14, -1, 100})
    {
        Matrix world;
        object->GetMountPosition(world, index, true);
        ExpectMatrixNear(world, object->renderMatrix, "mount");
        // The addresses are compared: the answer is a reference to the shared identity matrix, not
        // an equal copy.
        EXPECT_EQ(&object->GetPureMountPosition(index, false), &Matrix::IDENTITY) << index;
        CVector3 point;
        object->GetMountPositionVectorOnly(point, index, false);
        ExpectVectorNear(point, CVector3(object->renderMatrix[3]), "vector only");
    }
}

TEST_F(MeshObjectTest, MountPointsComeFromTheTemplateAndFollowTheObject)
{
    CMeshObject* object = MakeMesh(m_crane);
    Place(object);
    ASSERT_NE(object->mountBlock, nullptr);
    // Both present and missing indices are listed, since a gap between two mounts must stay a gap.
    // local is the mount's position in the object's own space, and is left at its default where no
    // mount exists.
    const struct
    {
        int32_t index;
        bool present;
        CVector3 local;
    } cases[] = {{0, false, {}},         {3, true, {1, 2, 3}},   {5, false, {}}, {8, true, {0, 0, 5}},
                 {9, true, {-1, 0, -2}}, {12, true, {-1, 4, 6}}, {13, false, {}}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(object->mountPoints[c.index] != nullptr, c.present) << c.index;
        const Matrix& pure = object->GetPureMountPosition(c.index, false);
        if (!c.present)
        {
            // A missing mount answers the shared identity even when the object has other mounts.
            EXPECT_EQ(&pure, &Matrix::IDENTITY) << c.index;
            continue;
        }
        // The object's own copy, not the template's.
        EXPECT_NE(&pure, m_crane->GetMeshData()->GetSpecialMatrix(c.index));
        ExpectVectorNear(CVector3(pure[3]), c.local, "pure");
        // The mount matrix first, then the object's placement: a point at the mount.
        const CVector3 expected = object->renderMatrix.Mult(c.local);
        Matrix world;
        object->GetMountPosition(world, c.index, false);
        ExpectVectorNear(CVector3(world[3]), expected, "mount");
        CVector3 point;
        object->GetMountPositionVectorOnly(point, c.index, true);
        ExpectVectorNear(point, expected, "vector only");
    }
    // The turn moves the barrel's (1, 2, 3) to (13, 22, 29), not just by the position.
    Matrix barrel;
    object->GunitoBarrello(barrel);
    // The quarter turn about y takes (x, y, z) to (z, y, -x), so (1, 2, 3) becomes (3, 2, -1).
    // Adding the position (10, 20, 30) gives (13, 22, 29).
    ExpectVectorNear(CVector3(barrel[3]), CVector3(13.0f, 22.0f, 29.0f), "barrel");
}

TEST_F(MeshObjectTest, ChangingTheTemplateTakesItsMountPoints)
{
    CMeshObject* object = MakeMesh(m_crane);
    ASSERT_NE(object->mountPoints[3], nullptr);
    // The new template has no mounts, so the block and the pointers must both be gone. A pointer
    // left behind would keep answering with the crane's barrel.
    ASSERT_TRUE(object->ChangeTemplate("box_int"));
    EXPECT_EQ(object->mountBlock, nullptr);
    EXPECT_EQ(object->mountPoints[3], nullptr);
    // Changing back has to build the mounts afresh; index 8 is checked this time, with its own
    // position (0, 0, 5).
    ASSERT_TRUE(object->ChangeTemplate("crane_int"));
    ASSERT_NE(object->mountPoints[8], nullptr);
    ExpectVectorNear(CVector3((*object->mountPoints[8])[3]), CVector3(0, 0, 5), "origin mount");
}

TEST_F(MeshObjectTest, LightmappedTemplatesGiveTheObjectItsOwnLightmapRecord)
{
    // The flag is set before the object is made, because the object decides on its lightmap record
    // when it takes the template.
    m_crane->usesLightmapCoordinates = 1;
    CMeshObject* object = MakeMesh(m_crane);
    ASSERT_NE(object->GetLightmap(), nullptr);
    EXPECT_EQ(object->GetLightmap()->GetObject(), object);
    EXPECT_EQ(object->GetLightmap()->GetPageIndex(), 0);
    EXPECT_EQ(MakeMesh(m_plain)->GetLightmap(), nullptr);

    // A template without lightmapped geometry drops the record; going back makes a new one.
    ASSERT_TRUE(object->ChangeTemplate("box_int"));
    EXPECT_EQ(object->GetLightmap(), nullptr);
    ASSERT_TRUE(object->ChangeTemplate("crane_int"));
    ASSERT_NE(object->GetLightmap(), nullptr);
    // The new record must name this object as its owner, as the first one did.
    EXPECT_EQ(object->GetLightmap()->GetObject(), object);
}

TEST_F(MeshObjectTest, MarkersPlaceTheCentreAndTheMarkerBox)
{
    CMeshObject* crane = MakeMesh(m_crane);
    Place(crane);
    CVector3 centre;
    // The centre comes out in world space, so the expected value goes through the render matrix.
    // The marker box below stays in the object's own space and is not affected by Place.
    crane->GetCenterUsingMarkers(centre);
    // The mean of the four corners (1, 2, 2) in world space.
    ExpectVectorNear(centre, crane->renderMatrix.Mult(CVector3(1.0f, 2.0f, 2.0f)), "marker centre");
    CBoundingBox markers;
    crane->GetLocalMarkersBoundingBox(markers);
    ExpectVectorNear(markers.min, CVector3(-1, 0, -2), "marker box min");
    ExpectVectorNear(markers.max, CVector3(3, 4, 6), "marker box max");

    // Without markers: the centre of the template's box, and that box.
    CMeshObject* box = MakeMesh(m_plain);
    Place(box);
    box->GetCenterUsingMarkers(centre);
    // The middle of the box (0, 0, 0) to (10, 10, 2) is (5, 5, 1), again carried into world space.
    ExpectVectorNear(centre, box->renderMatrix.Mult(CVector3(5.0f, 5.0f, 1.0f)), "box centre");
    // markers still holds the crane's box here. The call has to replace both corners: merely
    // growing the old box would leave min x at -1.
    box->GetLocalMarkersBoundingBox(markers);
    ExpectVectorNear(markers.min, CVector3(0, 0, 0), "box min");
    ExpectVectorNear(markers.max, CVector3(10, 10, 2), "box max");
}

TEST_F(MeshObjectTest, BoxesComeFromTheTemplateAndTheCachedBoxIsKept)
{
    CMeshObject* object = MakeMesh(m_plain);
    CBoundingBox box;
    object->GetMyBoundingBox(box);
    ExpectVectorNear(box.min, CVector3(0, 0, 0), "min");
    ExpectVectorNear(box.max, CVector3(10, 10, 2), "max");
    object->GetRenderBoundingBox(box);
    ExpectVectorNear(box.max, CVector3(10, 10, 2), "render box");

    // The global box is the cached one, refreshed whenever the object moves.
    object->SetPosition(100.0f, 0.0f, 0.0f);
    // Moving by 100 along x shifts the box from 0..10 to 100..110 and leaves y and z alone.
    object->GetGlobalBB(box);
    ExpectVectorNear(box.min, CVector3(100, 0, 0), "cached min");
    ExpectVectorNear(box.max, CVector3(110, 10, 2), "cached max");
    // A box that does not fit the object is planted in the cache. Getting it back unchanged proves
    // that GetGlobalBB only reads the cache; the explicit update then computes the true box again.
    object->CachedBoundingBox.Set(CVector3(1, 1, 1), CVector3(2, 2, 2));
    object->GetGlobalBB(box);
    ExpectVectorNear(box.max, CVector3(2, 2, 2), "kept box");
    object->UpdateGlobalBoundingBox();
    object->GetGlobalBB(box);
    ExpectVectorNear(box.max, CVector3(110, 10, 2), "refreshed box");
}

TEST_F(MeshObjectTest, CullingBoxTakesTheShadowBoxOrTheChildren)
{
    CMeshObject* crane = MakeMesh(m_crane);
    CMeshObject* child = MakeMesh(m_plain, crane);
    // The child's box is 10 wide, so at x 20 it spans 20 to 30. A culling box that includes the
    // child therefore reaches x 30, and one that leaves it out ends at 10.
    child->SetPosition(20.0f, 0.0f, 0.0f);
    struct Case
    {
        Vector shadowMin;
        Vector shadowMax;
        int32_t dynamicShadow;
        CVector3 min;
        CVector3 max;
    };
    // Dynamic_shadow picks the path: 0 and 2 give the object's own box, while 3 and 4 with an
    // empty shadow box add the children. With a filled box and 3, (-1, -1, -1) to (1, 1, 1) moves
    // by (1, 2, 3) and becomes (0, 1, 2) to (2, 3, 4). The third case has extent in y and z but
    // runs from 1 to 1 in x, which is enough to count as empty.
    const Case cases[] = {
        // No shadow box: the object's own box.
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0, {0, 0, 0}, {10, 10, 2}},
        // The shadow box moved by the barrel mount's (1, 2, 3).
        {{-1, -1, -1, 0}, {1, 1, 1, 0}, 3, {0, 1, 2}, {2, 3, 4}},
        // An empty shadow box (min x not below max x) with children: the child joins.
        {{1, 0, 0, 0}, {1, 5, 5, 0}, 3, {0, 0, 0}, {30, 10, 2}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 4, {0, 0, 0}, {30, 10, 2}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 2, {0, 0, 0}, {10, 10, 2}},
    };
    for (const Case& c : cases)
    {
        const float low[4] = {c.shadowMin.x, c.shadowMin.y, c.shadowMin.z, c.shadowMin.w};
        const float high[4] = {c.shadowMax.x, c.shadowMax.y, c.shadowMax.z, c.shadowMax.w};
        // The template is shared and read at query time, so changing its fields between cases is
        // enough and the crane need not be rebuilt.
        std::copy(low, low + 4, m_crane->Shadow_bounding_box_min);
        std::copy(high, high + 4, m_crane->Shadow_bounding_box_max);
        m_crane->Dynamic_shadow = c.dynamicShadow;
        CBoundingBox box;
        crane->GetCullingBoundingBox(box);
        ExpectVectorNear(box.min, c.min, "min");
        ExpectVectorNear(box.max, c.max, "max");
    }
}

TEST_F(MeshObjectTest, ShaderDefinitionsGroupRebuildsOnlyOnChange)
{
    struct Case
    {
        const char* before;
        const char* name;
        const char* after;
        int32_t resets;
    };
    // A null group stands for the default one. "Default" with exactly this spelling turns into
    // null, while "default" is kept as an ordinary name, and "Night" to "night" counts as a change
    // because case matters. An empty name also ends as null but is not treated as equal to it, so
    // going from null to "" still costs one reset.
    const Case cases[] = {
        {nullptr, "Default", nullptr, 0}, {nullptr, nullptr, nullptr, 0}, {nullptr, "default", "default", 1},
        {nullptr, "Night", "Night", 1},   {"Night", "Night", "Night", 0}, {"Night", "Default", nullptr, 1},
        {"Night", nullptr, nullptr, 1},   {"Night", "night", "night", 1}, {"Night", "", nullptr, 1},
        {nullptr, "", nullptr, 1},
    };
    for (const Case& c : cases)
    {
        // A fresh object per case starts the counter at 0. The starting group is written straight
        // into the field, so setting it up adds no reset to the count.
        GroupResetCountingObject object;
        if (c.before)
            CTextProperty::AssignText(object.activeShadersDefsGroup, c.before);
        object.ActivateShadersDefsGroup(c.name);
        EXPECT_EQ(object.resets, c.resets)
            << (c.before ? c.before : "null") << " -> " << (c.name ? c.name : "null");
        if (c.after)
            EXPECT_STREQ(object.GetShadersDefsGroup(), c.after);
        else
            EXPECT_EQ(object.GetShadersDefsGroup(), nullptr);
    }
    // The name is a copy of the caller's text.
    GroupResetCountingObject object;
    char name[] = "Night";
    object.ActivateShadersDefsGroup(name);
    // Had the object kept the caller's pointer, its group would now read "Light".
    name[0] = 'L';
    EXPECT_STREQ(object.GetShadersDefsGroup(), "Night");
}

TEST_F(MeshObjectTest, MeshEffectKindsReplaceOneAnother)
{
    CMeshObject* object = MakeMesh(m_plain);
    CMeshEffect* blur = object->EnsureMeshEffect(MESH_EFFECT_MOTION_BLUR);
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->GetKind(), 1);
    EXPECT_EQ(blur->owner, object);
    // Asking again for the kind already present returns the same effect, so its state survives.
    EXPECT_EQ(object->EnsureMeshEffect(1), blur);
    // Asking for another kind replaces the effect, so blur must not be used after this line.
    CMeshEffect* gizmo = object->EnsureMeshEffect(MESH_EFFECT_GIZMO);
    ASSERT_NE(gizmo, nullptr);
    EXPECT_EQ(gizmo->GetKind(), 2);
    EXPECT_TRUE(gizmo->IsActive());
    // Any other kind deletes the effect and makes none.
    for (int32_t kind : {0, 3, -1})
    {
        // A gizmo effect is put back in each round, so that every unsupported kind has something
        // to delete.
        object->EnsureMeshEffect(2);
        EXPECT_EQ(object->EnsureMeshEffect(kind), nullptr) << kind;
        EXPECT_EQ(object->GetMeshEffect(), nullptr) << kind;
    }
    object->StartGizmoEffect();
    ASSERT_NE(object->GetMeshEffect(), nullptr);
    // Resetting the state removes the effect altogether; it does not merely switch it off.
    object->ResetState();
    EXPECT_EQ(object->GetMeshEffect(), nullptr);
}

TEST_F(MeshObjectTest, MotionBlurNeedsShaderSupportAndIsActiveWhileItHasATime)
{
    const bool saved = gPixelShadersSupported;
    CMeshObject* object = MakeMesh(m_plain);
    gPixelShadersSupported = false;
    // Without pixel shader support the call creates no effect at all.
    object->StartMotionBlur(0.3f);
    EXPECT_EQ(object->GetMeshEffect(), nullptr);
    gPixelShadersSupported = true;
    // Starting with 2 seconds is cut to the limit of 0.5. The weight begins at 0 and the effect
    // already counts as active, because activity depends on the time and not on the weight.
    object->StartMotionBlur(2.0f);
    auto* blur = dynamic_cast<CMotionBlurEffect*>(object->GetMeshEffect());
    ASSERT_NE(blur, nullptr);
    EXPECT_FLOAT_EQ(blur->blurTime, 0.5f);
    EXPECT_FLOAT_EQ(blur->weight, 0.0f);
    EXPECT_TRUE(blur->IsActive());
    // Without a curve the time is taken as given, at full weight.
    object->SetMotionBlurTime(0.8f, 0.0f, 0.0f, 0.0f);
    // The half-second limit does not apply on this path: 0.8 is stored as it is.
    EXPECT_FLOAT_EQ(blur->blurTime, 0.8f);
    EXPECT_FLOAT_EQ(blur->weight, 1.0f);
    // A time of 0 makes the effect inactive but leaves it in place, so blur is still valid for the
    // next call.
    object->SetMotionBlurTime(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FALSE(blur->IsActive());
    // A curve starts from the present time towards at most half a second.
    object->SetMotionBlurTime(0.9f, 0.1f, 0.0f, 0.0f);
    EXPECT_TRUE(blur->curveActive);
    EXPECT_FLOAT_EQ(blur->curveTo, 0.5f);
    gPixelShadersSupported = saved;
}

TEST_F(MeshObjectTest, NeedsUpdateForMovingCollisionKindsAssetsAndSlots)
{
    CMeshObject* object = MakeMesh(m_plain);
    for (int32_t kind = 0; kind <= 11; ++kind)
    {
        m_plain->Collision_Type = kind;
        // Kinds 1 to 4 need no update by themselves; 0 and 5 to 11 do.
        const bool moving = kind == 0 || kind >= 5;
        EXPECT_EQ(object->NeedsUpdate(), moving) << kind;
    }
    // Kind 1 needs no update on its own, so the following checks see one other reason at a time.
    m_plain->Collision_Type = 1;
    m_plain->Use_asset_immediatelly = 1;
    EXPECT_TRUE(object->NeedsUpdate());
    m_plain->Use_asset_immediatelly = 0;
    // A null slot is enough, since the answer depends on the list having an entry and not on what
    // the entry holds.
    m_plain->GetAnimationSlots().Append(nullptr);
    EXPECT_TRUE(object->NeedsUpdate());
    m_plain->GetAnimationSlots().RemoveAll();
    // With the flag and the slot both taken back the answer returns to false, so neither reason
    // lingers in the object.
    EXPECT_FALSE(object->NeedsUpdate());
}

TEST_F(MeshObjectTest, IsObstacleByObstacleAndTheTemplatesCollisionKind)
{
    CMeshObject* object = MakeMesh(m_plain);
    // A new object starts with Obstacle 2, one of the two values that can make it an obstacle.
    EXPECT_EQ(object->Obstacle, 2);
    const struct
    {
        // Obstacle 1 and 2 answer yes unless the template's collision kind is 4; 0 and 3 answer no
        // even with a kind that would allow it. The last case shows that kind 0 does not block the
        // answer.
        int32_t obstacle;
        int32_t collision;
        bool answer;
    } cases[] = {{0, 1, false}, {1, 1, true},  {2, 1, true}, {3, 1, false},
                 {1, 4, false}, {2, 4, false}, {2, 0, true}};
    for (const auto& c : cases)
    {
        object->Obstacle = c.obstacle;
        m_plain->Collision_Type = c.collision;
        EXPECT_EQ(object->IsObstacle(), c.answer) << c.obstacle << " " << c.collision;
    }
}

TEST_F(MeshObjectTest, GameStartJoinsMergedObjectsToTheirOptimisedObject)
{
    CMeshObject* optimised = MakeMesh(m_crane);
    // An object with Optimized 3 gathers members, and one with 1 looks up its gatherer through the
    // ID in Optimized_source.
    optimised->Optimized = 3;
    // The optimised object's merged geometry places member numbers 4 and 7.
    for (uint32_t number : {4u, 7u})
    {
        CMeshPlacement placement;
        placement.objectNumber = number;
        // The number is also stored in the matrix, so the test can later tell which placement was
        // chosen.
        placement.matrix[0] = float(number);
        m_crane->GetMeshData()->GetPlacements().push_back(placement);
    }
    CMeshObject* merged = MakeMesh(m_plain);
    merged->Optimized = 1;
    merged->Optimized_source = optimised->GetID();
    // 7 refers to the placement's objectNumber and not to its position in the list, where that
    // placement comes second.
    merged->MemberIndex = 7;
    // The extra ambient and the destroy fade are leftovers planted on purpose: starting the game
    // has to clear both.
    merged->ExtraAmbient = CVector3(0.5f, 0.5f, 0.5f);
    merged->destroyFade = std::make_unique<MeshDestroyFade>();
    CMeshObject* orphan = MakeMesh(m_plain);
    orphan->Optimized = 1;
    // The orphan names an object whose own Optimized is 1. That object gathers nothing, so the
    // orphan must end up in no list.
    orphan->Optimized_source = merged->GetID();

    const CGameTime now;
    for (CMeshObject* object : {optimised, merged, orphan})
        object->GameStart(now, -3, false);
    EXPECT_EQ(optimised->rebuildMergedVisibility, 1);
    // Just one member is expected: merged joined, and the orphan did not slip in.
    ASSERT_EQ(optimised->mergedMembers.GetCount(), 1);
    EXPECT_EQ(optimised->mergedMembers[0].object, merged);
    ASSERT_NE(optimised->mergedMembers[0].placement, nullptr);
    // 7.0 is the mark written above, so the member was paired with placement 7 and not with the
    // first one, 4.
    EXPECT_EQ(optimised->mergedMembers[0].placement->matrix[0], 7.0f);
    EXPECT_EQ(merged->mergedMembers.GetCount(), 0);
    ExpectVectorNear(merged->ExtraAmbient, CVector3(0, 0, 0), "extra ambient");
    EXPECT_EQ(merged->destroyFade, nullptr);

    // An effect is created first so that GameStop has one to remove along with the member list.
    optimised->EnsureMeshEffect(2);
    optimised->GameStop();
    EXPECT_EQ(optimised->mergedMembers.GetCount(), 0);
    EXPECT_EQ(optimised->GetMeshEffect(), nullptr);
}

TEST_F(MeshObjectTest, DisablingClearsTheAnimatingBitAndCopiesDrawNewNumbers)
{
    CMeshObject* object = MakeMesh(m_plain);
    // The bit is set by hand, so the check after disabling cannot pass merely because it was clear
    // from the start.
    object->flagByte1 |= OBJFLAG1_ANIMATING;
    EXPECT_TRUE(object->TotalDisable(true, false));
    EXPECT_EQ(object->flagByte1 & OBJFLAG1_ANIMATING, 0);
    EXPECT_TRUE(object->TotalDisable(false, false));

    // Copies draw their own number: among a few copies at least one differs.
    bool differs = false;
    for (int32_t i = 0; i < 4; ++i)
    {
        // The duplicate comes back as a base pointer; the cast also proves that the copy is a mesh
        // object.
        auto* copy = dynamic_cast<CMeshObject*>(object->DuplicateMeAndChildren(nullptr));
        ASSERT_NE(copy, nullptr);
        EXPECT_GE(copy->Mesh_random_number, 0);
        EXPECT_LE(copy->Mesh_random_number, 32767);
        // A single copy may draw the original's number by chance out of 0 to 32767, so one
        // difference among the four is enough.
        differs = differs || copy->Mesh_random_number != object->Mesh_random_number;
    }
    EXPECT_TRUE(differs);
}

TEST_F(MeshObjectTest, DynamicMeshTemplatesAreNeverEditorObjects)
{
    CMeshObject* object = MakeMesh(m_plain);
    object->Optimized = 1;
    EXPECT_TRUE(object->IsEditorObject());
    // Optimized is still 1, which made the object an editor object a line earlier. The template's
    // value 4 must override it.
    m_plain->Optimizable_hierarchy = 4;
    EXPECT_FALSE(object->IsEditorObject());
}

TEST_F(MeshObjectTest, NewMeshObjectGivesTheObjectItsOwnScriptClass)
{
    CBaseObject* object = m_plain->NewMeshObject();
    ASSERT_NE(object, nullptr);
    gObjectManager->rootObject->AddChild(object);
    ASSERT_NE(object->LUA_class, nullptr);
    EXPECT_STREQ(object->LUA_class, "CMeshObject");
    // The type is masked because it may carry further bits besides those of TYPE_MESH.
    EXPECT_EQ(object->GetType() & TYPE_MESH, TYPE_MESH);
    EXPECT_STREQ(object->GetClassName(), "CMeshObject");
    EXPECT_EQ(static_cast<CMeshObject*>(object)->GetMeshTemplate(), m_plain);
}

TEST_F(MeshObjectTest, SceneVariablesRoundTripThroughText)
{
    CMeshObject* object = MakeMesh(m_plain);
    const CPropertyList* list = object->GetPropertyList();
    ASSERT_NE(list, nullptr);
    const struct
    {
        // Each name is paired with the member it must reach, so a descriptor bound to the wrong
        // field fails even if the text looks right. Mesh_properties is left out here and appears
        // only in the list of names.
        const char* key;
        int32_t offset;
    } keys[] = {{"Mesh_random_number", PROPERTY_OFFSET(CMeshObject, Mesh_random_number)},
                {"Fogged", PROPERTY_OFFSET(CMeshObject, Fogged)},
                {"Cast_shadow", PROPERTY_OFFSET(CMeshObject, Cast_shadow)},
                {"Receive_shadow", PROPERTY_OFFSET(CMeshObject, Receive_shadow)},
                {"Obstacle", PROPERTY_OFFSET(CMeshObject, Obstacle)},
                {"Destroyed", PROPERTY_OFFSET(CMeshObject, Destroyed)},
                {"Is_Band", PROPERTY_OFFSET(CMeshObject, Is_Band)}};
    std::vector<std::string> own;
    for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext())
        own.push_back(d->GetName());
    // The order is part of the check, since variables are written in list order. Mesh_properties
    // has a place in the list but adds no line of its own between the random number and Fogged in
    // the text below.
    EXPECT_EQ(own, (std::vector<std::string>{"Mesh_random_number", "Mesh_properties", "Fogged", "Cast_shadow",
                                             "Receive_shadow", "Obstacle", "Destroyed", "Is_Band"}));
    for (const auto& k : keys)
    {
        void* base = nullptr;
        const CPropertyDescriptor* d = list->FindOwnProperty(k.key, base);
        ASSERT_NE(d, nullptr) << k.key;
        EXPECT_EQ(d->GetOffset(), k.offset) << k.key;
    }

    object->Mesh_random_number = 1234;
    object->Fogged = 0;
    // 1 differs from the 2 a new object starts with, so finding 1 in the copy shows that the value
    // came from the file.
    object->Obstacle = 1;
    object->Is_Band = 1;
    const std::string path = (m_root / "variables.txt").string();
    {
        COutputFile out;
        ASSERT_TRUE(out.Open(path.c_str(), false));
        EXPECT_TRUE(list->WriteVariables(object, out));
        // The closing line is added here, after WriteVariables has written the variables
        // themselves.
        out.Printf("end-variables\n");
        // The file is closed before it is opened again for reading, so that buffered output has
        // reached it.
        out.Close();
    }
    // Text files end their lines as the platform's text mode does.
    std::string text = ReadFile(path);
    std::erase(text, '\r');
    EXPECT_NE(text.find("Obstacle"), std::string::npos);
    // The expected block fixes the order and the four-space indent. Cast_shadow, Receive_shadow
    // and Destroyed were not set by the test, so their lines show the values a new object has.
    EXPECT_NE(text.find("    Mesh_random_number 1234\n    Fogged 0\n    Cast_shadow 1\n    Receive_shadow 1\n"
                        "    Obstacle 1\n    Destroyed 0\n    Is_Band 1\n"),
              std::string::npos)
        << text;
    CMeshObject* copy = MakeMesh(m_plain);
    CInputFile in;
    ASSERT_TRUE(in.Open(path.c_str(), false));
    EXPECT_TRUE(list->ReadVariables(copy, in));
    in.Close();
    EXPECT_EQ(copy->Mesh_random_number, 1234);
    EXPECT_EQ(copy->Fogged, 0);
    EXPECT_EQ(copy->Cast_shadow, 1);
    EXPECT_EQ(copy->Obstacle, 1);
    EXPECT_EQ(copy->Is_Band, 1);
    // Name is not among the class's own variables listed above, yet it has to match too.
    EXPECT_STREQ(copy->Name, object->Name);
}

// Templates of exactly the mesh class take a shortcut; derived mesh templates must still
// be found and other templates refused.
TEST_F(MeshObjectTest, MeshTemplateOfExactDerivedAndOtherTemplates)
{
    CMeshTemplate mesh(1, "mesh", nullptr);
    CVehicleTemplate vehicle(2, "vehicle", nullptr);
    CBaseTemplate plain(3, "plain", nullptr);
    const struct
    {
        // bound is what the object points to and expected what GetMeshTemplate must return. The
        // vehicle template has to come back as the same object, while the plain base template
        // gives null instead of a wrongly cast pointer.
        CBaseTemplate* bound;
        CMeshTemplate* expected;
    } cases[] = {
        {&mesh, &mesh},
        {&vehicle, &vehicle},
        {&plain, nullptr},
        {nullptr, nullptr},
    };
    // Declared after the templates, the object is destroyed before them.
    CMeshObject object;
    for (const auto& entry : cases)
    {
        // The pointer is written directly, without ChangeTemplate, so only the type lookup is
        // exercised and no mounts or lightmap record are built.
        object.objectTemplate = entry.bound;
        EXPECT_EQ(object.GetMeshTemplate(), entry.expected);
    }
    // The templates live on the stack and the loop ends on null already; clearing the pointer here
    // keeps that true if the order of the cases changes.
    object.objectTemplate = nullptr;
}
