// Hit marks drawn on the OpenGL device and read back: a mark shot at a mesh object shows its
// red texture over the object's green face where it was cut, in the editor and in game mode
// (vertices released after the device took them); a mark on a terrain tile shows on the
// ground where it was laid and nowhere else.
#include <gtest/gtest.h>

#include "HitMarkTextures.h"
#include "TestFiles.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/GlobalTimer.h"
#include "mesh/HitMarkList.h"
#include "render/Material.h"
#include "tests/mesh/MeshDrawGlFixture.h"
#include "tests/render/TgaBytes.h"
#include "world/Terrain.h"

#include <cstdlib>
#include <memory>

namespace
{
uint32_t Red(uint32_t pixel)
{
    return pixel & 0xFF;
}
uint32_t Green(uint32_t pixel)
{
    return (pixel >> 8) & 0xFF;
}

class HitMarkDrawGlTest : public MeshDrawGlFixture
{
protected:
    void SetUp() override
    {
        MeshDrawGlFixture::SetUp();
        if (HasFatalFailure())
            return;
        WriteFileBytes(m_device.Root() / "textures" / "mark.tga", Tga32(4, 4, 255, 0, 0));
        m_savedPause = gGlobalTimer.GetPauseState();
        gGlobalTimer.SetPauseState(1);
        ASSERT_TRUE(gMeshDataPool.Configure(4096, 64));
    }

    void TearDown() override
    {
        gGlobalTimer.SetPauseState(m_savedPause);
        MeshDrawGlFixture::TearDown();
    }

    // A green quad over x and y -4..4 facing +z (towards the game's camera), with a mark of
    // size 4 shot along -z at its centre; the frame as the game's camera sees it.
    void DrawMarkedQuad(bool gameMode)
    {
        auto owned = std::make_unique<CMeshTemplate>(1, "wall", nullptr);
        BuildTwoSidedQuad(*owned->GetMeshData(), -4.0f, 8.0f);
        const TempFolder folder("hitmarkgl");
        if (gameMode)
        {
            // Released vertices must come back from a cache, so one is written first.
            ASSERT_TRUE(owned->GetMeshData()->SaveXBN((folder.String() + "/wall.xsi").c_str()));
            gEngineMode = ENGINE_LOCAL_GAME;
        }
        owned->BuildRenderData();
        if (gameMode)
        {
            ASSERT_EQ(owned->GetMeshData()->GetVertices(), nullptr) << "the device holds the vertices";
        }
        CMeshTemplate& wallTemplate = Keep(std::move(owned));
        CMeshObject& wall = Place(wallTemplate, Matrix::IDENTITY, Vector(0.0f, 1.0f, 0.0f, 1.0f));
        wall.inverseRenderMatrix = Matrix::IDENTITY;
        std::srand(2);
        wall.hitMarks.AddMeshHitMark(&wall, CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 1.0f),
                                     CVector3(0.0f, 0.0f, -1.0f), 4.0f, "mark.tga", 1, 1, 0.0f);
        ASSERT_EQ(wall.hitMarks.GetMarkCount(), 1);
        DrawFrame(GlTestDevice::Handedness::Right);
    }

    void ExpectMarkAtTheCentreOnly()
    {
        const uint32_t centre = PixelAt(0.0f, 0.0f);
        EXPECT_GT(Red(centre), 100u) << std::hex << centre << ": the mark's red over the face";
        EXPECT_GT(Red(centre), Green(centre));
        const uint32_t corner = PixelAt(3.5f, 3.5f);
        EXPECT_EQ(Red(corner), 0u) << std::hex << corner << ": the face beyond the mark";
        EXPECT_GT(Green(corner), 200u);
        EXPECT_EQ(PixelAt(6.0f, 0.0f), 0u) << "nothing beside the object";
    }

private:
    int m_savedPause = 0;
};

TEST_F(HitMarkDrawGlTest, MarkOnAMeshShowsOverItsFaceInTheEditor)
{
    DrawMarkedQuad(false);
    ExpectMarkAtTheCentreOnly();
}

TEST_F(HitMarkDrawGlTest, MarkOnAMeshShowsOverItsFaceInGameMode)
{
    DrawMarkedQuad(true);
    ExpectMarkAtTheCentreOnly();
}

TEST_F(HitMarkDrawGlTest, MarkOnATerrainTileShowsWhereItWasLaid)
{
    for (const bool game : {false, true})
    {
        SCOPED_TRACE(game ? "game" : "editor");
        gEngineMode = game ? ENGINE_LOCAL_GAME : ENGINE_LOCAL_EDITOR;
        const float savedCell = gTerrainCellSize;
        {
            CTerrain terrain;
            ASSERT_TRUE(terrain.CreateTile(0, 0));
            CTerrainTile* tile = terrain.GetTile(0, 0);
            std::srand(4);
            LayGroundMark(tile->hitMarks, 30.0f, 0.0f, 30.0f, 8.0f, "mark.tga");
            ASSERT_EQ(tile->hitMarks.GetMarkCount(), 1);
            // Looking straight down at x and z 20..40.
            const CBoundingBox box(CVector3(0, -1, 0), CVector3(160, 1, 160));
            m_device.Frame(10.0f, GlTestDevice::TopView(-30.0f, -30.0f),
                           [&]
                           {
                               EXPECT_EQ(tile->hitMarks.Render(1.0f, &box), 1);
                               // The marks keep the ground's winding, which this view culls
                               // (the tile's own drawing test turns its materials two-sided
                               // alike).
                               for (int32_t k = 0; k < gMeshDataPool.GetMaterialsUsed(); ++k)
                                   gMeshDataPool.GetMaterial(k)->flags |= MATERIAL_TWO_SIDED;
                           });
        }
        gTerrainCellSize = savedCell;
        gTerrainTileSize = 16.0f * savedCell;
        const uint32_t centre = m_device.Pixel(kScreen / 2, kScreen / 2);
        EXPECT_GT(Red(centre), 100u) << std::hex << centre;
        EXPECT_EQ(Green(centre), 0u);
        EXPECT_EQ(m_device.Pixel(1, 1), 0u) << "the ground beyond the mark shows nothing";
    }
}
} // namespace
