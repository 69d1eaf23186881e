// CMeshTemplate: its animation slot list (own or shared), the clips loaded into slots,
// the list's upkeep and the lock of flag bits that keeps it whole while the sound thread
// reads it.
#include "mesh/MeshTemplate.h"

#include "core/Console.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationCurve.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/animation/AnimationSlot.h"
#include "mesh/geometry/NodeHierarchy.h"
#include "mesh/xsi/XSIScene.h"

#include <thread>

// Holds a template's animation slots in an indexed list where a null entry is an empty place, so a
// slot's index stays valid until the list is compacted. A clip comes from gAnimationManager, goes
// into a slot and gives that slot its boxes from m_geometry; the lookups then read the result. The
// list and its lock byte both depend on sharedSlotSet: with a set they are the set's, without one
// the template's own. Code that adds, removes or moves entries works between LockResources and
// UnlockResources, while the sound thread asks through TryLockResourcesForSound and gives up when
// refused.
CMeshTemplate::~CMeshTemplate()
{
    // No emitter reaches the template from now on; then the lock waits for a sound-thread
    // pass already inside the slot list, before anything is freed.
    ClearHandles();
    m_flags.fetch_or(MESH_TEMPLATE_GAME_HOLDS | MESH_TEMPLATE_GAME_WAITING);
    constexpr uint8_t kBusy = MESH_TEMPLATE_SOUND_THREAD_HOLDS | MESH_TEMPLATE_GAME_WAITING;
    while ((m_flags.load() & kBusy) == kBusy)
        std::this_thread::yield();
    ReleaseTextures();
    FreeAssociatedCameras();
    ClearAnimationSlots();
    FreeAttributeTexts();
}

// --- The lock ---

std::atomic<uint8_t>& CMeshTemplate::LockByte(uint8_t& sound, uint8_t& game, uint8_t& waiting)
{
    // The same three roles sit on different bits: a shared set has a byte for the lock, while
    // m_flags also carries other template flags. Callers must use the masks returned with the byte
    // and change it only by fetch_or and fetch_and, or a neighbouring flag could be lost.
    if (sharedSlotSet)
    {
        sound = 0x01;
        game = 0x02;
        waiting = 0x04;
        return sharedSlotSet->lock;
    }
    sound = MESH_TEMPLATE_SOUND_THREAD_HOLDS;
    game = MESH_TEMPLATE_GAME_HOLDS;
    waiting = MESH_TEMPLATE_GAME_WAITING;
    return m_flags;
}

void CMeshTemplate::LockResources()
{
    uint8_t sound = 0, game = 0, waiting = 0;
    std::atomic<uint8_t>& byte = LockByte(sound, game, waiting);
    // Setting the game bit first turns away later sound passes, so only a pass already inside has
    // to be waited for.
    byte.fetch_or(static_cast<uint8_t>(game | waiting));
    const uint8_t busy = static_cast<uint8_t>(sound | waiting);
    // The wait ends when either bit clears. With a shared set and a sound pass inside, the byte is
    // 0x07 and 0x07 & 0x05 equals 0x05, so the loop spins. UnlockResourcesForSound leaves 0x06,
    // and a new sound attempt clears waiting; both end the loop, since a thread starting a new
    // attempt has left its last pass.
    while ((byte.load() & busy) == busy)
        std::this_thread::yield();
}

// Clears the game bit at once, with no count of holders, so lock pairs must not be nested: an
// inner unlock would let the sound thread in early.
void CMeshTemplate::UnlockResources()
{
    uint8_t sound = 0, game = 0, waiting = 0;
    std::atomic<uint8_t>& byte = LockByte(sound, game, waiting);
    byte.fetch_and(static_cast<uint8_t>(~game));
}

// Never waits. True obliges the caller to call UnlockResourcesForSound; on false the sound bit has
// already been withdrawn and the list must not be read.
bool CMeshTemplate::TryLockResourcesForSound()
{
    uint8_t sound = 0, game = 0, waiting = 0;
    std::atomic<uint8_t>& byte = LockByte(sound, game, waiting);
    byte.fetch_and(static_cast<uint8_t>(~waiting));
    // Both sides change the one byte by read-modify-writes, so the value seen here is the
    // latest: a game thread that set its bit earlier is always seen.
    if (byte.fetch_or(sound) & game)
    {
        byte.fetch_and(static_cast<uint8_t>(~sound));
        return false;
    }
    return true;
}

