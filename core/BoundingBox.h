// CBoundingBox: the axis-aligned box of objects, meshes and sectors, with visibility
// culling against the view frustum and clip planes, ray and segment picking, the swept
// box against a triangle, and distance queries; plus the free segment, triangle and
// plane routines those tests use. Planes are Vectors (a, b, c, d) with
// a x + b y + c z + d = 0, positive on the inner side.
#pragma once

#include "core/Vector.h"

#include <cfloat>
#include <cstdint>

class Matrix;
struct BoxPlaneSet;

// An oriented box for the distance queries: centre, three unit axes, half extents.
struct OrientedBoxRecord
{
    CVector3 centre;
    CVector3 axis[3];
    float extent[3];
};

class CBoundingBox
{
public:
    CVector3 min;
    CVector3 max;

    // The empty box: min at +FLT_MAX and max at -FLT_MAX, so the first Expand sets both.
    CBoundingBox() { Reset(); }
    CBoundingBox(const CVector3& min_, const CVector3& max_) : min(min_), max(max_) {}

    void Set(const CVector3& min_, const CVector3& max_)
    {
        min = min_;
        max = max_;
    }
    void Reset()
    {
        min = CVector3(FLT_MAX, FLT_MAX, FLT_MAX);
        max = CVector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    }
    bool IsValid() const { return min.x <= max.x && min.y <= max.y && min.z <= max.z; }

    float SizeX() const { return max.x - min.x; }
    float SizeY() const { return max.y - min.y; }
    float SizeZ() const { return max.z - min.z; }
    CVector3 GetCenter() const { return (min + max) * 0.5f; }
    float GetBoundingSphereRadius() const { return 0.5f * (max - min).length(); }
    float GetXZRadius() const { return 0.5f * (max - min).lengthXZ(); }

    // Scales the six coordinates in place and returns a copy.
    CBoundingBox operator*(float s)
    {
        min.mult(s);
        max.mult(s);
        return *this;
    }

    // Sum (Calderin) and largest (Max) of the per-axis gaps; 0 on overlapping axes.
    float CalderinDistance(const CBoundingBox& b) const;
    float CalderinDistance(const CVector3& v) const;
    float MaxDistance(const CBoundingBox& b) const;
    float MaxDistance(const CVector3& v) const;

    void Expand(const CVector3& v) { Expand(v.x, v.y, v.z); }
    void Expand(float x, float y, float z);
    void Expand(const CBoundingBox& b);
    // By b's corners transformed by m; an invalid b changes nothing.
    void Expand(const CBoundingBox& b, const Matrix& m);

    // Strict: boxes that only touch do not collide.
    bool CollidesWithAABB(const CBoundingBox& b) const
    {
        return b.min.x < max.x && b.max.x > min.x && b.min.y < max.y && b.max.y > min.y && b.min.z < max.z &&
               b.max.z > min.z;
    }
    // Inclusive, y ignored.
    bool CollidesWithInfiniteColumn(float x0, float x1, float z0, float z1) const
    {
        return x0 <= max.x && x1 >= min.x && z0 <= max.z && z1 >= min.z;
    }
    // Strictly inside.
    bool CollidesWithVector(const CVector3& v) const { return v.insideBox(min, max); }
    // Inside or on the surface.
    bool IsPointInside(const CVector3& v) const
    {
        return min.x <= v.x && v.x <= max.x && min.y <= v.y && v.y <= max.y && min.z <= v.z && v.z <= max.z;
    }
    bool IsPointInside(const Vector& v) const { return IsPointInside(CVector3(v)); }

