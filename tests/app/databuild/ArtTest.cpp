// The generated art of the bundled game: the pictures, fonts and sounds land in their
// mounts' folders, read back through the engine's TGA reader and a Vorbis decoder, and a
// second run gives the same bytes without touching unchanged files.
#include "TestFiles.h"
#include "app/databuild/Art.h"
#include "render/TextureImage.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace arttest
{

// Every file under the folder by its path inside it.
std::map<std::string, std::string> Tree(const fs::path& root)
{
    // A map sorted by path makes two trees comparable whatever order the file system lists their
    // files in.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
    {
        // Folders themselves are left out. The generic form of the path has forward slashes on
        // every platform, which the names looked up in the tests rely on.
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] = ReadFileBytes(entry.path());
    }
    return files;
}

// What one pass over a sound gathers. Frames are samples per channel, so frames divided by rate is
// the length in seconds; peak is the largest absolute sample, with full scale at 1.0.
struct Decoded
{
    int channels = 0;
    long rate = 0;
    int64_t frames = 0;
    float peak = 0.0f;
};

// False means the file did not open as Vorbis. Damage further on ends the reading early and shows
// as too few frames instead.
bool Decode(const fs::path& path, Decoded& out)
{
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0)
        return false;
    // The info belongs to the open file, so its values are copied out before ov_clear frees it.
    const vorbis_info* info = ov_info(&file, -1);
    out.channels = info->channels;
    out.rate = info->rate;
    int section = 0;
    for (;;)
    {
        // The decoder points this at its own buffers, which hold until the next read and are not
        // ours to free.
        float** pcm = nullptr;
        const long read = ov_read_float(&file, &pcm, 4096, &section);
        // Zero is the end of the stream and a negative number an error; both end the loop.
        if (read <= 0)
            break;
        // The first channel stands for the sound, which is enough because the test also requires
        // exactly one channel.
        for (long i = 0; i < read; ++i)
            out.peak = std::max(out.peak, std::abs(pcm[0][i]));
        out.frames += read;
    }
    ov_clear(&file);
    return true;
}

} // namespace arttest

using namespace arttest;

class ArtTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = MakeTempFolder("art");
        // A fatal failure here keeps the test body from running, so nothing is generated into a
        // path built from an empty root.
        ASSERT_FALSE(m_root.empty());
    }
    void TearDown() override
    {
        // With an error code the removal does not throw, so a file that cannot be deleted does not
        // fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::filesystem::path m_root;
};

TEST_F(ArtTest, WritesEveryPictureFontAndSoundTwiceTheSame)
{
    // Two separate folders, so the second run finds nothing of the first to keep and has to make
    // all of its bytes anew.
    ASSERT_TRUE(databuild::GenerateArt((m_root / "a").string()));
    ASSERT_TRUE(databuild::GenerateArt((m_root / "b").string()));
    const std::map<std::string, std::string> first = Tree(m_root / "a");
    const std::map<std::string, std::string> second = Tree(m_root / "b");
    EXPECT_EQ(first, second) << "the art does not depend on the run";

    for (const char* name :
         {"textures/Characters/snow.tga", "textures/Characters/inrun.tga", "textures/Characters/wood.tga",
          "textures/Characters/forest.tga", "textures/Characters/kline.tga", "textures/Characters/hsline.tga",
          "textures/Characters/bark.tga", "textures/Characters/needles.tga", "textures/Characters/flag.tga",
          "textures/Characters/suit.tga", "textures/Characters/helmet.tga", "textures/Characters/boots.tga",
          "textures/Characters/skis.tga", "textures/ui/sky.tga", "textures/ui/console_background.tga",
          "textures/system/dummy.tga",
          "textures/system/ShadowGradient_NoCompressionClamp.tga", "textures/system/ShadowMask_NoCompressionClamp.tga",
          "textures/system/ShadowCircle_Clamp.tga", "textures/system/fonts.tga", "textures/ui/_system.ttf",
          "textures/ui/DejaVuSans.ttf", "textures/ui/DejaVuSans-Bold.ttf", "sounds/wind.ogg", "sounds/takeoff.ogg",
          "sounds/landing.ogg", "sounds/crowd.ogg"})
    {
        // Fatal, because at() in the next line would throw for a name that is not there.
        ASSERT_TRUE(first.count(name)) << name;
        EXPECT_FALSE(first.at(name).empty()) << name;
    }
    // The list above has 20 pictures, 3 fonts and 4 sounds. With every name found, the equal count
    // rules out any extra file.
    EXPECT_EQ(first.size(), 27u) << "nothing else, no temporary file left";
}

TEST_F(ArtTest, UnchangedFilesAreNotWrittenAgain)
{
    const fs::path out = m_root / "out";
    ASSERT_TRUE(databuild::GenerateArt(out.string()));
    const fs::path suit = out / "textures" / "Characters" / "suit.tga";
    const fs::path wind = out / "sounds" / "wind.ogg";
    // An hour back is far more than the coarseness of file times, so a file written again would
    // clearly show a newer one.
    const fs::file_time_type old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(suit, old);
    fs::last_write_time(wind, old);
    // A damaged picture is put right.
    const fs::path snow = out / "textures" / "Characters" / "snow.tga";
    WriteFileBytes(snow, "not a picture");
    ASSERT_TRUE(databuild::GenerateArt(out.string()));
    EXPECT_EQ(fs::last_write_time(suit), old);
    EXPECT_EQ(fs::last_write_time(wind), old);
    // A run into an empty folder gives the picture to compare with, since the damaged copy is
    // overwritten in its own folder.
    ASSERT_TRUE(databuild::GenerateArt((m_root / "fresh").string()));
    EXPECT_EQ(ReadFileBytes(snow), ReadFileBytes(m_root / "fresh" / "textures" / "Characters" / "snow.tga"));
}

