// CBaseCharacterObject: the two animation channels driven by animation kinds, the facial
// mimicry, the feet on the ground and the character's drawing.
#include "characters/BaseCharacterObject.h"

#include "characters/CharacterMimicry.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/NamePool.h"
#include "files/GameDebugFeel.h"
#include "files/GlobalFeel.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationMixer.h"
#include "mesh/animation/AnimationSlot.h"
#include "mesh/geometry/MeshNode.h"
#include "render/FrameTextureStats.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "scene/DrawFilter.h"
#include "scene/LOSData.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/PhysicsDoll.h"
#include "scene/PlayerCameraHost.h"
#include "scenesound/ObjectSoundStub.h"
#include "world/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace characteranimation
{
// The draw filter's bits that hide NPCs and player characters.
constexpr uint32_t kHideNPCs = 0x1;
constexpr uint32_t kHidePlayerCharacters = 0x2;
// Flag of PlayAnimationKind: a channel already playing the kind keeps its animation.
constexpr uint32_t kKeepSameKind = 0x2;
// Flag of a named animation: only the upper body's kind is forgotten.
constexpr uint32_t kUpperBodyOnly = 0x20;
// The default animation: looped, and kept while it plays.
constexpr uint32_t kDefaultAnimationFlags = ANIM_LOOPED | kKeepSameKind;
// Kind 0 is also what StartAnimationByName falls back to for a null name, so IsIdleAnimation
// reports that default as idle.
constexpr int32_t kIdleKinds[] = {0, 72};
constexpr int32_t kKind17Group[] = {17, 18, 81, 82};
constexpr float kMinimumMeshScale = 0.1f;
constexpr float kOriginCrossHalfLength = 5.0f;
// A body in doll use fades its shadow as if it stood farther away as game time goes on.
constexpr float kDollShadowDistanceGrowth = 0.25f;
constexpr float kDollShadowDistanceLimit = 1.5f;

// N is deduced from the array, so a kind can be added to one of the lists above without touching
// the callers.
template <size_t N> bool IsOneOf(int32_t kind, const int32_t (&kinds)[N])
{
    return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

// The upper channel's kind is one of the kinds, and the lower one's too unless only the
// upper body counts.
template <size_t N>
bool ChannelsPlay(const int32_t (&channelKinds)[2], bool upperOnly, const int32_t (&kinds)[N])
{
    // The two channels need not play the same kind, only kinds from the same list: with the list
    // 17, 18, 81, 82, an upper kind of 17 over a lower kind of 82 counts. A channel at -1 matches
    // neither list.
    return IsOneOf(channelKinds[0], kinds) && (upperOnly || IsOneOf(channelKinds[1], kinds));
}

// The up axis's y component a foot needs to be planted.
constexpr float kUprightFoot = 0.85f;

// The vector at unit length, unless all its components are within 1e-6 of zero.
CVector3 NormalizedUnlessZero(CVector3 v)
{
    // Normalizing a zero vector would divide by its zero length. UpdateFeetPlacement can produce
    // one, since the cross product of two parallel vectors is zero, and it then stays zero instead
    // of turning into numbers that are not finite.
    if (std::fabs(v.x) > 1e-6f || std::fabs(v.y) > 1e-6f || std::fabs(v.z) > 1e-6f)
        v.normalize();
    return v;
}

// A translation-only matrix at the point.
Matrix TranslationAt(const CVector3& point)
{
    // Row 3 holds the translation and rows 0 to 2 the axes, the layout the feet code relies on
    // when it reads m[3] as a position and m[1] as the up axis.
    Matrix m = Matrix::IDENTITY;
    m.m[3][0] = point.x;
    m.m[3][1] = point.y;
    m.m[3][2] = point.z;
    return m;
}
} // namespace characteranimation

// --- Channels ----------------------------------------------------------------------------------

float CBaseCharacterObject::PlayAnimationKind(int32_t mask, int32_t kind, uint32_t flags, int32_t key,
                                              int32_t set, const CGameTime* start, float timeOffset,
                                              float speed, float interpolationTime, float releaseTime)
{
    // A kind out of range leaves both channels as they were. The 0 returned here is also what a
    // call gives that starts nothing, so it does not tell an error from a kept animation.
    if (kind < 0 || kind >= kAnimationKindCount)
        return 0.0f;
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    // A negative set stands for the set of the current weapon. The slot may come out as -1; it is
    // still recorded and handed on below.
    const int32_t slot = characterTemplate
                             ? characterTemplate->PickAnimation(kind, set < 0 ? GetWeaponAnimationSet() : set)
                             : -1;
    const CGameTime startTime = AnimationStartTime(start, flags);

    // The legs keep their phase from one movement kind to another: the new animation
    // starts where the running one has got to in its cycle.
    const int32_t lowerKind = ChannelAnimKind[1];
    // The phase is carried over only when the lower body is asked for, has a slot and changes
    // between two different movement kinds. After a named animation its kind is -1, which is no
    // movement kind, so the caller's timeOffset stands.
    if ((mask & kLowerBodyMask) && animationMixer && ChannelAnimSlot[1] >= 0 && kind != lowerKind &&
        IsMovementKind(lowerKind) && IsMovementKind(kind))
    {
        const CAnimationChannel* running = animationMixer->FindChannelByKey(
            ChannelAnimSlot[1], ChannelNodeName(characterTemplate, kLowerBodyMask));
        const CAnimationSlot* runningSlot = running ? running->GetSlot() : nullptr;
        if (runningSlot && runningSlot->time > 0.0f)
        {
            // The share of its cycle the running animation has played.
            const double cycles = startTime.TimeDifference(running->GetPhaseStartTime()) / runningSlot->time;
            // The caller's timeOffset is replaced by a share of a cycle. With a running slot of 2
            // seconds whose phase began 3.5 seconds ago, cycles is 1.75 and the share 0.75; the
            // old slot's own offset is taken out and the new slot's added. When the mask names
            // both channels, the upper body starts with this same offset.
            timeOffset = float(cycles - std::floor(cycles)) - runningSlot->timeOffset;
            // The slot the mixer would play, asked of the character template directly (the
            // mixer asks its owner's mesh template, the same one, through a cast).
            const CAnimationSlot* newSlot =
                characterTemplate ? characterTemplate->GetPlayableSlot(slot) : nullptr;
            if (newSlot != nullptr)
                timeOffset += newSlot->timeOffset;
            // The new slot's own offset is already part of timeOffset at this point, so the flag
            // goes along with the sum.
            flags |= ANIM_NO_TIME_OFFSET;
        }
    }

    float longest = 0.0f;
    for (int32_t channel = 0; channel < 2; ++channel)
    {
        const int32_t channelMask = 1 << channel;
        // Each channel decides for itself: with kKeepSameKind, a request for both bodies can
        // restart the legs while the upper body carries on with the kind it already plays.
        if ((mask & channelMask) == 0 ||
            (kind == ChannelAnimKind[channel] && (flags & characteranimation::kKeepSameKind)))
            continue;
        // The kind is recorded even when the slot is -1. A repeated request with kKeepSameKind is
        // then skipped, although the template had no animation for it.
        ChannelAnimKind[channel] = kind;
        ChannelAnimSlot[channel] = slot;
        const float length = StartAnimationBySlot(slot, startTime, flags, key, channelMask, 0, speed,
                                                  timeOffset, interpolationTime, releaseTime);
        longest = std::max(longest, length);
    }
    // Starting from 0 means a negative length from a failed start is reported as 0, never as a
    // negative time.
    return longest;
}

// Looks up how long a kind would play with the current weapon's set, without starting it. A
// missing template, no slot for the kind, an index past the slots and an empty slot entry all give
// 0.
float CBaseCharacterObject::GetAnimationTimeByUniid(int32_t kind)
{
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    const int32_t slot = PickAnimation(kind, -1);
    if (meshTemplate == nullptr || slot < 0)
        return 0.0f;
    const CDynArray<CAnimationSlot*>& slots = const_cast<CMeshTemplate*>(meshTemplate)->GetAnimationSlots();
    return slot < slots.GetCount() && slots[slot] ? slots[slot]->time : 0.0f;
}

int32_t CBaseCharacterObject::PickAnimation(int32_t kind, int32_t set) const
{
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    if (characterTemplate == nullptr)
        return -1;
    return characterTemplate->PickAnimation(kind, set < 0 ? GetWeaponAnimationSet() : set);
}

const char* CBaseCharacterObject::GetChannelNodeName(int32_t mask) const
{
    return ChannelNodeName(GetCharacterTemplate(), mask);
}

// The lower body bit is tested first, so a mask with both bits gives "BodyDown". The names
// returned must match the nodes CreateAnimationNodes adds, because PlayAnimationKind finds the
// running channel by slot and node name together.
const char* CBaseCharacterObject::ChannelNodeName(const CBaseCharacterTemplate* characterTemplate,
                                                  int32_t mask)
{
    // Without a body split both channels play on the whole skeleton.
    if (characterTemplate == nullptr || characterTemplate->BodyDown_bone_name == nullptr ||
        characterTemplate->BodyDown_bone_name[0] == '\0')
        return "root";
    if (mask & kLowerBodyMask)
        return "BodyDown";
    if (mask & kUpperBodyMask)
        return "BodyUp";
    return "root";
}

float CBaseCharacterObject::StartAnimationByName(const char* slotName, uint32_t flags, int32_t extra,
                                                 const CGameTime* startTime, float timeScale,
                                                 float startOffset, float fadeInTime, float releaseTime)
{
    // A null name means the default animation on the lower body. The caller's flags, extra and
    // startTime are dropped here, while the speed, offset and fade times are passed on.
    if (slotName == nullptr)
        return PlayAnimationKind(kLowerBodyMask, 0, characteranimation::kDefaultAnimationFlags, gNoneNameId,
                                 -1, nullptr, startOffset, timeScale, fadeInTime, releaseTime);
    const float length = CSceneCharacter::StartAnimationByName(slotName, flags, extra, startTime, timeScale,
                                                               startOffset, fadeInTime, releaseTime);
    // A negative length leaves the recorded kinds alone, so a start that reports one does not make
    // the channels forget what they play. Otherwise the -1 matters because a kind still recorded
    // would make a later request with kKeepSameKind for it do nothing.
    if (length >= 0.0f)
    {
        // A script's animation is no kind: the next request of any kind plays.
        ChannelAnimKind[0] = -1;
        if ((flags & characteranimation::kUpperBodyOnly) == 0)
            ChannelAnimKind[1] = -1;
    }
    return length;
}

// Starts the animation through the base class, then notes how fast and which way it carries the
// body. Only starts that include the lower body change these two values, so an upper body
// animation played over a walk leaves the walk's speed in place.
float CBaseCharacterObject::StartAnimationBySlot(int32_t slotIndex, const CGameTime& startTime,
                                                 uint32_t flags, int32_t nameId, int32_t nodeKind,
                                                 int32_t extra, float timeScale, float startOffset,
                                                 float fadeInTime, float releaseTime)
{
    const float length =
        CSceneCharacter::StartAnimationBySlot(slotIndex, startTime, flags, nameId, nodeKind, extra, timeScale,
                                              startOffset, fadeInTime, releaseTime);
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    if ((nodeKind & kLowerBodyMask) == 0 || slotIndex < 0 || meshTemplate == nullptr)
        return length;
    const CDynArray<CAnimationSlot*>& slots = meshTemplate->GetAnimationSlots();
    const CAnimationSlot* slot = slotIndex < slots.GetCount() ? slots[slotIndex] : nullptr;
    if (slot == nullptr)
        return length;
    // The speed the legs move the body at: the slot's distance over its time at this speed.
    LowerBodyAnimSpeed =
        slot->time > 1e-6f && timeScale != 0.0f ? slot->velocity / slot->time / timeScale : 0.0f;
    LowerBodyAnimDirection = slot->direction;
    return length;
}

void CBaseCharacterObject::CreateAnimationNodes()
{
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    if (characterTemplate == nullptr || !animationMixer)
        return;
    // Each node takes its bone and everything below it until a later node takes over, so
    // the parents come first.
    struct Node
    {
        const char* name;
        const char* boneName;
        const char* parent;
    };
    // The order matters from BodyUp on: if Head came before BodyUp, BodyUp would take the head's
    // bones back, and the same holds for JawsDown and Head.
    const Node nodes[] = {{"BodyDown", characterTemplate->BodyDown_bone_name, "root"},
                          {"BodyUp", characterTemplate->BodyUp_bone_name, "root"},
                          {"Head", characterTemplate->Head_bone_name, "BodyUp"},
                          {"JawsDown", characterTemplate->JawsDown_bone_name, "Head"}};
    for (const Node& node : nodes)
        AddAnimationNode(node.name, node.boneName, node.parent);
}

// Both channels are forgotten whichever node is named. With slot and kind at -1, the next request
// for a kind starts even with kKeepSameKind, and no phase is carried over from before the reset.
void CBaseCharacterObject::ResetAnimations(const char* nodeName)
{
    CSceneCharacter::ResetAnimations(nodeName);
    for (int32_t channel = 0; channel < 2; ++channel)
    {
        ChannelAnimSlot[channel] = -1;
        ChannelAnimKind[channel] = -1;
        ChannelWords[channel] = 0;
    }
}

bool CBaseCharacterObject::IsIdleAnimation(bool upperOnly) const
{
    return characteranimation::ChannelsPlay(ChannelAnimKind, upperOnly, characteranimation::kIdleKinds);
}

// True while the channels hold kinds set by PlayAnimationKind; StartAnimationByName writes -1 to
// the channels a named animation takes over, which makes this false.
bool CBaseCharacterObject::IsSystemAnimation(bool upperOnly) const
{
    return ChannelAnimKind[0] >= 0 && (upperOnly || ChannelAnimKind[1] >= 0);
}

// Exactly the kinds IsDirectionKind can match for directions 1 to 8; the two ranges have to change
// together.
bool CBaseCharacterObject::IsMovementKind(int32_t kind)
{
    return (kind >= 1 && kind <= 16) || (kind >= 73 && kind <= 80);
}

// A direction comes in three variants: direction 3 matches kinds 3, 11 and 75.
bool CBaseCharacterObject::IsDirectionKind(int32_t direction, int32_t kind)
{
    return kind == direction || kind == direction + 8 || kind == direction + 72;
}

bool CBaseCharacterObject::IsKind17GroupPlaying(bool upperOnly) const
{
    return characteranimation::ChannelsPlay(ChannelAnimKind, upperOnly, characteranimation::kKind17Group);
}

// --- Mimicry -----------------------------------------------------------------------------------

void CBaseCharacterObject::ChangeMimicry(const char* name, float weight, const char* poseName)
{
    // The mimicry object is created on first need and only if there is an animation mixer. A null
    // name never creates it, so clearing a face that was never set does nothing.
    if (name != nullptr && !Mimicry && EnsureValidAnimationMixer() != nullptr)
        Mimicry = std::make_unique<CCharacterMimicry>(this);
    if (!Mimicry)
        return;
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    // The template's jaw scale is multiplied in here, so callers pass an unscaled weight: 0.5 with
    // a scale of 0.8 becomes 0.4.
    Mimicry->weight = weight * (characterTemplate ? characterTemplate->JawsDown_Scale : 1.0f);
    Mimicry->Apply(name, poseName ? poseName : name);
}

// Render calls this on every pass it draws. Speech creates the mimicry when the amplitude first
// leaves 0; once it exists, silence is passed on too, so the face also follows the amplitude back
// to 0.
void CBaseCharacterObject::UpdateMimicry()
{
    const float amplitude = GetSpeechAmplitude();
    if (amplitude != 0.0f && !Mimicry && EnsureValidAnimationMixer() != nullptr)
        Mimicry = std::make_unique<CCharacterMimicry>(this);
    if (!Mimicry)
        return;
    Mimicry->speechAmplitude = amplitude;
    // A dead face stays as it is.
    if (Dead)
        return;
    // The stored amplitude stays raw while the one followed is limited: 1.4 is kept as 1.4 but
    // followed as 1.
    Mimicry->FollowSpeech(std::clamp(amplitude, 0.0f, 1.0f));
}

void CBaseCharacterObject::ResetMimicry()
{
    if (!Mimicry)
        return;
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    // The weight goes back to what ChangeMimicry would set for a weight of 1, so a reduced weight
    // does not outlast the reset.
    Mimicry->weight = characterTemplate ? characterTemplate->JawsDown_Scale : 1.0f;
    Mimicry->Apply(nullptr, nullptr);
}

void CBaseCharacterObject::StartJawAnimation(float weight)
{
    if (!Mimicry && EnsureValidAnimationMixer() != nullptr)
        Mimicry = std::make_unique<CCharacterMimicry>(this);
    if (Mimicry)
        Mimicry->StartJaw(weight);
}

// --- Feet and the Being bone -------------------------------------------------------------------

void CBaseCharacterObject::UpdateFeetPlacement()
{
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    if (characterTemplate == nullptr)
        return;
    for (int32_t foot = 0; foot < 2; ++foot)
    {
        // The pose array is global and indexed by bone alone, so it must hold this character's
        // pose when this runs. A foot without a valid bone is skipped and its placement keeps its
        // old values.
        const int32_t bone = characterTemplate->FootBoneIndices[foot];
        if (bone < 0 || bone >= MAX_HIERARCHY_SIZE)
            continue;
        CFootPlacement& placement = FeetPlacement[foot];
        // Where the pose has taken the foot from its place in the base pose.
        placement.ModelMatrix = gNodeGlobalMatrices[bone] * characterTemplate->FootBindInverse[foot];
        // The right-hand factor applies first: from the foot's model space through renderMatrix
        // into the world.
        const Matrix world = renderMatrix * placement.ModelMatrix;
        // A foot turned far from upright stands on nothing.
        if (placement.ModelMatrix.m[1][1] <= characteranimation::kUprightFoot)
        {
            // The test uses the model space up axis, so only the foot's turn relative to the body
            // counts, not a tilt of the whole body. For a unit axis, 0.85 allows about 32 degrees.
            // GroundMatrix is not touched here and may be from an earlier frame, so it is valid
            // only while Planted is true.
            placement.Planted = false;
            continue;
        }
        const CVector3 position(world.m[3][0], world.m[3][1], world.m[3][2]);
        const CVector3 up(world.m[1][0], world.m[1][1], world.m[1][2]);
        LOSData hit;
        // The probe runs from 2 units above the foot to 2 below it, along the foot's own up axis
        // and not the world's vertical.
        gPhysicsWorld.TestLOS(hit, position + up * 2.0f, position - up * 2.0f, COLLISION_IGNORE_CHARACTERS,
                              this, nullptr);
        placement.Planted = hit.Type != 0;
        if (!placement.Planted)
            continue;
        // A frame on the ground under the foot: up along the ground's normal, the foot's
        // forward direction kept as far as the ground allows.
        const CVector3 forward(world.m[2][0], world.m[2][1], world.m[2][2]);
        const CVector3 groundUp = characteranimation::NormalizedUnlessZero(hit.Normal);
        const CVector3 side = characteranimation::NormalizedUnlessZero(forward.cross(groundUp));
        // This is the forward direction with its part along the normal removed: on level ground
        // with normal (0, 1, 0), a forward of (0, 0.6, 0.8) becomes (0, 0, 1).
        const CVector3 groundForward = characteranimation::NormalizedUnlessZero(groundUp.cross(side));
        Matrix frame = Matrix::IDENTITY;
        frame.Set(0, side, 0.0f);
        frame.Set(1, groundUp, 0.0f);
        frame.Set(2, groundForward, 0.0f);
        frame.Set(3, hit.Point, 1.0f);
        // Brings the ground frame back into model space, the space ModelMatrix is in, so the two
        // can be compared directly. It needs inverseRenderMatrix to belong to the same
        // renderMatrix used above.
        placement.GroundMatrix = inverseRenderMatrix * frame;
    }
}

void CBaseCharacterObject::OnAfterAnimationUpdate()
{
    CSceneCharacter::OnAfterAnimationUpdate();
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    const int32_t bone = characterTemplate ? characterTemplate->BeingBoneIndex : -1;
    // The bone's matrix is copied because the global array is not this character's own, and
    // TeleportToBeingPosition needs it later. Without a valid bone, BeingMatrix keeps its last
    // value.
    if (bone >= 0 && bone < MAX_HIERARCHY_SIZE)
        BeingMatrix = gNodeGlobalMatrices[bone];
}

void CBaseCharacterObject::TeleportToBeingPosition(bool keepHeight)
{
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    if (characterTemplate == nullptr || characterTemplate->BeingBoneIndex < 0 || !animationMixer)
        return;
    // BeingMatrix is filled by OnAfterAnimationUpdate, so the pose is brought up to date before it
    // is read; an old matrix would move the body to where an earlier pose had it.
    Animate(true);
    // The world placement the Being bone has carried the body to since the base pose.
    Matrix placement = renderMatrix * BeingMatrix * characterTemplate->BeingBindInverse;
    // If the bone still stands as in the base pose, BeingMatrix and BeingBindInverse cancel out
    // and placement equals renderMatrix. With keepHeight, only the sideways part of the bone's
    // travel is taken over.
    if (keepHeight)
        placement.m[3][1] = renderMatrix.m[3][1];
    TeleportToMatrix(placement, CVector3(0.0f, 0.0f, 0.0f));
    // The lower body's animations now move the body from where it stands.
    animationMixer->SetNodeAnimationsState(GetChannelNodeName(kLowerBodyMask),
                                           characterTemplate->BeingBoneIndex, keepHeight);
    // Runs after the teleport, so that the children follow the new placement and not the old one.
    UpdateChildrenPhysicsPosition();
}

// --- Animation hooks ----------------------------------------------------------------------------

void CBaseCharacterObject::OnBeforeAnimationUpdate()
{
    // The smoothing sets the targetting weights before the new pose is made, and the render hook
    // runs after it. Each call moves the spring by a whole frame's elapsed time, so a second call
    // within a frame would move the aim twice. A body in doll use keeps its last aim.
    CSceneCharacter::OnBeforeAnimationUpdate();
    if (!IsUsingDoll())
        UpdateAimSmoothing();
    if (RenderHook)
        RenderHook->OnRender(this);
}

void CBaseCharacterObject::OnAnimationStarted(CAnimationChannel* channel)
{
    // Only clip animations blend with the aiming pose.
    if (channel == nullptr || channel->GetType() != ANIMATION_CHANNEL_CLIP)
        return;
    // A new table holds identity rotations, so turning a clip by it changes nothing until a
    // targetting animation fills it. FillBlendedAnimationTable sets additive back to 0 on its own
    // channels, which has to happen after this hook has set it.
    EnsureBlendedAnimationTable();
    if (GetAdditiveRotationTable() != nullptr)
        channel->additive = 1;
}

float CBaseCharacterObject::GetMeshScale() const
{
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    const float scale = characterTemplate ? characterTemplate->MeshScale : 1.0f;
    // A template scale of zero or below also ends up at 0.1, so the mesh cannot collapse to a
    // point or turn inside out.
    return std::max(scale, characteranimation::kMinimumMeshScale);
}

void CBaseCharacterObject::SetRotation(const CVector3& rotation)
{
    if (rotation.x == Rotation.x && rotation.y == Rotation.y && rotation.z == Rotation.z)
        return;
    const CVector3 turned = TurnedRotation(rotation);
    // Only the turn about the y axis is kept, so a character stays upright whatever pitch or roll
    // is asked for.
    CSceneCharacter::SetRotation(CVector3(0.0f, turned.y, 0.0f));
}

// --- Drawing -----------------------------------------------------------------------------------

bool CBaseCharacterObject::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags)
{
    // Each character is tested against one of the two filter bits, so hiding NPCs leaves player
    // characters visible and the other way round.
    const uint32_t hiddenBy =
        IsPlayerCharacter() ? characteranimation::kHidePlayerCharacters : characteranimation::kHideNPCs;
    if ((gDrawFilter & hiddenBy) != 0 || !IsVisibleForCamera())
        return false;
    return CSceneCharacter::IsVisibleInFrustum(frustum, passKind, flags);
}

