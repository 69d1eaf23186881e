// The loading progress with the engine's hooks: the value from blocks and elements, the
// expected-block rule, the throttled redraw through the game object, the timing report
// the "Game debug" settings ask for and the "OnEndScheme" call on the current
// user-interface screen.
#include "core/LoadingProgress.h"

#include "app/EngineHooks.h"
#include "core/EngineGlobals.h"
#include "core/FakeCounter.h"
#include "core/GlobalTimer.h"
#include "files/GameDebugFeel.h"
#include "game/Game.h"
#include "script/LuaElement.h"
#include "script/ScriptHostFixture.h"
#include "tests/render/RenderContextsReset.h"
#include "ui/UserInterfaceScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace loadingprogresstest
{

// A game object that counts the progress screens it was asked to draw.
class CountingGame : public CGame
{
public:
    // Replaces the real drawing, so redraws can be counted without a screen or a render device.
    void RenderLoadingScreen() override { ++draws; }
    int draws = 0;
};

// The part of the whole bar that a weight takes, as a fraction of the scheme's total.
float Share(float weight, float total)
{
    return weight / total;
}

} // namespace loadingprogresstest

// Fixture that joins a progress object to a counting game, a fake clock and a captured console.
// Tests step the clock by hand, so block times and the redraw limit are exact, and they compare
// the console lines with the expected text.
class LoadingProgressTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        InstallEngineHooks();
        m_savedDebugFeel = gEngineGlobals.GameDebugFeel;
        // The progress lines are printed only with this setting on, so the tests that compare
        // console text depend on it.
        m_debugFeel.Report_progress_scheme_blocks_and_comments = 1;
        gEngineGlobals.GameDebugFeel = &m_debugFeel;
        // The switch is global and one test turns it off, so it is set both here and in TearDown.
        gLoadingProgressRedraw = 1;
    }

    void TearDown() override
    {
        gLoadingProgressRedraw = 1;
        // The global points at a member of this fixture and must be put back before the fixture is
        // destroyed.
        gEngineGlobals.GameDebugFeel = m_savedDebugFeel;
        ScriptHostFixture::TearDown();
    }

    // Moves the fake counter only; no real time is spent waiting.
    void Advance(double seconds) { FakeCounter::AdvanceSeconds(seconds); }

    // Declared before game and progress, so it is constructed before them and destroyed after
    // them. progress in turn takes the address of game, which therefore has to stand above it.
    FakeCounterScope clock;
    loadingprogresstest::CountingGame game;
    CLoadingProgress progress{&game};
    CGameDebugFeel m_debugFeel;

private:
    CGameDebugFeel* m_savedDebugFeel = nullptr;
};

// Walks into the third block of a scheme and checks the value as the element number moves
// forwards, past the end and below zero.
TEST_F(LoadingProgressTest, CompletedBlocksAndElementsMakeTheValue)
{
    // The total is read from the scheme table, so the shares below follow it if another block's
    // weight changes.
    const float total = GetLoadingSchemeTotalWeight(LoadingScheme::SAVE_GAME);
    progress.StartScheme(LoadingScheme::SAVE_GAME);
    EXPECT_TRUE(progress.IsActive());
    EXPECT_EQ(progress.GetProgress(), 0.0f);
    EXPECT_FLOAT_EQ(progress.GetTotalWeight(), total);

    // Starting a block completes the one before it. The first has none before it, so the value
    // stays 0.
    progress.StartBlock(LoadingBlock::SAVE_INIT, 0);
    EXPECT_EQ(progress.GetProgress(), 0.0f);
    progress.StartBlock(LoadingBlock::SAVE_LUAENV, 0);
    progress.StartBlock(LoadingBlock::LUA_SAVE, 10);
    // Two blocks of 0.5 and 0.1 are behind the third.
    EXPECT_FLOAT_EQ(progress.GetCompletedFraction(), 0.6f / total);
    EXPECT_FLOAT_EQ(progress.GetCompletedWeight(), 0.6f);
    EXPECT_FLOAT_EQ(progress.GetProgress(), 0.6f / total);

    struct Step
    {
        int32_t element;
        // Kept as a float so that the division by 10 below keeps its fraction. With 5 of 10
        // elements the value is 0.6 / total + 0.2 / total * 0.5, which is 0.7 / total.
        float expectedElement;
    };
    // 5 of 10 elements add half the block's share; -1 steps on; past the end stops at it;
    // other negative numbers stop at the start.
    const Step steps[] = {{5, 5}, {-1, 6}, {10, 10}, {25, 10}, {-1, 10}, {0, 0}, {-7, 0}};
    // The steps build on each other and their order matters: -1 gives 6 because 5 came before it,
    // and stays at 10 after 25 was cut to 10.
    for (const Step& step : steps)
    {
        progress.NextBlockElement(step.element);
        EXPECT_EQ(progress.GetBlockElement(), int32_t(step.expectedElement)) << step.element;
        EXPECT_FLOAT_EQ(progress.GetProgress(), 0.6f / total + loadingprogresstest::Share(0.2f, total) *
                                                                   (step.expectedElement / 10.0f))
            << step.element;
    }

    // A block without elements keeps the value it found.
    progress.NextBlockElement(5);
    // At 5 of 10 the value is 0.7 / total. Starting the next block raises the completed fraction
    // to 0.8 / total, but with 0 elements the shown value does not move yet.
    const float before = progress.GetProgress();
    progress.StartBlock(LoadingBlock::SAVE_LUABIN, 0);
    EXPECT_EQ(progress.GetProgress(), before);
    EXPECT_FLOAT_EQ(progress.GetCompletedFraction(), 0.8f / total);
}

