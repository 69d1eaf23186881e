// CObjectManager's game start and stop: the simulation side (sBeginGame: editor objects
// removed, sectors, scripts, objects started in passes, init handlers, carried-over players
// placed), the client side (cBeginGame), the level transfer, stopping, autosave and the
// removal of the objects a savegame restores.
#include "scene/ObjectManager.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/LoadingProgress.h"
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "files/ChunkSaver.h"
#include "files/GameFeel.h"
#include "files/Savegame.h"
#include "platform/Clock.h"
#include "render/RendererHost.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/GameRunHost.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectListWalk.h"
#include "scene/OcclusionCuller.h"
#include "scene/PlayerCameraHost.h"
#include "scene/SceneCharactersPart.h"
#include "scene/SceneEffectsPart.h"
#include "scene/SceneLoader.h"
#include "scene/SceneWorldPart.h"
#include "scene/TimerCallList.h"
#include "script/LuaSystem.h"
#include "script/SavedScriptState.h"
#include "sound/SoundEngine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <strings.h>
#include <unordered_set>
#include <vector>

namespace begingame
{

int64_t Now()
{
    return platform::ReadPerformanceCounter();
}

// Turns a performance counter difference into seconds: with a frequency of 10,000,000 ticks per
// second, 25,000,000 ticks give 2.5.
double SecondsSince(int64_t started)
{
    return static_cast<double>(Now() - started) / static_cast<double>(platform::ReadPerformanceFrequency());
}

// "<label> = <seconds> sec." on the console stream, restarting the step's clock.
void LogStep(const char* label, int64_t& started)
{
    if (gConsole)
        *gConsole << label << " = " << SecondsSince(started) << " sec." << EOLN;
    // Read again after the output, so the time the console takes to print is not charged to the
    // next step. This happens without a console too.
    started = Now();
}

void Print(const char* text)
{
    ConsolePrint("%s", text);
}

void StartBlock(LoadingBlock block, int32_t elements)
{
    gLoadingProgress.StartBlock(block, elements);
}

// Hands the walk the list's head, its next link and its membership flag as functions rather than
// values, so they can be read afresh while the visited objects change the list.
template <typename Visit> void ForEachUpdateMember(CObjectManager& manager, Visit visit)
{
    WalkObjectList([&manager] { return manager.Update_first; },
                   [](CBaseObject* object) { return object->Update_next; },
                   [](CBaseObject* object) { return object->IsOnUpdateList != 0; }, visit);
}

// The whole tree, parent first.
void SnapshotTree(CBaseObject* root, CObjectSnapshot& snapshot)
{
    // An empty scene leaves the snapshot as it was, so callers may pass rootObject unchecked.
    if (!root)
        return;
    CDynArray<CBaseObject*> objects;
    root->CollectHierarchy(objects, false);
    for (int32_t i = 0; i < objects.GetCount(); ++i)
        snapshot.Add(objects[i]);
}

// The objects of the load: the whole scene, or just the part a savegame put into a kept
// scene.
void SnapshotLoad(CObjectManager& manager, CObjectSnapshot& snapshot)
{
    // Both conditions are needed: a kept scene with no loaded objects falls through to the whole
    // tree.
    if (gSceneLoader.IsSceneKept() && gSceneLoader.loadedObjects.GetCount() > 0)
    {
        gSceneLoader.loadedObjects.ForEach([&snapshot](int32_t, CBaseObject* object)
                                           { snapshot.Add(object); });
        return;
    }
    SnapshotTree(manager.rootObject, snapshot);
}

// The transfer list's objects with their descendants, parent first, each once.
void CollectTransferSet(CDynArray<CBaseObject*>& set)
{
    for (int32_t i = 0; i < gSceneLoader.transferList.GetCount(); ++i)
    {
        // A listed object can also sit below another listed one. With a player and the sword he
        // holds both in the list, the sword still enters the set once. Empty entries are skipped.
        if (CBaseObject* object = gSceneLoader.transferList[i])
            object->CollectHierarchy(set, true);
    }
}

CPerfCounter* ScriptStartTimer()
{
    // Looked up on the first call and kept for the rest of the run, since handlers are timed one
    // by one.
    static const int slot = FindStatisticsPanel("Lua4");
    return rendererhost::StatisticsCounter(slot);
}

void PlayTimed(CBaseObject* object, const char* handler)
{
    CPerfCounter* timer = ScriptStartTimer();
    if (timer)
        timer->Begin();
    gLua.Play(object, handler);
    if (timer)
        timer->End();
}

// The angles (degrees, each in [0, 360)) of a placement matrix, as a transferred player
// takes them from its destination.
CVector3 RotationOfMatrix(const Matrix& matrix)
{
    // Scale is taken out of the three axis rows first, because the angle formulas below hold only
    // for a pure rotation. The angles are then read from single elements of the rows.
    CVector3 rows[3];
    float scales[3];
    for (int32_t i = 0; i < 3; ++i)
    {
        rows[i] = CVector3(matrix[i]);
        scales[i] = rows[i].length();
    }
    // A negative determinant means the matrix mirrors. Negating one scale makes the division below
    // flip the third row, which leaves a proper rotation.
    if (matrix.Det() < 0.0f)
        scales[2] = -scales[2];
    for (int32_t i = 0; i < 3; ++i)
    {
        // A row of length zero stays zero instead of being divided by it.
        if (scales[i] != 0.0f)
            rows[i] = rows[i] * (1.0f / scales[i]);
    }
    const CVector3& r0 = rows[0];
    const CVector3& r1 = rows[1];
    const CVector3& r2 = rows[2];
    // Worked in double, with the double pi, and rounded to float once at the end.
    double x;
    double y;
    double z;
    // Near plus or minus 1 the middle angle stands at a right angle, and the elements the other
    // two angles are read from shrink towards zero. The two special cases therefore set z to 0 and
    // put the whole remaining turn into x.
    if (r0.z < 0.999999f && r0.z > -0.999999f)
    {
        x = std::atan2(r1.z, r2.z);
        y = std::asin(-r0.z);
        z = std::atan2(r0.y, r0.x);
    }
    else if (r0.z <= -0.999999f)
    {
        x = std::atan2(r1.x, r2.x);
        y = std::numbers::pi / 2.0;
        z = 0.0;
    }
    else
    {
        x = std::atan2(-r1.x, -r2.x);
        // This is 270 degrees, the counterpart of the 90 in the case above: here -r0.z is about
        // -1, the sine of 270 degrees.
        y = 3.0 * std::numbers::pi / 2.0;
        z = 0.0;
    }
    const auto degrees = [](double radians)
    {
        // atan2 and asin also answer negative angles; -90 degrees becomes 270.
        double value = radians * 180.0 / std::numbers::pi;
        return value < 0.0 ? value + 360.0 : value;
    };
    const auto wrap = [](double value)
    {
        value = std::fmod(value, 360.0);
        return value < 0.0 ? value + 360.0 : value;
    };
    x = degrees(x);
    y = degrees(y);
    z = degrees(z);
    // asin reaches only from -90 to 90 degrees, so a plain turn of 120 about the middle axis comes
    // out as (180, 60, 180). The same rotation is written as (x + 180, 180 - y, z + 180), which
    // gives (0, 120, 0) again and keeps an upright player free of half turns on the other axes.
    if (std::lround(z) == 180)
    {
        x = wrap(x + 180.0);
        y = wrap(180.0 - y);
        z = wrap(z + 180.0);
    }
    return CVector3(static_cast<float>(wrap(x)), static_cast<float>(wrap(y)), static_cast<float>(wrap(z)));
}

bool SameText(const char* a, const char* b)
{
    // A missing text matches nothing, not even another missing one, so two objects without an
    // original scene name do not count as coming from the same scene. Case is ignored.
    return a && b && strcasecmp(a, b) == 0;
}

// The carried objects as a set, for the stages that treat them apart.
void FillTransferred(const CDynArray<CBaseObject*>& transferSet,
                     std::unordered_set<const CBaseObject*>& transferred)
{
    // Emptied first because sBeginGame fills the same set a second time after the transfer.
    transferred.clear();
    for (int32_t i = 0; i < transferSet.GetCount(); ++i)
        transferred.insert(transferSet[i]);
}

// The stages before the scripts run: stage -3 for every object of the load (restoring when
// a savegame's state comes back), then stage -1 over the update list in a new game or a loaded
// scene.
void StartLoadedObjects(CObjectManager& manager, const CGameTime& time, int32_t kind)
{
    StartBlock(LoadingBlock::SCENE_UL, 1);
    StartBlock(LoadingBlock::INIT_TERRAIN, 1);
    StartBlock(LoadingBlock::INIT_M3, 1);
    {
        // The kinds used throughout: 0 is a new game, 1 a restored savegame, 2 a transfer into a
        // scene that starts afresh, 3 a transfer into a scene whose saved state comes back.
        const bool restoring = kind == 1 || kind == 3;
        CObjectSnapshot load;
        SnapshotLoad(manager, load);
        // The snapshot is complete before the first object starts, so objects created during this
        // stage are not visited by it.
        load.ForEach([&](CBaseObject* object) { object->GameStart(time, -3, restoring); });
    }

    StartBlock(LoadingBlock::INIT_M2, 1);
    StartBlock(LoadingBlock::INIT_M1, 1);
    if (kind == 0 || kind == 2)
        ForEachUpdateMember(manager, [&](CBaseObject* object) { object->GameStart(time, -1, false); });
}

// A transfer moves the carried objects into the destination scene; the savegame the scripts'
// state comes back from: the main one for a restored game, the scene's own for a transfer.
std::string TransferCarriedObjects(CObjectManager& manager, int32_t kind,
                                   CDynArray<CBaseObject*>& transferSet,
                                   std::unordered_set<const CBaseObject*>& transferred)
{
    // Stays empty for a new game. sBeginGame reads the path only for kinds 1 and 3, the two that
    // restore a script state.
    std::string savegamePath;
    if (kind == 1)
    {
        savegamePath = GetSavegamePath("-(MAIN)-");
    }
    else if (kind == 2 || kind == 3)
    {
        manager.TransferObjects(gSceneLoader.GetPendingDestination().c_str(), false,
                                CVector3(0.0f, 0.0f, 0.0f));
        // The transfer may have destroyed carried objects; the set is taken again.
        transferSet.RemoveAll();
        CollectTransferSet(transferSet);
        // The set holds bare pointers, so it has to be rebuilt together with the list; otherwise
        // later stages would compare objects with the addresses of destroyed ones.
        FillTransferred(transferSet, transferred);
        char flattened[260];
        FlattenScenePath(gSceneLoader.GetCurrentScenePath().c_str(), flattened);
        savegamePath = GetSavegamePath(flattened);
    }
    return savegamePath;
}

// One GameStart stage over the update list: every member in a new game or a loaded scene,
// only the carried objects when a transfer keeps the destination's saved state.
void StartUpdateStage(CObjectManager& manager, const CGameTime& time, int32_t kind, int32_t stage,
                      bool logTransferred, const std::unordered_set<const CBaseObject*>& transferred)
{
    ForEachUpdateMember(manager,
                        [&](CBaseObject* object)
                        {
                            const bool carried = transferred.contains(object);
                            // Kind 1 matches neither branch, so a restored game runs none of the
                            // stages 0, 1 and 2. In kind 3 the scene's own objects are passed over
                            // as well, since their state comes from the savegame.
                            if (kind == 0 || kind == 2)
                            {
                                object->GameStart(time, stage, carried);
                            }
                            else if (kind == 3 && carried)
                            {
                                if (logTransferred)
                                    ConsolePrint("sBeginGame to %s\n", object->Name);
                                object->GameStart(time, stage, true);
                            }
                        });
}

// Plays a handler on the visible list as it stands now, carried objects left out on request.
void PlayInitList(CObjectManager& manager, const char* handler, bool skipTransferred,
                  const std::unordered_set<const CBaseObject*>& transferred)
{
    // Handlers can change the visible list while they run, so its members are copied before the
    // first one plays.
    CObjectSnapshot initList;
    for (CBaseObject* object = manager.Visible_first; object; object = object->Visible_next)
        initList.Add(object);
    initList.ForEach(
        [&](CBaseObject* object)
        {
            if (!skipTransferred || !transferred.contains(object))
                PlayTimed(object, handler);
        });
}

// The visible list made of the update list, for the init scripts; its length.
int32_t ListUpdateMembersAsVisible(CObjectManager& manager)
{
    // The visible list serves as a work list here: PlayInitList and StartVisibleObjects take their
    // objects from it, so its former content has to go first.
    manager.ClearVisibleList();
    for (CBaseObject* object = manager.Update_first; object; object = object->Update_next)
        manager.AddToVisibleList(object);
    // Counted on the visible list itself rather than on the update list, so the number fits what
    // the init scripts will walk.
    int32_t initCount = 0;
    for (CBaseObject* object = manager.Visible_first; object; object = object->Visible_next)
        ++initCount;
    return initCount;
}

// The visible list for the level-reloaded scripts: the objects of the load, or every object of
// the scene that a savegame keeps.
void ListReloadedObjects(CObjectManager& manager)
{
    CObjectSnapshot reloaded;
    if (gSceneLoader.IsSceneKept() && gSceneLoader.loadedObjects.GetCount() > 0)
        SnapshotLoad(manager, reloaded);
    else
    {
        CObjectSnapshot scene;
        SnapshotTree(manager.rootObject, scene);
        scene.ForEach(
            [&](CBaseObject* object)
            {
                if (object->IsSavedInGame())
                    reloaded.Add(object);
            });
    }
    // Nothing clears the list here: these objects join whatever it already holds, and both
    // OnLevelReloaded and stage 3 then run over the combined list.
    reloaded.ForEach([&](CBaseObject* object) { manager.AddToVisibleList(object); });
}

// Stage 3 over the visible list as it stands now.
void StartVisibleObjects(CObjectManager& manager, const CGameTime& time)
{
    CObjectSnapshot initList;
    for (CBaseObject* object = manager.Visible_first; object; object = object->Visible_next)
        initList.Add(object);
    initList.ForEach([&](CBaseObject* object) { object->GameStart(time, 3, false); });
}

} // namespace begingame

