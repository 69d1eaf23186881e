// The world's side of scene/NeighbourhoodHost.h: noise heard by the characters near a point,
// the characters and test boxes forgetting a deleted object, and the characters within range
// of a point found through the terrain grid.
#include "world/ObjectNeighbourhood.h"

#include "mesh/SceneCharacter.h"
#include "scene/BaseObject.h"
#include "scene/NeighbourhoodHost.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "world/FreeSpaceMap.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TestBoxObject.h"

#include <cmath>
#include <vector>

namespace
{

// Cells are counted from zero, so the last valid column or row is one less than the number of
// tiles on a side.
constexpr int32_t kLastGridIndex = CTerrain::kTilesPerSide - 1;

// Turns one world coordinate into a column or row, clamped to the grid so that a range reaching
// past the terrain's edge still gives usable loop bounds. With cells of 10 units, 37 gives 3 and
// -5 gives 0.
int32_t GridIndex(float coordinate, float cellSize)
{
    const float cell = coordinate / cellSize;
    // The negated test also catches NaN, which would otherwise reach the integer cast.
    if (!(cell > 0.0f))
        return 0;
    // Compared while still a float: casting a value too large for int32_t is undefined.
    if (cell >= static_cast<float>(kLastGridIndex))
        return kLastGridIndex;
    return static_cast<int32_t>(cell);
}

// Keeps no state of its own. The methods work on the lists of gObjectManager and do nothing while
// there is no manager.
class CNeighbourhoodHost final : public INeighbourhoodHost
{
public:
    // Works in two passes: the first picks the hearers and their weights from the character list,
    // the second calls HearNoise on them. No reaction therefore runs while the list is being
    // walked.
    void SpreadNoise(CBaseObject* source, int32_t kind, const CVector3& point, float radius,
                     bool nearestOnly) const override
    {
        if (gObjectManager == nullptr)
            return;
        const float radius2 = radius * radius;
        std::vector<float> weights;
        std::vector<CBaseObject*> found;
        size_t loudest = 0;
        float loudestWeight = -1.0f;
        for (CSceneCharacter* character = gObjectManager->Characters_first; character;
             character = character->Characters_next)
        {
            if (character == source || character->IsOnPlayerCharactersList || character->IsDead() ||
                character->IsDeaf())
                continue;
            const float dx = character->renderMatrix.m[3][0] - point.x;
            const float dy = character->renderMatrix.m[3][1] - point.y;
            const float dz = character->renderMatrix.m[3][2] - point.z;
            const float d2 = dx * dx + dy * dy + dz * dz;
            // A character exactly at the radius hears nothing. This also keeps a zero radius from
            // reaching the division below.
            if (!(d2 < radius2))
                continue;
            // Falls with the square of the distance: at radius 10, a character 5 away gets 1 -
            // 25/100 = 0.75 and one 8 away gets 0.36.
            const float weight = 1.0f - d2 / radius2;
            // Starting from -1, the first hearer is always taken; among equals the earlier one
            // stays. The index is the size before push_back, which is where this character is
            // about to land.
            if (weight > loudestWeight)
            {
                loudestWeight = weight;
                loudest = found.size();
            }
            found.push_back(character);
            weights.push_back(weight);
        }
        if (found.empty())
            return;

        // Each reaction may run scripts that delete characters or the source: every one of
        // them is held behind a link that clears itself.
        const CObjectSnapshot heard(found);
        CObjectPointer sourceLink;
        sourceLink.Attach(source);
        for (size_t i = 0; i < found.size(); ++i)
        {
            // The index i must mean the same character in found, weights and the snapshot, so
            // silent entries are skipped here and not removed.
            if (nearestOnly && i != loudest)
                continue;
            auto* character = static_cast<CSceneCharacter*>(heard.Get(i));
            if (character == nullptr)
                continue;
            // The source is read from the link for every hearer, so one deleted by an earlier
            // reaction is not passed on as a stale pointer.
            character->HearNoise(kind, point, radius, weights[i], sourceLink.GetTarget(), i == loudest);
        }
    }

