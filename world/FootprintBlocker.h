// Footprints of movable objects on the AI map: the grown horizontal outline of an object's
// box, and the blocker that marks the tiles under it as closed to path searches.
#pragma once

#include "core/BoundingBox.h"
#include "core/Vector.h"

#include <cstdint>

class CBaseObject;
class Matrix;

struct Footprint
{
    static constexpr int32_t kMaxPoints = 8;
    // Outline grown beyond the object's box so characters keep clear of it.
    static constexpr float kGrowth = 10.0f;

    // Outline from the object's local box and world matrix, centred and grown.
    void Build(CBaseObject* object);
    // The world point of a local point; widens the box and answers (x, z) from the origin.
    void TransformPoint(const Matrix& world, const CVector3& local, float& x, float& z);
    void ConvexHull();
    void CentreAndGrow();
    bool IsPointInside(const CVector3& q) const;
    bool IsConvex() const;
    // The rotation row (0-2) whose y component has the largest magnitude above 0.999, or -1.
    static int32_t UprightAxis(const Matrix& world);

    float points[kMaxPoints][2] = {};
    CVector3 origin{0.0f, 0.0f, 0.0f};
    CBoundingBox box;
    int32_t count = 0;
};

struct FootprintNode
{
    uint8_t flags = 0;
    FootprintNode* next = nullptr;
};

class CFootprintBlocker
{
public:
    static constexpr uint8_t kMarked = 0x01;

    explicit CFootprintBlocker(CBaseObject* object) : m_object(object) {}

    void Unmark();
    void Remark();
    void MarkAgain();
    // Moved by more than 0.2 units, turned by more than 10 degrees on an axis, or not marked.
    bool HasMoved() const;
    CVector3 GetOutlinePoint(int32_t index) const;

    CBaseObject* GetObject() const { return m_object; }
    const Footprint& GetFootprint() const { return m_footprint; }
    uint8_t GetFlags() const { return m_flags; }
    // Drops the node list, clearing each node's bit 1.
    void ClearNodes();

private:
    FootprintNode* m_nodes = nullptr;
    CBaseObject* m_object;
    CVector3 m_position{0.0f, 0.0f, 0.0f};
    CVector3 m_rotation{0.0f, 0.0f, 0.0f};
    uint8_t m_flags = 0;
    Footprint m_footprint;
};
