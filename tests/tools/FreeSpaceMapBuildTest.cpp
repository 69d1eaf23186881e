// Building the free-space map from the scene: "Static Face" and "Static Convex" models get a
// mesh body and, with collision boxes, a model body, sharing their shapes by template and
// handedness; "Static BBox" models and classes holding "ForceStaticBBox" get box bodies,
// which the static-model optimiser merges; template and object properties become flags,
// materials and owners; models without extent or without a static collision type get
// nothing; enabled terrain tiles get bodies inside the grid; the id clean-up ends in a
// build; a second build starts afresh.
#include "world/FreeSpaceMap.h"
#include "../core/ConsoleLogCapture.h"

#include "files/PropertyDescriptor.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshRecords.h"
#include "scene/ObjectManager.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "tests/mesh/geometry/MeshGeometrySamples.h"
#include "tests/world/CollisionMeshes.h"
#include "tools/ToolHooks.h"
#include "world/CollisionBody.h"
#include "world/CollisionShape.h"
#include "world/ModelCollisionBody.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TerrainTile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::vector<const CCollisionBody*> FsmBuildBodiesOf(const CFreeSpaceMap& map, int32_t kind)
{
    std::vector<const CCollisionBody*> found;
    for (int32_t i = 0; i < map.GetBodyCount(); ++i)
    {
        if (map.GetBody(i)->kind == kind)
            found.push_back(map.GetBody(i));
    }
    return found;
}

} // namespace

class FreeSpaceMapBuildTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_savedTemplates = gTemplateManager;
        m_templates = std::make_unique<CTemplateManager>();
        gTemplateManager = m_templates.get();
        m_savedManager = gObjectManager;
        manager = std::make_unique<CObjectManager>();
        manager->CreateRootObject();
    }

    void TearDown() override
    {
        manager.reset();
        gObjectManager = m_savedManager;
        gTemplateManager = m_savedTemplates;
        m_templates.reset();
        meshTemplates.clear();
    }

    // A model template numbered `id` whose geometry is one quad 100 x 100 (mesh units) in the
    // plane z = 0, with a wall collision box when asked, changed by `set`.
    CMeshTemplate* MeshTemplate(int32_t id, bool collisionBoxes, const std::function<void(CMeshTemplate&)>& set = {})
    {
        auto made = std::make_unique<CMeshTemplate>(id, "Model", nullptr);
        CMeshGeometry& geometry = *made->GetMeshData();
        BuildCollisionMesh(geometry, {{0.0f, 1, 2, 1, 0, 0}});
        if (collisionBoxes)
        {
            CMeshCollisionBox box = meshsamples::UnturnedCollisionBox(2, 1);
            box.halfExtents[0] = box.halfExtents[1] = box.halfExtents[2] = 10.0f;
            geometry.AddCollisionBox(box);
        }
        if (set)
            set(*made);
        meshTemplates.push_back(std::move(made));
        return meshTemplates.back().get();
    }

    // A model of the template in the scene at (x, y, z), its third axis mirrored when asked.
    CMeshObject* Model(CMeshTemplate* meshTemplate, float x, float y, float z, bool mirrored = false)
    {
        auto* mesh = new CMeshObject();
        mesh->objectTemplate = meshTemplate;
        meshTemplate->AddRef();
        manager->GetScene()->AddChild(mesh);
        mesh->Position = Vector(x, y, z, 1.0f);
        mesh->Scale = Vector(1.0f, 1.0f, mirrored ? -1.0f : 1.0f, 1.0f);
        mesh->UpdateLocation(1, 1);
        return mesh;
    }

    // Templates outlive the objects made from them (the manager goes first).
    std::vector<std::unique_ptr<CMeshTemplate>> meshTemplates;
    std::unique_ptr<CObjectManager> manager;

private:
    std::unique_ptr<CTemplateManager> m_templates;
    CTemplateManager* m_savedTemplates = nullptr;
    CObjectManager* m_savedManager = nullptr;
};

