// The ".xbn" mesh cache: round trips of every field, the versions read, game mode, the
// surface remap, refusal of damaged files, the cache path, the replacing write and the
// release and restore of vertex data.
#include "tests/mesh/geometry/MeshGeometryFixture.h"

#include "tests/files/ZipFixture.h"

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace meshcachetest
{
// Overwrites four bytes in place, so at + 4 must not pass the end of the string. The copy goes
// through memcpy because the offsets need not be aligned.
void PutInt(std::string& bytes, size_t at, int32_t value)
{
    std::memcpy(&bytes[at], &value, 4);
}

// Appends the raw bytes of the value in host byte order. T is deduced from the argument, so the
// caller's cast fixes the field width: int32_t(0) adds four bytes, uint8_t(0) adds one.
template <typename T> void Append(std::string& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

// Writes a name as a 32-bit length followed by its characters without a terminator, so an empty
// name is just four zero bytes.
void AppendName(std::string& bytes, const char* name)
{
    Append(bytes, int32_t(std::strlen(name)));
    bytes += name;
}
} // namespace meshcachetest

using namespace meshcachetest;

using MeshGeometryCacheTest = MeshGeometryFixture;

// Compares field by field first, then writes the geometry that was read and compares the two
// files, which also catches a field the comparison passes over.
TEST_F(MeshGeometryCacheTest, EveryFieldRoundTripsAndRewritesTheSameBytes)
{
    CMeshGeometry sample;
    BuildSample(sample);
    ASSERT_TRUE(sample.WriteXBN(Path("sample.xbn").c_str()));
    EXPECT_NE(Log().find("Compressing mesh to XBN '" + Path("sample.xbn") + "'"), std::string::npos);

    CMeshGeometry read;
    ASSERT_TRUE(read.ReadXBN(Path("sample.xbn").c_str()));
    ExpectSameGeometry(sample, read);
    EXPECT_EQ(read.GetSourceKind(), CMeshGeometry::kSourceXsi);
    EXPECT_EQ(read.GetVertexBlockOffset(), sample.GetVertexBlockOffset());
    EXPECT_EQ(read.GetMaterials()->boneCount, 1);
    EXPECT_EQ(ShaderName(read.GetMaterials()->GetStandardShaderDefinition()), ShaderNameOf(1));
    EXPECT_EQ(ShaderName(read.GetMaterials()->GetAdvancedShaderDefinition()), ShaderNameOf(2));
    EXPECT_EQ(read.GetMaterials()->GetNext()->GetAdvancedShaderDefinition(), nullptr);
    EXPECT_EQ(read.GetMaterials()->registered, 1);
    // The box of the vertices, also copied into the collision and query boxes.
    EXPECT_EQ(read.GetBoundingBox().max.x, 10.0f);
    EXPECT_EQ(read.GetBoundingBox().max.z, 2.0f);
    EXPECT_EQ(read.GetCollisionBox().max.y, read.GetBoundingBox().max.y);

    ASSERT_TRUE(read.WriteXBN(Path("again.xbn").c_str()));
    EXPECT_EQ(ReadFileBytes(Path("sample.xbn")), ReadFileBytes(Path("again.xbn")));
}

// A null name is stored as length 0 and must come back as null, not as an empty string. Missing
// surfaces come back as null in the same way.
TEST_F(MeshGeometryCacheTest, NamelessGeometryWithoutSurfacesWritesEmptyFields)
{
    CMeshGeometry sample;
    BuildSample(sample);
    sample.SetName(nullptr);
    // make_unique zeroes the six indices, so both triangles name vertex 0 and stay within the
    // vertex range that the reader checks.
    sample.SetTriangles(2, std::make_unique<uint16_t[]>(6), nullptr);
    ASSERT_TRUE(sample.WriteXBN(Path("plain.xbn").c_str()));
    const std::string bytes = ReadFileBytes(Path("plain.xbn"));
    int32_t nameLength = -1;
    // The name length sits right after the four-byte version.
    std::memcpy(&nameLength, bytes.data() + 4, 4);
    EXPECT_EQ(nameLength, 0);
    CMeshGeometry read;
    ASSERT_TRUE(read.ReadXBN(Path("plain.xbn").c_str()));
    EXPECT_EQ(read.GetName(), nullptr);
    EXPECT_EQ(read.GetTriangleSurfaces(), nullptr);
}

TEST_F(MeshGeometryCacheTest, OtherVersionsAreSkippedAndVersion16ComputesBoneCounts)
{
    CMeshGeometry sample;
    BuildSample(sample);
    ASSERT_TRUE(sample.WriteXBN(Path("sample.xbn").c_str()));
    std::string bytes = ReadFileBytes(Path("sample.xbn"));
    for (int32_t version : {15, 18})
    {
        CMeshGeometry held;
        BuildSample(held);
        // The version is the first field, and the rest of the file stays as written, so the
        // version alone causes the refusal. The held geometry must survive it unchanged.
        PutInt(bytes, 0, version);
        WriteFileBytes(Path("other.xbn"), bytes);
        EXPECT_FALSE(held.ReadXBN(Path("other.xbn").c_str())) << version;
        ExpectSameGeometry(sample, held);
    }
    EXPECT_EQ(CountOf(Log(), "Old XBN version found. Skipping..."), 2u);

    // One skinned triangle over one bone, its material record without a bone count.
    std::string old;
    Append(old, int32_t(16));
    AppendName(old, "");
    // Three vertices, one triangle, one node and one material. The data appended below has to
    // match these counts.
    for (int32_t count : {3, 1, 1, 1})
        Append(old, count);
    // A zero flag means no lightmap coordinates, so the triangle indices follow the vertices
    // directly.
    Append(old, uint8_t(0));
    for (int32_t v = 0; v < 3; ++v)
    {
        // The points (0,0), (1,1) and (2,4) do not lie on one line, so the triangle has an area.
        const CMeshGeometryVertex vertex = {float(v), float(v * v), 1, 0, 0, 1, 0, 0};
        Append(old, vertex);
    }
    for (uint16_t index : {0, 1, 2})
        Append(old, index);
    // The surface count follows the indices. Zero means that no surface bytes are stored.
    Append(old, int32_t(0));
    Append(old, int32_t(0));
    Append(old, uint8_t(MESH_NODE_SKIN_BONE));
    AppendName(old, "Bone");
    Append(old, uint8_t(255));
    for (int32_t m = 0; m < 3; ++m)
        Append(old, Matrix::IDENTITY);
    Append(old, uint8_t(0));
    Append(old, uint8_t(0));
    AppendName(old, "m.tga");
    Append(old, int32_t(1));
    Append(old, uint8_t(0));
    Append(old, int32_t(1));
    AppendName(old, "");
    AppendName(old, "");
    // An influence word keeps its weight in the upper 24 bits and its bone in the low 8. 16777215
    // is the largest 24-bit value, so each vertex hangs with full weight on bone 0.
    Append(old, int32_t(3));
    for (int32_t i = 0; i < 3; ++i)
        Append(old, uint32_t(16777215u << 8));
    // One span per vertex: the low 24 bits give the first influence, the top 8 bits the number of
    // influences. Vertex 2 becomes 2 | (1 << 24), one influence starting at index 2.
    Append(old, int32_t(3));
    for (uint32_t v = 0; v < 3; ++v)
        Append(old, uint32_t(v | (1u << 24)));
    Append(old, int32_t(1));
    Append(old, int32_t(0));
    Append(old, int32_t(0));
    WriteFileBytes(Path("old.xbn"), old);
    CMeshGeometry read;
    ASSERT_TRUE(read.ReadXBN(Path("old.xbn").c_str()));
    // The count is not in the file but worked out on reading: all three influences name bone 0,
    // which makes one distinct bone.
    EXPECT_EQ(read.GetMaterials()->boneCount, 1);
    EXPECT_STREQ(read.GetNodes()[0].GetName(), "Bone");
}

TEST_F(MeshGeometryCacheTest, GameModeSkipsEdgesAndBoxesAndRestoresReleasedData)
{
    CMeshGeometry sample;
    BuildSample(sample);
    // SaveXBN takes the path of the source and puts the cache beside it as mesh.xbn.
    // RestoreVertexData below also takes the source path, while ReadXBN takes that of the cache
    // itself.
    ASSERT_TRUE(sample.SaveXBN(Path("mesh.xsi").c_str()));
    // Game mode starts only after the sample is built and saved, so the file does hold edges, and
    // their absence below comes from the read.
    StartLog(ENGINE_LOCAL_GAME);
    CMeshGeometry read;
    ASSERT_TRUE(read.ReadXBN(Path("mesh.xbn").c_str()));
    EXPECT_EQ(read.GetEdgeCount(), 0);
    EXPECT_GT(sample.GetEdgeCount(), 0);
    EXPECT_EQ(read.GetCollisionBoxes(), nullptr);
    // The last argument leaves out what game mode does not load. A full comparison would fail on
    // the edge counts checked above.
    ExpectSameGeometry(sample, read, false);

    read.ReleaseVertexData(true, true);
    EXPECT_TRUE(read.IsVertexDataReleased());
    EXPECT_EQ(read.GetVertices(), nullptr);
    EXPECT_EQ(read.GetLightmapCoordinates(), nullptr);
    EXPECT_EQ(read.GetTriangles(), nullptr);
    EXPECT_EQ(read.GetPositions(), nullptr);
    ASSERT_TRUE(read.RestoreVertexData(Path("mesh.xsi").c_str()));
    EXPECT_FALSE(read.IsVertexDataReleased());
    ExpectSameGeometry(sample, read, false);

    // Releasing the vertices alone keeps their positions.
    read.ReleaseVertexData(true, false);
    int32_t stride = 0;
    // With the vertices gone, the positions come from a packed copy of three floats each, hence a
    // stride of 12 bytes instead of the 32 of a full vertex. positions[3] is therefore the x of
    // the second vertex.
    const float* positions = read.GetPositionArray(stride);
    ASSERT_NE(positions, nullptr);
    EXPECT_EQ(stride, 12);
    EXPECT_EQ(positions[3], 10.0f);
    ASSERT_TRUE(read.RestoreVertexData(Path("mesh.xsi").c_str()));
    // The packed copy is dropped once the full vertices are back.
    EXPECT_EQ(read.GetPositions(), nullptr);
    ExpectSameGeometry(sample, read, false);
}

TEST_F(MeshGeometryCacheTest, RestoreWithoutItsCacheKeepsTheDataReleased)
{
    CMeshGeometry sample;
    BuildSample(sample);
    ASSERT_TRUE(sample.SaveXBN(Path("mesh.xsi").c_str()));
    StartLog(ENGINE_LOCAL_GAME);
    CMeshGeometry read;
    ASSERT_TRUE(read.ReadXBN(Path("mesh.xbn").c_str()));
    read.ReleaseVertexData(true, true);
    std::filesystem::remove(Path("mesh.xbn"));
    // The data can only come back from the cache file, so the restore fails. The geometry must go
    // on reporting itself as released, since its pointers are still null.
    EXPECT_FALSE(read.RestoreVertexData(Path("mesh.xsi").c_str()));
    EXPECT_TRUE(read.IsVertexDataReleased());
    EXPECT_EQ(read.GetVertices(), nullptr);
    // Outside game mode nothing is released.
    StartLog(ENGINE_LOCAL_EDITOR);
    sample.ReleaseVertexData(true, true);
    EXPECT_FALSE(sample.IsVertexDataReleased());
    EXPECT_NE(sample.GetVertices(), nullptr);
}

// The low seven bits of a surface byte hold the material's list index plus one, with 0 for none,
// and bit 7 is a separate flag. In the first case 0x85 is "snow" at index 4 with the flag set; on
// reading, "snow" is at index 6, which gives 0x87.
TEST_F(MeshGeometryCacheTest, SurfaceBytesFollowTheirMaterialsNamesThroughOneTable)
{
    // The material list in force when writing, the bytes written, the list in force when reading,
    // and the bytes expected then.
    struct Case
    {
        std::vector<std::string> atWrite;
        std::vector<uint8_t> bytes;
        std::vector<std::string> atRead;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        // Stored as 4, now at 6; a name the list no longer knows becomes none, bit 7 kept.
        {{"a", "mud", "c", "d", "snow"},
         {0x05, 0x85, 0x02, 0x82},
         {"a", "b", "c", "d", "e", "f", "snow"},
         {0x07, 0x87, 0x00, 0x80}},
        // 0 -> 1 and 1 -> 2 do not chain into 0 -> 2.
        {{"a", "b"}, {0x01, 0x02, 0x82}, {"z", "a", "b"}, {0x02, 0x03, 0x83}},
        // Values outside 1..63 are kept.
        {{"a"}, {0x00, 0x80, 0x40}, {"b", "a"}, {0x00, 0x80, 0x40}},
    };
    for (const Case& c : cases)
    {
        CMeshGeometry sample;
        BuildSample(sample);
        const int32_t count = int32_t(c.bytes.size());
        sample.AllocateVertices(3, false);
        // 96 bytes are three vertices of 32. Setting one x and one y afterwards gives the corners
        // (0,0), (1,0) and (0,1).
        std::memset(static_cast<void*>(sample.GetVertices()), 0, 96);
        sample.GetVertices()[1].x = 1.0f;
        sample.GetVertices()[2].y = 1.0f;
        auto triangles = std::make_unique<uint16_t[]>(size_t(count) * 3);
        auto surfaces = std::make_unique<uint8_t[]>(size_t(count));
        // One triangle per surface byte. They may all share the same three corners, as only their
        // surfaces are compared.
        for (int32_t t = 0; t < count; ++t)
        {
            triangles[t * 3] = 0;
            triangles[t * 3 + 1] = 1;
            triangles[t * 3 + 2] = 2;
            surfaces[t] = c.bytes[size_t(t)];
        }
        sample.SetTriangles(count, std::move(triangles), std::move(surfaces));
        // Influences, nodes and edges of the sample belong to the vertices just replaced. Emptying
        // them keeps the file consistent, so the read is not refused for a reason other than
        // surfaces.
        sample.SetInfluences(0, nullptr, nullptr, 0);
        sample.SetNodes(0, nullptr);
        sample.SetEdges(0, nullptr);
        // Material ends may neither descend nor pass the triangle count. The first material is
        // left empty at 0 and the second takes all triangles up to count.
        sample.GetMaterials()->GetNext()->endTriangle = count;
        sample.GetMaterials()->endTriangle = 0;
        SetEnvironmentMaterials(c.atWrite);
        ASSERT_TRUE(sample.WriteXBN(Path("surfaces.xbn").c_str()));
        // The list has to change between the write and the read: the write records names from the
        // old list, and the read looks them up in the new one.
        SetEnvironmentMaterials(c.atRead);
        CMeshGeometry read;
        ASSERT_TRUE(read.ReadXBN(Path("surfaces.xbn").c_str()));
        ASSERT_NE(read.GetTriangleSurfaces(), nullptr);
        for (int32_t t = 0; t < count; ++t)
            EXPECT_EQ(read.GetTriangleSurfaces()[t], c.expected[size_t(t)]) << "byte " << t;
    }
}

TEST_F(MeshGeometryCacheTest, DamagedCachesAreRefusedAndChangeNothing)
{
    CMeshGeometry sample;
    BuildSample(sample);
    ASSERT_TRUE(sample.WriteXBN(Path("sample.xbn").c_str()));
    const std::string good = ReadFileBytes(Path("sample.xbn"));
    CMeshGeometry held;
    BuildSample(held);
    // Truncations throughout the file, and each of the last bytes.
    for (size_t length = 4; length < good.size(); length += length + 16 < good.size() ? 3 : 1)
    {
        // The length grows by three until 16 bytes before the end, then by one, so each of the
        // last cuts is tried. Starting at 4 keeps the version whole, so the refusal does not come
        // from the version check.
        WriteFileBytes(Path("cut.xbn"), good.substr(0, length));
        ASSERT_FALSE(held.ReadXBN(Path("cut.xbn").c_str())) << length;
    }
    ExpectSameGeometry(sample, held);

    // Offsets inside the sample's file: version, name (4 + 6), counts, flag, vertices,
    // lightmap coordinates, then the triangles.
    const size_t counts = 4 + 4 + 6;
    // The sample has four vertices of 32 bytes and four lightmap pairs of 8, which puts counts at
    // 14 and triangles at 191. Any change to the sample's name or vertex count moves these
    // offsets.
    const size_t triangles = counts + 16 + 1 + 4 * 32 + 4 * 8;
    struct Patch
    {
        const char* what;
        size_t at;
        std::string bytes;
    };
    auto int32Bytes = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // Adding 8 to counts reaches the third count, the nodes. Adding 12 to triangles passes two
    // triangles of three 16-bit indices and reaches the surface count. The index patch gives its
    // length of 2 explicitly, since its zero byte would otherwise end the string early.
    const Patch patches[] = {
        {"name longer than its buffer", 4, int32Bytes(300)},
        {"negative vertex count", counts, int32Bytes(-1)},
        {"vertex count beyond the file", counts, int32Bytes(1000000)},
        {"too many nodes", counts + 8, int32Bytes(257)},
        {"triangle index past the vertices", triangles, std::string("\x09\x00", 2)},
        {"surface count other than the triangle count", triangles + 12, int32Bytes(1)},
    };
    for (const Patch& patch : patches)
    {
        // Each patch starts from the good bytes and replaces as many as it brings, so exactly one
        // field is wrong and nothing after it shifts.
        std::string bytes = good;
        bytes.replace(patch.at, patch.bytes.size(), patch.bytes);
        WriteFileBytes(Path("bad.xbn"), bytes);
        EXPECT_FALSE(held.ReadXBN(Path("bad.xbn").c_str())) << patch.what;
    }
    ExpectSameGeometry(sample, held);
    EXPECT_NE(Log().find("is damaged"), std::string::npos);
}

// The writer stores these contradictions without complaint, so it is the reader that has to find
// them.
TEST_F(MeshGeometryCacheTest, NodesAndMaterialsThatContradictTheirArraysAreRefused)
{
    struct Case
    {
        const char* what;
        std::function<void(CMeshGeometry&)> spoil;
    };
    // The sample has two triangles, so an end of 3 is one too many. The span 3 | (2 << 24) makes
    // the fourth vertex use influences 3 and 4, of which the last does not exist.
    const Case cases[] = {
        {"parent after its node", [](CMeshGeometry& g) { g.GetNodes()[1].parentIndex = 2; }},
        {"material ends descending",
         [](CMeshGeometry& g)
         {
             g.GetMaterials()->endTriangle = 2;
             g.GetMaterials()->GetNext()->endTriangle = 1;
         }},
        {"material end past the triangles",
         [](CMeshGeometry& g) { g.GetMaterials()->GetNext()->endTriangle = 3; }},
        {"palette index past the palette", [](CMeshGeometry& g) { g.GetNodes()[2].paletteIndex = 4; }},
        {"span past the influences",
         [](CMeshGeometry& g) { const_cast<uint32_t*>(g.GetSpans())[3] = 3u | (2u << 24); }},
    };
    for (const Case& c : cases)
    {
        CMeshGeometry spoiled;
        BuildSample(spoiled);
        c.spoil(spoiled);
        ASSERT_TRUE(spoiled.WriteXBN(Path("spoiled.xbn").c_str()));
        CMeshGeometry held;
        EXPECT_FALSE(held.ReadXBN(Path("spoiled.xbn").c_str())) << c.what;
        // The geometry was empty before the read, so null vertices show that nothing was taken
        // over from the refused file.
        EXPECT_EQ(held.GetVertices(), nullptr) << c.what;
    }
}

TEST_F(MeshGeometryCacheTest, OneBadEntryAnywhereInLongInfluenceArraysIsRefused)
{
    // 1001 vertices of four influences over a palette of three: the checks go through the
    // arrays many words a step, so one bone past the palette or one span past the words is
    // planted at the start, at and around step edges, in the middle and at the very end.
    constexpr int32_t kVertices = 1001;
    constexpr uint32_t kInfluences = 4 * kVertices;
    auto build = [](CMeshGeometry& g)
    {
        BuildSample(g);
        auto influences = std::make_unique<uint32_t[]>(kInfluences);
        auto spans = std::make_unique<uint32_t[]>(kVertices);
        for (uint32_t v = 0; v < uint32_t(kVertices); ++v)
        {
            // The product binds before the |, so vertex 1000 starts at influence 4000 and its four
            // entries end at 4003, the last of the 4004.
            spans[v] = 4 * v | (4u << 24);
            for (uint32_t i = 0; i < 4; ++i)
                influences[4 * v + i] = (4194304u << 8) | ((v + i) % 3);
        }
        g.AllocateVertices(kVertices, false);
        for (int32_t v = 0; v < kVertices; ++v)
            g.GetVertices()[v] = {float(v), 1.0f, 2.0f, 0, 0, 1, 0, 0};
        // The last argument enlarges the palette to three entries, and the two lines below assign
        // entries 1 and 2 to nodes.
        g.SetInfluences(int32_t(kInfluences), std::move(influences), std::move(spans), 3);
        g.GetNodes()[0].paletteIndex = 1;
        g.GetNodes()[2].paletteIndex = 2;
    };
    CMeshGeometry good;
    build(good);
    ASSERT_TRUE(good.WriteXBN(Path("long.xbn").c_str()));
    CMeshGeometry read;
    ASSERT_TRUE(read.ReadXBN(Path("long.xbn").c_str()));
    EXPECT_EQ(read.GetInfluenceCount(), int32_t(kInfluences));
    // Recomputes the box from the vertices in memory, to compare it with the one the read
    // produced.
    good.UpdateBoundingBox();
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        EXPECT_EQ(read.GetBoundingBox().min[axis], good.GetBoundingBox().min[axis]) << axis;
        EXPECT_EQ(read.GetBoundingBox().max[axis], good.GetBoundingBox().max[axis]) << axis;
    }
    // x runs from 0 to 1000, so this rules out that the boxes above matched only because both were
    // empty.
    EXPECT_GT(read.GetBoundingBox().max.x, read.GetBoundingBox().min.x + 500.0f);

    // Chooses the array to spoil and the index of the word in it.
    struct Case
    {
        bool span;
        uint32_t at;
    };
    const Case cases[] = {
        {false, 0},    {false, 3},    {false, 5},    {false, 10},   {false, 15},
        {false, 16},   {false, 17},   {false, 2001}, {false, 2006}, {false, 3999},
        {false, 4000}, {false, 4003}, {true, 0},     {true, 3},     {true, 4},
        {true, 7},     {true, 500},   {true, 999},   {true, 1000},
    };
    for (const Case& c : cases)
    {
        CMeshGeometry spoiled;
        build(spoiled);
        // The bad span starts at 4001 and takes four influences, so it ends at 4004, one past the
        // last. For an influence, OR with 3 turns bone 0, 1 or 2 into 3, the first index past the
        // palette, and leaves the weight alone.
        if (c.span)
            const_cast<uint32_t*>(spoiled.GetSpans())[c.at] = (kInfluences - 3) | (4u << 24);
        else
            const_cast<uint32_t*>(spoiled.GetInfluences())[c.at] |= 3u;
        ASSERT_TRUE(spoiled.WriteXBN(Path("spoiled.xbn").c_str()));
        CMeshGeometry held;
        EXPECT_FALSE(held.ReadXBN(Path("spoiled.xbn").c_str())) << (c.span ? "span " : "influence ") << c.at;
    }
}

