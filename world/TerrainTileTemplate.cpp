// CTerrainTileTemplate: defaults, the textures it holds and its editor material.
#include "world/TerrainTileTemplate.h"

#include "core/EngineGlobals.h"
#include "files/MaterialList.h"
#include "files/PropertyDescriptor.h"
#include "files/RenderingFeel.h"
#include "files/SchemaRegistry.h"
#include "render/HardwareShaderManager.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "world/SceneWorld.h"

namespace
{
// Material slots live in a uint8_t, so 255 doubles as the mark for none and the highest usable
// list index is 254.
constexpr uint8_t kNoMaterial = 255;

// Registers, loads and binds a texture once; 0 when there is no name or no manager.
int32_t LoadBound(const char* name)
{
    // A null name, an empty name and an absent manager all give 0, so callers can store the result
    // without a check.
    if (name == nullptr || name[0] == '\0' || gTextureManager == nullptr)
        return 0;
    const int32_t id = gTextureManager->RegisterTexture(name, 0);
    if (id <= 0)
        return 0;
    // Tiles repeat and are seen from far away: clamping, filtering and mip-maps hold
    // whatever option words the name carries, so they are set after registration.
    if (CTexture* entry = gTextureManager->GetTexture(id))
        entry->ChangeOptions(TEXTURE_OPTION_CLAMP_X | TEXTURE_OPTION_CLAMP_Y | TEXTURE_OPTION_FILTER |
                                 TEXTURE_OPTION_MIPMAPS,
                             0);
    // The load hands back an index of its own, and from here on that one, not id, is bound,
    // returned and later released.
    const int32_t loaded = gTextureManager->LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
    if (loaded != 0)
        if (CTexture* texture = gTextureManager->GetTexture(loaded))
            texture->Bind(false);
    return loaded > 0 ? loaded : 0;
}

// Undoes LoadBound by unbinding before unloading. The index is passed by reference and zeroed, so
// a second call does nothing.
void ReleaseTexture(int32_t& id)
{
    if (id != 0 && gTextureManager != nullptr)
    {
        gTextureManager->UnbindTextureIndex(id);
        gTextureManager->UnloadTextureIndex(id, false);
    }
    id = 0;
}
} // namespace

CTerrainTileTemplate::~CTerrainTileTemplate()
{
    ReleaseTextures();
    CTextProperty::FreeText(Texture);
    CTextProperty::FreeText(Environment_material);
    CTextProperty::FreeText(Normal_map_texture);
}

const CPropertyList* CTerrainTileTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CTerrainTileTemplate);
}

void CTerrainTileTemplate::SetDefaults()
{
    CGroupTemplate::SetDefaults();
    Type |= TYPE_TERRAIN_TILE;
    Wireframe_color[0] = 1.0f;
    Wireframe_color[1] = 0.0f;
    Wireframe_color[2] = 0.0f;
    Wireframe_color[3] = 1.0f;
    CTextProperty::FreeText(Texture);
    CTextProperty::FreeText(Environment_material);
    CTextProperty::FreeText(Normal_map_texture);
    Size_x = 2;
    Size_y = 2;
    ReleaseTextures();
    // Zero holds only until UpdateProperties runs, which sets either a found index or 255.
    TileMaterial = 0;
}

void CTerrainTileTemplate::ReleaseTextures()
{
    ReleaseTexture(TileTexture);
    ReleaseTexture(TileNormalTexture);
}

void CTerrainTileTemplate::UpdateProperties()
{
    CGroupTemplate::UpdateProperties();
    // The old indexes must be given back before they are overwritten, or nothing could release
    // them any more. This also leaves TileNormalTexture at 0 when shaders are off.
    ReleaseTextures();
    TileTexture = LoadBound(Texture);
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    // Without rendering settings only the shader manager decides; with them, both must agree.
    const bool shaders = gHardwareShaderManager.PixelShadersEnabled() &&
                         (rendering == nullptr || rendering->Enable_shaders_in_objects != 0);
    if (shaders)
        TileNormalTexture = LoadBound(Normal_map_texture);
    TileMaterial = kNoMaterial;
    if (Environment_material != nullptr)
    {
        const int32_t index = gMaterialList.FindIndex(Environment_material);
        // A missing name gives a negative index and keeps 255. An index of 255 or more is refused
        // too, because the cast would wrap it: 256 would become 0.
        if (index >= 0 && index < kNoMaterial)
            TileMaterial = static_cast<uint8_t>(index);
    }
}

void CTerrainTileTemplate::OnPropertiesChanged(int32_t flag)
{
    // The rebuild goes through the scene's terrain, so it is skipped while no object manager
    // exists.
    if (flag != 0 && gObjectManager != nullptr)
        SceneTerrain().RebuildAllTiles();
}
