// The window manager and the window base: display modes, the window list, pointer routing,
// key forwarding, transitions on a fake clock, tagged and wrapped text, chunks and the
// draw filter.
#include "ui/WindowManager.h"
#include "TestFiles.h"
#include "core/ConsoleLogCapture.h"
#include "core/GlobalTimer.h"
#include "files/ChunkSaver.h"
#include "files/FileSystem.h"
#include "game/Game.h"
#include "platform/Display.h"
#include "scene/DrawFilter.h"
#include "ui/FontManager.h"
#include "ui/UserInterfaceScreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
// A window that records what reaches it instead of drawing.
class ProbeWindow : public CUIWindow
{
public:
    // One DrawText call as it arrived: its text, its colour and the pen position before the call
    // moved it.
    struct Piece
    {
        std::string text;
        float red, green, blue;
        float x, y;
    };

    // In the default mode this stands in for the font with fixed metrics, so that expected
    // positions can be worked out by hand: "AB" from pen (5, 7) leaves it at (25, 27). The piece
    // is recorded whether or not draw is set. With m_measureWithFont the base class does the real
    // wrapping and nothing is recorded here.
    void DrawText(float startX, const Vector& colour, const char* text, float& penX, float& penY,
                  float& extentX, float& extentY, bool draw) override
    {
        if (!m_measureWithFont)
        {
            pieces.push_back({text, colour.x, colour.y, colour.z, penX, penY});
            // Ten pixels a character, twenty a line, like the font primitive moves the pen.
            penX += 10.0f * float(std::string(text).size());
            penY += 20.0f;
            extentX = std::max(extentX, penX);
            extentY = std::max(extentY, penY);
            return;
        }
        CUIWindow::DrawText(startX, colour, text, penX, penY, extentX, extentY, draw);
    }
    void Draw() override
    {
        ++draws;
        CUIWindow::Draw();
    }
    void OnKeyDown(uint32_t key) override { keys.push_back(key); }
    void OnChar(uint32_t character) override { chars.push_back(character); }
    // The answer is false, and the pointer test still expects the window's own callback to run
    // after such a broadcast.
    bool OnPointer1Broadcast(uint32_t, const CVector2&) override
    {
        ++broadcasts;
        return false;
    }

    std::vector<Piece> pieces;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> chars;
    int draws = 0;
    int broadcasts = 0;
    // Off for the tagged text tests, which need the fixed metrics; on for the wrapping test, which
    // needs the real font.
    bool m_measureWithFont = false;
};

// The window's callbacks are plain function pointers that carry no state of their own, so the
// counts live in globals. A test sets its counter to 0 before it counts.
int gTransitionEnds = 0;
bool CountTransitionEnd(CUIWindow*)
{
    ++gTransitionEnds;
    return true;
}
int gPointer1Calls = 0;
bool CountPointer1(CUIWindow*)
{
    ++gPointer1Calls;
    return true;
}

// A test moves time by hand through this counter. With a rate of 1000 given to the timer, one step
// is a millisecond.
int64_t gFakeCounter = 0;
int64_t FakeCounter()
{
    return gFakeCounter;
}
} // namespace

// Puts back the globals Init touches: the game's flags, the mode list and the string table.
class WindowManagerTest : public testing::Test
{
protected:
    // Two tests replace gFontManager, one with the address of a local object and one with null, so
    // the pointer is kept here for TearDown to put back.
    void SetUp() override { m_savedFonts = gFontManager; }
    // This runs after each test, also those that only used a local manager or stopped at a failed
    // ASSERT. The directory is unmounted only if the test got as far as mounting it. The
    // statistics slots in gGame.Counters are not restored here, so a test that changes them must
    // clean up itself.
    void TearDown() override
    {
        gWindowManager.Release();
        gFontManager = m_savedFonts;
        if (m_mounted)
            gFileSystem.UnmountDirectory("textures");
        platform::SetDisplayModeList(nullptr);
        gDrawFilter = 0;
        gGame.Paused = false;
        gGame.State = GAME_STATE_RUNNING;
        CGlobalTimer::SetCounterSource(nullptr, 0);
    }

