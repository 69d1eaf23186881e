// The scene optimiser: merging mesh and billboard hierarchies into generated objects and
// undoing it, the refusals and the name clash with a flagged template; and the scene
// statistics, which count what the lightmap pass and the optimiser work on.
#include "effects/SceneOptimiser.h"

#include "tests/script/ScriptHostFixture.h"

#include "core/EngineMode.h"
#include "effects/BillboardContainerObject.h"
#include "effects/BillboardObject.h"
#include "effects/BillboardSystemObject.h"
#include "effects/LightObject.h"
#include "effects/SceneStatistics.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "platform/Log.h"
#include "render/MeshMaterial.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sceneoptimisertest
{
// A member template whose optimisation mode and material count a test sets.
class MergeTemplate : public CBaseTemplate
{
public:
    MergeTemplate(const char* name, int32_t mode, int32_t materials)
        : CBaseTemplate(0, name, nullptr), mode(mode), materials(materials)
    {
    }
    // How willing the template is to be merged, as the tests use it: 0 refuses, 1 merges unless
    // the template has an Object_class, 2 merges even with one, and 4 on the root of group B goes
    // with a result of state 3 instead of 2.
    int32_t mode;
    // Added up over the members for the summary's "before" count. A member may bring 0, so a
    // group's total can come from its root alone.
    int32_t materials;
};

// Generated templates are plain mesh templates: their material counts come from here.
std::vector<std::pair<std::string, int32_t>> gGeneratedMaterials;

// Replaces the optimiser's own reading of templates. A MergeTemplate answers with its own fields,
// a name listed in gGeneratedMaterials answers with mode 2 and the listed count, and anything
// else, a null template included, gives {0, 0}. The cast is tried first, so a MergeTemplate named
// like a generated one still reports its own values.
CSceneOptimiser::OptimizationTraits TestTraits(const CBaseTemplate* objectTemplate)
{
    if (auto* merge = dynamic_cast<const MergeTemplate*>(objectTemplate))
        return {merge->mode, merge->materials};
    for (const auto& [name, materials] : gGeneratedMaterials)
    {
        if (objectTemplate && name == objectTemplate->GetName())
            return {2, materials};
    }
    return {0, 0};
}

// A global because the log sink is a plain function with no argument to carry a test's own
// storage. It outlives each test, so a test clears it before use.
std::vector<std::string> gPlatformLines;
void CollectPlatformLine(const char* line)
{
    // Stores a copy of the text, so the list does not depend on how long the caller keeps its
    // buffer.
    gPlatformLines.emplace_back(line);
}
} // namespace sceneoptimisertest

using sceneoptimisertest::MergeTemplate;

