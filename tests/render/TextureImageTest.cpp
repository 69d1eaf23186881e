// Texture images: TGA reading in every stored form, the readers' defences against
// damaged files (with a short fuzz run), TGA writing and its round trip, raw pictures,
// depth conversion, pixel access, colour grids, resizing and the cube-map cross.
#include "render/TextureImage.h"

#include "core/Vector.h"
#include "files/FileSystem.h"

#include "TestFiles.h"
#include "core/ConsoleLogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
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

TgaTestPicture SampleTgaPicture(int width = 3, int height = 2)
{
    TgaTestPicture picture{width, height, {}};
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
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

// Per row a run packet of the first two pixels, then one raw packet of the rest.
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

const uint8_t* TgaBytes(const std::string& bytes)
{
    return reinterpret_cast<const uint8_t*>(bytes.data());
}

} // namespace textureimagetest

using namespace textureimagetest;

class TextureImageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string folder = MakeTempFolder("tga").string();
        ASSERT_FALSE(folder.empty());
        m_root = folder;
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
        WriteFileBytes(m_root / "p.tga", bytes);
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
    for (int bits : {24, 32})
    {
        // Alpha varies so that 32-bit pictures stay 32-bit.
        TgaTestPicture stored = picture;
        if (bits == 32)
            stored.rgba[5] = (stored.rgba[5] & 0x00FFFFFFu) | (0x40u << 24);
        struct Case
        {
            const char* name;
            std::string bytes;
        };
        const Case cases[] = {
            {"plain, bottom first", PlainTestTga(stored, bits, false)},
            {"plain, top first", PlainTestTga(stored, bits, true)},
            {"run length, bottom first", RunLengthTestTga(stored, bits, false)},
            {"run length, top first", RunLengthTestTga(stored, bits, true)},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", " << bits << " bits");
            CTextureImage image;
            ASSERT_TRUE(Load(c.bytes, image));
            EXPECT_EQ(image.GetWidth(), 3);
            EXPECT_EQ(image.GetHeight(), 2);
            EXPECT_EQ(image.GetSourceWidth(), 3);
            EXPECT_EQ(image.GetBitsPerPixel(), bits);
            EXPECT_EQ(image.GetDataSize(), 6 * bits / 8);
            EXPECT_FALSE(image.IsFileOrder());
            for (int y = 0; y < 2; ++y)
            {
                for (int x = 0; x < 3; ++x)
                    EXPECT_EQ(image.GetPixel(x, y), stored.rgba[size_t(y * 3 + x)]) << x << "," << y;
            }
            // Memory starts with the bottom row, in red-green-blue order.
            EXPECT_EQ(image.GetData()[0], stored.rgba[3] & 0xFF);
        }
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
        ConsoleLogCapture log;
        TgaTestPicture picture = SampleTgaPicture();
        for (uint32_t& pixel : picture.rgba)
            pixel = (pixel & 0x00FFFFFFu) | (uint32_t(c.alpha) << 24);
        if (c.mixed)
            picture.rgba[2] = (picture.rgba[2] & 0x00FFFFFFu) | (7u << 24);
        CTextureImage image;
        ASSERT_TRUE(Load(PlainTestTga(picture, 32, false), image, c.allowConvert));
        EXPECT_EQ(image.GetBitsPerPixel(), c.expectedBits) << int(c.alpha) << " " << c.mixed;
        EXPECT_EQ(image.GetPixel(1, 1) & 0x00FFFFFFu, picture.rgba[4] & 0x00FFFFFFu);
        const bool converted =
            log.ReadLog().find("Converting texture tga test\\p.tga to 24bpp.") != std::string::npos;
        EXPECT_EQ(converted, c.expectedBits == 24);
    }
}

