// Whole dotXSI scenes read from text: the header version, the scene block, material and
// image libraries, texture runs across clusters and meshes, the scene-space vertices, files
// that end too early, and a mesh imported by LoadMesh with its cache.
#include <gtest/gtest.h>

#include <string>

#include "files/InputFile.h"
#include "mesh/xsi/XSIMesh.h"
#include "mesh/xsi/XSIScene.h"
#include "tests/mesh/geometry/MeshGeometryFixture.h"
#include "tests/mesh/xsi/XSITestScenes.h"

using namespace xsitest;

// Test texts are written to a file and read back through CInputFile, so the scene gets them as it
// would a real file on disk. gXSIVersion is a global that reading a header changes and that
// outlives the scene, so the fixture saves it before a test and restores it afterwards. Without
// that, a header with no number would pick up the version of an earlier test.
class XSISceneReadTest : public MeshGeometryFixture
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

    // Writes the text, opens it and lets the scene read it while the local file is still open.
    // False means either that the open failed or that the scene refused the text. The tests hand
    // in a fresh scene, so results of two readings do not mix.
    bool ReadScene(const std::string& text, CXSIScene& scene, const char* name = "scene.xsi")
    {
        WriteFileBytes(Path(name), text);
        CInputFile file;
        if (!file.Open(Path(name).c_str(), false))
            return false;
        return scene.Read(file);
    }

    // One triangle of the given material, at a height so that meshes stay apart.
    static std::string TriangleMesh(const std::string& name, const std::vector<std::string>& materials)
    {
        // The clusters built here use the same three positions and the same normal. More materials
        // therefore add triangles but no vertices: a mesh with three materials has 3 triangles on
        // 3 merged vertices.
        Lists lists;
        lists.positions = {0, 1, 2};
        lists.normals = {0, 0, 0};
        std::string clusters;
        for (const std::string& material : materials)
            clusters += Triangles("c" + material, material, lists);
        return Mesh(name, Shape({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1}), clusters);
    }

    int32_t m_savedVersion = 1;
};

// The version lives in a global and not in the scene, so it carries over from one loop pass to the
// next although the scene is new in each pass.
TEST_F(XSISceneReadTest, HeaderSetsTheVersionAndLaterFilesKeepIt)
{
    struct Case
    {
        const char* header;
        int32_t version;
    };
    // The order of the rows matters. The third header has no number and must leave the 360 set by
    // the second row in place, so moving it would change its expected version.
    const Case cases[] = {
        {"xsi 0300txt 0032\n", 300},
        {"xsi 0360txt 0032\n", 360},
        {"xsi txt 0032\n", 360},
        {"xsi 0101txt 0032\n", 101},
    };
    for (const Case& c : cases)
    {
        CXSIScene scene;
        // The empty library has to be there, because a file that ends before its
        // SI_MaterialLibrary is refused.
        EXPECT_TRUE(ReadScene(std::string(c.header) + SceneBlock() + Library({}), scene)) << c.header;
        EXPECT_EQ(gXSIVersion, c.version) << c.header;
        EXPECT_EQ(scene.sceneName, "Scene");
        EXPECT_TRUE(scene.frames);
        EXPECT_EQ(scene.start, 1.0f);
        EXPECT_EQ(scene.end, 100.0f);
        EXPECT_EQ(scene.frameRate, 25.0f);
    }
}

// Each broken text is tried twice: directly through the scene reader, then through LoadMesh, which
// must leave the geometry empty and the folder without a cache.
TEST_F(XSISceneReadTest, FilesEndingBeforeSceneOrLibraryAreRefused)
{
    struct Case
    {
        const char* what;
        std::string text;
    };
    // The last text announces two materials, holds one and stops without the closing brace, so the
    // end of the file comes in the middle of a list that has already begun.
    const Case cases[] = {
        {"no scene", Header() + "SI_Other {\n 1,\n}\n"},
        {"no library", Header() + SceneBlock() + "SI_Ambience {\n 0, 0, 0,\n}\n"},
        {"inside the library", Header() + SceneBlock() + "SI_MaterialLibrary lib {\n 2,\n" + Material("A")},
    };
    for (const Case& c : cases)
    {
        CXSIScene scene;
        EXPECT_FALSE(ReadScene(c.text, scene)) << c.what;
        // The import fails and no cache is written.
        WriteFileBytes(Path("broken.xsi"), c.text);
        CMeshGeometry geometry;
        // LoadMesh also returns false after a successful import, so this result alone proves no
        // refusal. The triangle count of 0 and the absent .xbn file do.
        EXPECT_FALSE(geometry.LoadMesh(Path("broken.xsi").c_str())) << c.what;
        EXPECT_EQ(geometry.GetTriangleCount(), 0) << c.what;
        EXPECT_FALSE(std::filesystem::exists(Path("broken.xbn"))) << c.what;
    }
    EXPECT_NE(Log().find("The dotXSI file ends before its SI_Scene"), std::string::npos);
    EXPECT_NE(Log().find("The dotXSI file ends before its SI_MaterialLibrary"), std::string::npos);
}

