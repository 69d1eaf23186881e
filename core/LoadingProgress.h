// CLoadingProgress (gLoadingProgress): the progress of long operations (game start,
// scene and savegame loads, level switches, saves, game end). Each operation follows a
// scheme of weighted blocks; the value from 0 to 1 is what the loading screen shows.
#pragma once

#include "core/GameTime.h"

#include <cstdint>

class CGame;

// Scheme ids; their names are what the log shows.
enum class LoadingScheme : int32_t
{
    NONE = 0,
    START_GAME_ONLY = 1,
    LOAD_SCENE_AND_START_GAME = 2,
    SWITCH_TO_SCENE = 3,
    SWITCH_TO_SAVEGAME = 4,
    LOAD_SAVEGAME = 5,
    FINISH_GAME = 6,
    SAVE_GAME = 7,
    ZERO = 8,
    FULL = 9,
};

// Block ids, in the order of their names.
enum class LoadingBlock : int32_t
{
    NONE = 0,
    POINTERS_CONVERSION,
    TEMPLATES,
    OBJECTS,
    INIT_TERRAIN_CLIENT,
    BEGIN_GAME_PASS_0,
    BEGIN_GAME_PASS_1,
    BEGIN_GAME_PASS_SCRIPTS,
    BEGIN_GAME_PASS_2,
    FINISH_TEMPLATES,
    FSMAP,
    LUA_SAVE,
    GAME_REINIT,
    SOUNDENGINE_MARK,
    PLAY_SWITCHLEVEL,
    LUA_VALIDATE,
    DEL_OBJMGR,
    UNLOAD_UNUSED_TPLS,
    RESUME_SE,
    OBJS_CBEGINGAME,
    TERRAIN_CBEGINGAME,
    PARSE_TPL_SFX,
    GAME_CBEGINGAME,
    TERRAIN_INIT_TEX,
    LOAD_PAKFILES,
    REMOVE_UNUSED_OBJS,
    BUILD_SECTORS,
    VARIOUS_INITS,
    SCENE_UL,
    INIT_TERRAIN,
    INIT_M3,
    INIT_M2,
    INIT_M1,
    INIT_SOUND_SOURCES,
    INIT_SCRIPTS,
    LUA_GLOBAL,
    TRANSFER,
    INIT_DMGSFX,
    LUA_BINARY,
    LUA_LOCAL,
    LUA_SV,
    BEGIN_GAME_PASS_LEVEL_RELOADED,
    TERRAIN_CLRREF,
    TERRAIN_OBJS,
    TERRAIN_LIGHTS,
    TERRAIN_BB,
    SAVE_INIT,
    SAVE_LUAENV,
    SAVE_LUABIN,
    SAVE_INFO,
    SAVE_TPLS,
    SAVE_OBJS,
    SAVE_DIALOGS,
    SAVE_COMPRESS,
    SAVE_SET_PTRTABLE,
    SAVE_UPDATE_AL,
};

constexpr int32_t kLoadingSchemeCount = 10;
constexpr int32_t kLoadingBlockCount = 56;

// "NONE" ... "FULL"; "?" for a value outside the table.
const char* GetLoadingSchemeName(LoadingScheme scheme);
// "NONE" ... "SAVE_UPDATE_AL"; "?" for a value outside the table.
const char* GetLoadingBlockName(LoadingBlock block);

// One entry of the scheme table: a block and its share of the scheme's time.
struct LoadingSchemeEntry
{
    LoadingBlock block;
    float weight;
};

// A scheme's entries up to (not including) its NONE terminator, and their weight sum.
// An id outside the table gives no entries.
const LoadingSchemeEntry* GetLoadingSchemeEntries(LoadingScheme scheme, int32_t& count);
float GetLoadingSchemeTotalWeight(LoadingScheme scheme);

// The redraw switch (on at start): the scene loader turns it off around the parts of a
// savegame load and a level switch during which the screen must not be drawn.
extern uint8_t gLoadingProgressRedraw;

// What the progress reaches above this layer, installed once by the application at
// start-up. `game` is the progress's own (null: the engine's game). Unset members do
// what a missing subsystem does: nothing is reported, drawn or told.
struct LoadingProgressHooks
{
    // Whether the "Game debug" setting asks for blocks and comments on the console.
    bool (*isReporting)() = nullptr;
    // Draws the loading screen.
    void (*redraw)(CGame* game) = nullptr;
    // Tells the game's current user-interface screen that the scheme ended ("OnEndScheme").
    void (*schemeEnded)(CGame* game) = nullptr;
};
void SetLoadingProgressHooks(const LoadingProgressHooks& hooks);
const LoadingProgressHooks& GetLoadingProgressHooks();

class CLoadingProgress
{
public:
    // The screen is drawn through `game`; null means gGame.
    explicit CLoadingProgress(CGame* game = nullptr);
    virtual ~CLoadingProgress() = default;
    CLoadingProgress(const CLoadingProgress&) = delete;
    CLoadingProgress& operator=(const CLoadingProgress&) = delete;

    // Starts a scheme from 0, whatever ran before (a running one is reported).
    virtual void StartScheme(LoadingScheme scheme);
    // Continues the progress reached so far into another scheme.
    virtual void ChangeScheme(LoadingScheme scheme);
    // The next block of the scheme begins; it has `elements` steps (0: none reported).
    virtual void StartBlock(LoadingBlock block, int32_t elements);
    // Moves to an element of the current block; -1 means the next one.
    virtual void NextBlockElement(int32_t element = -1);
    // Draws the full bar, returns to no scheme and tells the current user-interface
    // screen ("OnEndScheme").
    virtual void EndScheme();
    // Recomputes the value and, with `redraw`, draws the screen: at most every 0.2 s
    // unless `force` is set.
    void Update(bool force, bool redraw);

    // 0..1.
    float GetProgress() const { return m_progress; }
    float GetCompletedFraction() const { return m_completedFraction; }
    float GetCompletedWeight() const { return m_completedWeight; }
    float GetTotalWeight() const { return m_totalWeight; }
    float GetBlockWeight() const { return m_blockWeight; }
    LoadingBlock GetBlock() const { return m_block; }
    int32_t GetBlockElementCount() const { return m_blockElements; }
    int32_t GetBlockElement() const { return m_blockElement; }
    LoadingScheme GetScheme() const { return m_scheme; }
    bool IsActive() const { return m_active != 0; }

private:
    bool IsReporting() const;
    // weight / total, or 0 for a scheme without weight.
    float ShareOf(float weight) const;
    // The block of the next expected entry (NONE at the terminator).
    LoadingBlock ExpectedBlock() const;
    void Redraw();

    CGame* m_game;

    float m_progress = 0.0f;
    float m_completedFraction = 0.0f;
    float m_completedWeight = 0.0f;
    LoadingBlock m_block = LoadingBlock::NONE;
    int32_t m_blockElements = 0;
    int32_t m_blockElement = 0;
    float m_blockWeight = 0.0f;
    float m_totalWeight = 0.0f;
    LoadingScheme m_scheme = LoadingScheme::NONE;
    CGameTime m_blockStartTime;
    // Index into the scheme table of the next expected entry.
    int32_t m_nextEntry = 0;
    uint8_t m_active = 0;
    uint8_t m_blockStarted = 0;
    CGameTime m_lastRedrawTime;
    // One "too many elements" report per block.
    uint8_t m_elementWarning = 0;
};

extern CLoadingProgress gLoadingProgress;
