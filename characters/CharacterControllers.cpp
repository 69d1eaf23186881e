// CBaseCharacterObject: the player character's movement controllers and weapon actions, its
// hooks into the physics step and the contacts the physics world reports.
#include "characters/BaseCharacterObject.h"

#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/GameRunHost.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "scene/PhysicsDoll.h"
#include "world/PhysicsWorld.h"
#include "world/TestBoxObject.h"

#include <algorithm>

namespace
{
// The controller list grows like the engine's growable arrays: it doubles (from 2) when it
// is full or more than 90 % used.
void ReserveForAppend(std::vector<std::unique_ptr<CMovementController>>& list)
{
    const size_t capacity = list.capacity();
    if (list.size() >= capacity || list.size() * 10 > capacity * 9)
        list.reserve(capacity == 0 ? 2 : capacity * 2);
}

template <typename Kind> std::unique_ptr<CMovementController> Make(CBaseCharacterObject* owner)
{
    return std::make_unique<Kind>(owner);
}

bool ById(const std::unique_ptr<CMovementController>& a, const std::unique_ptr<CMovementController>& b)
{
    return a->id < b->id;
}
} // namespace

void CBaseCharacterObject::CreateMovementControllers()
{
    if (!IsOnPlayerCharactersList)
        return;
    // One controller per kind: the ones of an earlier start that no game stop deleted go.
    CurrentMovementController = nullptr;
    MovementControllers.clear();
    // Made in this order; each makes the character the owner of the shared movement state.
    // The flag is the weapon-input flag ("own": the kind's own value).
    struct Entry
    {
        std::unique_ptr<CMovementController> (*make)(CBaseCharacterObject*);
        int8_t weaponInput; // 1 yes, 0 no, -1 own
    };
    const Entry order[] = {
        {&Make<CRunController>, 1},
        {&Make<CWalkController>, 1},
        {&Make<CSneakController>, -1},
        {&Make<CJumpRunController>, 1},
        {&Make<CJumpWalkController>, 1},
        {&Make<CLadderController>, 0},
        {&Make<CWallWalkController>, 1},
        {&Make<CPlayerBlockController>, 0},
        {&Make<CMoveToPointController>, 0},
        {&Make<CLadderJumpController>, 0},
        {&Make<CRollController>, 0},
        {&Make<CBlockController>, 0},
        {&Make<CSilentKillController>, 0},
        {&Make<CLeanController>, 1},
        {&Make<CTakeHealthController>, 0},
        {&Make<CGhostRunController>, 1},
        {&Make<CEnergyAbsorbeController>, 1},
        {&Make<CPlaceObjectController>, 0},
        {&Make<CPlaceObjectLowController>, 0},
        {&Make<CFenceController>, 0},
        {&Make<CFenceJumpController>, 0},
        {&Make<CTeleportController>, 1},
        {&Make<CPlayerTeleportController>, 0},
        {&Make<CSelectTargetController>, 1},
        {&Make<CPipesController>, 0},
        {&Make<CFallController>, 0},
    };
    for (const Entry& entry : order)
    {
        std::unique_ptr<CMovementController> controller = entry.make(this);
        if (entry.weaponInput >= 0)
            controller->enabledFlag = static_cast<uint8_t>(entry.weaponInput);
        ReserveForAppend(MovementControllers);
        MovementControllers.push_back(std::move(controller));
    }
    if (MovementControllers.size() > 1)
        std::stable_sort(MovementControllers.begin(), MovementControllers.end(), ById);
    CurrentMovementController = FindMovementController(MM_RUN);
}

CMovementController* CBaseCharacterObject::FindMovementController(int32_t id) const
{
    const auto found = std::lower_bound(MovementControllers.begin(), MovementControllers.end(), id,
                                        [](const std::unique_ptr<CMovementController>& controller,
                                           int32_t key) { return controller->id < key; });
    return found != MovementControllers.end() && (*found)->id == id ? found->get() : nullptr;
}

void CBaseCharacterObject::ApplyMovementInPhysicsStep(float stepTime)
{
    if (physicsDoll != nullptr && physicsDoll->ragdollInUse != 0)
        return;
    if (CurrentMovementController != nullptr)
    {
        gMovementPhysicsState.PhysicsStep(stepTime);
        return;
    }
    if (IsFlying())
        FlyStep();
    else
        ApplyDesiredMove(DesiredMovement);
}

void CBaseCharacterObject::StopMovementController()
{
    if (CurrentMovementController != nullptr)
        CurrentMovementController->StopMovement();
    MotionFlags &= static_cast<uint8_t>(~kOnGround);
    CarrierVelocity = CVector3(0.0f, 0.0f, 0.0f);
}

void CBaseCharacterObject::OnPhysicsStep()
{
    if (CurrentMovementController != nullptr)
        CurrentMovementController->OnPhysicsStep();
}

void CBaseCharacterObject::InstallStepHooks()
{
    CPhysicsWorld::StepHooks hooks;
    hooks.controlledCharacter = []
    {
        if (gObjectManager != nullptr && gObjectManager->PlayerCharacters_first != nullptr)
            AsBaseCharacter(gObjectManager->PlayerCharacters_first)->OnPhysicsStep();
    };
    hooks.characters = [](bool anotherStepFollows)
    {
        if (!gObjectManager || gamerun::IsCutsceneActive())
            return;
        const float stepTime = gPhysicsWorld.GetLastStepLength();
        // A script the step calls may delete characters: the next one is held by a link
        // that clears itself.
        CObjectPointer next;
        for (CSceneCharacter* character = gObjectManager->Characters_first; character;)
        {
            next.Detach();
            next.Attach(character->Characters_next);
            CBaseCharacterObject* self = AsBaseCharacter(character);
            if (self->physicsDoll != nullptr && anotherStepFollows)
                self->ApplyMovementInPhysicsStep(stepTime);
            self->PhysicsUpdateCallback();
            character = static_cast<CSceneCharacter*>(next.GetTarget());
        }
    };
    hooks.testBoxes = [] { CTestBoxObject::RunOccupantPass(); };
    gPhysicsWorld.SetStepHooks(std::move(hooks));
}
