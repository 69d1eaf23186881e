// The render queue: queueing rules, the class sort with blended materials back to front
// and the optional front-to-back slices, the flush on the recording device (passes, alpha
// writes of opaque rows, primitive counts, the empty queue) and real pixels on llvmpipe.
#include "render/RenderQueue.h"

#include "RecordingEngineCore.h"
#include "core/ConsoleLogCapture.h"
#include "core/Matrix.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/IndexBuffer.h"
#include "render/Material.h"
#include "render/PrimitiveRange.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"
#include "render/VertexBuffer.h"
#include "tests/render/BackgroundColorReset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace renderqueuetest
{
// A shader drawing position-only vertices with a set number of passes; it notes the
// device's colour-write and depth-function states at each pass.
class PassShader : public CHardwareShader
{
public:
    explicit PassShader(int32_t passes, bool binds = true)
        : CHardwareShader("PassShader"), m_passes(passes), m_binds(binds)
    {
    }
    int32_t GetPassCount(const CMaterial&) const override { return m_passes; }
    bool BeginPass(CMaterial& material, int32_t) override
    {
        if (!m_binds || material.stream0 == nullptr || !material.stream0->Bind(0))
            return false;
        platform::RenderDevice* device = GetRenderDevice();
        colourWrites.push_back(device->GetRenderState(platform::RenderState::ColorWriteEnable));
        depthFuncs.push_back(device->GetRenderState(platform::RenderState::ZFunc));
        return true;
    }
    void EndPass(CMaterial&) override { ++ends; }

    std::vector<uint32_t> colourWrites;
    std::vector<uint32_t> depthFuncs;
    int32_t ends = 0;

private:
    int32_t m_passes;
    bool m_binds;
};

// Geometry shared by a test's materials: 64 position vertices and 600 indices; material i
// draws one triangle from index 3 x i, so a draw's first index names its material.
struct SharedGeometry
{
    SharedGeometry() : vertices(true, 0), indices(true, 0)
    {
        std::vector<float> positions(64 * 3, 0.0f);
        vertices.SetVertexArrays(64, positions.data(), nullptr, nullptr, nullptr, nullptr, nullptr, true);
        std::vector<uint16_t> table(600);
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = uint16_t(i % 64);
        indices.SetData(600, table.data(), true);
    }

    CVertexBuffer vertices;
    CIndexBuffer indices;
};

struct TestMaterial
{
    TestMaterial(SharedGeometry& geometry, int32_t slot, int32_t elements = 3)
        : range(&geometry.indices, PRIMITIVE_TRIANGLE_LIST)
    {
        range.SetRange(uint16_t(slot * 3), elements, 64);
        material.ranges = &range;
        material.stream0 = &geometry.vertices;
    }
    CPrimitiveRange range;
    CMaterial material;
};

// The first index of each indexed draw, in call order.
std::vector<int32_t> DrawnFirstIndices(const std::vector<std::string>& calls)
{
    std::vector<int32_t> firsts;
    for (const std::string& call : calls)
    {
        unsigned type = 0, minIndex = 0, count = 0, first = 0, primitives = 0;
        int base = 0;
        if (std::sscanf(call.c_str(), "DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", &type, &base, &minIndex,
                        &count, &first, &primitives) == 6)
            firsts.push_back(int32_t(first));
    }
    return firsts;
}
} // namespace renderqueuetest

using renderqueuetest::DrawnFirstIndices;
using renderqueuetest::PassShader;
using renderqueuetest::SharedGeometry;
using renderqueuetest::TestMaterial;

class RenderQueueTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_core.IsStarted());
        ClearRenderQueue();
        ASSERT_EQ(BeginScene(), 0);
        m_core.ClearCalls();
    }

    void TearDown() override
    {
        ClearRenderQueue();
        EndScene();
        gFrontToBackSort = false;
        gRenderQueueFlags = kDefaultRenderQueueFlags;
    }

    std::vector<int32_t> SortedOrder()
    {
        SortRenderQueue();
        const int32_t* order = GetRenderQueueOrder();
        return std::vector<int32_t>(order, order + GetRenderQueueLength());
    }

    RecordingEngineCore m_core;
    SharedGeometry m_geometry;
};

