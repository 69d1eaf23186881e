// CAnimationManager (gAnimationManager): the clip registry. It owns every animation clip,
// finds clips by name and loads them from their cache or source on first use; it keeps
// the animation name table that gives node and curve names small ids, and the shared
// slot sets of mesh templates.
#pragma once

#include <cstdint>

#include "core/DynArray.h"

class CAnimationClip;
class CMeshGeometry;

struct CAnimationNameRecord
{
    char name[128];
    // A value remembered per name (channels keep a node index here), valid only while
    // cacheGeneration is the registry's current one.
    int32_t cachedValue;
    int32_t cacheGeneration;
};

class CAnimationManager
{
public:
    // Publishes itself as gAnimationManager.
    CAnimationManager();
    ~CAnimationManager();
    CAnimationManager(const CAnimationManager&) = delete;
    CAnimationManager& operator=(const CAnimationManager&) = delete;

    // The clip of the name (found without regard to case), loaded from its cache or its
    // source on first use, or again with reload. A clip that loads nothing stays
    // registered, empty. A clip built from its source keeps only the curves that move a
    // node of the geometry.
    CAnimationClip* LoadAnimation(const char* name, bool reload, const CMeshGeometry* geometry);
    // Deletes every clip without users.
    void RemoveUnusedClips();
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

    // Equal without regard to case, or one is the start of the other and the longer
    // goes on with '_': Arm matches Arm_L but neither ArmL nor, from Arm_L, Arm_R.
    static bool NamesMatchUpToUnderscore(const char* a, const char* b);
    // What names are compared by in the name table: the part after the last '.', else
    // the name without a leading "mdl-" (any case).
    static const char* NameKey(const char* name);

private:
    // Index of the clip of the name, or -(insertion place) - 1.
    int32_t FindClip(const char* name) const;

    CDynArray<CAnimationClip*> m_clips;
    CDynArray<CAnimationNameRecord> m_names;
    int32_t m_cacheGeneration = 0;
    // The registry that was published before this one, published again when this one goes.
    CAnimationManager* m_previous;
};

extern CAnimationManager* gAnimationManager;
