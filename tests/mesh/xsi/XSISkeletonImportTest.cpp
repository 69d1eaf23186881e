// Whole dotXSI files through the reader, the mesh import and the clip registry: skins with
// envelopes and rigid binding, node records, special models as collision boxes, cameras,
// the node limit, the mesh cache written by an import, shape animation, and clips built
// from sources with their caches.
#include "tests/mesh/animation/AnimationFolderFixture.h"
#include "tests/mesh/geometry/MeshGeometryFixture.h"
#include "tests/mesh/xsi/XSITestScenes.h"

#include "files/InputFile.h"
#include "mesh/geometry/MeshNode.h"
#include "mesh/xsi/XSIMesh.h"
#include "mesh/xsi/XSIScene.h"
#include "mesh/xsi/XSITokenizer.h"
#include "render/MeshDataPool.h"
#include "render/RenderQueue.h"
#include "tests/render/RecordingEngineCore.h"

#include <memory>
#include <vector>

using namespace xsitest;

namespace
{

// Writes a matrix without rotation whose fourth row is the translation. The name selects the
// template, so the same layout serves a model's frame transform and its base pose.
std::string MatrixBlock(const char* name, float x, float y, float z)
{
    return std::string("  ") + name + " {\n   1, 0, 0, 0,\n   0, 1, 0, 0,\n   0, 0, 1, 0,\n   " +
           std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ", 1,\n  }\n";
}

// The count is written as given and not derived from the weights, so the caller must pass as many
// "position, percent," lines as it announces.
std::string Envelope(const std::string& skin, const std::string& bone, const std::string& weights, int count)
{
    return " SI_Envelope {\n  \"" + skin + "\",\n  \"" + bone + "\",\n  " + std::to_string(count) + ",\n" +
           weights + " }\n";
}

// A hips bone above the skin, enveloped by it with 50 percent on position 0.
std::string SkinnedScene()
{
    // The frame transform and the base pose put the hips at the same place, (0, 1, 0). The
    // envelope list follows the models and refers to them by name, so both names must match the
    // models above.
    return Header("0300txt") + SceneBlock() + Library({Material("Wood", "wood.pic")}) +
           Model("MDL-hips", MatrixBlock("FrameTransformMatrix", 0, 1, 0) +
                                 MatrixBlock("SI_FrameBasePoseMatrix", 0, 1, 0)) +
           Model("MDL-skin", CubeMesh(true)) + "SI_EnvelopeList {\n 1,\n" +
           Envelope("MDL-skin", "MDL-hips", "  0, 50.0,\n", 1) + "}\n";
}

} // namespace

// Like the scene reading tests, these change the global gXSIVersion through the headers they read,
// so it is saved and restored around each test.
class XSISkeletonImportTest : public MeshGeometryFixture
{
protected:
    void SetUp() override
    {
        MeshGeometryFixture::SetUp();
        m_savedVersion = gXSIVersion;
    }
    void TearDown() override
    {
        gXSIVersion = m_savedVersion;
        MeshGeometryFixture::TearDown();
    }

    // Reads the text as a whole scene.
    bool ReadScene(CXSIScene& scene, const std::string& text, const std::string& name = "scene.xsi")
    {
        WriteFileBytes(Path(name), text);
        CInputFile file;
        if (!file.Open(Path(name).c_str(), false))
            return false;
        return scene.Read(file);
    }

    int32_t m_savedVersion = 1;
};

