// The sound device mixes real samples on a loopback device: placement left and right of the
// listener, volumes, play/stop/loop, and the silent stand-in used when there is no sound card.
#include "platform/SoundOutput.h"
#include "platform/Log.h"
#include "platform/SoundBuffer.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace
{

constexpr int kRate = 44100;
// 11025 frames. Rendering this many advances the loopback mix by 250 ms, however long the call
// itself takes.
constexpr int kQuarterSecond = kRate / 4;

// A 440 Hz sine with a peak of 16000, about half of the 16-bit range, which leaves headroom when
// voices are added. Channels are interleaved; `leftOnly` silences channel 1, so it changes nothing
// in a mono tone.
std::vector<int16_t> MakeTone(int channels, float seconds, bool leftOnly = false)
{
    const int frames = static_cast<int>(seconds * kRate);
    std::vector<int16_t> pcm(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
    {
        const auto value =
            static_cast<int16_t>(16000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / kRate));
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<size_t>(i * channels + c)] = (leftOnly && c == 1) ? int16_t(0) : value;
    }
    return pcm;
}

// Counts the samples of all channels: 0.1 s of stereo is 4410 frames, 8820 samples and 17640
// bytes.
uint32_t Bytes(const std::vector<int16_t>& pcm)
{
    return static_cast<uint32_t>(pcm.size() * sizeof(int16_t));
}

// RMS of one channel (0 left, 1 right) of interleaved stereo frames [first, first + count).
double Rms(const std::vector<int16_t>& stereo, int channel, int first = 0, int count = -1)
{
    // A negative count means up to the end. For 11025 frames and `first` = 8820 that leaves 2205.
    if (count < 0)
        count = static_cast<int>(stereo.size() / 2) - first;
    double sum = 0.0;
    for (int i = first; i < first + count; ++i)
    {
        const double v = stereo[static_cast<size_t>(2 * i + channel)];
        sum += v * v;
    }
    // An empty range gives 0 instead of dividing by zero.
    return count > 0 ? std::sqrt(sum / count) : 0.0;
}

int Peak(const std::vector<int16_t>& stereo)
{
    int peak = 0;
    for (int16_t v : stereo)
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
}

// Collects log lines for as long as it lives. The sink is a plain function pointer, so the lines
// are shared statics and one capture may exist at a time: a second would clear the first one's
// lines, and its end would remove the sink for both.
class LogCapture
{
public:
    LogCapture()
    {
        // Emptied before the sink goes in, so that lines of an earlier capture are not counted
        // again.
        Lines().clear();
        SetLogSink(&Receive);
    }
    ~LogCapture() { SetLogSink(nullptr); }

    // Returns a copy made under the lock, so the caller can look through it while another thread
    // may still be logging.
    std::vector<std::string> Taken()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Lines();
    }

private:
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    // Takes the lock because a line may come from a thread other than the test's.
    static void Receive(const char* line)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().emplace_back(line);
    }
};

} // namespace

// Outside the anonymous namespace: TEST_F classes derive from it, and unity builds
// would otherwise warn about their linkage.
class SoundDeviceTest : public testing::Test
{
protected:
    // A fatal failure here makes the framework skip the test body, so each test can count on an
    // open device.
    void SetUp() override { ASSERT_TRUE(m_device.OpenLoopback(kRate)); }

    // Advances the mix by exactly `frames` and returns it as interleaved stereo. Time in the
    // loopback tests passes through this call alone, which lets them state to the frame where a
    // sound ends.
    std::vector<int16_t> Render(int frames)
    {
        // Filled with a value that is not silence, so frames the device failed to write would show
        // up in the silence tests.
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2, int16_t(12345));
        EXPECT_TRUE(m_device.RenderSamples(out.data(), frames));
        return out;
    }

    // Makes a buffer at the device's own rate, so one frame of the tone is one frame of the mix.
    // It returns a value and therefore cannot use ASSERT; callers may get null and have to check
    // where it matters.
    std::unique_ptr<SoundBuffer> Tone(int channels, float seconds, bool is3D, bool leftOnly = false)
    {
        const std::vector<int16_t> pcm = MakeTone(channels, seconds, leftOnly);
        SoundFormat format;
        format.channels = channels;
        format.samplesPerSecond = kRate;
        auto buffer = m_device.CreateBuffer(format, pcm.data(), Bytes(pcm), is3D);
        EXPECT_NE(buffer, nullptr);
        return buffer;
    }

    SoundDevice m_device;
};

