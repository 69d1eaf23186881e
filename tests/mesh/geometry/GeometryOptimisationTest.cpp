// The static-model optimiser of mesh geometry: lightmap sizes, the atlas packing with its
// slack, rotation and clamping, merging under mirrors and equal materials, welding of
// unmapped corners, the vertex limit, placements, open edges and the hashed edge list.
#include "tests/mesh/geometry/MeshGeometryFixture.h"

#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/TriangleConnectivity.h"

#include <algorithm>

namespace geometryoptimisationtest
{
// A quad in the z = 0 plane from (x, y) to (x + size, y + size): four vertices, two triangles
// of one material ("#Texture&Lightmap" when lightmapped), lightmap coordinates 0..1 when asked.
void BuildQuad(CMeshGeometry& g, float x, float y, float size, bool lightmapped, bool withCoordinates,
               const char* texture = "wall.tga")
{
    // Clearing first lets a test call this again on a geometry that is already filled, as the
    // lightmap size test does with quads of other sizes and materials.
    g.Clear();
    g.AllocateVertices(4, withCoordinates);
    // Each row is position, normal and texture coordinates. The corners run counterclockwise seen
    // from +z, so both triangles built from them face along the (0, 0, 1) normal.
    const CMeshGeometryVertex vertices[4] = {{x, y, 0, 0, 0, 1, 0, 0},
                                             {x + size, y, 0, 0, 0, 1, 1, 0},
                                             {x + size, y + size, 0, 0, 0, 1, 1, 1},
                                             {x, y + size, 0, 0, 0, 1, 0, 1}};
    std::memcpy(static_cast<void*>(g.GetVertices()), vertices, sizeof(vertices));
    if (withCoordinates)
    {
        // Two floats per vertex in the order of the vertices above. They span the whole 0..1
        // square, so a slot matrix from the packer maps them onto the full slot.
        const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        std::memcpy(g.GetLightmapArray(), uv, sizeof(uv));
    }
    // The two triangles share the diagonal 0-2, which gives a quad five edges. The index array is
    // moved into the geometry, so it has to be filled before SetTriangles.
    auto triangles = std::make_unique<uint16_t[]>(6);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(triangles.get(), indices, sizeof(indices));
    g.SetTriangles(2, std::move(triangles), nullptr);
    // The raw pointer is handed to SetMaterials and nothing here deletes it. endTriangle is the
    // exclusive end of the material's run, so 2 covers triangles 0 and 1.
    auto* material = new CMeshMaterial(texture);
    material->endTriangle = 2;
    if (lightmapped)
        material->SetStandardShaderByName("#Texture&Lightmap");
    g.SetMaterials(material);
}

// Fills only the diagonal, so the translation in row 3 stays zero. A caller that also wants to
// move an object writes into m[3], as the mirrored wall does.
Matrix Scaling(float x, float y, float z)
{
    Matrix m = Matrix::IDENTITY;
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    return m;
}

// A mesh object bound to a template without taking a reference (the test owns both).
struct BoundObject
{
    // Sets the template pointer directly, so the template has to outlive the object. The name is
    // cut to 59 characters and stays terminated.
    explicit BoundObject(CMeshTemplate* meshTemplate, const Matrix& location = Matrix::IDENTITY)
        : object(std::make_unique<CMeshObject>())
    {
        object->objectTemplate = meshTemplate;
        object->locationMatrix = location;
        std::snprintf(object->Name, sizeof(object->Name), "%.59s", meshTemplate->Name);
    }
    // This body runs before the object member is destroyed, so CMeshObject's own destructor finds
    // no template and cannot give back a reference that was never taken. The pointer is null in an
    // instance that has been moved from, hence the test.
    ~BoundObject()
    {
        if (object)
            object->objectTemplate = nullptr;
    }
    // The destructor above suppresses the implicit move, and the unique_ptr rules out copying.
    // Without this line the vector of bound objects could not grow.
    BoundObject(BoundObject&&) = default;

    std::unique_ptr<CMeshObject> object;
};
} // namespace geometryoptimisationtest

using namespace geometryoptimisationtest;

// Owns the templates and the objects bound to them, and hands out raw pointers. Both live on the
// heap behind unique_ptr, so those pointers stay valid when the vectors grow; they end when the
// vector is cleared.
class GeometryOptimisationTest : public MeshGeometryFixture
{
protected:
    // Adds a template holding a unit quad. usesLightmap decides three things together: the
    // template's flag, the lightmap shader of its material and the presence of lightmap
    // coordinates. Ids count up from 100 and start again there once m_templates has been cleared.
    CMeshTemplate* AddTemplate(const char* name, int32_t resolutionX, int32_t resolutionY, bool usesLightmap)
    {
        auto made = std::make_unique<CMeshTemplate>(int32_t(m_templates.size()) + 100, name, nullptr);
        made->SetDefaults();
        made->Lightmap_resolution_x = resolutionX;
        made->Lightmap_resolution_y = resolutionY;
        made->usesLightmapCoordinates = usesLightmap ? 1 : 0;
        BuildQuad(*made->GetMeshData(), 0, 0, 1, usesLightmap, usesLightmap);
        m_templates.push_back(std::move(made));
        return m_templates.back().get();
    }

