// JPEG decoding: grey and colour pictures come out top row first, forced colour and extra
// bytes per pixel, damaged data fails cleanly, and the texture image's JPEG readers on top.
// Test pictures are encoded here with libjpeg itself.
#include "platform/ImageFiles.h"

#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "render/TextureImage.h"

#include "TestFiles.h"
#include "TestJpeg.h"
#include "core/ConsoleLogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace imagefilestest
{

// 64 x 64 with a little noise: the top half one colour, the bottom half another.
constexpr int kJpegEdge = 64;

// The generator starts from the same seed on each call, so a given component count gives the same
// bytes every time and tests can encode the picture again and compare. One component gives a
// single grey sample a pixel; other counts interleave the first components of the band's colour.
// The colour arrays hold four entries, so components must not exceed 4.
std::vector<uint8_t> TwoBandPicture(int components)
{
    std::vector<uint8_t> pixels;
    uint32_t noise = 5;
    for (int y = 0; y < kJpegEdge; ++y)
    {
        for (int x = 0; x < kJpegEdge; ++x)
        {
            // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on
            // every machine. The jitter comes from the upper half because the low bits of such a
            // generator repeat quickly. The first step from 5 gives 1222621274, whose upper half
            // is 18655; modulo 5 that is 0, so the first jitter is -2 and the first grey sample is
            // 218.
            noise = noise * 1103515245u + 12345u;
            const int jitter = int((noise >> 16) % 5) - 2;
            if (components == 1)
                pixels.push_back(uint8_t((y < kJpegEdge / 2 ? 220 : 30) + jitter));
            else
            {
                const uint8_t top[4] = {230, 20, 20, 0};
                const uint8_t bottom[4] = {20, 20, 230, 0};
                // One jitter is shared by all components of a pixel. In the fourth component,
                // which starts at 0, a negative jitter wraps round to 254 or 255; that is harmless
                // here, as the four-component picture is only used where decoding must fail.
                for (int c = 0; c < components; ++c)
                    pixels.push_back(uint8_t((y < kJpegEdge / 2 ? top[c] : bottom[c]) + jitter));
            }
        }
    }
    return pixels;
}

// JPEG is lossy and the picture itself varies by up to 2, so an exact match is impossible. With a
// margin of 12, an expected 220 accepts 208 to 232, which is still far from the 30 of the other
// band, so a picture decoded upside down fails.
bool NearJpegValue(int value, int expected)
{
    return std::abs(value - expected) <= 12;
}

} // namespace imagefilestest

using namespace imagefilestest;

TEST(ImageFilesJpeg, PicturesDecodeTopRowFirst)
{
    struct Case
    {
        int components;
        bool forceRgb;
        uint32_t pixelBytes;
    };
    // In order: colour and grey as stored, grey widened to colour, then colour and grey each with
    // one spare byte a pixel.
    const Case cases[] = {{3, false, 3}, {1, false, 1}, {1, true, 3}, {3, false, 4}, {1, false, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.components << " components, force " << c.forceRgb << ", "
                                        << c.pixelBytes << " bytes a pixel");
        const std::vector<uint8_t> jpeg =
            EncodeTestJpeg(TwoBandPicture(c.components), kJpegEdge, kJpegEdge, c.components);
        platform::JpegInfo info;
        std::string error;
        ASSERT_TRUE(platform::ReadJpegHeader(jpeg.data(), jpeg.size(), info, error)) << error;
        EXPECT_EQ(info.width, uint32_t(kJpegEdge));
        EXPECT_EQ(info.height, uint32_t(kJpegEdge));
        // The header reports the channels stored in the file. The grey picture that is later
        // forced to colour still says 1 here.
        EXPECT_EQ(info.channels, uint32_t(c.components));
        // The filler makes untouched bytes visible: whatever the decoder does not write still
        // reads 0xEE in the loop at the end.
        std::vector<uint8_t> out(kJpegEdge * kJpegEdge * c.pixelBytes, 0xEE);
        ASSERT_TRUE(platform::DecodeJpeg(jpeg.data(), jpeg.size(), c.forceRgb, c.pixelBytes, out.data(),
                                         out.size(), info, error))
            << error;
        const uint32_t produced = c.forceRgb ? 3 : uint32_t(c.components);
        const uint8_t* topLeft = out.data();
        // Offset of the last pixel, which lies in the bottom band. At 3 bytes a pixel it is 4095 *
        // 3 = 12285.
        const uint8_t* bottomRight = out.data() + (kJpegEdge * kJpegEdge - 1) * c.pixelBytes;
        if (produced == 1)
        {
            EXPECT_TRUE(NearJpegValue(topLeft[0], 220)) << int(topLeft[0]);
            EXPECT_TRUE(NearJpegValue(bottomRight[0], 30)) << int(bottomRight[0]);
        }
        else
        {
            // A grey picture forced to colour must repeat its grey value in the channels. For the
            // colour picture, red and blue swap strength between the bands, so checking bytes 0
            // and 2 also catches a swapped channel order.
            const bool grey = c.components == 1;
            EXPECT_TRUE(NearJpegValue(topLeft[0], grey ? 220 : 230)) << int(topLeft[0]);
            EXPECT_TRUE(NearJpegValue(topLeft[2], grey ? 220 : 20)) << int(topLeft[2]);
            EXPECT_TRUE(NearJpegValue(bottomRight[2], grey ? 30 : 230)) << int(bottomRight[2]);
        }
        // Runs only where pixels are wider than the colour: byte 3 for colour in 4 bytes, byte 1
        // for grey in 2.
        for (uint32_t extra = produced; extra < c.pixelBytes; ++extra)
            EXPECT_EQ(topLeft[extra], 0xEE) << "bytes past the colour are left alone";
    }
}