    CFontManager* m_savedFonts = nullptr;
    bool m_mounted = false;
};

TEST_F(WindowManagerTest, OnlyTheStandardSizesAreOfferedInOrder)
{
    // The list is out of order on purpose and mixes in the cases to filter: 1280x1024 and
    // 1920x1080 are not offered sizes, 1024x768 at 32 bits comes twice with different refresh
    // rates and must appear once, and two entries have a depth of neither 16 nor 32 bits.
    const std::vector<platform::DisplayMode> modes = {
        {1280, 960, 32, 60}, {1280, 1024, 32, 60}, {800, 600, 16, 60}, {1024, 768, 32, 60},
        {640, 480, 32, 60},  {1024, 768, 32, 75},  {800, 600, 24, 60}, {640, 480, 8, 60},
        {1152, 864, 16, 60}, {1920, 1080, 32, 60}, {640, 480, 16, 60},
    };
    platform::SetDisplayModeList(&modes);
    ConsoleLogCapture log;
    CWindowManager manager;
    manager.EnumerateDisplayModes();
    // A blank follows each name, the last one included, which is why the expected strings end in a
    // blank.
    const auto names = [](const std::vector<DisplayModeRecord>& list)
    {
        std::string text;
        for (const DisplayModeRecord& record : list)
            text += std::string(record.name) + " ";
        return text;
    };
    EXPECT_EQ(names(manager.GetDisplayModes32()), "640x480 1024x768 1280x960 ");
    EXPECT_EQ(names(manager.GetDisplayModes16()), "640x480 800x600 1152x864 ");
    EXPECT_EQ(manager.GetDisplayModes32()[1].width, 1024);
    EXPECT_EQ(manager.GetDisplayModes32()[1].height, 768);
    const std::string text = log.ReadLog();
    EXPECT_NE(text.find("Unrecognized color resolution (not 16bit or 32bit): 800x600x24"), std::string::npos);
    // The search text would also match a line about 640x480x8 and any mention of 1152x864, so
    // neither may be logged.
    EXPECT_EQ(text.find("x8"), std::string::npos) << "8-bit modes are skipped silently";
}

TEST_F(WindowManagerTest, InitListsTheConsoleThenTheStatisticsPanels)
{
    const std::vector<platform::DisplayMode> none;
    platform::SetDisplayModeList(&none);
    CWindowManager manager;
    EXPECT_TRUE(manager.PointerEvent1(0, CVector2(1, 1))) << "pointer events before Init answer true";
    EXPECT_TRUE(manager.PointerEvent8(0, CVector2(1, 1)));
    // The position is remembered even though Init has not run yet.
    EXPECT_EQ(manager.GetLastPointerPosition().x, 1.0f);

    manager.Init();
    EXPECT_TRUE(manager.IsEnabled());
    // One console and 84 statistics panels. The console has index 0, so panel i is window i + 1.
    ASSERT_EQ(manager.GetWindowCount(), 85);
    EXPECT_EQ(manager.GetWindow(0), &manager.GetConsole());
    ASSERT_EQ(manager.GetStatisticsPanelCount(), 84);
    for (int32_t i = 0; i < 84; ++i)
        EXPECT_EQ(manager.GetWindow(i + 1), manager.GetStatisticsPanel(i));
    EXPECT_EQ(manager.GetConsole().GetBackgroundTexture(), -1) << "no texture manager, no background";
    EXPECT_TRUE(platform::GetNumLock());

    // The vector is made at its full size and never grows, so the addresses handed to the manager
    // stay valid. The list holds 256 windows; 85 are taken, 171 more fit, and the last one that
    // fits is extra[170] at index 85 + 170 = 255.
    std::vector<ProbeWindow> extra(200);
    for (ProbeWindow& window : extra)
        manager.AddWindow(&window);
    EXPECT_EQ(manager.GetWindowCount(), 256);
    EXPECT_EQ(manager.GetWindow(255), &extra[170]) << "the 257th window and later are ignored";

    // Release empties the list while the extra windows still exist; they are destroyed before the
    // manager, being declared after it.
    manager.Release();
    EXPECT_EQ(manager.GetWindowCount(), 0);
    EXPECT_EQ(manager.GetStatisticsPanelCount(), 0);
}

