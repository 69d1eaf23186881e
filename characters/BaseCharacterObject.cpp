// CBaseCharacterObject: the physics step hooks, player control, the camera's questions,
// targeting and cutscene state of a character.
#include "characters/BaseCharacterObject.h"

#include "characters/WeaponObject.h"
#include "core/BoundingBox.h"
#include "core/DynArray.h"
#include "core/EngineGlobals.h"
#include "files/GlobalFeel.h"
#include "mesh/PhysicsDoll.h"
#include "movement/MovementController.h"
#include "scene/BaseCharacterTemplate.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scenesound/ObjectSoundStub.h"
#include "script/LuaSystem.h"
#include "world/DeferredScriptCalls.h"
#include "world/PhysicsWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TestBoxObject.h"

#include <algorithm>
#include <unordered_set>

namespace basecharacter
{
// The character whose step the physics world runs with script calls deferred.
CObjectPointer gControlled;
} // namespace basecharacter

void CBaseCharacterObject::InstallStepHooks(CBaseCharacterObject* controlled)
{
    basecharacter::gControlled.Detach();
    basecharacter::gControlled.Attach(controlled);
    CPhysicsWorld::StepHooks hooks;
    hooks.controlledCharacter = []
    {
        if (auto* character = dynamic_cast<CBaseCharacterObject*>(basecharacter::gControlled.GetTarget()))
            character->PhysicsStep();
    };
    hooks.characters = [](bool anotherStepFollows)
    {
        if (!gObjectManager)
            return;
        for (CSceneCharacter* character = gObjectManager->Characters_first; character;)
        {
            CSceneCharacter* next = character->Characters_next;
            AsBaseCharacter(character)->PostPhysicsStep(anotherStepFollows);
            character = next;
        }
    };
    hooks.testBoxes = [] { CTestBoxObject::RunOccupantPass(); };
    gPhysicsWorld.SetStepHooks(std::move(hooks));
}

void CBaseCharacterObject::RaiseHitGround(float height)
{
    gDeferredScriptCalls.CallObjectMethodInt(this, "OnHitGround", height);
}

int32_t CBaseCharacterObject::SetSurfaceMaterial(int32_t material, const int32_t* soundMaterials,
                                                 int32_t tableSize)
{
    int32_t value = -1;
    if (material != 255 && material >= 0 && material < tableSize)
        value = soundMaterials && soundMaterials[material] >= 0 ? soundMaterials[material] : material;
    if (soundStub)
        soundStub->Material.store(value);
    return value;
}

void CBaseCharacterObject::ControlPlayerMovement(const CVector3& direction, float, float, int32_t flags)
{
    // Only a player character takes the player's input.
    if (!IsOnPlayerCharactersList)
        return;
    DesiredMovement = direction;
    MovementInputFlags = flags;
    if (CurrentMovementController != nullptr)
        CurrentMovementController->desiredMove = direction;
}

void CBaseCharacterObject::ControlPlayerAction(int32_t code)
{
    // The block action takes no other action input while it runs.
    if (TestMovementCtrl(MOVEMENT_BLOCK_ACTION))
        return;
    ActionInput = code;
}

bool CBaseCharacterObject::TestMovementCtrl(int32_t kind) const
{
    return CurrentMovementController != nullptr && CurrentMovementController->id == kind;
}

CVector3 CBaseCharacterObject::GetCameraTargetPoint()
{
    CVector3 point(renderMatrix.m[3][0], renderMatrix.m[3][1], renderMatrix.m[3][2]);
    if (physicsDoll != nullptr && physicsDoll->IsActive())
    {
        CBoundingBox box;
        GetMyBoundingBox(box);
        // Points are row vectors: rotated by the matrix, then moved by its fourth row.
        Vector centre(box.GetCenter(), 1.0f);
        centre.PreMul3(renderMatrix);
        point = CVector3(centre.x + renderMatrix.m[3][0], centre.y + renderMatrix.m[3][1],
                         centre.z + renderMatrix.m[3][2]);
    }
    point.y += 20.0f;
    return point;
}

void CBaseCharacterObject::GetObjectsInRadius(float, CDynArray<void*>& out)
{
    CDynArray<CBaseObject*> hierarchy;
    CollectHierarchy(hierarchy, true);
    for (CBaseObject* object : hierarchy)
        out.Append(object);
}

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

CWeaponObject* CBaseCharacterObject::GetCurrentWeapon() const
{
    return dynamic_cast<CWeaponObject*>(CurrentWeapon.GetTarget());
}

void CBaseCharacterObject::SetCurrentWeapon(CWeaponObject* weapon)
{
    CurrentWeapon.Detach();
    CurrentWeapon.Attach(weapon);
}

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

void CBaseCharacterObject::OnTargettedByPlayer()
{
    gLua.Play(this, "OnTargettedByPlayer");
}

void CBaseCharacterObject::OnNoLongerTargettedByPlayer()
{
    gLua.Play(this, "OnNoLongerTargettedByPlayer");
}

void CBaseCharacterObject::RememberCutsceneStart()
{
    GetPositionCopy(CutsceneStartPosition);
    GetRotationCopy(CutsceneStartRotation);
}

void CBaseCharacterObject::OnCutsceneBegin()
{
    gLua.Play(this, "OnCutsceneBegin");
}

void CBaseCharacterObject::OnCutsceneEnd()
{
    // The player comes back fully visible, whatever the cutscene's camera faded.
    if (IsPlayerCharacter())
        BlendObject(0.0f, 0.0f, BLEND_FLAG_DOWNTREE, 0xFFFFFFFFu);
    gLua.Play(this, "OnCutsceneEnd");
}
