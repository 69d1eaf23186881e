// Mesh template render data: material ranges and their merging, the uploaded vertex count,
// the static, software and hardware skinning decisions with their log lines, the rest pose
// of static skinned meshes, group lookup, and the refusals (no vertices, lost vertices,
// merged groups too large for 16-bit indices).
#include "MeshRenderFixture.h"
#include "TestFiles.h"

#include "mesh/MeshObject.h"
#include "render/PrimitiveRange.h"

// Checks how a mesh template turns its geometry into shader batches, an index buffer and a vertex
// buffer. Each test builds a small geometry with MakeTemplate, runs BuildRenderData and reads the
// outcome from the template, its buffers or the log. The engine mode and the Rendering settings
// are shared globals that steer the build, so a test that depends on them sets them beforehand.
// Some tests go on from there: they rebuild from a mesh cache in a temporary folder, read corners
// through a mesh object, or merge several placed members into one mesh.
class MeshTemplateRenderTest : public MeshRenderFixture
{
};

// Kinds 0 and 6 add no triangles, although the geometry has eight vertices and four triangles. The
// default group and an index buffer with zero indices are still made, unlike for a mesh without
// vertices, which gets neither.
TEST_F(MeshTemplateRenderTest, HiddenKindsLeaveAnEmptyDefaultGroup)
{
    CMeshTemplate& t = MakeTemplate({MeshTestRun{0}, MeshTestRun{6}});
    t.BuildRenderData();
    ShaderDefsGroup* group = t.FindDefaultShaderDefsGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->batches.empty());
    ASSERT_NE(t.indexBuffer, nullptr);
    EXPECT_EQ(t.indexBuffer->GetCount(), 0);
    EXPECT_EQ(t.uniformBatches, 0);
}

// Runs 0 and 2 agree in kind, texture and shader, so they become one range of 2 * 6 = 12 indices.
// The run between them is pushed back and starts at index 12.
TEST_F(MeshTemplateRenderTest, EqualRangesAroundAThirdMergeIntoOneContiguousBatch)
{
    MeshTestRun a{1, 3};
    MeshTestRun b{1, 7};
    CMeshTemplate& t = MakeTemplate({a, b, a});
    t.BuildRenderData();
    ShaderDefsGroup* group = t.FindDefaultShaderDefsGroup();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->batches.size(), 2u);
    const CPrimitiveRange* merged = group->batches[0]->GetGeometry();
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->GetFirst(), 0);
    EXPECT_EQ(merged->GetElementCount(), 12);
    EXPECT_EQ(group->batches[1]->GetGeometry()->GetFirst(), 12);
    // Merging reorders the indices, not the vertices: the third quad still refers to vertices 8 to
    // 11 while its indices now follow those of the first.
    const uint16_t* indices = t.indexBuffer->GetIndices();
    ASSERT_NE(indices, nullptr);
    // The first and the third quad lie together, the second follows.
    const uint16_t expected[18] = {0, 1, 3, 0, 3, 2, 8, 9, 11, 8, 11, 10, 4, 5, 7, 4, 7, 6};
    for (int32_t i = 0; i < 18; ++i)
        EXPECT_EQ(indices[i], expected[i]) << i;
}

// A mesh's index buffer may hold more than 65,535 indices (its vertices stay below 65,536):
// a range starting past them keeps its whole first index.
TEST_F(MeshTemplateRenderTest, ARangeStartingPastTheSixteenBitIndicesKeepsItsFirstIndex)
{
    // The equal runs merge into one range, so the single run with texture 7 starts exactly where
    // the 66,000 indices end.
    constexpr int32_t kQuads = 11000; // 66,000 indices over 44,000 vertices
    std::vector<MeshTestRun> runs(kQuads, MeshTestRun{1, 3});
    runs.push_back(MeshTestRun{1, 7});
    CMeshTemplate& t = MakeTemplate(runs);
    t.BuildRenderData();
    ShaderDefsGroup* group = t.FindDefaultShaderDefsGroup();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->batches.size(), 2u);
    EXPECT_EQ(group->batches[0]->GetGeometry()->GetElementCount(), kQuads * 6);
    // Cut to 16 bits, 66,000 would become 464 and the second batch would draw triangles of the
    // first.
    EXPECT_EQ(group->batches[1]->GetGeometry()->GetFirst(), kQuads * 6);
    ASSERT_EQ(t.rangeGeometry.size(), 2u);
    EXPECT_EQ(t.rangeGeometry[1]->GetFirst(), kQuads * 6);
}

