// CBaseCharacterTemplate: the template of characters. A mesh template with the character
// variables, the bones the character code looks up, the base-pose correction of its skeleton
// and the animation mapping table: for each weapon animation set and animation kind a run of
// animation slots, one of which is picked at random when the kind is played. The table lives
// in the template file's "animations" section next to the slots.
#pragma once

#include "core/Matrix.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/AnimTransform.h"

#include <cstdint>
#include <vector>

class CBaseCharacterTemplate : public CMeshTemplate
{
public:
    CBaseCharacterTemplate() = default;
    CBaseCharacterTemplate(int32_t templateId, const char* name, const char* file)
        : CMeshTemplate(templateId, name, file)
    {
    }
    ~CBaseCharacterTemplate() override;
    CBaseCharacterTemplate(const CBaseCharacterTemplate&) = delete;
    CBaseCharacterTemplate& operator=(const CBaseCharacterTemplate&) = delete;

    const char* GetClassName() const override { return "CBaseCharacterTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    // The mesh template's refresh, then the bones the character code needs.
    void UpdateProperties() override;
    // With the flag set, a "TPose_Template" that differs from the geometry's pose name
    // rebuilds the base pose (identity when that fails) and rewrites the ".xbn" cache.
    void OnPropertiesChanged(int32_t flag) override;
    void SetDefaults() override;
    const char* GetObjectClassName() const override { return "CBaseCharacterObject"; }
    // The mesh template's reading, then the jaw pose from the "dialog-bones" slot.
    void ReadTemplateSections() override;
    // Without construction by the template manager: "Not initialised base-character template
    // used" and CriticalErrorException. Reads the sections when needed; null when they stay
    // unloaded; else a character of the registered "CBaseCharacterObject" maker.
    CBaseObject* NewObject() override;
    // The slots ("slot", or "vslot" for a two-part slot), then the mapping table and the
    // index list.
    void ReadAnimationsSection(CInputFile& in) override;
    void WriteAnimationsSection(COutputFile& out) override;
    void OnAnimationSlotsRenumbered(const CDynArray<int32_t>& oldToNew) override
    {
        RemapAnimationIndices(oldToNew);
    }
    void RefreshBasePose() override { UpdateBasePose(); }

    // The base pose of the template named by "TPose_Template": every node of this geometry
    // that the other skeleton has (by name id) gets as its base matrix its bind matrix times
    // the inverse of the other node's, and the geometry's pose name becomes that name.
    // False, with a red console line, when there is no such character template, it is this
    // one, or it has a base-pose template of its own.
    bool UpdateBasePose();
    // Every entry of the index list i becomes oldToNew[i]; removed slots (negative) and
    // indices the map does not hold become 0.
    void RemapAnimationIndices(const CDynArray<int32_t>& oldToNew);
    void ClearAnimationMappings();
    // The entry's run starts at the end of the index list.
    void BeginAnimationMapping(int32_t set, int32_t kind);
    // Appends the slot to the entry's run when that run ends the index list; otherwise
    // (the run would overlap another's) nothing changes.
    void AddAnimationToMapping(int32_t set, int32_t kind, int32_t slot);
    // Every skeleton node's base matrix becomes the identity.
    void ResetGeometryPose();
    // Within every run of more than one slot, the slots ordered by name without regard to
    // case; equal names keep their order.
    void SortAnimationMappings();
    // After "animation-mappings": the table, the "-1" marker (only when no set ended early
    // with a negative first value) and the index list. Entries whose run passes the end of
    // the list are cleared with one warning; a negative or oversized list length is refused.
    void ReadAnimationMappings(CInputFile& in);

    // Character_template_properties
    int32_t Player_character = 0;
    int32_t Speech_3D_positioning = 1;
    float XZ_tiles = 3.0f;
    float Y_tiles = 4.0f;
    float Crouch_Y_tiles = 3.0f;
    float Crouch_XZ_tiles = 2.0f;
    float Eyes_height = 0.75f;
    float Target_height = 0.75f;
    int32_t Flip_Hand_YZ_Axis = 0;
    // Character_template_ranges
    float Visibility_range = 0.0f;
    float Front_quarter_angle = 120.0f;
    float Front_quarter_angle_at_zero = 160.0f;
    float Visibility_angle_exponent = 0.0f;
    float Action_range_0 = 0.0f;
    float Action_range_1 = 0.0f;
    float Attention_time = 10.0f;
    float Visibility_check_interval = 1.0f;
    float Throw_speed = 10.0f;
    float Throw_angle_mult = 0.5f;
    float Throw_min_force_mult = 0.25f;
    float Throw_max_force_time = 3.0f;
    // Character_animation
    char* TPose_Template = nullptr;
    float MeshScale = 1.0f;
    char* Being_bone_name = nullptr;
    char* BodyUp_bone_name = nullptr;
    char* BodyDown_bone_name = nullptr;
    char* LeftArm_bone_name = nullptr;
    char* RightArm_bone_name = nullptr;
    char* Head_bone_name = nullptr;
    char* JawsDown_bone_name = nullptr;
    char* No_mimicry_bone_names = nullptr;
    float Body1_rotation_scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float Body2_rotation_scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float Head_rotation_scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float Left_arm_rotation_scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float Right_arm_rotation_scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float Movement_animation_offset = 0.0f;
    char* No_targeting_keys_string = nullptr;
    float JawsDown_Scale = 1.0f;
    // Sound_ranges
    float Walk_noise_range = 0.0f;
    float Run_noise_range = 0.0f;
    float Crouch_noise_range = 0.0f;
    float Jump_noise_range = 0.0f;
    float Death_noise_range = 0.0f;
    // Character_Ragdoll_Physics
    int32_t Doll_Collides_With_Doll = 1;
    // Character_template_movement
    int32_t can_jump = 1;
    int32_t can_roll = 1;
    float Character_acceleration = 300.0f;
    float Roll_Distance_To_Object = 1.0f;
    float Tunnel_Time_Scale = 2.0f;
    float Tunnel_F_speed = 75.0f;
    float Tunnel_LR_speed = 35.0f;
    float Tunnel_B_speed = 35.0f;
    float Roll_F_speed = 20.0f;
    float Roll_LR_speed = 20.0f;
    float Roll_FLR_speed = 20.0f;
    float Roll_B_speed = 20.0f;
    float Ladder_speed = 20.0f;
    float Turn_speed = 360.0f;
    float Run_turn_speed = 360.0f;
    float Fly_turn_speed = 180.0f;
    float Jump_UP_speed = 0.5f;
    float Jump_F_speed = 10.0f;
    float Jump_B_speed = 10.0f;
    float Jump_LR_speed = 10.0f;
    float Jump_run_UP_speed = 0.5f;
    float Jump_run_F_speed = 10.0f;
    float Jump_run_B_speed = 10.0f;
    float Jump_run_LR_speed = 10.0f;
    float Gravity_Mult = 1.0f;
    float Jump_Up_velocity = 7.0f;
    float Jump_Up_start_angle = 45.0f;
    float Jump_Up_gravity = 9.8f;
    float Jump_F_velocity = 7.0f;
    float Jump_F_start_angle = 45.0f;
    float Jump_F_gravity = 9.8f;
    float Jump_LR_velocity = 7.0f;
    float Jump_LR_start_angle = 45.0f;
    float Jump_LR_gravity = 9.8f;
    float Jump_B_velocity = 7.0f;
    float Jump_B_start_angle = -45.0f;
    float Jump_B_gravity = 9.8f;
    float Jump_run_F_velocity = 10.0f;
    float Jump_run_F_start_angle = 45.0f;
    float Jump_run_F_gravity = 9.8f;
    float Jump_run_LR_velocity = 10.0f;
    float Jump_run_LR_start_angle = 45.0f;
    float Jump_run_LR_gravity = 9.8f;
    float Jump_run_B_velocity = 7.0f;
    float Jump_run_B_start_angle = -45.0f;
    float Jump_run_B_gravity = 9.8f;
    float WallIn_Delay = 0.1f;
    float Wall_Idle_Targeting_Time = 1.0f;

    // ---- Animation mappings: per weapon animation set (0..10) and animation kind (0..241)
    // a run (first, count) of AnimationIndexList, whose entries are animation slot indices.
    static constexpr int32_t kAnimationSets = 11;
    static constexpr int32_t kAnimationKinds = 242;
    // The runs address the list with 16-bit values, so it never grows past this.
    static constexpr int32_t kMaxAnimationIndexListLength = 65535;
    struct AnimationMapping
    {
        uint16_t first = 0;
        uint16_t count = 0;
    };
    // The entry of a set and kind; an empty entry outside the table.
    AnimationMapping GetAnimationMapping(int32_t set, int32_t kind) const;
    // A random slot of the entry's run (rand() modulo the count); -1 for an empty entry, a
    // set or kind outside the table, or a slot index the template's slots do not hold.
    int32_t PickAnimation(int32_t kind, int32_t set) const;
    AnimationMapping AnimationMappings[kAnimationSets][kAnimationKinds] = {};
    std::vector<uint16_t> AnimationIndexList;

    // The jaw's pose sampled from the end of the "dialog-bones" slot's curve of the
    // "JawsDown_bone_name" bone; the procedural jaw animation plays it. Identity without one.
    CAnimTransform JawProceduralParams;
    // Skeleton node indices of "jnt_brzuch", "jnt_klata", "szyja", "L_bark", "R_bark"; -1
    // when the skeleton lacks one.
    static constexpr int32_t kBodyBoneCount = 5;
    int32_t BodyBoneIndices[kBodyBoneCount] = {-1, -1, -1, -1, -1};
    // "L__stopa" and "R_stopa", and the inverse of each one's matrix in the base pose
    // (identity when missing).
    int32_t FootBoneIndices[2] = {-1, -1};
    // The node named by "Being_bone_name" and the inverse of its base-pose matrix.
    int32_t BeingBoneIndex = -1;
    Matrix FootBindInverse[2] = {Matrix::IDENTITY, Matrix::IDENTITY};
    Matrix BeingBindInverse = Matrix::IDENTITY;

private:
    // Bone resolution: the indices and inverse base-pose matrices above.
    void ResolveBones();
    // The jaw pose of the "dialog-bones" slot, when it has a clip and a jaw bone is named.
    void SampleJawPose();
    // Clears the entries whose run passes the end of the index list; how many were cleared.
    int32_t ClearEntriesPastListEnd();
};