    // Corner i (0..7): x from max with bit 0, y with bit 1, z with bit 2.
    CVector3 GetCorner(int32_t i) const
    {
        return CVector3((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
    }
    // Edge i (0..11): its start and its vector.
    void GetEdge(int32_t i, CVector3& start, CVector3& vector) const;
    // Face i (0..5: axis i/2, min face when even): the plane whose normal points inside.
    Vector GetFacePlane(int32_t i) const;
    // Face triangle i (0..11): 0-5 span their whole face as a parallelogram, 6-11 are the
    // second triangles of faces 0-5.
    void GetFaceTriangle(int32_t i, CVector3* points) const;
    // Eighth i (index = x + 2 z + 4 y of the upper halves); other indices give the empty box.
    CBoundingBox GetOctant(int32_t i) const;

    // Queues the twelve edges in the colour (0..1 components) when the box is valid.
    void Draw(const Vector& colour) const;

    // From the nearest point of this box placed by m to p; zero inside.
    CVector3 VectorFromPoint(const CVector3& p, const Matrix& m) const;
    bool IsSphereInFrontOfPlane(const Vector& plane) const;
    bool SphereIntersectsLine(const CVector3& point, const CVector3& direction) const;

    // Visibility: false when some plane has the whole box on its negative side. The
    // matrix brings the planes into the box's space. The tests against the view's frustum
    // and clip planes (IsInFrustumPlanes, IsInViewFrustum...) are defined by the renderer,
    // which owns the view (render/BoundingBoxView.cpp).
    bool IsInFrustumPlanes(const Matrix& m) const;
    bool IsInsidePlanes(int32_t count, const Vector* planes, const Matrix& m) const;
    // The same against planes already in the box's space; false for an invalid box.
    bool IsInsidePlaneSet(const BoxPlaneSet& planes) const;
    bool IntersectsConvexVolume(int32_t planeCount, const Vector* planes, int32_t pointCount,
                                const CVector3* points) const;
    bool IsInViewFrustumTransformed(const Matrix& m) const;
    bool IsInFrustum(const Matrix& viewMatrix, const Matrix& m) const;
    bool IsInsideClipPlanes(const Matrix& m) const;
    bool IsInViewFrustum() const;

    // Slab test of the ray o + t d; a hit may have tNear < 0 (origin inside).
    bool IntersectRay(const CVector3& origin, const CVector3& direction, float& tNear, float& tFar) const;
    // The same four lanes at a time from the inverse direction; an axis whose product is
    // undefined (origin on a slab plane, zero direction) does not restrict the interval.
    bool IntersectRayFast(const CVector3& origin, const CVector3& inverseDirection, float& tNear,
                          float& tFar) const;
    bool IntersectsSegment(const CVector3& start, const CVector3& end) const;
    // pair[0] is the start, pair[1] the displacement.
    bool IntersectsRaySegment(const CVector3* pair) const;
    // Entry of start + t v for t < 1: its parameter, point and face plane.
    bool IntersectSegment(const CVector3& start, const CVector3& v, float& t, CVector3& point,
                          Vector& plane) const;
    // The plane of the face p lies on (within 0.001), normal inside; false on no face.
    bool GetFaceNormal(const CVector3& p, Vector& plane) const;

    // This box moving from start to end against a triangle: the earliest contact in
    // [-0.01, 1) with its plane (normal against the motion) and point; t is 1 without one.
    bool SweepAgainstTriangle(const CVector3* triangle, const Vector& trianglePlane, const CVector3& start,
                              const CVector3& end, Vector& plane, float& t, CVector3& point) const;
    bool IntersectsTriangle(const CVector3* triangle) const;

    float SquaredDistanceToPoint(const CVector3& p, CVector3* closest = nullptr) const;
    // Optional outputs: the line parameter of the closest point and the closest box point
    // as coordinates along the box axes from its centre.
    float SquaredDistanceToLine(const CVector3& origin, const CVector3& direction, float* parameter = nullptr,
                                float* local0 = nullptr, float* local1 = nullptr,
                                float* local2 = nullptr) const;
    float SquaredDistanceToRay(const CVector3& origin, const CVector3& direction, float* parameter = nullptr,
                               float* local0 = nullptr, float* local1 = nullptr,
                               float* local2 = nullptr) const;
    float SquaredDistanceToSegment(const CVector3& start, const CVector3& displacement,
                                   float* parameter = nullptr, float* local0 = nullptr,
                                   float* local1 = nullptr, float* local2 = nullptr) const;

    OrientedBoxRecord GetOrientedBoxRecord() const;
};

// --- Distance queries on records -------------------------------------------------------

float OrientedBoxSquaredDistance(const CVector3& p, const OrientedBoxRecord& box, float* local0 = nullptr,
                                 float* local1 = nullptr, float* local2 = nullptr);
float BoxSquaredDistance(const CVector3& p, float minX, float maxX, float minY, float maxY, float minZ,
                         float maxZ, CVector3* closest = nullptr);
// The line o + t d against an oriented box; outputs as for CBoundingBox::SquaredDistanceToLine.
float OrientedBoxLineSquaredDistance(const CVector3& origin, const CVector3& direction,
                                     const OrientedBoxRecord& box, float* parameter, float* local0,
                                     float* local1, float* local2);

// --- Unit-cube outcodes of IntersectsTriangle -------------------------------------------

// Bits 1 x > 0.5, 2 x < -0.5, 4 y > 0.5, 8 y < -0.5, 16 z > 0.5, 32 z < -0.5.
int32_t CubeFaceOutcode(const CVector3& p);
// The twelve planes +-x +-y > 1, +-x +-z > 1, +-y +-z > 1 as bits 1 to 0x800.
int32_t CubeEdgeOutcode(const CVector3& p);
// The eight planes +-x +-y +-z > 1.5 as bits 1 to 0x80.
int32_t CubeCornerOutcode(const CVector3& p);
// Whether the segment a-b meets the cube [-0.5, 0.5]^3 on one of the faces in `outcodes`.
bool TriangleCubeEdgeTest(const CVector3& a, const CVector3& b, int32_t outcodes);

// --- Rays against triangles and parallelograms ---------------------------------------------

// Two-sided; t is not limited. Outputs are written on a hit only.
bool RayTriangleIntersect(const CVector3* triangle, const CVector3& origin, const CVector3& direction,
                          float& t, CVector3* hit = nullptr);
// The parallelogram p0, p1, p0 + (p1 - p0) + (p2 - p0); u along p1 - p0, v along p2 - p0.
bool RayParallelogramIntersect(const CVector3& p0, const CVector3& p1, const CVector3& p2,
                               const CVector3& origin, const CVector3& direction, float& t,
                               CVector3* hit = nullptr, float* u = nullptr, float* v = nullptr);
// One winding only; returns t, or -1 on a miss.
float RayTriangleIntersectProjected(const Vector* triangle, const Vector& origin, const Vector& direction,
                                    Vector& hit);

// --- Ground-plane (x, z) segment routines ---------------------------------------------------

// A proper crossing of a-b and c-d.
bool SegmentsCrossXZ(const Vector& a, const Vector& b, const Vector& c, const Vector& d);
// End points on the other segment count.
bool SegmentsTouchXZ(const Vector& a, const Vector& b, const Vector& c, const Vector& d);
// The crossing of the lines; for collinear segments an end point in their overlap.
void SegmentIntersectionXZ(Vector& out, const Vector& a, const Vector& b, const Vector& c, const Vector& d,
                           float eps);
// The point of a-b whose coordinate `axis` (0 x, 1 y, 2 z) is value, w = 1.
Vector PointOnSegmentAtCoordinate(const Vector& a, const Vector& b, int32_t axis, float value);
// Whether p is on a-b (within 1e-6); t is its parameter.
bool IsPointOnSegment(const Vector& a, const Vector& b, const Vector& p, float& t);
// How p-q lies along a-b: 0-10 (1 when p or q is off the segment).
int32_t ClassifySegmentOverlap(const Vector& a, const Vector& b, const Vector& p, const Vector& q);
// Whether the line (p, d) reaches the given x ahead of p; z receives its z there.
bool IsLineAheadAtX(const Vector& p, const Vector& d, float x, float& z);
bool IsLineAheadAtZ(const Vector& p, const Vector& d, float z, float& x);
// The point of the line a-b nearest to p (unclamped).
void ClosestPointOnLine(Vector& out, const Vector& a, const Vector& b, const Vector& p);
// The plane through three points; a degenerate triangle gets the normal (1, 0, 0).
void PlaneFromTriangle(Vector& out, const CVector3* triangle);

// True when the whole box lies on the negative side of the plane: even the corner
// farthest along the normal does.
bool BoxOutsidePlane(const CBoundingBox& box, const Vector& plane);
// The plane in the space the matrix maps from: component i is row i of m dotted with it.
Vector BoxPlaneIntoSpace(const Matrix& m, const Vector& plane);

// Up to eight planes stored component by component (every a, then every b, c and d), so
// that a box meets four of them in one step. The lanes past `count` hold planes that
// reject nothing. The culling of many boxes against one view carries its planes into the
// boxes' space once and keeps them in this form.
struct BoxPlaneSet
{
    static constexpr int32_t kCapacity = 8;
    alignas(16) float a[kCapacity] = {};
    alignas(16) float b[kCapacity] = {};
    alignas(16) float c[kCapacity] = {};
    alignas(16) float d[kCapacity] = {};
    int32_t count = 0;
};
// The first min(count, kCapacity) planes in the space m maps from, each plane exactly as
// BoxPlaneIntoSpace gives it.
void BoxPlaneSetIntoSpace(BoxPlaneSet& out, const Matrix& m, int32_t count, const Vector* planes);
// Whether some plane of the set has the whole box on its negative side: BoxOutsidePlane of
// each, to the bit.
bool BoxOutsidePlaneSet(const CBoundingBox& box, const BoxPlaneSet& planes);
