// The makers of the world template classes, registered with the scene at start-up; the
// host through which objects reach the characters and boxes around them; and the
// world's answers to the light records (their grid), the hit marks (the cells a mark is cut
// from) and the mesh objects (their zone records).
#include "world/WorldKinds.h"

#include "mesh/HitMarkList.h"
#include "scene/KindFactories.h"
#include "scene/LightSource.h"
#include "scene/ObjectManager.h"
#include "world/AmbientZoneList.h"
#include "world/CameraTemplate.h"
#include "world/FlagTemplate.h"
#include "world/ObjectNeighbourhood.h"
#include "world/PathTemplate.h"
#include "world/SceneParamsBoxTemplate.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainCellRecord.h"
#include "world/TerrainTile.h"
#include "world/TerrainTileTemplate.h"
#include "world/TestBoxTemplate.h"
#include "world/TestSphereTemplate.h"

#include <cstring>

namespace
{

// The built-in "WallPath" is a path with the wall flag.
void SetUpBuiltInPath(CBaseTemplate& made, const char* builtInName)
{
    if (std::strcmp(builtInName, "WallPath") != 0)
        return;
    if (auto* path = dynamic_cast<CPathTemplate*>(&made))
        path->Wall_path = 1;
}

// The built-in "SectorBox" is a sector box that may join groups; "BattleBox" a battle box.
void SetUpBuiltInTestBox(CBaseTemplate& made, const char* builtInName)
{
    auto* box = dynamic_cast<CTestBoxTemplate*>(&made);
    if (box == nullptr)
        return;
    if (std::strcmp(builtInName, "SectorBox") == 0)
    {
        box->Sector_box = 1;
        box->Group_membership_allowed = 1;
    }
    else if (std::strcmp(builtInName, "BattleBox") == 0)
    {
        box->MakeBattleBoxTemplate();
    }
}

// The light records reach the grid of the scene's terrain; nothing without a scene.
void MoveLightInSceneGrid(CLightSource& light)
{
    if (gObjectManager != nullptr)
        SceneTerrain().MoveLightInGrid(&light);
}

void RemoveLightFromSceneGrid(CLightSource& light)
{
    if (gObjectManager != nullptr)
        SceneTerrain().RemoveLightFromGrid(&light);
}

// The cells a terrain hit mark is cut from.
bool ReadHitMarkTerrainPatch(const CTerrain& terrain, const CVector3& point, HitMarkTerrainPatch& patch)
{
    const float inverseCell = 1.0f / terrain.GetCellSize();
    const auto cx = int32_t(point.x * inverseCell);
    const auto cz = int32_t(point.z * inverseCell);
    for (int32_t i = 0; i < 4; ++i)
    {
        for (int32_t j = 0; j < 4; ++j)
        {
            const CTerrainPoint p = terrain.GetVertexPosition(cx - 1 + i, cz - 1 + j);
            patch.vertices[i][j] = CVector3(p.x, p.y, p.z);
        }
    }
    for (int32_t i = 0; i < 3; ++i)
    {
        for (int32_t j = 0; j < 3; ++j)
        {
            const CTerrainCellRecord* cell = terrain.GetCellRecord(cx - 1 + i, cz - 1 + j);
            HitMarkTerrainPatch::Cell& out = patch.cells[i][j];
            out.present = cell != nullptr;
            if (cell == nullptr)
                continue;
            out.diagonal = cell->IsDiagonal();
            out.hideFirst = (cell->flags & CTerrainCellRecord::FLAG_HIDE_FIRST) != 0;
            out.hideSecond = (cell->flags & CTerrainCellRecord::FLAG_HIDE_SECOND) != 0;
        }
    }
    return true;
}

} // namespace

void RegisterWorldKinds()
{
    InstallNeighbourhoodHost();
    CHitMarkList::SetTerrainPatchReader(&ReadHitMarkTerrainPatch);
    CMeshObject::SetZonesMaker(&CAmbientZoneList::Make);
    CLightSource::GridHooks grid;
    grid.move = &MoveLightInSceneGrid;
    grid.remove = &RemoveLightFromSceneGrid;
    CLightSource::SetGridHooks(grid);
    RegisterTemplateMaker(0x20, &MakeTemplateOfClass<CTerrainTileTemplate>);
    RegisterTemplateMaker(0x200, &MakeTemplateOfClass<CTestBoxTemplate>, &SetUpBuiltInTestBox);
    RegisterTemplateMaker(0x600, &MakeTemplateOfClass<CTestSphereTemplate>);
    RegisterTemplateMaker(0x800, &MakeTemplateOfClass<CFlagTemplate>);
    RegisterTemplateMaker(0x4000, &MakeTemplateOfClass<CPathTemplate>, &SetUpBuiltInPath);
    RegisterTemplateMaker(0x8000, &MakeTemplateOfClass<CCameraTemplate>);
    RegisterTemplateMaker(0x20000200, &MakeTemplateOfClass<CSceneParamsBoxTemplate>);
    RegisterSceneWorld();
}
