// CWeaponTemplate: defaults of the class and the weapon objects it makes.
#include "mesh/WeaponTemplate.h"

#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/KindFactories.h"
#include "scene/SpecialEffectHost.h"

// Sets the defaults of a weapon template and makes weapon objects from it through the registered
// factories. Each override that extends the item template runs the base version first and then
// adds the weapon's part. Effect_params is owned text, reset by SetDefaults and freed here.
CWeaponTemplate::~CWeaponTemplate()
{
    CTextProperty::FreeText(Effect_params);
}

const CPropertyList* CWeaponTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CWeaponTemplate);
}

void CWeaponTemplate::SetDefaults()
{
    CItemTemplate::SetDefaults();
    // OR keeps the type bits that are already set.
    Type |= TYPE_WEAPON;
    Weapon_type = 0;
    Category = 0;
    Main_category = 0;
    Ammo_types[0] = '\0';
    Accuracy = 0.0f;
    Minimal_accuracy = 0.0f;
    CoverFire_Accuracy = 0.0f;
    CoverFire_MinAccuracy = 0.0f;
    CoverFire_Accuracy_Decrease = 0.0f;
    // Some defaults here differ from the header's initialisers: this one is 0 after construction
    // and 0.005 after SetDefaults. A template that skips this call therefore does not hold the
    // class defaults.
    Blind_shooting_tangent = 0.005f;
    Min_valid_barrel_dot = 0.75f;
    Time_to_use = 0.0f;
    Delay_after_attack = 0.0f;
    Time_to_aim = 0.0f;
    Time_to_aim_increase_per_distance_unit = 0.0f;
    Max_time_to_aim = 0.0f;
    Manual_time_to_aim = 0.0f;
    Manual_time_to_aim_increase_per_distance_unit = 0.0f;
    Manual_max_time_to_aim = 0.0f;
    Manual_aim_decrease_time = 0.0f;
    Range = 0.0f;
    Critical_hit_range = 0.0f;
    Allow_shooting_without_target = 1;
    Damages_attacker = 1;
    Damage_decreases_with_distance = 0;
    Min_damage_perc = 0.0f;
    Distance_perc_for_max_damage = 0.0f;
    Distance_perc_for_min_damage = 100.0f;
    // A factor of 1 leaves the multiplied value as it is, whereas the header's initialisers hold 0
    // for all three multipliers.
    Damage_multiplier = 1.0f;
    Ammo_impulse_multiplier = 1.0f;
    Ammo_explosion_range_multiplier = 1.0f;
    Allows_manual_reloading = 1;
    Autorepeat = 0;
    Idle_targeting_time = 2.0f;
    Autotargeting_angle = 60.0f;
    Autotargeting_angle_at_zero = 90.0f;
    Time_to_shake = 0.0f;
    Time_to_max_shake = 0.0f;
    Min_shake = 0.0f;
    Max_shake = 50.0f;
    Load_time = 0.0f;
    Visible_only_when_ammo_available = 0;
    NA_Range = 0.0f;
    NA_Time_to_use = 0.0f;
    NA_Time_to_aim = 0.0f;
    NA_Time_to_aim_increase_per_distance_unit = 0.0f;
    NA_Max_time_to_aim = 0.0f;
    NA_Damage = 0.0f;
    NA_Accuracy = 0.0f;
    NA_Minimal_accuracy = 0.0f;
    NA_Accuracy_decrease_per_distance_unit = 0.0f;
    NA_Impulse = 0.0f;
    Damage = 0.0f;
    Attack_noise_range = 0.0f;
    Explosion_noise_range = 0.0f;
    Series_min = 0;
    Series_max = 0;
    Series_min_delay = 0.0f;
    Series_max_delay = 0.0f;
    ImpulseForce = 0.0f;
    Scripted_attack = 0;
    // Assigned through AssignText, not by a plain null, because the field owns its text.
    CTextProperty::AssignText(Effect_params, nullptr);
}

CBaseObject* CWeaponTemplate::NewObject()
{
    // The object is made by class name, so this code needs no definition of the weapon object's
    // class; a refusal by PrepareNewObject gives null.
    return PrepareNewObject() ? MakeRegisteredTemplateObject(this, GetObjectClassName()) : nullptr;
}

void CWeaponTemplate::PreloadSpecialEffects()
{
    CItemTemplate::PreloadSpecialEffects();
    specialeffects::PreloadEffectResources(Effect_params);
}
