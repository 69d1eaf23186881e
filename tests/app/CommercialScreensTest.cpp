// The start-up picture screens: timing from the settings text, visibility over a screen,
// what reaches a recording renderer (quads, fade alpha, colours) under a fake clock, the
// music requests, missing pictures, the minimum-display wait, and real pixels through the
// renderer core.
#include "app/CommercialScreens.h"

#include "TestFiles.h"
#include "core/EngineGlobals.h"
#include "files/EngineFeel.h"
#include "files/FileSystem.h"
#include "files/GameFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/UserInterfaceFeel.h"
#include "game/Game.h"
#include "platform/RenderContext.h"
#include "platform/Window.h"
#include "render/EngineCore.h"
#include "render/Render2D.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "sound/SoundEngine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace commercialscreenstest
{

namespace fs = std::filesystem;

// Shared fake clock, in counter ticks. ScreensFakeNow reads it and ScreensFakeSleep moves it on,
// so time passes only when the code under test sleeps or a test adds ticks itself. SetUp resets it
// for each test.
int64_t gScreensFakeTicks = 0;
// Every sleep asked for, in call order and in milliseconds. Tests clear it before the part they
// want to check.
std::vector<uint32_t> gScreensSleeps;

CGameTime ScreensFakeNow()
{
    return CGameTime::FromTicks(gScreensFakeTicks);
}

// Stands in for a real sleep: it records the request and advances the clock by the same amount.
// Without the advance, a loop that draws until its time is up would never finish under this clock.
void ScreensFakeSleep(uint32_t ms)
{
    gScreensSleeps.push_back(ms);
    // Multiplying before dividing keeps the part of a second; ms / 1000 on its own would be 0 for
    // any sleep shorter than a second.
    gScreensFakeTicks += int64_t(ms) * gCounterFrequencyTicks / 1000;
}

double ScreensFakeSeconds()
{
    return double(gScreensFakeTicks) / gCounterFrequency;
}

// An uncompressed 24-bit TGA of one colour, stored bottom row first.
std::string ScreensSolidTga(int width, int height, uint8_t red, uint8_t green, uint8_t blue)
{
    // The 18-byte TGA header starts as zeros, so only the fields that matter are set: type 2
    // (uncompressed true colour), the size and the bit depth.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    // Sizes are 16-bit with the low byte first: a width of 256 is stored as 0 and then 1.
    bytes[12] = char(width & 0xFF);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xFF);
    bytes[15] = char(height >> 8);
    bytes[16] = 24;
    for (int i = 0; i < width * height; ++i)
    {
        // TGA stores 24-bit pixels as blue, green, red, so the arguments are written in reverse.
        bytes += char(blue);
        bytes += char(green);
        bytes += char(red);
    }
    return bytes;
}

void WriteScreensFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

} // namespace commercialscreenstest

using namespace commercialscreenstest;

// Everything the screens ask of the renderer, with the fake time of each frame.
class ScreensRecordingRenderer : public CRender2D
{
public:
    struct Frame
    {
        // Fake time at BeginScene, which lets a test work out the fade alpha expected for exactly
        // this frame.
        double time = 0.0;
        std::vector<Quad2D> quads;
    };

    // Context and mode changes share one text list, so a single comparison checks both their
    // values and their order.
    void SetRenderContext(int32_t slot) override { events.push_back("context " + std::to_string(slot)); }
    void Set2DMode(bool on, int32_t width, int32_t height) override
    {
        events.push_back(std::string("2d ") + (on ? "on " : "off ") + std::to_string(width) + "x" +
                         std::to_string(height));
    }
    void SetBackgroundColor(float red, float green, float blue, float alpha) override
    {
        background[0] = red;
        background[1] = green;
        background[2] = blue;
        background[3] = alpha;
    }
    void Clear() override { ++clears; }
    // A frame is recorded even when failBegin makes the call fail; such a frame stays without
    // quads unless the caller draws regardless. DrawQuad adds to the newest frame, so BeginScene
    // has to come first.
    int32_t BeginScene() override
    {
        frames.push_back(Frame{ScreensFakeSeconds(), {}});
        return failBegin ? -1 : 0;
    }
    void DrawQuad(const Quad2D& quad) override { frames.back().quads.push_back(quad); }
    void EndSceneAndPresent() override { ++presents; }

