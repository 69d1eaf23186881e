// CAnimationChannel and its subclasses: starting, the phase and its automatic release, the
// weight fades, the curve walk that samples one bone after another, the animation sound
// and the saved chunks.
#include "mesh/animation/AnimationChannel.h"

#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationBone.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/animation/AnimationMixer.h"
#include "mesh/animation/AnimationNode.h"
#include "mesh/animation/AnimationSlot.h"
#include "mesh/animation/ProceduralNodeTransform.h"
#include "mesh/geometry/MeshGeometry.h"
#include "scene/BaseObject.h"
#include "scene/FrameClock.h"
#include "scene/PhysicsDoll.h"
#include "scene/SceneLoader.h"
#include "scene/SceneSoundStub.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

// While this is null, UpdateSoundKeys calls FireScripts on the slot's own sound keys; an installed
// handler replaces that call and gets the same span.
AnimationSoundKeysHandler gAnimationSoundKeysHandler = nullptr;

namespace animchannel
{

// One past the last record of the subtree of record first (records are stored depth-first,
// each with its child count); never past count.
int32_t SubtreeEnd(const CMeshNode* nodes, int32_t count, int32_t first, int32_t depth = 0)
{
    // With child counts 2, 1, 0, 0 for records 0 to 3, record 1 owns record 2 and its subtree ends
    // at 3; the subtree of record 0 ends at 4. Each child's subtree starts where the previous one
    // ended, so the child counts alone are enough to find the end.
    int32_t next = first + 1;
    // The depth limit ends the recursion even when the child counts nest deeper than a hierarchy
    // may.
    if (first < 0 || first >= count || depth > MAX_HIERARCHY_SIZE)
        return std::min(next, count);
    for (int32_t child = 0; child < nodes[first].childCount && next < count; ++child)
        next = SubtreeEnd(nodes, count, next, depth + 1);
    return std::min(next, count);
}

// Writes the four rotation parts only; the rest of out keeps what the caller had in it.
void RestRotation(const CMeshNode& record, CAnimTransform& out)
{
    out.w = record.restPose.w;
    out.x = record.restPose.x;
    out.y = record.restPose.y;
    out.z = record.restPose.z;
}
} // namespace animchannel

// --- Base channel -------------------------------------------------------------------------

CAnimationChannel::~CAnimationChannel()
{
    // StopSound goes through owner while a sound is running, so the owner must still exist when
    // the channel is destroyed.
    StopSound();
}

std::unique_ptr<CAnimationChannel> CAnimationChannel::Create(int32_t channelType)
{
    // Each subclass constructor sets its own type number and the base class defaults to the clip
    // type. The new channel has no owner, node or slot yet; those must be set before Start for
    // sounds and curves to be found.
    switch (channelType)
    {
    case ANIMATION_CHANNEL_CLIP:
        return std::make_unique<CAnimationChannel>();
    case ANIMATION_CHANNEL_BONE_OVERRIDE:
        return std::make_unique<CBoneOverrideChannel>();
    case ANIMATION_CHANNEL_PHYSICS:
        return std::make_unique<CPhysicsAnimationChannel>();
    case ANIMATION_CHANNEL_PROCEDURAL:
        return std::make_unique<CProceduralAnimationChannel>();
    default:
        return nullptr;
    }
}

int32_t CAnimationChannel::GetSlotIndex() const
{
    // The value -1 doubles as "no slot sounds": StartSound and UpdateSoundKeys both test for it,
    // which also keeps procedural channels silent, as they return -1 whatever their slot.
    return slot ? slot->number : -1;
}

float CAnimationChannel::GetStartPercent() const
{
    return slot ? slot->start : 0.0f;
}

float CAnimationChannel::GetEndPercent() const
{
    return slot ? slot->end : 0.0f;
}

float CAnimationChannel::GetClipLength() const
{
    // Without a clip the length is 0, so AdvanceTime puts the sample time at 0 whatever the phase.
    return clip ? clip->length : 0.0f;
}

