// CWeaponTemplate: the template of weapons: an item template with the weapon's
// statistics, its no-ammunition and ammunition values, series and combat effects.
#pragma once

#include "mesh/ItemTemplate.h"

class CWeaponTemplate : public CItemTemplate
{
public:
    CWeaponTemplate() = default;
    CWeaponTemplate(int32_t templateId, const char* name, const char* file)
        : CItemTemplate(templateId, name, file)
    {
    }
    // Frees the effect text.
    ~CWeaponTemplate() override;

    const char* GetClassName() const override { return "CWeaponTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // "Special_effects", then the attack's own list, Effect_params.
    void PreloadSpecialEffects() override;
    const char* GetObjectClassName() const override { return "CWeaponObject"; }
    CBaseObject* NewObject() override;

    // Weapon_statistics. The type and the two categories are identifiers: ids chosen from
    // the game's weapon type, category and main category lists.
    uint32_t Weapon_type = 0;
    uint32_t Category = 0;
    uint32_t Main_category = 0;
    // Up to 10 characters and the terminator.
    char Ammo_types[11] = {};
    float Accuracy = 0.0f;
    float Minimal_accuracy = 0.0f;
    float CoverFire_Accuracy = 0.0f;
    float CoverFire_MinAccuracy = 0.0f;
    float CoverFire_Accuracy_Decrease = 0.0f;
    float Blind_shooting_tangent = 0.0f;
    float Min_valid_barrel_dot = 0.0f;
    float Time_to_use = 0.0f;
    float Delay_after_attack = 0.0f;
    float Time_to_aim = 0.0f;
    float Time_to_aim_increase_per_distance_unit = 0.0f;
    float Max_time_to_aim = 0.0f;
    float Manual_time_to_aim = 0.0f;
    float Manual_time_to_aim_increase_per_distance_unit = 0.0f;
    float Manual_max_time_to_aim = 0.0f;
    float Manual_aim_decrease_time = 0.0f;
    float Range = 0.0f;
    float Critical_hit_range = 0.0f;
    int32_t Allow_shooting_without_target = 0;
    int32_t Damages_attacker = 0;
    int32_t Damage_decreases_with_distance = 0;
    float Min_damage_perc = 0.0f;
    float Distance_perc_for_max_damage = 0.0f;
    float Distance_perc_for_min_damage = 0.0f;
    float Damage_multiplier = 0.0f;
    float Ammo_impulse_multiplier = 0.0f;
    float Ammo_explosion_range_multiplier = 0.0f;
    int32_t Allows_manual_reloading = 0;
    int32_t Autorepeat = 0;
    float Idle_targeting_time = 0.0f;
    float Autotargeting_angle = 0.0f;
    float Autotargeting_angle_at_zero = 0.0f;
    float Time_to_shake = 0.0f;
    float Time_to_max_shake = 0.0f;
    float Min_shake = 0.0f;
    float Max_shake = 0.0f;
    float Load_time = 0.0f;
    int32_t Visible_only_when_ammo_available = 0;
    // Weapon_noammo
    float NA_Range = 0.0f;
    float NA_Time_to_use = 0.0f;
    float NA_Time_to_aim = 0.0f;
    float NA_Time_to_aim_increase_per_distance_unit = 0.0f;
    float NA_Max_time_to_aim = 0.0f;
    float NA_Damage = 0.0f;
    float NA_Accuracy = 0.0f;
    float NA_Minimal_accuracy = 0.0f;
    float NA_Accuracy_decrease_per_distance_unit = 0.0f;
    float NA_Impulse = 0.0f;
    // Weapon_ammo
    float Damage = 0.0f;
    float Attack_noise_range = 0.0f;
    float Explosion_noise_range = 0.0f;
    // Series
    int32_t Series_min = 0;
    int32_t Series_max = 0;
    float Series_min_delay = 0.0f;
    float Series_max_delay = 0.0f;
    // Weapon_combat_effects
    float ImpulseForce = 0.0f;
    int32_t Scripted_attack = 0;
    char* Effect_params = nullptr;
};