    std::vector<std::string> events;
    std::vector<Frame> frames;
    float background[4] = {};
    int clears = 0;
    int presents = 0;
    bool failBegin = false;
};

// Turns each music request into a line of text instead of playing it. The unnamed bool and integer
// arguments are dropped, so the tests do not check them.
class ScreensRecordingMusic : public CSoundEngine
{
public:
    void _Music_Play(const char* name, bool, int32_t volume, bool looping, bool, int32_t, bool) override
    {
        calls.push_back(std::string("play ") + name + " " + std::to_string(volume) +
                        (looping ? " looping" : ""));
    }
    void _Music_Push() override { calls.push_back("push"); }
    void _Music_SetLoopFile(int32_t slot, const char* name) override
    {
        // A null name is written as "(null)", because adding a null pointer to a std::string is
        // undefined.
        calls.push_back("loop " + std::to_string(slot) + " " + (name ? name : "(null)"));
    }
    // Code that asks is told that music is playing, whatever was requested before.
    bool IsMusicPlaying() const override { return true; }
    std::vector<std::string> calls;
};

class CommercialScreensTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string folder = MakeTempFolder("screens").string();
        // An empty path would put the test's files relative to the working directory, so the
        // set-up stops before m_root is assigned.
        ASSERT_FALSE(folder.empty());
        m_root = folder;
        fs::create_directories(m_root / "ui_large");
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", m_root.string().c_str()));
        gScreensFakeTicks = 1000000000;
        gScreensSleeps.clear();
        // The globals point into this fixture, so TearDown has to clear them before the members
        // are destroyed.
        gEngineGlobals.GameFeel = &m_gameFeel;
        gEngineGlobals.UserInterfaceFeel = &m_ui;
        gEngineGlobals.EngineFeel = &m_engineFeel;
        // An arbitrary slot that the recording renderer reports back as "context 3", which shows
        // that the number comes from the game's settings.
        m_game.Output.RenderContext = 3;
        // Differs from the 1024x768 the tests expect in Set2DMode, so a screen that used the
        // display size for its layout would be caught.
        m_game.DisplayWidth = 800;
        m_game.DisplayHeight = 600;
        // As at start-up, the system textures come first; entry 0 is the dummy.
        m_textures.RegisterSystemTextures();

        CommercialScreenServices services;
        services.textureManager = &m_textures;
        services.soundEngine = &m_music;
        services.renderer = &m_renderer;
        services.game = &m_game;
        services.sleepMs = &ScreensFakeSleep;
        services.universalTime = &ScreensFakeNow;
        SetCommercialScreenServices(services);
    }

    void TearDown() override
    {
        // The defaults go back first, so that the services no longer refer to the fixture's
        // textures, music and renderer when those go away.
        SetCommercialScreenServices(GetDefaultCommercialScreenServices());
        gEngineGlobals.GameFeel = nullptr;
        gEngineGlobals.UserInterfaceFeel = nullptr;
        gEngineGlobals.EngineFeel = nullptr;
        gFileSystem.UnmountDirectory("textures");
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Writes a solid (200, 100, 50) picture into the mounted folder. The pixel test relies on
    // these three values, which differ so that swapped channels would show.
    void PutPicture(const char* name, int width, int height)
    {
        WriteScreensFile(m_root / "ui_large" / name, ScreensSolidTga(width, height, 200, 100, 50));
    }

    void SetParams(const char* params) { CTextProperty::AssignText(m_ui.Commercial_screen_params, params); }

    // Seconds of fake time that ShowCommercialScreens takes.
    double RunScreens()
    {
        const double start = ScreensFakeSeconds();
        ShowCommercialScreens();
        return ScreensFakeSeconds() - start;
    }

    fs::path m_root;
    CGameFeel m_gameFeel;
    CEngineFeel m_engineFeel;
    CUserInterfaceFeel m_ui;
    CGame m_game;
    CTextureManager m_textures;
    ScreensRecordingRenderer m_renderer;
    ScreensRecordingMusic m_music;
};

