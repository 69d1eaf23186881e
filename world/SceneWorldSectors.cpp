// CSceneWorld: what the object manager asks of the scene's test boxes, paths and sectors:
// the selection filter's box test, the nearest path, compiling the sectors from the sector
// boxes, and the frame's walk through the camera's sector and its portal view.
#include "world/SceneWorld.h"

#include "core/Console.h"
#include "core/LoadingProgress.h"
#include "core/Matrix.h"
#include "scene/BaseObject.h"
#include "scene/Camera.h"
#include "world/PathObject.h"
#include "world/Sector.h"
#include "world/TerrainTile.h"
#include "world/TestBoxObject.h"

bool CSceneWorld::IsTestBox(const CBaseObject& object, bool& sectorBox) const
{
    const auto* box = dynamic_cast<const CTestBoxObject*>(&object);
    if (!box)
        return false;
    sectorBox = box->Sector_box != 0;
    return true;
}

CPathObject* CSceneWorld::FindNearestPath(const CObjectManager& manager, const CBaseObject& object,
                                          const char* classExpression) const
{
    const Vector& origin = object.renderMatrix[3];
    const CVector3 position(origin.x, origin.y, origin.z);
    CPathObject* nearest = nullptr;
    float nearestDistance = 0.0f;
    for (CPathObject* path = manager.Paths_first; path; path = path->Paths_next)
    {
        if (!path->TestClass(classExpression))
            continue;
        const float distance = path->Distance(position);
        if (!nearest || distance < nearestDistance)
        {
            nearest = path;
            nearestDistance = distance;
        }
    }
    return nearest;
}

void CSceneWorld::BuildSectors(CObjectManager& manager, bool withLists)
{
    m_sectors.reset();
    int32_t count = 0;
    for (CTestBoxObject* box = manager.SectorBoxes_first; box; box = box->SectorBoxes_next)
    {
        box->sector = nullptr;
        box->overlapMark = 0;
        ++count;
    }
    gLoadingProgress.StartBlock(LoadingBlock::BUILD_SECTORS, count);
    for (CTestBoxObject* box = manager.SectorBoxes_first; box; box = box->SectorBoxes_next)
    {
        gLoadingProgress.NextBlockElement(-1);
        auto sector = std::make_unique<CSector>(box, withLists);
        if (!m_sectors)
        {
            m_sectors = std::move(sector);
            continue;
        }
        try
        {
            CSector::LinkSectors(m_sectors.get(), std::move(sector));
        }
        catch (const CSectorException&)
        {
            m_sectors.reset();
            ConsolePrint(COLOR_RED, "Error compiling sectors");
            ConsolePrint(COLOR_RED, "Detected overlapping sectors (%s)", box->Name);
            return;
        }
    }
}

void CSceneWorld::DeleteSectors()
{
    m_sectors.reset();
}

bool CSceneWorld::CollectVisibleInSectors(int32_t pass, int32_t flags)
{
    // Only the main view passes look through portals; the other passes and a camera
    // outside every sector let the terrain grid decide what is seen.
    if ((pass != 11 && pass != 12) || !m_sectors || !gCurrentCamera || !gCurrentCamera->UsesSectorBox())
        return false;
    CSector* start = CSector::FindSectorAt(m_sectors.get(), gCurrentCamera->GetPosition());
    if (!start)
        return false;
    m_sectorTiles.RemoveAll();
    CSector::CollectVisible(start, pass, flags, m_sectorTiles);
    return true;
}

void CSceneWorld::RenderSectorTiles(int32_t pass)
{
    for (CTerrainTile* tile : m_sectorTiles)
        tile->Render(pass);
    m_sectorTiles.RemoveAll();
}

void CSceneWorld::DrawSectorPortals()
{
    if (m_sectors)
        CSector::DrawPortals(m_sectors.get());
}