void CAnimationChannel::GetRange(float& s, float& e) const
{
    if (slot == nullptr)
    {
        s = 0.0f;
        e = 100.0f;
        return;
    }
    // The slot stores percentages, the callers work with fractions: a slot from 20 to 60 gives 0.2
    // and 0.6.
    s = slot->start * 0.01f;
    e = slot->end * 0.01f;
}

CAnimationSlot* CAnimationChannel::OwnerSlot(int32_t index) const
{
    CMeshTemplate* meshTemplate = owner ? owner->GetMeshTemplate() : nullptr;
    if (meshTemplate == nullptr || index < 0)
        return nullptr;
    const CDynArray<CAnimationSlot*>& slots = meshTemplate->GetAnimationSlots();
    return index < slots.GetCount() ? slots[index] : nullptr;
}

void CAnimationChannel::SetClip(CAnimationClip* newClip)
{
    clip = newClip;
}

void CAnimationChannel::SetSlot(CAnimationSlot* newSlot)
{
    // Call this before Start, which binds the curves of the clip taken here. With a null slot the
    // clip stays as it was and only the length drops to a tiny positive value.
    slot = newSlot;
    // The length is the slot's Time; playback applies the time scale once, so a reused or
    // loaded channel plays as fast as a new one.
    if (slot)
    {
        SetClip(slot->GetClip());
        length = slot->time;
    }
    else
    {
        length = 0.001f;
    }
}

void CAnimationChannel::ResolveSlot()
{
    // Used once the owner is known, since Serialize saves the key but not the slot or clip. A
    // negative key leaves everything alone; a key the template has no slot for sets slot to null
    // but keeps the current clip and length.
    if (owner == nullptr || key < 0)
        return;
    slot = OwnerSlot(key);
    if (slot)
    {
        SetClip(slot->GetClip());
        length = slot->time;
    }
}

bool CAnimationChannel::Start(const CGameTime& fadeTime, const CGameTime& phaseStart, uint32_t flags,
                              float weight, float fadeIn, float release, float scale)
{
    // The flags and times are stored before anything else because FadeKind and StartSound read
    // them below. On a channel that is already running and not releasing, storing them is all that
    // happens: neither the fade nor the phase restarts.
    startFlags = flags;
    fadeTargetWeight = std::min(weight, 1.0f);
    fadeInTime = fadeIn;
    releaseTime = release;
    timeScale = scale;
    // The first sound key span is measured from here, so keys from before the start are not
    // passed.
    previousUpdateTime = gFrameClock.CurrentFrameTime;
    // Lifts the block that StopWithRelease puts on ChangeWeight.
    state &= ~CHANNEL_STOP_REQUESTED;
    // A fresh start sets the phase before StartSound, which hands it to the sound side, and binds
    // the curves last. Update also clears this bit, so Start has to come before the first Update
    // or this branch is skipped.
    if (state & CHANNEL_NOT_STARTED)
    {
        fader.Start(fadeTime, fadeTargetWeight, fadeInTime, FadeKind(FADE_EASE_IN));
        phaseStartTime = phaseStart;
        StartSound();
        state &= ~CHANNEL_NOT_STARTED;
        BindCurves();
        return true;
    }
    // A channel caught while fading out is faded in again instead of being replaced. A looped one
    // keeps its phase so the motion does not jump; a one-shot begins again at phaseStart. The
    // sound was stopped by Release, hence the new StartSound.
    if (state & CHANNEL_RELEASING)
    {
        state &= ~CHANNEL_RELEASING;
        fader.Start(fadeTime, fadeTargetWeight, fadeInTime, FadeKind(FADE_EASE_IN));
        if ((startFlags & ANIM_LOOPED) == 0)
            phaseStartTime = phaseStart;
        StartSound();
    }
    return false;
}

void CAnimationChannel::Update(const CGameTime& time)
{
    // Order matters here. StopWithRelease and ChangeWeight start their fades from lastUpdateTime.
    // AdvanceTime may start the release fade, so the fader is updated after it. previousUpdateTime
    // moves last, because the sound keys inside AdvanceTime need the time of the update before
    // this one.
    lastUpdateTime = time;
    AdvanceTime(time);
    // Sampling walks the curves forward from the cursor, so each update puts it back at the start
    // of the node's subtree.
    ResetCurveCursor();
    state &= ~CHANNEL_NOT_STARTED;
    state |= CHANNEL_UPDATED;
    fader.Update(time);
    previousUpdateTime = time;
}