TEST(SoundVolume, HundredthsOfDecibelBecomeGain)
{
    struct Case
    {
        int volume;
        float gain;
    };
    // gain = 10 ^ (volume / 2000). For -600 that is 10 ^ -0.3 = 0.501187, for -2000 it is 0.1.
    const Case cases[] = {
        {0, 1.0f},
        {-600, 0.501187f},
        {-2000, 0.1f},
        {-10000, 1e-5f},
        {-20000, 1e-5f}, // below the minimum: clamped
        {-9999, 1.00115e-5f},
        {500, 1.0f}, // no amplification above 0
    };
    // The tolerance is relative to the gain, because a fixed one would let the tiny values near
    // the minimum pass unchecked.
    for (const Case& c : cases)
        EXPECT_NEAR(SoundVolumeToGain(c.volume), c.gain, c.gain * 1e-4f) << c.volume;
}

TEST_F(SoundDeviceTest, SourceIsHeardOnTheSideOfTheListenerItStandsOn)
{
    struct Case
    {
        const char* name;
        float listener[3];
        float front[3];
        float source[3];
        bool left;
    };
    // Engine coordinates: x right, y up, z forward.
    const Case cases[] = {
        {"left", {0, 0, 0}, {0, 0, 1}, {-1, 0, 0}, true},
        {"right", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, false},
        {"listener moved", {10, 0, 5}, {0, 0, 1}, {9, 0, 5}, true},
        {"facing +x, -z is on the right", {0, 0, 0}, {1, 0, 0}, {0, 0, -1}, false},
        {"facing +x, +z is on the left", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Reopened for each case so that it starts from a device with no voice of the case before.
        ASSERT_TRUE(m_device.OpenLoopback(kRate));
        m_device.SetListenerPosition(c.listener[0], c.listener[1], c.listener[2]);
        m_device.SetListenerOrientation(c.front[0], c.front[1], c.front[2], 0, 1, 0);
        auto buffer = Tone(1, 0.5f, true);
        ASSERT_NE(buffer, nullptr);
        buffer->SetPosition(c.source[0], c.source[1], c.source[2]);
        ASSERT_TRUE(buffer->Play(true));

        const std::vector<int16_t> out = Render(kQuarterSecond);
        const double louder = c.left ? Rms(out, 0) : Rms(out, 1);
        const double quieter = c.left ? Rms(out, 1) : Rms(out, 0);
        EXPECT_GT(louder, 3000.0);
        // Demands a clear difference between the sides, not merely the right sign.
        EXPECT_GT(louder, 4.0 * quieter) << "left " << Rms(out, 0) << " right " << Rms(out, 1);
    }
}

TEST_F(SoundDeviceTest, RolloffFactorSteepensTheFallOffOfEveryPositionedVoice)
{
    m_device.SetListenerPosition(0, 0, 0);
    m_device.SetListenerOrientation(0, 0, 1, 0, 1, 0);
    auto before = Tone(1, 0.5f, true);
    ASSERT_NE(before, nullptr);
    before->SetMinDistance(1.0f);
    before->SetPosition(0, 0, 2); // twice the minimum distance, straight ahead
    ASSERT_TRUE(before->Play(true));
    // With the natural rolloff, distance 2 and minimum 1 give a gain of 1/2. This level is the
    // base for both ratios below.
    const double natural = Rms(Render(kQuarterSecond), 0);
    EXPECT_GT(natural, 1000.0);

    // Applies to the voice that exists and to one made afterwards alike.
    m_device.SetRolloffFactor(10.0f);
    EXPECT_EQ(m_device.GetRolloffFactor(), 10.0f);
    Render(kQuarterSecond); // the mixer glides to a new gain over one render
    // Measured one render later, when the glide is over: 1 / (1 + 10 * 1) = 1/11, so the ratio to
    // the first level is about 0.18.
    const double steep = Rms(Render(kQuarterSecond), 0);
    // gain = min / (min + rolloff * (d - min)): 1/2 becomes 1/11.
    EXPECT_NEAR(steep / natural, (1.0 / 11.0) / 0.5, 0.03);
    // Silenced first, as it would otherwise add its own share to the level of the second voice.
    before->Stop();
    auto after = Tone(1, 0.5f, true);
    ASSERT_NE(after, nullptr);
    after->SetMinDistance(1.0f);
    after->SetPosition(0, 0, 2);
    ASSERT_TRUE(after->Play(true));
    Render(kQuarterSecond);
    EXPECT_NEAR(Rms(Render(kQuarterSecond), 0) / natural, (1.0 / 11.0) / 0.5, 0.03);
}

TEST_F(SoundDeviceTest, VolumeScalesTheMixedSignal)
{
    struct Case
    {
        int volume;
        double ratio;
    };
    const Case cases[] = {{-600, 0.501}, {-2000, 0.1}, {-4000, 0.01}};

    // Not positioned, so neither distance nor panning enters the level that the ratios are taken
    // from.
    auto reference = Tone(1, 0.5f, false);
    reference->Play(true);
    const double full = Rms(Render(kQuarterSecond), 0);
    ASSERT_GT(full, 3000.0);
    for (const Case& c : cases)
    {
        // The reference tone is still looping; reopening takes it out of the mix, where it would
        // drown the quieter cases.
        ASSERT_TRUE(m_device.OpenLoopback(kRate));
        auto buffer = Tone(1, 0.5f, false);
        buffer->SetVolume(c.volume);
        EXPECT_EQ(buffer->GetVolume(), c.volume);
        buffer->Play(true);
        const std::vector<int16_t> out = Render(kQuarterSecond);
        // Five per cent of the expected ratio, so -4000 is held as tightly in proportion as -600.
        EXPECT_NEAR(Rms(out, 0) / full, c.ratio, c.ratio * 0.05) << c.volume;
        EXPECT_NEAR(Rms(out, 1) / full, c.ratio, c.ratio * 0.05) << c.volume;
    }
}

TEST_F(SoundDeviceTest, SourceAtMinimumVolumeRendersSilence)
{
    auto quiet = Tone(1, 0.5f, true);
    quiet->SetPosition(-1, 0, 0);
    // The minimum still maps to a gain of 1e-5, not to zero. The tone's peak of 16000 becomes
    // 0.16, less than one step of a 16-bit sample, so the output is exactly 0.
    quiet->SetVolume(kSoundVolumeMin);
    quiet->Play(true);
    auto below = Tone(1, 0.5f, false);
    below->SetVolume(-30000);
    // The stored value is clamped too, not just the gain made from it.
    EXPECT_EQ(below->GetVolume(), kSoundVolumeMin);
    below->Play(true);
    // A voice too quiet to hear still counts as playing and runs on.
    EXPECT_TRUE(quiet->IsPlaying());

    const std::vector<int16_t> out = Render(kQuarterSecond);
    EXPECT_EQ(Peak(out), 0);
}

TEST_F(SoundDeviceTest, NothingPlayingRendersExactSilence)
{
    auto idle = Tone(1, 0.5f, true);
    // A new buffer stays silent until Play is called.
    EXPECT_FALSE(idle->IsPlaying());
    EXPECT_EQ(Peak(Render(kQuarterSecond)), 0);
}

TEST_F(SoundDeviceTest, StereoBufferKeepsItsChannelsApart)
{
    auto buffer = Tone(2, 0.5f, false, /*leftOnly=*/true);
    ASSERT_NE(buffer, nullptr);
    buffer->Play(true);
    const std::vector<int16_t> out = Render(kQuarterSecond);
    EXPECT_GT(Rms(out, 0), 10000.0); // the tone's own level (16000 / sqrt 2), not panned down
    // Exactly zero: nothing of the left channel may leak into the right one.
    EXPECT_EQ(Rms(out, 1), 0.0);
}

TEST_F(SoundDeviceTest, OneShotEndsAndLoopKeepsPlaying)
{
    auto once = Tone(1, 0.1f, false);
    once->Play(false);
    auto loop = Tone(1, 0.1f, true);
    loop->SetPosition(1, 0, 0); // right, so the two can be told apart
    loop->Play(true);

    const std::vector<int16_t> out = Render(kQuarterSecond);
    EXPECT_FALSE(once->IsPlaying());
    EXPECT_TRUE(loop->IsPlaying());
    const int tail = kRate / 20; // the last 50 ms, well after the one-shot's 100 ms
    // The first 50 ms, while the one-shot is still running.
    EXPECT_GT(Rms(out, 0, 0, kRate / 20), 3000.0);
    // Frames 8820 to 11025; the one-shot ended at 4410. The loop sits fully on the right, so
    // whatever is left in this channel would come from the one-shot.
    EXPECT_LT(Rms(out, 0, kQuarterSecond - tail), 1.0);
    // By now the 100 ms loop is in its third round.
    EXPECT_GT(Rms(out, 1, kQuarterSecond - tail), 3000.0);

    // A one-shot that ended plays again from the start.
    EXPECT_TRUE(once->Play(false));
    EXPECT_GT(Rms(Render(kRate / 20), 0), 3000.0);
    // 2205 of its 4410 frames have been rendered, so it is halfway through.
    EXPECT_TRUE(once->IsPlaying());
}

TEST_F(SoundDeviceTest, StopPausesAndPlayResumes)
{
    auto buffer = Tone(1, 0.1f, false); // 4410 frames
    buffer->Play(false);
    Render(2205);
    buffer->Stop();
    EXPECT_FALSE(buffer->IsPlaying());
    // A quarter of a second is far more than what remained of the tone. The position must stand
    // still while stopped, or there would be nothing left to resume.
    EXPECT_EQ(Peak(Render(kQuarterSecond)), 0);

    // Resumed halfway: 2205 frames remain, so it is still playing after 2000 and done after 500 more.
    buffer->Play(false);
    EXPECT_GT(Rms(Render(2000), 0), 3000.0);
    EXPECT_TRUE(buffer->IsPlaying());
    Render(500);
    EXPECT_FALSE(buffer->IsPlaying());
}

TEST_F(SoundDeviceTest, MixIsDeterministic)
{
    auto left = Tone(1, 0.5f, true);
    left->SetPosition(-2, 0, 1);
    left->Play(true);
    const std::vector<int16_t> first = Render(kQuarterSecond);

    // Starts over from a freshly opened device, so both runs begin in the same state.
    ASSERT_TRUE(m_device.OpenLoopback(kRate));
    auto again = Tone(1, 0.5f, true);
    again->SetPosition(-2, 0, 1);
    again->Play(true);
    // Compared sample for sample: the mix may depend on neither the clock nor anything random.
    EXPECT_EQ(Render(kQuarterSecond), first);
}

TEST_F(SoundDeviceTest, BadBuffersAreRefusedWithALoggedError)
{
    // 441 stereo frames, 1764 bytes, more than any size given in the table.
    const std::vector<int16_t> pcm = MakeTone(2, 0.01f);
    struct Case
    {
        const char* name;
        int channels;
        int rate;
        const void* data;
        uint32_t bytes;
        bool is3D;
    };
    // Each row breaks one rule and keeps the others, so the refusal can be traced to it. Three
    // channels come with 60 bytes, ten whole frames; six bytes of stereo are one and a half frames
    // of four; the 400 bytes of the last row are 100 whole frames, leaving just the mix of stereo
    // and 3D.
    const Case cases[] = {
        {"three channels", 3, kRate, pcm.data(), 6 * 10, false},
        {"rate too low", 1, 99, pcm.data(), 100, false},
        {"rate too high", 1, 200001, pcm.data(), 100, false},
        {"half a frame", 2, kRate, pcm.data(), 6, false},
        {"no bytes", 1, kRate, pcm.data(), 0, false},
        {"no data", 1, kRate, nullptr, 100, false},
        {"stereo 3D", 2, kRate, pcm.data(), 400, true},
    };
    for (const Case& c : cases)
    {
        // A new capture per row starts counting at zero, so each refusal must log exactly one
        // line.
        LogCapture log;
        SoundFormat format;
        format.channels = c.channels;
        format.samplesPerSecond = c.rate;
        EXPECT_EQ(m_device.CreateBuffer(format, c.data, c.bytes, c.is3D), nullptr) << c.name;
        EXPECT_EQ(log.Taken().size(), 1u) << c.name;
    }

    // Never opened: the request itself is well formed, so the closed device is the reason for the
    // refusal.
    SoundDevice closed;
    LogCapture log;
    EXPECT_EQ(closed.CreateBuffer(SoundFormat{}, pcm.data(), 400, false), nullptr);
    EXPECT_EQ(log.Taken().size(), 1u);
}

TEST_F(SoundDeviceTest, ManyMoreBuffersThanTheMixersDefaultVoiceCount)
{
    const std::vector<int16_t> pcm = MakeTone(1, 0.01f);
    // Keeps all 600 alive at the same time; buffers freed along the way would hand their voices
    // back and prove nothing.
    std::vector<std::unique_ptr<SoundBuffer>> buffers;
    for (int i = 0; i < 600; ++i)
    {
        buffers.push_back(m_device.CreateBuffer(SoundFormat{}, pcm.data(), Bytes(pcm), true));
        ASSERT_NE(buffers.back(), nullptr) << i;
    }
}

TEST_F(SoundDeviceTest, BuffersOutlivingTheDeviceAreInert)
{
    auto buffer = Tone(1, 0.1f, true);
    buffer->Play(true);
    m_device.Close();
    EXPECT_FALSE(m_device.IsOpen());
    EXPECT_FALSE(buffer->Play(true));
    EXPECT_FALSE(buffer->IsPlaying());
    // Setters on a buffer without a device must do no harm, as callers may still hold it after the
    // device closes.
    buffer->SetVolume(-100);
    buffer->SetPosition(1, 2, 3);
    // Format and length do not depend on the mixer and stay readable.
    EXPECT_EQ(buffer->GetFormat().channels, 1);
    EXPECT_NEAR(buffer->GetDuration(), 0.1f, 1e-4f);

    int16_t sample[2] = {7, 7};
    EXPECT_FALSE(m_device.RenderSamples(sample, 1));
    // A refused render leaves the caller's memory as it was.
    EXPECT_EQ(sample[0], 7);

    // A device destroyed before its buffers leaves them safe to destroy.
    auto device = std::make_unique<SoundDevice>();
    ASSERT_TRUE(device->OpenLoopback(kRate));
    // 882 bytes are the 441 mono frames of 0.01 s. The temporary vector lives until the end of
    // this statement, long enough for the call.
    auto orphan = device->CreateBuffer(SoundFormat{}, MakeTone(1, 0.01f).data(), 882, false);
    // The device goes first, and the orphan is destroyed at the end of the test, after its device.
    device.reset();
    EXPECT_FALSE(orphan->Play(false));
}

TEST(SoundDeviceFallback, MissingOutputFallsBackToASilentDeviceThatStillAdvances)
{
    LogCapture log;
    SoundDevice device;
    // An unknown name is no failure: Open still succeeds, and IsSilent tells the difference.
    ASSERT_TRUE(device.Open("no such sound device"));
    EXPECT_TRUE(device.IsSilent());
    EXPECT_EQ(device.GetFrequency(), 44100);
    const std::vector<std::string> lines = log.Taken();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("silent"), std::string::npos) << lines[0];

    // Only the loopback device hands out its mix.
    int16_t sample[2] = {};
    EXPECT_FALSE(device.RenderSamples(sample, 1));

    // The stand-in mixes at the pace of real time, so a one-shot ends on its own.
    const std::vector<int16_t> pcm = MakeTone(1, 0.05f);
    auto buffer = device.CreateBuffer(SoundFormat{}, pcm.data(), Bytes(pcm), true);
    ASSERT_NE(buffer, nullptr);
    buffer->Play(false);
    // Real time counts here, not rendered frames. The tone lasts 50 ms, so five seconds leave
    // plenty of room on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (buffer->IsPlaying() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(buffer->IsPlaying());
}

