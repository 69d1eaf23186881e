// CBaseObject's tree and location: the matrix convention and its decomposition, the
// setters, teleports, re-parenting, child order, schematic layout and duplication.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "files/PropertyDescriptor.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetManager.h"
#include "scene/Scene.h"
#include "schemas/PropertySchemas.h"

namespace objecthierarchytest
{
// Checks where scene objects stand and how they hang together, by calling a setter or tree
// operation and reading back vectors, matrices, flags and sibling links. The ObjectLocationMath
// tests use bare objects with no parent, since that arithmetic needs no scene. The others run on a
// fixture that builds a manager and its root, then links objects under it through Make. Matrices
// are row based, with the position in row 3. A tree frees its objects together with the manager,
// so a test with a template on its own stack drops the manager before returning.
class CountingObject : public CBaseObject
{
public:
    // Counts the call and then forwards it, so the matrices are still rebuilt and a test can check
    // both the number of updates and their result.
    void UpdateLocation(int32_t rebuild, int32_t children) override
    {
        ++updates;
        CBaseObject::UpdateLocation(rebuild, children);
    }
    int updates = 0;
};

// A template whose objects are plain base objects.
class PlainTemplate : public CBaseTemplate
{
public:
    PlainTemplate() : CBaseTemplate(7, "Plain", nullptr) {}
    CBaseObject* NewObject() override { return new CBaseObject(); }
};

// Compares one row: 0 to 2 are the scaled axes, 3 is the position. Near 4000 neighbouring floats
// lie about 0.00024 apart, so there the tolerance of 0.00001 accepts only the exact value.
void ExpectRow(const Matrix& m, int32_t row, float x, float y, float z, float w)
{
    EXPECT_NEAR(m.m[row][0], x, 1e-5f) << "row " << row;
    EXPECT_NEAR(m.m[row][1], y, 1e-5f) << "row " << row;
    EXPECT_NEAR(m.m[row][2], z, 1e-5f) << "row " << row;
    EXPECT_NEAR(m.m[row][3], w, 1e-5f) << "row " << row;
}

// The caller picks the tolerance to suit the arithmetic behind the matrix; 0 demands equal
// entries.
void ExpectMatrixNear(const Matrix& a, const Matrix& b, float tolerance)
{
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
}

// Returns the direct children from first to last and fails the running test when the two link
// directions disagree, so each order check also covers the prev pointers and objlast.
std::vector<CBaseObject*> Children(const CBaseObject& parent)
{
    std::vector<CBaseObject*> list;
    for (CBaseObject* child = parent.objfirst; child; child = child->next)
        list.push_back(child);
    // The backward links must agree.
    std::vector<CBaseObject*> backwards;
    // Inserting at the front turns the walk from the tail back into first-to-last order, which
    // lets the two lists be compared directly.
    for (CBaseObject* child = parent.objlast; child; child = child->prev)
        backwards.insert(backwards.begin(), child);
    EXPECT_EQ(list, backwards);
    return list;
}
} // namespace objecthierarchytest

class ObjectHierarchyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_manager = std::make_unique<CObjectManager>();
        m_manager->CreateRootObject();
        m_root = m_manager->GetScene();
        // A fatal failure here keeps the test body from running, which matters because Make
        // dereferences the root.
        ASSERT_NE(m_root, nullptr);
    }
    void TearDown() override { m_manager.reset(); }

    // A new object under parent (null: the root), named when a name is given.
    template <typename T = CBaseObject> T* Make(CBaseObject* parent = nullptr, const char* name = nullptr)
    {
        // The new object is handed to the tree by AddChild and goes with it; a test deletes it
        // only after unlinking it.
        T* object = new T();
        (parent ? parent : m_root)->AddChild(object);
        if (name)
            object->Rename(name);
        // Runs after linking so that the matrices already take the parent into account, even when
        // the test calls no setter.
        object->UpdateLocation(1, 1);
        return object;
    }

    std::unique_ptr<CObjectManager> m_manager;
    // Borrowed from the manager and dangling once m_manager is reset.
    CBaseObject* m_root = nullptr;
};