void CAnimationChannel::AdvanceTime(const CGameTime& time)
{
    float s = 0.0f;
    float e = 1.0f;
    GetRange(s, e);
    // Runs before the release test below: a releasing channel passes no sound keys, so the keys
    // reached in the very update that triggers the release would otherwise be lost.
    UpdateSoundKeys(time);
    const bool looped = (startFlags & ANIM_LOOPED) != 0;
    const float playLength = timeScale * length;
    float phase = 0.0f;
    if (playLength > 0.0f)
    {
        const float elapsed = float(time.TimeDifference(phaseStartTime));
        // With a play length of 2 and 5 elapsed, a looped channel gets fmod(5, 2) / 2 = 0.5. A
        // one-shot gets 2.5, which the clamp below turns into 1, so it stays on its last pose.
        phase = looped ? std::fmod(elapsed, playLength) / playLength : elapsed / playLength;
        if ((looped && (startFlags & ANIM_RELEASE_AFTER_CYCLE)) || (startFlags & ANIM_AUTO_RELEASE))
        {
            // The release begins early enough for the fade-out to end with the animation: play
            // length 2 and release time 0.5 give 1.5. ANIM_FULL_PLAY_TIME waits for the whole 2
            // instead. A release time as long as the play length or longer gives 0, which releases
            // at the first update.
            const float x =
                std::max(0.0f, (startFlags & ANIM_FULL_PLAY_TIME) ? playLength : playLength - releaseTime);
            if (x < 1e-6f || elapsed / x > 1.0f)
            {
                // QueueFollowUp has to come before the two lines below: it does nothing on a held
                // or releasing channel. The held flag is then cleared because Release would refuse
                // to act on it. In later updates the releasing bit stops both calls from
                // repeating.
                if (looped)
                    QueueFollowUp();
                startFlags &= ~ANIM_HELD;
                Release(time);
            }
        }
    }
    // Also covers a phase start that lies in the future, where the elapsed time is negative: the
    // first pose is shown until then.
    phase = std::clamp(phase, 0.0f, 1.0f);
    // Maps the phase into the slot's span: for a slot from 20 to 60 percent, phase 0.5 gives 0.2 +
    // 0.5 * 0.4 = 0.4, and a clip of length 10 is sampled at 4.
    const float p = s + phase * (e - s);
    sampleTime = GetClipLength() * p;
    // A loop that reaches the very end of the clip starts its phase anew from this time. A slot
    // from 20 to 60 percent does not get here and wraps through fmod alone.
    if (looped && p > 0.999999f)
        phaseStartTime = time;
}

void CAnimationChannel::QueueFollowUp()
{
    if ((state & CHANNEL_RELEASING) || (startFlags & ANIM_HELD) || slot == nullptr || owner == nullptr)
        return;
    const char* name = slot->GetName();
    const char* colon = std::strrchr(name, ':');
    // A name without a colon has no base name: nothing follows it.
    if (colon == nullptr)
        return;
    // Cuts at the last colon, so "a:b:c" gives "a:b".
    const std::string base(name, size_t(colon - name));
    CMeshTemplate* meshTemplate = owner->GetMeshTemplate();
    CAnimationMixer* mixer = owner->GetAnimationMixer();
    if (meshTemplate == nullptr || mixer == nullptr)
        return;
    mixer->pendingFollowUp = meshTemplate->FindAnimationSlot(base.c_str(), true);
    mixer->pendingFollowUpFlags = int32_t(startFlags);
}

void CAnimationChannel::Release(const CGameTime& time)
{
    // Calling this again while releasing does not restart the fade, and a held channel ignores it;
    // StopWithRelease is the way to end a held one.
    if ((state & CHANNEL_RELEASING) || (startFlags & ANIM_HELD))
        return;
    state |= CHANNEL_RELEASING;
    fader.Start(time, 0.0f, releaseTime, FadeKind(FADE_EASE_OUT));
    StopSound();
}