    CMeshObject* AddObject(CMeshTemplate* meshTemplate, const Matrix& location = Matrix::IDENTITY)
    {
        m_objects.emplace_back(meshTemplate, location);
        return m_objects.back().object.get();
    }

    // The pointers come in the order of the AddObject calls, so index i here belongs to slot i of
    // a packing.
    std::vector<CMeshObject*> Objects() const
    {
        std::vector<CMeshObject*> out;
        for (const BoundObject& bound : m_objects)
            out.push_back(bound.object.get());
        return out;
    }

    // Objects go before the templates they point to, and both go before the base fixture takes
    // down its own state.
    void TearDown() override
    {
        m_objects.clear();
        m_templates.clear();
        MeshGeometryFixture::TearDown();
    }

    std::vector<std::unique_ptr<CMeshTemplate>> m_templates;
    std::vector<BoundObject> m_objects;
};

TEST_F(GeometryOptimisationTest, LightmapSizeFromSettingsOrFromTrianglesAndArea)
{
    CMeshTemplate* owner = AddTemplate("owner", 0, 0, true);
    CMeshGeometry& g = *owner->GetMeshData();
    // Replaces the unit quad of AddTemplate with one of side 10, so the area is 100 while the
    // triangle count stays at two.
    BuildQuad(g, 0, 0, 10, true, true);
    // Two triangles and an area of 100: 2^ceil(log2(1)) = 1 against 2^(ceil(log2(sqrt(30))) - 3) = 1.
    EXPECT_EQ(g.ComputeLightmapSize(nullptr), 8);
    // Ten times larger: area 10000 gives 2^(6 - 3) = 8.
    const Matrix tenTimes = Scaling(10, 10, 10);
    // The expected sizes are eight times the larger of the two powers: 8 * 1 = 8 for the plain
    // quad and 8 * 8 = 64 for the scaled one.
    EXPECT_EQ(g.ComputeLightmapSize(&tenTimes), 64);

    struct Case
    {
        int32_t x, y;
        int32_t width, height;
    };
    // A setting n above 0 means 2^(n - 1) texels, so 5 gives 16, 3 gives 4 and 12 gives 2048. A
    // setting of 0 takes the computed size, here 64, and each side is decided on its own: (0, 3)
    // gives 64 x 4.
    const Case cases[] = {{0, 0, 64, 64}, {5, 0, 16, 16}, {5, 3, 16, 4}, {0, 3, 64, 4}, {12, 12, 2048, 2048}};
    for (const Case& c : cases)
    {
        owner->Lightmap_resolution_x = c.x;
        owner->Lightmap_resolution_y = c.y;
        int32_t w = 0, h = 0;
        g.GetLightmapSize(w, h, &tenTimes);
        EXPECT_EQ(w, c.width) << c.x << " " << c.y;
        EXPECT_EQ(h, c.height) << c.x << " " << c.y;
    }

    // Materials without a lightmap stage, or of kind 0, give no lightmap.
    BuildQuad(g, 0, 0, 10, false, true);
    EXPECT_EQ(g.ComputeLightmapSize(nullptr), 0);
    BuildQuad(g, 0, 0, 10, true, true);
    // The quad was just rebuilt with its lightmap shader, so kind 0 is the only reason left for a
    // size of 0.
    g.GetMaterials()->enabled = 0;
    EXPECT_EQ(g.ComputeLightmapSize(nullptr), 0);
}

// The editor's "default" choice of the lightmap width names the size the geometry proposes;
// every mesh template shares the one text, so the last template labelled shows.
TEST_F(GeometryOptimisationTest, TheDefaultLightmapChoiceNamesTheProposedSize)
{
    struct Case
    {
        float size;
        bool lightmapped;
        const char* label;
    };
    // A side of 100 has the same area, 10000, as the quad scaled ten times in the test above, so
    // it proposes 64 as well.
    const Case cases[] = {
        {10.0f, true, "default [8]"}, {100.0f, true, "default [64]"}, {10.0f, false, "default [0]"}};
    for (const Case& c : cases)
    {
        CMeshTemplate* owner = AddTemplate("labelled", 0, 0, c.lightmapped);
        BuildQuad(*owner->GetMeshData(), 0, 0, c.size, c.lightmapped, true);
        // The label is worked out from the geometry, so this has to follow BuildQuad. The checks
        // come straight after it because the next case overwrites the shared text.
        owner->UpdateEditorLabels();
        EXPECT_STREQ(GetLightmapResolutionXNames()[0], c.label) << c.size;
        EXPECT_STREQ(GetLightmapResolutionXNames()[1], "1");
    }
}