// A block out of order is still taken as the current one, but with the weight of the table entry
// whose turn it was.
TEST_F(LoadingProgressTest, AnUnexpectedBlockIsLoggedAndTakesTheExpectedWeight)
{
    progress.StartScheme(LoadingScheme::SAVE_GAME);
    progress.StartBlock(LoadingBlock::SAVE_INIT, 0);
    // Drops the lines printed so far, so that the three counted below belong to one StartBlock
    // call.
    console.TakeLines();

    progress.StartBlock(LoadingBlock::OBJECTS, 4);
    EXPECT_EQ(progress.GetBlock(), LoadingBlock::OBJECTS);
    // 0.1 is the weight of SAVE_LUAENV, the entry that was expected here.
    EXPECT_FLOAT_EQ(progress.GetBlockWeight(), 0.1f);
    EXPECT_EQ(progress.GetBlockElementCount(), 4);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    // The first line is the timing of the block before, which is left to the report test; the
    // other two name the block given and the block expected.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], (ConsoleLine{COLOR_PURPLE, "** STARTB * block_id = OBJECTS"}));
    EXPECT_EQ(lines[2], (ConsoleLine{COLOR_RED, "** STARTB * expected: SAVE_LUAENV"}));

    // The table moved on: the next expected block is the third entry.
    progress.StartBlock(LoadingBlock::LUA_SAVE, 0);
    EXPECT_FLOAT_EQ(progress.GetBlockWeight(), 0.2f);
    // LUA_SAVE fits the third entry, so one wrong block does not make the following ones count as
    // wrong.
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "expected:"), 0);
}

TEST_F(LoadingProgressTest, BlocksPastTheSchemeKeepTheLastBlock)
{
    progress.StartScheme(LoadingScheme::FINISH_GAME);
    int32_t count = 0;
    const LoadingSchemeEntry* entries = GetLoadingSchemeEntries(LoadingScheme::FINISH_GAME, count);
    // Taking the blocks from the table itself keeps them in the expected order, so the loop ends
    // just before the terminator.
    for (int32_t i = 0; i < count; ++i)
        progress.StartBlock(entries[i].block, 2);
    // Element 2 of 2 finishes the last block, so the value is already full before the extra block
    // is started.
    progress.NextBlockElement(2);
    EXPECT_FLOAT_EQ(progress.GetProgress(), 1.0f);
    console.TakeLines();

    // At the terminator the block fields stay as they were, and the finished last block
    // is counted once more: the value is clamped and reported.
    progress.StartBlock(LoadingBlock::OBJECTS, 7);
    EXPECT_EQ(progress.GetBlock(), LoadingBlock::LOAD_PAKFILES);
    EXPECT_EQ(progress.GetBlockElementCount(), 2);
    EXPECT_LE(progress.GetProgress(), 1.0f);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    EXPECT_EQ(ScriptConsole::Count(lines, "** STARTB * expected: NONE"), 1);
    // The text stops before the number, so the test does not fix the value that is reported.
    EXPECT_EQ(ScriptConsole::Count(lines, "Error: Progress scheme FINISH_GAME, block LOAD_PAKFILES, value"),
              1);
}

