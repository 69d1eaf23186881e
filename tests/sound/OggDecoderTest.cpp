// The Ogg Vorbis decoder over real encoded streams: block sizes, sample conversion, damaged
// input and the length of files, also inside a compressed archive.
#include "core/ConsoleLogCapture.h"
#include "tests/sound/SoundFixture.h"

#include "files/ZipFixture.h"
#include "sound/OggDecoder.h"

#include <numbers>

using namespace soundtest;

// Opens COggDecoder on streams held in memory and on files of the "sounds" mount, then calls
// Decode until it returns false. Each successful Decode leaves OutputBytes bytes of 16-bit samples
// behind GetOutput, so a test has to use a block before it asks for the next one. Vorbis is lossy,
// so whole streams are checked by frame count and energy, while the sample conversion is checked
// by exact values. GetOggDuration is tested along with it and answers 0 for a file it cannot use.
TEST(OggDecoder, SamplesAreScaledTruncatedAndClamped)
{
    // The scale is 32767 and the fraction is cut off: 0.5 gives 16383.5 and so 16383. Clamping
    // comes after scaling, which is why -1.5 reaches -32768 while -1.0 stops at -32767.
    const struct
    {
        float in;
        int16_t out;
    } cases[] = {{1.0f, 32767}, {-1.0f, -32767}, {1.5f, 32767}, {-1.5f, -32768}, {0.5f, 16383}, {0.0f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(COggDecoder::ToSample16(c.in), c.out) << c.in;
}

TEST(OggDecoder, DecodesWholeStreamsInBlocksOfAtMost4096Samples)
{
    for (int channels : {1, 2})
    {
        const std::string ogg = OggTone(channels, 44100, 1.0);
        ASSERT_FALSE(ogg.empty());
        COggDecoder decoder;
        ASSERT_TRUE(decoder.Open(nullptr, reinterpret_cast<const uint8_t*>(ogg.data()),
                                 static_cast<uint32_t>(ogg.size())));
        EXPECT_EQ(decoder.GetChannels(), channels);
        EXPECT_EQ(decoder.GetRate(), 44100);
        int64_t frames = 0;
        int32_t largest = 0;
        double energy = 0.0;
        while (decoder.Decode())
        {
            largest = std::max(largest, decoder.OutputBytes);
            // A frame takes two bytes per channel, so a full block of 8192 bytes holds 4096 mono
            // frames but only 2048 stereo frames.
            frames += decoder.OutputBytes / (2 * channels);
            const auto* pcm = reinterpret_cast<const int16_t*>(decoder.GetOutput());
            for (int i = 0; i < decoder.OutputBytes / 2; ++i)
                energy += static_cast<double>(pcm[i]) * pcm[i];
        }
        EXPECT_LE(largest, 8192) << channels;
        EXPECT_NEAR(static_cast<double>(frames), 44100.0, 2048.0) << channels;
        // A sine of half scale has an RMS of about 11585. The floor of 5000 leaves room for coding
        // loss and still catches silence or wrongly scaled output.
        EXPECT_GT(std::sqrt(energy / static_cast<double>(frames * channels)), 5000.0)
            << "a tone of half scale";
        EXPECT_FALSE(decoder.Decode()) << "stays at its end";
    }
}

TEST(OggDecoder, JunkOfAFullPieceIsReportedAndShorterJunkFailsSilently)
{
    ConsoleLogCapture log;
    const std::string junk(4096, 'x');
    COggDecoder decoder;
    // Both junk calls pass the same buffer, so only the size differs: 4000 bytes fail without a
    // message, 4096 bytes fail with one.
    EXPECT_FALSE(decoder.Open(nullptr, reinterpret_cast<const uint8_t*>(junk.data()), 4000));
    EXPECT_EQ(log.ReadLog().find("Must not be Vorbis data"), std::string::npos);
    EXPECT_FALSE(decoder.Open(nullptr, reinterpret_cast<const uint8_t*>(junk.data()), 4096));
    EXPECT_NE(log.ReadLog().find("Some kind of error in ogg stream (Must not be Vorbis data.)."),
              std::string::npos);
    EXPECT_FALSE(decoder.Decode());

    const std::string ogg = OggTone(1, 22050, 0.5);
    EXPECT_FALSE(decoder.Open(nullptr, reinterpret_cast<const uint8_t*>(ogg.data()), 200))
        << "headers cut short";
}

class OggFileTest : public SoundFixture
{
};

TEST_F(OggFileTest, DurationsOfFilesInTheSoundsMount)
{
    Write("two.ogg", OggTone(2, 44100, 2.0));
    EXPECT_NEAR(GetOggDuration("two.ogg"), 2.0f, 0.01f);
    EXPECT_EQ(GetOggDuration("missing.ogg"), 0.0f);
    // This name climbs out of the mount, so it must not reach the two.ogg written above.
    EXPECT_EQ(GetOggDuration("../two.ogg"), 0.0f);
    Write("junk.ogg", std::string(5000, 'j'));
    EXPECT_EQ(GetOggDuration("junk.ogg"), 0.0f);

    COggDecoder decoder;
    ASSERT_TRUE(decoder.Open("two.ogg", nullptr, 0)) << "reads the file in pieces";
    int64_t frames = 0;
    while (decoder.Decode())
        frames += decoder.OutputBytes / 4;
    // The file is stereo, so the loop divides by 4 bytes a frame, and two seconds at 44100 make
    // 88200 frames.
    EXPECT_NEAR(static_cast<double>(frames), 88200.0, 2048.0);
}

TEST(OggArchive, DurationsAreReadFromDeflatedArchiveMembers)
{
    TempFolder folder("oggzip");
    ASSERT_TRUE(folder.Made());
    const std::string archive = (folder.Path() / "sounds.zip").string();
    ASSERT_TRUE(zipfixture::WriteArchive(archive, {{"music/three.ogg", OggTone(2, 22050, 3.0)}}));
    // The archive has to be complete on disk before it is mounted. It takes the mount name
    // "sounds", the one GetOggDuration looks in.
    ASSERT_TRUE(gFileSystem.MountArchive("sounds", archive.c_str()));
    EXPECT_NEAR(GetOggDuration("music/three.ogg"), 3.0f, 0.01f);
    EXPECT_EQ(GetOggDuration("music/none.ogg"), 0.0f);
    // gFileSystem is shared by all tests, so the mount must not stay behind. The checks since the
    // mount are EXPECT, not ASSERT, and a failed one still gets here.
    gFileSystem.UnmountArchive("sounds");
}

TEST(OggDecoder, StreamsOfMoreThanTwoChannelsAreMixedDownToStereo)
{
    const int rate = 22050;
    // One second of four interleaved channels, all zero at first. The loop fills channels 0 and 2
    // alone, so sound in the right output could only come from a wrong mix.
    std::vector<float> samples(static_cast<size_t>(rate) * 4);
    for (size_t i = 0; i < samples.size() / 4; ++i)
    {
        const float v = 0.5f * static_cast<float>(
                                   std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
        samples[i * 4 + 0] = v; // left pair
        samples[i * 4 + 2] = v;
    }
    const std::string ogg = OggOfFloats(samples, 4, rate);
    COggDecoder decoder;
    ASSERT_TRUE(decoder.Open(nullptr, reinterpret_cast<const uint8_t*>(ogg.data()),
                             static_cast<uint32_t>(ogg.size())));
    EXPECT_EQ(decoder.GetStreamChannels(), 4);
    EXPECT_EQ(decoder.GetChannels(), 2);
    double left = 0.0;
    double right = 0.0;
    while (decoder.Decode())
    {
        EXPECT_LE(decoder.OutputBytes, 8192);
        const auto* pcm = reinterpret_cast<const int16_t*>(decoder.GetOutput());
        for (int i = 0; i + 1 < decoder.OutputBytes / 2; i += 2)
        {
            left += std::abs(pcm[i]);
            right += std::abs(pcm[i + 1]);
        }
    }
    // Adding 1 keeps the comparison useful when the right side is exactly silent: the left sum
    // must then still exceed 100.
    EXPECT_GT(left, 100.0 * (right + 1.0)) << "channels 0 and 2 go left, 1 and 3 right";
}
