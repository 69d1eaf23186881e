// The statistics panels: the value graph's history and caption, the window manager's
// layout in columns along the right edge and its sampling, and real bars drawn headless.
#include "ui/ValueGraph.h"

#include "UiRenderSupport.h"
#include "core/StatisticsPanels.h"
#include "platform/Display.h"
#include "render/RenderStates.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The graph has to be visible first, since a hidden graph drops its samples. Each call pushes
// older samples toward the start, so 64 of one value and then 64 of another fill slots 0 to 63 and
// 64 to 127 of a graph that shows 128.
void Fill(CValueGraph& graph, int32_t value, int32_t count = CValueGraph::kDefaultVisibleCount)
{
    for (int32_t i = 0; i < count; ++i)
        graph.AddSample(value);
}

// Puts back the game's panel slots, display size and pause flag.
class PanelGlobals
{
public:
    // The constructor copies the globals and the destructor writes them back, so an ASSERT that
    // leaves a test early still restores them. The display mode list is not covered; a test that
    // sets it must reset it itself.
    PanelGlobals() : m_width(gGame.DisplayWidth), m_height(gGame.DisplayHeight), m_paused(gGame.Run.Paused)
    {
        for (int i = 0; i < kStatisticsPanelCount; ++i)
        {
            m_visible[i] = gGame.Counters[i].Visible;
            m_values[i] = gGame.Counters[i].Value;
        }
    }
    ~PanelGlobals()
    {
        for (int i = 0; i < kStatisticsPanelCount; ++i)
        {
            gGame.Counters[i].Visible = m_visible[i];
            gGame.Counters[i].Value = m_values[i];
        }
        gGame.DisplayWidth = m_width;
        gGame.DisplayHeight = m_height;
        gGame.Run.Paused = m_paused;
    }
    // A copy would write the saved values back a second time, at the end of its own lifetime, so
    // copying is ruled out.
    PanelGlobals(const PanelGlobals&) = delete;
    PanelGlobals& operator=(const PanelGlobals&) = delete;

private:
    int32_t m_width;
    int32_t m_height;
    bool m_paused;
    bool m_visible[kStatisticsPanelCount];
    float m_values[kStatisticsPanelCount];
};
} // namespace

TEST(ValueGraphTest, ResetGivesTheDefaults)
{
    CValueGraph graph;
    // Without this the Fill below would store nothing, and the later check for an empty sample 127
    // would pass even if Reset left the history alone.
    graph.m_visible = true;
    graph.SetName("Something");
    Fill(graph, 7);
    graph.Reset();
    EXPECT_STREQ(graph.GetName(), "<unnamed>");
    EXPECT_EQ(graph.GetVisibleCount(), 128);
    EXPECT_EQ(graph.GetSample(127), 0);
    EXPECT_FALSE(graph.m_visible);
    EXPECT_EQ(graph.m_frameColour.x, 1.0f);
    EXPECT_EQ(graph.m_frameColour.y, 0.0f);
    EXPECT_EQ(graph.m_graphColour.x, 0.5f);
    EXPECT_EQ(graph.m_graphColour.y, 1.0f);
    EXPECT_EQ(graph.m_graphColour.w, 1.0f);

    graph.SetName("0123456789012345678901234567890123456789");
    EXPECT_STREQ(graph.GetName(), "0123456789012345678901234567890") << "31 characters are kept";
    graph.SetRange(-4, 9);
    // The arguments are minimum, third flag, maximum, in that order. The middle one differs from
    // its neighbours here so that a mix-up shows.
    graph.SetLabelFlags(true, false, true);
    EXPECT_EQ(graph.GetRangeMinimum(), -4);
    EXPECT_EQ(graph.GetRangeMaximum(), 9);
    EXPECT_TRUE(graph.GetShowMinimum());
    EXPECT_FALSE(graph.GetThirdFlag());
    EXPECT_TRUE(graph.GetShowMaximum());
}

