// The loading progress: the scheme table, the block bookkeeping that turns announced
// blocks and elements into one value, its throttled redraw and the timing report.
#include "core/LoadingProgress.h"

#include "core/Console.h"
#include "core/GlobalTimer.h"

// Turns a sequence of announced loading steps into one progress value between 0 and 1 and asks a
// hook to draw it. A scheme picks a run of weighted entries in a static table. StartBlock closes
// the previous block and takes the next entry's weight, and NextBlockElement moves within that
// weight. Both finish in Update, which computes the value and limits how often the redraw hook
// runs. The expected order is StartScheme, then StartBlock with its NextBlockElement calls for
// each entry, then EndScheme; ChangeScheme swaps the remaining entries midway and keeps the weight
// already done. Times come from the global timer's raw counter.
CLoadingProgress gLoadingProgress;
// Zero suppresses every redraw, even a forced one; Update still computes the progress value.
uint8_t gLoadingProgressRedraw = 1;

namespace
{

using B = LoadingBlock;

// Every scheme in id order, each ended by a NONE entry; the weights stand for the share
// of the time each block took in measured runs.
const LoadingSchemeEntry kSchemeTable[] = {
    // NONE
    {B::NONE, 0.0f},
    // START_GAME_ONLY
    {B::REMOVE_UNUSED_OBJS, 1.5f},
    {B::BUILD_SECTORS, 1.5f},
    {B::VARIOUS_INITS, 0.1f},
    {B::SCENE_UL, 0.2f},
    {B::INIT_TERRAIN, 0.1f},
    {B::INIT_M3, 0.1f},
    {B::INIT_M2, 0.1f},
    {B::INIT_M1, 0.1f},
    {B::INIT_SOUND_SOURCES, 0.1f},
    {B::INIT_SCRIPTS, 0.1f},
    {B::LUA_GLOBAL, 4.5f},
    {B::TRANSFER, 0.1f},
    {B::BEGIN_GAME_PASS_0, 3.5f},
    {B::BEGIN_GAME_PASS_1, 0.2f},
    {B::INIT_DMGSFX, 0.1f},
    {B::LUA_BINARY, 0.1f},
    {B::LUA_LOCAL, 0.1f},
    {B::BEGIN_GAME_PASS_SCRIPTS, 12.0f},
    {B::BEGIN_GAME_PASS_LEVEL_RELOADED, 0.2f},
    {B::BEGIN_GAME_PASS_2, 0.1f},
    {B::TERRAIN_CLRREF, 0.1f},
    {B::TERRAIN_OBJS, 0.1f},
    {B::TERRAIN_LIGHTS, 0.1f},
    {B::TERRAIN_BB, 0.1f},
    {B::BUILD_SECTORS, 1.0f},
    {B::OBJS_CBEGINGAME, 2.5f},
    {B::TERRAIN_CBEGINGAME, 5.0f},
    {B::NONE, 0.0f},
    // LOAD_SCENE_AND_START_GAME
    {B::TEMPLATES, 0.1f},
    {B::FSMAP, 0.1f},
    {B::OBJECTS, 0.1f},
    {B::BUILD_SECTORS, 0.1f},
    {B::TERRAIN_INIT_TEX, 0.1f},
    {B::INIT_TERRAIN_CLIENT, 0.1f},
    {B::LOAD_PAKFILES, 0.1f},
    {B::REMOVE_UNUSED_OBJS, 1.0f},
    {B::BUILD_SECTORS, 0.7f},
    {B::VARIOUS_INITS, 0.1f},
    {B::SCENE_UL, 0.1f},
    {B::INIT_TERRAIN, 0.1f},
    {B::INIT_M3, 0.1f},
    {B::INIT_M2, 0.1f},
    {B::INIT_M1, 0.1f},
    {B::INIT_SOUND_SOURCES, 0.1f},
    {B::INIT_SCRIPTS, 0.1f},
    {B::LUA_GLOBAL, 5.0f},
    {B::TRANSFER, 0.1f},
    {B::BEGIN_GAME_PASS_0, 0.1f},
    {B::BEGIN_GAME_PASS_1, 0.1f},
    {B::INIT_DMGSFX, 0.1f},
    {B::LUA_BINARY, 0.1f},
    {B::LUA_LOCAL, 0.1f},
    {B::BEGIN_GAME_PASS_SCRIPTS, 0.1f},
    {B::BEGIN_GAME_PASS_LEVEL_RELOADED, 0.1f},
    {B::BEGIN_GAME_PASS_2, 0.1f},
    {B::TERRAIN_CLRREF, 0.1f},
    {B::TERRAIN_OBJS, 0.1f},
    {B::TERRAIN_LIGHTS, 0.1f},
    {B::TERRAIN_BB, 0.1f},
    {B::BUILD_SECTORS, 0.1f},
    {B::OBJS_CBEGINGAME, 0.1f},
    {B::TERRAIN_CBEGINGAME, 1.0f},
    {B::NONE, 0.0f},
    // SWITCH_TO_SCENE
    {B::TEMPLATES, 20.0f},
    {B::FSMAP, 6.0f},
    {B::OBJECTS, 60.0f},
    {B::BUILD_SECTORS, 0.5f},
    {B::TERRAIN_INIT_TEX, 0.1f},
    {B::INIT_TERRAIN_CLIENT, 0.2f},
    {B::LOAD_PAKFILES, 7.5f},
    {B::UNLOAD_UNUSED_TPLS, 0.5f},
    {B::REMOVE_UNUSED_OBJS, 5.0f},
    {B::BUILD_SECTORS, 0.5f},
    {B::VARIOUS_INITS, 0.1f},
    {B::SCENE_UL, 0.1f},
    {B::INIT_TERRAIN, 0.1f},
    {B::INIT_M3, 0.1f},
    {B::INIT_M2, 0.1f},
    {B::INIT_M1, 0.1f},
    {B::INIT_SOUND_SOURCES, 0.1f},
    {B::INIT_SCRIPTS, 0.1f},
    {B::LUA_GLOBAL, 0.5f},
    {B::TRANSFER, 0.1f},
    {B::LUA_BINARY, 0.2f},
    {B::BEGIN_GAME_PASS_0, 2.0f},
    {B::BEGIN_GAME_PASS_1, 0.1f},
    {B::INIT_DMGSFX, 0.1f},
    {B::LUA_LOCAL, 1.0f},
    {B::BEGIN_GAME_PASS_SCRIPTS, 9.0f},
    {B::BEGIN_GAME_PASS_LEVEL_RELOADED, 0.3f},
    {B::BEGIN_GAME_PASS_2, 0.1f},
    {B::TERRAIN_CLRREF, 0.1f},
    {B::TERRAIN_OBJS, 0.1f},
    {B::TERRAIN_LIGHTS, 0.1f},
    {B::TERRAIN_BB, 0.1f},
    {B::BUILD_SECTORS, 0.1f},
    {B::RESUME_SE, 1.0f},
    {B::OBJS_CBEGINGAME, 2.0f},
    {B::TERRAIN_CBEGINGAME, 1.0f},
    {B::GAME_CBEGINGAME, 0.1f},
    {B::NONE, 0.0f},
    // SWITCH_TO_SAVEGAME
    {B::GAME_REINIT, 0.1f},
    {B::SOUNDENGINE_MARK, 0.5f},
    {B::SAVE_INIT, 0.1f},
    {B::SAVE_LUAENV, 0.1f},
    {B::LUA_SAVE, 0.1f},
    {B::SAVE_LUABIN, 1.5f},
    {B::SAVE_INFO, 0.1f},
    {B::SAVE_TPLS, 0.1f},
    {B::TEMPLATES, 0.1f},
    {B::SAVE_OBJS, 0.1f},
    {B::FSMAP, 0.1f},
    {B::OBJECTS, 3.5f},
    {B::SAVE_COMPRESS, 0.5f},
    {B::PLAY_SWITCHLEVEL, 0.2f},
    {B::LUA_VALIDATE, 0.1f},
    {B::DEL_OBJMGR, 5.0f},
    {B::SAVE_INIT, 3.0f},
    {B::SAVE_LUAENV, 0.1f},
    {B::SAVE_LUABIN, 0.1f},
    {B::SAVE_INFO, 3.0f},
    {B::SAVE_TPLS, 0.1f},
    {B::TEMPLATES, 0.2f},
    {B::SAVE_OBJS, 0.2f},
    {B::FSMAP, 2.0f},
    {B::OBJECTS, 10.5f},
    {B::SAVE_COMPRESS, 0.1f},
    {B::SAVE_SET_PTRTABLE, 0.1f},
    {B::POINTERS_CONVERSION, 0.1f},
    {B::SAVE_UPDATE_AL, 0.1f},
    {B::UNLOAD_UNUSED_TPLS, 0.2f},
    {B::TERRAIN_INIT_TEX, 0.1f},
    {B::INIT_TERRAIN_CLIENT, 0.1f},
    {B::LOAD_PAKFILES, 3.0f},
    {B::REMOVE_UNUSED_OBJS, 0.1f},
    {B::BUILD_SECTORS, 0.5f},
    {B::VARIOUS_INITS, 0.1f},
    {B::SCENE_UL, 0.1f},
    {B::INIT_TERRAIN, 0.1f},
    {B::INIT_M3, 0.1f},
    {B::INIT_M2, 0.1f},
    {B::INIT_M1, 0.1f},
    {B::INIT_SOUND_SOURCES, 0.1f},
    {B::INIT_SCRIPTS, 0.1f},
    {B::LUA_GLOBAL, 0.5f},
    {B::TRANSFER, 1.5f},
    {B::BEGIN_GAME_PASS_0, 0.1f},
    {B::BEGIN_GAME_PASS_1, 0.1f},
    {B::INIT_DMGSFX, 0.1f},
    {B::LUA_BINARY, 2.5f},
    {B::LUA_LOCAL, 0.1f},
    {B::LUA_SV, 0.1f},
    {B::BEGIN_GAME_PASS_SCRIPTS, 0.2f},
    {B::BEGIN_GAME_PASS_LEVEL_RELOADED, 0.1f},
    {B::BEGIN_GAME_PASS_2, 0.1f},
    {B::TERRAIN_CLRREF, 0.1f},
    {B::TERRAIN_OBJS, 0.1f},
    {B::TERRAIN_LIGHTS, 0.1f},
    {B::TERRAIN_BB, 0.1f},
    {B::BUILD_SECTORS, 0.5f},
    {B::RESUME_SE, 1.0f},
    {B::OBJS_CBEGINGAME, 2.0f},
    {B::TERRAIN_CBEGINGAME, 1.0f},
    {B::GAME_CBEGINGAME, 0.1f},
    {B::NONE, 0.0f},
    // LOAD_SAVEGAME
    {B::GAME_REINIT, 0.1f},
    {B::SOUNDENGINE_MARK, 0.5f},
    {B::LUA_VALIDATE, 6.0f},
    {B::DEL_OBJMGR, 7.0f},
    {B::SAVE_INIT, 0.5f},
    {B::SAVE_LUAENV, 0.1f},
    {B::SAVE_LUABIN, 0.1f},
    {B::SAVE_INFO, 3.0f},
    {B::SAVE_TPLS, 0.1f},
    {B::TEMPLATES, 0.2f},
    {B::SAVE_OBJS, 0.3f},
    {B::FSMAP, 3.0f},
    {B::OBJECTS, 10.0f},
    {B::SAVE_COMPRESS, 0.1f},
    {B::SAVE_SET_PTRTABLE, 0.1f},
    {B::POINTERS_CONVERSION, 0.1f},
    {B::SAVE_UPDATE_AL, 0.2f},
    {B::UNLOAD_UNUSED_TPLS, 0.1f},
    {B::TERRAIN_INIT_TEX, 0.1f},
    {B::INIT_TERRAIN_CLIENT, 0.1f},
    {B::LOAD_PAKFILES, 6.0f},
    {B::REMOVE_UNUSED_OBJS, 0.1f},
    {B::BUILD_SECTORS, 0.5f},
    {B::VARIOUS_INITS, 0.1f},
    {B::SCENE_UL, 0.1f},
    {B::INIT_TERRAIN, 0.1f},
    {B::INIT_M3, 0.1f},
    {B::INIT_M2, 0.1f},
    {B::INIT_M1, 0.1f},
    {B::INIT_SOUND_SOURCES, 0.1f},
    {B::INIT_SCRIPTS, 0.1f},
    {B::LUA_GLOBAL, 0.5f},
    {B::TRANSFER, 0.1f},
    {B::LUA_BINARY, 4.0f},
    {B::BEGIN_GAME_PASS_0, 0.1f},
    {B::BEGIN_GAME_PASS_1, 0.1f},
    {B::INIT_DMGSFX, 0.1f},
    {B::LUA_LOCAL, 0.1f},
    {B::LUA_SV, 0.1f},
    {B::BEGIN_GAME_PASS_SCRIPTS, 0.1f},
    {B::BEGIN_GAME_PASS_LEVEL_RELOADED, 0.5f},
    {B::BEGIN_GAME_PASS_2, 0.1f},
    {B::TERRAIN_CLRREF, 0.1f},
    {B::TERRAIN_OBJS, 0.1f},
    {B::TERRAIN_LIGHTS, 0.4f},
    {B::TERRAIN_BB, 0.1f},
    {B::BUILD_SECTORS, 0.5f},
    {B::RESUME_SE, 3.0f},
    {B::OBJS_CBEGINGAME, 5.0f},
    {B::TERRAIN_CBEGINGAME, 1.0f},
    {B::GAME_CBEGINGAME, 0.1f},
    {B::NONE, 0.0f},
    // FINISH_GAME
    {B::FINISH_TEMPLATES, 20.5f},
    {B::TEMPLATES, 1.0f},
    {B::FSMAP, 5.0f},
    {B::OBJECTS, 10.0f},
    {B::BUILD_SECTORS, 0.5f},
    {B::TERRAIN_INIT_TEX, 1.0f},
    {B::INIT_TERRAIN_CLIENT, 0.1f},
    {B::LOAD_PAKFILES, 5.0f},
    {B::NONE, 0.0f},
    // SAVE_GAME
    {B::SAVE_INIT, 0.5f},
    {B::SAVE_LUAENV, 0.1f},
    {B::LUA_SAVE, 0.2f},
    {B::SAVE_LUABIN, 1.5f},
    {B::SAVE_INFO, 0.1f},
    {B::SAVE_TPLS, 0.1f},
    {B::TEMPLATES, 0.1f},
    {B::SAVE_OBJS, 0.1f},
    {B::FSMAP, 0.0f},
    {B::OBJECTS, 5.0f},
    {B::SAVE_COMPRESS, 2.0f},
    {B::NONE, 0.0f},
    // ZERO
    {B::NONE, 0.0f},
    // FULL
    {B::NONE, 0.0f},
};

// Entry kSchemeTableSize - 1 must stay a terminator, because FindSchemeStart hands it out for
// invalid ids and the scanning loops stop only at NONE.
constexpr int32_t kSchemeTableSize = int32_t(sizeof(kSchemeTable) / sizeof(kSchemeTable[0]));

// Indexed by scheme id, so the order must match both the enum and the runs in kSchemeTable. If the
// count grew without a new name here, the tail would be null pointers that the range check lets
// through.
const char* const kSchemeNames[kLoadingSchemeCount] = {
    "NONE",
    "START_GAME_ONLY",
    "LOAD_SCENE_AND_START_GAME",
    "SWITCH_TO_SCENE",
    "SWITCH_TO_SAVEGAME",
    "LOAD_SAVEGAME",
    "FINISH_GAME",
    "SAVE_GAME",
    "ZERO",
    "FULL",
};

// Indexed by the block's enum value, which is unrelated to the order of blocks within a scheme. A
// block added to the enum needs its name at the same position, or later names shift.
const char* const kBlockNames[kLoadingBlockCount] = {
    "NONE",
    "POINTERS_CONVERSION",
    "TEMPLATES",
    "OBJECTS",
    "INIT_TERRAIN_CLIENT",
    "BEGIN_GAME_PASS_0",
    "BEGIN_GAME_PASS_1",
    "BEGIN_GAME_PASS_SCRIPTS",
    "BEGIN_GAME_PASS_2",
    "FINISH_TEMPLATES",
    "FSMAP",
    "LUA_SAVE",
    "GAME_REINIT",
    "SOUNDENGINE_MARK",
    "PLAY_SWITCHLEVEL",
    "LUA_VALIDATE",
    "DEL_OBJMGR",
    "UNLOAD_UNUSED_TPLS",
    "RESUME_SE",
    "OBJS_CBEGINGAME",
    "TERRAIN_CBEGINGAME",
    "PARSE_TPL_SFX",
    "GAME_CBEGINGAME",
    "TERRAIN_INIT_TEX",
    "LOAD_PAKFILES",
    "REMOVE_UNUSED_OBJS",
    "BUILD_SECTORS",
    "VARIOUS_INITS",
    "SCENE_UL",
    "INIT_TERRAIN",
    "INIT_M3",
    "INIT_M2",
    "INIT_M1",
    "INIT_SOUND_SOURCES",
    "INIT_SCRIPTS",
    "LUA_GLOBAL",
    "TRANSFER",
    "INIT_DMGSFX",
    "LUA_BINARY",
    "LUA_LOCAL",
    "LUA_SV",
    "BEGIN_GAME_PASS_LEVEL_RELOADED",
    "TERRAIN_CLRREF",
    "TERRAIN_OBJS",
    "TERRAIN_LIGHTS",
    "TERRAIN_BB",
    "SAVE_INIT",
    "SAVE_LUAENV",
    "SAVE_LUABIN",
    "SAVE_INFO",
    "SAVE_TPLS",
    "SAVE_OBJS",
    "SAVE_DIALOGS",
    "SAVE_COMPRESS",
    "SAVE_SET_PTRTABLE",
    "SAVE_UPDATE_AL",
};

// The least time between two redraws that were not forced.
constexpr float kRedrawInterval = 0.2f;

// Index of a scheme's first entry: the entry after the id-th terminator. An id outside
// the table gets the table's last entry, a terminator, so it has no entries.
int32_t FindSchemeStart(LoadingScheme scheme)
{
    // Range-checked as a signed number, so a bad cast cannot send the walk below past the end of
    // the table.
    const int32_t id = int32_t(scheme);
    if (id < 0 || id >= kLoadingSchemeCount)
        return kSchemeTableSize - 1;
    int32_t index = 0;
    // The index also advances past the terminator just counted, so it stops on the first entry of
    // the wanted scheme. Id 0 stays at index 0, itself a terminator; id 1 counts that one and
    // returns 1; START_GAME_ONLY fills 1 to 27 and ends at 28, so id 2 returns 29.
    for (int32_t terminators = 0; terminators < id; ++index)
    {
        if (kSchemeTable[index].block == LoadingBlock::NONE)
            ++terminators;
    }
    return index;
}

// Adds weights up to the next terminator, so a start that is already on one gives 0. SAVE_GAME,
// for example, adds up to 9.7.
float SumWeights(int32_t start)
{
    float total = 0.0f;
    for (int32_t i = start; kSchemeTable[i].block != LoadingBlock::NONE; ++i)
        total += kSchemeTable[i].weight;
    return total;
}

// Uses the raw counter rather than game time, so pause, the time multiplier and the frame clamp do
// not distort the reported durations.
double SecondsSince(const CGameTime& start)
{
    return gGlobalTimer.GetUniversalTime().TimeDifference(start);
}

} // namespace

