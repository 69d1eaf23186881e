// The dotXSI model tree read from text: transforms and their decomposition, base poses of
// old and new files, child order, special models, cameras and lights, envelopes and the
// rigid binding, node records and collision boxes rebuilt from box meshes.
#include "XSIModelFixture.h"

#include "files/EnvironmentMaterialManager.h"
#include "mesh/geometry/MeshNode.h"
#include "tests/core/ConsoleLogCapture.h"

#include <cmath>
#include <vector>

namespace
{

// The offset goes in the fourth row, as points are multiplied as rows from the left.
Matrix Translation(float x, float y, float z)
{
    Matrix m = Matrix::IDENTITY;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Follows the sibling links from the first child, so it gives direct children in their stored
// order and does not go down to grandchildren.
std::vector<std::string> ChildNames(const CXSIModel& model)
{
    std::vector<std::string> names;
    for (const CXSIModel* child = model.GetFirstChild(); child; child = child->GetNextSibling())
        names.emplace_back(child->GetName());
    return names;
}

// The environment materials are engine-wide: a test sets its own and puts the old back.
class EnvironmentMaterials
{
public:
    // Saves the old names before the table is cleared. A material is known by its index, so the
    // names are added in the order given: the first gets 0, the second 1.
    explicit EnvironmentMaterials(std::initializer_list<const char*> names)
    {
        for (int32_t i = 0; i < gMaterialManager.GetCount(); ++i)
        {
            const char* name = gMaterialManager.GetMaterialName(i);
            // A null name is saved as an empty string, so the names after it keep their places
            // when the table is filled again.
            m_saved.emplace_back(name ? name : "");
        }
        gMaterialManager.Clear();
        for (const char* name : names)
            gMaterialManager.AddMaterial(name);
    }
    // Clears first, so a test may empty or change the table itself, and then adds the saved names
    // in their old order.
    ~EnvironmentMaterials()
    {
        gMaterialManager.Clear();
        for (const std::string& name : m_saved)
            gMaterialManager.AddMaterial(name.c_str());
    }

private:
    std::vector<std::string> m_saved;
};

// A box of the given half-extents around the centre, turned by the rotation, as a mesh of
// 8 vertices and 12 outward-facing triangles.
std::unique_ptr<CXSIMesh> MakeBoxMesh(const float half[3], const Vector& centre, const Matrix& rotation)
{
    auto mesh = std::make_unique<CXSIMesh>();
    for (int32_t corner = 0; corner < 8; ++corner)
    {
        // The bits of the corner number choose the signs: bit 0 for x, bit 1 for y, bit 2 for z.
        // Corner 5 is binary 101 and lies at +x, -y, +z.
        const CVector3 local((corner & 1) ? half[0] : -half[0], (corner & 2) ? half[1] : -half[1],
                             (corner & 4) ? half[2] : -half[2]);
        // The corner is turned before the centre is added, so the box turns about its own middle
        // and the centre stays where the caller put it.
        const CVector3 turned = rotation.Mult3(local);
        CMeshVertex vertex;
        vertex.x = turned.x + centre.x;
        vertex.y = turned.y + centre.y;
        vertex.z = turned.z + centre.z;
        vertex.w = 1.0f;
        mesh->vertices.push_back(vertex);
        mesh->sourcePositions.push_back(corner);
    }
    // The faces come in opposite pairs: -x and +x, -y and +y, -z and +z. The corner order decides
    // which way a face looks: 0, 4, 6 gives a normal along -x, away from the box.
    const int32_t quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                 {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (const auto& quad : quads)
    {
        // Each face is split along the diagonal from its first to its third corner, so 0, 4, 6, 2
        // becomes 0, 4, 6 and 0, 6, 2 with the same winding.
        mesh->triangles.insert(mesh->triangles.end(), {quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]});
        // One flag for each of the two triangles keeps this list as long as the triangle list.
        mesh->triangleFlags.insert(mesh->triangleFlags.end(), {0, 0});
    }
    return mesh;
}

} // namespace

using XSIModelTest = XSITextFixture;

// A model without a base pose of its own takes its frame transform as the local base pose. The
// global pose and its inverse are not derived from it and stay identity.
TEST_F(XSIModelTest, FrameTransformAloneIsTheLocalBasePose)
{
    // Set before reading, because the version decides how poses are understood. The fixture puts
    // the old value back afterwards.
    gXSIVersion = 300;
    Matrix transform = Translation(1.0f, 2.0f, 3.0f);
    transform.m[0][0] = 2.0f;
    CXSIModel root("Null-model");
    ReadModels(root, "SI_Model MDL-a { FrameTransformMatrix " + MatrixText(transform) + " }");
    const CXSIModel* model = root.GetFirstChild();
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->GetName(), "MDL-a");
    ExpectMatrixNear(model->localTransform, transform);
    ExpectMatrixNear(model->localBasePose, transform);
    ExpectMatrixNear(model->globalBasePose, Matrix::IDENTITY);
    ExpectMatrixNear(model->inverseGlobalBasePose, Matrix::IDENTITY);
    EXPECT_FLOAT_EQ(model->translation.y, 2.0f);
    EXPECT_FLOAT_EQ(model->scale.x, 2.0f);
}

