// CAnimationManager (gAnimationManager): the clip registry. It owns every animation clip,
// finds clips by name and loads them from their cache or source on first use; it keeps
// the animation name table that gives node and curve names small ids, and the shared
// slot sets of mesh templates. Each template manager keeps one as its shared data.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/DynArray.h"
#include "scene/TemplateSharedData.h"

class CAnimationClip;
class CAnimationSlot;
class CMeshGeometry;

struct CAnimationNameRecord
{
    char name[128];
    // A value remembered per name (channels keep a node index here), valid only while
    // cacheGeneration is the registry's current one.
    int32_t cachedValue;
    int32_t cacheGeneration;
};

// The slots of the templates of one animation sharing group. The lock byte is shared
// with the sound thread: bit 0 the sound thread holds it, bit 1 the game thread holds it,
// bit 2 the game thread waits.
struct CAnimationSlotSet
{
    int32_t useCount = 0;
    char name[128] = {};
    CDynArray<CAnimationSlot*> slots;
    std::atomic<uint8_t> lock{0};
};

class CAnimationManager : public CTemplateSharedData
{
public:
    // Publishes itself as gAnimationManager; when it goes, the newest registry still alive
    // is published again.
    CAnimationManager();
    ~CAnimationManager() override;
    CAnimationManager(const CAnimationManager&) = delete;
    CAnimationManager& operator=(const CAnimationManager&) = delete;

    // The clip of the name (found without regard to case), loaded from its cache or its
    // source on first use, or again with reload. A clip that loads nothing stays
    // registered, empty. A clip built from its source keeps only the curves that move a
    // node of the geometry.
    CAnimationClip* LoadAnimation(const char* name, bool reload, CMeshGeometry* geometry);
    // Deletes every clip without users.
    void RemoveUnusedClips();
    void ReleaseUnused() override { RemoveUnusedClips(); }
    // Clears the pending clip loads.
    void EndTemplateRead() override;
    // Removes one user of the clip.
    void ReleaseClip(CAnimationClip* clip);

    int32_t GetClipCount() const { return m_clips.GetCount(); }
    CAnimationClip* GetClip(int32_t index) const { return m_clips[index]; }

    // -1 for a null or empty name; else the id of the first record whose name matches
    // (see NameKey), entering the name when none does.
    int32_t GetNameId(const char* name);
    // Null out of range.
    const CAnimationNameRecord* GetNameRecord(int32_t id) const;
    int32_t GetNameCount() const { return m_names.GetCount(); }
    // Makes every cached value stale.
    void NewCacheGeneration() { ++m_cacheGeneration; }
    void SetCachedValue(int32_t id, int32_t value);
    // -1 when stale or out of range.
    int32_t GetCachedValue(int32_t id) const;

    // The slot set of the sharing group (game mode only): made (created true) for the
    // first template that names the group, else handed out again with one more use.
    // Outside game mode no set (null) and created true: the template keeps its own list.
    CAnimationSlotSet* GetSlotSet(const char* name, bool& created);
    // One use less; at none its slots are deleted and the set removed.
    void ReleaseSlotSet(CAnimationSlotSet* set);
    int32_t GetSlotSetCount() const { return m_slotSets.GetCount(); }

    // Equal without regard to case, or one is the start of the other and the longer
    // goes on with '_': Arm matches Arm_L but neither ArmL nor, from Arm_L, Arm_R.
    static bool NamesMatchUpToUnderscore(const char* a, const char* b);
    // What names are compared by in the name table: the part after the last '.', else
    // the name without a leading "mdl-" (any case).
    static const char* NameKey(const char* name);

private:
    // Index of the clip of the name, or -(insertion place) - 1.
    int32_t FindClip(const char* name) const;
    // Reads the dotXSI source of the name and builds the clip from it; false (the clip
    // left empty) when the source cannot be read.
    bool LoadFromSource(CAnimationClip& clip, const char* name, CMeshGeometry* geometry);

    CDynArray<CAnimationClip*> m_clips;
    CDynArray<CAnimationNameRecord> m_names;
    int32_t m_cacheGeneration = 0;
    CDynArray<CAnimationSlotSet*> m_slotSets;
};

extern CAnimationManager* gAnimationManager;