// An id out of range gives "?" instead of null, so the result can go straight into a %s.
const char* GetLoadingSchemeName(LoadingScheme scheme)
{
    const int32_t index = int32_t(scheme);
    if (index < 0 || index >= kLoadingSchemeCount)
        return "?";
    return kSchemeNames[index];
}

const char* GetLoadingBlockName(LoadingBlock block)
{
    const int32_t index = int32_t(block);
    if (index < 0 || index >= kLoadingBlockCount)
        return "?";
    return kBlockNames[index];
}

// Returns a pointer into the static table, so the caller must not free it. The count leaves out
// the terminator; an empty or invalid scheme gives a count of 0 and a pointer to a terminator.
const LoadingSchemeEntry* GetLoadingSchemeEntries(LoadingScheme scheme, int32_t& count)
{
    const int32_t start = FindSchemeStart(scheme);
    count = 0;
    while (kSchemeTable[start + count].block != LoadingBlock::NONE)
        ++count;
    return &kSchemeTable[start];
}

// The scheme's own weight only. After ChangeScheme the running total is larger, as it also holds
// the weight carried over.
float GetLoadingSchemeTotalWeight(LoadingScheme scheme)
{
    return SumWeights(FindSchemeStart(scheme));
}

namespace
{

// One set for the whole process, shared by every CLoadingProgress. Each pointer is tested before
// its call, so a null hook just switches that feature off.
LoadingProgressHooks gHooks;

} // namespace

