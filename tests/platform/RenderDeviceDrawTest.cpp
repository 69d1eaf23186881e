// Drawing through the render device's OpenGL backend, headless, with pixels read back:
// pre-transformed and transformed vertices, texture stages, alpha test, blending, depth,
// clip planes, fog, lighting, indexed and user-memory draws, and the program cache.
#include "platform/GlCallCounts.h"
#include "platform/RecordingRenderDevice.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "platform/RenderTexture.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace render_device_draw_test
{

using namespace platform;

// Draws through a render device on a 32 by 32 headless context and judges each setting by pixels
// read back. The fixture opens a scene on a black target with culling off; its helpers send quads
// from the caller's memory, and states stay set from one draw to the next within a test, so the
// order of calls matters. Some tests also look at the GL traffic, either by hooking the GL
// loader's function pointers or by taking differences of call counters. Others use a recording
// device, which needs no GL, to check refusals, defaults and the written call log.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255)
{
    // Device colours carry red at bit 16, pixels read back carry it at bit 0, so the device's
    // 0xFF20C040 is expected here as 0xFF40C020.
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Render states are 32-bit integers, so float settings such as fog distances travel as their bit
// pattern: 0.25 becomes 0x3E800000. Copying the bytes avoids reading a float through an integer
// pointer.
uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Channels within `tolerance` of each other (rounding differs by one step between paths).
::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance = 1)
{
    // Each byte is compared by itself. As whole numbers 0x0100 and 0x00FF are one apart, but as
    // channels they are 1 and 255 apart.
    for (int shift = 0; shift < 32; shift += 8)
    {
        int a = int((actual >> shift) & 0xFF);
        int e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance)
        {
            char text[64];
            std::snprintf(text, sizeof text, "pixel 0x%08x, expected 0x%08x", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// A vertex already in pixels, 20 bytes, in the order kScreenFvf announces. With rhw at 1 nothing
// is divided by depth.
struct ScreenVertex
{
    float x, y, z, rhw;
    uint32_t color;
};

// The same with one texture coordinate pair after the colour, 28 bytes, matching kScreenTexFvf.
struct ScreenTexVertex
{
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

// A vertex that goes through the world, view and projection transforms, 16 bytes, matching
// kWorldFvf.
struct WorldVertex
{
    float x, y, z;
    uint32_t color;
};

// Position and normal without a colour, so the shading comes from the material and the lights.
// Matches kLitFvf.
struct LitVertex
{
    float x, y, z;
    float nx, ny, nz;
};

// The GL calls that set the switches, masks, depth function, facing, scissor rectangle and
// unit bindings, written down (name and arguments) while a GlStateSpy lives and passed on.
std::vector<std::string>& SpiedGlCalls()
{
    // The hooks are plain functions with no object to write to, so they all share this one list,
    // in the order the calls were made.
    static std::vector<std::string> calls;
    return calls;
}

// Puts itself in the dispatch slot of one GL function.
template <auto& Slot, class... Args> class GlCallHook
{
public:
    // The slot is a template argument, so every GL function gets its own class with its own saved
    // pointer. Installing twice without removing would save the hook as its own successor and make
    // it call itself without end; hence one spy at a time.
    static void Install(const char* name)
    {
        s_name = name;
        s_next = Slot;
        Slot = &Call;
    }
    static void Remove()
    {
        // The saved function goes back only while this hook is still in the slot; if something
        // else has been put there since, it stays.
        if (Slot == &Call)
        {
            Slot = s_next;
        }
    }

private:
    static void Call(Args... args)
    {
        // Arguments are written as decimal numbers after the name, so switching blending off reads
        // "glDisable 3042".
        std::string text = s_name;
        ((text += " " + std::to_string(static_cast<long long>(args))), ...);
        SpiedGlCalls().push_back(text);
        // The loader's first call through the slot puts the real function there, and only
        // when the slot still holds the loader: the call goes through the slot as it was.
        Slot = s_next;
        // With the real pointer back in the slot, this call cannot come back to the hook.
        // Afterwards the slot is read again, because the loader may have replaced itself with the
        // resolved function, and that is what later calls should go to.
        Slot(args...);
        s_next = Slot;
        Slot = &Call;
    }

    // The pointer type is taken from the slot with its reference stripped, so it matches the GL
    // function's signature exactly.
    static inline std::remove_reference_t<decltype(Slot)> s_next = nullptr;
    static inline const char* s_name = "";
};

// Hooks in on construction and out on destruction, so a block around it limits what is recorded.
// It cannot be copied: the hooks are static, and destroying a copy would unhook them while the
// first spy was still in use.
class GlStateSpy
{
public:
    GlStateSpy()
    {
        // The list outlives any one spy, so whatever an earlier one left is dropped first.
        SpiedGlCalls().clear();
        Enable::Install("glEnable");
        Disable::Install("glDisable");
        ColorMask::Install("glColorMask");
        DepthMask::Install("glDepthMask");
        DepthFunc::Install("glDepthFunc");
        FrontFace::Install("glFrontFace");
        CullFace::Install("glCullFace");
        Scissor::Install("glScissor");
        BindTextureUnit::Install("glBindTextureUnit");
    }
    ~GlStateSpy()
    {
        Enable::Remove();
        Disable::Remove();
        ColorMask::Remove();
        DepthMask::Remove();
        DepthFunc::Remove();
        FrontFace::Remove();
        CullFace::Remove();
        Scissor::Remove();
        BindTextureUnit::Remove();
    }
    GlStateSpy(const GlStateSpy&) = delete;
    GlStateSpy& operator=(const GlStateSpy&) = delete;

    // The calls so far, then forgets them.
    std::vector<std::string> Take()
    {
        // Swapping empties the shared list, so two calls in a row describe two separate stretches
        // of drawing.
        std::vector<std::string> calls;
        calls.swap(SpiedGlCalls());
        return calls;
    }
    // Spells the text just as the hook writes it, so it can be looked up with Contains.
    static std::string Enabling(GLenum capability) { return "glEnable " + std::to_string(capability); }

private:
    using Enable = GlCallHook<epoxy_glEnable, GLenum>;
    using Disable = GlCallHook<epoxy_glDisable, GLenum>;
    using ColorMask = GlCallHook<epoxy_glColorMask, GLboolean, GLboolean, GLboolean, GLboolean>;
    using DepthMask = GlCallHook<epoxy_glDepthMask, GLboolean>;
    using DepthFunc = GlCallHook<epoxy_glDepthFunc, GLenum>;
    using FrontFace = GlCallHook<epoxy_glFrontFace, GLenum>;
    using CullFace = GlCallHook<epoxy_glCullFace, GLenum>;
    using Scissor = GlCallHook<epoxy_glScissor, GLint, GLint, GLsizei, GLsizei>;
    using BindTextureUnit = GlCallHook<epoxy_glBindTextureUnit, GLuint, GLuint>;
};

// The whole text must match, arguments included: glDisable with another capability does not count.
bool Contains(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Without calls the result is empty, so comparing with "" asserts silence and prints the culprits
// on failure. The last call is followed by a separator as well, which expected texts have to
// include.
std::string Joined(const std::vector<std::string>& calls)
{
    std::string text;
    for (const std::string& call : calls)
    {
        text += call + "; ";
    }
    return text;
}

// The formats must agree with the structs above field by field, since a draw is given just this
// code and a stride. The number of coordinate sets is a small count shifted into its place.
constexpr uint32_t kScreenFvf = FVF_XYZRHW | FVF_DIFFUSE;
constexpr uint32_t kScreenTexFvf = FVF_XYZRHW | FVF_DIFFUSE | (1u << FVF_TEXCOUNT_SHIFT);
constexpr uint32_t kWorldFvf = FVF_XYZ | FVF_DIFFUSE;
constexpr uint32_t kLitFvf = FVF_XYZ | FVF_NORMAL;

class RenderDeviceDrawTest : public ::testing::Test
{
protected:
    // One clip-space unit is 16 pixels, so clip x maps to pixel (x + 1) * 16.
    static constexpr int kSize = 32;

    void SetUp() override
    {
        // The order is fixed: the device is made on the context, and clearing and drawing take
        // place inside the scene. A fatal failure in any step keeps the test body from running.
        ASSERT_TRUE(m_context.CreateHeadless(kSize, kSize));
        m_device = CreateGlRenderDevice(m_context);
        ASSERT_NE(m_device, nullptr);
        ASSERT_EQ(m_device->BeginScene(), RenderResult::Ok);
        ASSERT_EQ(m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0), RenderResult::Ok);
        // Without culling the helpers' quads show whichever way their triangles run.
        m_device->SetRenderState(RenderState::CullMode, uint32_t(RenderCull::None));
    }

    void TearDown() override
    {
        // Whatever the test drew, the backend never asked GL for something it refused.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The device is null if SetUp stopped early, and a test may have closed the scene itself.
        if (m_device && m_device->IsInScene())
        {
            m_device->EndScene();
        }
    }

    // Reads a single pixel, counted from the top left. A failed read fails the test and gives 0,
    // which differs from the opaque black of a cleared target.
    uint32_t Pixel(int x, int y)
    {
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(m_context.ReadPixels(x, y, 1, 1, rgba));
        return rgba.empty() ? 0 : rgba[0];
    }

    // A screen rectangle as a strip of two triangles, all one colour.
    RenderResult DrawScreenRect(float left, float top, float right, float bottom, uint32_t color,
                                float z = 0.5f)
    {
        // A strip takes its corners in the order top left, top right, bottom left, bottom right;
        // the two triangles share the middle pair.
        const ScreenVertex quad[4] = {{left, top, z, 1.0f, color},
                                      {right, top, z, 1.0f, color},
                                      {left, bottom, z, 1.0f, color},
                                      {right, bottom, z, 1.0f, color}};
        // The format stays set afterwards, so a test that goes on to draw its own vertices has to
        // set its own format again.
        m_device->SetFvf(kScreenFvf);
        return m_device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, quad, sizeof(ScreenVertex));
    }

    // A screen rectangle textured once over (u and v from 0 to 1), all one colour.
    RenderResult DrawTexturedScreenRect(float left, float top, float right, float bottom,
                                        uint32_t color = 0xFFFFFFFFu)
    {
        // Texture coordinates follow the corners, u to the right and v downward, so the texture's
        // first row appears at the top.
        const ScreenTexVertex quad[4] = {{left, top, 0.5f, 1, color, 0, 0},
                                         {right, top, 0.5f, 1, color, 1, 0},
                                         {left, bottom, 0.5f, 1, color, 0, 1},
                                         {right, bottom, 0.5f, 1, color, 1, 1}};
        m_device->SetFvf(kScreenTexFvf);
        return m_device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]);
    }

    // A quad over the whole viewport in clip space (identity transforms), at depth z.
    RenderResult DrawWorldQuad(uint32_t color, float z)
    {
        // Clip space has y pointing up, so the corners with y = 1 come first to keep the same
        // strip order as the screen helpers.
        const WorldVertex quad[4] = {{-1.0f, 1.0f, z, color},
                                     {1.0f, 1.0f, z, color},
                                     {-1.0f, -1.0f, z, color},
                                     {1.0f, -1.0f, z, color}};
        m_device->SetFvf(kWorldFvf);
        return m_device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, quad, sizeof(WorldVertex));
    }

    // Takes the colours row by row, top row first, at least width * height of them. It returns
    // null, with the test already failed, when the device makes no texture, so callers check
    // before using it.
    std::unique_ptr<RenderTexture> MakeTexture(uint32_t width, uint32_t height,
                                               const std::vector<uint32_t>& argb)
    {
        RenderTextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.levels = 1;
        desc.format = RenderFormat::A8R8G8B8;
        std::unique_ptr<RenderTexture> texture = m_device->CreateTexture(desc);
        EXPECT_NE(texture, nullptr);
        if (!texture)
        {
            return nullptr;
        }
        RenderLockedRect rect;
        EXPECT_EQ(texture->LockRect(0, &rect, 0), RenderResult::Ok);
        for (uint32_t y = 0; y < height; ++y)
        {
            // Rows are placed by the locked rectangle's pitch, which may be larger than width * 4;
            // one single copy would then shift every row after the first.
            std::memcpy(static_cast<uint8_t*>(rect.bits) + y * rect.pitch, &argb[y * width], width * 4);
        }
        EXPECT_EQ(texture->UnlockRect(0), RenderResult::Ok);
        return texture;
    }

    // Declared before the device and therefore destroyed after it, so the context is still there
    // when the device goes.
    RenderContext m_context;
    std::unique_ptr<RenderDevice> m_device;
};

TEST_F(RenderDeviceDrawTest, ScreenSpaceRectangleCoversPixelsByTheirCentres)
{
    // The right and bottom edges are exclusive: from 8 to 24 the columns 8 to 23 are filled, from
    // 4 to 20 the rows 4 to 19. Two rectangles sharing an edge would neither overlap nor leave a
    // gap.
    ASSERT_EQ(DrawScreenRect(8.0f, 4.0f, 24.0f, 20.0f, 0xFF20C040u), RenderResult::Ok);
    // Colours arrive as bytes B, G, R, A: 0xFF20C040 is red 0x20, green 0xC0, blue 0x40.
    const uint32_t inside = Rgba(0x20, 0xC0, 0x40);
    const uint32_t outside = Rgba(0, 0, 0);
    struct Case
    {
        int x, y;
        uint32_t expected;
    };
    // The first two points are the extreme corners inside; the last four each step just over one
    // edge.
    const Case cases[] = {
        {8, 4, inside},  {23, 19, inside},  {16, 12, inside},  {7, 4, outside},
        {8, 3, outside}, {24, 19, outside}, {23, 20, outside},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Pixel(c.x, c.y), c.expected) << c.x << "," << c.y;
    }
}