TEST_F(TextureImageTest, EightBitPicturesReadAsGreyWhateverTheirColourMap)
{
    // A colour-mapped file: identification field, then a 2-entry 24-bit colour map that
    // must be skipped, then the index bytes, which are the picture.
    std::string mapped = TgaHeader(1, 2, 2, 8, false);
    mapped[0] = 3;
    mapped[1] = 1;
    mapped[5] = 2;
    mapped[7] = 24;
    mapped += "id!";
    mapped += std::string(6, '\x7f');
    mapped += std::string("\x10\x20\x30\x40", 4);
    std::string grey = TgaHeader(3, 2, 2, 8, true);
    grey += std::string("\x30\x40\x10\x20", 4);
    for (const std::string& bytes : {mapped, grey})
    {
        CTextureImage image;
        ASSERT_TRUE(Load(bytes, image));
        EXPECT_EQ(image.GetBitsPerPixel(), 8);
        EXPECT_EQ(image.GetDataSize(), 4);
        EXPECT_EQ(image.GetPixel(0, 1), 0xFF101010u) << "the bottom row comes first in memory";
        EXPECT_EQ(image.GetPixel(1, 0), 0xFF404040u);
    }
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
    std::string mapPastEnd = plain;
    mapPastEnd[1] = 1;
    mapPastEnd[5] = char(0xff);
    mapPastEnd[6] = char(0xff);
    mapPastEnd[7] = 32;
    // The last packet announces more pixels than the picture has left: cut to the picture.
    std::string longPacket = TgaHeader(10, 2, 2, 24, false);
    longPacket += char(0x80 | 127);
    AppendTgaPixel(longPacket, 0x00112233, 24);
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
        {"run-length grey", TgaHeader(11, 1, 1, 8, false) + "\x80\x01", false},
        {"zero width", TgaHeader(2, 0, 1, 24, false), false},
        {"a huge size in a tiny file", huge, false},
        {"a colour map past the end", mapPastEnd, false},
        {"an identification field is skipped", withId, true},
        {"a packet longer than the picture", longPacket, true},
    };
    for (const Case& c : cases)
    {
        ConsoleLogCapture log;
        CTextureImage image;
        EXPECT_EQ(Load(c.bytes, image), c.loads) << c.name;
        EXPECT_EQ(image.HasData(), c.loads) << c.name;
        if (!c.loads)
        {
            EXPECT_EQ(image.GetWidth(), 0) << c.name;
            EXPECT_NE(log.ReadLog().find("tga test\\p.tga"), std::string::npos) << c.name << ": logged";
        }
    }
    CTextureImage missing;
    EXPECT_FALSE(missing.LoadTGA("tga test\\missing.tga", true));
}

TEST_F(TextureImageTest, MutatedFilesNeverBreakTheReaders)
{
    TgaTestPicture picture = SampleTgaPicture(7, 5);
    const std::string seeds[] = {PlainTestTga(picture, 32, true), RunLengthTestTga(picture, 24, false),
                                 TgaHeader(3, 7, 5, 8, false) + std::string(35, 'g')};
    std::mt19937 random(1234);
    int loaded = 0;
    for (int round = 0; round < 3000; ++round)
    {
        std::string bytes = seeds[size_t(round) % 3];
        const int changes = 1 + int(random() % 6);
        for (int i = 0; i < changes; ++i)
        {
            // Headers are where the sizes live: hit them more often.
            const size_t at = random() % 2 ? random() % 18 : random() % bytes.size();
            bytes[at] = char(random());
        }
        if (random() % 4 == 0)
            bytes.resize(random() % bytes.size());
        CTextureImage image;
        if (image.ReadTGA(TgaBytes(bytes), bytes.size(), "fuzz", true))
        {
            ++loaded;
            ASSERT_TRUE(image.HasData());
            ASSERT_EQ(int64_t(image.GetDataSize()),
                      int64_t(image.GetWidth()) * image.GetHeight() * image.GetBitsPerPixel() / 8);
            // Every pixel is reachable.
            image.GetPixel(image.GetWidth() - 1, image.GetHeight() - 1);
        }
    }
    EXPECT_GT(loaded, 0);
}