void SetLoadingProgressHooks(const LoadingProgressHooks& hooks)
{
    // Replaces the whole set. To change a single hook, copy the current set, edit the copy and
    // install it.
    gHooks = hooks;
}

const LoadingProgressHooks& GetLoadingProgressHooks()
{
    return gHooks;
}

// The game pointer is never dereferenced here; it is only passed on to the redraw and schemeEnded
// hooks.
CLoadingProgress::CLoadingProgress(CGame* game) : m_game(game) {}

// Asked afresh at each report, so reporting can be switched on or off in the middle of a scheme.
// The console is tested first because the reports print to it.
bool CLoadingProgress::IsReporting() const
{
    return gConsole && gHooks.isReporting != nullptr && gHooks.isReporting();
}

// Schemes without entries, such as ZERO and FULL, can have a total of 0; the test avoids dividing
// by it.
float CLoadingProgress::ShareOf(float weight) const
{
    return m_totalWeight > 0.0f ? weight / m_totalWeight : 0.0f;
}

// m_nextEntry moves on only from a real entry, so it comes to rest on the scheme's terminator.
// NONE therefore means that every entry has been used.
LoadingBlock CLoadingProgress::ExpectedBlock() const
{
    return kSchemeTable[m_nextEntry].block;
}

void CLoadingProgress::StartScheme(LoadingScheme scheme)
{
    // Clears the throttle, so the Update at the end redraws at once, provided the raw counter is
    // past the redraw interval.
    m_lastRedrawTime = CGameTime::ZERO;
    // ZERO counts as idle, so starting a scheme over it is not reported as an overlap.
    if (m_scheme == LoadingScheme::ZERO)
        m_active = 0;
    if (IsReporting())
    {
        ConsolePrint(COLOR_PURPLE, "** STARTS * scheme_id = %s", GetLoadingSchemeName(scheme));
        // An overlap is only reported. The new scheme still replaces the old one, and schemeEnded
        // is not called for the one dropped.
        if (m_active)
            ConsolePrint(COLOR_RED, "Error: Progress scheme %s started - active scheme %s",
                         GetLoadingSchemeName(scheme), GetLoadingSchemeName(m_scheme));
    }
    m_progress = 0.0f;
    m_completedFraction = 0.0f;
    m_completedWeight = 0.0f;
    m_block = LoadingBlock::NONE;
    m_blockElements = 0;
    m_blockElement = 0;
    m_blockWeight = 0.0f;
    // Holds the value at 0 until the first StartBlock.
    m_blockStarted = 0;
    m_scheme = scheme;
    m_active = 1;
    m_nextEntry = FindSchemeStart(scheme);
    m_totalWeight = SumWeights(m_nextEntry);
    m_blockStartTime = gGlobalTimer.GetUniversalTime();
    Update(false, true);
}