TEST_F(RenderDeviceDrawTest, CullModesFollowScreenWinding)
{
    // On screen (y down): the first triangle runs clockwise, the second counter-clockwise.
    const ScreenVertex clockwise[3] = {
        {2, 2, 0.5f, 1, 0xFFFF0000u}, {14, 2, 0.5f, 1, 0xFFFF0000u}, {2, 14, 0.5f, 1, 0xFFFF0000u}};
    // The same shape moved right by 16 with its last two corners exchanged, which turns the
    // winding round.
    const ScreenVertex counter[3] = {
        {18, 2, 0.5f, 1, 0xFF00FF00u}, {18, 14, 0.5f, 1, 0xFF00FF00u}, {30, 2, 0.5f, 1, 0xFF00FF00u}};
    struct Case
    {
        RenderCull cull;
        bool clockwiseDrawn;
        bool counterDrawn;
    };
    // A cull mode names the winding that is dropped, so CounterClockwise leaves the clockwise
    // triangle standing.
    const Case cases[] = {
        {RenderCull::None, true, true},
        {RenderCull::CounterClockwise, true, false},
        {RenderCull::Clockwise, false, true},
    };
    m_device->SetFvf(kScreenFvf);
    for (const Case& c : cases)
    {
        m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        m_device->SetRenderState(RenderState::CullMode, uint32_t(c.cull));
        ASSERT_EQ(
            m_device->DrawPrimitiveUP(RenderPrimitive::TriangleList, 1, clockwise, sizeof(ScreenVertex)),
            RenderResult::Ok);
        ASSERT_EQ(m_device->DrawPrimitiveUP(RenderPrimitive::TriangleList, 1, counter, sizeof(ScreenVertex)),
                  RenderResult::Ok);
        // The two points lie well inside their triangles, so a wrong answer can come from culling
        // alone and not from edge rules.
        EXPECT_EQ(Pixel(4, 4), c.clockwiseDrawn ? Rgba(255, 0, 0) : Rgba(0, 0, 0)) << uint32_t(c.cull);
        EXPECT_EQ(Pixel(20, 4), c.counterDrawn ? Rgba(0, 255, 0) : Rgba(0, 0, 0)) << uint32_t(c.cull);
    }
}

TEST_F(RenderDeviceDrawTest, TexturedQuadShowsTexelsOneToOneWithDefaultStages)
{
    std::vector<uint32_t> texels(16);
    for (uint32_t i = 0; i < 16; ++i)
    {
        // Every texel is different, so a flipped, shifted or channel-swapped picture cannot pass:
        // texel 3 is red 48, green 207, blue 15.
        texels[i] = 0xFF000000u | (i * 16u << 16) | ((255u - i * 16u) << 8) | (i * 5u);
    }
    // Four texels over four pixels: pixel 4 reads u = 0, pixel 5 reads 0.25 and so on, each
    // falling to its own texel under point filtering.
    std::unique_ptr<RenderTexture> texture = MakeTexture(4, 4, texels);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(m_device->SetTexture(0, texture.get()), RenderResult::Ok);
    // The default stage 0 modulates the texture by the diffuse colour (white here) and takes
    // the texture's alpha.
    ASSERT_EQ(DrawTexturedScreenRect(4, 4, 8, 8), RenderResult::Ok);
    std::vector<uint32_t> rgba;
    ASSERT_TRUE(m_context.ReadPixels(4, 4, 4, 4, rgba));
    for (uint32_t i = 0; i < 16; ++i)
    {
        uint32_t argb = texels[i];
        // Both words are taken apart channel by channel because red and blue sit in opposite
        // places in them.
        EXPECT_EQ(rgba[i], Rgba((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24)) << i;
    }
    // The device's sampler objects do not outlive its draws: GL drawn beside the device
    // samples textures with their own parameters.
    GLint sampler = -1;
    // The sampler query answers for the active unit, so unit 0 is made active first. Starting from
    // -1, a query that wrote nothing would fail as well.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    EXPECT_EQ(sampler, 0);
}

// The same quad drawn again after one change each: a sampler state, an alias's texture, a
// texture made anew, and one texture read by two stages with different filters. Every draw
// shows the change, and an unchanged draw shows what the one before it showed.
TEST_F(RenderDeviceDrawTest, StageTexturesFollowEveryChangeBetweenOtherwiseSameDraws)
{
    // Two texels, dark left and light right, over eight pixels whose centres read u = x / 8:
    // point filtering shows 0 then 255 at pixels 3 and 4, linear filtering 64 and 128.
    auto makePair = [&](uint32_t left, uint32_t right) { return MakeTexture(2, 1, {left, right}); };
    auto draw = [&] { EXPECT_EQ(DrawTexturedScreenRect(0, 0, 8, 1), RenderResult::Ok); };
    // Pixels 3 and 4 as red and blue.
    auto sample = [&]
    {
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(m_context.ReadPixels(3, 0, 2, 1, rgba));
        // Keeps the indexing below in bounds even if the read failed and returned nothing.
        rgba.resize(2);
        return std::vector<int>{int(rgba[0] & 0xFF), int((rgba[0] >> 16) & 0xFF), int(rgba[1] & 0xFF),
                                int((rgba[1] >> 16) & 0xFF)};
    };
    auto near = [](const std::vector<int>& got, const std::vector<int>& want) -> ::testing::AssertionResult
    {
        // Two steps of slack, since filter weights are computed with limited precision and need
        // not give exactly 64 or 128.
        for (size_t i = 0; i < want.size(); ++i)
        {
            if (std::abs(got[i] - want[i]) > 2)
                return ::testing::AssertionFailure() << "read " << got[0] << " " << got[1] << " " << got[2]
                                                     << " " << got[3];
        }
        return ::testing::AssertionSuccess();
    };
    // Sets both filters, so the test does not depend on whether the texture counts as enlarged or
    // reduced.
    auto setFilter = [&](uint32_t stage, RenderTextureFilter filter)
    {
        m_device->SetSamplerState(stage, RenderSamplerState::MagFilter, uint32_t(filter));
        m_device->SetSamplerState(stage, RenderSamplerState::MinFilter, uint32_t(filter));
    };
    const std::vector<int> point = {0, 0, 255, 255};
    // The texel centres are at u 0.25 and 0.75. Pixel 3 reads 3/8, a quarter of the way between
    // them, so 64; pixel 4 reads 4/8, half way, so 128. The values are red and blue of pixel 3,
    // then of pixel 4.
    const std::vector<int> linear = {64, 64, 128, 128};

    std::unique_ptr<RenderTexture> grey = makePair(0xFF000000u, 0xFFFFFFFFu);
    ASSERT_NE(grey, nullptr);
    ASSERT_EQ(m_device->SetTexture(0, grey.get()), RenderResult::Ok);
    draw();
    EXPECT_TRUE(near(sample(), point));
    // A second draw with nothing changed must still have its texture and filter, even if the
    // device sends nothing for it.
    draw();
    EXPECT_TRUE(near(sample(), point));
    // The texture pointer is the same as before; a device that looked for changes in the pointer
    // alone would go on filtering by point.
    setFilter(0, RenderTextureFilter::Linear);
    draw();
    EXPECT_TRUE(near(sample(), linear)) << "a sampler state changed alone";
    setFilter(0, RenderTextureFilter::Point);
    draw();
    EXPECT_TRUE(near(sample(), point)) << "the sampler state set back";

    // An alias draws whatever its slot holds at the time of the draw.
    std::unique_ptr<RenderTexture> slot = makePair(0xFFFF0000u, 0xFFFF0000u);
    // The alias refers to the unique_ptr variable itself and not to the texture in it, so the
    // variable has to outlive the alias.
    RenderTextureAlias alias(*m_device, slot);
    ASSERT_EQ(m_device->SetTexture(0, &alias), RenderResult::Ok);
    draw();
    EXPECT_TRUE(near(sample(), {255, 0, 255, 0})) << "the alias's first texture";
    // Made before the swap, so no texture dies between the two draws.
    std::unique_ptr<RenderTexture> blue = makePair(0xFF0000FFu, 0xFF0000FFu);
    draw();
    EXPECT_TRUE(near(sample(), {255, 0, 255, 0}));
    // SetTexture is not called again: the device has to find out by itself, at the draw, that the
    // slot now holds something else. The red texture lives on in the other pointer.
    slot.swap(blue);
    draw();
    EXPECT_TRUE(near(sample(), {0, 255, 0, 255})) << "the alias's slot holds another texture";
    // The new texture is made before the assignment destroys the old one, so here the two are
    // alive together for a moment.
    slot = makePair(0xFFFF0000u, 0xFFFF0000u);
    draw();
    EXPECT_TRUE(near(sample(), {255, 0, 255, 0})) << "the alias's slot holds a texture made anew";

    // A texture made anew after the last one died, possibly at the same address and name.
    ASSERT_EQ(m_device->SetTexture(0, grey.get()), RenderResult::Ok);
    draw();
    EXPECT_TRUE(near(sample(), point));
    // Here the old texture dies first, so the new one may get its address. A device that
    // recognised textures by address could take it for the old one and show dark on the left.
    grey.reset();
    grey = makePair(0xFFFFFFFFu, 0xFF000000u);
    ASSERT_EQ(m_device->SetTexture(0, grey.get()), RenderResult::Ok);
    draw();
    EXPECT_TRUE(near(sample(), {255, 255, 0, 0})) << "a texture made anew";

    // One texture on two stages, read point-filtered by stage 0 and linearly by stage 1 and
    // the two added: the second stage reads through a sampler object for each draw alone.
    m_device->SetTexture(1, grey.get());
    // Stage 1 would by default read coordinate set 1, and these vertices carry set 0 alone.
    m_device->SetTextureStageState(1, RenderTextureStageState::TexCoordIndex, 0);
    m_device->SetTextureStageState(1, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Add));
    m_device->SetTextureStageState(1, RenderTextureStageState::ColorArg1, TA_TEXTURE);
    m_device->SetTextureStageState(1, RenderTextureStageState::ColorArg2, TA_CURRENT);
    setFilter(1, RenderTextureFilter::Linear);
    // The texels now run from light to dark. Pixel 3 adds 255 and about 191, which saturates at
    // 255; pixel 4 adds 0 from the point filter and 128 from the linear one.
    const std::vector<int> both = {255, 255, 128, 128};
    draw();
    EXPECT_TRUE(near(sample(), both)) << "point-filtered light plus linear light, then linear dark";
    draw();
    EXPECT_TRUE(near(sample(), both)) << "the same draw again";
    GLint sampler = -1;
    // Unit 1 is looked at this time, and the active unit is put back to 0 so that later GL calls
    // find it where they expect it.
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(sampler, 0);
    m_device->SetTexture(1, nullptr);
    m_device->SetTextureStageState(1, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Disable));
}

TEST_F(RenderDeviceDrawTest, StageOperationsCombineTextureDiffuseAndFactor)
{
    // A single texel makes the coordinates irrelevant, which is why the plain screen rectangle,
    // whose vertices have none, can be used.
    std::unique_ptr<RenderTexture> texture = MakeTexture(1, 1, {0x80C86432u}); // a 128, rgb 200 100 50
    ASSERT_NE(texture, nullptr);
    m_device->SetTexture(0, texture.get());
    // Alpha 0x40, red 0x20, green 0x60, blue 0x80: four different values, so a mixed-up channel
    // shows.
    m_device->SetRenderState(RenderState::TextureFactor, 0x40206080u);
    const uint32_t diffuse = 0xFF80FF40u; // rgb 128 255 64
    struct Case
    {
        const char* name;
        RenderTextureOp colorOp;
        uint32_t arg1;
        uint32_t arg2;
        RenderTextureOp alphaOp;
        uint32_t expected;
    };
    // Modulate multiplies as fractions: 200 * 128 / 255 = 100, 100 * 255 / 255 = 100, 50 * 64 /
    // 255 = 12.5. Add gives 328 and 355, held at 255, and 114. Subtract gives 72, then two
    // negatives held at 0. Complement is 255 minus the texel. Blending takes 128/255 of the texel
    // and the rest of the diffuse: 200 * 0.502 + 128 * 0.498 = 164.
    const Case cases[] = {
        {"modulate", RenderTextureOp::Modulate, TA_TEXTURE, TA_DIFFUSE, RenderTextureOp::SelectArg1,
         Rgba(100, 100, 13, 128)},
        {"add saturates", RenderTextureOp::Add, TA_TEXTURE, TA_DIFFUSE, RenderTextureOp::Modulate,
         Rgba(255, 255, 114, 128)},
        {"select factor", RenderTextureOp::SelectArg1, TA_TFACTOR, TA_DIFFUSE, RenderTextureOp::SelectArg1,
         Rgba(0x20, 0x60, 0x80, 0x80)},
        {"complement", RenderTextureOp::SelectArg1, TA_TEXTURE | TA_COMPLEMENT, TA_DIFFUSE,
         RenderTextureOp::SelectArg2, Rgba(55, 155, 205, 255)},
        {"alpha replicate", RenderTextureOp::SelectArg1, TA_TEXTURE | TA_ALPHAREPLICATE, TA_DIFFUSE,
         RenderTextureOp::SelectArg1, Rgba(128, 128, 128, 128)},
        {"subtract", RenderTextureOp::Subtract, TA_TEXTURE, TA_DIFFUSE, RenderTextureOp::SelectArg1,
         Rgba(72, 0, 0, 128)},
        {"blend by texture alpha", RenderTextureOp::BlendTextureAlpha, TA_TEXTURE, TA_DIFFUSE,
         RenderTextureOp::SelectArg1, Rgba(164, 177, 57, 128)},
    };
    for (const Case& c : cases)
    {
        // All six states are set for every row, so a row does not depend on what the one before it
        // left behind.
        m_device->SetTextureStageState(0, RenderTextureStageState::ColorOp, uint32_t(c.colorOp));
        m_device->SetTextureStageState(0, RenderTextureStageState::ColorArg1, c.arg1);
        m_device->SetTextureStageState(0, RenderTextureStageState::ColorArg2, c.arg2);
        m_device->SetTextureStageState(0, RenderTextureStageState::AlphaOp, uint32_t(c.alphaOp));
        m_device->SetTextureStageState(0, RenderTextureStageState::AlphaArg1, TA_TEXTURE);
        m_device->SetTextureStageState(0, RenderTextureStageState::AlphaArg2, TA_DIFFUSE);
        ASSERT_EQ(DrawScreenRect(0, 0, 4, 4, diffuse), RenderResult::Ok) << c.name;
        // One step of slack, needed for results such as 12.5 that may round either way.
        EXPECT_TRUE(Near(Pixel(1, 1), c.expected)) << c.name;
    }

    // A second stage works on the first one's result; a disabled stage ends the chain.
    m_device->SetTextureStageState(0, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Modulate));
    m_device->SetTextureStageState(0, RenderTextureStageState::ColorArg1, TA_TEXTURE);
    m_device->SetTextureStageState(0, RenderTextureStageState::ColorArg2, TA_DIFFUSE);
    // Stage 1 takes the result of stage 0, about (100, 100, 13), multiplies it by the factor and
    // doubles it, while its alpha comes straight from the factor.
    m_device->SetTextureStageState(1, RenderTextureStageState::ColorOp,
                                   uint32_t(RenderTextureOp::Modulate2x));
    m_device->SetTextureStageState(1, RenderTextureStageState::ColorArg1, TA_CURRENT);
    m_device->SetTextureStageState(1, RenderTextureStageState::ColorArg2, TA_TFACTOR);
    m_device->SetTextureStageState(1, RenderTextureStageState::AlphaOp,
                                   uint32_t(RenderTextureOp::SelectArg1));
    m_device->SetTextureStageState(1, RenderTextureStageState::AlphaArg1, TA_TFACTOR);
    // Stage 3 is set up to replace everything with the factor colour (32, 96, 128), so it would be
    // plain to see if the disabled stage 2 did not end the chain.
    m_device->SetTextureStageState(2, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Disable));
    m_device->SetTextureStageState(3, RenderTextureStageState::ColorOp,
                                   uint32_t(RenderTextureOp::SelectArg1));
    m_device->SetTextureStageState(3, RenderTextureStageState::ColorArg1, TA_TFACTOR);
    ASSERT_EQ(DrawScreenRect(0, 0, 4, 4, diffuse), RenderResult::Ok);
    // 100 * 2 * 0x20 / 255, 100 * 2 * 0x60 / 255, 13 * 2 * 0x80 / 255; alpha the factor's.
    EXPECT_TRUE(Near(Pixel(1, 1), Rgba(25, 75, 13, 0x40)));
}

