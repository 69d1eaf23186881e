// The file layer's hooks as the engine installs them at start-up.
#include "game/FilesHooks.h"

#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "files/GlobalFeel.h"
#include "files/InputFile.h"
#include "files/MainFeel.h"
#include "files/RenderingFeel.h"
#include "game/Game.h"
#include "render/MeshDataPool.h"
#include "render/RenderQueue.h"
#include "render/ShaderPackageHooks.h"
#include "scene/BaseObject.h"
#include "scene/ChunkObjectResolver.h"
#include "scene/FSEffectManager.h"
#include "scene/ObjectManager.h"
#include "scene/SceneIterator.h"
#include "scene/SceneLoader.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace fileshooks
{
// Light objects of every kind whose ranges follow the light-correction settings.
constexpr uint32_t kRefreshedTypes = TYPE_LIGHT | TYPE_LIGHT_POINT | TYPE_LIGHT_SPOT;
static_assert(kRefreshedTypes == 0x181);
constexpr int64_t kVerticesPerThousand = 1024;

// The effects pool's vertex count; a settings file may hold any number, so the product is
// formed wide and kept within 32 bits for the pool's own limits to act on.
int32_t EffectsPoolVertices(int32_t thousands, int32_t extraThousands)
{
    const int64_t vertices = (int64_t{thousands} + extraThousands) * kVerticesPerThousand;
    return static_cast<int32_t>(std::clamp<int64_t>(vertices, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

const char* CurrentSceneFolder()
{
    return gSceneLoader.GetCurrentSceneFolder().c_str();
}

const CRenderingFeel::Hooks kRenderingHooks{ApplyRenderingSettings, RenderingSettingsChanged};
} // namespace fileshooks

bool IsGamePlayingForFileAccess()
{
    return gGame.IsPlayingForFileAccess();
}

void ApplyRenderingSettings(CRenderingFeel& feel)
{
    gFrontToBackSort = feel.Front_to_back_sort != 0;
    if (gFSEffectManager.IsInitialised())
    {
        gFSEffectManager.Reinit();
    }
    // In game mode the pool keeps the size the start-up gave it from the final-game budget.
    if (gEngineMode != ENGINE_LOCAL_GAME && gEffectBuffersEnabled)
    {
        if (const CGlobalFeel* globals = gEngineGlobals.GlobalFeel)
        {
            gMeshDataPool.Release();
            gMeshDataPool.Configure(
                fileshooks::EffectsPoolVertices(globals->Thousands_effects_vertices_per_frame,
                                                feel.Extra_thousands_of_vertices_for_effects),
                globals->Maximum_number_of_effects_per_frame);
        }
    }
    // Light ranges depend on the light-correction settings; giving each light its own scale
    // again derives its attenuation anew.
    CSceneIterator walk(CSceneIterator::kWalkAll);
    while (CBaseObject* object = walk.Next())
    {
        if (object->GetType() & fileshooks::kRefreshedTypes)
        {
            CVector3 scale;
            object->GetScale(scale);
            object->SetScale(scale);
        }
    }
}

void RenderingSettingsChanged(CRenderingFeel&, int32_t flag)
{
    if (flag != 0 && gObjectManager != nullptr)
    {
        SceneTerrain().RebuildAllTiles();
    }
}

void InstallFilesHooks()
{
    InstallChunkObjectResolver();
    InstallShaderPackageHooks();
    CRenderingFeel::SetHooks(&fileshooks::kRenderingHooks);
    CMainFeel::SetSceneFolderQuery(fileshooks::CurrentSceneFolder);
    CInputFile::SetRuntimeAccessQuery(IsGamePlayingForFileAccess);
}