// The quad uses vertices 0 to 3, so the highest index is 3 and 3 + 1 = 4 of the ten vertices are
// uploaded. The six extra ones stay in the geometry only.
TEST_F(MeshTemplateRenderTest, OnlyVerticesUpToTheHighestIndexAreUploaded)
{
    CMeshTemplate& t = MakeTemplate({MeshTestRun{1}}, false, 6);
    ASSERT_EQ(t.GetMeshData()->GetVertexCount(), 10);
    t.BuildRenderData();
    ASSERT_NE(t.vertexBuffer, nullptr);
    EXPECT_EQ(t.vertexBuffer->GetVertexCount(), 4);
    EXPECT_EQ(t.usedVertexCount, 4);
}

// Only the first case skins in hardware: 20 material bones fit a 20-bone shader. The next two
// break one limit each, 21 bones against 20 and then a palette of three nodes against 2. The last
// two fit both limits but have Enable_shaders_in_objects off, and forcing alone does not make up
// for that.
TEST_F(MeshTemplateRenderTest, SkinningDecisions)
{
    struct Case
    {
        const char* what;
        int32_t shaderBones;
        uint8_t materialBones;
        // The number of different nodes the quad's vertices use, kept apart from materialBones
        // because the two are checked against the shader's limit separately.
        int32_t paletteNodes;
        bool shadersInObjects;
        bool forceSkinning;
        uint8_t hardwareSkinning;
        const char* logged;
    };
    const Case cases[] = {
        {"twenty bones for twenty", 20, 20, 2, true, true, 1, nullptr},
        {"twenty bones for twenty-one", 20, 21, 2, true, true, 0, nullptr},
        {"a palette over the limit", 2, 2, 3, true, true, 0,
         "At least one shader is influenced by more than 2 bones"},
        {"both settings off", 20, 2, 2, false, false, 0, nullptr},
        {"forced skinning alone", 20, 2, 2, false, true, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        // Both settings are written in each round, since the fixture's settings object would
        // otherwise carry over the values of the case before.
        m_rendering.Enable_shaders_in_objects = c.shadersInObjects;
        m_rendering.Force_hardware_skinning = c.forceSkinning;
        // The material's shader does not skin; it names the skinning shader that replaces it.
        const std::string name = std::string("skin ") + c.what;
        AddShader(name.c_str(), c.shaderBones);
        CHardwareShader* base = AddShader((std::string("base ") + c.what).c_str(), 0, name.c_str());
        // With three palette nodes the vertices use nodes 0, 1, 2, 0, otherwise 0, 1, 1, 0. The
        // run's own shader is the base one, so skinning depends on the replacement it names.
        MeshTestRun run{1, 0, base, c.materialBones, {0, 1, c.paletteNodes > 2 ? 2 : 1, 0}};
        CMeshTemplate& t = MakeTemplate({run}, true);
        // The log grows over all cases, so only the text added by this build is searched.
        // Otherwise the refusal logged by the third case could fail the two after it, which expect
        // none.
        const size_t logBefore = m_log.ReadLogBody().size();
        t.BuildRenderData();
        const std::string log = m_log.ReadLogBody().substr(logBefore);
        EXPECT_EQ(t.hardwareSkinning, c.hardwareSkinning) << c.what;
        // Refusing hardware skinning does not make the mesh static: these templates have an
        // animation slot and stay skinned in software.
        EXPECT_EQ(t.staticMesh, 0) << c.what;
        if (c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ": " << log;
        else
            EXPECT_EQ(log.find("Mesh is not suitable"), std::string::npos) << c.what << ": " << log;
        if (c.hardwareSkinning)
        {
            ASSERT_NE(t.vertexBuffer, nullptr);
            EXPECT_EQ(t.vertexBuffer->GetVertexSize(), 52) << "32-byte vertices and 20-byte skinning records";
            // Each node is listed once, although the four vertices name nodes 0 and 1 twice each.
            const std::vector<uint8_t> expected{0, 1};
            const CMeshShaderBatch& batch = *t.FindDefaultShaderDefsGroup()->batches[0];
            EXPECT_EQ(batch.GetBonePalette(), expected);
            EXPECT_EQ(std::string(batch.GetShader()->GetName()), name) << "upgraded to the skinning shader";
        }
    }
}

// Both runs hang on node 0, but one shader skins up to 20 bones and the other neither skins nor
// names a replacement. The mesh becomes static even though it has an animation slot.
TEST_F(MeshTemplateRenderTest, MixedSkinningIsLoggedAndDrawnStatic)
{
    CHardwareShader* skin = AddShader("mixed skin", 20);
    CHardwareShader* plain = AddShader("mixed plain", 0);
    CMeshTemplate& t = MakeTemplate(
        {MeshTestRun{1, 0, skin, 1, {0, 0, 0, 0}}, MeshTestRun{1, 1, plain, 1, {0, 0, 0, 0}}}, true);
    t.BuildRenderData();
    EXPECT_EQ(t.staticMesh, 1);
    EXPECT_EQ(t.hardwareSkinning, 0);
    EXPECT_NE(t.vertexBuffer, nullptr) << "a static mesh has its own vertex buffer";
    // The log body is markup, so the ampersand of the message has to be searched for in its
    // escaped form.
    EXPECT_NE(m_log.ReadLogBody().find("Error. Mixing hw &amp; sw skinning shaders not supported (meshtest). "
                                       "Animation will not work"),
              std::string::npos)
        << m_log.ReadLogBody();
}

// The template has bones but no animation slot, so its pose is fixed at build time. The uploaded
// positions must match what BuildPosedVertices computes from the same geometry, not the raw
// vertices.
TEST_F(MeshTemplateRenderTest, StaticSkinnedMeshUploadsItsRestPose)
{
    CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0, nullptr, 1, {0, 0, 0, 0}}});
    CMeshGeometry& g = *t.GetMeshData();
    std::vector<CMeshGeometryVertex> posed(size_t(g.GetVertexCount()));
    g.BuildPosedVertices(posed.data());
    // If the pose left the vertices in place, the comparison below would also hold for an upload
    // of the raw ones and prove nothing.
    ASSERT_NE(posed[1].x, g.GetVertices()[1].x) << "the rest pose must move the vertices for this test";
    t.BuildRenderData();
    ASSERT_NE(t.vertexBuffer, nullptr);
    for (int32_t v = 0; v < 4; ++v)
    {
        const CMeshGeometryVertex* uploaded = BufferVertex(*t.vertexBuffer, v);
        ASSERT_NE(uploaded, nullptr);
        EXPECT_FLOAT_EQ(uploaded->x, posed[size_t(v)].x) << v;
        EXPECT_FLOAT_EQ(uploaded->y, posed[size_t(v)].y) << v;
    }
}

