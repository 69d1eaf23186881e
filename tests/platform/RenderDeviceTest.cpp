// The render device on its OpenGL backend (headless, pixels read back) and on the
// recording backend: scene bracket and clears, top-left viewports, depth-stencil surfaces
// of any size, reset with release-then-recreate, the fault hook and recorded sequences.
#include "platform/RenderDevice.h"
#include "platform/RecordingRenderDevice.h"
#include "platform/RenderContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace render_device_test
{

using namespace platform;

// Packs with red in the lowest byte, the layout Pixel() returns. Clear colours use another order,
// so the two must not be mixed: ARGB 0x80336699 is read back as PackRgba(0x33, 0x66, 0x99, 0x80),
// which is 0x80996633.
constexpr uint32_t PackRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Each byte is widened before its shift; otherwise it would promote to signed int, and an
    // alpha of 128 or more shifted by 24 would reach the sign bit.
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

// The same opaque red is needed in both orders: this one is passed to Clear, while the RGBA one,
// 0xFF0000FF, is compared with pixels read back.
constexpr uint32_t kRedArgb = 0xFFFF0000u;
constexpr uint32_t kRedRgba = PackRgba(255, 0, 0, 255);
constexpr uint32_t kBlackRgba = PackRgba(0, 0, 0, 255);

// The offset is added in clip space. Since w is 1 there is no scaling afterwards, so pixelOffset
// is in normalized device units, not in pixels.
const char* const kOffsetVertexShader = R"(#version 450 core
layout(location = 0) in vec2 inPosition;
uniform vec2 pixelOffset;
void main()
{
    gl_Position = vec4(inPosition + pixelOffset, 0.5, 1.0);
}
)";

const char* const kRedFragmentShader = R"(#version 450 core
out vec4 outColor;
void main()
{
    outColor = vec4(1.0, 0.0, 0.0, 1.0);
}
)";

// Draws one rectangle given in pixels of the engine's convention (y down, centres on
// whole numbers) through the device's pixel-centre offset.
void DrawPixelRectangle(const RenderDevice& device, float left, float top, float right, float bottom)
{
    // Uses EXPECT_EQ because the fatal ASSERT macros need a function returning void. A shader that
    // fails to compile is therefore reported, and the drawing goes on.
    auto compile = [](GLenum stage, const char* source)
    {
        GLuint shader = glCreateShader(stage);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        EXPECT_EQ(ok, GL_TRUE);
        return shader;
    };
    GLuint program = glCreateProgram();
    GLuint vertex = compile(GL_VERTEX_SHADER, kOffsetVertexShader);
    GLuint fragment = compile(GL_FRAGMENT_SHADER, kRedFragmentShader);
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Both shaders are still attached, so this only marks them for deletion; GL frees them when
    // the program is deleted at the end.
    glDeleteShader(vertex);
    glDeleteShader(fragment);

    // Corners are scaled by the viewport size, so the coordinates are relative to the viewport and
    // its width and height must not be zero.
    const RenderViewport& viewport = device.GetViewport();
    auto toX = [&](float x) { return x / float(viewport.width) * 2.0f - 1.0f; };
    // Flips y, as normalized coordinates grow upwards while the caller's grow downwards. In a
    // viewport 480 high, y 0 becomes 1, y 240 becomes 0 and y 480 becomes -1.
    auto toY = [&](float y) { return 1.0f - y / float(viewport.height) * 2.0f; };
    // Ordered top-left, top-right, bottom-left, bottom-right, so that a four-vertex strip fills
    // the rectangle with two triangles.
    const float corners[8] = {toX(left), toY(top),    toX(right), toY(top),
                              toX(left), toY(bottom), toX(right), toY(bottom)};
    GLuint vertexArray = 0;
    GLuint buffer = 0;
    glCreateVertexArrays(1, &vertexArray);
    glCreateBuffers(1, &buffer);
    glNamedBufferData(buffer, sizeof corners, corners, GL_STATIC_DRAW);
    glVertexArrayVertexBuffer(vertexArray, 0, buffer, 0, 2 * sizeof(float));
    glEnableVertexArrayAttrib(vertexArray, 0);
    glVertexArrayAttribFormat(vertexArray, 0, 2, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vertexArray, 0, 0);

    float offsetX = 0.0f;
    float offsetY = 0.0f;
    // The shift is asked of the device and not computed here, so the pixel checks that follow a
    // draw test GetPixelCenterOffset itself.
    device.GetPixelCenterOffset(offsetX, offsetY);
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "pixelOffset"), offsetX, offsetY);
    glBindVertexArray(vertexArray);
    // Depth test and culling are switched off straight in GL, so neither the strip's winding nor
    // its fixed depth can hide the rectangle.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glUseProgram(0);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteProgram(program);
}