// Covers the matrices where the angles are ambiguous: a mirrored one, whose sign has to go to one
// of the scales, and two whose first row lies along z, where turns about x and z can't be told
// apart.
TEST_F(XSIModelTest, FrameTransformIsDecomposedIntoAnglesAndScale)
{
    struct Case
    {
        Matrix matrix;
        Vector rotation;
        Vector scale;
    };
    const Case cases[] = {
        // A mirroring matrix has a negative z scale.
        {Matrix(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, -4, 0, 0, 0, 0, 1), Vector(0, 0, 0, 1), Vector(2, 3, -4, 1)},
        // A first row straight along z: rotation y 270 and z 0; against z: 90 and 0.
        {Matrix(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1), Vector(0, 270, 0, 1), Vector(1, 1, 1, 1)},
        {Matrix(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1), Vector(0, 90, 0, 1), Vector(1, 1, 1, 1)},
    };
    for (const Case& c : cases)
    {
        CXSIModel root("Null-model");
        ReadModels(root, "SI_Model m { FrameTransformMatrix " + MatrixText(c.matrix) + " }");
        const CXSIModel* model = root.GetFirstChild();
        ASSERT_NE(model, nullptr);
        for (int k = 0; k < 3; ++k)
        {
            // Indexing from x relies on x, y and z lying one after the other. Angles are in
            // degrees and get a wider tolerance than the scales.
            EXPECT_NEAR((&model->rotation.x)[k], (&c.rotation.x)[k], 1e-3f) << k;
            EXPECT_NEAR((&model->scale.x)[k], (&c.scale.x)[k], 1e-5f) << k;
        }
    }
}