TEST_F(TextureImageTest, SavedPicturesReadBackUnchanged)
{
    TgaTestPicture picture = SampleTgaPicture(300, 3);
    // Long runs (beyond one packet), short runs and lone pixels.
    for (size_t i = 0; i < picture.rgba.size(); ++i)
        picture.rgba[i] = i % 300 < 290 ? 0x80112233u : uint32_t(i * 2654435761u);
    struct Case
    {
        int bits;
        bool runLength;
        bool saves;
    };
    const Case cases[] = {{8, false, true}, {24, false, true}, {32, false, true},
                          {24, true, true}, {32, true, true},  {8, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, run length " << c.runLength);
        CTextureImage source;
        ASSERT_TRUE(source.Create(picture.width, picture.height, 32, false));
        for (int y = 0; y < picture.height; ++y)
        {
            for (int x = 0; x < picture.width; ++x)
                source.SetPixel(x, y, picture.rgba[size_t(y * picture.width + x)]);
        }
        ASSERT_TRUE(source.ConvertBitsPerPixel(c.bits));
        ConsoleLogCapture log;
        EXPECT_EQ(source.SaveTGA("tga test\\saved.tga", c.runLength), c.saves);
        if (!c.saves)
            continue;
        const std::string bytes = ReadFileBytes(m_root / "saved.tga");
        ASSERT_GE(bytes.size(), 18u);
        const int expectedType = c.runLength ? 10 : (c.bits == 8 ? 3 : 2);
        EXPECT_EQ(int(bytes[2]), expectedType);
        EXPECT_EQ(int(uint8_t(bytes[17])), c.bits == 32 ? 8 : 0);
        if (c.runLength)
        {
            // The first row starts with runs of 128, 128 and 34 equal pixels.
            const size_t pixelBytes = size_t(c.bits / 8);
            EXPECT_EQ(uint8_t(bytes[18]), 0xFF);
            EXPECT_EQ(uint8_t(bytes[18 + 1 + pixelBytes]), 0xFF);
            EXPECT_EQ(uint8_t(bytes[18 + 2 * (1 + pixelBytes)]), 0x80 | 33);
        }
        CTextureImage read;
        ASSERT_TRUE(read.LoadTGA("tga test\\saved.tga", false));
        EXPECT_EQ(read.GetBitsPerPixel(), c.bits);
        ASSERT_EQ(read.GetDataSize(), source.GetDataSize());
        EXPECT_EQ(std::memcmp(read.GetData(), source.GetData(), size_t(source.GetDataSize())), 0);
    }
    CTextureImage empty;
    ConsoleLogCapture log;
    EXPECT_FALSE(empty.SaveTGA("tga test\\empty.tga", false));
    CTextureImage unwritable;
    ASSERT_TRUE(unwritable.Create(2, 2, 24, true));
    EXPECT_FALSE(unwritable.SaveTGA("no such mount\\x.tga", false));
    EXPECT_NE(log.ReadLog().find("Couldn't write texture 'no such mount\\x.tga'"), std::string::npos);
}

TEST_F(TextureImageTest, RawPicturesAreReadTopRowFirst)
{
    auto raw = [](int32_t width, int32_t height, size_t pixelBytes, uint8_t alpha)
    {
        std::string bytes;
        for (int32_t value : {width, height, 0})
            bytes += std::string(reinterpret_cast<const char*>(&value), 4);
        for (size_t i = 0; i < pixelBytes / 4; ++i)
            bytes += std::string{char(i), char(i + 1), char(i + 2), char(alpha)};
        return bytes;
    };
    WriteFileBytes(m_root / "opaque.raw", raw(2, 2, 16, 255));
    WriteFileBytes(m_root / "alpha.raw", raw(2, 2, 16, 7));
    WriteFileBytes(m_root / "short.raw", raw(2, 2, 12, 255));
    WriteFileBytes(m_root / "huge.raw", raw(100000, 2, 16, 255));
    WriteFileBytes(m_root / "negative.raw", raw(-2, 2, 16, 255));

    CTextureImage image;
    ASSERT_TRUE(image.LoadRaw("tga test\\opaque.raw"));
    EXPECT_EQ(image.GetBitsPerPixel(), 24) << "uniform alpha 255 becomes 24-bit";
    EXPECT_EQ(image.GetPixel(0, 0), 0xFF020100u) << "the file's first pixel is the top left one";
    EXPECT_EQ(image.GetPixel(1, 1), 0xFF050403u);
    ASSERT_TRUE(image.LoadRaw("tga test\\alpha.raw"));
    EXPECT_EQ(image.GetBitsPerPixel(), 32);
    EXPECT_EQ(image.GetPixel(1, 0), 0x07030201u);
    ConsoleLogCapture log;
    for (const char* bad :
         {"tga test\\short.raw", "tga test\\huge.raw", "tga test\\negative.raw", "tga test\\missing.raw"})
    {
        EXPECT_FALSE(image.LoadRaw(bad)) << bad;
        EXPECT_FALSE(image.HasData()) << bad;
    }
}

TEST(TextureImagePixels, DepthConversionsFollowTheirByteRules)
{
    const uint8_t pixels[] = {10, 20, 30, 40, 50, 60, 70, 80};
    struct Case
    {
        int from;
        int to;
        bool converts;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {32, 24, true, {10, 20, 30, 50, 60, 70}},
        {32, 8, true, {20, 60}},
        {24, 32, true, {10, 20, 30, 20, 40, 50, 60, 50}},
        {24, 8, true, {20, 50}},
        {24, 24, true, {10, 20, 30, 40, 50, 60}},
        {8, 24, false, {10, 20}},
        {8, 32, false, {10, 20}},
        {24, 16, false, {10, 20, 30, 40, 50, 60}},
    };
    for (const Case& c : cases)
    {
        CTextureImage image;
        ASSERT_TRUE(image.CreateFromData(pixels, 2, 1, c.from));
        EXPECT_EQ(image.ConvertBitsPerPixel(c.to), c.converts) << c.from << " to " << c.to;
        EXPECT_EQ(image.GetBitsPerPixel(), c.converts ? c.to : c.from);
        EXPECT_EQ(std::vector<uint8_t>(image.GetData(), image.GetData() + image.GetDataSize()), c.bytes)
            << c.from << " to " << c.to;
    }
}

TEST(TextureImagePixels, PixelsAreAddressedFromTheTopAndKeyedColoursGetAlpha)
{
    CTextureImage image;
    ASSERT_TRUE(image.Create(2, 2, 24, true));
    image.SetPixel(0, 0, 0x11223344u);
    image.SetPixel(1, 1, 0x00332211u);
    image.SetPixel(2, 0, 0xFFFFFFFFu);
    EXPECT_EQ(image.GetPixel(0, 0), 0xFF223344u) << "24-bit pixels read with alpha 255";
    EXPECT_EQ(image.GetData()[6], 0x44) << "the top row is the last in memory";
    EXPECT_EQ(image.GetPixel(2, 0), 0u);
    EXPECT_EQ(image.GetPixel(0, -1), 0u);

    image.SetAlphaFromColorKey(0, 0x00112233u);
    EXPECT_EQ(image.GetBitsPerPixel(), 32);
    EXPECT_EQ(image.GetPixel(1, 1), 0x00332211u) << "the key colour 0xRRGGBB matches R 11, G 22, B 33";
    EXPECT_EQ(image.GetPixel(0, 0), 0xFF223344u);
    EXPECT_EQ(image.GetPixel(0, 1), 0xFF000000u);

    CTextureImage grey;
    ASSERT_TRUE(grey.Create(1, 1, 8, true));
    grey.SetPixel(0, 0, 0x00AABBCCu);
    EXPECT_EQ(grey.GetPixel(0, 0), 0xFFBBBBBBu) << "an 8-bit pixel stores bits 8-15";
    CTextureImage wide;
    ASSERT_TRUE(wide.Create(1, 1, 16, true));
    wide.SetPixel(0, 0, 0xFFFFFFFFu);
    EXPECT_EQ(wide.GetPixel(0, 0), 0xFF000000u) << "16-bit pixels are not written";
}

TEST(TextureImagePixels, ColourGridsRoundTripThroughPictures)
{
    std::vector<Vector> grid = {{-0.5f, 0.5f, 1.0f, 2.0f},
                                {1.0f, 0.0f, 0.25f, 1.0f},
                                {0.2f, 0.4f, 0.6f, 0.8f},
                                {0.0f, 0.0f, 0.0f, 0.0f}};
    CTextureImage image;
    ASSERT_TRUE(image.CreateFromColors(grid.data(), 2, 2, 32));
    EXPECT_EQ(grid[0].x, 0.0f) << "components are clamped in the source";
    EXPECT_EQ(grid[0].w, 1.0f);
    const uint8_t* data = image.GetData();
    EXPECT_EQ(std::vector<uint8_t>(data, data + 8),
              (std::vector<uint8_t>{0, 127, 255, 255, 255, 0, 63, 255}));

    // A 4 x 2 picture from the right column of a 2 x 2 grid.
    TextureRect column{1, 0, 1, 2};
    ASSERT_TRUE(image.CreateFromColorsRect(grid.data(), column, 4, 2, 2, 24));
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    EXPECT_EQ(image.GetData()[9], 255) << "row 0 samples cell (1, 0)";
    EXPECT_EQ(image.GetData()[12], 0) << "row 1 samples cell (1, 1)";

    std::vector<Vector> back(4, Vector(9.0f, 9.0f, 9.0f, 9.0f));
    ASSERT_TRUE(image.CreateFromColors(grid.data(), 2, 2, 24));
    image.ReadIntoColors(back.data(), TextureRect{1, 0, 1, 2}, 0, 0, 2);
    EXPECT_FLOAT_EQ(back[0].x, 1.0f);
    EXPECT_FLOAT_EQ(back[0].z, 63.0f / 255.0f);
    EXPECT_FLOAT_EQ(back[0].w, 1.0f) << "pictures without alpha read as opaque";
    EXPECT_FLOAT_EQ(back[2].x, 0.0f);
    EXPECT_EQ(back[1].x, 9.0f) << "cells outside the target are left alone";
}

TEST(TextureImageResize, LanczosKeepsWhatItShouldAndRemembersTheOldSize)
{
    CTextureImage gradient;
    ASSERT_TRUE(gradient.Create(8, 4, 24, false));
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 8; ++x)
            gradient.SetPixel(x, y, uint32_t(x * 30) | (uint32_t(y * 60) << 8) | (90u << 16));
    }
    const std::vector<uint8_t> before(gradient.GetData(), gradient.GetData() + gradient.GetDataSize());
    ASSERT_TRUE(gradient.Resize(8, 4));
    EXPECT_EQ(std::vector<uint8_t>(gradient.GetData(), gradient.GetData() + gradient.GetDataSize()), before)
        << "the same size copies every pixel";

    struct Case
    {
        int width;
        int height;
    };
    for (const Case& c : {Case{2, 2}, Case{16, 8}, Case{3, 7}, Case{1, 1}})
    {
        CTextureImage flat;
        ASSERT_TRUE(flat.Create(8, 4, 32, false));
        for (int y = 0; y < 4; ++y)
        {
            for (int x = 0; x < 8; ++x)
                flat.SetPixel(x, y, 0x80C06020u);
        }
        ASSERT_TRUE(flat.Resize(c.width, c.height));
        EXPECT_EQ(flat.GetWidth(), c.width);
        EXPECT_EQ(flat.GetDataSize(), c.width * c.height * 4);
        EXPECT_EQ(flat.GetSourceWidth(), 8);
        EXPECT_EQ(flat.GetSourceHeight(), 4);
        for (int y = 0; y < c.height; ++y)
        {
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(flat.GetPixel(x, y), 0x80C06020u) << c.width << "x" << c.height;
        }
    }
    CTextureImage reduced;
    ASSERT_TRUE(reduced.Create(64, 32, 24, true));
    reduced.Reduce(1);
    EXPECT_EQ(reduced.GetWidth(), 64);
    reduced.Reduce(4);
    EXPECT_EQ(reduced.GetWidth(), 16);
    EXPECT_EQ(reduced.GetHeight(), 8);
    EXPECT_FALSE(reduced.Resize(0, 4));
}