void CMeshTemplate::UnlockResourcesForSound()
{
    uint8_t sound = 0, game = 0, waiting = 0;
    std::atomic<uint8_t>& byte = LockByte(sound, game, waiting);
    byte.fetch_and(static_cast<uint8_t>(~sound));
}

// --- Lookups ---

CDynArray<CAnimationSlot*>& CMeshTemplate::GetAnimationSlots()
{
    return sharedSlotSet ? sharedSlotSet->slots : animationSlots;
}

const CDynArray<CAnimationSlot*>& CMeshTemplate::GetAnimationSlots() const
{
    return sharedSlotSet ? sharedSlotSet->slots : animationSlots;
}

const char* CMeshTemplate::GetAnimationSlotName(int32_t index) const
{
    const CDynArray<CAnimationSlot*>& slots = GetAnimationSlots();
    if (index < 0 || index >= slots.GetCount() || !slots[index])
        return nullptr;
    return slots[index]->GetName();
}

int32_t CMeshTemplate::FindAnimationSlot(const char* name, bool random) const
{
    // The leading :: picks the free function; the plain name would find this member instead.
    return ::FindAnimationSlot(GetAnimationSlots(), name, random);
}

float CMeshTemplate::GetAnimationEventTime(int32_t slotIndex, int32_t eventIndex) const
{
    return ::GetAnimationEventTime(GetAnimationSlots(), slotIndex, eventIndex);
}

void CMeshTemplate::ResolveSlotReferences(CAnimationSlotLegs& slot) const
{
    slot.ResolveSlotReferences(GetAnimationSlots());
}

bool CMeshTemplate::HasAnimationSlot(int32_t index) const
{
    const CDynArray<CAnimationSlot*>& slots = GetAnimationSlots();
    return index >= 0 && index < slots.GetCount() && slots[index] != nullptr;
}

// Stricter than HasAnimationSlot: a slot that exists but whose GetClip gives null is also answered
// with null.
CAnimationSlot* CMeshTemplate::GetPlayableSlot(int32_t index) const
{
    const CDynArray<CAnimationSlot*>& slots = GetAnimationSlots();
    if (index < 0 || index >= slots.GetCount() || slots[index] == nullptr ||
        slots[index]->GetClip() == nullptr)
        return nullptr;
    return slots[index];
}

CAnimationClip* CMeshTemplate::GetSlotClip(int32_t index) const
{
    const CDynArray<CAnimationSlot*>& slots = GetAnimationSlots();
    if (index < 0 || index >= slots.GetCount() || !slots[index])
        return nullptr;
    return slots[index]->GetClip();
}

void CMeshTemplate::SetSlotClip(int32_t index, CAnimationClip* clip)
{
    CDynArray<CAnimationSlot*>& slots = GetAnimationSlots();
    if (index < 0 || index >= slots.GetCount() || !slots[index])
        return;
    slots[index]->SetClip(clip, (stateFlags & TEMPLATE_STATE_RESOURCES_RELEASED) != 0);
}

// Returns the length of the list, empty places included, not the number of slots marked.
int32_t CMeshTemplate::MarkAnimationSoundsUsed()
{
    const CDynArray<CAnimationSlot*>& slots = GetAnimationSlots();
    for (const CAnimationSlot* slot : slots)
    {
        if (slot)
            slot->soundKeys.MarkWavesUsed();
    }
    return slots.GetCount();
}

// --- Clips in slots ---

namespace meshtemplateslots
{
// Stores each box as six floats, minimum x, y, z and then maximum x, y, z, the layout IsEmptyBox
// relies on. Without a clip the slot's stored boxes stay as they were.
void ComputeBoxes(CAnimationSlot& slot, const CMeshGeometry& geometry)
{
    const CAnimationClip* clip = slot.GetClip();
    if (!clip)
        return;
    CNodeHierarchy hierarchy(geometry.GetNodeCount(), geometry.GetUpperBodyNode(),
                             geometry.GetLowerBodyNode(), geometry.GetPaletteSize());
    CBoundingBox box;
    CBoundingBox relative;
    clip->ComputeSlotBoxes(&geometry, box, relative, &hierarchy);
    const CBoundingBox* boxes[2] = {&box, &relative};
    float* targets[2] = {slot.box, slot.relativeBox};
    for (int32_t i = 0; i < 2; ++i)
    {
        targets[i][0] = boxes[i]->min.x;
        targets[i][1] = boxes[i]->min.y;
        targets[i][2] = boxes[i]->min.z;
        targets[i][3] = boxes[i]->max.x;
        targets[i][4] = boxes[i]->max.y;
        targets[i][5] = boxes[i]->max.z;
    }
}

// Empty means inverted on at least one axis. A box from 2 to 1 in x is empty, while one from 1 to
// 1 is a valid flat box.
bool IsEmptyBox(const float* box)
{
    return box[0] > box[3] || box[1] > box[4] || box[2] > box[5];
}

// The name of the clip's first curve, or null.
const char* FirstCurveName(const CAnimationClip& clip)
{
    if (clip.GetCurveCount() == 0)
        return nullptr;
    const CAnimationNameRecord* record = clip.curves[0].GetNameRecord();
    return record && record->name[0] ? record->name : nullptr;
}
} // namespace meshtemplateslots

