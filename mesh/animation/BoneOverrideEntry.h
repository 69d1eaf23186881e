// CBoneOverrideEntry: one bone's transform set by movement and vehicle code (a wheel, a
// steering column) and played through the animation mixer's bone-override channel: three
// rotation angles in degrees and a translation.
#pragma once

#include "mesh/geometry/AnimTransform.h"

#include <cstdint>

class CBoneOverrideEntry
{
public:
    // The name is kept as its name-pool id.
    CBoneOverrideEntry(const char* name, int32_t boneIndex);

    void SetAngleX(float degrees) { angles[0] = degrees; }
    void SetAngleY(float degrees) { angles[1] = degrees; }
    void SetAngleZ(float degrees) { angles[2] = degrees; }
    void SetAngles(float x, float y, float z);
    void SetTranslation(float x, float y, float z);
    // Takes the translation and turns the quaternion into the three angles.
    void SetTransform(const CAnimTransform& transform);
    // The rotation qz . qy . qx of the angles and the translation; the weight scales
    // neither (a full override).
    CAnimTransform GetTransform(float weight) const;

    int32_t nameId = 0;
    int32_t boneIndex = 0;
    float angles[3] = {0.0f, 0.0f, 0.0f};
    float translation[3] = {0.0f, 0.0f, 0.0f};
};
