// CAnimationCurve: the motion of one node inside an animation clip, a block of rotation
// keys (Euler angles in degrees) followed by a block of position keys in the clip's key
// array. Sampling with interpolation and wrap, key reduction and the rest-pose test.
#pragma once

#include <cstdint>
#include <vector>

#include "core/DynArray.h"
#include "mesh/geometry/AnimTransform.h"

class CXSIModel;
class Matrix;
struct CAnimationNameRecord;

// One key: a time in seconds and three values (Euler angles in degrees for rotation
// keys, a translation for position keys). Caches store it as these 16 bytes.
struct CAnimationKey
{
    float time;
    float x;
    float y;
    float z;
};

static_assert(sizeof(CAnimationKey) == 16, "clip caches store keys as 16 bytes");

class CAnimationCurve
{
public:
    // The id of the name in the clip registry's name table (entered when new); -1 for a
    // null or empty name or without a registry.
    void SetName(const char* name);
    // Null when the curve is unnamed or there is no registry.
    const CAnimationNameRecord* GetNameRecord() const;

    int32_t GetKeyCount() const { return rotationKeyCount + positionKeyCount; }
    // The later of the two blocks' last key times, at least 0; 0 without keys. keys is the
    // curve's first key.
    float GetEndTime(const CAnimationKey* keys) const;

    // The transform at time: the rotation block's angles as a quaternion (x first, then y,
    // then z) and the position block's translation. With wrap, times outside the keys
    // blend between the last and the first key over the loop length.
    void Sample(CAnimTransform& out, float time, const CAnimationKey* keys, bool wrap,
                float loopLength) const;
    // One block of n keys (n >= 1) at time t, into value[3].
    static void SampleBlock(const CAnimationKey* block, int32_t n, float t, bool wrap, float loopLength,
                            float value[3]);

    // Fills the counts from the curve set of an imported model (its rotation and
    // translation curves; a missing channel takes the model's rest value) and appends the
    // rotation keys, then the position keys, to the key list, reduced by the "Globals" key
    // tolerances. False without a model.
    bool BuildFromCurveSet(const CXSIModel* model, CDynArray<CAnimationKey>& keyList);

    // Removes the keys that interpolation from their neighbours gives back within the
    // tolerance (the two end keys only when they equal their neighbour); the number removed.
    static int32_t ReduceKeys(std::vector<CAnimationKey>& block, float tolerance);

    // Whether the curve, sampled at each of its key times, moves its node away from the
    // reference matrix by more than 0.01 in some element.
    bool DiffersFromMatrix(const Matrix& reference, const CAnimationKey* keys) const;

    // The position key count, then the rotation key count, two bytes each (little-endian),
    // as caches store them. Reading fails, changing nothing, when fewer than four bytes
    // are left before end; on success the cursor moves past them.
    bool ReadCounts(const uint8_t*& cursor, const uint8_t* end);
    void WriteCounts(std::vector<uint8_t>& out) const;

    int16_t nameId = -1;
    uint16_t rotationKeyCount = 0;
    uint16_t positionKeyCount = 0;
};
