// Terrain drawing on the recording device: the frustum test, what each pass kind queues,
// the line-grid colours, the editor's points and pick ids, the tiles pass 11 draws around
// the camera and the outline of a marked square.
#include "../effects/HitMarkTextures.h"
#include "../render/RecordingEngineCore.h"
#include "TerrainTestFixture.h"

#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "files/RenderingFeel.h"
#include "render/FrameTextureStats.h"
#include "render/IndexBuffer.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/RenderContexts.h"
#include "render/RenderQueue.h"
#include "render/VertexBuffer.h"
#include "render/ViewCamera.h"
#include "scene/SceneMainFeel.h"
#include "world/LightSelection.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace
{
// Draws terrain tiles with the engine core that records device calls and checks what ends up in
// the global render queue. The fixture opens the frustum, fixes the camera and swaps in its own
// scene settings, and the tests then paint tiles, render one pass kind and compare queued
// materials by pointer. Tile materials come from the tile's getters, while points, outlines and
// hit marks come from gMeshDataPool, whose buffers can be read back through the recording core.
// Queue, pool, frustum, camera, mode and scene settings are globals, so SetUp saves or clears them
// and TearDown puts them back.
class FixedCamera : public CViewCamera
{
public:
    CVector3 GetPosition() const override { return position; }
    CVector3 position{0.0f, 0.0f, 0.0f};
};

class TerrainTileRenderTest : public TerrainTestFixture
{
protected:
    // The base fixture goes first, and each global is saved just before it is replaced. The queue
    // is cleared last, so a test starts from length 0.
    void SetUp() override
    {
        TerrainTestFixture::SetUp();
        ASSERT_TRUE(m_core.IsStarted());
        m_savedMode = gEngineMode;
        gEngineMode = ENGINE_LOCAL_EDITOR;
        m_savedFeel = gCurrentSceneFeel;
        feel = std::make_unique<CSceneMainFeel>("Current scene");
        // The tests lean on these values: the visible size of 1 decides which squares
        // MainPassDrawsTheSquaresAroundTheCamera expects.
        feel->Terrain_degradation_factor = 1;
        feel->Terrain_lightmap_size = 128;
        feel->Visible_terrain_size = 1;
        gCurrentSceneFeel = feel.get();
        m_savedCamera = gViewCamera;
        m_savedView = GetViewMatrix();
        // The planes are copied one by one because GetFrustumPlanes gives access to the live
        // array, which SeeEverything overwrites next.
        for (int32_t i = 0; i < kFrustumPlaneCount; ++i)
            m_savedPlanes[i] = GetFrustumPlanes()[i];
        SeeEverything();
        // The camera is the fixture's own object, so a test moves the viewpoint just by assigning
        // camera.position.
        SetViewCamera(&camera, &Matrix::IDENTITY);
        ASSERT_TRUE(gMeshDataPool.Configure(32768, 2000));
        ClearRenderQueue();
    }

    // The queue holds plain pointers to materials, some of them from the pool, so it is emptied
    // before the pool is released. The global scene settings are pointed back before feel is
    // destroyed, which keeps gCurrentSceneFeel from dangling.
    void TearDown() override
    {
        ClearRenderQueue();
        gMeshDataPool.Release();
        SetFrustumPlanes(m_savedPlanes);
        SetViewCamera(m_savedCamera, &m_savedView);
        gCurrentSceneFeel = m_savedFeel;
        feel.reset();
        gEngineMode = m_savedMode;
        TerrainTestFixture::TearDown();
    }

    // A plane is a normal and a distance, and a point is inside when normal · point + distance is
    // positive. With 1e7 on both sides of each axis the volume reaches far past the map: 64
    // squares of 160 units end at 10240.
    static void SeeEverything()
    {
        const Vector planes[kFrustumPlaneCount] = {{1, 0, 0, 1e7f},  {-1, 0, 0, 1e7f}, {0, 1, 0, 1e7f},
                                                   {0, -1, 0, 1e7f}, {0, 0, 1, 1e7f},  {0, 0, -1, 1e7f}};
        SetFrustumPlanes(planes);
    }

    // A tile with its height range in its grid cell, as the game start gives it.
    CTerrainTile* FlatTile(int32_t x, int32_t z)
    {
        // Rendering tests the tile against the frustum, which needs the height range. It is taken
        // at the heights of this moment, before a test changes them.
        CTerrainTile* tile = Tile(x, z);
        tile->UpdateHeightBounds();
        return tile;
    }

    // A tile whose cells all carry the grass template.
    CTerrainTile* PaintedTile(int32_t x, int32_t z)
    {
        CTerrainTile* tile = FlatTile(x, z);
        // The same template in all 16 x 16 cells, with no second layer, leaves the tile with one
        // batch. EachPassKindQueuesItsMaterials relies on that when it asks for index 0.
        for (int32_t i = 0; i < 16; ++i)
            for (int32_t j = 0; j < 16; ++j)
                tile->GetCell(i, j).SetTemplates(grass->GetId(), 0);
        return tile;
    }

    // Copies the queue in its order, so the result stays usable after ClearRenderQueue as long as
    // the materials themselves live.
    static std::vector<CMaterial*> Queued()
    {
        std::vector<CMaterial*> out;
        for (int32_t i = 0; i < GetRenderQueueLength(); ++i)
            out.push_back(GetQueuedMaterial(i));
        return out;
    }

    // The queued materials that the effects pool made (editor points, lines, hit marks).
    static int32_t PoolMaterials(const std::vector<CMaterial*>& queued)
    {
        int32_t n = 0;
        for (int32_t k = 0; k < gMeshDataPool.GetMaterialsUsed(); ++k)
            n += static_cast<int32_t>(std::count(queued.begin(), queued.end(), gMeshDataPool.GetMaterial(k)));
        return n;
    }

    // The colour is read from the first parameter vector, in the order red, green, blue, alpha.
    // The text in what names the failing case.
    static void ExpectColour(const CMaterial* material, float r, float g, float b, float a, const char* what)
    {
        const float* c = material->parameters.vectors[0];
        EXPECT_FLOAT_EQ(c[0], r) << what;
        EXPECT_FLOAT_EQ(c[1], g) << what;
        EXPECT_FLOAT_EQ(c[2], b) << what;
        EXPECT_FLOAT_EQ(c[3], a) << what;
    }

    // Reads indices back from the recorded device buffer. Both first and n count 16-bit indices,
    // hence the factor 2: first = 10 starts at byte 20. The range must lie inside the buffer, as
    // nothing here checks it.
    std::vector<uint16_t> PoolIndices(int32_t first, int32_t n)
    {
        const std::vector<uint8_t> bytes =
            m_core.ReadBuffer(gMeshDataPool.GetIndexBuffer()->GetDeviceBuffer());
        std::vector<uint16_t> indices(static_cast<size_t>(n));
        std::memcpy(indices.data(), bytes.data() + first * 2, static_cast<size_t>(n) * 2);
        return indices;
    }

    RecordingEngineCore m_core;
    FixedCamera camera;
    std::unique_ptr<CSceneMainFeel> feel;

private:
    int32_t m_savedMode = 0;
    CSceneMainFeel* m_savedFeel = nullptr;
    CViewCamera* m_savedCamera = nullptr;
    Matrix m_savedView;
    Vector m_savedPlanes[kFrustumPlaneCount];
};

TEST_F(TerrainTileRenderTest, TileOutsideTheFrustumDrawsNothingForAnyKind)
{
    CTerrainTile* tile = PaintedTile(5, 5);
    tile->UpdateHeightBounds();
    const ScopedHitMarkTextures textures;
    // Tile (5, 5) starts at 5 * 160 = 800, so the mark at 810 lies on it and far outside the
    // volume of 10 units set below. Without a mark the pool check in the loop could not show that
    // marks are culled too.
    LayGroundMark(tile->hitMarks, 5 * 160.0f + 10.0f, 0.0f, 5 * 160.0f + 10.0f, 1.0f);
    ASSERT_EQ(tile->hitMarks.GetMarkCount(), 1);
    // A view volume around the origin: |x|, |y| < 10 and -10 < z < 10.
    const Vector planes[kFrustumPlaneCount] = {{1, 0, 0, 10},  {-1, 0, 0, 10}, {0, 1, 0, 10},
                                               {0, -1, 0, 10}, {0, 0, 1, 10},  {0, 0, -1, 10}};
    SetFrustumPlanes(planes);
    for (int32_t kind : {0, 1, 2, 3, 4, 6, 8, 11, 14, 15})
    {
        EXPECT_FALSE(tile->Render(kind)) << kind;
        EXPECT_EQ(GetRenderQueueLength(), 0) << kind;
        EXPECT_EQ(gMeshDataPool.GetMaterialsUsed(), 0) << kind;
    }
    // The paint mask has its own entry point instead of a pass kind, so its frustum test is
    // checked separately.
    EXPECT_FALSE(tile->DrawPaintMask());
    EXPECT_FALSE(tile->IsGeometryValid()) << "nothing is built for a tile out of view";

    // The counterpart: the same tile and mark do draw once the planes are open, so the empty
    // results above came from the frustum and not from a tile with nothing to show.
    SeeEverything();
    EXPECT_TRUE(tile->Render(11));
    EXPECT_GT(gMeshDataPool.GetMaterialsUsed(), 0) << "the hit mark follows the surface";
}

TEST_F(TerrainTileRenderTest, EachPassKindQueuesItsMaterials)
{
    CTerrainTile* tile = PaintedTile(0, 0);
    // Built before the table below, since the table stores the material pointers. Rendering must
    // then keep these objects, because the queue is compared with them by address.
    tile->Build();
    ASSERT_EQ(tile->GetBatchCount(), 1);
    ASSERT_EQ(tile->GetEditorMaterialCount(), 1);
    ASSERT_NE(tile->GetLightmapMaterial(), nullptr);
    struct Case
    {
        int32_t kind;
        CMaterial* expected;
    };
    // Some kinds share a material: 0 and 2 the grid, 1 and 8 the lighting, 5 and 11 the batch.
    // What differs between such kinds has to be checked apart from the pointer, as for kind 8 at
    // the end.
    const Case cases[] = {{0, tile->GetGridMaterial()},       {2, tile->GetGridMaterial()},
                          {1, tile->GetLightingMaterial(0)},  {3, tile->GetUnlitMaterial(0)},
                          {4, tile->GetVertexLitMaterial(0)}, {6, tile->GetLightmapMaterial()},
                          {8, tile->GetLightingMaterial(0)},  {11, tile->GetBatchMaterial(0)},
                          {5, tile->GetBatchMaterial(0)}};
    for (const Case& c : cases)
    {
        // Queue and counters both start over for each case, otherwise the triangles of earlier
        // kinds would add up.
        ClearRenderQueue();
        gFrameTextureStats.BeginFrame();
        EXPECT_TRUE(tile->Render(c.kind));
        EXPECT_EQ(Queued(), std::vector<CMaterial*>{c.expected}) << c.kind;
        // The surface passes count the triangles they queue; the editor's grid lines none.
        int32_t triangles = 0;
        // The expected count comes from the material's own chain of ranges. A triangle list uses
        // three elements a triangle, so a range of 6 elements adds 2, and other primitive kinds
        // add 0.
        for (const CPrimitiveRange* range = c.expected->ranges; range; range = range->GetNext())
            triangles += range->GetKind() == PRIMITIVE_TRIANGLE_LIST ? range->GetElementCount() / 3 : 0;
        const bool grid = c.kind == 0 || c.kind == 2;
        EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_TERRAIN_TRIANGLES), grid ? 0 : triangles) << c.kind;
        if (!grid)
        {
            // Keeps the comparison above from passing as 0 == 0 on a surface that queued no
            // triangles.
            EXPECT_GT(triangles, 0) << c.kind;
        }
    }
    ClearRenderQueue();
    EXPECT_TRUE(tile->DrawPaintMask());
    EXPECT_EQ(Queued(), std::vector<CMaterial*>{tile->GetPaintMaskMaterial()});

    // Kind 8 lights the tile in green over the scene ambient and with no lights.
    ClearRenderQueue();
    // Only the green component is compared, with 0.3 added to the scene's lightmapped ambient.
    // Kind 1 uses the same material, so the tile's light set is what tells kind 8 apart here.
    tile->Render(8);
    EXPECT_FLOAT_EQ(tile->lightSet.ambient[1], gSceneLighting.lightmappedAmbient.y + 0.3f);
    EXPECT_EQ(tile->lightSet.count, 0);
}

