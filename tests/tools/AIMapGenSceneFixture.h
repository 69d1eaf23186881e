// Scenes for the AI-map generation tests: a template manager with the built-in templates
// and box-shaped mesh templates of chosen walkability and collision, a fresh object manager
// with its root, paths of flags (plain or wall paths) and a console log to read.
#pragma once

#include "../core/ConsoleLogCapture.h"
#include "TestFiles.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetManager.h"
#include "scene/SceneIterator.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "tests/tools/AIMapGenBoxes.h"
#include "world/AIMap.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"
#include "world/PathTemplate.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace aimapgenscene
{
// Walkable values of mesh templates.
constexpr int32_t kWalkNone = 0;
constexpr int32_t kWalkFlat = 1;
constexpr int32_t kWalkStairs = 2;
constexpr int32_t kWalkTransparent = 4;
// Together with either immovable collision type, 5 or 6, this value makes a mesh a candidate for
// PrepareDynamicObjects; kWalkFlat with the same collision does not.
constexpr int32_t kWalkFlatDynamic = 5;
// Collision_Type values.
constexpr int32_t kStaticBBox = 1;
constexpr int32_t kStaticFace = 3;
constexpr int32_t kCollisionNone = 4;
constexpr int32_t kDynamicBBoxImmovable = 5;
constexpr int32_t kDynamicFaceImmovable = 6;

} // namespace aimapgenscene

// Swaps the global template and object managers for the fixture's own during a test. SetUp saves
// the globals before changing them and TearDown writes them back, so one test's managers do not
// reach the next; a derived fixture that overrides either method has to call this one too.
class AIMapGenSceneFixture : public ::testing::Test
{
protected:
    // The capture exists before SetUp creates the templates and the scene. Its options come from a
    // static function because no member is built yet at this point.
    AIMapGenSceneFixture() : m_console(EditorConsoleOptions()) {}

    void SetUp() override
    {
        BuildPropertySchemas();
        m_savedTemplates = gTemplateManager;
        m_savedManager = gObjectManager;
        m_savedMin = gAIMapMinHeight;
        m_savedMax = gAIMapMaxHeight;
        m_templates = std::make_unique<CTemplateManager>();
        gTemplateManager = m_templates.get();
        m_templates->CreateBuiltInTemplates();
        m_folder = MakeTempFolder("aimapgen");
        // A failure here leaves m_manager null and makes GoogleTest skip the test body, but
        // TearDown still runs; resetting the null pointer there does nothing.
        ASSERT_FALSE(m_folder.empty());
        m_manager = std::make_unique<CObjectManager>();
        m_manager->CreateRootObject();
    }