TEST_F(WindowManagerTest, PointersGoToTheTopWindowUnderThemOrTheCaptureWindow)
{
    CWindowManager manager;
    ProbeWindow below;
    ProbeWindow above;
    for (ProbeWindow* window : {&below, &above})
    {
        window->m_visible = true;
        window->right = 100.0f;
        window->bottom = 100.0f;
        window->OnPointer1Callback = &CountPointer1;
        manager.AddWindow(window);
    }
    const std::vector<platform::DisplayMode> none;
    platform::SetDisplayModeList(&none);
    manager.Init();
    // The windows are added again now that Init has set up the list. The single broadcast counted
    // below shows that the earlier additions do not leave them listed twice.
    manager.AddWindow(&below);
    manager.AddWindow(&above);

    EXPECT_EQ(manager.FindWindowAt(CVector2(100, 100), true), &above)
        << "edges are inside, the last window wins";
    EXPECT_EQ(manager.FindWindowAt(CVector2(101, 50), true), nullptr);
    // With true as its second argument FindWindowAt passes over locked windows and finds the one
    // beneath; with false it takes the top window, locked or not.
    above.m_inputLocked = true;
    EXPECT_EQ(manager.FindWindowAt(CVector2(50, 50), true), &below);
    EXPECT_EQ(manager.FindWindowAt(CVector2(50, 50), false), &above);

    gPointer1Calls = 0;
    // The upper window is still locked here, so the lower one gets both the broadcast and the
    // callback.
    EXPECT_TRUE(manager.PointerEvent1(1, CVector2(50, 50)));
    EXPECT_EQ(gPointer1Calls, 1);
    EXPECT_EQ(below.broadcasts, 1) << "broadcasts skip locked windows";
    EXPECT_EQ(above.broadcasts, 0);
    EXPECT_FALSE(manager.PointerEvent1(1, CVector2(500, 500))) << "nothing under the pointer";

    // The capture window is asked first and alone: while it is locked the event is refused,
    // although the unlocked lower window lies under the pointer.
    manager.SetCaptureWindow(&above);
    EXPECT_FALSE(manager.PointerEvent1(1, CVector2(50, 50))) << "a locked capture window refuses";
    above.m_inputLocked = false;
    EXPECT_TRUE(manager.PointerEvent1(1, CVector2(500, 500))) << "the capture window takes events anywhere";
    // The two refused events added nothing: the count was 1 after the first event and only the
    // last one raised it.
    EXPECT_EQ(gPointer1Calls, 2);
    manager.Release();
}

TEST_F(WindowManagerTest, KeysAndCharactersGoToTheFocusWindow)
{
    CWindowManager manager;
    ProbeWindow focus;
    // Without a focus window there is nobody to take the input, so both calls answer false.
    EXPECT_FALSE(manager.ForwardKeyDown('A'));
    EXPECT_FALSE(manager.ForwardChar('a'));
    manager.SetFocusWindow(&focus);
    EXPECT_TRUE(manager.ForwardKeyDown('A'));
    EXPECT_FALSE(manager.ForwardKeyDown(27)) << "Escape only reaches a window that accepts it";
    focus.m_acceptsEscape = true;
    EXPECT_TRUE(manager.ForwardKeyDown(27));
    EXPECT_TRUE(manager.ForwardChar('a'));
    // The list holds 27 once, so the refused Escape never reached the window. Keys and characters
    // arrive by separate calls and are kept apart.
    EXPECT_EQ(focus.keys, (std::vector<uint32_t>{'A', 27}));
    EXPECT_EQ(focus.chars, (std::vector<uint32_t>{'a'}));
}