TEST_F(XSIModelTest, SRTTransformBuildsTheMatrixItsAnglesComeBackFrom)
{
    CXSIModel root("Null-model");
    // The nine numbers are scale, angles in degrees and translation, three each. For arm that is
    // scale 1, 2, 3, angles 30, 40, 50 and position 4, 5, 6.
    ReadModels(root, "SI_Model arm { SI_Transform SRT-arm { 1.0 2.0 3.0 30.0 40.0 50.0 4.0 5.0 6.0 } }\n"
                     "SI_Model leg { SI_Transform BasePose-leg { 1 1 1 0 90 0 7 8 9 } }");
    const CXSIModel* arm = root.FindByName("arm");
    const CXSIModel* leg = root.FindByName("leg");
    ASSERT_TRUE(arm && leg);
    EXPECT_FLOAT_EQ(arm->rotation.y, 40.0f);
    EXPECT_FLOAT_EQ(arm->scale.z, 3.0f);
    Vector position, angles, scale;
    // Taking the matrix apart must give back the angles it was built from, which ties the order of
    // turns in BuildXSITransform to the one DecomposeLocationMatrix assumes.
    arm->localTransform.DecomposeLocationMatrix(position, angles, scale);
    EXPECT_NEAR(angles.x, 30.0f, 1e-3f);
    EXPECT_NEAR(angles.y, 40.0f, 1e-3f);
    EXPECT_NEAR(angles.z, 50.0f, 1e-3f);
    EXPECT_NEAR(scale.y, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(position.z, 6.0f);
    // The text gives arm no base pose, so its local transform serves as one.
    ExpectMatrixNear(arm->localBasePose, arm->localTransform);

    // Scale, then x, y, z, then translation: the point (1, 0, 0) turned 90 degrees about y
    // goes to -z.
    const Matrix turn = BuildXSITransform(Vector(1, 1, 1, 1), Vector(0, 90, 0, 1), Vector(0, 0, 0, 1));
    const CVector3 turned = turn.Mult3(CVector3(1, 0, 0));
    EXPECT_NEAR(turned.x, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.z, -1.0f, 1e-6f);
    // Exactly 0 degrees gives an exact identity.
    const Matrix none = BuildXSITransform(Vector(1, 1, 1, 1), Vector(0, 0, 0, 1), Vector(0, 0, 0, 1));
    // The comparison is exact, so a small rest from a sine or cosine would fail here.
    EXPECT_TRUE(none.IsIdentity());

    // A transform not named SRT is the base pose; the local transform stays.
    EXPECT_TRUE(leg->localTransform.IsIdentity());
    ExpectMatrixNear(leg->localBasePose,
                     BuildXSITransform(Vector(1, 1, 1, 1), Vector(0, 90, 0, 1), Vector(7, 8, 9, 1)));
}

TEST_F(XSIModelTest, BasePosesAreLocalInOldFilesAndGlobalFromVersion300)
{
    // The same text is read under both versions. The parent stands at x = 1 and the child at x =
    // 3, so the two readings differ: 3 is either where the child is or how far it lies from its
    // parent.
    const std::string text = "SI_Model parent { SI_FrameBasePoseMatrix " + MatrixText(Translation(1, 0, 0)) +
                             " SI_Model child { SI_FrameBasePoseMatrix " + MatrixText(Translation(3, 0, 0)) +
                             " } }";
    {
        gXSIVersion = 300;
        CXSIModel root("Null-model");
        ReadModels(root, text);
        const CXSIModel* child = root.FindByName("child");
        ASSERT_NE(child, nullptr);
        ExpectMatrixNear(child->globalBasePose, Translation(3, 0, 0));
        // The matrices are global here, so the local pose is found by taking the parent's away: 3
        // - 1 = 2.
        ExpectMatrixNear(child->localBasePose, Translation(2, 0, 0));
        ExpectMatrixNear(child->inverseGlobalBasePose, Translation(-3, 0, 0));
    }
    {
        gXSIVersion = 1;
        CXSIModel root("Null-model");
        ReadModels(root, text);
        const CXSIModel* child = root.FindByName("child");
        ASSERT_NE(child, nullptr);
        ExpectMatrixNear(child->localBasePose, Translation(3, 0, 0));
        // The matrices are local here, so the global pose adds up along the tree: 1 + 3 = 4, and
        // its inverse moves by -4.
        ExpectMatrixNear(child->globalBasePose, Translation(4, 0, 0));
        ExpectMatrixNear(child->inverseGlobalBasePose, Translation(-4, 0, 0));
    }
}

// The same three children are given as b, a, c under an ordinary model and under the lower body,
// so the difference in order can come from nothing but the parent's name.
TEST_F(XSIModelTest, ChildrenAreSortedByNameExceptUnderTheLowerBody)
{
    CXSIModel root("Null-model");
    ReadModels(root, "SI_Model z-top { SI_Model b { } SI_Model a { } SI_Model c { } }\n"
                     "SI_Model MDL-body_down { SI_Model b { } SI_Model a { } SI_Model c { } }\n"
                     "SI_Model a-top { }");
    // Top-level models keep the file order.
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"z-top", "MDL-body_down", "a-top"}));
    EXPECT_EQ(ChildNames(*root.FindByName("z-top")), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(ChildNames(*root.FindByName("MDL-body_down")), (std::vector<std::string>{"b", "a", "c"}));
    // The root counts itself: 1 root, 3 top-level models and 6 children make 10.
    EXPECT_EQ(root.CountNodes(), 10);
    // Sorting changes the sibling links, and the child that is now first must still point to its
    // parent.
    EXPECT_EQ(root.FindByName("z-top")->GetFirstChild()->GetParent(), root.FindByName("z-top"));
}