TEST_F(XSISkeletonImportTest, EnvelopedSkinGivesTheBoneItsInfluences)
{
    CXSIScene scene;
    ASSERT_TRUE(ReadScene(scene, SkinnedScene()));
    EXPECT_TRUE(scene.skeleton);
    std::unique_ptr<CMeshNode[]> nodes;
    std::vector<CBoneInfluenceList> lists;
    // Record 0 is the root, followed by the hips and the skin in file order. The single influence
    // list belongs to the hips, the one skin bone.
    ASSERT_EQ(scene.GetNodes(nodes, lists), 3);
    EXPECT_STREQ(nodes[1].GetName(), "MDL-hips");
    EXPECT_EQ(nodes[1].typeBits & MESH_NODE_KIND_MASK, MESH_NODE_SKIN_BONE);
    EXPECT_EQ(nodes[2].typeBits & MESH_NODE_KIND_MASK, 2) << "an enveloped mesh is not bound rigidly";
    EXPECT_EQ(nodes[0].childCount, 2);
    EXPECT_EQ(nodes[2].parentIndex, 0);
    ASSERT_EQ(lists.size(), 1u);
    // Position 0 of the cube with per-face normals made three merged vertices.
    ASSERT_EQ(lists[0].influences.size(), 3u);
    const CXSIModel* skin = scene.GetRoot().FindByName("MDL-skin");
    ASSERT_TRUE(skin && skin->mesh);
    for (const BoneInfluence& influence : lists[0].influences)
    {
        // The file gives weights in percent, so its 50.0 is stored as 0.5.
        EXPECT_FLOAT_EQ(influence.weight, 0.5f);
        // Influences number vertices across the whole scene. Taking off the model's vertexOffset
        // gives the vertex within the mesh, which then leads back to the position in the file.
        EXPECT_EQ(skin->mesh->GetSourcePosition(influence.vertex - skin->vertexOffset), 0);
    }
}

// The same box is read with and without a null model beside it. That model alone decides whether
// the scene counts as a skeleton and the mesh gets influences.
TEST_F(XSISkeletonImportTest, RigidBindingOnlyInScenesWithBones)
{
    {
        // A null model makes a skeleton: the mesh without envelope is bound with weight 1.
        CXSIScene scene;
        ASSERT_TRUE(ReadScene(scene, Header() + SceneBlock() + Library({Material("Wood", "wood.pic")}) +
                                         Model("MDL-null", "") + Model("MDL-box", CubeMesh(false))));
        EXPECT_TRUE(scene.skeleton);
        const CXSIModel* box = scene.GetRoot().FindByName("MDL-box");
        ASSERT_TRUE(box && box->mesh);
        // The shared-normal cube has 8 vertices, and each gets one influence in vertex order, so
        // entry 7 belongs to the mesh's last vertex.
        ASSERT_EQ(box->influences.size(), 8u);
        EXPECT_EQ(box->influences[7].vertex, box->vertexOffset + 7);
        EXPECT_FLOAT_EQ(box->influences[7].weight, 1.0f);
    }
    {
        CXSIScene scene;
        ASSERT_TRUE(ReadScene(scene, Header() + SceneBlock() + Library({Material("Wood", "wood.pic")}) +
                                         Model("MDL-box", CubeMesh(false))));
        EXPECT_FALSE(scene.skeleton);
        EXPECT_TRUE(scene.GetRoot().FindByName("MDL-box")->influences.empty());
        std::unique_ptr<CMeshNode[]> nodes;
        std::vector<CBoneInfluenceList> lists;
        EXPECT_EQ(scene.GetNodes(nodes, lists), 2);
        EXPECT_TRUE(lists.empty());
    }
}