// --- Begin game -------------------------------------------------------------------------

bool CObjectManager::sBeginGame(const CGameTime& time, int32_t kind)
{
    using namespace begingame;
    // Without a scene there is nothing to begin; the caller falls back to an empty one.
    if (rootObject == nullptr)
        return false;
    // begun is kept for the total printed at the end, while step is restarted by each LogStep.
    const int64_t begun = Now();
    int64_t step = begun;
    // Set only after the check for a scene, so the early return cannot leave it at 1. It goes back
    // to 0 near the end, after the last start stage.
    beginGame = 1;
    Print("Starting game... (sBeginGame)");
    StartBlock(LoadingBlock::REMOVE_UNUSED_OBJS, rootObject ? 2 * rootObject->CountAllDowntree() : 0);

    // Only kinds 0 and 2 start the scene's objects anew. The removal comes before BuildSectors, so
    // the sectors are built without the removed objects.
    if (kind == 0 || kind == 2)
    {
        RemoveEditorObjects();
        LogStep("removing unused objects", step);
    }
    BuildSectors(true);
    LogStep("build sectors", step);

    StartBlock(LoadingBlock::VARIOUS_INITS, 1);
    CDynArray<CBaseObject*> transferSet;
    CollectTransferSet(transferSet);
    std::unordered_set<const CBaseObject*> transferred;
    FillTransferred(transferSet, transferred);
    if (gLua.GetState())
        CheckMates(gLua.GetState(), &transferSet);
    ClearVisibleList();

    // Kept timer calls come back for everything but a new game. ClearTimerCallsUnless further down
    // is given the matching condition, so it spares them.
    if (kind >= 1 && kind <= 3)
        gTimerCallList.RestoreKeptCalls();

    // Remembered because the console is forced open during the start; the pushed state string and
    // this visibility are both put back at the end.
    const bool consoleVisible = gConsole && gConsole->IsVisible();
    if (gConsole)
    {
        gConsole->PushStateString("START GAME");
        gConsole->Show(true);
    }
    if (kind == 0 && charactersPart)
        charactersPart->ClearPlayerCharacters();
    ClearFadedList();

    StartLoadedObjects(*this, time, kind);

    StartBlock(LoadingBlock::INIT_SOUND_SOURCES, 1);
    // Until a camera takes it, the listener stands far away with the identity orientation.
    ObjectSoundEngine().SetListener(Matrix::IDENTITY, Vector(-1000.0f, -1000.0f, -1000.0f, 1.0f), 1.0f);
    LogStep("init sound sources", step);

    StartBlock(LoadingBlock::INIT_SCRIPTS, 1);
    gTimerCallList.ClearTimerCallsUnless(kind != 0);
    // Only a new game starts the script system again. The other kinds go on with the running
    // state, and the global scripts are played for all of them.
    if (kind == 0)
        gLua.Start(gLua.Mode);

    StartBlock(LoadingBlock::LUA_GLOBAL, 1);
    gLua.PlayFile("global", LUA_FILE_GLOBAL);
    LogStep("load global scripts", step);

    StartBlock(LoadingBlock::TRANSFER, 1);
    // Has to come before stage 0: the transfer puts the carried objects on the update list, and
    // the stages below find them only there.
    const std::string savegamePath = TransferCarriedObjects(*this, kind, transferSet, transferred);

    StartBlock(LoadingBlock::LUA_BINARY, 1);
    // Loaded after the global scripts, so the saved values are laid over what those scripts have
    // set.
    if (kind == 1 || kind == 3)
        LoadLuaState(savegamePath.c_str());

    // Counted after the transfer so that carried objects are included. Passes 0, 1 and 2 share
    // this number as their progress length.
    int32_t updateCount = 0;
    for (CBaseObject* object = Update_first; object; object = object->Update_next)
        ++updateCount;
    StartBlock(LoadingBlock::BEGIN_GAME_PASS_0, updateCount);
    for (int32_t i = 0; i < transferSet.GetCount(); ++i)
    {
        ConsolePrint("-> %s\n", transferSet[i]->Name);
    }
    StartUpdateStage(*this, time, kind, 0, true, transferred);

    StartBlock(LoadingBlock::BEGIN_GAME_PASS_1, updateCount);
    Print("Initializing active objects data (pass 1)");
    StartUpdateStage(*this, time, kind, 1, false, transferred);

    StartBlock(LoadingBlock::INIT_DMGSFX, 1);
    LogStep("init console", step);
    // The camera starts behind the player.
    playercamera::ResetCameraToPlayer();
    LogStep("init camera", step);

    StartBlock(LoadingBlock::LUA_LOCAL, 1);
    // Played before the init handlers, so OnInit and OnInitLevel can rely on what the scene's own
    // script defines.
    gLua.PlayFile("_local", LUA_FILE_SCENE);
    LogStep("load local scripts", step);
    if (kind == 1 || kind == 3)
    {
        StartBlock(LoadingBlock::LUA_SV, 1);
        // The savegame is now run as a script file, after the global and local scripts, so that
        // what it sets is not overwritten by them.
        gLua.PlayFile(savegamePath.c_str(), LUA_FILE_PATH);
        LogStep("load lua ui", step);
    }

    // The argument does more than count: it fills the visible list the init handlers are played
    // on, so it must not be dropped with the progress display. The doubling covers the two rounds,
    // OnInit and OnInitLevel: 150 listed objects make 300 elements.
    StartBlock(LoadingBlock::BEGIN_GAME_PASS_SCRIPTS, 2 * ListUpdateMembersAsVisible(*this));
    if (kind == 0 || kind == 2)
    {
        Print("Playing INIT scripts");
        // Carried objects are left out of OnInit but take part in OnInitLevel, so set-up that must
        // happen in each entered scene belongs in the second handler.
        PlayInitList(*this, "OnInit", true, transferred);
        Print("Playing INIT-LEVEL scripts");
        PlayInitList(*this, "OnInitLevel", false, transferred);
    }
    else if (kind == 3)
    {
        Print("Playing INIT-LEVEL scripts");
        PlayInitList(*this, "OnInitLevel", false, transferred);
    }
    // Stacked ladder segments learn their ladder's top and bottom.
    if (worldPart)
        worldPart->LinkLadders();
    if (occlusionCuller)
        occlusionCuller->ResetRecords();
    LogStep("play init scripts", step);

    StartBlock(LoadingBlock::BEGIN_GAME_PASS_LEVEL_RELOADED, 1);
    ListReloadedObjects(*this);
    Print("Playing LEVEL-RELOADED scripts");
    PlayInitList(*this, "OnLevelReloaded", false, transferred);
    LogStep("play lvlrld scripts", step);

    StartBlock(LoadingBlock::BEGIN_GAME_PASS_2, updateCount);
    Print("Initializing active objects data (pass 2)");
    StartUpdateStage(*this, time, kind, 2, false, transferred);
    LogStep("obj init 2", step);

    StartBlock(LoadingBlock::TERRAIN_CLRREF, 1);
    StartBlock(LoadingBlock::TERRAIN_OBJS, 1);
    StartBlock(LoadingBlock::TERRAIN_LIGHTS, 1);
    // Transfer and scripts may have moved objects, so locations are refreshed from the root down
    // before the terrain bounds and then the sectors are worked out again.
    if (rootObject)
        rootObject->UpdateLocation(1, 1);
    const int32_t tilesPerSide = worldPart ? worldPart->GetTilesPerSide() : 0;
    // The terrain is square: 16 tiles per side give 256 elements, and without a world part the
    // block has 0.
    StartBlock(LoadingBlock::TERRAIN_BB, tilesPerSide * tilesPerSide);
    if (worldPart)
        worldPart->RefreshBounds();
    gChunkSaver.ReleaseLoadState();
    LogStep("LOAD terrain BBs", step);

    // The first build came before the transfer and the scripts; this one takes in the objects that
    // were added, moved or deleted since.
    BuildSectors(true);
    LogStep("build sectors", step);

    Print("Initializing active objects data (pass 3)");
    if (kind == 0 || kind == 2)
        StartVisibleObjects(*this, time);
    LogStep("obj init 3", step);

    Print("Starting game");
    if (gConsole)
    {
        gConsole->PopStateString();
        gConsole->Show(consoleVisible);
        ConsolePrint("om:sbegingame = %.3f", SecondsSince(begun));
    }
    beginGame = 0;
    ClearTemporaryList();
    return true;
}

