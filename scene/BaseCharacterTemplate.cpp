// CBaseCharacterTemplate: defaults of the class.
#include "scene/BaseCharacterTemplate.h"

#include "files/PropertyDescriptor.h"
#include "scene/BaseObject.h"
#include "schemas/PropertySchemas.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

// Supplies the starting values of a character template, frees its texts and draws random
// animations for it. SetDefaults runs the mesh template's defaults and then lays the character
// values over them; the destructor frees the same texts that SetDefaults clears or assigns.
// Animations are found in two steps: AnimationMappings gives a first position and a count for a
// set and a kind, and that range of AnimationIndexList holds slot numbers. GetAnimationMapping
// reads the range with its bounds checked, and PickAnimation turns it into one slot or -1.
const CPropertyList* CBaseCharacterTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBaseCharacterTemplate);
}

void CBaseCharacterTemplate::SetDefaults()
{
    // The base defaults go first: Type then gains the character bit on top of what the base left
    // there, and MeshScale below is set after the base has had its turn.
    CMeshTemplate::SetDefaults();
    Type |= TYPE_BASE_CHARACTER;
    Player_character = 0;
    Speech_3D_positioning = 1;
    XZ_tiles = 3.0f;
    Y_tiles = 4.0f;
    Crouch_Y_tiles = 3.0f;
    Crouch_XZ_tiles = 2.0f;
    Eyes_height = 0.75f;
    Target_height = 0.75f;
    Flip_Hand_YZ_Axis = 0;
    Visibility_range = 0.0f;
    Front_quarter_angle = 120.0f;
    Front_quarter_angle_at_zero = 160.0f;
    Visibility_angle_exponent = 0.0f;
    Action_range_0 = 0.0f;
    Action_range_1 = 0.0f;
    Attention_time = 10.0f;
    Visibility_check_interval = 1.0f;
    Throw_speed = 10.0f;
    Throw_angle_mult = 0.5f;
    Throw_min_force_mult = 0.25f;
    Throw_max_force_time = 3.0f;
    CTextProperty::FreeText(TPose_Template);
    MeshScale = 1.0f;
    CTextProperty::FreeText(Being_bone_name);
    CTextProperty::FreeText(BodyUp_bone_name);
    CTextProperty::FreeText(BodyDown_bone_name);
    CTextProperty::FreeText(LeftArm_bone_name);
    CTextProperty::FreeText(RightArm_bone_name);
    CTextProperty::FreeText(Head_bone_name);
    CTextProperty::AssignText(JawsDown_bone_name, "Wlosy");
    CTextProperty::FreeText(No_mimicry_bone_names);
    std::fill(std::begin(Body1_rotation_scale), std::end(Body1_rotation_scale), 1.0f);
    std::fill(std::begin(Body2_rotation_scale), std::end(Body2_rotation_scale), 1.0f);
    std::fill(std::begin(Head_rotation_scale), std::end(Head_rotation_scale), 1.0f);
    std::fill(std::begin(Left_arm_rotation_scale), std::end(Left_arm_rotation_scale), 1.0f);
    std::fill(std::begin(Right_arm_rotation_scale), std::end(Right_arm_rotation_scale), 1.0f);
    Movement_animation_offset = 0.0f;
    CTextProperty::AssignText(No_targeting_keys_string, "+Lower_body glowa R_dlon L_dlon");
    JawsDown_Scale = 1.0f;
    Walk_noise_range = 0.0f;
    Run_noise_range = 0.0f;
    Crouch_noise_range = 0.0f;
    Jump_noise_range = 0.0f;
    Death_noise_range = 0.0f;
    Doll_Collides_With_Doll = 1;
    can_jump = 1;
    can_roll = 1;
    Character_acceleration = 300.0f;
    Roll_Distance_To_Object = 1.0f;
    Tunnel_Time_Scale = 2.0f;
    Tunnel_F_speed = 75.0f;
    Tunnel_LR_speed = 35.0f;
    Tunnel_B_speed = 35.0f;
    Roll_F_speed = 20.0f;
    Roll_LR_speed = 20.0f;
    Roll_FLR_speed = 20.0f;
    Roll_B_speed = 20.0f;
    Ladder_speed = 20.0f;
    Turn_speed = 360.0f;
    Run_turn_speed = 360.0f;
    Fly_turn_speed = 180.0f;
    Jump_UP_speed = 0.5f;
    Jump_F_speed = 10.0f;
    Jump_B_speed = 10.0f;
    Jump_LR_speed = 10.0f;
    Jump_run_UP_speed = 0.5f;
    Jump_run_F_speed = 10.0f;
    Jump_run_B_speed = 10.0f;
    Jump_run_LR_speed = 10.0f;
    Gravity_Mult = 1.0f;
    Jump_Up_velocity = 7.0f;
    Jump_Up_start_angle = 45.0f;
    Jump_Up_gravity = 9.8f;
    Jump_F_velocity = 7.0f;
    Jump_F_start_angle = 45.0f;
    Jump_F_gravity = 9.8f;
    Jump_LR_velocity = 7.0f;
    Jump_LR_start_angle = 45.0f;
    Jump_LR_gravity = 9.8f;
    Jump_B_velocity = 7.0f;
    // Backward jumps take a negative start angle: -45 here and in the running jump, against 45 for
    // forward and sideways.
    Jump_B_start_angle = -45.0f;
    Jump_B_gravity = 9.8f;
    Jump_run_F_velocity = 10.0f;
    Jump_run_F_start_angle = 45.0f;
    Jump_run_F_gravity = 9.8f;
    Jump_run_LR_velocity = 10.0f;
    Jump_run_LR_start_angle = 45.0f;
    Jump_run_LR_gravity = 9.8f;
    Jump_run_B_velocity = 7.0f;
    Jump_run_B_start_angle = -45.0f;
    Jump_run_B_gravity = 9.8f;
    WallIn_Delay = 0.1f;
    Wall_Idle_Targeting_Time = 1.0f;
    // Ranges and list are reset together, because each range holds positions in AnimationIndexList
    // and means nothing once that list is emptied.
    for (auto& set : AnimationMappings)
        std::fill(std::begin(set), std::end(set), AnimationMapping{});
    AnimationIndexList.clear();
}

