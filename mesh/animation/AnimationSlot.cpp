// Animation slots: their keys in the template text, clip user counts, the legs slot's
// references to other slots, the slot lookups and the queue of clip loads.
#include "mesh/animation/AnimationSlot.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/AsciiCase.h"
#include "core/EngineGlobals.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/RenderingFeel.h"
#include "mesh/animation/AnimationClip.h"

using namespace std::string_view_literals;

namespace
{

// Slots copy this value when they are constructed, so a later change of the setting leaves
// existing slots as they are; 0.2 s stands in while no RenderingFeel is set.
float DefaultInterpolationTime()
{
    return gEngineGlobals.RenderingFeel ? gEngineGlobals.RenderingFeel->Animation_interpolation_time : 0.2f;
}

std::unique_ptr<char[]> CopySlotName(const char* text)
{
    const size_t n = std::strlen(text);
    auto copy = std::make_unique<char[]>(n + 1);
    std::memcpy(copy.get(), text, n + 1);
    return copy;
}

void WriteSlotFloat(COutputFile& out, const char* key, float value)
{
    // Sixteen significant digits are more than a float needs to read back to the same value: 0.2f
    // is written as 0.2000000029802322.
    out.Printf("    %s\t%.16g\n", key, static_cast<double>(value));
}

void WriteSlotText(COutputFile& out, const char* key, const char* value)
{
    out.Printf("    %s\t%s\n", key, value);
}

// A key word whose value is one float member of the slot.
template <typename Slot> struct SlotFloatKey
{
    std::string_view word;
    float Slot::*member;
};

// The key tables hold member pointers, so one loop serves both slot classes. A true result means
// that the word was recognised; the result of Scanf is not looked at, so it does not tell whether
// a number followed.
template <typename Slot, size_t N>
bool ReadSlotFloatKey(Slot& slot, const SlotFloatKey<Slot> (&keys)[N], CInputFile& in, std::string_view word)
{
    // Compared as views: most keys differ in length, so most comparisons stop there.
    for (const SlotFloatKey<Slot>& key : keys)
    {
        if (word == key.word)
        {
            in.Scanf("%f", &(slot.*key.member));
            return true;
        }
    }
    return false;
}

// One queue serves every slot of every template. As a local static it is built on first use, so it
// does not depend on the order in which globals are initialised.
CDynArray<CPendingClipLoad>& PendingClipLoads()
{
    static CDynArray<CPendingClipLoad> queue;
    return queue;
}

} // namespace

CAnimationSlot::CAnimationSlot(int16_t number) : number(number), interpolationTime(DefaultInterpolationTime())
{
}

CAnimationSlot::~CAnimationSlot()
{
    // Gives back the user that SetClip counted; the clip itself is not deleted here.
    if (clip)
        clip->RemoveUser();
}

void CAnimationSlot::SetName(const char* text)
{
    const char* source = text ? text : "";
    // Names longer than 59 bytes are cut so that the terminator fits in the 60-byte array; a null
    // text gives an empty name.
    const size_t length = std::min(std::strlen(source), sizeof(name) - 1);
    std::memcpy(name, source, length);
    name[length] = '\0';
}

bool CAnimationSlot::ReadKey(CMeshTemplate* owner, int32_t slotNumber, CInputFile& in, const char* word)
{
    (void)owner;
    static const SlotFloatKey<CAnimationSlot> kFloatKeys[] = {
        {"Time", &CAnimationSlot::time},
        {"Interp-time", &CAnimationSlot::interpolationTime},
        {"Release-time", &CAnimationSlot::releaseTime},
        {"Velocity", &CAnimationSlot::velocity},
        {"Direction", &CAnimationSlot::direction},
        {"Randomizer", &CAnimationSlot::randomizer},
        {"Start", &CAnimationSlot::start},
        {"End", &CAnimationSlot::end},
        {"Time-offset", &CAnimationSlot::timeOffset},
    };
    const std::string_view key(word);
    if (ReadSlotFloatKey(*this, kFloatKeys, in, key))
        return true;
    if (key == "File"sv)
    {
        char file[260] = {};
        // Only a request is queued. The slot's clip stays as it was until LoadPendingClips hands
        // the name and slot number to its callback.
        if (in.Scanf("%s", file) == 1)
            QueuePendingClipLoad(file, slotNumber);
        // Takes the same number that went into the queue record, so the slot and its pending load
        // agree on it. This happens even when no file name could be read.
        number = static_cast<int16_t>(slotNumber);
        return true;
    }
    if (key == "Name"sv)
    {
        in.Scanf("%s", name);
        return true;
    }
    if (key == "Looped"sv)
    {
        // Starts from the current value, which is kept when no number follows the key.
        int32_t value = looped;
        if (in.Scanf("%d", &value) == 1)
            looped = static_cast<uint8_t>(value);
        return true;
    }
    return false;
}