TEST_F(RenderQueueTest, QueueRefusesMaterialsWithoutGeometry)
{
    CMaterial bare;
    EXPECT_EQ(QueueMaterial(nullptr), -1);
    EXPECT_EQ(QueueMaterial(&bare), -1);
    TestMaterial empty(m_geometry, 0, 0);
    EXPECT_EQ(QueueMaterial(&empty.material), -1);
    EXPECT_EQ(GetRenderQueueLength(), 0);

    TestMaterial drawable(m_geometry, 0);
    for (int32_t i = 0; i < 2500; ++i)
        ASSERT_EQ(QueueMaterial(&drawable.material), i);
    EXPECT_EQ(GetRenderQueueLength(), 2500);
    EXPECT_EQ(GetQueuedMaterial(2499), &drawable.material);
    EXPECT_EQ(GetQueuedMaterial(2500), nullptr);
    ClearRenderQueue();
    EXPECT_EQ(GetRenderQueueLength(), 0);
}

TEST_F(RenderQueueTest, ClassesAscendThenBlendedBackToFront)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Entry
    {
        uint8_t sortClass;
        float distance; // along z, point bounds
        uint8_t tieBreak;
    };
    // Queue order; expected draw order below.
    const Entry entries[] = {
        {6, 10.0f, 0}, // 0
        {2, 0.0f, 0},  // 1 opaque, drawn first although queued later
        {6, 30.0f, 0}, // 2
        {6, 20.0f, 1}, // 3 equal distance: larger tie-break later
        {6, 20.0f, 0}, // 4
        {6, nan, 0},   // 5 counts as nearest
        {1, 0.0f, 0},  // 6 sky before everything
    };
    std::vector<std::unique_ptr<TestMaterial>> materials;
    for (size_t i = 0; i < std::size(entries); ++i)
    {
        materials.push_back(std::make_unique<TestMaterial>(m_geometry, int32_t(i)));
        CMaterial& m = materials.back()->material;
        m.sortClass = entries[i].sortClass;
        m.sortTieBreak = entries[i].tieBreak;
        m.SetPointBounds(CVector3(0.0f, 0.0f, entries[i].distance));
    }
    // A box placed by a world matrix: its near face is 40 - 1 away.
    materials.push_back(std::make_unique<TestMaterial>(m_geometry, 7));
    Matrix placed = Matrix::IDENTITY;
    placed[3] = Vector(0.0f, 0.0f, 40.0f, 1.0f);
    materials.back()->material.sortClass = 6;
    materials.back()->material.worldMatrix = &placed;
    materials.back()->material.SetBoundingBox(CBoundingBox(CVector3(-1, -1, -1), CVector3(1, 1, 1)));

    for (auto& m : materials)
        QueueMaterial(&m->material);
    const std::vector<int32_t> expected = {6, 1, 7, 2, 4, 3, 0, 5};
    EXPECT_EQ(SortedOrder(), expected);
    EXPECT_FLOAT_EQ(GetRenderQueueDepthKey(7), 39.0f);
    EXPECT_FLOAT_EQ(GetRenderQueueDepthKey(2), 30.0f);

    // The flush draws in that order.
    PassShader shader(1);
    for (auto& m : materials)
        m->material.SetShader(&shader);
    m_core.ClearCalls();
    FlushRenderQueue(false, false);
    std::vector<int32_t> drawn;
    for (int32_t slot : expected)
        drawn.push_back(slot * 3);
    EXPECT_EQ(DrawnFirstIndices(m_core.Calls()), drawn);
    EXPECT_EQ(GetRenderQueueLength(), 0) << "the flush empties the queue";
    for (auto& m : materials)
        m->material.SetShader(nullptr);
}