// Gives each test an empty scene and template manager of its own, a console to read the
// optimiser's messages from, and traits that come from TestTraits. Tests build hierarchies with
// Mesh and Group, run a fresh Optimiser and then check the objects and Texts.
class SceneOptimiserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        // Both globals are saved before anything is replaced or built. The new template manager
        // goes in before the object manager is created, so the scene is set up against this test's
        // templates.
        m_savedTemplates = gTemplateManager;
        m_savedManager = gObjectManager;
        gTemplateManager = &templates;
        manager = std::make_unique<CObjectManager>();
        manager->CreateRootObject();
        // The source is static and shared by every optimiser, so it stays in force until TearDown
        // sets it back to null.
        CSceneOptimiser::SetOptimizationTraitsSource(sceneoptimisertest::TestTraits);
        sceneoptimisertest::gGeneratedMaterials.clear();
        // Drops what the set-up printed, so that the first Texts of a test holds only its own
        // lines.
        console.TakeLines();
    }

    void TearDown() override
    {
        CSceneOptimiser::SetOptimizationTraitsSource(nullptr);
        // The scene is destroyed while gTemplateManager still points at this test's templates.
        // Only then are the saved globals put back, so nothing done during destruction can
        // overwrite the restored gObjectManager.
        manager.reset();
        gObjectManager = m_savedManager;
        gTemplateManager = m_savedTemplates;
    }

    // A fresh optimiser counts only the merges of its own run.
    CSceneOptimiser Optimiser() { return CSceneOptimiser(*manager); }

    // The template manager takes ownership. The returned pointer is only borrowed and serves as
    // long as the template stays in templates.
    MergeTemplate* AddTemplate(const char* name, int32_t mode, int32_t materials)
    {
        auto item = std::make_unique<MergeTemplate>(name, mode, materials);
        // Loaded is what makes a template hold its name: the clash test relies on it, and an
        // unloaded leftover under a generated name does not count as one.
        item->SetLoaded(true);
        MergeTemplate* raw = item.get();
        templates.AddTemplate(std::move(item), -1);
        return raw;
    }

    // A mesh object of the template under parent (null: the root).
    CBaseObject* Mesh(const char* name, CBaseTemplate* objectTemplate, CBaseObject* parent = nullptr)
    {
        auto* object = new CMeshObject();
        // This is the call that receives the template. The test's own name is set after it, since
        // a default name made later would replace it.
        object->MakeDefaultName(objectTemplate);
        object->Rename(name);
        // Away from the origin on purpose: a generated object found at x = 0 then cannot have
        // simply taken over a member's position.
        object->Position = Vector(5.0f, 6.0f, 7.0f, 1.0f);
        (parent ? parent : manager->GetScene())->AddChild(object);
        return object;
    }

    // A root with count - 1 children, all of the template.
    std::vector<CBaseObject*> Group(const char* name, int32_t count, CBaseTemplate* rootTemplate,
                                    CBaseTemplate* memberTemplate)
    {
        // The root comes first and the others hang directly below it, numbered from 1: Group("A",
        // 3, ...) gives A, A1 and A2. The root is made whatever the count, so a count of 1 or less
        // yields a childless object.
        std::vector<CBaseObject*> members{Mesh(name, rootTemplate)};
        for (int32_t i = 1; i < count; ++i)
            members.push_back(
                Mesh((std::string(name) + std::to_string(i)).c_str(), memberTemplate, members[0]));
        return members;
    }

    // Taking the lines also empties the console. A test that checks several lines of one run must
    // keep the returned list, because a second call sees only what was printed since.
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (const ConsoleLine& line : console.TakeLines())
            texts.push_back(line.text);
        return texts;
    }

    // Compares whole lines, so a count or a reason that differs in one character fails.
    static bool Contains(const std::vector<std::string>& lines, const std::string& text)
    {
        for (const std::string& line : lines)
        {
            if (line == text)
                return true;
        }
        return false;
    }

    ScriptConsole console{ENGINE_LOCAL_GAME};
    CTemplateManager templates;
    std::unique_ptr<CObjectManager> manager;
    CTemplateManager* m_savedTemplates = nullptr;
    CObjectManager* m_savedManager = nullptr;
};

