// CTerrainTileTemplate: one kind of terrain tile (its textures, editor material, texture
// repeat size and the shaders of single- and dual-layer cells); it makes no objects.
#pragma once

#include "render/HardwareShaderParamPackage.h"
#include "scene/GroupTemplate.h"

#include <cstdint>

class CTerrainTileTemplate : public CGroupTemplate
{
public:
    CTerrainTileTemplate() = default;
    CTerrainTileTemplate(int32_t templateId, const char* name, const char* file)
        : CGroupTemplate(templateId, name, file)
    {
    }
    CTerrainTileTemplate(const CTerrainTileTemplate&) = delete;
    CTerrainTileTemplate& operator=(const CTerrainTileTemplate&) = delete;
    // Frees the names and gives back the textures it holds.
    ~CTerrainTileTemplate() override;

    const char* GetClassName() const override { return "CTerrainTileTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // Reloads the tile and normal-map textures (the normal map only where pixel shaders
    // and shaders in objects are on) and finds the editor material.
    void UpdateProperties() override;
    // With the flag set the terrain rebuilds all its tiles; nothing else (the tiles, not
    // objects, use the template).
    void OnPropertiesChanged(int32_t flag) override;
    const char* GetObjectClassName() const override { return "CTerrainTileTemplate"; }
    // Tiles are painted into the terrain, not placed as objects.
    CBaseObject* NewObject() override { return nullptr; }

    // Terrain cells that paint with this template hold one user each.
    void AddUser() { ++m_users; }
    void RemoveUser() { --m_users; }
    int32_t GetUserCount() const { return m_users; }

    int32_t GetSizeX() const { return Size_x; }
    int32_t GetSizeY() const { return Size_y; }

    char* Texture = nullptr;
    char* Environment_material = nullptr;
    char* Normal_map_texture = nullptr;
    int32_t s_terraintiletemplate_blk1_begin = 0;
    // Cells one texture repeat spans, across (u) and along (v).
    int32_t Size_x = 2;
    int32_t Size_y = 2;
    CHardwareShaderParamPackage Single_texture_shader;
    CHardwareShaderParamPackage Dual_texture_shader;

    // Texture manager indexes of Texture and Normal_map_texture; 0 for none.
    int32_t TileTexture = 0;
    int32_t TileNormalTexture = 0;
    // Index in the editor's material list; 255 for none.
    uint8_t TileMaterial = 0;

private:
    void ReleaseTextures();

    int32_t m_users = 0;
};
