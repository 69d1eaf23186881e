// CTerrainTileTemplate: one kind of terrain tile; it makes no objects.
#pragma once

#include "scene/GroupTemplate.h"

class CTerrainTileTemplate : public CGroupTemplate
{
public:
    CTerrainTileTemplate() = default;
    CTerrainTileTemplate(int32_t templateId, const char* name, const char* file)
        : CGroupTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CTerrainTileTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    const char* GetObjectClassName() const override { return "CTerrainTileTemplate"; }

    // Terrain cells that paint with this template hold one user each.
    void AddUser() { ++m_users; }
    void RemoveUser() { --m_users; }
    int32_t GetUserCount() const { return m_users; }

    // Cells one texture repeat spans, across (u) and along (v).
    int32_t Size_x = 1;
    int32_t Size_y = 1;

private:
    int32_t m_users = 0;
};