TEST_F(GeometryOptimisationTest, PackingGrowsTheAtlasAlongItsShorterSide)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> settings; // per object: x setting, y setting, uses lightmap
        int32_t atlasWidth, atlasHeight;
        const char* slack;
        int32_t resolutionX, resolutionY;
    };
    // Slack is the unused share of the atlas in percent. Three 64 x 64 items fill 12288 of 128 x
    // 128 = 16384 texels, which leaves 25. With 128 x 128 and 16 x 16 in 256 x 128, 16640 of 32768
    // are used and about 49.2 is left, so only the leading digits are compared. The resolutions
    // are settings again: 8 stands for 128, and 1 is expected when there is no atlas.
    const Case cases[] = {
        {"two 64 x 64", {7, 7, 1, 7, 7, 1}, 128, 64, "Lightmap slack space: 0.000000", 8, 7},
        {"three 64 x 64", {7, 7, 1, 7, 7, 1, 7, 7, 1}, 128, 128, "Lightmap slack space: 25.000000", 8, 8},
        {"none lightmapped", {7, 7, 0, 7, 7, 0}, 0, 0, "Lightmap slack space: 0.000000", 1, 1},
        {"zero-size lightmaps", {0, 0, 1, 0, 0, 1, 0, 0, 1}, 0, 0, "Lightmap slack space: 0.000000", 1, 1},
        {"one large, one small", {8, 8, 1, 5, 5, 1}, 256, 128, "Lightmap slack space: 49.", 9, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Objects point at templates, so they are cleared first. Clearing the templates also ends
        // the previous case's owner, which is why a new one is added below.
        m_objects.clear();
        m_templates.clear();
        StartLog(ENGINE_LOCAL_EDITOR);
        CMeshTemplate* owner = AddTemplate("merged", 0, 0, false);
        for (size_t i = 0; i < c.settings.size(); i += 3)
        {
            CMeshTemplate* t = AddTemplate("part", c.settings[i], c.settings[i + 1], c.settings[i + 2] != 0);
            // A setting of 0 asks for the computed size, and a material of kind 0 makes that size
            // 0. Such an object counts as lightmapped but needs no room.
            if (c.settings[i] == 0)
                t->GetMeshData()->GetMaterials()->enabled = 0;
            AddObject(t);
        }
        std::vector<CMeshObject*> objects = Objects();
        // One matrix per object under the same index. They start as identity, with 1 in m[3][3],
        // so the zeros checked below must have been written by the packing.
        std::vector<Matrix> slots(objects.size(), Matrix::IDENTITY);
        owner->GetMeshData()->PackObjectLightmaps(objects.data(), int32_t(objects.size()), slots.data());
        // Starting at -1 shows that an expected size of 0 was really stored and not just left
        // over.
        int32_t w = -1, h = -1;
        CMeshGeometry::GetLastAtlasSize(w, h);
        EXPECT_EQ(w, c.atlasWidth);
        EXPECT_EQ(h, c.atlasHeight);
        EXPECT_NE(Log().find(c.slack), std::string::npos) << Log();
        EXPECT_EQ(owner->Lightmap_resolution_x, c.resolutionX);
        EXPECT_EQ(owner->Lightmap_resolution_y, c.resolutionY);
        if (c.atlasWidth == 0)
        {
            for (const Matrix& slot : slots)
                EXPECT_EQ(slot.m[3][3], 0.0f);
        }
    }

    // Three 64 x 64: the second lies right of the first, the third below them.
    m_objects.clear();
    m_templates.clear();
    CMeshTemplate* owner = AddTemplate("merged", 0, 0, false);
    for (int32_t i = 0; i < 3; ++i)
        AddObject(AddTemplate("part", 7, 7, true));
    std::vector<CMeshObject*> objects = Objects();
    std::vector<Matrix> slots(3, Matrix::IDENTITY);
    owner->GetMeshData()->PackObjectLightmaps(objects.data(), 3, slots.data());
    // Each row is scale x, scale y, offset x, offset y as shares of the atlas. A 64 texel item in
    // a 128 texel atlas scales by 64 / 128 = 0.5, and the second item starts at 64 / 128 = 0.5
    // across.
    const float expected[3][4] = {
        {0.5f, 0.5f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.0f, 0.5f}};
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(slots[i].m[0][0], expected[i][0]) << i;
        EXPECT_EQ(slots[i].m[1][1], expected[i][1]) << i;
        EXPECT_EQ(slots[i].m[3][0], expected[i][2]) << i;
        EXPECT_EQ(slots[i].m[3][1], expected[i][3]) << i;
    }
}

