// The tile's surface build: triangle counts per quad step, welding of vertex records, the
// vertex layout, batching by template pair and the layer texture mapping.
#include "../render/RecordingEngineCore.h"
#include "TerrainTestFixture.h"

#include "core/EngineGlobals.h"
#include "files/RenderingFeel.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/IndexBuffer.h"
#include "render/Material.h"
#include "render/PrimitiveRange.h"
#include "render/VertexBuffer.h"
#include "scene/SceneMainFeel.h"

#include <cmath>

#include <cstring>

namespace
{
// Builds the surface of one tile of 16 by 16 cells under controlled scene settings, then reads
// back the records, indices and batches that came out. PaintedTile writes templates and placements
// into the cells, a test adds weights, heights, hide bits or shaders, and Build or Rebuild turns
// these into buffers. Edits to cells or settings show in the buffers only after the next Build or
// Rebuild, so they have to come first. The scene settings, and in some tests the engine mode or
// rendering settings, are globals that are swapped for the test and put back afterwards.
class TerrainTileGeometryTest : public TerrainTestFixture
{
protected:
    void SetUp() override
    {
        TerrainTestFixture::SetUp();
        m_savedFeel = gCurrentSceneFeel;
        feel = std::make_unique<CSceneMainFeel>("Current scene");
        // A factor of 1 gives a quad step of 1, one quad per cell, which the counts of 512
        // triangles rely on.
        feel->Terrain_degradation_factor = 1;
        // The expected lightmap coordinates are worked out from this size: half a texel is 0.5 /
        // 128.
        feel->Terrain_lightmap_size = 128;
        gCurrentSceneFeel = feel.get();
    }

    void TearDown() override
    {
        // The global is put back before the settings object is destroyed, so it does not point at
        // freed memory during the base teardown.
        gCurrentSceneFeel = m_savedFeel;
        feel.reset();
        TerrainTestFixture::TearDown();
    }

    // Every cell painted with the template on layer 0, placed so that the texture runs
    // on across cells when the template spans 16 cells.
    CTerrainTile* PaintedTile(CTerrainTileTemplate* layer0, CTerrainTileTemplate* layer1 = nullptr)
    {
        CTerrainTile* tile = Tile(0, 0);
        for (int32_t i = 0; i < 16; ++i)
        {
            for (int32_t j = 0; j < 16; ++j)
            {
                CTerrainCellRecord& cell = tile->GetCell(i, j);
                // Template id 0 in the second slot means the cell has no layer 1.
                cell.SetTemplates(layer0->GetId(), layer1 ? layer1->GetId() : 0);
                // The column goes in the low four bits and the row in the high four; the shift
                // binds tighter than the or. Cell (2, 3) gets 2 + 3 * 16 = 50. Both indices stay
                // below 16, so the two halves cannot overlap.
                cell.layer0Placement = static_cast<uint8_t>(i | j << 4);
            }
        }
        return tile;
    }

    // Copies the float out of the raw record bytes, which avoids alignment and aliasing trouble.
    // The offsets the tests use are 0 for the position, 12 for the normal, 28 for the layer
    // coordinates and 36 for the lightmap coordinates. The buffer's system copy must still be
    // there.
    static float Read(const CVertexBuffer* buffer, int32_t vertex, int32_t byteOffset)
    {
        float value;
        std::memcpy(&value, buffer->GetVertexAddress(vertex) + byteOffset, 4);
        return value;
    }