// A camera directly in a top-level model removes the model with everything below it, so under goes
// along with view.
TEST_F(XSIModelTest, TopLevelModelWithACameraIsDroppedAndLightsAreKept)
{
    CXSIModel root("Null-model");
    // The unknown template holds a nested pair of braces. It has to be skipped up to its own
    // closing brace, or the holder model after it would be misread.
    ReadModels(root, "SI_Model view { SI_Camera cam { 1 2 3 4 5 6 0.1 0.2 0.3 0.4 } SI_Model under { } }\n"
                     "SI_Model lamp { SI_Light first { 1 0.5 0.5 0.5 1 2 3 0 0 0 0 0 0 1 2 }\n"
                     "  SI_Light second { 2 1 1 1 4 5 6 0 0 0 0 0 0 3 4 }\n"
                     "  SI_Visibility { 1 }\n"
                     "  SI_Unknown thing { 1 { 2 } 3 }\n"
                     "  SI_Model holder { SI_Camera c { 0 0 0 0 0 0 0 0 0 0 } } }");
    EXPECT_EQ(root.FindByName("view"), nullptr);
    EXPECT_EQ(root.FindByName("under"), nullptr);
    const CXSIModel* lamp = root.FindByName("lamp");
    ASSERT_NE(lamp, nullptr);
    ASSERT_EQ(lamp->lights.size(), 2u);
    // The light read last comes first in the list, so index 0 is the second light of the text.
    EXPECT_EQ(lamp->lights[0].name, "second");
    EXPECT_EQ(lamp->lights[0].type, 2);
    EXPECT_FLOAT_EQ(lamp->lights[0].position.z, 6.0f);
    // The two values are the last numbers of the template, 3 and 4, so index 1 holds 4.
    EXPECT_FLOAT_EQ(lamp->lights[0].values[1], 4.0f);
    EXPECT_TRUE(lamp->visible);
    // Below the top level a model with a camera stays.
    EXPECT_NE(root.FindByName("holder"), nullptr);
}

// The kind comes from the name's keyword and the material from the text after it, as an index into
// the environment materials or -1 when none fits.
TEST_F(XSIModelTest, SpecialNamesGiveKindAndMaterial)
{
    // The indices follow this order: Grass 0, Stone 1, Ice:Hard 2.
    const EnvironmentMaterials materials({"Grass", "Stone", "Ice:Hard"});
    struct Case
    {
        const char* name;
        int32_t kind;
        int32_t material;
    };
    // Text before the keyword and after the material name is passed over. WALLBIGGER shows that a
    // keyword may not run on into more letters, and COLIDEBOX_WALLSMALL that a wall keyword wins
    // over the box. As in cluster names, a double underscore can stand for a colon.
    const Case cases[] = {
        {"WALLBIG_Stone", XSI_WALL_BIG, 1},
        {"scene.WALLBIG__Stone_wall", XSI_WALL_BIG, 1},
        {"WALLBIGGER", XSI_ORDINARY, -1},
        {"WALLBIG", XSI_WALL_BIG, -1},
        {"COLIDEBOX_WALLSMALL", XSI_WALL_SMALL, -1},
        {"COLIDEBOX_Ice__Hard01", XSI_COLLISION_BOX, 2},
        {"COLIDEBOX_Sand", XSI_COLLISION_BOX, -1},
    };
    for (const Case& c : cases)
    {
        CXSIModel model(c.name);
        model.SetSpecialKind(c.name);
        EXPECT_EQ(model.specialKind, c.kind) << c.name;
        EXPECT_EQ(model.specialMaterial, c.material) << c.name;
    }
    // Clearing here is allowed although the guard is alive, since its destructor starts by
    // clearing the table too.
    gMaterialManager.Clear();
    CXSIModel model("WALLBIG_Stone");
    model.SetSpecialKind(model.GetName());
    EXPECT_EQ(model.specialKind, XSI_WALL_BIG);
    EXPECT_EQ(model.specialMaterial, -1) << "no table, no material";
}

