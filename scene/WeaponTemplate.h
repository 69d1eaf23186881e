// CWeaponTemplate: the template of weapons.
#pragma once

#include "scene/ItemTemplate.h"

class CWeaponTemplate : public CItemTemplate
{
public:
    CWeaponTemplate() = default;
    CWeaponTemplate(int32_t templateId, const char* name, const char* file)
        : CItemTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CWeaponTemplate"; }
    void SetDefaults() override;
    const char* GetObjectClassName() const override { return "CWeaponObject"; }

    // ---- Aim and accuracy: what the weapon and the player's targetter read (distances in
    // world units, times in seconds, accuracies in percent, angles in degrees).
    float Accuracy = 0.0f;
    float Minimal_accuracy = 0.0f;
    float Range = 0.0f;
    float NA_Range = 0.0f;
    float Autotargeting_angle = 60.0f;
    float Autotargeting_angle_at_zero = 90.0f;
    float Time_to_aim = 0.0f;
    float Time_to_aim_increase_per_distance_unit = 0.0f;
    float Max_time_to_aim = 0.0f;
    float Manual_time_to_aim = 0.0f;
    float Manual_time_to_aim_increase_per_distance_unit = 0.0f;
    float Manual_max_time_to_aim = 0.0f;
    float NA_Time_to_aim = 0.0f;
    float NA_Time_to_aim_increase_per_distance_unit = 0.0f;
    float NA_Max_time_to_aim = 0.0f;
    float NA_Accuracy = 0.0f;
    float NA_Minimal_accuracy = 0.0f;
    float NA_Accuracy_decrease_per_distance_unit = 0.0f;
    float Time_to_shake = 0.0f;
    float Time_to_max_shake = 0.0f;
    float Min_shake = 0.0f;
    float Max_shake = 50.0f;
    // Seconds for which a mark of idle targeting keeps the weapon aiming.
    float Idle_targeting_time = 2.0f;
    // ---- end of aim and accuracy.
};