TEST_F(MeshTemplateRenderTest, GroupsAreFoundByNameWithDefaultAsFallback)
{
    CHardwareShader* plain = AddShader("group plain", 0);
    CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0, plain}});
    CMeshMaterial* material = t.GetMeshData()->GetMaterials();
    // Zebra is added before Night, yet the groups come out as Default, Night, Zebra, so the list
    // does not follow the order of adding.
    material->AddShaderDefinition("Zebra")->SetShader(plain, false);
    material->AddShaderDefinition("Night")->SetShader(plain, false);
    t.BuildRenderData();
    ASSERT_EQ(t.shaderDefsGroups.size(), 3u);
    EXPECT_EQ(t.shaderDefsGroups[0]->name, "Default");
    EXPECT_EQ(t.shaderDefsGroups[1]->name, "Night");
    EXPECT_EQ(t.shaderDefsGroups[2]->name, "Zebra");
    EXPECT_EQ(t.FindShaderDefsGroup("Night"), t.shaderDefsGroups[1].get());
    // A name that matches no group, here because of its case, yields the default group, and so
    // does a null name.
    EXPECT_EQ(t.FindShaderDefsGroup("night"), t.shaderDefsGroups[0].get()) << "names compare byte by byte";
    EXPECT_EQ(t.FindShaderDefsGroup(nullptr), t.shaderDefsGroups[0].get());
    // Releasing drops the groups, the default one included, so a lookup has nothing to fall back
    // on and returns null.
    t.ReleaseRenderData();
    EXPECT_EQ(t.FindShaderDefsGroup("Night"), nullptr);
    EXPECT_EQ(t.uniformBatches, 1);
}