TEST_F(TerrainTileRenderTest, LineGridColourFollowsTheAiFlags)
{
    CRenderingFeel rendering;
    // Three different fractions, none of them 0 or 1, so that swapped channels or one of the fixed
    // colours would show.
    rendering.Terrain_wireframe_color[0] = 0.25f;
    rendering.Terrain_wireframe_color[1] = 0.5f;
    rendering.Terrain_wireframe_color[2] = 0.75f;
    rendering.Terrain_wireframe_color[3] = 1.0f;
    CRenderingFeel* saved = gEngineGlobals.RenderingFeel;
    gEngineGlobals.RenderingFeel = &rendering;
    CTerrainTile* tile = PaintedTile(0, 0);
    struct Case
    {
        bool ground;
        bool area;
        float colour[4];
        bool vertexColours;
    };
    // One flag alone gives a fixed colour: red for ground, green for area, and black when neither
    // is set. With both set the line colour comes from the rendering settings and vertex colours
    // are switched on.
    const Case cases[] = {{true, false, {1, 0, 0, 1}, false},
                          {false, true, {0, 1, 0, 1}, false},
                          {false, false, {0, 0, 0, 1}, false},
                          {true, true, {0.25f, 0.5f, 0.75f, 1}, true}};
    for (const Case& c : cases)
    {
        tile->aiGround = c.ground;
        tile->aiArea = c.area;
        tile->Render(0);
        // Fetched after each Render, since the tile has no grid material before its first build
        // and the flags change from case to case.
        const CMaterial* grid = tile->GetGridMaterial();
        ASSERT_NE(grid, nullptr);
        ExpectColour(grid, c.colour[0], c.colour[1], c.colour[2], c.colour[3],
                     c.ground ? "ground" : "no ground");
        EXPECT_EQ((grid->flags & MATERIAL_VERTEX_COLORS) != 0, c.vertexColours);
    }
    // The settings object lives on this test's stack, so the global must stop pointing at it
    // before the test returns.
    gEngineGlobals.RenderingFeel = saved;
}

