// TGA reading: plain and run-length true colour, top-first and bottom-first rows, grey
// pictures, the 32-to-24-bit conversion, and files that are cut short, lie about their
// size or have another format.
#include "render/TextureImage.h"

#include "files/FileSystem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace textureimagetest
{

namespace fs = std::filesystem;

// A picture as the test sees it: rows top first, pixels R, G, B, A.
struct TgaTestPicture
{
    int width;
    int height;
    std::vector<uint32_t> rgba;
};

TgaTestPicture SampleTgaPicture()
{
    TgaTestPicture picture{3, 2, {}};
    for (int y = 0; y < 2; ++y)
    {
        for (int x = 0; x < 3; ++x)
            picture.rgba.push_back(uint32_t(10 * x + 1) | (uint32_t(50 + y) << 8) | (uint32_t(200) << 16) |
                                   (0xFFu << 24));
    }
    return picture;
}

std::string TgaHeader(int type, int width, int height, int bits, bool topFirst)
{
    std::string header(18, '\0');
    header[2] = char(type);
    header[12] = char(width & 0xFF);
    header[13] = char(width >> 8);
    header[14] = char(height & 0xFF);
    header[15] = char(height >> 8);
    header[16] = char(bits);
    header[17] = char(topFirst ? 0x20 : 0x00);
    return header;
}

void AppendTgaPixel(std::string& bytes, uint32_t rgba, int bits)
{
    bytes += char((rgba >> 16) & 0xFF);
    bytes += char((rgba >> 8) & 0xFF);
    bytes += char(rgba & 0xFF);
    if (bits == 32)
        bytes += char(rgba >> 24);
}

// Rows in file order.
std::vector<int> TgaRowOrder(const TgaTestPicture& picture, bool topFirst)
{
    std::vector<int> rows;
    for (int i = 0; i < picture.height; ++i)
        rows.push_back(topFirst ? i : picture.height - 1 - i);
    return rows;
}

std::string PlainTestTga(const TgaTestPicture& picture, int bits, bool topFirst)
{
    std::string bytes = TgaHeader(2, picture.width, picture.height, bits, topFirst);
    for (int y : TgaRowOrder(picture, topFirst))
    {
        for (int x = 0; x < picture.width; ++x)
            AppendTgaPixel(bytes, picture.rgba[size_t(y * picture.width + x)], bits);
    }
    return bytes;
}

// One raw packet per row except runs of equal pixels.
std::string RunLengthTestTga(const TgaTestPicture& picture, int bits, bool topFirst)
{
    std::string bytes = TgaHeader(10, picture.width, picture.height, bits, topFirst);
    for (int y : TgaRowOrder(picture, topFirst))
    {
        const uint32_t* row = &picture.rgba[size_t(y * picture.width)];
        bytes += char(0x80 | 1);
        AppendTgaPixel(bytes, row[0], bits);
        bytes += char(picture.width - 3);
        for (int x = 2; x < picture.width; ++x)
            AppendTgaPixel(bytes, row[x], bits);
    }
    return bytes;
}

} // namespace textureimagetest

using namespace textureimagetest;

class TextureImageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tga-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        ASSERT_TRUE(gFileSystem.MountDirectory("tga test", m_root.string().c_str()));
    }
    void TearDown() override
    {
        gFileSystem.UnmountDirectory("tga test");
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Writes the bytes and reads them as a picture.
    bool Load(const std::string& bytes, CTextureImage& image, bool allowConvert = true)
    {
        std::ofstream(m_root / "p.tga", std::ios::binary) << bytes;
        return image.LoadTGA("tga test\\p.tga", allowConvert);
    }

    fs::path m_root;
};

TEST_F(TextureImageTest, EveryStoredFormReadsToTheSamePicture)
{
    TgaTestPicture picture = SampleTgaPicture();
    // Runs of equal pixels at the start of each row.
    picture.rgba[1] = picture.rgba[0];
    picture.rgba[4] = picture.rgba[3];
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"plain, bottom first", PlainTestTga(picture, 24, false)},
        {"plain, top first", PlainTestTga(picture, 24, true)},
        {"run length, bottom first", RunLengthTestTga(picture, 24, false)},
        {"run length, top first", RunLengthTestTga(picture, 24, true)},
    };
    for (const Case& c : cases)
    {
        CTextureImage image;
        ASSERT_TRUE(Load(c.bytes, image)) << c.name;
        EXPECT_EQ(image.GetWidth(), 3);
        EXPECT_EQ(image.GetHeight(), 2);
        EXPECT_EQ(image.GetBitsPerPixel(), 24);
        EXPECT_EQ(image.GetDataSize(), 18);
        for (int y = 0; y < 2; ++y)
        {
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(image.GetPixelRgba(x, y), picture.rgba[size_t(y * 3 + x)])
                    << c.name << " " << x << "," << y;
        }
        // Memory starts with the bottom row, in red-green-blue order.
        EXPECT_EQ(image.GetData()[0], picture.rgba[3] & 0xFF) << c.name;
    }
}