// The default output opens whether or not there is a card. Without one, the probes of the
// sound libraries stay off standard error and one plain line in the log says it.
TEST(SoundDeviceFallback, DefaultOutputAlwaysOpensAndAMissingCardIsOneLogLine)
{
    const TempFolder folder("sounderr");
    ASSERT_TRUE(folder.Made());
    const std::string errors = (folder.Path() / "stderr.txt").string();
    // Anything still buffered belongs to the real standard error and must go out before the
    // descriptor is switched.
    std::fflush(stderr);
    const int savedError = dup(STDERR_FILENO);
    ASSERT_GE(savedError, 0);
    const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    // Redirects the descriptor rather than the stream, so that libraries writing straight to
    // descriptor 2 are caught too.
    dup2(file, STDERR_FILENO);
    // Descriptor 2 keeps the file open; this one is no longer needed.
    close(file);

    LogCapture log;
    bool opened = false;
    bool silent = false;
    {
        // The inner scope destroys the device while the redirection is in force, so output from
        // closing it is caught as well.
        SoundDevice device;
        opened = device.Open();
        silent = device.IsSilent();
        EXPECT_GT(device.GetFrequency(), 0);
    }
    // Flushed while descriptor 2 still points to the file, or buffered output would escape to the
    // real standard error.
    std::fflush(stderr);
    dup2(savedError, STDERR_FILENO);
    close(savedError);

    // ASSERT returns from the test, so it waits until standard error has been restored.
    ASSERT_TRUE(opened);
    const std::vector<std::string> lines = log.Taken();
    // One line says the card is missing; a machine with a card logs nothing.
    ASSERT_EQ(lines.size(), silent ? 1u : 0u);
    if (silent)
    {
        EXPECT_EQ(lines[0], "Sound: no sound device was found (\"default\"); the game runs silent");
        EXPECT_EQ(ReadFileBytes(errors), "") << "the sound libraries wrote on standard error";
    }
}

