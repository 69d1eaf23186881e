// The mesh template's tool operations in a temporary folder: importing a dotXSI source
// (naming, the copy beside the template, kept material parameters, failures that change
// nothing), re-importing, assigning, building from objects or an optimiser model,
// optimising into a ".mesh" file, and moving or copying the template with its mesh file.
#include "MeshObjectFixture.h"

#include "files/InputFile.h"
#include "mesh/geometry/OptimizedModel.h"
#include "mesh/xsi/XSIScene.h"

#include <cstdlib>
#include <filesystem>
#include <map>

namespace meshtemplatetoolstest
{
CMeshVertex Vertex(float x, float y, float z)
{
    CMeshVertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.w = 1.0f;
    v.lu = 0.0f;
    v.lv = 0.0f;
    return v;
}

// A quad (four vertices) or a triangle (three), textured "stone.pic".
void BuildScene(CXSIScene& scene, bool quad)
{
    // The triangle uses corners 0, 1, 2. The quad adds a fourth corner and the triangle 0, 2, 3,
    // which shares the diagonal, so it has four vertices and two triangles. Tests tell the two
    // scenes apart by 4 or 3 vertices.
    scene.sceneName = quad ? "Quad" : "Tri";
    CXSIMaterial stone;
    stone.name = "Stone";
    stone.textureFile = "stone.pic";
    scene.materials = {stone};
    scene.geometry.vertices = {Vertex(0, 0, 0), Vertex(10, 0, 0), Vertex(10, 10, 0)};
    scene.geometry.triangles = {{{0, 1, 2}, 0}};
    if (quad)
    {
        scene.geometry.vertices.push_back(Vertex(0, 10, 0));
        scene.geometry.triangles.push_back({{0, 2, 3}, 0});
    }
    // Taken from the list after the optional second triangle, so the run covers 1 or 2 triangles
    // and matches the geometry.
    scene.geometry.runs = {{"Stone", int32_t(scene.geometry.triangles.size())}};
}
} // namespace meshtemplatetoolstest

using namespace meshtemplatetoolstest;

class MeshTemplateToolsTest : public MeshObjectFixture
{
protected:
    void SetUp() override
    {
        MeshObjectFixture::SetUp();
        // The first word of a source names its scene: "quad", "tri"; anything else fails.
        SetXSISceneSource(
            [](CXSIScene& scene, CInputFile& file, bool)
            {
                // Filled with zeros, so a source without any word compares as an empty string and
                // is refused like an unknown one.
                char word[64] = {};
                file.Scanf("%s", word);
                if (std::strcmp(word, "quad") != 0 && std::strcmp(word, "tri") != 0)
                    return false;
                BuildScene(scene, std::strcmp(word, "quad") == 0);
                return true;
            });
        const char* tmp = std::getenv("TMPDIR");
        // The value is copied because setenv below may invalidate the pointer from getenv. The
        // separate flag tells an unset variable from an empty one, which TearDown has to restore
        // differently.
        m_savedTmpDir = tmp ? tmp : "";
        m_hadTmpDir = tmp != nullptr;
        std::filesystem::create_directories(m_root / "tmp");
        setenv("TMPDIR", (m_root / "tmp").c_str(), 1);
    }

    void TearDown() override
    {
        if (m_hadTmpDir)
            setenv("TMPDIR", m_savedTmpDir.c_str(), 1);
        else
            unsetenv("TMPDIR");
        // Removes the scene source set in SetUp before the base fixture is taken down, so later
        // tests do not read their sources through it.
        SetXSISceneSource(nullptr);
        MeshObjectFixture::TearDown();
    }

    std::string Source(const std::string& relative, const char* scene)
    {
        WriteFileBytes(m_root / relative, std::string(scene) + "\n");
        return (m_root / relative).string();
    }

    std::string Folder(const char* name)
    {
        std::filesystem::create_directories(m_root / name);
        return (m_root / name).string();
    }