// Two "Static Face" models of one template and handedness share a triangle mesh and a shape
// list; a mirrored one makes its own pair. Each model gets a mesh body (no wall flags) and a
// model body (wall flag from the wall box, its triangle shape the mesh body's).
TEST_F(FreeSpaceMapBuildTest, StaticFaceModelsShareShapesByTemplateAndHandedness)
{
    CMeshTemplate* face = MeshTemplate(101, true,
                                       [](CMeshTemplate& t)
                                       {
                                           t.Collision_Type = 3;
                                           t.Is_SmallWall = 1;
                                           t.DC_material = 6;
                                           t.Collision_with_LOS_only = 1;
                                           t.Walkable = 4;
                                       });
    CMeshObject* first = Model(face, 100.0f, 0.0f, 100.0f);
    CMeshObject* second = Model(face, 300.0f, 0.0f, 100.0f);
    CMeshObject* mirrored = Model(face, 500.0f, 0.0f, 100.0f, true);
    second->Is_Band = 1;

    ConsoleLogCapture console;
    CFreeSpaceMap& map = SceneFreeSpaceMap(*manager);
    EXPECT_EQ(map.Build(), 6);
    EXPECT_NE(console.ReadLogBody().find("FSM: 6 models added to physics"), std::string::npos);
    ASSERT_EQ(map.GetBodyCount(), 6);
    EXPECT_EQ(map.GetShapeCount(), 4);

    const auto meshes = FsmBuildBodiesOf(map, BODY_MESH);
    const auto models = FsmBuildBodiesOf(map, BODY_MODEL);
    ASSERT_EQ(meshes.size(), 3u);
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(meshes[0]->shape, meshes[1]->shape);
    EXPECT_NE(meshes[0]->shape, meshes[2]->shape);
    EXPECT_EQ(models[0]->shape, models[1]->shape);
    EXPECT_NE(models[0]->shape, models[2]->shape);
    ASSERT_NE(meshes[0]->shape, nullptr);
    EXPECT_EQ(meshes[0]->shape->kind, SHAPE_TRIANGLE_MESH);
    EXPECT_EQ(models[0]->shape->kind, SHAPE_LIST);
    EXPECT_EQ(meshes[0]->shape->id, 101);
    EXPECT_FALSE(meshes[0]->shape->IsMirrored());
    EXPECT_TRUE(meshes[2]->shape->IsMirrored());

    const CMeshObject* owners[] = {first, second, mirrored};
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const int32_t common = BODY_LOS_ONLY | BODY_WALKABLE_4 | (i == 1 ? BODY_BAND : 0);
        EXPECT_EQ(meshes[i]->flags, common) << "no wall flags on mesh bodies, no water flag";
        EXPECT_EQ(models[i]->flags, common | BODY_WALL | BODY_SMALL_WALL);
        EXPECT_EQ(meshes[i]->material, 6);
        EXPECT_EQ(meshes[i]->GetObject(), owners[i]);
        EXPECT_EQ(models[i]->GetObject(), nullptr) << "model bodies name no owner";
        const auto* model = static_cast<const CModelCollisionBody*>(models[i]);
        EXPECT_EQ(model->templateIndex, 101);
        EXPECT_EQ(model->triangleShape, meshes[i]->shape);
        EXPECT_TRUE(meshes[i]->inPhysicsWorld);
    }
    // Placed where the model stands: the quad spans 50 units each way round its position.
    EXPECT_NEAR(meshes[1]->worldBox.min.x, 250.0f, 1e-3f);
    EXPECT_NEAR(meshes[1]->worldBox.max.x, 350.0f, 1e-3f);
    EXPECT_GT(map.GetCell(1, 0).GetCount(), 0) << "registered in the grid";

    // The model's wall box alone gives the model body flag 4.
    CMeshTemplate* plain = MeshTemplate(102, true, [](CMeshTemplate& t) { t.Collision_Type = 2; });
    Model(plain, 700.0f, 0.0f, 700.0f);
    map.Build();
    const auto plainModels = FsmBuildBodiesOf(map, BODY_MODEL);
    ASSERT_EQ(plainModels.size(), 4u);
    EXPECT_EQ(plainModels[3]->flags, BODY_WALL);
    EXPECT_EQ(map.GetShapeCount(), 6) << "a second build starts afresh";
}