// The number after P picks the screen, and a key for another screen changes nothing: "P1In = 0.25"
// gives screen 1 a fade-in of 0.25 while screen 0 keeps 0.5. In the P2 case three values change
// and the fade-in stays at 0.5; the line break separates entries like a space, and the negative
// fade-out is kept as given.
TEST(CommercialScreenTiming, DefaultsAndOverridesFromTheParamsText)
{
    struct Case
    {
        const char* params;
        int32_t screen;
        CommercialScreenTiming expected;
    };
    const Case cases[] = {
        {nullptr, 0, {0.1f, 0.5f, 1.0f, 0.5f}},
        {"P1In = 0.25", 1, {0.1f, 0.25f, 1.0f, 0.5f}},
        {"P1In = 0.25", 0, {0.1f, 0.5f, 1.0f, 0.5f}},
        {"P2Delay = 2 P2Still = 3.5\r\nP2Out = -1", 2, {2.0f, 0.5f, 3.5f, -1.0f}},
        // Spacing around "=" is free.
        {"P3Out=0", 3, {0.1f, 0.5f, 1.0f, 0.0f}},
        // Only a number that can be read replaces the default.
        {"P0In = soon P0Still = \r\nP0Out 3", 0, {0.1f, 0.5f, 1.0f, 0.5f}},
        {"P0Delay = nan P0Out = inf", 0, {0.1f, 0.5f, 1.0f, 0.5f}},
    };
    for (const Case& c : cases)
    {
        const CommercialScreenTiming timing = GetCommercialScreenTiming(c.params, c.screen);
        // The first case has null params, and a std::string must not be built from a null pointer.
        const std::string label = c.params ? c.params : "(none)";
        EXPECT_FLOAT_EQ(timing.delay, c.expected.delay) << label;
        EXPECT_FLOAT_EQ(timing.fadeIn, c.expected.fadeIn) << label;
        EXPECT_FLOAT_EQ(timing.still, c.expected.still) << label;
        EXPECT_FLOAT_EQ(timing.fadeOut, c.expected.fadeOut) << label;
    }
}