TEST_F(GeometryOptimisationTest, PackingRotatesAnItemThatFitsTurnedAndClampsLargeAtlases)
{
    // Settings 7 and 6 stand for 64 and 32 texels: one item is 64 x 32, the other 32 x 64. Only
    // with the second turned do they fill a 64 x 64 atlas completely.
    CMeshTemplate* owner = AddTemplate("merged", 0, 0, false);
    AddObject(AddTemplate("wide", 7, 6, true));
    AddObject(AddTemplate("tall", 6, 7, true));
    std::vector<CMeshObject*> objects = Objects();
    std::vector<Matrix> slots(2, Matrix::IDENTITY);
    owner->GetMeshData()->PackObjectLightmaps(objects.data(), 2, slots.data());
    int32_t w = 0, h = 0;
    CMeshGeometry::GetLastAtlasSize(w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    // The tall one lies turned below the wide one: u runs down the atlas, v across it.
    EXPECT_EQ(slots[1].m[0][0], 0.0f);
    // The turned item covers the lower 32 of 64 rows. Its u therefore scales by 0.5 down the atlas
    // and starts at 0.5, so u = 1 lands at 1.0, while v scales by 64 / 64 = 1 across it.
    EXPECT_EQ(slots[1].m[0][1], 0.5f);
    EXPECT_EQ(slots[1].m[1][0], 1.0f);
    EXPECT_EQ(slots[1].m[1][1], 0.0f);
    EXPECT_EQ(slots[1].m[3][1], 0.5f);

    // Only the objects are cleared. The owner lives in m_templates and is used again below.
    m_objects.clear();
    AddObject(AddTemplate("huge", 12, 12, true));
    AddObject(AddTemplate("huge", 12, 12, true));
    objects = Objects();
    // Setting 12 is 2048 texels, so two items side by side need 4096 x 2048. The width is cut to
    // 2048, setting 12, yet the second item still starts at 2048 / 4096 = 0.5.
    owner->GetMeshData()->PackObjectLightmaps(objects.data(), 2, slots.data());
    EXPECT_NE(Log().find("Clamping lightmap width from 4096 to 2048"), std::string::npos);
    EXPECT_EQ(owner->Lightmap_resolution_x, 12);
    EXPECT_EQ(owner->Lightmap_resolution_y, 12);
    // The placements still refer to the whole atlas.
    EXPECT_EQ(slots[1].m[3][0], 0.5f);
}

TEST_F(GeometryOptimisationTest, MergingFlipsMirroredObjectsAndJoinsEqualMaterials)
{
    CMeshTemplate* owner = AddTemplate("merged", 0, 0, false);
    CMeshTemplate* wall = AddTemplate("wall", 5, 5, true);
    CMeshTemplate* roof = AddTemplate("roof", 5, 5, true);
    BuildQuad(*roof->GetMeshData(), 0, 0, 1, true, true, "roof.tga");
    // Materials are told apart by their texture entries.
    roof->GetMeshData()->GetMaterials()->SetTextureIndex(5);
    // A negative scale on one axis reverses the winding of each triangle, which the merge has to
    // undo. The shift to z = 5 only serves to recognise this copy later.
    Matrix mirrored = Scaling(-1, 1, 1);
    mirrored.m[3][2] = 5.0f;
    // The walls stand apart in the list with the roof between them, so a single wall run shows
    // that equal materials are joined even when they are not neighbours.
    CBaseObject* list[3] = {AddObject(wall), AddObject(roof), AddObject(wall, mirrored)};
    CMeshGeometry& g = *owner->GetMeshData();
    ASSERT_TRUE(g.OptimizeObjectsIntoGeometry(list, 3, true));

    EXPECT_STREQ(g.GetSceneName(), "wall");
    EXPECT_EQ(g.GetSourceKind(), CMeshGeometry::kSourceOptimizedTemplate);
    // Three quads of four vertices each: none are welded here. Both walls give 2 + 2 triangles to
    // the first run, which ends at 4, and the roof's two end the second at 6.
    EXPECT_EQ(g.GetVertexCount(), 12);
    EXPECT_EQ(g.GetTriangleCount(), 6);
    ASSERT_EQ(g.GetMaterialCount(), 2);
    EXPECT_STREQ(g.GetMaterials()->GetName(), "wall.tga");
    EXPECT_EQ(g.GetMaterials()->endTriangle, 4);
    EXPECT_EQ(g.GetMaterials()->GetNext()->endTriangle, 6);
    EXPECT_TRUE(g.HasLightmapCoordinates());
    // The mirrored wall's triangles lead the wall run, wound the other way round (a
    // normal along -z) and placed at z = 5.
    for (int32_t t = 0; t < 4; ++t)
    {
        Vector corners[3];
        g.GetTriangleCorners(t, corners);
        // The z part of the cross product of two triangle edges, positive for a counterclockwise
        // triangle seen from +z. Mirrored corners (0, 0), (-1, 0), (-1, 1) would give -1 in their
        // old order; exchanging two of them gives 1.
        const float nz = (corners[1].x - corners[0].x) * (corners[2].y - corners[0].y) -
                         (corners[1].y - corners[0].y) * (corners[2].x - corners[0].x);
        const bool mirroredCopy = corners[0].z == 5.0f;
        EXPECT_EQ(mirroredCopy, t < 2) << t;
        EXPECT_GT(nz, 0.0f) << t;
    }
    // Five edges for each of three quads. The quads share no vertex indices, so no edge is counted
    // for two of them.
    EXPECT_EQ(g.GetEdgeCount(), 15);
    EXPECT_TRUE(g.GetBoundingBox().IsValid());
}

TEST_F(GeometryOptimisationTest, UnmappedObjectsWeldCornersCloserThanOneHundredth)
{
    struct Case
    {
        float gap;
        int32_t vertices;
        const char* log;
    };
    // The left quad ends at x = 0 and the right one begins at the gap, so two pairs of corners
    // face each other. At 0.009 both pairs weld and 8 - 2 = 6 vertices remain; a gap of exactly
    // 0.01 is already too wide.
    const Case cases[] = {{0.009f, 6, "[Removed vertices: 2, left: 6]"}, {0.01f, 8, nullptr}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.gap);
        m_objects.clear();
        m_templates.clear();
        // The second case expects a line to be absent that the first case logged, so each case
        // needs a log of its own.
        StartLog(ENGINE_LOCAL_EDITOR);
        CMeshTemplate* owner = AddTemplate("merged", 0, 0, false);
        CMeshTemplate* left = AddTemplate("left", 0, 0, false);
        CMeshTemplate* right = AddTemplate("right", 0, 0, false);
        // The facing corners differ in their texture coordinates, u = 1 on the left and u = 0 on
        // the right. With the mapping ignored on both templates, that difference does not keep
        // them apart.
        left->Ignore_uv_mapping = 1;
        right->Ignore_uv_mapping = 1;
        BuildQuad(*left->GetMeshData(), -1, 0, 1, false, false);
        BuildQuad(*right->GetMeshData(), c.gap, 0, 1, false, false);
        CBaseObject* list[2] = {AddObject(left), AddObject(right)};
        CMeshGeometry& g = *owner->GetMeshData();
        ASSERT_TRUE(g.OptimizeObjectsIntoGeometry(list, 2, true));
        EXPECT_EQ(g.GetVertexCount(), c.vertices);
        EXPECT_EQ(g.GetTriangleCount(), 4);
        // Four triangles have twelve indices. After welding each must have been renumbered to fit
        // the shortened vertex array.
        for (int32_t i = 0; i < 12; ++i)
            EXPECT_LT(g.GetTriangles()[i], c.vertices);
        if (c.log)
            EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
        else
            EXPECT_EQ(Log().find("[Removed vertices"), std::string::npos);
    }
}