// Box bodies: "Static BBox" models, and any model whose class holds "ForceStaticBBox". The
// water material adds 0x4000; a model optimised away is answered for by its result. Other
// collision types and models without extent get no body.
TEST_F(FreeSpaceMapBuildTest, BoxBodiesForStaticBoxesAndForcedClasses)
{
    CMeshTemplate* dynamic = MeshTemplate(201, false, [](CMeshTemplate& t) { t.Collision_Type = 0; });
    CMeshTemplate* water = MeshTemplate(202, false,
                                        [](CMeshTemplate& t)
                                        {
                                            t.Collision_Type = 1;
                                            t.DC_material = 6;
                                            t.Is_Wall = 1;
                                        });
    CMeshTemplate* immovable = MeshTemplate(203, true, [](CMeshTemplate& t) { t.Collision_Type = 5; });
    CMeshTemplate* point = MeshTemplate(204, false, [](CMeshTemplate& t) { t.Collision_Type = 1; });
    // A geometry of one point: no extent.
    for (int32_t i = 0; i < point->GetMeshData()->GetVertexCount(); ++i)
    {
        CMeshGeometryVertex& v = point->GetMeshData()->GetVertices()[i];
        v.x = v.y = v.z = 3.0f;
    }

    CMeshObject* forced = Model(dynamic, 100.0f, 0.0f, 100.0f);
    CTextProperty::AssignText(forced->CurrentClass, "Crate ForceStaticBBox");
    Model(dynamic, 300.0f, 0.0f, 100.0f);
    CMeshObject* pond = Model(water, 500.0f, 0.0f, 100.0f);
    CMeshObject* result = Model(water, 700.0f, 0.0f, 100.0f);
    pond->Optimized = 1;
    pond->Optimized_source = result->GetID();
    Model(immovable, 900.0f, 0.0f, 100.0f);
    Model(point, 1100.0f, 0.0f, 100.0f);

    CFreeSpaceMap& map = SceneFreeSpaceMap(*manager);
    map.Build();
    ASSERT_EQ(map.GetBodyCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(map.GetBody(i)->kind, BODY_BOX) << i;
    EXPECT_EQ(map.GetBody(0)->GetObject(), forced);
    EXPECT_EQ(map.GetBody(0)->flags, 0);
    EXPECT_EQ(map.GetBody(1)->GetObject(), result) << "optimised away: the result answers";
    EXPECT_EQ(map.GetBody(1)->flags, BODY_NO_OBJECTS | BODY_WALL);
    EXPECT_EQ(map.GetBody(2)->GetObject(), result);
    EXPECT_EQ(map.GetBody(1)->shape, map.GetBody(2)->shape);
    EXPECT_EQ(map.GetBody(1)->shape->kind, SHAPE_TRIANGLE_MESH);
}

// Box bodies side by side become one compound through the optimiser, which the build runs
// before the bodies join physics.
TEST_F(FreeSpaceMapBuildTest, NeighbouringBoxBodiesMergeIntoACompound)
{
    CMeshTemplate* crate = MeshTemplate(301, false, [](CMeshTemplate& t) { t.Collision_Type = 1; });
    // The quad is 100 x 100 and flat (its box is widened by 0.1 on z, to 0.2): the two
    // share an edge.
    Model(crate, 100.0f, 0.0f, 100.0f);
    Model(crate, 200.0f, 0.0f, 100.0f);
    ConsoleLogCapture console;
    CFreeSpaceMap& map = SceneFreeSpaceMap(*manager);
    EXPECT_EQ(map.Build(), 1);
    const std::string log = console.ReadLogBody();
    EXPECT_NE(log.find("FSM: 2 models before opimizing"), std::string::npos) << log;
    EXPECT_NE(log.find("FSM: 1 models after opimizing"), std::string::npos) << log;
    EXPECT_NE(log.find("FSM: 1 models added to physics"), std::string::npos) << log;
    ASSERT_EQ(map.GetBodyCount(), 1);
    const auto* compound = dynamic_cast<const CCompoundCollisionBody*>(map.GetBody(0));
    ASSERT_NE(compound, nullptr);
    ASSERT_EQ(compound->GetChildCount(), 2);
    EXPECT_FALSE(compound->GetChild(0)->inPhysicsWorld) << "merged bodies reach physics through the compound";
    EXPECT_TRUE(compound->inPhysicsWorld);
    EXPECT_NEAR(compound->worldBox.min.x, 50.0f, 1e-3f);
    EXPECT_NEAR(compound->worldBox.max.x, 250.0f, 1e-3f);

    // The map round-trips with its compound.
    std::vector<uint8_t> bytes;
    map.Write(bytes);
    CFreeSpaceMap loaded;
    ASSERT_TRUE(loaded.Read(bytes.data(), bytes.size()));
    ASSERT_EQ(loaded.GetBodyCount(), 1);
    EXPECT_EQ(static_cast<const CCompoundCollisionBody*>(loaded.GetBody(0))->GetChildCount(), 2);
}

// Every enabled terrain tile with a grid cell gets a body with the cell's box; its column
// and row come from the tile's cell origin and stay inside the grid.
TEST_F(FreeSpaceMapBuildTest, TerrainTilesBecomeBodiesClampedIntoTheGrid)
{
    CTerrain& terrain = SceneTerrain(*manager);
    struct Case
    {
        int32_t x;
        int32_t z;
        float originX;
        float originZ;
        bool enabled;
        int32_t column;
        int32_t row;
    };
    const std::vector<Case> cases = {
        {2, 3, 32.0f, 48.0f, true, 2, 3},     {4, 4, 64.0f, 64.0f, false, -1, -1},
        {5, 0, -40.0f, 80.0f, true, 0, 5},    {6, 0, 5000.0f, 1023.9f, true, 63, 63},
        {63, 63, 1008.0f, 1008.0f, true, 63, 63},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(terrain.CreateTile(c.x, c.z));
        CTerrainTile* tile = terrain.GetTile(c.x, c.z);
        tile->originX = c.originX;
        tile->originZ = c.originZ;
        tile->aiGround = c.enabled;
    }
    CFreeSpaceMap& map = SceneFreeSpaceMap(*manager);
    map.Build();
    const auto tiles = FsmBuildBodiesOf(map, BODY_TERRAIN_TILE);
    // The tile walk runs columns fastest, rows outermost.
    const std::vector<const Case*> expected = {&cases[2], &cases[3], &cases[0], &cases[4]};
    ASSERT_EQ(tiles.size(), expected.size());
    for (size_t i = 0; i < tiles.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto* body = static_cast<const CTerrainTileCollisionBody*>(tiles[i]);
        EXPECT_EQ(body->tileColumn, expected[i]->column);
        EXPECT_EQ(body->tileRow, expected[i]->row);
        const CTerrainGridCell* cell = terrain.GetTile(expected[i]->x, expected[i]->z)->GetGridCell();
        EXPECT_EQ(body->box.min.x, cell->rect.min.x);
        EXPECT_EQ(body->box.max.z, cell->rect.max.z);
        EXPECT_TRUE(body->locationMatrix.IsIdentity());
    }
}

// The id clean-up renumbers the objects and builds the map again, so its bodies name the
// new ids.
TEST_F(FreeSpaceMapBuildTest, IdCleanUpEndsInABuild)
{
    CMeshTemplate* crate = MeshTemplate(401, false, [](CMeshTemplate& t) { t.Collision_Type = 1; });
    CMeshObject* model = Model(crate, 100.0f, 0.0f, 100.0f);
    EXPECT_EQ(SceneFreeSpaceMap(*manager).GetBodyCount(), 0);
    manager->RenumberObjectIDs();
    ASSERT_EQ(SceneFreeSpaceMap(*manager).GetBodyCount(), 1);
    EXPECT_EQ(SceneFreeSpaceMap(*manager).GetBody(0)->GetObject(), model);
    std::vector<uint8_t> bytes;
    SceneFreeSpaceMap(*manager).Write(bytes);
    CFreeSpaceMap loaded;
    ASSERT_TRUE(loaded.Read(bytes.data(), bytes.size()));
    EXPECT_EQ(loaded.GetBody(0)->GetObject(), model);
}

// Each template and object property gives its flag; wall flags skip mesh bodies; the owner
// is set on box and mesh bodies only; the material is DC_material; a null body or template
// changes nothing.
TEST_F(FreeSpaceMapBuildTest, TemplateFlagsByPropertyAndBodyKind)
{
    struct Case
    {
        const char* name;
        std::function<void(CMeshTemplate&, CMeshObject&)> set;
        int32_t boxFlags;
        int32_t meshFlags;
    };
    const std::vector<Case> cases = {
        {"nothing", [](CMeshTemplate&, CMeshObject&) {}, 0, 0},
        {"line of sight only", [](CMeshTemplate& t, CMeshObject&) { t.Collision_with_LOS_only = 1; },
         BODY_LOS_ONLY, BODY_LOS_ONLY},
        {"template band", [](CMeshTemplate& t, CMeshObject&) { t.Is_Band = 1; }, BODY_BAND, BODY_BAND},
        {"object band", [](CMeshTemplate&, CMeshObject& o) { o.Is_Band = 1; }, BODY_BAND, BODY_BAND},
        {"special for characters", [](CMeshTemplate& t, CMeshObject&) { t.Special_for_charecter = 1; },
         BODY_SPECIAL_FOR_CHARACTER, BODY_SPECIAL_FOR_CHARACTER},
        {"walkable transparent", [](CMeshTemplate& t, CMeshObject&) { t.Walkable = 4; }, BODY_WALKABLE_4,
         BODY_WALKABLE_4},
        {"walkable stairs", [](CMeshTemplate& t, CMeshObject&) { t.Walkable = 2; }, 0, 0},
        {"wall", [](CMeshTemplate& t, CMeshObject&) { t.Is_Wall = 1; }, BODY_WALL, 0},
        {"small wall", [](CMeshTemplate& t, CMeshObject&) { t.Is_SmallWall = 1; }, BODY_WALL | BODY_SMALL_WALL,
         0},
    };
    int32_t id = 600;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CMeshTemplate* meshTemplate = MeshTemplate(id++, false, [](CMeshTemplate& t) { t.DC_material = 3; });
        CMeshObject* model = Model(meshTemplate, 100.0f, 0.0f, 100.0f);
        c.set(*meshTemplate, *model);
        CBoxCollisionBody box;
        CMeshCollisionBody mesh;
        CModelCollisionBody modelBody;
        CFreeSpaceMap::ApplyTemplateFlags(&box, meshTemplate, model);
        CFreeSpaceMap::ApplyTemplateFlags(&mesh, meshTemplate, model);
        CFreeSpaceMap::ApplyTemplateFlags(&modelBody, meshTemplate, model);
        EXPECT_EQ(box.flags, c.boxFlags);
        EXPECT_EQ(mesh.flags, c.meshFlags);
        EXPECT_EQ(modelBody.flags, c.boxFlags);
        EXPECT_EQ(box.GetObject(), model);
        EXPECT_EQ(mesh.GetObject(), model);
        EXPECT_EQ(box.material, 3);
        EXPECT_EQ(modelBody.material, 3);
    }
    CBoxCollisionBody untouched;
    CFreeSpaceMap::ApplyTemplateFlags(&untouched, nullptr, nullptr);
    CFreeSpaceMap::ApplyTemplateFlags(nullptr, meshTemplates.front().get(), nullptr);
    EXPECT_EQ(untouched.flags, 0);
    EXPECT_EQ(untouched.material, 0);
}

