// CBaseCharacterTemplate: defaults, the bones and base pose of the skeleton, the objects it
// makes, and the animation mapping table with its "animations" section text.
#include "mesh/BaseCharacterTemplate.h"

#include "core/Console.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationCurve.h"
#include "mesh/animation/AnimationSlot.h"
#include "mesh/geometry/MeshNode.h"
#include "scene/BaseObject.h"
#include "scene/KindFactories.h"
#include "scene/TemplateManager.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>

namespace
{
// The bones the character code turns and bends, in BodyBoneIndices order.
const char* const kBodyBoneNames[CBaseCharacterTemplate::kBodyBoneCount] = {"jnt_brzuch", "jnt_klata",
                                                                            "szyja", "L_bark", "R_bark"};
const char* const kFootBoneNames[2] = {"L__stopa", "R_stopa"};

// Null and empty both count as no text, since text properties and a geometry's name can be either.
bool HasText(const char* text)
{
    return text != nullptr && text[0] != '\0';
}

// The node's index and the inverse of its matrix in the pose just computed; -1 and the
// identity for a name the skeleton lacks (or none).
void ResolveBindInverse(const CMeshGeometry& geometry, const char* name, int32_t& index, Matrix& inverse)
{
    // Both outputs are set before the checks, so the early returns leave a complete "no bone"
    // result and not values from an earlier mesh.
    index = -1;
    inverse = Matrix::IDENTITY;
    if (!HasText(name))
        return;
    const int32_t node = geometry.FindNodeByName(name);
    // The index is checked against the skeleton and against MAX_HIERARCHY_SIZE, because it is next
    // used to read the shared array of global node matrices.
    if (node < 0 || node >= geometry.GetNodeCount() || node >= MAX_HIERARCHY_SIZE)
        return;
    index = node;
    // The matrix array is global and holds whichever pose was computed last, so the caller must
    // pose this same geometry first, as ResolveBones does.
    inverse = gNodeGlobalMatrices[node].InverseMatrix();
}
} // namespace

// The list comes from the schema entry of this class, so a derived class with properties of its
// own has to override this.
const CPropertyList* CBaseCharacterTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBaseCharacterTemplate);
}

void CBaseCharacterTemplate::SetDefaults()
{
    // The mesh defaults go in first because several of the values below replace them; called
    // later, they could undo the character's settings.
    CMeshTemplate::SetDefaults();
    // The bit is added to those already in Type, so the template still counts as what the base
    // class made it.
    Type |= TYPE_BASE_CHARACTER;
    // What a character is unlike other meshes: no tile, a character body, almost no bounce,
    // a shadow of its own, never faded between the camera and the player, and a member of
    // groups and battle groups.
    Is_tile = 0;
    Collision_Type = 4;
    Bounce = 0.0001f;
    Receive_dynamic_shadows = 0;
    Dynamic_shadow = 1;
    Never_blend_automatically = 1;
    Group_membership_allowed = 1;
    Battle_group_membership_allowed = 1;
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
    // With the table and the list emptied, PickAnimation answers -1 for every set and kind until
    // mappings are read or added.
    ClearAnimationMappings();
    JawProceduralParams = CAnimTransform();
    // -1 means "no such bone". These indices and the inverses below stay neutral until
    // ResolveBones fills them from the loaded skeleton.
    std::fill(std::begin(BodyBoneIndices), std::end(BodyBoneIndices), -1);
    std::fill(std::begin(FootBoneIndices), std::end(FootBoneIndices), -1);
    BeingBoneIndex = -1;
    std::fill(std::begin(FootBindInverse), std::end(FootBindInverse), Matrix::IDENTITY);
    BeingBindInverse = Matrix::IDENTITY;
}

// Releases the texts that SetDefaults frees or assigns in this class; a new text property needs a
// line both there and here.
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

// A set or kind out of range gives an empty entry, so callers need only test the count and no
// check of their own.
CBaseCharacterTemplate::AnimationMapping CBaseCharacterTemplate::GetAnimationMapping(int32_t set,
                                                                                     int32_t kind) const
{
    if (set < 0 || set >= kAnimationSets || kind < 0 || kind >= kAnimationKinds)
        return {};
    return AnimationMappings[set][kind];
}

