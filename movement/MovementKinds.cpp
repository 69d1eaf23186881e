// The movement controller kinds: their base values and what the character hands them.
#include "movement/MovementKinds.h"

#include "characters/BaseCharacterObject.h"
#include "core/GlobalTimer.h"
#include "script/LuaSystem.h"

// Gives movement controllers the id and name their base class keeps, and stores what the character
// hands the wall walk and the fence climb. The setters just record values; moving and turning
// happen in later frames that read them.
CWallWalkController::CWallWalkController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_WALL_WALK, "wallwalk")
{
}

void CWallWalkController::SetWallRotation(const CVector3& rotation)
{
    if (owner != nullptr)
    {
        // Without an owner, headingFrom keeps its earlier value. With the owner at yaw 90 and
        // rotation.y 180, the entry turn runs from 90 to 180.
        CVector3 current;
        owner->GetRotationCopy(current);
        headingFrom = current.y;
    }
    headingTo = rotation.y;
}

void CWallWalkController::SetWallDistances(float endA, float endB, float nearWall)
{
    cornerDistanceA = endA;
    cornerDistanceB = endB;
    nearDistance = nearWall;
}

void CWallWalkController::LeaveWall(bool force)
{
    if (force)
    {
        ReturnToBasicMovement();
        // Leaves before the phase write, as the switch's handlers may delete this controller.
        return;
    }
    phase = 2;
}

int32_t CWallWalkController::GetAttackAnimation(int32_t shot, bool& ok) const
{
    (void)shot;
    ok = false;
    return 0;
}

CGhostRunController::CGhostRunController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_GHOSTRUN, "ghostrun")
{
}

// High and low placing share this class; IsLowPlacement tells them apart by the id passed here.
CPlaceObjectController::CPlaceObjectController(CBaseCharacterObject* owner, int32_t kindId,
                                               const char* kindName)
    : CMovementController(owner, kindId, kindName)
{
}

CFenceController::CFenceController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_FENCE, "fence")
{
}

// Angles are stored unwrapped: 350 and 10 stay 340 apart.
void CFenceController::SetTurnAngles(float start, float end)
{
    startHeading = start;
    endHeading = end;
}

void CFenceController::Reset()
{
    CMovementController::Reset();
    forced = 0;
}

CFenceJumpController::CFenceJumpController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_FENCE_JUMP, "fence_jump")
{
}

CPipesController::CPipesController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_PIPES, "Pipes")
{
}
