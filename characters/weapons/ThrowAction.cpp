// CThrowAction and CThrowLowAction: prepare, hold while the throw key is down, release and
// throw.
#include "characters/weapons/WeaponActions.h"

#include "characters/BaseCharacterObject.h"

void CThrowAction::Exit()
{
    CWeaponAction::Exit();
}

void CThrowAction::Start() {}

void CThrowAction::Update(int32_t) {}

void CThrowAction::Serialize(int32_t mode)
{
    CWeaponAction::Serialize(mode);
}

void CThrowAction::SetThrownObject(CBaseObject* object)
{
    ThrownObject.Detach();
    if (object != nullptr)
        ThrownObject.Attach(object);
}

void CThrowAction::Release() {}

void CThrowAction::ThrowExit() {}

void CThrowLowAction::Update(int32_t input)
{
    CThrowAction::Update(input);
}