    // A mesh template without a file, registered with the manager.
    CMeshTemplate* NewTemplate(int32_t id)
    {
        // The manager takes ownership, so the pointer returned is borrowed and must not be
        // deleted. AddTemplate answers with the position in the manager, which is what the lookup
        // uses. The template starts without a file, so a test sees names and paths appear through
        // the operation it calls.
        auto made = std::make_unique<meshobjectfixture::ObjectMakingTemplate>(id, "fresh", nullptr);
        made->SetDefaults();
        const int32_t at = m_templates->AddTemplate(std::move(made), id);
        return static_cast<CMeshTemplate*>(m_templates->GetTemplate(at));
    }

    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    std::string m_savedTmpDir;
    bool m_hadTmpDir = false;
};

TEST_F(MeshTemplateToolsTest, ImportNamesTheTemplateAfterTheMeshAndCopiesTheSourceBesideIt)
{
    const std::string source = Source("src/rock.xsi", "quad");
    const std::string folder = Folder("t");
    CMeshTemplate* rock = NewTemplate(70);
    CBaseTemplate* asBase = rock;
    // Called through the base class to check the override. Success is 0 and failure -1, as in
    // ImportMeshFile below.
    ASSERT_EQ(asBase->ImportModel(source.c_str(), folder.c_str(), false), 0);

    EXPECT_EQ(rock->GetTemplateName(), "rock");
    // Stored paths join the folder and the name with a backslash, whereas the checks on disk build
    // the path from m_root.
    EXPECT_EQ(TemplateFolderOfFile(rock->fileName), folder + "\\");
    const std::string copy = folder + "\\rock.xsi";
    EXPECT_EQ(rock->GetMeshFileName(), copy);
    EXPECT_TRUE(Exists((m_root / "t" / "rock.xsi").string()));
    EXPECT_TRUE(Exists(source));
    EXPECT_STREQ(rock->ImportedFromFile, source.c_str());
    EXPECT_STREQ(rock->GetMeshName(), "rock");
    EXPECT_EQ(rock->GetMeshData()->GetVertexCount(), 4);
    // Comparing with the mask itself requires all of its bits, should it hold more than one.
    EXPECT_EQ(rock->GetFlags() & MESH_TEMPLATE_CONSTRUCTED, MESH_TEMPLATE_CONSTRUCTED);
    EXPECT_TRUE(rock->IsLoaded());
    // The flag must be 1 again after an import, and the loop below asks the same after each
    // failure, so an early return must not leave rendering off.
    EXPECT_EQ(gObjectManager->renderingEnabled, 1);

    // Failures change nothing: another extension, a source that does not read, no file.
    struct Case
    {
        const char* what;
        std::string path;
    };
    // Each row breaks one condition. rock.txt holds a valid scene word and fails on its extension
    // alone, bad.xsi has the right extension but a word the scene source refuses, and absent.xsi
    // is not written at all.
    const Case failures[] = {{"not a .xsi file", Source("src/rock.txt", "quad")},
                             {"unreadable scene", Source("src/bad.xsi", "nonsense")},
                             {"missing file", (m_root / "src" / "absent.xsi").string()}};
    for (const Case& c : failures)
    {
        EXPECT_EQ(rock->ImportMeshFile(c.path.c_str(), folder.c_str(), false), -1) << c.what;
        EXPECT_EQ(rock->GetMeshData()->GetVertexCount(), 4) << c.what;
        EXPECT_EQ(rock->GetMeshFileName(), copy) << c.what;
        EXPECT_STREQ(rock->ImportedFromFile, source.c_str()) << c.what;
        EXPECT_EQ(gObjectManager->renderingEnabled, 1) << c.what;
    }
}