TEST_F(SceneOptimiserTest, MergesMeshGroupsAndRemovesTheMergeAgain)
{
    // The summary expected below follows from these numbers: 3 + 4 objects become 2, and the
    // members' 2 + 5 materials (the children bring 0) become the 1 + 3 listed for ~A and ~B, hence
    // 7->2 and 7->4. Lone is in neither sum.
    MergeTemplate* rootA = AddTemplate("rootA", 1, 2);
    MergeTemplate* rootB = AddTemplate("rootB", 4, 5);
    MergeTemplate* member = AddTemplate("member", 1, 0);
    const std::vector<CBaseObject*> a = Group("A", 3, rootA, member);
    const std::vector<CBaseObject*> b = Group("B", 4, rootB, member);
    CBaseObject* lone = Mesh("Lone", member);
    sceneoptimisertest::gGeneratedMaterials = {{"~A", 1}, {"~B", 3}};

    Optimiser().OptimizeScene(false);
    const std::vector<std::string> lines = Texts();
    EXPECT_TRUE(Contains(lines, "optimizing hierarchy of A (3 objects)"));
    EXPECT_TRUE(Contains(lines, "optimizing hierarchy of B (4 objects)"));
    EXPECT_TRUE(Contains(lines, "Optimized: 7->2 objects, 7->4 materials"));
    EXPECT_EQ(lone->Optimized, 0) << "a childless top-level mesh is not merged";

    struct Expect
    {
        const char* name;
        const std::vector<CBaseObject*>* members;
        int32_t state;
    };
    for (const Expect& e : {Expect{"~A", &a, 2}, Expect{"~B", &b, 3}})
    {
        CBaseObject* generated = manager->FindObjectByName(e.name);
        ASSERT_NE(generated, nullptr) << e.name;
        EXPECT_EQ(generated->belongsTo, manager->GetScene());
        EXPECT_EQ(generated->Optimized, e.state) << e.name;
        EXPECT_TRUE(generated->IsOptimizationResult());
        EXPECT_FLOAT_EQ(generated->Position.x, 0.0f);
        EXPECT_EQ(generated->typeBits, TYPE_MESH);
        ASSERT_NE(generated->GetTemplate(), nullptr);
        EXPECT_STREQ(generated->GetTemplate()->GetName(), e.name);
        for (CBaseObject* object : *e.members)
        {
            EXPECT_EQ(object->Optimized, 1) << object->Name;
            // The link from a member to its result is the result's id, not a pointer. Removal
            // depends on it to find which members belong to a result.
            EXPECT_EQ(object->Optimized_source, generated->id) << object->Name;
            EXPECT_TRUE(object->ValidateOptimizedObject());
        }
    }

    // Optimising again skips what is merged already.
    Optimiser().OptimizeScene(false);
    // Neither the merged members nor the generated objects, which now stand in the scene
    // themselves, are taken as new work.
    EXPECT_TRUE(Contains(Texts(), "Optimized: 0->0 objects, 0->0 materials"));

    // False means the whole scene; true would limit the removal to selected objects.
    Optimiser().RemoveOptimization(false);
    for (const std::vector<CBaseObject*>* group : {&a, &b})
    {
        for (CBaseObject* object : *group)
        {
            EXPECT_EQ(object->Optimized, 0) << object->Name;
            EXPECT_EQ(object->Optimized_source, 0) << object->Name;
        }
    }
    EXPECT_EQ(manager->FindObjectByName("~A"), nullptr);
    EXPECT_EQ(manager->FindObjectByName("~B"), nullptr);
    // The count includes the scene root: 1 + 3 of A + 4 of B + Lone makes 9. A result left behind
    // would raise it, a member deleted along with its result would lower it.
    EXPECT_EQ(manager->GetScene()->CountAllDowntree(), 1 + 3 + 4 + 1);
    for (const char* name : {"~A", "~B"})
    {
        const int32_t id = templates.FindTemplateByName(name);
        auto* left = id >= 0 ? dynamic_cast<CBaseTemplate*>(templates.GetSlot(id)) : nullptr;
        // Either outcome will do: the template is gone, or its slot remains but is not loaded. A
        // loaded one would block the second merge below, as the name clash test shows.
        EXPECT_TRUE(left == nullptr || !left->IsLoaded()) << name << ": no live result holds the name";
    }

    // The same hierarchies merge again under the same names.
    Optimiser().OptimizeScene(false);
    EXPECT_TRUE(Contains(Texts(), "Optimized: 7->2 objects, 7->4 materials"));
    ASSERT_NE(manager->FindObjectByName("~A"), nullptr);
    // The members must point at the new ~A; an id kept from the first merge would belong to a
    // deleted object.
    EXPECT_EQ(a[1]->Optimized_source, manager->FindObjectByName("~A")->id);
}

