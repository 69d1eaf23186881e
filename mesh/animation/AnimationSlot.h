// CAnimationSlot: a named, numbered entry of a mesh template's slot list saying which
// clip to play and how (span, length, blend times, looping, speed, sound keys).
// CAnimationSlotLegs: a two-part slot playing the clips of two other slots of the same
// template, one for the upper body and one for the legs. Also the queue of clip loads
// that the "File" keys of one template file ask for.
#pragma once

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/DynArray.h"
#include "mesh/animation/AnimSoundKeys.h"

class CAnimationClip;
class CInputFile;
class COutputFile;
class CMeshTemplate;

// Kinds answered by GetKind.
constexpr int32_t ANIMATION_SLOT_PLAIN = 0;
constexpr int32_t ANIMATION_SLOT_LEGS = 1;

class CAnimationSlot
{
public:
    // The defaults; the interpolation time is the rendering setting's at this moment.
    explicit CAnimationSlot(int16_t number);
    // Releases the clip (one user less), then the sound keys.
    virtual ~CAnimationSlot();
    CAnimationSlot(const CAnimationSlot&) = delete;
    CAnimationSlot& operator=(const CAnimationSlot&) = delete;

    virtual int32_t GetKind() const { return ANIMATION_SLOT_PLAIN; }
    // Reads the value of one key word of the slot's text (words compared exactly); false,
    // reading nothing, for a word the slot does not know.
    virtual bool ReadKey(CMeshTemplate* owner, int32_t slotNumber, CInputFile& in, const char* word);
    virtual void WriteKeys(COutputFile& out) const;

    virtual CAnimationClip* GetClip() const { return clip; }
    virtual CAnimationClip* GetLegsClip() const { return clip; }
    // Takes the clip, counting users (and unloaded users while the template's resources
    // are unloaded) on the old and the new clip.
    virtual void SetClip(CAnimationClip* newClip, bool unloaded);
    virtual void SetLegsClip(CAnimationClip* newClip, bool unloaded) { SetClip(newClip, unloaded); }
    virtual int32_t GetSlotNumber() const { return number; }
    virtual int32_t GetLegsSlotNumber() const { return number; }
    // The played span as fractions of the clip.
    virtual void GetRange(float& outStart, float& outEnd) const;
    virtual void GetLegsRange(float& outStart, float& outEnd) const { GetRange(outStart, outEnd); }
    virtual float GetLegsInterpTime() const { return interpolationTime; }
    virtual float GetLegsReleaseTime() const { return releaseTime; }
    // The template's resources were unloaded (released) or loaded again (restored).
    virtual void ReleaseClipData(int32_t flag);
    virtual void RestoreClipData(int32_t flag);
    // A slot of the template is going away.
    virtual void ForgetSlot(CAnimationSlot* slot) { (void)slot; }
    // The number of the slot whose sound keys this slot plays; negative for none.
    virtual int32_t GetSoundKeysSlot() const { return soundKeys.GetKeyCount() > 0 ? number : -1; }

    const char* GetName() const { return name; }
    void SetName(const char* text);

    CAnimationClip* clip = nullptr;
    float velocity = 1.0f;
    float direction = 0.0f;
    CAnimSoundKeys soundKeys;
    char name[60] = {};
    int16_t number;
    uint8_t looped = 0;
    float time = 0.0f;
    float randomizer = 0.0f;
    float interpolationTime;
    float releaseTime = 0.25f;
    float start = 0.0f;
    float end = 100.0f;
    float timeOffset = 0.0f;
    // Minimum x, y, z, then maximum x, y, z; empty until computed.
    float box[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    float relativeBox[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
};

class CAnimationSlotLegs : public CAnimationSlot
{
public:
    explicit CAnimationSlotLegs(int16_t number);

    int32_t GetKind() const override { return ANIMATION_SLOT_LEGS; }
    bool ReadKey(CMeshTemplate* owner, int32_t slotNumber, CInputFile& in, const char* word) override;
    void WriteKeys(COutputFile& out) const override;
    CAnimationClip* GetClip() const override;
    CAnimationClip* GetLegsClip() const override;
    void SetClip(CAnimationClip* newClip, bool unloaded) override;
    void SetLegsClip(CAnimationClip* newClip, bool unloaded) override;
    int32_t GetSlotNumber() const override;
    int32_t GetLegsSlotNumber() const override;
    void GetLegsRange(float& outStart, float& outEnd) const override;
    float GetLegsInterpTime() const override;
    float GetLegsReleaseTime() const override;
    void ReleaseClipData(int32_t flag) override;
    void RestoreClipData(int32_t flag) override;
    void ForgetSlot(CAnimationSlot* slot) override;
    int32_t GetSoundKeysSlot() const override { return upperSlot ? upperSlot->GetSoundKeysSlot() : -1; }

    // Turns the pending "Slot-name" and "Slot-name-legs" texts into slots of the list
    // (found by exact name); the texts are freed either way.
    void ResolveSlotReferences(const CDynArray<CAnimationSlot*>& slots);

    CAnimationSlot* upperSlot = nullptr;
    CAnimationSlot* legsSlot = nullptr;
    std::unique_ptr<char[]> pendingUpperName;
    std::unique_ptr<char[]> pendingLegsName;
    float legsStart = 0.0f;
    float legsEnd = 100.0f;
    float legsInterpolationTime;
    float legsReleaseTime = 0.25f;
};

// -1 for a null name. Exact: the first slot named so, without regard to case. Random:
// one of the slots whose name is the name (without regard to case) followed by its end
// or a ':', chosen by the standard library's pseudo-random numbers; -1 when none.
int32_t FindAnimationSlot(const CDynArray<CAnimationSlot*>& slots, const char* name, bool random);
// Seconds into the slot at which its sound key eventIndex lies, measured from the start
// of its span: Time times the key's place in the span, clamped to 0..1. 0 without slot,
// key or (for a legs slot) legs slot.
float GetAnimationEventTime(const CDynArray<CAnimationSlot*>& slots, int32_t slotIndex, int32_t eventIndex);

// One clip that a "File" key asked for while a template file was read.
struct CPendingClipLoad
{
    char name[260];
    int32_t slotNumber;
};

void QueuePendingClipLoad(const char* name, int32_t slotNumber);
int32_t GetPendingClipLoadCount();
const CPendingClipLoad& GetPendingClipLoad(int32_t index);
// Hands every queued load to load, in the order queued, then empties the queue.
void LoadPendingClips(const std::function<void(const char* name, int32_t slotNumber)>& load);
// Empties the queue without loading: at the end of every template file read.
void ClearPendingClipLoads();
