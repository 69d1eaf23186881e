// Terrain tile lightmaps computed on the processor: texels on the tile's corners and borders,
// the border shared with the next tile, ambient and lights with their selection, refused
// sizes, reduced-detail tiles, supersampling passes and the image written.
#include "../render/RecordingEngineCore.h"
#include "../scene/SceneFolderFixture.h"

#include "core/EngineGlobals.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "effects/DirectionalLightObject.h"
#include "effects/PointLightObject.h"
#include "files/MainFeel.h"
#include "files/RenderingFeel.h"
#include "render/LightmapTexture.h"
#include "render/RenderApi.h"
#include "render/TextureImage.h"
#include "scene/LightSource.h"
#include "scene/ObjectManager.h"
#include "scene/SceneMainFeel.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainLightmapTexture.h"
#include "world/TerrainTile.h"
#include "world/TerrainTileTemplate.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace terrainlightmapcomputetest
{
// Installed as the scene folder query in SetUp. The loader is asked at each call, so the engine
// sees the folder that is current then.
const char* ComputeSceneFolder()
{
    return gSceneLoader.GetCurrentSceneFolder().c_str();
}

// The graphics card's computation as a double: it records the size each lightmap asks for.
class TerrainGpuRecorder : public CGpuLightmapOperations
{
public:
    void RenderLightGpu(CLightmapTexture&, CLightObject*) override {}
    void CollectLightsGpu(CLightmapTexture&, std::vector<CLightObject*>&) override {}
    void CollectShadowCastersGpu(CLightmapTexture&, CLightObject*, std::vector<CGpuShadowCaster*>&) override
    {
    }
    void RenderLightPassGpu(CLightmapTexture&, int32_t, CLightObject*) override {}
    void RenderShadowsGpu(CLightmapTexture&, int32_t, CLightObject*,
                          const std::vector<CGpuShadowCaster*>*) override
    {
    }
    // Copies the materials and the view matrix during the call, because DrawReceiver puts the view
    // back before it returns. The returned count is what DrawReceiver hands on to the test.
    int32_t DrawReceiverMaterials(CLightmapTexture&, const std::vector<CMaterial*>& materials,
                                  int32_t argument) override
    {
        drawn = materials;
        view = rGetViewMatrix();
        lastArgument = argument;
        return int32_t(materials.size());
    }
    void AccumulateLightGpu(CLightmapTexture&) override {}
    bool SaveGpuResult(CLightmapTexture&) override { return true; }
    void RenderPositionsAndNormals(CLightmapTexture&) override {}
    // The size is noted before the outcome is decided, so a failed request is counted like a
    // successful one.
    bool ComputeOnGpu(CLightmapTexture& texture) override
    {
        sizes.push_back(texture.GetWidth());
        return succeed;
    }

    std::vector<int32_t> sizes;
    bool succeed = true;
    std::vector<CMaterial*> drawn;
    Matrix view = Matrix::IDENTITY;
    // Starts at -1 so that the 5 passed by the drawing test cannot be mistaken for a value that
    // was there before.
    int32_t lastArgument = -1;
};
} // namespace terrainlightmapcomputetest

using namespace terrainlightmapcomputetest;

// Gives each test a terrain scene with black ambient, no lights and the processor route switched
// on, so a texel's value comes only from what the test adds. The replaced globals are put back in
// TearDown.
class TerrainLightmapComputeTest : public SceneFolderFixture
{
protected:
    void SetUp() override
    {
        SceneFolderFixture::SetUp();
        m_savedQuery = CMainFeel::GetSceneFolderQuery();
        CMainFeel::SetSceneFolderQuery(ComputeSceneFolder);
        gSceneLoader.SetCurrentSceneFolder("scenes\\terrain.scene");
        // The tile images are written here, and the tests read them back from disk.
        std::filesystem::create_directories(Folder());
        m_savedFeel = gSceneMainFeel;
        m_savedCurrent = gCurrentSceneFeel;
        m_feel = std::make_unique<CSceneMainFeel>("Current scene");
        // Used by UpdateLightmap. The tests that call Compute pass their own size instead.
        m_feel->Terrain_lightmap_size = 5;
        // Black standard ambient unless a test asks for one.
        for (float& component : m_feel->Scene_ambient_color)
            component = 0.0f;
        gSceneMainFeel = m_feel.get();
        gCurrentSceneFeel = m_feel.get();
        m_savedRendering = gEngineGlobals.RenderingFeel;
        // Settings of the fixture's own, so the supersampling and light range values a test sets
        // end with it.
        m_rendering = std::make_unique<CRenderingFeel>();
        m_rendering->GPU_Lightmaps = 0;
        gEngineGlobals.RenderingFeel = m_rendering.get();
    }