bool CBaseCharacterObject::IsVisibleForCamera() const
{
    // A player character is left out while it is the camera's own subject; an NPC passes this test
    // even as the subject.
    return !IsPlayerCharacter() || playercamera::GetCameraSubject() != this;
}

void CBaseCharacterObject::Render(int32_t passKind, int32_t flags)
{
    // The face is updated before the base class draws, so the mesh is drawn with the mimicry
    // already told of the current speech amplitude.
    UpdateMimicry();
    CSceneCharacter::Render(passKind, flags);
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    const bool gamePass = passKind == RENDER_PASS_GAME || passKind == 21;
    if (!gamePass || (debug && debug->Display_character_origin))
        CMeshDataPool::DrawAxisCross(characteranimation::kOriginCrossHalfLength,
                                     Vector(1.0f, 0.0f, 0.0f, 1.0f), renderMatrix);
    if (passKind == RENDER_PASS_GAME)
        DrawDebug();
    // Both counters grow with each call, so a character drawn in two passes is counted twice.
    gFrameTextureStats.AddToCounter(FRAME_COUNTER_CHARACTERS, 1);
    gFrameTextureStats.AddToCounter(FRAME_COUNTER_CHARACTER_TRIANGLES, GetMeshTriangleCount());
}

void CBaseCharacterObject::UpdateRenderAlpha(bool withFade, float factor)
{
    // ShadowBlendMult scales the body's alpha only; items in the hands get the plain factor and
    // always fade, whatever withFade says.
    CSceneCharacter::UpdateRenderAlpha(withFade, factor * ShadowBlendMult);
    for (CObjectPointer* hand : {&LeftHandItem, &RightHandItem})
    {
        // A dynamic_cast of a null pointer gives null, so an empty hand is skipped just like an
        // item that is no mesh object.
        if (auto* item = dynamic_cast<CMeshObject*>(hand->GetTarget()))
            item->UpdateRenderAlpha(true, factor);
    }
}