TEST_F(XSISceneReadTest, MaterialAndImageLibraries)
{
    // The image library comes after the model, and Stone names its image before that image is
    // defined. The file name can therefore be filled in only once the later library has been read.
    // The bare SI_Unknown word between the two images must not stop the reading either.
    const std::string text =
        Header() + SceneBlock() +
        Library({Material("Wood", "wood.pic"), Material("Plain"),
                 XSIMaterial("Stone", "Stone_pic", "Texture_Projection")}) +
        Model("MDL-cube", CubeMesh(true, "Stone")) +
        "XSI_ImageLibrary images {\n 3,\n"
        " XSI_Image Stone_pic {\n  \"textures/stone.tga\",\n  XSI_ImageData {\n   { 1 }\n  }\n }\n"
        " SI_Unknown\n"
        " XSI_Image Other_pic {\n  \"other.tga\",\n }\n"
        "}\n";
    CXSIScene scene;
    ASSERT_TRUE(ReadScene(text, scene));
    ASSERT_EQ(scene.materials.size(), 3u);
    const CXSIMaterial& wood = scene.materials[0];
    EXPECT_EQ(wood.name, "Wood");
    EXPECT_EQ(wood.textureFile, "wood.pic");
    EXPECT_FLOAT_EQ(wood.faceColour[0], 0.7f);
    EXPECT_FLOAT_EQ(wood.faceColour[3], 1.0f);
    EXPECT_FLOAT_EQ(wood.power, 50.0f);
    EXPECT_FLOAT_EQ(wood.specular[2], 0.3f);
    EXPECT_FLOAT_EQ(wood.emissive[0], 0.4f);
    EXPECT_EQ(wood.shadingModel, 2);
    EXPECT_FLOAT_EQ(wood.ambient[1], 0.25f);
    EXPECT_EQ(wood.ambient[3], 1.0f);
    // A material without a texture keeps an empty file name here; dummy.pic is put in later, when
    // the texture runs are made.
    EXPECT_TRUE(scene.materials[1].textureFile.empty());
    const CXSIMaterial& stone = scene.materials[2];
    // The image shader's "tex" named the image, which the image library replaced by its file;
    // the Phong shader's "tex" entry is not an image shader's.
    EXPECT_EQ(stone.textureFile, "textures/stone.tga");
    EXPECT_EQ(stone.textureSpace, "Texture_Projection");
    // The lookup ignores the scene prefix up to the dot and returns the address of the element
    // inside scene.materials, not a copy. Such a pointer must not be kept across changes to that
    // container.
    EXPECT_EQ(scene.FindMaterial("Scene.Stone"), &stone);
    EXPECT_EQ(scene.FindMaterial("Missing"), nullptr);
}

