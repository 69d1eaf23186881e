// CTerrainGridCell: the lists of one grid square.
#include "world/TerrainGridCell.h"

#include "scene/BaseObject.h"
#include "world/TestBoxObject.h"

#include <cstdint>

namespace terraingridcell
{
// Keeps the lists of one grid square. An object goes into the general list and, by its physics
// body and type bits, into up to three narrower ones; removal asks the same questions again.
// RemoveEntry serves the removals and ignores an entry that is not listed. Changes to the lights
// also move a version counter shared by all cells, while CollectSectors only reads the test boxes.
template <typename T> void RemoveEntry(CDynArray<T*>& list, T* entry)
{
    const int32_t at = list.Find(entry);
    if (at >= 0)
        list.RemoveAt(at);
}
} // namespace terraingridcell

void CTerrainGridCell::AddObject(CBaseObject* object)
{
    objects.Append(object);
    if (object->HasMainPhysicsBody())
        bodies.Append(object);
    if (object->GetType() & TYPE_TEST_BOX)
        testBoxes.Append(object);
    if (object->GetType() & TYPE_FLAG)
        flags.Append(object);
}

void CTerrainGridCell::RemoveObject(CBaseObject* object)
{
    // One call takes out one entry, so an object appended twice stays listed until it is removed
    // twice.
    terraingridcell::RemoveEntry(objects, object);
    if (object->HasMainPhysicsBody())
        terraingridcell::RemoveEntry(bodies, object);
    if (object->GetType() & TYPE_TEST_BOX)
        terraingridcell::RemoveEntry(testBoxes, object);
    if (object->GetType() & TYPE_FLAG)
        terraingridcell::RemoveEntry(flags, object);
}

void CTerrainGridCell::RemovePhysicsBody(CBaseObject* object)
{
    terraingridcell::RemoveEntry(bodies, object);
}

CTerrainGridCell::~CTerrainGridCell()
{
    ++s_lightListsVersion;
}

int32_t CTerrainGridCell::AddLight(CLightSource* light)
{
    const int32_t at = lights.Find(light);
    if (at >= 0)
        return at;
    lights.Append(light);
    ++s_lightListsVersion;
    return lights.GetCount();
}

void CTerrainGridCell::RemoveLight(CLightSource* light)
{
    terraingridcell::RemoveEntry(lights, light);
    // Moves on even when the light was not listed, which costs a reader a needless refresh but
    // never hides a change.
    ++s_lightListsVersion;
}

void CTerrainGridCell::CollectSectors(CDynArray<CSector*>& list) const
{
    for (CBaseObject* object : testBoxes)
    {
        auto* box = dynamic_cast<CTestBoxObject*>(object);
        // Only sector boxes get a compiled sector.
        if (box == nullptr || box->sector == nullptr)
            continue;
        CSector* sector = box->sector;
        // Compares addresses as integers, since < on pointers to unrelated objects has no
        // guaranteed order. The list must arrive sorted this way, or the halving below misses
        // duplicates.
        const auto less = [](CSector* a, CSector* b)
        { return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b); };
        // The place is found by halving; an address already listed is not inserted again.
        int32_t low = 0;
        // Looking for 20 in 10, 20, 30: middle 1 sets high to 1, middle 0 sets low to 1, and
        // list[1] is 20, so it is skipped.
        int32_t high = list.GetCount();
        while (low < high)
        {
            const int32_t middle = low + (high - low) / 2;
            if (less(list[middle], sector))
                low = middle + 1;
            else
                high = middle;
        }
        if (low < list.GetCount() && list[low] == sector)
            continue;
        list.InsertSorted(sector, less);
    }
}

void CTerrainGridCell::ClearLists(bool alsoTestBoxes)
{
    objects.RemoveAll();
    lights.RemoveAll();
    ++s_lightListsVersion;
    flags.RemoveAll();
    bodies.RemoveAll();
    if (alsoTestBoxes)
        testBoxes.RemoveAll();
}