void CAnimationSlot::WriteKeys(COutputFile& out) const
{
    // The file name comes from the clip, so a slot whose load is still pending, or that has no
    // clip, writes no "File" line.
    if (clip)
        WriteSlotText(out, "File", clip->GetName());
    WriteSlotText(out, "Name", name);
    WriteSlotFloat(out, "Time", time);
    WriteSlotFloat(out, "Interp-time", interpolationTime);
    WriteSlotFloat(out, "Release-time", releaseTime);
    WriteSlotFloat(out, "Randomizer", randomizer);
    WriteSlotFloat(out, "Velocity", velocity);
    WriteSlotFloat(out, "Direction", direction);
    out.Printf("    %s\t%d\n", "Looped", looped ? 1 : 0);
    WriteSlotFloat(out, "Start", start);
    WriteSlotFloat(out, "End", end);
    WriteSlotFloat(out, "Time-offset", timeOffset);
}

void CAnimationSlot::SetClip(CAnimationClip* newClip, bool unloaded)
{
    // Setting the same clip again leaves both counts alone, even if unloaded differs from the
    // previous call; that state is changed through ReleaseClipData and RestoreClipData.
    if (newClip == clip)
        return;
    if (clip)
    {
        // The old clip's counts are given back in the reverse order of taking them below. The flag
        // has to describe the template's current state, because it decides for both clips whether
        // an unloaded user is counted.
        if (unloaded)
            clip->RemoveUnloadedUser();
        clip->RemoveUser();
    }
    clip = newClip;
    if (clip)
    {
        clip->AddUser();
        if (unloaded)
            clip->AddUnloadedUser();
    }
}

void CAnimationSlot::GetRange(float& outStart, float& outEnd) const
{
    // Start and end are kept in percent, as in the template text: 25 and 75 give 0.25 and 0.75.
    outStart = start * 0.01f;
    outEnd = end * 0.01f;
}

void CAnimationSlot::ReleaseClipData(int32_t flag)
{
    (void)flag;
    // Adds an unloaded user while the ordinary user stays counted, so the slot keeps its clip.
    // Each call needs exactly one matching RestoreClipData, or the clip's count drifts.
    if (clip)
        clip->AddUnloadedUser();
}

void CAnimationSlot::RestoreClipData(int32_t flag)
{
    (void)flag;
    if (clip)
        clip->RemoveUnloadedUser();
}

CAnimationSlotLegs::CAnimationSlotLegs(int16_t number)
    : CAnimationSlot(number), legsInterpolationTime(DefaultInterpolationTime())
{
}

bool CAnimationSlotLegs::ReadKey(CMeshTemplate* owner, int32_t slotNumber, CInputFile& in, const char* word)
{
    // The base class goes first, so the shared keys fill the inherited members and only the
    // remaining words are looked up here.
    if (CAnimationSlot::ReadKey(owner, slotNumber, in, word))
        return true;
    static const SlotFloatKey<CAnimationSlotLegs> kFloatKeys[] = {
        {"Interp-time-legs", &CAnimationSlotLegs::legsInterpolationTime},
        {"Release-time-legs", &CAnimationSlotLegs::legsReleaseTime},
        {"Start-legs", &CAnimationSlotLegs::legsStart},
        {"End-legs", &CAnimationSlotLegs::legsEnd},
    };
    if (ReadSlotFloatKey(*this, kFloatKeys, in, word))
        return true;
    // The two names are kept as text because the slots they refer to may come later in the
    // template. ResolveSlotReferences turns them into pointers once the list is filled.
    const bool upper = std::strcmp(word, "Slot-name") == 0;
    if (upper || std::strcmp(word, "Slot-name-legs") == 0)
    {
        char slotName[60] = {};
        if (in.Scanf("%s", slotName) == 1)
            (upper ? pendingUpperName : pendingLegsName) = CopySlotName(slotName);
        return true;
    }
    return false;
}