TEST_F(ArtTest, PicturesReadBackWithTheirColours)
{
    ASSERT_TRUE(databuild::GenerateArt(m_root.string()));
    struct Case
    {
        const char* file;
        int32_t size;
        uint8_t r, g, b;
        int tolerance;
    };
    // Ranges, not exact bytes: the surfaces carry a little grain.
    const Case cases[] = {
        {"Characters/snow.tga", 64, 238, 243, 250, 10},  {"Characters/suit.tga", 32, 235, 80, 20, 10},
        {"Characters/kline.tga", 8, 220, 30, 30, 0},     {"Characters/helmet.tga", 8, 250, 210, 30, 0},
        {"Characters/needles.tga", 32, 38, 98, 50, 18},  {"Characters/forest.tga", 32, 32, 72, 44, 16},
        {"system/dummy.tga", 32, 40, 40, 40, 0},
    };
    for (const Case& c : cases)
    {
        const std::string bytes = ReadFileBytes(m_root / "textures" / c.file);
        CTextureImage image;
        ASSERT_TRUE(image.ReadTGA(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), c.file, false))
            << c.file;
        EXPECT_EQ(image.GetWidth(), c.size) << c.file;
        EXPECT_EQ(image.GetHeight(), c.size) << c.file;
        // Red is the lowest byte, then green, then blue. For the suit, red 235 with tolerance 10
        // accepts 225 to 245; plain pictures have tolerance 0 and must match exactly.
        const uint32_t pixel = image.GetPixel(1, 2);
        EXPECT_NEAR(int(pixel & 0xFF), c.r, c.tolerance) << c.file;
        EXPECT_NEAR(int((pixel >> 8) & 0xFF), c.g, c.tolerance) << c.file;
        EXPECT_NEAR(int((pixel >> 16) & 0xFF), c.b, c.tolerance) << c.file;
    }

    // The sky darkens towards the top.
    const std::string sky = ReadFileBytes(m_root / "textures" / "ui" / "sky.tga");
    CTextureImage image;
    ASSERT_TRUE(image.ReadTGA(reinterpret_cast<const uint8_t*>(sky.data()), sky.size(), "sky", false));
    EXPECT_LT(image.GetPixel(0, 0) & 0xFF, image.GetPixel(0, 255) & 0xFF);

    // The glyph atlas: 'A' (code 65, cell 1 of row 4) has ink, the blank (code 32) none.
    const std::string fonts = ReadFileBytes(m_root / "textures" / "system" / "fonts.tga");
    CTextureImage atlas;
    ASSERT_TRUE(atlas.ReadTGA(reinterpret_cast<const uint8_t*>(fonts.data()), fonts.size(), "fonts", false));
    // 16 cells of 16 pixels across; the cell arithmetic below depends on this width.
    ASSERT_EQ(atlas.GetWidth(), 256);
    // Sums the alpha of one glyph's cell. 'A' is 65: 65 % 16 = 1 and 65 / 16 = 4, so its pixels
    // are x 16 to 31 and y 64 to 79.
    auto ink = [&atlas](int32_t code)
    {
        int32_t sum = 0;
        for (int32_t y = 0; y < 16; ++y)
        {
            for (int32_t x = 0; x < 16; ++x)
                sum += int32_t(atlas.GetPixel((code % 16) * 16 + x, (code / 16) * 16 + y) >> 24);
        }
        return sum;
    };
    // About eight fully opaque pixels' worth, out of 256 in the cell: enough to prove a glyph
    // without fixing its shape.
    EXPECT_GT(ink('A'), 2000);
    EXPECT_EQ(ink(' '), 0);
}

TEST_F(ArtTest, SoundsDecodeAsMonoVorbisOfTheirLengths)
{
    ASSERT_TRUE(databuild::GenerateArt(m_root.string()));
    struct Case
    {
        const char* file;
        double seconds;
    };
    const Case cases[] = {{"wind.ogg", 4.0}, {"takeoff.ogg", 0.5}, {"landing.ogg", 0.6}, {"crowd.ogg", 4.0}};
    for (const Case& c : cases)
    {
        Decoded sound;
        // Fatal, because a sound that did not open leaves the rate at 0, and the length below
        // divides by it.
        ASSERT_TRUE(Decode(m_root / "sounds" / c.file, sound)) << c.file;
        EXPECT_EQ(sound.channels, 1) << c.file;
        EXPECT_EQ(sound.rate, 22050) << c.file;
        // At 22050 frames a second, 4 seconds are 88200 frames, and the tolerance allows about 220
        // either way.
        EXPECT_NEAR(double(sound.frames) / sound.rate, c.seconds, 0.01) << c.file;
        EXPECT_GT(sound.peak, 0.3f) << c.file << " is audible";
        // Lossy coding can overshoot the level that went in, so a little above 1.0 is accepted.
        EXPECT_LE(sound.peak, 1.05f) << c.file << " does not clip";
    }
}

TEST_F(ArtTest, AnOutputThatCannotBeWrittenFailsWithoutThrowing)
{
    // The folder for the textures is taken by a file.
    WriteFileBytes(m_root / "textures", "a file, not a folder");
    // The failure has to come back as false; an exception leaving the call would fail the test as
    // well.
    EXPECT_FALSE(databuild::GenerateArt(m_root.string()));
    // The file in the way is kept as it was, neither deleted nor replaced to make room for the
    // folder.
    EXPECT_EQ(ReadFileBytes(m_root / "textures"), "a file, not a folder");
}
