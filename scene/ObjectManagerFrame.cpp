// CObjectManager's per-frame work: the simulation step (GameUpdate with its due timer calls,
// script updates, effects and pathfinder slice), the scene render that builds and draws the
// frame's Visible list, the effects' render and the debug labels over drawn objects.
#include "scene/ObjectManager.h"

#include "core/BoundingBox.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/Matrix.h"
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "files/GameDebugFeel.h"
#include "files/RenderingFeel.h"
#include "platform/CrtRandom.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/MeshDataPool.h"
#include "render/RenderApi.h"
#include "render/RenderQueue.h"
#include "render/RenderTextureTarget.h"
#include "render/RendererHost.h"
#include "render/ViewCamera.h"
#include "scene/BaseObject.h"
#include "scene/Camera.h"
#include "scene/GameRunHost.h"
#include "scene/LOSData.h"
#include "scene/ObjectListWalk.h"
#include "scene/OcclusionCuller.h"
#include "scene/SceneCharactersPart.h"
#include "scene/SceneDialogHost.h"
#include "scene/SceneEffectsPart.h"
#include "scene/SceneSoundStub.h"
#include "scene/SceneWorldPart.h"
#include "scene/TargetterHost.h"
#include "scene/TimerCallList.h"
#include "script/LuaSystem.h"
#include "sound/SoundEngine.h"

#include <cstdio>
#include <vector>

namespace objectmanagerframe
{

// The section timer of a statistics panel, or null. Slots are looked up once.
class CPanelTimer
{
public:
    explicit CPanelTimer(const char* panel) : m_slot(FindStatisticsPanel(panel)) {}
    CPerfCounter* Get() const { return rendererhost::StatisticsCounter(m_slot); }

private:
    int m_slot;
};

class CSection
{
public:
    explicit CSection(CPerfCounter* counter) : m_counter(counter)
    {
        if (m_counter)
            m_counter->Begin();
    }
    ~CSection()
    {
        if (m_counter)
            m_counter->End();
    }
    CSection(const CSection&) = delete;
    CSection& operator=(const CSection&) = delete;

private:
    CPerfCounter* m_counter;
};

CPerfCounter* TimerCallsTimer()
{
    static const CPanelTimer timer("Lua1");
    return timer.Get();
}
CPerfCounter* ScriptUpdateTimer()
{
    static const CPanelTimer timer("LUA");
    return timer.Get();
}
CPerfCounter* EffectsTimer()
{
    static const CPanelTimer timer("Effects");
    return timer.Get();
}
CPerfCounter* VisibilityTimer()
{
    static const CPanelTimer timer("ObjSelection");
    return timer.Get();
}
CPerfCounter* AnimationTimer()
{
    static const CPanelTimer timer("Animate");
    return timer.Get();
}
CPerfCounter* TerrainTimer()
{
    static const CPanelTimer timer("TerrainRendPass");
    return timer.Get();
}
CPerfCounter* ObjectsTimer()
{
    static const CPanelTimer timer("RenderPass");
    return timer.Get();
}

// The objects labelled this frame, by id: an object deleted between the render and the
// label drawing is then simply not found.
std::vector<int32_t>& LabelIds()
{
    static std::vector<int32_t> ids = []
    {
        std::vector<int32_t> reserved;
        reserved.reserve(1000);
        return reserved;
    }();
    return ids;
}

CObjectManager::DebugLabelWriter gLabelWriter = nullptr;

bool WantsSectorDebugView(int32_t kind, uint32_t flags)
{
    if (kind == 11)
    {
        const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
        return rendering && rendering->Draw_compiled_sector_box != 0;
    }
    return (flags & 0x400) != 0 && gEffectBuffersEnabled;
}

bool IsAnimating(const CBaseObject* object)
{
    return object && (object->flagByte1 & OBJFLAG1_ANIMATING) != 0;
}

} // namespace objectmanagerframe

// --- Simulation step -------------------------------------------------------------------

void CObjectManager::RunDueTimerCalls(const CGameTime& now)
{
    gTimerCallList.RunDueTimerCalls(now, objectmanagerframe::TimerCallsTimer());
}

