// A terrain on its own, with a template manager holding two terrain tile templates and a
// folder mounted as "terrain" for the file tests; the cell size is restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "../core/ConsoleLogCapture.h"
#include "TestFiles.h"
#include "files/FileSystem.h"
#include "scene/BaseObject.h"
#include "scene/TemplateManager.h"
#include "world/Terrain.h"
#include "world/TerrainTileTemplate.h"

// Gives each test a terrain of its own by swapping process-wide state in SetUp and putting it back
// in TearDown. The global template manager points at a private one while a test runs, so the ids
// given to tile cells refer to the two templates added here. The terrain is made last and
// destroyed first, so it lives wholly within the time the private manager is in place.
class TerrainTestFixture : public ::testing::Test
{
protected:
    static constexpr const char* kMount = "terrain";

    void SetUp() override
    {
        m_root = MakeTempFolder("terrain");
        ASSERT_FALSE(m_root.empty());
        ASSERT_TRUE(gFileSystem.MountDirectory(kMount, m_root.c_str()));
        m_savedTemplates = gTemplateManager;
        m_templates = std::make_unique<CTemplateManager>();
        gTemplateManager = m_templates.get();
        grass = AddTileTemplate(7, "grass_int");
        rock = AddTileTemplate(3, "rock_int");
        m_savedCellSize = gTerrainCellSize;
        terrain = std::make_unique<CTerrain>();
    }

    // Undoes SetUp in reverse: the terrain goes while its templates still exist, and the global
    // pointer is moved back before the manager it pointed to is destroyed.
    void TearDown() override
    {
        terrain.reset();
        gTerrainCellSize = m_savedCellSize;
        // The tile size follows from the cell size, 16 cells to a side: a cell size of 10 gives
        // 160.
        gTerrainTileSize = 16.0f * m_savedCellSize;
        gTemplateManager = m_savedTemplates;
        m_templates.reset();
        gFileSystem.UnmountDirectory(kMount);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    CTerrainTileTemplate* AddTileTemplate(int32_t id, const char* name)
    {
        const int32_t at =
            m_templates->AddTemplate(std::make_unique<CTerrainTileTemplate>(id, name, nullptr), id);
        // The manager owns the template; the returned pointer only borrows it and is valid until
        // TearDown resets the manager.
        auto* made = dynamic_cast<CTerrainTileTemplate*>(m_templates->GetTemplate(at));
        made->Type |= TYPE_TERRAIN_TILE;
        return made;
    }

    CTerrainTile* Tile(int32_t x, int32_t z)
    {
        terrain->CreateTile(x, z);
        return terrain->GetTile(x, z);
    }

    ConsoleLogCapture console;
    std::filesystem::path m_root;
    std::unique_ptr<CTemplateManager> m_templates;
    CTemplateManager* m_savedTemplates = nullptr;
    CTerrainTileTemplate* grass = nullptr;
    CTerrainTileTemplate* rock = nullptr;
    float m_savedCellSize = 10.0f;
    std::unique_ptr<CTerrain> terrain;
};
