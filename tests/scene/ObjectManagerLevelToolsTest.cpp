// The object manager's own level tools: the AI-map layer switches, which reach the world
// part's pathfinder, and the class-word usage of kept templates and of objects.
#include "tests/script/ScriptHostFixture.h"

#include "core/EngineMode.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/TemplateManager.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace objectmanagerleveltoolstest
{
// The recorder is a plain function and ignores its context pointer, so the pairs are collected in
// a namespace variable.
std::vector<std::pair<std::string, std::string>> gUsage;
void RecordUsage(void*, const char* word, const char* label)
{
    gUsage.emplace_back(word, label);
}
} // namespace objectmanagerleveltoolstest

// Gives each test its own template manager and object manager in place of the global ones, with a
// root object but no level loaded.
class ObjectManagerLevelToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedTemplates = gTemplateManager;
        m_savedManager = gObjectManager;
        gTemplateManager = &templates;
        manager = std::make_unique<CObjectManager>();
        manager->CreateRootObject();
        // Lines written while the manager was set up are thrown away, so the tests read what their
        // own calls wrote.
        console.TakeLines();
    }

    void TearDown() override
    {
        // The manager is destroyed while the test's template manager is still the global one; the
        // old globals return after that.
        manager.reset();
        gObjectManager = m_savedManager;
        gTemplateManager = m_savedTemplates;
    }

    // The object gets its name before it enters the name index, so it is filed under that name.
    CBaseObject* Add(const char* name)
    {
        auto* object = new CBaseObject();
        object->Rename(name);
        manager->GetScene()->AddChild(object);
        manager->AddToNameIndex(object);
        return object;
    }

    ScriptConsole console{ENGINE_LOCAL_GAME};
    CTemplateManager templates;
    std::unique_ptr<CObjectManager> manager;
    CTemplateManager* m_savedTemplates = nullptr;
    CObjectManager* m_savedManager = nullptr;
};

TEST_F(ObjectManagerLevelToolsTest, AiLayersAnswerByOwnerAndSwitchThroughTheWorldPart)
{
    CBaseObject* crate = Add("Crate");
    EXPECT_EQ(manager->GetAIMapLayerIndexSlow(crate), -1);
    EXPECT_EQ(manager->GetAIMapLayerIndexSlow(nullptr), -1);
    EXPECT_EQ(manager->IsAIMapLayerEnabled(0), 0);
    // The pathfinder's layers answer by owner id and enabled byte; the switch reaches them.
    ScenePathfinder(*manager)->AddLayer(2, 2, 0.0f, 0.0f);
    // The middle of three layers belongs to the crate, so the lookup by owner answers index 1.
    ScenePathfinder(*manager)->AddLayer(2, 2, 0.0f, 0.0f)->ForceId = crate->id;
    ScenePathfinder(*manager)->AddLayer(2, 2, 0.0f, 0.0f);
    EXPECT_EQ(manager->GetAIMapLayerIndexSlow(crate), 1);
    EXPECT_EQ(manager->IsAIMapLayerEnabled(2), 1);
    // With three layers the valid indices are 0 to 2, and the ones on either side answer 0.
    EXPECT_EQ(manager->IsAIMapLayerEnabled(-1), 0);
    EXPECT_EQ(manager->IsAIMapLayerEnabled(3), 0);
    // Index 3 names no layer, yet the console line is still written; the checks below look for it
    // together with the line for layer 2.
    manager->EnableAIMapLayer(3, true);
    manager->EnableAIMapLayer(2, false);
    EXPECT_EQ(manager->IsAIMapLayerEnabled(2), 0);
    ScenePathfinder(*manager)->Clear();
    const std::vector<ConsoleLine> lines = console.TakeLines();
    const ConsoleLine enabling{COLOR_PURPLE, "Enabling AI layer: 3"};
    const ConsoleLine disabling{COLOR_PURPLE, "Disabling AI layer: 2"};
    EXPECT_NE(std::find(lines.begin(), lines.end(), enabling), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), disabling), lines.end());
}

// Signs, semicolons and repeated spaces separate words and are not recorded, so "+Wood; -Metal
// Glass;" gives three entries labelled with the object's name. The lone "*" gives none.
TEST_F(ObjectManagerLevelToolsTest, NameUsageRecordsEachClassWordOfTheObjects)
{
    CTextProperty::AssignText(Add("Crate")->Object_class_modifier, "+Wood; -Metal  Glass;");
    CTextProperty::AssignText(Add("Star")->Object_class_modifier, "*");
    objectmanagerleveltoolstest::gUsage.clear();
    manager->CollectNameUsage(objectmanagerleveltoolstest::RecordUsage, nullptr);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Wood", "O:Crate"}, {"Metal", "O:Crate"}, {"Glass", "O:Crate"}};
    EXPECT_EQ(objectmanagerleveltoolstest::gUsage, expected);
    // A null recorder is accepted, and the call just has to return.
    manager->CollectNameUsage(nullptr, nullptr);
}