    std::unique_ptr<CSceneMainFeel> feel;
    CSceneMainFeel* m_savedFeel = nullptr;
};

// The 16 * 16 quads have two triangles each, which makes 512 triangles and 1536 indices. The
// record count is what tells whether welding works, since the index count is the same with or
// without it.
TEST_F(TerrainTileGeometryTest, FullTileGivesFiveHundredTwelveTrianglesAndWeldsEqualRecords)
{
    grass->Size_x = 16;
    grass->Size_y = 16;
    CTerrainTile* tile = PaintedTile(grass);
    tile->Build();
    ASSERT_NE(tile->GetSurfaceIndices(), nullptr);
    EXPECT_EQ(tile->GetSurfaceIndices()->GetCount(), 512 * 3);
    // Coordinates that run on across cells: every tile vertex is stored once.
    EXPECT_EQ(tile->GetSurfaceVertices()->GetVertexCount(), 17 * 17);
    ASSERT_EQ(tile->GetBatchCount(), 1);
    // A single template pair covers the tile, so one batch has to span the whole index buffer.
    EXPECT_EQ(tile->GetBatchRange(0)->GetElementCount(), 512 * 3);

    // A template repeated on every cell gives an inner vertex different coordinates in
    // each quad: one record per distinct (u, v).
    grass->Size_x = 1;
    grass->Size_y = 1;
    for (int32_t i = 0; i < 16; ++i)
        for (int32_t j = 0; j < 16; ++j)
            tile->GetCell(i, j).layer0Placement = 0;
    tile->Rebuild();
    // The same number of triangles now uses 1024 records instead of 289. That is 256 quads times 4
    // corners: nothing is shared between quads any more, but the two triangles of a quad still
    // share their corners.
    EXPECT_EQ(tile->GetSurfaceIndices()->GetCount(), 512 * 3);
    // Inner vertices 4 records each, edge vertices 2, the corners 1.
    EXPECT_EQ(tile->GetSurfaceVertices()->GetVertexCount(), 15 * 15 * 4 + 4 * 15 * 2 + 4);
}

TEST_F(TerrainTileGeometryTest, VertexIsFiftyTwoBytesWithBgraColourAndBlendAlpha)
{
    CTerrainTile* tile = PaintedTile(grass);
    // The weight is a value that neither a default of 0 nor the full 255 could produce by chance,
    // so finding it in the record shows that it came from this vertex.
    tile->SetVertexBlend(0, 0, 77);
    tile->Build();
    const CVertexBuffer* vertices = tile->GetSurfaceVertices();
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertices->GetFormat(), CTerrainTile::kSurfaceFormat);
    EXPECT_EQ(vertices->GetVertexSize(), 52);
    ASSERT_NE(vertices->GetVertexAddress(0), nullptr);
    // The colour follows three position floats and three normal floats, 24 bytes in. The first
    // three bytes are white and the fourth, the alpha, carries the blend weight.
    const uint8_t* colour = vertices->GetVertexAddress(0) + 24;
    EXPECT_EQ(colour[0], 255);
    EXPECT_EQ(colour[1], 255);
    EXPECT_EQ(colour[2], 255);
    EXPECT_EQ(colour[3], 77);
    // Lightmap coordinates of vertex (0, 0): 0.5 / L.
    EXPECT_FLOAT_EQ(Read(vertices, 0, 36), 0.5f / 128.0f);
}

// Each tile vertex's normal is worked out once a build and shared by every record made at
// it; each record still carries its own vertex's position and normal.
TEST_F(TerrainTileGeometryTest, EveryRecordCarriesItsVertexPositionAndNormal)
{
    grass->Size_x = 1;
    grass->Size_y = 1;
    CTerrainTile* tile = PaintedTile(grass);
    // The same placement on every cell: an inner vertex gets a record for each of its quads.
    for (int32_t i = 0; i < 16; ++i)
        for (int32_t j = 0; j < 16; ++j)
            tile->GetCell(i, j).layer0Placement = 0;
    for (int32_t i = 0; i <= 16; ++i)
    {
        for (int32_t j = 0; j <= 16; ++j)
        {
            // Heights run from 0 to 5 in steps of 0.5 and the offsets stay within -20..20 and
            // -18..18, so they fit in int8_t. Vertex (1, 2), for example, gets height 1.0 and
            // offsets -5 and 17. The uneven ground makes normals differ between vertices, so a
            // normal taken from the wrong vertex would show.
            tile->SetHeight(i, j, static_cast<float>((i * 7 + j * 3) % 11) * 0.5f);
            tile->SetVertexOffset(i, j, static_cast<int8_t>((i * 13 + j) % 41 - 20),
                                  static_cast<int8_t>((i + j * 17) % 37 - 18));
        }
    }
    tile->Build();
    const CVertexBuffer* vertices = tile->GetSurfaceVertices();
    ASSERT_NE(vertices, nullptr);
    // Inner vertices 4 records each, edge vertices 2, the corners 1.
    ASSERT_EQ(vertices->GetVertexCount(), 15 * 15 * 4 + 4 * 15 * 2 + 4);
    // Counts pairs of a record and a tile vertex that lie at the same x and z.
    int32_t matched = 0;
    for (int32_t v = 0; v < vertices->GetVertexCount(); ++v)
    {
        const float x = Read(vertices, v, 0);
        const float z = Read(vertices, v, 8);
        for (int32_t i = 0; i <= 16; ++i)
        {
            for (int32_t j = 0; j <= 16; ++j)
            {
                const CTerrainPoint p = tile->GetVertexPosition(i, j);
                // A record is traced back to its vertex by x and z alone, compared exactly because
                // both sides should hold the same computed floats. The height is left out of the
                // search so that a wrong one fails the check below instead of going unmatched.
                if (p.x != x || p.z != z)
                    continue;
                const CTerrainPoint n = tile->GetVertexNormal(i, j);
                EXPECT_EQ(Read(vertices, v, 4), p.y) << "record " << v;
                EXPECT_EQ(Read(vertices, v, 12), n.x) << "record " << v;
                EXPECT_EQ(Read(vertices, v, 16), n.y) << "record " << v;
                EXPECT_EQ(Read(vertices, v, 20), n.z) << "record " << v;
                ++matched;
            }
        }
    }
    // A record that sits on no tile vertex would leave the count short, and one that sits on two
    // would push it over.
    EXPECT_EQ(matched, vertices->GetVertexCount());
}

