// CProceduralNodeTransform: one node's transform set by code rather than by a clip (a
// wheel, a driver's bone, a bone override): three rotation angles in degrees, kept in
// 0..360, and a translation. The bone-override channel of the animation mixer plays them,
// and the vehicles keep them for their wheels and drivers. The unit also holds the
// quaternion-to-rows conversion and the 3 x 3 determinant the angle extraction uses.
#pragma once

#include "core/Vector.h"
#include "mesh/geometry/AnimTransform.h"

#include <cstdint>

class CProceduralNodeTransform
{
public:
    // node and data -1, no rotation, no translation.
    CProceduralNodeTransform() = default;
    // node := the animation manager's name-pool index of the name (-1 without a manager
    // or for an empty name).
    explicit CProceduralNodeTransform(const char* nodeName);

    void SetAngleX(float degrees) { angles[0] = degrees; }
    void SetAngleY(float degrees) { angles[1] = degrees; }
    void SetAngleZ(float degrees) { angles[2] = degrees; }
    void SetAngles(float x, float y, float z);
    void SetAngles(const CVector3& degrees) { SetAngles(degrees.x, degrees.y, degrees.z); }
    void SetTranslation(float x, float y, float z);
    void SetTranslation(const CVector3& t) { SetTranslation(t.x, t.y, t.z); }
    CVector3 GetAngles() const { return CVector3(angles[0], angles[1], angles[2]); }
    CVector3 GetTranslation() const { return CVector3(translation[0], translation[1], translation[2]); }

    // The rotation about x, then about y, then about z (qz . qy . qx, scalar first) and
    // the translation.
    CAnimTransform GetTransform() const;
    // Takes the translation and reads the angles back from the quaternion: through the
    // rotation rows (normalised), with the gimbal cases at a row element of +-0.999999;
    // every angle in 0..360.
    void SetTransform(const CAnimTransform& transform);

    // Node or channel index (the bone-override channel: the bone's node index).
    int32_t node = -1;
    // The owner's word.
    int32_t data = -1;
    float angles[3] = {0.0f, 0.0f, 0.0f};
    float translation[3] = {0.0f, 0.0f, 0.0f};
};

// Three rotation rows of four floats (the fourth 0) of a unit quaternion, rows carrying
// row vectors: a point p is turned by p . rows.
void QuaternionToRotationMatrix(const CAnimTransform& rotation, float rows[3][4]);
// The determinant of the upper 3 x 3 of the rows.
float Determinant3x3(const float rows[3][4]);
// Euler angles (degrees, each in 0..360) of rotation rows: x applied first, then y, then z.
CVector3 RotationMatrixToAngles(const float rows[3][4]);
// A degree value brought into 0..360 by adding 360 to a negative one.
float WrapDegrees(float degrees);