// Every damaged input goes through all three decoding forms. The message is cleared before each
// decode, so a reason left by an earlier call cannot pass for a new one.
TEST(ImageFilesJpeg, DamagedDataFailsWithAReason)
{
    const std::vector<uint8_t> jpeg = EncodeTestJpeg(TwoBandPicture(3), kJpegEdge, kJpegEdge, 3);
    std::vector<uint8_t> corrupt = jpeg;
    // Scrambles the second half but keeps the last two bytes, the end marker. The file therefore
    // still looks complete, and the failure has to come from the picture data and not from a
    // missing end.
    for (size_t i = corrupt.size() / 2; i < corrupt.size() - 2; ++i)
        corrupt[i] = uint8_t(i * 37);
    const std::vector<uint8_t> cmyk = EncodeTestJpeg(TwoBandPicture(4), kJpegEdge, kJpegEdge, 4);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool header;
    };
    // The last column is what ReadJpegHeader should return. The first two inputs keep their
    // opening half, so their header still reads and only the decoding fails; the four-component
    // picture is refused at the header already.
    const Case cases[] = {
        {"cut in half", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2)), true},
        {"scrambled data", corrupt, true},
        {"not a JPEG", std::vector<uint8_t>(64, 0x42), false},
        {"empty", {}, false},
        {"four components", cmyk, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        platform::JpegInfo info;
        std::string error;
        EXPECT_EQ(platform::ReadJpegHeader(c.bytes.data(), c.bytes.size(), info, error), c.header);
        // Big enough for the whole picture at 3 bytes a pixel, so the buffer size cannot be what
        // makes the decode fail.
        std::vector<uint8_t> out(kJpegEdge * kJpegEdge * 3);
        error.clear();
        EXPECT_FALSE(platform::DecodeJpeg(c.bytes.data(), c.bytes.size(), false, 3, out.data(), out.size(),
                                          info, error));
        EXPECT_FALSE(error.empty());
        std::vector<uint8_t> rgbx(kJpegEdge * kJpegEdge * 4);
        error.clear();
        EXPECT_FALSE(
            platform::DecodeJpegRgbx(c.bytes.data(), c.bytes.size(), rgbx.data(), rgbx.size(), info, error));
        EXPECT_FALSE(error.empty());
        error.clear();
        EXPECT_FALSE(platform::DecodeJpegRows(c.bytes.data(), c.bytes.size(), false, info, error,
                                              [](uint32_t, const uint8_t*) {}));
        EXPECT_FALSE(error.empty());
    }
    platform::JpegInfo info;
    std::string error;
    // One byte short, 12287 instead of 12288, with the undamaged picture, so size is the only
    // possible reason to refuse.
    std::vector<uint8_t> small(kJpegEdge * kJpegEdge * 3 - 1);
    EXPECT_FALSE(
        platform::DecodeJpeg(jpeg.data(), jpeg.size(), false, 3, small.data(), small.size(), info, error))
        << "a buffer too small is refused before decoding";
    std::vector<uint8_t> smallRgbx(kJpegEdge * kJpegEdge * 4 - 1);
    EXPECT_FALSE(
        platform::DecodeJpegRgbx(jpeg.data(), jpeg.size(), smallRgbx.data(), smallRgbx.size(), info, error));
}