// Gives each test a fresh 640 x 480 headless context with a GL device on it. Tests drive the
// device and then check the result through the context, either by its size or by pixels read back,
// so a device that only reports success does not pass.
class RenderDeviceGlTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can use
        // m_device without checking it for null.
        ASSERT_TRUE(m_context.CreateHeadless(kWidth, kHeight));
        m_device = CreateGlRenderDevice(m_context);
        ASSERT_NE(m_device, nullptr);
    }

    // Reads one pixel with y counted from the top. A failed read is recorded as a test failure and
    // yields 0, which cannot pass for an expected colour because those all have a nonzero alpha.
    uint32_t Pixel(int x, int y)
    {
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(m_context.ReadPixels(x, y, 1, 1, rgba));
        return rgba.empty() ? 0 : rgba[0];
    }

    // Must stay declared before m_device: members are destroyed in reverse order, so the device
    // goes first, while the context it was created on still exists.
    RenderContext m_context;
    std::unique_ptr<RenderDevice> m_device;
};

// Texture and clip-plane counts are pinned exactly, while the limits that may vary with the driver
// are only checked against a minimum.
TEST_F(RenderDeviceGlTest, CapabilitiesAndTextureFormats)
{
    const RenderDeviceCaps& caps = m_device->GetCaps();
    EXPECT_EQ(caps.maxSimultaneousTextures, 8u);
    EXPECT_EQ(caps.maxUserClipPlanes, 6u);
    EXPECT_GT(caps.maxPointSize, 1.0f);
    EXPECT_TRUE(caps.perVertexPointSize);
    EXPECT_GE(caps.vertexShaderVersion, 0x300u);
    EXPECT_GE(caps.pixelShaderVersion, 0x300u);
    EXPECT_TRUE(caps.depthBias);
    EXPECT_TRUE(caps.slopeScaleDepthBias);
    EXPECT_GE(caps.maxTextureWidth, 2048u);

    struct Case
    {
        RenderFormat format;
        bool supported;
    };
    // Covers formats usable as textures, a depth-stencil format that must be refused as a texture,
    // and two values that name no usable format, one of them an arbitrary number cast to the enum.
    const Case cases[] = {
        {RenderFormat::R8G8B8, true},   {RenderFormat::A8, true},     {RenderFormat::L8, true},
        {RenderFormat::A8R8G8B8, true}, {RenderFormat::DXT1, true},   {RenderFormat::D24S8, false},
        {RenderFormat::Unknown, false}, {RenderFormat(12345), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(m_device->CheckTextureFormat(c.format), c.supported) << uint32_t(c.format);
    }
    // No parameters were passed on creation, so the device must report the size the context
    // already had.
    const RenderPresentParameters& present = m_device->GetPresentParameters();
    EXPECT_EQ(present.backBufferWidth, 640u);
    EXPECT_EQ(present.backBufferHeight, 480u);
    EXPECT_EQ(present.presentationInterval, 0u);
}

TEST_F(RenderDeviceGlTest, CreationTakesTheRequestedBackBuffer)
{
    // The fixture's device is destroyed before another is created on the same context, so the two
    // do not exist side by side.
    m_device.reset();
    RenderPresentParameters parameters;
    parameters.backBufferWidth = 800;
    parameters.backBufferHeight = 600;
    parameters.windowed = false;
    m_device = CreateGlRenderDevice(m_context, parameters);
    ASSERT_NE(m_device, nullptr);
    // Asking for 800 x 600 has to resize the 640 x 480 context itself, not just the stored
    // parameters; the default viewport must follow as well.
    EXPECT_EQ(m_context.GetWidth(), 800);
    EXPECT_EQ(m_context.GetHeight(), 600);
    const RenderPresentParameters& present = m_device->GetPresentParameters();
    EXPECT_EQ(present.backBufferWidth, 800u);
    EXPECT_EQ(present.backBufferHeight, 600u);
    EXPECT_EQ(present.backBufferFormat, RenderFormat::X8R8G8B8);
    EXPECT_FALSE(present.windowed);
    EXPECT_EQ(m_device->GetViewport().width, 800u);
    EXPECT_EQ(m_device->GetViewport().height, 600u);

    // This context had no CreateHeadless call, so creation must return null instead of a device
    // that cannot draw.
    RenderContext none;
    EXPECT_EQ(CreateGlRenderDevice(none), nullptr);
}

TEST_F(RenderDeviceGlTest, SceneBracketAndClearColourReadBack)
{
    // Scene calls must pair up: an end without a begin and a begin inside an open scene are both
    // refused, and the refused begin leaves the open scene usable for the clear and the end that
    // follow.
    EXPECT_EQ(m_device->EndScene(), RenderResult::InvalidCall);
    ASSERT_EQ(m_device->BeginScene(), RenderResult::Ok);
    EXPECT_TRUE(m_device->IsInScene());
    EXPECT_EQ(m_device->BeginScene(), RenderResult::InvalidCall);
    EXPECT_EQ(m_device->Clear(CLEAR_TARGET, 0x80336699u, 1.0f, 0), RenderResult::Ok);
    EXPECT_EQ(m_device->EndScene(), RenderResult::Ok);
    EXPECT_FALSE(m_device->IsInScene());
    EXPECT_EQ(m_device->Present(), RenderResult::Ok);
    // Samples the corners, the edge middles and the centre, so a clear that covers only part of
    // the target is noticed. The alpha of 0x80 must be stored too.
    for (int y : {0, 240, 479})
    {
        for (int x : {0, 320, 639})
        {
            EXPECT_EQ(Pixel(x, y), PackRgba(0x33, 0x66, 0x99, 0x80)) << x << "," << y;
        }
    }
    // Depth or stencil without a depth-stencil surface is refused; no flags at all too.
    EXPECT_EQ(m_device->Clear(CLEAR_ZBUFFER, 0, 1.0f, 0), RenderResult::InvalidCall);
    EXPECT_EQ(m_device->Clear(0, 0, 1.0f, 0), RenderResult::InvalidCall);
}

TEST_F(RenderDeviceGlTest, ViewportIsATopLeftRectangleAndLimitsClears)
{
    // Paints everything opaque black first, so that any red found later can only come from the
    // clear limited by the viewport.
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // The engine turns a request of (100, 50, 200, 100) from the bottom into y 330 from the top.
    ASSERT_EQ(m_device->SetViewport({100, 330, 200, 100, 0.0f, 1.0f}), RenderResult::Ok);
    ASSERT_EQ(m_device->Clear(CLEAR_TARGET, kRedArgb, 1.0f, 0), RenderResult::Ok);
    struct Case
    {
        int x, y;
        uint32_t expected;
    };
    // The rectangle covers x 100 to 299 and y 330 to 429, as 100 + 200 and 330 + 100 are exclusive
    // ends. The pixel (150, 100) catches a missing flip: with y 330 counted from the bottom, rows
    // 50 to 149 from the top would be red instead.
    const Case cases[] = {
        {100, 330, kRedRgba},   {299, 429, kRedRgba},   {200, 380, kRedRgba},   {99, 330, kBlackRgba},
        {100, 329, kBlackRgba}, {300, 429, kBlackRgba}, {299, 430, kBlackRgba}, {150, 100, kBlackRgba},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Pixel(c.x, c.y), c.expected) << c.x << "," << c.y;
    }
    RenderViewport viewport = m_device->GetViewport();
    EXPECT_EQ(viewport.y, 330u);
    EXPECT_EQ(viewport.height, 100u);
}