TEST_F(SceneOptimiserTest, RefusesHierarchiesThatCannotMerge)
{
    MergeTemplate* plain = AddTemplate("plain", 1, 1);
    MergeTemplate* never = AddTemplate("never", 0, 1);
    MergeTemplate* scripted = AddTemplate("scripted", 1, 1);
    // With mode 1 an Object_class makes the object a member of the UPDATE list, which refuses the
    // merge. The next template has the same class but mode 2, and merges.
    CTextProperty::AssignText(scripted->Object_class, "Door");
    MergeTemplate* scriptedAllowed = AddTemplate("scriptedAllowed", 2, 1);
    CTextProperty::AssignText(scriptedAllowed->Object_class, "Door");

    struct Case
    {
        const char* root;
        MergeTemplate* childTemplate;
        bool light;
        const char* expected; // null: merged
    };
    // The root always uses the mergeable plain template, so the child, named after the root with a
    // 1 added, is the sole cause of each refusal and the name the message must give.
    const Case cases[] = {
        {"L", plain, true,
         "hierarchy of L (2 objects) cannot be optimized (reason: contains other types of "
         "objects, i.e. L1)"},
        {"N", never, false,
         "hierarchy of N (2 objects) cannot be optimized (reason: not optimizable members, i.e. N1)"},
        {"U", scripted, false,
         "hierarchy of U (2 objects) cannot be optimized (reason: UPDATE list members, i.e. U1)"},
        {"S", scriptedAllowed, false, nullptr},
    };
    // All rows share one scene and earlier hierarchies stay in it, so every row needs a root name
    // of its own.
    for (const Case& c : cases)
    {
        CBaseObject* root = Mesh(c.root, plain);
        CBaseObject* child = Mesh((std::string(c.root) + "1").c_str(), c.childTemplate, root);
        // Replaces the type bits as a whole, so the child no longer counts as a mesh although its
        // class and template are unchanged.
        if (c.light)
            child->typeBits = TYPE_LIGHT;
        const bool merged = Optimiser().OptimizeMeshHierarchy(root);
        const std::vector<std::string> lines = Texts();
        EXPECT_EQ(merged, c.expected == nullptr) << c.root;
        if (c.expected)
        {
            EXPECT_TRUE(Contains(lines, c.expected)) << c.root;
            // A refusal must leave nothing half done: no member is marked and no object with the
            // generated name exists.
            EXPECT_EQ(root->Optimized, 0);
            EXPECT_EQ(child->Optimized, 0);
            EXPECT_EQ(manager->FindObjectByName((std::string("~") + c.root).c_str()), nullptr);
        }
        else
        {
            EXPECT_EQ(child->Optimized, 1) << c.root;
        }
    }
}

TEST_F(SceneOptimiserTest, BillboardHierarchiesBecomeOneFilledContainer)
{
    // The test's template manager starts without the container's template, so it is created before
    // any billboard merge.
    ASSERT_NE(templates.CreateTemplate(TYPE_BILLBOARD_CONTAINER, "BillboardContainer", nullptr), nullptr);
    auto billboard = [this](const char* name, float x, CBaseObject* parent, const char* texture)
    {
        auto* object = new CBillboardObject();
        object->Rename(name);
        object->billboardSystem.Face_camera = CBillboardSystem::FACE_NONE;
        CTextProperty::AssignText(object->billboardSystem.Texture_file, texture);
        (parent ? parent : manager->GetScene())->AddChild(object);
        // The location is brought up to date after the object has its parent and position, because
        // the merge is checked against places in the world, not against the local offsets set
        // here.
        object->SetPosition(x, 0.0f, 0.0f);
        object->UpdateLocation(1, 1);
        return object;
    };
    CBillboardObject* root = billboard("Lamps", 100.0f, nullptr, "a.tga");
    billboard("Lamp1", 10.0f, root, "b.tga");
    auto* system = new CBillboardSystemObject();
    system->Rename("Lamp2");
    // The same texture as the root's except for case, and added after Lamp1, so that grouping by
    // texture has to change the order of the objects.
    CTextProperty::AssignText(system->billboardSystem.Texture_file, "A.TGA");
    root->AddChild(system);
    system->SetPosition(20.0f, 0.0f, 0.0f);
    system->UpdateLocation(1, 1);

    ASSERT_TRUE(Optimiser().OptimizeBillboardHierarchy(root));
    auto* container = dynamic_cast<CBillboardContainerObject*>(manager->FindObjectByName("~Lamps"));
    ASSERT_NE(container, nullptr);
    ASSERT_EQ(container->GetStubCount(), 3);
    // The first pack holds both billboards of "a.tga", whatever the case of the name.
    EXPECT_EQ(container->packSizes, (std::vector<int32_t>{2, 1}));
    EXPECT_FLOAT_EQ(container->GetStub(0).matrix.m[3][0], 100.0f) << "placed as the object was";
    // Stub 1 is Lamp2 at 100 + 20, not Lamp1 at 100 + 10, though Lamp1 was added first: stubs are
    // ordered by pack, and Lamp1 with its other texture comes last.
    EXPECT_FLOAT_EQ(container->GetStub(1).matrix.m[3][0], 120.0f) << "children carry the parent's place";
    EXPECT_EQ(container->packBoxes.size(), 2u);
    EXPECT_EQ(root->Optimized, 1);
    EXPECT_EQ(system->Optimized_source, container->id);
    EXPECT_TRUE(Contains(Texts(), "optimizing hierarchy of Lamps (3 objects)"));

    // Anything but billboards in the hierarchy refuses it.
    CBillboardObject* other = billboard("Mixed", 0.0f, nullptr, "a.tga");
    // The billboard root alone would be acceptable; the mesh child is what the message has to
    // name.
    Mesh("Mixed1", AddTemplate("plain", 1, 1), other);
    EXPECT_FALSE(Optimiser().OptimizeBillboardHierarchy(other));
    EXPECT_TRUE(Contains(Texts(), "hierarchy of Mixed (2 objects) cannot be optimized (reason: contains "
                                  "non-billboard objects, i.e. Mixed1)"));
}

