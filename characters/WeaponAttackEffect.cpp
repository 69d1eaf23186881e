// The combat effect of a weapon's attack: made with its start point, direction, damage and
// noise ranges, and put on the object manager's list of combat effects; and what the effect
// asks of the weapon that the weapon object does not answer elsewhere.
#include "characters/WeaponObject.h"

#include "core/BoundingBox.h"
#include "effects/CombatEffect.h"
#include "effects/SceneEffects.h"
#include "mesh/MeshObject.h"
#include "mesh/WeaponTemplate.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"

#include <memory>

namespace
{

// Where an attack of the object starts and the way it faces: a mesh object's barrel (the
// matrix that also places its effects), else the centre of its box and its facing.
void AttackPlacement(CBaseObject& origin, CVector3& start, CVector3& direction)
{
    if ((origin.GetType() & TYPE_MESH) != 0)
    {
        if (auto* mesh = dynamic_cast<CMeshObject*>(&origin))
        {
            Matrix barrel = Matrix::IDENTITY;
            mesh->GunitoBarrello(barrel);
            start = CVector3(barrel[3]);
            direction = CVector3(barrel[2]);
            return;
        }
    }
    origin.GetGlobalCenter(start);
    direction = origin.GetGlobalDirVector();
}

} // namespace

CCombatEffect* CreateWeaponAttackEffect(CBaseObject* holder, CBaseObject* target, CWeaponObject* weapon,
                                        bool requireAmmunition)
{
    // The effect lives on the manager's list, which owns it; without a manager or a weapon
    // there is nothing to make.
    if (gObjectManager == nullptr || weapon == nullptr)
        return nullptr;

    weapon->UpdateCloseCombatMode();
    if (requireAmmunition && holder != nullptr && (holder->GetType() & TYPE_BASE_CHARACTER) != 0 &&
        !weapon->HasAmmo(false))
        return nullptr;

    auto effect = std::make_unique<CCombatEffect>();
    // The links clear themselves should the placement below (which may bring a pose up to
    // date and run its handlers) delete any of these objects.
    effect->SetParticipants(holder, target, weapon);

    // A weapon without a holder attacks from its own barrel.
    CVector3 start(0.0f, 0.0f, 0.0f);
    CVector3 direction(0.0f, 0.0f, 0.0f);
    AttackPlacement(holder != nullptr ? *holder : *static_cast<CBaseObject*>(weapon), start, direction);
    weapon = static_cast<CWeaponObject*>(effect->GetWeapon());
    if (weapon == nullptr)
        return nullptr;

    effect->StartPoint = start;
    effect->Direction = direction * weapon->GetRange();
    effect->TargetPoint = start + effect->Direction;
    if (CBaseObject* targetObject = effect->GetTargetObject())
        targetObject->GetTargeterPoint(effect->TargetPoint, 0, 0);

    effect->StartTime = gFrameClock.CurrentFrameTime;
    effect->AttackNoiseRange = weapon->GetAttackNoiseRange();
    effect->ExplosionNoiseRange = weapon->GetExplosionNoiseRange();
    effect->Damage = weapon->GetDamage();
    effect->CloseCombat = weapon->GetCloseCombatModeFlag();
    return SceneEffects().AddToCombatEffectsList(effect.release());
}

bool CWeaponObject::IsScriptedAttack() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    return weaponTemplate != nullptr && weaponTemplate->Scripted_attack != 0;
}