TEST_F(WindowManagerTest, TransitionsGlideOnUnpausedTime)
{
    gFakeCounter = 1000000;
    // The fake clock must be in place before the first StartTransition, since elapsed time is
    // measured from a start time read from the timer.
    CGlobalTimer::SetCounterSource(&FakeCounter, 1000);
    ProbeWindow window;
    window.OnTransitionEndCallback = &CountTransitionEnd;
    gTransitionEnds = 0;

    window.StartTransition(30.0f, -40.0f, 0.0f);
    EXPECT_EQ(window.m_offsetX, 30.0f) << "0 seconds jumps at once";
    EXPECT_EQ(window.m_offsetY, -40.0f);
    EXPECT_FALSE(window.IsInTransition());
    window.Draw();
    EXPECT_EQ(gTransitionEnds, 0) << "and never calls the end callback";

    // The glide starts from the current offset (30, -40), not from 0. After 50 of 100 ms half the
    // way is done: 30 + 100 / 2 = 80 and -40 + 100 / 2 = 10.
    window.StartTransition(130.0f, 60.0f, 0.1f);
    EXPECT_TRUE(window.IsInTransition());
    gFakeCounter += 50;
    window.Draw();
    EXPECT_NEAR(window.m_offsetX, 80.0f, 0.01f);
    EXPECT_NEAR(window.m_offsetY, 10.0f, 0.01f);
    // This makes 99 ms in all, one step short of the end, so the transition must still be running
    // and the callback must not have been called.
    gFakeCounter += 49;
    window.Draw();
    EXPECT_EQ(gTransitionEnds, 0);
    EXPECT_TRUE(window.IsInTransition());
    gFakeCounter += 1;
    window.Draw();
    // The comparison is exact, so the end has to set the target itself; an interpolated value
    // could miss it by rounding.
    EXPECT_EQ(window.m_offsetX, 130.0f) << "the first Draw at 0.1 s reaches the target";
    EXPECT_EQ(window.m_offsetY, 60.0f);
    EXPECT_EQ(gTransitionEnds, 1);
    gFakeCounter += 100;
    window.Draw();
    EXPECT_EQ(gTransitionEnds, 1) << "called exactly once";
}