    void TearDown() override
    {
        // The globals let go of m_rendering and m_feel before the fixture's members are destroyed.
        gEngineGlobals.RenderingFeel = m_savedRendering;
        gSceneMainFeel = m_savedFeel;
        gCurrentSceneFeel = m_savedCurrent;
        CMainFeel::SetSceneFolderQuery(m_savedQuery);
        SceneFolderFixture::TearDown();
    }

    std::filesystem::path Folder() const { return m_root / "scenes" / "terrain.scene" / "Lightmaps"; }
    CTerrain& Terrain() { return SceneTerrain(); }

    CTerrainTile* MakeTile(int32_t x, int32_t z)
    {
        Terrain().CreateTile(x, z);
        return Terrain().GetTile(x, z);
    }

    // A sun shining straight down with the colour, no shadows.
    CDirectionalLightObject* AddSun(float r, float g, float b)
    {
        auto* sun = new CDirectionalLightObject();
        // The sun is attached to the scene's root, where the computation finds it, and is not
        // deleted by the test.
        gObjectManager->rootObject->AddChild(sun);
        // Straight down meets flat ground along its normal, so the sun adds its full colour there:
        // a red of 0.5 gives 0.5 and no cosine has to be worked out.
        sun->GetLightSource().SetTravelDirection(0.0f, -1.0f, 0.0f);
        sun->Color = Vector(r, g, b, 1.0f);
        sun->Cast_shadows = 0;
        return sun;
    }

    CPointLightObject* AddLamp(const CVector3& at, float nearRange, float farRange)
    {
        auto* lamp = new CPointLightObject();
        gObjectManager->rootObject->AddChild(lamp);
        // The fourth component is 1 for a point and 0 for a direction, so a translation would move
        // the first and leave the second alone.
        const float position[4] = {at.x, at.y, at.z, 1.0f};
        const float direction[4] = {0.0f, -1.0f, 0.0f, 0.0f};
        lamp->GetLightSource().SetPositionAndDirection(position, direction);
        // The ranges are written to the fields directly. The corrected-range case further down
        // calls SetRange itself with the same numbers.
        lamp->GetLightSource().nearRange = nearRange;
        lamp->GetLightSource().farRange = farRange;
        lamp->Color = Vector(1.0f, 1.0f, 1.0f, 1.0f);
        lamp->Cast_shadows = 0;
        return lamp;
    }

    // The tile's image as rows of texels (r, g, b bytes); empty when unreadable.
    struct TileImage
    {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> bytes;
        int32_t bpp = 0;
        int32_t At(int32_t x, int32_t y, int32_t c) const
        {
            // Rows follow each other without gaps, bpp being bytes per texel. With width 5 and bpp
            // 3, texel (1, 2) starts at (2 * 5 + 1) * 3 = 33. Nothing is checked here, so the
            // tests assert the width before they ask for a texel.
            return bytes[(size_t(y) * size_t(width) + size_t(x)) * size_t(bpp) + size_t(c)];
        }
    };
    static TileImage Read(CTerrainTile* tile)
    {
        TileImage out;
        CTextureImage image;
        CTextureImage pixels;
        // The stored image is turned into plain pixels first, so At can address single bytes
        // whatever the stored format. If either step fails the width stays 0, which the callers'
        // size assertions catch.
        if (!tile->LoadLightmapImage(image, nullptr) || !image.CopyAsPixels(pixels))
            return out;
        out.width = pixels.GetWidth();
        out.height = pixels.GetHeight();
        out.bpp = pixels.GetBitsPerPixel() / 8;
        // The bytes are copied because the local images are gone when the function returns.
        out.bytes.assign(pixels.GetData(), pixels.GetData() + pixels.GetDataSize());
        return out;
    }

    // Clamps to 0..1 and cuts the fraction off: 0.25 gives 63.75 and so 63, 0.75 gives 191, and
    // 1.25 is held at 255. Comparisons allow a difference of 1 for values that were rounded
    // another way.
    static int32_t Byte(float value) { return int32_t(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255.0f); }

