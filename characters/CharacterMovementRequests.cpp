// Movement modes and special-mode requests: the character-side face of the movement
// controllers that scripts and the weapon code use.
#include "characters/BaseCharacterObject.h"

bool CBaseCharacterObject::IsSpecialControllerMode() const
{
    return false;
}
bool CBaseCharacterObject::TestActionCtrl(int32_t id) const
{
    (void)id;
    return false;
}
int32_t CBaseCharacterObject::GetActualMovementMode() const
{
    return 0;
}
bool CBaseCharacterObject::PlayerIsInWall() const
{
    return false;
}
bool CBaseCharacterObject::IsPlayerMoving() const
{
    return false;
}
bool CBaseCharacterObject::IsPlayerBlocked() const
{
    return false;
}
bool CBaseCharacterObject::IsPlayerInTunnel() const
{
    return false;
}
bool CBaseCharacterObject::IsPlayerLeanOut() const
{
    return false;
}
bool CBaseCharacterObject::isInGhostRunMode() const
{
    return false;
}
bool CBaseCharacterObject::isInEnergyAbsorbeMode()
{
    return false;
}
bool CBaseCharacterObject::CanTeleportPlayer() const
{
    return true;
}
bool CBaseCharacterObject::CanBeNoticed() const
{
    return true;
}
bool CBaseCharacterObject::IsCoverFireMode() const
{
    return false;
}
void CBaseCharacterObject::RequestRunMode() {}
void CBaseCharacterObject::RequestWalkMode() {}
void CBaseCharacterObject::RequestSneakMode(bool variant)
{
    (void)variant;
}
void CBaseCharacterObject::AdvanceMovementMode(int32_t step)
{
    (void)step;
}
void CBaseCharacterObject::SetMovementModeNoiseMultiplier(int32_t id, float multiplier)
{
    (void)id, (void)multiplier;
}
void CBaseCharacterObject::PlayerMoveToPoint(const CVector3& point, int32_t mode, int32_t followUp,
                                             const char* callback)
{
    (void)point, (void)mode, (void)followUp, (void)callback;
}
void CBaseCharacterObject::PlayerBlock(bool flag)
{
    (void)flag;
}
void CBaseCharacterObject::PlayerUnBlock() {}
void CBaseCharacterObject::StartGhostRunMode() {}
void CBaseCharacterObject::StopGhostRunMode() {}
void CBaseCharacterObject::StartEnergyAbsorbeMode() {}
void CBaseCharacterObject::TakeHealthFromCharacter(CBaseCharacterObject* victim)
{
    (void)victim;
}
void CBaseCharacterObject::StopTakingHealth() {}
void CBaseCharacterObject::SilentKillNPC(CBaseObject* victim, float mode, float value)
{
    (void)victim, (void)mode, (void)value;
}
void CBaseCharacterObject::StopActualMovementController() {}
bool CBaseCharacterObject::OnTeleportPlayer()
{
    return true;
}
void CBaseCharacterObject::ForceEndSelectTeleportPoints() {}
void CBaseCharacterObject::SetPipeJumpRequest(bool request)
{
    (void)request;
}
void CBaseCharacterObject::SetLeanParams(float a, float b, float c)
{
    (void)a, (void)b, (void)c;
}
void CBaseCharacterObject::FillJumpParameters(float velocity, float gravity, float angle)
{
    (void)velocity, (void)gravity, (void)angle;
}
void CBaseCharacterObject::CallOnPlayerAction(const char* actionName)
{
    (void)actionName;
}
