// CAnimationClip: the keyed motion of a skeleton, one curve per animated node and all
// their keys in one array, with its ".bin" cache. CAnimationNodeBoxSet: per-node boxes,
// the second kind of animation data.
#pragma once

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "mesh/animation/AnimationCurve.h"

class CBoundingBox;
class CMeshGeometry;
class CNodeHierarchy;
class Matrix;

// Kinds of animation data.
constexpr int32_t ANIMATION_DATA_CLIP = 0;
constexpr int32_t ANIMATION_DATA_NODE_BOXES = 2;

class CAnimationData
{
public:
    explicit CAnimationData(int32_t kind) : kind(kind) {}
    virtual ~CAnimationData() = default;

    int32_t kind;
};

class CAnimationClip : public CAnimationData
{
public:
    // Cache files begin with these 8 bytes ("XSIBIN " and a zero byte) and this version.
    static constexpr char kCacheMagic[8] = {'X', 'S', 'I', 'B', 'I', 'N', ' ', '\0'};
    static constexpr int32_t kCacheVersion = 7;

    CAnimationClip() : CAnimationData(ANIMATION_DATA_CLIP) {}
    ~CAnimationClip() override = default;

    // A copy of the name; null or empty gives none.
    void SetName(const char* name);
    // "" when there is none.
    const char* GetName() const { return m_name ? m_name.get() : ""; }

    // No curves, no keys, length 1.0.
    void Clear();

    void AddUser() { ++users; }
    void RemoveUser() { --users; }
    void AddUnloadedUser() { ++unloadedUsers; }
    void RemoveUnloadedUser() { --unloadedUsers; }

    int32_t GetCurveCount() const { return static_cast<int32_t>(curves.size()); }
    // The keys of curve 0 first; each curve's keys follow those of the curve before it.
    const CAnimationKey* GetKeys() const { return keys.data(); }
    int32_t GetKeyCount() const { return static_cast<int32_t>(keys.size()); }

    // The curve whose name id is the name's (the name is entered when new) and, in
    // firstKey, its first key; null when none (firstKey then points after the last key).
    const CAnimationCurve* FindCurve(const char* name, const CAnimationKey** firstKey) const;

    // Whether the name leaves the "animations" mount: a drive or device prefix (any ':'),
    // a leading separator or a ".." component. Such names are never written and, in game
    // mode, never read.
    static bool IsNameOutsideMount(const char* name);

    // Replaces the keys by n unset keys (none for n <= 0).
    void SetKeyCapacity(int32_t n);
    // The latest end time over the curves; 0 without curves.
    float GetLongestCurveTime() const;
    // Bytes held: the clip, its curve records and its keys.
    int32_t GetMemorySize() const;
    // The boxes of the geometry posed by the clip at 30 frames per second, scaled by its
    // template's Scale: of the posed vertices, and of them relative to the geometry's
    // reference node. The hierarchy's palette is the skinning scratch.
    void ComputeSlotBoxes(const CMeshGeometry* geometry, CBoundingBox& box, CBoundingBox& relative,
                          CNodeHierarchy* hierarchy) const;

    // Reads the cache file of the name; false (clip left empty) when it is missing,
    // damaged, truncated or of another version.
    bool LoadCache(const char* name);
    // Writes the cache file of the name under a temporary name beside it and renames it
    // over the old one; false (logged, nothing left behind) when the path is refused or a
    // write fails.
    bool SaveCache(const char* name) const;
    // The cache's bytes as SaveCache writes them.
    std::vector<uint8_t> BuildCacheBytes() const;
    // Parses cache bytes; false, the clip left empty, on any fault.
    bool ReadCacheBytes(const uint8_t* bytes, size_t size);

    // Removes the curves of nodes the geometry does not have (matched by name id), and of
    // nodes they do not move away from their rest local matrix.
    void RemoveUnusedCurves(const CMeshGeometry* geometry);
    // Removes the curves of nodes the skeleton does not have, and of nodes they do not
    // move away from their rest local matrix; logs what was removed. restMatrix answers
    // whether a node of the curve's name exists and, when it does, its rest local matrix.
    void
    RemoveUnusedCurves(const std::function<bool(const CAnimationCurve& curve, Matrix& rest)>& restMatrix);

    int16_t users = 0;
    int16_t unloadedUsers = 0;
    float length = 1.0f;
    std::vector<CAnimationCurve> curves;
    std::vector<CAnimationKey> keys;

private:
    std::unique_ptr<char[]> m_name;
};

// One node's box: its name id in the animation name table (-1 unset), a value (-1 unset)
// and a box that starts empty.
struct CAnimationNodeBox
{
    CAnimationNodeBox() = default;
    // The name is entered in the name table.
    CAnimationNodeBox(const char* name, int16_t value);

    int16_t nameId = -1;
    int16_t value = -1;
    float minimum[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float maximum[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
};

class CAnimationNodeBoxSet : public CAnimationData
{
public:
    CAnimationNodeBoxSet() : CAnimationData(ANIMATION_DATA_NODE_BOXES) {}

    // Replaces the records with a copy of the given ones.
    void SetBoxes(const CAnimationNodeBox* records, int32_t count);
    int32_t GetCount() const { return static_cast<int32_t>(m_boxes.size()); }
    const CAnimationNodeBox* GetBoxes() const { return m_boxes.data(); }

private:
    std::vector<CAnimationNodeBox> m_boxes;
};
