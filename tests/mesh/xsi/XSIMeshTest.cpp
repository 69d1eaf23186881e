// dotXSI meshes read from text: corner merging, polygon fans, UV and lightmap sets, the
// cluster order by texture, cluster flags, and clusters or streams refused as damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>

#include "files/InputFile.h"
#include "mesh/xsi/XSIMesh.h"
#include "mesh/xsi/XSIScene.h"
#include "mesh/xsi/XSITokenizer.h"
#include "tests/mesh/geometry/MeshGeometryFixture.h"
#include "tests/mesh/xsi/XSITestScenes.h"

using namespace xsitest;

// Runs dotXSI mesh text through the real reading path: the text goes to a file, a tokenizer walks
// it, and the mesh then merges its corners into vertices. The scene member supplies the materials
// that clusters name, so a test adds its materials before it calls ReadMesh. The test framework
// makes a new fixture object for each test, so materials from one test don't reach the next.
class XSIMeshTest : public MeshGeometryFixture
{
protected:
    // Reads the mesh text (standing at "SI_Mesh") and builds its vertices against the scene's
    // materials.
    bool ReadMesh(const std::string& text, CXSIMesh& mesh)
    {
        WriteFileBytes(Path("mesh.xsi"), text);
        CInputFile file;
        if (!file.Open(Path("mesh.xsi").c_str(), false))
            return false;
        // The tokenizer works on the open file, so the file is declared first and is destroyed
        // after it.
        CXSITokenizer tokens(file);
        if (!tokens.ExpectToken("SI_Mesh"))
            return false;
        // The result is kept while the vertices are built, so BuildVertices also runs after a
        // failed read and the caller still learns of the failure.
        const bool read = mesh.Read(tokens);
        mesh.BuildVertices(m_scene);
        return read;
    }

    // An empty texture makes an untextured material. An empty space names no UV set, which leaves
    // the choice of set to the mesh.
    void AddMaterial(const char* name, const char* texture, const char* space = "")
    {
        CXSIMaterial material;
        material.name = name;
        material.textureFile = texture;
        material.textureSpace = space;
        m_scene.materials.push_back(material);
    }

    // The source positions of triangle t's corners.
    static std::vector<int32_t> SourceCorners(const CXSIMesh& mesh, int32_t t)
    {
        std::vector<int32_t> out;
        // Triangles hold indices of merged vertices, numbered by first use, so they are mapped
        // back to positions before a test can compare them with its input. In the pentagon test
        // the first corner is vertex 0 but comes from position 3.
        for (int32_t k = 0; k < 3; ++k)
            out.push_back(mesh.GetSourcePosition(mesh.GetTriangles()[t * 3 + k]));
        return out;
    }

    CXSIScene m_scene;
};

// The 12 triangles have 36 corners. With a normal for each face, the 4 corners of each of the 6
// faces stay apart and give 24 vertices; otherwise the 8 cube corners are enough.
TEST_F(XSIMeshTest, CubeCornersMergeByPositionAndNormal)
{
    AddMaterial("Wood", "wood.pic");
    struct Case
    {
        bool perFaceNormals;
        int32_t vertices;
    };
    for (const Case& c : {Case{true, 24}, Case{false, 8}})
    {
        CXSIMesh mesh;
        ASSERT_TRUE(ReadMesh(CubeMesh(c.perFaceNormals), mesh));
        EXPECT_EQ(mesh.name, "MSH-cube");
        EXPECT_EQ(mesh.GetTriangleCount(), 12);
        EXPECT_EQ(mesh.GetVertexCount(), c.vertices) << c.perFaceNormals;
        for (int32_t t = 0; t < mesh.GetTriangleCount(); ++t)
        {
            const CMeshVertex* v = mesh.GetVertices();
            const int32_t* corners = mesh.GetTriangles() + t * 3;
            // A vertex shared by several faces holds a single normal, so the check by face applies
            // just to the case with 24 vertices.
            if (!c.perFaceNormals)
                continue;
            // Every corner of a face carries that face's normal.
            for (int32_t k = 1; k < 3; ++k)
            {
                EXPECT_EQ(v[corners[k]].nx, v[corners[0]].nx);
                EXPECT_EQ(v[corners[k]].ny, v[corners[0]].ny);
                EXPECT_EQ(v[corners[k]].nz, v[corners[0]].nz);
            }
        }
        // The first equal vertex is reused: vertex indices grow in order of first use.
        int32_t highest = -1;
        // Starting from -1, the first index has to be 0, and a later one may pass the highest so
        // far by at most 1. The run 0, 1, 2, 0, 2, 3 passes, while 0, 2 fails because 2 is above 0
        // + 1.
        for (int32_t i = 0; i < mesh.GetTriangleCount() * 3; ++i)
        {
            EXPECT_LE(mesh.GetTriangles()[i], highest + 1);
            highest = std::max(highest, mesh.GetTriangles()[i]);
        }
    }
}