void CAnimationSlotLegs::WriteKeys(COutputFile& out) const
{
    CAnimationSlot::WriteKeys(out);
    if (upperSlot)
        WriteSlotText(out, "Slot-name", upperSlot->GetName());
    // Without a legs slot the legs times and span are left out. Nothing in use is lost, since the
    // legs getters then answer with the inherited values.
    if (!legsSlot)
        return;
    WriteSlotText(out, "Slot-name-legs", legsSlot->GetName());
    WriteSlotFloat(out, "Interp-time-legs", legsInterpolationTime);
    WriteSlotFloat(out, "Release-time-legs", legsReleaseTime);
    WriteSlotFloat(out, "Start-legs", legsStart);
    WriteSlotFloat(out, "End-legs", legsEnd);
}

CAnimationClip* CAnimationSlotLegs::GetClip() const
{
    // The fallback is the inherited clip member, which this class's SetClip never fills.
    return upperSlot ? upperSlot->GetClip() : clip;
}

CAnimationClip* CAnimationSlotLegs::GetLegsClip() const
{
    return legsSlot ? legsSlot->GetClip() : clip;
}

// A legs slot plays the clips of its two slots and holds none of its own.
void CAnimationSlotLegs::SetClip(CAnimationClip* newClip, bool unloaded)
{
    (void)newClip;
    (void)unloaded;
}

void CAnimationSlotLegs::SetLegsClip(CAnimationClip* newClip, bool unloaded)
{
    (void)newClip;
    (void)unloaded;
}

int32_t CAnimationSlotLegs::GetSlotNumber() const
{
    // Answers with the number of the slot that supplies the clip, not with this slot's own number.
    return upperSlot ? upperSlot->number : -1;
}

int32_t CAnimationSlotLegs::GetLegsSlotNumber() const
{
    return legsSlot ? legsSlot->number : -1;
}

void CAnimationSlotLegs::GetLegsRange(float& outStart, float& outEnd) const
{
    // The legs span counts only while a legs slot is set; otherwise the legs follow the upper
    // body's span. The legs blend times below use the same test.
    if (!legsSlot)
    {
        GetRange(outStart, outEnd);
        return;
    }
    outStart = legsStart * 0.01f;
    outEnd = legsEnd * 0.01f;
}

float CAnimationSlotLegs::GetLegsInterpTime() const
{
    return legsSlot ? legsInterpolationTime : interpolationTime;
}

float CAnimationSlotLegs::GetLegsReleaseTime() const
{
    return legsSlot ? legsReleaseTime : releaseTime;
}

// Does nothing because the upper and legs slots belong to the same template and count their own
// clips; counting here as well would count those clips twice.
void CAnimationSlotLegs::ReleaseClipData(int32_t flag)
{
    (void)flag;
}

void CAnimationSlotLegs::RestoreClipData(int32_t flag)
{
    (void)flag;
}

// The slot pointers do not own their targets, so this has to run before the slot is deleted. The
// two tests are independent because one slot may serve both halves.
void CAnimationSlotLegs::ForgetSlot(CAnimationSlot* slot)
{
    if (!slot)
        return;
    if (upperSlot == slot)
    {
        upperSlot = nullptr;
        pendingUpperName.reset();
    }
    if (legsSlot == slot)
    {
        legsSlot = nullptr;
        pendingLegsName.reset();
    }
}

void CAnimationSlotLegs::ResolveSlotReferences(const CDynArray<CAnimationSlot*>& slots)
{
    // A reference that is already set wins over the pending text. A name that matches nothing
    // leaves the pointer null, and as the text is freed, a later call does not try again.
    if (pendingUpperName && !upperSlot)
    {
        const int32_t index = FindAnimationSlot(slots, pendingUpperName.get(), false);
        if (index >= 0)
            upperSlot = slots[index];
    }
    pendingUpperName.reset();
    if (pendingLegsName && !legsSlot)
    {
        const int32_t index = FindAnimationSlot(slots, pendingLegsName.get(), false);
        if (index >= 0)
            legsSlot = slots[index];
    }
    pendingLegsName.reset();
}