TEST_F(GeometryOptimisationTest, DynamicMeshMembersGetNumberedPlacements)
{
    CMeshTemplate* owner = AddTemplate("merged", 0, 0, false);
    CMeshTemplate* door = AddTemplate("door", 6, 6, true);
    // This value makes the doors the dynamic members. The wall keeps the default, so three objects
    // give only two placements, and the members are numbered among themselves: the second door is
    // 1, although it is third in the list.
    door->Optimizable_hierarchy = 4;
    CMeshTemplate* wall = AddTemplate("wall", 7, 7, true);
    CBaseObject* list[3] = {AddObject(door), AddObject(wall), AddObject(door)};
    CMeshGeometry& g = *owner->GetMeshData();
    ASSERT_TRUE(g.OptimizeObjectsIntoGeometry(list, 3, false));
    ASSERT_EQ(g.GetPlacements().size(), 2u);
    EXPECT_EQ(static_cast<CMeshObject*>(list[0])->MemberIndex, 0);
    EXPECT_EQ(static_cast<CMeshObject*>(list[2])->MemberIndex, 1);
    ASSERT_NE(g.FindPlacement(1), nullptr);
    // The second door lies at the right end of the 128 x 64 atlas.
    EXPECT_EQ(g.FindPlacement(1)[0], 0.25f);
    // A placement is a 4 x 4 matrix laid out by rows, so element 12 is the x offset m[3][0]. A
    // door is 32 texels wide: 32 / 128 = 0.25 is its scale, and the last 32 columns start at 96 /
    // 128 = 0.75.
    EXPECT_EQ(g.FindPlacement(1)[12], 0.75f);
    EXPECT_EQ(g.FindPlacement(7), nullptr);
}