TEST_F(RenderDeviceGlTest, PixelCentresLieOnWholeCoordinates)
{
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // Edges half way between centres: exactly pixels 10..19 in both directions.
    DrawPixelRectangle(*m_device, 9.5f, 9.5f, 19.5f, 19.5f);
    struct Case
    {
        int x, y;
        uint32_t expected;
    };
    // The half-pixel offset moves the edges from 9.5 and 19.5 to 10 and 20 in GL's window space,
    // where pixel n has its centre at n + 0.5. Centres 10.5 to 19.5 then lie inside. Without it
    // the edges would run exactly through centres, and the fill rule would decide.
    const Case cases[] = {
        {10, 10, kRedRgba},  {19, 19, kRedRgba},   {9, 10, kBlackRgba},
        {10, 9, kBlackRgba}, {20, 19, kBlackRgba}, {19, 20, kBlackRgba},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Pixel(c.x, c.y), c.expected) << c.x << "," << c.y;
    }

    // An empty viewport has no pixel size to derive an offset from, so the result must be zero and
    // not a division by zero. Starting x and y at 1 proves that the call writes both.
    m_device->SetViewport({0, 0, 0, 0, 0.0f, 1.0f});
    float x = 1.0f;
    float y = 1.0f;
    m_device->GetPixelCenterOffset(x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
}

