// CTerrainGridCell: one square of the world grid (or the whole-map cell): the objects,
// lights, test boxes, physics bodies and flags whose range covers it, the box around its
// objects and its rectangle (the square widened by one terrain cell, with the height range
// of the square's tile).
#pragma once

#include "core/BoundingBox.h"
#include "core/DynArray.h"

#include <cstdint>

class CBaseObject;
class CLightSource;
class CSector;

class CTerrainGridCell
{
public:
    CTerrainGridCell() = default;
    // A cell that goes takes its lights with it: the version moves on.
    ~CTerrainGridCell();
    CTerrainGridCell(const CTerrainGridCell&) = delete;
    CTerrainGridCell& operator=(const CTerrainGridCell&) = delete;

    // Appends the object, and to bodies, testBoxes and flags as it qualifies; no presence
    // check.
    void AddObject(CBaseObject* object);
    // Removes it from objects and, judged by its present state, from the other lists.
    void RemoveObject(CBaseObject* object);
    void RemovePhysicsBody(CBaseObject* object);
    // The light's position when listed already, else the new count.
    int32_t AddLight(CLightSource* light);
    void RemoveLight(CLightSource* light);
    // Inserts the compiled sectors of this cell's sector boxes into the list, kept sorted
    // by address without duplicates.
    void CollectSectors(CDynArray<CSector*>& list) const;
    // Empties objects, lights, flags and bodies, and testBoxes only when asked.
    void ClearLists(bool alsoTestBoxes);

    // Moves on whenever any cell's light list changes (a light listed or taken out, the
    // lists emptied, a cell gone), so what was read from the lists can be kept while it
    // stays the same. Never wraps in practice (64 bits).
    static uint64_t GetLightListsVersion() { return s_lightListsVersion; }

    CDynArray<CBaseObject*> objects;
    // Changed only through AddLight, RemoveLight and ClearLists, which move the version on.
    CDynArray<CLightSource*> lights;
    CDynArray<CBaseObject*> testBoxes;
    CDynArray<CBaseObject*> bodies;
    CDynArray<CBaseObject*> flags;
    CBoundingBox bounds;
    CBoundingBox rect;
    bool selected = false;

private:
    static inline uint64_t s_lightListsVersion = 0;
};
