// Aiming: the aim angles towards a point, their spring smoothing, the five targetting
// channel weights, and the blended animation table that fades a whole-skeleton pose.
#include "characters/BaseCharacterObject.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/Quaternion.h"
#include "files/ChunkSaver.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationMixer.h"
#include "mesh/geometry/MeshGeometry.h"
#include "movement/MovementController.h"
#include "scene/FixedChunk.h"
#include "scene/FrameClock.h"
#include "scene/PlayerCameraHost.h"
#include "scene/TargetterHost.h"
#include "script/LuaSystem.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace characteraiming
{
// The aim's range and the weight scales: full pitch weight at 80 degrees, full yaw at 55.
constexpr float kPitchLimit = 80.0f;
constexpr float kPlayerYawLimit = 70.0f;
constexpr float kPitchScale = 0.0125f;
constexpr float kYawScale = 0.018181818f;
// The smoothing spring: stiffness, damping and the distance (degrees) it rests at.
constexpr float kSpringStiffness = 15.0f;
constexpr float kSpringDamping = 1.0f;
constexpr float kSpringRest = 1.0f;
constexpr float kResetBlendTime = 0.2f;
// Targetting animations stop with this fade (seconds).
constexpr float kStopFade = 0.1f;
// How far along the targetter's ray the player aims when nothing holds a point.
constexpr float kPlayerAimDistance = 1000.0f;
// The start of a targetting animation: its flag word, starting weight, release time, speed,
// the evaluation group the aim pass samples and the start offset.
constexpr uint32_t kTargettingStartFlags = 0x40A01;
constexpr float kTargettingStartWeight = 0.0f;
constexpr float kTargettingReleaseTime = 1.0f;
constexpr float kTargettingSpeed = 1.0f;
constexpr int32_t kTargettingGroup = 1;
// The eye is this skeleton bone when the character has one.
constexpr int32_t kEyeBone = 3;
// The mirrored flag is the second byte of channel 0's word.
constexpr uint32_t kMirroredMask = 0xFF00u;
constexpr uint32_t kMirroredBit = 0x0100u;
// Bytes of "Type" (the table's kind).
constexpr int32_t kTableKindSize = 4;

// One step of +-360 brings an angle in degrees into -180..180.
float WrapOnce(float degrees)
{
    if (degrees > 180.0f)
        return degrees - 360.0f;
    if (degrees < -180.0f)
        return degrees + 360.0f;
    return degrees;
}

Quaternion Load(const float* q)
{
    return Quaternion(q[0], q[1], q[2], q[3]);
}

void Store(const Quaternion& q, float* out)
{
    out[0] = q.c;
    out[1] = q.x;
    out[2] = q.y;
    out[3] = q.z;
}

const float kIdentity[4] = {1.0f, 0.0f, 0.0f, 0.0f};

// "trgt": one reserved word, blend time, aim kind, the three aims and the aim time.
void EncodeState(const CTargettingState& s, uint8_t* out)
{
    PutLeI32(out, 0);
    PutLeFloat(out + 4, s.BlendTime);
    PutLeI32(out + 8, s.AimKind);
    PutLeVector3(out + 12, s.CurrentAim);
    PutLeVector3(out + 24, s.TargetAim);
    PutLeVector3(out + 36, s.PreviousAim);
    PutLe64(out + 48, static_cast<uint64_t>(s.AimTime.GetTicks()));
}

void DecodeState(const uint8_t* in, CTargettingState& s)
{
    s.BlendTime = GetLeFloat(in + 4);
    s.AimKind = GetLeI32(in + 8);
    s.CurrentAim = GetLeVector3(in + 12);
    s.TargetAim = GetLeVector3(in + 24);
    s.PreviousAim = GetLeVector3(in + 36);
    s.AimTime = CGameTime::FromTicks(static_cast<int64_t>(GetLe64(in + 48)));
}

bool IsFinite(const CVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A damaged saved aim: an angle that is no finite number would stay one through every
// smoothing step for the rest of the level, so the aim starts again from straight ahead;
// a blend time that is no finite number becomes the reset one. One log line each.
void RepairLoadedState(CTargettingState& s, const char* owner)
{
    if (!IsFinite(s.CurrentAim) || !IsFinite(s.TargetAim) || !IsFinite(s.PreviousAim))
    {
        ConsolePrint(COLOR_RED, "%s: saved aim angles are not finite numbers; the aim starts from zero\n", owner);
        s.CurrentAim = CVector3(0.0f, 0.0f, 0.0f);
        s.TargetAim = CVector3(0.0f, 0.0f, 0.0f);
        s.PreviousAim = CVector3(0.0f, 0.0f, 0.0f);
    }
    if (!std::isfinite(s.BlendTime))
    {
        ConsolePrint(COLOR_RED, "%s: saved targetting blend time is not a finite number; %g used\n", owner,
                     double(kResetBlendTime));
        s.BlendTime = kResetBlendTime;
    }
}
} // namespace characteraiming

CBlendedAnimationTable::CBlendedAnimationTable(int32_t boneCount)
    : Count(std::clamp(boneCount, 0, MAX_HIERARCHY_SIZE))
{
    for (auto& set : Rotations.rotations)
        for (float* rotation : set)
            std::copy(characteraiming::kIdentity, characteraiming::kIdentity + 4, rotation);
    Rotations.activeSet = kCurrentSet;
}

void CBlendedAnimationTable::ResetTargets()
{
    for (int32_t bone = 0; bone < MAX_HIERARCHY_SIZE; ++bone)
        std::copy(characteraiming::kIdentity, characteraiming::kIdentity + 4, Target(bone));
}

// ---- Aim angles -----------------------------------------------------------------------------

void CBaseCharacterObject::ComputeAimAngles(const CVector3& target, float minYaw, float maxYaw, float& pitch,
                                            float& yaw)
{
    using namespace characteraiming;
    // The first-person camera looks along the player's own facing.
    if (IsOnPlayerCharactersList && playercamera::IsFirstPersonCamera())
    {
        pitch = 0.0f;
        yaw = 0.0f;
        return;
    }
    CVector3 eye;
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    const CMeshGeometry* geometry = meshTemplate != nullptr ? meshTemplate->GetMeshData() : nullptr;
    const char* eyeBone = geometry != nullptr && geometry->GetNodeCount() > kEyeBone
                              ? geometry->GetNodes()[kEyeBone].GetName()
                              : nullptr;
    if (eyeBone != nullptr)
    {
        const Matrix world = GetNullPositionSlow(eyeBone);
        eye = CVector3(world.m[3][0], world.m[3][1], world.m[3][2]);
    }
    else
    {
        GetTargeterPoint(eye, 0, 0);
    }
    const CVector3 d = target - eye;
    const CVector3 facing = GetGlobalDirVector();
    const CVector3 left = GetGlobalLeftVector();
    const float ahead = d.x * facing.x + d.y * facing.y + d.z * facing.z;
    const float aside = d.x * left.x + d.y * left.y + d.z * left.z;
    pitch = WrapOnce(std::atan2(d.y, ahead) * kRadiansToDegrees);
    yaw = WrapOnce(std::atan2(aside, ahead) * kRadiansToDegrees);
    pitch = std::clamp(pitch, -kPitchLimit, kPitchLimit);
    yaw = std::max(std::min(yaw, maxYaw), minYaw);
}

void CBaseCharacterObject::SetAimMode(int32_t kind, const CVector3& value, float minYaw, float maxYaw)
{
    CTargettingState& state = TargettingState;
    state.AimKind = kind;
    if (kind == 0)
    {
        const CVector3 zero(0.0f, 0.0f, 0.0f);
        state.BlendTime = characteraiming::kResetBlendTime;
        state.CurrentAim = zero;
        state.TargetAim = zero;
        state.PreviousAim = zero;
        state.AimTime = CGameTime::ZERO;
    }
    else if (kind == 1)
    {
        float pitch = 0.0f;
        float yaw = 0.0f;
        ComputeAimAngles(value, minYaw, maxYaw, pitch, yaw);
        state.TargetAim = CVector3(pitch, yaw, 0.0f);
        state.AimTime = gFrameClock.CurrentFrameTime;
    }
    else if (kind == 2)
    {
        state.TargetAim = CVector3(value.x, value.y, 0.0f);
        state.AimTime = gFrameClock.CurrentFrameTime;
    }
}

void CBaseCharacterObject::UpdatePlayerAim()
{
    using namespace characteraiming;
    if (CurrentMovementController == nullptr)
        return;
    CVector3 point;
    bool held = CurrentMovementController->AllowsAimTarget() && playertargetter::GetTargetterHeldPoint(point);
    if (!held)
    {
        // Without a game there is no targetter, and nothing aims.
        CVector3 start;
        CVector3 end;
        if (!playertargetter::GetTargetterRay(start, end))
            return;
        CVector3 direction = end - start;
        const float length =
            std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
        if (length > 0.0f)
            direction = direction * (1.0f / length);
        point = start + direction * kPlayerAimDistance;
    }
    SetAimMode(1, point, -kPlayerYawLimit, kPlayerYawLimit);
}

// ---- Smoothing and weights --------------------------------------------------------------------

CVector3 CBaseCharacterObject::SpringApproach(const CVector3& current, const CVector3& target,
                                              const CVector3& previous, float dt, float stiffness,
                                              float damping, float rest)
{
    const CVector3 offset = current - target;
    const float u = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    if (u <= 1e-6f)
        return current + offset;
    const CVector3 n = offset * (1.0f / u);
    const CVector3 fromTarget = previous - target;
    const float along = n.x * fromTarget.x + n.y * fromTarget.y + n.z * fromTarget.z;
    const float h = damping * dt * along + stiffness * (rest - u);
    const CVector3 next = current + n * (dt * h);
    if (characteraiming::IsFinite(next))
        return next;
    // Angles far beyond any turn (a damaged savegame, a script's wild value) overflow the
    // step, and an aim that is no finite number would stay one through every later step: the
    // aim lands on its target instead, or stays where it is when the target is no number.
    return characteraiming::IsFinite(target) ? target : current;
}

void CBaseCharacterObject::UpdateAimSmoothing()
{
    using namespace characteraiming;
    CTargettingState& state = TargettingState;
    const CVector3 next =
        SpringApproach(state.CurrentAim, state.TargetAim, state.PreviousAim,
                       gFrameClock.CurrentFrameElapsedTime, kSpringStiffness, kSpringDamping, kSpringRest);
    state.CurrentAim = next;
    state.PreviousAim = next;
    ApplyAimAngles(next.x, next.y);
}

void CBaseCharacterObject::SetAimMirrored(bool mirrored)
{
    uint32_t& word = BlendedAnimations[0].Word;
    word = (word & ~characteraiming::kMirroredMask) | (mirrored ? characteraiming::kMirroredBit : 0u);
}

void CBaseCharacterObject::ApplyAimAngles(float pitch, float yaw)
{
    using namespace characteraiming;
    const bool mirrored = (BlendedAnimations[0].Word & kMirroredMask) != 0;
    const float a = std::clamp(pitch * kPitchScale, -1.0f, 1.0f);
    const float b = std::clamp((mirrored ? -yaw : yaw) * kYawScale, -1.0f, 1.0f);
    float weights[5];
    weights[1] = std::max(0.0f, (a - b) * 0.5f);
    weights[2] = std::max(0.0f, (a + b) * 0.5f);
    weights[3] = std::max(0.0f, (-a - b) * 0.5f);
    weights[4] = std::max(0.0f, (b - a) * 0.5f);
    weights[0] = 1.0f - (weights[1] + weights[2] + weights[3] + weights[4]);

    CAnimationMixer* mixer = GetAnimationMixer();
    const char* node = GetTargettingNodeName();
    bool anyKey = false;
    for (int32_t channel = 0; channel < 5; ++channel)
    {
        CBlendedAnimationRecord& record = BlendedAnimations[channel];
        record.Weight = weights[channel];
        if (mixer != nullptr && record.Key >= 0)
        {
            anyKey = true;
            ChangeAnimationWeightByKey(record.Key, node, record.Weight, 0.0f);
        }
    }
    if (mixer == nullptr)
        return;
    EnsureBlendedAnimationTable();
    CBlendedAnimationTable* table = BlendedAnimationTable.get();
    if (table == nullptr)
        return;
    // The targetting animations play in their own evaluation group: the aim pass poses them
    // (a follow-up animation the mixer holds waits for the frame's own evaluation), and the
    // centred one's pose relative to that pass becomes the target.
    if (anyKey && mixer->GetAnimationSource() == nullptr)
    {
        const int32_t followUp = std::exchange(mixer->pendingFollowUp, -1);
        const int32_t followUpFlags = std::exchange(mixer->pendingFollowUpFlags, -1);
        mixer->Evaluate(kTargettingGroup, nullptr);
        mixer->pendingFollowUp = followUp;
        mixer->pendingFollowUpFlags = followUpFlags;
        if (BlendedAnimations[0].Key >= 0)
            mixer->ComputeAdditiveRotations(BlendedAnimations[0].Key, kTargettingGroup, &table->Rotations,
                                            CBlendedAnimationTable::kTargetSet);
    }
    const float f = table->Fader.Update(gFrameClock.CurrentFrameTime);
    for (int32_t bone = 0; bone < table->Count; ++bone)
    {
        float* current = table->Current(bone);
        Quaternion q;
        if (table->Kind == 0)
            q = Load(current).blend(f);
        else
            q.slerp(Load(current), Load(table->Target(bone)), f);
        Store(q, current);
    }
}

// ---- The blended animation table ------------------------------------------------------------

CAdditiveRotationTable* CBaseCharacterObject::GetAdditiveRotationTable()
{
    return BlendedAnimationTable ? &BlendedAnimationTable->Rotations : nullptr;
}

void CBaseCharacterObject::EnsureBlendedAnimationTable()
{
    if (BlendedAnimationTable)
        return;
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    const CMeshGeometry* geometry = meshTemplate != nullptr ? meshTemplate->GetMeshData() : nullptr;
    BlendedAnimationTable = std::make_unique<CBlendedAnimationTable>(geometry ? geometry->GetNodeCount() : 0);
}

void CBaseCharacterObject::FreeBlendedAnimationTable()
{
    BlendedAnimationTable.reset();
}

void CBaseCharacterObject::FillBlendedAnimationTable(int32_t index, const char* animationName, float time)
{
    using namespace characteraiming;
    if (index < 0 || index >= 5)
    {
        ConsolePrint(COLOR_RED, "%s: FillBlendedAnimationTable: channel %d is not one of 0..4\n", Name,
                     index);
        return;
    }
    const float blendTime = TargettingState.BlendTime;
    if (time < 0.0f)
        time = blendTime;
    CBlendedAnimationRecord& record = BlendedAnimations[index];
    const char* node = GetTargettingNodeName();
    if (record.Key >= 0)
        StopAnimationByKey(record.Key, node, blendTime * 0.5f);
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    record.Key = meshTemplate != nullptr && animationName != nullptr
                     ? meshTemplate->FindAnimationSlot(animationName, false)
                     : -1;
    if (BlendedAnimationTable)
        BlendedAnimationTable->ResetTargets();
    const CGameTime now = gFrameClock.CurrentFrameTime;
    if (record.Key < 0)
    {
        if (BlendedAnimationTable)
        {
            BlendedAnimationTable->Kind = 0;
            BlendedAnimationTable->Fader.SetValue(1.0f);
            BlendedAnimationTable->Fader.Start(now, 0.0f, time, FADE_EASE_IN_OUT);
        }
        return;
    }
    EnsureBlendedAnimationTable();
    BlendedAnimationTable->Kind = 1;
    BlendedAnimationTable->Fader.SetValue(0.0f);
    BlendedAnimationTable->Fader.Start(now, 1.0f, time, FADE_EASE_IN_OUT);
    const int32_t slot = record.Key;
    StartAnimation(slot, node, now, kTargettingStartFlags, kTargettingStartWeight, blendTime,
                   kTargettingReleaseTime, kTargettingSpeed, kTargettingGroup, 0.0f);
    // The targetting animations make the pose the blended table is sampled from: they are
    // not turned by that pose themselves, or each frame would add the last one's turn again.
    if (CAnimationMixer* mixer = GetAnimationMixer())
        if (CAnimationChannel* channel = mixer->FindChannelByKey(slot, node))
            channel->additive = 0;
}

void CBaseCharacterObject::StopTargettingAnimations()
{
    const char* node = GetTargettingNodeName();
    for (CBlendedAnimationRecord& record : BlendedAnimations)
    {
        if (record.Key < 0)
            continue;
        StopAnimationByKey(record.Key, node, characteraiming::kStopFade);
        record.Key = -1;
    }
}

void CBaseCharacterObject::SetTargettingMode(const char* animationName, float time)
{
    TargettingState.BlendTime = time;
    gLua.PlayWithString(this, "RequestBlendedAnimation", animationName != nullptr ? animationName : "");
}

// ---- Saving ---------------------------------------------------------------------------------

void CBaseCharacterObject::SerializeAimingState(const char* owner)
{
    using namespace characteraiming;
    ChunkSaver& file = gChunkSaver;
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;
    for (CBlendedAnimationRecord& record : BlendedAnimations)
    {
        uint8_t bytes[CBlendedAnimationRecord::kSavedSize];
        PutLe32(bytes, record.Word);
        PutLeFloat(bytes + 4, record.Weight);
        PutLeI32(bytes + 8, record.Key);
        // The five records share their tag: a lookup that fell back to an earlier one (a
        // record missing from the file) is not taken.
        const int64_t before = file.GetReadPosition();
        if (!SerializeFixedChunk(file, "ban1", bytes, CBlendedAnimationRecord::kSavedSize, owner) ||
            !reading || file.GetReadPosition() <= before)
            continue;
        record.Word = GetLe32(bytes);
        record.Weight = GetLeFloat(bytes + 4);
        record.Key = GetLeI32(bytes + 8);
        const CMeshTemplate* meshTemplate = GetMeshTemplate();
        const int32_t slotCount = meshTemplate != nullptr ? meshTemplate->GetAnimationSlots().GetCount() : 0;
        if (record.Key < -1 || record.Key >= slotCount)
        {
            ConsolePrint(COLOR_RED,
                         "%s: saved targetting animation %d is not one of the template's %d; none taken\n",
                         owner, record.Key, slotCount);
            record.Key = -1;
        }
    }
    uint8_t state[CTargettingState::kSavedSize];
    EncodeState(TargettingState, state);
    if (SerializeFixedChunk(file, "trgt", state, CTargettingState::kSavedSize, owner) && reading)
    {
        DecodeState(state, TargettingState);
        RepairLoadedState(TargettingState, owner);
    }

    uint8_t hasTable = BlendedAnimationTable ? 1 : 0;
    if (!SerializeFixedChunk(file, "$ATK", &hasTable, 1, owner) && reading)
        return;
    if (reading && hasTable == 0)
    {
        FreeBlendedAnimationTable();
        return;
    }
    if (hasTable == 0)
        return;
    if (reading)
        EnsureBlendedAnimationTable();
    CBlendedAnimationTable& table = *BlendedAnimationTable;
    uint8_t kind[kTableKindSize];
    PutLeI32(kind, table.Kind);
    if (SerializeFixedChunk(file, "Type", kind, kTableKindSize, owner) && reading)
        table.Kind = GetLeI32(kind) != 0 ? 1 : 0;
    uint8_t fader[CWeightFader::kRecordSize];
    table.Fader.Encode(fader);
    if (SerializeFixedChunk(file, "weig", fader, CWeightFader::kRecordSize, owner) && reading)
        table.Fader.Decode(fader);
}
