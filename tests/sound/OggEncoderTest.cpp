// The WAV-to-Ogg encoder: real WAV files of a mount encoded and decoded again (length, rate,
// loudness), the data chunk's own length, the inputs it refuses and the output it then keeps.
#include "sound/OggEncoder.h"
#include "core/ConsoleLogCapture.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "sound/OggDecoder.h"
#include "tests/sound/SoundFixture.h"

#include <cmath>

using namespace soundtest;

namespace
{
// Encodes WAV files of the "sounds" mount to Ogg and decodes the result again to compare length,
// rate and loudness with the input. DecodeSoundsFile does the reading back and returns its sums in
// a Decoded. The refusal test puts known bytes in the output file first and expects them unchanged
// after the failed call. The last test hands already open file objects to EncodeWaveToOgg instead
// of names.
struct Decoded
{
    bool opened = false;
    int32_t channels = 0;
    int32_t rate = 0;
    int64_t frames = 0;
    double rms = 0.0;
};

// Runs the decoder to its end and gathers the count and energy on the way. When the file cannot be
// opened, the result keeps its zeros and opened stays false, so callers check that field first.
Decoded DecodeSoundsFile(const char* name)
{
    Decoded out;
    COggDecoder decoder;
    out.opened = decoder.Open(name, nullptr, 0);
    if (!out.opened)
        return out;
    out.channels = decoder.GetChannels();
    out.rate = decoder.GetRate();
    double energy = 0.0;
    while (decoder.Decode())
    {
        const auto* pcm = reinterpret_cast<const int16_t*>(decoder.GetOutput());
        for (int32_t i = 0; i < decoder.OutputBytes / 2; ++i)
            energy += double(pcm[i]) * pcm[i];
        // This counts 16-bit values, which equal frames for mono only; a stereo file would count
        // each frame twice.
        out.frames += decoder.OutputBytes / 2;
    }
    // A file that opens but yields no samples would otherwise divide by zero.
    out.rms = out.frames ? std::sqrt(energy / double(out.frames)) : 0.0;
    return out;
}
} // namespace

using OggEncoderTest = SoundFixture;

TEST_F(OggEncoderTest, MonoWavesEncodeToOggOfTheirLengthAndLoudness)
{
    struct Case
    {
        const char* what;
        double seconds;
        int64_t dataLength; // -1: the whole data
        // The frames expected after decoding. A quarter second at 22050 is 5512.5 and is cut to
        // 5512; a data length of 20000 bytes gives 10000 frames, although the file goes on to
        // 44100 bytes of samples.
        int64_t frames;
    };
    // 22050 frames are 21 pieces of 2048 bytes and a last piece of 1092: it is encoded too.
    const Case cases[] = {
        {"one second", 1.0, -1, 22050},
        {"a short last piece", 0.25, -1, 5512},
        {"the data chunk ends before the file", 1.0, 20000, 10000},
    };
    for (const Case& c : cases)
    {
        WavHeader header;
        header.rate = 22050;
        header.dataLength = c.dataLength;
        Write("speech.wav", Wav(Tone(1, 22050, c.seconds), header));
        // Every case writes over the same two names. The three frame counts differ, so an output
        // left from the case before would fail the length check.
        ASSERT_TRUE(EncodeWaveFileToOgg("speech.ogg", "speech.wav", 0.4f, "sounds")) << c.what;
        const Decoded decoded = DecodeSoundsFile("speech.ogg");
        ASSERT_TRUE(decoded.opened) << c.what;
        EXPECT_EQ(decoded.channels, 1) << c.what;
        EXPECT_EQ(decoded.rate, 22050) << c.what;
        EXPECT_NEAR(double(decoded.frames), double(c.frames), 2.0) << c.what;
        // A sine of amplitude 16000 has an RMS of 11314.
        EXPECT_NEAR(decoded.rms, 11314.0, 1200.0) << c.what;
        EXPECT_NEAR(GetOggDuration("speech.ogg"), float(c.frames) / 22050.0f, 0.01f) << c.what;
    }
}

TEST_F(OggEncoderTest, InputsThatAreNotMonoSixteenBitWavesLeaveTheOutputAlone)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* log;
    };
    WavHeader stereo;
    stereo.channels = 2;
    WavHeader eightBit;
    eightBit.bits = 8;
    WavHeader listFirst;
    listFirst.listChunk = true;
    // The last entry passes its length of 12 explicitly, because the bytes contain zeros and a
    // plain C string would end after the first five.
    const Case cases[] = {
        {"stereo", Wav(Tone(2, 44100, 0.1), stereo), "only mono 16-bit WAV data is encoded"},
        {"8-bit", Wav(Tone(1, 44100, 0.1), eightBit), "only mono 16-bit WAV data is encoded"},
        {"a chunk before the data", Wav(Tone(1, 44100, 0.1), listFirst),
         "the WAV data chunk does not follow its format chunk"},
        {"shorter than a header", std::string("RIFF\x10\0\0\0WAVE", 12), "shorter than a WAV header"},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case: stereo and 8-bit expect the same text, so a message kept
        // from the first could hide a missing one in the second.
        ConsoleLogCapture log;
        Write("kept.ogg", "the old file");
        Write("bad.wav", c.bytes);
        EXPECT_FALSE(EncodeWaveFileToOgg("kept.ogg", "bad.wav", 0.4f, "sounds")) << c.what;
        // An output opened before the header was checked would already have lost its old content
        // here.
        EXPECT_EQ(ReadFileBytes(m_folder.Path() / "kept.ogg"), "the old file") << c.what;
        EXPECT_NE(log.ReadLog().find(c.log), std::string::npos) << c.what;
    }
    EXPECT_FALSE(EncodeWaveFileToOgg("kept.ogg", "missing.wav", 0.4f, "sounds"));
    EXPECT_FALSE(EncodeWaveFileToOgg(nullptr, "bad.wav", 0.4f, "sounds"));
    EXPECT_EQ(ReadFileBytes(m_folder.Path() / "kept.ogg"), "the old file");
}

TEST_F(OggEncoderTest, OpenFilesEncodeAsWell)
{
    WavHeader header;
    header.rate = 11025;
    Write("line.wav", Wav(Tone(1, 11025, 0.5), header));
    {
        // Both files live in this block only, so they are destroyed before DecodeSoundsFile opens
        // line.ogg by name.
        CInputFile input("line.wav", true, nullptr, "sounds");
        COutputFile output("line.ogg", true, nullptr, "sounds");
        ASSERT_TRUE(input.IsOpen());
        EXPECT_TRUE(EncodeWaveToOgg(output, input, 0.1f));
    }
    const Decoded decoded = DecodeSoundsFile("line.ogg");
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.rate, 11025);
    EXPECT_NEAR(double(decoded.frames), 5512.0, 2.0);
    // A closed output takes no pages.
    CInputFile input("line.wav", true, nullptr, "sounds");
    // Never opened. The input is opened afresh and is the same valid WAV as before, so the refusal
    // comes from the output.
    COutputFile closed;
    EXPECT_FALSE(EncodeWaveToOgg(closed, input, 0.1f));
}