TEST_F(RenderDeviceDrawTest, TextureTransformMovesTwoDimensionalCoordinatesByTheThirdRow)
{
    std::vector<uint32_t> texels = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    std::unique_ptr<RenderTexture> texture = MakeTexture(4, 1, texels);
    ASSERT_NE(texture, nullptr);
    m_device->SetTexture(0, texture.get());
    // Vectors are rows multiplied from the left, so the third row is what the constant 1 in third
    // place picks up.
    RenderMatrix shift = IdentityRenderMatrix();
    shift.m[2][0] = 0.25f; // u + 0.25: a 2D set is (u, v, 1, 0) to the matrix
    m_device->SetTransform(RenderTransform::Texture0, shift);
    m_device->SetTextureStageState(0, RenderTextureStageState::TextureTransformFlags, TTFF_COUNT2);
    // Pre-transformed vertices never have their coordinates transformed, so draw in clip space.
    struct Vertex
    {
        float x, y, z;
        float u, v;
    };
    const float left = -1.0f;
    // Four pixels wide: 4 / 32 of the viewport is 0.25 in clip space, so x runs from -1 to -0.75.
    // The bottom edge is 2 / 32 below the top, one row of pixels.
    const float right = -1.0f + 2.0f * 4.0f / float(kSize);
    const float top = 1.0f;
    const float bottom = 1.0f - 2.0f / float(kSize);
    const Vertex quad[4] = {{left, top, 0.5f, 0, 0},
                            {right, top, 0.5f, 1, 0},
                            {left, bottom, 0.5f, 0, 1},
                            {right, bottom, 0.5f, 1, 1}};
    // The vertices have no normals to light by. They have no colour either, and the diffuse then
    // counts as white, so the texels show unchanged.
    m_device->SetRenderState(RenderState::Lighting, 0);
    m_device->SetFvf(FVF_XYZ | (1u << FVF_TEXCOUNT_SHIFT));
    struct Case
    {
        RenderTextureAddress address;
        uint32_t lastPixel;
    };
    // The pixels read u 0, 0.25, 0.5 and 0.75, moved by 0.25 to 0.25, 0.5, 0.75 and 1. The last is
    // where the address modes part: wrapping goes back to the red first texel, clamping stays on
    // the white last one.
    const Case cases[] = {{RenderTextureAddress::Wrap, Rgba(255, 0, 0)},
                          {RenderTextureAddress::Clamp, Rgba(255, 255, 255)}};
    for (const Case& c : cases)
    {
        m_device->SetSamplerState(0, RenderSamplerState::AddressU, uint32_t(c.address));
        ASSERT_EQ(m_device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]),
                  RenderResult::Ok);
        EXPECT_EQ(Pixel(0, 0), Rgba(0, 255, 0)) << uint32_t(c.address);
        EXPECT_EQ(Pixel(1, 0), Rgba(0, 0, 255)) << uint32_t(c.address);
        EXPECT_EQ(Pixel(2, 0), Rgba(255, 255, 255)) << uint32_t(c.address);
        EXPECT_EQ(Pixel(3, 0), c.lastPixel) << uint32_t(c.address);
    }
}

TEST_F(RenderDeviceDrawTest, AlphaTestComparesTheFinalAlphaWithTheReference)
{
    // Stage 0 off: the diffuse colour, alpha included, is what reaches the tests.
    m_device->SetTextureStageState(0, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Disable));
    m_device->SetRenderState(RenderState::AlphaTestEnable, 1);
    // The reference is a plain 0..255 value, compared with the alpha byte of the colour.
    m_device->SetRenderState(RenderState::AlphaRef, 0x80);
    struct Case
    {
        RenderCompare func;
        uint32_t alpha;
        bool drawn;
    };
    // Strict and inclusive comparisons are told apart at equality: alpha 0x80 fails Greater but
    // passes GreaterEqual.
    const Case cases[] = {
        {RenderCompare::Greater, 0x81, true},      {RenderCompare::Greater, 0x80, false},
        {RenderCompare::GreaterEqual, 0x80, true}, {RenderCompare::Less, 0x40, true},
        {RenderCompare::Less, 0xC0, false},        {RenderCompare::Equal, 0x80, true},
        {RenderCompare::NotEqual, 0x80, false},    {RenderCompare::Never, 0xFF, false},
        {RenderCompare::Always, 0x00, true},
    };
    for (const Case& c : cases)
    {
        m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        m_device->SetRenderState(RenderState::AlphaFunc, uint32_t(c.func));
        // The colour is white whatever the alpha, and blending is off, so a pixel that passes
        // turns white even with alpha 0.
        ASSERT_EQ(DrawScreenRect(0, 0, 8, 8, (c.alpha << 24) | 0x00FFFFFFu), RenderResult::Ok);
        // The alpha byte is masked off because the cleared pixel has alpha 255 and would look
        // drawn.
        EXPECT_EQ((Pixel(2, 2) & 0xFFFFFF) != 0, c.drawn) << uint32_t(c.func) << " alpha " << c.alpha;
    }
    // With the test off every pixel is written, whatever the function says.
    m_device->SetRenderState(RenderState::AlphaTestEnable, 0);
    m_device->SetRenderState(RenderState::AlphaFunc, uint32_t(RenderCompare::Never));
    ASSERT_EQ(DrawScreenRect(0, 0, 8, 8, 0x00FF0000u), RenderResult::Ok);
    // Device red is at bit 16, read-back red at bit 0. The alpha of 0 is left out of the
    // comparison.
    EXPECT_EQ(Pixel(2, 2) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(RenderDeviceDrawTest, BlendFactorsAndOperations)
{
    // With source alpha 128/255 the usual blend gives red 255 * 0.502 = 128, green 64 * 0.502 +
    // 100 * 0.498 = 82, blue 200 * 0.498 = 100. BothSrcAlpha must give the same although its row
    // asks for Zero as destination, so it overrides that factor. Reverse subtract is destination
    // minus source: 0 - 255 is held at 0, 100 - 64 = 36, and 200 stays.
    struct Case
    {
        const char* name;
        RenderBlend source;
        RenderBlend destination;
        RenderBlendOp op;
        uint32_t expected;
    };
    // Drawn: red 255, green 64, alpha 0x80 over blue 200, green 100.
    const Case cases[] = {
        {"alpha", RenderBlend::SrcAlpha, RenderBlend::InvSrcAlpha, RenderBlendOp::Add, Rgba(128, 82, 100)},
        {"additive", RenderBlend::One, RenderBlend::One, RenderBlendOp::Add, Rgba(255, 164, 200)},
        {"both source alpha", RenderBlend::BothSrcAlpha, RenderBlend::Zero, RenderBlendOp::Add,
         Rgba(128, 82, 100)},
        {"multiply", RenderBlend::Zero, RenderBlend::SrcColor, RenderBlendOp::Add, Rgba(0, 25, 0)},
        {"reverse subtract", RenderBlend::One, RenderBlend::One, RenderBlendOp::RevSubtract,
         Rgba(0, 36, 200)},
        {"maximum", RenderBlend::One, RenderBlend::One, RenderBlendOp::Max, Rgba(255, 100, 200)},
        {"blend factor", RenderBlend::BlendFactor, RenderBlend::InvBlendFactor, RenderBlendOp::Add,
         Rgba(64, 91, 150)},
    };
    // The constant is 64/255, about a quarter: green becomes 64 * 0.251 + 100 * 0.749 = 91. The
    // rows that do not name the blend factor are not affected by it.
    m_device->SetRenderState(RenderState::BlendFactor, 0xFF404040u);
    m_device->SetTextureStageState(0, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Disable));
    m_device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    for (const Case& c : cases)
    {
        // Puts the known destination back, green 100 and blue 200, since each row blends over what
        // is there.
        m_device->Clear(CLEAR_TARGET, 0xFF0064C8u, 1.0f, 0);
        m_device->SetRenderState(RenderState::SrcBlend, uint32_t(c.source));
        m_device->SetRenderState(RenderState::DestBlend, uint32_t(c.destination));
        m_device->SetRenderState(RenderState::BlendOp, uint32_t(c.op));
        ASSERT_EQ(DrawScreenRect(0, 0, 8, 8, 0x80FF4000u), RenderResult::Ok);
        // Alpha is blended as well and differs by row; setting it to 255 leaves just the colours
        // to compare.
        EXPECT_TRUE(Near(Pixel(2, 2) | 0xFF000000u, c.expected)) << c.name;
    }
    // Blending off writes the source as it is.
    m_device->SetRenderState(RenderState::AlphaBlendEnable, 0);
    // The last row's factors and operation are still set, so an unchanged colour and alpha here
    // show that the switch alone decides.
    ASSERT_EQ(DrawScreenRect(0, 0, 8, 8, 0x80FF4000u), RenderResult::Ok);
    EXPECT_EQ(Pixel(2, 2), Rgba(255, 64, 0, 0x80));
}

TEST_F(RenderDeviceDrawTest, DepthTestAndDepthWrite)
{
    // The surface is made by the device but owned by the test, and has to stay alive while it is
    // set.
    std::unique_ptr<RenderSurface> depth =
        m_device->CreateDepthStencilSurface(kSize, kSize, RenderFormat::D24S8);
    ASSERT_NE(depth, nullptr);
    m_device->SetDepthStencilSurface(depth.get());
    m_device->SetRenderState(RenderState::ZEnable, 1);
    // The clear comes after the surface is set, since it is this surface's depth that must start
    // at 1.
    m_device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(DrawScreenRect(0, 0, 16, 16, 0xFFFF0000u, 0.5f), RenderResult::Ok);
    ASSERT_EQ(DrawScreenRect(0, 0, 16, 16, 0xFF00FF00u, 0.7f), RenderResult::Ok); // behind: hidden
    EXPECT_EQ(Pixel(4, 4), Rgba(255, 0, 0));
    ASSERT_EQ(DrawScreenRect(0, 0, 8, 8, 0xFF0000FFu, 0.3f), RenderResult::Ok); // in front
    EXPECT_EQ(Pixel(4, 4), Rgba(0, 0, 255));
    EXPECT_EQ(Pixel(12, 12), Rgba(255, 0, 0));

    // Without depth writes a nearer draw shows but leaves the depth as it was.
    m_device->SetRenderState(RenderState::ZWriteEnable, 0);
    // Yellow passes at 0.1, but the stored depth stays at red's 0.5. So cyan at 0.4 passes next;
    // had 0.1 been written, it would have been hidden.
    ASSERT_EQ(DrawScreenRect(8, 8, 16, 16, 0xFFFFFF00u, 0.1f), RenderResult::Ok);
    m_device->SetRenderState(RenderState::ZWriteEnable, 1);
    ASSERT_EQ(DrawScreenRect(8, 8, 16, 16, 0xFF00FFFFu, 0.4f), RenderResult::Ok);
    EXPECT_EQ(Pixel(12, 12), Rgba(0, 255, 255));

    // Greater passes only behind what is there; with the test off everything passes.
    m_device->SetRenderState(RenderState::ZFunc, uint32_t(RenderCompare::Greater));
    ASSERT_EQ(DrawScreenRect(0, 0, 16, 16, 0xFFFFFFFFu, 0.35f), RenderResult::Ok);
    EXPECT_EQ(Pixel(4, 4), Rgba(255, 255, 255)); // 0.35 is behind 0.3
    EXPECT_EQ(Pixel(12, 12), Rgba(0, 255, 255)); // but not behind 0.4
    m_device->SetRenderState(RenderState::ZEnable, 0);
    ASSERT_EQ(DrawScreenRect(0, 0, 16, 16, 0xFF808080u, 0.9f), RenderResult::Ok);
    EXPECT_EQ(Pixel(12, 12), Rgba(128, 128, 128));
}