TEST_F(WindowManagerTest, TaggedTextChangesColourAndBreaksLines)
{
    struct Case
    {
        const char* text;
        std::vector<ProbeWindow::Piece> pieces;
    };
    // Positions follow from the start at (5, 7) with 10 pixels a character and 20 a line. In the
    // first case Y continues at x 15 on the same line, and Z goes back to x 5 at y 27 and keeps
    // the red. Tag names ignore case, an unknown tag disappears without changing the colour, and
    // an unclosed tag swallows the rest of the text.
    const Case cases[] = {
        {"X<red>Y<br>Z", {{"X", 1, 1, 1, 5, 7}, {"Y", 1, 0, 0, 15, 7}, {"Z", 1, 0, 0, 5, 27}}},
        {"A<GREEN>B", {{"A", 1, 1, 1, 5, 7}, {"B", 0, 1, 0, 15, 7}}},
        {"A<bold>B", {{"A", 1, 1, 1, 5, 7}, {"B", 1, 1, 1, 15, 7}}},
        {"A<red unclosed B", {{"A", 1, 1, 1, 5, 7}}},
        {"plain", {{"plain", 1, 1, 1, 5, 7}}},
    };
    for (const Case& c : cases)
    {
        ProbeWindow window;
        window.SetText(c.text);
        float x = 5.0f;
        float y = 7.0f;
        window.DrawTaggedText(x, y, true);
        // Empty pieces draw nothing visible, so how many of them the window passes on is not part
        // of the expected result.
        std::vector<ProbeWindow::Piece> drawn;
        for (const ProbeWindow::Piece& piece : window.pieces)
            if (!piece.text.empty())
                drawn.push_back(piece);
        ASSERT_EQ(drawn.size(), c.pieces.size()) << c.text;
        for (size_t i = 0; i < drawn.size(); ++i)
        {
            const ProbeWindow::Piece& want = c.pieces[i];
            const ProbeWindow::Piece& got = drawn[i];
            EXPECT_EQ(got.text, want.text) << c.text;
            EXPECT_EQ(got.red, want.red) << c.text << " " << got.text;
            EXPECT_EQ(got.green, want.green) << c.text << " " << got.text;
            EXPECT_EQ(got.blue, want.blue) << c.text << " " << got.text;
            EXPECT_EQ(got.x, want.x) << c.text << " " << got.text;
            EXPECT_EQ(got.y, want.y) << c.text << " " << got.text;
        }
    }
    ProbeWindow window;
    window.SetText("AB<br>C");
    float x = 5.0f;
    float y = 7.0f;
    // The extents are the farthest points over both lines, not the last pen position: "AB" reaches
    // 5 + 20 = 25 while "C" ends at 15, and two lines from 7 end at 7 + 40 = 47.
    window.DrawTaggedText(x, y, false);
    EXPECT_EQ(x, 25.0f) << "x and y come back as the extents";
    EXPECT_EQ(y, 47.0f);
}

TEST_F(WindowManagerTest, WrappedWordsMoveToTheNextLineWithoutTheirBlank)
{
    std::filesystem::path root = MakeTempFolder("windowfont");
    std::filesystem::create_directories(root / "ui");
    const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The test needs a real font with real widths; on a system without this file it is skipped,
    // not failed.
    if (!std::filesystem::exists(dejavu))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    // The manager finds its system font under the mounted "textures" folder, so the copy has to be
    // in place before Init.
    std::filesystem::copy_file(dejavu, root / "ui" / "_system.ttf");
    ASSERT_TRUE(gFileSystem.MountDirectory("textures", root.string().c_str()));
    m_mounted = true;
    CFontManager fonts;
    {
        gFontManager = &fonts;
        const std::vector<platform::DisplayMode> none;
        platform::SetDisplayModeList(&none);
        gWindowManager.Init();
        qeuiFont* font = gWindowManager.GetSystemFont();
        ASSERT_NE(font, nullptr);
        const float line = float(font->GetLineHeight());
        // Measuring from x 0 with drawing off leaves the pen at the width of the text. The
        // expected values come from the same font, so no pixel numbers are tied to it.
        const auto width = [font](const char* text)
        {
            float x = 0.0f;
            float y = 0.0f;
            font->DrawText(text, x, y, false, Vector(1, 1, 1, 1), false, 1.0f, 1.0f, 0.0f, 1.0f);
            return x;
        };
        ProbeWindow window;
        window.m_measureWithFont = true;
        window.m_wordWrap = true;
        // The edge lies halfway through the second word, so "aaa" fits and "bbb" does not, with
        // room for rounding on both sides.
        window.right = width("aaa") + width(" bbb") / 2.0f;
        float penX = 0.0f;
        float penY = 0.0f;
        float extentX = 0.0f;
        float extentY = 0.0f;
        window.DrawText(0.0f, Vector(1, 1, 1, 1), "aaa bbb", penX, penY, extentX, extentY, false);
        EXPECT_FLOAT_EQ(penX, width("bbb")) << "the moved word starts the line without its blank";
        EXPECT_FLOAT_EQ(penY, 2.0f * line);
        EXPECT_FLOAT_EQ(extentX, std::max(width("aaa"), width("bbb")));
        EXPECT_FLOAT_EQ(extentY, 2.0f * line);

        window.m_offsetX = 1000.0f;
        // DrawText goes on from the pen and widens the extents it is given, so they are set to 0
        // before the next measurement.
        penX = penY = extentX = extentY = 0.0f;
        window.DrawText(0.0f, Vector(1, 1, 1, 1), "aaa bbb", penX, penY, extentX, extentY, false);
        EXPECT_FLOAT_EQ(penX, width("aaa") + width(" bbb")) << "the offset moves the right edge";
        EXPECT_FLOAT_EQ(penY, line);

        window.m_offsetX = 0.0f;
        // No character run this long fits in 2 pixels. The word still moves down one line first,
        // although nothing stands before it, which is why the pen ends two lines down.
        window.right = 2.0f;
        penX = penY = extentX = extentY = 0.0f;
        window.DrawText(0.0f, Vector(1, 1, 1, 1), "aaaaaa", penX, penY, extentX, extentY, false);
        EXPECT_FLOAT_EQ(penX, width("aaaaaa")) << "a single long word is drawn on its own line past the edge";
        EXPECT_FLOAT_EQ(penY, 2.0f * line);

        penX = penY = 0.0f;
        window.DrawText(0.0f, Vector(1, 1, 1, 1), " \t ", penX, penY, extentX, extentY, false);
        EXPECT_EQ(penX, 4.0f) << "no word: 4 right, 10 down";
        EXPECT_EQ(penY, 10.0f);
    }
}