TEST_F(SceneOptimiserTest, GeneratedNameHeldByALoadedTemplateStopsWithTheBox)
{
    MergeTemplate* plain = AddTemplate("plain", 1, 1);
    // AddTemplate marks it loaded, so the name that merging Held would generate is already taken.
    AddTemplate("~Held", 1, 1);
    const std::vector<CBaseObject*> group = Group("Held", 2, plain, plain);
    sceneoptimisertest::gPlatformLines.clear();
    // The sink is set for this one call only and removed before the checks, so later log output
    // does not reach the list.
    platform::SetLogSink(sceneoptimisertest::CollectPlatformLine);
    EXPECT_FALSE(Optimiser().OptimizeMeshHierarchy(group[0]));
    platform::SetLogSink(nullptr);
    bool boxShown = false;
    // Searches within each line, since the platform log may put other text around the message. The
    // spelling has to match the optimiser's text exactly.
    for (const std::string& line : sceneoptimisertest::gPlatformLines)
        boxShown =
            boxShown || line.find("This is realy no good, man: Mesh optimizer error. Contact the nearest "
                                  "programmer immediately! Mesh name: ~Held") != std::string::npos;
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(group[0]->Optimized, 0);
    EXPECT_EQ(group[1]->Optimized, 0);
}

TEST_F(SceneOptimiserTest, SelectedRemovalReportsResultsNoMemberPointsTo)
{
    MergeTemplate* plain = AddTemplate("plain", 1, 1);
    CBaseObject* orphan = Mesh("Orphan", plain);
    // State 2 marks it as a merge result, but no object carries its id in Optimized_source, so
    // there is nothing to restore.
    orphan->Optimized = 2;
    orphan->Select(1);
    ASSERT_TRUE(orphan->IsSelected());
    Optimiser().RemoveOptimization(true);
    // Takes the console lines themselves rather than Texts, because the colour is part of what is
    // compared.
    const std::vector<ConsoleLine> lines = console.TakeLines();
    const ConsoleLine expected{
        COLOR_RED, "Error. Cannot remove optimization of Orphan. Mesh was built by previous version of "
                   "optimizer."};
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
    EXPECT_EQ(manager->FindObjectByName("Orphan"), orphan) << "kept";
}

// The statistics count lights (dynamic ones apart) and 512 triangles for each terrain tile.
TEST_F(SceneOptimiserTest, StatisticsCountLightsAndTerrainTiles)
{
    MergeTemplate* plain = AddTemplate("plain", 1, 1);
    // Lights are recognised by their type bits: these two are mesh objects, yet they count as
    // lights, and as not dynamic ones.
    for (const char* name : {"Lamp", "Torch"})
        Mesh(name, plain)->typeBits = TYPE_LIGHT | TYPE_LIGHT_POINT;
    ASSERT_TRUE(SceneTerrain(*manager).CreateTile(3, 4));
    ReportSceneStatistics(*manager);
    const std::vector<std::string> stats = Texts();
    for (const char* line : {"Object Manager Statistics", "0 lightmapped object(s)", "0 texels (0.000MB)",
                             "0 vertex-lighted object(s)", "0 object triangles(s)",
                             "512 terrain triangles(s)", "2 lights", "0 dynamic lights"})
        EXPECT_TRUE(Contains(stats, line)) << line;

    // A real light object with the dynamic flag. It adds to both figures, so the total goes from 2
    // to 3, which also shows that each report starts counting from zero.
    auto* sun = new CLightObject();
    sun->Rename("Sun");
    sun->Dynamic_light = 1;
    manager->GetScene()->AddChild(sun);
    ReportSceneStatistics(*manager);
    const std::vector<std::string> withDynamic = Texts();
    for (const char* line : {"3 lights", "1 dynamic lights"})
        EXPECT_TRUE(Contains(withDynamic, line)) << line;
}