TEST(ObjectLocationMath, RotationAboutXTurnsTheScaledYRowToZAndTheZRowToMinusY)
{
    CBaseObject object;
    // Written straight to the field, which rebuilds nothing; the SetRotation call below brings the
    // scale into the matrix. Row 1 goes from (0, 3, 0) to (0, 0, 3) and row 2 from (0, 0, 4) to
    // (0, -4, 0).
    object.Scale = Vector(2.0f, 3.0f, 4.0f, 1.0f);
    object.SetRotation(90.0f, 0.0f, 0.0f);
    objecthierarchytest::ExpectRow(object.locationMatrix, 1, 0.0f, 0.0f, 3.0f, 0.0f);
    objecthierarchytest::ExpectRow(object.locationMatrix, 2, 0.0f, -4.0f, 0.0f, 0.0f);
    objecthierarchytest::ExpectRow(object.locationMatrix, 3, 4000.0f, 0.0f, 4000.0f, 1.0f);
}

TEST(ObjectLocationMath, InverseIsExactForEveryLocation)
{
    struct Case
    {
        Vector position, rotation, scale;
    };
    // The second case has unequal scales, so transposing the 3x3 part would not invert it. The
    // third mirrors z, which makes the determinant negative.
    const Case cases[] = {
        {Vector(1, 2, 3, 1), Vector(10, 20, 30, 1), Vector(1, 1, 1, 1)},
        {Vector(-5, 0, 7, 1), Vector(0, 270, 45, 1), Vector(2, 0.5f, 3, 1)},
        {Vector(0, 0, 0, 1), Vector(359, 1, 180, 1), Vector(1, 1, -1, 1)},
    };
    for (const Case& c : cases)
    {
        const Matrix m = CBaseObject::BuildLocationMatrix(c.position, c.rotation, c.scale);
        const Matrix inverse = CBaseObject::BuildInverseLocationMatrix(c.position, c.rotation, c.scale);
        Matrix product;
        product.Mult(m, inverse);
        objecthierarchytest::ExpectMatrixNear(product, Matrix::IDENTITY, 1e-4f);
    }
}