// Without the tool side's optimiser the build still makes every body, leaves them unmerged
// and says so; the ladders stay unlinked.
TEST_F(FreeSpaceMapBuildTest, WithoutAnOptimiserBodiesStayUnmerged)
{
    CMeshTemplate* crate = MeshTemplate(701, false,
                                        [](CMeshTemplate& t)
                                        {
                                            t.Collision_Type = 5;
                                            t.Is_Ladder = 1;
                                        });
    CMeshTemplate* box = MeshTemplate(702, false, [](CMeshTemplate& t) { t.Collision_Type = 1; });
    Model(box, 100.0f, 0.0f, 100.0f);
    Model(box, 200.0f, 0.0f, 100.0f);
    Model(crate, 500.0f, 0.0f, 100.0f);
    Model(crate, 500.0f, 100.0f, 100.0f);
    CFreeSpaceMap::SetOptimizerHooks({});
    ConsoleLogCapture console;
    CFreeSpaceMap& map = SceneFreeSpaceMap(*manager);
    EXPECT_EQ(map.Build(), 2);
    EXPECT_EQ(map.LinkLadders(), 0);
    InstallToolHooks();
    const std::string log = console.ReadLogBody();
    EXPECT_NE(log.find("FSM: no static-model optimiser is installed; bodies stay unmerged"), std::string::npos)
        << log;
    EXPECT_NE(log.find("FSM: no static-model optimiser is installed; ladders stay unlinked"), std::string::npos)
        << log;
    EXPECT_NE(log.find("FSM: 2 models added to physics"), std::string::npos) << log;
    EXPECT_EQ(map.GetBody(0)->kind, BODY_BOX);
    EXPECT_EQ(map.GetBody(1)->kind, BODY_BOX);

    // With it installed again the same scene merges.
    EXPECT_EQ(map.Build(), 1);
    EXPECT_EQ(map.GetBody(0)->kind, BODY_COMPOUND);
}
