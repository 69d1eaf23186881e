// Device textures on the OpenGL backend (bytes read back from GL) and the recording
// backend: every format's memory layout, DXT level pitches, cube faces, automatic mips,
// and the descriptions and locks that are refused.
#include "platform/RenderTexture.h"
#include "platform/RecordingRenderDevice.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace render_texture_test
{

using namespace platform;

// Each test starts from a fresh headless context and a GL device made on it, creates textures
// through Create, fills them through LockRect and UnlockRect, and reads the stored result back
// with direct GL calls on the native handle. A fatal failure in SetUp keeps the test body from
// running, so the bodies use m_device without checking it. The context is declared before the
// device, so the device is destroyed first, while its context still exists; textures are locals of
// the test bodies and go before both.
class RenderTextureGlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_context.CreateHeadless(64, 64));
        m_device = CreateGlRenderDevice(m_context);
        ASSERT_NE(m_device, nullptr);
    }

    // Fields not set here, the pool among them, keep the defaults of RenderTextureDesc. Zero
    // levels asks for the whole chain down to 1 x 1. A refused description comes back as null,
    // which the tests of bad input rely on.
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
        // Only the red and alpha entries of the swizzle are compared. They tell apart formats that
        // GL stores alike: A8 and L8 both keep their byte in the red channel, but A8 samples it as
        // alpha with red forced to zero.
        GLint swizzleRed, swizzleAlpha;
    };
    // The 32-bit and 24-bit pixels lie in memory as blue, green, red, so the bytes 0x10, 0x20,
    // 0x30 must come back as red 0x30 and blue 0x10. The 16-bit pair {0x00, 0x7C} is the value
    // 0x7C00, whose five red bits are all set and widen to 0xFF; {0x1F, 0x80} is 0x801F, the alpha
    // bit plus full blue.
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
        // Rows are packed without padding: 3 bytes for A8 and L8, 6 for the 16-bit formats, 9 for
        // R8G8B8. An upload that assumed GL's default four-byte row alignment would take the
        // second row from the wrong place.
        ASSERT_EQ(rect.pitch, 3 * c.pixel.size());
        uint8_t* bits = static_cast<uint8_t*>(rect.bits);
        // Only the bottom-right pixel is set; the rest stay zero.
        std::memcpy(bits + rect.pitch + 2 * c.pixel.size(), c.pixel.data(), c.pixel.size());
        ASSERT_EQ(texture->UnlockRect(0), RenderResult::Ok);

        // The filler is a value no case expects, so a readback that wrote nothing cannot pass for
        // a correct one.
        std::vector<uint8_t> rgba(3 * 2 * 4, 0xEE);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Reading an image back ignores the swizzle, so these are the stored channels; that is why
        // an A8 texel shows its byte in red here, and why the swizzle is queried separately below.
        glGetTextureImage(texture->GetNativeHandle(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(rgba.size()),
                          rgba.data());
        EXPECT_EQ(rgba[0], 0);
        // The set pixel is at x = 2, y = 1 of a 3-wide image, so its RGBA bytes start at (1 * 3 +
        // 2) * 4 = 20.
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
    // The blocks themselves reach the driver (a software rasterizer's device would keep
    // them decoded).
    KeepGlCompressedTextures(true);
    const RenderFormat formats[] = {RenderFormat::DXT1, RenderFormat::DXT3, RenderFormat::DXT5};
    for (RenderFormat format : formats)
    {
        SCOPED_TRACE(uint32_t(format));
        ASSERT_TRUE(m_device->CheckTextureFormat(format));
        std::unique_ptr<RenderTexture> texture = Create(8, 8, 0, format);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->GetLevelCount(), 4u);
        // A block covers 4 x 4 texels and takes 8 bytes in DXT1, 16 in DXT3 and DXT5.
        uint32_t block = format == RenderFormat::DXT1 ? 8 : 16;
        const uint32_t widths[] = {8, 4, 2, 1};
        for (uint32_t level = 0; level < 4; ++level)
        {
            EXPECT_EQ(texture->GetLevelWidth(level), widths[level]);
            RenderLockedRect rect{};
            ASSERT_EQ(texture->LockRect(level, &rect, 0), RenderResult::Ok);
            // The pitch is the size of one row of blocks, not of texels. The 8-wide level has two
            // blocks across; the 4, 2 and 1-wide levels each still take one whole block. For DXT1
            // that gives pitches of 16, 8, 8 and 8.
            EXPECT_EQ(rect.pitch, (level == 0 ? 2 : 1) * block);
            // Level 0 also has two rows of blocks, so DXT1 has 16 * 2 = 32 bytes there and the
            // other formats 32 * 2 = 64.
            uint32_t bytes = rect.pitch * (level == 0 ? 2 : 1);
            for (uint32_t i = 0; i < bytes; ++i)
            {
                // The pattern starts at a different value in each level and does not repeat within
                // one, so bytes uploaded to the wrong level or offset are noticed.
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
    // The switch belongs to no device or texture, so it is put back for the textures created after
    // this test.
    KeepGlCompressedTextures(false);
}

// Blocks of each kind, 4-colour and 3-colour DXT1 among them, with the pixels the driver's
// decoding gives (red, green, blue, alpha; texel (x, y) of the block at x + 4y): the
// interpolated colours and alphas lie whole 256ths of the way between the ends, rounded
// down, and the 3-colour midpoint is rounded up.
struct DxtCase
{
    const char* name;
    RenderFormat format;
    std::vector<uint8_t> block;
    std::vector<std::pair<int, std::array<uint8_t, 4>>> texels;
};

std::vector<DxtCase> DxtCases()
{
    // Colour part: red (0xF800) and blue (0x001F) as the end colours; the codes of texels
    // 0..3 are 0, 1, 2, 3 and the rest 0.
    const std::vector<uint8_t> fourColors = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
    // The end colours swapped: three colours and transparent black.
    const std::vector<uint8_t> threeColors = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x00, 0x00, 0x00};
    // An alpha part followed by the four-colour part.
    auto withColors = [&](std::vector<uint8_t> alpha)
    {
        alpha.insert(alpha.end(), fourColors.begin(), fourColors.end());
        return alpha;
    };
    // DXT3 holds four bits of alpha per texel, low half of the byte first: 0x21, 0xF3 gives 1, 2,
    // 3, 15, and multiplying by 17 widens them to 17, 34, 51, 255. Texel 4 falls in the next byte,
    // which is zero.
    const std::vector<uint8_t> dxt3 = withColors({0x21, 0xF3, 0, 0, 0, 0, 0, 0});
    // Alphas 200 and 100 with codes 0, 1, 2 and 7 for texels 0..3 (interpolated: eight steps).
    const std::vector<uint8_t> dxt5 = withColors({200, 100, 0x88, 0x0E, 0, 0, 0, 0});
    // Alphas 100 and 200 (six steps, then 0 and 255) with codes 2, 6 and 7 for texels 0..2.
    const std::vector<uint8_t> dxt5Six = withColors({100, 200, 0xF2, 0x01, 0, 0, 0, 0});
    // Code 2 of the four colours moves 85/256 from red to blue: red is 255 - 84.7 = 170.3, kept as
    // 170, and blue is 84.7, kept as 84. Code 3 moves 170/256 and gives 85 and 169.
    return {
        {"DXT1 four colours",
         RenderFormat::DXT1,
         fourColors,
         {{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 255}}, {2, {170, 0, 84, 255}}, {3, {85, 0, 169, 255}}}},
        {"DXT1 three colours",
         RenderFormat::DXT1,
         threeColors,
         {{0, {0, 0, 255, 255}}, {1, {255, 0, 0, 255}}, {2, {128, 0, 128, 255}}, {3, {0, 0, 0, 0}}}},
        {"DXT3",
         RenderFormat::DXT3,
         dxt3,
         {{0, {255, 0, 0, 17}},
          {1, {0, 0, 255, 34}},
          {2, {170, 0, 84, 51}},
          {3, {85, 0, 169, 255}},
          {4, {255, 0, 0, 0}}}},
        {"DXT5",
         RenderFormat::DXT5,
         dxt5,
         {{0, {255, 0, 0, 200}}, {1, {0, 0, 255, 100}}, {2, {170, 0, 84, 185}}, {3, {85, 0, 169, 114}}}},
        {"DXT5 six steps",
         RenderFormat::DXT5,
         dxt5Six,
         {{0, {255, 0, 0, 119}}, {1, {0, 0, 255, 0}}, {2, {170, 0, 84, 255}}, {3, {85, 0, 169, 100}}}},
    };
}