TEST_F(GeometryOptimisationTest, PastTheVertexLimitTheMergeIsRefusedWithItsReason)
{
    CMeshTemplate* owner = AddTemplate("merged", 0, 0, false);
    CMeshTemplate* big = AddTemplate("big", 5, 5, true);
    CMeshGeometry& source = *big->GetMeshData();
    // Only the vertices are replaced; the quad's two triangles and its material stay. Two such
    // objects would need 80000 vertices, while triangle indices are 16 bits wide and reach 65535.
    source.AllocateVertices(40000, true);
    std::memset(static_cast<void*>(source.GetVertices()), 0, 40000 * sizeof(CMeshGeometryVertex));
    std::memset(source.GetLightmapArray(), 0, 40000 * 2 * sizeof(float));
    CBaseObject* list[2] = {AddObject(big), AddObject(big)};
    std::string reason;
    CMeshGeometry& g = *owner->GetMeshData();
    EXPECT_FALSE(g.OptimizeObjectsIntoGeometry(list, 2, true, &reason));
    EXPECT_EQ(reason, "too many vertices");
    // A refused merge leaves the owner empty, without the vertices or materials of the first
    // object, which would have fitted by itself.
    EXPECT_EQ(g.GetVertexCount(), 0);
    EXPECT_EQ(g.GetMaterials(), nullptr);

    // AppendGeometry alone leaves the destination as it was.
    BuildQuad(g, 0, 0, 1, true, true);
    // With the four vertices already in the destination this makes 65537, just past the 65536 that
    // a 16-bit index can tell apart.
    source.AllocateVertices(65533, false);
    std::memset(static_cast<void*>(source.GetVertices()), 0, 65533 * sizeof(CMeshGeometryVertex));
    EXPECT_FALSE(
        g.AppendGeometry(*static_cast<CMeshObject*>(list[0]), source, Matrix::IDENTITY, false, true));
    EXPECT_EQ(g.GetVertexCount(), 4);
    EXPECT_EQ(g.GetTriangleCount(), 2);
}

TEST_F(GeometryOptimisationTest, OpenEdgesAreEncodedIntoTheLightmapCoordinates)
{
    CMeshGeometry g;
    // Two quads side by side; the second has its own copies of the shared corners.
    g.AllocateVertices(8, false);
    // Vertices 4 and 7 repeat the corners 1 and 2. Vertex 7 is 0.00005 off in x, so the match has
    // to allow a small distance and cannot compare exactly.
    const CMeshGeometryVertex vertices[8] = {{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 0, 0},
                                             {1, 1, 0, 0, 0, 1, 0, 0}, {0, 1, 0, 0, 0, 1, 0, 0},
                                             {1, 0, 0, 0, 0, 1, 0, 0}, {2, 0, 0, 0, 0, 1, 0, 0},
                                             {2, 1, 0, 0, 0, 1, 0, 0}, {1.00005f, 1, 0, 0, 0, 1, 0, 0}};
    std::memcpy(static_cast<void*>(g.GetVertices()), vertices, sizeof(vertices));
    const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    auto triangles = std::make_unique<uint16_t[]>(12);
    std::memcpy(triangles.get(), indices, sizeof(indices));
    g.SetTriangles(4, std::move(triangles), nullptr);
    g.EncodeEdgesIntoLightmapCoordinates();
    // Eight outer sides less the two that meet at x = 1 leave six. The diagonals do not count
    // either, since two triangles use each of them.
    EXPECT_NE(Log().find("Surface edge count: 6"), std::string::npos) << Log();
    ASSERT_TRUE(g.HasLightmapCoordinates());
    // Every vertex lies on the outline, but the copies 4 and 7 are not marked: their
    // edges count through vertices 1 and 2.
    const float expected[8] = {1, 1, 1, 1, 0, 1, 1, 0};
    for (int32_t v = 0; v < 8; ++v)
    {
        EXPECT_EQ(g.GetLightmapCoordinates()[v * 2], expected[v]) << v;
        EXPECT_EQ(g.GetLightmapCoordinates()[v * 2 + 1], expected[v]) << v;
    }
}