// Mesh templates with real geometry: the generated template holds the members merged, and
// the summary counts the materials of the members' and the generated geometry.
class SceneOptimiserGeometryTest : public SceneOptimiserTest
{
protected:
    // The base set-up installs TestTraits, so it has to run first. Null then returns the optimiser
    // to its own reading of mode and materials from the templates. The inherited TearDown fits
    // both fixtures.
    void SetUp() override
    {
        SceneOptimiserTest::SetUp();
        CSceneOptimiser::SetOptimizationTraitsSource(nullptr);
    }

    // A loaded mesh template whose geometry is a quad of vertexCount vertices (at least 4)
    // under one material.
    CMeshTemplate* AddMeshTemplate(const char* name, int32_t vertexCount)
    {
        auto item = std::make_unique<CMeshTemplate>(0, name, nullptr);
        item->SetDefaults();
        item->SetLoaded(true);
        CMeshGeometry& g = *item->GetMeshData();
        g.AllocateVertices(vertexCount, false);
        // Vertices beyond the four corners stay zero and no triangle uses them; they exist only to
        // raise the vertex count. The copy below always writes four vertices, hence the minimum.
        std::memset(static_cast<void*>(g.GetVertices()), 0,
                    size_t(vertexCount) * sizeof(CMeshGeometryVertex));
        const CMeshGeometryVertex corners[4] = {{0, 0, 0, 0, 0, 1, 0, 0},
                                                {1, 0, 0, 0, 0, 1, 1, 0},
                                                {1, 1, 0, 0, 0, 1, 1, 1},
                                                {0, 1, 0, 0, 0, 1, 0, 1}};
        std::memcpy(static_cast<void*>(g.GetVertices()), corners, sizeof(corners));
        auto triangles = std::make_unique<uint16_t[]>(6);
        // Two triangles sharing the diagonal from corner 0 to corner 2. The indices are 16 bits
        // wide.
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(triangles.get(), indices, sizeof(indices));
        g.SetTriangles(2, std::move(triangles), nullptr);
        auto* material = new CMeshMaterial("stone.tga");
        // The end is one past the material's last triangle, so 2 covers triangles 0 and 1.
        material->endTriangle = 2;
        g.SetMaterials(material);
        CMeshTemplate* raw = item.get();
        templates.AddTemplate(std::move(item), -1);
        return raw;
    }
};

// The statistics count the texels every lightmapped object's lightmap takes: the size its
// template sets, or the size computed from its triangles; templates whose render data
// samples no lightmap, or that ignore their mapping, take none.
TEST_F(SceneOptimiserGeometryTest, StatisticsCountTheTexelsOfEveryLightmappedObject)
{
    // One kind of template and the number of objects that use it. A resolution of 0 by 0 leaves
    // the size to be computed from the triangles.
    struct Case
    {
        const char* what;
        uint8_t usesLightmap;
        int32_t ignoreMapping;
        int32_t resolutionX;
        int32_t resolutionY;
        int32_t objects;
    };
    // 512 x 256 texels twice is one megabyte at four bytes a texel.
    const Case cases[] = {
        {"set", 1, 0, 10, 9, 2},
        {"computed", 1, 0, 0, 0, 1},
        {"unlit", 0, 0, 10, 10, 3},
        {"ignored", 1, 1, 10, 10, 1},
    };
    int64_t texels = 0;
    int32_t lightmapped = 0;
    for (const Case& c : cases)
    {
        CMeshTemplate* lit = AddMeshTemplate(c.what, 4);
        lit->GetMeshData()->GetMaterials()->SetStandardShaderByName("#Texture&Lightmap");
        lit->usesLightmapCoordinates = c.usesLightmap;
        lit->Ignore_uv_mapping = c.ignoreMapping;
        lit->Lightmap_resolution_x = c.resolutionX;
        lit->Lightmap_resolution_y = c.resolutionY;
        for (int32_t i = 0; i < c.objects; ++i)
        {
            CBaseObject* object = Mesh((std::string(c.what) + std::to_string(i)).c_str(), lit);
            // Such objects add no texels, but an object that ignores its mapping still counts as
            // lightmapped below.
            if (!c.usesLightmap || c.ignoreMapping)
                continue;
            int32_t width = 0;
            int32_t height = 0;
            // Asked for each object with its own matrix, because a computed size depends on the
            // object's placement as well as on the template.
            lit->GetMeshData()->GetLightmapSize(width, height, &object->locationMatrix);
            ASSERT_GT(width * height, 0) << c.what;
            texels += int64_t(width) * height;
        }
        // Only the use of lightmap coordinates decides here: 2 set + 1 computed + 1 ignored gives
        // 4 objects, and the 3 unlit ones are left out.
        lightmapped += c.usesLightmap ? c.objects : 0;
    }
    ASSERT_GT(texels, 2 * 512 * 256) << "the computed size adds to the set ones";
    console.TakeLines();
    ReportSceneStatistics(*manager);
    const std::vector<std::string> stats = Texts();
    char line[64];
    // The megabytes are worked out from the full 64-bit sum at four bytes a texel; only the
    // printed texel count is narrowed.
    std::snprintf(line, sizeof(line), "%d texels (%.3fMB)", int32_t(texels),
                  double(texels) * 4.0 / 1048576.0);
    EXPECT_TRUE(Contains(stats, line)) << line;
    EXPECT_TRUE(Contains(stats, std::to_string(lightmapped) + " lightmapped object(s)"));
}

