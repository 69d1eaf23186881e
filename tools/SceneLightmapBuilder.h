// CSceneLightmapBuilder: the editor's lightmap commands on a loaded scene: compute every
// lightmap, the selected or the missing ones, and pack the images into the scene's
// "lightmaps_texture.pak", which the scene then loads again. Beside it the list of changed
// lightmaps that the selected run and the terrain's selected-tile update fill.
#pragma once

#include "core/DynArray.h"

#include <cstdint>

class CBaseObject;
class CObjectManager;

// One changed lightmap: an object (isObject 1) or a terrain tile (isObject 0, tileX and
// tileZ). The selected-lightmaps command and the terrain's selected-tile update list them
// so that the pack is rewritten for those entries only.
struct LightmapChange
{
    uint8_t isObject = 0;
    CBaseObject* object = nullptr;
    int32_t tileX = 0;
    int32_t tileZ = 0;
};

// The changed lightmaps of the running selected-lightmaps command; empty between commands.
extern CDynArray<LightmapChange> gChangedLightmaps;

// Deletes every file in the loaded scene's "Lightmaps" folder ("." and ".." are passed
// over by name). Nothing, with a logged line, without a loaded scene.
void DeleteSceneLightmaps();

// The commands run on the editor's thread and block it until done; in game mode, or
// without a scene folder, they do nothing.
class CSceneLightmapBuilder
{
public:
    explicit CSceneLightmapBuilder(CObjectManager& scene) : m_scene(scene) {}

    // Computes the lightmap of every plain mesh and every terrain tile, then rebuilds the
    // pack and reloads it.
    void ComputeAllLightmaps();
    // Computes the selected meshes' and terrain tiles' lightmaps, or with missingOnly those
    // whose image file is missing, then rewrites their pack entries and reloads the pack.
    void ComputeSelectedLightmaps(bool missingOnly);
    // Writes "lightmaps_texture.pak": with changes, the listed entries are replaced in the
    // existing pack; with null the pack is rebuilt from every image. Then reloads it.
    void GenerateLightmapsPak(const CDynArray<LightmapChange>* changes);

private:
    CObjectManager& m_scene;
};
