// The loading progress on its own: the scheme table, and a progress whose hooks are unset
// (nothing above this layer) or set to recording ones.
#include "core/LoadingProgress.h"

#include "core/FakeCounter.h"
#include "core/GlobalTimer.h"

#include <gtest/gtest.h>

namespace loadingprogresscoretest
{

// The class has no base and no link to CGame; it lends an object whose address can be cast to a
// CGame pointer. The hooks in this test store that pointer and the checks compare it, and neither
// reads through it, so the contents do not matter.
class CGameStandIn
{
public:
    int unused = 0;
};

// The pointers start as null, so a null found after a hook ran proves something only if a non-null
// value was recorded before it.
struct Record
{
    int draws = 0;
    int ends = 0;
    CGame* drawnGame = nullptr;
    CGame* endedGame = nullptr;
};

// The hooks are plain function pointers with no argument for a test's own data, so what they see
// has to pass through a global. HooksScope clears it, and no counts carry over from one test to
// the next.
Record gRecord;

// Answers no, so the draws counted in HooksReceiveTheProgressGame happen with reporting off.
bool Reporting()
{
    return false;
}

void Redraw(CGame* game)
{
    ++gRecord.draws;
    gRecord.drawnGame = game;
}

void SchemeEnded(CGame* game)
{
    ++gRecord.ends;
    gRecord.endedGame = game;
}

// Installs hooks for one test and puts back the ones it found.
class HooksScope
{
public:
    // The initializer list reads the installed hooks before the body replaces them; saving them
    // after the replacement would make the destructor put back the test's own hooks. The redraw
    // flag is set to 1 so a value left by an earlier test cannot change the number of draws.
    explicit HooksScope(const LoadingProgressHooks& hooks) : m_saved(GetLoadingProgressHooks())
    {
        gRecord = Record();
        SetLoadingProgressHooks(hooks);
        gLoadingProgressRedraw = 1;
    }
    // Runs on each way out of the test body, including the early return of a failed ASSERT, so the
    // recording hooks never stay installed for the next test.
    ~HooksScope()
    {
        SetLoadingProgressHooks(m_saved);
        gLoadingProgressRedraw = 1;
    }
    // A copy would put the saved hooks back a second time, possibly over hooks that another scope
    // had installed since.
    HooksScope(const HooksScope&) = delete;
    HooksScope& operator=(const HooksScope&) = delete;

private:
    LoadingProgressHooks m_saved;
};

} // namespace loadingprogresscoretest