TEST_F(RenderDeviceGlTest, ViewportOutsideTheTargetIsRefused)
{
    // In order: 600 + 100 exceeds 640; 400 + 81 exceeds 480 by one row; a negative near depth;
    // near depth above far depth; and an x where 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which
    // a plain sum compared with the width would accept.
    const RenderViewport bad[] = {
        {600, 0, 100, 10, 0.0f, 1.0f}, {0, 400, 10, 81, 0.0f, 1.0f},           {0, 0, 10, 10, -0.5f, 1.0f},
        {0, 0, 10, 10, 0.8f, 0.2f},    {0xFFFFFFF0u, 0, 0x20, 10, 0.0f, 1.0f},
    };
    for (const RenderViewport& viewport : bad)
    {
        EXPECT_EQ(m_device->SetViewport(viewport), RenderResult::InvalidCall)
            << viewport.x << "," << viewport.y;
    }
    // Refused calls must leave the previous viewport in force, here still the full target.
    RenderViewport kept = m_device->GetViewport();
    EXPECT_EQ(kept.width, 640u);
    EXPECT_EQ(kept.height, 480u);
    // 600 + 40 is exactly 640, so a rectangle that touches the edge of the target is still valid.
    EXPECT_EQ(m_device->SetViewport({600, 0, 40, 480, 0.25f, 0.75f}), RenderResult::Ok);
}

TEST_F(RenderDeviceGlTest, DepthStencilSurfacesOfAnySize)
{
    // Creation signals failure with null: first for a colour format, then for a zero width.
    EXPECT_EQ(m_device->CreateDepthStencilSurface(64, 64, RenderFormat::A8R8G8B8), nullptr);
    EXPECT_EQ(m_device->CreateDepthStencilSurface(0, 64, RenderFormat::D24S8), nullptr);

    // Larger than the back buffer and not square, as the engine rounds up to powers of two.
    std::unique_ptr<RenderSurface> surface =
        m_device->CreateDepthStencilSurface(2048, 1024, RenderFormat::D24S8);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->GetWidth(), 2048u);
    EXPECT_EQ(surface->GetHeight(), 1024u);
    EXPECT_EQ(surface->GetFormat(), RenderFormat::D24S8);
    EXPECT_EQ(surface->GetPool(), RenderPool::Default);
    // Only a raw pointer is handed over. The test keeps ownership, which is what allows it to
    // destroy the surface while it is bound.
    ASSERT_EQ(m_device->SetDepthStencilSurface(surface.get()), RenderResult::Ok);
    EXPECT_EQ(m_device->GetDepthStencilSurface(), surface.get());
    // GL does not require attachments of equal size for completeness, so a 2048 x 1024 depth
    // buffer can sit beside the 640 x 480 colour target.
    EXPECT_EQ(glCheckNamedFramebufferStatus(m_context.GetBackBuffer(), GL_FRAMEBUFFER),
              GLenum(GL_FRAMEBUFFER_COMPLETE));

    ASSERT_EQ(m_device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 0.25f, 7), RenderResult::Ok);
    float depth = -1.0f;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_context.GetBackBuffer());
    // Reads near a far corner of the target. GL counts rows from the bottom here, which does not
    // matter because the clear covered the full viewport.
    glReadPixels(630, 470, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    // A 24-bit depth buffer stores steps of about 6e-8, so 0.25 may come back slightly rounded;
    // the tolerance is wider than that but still tight.
    EXPECT_NEAR(depth, 0.25f, 1e-6f);
    GLint stencil = -1;
    glReadPixels(630, 470, 1, 1, GL_STENCIL_INDEX, GL_INT, &stencil);
    EXPECT_EQ(stencil, 7);

    // Destroying the bound surface unbinds it instead of leaving a dangling binding.
    surface.reset();
    EXPECT_EQ(m_device->GetDepthStencilSurface(), nullptr);
    EXPECT_EQ(m_device->GetDefaultPoolResourceCount(), 0);
    EXPECT_EQ(m_device->Clear(CLEAR_ZBUFFER, 0, 1.0f, 0), RenderResult::InvalidCall);
}

