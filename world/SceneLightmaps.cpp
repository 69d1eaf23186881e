// The object page and terrain tile lightmaps, and the making of their device textures from
// the scene's lightmap pack.
#include "world/SceneLightmaps.h"

#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "world/LightmapsPak.h"

#include <cstdio>

// Whichever lookup is used, one that finds nothing ends in the same call to the texture manager
// with a default image. byKeys selects the lookup, not the texture: an object page passed with
// byKeys on, or a terrain tile with it off, fails its cast and finds no block.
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
        // A page without an object has no id to search by, so it goes on without a block.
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

// --- Terrain tile lightmap file and computation ---
std::string CTerrainLightmapTexture::GetFileName(const char* folder) const
{
    char name[64];
    // Two digits are a minimum: tile 3, 12 gives "\terrain.03.12.tga", tile 100, 5 gives
    // "\terrain.100.05.tga".
    std::snprintf(name, sizeof(name), "\\terrain.%02d.%02d.tga", m_tileX, m_tileZ);
    return std::string(folder != nullptr ? folder : "") + name;
}

void CTerrainLightmapTexture::ComputeLightmap(int32_t size)
{
    m_computedSize = size;
}
// --- end terrain tile lightmap ---
