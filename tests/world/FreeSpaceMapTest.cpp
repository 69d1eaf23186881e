// "freespacemap.data": every shape and body kind round-trips byte for byte (compound children
// built as their recorded kinds), loading adds the top-level bodies to physics and says so,
// and a damaged file is logged and leaves an empty map.
#include "world/FreeSpaceMap.h"
#include "../core/ConsoleLogCapture.h"
#include "FreeSpaceMapSamples.h"
#include "TestFiles.h"
#include "files/FileSystem.h"
#include "scene/ObjectManager.h"
#include "scene/PathTemplate.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "world/CollisionBody.h"
#include "world/CollisionShape.h"
#include "world/FlagObject.h"
#include "world/ModelCollisionBody.h"
#include "world/PathObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

std::vector<uint8_t> Bytes(const CFreeSpaceMap& map)
{
    std::vector<uint8_t> out;
    map.Write(out);
    return out;
}

void PutInt32(std::vector<uint8_t>& bytes, size_t at, int32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

} // namespace

class FreeSpaceMapTest : public ::testing::Test
{
protected:
    static constexpr const char* kMount = "fsmap";

    void SetUp() override
    {
        BuildPropertySchemas();
        m_savedTemplates = gTemplateManager;
        m_templates = std::make_unique<CTemplateManager>();
        gTemplateManager = m_templates.get();
        m_manager = std::make_unique<CObjectManager>();
        m_manager->CreateRootObject();
        m_root = MakeTempFolder("fsmap");
        ASSERT_TRUE(gFileSystem.MountDirectory(kMount, m_root.c_str()));
    }

    void TearDown() override
    {
        gFileSystem.UnmountDirectory(kMount);
        m_manager.reset();
        gTemplateManager = m_savedTemplates;
        m_templates.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    CBaseObject* SceneObject()
    {
        auto* object = new CBaseObject();
        m_manager->GetScene()->AddChild(object);
        return object;
    }

    void Fill(CFreeSpaceMap& map)
    {
        object = SceneObject();
        freespacemapsamples::FillEveryKind(map, mesh, object->GetID());
    }

    // Templates outlive the objects made from them (the manager goes in TearDown).
    CPathTemplate wallTemplate{40, "Fence", nullptr};
    CPathTemplate aiOnlyTemplate{41, "AIWall", nullptr};
    CPathTemplate routeTemplate{42, "Route", nullptr};
    std::unique_ptr<CTemplateManager> m_templates;
    CTemplateManager* m_savedTemplates = nullptr;
    std::unique_ptr<CObjectManager> m_manager;
    std::filesystem::path m_root;
    CMeshGeometry mesh;
    CBaseObject* object = nullptr;
};

TEST_F(FreeSpaceMapTest, EveryShapeAndBodyKindRoundTripsByteForByte)
{
    ConsoleLogCapture console;
    CFreeSpaceMap map;
    Fill(map);
    const std::vector<uint8_t> written = Bytes(map);
    ASSERT_GT(written.size(), 12u);
    int32_t head = 0;
    std::memcpy(&head, written.data(), 4);
    EXPECT_EQ(head, 86);

    ASSERT_TRUE(map.Save(kMount));
    EXPECT_EQ(ReadFileBytes(m_root / "freespacemap.data"), std::string(written.begin(), written.end()));
    CFreeSpaceMap loaded;
    ASSERT_TRUE(loaded.Load(kMount));
    EXPECT_EQ(Bytes(loaded), written);
    EXPECT_NE(console.ReadLogBody().find("FSM: 6 models added to physics"), std::string::npos);

    ASSERT_EQ(loaded.GetShapeCount(), 5);
    ASSERT_EQ(loaded.GetBodyCount(), 6);
    const int32_t kinds[] = {BODY_BOX,   BODY_MESH,      BODY_TERRAIN_TILE,
                             BODY_MODEL, BODY_PATH_WALL, BODY_COMPOUND};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(loaded.GetBody(i)->kind, kinds[i]);
    EXPECT_EQ(loaded.GetBody(0)->GetObject(), object);
    EXPECT_TRUE(loaded.GetBody(1)->shape->IsMirrored());
    auto* model = dynamic_cast<CModelCollisionBody*>(loaded.GetBody(3));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->shape->kind, SHAPE_LIST);
    ASSERT_NE(model->triangleShape, nullptr);
    EXPECT_EQ(model->triangleShape->kind, SHAPE_TRIANGLE_MESH);