// Values set between DeferUpdates and CommitUpdates reach the mix together at the commit.
TEST_F(SoundDeviceTest, DeferredPlacementsReachTheMixAtTheCommit)
{
    m_device.SetListenerPosition(0, 0, 0);
    m_device.SetListenerOrientation(0, 0, 1, 0, 1, 0);
    auto buffer = Tone(1, 0.5f, true);
    ASSERT_NE(buffer, nullptr);
    buffer->SetPosition(1, 0, 0);
    ASSERT_TRUE(buffer->Play(true));
    // Lets the voice settle on the right before its move is deferred.
    Render(kQuarterSecond);

    m_device.DeferUpdates();
    buffer->SetPosition(-1, 0, 0);
    // A whole quarter of a second is mixed with the new position already set, and the old one must
    // hold throughout.
    const std::vector<int16_t> before = Render(kQuarterSecond);
    EXPECT_GT(Rms(before, 1), 4.0 * Rms(before, 0)) << "still on the right until the commit";

    m_device.CommitUpdates();
    // 1378 frames, thrown away so that the glide does not blur the comparison.
    Render(kQuarterSecond / 8); // the mixer glides to the new placement over a few periods
    const std::vector<int16_t> after = Render(kQuarterSecond);
    EXPECT_GT(Rms(after, 0), 4.0 * Rms(after, 1)) << "on the left after it";
}