TEST_F(TerrainTileRenderTest, LightmapViewWithoutSurfaceDrawsOnlyTheHitMarks)
{
    CTerrainTile* tile = FlatTile(0, 0);
    const ScopedHitMarkTextures textures;
    // Laid while the cells are there; hiding them afterwards leaves the mark.
    LayGroundMark(tile->hitMarks, 10.0f, 0.0f, 10.0f, 1.0f);
    ASSERT_EQ(tile->hitMarks.GetMarkCount(), 1);
    // Both hide flags on every cell leave no surface to light, which is why no lightmap material
    // exists after the pass.
    for (int32_t i = 0; i < 16; ++i)
        for (int32_t j = 0; j < 16; ++j)
            tile->GetCell(i, j).flags |=
                CTerrainCellRecord::FLAG_HIDE_FIRST | CTerrainCellRecord::FLAG_HIDE_SECOND;
    EXPECT_TRUE(tile->Render(6));
    EXPECT_EQ(tile->GetLightmapMaterial(), nullptr);
    const std::vector<CMaterial*> queued = Queued();
    EXPECT_FALSE(queued.empty()) << "the hit mark is drawn";
    // Each queue entry is one of the pool's, so Render returned true on account of the mark alone.
    EXPECT_EQ(PoolMaterials(queued), static_cast<int32_t>(queued.size())) << "nothing of the tile's own";
}

