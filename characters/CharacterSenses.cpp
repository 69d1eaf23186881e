// CBaseCharacterObject: the eyes and centre of a character, what it sees, what lies within
// its action ranges, the noise it makes and how it reacts to hits.
#include "characters/BaseCharacterObject.h"

#include "core/EngineGlobals.h"
#include "files/GlobalFeel.h"
#include "scene/BaseCharacterTemplate.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <algorithm>
#include <unordered_set>

// ---- Targeting ----------------------------------------------------------------------------

namespace basecharacter
{
// The grid square holding a coordinate, kept inside the grid.
int32_t GridIndex(float coordinate, float cellSize)
{
    const float cell = coordinate / cellSize;
    if (!(cell > 0.0f))
        return 0;
    if (cell >= static_cast<float>(CTerrain::kTilesPerSide - 1))
        return CTerrain::kTilesPerSide - 1;
    return static_cast<int32_t>(cell);
}

// Whether an object near the character counts for its actions of kind 0: a colliding mesh
// that is a character, usable or noticeable, or targetable or noticeable by its template.
bool CountsForActions(const CBaseObject& object)
{
    if ((object.GetType() & TYPE_MESH) == 0 || (object.flagByte1 & OBJFLAG1_COLLISION_ENABLED) == 0)
        return false;
    if ((object.GetType() & TYPE_BASE_CHARACTER) != 0 ||
        (object.flagByte2 & (OBJFLAG2_NOTICEABLE | OBJFLAG2_USABLE)) != 0)
        return true;
    const CBaseTemplate* objectTemplate = object.GetTemplate();
    return objectTemplate != nullptr &&
           (objectTemplate->Object_targetable != 0 || objectTemplate->Object_noticable != 0);
}
} // namespace basecharacter

float CBaseCharacterObject::GetActionRange(int32_t kind)
{
    const auto* characterTemplate = dynamic_cast<const CBaseCharacterTemplate*>(GetTemplate());
    switch (kind)
    {
    case 0:
    {
        const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
        const float early = globals != nullptr ? globals->Character_early_collision_radius : 30.0f;
        return std::max(early, characterTemplate != nullptr ? characterTemplate->Action_range_0 : 0.0f);
    }
    case 1:
        return characterTemplate != nullptr ? characterTemplate->Action_range_1 : 0.0f;
    case 2:
        return characterTemplate != nullptr ? characterTemplate->Visibility_range : 0.0f;
    default:
        return 0.0f;
    }
}

// The world grid's squares within range of the character's box centre. The system keeps no
// physics bodies, so kind 0 looks at the squares' objects.
int32_t CBaseCharacterObject::FillActionSphereList(int32_t kind, float range)
{
    ActionSphereList.clear();
    if (gObjectManager == nullptr || !(range > 0.0f))
        return 0;
    CVector3 centre;
    GetGlobalCenter(centre);
    CTerrain& terrain = gObjectManager->terrain;
    const float cellSize = terrain.GetTileSize();
    const int32_t firstColumn = basecharacter::GridIndex(centre.x - range, cellSize);
    const int32_t lastColumn = basecharacter::GridIndex(centre.x + range, cellSize);
    const int32_t firstRow = basecharacter::GridIndex(centre.z - range, cellSize);
    const int32_t lastRow = basecharacter::GridIndex(centre.z + range, cellSize);
    std::unordered_set<const CBaseObject*> seen;
    for (int32_t row = firstRow; row <= lastRow; ++row)
    {
        for (int32_t column = firstColumn; column <= lastColumn; ++column)
        {
            const CTerrainGridCell* cell = terrain.FindGridCell(column, row);
            if (cell == nullptr)
                continue;
            for (int32_t i = 0; i < cell->objects.GetCount(); ++i)
            {
                CBaseObject* object = cell->objects[i];
                if (object == nullptr || object == this || !seen.insert(object).second)
                    continue;
                const bool counts = kind == 0   ? basecharacter::CountsForActions(*object)
                                    : kind == 1 ? (object->GetType() & TYPE_ITEM) != 0 &&
                                                      object->belongsTo != nullptr &&
                                                      (object->belongsTo->GetType() & TYPE_SCENE) != 0
                                                : false;
                if (!counts)
                    continue;
                CVector3 at;
                object->GetGlobalCenter(at);
                if ((at - centre).length() < range)
                    ActionSphereList.push_back(object);
            }
        }
    }
    return static_cast<int32_t>(ActionSphereList.size());
}

CBaseObject* CBaseCharacterObject::GetObjectFromActionShere(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= ActionSphereList.size())
        return nullptr;
    return ActionSphereList[static_cast<size_t>(index)];
}