TEST(ValueGraphTest, SamplesMoveTowardTheStartWhileVisible)
{
    CValueGraph graph;
    graph.AddSample(5);
    EXPECT_EQ(graph.GetSample(127), 0) << "a hidden graph keeps no samples";
    graph.m_visible = true;
    // The newest sample sits in the last shown slot, 127 for a count of 128. After 5, -5 and 9
    // they stand in slots 125, 126 and 127, the negative one as 0.
    graph.AddSample(5);
    graph.AddSample(-5);
    graph.AddSample(9);
    EXPECT_EQ(graph.GetSample(125), 5);
    EXPECT_EQ(graph.GetSample(126), 0) << "a negative sample is stored as 0";
    EXPECT_EQ(graph.GetSample(127), 9);
    EXPECT_EQ(graph.GetSample(128), 0) << "samples past the shown ones stay empty";

    // The shown count only decides where a new sample enters, now slot 3. The shift still runs
    // over the whole history, so the 5 in slot 125 moves to 124.
    graph.SetVisibleCount(4);
    graph.AddSample(1);
    EXPECT_EQ(graph.GetSample(3), 1);
    EXPECT_EQ(graph.GetSample(124), 5) << "the whole history moves";
    // Counts are clamped to 1 to 256: 0 becomes 1 and 1000 becomes 256.
    graph.SetVisibleCount(0);
    EXPECT_EQ(graph.GetVisibleCount(), 1);
    graph.SetVisibleCount(1000);
    EXPECT_EQ(graph.GetVisibleCount(), 256);
}

TEST(ValueGraphTest, CaptionsShowMinimumAverageAndMaximum)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> samples;
        int32_t minimum, maximum;
        bool showMinimum, showMaximum;
        const char* caption;
    };
    // The minimum starts at the range's maximum and only falls, the maximum starts at the range's
    // minimum and only rises. With samples of 100 in 0 to 60 the minimum stays 60; with samples of
    // 1 in 25 to 60 the maximum stays 25. A single 40 among 128 slots averages 0.3125, shown as
    // 0.3 because the minimum of 0 is in the decimal format, while the maximum prints as 40. An
    // average of 0 is left blank, but its slash stays when the maximum is shown.
    const Case cases[] = {
        {"frame rate of 59", std::vector<int32_t>(128, 59), 0, 60, true, true, "59/59/59"},
        {"average 0, maximum only", {}, 0, 100, false, true, "/0.0"},
        {"average 0, nothing shown", {}, 0, 100, false, false, ""},
        {"small values keep a decimal", std::vector<int32_t>(128, 5), 0, 100, true, true, "5.0/5.0/5.0"},
        {"the average takes the minimum's format", {40}, 0, 100, false, true, "0.3/40"},
        {"average and maximum", std::vector<int32_t>(128, 30), 0, 100, false, true, "30/30"},
        {"minimum held at the range maximum", std::vector<int32_t>(128, 100), 0, 60, true, true,
         "60/100/100"},
        {"maximum raised to the range minimum", std::vector<int32_t>(128, 1), 25, 60, false, true, "1.0/25"},
    };
    for (const Case& c : cases)
    {
        CValueGraph graph;
        graph.m_visible = true;
        graph.SetRange(c.minimum, c.maximum);
        graph.SetLabelFlags(c.showMinimum, true, c.showMaximum);
        for (int32_t sample : c.samples)
            graph.AddSample(sample);
        EXPECT_EQ(graph.FormatCaption(), c.caption) << c.what;
    }
}