TEST_F(TerrainTileRenderTest, VertexPointsAreWhiteAndTheSelectionRed)
{
    CTerrainTile* tile = PaintedTile(0, 0);
    EXPECT_TRUE(tile->Render(14));
    std::vector<CMaterial*> queued = Queued();
    ASSERT_EQ(queued.size(), 1u) << "an empty selection draws only the grid points";
    const CMaterial* white = queued[0];
    ExpectColour(white, 1, 1, 1, 1, "grid points");
    EXPECT_EQ(white->pointSize, 5.0f);
    EXPECT_EQ(white->depthFunc, 8);
    EXPECT_EQ(white->sortClass, 5);
    EXPECT_EQ(white->flags & (MATERIAL_VERTEX_COLORS | MATERIAL_DEPTH_WRITE), 0);
    ASSERT_NE(white->ranges, nullptr);
    EXPECT_EQ(white->ranges->GetKind(), PRIMITIVE_POINT_LIST);
    // A tile of 16 x 16 cells has 17 x 17 = 289 vertices, and one point list holds them all.
    EXPECT_EQ(white->ranges->GetElementCount(), 17 * 17);

    // The queue still refers to the first pass's pool materials, so it is emptied before the pool
    // starts a new frame. After that, entry 0 is the white grid again and entry 1 the selection.
    ClearRenderQueue();
    gMeshDataPool.ResetFrame();
    tile->SelectVertex(3, 4);
    // Vertex (16, 16) is the far corner, the last valid index on both axes. The selection list
    // must then hold exactly 2 points.
    tile->SelectVertex(16, 16);
    tile->Render(14);
    queued = Queued();
    ASSERT_EQ(queued.size(), 2u);
    ExpectColour(queued[1], 1, 0, 0, 1, "selection");
    EXPECT_EQ(queued[1]->sortClass, 7);
    EXPECT_EQ(queued[1]->ranges->GetElementCount(), 2);
}

