// Light objects in a scene file: every light loads for the editor, and the game's start,
// which drops the editor's objects, keeps only the lights that light something at run time,
// so a light serving only the lightmaps is gone together with its place in the light grid.
#include "../scene/SceneFolderFixture.h"
#include "effects/LightObject.h"
#include "scene/SceneLoader.h"
#include "scene/TemplateManager.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <gtest/gtest.h>

class LightObjectSceneTest : public SceneFolderFixture
{
protected:
    void SetUp() override
    {
        SceneFolderFixture::SetUp();
        m_templates->CreateBuiltInTemplates();
    }

    static std::string Light(int32_t id, const char* kind, const char* name, const char* variables)
    {
        return std::string("object ") + std::to_string(id) + "\n  based-on-template " + kind +
               "\n  parent 0\n  variables\n    Name " + name + "\n" + variables + "  end-variables\n";
    }

    int32_t WholeMapLights() const { return SceneTerrain().GetWholeMapCell().lights.GetCount(); }
};

TEST_F(LightObjectSceneTest, LightsServingOnlyTheLightmapsAreGoneWhenTheGameStarts)
{
    WriteFile(
        Scene("lamps") / "scene.sce",
        "scene\n" + Light(1, "DirectionalLight", "Bake", "    Position 100 50 100 1\n") +
            Light(2, "DirectionalLight", "Sun", "    Position 1500 4000 3500 1\n    Affects_characters 1\n") +
            Light(3, "PointLight", "Bulb", "    Position 15 0 15 1\n") +
            Light(4, "PointLight", "Lamp", "    Position 25 0 25 1\n    Dynamic_light 1\n"));
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\lamps", 0));
    for (const char* name : {"Bake", "Sun", "Bulb", "Lamp"})
        ASSERT_NE(dynamic_cast<CLightObject*>(Find(name)), nullptr) << name << " loads for the editor";
    EXPECT_TRUE(Find("Bake")->IsEditorObject());
    EXPECT_EQ(WholeMapLights(), 2);

    gObjectManager->RemoveEditorObjects();
    EXPECT_EQ(Find("Bake"), nullptr);
    EXPECT_EQ(Find("Bulb"), nullptr);
    auto* sun = dynamic_cast<CLightObject*>(Find("Sun"));
    auto* lamp = dynamic_cast<CLightObject*>(Find("Lamp"));
    ASSERT_NE(sun, nullptr);
    ASSERT_NE(lamp, nullptr);
    EXPECT_NE(lamp->GetLightSource().flags & LIGHT_DYNAMIC, 0);
    ASSERT_EQ(WholeMapLights(), 1) << "only the sun is left to light the map";
    EXPECT_EQ(SceneTerrain().GetWholeMapCell().lights[0], &sun->GetLightSource());
}