    void TearDown() override
    {
        // Objects point at their templates, so the object manager goes first, while the templates
        // are still in place. The global template pointer is switched back before m_templates is
        // freed, so it does not dangle.
        m_manager.reset();
        gObjectManager = m_savedManager;
        gTemplateManager = m_savedTemplates;
        m_templates.reset();
        gAIMapMinHeight = m_savedMin;
        gAIMapMaxHeight = m_savedMax;
        // With an error code, remove_all reports a failure instead of throwing, so a folder that
        // cannot be deleted does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    static ConsoleLogCapture::Options EditorConsoleOptions()
    {
        ConsoleLogCapture::Options options;
        options.engineMode = ENGINE_LOCAL_EDITOR;
        return options;
    }

    // A mesh template of a box from lo to hi (its local box), registered under the name.
    CMeshTemplate* MeshTemplate(const char* name, int32_t walkable, int32_t collisionType,
                                const CVector3& lo = CVector3(-2.5f, 0.0f, -2.5f),
                                const CVector3& hi = CVector3(2.5f, 1.0f, 2.5f))
    {
        auto made = std::make_unique<CMeshTemplate>(m_nextTemplateId, name, nullptr);
        made->SetDefaults();
        made->Walkable = walkable;
        made->Collision_Type = collisionType;
        // The template name also names the cache file ("lift" gives lift.xbn), so templates made
        // in one test need different names or they would share one file.
        const std::string cache = (m_folder / (std::string(name) + ".xbn")).string();
        EXPECT_TRUE(aimapgenscene::LoadBoxGeometry(*made->GetMeshData(), lo, hi, cache)) << name;
        made->SetLoaded(true);
        // The constructor above used the same id, which is why the counter moves on only here: the
        // first template gets 300, the second 301.
        const int32_t at = m_templates->AddTemplate(std::move(made), m_nextTemplateId++);
        return static_cast<CMeshTemplate*>(m_templates->GetTemplate(at));
    }

    // An object of the template under parent (null: the root), named, at (x, y, z) turned
    // by yaw degrees about y.
    CBaseObject* Place(CBaseTemplate* objectTemplate, const char* name, float x, float y, float z,
                       float yaw = 0.0f, CBaseObject* parent = nullptr)
    {
        CBaseObject* object = m_manager->CreateObjectFromTemplate(objectTemplate, parent, true, false);
        EXPECT_NE(object, nullptr) << name;
        if (object == nullptr)
            return nullptr;
        object->Rename(name);
        object->SetPosition(x, y, z);
        object->SetRotation(0.0f, yaw, 0.0f);
        return object;
    }

    // A path with a flag at each point, in order; a wall path when wall is set.
    CPathObject* MakePath(const char* name, const std::vector<CVector3>& points, bool looped = false,
                          bool wall = false)
    {
        const char* templateName = wall ? "WallPath" : "Path";
        CBaseTemplate* pathTemplate = m_templates->GetTemplate(m_templates->FindTemplateByName(templateName));
        auto* path = dynamic_cast<CPathObject*>(Place(pathTemplate, name, 0.0f, 0.0f, 0.0f));
        EXPECT_NE(path, nullptr);
        if (path == nullptr)
            return nullptr;
        if (wall)
        {
            auto* wallTemplate = dynamic_cast<CPathTemplate*>(pathTemplate);
            // These flags sit on the shared template, so they hold for later "WallPath" objects of
            // the same test too. The path needs its own Wall_path as well; that flag without the
            // template's does not make a wall path.
            wallTemplate->Wall_path = 1;
            wallTemplate->AI_only_wall_path = 1;
            path->Wall_path = 1;
        }
        path->Path_looped = looped ? 1 : 0;
        CBaseTemplate* flagTemplate = m_templates->GetTemplate(m_templates->FindTemplateByName("Flag"));
        int32_t n = 0;
        for (const CVector3& p : points)
        {
            std::string flagName = std::string(name) + "_flag" + std::to_string(n++);
            CBaseObject* flag = Place(flagTemplate, flagName.c_str(), 0.0f, 0.0f, 0.0f, 0.0f, path);
            if (flag)
            {
                // An identity rotation with the point in the translation row places the flag in
                // world space, so p is not taken relative to the path.
                Matrix world = Matrix::IDENTITY;
                world[3] = Vector(p.x, p.y, p.z, 1.0f);
                flag->SetGlobalLocation(world);
            }
        }
        // The flags were attached and moved after the path was made, so flag data cached earlier
        // would be stale.
        path->InvalidateFlagCaches();
        return path;
    }

    // Puts the objects into one new object set.
    void ShareSet(const char* setName, std::initializer_list<CBaseObject*> objects)
    {
        CObjectSet* set = m_manager->objectSetManager->CreateSet(setName);
        ASSERT_NE(set, nullptr);
        for (CBaseObject* object : objects)
            ASSERT_TRUE(m_manager->objectSetManager->AddObjectToSet(set, object, true));
    }

    CPathfinder& Map() { return *ScenePathfinder(*m_manager); }
    CBaseObject* Find(const char* name) const { return m_manager->FindObjectByName(name); }
    // The count includes the scene root itself, so tests compare a value from before a run with
    // one from after it.
    int32_t CountObjects() const { return m_manager->GetScene()->CountAllDowntree(); }
    // Names of the objects of the scene made from the template "Null", apart from the root.
    int32_t CountNullObjects() const
    {
        int32_t count = 0;
        CSceneIterator walk(CSceneIterator::kWalkAll);
        while (CBaseObject* object = walk.Next())
            if (object != m_manager->GetScene() && object->GetTemplate() != nullptr &&
                std::strcmp(object->GetTemplate()->GetName(), "Null") == 0)
                ++count;
        return count;
    }

    std::string Log() { return m_console.ReadLogBody(); }
    static size_t CountText(const std::string& text, const std::string& what)
    {
        size_t count = 0;
        // The search resumes behind each match, so overlaps are not counted: "aa" is found once in
        // "aaa". The text sought must not be empty, or the position would never advance.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++count;
        return count;
    }

    // Members are destroyed in reverse order, so the object manager would go before the templates
    // even without TearDown, and the console capture goes last.
    ConsoleLogCapture m_console;
    std::unique_ptr<CTemplateManager> m_templates;
    std::unique_ptr<CObjectManager> m_manager;
    std::filesystem::path m_folder;

private:
    CTemplateManager* m_savedTemplates = nullptr;
    CObjectManager* m_savedManager = nullptr;
    float m_savedMin = 0.0f;
    float m_savedMax = 0.0f;
    int32_t m_nextTemplateId = 300;
};