void CAnimationChannel::StopWithRelease(float release)
{
    // The held flag must go and the new release time must be set before Release, which tests the
    // one and reads the other. If the channel is already releasing, its running fade continues
    // with the old duration.
    startFlags &= ~ANIM_HELD;
    state |= CHANNEL_STOP_REQUESTED;
    releaseTime = release;
    Release(lastUpdateTime);
}

void CAnimationChannel::ChangeWeight(float target, float fadeDuration)
{
    // Once a stop was requested the fade to zero must not be overridden; Start lifts this. Unlike
    // in Start, the target is not capped at 1 here.
    if (state & CHANNEL_STOP_REQUESTED)
        return;
    fadeTargetWeight = target;
    fader.Start(lastUpdateTime, target, fadeDuration, FadeKind(FADE_EASE_IN_OUT));
}

bool CAnimationChannel::IsFinished()
{
    if (startFlags & ANIM_HELD)
        return false;
    // Weight zero alone is not enough: a channel faded to 0 through ChangeWeight stays alive,
    // since it may be faded up again. Both the releasing bit and a weight that has run out are
    // needed.
    if ((state & CHANNEL_RELEASING) && GetWeight() < 1e-6f)
    {
        state |= CHANNEL_FINISHED;
        return true;
    }
    return false;
}

// --- Sampling -----------------------------------------------------------------------------

void CAnimationChannel::SetCurveCursorStart(int32_t curveCount)
{
    // Keys of all curves lie one after another in a single array, so the first key of a curve is
    // the sum of the key counts before it. With counts 3, 5 and 2, starting at curve 2 means
    // starting at key 8.
    int32_t offset = 0;
    if (clip)
    {
        const int32_t n = std::min(curveCount, clip->GetCurveCount());
        for (int32_t c = 0; c < n; ++c)
            offset += clip->curves[size_t(c)].GetKeyCount();
    }
    cursorStartCurve = curveCount;
    cursorStartKey = offset;
}

void CAnimationChannel::BindCurves()
{
    if (clip == nullptr || clip->GetCurveCount() == 0)
    {
        SetCurveCursorStart(0);
        return;
    }
    const int32_t curveCount = clip->GetCurveCount();
    int32_t found = -1;
    const CMeshGeometry* geometry =
        owner && owner->GetMeshTemplate() ? owner->GetMeshTemplate()->GetMeshData() : nullptr;
    const CAnimationBone* bone = node ? node->bone : nullptr;
    // If any of these is missing, found stays -1 and the clamp at the end starts the walk at curve
    // 0; the same happens when no bone of the subtree has a curve.
    if (gAnimationManager && geometry && bone && bone->record)
    {
        gAnimationManager->NewCacheGeneration();
        // Runs from the last curve to the first so that, when two curves share a name, the lower
        // index is stored last and the walk starts early enough to meet both.
        for (int32_t c = curveCount - 1; c >= 0; --c)
        {
            if (clip->curves[size_t(c)].nameId >= 0)
                gAnimationManager->SetCachedValue(clip->curves[size_t(c)].nameId, c);
        }
        const CMeshNode* nodes = geometry->GetNodes();
        const int32_t count = geometry->GetNodeCount();
        const int32_t first = bone->record->nodeIndex;
        const int32_t end = animchannel::SubtreeEnd(nodes, count, first);
        // Goes through the subtree in depth-first order and stops at the first record whose name
        // has a curve, so curves of bones outside the subtree that come earlier are skipped in the
        // walk.
        for (int32_t r = first; r < end && found < 0; ++r)
        {
            if (nodes[r].nameId != CMeshNode::kNoName)
                found = gAnimationManager->GetCachedValue(nodes[r].nameId);
        }
    }
    SetCurveCursorStart(std::clamp(found, 0, curveCount - 1));
    ResetCurveCursor();
}