TEST(LoadingSchemeTable, SchemesHaveTheirEntriesAndWeights)
{
    struct Case
    {
        LoadingScheme scheme;
        const char* name;
        int32_t entries;
        float total;
        LoadingBlock first;
        LoadingBlock last;
    };
    // NONE, ZERO and FULL have names but no entries. The last two rows cast values outside the
    // table on either side, 42 and -1, and expect the name "?" with an empty list.
    const Case cases[] = {
        {LoadingScheme::NONE, "NONE", 0, 0.0f, LoadingBlock::NONE, LoadingBlock::NONE},
        {LoadingScheme::START_GAME_ONLY, "START_GAME_ONLY", 27, 33.7f, LoadingBlock::REMOVE_UNUSED_OBJS,
         LoadingBlock::TERRAIN_CBEGINGAME},
        {LoadingScheme::LOAD_SCENE_AND_START_GAME, "LOAD_SCENE_AND_START_GAME", 34, 10.7f,
         LoadingBlock::TEMPLATES, LoadingBlock::TERRAIN_CBEGINGAME},
        {LoadingScheme::SWITCH_TO_SCENE, "SWITCH_TO_SCENE", 37, 119.1f, LoadingBlock::TEMPLATES,
         LoadingBlock::GAME_CBEGINGAME},
        {LoadingScheme::SWITCH_TO_SAVEGAME, "SWITCH_TO_SAVEGAME", 63, 47.0f, LoadingBlock::GAME_REINIT,
         LoadingBlock::GAME_CBEGINGAME},
        {LoadingScheme::LOAD_SAVEGAME, "LOAD_SAVEGAME", 51, 55.2f, LoadingBlock::GAME_REINIT,
         LoadingBlock::GAME_CBEGINGAME},
        {LoadingScheme::FINISH_GAME, "FINISH_GAME", 8, 43.1f, LoadingBlock::FINISH_TEMPLATES,
         LoadingBlock::LOAD_PAKFILES},
        {LoadingScheme::SAVE_GAME, "SAVE_GAME", 11, 9.7f, LoadingBlock::SAVE_INIT,
         LoadingBlock::SAVE_COMPRESS},
        {LoadingScheme::ZERO, "ZERO", 0, 0.0f, LoadingBlock::NONE, LoadingBlock::NONE},
        {LoadingScheme::FULL, "FULL", 0, 0.0f, LoadingBlock::NONE, LoadingBlock::NONE},
        {LoadingScheme(42), "?", 0, 0.0f, LoadingBlock::NONE, LoadingBlock::NONE},
        {LoadingScheme(-1), "?", 0, 0.0f, LoadingBlock::NONE, LoadingBlock::NONE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(GetLoadingSchemeName(c.scheme), c.name);
        // Starts at -1, so a lookup that left the count unwritten would fail even for the schemes
        // that have 0 entries.
        int32_t count = -1;
        const LoadingSchemeEntry* entries = GetLoadingSchemeEntries(c.scheme, count);
        // Stops the test on a mismatch, because the count is used as an index below.
        ASSERT_EQ(count, c.entries);
        EXPECT_NEAR(GetLoadingSchemeTotalWeight(c.scheme), c.total, 1e-4f);
        // Every scheme ends with its terminator.
        EXPECT_EQ(entries[count].block, LoadingBlock::NONE);
        // The terminator sits at index count. SAVE_GAME has 11 entries, so entries[10] is
        // SAVE_COMPRESS and entries[11] is NONE with weight 0. An empty scheme must therefore
        // still return a readable array with the terminator at index 0.
        EXPECT_EQ(entries[count].weight, 0.0f);
        // With no entries, entries[count - 1] would read index -1.
        if (count > 0)
        {
            EXPECT_EQ(entries[0].block, c.first);
            EXPECT_EQ(entries[count - 1].block, c.last);
        }
    }
}

TEST(LoadingSchemeTable, BlockNamesFollowTheirIds)
{
    struct Case
    {
        int32_t id;
        const char* name;
    };
    // The ids are samples, and the last two rows lie just outside the range: 55 is the last block,
    // so 56 and -1 give "?".
    const Case cases[] = {
        {0, "NONE"},
        {1, "POINTERS_CONVERSION"},
        {11, "LUA_SAVE"},
        {21, "PARSE_TPL_SFX"},
        {41, "BEGIN_GAME_PASS_LEVEL_RELOADED"},
        {46, "SAVE_INIT"},
        {52, "SAVE_DIALOGS"},
        {55, "SAVE_UPDATE_AL"},
        {56, "?"},
        {-1, "?"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetLoadingBlockName(LoadingBlock(c.id)), c.name) << c.id;
    // Ties the count to the last block, 55 + 1 = 56. A block added after SAVE_UPDATE_AL without a
    // new count fails here.
    EXPECT_EQ(int32_t(LoadingBlock::SAVE_UPDATE_AL) + 1, kLoadingBlockCount);
}

TEST(LoadingProgressHooks, UnsetHooksReportDrawAndTellNothing)
{
    // Declared first and so destroyed last: the progress and the clock are gone before the earlier
    // hooks return.
    loadingprogresscoretest::HooksScope none{LoadingProgressHooks{}};
    FakeCounterScope clock;
    CLoadingProgress progress;
    progress.StartScheme(LoadingScheme::SAVE_GAME);
    progress.StartBlock(LoadingBlock::SAVE_INIT, 4);
    progress.NextBlockElement();
    progress.StartBlock(LoadingBlock::TEMPLATES, 2); // not the expected block
    progress.NextBlockElement(99);                   // past the block's elements
    progress.ChangeScheme(LoadingScheme::FINISH_GAME);
    progress.Update(true, true);
    // The blocks are counted even though no hook is there to hear of them; EndScheme then takes
    // the progress back to 0.
    EXPECT_GT(progress.GetProgress(), 0.0f);
    progress.EndScheme();
    EXPECT_FALSE(progress.IsActive());
    EXPECT_EQ(progress.GetProgress(), 0.0f);
}

TEST(LoadingProgressHooks, HooksReceiveTheProgressGame)
{
    using namespace loadingprogresscoretest;
    LoadingProgressHooks hooks;
    hooks.isReporting = &Reporting;
    hooks.redraw = &Redraw;
    hooks.schemeEnded = &SchemeEnded;
    HooksScope scope(hooks);
    FakeCounterScope clock;

    CGameStandIn standIn;
    CGame* const game = reinterpret_cast<CGame*>(&standIn);
    CLoadingProgress progress(game);
    progress.StartScheme(LoadingScheme::SAVE_GAME);
    // Starting a scheme draws once by itself, with no block begun.
    EXPECT_EQ(gRecord.draws, 1);
    EXPECT_EQ(gRecord.drawnGame, game);
    progress.EndScheme();
    EXPECT_EQ(gRecord.draws, 2) << "the end always draws";
    EXPECT_EQ(gRecord.ends, 1);
    EXPECT_EQ(gRecord.endedGame, game);

    // Without a game of its own the progress passes null: the hook's owner picks the
    // engine's game.
    CLoadingProgress engineGame;
    engineGame.StartScheme(LoadingScheme::SAVE_GAME);
    engineGame.EndScheme();
    EXPECT_EQ(gRecord.drawnGame, nullptr);
    EXPECT_EQ(gRecord.endedGame, nullptr);
}
