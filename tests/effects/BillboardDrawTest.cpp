// CBillboardSystem drawing, read from the pool objects it ends: the distance and centre
// fades, how the blend row takes the fade, the faded strip, the reflection fallback and
// the packed vertices and indices.
#include "effects/BillboardSystem.h"
#include "tests/effects/BillboardTestBench.h"

#include "files/PropertyDescriptor.h"
#include "render/HardwareShaderManager.h"
#include "render/PrimitiveRange.h"
#include "render/VertexBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace billboard_draw_test
{
using namespace billboardtestbench;

// Draws a lone CBillboardSystem, without an object around it, and checks the bytes, colour, shader
// and textures of what the bench captured. Tests that change Color or Blend_function call
// LoadResources again before they draw.
class BillboardDrawTest : public testing::Test
{
protected:
    void SetUp() override
    {
        bench.Start("billboarddraw");
        // Without this check SetUp would go on to load textures after a failed Start.
        if (HasFatalFailure())
            return;
        system.Face_camera = CBillboardSystem::FACE_NONE;
        system.Size = 1.0f;
        system.Alpha_test = 0;
        CTextProperty::AssignText(system.Texture_file, "spark.tga");
        system.LoadResources();
        // A texture that failed to load would make the later shader and texture checks
        // meaningless, so the test ends here.
        ASSERT_GT(system.GetTextureIndex(), 0);
    }
    void TearDown() override
    {
        // The textures are released while the bench that they were loaded under is still running.
        system.ReleaseResources();
        bench.Stop();
    }

    BillboardTestBench bench;
    // A reference to the bench's own capture, so clearing it here clears what the bench collects.
    Capture& capture = bench.capture;
    CBillboardSystem system;
};

// The distance fade falls from 1 at its start to 0 at its end: (20 - 15) / (20 - 10) = 0.5. The
// centre fade rises instead: (2 - 1) / (3 - 1) = 0.5, and nothing shows nearer than its start. A
// pair of zeros turns its fade off, so a billboard at 500 is still drawn in full.
TEST_F(BillboardDrawTest, DistanceAndCentreFadesScaleAlphaOrSkipTheDraw)
{
    struct Case
    {
        float centreStart, centreEnd, distanceStart, distanceEnd;
        float distance;
        bool drawn;
        float alpha;
    };
    const Case cases[] = {
        {0, 0, 10, 20, 10.0f, true, 1.0f},  {0, 0, 10, 20, 15.0f, true, 0.5f},
        {0, 0, 10, 20, 20.0f, false, 0.0f}, {0, 0, 10, 20, 30.0f, false, 0.0f},
        {1, 3, 0, 0, 2.0f, true, 0.5f},     {1, 3, 0, 0, 0.5f, false, 0.0f},
        {0, 0, 0, 0, 500.0f, true, 1.0f},
    };
    for (const Case& c : cases)
    {
        // The capture keeps growing from draw to draw, so it is emptied for the count to be that
        // of one case.
        capture.objects.clear();
        system.Center_blend_start = c.centreStart;
        system.Center_blend_end = c.centreEnd;
        system.Distance_blend_start = c.distanceStart;
        system.Distance_blend_end = c.distanceEnd;
        system.Draw(At(c.distance), 1.0f);
        // Fatal, because the alpha check below reads the first object.
        ASSERT_EQ(capture.objects.size(), c.drawn ? 1u : 0u) << c.distance;
        if (c.drawn)
        {
            EXPECT_NEAR(capture.objects[0].colour[3], c.alpha, 1e-5f) << c.distance;
        }
        // The fade is also readable after a skipped draw, where it is 0.
        EXPECT_NEAR(system.GetDistanceFade(), c.alpha, 1e-5f) << c.distance;
    }
}

TEST_F(BillboardDrawTest, AdditiveRowsFadeTheColourAlphaRowsOnlyTheAlpha)
{
    system.Distance_blend_start = 10.0f;
    system.Distance_blend_end = 20.0f;
    system.Color = Vector(0.8f, 0.4f, 0.2f, 1.0f);
    struct Case
    {
        int32_t blend;
        float red;
    };
    // kBlendAddWithAlpha belongs with the alpha row here, although it adds.
    const Case cases[] = {{CBillboardSystem::kBlendAdd, 0.4f},
                          {CBillboardSystem::kBlendModulate, 0.4f},
                          {CBillboardSystem::kBlendAlpha, 0.8f},
                          {CBillboardSystem::kBlendAddWithAlpha, 0.8f}};
    for (const Case& c : cases)
    {
        capture.objects.clear();
        system.Blend_function = c.blend;
        system.LoadResources();
        system.Draw(At(15.0f), 1.0f);
        ASSERT_EQ(capture.objects.size(), 1u) << c.blend;
        EXPECT_NEAR(capture.objects[0].colour[0], c.red, 1e-5f) << c.blend;
        EXPECT_NEAR(capture.objects[0].colour[3], 0.5f, 1e-5f) << c.blend;
        // The captured row is the Blend_function value itself, with no mapping between them.
        EXPECT_EQ(capture.objects[0].blendRow, c.blend);
    }
}

TEST_F(BillboardDrawTest, PlainQuadFadedStripAndReflectionFallback)
{
    system.Draw(At(5.0f), 1.0f);
    ASSERT_EQ(capture.objects.size(), 1u);
    // Refers into the capture, so it must not be used once the capture is cleared for the strip.
    const CapturedObject& plain = capture.objects[0];
    EXPECT_EQ(plain.format, VERTEX_POSITION | VERTEX_TEXCOORD0);
    ASSERT_EQ(plain.vertexCount, 4);
    // Checked first, since two null shaders would compare equal on the next line.
    ASSERT_NE(gHardwareShaderManager.GetStandardShader(2), nullptr);
    EXPECT_EQ(plain.shader, gHardwareShaderManager.GetStandardShader(2));
    EXPECT_NE(plain.textures[0], nullptr);
    // The place is in the world matrix only; the vertices stay local, from -1 to 1 for a size of
    // 1.
    EXPECT_FLOAT_EQ(plain.world.m[3][2], 5.0f);
    // (x0, y0) with (tu, tv), then (x1, y0) with (tu + tw, tv).
    EXPECT_FLOAT_EQ(FloatAt(plain.vertices, 0), -1.0f);
    // A vertex is 20 bytes, 12 of position and 8 of texture coordinates, so byte 20 is x of the
    // second vertex and byte 32 its u.
    EXPECT_FLOAT_EQ(FloatAt(plain.vertices, 20), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(plain.vertices, 32), 1.0f);

    // f0 = 0.2: a transparent left edge, then the full colour from 20 % of the width on.
    capture.objects.clear();
    system.Color = Vector(1.0f, 0.5f, 0.0f, 1.0f);
    system.LoadResources();
    system.Draw(At(5.0f), 1.0f, 0.2f, 1.0f);
    ASSERT_EQ(capture.objects.size(), 1u);
    const CapturedObject& strip = capture.objects[0];
    EXPECT_EQ(strip.format, VERTEX_POSITION | VERTEX_COLOR | VERTEX_TEXCOORD0);
    // Three pairs of vertices: the transparent edge, the point where the fade-in ends, and the
    // right edge. The last argument of 1.0 adds no pair for a fade on the right.
    ASSERT_EQ(strip.vertexCount, 6);
    // 12 bytes of position, 4 of colour at offset 12, then 8 of texture coordinates at offset 16.
    const size_t stride = 24;
    EXPECT_FLOAT_EQ(FloatAt(strip.vertices, 0), -1.0f);
    // The edge keeps its red and green and loses only alpha. Green 0.5 is 127.5 of 255, cut down
    // to 7F.
    EXPECT_EQ(WordAt(strip.vertices, 12), 0x00FF7F00u) << "edge pair: alpha 0";
    // 20 % of a width of 2, measured from the left edge: -1 + 0.2 * 2 = -0.6.
    EXPECT_FLOAT_EQ(FloatAt(strip.vertices, 2 * stride), -0.6f);
    EXPECT_EQ(WordAt(strip.vertices, 2 * stride + 12), 0xFFFF7F00u);
    EXPECT_FLOAT_EQ(FloatAt(strip.vertices, 2 * stride + 16), 0.2f) << "u of the start pair";
    EXPECT_FLOAT_EQ(FloatAt(strip.vertices, 5 * stride), 1.0f);

    // Reflection without its texture: a plain quad with the main texture and shader 2.
    capture.objects.clear();
    system.Face_camera = CBillboardSystem::FACE_REFLECTION;
    system.Draw(At(5.0f), 1.0f);
    ASSERT_EQ(capture.objects.size(), 1u);
    EXPECT_EQ(capture.objects[0].format, VERTEX_POSITION | VERTEX_TEXCOORD0);
    EXPECT_EQ(capture.objects[0].shader, gHardwareShaderManager.GetStandardShader(2));
    // The second texture stage stays empty.
    EXPECT_EQ(capture.objects[0].textures[1], nullptr);
}

// DrawPacked neither opens nor ends the object and its range. The caller does both around all the
// calls, which is how several billboards end up in one captured object.
TEST_F(BillboardDrawTest, PackedBillboardsWriteWorldVerticesAndOffsetIndices)
{
    // Room for exactly two billboards, at 4 vertices and 6 indices each. The third call below fits
    // only because it writes nothing.
    ASSERT_TRUE(gMeshDataPool.BeginObject(VERTEX_POSITION | VERTEX_COLOR | VERTEX_TEXCOORD0, 8, 12));
    ASSERT_TRUE(gMeshDataPool.BeginRange(PRIMITIVE_TRIANGLE_LIST));
    system.Color = Vector(1.0f, 1.0f, 1.0f, 0.5f);
    system.LoadResources();
    // The last argument is the number of the billboard's first vertex, which is added to its
    // indices. The caller raises it by 4 for each billboard written.
    EXPECT_TRUE(system.DrawPacked(gMeshDataPool, At(7.0f), 1.0f, 1.0f, 0));
    Matrix moved = At(7.0f);
    moved.m[3][0] = 3.0f;
    EXPECT_TRUE(system.DrawPacked(gMeshDataPool, moved, 1.0f, 1.0f, 4));
    // 0.001 is less than 1/255, the smallest step of an 8-bit alpha. The false result tells the
    // caller not to count these vertices.
    EXPECT_FALSE(system.DrawPacked(gMeshDataPool, moved, 0.001f, 1.0f, 8)) << "invisible: nothing written";
    gMeshDataPool.EndIndexedRange();
    gMeshDataPool.EndObject(false);
    ASSERT_EQ(capture.objects.size(), 1u);
    const CapturedObject& pack = capture.objects[0];
    ASSERT_EQ(pack.vertexCount, 8);
    // Two triangles for each quad, both starting at its first corner; the second quad repeats the
    // pattern with 4 added.
    EXPECT_EQ(pack.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    const size_t stride = 24;
    // World space: the second billboard's first corner at (3 - 1, -1, 7).
    EXPECT_FLOAT_EQ(FloatAt(pack.vertices, 4 * stride), 2.0f);
    EXPECT_FLOAT_EQ(FloatAt(pack.vertices, 4 * stride + 4), -1.0f);
    EXPECT_FLOAT_EQ(FloatAt(pack.vertices, 4 * stride + 8), 7.0f);
    // 0.5 * 255 = 127.5 is cut down to 7F, not rounded up.
    EXPECT_EQ(WordAt(pack.vertices, 12), 0x7FFFFFFFu) << "ARGB, alpha 0.5";
}

} // namespace billboard_draw_test
