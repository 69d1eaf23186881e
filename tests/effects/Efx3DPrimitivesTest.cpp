// The drawn visualisation primitives: the objects they hand the effects pool (captured from
// the pool on the recording device), their boxes whether drawn or not, the fade skip, the
// column and ring limits and the refusal of objects past 16-bit indices; and a textured
// rectangle drawn on the OpenGL device and read back, in the editor and in game mode with its
// texture in an archive.
#include "effects/Efx3DPrimitives.h"

#include "../core/ConsoleLogCapture.h"
#include "../render/RecordingEngineCore.h"
#include "Efx3DBoxes.h"
#include "core/EngineMode.h"
#include "effects/Efx3DElement.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/RenderQueue.h"
#include "tests/files/ZipFixture.h"
#include "tests/render/GlTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace efx3dprimitivestest
{

// Copies of what the effects pool ends.
class PrimitiveCapture : public IMeshDataPoolSink
{
public:
    // Owns copies of the object's arrays and material values, so the tests can look at them after
    // the callback without relying on the pool's memory.
    struct Object
    {
        int32_t format = 0;
        int32_t vertexCount = 0;
        std::vector<uint8_t> vertices;
        std::vector<uint16_t> indices;
        uint8_t blendRow = 0;
        uint16_t flags = 0;
        uint8_t alphaTest = 0;
        float alphaReference = 0.0f;
        float colour[4] = {};
        std::vector<uint8_t> rangeKinds;
    };
    // The pool calls this for an object it ends while the capture is its sink. Vertices are copied
    // as raw bytes, because their layout depends on the format, and the tests decode them with
    // VertexFloat.
    void OnObject(const MeshDataPoolObject& object) override
    {
        Object copy;
        copy.format = object.format;
        copy.vertexCount = object.vertexCount;
        copy.vertices.assign(object.vertices, object.vertices + object.vertexBytes);
        copy.indices.assign(object.indices, object.indices + object.indexCount);
        copy.blendRow = object.material->blendRow;
        copy.flags = object.material->flags;
        copy.alphaTest = object.material->alphaTest;
        copy.alphaReference = object.material->parameters.alphaTestLevel;
        std::memcpy(copy.colour, object.material->parameters.vectors[0], sizeof(copy.colour));
        // The ranges form a linked list. One kind is noted per range in list order, so a torus of
        // four strips gives four entries.
        for (const CPrimitiveRange* range = object.material->ranges; range != nullptr;
             range = range->GetNext())
            copy.rangeKinds.push_back(range->GetKind());
        objects.push_back(std::move(copy));
    }
    std::vector<Object> objects;
};

// Reads one float out of the raw vertex bytes. Stride is 24 with a packed colour in the vertex and
// 20 without: vertex 7, stride 24, offset 4 is byte 172. The copy avoids reading a byte array
// through a float pointer, and nothing checks the range, so check the vertex count first.
float VertexFloat(const PrimitiveCapture::Object& object, int32_t vertex, int32_t stride, int32_t offset)
{
    float value = 0.0f;
    std::memcpy(&value, object.vertices.data() + size_t(vertex) * size_t(stride) + size_t(offset), 4);
    return value;
}

// A box no primitive below would measure for itself. Put into an element before drawing, it shows
// afterwards whether the element touched its box.
const CBoundingBox kMarkedBox(CVector3(1.0f, 2.0f, 3.0f), CVector3(4.0f, 5.0f, 6.0f));

} // namespace efx3dprimitivestest

using namespace efx3dprimitivestest;

class Efx3DPrimitivesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The core has to be running before the pool is set up, and an ASSERT here skips the test
        // body.
        ASSERT_TRUE(core.IsStarted());
        ASSERT_TRUE(gMeshDataPool.Configure(200000, 64));
        gMeshDataPool.SetSink(&capture);
        ClearRenderQueue();
        // The refusal of oversized objects is logged once only. Resetting that memory keeps the
        // result independent of which tests ran before.
        ResetEfx3DPrimitiveReports();
    }
    void TearDown() override
    {
        // The pool is global and outlives the fixture, so it must let go of the capture before
        // that member is destroyed.
        gMeshDataPool.SetSink(nullptr);
        gMeshDataPool.Release();
        ClearRenderQueue();
    }

    // One frame of the element drawn (or only measured) with no parent.
    void Draw(CEfx3DElement& element, bool draw = true, float alpha = 1.0f)
    {
        capture.objects.clear();
        gMeshDataPool.ResetFrame();
        element.DrawElement(Matrix::IDENTITY, draw, alpha);
    }

    // Declared ahead of the core, so the log capture is set up before the core starts and goes
    // away after it.
    ConsoleLogCapture console;
    RecordingEngineCore core;
    PrimitiveCapture capture;
};

