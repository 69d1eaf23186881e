// CBaseCharacterObject: the physics step hooks, player control, the camera's questions,
// targeting and cutscene state of a character.
#include "characters/BaseCharacterObject.h"

#include "characters/CharacterMimicry.h"
#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponAction.h"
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

void CBaseCharacterObject::OnTargettedByPlayer()
{
    gLua.Play(this, "OnTargettedByPlayer");
}

void CBaseCharacterObject::OnNoLongerTargettedByPlayer()
{
    gLua.Play(this, "OnNoLongerTargettedByPlayer");
}

CBaseCharacterObject::CBaseCharacterObject() = default;

CBaseCharacterObject::~CBaseCharacterObject() = default;

CBaseCharacterTemplate* CBaseCharacterObject::GetCharacterTemplate() const
{
    return dynamic_cast<CBaseCharacterTemplate*>(GetTemplate());
}

void CBaseCharacterObject::SetPlayerCharacter(bool player)
{
    (void)player;
}