TEST(ObjectLocationMath, SetRotationNormalisesEveryAngle)
{
    struct Case
    {
        float x, y, z;
        float ex, ey, ez;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Angles wrap into 0 up to but not including 360: 370 gives 10 and -10 gives 350. Infinities
    // and NaN become 0.
    const Case cases[] = {
        {370.0f, -10.0f, 720.0f, 10.0f, 350.0f, 0.0f},
        {-360.0f, 359.5f, -0.0f, 0.0f, 359.5f, 0.0f},
        {inf, -inf, nan, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        CBaseObject object;
        object.SetRotation(c.x, c.y, c.z);
        // Exact comparison works because these inputs and results are representable as floats.
        // Since -0 equals 0, the sign of a zero is not checked.
        EXPECT_EQ(object.Rotation.x, c.ex) << c.x;
        EXPECT_EQ(object.Rotation.y, c.ey) << c.y;
        EXPECT_EQ(object.Rotation.z, c.ez) << c.z;
        EXPECT_EQ(object.Rotation.w, 1.0f);
    }
    // Huge finite angles end and land in range.
    CBaseObject huge;
    // At 1e30 subtracting 360 leaves a float unchanged, so reducing the angle by repeated
    // subtraction would never finish.
    huge.SetRotation(CVector3(1e30f, -1e30f, 3.4e38f));
    for (float angle : {huge.Rotation.x, huge.Rotation.y, huge.Rotation.z})
    {
        EXPECT_GE(angle, 0.0f);
        EXPECT_LT(angle, 360.0f);
    }
}

TEST(ObjectLocationMath, UnchangedVectorSettersRunNoUpdate)
{
    objecthierarchytest::CountingObject object;
    // These three calls pass the values a new object already has, which the vector forms detect by
    // comparing before they update.
    object.SetPosition(CVector3(4000.0f, 0.0f, 4000.0f));
    object.SetRotation(CVector3(0.0f, 0.0f, 0.0f));
    object.SetScale(CVector3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(object.updates, 0);
    object.SetPosition(4000.0f, 0.0f, 4000.0f);
    EXPECT_EQ(object.updates, 1) << "the three-number form always updates";
    object.SetPosition(CVector3(1.0f, 0.0f, 4000.0f));
    EXPECT_EQ(object.updates, 2);
    EXPECT_EQ(object.renderMatrix.m[3][0], 1.0f);
}

TEST(ObjectLocationMath, NegativeScaleMirrorsAndDecomposesBack)
{
    CBaseObject object;
    object.SetRotation(30.0f, 40.0f, 50.0f);
    object.SetScale(CVector3(2.0f, 3.0f, -4.0f));
    EXPECT_NE(object.flagByte1 & OBJFLAG1_MIRRORED, 0);
    CBaseObject copy;
    // The copy gets nothing but the matrix, so its scale and mirrored flag must come from the
    // decomposition. A mirrored matrix does not tell which axis was flipped, as another flip plus
    // a turn gives the same rows; the sign is expected on z.
    copy.SetLocationMatrix(object.locationMatrix);
    EXPECT_NEAR(copy.Scale.z, -4.0f, 1e-4f);
    EXPECT_NEAR(copy.Scale.x, 2.0f, 1e-4f);
    EXPECT_NE(copy.flagByte1 & OBJFLAG1_MIRRORED, 0);
    objecthierarchytest::ExpectMatrixNear(copy.locationMatrix, object.locationMatrix, 1e-3f);
    // The flag follows the current scale: going back to a positive z has to clear it.
    object.SetScale(CVector3(2.0f, 3.0f, 4.0f));
    EXPECT_EQ(object.flagByte1 & OBJFLAG1_MIRRORED, 0);
}

TEST(ObjectLocationMath, GimbalRowDecomposesToY270)
{
    // Row 0 = (0, 0, 1): the y angle is -90 degrees.
    Matrix m = Matrix::IDENTITY;
    m.m[0][0] = 0.0f;
    m.m[0][2] = 1.0f;
    m.m[2][0] = -1.0f;
    m.m[2][2] = 0.0f;
    Vector position, rotation, scale;
    CBaseObject::DecomposeMatrix(m, position, rotation, scale);
    EXPECT_NEAR(rotation.y, 270.0f, 1e-3f);
    EXPECT_EQ(rotation.z, 0.0f);
    EXPECT_NEAR(rotation.x, 0.0f, 1e-3f);
    // Angles alone could be consistent yet wrong, so the matrix is rebuilt from them and compared
    // with the input.
    const Matrix rebuilt = CBaseObject::BuildLocationMatrix(position, rotation, scale);
    objecthierarchytest::ExpectMatrixNear(rebuilt, m, 1e-5f);
}

TEST(ObjectLocationMath, TeleportTakesTheEquivalentTripleForZ180)
{
    CBaseObject destination;
    destination.SetPosition(5.0f, 6.0f, 7.0f);
    // The angles (10, 20, 180) and (190, 160, 0) describe the same orientation. The traveller ends
    // with the second form, so its z differs from the destination's while the matrices agree.
    destination.SetRotation(10.0f, 20.0f, 180.0f);
    CBaseObject traveller;
    traveller.Teleport(&destination);
    EXPECT_NEAR(traveller.Rotation.z, 0.0f, 1e-3f);
    EXPECT_NEAR(traveller.Position.x, 5.0f, 1e-4f);
    objecthierarchytest::ExpectMatrixNear(traveller.renderMatrix, destination.renderMatrix, 1e-4f);

    CBaseObject unmoved;
    // A null destination leaves the object at its default position.
    unmoved.Teleport(static_cast<CBaseObject*>(nullptr));
    EXPECT_EQ(unmoved.Position.x, 4000.0f);
}

TEST(ObjectLocationMath, ObjectWithoutParentTakesGlobalLocationAsLocal)
{
    CBaseObject object;
    Matrix world =
        CBaseObject::BuildLocationMatrix(Vector(1, 2, 3, 1), Vector(0, 90, 0, 1), Vector(1, 1, 1, 1));
    // With no parent there is nothing to divide out, so the world matrix becomes the local one and
    // is decomposed into the vectors, giving y = 90.
    object.SetGlobalLocation(world);
    objecthierarchytest::ExpectMatrixNear(object.renderMatrix, world, 1e-5f);
    EXPECT_NEAR(object.Rotation.y, 90.0f, 1e-3f);
    CBaseObject other;
    other.RecomputeLocalLocation(world);
    EXPECT_NEAR(other.Position.z, 3.0f, 1e-5f);
}

TEST_F(ObjectHierarchyTest, NewObjectsStandAtTheDefaultLocation)
{
    CBaseObject* object = Make();
    EXPECT_EQ(object->Position.x, 4000.0f);
    EXPECT_EQ(object->Position.z, 4000.0f);
    // The whole byte is compared, so an extra flag set by linking or by the first update fails
    // here.
    EXPECT_EQ(object->flagByte1, 0x20);
    EXPECT_EQ(object->flagByte2 & 0x0F, 0);
    Matrix expected = Matrix::IDENTITY;
    expected.m[3][0] = 4000.0f;
    expected.m[3][2] = 4000.0f;
    objecthierarchytest::ExpectMatrixNear(object->locationMatrix, expected, 0.0f);
    objecthierarchytest::ExpectMatrixNear(object->renderMatrix, expected, 0.0f);
    // The inverse of a pure translation is the negated translation, so only these two entries
    // change.
    expected.m[3][0] = -4000.0f;
    expected.m[3][2] = -4000.0f;
    objecthierarchytest::ExpectMatrixNear(object->inverseLocationMatrix, expected, 0.0f);
    objecthierarchytest::ExpectMatrixNear(object->inverseRenderMatrix, expected, 0.0f);
}

TEST_F(ObjectHierarchyTest, ChildrenOfTheSceneIgnoreItsLocation)
{
    // Written directly into the root's matrices. If the root's location were applied, the object
    // below would land at 101 instead of 1.
    m_root->locationMatrix.m[3][0] = 100.0f;
    m_root->renderMatrix.m[3][0] = 100.0f;
    CBaseObject* object = Make();
    object->SetPosition(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(object->renderMatrix.m[3][0], 1.0f);
    CBaseObject* child = Make(object);
    // Under an ordinary parent the offsets add up: 1 from the object plus 1 from the child gives
    // 2.
    child->SetPosition(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(child->renderMatrix.m[3][0], 2.0f) << "other parents do apply";
}

TEST_F(ObjectHierarchyTest, ChangeParentKeepsTheWorldPlacementAndRefusesCycles)
{
    CBaseObject* a = Make(nullptr, "A");
    a->SetPosition(10.0f, 0.0f, 0.0f);
    a->SetRotation(0.0f, 90.0f, 0.0f);
    CBaseObject* b = Make(nullptr, "B");
    b->SetPosition(3.0f, 4.0f, 5.0f);
    // Copied before the move, because ChangeParent recomputes the local location and with it the
    // render matrix. Under A, which stands at x = 10 and is turned by 90 about y, B's local
    // position becomes (-5, 4, -7).
    const Matrix world = b->renderMatrix;
    b->ChangeParent(a, false, false);
    EXPECT_EQ(b->belongsTo, a);
    objecthierarchytest::ExpectMatrixNear(b->renderMatrix, world, 1e-4f);

    CBaseObject* c = Make(b, "C");
    // The chain is A, B, C, so C is two levels below A. The next attempt uses the direct child B
    // and other flag values, and is refused as well.
    a->ChangeParent(c, false, false);
    EXPECT_EQ(a->belongsTo, m_root) << "moving under a descendant would make a cycle";
    a->ChangeParent(b, true, true);
    EXPECT_EQ(a->belongsTo, m_root);

    b->ChangeParent(nullptr, false, true);
    EXPECT_EQ(b->belongsTo, m_root) << "null means the root";
    // Moving B takes its subtree along.
    EXPECT_EQ(c->belongsTo, b);
}

TEST_F(ObjectHierarchyTest, ChildOrderOperations)
{
    CBaseObject* parent = Make(nullptr, "Parent");
    CBaseObject* k[4];
    for (int i = 0; i < 4; ++i)
        k[i] = Make(parent);
    // This rotates the ring of children instead of moving one: k3, which followed k2, comes round
    // to the front. Moving only k2 would give k0, k1, k3, k2.
    parent->SetLastChild(k[2]);
    EXPECT_EQ(objecthierarchytest::Children(*parent), (std::vector<CBaseObject*>{k[3], k[0], k[1], k[2]}));
    parent->SetLastChild(k[2]);
    EXPECT_EQ(objecthierarchytest::Children(*parent), (std::vector<CBaseObject*>{k[3], k[0], k[1], k[2]}));

    // The first argument is placed behind the second; a null second argument puts it in front.
    parent->SetChildAfter(k[3], k[1]);
    EXPECT_EQ(objecthierarchytest::Children(*parent), (std::vector<CBaseObject*>{k[0], k[1], k[3], k[2]}));
    parent->SetChildAfter(k[2], nullptr);
    EXPECT_EQ(objecthierarchytest::Children(*parent), (std::vector<CBaseObject*>{k[2], k[0], k[1], k[3]}));

    // Strangers are refused and change nothing.
    CBaseObject* stranger = Make();
    // The stranger hangs under the root, and is tried both as the child to move and as the one to
    // move behind.
    parent->SetChildAfter(stranger, k[0]);
    parent->SetChildAfter(k[0], stranger);
    parent->SetLastChild(stranger);
    EXPECT_EQ(objecthierarchytest::Children(*parent), (std::vector<CBaseObject*>{k[2], k[0], k[1], k[3]}));
    EXPECT_EQ(stranger->belongsTo, m_root);

    // Items go to the front.
    CBaseObject* item = new CBaseObject();
    // Set before AddChild, which reads the type to choose the end of the list.
    item->typeBits = TYPE_ITEM;
    parent->AddChild(item);
    EXPECT_EQ(parent->objfirst, item);
    // The count includes the object itself: the parent, four children and the item.
    EXPECT_EQ(parent->CountAllDowntree(), 6);
    EXPECT_TRUE(k[0]->HasParent(parent));
    EXPECT_FALSE(parent->HasParent(k[0]));
    // The climb stops below the root, so the answer is the parent and not m_root.
    EXPECT_EQ(k[0]->GetTopParent(), parent);
}

TEST_F(ObjectHierarchyTest, ChildLookupsByClassAndId)
{
    CBaseObject* parent = Make(nullptr, "Parent");
    CBaseObject* far = Make(parent, "Far");
    CBaseObject* near = Make(parent, "Near");
    CBaseObject* other = Make(parent, "Other");
    // The stored class text has a space on both sides, while the lookups pass the bare word.
    CTextProperty::AssignText(far->CurrentClass, " Marker ");
    CTextProperty::AssignText(near->CurrentClass, " Marker ");
    far->SetPosition(100.0f, 0.0f, 0.0f);
    near->SetPosition(10.0f, 0.0f, 0.0f);
    other->SetPosition(0.0f, 0.0f, 0.0f);
    // Both carry the class, so the first in child order wins regardless of distance.
    EXPECT_EQ(parent->FindChildByClass("Marker"), far);
    // A leading minus asks for the first child without the class.
    EXPECT_EQ(parent->FindChildByClass("-Marker"), other);
    // The object named Other lies exactly at the point but lacks the class, so the nearest match
    // is the one at 10, not the one at 100.
    EXPECT_EQ(parent->FindNearestChildByClass(CVector3(0.0f, 0.0f, 0.0f), "Marker"), near);
    EXPECT_EQ(parent->FindNearestChildByClass(CVector3(0.0f, 0.0f, 0.0f), "Missing"), nullptr);
    EXPECT_EQ(parent->FindChildByID(other->GetID()), other);
    EXPECT_EQ(parent->FindChildByID(-1), nullptr);
}

TEST_F(ObjectHierarchyTest, SevenChildrenLayOutSixInARow)
{
    CBaseObject* parent = Make(nullptr, "Parent");
    // Set before the children exist, because they get their places while being added and no
    // separate layout call follows.
    parent->Schematic_position_X = 100.0f;
    parent->Schematic_position_Y = 50.0f;
    std::vector<CBaseObject*> children;
    for (int i = 0; i < 7; ++i)
        children.push_back(Make(parent));
    for (int i = 0; i < 6; ++i)
    {
        // Columns are 60 apart and start 150 left of the parent: -50 for the first, 250 for the
        // sixth. Rows step by 30, from 50 to 20, and the seventh child wraps to -10.
        EXPECT_EQ(children[i]->Schematic_position_X, 100.0f - 150.0f + 60.0f * i);
        EXPECT_EQ(children[i]->Schematic_position_Y, 20.0f);
    }
    EXPECT_EQ(children[6]->Schematic_position_X, children[0]->Schematic_position_X);
    EXPECT_EQ(children[6]->Schematic_position_Y, -10.0f);
}

TEST_F(ObjectHierarchyTest, UnlinkMovesChildrenUpKeepingTheirPlacement)
{
    CBaseObject* a = Make(nullptr, "A");
    a->SetPosition(10.0f, 0.0f, 0.0f);
    CBaseObject* b = Make(a, "B");
    b->SetPosition(1.0f, 0.0f, 0.0f);
    a->Unlink();
    EXPECT_EQ(a->belongsTo, nullptr);
    EXPECT_EQ(b->belongsTo, m_root);
    // The old parent's 10 plus the local 1 gives 11, now relative to the root.
    EXPECT_NEAR(b->Position.x, 11.0f, 1e-4f);
    // Unlinked objects no longer belong to the tree, so the test frees this one itself.
    delete a;
}

TEST_F(ObjectHierarchyTest, DuplicatingUnderItselfCopiesTheSubtreeOnce)
{
    objecthierarchytest::PlainTemplate plain;
    CBaseObject* box = Make(nullptr, "Box7");
    box->MakeDefaultName(&plain);
    // MakeDefaultName gives the object a name of its own, so the wanted one is set again; its
    // trailing digit matters for the copy's name.
    box->Rename("Box7");
    CBaseObject* child = Make(box, "Lid");
    child->objectTemplate = &plain;
    // The template pointer was assigned by hand, so the reference that goes with it is added by
    // hand too.
    plain.AddRef();
    CBaseObject* member = Make(box, "Member");
    member->flagByte1 |= OBJFLAG1_GROUP_MEMBER;

    // The copy becomes a child of the very object being walked, so a walk that picked up new
    // children would copy the copy again.
    CBaseObject* copy = box->DuplicateMeAndChildren(box);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->belongsTo, box);
    // A trailing number counts up, 7 to 8; a name without one, such as Lid, gets -0 appended.
    EXPECT_STREQ(copy->Name, "Box8");
    EXPECT_EQ(copy->Schematic_position_X, box->Schematic_position_X + 30.0f);
    EXPECT_EQ(copy->CountAllDowntree(), 2) << "the lid, not the group member, not the copy itself";
    EXPECT_STREQ(copy->objfirst->Name, "Lid-0");
    // The box, its lid, the member, the copy and the copy's lid.
    EXPECT_EQ(box->CountAllDowntree(), 5);
    // The objects hold references on the template, which dies with this test.
    m_manager.reset();
}

TEST_F(ObjectHierarchyTest, CopiesJoinTheSetsOfTheirOriginalsAndUniqueTemplatesAreNotCopied)
{
    objecthierarchytest::PlainTemplate plain;
    CObjectSetManager& sets = *m_manager->objectSetManager;
    CBaseObject* box = Make(nullptr, "Box");
    box->MakeDefaultName(&plain);
    box->Rename("Box");
    CBaseObject* lid = Make(box, "Lid");
    lid->MakeDefaultName(&plain);
    lid->Rename("Lid");
    plain.Group_membership_allowed = 1;
    CObjectSet* red = sets.CreateSet("Red");
    CObjectSet* blue = sets.CreateSet("Blue");
    CObjectSet* lids = sets.CreateSet("Lids");
    ASSERT_TRUE(sets.AddObjectToSet(red, box, false));
    ASSERT_TRUE(sets.AddObjectToSet(blue, box, false));
    ASSERT_TRUE(sets.AddObjectToSet(lids, lid, false));

    CBaseObject* copy = box->DuplicateMeAndChildren(nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->objfirst, nullptr);
    ASSERT_EQ(copy->GetObjectSetsCount(), 2);
    // The order in which a copy joins the sets is left open, so both are accepted.
    EXPECT_TRUE((copy->GetObjectSet(0) == red && copy->GetObjectSet(1) == blue) ||
                (copy->GetObjectSet(0) == blue && copy->GetObjectSet(1) == red));
    ASSERT_EQ(copy->objfirst->GetObjectSetsCount(), 1);
    EXPECT_EQ(copy->objfirst->GetObjectSet(0), lids);
    EXPECT_EQ(red->GetMemberCount(), 2);

    // A Unique template has one object in the scene: no copy is made.
    plain.Unique = 1;
    const int32_t before = m_root->CountAllDowntree();
    EXPECT_EQ(box->DuplicateMeAndChildren(nullptr), nullptr);
    // A null result alone would not reveal an object left behind in the tree; the unchanged count
    // does.
    EXPECT_EQ(m_root->CountAllDowntree(), before);
    m_manager.reset();
}

TEST_F(ObjectHierarchyTest, LongNamesStayInsideTheirField)
{
    const std::string longName(70, 'N');
    CBaseObject* a = Make(nullptr, longName.c_str());
    EXPECT_EQ(std::strlen(a->Name), 59u);
    CBaseObject* b = Make();
    // The name is taken and already fills the field, so making it unique must replace characters
    // at the end instead of appending.
    b->Rename(a->Name);
    EXPECT_EQ(std::strlen(b->Name), 59u);
    EXPECT_STRNE(a->Name, b->Name);
    EXPECT_EQ(m_manager->FindObjectByName(a->Name), a);
    EXPECT_EQ(m_manager->FindObjectByName(b->Name), b);
}