TEST_F(LoadingProgressTest, TheReportTimesEveryBlock)
{
    progress.StartScheme(LoadingScheme::SAVE_GAME);
    // Time before the first block is reported too, with NONE as the previous block.
    Advance(0.25);
    progress.StartBlock(LoadingBlock::SAVE_INIT, 0);
    Advance(1.5);
    progress.StartBlock(LoadingBlock::SAVE_LUAENV, 3);
    // The block has 3 elements, so 4 and 5 are both past its end, yet the expected list has a line
    // for 4 only: the second overrun adds none.
    progress.NextBlockElement(4);
    progress.NextBlockElement(5);
    Advance(0.75);
    // Blocks of the scheme are still to come, which is why the report ends with the unfinished
    // line.
    progress.EndScheme();

    const std::vector<ConsoleLine> expected = {
        {COLOR_PURPLE, "** STARTS * scheme_id = SAVE_GAME"},
        {COLOR_PURPLE, "** STARTB scheme = SAVE_GAME, prev block = NONE, time = 0.25, progress 0.00"},
        {COLOR_PURPLE, "** STARTB * block_id = SAVE_INIT"},
        {COLOR_PURPLE, "** STARTB scheme = SAVE_GAME, prev block = SAVE_INIT, time = 1.50, progress 0.05"},
        {COLOR_PURPLE, "** STARTB * block_id = SAVE_LUAENV"},
        {COLOR_RED, "** NEXTBE * block_elem = 4, this block has 3 elems"},
        {COLOR_PURPLE, "** END scheme = SAVE_GAME, block = SAVE_LUAENV, time = 0.75"},
        {COLOR_RED, "** END * unfinished scheme"},
    };
    // TakeLines also empties the console, so the last check sees only what was printed with the
    // setting off.
    EXPECT_EQ(console.TakeLines(), expected);

    // With the setting off nothing is printed, errors included.
    m_debugFeel.Report_progress_scheme_blocks_and_comments = 0;
    // The calls repeat several kinds of misuse: a change without a running scheme, a double start,
    // a wrong block, element 9 of 1 and an early end.
    progress.ChangeScheme(LoadingScheme::SAVE_GAME);
    progress.StartScheme(LoadingScheme::SAVE_GAME);
    progress.StartScheme(LoadingScheme::SAVE_GAME);
    progress.StartBlock(LoadingBlock::OBJECTS, 1);
    progress.NextBlockElement(9);
    progress.EndScheme();
    EXPECT_TRUE(console.TakeLines().empty());
}

// Makes calls in the wrong state and compares the whole console text, so a call that should stay
// silent fails the test if it prints.
TEST_F(LoadingProgressTest, MisuseIsReported)
{
    progress.StartBlock(LoadingBlock::TEMPLATES, 3);
    // With no scheme running, neither this call nor EndScheme prints a line; only StartBlock above
    // does.
    progress.NextBlockElement(1);
    progress.EndScheme();
    EXPECT_FALSE(progress.IsActive());
    EXPECT_EQ(progress.GetBlock(), LoadingBlock::NONE);
    // The change is reported as an error but still takes effect, so the next start complains about
    // FINISH_GAME as the active scheme.
    progress.ChangeScheme(LoadingScheme::FINISH_GAME);
    progress.StartScheme(LoadingScheme::SAVE_GAME);
    // A running ZERO scheme is no scheme to complain about.
    progress.StartScheme(LoadingScheme::ZERO);
    progress.StartScheme(LoadingScheme::LOAD_SAVEGAME);
    const std::vector<ConsoleLine> expected = {
        {COLOR_RED, "** STARTB scheme inactive, new block = TEMPLATES"},
        {COLOR_PURPLE, "** CHANGES * scheme_id = FINISH_GAME"},
        {COLOR_RED, "Error: Changed progress scheme to FINISH_GAME without active scheme"},
        {COLOR_PURPLE, "** STARTS * scheme_id = SAVE_GAME"},
        {COLOR_RED, "Error: Progress scheme SAVE_GAME started - active scheme FINISH_GAME"},
        {COLOR_PURPLE, "** STARTS * scheme_id = ZERO"},
        {COLOR_RED, "Error: Progress scheme ZERO started - active scheme SAVE_GAME"},
        {COLOR_PURPLE, "** STARTS * scheme_id = LOAD_SAVEGAME"},
    };
    EXPECT_EQ(console.TakeLines(), expected);
}

