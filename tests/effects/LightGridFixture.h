// A fixture for light tests that need a scene's light grid: an object manager of its own
// with grid cells (0, 0) .. (2, 2); the previous manager comes back afterwards.
#pragma once

#include "scene/ObjectManager.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"

#include <gtest/gtest.h>

#include <memory>

class LightGridFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = gObjectManager;
        manager = std::make_unique<CObjectManager>();
        for (int32_t x = 0; x < 3; ++x)
            for (int32_t z = 0; z < 3; ++z)
                SceneTerrain(*manager).GetGridCell(x, z, true);
    }
    void TearDown() override
    {
        manager.reset();
        gObjectManager = m_saved;
    }
    CTerrain& Terrain() { return SceneTerrain(*manager); }

    std::unique_ptr<CObjectManager> manager;

private:
    CObjectManager* m_saved = nullptr;
};