// Neighbouring clusters become one run when they lie in the same mesh and share a real texture,
// even if their materials differ. Clusters that fall back to dummy.pic stay apart, even side by
// side in one mesh.
TEST_F(XSISceneReadTest, TextureRunsJoinClustersOfOneMeshOnly)
{
    const std::string text = Header() + SceneBlock() +
                             Library({Material("Same1", "same.pic"), Material("Same2", "same.pic"),
                                      Material("Plain1"), Material("Plain2")}) +
                             Model("MDL-a", TriangleMesh("MSH-a", {"Same1", "Same2"})) +
                             Model("MDL-b", TriangleMesh("MSH-b", {"Same2"})) +
                             Model("MDL-c", TriangleMesh("MSH-c", {"Plain1", "Plain2", "Missing"}));
    CXSIScene scene;
    ASSERT_TRUE(ReadScene(text, scene));
    EXPECT_FALSE(scene.skeleton);
    CMeshMaterial* first = nullptr;
    ASSERT_EQ(scene.GetTextureRuns(first), 5);
    // The chain comes back as a raw pointer, so the test takes ownership of its head.
    std::unique_ptr<CMeshMaterial> chain(first);
    const char* names[] = {"same.pic", "same.pic", "dummy.pic", "dummy.pic", "dummy.pic"};
    // An end is the scene-wide number of triangles up to and including the run. MSH-a's two
    // clusters join into one run ending at 2, MSH-b adds one triangle and ends at 3, and MSH-c's
    // three untextured clusters end at 4, 5 and 6.
    const int32_t ends[] = {2, 3, 4, 5, 6};
    int32_t i = 0;
    for (CMeshMaterial* at = first; at; at = at->GetNext(), ++i)
    {
        EXPECT_STREQ(at->GetName(), names[i]) << i;
        EXPECT_EQ(at->endTriangle, ends[i]) << i;
    }

    std::vector<int32_t> indices;
    std::vector<uint8_t> flags;
    ASSERT_EQ(scene.GetTriangles(indices, flags), 6);
    std::vector<CMeshVertex> vertices;
    // Three meshes with three shared vertices give 9, although there are 6 triangles.
    ASSERT_EQ(scene.GetVertices(vertices), 9);
    // Each mesh's indices are moved by its model's vertex offset.
    EXPECT_EQ(indices[2 * 3], 3);
    // Triangle 3 is the first of MSH-c, whose vertices start after the 3 of MSH-a and the 3 of
    // MSH-b.
    EXPECT_EQ(indices[3 * 3], 6);
    EXPECT_EQ(indices[5 * 3 + 2], 8);
}

TEST_F(XSISceneReadTest, VerticesAreBroughtIntoSceneSpace)
{
    // Points are row vectors and the translation is in the fourth row, so (x, y, z) becomes (-2y +
    // 5, 2x + 6, 2z + 7). The scale of 2 would also stretch the normal to (0, 0, 2), which is why
    // it has to be normalised.
    const std::string move =
        "FrameTransformMatrix {\n 0, 2, 0, 0,\n -2, 0, 0, 0,\n 0, 0, 2, 0,\n 5, 6, 7, 1,\n}\n";
    // The inner model is nested in the outer one's body, so its own transform is applied first and
    // the outer one after it.
    const std::string text =
        Header("0101txt") + SceneBlock("SECONDS") + Library({Material("Wood", "wood.pic")}) +
        Model("MDL-outer", move + TriangleMesh("MSH-outer", {"Wood"}) +
                               Model("MDL-inner", move + TriangleMesh("MSH-inner", {"Wood"})));
    CXSIScene scene;
    ASSERT_TRUE(ReadScene(text, scene));
    EXPECT_FALSE(scene.frames);
    std::vector<CMeshVertex> v;
    // The outer mesh's three vertices come first, so v[1] and v[4] are the same corner of the two
    // meshes.
    ASSERT_EQ(scene.GetVertices(v), 6);
    // Position (1, 0, 0) of the outer mesh: x turned onto y, doubled and moved.
    EXPECT_FLOAT_EQ(v[1].x, 5.0f);
    EXPECT_FLOAT_EQ(v[1].y, 8.0f);
    EXPECT_FLOAT_EQ(v[1].z, 7.0f);
    // The normal (0, 0, 1) is turned and normalised.
    EXPECT_FLOAT_EQ(v[1].nz, 1.0f);
    // The inner mesh goes through both transforms: (1, 0, 0) -> (5, 8, 7) -> (-11, 16, 21).
    EXPECT_FLOAT_EQ(v[4].x, -11.0f);
    EXPECT_FLOAT_EQ(v[4].y, 16.0f);
    EXPECT_FLOAT_EQ(v[4].z, 21.0f);
}

