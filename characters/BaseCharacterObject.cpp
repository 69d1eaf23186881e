// CBaseCharacterObject: a character leaves the manager's character lists when it dies.
#include "characters/BaseCharacterObject.h"

#include "core/BoundingBox.h"
#include "core/DynArray.h"
#include "mesh/PhysicsDoll.h"
#include "movement/MovementController.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "sound/SoundStub.h"
#include "world/DeferredScriptCalls.h"
#include "world/PhysicsWorld.h"

namespace basecharacter
{
// The character whose step the physics world runs with script calls deferred.
CObjectPointer gControlled;
} // namespace basecharacter

CBaseCharacterObject::CBaseCharacterObject()
{
    typeBits |= TYPE_BASE_CHARACTER;
}

CBaseCharacterObject::~CBaseCharacterObject()
{
    if (gObjectManager)
    {
        gObjectManager->RemoveFromPlayerCharactersList(this);
        gObjectManager->RemoveFromCharactersList(this);
    }
}

void CBaseCharacterObject::HearNoise(int32_t, const CVector3&, float, float, CBaseObject*, bool)
{
    // The base character has no perception; the AI classes react.
}

void CBaseCharacterObject::OnObjectDeleted(CBaseObject*)
{
    // The base character keeps no references to other objects; its classes drop theirs.
}

void CBaseCharacterObject::RenumberPlayerLinks(CBaseObject* oldObject, CBaseObject* newObject)
{
    CBaseCharacterObject* replacement = newObject && (newObject->GetType() & TYPE_BASE_CHARACTER)
                                            ? static_cast<CBaseCharacterObject*>(newObject)
                                            : nullptr;
    if (PlayerCharacters_prev == oldObject)
        PlayerCharacters_prev = replacement;
    if (PlayerCharacters_next == oldObject)
        PlayerCharacters_next = replacement;
    if (gObjectManager)
    {
        if (gObjectManager->PlayerCharacters_first == oldObject)
            gObjectManager->PlayerCharacters_first = replacement;
        if (gObjectManager->PlayerCharacters_last == oldObject)
            gObjectManager->PlayerCharacters_last = replacement;
    }
}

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
        for (CBaseCharacterObject* character = gObjectManager->Characters_first; character;)
        {
            CBaseCharacterObject* next = character->Characters_next;
            character->PostPhysicsStep(anotherStepFollows);
            character = next;
        }
    };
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