// Picks at random from the entry's run in AnimationIndexList. With first 10, count 3 and a random
// value of 7, 7 % 3 is 1, so the slot number at list position 11 is used. An empty entry gives -1,
// and the test for that also keeps the modulo from dividing by zero.
int32_t CBaseCharacterTemplate::PickAnimation(int32_t kind, int32_t set) const
{
    const AnimationMapping entry = GetAnimationMapping(set, kind);
    if (entry.count == 0)
        return -1;
    const size_t at = size_t(entry.first) + size_t(std::rand()) % entry.count;
    if (at >= AnimationIndexList.size())
        return -1;
    const int32_t slot = AnimationIndexList[at];
    // The list stores plain numbers that may no longer name a slot. Such a pick gives -1 and no
    // second draw is made, so callers must be ready for -1 even when the entry is not empty.
    return HasAnimationSlot(slot) ? slot : -1;
}

// --- Bones and base pose ---

void CBaseCharacterTemplate::UpdateProperties()
{
    CMeshTemplate::UpdateProperties();
    ResolveBones();
}

// The body bones need only their indices, which depend on names alone. The feet and the being bone
// also need an inverse matrix, so they are resolved after the skeleton has been posed.
void CBaseCharacterTemplate::ResolveBones()
{
    const CMeshGeometry& geometry = *GetMeshData();
    for (int32_t i = 0; i < kBodyBoneCount; ++i)
    {
        const int32_t node = geometry.FindNodeByName(kBodyBoneNames[i]);
        BodyBoneIndices[i] = node >= 0 && node < geometry.GetNodeCount() ? node : -1;
    }
    // The inverses are of the base pose: every node posed from its local matrix.
    geometry.ResetNodePose();
    // This must follow the pose reset directly: ResolveBindInverse reads the global matrices that
    // it has just computed for this geometry.
    for (int32_t i = 0; i < 2; ++i)
        ResolveBindInverse(geometry, kFootBoneNames[i], FootBoneIndices[i], FootBindInverse[i]);
    ResolveBindInverse(geometry, Being_bone_name, BeingBoneIndex, BeingBindInverse);
}

// Returns true only when the base pose was applied. Each refusal comes before the first write to
// the geometry, so on false the old matrices and the old pose name are still there and the caller
// decides what to do with them.
bool CBaseCharacterTemplate::UpdateBasePose()
{
    if (!HasText(TPose_Template))
        return false;
    CBaseCharacterTemplate* poseTemplate = nullptr;
    // The name is compared before anything is loaded, ignoring case, so a template that names
    // itself is never requested from the manager here. The pointer test further down catches the
    // case where a different spelling still leads back to this template.
    const bool namesItself = strcasecmp(TPose_Template, GetTemplateName().c_str()) == 0;
    // The cast gives null for a template that is not a character, so that case is reported in the
    // same way as a template that cannot be found.
    if (!namesItself && gTemplateManager)
        poseTemplate = dynamic_cast<CBaseCharacterTemplate*>(gTemplateManager->LoadTemplate(TPose_Template));
    if (namesItself || poseTemplate == this)
    {
        ConsolePrint(COLOR_RED, "Template %s: base pose template is wrong\n", Name);
        return false;
    }
    if (!poseTemplate)
    {
        ConsolePrint(COLOR_RED, "Template %s: can't find base pose template\n", Name);
        return false;
    }
    // Only one level is allowed: a template that takes its base pose from another cannot serve as
    // a base pose itself. This rules out chains and circles of templates.
    if (HasText(poseTemplate->TPose_Template))
    {
        ConsolePrint(COLOR_RED, "Template %s: can't update base pose\n", Name);
        return false;
    }
    ConsolePrint(COLOR_YELLOW, "Template %s: updating base pose\n", Name);
    CMeshGeometry& geometry = *GetMeshData();
    const CMeshGeometry& poseGeometry = *poseTemplate->GetMeshData();
    CMeshNode* nodes = geometry.GetNodes();
    const CMeshNode* poseNodes = poseGeometry.GetNodes();
    // Nodes are matched by name id and not by position, so the two skeletons may order their nodes
    // differently, and pose nodes without a counterpart here are skipped. Where both bind matrices
    // are equal and invertible, the product is the identity, the same value ResetGeometryPose
    // writes for "no base pose".
    for (int32_t i = 0; i < poseGeometry.GetNodeCount(); ++i)
    {
        const int32_t own = geometry.FindNodeByNameId(poseNodes[i].nameId);
        if (own < 0 || own >= geometry.GetNodeCount())
            continue;
        // The bind matrices are what the import gave each skeleton; the base matrix carries
        // this skeleton's bind onto the base-pose template's.
        nodes[own].spareMatrix = nodes[own].bindMatrix * poseNodes[i].bindMatrix.InverseMatrix();
    }
    // The geometry's name records which base pose its matrices carry. OnPropertiesChanged compares
    // it with TPose_Template to see whether the work has to be done again.
    geometry.SetName(TPose_Template);
    return true;
}

