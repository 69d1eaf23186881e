// Collision bodies: placement without scale (mirroring kept), boxes, materials and ray tests
// of each kind, and the order in which a compound asks its children.
#include "CollisionTestFixture.h"

#include "world/CollisionBody.h"
#include "world/ModelCollisionBody.h"

#include <cmath>

namespace
{

// The length of the first three numbers of a row, which is the scale the matrix applies along that
// axis. A row of a pure rotation gives 1.
float RowLength(const Matrix& m, int32_t row)
{
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}

// A child that answers a ray test as told and notes the order in which it was asked.
class OrderedChild : public CBoxCollisionBody
{
public:
    // The list is held by reference and shared by all the children of a test, so it has to outlive
    // them. The name is just the number noted in the list.
    OrderedChild(std::vector<int32_t>& asked, int32_t name, bool answer)
        : m_asked(asked), m_name(name), m_answer(answer)
    {
    }
    // The segment is ignored. The name is noted whatever the answer is, so the list also shows the
    // children that were asked and reported no hit.
    bool RayTest(const CVector3&, const CVector3&, CCollisionHit& hit, int32_t) override
    {
        m_asked.push_back(m_name);
        hit.hit = m_answer ? 1 : 0;
        return m_answer;
    }

private:
    std::vector<int32_t>& m_asked;
    int32_t m_name;
    bool m_answer;
};

// A translation by (x, y, z).
Matrix At(float x, float y, float z)
{
    // The translation sits in the fourth row, the same place the tests read it back from.
    Matrix m = Matrix::IDENTITY;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

} // namespace

class CollisionBodyTest : public CollisionTestFixture
{
};

TEST_F(CollisionBodyTest, TransformDropsScaleAndKeepsMirroring)
{
    Matrix rotated;
    LoadComplexTransformation(rotated, CVector3(4.0f, 5.0f, 6.0f), CVector3(30.0f, 40.0f, 50.0f));

    // A scale of 3: unit rows in the rotation's directions, the same translation.
    Matrix scaled = rotated;
    // Only the upper three by three part is scaled. The translation stays as it was, so it has to
    // come out of SetTransform unchanged.
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t column = 0; column < 3; ++column)
            scaled.m[row][column] *= 3.0f;
    CBoxCollisionBody body;
    body.SetTransform(scaled);
    for (int32_t row = 0; row < 3; ++row)
    {
        EXPECT_NEAR(RowLength(body.locationMatrix, row), 1.0f, 1e-5f);
        for (int32_t column = 0; column < 3; ++column)
            EXPECT_NEAR(body.locationMatrix.m[row][column], rotated.m[row][column], 1e-5f);
    }
    EXPECT_FLOAT_EQ(body.locationMatrix.m[3][0], 4.0f);
    EXPECT_FLOAT_EQ(body.locationMatrix.m[3][2], 6.0f);
    // The point is taken through the placement and then through its inverse, so getting y = 2 back
    // shows that both matrices describe the same placement after the scale is gone.
    const CVector3 back = body.inverseMatrix.Mult(body.locationMatrix.Mult(CVector3(1.0f, 2.0f, 3.0f)));
    EXPECT_NEAR(back.y, 2.0f, 1e-4f);

    // A mirror: the third row keeps its direction and the inverse mirrors too.
    Matrix mirrored = rotated;
    // The factor -2 mirrors and stretches one row at once. SetTransform has to take out the 2 and
    // keep the sign, which leaves the rotation's third row negated.
    for (int32_t column = 0; column < 3; ++column)
        mirrored.m[2][column] *= -2.0f;
    body.SetTransform(mirrored);
    // A negative determinant is the sign of a mirrored matrix; dividing by the row lengths, which
    // are positive, does not change it.
    EXPECT_LT(body.locationMatrix.Det(), 0.0f);
    EXPECT_LT(body.inverseMatrix.Det(), 0.0f);
    for (int32_t column = 0; column < 3; ++column)
        EXPECT_NEAR(body.locationMatrix.m[2][column], -rotated.m[2][column], 1e-5f);
}