// The texture's level 0 as red, green, blue, alpha bytes.
std::vector<uint8_t> ReadLevelRgba(const RenderTexture& texture, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4, 0xEE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Asking for plain RGBA from a compressed texture makes the driver decode it, so the same call
    // serves both ways of keeping the pixels.
    glGetTextureImage(texture.GetNativeHandle(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(rgba.size()),
                      rgba.data());
    return rgba;
}

// A software rasterizer decodes a compressed texel on every lookup: there DXT textures are
// kept as 32-bit pixels, decoded as the driver decodes them, and the lock layout stays.
TEST_F(RenderTextureGlTest, DxtTexturesAreKeptDecodedOnASoftwareRasterizer)
{
    // On other renderers the switch being off does not mean decoded storage, so the check on
    // GL_TEXTURE_COMPRESSED below would not hold.
    if (m_context.GetRendererName().find("llvmpipe") == std::string::npos)
    {
        GTEST_SKIP() << "not a software rasterizer: " << m_context.GetRendererName();
    }
    for (const DxtCase& c : DxtCases())
    {
        SCOPED_TRACE(c.name);
        // Indexed by keepCompressed: entry 0 holds the pixels the device decoded itself, entry 1
        // those the driver decoded from the blocks.
        std::vector<uint8_t> pixels[2];
        for (bool keepCompressed : {false, true})
        {
            KeepGlCompressedTextures(keepCompressed);
            // Two blocks across (the second all the first texel's colour) and a 4 x 2 level.
            std::unique_ptr<RenderTexture> texture = Create(8, 4, 2, c.format);
            // The choice is fixed when the texture is created. The switch can go back before the
            // uploads, and an early exit from the checks below leaves it off.
            KeepGlCompressedTextures(false);
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->GetFormat(), c.format);
            for (uint32_t level = 0; level < 2; ++level)
            {
                RenderLockedRect rect{};
                ASSERT_EQ(texture->LockRect(level, &rect, 0), RenderResult::Ok);
                EXPECT_EQ(rect.pitch, (level == 0 ? 2 : 1) * uint32_t(c.block.size()));
                // At level 0 this fills the left block. The 4 x 2 level has only this one, stored
                // whole although just its upper two rows are visible.
                std::memcpy(rect.bits, c.block.data(), c.block.size());
                if (level == 0)
                {
                    std::vector<uint8_t> plain = c.block;
                    // The two-bit colour codes follow four bytes of end colours, and in DXT3 and
                    // DXT5 also eight bytes of alpha. Zeroing from there on makes every texel use
                    // the first end colour while the alpha part stays as it is.
                    const size_t indices = c.format == RenderFormat::DXT1 ? 4 : 12;
                    std::fill(plain.begin() + ptrdiff_t(indices), plain.end(), uint8_t(0));
                    std::memcpy(static_cast<uint8_t*>(rect.bits) + c.block.size(), plain.data(),
                                plain.size());
                }
                ASSERT_EQ(texture->UnlockRect(level), RenderResult::Ok);
            }
            GLint compressed = -1;
            glGetTextureLevelParameteriv(texture->GetNativeHandle(), 0, GL_TEXTURE_COMPRESSED, &compressed);
            EXPECT_EQ(compressed != 0, keepCompressed);
            pixels[keepCompressed] = ReadLevelRgba(*texture, 8, 4);
        }
        for (const auto& [texel, rgba] : c.texels)
        {
            // Turns a texel number within the left block into a byte offset in the 8-wide image.
            // Texel 4 is x = 0, y = 1, so it starts at (1 * 8 + 0) * 4 = 32.
            const size_t at = (size_t(texel / 4) * 8 + size_t(texel % 4)) * 4;
            for (size_t channel = 0; channel < 4; ++channel)
            {
                EXPECT_EQ(pixels[0][at + channel], rgba[channel])
                    << "texel " << texel << " channel " << channel;
            }
        }
        // The listed texels cover only part of the left block; this compares the whole level, the
        // right block included.
        EXPECT_EQ(pixels[0], pixels[1]) << "decoded as the driver decodes";
    }
    // Blocks of any bytes: each texel decoded as the driver decodes it.
    uint32_t seed = 12345;
    for (RenderFormat format : {RenderFormat::DXT1, RenderFormat::DXT3, RenderFormat::DXT5})
    {
        SCOPED_TRACE(uint32_t(format));
        const uint32_t blockBytes = format == RenderFormat::DXT1 ? 8 : 16;
        // A 16 x 16 level is 4 x 4 blocks, and with rows of blocks packed tightly it can be filled
        // by one copy below.
        std::vector<uint8_t> blocks(16 * blockBytes);
        for (uint8_t& byte : blocks)
        {
            seed = seed * 1103515245u + 12345u;
            // The bits from 16 up are used because the lowest bits of this kind of generator
            // repeat after very few steps.
            byte = uint8_t(seed >> 16);
        }
        std::vector<uint8_t> pixels[2];
        for (bool keepCompressed : {false, true})
        {
            KeepGlCompressedTextures(keepCompressed);
            std::unique_ptr<RenderTexture> texture = Create(16, 16, 1, format);
            KeepGlCompressedTextures(false);
            ASSERT_NE(texture, nullptr);
            RenderLockedRect rect{};
            ASSERT_EQ(texture->LockRect(0, &rect, 0), RenderResult::Ok);
            std::memcpy(rect.bits, blocks.data(), blocks.size());
            ASSERT_EQ(texture->UnlockRect(0), RenderResult::Ok);
            pixels[keepCompressed] = ReadLevelRgba(*texture, 16, 16);
        }
        // DXT5's interpolated alphas may round the other way (one step) where the ends are
        // 8 steps apart; the colours and every other alpha come out the same.
        const int tolerance = format == RenderFormat::DXT5 ? 1 : 0;
        ASSERT_EQ(pixels[0].size(), pixels[1].size());
        for (size_t i = 0; i < pixels[0].size(); ++i)
        {
            // Every fourth byte is alpha, the only channel given the tolerance.
            EXPECT_LE(std::abs(int(pixels[0][i]) - int(pixels[1][i])), i % 4 == 3 ? tolerance : 0)
                << "byte " << i;
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderTextureGlTest, CubeFacesLockSeparately)
{
    // A cube is described by its width alone: the height of 0 is accepted and follows the width,
    // so level 1 is 2 x 2.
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
    // GL numbers the faces +X, -X, +Y, -Y, +Z, -Z, so NegativeY is layer 3. Layers 0 and 2 were
    // never locked and must still be zero, which shows that the upload touched one face only.
    for (const Face& face : {Face{3, 0xAB}, Face{0, 0x00}, Face{2, 0x00}})
    {
        std::vector<uint8_t> bgra(16, 0x55);
        // The z offset selects the face, with a depth of one layer.
        glGetTextureSubImage(cube->GetNativeHandle(), 1, 0, 0, face.index, 2, 2, 1, GL_BGRA, GL_UNSIGNED_BYTE,
                             GLsizei(bgra.size()), bgra.data());
        EXPECT_EQ(bgra[0], face.expected) << face.index;
        EXPECT_EQ(bgra[15], face.expected) << face.index;
    }

    // Compressed cubes upload a face's level as one layer of blocks (kept compressed on the
    // driver to read them back).
    KeepGlCompressedTextures(true);
    std::unique_ptr<RenderTexture> dxtCube = Create(8, 0, 0, RenderFormat::DXT5, 0, true);
    KeepGlCompressedTextures(false);
    ASSERT_NE(dxtCube, nullptr);
    ASSERT_EQ(dxtCube->LockRect(1, &rect, 0, RenderCubeFace::NegativeZ), RenderResult::Ok);
    // Level 1 of an 8-wide cube is 4 x 4, a single 16-byte block; it is read back below from layer
    // 5, NegativeZ.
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
    // With automatic mips the caller sees a single level even though 0 was asked for, and the
    // lower levels cannot be locked.
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    RenderLockedRect rect{};
    EXPECT_EQ(texture->LockRect(1, &rect, 0), RenderResult::InvalidCall);
    ASSERT_EQ(texture->LockRect(0, &rect, 0), RenderResult::Ok);
    const uint8_t bgra[4] = {0x20, 0x40, 0x80, 0xFF};
    // All texels are equal, so averaging gives the same colour at each level and the check does
    // not depend on the filter.
    for (int i = 0; i < 16; ++i)
    {
        std::memcpy(static_cast<uint8_t*>(rect.bits) + 4 * i, bgra, 4);
    }
    ASSERT_EQ(texture->UnlockRect(0), RenderResult::Ok);
    uint8_t smallest[4] = {};
    // Level 2 of a 4 x 4 texture is its 1 x 1 end. It exists in GL although GetLevelCount does not
    // report it, and only level 0 was ever written.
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
    // In order: no width, no height without being a cube, a DXT size that is not a multiple of
    // four, four levels where 4 x 4 has only three, a depth format, an unknown format value, and
    // an excessive width.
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
    // A texture that is not a cube refuses the other faces.
    EXPECT_EQ(texture->LockRect(0, &rect, 0, RenderCubeFace::NegativeX), RenderResult::InvalidCall);
    EXPECT_EQ(texture->UnlockRect(0), RenderResult::InvalidCall);
    ASSERT_EQ(texture->LockRect(0, &rect, 0), RenderResult::Ok);
    // A second lock of a locked level is refused without ending the first, so the unlock after it
    // still succeeds.
    EXPECT_EQ(texture->LockRect(0, &rect, 0), RenderResult::InvalidCall);
    EXPECT_EQ(texture->UnlockRect(0), RenderResult::Ok);

    // The fault makes the next lock fail and is then used up; the one for creation below works the
    // same way, since the render target created later succeeds.
    m_device->SetFault(RenderFault::Lock, 1);
    EXPECT_EQ(texture->LockRect(0, &rect, 0), RenderResult::OutOfMemory);
    EXPECT_EQ(rect.bits, nullptr);
    m_device->SetFault(RenderFault::Create, 1);
    EXPECT_EQ(Create(4, 4, 1, RenderFormat::L8), nullptr);

    // A bound texture that goes away is unbound; a default-pool one blocks a reset.
    ASSERT_EQ(m_device->SetTexture(2, texture.get()), RenderResult::Ok);
    // The refused stage leaves the binding at stage 2 alone.
    EXPECT_EQ(m_device->SetTexture(8, texture.get()), RenderResult::InvalidCall);
    EXPECT_EQ(m_device->GetTexture(2), texture.get());
    // The device holds a plain pointer to the bound texture, so destruction has to clear the
    // binding or GetTexture would return a dangling one.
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
    // Both resets use the device's current parameters, so the living texture is the only
    // difference between refusal and success.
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
    // Sizes 64, 32, 16, 8, 4, 2 and 1 make seven levels.
    EXPECT_EQ(cube->GetLevelCount(), 7u);
    RenderLockedRect rect{};
    cube->LockRect(2, &rect, 0, RenderCubeFace::PositiveZ);
    // Level 2 is 16 texels wide: four blocks of 16 bytes.
    EXPECT_EQ(rect.pitch, 64u);
    cube->UnlockRect(2, RenderCubeFace::PositiveZ);
    cube->LockRect(0, &rect, LOCK_READONLY);
    cube->UnlockRect(0);
    device.SetTexture(0, cube.get());
    // Locks leave no entry of their own; the upload is recorded at the unlock with face 4, level 2
    // and the pitch. The read-only lock of level 0 adds nothing, so SetTexture follows directly.
    const std::vector<std::string> expected = {
        "CreateTexture(64, 64, 0, 0x0, 894720068, 1, cube)",
        "UploadTextureLevel(4, 2, 64)",
        "SetTexture(0, texture)",
    };
    EXPECT_EQ(device.GetCalls(), expected);
}

} // namespace render_texture_test