void CObjectManager::GameUpdate(const CGameTime& now)
{
    RunDueTimerCalls(now);

    // Characters' per-frame update, with the game's cutscene flag.
    if (charactersPart)
        charactersPart->GameUpdate(gamerun::IsCutsceneActive());

    {
        objectmanagerframe::CSection section(objectmanagerframe::ScriptUpdateTimer());
        // One batch: the callback is found once per run of objects of one class.
        CLuaSystem::CPlayBatch batch(gLua, "GameUpdateCallback");
        WalkObjectList([this] { return LuaUpdate_first; },
                       [](CBaseObject* object) { return object->LuaUpdate_next; },
                       [](CBaseObject* object) { return object->IsOnLuaUpdateList != 0; },
                       [&batch](CBaseObject* object)
                       {
                           // The successor is usually played next; its slot loads meanwhile.
                           batch.Expect(object->LuaUpdate_next);
                           batch.Play(object);
                       });
    }

    {
        objectmanagerframe::CSection section(objectmanagerframe::EffectsTimer());
        if (effectsPart)
            effectsPart->Step();
    }

    if (worldPart)
        worldPart->Step();

    scenedialogs::UpdateDialogs();
}

// --- Scene render -----------------------------------------------------------------------

namespace objectmanagerframe
{

// Queues the parent or mount target for one animation when it animates but is drawn by
// neither list, so that the children mounted on it see its current bones.
void QueueOffViewAnimation(CObjectManager& manager, CBaseObject* object)
{
    if (IsAnimating(object) && !object->IsOnVisibleList && !object->IsOnTemporaryList)
        manager.AddToTemporaryList(object);
}

void AnimateVisible(CObjectManager& manager)
{
    CSection section(AnimationTimer());
    for (CBaseObject* object = manager.Visible_first; object; object = object->Visible_next)
    {
        if (!IsAnimating(object))
            continue;
        object->Animate(false);
        object->AlignChildObjectsToMountPositions();
        QueueOffViewAnimation(manager, object->belongsTo);
        QueueOffViewAnimation(manager, object->mountTarget);
    }
    for (CBaseObject* object = manager.Temporary_first; object; object = object->Temporary_next)
    {
        if (IsAnimating(object) && !object->IsOnVisibleList)
        {
            object->Animate(false);
            object->AlignChildObjectsToMountPositions();
        }
    }
    manager.ClearTemporaryList();
}

// What a light shows is what it lights, not its own drawing, which only the debug view
// puts in view: once a frame, every light of the update list that asks for its animation
// and was not animated as a visible object takes its next colour. A light's animation
// runs no script, so the list cannot change under the walk but for the light itself.
void AnimateOffViewLights(CObjectManager& manager)
{
    CSection section(AnimationTimer());
    for (CBaseObject* object = manager.Update_first; object;)
    {
        CBaseObject* next = object->Update_next;
        if ((object->typeBits & TYPE_LIGHT) != 0 && IsAnimating(object) && !object->IsOnVisibleList)
            object->Animate(false);
        object = next;
    }
}

// The label mode of the "Game debug" settings: 1 distance from the player, 2 every debug
// string, 3 characters, 4 objects with a debug string, 5 none; other values switch labels
// off.
int32_t DebugLabelMode()
{
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    return debug ? debug->Display_description : 0;
}

void CollectDebugLabels(const CObjectManager& manager)
{
    std::vector<int32_t>& ids = LabelIds();
    ids.clear();
    const int32_t mode = DebugLabelMode();
    if (mode < 1 || mode > 4)
        return;
    for (CBaseObject* object = manager.Visible_first; object; object = object->Visible_next)
    {
        if (mode == 3 && !(object->GetType() & TYPE_BASE_CHARACTER))
            continue;
        if (mode == 4 && !object->debugString)
            continue;
        ids.push_back(object->id);
    }
}

} // namespace objectmanagerframe