// Brings the geometry's base pose into line with TPose_Template when the flag is not 0 and the two
// differ. The base class is told in either case, after the pose has been settled.
void CBaseCharacterTemplate::OnPropertiesChanged(int32_t flag)
{
    if (flag != 0)
    {
        CMeshGeometry& geometry = *GetMeshData();
        const char* poseName = geometry.GetName();
        // Two missing names are equal, and one missing name is a difference. The string comparison
        // runs only when both have text, which keeps null pointers away from strcmp. Case matters
        // here, so a change of case alone applies the pose again.
        const bool same = HasText(TPose_Template) == HasText(poseName) &&
                          (!HasText(poseName) || std::strcmp(TPose_Template, poseName) == 0);
        if (!same)
        {
            // A cleared TPose_Template also comes this way, since UpdateBasePose returns false for
            // it: the matrices go back to the identity and the name is removed. After a failed
            // lookup the property still has its text while the geometry has no name, so the next
            // change with a flag tries again.
            if (!UpdateBasePose())
            {
                ResetGeometryPose();
                geometry.SetName(nullptr);
            }
            // The mesh file itself is rewritten, after a reset as well as after a successful
            // update, so that the file agrees with the geometry in memory. A template without a
            // mesh file name changes only in memory.
            if (!GetMeshFileName().empty())
                geometry.SaveXBN(GetMeshFileName().c_str());
        }
    }
    CMeshTemplate::OnPropertiesChanged(flag);
}

void CBaseCharacterTemplate::ResetGeometryPose()
{
    CMeshGeometry& geometry = *GetMeshData();
    CMeshNode* nodes = geometry.GetNodes();
    for (int32_t i = 0; i < geometry.GetNodeCount(); ++i)
        nodes[i].spareMatrix = Matrix::IDENTITY;
}

// --- Reading and objects ---

void CBaseCharacterTemplate::ReadTemplateSections()
{
    // The state is taken before the base class reads, so the jaw pose is sampled only by the call
    // that turns the template from not loaded to loaded, when its animation slots can be looked
    // up.
    const bool wasLoaded = IsLoaded();
    CMeshTemplate::ReadTemplateSections();
    if (!wasLoaded && IsLoaded())
        SampleJawPose();
}

// Takes the jaw bone's transform from the end of its curve in the "dialog-bones" slot. If the bone
// name, clip, curve or keys are missing, JawProceduralParams keeps its value, which is the default
// transform after SetDefaults.
void CBaseCharacterTemplate::SampleJawPose()
{
    if (!HasText(JawsDown_bone_name))
        return;
    const CAnimationClip* clip = GetSlotClip(FindAnimationSlot("dialog-bones", false));
    if (!clip)
        return;
    const CAnimationKey* keys = nullptr;
    const CAnimationCurve* curve = clip->FindCurve(JawsDown_bone_name, &keys);
    if (!curve || !keys)
        return;
    // The largest time there is: the curve's last key.
    curve->Sample(JawProceduralParams, FLT_MAX, keys, false, clip->length);
}

// Null means the template could not be made ready for use. Otherwise the object is made through
// the registered factory for the class name, so a derived object class needs no override here.
CBaseObject* CBaseCharacterTemplate::NewObject()
{
    if (!LoadForNewObject("Not initialised base-character template used"))
        return nullptr;
    return MakeRegisteredTemplateObject(this, GetObjectClassName());
}

// --- The mapping table ---

void CBaseCharacterTemplate::RemapAnimationIndices(const CDynArray<int32_t>& oldToNew)
{
    // Entries are rewritten in place and never removed, because the mappings refer to positions in
    // this list and a changed length would shift every later run.
    for (uint16_t& index : AnimationIndexList)
    {
        // A slot that was dropped or lies outside the table becomes 0. With oldToNew {2, -1, 0},
        // the list 0, 1, 2, 5 becomes 2, 0, 0, 0.
        const int32_t mapped = index < oldToNew.GetCount() ? oldToNew[index] : -1;
        index = static_cast<uint16_t>(mapped < 0 ? 0 : mapped);
    }
}