// Without force, only slots with an inverted box are worked out again, and then both of their
// boxes are. Force is for a changed geometry, where old boxes look valid but no longer fit.
void CMeshTemplate::ComputeSlotBoundingBoxes(bool force)
{
    for (CAnimationSlot* slot : GetAnimationSlots())
    {
        if (!slot)
            continue;
        if (force || meshtemplateslots::IsEmptyBox(slot->box) ||
            meshtemplateslots::IsEmptyBox(slot->relativeBox))
            meshtemplateslots::ComputeBoxes(*slot, m_geometry);
    }
}

// An index of -1 means the first empty place, or a new one at the end. Returns the index used, or
// -1 when there is no manager or the index is out of range. A null clip is not a failure: the slot
// is still filled in.
int32_t CMeshTemplate::LoadAnimationIntoSlot(const char* clipName, int32_t index, bool reload, bool keepFlags,
                                             const char* slotName)
{
    if (!gAnimationManager || index < -1 || index > kMaxAnimationSlotNumber)
        return -1;
    // The global switch is put back to its earlier value after the load, so a caller that had
    // already set it keeps its setting.
    const bool animationOnly = gXSIAnimationOnly;
    gXSIAnimationOnly = true;
    CAnimationClip* clip = gAnimationManager->LoadAnimation(clipName, reload, &m_geometry);
    gXSIAnimationOnly = animationOnly;
    const bool unloaded = (stateFlags & TEMPLATE_STATE_RESOURCES_RELEASED) != 0;

    // The clip is loaded before the lock is taken, so the sound thread is shut out only while the
    // list itself changes.
    LockResources();
    CDynArray<CAnimationSlot*>& slots = GetAnimationSlots();
    if (index != -1)
    {
        // Grows the list just far enough: with 3 entries and index 5 it adds 5 + 1 - 3 = 3, making
        // 5 the last valid index.
        if (index >= slots.GetCount())
            slots.Add(index + 1 - slots.GetCount(), true, false);
    }
    else
    {
        for (int32_t i = 0; i < slots.GetCount() && index == -1; ++i)
        {
            if (!slots[i])
                index = i;
        }
        if (index == -1)
            index = slots.Append(nullptr);
    }
    CAnimationSlot* slot = slots[index];
    // An occupied slot only changes its clip; its name, range and other settings stay, and
    // slotName is not used.
    if (slot)
    {
        const bool hadClip = slot->GetClip() != nullptr;
        slot->SetClip(clip, unloaded);
        if (hadClip)
            meshtemplateslots::ComputeBoxes(*slot, m_geometry);
    }
    else
    {
        slot = new CAnimationSlot(static_cast<int16_t>(index));
        const char* curveName = clip ? meshtemplateslots::FirstCurveName(*clip) : nullptr;
        // The caller's name wins, then the name of the clip's first curve, then "Unnamed".
        slot->SetName(slotName ? slotName : (curveName ? curveName : "Unnamed"));
        slot->end = 100.0f;
        slot->start = 0.0f;
        slot->time = clip ? clip->length : 0.0f;
        slot->looped = 0;
        slot->randomizer = 0.0f;
        slot->velocity = 0.0f;
        slot->SetClip(clip, unloaded);
        meshtemplateslots::ComputeBoxes(*slot, m_geometry);
        slots[index] = slot;
    }
    UnlockResources();
    // With keepFlags the caller has to call RefreshHasAnimationSlots itself, for example once
    // after loading several clips.
    if (!keepFlags)
        RefreshHasAnimationSlots();
    return index;
}

// --- Upkeep of the list ---