TEST_F(RenderDeviceDrawTest, StencilMasksAndColourWrites)
{
    std::unique_ptr<RenderSurface> depth =
        m_device->CreateDepthStencilSurface(kSize, kSize, RenderFormat::D24S8);
    ASSERT_NE(depth, nullptr);
    m_device->SetDepthStencilSurface(depth.get());
    // Stencil values start at 0, so a mark of 1 can be told from what was not drawn on.
    m_device->Clear(CLEAR_TARGET | CLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    // Mark a square in the stencil without touching the colours.
    m_device->SetRenderState(RenderState::StencilEnable, 1);
    m_device->SetRenderState(RenderState::StencilFunc, uint32_t(RenderCompare::Always));
    // Every pixel that passes gets the reference value, set to 1 on the next line.
    m_device->SetRenderState(RenderState::StencilPass, uint32_t(RenderStencilOp::Replace));
    m_device->SetRenderState(RenderState::StencilRef, 1);
    m_device->SetRenderState(RenderState::ColorWriteEnable, 0);
    ASSERT_EQ(DrawScreenRect(4, 4, 12, 12, 0xFFFFFFFFu), RenderResult::Ok);
    EXPECT_EQ(Pixel(8, 8), Rgba(0, 0, 0));
    // Only inside the mark, and only the red channel.
    m_device->SetRenderState(RenderState::StencilFunc, uint32_t(RenderCompare::Equal));
    // Keep leaves the mark as it is during the second draw, which is meant to read it and not
    // change it.
    m_device->SetRenderState(RenderState::StencilPass, uint32_t(RenderStencilOp::Keep));
    // A white draw with red alone enabled leaves green and blue at 0 and alpha at the clear's 255.
    m_device->SetRenderState(RenderState::ColorWriteEnable, COLORWRITE_RED);
    ASSERT_EQ(DrawScreenRect(0, 0, 32, 32, 0xFFFFFFFFu), RenderResult::Ok);
    EXPECT_EQ(Pixel(8, 8), Rgba(255, 0, 0));
    EXPECT_EQ(Pixel(20, 20), Rgba(0, 0, 0));
    // With the stencil test off the mark no longer matters.
    m_device->SetRenderState(RenderState::StencilEnable, 0);
    // All four channels are writable again; with red alone the green rectangle below would not
    // show.
    m_device->SetRenderState(RenderState::ColorWriteEnable, 0xF);
    ASSERT_EQ(DrawScreenRect(0, 0, 32, 32, 0xFF00FF00u), RenderResult::Ok);
    EXPECT_EQ(Pixel(20, 20), Rgba(0, 255, 0));
}

TEST_F(RenderDeviceDrawTest, SecondCoordinateSetAndSpecularColour)
{
    // The field order follows the format: diffuse before specular, then the coordinate sets in
    // order, 40 bytes in all.
    struct Vertex
    {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
        float u0, v0, u1, v1;
    };
    // Left dark red, right dark green, both at 0x40 to leave room for the specular colour to be
    // added without saturating.
    std::vector<uint32_t> texels = {0xFF400000u, 0xFF004000u};
    std::unique_ptr<RenderTexture> texture = MakeTexture(2, 1, texels);
    ASSERT_NE(texture, nullptr);
    m_device->SetTexture(0, texture.get());
    // Set 0 would show the left texel, set 1 shows the right one.
    const Vertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0xFF000020u, 0, 0, 0.5f, 0},
                            {8, 0, 0.5f, 1, 0xFFFFFFFFu, 0xFF000020u, 0.5f, 0, 1, 0},
                            {0, 8, 0.5f, 1, 0xFFFFFFFFu, 0xFF000020u, 0, 1, 0.5f, 1},
                            {8, 8, 0.5f, 1, 0xFFFFFFFFu, 0xFF000020u, 0.5f, 1, 1, 1}};
    m_device->SetFvf(FVF_XYZRHW | FVF_DIFFUSE | FVF_SPECULAR | (2u << FVF_TEXCOUNT_SHIFT));
    // Stage 0 is pointed at the second coordinate pair, whose u runs from 0.5 to 1, the right half
    // of the texture.
    m_device->SetTextureStageState(0, RenderTextureStageState::TexCoordIndex, 1);
    struct Case
    {
        bool specular;
        uint32_t expected;
    };
    // The specular colour is added after texturing: green 0x40 stays and 0x20 of blue comes on
    // top. Were it multiplied with the texel, no blue would appear.
    for (const Case& c : {Case{false, Rgba(0, 0x40, 0)}, Case{true, Rgba(0, 0x40, 0x20)}})
    {
        m_device->SetRenderState(RenderState::SpecularEnable, c.specular ? 1 : 0);
        ASSERT_EQ(m_device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]),
                  RenderResult::Ok);
        EXPECT_EQ(Pixel(2, 2), c.expected) << c.specular;
    }
}

TEST_F(RenderDeviceDrawTest, PerspectiveProjectionPlacesAndDepthsLikeTheEngineMatrices)
{
    // A right-handed off-centre perspective (l -1, r 1, b -1, t 1, near 1, far 10), rows as
    // the engine builds them; the camera looks down -z.
    RenderMatrix projection = {};
    // Points are row vectors, so the -1 in m[2][3] puts -z into w: a point at z -2 gets w 2, and
    // its x and y are halved on the way to the screen.
    projection.m[0][0] = 1.0f;
    projection.m[1][1] = 1.0f;
    projection.m[2][2] = 10.0f / (1.0f - 10.0f);
    projection.m[2][3] = -1.0f;
    projection.m[3][2] = 1.0f * 10.0f / (1.0f - 10.0f);
    m_device->SetTransform(RenderTransform::Projection, projection);
    m_device->SetRenderState(RenderState::Lighting, 0);
    std::unique_ptr<RenderSurface> depth =
        m_device->CreateDepthStencilSurface(kSize, kSize, RenderFormat::D24S8);
    ASSERT_NE(depth, nullptr);
    m_device->SetDepthStencilSurface(depth.get());
    m_device->SetRenderState(RenderState::ZEnable, 1);
    // The square (-0.5..0.5)^2 at z -2 lands on x and y 0.25 of the way out: pixels 12-19,
    // at depth (2 * 10/9 - 10/9) / 2 = 0.5556.
    const WorldVertex square[4] = {{-0.5f, 0.5f, -2.0f, 0xFFFF0000u},
                                   {0.5f, 0.5f, -2.0f, 0xFFFF0000u},
                                   {-0.5f, -0.5f, -2.0f, 0xFFFF0000u},
                                   {0.5f, -0.5f, -2.0f, 0xFFFF0000u}};
    struct Case
    {
        float wallDepth;
        bool squareShows;
    };
    // The two wall depths lie closely on either side of 0.5556, so the square must be hidden by
    // the first and show before the second. A small error in the depth mapping would turn one of
    // them round.
    for (const Case& c : {Case{0.55f, false}, Case{0.56f, true}})
    {
        m_device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(DrawScreenRect(0, 0, 32, 32, 0xFF0000FFu, c.wallDepth), RenderResult::Ok);
        // Drawing the wall set the screen format, so the world format has to be chosen again each
        // time round.
        m_device->SetFvf(kWorldFvf);
        ASSERT_EQ(m_device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, square, sizeof square[0]),
                  RenderResult::Ok);
        const uint32_t shown = c.squareShows ? Rgba(255, 0, 0) : Rgba(0, 0, 255);
        // Pixels 12 and 19 are the outermost that belong to the square; 11 and 20 lie just beyond
        // it, which fixes its size to the pixel.
        EXPECT_EQ(Pixel(12, 12), shown) << c.wallDepth;
        EXPECT_EQ(Pixel(19, 19), shown) << c.wallDepth;
        EXPECT_EQ(Pixel(11, 16), Rgba(0, 0, 255)) << c.wallDepth;
        EXPECT_EQ(Pixel(16, 20), Rgba(0, 0, 255)) << c.wallDepth;
    }
}

TEST_F(RenderDeviceDrawTest, FillModeShadeModeAndDepthBias)
{
    // Wireframe draws the edges only.
    m_device->SetRenderState(RenderState::FillMode, uint32_t(RenderFillMode::Wireframe));
    ASSERT_EQ(DrawScreenRect(4, 4, 28, 28, 0xFFFFFFFFu), RenderResult::Ok);
    // The strip's diagonal runs where x + y = 32 and is drawn as well; this point, at 26, is clear
    // of it and of the outline.
    EXPECT_EQ(Pixel(16, 10), Rgba(0, 0, 0));
    EXPECT_EQ(Pixel(4, 10), Rgba(255, 255, 255));
    m_device->SetRenderState(RenderState::FillMode, uint32_t(RenderFillMode::Solid));

    // Flat shading colours a triangle by its first vertex; Gouraud blends.
    const ScreenVertex triangle[3] = {
        {0, 0, 0.5f, 1, 0xFFFF0000u}, {32, 0, 0.5f, 1, 0xFF00FF00u}, {0, 32, 0.5f, 1, 0xFF0000FFu}};
    m_device->SetFvf(kScreenFvf);
    // Value 1 is flat shading, 2 further down is Gouraud.
    m_device->SetRenderState(RenderState::ShadeMode, 1);
    ASSERT_EQ(m_device->DrawPrimitiveUP(RenderPrimitive::TriangleList, 1, triangle, sizeof triangle[0]),
              RenderResult::Ok);
    // GL by default takes a flat colour from the last vertex, which would be blue here, so this
    // checks that the device follows the first-vertex rule instead.
    EXPECT_EQ(Pixel(10, 10), Rgba(255, 0, 0));
    m_device->SetRenderState(RenderState::ShadeMode, 2);
    ASSERT_EQ(m_device->DrawPrimitiveUP(RenderPrimitive::TriangleList, 1, triangle, sizeof triangle[0]),
              RenderResult::Ok);
    // The point lies 10/32 of the way toward both the green and the blue corner, about 80 of each,
    // so 50 is a generous lower limit.
    uint32_t blended = Pixel(10, 10);
    EXPECT_GT((blended >> 8) & 0xFF, 50u);
    EXPECT_GT((blended >> 16) & 0xFF, 50u);

    // A nearer bias lets the same depth pass a Less test a second time.
    std::unique_ptr<RenderSurface> depth =
        m_device->CreateDepthStencilSurface(kSize, kSize, RenderFormat::D24S8);
    ASSERT_NE(depth, nullptr);
    m_device->SetDepthStencilSurface(depth.get());
    m_device->SetRenderState(RenderState::ZEnable, 1);
    // Strictly less, so that drawing at an equal depth fails unless the bias moves it.
    m_device->SetRenderState(RenderState::ZFunc, uint32_t(RenderCompare::Less));
    struct Case
    {
        float bias;
        uint32_t expected;
    };
    for (const Case& c : {Case{0.0f, Rgba(255, 0, 0)}, Case{-0.001f, Rgba(0, 255, 0)}})
    {
        m_device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        // The bias is off for the red draw, so the stored depth is 0.5 in both rounds and the bias
        // acts on the green draw alone.
        m_device->SetRenderState(RenderState::DepthBias, 0);
        ASSERT_EQ(DrawScreenRect(0, 0, 16, 16, 0xFFFF0000u, 0.5f), RenderResult::Ok);
        // A bias of -0.001 brings the green draw to about 0.499, just in front of the stored 0.5.
        // The value travels as float bits.
        m_device->SetRenderState(RenderState::DepthBias, FloatBits(c.bias));
        ASSERT_EQ(DrawScreenRect(0, 0, 16, 16, 0xFF00FF00u, 0.5f), RenderResult::Ok);
        EXPECT_EQ(Pixel(8, 8), c.expected) << c.bias;
    }
}

TEST_F(RenderDeviceDrawTest, VertexColourFeedsLightingAsTheMaterialItNames)
{
    // Normal before colour, as the format orders them, 28 bytes.
    struct Vertex
    {
        float x, y, z;
        float nx, ny, nz;
        uint32_t color;
    };
    const Vertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1, 0xFF80FF40u},
                            {1, 1, 0.5f, 0, 0, -1, 0xFF80FF40u},
                            {-1, -1, 0.5f, 0, 0, -1, 0xFF80FF40u},
                            {1, -1, 0.5f, 0, 0, -1, 0xFF80FF40u}};
    RenderMaterial material;
    // Diffuse and ambient differ, so it can be seen which of the two the vertex colour stands in
    // for. A quarter gives 64.
    material.diffuse = {0.25f, 0.25f, 0.25f, 1.0f};
    material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    m_device->SetMaterial(material);
    // A new light is directional and shines along +z. The normals point to -z, straight against
    // it, so the diffuse share is full and the results are the colours themselves.
    RenderLight light;
    light.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    m_device->SetLight(0, light); // straight into the quad, which faces -z
    m_device->LightEnable(0, true);
    m_device->SetFvf(FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE);
    struct Case
    {
        const char* name;
        uint32_t colorVertex;
        RenderMaterialColorSource diffuseSource;
        RenderMaterialColorSource ambientSource;
        uint32_t ambient;
        uint32_t expected;
    };
    // In the last row the ambient light of 0x80 takes about half the vertex colour, (64, 128, 32),
    // and the material's diffuse adds 64 to each channel, giving (128, 192, 96). With ColorVertex
    // off the named source is ignored and the material is used.
    const Case cases[] = {
        {"vertex colour as diffuse", 1, RenderMaterialColorSource::Color1,
         RenderMaterialColorSource::Material, 0, Rgba(128, 255, 64)},
        {"material diffuse", 1, RenderMaterialColorSource::Material, RenderMaterialColorSource::Material, 0,
         Rgba(64, 64, 64)},
        {"colour vertex off", 0, RenderMaterialColorSource::Color1, RenderMaterialColorSource::Material, 0,
         Rgba(64, 64, 64)},
        {"vertex colour as ambient", 1, RenderMaterialColorSource::Material,
         RenderMaterialColorSource::Color1, 0xFF808080u, Rgba(128, 192, 96)},
    };
    for (const Case& c : cases)
    {
        m_device->SetRenderState(RenderState::ColorVertex, c.colorVertex);
        m_device->SetRenderState(RenderState::DiffuseMaterialSource, uint32_t(c.diffuseSource));
        m_device->SetRenderState(RenderState::AmbientMaterialSource, uint32_t(c.ambientSource));
        m_device->SetRenderState(RenderState::Ambient, c.ambient);
        ASSERT_EQ(m_device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]),
                  RenderResult::Ok);
        EXPECT_TRUE(Near(Pixel(16, 16), c.expected)) << c.name;
    }
}

TEST_F(RenderDeviceDrawTest, UserClipPlaneCutsAQuadInWorldSpace)
{
    m_device->SetRenderState(RenderState::Lighting, 0);
    // Translation is in the fourth row, as points are row vectors. The quad then spans world x
    // from -0.5 to 1.5.
    RenderMatrix world = IdentityRenderMatrix();
    world.m[3][0] = 0.5f; // the quad moves right: the plane must see world positions
    m_device->SetTransform(RenderTransform::World, world);
    // A point is kept while x * 1 - 0.75 is not negative.
    const float keepRight[4] = {1.0f, 0.0f, 0.0f, -0.75f}; // kept where x >= 0.75 in world space
    // A plane other than the first is used so that its number and its enable bit have to match.
    ASSERT_EQ(m_device->SetClipPlane(2, keepRight), RenderResult::Ok);
    m_device->SetRenderState(RenderState::ClipPlaneEnable, 1u << 2);
    ASSERT_EQ(DrawWorldQuad(0xFFFFFFFFu, 0.5f), RenderResult::Ok);
    // World x = clip x here; 0.75 is pixel 28 of 32 (x = (0.75 + 1) / 2 * 32).
    EXPECT_EQ(Pixel(27, 16), Rgba(0, 0, 0));
    // Pixel 29 is world x 0.8125. If the plane were applied before the world matrix, the cut would
    // move to world 1.25, off the screen, and this pixel would be black. Pixel 28, on the cut
    // itself, is not tested.
    EXPECT_EQ(Pixel(29, 16), Rgba(255, 255, 255));
    EXPECT_EQ(Pixel(20, 16), Rgba(0, 0, 0));
    // Disabled, the plane cuts nothing (the quad starts at world x -0.5: pixel 8).
    m_device->SetRenderState(RenderState::ClipPlaneEnable, 0);
    ASSERT_EQ(DrawWorldQuad(0xFFFFFFFFu, 0.5f), RenderResult::Ok);
    EXPECT_EQ(Pixel(20, 16), Rgba(255, 255, 255));
    // Pixel 7 is just left of the moved quad, which shows that the world matrix really took
    // effect.
    EXPECT_EQ(Pixel(7, 16), Rgba(0, 0, 0));
}