// A polygon of n corners gives n - 2 triangles, each made of the first corner and two neighbouring
// later ones, so five corners give three triangles.
TEST_F(XSIMeshTest, PolygonsFanFromTheirFirstCorner)
{
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 2, 1, 0, 1, 2, 0, 0, 1, 0};
    Lists lists;
    // The list starts at position 3, so a fan around the lowest position, or around position 0,
    // would not pass for a fan around the first listed corner.
    lists.positions = {3, 4, 0, 1, 2};
    CXSIMesh mesh;
    ASSERT_TRUE(
        ReadMesh(Mesh("MSH-penta", Shape(positions, {}), Polygons("penta", "None", {5}, lists)), mesh));
    ASSERT_EQ(mesh.GetTriangleCount(), 3);
    EXPECT_EQ(SourceCorners(mesh, 0), (std::vector<int32_t>{3, 4, 0}));
    EXPECT_EQ(SourceCorners(mesh, 1), (std::vector<int32_t>{3, 0, 1}));
    EXPECT_EQ(SourceCorners(mesh, 2), (std::vector<int32_t>{3, 1, 2}));
    // Without normal indices the corners keep the normal of a new vertex.
    EXPECT_EQ(mesh.GetVertices()[0].nz, 1.0f);
}

// The texture set depends on the material while the lightmap set does not: all four cases expect
// the same lightmap values, even where the texture coordinates stay 0.
TEST_F(XSIMeshTest, TextureAndLightmapSetsByName)
{
    AddMaterial("Plain", "plain.pic");
    AddMaterial("Spaced", "spaced.pic", "Texture_Projection");
    AddMaterial("Lower", "lower.pic", "lightmap");
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<UVSet> sets = {{0, "Texture_Projection", {0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f}},
                                     {1, "Lightmap", {0.5f, 0.5f, 0.6f, 0.6f, 0.7f, 0.7f}},
                                     {2, "Other", {0.9f, 0.9f, 0.8f, 0.8f, 0.7f, 0.7f}}};
    struct Case
    {
        const char* material;
        float u;
    };
    // A material without a space takes the first set, and one that names set 0 gets the same 0.1.
    // Lower names the lightmap set in another case and gets 0, not the lightmap's values; a
    // material the scene lacks also gives 0.
    const Case cases[] = {{"Plain", 0.1f}, {"Spaced", 0.1f}, {"Lower", 0.0f}, {"Missing", 0.0f}};
    for (const Case& c : cases)
    {
        Lists lists;
        lists.positions = {0, 1, 2};
        // The lightmap indices run backwards, so corner 0 takes pair 2 (0.7) and corner 2 takes
        // pair 0 (0.5). Using the texture indices for the lightmap would swap these values and
        // fail the checks below.
        lists.uvs = {{0, {0, 1, 2}}, {1, {2, 1, 0}}, {2, {0, 1, 2}}};
        CXSIMesh mesh;
        ASSERT_TRUE(
            ReadMesh(Mesh("MSH", Shape(positions, {}, sets), Triangles("t", c.material, lists)), mesh));
        EXPECT_EQ(mesh.shape.lightmapSet, 1);
        EXPECT_EQ(mesh.shape.uvSets[1].name, "Lightmap");
        ASSERT_EQ(mesh.GetVertexCount(), 3);
        EXPECT_FLOAT_EQ(mesh.GetVertices()[0].u, c.u) << c.material;
        EXPECT_FLOAT_EQ(mesh.GetVertices()[0].lu, 0.7f) << c.material;
        EXPECT_FLOAT_EQ(mesh.GetVertices()[2].lv, 0.5f) << c.material;
    }
}