// Covers the schemes with a fixed value, a scheme before its first block, and a number that names
// no scheme.
TEST_F(LoadingProgressTest, TheValueOfEachState)
{
    struct Case
    {
        const char* label;
        LoadingScheme scheme;
        // False leaves the scheme without a block, to see the value between StartScheme and the
        // first StartBlock.
        bool startBlock;
        float expected;
    };
    const Case cases[] = {
        {"ZERO", LoadingScheme::ZERO, true, 0.0f},
        {"FULL", LoadingScheme::FULL, true, 1.0f},
        {"no block yet", LoadingScheme::LOAD_SAVEGAME, false, 0.0f},
        {"an id outside the table", LoadingScheme(77), true, 0.0f},
    };
    for (const Case& c : cases)
    {
        // The schemes are not ended between cases; each start replaces the one still running.
        progress.StartScheme(c.scheme);
        if (c.startBlock)
        {
            progress.StartBlock(LoadingBlock::TEMPLATES, 4);
            progress.NextBlockElement(2);
        }
        EXPECT_EQ(progress.GetProgress(), c.expected) << c.label;
    }
    progress.EndScheme();
    EXPECT_EQ(progress.GetProgress(), 0.0f);
    // Ending leaves the value at 0, and the next update without a running scheme sets it to 1.
    progress.Update(false, false);
    EXPECT_EQ(progress.GetProgress(), 1.0f) << "inactive";
}

// Switches schemes in the middle of a block and checks that the weight already done is kept and
// also added to the new total.
TEST_F(LoadingProgressTest, ChangeSchemeCarriesTheProgressOn)
{
    progress.StartScheme(LoadingScheme::SAVE_GAME);
    progress.StartBlock(LoadingBlock::SAVE_INIT, 0);
    progress.StartBlock(LoadingBlock::SAVE_LUAENV, 0);
    progress.ChangeScheme(LoadingScheme::FINISH_GAME);

    // The running block counts as finished: 0.5 + 0.1 done, on top of FINISH_GAME's 43.1.
    const float total = GetLoadingSchemeTotalWeight(LoadingScheme::FINISH_GAME) + 0.6f;
    EXPECT_EQ(progress.GetScheme(), LoadingScheme::FINISH_GAME);
    EXPECT_FLOAT_EQ(progress.GetTotalWeight(), total);
    EXPECT_FLOAT_EQ(progress.GetCompletedWeight(), 0.6f);
    EXPECT_FLOAT_EQ(progress.GetProgress(), 0.6f / total);
    EXPECT_EQ(progress.GetBlock(), LoadingBlock::NONE);

    progress.StartBlock(LoadingBlock::FINISH_TEMPLATES, 2);
    EXPECT_FLOAT_EQ(progress.GetBlockWeight(), 20.5f);
    progress.NextBlockElement(1);
    // Element 1 of 2 adds half of 20.5 to the 0.6 carried over: 10.85 of a total of 43.7, about a
    // quarter.
    EXPECT_FLOAT_EQ(progress.GetProgress(), 0.6f / total + 20.5f / total * 0.5f);
}