TEST_F(TerrainTileRenderTest, VertexPickIdsNameTileAndVertex)
{
    // The upper half of an id is the tile index plus 1, the lower half the vertex. For tile (2, 7)
    // and vertex (3, 5) that is 520 * 65536 + 773 = 34079493. The added 1 keeps even vertex (0, 0)
    // of tile (0, 0) from getting id 0: it gets 65536. A cell id adds one more to the lower half.
    EXPECT_EQ(CTerrainTile::GetVertexPickId(2, 7, 3, 5), ((2 * 256 + 7 + 1) << 16) + 3 * 256 + 5);
    EXPECT_EQ(CTerrainTile::GetCellPickId(2, 7, 3, 5), ((2 * 256 + 7 + 1) << 16) + 3 * 256 + 5 + 1);
    CTerrainTile* tile = FlatTile(2, 7);
    tile->Render(15);
    const std::vector<CMaterial*> queued = Queued();
    // Each vertex needs its own material because the pick id sits on the material. Only indices 0
    // to 15 are drawn on each axis, 16 * 16 = 256, so a vertex shared by two tiles is not drawn
    // with two ids.
    ASSERT_EQ(queued.size(), 256u) << "rows and columns 16 belong to the neighbours";
    std::set<uint32_t> ids;
    for (const CMaterial* m : queued)
        ids.insert(m->selectionId);
    EXPECT_EQ(ids.size(), 256u);
    // The queue follows the first index, then the second: vertex (3, 5) is entry 3 * 16 + 5 = 53.
    EXPECT_EQ(queued[3 * 16 + 5]->selectionId,
              static_cast<uint32_t>(CTerrainTile::GetVertexPickId(2, 7, 3, 5)));
    EXPECT_EQ(queued[0]->pointSize, 5.0f);
}

