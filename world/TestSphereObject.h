// CTestSphereObject: a test volume shaped as a sphere; it shares the test box's lists,
// events, activation, roles and script face. Its radius is the first component of the
// box's "Size"; the other two play no part in its tests.
#pragma once

#include "world/TestBoxObject.h"

class CTestSphereObject : public CTestBoxObject
{
public:
    // Bytes of the chunk "ts_1": three reserved bytes, then the squared radius.
    static constexpr int32_t kRadiusChunkSize = 7;
    static constexpr int32_t kRadiusOffset = 3;

    CTestSphereObject();

    using CTestBoxObject::SetScale;

    const char* GetClassName() const override { return "CTestSphereObject"; }
    const CPropertyList* GetPropertyList() const override;
    // The test box's, then the squared radius follows "Size".
    void UpdateProperties() override;
    // Every size takes the first component (a sector box keeps its size).
    void SetScale(const CVector3& scale) override;
    // A wire sphere of the radius outside the game pass; the box's own drawing is not used.
    void Render(int32_t passKind, int32_t flags) override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CTestSphereObject)); }
    // The test box's chunks, then "ts_1".
    void Serialize(int32_t phase) override;
    // The base object's markers, not the box's corner cubes.
    bool DrawObjectSetMarkers() override { return CBaseObject::DrawObjectSetMarkers(); }

    // Strictly inside the ball: a point on the sphere is outside.
    bool IsInsideOwnBox(const CVector3& localPoint) override;
    // With a soft edge the factor rises from 0 on the sphere to 1 at "Soft_edge" inside.
    float GetOwnBoxInsideFactor(const CVector3& localPoint) override;

    float GetRadius() const { return Size[0]; }
    float GetSquaredRadius() const { return squaredRadius; }

private:
    void TakeRadiusFromSize() { squaredRadius = Size[0] * Size[0]; }

    float squaredRadius = 0.0f;
};