TEST_F(CollisionBodyTest, ABodyWithoutShapeIsEmpty)
{
    // These are the three kinds that take their box from the shape, as the table in the next test
    // shows, so without a shape they have no box at all.
    for (int32_t kind : {BODY_BOX, BODY_MESH, BODY_MODEL})
    {
        SCOPED_TRACE(kind);
        std::unique_ptr<CCollisionBody> body = CCollisionBody::Create(kind);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->kind, kind);
        EXPECT_EQ(body->proxy.GetBody(), body.get());
        EXPECT_FALSE(body->GetLocalBox().IsValid());
        body->SetTransform(At(10.0f, 0.0f, 0.0f));
        // Moving an empty body must not turn its invalid box into a valid one at the new place.
        body->UpdateBounds();
        EXPECT_FALSE(body->worldBox.IsValid());
        EXPECT_EQ(body->GetMaterialAt(CVector3(10.0f, 0.0f, 0.0f)), 0);
        CCollisionHit hit;
        // Set beforehand, so the 0 expected below proves that a test without a hit clears an old
        // answer.
        hit.hit = 1;
        EXPECT_FALSE(body->RayTest(CVector3(-100, 0, 0), CVector3(100, 0, 0), hit, 0));
        EXPECT_EQ(hit.hit, 0);
        EXPECT_EQ(body->GetObject(), nullptr);
    }
    // A number that stands for no creatable kind gives null and no default body, so a caller with
    // a kind from outside has to check the result.
    EXPECT_EQ(CCollisionBody::Create(2), nullptr);
    EXPECT_EQ(CCollisionBody::Create(99), nullptr);
}