TEST(TextureImageCube, ACrossIsCutIntoSixFaces)
{
    // 768 x 1024: every cell holds its column and row; one marked pixel near each cell's
    // bottom-left corner shows the orientation.
    constexpr int kEdge = 256;
    CTextureImage cross;
    ASSERT_TRUE(cross.Create(3 * kEdge, 4 * kEdge, 24, true));
    uint8_t* data = cross.GetData();
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 3; ++column)
        {
            for (int y = 0; y < kEdge; ++y)
            {
                for (int x = 0; x < kEdge; ++x)
                {
                    uint8_t* pixel =
                        data + (size_t(row * kEdge + y) * 3 * kEdge + size_t(column * kEdge + x)) * 3;
                    pixel[0] = uint8_t(column);
                    pixel[1] = uint8_t(row);
                    pixel[2] = (x == 1 && y == 2) ? 255 : 0;
                }
            }
        }
    }
    ASSERT_TRUE(cross.CutCubeCross());
    EXPECT_TRUE(cross.IsCubeMap());
    EXPECT_EQ(cross.GetWidth(), kEdge);
    EXPECT_EQ(cross.GetHeight(), kEdge);
    EXPECT_EQ(cross.GetDataSize(), 6 * kEdge * kEdge * 3);
    struct Face
    {
        int column;
        int row;
        bool rotated;
    };
    const Face faces[6] = {{2, 2, false}, {0, 2, false}, {1, 1, false},
                           {1, 3, false}, {1, 2, false}, {1, 0, true}};
    for (int face = 0; face < 6; ++face)
    {
        const uint8_t* faceData = cross.GetData() + size_t(face) * kEdge * kEdge * 3;
        EXPECT_EQ(faceData[0], faces[face].column) << face;
        EXPECT_EQ(faceData[1], faces[face].row) << face;
        const int markX = faces[face].rotated ? kEdge - 2 : 1;
        const int markY = faces[face].rotated ? kEdge - 3 : 2;
        EXPECT_EQ(faceData[(size_t(markY) * kEdge + size_t(markX)) * 3 + 2], 255) << face;
    }

    ConsoleLogCapture log;
    CTextureImage square;
    ASSERT_TRUE(square.Create(1024, 1024, 24, true));
    EXPECT_FALSE(square.CutCubeCross());
    EXPECT_FALSE(square.IsCubeMap());
    EXPECT_EQ(square.GetWidth(), 1024);
    EXPECT_NE(log.ReadLog().find("Aspect ratio of 3:4 is required"), std::string::npos);
}