    // Compound children come back as the kinds they were, registered in the grid.
    auto* compound = dynamic_cast<CCompoundCollisionBody*>(loaded.GetBody(5));
    ASSERT_NE(compound, nullptr);
    ASSERT_EQ(compound->GetChildCount(), 4);
    auto* childModel = dynamic_cast<CModelCollisionBody*>(compound->GetChild(0));
    ASSERT_NE(childModel, nullptr);
    EXPECT_EQ(childModel->triangleShape, model->triangleShape);
    auto* childTile = dynamic_cast<CTerrainTileCollisionBody*>(compound->GetChild(1));
    ASSERT_NE(childTile, nullptr);
    EXPECT_EQ(childTile->tileRow, 63);
    EXPECT_NE(dynamic_cast<CPathWallCollisionBody*>(compound->GetChild(2)), nullptr);
    EXPECT_EQ(compound->GetChild(3)->GetObject(), object);
    EXPECT_EQ(loaded.GetCell(5, 63).Find(&childTile->proxy), 0);

    // A copy goes through the same form.
    CFreeSpaceMap copy;
    copy = loaded;
    EXPECT_EQ(Bytes(copy), written);
    loaded.Clear();
    EXPECT_EQ(loaded.GetBodyCount(), 0);
    EXPECT_EQ(loaded.GetCell(5, 63).GetCount(), 0);
}

// One template placed plainly and mirrored: each model gets back the triangle twin it was
// built with, chosen by its placement, so a ray hits the same place after a save and a load.
TEST_F(FreeSpaceMapTest, MirroredModelsKeepTheirTrianglesThroughTheFile)
{
    BuildCollisionMesh(mesh, {{100.0f, 1, 1, 1, 1, 0}, {50.0f, 1, 1, 1, 1, 0}});
    const CBoundingBox modelBox(CVector3(-50, -50, 50), CVector3(50, 50, 100));
    Matrix mirror = Matrix::IDENTITY;
    mirror.m[2][2] = -1.0f;
    CFreeSpaceMap map;
    CCollisionShape* twins[2] = {};
    for (int32_t i = 0; i < 2; ++i)
    {
        auto triangles = std::make_unique<CTriangleMeshShape>();
        triangles->id = 10;
        triangles->SetBounds(modelBox);
        triangles->Build(i == 0 ? Matrix::IDENTITY : mirror, mesh);
        twins[i] = map.AddShape(std::move(triangles));
    }
    auto list = std::make_unique<CShapeList>();
    list->id = 10;
    list->Build(Matrix::IDENTITY, mesh);
    CCollisionShape* primitives = map.AddShape(std::move(list));
    struct Case
    {
        const char* name;
        int32_t twin;
        Matrix placement;
    };
    const Case cases[] = {{"plain", 0, Matrix::IDENTITY}, {"mirrored", 1, mirror}};
    for (const Case& c : cases)
    {
        auto model = std::make_unique<CModelCollisionBody>();
        model->SetShape(primitives);
        model->SetTriangleShape(twins[c.twin]);
        model->SetTransform(c.placement);
        map.AddBody(std::move(model));
    }
    ASSERT_FALSE(primitives->IsMirrored());
    const std::vector<uint8_t> written = Bytes(map);

    CFreeSpaceMap loaded;
    ASSERT_TRUE(loaded.Read(written.data(), written.size()));
    EXPECT_EQ(Bytes(loaded), written);
    ASSERT_EQ(loaded.GetBodyCount(), 2);
    for (int32_t i = 0; i < 2; ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        auto* before = dynamic_cast<CModelCollisionBody*>(map.GetBody(i));
        auto* after = dynamic_cast<CModelCollisionBody*>(loaded.GetBody(i));
        ASSERT_NE(before, nullptr);
        ASSERT_NE(after, nullptr);
        ASSERT_NE(after->triangleShape, nullptr);
        EXPECT_EQ(after->triangleShape->IsMirrored(), c.twin == 1);
        // A ray up the third axis through both quads (shape units are tenths of the world's).
        const CVector3 from(0.0f, 0.0f, -20.0f);
        const CVector3 to(0.0f, 0.0f, 20.0f);
        CCollisionHit hitBefore;
        CCollisionHit hitAfter;
        ASSERT_TRUE(before->RayTest(from, to, hitBefore, 0));
        ASSERT_TRUE(after->RayTest(from, to, hitAfter, 0));
        EXPECT_FLOAT_EQ(hitAfter.point.x, hitBefore.point.x);
        EXPECT_FLOAT_EQ(hitAfter.point.y, hitBefore.point.y);
        EXPECT_FLOAT_EQ(hitAfter.point.z, hitBefore.point.z);
        EXPECT_FLOAT_EQ(hitBefore.point.z, 50.0f) << "the nearer quad, at depth 50";
        EXPECT_FLOAT_EQ(hitAfter.point.z, 50.0f);
    }
}