TEST_F(WindowManagerTest, WindowChunksRoundTrip)
{
    // The fields get different values, so a pair swapped between writing and reading would show up
    // in the comparisons.
    ProbeWindow written;
    written.left = 1.5f;
    written.top = 2.5f;
    written.right = 300.0f;
    written.bottom = 400.0f;
    written.m_sourceOffsetX = 3.0f;
    written.m_sourceOffsetY = 4.0f;
    written.m_targetOffsetX = 5.0f;
    written.m_targetOffsetY = 6.0f;
    written.m_transitionTime = 0.25f;
    // The value needs more than 32 bits, so a start time cut to 32 bits would not survive the
    // round trip.
    written.m_transitionStart.SetTicks(123456789012LL);
    written.m_colour = Vector(0.1f, 0.2f, 0.3f, 0.4f);
    written.m_visible = true;
    written.m_offsetX = 7.0f;
    written.m_offsetY = 8.0f;
    written.m_opaque = true;
    std::vector<uint8_t> memory;
    ChunkSaver saver;
    ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_WRITE, memory));
    written.Serialize(saver);
    ASSERT_TRUE(saver.Close());
    const std::string bytes(memory.begin(), memory.end());
    size_t at = 0;
    for (const char* tag :
         {"hotR", "so-X", "so-Y", "do-X", "do-Y", "woTi", "woST", "bkgC", "isVi", "wo-X", "wo-Y", "opaq"})
    {
        // Each search starts where the last tag was found, so a tag that exists but was written
        // too early is reported as missing.
        const size_t found = bytes.find(tag, at);
        ASSERT_NE(found, std::string::npos) << tag << " in order";
        at = found;
    }

    ProbeWindow read;
    ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_READ, memory));
    read.Serialize(saver);
    saver.Close();
    EXPECT_EQ(read.left, 1.5f);
    EXPECT_EQ(read.bottom, 400.0f);
    EXPECT_EQ(read.m_sourceOffsetY, 4.0f);
    EXPECT_EQ(read.m_targetOffsetX, 5.0f);
    EXPECT_EQ(read.m_transitionTime, 0.25f);
    EXPECT_EQ(read.m_transitionStart.GetTicks(), 123456789012LL);
    EXPECT_EQ(read.m_colour.z, 0.3f);
    EXPECT_EQ(read.m_colour.w, 0.4f);
    EXPECT_TRUE(read.m_visible);
    EXPECT_EQ(read.m_offsetY, 8.0f);
    EXPECT_TRUE(read.m_opaque);

    CHotRect rect;
    // The same buffer is used again, so the check also depends on the new write replacing the
    // window's chunks instead of adding to them.
    ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_WRITE, memory));
    rect.Serialize(saver);
    ASSERT_TRUE(saver.Close());
    EXPECT_EQ(std::string(memory.begin(), memory.end()).find("so-X"), std::string::npos)
        << "a rectangle saves hotR alone";
}