TEST(ValueGraphTest, TheManagerLaysPanelsOutInColumnsFromTheRightEdge)
{
    PanelGlobals saved;
    const std::vector<platform::DisplayMode> none;
    platform::SetDisplayModeList(&none);
    gGame.DisplayWidth = 1600;
    gGame.DisplayHeight = 1000;
    // The slots must be set before Init, which does the placing. Slot 20 is the only hidden one,
    // to show that it takes up no cell.
    for (int i = 0; i < kStatisticsPanelCount; ++i)
        gGame.Counters[i].Visible = true;
    gGame.Counters[20].Visible = false;
    CWindowManager manager;
    manager.Init();

    struct Case
    {
        int panel;
        float left, top;
        const char* name;
        int32_t minimum, maximum;
        bool showMinimum, thirdFlag, showMaximum;
    };
    // A panel takes 132 x 64 and cells are 134 x 66 apart, so 1000 pixels hold 15 rows: row 14
    // ends at 988, row 15 would end at 1054. Panel 14 is therefore the last in the column at 1600
    // - 132 = 1468, and panel 15 starts the one at 1334. Past the hidden slot 20 the cell is the
    // panel number less one: panel 83 has cell 82, column 5, row 7, which gives 1468 - 670 = 798
    // and 7 * 66 = 462.
    const Case cases[] = {
        {0, 1468, 0, "FPS", 0, 60, true, true, true},
        {1, 1468, 66, "SE:Stubs", 0, 100, true, false, true},
        {2, 1468, 132, "SE:Sources", 0, 1000, true, false, true},
        {3, 1468, 198, "Sound", 0, 100, false, true, true},
        {10, 1468, 660, "Triangles", 0, 50000, false, true, true},
        {14, 1468, 924, "EffectsParsing", 0, 100, false, true, true},
        {15, 1334, 0, "Skinning", 0, 100, false, true, true},
        {19, 1334, 264, "Shaders", 0, 500, false, true, true},
        {21, 1334, 330, "Flush", 0, 50, false, true, true},
        {24, 1334, 528, "LightsPC", 0, 8, true, true, true},
        {30, 1334, 924, "Karma_Cnt", 0, 100, false, true, true},
        {31, 1200, 0, "Karma_UA", 0, 100, false, true, true},
        {75, 932, 924, "Updatelocation", 0, 100, true, true, true},
        {83, 798, 462, "ConsolePrint", 0, 100, false, true, true},
    };
    for (const Case& c : cases)
    {
        const CValueGraph* graph = manager.GetStatisticsPanel(c.panel);
        ASSERT_NE(graph, nullptr);
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(graph->m_visible);
        EXPECT_EQ(graph->left, c.left);
        EXPECT_EQ(graph->top, c.top);
        EXPECT_EQ(graph->right, c.left + 132.0f);
        EXPECT_EQ(graph->bottom, c.top + 64.0f);
        EXPECT_STREQ(graph->GetName(), c.name);
        EXPECT_EQ(graph->GetRangeMinimum(), c.minimum);
        EXPECT_EQ(graph->GetRangeMaximum(), c.maximum);
        EXPECT_EQ(graph->GetShowMinimum(), c.showMinimum);
        EXPECT_EQ(graph->GetThirdFlag(), c.thirdFlag);
        EXPECT_EQ(graph->GetShowMaximum(), c.showMaximum);
    }
    EXPECT_FALSE(manager.GetStatisticsPanel(20)->m_visible);
    EXPECT_STREQ(manager.GetStatisticsPanel(20)->GetName(), "<unnamed>") << "a hidden panel is not placed";

    // Every frame feeds the visible panels their slot's value, truncated toward zero,
    // except while the game is paused.
    gGame.Counters[0].Value = 59.9f;
    // This becomes -2 by truncation and then 0, because the graph stores negative samples as 0.
    gGame.Counters[3].Value = -2.5f;
    gGame.Counters[20].Value = 7.0f;
    manager.Render();
    EXPECT_EQ(manager.GetStatisticsPanel(0)->GetSample(127), 59);
    EXPECT_EQ(manager.GetStatisticsPanel(3)->GetSample(127), 0);
    EXPECT_EQ(manager.GetStatisticsPanel(20)->GetSample(127), 0);
    gGame.Run.Paused = true;
    gGame.Counters[0].Value = 12.0f;
    manager.Render();
    EXPECT_EQ(manager.GetStatisticsPanel(0)->GetSample(127), 59) << "a paused game adds no samples";
    // The older slot is checked too: a shift of the history while paused would have moved the 59
    // into it.
    EXPECT_EQ(manager.GetStatisticsPanel(0)->GetSample(126), 0);
    gGame.Run.Paused = false;
    manager.Release();
    // The manager was given the address of a local list, so the pointer is withdrawn before that
    // list goes out of scope.
    platform::SetDisplayModeList(nullptr);
}

struct ValueGraphRgb
{
    uint32_t red, green, blue;
};