TEST_F(MeshTemplateToolsTest, KeepMaterialsCarriesEditedParametersThroughAReimport)
{
    const std::string source = Source("src/rock.xsi", "quad");
    const std::string folder = Folder("t");
    CMeshTemplate* rock = NewTemplate(70);
    ASSERT_EQ(rock->ImportMeshFile(source.c_str(), folder.c_str(), false), 0);
    CMeshMaterial* material = rock->GetMeshData()->GetMaterials();
    ASSERT_NE(material, nullptr);
    // Both values are the opposite of what a fresh import gives, 0 and 1, as the second row below
    // shows, so kept and reset parameters cannot be confused.
    material->twoSided = 1;
    material->lightmapShadow = 0;

    struct Case
    {
        bool keep;
        uint8_t twoSided;
        uint8_t lightmapShadow;
    };
    // The order matters: the import that keeps the materials must come first, because the one
    // without it resets the edits and leaves nothing to carry over.
    for (const Case& c : {Case{true, 1, 0}, Case{false, 0, 1}})
    {
        ASSERT_EQ(rock->ImportMeshFile(source.c_str(), folder.c_str(), c.keep), 0);
        // Fetched again after each import, since the earlier pointer belongs to the geometry that
        // was replaced.
        material = rock->GetMeshData()->GetMaterials();
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->twoSided, c.twoSided) << c.keep;
        EXPECT_EQ(material->lightmapShadow, c.lightmapShadow) << c.keep;
    }
    // The private temporary file is gone once read back.
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "tmp"));
    // The template's own folder already held the copy: importing it again keeps it.
    ASSERT_EQ(rock->ImportMeshFile(rock->GetMeshFileName().c_str(), folder.c_str(), true), 0);
    // Source and destination were the same file in that import, so clearing the destination first
    // or deleting the source afterwards would have lost the model.
    EXPECT_TRUE(Exists((m_root / "t" / "rock.xsi").string()));
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "tmp"));
}

TEST_F(MeshTemplateToolsTest, ReimportReplacesTheGeometryOnlyOnSuccess)
{
    const std::string quad = Source("src/rock.xsi", "quad");
    const std::string tri = Source("src/tri.xsi", "tri");
    const std::string bad = Source("src/bad.xsi", "nonsense");
    CMeshTemplate* rock = NewTemplate(70);
    ASSERT_EQ(rock->ImportMeshFile(quad.c_str(), Folder("t").c_str(), false), 0);
    // The failing source comes first, while the quad is in place, so four vertices afterwards
    // prove that the old geometry was not thrown away before the new one was read.
    EXPECT_EQ(rock->ReimportMeshFile(bad.c_str()), -1);
    EXPECT_EQ(rock->GetMeshData()->GetVertexCount(), 4);
    EXPECT_EQ(rock->ReimportMeshFile(tri.c_str()), 0);
    EXPECT_EQ(rock->GetMeshData()->GetVertexCount(), 3);
    // The new geometry must point back to this template, even if it was read into another place
    // first.
    EXPECT_EQ(rock->GetMeshData()->GetOwner(), rock);
}

TEST_F(MeshTemplateToolsTest, AssignCopiesTheFileAndAnswersZeroWhenTheCopyFails)
{
    const std::string source = Source("src/rock.xsi", "quad");
    CMeshTemplate* rock = NewTemplate(70);
    // Here 1 means success and 0 a failed copy, the reverse of the import calls, where 0 is
    // success.
    EXPECT_EQ(rock->AssignMeshFile(source.c_str(), Folder("t").c_str()), 1);
    EXPECT_EQ(rock->GetMeshFileName(), (m_root / "t").string() + "\\rock.xsi");
    EXPECT_TRUE(Exists((m_root / "t" / "rock.xsi").string()));
    EXPECT_EQ(rock->Has_geometry, 0);

    CMeshTemplate* other = NewTemplate(71);
    const std::string absent = (m_root / "src" / "absent.xsi").string();
    EXPECT_EQ(other->AssignMeshFile(absent.c_str(), Folder("u").c_str()), 0);
    EXPECT_NE(other->GetMeshFileName(), (m_root / "u").string() + "\\absent.xsi");
}