void CObjectManager::RenderScene(int32_t kind, uint32_t flags)
{
    if (!renderingEnabled)
        return;

    for (int32_t& value : randomValues)
        value = platform::CrtRand();
    if (occlusionCuller)
        occlusionCuller->BeginScenePass();

    // ---- The selected object's box, when the Game debug settings ask for it.
    {
        const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
        if (debug != nullptr && debug->Display_Selected_object != 0)
            playertargetter::DrawSelectedObjectBox();
    }
    // ---- end of the selected object's box.

    if (renderCameraPosition && gViewCamera)
    {
        // A box without width or depth draws as the one vertical line through the camera.
        const CVector3 at = gViewCamera->GetPosition();
        const CBoundingBox line(CVector3(at.x, at.y - 1000.0f, at.z), CVector3(at.x, at.y + 1000.0f, at.z));
        CMeshDataPool::DrawWireBox(line, Vector(1.0f, 1.0f, 1.0f, 1.0f), Matrix::IDENTITY, 0.0f);
    }

    switch (kind)
    {
    case 3:
    case 4:
    case 7:
        if ((flags & 0x1000) && rootObject)
            rootObject->Render(kind, 0);
        break;
    case 11:
        if (rootObject)
            rootObject->Render(kind, 0);
        break;
    case 8:
        // The free-space map's debug view: its bodies, and no object of the scene.
        if (worldPart)
            worldPart->DrawFreeSpaceMap(kind);
        return;
    case 9:
        if (worldPart)
            worldPart->DrawPathfinder();
        return;
    case 10:
        if (rootObject)
            rootObject->DrawSchematic();
        return;
    default:
        break;
    }

    ClearVisibleList();
    bool sectorView = false;
    {
        objectmanagerframe::CSection section(objectmanagerframe::VisibilityTimer());
        // The camera's sector and what its visible portals open fill the list.
        sectorView = worldPart && worldPart->CollectVisibleInSectors(kind, int32_t(flags));
        if (!sectorView && worldPart)
        {
            // The always-visible objects, then those of the grid squares in view.
            worldPart->CollectVisibleObjects(kind, int32_t(flags));
        }
        // "RenderCallback" handlers may delete the object they run for or any other.
        WalkObjectList([this] { return Visible_first; },
                       [](CBaseObject* object) { return object->Visible_next; },
                       [](CBaseObject* object) { return object->IsOnVisibleList != 0; },
                       [kind](CBaseObject* object) { object->RenderCallback(kind, 0); });
    }
    // Targets whose content scripts redraw are brought up to date before anything that
    // shows them is drawn.
    CRenderTextureTarget::RunDirtyUpdates();

    objectmanagerframe::AnimateVisible(*this);
    if (kind == RENDER_PASS_GAME)
        objectmanagerframe::AnimateOffViewLights(*this);

    if (sectorView)
    {
        objectmanagerframe::CSection section(objectmanagerframe::TerrainTimer());
        worldPart->RenderSectorTiles(kind);
    }
    else if ((flags & 0x1) && gRenderTerrain && worldPart)
    {
        objectmanagerframe::CSection section(objectmanagerframe::TerrainTimer());
        worldPart->RenderTiles(kind);
    }

    {
        objectmanagerframe::CSection section(objectmanagerframe::ObjectsTimer());
        for (CBaseObject* object = Visible_first; object; object = object->Visible_next)
        {
            object->Render(kind, 0);
            gFrameTextureStats.AddToCounter(FRAME_COUNTER_DRAWN_OBJECTS, 1);
        }
    }

    objectmanagerframe::CollectDebugLabels(*this);

    if (kind == 11)
        RenderEffects();

    if (occlusionCuller)
        occlusionCuller->DrawVisible();

    if (worldPart && objectmanagerframe::WantsSectorDebugView(kind, flags))
        worldPart->DrawSectorPortals();
}

void CObjectManager::RenderEffects()
{
    if (effectsPart)
        effectsPart->Draw();
}

// --- Debug labels -----------------------------------------------------------------------

void CObjectManager::SetDebugLabelWriter(DebugLabelWriter writer)
{
    objectmanagerframe::gLabelWriter = writer;
}