void CMeshTemplate::RefreshHasAnimationSlots()
{
    bool any = false;
    for (const CAnimationSlot* slot : GetAnimationSlots())
        any = any || slot != nullptr;
    const bool had = (m_flags.load() & MESH_TEMPLATE_HAS_ANIMATION_SLOTS) != 0;
    // Resources are reloaded only when the list goes from no slots to some or back, not on every
    // change.
    if (any == had)
        return;
    if (any)
        m_flags.fetch_or(MESH_TEMPLATE_HAS_ANIMATION_SLOTS);
    else
        m_flags.fetch_and(static_cast<uint8_t>(~MESH_TEMPLATE_HAS_ANIMATION_SLOTS));
    ReloadResources(true);
}

void CMeshTemplate::ClearAnimationSlots()
{
    if (stateFlags & TEMPLATE_STATE_RESOURCES_RELEASED)
        RestoreSlotClips(0);
    if (sharedSlotSet)
    {
        // The set is given back under its own lock; the last user's release deletes the
        // set with its lock, so only a set that lives on is unlocked.
        CAnimationSlotSet* set = sharedSlotSet;
        LockResources();
        // Read under the set's lock and before the release, because afterwards the set may be
        // gone.
        const bool lastUser = set->useCount <= 1;
        sharedSlotSet = nullptr;
        // With sharedSlotSet null, UnlockResources would now clear a bit in m_flags, so the set's
        // game bit is cleared directly.
        if (!lastUser)
            set->lock.fetch_and(static_cast<uint8_t>(~0x02));
        if (gAnimationManager)
            gAnimationManager->ReleaseSlotSet(set);
        else if (lastUser)
            set->lock.fetch_and(static_cast<uint8_t>(~0x02));
    }
    LockResources();
    for (CAnimationSlot* slot : animationSlots)
        delete slot;
    animationSlots.RemoveAll();
    UnlockResources();
}

void CMeshTemplate::CompactAnimationSlots()
{
    CDynArray<CAnimationSlot*>& slots = GetAnimationSlots();
    if (slots.GetCount() == 0)
        return;
    CDynArray<int32_t> oldToNew;
    LockResources();
    int32_t next = 0;
    for (int32_t i = 0; i < slots.GetCount(); ++i)
    {
        if (slots[i])
        {
            oldToNew.Append(next);
            // Packs in place: next never passes i, so no unread entry is overwritten. A, null, B
            // gives the map 0, -1, 1 and leaves A, B, B, whose tail is then cut to A, B.
            slots[next++] = slots[i];
        }
        else
        {
            oldToNew.Append(-1);
        }
    }
    while (slots.GetCount() > next)
        slots.RemoveAt(slots.GetCount() - 1);
    UnlockResources();
    // Indices kept elsewhere are stale from here on; the map gives the new index for each old one,
    // or -1 for a place that was empty.
    OnAnimationSlotsRenumbered(oldToNew);
}

// Leaves an empty place instead of closing the gap, so the other slots keep their indices. An
// index in range that is already empty also returns true.
bool CMeshTemplate::RemoveAnimationSlot(int32_t index)
{
    CDynArray<CAnimationSlot*>& slots = GetAnimationSlots();
    if (index < 0 || index >= slots.GetCount())
        return false;
    LockResources();
    CAnimationSlot* removed = slots[index];
    if (removed)
    {
        // A slot that plays other slots' clips holds no clip of its own to give back.
        if (removed->clip == nullptr)
            removed->SetClip(nullptr, false);
        for (CAnimationSlot* other : slots)
        {
            // The other slots must drop their references before the delete, or they would keep a
            // dangling pointer.
            if (other && other != removed)
                other->ForgetSlot(removed);
        }
        delete removed;
        slots[index] = nullptr;
    }
    UnlockResources();
    RefreshHasAnimationSlots();
    return true;
}

void CMeshTemplate::ReleaseSlotClips(int32_t flag)
{
    // A shared set's slots also serve other templates, so one template must not release their clip
    // data.
    if (sharedSlotSet)
        return;
    LockResources();
    for (CAnimationSlot* slot : animationSlots)
    {
        if (slot)
            slot->ReleaseClipData(flag);
    }
    UnlockResources();
}

void CMeshTemplate::RestoreSlotClips(int32_t flag)
{
    if (sharedSlotSet)
        return;
    LockResources();
    for (CAnimationSlot* slot : animationSlots)
    {
        if (slot)
            slot->RestoreClipData(flag);
    }
    UnlockResources();
}