TEST_F(MeshTemplateRenderTest, NoVerticesLogTheWarningAndBuildNothing)
{
    // An empty run list gives zero vertices and a null material list.
    CMeshTemplate& t = MakeTemplate({});
    t.BuildRenderData();
    EXPECT_TRUE(t.shaderDefsGroups.empty());
    EXPECT_EQ(t.indexBuffer, nullptr);
    EXPECT_NE(m_log.ReadLogBody().find("Warning! Mesh meshtest has 0 vertices, 0 triangles."),
              std::string::npos)
        << m_log.ReadLogBody();
}

// Game mode frees the vertices after the upload only where the mesh cache can bring them
// back; a mesh without one (imported where no cache could be written, as from an archive)
// keeps them, so later readers such as the hill profile still find its slope.
TEST_F(MeshTemplateRenderTest, GameModeReleasesOnlyVerticesItsCacheCanRestore)
{
    const TempFolder folder("meshcache");
    ASSERT_TRUE(folder.Made());
    struct Case
    {
        const char* name;
        bool cached;
    };
    const Case cases[] = {{"uncached", false}, {"cached", true}};
    CMeshTemplate* cachedTemplate = nullptr;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The round before leaves the game mode set, so the editor mode is put back before the
        // next template is made and its cache written.
        gEngineMode = ENGINE_LOCAL_EDITOR;
        CMeshTemplate& t = MakeTemplate({MeshTestRun{1}});
        // No .xsi file is ever written; the path only names the mesh. SaveXBN puts the cache
        // beside it with the ending .xbn, which is the file removed at the end of the test.
        const std::string source = folder.String() + "/" + c.name + ".xsi";
        t.SetMeshFileName(source.c_str());
        if (c.cached)
        {
            ASSERT_TRUE(t.GetMeshData()->SaveXBN(source.c_str()));
            cachedTemplate = &t;
        }
        gEngineMode = ENGINE_LOCAL_GAME;
        // The second build is the harder one: the cached mesh has lost its vertices by then and
        // must fetch them from the cache before it can upload again.
        for (int32_t build = 0; build < 2; ++build)
        {
            t.BuildRenderData();
            ASSERT_NE(t.vertexBuffer, nullptr) << build;
            // Vertex 1 lies at x = 1, so a failed read, which gives zeros, cannot pass for it.
            EXPECT_EQ(DeviceVertex(*t.vertexBuffer, 1).x, 1.0f) << "the device holds them";
            EXPECT_EQ(t.GetMeshData()->IsVertexDataReleased(), c.cached);
            EXPECT_EQ(t.GetMeshData()->GetVertices() == nullptr, c.cached);
            int32_t stride = 0;
            const float* positions = t.GetMeshData()->GetPositionArray(stride);
            ASSERT_NE(positions, nullptr) << "positions stay in both cases";
            // The stride is in bytes and a float takes four, so stride / 4 steps to the x of
            // vertex 1.
            EXPECT_EQ(positions[stride / 4], 1.0f);
            if (c.cached)
            {
                EXPECT_EQ(t.vertexBuffer->GetVertexAddress(0), nullptr)
                    << "no pointer into the freed vertices is kept";
            }
        }
    }
    EXPECT_EQ(m_log.ReadLogBody().find("could not be restored"), std::string::npos);

    // A cache that went away leaves nothing to build released vertices from.
    ASSERT_NE(cachedTemplate, nullptr);
    // The engine is still in game mode and the vertices are released, so with the cache file gone
    // the build has no source left. It logs this and also leaves no groups or vertex buffer from
    // the builds before.
    ASSERT_TRUE(std::filesystem::remove(folder.Path() / "cached.xbn"));
    cachedTemplate->BuildRenderData();
    EXPECT_TRUE(cachedTemplate->shaderDefsGroups.empty());
    EXPECT_EQ(cachedTemplate->vertexBuffer, nullptr);
    EXPECT_NE(m_log.ReadLogBody().find("its vertices could not be restored"), std::string::npos);
}

