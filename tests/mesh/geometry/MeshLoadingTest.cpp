// The loading road and the import driver: the cache rule by DOS file times, imports from
// hand-built scene results (lightmap set, surface bytes, texture names, influence packing,
// skeleton dropping), refusals, the clean-up steps, validation, the collision box, the
// statistics print and the mesh template's meshes section.
#include "tests/mesh/geometry/MeshGeometryFixture.h"

#include "files/InputFile.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/OptimizedModel.h"
#include "mesh/xsi/XSIScene.h"
#include "schemas/PropertySchemas.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/stat.h>

namespace meshloadingtest
{
// Scene builders by the first word of the source file.
std::map<std::string, std::function<void(CXSIScene&)>>& Scenes()
{
    // A function-local static is built on first use and then lives for the whole process, so
    // builders would leak from one test into the next if SetUp did not clear the map.
    static std::map<std::string, std::function<void(CXSIScene&)>> scenes;
    return scenes;
}

// Texture coordinates follow from the position, so tests can predict them: x = 10 gives u = 1.0.
// The lightmap pair is passed separately because a scene with only zeros there counts as having no
// lightmap.
CMeshVertex Vertex(float x, float y, float z, float lu, float lv)
{
    CMeshVertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.w = 1.0f;
    v.lu = lu;
    v.lv = lv;
    v.u = x * 0.1f;
    v.v = y * 0.1f;
    return v;
}

// Nodes are listed parent first, and the child counts alone describe the tree: counts 1, 1, 0 make
// a chain of three. Type 1 marks a skin bone in these scenes; an influence pairs a vertex number
// with a weight.
XSISceneNode Node(const char* name, uint8_t children, uint8_t type,
                  std::vector<BoneInfluence> influences = {})
{
    XSISceneNode node;
    node.name = name;
    node.childCount = children;
    node.type = type;
    node.influences = std::move(influences);
    return node;
}

// A quad of four vertices in two triangles, textured "wood.pic", skinned by two bones.
void QuadScene(CXSIScene& scene)
{
    scene.sceneName = "Quad";
    CXSIMaterial wood;
    wood.name = "Wood";
    wood.textureFile = "wood.pic";
    scene.materials = {wood};
    scene.geometry.vertices = {Vertex(0, 0, 0, 0, 0), Vertex(10, 0, 0, 0.5f, 0),
                               Vertex(10, 10, 0, 0.5f, 0.5f), Vertex(0, 10, 0, 0, 0.5f)};
    // The number after the corners holds the triangle's flags. With zero in both triangles the
    // import makes no surface bytes.
    scene.geometry.triangles = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}};
    // The number in a run is the end of its triangle range, not its length: two runs over two
    // triangles are written 1 and 2.
    scene.geometry.runs = {{"Wood", 2}};
    // Spine lists vertex 3 before 1 and 2 on purpose, so the import has to sort influences by
    // vertex. Vertex 1 is shared by both bones, with 0.5 from each.
    scene.geometry.nodes = {Node("Null-model", 1, 0), Node("Hips", 1, 1, {{0, 1.0f}, {1, 0.5f}}),
                            Node("Spine", 0, 1, {{3, 1.0f}, {1, 0.5f}, {2, 1.0f}})};
}

// Sets a file's modification time to noon of that day.
void SetFileDate(const std::string& path, int year, int month, int day)
{
    std::tm when = {};
    // std::tm counts years from 1900 and months from 0. Noon keeps the date clear of midnight
    // shifts, and tm_isdst = -1 lets mktime work out daylight saving.
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = 12;
    when.tm_isdst = -1;
    const time_t seconds = std::mktime(&when);
    // The first entry is the access time and the second the modification time; both get the same
    // value. Dates after 2038 need a time_t wider than 32 bits.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

} // namespace meshloadingtest

using namespace meshloadingtest;

// Replaces the scene reader with one that runs a builder from the Scenes map. Source writes a file
// holding one word and registers a builder under that word; when LoadMesh opens the file, the
// reader looks up the word and lets the builder fill the scene. The import code after the reader
// therefore runs on real files, but with scenes made in memory.
class MeshLoadingTest : public MeshGeometryFixture
{
protected:
    void SetUp() override
    {
        // The base setup comes first because Source needs the temp folder.
        MeshGeometryFixture::SetUp();
        Scenes().clear();
        SetXSISceneSource(
            [](CXSIScene& scene, CInputFile& file, bool)
            {
                // The buffer holds 127 characters and a terminator, and %s sets no limit, so scene
                // words must stay shorter than that. An empty file leaves the word empty, which
                // finds no builder.
                char word[128] = {};
                file.Scanf("%s", word);
                auto found = Scenes().find(word);
                // Returning false stands for a scene the reader refuses; a test gets this by
                // writing a word that was not registered.
                if (found == Scenes().end())
                    return false;
                found->second(scene);
                return true;
            });
    }

    void TearDown() override
    {
        // The reader is removed before the base teardown, so later tests do not reach this lambda.
        SetXSISceneSource(nullptr);
        MeshGeometryFixture::TearDown();
    }

    // A source file naming the scene builder.
    std::string Source(const std::string& name, const std::string& scene,
                       std::function<void(CXSIScene&)> build = QuadScene)
    {
        WriteFileBytes(m_root / name, scene + "\n");
        // A builder already registered under the same word is replaced, which lets loops reuse one
        // file name and one word with a different scene in each pass.
        Scenes()[scene] = std::move(build);
        return Path(name);
    }
};