TEST_F(RenderDeviceDrawTest, FogBlendsTowardTheFogColourByDistance)
{
    m_device->SetRenderState(RenderState::Lighting, 0);
    m_device->SetRenderState(RenderState::FogEnable, 1);
    m_device->SetRenderState(RenderState::FogColor, 0xFF0000FFu);
    m_device->SetRenderState(RenderState::FogStart, FloatBits(0.25f));
    m_device->SetRenderState(RenderState::FogEnd, FloatBits(0.75f));
    // The density serves the two exponential modes, start and end the linear one; all can be set
    // together because each mode reads its own.
    m_device->SetRenderState(RenderState::FogDensity, FloatBits(2.0f));
    struct Case
    {
        const char* name;
        RenderState modeState;
        RenderFogMode mode;
        float z;
        float factor; // share of the object's own colour
    };
    // Linear fog keeps (end - z) / (end - start): at 0.5 that is 0.25 / 0.5 = 0.5, at 0.625 it is
    // 0.25, and outside the range it is held at 1 or 0. With density 2 and z 0.5, Exp gives e^-1
    // and Exp2 gives e^-(1 * 1), the same value.
    const Case cases[] = {
        {"vertex linear", RenderState::FogVertexMode, RenderFogMode::Linear, 0.5f, 0.5f},
        {"vertex linear before start", RenderState::FogVertexMode, RenderFogMode::Linear, 0.1f, 1.0f},
        {"vertex linear past end", RenderState::FogVertexMode, RenderFogMode::Linear, 0.9f, 0.0f},
        {"table linear", RenderState::FogTableMode, RenderFogMode::Linear, 0.625f, 0.25f},
        {"vertex exp", RenderState::FogVertexMode, RenderFogMode::Exp, 0.5f, std::exp(-1.0f)},
        {"table exp2", RenderState::FogTableMode, RenderFogMode::Exp2, 0.5f, std::exp(-1.0f)},
    };
    for (const Case& c : cases)
    {
        // Both modes are switched off first, so the row's mode is the one in force and the
        // previous row's does not linger.
        m_device->SetRenderState(RenderState::FogVertexMode, 0);
        m_device->SetRenderState(RenderState::FogTableMode, 0);
        m_device->SetRenderState(c.modeState, uint32_t(c.mode));
        ASSERT_EQ(DrawWorldQuad(0xFFFFFFFFu, c.z), RenderResult::Ok) << c.name;
        // White fading into blue keeps blue at 255, while red and green show the object's share: a
        // factor of 0.5 gives 128, e^-1 gives 94.
        uint32_t own = uint32_t(std::lround(255.0f * c.factor));
        EXPECT_TRUE(Near(Pixel(16, 16), Rgba(own, own, 255))) << c.name;
    }
    m_device->SetRenderState(RenderState::FogEnable, 0);
    ASSERT_EQ(DrawWorldQuad(0xFFFFFFFFu, 0.9f), RenderResult::Ok);
    EXPECT_EQ(Pixel(16, 16), Rgba(255, 255, 255));
}

TEST_F(RenderDeviceDrawTest, DirectionalLightShadesByTheAngleToTheNormal)
{
    // The quad faces -z (toward a viewer looking along +z); the light comes in at 60 degrees.
    const LitVertex quad[4] = {
        {-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}};
    // A white material passes the light's colour through, so the results show the light's share
    // directly.
    RenderMaterial material;
    material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(m_device->SetMaterial(material), RenderResult::Ok);
    RenderLight light;
    light.type = RenderLightType::Directional;
    light.diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    // The direction is the way the light travels. Against the normal (0, 0, -1) the cosine is 0.5,
    // so (1, 0.5, 0.25) comes out as (128, 64, 32).
    light.direction = {0.0f, -0.8660254f, 0.5f};
    ASSERT_EQ(m_device->SetLight(0, light), RenderResult::Ok);
    ASSERT_EQ(m_device->LightEnable(0, true), RenderResult::Ok);
    m_device->SetFvf(kLitFvf);

    struct Case
    {
        const char* name;
        bool enabled;
        uint32_t ambient;
        float scale; // world scale, undone by the normal matrix when normals are renormalised
        uint32_t expected;
    };
    // The ambient row adds 32 to each channel, and with the light off those 32 are all that
    // remains.
    const Case cases[] = {
        {"half lit", true, 0, 1.0f, Rgba(128, 64, 32)},
        {"plus ambient", true, 0xFF202020u, 1.0f, Rgba(160, 96, 64)},
        {"scaled world", true, 0, 3.0f, Rgba(128, 64, 32)},
        {"light off", false, 0xFF202020u, 1.0f, Rgba(32, 32, 32)},
    };
    // A world scale changes the length of transformed normals, and with it the brightness;
    // renormalising makes the scaled row come out like the first.
    m_device->SetRenderState(RenderState::NormalizeNormals, 1);
    for (const Case& c : cases)
    {
        m_device->LightEnable(0, c.enabled);
        m_device->SetRenderState(RenderState::Ambient, c.ambient);
        RenderMatrix world = IdentityRenderMatrix();
        RenderMatrix projection = IdentityRenderMatrix();
        world.m[0][0] = world.m[1][1] = world.m[2][2] = c.scale;
        // The projection undoes the world scale, so the quad keeps its place and depth on screen
        // while the lighting works with the enlarged world.
        projection.m[0][0] = projection.m[1][1] = projection.m[2][2] = 1.0f / c.scale;
        m_device->SetTransform(RenderTransform::World, world);
        m_device->SetTransform(RenderTransform::Projection, projection);
        ASSERT_EQ(m_device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]),
                  RenderResult::Ok);
        EXPECT_TRUE(Near(Pixel(16, 16), c.expected)) << c.name;
    }

    // A light from behind the surface adds nothing.
    light.direction = {0.0f, 0.0f, -1.0f};
    // The light now travels the same way the normal points, so the cosine is negative. It must be
    // held at 0 and not darken or wrap round; with no ambient light the result is pure black.
    m_device->SetLight(0, light);
    m_device->LightEnable(0, true);
    m_device->SetRenderState(RenderState::Ambient, 0);
    ASSERT_EQ(m_device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]),
              RenderResult::Ok);
    EXPECT_EQ(Pixel(16, 16), Rgba(0, 0, 0));
}

TEST_F(RenderDeviceDrawTest, PointLightFallsOffWithAttenuationAndRange)
{
    // Lighting is per vertex, so the quad is small: its corners are as lit as its centre.
    const float e = 0.125f;
    // Half a side of 0.125 is 2 pixels, so the quad covers pixels 14 to 17 and the sampled pixel
    // 16 lies inside.
    const LitVertex quad[4] = {
        {-e, e, 0.5f, 0, 0, -1}, {e, e, 0.5f, 0, 0, -1}, {-e, -e, 0.5f, 0, 0, -1}, {e, -e, 0.5f, 0, 0, -1}};
    RenderMaterial material;
    material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    m_device->SetMaterial(material);
    RenderLight light;
    light.type = RenderLightType::Point;
    light.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    // The corners are sqrt(1 + 2 * 0.125 * 0.125) = 1.0155 away. The cosine there is 1 / 1.0155,
    // and 255 * 0.5 / 1.0155 gives 126.
    light.position = {0.0f, 0.0f, -0.5f}; // one unit in front of the quad's centre
    light.range = 10.0f;
    // The first attenuation term does not depend on distance: the light is divided by 2 wherever
    // it reaches.
    light.attenuation0 = 2.0f; // half strength
    m_device->SetLight(0, light);
    m_device->LightEnable(0, true);
    m_device->SetFvf(kLitFvf);
    ASSERT_EQ(m_device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]),
              RenderResult::Ok);
    // Half strength from the attenuation, times the cosine at the corners (1 / 1.0155).
    EXPECT_TRUE(Near(Pixel(16, 16), Rgba(126, 126, 126)));
    // Out of range it lights nothing.
    light.range = 0.5f;
    // The light has to be set again, as the device does not see changes made to the local struct.
    // All corners are farther than 0.5 away, and the material has been given no ambient or
    // emissive colour here, so black is what is left.
    m_device->SetLight(0, light);
    ASSERT_EQ(m_device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]),
              RenderResult::Ok);
    EXPECT_EQ(Pixel(16, 16), Rgba(0, 0, 0));
}

TEST_F(RenderDeviceDrawTest, IndexedDrawsFromBuffersWithABaseVertex)
{
    RenderVertexBufferDesc vertexDesc;
    vertexDesc.size = 8 * sizeof(ScreenVertex);
    vertexDesc.fvf = kScreenFvf;
    vertexDesc.pool = RenderPool::Managed;
    std::unique_ptr<RenderVertexBuffer> vertices = m_device->CreateVertexBuffer(vertexDesc);
    RenderIndexBufferDesc indexDesc;
    indexDesc.size = 6 * sizeof(uint16_t);
    indexDesc.pool = RenderPool::Managed;
    std::unique_ptr<RenderIndexBuffer> indices = m_device->CreateIndexBuffer(indexDesc);
    ASSERT_TRUE(vertices && indices);

    // Vertices 0-3 are a red quad on the left, 4-7 a green one on the right.
    const ScreenVertex data[8] = {
        {0, 0, 0.5f, 1, 0xFFFF0000u},  {8, 0, 0.5f, 1, 0xFFFF0000u},  {0, 8, 0.5f, 1, 0xFFFF0000u},
        {8, 8, 0.5f, 1, 0xFFFF0000u},  {16, 0, 0.5f, 1, 0xFF00FF00u}, {24, 0, 0.5f, 1, 0xFF00FF00u},
        {16, 8, 0.5f, 1, 0xFF00FF00u}, {24, 8, 0.5f, 1, 0xFF00FF00u},
    };
    // Two triangles that share the edge from 1 to 2, written for vertices 0 to 3; the base vertex
    // and the stream offset decide which quad that means.
    const uint16_t quadIndices[6] = {0, 1, 2, 2, 1, 3};
    void* bytes = nullptr;
    // Offset 0 with size 0 stands for the whole buffer.
    ASSERT_EQ(vertices->Lock(0, 0, &bytes, 0), RenderResult::Ok);
    std::memcpy(bytes, data, sizeof data);
    // Drawing from a locked buffer is refused.
    m_device->SetFvf(kScreenFvf);
    m_device->SetStreamSource(0, vertices.get(), 0, sizeof(ScreenVertex));
    m_device->SetIndices(indices.get());
    EXPECT_EQ(m_device->DrawPrimitive(RenderPrimitive::TriangleStrip, 0, 2), RenderResult::InvalidCall);
    // Unlocking is what makes the buffer drawable; the index buffer goes through the same steps
    // before it is used.
    vertices->Unlock();
    ASSERT_EQ(indices->Lock(0, 0, &bytes, 0), RenderResult::Ok);
    std::memcpy(bytes, quadIndices, sizeof quadIndices);
    indices->Unlock();

    // The base of 4 is added to each index, so 0 to 3 reach the green quad. The range given as 0
    // and 4 describes the indices before the base is added.
    ASSERT_EQ(m_device->DrawIndexedPrimitive(RenderPrimitive::TriangleList, 4, 0, 4, 0, 2), RenderResult::Ok);
    EXPECT_EQ(Pixel(20, 4), Rgba(0, 255, 0));
    EXPECT_EQ(Pixel(4, 4), Rgba(0, 0, 0));
    // A draw without indices counts vertices from the buffer's start, so the red quad appears
    // although the index buffer is still set.
    ASSERT_EQ(m_device->DrawPrimitive(RenderPrimitive::TriangleStrip, 0, 2), RenderResult::Ok);
    EXPECT_EQ(Pixel(4, 4), Rgba(255, 0, 0));
    // A stream offset moves where vertex 0 is.
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // Four vertices of 20 bytes make an offset of 80, which leaves four vertices in the buffer
    // from there on. That is why a base of 1 over four vertices runs past the end below.
    m_device->SetStreamSource(0, vertices.get(), 4 * sizeof(ScreenVertex), sizeof(ScreenVertex));
    ASSERT_EQ(m_device->DrawIndexedPrimitive(RenderPrimitive::TriangleList, 0, 0, 4, 0, 2), RenderResult::Ok);
    EXPECT_EQ(Pixel(20, 4), Rgba(0, 255, 0));
    EXPECT_EQ(Pixel(4, 4), Rgba(0, 0, 0));
    // Past the end of either buffer is refused.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(RenderPrimitive::TriangleList, 1, 0, 4, 0, 2),
              RenderResult::InvalidCall);
    // Two triangles need six indices; starting at 1 asks for a seventh that the buffer does not
    // have.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(RenderPrimitive::TriangleList, 0, 0, 4, 1, 2),
              RenderResult::InvalidCall);
    // Three vertices from number 2 reach 4, while vertices 0 to 3 are left behind the offset.
    EXPECT_EQ(m_device->DrawPrimitive(RenderPrimitive::TriangleList, 2, 1), RenderResult::InvalidCall);
}

TEST_F(RenderDeviceDrawTest, IndexedUserMemoryDrawUnbindsTheStreams)
{
    // Vertex 0 is a decoy far off the target, so the indices start at 1 and the smallest index
    // given to the draw is not 0.
    const ScreenVertex data[5] = {{99, 99, 0.5f, 1, 0},
                                  {0, 0, 0.5f, 1, 0xFF0000FFu},
                                  {8, 0, 0.5f, 1, 0xFF0000FFu},
                                  {0, 8, 0.5f, 1, 0xFF0000FFu},
                                  {8, 8, 0.5f, 1, 0xFF0000FFu}};
    const uint16_t indices[6] = {1, 2, 3, 3, 2, 4};
    RenderVertexBufferDesc desc;
    desc.size = 256;
    std::unique_ptr<RenderVertexBuffer> buffer = m_device->CreateVertexBuffer(desc);
    // A stream is set in advance so that its disappearance after the draw can be observed; the
    // draw itself does not read from it.
    m_device->SetStreamSource(0, buffer.get(), 0, sizeof(ScreenVertex));
    m_device->SetFvf(kScreenFvf);
    // Smallest index 1 with four vertices allows 1 to 4, just what the list uses. The refused draw
    // further down names three, 1 to 3, while the list still contains 4.
    ASSERT_EQ(m_device->DrawIndexedPrimitiveUP(RenderPrimitive::TriangleList, 1, 4, 2, indices, data,
                                               sizeof data[0]),
              RenderResult::Ok);
    EXPECT_EQ(Pixel(4, 4), Rgba(0, 0, 255));
    EXPECT_EQ(m_device->GetStreamSource(0, nullptr, nullptr), nullptr);
    // An index outside the vertices named would read the caller's memory past them.
    EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(RenderPrimitive::TriangleList, 1, 3, 2, indices, data,
                                               sizeof data[0]),
              RenderResult::InvalidCall);
}