// Scripts read a static mesh's corners in the game too, where building the render data
// leaves only the positions; with nothing kept the read fails.
TEST_F(MeshTemplateRenderTest, MeshVerticesAreReadFromTheKeptPositionsInTheGame)
{
    // Game mode frees the vertices only when a mesh cache can bring them back, so the game
    // case gets one; the kept positions answer there.
    const TempFolder folder("meshvertex");
    ASSERT_TRUE(folder.Made());
    for (const int32_t mode : {ENGINE_LOCAL_EDITOR, ENGINE_LOCAL_GAME})
    {
        gEngineMode = ENGINE_LOCAL_EDITOR;
        // Two equal runs give two quads, so triangles 0 to 3 exist and 4 is the first number past
        // the end.
        CMeshTemplate& t = MakeTemplate({MeshTestRun{1}, MeshTestRun{1}});
        if (mode == ENGINE_LOCAL_GAME)
        {
            const std::string source = folder.String() + "/cached.xsi";
            t.SetMeshFileName(source.c_str());
            // The cache must be written while the vertices are still there, that is before the
            // game-mode build below frees them.
            ASSERT_TRUE(t.GetMeshData()->SaveXBN(source.c_str()));
        }
        gEngineMode = mode;
        t.BuildRenderData();
        EXPECT_EQ(t.GetMeshData()->GetVertices() == nullptr, mode == ENGINE_LOCAL_GAME);
        CMeshObject mesh;
        mesh.objectTemplate = &t;
        struct Case
        {
            int32_t triangle;
            int32_t corner;
            bool found;
            CVector3 position;
        };
        // Quad r spans x 2r..2r+1, y 0..1; its triangles are (0, 1, 3) and (0, 3, 2).
        const Case cases[] = {
            {0, 0, true, {0, 0, 0}}, {0, 1, true, {1, 0, 0}}, {0, 2, true, {1, 1, 0}},
            {1, 2, true, {0, 1, 0}}, {2, 1, true, {3, 0, 0}}, {3, 2, true, {2, 1, 0}},
            {4, 0, false, {}},       {-1, 0, false, {}},      {0, 3, false, {}},
            {0, -1, false, {}},
        };
        for (const Case& c : cases)
        {
            // No vertex lies at -7, so a read that reports success without writing the position is
            // caught.
            CVector3 position(-7, -7, -7);
            EXPECT_EQ(mesh.GetMeshVertex(c.triangle, c.corner, position), c.found)
                << mode << ": " << c.triangle << "/" << c.corner;
            if (c.found)
            {
                EXPECT_TRUE(position.x == c.position.x && position.y == c.position.y &&
                            position.z == c.position.z)
                    << mode << ": " << c.triangle << "/" << c.corner << " gave " << position.x << ","
                    << position.y << "," << position.z;
            }
        }
        // In game mode this takes away the kept positions, the last source for the read. In editor
        // mode the read still succeeds after the same call.
        t.GetMeshData()->ReleaseVertexData(true, true);
        CVector3 position;
        EXPECT_EQ(mesh.GetMeshVertex(0, 0, position), mode != ENGINE_LOCAL_GAME)
            << mode << ": nothing kept, nothing read";
        // The template belongs to the fixture, so the link is cut before the mesh object is
        // destroyed at the end of the round.
        mesh.objectTemplate = nullptr;
    }
}