const CAnimationCurve* CAnimationChannel::NextCurveOf(const CMeshNode& record, bool needKeys,
                                                      const CAnimationKey*& curveKeys)
{
    if (clip == nullptr)
        return nullptr;
    const int32_t curveCount = clip->GetCurveCount();
    const int32_t keyCount = clip->GetKeyCount();
    // The search only goes forward, so it is quick when records are sampled in the order of the
    // curves. Both cursors move on before the test: a skipped curve's keys must be counted too, or
    // the key offset of the curves after it would be wrong.
    while (cursorCurve < curveCount)
    {
        const CAnimationCurve& curve = clip->curves[size_t(cursorCurve)];
        const int32_t n = curve.GetKeyCount();
        const int32_t first = cursorKey;
        ++cursorCurve;
        cursorKey += n;
        // The last test refuses a curve whose keys would run past the clip's key array. When no
        // curve matches, curveKeys is left untouched.
        if (curve.nameId == int16_t(record.nameId) && (n > 0 || !needKeys) && first + n <= keyCount)
        {
            curveKeys = clip->GetKeys() + first;
            return &curve;
        }
    }
    return nullptr;
}

bool CAnimationChannel::SampleTransform(CMeshNode& record, CAnimTransform& out)
{
    const CAnimationKey* keys = nullptr;
    if (const CAnimationCurve* curve = NextCurveOf(record, false, keys))
    {
        curve->Sample(out, sampleTime, keys, (startFlags & ANIM_LOOPED) != 0, clip->length);
        record.poseFlags |= MESH_NODE_POSED_BY_CHANNEL;
        return false;
    }
    // A bone without a curve has driven the cursor to the end. Without this reset each bone after
    // it would find nothing and fall back to the rest pose as well.
    ResetCurveCursor();
    out = record.restPose;
    return false;
}

bool CAnimationChannel::SampleRotation(CMeshNode& record, CAnimTransform& out)
{
    const CAnimationKey* keys = nullptr;
    if (NextCurveOf(record, true, keys))
    {
        // Keys hold degrees, and the rotation is built from half angles in radians: 90 degrees
        // becomes 45, about 0.785. The sample time plays no part here, and the record is not
        // marked as posed.
        SetRotationFromHalfAngles(out, keys->x * 0.5f * kDegreesToRadians, keys->y * 0.5f * kDegreesToRadians,
                                  keys->z * 0.5f * kDegreesToRadians);
        return true;
    }
    ResetCurveCursor();
    animchannel::RestRotation(record, out);
    return false;
}

const float* CAnimationChannel::GetAdditiveRotation(const CMeshNode& record) const
{
    if (!additive || owner == nullptr || (owner->typeBits & TYPE_BASE_CHARACTER) == 0)
        return nullptr;
    const CAdditiveRotationTable* table = owner->GetAdditiveRotationTable();
    // activeSet is tested against both ends because it indexes the table directly below; a
    // negative value means that no rotation applies.
    if (table == nullptr || table->activeSet < 0 || table->activeSet >= CAdditiveRotationTable::kSetCount)
        return nullptr;
    return table->rotations[table->activeSet][record.nodeIndex];
}

bool CAnimationChannel::IsBoneMasked(int32_t boneIndex) const
{
    if (!boneMask || boneIndex < 0)
        return false;
    // Eight bones share a byte, lowest bit first: bone 13 is bit 5 of byte 1. Bones beyond the end
    // of the mask count as not masked.
    const size_t byte = size_t(boneIndex) >> 3;
    return byte < boneMask->size() && ((*boneMask)[byte] >> (boneIndex & 7) & 1) != 0;
}

// --- Sounds -------------------------------------------------------------------------------

void CAnimationChannel::StartSound()
{
    // A handle of 0 or more means a sound is already attached, so repeated calls do not start a
    // second one.
    if (slot == nullptr || owner == nullptr || soundHandle >= 0 || (startFlags & ANIM_NO_SOUNDS) ||
        GetSlotIndex() < 0 || slot->soundKeys.GetKeyCount() == 0)
        return;
    soundHandle = owner->GetSoundStub()->SetAnimationSound(owner, key, phaseStartTime,
                                                           (startFlags & ANIM_LOOPED) != 0, false, length);
}

void CAnimationChannel::StopSound()
{
    // Clearing the handle at the end makes a second call harmless, as when the channel is released
    // first and destroyed later.
    if (soundHandle < 0)
        return;
    if (owner && owner->soundStub)
        owner->soundStub->ClearAnimationSound(soundHandle, key);
    soundHandle = -1;
}