TEST_F(RenderDeviceGlTest, ResetReleasesThenRecreates)
{
    // An owner of a device-dependent buffer: it must let go before the reset and
    // rebuild from the same description after it.
    const RenderVertexBufferDesc desc{4096, USAGE_DYNAMIC | USAGE_WRITEONLY, FVF_XYZ | FVF_DIFFUSE,
                                      RenderPool::Default};
    // The buffer and the depth surface are both in the default pool, and live resources of that
    // pool are what makes a reset fail.
    std::unique_ptr<RenderVertexBuffer> buffer = m_device->CreateVertexBuffer(desc);
    ASSERT_NE(buffer, nullptr);
    std::unique_ptr<RenderSurface> depth =
        m_device->CreateDepthStencilSurface(1024, 1024, RenderFormat::D24S8);
    ASSERT_NE(depth, nullptr);
    m_device->SetDepthStencilSurface(depth.get());
    // Sets a state away from its default, so that the check after the reset can tell a restored
    // value from an untouched one.
    m_device->SetRenderState(RenderState::ZFunc, uint32_t(RenderCompare::Greater));
    ASSERT_EQ(m_device->Present(), RenderResult::Ok);

    RenderPresentParameters parameters = m_device->GetPresentParameters();
    parameters.backBufferWidth = 800;
    parameters.backBufferHeight = 600;
    // With both resources alive the reset must be refused before it changes anything, so the
    // context keeps its old width.
    EXPECT_EQ(m_device->Reset(parameters), RenderResult::InvalidCall);
    EXPECT_EQ(m_context.GetWidth(), 640);

    // The description is copied by value while the buffer still exists, as the buffer is destroyed
    // on the next line and has to be rebuilt from this copy.
    RenderVertexBufferDesc recorded = buffer->GetDesc();
    buffer.reset();
    depth.reset();
    ASSERT_EQ(m_device->Reset(parameters), RenderResult::Ok);
    EXPECT_EQ(m_context.GetWidth(), 800);
    EXPECT_EQ(m_context.GetHeight(), 600);
    // A reset also discards state: the depth comparison returns to its default, the viewport grows
    // to the new size and no depth surface is bound.
    EXPECT_EQ(m_device->GetRenderState(RenderState::ZFunc), uint32_t(RenderCompare::LessEqual));
    EXPECT_EQ(m_device->GetViewport().width, 800u);
    EXPECT_EQ(m_device->GetDepthStencilSurface(), nullptr);

    buffer = m_device->CreateVertexBuffer(recorded);
    ASSERT_NE(buffer, nullptr);
    RenderVertexBufferDesc again = buffer->GetDesc();
    EXPECT_EQ(again.size, desc.size);
    EXPECT_EQ(again.usage, desc.usage);
    EXPECT_EQ(again.fvf, desc.fvf);
    EXPECT_EQ(again.pool, desc.pool);

    // The new back buffer is whole: a clear reaches its far corner.
    ASSERT_EQ(m_device->BeginScene(), RenderResult::Ok);
    m_device->Clear(CLEAR_TARGET, kRedArgb, 1.0f, 0);
    m_device->EndScene();
    EXPECT_EQ(m_device->Present(), RenderResult::Ok);
    // This pixel lies outside the old 640 x 480 area, so it can only be red if the storage really
    // grew.
    EXPECT_EQ(Pixel(799, 599), kRedRgba);
    // A reset of 0 x 0 keeps the size the back buffer has.
    buffer.reset();
    EXPECT_EQ(m_device->Reset(RenderPresentParameters{}), RenderResult::Ok);
    EXPECT_EQ(m_device->GetPresentParameters().backBufferWidth, 800u);
    EXPECT_EQ(m_device->EvictManagedResources(), RenderResult::Ok);
}