TEST_F(RenderDeviceDrawTest, PointSpritesCoverTheirSizeWithTheTextureTopLeftFirst)
{
    std::vector<uint32_t> texels = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    std::unique_ptr<RenderTexture> texture = MakeTexture(2, 2, texels);
    ASSERT_NE(texture, nullptr);
    m_device->SetTexture(0, texture.get());
    m_device->SetRenderState(RenderState::PointSpriteEnable, 1);
    // The size is another float passed as bits.
    m_device->SetRenderState(RenderState::PointSize, FloatBits(8.0f));
    // The vertex has one fixed coordinate pair; as a sprite the point gets coordinates running
    // across it instead, or all of it would show the first texel.
    const ScreenTexVertex point = {16, 16, 0.5f, 1, 0xFFFFFFFFu, 0, 0};
    m_device->SetFvf(kScreenTexFvf);
    ASSERT_EQ(m_device->DrawPrimitiveUP(RenderPrimitive::PointList, 1, &point, sizeof point),
              RenderResult::Ok);
    // An 8-pixel point centred on pixel 16: the texture's four texels, top left first.
    EXPECT_EQ(Pixel(13, 13), Rgba(255, 0, 0));
    // The point covers pixels 12 to 19, four for each texel in both directions, so 13 and 18 lie
    // well within different texels, and row 24 lies below the point.
    EXPECT_EQ(Pixel(18, 13), Rgba(0, 255, 0));
    EXPECT_EQ(Pixel(13, 18), Rgba(0, 0, 255));
    EXPECT_EQ(Pixel(18, 18), Rgba(255, 255, 255));
    EXPECT_EQ(Pixel(16, 24), Rgba(0, 0, 0));
}

TEST_F(RenderDeviceDrawTest, ProgramsAreReusedForTheSameState)
{
    ASSERT_EQ(DrawScreenRect(0, 0, 4, 4, 0xFFFFFFFFu), RenderResult::Ok);
    // The count after the first draw is the baseline, so the test does not care how many programs
    // the device may have made before.
    uint32_t first = m_device->GetFixedFunctionProgramCount();
    EXPECT_GE(first, 1u);
    // The same state again, and state that does not change a program's text (factor colour,
    // fog colour while fog is off, lighting of pre-transformed vertices, a later stage after
    // a disabled one) reuse the program.
    ASSERT_EQ(DrawScreenRect(0, 0, 4, 4, 0xFF00FF00u), RenderResult::Ok);
    m_device->SetRenderState(RenderState::TextureFactor, 0x12345678u);
    m_device->SetRenderState(RenderState::FogColor, 0xFFFF0000u);
    m_device->SetRenderState(RenderState::Lighting, 0);
    // Stage 1 is disabled by default, so stage 2 is not reached and its operation must not count
    // as a different set-up.
    m_device->SetTextureStageState(2, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Add));
    ASSERT_EQ(DrawScreenRect(0, 0, 4, 4, 0xFFFFFFFFu), RenderResult::Ok);
    EXPECT_EQ(m_device->GetFixedFunctionProgramCount(), first);

    // A new stage set-up makes one more program, and going back reuses the first.
    m_device->SetTextureStageState(0, RenderTextureStageState::ColorOp,
                                   uint32_t(RenderTextureOp::SelectArg2));
    ASSERT_EQ(DrawScreenRect(0, 0, 4, 4, 0xFFFFFFFFu), RenderResult::Ok);
    // Drawn twice, so that the single new program also shows that the second draw found it again.
    ASSERT_EQ(DrawScreenRect(0, 0, 4, 4, 0xFFFFFFFFu), RenderResult::Ok);
    EXPECT_EQ(m_device->GetFixedFunctionProgramCount(), first + 1);
    m_device->SetTextureStageState(0, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Modulate));
    ASSERT_EQ(DrawScreenRect(0, 0, 4, 4, 0xFFFFFFFFu), RenderResult::Ok);
    // Returning to Modulate must find the first program still kept, so the count neither grows nor
    // shrinks.
    EXPECT_EQ(m_device->GetFixedFunctionProgramCount(), first + 1);
}

TEST(RenderDeviceDrawRecordingTest, DrawsAreRecordedAndCheckedLikeTheOpenGlBackend)
{
    // No GL context is needed: this device checks the arguments and writes the calls down.
    RecordingRenderDevice device(64, 64);
    const ScreenVertex quad[4] = {};
    // Index 7 lies beyond a four-vertex range and within an eight-vertex one, so the same list
    // serves both a refused and an accepted draw.
    const uint16_t indices[3] = {0, 1, 7};
    device.SetFvf(kScreenFvf);
    // Outside the scene bracket a draw is refused, though recorded.
    EXPECT_EQ(device.DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]),
              RenderResult::InvalidCall);
    ASSERT_EQ(device.BeginScene(), RenderResult::Ok);

    RenderVertexBufferDesc desc;
    desc.size = 4 * sizeof(ScreenVertex);
    std::unique_ptr<RenderVertexBuffer> buffer = device.CreateVertexBuffer(desc);
    device.SetStreamSource(0, buffer.get(), 0, sizeof(ScreenVertex));
    // The draws are plain function pointers, so their lambdas capture nothing and get the device,
    // the vertices and the indices as arguments.
    struct Case
    {
        const char* name;
        uint32_t fvf;
        RenderResult (*draw)(RenderDevice&, const void*, const uint16_t*);
        RenderResult expected;
    };
    // A strip of two triangles needs four vertices, just what the buffer holds, so starting at
    // vertex 1 goes past it. Likewise a stride of 8 cannot hold a 20-byte vertex. Each refused row
    // has one thing wrong, so that no other check can be what refuses it.
    const Case cases[] = {
        {"strip in buffer", kScreenFvf,
         [](RenderDevice& d, const void*, const uint16_t*)
         { return d.DrawPrimitive(RenderPrimitive::TriangleStrip, 0, 2); },
         RenderResult::Ok},
        {"past the buffer", kScreenFvf,
         [](RenderDevice& d, const void*, const uint16_t*)
         { return d.DrawPrimitive(RenderPrimitive::TriangleStrip, 1, 2); },
         RenderResult::InvalidCall},
        {"no primitives", kScreenFvf,
         [](RenderDevice& d, const void*, const uint16_t*)
         { return d.DrawPrimitive(RenderPrimitive::TriangleList, 0, 0); },
         RenderResult::InvalidCall},
        {"unknown type", kScreenFvf,
         [](RenderDevice& d, const void*, const uint16_t*)
         { return d.DrawPrimitive(RenderPrimitive(9), 0, 1); },
         RenderResult::InvalidCall},
        {"no position", FVF_DIFFUSE,
         [](RenderDevice& d, const void*, const uint16_t*)
         { return d.DrawPrimitive(RenderPrimitive::PointList, 0, 1); },
         RenderResult::InvalidCall},
        {"no index buffer", kScreenFvf,
         [](RenderDevice& d, const void*, const uint16_t*)
         { return d.DrawIndexedPrimitive(RenderPrimitive::TriangleList, 0, 0, 4, 0, 1); },
         RenderResult::InvalidCall},
        {"stride too small", kScreenFvf,
         [](RenderDevice& d, const void* v, const uint16_t*)
         { return d.DrawPrimitiveUP(RenderPrimitive::TriangleList, 1, v, 8); },
         RenderResult::InvalidCall},
        {"null vertices", kScreenFvf,
         [](RenderDevice& d, const void*, const uint16_t*)
         { return d.DrawPrimitiveUP(RenderPrimitive::TriangleList, 1, nullptr, sizeof(ScreenVertex)); },
         RenderResult::InvalidCall},
        {"index past the vertices", kScreenFvf,
         [](RenderDevice& d, const void* v, const uint16_t* i) {
             return d.DrawIndexedPrimitiveUP(RenderPrimitive::TriangleList, 0, 4, 1, i, v,
                                             sizeof(ScreenVertex));
         },
         RenderResult::InvalidCall},
        {"indices in range", kScreenFvf,
         [](RenderDevice& d, const void* v, const uint16_t* i) {
             return d.DrawIndexedPrimitiveUP(RenderPrimitive::TriangleList, 0, 8, 1, i, v,
                                             sizeof(ScreenVertex));
         },
         RenderResult::Ok},
    };
    // Eight vertices, since the row with indices in range announces that many.
    const ScreenVertex eight[8] = {};
    for (const Case& c : cases)
    {
        device.SetFvf(c.fvf);
        // Set again for every row, because a draw from the caller's memory unbinds stream 0 and
        // the next row would be refused for lack of a buffer.
        device.SetStreamSource(0, buffer.get(), 0, sizeof(ScreenVertex));
        EXPECT_EQ(c.draw(device, eight, indices), c.expected) << c.name;
    }

    // Empties the log, so that the list below can be compared as a whole, order included.
    device.ClearCalls();
    device.SetFvf(kScreenFvf);
    device.SetStreamSource(0, buffer.get(), 0, sizeof(ScreenVertex));
    device.DrawPrimitive(RenderPrimitive::TriangleStrip, 0, 2);
    // There is still no index buffer, so this draw is refused, but refused draws are logged too. A
    // negative base shows that the sign survives in the log.
    device.DrawIndexedPrimitive(RenderPrimitive::TriangleList, -2, 2, 4, 6, 1);
    device.DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]);
    device.DrawIndexedPrimitiveUP(RenderPrimitive::TriangleList, 0, 8, 1, indices, eight, sizeof eight[0]);
    device.SetTextureStageState(1, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Lerp));
    device.SetSamplerState(0, RenderSamplerState::AddressU, uint32_t(RenderTextureAddress::Clamp));
    device.LightEnable(3, true);
    // The fields that are not set here appear in the log at their defaults, such as the direction
    // (0 0 1).
    RenderLight light;
    light.type = RenderLightType::Spot;
    light.diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    light.position = {1.0f, 2.0f, 3.0f};
    light.range = 100.0f;
    light.attenuation1 = 0.5f;
    light.phi = 1.5f;
    device.SetLight(3, light);
    RenderMaterial material;
    material.diffuse = {1.0f, 1.0f, 1.0f, 0.5f};
    material.power = 8.0f;
    device.SetMaterial(material);
    // The vertex format is logged in hexadecimal and enumerations as their numbers. Buffers appear
    // as a word and memory draws without their pointers, so the text is the same on every run.
    const std::vector<std::string> expected = {
        "SetFvf(0x44)",
        "SetStreamSource(0, buffer, 0, 20)",
        "DrawPrimitive(5, 0, 2)",
        "DrawIndexedPrimitive(4, -2, 2, 4, 6, 1)",
        "DrawPrimitiveUP(5, 2, 20)",
        "DrawIndexedPrimitiveUP(4, 0, 8, 1, 20)",
        "SetTextureStageState(1, 1, 26)",
        "SetSamplerState(0, 1, 3)",
        "LightEnable(3, 1)",
        "SetLight(3, 2, [1 0.5 0.25 1], [0 0 0 0], [0 0 0 0], (1 2 3), (0 0 1), 100, 0, 0, 0.5, 0, 0, 1.5)",
        "SetMaterial([1 1 1 0.5], [0 0 0 0], [0 0 0 0], [0 0 0 0], 8)",
    };
    EXPECT_EQ(device.GetCalls(), expected);
    // A draw from the caller's memory unbinds stream 0.
    EXPECT_EQ(device.GetStreamSource(0, nullptr, nullptr), nullptr);
}