TEST_F(Efx3DPrimitivesTest, ACylinderIsOneVertexColouredGridOfAtMost399Columns)
{
    CEfx3DCylinder cylinder;
    // Two rings of cells with four columns. A ring has 4 + 1 vertices, because the seam is
    // repeated with its own texture coordinate, and there are 2 + 1 rings, which makes 15 vertices
    // and 6 * 4 * 2 = 48 indices.
    cylinder.Latitude.Current = 2;
    cylinder.Longitude.Current = 4;
    cylinder.Radius.Current = 10.0f;
    cylinder.Height.Current = 20.0f;
    cylinder.BottomColor.Current[0] = 1.0f;
    cylinder.BottomColor.Current[1] = 0.0f;
    cylinder.BottomColor.Current[2] = 0.0f;
    cylinder.BottomColor.Current[3] = 1.0f;
    // The top colour and top radius are optional and take effect here only because they are
    // switched on.
    cylinder.TopColor.SwitchedOn = 1;
    cylinder.TopColor.Current[0] = 0.0f;
    cylinder.TopColor.Current[1] = 0.0f;
    cylinder.TopColor.Current[2] = 1.0f;
    cylinder.TopColor.Current[3] = 1.0f;
    cylinder.TopRadius.SwitchedOn = 1;
    cylinder.TopRadius.Current = 4.0f;
    Draw(cylinder, true, 0.5f);
    ASSERT_EQ(capture.objects.size(), 1u);
    const PrimitiveCapture::Object& object = capture.objects[0];
    EXPECT_EQ(object.format, 0x45);
    EXPECT_EQ(object.vertexCount, 5 * 3);
    ASSERT_EQ(object.indices.size(), 6u * 4 * 2);
    // The first cell: (a, b, c) and (a + 1, b, a) with a = n + 1, b = 1, c = 0.
    const std::vector<uint16_t> first(object.indices.begin(), object.indices.begin() + 6);
    EXPECT_EQ(first, (std::vector<uint16_t>{5, 1, 0, 6, 1, 5}));
    EXPECT_EQ(object.rangeKinds, (std::vector<uint8_t>{PRIMITIVE_TRIANGLE_LIST}));
    EXPECT_NE(object.flags & MATERIAL_VERTEX_COLORS, 0);
    EXPECT_EQ(object.flags & MATERIAL_TWO_SIDED, 0) << "Cull face is on";
    // Position, colour, texture coordinates: 24 bytes. The bottom ring at radius 10, the top
    // at the top radius and height; colours blend from bottom to top, alpha times the fade.
    EXPECT_NEAR(VertexFloat(object, 0, 24, 0), 10.0f, 1e-4f);
    EXPECT_NEAR(VertexFloat(object, 1, 24, 8), 10.0f, 1e-4f) << "column 1 stands at 90 degrees";
    EXPECT_NEAR(VertexFloat(object, 10, 24, 0), 4.0f, 1e-4f);
    EXPECT_NEAR(VertexFloat(object, 10, 24, 4), 20.0f, 1e-4f);
    // Ring 1 of 2 (radius 7, height 10), column 2 of 4 (180 degrees).
    EXPECT_NEAR(VertexFloat(object, 7, 24, 4), 10.0f, 1e-4f);
    EXPECT_NEAR(VertexFloat(object, 7, 24, 0), -7.0f, 1e-4f);
    EXPECT_NEAR(VertexFloat(object, 7, 24, 16), 0.5f, 1e-4f) << "u of column 2 of 4";
    EXPECT_NEAR(VertexFloat(object, 7, 24, 20), 0.5f, 1e-4f) << "v of ring 1 of 2";
    uint32_t bottom = 0, middle = 0;
    // The colour sits 12 bytes into the vertex, after the position. Vertex 5 is the first of the
    // middle ring.
    std::memcpy(&bottom, object.vertices.data() + 12, 4);
    std::memcpy(&middle, object.vertices.data() + 5 * 24 + 12, 4);
    // Alpha 1 times the fade 0.5 is 127.5 of 255, cut to 0x7F. Halfway up, red and blue are each
    // 0.5 and are cut to 0x7F in the same way.
    EXPECT_EQ(bottom, 0x7FFF0000u);
    EXPECT_EQ(middle, 0x7F7F007Fu);
    // The box takes the wider bottom radius of 10 on all sides, although the top is only 4 wide.
    EXPECT_TRUE(NearlySameBox(cylinder.Box, CBoundingBox(CVector3(-10, 0, -10), CVector3(10, 20, 10))));

    // 1000 columns are held to 399, so a ring has 400 vertices, and three rings of cells need four
    // rings of vertices.
    cylinder.Longitude.Current = 1000;
    cylinder.Latitude.Current = 3;
    Draw(cylinder);
    ASSERT_EQ(capture.objects.size(), 1u);
    EXPECT_EQ(capture.objects[0].vertexCount, 400 * 4);
    EXPECT_EQ(capture.objects[0].indices.size(), 6u * 399 * 3);
}