TEST_F(RenderDeviceGlTest, BufferLockRoundTrip)
{
    const RenderVertexBufferDesc desc{256, USAGE_DYNAMIC, FVF_XYZ, RenderPool::Default};
    std::unique_ptr<RenderVertexBuffer> buffer = m_device->CreateVertexBuffer(desc);
    ASSERT_NE(buffer, nullptr);
    void* data = nullptr;
    // Offset 0 with size 0 locks the whole buffer, which is why all 256 bytes may be written.
    ASSERT_EQ(buffer->Lock(0, 0, &data, LOCK_DISCARD), RenderResult::Ok);
    std::memset(data, 0x11, 256);
    // A buffer holds one lock at a time. The second attempt fails but must not end the first,
    // since the Unlock after it still succeeds.
    EXPECT_EQ(buffer->Lock(0, 0, &data, 0), RenderResult::InvalidCall);
    ASSERT_EQ(buffer->Unlock(), RenderResult::Ok);
    EXPECT_EQ(buffer->Unlock(), RenderResult::InvalidCall);

    // Locks bytes 64 to 95 only; data points at byte 64, not at the start of the buffer.
    ASSERT_EQ(buffer->Lock(64, 32, &data, LOCK_NOOVERWRITE), RenderResult::Ok);
    std::memset(data, 0x22, 32);
    buffer->Unlock();

    ASSERT_EQ(buffer->Lock(0, 0, &data, LOCK_READONLY), RenderResult::Ok);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Checks the bytes on both sides of each end of the partial write: 63 and 96 keep the first
    // pattern, 64 and 95 have the second.
    EXPECT_EQ(bytes[63], 0x11);
    EXPECT_EQ(bytes[64], 0x22);
    EXPECT_EQ(bytes[95], 0x22);
    EXPECT_EQ(bytes[96], 0x11);
    buffer->Unlock();

    struct Range
    {
        uint32_t offset, size;
    };
    // For a buffer of 256 bytes: 200 + 57 is one byte too far; offset 257 is past the end even
    // with size 0; and 0xFFFFFFF0 + 0x20 wraps to 0x10, so a 32-bit sum would look valid.
    for (const Range& range : {Range{200, 57}, Range{257, 0}, Range{0xFFFFFFF0u, 0x20}})
    {
        // Any non-null value will do here; it shows that a failed Lock clears the caller's pointer
        // instead of leaving it stale.
        data = &data;
        EXPECT_EQ(buffer->Lock(range.offset, range.size, &data, 0), RenderResult::InvalidCall)
            << range.offset;
        EXPECT_EQ(data, nullptr);
    }

    const RenderIndexBufferDesc indexDesc{200, USAGE_WRITEONLY, RenderFormat::Index16, RenderPool::Managed};
    std::unique_ptr<RenderIndexBuffer> indices = m_device->CreateIndexBuffer(indexDesc);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(indices->GetDesc().format, RenderFormat::Index16);
    EXPECT_EQ(indices->GetDesc().pool, RenderPool::Managed);
    // Only the vertex buffer counts, as the index buffer is in the managed pool and so does not
    // stand in the way of a reset.
    EXPECT_EQ(m_device->GetDefaultPoolResourceCount(), 1);
    EXPECT_EQ(m_device->CreateIndexBuffer({16, 0, RenderFormat::A8, RenderPool::Default}), nullptr);

    // Bindings drop a buffer that goes away.
    m_device->SetStreamSource(0, buffer.get(), 12, 12);
    m_device->SetIndices(indices.get());
    uint32_t offset = 0;
    uint32_t stride = 0;
    EXPECT_EQ(m_device->GetStreamSource(0, &offset, &stride), buffer.get());
    EXPECT_EQ(offset, 12u);
    EXPECT_EQ(stride, 12u);
    buffer.reset();
    indices.reset();
    EXPECT_EQ(m_device->GetStreamSource(0, &offset, &stride), nullptr);
    EXPECT_EQ(m_device->GetIndices(), nullptr);
}

// The fault hook acts the same on both backends.
class RenderDeviceFaultTest : public ::testing::TestWithParam<bool>
{
protected:
    // The parameter picks the backend: true creates the GL device on a headless context, false the
    // recording device, which leaves m_context unused.
    void SetUp() override
    {
        if (GetParam())
        {
            ASSERT_TRUE(m_context.CreateHeadless(64, 64));
            m_device = CreateGlRenderDevice(m_context);
        }
        else
        {
            m_device = std::make_unique<RecordingRenderDevice>(64, 64);
        }
        ASSERT_NE(m_device, nullptr);
    }

    RenderContext m_context;
    std::unique_ptr<RenderDevice> m_device;
};

TEST_P(RenderDeviceFaultTest, HookFailsTheChosenCalls)
{
    RenderDevice& device = *m_device;
    // The number is how many of the next calls of that kind fail. Each failure uses one up, so
    // after a count of 1 the second Present succeeds.
    device.SetFault(RenderFault::Present, 1);
    EXPECT_EQ(device.Present(), RenderResult::DeviceLost);
    EXPECT_EQ(device.Present(), RenderResult::Ok);

    device.SetFault(RenderFault::Reset, 2);
    RenderPresentParameters parameters = device.GetPresentParameters();
    EXPECT_EQ(device.Reset(parameters), RenderResult::DeviceLost);
    EXPECT_EQ(device.Reset(parameters), RenderResult::DeviceLost);
    EXPECT_EQ(device.Reset(parameters), RenderResult::Ok);

    // One count is shared by all kinds of creation: the vertex buffer, the index buffer and the
    // depth surface use up the three failures, and the fourth creation succeeds.
    device.SetFault(RenderFault::Create, 3);
    EXPECT_EQ(device.CreateVertexBuffer({64, USAGE_DYNAMIC, FVF_XYZ, RenderPool::Default}), nullptr);
    EXPECT_EQ(device.CreateIndexBuffer({64, USAGE_DYNAMIC, RenderFormat::Index16, RenderPool::Default}),
              nullptr);
    EXPECT_EQ(device.CreateDepthStencilSurface(64, 64, RenderFormat::D24S8), nullptr);
    std::unique_ptr<RenderVertexBuffer> buffer =
        device.CreateVertexBuffer({64, USAGE_DYNAMIC, FVF_XYZ, RenderPool::Default});
    ASSERT_NE(buffer, nullptr);

    // A negative count does not run out, so Lock keeps failing until the fault is set to 0 below.
    // Each failure must clear the pointer and leave the buffer unlocked, or the later Lock would
    // be refused as a second one.
    device.SetFault(RenderFault::Lock, -1);
    for (int i = 0; i < 3; ++i)
    {
        void* data = &data;
        EXPECT_EQ(buffer->Lock(0, 0, &data, 0), RenderResult::OutOfMemory);
        EXPECT_EQ(data, nullptr);
        EXPECT_FALSE(buffer->IsLocked());
    }
    device.SetFault(RenderFault::Lock, 0);
    void* data = nullptr;
    EXPECT_EQ(buffer->Lock(0, 0, &data, 0), RenderResult::Ok);
    EXPECT_NE(data, nullptr);
    buffer->Unlock();

    // A failed begin must not open the scene; otherwise the retry would be refused as nested.
    device.SetFault(RenderFault::BeginScene, 1);
    EXPECT_NE(device.BeginScene(), RenderResult::Ok);
    EXPECT_FALSE(device.IsInScene());
    EXPECT_EQ(device.BeginScene(), RenderResult::Ok);
    device.EndScene();
}