TEST_F(GeometryOptimisationTest, HashedEdgeListKeepsTheOrderOfTheFirstMeeting)
{
    CMeshGeometry g;
    const int32_t vertexCount = 60;
    const int32_t triangleCount = 400;
    g.AllocateVertices(vertexCount, false);
    auto triangles = std::make_unique<uint16_t[]>(size_t(triangleCount) * 3);
    // A fixed seed makes the same triangles on each run; the unsigned arithmetic wraps by
    // definition. 1200 edges drawn from 60 vertices bring repeats in both directions as well as
    // edges from a vertex to itself.
    uint32_t seed = 7;
    for (int32_t i = 0; i < triangleCount * 3; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        triangles[i] = uint16_t((seed >> 16) % uint32_t(vertexCount));
    }
    std::vector<uint16_t> reference;
    for (int32_t i = 0; i < triangleCount * 3; ++i)
    {
        const int32_t t = i / 3;
        const uint16_t a = triangles[i];
        // The next corner of the same triangle, wrapping from the third to the first: for i = 5
        // the triangle is 1 and the edge runs from index 5 back to index 3.
        const uint16_t b = triangles[t * 3 + (i % 3 + 1) % 3];
        bool known = false;
        for (size_t e = 0; e < reference.size() && !known; e += 2)
            known =
                (reference[e] == a && reference[e + 1] == b) || (reference[e] == b && reference[e + 1] == a);
        if (!known)
        {
            reference.push_back(a);
            reference.push_back(b);
        }
    }
    // The move empties the local array, so the reference list has to be complete by now.
    g.SetTriangles(triangleCount, std::move(triangles), nullptr);
    g.BuildEdgeList();
    ASSERT_EQ(size_t(g.GetEdgeCount()) * 2, reference.size());
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), g.GetEdges()));
}

TEST_F(GeometryOptimisationTest, TriangleConnectivityFollowsWeldedVerticesAndTheAngle)
{
    CMeshGeometry g;
    // A folded strip: two triangles in z = 0, a third bent up along x = 1 whose corners
    // are its own vertices with normals along -y, and a lone triangle apart.
    g.AllocateVertices(11, false);
    const CMeshGeometryVertex vertices[11] = {
        {0, 0, 0, 0, 0, 1, 0, 0},  {1, 0, 0, 0, 0, 1, 0, 0},  {1, 1, 0, 0, 0, 1, 0, 0},
        {0, 1, 0, 0, 0, 1, 0, 0},  {1, 0, 0, 0, -1, 0, 0, 0}, {1, 0, 1, 0, -1, 0, 0, 0},
        {1, 1, 0, 0, -1, 0, 0, 0}, {5, 5, 0, 0, 0, 1, 0, 0},  {6, 5, 0, 0, 0, 1, 0, 0},
        {5, 6, 0, 0, 0, 1, 0, 0},  {9, 9, 9, 0, 0, 1, 0, 0}};
    std::memcpy(static_cast<void*>(g.GetVertices()), vertices, sizeof(vertices));
    const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 7, 8, 9};
    auto triangles = std::make_unique<uint16_t[]>(12);
    std::memcpy(triangles.get(), indices, sizeof(indices));
    g.SetTriangles(4, std::move(triangles), nullptr);

    struct Case
    {
        float angle;
        int32_t components;
    };
    // Triangles 0 and 1 lie flat and always join, and the lone one stays apart. The bent one has
    // normals 90 degrees from theirs, so it is separate at 45, giving 3 components, and joins at
    // 100, giving 2. Returning to 45 shows that a changed angle builds the result anew.
    for (const Case& c : {Case{45.0f, 3}, Case{100.0f, 2}, Case{45.0f, 3}})
    {
        CTriangleConnectivity* connectivity = g.GetTriangleConnectivity(0, c.angle);
        ASSERT_NE(connectivity, nullptr);
        EXPECT_EQ(connectivity->GetComponentCount(), c.components) << c.angle;
        EXPECT_EQ(connectivity->GetNeighbours(0)->component, connectivity->GetNeighbours(1)->component);
        EXPECT_EQ(connectivity->GetNeighbours(2)->component == connectivity->GetNeighbours(0)->component,
                  c.angle >= 90.0f);
        // There are four triangles, so index 9 is out of range and gives null.
        EXPECT_EQ(connectivity->GetNeighbours(9), nullptr);
    }
    // A second request with the same key and angle keeps what was built.
    CTriangleConnectivity* connectivity = g.GetTriangleConnectivity(0, 45.0f);
    // Floats near 45 are about 4e-6 apart, so this sum rounds back to 45. Build returns false when
    // it keeps the old result; the other key on the next line makes it build again.
    EXPECT_FALSE(connectivity->Build(0, 45.0f + 1e-7f));
    EXPECT_TRUE(connectivity->Build(1, 45.0f));
    g.ReleaseTriangleConnectivity();
}