void CAnimationChannel::UpdateSoundKeys(const CGameTime& time)
{
    // Each time value is handled once, so a repeated update with the same time does not fire the
    // same keys twice.
    if (time == lastSoundKeyTime || gSceneLoader.IsRequestRunning() || (state & CHANNEL_RELEASING))
        return;
    if (owner && GetSlotIndex() >= 0 && slot && length > 0.0f)
    {
        const float s = slot->start * 0.01f;
        float e = slot->end * 0.01f;
        const bool looped = (startFlags & ANIM_LOOPED) != 0;
        auto fraction = [&](const CGameTime& at)
        {
            // A looped channel keeps the part after the decimal point; a one-shot may go past 1.
            // With length 2, times 1.8 and 2.2 after the phase start give 0.9 and 0.1 when looped.
            const float f = float(at.TimeDifference(phaseStartTime)) / length;
            return looped ? f - std::floor(f) : f;
        };
        const float f0 = fraction(previousUpdateTime);
        const float f1 = fraction(time);
        const float p0 = s + (e - s) * f0;
        const float p1 = s + (e - s) * f1;
        // When the span passes the end or wraps around (p0 not below p1, as with 0.9 and 0.1), the
        // end moves up slightly so that it lies just beyond the slot's own end.
        if (f1 > 1.0f)
            e += 1e-6f;
        if (!(p0 < p1))
            e += 1e-6f;
        if (gAnimationSoundKeysHandler)
            gAnimationSoundKeysHandler(*slot, owner, p0, p1, s, e);
        else
            slot->soundKeys.FireScripts(owner, p0, p1, s, e);
    }
    lastSoundKeyTime = time;
}

void CAnimationChannel::PrintDebug() const
{
    if (slot == nullptr)
        return;
    // Bit 0 is ANIM_LOOPED, and bit 8 (0x100) is ANIM_AUTO_RELEASE.
    ConsolePrint(0, "%s W: %.2f RT: %.2f AT: %.2f Loop: %d AutoFinish: %d", slot->GetName(),
                 double(GetWeight()), double(releaseTime), double(fadeInTime), int(startFlags & 0x1),
                 int((startFlags >> 8) & 1));
}

// --- Saving -------------------------------------------------------------------------------