// The first half merges two members that fit and checks where they land; the second half makes
// each member so large that two of them cannot share one 16-bit index range.
TEST_F(MeshTemplateRenderTest, MergedObjectsArePlacedAndTooManyVerticesAreRefused)
{
    CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0}, MeshTestRun{4, 1}, MeshTestRun{5, 2}});
    t.BuildRenderData();
    Matrix first = Matrix::IDENTITY;
    Matrix second = Matrix::IDENTITY;
    // Row 3 of the matrix holds the translation, so this moves the second member by 100 along y.
    second.m[3][1] = 100.0f;
    // The last value of each member chooses between the runs of kind 4 and kind 5. Both members
    // show the kind 1 run, so each takes two of the three quads.
    t.BuildMergedObjects({{&first, nullptr, false}, {&second, nullptr, true}});
    ASSERT_EQ(t.objectsMerged, 1);
    // Each member shows its plain quad and its intact or destroyed one: 8 vertices each.
    EXPECT_EQ(t.usedVertexCount, 16);
    ASSERT_NE(t.vertexBuffer, nullptr);
    // Vertices 0 to 7 belong to the first member, so vertex 8 is the second member's corner (0,
    // 0), moved to y = 100. Vertex 1 keeps x = 1 under the identity matrix.
    EXPECT_FLOAT_EQ(DeviceVertex(*t.vertexBuffer, 8).y, 100.0f);
    EXPECT_FLOAT_EQ(DeviceVertex(*t.vertexBuffer, 1).x, 1.0f);
    // Batch 0 gathers the plain quads of both members: 2 * 6 = 12 indices.
    EXPECT_EQ(t.FindDefaultShaderDefsGroup()->batches[0]->GetGeometry()->GetElementCount(), 12);

    CMeshTemplate& big = MakeTemplate({MeshTestRun{1}}, false, 0);
    CMeshGeometry& g = *big.GetMeshData();
    // One material over 40000 vertices: two members make more than 16-bit indices reach.
    g.AllocateVertices(40000, false);
    // 13,333 triangles with no shared corners use indices 0 to 39,998. One member fits 16 bits,
    // but two need 79,998 vertices, more than the 65,536 that can be addressed.
    auto triangles = std::make_unique<uint16_t[]>(size_t(13333) * 3);
    for (int32_t i = 0; i < 13333 * 3; ++i)
        triangles[size_t(i)] = uint16_t(i);
    g.SetTriangles(13333, std::move(triangles), std::make_unique<uint8_t[]>(13333));
    // MakeTemplate ended the only material after two triangles; it has to cover the new ones too,
    // or the mesh would still count as a small quad.
    g.GetMaterials()->endTriangle = 13333;
    big.BuildRenderData();
    big.BuildMergedObjects({{&first, nullptr, false}, {&second, nullptr, false}});
    // A refused merge leaves the flag at 0 and gives its reason in the log.
    EXPECT_EQ(big.objectsMerged, 0);
    EXPECT_NE(m_log.ReadLogBody().find("do not fit 16-bit indices"), std::string::npos);
}