    std::unique_ptr<CSceneMainFeel> m_feel;
    std::unique_ptr<CRenderingFeel> m_rendering;
    CSceneMainFeel* m_savedFeel = nullptr;
    CSceneMainFeel* m_savedCurrent = nullptr;
    CRenderingFeel* m_savedRendering = nullptr;
    CMainFeel::SceneFolderQuery m_savedQuery = nullptr;
};

TEST_F(TerrainLightmapComputeTest, AmbientAndASunGiveAFlatImageClampedToOne)
{
    // Three different channels, the last of them black, so swapped colours would show.
    m_feel->Scene_ambient_color[0] = 0.25f;
    m_feel->Scene_ambient_color[1] = 0.5f;
    m_feel->Scene_ambient_color[2] = 0.0f;
    CTerrainTile* tile = MakeTile(3, 4);
    tile->GetLightmap()->Compute(tile, 5);
    TileImage image = Read(tile);
    ASSERT_EQ(image.width, 5);
    ASSERT_EQ(image.height, 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x)
        {
            EXPECT_NEAR(image.At(x, y, 0), Byte(0.25f), 1) << "no light: the ambient image";
            EXPECT_NEAR(image.At(x, y, 1), Byte(0.5f), 1);
            EXPECT_EQ(image.At(x, y, 2), 0);
        }
    EXPECT_NE(Log().find("Computing terrain 3:4 lightmap"), std::string::npos);

    AddSun(0.5f, 0.75f, 0.25f);
    // Computed again on the same tile, so the second image must replace the first and not add to
    // it.
    tile->GetLightmap()->Compute(tile, 5);
    image = Read(tile);
    ASSERT_EQ(image.width, 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x)
        {
            // Red is 0.25 + 0.5 = 0.75, or 191. Green is 0.5 + 0.75 = 1.25 and stops at 255. Blue
            // has no ambient and keeps the sun's 0.25, or 63.
            EXPECT_NEAR(image.At(x, y, 0), Byte(0.75f), 1) << "ambient plus the sun";
            EXPECT_EQ(image.At(x, y, 1), 255) << "clamped";
            EXPECT_NEAR(image.At(x, y, 2), Byte(0.25f), 1);
        }
    EXPECT_EQ(tile->GetLightmap()->GetComputedSize(), 5);
}

TEST_F(TerrainLightmapComputeTest, TwoTexelsSitOnTheTileCorners)
{
    // A lamp straight above the tile's first corner: with N = 2 the texels are the four
    // corners, so (0, 0) gets the light head on and the others at their corner's distance.
    CTerrainTile* tile = MakeTile(0, 0);
    const float size = gTerrainTileSize;
    // The far range of four tile sizes reaches well past the opposite corner, about 1.41 sizes
    // away, so all four texels get light and can be put in order.
    CPointLightObject* lamp = AddLamp(CVector3(0.0f, 10.0f, 0.0f), 0.0f, 4.0f * size);
    tile->GetLightmap()->Compute(tile, 2);
    const TileImage image = Read(tile);
    ASSERT_EQ(image.width, 2);
    const Vector light(0.0f, 10.0f, 0.0f, 1.0f);
    const CVector3 up(0.0f, 1.0f, 0.0f);
    // Indexed as [row][column], the row running along z and the column along x, to match At(i, j).
    const CVector3 corners[2][2] = {{CVector3(0, 0, 0), CVector3(size, 0, 0)},
                                    {CVector3(0, 0, size), CVector3(size, 0, size)}};
    for (int32_t j = 0; j < 2; ++j)
        for (int32_t i = 0; i < 2; ++i)
            EXPECT_NEAR(image.At(i, j, 0), Byte(lamp->GetIncidentIntensity(corners[j][i], up, light, false)),
                        1)
                << i << ", " << j;
    // The corners lie at distances of 10, sqrt(size² + 100) twice, and sqrt(2 * size² + 100). The
    // middle two are equal by symmetry, which a texel shifted along one axis would break.
    EXPECT_GT(image.At(0, 0, 0), image.At(1, 0, 0));
    EXPECT_EQ(image.At(1, 0, 0), image.At(0, 1, 0));
    EXPECT_GT(image.At(1, 0, 0), image.At(1, 1, 0));
}