TEST_F(FreeSpaceMapTest, DamagedFilesLeaveAnEmptyMap)
{
    CFreeSpaceMap source;
    Fill(source);
    const std::vector<uint8_t> good = Bytes(source);
    // Offsets: the first shape (a triangle mesh) starts at 4; its counts follow kind, id,
    // bounds and the mirrored byte.
    const size_t vertexCountAt = 4 + 4 + 4 + 24 + 1;
    const size_t triangleCountAt = vertexCountAt + 4;
    const size_t groupCountAt = triangleCountAt + 4;
    const size_t firstGroupAt = groupCountAt + 4;
    const size_t verticesAt = firstGroupAt + 2 * 7;
    const size_t indicesAt = verticesAt + 8 * 12;

    struct Case
    {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() - 3); }, "runs past the end"},
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, "runs past the end"},
        {"wrong head", [](std::vector<uint8_t>& b) { PutInt32(b, 0, 87); }, "bad leading number 87"},
        {"huge vertex count", [&](std::vector<uint8_t>& b) { PutInt32(b, vertexCountAt, 0x7fffffff); },
         "larger than 16-bit"},
        {"negative triangle count", [&](std::vector<uint8_t>& b) { PutInt32(b, triangleCountAt, -1); },
         "bad triangle count"},
        {"group count past the bytes", [&](std::vector<uint8_t>& b) { PutInt32(b, groupCountAt, 1 << 28); },
         "bad group count"},
        {"group past the triangles", [&](std::vector<uint8_t>& b) { b[firstGroupAt + 2] = 9; },
         "group outside its triangles"},
        {"index past the vertices", [&](std::vector<uint8_t>& b) { b[indicesAt] = 8; },
         "index past its vertices"},
        {"unknown shape kind", [](std::vector<uint8_t>& b) { PutInt32(b, 4, 4); }, "unknown shape kind 4"},
        {"unknown body kind", [&](std::vector<uint8_t>& b) { PutInt32(b, b.size() - 4, 2); },
         "unknown body kind 2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConsoleLogCapture console;
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        CFreeSpaceMap map;
        Fill(map);
        EXPECT_FALSE(map.Read(bytes.data(), bytes.size()));
        EXPECT_EQ(map.GetShapeCount(), 0);
        EXPECT_EQ(map.GetBodyCount(), 0);
        const std::string log = console.ReadLogBody();
        EXPECT_NE(log.find("FSM: freespacemap.data is damaged"), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_EQ(log.find("models added to physics"), std::string::npos);
    }

    // A body naming a shape the file does not hold.
    CFreeSpaceMap orphan;
    auto body = std::make_unique<CMeshCollisionBody>();
    CTriangleMeshShape stray;
    stray.id = 77;
    body->SetShape(&stray);
    orphan.AddBody(std::move(body));
    const std::vector<uint8_t> bytes = Bytes(orphan);
    CFreeSpaceMap map;
    {
        ConsoleLogCapture console;
        EXPECT_FALSE(map.Read(bytes.data(), bytes.size()));
        EXPECT_NE(console.ReadLogBody().find("names shape 77"), std::string::npos);
    }
    EXPECT_EQ(map.GetBodyCount(), 0);

    // No file: the map stays empty and nothing is logged as damaged.
    EXPECT_FALSE(map.Load(kMount));
    EXPECT_EQ(map.GetBodyCount(), 0);
}