// The result is an index into the list, not a slot's number member, and null entries are skipped
// in both modes. A caller may therefore use slots[index] without a null test once the index is not
// negative.
int32_t FindAnimationSlot(const CDynArray<CAnimationSlot*>& slots, const char* name, bool random)
{
    if (!name)
        return -1;
    if (!random)
    {
        for (int32_t i = 0; i < slots.GetCount(); ++i)
        {
            if (slots[i] && AsciiEqualNoCase(slots[i]->GetName(), name))
                return i;
        }
        return -1;
    }
    const size_t length = std::strlen(name);
    std::vector<int32_t> candidates;
    for (int32_t i = 0; i < slots.GetCount(); ++i)
    {
        if (!slots[i])
            continue;
        const char* slotName = slots[i]->GetName();
        size_t k = 0;
        while (k < length && slotName[k] && AsciiToLower(slotName[k]) == AsciiToLower(name[k]))
            ++k;
        // The whole name has to match and end at a variant boundary: "walk" accepts "Walk" and
        // "walk:2" but not "walking". Testing k first ensures that slotName[k] is still within the
        // string.
        if (k == length && (slotName[k] == '\0' || slotName[k] == ':'))
            candidates.push_back(i);
    }
    if (candidates.empty())
        return -1;
    return candidates[static_cast<size_t>(std::rand()) % candidates.size()];
}

float GetAnimationEventTime(const CDynArray<CAnimationSlot*>& slots, int32_t slotIndex, int32_t eventIndex)
{
    if (slotIndex < 0 || slotIndex >= slots.GetCount() || !slots[slotIndex])
        return 0.0f;
    const CAnimationSlot& slot = *slots[slotIndex];
    float spanStart = 0.0f;
    float spanEnd = 0.0f;
    if (slot.GetKind() == ANIMATION_SLOT_LEGS)
    {
        // Without a legs slot there is no separate legs span to measure in, so the answer is 0
        // before any key is looked up.
        if (!static_cast<const CAnimationSlotLegs&>(slot).legsSlot)
            return 0.0f;
        slot.GetLegsRange(spanStart, spanEnd);
    }
    else
    {
        spanStart = slot.start * 0.01f;
        spanEnd = slot.end * 0.01f;
    }
    const SoundKey* key = slot.soundKeys.GetKey(eventIndex);
    if (!key)
        return 0.0f;
    // Key times run from 0 to 255 over the whole clip, not over the slot's span. With start 20,
    // end 60, time 2 and a key at 102, the position is 0.4, the fraction (0.4 - 0.2) / 0.4 = 0.5
    // and the result 1 second.
    const float position = key->Time / 255.0f;
    const float span = spanEnd - spanStart;
    // An empty span has no inside: the event is at its end once the span is reached.
    if (span == 0.0f)
        return position >= spanStart ? slot.time : 0.0f;
    // A reversed span works too, as both differences change sign: from 1 to 0, a key at 0.2 gives
    // -0.8 / -1 = 0.8. Keys outside the span are clamped to its nearer end.
    float fraction = (position - spanStart) / span;
    fraction = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
    return slot.time * fraction;
}

void QueuePendingClipLoad(const char* name, int32_t slotNumber)
{
    CPendingClipLoad load = {};
    // The record starts zeroed and at most 259 characters are copied, so the name is always
    // terminated; longer names are cut.
    std::strncpy(load.name, name ? name : "", sizeof(load.name) - 1);
    load.slotNumber = slotNumber;
    PendingClipLoads().Append(load);
}

int32_t GetPendingClipLoadCount()
{
    return PendingClipLoads().GetCount();
}

const CPendingClipLoad& GetPendingClipLoad(int32_t index)
{
    // The reference points into the queue itself, so copy the record before anything queues, loads
    // or clears.
    return PendingClipLoads()[index];
}

void LoadPendingClips(const std::function<void(const char* name, int32_t slotNumber)>& load)
{
    CDynArray<CPendingClipLoad>& queue = PendingClipLoads();
    // Loading may read further files; the records are taken first so the queue stays whole.
    CDynArray<CPendingClipLoad> taken = std::move(queue);
    for (const CPendingClipLoad& record : taken)
        load(record.name, record.slotNumber);
    // Requests still queued by the callback at this point are dropped without being loaded.
    queue.RemoveAll();
}

void ClearPendingClipLoads()
{
    PendingClipLoads().RemoveAll();
}