// The generator names the instances OpenGL and Recording, so a failure shows its backend and not
// just an index.
INSTANTIATE_TEST_SUITE_P(Backends, RenderDeviceFaultTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? std::string("OpenGL") : std::string("Recording"); });

TEST(RecordingRenderDeviceTest, RecordsCallsWithTheirArguments)
{
    RecordingRenderDevice device(800, 600);
    // Two identical frames show that repeated calls are each written out and not merged.
    for (int frame = 0; frame < 2; ++frame)
    {
        if (device.BeginScene() == RenderResult::Ok)
        {
            device.Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0);
            device.EndScene();
            device.Present();
        }
    }
    device.SetRenderState(RenderState::ZWriteEnable, 0);
    device.SetViewport({100, 330, 200, 100, 0.0f, 1.0f});
    const float plane[4] = {0.0f, 1.0f, 0.0f, -2.5f};
    device.SetClipPlane(2, plane);
    RenderMatrix translate = IdentityRenderMatrix();
    // Translation sits in the fourth row, as for row vectors, so the recorded matrix has the 5 at
    // the start of its last row.
    translate.m[3][0] = 5.0f;
    device.SetTransform(RenderTransform::World, translate);
    std::unique_ptr<RenderVertexBuffer> buffer =
        device.CreateVertexBuffer({128, USAGE_DYNAMIC | USAGE_WRITEONLY, FVF_XYZ, RenderPool::Default});
    ASSERT_NE(buffer, nullptr);
    void* data = nullptr;
    buffer->Lock(32, 64, &data, LOCK_NOOVERWRITE);
    buffer->Unlock();
    device.SetStreamSource(0, buffer.get(), 0, 12);
    device.SetFvf(FVF_XYZ);

    // Flags and enums are recorded as numbers, with combined flags merged: 0x208 holds both usage
    // bits. The bound buffer appears as the word "buffer" and not as an address, which would
    // differ from run to run.
    const std::vector<std::string> expected = {
        "BeginScene()",
        "Clear(3, 0x00000000, 1, 0)",
        "EndScene()",
        "Present()",
        "BeginScene()",
        "Clear(3, 0x00000000, 1, 0)",
        "EndScene()",
        "Present()",
        "SetRenderState(14, 0)",
        "SetViewport(100, 330, 200, 100, 0, 1)",
        "SetClipPlane(2, 0, 1, 0, -2.5)",
        "SetTransform(256, [1 0 0 0; 0 1 0 0; 0 0 1 0; 5 0 0 1])",
        "CreateVertexBuffer(128, 0x208, 0x2, 0)",
        "LockVertexBuffer(32, 64, 0x1000)",
        "UnlockVertexBuffer()",
        "SetStreamSource(0, buffer, 0, 12)",
        "SetFvf(0x2)",
    };
    EXPECT_EQ(device.GetCalls(), expected);

    // Switched off it keeps state but writes nothing.
    device.ClearCalls();
    device.SetRecording(false);
    device.SetRenderState(RenderState::CullMode, uint32_t(RenderCull::None));
    EXPECT_TRUE(device.GetCalls().empty());
    EXPECT_EQ(device.GetRenderState(RenderState::CullMode), uint32_t(RenderCull::None));
}