TEST_F(WindowManagerTest, DrawFilterBit256LeavesOnlyTheConsole)
{
    const std::vector<platform::DisplayMode> none;
    platform::SetDisplayModeList(&none);
    CWindowManager manager;
    manager.Init();
    ProbeWindow shown;
    ProbeWindow hidden;
    ProbeWindow drawnHidden;
    ProbeWindow suspended;
    // The four windows cover the cases of the draw decision: visible, hidden, hidden but with
    // m_drawWhenHidden, and visible but suspended. The first and third are drawn once.
    shown.m_visible = true;
    drawnHidden.m_drawWhenHidden = true;
    suspended.m_visible = true;
    suspended.m_suspended = true;
    for (ProbeWindow* window : {&shown, &hidden, &drawnHidden, &suspended})
        manager.AddWindow(window);

    manager.Render();
    EXPECT_EQ(shown.draws, 1);
    EXPECT_EQ(hidden.draws, 0);
    EXPECT_EQ(drawnHidden.draws, 1);
    EXPECT_EQ(suspended.draws, 0);

    gDrawFilter = 256;
    manager.Render();
    EXPECT_EQ(shown.draws, 1) << "bit 256 draws no listed window";
    gDrawFilter = 0;
    // Both conditions are set together: the game is paused and its state is not the running one.
    // This flag is gGame.Paused, a different one from gGame.Run.Paused, which stops the sampling.
    gGame.Paused = true;
    gGame.State = GAME_STATE_LOADING;
    manager.Render();
    EXPECT_EQ(shown.draws, 1) << "paused outside the running state: the console alone";
    gGame.Paused = false;
    gGame.State = GAME_STATE_RUNNING;
    gGame.Counters[3].Value = 42.9f;
    gGame.Counters[3].Visible = true;
    // Init ran while slot 3 was hidden, so the panels must be laid out again before panel 3
    // becomes visible and takes samples. The 42.9 is then stored as 42.
    manager.LayoutStatisticsPanels();
    manager.Render();
    EXPECT_EQ(shown.draws, 2);
    EXPECT_EQ(manager.GetStatisticsPanel(3)->GetSample(127), 42) << "panels are fed while running";
    // The fixture does not restore the slots, so they are put back here for the tests that follow.
    gGame.Counters[3].Value = 0.0f;
    gGame.Counters[3].Visible = false;
    manager.Release();
}

namespace
{
// Counts the notifications, so the test can tell one call from none or two.
class ResolutionScreen : public CLEUserInterfaceScreen
{
public:
    void OnScreenResolutionChanged() override { ++changes; }
    int changes = 0;
};
} // namespace

// A display-mode change reaches the current screen, and nothing breaks without one.
TEST_F(WindowManagerTest, ADisplayModeChangeTellsTheCurrentScreen)
{
    gFontManager = nullptr;
    // The global is about to point at a local screen; the old pointer goes back before the check,
    // while that local still exists.
    CLEUserInterfaceScreen* saved = gGame.CurrentScreen;
    ResolutionScreen screen;
    gGame.CurrentScreen = nullptr;
    gWindowManager.OnDisplayModeChanged();
    gGame.CurrentScreen = &screen;
    gWindowManager.OnDisplayModeChanged();
    gGame.CurrentScreen = saved;
    // Two changes were announced but only the second had a screen to tell, hence 1.
    EXPECT_EQ(screen.changes, 1);
}