TEST_F(TerrainLightmapComputeTest, TheLastColumnSharesItsSurfaceWithTheNextTile)
{
    CTerrainTile* left = MakeTile(2, 2);
    CTerrainTile* right = MakeTile(3, 2);
    // A ridge along the border and a slope inside the right tile.
    for (int32_t gz = 32; gz <= 48; ++gz)
        for (int32_t gx = 40; gx <= 56; ++gx)
            Terrain().SetVertexHeight((gx << 16) + gz, float(gx - 40) * 3.0f);
    const float size = gTerrainTileSize;
    // Placed 5 units beyond the border, above the right tile, at the middle of its z range. It
    // lights both tiles, and the slope gives neighbouring columns different values.
    AddLamp(CVector3(3.0f * size + 5.0f, 40.0f, 2.5f * size), 0.0f, 3.0f * size);
    // With 9 texels the columns are an eighth of a tile apart. Column 8 of the left tile and
    // column 0 of the right one therefore fall on the same line of the ground.
    left->GetLightmap()->Compute(left, 9);
    right->GetLightmap()->Compute(right, 9);
    const TileImage a = Read(left);
    const TileImage b = Read(right);
    ASSERT_EQ(a.width, 9);
    ASSERT_EQ(b.width, 9);
    bool varies = false;
    for (int32_t y = 0; y < 9; ++y)
    {
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_EQ(a.At(8, y, c), b.At(0, y, c)) << "row " << y;
        varies = varies || a.At(8, y, 0) != a.At(7, y, 0);
    }
    EXPECT_TRUE(varies) << "the border column differs from its inner neighbour, so the test sees the slope";

    // Without the next tile the last column lies on height 0 there.
    Terrain().DeleteTile(3, 2);
    // The border vertices lose their height of 24 together with the right tile, so the last column
    // has to be lit differently from before. This shows that the heights are read from the
    // neighbour.
    left->GetLightmap()->Compute(left, 9);
    const TileImage alone = Read(left);
    ASSERT_EQ(alone.width, 9);
    bool changed = false;
    for (int32_t y = 0; y < 9; ++y)
        changed = changed || alone.At(8, y, 0) != a.At(8, y, 0);
    EXPECT_TRUE(changed);
}

TEST_F(TerrainLightmapComputeTest, SizesBelowTwoAreRefusedAndTheOldImageStays)
{
    AddSun(1.0f, 0.0f, 0.0f);
    CTerrainTile* tile = MakeTile(1, 1);
    // Leaves a valid 3 x 3 image behind, against which each refused size is compared.
    tile->GetLightmap()->Compute(tile, 3);
    const TileImage before = Read(tile);
    ASSERT_EQ(before.width, 3);
    for (const int32_t n : {1, 0, -4})
    {
        tile->GetLightmap()->Compute(tile, n);
        const TileImage after = Read(tile);
        EXPECT_EQ(after.width, 3) << n;
        // The whole image is compared, so a refusal that came after a partial write would fail as
        // well.
        EXPECT_EQ(after.bytes, before.bytes) << n;
        EXPECT_EQ(tile->GetLightmap()->GetComputedSize(), 3) << n;
    }
    EXPECT_NE(Log().find("Terrain lightmap 1:1 refused: size 1"), std::string::npos);

    // A reduced-detail tile asks for half the scene's size; at a scene size of 3 that is 1,
    // which is refused the same way.
    m_feel->Terrain_lightmap_size = 6;
    tile->lowDetail = true;
    tile->UpdateLightmap();
    EXPECT_EQ(tile->GetLightmap()->GetComputedSize(), 3) << "half size on the processor";
    m_feel->Terrain_lightmap_size = 3;
    tile->UpdateLightmap();
    EXPECT_EQ(tile->GetLightmap()->GetComputedSize(), 3) << "1 is refused";
    EXPECT_EQ(Read(tile).width, 3);
}

