// CBaseCharacterObject: what a cutscene or a dialog changes of a character, its death, and
// its speech.
#include "characters/BaseCharacterObject.h"

#include "characters/weapons/WeaponAction.h"
#include "core/NamePool.h"
#include "cutscene/DialogManager.h"
#include "mesh/animation/AnimationMixer.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectsBindings.h"
#include "scenesound/ObjectSoundStub.h"
#include "script/LuaSystem.h"

namespace charactercutscenes
{
// Every type: the blend reaches the whole hierarchy whatever it holds.
constexpr uint32_t kAllTypes = 0xFFFFFFFFu;
// The weapon action a cutscene leaves the player with: free hands.
constexpr int32_t kFreeAction = 0;
// Lower-body stance kinds after a cutscene: sneaking, and every other mode.
constexpr int32_t kSneakStanceKind = 72;
constexpr int32_t kStanceKind = 0;
// The play flags of the stance.
constexpr uint32_t kStanceFlags = 3;
} // namespace charactercutscenes

void CBaseCharacterObject::RememberCutsceneStart()
{
    GetPositionCopy(CutsceneStartPosition);
    GetRotationCopy(CutsceneStartRotation);
}

void CBaseCharacterObject::OnCutsceneBegin()
{
    using namespace charactercutscenes;
    // The handler may delete the character: it is looked up again after the handler.
    CObjectPointer self;
    self.Attach(this);
    gLua.Play(this, "OnCutsceneBegin");
    if (self.GetTarget() == nullptr)
        return;
    if (!IsPlayerCharacter())
    {
        SetNPCAction(0, 0.0f);
        return;
    }
    if (CurrentWeaponAction == nullptr)
        return;
    // Leaving the action may reach scripts too.
    CurrentWeaponAction->ChangeAction(kFreeAction, true);
    if (self.GetTarget() == nullptr)
        return;
    BlendObject(0.0f, 0.0f, BLEND_FLAG_DOWNTREE | BLEND_FLAG_AUTOMATIC_CAMERA, kAllTypes);
    // A player standing at a wall steps off it at once; leaving and the stopped aiming pose
    // may reach scripts.
    if (auto* wall = dynamic_cast<CWallWalkController*>(CurrentMovementController))
    {
        wall->LeaveWall(true);
        if (self.GetTarget() == nullptr)
            return;
    }
    if (CurrentMovementController != nullptr)
    {
        CurrentMovementController->StopIdleTargeting(true, true);
        if (self.GetTarget() == nullptr)
            return;
    }
    SetTargettingMode("", 0.0f);
}

void CBaseCharacterObject::OnCutsceneEnd()
{
    // The player comes back fully visible, whatever the cutscene's camera faded, and its
    // channels start afresh.
    if (IsPlayerCharacter())
    {
        BlendObject(0.0f, 0.0f, BLEND_FLAG_DOWNTREE, charactercutscenes::kAllTypes);
        if (CAnimationMixer* mixer = GetAnimationMixer())
        {
            ChannelAnimKind[0] = -1;
            ChannelAnimKind[1] = -1;
            mixer->Reset();
        }
    }
    gLua.Play(this, "OnCutsceneEnd");
}

void CBaseCharacterObject::OnPlayerCutsceneEnd(int32_t mode)
{
    using namespace charactercutscenes;
    if (CurrentMovementController == nullptr)
        return;
    // The mode change may reach scripts through the controllers.
    CObjectPointer self;
    self.Attach(this);
    ChangeMovementMode(mode, true, false);
    if (self.GetTarget() == nullptr)
        return;
    const int32_t kind = mode == MM_SNEAK ? kSneakStanceKind : kStanceKind;
    PlayAnimationKind(kLowerBodyMask, kind, kStanceFlags, gNoneNameId, GetWeaponAnimationSet(), nullptr,
                      0.0f, 1.0f, -1.0f, -1.0f);
}

void CBaseCharacterObject::SetDead()
{
    if (Dead)
        return;
    Dead = 1;
    gDialogManager.StopDialogOfActor(this);
}

bool CBaseCharacterObject::CanStartDialog() const
{
    return !Dead && AIState == 0;
}

float CBaseCharacterObject::BeginDialog(const char* name, const char* endScript, int32_t flags)
{
    return gDialogManager.AddDialog(name, this, endScript, flags);
}

bool CBaseCharacterObject::EndDialog()
{
    return gDialogManager.StopDialogOfActor(this);
}

bool CBaseCharacterObject::IsDialogActive() const
{
    return gDialogManager.IsActor(this);
}

float CBaseCharacterObject::GetSpeechAmplitude() const
{
    return soundStub != nullptr ? soundStub->SpeechLevel.load() : 0.0f;
}