void CLoadingProgress::ChangeScheme(LoadingScheme scheme)
{
    m_lastRedrawTime = CGameTime::ZERO;
    if (m_scheme == LoadingScheme::ZERO)
        m_active = 0;
    if (IsReporting())
    {
        ConsolePrint(COLOR_PURPLE, "** CHANGES * scheme_id = %s", GetLoadingSchemeName(scheme));
        if (!m_active)
            ConsolePrint(COLOR_RED, "Error: Changed progress scheme to %s without active scheme",
                         GetLoadingSchemeName(scheme));
    }
    // The running block counts as finished, however many of its elements were done.
    m_completedWeight += m_blockWeight;
    m_block = LoadingBlock::NONE;
    m_blockElements = 0;
    m_blockElement = 0;
    // Already added above; left in place, it would be added again by the next StartBlock.
    m_blockWeight = 0.0f;
    m_scheme = scheme;
    m_active = 1;
    // Unlike StartScheme, this marks a block as started, so Update does not pull the value back to
    // 0. With no elements set either, Update leaves the m_progress computed below as it is, unless
    // the new scheme is ZERO or FULL.
    m_blockStarted = 1;
    m_nextEntry = FindSchemeStart(scheme);
    // The finished weight joins the new total. With 26 done and a change to FINISH_GAME (43.1),
    // the total is 69.1 and the value becomes 26 / 69.1, about 0.38. The value can drop here if
    // the new scheme is heavier than what was left of the old one.
    m_totalWeight = SumWeights(m_nextEntry) + m_completedWeight;
    m_completedFraction = ShareOf(m_completedWeight);
    m_progress = m_completedFraction;
    m_blockStartTime = gGlobalTimer.GetUniversalTime();
    Update(false, true);
}

