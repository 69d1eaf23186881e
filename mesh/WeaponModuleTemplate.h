// CWeaponModuleTemplate: the template of weapon modules (ammunition and the like): an
// item template with the module's size and consumption, its ammunition values and the
// bullet's flight.
#pragma once

#include "mesh/ItemTemplate.h"

class CWeaponModuleTemplate : public CItemTemplate
{
public:
    CWeaponModuleTemplate() = default;
    CWeaponModuleTemplate(int32_t templateId, const char* name, const char* file)
        : CItemTemplate(templateId, name, file)
    {
    }
    // Frees the effect text.
    ~CWeaponModuleTemplate() override;

    const char* GetClassName() const override { return "CWeaponModuleTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // "Special_effects", then the attack's own list, Effect_params.
    void PreloadSpecialEffects() override;
    const char* GetObjectClassName() const override { return "CWeaponModuleObject"; }
    CBaseObject* NewObject() override;

    // Weapon_module_template_properties
    // Up to 10 characters and the terminator.
    char Ammo_type[11] = {};
    int32_t Size = 0;
    int32_t Infinite_max_size = 0;
    int32_t Infinite_number = 0;
    int32_t Delete_when_empty = 0;
    int32_t No_bullet_consumption = 0;
    // Ammo_properties
    float Accuracy_decrease_per_distance_unit = 0.0f;
    float Damage = 0.0f;
    float Attack_noise_range = 0.0f;
    float Explosion_noise_range = 0.0f;
    // Ammo_combat_effects
    float ImpulseForce = 0.0f;
    int32_t Ammo_trajectory = 0;
    float Bullet_movement_speed = 0.0f;
    float Bullet_parameter_A = 0.0f;
    float Bullet_length = 0.0f;
    char* Effect_params = nullptr;
};