TEST(RenderDeviceDrawRecordingTest, StageSamplerAndLightStatesStartAtTheirDefaultsAndReset)
{
    RecordingRenderDevice device(64, 64);
    struct StageCase
    {
        uint32_t stage;
        RenderTextureStageState state;
        uint32_t value;
    };
    // With stage 0 modulating and the later colour and alpha operations disabled, a fresh device
    // shows texture times diffuse. Each stage starts on the coordinate set of its own number,
    // hence 5 for stage 5. Asking for stage 8, past the last, gives 0.
    const StageCase stageDefaults[] = {
        {0, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Modulate)},
        {1, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Disable)},
        {0, RenderTextureStageState::AlphaOp, uint32_t(RenderTextureOp::SelectArg1)},
        {7, RenderTextureStageState::AlphaOp, uint32_t(RenderTextureOp::Disable)},
        {3, RenderTextureStageState::ColorArg1, TA_TEXTURE},
        {3, RenderTextureStageState::ColorArg2, TA_CURRENT},
        {5, RenderTextureStageState::TexCoordIndex, 5},
        {2, RenderTextureStageState::TextureTransformFlags, TTFF_DISABLE},
        {0, RenderTextureStageState::ResultArg, TA_CURRENT},
        {8, RenderTextureStageState::ColorOp, 0}, // no such stage
    };
    struct SamplerCase
    {
        RenderSamplerState state;
        uint32_t value;
    };
    const SamplerCase samplerDefaults[] = {
        {RenderSamplerState::AddressU, uint32_t(RenderTextureAddress::Wrap)},
        {RenderSamplerState::AddressW, uint32_t(RenderTextureAddress::Wrap)},
        {RenderSamplerState::MagFilter, uint32_t(RenderTextureFilter::Point)},
        {RenderSamplerState::MipFilter, uint32_t(RenderTextureFilter::None)},
        {RenderSamplerState::MaxAnisotropy, 1},
    };
    // The first round checks a new device and then changes it; the second checks that the reset
    // brought the same values back.
    for (int round = 0; round < 2; ++round)
    {
        for (const StageCase& c : stageDefaults)
        {
            EXPECT_EQ(device.GetTextureStageState(c.stage, c.state), c.value)
                << c.stage << "/" << uint32_t(c.state);
        }
        for (const SamplerCase& c : samplerDefaults)
        {
            EXPECT_EQ(device.GetSamplerState(3, c.state), c.value) << uint32_t(c.state);
        }
        RenderLight light;
        ASSERT_TRUE(device.GetLight(2, light));
        EXPECT_EQ(light.type, RenderLightType::Directional);
        EXPECT_EQ(light.diffuse.r, 1.0f);
        EXPECT_EQ(light.direction.z, 1.0f);
        EXPECT_FALSE(device.GetLightEnable(2));
        EXPECT_EQ(device.GetMaterial().diffuse.r, 0.0f);

        // Change everything, then reset: the defaults come back.
        EXPECT_EQ(device.SetTextureStageState(0, RenderTextureStageState::ColorOp, 7), RenderResult::Ok);
        EXPECT_EQ(device.SetSamplerState(3, RenderSamplerState::MagFilter, 2), RenderResult::Ok);
        // The light read from the device is changed and stored again, so the fields not touched
        // here keep their defaults.
        light.type = RenderLightType::Point;
        EXPECT_EQ(device.SetLight(2, light), RenderResult::Ok);
        EXPECT_EQ(device.LightEnable(2, true), RenderResult::Ok);
        RenderMaterial material;
        material.diffuse.r = 0.5f;
        EXPECT_EQ(device.SetMaterial(material), RenderResult::Ok);
        // Confirms that the changes were stored; otherwise the second round would prove nothing
        // about the reset.
        EXPECT_EQ(device.GetTextureStageState(0, RenderTextureStageState::ColorOp), 7u);
        EXPECT_TRUE(device.GetLightEnable(2));
        // The second round ends with a reset as well, so the checks after the loop start from
        // defaults.
        ASSERT_EQ(device.Reset(RenderPresentParameters{}), RenderResult::Ok);
    }

    // Out of range: refused and logged, nothing stored.
    RenderLight badType;
    badType.type = RenderLightType(7);
    EXPECT_EQ(device.SetLight(0, badType), RenderResult::InvalidCall);
    // The limits are counts, so the limit itself is the first number that is out of range.
    EXPECT_EQ(device.SetLight(RenderDevice::kMaxLights, RenderLight{}), RenderResult::InvalidCall);
    EXPECT_EQ(device.LightEnable(RenderDevice::kMaxLights, true), RenderResult::InvalidCall);
    EXPECT_EQ(
        device.SetTextureStageState(RenderDevice::kMaxTextureStages, RenderTextureStageState::ColorOp, 4),
        RenderResult::InvalidCall);
    EXPECT_EQ(device.SetTextureStageState(0, RenderTextureStageState(kTextureStageStateCount), 4),
              RenderResult::InvalidCall);
    EXPECT_EQ(device.SetSamplerState(RenderDevice::kMaxSamplers, RenderSamplerState::AddressU, 3),
              RenderResult::InvalidCall);
    // Light 0 was the target of the refused bad type and must still be the default directional
    // light.
    RenderLight kept;
    ASSERT_TRUE(device.GetLight(0, kept));
    EXPECT_EQ(kept.type, RenderLightType::Directional);
}

} // namespace render_device_draw_test

namespace render_device_draw_test
{

// Draws from memory stream through a ring that wraps several times here, with no wait
// between draws: each draw carries a quad in its own 4 x 4 cell and enough zero-area
// triangles to fill a good part of a ring segment. Every other draw is indexed, and every
// third takes its colour from the texture factor (values the ring carries too, held for
// more than a lap). The last draw is larger than the ring takes at once. Every cell shows
// its own draw's colour.
TEST_F(RenderDeviceDrawTest, UserMemoryDrawsStreamThroughTheRingAcrossItsWraps)
{
    // At about a twelfth of the stream for each draw's vertices, 48 draws write roughly four times
    // its size, so the ring has to come round again and again.
    constexpr uint32_t kDraws = 48;
    constexpr uint32_t kDrawBytes = RenderDevice::kUserDataStreamBytes / 12;
    // Dividing by 3 and multiplying again rounds down to whole triangles.
    constexpr uint32_t kVertices = kDrawBytes / sizeof(ScreenVertex) / 3 * 3;
    // Red climbs and green falls by 5 with each draw, so all draws differ: draw 2 is (10, 245,
    // 74). Green would go below 0 from draw 52 on, beyond the last one here.
    auto colorOf = [](uint32_t draw)
    { return 0xFF000000u | ((draw * 5u) << 16) | ((255u - draw * 5u) << 8) | (draw * 37u % 256u); };
    auto expected = [&](uint32_t draw)
    {
        uint32_t argb = colorOf(draw);
        return Rgba((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    };
    m_device->SetFvf(kScreenFvf);
    std::vector<ScreenVertex> vertices;
    std::vector<uint16_t> indices;
    for (uint32_t draw = 0; draw <= kDraws; ++draw)
    {
        // The loop runs one past kDraws on purpose; the extra round is the oversized draw, half of
        // the stream in one piece.
        const bool large = draw == kDraws;
        const uint32_t count =
            large ? RenderDevice::kUserDataStreamBytes / 2 / sizeof(ScreenVertex) / 3 * 3 : kVertices;
        // Eight cells to a row: draw 10 goes to column 2 of row 1, at pixel (8, 4).
        const float left = float(draw % 8 * 4);
        const float top = float(draw / 8 * 4);
        const bool byFactor = draw % 3 == 2;
        // Draws coloured by the factor carry black vertices, so a draw that wrongly used its
        // vertex colour would leave a black cell.
        const uint32_t color = byFactor ? 0xFF000000u : colorOf(draw);
        // The factor changes only twice: its values stay where the ring holds them for
        // more than a lap, while the ring moves on.
        m_device->SetRenderState(RenderState::TextureFactor, colorOf(draw < 24 ? 2 : 29));
        m_device->SetTextureStageState(0, RenderTextureStageState::ColorOp,
                                       uint32_t(RenderTextureOp::SelectArg1));
        m_device->SetTextureStageState(0, RenderTextureStageState::ColorArg1,
                                       byFactor ? TA_TFACTOR : TA_DIFFUSE);
        // All vertices start at the same point, which makes triangles without area: they fill the
        // ring but no pixels. The first six are then replaced by the visible quad.
        vertices.assign(count, ScreenVertex{left, top, 0.5f, 1.0f, color});
        const ScreenVertex quad[6] = {{left, top, 0.5f, 1, color},     {left + 4, top, 0.5f, 1, color},
                                      {left, top + 4, 0.5f, 1, color}, {left, top + 4, 0.5f, 1, color},
                                      {left + 4, top, 0.5f, 1, color}, {left + 4, top + 4, 0.5f, 1, color}};
        std::copy(quad, quad + 6, vertices.begin());
        if (draw % 2 == 0 || large)
        {
            ASSERT_EQ(m_device->DrawPrimitiveUP(RenderPrimitive::TriangleList, count / 3, vertices.data(),
                                                sizeof(ScreenVertex)),
                      RenderResult::Ok)
                << draw;
            continue;
        }
        // The indexed draws count from one vertex before the quad; the zero-area triangles
        // all name the last vertex.
        indices.assign(count, uint16_t(count));
        // One is added because a decoy vertex is put in front of the quad afterwards. The vertices
        // then number count + 1, and the draw names the range from 1 to count.
        for (uint16_t i = 0; i < 6; ++i)
        {
            indices[i] = uint16_t(i + 1);
        }
        vertices.insert(vertices.begin(), ScreenVertex{99, 99, 0.5f, 1, 0});
        ASSERT_EQ(m_device->DrawIndexedPrimitiveUP(RenderPrimitive::TriangleList, 1, count, count / 3,
                                                   indices.data(), vertices.data(), sizeof(ScreenVertex)),
                  RenderResult::Ok)
            << draw;
    }
    std::vector<uint32_t> rgba;
    // The picture is read once, after all draws. Reading after each would make the graphics side
    // finish first and so hide any memory that was overwritten too early.
    ASSERT_TRUE(m_context.ReadPixels(0, 0, kSize, kSize, rgba));
    // All 64 cells are looked at: 48 is the large draw's, and 49 to 63 were not drawn on.
    for (uint32_t draw = 0; draw < 64; ++draw)
    {
        const uint32_t x = draw % 8 * 4 + 1;
        const uint32_t y = draw / 8 * 4 + 1;
        // The large draw's cell; cells after it stay cleared.
        const uint32_t factorDraw = draw < 24 ? 2 : 29;
        // Every third cell shows the factor of its half, the colour of draw 2 before draw 24 and
        // that of draw 29 afterwards, and not a colour of its own.
        const uint32_t want = draw > kDraws ? Rgba(0, 0, 0) : expected(draw % 3 == 2 ? factorDraw : draw);
        EXPECT_EQ(rgba[y * kSize + x], want) << "cell " << draw;
        // The two points of a cell lie on either side of the quad's diagonal, so both of its
        // triangles are checked.
        EXPECT_EQ(rgba[(y + 2) * kSize + x + 2], want) << "cell " << draw;
    }
}

// GL drawn beside the device on its context, reported to the context, leaves the device's
// next draw whole: it binds its program, values and vertices again.
TEST_F(RenderDeviceDrawTest, DrawingBesideTheDeviceIsFollowedByAWholeDraw)
{
    // After this draw the device takes its own program, vertex array and value blocks to be bound;
    // the calls below make that untrue.
    ASSERT_EQ(DrawScreenRect(0, 0, 8, 8, 0xFFFF0000u), RenderResult::Ok);
    GLuint vertexArray = 0;
    GLuint buffer = 0;
    glCreateVertexArrays(1, &vertexArray);
    glCreateBuffers(1, &buffer);
    glNamedBufferData(buffer, 64, nullptr, GL_STATIC_DRAW);
    glBindVertexArray(vertexArray);
    // Puts a foreign buffer where a value block may be bound. It holds nothing useful and is
    // deleted shortly after, so a draw that relied on the old binding would lack its values.
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffer);
    glUseProgram(0);
    glBindVertexArray(0);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vertexArray);
    // This is the report that counts: the device does not watch GL, and learns here that it can no
    // longer rely on what it sent before.
    m_context.NoteOutsideDrawing();
    ASSERT_EQ(DrawScreenRect(8, 8, 16, 16, 0xFF00FF00u), RenderResult::Ok);
    EXPECT_EQ(Pixel(4, 4), Rgba(255, 0, 0));
    EXPECT_EQ(Pixel(12, 12), Rgba(0, 255, 0));
}

// A state set again to the value it has does not reach GL; a change sends that state alone.
// After a reset, and after GL drawn beside the device, everything is sent again, since GL
// may hold anything by then.
TEST_F(RenderDeviceDrawTest, StatesSetAgainDoNotReachGlUntilTheContextMayHaveChanged)
{
    std::unique_ptr<RenderTexture> texture = MakeTexture(1, 1, {0xFFFFFFFFu});
    ASSERT_NE(texture, nullptr);
    m_device->Clear(CLEAR_TARGET, 0xFF0064C8u, 1.0f, 0);
    m_device->SetFvf(kScreenTexFvf);
    m_device->SetTexture(0, texture.get());
    m_device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    m_device->SetRenderState(RenderState::SrcBlend, uint32_t(RenderBlend::One));
    m_device->SetRenderState(RenderState::DestBlend, uint32_t(RenderBlend::One));
    auto draw = [&] { return DrawTexturedScreenRect(0, 0, 8, 8, 0xFFFF0000u); };
    // A first draw sends everything that is pending, so that the spy starts when device and GL
    // agree.
    ASSERT_EQ(draw(), RenderResult::Ok);
    {
        GlStateSpy spy;
        m_device->SetRenderState(RenderState::AlphaBlendEnable, 1);
        m_device->SetRenderState(RenderState::SrcBlend, uint32_t(RenderBlend::One));
        m_device->SetRenderState(RenderState::CullMode, uint32_t(RenderCull::None));
        m_device->SetTexture(0, texture.get());
        // Drawn twice with the states set to what they were: neither the setting nor the drawing
        // may cause a single spied call.
        ASSERT_EQ(draw(), RenderResult::Ok);
        ASSERT_EQ(draw(), RenderResult::Ok);
        EXPECT_EQ(Joined(spy.Take()), "");

        m_device->SetRenderState(RenderState::AlphaBlendEnable, 0);
        m_device->SetRenderState(RenderState::AlphaBlendEnable, 0);
        ASSERT_EQ(draw(), RenderResult::Ok);
        ASSERT_EQ(draw(), RenderResult::Ok);
        // Setting the value twice and drawing twice still comes to one call. Nothing else may be
        // sent along with it.
        EXPECT_EQ(Joined(spy.Take()), "glDisable " + std::to_string(GL_BLEND) + "; ");
    }
    // Earlier draws added red to the green and blue of the clear; pure red shows that blending was
    // really off for the last ones.
    EXPECT_EQ(Pixel(2, 2), Rgba(255, 0, 0));

    // Colour writes of red alone, then a clear of the context beside the device, which
    // writes every channel.
    m_device->SetTexture(0, nullptr);
    m_device->SetRenderState(RenderState::ColorWriteEnable, COLORWRITE_RED);
    ASSERT_EQ(DrawScreenRect(0, 0, 8, 8, 0xFFFFFFFFu), RenderResult::Ok);
    // The context clears all channels and so has to open the colour mask behind the device. The
    // next draw must send red alone again, or the white rectangle would come out white.
    m_context.Clear(0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_EQ(DrawScreenRect(0, 0, 8, 8, 0xFFFFFFFFu), RenderResult::Ok);
    EXPECT_EQ(Pixel(2, 2), Rgba(255, 0, 0, 255));

    // GL changed behind the device, as drawing beside it does, once reported.
    m_device->SetRenderState(RenderState::ColorWriteEnable, 0xF);
    ASSERT_EQ(DrawScreenRect(0, 0, 8, 8, 0xFF0000FFu), RenderResult::Ok);
    // Closes the mask directly. If the device trusted its memory after the report, the green draw
    // would write nothing and the pixel would stay blue.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    m_context.NoteOutsideDrawing();
    ASSERT_EQ(DrawScreenRect(0, 0, 8, 8, 0xFF00FF00u), RenderResult::Ok);
    EXPECT_EQ(Pixel(2, 2), Rgba(0, 255, 0));

    // A reset: the same states as before it are sent again.
    m_device->SetTexture(0, nullptr);
    // The stage was emptied first, so the device is not left with a pointer to a destroyed
    // texture.
    texture.reset();
    // The scene is closed before the reset and opened again after it.
    ASSERT_EQ(m_device->EndScene(), RenderResult::Ok);
    ASSERT_EQ(m_device->Reset(m_device->GetPresentParameters()), RenderResult::Ok);
    // GL is put into a wrong state without any report, so it must be the reset alone that makes
    // the device send everything again.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_CULL_FACE);
    ASSERT_EQ(m_device->BeginScene(), RenderResult::Ok);
    // Culling is turned off once more as in SetUp, since a reset takes the states back to their
    // defaults.
    m_device->SetRenderState(RenderState::CullMode, uint32_t(RenderCull::None));
    {
        GlStateSpy spy;
        ASSERT_EQ(DrawScreenRect(0, 0, 8, 8, 0xFFFFFF00u), RenderResult::Ok);
        const std::vector<std::string> calls = spy.Take();
        // The three calls undo the closed mask and the culling switched on above, and state the
        // depth test although nobody touched it: sent because unknown, not because changed.
        EXPECT_TRUE(Contains(calls, "glColorMask 1 1 1 1")) << Joined(calls);
        EXPECT_TRUE(Contains(calls, "glDisable " + std::to_string(GL_CULL_FACE))) << Joined(calls);
        EXPECT_TRUE(Contains(calls, "glDisable " + std::to_string(GL_DEPTH_TEST))) << Joined(calls);
    }
    EXPECT_EQ(Pixel(2, 2), Rgba(255, 255, 0));
}

// A clear of the whole target leaves the scissor test off, so the driver clears with its
// fast path (a scissor rectangle smaller than a buffer, as with a depth surface larger than
// the target, makes it draw a rectangle instead); a viewport's clear still stays inside it.
// The GL calls a draw sends are counted by kind on the drawing thread: after a first draw
// from buffers has sent its program, values, states and bindings, a draw sends only what its
// changes need.
TEST_F(RenderDeviceDrawTest, GlCallsAreCountedByKind)
{
    // The vertices have colours but no normals, so lighting is off and the colours show as they
    // are.
    m_device->SetRenderState(RenderState::Lighting, 0);
    RenderVertexBufferDesc vertexDesc;
    vertexDesc.size = 8 * sizeof(WorldVertex);
    vertexDesc.fvf = kWorldFvf;
    vertexDesc.pool = RenderPool::Managed;
    std::unique_ptr<RenderVertexBuffer> vertices = m_device->CreateVertexBuffer(vertexDesc);
    RenderIndexBufferDesc indexDesc;
    indexDesc.size = 12 * sizeof(uint16_t);
    indexDesc.pool = RenderPool::Managed;
    std::unique_ptr<RenderIndexBuffer> indices = m_device->CreateIndexBuffer(indexDesc);
    // The second index buffer gets the same contents, so changing to it alters a binding and
    // nothing else.
    std::unique_ptr<RenderIndexBuffer> otherIndices = m_device->CreateIndexBuffer(indexDesc);
    ASSERT_TRUE(vertices && indices && otherIndices);
    // The same quad over the whole viewport twice, white then red.
    const WorldVertex data[8] = {
        {-1, 1, 0.5f, 0xFFFFFFFFu},  {1, 1, 0.5f, 0xFFFFFFFFu},  {-1, -1, 0.5f, 0xFFFFFFFFu},
        {1, -1, 0.5f, 0xFFFFFFFFu},  {-1, 1, 0.5f, 0xFFFF0000u}, {1, 1, 0.5f, 0xFFFF0000u},
        {-1, -1, 0.5f, 0xFFFF0000u}, {1, -1, 0.5f, 0xFFFF0000u},
    };
    const uint16_t quadIndices[12] = {0, 1, 2, 2, 1, 3, 0, 1, 2, 2, 1, 3};
    void* bytes = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &bytes, 0), RenderResult::Ok);
    std::memcpy(bytes, data, sizeof data);
    vertices->Unlock();
    for (RenderIndexBuffer* buffer : {indices.get(), otherIndices.get()})
    {
        ASSERT_EQ(buffer->Lock(0, 0, &bytes, 0), RenderResult::Ok);
        std::memcpy(bytes, quadIndices, sizeof quadIndices);
        buffer->Unlock();
    }
    m_device->SetFvf(kWorldFvf);
    m_device->SetStreamSource(0, vertices.get(), 0, sizeof(WorldVertex));
    m_device->SetIndices(indices.get());
    // Draws the first six indices, one quad. Which quad that is depends on the offset the stream
    // was set with.
    auto draw = [&] { return m_device->DrawIndexedPrimitive(RenderPrimitive::TriangleList, 0, 0, 4, 0, 2); };