TEST_F(MeshTemplateToolsTest, OptimizedModelNamesTheTemplateAfterSceneAndModel)
{
    COptimizedModel model;
    model.name = "MSH-roof";
    model.vertices = {Vertex(0, 0, 0), Vertex(1, 0, 0), Vertex(0, 1, 0)};
    model.triangles = {0, 1, 2};
    CXSIScene scene;
    CMeshTemplate* house = NewTemplate(70);
    EXPECT_EQ(house->ImportOptimizedModel(model, scene, "", "scenes\\", "house", ".xsi"), 0);
    // The model's MSH- prefix is dropped in the template name, giving house#roof, but kept in the
    // mesh file name, which is folder, scene, extension, a dot and the full model name:
    // scenes\house.xsi.MSH-roof.
    EXPECT_STREQ(house->Name, "house#roof");
    EXPECT_EQ(house->GetMeshFileName(), "scenes\\house.xsi.MSH-roof");
    EXPECT_STREQ(house->ImportedFromFile, "house");
    EXPECT_EQ(house->GetMeshData()->GetTriangleCount(), 1);
    EXPECT_EQ(house->GetMeshData()->GetSourceKind(), CMeshGeometry::kSourceXsiSubscene);
}

TEST_F(MeshTemplateToolsTest, BuildFromObjectsMakesATemporaryTemplateOfTheMerge)
{
    CMeshObject* a = MakeMesh(m_plain);
    CMeshObject* b = MakeMesh(m_plain);
    // The first object in the list gives the merged template its name, with a tilde in front.
    a->Rename("first");
    b->SetPosition(20.0f, 0.0f, 0.0f);
    CMeshTemplate* merged = NewTemplate(70);
    CBaseObject* list[2] = {a, b};
    EXPECT_EQ(merged->BuildFromObjects(list, 2), 0);
    EXPECT_STREQ(merged->Name, "~first");
    EXPECT_EQ(merged->TemporaryTemplate, 1);
    // Both objects share one template, so 8 vertices and 4 triangles are twice its 4 and 2: the
    // merge joins the lists and welds nothing.
    EXPECT_EQ(merged->GetMeshData()->GetVertexCount(), 8);
    EXPECT_EQ(merged->GetMeshData()->GetTriangleCount(), 4);
    EXPECT_EQ(merged->GetMeshData()->GetSourceKind(), CMeshGeometry::kSourceOptimizedTemplate);
    EXPECT_EQ(gObjectManager->renderingEnabled, 1);
}

TEST_F(MeshTemplateToolsTest, OptimizeMeshWritesTheMeshCacheAndTheTemplate)
{
    const std::string source = Source("src/rock.xsi", "quad");
    const std::string folder = Folder("t");
    CMeshTemplate* rock = NewTemplate(70);
    ASSERT_EQ(rock->ImportMeshFile(source.c_str(), folder.c_str(), false), 0);
    // Saved before the call, because optimising renames the mesh file to rock.mesh while the log
    // line cites the old name.
    const std::string meshFile = rock->GetMeshFileName();
    rock->OptimizeMesh();
    const std::string expectedLine = "Optimizing mesh template: rock, mesh filename: " + meshFile;
    EXPECT_NE(m_console.ReadLogBody().find(expectedLine), std::string::npos);
    EXPECT_EQ(rock->GetMeshFileName(), folder + "\\rock.mesh");
    // Read into a separate geometry, so the counts come from the file on disk and not from what
    // the template holds in memory.
    CMeshGeometry written;
    ASSERT_TRUE(written.ReadXBN((m_root / "t" / "rock.xbn").c_str()));
    EXPECT_EQ(written.GetTriangleCount(), 2);
    EXPECT_EQ(written.GetVertexCount(), 4);
    EXPECT_TRUE(Exists((m_root / "t" / "rock.tmpdata").string()));
}