TEST_F(RenderQueueTest, FrontToBackSlicesTheOpaqueClass)
{
    const float distances[] = {50.0f, 0.0f, 100.0f, 5.0f, 95.0f, 49.0f};
    std::vector<std::unique_ptr<TestMaterial>> materials;
    for (size_t i = 0; i < std::size(distances); ++i)
    {
        materials.push_back(std::make_unique<TestMaterial>(m_geometry, int32_t(i)));
        materials.back()->material.SetPointBounds(CVector3(distances[i], 0.0f, 0.0f));
        QueueMaterial(&materials.back()->material);
    }
    struct Case
    {
        bool frontToBack;
        std::vector<int32_t> order;
    };
    const Case cases[] = {
        {false, {0, 1, 2, 3, 4, 5}},
        // Slices 5, 0, 9, 0, 9, 4: nearest slice first, queue order inside a slice.
        {true, {1, 3, 5, 0, 2, 4}},
    };
    for (const Case& c : cases)
    {
        gFrontToBackSort = c.frontToBack;
        EXPECT_EQ(SortedOrder(), c.order) << c.frontToBack;
    }

    // All at one distance: a single slice in queue order.
    for (auto& m : materials)
        m->material.SetPointBounds(CVector3(7.0f, 0.0f, 0.0f));
    gFrontToBackSort = true;
    EXPECT_EQ(SortedOrder(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(RenderQueueTest, LaterPassesDrawWithDepthEqual)
{
    TestMaterial test(m_geometry, 0);
    PassShader shader(2);
    test.material.SetShader(&shader);
    QueueMaterial(&test.material);
    FlushRenderQueue(false, false);
    ASSERT_EQ(shader.depthFuncs.size(), 2u);
    EXPECT_EQ(shader.depthFuncs[0], 4u);
    EXPECT_EQ(shader.ends, 1) << "EndPass once after all passes";
    // The depth function turns to equal after the first draw and before the second.
    std::vector<std::string> sequence;
    for (const std::string& call : m_core.Calls())
    {
        if (call.rfind("DrawIndexedPrimitive", 0) == 0 || call.rfind("SetRenderState(23, ", 0) == 0)
            sequence.push_back(call.substr(0, call.find('(')) +
                               (call[0] == 'S' ? call.substr(call.find(',')) : ""));
    }
    const std::vector<std::string> expected = {"DrawIndexedPrimitive", "SetRenderState, 3)",
                                               "DrawIndexedPrimitive", "SetRenderState, 4)"};
    // (The default state written before the draws comes first.)
    while (!sequence.empty() && sequence.front() != "DrawIndexedPrimitive")
        sequence.erase(sequence.begin());
    EXPECT_EQ(sequence, expected);
    test.material.SetShader(nullptr);
}

// A texture target's alpha may be read later: opaque rows leave it unless the material keeps
// alpha. The back buffer's alpha is never read, so there alpha goes with the colour.
TEST_F(RenderQueueTest, OpaqueRowsWriteAlphaOnlyWhenKeepingItOrIntoTheBackBuffer)
{
    struct Case
    {
        bool textureTarget;
        uint16_t writeFlags; // besides colour and depth writes
        bool alphaWritten;
    };
    const Case cases[] = {
        {true, MATERIAL_ALPHA_WRITE, false},
        {true, MATERIAL_ALPHA_WRITE | MATERIAL_KEEP_ALPHA, true},
        {false, MATERIAL_ALPHA_WRITE, true},
        {false, MATERIAL_ALPHA_WRITE | MATERIAL_KEEP_ALPHA, true},
        {false, 0, true},
    };
    platform::RenderTextureDesc desc;
    desc.width = 16;
    desc.height = 16;
    desc.levels = 1;
    desc.usage = platform::USAGE_RENDERTARGET;
    desc.pool = platform::RenderPool::Default;
    std::unique_ptr<platform::RenderTexture> target = m_core.Device().CreateTexture(desc);
    ASSERT_NE(target, nullptr);
    for (const Case& c : cases)
    {
        platform::RenderTargetView view;
        view.texture = c.textureTarget ? target.get() : nullptr;
        ASSERT_EQ(m_core.Device().SetRenderTarget(0, view), platform::RenderResult::Ok);
        TestMaterial test(m_geometry, 0);
        PassShader shader(1);
        test.material.SetShader(&shader);
        test.material.blendRow = 0;
        test.material.flags =
            uint16_t((test.material.flags & ~(MATERIAL_ALPHA_WRITE | MATERIAL_KEEP_ALPHA)) | c.writeFlags);
        const uint16_t before = test.material.flags;
        QueueMaterial(&test.material);
        FlushRenderQueue(false, false);
        ASSERT_EQ(shader.colourWrites.size(), 1u);
        EXPECT_EQ((shader.colourWrites[0] & platform::COLORWRITE_ALPHA) != 0, c.alphaWritten)
            << c.textureTarget << " " << c.writeFlags;
        EXPECT_EQ(test.material.flags, before) << "the material keeps its bits";
        test.material.SetShader(nullptr);
    }
    ASSERT_EQ(m_core.Device().SetRenderTarget(0, platform::RenderTargetView{}), platform::RenderResult::Ok);
}

TEST_F(RenderQueueTest, PrimitiveCountsFollowTheKind)
{
    struct Case
    {
        uint8_t kind;
        int32_t elements;
        int32_t primitives;
    };
    const Case cases[] = {
        {PRIMITIVE_TRIANGLE_LIST, 300, 100}, {PRIMITIVE_TRIANGLE_STRIP, 10, 8},
        {PRIMITIVE_TRIANGLE_FAN, 10, 8},     {PRIMITIVE_LINE_LIST, 10, 5},
        {PRIMITIVE_LINE_STRIP, 10, 9},       {PRIMITIVE_POINT_LIST, 10, 10},
        {PRIMITIVE_TRIANGLE_LIST, 2, 0},
    };
    for (const Case& c : cases)
    {
        CPrimitiveRange range(&m_geometry.indices, c.kind);
        range.SetRange(0, c.elements, 64);
        CMaterial material(&range, &m_geometry.vertices, nullptr);
        PassShader shader(1);
        material.SetShader(&shader);
        const int32_t before = gFrameTextureStats.GetPrimitives();
        EXPECT_EQ(RenderMaterial(&material), c.primitives) << int(c.kind);
        EXPECT_EQ(gFrameTextureStats.GetPrimitives() - before, c.primitives) << int(c.kind);
        material.SetShader(nullptr);
    }
}

TEST_F(RenderQueueTest, EmptyQueueOnlyClears)
{
    struct Case
    {
        bool clear;
        size_t clears;
    };
    for (const Case& c : {Case{true, 1}, Case{false, 0}})
    {
        m_core.ClearCalls();
        FlushRenderQueue(c.clear, false);
        EXPECT_EQ(m_core.CallsStartingWith("Clear(").size(), c.clears) << c.clear;
        EXPECT_TRUE(m_core.CallsStartingWith("Draw").empty());
    }
}

TEST_F(RenderQueueTest, NoDrawFlagAndRefusedPassesDrawNothing)
{
    ConsoleLogCapture capture;
    TestMaterial test(m_geometry, 0);
    PassShader refusing(1, false);
    test.material.SetShader(&refusing);
    QueueMaterial(&test.material);
    FlushRenderQueue(false, false);
    EXPECT_TRUE(m_core.CallsStartingWith("Draw").empty());
    EXPECT_NE(capture.ReadLog().find("Shader cannot bind!"), std::string::npos);

    PassShader drawing(1);
    test.material.SetShader(&drawing);
    gRenderQueueFlags |= NRA_NODRAW;
    QueueMaterial(&test.material);
    m_core.ClearCalls();
    FlushRenderQueue(false, false);
    EXPECT_TRUE(m_core.CallsStartingWith("Draw").empty());
    EXPECT_EQ(GetRenderQueueLength(), 0);
    test.material.SetShader(nullptr);
}

// The frame's shader statistics count every pass a shader bound, and none it refused.
TEST_F(RenderQueueTest, BoundShaderPassesAreCountedForTheFrame)
{
    struct Case
    {
        int32_t passes;
        bool binds;
        int32_t counted;
    };
    const Case cases[] = {{1, true, 1}, {3, true, 3}, {2, false, 0}, {0, true, 0}};
    for (const Case& c : cases)
    {
        TestMaterial test(m_geometry, 0);
        PassShader shader(c.passes, c.binds);
        test.material.SetShader(&shader);
        gFrameTextureStats.BeginFrame();
        RenderMaterial(&test.material);
        EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_SHADER_PASSES), c.counted)
            << c.passes << " " << c.binds;
        test.material.SetShader(nullptr);
    }
}

TEST_F(RenderQueueTest, MaterialsWithoutShaderTakeBuiltInFour)
{
    TestMaterial test(m_geometry, 0);
    RenderMaterial(&test.material);
    EXPECT_EQ(test.material.GetShader(), gHardwareShaderManager.GetStandardShader(4));
    ASSERT_NE(test.material.GetShader(), nullptr);
    EXPECT_STREQ(test.material.GetShader()->GetName(), "#NoTextureConstantColor");
}

TEST_F(RenderQueueTest, WorldMatrixAndCameraAnchoringReachTheDevice)
{
    TestMaterial test(m_geometry, 0);
    PassShader shader(1);
    test.material.SetShader(&shader);
    Matrix world = Matrix::IDENTITY;
    world[3] = Vector(5.0f, 6.0f, 7.0f, 1.0f);
    test.material.worldMatrix = &world;
    RenderMaterial(&test.material);
    const std::vector<std::string> transforms = m_core.CallsStartingWith("SetTransform(256");
    ASSERT_FALSE(transforms.empty());
    EXPECT_NE(transforms.back().find("5 6 7 1]"), std::string::npos) << transforms.back();
    // The stacks are back as they were.
    EXPECT_TRUE(rGetModelView().IsIdentity());

    // Camera-anchored: the view loses its translation for the draw only.
    rMatrixMode(R_VIEW);
    rLoadIdentity();
    rTranslate(1.0f, 2.0f, 3.0f);
    test.material.flags = uint16_t(test.material.flags | MATERIAL_CAMERA_ANCHORED);
    m_core.ClearCalls();
    RenderMaterial(&test.material);
    const std::vector<std::string> views = m_core.CallsStartingWith("SetTransform(2,");
    ASSERT_FALSE(views.empty());
    EXPECT_NE(views.back().find("0 0 0 1]"), std::string::npos) << views.back();
    EXPECT_EQ(rGetViewMatrix()[3].x, 1.0f);
    rLoadIdentity();
    test.material.SetShader(nullptr);
}

TEST_F(RenderQueueTest, WorldViewMatricesFollowTheStacks)
{
    rMatrixMode(R_VIEW);
    rLoadIdentity();
    rTranslate(0.0f, 0.0f, 10.0f);
    rMatrixMode(R_WORLD);
    rLoadIdentity();
    rScale(2.0f, 2.0f, 2.0f);
    ComputeWorldViewMatrices();
    EXPECT_FLOAT_EQ(GetWorldViewMatrix()[0].x, 2.0f);
    EXPECT_FLOAT_EQ(GetWorldViewMatrix()[3].z, 10.0f);
    const Matrix product = GetWorldViewMatrix() * GetInverseWorldViewMatrix();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
    rLoadIdentity();
    rMatrixMode(R_VIEW);
    rLoadIdentity();
}

// --- Pixels on the software rasteriser -----------------------------------------------------------

#include "platform/RenderTexture.h"

namespace renderqueuetest
{
// Red in the low byte, as ReadPixels gives it.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kBlack = 0xFF000000u;

// A square of pixels 8..24 drawn as a strip with the attributes a test gives.
struct PixelQuad
{
    explicit PixelQuad(float normalZ, bool textured)
        : vertices(true, 0), range(nullptr, PRIMITIVE_TRIANGLE_STRIP)
    {
        const float positions[12] = {8, 8, 0, 24, 8, 0, 8, 24, 0, 24, 24, 0};
        const float normals[12] = {0, 0, normalZ, 0, 0, normalZ, 0, 0, normalZ, 0, 0, normalZ};
        // Set 0 is constant, so only a shader reading set 1 sees the lightmap's two halves.
        const float uv0[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        const float uv1[8] = {0, 0, 1, 0, 0, 1, 1, 1};
        vertices.SetVertexArrays(4, positions, textured ? nullptr : normals, textured ? uv0 : nullptr,
                                 textured ? uv1 : nullptr, nullptr, nullptr, true);
        range.SetRange(0, 4, 4);
        material.ranges = &range;
        material.stream0 = &vertices;
        material.flags = uint16_t(material.flags | MATERIAL_TWO_SIDED);
    }
    CVertexBuffer vertices;
    CPrimitiveRange range;
    CMaterial material;
};
} // namespace renderqueuetest

class RenderQueuePixelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_context.CreateHeadless(32, 32));
        std::unique_ptr<platform::RenderDevice> device = platform::CreateGlRenderDevice(m_context);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        ClearRenderQueue();
        SetBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);
        ASSERT_EQ(BeginScene(), 0);
        rMatrixMode(R_PROJECTION);
        rOrtho2D(0.0f, 32.0f, 32.0f, 0.0f);
        rMatrixMode(R_VIEW);
        rLoadIdentity();
    }

    void TearDown() override
    {
        ClearRenderQueue();
        CloseEngineCore();
    }

    // Queues the material with a built-in, flushes the frame and reads two pixels.
    void Draw(CMaterial& material, int32_t builtIn)
    {
        material.SetShader(gHardwareShaderManager.GetStandardShader(builtIn));
        ASSERT_NE(material.GetShader(), nullptr);
        QueueMaterial(&material);
        FlushRenderQueue(true, false);
        EndScene();
        material.SetShader(nullptr);
    }

    uint32_t Pixel(int x, int y)
    {
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(m_context.ReadPixels(x, y, 1, 1, rgba));
        return rgba.empty() ? 0 : rgba[0];
    }

    platform::RenderContext m_context;
    BackgroundColorReset m_background;
};