TEST_F(XSIMeshTest, CornersDifferingOnlyInLightmapStayApart)
{
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<UVSet> sets = {{1, "LIGHTMAP", {0, 0, 0.5f, 0.5f}}};
    Lists lists;
    // As pairs of position and lightmap index the six corners are 0/0, 1/0, 2/0, 0/1, 2/0 and 1/0.
    // The last two repeat earlier pairs, which leaves four different ones.
    lists.positions = {0, 1, 2, 0, 2, 1};
    lists.uvs = {{1, {0, 0, 0, 1, 0, 0}}};
    CXSIMesh mesh;
    ASSERT_TRUE(ReadMesh(Mesh("MSH", Shape(positions, {}, sets), Triangles("t", "None", lists)), mesh));
    // This is the one set in the text, yet the expected value is 1, so lightmapSet holds the set's
    // own number and not its place in the text. The name is also accepted in capitals.
    EXPECT_EQ(mesh.shape.lightmapSet, 1);
    EXPECT_EQ(mesh.GetTriangleCount(), 2);
    // Position 0 appears with two lightmap coordinates: four vertices, not three.
    EXPECT_EQ(mesh.GetVertexCount(), 4);
}

// Textured clusters are sorted among the places they already hold, and an untextured one keeps its
// own place. The order holds indices into the clusters as read, which are not moved themselves.
TEST_F(XSIMeshTest, ClustersOrderByTextureDescendingUntexturedStay)
{
    AddMaterial("B", "b.tga");
    AddMaterial("A", "a.tga");
    AddMaterial("C", "c.tga");
    AddMaterial("None", "");
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Lists lists;
    lists.positions = {0, 1, 2};
    const std::string clusters = Triangles("b", "B", lists) + Triangles("n", "None", lists) +
                                 Triangles("a", "A", lists) + Triangles("c", "C", lists);
    CXSIMesh mesh;
    ASSERT_TRUE(ReadMesh(Mesh("MSH", Shape(positions, {}), clusters), mesh));
    // Clusters 0 to 3 use b, nothing, a and c. Cluster 1 stays second, and the other three places
    // are filled in the order c, b, a, which gives 3, 1, 0, 2.
    EXPECT_EQ(mesh.clusterOrder, (std::vector<int32_t>{3, 1, 0, 2}));
}

// A name is matched by its ending, without regard to case. Digits after the entry are passed over,
// as in Rock12, but letters are not, so Rocky gets no flags. A double underscore stands for the
// colon of a material name.
TEST_F(XSIMeshTest, ClusterNamesSetFlags)
{
    struct Case
    {
        const char* name;
        uint8_t flags;
        // Null means that the case makes no claim about the log.
        const char* message;
    };
    const Case cases[] = {
        {"Skin_ArmL_01", 64, "XSI Cluster has special material Skin_ArmL_01."},
        {"Foot_LegR", 67, "XSI Cluster has special material Foot_LegR."},
        {"Rock12", 3, "XSI Cluster[Rock12] has material rock"},
        {"Ice__WET", 2, "XSI Cluster[Ice__WET] has material ice:wet"},
        {"Body_MirrorNormalMap", 0x80, nullptr},
        {"Eyes_MirrorNormalMap", 0x80 | 69, "XSI Cluster has special material Eyes_MirrorNormalMap."},
        {"Rocky", 0, nullptr},
    };
    for (const Case& c : cases)
    {
        CXSICluster cluster;
        cluster.SetFlagsFromName(c.name);
        EXPECT_EQ(cluster.flags, c.flags) << c.name;
        if (c.message)
        {
            EXPECT_NE(Log().find(c.message), std::string::npos) << c.name;
        }
    }
    CXSICluster cluster;
    // The entry stands after 1100 other characters, so it would be found only if the whole name
    // were examined.
    cluster.SetFlagsFromName((std::string(1100, 'x') + "rock").c_str());
    EXPECT_EQ(cluster.flags, 0) << "the cut name no longer ends with the entry";
    // The console cuts the long line; its start names the cluster.
    EXPECT_NE(Log().find("XSI Cluster[xxxxxxxxxx"), std::string::npos);
}