void CLoadingProgress::StartBlock(LoadingBlock block, int32_t elements)
{
    m_elementWarning = 0;
    const bool reporting = IsReporting();
    if (!m_active)
    {
        if (reporting)
            ConsolePrint(COLOR_RED, "** STARTB scheme inactive, new block = %s", GetLoadingBlockName(block));
        return;
    }
    m_blockStarted = 1;
    // Must run before the weight is replaced below, since it credits the previous block in full.
    // For a scheme's first block the weight is still 0 and nothing is added.
    m_completedFraction += ShareOf(m_blockWeight);
    m_completedWeight += m_blockWeight;
    if (reporting)
    {
        ConsolePrint(COLOR_PURPLE, "** STARTB scheme = %s, prev block = %s, time = %.2f, progress %.2f",
                     GetLoadingSchemeName(m_scheme), GetLoadingBlockName(m_block),
                     SecondsSince(m_blockStartTime), double(m_completedFraction));
    }
    m_blockStartTime = gGlobalTimer.GetUniversalTime();
    const LoadingBlock expected = ExpectedBlock();
    if (reporting)
    {
        ConsolePrint(COLOR_PURPLE, "** STARTB * block_id = %s", GetLoadingBlockName(block));
        if (block != expected)
            ConsolePrint(COLOR_RED, "** STARTB * expected: %s", GetLoadingBlockName(expected));
    }
    // The weight belongs to the table's entry, whatever block was announced, so a wrong
    // announcement cannot make the bar run past its end.
    if (expected != LoadingBlock::NONE)
    {
        // The announced block is kept for the reports, while the weight comes from the table. At
        // the terminator the index must not advance, or it would run into the next scheme's
        // entries.
        m_block = block;
        m_blockWeight = kSchemeTable[m_nextEntry].weight;
        m_blockElements = elements;
        m_blockElement = 0;
        ++m_nextEntry;
    }
    Update(false, true);
}

