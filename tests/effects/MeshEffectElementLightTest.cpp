// A mesh element is lit from the scene light-grid cells its placed box covers, with the
// scene's ambient: a lamp in its cell is taken, one in a cell the box does not reach is not.
#include "LightGridFixture.h"

#include "effects/CombatEffect.h"
#include "effects/EffectElementKinds.h"
#include "mesh/MeshTemplate.h"
#include "scene/LightSource.h"
#include "scene/TemplateManager.h"
#include "world/LightSelection.h"
#include "world/SceneWorld.h"

#include <gtest/gtest.h>

#include <memory>

class MeshEffectElementLightTest : public LightGridFixture
{
protected:
    void SetUp() override
    {
        LightGridFixture::SetUp();
        SceneTerrain(*manager).GetGridCell(1, 0, true);
        m_savedTemplates = gTemplateManager;
        gTemplateManager = &templates;
        auto barrel = std::make_unique<CMeshTemplate>(-1, "Barrel", nullptr);
        barrel->SetDefaults();
        barrel->SetLoaded(true);
        templates.AddTemplate(std::move(barrel), -1);
        m_savedLighting = gSceneLighting;
        gSceneLighting.dynamicAmbient = CVector3(0.1f, 0.2f, 0.3f);
    }
    void TearDown() override
    {
        while (!effect.Elements.empty())
            effect.Elements.back()->Destroy(&effect);
        gSceneLighting = m_savedLighting;
        gCurrentLightSet = CLightSet();
        gTemplateManager = m_savedTemplates;
        LightGridFixture::TearDown();
    }

    static void Lamp(CLightSource& lamp, float x, float z)
    {
        lamp.position[0] = x;
        lamp.position[2] = z;
        lamp.SetRange(1.0f, 10.0f);
        lamp.SetColor(1.0f, 1.0f, 1.0f, 1.0f);
        lamp.flags = LIGHT_ON;
        lamp.UpdateInGrid();
    }

    CTemplateManager templates;
    CCombatEffect effect;

private:
    CTemplateManager* m_savedTemplates = nullptr;
    SceneLighting m_savedLighting;
};

TEST_F(MeshEffectElementLightTest, TheLightsOfTheCellsItsBoxCoversAndTheSceneAmbientLightIt)
{
    const float tile = gTerrainTileSize;
    CLightSource near;
    Lamp(near, tile * 1.5f, tile * 0.5f);
    CLightSource far;
    Lamp(far, tile * 2.5f, tile * 2.5f);
    ASSERT_EQ(near.gridRange[0], 1);
    ASSERT_EQ(far.gridRange[0], 2);

    // Without a source the element stands at the effect's target point, in cell (1, 0).
    effect.TargetPoint = CVector3(tile * 1.5f, 0.0f, tile * 0.5f);
    const CEffectKindInfo* kind = FindEffectKind("mesh");
    auto* mesh = static_cast<CMeshEffectElement*>(kind->make());
    mesh->Start(EFFECT_EVENT_FIRE, 100.0, kind->duration);
    CEffectParams params("name \"Barrel\" life 3");
    mesh->ParseParameters(&effect, params);
    ASSERT_NE(mesh->GetMeshTemplate(), nullptr);
    mesh->Update(&effect, CGameTime(100.0));
    mesh->Draw(1.0f);

    EXPECT_FLOAT_EQ(mesh->Placement.m[3][0], tile * 1.5f);
    ASSERT_EQ(mesh->Lights.count, 1);
    EXPECT_EQ(mesh->Lights.lights[0], &near);
    EXPECT_FLOAT_EQ(mesh->Lights.ambient[0], 0.1f);
    EXPECT_FLOAT_EQ(mesh->Lights.ambient[2], 0.3f);

    // Moved to the far lamp's cell, the element takes that one instead.
    effect.TargetPoint = CVector3(tile * 2.5f, 0.0f, tile * 2.5f);
    mesh->Draw(1.0f);
    ASSERT_EQ(mesh->Lights.count, 1);
    EXPECT_EQ(mesh->Lights.lights[0], &far);
}