void CAnimationChannel::Serialize()
{
    ChunkSaver& file = gChunkSaver;
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;

    // The offsets below are the file format: reading and writing must use the same ones, and
    // moving a field makes existing saves unreadable. The buffers start zeroed so that unassigned
    // bytes, such as 0 to 3 and 57 to 59 of the first record, are written as 0.
    uint8_t r1[kRecord1Size] = {};
    uint8_t r2[kRecord2Size] = {};
    // Copied bytewise because some fields are not aligned in the record, for example the 8-byte
    // ticks at offset 20.
    auto put = [](uint8_t* at, const void* value, size_t size) { std::memcpy(at, value, size); };
    auto get = [](const uint8_t* at, void* value, size_t size) { std::memcpy(value, at, size); };
    int64_t phaseTicks = phaseStartTime.GetTicks();
    int64_t secondTicks = secondTime.GetTicks();
    int64_t soundTicks = lastSoundKeyTime.GetTicks();
    int64_t updateTicks = lastUpdateTime.GetTicks();
    int64_t previousTicks = previousUpdateTime.GetTicks();
    if (!reading)
    {
        put(r1 + 4, &key, 4);
        put(r1 + 8, &state, 4);
        put(r1 + 12, &length, 4);
        put(r1 + 16, &sampleTime, 4);
        put(r1 + 20, &phaseTicks, 8);
        put(r1 + 28, &secondTicks, 8);
        put(r1 + 36, &startFlags, 4);
        put(r1 + 40, &fadeInTime, 4);
        put(r1 + 44, &releaseTime, 4);
        put(r1 + 48, &timeScale, 4);
        put(r1 + 52, &soundHandle, 4);
        r1[56] = lastOfGroup;
        put(r1 + 60, &rootMotionBone, 4);
        r1[64] = keepHeight;
        r1[65] = additive;
        put(r1 + 68, &blendFactor, 4);
        put(r2 + 8, &soundTicks, 8);
        put(r2 + 16, &updateTicks, 8);
        put(r2 + 24, &previousTicks, 8);
        put(r2 + 32, &fadeTargetWeight, 4);
        put(r2 + 36, &type, 4);
        put(r2 + 40, &cursorCurve, 4);
        put(r2 + 44, &cursorKey, 4);
        put(r2 + 48, &cursorStartCurve, 4);
        put(r2 + 52, &cursorStartKey, 4);
        put(r2 + 56, &group, 4);
    }
    file.Process(ChunkSaver::OP_WHOLE, "sa_1", kRecord1Size, r1);
    file.Process(ChunkSaver::OP_WHOLE, "sa_2", kRecord2Size, r2);
    // The reference is read into loadedOwner, so owner keeps its value through loading.
    loadedOwner = owner;
    file.SerializeObjectRef("BaOb", &loadedOwner);
    uint8_t additiveByte = additive ? 1 : 0;
    // The flag comes back with "sa_1"; this byte is written for older readers only.
    file.Process(ChunkSaver::OP_WHOLE, "$add", 1, &additiveByte);
    fader.Serialize();
    // Both directions pass through the same chunks in the same order up to here; only reading goes
    // on to unpack the records.
    if (!reading)
        return;

    // Read but not stored in type, which stays as the constructor of the created class set it.
    int32_t savedType = type;
    get(r1 + 4, &key, 4);
    get(r1 + 8, &state, 4);
    get(r1 + 12, &length, 4);
    get(r1 + 16, &sampleTime, 4);
    get(r1 + 20, &phaseTicks, 8);
    get(r1 + 28, &secondTicks, 8);
    get(r1 + 36, &startFlags, 4);
    get(r1 + 40, &fadeInTime, 4);
    get(r1 + 44, &releaseTime, 4);
    get(r1 + 48, &timeScale, 4);
    get(r1 + 52, &soundHandle, 4);
    lastOfGroup = r1[56];
    get(r1 + 60, &rootMotionBone, 4);
    keepHeight = r1[64];
    additive = r1[65];
    get(r1 + 68, &blendFactor, 4);
    get(r2 + 8, &soundTicks, 8);
    get(r2 + 16, &updateTicks, 8);
    get(r2 + 24, &previousTicks, 8);
    get(r2 + 32, &fadeTargetWeight, 4);
    get(r2 + 36, &savedType, 4);
    get(r2 + 40, &cursorCurve, 4);
    get(r2 + 44, &cursorKey, 4);
    get(r2 + 48, &cursorStartCurve, 4);
    get(r2 + 52, &cursorStartKey, 4);
    get(r2 + 56, &group, 4);
    phaseStartTime.SetTicks(phaseTicks);
    secondTime.SetTicks(secondTicks);
    lastSoundKeyTime.SetTicks(soundTicks);
    lastUpdateTime.SetTicks(updateTicks);
    previousUpdateTime.SetTicks(previousTicks);
    // A sound handle of the saving session means nothing now; the walk starts from the
    // beginning, as the clip is bound again after loading.
    soundHandle = -1;
    // NextCurveOf tests the cursor only against the curve count and then uses it as an index, so
    // negative values from the file are raised to 0.
    cursorCurve = std::max(0, cursorCurve);
    cursorStartCurve = std::max(0, cursorStartCurve);
    cursorKey = std::max(0, cursorKey);
    cursorStartKey = std::max(0, cursorStartKey);
}

// --- Bone override ------------------------------------------------------------------------

CBoneOverrideChannel::~CBoneOverrideChannel() = default;

CProceduralNodeTransform* CBoneOverrideChannel::GetEntry(int32_t boneIndex)
{
    // Finds the first entry not below boneIndex, which is either the match or the place to insert
    // that keeps the order SampleTransform's search relies on. Entries are held by pointer, so
    // those returned earlier stay valid when the vector grows.
    auto at = std::lower_bound(entries.begin(), entries.end(), boneIndex,
                               [](const std::unique_ptr<CProceduralNodeTransform>& entry, int32_t index)
                               { return entry->node < index; });
    if (at != entries.end() && (*at)->node == boneIndex)
        return at->get();
    auto entry = std::make_unique<CProceduralNodeTransform>();
    entry->node = boneIndex;
    return entries.insert(at, std::move(entry))->get();
}