TEST_F(XSIModelTest, EnvelopeWeightsReachEveryVertexOfTheirPosition)
{
    CXSIModel root("Null-model");
    CXSIModel* skin = root.AddChild("skin");
    CXSIModel* bone = root.AddChild("bone");
    CXSIModel* rigid = root.AddChild("rigid");
    skin->mesh = std::make_unique<CXSIMesh>();
    skin->hasMesh = true;
    // Influences count vertices across all meshes, so vertex 2 of this mesh is 10 + 2 = 12. The
    // different offset of the rigid mesh shows that each mesh adds its own.
    skin->vertexOffset = 10;
    skin->mesh->vertices.resize(5);
    // Positions 0 and 1 were each split into two vertices: 0 gives vertices 0 and 2, 1 gives
    // vertices 1 and 4, and 2 gives vertex 3.
    skin->mesh->sourcePositions = {0, 1, 0, 2, 1};
    rigid->mesh = std::make_unique<CXSIMesh>();
    rigid->hasMesh = true;
    rigid->vertexOffset = 5;
    rigid->mesh->vertices.resize(3);
    rigid->mesh->sourcePositions = {0, 1, 2};

    // An envelope names the skin, then the bone, then the number of pairs of position and weight
    // in percent. The first one names a model that does not exist and must be passed over without
    // upsetting the ones behind it.
    CXSITokenizer& tokens = Tokens("{ 3\n"
                                   "SI_Envelope { \"nobody\" \"bone\" 1 0 50.0 }\n"
                                   "SI_Envelope { \"skin\" \"bone\" 3 0 50.0 1 0.0 2 25 }\n"
                                   "SI_Envelope { \"skin\" \"bone\" 4 0 10 0 10 0 10 1 10 }\n"
                                   "}\nafter");
    ASSERT_TRUE(CXSIModel::ReadEnvelopeList(tokens, root));
    // Finding the next word shows that the list was read up to its closing brace, including the
    // envelope that was passed over.
    EXPECT_TRUE(tokens.ExpectToken("after"));
    EXPECT_TRUE(skin->mesh->enveloped);
    // Position 0 made vertices 0 and 2, position 2 vertex 3; a weight of 0 adds nothing.
    ASSERT_GE(bone->influences.size(), 3u);
    EXPECT_EQ(bone->influences[0].vertex, 10);
    EXPECT_FLOAT_EQ(bone->influences[0].weight, 0.5f);
    EXPECT_EQ(bone->influences[1].vertex, 12);
    EXPECT_FLOAT_EQ(bone->influences[1].weight, 0.5f);
    EXPECT_EQ(bone->influences[2].vertex, 13);
    EXPECT_FLOAT_EQ(bone->influences[2].weight, 0.25f);
    // The third envelope would add 8 influences; one envelope adds at most one per vertex.
    EXPECT_EQ(bone->influences.size(), 3u + 5u);

    // Has to follow the envelopes, because the enveloped mark they set is what keeps skin out. The
    // rigid mesh gets each of its vertices at full weight, the last as 5 + 2 = 7.
    root.BindRigidly();
    EXPECT_TRUE(skin->influences.empty()) << "enveloped meshes are not bound rigidly";
    ASSERT_EQ(rigid->influences.size(), 3u);
    EXPECT_EQ(rigid->influences[2].vertex, 7);
    EXPECT_FLOAT_EQ(rigid->influences[2].weight, 1.0f);
    // The call starts at skin, which has a mesh, so a true answer means that the search goes on to
    // its siblings, where bone has none.
    EXPECT_TRUE(root.GetFirstChild()->HasModelWithoutMesh());
}