// The list and the table are emptied together, since entries that kept their counts would point
// into a list that is gone.
void CBaseCharacterTemplate::ClearAnimationMappings()
{
    AnimationIndexList.clear();
    for (auto& set : AnimationMappings)
        std::fill(std::begin(set), std::end(set), AnimationMapping{});
}

// Starts an entry's run at the present end of the list. The count is not touched, so the entry
// must be empty, as after ClearAnimationMappings; with an old count, AddAnimationToMapping would
// refuse every slot for it.
void CBaseCharacterTemplate::BeginAnimationMapping(int32_t set, int32_t kind)
{
    if (set < 0 || set >= kAnimationSets || kind < 0 || kind >= kAnimationKinds)
        return;
    AnimationMappings[set][kind].first = static_cast<uint16_t>(AnimationIndexList.size());
}

void CBaseCharacterTemplate::AddAnimationToMapping(int32_t set, int32_t kind, int32_t slot)
{
    if (set < 0 || set >= kAnimationSets || kind < 0 || kind >= kAnimationKinds)
        return;
    AnimationMapping& entry = AnimationMappings[set][kind];
    // An entry can grow only while its run ends exactly at the end of the list, which keeps runs
    // in one piece. If an entry has first 5 and count 1 and another entry then adds a slot, the
    // list is 7 long, 5 + 1 no longer matches, and a further add to the first is silently ignored.
    // Finish one entry before beginning the next. The last test stops the 16-bit count from
    // wrapping to 0.
    if (size_t(entry.first) + entry.count != AnimationIndexList.size() ||
        AnimationIndexList.size() >= size_t(kMaxAnimationIndexListLength) || entry.count == UINT16_MAX)
        return;
    AnimationIndexList.push_back(static_cast<uint16_t>(slot));
    ++entry.count;
}

// Orders the slots inside each run by name, ignoring case. Only the list values move; first and
// count stay as they are, and equal names keep their order.
void CBaseCharacterTemplate::SortAnimationMappings()
{
    const auto nameOf = [this](uint16_t slot)
    {
        const char* name = GetAnimationSlotName(slot);
        // A slot without a name sorts as empty text, ahead of the named ones, because strcasecmp
        // must not be given null.
        return name ? name : "";
    };
    for (auto& set : AnimationMappings)
    {
        for (const AnimationMapping& entry : set)
        {
            if (entry.count < 2 || size_t(entry.first) + entry.count > AnimationIndexList.size())
                continue;
            const auto begin = AnimationIndexList.begin() + entry.first;
            std::stable_sort(begin, begin + entry.count,
                             [&](uint16_t a, uint16_t b) { return strcasecmp(nameOf(a), nameOf(b)) < 0; });
        }
    }
}

int32_t CBaseCharacterTemplate::ClearEntriesPastListEnd()
{
    int32_t cleared = 0;
    for (auto& set : AnimationMappings)
    {
        for (AnimationMapping& entry : set)
        {
            // A run may end exactly at the end of the list. With 10 indices, first 8 and count 2
            // is kept, while first 8 and count 3 reaches 11 and is cleared.
            if (entry.count != 0 && size_t(entry.first) + entry.count > AnimationIndexList.size())
            {
                entry = AnimationMapping{};
                ++cleared;
            }
        }
    }
    return cleared;
}