void CObjectManager::cBeginGame(const CGameTime& time)
{
    using namespace begingame;
    int64_t step = Now();
    begingame::StartBlock(LoadingBlock::OBJS_CBEGINGAME, rootObject ? rootObject->CountAllDowntree() : 0);
    {
        // Render data is prepared for the whole tree before GameUpdate runs at the end, so the
        // first update does not meet unprepared objects.
        CObjectSnapshot scene;
        SnapshotTree(rootObject, scene);
        scene.ForEach([&](CBaseObject* object) { object->PrecacheRenderData(time); });
    }
    LogStep("cbegingame for objects", step);

    if (worldPart)
        worldPart->BeginGameClient();
    LogStep("terrain.cBeginGame", step);

    GameUpdate(time);
    LogStep("cgameupdate@0", step);
}

// --- Stop game --------------------------------------------------------------------------

void CObjectManager::sStopGame()
{
    // The marks shots laid on the ground belong to the game that ends; mesh objects clear
    // their own in their GameStop.
    if (worldPart)
        worldPart->StopGame();
    // Taken as a snapshot, so the walk does not depend on tree links that a GameStop may change.
    CObjectSnapshot scene;
    begingame::SnapshotTree(rootObject, scene);
    scene.ForEach([](CBaseObject* object) { object->GameStop(); });
}