// In editor mode the cache is used only when strictly newer than the source; equal times mean an
// import. Game mode takes the cache whatever its age. In both modes a cache that cannot be read
// falls back to the import.
TEST_F(MeshLoadingTest, CacheIsTriedByModeAndByUnsignedDosTime)
{
    struct Case
    {
        const char* what;
        int32_t mode;
        int cacheYear;
        int sourceYear;
        bool fromCache;
        bool damaged = false;
    };
    // A DOS date keeps the year since 1980 in its top seven bits. 1 June 2043 has year 63 and
    // packs to 0x7EC1; 1 June 2044 has year 64 and packs to 0x80C1, which is larger unsigned but
    // negative as a signed 16-bit value.
    const Case cases[] = {
        {"newer cache", ENGINE_LOCAL_EDITOR, 2021, 2020, true},
        {"damaged newer cache", ENGINE_LOCAL_EDITOR, 2021, 2020, false, true},
        {"damaged cache in game mode", ENGINE_LOCAL_GAME, 2021, 2020, false, true},
        {"older cache", ENGINE_LOCAL_EDITOR, 2020, 2021, false},
        {"same time", ENGINE_LOCAL_EDITOR, 2020, 2020, false},
        // 2044 sets the top bit of the DOS date: compared unsigned it is the newer one.
        {"top bit of the DOS time", ENGINE_LOCAL_EDITOR, 2044, 2043, true},
        {"game mode takes an older cache", ENGINE_LOCAL_GAME, 2020, 2021, true},
    };
    for (const Case& c : cases)
    {
        StartLog(c.mode);
        const std::string source = Source("rule.xsi", "quad");
        CMeshGeometry cached;
        BuildSample(cached);
        // The name is what tells the two roads apart, since the sample and the quad scene both
        // have four vertices. It must follow BuildSample, which sets its own name.
        cached.SetName("FromCache");
        ASSERT_TRUE(cached.WriteXBN(Path("rule.xbn").c_str()));
        // Keeping the first 200 bytes cuts the cache short. This has to happen before the dates
        // are set, because writing the file renews its modification time.
        if (c.damaged)
            WriteFileBytes(Path("rule.xbn"), ReadFileBytes(Path("rule.xbn")).substr(0, 200));
        SetFileDate(Path("rule.xbn"), c.cacheYear, 6, 1);
        SetFileDate(source, c.sourceYear, 6, 1);
        CMeshGeometry geometry;
        // LoadMesh returns true only for a cache read. A successful import also returns false, so
        // the name and vertex count below show that the geometry was filled.
        EXPECT_EQ(geometry.LoadMesh(source.c_str()), c.fromCache) << c.what;
        EXPECT_STREQ(geometry.GetName() ? geometry.GetName() : "", c.fromCache ? "FromCache" : "") << c.what;
        EXPECT_EQ(geometry.GetVertexCount(), 4) << c.what;
        if (!c.fromCache)
        {
            // The import rewrote the cache.
            CMeshGeometry reread;
            ASSERT_TRUE(reread.ReadXBN(Path("rule.xbn").c_str())) << c.what;
            // The imported quad has no name, so a null name proves that the "FromCache" file was
            // replaced.
            EXPECT_EQ(reread.GetName(), nullptr) << c.what;
        }
    }
}

// The owner template hears of an import once the geometry is complete; a cache read and a
// missing source say nothing.
TEST_F(MeshLoadingTest, AnImportTellsTheOwnerTemplateWithTheGeometryComplete)
{
    // Copies values out of the geometry at the moment of the call. Checking them after LoadMesh
    // would not show whether they were ready when the template was told.
    class ListeningTemplate : public CMeshTemplate
    {
    public:
        void OnGeometryLoaded() override
        {
            ++calls;
            vertices = GetMeshData()->GetVertexCount();
            boxTop = GetMeshData()->GetBoundingBox().max.y;
            collisionTop = GetMeshData()->GetCollisionBox().max.y;
        }
        int32_t calls = 0;
        int32_t vertices = 0;
        float boxTop = 0.0f;
        float collisionTop = 0.0f;
    };
    struct Case
    {
        const char* what;
        bool newerCache;
        bool sourcePresent;
        int32_t calls;
    };
    const Case cases[] = {
        {"import", false, true, 1},
        {"newer cache", true, true, 0},
        {"missing source", false, false, 0},
    };
    for (const Case& c : cases)
    {
        // Both files are removed first, so a cache written by the import case cannot serve a later
        // one.
        std::filesystem::remove(Path("told.xsi"));
        std::filesystem::remove(Path("told.xbn"));
        std::string source = Path("told.xsi");
        if (c.sourcePresent)
            source = Source("told.xsi", "quad");
        if (c.newerCache)
        {
            CMeshGeometry cached;
            BuildSample(cached);
            ASSERT_TRUE(cached.WriteXBN(Path("told.xbn").c_str()));
            SetFileDate(Path("told.xbn"), 2021, 6, 1);
            SetFileDate(source, 2020, 6, 1);
        }
        ListeningTemplate owner;
        // The return value is ignored because false covers both an import and a missing source;
        // the call count is what separates them.
        owner.GetMeshData()->LoadMesh(source.c_str());
        EXPECT_EQ(owner.calls, c.calls) << c.what;
        // Without a call the recorded fields still hold their initial zeros, so there is nothing
        // more to compare.
        if (c.calls == 0)
            continue;
        EXPECT_EQ(owner.vertices, 4) << c.what;
        EXPECT_EQ(owner.boxTop, 10.0f) << c.what << ": the box is computed before the call";
        EXPECT_EQ(owner.collisionTop, 10.0f) << c.what;
    }
}