TEST_F(TerrainTileRenderTest, MainPassDrawsTheSquaresAroundTheCamera)
{
    for (int32_t x = 0; x < 4; ++x)
        for (int32_t z = 0; z < 4; ++z)
            PaintedTile(x, z);
    // 100 / 160 puts the camera in square (0, 0). One square either way would be -1 to 1 on each
    // axis, and the map's edge cuts that to 0 and 1, which leaves the four squares expected below.
    camera.position = CVector3(100.0f, 0.0f, 100.0f);
    terrain->RenderTiles(11);
    std::set<std::pair<int32_t, int32_t>> drawn;
    for (const CMaterial* m : Queued())
    {
        for (int32_t x = 0; x < 4; ++x)
            for (int32_t z = 0; z < 4; ++z)
                if (terrain->GetTile(x, z)->GetBatchCount() > 0 &&
                    m == terrain->GetTile(x, z)->GetBatchMaterial(0))
                    drawn.insert({x, z});
    }
    EXPECT_EQ(drawn, (std::set<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    // Tiles out of range are not even built, so the cost of building falls only on squares that
    // get drawn.
    EXPECT_FALSE(terrain->GetTile(2, 2)->IsGeometryValid());

    // Beyond the map's edge the range is cut at square 63.
    ClearRenderQueue();
    // x = 10740 lies in square 67, and one square back is 66, still past the last index 63. The
    // range is empty, and the pass must queue nothing instead of reaching outside the grid.
    camera.position = CVector3(64.0f * 160.0f + 500.0f, 0.0f, 0.0f);
    terrain->RenderTiles(11);
    EXPECT_EQ(GetRenderQueueLength(), 0);
}

TEST_F(TerrainTileRenderTest, MarkedSquareWithoutTileGetsItsOutlineAtHeightZero)
{
    // Square (4, 4) is marked in the grid but has no tile. The camera stays at the origin with a
    // visible size of 1, so this outline is drawn beyond the squares that pass 11 would reach.
    terrain->GetGridCell(4, 4, true)->selected = true;
    CTerrainTile* tile = PaintedTile(1, 0);
    tile->SetSelected(true);
    tile->SetHeight(16, 16, 7.0f);
    terrain->RenderTiles(3);
    std::vector<CMaterial*> outlines;
    // Outlines are told from the unlit batch by their line strip; the queue's order is kept, and
    // the checks below index by it.
    for (CMaterial* m : Queued())
        if (m->ranges != nullptr && m->ranges->GetKind() == PRIMITIVE_LINE_STRIP)
            outlines.push_back(m);
    ASSERT_EQ(outlines.size(), 2u) << "the tile's square, then the empty one";
    EXPECT_EQ(GetRenderQueueLength(), 3) << "the outlines and the one unlit batch";
    for (const CMaterial* m : outlines)
    {
        ExpectColour(m, 0.0f, 0.3f, 1.0f, 1.0f, "outline");
        EXPECT_EQ(m->pointSize, 5.0f);
        EXPECT_EQ(m->ranges->GetElementCount(), 8);
        // One strip draws the four sides and both diagonals: 0-1, 1-2, 2-3, 3-0, then the diagonal
        // 0-2, back along side 2-1, and the diagonal 1-3. Eight indices make seven segments, one
        // of them drawn twice.
        EXPECT_EQ(PoolIndices(m->ranges->GetFirst(), 8), (std::vector<uint16_t>{0, 1, 2, 3, 0, 2, 1, 3}));
    }
    // The corners of square (4, 4) lie at height 0; those of the tile take its heights.
    const std::vector<uint8_t> bytes = m_core.ReadBuffer(gMeshDataPool.GetVertexBuffer()->GetDeviceBuffer());
    // Reads one coordinate of corner k. The material's rawLayout0 is the byte offset of its first
    // vertex, a vertex is three floats or 12 bytes, and axis 0, 1, 2 picks x, y, z. Corner 2, axis
    // 2 is thus at rawLayout0 + 24 + 8.
    auto corner = [&](const CMaterial* m, int32_t k, int32_t axis)
    {
        float v;
        std::memcpy(&v, bytes.data() + m->rawLayout0 + k * 12 + axis * 4, 4);
        return v;
    };
    // Square 4 runs from 4 * 160 = 640 to 5 * 160 = 800, with corner 0 at the low end and corner 2
    // diagonally opposite.
    EXPECT_FLOAT_EQ(corner(outlines[1], 0, 0), 640.0f);
    EXPECT_FLOAT_EQ(corner(outlines[1], 2, 2), 800.0f);
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(corner(outlines[1], k, 1), 0.0f) << k;
    // Corner 2 is vertex (16, 16) of the tile, the one raised to 7 above.
    EXPECT_FLOAT_EQ(corner(outlines[0], 2, 1), 7.0f);
}
} // namespace