// Damage costs the cluster or stream it is in, not the mesh: Read still succeeds, the log names
// the reason, and sound clusters beside the damaged one keep their triangles.
TEST_F(XSIMeshTest, DamagedClustersAndStreamsAreLeftOut)
{
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Lists good;
    good.positions = {0, 1, 2};
    Lists outside;
    outside.positions = {0, 1, 7};
    Lists badNormal;
    badNormal.positions = {0, 1, 2};
    // The case that uses this list has a single normal, so index 0 is valid and 4 is not.
    badNormal.normals = {0, 0, 4};
    Lists twoCorners;
    // The polygon sizes 2 and 3 split this into 0, 1 and 0, 1, 2. The second polygon is sound, but
    // the case expects 1 triangle, the one from the good cluster, so a bad polygon removes its
    // whole cluster.
    twoCorners.positions = {0, 1, 0, 1, 2};
    // Indexed positions replace entries of an earlier shape. This shape is the first, so both
    // entries are skipped, no positions remain, and even the good cluster has nothing to refer to.
    const std::string indexedShape = "  SI_Shape SHP {\n 1,\n \"INDEXED\",\n 2,\n \"POSITION\",\n"
                                     " 0, 1.0, 2.0, 3.0,\n 1, 1.0, 2.0, 3.0,\n }\n";
    // The positions come before the refused UV set and must survive it, so the cluster still gives
    // its triangle.
    const std::string hugeSet = "  SI_Shape SHP {\n 2,\n \"ORDERED\",\n 3,\n \"POSITION\",\n" +
                                Numbers(positions) +
                                " 1,\n \"TEX_COORD_UV300\",\n \"big\",\n 0.5, 0.5,\n }\n";
    struct Case
    {
        const char* what;
        std::string text;
        int32_t triangles;
        const char* message;
    };
    const Case cases[] = {
        {"position outside",
         Mesh("M", Shape(positions, {0, 0, 1}), Triangles("x", "m", outside) + Triangles("g", "m", good)), 1,
         "uses index 7 outside its positions"},
        {"normal outside", Mesh("M", Shape(positions, {0, 0, 1}), Triangles("x", "m", badNormal)), 0,
         "uses index 4 outside its normals"},
        {"polygon of two corners",
         Mesh("M", Shape(positions, {}), Polygons("p", "m", {2, 3}, twoCorners) + Triangles("g", "m", good)),
         1, "has a polygon of 2 corners"},
        {"indexed base shape", Mesh("M", indexedShape, Triangles("g", "m", good)), 0,
         "2 indexed positions outside its 0 positions were skipped"},
        {"UV set 300", Mesh("M", hugeSet, Triangles("g", "m", good)), 1, "UV set 300 is outside 0 to 255"},
        {"negative count",
         Mesh("M", Shape(positions, {}),
              "  SI_TriangleList n {\n -4,\n \"POSITION\",\n \"m\",\n 0, 1, 2,\n }\n" +
                  Triangles("g", "m", good)),
         1, "XSI Cluster with -4 triangles is left out"},
    };
    for (const Case& c : cases)
    {
        CXSIMesh mesh;
        EXPECT_TRUE(ReadMesh(c.text, mesh)) << c.what;
        EXPECT_EQ(mesh.GetTriangleCount(), c.triangles) << c.what;
        EXPECT_NE(Log().find(c.message), std::string::npos) << c.what << "\n" << Log();
        // Whatever was left out, the indices that remain must lie below the vertex count, since a
        // gap in the numbering would make them point past the end.
        for (int32_t i = 0; i < mesh.GetTriangleCount() * 3; ++i)
            EXPECT_LT(mesh.GetTriangles()[i], mesh.GetVertexCount()) << c.what;
    }
}

TEST_F(XSIMeshTest, TransformMovesPositionsAndTurnsNormals)
{
    const std::vector<float> positions = {1, 2, 3};
    CXSIMesh mesh;
    // The mesh has no clusters, because Transform is checked on the shape's own positions and
    // normals and not on built vertices.
    ASSERT_TRUE(ReadMesh(Mesh("M", Shape(positions, {1, 0, 0}), ""), mesh));
    Matrix m = Matrix::IDENTITY;
    // Rotation of x onto y, then a translation.
    m.m[0][0] = 0.0f;
    // The 2 stretches as well as turns, so a normal that was scaled back to length 1 would show.
    m.m[0][1] = 2.0f;
    m.m[1][0] = -1.0f;
    m.m[1][1] = 0.0f;
    m.m[3][0] = 10.0f;
    mesh.Transform(m);
    // Points are rows multiplied from the left: x becomes 1 * 0 + 2 * -1 + 10 = 8 and y becomes 1
    // * 2 + 2 * 0 = 2.
    EXPECT_EQ(mesh.shape.positions[0].x, 8.0f);
    EXPECT_EQ(mesh.shape.positions[0].y, 2.0f);
    EXPECT_EQ(mesh.shape.positions[0].z, 3.0f);
    // The normal (1, 0, 0) becomes (0, 2, 0). The translation of 10 must not reach it, as it is a
    // direction.
    EXPECT_EQ(mesh.shape.normals[0], 0.0f);
    EXPECT_EQ(mesh.shape.normals[1], 2.0f) << "normals are not normalised again";
}

