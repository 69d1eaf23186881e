// The object page and terrain tile lightmaps: their files, sizes and boxes, and the making
// of their device textures from the scene's lightmap pack.
#include "mesh/ObjectLightmapTexture.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "files/MainFeel.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "world/LightmapsPak.h"
#include "world/SceneWorld.h"
#include "world/TerrainGridCell.h"
#include "world/TerrainTile.h"

#include <cstdio>

void CreateLightmapTexture(CTextureManager& textures, CLightmapTexture& lightmap, const CLightmapsPak& pack,
                           bool compressed, bool byKeys)
{
    const LightmapsPakEntry* entry = nullptr;
    if (byKeys)
    {
        if (const auto* tile = dynamic_cast<const CTerrainLightmapTexture*>(&lightmap))
            entry = pack.FindTerrainEntry(tile->GetTileX(), tile->GetTileZ());
    }
    else if (const auto* page = dynamic_cast<const CObjectLightmapTexture*>(&lightmap))
    {
        if (page->GetObject() != nullptr)
            entry = pack.FindObjectEntry(page->GetObject()->GetID(), page->GetPageIndex());
    }
    LightmapImage image;
    if (entry != nullptr)
    {
        image.width = entry->width;
        image.height = entry->height;
        image.compressionKind = entry->compressionKind;
        image.dataSize = entry->dataSize;
        image.data = pack.GetEntryData(*entry);
    }
    textures.CreateLightmapTexture(lightmap, image, compressed);
}

// --- File names -----------------------------------------------------------------------------

bool GetObjectLightmapFileName(const CBaseObject* object, int32_t pageIndex, std::string& path)
{
    path.clear();
    const char* folder = CMainFeel::GetSceneLightmapsDirectory();
    if (folder == nullptr || object == nullptr)
        return false;
    // The object's name becomes a file name: one that would leave the folder is refused.
    if (!IsPlainLightmapName(object->Name))
    {
        ConsolePrint(COLOR_RED, "Lightmap of object '%s' skipped: its name is not a plain file name",
                     object->Name);
        return false;
    }
    char name[128];
    if (pageIndex == 0)
        std::snprintf(name, sizeof(name), "\\%s.tga", object->Name);
    else
        std::snprintf(name, sizeof(name), "\\%s__%d.tga", object->Name, pageIndex);
    path = std::string(folder) + name;
    return true;
}

bool GetTerrainLightmapFileName(int32_t tileX, int32_t tileZ, std::string& path)
{
    path.clear();
    const char* folder = CMainFeel::GetSceneLightmapsDirectory();
    if (folder == nullptr)
        return false;
    char name[64];
    std::snprintf(name, sizeof(name), "\\terrain.%02d.%02d.tga", tileX, tileZ);
    path = std::string(folder) + name;
    return true;
}

// --- Object pages ---------------------------------------------------------------------------

bool CObjectLightmapTexture::GetFileName(std::string& path) const
{
    return GetObjectLightmapFileName(m_object, m_pageIndex, path);
}

void CObjectLightmapTexture::GetWorldBoundingBox(CBoundingBox& box) const
{
    box = CBoundingBox();
    if (m_object != nullptr)
        m_object->GetGlobalBoundingBox(box);
}

// --- Object lightmap computation hook -------------------------------------------------------

namespace
{
CObjectLightmapTexture::ComputeHook gObjectLightmapComputeHook = nullptr;
}

void CObjectLightmapTexture::SetComputeHook(ComputeHook hook)
{
    gObjectLightmapComputeHook = hook;
}

CObjectLightmapTexture::ComputeHook CObjectLightmapTexture::GetComputeHook()
{
    return gObjectLightmapComputeHook;
}

// --- Terrain tiles --------------------------------------------------------------------------

bool CTerrainLightmapTexture::GetFileName(std::string& path) const
{
    return GetTerrainLightmapFileName(m_tileX, m_tileZ, path);
}

int32_t CTerrainLightmapTexture::GetWidth() const
{
    return CTerrainTile::GetSurfaceLightmapSize();
}

void CTerrainLightmapTexture::GetWorldBoundingBox(CBoundingBox& box) const
{
    box = CBoundingBox();
    const CTerrainTile* tile = gObjectManager != nullptr ? SceneTerrain().GetTile(m_tileX, m_tileZ) : nullptr;
    if (tile != nullptr && tile->GetGridCell() != nullptr)
        box = tile->GetGridCell()->rect;
}