int32_t CObjectManager::GetDebugLabelCount()
{
    return static_cast<int32_t>(objectmanagerframe::LabelIds().size());
}

void CObjectManager::DrawDebugLabels()
{
    std::vector<int32_t>& ids = objectmanagerframe::LabelIds();
    if (ids.empty() || !objectmanagerframe::gLabelWriter)
        return;
    const int32_t mode = objectmanagerframe::DebugLabelMode();
    const Matrix view = rGetViewMatrix();
    const Matrix projection = rGetProjectionMatrix();
    const ViewportRect viewport = GetViewport();
    CVector3 origin(0.0f, 0.0f, 0.0f);
    if (const CBaseObject* player = GetFirstPlayerCharacter())
        origin = CVector3(player->renderMatrix[3]);

    for (int32_t id : ids)
    {
        CBaseObject* object = FindObjectByID(id);
        if (!object)
            continue;
        CBoundingBox box;
        object->GetMyBoundingBox(box);
        const CVector3 centre = object->renderMatrix.Mult(box.GetCenter());
        const Vector clip = projection * (view * Vector(centre, 1.0f));
        if (clip.w == 0.0f)
            continue;
        const float x = (clip.x / clip.w + 1.0f) * 0.5f * static_cast<float>(viewport.width);
        const float y = (1.0f - clip.y / clip.w) * 0.5f * static_cast<float>(viewport.height);
        if (mode == 1)
        {
            const int32_t distance = static_cast<int32_t>(centre.distance(origin));
            char text[32];
            std::snprintf(text, sizeof(text), "%d.%dm", distance / 10, distance % 10);
            objectmanagerframe::gLabelWriter(x, y, text, 1.0f);
        }
        else if (object->debugString)
        {
            objectmanagerframe::gLabelWriter(x, y, object->debugString, 1.0f);
        }
    }
}

// --- Sound occlusion ------------------------------------------------------------------

int32_t CObjectManager::UpdateSoundOcclusion()
{
    // A few stubs per frame keep the cost flat however many sounds the scene holds; the
    // cursor carries the round over to the next frame.
    constexpr int32_t kStubsPerFrame = 5;
    CSoundEngine& engine = ObjectSoundEngine();
    if (!engine.IsHardware3d() || !engine.IsEAXOn() || !engine.IsWallOcclusionOn() ||
        gCurrentCamera == nullptr)
        return 0;
    const CVector3 camera = gCurrentCamera->GetPosition();
    const CGameTime now = gGlobalTimer.GetGameTime();
    const float reach = engine.MaxDistanceMult.load();
    CSoundStub* stub = soundOcclusionCursor != nullptr ? soundOcclusionCursor : SoundStubs_first;
    int32_t tested = 0;
    for (; stub != nullptr; stub = stub->SoundStubs_next)
    {
        if (!stub->HasActiveSources() && stub->PendingSpeech.load() <= 0)
            continue;
        const CVector3 at = stub->GetPosition();
        if (!(camera.distance(at) < reach * stub->Range.load()))
            continue;
        // Each stub is tested every 0.1 to 0.2 s, the stubs spread over the frames.
        const int32_t r = SoundRandom();
        if (!(now.TimeDifference(stub->LastOcclusionTest) > 0.1 + r * 0.1 / 32767.0))
            continue;
        stub->LastOcclusionTest = now;
        ++tested;
        CBaseObject* owner = stub->Owner.load();
        CBaseObject* obstacle = worldPart ? worldPart->FindObstacle(camera, at, 14, owner) : nullptr;
        if (obstacle != nullptr && obstacle != owner)
        {
            // A fully opaque obstacle muffles fully; a faded one lets its share through.
            const float v = obstacle->GetBlendValue(2);
            stub->SetOcclusion(0, -2300.0f * v, 0.0f, 1.2f * v);
        }
        else
        {
            stub->SetOcclusion(0, 0.0f, 0.25f, 0.5f);
        }
        UpdateSceneSoundEnvironment(*stub);
        if (tested >= kStubsPerFrame)
            break;
    }
    soundOcclusionCursor = stub;
    return tested;
}