    void ForgetObject(CBaseObject* object) const override
    {
        if (gObjectManager == nullptr)
            return;
        for (CSceneCharacter* character = gObjectManager->Characters_first; character;)
        {
            // Read before the call, so that the walk no longer needs this character's own link
            // afterwards.
            CSceneCharacter* next = character->Characters_next;
            if (character != object)
                character->OnObjectDeleted(object);
            character = next;
        }
        // "OnExit" handlers may delete boxes: walk a snapshot of the list. Boxes off the
        // list (sector and disabled boxes) drop the object through its cleared reference.
        CObjectSnapshot boxes;
        for (CTestBoxObject* box = gObjectManager->TestBoxes_first; box; box = box->TestBoxes_next)
            boxes.Add(box);
        boxes.ForEach([object](CBaseObject* box)
                      { static_cast<CTestBoxObject*>(box)->RemoveObjectInside(object); });
    }

    // Appends to found without clearing it, in grid order and not by distance. The grid only
    // narrows the candidates; the distance to each character's GetLOSEnd point decides.
    void CollectCharactersInRange(CBaseObject* from, const CVector3& centre, float range,
                                  bool needLineOfSight,
                                  std::vector<std::pair<CBaseObject*, float>>& found) const override
    {
        if (gObjectManager == nullptr)
            return;
        CTerrain& terrain = SceneTerrain();
        // The world grid files objects by tile squares.
        const float cellSize = terrain.GetTileSize();
        // With tiles of 10 units, a centre at 25 and a range of 12 cover 13 to 37, so cells 1 to 3
        // are visited.
        const int32_t firstColumn = GridIndex((centre.x - range), cellSize);
        const int32_t lastColumn = GridIndex((centre.x + range), cellSize);
        const int32_t firstRow = GridIndex((centre.z - range), cellSize);
        const int32_t lastRow = GridIndex((centre.z + range), cellSize);

        std::vector<CBaseObject*> marked;
        for (int32_t row = firstRow; row <= lastRow; ++row)
        {
            for (int32_t column = firstColumn; column <= lastColumn; ++column)
            {
                CTerrainGridCell* cell = terrain.FindGridCell(column, row);
                if (cell == nullptr)
                    continue;
                for (int32_t i = 0; i < cell->objects.GetCount(); ++i)
                {
                    CBaseObject* object = cell->objects[i];
                    // The temporary list serves as the "already seen" mark, so a character that is
                    // on it before the call is passed over as well.
                    if (object == nullptr || object == from ||
                        (object->GetType() & TYPE_BASE_CHARACTER) == 0 ||
                        gObjectManager->IsOnTemporaryList(object))
                        continue;
                    // A character spanning several cells is seen once.
                    gObjectManager->AddToTemporaryList(object);
                    // Remembered even if the range test then fails: the mark has to be taken off
                    // again in either case.
                    marked.push_back(object);
                    CVector3 end;
                    object->GetLOSEnd(end);
                    const float dx = end.x - centre.x;
                    const float dy = end.y - centre.y;
                    const float dz = end.z - centre.z;
                    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
                    // The distance is tested first, which spares the line of sight query for
                    // characters out of range.
                    if (distance < range &&
                        (!needLineOfSight || SceneFreeSpaceMap().IsLOS(centre, end, 0, from, object)))
                        found.emplace_back(object, distance);
                }
            }
        }
        // Takes off just the marks set by this call. Any left behind would hide those characters
        // from the next search.
        for (CBaseObject* object : marked)
            gObjectManager->RemoveFromTemporaryList(object);
    }
};

// Handed out by address, so it has to have static lifetime.
const CNeighbourhoodHost gNeighbourhoodHost;

} // namespace

void InstallNeighbourhoodHost()
{
    SetNeighbourhoodHost(&gNeighbourhoodHost);
}