TEST_F(MeshLoadingTest, ImportFillsTheGeometryFromTheSceneResults)
{
    const std::string source = Source("quad.xsi", "quad");
    CMeshGeometry geometry;
    // False means that the cache was not used, not that loading failed.
    EXPECT_FALSE(geometry.LoadMesh(source.c_str()));
    EXPECT_EQ(geometry.GetSourceKind(), CMeshGeometry::kSourceXsi);
    EXPECT_STREQ(geometry.GetSceneName(), "Quad");
    ASSERT_EQ(geometry.GetVertexCount(), 4);
    EXPECT_TRUE(geometry.HasLightmapCoordinates());
    // Lightmap coordinates are stored in pairs, so index 2 is the first value of vertex 1, which
    // the scene sets to 0.5.
    EXPECT_EQ(geometry.GetLightmapCoordinates()[2], 0.5f);
    EXPECT_EQ(geometry.GetVertices()[1].x, 10.0f);
    EXPECT_EQ(geometry.GetVertices()[1].u, 1.0f);
    EXPECT_EQ(geometry.GetTriangleCount(), 2);
    EXPECT_EQ(geometry.GetTriangleSurfaces(), nullptr);
    // Two triangles have six sides, and the diagonal 0-2 is shared, which leaves five edges.
    EXPECT_EQ(geometry.GetEdgeCount(), 5);
    ASSERT_EQ(geometry.GetMaterialCount(), 1);
    EXPECT_STREQ(geometry.GetMaterials()->GetName(), "wood.tga");
    EXPECT_EQ(geometry.GetMaterials()->registered, 1);
    EXPECT_EQ(geometry.GetMaterials()->boneCount, 2);
    EXPECT_EQ(geometry.GetBoundingBox().max.y, 10.0f);

    // Influences in vertex order, each vertex's from the node walk: Hips (0) before Spine (1).
    ASSERT_EQ(geometry.GetPaletteSize(), 2);
    ASSERT_EQ(geometry.GetInfluenceCount(), 5);
    // A span packs the first influence index into the low 24 bits and the count into the top 8.
    // Vertex 1 has two influences starting at index 1, so vertex 2 starts at 3.
    const uint32_t spans[4] = {0u | 1u << 24, 1u | 2u << 24, 3u | 1u << 24, 4u | 1u << 24};
    const uint8_t bones[5] = {0, 0, 1, 1, 1};
    const float weights[5] = {1.0f, 0.5f, 0.5f, 1.0f, 1.0f};
    for (int32_t v = 0; v < 4; ++v)
        EXPECT_EQ(geometry.GetSpans()[v], spans[v]) << v;
    for (int32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(geometry.GetInfluences()[i] & 0xFF, bones[i]) << i;
        // An influence keeps the bone in the low byte and the weight in the upper 24 bits, scaled
        // so that 16777215 means 1.0. The tolerance absorbs the loss from that scaling.
        EXPECT_NEAR(float(geometry.GetInfluences()[i] >> 8) / 16777215.0f, weights[i], 1e-6f) << i;
    }
    EXPECT_EQ(geometry.GetNodes()[2].parentIndex, 1);
    // Palette numbers count skin bones only: the null root is skipped, so node 1 gets entry 0 and
    // node 2 gets entry 1.
    EXPECT_EQ(geometry.GetNodes()[1].paletteIndex, 0);
    EXPECT_EQ(geometry.GetNodes()[2].paletteIndex, 1);

    CMeshGeometry cached;
    ASSERT_TRUE(cached.ReadXBN(Path("quad.xbn").c_str()));
    // The import wrote this cache itself, so it has to match the geometry in memory field by
    // field.
    ExpectSameGeometry(geometry, cached);
    EXPECT_EQ(Log().find("Triangle flags present"), std::string::npos);
}

TEST_F(MeshLoadingTest, SceneDetailsDecideLightmapSurfacesTexturesAndSkeleton)
{
    const std::string source = Source("rigid.xsi", "rigid",
                                      [](CXSIScene& scene)
                                      {
                                          QuadScene(scene);
                                          // With zero in both lightmap values of each vertex, the
                                          // import treats the scene as having no lightmap mapping
                                          // and logs the warning checked below.
                                          for (CMeshVertex& v : scene.geometry.vertices)
                                              v.lu = v.lv = 0.0f;
                                          // One flagged triangle is enough to create the surface
                                          // array for the whole mesh; the other triangle still has
                                          // flags 0.
                                          scene.geometry.triangles[1].flags = 0x83;
                                          scene.geometry.runs = {{"Wood", 1}, {"Other", 2}};
                                          CXSIMaterial jpg;
                                          jpg.name = "Other";
                                          jpg.textureFile = "a.jpg.pic";
                                          scene.materials.push_back(jpg);
                                          // No node keeps type 1, so the mesh has no skin bones,
                                          // although the influences are still listed on the nodes.
                                          for (XSISceneNode& node : scene.geometry.nodes)
                                              node.type = 2;
                                      });
    CMeshGeometry geometry;
    geometry.LoadMesh(source.c_str());
    EXPECT_FALSE(geometry.HasLightmapCoordinates());
    EXPECT_EQ(geometry.GetLightmapCoordinates(), nullptr);
    ASSERT_NE(geometry.GetTriangleSurfaces(), nullptr);
    EXPECT_EQ(geometry.GetTriangleSurfaces()[1], 0x83);
    EXPECT_STREQ(geometry.GetMaterials()->GetNext()->GetName(), "a.jpg.tga");
    // Nodes without skin bones are dropped before the cache is written.
    EXPECT_EQ(geometry.GetNodeCount(), 0);
    const std::string bytes = ReadFileBytes(Path("rigid.xbn"));
    int32_t nodeCount = -1;
    // The node count is read straight from the file, 16 bytes in, to show that the nodes were
    // dropped before writing and not just in memory. memcpy avoids an unaligned read.
    std::memcpy(&nodeCount, bytes.data() + 4 + 4 + 8, 4);
    EXPECT_EQ(nodeCount, 0);
    const std::string log = Log();
    EXPECT_NE(log.find("Warning! Mesh contains no lightmap mapping. Automatic one will be generated."),
              std::string::npos);
    EXPECT_NE(log.find("Lightmap quality loss may occur"), std::string::npos);
    EXPECT_NE(log.find("Triangle flags present"), std::string::npos);
}