// A terrain shader that reads tangents and lights with a dominant light.
class TangentTerrainShader : public CHardwareShader
{
public:
    explicit TangentTerrainShader(const char* name) : CHardwareShader(name) { BuildPropertyList(); }
    // Reports itself valid and loaded without any program behind it, so the tile build can pick it
    // without shader files.
    bool IsValid() const override { return true; }
    bool IsLoaded() const override { return true; }
    bool UsesTangents() const override { return true; }
    bool UsesSpecularSource() const override { return true; }
};

// Template shaders need pixel shaders on the device; the shaders outlive the tiles' materials.
class TerrainTileShaderTest : public TerrainTileGeometryTest
{
protected:
    // The capabilities have to be raised before the profiles are selected, because the selection
    // decides whether pixel shaders are on. The last assertion stops the test early if they are
    // still off, when the template shaders would not be used.
    void SetUp() override
    {
        TerrainTileGeometryTest::SetUp();
        ASSERT_TRUE(m_core.IsStarted());
        platform::RenderDeviceCaps caps = m_core.Device().GetCaps();
        caps.vertexShaderVersion = 0x200;
        caps.pixelShaderVersion = 0x200;
        m_core.Device().SetCaps(caps);
        gHardwareShaderManager.SelectProfiles();
        ASSERT_TRUE(gHardwareShaderManager.PixelShadersEnabled());
    }

    // Members are destroyed in reverse order after TearDown has run, so the terrain and the
    // templates that point at the shaders are gone first, then the shaders, then the device core.
    RecordingEngineCore m_core;
    TangentTerrainShader single{"TerrainSingleTest"};
    TangentTerrainShader dual{"TerrainDualTest"};
};

