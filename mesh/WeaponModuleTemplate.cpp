// CWeaponModuleTemplate: defaults of the class and the module objects it makes.
#include "mesh/WeaponModuleTemplate.h"

#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "mesh/WeaponModuleObject.h"
#include "scene/BaseObject.h"
#include "scene/SpecialEffectHost.h"

// Sets the defaults of an ammunition template and makes module objects from it. Effect_params is
// text the template owns: SetDefaults resets it, PreloadSpecialEffects loads what it names, and it
// is freed here.
CWeaponModuleTemplate::~CWeaponModuleTemplate()
{
    CTextProperty::FreeText(Effect_params);
}

const CPropertyList* CWeaponModuleTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CWeaponModuleTemplate);
}

void CWeaponModuleTemplate::SetDefaults()
{
    CItemTemplate::SetDefaults();
    // Added with OR after the base defaults, so that type bits already set stay.
    Type |= TYPE_WEAPON_MODULE;
    Ammo_type[0] = '\0';
    Size = 0;
    Infinite_max_size = 0;
    Infinite_number = 0;
    Delete_when_empty = 1;
    No_bullet_consumption = 0;
    Accuracy_decrease_per_distance_unit = 0.0f;
    Damage = 0.0f;
    Attack_noise_range = 0.0f;
    Explosion_noise_range = 0.0f;
    ImpulseForce = 1000.0f;
    Ammo_trajectory = 0;
    Bullet_movement_speed = 50.0f;
    Bullet_parameter_A = 1.0f;
    Bullet_length = 10.0f;
    CTextProperty::AssignText(Effect_params, nullptr);
}

CBaseObject* CWeaponModuleTemplate::NewObject()
{
    // The object is allocated only once PrepareNewObject has agreed; otherwise the caller gets
    // null.
    return PrepareNewObject() ? FinishNewObject(new CWeaponModuleObject()) : nullptr;
}

void CWeaponModuleTemplate::PreloadSpecialEffects()
{
    CItemTemplate::PreloadSpecialEffects();
    specialeffects::PreloadEffectResources(Effect_params);
}