TEST_F(SceneOptimiserGeometryTest, TheGeneratedTemplateHoldsTheMembersGeometry)
{
    CMeshTemplate* stone = AddMeshTemplate("stone", 4);
    CBaseObject* root = Mesh("Wall", stone);
    Mesh("Wall1", stone, root)->Position = Vector(3.0f, 0.0f, 0.0f, 1.0f);
    Mesh("Wall2", stone, root);
    Optimiser().OptimizeScene(false);
    // Each of the three objects brings one material of the same texture, and the generated
    // geometry needs just one for all of them.
    EXPECT_TRUE(Contains(Texts(), "Optimized: 3->1 objects, 3->1 materials"));
    CBaseObject* generated = manager->FindObjectByName("~Wall");
    ASSERT_NE(generated, nullptr);
    auto* merged = dynamic_cast<CMeshTemplate*>(generated->GetTemplate());
    ASSERT_NE(merged, nullptr);
    // Three quads of two triangles make 6, and the single shared material has to run to the end of
    // them all.
    EXPECT_EQ(merged->GetMeshData()->GetTriangleCount(), 6);
    EXPECT_EQ(merged->GetMeshData()->GetMaterialCount(), 1);
    EXPECT_EQ(merged->GetMeshData()->GetMaterials()->endTriangle, 6);
    EXPECT_EQ(merged->GetMeshData()->GetSourceKind(), CMeshGeometry::kSourceOptimizedTemplate);
}

TEST_F(SceneOptimiserGeometryTest, AMergePastTheVertexLimitIsRefusedWithTheReason)
{
    // One copy fits 16-bit indices, but two make 80000 vertices, more than the 65536 such indices
    // can address.
    CMeshTemplate* big = AddMeshTemplate("big", 40000);
    CBaseObject* root = Mesh("Big", big);
    CBaseObject* child = Mesh("Big1", big, root);
    EXPECT_FALSE(Optimiser().OptimizeMeshHierarchy(root));
    EXPECT_TRUE(Contains(Texts(),
                         "hierarchy of Big (2 objects) cannot be optimized (reason: too many vertices, "
                         "i.e. Big)"));
    EXPECT_EQ(manager->FindObjectByName("~Big"), nullptr);
    EXPECT_EQ(root->Optimized, 0);
    EXPECT_EQ(child->Optimized, 0);
    // The refusal comes from the geometry, so the generated name must also be free again: no
    // loaded template may keep it, or a later merge of Big would meet the name clash.
    const int32_t id = templates.FindTemplateByName("~Big");
    auto* left = id >= 0 ? dynamic_cast<CBaseTemplate*>(templates.GetSlot(id)) : nullptr;
    EXPECT_TRUE(left == nullptr || !left->IsLoaded());
}