// Follows the choice of shader through three states of the same templates: one layer with a
// single-texture shader, two layers with a dual-texture shader, and two layers with that shader
// taken away. The vertex format has to follow the choice, as tangents are stored only for a shader
// that reads them.
TEST_F(TerrainTileShaderTest, TemplateShaderTakesTheBatchAndFlatGroundGivesTangentsAlongMinusX)
{
    grass->Single_texture_shader.SetShader(&single);
    CTerrainTile* tile = PaintedTile(grass);
    tile->Build();
    const CVertexBuffer* vertices = tile->GetSurfaceVertices();
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertices->GetFormat(), CTerrainTile::kSurfaceTangentFormat);
    EXPECT_EQ(vertices->GetVertexSize(), 68);
    EXPECT_TRUE(tile->GetTerrainShaderFlag());
    // The device copy holds the records (the system copy may be gone).
    const std::vector<uint8_t> bytes = m_core.ReadBuffer(vertices->GetDeviceBuffer());
    // The tangent adds four floats to the 52-byte record: 52 + 16 = 68.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(68 * vertices->GetVertexCount()));
    // Samples the first, middle and last record; on flat ground they should agree, so a wrong
    // stride would show in the later ones.
    for (int32_t v : {0, vertices->GetVertexCount() / 2, vertices->GetVertexCount() - 1})
    {
        float tangent[4];
        std::memcpy(tangent, bytes.data() + 68 * v + 52, sizeof(tangent));
        EXPECT_FLOAT_EQ(tangent[0], -1.0f) << v;
        EXPECT_FLOAT_EQ(tangent[1], 0.0f) << v;
        EXPECT_FLOAT_EQ(tangent[2], 0.0f) << v;
        EXPECT_FLOAT_EQ(tangent[3], 1.0f) << v;
    }
    ASSERT_EQ(tile->GetBatchCount(), 1);
    EXPECT_EQ(tile->GetBatchMaterial(0)->GetShader(), &single);

    // Two layers take the layer-0 template's dual-texture shader; one without a shader
    // leaves the batch to the built-in shader and the records at 52 bytes.
    grass->Dual_texture_shader.SetShader(&dual);
    CTerrainTile* both = PaintedTile(grass, rock);
    // A middle weight keeps both layers alive. With 0 or 255 everywhere the pair would collapse to
    // one layer and the dual-texture shader would not be asked for.
    for (int32_t i = 0; i <= 16; ++i)
        for (int32_t j = 0; j <= 16; ++j)
            both->SetVertexBlend(i, j, 128);
    both->Rebuild();
    ASSERT_EQ(both->GetBatchCount(), 1);
    for (int32_t b = 0; b < both->GetBatchCount(); ++b)
        EXPECT_EQ(both->GetBatchMaterial(b)->GetShader(), &dual) << b;
    // The single-texture shader is still set on the template, so this also shows that a two-layer
    // batch does not fall back to it.
    grass->Dual_texture_shader.SetShader(nullptr);
    both->Rebuild();
    ASSERT_EQ(both->GetBatchCount(), 1);
    for (int32_t b = 0; b < both->GetBatchCount(); ++b)
        EXPECT_EQ(both->GetBatchMaterial(b)->GetShader(),
                  gHardwareShaderManager.GetShader("#TwoTerrainTexturesLightmapAndVertexAlpha", true, false))
            << b;
    EXPECT_EQ(both->GetSurfaceVertices()->GetVertexSize(), 52);
    EXPECT_FALSE(both->GetTerrainShaderFlag());
}