// Records are written parent first, then its children, so body stands between hips and WALLBIG.
// With the child counts, this order is enough to rebuild the tree.
TEST_F(XSIModelTest, NodeRecordsFollowTheTreeWithTheirTypes)
{
    CXSIModel root("Null-model");
    CXSIModel* hips = root.AddChild("hips");
    hips->influences.push_back({0, 1.0f});
    hips->localBasePose = Translation(0, 1, 0);
    hips->inverseGlobalBasePose = Translation(0, -1, 0);
    CXSIModel* body = hips->AddChild("body");
    body->hasMesh = true;
    CXSIModel* wall = root.AddChild("WALLBIG");
    wall->SetSpecialKind(wall->GetName());
    wall->hasMesh = true;
    // The wall has both a mesh and an influence, so its type of 0 and its empty influence list
    // below must come from its special kind.
    wall->influences.push_back({1, 1.0f});
    root.AddChild("null");

    std::vector<XSISceneNode> nodes;
    root.CollectNodes(nodes);
    ASSERT_EQ(nodes.size(), 5u);
    const char* names[] = {"Null-model", "hips", "body", "WALLBIG", "null"};
    // A model with influences becomes a bone and one with a mesh gets 2. The root, the special
    // model and the empty one stay 0.
    const uint8_t types[] = {0, MESH_NODE_SKIN_BONE, 2, 0, 0};
    // Counts direct children alone: the root has 3, although 4 models lie below it.
    const uint8_t children[] = {3, 1, 0, 0, 0};
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        EXPECT_EQ(nodes[i].name, names[i]);
        EXPECT_EQ(nodes[i].type, types[i]) << names[i];
        EXPECT_EQ(nodes[i].childCount, children[i]) << names[i];
    }
    ASSERT_EQ(nodes[1].influences.size(), 1u);
    EXPECT_TRUE(nodes[3].influences.empty());
    ExpectMatrixNear(nodes[1].localBasePose, Translation(0, 1, 0));
    ExpectMatrixNear(nodes[1].inverseGlobalBasePose, Translation(0, -1, 0));
}

// The axes are put into a fixed order and direction however the box was turned, so a quarter turn
// shows up as swapped extents and not as turned axes.
TEST_F(XSIModelTest, TurnedBoxIsRebuiltWithItsVerticalAxisSecond)
{
    const float half[3] = {1.0f, 2.0f, 3.0f};
    const Vector centre(5.0f, 6.0f, 7.0f, 1.0f);
    const Matrix turn = BuildXSITransform(Vector(1, 1, 1, 1), Vector(0, 90, 0, 1), Vector(0, 0, 0, 1));
    const auto mesh = MakeBoxMesh(half, centre, turn);
    XSICollisionBox box;
    ASSERT_TRUE(ReconstructBox(mesh->GetVertices(), mesh->GetVertexCount(), mesh->GetTriangles(),
                               mesh->GetTriangleCount(), box));
    const float expectedAxes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(box.axes[i], expectedAxes[i], 1e-5f) << i;
    // Turned about y, the box is 3 wide along x and 1 along z.
    EXPECT_NEAR(box.halfExtents[0], 3.0f, 1e-5f);
    EXPECT_NEAR(box.halfExtents[1], 2.0f, 1e-5f);
    EXPECT_NEAR(box.halfExtents[2], 1.0f, 1e-5f);
    EXPECT_NEAR(box.centre[0], 5.0f, 1e-5f);
    EXPECT_NEAR(box.centre[1], 6.0f, 1e-5f);
    EXPECT_NEAR(box.centre[2], 7.0f, 1e-5f);

    // A box turned 30 degrees about y and 20 about x keeps a right-handed set.
    const Matrix tilt = BuildXSITransform(Vector(1, 1, 1, 1), Vector(20, 30, 0, 1), Vector(0, 0, 0, 1));
    const auto tilted = MakeBoxMesh(half, centre, tilt);
    ASSERT_TRUE(ReconstructBox(tilted->GetVertices(), tilted->GetVertexCount(), tilted->GetTriangles(),
                               tilted->GetTriangleCount(), box));
    // The axes are three groups of three numbers, so element 4 is the y part of the second axis.
    // It must point up, and the first axis must not point towards -x.
    EXPECT_GT(box.axes[4], 0.0f);
    EXPECT_GE(box.axes[0], 0.0f);
    const CVector3 a0(box.axes[0], box.axes[1], box.axes[2]);
    const CVector3 a1(box.axes[3], box.axes[4], box.axes[5]);
    const CVector3 a2(box.axes[6], box.axes[7], box.axes[8]);
    // For three unit axes at right angles this product is 1 when they are right-handed and -1 when
    // one of them is mirrored.
    EXPECT_NEAR(a0.cross(a1).dot(a2), 1.0f, 1e-5f);
}