TEST_F(GeometryOptimisationTest, TheIncludeTestPicksMaterialsByKindDestructionAndVariant)
{
    struct Case
    {
        uint8_t kind;
        bool destroyed;
        bool randomDestruction;
        int32_t randomNumber;
        int32_t seenBefore;
        bool included;
    };
    // Kinds 0 and 3 are left out here, while 1 and 6 are taken. Kind 5 shows only while the object
    // is intact and kind 4 only once it is destroyed; without random destruction no variant is
    // singled out.
    const Case cases[] = {
        {0, false, false, 0, 0, false},
        {3, false, false, 0, 0, false},
        {1, true, false, 0, 0, true},
        {6, false, false, 0, 0, true},
        {5, false, false, 0, 0, true},
        {5, true, false, 0, 0, false},
        {4, false, false, 0, 0, false},
        {4, true, false, 0, 0, true},
        // Three kind-4 variants, random number 7: only the second (7 % 3 = 1) is taken.
        {4, true, true, 7, 0, false},
        {4, true, true, 7, 1, true},
        {4, true, true, 7, 2, false},
    };
    for (const Case& c : cases)
    {
        CMeshMaterial material("variant.tga");
        material.enabled = c.kind;
        int32_t seen = c.seenBefore;
        EXPECT_EQ(material.IsIncludedFor(c.destroyed, c.randomNumber, c.randomDestruction, seen, 3),
                  c.included)
            << int(c.kind) << " " << c.destroyed << " " << c.seenBefore;
        // The counter is passed by reference and moves on for each kind 4 material, whether or not
        // it was taken. That is how the next variant learns its position.
        EXPECT_EQ(seen, c.seenBefore + (c.kind == 4 ? 1 : 0));
    }
}

TEST_F(GeometryOptimisationTest, TheFilterLeavesOutMaterialsAnObjectDoesNotShow)
{
    CMeshTemplate* owner = AddTemplate("merged", 0, 0, false);
    CMeshTemplate* crate = AddTemplate("crate", 5, 5, true);
    // Two runs: an intact look (kind 5) and a destroyed look (kind 4).
    auto* intact = new CMeshMaterial("wall.tga");
    intact->SetStandardShaderByName("#Texture&Lightmap");
    intact->enabled = 5;
    intact->endTriangle = 1;
    auto* broken = new CMeshMaterial("broken.tga");
    broken->SetStandardShaderByName("#Texture&Lightmap");
    // A texture entry of its own keeps this material from being joined with the intact one in the
    // merge.
    broken->SetTextureIndex(9);
    broken->enabled = 4;
    broken->endTriangle = 2;
    intact->Append(broken);
    // Replaces the single material of AddTemplate. The runs follow one another along the chain:
    // triangle 0 is intact, and triangle 1, up to the end at 2, is broken.
    crate->GetMeshData()->SetMaterials(intact);
    CMeshObject* object = AddObject(crate);

    struct Case
    {
        bool destroyed;
        bool filter;
        int32_t triangles;
        int32_t materials;
    };
    // Filtered, a material the object does not show keeps an empty run of its own.
    for (const Case& c : {Case{false, true, 1, 2}, Case{true, true, 1, 2}, Case{false, false, 2, 2}})
    {
        object->Destroyed = c.destroyed ? 1 : 0;
        CBaseObject* list[1] = {object};
        CMeshGeometry& g = *owner->GetMeshData();
        // All three cases merge into the same geometry, so the counts below hold only if each
        // merge starts afresh and does not add to the last one.
        ASSERT_TRUE(g.OptimizeObjectsIntoGeometry(list, 1, c.filter));
        EXPECT_EQ(g.GetTriangleCount(), c.triangles) << c.destroyed << c.filter;
        EXPECT_EQ(g.GetMaterialCount(), c.materials) << c.destroyed << c.filter;
        const CMeshMaterial* first = g.GetMaterials();
        ASSERT_NE(first, nullptr);
        // The run that is kept is the look the object shows.
        const int32_t firstRun = first->endTriangle;
        // The intact material comes first. Its run ends at 1 unless the filter drops it for a
        // destroyed object; then it ends at 0 and the broken run takes the one triangle left.
        EXPECT_EQ(firstRun, (!c.filter || !c.destroyed) ? 1 : 0) << c.destroyed << c.filter;
    }
}