CBaseCharacterTemplate::~CBaseCharacterTemplate()
{
    CTextProperty::FreeText(TPose_Template);
    CTextProperty::FreeText(Being_bone_name);
    CTextProperty::FreeText(BodyUp_bone_name);
    CTextProperty::FreeText(BodyDown_bone_name);
    CTextProperty::FreeText(LeftArm_bone_name);
    CTextProperty::FreeText(RightArm_bone_name);
    CTextProperty::FreeText(Head_bone_name);
    CTextProperty::FreeText(JawsDown_bone_name);
    CTextProperty::FreeText(No_mimicry_bone_names);
    CTextProperty::FreeText(No_targeting_keys_string);
}

CBaseCharacterTemplate::AnimationMapping CBaseCharacterTemplate::GetAnimationMapping(int32_t set,
                                                                                     int32_t kind) const
{
    // Both numbers index a plain array, so each must lie between 0 and its limit minus 1;
    // otherwise the caller gets a value-initialised entry, not an error.
    if (set < 0 || set >= kAnimationSets || kind < 0 || kind >= kAnimationKinds)
        return {};
    return AnimationMappings[set][kind];
}

int32_t CBaseCharacterTemplate::PickAnimation(int32_t kind, int32_t set) const
{
    // The parameters run kind, set here but set, kind in GetAnimationMapping; swapping them would
    // still compile.
    const AnimationMapping entry = GetAnimationMapping(set, kind);
    // An empty range ends here, which also keeps the remainder below from dividing by zero.
    if (entry.count == 0)
        return -1;
    // Worked example: first 4, count 3 and a draw of 11 give 4 + 11 % 3 = 6, so the result stays
    // within positions 4 to 6.
    const size_t at = size_t(entry.first) + size_t(std::rand()) % entry.count;
    if (at >= AnimationIndexList.size())
        return -1;
    const int32_t slot = AnimationIndexList[at];
    // A slot this template lacks yields -1 at once; no second draw is made, even if another entry
    // of the range would do.
    return HasAnimationSlot(slot) ? slot : -1;
}
