// Device textures on the OpenGL backend (bytes read back from GL) and the recording
// backend: every format's memory layout, DXT level pitches, cube faces, automatic mips,
// and the descriptions and locks that are refused.
#include "platform/RenderTexture.h"
#include "platform/RecordingRenderDevice.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace render_texture_test
{

using namespace platform;

class RenderTextureGlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_context.CreateHeadless(64, 64));
        m_device = CreateGlRenderDevice(m_context);
        ASSERT_NE(m_device, nullptr);
    }

    std::unique_ptr<RenderTexture> Create(uint32_t width, uint32_t height, uint32_t levels,
                                          RenderFormat format, uint32_t usage = 0, bool cube = false)
    {
        RenderTextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.levels = levels;
        desc.usage = usage;
        desc.format = format;
        desc.cube = cube;
        return m_device->CreateTexture(desc);
    }

    RenderContext m_context;
    std::unique_ptr<RenderDevice> m_device;
};

TEST_F(RenderTextureGlTest, EachFormatKeepsItsMemoryLayout)
{
    struct Case
    {
        RenderFormat format;
        std::vector<uint8_t> pixel; // one pixel as the engine writes it
        uint8_t r, g, b;            // what GL holds
        GLint swizzleRed, swizzleAlpha;
    };
    const Case cases[] = {
        {RenderFormat::A8R8G8B8, {0x10, 0x20, 0x30, 0x40}, 0x30, 0x20, 0x10, GL_RED, GL_ALPHA},
        {RenderFormat::X8R8G8B8, {0x10, 0x20, 0x30, 0x00}, 0x30, 0x20, 0x10, GL_RED, GL_ONE},
        {RenderFormat::R8G8B8, {0x10, 0x20, 0x30}, 0x30, 0x20, 0x10, GL_RED, GL_ONE},
        // 0RRRRRGGGGGBBBBB little-endian: pure red, then pure blue.
        {RenderFormat::X1R5G5B5, {0x00, 0x7C}, 0xFF, 0x00, 0x00, GL_RED, GL_ONE},
        {RenderFormat::A1R5G5B5, {0x1F, 0x80}, 0x00, 0x00, 0xFF, GL_RED, GL_ALPHA},
        {RenderFormat::A8, {0x7F}, 0x7F, 0x00, 0x00, GL_ZERO, GL_RED},
        {RenderFormat::L8, {0x7F}, 0x7F, 0x00, 0x00, GL_RED, GL_ONE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(uint32_t(c.format));
        // 3 x 2: rows are not a multiple of four bytes for the small formats.
        std::unique_ptr<RenderTexture> texture = Create(3, 2, 1, c.format);
        ASSERT_NE(texture, nullptr);
        RenderLockedRect rect{};
        ASSERT_EQ(texture->LockRect(0, &rect, 0), RenderResult::Ok);
        ASSERT_EQ(rect.pitch, 3 * c.pixel.size());
        uint8_t* bits = static_cast<uint8_t*>(rect.bits);
        // Only the bottom-right pixel is set; the rest stay zero.
        std::memcpy(bits + rect.pitch + 2 * c.pixel.size(), c.pixel.data(), c.pixel.size());
        ASSERT_EQ(texture->UnlockRect(0), RenderResult::Ok);

        std::vector<uint8_t> rgba(3 * 2 * 4, 0xEE);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTextureImage(texture->GetNativeHandle(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(rgba.size()),
                          rgba.data());
        EXPECT_EQ(rgba[0], 0);
        EXPECT_EQ(rgba[20], c.r);
        EXPECT_EQ(rgba[21], c.g);
        EXPECT_EQ(rgba[22], c.b);
        GLint swizzle[4] = {};
        glGetTextureParameteriv(texture->GetNativeHandle(), GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        EXPECT_EQ(swizzle[0], c.swizzleRed);
        EXPECT_EQ(swizzle[3], c.swizzleAlpha);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderTextureGlTest, DxtLevelsLockByRowsOfBlocks)
{
    const RenderFormat formats[] = {RenderFormat::DXT1, RenderFormat::DXT3, RenderFormat::DXT5};
    for (RenderFormat format : formats)
    {
        SCOPED_TRACE(uint32_t(format));
        ASSERT_TRUE(m_device->CheckTextureFormat(format));
        std::unique_ptr<RenderTexture> texture = Create(8, 8, 0, format);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->GetLevelCount(), 4u);
        uint32_t block = format == RenderFormat::DXT1 ? 8 : 16;
        const uint32_t widths[] = {8, 4, 2, 1};
        for (uint32_t level = 0; level < 4; ++level)
        {
            EXPECT_EQ(texture->GetLevelWidth(level), widths[level]);
            RenderLockedRect rect{};
            ASSERT_EQ(texture->LockRect(level, &rect, 0), RenderResult::Ok);
            EXPECT_EQ(rect.pitch, (level == 0 ? 2 : 1) * block);
            uint32_t bytes = rect.pitch * (level == 0 ? 2 : 1);
            for (uint32_t i = 0; i < bytes; ++i)
            {
                static_cast<uint8_t*>(rect.bits)[i] = uint8_t(i * 7 + level);
            }
            ASSERT_EQ(texture->UnlockRect(level), RenderResult::Ok);
            std::vector<uint8_t> back(bytes, 0);
            glGetCompressedTextureImage(texture->GetNativeHandle(), GLint(level), GLsizei(bytes),
                                        back.data());
            for (uint32_t i = 0; i < bytes; ++i)
            {
                ASSERT_EQ(back[i], uint8_t(i * 7 + level)) << "level " << level << " byte " << i;
            }
        }
    }
}

TEST_F(RenderTextureGlTest, CubeFacesLockSeparately)
{
    std::unique_ptr<RenderTexture> cube = Create(4, 0, 0, RenderFormat::A8R8G8B8, 0, true);
    ASSERT_NE(cube, nullptr);
    EXPECT_TRUE(cube->IsCube());
    EXPECT_EQ(cube->GetLevelCount(), 3u);
    EXPECT_EQ(cube->GetLevelHeight(1), 2u);
    RenderLockedRect rect{};
    ASSERT_EQ(cube->LockRect(1, &rect, 0, RenderCubeFace::NegativeY), RenderResult::Ok);
    EXPECT_EQ(rect.pitch, 8u);
    std::memset(rect.bits, 0xAB, 16);
    ASSERT_EQ(cube->UnlockRect(1, RenderCubeFace::NegativeY), RenderResult::Ok);

    struct Face
    {
        int index;
        uint8_t expected;
    };
    for (const Face& face : {Face{3, 0xAB}, Face{0, 0x00}, Face{2, 0x00}})
    {
        std::vector<uint8_t> bgra(16, 0x55);
        glGetTextureSubImage(cube->GetNativeHandle(), 1, 0, 0, face.index, 2, 2, 1, GL_BGRA, GL_UNSIGNED_BYTE,
                             GLsizei(bgra.size()), bgra.data());
        EXPECT_EQ(bgra[0], face.expected) << face.index;
        EXPECT_EQ(bgra[15], face.expected) << face.index;
    }

    // Compressed cubes upload a face's level as one layer of blocks.
    std::unique_ptr<RenderTexture> dxtCube = Create(8, 0, 0, RenderFormat::DXT5, 0, true);
    ASSERT_NE(dxtCube, nullptr);
    ASSERT_EQ(dxtCube->LockRect(1, &rect, 0, RenderCubeFace::NegativeZ), RenderResult::Ok);
    EXPECT_EQ(rect.pitch, 16u);
    std::memset(rect.bits, 0x3C, 16);
    ASSERT_EQ(dxtCube->UnlockRect(1, RenderCubeFace::NegativeZ), RenderResult::Ok);
    std::vector<uint8_t> block(16, 0);
    glGetCompressedTextureSubImage(dxtCube->GetNativeHandle(), 1, 0, 0, 5, 4, 4, 1, GLsizei(block.size()),
                                   block.data());
    EXPECT_EQ(block, std::vector<uint8_t>(16, 0x3C));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderTextureGlTest, AutomaticMipsComeFromLevelZero)
{
    std::unique_ptr<RenderTexture> texture = Create(4, 4, 0, RenderFormat::A8R8G8B8, USAGE_AUTOGENMIPMAP);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    RenderLockedRect rect{};
    EXPECT_EQ(texture->LockRect(1, &rect, 0), RenderResult::InvalidCall);
    ASSERT_EQ(texture->LockRect(0, &rect, 0), RenderResult::Ok);
    const uint8_t bgra[4] = {0x20, 0x40, 0x80, 0xFF};
    for (int i = 0; i < 16; ++i)
    {
        std::memcpy(static_cast<uint8_t*>(rect.bits) + 4 * i, bgra, 4);
    }
    ASSERT_EQ(texture->UnlockRect(0), RenderResult::Ok);
    uint8_t smallest[4] = {};
    glGetTextureImage(texture->GetNativeHandle(), 2, GL_BGRA, GL_UNSIGNED_BYTE, sizeof smallest, smallest);
    EXPECT_EQ(std::memcmp(smallest, bgra, 4), 0);
}

TEST_F(RenderTextureGlTest, BadDescriptionsAndLocksAreRefused)
{
    struct Case
    {
        uint32_t width, height, levels;
        RenderFormat format;
    };
    const Case bad[] = {
        {0, 4, 1, RenderFormat::A8R8G8B8},      {4, 0, 1, RenderFormat::L8},    {6, 6, 1, RenderFormat::DXT1},
        {4, 4, 4, RenderFormat::A8R8G8B8},      {4, 4, 1, RenderFormat::D24S8}, {4, 4, 1, RenderFormat(777)},
        {100000, 4, 1, RenderFormat::A8R8G8B8},
    };
    for (const Case& c : bad)
    {
        EXPECT_EQ(Create(c.width, c.height, c.levels, c.format), nullptr) << c.width << "x" << c.height;
    }

    std::unique_ptr<RenderTexture> texture = Create(4, 4, 3, RenderFormat::L8);
    ASSERT_NE(texture, nullptr);
    RenderLockedRect rect{};
    EXPECT_EQ(texture->LockRect(3, &rect, 0), RenderResult::InvalidCall);
    EXPECT_EQ(rect.bits, nullptr);
    EXPECT_EQ(texture->LockRect(0, &rect, 0, RenderCubeFace::NegativeX), RenderResult::InvalidCall);
    EXPECT_EQ(texture->UnlockRect(0), RenderResult::InvalidCall);
    ASSERT_EQ(texture->LockRect(0, &rect, 0), RenderResult::Ok);
    EXPECT_EQ(texture->LockRect(0, &rect, 0), RenderResult::InvalidCall);
    EXPECT_EQ(texture->UnlockRect(0), RenderResult::Ok);

    m_device->SetFault(RenderFault::Lock, 1);
    EXPECT_EQ(texture->LockRect(0, &rect, 0), RenderResult::OutOfMemory);
    EXPECT_EQ(rect.bits, nullptr);
    m_device->SetFault(RenderFault::Create, 1);
    EXPECT_EQ(Create(4, 4, 1, RenderFormat::L8), nullptr);

    // A bound texture that goes away is unbound; a default-pool one blocks a reset.
    ASSERT_EQ(m_device->SetTexture(2, texture.get()), RenderResult::Ok);
    EXPECT_EQ(m_device->SetTexture(8, texture.get()), RenderResult::InvalidCall);
    EXPECT_EQ(m_device->GetTexture(2), texture.get());
    texture.reset();
    EXPECT_EQ(m_device->GetTexture(2), nullptr);
    RenderTextureDesc target;
    target.width = 16;
    target.height = 16;
    target.levels = 1;
    target.usage = USAGE_RENDERTARGET;
    target.pool = RenderPool::Default;
    std::unique_ptr<RenderTexture> renderTarget = m_device->CreateTexture(target);
    ASSERT_NE(renderTarget, nullptr);
    EXPECT_EQ(m_device->Reset(m_device->GetPresentParameters()), RenderResult::InvalidCall);
    renderTarget.reset();
    EXPECT_EQ(m_device->Reset(m_device->GetPresentParameters()), RenderResult::Ok);
}

TEST(RecordingRenderTextureTest, UnlockUploadsUnlessReadOnly)
{
    RecordingRenderDevice device(64, 64);
    RenderTextureDesc desc;
    desc.width = 64;
    desc.height = 64;
    desc.levels = 0;
    desc.format = RenderFormat::DXT5;
    desc.cube = true;
    std::unique_ptr<RenderTexture> cube = device.CreateTexture(desc);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetLevelCount(), 7u);
    RenderLockedRect rect{};
    cube->LockRect(2, &rect, 0, RenderCubeFace::PositiveZ);
    EXPECT_EQ(rect.pitch, 64u);
    cube->UnlockRect(2, RenderCubeFace::PositiveZ);
    cube->LockRect(0, &rect, LOCK_READONLY);
    cube->UnlockRect(0);
    device.SetTexture(0, cube.get());
    const std::vector<std::string> expected = {
        "CreateTexture(64, 64, 0, 0x0, 894720068, 1, cube)",
        "UploadTextureLevel(4, 2, 64)",
        "SetTexture(0, texture)",
    };
    EXPECT_EQ(device.GetCalls(), expected);
}

} // namespace render_texture_test