void CLoadingProgress::NextBlockElement(int32_t element)
{
    if (!m_active)
        return;
    // -1 means one further than the last element: after element 2 it gives 3.
    if (element == -1)
        element = m_blockElement + 1;
    // Other negative numbers would pull the value below the finished blocks.
    if (element < 0)
        element = 0;
    if (element > m_blockElements)
    {
        if (!m_elementWarning && IsReporting())
            ConsolePrint(COLOR_RED, "** NEXTBE * block_elem = %d, this block has %d elems", element,
                         m_blockElements);
        // Limits the message to one per block, as StartBlock clears the flag. It is set even when
        // nothing was printed, so turning reporting on later in the same block does not bring the
        // message up.
        m_elementWarning = 1;
        element = m_blockElements;
    }
    m_blockElement = element;
    Update(false, true);
}

void CLoadingProgress::EndScheme()
{
    if (!m_active)
        return;
    if (IsReporting())
    {
        ConsolePrint(COLOR_PURPLE, "** END scheme = %s, block = %s, time = %.2f",
                     GetLoadingSchemeName(m_scheme), GetLoadingBlockName(m_block),
                     SecondsSince(m_blockStartTime));
        if (ExpectedBlock() != LoadingBlock::NONE)
            ConsolePrint(COLOR_RED, "** END * unfinished scheme");
    }
    // FULL makes Update set the value to 1, and the forced redraw shows the full bar whatever the
    // throttle says. The reports above need the real scheme, so they come first.
    m_scheme = LoadingScheme::FULL;
    Update(true, true);
    m_progress = 0.0f;
    m_block = LoadingBlock::NONE;
    m_blockElements = 0;
    m_blockElement = 0;
    m_scheme = LoadingScheme::NONE;
    m_active = 0;
    // Called last, when the object is already idle, so the hook may start another scheme without
    // having its state overwritten here.
    if (gHooks.schemeEnded != nullptr)
        gHooks.schemeEnded(m_game);
}