TEST_F(MeshLoadingTest, TextureNamesEndInTgaFromTheirFirstPicOrJpg)
{
    struct Case
    {
        const char* texture;
        const char* registered;
    };
    // "a.jpg.pic" keeps its .jpg because .pic is the part replaced, even though .jpg comes
    // earlier. "b.pic.old" loses everything from .pic on. A name with neither stays as it is, and
    // an empty one becomes "dummy.tga".
    const Case cases[] = {{"wood.pic", "wood.tga"},   {"a.jpg.pic", "a.jpg.tga"}, {"b.pic.old", "b.tga"},
                          {"photo.jpg", "photo.tga"}, {"plain.tga", "plain.tga"}, {"", "dummy.tga"}};
    for (const Case& c : cases)
    {
        // The builder is stored in the Scenes map and outlives this pass, so it captures its own
        // copy of the string.
        const std::string texture = c.texture;
        const std::string source = Source("tex.xsi", "tex",
                                          [texture](CXSIScene& scene)
                                          {
                                              QuadScene(scene);
                                              scene.materials[0].textureFile = texture;
                                          });
        CMeshGeometry geometry;
        geometry.LoadMesh(source.c_str());
        ASSERT_NE(geometry.GetMaterials(), nullptr);
        EXPECT_STREQ(geometry.GetMaterials()->GetName(), c.registered) << c.texture;
        // The passes share one file name, so the cache is removed to make the next texture go
        // through an import.
        std::filesystem::remove(Path("tex.xbn"));
    }
}

TEST_F(MeshLoadingTest, NothingIsCachedWithoutARealImport)
{
    struct Case
    {
        const char* what;
        std::string file;
        std::string contents;
        bool imported;
        const char* logged;
    };
    // "quad.txt" holds a word that has a builder, so it is turned down for its extension and not
    // its contents. "caps.XSI" shows that the extension is matched without regard to case.
    const Case cases[] = {
        {"missing source", "none.xsi", "", false, "not found"},
        {"not a dotXSI scene", "quad.txt", "quad\n", false, "is not a dotXSI scene"},
        {"scene the reader refuses", "odd.xsi", "unknown\n", false, "could not be read"},
        {"triangle past the vertices", "past.xsi", "past\n", false,
         "Mesh triangle 1 refers to vertex 9 of 4"},
        {"capital extension", "caps.XSI", "quad\n", true, nullptr},
    };
    // The builders are registered by hand because this test writes its own files, including one
    // whose word is deliberately unknown.
    Scenes()["quad"] = QuadScene;
    Scenes()["past"] = [](CXSIScene& scene)
    {
        // The scene has four vertices, numbered 0 to 3, so corner 9 of triangle 1 must stop the
        // import before anything is cached.
        QuadScene(scene);
        scene.geometry.triangles[1].index[2] = 9;
    };
    for (const Case& c : cases)
    {
        // Empty contents mean that the file is not created, which is the missing-source case.
        if (!c.contents.empty())
            WriteFileBytes(m_root / c.file, c.contents);
        CMeshGeometry geometry;
        // LoadMesh returns false in all five cases, the good import included; the vertex count and
        // the cache file tell success from refusal.
        EXPECT_FALSE(geometry.LoadMesh(Path(c.file).c_str())) << c.what;
        EXPECT_EQ(geometry.GetVertexCount() > 0, c.imported) << c.what;
        EXPECT_EQ(std::filesystem::exists(MakeMeshCachePath(Path(c.file).c_str())), c.imported) << c.what;
        if (c.logged)
        {
            EXPECT_NE(Log().find(c.logged), std::string::npos) << c.what;
        }
    }
}

TEST_F(MeshLoadingTest, ScenesBeyondTheIndexAndNodeLimitsAreRefused)
{
    struct Case
    {
        const char* what;
        int32_t vertices;
        int32_t nodes;
        bool refused;
    };
    // The pairs sit on both sides of the limits: 65535 vertices for 16-bit triangle corners, and
    // 256 nodes, the most an 8-bit node index can number.
    const Case cases[] = {
        {"65535 vertices", 65535, 3, false},
        {"65536 vertices", 65536, 3, true},
        {"256 nodes", 4, 256, false},
        {"257 nodes", 4, 257, true},
    };
    for (const Case& c : cases)
    {
        const int32_t vertexCount = c.vertices;
        const int32_t nodeCount = c.nodes;
        const std::string source = Source(
            "big.xsi", "big",
            [=](CXSIScene& scene)
            {
                QuadScene(scene);
                // The quad's own four vertices stay in front, so its triangles remain valid; the
                // copies added behind them only raise the count.
                scene.geometry.vertices.resize(size_t(vertexCount), Vertex(1, 2, 3, 0.5f, 0.5f));
                scene.geometry.nodes.clear();
                scene.geometry.nodes.push_back(Node("Null-model", uint8_t(nodeCount > 1 ? 1 : 0), 0));
                // The nodes form one long chain: each has a single child except the last. Node 1
                // is a skin bone with an influence, because a skeleton without skin bones would be
                // dropped and the node count would be 0.
                for (int32_t i = 1; i < nodeCount; ++i)
                    scene.geometry.nodes.push_back(Node(
                        ("n" + std::to_string(i)).c_str(), uint8_t(i + 1 < nodeCount ? 1 : 0), i == 1 ? 1 : 2,
                        i == 1 ? std::vector<BoneInfluence>{{0, 1.0f}} : std::vector<BoneInfluence>{}));
            });
        CMeshGeometry geometry;
        geometry.LoadMesh(source.c_str());
        // A refused scene leaves the geometry empty, not partly filled.
        EXPECT_EQ(geometry.GetVertexCount() == 0, c.refused) << c.what;
        EXPECT_EQ(std::filesystem::exists(Path("big.xbn")), !c.refused) << c.what;
        if (!c.refused)
        {
            EXPECT_EQ(geometry.GetNodeCount(), c.nodes) << c.what;
        }
        std::filesystem::remove(Path("big.xbn"));
    }
    // The capture was not restarted in the loop, so it still holds the messages of both refused
    // cases.
    const std::string log = Log();
    EXPECT_NE(log.find("Mesh has 65536 vertices; at most 65535 can be imported"), std::string::npos);
    EXPECT_NE(log.find("Mesh has 257 nodes; at most 256 can be imported"), std::string::npos);
}