namespace
{
// A mono sine of the given frequency, 16-bit.
std::vector<int16_t> MakeSine(float hz, float seconds)
{
    const int frames = static_cast<int>(seconds * kRate);
    std::vector<int16_t> pcm(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        pcm[static_cast<size_t>(i)] =
            static_cast<int16_t>(12000.0 * std::sin(2.0 * std::numbers::pi * hz * i / kRate));
    return pcm;
}
} // namespace

TEST_F(SoundDeviceTest, ReverbRecordRoundTripsItsHundredAndTwelveBytes)
{
    SoundReverbProperties in;
    in.Environment = 26;
    in.EnvironmentSize = 8.3f;
    in.Room = -1100;
    in.RoomLF = -2000;
    in.ReflectionsPan[2] = 0.5f;
    in.Reverb = 0;
    in.HFReference = 5168.6f;
    in.Flags = 0x20;
    // Four spare bytes behind the record, filled with a marker, show whether Write runs past its
    // end.
    uint8_t bytes[kSoundReverbRecordBytes + 4];
    std::memset(bytes, 0xAB, sizeof(bytes));
    in.Write(bytes);
    EXPECT_EQ(bytes[kSoundReverbRecordBytes], 0xAB) << "the record is exactly 112 bytes";
    EXPECT_EQ(bytes[0], 26);
    EXPECT_EQ(bytes[12], 0xB4); // -1100 little-endian: B4 FB FF FF
    EXPECT_EQ(bytes[13], 0xFB);
    // The flags take up the last four bytes, 108 to 111, lowest byte first.
    EXPECT_EQ(bytes[108], 0x20);
    SoundReverbProperties out;
    // Read must undo Write field by field; `out` starts from the defaults, and the values set
    // above differ from them where the record is to prove itself.
    out.Read(bytes);
    EXPECT_EQ(out.Environment, 26u);
    EXPECT_FLOAT_EQ(out.EnvironmentSize, 8.3f);
    EXPECT_EQ(out.Room, -1100);
    EXPECT_EQ(out.RoomLF, -2000);
    EXPECT_FLOAT_EQ(out.ReflectionsPan[2], 0.5f);
    EXPECT_FLOAT_EQ(out.HFReference, 5168.6f);
    EXPECT_EQ(out.Flags, 0x20u);
}

TEST_F(SoundDeviceTest, PropertySetsBelongToThreeDimensionalBuffersOnly)
{
    ASSERT_TRUE(m_device.HasEffects()) << "the mixer offers the effects extension";
    auto flat = Tone(1, 0.1f, false);
    auto placed = Tone(1, 0.1f, true);
    const int32_t level = -1000;
    // A flat buffer refuses at the query and, two lines on, also when the query is skipped and the
    // property set directly.
    EXPECT_EQ(flat->QueryPropertySet(), DSERR_NOINTERFACE);
    EXPECT_EQ(flat->SetProperty(SoundPropertySet::Source, kSoundSourceOcclusion, &level, 4),
              DSERR_NOINTERFACE);
    EXPECT_EQ(placed->QueryPropertySet(), DS_OK);
    // Two bytes for a four-byte value: the size has to match the property exactly enough to hold
    // it.
    EXPECT_EQ(placed->SetProperty(SoundPropertySet::Source, kSoundSourceOcclusion, &level, 2),
              DSERR_INVALIDPARAM);
    // The size is fine here, so an unknown property number gets an error code different from that
    // of a wrong size.
    EXPECT_EQ(placed->SetProperty(SoundPropertySet::Source, 99, &level, 4), DSERR_UNSUPPORTED);
    EXPECT_EQ(placed->SetProperty(SoundPropertySet::Source, kSoundSourceOcclusion, &level, 4), DS_OK);
    const float ratio = 0.75f;
    EXPECT_EQ(placed->SetProperty(SoundPropertySet::Source, kSoundSourceOcclusionRoomRatio, &ratio, 4),
              DS_OK);
    EXPECT_EQ(placed->GetOcclusion(), -1000);
    EXPECT_FLOAT_EQ(placed->GetOcclusionRoomRatio(), 0.75f);
    uint8_t record[kSoundReverbRecordBytes];
    SoundReverbProperties().Write(record);
    // 100 bytes are short of the 112 that a whole record takes.
    EXPECT_EQ(placed->SetProperty(SoundPropertySet::Reverb, kSoundReverbAll, record, 100),
              DSERR_INVALIDPARAM);
    EXPECT_EQ(placed->SetProperty(SoundPropertySet::Reverb, kSoundReverbAll, record, sizeof(record)), DS_OK);
    SoundReverbProperties now;
    // Set through a buffer but read from the device: the reverb is shared by the device, not kept
    // per buffer.
    ASSERT_TRUE(m_device.GetReverb(&now));
    EXPECT_EQ(now.Reflections, -2602);
}

TEST_F(SoundDeviceTest, ReverbCountsAsSupportedOnlyWithMoreThanEightVoices)
{
    ASSERT_TRUE(m_device.HasEffects());
    // Exactly eight is not enough, and the larger second number does not make up for it.
    SetSoundHardwareVoices(8, 64);
    EXPECT_FALSE(m_device.SupportsReverb());
    SetSoundHardwareVoices(9, 9);
    EXPECT_TRUE(m_device.SupportsReverb());
    SetSoundHardwareVoices(0, 0);
    EXPECT_FALSE(m_device.SupportsReverb());
    // Without an override the mixer's own source limits count, well above eight.
    SetSoundHardwareVoices(-1, -1);
    EXPECT_GT(m_device.GetFree3DVoices(), 8);
    EXPECT_GT(m_device.GetFree2DVoices(), 8);
    EXPECT_TRUE(m_device.SupportsReverb());
    // A closed device has no voices to offer, so reverb support goes with them.
    m_device.Close();
    EXPECT_EQ(m_device.GetFree3DVoices(), 0);
    EXPECT_EQ(m_device.GetFree2DVoices(), 0);
    EXPECT_FALSE(m_device.SupportsReverb());
}

TEST_F(SoundDeviceTest, ReverbLeavesATailAfterTheSoundEnds)
{
    // Returns the level left after the sound has ended, with or without reverb; the two runs
    // differ in nothing else. Being a function with a result, it reports a missing buffer with
    // EXPECT and returns 0.
    auto dryTail = [this](bool reverb)
    {
        EXPECT_TRUE(m_device.OpenLoopback(kRate));
        const std::vector<int16_t> pcm = MakeSine(440.0f, 0.2f);
        SoundFormat format;
        format.samplesPerSecond = kRate;
        auto buffer = m_device.CreateBuffer(format, pcm.data(), Bytes(pcm), true);
        EXPECT_NE(buffer, nullptr);
        if (!buffer)
            return 0.0;
        buffer->SetPosition(0.0f, 0.0f, 0.5f);
        if (reverb)
        {
            SoundReverbProperties hall; // a long, loud room
            hall.EnvironmentSize = 20.0f;
            hall.DecayTime = 4.0f;
            hall.Reverb = 1000;
            // Set before Play, so that the sound feeds the room from its first frame.
            EXPECT_EQ(m_device.SetReverb(hall), DS_OK);
        }
        buffer->Play(false);
        // Half a second, 22050 frames. The sound ends at frame 8820, and the level is taken from
        // 11025 onwards.
        const std::vector<int16_t> out = Render(kRate / 2);
        // After the 0.2 s sound has ended (plus the reverb's pre-delay of the dry path).
        return Rms(out, 0, kRate / 4, kRate / 4);
    };
    // The dry run has to be all but silent, which shows that the level in the next check comes
    // from the reverb.
    EXPECT_LT(dryTail(false), 1.0);
    EXPECT_GT(dryTail(true), 50.0);
}

TEST_F(SoundDeviceTest, OcclusionDampsHighFrequenciesMoreThanLowOnes)
{
    auto level = [this](float hz, int32_t occlusion, float lfRatio)
    {
        EXPECT_TRUE(m_device.OpenLoopback(kRate));
        const std::vector<int16_t> pcm = MakeSine(hz, 0.5f);
        SoundFormat format;
        format.samplesPerSecond = kRate;
        auto buffer = m_device.CreateBuffer(format, pcm.data(), Bytes(pcm), true);
        EXPECT_NE(buffer, nullptr);
        if (!buffer)
            return 0.0;
        buffer->SetPosition(0.0f, 0.0f, 0.5f);
        buffer->SetOcclusion(occlusion, lfRatio, 0.5f);
        buffer->Play(true);
        const std::vector<int16_t> out = Render(kQuarterSecond);
        // Skips the first 5512 frames, where the mixer may still be settling. The rest spans about
        // ten periods of 80 Hz, enough for a steady RMS.
        return Rms(out, 0, kQuarterSecond / 2, kQuarterSecond / 2);
    };
    const double highClear = level(12000.0f, 0, 0.25f);
    // The same occlusion for both tones, with a low-frequency ratio of 0, which is meant to spare
    // the low one.
    const double highOccluded = level(12000.0f, -2300, 0.0f);
    const double lowClear = level(80.0f, 0, 0.25f);
    const double lowOccluded = level(80.0f, -2300, 0.0f);
    ASSERT_GT(highClear, 1000.0);
    ASSERT_GT(lowClear, 1000.0);
    // Each tone is compared with its own unobstructed level, so a difference in how loud the two
    // are to begin with does not matter.
    EXPECT_LT(highOccluded / highClear, 0.35);
    EXPECT_GT(lowOccluded / lowClear, 0.8);
}