// Counts draws at chosen clock ticks, to fix the exact edge of the 0.2 s limit and the calls that
// pass it.
TEST_F(LoadingProgressTest, RedrawsAreThrottledButTheEndAlwaysDraws)
{
    progress.StartScheme(LoadingScheme::SAVE_GAME);
    // The start itself drew at this tick, so the limit is measured from here.
    const int64_t drawnAt = FakeCounter::ticks;
    EXPECT_EQ(game.draws, 1);
    progress.StartBlock(LoadingBlock::SAVE_INIT, 10);
    Advance(0.1);
    progress.NextBlockElement();
    EXPECT_EQ(game.draws, 1) << "two updates within 0.2 s draw once";
    // Set from the tick of the last draw and not advanced by another 0.1 s, so rounding cannot
    // shift the edge.
    FakeCounter::ticks = drawnAt + CGameTime::TicksFromSeconds(0.2f);
    progress.NextBlockElement();
    EXPECT_EQ(game.draws, 1) << "exactly 0.2 s is not later than the limit";
    // A single tick past the limit is enough for the next draw.
    ++FakeCounter::ticks;
    progress.NextBlockElement();
    EXPECT_EQ(game.draws, 2);

    progress.Update(true, false);
    EXPECT_EQ(game.draws, 2) << "no redraw asked";
    // No time has passed since the last draw, so only the second argument can have caused this
    // one.
    progress.Update(true, true);
    EXPECT_EQ(game.draws, 3) << "forced";

    progress.EndScheme();
    EXPECT_EQ(game.draws, 4);

    // A new scheme draws at once, whatever was drawn just before.
    progress.StartScheme(LoadingScheme::SAVE_GAME);
    EXPECT_EQ(game.draws, 5);

    // The scene loader's switch silences every redraw, forced ones included.
    gLoadingProgressRedraw = 0;
    // A full second is well past the limit, so the missing draws are due to the switch and not to
    // the throttle.
    Advance(1.0);
    progress.StartBlock(LoadingBlock::SAVE_INIT, 2);
    progress.EndScheme();
    EXPECT_EQ(game.draws, 5);
}

// Ends a scheme without a screen, with one, and a second time after the end, and counts the script
// calls.
TEST_F(LoadingProgressTest, TheEndCallsOnEndSchemeOnTheCurrentScreen)
{
    gLua.RegisterClass("CLoadingScreen", "CLuaElement");
    // The script counts its calls and keeps self, so the test can check both how often it ran and
    // for which object.
    Run("function CLoadingScreen:OnEndScheme() ended = (ended or 0) + 1 endedSelf = self end");
    CLEUserInterfaceScreen screen;
    // The tag is the name of the script class registered above, whose OnEndScheme is expected to
    // run.
    screen.SetTag("CLoadingScreen");

    // No screen: nothing to call.
    progress.StartScheme(LoadingScheme::SAVE_GAME);
    progress.EndScheme();
    EXPECT_EQ(GlobalText("ended"), "<nil>");

    game.CurrentScreen = &screen;
    progress.StartScheme(LoadingScheme::SAVE_GAME);
    progress.EndScheme();
    EXPECT_EQ(GlobalText("ended"), "1");
    // The script's self must be this very screen object and not another one of the same class.
    EXPECT_EQ(gLua.GetGlobalUserData("endedSelf"), &screen);
    EXPECT_FALSE(progress.IsActive());
    EXPECT_EQ(progress.GetScheme(), LoadingScheme::NONE);

    // An inactive progress has nothing to end.
    progress.EndScheme();
    EXPECT_EQ(GlobalText("ended"), "1");
    // The screen is a local and is destroyed before the fixture's game, which must not keep its
    // address.
    game.CurrentScreen = nullptr;
}

TEST(LoadingProgressGame, OnlyAScreenThatSupportsProgressIsDrawn)
{
    // The loading screen makes its context current.
    const RenderContextsReset contexts;
    // The frame is begun only when there is a screen that shows progress; with no render
    // device behind the context, beginning it fails and says so.
    ScriptConsole console(ENGINE_LOCAL_GAME);
    // A plain CGame, because here the real RenderLoadingScreen has to run and not the counting
    // one.
    CGame game;
    game.Output.RenderContext = 0;
    game.RenderLoadingScreen();
    EXPECT_TRUE(console.TakeLines().empty());

    CLEUserInterfaceScreen screen;
    game.CurrentScreen = &screen;
    game.RenderLoadingScreen();
    EXPECT_TRUE(console.TakeLines().empty()) << "a screen without progress is not drawn";

    // Only this flag differs from the silent call before, so the console line below shows that the
    // flag alone lets the frame begin.
    screen.supportsProgress = true;
    game.RenderLoadingScreen();
    EXPECT_EQ(console.TakeLines(), (std::vector<ConsoleLine>{{COLOR_YELLOW, "Begin scene failed!"}}));
    // screen was declared after game and is destroyed first, so the pointer is cleared before
    // that.
    game.CurrentScreen = nullptr;
}
