// The player's movement and action input, the special-contact bookkeeping (ladder, wall and
// fence contacts), the scripted entry into special modes and the landing report.
#include "characters/BaseCharacterObject.h"

bool CBaseCharacterObject::AcceptsContactSurface(const CCollisionBody* surface) const
{
    (void)surface;
    return true;
}

void CBaseCharacterObject::SetContactPrimitive(const CCollisionBody* surface)
{
    (void)surface;
}

void CBaseCharacterObject::SetContactObject(CBaseObject* object)
{
    (void)object;
}

void CBaseCharacterObject::OnLanded() {}

void CBaseCharacterObject::HandleMovementInput(const CVector3& direction, int32_t flags)
{
    (void)direction;
    (void)flags;
}

void CBaseCharacterObject::WallOperate() {}

void CBaseCharacterObject::CheckSpecialContact() {}

bool CBaseCharacterObject::ForceSpecialMovementMode(int32_t kind, CBaseObject* object)
{
    (void)kind;
    (void)object;
    return false;
}