void CObjectManager::cStopGame()
{
    gamerun::SkipCutscene();
    if (worldPart)
        worldPart->ReleaseRenderData();
}

// --- Level transfer ---------------------------------------------------------------------

void CObjectManager::TransferObjects(const char* destinationName, bool relative, const CVector3& offset)
{
    // A reference to the loader's own list: what is removed here is gone for sBeginGame too, which
    // is why it collects its set again afterwards.
    CDynArray<CBaseObject*>& carried = gSceneLoader.transferList;
    if (carried.GetCount() == 0)
        return;
    // Positions from the scene left mean nothing here. An object gets a new one by replacing a
    // namesake or, as a player, from the destination; otherwise it stays at the origin.
    for (int32_t i = 0; i < carried.GetCount(); ++i)
        carried[i]->SetPosition(0.0f, 0.0f, 0.0f);
    CDynArray<CBaseObject*> set;
    begingame::CollectTransferSet(set);

    CBaseObject* destination = nullptr;
    if (destinationName && destinationName[0])
    {
        destination = FindObjectByName(destinationName);
        // Relative placement accepts any named object as its reference point, absolute placement
        // only one with the type flag. An empty name skips this block and the placing of players,
        // and the transfer still goes on.
        if (!destination || (!relative && !(destination->GetType() & TYPE_FLAG)))
        {
            ConsolePrint(COLOR_RED, "** Transferring: Serious error - Destination Point does not exist. **");
            // Without a place to go, the carried objects are destroyed. Each is taken off the list
            // and out of its parent before the delete, so neither keeps a pointer to it.
            while (carried.GetCount() > 0)
            {
                CBaseObject* object = carried[0];
                carried.RemoveAt(0);
                if (object->belongsTo)
                    object->belongsTo->RemoveChild(object);
                delete object;
            }
            return;
        }
    }

    // Ids first move above every id of both levels, then onto the free range of this one,
    // so no step can clash. References are held by object and follow on their own.
    const uint32_t count = static_cast<uint32_t>(set.GetCount());
    uint32_t largest = 0;
    for (int32_t i = 0; i < set.GetCount(); ++i)
        largest = std::max(largest, static_cast<uint32_t>(set[i]->id));
    const uint32_t next = static_cast<uint32_t>(gNextObjectID);
    // With 3 objects, a largest id of 250 and the next free id 100, base is max(254, 104) = 254.
    // The objects become 254 to 256, then 100 to 102, and the next free id is 103. Assigning 100
    // directly could hit an id that another carried object still has.
    const uint32_t base = std::max(largest + count + 1, next + count + 1);
    for (int32_t i = 0; i < set.GetCount(); ++i)
        set[i]->SetID(static_cast<int32_t>(base + static_cast<uint32_t>(i)));
    for (int32_t i = 0; i < set.GetCount(); ++i)
        set[i]->SetID(static_cast<int32_t>(next + static_cast<uint32_t>(i)));
    gNextObjectID = static_cast<int32_t>(next + count);

    CDynArray<CBaseObject*> replaced;
    const char* enteredScene = gSceneLoader.GetCurrentScenePath().c_str();
    for (int32_t i = 0; i < set.GetCount(); ++i)
    {
        CBaseObject* object = set[i];
        // The flag and links still describe the list of the scene left. They are wiped rather than
        // unlinked, because following them would touch a list that no longer applies.
        if (object->NeedsUpdate())
        {
            object->IsOnUpdateList = 0;
            object->Update_prev = nullptr;
            object->Update_next = nullptr;
            AddToUpdateList(object);
        }
        CBaseObject* existing = FindObjectByName(object->Name);
        if (!existing || existing == object)
            continue;
        // A namesake gives way in three cases: the template allows only one such object, the
        // carried object first came from this very scene, or both stem from the same scene. In any
        // other case the two live on side by side under one name.
        const bool single = object->objectTemplate && object->objectTemplate->Unique != 0;
        if (single || begingame::SameText(object->OriginalSceneName, enteredScene) ||
            begingame::SameText(existing->OriginalSceneName, object->OriginalSceneName))
            ReplaceByTransferred(object, existing, replaced);
    }
    for (int32_t i = 0; i < set.GetCount(); ++i)
    {
        if (!set[i]->IsOnUpdateList)
            ConsolePrint(COLOR_RED, "Error! Transferred object %s is not on update list\n", set[i]->Name);
    }

    // The doomed objects are gathered in full before the first delete, since the trees cannot be
    // walked once parts are freed. Each is listed once, so a replaced object below another
    // replaced one is not deleted twice.
    CDynArray<CBaseObject*> doomed;
    for (int32_t i = 0; i < replaced.GetCount(); ++i)
        replaced[i]->CollectHierarchy(doomed, true);
    for (int32_t i = 0; i < doomed.GetCount(); ++i)
    {
        doomed[i]->Unlink();
        delete doomed[i];
    }

    if (destination)
    {
        const Matrix& placement = destination->renderMatrix;
        // Row 3 of the matrix holds the translation.
        CVector3 position(placement[3]);
        const CVector3 rotation = begingame::RotationOfMatrix(placement);
        if (relative)
        {
            // The offset is added along the world's axes and not turned with the destination:
            // (100, 0, 50) with offset (2, 0, -1) gives (102, 0, 49).
            position = position + offset;
            begingame::Print("[relative positioning]");
        }
        int32_t players = 0;
        for (int32_t i = 0; i < carried.GetCount(); ++i)
        {
            CBaseObject* object = carried[i];
            // Only players go to the destination, all of them to the same spot; other carried
            // objects keep the position they have by now.
            if (!object->IsPlayerCharacter())
                continue;
            object->SetPosition(position);
            object->SetRotation(rotation);
            ++players;
        }
        if (players == 1)
            begingame::Print("[single player]");
    }

    for (int32_t i = 0; i < carried.GetCount(); ++i)
    {
        CBaseObject* object = carried[i];
        // Just the listed objects are hung under the new root, and their descendants come along
        // with them. One that has a parent changes it; one without is simply added.
        if (rootObject && object->belongsTo != rootObject)
        {
            if (object->belongsTo)
                object->ChangeParent(rootObject, true, false);
            else
                rootObject->AddChild(object);
        }
        PlaceInSchematicView(object);
    }
    for (int32_t i = 0; i < set.GetCount(); ++i)
    {
        CBaseObject* object = set[i];
        AddToNameIndex(object);
        // The object leaves its old cells before the cell values are reset, and is inserted with
        // the box of its final position. This loop therefore has to follow the placing and the
        // change of parent.
        RemoveObjectFromGrid(object);
        object->gridCells[0] = 1;
        object->gridCells[1] = 0;
        object->gridCells[2] = 1;
        object->gridCells[3] = 0;
        CBoundingBox box;
        object->GetGlobalBoundingBox(box);
        InsertObjectIntoGrid(object, box);
    }
}