// Of the three models, the camera vanishes from the hierarchy, the one with WALLBIG in its name
// becomes a collision box, and the house remains as ordinary geometry.
TEST_F(XSISkeletonImportTest, SpecialModelsBecomeBoxesAndCamerasAreDropped)
{
    CXSIScene scene;
    const std::string camera = " SI_Camera cam {\n  0, 0, 10,\n  0, 0, 0,\n  0.0, 45.0, 0.1, 1000.0,\n }\n";
    ASSERT_TRUE(ReadScene(scene, Header() + SceneBlock() + Library({Material("Wood", "wood.pic")}) +
                                     Model("Camera_Root", camera) +
                                     Model("MDL-WALLBIG_rock", CubeMesh(true)) +
                                     Model("MDL-house", CubeMesh(false))));
    EXPECT_EQ(scene.GetRoot().FindByName("Camera_Root"), nullptr);
    std::vector<XSICollisionBox> boxes;
    ASSERT_EQ(scene.GetCollisionBoxes(boxes), 1);
    EXPECT_EQ(boxes[0].kind, XSI_WALL_BIG);
    EXPECT_EQ(boxes[0].material, 2) << "the third environment material is rock";
    // Element 4 is the middle of the 3 by 3 axes, so 1 means that the box's second axis is not
    // turned.
    EXPECT_NEAR(boxes[0].axes[4], 1.0f, 1e-6f);
    for (int i = 0; i < 3; ++i)
    {
        // The cube reaches from 0 to 1 on each axis, which puts the centre and the half extents
        // both at 0.5.
        EXPECT_NEAR(boxes[0].centre[i], 0.5f, 1e-6f);
        EXPECT_NEAR(boxes[0].halfExtents[i], 0.5f, 1e-6f);
    }
    // The wall's mesh takes no part in the merged vertices.
    std::vector<CMeshVertex> vertices;
    // These 8 are the house's vertices; the wall's per-face normals would have added 24 more.
    EXPECT_EQ(scene.GetVertices(vertices), 8);
}

TEST_F(XSISkeletonImportTest, ImportRefusesMoreThan256NodeRecords)
{
    // The root and the box take two records, so 254 extra models just fill the limit of 256, while
    // 256 extra models exceed it.
    for (const int32_t models : {MAX_HIERARCHY_SIZE - 2, MAX_HIERARCHY_SIZE})
    {
        // With the root and the mesh model: 256 records, then 258.
        std::string text = Header() + SceneBlock() + Library({Material("Wood", "wood.pic")}) +
                           Model("MDL-box", CubeMesh(false));
        for (int32_t i = 0; i < models; ++i)
            text += Model("MDL-bone" + std::to_string(i), "");
        const std::string name = "many" + std::to_string(models) + ".xsi";
        WriteFileBytes(Path(name), text);
        CMeshGeometry geometry;
        const bool refused = models == MAX_HIERARCHY_SIZE;
        // Unlike LoadMesh, ImportXSIFile tells success from failure: 0 for an import and -1 for a
        // refusal, which also leaves the geometry without nodes.
        EXPECT_EQ(geometry.ImportXSIFile(Path(name).c_str()), refused ? -1 : 0) << models;
        EXPECT_EQ(geometry.GetNodeCount(), refused ? 0 : MAX_HIERARCHY_SIZE) << models;
    }
    EXPECT_NE(Log().find("at most 256"), std::string::npos);
}

TEST_F(XSISkeletonImportTest, ImportedSkinWritesACacheThatReadsBackEqual)
{
    WriteFileBytes(Path("skin.xsi"), SkinnedScene());
    CMeshGeometry imported;
    EXPECT_FALSE(imported.LoadMesh(Path("skin.xsi").c_str())) << "imported, not read from a cache";
    // LoadMesh returns false for a failed import too, so the node count is what shows that this
    // one worked.
    ASSERT_GT(imported.GetNodeCount(), 0);
    ASSERT_TRUE(std::filesystem::exists(Path("skin.xbn")));
    CMeshGeometry cached;
    ASSERT_TRUE(cached.ReadXBN(Path("skin.xbn").c_str()));
    ExpectSameGeometry(imported, cached);
}