float CBaseCharacterObject::GetShadowDistanceFade(float distance) const
{
    if (IsUsingDoll())
    {
        const float growth = 1.0f + characteranimation::kDollShadowDistanceGrowth *
                                        float(gGlobalTimer.GetGameTime().tonumber());
        // A game time of 1 gives a factor of 1.25, and from 2 on the limit of 1.5 holds, so a
        // shadow at distance 20 then fades as if at 30.
        distance *= std::min(characteranimation::kDollShadowDistanceLimit, growth);
    }
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    if (globals == nullptr)
        return CSceneCharacter::GetShadowDistanceFade(distance);
    return ShadowFadeBetween(distance, globals->Shadow_blend_start, globals->Shadow_blend_end);
}

int32_t CBaseCharacterObject::GetShadowTextureSize() const
{
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    if (globals == nullptr)
        return CSceneCharacter::GetShadowTextureSize();
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    // The template's flag decides here; a character without a template gets the size for ordinary
    // characters.
    return characterTemplate && characterTemplate->Player_character
               ? globals->Player_character_shadow_texture_size
               : globals->Character_shadow_texture_size;
}

void CBaseCharacterObject::DrawDebug()
{
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    if (debug == nullptr || Dead)
        return;
    if (debug->Display_character_spheres)
    {
        // Only the position is used, so the spheres show the action ranges unaffected by the
        // character's rotation and mesh scale.
        const Matrix at = characteranimation::TranslationAt(GetWorldPosition());
        for (int32_t kind = 0; kind < 3; ++kind)
            CMeshDataPool::DrawWireSphere(GetActionRange(kind), Vector(0.0f, 0.5f, 0.0f, 1.0f), at, 4, 7);
    }
    // Display_LOS alone draws the lines for every living character that gets here; with
    // Display_LOS_state also set, only player characters draw theirs.
    if (debug->Display_LOS && !(debug->Display_LOS_state && !IsPlayerCharacter()) && gObjectManager)
    {
        // Each line runs from this character's eyes (cyan) to the other's body (red); the
        // pool draws one colour a line, so each half takes its end's colour.
        CVector3 from;
        GetLOSStart(from);
        for (CSceneCharacter* other = gObjectManager->Characters_first; other; other = other->Characters_next)
        {
            CVector3 to;
            other->GetLOSEnd(to);
            const CVector3 middle = (from + to) * 0.5f;
            const CVector3 eyeHalf[2] = {from, middle};
            const CVector3 targetHalf[2] = {middle, to};
            CMeshDataPool::DrawLines(PRIMITIVE_LINE_LIST, eyeHalf, 2, Vector(0.0f, 1.0f, 1.0f, 1.0f),
                                     Matrix::IDENTITY, 1.0f);
            CMeshDataPool::DrawLines(PRIMITIVE_LINE_LIST, targetHalf, 2, Vector(1.0f, 0.0f, 0.0f, 1.0f),
                                     Matrix::IDENTITY, 1.0f);
        }
    }
    if (debug->Display_paths && PathPoints.size() > 1)
    {
        // The drawing call takes a plain array of CVector3, so the path points are copied into one
        // first. A path with fewer than two points is not drawn.
        std::vector<CVector3> points;
        points.reserve(PathPoints.size());
        for (const PathPoint& point : PathPoints)
            points.push_back(CVector3(point.x, point.y, point.z));
        const int32_t count = int32_t(points.size());
        CMeshDataPool::DrawPoints(points.data(), count, Vector(1.0f, 0.0f, 0.0f, 0.6f), Matrix::IDENTITY,
                                  5.0f);
        CMeshDataPool::DrawPoints(points.data(), count, Vector(0.0f, 1.0f, 0.0f, 0.6f), Matrix::IDENTITY,
                                  10.0f);
    }
}