// Reads first and count pairs set by set, then the list's length and its indices. The ranges can
// be checked only at the end, because the list comes after the table that refers to it.
void CBaseCharacterTemplate::ReadAnimationMappings(CInputFile& in)
{
    bool endedEarly = false;
    bool complete = true;
    for (int32_t set = 0; set < kAnimationSets && complete; ++set)
    {
        for (int32_t kind = 0; kind < kAnimationKinds; ++kind)
        {
            int32_t first = 0;
            if (in.Scanf("%d", &first) != 1)
            {
                complete = false;
                break;
            }
            // A negative first value ends the set; its remaining kinds keep their entries.
            if (first < 0)
            {
                // Only this set ends here; the outer loop goes on with the next one, since the
                // input is still readable.
                endedEarly = true;
                break;
            }
            int32_t count = 0;
            if (in.Scanf("%d", &count) != 1)
            {
                complete = false;
                break;
            }
            AnimationMappings[set][kind].first = static_cast<uint16_t>(first);
            AnimationMappings[set][kind].count = static_cast<uint16_t>(count);
        }
    }
    int32_t value = 0;
    // When no set ended on a negative number, the closing -1 is still unread. Everything up to it
    // is skipped, including surplus pairs beyond this table's size, so that the next number is the
    // length.
    if (complete && !endedEarly)
    {
        while (in.Scanf("%d", &value) == 1 && value != -1)
        {
        }
    }
    int32_t length = 0;
    const bool lengthRead = complete && in.Scanf("%d", &length) == 1;
    // The old list goes even when the new one is unreadable or refused. The check at the end then
    // clears every entry that has a count, so no mapping is left pointing at old indices.
    AnimationIndexList.clear();
    if (lengthRead && (length < 0 || length > kMaxAnimationIndexListLength))
    {
        ConsolePrint(COLOR_YELLOW,
                     "Warning! Template %s: animation index list length %d is outside 0..%d; list refused\n",
                     Name, length, kMaxAnimationIndexListLength);
    }
    else if (lengthRead)
    {
        AnimationIndexList.reserve(size_t(length));
        // Reading stops at the first value that is not a number. If the length says 5 and three
        // indices follow, the list has three, and entries reaching past them are cleared below.
        for (int32_t i = 0; i < length && in.Scanf("%d", &value) == 1; ++i)
            AnimationIndexList.push_back(static_cast<uint16_t>(value));
    }
    const int32_t cleared = ClearEntriesPastListEnd();
    if (cleared > 0)
    {
        ConsolePrint(
            COLOR_YELLOW,
            "Warning! Template %s: %d animation mappings pass the end of the index list (%d); cleared\n",
            Name, cleared, static_cast<int32_t>(AnimationIndexList.size()));
    }
}

// --- The "animations" section ---

void CBaseCharacterTemplate::ReadAnimationsSection(CInputFile& in)
{
    // With slots shared from a set another template loaded, only the table is this
    // template's own.
    const bool mappingsOnly = UsesLoadedSharedSlots();
    // The lock is held until the slots are read and their references resolved. An early return
    // added in between would have to unlock as well.
    LockResources();
    std::string word;
    // Ends at the closing word or at the end of the input. Words that match nothing are passed
    // over, which is also how the slot texts are skipped when only the mappings are wanted.
    while (in.Scanf("%s", &word) == 1 && word != "end-animations")
    {
        if (word == "animation-mappings")
            ReadAnimationMappings(in);
        else if (!mappingsOnly && (word == "slot" || word == "vslot"))
            ReadAnimationSlot(in, word == "vslot", "bb");
    }
    // References are resolved after the whole section has been read, so a legs slot may refer to a
    // slot that stands later in the text.
    if (!mappingsOnly)
    {
        for (CAnimationSlot* slot : GetAnimationSlots())
        {
            // The list can hold null slots, and the kind is tested first because the static_cast
            // does no check of its own.
            if (slot && slot->GetKind() == ANIMATION_SLOT_LEGS)
                ResolveSlotReferences(*static_cast<CAnimationSlotLegs*>(slot));
        }
    }
    UnlockResources();
}

// The order and the numbers must match what ReadAnimationsSection and ReadAnimationMappings
// expect: slots, every pair of the table, -1, the list's length, the indices. A list of 4, 7, 9 is
// written after the -1 as "3 4 7 9".
void CBaseCharacterTemplate::WriteAnimationsSection(COutputFile& out)
{
    out.Printf("animations\n");
    WriteAnimationSlots(out, "bb", true);
    out.Printf("animation-mappings\n");
    for (const auto& set : AnimationMappings)
    {
        for (const AnimationMapping& entry : set)
            out.Printf("%d %d ", int32_t(entry.first), int32_t(entry.count));
    }
    // All sets are written in full, so this -1 is the one the reader's skipping loop stops at.
    // Without it, the loop would run on through the length and the indices.
    out.Printf("-1 \n%d ", static_cast<int32_t>(AnimationIndexList.size()));
    for (uint16_t index : AnimationIndexList)
        out.Printf("%d ", int32_t(index));
    out.Printf("\n");
    out.Printf("end-animations\n");
}