TEST_F(XSISkeletonImportTest, ShapeAnimationKeyShapesFollowTheMergedVertices)
{
    // Each indexed shape lists just the positions that differ from the base mesh. The first key
    // moves position 6 to (0.5, 0.5, 2.0), and the second lists none, so it must equal the base.
    // The curve's two keys are at frames 1 and 25.
    const std::string shapes =
        "  SI_ShapeAnimation anim {\n   \"LINEAR\",\n   2,\n"
        "   SI_Shape key0 {\n    1,\n    \"INDEXED\",\n    1,\n    \"POSITION\",\n"
        "    6, 0.5, 0.5, 2.0,\n   }\n"
        "   SI_Shape key1 {\n    1,\n    \"INDEXED\",\n    0,\n    \"POSITION\",\n   }\n"
        "   SI_FCurve fc {\n    \"MSH-cube\",\n    \"SHPANIM-1\",\n    \"LINEAR\",\n"
        "    1, 0, 2,\n    1, 0.0,\n    25, 1.0,\n   }\n  }\n";
    std::string cube = CubeMesh(false);
    // The last closing brace ends the mesh block, so inserting before it puts the animation inside
    // the mesh.
    cube.insert(cube.rfind(" }"), shapes);
    CXSIScene scene;
    ASSERT_TRUE(ReadScene(scene, Header() + SceneBlock() + Library({Material("Wood", "wood.pic")}) +
                                     Model("MDL-face", cube)));
    const CXSIModel* face = scene.GetRoot().FindByName("MDL-face");
    ASSERT_TRUE(face && face->mesh);
    const CXSIShapeAnimation& animation = face->mesh->shapeAnimation;
    EXPECT_EQ(animation.name, "anim");
    ASSERT_EQ(animation.GetKeyShapeCount(), 2);
    EXPECT_EQ(animation.curve.parameter, XSI_SHAPE_ANIMATION);
    ASSERT_EQ(animation.curve.GetKeyCount(), 2);
    EXPECT_FLOAT_EQ(animation.curve.keys[1].time, 1.0f) << "frame 25 at 25 frames per second";
    // One position per merged vertex; only the listed position moved.
    const int32_t count = face->mesh->GetVertexCount();
    for (const CXSIShape& key : animation.keyShapes)
        ASSERT_EQ(key.GetPositionCount(), count);
    for (int32_t i = 0; i < count; ++i)
    {
        // The base shape is still indexed by the file's positions, while key shapes are indexed by
        // merged vertex. GetSourcePosition links the two, and each merged copy of position 6 must
        // have moved.
        const Vector& base = face->mesh->shape.positions[size_t(face->mesh->GetSourcePosition(i))];
        const Vector& moved = animation.keyShapes[0].positions[size_t(i)];
        if (face->mesh->GetSourcePosition(i) == 6)
            EXPECT_FLOAT_EQ(moved.z, 2.0f);
        else
            EXPECT_FLOAT_EQ(moved.z, base.z);
        EXPECT_FLOAT_EQ(animation.keyShapes[1].positions[size_t(i)].x, base.x);
    }
    EXPECT_EQ(scene.GetRoot().CountAnimatedNodes(), 2) << "the root and the mesh with key shapes";
}

TEST_F(XSISkeletonImportTest, SkeletonDisplayDrawsABoneWhereASkinBoneIs)
{
    RecordingEngineCore core;
    ASSERT_TRUE(core.IsStarted());
    // The display takes its vertices from this global pool, so the pool is set up before drawing
    // and released at the end, while the local engine core still exists.
    ASSERT_TRUE(gMeshDataPool.Configure(4096, 50));
    WriteFileBytes(Path("skin.xsi"), SkinnedScene());
    CMeshGeometry geometry;
    ASSERT_EQ(geometry.ImportXSIFile(Path("skin.xsi").c_str()), 0);
    ASSERT_EQ(geometry.GetNodeCount(), 3);
    // The counts below are totals, so both the pool's frame and the queue have to start empty.
    gMeshDataPool.ResetFrame();
    ClearRenderQueue();
    // The root to the hips, a skin bone; the skin's node is no bone and has no bone parent.
    EXPECT_EQ(geometry.DrawSkeleton(Matrix::IDENTITY), 1);
    EXPECT_EQ(gMeshDataPool.GetVerticesUsed(), 6) << "one spike";
    EXPECT_EQ(GetRenderQueueLength(), 1);
    ClearRenderQueue();
    // Without triangles nothing is drawn.
    CMeshGeometry empty;
    EXPECT_EQ(empty.DrawSkeleton(Matrix::IDENTITY), 0);
    gMeshDataPool.Release();
}