// Whatever follows the last dot of the last component is replaced, not just "xsi", and a component
// without a dot gets the extension appended. Both slashes separate components, so a dot in a
// folder name is left alone.
TEST_F(MeshGeometryCacheTest, CachePathReplacesOnlyTheLastComponentsExtension)
{
    struct Case
    {
        const char* source;
        const char* cache;
    };
    const Case cases[] = {
        {"models\\hero.xsi", "models\\hero.xbn"}, {"models.xsi\\hero.xsi", "models.xsi\\hero.xbn"},
        {"a.xsi/b/hero", "a.xsi/b/hero.xbn"},     {"hero.XSI", "hero.xbn"},
        {"scene.xsi.Hero", "scene.xsi.xbn"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeMeshCachePath(c.source), c.cache) << c.source;

    std::filesystem::create_directories(m_root / "set.xsi");
    CMeshGeometry sample;
    BuildSample(sample);
    ASSERT_TRUE(sample.SaveXBN(Path("set.xsi/hero.xsi").c_str()));
    EXPECT_TRUE(std::filesystem::exists(m_root / "set.xsi" / "hero.xbn"));
    // This file would appear if the folder's own extension were replaced.
    EXPECT_FALSE(std::filesystem::exists(m_root / "set.xbn"));
}

TEST_F(MeshGeometryCacheTest, FailedWritesLeaveNoFileAndAreLogged)
{
    CMeshGeometry sample;
    BuildSample(sample);
    // A folder that does not exist, and a read-only one.
    EXPECT_FALSE(sample.WriteXBN(Path("missing/mesh.xbn").c_str()));
    std::filesystem::create_directories(m_root / "locked");
    WriteFileBytes(m_root / "locked" / "mesh.xbn", "old");
    chmod((m_root / "locked").c_str(), 0555);
    // The result is kept instead of checked here, so that the folder is writable again before any
    // expectation runs and can be cleaned up.
    const bool refused = !sample.WriteXBN(Path("locked/mesh.xbn").c_str());
    chmod((m_root / "locked").c_str(), 0755);
    // Root may write despite the folder's mode, so the refusal can only be expected for other
    // users.
    if (geteuid() != 0)
    {
        EXPECT_TRUE(refused);
        EXPECT_EQ(ReadFileBytes(m_root / "locked" / "mesh.xbn"), "old");
        // Only the old file may be left in the folder. Its own mode was not changed, so the
        // refusal comes from the folder, where the writer needs to create a new entry.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_root / "locked"),
                                std::filesystem::directory_iterator()),
                  1);
    }
    EXPECT_NE(Log().find("could not be written"), std::string::npos);

    // An archive mount has no folder to write into.
    ASSERT_TRUE(zipfixture::WriteArchive(Path("meshes.zip"), {{"mesh.xsi", "scene"}}));
    ASSERT_TRUE(gFileSystem.MountArchive("meshcachetest", Path("meshes.zip").c_str()));
    EXPECT_FALSE(sample.WriteXBN("meshcachetest\\mesh.xbn"));
    gFileSystem.UnmountArchive("meshcachetest");
    EXPECT_NE(Log().find("cannot be written there"), std::string::npos);
}