TEST_F(TerrainTileGeometryTest, LayersCollapseBySameTemplateAndByBlendWeight)
{
    // The last two fields are the template ids expected in the batch: 7 is grass, 3 is rock and 0
    // is an empty layer.
    struct Case
    {
        const char* what;
        bool sameTemplate;
        uint8_t weight;
        int32_t layer0;
        int32_t layer1;
    };
    // The first row uses a weight of 128, which would keep two different templates apart, so only
    // their being the same can drop layer 1. In the third row rock moves into slot 0, since a
    // layer drawn alone takes the first place.
    const Case cases[] = {
        {"same template, same turn", true, 128, 7, 0},
        {"weights 0 drop layer 1", false, 0, 7, 0},
        {"weights 255 draw layer 1 alone", false, 255, 3, 0},
        {"mixed weights keep both", false, 128, 7, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CTerrainTile* tile = PaintedTile(grass, c.sameTemplate ? grass : rock);
        for (int32_t i = 0; i < 17; ++i)
            for (int32_t j = 0; j < 17; ++j)
                tile->SetVertexBlend(i, j, c.weight);
        tile->Rebuild();
        ASSERT_EQ(tile->GetBatchCount(), 1);
        EXPECT_EQ(tile->GetBatchTemplate(0, 0), c.layer0);
        EXPECT_EQ(tile->GetBatchTemplate(0, 1), c.layer1);
        // Collapsing layers changes what the triangles are drawn with, not how many there are.
        EXPECT_EQ(tile->GetSurfaceIndices()->GetCount(), 512 * 3);
    }
}

TEST_F(TerrainTileGeometryTest, LayerOneDrawnAloneTakesItsOwnPlacement)
{
    rock->Size_x = 4;
    rock->Size_y = 4;
    CTerrainTile* tile = PaintedTile(grass, rock);
    // Full weight at every vertex leaves only layer 1, so its coordinates take the first pair in
    // the record, at offset 28.
    for (int32_t i = 0; i < 17; ++i)
        for (int32_t j = 0; j < 17; ++j)
            tile->SetVertexBlend(i, j, 255);
    // Column 2 and row 3 on a template of 4 by 4 give 2 / 4 = 0.5 and 3 / 4 = 0.75. Layer 0 has
    // placement 0 in this cell, so reading the wrong layer's placement would give 0 for both.
    tile->GetCell(0, 0).layer1Placement = static_cast<uint8_t>(2 | 3 << 4);
    tile->Build();
    // Vertex 0 is corner c0 of quad (0, 0): (a, b) / size.
    EXPECT_FLOAT_EQ(Read(tile->GetSurfaceVertices(), 0, 28), 0.5f);
    EXPECT_FLOAT_EQ(Read(tile->GetSurfaceVertices(), 0, 32), 0.75f);
}

TEST_F(TerrainTileGeometryTest, QuadStepFollowsFactorAndLowDetail)
{
    struct Case
    {
        int32_t factor;
        bool lowDetail;
        int32_t step;
    };
    // Factors between powers of two go down to the lower one (3 to 2, 7 to 4), zero and negative
    // ones count as 1, and large ones stop at 8. Low detail takes factor 2 to a step of 4 but
    // cannot push 8 any further.
    const Case cases[] = {{1, false, 1},  {2, true, 4},  {8, true, 8},  {8, false, 8},  {0, false, 1},
                          {-3, false, 1}, {3, false, 2}, {7, false, 4}, {100, false, 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.factor);
        feel->Terrain_degradation_factor = c.factor;
        CTerrainTile* tile = PaintedTile(grass);
        tile->lowDetail = c.lowDetail;
        EXPECT_EQ(tile->GetQuadStep(), c.step);
        tile->Rebuild();
        // A step of 4 gives 4 * 4 = 16 quads and 96 indices; a step of 8 gives 4 quads and 24. The
        // steps divide 16 evenly, so no cells are left over at the edge.
        const int32_t quads = (16 / c.step) * (16 / c.step);
        EXPECT_EQ(tile->GetSurfaceIndices()->GetCount(), quads * 2 * 3);
    }
}

TEST_F(TerrainTileGeometryTest, LayerMappingFollowsRotationAndMirror)
{
    grass->Size_x = 4;
    grass->Size_y = 4;
    // (rotation, mirror) -> u * sx and v * sy at corner (cx, cz) = (1, 0) and (0, 1),
    // for column a = 2 and row b = 3.
    struct Case
    {
        int32_t rotation;
        bool mirror;
        float u10, v10, u01, v01;
    };
    // At both corners u stays within 2..3 and v within 3..4 in every row, so a turn or mirror
    // rearranges the same square of the texture and does not move to a neighbour.
    const Case cases[] = {
        {0, false, 3, 3, 2, 4}, {0, true, 2, 3, 3, 4}, {1, false, 2, 4, 3, 3}, {1, true, 2, 3, 3, 4},
        {2, false, 2, 4, 3, 3}, {2, true, 3, 4, 2, 3}, {3, false, 3, 3, 2, 4}, {3, true, 3, 4, 2, 3},
    };
    for (const Case& c : cases)
    {
        // The trace number equals the row's index in the table: rotation 2 with mirror is 5.
        SCOPED_TRACE(c.rotation * 2 + (c.mirror ? 1 : 0));
        // The six values are two rows of an affine map: u = cx * m[0] + cz * m[1] + m[2], and v =
        // cx * m[3] + cz * m[4] + m[5]. With rotation 0 and no mirror, corner (1, 0) gives u = 3 /
        // 4 and v = 3 / 4.
        float m[6];
        CTerrainTile::ComputeLayerMapping(2, 3, c.rotation, c.mirror, grass, m);
        EXPECT_FLOAT_EQ(1 * m[0] + m[2], c.u10 / 4.0f);
        EXPECT_FLOAT_EQ(1 * m[3] + m[5], c.v10 / 4.0f);
        EXPECT_FLOAT_EQ(1 * m[1] + m[2], c.u01 / 4.0f);
        EXPECT_FLOAT_EQ(1 * m[4] + m[5], c.v01 / 4.0f);
    }
    // Filled with ones so that the zeros checked below must have been written by the call with no
    // template.
    float none[6] = {1, 1, 1, 1, 1, 1};
    CTerrainTile::ComputeLayerMapping(2, 3, 1, false, nullptr, none);
    for (float value : none)
        EXPECT_EQ(value, 0.0f);
}

// Hide bits of 3 take away both triangles of a cell. With no triangle left, the buffers stay null
// and there are no batches, and the message is printed once by Build and once more by Rebuild.
TEST_F(TerrainTileGeometryTest, FullyHiddenTilePrintsTheErrorOnEachBuildAndMakesNoSurface)
{
    CTerrainTile* tile = PaintedTile(grass);
    for (int32_t i = 0; i < 16; ++i)
        for (int32_t j = 0; j < 16; ++j)
            tile->GetCell(i, j).SetHideBits(3);
    tile->Build();
    tile->Rebuild();
    EXPECT_EQ(tile->GetSurfaceVertices(), nullptr);
    EXPECT_EQ(tile->GetSurfaceIndices(), nullptr);
    EXPECT_EQ(tile->GetBatchCount(), 0);
    console.Sync();
    const std::string log = console.ReadLogBody();
    size_t count = 0;
    // Each search starts one character past the last hit, so the same message is not counted twice
    // and the loop ends when none is left.
    for (size_t at = log.find("All terrain cells are hidden!"); at != std::string::npos;
         at = log.find("All terrain cells are hidden!", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
}

TEST_F(TerrainTileGeometryTest, OneHiddenTriangleLeavesOutItsUnusedCorner)
{
    CTerrainTile* tile = PaintedTile(grass);
    // A value of 1 hides one of the cell's two triangles, where 3 hides both, so 511 of the 512
    // remain, or 1533 indices.
    tile->GetCell(0, 0).SetHideBits(1);
    tile->Build();
    EXPECT_EQ(tile->GetSurfaceIndices()->GetCount(), 511 * 3);
}

// The size is read from the current scene settings at each call, so no tile is needed. Zero needs
// a substitute because the lightmap coordinates divide by this size.
TEST_F(TerrainTileGeometryTest, LightmapSizeOfZeroIsTakenAs128)
{
    feel->Terrain_lightmap_size = 0;
    EXPECT_EQ(CTerrainTile::GetSurfaceLightmapSize(), 128);
    feel->Terrain_lightmap_size = 64;
    EXPECT_EQ(CTerrainTile::GetSurfaceLightmapSize(), 64);
}
} // namespace

namespace
{
using TerrainTileEditorDataTest = TerrainTileGeometryTest;

// Factor 2 with low detail gives a step of 4, so the tile has 4 * 4 quads on a grid of 5 * 5
// vertices. Hiding one quad removes its lines but not its vertices, which leaves 25 vertices and
// 15 quads. Each quad has five lines, four sides and a diagonal, hence 10 indices.
TEST_F(TerrainTileEditorDataTest, LowDetailFactorTwoGivesAFiveByFiveGridWithTenIndicesPerQuad)
{
    const int32_t savedMode = gEngineMode;
    // The mode is read during the build, so it has to be set before Build is called.
    gEngineMode = ENGINE_LOCAL_EDITOR;
    feel->Terrain_degradation_factor = 2;
    CTerrainTile* tile = PaintedTile(grass);
    tile->lowDetail = true;
    // Only this one cell is hidden, yet the whole quad of 4 by 4 cells drops out: a quad takes its
    // state from the cell at its first corner. The diagonal flag on cell (0, 4) works the same way
    // for the next quad.
    tile->GetCell(0, 0).SetHideBits(3);
    tile->GetCell(0, 4).flags |= CTerrainCellRecord::FLAG_DIAGONAL;
    tile->Build();
    ASSERT_NE(tile->GetGridVertices(), nullptr);
    EXPECT_EQ(tile->GetGridVertices()->GetVertexCount(), 25);
    ASSERT_NE(tile->GetGridLineIndices(), nullptr);
    EXPECT_EQ(tile->GetGridLineIndices()->GetCount(), 15 * 10);
    // Quad (0, 4) is the first shown (rows outer, columns inner): v = 1, and its diagonal
    // runs from v to v + u + 1.
    const uint16_t* lines = tile->GetGridLineIndices()->GetIndices();
    ASSERT_NE(lines, nullptr);
    // With 5 vertices to a row, the quad starting at v = 1 has corners 1, 2, 7 and 6. The pairs
    // walk round the sides and end with the diagonal 1 to 7.
    const uint16_t expected[10] = {1, 2, 2, 7, 7, 6, 6, 1, 1, 7};
    for (int32_t k = 0; k < 10; ++k)
        EXPECT_EQ(lines[k], expected[k]) << k;
    EXPECT_NE(tile->GetGridMaterial(), nullptr);
    EXPECT_NE(tile->GetLightmapMaterial(), nullptr);
    EXPECT_NE(tile->GetPaintMaskMaterial(), nullptr);
    ASSERT_EQ(tile->GetEditorMaterialCount(), tile->GetBatchCount());
    // The two editor materials of a batch differ in their lights: the unlit one has none, and the
    // vertex-lit one points at the tile's own light set, so it must not outlive the tile.
    EXPECT_EQ(tile->GetUnlitMaterial(0)->lights, nullptr);
    EXPECT_EQ(tile->GetVertexLitMaterial(0)->lights, &tile->lightSet);
    gEngineMode = savedMode;
}

// The surface is still built, with its one batch, while everything meant for the editor stays
// empty or null.
TEST_F(TerrainTileEditorDataTest, GameModeMakesNoEditorData)
{
    const int32_t savedMode = gEngineMode;
    gEngineMode = ENGINE_LOCAL_GAME;
    CTerrainTile* tile = PaintedTile(grass);
    tile->Build();
    EXPECT_EQ(tile->GetBatchCount(), 1);
    EXPECT_EQ(tile->GetEditorMaterialCount(), 0);
    EXPECT_EQ(tile->GetGridVertices(), nullptr);
    EXPECT_EQ(tile->GetLightmapMaterial(), nullptr);
    gEngineMode = savedMode;
}

// The line grid does not depend on there being a visible surface, so it is made even when every
// cell is hidden. The lightmap and paint mask materials are left null in that case.
TEST_F(TerrainTileEditorDataTest, FullyHiddenTileKeepsOnlyTheLineGrid)
{
    const int32_t savedMode = gEngineMode;
    gEngineMode = ENGINE_LOCAL_EDITOR;
    CTerrainTile* tile = PaintedTile(grass);
    for (int32_t i = 0; i < 16; ++i)
        for (int32_t j = 0; j < 16; ++j)
            tile->GetCell(i, j).SetHideBits(3);
    tile->Build();
    EXPECT_NE(tile->GetGridVertices(), nullptr);
    EXPECT_NE(tile->GetGridMaterial(), nullptr);
    EXPECT_EQ(tile->GetLightmapMaterial(), nullptr);
    EXPECT_EQ(tile->GetPaintMaskMaterial(), nullptr);
    gEngineMode = savedMode;
}

TEST_F(TerrainTileEditorDataTest, HeightColourBlendsLowerMiddleAndUpper)
{
    // Defaults: lower -200, upper 300; middle (0.8, 0.8, 0), lower (0.2, 0.4, 0.2), upper (0.7, 0, 0).
    struct Case
    {
        float height;
        float red;
    };
    // The middle colour lies halfway between the limits, at 50. A height of -75 is halfway from
    // -200 to 50, so red is (0.2 + 0.8) / 2 = 0.5; 175 is halfway from 50 to 300, giving (0.8 +
    // 0.7) / 2 = 0.75. Heights past either limit keep that limit's colour.
    const Case cases[] = {{-500.0f, 0.2f}, {-200.0f, 0.2f}, {50.0f, 0.8f},
                          {-75.0f, 0.5f},  {175.0f, 0.75f}, {900.0f, 0.7f}};
    for (const Case& c : cases)
    {
        float colour[4];
        CTerrainTile::HeightColour(c.height, colour);
        EXPECT_NEAR(colour[0], c.red, 1e-5f) << c.height;
    }
    CRenderingFeel rendering;
    // Equal limits leave a range of zero to divide by. The result must then be the middle colour,
    // with no NaN or infinity in the blue channel.
    rendering.Terrain_lower_height = 10.0f;
    rendering.Terrain_upper_height = 10.0f;
    CRenderingFeel* saved = gEngineGlobals.RenderingFeel;
    gEngineGlobals.RenderingFeel = &rendering;
    float colour[4];
    CTerrainTile::HeightColour(10.0f, colour);
    // Put back before the checks, as the settings object is a local and the global must not point
    // at it once the test returns.
    gEngineGlobals.RenderingFeel = saved;
    EXPECT_FLOAT_EQ(colour[0], 0.8f);
    EXPECT_FLOAT_EQ(colour[1], 0.8f);
    EXPECT_TRUE(std::isfinite(colour[2]));
}
} // namespace