// The two other forms give the same bytes as DecodeJpeg: straight into 4-byte pixels (red,
// green, blue of every pixel, grey pictures as colour), and row by row, in order, each row
// as DecodeJpeg packs it.
TEST(ImageFilesJpeg, FourByteAndRowByRowDecodingGiveTheSameBytes)
{
    for (int components : {1, 3})
    {
        SCOPED_TRACE(testing::Message() << components << " components");
        const std::vector<uint8_t> jpeg =
            EncodeTestJpeg(TwoBandPicture(components), kJpegEdge, kJpegEdge, components);
        platform::JpegInfo info;
        std::string error;
        // Colour is forced here so that the grey picture also has three channels to compare with
        // the 4-byte form.
        std::vector<uint8_t> rgb(kJpegEdge * kJpegEdge * 3);
        ASSERT_TRUE(
            platform::DecodeJpeg(jpeg.data(), jpeg.size(), true, 3, rgb.data(), rgb.size(), info, error));
        std::vector<uint8_t> rgbx(kJpegEdge * kJpegEdge * 4);
        ASSERT_TRUE(
            platform::DecodeJpegRgbx(jpeg.data(), jpeg.size(), rgbx.data(), rgbx.size(), info, error));
        // Differences are counted and checked once; an expectation for each byte could print up to
        // 12288 failures. The fourth byte of each pixel is left out of the comparison.
        int differing = 0;
        for (size_t i = 0; i < size_t(kJpegEdge) * kJpegEdge; ++i)
            for (size_t c = 0; c < 3; ++c)
                differing += rgbx[i * 4 + c] != rgb[i * 3 + c] ? 1 : 0;
        EXPECT_EQ(differing, 0);

        const size_t rowBytes = size_t(kJpegEdge) * components;
        std::vector<uint8_t> packed(rowBytes * kJpegEdge);
        ASSERT_TRUE(platform::DecodeJpeg(jpeg.data(), jpeg.size(), false, uint32_t(components), packed.data(),
                                         packed.size(), info, error));
        std::vector<uint8_t> rows;
        std::vector<uint32_t> order;
        // The row is copied inside the callback, so nothing here relies on the pointer after the
        // call returns. Joined in arrival order, the rows must equal the packed picture, 64 bytes
        // a row for grey and 192 for colour.
        ASSERT_TRUE(platform::DecodeJpegRows(jpeg.data(), jpeg.size(), false, info, error,
                                             [&](uint32_t y, const uint8_t* row)
                                             {
                                                 order.push_back(y);
                                                 rows.insert(rows.end(), row, row + rowBytes);
                                             }));
        ASSERT_EQ(order.size(), size_t(kJpegEdge));
        for (uint32_t y = 0; y < order.size(); ++y)
            EXPECT_EQ(order[y], y);
        EXPECT_EQ(rows, packed);
    }
}