// Paths marked as walls give one wall body per pair of consecutive flags: standing on the
// segment, as wide as the path and as high as its Path_height, with the switches of the
// path as body flags; AI-only wall paths and paths of other templates give none.
TEST_F(FreeSpaceMapTest, WallPathsBecomeWallBodiesOnePerSegment)
{
    ConsoleLogCapture console;
    wallTemplate.Wall_path = 1;
    aiOnlyTemplate.Wall_path = 1;
    aiOnlyTemplate.AI_only_wall_path = 1;

    const auto makePath = [&](CPathTemplate& pathTemplate, bool looped, std::vector<CVector3> points)
    {
        auto* path = new CPathObject();
        m_manager->GetScene()->AddChild(path);
        path->MakeDefaultName(&pathTemplate);
        path->Path_looped = looped ? 1 : 0;
        path->SetPosition(0.0f, 0.0f, 0.0f);
        for (const CVector3& at : points)
        {
            auto* flag = new CFlagObject();
            path->AddChild(flag);
            flag->SetPosition(at.x, at.y, at.z);
        }
        return path;
    };
    const std::vector<CVector3> corner = {CVector3(100, 0, 100), CVector3(110, 0, 100),
                                          CVector3(110, 0, 130)};
    CPathObject* fence = makePath(wallTemplate, false, corner);
    fence->Path_width = 2.0f;
    fence->Path_height = 40.0f;
    fence->Collides_With_Characters = 0;
    fence->Collides_With_Dynamic = 1;
    fence->Is_Band = 1;
    CPathObject* ring = makePath(wallTemplate, true, corner);
    ring->Collides_With_Camera = 1;
    makePath(aiOnlyTemplate, false, corner)->Wall_path = 1;
    makePath(routeTemplate, false, corner);
    makePath(wallTemplate, true, {CVector3(5, 0, 5)});

    CFreeSpaceMap& map = m_manager->fsmap;
    EXPECT_EQ(map.Build(1, -1, 1), 5);
    EXPECT_NE(console.ReadLogBody().find("FSM: 5 models added to physics"), std::string::npos);
    ASSERT_EQ(map.GetBodyCount(), 5);
    for (int32_t i = 0; i < 5; ++i)
        ASSERT_EQ(map.GetBody(i)->kind, BODY_PATH_WALL);

    // Along +x from (100, 0, 100) to (110, 0, 100), 2 wide and 40 high.
    const CCollisionBody* first = map.GetBody(0);
    EXPECT_EQ(first->flags, BODY_BAND | BODY_PATH_WALL_OFF_1 | BODY_SENSORS_IGNORE);
    EXPECT_EQ(first->GetObject(), fence);
    const struct
    {
        const char* name;
        float got;
        float want;
    } bounds[] = {
        {"min x", first->worldBox.min.x, 100.0f}, {"max x", first->worldBox.max.x, 110.0f},
        {"min y", first->worldBox.min.y, 0.0f},   {"max y", first->worldBox.max.y, 40.0f},
        {"min z", first->worldBox.min.z, 99.0f},  {"max z", first->worldBox.max.z, 101.0f},
    };
    for (const auto& b : bounds)
        EXPECT_NEAR(b.got, b.want, 1e-3f) << b.name;
    // Along +z from (110, 0, 100) to (110, 0, 130).
    const CCollisionBody* second = map.GetBody(1);
    EXPECT_NEAR(second->worldBox.min.x, 109.0f, 1e-3f);
    EXPECT_NEAR(second->worldBox.max.z, 130.0f, 1e-3f);
    EXPECT_NEAR(second->worldBox.min.z, 100.0f, 1e-3f);

    // The looped path closes its ring; its switches are all but the camera's off.
    const CCollisionBody* closing = map.GetBody(4);
    EXPECT_EQ(closing->flags, BODY_UNTOUCHABLE);
    EXPECT_NEAR(closing->worldBox.min.x, 100.0f - 3.0f / std::sqrt(10.0f), 1e-3f);
    EXPECT_GT(map.GetCell(0, 0).GetCount(), 0) << "registered in the grid";

    // A segment through the wall notes it on the way; the walls round-trip.
    CCollisionHit hit;
    map.GetBody(0)->RayTest(CVector3(105, 10, 90), CVector3(105, 10, 110), hit, 0);
    EXPECT_TRUE(hit.wallPathOnTheWay);
    const std::vector<uint8_t> written = Bytes(map);
    CFreeSpaceMap loaded;
    ASSERT_TRUE(loaded.Read(written.data(), written.size()));
    EXPECT_EQ(Bytes(loaded), written);
}