TEST(RecordingRenderDeviceTest, HoldsStateAndResetRestoresDefaults)
{
    RecordingRenderDevice device(640, 480);
    struct Default
    {
        RenderState state;
        uint32_t value;
    };
    // This table is checked twice, on the new device and after the reset. In between, each state
    // is overwritten with 12345, which is stored as given although it is no meaningful value for
    // these states.
    const Default defaults[] = {
        {RenderState::ZWriteEnable, 1},
        {RenderState::CullMode, uint32_t(RenderCull::CounterClockwise)},
        {RenderState::ZFunc, uint32_t(RenderCompare::LessEqual)},
        {RenderState::AlphaFunc, uint32_t(RenderCompare::Always)},
        {RenderState::SrcBlend, uint32_t(RenderBlend::One)},
        {RenderState::DestBlend, uint32_t(RenderBlend::Zero)},
        {RenderState::ColorWriteEnable, 0xF},
        {RenderState::ClipPlaneEnable, 0},
        {RenderState::Lighting, 1},
    };
    for (const Default& d : defaults)
    {
        EXPECT_EQ(device.GetRenderState(d.state), d.value) << uint32_t(d.state);
        device.SetRenderState(d.state, 12345);
        EXPECT_EQ(device.GetRenderState(d.state), 12345u);
    }
    // The count itself is the first number past the valid states, so it tests the upper bound
    // exactly.
    EXPECT_EQ(device.SetRenderState(RenderState(kRenderStateCount), 1), RenderResult::InvalidCall);

    RenderMatrix scale = IdentityRenderMatrix();
    scale.m[0][0] = 2.0f;
    const RenderTransform kinds[] = {RenderTransform::View, RenderTransform::Projection,
                                     RenderTransform::Texture0, RenderTransform::Texture7,
                                     RenderTransform::World};
    for (RenderTransform kind : kinds)
    {
        device.SetTransform(kind, scale);
        EXPECT_EQ(device.GetTransform(kind).m[0][0], 2.0f) << uint32_t(kind);
    }
    // Texture1 was not set, so it must still be the identity; this catches a transform stored in
    // the wrong slot.
    EXPECT_EQ(device.GetTransform(RenderTransform::Texture1).m[0][0], 1.0f);

    const float plane[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    // Six planes are supported, so index 5 is the last valid one and 6 is refused by both the
    // setter and the getter.
    EXPECT_EQ(device.SetClipPlane(5, plane), RenderResult::Ok);
    EXPECT_EQ(device.SetClipPlane(6, plane), RenderResult::InvalidCall);
    float stored[4] = {};
    ASSERT_TRUE(device.GetClipPlane(5, stored));
    EXPECT_EQ(stored[3], 4.0f);
    EXPECT_FALSE(device.GetClipPlane(6, stored));

    device.SetTextureFormatSupported(RenderFormat::R8G8B8, false);
    EXPECT_FALSE(device.CheckTextureFormat(RenderFormat::R8G8B8));
    EXPECT_TRUE(device.CheckTextureFormat(RenderFormat::L8));

    // This device owns no default-pool resources, so the reset is allowed at once.
    ASSERT_EQ(device.Reset({1024, 768, RenderFormat::X8R8G8B8, false, 0}), RenderResult::Ok);
    for (const Default& d : defaults)
    {
        EXPECT_EQ(device.GetRenderState(d.state), d.value) << uint32_t(d.state);
    }
    for (RenderTransform kind : kinds)
    {
        EXPECT_EQ(device.GetTransform(kind).m[0][0], 1.0f) << uint32_t(kind);
    }
    EXPECT_EQ(device.GetViewport().width, 1024u);
    EXPECT_EQ(device.GetViewport().height, 768u);
    EXPECT_FALSE(device.GetPresentParameters().windowed);
}

TEST(RenderTypesTest, FvfVertexSizes)
{
    struct Case
    {
        uint32_t fvf;
        uint32_t size;
    };
    // Sizes are sums of the parts. Position with w is 16, a colour 4 and a default texture set 8,
    // so the second case is 28. The blend case is 12 + 8 + 12 = 32. In the mixed one, size code 1
    // means three floats and code 3 one float: 12 + 12 + 4 = 28. Without a position the size is 0,
    // not 4.
    const Case cases[] = {
        {FVF_XYZ, 12},
        {FVF_XYZRHW | FVF_DIFFUSE | (1u << FVF_TEXCOUNT_SHIFT), 28},
        {FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE | FVF_SPECULAR | (2u << FVF_TEXCOUNT_SHIFT), 48},
        {FVF_XYZB2 | FVF_NORMAL, 32},
        {FVF_XYZ | FVF_PSIZE | FVF_DIFFUSE, 20},
        // Texture-coordinate set 0 with three floats, set 1 with one.
        {FVF_XYZ | (2u << FVF_TEXCOUNT_SHIFT) | (1u << 16) | (3u << 18), 28},
        {FVF_DIFFUSE, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetFvfVertexSize(c.fvf), c.size) << std::hex << c.fvf;
    }
}

} // namespace render_device_test