CProceduralNodeTransform* CBoneOverrideChannel::SetEntryTransform(int32_t boneIndex, const float translation[3],
                                                            float ax, float ay, float az)
{
    // An existing entry is overwritten, so there is at most one per bone. translation must point
    // to three floats.
    CProceduralNodeTransform* entry = GetEntry(boneIndex);
    entry->SetAngles(ax, ay, az);
    entry->SetTranslation(translation[0], translation[1], translation[2]);
    return entry;
}

CProceduralNodeTransform* CBoneOverrideChannel::SetEntrySRT(int32_t boneIndex, const CAnimTransform& transform)
{
    CProceduralNodeTransform* entry = GetEntry(boneIndex);
    entry->SetTransform(transform);
    return entry;
}

bool CBoneOverrideChannel::SampleTransform(CMeshNode& record, CAnimTransform& out)
{
    // Entries are sorted by bone index: a search finds the bone whatever order the walk
    // visits the bones in.
    auto at = std::lower_bound(entries.begin(), entries.end(), int32_t(record.nodeIndex),
                               [](const std::unique_ptr<CProceduralNodeTransform>& entry, int32_t index)
                               { return entry->node < index; });
    if (at != entries.end() && (*at)->node == record.nodeIndex)
    {
        out = (*at)->GetTransform();
        record.poseFlags |= MESH_NODE_POSED_BY_CHANNEL;
        cursorCurve = int32_t(at - entries.begin()) + 1;
        return false;
    }
    cursorCurve = 0;
    out = record.restPose;
    return false;
}

// --- Physics ------------------------------------------------------------------------------

bool CPhysicsAnimationChannel::SampleTransform(CMeshNode& record, CAnimTransform& out)
{
    // Searches forward from the bone after the last match, so bones should be asked for in the
    // source's order. With source bones A, B and C, asking for A right after B looks only at C,
    // misses, and gives the rest pose.
    if (poseSource)
    {
        const int32_t count = poseSource->GetBoneCount();
        for (int32_t i = std::max(0, cursorCurve); i < count; ++i)
        {
            if (poseSource->GetBoneNameId(i) == record.nameId)
            {
                record.poseFlags |= MESH_NODE_POSED_BY_CHANNEL;
                cursorCurve = i + 1;
                // out is not written in this case: true tells the caller that physics supplies the
                // transform.
                return true;
            }
        }
    }
    // Lets the next bone search from the start again after a miss.
    cursorCurve = 0;
    out = record.restPose;
    return false;
}

void CPhysicsAnimationChannel::ResolveSlot()
{
    // The base version still takes the slot and its length, but its SetClip call does nothing in
    // this class. The pose source is not saved, so it is fetched from the owner again here.
    CAnimationChannel::ResolveSlot();
    poseSource = owner ? owner->GetPhysicsPoseSource() : nullptr;
}

// --- Procedural ---------------------------------------------------------------------------

bool CProceduralAnimationChannel::SampleTransform(CMeshNode& record, CAnimTransform& out)
{
    // Compares addresses, so only the very record of the node's own bone gets the set transform;
    // its children and the rest of the skeleton receive their rest pose.
    if (node && node->bone && node->bone->record == &record)
    {
        out = srt;
        record.poseFlags |= MESH_NODE_POSED_BY_CHANNEL;
        return false;
    }
    out = record.restPose;
    return false;
}

bool CProceduralAnimationChannel::SampleRotation(CMeshNode& record, CAnimTransform& out)
{
    // Same test as in SampleTransform, but only the rotation is copied, and true here means that
    // the channel supplied it.
    if (node && node->bone && node->bone->record == &record)
    {
        out.w = srt.w;
        out.x = srt.x;
        out.y = srt.y;
        out.z = srt.z;
        return true;
    }
    animchannel::RestRotation(record, out);
    return false;
}