void CLoadingProgress::Update(bool force, bool redraw)
{
    // The order of the cases matters: ZERO is tested first because it shows 0 even while active. A
    // block without elements matches no case and keeps the last value, which also avoids a
    // division by zero; its weight shows once a later block with elements starts.
    if (m_scheme == LoadingScheme::ZERO)
    {
        m_progress = 0.0f;
    }
    else if (m_scheme == LoadingScheme::FULL || !m_active)
    {
        m_progress = 1.0f;
    }
    else if (!m_blockStarted)
    {
        m_progress = 0.0f;
    }
    else if (m_blockElements > 0)
    {
        // In SAVE_GAME (9.7), the blocks before OBJECTS weigh 2.7, so the finished part is about
        // 0.278. OBJECTS weighs 5, and element 2 of 4 adds half its share, about 0.258, giving
        // 0.536.
        float value =
            ShareOf(m_blockWeight) * (float(m_blockElement) / float(m_blockElements)) + m_completedFraction;
        if (value > 1.0f)
        {
            if (IsReporting())
                ConsolePrint(COLOR_RED, "Error: Progress scheme %s, block %s, value %f",
                             GetLoadingSchemeName(m_scheme), GetLoadingBlockName(m_block), double(value));
            value = 1.0f;
        }
        m_progress = value;
    }

    if (!redraw || !gLoadingProgressRedraw)
        return;
    const CGameTime now = gGlobalTimer.GetUniversalTime();
    // An unforced redraw needs strictly more than the interval since the last one. Skipped calls
    // leave the stamp alone, so frequent updates cannot keep putting the redraw off.
    if (!force && now <= m_lastRedrawTime + kRedrawInterval)
        return;
    Redraw();
    // Stores the time read before drawing, so the time spent in the hook counts towards the
    // interval.
    m_lastRedrawTime = now;
}

void CLoadingProgress::Redraw()
{
    if (gHooks.redraw != nullptr)
        gHooks.redraw(m_game);
}