// Clips built by the registry from dotXSI sources.
class XSIClipImportTest : public AnimationFolderFixture
{
protected:
    void SetUp() override
    {
        AnimationFolderFixture::SetUp();
        m_savedVersion = gXSIVersion;
        // Clip tests switch the animation-only flag as well, so this fixture saves it along with
        // the version.
        m_savedAnimationOnly = gXSIAnimationOnly;
    }
    void TearDown() override
    {
        gXSIVersion = m_savedVersion;
        SetXSIAnimationOnly(m_savedAnimationOnly);
        AnimationFolderFixture::TearDown();
    }
    int32_t m_savedVersion = 1;
    bool m_savedAnimationOnly = false;
};

TEST_F(XSIClipImportTest, SourceBecomesAClipAndItsCache)
{
    // A newer file: the hips turn about y over two seconds; the skin's mesh is passed over.
    const std::string curve =
        "  SI_FCurve hips-rot-y {\n   \"MDL-hips\",\n   \"ROTATION-Y\",\n   \"LINEAR\",\n"
        "   1, 0, 3,\n   1, 0.0,\n   25, 45.0,\n   50, 90.0,\n  }\n";
    // The skin hangs below the hips and brings a mesh. It must add no curve to the clip, which is
    // why two curves are expected from three nodes.
    const std::string text =
        Header("0300txt") + SceneBlock("FRAMES") + Library({Material("Wood", "wood.pic")}) +
        Model("MDL-hips",
              MatrixBlock("FrameTransformMatrix", 0, 1, 0) + curve + Model("MDL-skin", CubeMesh(true)));
    WriteFileBytes(File("walk.xsi"), text);

    SetXSIAnimationOnly(true);
    CAnimationClip* clip = m_registry.LoadAnimation("walk.xsi", false, nullptr);
    // Switched off before the ASSERT, which could leave the test early with the global flag still
    // set.
    SetXSIAnimationOnly(false);
    ASSERT_NE(clip, nullptr);
    EXPECT_FLOAT_EQ(clip->length, 4.0f) << "end frame 100 at 25 frames per second";
    // The root and the hips; the skin has a mesh.
    ASSERT_EQ(clip->GetCurveCount(), 2);
    const CAnimationCurve& hips = clip->curves[1];
    EXPECT_GT(hips.rotationKeyCount, 1);
    // The clip keeps its keys in one array, curve after curve, so the root's keys are skipped to
    // reach those of the hips. Within a curve the rotation keys come first and the position keys
    // follow.
    const CAnimationKey* keys = clip->GetKeys() + clip->curves[0].GetKeyCount();
    EXPECT_FLOAT_EQ(keys[0].time, 0.0f);
    // The last rotation key is at frame 50, and 50 / 25 gives 2 seconds. Its y is the angle in
    // degrees, 90.
    EXPECT_FLOAT_EQ(keys[hips.rotationKeyCount - 1].time, 2.0f);
    EXPECT_NEAR(keys[hips.rotationKeyCount - 1].y, 90.0f, 1e-3f);
    // The hips' position block holds their rest translation.
    EXPECT_FLOAT_EQ(keys[hips.rotationKeyCount].y, 1.0f);

    // The clip cache adds .bin to the full source name, whereas the mesh cache replaces the .xsi
    // ending. LoadCache is given the source name and not the name of the cache.
    ASSERT_TRUE(std::filesystem::exists(File("walk.xsi.bin")));
    CAnimationClip cached;
    ASSERT_TRUE(cached.LoadCache("walk.xsi"));
    ExpectSameClip(*clip, cached);
}