// One image object is used throughout, so each decode must also replace whatever the previous one
// left in it.
TEST(ImageFilesJpeg, TextureImagesReadJpegPictures)
{
    const std::vector<uint8_t> colour = EncodeTestJpeg(TwoBandPicture(3), kJpegEdge, kJpegEdge, 3);
    const std::vector<uint8_t> grey = EncodeTestJpeg(TwoBandPicture(1), kJpegEdge, kJpegEdge, 1);

    CTextureImage image;
    // With the last argument true the size fields are filled, including the 12288 bytes the pixels
    // would need, but no pixels are held.
    ASSERT_TRUE(image.DecodeJPEG(colour.data(), colour.size(), true));
    EXPECT_EQ(image.GetWidth(), kJpegEdge);
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    EXPECT_EQ(image.GetDataSize(), kJpegEdge * kJpegEdge * 3);
    EXPECT_FALSE(image.HasData()) << "only the header was read";

    ASSERT_TRUE(image.DecodeJPEG(grey.data(), grey.size(), false));
    EXPECT_EQ(image.GetBitsPerPixel(), 8);
    EXPECT_TRUE(NearJpegValue(image.GetData()[0], 220)) << "the first row in memory is the top one";

    ASSERT_TRUE(image.DecodeJPEGWithExtraBytes(colour.data(), colour.size(), 1));
    EXPECT_EQ(image.GetDataSize(), kJpegEdge * kJpegEdge * 4);
    EXPECT_TRUE(NearJpegValue(image.GetData()[0], 230));
    // DecodeJpeg leaves spare bytes as it finds them; the texture image promises zero instead.
    EXPECT_EQ(image.GetData()[3], 0) << "extra bytes are zero";

    // The capture has to exist before the failing decode, whose message is looked for below.
    ConsoleLogCapture log;
    const std::vector<uint8_t> cut(colour.begin(), colour.begin() + long(colour.size() / 2));
    // The image still holds the colour picture at this point. A failed decode must drop it and
    // reset the width, not leave old pixels behind.
    EXPECT_FALSE(image.DecodeJPEG(cut.data(), cut.size(), false));
    EXPECT_FALSE(image.HasData());
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_NE(log.ReadLog().find("Cannot decode JPEG picture"), std::string::npos);

    // Through the file system.
    const std::string folder = MakeTempFolder("jpeg").string();
    // With an empty folder name the paths below would be relative, and the pictures would land in
    // the working directory.
    ASSERT_FALSE(folder.empty());
    const std::filesystem::path root = folder;
    WriteFileBytes(root / "grey.jpg", std::string(grey.begin(), grey.end()));
    WriteFileBytes(root / "colour.jpg", std::string(colour.begin(), colour.end()));
    // The mount name becomes the first part of the paths opened below. The file system is a global
    // object, so the mount is taken away again at the end.
    ASSERT_TRUE(gFileSystem.MountDirectory("jpeg test", root.string().c_str()));
    EXPECT_TRUE(image.LoadJPEGFile("jpeg test\\grey.jpg"));
    EXPECT_EQ(image.GetBitsPerPixel(), 24) << "files decode to three bytes a pixel";
    // The file is grey, so its second byte is green copied from the grey value.
    EXPECT_TRUE(NearJpegValue(image.GetData()[1], 220));
    CInputFile stream;
    ASSERT_TRUE(stream.Open("jpeg test\\colour.jpg", true));
    EXPECT_TRUE(image.LoadJPEG(stream));
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    stream.Close();
    EXPECT_FALSE(image.LoadJPEGFile("jpeg test\\missing.jpg"));
    gFileSystem.UnmountDirectory("jpeg test");
    std::error_code ignored;
    // The form with an error code does not throw, so a folder that cannot be removed does not fail
    // the test.
    std::filesystem::remove_all(root, ignored);
}

// The same picture, translucent in places, always compresses to the same bytes with its
// whole mip chain: the data build's archives depend on it.
TEST(ImageFilesDxt, ThePictureAndItsLevelsCompressToTheSameBytesEveryTime)
{
    constexpr uint32_t kSide = 32;
    std::vector<uint8_t> bgra(kSide * kSide * 4);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
        {
            // Colours change every 2 pixels and alpha steps through 55, 155 and 255, so 4 x 4
            // blocks hold mixed colours and mixed alpha. At x = 5, y = 2 the halves are 2 and 1:
            // blue 32, green 16, red (2 ^ 1) * 16 = 48, and alpha 55 because 3 % 3 is 0.
            uint8_t* pixel = &bgra[(y * kSide + x) * 4];
            pixel[0] = uint8_t((x / 2) * 16);
            pixel[1] = uint8_t((y / 2) * 16);
            pixel[2] = uint8_t(((x / 2) ^ (y / 2)) * 16);
            pixel[3] = uint8_t(((x / 2 + y / 2) % 3) * 100 + 55);
        }
    std::string error;
    platform::DxtResult first;
    ASSERT_TRUE(
        platform::CompressDxt(bgra.data(), kSide, kSide, kSide * 4, platform::DxtFormat::DXT5, first, error))
        << error;
    // Levels of 32, 16, 8, 4, 2 and 1 pixels, 16 bytes a block of DXT5.
    EXPECT_EQ(first.data.size(), (64u + 16u + 4u + 1u + 1u + 1u) * 16u);
    // A result that depended on leftover memory or timing might match once by chance, so the
    // compression is repeated and each run is compared with the first.
    for (int run = 0; run < 20; ++run)
    {
        platform::DxtResult again;
        ASSERT_TRUE(platform::CompressDxt(bgra.data(), kSide, kSide, kSide * 4, platform::DxtFormat::DXT5,
                                          again, error));
        ASSERT_EQ(again.data, first.data) << "run " << run;
    }
}