TEST_F(TextureImageTest, ThirtyTwoBitPicturesWithUniformAlphaBecomeTwentyFourBit)
{
    struct Case
    {
        uint8_t alpha;
        bool mixed;
        bool allowConvert;
        int expectedBits;
    };
    const Case cases[] = {
        {255, false, true, 24}, {0, false, true, 24},    {128, false, true, 32},
        {255, true, true, 32},  {255, false, false, 32},
    };
    for (const Case& c : cases)
    {
        TgaTestPicture picture = SampleTgaPicture();
        for (uint32_t& pixel : picture.rgba)
            pixel = (pixel & 0x00FFFFFFu) | (uint32_t(c.alpha) << 24);
        if (c.mixed)
            picture.rgba[2] = (picture.rgba[2] & 0x00FFFFFFu) | (7u << 24);
        CTextureImage image;
        ASSERT_TRUE(Load(PlainTestTga(picture, 32, false), image, c.allowConvert));
        EXPECT_EQ(image.GetBitsPerPixel(), c.expectedBits) << int(c.alpha) << " " << c.mixed;
        EXPECT_EQ(image.GetPixelRgba(1, 1) & 0x00FFFFFFu, picture.rgba[4] & 0x00FFFFFFu);
    }
}

TEST_F(TextureImageTest, GreyPicturesAreCopiedAsTheyAre)
{
    std::string bytes = TgaHeader(1, 2, 2, 8, false);
    bytes += std::string("\x10\x20\x30\x40", 4);
    CTextureImage image;
    ASSERT_TRUE(Load(bytes, image));
    EXPECT_EQ(image.GetBitsPerPixel(), 8);
    EXPECT_EQ(image.GetPixelRgba(0, 1), 0x10101010u) << "the first stored row is the bottom one";
    EXPECT_EQ(image.GetPixelRgba(1, 0), 0x40404040u);
}

TEST_F(TextureImageTest, DamagedAndUnsupportedFilesAreRefused)
{
    const TgaTestPicture picture = SampleTgaPicture();
    const std::string plain = PlainTestTga(picture, 24, false);
    const std::string runLength = RunLengthTestTga(picture, 24, false);
    std::string huge = TgaHeader(10, 16384, 16384, 32, false);
    huge += std::string("\xff\x01\x02\x03\x04", 5);
    std::string withId = plain;
    withId[0] = 4;
    withId.insert(18, "abcd");
    struct Case
    {
        const char* name;
        std::string bytes;
        bool loads;
    };
    const Case cases[] = {
        {"header only", plain.substr(0, 18), false},
        {"shorter than a header", plain.substr(0, 10), false},
        {"plain pixels cut short", plain.substr(0, plain.size() - 1), false},
        {"run length cut short", runLength.substr(0, runLength.size() - 2), false},
        {"16-bit true colour", TgaHeader(2, 1, 1, 16, false) + "ab", false},
        {"colour-mapped 24-bit", TgaHeader(1, 1, 1, 24, false) + "abc", false},
        {"type 3", TgaHeader(3, 1, 1, 8, false) + "a", false},
        {"zero width", TgaHeader(2, 0, 1, 24, false), false},
        {"a huge size in a tiny file", huge, false},
        {"an identification field is skipped", withId, true},
    };
    for (const Case& c : cases)
    {
        CTextureImage image;
        EXPECT_EQ(Load(c.bytes, image), c.loads) << c.name;
        EXPECT_EQ(image.HasData(), c.loads) << c.name;
        if (c.loads)
        {
            EXPECT_EQ(image.GetPixelRgba(2, 1), picture.rgba[5]) << c.name;
        }
    }
    CTextureImage missing;
    EXPECT_FALSE(missing.LoadTGA("tga test\\missing.tga", true));
}
