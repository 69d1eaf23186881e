// CTerrain: the world grid. Objects, physics bodies, test boxes, flags and lights are
// listed in the cells of the tile squares their boxes or ranges cover; always-visible
// objects and directional lights live in the whole-map cell.
#include "world/Terrain.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/EngineMode.h"
#include "render/SelectionQueries.h"
#include "render/ViewCamera.h"
#include "scene/BaseObject.h"
#include "scene/LightSource.h"
#include "scene/ObjectManager.h"
#include "scene/SceneMainFeel.h"
#include "world/SceneWorld.h"
#include "world/Sector.h"

#include <algorithm>
#include <climits>

namespace terraingridops
{
// Rounds towards zero and saturates, since casting a float that does not fit an int is undefined:
// 3.9 gives 3, -0.5 gives 0, 1e10 gives INT32_MAX. The first test is written negated so that NaN
// enters it too and comes out as 0.
int32_t Truncate(float value)
{
    if (!(value > -2147483648.0f))
        return value != value ? 0 : INT32_MIN;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

// A range is first x, last x, first z, last z, both ends included. -1 in the first slot means "not
// listed", and a first above its last means the box missed the map.
bool Covers(const int32_t range[4])
{
    return range[0] >= 0 && range[0] <= range[1] && range[2] <= range[3];
}

bool InRange(const int32_t range[4], int32_t x, int32_t z)
{
    return range[0] >= 0 && x >= range[0] && x <= range[1] && z >= range[2] && z <= range[3];
}

// Test boxes, paths and flags have no geometry of their own to draw.
bool HasVisibleGeometry(const CBaseObject* object)
{
    return object->HasVisibleGeometry();
}
} // namespace terraingridops

// With a tile size of 10, x from 25 to 47 gives columns 2 to 4. A box beyond the far edge gives a
// first above its last, so loops over the range do nothing. Because of the rounding towards zero,
// a box ending at -5 still reaches column 0, while one ending at -15 gives last -1 and reaches
// none.
void CTerrain::ComputeRange(float minX, float maxX, float minZ, float maxZ, int32_t range[4])
{
    const float ts = gTerrainTileSize;
    range[0] = std::max(0, terraingridops::Truncate(minX / ts));
    range[1] = std::min(kTilesPerSide - 1, terraingridops::Truncate(maxX / ts));
    range[2] = std::max(0, terraingridops::Truncate(minZ / ts));
    range[3] = std::min(kTilesPerSide - 1, terraingridops::Truncate(maxZ / ts));
}

// Cells are made on first demand. The result is null off the map, and also for an absent cell when
// create is false, so callers that do not create must test it.
CTerrainGridCell* CTerrain::GetGridCell(int32_t x, int32_t z, bool create)
{
    if (!IsInMap(x, z))
    {
#ifndef NDEBUG
        ConsolePrint(COLOR_RED, "GetGridCell: square (%d, %d) is off the map", x, z);
#endif
        return nullptr;
    }
    if (!m_cells[x][z] && create)
    {
        const float cs = gTerrainCellSize;
        const float ts = gTerrainTileSize;
        m_cells[x][z] = std::make_unique<CTerrainGridCell>();
        // The rectangle reaches one terrain cell beyond the tile on each side. Its height span
        // starts inverted, minimum above maximum, which marks it as empty until real heights are
        // put in.
        m_cells[x][z]->rect.Set(
            CVector3(static_cast<float>(x) * ts - cs, 64.0f * ts, static_cast<float>(z) * ts - cs),
            CVector3(static_cast<float>(x + 1) * ts + cs, -64.0f * ts, static_cast<float>(z + 1) * ts + cs));
    }
    return m_cells[x][z].get();
}

// A point less than one tile outside the low edge rounds to square 0 and so finds the border cell.
CTerrainGridCell* CTerrain::FindGridCellAtPosition(const CVector3& point) const
{
    return FindGridCell(terraingridops::Truncate(point.x / gTerrainTileSize),
                        terraingridops::Truncate(point.z / gTerrainTileSize));
}

// Brings the whole-map listing in line with the object's visibility, then lists the object in the
// cells under its box; an always-visible object goes through both steps. With create false,
// squares without a cell are passed over.
void CTerrain::AddObjectToGrid(CBaseObject* object, bool create)
{
    if (object->IsAlwaysVisible())
    {
        if (m_wholeMapCell.objects.Find(object) < 0)
            m_wholeMapCell.AddObject(object);
    }
    else
    {
        // Removes all entries of the object, not just the first; the search starts anew each time
        // because RemoveAt changes the positions.
        for (int32_t at = m_wholeMapCell.objects.Find(object); at >= 0;
             at = m_wholeMapCell.objects.Find(object))
            m_wholeMapCell.objects.RemoveAt(at);
    }
    CBoundingBox box;
    object->GetGlobalBB(box);
    int32_t range[4];
    ComputeRange(box.min.x, box.max.x, box.min.z, box.max.z, range);
    for (int32_t x = range[0]; x <= range[1]; ++x)
    {
        for (int32_t z = range[2]; z <= range[3]; ++z)
        {
            if (CTerrainGridCell* cell = GetGridCell(x, z, create))
                cell->AddObject(object);
        }
    }
    // The later update and removal calls find the object's cells through this range. It is stored
    // whole, even where absent cells were passed over.
    std::copy(range, range + 4, object->gridCells);
    if (CSector* sectors = gObjectManager != nullptr ? SceneSectors(*gObjectManager) : nullptr)
        sectors->AddObject(object, true);
}

// Takes one of three ways: an object not yet listed is added, replace takes it out and lists it
// anew, and otherwise just the difference between the old and new ranges is applied. The first two
// list it by the object's own box, the third by the box passed in.
void CTerrain::UpdateObjectInGrid(CBaseObject* object, const CBoundingBox& box, bool replace)
{
    if (object == nullptr)
        return;
    int32_t* held = object->gridCells;
    if (held[0] == -1)
    {
        AddObjectToGrid(object, true);
        // held points into the object, so after AddObjectToGrid this loop already walks the new
        // range.
        if (s_gameInitialised)
        {
            for (int32_t x = held[0]; x <= held[1]; ++x)
                for (int32_t z = held[2]; z <= held[3]; ++z)
                    GrowCellBounds(x, z, box);
        }
        return;
    }
    if (replace)
    {
        // The removal must come before AddObjectToGrid, which overwrites the range that tells
        // where the object was listed.
        if (terraingridops::Covers(held))
        {
            for (int32_t x = held[0]; x <= held[1]; ++x)
                for (int32_t z = held[2]; z <= held[3]; ++z)
                    if (CTerrainGridCell* cell = FindGridCell(x, z))
                        cell->RemoveObject(object);
        }
        AddObjectToGrid(object, false);
        return;
    }
    int32_t range[4];
    ComputeRange(box.min.x, box.max.x, box.min.z, box.max.z, range);
    const int32_t old[4] = {held[0], held[1], held[2], held[3]};
    const bool oldCovers = terraingridops::Covers(old);
    // A member reused between calls to collect the sectors near the old and new places; it has to
    // be emptied before each use.
    m_sectorScratch.RemoveAll();
    // Walks the rectangle around both ranges. With old columns 2 to 4 and new columns 4 to 6, in a
    // row both cover, 2 and 3 lose the object, 4 keeps it and 5 and 6 gain it.
    int32_t firstX = range[0], lastX = range[1], firstZ = range[2], lastZ = range[3];
    if (oldCovers)
    {
        firstX = std::min(firstX, old[0]);
        lastX = std::max(lastX, old[1]);
        firstZ = std::min(firstZ, old[2]);
        lastZ = std::max(lastZ, old[3]);
    }
    // Before the game is initialised every object counts towards the cell bounds; afterwards just
    // those with visible geometry do.
    const bool visible = !s_gameInitialised || terraingridops::HasVisibleGeometry(object);
    for (int32_t x = firstX; x <= lastX; ++x)
    {
        for (int32_t z = firstZ; z <= lastZ; ++z)
        {
            if (CTerrainGridCell* cell = FindGridCell(x, z))
                cell->CollectSectors(m_sectorScratch);
            const bool inNew = terraingridops::InRange(range, x, z);
            const bool inOld = oldCovers && terraingridops::InRange(old, x, z);
            if (inNew && !inOld)
            {
                if (CTerrainGridCell* cell = GetGridCell(x, z, true))
                    cell->AddObject(object);
            }
            else if (inOld && !inNew)
            {
                if (CTerrainGridCell* cell = FindGridCell(x, z))
                    cell->RemoveObject(object);
            }
            // Growing is enough where the object now lies, though a cell it stays in keeps its
            // earlier extent as well. A cell it left has to be recomputed, since merging boxes
            // cannot shrink one; that comes after RemoveObject so that the object no longer
            // counts.
            if (visible && inNew)
                GrowCellBounds(x, z, box);
            else if (visible && inOld)
                UpdateCellBounds(x, z);
        }
    }
    // The new range is stored before the sectors are told of the object, and after the loop that
    // still needed the old one.
    std::copy(range, range + 4, held);
    for (CSector* sector : m_sectorScratch)
        sector->AddObject(object, false);
}

// Can be called again for the same object: the range is -1 after the first call, so the second
// finds no cells to visit.
void CTerrain::RemoveObjectFromGrid(CBaseObject* object)
{
    if (object == nullptr)
        return;
    if (object->IsAlwaysVisible() && m_wholeMapCell.objects.Find(object) >= 0)
        m_wholeMapCell.RemoveObject(object);
    int32_t* held = object->gridCells;
    if (held[0] < 0)
    {
        std::fill(held, held + 4, -1);
        return;
    }
    for (int32_t x = held[0]; x <= std::min(held[1], kTilesPerSide - 1); ++x)
    {
        for (int32_t z = std::max(held[2], 0); z <= std::min(held[3], kTilesPerSide - 1); ++z)
        {
            if (CTerrainGridCell* cell = FindGridCell(x, z))
                cell->RemoveObject(object);
        }
    }
    std::fill(held, held + 4, -1);
}

// Leaves gridCells as it is, because the object itself stays listed. It must therefore run before
// RemoveObjectFromGrid, which resets the range this depends on.
void CTerrain::RemovePhysicsBodyFromGrid(CBaseObject* object)
{
    const int32_t* held = object->gridCells;
    if (held[0] < 0)
        return;
    for (int32_t x = held[0]; x <= std::min(held[1], kTilesPerSide - 1); ++x)
        for (int32_t z = std::max(held[2], 0); z <= std::min(held[3], kTilesPerSide - 1); ++z)
            if (CTerrainGridCell* cell = FindGridCell(x, z))
                cell->RemovePhysicsBody(object);
}

// A directional light reaches everywhere, so it goes into the whole-map cell and its grid range is
// left alone. Other lights cover the square around their position: with a tile size of 10, x 25
// and range 12 span 13 to 37, columns 1 to 3. Height plays no part.
void CTerrain::AddLightToGrid(CLightSource* light)
{
    if (light->IsDirectional())
    {
        m_wholeMapCell.AddLight(light);
        light->inWholeMapCell = true;
        return;
    }
    const float r = light->GetRange();
    int32_t range[4];
    ComputeRange(light->position[0] - r, light->position[0] + r, light->position[2] - r,
                 light->position[2] + r, range);
    // Lights do not create cells, so squares without one are skipped, yet the stored range covers
    // them as well.
    for (int32_t x = range[0]; x <= range[1]; ++x)
        for (int32_t z = range[2]; z <= range[3]; ++z)
            if (CTerrainGridCell* cell = FindGridCell(x, z))
                cell->AddLight(light);
    std::copy(range, range + 4, light->gridRange);
}

void CTerrain::MoveLightInGrid(CLightSource* light)
{
    // A light that changed its kind first leaves where its old kind listed it.
    if (light->IsDirectional())
    {
        // The stored range is the one record of which cells list the light, so they are left
        // before it joins the whole-map cell.
        if (light->gridRange[0] != -1)
            RemoveLightFromCells(light);
        AddLightToGrid(light);
        return;
    }
    if (light->inWholeMapCell)
    {
        m_wholeMapCell.RemoveLight(light);
        light->inWholeMapCell = false;
    }
    // Covers a new light as well as one that has just left the whole-map cell without holding a
    // range.
    if (light->gridRange[0] == -1)
    {
        AddLightToGrid(light);
        return;
    }
    const float r = light->GetRange();
    int32_t range[4];
    ComputeRange(light->position[0] - r, light->position[0] + r, light->position[2] - r,
                 light->position[2] + r, range);
    // old points at the light's own range, so the new range may be copied over it only after the
    // loop.
    const int32_t* old = light->gridRange;
    const bool oldCovers = terraingridops::Covers(old);
    int32_t firstX = range[0], lastX = range[1], firstZ = range[2], lastZ = range[3];
    if (oldCovers)
    {
        firstX = std::min(firstX, old[0]);
        lastX = std::max(lastX, old[1]);
        firstZ = std::min(firstZ, old[2]);
        lastZ = std::max(lastZ, old[3]);
    }
    for (int32_t x = firstX; x <= lastX; ++x)
    {
        for (int32_t z = firstZ; z <= lastZ; ++z)
        {
            CTerrainGridCell* cell = FindGridCell(x, z);
            if (cell == nullptr)
                continue;
            const bool inNew = terraingridops::InRange(range, x, z);
            const bool inOld = oldCovers && terraingridops::InRange(old, x, z);
            // Cells in both ranges are left untouched, so a light that moves within the same
            // squares changes no list.
            if (inNew && !inOld)
                cell->AddLight(light);
            else if (inOld && !inNew)
                cell->RemoveLight(light);
        }
    }
    std::copy(range, range + 4, light->gridRange);
}

// Clears both places a light can be listed in, so the caller need not know its kind.
void CTerrain::RemoveLightFromGrid(CLightSource* light)
{
    if (light->inWholeMapCell)
    {
        m_wholeMapCell.RemoveLight(light);
        light->inWholeMapCell = false;
    }
    RemoveLightFromCells(light);
}

void CTerrain::RemoveLightFromCells(CLightSource* light)
{
    const int32_t* held = light->gridRange;
    if (held[0] >= 0)
    {
        for (int32_t x = held[0]; x <= std::min(held[1], kTilesPerSide - 1); ++x)
            for (int32_t z = std::max(held[2], 0); z <= std::min(held[3], kTilesPerSide - 1); ++z)
                if (CTerrainGridCell* cell = FindGridCell(x, z))
                    cell->RemoveLight(light);
    }
    std::fill(light->gridRange, light->gridRange + 4, -1);
}

// Merges the box into the cell's bounds, then clips x and z to the tile's square; height is not
// clipped. With a tile size of 10, a box from x 15 to 25 adds just 20 to 25 to column 2, and the
// neighbour has to be grown by its own call.
void CTerrain::GrowCellBounds(int32_t x, int32_t z, const CBoundingBox& box)
{
    CTerrainGridCell* cell = FindGridCell(x, z);
    if (cell == nullptr)
        return;
    const float ts = gTerrainTileSize;
    CBoundingBox& b = cell->bounds;
    b.min.x = std::min(b.min.x, box.min.x);
    b.min.y = std::min(b.min.y, box.min.y);
    b.min.z = std::min(b.min.z, box.min.z);
    b.max.x = std::max(b.max.x, box.max.x);
    b.max.y = std::max(b.max.y, box.max.y);
    b.max.z = std::max(b.max.z, box.max.z);
    b.min.x = std::max(b.min.x, static_cast<float>(x) * ts);
    b.min.z = std::max(b.min.z, static_cast<float>(z) * ts);
    b.max.x = std::min(b.max.x, static_cast<float>(x + 1) * ts);
    b.max.z = std::min(b.max.z, static_cast<float>(z + 1) * ts);
}

// Rebuilds the bounds from the objects still listed, which is how they can shrink. They start
// inverted, so the first box replaces them, and a cell with nothing to count stays inverted.
void CTerrain::UpdateCellBounds(int32_t x, int32_t z)
{
    CTerrainGridCell* cell = FindGridCell(x, z);
    if (cell == nullptr)
        return;
    const float far = 64.0f * gTerrainTileSize;
    cell->bounds.Set(CVector3(far, far, far), CVector3(-far, -far, -far));
    for (CBaseObject* object : cell->objects)
    {
        if (s_gameInitialised && !terraingridops::HasVisibleGeometry(object))
            continue;
        CBoundingBox box;
        object->GetGlobalBB(box);
        cell->bounds.Expand(box);
    }
    // Passing the cell its own bounds makes the merge a no-op and leaves just the clipping to the
    // tile's square.
    GrowCellBounds(x, z, cell->bounds);
}

// An existing tile works out its own height bounds. Without one, the cell's height span goes back
// to the inverted, empty state a new cell starts with.
void CTerrain::UpdateTileHeightBounds(int32_t x, int32_t z)
{
    if (CTerrainTile* tile = GetTile(x, z))
    {
        tile->UpdateHeightBounds();
        return;
    }
    if (CTerrainGridCell* cell = FindGridCell(x, z))
    {
        cell->rect.min.y = 64.0f * gTerrainTileSize;
        cell->rect.max.y = -64.0f * gTerrainTileSize;
    }
}

// Works from the object's present box, not from the stored gridCells, so the answer can differ
// from where the object is listed until the grid is updated.
bool CTerrain::IsTileInObjectRange(CBaseObject* object, int32_t x, int32_t z)
{
    CBoundingBox box;
    object->GetGlobalBB(box);
    int32_t range[4];
    ComputeRange(box.min.x, box.max.x, box.min.z, box.max.z, range);
    return terraingridops::InRange(range, x, z);
}

namespace terraingridops
{
// Drawn objects go onto the visible list; enabled ones without geometry onto the
// temporary list.
void OfferForMainPass(CObjectManager& manager, CBaseObject* object, int32_t pass, int32_t flags)
{
    if (HasVisibleGeometry(object))
    {
        if (object->IsVisibleInFrustum(nullptr, pass, flags))
            manager.AddToVisibleList(object);
    }
    else if (!object->IsTotallyDisabled())
    {
        manager.AddToTemporaryList(object);
    }
}
} // namespace terraingridops

// Goes through the whole-map cell, with neither the distance limit nor the layer tests that
// CollectVisibleObjects applies.
void CTerrain::CollectVisibleGlobalObjects(int32_t pass, int32_t flags)
{
    if (gObjectManager == nullptr)
        return;
    for (int32_t i = 0; i < m_wholeMapCell.objects.GetCount(); ++i)
    {
        CBaseObject* object = m_wholeMapCell.objects[i];
        if (!object->IsOnVisibleList)
            terraingridops::OfferForMainPass(*gObjectManager, object, pass, flags);
    }
}

// Passes 11 and 12 look just at the squares around the camera, while other passes scan the whole
// map. Whole cells are dropped first by their bounds, then the objects of the rest are tested one
// by one.
void CTerrain::CollectVisibleObjects(int32_t pass, int32_t flags)
{
    if (gObjectManager == nullptr)
        return;
    CObjectManager& manager = *gObjectManager;
    const bool mainPass = pass == 11 || pass == 12;
    int32_t first[2] = {0, 0};
    int32_t last[2] = {kTilesPerSide - 1, kTilesPerSide - 1};
    if (mainPass)
    {
        // The number of tiles seen on each side of the camera's own: 2 with the camera in column 5
        // gives columns 3 to 7. Without scene settings it is 1, a block of three by three.
        const int32_t n = gCurrentSceneFeel != nullptr ? gCurrentSceneFeel->Visible_terrain_size : 1;
        const CVector3 eye = gViewCamera != nullptr ? gViewCamera->GetPosition() : CVector3(0.0f, 0.0f, 0.0f);
        const int32_t centre[2] = {terraingridops::Truncate(eye.x / gTerrainTileSize),
                                   terraingridops::Truncate(eye.z / gTerrainTileSize)};
        for (int32_t axis = 0; axis < 2; ++axis)
        {
            // The sums are made in 64 bits because Truncate may have returned an extreme int,
            // which adding or subtracting n could overflow. A camera far off the map ends with a
            // first above its last and visits nothing.
            first[axis] = static_cast<int32_t>(std::max<int64_t>(0, int64_t(centre[axis]) - n));
            last[axis] =
                static_cast<int32_t>(std::min<int64_t>(kTilesPerSide - 1, int64_t(centre[axis]) + n));
        }
    }
    const bool gameMode = gEngineMode == ENGINE_LOCAL_GAME;
    const bool selecting = IsSelectionMode();
    for (int32_t x = first[0]; x <= last[0]; ++x)
    {
        for (int32_t z = first[1]; z <= last[1]; ++z)
        {
            const CTerrainGridCell* cell = m_cells[x][z].get();
            // This drops all objects of the cell at once, so an object can be missed if the bounds
            // were not grown to include it.
            if (cell == nullptr || !cell->bounds.IsValid() || !cell->bounds.IsInViewFrustum())
                continue;
            for (int32_t i = 0; i < cell->objects.GetCount(); ++i)
            {
                CBaseObject* object = cell->objects[i];
                // An object covering several squares is met once in each; the flag keeps it from
                // being put on the visible list again.
                if (object->IsOnVisibleList)
                    continue;
                if (mainPass)
                {
                    // In a local game layers do not matter here; otherwise the object's layer must
                    // have flag 2 set.
                    if (gameMode || manager.GetLayerFlag(object->Layer, 2) != 0)
                        terraingridops::OfferForMainPass(manager, object, pass, flags);
                    continue;
                }
                // In the other passes layer flag 0 excludes the object outright, and flag 1 does
                // so just in selection mode. The temporary list is not used here.
                if (manager.GetLayerFlag(object->Layer, 0) != 0 ||
                    (selecting && manager.GetLayerFlag(object->Layer, 1) != 0))
                    continue;
                if (object->IsVisibleInFrustum(nullptr, pass, flags))
                    manager.AddToVisibleList(object);
            }
        }
    }
}

void CTerrain::ClearGridLists()
{
    for (auto& column : m_cells)
    {
        for (auto& cell : column)
        {
            if (!cell)
                continue;
            // The ranges must be reset while the lists still name the objects. With -1 in place,
            // UpdateObjectInGrid lists an object afresh instead of comparing with cells that no
            // longer hold it.
            for (CBaseObject* object : cell->objects)
                std::fill(object->gridCells, object->gridCells + 4, -1);
            cell->ClearLists(true);
        }
    }
}