TEST_F(TerrainLightmapComputeTest, LightsTooWeakAtTheTileAndDynamicLightsAreLeftOut)
{
    CTerrainTile* tile = MakeTile(0, 0);
    const float size = gTerrainTileSize;
    // Linear fall-off to 0 at 10 units, starting 40 units from the tile's bounding sphere.
    AddLamp(CVector3(0.5f * size, 40.0f + 0.75f * size, 0.5f * size), 0.0f, 10.0f);
    CDirectionalLightObject* dynamicSun = AddSun(1.0f, 1.0f, 1.0f);
    // A white sun at full strength would turn the image to 255 if it were let in, so a single
    // wrongly selected light cannot go unnoticed. The same holds for the next one.
    dynamicSun->Dynamic_light = 1;
    CDirectionalLightObject* unaffecting = AddSun(1.0f, 1.0f, 1.0f);
    unaffecting->Affects_lightmaps = 0;
    tile->GetLightmap()->Compute(tile, 3);
    const TileImage image = Read(tile);
    ASSERT_EQ(image.width, 3);
    // Looks at each byte and so at all channels. The ambient is black, which leaves nothing else
    // that could light a texel.
    for (uint8_t byte : image.bytes)
        EXPECT_EQ(byte, 0);
}

TEST_F(TerrainLightmapComputeTest, LightsAreSelectedByTheirLightmapAttenuationAsForObjects)
{
    // Both lamps stand straight over the tile's centre. The first keeps 1/5 of its strength
    // at its far range under the corrected range (the object route selects it) while its
    // linear fall-off at the tile's bounding sphere is below 1/36, yet still lights the
    // texels a little. The second has a linear term that brings its lightmap attenuation
    // below 1/36 there (the object route leaves it out) while its model attenuation is 1.
    struct Case
    {
        const char* name;
        bool corrected;
        // Expected outcome: true when the lamp must be selected and light every texel, false when
        // it must be left out and the image stays black.
        bool lit;
    };
    const Case cases[] = {{"corrected range, far off", true, true}, {"a linear term", false, false}};
    for (const Case& c : cases)
    {
        CTerrainTile* tile = MakeTile(0, 0);
        // The selection depends on the tile's bounds, so they are brought up to date before the
        // distances below are worked out from the same box.
        tile->UpdateHeightBounds();
        const float size = gTerrainTileSize;
        // The tile's cell box: its square widened by one terrain cell, heights 0 widened by 1.
        const float span = size + 2.0f * gTerrainCellSize;
        // Half the diagonal of a box measuring span by 2 by span. The 4.0f is the squared height,
        // from -1 to 1. The second lamp is placed from this radius, so a different box in the
        // engine would shift its distance.
        const float radius = 0.5f * std::sqrt(2.0f * span * span + 4.0f);
        m_rendering->Corrected_light_range = 1;
        // Sets the fraction kept at the far range to 1/5, well above the 1/36 a light needs to be
        // selected.
        m_rendering->Corrected_light_endFalloff_inv_min_atten = 5.0f;
        CPointLightObject* lamp = nullptr;
        if (c.corrected)
        {
            lamp = AddLamp(CVector3(0.5f * size, 7950.0f, 0.5f * size), 0.0f, 8000.0f);
            lamp->GetLightSource().SetRange(0.0f, 8000.0f);
            // At the centre the linear fall-off leaves (8000 - 7950) / 8000 = 0.00625. A colour of
            // 100 lifts that to 0.625, or byte 159, so a selected lamp clears the 100 asked for
            // below and an ignored one gives 0.
            lamp->Color = Vector(100.0f, 100.0f, 100.0f, 1.0f);
        }
        else
        {
            lamp = AddLamp(CVector3(0.5f * size, 40.0f + radius, 0.5f * size), 0.0f, 10.0f);
            CLightSource& source = lamp->GetLightSource();
            source.lightModel = LIGHT_MODEL_OPENGL;
            source.constantAttenuation = 1.0f;
            source.quadraticAttenuation = 0.0f;
            // 40 units from the sphere this gives 1 / (1 + 1 * 40) = 1/41, just under 1/36. With
            // the quadratic term at 0, the linear one alone decides that the lamp is left out.
            source.linearAttenuation = 1.0f;
        }
        tile->GetLightmap()->Compute(tile, 5);
        const TileImage image = Read(tile);
        ASSERT_EQ(image.width, 5) << c.name;
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 5; ++x)
            {
                if (c.lit)
                    EXPECT_GT(image.At(x, y, 0), 100) << c.name << " " << x << "," << y;
                else
                    EXPECT_EQ(image.At(x, y, 0), 0) << c.name << " " << x << "," << y;
            }
        // Lamp and tile go before the next round, or the bright first lamp would still light the
        // second case, which expects black.
        gObjectManager->DeleteObject(lamp);
        Terrain().DeleteTile(0, 0);
    }
}