TEST_F(CollisionBodyTest, KindsReportTheirBoxesAndProperties)
{
    CBoundsShape shape;
    shape.SetBounds(CBoundingBox(CVector3(-1, 0, -1), CVector3(1, 4, 1)));
    shape.flags = SHAPE_SPECIAL_MODE;
    const CBoundingBox own(CVector3(0, 0, 0), CVector3(10, 2, 10));
    struct Case
    {
        int32_t kind;
        bool ownBox;
        bool boxLike;
        float scalar;
    };
    // After the kind, the columns say whether the box comes from SetBox or from the shape, whether
    // the body counts as box-like, and which contact scale it reports.
    const Case cases[] = {
        {BODY_BOX, false, true, 0.5f},         {BODY_MESH, false, false, 0.5f},
        {BODY_TERRAIN_TILE, true, true, 0.5f}, {BODY_COMPOUND, true, true, 0.5f},
        {BODY_PATH_WALL, true, false, 0.5f},   {BODY_MODEL, false, true, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<CCollisionBody> body = CCollisionBody::Create(c.kind);
        body->SetShape(&shape);
        // SetShape carries the special mode of the shape over into the body's own flags.
        EXPECT_EQ(body->flags, BODY_SPECIAL_SHAPE);
        // Every kind is given this box, but only the kinds with their own box may use it. The two
        // choices are easy to tell apart: at x = 100 the world box starts at 100 for the own box
        // and at 99 for the shape's, and the tops are 2 and 4.
        body->SetBox(own);
        body->SetTransform(At(100.0f, 0.0f, 0.0f));
        body->UpdateBounds();
        const CBoundingBox expected = c.ownBox ? own : shape.bounds;
        EXPECT_FLOAT_EQ(body->worldBox.min.x, expected.min.x + 100.0f);
        EXPECT_FLOAT_EQ(body->worldBox.max.y, expected.max.y);
        EXPECT_EQ(body->IsBoxLike(), c.boxLike);
        EXPECT_EQ(body->GetContactScale(), c.scalar);
    }

    // The centre matrix of a box body is placed at the centre of its local box.
    CBoxCollisionBody box;
    box.SetShape(&shape);
    box.SetTransform(At(100.0f, 0.0f, 0.0f));
    Matrix centre;
    // The shape's box runs from 0 to 4 in y, so its centre adds 2 to the height; in x it runs from
    // -1 to 1 and adds nothing to the 100.
    box.GetCenterMatrix(centre);
    EXPECT_FLOAT_EQ(centre.m[3][0], 100.0f);
    EXPECT_FLOAT_EQ(centre.m[3][1], 2.0f);
    CTerrainTileCollisionBody tile;
    // The matrix still holds the centre of the box body, so an identity here means the call really
    // overwrote it.
    tile.GetCenterMatrix(centre);
    EXPECT_TRUE(centre.IsIdentity());
}

TEST_F(CollisionBodyTest, RayTestsPlaceTheHitInTheWorld)
{
    CMeshGeometry mesh;
    BuildCollisionMesh(mesh, {{100.0f, 1, 6, 1, 1, 0}});
    CTriangleMeshShape shape;
    shape.Build(Matrix::IDENTITY, mesh);
    CBaseObject* owner = Object(Template(), 5);

    CMeshCollisionBody body;
    body.SetShape(&shape);
    body.SetTransform(At(3.0f, 0.0f, 0.0f));
    body.object.Attach(owner);
    CCollisionHit hit;
    // In the body's space the segment runs at x = 3.5 - 3 = 0.5. The local hit is expected at ten
    // times that, x = 5, and the body's translation of 3 is added afterwards without the factor,
    // which gives 8.
    ASSERT_TRUE(body.RayTest(CVector3(3.5f, 0.5f, 0.0f), CVector3(3.5f, 0.5f, 20.0f), hit, 0));
    EXPECT_EQ(hit.object, owner);
    EXPECT_FLOAT_EQ(hit.point.x, 3.0f + 5.0f);
    EXPECT_FLOAT_EQ(hit.point.z, 100.0f);
    EXPECT_FLOAT_EQ(hit.distance, 100.0f);
    EXPECT_EQ(body.GetMaterialAt(CVector3()), 6);

    // The model body tests its triangle shape, not its box list.
    CModelCollisionBody model;
    // The triangle shape has its own setter, apart from SetShape, and the body also keeps the id
    // of the shape.
    model.SetTriangleShape(&shape);
    EXPECT_EQ(model.triangleShapeId, shape.id);
    CCollisionHit modelHit;
    EXPECT_TRUE(model.RayTest(CVector3(0, 0, 0), CVector3(0, 0, 20), modelHit, 0));

    // A path wall notes that the segment met a path wall, hit or not.
    CPathWallCollisionBody wall;
    CCollisionHit wallHit;
    // Without a shape there is nothing to hit, so the result is false, yet the note in the hit
    // record must be made already.
    EXPECT_FALSE(wall.RayTest(CVector3(0, 0, 0), CVector3(0, 0, 20), wallHit, 0));
    EXPECT_TRUE(wallHit.wallPathOnTheWay);
    wall.SetShape(&shape);
    EXPECT_TRUE(wall.RayTest(CVector3(0, 0, 0), CVector3(0, 0, 20), wallHit, 0));
    EXPECT_TRUE(wallHit.wallPathOnTheWay);
}

TEST_F(CollisionBodyTest, ACompoundAsksTheNearestCrossedChildFirst)
{
    // Declared before the compound and the children, since each child keeps a reference to it.
    std::vector<int32_t> asked;
    CCompoundCollisionBody compound;
    const CBoundingBox unit(CVector3(-0.5f, -0.5f, -0.5f), CVector3(0.5f, 0.5f, 0.5f));
    CBoundsShape shape;
    shape.bounds = unit;
    // Children whose boxes the segment (scaled by 10) reaches at 5 and 2, and one it misses.
    auto* far = new OrderedChild(asked, 5, true);
    // The nearer child answers no, which forces the compound to go on to the next one.
    auto* near = new OrderedChild(asked, 2, false);
    auto* aside = new OrderedChild(asked, 9, true);
    for (auto [child, z] : {std::pair{far, 5.5f}, std::pair{near, 2.5f}, std::pair{aside, -50.0f}})
    {
        child->SetShape(&shape);
        // The unit boxes reach half a unit each way, so centres at 5.5 and 2.5 put their near
        // faces at 5 and 2. The third child stands off to the side at x = 40 and behind the start.
        child->SetTransform(At(z < 0.0f ? 40.0f : 0.0f, 0.0f, z));
        const int32_t answer = compound.AddChild(child);
        // A newly added child is answered with the new number of children.
        EXPECT_EQ(answer, compound.GetChildCount());
    }
    // Adding a child a second time changes nothing and gives its index instead: it was the second
    // one added, so the answer is 1.
    EXPECT_EQ(compound.AddChild(near), 1);
    EXPECT_EQ(compound.GetChildCount(), 3);

    CCollisionHit hit;
    // The far child was added first but is asked second, so the order follows the distance and not
    // the order of adding. The child to the side would have said yes, but its box is not crossed
    // and it is not asked.
    EXPECT_TRUE(compound.RayTest(CVector3(0, 0, 0), CVector3(0, 0, 1), hit, 0));
    EXPECT_EQ(asked, (std::vector<int32_t>{2, 5}));

    compound.ReleaseChildren();
    EXPECT_EQ(compound.GetChildCount(), 0);
    EXPECT_FALSE(compound.RayTest(CVector3(0, 0, 0), CVector3(0, 0, 1), hit, 0));
}