TEST_F(Efx3DPrimitivesTest, ACylindersVerticesAreExactlyItsRingsAndColumns)
{
    // Every byte of every vertex, against the rule: column j's direction turned j steps of
    // 2 pi / columns in double precision, then (r c, y, r s), the packed colour and (u, v).
    // Even and odd column counts (vertices written two at a time, and one left over), and
    // colours whose bits read as a signalling NaN (0xFF81....) and as -0 (0x80000000) as a
    // float, which must arrive as written.
    struct Case
    {
        int32_t columns;
        int32_t rings;
        float colour[4];
        uint32_t packed;
    };
    // Channels are cut, not rounded, to bytes: 0.25 * 255 = 63.75 gives 0x3F. The halves in 129.5
    // and 128.5 keep the product well inside one byte step, so float rounding cannot tip it to the
    // neighbouring value.
    const Case cases[] = {
        {3, 1, {129.5f / 255.0f, 0.0f, 0.0f, 1.0f}, 0xFF810000u},
        {4, 2, {0.0f, 0.0f, 0.0f, 128.5f / 255.0f}, 0x80000000u},
        {7, 3, {0.25f, 0.5f, 0.75f, 1.0f}, 0xFF3F7FBFu},
        {399, 2, {1.0f, 1.0f, 1.0f, 1.0f}, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.columns);
        CEfx3DCylinder cylinder;
        cylinder.Longitude.Current = c.columns;
        cylinder.Latitude.Current = c.rings;
        cylinder.Radius.Current = 3.5f;
        cylinder.Height.Current = 7.25f;
        cylinder.UTexRepeat.Current = 2.0f;
        cylinder.VTexRepeat.Current = 3.0f;
        // Only the bottom colour is set and the top colour stays switched off, so each vertex must
        // carry the same packed colour.
        std::copy(c.colour, c.colour + 4, cylinder.BottomColor.Current);
        Draw(cylinder);
        ASSERT_EQ(capture.objects.size(), 1u);
        const PrimitiveCapture::Object& object = capture.objects[0];
        ASSERT_EQ(object.vertices.size(), size_t(24) * size_t(c.columns + 1) * size_t(c.rings + 1));
        // Taken from the parameters and not from the literals above, so the expected arithmetic
        // starts from the very floats the cylinder reads.
        const float r = cylinder.Radius.GetValue();
        const float height = cylinder.Height.GetValue();
        const float u = cylinder.UTexRepeat.GetValue();
        const float v = cylinder.VTexRepeat.GetValue();
        const double stepCos = std::cos(2.0 * std::numbers::pi / c.columns);
        const double stepSin = std::sin(2.0 * std::numbers::pi / c.columns);
        // Vertices that differ are counted and reported once, as 399 columns with two rings
        // already make 1200 of them.
        int32_t mismatches = 0;
        for (int32_t i = 0; i <= c.rings; ++i)
        {
            const float t = float(i) / float(c.rings);
            // Each ring starts again at angle zero, so rounding builds up along a ring but not
            // from one ring to the next.
            double cosine = 1.0;
            double sine = 0.0;
            for (int32_t j = 0; j <= c.columns; ++j)
            {
                // The direction is kept in double and narrowed only here. Narrowing it before the
                // next turn would change the later columns.
                const float x = r * float(cosine);
                const float z = r * float(sine);
                const float y = height * t;
                // The order of the operations matters for a comparison of bytes: multiply by the
                // column first, then divide. Working out the fraction first can round differently.
                const float columnU = u * float(j) / float(c.columns);
                const float ringV = v * t;
                uint8_t expected[24];
                std::memcpy(expected, &x, 4);
                std::memcpy(expected + 4, &y, 4);
                std::memcpy(expected + 8, &z, 4);
                std::memcpy(expected + 12, &c.packed, 4);
                std::memcpy(expected + 16, &columnU, 4);
                std::memcpy(expected + 20, &ringV, 4);
                const size_t at = size_t(24) * size_t(i * (c.columns + 1) + j);
                mismatches += std::memcmp(expected, object.vertices.data() + at, 24) != 0;
                // The new cosine is held back until the sine is done, because the sine needs the
                // old one. The closing column comes out of the same repeated turning, so it need
                // not match column 0 bit for bit.
                const double turned = cosine * stepCos - sine * stepSin;
                sine = sine * stepCos + cosine * stepSin;
                cosine = turned;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(Efx3DPrimitivesTest, ACylinderWithoutCellsOrDrawingKeepsItsBox)
{
    struct Case
    {
        int32_t latitude;
        int32_t longitude;
        bool draw;
    };
    // Two columns enclose nothing, and no rings leave no cells. The third case is a sound shape
    // that is only not drawn: unlike the rectangle and the rings, a cylinder then leaves its box
    // alone.
    for (const Case& c : {Case{3, 2, true}, Case{0, 10, true}, Case{3, 10, false}})
    {
        CEfx3DCylinder cylinder;
        cylinder.Latitude.Current = c.latitude;
        cylinder.Longitude.Current = c.longitude;
        cylinder.Box = kMarkedBox;
        Draw(cylinder, c.draw);
        EXPECT_TRUE(capture.objects.empty()) << c.latitude << " " << c.longitude;
        EXPECT_TRUE(NearlySameBox(cylinder.Box, kMarkedBox)) << c.latitude << " " << c.longitude;
    }
}

TEST_F(Efx3DPrimitivesTest, BlendFuncMapsToRowsAndFadedBlendingElementsDrawNothing)
{
    struct Case
    {
        int32_t blendFunc;
        uint8_t row;
    };
    // The rows do not follow the order of the values: 2 goes to row 4 and 3 to row 2, so the value
    // cannot be used as the row.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 4}, Case{3, 2}})
    {
        CEfx3DSphere sphere;
        sphere.BlendFunc.Current = c.blendFunc;
        Draw(sphere);
        ASSERT_EQ(capture.objects.size(), 1u) << c.blendFunc;
        EXPECT_EQ(capture.objects[0].blendRow, c.row) << c.blendFunc;
    }
    // Colour alpha 0.005: the blending rows skip the element (its box untouched), the opaque
    // row draws it.
    for (int32_t blendFunc : {0, 1, 2, 3, 4})
    {
        CEfx3DRectangle rectangle;
        rectangle.BlendFunc.Current = blendFunc;
        rectangle.Color.Current[3] = 0.005f;
        rectangle.Box = kMarkedBox;
        Draw(rectangle);
        // The skip comes before measuring, so one condition answers both for the missing object
        // and for the untouched box.
        const bool skipped = blendFunc >= 2;
        EXPECT_EQ(capture.objects.empty(), skipped) << blendFunc;
        EXPECT_EQ(NearlySameBox(rectangle.Box, kMarkedBox), skipped) << blendFunc;
    }
    // The cylinder skips only when both its colours are that faint.
    CEfx3DCylinder cylinder;
    cylinder.BlendFunc.Current = 2;
    cylinder.BottomColor.Current[3] = 0.005f;
    Draw(cylinder);
    EXPECT_EQ(capture.objects.size(), 1u) << "the top colour's alpha 0.5 counts even switched off";
    // With both colours at 0.005 nothing is left to see at either end, and only now is the
    // cylinder skipped.
    cylinder.TopColor.Current[3] = 0.005f;
    Draw(cylinder);
    EXPECT_TRUE(capture.objects.empty());
}

TEST_F(Efx3DPrimitivesTest, ASphereDrawsItsCutAndHemisphere)
{
    CEfx3DSphere sphere;
    // Eight columns and four rings of cells give 9 * 5 = 45 vertices, with the seam column
    // repeated.
    sphere.Latitude.Current = 4;
    sphere.Longitude.Current = 8;
    sphere.SphereRadius.Current = 10.0f;
    sphere.YTopCut.Current = 0.5f;
    sphere.Color.Current[3] = 0.5f;
    sphere.AlphaIntensity.Current = 0.5f;
    Draw(sphere, true, 0.8f);
    ASSERT_EQ(capture.objects.size(), 1u);
    const PrimitiveCapture::Object& object = capture.objects[0];
    EXPECT_EQ(object.format, 5);
    EXPECT_EQ(object.vertexCount, 9 * 5);
    EXPECT_EQ(object.indices.size(), 6u * 4 * 8);
    // The fade, the colour's alpha and the intensity multiply: 0.8 * 0.5 * 0.5 = 0.2. It travels
    // in the material colour, since this format has no colour per vertex.
    EXPECT_NEAR(object.colour[3], 0.8f * 0.5f * 0.5f, 1e-5f);
    // Polar angles from 180 to 270 degrees: the bottom pole, then down to the equator.
    EXPECT_NEAR(VertexFloat(object, 0, 20, 4), -10.0f, 1e-4f);
    EXPECT_NEAR(VertexFloat(object, 0, 20, 0), 0.0f, 1e-4f);
    EXPECT_NEAR(VertexFloat(object, 4 * 9, 20, 4), 0.0f, 1e-4f);
    EXPECT_NEAR(VertexFloat(object, 4 * 9, 20, 8), -10.0f, 1e-4f) << "rho cos(0) with rho = R sin(270)";
    // Column 2 of 8: azimuth 90, x = rho sin(-90) = -rho = 10.
    EXPECT_NEAR(VertexFloat(object, 4 * 9 + 2, 20, 0), 10.0f, 1e-4f);
    // With the cut at 0.5 only the lower half is left, so the box ends at height 0 and not at 10.
    EXPECT_TRUE(NearlySameBox(sphere.Box, CBoundingBox(CVector3(-10, -10, -10), CVector3(10, 0, 10))));

    CEfx3DSphere hemisphere;
    // A hemisphere uses half the columns: 36 become 18, with 19 vertices to a ring.
    hemisphere.Longitude.Current = 36;
    hemisphere.Hemisphere.Current = 1;
    Draw(hemisphere);
    ASSERT_EQ(capture.objects.size(), 1u);
    EXPECT_EQ(capture.objects[0].vertexCount, 19 * 19);
    EXPECT_EQ(capture.objects[0].indices.size(), 6u * 18 * 18);

    // At zero or below, the cut leaves nothing of the sphere, and its box stays as it was too.
    for (float cut : {0.0f, -1.0f})
    {
        CEfx3DSphere none;
        none.YTopCut.Current = cut;
        none.Box = kMarkedBox;
        Draw(none);
        EXPECT_TRUE(capture.objects.empty()) << cut;
        EXPECT_TRUE(NearlySameBox(none.Box, kMarkedBox)) << cut;
    }
}

TEST_F(Efx3DPrimitivesTest, ARectangleMeasuresItselfEvenWhenNotDrawn)
{
    CEfx3DRectangle rectangle;
    // The scale of 2 takes the rectangle from 10 to 20 units on each side of its centre. It is
    // flat, so the box has no depth.
    rectangle.SizeScale.Current = 2.0f;
    Draw(rectangle, false);
    EXPECT_TRUE(capture.objects.empty());
    EXPECT_TRUE(NearlySameBox(rectangle.Box, CBoundingBox(CVector3(-20, -20, 0), CVector3(20, 20, 0))));

    rectangle.ZBufferWrite.Current = 0;
    rectangle.AlphaWrite.Current = 1;
    rectangle.BlendFunc.Current = 1;
    rectangle.AlphaIntensity.Current = 0.5f;
    Draw(rectangle, true, 0.5f);
    ASSERT_EQ(capture.objects.size(), 1u);
    const PrimitiveCapture::Object& object = capture.objects[0];
    EXPECT_EQ(object.format, 5);
    EXPECT_EQ(object.vertexCount, 4);
    EXPECT_EQ(object.rangeKinds, (std::vector<uint8_t>{PRIMITIVE_TRIANGLE_FAN}));
    // The fan begins at the top left corner. Vertex 2 is the opposite corner and carries the
    // texture coordinates (1, 1).
    EXPECT_NEAR(VertexFloat(object, 0, 20, 0), -20.0f, 1e-5f);
    EXPECT_NEAR(VertexFloat(object, 0, 20, 4), 20.0f, 1e-5f);
    EXPECT_NEAR(VertexFloat(object, 2, 20, 12), 1.0f, 1e-5f);
    EXPECT_NEAR(VertexFloat(object, 2, 20, 16), 1.0f, 1e-5f);
    EXPECT_NE(object.flags & MATERIAL_KEEP_ALPHA, 0);
    EXPECT_NE(object.flags & MATERIAL_ALPHA_WRITE, 0);
    EXPECT_EQ(object.flags & MATERIAL_DEPTH_WRITE, 0);
    EXPECT_NE(object.flags & MATERIAL_TWO_SIDED, 0);
    EXPECT_EQ(object.alphaTest, MATERIAL_ALPHA_TEST_GREATER);
    // 0.01171875 is 3 / 256, which a float holds exactly, so exact equality is fair here.
    EXPECT_EQ(object.alphaReference, 0.01171875f);
    // "BlendFunc" 1 scales colour and alpha alike by fade x intensity.
    EXPECT_NEAR(object.colour[0], 0.25f, 1e-6f);
    EXPECT_NEAR(object.colour[3], 0.5f * 0.25f, 1e-6f);

    rectangle.AlphaTest.Current = 0;
    rectangle.TwoSided.Current = 0;
    Draw(rectangle);
    ASSERT_EQ(capture.objects.size(), 1u);
    EXPECT_EQ(capture.objects[0].alphaTest, MATERIAL_ALPHA_TEST_OFF);
    EXPECT_EQ(capture.objects[0].flags & MATERIAL_TWO_SIDED, 0);
}

TEST_F(Efx3DPrimitivesTest, RingsAreStripsMeasuredWhateverTheDrawFlag)
{
    CEfx3DFlatTorus ring;
    ring.Segments.Current = 4;
    ring.InnerRadius.Current = 2.0f;
    ring.OuterRadius.Current = 8.0f;
    ring.Position.Current[1] = 3.0f;
    Draw(ring, false);
    EXPECT_TRUE(capture.objects.empty());
    // Flat at the height of its position, 3, and as wide as the outer radius, although nothing was
    // drawn.
    EXPECT_TRUE(NearlySameBox(ring.Box, CBoundingBox(CVector3(-8, 3, -8), CVector3(8, 3, 8))));
    Draw(ring);
    ASSERT_EQ(capture.objects.size(), 1u);
    // Four segments need five pairs of an inner and an outer vertex, the last pair closing the
    // ring. As a strip, it takes one index per vertex.
    EXPECT_EQ(capture.objects[0].vertexCount, 10);
    EXPECT_EQ(capture.objects[0].indices.size(), 10u);
    EXPECT_EQ(capture.objects[0].rangeKinds, (std::vector<uint8_t>{PRIMITIVE_TRIANGLE_STRIP}));
    EXPECT_NE(capture.objects[0].flags & MATERIAL_TWO_SIDED, 0);
    EXPECT_EQ(capture.objects[0].alphaReference, 0.01171875f);
    // Inner vertex at angle 0: (0, 0, Ri); outer at 90 degrees: (Ro, 0, 0).
    EXPECT_NEAR(VertexFloat(capture.objects[0], 0, 20, 8), 2.0f, 1e-5f);
    // Inner and outer vertices alternate, so vertex 3 is the outer one of the second pair, a
    // quarter turn on.
    EXPECT_NEAR(VertexFloat(capture.objects[0], 3, 20, 0), 8.0f, 1e-5f);

    // A tube of 1000 steps is built in its store of 400 vertices: 399 steps.
    CEfx3DTorus torus;
    torus.Longitude.Current = 4;
    torus.Latitude.Current = 1000;
    Draw(torus, false);
    EXPECT_TRUE(capture.objects.empty());
    // Measured without drawing, like the flat ring, and unlike the cylinder.
    EXPECT_TRUE(NearlySameBox(torus.Box, CBoundingBox(CVector3(-25, -5, -25), CVector3(25, 5, 25))));
    Draw(torus);
    ASSERT_EQ(capture.objects.size(), 1u);
    // A strip of 2 x 400 vertices joins each ring to the one before it.
    EXPECT_EQ(capture.objects[0].vertexCount, 4 * 2 * 400);
    EXPECT_EQ(capture.objects[0].rangeKinds, std::vector<uint8_t>(4, PRIMITIVE_TRIANGLE_STRIP));
    // The second strip's indices go on from the first strip's vertices.
    ASSERT_EQ(capture.objects[0].indices.size(), 4u * 2 * 400);
    // Indices count through the whole object. Starting each strip again at 0 would draw the first
    // strip four times.
    EXPECT_EQ(capture.objects[0].indices[800], 800u);
}

TEST_F(Efx3DPrimitivesTest, ObjectsPastSixteenBitIndicesAreRefusedAndLoggedOnce)
{
    const char* kRefused = "is too large to draw";
    CEfx3DSphere sphere;
    // 301 * 301 = 90601 vertices, more than the 65536 that 16-bit indices can reach.
    sphere.Latitude.Current = 300;
    sphere.Longitude.Current = 300;
    CEfx3DCylinder cylinder;
    // 400 columns x 2^31 rings wraps 32-bit counts.
    cylinder.Latitude.Current = INT_MAX;
    cylinder.Longitude.Current = 399;
    CEfx3DTorus torus;
    // 100 strips of 2 * 400 vertices are 80000, although each strip alone would fit.
    torus.Longitude.Current = 100;
    torus.Latitude.Current = 399;
    CEfx3DFlatTorus ring;
    // Two vertices for each of 2^31 pairs is 2^32, which again is 0 in 32 bits.
    ring.Segments.Current = INT_MAX;
    for (CEfx3DElement* element : std::initializer_list<CEfx3DElement*>{&sphere, &cylinder, &torus, &ring})
    {
        // Each element is drawn twice, which makes eight refusals. The log must still hold a
        // single line, shared by all four kinds.
        Draw(*element);
        Draw(*element);
        EXPECT_TRUE(capture.objects.empty());
    }
    const std::string log = console.ReadLogBody();
    size_t lines = 0;
    for (size_t at = log.find(kRefused); at != std::string::npos; at = log.find(kRefused, at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
    // Within the limit the same kinds draw.
    sphere.Latitude.Current = 100;
    // 101 * 301 = 30401 vertices fit, so the refusal does not stick to an element once its size is
    // reduced.
    Draw(sphere);
    EXPECT_EQ(capture.objects.size(), 1u);
}

// --- Pixels ------------------------------------------------------------------------------------

class Efx3DPrimitivesGlTest : public testing::TestWithParam<int32_t>
{
protected:
    static constexpr int kScreen = 64;
    static constexpr float kHalf = 32.0f;

    void SetUp() override
    {
        // Saved before anything can fail, because gtest runs TearDown even after a fatal failure
        // in SetUp and the mode is written back there.
        m_savedMode = gEngineMode;
        m_device.Start("efx3dprimitivesgl", kScreen, kScreen);
        // A failed ASSERT inside Start returns only from Start, so the failure has to be asked for
        // here before the device is used.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(gMeshDataPool.Configure(4096, 16));
        // Pure opaque green, so a wrong or missing texture cannot pass for it in the pixel checks.
        const std::string green = Tga32(4, 4, 0, 255, 0, 255);
        if (GetParam() == ENGINE_LOCAL_GAME)
        {
            gEngineMode = ENGINE_LOCAL_GAME;
            const std::string archive = (m_device.Root() / "textures.zip").string();
            ASSERT_TRUE(zipfixture::WriteArchive(archive, {{"vis_green.tga", green}}));
            ASSERT_TRUE(gFileSystem.MountArchive("textures", archive.c_str()));
            // Set only once the mount has succeeded, so TearDown unmounts nothing that was not
            // mounted.
            m_archive = true;
        }
        else
        {
            gEngineMode = ENGINE_LOCAL_EDITOR;
            WriteFileBytes(m_device.Root() / "textures" / "vis_green.tga", green);
        }
    }
    void TearDown() override
    {
        // The element goes first, while the device its texture belongs to is still running. Left
        // to the destructor, it would outlive the device, since members are destroyed in reverse
        // order of declaration.
        m_element.reset();
        if (m_archive)
            gFileSystem.UnmountArchive("textures");
        m_device.Stop();
        gEngineMode = m_savedMode;
    }

    // The pixel at world (x, y), seen from the front.
    uint32_t Front(float x, float y)
    {
        // One world unit is one pixel, with the origin in the middle and rows counted downwards:
        // (8, 4) is column 40, row 28.
        return m_device.Pixel(int(std::floor(x + kHalf)), int(std::floor(kHalf - y)));
    }

    std::unique_ptr<CEfx3DRectangle> m_element;
    GlTestDevice m_device;

private:
    int32_t m_savedMode = ENGINE_LOCAL_EDITOR;
    bool m_archive = false;
};

TEST_P(Efx3DPrimitivesGlTest, ATexturedRectangleShowsItsTextureWhereItStands)
{
    m_element = std::make_unique<CEfx3DRectangle>();
    CEfx3DRectangle& rectangle = *m_element;
    // The name carries no folder and is the same in both modes, whether the file lies loose under
    // "textures" or in the archive mounted under that name.
    rectangle.Texture.SetTexture("vis_green.tga");
    ASSERT_GT(rectangle.Texture.TextureIndex, 0);
    // White at full alpha, so the colour does not tint the texture and the pixels can be compared
    // exactly.
    for (float& channel : rectangle.Color.Current)
        channel = 1.0f;
    // 20 x 20 units about (8, 4).
    rectangle.Position.Current[0] = 8.0f;
    rectangle.Position.Current[1] = 4.0f;
    m_device.Frame(kHalf, GlTestDevice::FrontView(),
                   [&] { rectangle.DrawElement(Matrix::IDENTITY, true, 1.0f); });
    // The rectangle covers x from -2 to 18 and y from -6 to 14. The lit points lie one unit inside
    // its edges and the dark ones two units outside, so a shift, a wrong size or a flipped axis
    // shows.
    EXPECT_EQ(Front(8.0f, 4.0f), 0x00FF00u);
    EXPECT_EQ(Front(-1.0f, -5.0f), 0x00FF00u);
    EXPECT_EQ(Front(17.0f, 13.0f), 0x00FF00u);
    EXPECT_EQ(Front(-4.0f, 4.0f), 0u);
    EXPECT_EQ(Front(20.0f, 4.0f), 0u);
    EXPECT_EQ(Front(8.0f, 16.0f), 0u);
    EXPECT_EQ(Front(8.0f, -8.0f), 0u);

    // Faded below the invisible alpha in a blending row: nothing at all.
    rectangle.BlendFunc.Current = 2;
    // The colour's alpha is still 1, so only the fade of 0.001 handed to DrawElement makes it
    // invisible.
    m_device.Frame(kHalf, GlTestDevice::FrontView(),
                   [&] { rectangle.DrawElement(Matrix::IDENTITY, true, 0.001f); });
    EXPECT_EQ(m_device.CountLit(0, 0, kScreen, kScreen), 0);
}

// Runs the same pixel checks once with the loose file and once with the archive. SetUp reads the
// mode from GetParam().
INSTANTIATE_TEST_SUITE_P(Modes, Efx3DPrimitivesGlTest,
                         testing::Values(ENGINE_LOCAL_EDITOR, ENGINE_LOCAL_GAME));