TEST_F(TerrainLightmapComputeTest, SupersamplingRunsOnlyWithPassesAndStopsAfterAQuietPass)
{
    CTerrainTile* tile = MakeTile(0, 0);
    AddSun(0.5f, 0.5f, 0.5f);
    m_feel->Lightmap_supersampling = 1;
    // The scene asks for supersampling but no pass is allowed, so the step must not even be
    // announced in the log.
    m_rendering->Lightmap_supersampling_pases = 0;
    tile->GetLightmap()->Compute(tile, 4);
    EXPECT_EQ(Log().find("Terrain lightmap supersampling"), std::string::npos);

    m_rendering->Lightmap_supersampling_pases = 3;
    tile->GetLightmap()->Compute(tile, 4);
    const std::string log = Log();
    EXPECT_NE(log.find("Terrain lightmap supersampling"), std::string::npos);
    // The sun lights the flat tile evenly, so no texel differs from its neighbours and the first
    // of the three passes changes nothing. A pass without changes ends the loop, hence no second
    // one.
    EXPECT_NE(log.find("Pass 1/3 touch 0.00% pixels."), std::string::npos) << "a uniform image";
    EXPECT_EQ(log.find("Pass 2/3"), std::string::npos);

    // A lamp close over one corner makes a contrast: some texels are refined, none twice.
    AddLamp(CVector3(0.0f, 3.0f, 0.0f), 0.0f, 20.0f);
    tile->GetLightmap()->Compute(tile, 8);
    const std::string refined = Log();
    // Searched from the end, because the log still holds the "Pass 1/3" line of the flat image.
    const size_t first = refined.rfind("Pass 1/3 touch ");
    ASSERT_NE(first, std::string::npos);
    // The 25 characters cover the percentage and the start of the next word, so any figure other
    // than 0.00 makes the texts differ. The test does not depend on how many texels are refined.
    EXPECT_NE(refined.substr(first, 25), "Pass 1/3 touch 0.00% pixe");
}

TEST_F(TerrainLightmapComputeTest, TheGraphicsCardComputesReducedDetailTilesAtTheFullSize)
{
    TerrainGpuRecorder recorder;
    // The recorder is a local object, so the installed operations are kept and put back before the
    // test ends.
    CGpuLightmapOperations* installed = GetGpuLightmapOperations();
    SetGpuLightmapOperations(&recorder);
    m_rendering->GPU_Lightmaps = 1;
    m_feel->Terrain_lightmap_size = 6;
    CTerrainTile* tile = MakeTile(2, 2);
    tile->lowDetail = true;
    tile->UpdateLightmap();
    ASSERT_EQ(recorder.sizes.size(), 1u);
    // Size 6 with reduced detail would be 3 on the processor, so the recorded number tells which
    // rule was applied.
    EXPECT_EQ(recorder.sizes[0], 6) << "the full size, not the half the processor uses";
    EXPECT_EQ(tile->GetLightmap()->GetComputedSize(), 6);
    // The recorder reports success without writing a file, so an image here could only come from
    // the processor.
    EXPECT_FALSE(std::filesystem::exists(Folder() / "terrain.02.02.tga")) << "the processor wrote nothing";
    EXPECT_EQ(Log().find("Computing terrain 2:2 lightmap"), std::string::npos);

    // A failed graphics-card computation leaves the size of the last one computed.
    recorder.succeed = false;
    m_feel->Terrain_lightmap_size = 8;
    tile->UpdateLightmap();
    EXPECT_EQ(tile->GetLightmap()->GetComputedSize(), 6);

    m_rendering->GPU_Lightmaps = 0;
    tile->UpdateLightmap();
    SetGpuLightmapOperations(installed);
    EXPECT_EQ(recorder.sizes.size(), 2u) << "with GPU_Lightmaps off the card is not asked";
    // The processor route halves the scene's size again: 8 / 2 = 4.
    EXPECT_EQ(tile->GetLightmap()->GetComputedSize(), 4);
}