void CObjectManager::ReplaceByTransferred(CBaseObject* transferred, CBaseObject* existing,
                                          CDynArray<CBaseObject*>& replaced)
{
    if (!transferred || !existing)
        return;
    CDynArray<CBaseObject*> carried;
    begingame::CollectTransferSet(carried);
    // Both sides are searched, the carried objects and the scene, because either may refer to the
    // object that goes. This must happen while it still exists; the caller deletes it later.
    for (int32_t i = 0; i < carried.GetCount(); ++i)
        carried[i]->RenumberReferences(existing, transferred);
    CObjectSnapshot scene;
    begingame::SnapshotTree(rootObject, scene);
    scene.ForEach([&](CBaseObject* object) { object->RenumberReferences(existing, transferred); });

    // The newcomer takes over the place of the object it replaces, instead of the origin
    // TransferObjects gave it. A listed player may still be moved to the destination afterwards.
    transferred->SetPosition(CVector3(existing->Position));
    transferred->SetRotation(CVector3(existing->Rotation));
    // Taken out of the indexes at once, so the next name search in TransferObjects can no longer
    // find an object that is about to be deleted.
    RemoveFromNameIndex(existing);
    RemoveFromIdIndex(existing);
    replaced.AppendUnique(existing);
}

// --- Autosave and dynamic objects -------------------------------------------------------

void CObjectManager::AutoSave()
{
    const CGameFeel* feel = gEngineGlobals.GameFeel;
    // Saving itself is left to the script handler, which needs an object to run on; without a
    // player character nothing happens.
    if (feel && feel->Autosave != 0 && PlayerCharacters_first)
        gLua.Play(GetFirstPlayerCharacter(), "AutoSave");
}

void CObjectManager::RemoveDynamicObjects()
{
    CObjectSnapshot scene;
    begingame::SnapshotTree(rootObject, scene);
    scene.ForEach(
        [&](CBaseObject* object)
        {
            // The root stays even if it counts as saved, as the scene hangs on it. The temporary
            // list serves as the deletion queue.
            if (object != rootObject && object->IsSavedInGame())
                AddToTemporaryList(object);
        });
    // Starts again from the head each time instead of following links, because deleting one object
    // may take others off the list as well.
    while (CBaseObject* object = Temporary_first)
    {
        DeleteObject(object);
        // An object that survived its deletion must not hold the loop.
        if (Temporary_first == object)
            RemoveFromTemporaryList(object);
    }
    if (effectsPart)
        effectsPart->DeleteAll();
}