// Time here counts from the start of the fade-in, after the delay. With the defaults the fade-out
// starts at 0.5 + 1.0 = 1.5, so at 1.75 half of its 0.5 seconds has gone and visibility is 0.5. A
// zero fade-out drops to 0 at 1.5 exactly, while a negative one stays at 1 even at 5.0.
TEST(CommercialScreenTiming, VisibilityFadesInHoldsAndFadesOut)
{
    const CommercialScreenTiming standard;
    const CommercialScreenTiming noFadeOut{0.1f, 0.5f, 1.0f, 0.0f};
    const CommercialScreenTiming negative{0.1f, 0.5f, 1.0f, -1.0f};
    struct Case
    {
        const CommercialScreenTiming* timing;
        float t;
        float expected;
    };
    const Case cases[] = {
        {&standard, 0.0f, 0.0f},  {&standard, 0.25f, 0.5f},  {&standard, 0.5f, 1.0f},
        {&standard, 1.49f, 1.0f}, {&standard, 1.75f, 0.5f},  {&standard, 2.0f, 0.0f},
        {&standard, 3.0f, 0.0f},  {&noFadeOut, 1.49f, 1.0f}, {&noFadeOut, 1.5f, 0.0f},
        {&negative, 1.5f, 1.0f},  {&negative, 5.0f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ComputeCommercialScreenVisibility(c.t, *c.timing), c.expected, 1e-5f) << c.t;
    // The 0.1 delay is not part of the total: 0.5 + 1.0 + 0.5 = 2.0.
    EXPECT_FLOAT_EQ(standard.GetTotal(), 2.0f);
    EXPECT_FLOAT_EQ(noFadeOut.GetTotal(), 1.5f);
    EXPECT_FLOAT_EQ(negative.GetTotal(), 1.5f) << "a negative fade-out adds no time";
}

TEST_F(CommercialScreensTest, EachPresentPictureTakesItsDelayAndTwoSecondsAndMissingOnesAreSkipped)
{
    // Numbers 0 and 2 leave a gap at 1, so the run must carry on past a missing picture. The
    // second file also covers the "_NoCompression" form of the name.
    PutPicture("commercial_screen_0.tga", 256, 128);
    PutPicture("commercial_screen_2_NoCompression.tga", 64, 64);
    const double seconds = RunScreens();
    // Frames are 10 ms apart, so each screen ends within one frame after its total.
    EXPECT_GE(seconds, 2 * 2.1 - 1e-6);
    // Each screen may overrun by up to one 10 ms frame, which makes 0.02 for two screens, plus a
    // little for rounding.
    EXPECT_LE(seconds, 2 * 2.1 + 0.021);
    // Each picture selects the context and switches 2D mode on and off for itself; the missing
    // ones leave no trace in the list.
    const std::vector<std::string> expected = {"context 3", "2d on 1024x768", "2d off 1024x768",
                                               "context 3", "2d on 1024x768", "2d off 1024x768"};
    EXPECT_EQ(m_renderer.events, expected);
    EXPECT_EQ(gScreensSleeps.front(), 100u) << "the delay comes first";
    EXPECT_EQ(m_renderer.clears, int(m_renderer.frames.size()));
    EXPECT_EQ(m_renderer.presents, int(m_renderer.frames.size()));
    EXPECT_TRUE(m_music.calls.empty()) << "no music setting, no music";

    // The pictures were let go: unbound, and within the texture budget kept for later.
    for (const char* name : {"commercial_screen_0.tga", "commercial_screen_2_nocompression.tga"})
    {
        // The second name is written to disk with capitals but looked up in lower case.
        const int32_t id = m_textures.FindTextureOfKind(name, TEXTURE_KIND_UI_LARGE);
        ASSERT_GE(id, 0) << name;
        EXPECT_EQ(m_textures.GetTexture(id)->GetBindRefs(), 0);
        EXPECT_EQ(m_textures.GetTexture(id)->GetState(), TEXTURE_STATE_UNBOUND);
    }
    // With no budget the closing trim releases them.
    m_engineFeel.Textures_memory_buffer_in_MB = 0;
    // The trim happens at the end of a run, so the new budget only takes effect by showing the
    // screens again.
    RunScreens();
    const int32_t id = m_textures.FindTextureOfKind("commercial_screen_0.tga", TEXTURE_KIND_UI_LARGE);
    // The entry survives the trim: the name still finds its id, and only the state falls back to
    // registered.
    EXPECT_EQ(m_textures.GetTexture(id)->GetState(), TEXTURE_STATE_REGISTERED);
    EXPECT_TRUE(m_textures.GetPendingUnbind().empty());
}

TEST_F(CommercialScreensTest, QuadsAndFadeAlphaReachTheRenderer)
{
    PutPicture("commercial_screen_1.tga", 256, 128);
    // The alpha of 1.0 must not reach the renderer, since the clear is expected to use 0.
    const float background[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    std::memcpy(m_ui.Commercial_screen_background_color, background, sizeof(background));
    // The alpha of 0.3 is there to be ignored: the cover's alpha comes from the visibility alone.
    const float fade[4] = {0.5f, 0.25f, 1.0f, 0.3f};
    std::memcpy(m_ui.Commercial_screen_fade_color, fade, sizeof(fade));
    RunScreens();

    ASSERT_FALSE(m_renderer.frames.empty());
    EXPECT_FLOAT_EQ(m_renderer.background[0], 0.2f);
    EXPECT_FLOAT_EQ(m_renderer.background[1], 0.4f);
    EXPECT_FLOAT_EQ(m_renderer.background[2], 0.6f);
    EXPECT_FLOAT_EQ(m_renderer.background[3], 0.0f) << "cleared with alpha 0";
    const double start = m_renderer.frames.front().time;
    for (const ScreensRecordingRenderer::Frame& frame : m_renderer.frames)
    {
        // Order matters: the picture is drawn first and the blended cover goes over the whole
        // screen after it.
        ASSERT_EQ(frame.quads.size(), 2u);
        const Quad2D& picture = frame.quads[0];
        // The picture keeps its own size and is centred on 1024x768: (1024 - 256) / 2 = 384 and
        // (768 - 128) / 2 = 320.
        EXPECT_FLOAT_EQ(picture.left, 384.0f);
        EXPECT_FLOAT_EQ(picture.top, 320.0f);
        EXPECT_FLOAT_EQ(picture.right, 640.0f);
        EXPECT_FLOAT_EQ(picture.bottom, 448.0f);
        ASSERT_NE(picture.texture, nullptr);
        EXPECT_FALSE(picture.blend);
        EXPECT_TRUE(picture.linearFilter);

        const Quad2D& cover = frame.quads[1];
        EXPECT_EQ(cover.texture, nullptr);
        EXPECT_TRUE(cover.blend);
        EXPECT_FLOAT_EQ(cover.right, 1024.0f);
        EXPECT_FLOAT_EQ(cover.bottom, 768.0f);
        // Colours are cut off, not rounded: 0.5 * 255 = 127.5 gives 127, and 0.25 * 255 = 63.75
        // gives 63.
        EXPECT_EQ(cover.red, 127);
        EXPECT_EQ(cover.green, 63);
        EXPECT_EQ(cover.blue, 255);
        const float t = float(frame.time - start);
        const float visible = ComputeCommercialScreenVisibility(t, CommercialScreenTiming());
        EXPECT_EQ(cover.alpha, uint8_t((1.0f - visible) * 255.0f)) << t;
    }
    EXPECT_EQ(m_renderer.frames.front().quads[1].alpha, 255) << "the first frame is all fade colour";
    // Frames are 10 ms apart, so frame 25 is at 0.25 s, halfway through the fade-in. Frame 100 is
    // at 1.0 s, inside the still part that runs from 0.5 to 1.5.
    const ScreensRecordingRenderer::Frame& half = m_renderer.frames[25];
    EXPECT_NEAR(half.time - start, 0.25, 1e-6);
    EXPECT_EQ(half.quads[1].alpha, 127);
    EXPECT_EQ(m_renderer.frames[100].quads[1].alpha, 0) << "held";
    // The last frame is drawn at or after the total time, when visibility has reached 0.
    EXPECT_EQ(m_renderer.frames.back().quads[1].alpha, 255) << "faded out at the end";
}

TEST_F(CommercialScreensTest, OverriddenTimingsAndFadeOutEdges)
{
    struct Case
    {
        const char* params;
        double seconds;
        // Cover alpha of the final frame: 255 when the picture has gone, 0 when it is still fully
        // shown.
        uint8_t lastAlpha;
    };
    const Case cases[] = {
        {"P0In = 0.25", 0.1 + 0.25 + 1.0 + 0.5, 255},
        // No fade-out: held to the end, then gone.
        {"P0Out = 0", 0.1 + 0.5 + 1.0, 255},
        // A negative fade-out holds the picture and adds no time.
        {"P0Out = -2", 0.1 + 0.5 + 1.0, 0},
    };
    PutPicture("commercial_screen_0.tga", 32, 32);
    for (const Case& c : cases)
    {
        SetParams(c.params);
        // The recorder lives for the whole test, so frames of the previous case would otherwise
        // mix with this one.
        m_renderer.frames.clear();
        const double seconds = RunScreens();
        EXPECT_GE(seconds, c.seconds - 1e-6) << c.params;
        EXPECT_LE(seconds, c.seconds + 0.011) << c.params;
        ASSERT_FALSE(m_renderer.frames.empty());
        EXPECT_EQ(m_renderer.frames.back().quads[1].alpha, c.lastAlpha) << c.params;
        if (std::string(c.params) == "P0Out = 0")
        {
            const auto& frames = m_renderer.frames;
            // With no fade-out the cover jumps from 0 to 255 between the last two frames, with
            // nothing in between.
            EXPECT_EQ(frames[frames.size() - 2].quads[1].alpha, 0) << "fully shown until the end";
        }
    }
}

TEST_F(CommercialScreensTest, AFrameThatCannotBeginIsSkippedButTheTimeGoesOn)
{
    PutPicture("commercial_screen_3.tga", 16, 16);
    m_renderer.failBegin = true;
    const double seconds = RunScreens();
    EXPECT_GE(seconds, 2.1 - 1e-6);
    EXPECT_LE(seconds, 2.1 + 0.011);
    EXPECT_EQ(m_renderer.presents, 0);
    // Two seconds at 10 ms a frame gives over 200 passes, so the clear and the sleep go on even
    // though no scene begins.
    EXPECT_GT(m_renderer.clears, 200);
}

TEST_F(CommercialScreensTest, MusicIsStartedPushedAndGivenItsLoopFile)
{
    CTextProperty::AssignText(m_ui.Commercial_screen_music, "intro");
    CTextProperty::AssignText(m_ui.Commercial_screen_loop_music, "intro_loop");
    RunScreens();
    // The order is part of the check: the track starts, is pushed, and only then gets its loop
    // file in slot 0.
    const std::vector<std::string> expected = {"play intro 63 looping", "push", "loop 0 intro_loop"};
    EXPECT_EQ(m_music.calls, expected);
    EXPECT_TRUE(m_renderer.frames.empty()) << "no pictures, nothing drawn";

    m_music.calls.clear();
    CTextProperty::FreeText(m_ui.Commercial_screen_loop_music);
    RunScreens();
    ASSERT_FALSE(m_music.calls.empty());
    // Only the first call is compared, so this half leaves open what follows the play request.
    EXPECT_EQ(m_music.calls[0], "play intro 63") << "without a loop file the track does not loop";
}

TEST_F(CommercialScreensTest, SwitchedOffTheScreensShowNothingAndTheMinimumIsNotWaited)
{
    PutPicture("commercial_screen_0.tga", 16, 16);
    m_gameFeel.Show_commercial_screens = 0;
    m_ui.Min_display_time = 8.0f;
    // Exact equality is fine here, because a clock that nobody advanced gives a difference of
    // exactly zero.
    EXPECT_EQ(RunScreens(), 0.0);
    EXPECT_TRUE(m_renderer.events.empty());
    WaitCommercialScreensMinimum();
    EXPECT_TRUE(gScreensSleeps.empty());
}

// The sleep is the minimum less the time passed, cut to whole milliseconds: 8 - 6 leaves 2000 and
// 8 - 0.5 leaves 7500. With 7.9995 passed, half a millisecond is left, which becomes one sleep of
// 0. After 9 seconds nothing is left and no sleep is made.
TEST_F(CommercialScreensTest, TheMinimumDisplayTimeSleepsWhatIsLeft)
{
    m_ui.Min_display_time = 8.0f;
    struct Case
    {
        double passed;
        std::vector<uint32_t> sleeps;
    };
    // Less than a millisecond left still yields once.
    const Case cases[] = {{6.0, {2000}}, {7.9995, {0}}, {9.0, {}}, {0.5, {7500}}};
    for (const Case& c : cases)
    {
        // Each run starts the measured period again. Otherwise the time of earlier cases would add
        // up and the later ones would find the minimum already over.
        RunScreens();
        gScreensSleeps.clear();
        gScreensFakeTicks += int64_t(c.passed * gCounterFrequency);
        WaitCommercialScreensMinimum();
        EXPECT_EQ(gScreensSleeps, c.sleeps) << c.passed;
    }
}

// The same screens through the renderer core: real pixels read back at each present.
class ScreensPixelRenderer : public CRender2D
{
public:
    // Two pixels of one frame: the centre lies inside the picture, the corner on the background
    // around it.
    struct Sample
    {
        double time;
        uint32_t centre;
        uint32_t corner;
    };

    void EndSceneAndPresent() override
    {
        std::vector<uint32_t> centre;
        std::vector<uint32_t> corner;
        // The pixels are read before the base class presents, while the finished frame is still in
        // the back buffer. With no device, or after a failed read, the frame gives no sample but
        // is still presented.
        platform::RenderContext* device = GetRenderDeviceContext();
        // The back buffer takes the Game settings' screen size, not the window's.
        if (device && device->ReadPixels(device->GetWidth() / 2, device->GetHeight() / 2, 1, 1, centre) &&
            device->ReadPixels(1, 1, 1, 1, corner))
            samples.push_back(Sample{ScreensFakeSeconds(), centre[0], corner[0]});
        CRender2D::EndSceneAndPresent();
    }
    std::vector<Sample> samples;
};

TEST_F(CommercialScreensTest, ThePictureAndTheFadeAreDrawnIntoTheBackBuffer)
{
    platform::WindowCreateInfo info;
    info.title = "commercial screens test";
    info.width = 64;
    info.height = 48;
    platform::PlatformWindow* window = platform::CreateWindow(info);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(InitEngineCoreForWindow(window), 0);
    ScreensPixelRenderer renderer;
    CommercialScreenServices services;
    services.textureManager = &m_textures;
    services.soundEngine = &m_music;
    services.renderer = &renderer;
    services.game = &m_game;
    services.sleepMs = &ScreensFakeSleep;
    services.universalTime = &ScreensFakeNow;
    // This test draws through a real device, so the fixture's made-up slot 3 is replaced by 0.
    m_game.Output.RenderContext = 0;
    SetCommercialScreenServices(services);

    // Half the virtual screen each way, centred on the back buffer.
    PutPicture("commercial_screen_0.tga", 512, 384);
    // Pure blue tells the background apart from both the picture and the black fade colour.
    const float background[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    std::memcpy(m_ui.Commercial_screen_background_color, background, sizeof(background));
    RunScreens();

    // Device textures go before their device.
    m_textures.Shutdown();
    CloseEngineCore();
    platform::DestroyWindow(window);
    // The checks wait until the window and core are closed, so a failed one cannot skip that
    // clean-up; the samples are plain copies and outlive the device. Enough samples also means
    // that front() and back() are valid below.
    ASSERT_GT(renderer.samples.size(), 150u);
    const double start = renderer.samples.front().time;
    // Finds the first sample at or after t seconds from the first frame, or the last one if the
    // run ended sooner. The small margin stops rounding from pushing an exact match on to the next
    // frame.
    auto at = [&](double t) -> const ScreensPixelRenderer::Sample&
    {
        for (const auto& sample : renderer.samples)
        {
            if (sample.time - start >= t - 1e-9)
                return sample;
        }
        return renderer.samples.back();
    };
    // Pixels are R, G, B, A from the low byte up; the picture is (200, 100, 50).
    auto red = [](uint32_t pixel) { return int(pixel & 0xFF); };
    auto blue = [](uint32_t pixel) { return int((pixel >> 16) & 0xFF); };
    EXPECT_EQ(red(at(0.0).centre), 0) << "the first frame is all fade colour (black)";
    // The cover's alpha is 127 of 255 here, so about half of the picture's red of 200 remains; the
    // tolerance allows for blending and rounding.
    EXPECT_NEAR(red(at(0.25).centre), 100, 2) << "half faded in";
    EXPECT_NEAR(red(at(1.0).centre), 200, 1) << "held";
    EXPECT_NEAR(int((at(1.0).centre >> 8) & 0xFF), 100, 1);
    EXPECT_NEAR(blue(at(1.0).centre), 50, 1);
    EXPECT_EQ(blue(at(1.0).corner), 255) << "the background shows around the picture";
    // At 1.75 s the fade-out is half done, so about half of the background's 255 is left.
    EXPECT_NEAR(blue(at(1.75).corner), 128, 2) << "the fade covers the background too";
    EXPECT_EQ(red(renderer.samples.back().centre), 0);
}