TEST_F(MeshLoadingTest, ImportXSIFileAcceptsTheExtensionWithoutCase)
{
    Source("tool.XSI", "quad");
    Source("tool.xs", "quad");
    CMeshGeometry geometry;
    // This call reports 0 for success and -1 for failure, unlike LoadMesh, whose result tells
    // whether the cache was used.
    EXPECT_EQ(geometry.ImportXSIFile(Path("tool.XSI").c_str()), 0);
    EXPECT_EQ(geometry.GetVertexCount(), 4);
    // The file holds a valid scene word, so only its extension can be the cause of the refusal.
    EXPECT_EQ(geometry.ImportXSIFile(Path("tool.xs").c_str()), -1);
    EXPECT_EQ(geometry.ImportXSIFile(Path("absent.xsi").c_str()), -1);
}

// The surface bytes (environment material and flags) leave with their triangles: the kept
// triangles keep their own bytes, whichever triangles were degenerate.
TEST_F(MeshLoadingTest, DegenerateTrianglesTakeTheirSurfaceBytesWithThem)
{
    struct Case
    {
        const char* name;
        std::vector<bool> degenerate;
        std::vector<uint8_t> kept;
    };
    const Case cases[] = {
        {"first degenerate", {true, false, false}, {0x02, 0x83}},
        {"middle degenerate", {false, true, false}, {0x01, 0x83}},
        {"last degenerate", {false, false, true}, {0x01, 0x02}},
        {"all degenerate", {true, true, true}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CMeshGeometry geometry;
        geometry.AllocateVertices(4, false);
        // Vertices 0, 1 and 3 lie at x = 0, 1 and 2 on one axis and so span no area; vertex 2 lies
        // off that axis and makes a real triangle.
        const CMeshGeometryVertex vertices[4] = {{0, 0, 0, 0, 0, 1, 0, 0},
                                                 {1, 0, 0, 0, 0, 1, 0, 0},
                                                 {0, 1, 0, 0, 0, 1, 0, 0},
                                                 {2, 0, 0, 0, 0, 1, 0, 0}};
        std::memcpy(static_cast<void*>(geometry.GetVertices()), vertices, sizeof(vertices));
        auto triangles = std::make_unique<uint16_t[]>(9);
        for (int32_t t = 0; t < 3; ++t)
        {
            // A degenerate triangle lies on the x axis: corners 0, 1 and 3 are on one line.
            const uint16_t corners[3] = {0, 1, uint16_t(c.degenerate[size_t(t)] ? 3 : 2)};
            std::memcpy(triangles.get() + t * 3, corners, sizeof(corners));
        }
        auto surfaces = std::make_unique<uint8_t[]>(3);
        const uint8_t bytes[3] = {0x01, 0x02, 0x83};
        std::memcpy(surfaces.get(), bytes, 3);
        geometry.SetTriangles(3, std::move(triangles), std::move(surfaces));
        auto* material = new CMeshMaterial("a.tga");
        // The end has to match the triangle count, because removal works through the material runs
        // and lowers their ends.
        material->endTriangle = 3;
        geometry.SetMaterials(material);
        geometry.RemoveDegenerateTriangles();
        ASSERT_EQ(geometry.GetTriangleCount(), int32_t(c.kept.size()));
        // When no triangle is left, the surface array is gone as well, so there is no buffer to
        // compare.
        if (c.kept.empty())
        {
            EXPECT_EQ(geometry.GetTriangleSurfaces(), nullptr);
            continue;
        }
        ASSERT_NE(geometry.GetTriangleSurfaces(), nullptr);
        EXPECT_EQ(std::vector<uint8_t>(geometry.GetTriangleSurfaces(),
                                       geometry.GetTriangleSurfaces() + c.kept.size()),
                  c.kept);
    }
}

TEST_F(MeshLoadingTest, CleanUpStepsDropDegenerateTrianglesAndPruneInfluences)
{
    CMeshGeometry geometry;
    geometry.AllocateVertices(7, false);
    const CMeshGeometryVertex vertices[7] = {{0, 0, 0, 0, 0, 1, 0, 0},  {1, 0, 0, 0, 0, 1, 0, 0},
                                             {0, 1, 0, 0, 0, 1, 0, 0},  {5e-6f, 0, 0, 0, 0, 1, 0, 0},
                                             {2, 0, 0, 0, 0, 1, 0, 0},  {2e-5f, 0, 0, 0, 0, 1, 0, 0},
                                             {0, 100, 0, 0, 0, 1, 0, 0}};
    std::memcpy(static_cast<void*>(geometry.GetVertices()), vertices, sizeof(vertices));
    // Kept; two corners 5e-6 apart; three corners on a line; kept (two corners 2e-5 apart).
    const uint16_t indices[12] = {0, 1, 2, 0, 3, 2, 0, 1, 4, 0, 5, 6};
    auto triangles = std::make_unique<uint16_t[]>(12);
    std::memcpy(triangles.get(), indices, sizeof(indices));
    geometry.SetTriangles(4, std::move(triangles), nullptr);
    auto* first = new CMeshMaterial("a.tga");
    // The runs cover triangles 0-1 and 2-3. Each loses one triangle, so the ends move from 2 and 4
    // to 1 and 2.
    first->endTriangle = 2;
    auto* second = new CMeshMaterial("b.tga");
    second->endTriangle = 4;
    first->Append(second);
    geometry.SetMaterials(first);
    geometry.RemoveDegenerateTriangles();
    EXPECT_EQ(geometry.GetTriangleCount(), 2);
    EXPECT_EQ(geometry.GetTriangleSurfaces(), nullptr) << "no surface bytes, none made";
    EXPECT_EQ(geometry.GetMaterials()->endTriangle, 1);
    EXPECT_EQ(geometry.GetMaterials()->GetNext()->endTriangle, 2);
    // Entries 3 and 4 are the first corners of the second kept triangle, 0-5-6, which moved down
    // from position 3.
    EXPECT_EQ(geometry.GetTriangles()[3], 0);
    EXPECT_EQ(geometry.GetTriangles()[4], 5);
    EXPECT_NE(Log().find("Warning! 2 degenerated faces found. Removing..."), std::string::npos);

    // Vertex 0: six influences, four kept and renormalised; vertex 1: all below the threshold.
    auto influences = std::make_unique<uint32_t[]>(8);
    const float weights[8] = {0.1f, 0.3f, 0.05f, 0.2f, 0.25f, 0.1f, 0.005f, 0.001f};
    // The influence number doubles as the bone number, so the low byte later shows which entries
    // survived.
    for (uint32_t i = 0; i < 8; ++i)
        influences[i] = (uint32_t(weights[i] * 16777215.0f) << 8) | i;
    // make_unique zeroes the array, so vertices 2 to 6 have spans with a count of 0.
    auto spans = std::make_unique<uint32_t[]>(7);
    spans[0] = 0u | 6u << 24;
    spans[1] = 6u | 2u << 24;
    geometry.SetInfluences(8, std::move(influences), std::move(spans), 8);
    // Weights under 0.01 go first, then the smallest ones until a vertex has at most four. Vertex
    // 0 keeps 0.3, 0.2, 0.25 and 0.1, which add up to 0.85, so each is divided by that: 0.3
    // becomes about 0.353.
    geometry.PruneInfluences(0.01f, 4);
    ASSERT_EQ(geometry.GetInfluenceCount(), 4);
    EXPECT_EQ(geometry.GetSpans()[0], 0u | 4u << 24);
    // Vertex 1 lost both influences: its count is 0 and its start is 4, just past those of vertex
    // 0.
    EXPECT_EQ(geometry.GetSpans()[1], 4u);
    float sum = 0.0f;
    // 0.05 goes first, then the first of the two 0.1 weights.
    const uint8_t kept[4] = {1, 3, 4, 5};
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(geometry.GetInfluences()[i] & 0xFF, kept[i]);
        sum += float(geometry.GetInfluences()[i] >> 8) / 16777215.0f;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    // Two influences came off each vertex, four in total; the largest was the 0.1 dropped from
    // vertex 0.
    EXPECT_NE(Log().find("Removed: 4 influences. Biggest removed weight: 0.1"), std::string::npos);
}

TEST_F(MeshLoadingTest, VertexCacheOrderPrefersTrianglesSharingAnEdge)
{
    CMeshGeometry geometry;
    geometry.AllocateVertices(8, false);
    // The positions are all zero because ordering looks at corner numbers alone; a
    // degenerate-triangle pass would remove this whole mesh.
    std::memset(static_cast<void*>(geometry.GetVertices()), 0, 8 * 32);
    // After 0-1-2: 3-4-5 shares nothing, 0-6-7 one corner, 1-2-6 an edge.
    const uint16_t indices[12] = {0, 1, 2, 3, 4, 5, 0, 6, 7, 1, 2, 6};
    auto triangles = std::make_unique<uint16_t[]>(12);
    std::memcpy(triangles.get(), indices, sizeof(indices));
    auto surfaces = std::make_unique<uint8_t[]>(4);
    for (uint8_t t = 0; t < 4; ++t)
        surfaces[t] = uint8_t(t + 1);
    geometry.SetTriangles(4, std::move(triangles), std::move(surfaces));
    auto* only = new CMeshMaterial("a.tga");
    only->endTriangle = 4;
    geometry.SetMaterials(only);
    // Eight different vertices are used and each has to be loaded once, so 8 of the 12 corners
    // miss. No order can do better, which is why the count is the same after sorting.
    EXPECT_EQ(geometry.CountVertexCacheMisses(), 8);
    geometry.OptimizeVertexCacheOrder();
    const uint16_t expected[12] = {0, 1, 2, 1, 2, 6, 0, 6, 7, 3, 4, 5};
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(geometry.GetTriangles()[i], expected[i]) << i;
    // The triangle that started last carried surface byte 4, and the byte moved with it to
    // position 1.
    EXPECT_EQ(geometry.GetTriangleSurfaces()[1], 4);
    EXPECT_EQ(geometry.CountVertexCacheMisses(), 8);
    EXPECT_NE(Log().find("Vertex misses - before: 8 (66%), after: 8 (66%), reduced by 0%"),
              std::string::npos);
}

TEST_F(MeshLoadingTest, VertexCacheIsEmptiedAtEveryMaterialRun)
{
    CMeshGeometry geometry;
    geometry.AllocateVertices(6, false);
    std::memset(static_cast<void*>(geometry.GetVertices()), 0, 6 * 32);
    // Two runs over the same four vertices: the second run's first triangle misses all three
    // corners again although the first run left them in the cache.
    const uint16_t indices[12] = {0, 1, 2, 2, 1, 3, 0, 1, 2, 2, 1, 3};
    auto triangles = std::make_unique<uint16_t[]>(12);
    std::memcpy(triangles.get(), indices, sizeof(indices));
    geometry.SetTriangles(4, std::move(triangles), nullptr);
    auto* first = new CMeshMaterial("a.tga");
    first->endTriangle = 2;
    auto* second = new CMeshMaterial("b.tga");
    second->endTriangle = 4;
    first->Append(second);
    geometry.SetMaterials(first);
    // In each run the first triangle misses three corners and the second one more, giving 4 + 4. A
    // cache kept across runs would give 4 in total.
    EXPECT_EQ(geometry.CountVertexCacheMisses(), 8);
    geometry.OptimizeVertexCacheOrder();
    EXPECT_EQ(geometry.CountVertexCacheMisses(), 8);
    // The runs keep their own triangles.
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(geometry.GetTriangles()[i], indices[i]) << i;
    EXPECT_NE(Log().find("Vertex misses - before: 8 (66%), after: 8 (66%), reduced by 0%<br>"),
              std::string::npos);
}

TEST_F(MeshLoadingTest, VertexCacheOrderReducesMissesOfAScatteredStrip)
{
    // A strip of 2 x 40 quads whose triangles come in a scrambled order: the greedy order
    // walks neighbours and the log reports the reduction relative to the misses after.
    CMeshGeometry geometry;
    const int32_t columns = 41;
    // Two rows of 40 quads need 41 x 3 = 123 vertices and make 160 triangles.
    geometry.AllocateVertices(columns * 3, false);
    std::memset(static_cast<void*>(geometry.GetVertices()), 0, size_t(columns) * 3 * 32);
    std::vector<uint16_t> indices;
    for (int32_t row = 0; row < 2; ++row)
    {
        for (int32_t c = 0; c + 1 < columns; ++c)
        {
            // The corners of a quad are a and b in one row, with d and e below them. For the first
            // quad these are 0, 1, 41 and 42, giving triangles 0-1-41 and 1-42-41.
            const uint16_t a = uint16_t(row * columns + c), b = uint16_t(a + 1), d = uint16_t(a + columns),
                           e = uint16_t(d + 1);
            indices.insert(indices.end(), {a, b, d, b, e, d});
        }
    }
    const int32_t count = int32_t(indices.size() / 3);
    std::vector<uint16_t> scrambled(indices.size());
    for (int32_t t = 0; t < count; ++t)
    {
        // Because 37 and 160 share no factor, t * 37 % 160 hits each triangle exactly once: t = 1
        // takes 37 and t = 5 takes 25. Another column count would need this checked again.
        const int32_t from = (t * 37) % count; // 37 is coprime with 160
        std::memcpy(&scrambled[size_t(t) * 3], &indices[size_t(from) * 3], 6);
    }
    auto triangles = std::make_unique<uint16_t[]>(scrambled.size());
    std::memcpy(triangles.get(), scrambled.data(), scrambled.size() * 2);
    geometry.SetTriangles(count, std::move(triangles), nullptr);
    auto* only = new CMeshMaterial("a.tga");
    only->endTriangle = count;
    geometry.SetMaterials(only);
    const int32_t before = geometry.CountVertexCacheMisses();
    geometry.OptimizeVertexCacheOrder();
    const int32_t after = geometry.CountVertexCacheMisses();
    EXPECT_LT(after, before);
    char line[160];
    // The reduction is divided by the misses after sorting, so it can exceed 100: going from 300
    // to 100 would print 200%. Integer division drops the fraction, as in the log.
    std::snprintf(
        line, sizeof(line), "Vertex misses - before: %d (%d%%), after: %d (%d%%), reduced by %d%%<br>",
        before, before * 100 / (3 * count), after, after * 100 / (3 * count), (before - after) * 100 / after);
    EXPECT_NE(Log().find(line), std::string::npos) << Log();
    // Every triangle is still there once.
    std::vector<uint16_t> sortedBefore = indices,
                          sortedAfter(geometry.GetTriangles(), geometry.GetTriangles() + indices.size());
    // Triangles are sorted as whole units with their corners in stored order, so the test also
    // fails if the optimiser rotates or flips a triangle.
    auto sortTriangles = [](std::vector<uint16_t>& v)
    {
        std::vector<std::array<uint16_t, 3>> t(v.size() / 3);
        std::memcpy(t.data(), v.data(), v.size() * 2);
        std::sort(t.begin(), t.end());
        std::memcpy(v.data(), t.data(), v.size() * 2);
    };
    sortTriangles(sortedBefore);
    sortTriangles(sortedAfter);
    EXPECT_EQ(sortedBefore, sortedAfter);
}

TEST_F(MeshLoadingTest, ValidateAndStatisticsPrintTheirLines)
{
    CMeshGeometry geometry;
    BuildSample(geometry);
    EXPECT_TRUE(geometry.Validate());
    // This has to run before the statistics, which report the body parts it finds.
    geometry.FindSpecialNodes();
    geometry.PrintStatistics();
    const std::string log = Log();
    // The numbers follow from the sample: four vertices each follow Bone with full weight, so one
    // bone has 4 influences and a vertex has 1. Counting exactly one match also catches a line
    // printed twice.
    for (const char* line :
         {"Vertices: 4", "Triangles: 2", "Textures: 2", "  wood.tga", "  stone.tga", "Collision triangles: 0",
          "Triangle flags present.", "Model boxes: 1", "It's an XSI mesh", "Total subobjects: 3",
          "Inflicting Bones: 1 with max 4, avg 4.0 influences per bone",
          "Min weight: 1.000000, max weight: 1.000000, very small influences: 0",
          "Influences: 4 with max 1, avg 1.0 influences per vector",
          "No of vertices with more than 4 inflicting bones: 0"})
        EXPECT_EQ(CountOf(log, line), 1u) << line;
    EXPECT_EQ(log.find("humanoid"), std::string::npos);

    CMeshTemplate owner(0, "Crate", "templates\\crate.tmpdata");
    geometry.SetOwner(&owner);
    // The triangles are exposed as const, so the cast lets the test damage one corner. Entry 4
    // belongs to the second triangle, and 40 is far beyond the four vertices.
    const_cast<uint16_t*>(geometry.GetTriangles())[4] = 40;
    EXPECT_FALSE(geometry.Validate());
    EXPECT_NE(
        Log().find("Possible Error Warning: Template crate (internal name: Crate, mesh name: ) may generate "
                   "errors."),
        std::string::npos);
    // The owner was declared after the geometry and is destroyed before it, so it is detached here
    // to avoid leaving a dangling pointer.
    geometry.SetOwner(nullptr);
}

TEST_F(MeshLoadingTest, HumanoidsAreReportedByTheirBodyNodes)
{
    CMeshGeometry geometry;
    BuildSample(geometry);
    geometry.GetNodes()[1].SetName("Upper_body");
    geometry.GetNodes()[2].SetName("Lower_body");
    // The search goes by node name, so it has to run after the renaming.
    geometry.FindSpecialNodes();
    // The value 3 stands for both parts being found, upper and lower.
    EXPECT_EQ(geometry.GetAnimatedBodyParts(), 3);
    geometry.PrintStatistics();
    const std::string log = Log();
    for (const char* line : {"It has animated upper body part.", "It has animated lower body part.",
                             "It is probably a nice humanoid!"})
        EXPECT_EQ(CountOf(log, line), 1u) << line;
}

TEST_F(MeshLoadingTest, CollisionBoxCoversObstaclesAndModelBoxes)
{
    CMeshGeometry empty;
    // With no triangles and no model boxes the result is a box of zeros, not inverted limits.
    empty.ComputeCollisionBox();
    EXPECT_EQ(empty.GetCollisionBox().min.x, 0.0f);
    EXPECT_EQ(empty.GetCollisionBox().max.z, 0.0f);

    CMeshGeometry geometry;
    BuildSample(geometry);
    // Only the first triangle (0, 1, 2) belongs to an obstacle material; the box adds the
    // model box centred at (1, 0, 0) with half extent 3 along z.
    geometry.ComputeCollisionBox();
    EXPECT_EQ(geometry.GetCollisionBox().max.x, 10.0f);
    EXPECT_EQ(geometry.GetCollisionBox().max.y, 10.0f);
    EXPECT_EQ(geometry.GetCollisionBox().min.z, -3.0f);
    // Both z limits come from the model box, 0 - 3 and 0 + 3, since the obstacle triangle lies
    // flat at z = 0. The x and y limits come from the triangle.
    EXPECT_EQ(geometry.GetCollisionBox().max.z, 3.0f);
}

TEST_F(MeshLoadingTest, MeshTemplateLoadsTheModelItsMeshesSectionNames)
{
    // The schemas have to exist before a template writes or reads its variables.
    BuildPropertySchemas();
    Source("hero.xsi", "quad");
    const std::string templatePath = Path("hero.tmpdata");
    {
        // A default template is written first to get a valid variables section; the inner scope
        // destroys it before the file is changed and read back.
        CMeshTemplate written(1, "Hero", templatePath.c_str());
        written.SetDefaults();
        written.WriteTemplateSections();
    }
    const std::string variables = ReadFileBytes(templatePath);
    // The text is cut at the first "animations" and hand-written sections follow. Tabs and spaces
    // are mixed as separators, and a second mesh slot is added to show that slot 0 is the one
    // loaded.
    WriteFileBytes(templatePath,
                   variables.substr(0, variables.find("animations")) +
                       "animations\n  slot\t0\n    File\twalk\n  end-slot\n"
                       "end-animations\nmeshes\n  slot 0\n    file models\\hero.xsi\n    dist 10\n"
                       "  end-slot\n  slot 1\n    file other.xsi\n  end-slot\nmeshes-end\n");
    CMeshTemplate hero(1, "Hero", templatePath.c_str());
    hero.SetDefaults();
    hero.ReadTemplateSections();
    // The slot names "models\hero.xsi", yet the file is found beside the template: the folder part
    // is dropped.
    EXPECT_EQ(hero.GetMeshFileName(), Path("hero.xsi"));
    ASSERT_NE(hero.GetMeshData(), nullptr);
    EXPECT_EQ(hero.GetMeshData()->GetVertexCount(), 4);
    EXPECT_EQ(hero.GetMeshData()->GetOwner(), &hero);
    EXPECT_TRUE(std::filesystem::exists(Path("hero.xbn")));
}

TEST_F(MeshLoadingTest, OptimizedModelsBecomeGeometryWithOneMaterialPerRun)
{
    CXSIScene scene;
    CXSIMaterial wall;
    wall.name = "Wall";
    CXSIMaterial roof;
    roof.name = "Roof";
    scene.materials = {wall, roof};
    COptimizedModel model;
    model.name = "MSH-house";
    // Vertex 0 has lightmap values other than zero, but the geometry built from this model still
    // reports no lightmap.
    model.vertices = {Vertex(0, 0, 0, 0.5f, 0.5f), Vertex(4, 0, 0, 0, 0), Vertex(4, 4, 1, 0, 0),
                      Vertex(0, 4, 0, 0, 0)};
    model.triangles = {0, 1, 2, 0, 2, 3, 1, 2, 3};
    // Here a run is a triangle count and a material number, unlike the scene runs, which hold an
    // end. {2, 1} and {1, 0} give Roof the first two triangles and Wall the third.
    model.runs = {{2, 1}, {1, 0}};

    CMeshGeometry geometry;
    ASSERT_EQ(geometry.BuildFromOptimizedModel(model, scene, "textures\\", "house\\"), 0);
    EXPECT_EQ(geometry.GetSourceKind(), CMeshGeometry::kSourceXsiSubscene);
    EXPECT_EQ(geometry.GetVertexCount(), 4);
    EXPECT_FALSE(geometry.HasLightmapCoordinates());
    EXPECT_EQ(geometry.GetVertices()[2].z, 1.0f);
    EXPECT_EQ(geometry.GetTriangleCount(), 3);
    EXPECT_EQ(geometry.GetTriangles()[8], 3);
    ASSERT_EQ(geometry.GetMaterialCount(), 2);
    // The two prefixes and the material name are joined as they are, so the prefixes must bring
    // their own backslashes.
    EXPECT_STREQ(geometry.GetMaterials()->GetName(), "textures\\house\\Roof");
    EXPECT_EQ(geometry.GetMaterials()->endTriangle, 2);
    EXPECT_STREQ(geometry.GetMaterials()->GetNext()->GetName(), "textures\\house\\Wall");
    EXPECT_EQ(geometry.GetMaterials()->GetNext()->endTriangle, 3);
    EXPECT_EQ(geometry.GetBoundingBox().max.x, 4.0f);
    // Obstacle materials (the default) give the collision box their triangles' corners.
    EXPECT_EQ(geometry.GetCollisionBox().max.z, 1.0f);

    // Without runs, one material with an empty name covers all three triangles. Building again
    // also shows that the earlier contents are replaced.
    model.runs.clear();
    ASSERT_EQ(geometry.BuildFromOptimizedModel(model, scene, "", ""), 0);
    ASSERT_EQ(geometry.GetMaterialCount(), 1);
    EXPECT_STREQ(geometry.GetMaterials()->GetName(), "");
    EXPECT_EQ(geometry.GetMaterials()->endTriangle, 3);

    // With four vertices, 4 is the first corner number out of range. The build returns -1 and
    // leaves the geometry empty instead of keeping the previous model.
    model.triangles[4] = 4;
    EXPECT_EQ(geometry.BuildFromOptimizedModel(model, scene, "", ""), -1);
    EXPECT_EQ(geometry.GetVertexCount(), 0);
}