    // The counters keep running, so a draw's share is the difference between a reading before and
    // one after it.
    const GlCallCounts beforeFirst = GetGlCallCounts();
    ASSERT_EQ(draw(), RenderResult::Ok);
    const GlCallCounts first = GetGlCallCounts() - beforeFirst;
    EXPECT_EQ(first.draws, 1u);
    EXPECT_GT(first.stateChanges, 0u);
    // The vertex stage's values and the fragment stage's, each a block of its own.
    EXPECT_EQ(first.uniformUploads, 2u);
    // The vertex array, the vertex and index buffers and the two value blocks.
    EXPECT_EQ(first.bufferBinds, 5u);

    RenderMatrix moved = IdentityRenderMatrix();
    moved.m[3][0] = 0.25f;
    struct Case
    {
        const char* name;
        std::function<void()> change;
        GlCallCounts expected; // draws, state changes, uniform uploads, buffer binds
    };
    // The rows build on each other and cannot be reordered. Blending costs four calls the first
    // time and one later, because its function, equation and colour have been sent by then; the
    // moved matrix is sent a second time because the row before put the identity back.
    const Case cases[] = {
        {"the same draw again", [] {}, {1, 0, 0, 0}},
        {"the same states set again",
         [&]
         {
             m_device->SetRenderState(RenderState::Lighting, 0);
             m_device->SetFvf(kWorldFvf);
             m_device->SetStreamSource(0, vertices.get(), 0, sizeof(WorldVertex));
         },
         {1, 0, 0, 0}},
        {"a new world matrix: the vertex values alone, bound where they were written",
         [&] { m_device->SetTransform(RenderTransform::World, moved); },
         {1, 0, 1, 1}},
        {"a new texture factor: the fragment values alone",
         [&] { m_device->SetRenderState(RenderState::TextureFactor, 0xFF102030u); },
         {1, 0, 1, 1}},
        {"a new world matrix and fog colour: both blocks",
         [&]
         {
             m_device->SetTransform(RenderTransform::World, IdentityRenderMatrix());
             m_device->SetRenderState(RenderState::FogColor, 0xFF405060u);
         },
         {1, 0, 2, 2}},
        {"the moved world matrix again: sent again, as only the last values are kept",
         [&] { m_device->SetTransform(RenderTransform::World, moved); },
         {1, 0, 1, 1}},
        {"blending on: the switch, the function, equation and colour sent the first time",
         [&] { m_device->SetRenderState(RenderState::AlphaBlendEnable, 1); },
         {1, 4, 0, 0}},
        {"blending off", [&] { m_device->SetRenderState(RenderState::AlphaBlendEnable, 0); }, {1, 1, 0, 0}},
        {"blending on again: the switch alone",
         [&] { m_device->SetRenderState(RenderState::AlphaBlendEnable, 1); },
         {1, 1, 0, 0}},
        {"the vertex buffer from its second quad",
         [&] { m_device->SetStreamSource(0, vertices.get(), 4 * sizeof(WorldVertex), sizeof(WorldVertex)); },
         {1, 0, 0, 1}},
        {"another index buffer", [&] { m_device->SetIndices(otherIndices.get()); }, {1, 0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        c.change();
        // The reading is taken after the change, so what is counted is what the draw itself sends.
        const GlCallCounts before = GetGlCallCounts();
        ASSERT_EQ(draw(), RenderResult::Ok) << c.name;
        const GlCallCounts counted = GetGlCallCounts() - before;
        EXPECT_EQ(counted.draws, c.expected.draws) << c.name;
        EXPECT_EQ(counted.stateChanges, c.expected.stateChanges) << c.name;
        EXPECT_EQ(counted.uniformUploads, c.expected.uniformUploads) << c.name;
        EXPECT_EQ(counted.bufferBinds, c.expected.bufferBinds) << c.name;
    }
    // The last draws really drew the red quad.
    EXPECT_EQ(Pixel(16, 16), Rgba(255, 0, 0));
}

// Switching between vertex formats sends only the attributes that differ, and every draw
// still reads its own layout: the colour moves from byte 12 to byte 24 when normals come in
// and back, and a pre-transformed position has four floats.
TEST_F(RenderDeviceDrawTest, VertexFormatSwitchesSendOnlyTheDifferingAttributes)
{
    // The colour comes after two groups of three floats, at byte 24; a draw that still used the
    // plain layout would take the normal's first four bytes for a colour.
    struct NormalColourVertex
    {
        float x, y, z;
        float nx, ny, nz;
        uint32_t color;
    };
    // With lighting off the normals have no effect on the result, and each draw shows its vertex
    // colour unchanged.
    m_device->SetRenderState(RenderState::Lighting, 0);
    auto drawPlain = [&](uint32_t color) { return DrawWorldQuad(color, 0.5f); };
    auto drawWithNormals = [&](uint32_t color)
    {
        const NormalColourVertex quad[4] = {{-1, 1, 0.5f, 0, 0, 1, color},
                                            {1, 1, 0.5f, 0, 0, 1, color},
                                            {-1, -1, 0.5f, 0, 0, 1, color},
                                            {1, -1, 0.5f, 0, 0, 1, color}};
        m_device->SetFvf(FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE);
        return m_device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]);
    };
    // Covers the whole target in pixels, so all three kinds of draw fill the pixel that is read.
    auto drawScreen = [&](uint32_t color)
    { return DrawScreenRect(0.0f, 0.0f, float(kSize), float(kSize), color); };
    struct Case
    {
        const char* name;
        std::function<RenderResult(uint32_t)> draw;
        uint32_t color;
        uint32_t expected;
    };
    // Each row uses another format and another colour than the one before it, so a draw that
    // failed to show cannot pass on the previous picture.
    const Case cases[] = {
        {"plain", drawPlain, 0xFFFF0000u, Rgba(255, 0, 0)},
        {"with normals", drawWithNormals, 0xFF00FF00u, Rgba(0, 255, 0)},
        {"plain again", drawPlain, 0xFF0000FFu, Rgba(0, 0, 255)},
        {"pre-transformed", drawScreen, 0xFFFFFF00u, Rgba(255, 255, 0)},
        {"with normals again", drawWithNormals, 0xFF00FFFFu, Rgba(0, 255, 255)},
    };
    // The first draw lays the vertex array out whole.
    ASSERT_EQ(drawScreen(0xFF000000u), RenderResult::Ok);
    for (const Case& c : cases)
    {
        // Here the reading comes before the row's call, which sets the format as well, so
        // everything the switch costs is included.
        const GlCallCounts before = GetGlCallCounts();
        ASSERT_EQ(c.draw(c.color), RenderResult::Ok) << c.name;
        const GlCallCounts counted = GetGlCallCounts() - before;
        EXPECT_EQ(Pixel(16, 16), c.expected) << c.name;
        // Against thirteen bindings, switches and formats each for a whole layout: the
        // attributes that differ, the program and a few render states.
        EXPECT_LE(counted.stateChanges, 8u) << c.name;
    }
}

TEST_F(RenderDeviceDrawTest, ClearsOfTheWholeTargetUseNoScissor)
{
    // Twice the target's size in both directions, which is the case where a clear limited to the
    // target would need a scissor rectangle.
    std::unique_ptr<RenderSurface> depth =
        m_device->CreateDepthStencilSurface(kSize * 2, kSize * 2, RenderFormat::D24S8);
    ASSERT_NE(depth, nullptr);
    m_device->SetDepthStencilSurface(depth.get());
    const uint32_t all = CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL;
    {
        GlStateSpy spy;
        ASSERT_EQ(m_device->Clear(all, 0xFF102030u, 1.0f, 0), RenderResult::Ok);
        const std::vector<std::string> calls = spy.Take();
        EXPECT_FALSE(Contains(calls, GlStateSpy::Enabling(GL_SCISSOR_TEST))) << Joined(calls);
    }
    EXPECT_EQ(Pixel(0, 0), Rgba(0x10, 0x20, 0x30));
    // The far corner shows that the clear reached the entire target without one.
    EXPECT_EQ(Pixel(kSize - 1, kSize - 1), Rgba(0x10, 0x20, 0x30));

    // Pixels 8 to 15 both ways. A clear is limited to the viewport, and for a part of the target
    // the scissor test is what limits it.
    ASSERT_EQ(m_device->SetViewport(RenderViewport{8, 8, 8, 8, 0.0f, 1.0f}), RenderResult::Ok);
    {
        GlStateSpy spy;
        ASSERT_EQ(m_device->Clear(all, 0xFF00FF00u, 1.0f, 0), RenderResult::Ok);
        const std::vector<std::string> calls = spy.Take();
        EXPECT_TRUE(Contains(calls, GlStateSpy::Enabling(GL_SCISSOR_TEST))) << Joined(calls);
    }
    EXPECT_EQ(Pixel(10, 10), Rgba(0, 255, 0));
    // One point before and one after the viewport still show the first clear's colour.
    EXPECT_EQ(Pixel(4, 4), Rgba(0x10, 0x20, 0x30));
    EXPECT_EQ(Pixel(20, 20), Rgba(0x10, 0x20, 0x30));

    ASSERT_EQ(m_device->SetViewport(RenderViewport{0, 0, kSize, kSize, 0.0f, 1.0f}), RenderResult::Ok);
    ASSERT_EQ(m_device->Clear(all, 0xFF0000FFu, 1.0f, 0), RenderResult::Ok);
    // The first point lies outside the small viewport and the second inside, so a rectangle left
    // over from the clear before would show.
    EXPECT_EQ(Pixel(4, 4), Rgba(0, 0, 255));
    EXPECT_EQ(Pixel(10, 10), Rgba(0, 0, 255));
    // The depth was cleared everywhere too: a draw at the far end of the range shows.
    m_device->SetRenderState(RenderState::ZEnable, 1);
    // Depth 0.99 passes against a stored 1, both inside and outside the earlier viewport.
    ASSERT_EQ(DrawScreenRect(0, 0, kSize, kSize, 0xFFFFFFFFu, 0.99f), RenderResult::Ok);
    EXPECT_EQ(Pixel(10, 10), Rgba(255, 255, 255));
    EXPECT_EQ(Pixel(30, 30), Rgba(255, 255, 255));
    // The device lets go of the surface before the local variable that owns it is destroyed.
    m_device->SetDepthStencilSurface(nullptr);
}

} // namespace render_device_draw_test