class ValueGraphPixelTest : public UiPixelTest
{
protected:
    // The target is cleared to opaque black so that bars, which are added to what lies beneath,
    // show exactly the graph colour. The 2D mode is switched on only around the draw and is off
    // again before the scene ends.
    void DrawGraph(CValueGraph& graph)
    {
        ASSERT_EQ(BeginScene(), 0);
        SetViewport(0, 0, -1, -1);
        GetRenderDevice()->Clear(platform::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        GetRenderDevice()->SetRenderState(platform::RenderState::Lighting, 0);
        Set2DMode(true, kWidth, kHeight);
        graph.Draw();
        Set2DMode(false, kWidth, kHeight);
        EndScene();
    }
    ValueGraphRgb At(int x, int y)
    {
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(context.ReadPixels(x, y, 1, 1, rgba));
        // An empty result counts as black, which avoids indexing an empty vector; the expectation
        // above has already recorded the failure. Red is the lowest byte, then green, then blue.
        const uint32_t p = rgba.empty() ? 0 : rgba[0];
        return {p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF};
    }
    // The graph colour (0.5, 1, 0.5) added onto black.
    bool IsBar(int x, int y)
    {
        const ValueGraphRgb p = At(x, y);
        // The limits leave room for rounding: a channel of 0.5 reads back as about 127 or 128,
        // well inside 100 to 150.
        return p.green > 240 && p.red > 100 && p.red < 150 && p.blue > 100 && p.blue < 150;
    }
    bool IsBlack(int x, int y)
    {
        const ValueGraphRgb p = At(x, y);
        return p.red < 20 && p.green < 20 && p.blue < 20;
    }
    bool IsFrame(int x, int y)
    {
        const ValueGraphRgb p = At(x, y);
        return p.red > 240 && p.green < 20 && p.blue < 20;
    }
};

// Without a system font the graph starts three pixels below the top: the inner area runs
// from y = 15 to y = 72 for a panel at (10, 10) of 132 x 64.
TEST_F(ValueGraphPixelTest, HalfTheRangeDrawsHalfHeightBars)
{
    CValueGraph graph;
    graph.m_visible = true;
    graph.SetScreenRect(10.0f, 10.0f, 132.0f, 64.0f);
    graph.SetRange(0, 60);
    Fill(graph, 30, 64);
    Fill(graph, 60, 64);
    DrawGraph(graph);

    // Sample i is drawn at about x = 12 + i, so these columns show sample 30, which holds 30, and
    // sample 100, which holds 60.
    const int halfColumn = 12 + 30;
    const int fullColumn = 12 + 100;
    // Bottom 72; half of 57 pixels plus one reaches y = 42.5.
    for (int y : {70, 60, 50, 45})
        EXPECT_TRUE(IsBar(halfColumn, y)) << "half bar at y " << y;
    // Rows 40 to 44 are left out on purpose, because the bar's top edge at 42.5 falls there and
    // its exact row depends on rasterising.
    for (int y : {39, 35, 20})
        EXPECT_TRUE(IsBlack(halfColumn, y)) << "above the half bar at y " << y;
    for (int y : {70, 40, 20, 16})
        EXPECT_TRUE(IsBar(fullColumn, y)) << "full bar at y " << y;
    EXPECT_TRUE(IsBlack(halfColumn, 12)) << "nothing above the separator line";

    // The frame outline and the separator in red.
    bool leftEdge = false;
    bool separator = false;
    // A thin line may land one pixel to either side, so a hit in any of three neighbouring
    // columns, or rows for the separator, is enough.
    for (int x = 9; x <= 11; ++x)
        leftEdge = leftEdge || IsFrame(x, 40);
    for (int y = 12; y <= 14; ++y)
        separator = separator || IsFrame(80, y);
    EXPECT_TRUE(leftEdge);
    EXPECT_TRUE(separator);
    EXPECT_TRUE(IsBlack(150, 40)) << "nothing right of the panel";
}

TEST_F(ValueGraphPixelTest, ANegativeXCountsFromTheRightEdge)
{
    CValueGraph graph;
    graph.m_visible = true;
    // Negative coordinates are resolved against the screen size when the rectangle is set: -132
    // gives kWidth - 132, and -64 gives kHeight - 64 in the same way, which puts the panel in the
    // bottom right corner.
    graph.SetScreenRect(-132.0f, -64.0f, 132.0f, 64.0f);
    EXPECT_EQ(graph.left, float(kWidth - 132));
    EXPECT_EQ(graph.top, float(kHeight - 64));
    graph.SetRange(0, 10);
    Fill(graph, 10);
    DrawGraph(graph);
    // This probes the column of sample 64 ten pixels above the bottom; the next check looks eight
    // pixels left of the panel, where nothing may be drawn.
    EXPECT_TRUE(IsBar(kWidth - 132 + 2 + 64, kHeight - 10));
    EXPECT_TRUE(IsBlack(kWidth - 140, kHeight - 10));
}