TEST_F(XSISceneReadTest, EmptyLibraryThenModelsAndTrailingTemplates)
{
    // The trailing template mentions SI_Model inside its braces. The reader must skip the block as
    // a whole; the check below that the cube has no sibling would fail if the word were taken for
    // a model.
    const std::string text = Header() + SceneBlock() + Library({}) + Model("MDL-cube", CubeMesh(true)) +
                             "SI_Unknown {\n { SI_Model } \n}\n";
    CXSIScene scene;
    ASSERT_TRUE(ReadScene(text, scene));
    EXPECT_TRUE(scene.materials.empty());
    ASSERT_NE(scene.GetRoot().GetFirstChild(), nullptr);
    EXPECT_STREQ(scene.GetRoot().GetFirstChild()->GetName(), "MDL-cube");
    EXPECT_EQ(scene.GetRoot().GetFirstChild()->GetNextSibling(), nullptr);
    std::vector<int32_t> indices;
    std::vector<uint8_t> flags;
    EXPECT_EQ(scene.GetTriangles(indices, flags), 12);
    CMeshMaterial* first = nullptr;
    ASSERT_EQ(scene.GetTextureRuns(first), 1);
    std::unique_ptr<CMeshMaterial> chain(first);
    // The cube's material is not in the empty library, so its run falls back to the dummy texture
    // instead of failing.
    EXPECT_STREQ(first->GetName(), "dummy.pic");
    EXPECT_EQ(first->endTriangle, 12);
}

TEST_F(XSISceneReadTest, AnimationOnlyReadSkipsMeshesAndLibrary)
{
    const std::string text =
        Header() + SceneBlock() + Library({Material("Wood", "wood.pic")}) + Model("MDL-cube", CubeMesh(true));
    WriteFileBytes(Path("anim.xsi"), text);
    CXSIScene scene;
    // The flag is global, so it is switched off again before the first ASSERT, which would
    // otherwise leave the test with the flag still set for later ones.
    SetXSIAnimationOnly(true);
    const bool loaded = scene.Load(Path("anim.xsi").c_str());
    SetXSIAnimationOnly(false);
    ASSERT_TRUE(loaded);
    EXPECT_NE(Log().find("Loading XSI: "), std::string::npos);
    EXPECT_TRUE(scene.materials.empty());
    const CXSIModel* cube = scene.GetRoot().GetFirstChild();
    ASSERT_NE(cube, nullptr);
    // The mesh block is skipped but not forgotten: the model stays marked as having a mesh and
    // owns a mesh object with no vertices.
    EXPECT_TRUE(cube->hasMesh);
    ASSERT_NE(cube->mesh, nullptr);
    EXPECT_EQ(cube->mesh->GetVertexCount(), 0);
    EXPECT_FALSE(scene.Load(Path("missing.xsi").c_str()));
}

TEST_F(XSISceneReadTest, ScanListsTheMeshNames)
{
    WriteFileBytes(Path("scan.xsi"),
                   Header() + SceneBlock() + Library({}) + Model("MDL-cube", CubeMesh(false)));
    EXPECT_EQ(ScanXSIMeshes(Path("scan.xsi").c_str()), 0);
    const std::string log = Log();
    // The scan reports the name of the mesh, MSH-cube, and not that of the model around it,
    // MDL-cube.
    EXPECT_NE(log.find("[MSH-cube]"), std::string::npos);
    EXPECT_NE(log.find("scan took "), std::string::npos);
}

TEST_F(XSISceneReadTest, LoadMeshImportsTheSourceAndWritesItsCache)
{
    const std::string text = Header() + SceneBlock() + Library({Material("Wood", "wood.pic")}) +
                             Model("MDL-cube", CubeMesh(true)) + Model("MDL-second", CubeMesh(false));
    WriteFileBytes(Path("cube.xsi"), text);
    CMeshGeometry geometry;
    EXPECT_FALSE(geometry.LoadMesh(Path("cube.xsi").c_str())) << "imported, not taken from a cache";
    // The first cube has a normal per face, so its 8 corners split into 24 vertices; the second
    // shares its normals and keeps 8. Both have 12 triangles.
    EXPECT_EQ(geometry.GetVertexCount(), 32);
    EXPECT_EQ(geometry.GetTriangleCount(), 24);
    ASSERT_GE(geometry.GetMaterialCount(), 1);
    EXPECT_STREQ(geometry.GetSceneName(), "Scene");
    ASSERT_TRUE(std::filesystem::exists(Path("cube.xbn")));
    // A second, fresh geometry reads the cache, so nothing left over from the import can make the
    // comparison pass.
    CMeshGeometry reread;
    ASSERT_TRUE(reread.ReadXBN(Path("cube.xbn").c_str()));
    ExpectSameGeometry(geometry, reread);
}