TEST_F(TerrainLightmapComputeTest, TheTileDrawsItsLightmapMaterialWithTheTexelCentresOnTheTargetEdges)
{
    // A scene group of this test's own, made and dropped while the device stands: the
    // shaders the device gives the scene groups go before the device does.
    m_feel.reset();
    auto feel = std::make_unique<CSceneMainFeel>("Current scene");
    feel->Terrain_lightmap_size = 6;
    gSceneMainFeel = feel.get();
    gCurrentSceneFeel = feel.get();
    RecordingEngineCore core;
    ASSERT_TRUE(core.IsStarted());
    // The new group is built before the assignment frees the first one, so it is made with the
    // device standing. The two globals have to be pointed at it straight afterwards.
    feel = std::make_unique<CSceneMainFeel>("Current scene");
    feel->Terrain_lightmap_size = 6;
    gSceneMainFeel = feel.get();
    gCurrentSceneFeel = feel.get();
    const int32_t at =
        m_templates->AddTemplate(std::make_unique<CTerrainTileTemplate>(7, "grass_int", nullptr), 7);
    auto* grass = dynamic_cast<CTerrainTileTemplate*>(m_templates->GetTemplate(at));
    ASSERT_NE(grass, nullptr);
    grass->Type |= TYPE_TERRAIN_TILE;
    CTerrainTile* tile = MakeTile(1, 2);
    for (int32_t i = 0; i < 16; ++i)
        for (int32_t j = 0; j < 16; ++j)
            tile->GetCell(i, j).SetTemplates(grass->GetId(), 0);

    TerrainGpuRecorder recorder;
    CGpuLightmapOperations* installed = GetGpuLightmapOperations();
    SetGpuLightmapOperations(&recorder);
    const int32_t drawn = tile->GetLightmap()->DrawReceiver(5);
    // Taken right after the drawing, to be compared with the view the recorder saw during it.
    const Matrix after = rGetViewMatrix();
    // Done before the assertions, since a failing ASSERT leaves the test while the recorder is a
    // local object.
    SetGpuLightmapOperations(installed);

    ASSERT_NE(tile->GetLightmapMaterial(), nullptr) << "the tile was built for the drawing";
    EXPECT_EQ(drawn, 1);
    ASSERT_EQ(recorder.drawn.size(), 1u);
    EXPECT_EQ(recorder.drawn[0], tile->GetLightmapMaterial());
    EXPECT_EQ(recorder.lastArgument, 5);
    // The centre of the first texel goes to the target's first edge, that of the last to
    // its last edge (row vectors: x' = x m00 + y m10 + m30).
    auto place = [](const Matrix& m, float x, float y)
    {
        return std::pair<float, float>{x * m.m[0][0] + y * m.m[1][0] + m.m[3][0],
                                       x * m.m[0][1] + y * m.m[1][1] + m.m[3][1]};
    };
    // With 6 texels the first centre is at 0.5 / 6 = 0.0833 and the last at 5.5 / 6 = 0.9167. The
    // view has to stretch by 6 / 5 = 1.2 and shift by -0.1: 0.0833 * 1.2 - 0.1 = 0 and 0.9167 *
    // 1.2 - 0.1 = 1.
    const auto first = place(recorder.view, 0.5f / 6.0f, 0.5f / 6.0f);
    const auto last = place(recorder.view, 5.5f / 6.0f, 5.5f / 6.0f);
    EXPECT_NEAR(first.first, 0.0f, 1e-5f);
    EXPECT_NEAR(first.second, 0.0f, 1e-5f);
    EXPECT_NEAR(last.first, 1.0f, 1e-5f);
    EXPECT_NEAR(last.second, 1.0f, 1e-5f);
    // A point that maps to itself shows the identity view is back. It lies off the centre, where
    // the stretched view would have moved it.
    const auto moved = place(after, 0.3f, 0.7f);
    EXPECT_NEAR(moved.first, 0.3f, 1e-6f) << "the view is restored";
    EXPECT_NEAR(moved.second, 0.7f, 1e-6f);
    // The tile's device data goes while the device still stands.
    tile->ReleaseRenderData();
    // The globals are cleared before the group they point at is freed; TearDown puts the saved
    // ones back.
    gSceneMainFeel = nullptr;
    gCurrentSceneFeel = nullptr;
    // Freed by hand because locals are destroyed in reverse order: the core was declared after the
    // group, so the device would otherwise go first.
    feel.reset();
}