TEST_F(MeshTemplateToolsTest, MoveTakesTheMeshFileAlongAndFailsWithoutLosingIt)
{
    const std::string source = Source("src/rock.xsi", "quad");
    const std::string t = Folder("t");
    const std::string u = Folder("u");
    CMeshTemplate* rock = NewTemplate(70);
    ASSERT_EQ(rock->ImportMeshFile(source.c_str(), t.c_str(), false), 0);
    // The template file has to exist on disk before it can be moved, and the next line makes sure
    // of it.
    rock->WriteTemplateSections();
    ASSERT_TRUE(Exists((m_root / "t" / "rock.tmpdata").string()));

    const std::string target = u + "\\stone.tmpdata";
    ASSERT_TRUE(rock->MoveTemplateFile(target.c_str()));
    EXPECT_STREQ(rock->fileName, target.c_str());
    // The mesh file takes the template's new base name as well as its folder, so rock.xsi becomes
    // stone.xsi.
    EXPECT_EQ(rock->GetMeshFileName(), u + "\\stone.xsi");
    EXPECT_TRUE(Exists((m_root / "u" / "stone.xsi").string()));
    EXPECT_TRUE(Exists((m_root / "u" / "stone.tmpdata").string()));
    EXPECT_FALSE(Exists((m_root / "t" / "rock.xsi").string()));
    EXPECT_FALSE(Exists((m_root / "t" / "rock.tmpdata").string()));

    // A mesh file that cannot be copied keeps both files where they are.
    std::filesystem::remove(m_root / "u" / "stone.xsi");
    const std::string back = t + "\\stone.tmpdata";
    // The missing mesh file stops the move before the template file is touched: it stays in the
    // old folder, nothing appears in the new one and fileName keeps its value.
    EXPECT_FALSE(rock->MoveTemplateFile(back.c_str()));
    EXPECT_STREQ(rock->fileName, target.c_str());
    EXPECT_TRUE(Exists((m_root / "u" / "stone.tmpdata").string()));
    EXPECT_FALSE(Exists((m_root / "t" / "stone.tmpdata").string()));

    // A mesh file already where it would go is neither copied nor deleted.
    WriteFileBytes(m_root / "t" / "stone.xsi", "quad\n");
    // The mesh name now equals the destination of the move, so copying and then deleting the
    // source would destroy the one file there is.
    rock->SetMeshFileName((t + "\\stone.xsi").c_str());
    EXPECT_TRUE(rock->MoveTemplateFile(back.c_str()));
    EXPECT_TRUE(Exists((m_root / "t" / "stone.xsi").string()));
    EXPECT_EQ(rock->GetMeshFileName(), t + "\\stone.xsi");
}

TEST_F(MeshTemplateToolsTest, SaveCopyAsCopiesTheMeshFileUnderTheNewName)
{
    const std::string source = Source("src/rock.xsi", "quad");
    const std::string t = Folder("t");
    const std::string u = Folder("u");
    CMeshTemplate* rock = NewTemplate(70);
    ASSERT_EQ(rock->ImportMeshFile(source.c_str(), t.c_str(), false), 0);
    const std::string target = u + "\\boulder.tmpdata";
    rock->SaveCopyAs(target.c_str());
    // After the call the template itself belongs to the new file, so later saves go to
    // boulder.tmpdata.
    EXPECT_STREQ(rock->fileName, target.c_str());
    EXPECT_EQ(rock->GetMeshFileName(), u + "\\boulder.xsi");
    EXPECT_TRUE(Exists((m_root / "u" / "boulder.xsi").string()));
    // Unlike a move, the source mesh stays, and other users of rock.xsi are not affected.
    EXPECT_TRUE(Exists((m_root / "t" / "rock.xsi").string()));
    EXPECT_TRUE(Exists((m_root / "u" / "boulder.tmpdata").string()));
}