TEST_F(MeshGeometryCacheTest, JntKlataStandsInForLufaAsTheReferenceNode)
{
    CMeshGeometry sample;
    BuildSample(sample);
    sample.GetNodes()[2].SetName("jnt_klata");
    sample.GetNodes()[2].localMatrix = Translation(1.0f, 2.0f, 0.0f);
    ASSERT_TRUE(sample.WriteXBN(Path("klata.xbn").c_str()));
    CMeshGeometry read;
    ASSERT_TRUE(read.ReadXBN(Path("klata.xbn").c_str()));
    EXPECT_EQ(read.GetSpecialNode(3), 2);
    ASSERT_NE(read.GetSpecialMatrix(3), nullptr);
    // The low four bits of typeBits hold the kind of node, which becomes special because of the
    // name.
    EXPECT_EQ(read.GetNodes()[2].typeBits & 0x0F, MESH_NODE_SPECIAL);
    // Global position of the node: its own (1, 2, 0) under Bone (0, 1, 0) under Root.
    EXPECT_FLOAT_EQ(read.GetSpecialMatrix(3)->m[3][1], 3.0f);
    EXPECT_EQ(read.GetSpecialNode(0), CMeshGeometry::kNoSpecialNode);

    CBoundingBox box;
    CBoundingBox relative;
    read.ComputeBoundingBox(read.GetVertices(), box, relative);
    // The relative box is the plain box minus the reference node's position (1, 3, 0): x from 0 to
    // 10 becomes -1 to 9, and the lowest y goes from 0 to -3.
    EXPECT_FLOAT_EQ(relative.min.x, -1.0f);
    EXPECT_FLOAT_EQ(relative.min.y, -3.0f);
    EXPECT_FLOAT_EQ(relative.max.x, 9.0f);
    EXPECT_FLOAT_EQ(box.min.y, 0.0f);

    // With a "lufa" node that one wins.
    sample.GetNodes()[1].SetName("lufa");
    // The search has to run again after a rename. Node 2 is still called "jnt_klata", so both
    // names compete for slot 3.
    sample.FindSpecialNodes();
    EXPECT_EQ(sample.GetSpecialNode(3), 1);
}