TEST_F(RenderQueuePixelTest, ConstantColourBuiltInFillsTheQuad)
{
    renderqueuetest::PixelQuad quad(-1.0f, false);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    std::memcpy(quad.material.parameters.vectors[0], green, sizeof green);
    Draw(quad.material, 4);
    EXPECT_EQ(Pixel(16, 16), renderqueuetest::kGreen);
    EXPECT_EQ(Pixel(9, 23), renderqueuetest::kGreen);
    EXPECT_EQ(Pixel(2, 2), renderqueuetest::kBlack);
    EXPECT_EQ(Pixel(26, 16), renderqueuetest::kBlack);
}

TEST_F(RenderQueuePixelTest, LitBuiltInShadesByTheNormal)
{
    // One directional light along +z: the quad facing it is lit, the one facing away is not.
    struct Case
    {
        float normalZ;
        uint32_t expected;
    };
    const Case cases[] = {{-1.0f, renderqueuetest::kRed}, {1.0f, renderqueuetest::kBlack}};
    for (const Case& c : cases)
    {
        platform::RenderDevice* device = GetRenderDevice();
        platform::RenderLight light{};
        light.type = platform::RenderLightType::Directional;
        light.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        light.direction = {0.0f, 0.0f, 1.0f};
        device->SetLight(0, light);
        device->LightEnable(0, true);
        renderqueuetest::PixelQuad quad(c.normalZ, false);
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        std::memcpy(quad.material.parameters.vectors[0], red, sizeof red);
        Draw(quad.material, 3);
        EXPECT_EQ(Pixel(16, 16), c.expected) << c.normalZ;
        EXPECT_EQ(Pixel(2, 2), renderqueuetest::kBlack);
        ASSERT_EQ(BeginScene(), 0);
    }
}

TEST_F(RenderQueuePixelTest, LightmapBuiltInReadsTheSecondCoordinateSet)
{
    // Left texel red, right texel blue, clamped.
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    TextureHandle lightmap;
    ASSERT_GT(rD3DTexImage(0, platform::RenderFormat::A8R8G8B8, 2, 1, texels, 0, &lightmap), 0);
    lightmap.flags |= TEXTURE_HANDLE_CLAMP_U | TEXTURE_HANDLE_CLAMP_V;
    renderqueuetest::PixelQuad quad(0.0f, true);
    quad.material.parameters.textureSlots[1] = &lightmap;
    Draw(quad.material, 5);
    EXPECT_EQ(Pixel(9, 16), renderqueuetest::kRed);
    EXPECT_EQ(Pixel(22, 16), renderqueuetest::kBlue);
    EXPECT_EQ(Pixel(2, 2), renderqueuetest::kBlack);
    lightmap.texture.reset();
}