// Three models have box meshes, but one box comes out: the flat one fails and is logged, and the
// ordinary one is not a collision model at all.
TEST_F(XSIModelTest, SpecialModelsGiveBoxesOrAFailureLine)
{
    ConsoleLogCapture log;
    const EnvironmentMaterials materials({"Stone"});
    const float half[3] = {1.0f, 1.0f, 1.0f};
    CXSIModel root("Null-model");
    CXSIModel* wall = root.AddChild("WALLBIG_Stone");
    wall->SetSpecialKind(wall->GetName());
    wall->mesh = MakeBoxMesh(half, Vector(0, 0, 0, 1), Matrix::IDENTITY);
    // Placed below the wall, so the search has to go on into the children of a model that gave a
    // box itself.
    CXSIModel* broken = wall->AddChild("COLIDEBOX_flat");
    broken->SetSpecialKind(broken->GetName());
    broken->mesh = MakeBoxMesh(half, Vector(0, 0, 0, 1), Matrix::IDENTITY);
    // Every corner in one plane: no pairs of opposite faces.
    for (CMeshVertex& vertex : broken->mesh->vertices)
        vertex.z = 0.0f;
    CXSIModel* ordinary = root.AddChild("plain");
    ordinary->mesh = MakeBoxMesh(half, Vector(0, 0, 0, 1), Matrix::IDENTITY);

    std::vector<XSICollisionBox> boxes;
    root.CollectCollisionBoxes(boxes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, XSI_WALL_BIG);
    // Stone is the one material in the table, so its index is 0.
    EXPECT_EQ(boxes[0].material, 0);
    EXPECT_NE(log.ReadLogBody().find("Reconstruction of model box COLIDEBOX_flat failed"), std::string::npos);

    // Not 12 triangles, or an index outside the vertices: no box.
    XSICollisionBox box;
    const auto mesh = MakeBoxMesh(half, Vector(0, 0, 0, 1), Matrix::IDENTITY);
    EXPECT_FALSE(ReconstructBox(mesh->GetVertices(), mesh->GetVertexCount(), mesh->GetTriangles(), 11, box));
    // A copy is changed, so the mesh stays whole. Its vertices are numbered 0 to 7, which makes 8
    // the first index outside them.
    std::vector<int32_t> bad(mesh->triangles);
    bad[5] = 8;
    EXPECT_FALSE(ReconstructBox(mesh->GetVertices(), mesh->GetVertexCount(), bad.data(), 12, box));
}

// Models nested too deeply are skipped, but their braces still have to be matched, or everything
// after them would be read at the wrong level.
TEST_F(XSIModelTest, DeeplyNestedModelsAreCutOffWithoutLosingTheRest)
{
    ConsoleLogCapture log;
    std::string text = "SI_Model top { ";
    // Goes 20 levels past the limit, so the deepest models are cut off wherever exactly the count
    // starts.
    const int32_t depth = CXSIModel::kMaxDepth + 20;
    for (int32_t i = 0; i < depth; ++i)
        text += "SI_Model m" + std::to_string(i) + " { ";
    for (int32_t i = 0; i < depth; ++i)
        text += "} ";
    // One model follows the deep chain inside top and another follows top itself, so a wrong brace
    // count at either level loses one of them.
    text += "SI_Model next { } }\nSI_Model second { }";
    CXSIModel root("Null-model");
    ReadModels(root, text);
    EXPECT_NE(root.FindByName("next"), nullptr);
    EXPECT_NE(root.FindByName("second"), nullptr);
    EXPECT_NE(root.FindByName("m10"), nullptr);
    const std::string deepest = "m" + std::to_string(depth - 1);
    EXPECT_EQ(root.FindByName(deepest.c_str()), nullptr);
    // The chain may add at most kMaxDepth models; the 4 leaves room for the root, top, next and
    // second, which stand outside it.
    EXPECT_LE(root.CountNodes(), CXSIModel::kMaxDepth + 4);
    EXPECT_NE(log.ReadLogBody().find("nested deeper than"), std::string::npos);
}