// The fast merge has to give the same numbering as a plain search through the earlier vertices, so
// both run over the same 9000 corners and their index lists are compared whole.
TEST_F(XSIMeshTest, HashedMergeTakesTheFirstEqualVertexAsAWalkWould)
{
    AddMaterial("Wood", "wood.pic");
    // A pool of positions where pairs differ only in the sign of a zero (positions i and
    // i + 7 of each block of 14), a few normals and UV pairs, and many corners drawn from
    // them, so most corners repeat an earlier vertex.
    std::vector<float> positions;
    // Index i and i + 7 share x and z but differ in parity, which picks the sign of the zero. The
    // 40 positions are thus 21 different points when compared as floats.
    for (int32_t i = 0; i < 40; ++i)
        positions.insert(positions.end(), {float(i % 7), i % 2 ? -0.0f : 0.0f, float(i / 14)});
    const std::vector<float> normals = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    const std::vector<UVSet> sets = {{0, "uv", {0, 0, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, 1, 1}}};
    Lists lists;
    // A fixed start value gives the same corners on every run, so a failure can be repeated.
    uint32_t seed = 11;
    auto next = [&seed](uint32_t range)
    {
        // The unsigned arithmetic wraps at 32 bits by definition. The low 8 bits are dropped below
        // because the low bits of such a generator repeat after a short cycle.
        seed = seed * 1664525u + 1013904223u;
        return int32_t((seed >> 8) % range);
    };
    std::vector<int32_t> uvs;
    for (int32_t i = 0; i < 3000 * 3; ++i)
    {
        lists.positions.push_back(next(40));
        lists.normals.push_back(next(3));
        uvs.push_back(next(5));
    }
    lists.uvs = {{0, uvs}};
    CXSIMesh mesh;
    ASSERT_TRUE(ReadMesh(Mesh("MSH", Shape(positions, normals, sets), Triangles("t", "Wood", lists)), mesh));

    // The reference: each corner compared with every earlier vertex in order, field by
    // field as floats (0 equals -0); and the count a bitwise comparison would give.
    std::vector<std::array<float, 8>> walk;
    std::set<std::array<uint32_t, 8>> bitwise;
    std::vector<int32_t> expected;
    for (size_t c = 0; c < lists.positions.size(); ++c)
    {
        // The order is position, normal, then texture UV. The text has no lightmap set, so these
        // eight values are all that can tell two corners apart.
        const float fields[8] = {positions[size_t(lists.positions[c]) * 3],
                                 positions[size_t(lists.positions[c]) * 3 + 1],
                                 positions[size_t(lists.positions[c]) * 3 + 2],
                                 normals[size_t(lists.normals[c]) * 3],
                                 normals[size_t(lists.normals[c]) * 3 + 1],
                                 normals[size_t(lists.normals[c]) * 3 + 2],
                                 sets[0].values[size_t(uvs[c]) * 2],
                                 sets[0].values[size_t(uvs[c]) * 2 + 1]};
        std::array<float, 8> key;
        std::copy(fields, fields + 8, key.begin());
        std::array<uint32_t, 8> bits;
        // Copying the bytes keeps the sign of a zero, which a comparison of floats ignores.
        std::memcpy(bits.data(), fields, sizeof(fields));
        bitwise.insert(bits);
        size_t found = 0;
        // Comparing the arrays compares floats, so 0 and -0 are equal here. If nothing matches,
        // found ends at the old size, which is the index the new entry gets.
        while (found < walk.size() && walk[found] != key)
            ++found;
        if (found == walk.size())
            walk.push_back(key);
        expected.push_back(int32_t(found));
    }
    ASSERT_EQ(mesh.GetVertexCount(), int32_t(walk.size()));
    // This also guards the test data: without corners that differ just in a zero's sign, the two
    // counts would be equal and the case would go untested.
    EXPECT_LT(walk.size(), bitwise.size()) << "0 and -0 make one vertex";
    EXPECT_EQ(std::vector<int32_t>(mesh.GetTriangles(), mesh.GetTriangles() + expected.size()), expected);
}
