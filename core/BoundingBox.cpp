// CBoundingBox's out-of-line tests and the free geometric routines: visibility by the far
// corner, the slab ray test (plain and four-lane), the swept box against a triangle,
// the triangle-box overlap in the unit-cube frame, distances, and the ground-plane segment
// routines.
#include "core/BoundingBox.h"

#include "core/Matrix.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Tests the single corner farthest along the plane's normal; if that one is behind, the whole box
// is. For the box 0..1 on each axis and the plane (-1, 0, 0, -2), x is min.x = 0 and the reach 0
// is less than 2, so the box is outside. The comparison is strict, so a box that just touches the
// plane is not outside, and a NaN rejects nothing.
bool BoxOutsidePlane(const CBoundingBox& box, const Vector& plane)
{
    const float x = plane.x < 0.0f ? box.min.x : box.max.x;
    const float y = plane.y < 0.0f ? box.min.y : box.max.y;
    const float z = plane.z < 0.0f ? box.min.z : box.max.z;
    return plane.x * x + plane.y * y + plane.z * z < -plane.w;
}

// Carries a plane from the space m maps into back to the space m maps from, without inverting m.
// Points are row vectors with the translation in row 3, so plane dot (p * m) regroups into p dot
// (m * plane). With a translation of 10 along x, the plane (1, 0, 0, -12) gets w = 10 - 12 = -2,
// so x >= 12 becomes x >= 2.
Vector BoxPlaneIntoSpace(const Matrix& m, const Vector& plane)
{
    Vector out;
    for (int i = 0; i < 4; ++i)
        out[i] = m.m[i][0] * plane.x + m.m[i][1] * plane.y + m.m[i][2] * plane.z + m.m[i][3] * plane.w;
    return out;
}

#if defined(__SSE__)

// Four planes at a time, lane j of component i being row i of m dotted with plane j in
// BoxPlaneIntoSpace's order of sums. Lanes past the count carry the zero plane, which
// stays zero (or becomes NaN for a matrix holding an infinity): either rejects nothing.
void BoxPlaneSetIntoSpace(BoxPlaneSet& out, const Matrix& m, int32_t count, const Vector* planes)
{
    // The clamp lets a caller pass all the planes it has left; what exceeds one set is ignored
    // here and must go into the next one.
    out.count = std::clamp(count, 0, BoxPlaneSet::kCapacity);
    for (int32_t first = 0; first < BoxPlaneSet::kCapacity; first += 4)
    {
        __m128 p[4];
        for (int32_t j = 0; j < 4; ++j)
        {
            // Decided before the pointer is formed, so the planes array is not read past count.
            const Vector* plane = first + j < out.count ? &planes[first + j] : nullptr;
            p[j] = plane != nullptr ? _mm_setr_ps(plane->x, plane->y, plane->z, plane->w) : _mm_setzero_ps();
        }
        // After the transposition p[0] holds the x of four planes, p[1] their y, and so on, which
        // lets one multiplication serve four planes.
        _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
        float* rows[4] = {out.a + first, out.b + first, out.c + first, out.d + first};
        for (int32_t i = 0; i < 4; ++i)
        {
            const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m.m[i][0]), p[0]),
                                                                _mm_mul_ps(_mm_set1_ps(m.m[i][1]), p[1])),
                                                     _mm_mul_ps(_mm_set1_ps(m.m[i][2]), p[2])),
                                          _mm_mul_ps(_mm_set1_ps(m.m[i][3]), p[3]));
            // An aligned store: each of the four component arrays has to start on a 16-byte
            // boundary, and the capacity has to be a multiple of four.
            _mm_store_ps(rows[i], sum);
        }
    }
}

// Per lane: the corner farthest along the normal (min where a component is negative), its
// terms summed x, y, z in BoxOutsidePlane's order, against -d. No jump per plane: the
// verdicts of all eight lanes are gathered into one mask.
bool BoxOutsidePlaneSet(const CBoundingBox& box, const BoxPlaneSet& planes)
{
    const __m128 minX = _mm_set1_ps(box.min.x), maxX = _mm_set1_ps(box.max.x);
    const __m128 minY = _mm_set1_ps(box.min.y), maxY = _mm_set1_ps(box.max.y);
    const __m128 minZ = _mm_set1_ps(box.min.z), maxZ = _mm_set1_ps(box.max.z);
    const __m128 zero = _mm_setzero_ps();
    // Only the sign bit is set, so the exclusive-or below negates d without arithmetic.
    const __m128 sign = _mm_set1_ps(-0.0f);
    int outside = 0;
    for (int32_t first = 0; first < BoxPlaneSet::kCapacity; first += 4)
    {
        // The loop covers the full capacity and does not look at planes.count, so the lanes past
        // the count must hold the padding written by BoxPlaneSetIntoSpace. A zero plane gives a
        // reach of 0 against -0, and 0 < -0 is false.
        const __m128 a = _mm_load_ps(planes.a + first);
        const __m128 b = _mm_load_ps(planes.b + first);
        const __m128 c = _mm_load_ps(planes.c + first);
        const __m128 d = _mm_load_ps(planes.d + first);
        const __m128 na = _mm_cmplt_ps(a, zero);
        const __m128 nb = _mm_cmplt_ps(b, zero);
        const __m128 nc = _mm_cmplt_ps(c, zero);
        // A branch-free select: where the component is negative the mask takes min, elsewhere max,
        // the same choice BoxOutsidePlane makes.
        const __m128 x = _mm_or_ps(_mm_and_ps(na, minX), _mm_andnot_ps(na, maxX));
        const __m128 y = _mm_or_ps(_mm_and_ps(nb, minY), _mm_andnot_ps(nb, maxY));
        const __m128 z = _mm_or_ps(_mm_and_ps(nc, minZ), _mm_andnot_ps(nc, maxZ));
        const __m128 reach = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, x), _mm_mul_ps(b, y)), _mm_mul_ps(c, z));
        outside |= _mm_movemask_ps(_mm_cmplt_ps(reach, _mm_xor_ps(d, sign)));
    }
    return outside != 0;
}

#else

void BoxPlaneSetIntoSpace(BoxPlaneSet& out, const Matrix& m, int32_t count, const Vector* planes)
{
    // The set is reset first so that lanes left from an earlier, larger count do not survive. The
    // test below reads the first count lanes alone.
    out = BoxPlaneSet();
    out.count = std::clamp(count, 0, BoxPlaneSet::kCapacity);
    for (int32_t j = 0; j < out.count; ++j)
    {
        const Vector local = BoxPlaneIntoSpace(m, planes[j]);
        out.a[j] = local.x;
        out.b[j] = local.y;
        out.c[j] = local.z;
        out.d[j] = local.w;
    }
}

bool BoxOutsidePlaneSet(const CBoundingBox& box, const BoxPlaneSet& planes)
{
    for (int32_t j = 0; j < planes.count; ++j)
    {
        if (BoxOutsidePlane(box, Vector(planes.a[j], planes.b[j], planes.c[j], planes.d[j])))
            return true;
    }
    return false;
}

#endif

namespace
{

// --- Helpers ---------------------------------------------------------------------------

float BoxGap(float lo, float hi, float otherLo, float otherHi)
{
    // The empty space between two intervals on one axis: 0..1 against 3..5 gives 2, and
    // overlapping or touching intervals give 0. Both intervals must have lo <= hi.
    if (hi < otherLo)
        return otherLo - hi;
    if (otherHi < lo)
        return lo - otherHi;
    return 0.0f;
}

// BoxGap with the second interval shrunk to a single value.
float BoxPointGap(float lo, float hi, float v)
{
    if (hi < v)
        return v - hi;
    if (v < lo)
        return lo - v;
    return 0.0f;
}

// The planes are carried over and tested eight at a time: a box is outside when some
// plane has even its farthest corner on the negative side.
bool BoxInsidePlanes(const CBoundingBox& box, int32_t count, const Vector* planes, const Matrix& m)
{
    BoxPlaneSet set;
    for (int32_t first = 0; first < count; first += BoxPlaneSet::kCapacity)
    {
        // With ten planes the first pass takes eight and the second is offered count - first = 2.
        // A count of zero or less skips the loop, so the box passes.
        BoxPlaneSetIntoSpace(set, m, count - first, planes + first);
        if (BoxOutsidePlaneSet(box, set))
            return false;
    }
    return true;
}

// The product of two floats is exact in double, so rounding enters in the sums alone. The
// near-parallel thresholds further down rely on this precision.
double BoxDot(const CVector3& a, const CVector3& b)
{
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// Vector's normalisation: a zero vector becomes (1, 0, 0).
CVector3 BoxNormalizeOrX(const CVector3& v)
{
    // Squaring in double keeps very large or very small float components from overflowing or
    // vanishing. A NaN length fails the comparison too and ends up as the x axis.
    const double len = std::sqrt(BoxDot(v, v));
    if (len > 0.0)
        return CVector3(float(v.x / len), float(v.y / len), float(v.z / len));
    return CVector3(1.0f, 0.0f, 0.0f);
}

// The corner indices of the face triangles (bit 0 x from max, bit 1 y, bit 2 z).
constexpr int8_t kFaceTriangleCorners[12][3] = {
    {0, 2, 4}, {7, 5, 3}, {0, 1, 4}, {7, 6, 3}, {0, 1, 2}, {7, 6, 5},
    {4, 2, 6}, {5, 1, 3}, {1, 5, 4}, {6, 2, 3}, {1, 3, 2}, {6, 4, 5},
};

// The 2D cross product on the ground plane.
double Cross2XZ(const Vector& u, const Vector& v)
{
    // With u = (1, 0) and v = (0, 1) in (x, z) order the result is +1; swapping them gives -1, and
    // parallel vectors give 0. The segment tests use the sign to tell on which side of a line a
    // point lies.
    return double(u.x) * v.z - double(u.z) * v.x;
}

// The bounds are strict on both sides, and w takes no part.
bool EqualWithinXYZ(const Vector& a, const Vector& b, float eps)
{
    return b.x - eps < a.x && a.x < b.x + eps && b.y - eps < a.y && a.y < b.y + eps && b.z - eps < a.z &&
           a.z < b.z + eps;
}

// The projection plane dropping the normal's largest component, as a cyclic pair of axes.
void BoxDropAxis(const CVector3& n, int& u, int& v)
{
    // The largest component is dropped because that projection shrinks the triangle least and
    // cannot flatten it to a line. The cyclic pairs make the sign of BoxEdgeCross follow the sign
    // of the dropped component: a normal of (0, 0, 1) gives the pair (0, 1) and positive values
    // inside the triangle, (0, 0, -1) the same pair and negative ones.
    const float ax = std::fabs(n.x);
    const float ay = std::fabs(n.y);
    const float az = std::fabs(n.z);
    if (ax >= ay && ax >= az)
    {
        u = 1;
        v = 2;
    }
    else if (ay >= az)
    {
        u = 2;
        v = 0;
    }
    else
    {
        u = 0;
        v = 1;
    }
}

// Twice the signed area of a, b, p in the (u, v) projection: zero when p is on the line through a
// and b, with opposite signs on its two sides.
double BoxEdgeCross(const CVector3& a, const CVector3& b, const CVector3& p, int u, int v)
{
    return (double(b[u]) - a[u]) * (double(p[v]) - a[v]) - (double(b[v]) - a[v]) * (double(p[u]) - a[u]);
}

} // namespace

// --- Simple members ----------------------------------------------------------------------

float CBoundingBox::CalderinDistance(const CBoundingBox& b) const
{
    // The gaps on the three axes are added, not combined as a Euclidean length: gaps of 2, 3 and 0
    // give 5. Overlapping boxes give 0.
    return BoxGap(min.x, max.x, b.min.x, b.max.x) + BoxGap(min.y, max.y, b.min.y, b.max.y) +
           BoxGap(min.z, max.z, b.min.z, b.max.z);
}

float CBoundingBox::CalderinDistance(const CVector3& v) const
{
    return BoxPointGap(min.x, max.x, v.x) + BoxPointGap(min.y, max.y, v.y) + BoxPointGap(min.z, max.z, v.z);
}

// Takes the largest of the three gaps, so 2, 3 and 0 give 3. It is never more than the
// straight-line distance between the boxes, while CalderinDistance is never less.
float CBoundingBox::MaxDistance(const CBoundingBox& b) const
{
    return std::max({BoxGap(min.x, max.x, b.min.x, b.max.x), BoxGap(min.y, max.y, b.min.y, b.max.y),
                     BoxGap(min.z, max.z, b.min.z, b.max.z)});
}

float CBoundingBox::MaxDistance(const CVector3& v) const
{
    return std::max(
        {BoxPointGap(min.x, max.x, v.x), BoxPointGap(min.y, max.y, v.y), BoxPointGap(min.z, max.z, v.z)});
}

// Both bounds are tested independently rather than with an else. A box with min above max, such as
// +FLT_MAX and -FLT_MAX, therefore takes the first point as both its min and its max.
void CBoundingBox::Expand(float x, float y, float z)
{
    const float v[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
    {
        if (v[i] < min[i])
            min[i] = v[i];
        if (v[i] > max[i])
            max[i] = v[i];
    }
}

// Compares min with min and max with max, so adding a box whose min is +FLT_MAX and max is
// -FLT_MAX changes nothing.
void CBoundingBox::Expand(const CBoundingBox& b)
{
    for (int i = 0; i < 3; ++i)
    {
        if (b.min[i] < min[i])
            min[i] = b.min[i];
        if (b.max[i] > max[i])
            max[i] = b.max[i];
    }
}

void CBoundingBox::Expand(const CBoundingBox& b, const Matrix& m)
{
    gMathRoutines.ExpandBoxByMatrix(*this, b, m.m[0]);
}

// Edges 0-3 run along z, 4-7 lie around the min.z face and 8-11 around the max.z face. An index
// out of range yields a zero start and a zero vector. SweepAgainstTriangle walks all twelve, so
// each edge must appear once.
void CBoundingBox::GetEdge(int32_t i, CVector3& start, CVector3& vector) const
{
    if (i < 0 || i > 11)
    {
        start = CVector3::ZERO;
        vector = CVector3::ZERO;
        return;
    }
    if (i < 4)
    {
        // Bit 0 of the index picks the x side and bit 1 the y side: edge 2 starts at (min.x,
        // max.y, min.z).
        start = CVector3((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, min.z);
        vector = CVector3(0.0f, 0.0f, max.z - min.z);
        return;
    }
    const float z = i < 8 ? min.z : max.z;
    // Edges 4 and 8 share a case, as do 5 and 9 and so on, differing in z alone. Cases 1 and 3 run
    // in the negative direction, so their vectors have a component of zero or less.
    switch ((i - 4) % 4)
    {
    case 0:
        start = CVector3(min.x, min.y, z);
        vector = CVector3(0.0f, max.y - min.y, 0.0f);
        break;
    case 1:
        start = CVector3(max.x, min.y, z);
        vector = CVector3(min.x - max.x, 0.0f, 0.0f);
        break;
    case 2:
        start = CVector3(min.x, max.y, z);
        vector = CVector3(max.x - min.x, 0.0f, 0.0f);
        break;
    default:
        start = CVector3(max.x, max.y, z);
        vector = CVector3(0.0f, min.y - max.y, 0.0f);
        break;
    }
}

// Faces come in pairs per axis, even for min and odd for max, and the normals point into the box.
// With x from 2 to 5, face 0 is (1, 0, 0, -2) and face 1 is (-1, 0, 0, 5), so a point at x = 3
// evaluates to 1 and 2, both positive. An index out of range gives the zero plane.
Vector CBoundingBox::GetFacePlane(int32_t i) const
{
    if (i < 0 || i > 5)
        return Vector::ZERO4;
    const int axis = i / 2;
    Vector plane = Vector::ZERO4;
    if ((i & 1) == 0)
    {
        plane[axis] = 1.0f;
        plane.w = -min[axis];
    }
    else
    {
        plane[axis] = -1.0f;
        plane.w = max[axis];
    }
    return plane;
}

// Triangles 0-5 are one half of each face, in GetFacePlane's order, and 6-11 the other halves.
// Each of the first six begins at the corner where its two face edges meet, which
// SweepAgainstTriangle relies on. An index out of range fills all three points with zero.
void CBoundingBox::GetFaceTriangle(int32_t i, CVector3* points) const
{
    for (int k = 0; k < 3; ++k)
        points[k] = (i >= 0 && i < 12) ? GetCorner(kFaceTriangleCorners[i][k]) : CVector3::ZERO;
}

CBoundingBox CBoundingBox::GetOctant(int32_t i) const
{
    if (i < 0 || i > 7)
        return CBoundingBox();
    const CVector3 c = GetCenter();
    // The bits are x, z, y here, not the x, y, z order of the corner indices: octant 2 is the
    // upper z half, octant 4 the upper y half.
    const bool upperX = (i & 1) != 0;
    const bool upperZ = (i & 2) != 0;
    const bool upperY = (i & 4) != 0;
    return CBoundingBox(CVector3(upperX ? c.x : min.x, upperY ? c.y : min.y, upperZ ? c.z : min.z),
                        CVector3(upperX ? max.x : c.x, upperY ? max.y : c.y, upperZ ? max.z : c.z));
}

OrientedBoxRecord CBoundingBox::GetOrientedBoxRecord() const
{
    // The axes are the coordinate axes, so coordinates in the record's frame are offsets from the
    // box centre. Extents are half sizes.
    OrientedBoxRecord record;
    record.centre = GetCenter();
    record.axis[0] = CVector3(1.0f, 0.0f, 0.0f);
    record.axis[1] = CVector3(0.0f, 1.0f, 0.0f);
    record.axis[2] = CVector3(0.0f, 0.0f, 1.0f);
    for (int i = 0; i < 3; ++i)
        record.extent[i] = max[i] - record.centre[i];
    return record;
}

// --- Placed box, spheres ------------------------------------------------------------------

CVector3 CBoundingBox::VectorFromPoint(const CVector3& p, const Matrix& m) const
{
    // Starts from the vector between the placed centre and p and strips from it, axis by axis, the
    // part the box covers. What remains leads from the nearest point of the box to p, and is zero
    // when p is inside. Removing one axis leaves the others unaffected only if the first three
    // rows of m are perpendicular to each other.
    const CVector3 centre = m.Mult(GetCenter());
    CVector3 d = p - centre;
    for (int i = 0; i < 3; ++i)
    {
        const CVector3 row(m.m[i][0], m.m[i][1], m.m[i][2]);
        const CVector3 axis = row.normalized();
        // The row length carries the matrix's scale, so a half size of 1 under a row of length 2
        // reaches 2 units.
        const float extent = 0.5f * (max[i] - min[i]) * row.length();
        const float s = d.dot(axis);
        // With an extent of 1, s = 3 leaves 2 along this axis, while s = 0.4 lies within the box
        // and leaves 0.
        if (s <= -extent)
            d.MultAddInPlace(axis, extent);
        else if (s >= extent)
            d.MultAddInPlace(axis, -extent);
        else
            d.MultAddInPlace(axis, -s);
    }
    return d;
}

bool CBoundingBox::IsSphereInFrontOfPlane(const Vector& plane) const
{
    // The bounding sphere stands in for the box, so a box can be wholly in front and still fail. A
    // sphere just touching the plane passes.
    const float r = GetBoundingSphereRadius();
    const CVector3 c = GetCenter();
    float dist = float(double(plane.x) * c.x + double(plane.y) * c.y + double(plane.z) * c.z + plane.w);
    const float len =
        float(std::sqrt(double(plane.x) * plane.x + double(plane.y) * plane.y + double(plane.z) * plane.z));
    // The normal need not have unit length, as the offset is already part of dist: for (2, 0, 0,
    // -4) and a centre at x = 5, 6 / 2 = 3 is the distance from the plane x = 2.
    if (len != 1.0f)
        dist /= len;
    return dist >= r;
}

bool CBoundingBox::SphereIntersectsLine(const CVector3& point, const CVector3& direction) const
{
    const CVector3 c = GetCenter();
    // Parameter of the point on the line nearest the centre; the division by the squared length
    // allows a direction of any length. It is not limited, so the line is infinite both ways. A
    // zero direction gives NaN, and the comparison below then returns false. A line that is
    // exactly tangent does not count.
    const float t = (c - point).dot(direction) / direction.dot(direction);
    const CVector3 q = point + direction * t;
    return (c - q).length() < GetBoundingSphereRadius();
}

// --- Visibility ----------------------------------------------------------------------------

bool CBoundingBox::IsInsidePlanes(int32_t count, const Vector* planes, const Matrix& m) const
{
    // An invalid box fails before the null test, so it is rejected even without planes. A true
    // result means that no single plane excludes the box; a box near a corner of the volume can
    // pass while lying outside it.
    if (!IsValid())
        return false;
    return planes == nullptr || BoxInsidePlanes(*this, count, planes, m);
}

// The planes must already be in the box's space. Boxes sharing one matrix can thus reuse a set
// prepared once by BoxPlaneSetIntoSpace.
bool CBoundingBox::IsInsidePlaneSet(const BoxPlaneSet& planes) const
{
    return IsValid() && !BoxOutsidePlaneSet(*this, planes);
}

// Looks for a separating plane first among the box's faces, using the volume's points, then among
// the volume's own planes. Directions formed from pairs of edges are not tried, so true can also
// mean a near miss. Points and planes must be in the box's space, and either group may be left
// out.
bool CBoundingBox::IntersectsConvexVolume(int32_t planeCount, const Vector* planes, int32_t pointCount,
                                          const CVector3* points) const
{
    if (!IsValid())
        return false;
    if (points != nullptr && pointCount > 0)
    {
        // One counter for each box face. The volume is separate only when all its points are
        // beyond the same face; points scattered beyond different faces prove nothing.
        int32_t beyond[6] = {};
        for (int32_t i = 0; i < pointCount; ++i)
        {
            const CVector3& p = points[i];
            beyond[0] += p.x < min.x;
            beyond[1] += p.y < min.y;
            beyond[2] += p.z < min.z;
            beyond[3] += p.x > max.x;
            beyond[4] += p.y > max.y;
            beyond[5] += p.z > max.z;
        }
        for (int32_t count : beyond)
        {
            if (count == pointCount)
                return false;
        }
    }
    if (planes != nullptr)
    {
        for (int32_t i = 0; i < planeCount; ++i)
        {
            if (BoxOutsidePlane(*this, planes[i]))
                return false;
        }
    }
    return true;
}

// --- Rays and segments ---------------------------------------------------------------------

namespace
{

// One slab of the ray test. The interval is clipped with minimum and maximum operations,
// which keeps unpredictable jumps out of the hot loop of picking and culling.
inline void BoxClipSlab(float o, float d, float lo, float hi, float& nearest, float& farthest, bool& outside)
{
    // A ray parallel to the slab has no crossing, and dividing could yield 0 x infinity. It misses
    // if its origin is outside the slab, and otherwise leaves the interval alone. Negative zero
    // compares equal to zero and takes this path too.
    if (d == 0.0f)
    {
        outside |= (o < lo) | (o > hi);
        return;
    }
    const float r = 1.0f / d;
    // With o = 0, d = 2 and a slab from 2 to 6 the crossings are 1 and 3. A negative d swaps them,
    // which the min and max below put right.
    const float t1 = (lo - o) * r;
    const float t2 = (hi - o) * r;
    nearest = std::max(nearest, std::min(t1, t2));
    farthest = std::min(farthest, std::max(t1, t2));
}

} // namespace

bool CBoundingBox::IntersectRay(const CVector3& origin, const CVector3& direction, float& tNear,
                                float& tFar) const
{
    // All three slabs are clipped before the verdict: the interval only shrinks, so a
    // miss found on the way would stay a miss.
    float nearest = -FLT_MAX;
    float farthest = FLT_MAX;
    bool outside = false;
    BoxClipSlab(origin.x, direction.x, min.x, max.x, nearest, farthest, outside);
    BoxClipSlab(origin.y, direction.y, min.y, max.y, nearest, farthest, outside);
    BoxClipSlab(origin.z, direction.z, min.z, max.z, nearest, farthest, outside);
    // Written on a miss as well, so the two values mean something only when the result is true.
    tNear = nearest;
    tFar = farthest;
    // The line misses when it enters one slab after leaving another, and the box is behind the ray
    // when the exit is negative. An origin inside the box is a hit with a negative tNear. The
    // single & evaluates all three terms without jumps.
    return !outside & !(nearest > farthest) & !(farthest < 0.0f);
}

#if defined(__SSE__)

namespace
{

// x, y, z of a CVector3 in lanes 0-2 without reading past it; lane 3 holds `fill`.
inline __m128 BoxLoadVector3(const CVector3& v, float fill)
{
    // The first load takes exactly two floats and the next exactly one, so a vector at the end of
    // a buffer can be passed.
    const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&v.x));
    const __m128 zw = _mm_unpacklo_ps(_mm_load_ss(&v.z), _mm_set_ss(fill));
    return _mm_movelh_ps(xy, zw);
}

} // namespace

bool CBoundingBox::IntersectRayFast(const CVector3& origin, const CVector3& inverseDirection, float& tNear,
                                    float& tFar) const
{
    // Lane 3 carries a NaN inverse, so like an undefined product it never restricts the
    // interval. min and max stay inside the box: min.z..max.z is loaded and shifted.
    const __m128 o = BoxLoadVector3(origin, 0.0f);
    // The caller supplies 1 / direction per component, with an infinity where the direction is
    // zero.
    const __m128 r = BoxLoadVector3(inverseDirection, NAN);
    const __m128 lo = _mm_loadu_ps(&min.x);
    const __m128 upper = _mm_loadu_ps(&min.z);
    // This load begins at min.z and thus holds min.z, max.x, max.y, max.z; the shuffle moves lanes
    // 1-3 down to 0-2. It depends on max following min directly in memory.
    const __m128 hi = _mm_shuffle_ps(upper, upper, _MM_SHUFFLE(3, 3, 2, 1));
    const __m128 t1 = _mm_mul_ps(_mm_sub_ps(lo, o), r);
    const __m128 t2 = _mm_mul_ps(_mm_sub_ps(hi, o), r);
    // An undefined product (0 x infinity) counts as -infinity for the near bound and as
    // +infinity for the far one: max and min return their second operand on NaN.
    const __m128 negativeInfinity = _mm_set1_ps(-INFINITY);
    const __m128 positiveInfinity = _mm_set1_ps(INFINITY);
    // If either product of a lane is undefined the outer minimum becomes -infinity, and the far
    // bound likewise +infinity, so the whole axis drops out. This is the same effect as the skip
    // in the scalar version.
    const __m128 nearLanes = _mm_min_ps(_mm_max_ps(t1, negativeInfinity), _mm_max_ps(t2, negativeInfinity));
    const __m128 farLanes = _mm_max_ps(_mm_min_ps(t1, positiveInfinity), _mm_min_ps(t2, positiveInfinity));
    // A horizontal maximum in two steps: each lane against its neighbour, then the lower pair
    // against the upper. The far bound does the same with minimums.
    __m128 n = _mm_max_ps(nearLanes, _mm_shuffle_ps(nearLanes, nearLanes, _MM_SHUFFLE(2, 3, 0, 1)));
    n = _mm_max_ps(n, _mm_movehl_ps(n, n));
    __m128 f = _mm_min_ps(farLanes, _mm_shuffle_ps(farLanes, farLanes, _MM_SHUFFLE(2, 3, 0, 1)));
    f = _mm_min_ps(f, _mm_movehl_ps(f, f));
    _mm_store_ss(&tNear, n);
    _mm_store_ss(&tFar, f);
    // Lane 0 holds the reduced values. Both comparisons must hold: a non-empty interval, and an
    // exit that is not behind the origin.
    return _mm_comige_ss(f, n) & _mm_comige_ss(f, _mm_setzero_ps());
}

#else

bool CBoundingBox::IntersectRayFast(const CVector3& origin, const CVector3& inverseDirection, float& tNear,
                                    float& tFar) const
{
    float nearest = -INFINITY;
    float farthest = INFINITY;
    for (int i = 0; i < 3; ++i)
    {
        const float t1 = (min[i] - origin[i]) * inverseDirection[i];
        const float t2 = (max[i] - origin[i]) * inverseDirection[i];
        // An undefined product arises when the ray is parallel to this slab and its origin lies
        // exactly on one of the two planes. Such an axis is treated as not restricting the ray.
        if (std::isnan(t1) || std::isnan(t2))
            continue;
        nearest = std::fmax(nearest, std::fmin(t1, t2));
        farthest = std::fmin(farthest, std::fmax(t1, t2));
    }
    tNear = nearest;
    tFar = farthest;
    return tFar >= tNear && tFar >= 0.0f;
}

#endif

bool CBoundingBox::IntersectsSegment(const CVector3& start, const CVector3& end) const
{
    float tNear;
    float tFar;
    // The full displacement is the direction, so t runs from 0 at start to 1 at end. IntersectRay
    // has already refused exits before 0, which leaves entries past 1 to be refused. A segment
    // wholly inside the box, or one ending on its surface, counts.
    return IntersectRay(start, end - start, tNear, tFar) && tNear <= 1.0f;
}

bool CBoundingBox::IntersectsRaySegment(const CVector3* pair) const
{
    float tNear;
    float tFar;
    // The second element is a displacement from the first, not an end point.
    return IntersectRay(pair[0], pair[1], tNear, tFar) && tNear <= 1.0f;
}

bool CBoundingBox::IntersectSegment(const CVector3& start, const CVector3& v, float& t, CVector3& point,
                                    Vector& plane) const
{
    float tNear;
    float tFar;
    // Stricter than IntersectsSegment: an entry exactly at the end is no hit. The outputs are left
    // untouched on a miss.
    if (!IntersectRay(start, v, tNear, tFar) || tNear >= 1.0f)
        return false;
    // Not raised to zero: for a start inside the box and a non-zero displacement t is negative,
    // and the point is where the line entered behind the start.
    t = tNear;
    point = start + v * tNear;
    // A point on no face (the start inside the box) still counts as a hit.
    GetFaceNormal(point, plane);
    return true;
}

// Compares p with the six face planes one coordinate at a time and takes the first within the
// tolerance, so on an edge x wins over y and y over z. It does not check that p lies within the
// face's extent; the point is expected to come from the surface.
bool CBoundingBox::GetFaceNormal(const CVector3& p, Vector& plane) const
{
    constexpr float kTolerance = 0.001f;
    CVector3 normal;
    bool found = true;
    if (std::fabs(p.x - min.x) < kTolerance)
        normal = CVector3(1.0f, 0.0f, 0.0f);
    else if (std::fabs(p.x - max.x) < kTolerance)
        normal = CVector3(-1.0f, 0.0f, 0.0f);
    else if (std::fabs(p.y - min.y) < kTolerance)
        normal = CVector3(0.0f, 1.0f, 0.0f);
    else if (std::fabs(p.y - max.y) < kTolerance)
        normal = CVector3(0.0f, -1.0f, 0.0f);
    else if (std::fabs(p.z - min.z) < kTolerance)
        normal = CVector3(0.0f, 0.0f, 1.0f);
    else if (std::fabs(p.z - max.z) < kTolerance)
        normal = CVector3(0.0f, 0.0f, -1.0f);
    else
        found = false;
    if (!found)
        return false;
    // Normals point into the box as in GetFacePlane, but the plane goes through p itself rather
    // than through the face. Without a match, plane is not written.
    plane = Vector(normal, -normal.dot(p));
    return true;
}

// --- Swept box against a triangle -------------------------------------------------------------

namespace
{

// Doubles for the sweep: all its ray tests share a direction or a parallelogram, so their
// set-up is done once per group instead of once per test.
struct SweepVec
{
    double x;
    double y;
    double z;
};

SweepVec SweepFrom(const CVector3& v)
{
    return {v.x, v.y, v.z};
}

SweepVec SweepSub(const SweepVec& a, const SweepVec& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

SweepVec SweepCross(const SweepVec& a, const SweepVec& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double SweepDot(const SweepVec& a, const SweepVec& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The ray-parallelogram (or ray-triangle) test with the part that depends only on the
// ray's direction and the first two edges prepared: p0 + u e1 + v e2 = origin + t dir.
struct SweepPlaneTest
{
    // The unknowns are u and v on the parallelogram and t along the ray. pv and inverse do not
    // depend on the origin, so one object serves a whole group of origins.
    SweepVec p0;
    SweepVec e1;
    SweepVec e2;
    SweepVec dir;
    SweepVec pv;
    double inverse = 0.0;
    bool usable = false;

    SweepPlaneTest(const SweepVec& p0_, const SweepVec& e1_, const SweepVec& e2_, const SweepVec& dir_)
        : p0(p0_), e1(e1_), e2(e2_), dir(dir_), pv(SweepCross(dir_, e2_))
    {
        const double det = SweepDot(e1, pv);
        // A determinant near zero means that the ray runs parallel to the plane or that the two
        // edges span no area. The threshold is absolute, so it depends on the lengths of the edges
        // and of the direction. Hit must not be called unless usable is true.
        usable = !(det > -1e-6 && det < 1e-6);
        if (usable)
            inverse = 1.0 / det;
    }

    // triangle: u, v >= 0 and u + v <= 1; otherwise both within [0, 1].
    bool Hit(const SweepVec& origin, bool triangle, double& t, double& u, double& v) const
    {
        // The early returns leave t, and possibly v, unset, so the results count only when true is
        // returned. The range of t is left to the caller.
        const SweepVec s = SweepSub(origin, p0);
        u = SweepDot(s, pv) * inverse;
        if (u < 0.0 || u > 1.0)
            return false;
        const SweepVec qv = SweepCross(s, e1);
        v = SweepDot(dir, qv) * inverse;
        if (v < 0.0 || (triangle ? u + v > 1.0 : v > 1.0))
            return false;
        t = SweepDot(e2, qv) * inverse;
        return true;
    }
};

} // namespace

// Finds the earliest contact while the box moves from start to end, with t as the fraction of that
// motion. Three kinds of contact are tried: box corners on the triangle, triangle points on the
// box faces, and edge against edge. All compete for the same best value. The box's own bounds are
// its position at t = 0, and start and end supply only the displacement.
bool CBoundingBox::SweepAgainstTriangle(const CVector3* triangle, const Vector& trianglePlane,
                                        const CVector3& start, const CVector3& end, Vector& plane, float& t,
                                        CVector3& point) const
{
    constexpr double kBehind = -0.01;
    const CVector3 d = end - start;
    const SweepVec motion = SweepFrom(d);
    const SweepVec tri[3] = {SweepFrom(triangle[0]), SweepFrom(triangle[1]), SweepFrom(triangle[2])};
    // Contacts must be strictly earlier than this, so one exactly at the end of the motion does
    // not count.
    float best = 1.0f;
    CVector3 bestPoint = CVector3::ZERO;
    Vector bestPlane = trianglePlane;

    // Box corners running into the triangle.
    const SweepPlaneTest cornerTest(tri[0], SweepSub(tri[1], tri[0]), SweepSub(tri[2], tri[0]), motion);
    // Not usable when the motion is parallel to the triangle's plane or the triangle has no area;
    // the other two kinds of contact are still tried.
    if (cornerTest.usable)
    {
        for (int32_t i = 0; i < 8; ++i)
        {
            const CVector3 corner = GetCorner(i);
            double hit;
            double u;
            double v;
            if (!cornerTest.Hit(SweepFrom(corner), true, hit, u, v))
                continue;
            const float ft = float(hit);
            // A slightly negative time is accepted, so a box already resting on or just past the
            // triangle still reports the contact.
            if (ft >= kBehind && ft < best)
            {
                best = ft;
                bestPoint = corner + d * ft;
                bestPlane = trianglePlane;
            }
        }
    }

    // Triangle points running into the faces (seen from the box, they move by -d).
    const SweepVec back = {-motion.x, -motion.y, -motion.z};
    // The two edges of each of the triangles 0-5 span the complete face, so testing u and v each
    // within 0..1 covers it all. The same index is used for the face plane, which requires both
    // functions to keep one order.
    for (int32_t face = 0; face < 6; ++face)
    {
        CVector3 quad[3];
        GetFaceTriangle(face, quad);
        const SweepVec q0 = SweepFrom(quad[0]);
        const SweepPlaneTest faceTest(q0, SweepSub(SweepFrom(quad[1]), q0), SweepSub(SweepFrom(quad[2]), q0),
                                      back);
        if (!faceTest.usable)
            continue;
        const Vector facePlane = GetFacePlane(face);
        // The inward normal of a face that leads the motion points against that motion: a box
        // moving along +x meets the triangle with face 1, whose normal is (-1, 0, 0).
        const CVector3 normal(facePlane.x, facePlane.y, facePlane.z);
        for (int k = 0; k < 3; ++k)
        {
            double hit;
            double u;
            double v;
            if (!faceTest.Hit(tri[k], false, hit, u, v))
                continue;
            const float ft = float(hit);
            if (ft >= kBehind && ft < best)
            {
                best = ft;
                // The triangle point stays where it is: it is the contact.
                bestPoint = triangle[k];
                bestPlane = Vector(normal, -normal.dot(triangle[k]));
            }
        }
    }

    // Triangle edges against the faces swept by the box edges: the parallelogram
    // (E, E + g, E + d) against the ray Tk + s e.
    CVector3 edgeStarts[12];
    CVector3 edgeVectors[12];
    for (int32_t j = 0; j < 12; ++j)
        GetEdge(j, edgeStarts[j], edgeVectors[j]);
    for (int k = 0; k < 3; ++k)
    {
        const CVector3& tk = triangle[k];
        const CVector3 e = triangle[(k + 1) % 3] - tk;
        const SweepVec edge = SweepFrom(e);
        for (int32_t j = 0; j < 12; ++j)
        {
            const SweepVec start0 = SweepFrom(edgeStarts[j]);
            // Here u runs along the box edge, v along the motion and s along the triangle edge.
            // The contact time is therefore v, not the ray parameter. Parallel edges give a zero
            // determinant and are skipped.
            const SweepPlaneTest sweptEdge(start0, SweepFrom(edgeVectors[j]), motion, edge);
            double s;
            double u;
            double v;
            if (!sweptEdge.usable || !sweptEdge.Hit(tri[k], false, s, u, v))
                continue;
            const float fs = float(s);
            const float fv = float(v);
            // The end of a triangle edge is excluded because it is the start of the next one.
            if (fs < 0.0f || fs >= 1.0f || fv < kBehind || fv >= best)
                continue;
            best = fv;
            bestPoint = tk + e * fs;
            const CVector3& g = edgeVectors[j];
            // Two crossing edges touch along the direction perpendicular to both.
            const CVector3 n = BoxNormalizeOrX(g.cross(e));
            const CVector3 at = edgeStarts[j] + g * float(u) + d * fv;
            bestPlane = Vector(n, -n.dot(at));
            // The sign of a cross product depends on the directions in which the edges happen to
            // run, so the plane is turned to face against the motion.
            if (n.dot(-d) < 0.0f)
                bestPlane = -bestPlane;
        }
    }

    // Written without a contact as well, as 1, meaning that the full motion is free; point and
    // plane are then left alone.
    t = best;
    // An exact comparison is sound, as best is replaced only by values below 1.
    if (best == 1.0f)
        return false;
    point = bestPoint;
    plane = bestPlane;
    return true;
}

// --- Triangle against box ---------------------------------------------------------------------

int32_t CubeFaceOutcode(const CVector3& p)
{
    // Two bits per axis, positive side first, so bit / 2 is the axis and an odd bit the negative
    // side; TriangleCubeEdgeTest decodes them this way. (0.7, 0, -0.6) gives 1 + 32 = 33. Points
    // on the surface count as inside.
    int32_t code = 0;
    if (p.x > 0.5f)
        code |= 1;
    if (p.x < -0.5f)
        code |= 2;
    if (p.y > 0.5f)
        code |= 4;
    if (p.y < -0.5f)
        code |= 8;
    if (p.z > 0.5f)
        code |= 16;
    if (p.z < -0.5f)
        code |= 32;
    return code;
}

int32_t CubeEdgeOutcode(const CVector3& p)
{
    // Each bit stands for a plane that touches the cube along one edge at 45 degrees: x + y = 1
    // contains the edge x = y = 0.5. (0.6, 0.6, 0) gives 1.2 and sets bit 0.
    int32_t code = 0;
    if (p.x + p.y > 1.0f)
        code |= 0x001;
    if (p.x - p.y > 1.0f)
        code |= 0x002;
    if (-p.x + p.y > 1.0f)
        code |= 0x004;
    if (-p.x - p.y > 1.0f)
        code |= 0x008;
    if (p.x + p.z > 1.0f)
        code |= 0x010;
    if (p.x - p.z > 1.0f)
        code |= 0x020;
    if (-p.x + p.z > 1.0f)
        code |= 0x040;
    if (-p.x - p.z > 1.0f)
        code |= 0x080;
    if (p.y + p.z > 1.0f)
        code |= 0x100;
    if (p.y - p.z > 1.0f)
        code |= 0x200;
    if (-p.y + p.z > 1.0f)
        code |= 0x400;
    if (-p.y - p.z > 1.0f)
        code |= 0x800;
    return code;
}

int32_t CubeCornerOutcode(const CVector3& p)
{
    // Each plane touches the cube at one corner, where the coordinates add up to 1.5 after
    // mirroring. The bits of i name the negated axes: (-0.6, 0.6, 0.6) reaches 1.8 for i = 1 and
    // sets bit 1.
    int32_t code = 0;
    for (int i = 0; i < 8; ++i)
    {
        const float sx = (i & 1) ? -p.x : p.x;
        const float sy = (i & 2) ? -p.y : p.y;
        const float sz = (i & 4) ? -p.z : p.z;
        if (sx + sy + sz > 1.5f)
            code |= 1 << i;
    }
    return code;
}

// Intersects a-b with each face plane that one of its ends is beyond, and asks whether the
// crossing lies within that face. The two ends must not share an outcode bit: then each flagged
// plane has one end on either side, the divisor is not zero and t stays within 0..1.
bool TriangleCubeEdgeTest(const CVector3& a, const CVector3& b, int32_t outcodes)
{
    for (int bit = 0; bit < 6; ++bit)
    {
        const int32_t flag = 1 << bit;
        if ((outcodes & flag) == 0)
            continue;
        const int axis = bit / 2;
        const float plane = (bit & 1) ? -0.5f : 0.5f;
        const float t = (plane - a[axis]) / (b[axis] - a[axis]);
        CVector3 crossing = a + (b - a) * t;
        // Sets the coordinate exactly, so that rounding in the interpolation cannot put the point
        // off the plane.
        crossing[axis] = plane;
        // For a = (-1, 0, 0) and b = (1, 0.2, 0), bit 0 gives t = 0.75 and the crossing (0.5,
        // 0.15, 0), which is beyond no other face, so the edge hits.
        if ((CubeFaceOutcode(crossing) & (0x3F & ~flag)) == 0)
            return true;
    }
    return false;
}

bool CBoundingBox::IntersectsTriangle(const CVector3* triangle) const
{
    // Maps the box to the cube from -0.5 to 0.5, where the outcode tests apply. The size is a
    // divisor and must not be zero on any axis.
    const CVector3 size = max - min;
    CVector3 p[3];
    int32_t code[3];
    for (int k = 0; k < 3; ++k)
    {
        for (int i = 0; i < 3; ++i)
            p[k][i] = (triangle[k][i] - min[i]) / size[i] - 0.5f;
        code[k] = CubeFaceOutcode(p[k]);
        if (code[k] == 0)
            return true;
    }
    // A bit common to all three points means that the entire triangle is beyond one face.
    if (code[0] & code[1] & code[2])
        return false;

    const int edges[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& edge : edges)
    {
        const int32_t a = code[edge[0]];
        const int32_t b = code[edge[1]];
        // An edge whose ends share a bit cannot reach the cube. The union of the codes lists the
        // planes that the others cross.
        if ((a & b) == 0 && TriangleCubeEdgeTest(p[edge[0]], p[edge[1]], a | b))
            return true;
    }

    // The cube's diagonals against the triangle's plane.
    const CVector3 n = (p[1] - p[0]).cross(p[2] - p[0]).normalized();
    // By now no triangle point is inside and no triangle edge meets the cube, so the cube can only
    // be pierced by the triangle's interior. In that case at least one of the cube's diagonals
    // passes through the triangle.
    const double d = -BoxDot(n, p[0]);
    int u;
    int v;
    BoxDropAxis(n, u, v);
    const CVector3 starts[4] = {CVector3(0.5f, 0.5f, 0.5f), CVector3(0.5f, 0.5f, -0.5f),
                                CVector3(0.5f, -0.5f, 0.5f), CVector3(0.5f, -0.5f, -0.5f)};
    for (const CVector3& from : starts)
    {
        // The opposite corner is -from, so s = 1 is the far end of the diagonal.
        const CVector3 direction = from * -2.0f;
        // A diagonal parallel to the plane divides by zero; the infinity or NaN that results fails
        // the range test below, which is written negated to catch NaN.
        const double s = -(BoxDot(n, from) + d) / BoxDot(n, direction);
        if (!(s >= 0.0 && s <= 1.0))
            continue;
        const CVector3 q = from + direction * float(s);
        const double c0 = BoxEdgeCross(p[0], p[1], q, u, v);
        const double c1 = BoxEdgeCross(p[1], p[2], q, u, v);
        const double c2 = BoxEdgeCross(p[2], p[0], q, u, v);
        // Either sign is accepted, since the projection can reverse the winding. A zero, meaning a
        // point on an edge, counts as inside.
        if ((c0 >= 0.0 && c1 >= 0.0 && c2 >= 0.0) || (c0 <= 0.0 && c1 <= 0.0 && c2 <= 0.0))
            return true;
    }
    return false;
}

// --- Distances ---------------------------------------------------------------------------------

float CBoundingBox::SquaredDistanceToPoint(const CVector3& p, CVector3* closest) const
{
    return BoxSquaredDistance(p, min.x, max.x, min.y, max.y, min.z, max.z, closest);
}

float CBoundingBox::SquaredDistanceToLine(const CVector3& origin, const CVector3& direction, float* parameter,
                                          float* local0, float* local1, float* local2) const
{
    // The three local values are the nearest point's offsets from the box centre, as the record's
    // axes are the coordinate axes.
    return OrientedBoxLineSquaredDistance(origin, direction, GetOrientedBoxRecord(), parameter, local0,
                                          local1, local2);
}

float CBoundingBox::SquaredDistanceToRay(const CVector3& origin, const CVector3& direction, float* parameter,
                                         float* local0, float* local1, float* local2) const
{
    const OrientedBoxRecord record = GetOrientedBoxRecord();
    float t;
    float l0;
    float l1;
    float l2;
    float distance = OrientedBoxLineSquaredDistance(origin, direction, record, &t, &l0, &l1, &l2);
    // The distance along a line to a box is convex, so if its minimum is behind the origin, the
    // origin is the nearest point of the ray. The second call replaces the local coordinates too,
    // which keeps them consistent with the distance. The negated test also sends a NaN this way.
    if (!(t >= 0.0f))
    {
        t = 0.0f;
        distance = OrientedBoxSquaredDistance(origin, record, &l0, &l1, &l2);
    }
    if (parameter)
        *parameter = t;
    if (local0)
        *local0 = l0;
    if (local1)
        *local1 = l1;
    if (local2)
        *local2 = l2;
    return distance;
}

float CBoundingBox::SquaredDistanceToSegment(const CVector3& start, const CVector3& displacement,
                                             float* parameter, float* local0, float* local1,
                                             float* local2) const
{
    const OrientedBoxRecord record = GetOrientedBoxRecord();
    float t;
    float l0;
    float l1;
    float l2;
    float distance = OrientedBoxLineSquaredDistance(start, displacement, record, &t, &l0, &l1, &l2);
    // The same convexity argument at both ends: a minimum outside 0..1 moves to the end nearer to
    // it, and distance and local coordinates are recomputed there.
    if (t < 0.0f)
    {
        t = 0.0f;
        distance = OrientedBoxSquaredDistance(start, record, &l0, &l1, &l2);
    }
    else if (t > 1.0f)
    {
        t = 1.0f;
        distance = OrientedBoxSquaredDistance(start + displacement, record, &l0, &l1, &l2);
    }
    if (parameter)
        *parameter = t;
    if (local0)
        *local0 = l0;
    if (local1)
        *local1 = l1;
    if (local2)
        *local2 = l2;
    return distance;
}

float OrientedBoxSquaredDistance(const CVector3& p, const OrientedBoxRecord& box, float* local0,
                                 float* local1, float* local2)
{
    const CVector3 d = p - box.centre;
    double sum = 0.0;
    float local[3];
    for (int i = 0; i < 3; ++i)
    {
        // The axes must be perpendicular and of unit length for s to be a distance. With an extent
        // of 1, s = 3 adds 4 to the sum and the nearest local coordinate is 1.
        const double s = BoxDot(d, box.axis[i]);
        const double e = box.extent[i];
        double clamped = s;
        if (s < -e)
        {
            sum += (s + e) * (s + e);
            clamped = -e;
        }
        else if (s > e)
        {
            sum += (s - e) * (s - e);
            clamped = e;
        }
        local[i] = float(clamped);
    }
    if (local0)
        *local0 = local[0];
    if (local1)
        *local1 = local[1];
    if (local2)
        *local2 = local[2];
    return float(sum);
}

float BoxSquaredDistance(const CVector3& p, float minX, float maxX, float minY, float maxY, float minZ,
                         float maxZ, CVector3* closest)
{
    const float lo[3] = {minX, minY, minZ};
    const float hi[3] = {maxX, maxY, maxZ};
    double sum = 0.0;
    // Starts as the point itself, so axes on which p is already within range keep their
    // coordinate, and a point inside the box is its own closest point at distance 0.
    CVector3 c = p;
    for (int i = 0; i < 3; ++i)
    {
        if (p[i] < lo[i])
        {
            const double e = double(lo[i]) - p[i];
            sum += e * e;
            c[i] = lo[i];
        }
        else if (p[i] > hi[i])
        {
            const double e = double(p[i]) - hi[i];
            sum += e * e;
            c[i] = hi[i];
        }
    }
    if (closest)
        *closest = c;
    return float(sum);
}

float OrientedBoxLineSquaredDistance(const CVector3& origin, const CVector3& direction,
                                     const OrientedBoxRecord& box, float* parameter, float* local0,
                                     float* local1, float* local2)
{
    // In the box frame the squared distance is a convex, piecewise quadratic function of
    // the line parameter whose pieces change where the line crosses a slab plane. The
    // minimum of each piece is exact, and the least of them is the global minimum.
    const CVector3 diff = origin - box.centre;
    double p[3];
    double q[3];
    double e[3];
    for (int i = 0; i < 3; ++i)
    {
        // On axis i the line is at p[i] + t * q[i]. The direction need not have unit length, and t
        // counts in multiples of it.
        p[i] = BoxDot(diff, box.axis[i]);
        q[i] = BoxDot(direction, box.axis[i]);
        e[i] = box.extent[i];
    }
    const auto valueAt = [&](double t)
    {
        double sum = 0.0;
        for (int i = 0; i < 3; ++i)
        {
            const double v = p[i] + t * q[i];
            if (v < -e[i])
                sum += (v + e[i]) * (v + e[i]);
            else if (v > e[i])
                sum += (v - e[i]) * (v - e[i]);
        }
        return sum;
    };

    double breaks[6];
    int count = 0;
    for (int i = 0; i < 3; ++i)
    {
        // A line parallel to a slab does not cross its planes and adds no breaks, only a constant
        // to the distance.
        if (q[i] != 0.0)
        {
            breaks[count++] = (-e[i] - p[i]) / q[i];
            breaks[count++] = (e[i] - p[i]) / q[i];
        }
    }
    // At most six: an insertion sort.
    for (int i = 1; i < count; ++i)
    {
        const double value = breaks[i];
        int j = i;
        for (; j > 0 && breaks[j - 1] > value; --j)
            breaks[j] = breaks[j - 1];
        breaks[j] = value;
    }

    double bestT = 0.0;
    // t = 0 is the first candidate and later ones must be strictly better. A line whose origin is
    // already in the box therefore reports parameter 0, and a zero direction, which has no breaks,
    // keeps this value.
    double bestValue = valueAt(0.0);
    // count breaks divide the line into count + 1 pieces, the first and last being unbounded.
    for (int piece = 0; count > 0 && piece <= count; ++piece)
    {
        const double lo = piece == 0 ? -INFINITY : breaks[piece - 1];
        const double hi = piece == count ? INFINITY : breaks[piece];
        // Any point within the piece shows on which side of each slab the line is there; the
        // unbounded pieces step one unit away from their break.
        const double probe = piece == 0 ? hi - 1.0 : (piece == count ? lo + 1.0 : 0.5 * (lo + hi));
        double a = 0.0;
        double b = 0.0;
        for (int i = 0; i < 3; ++i)
        {
            const double v = p[i] + probe * q[i];
            double offset;
            // Beyond a slab the excess is q * t + offset, whose square adds q * q to a and 2 * q *
            // offset to b. Axes within their slab add nothing.
            if (v < -e[i])
                offset = p[i] + e[i];
            else if (v > e[i])
                offset = p[i] - e[i];
            else
                continue;
            a += q[i] * q[i];
            b += 2.0 * q[i] * offset;
        }
        // The vertex of a * t * t + b * t. With q = 1, p = -4 and an extent of 1 on a single axis,
        // the offset is -3, b is -6 and t is 3, where the line reaches -1. If a is 0, the distance
        // is constant over the piece and the probe serves as well as any point.
        double t = a > 0.0 ? -b / (2.0 * a) : probe;
        // A vertex outside the piece belongs to a formula not valid there, so the nearer end of
        // the piece is used instead.
        t = std::clamp(t, lo, hi);
        if (!std::isfinite(t))
            continue;
        const double value = valueAt(t);
        if (value < bestValue)
        {
            bestValue = value;
            bestT = t;
        }
    }

    float local[3];
    for (int i = 0; i < 3; ++i)
        local[i] = float(std::clamp(p[i] + bestT * q[i], -e[i], e[i]));
    if (parameter)
        *parameter = float(bestT);
    if (local0)
        *local0 = local[0];
    if (local1)
        *local1 = local[1];
    if (local2)
        *local2 = local[2];
    return float(bestValue);
}

// --- Rays against triangles ---------------------------------------------------------------------

namespace
{

// The shared core of the two ray tests; false when the ray runs parallel.
bool BoxRayPlaneCoordinates(const CVector3& p0, const CVector3& e1, const CVector3& e2,
                            const CVector3& origin, const CVector3& direction, double& t, double& u,
                            double& v)
{
    // Solves p0 + u e1 + v e2 = origin + t direction by determinants. No range is checked here:
    // the triangle and parallelogram tests differ only in the limits they put on u and v.
    const CVector3 pv = direction.cross(e2);
    const double det = BoxDot(e1, pv);
    if (det > -1e-6 && det < 1e-6)
        return false;
    const double inverse = 1.0 / det;
    const CVector3 s = origin - p0;
    u = BoxDot(s, pv) * inverse;
    const CVector3 qv = s.cross(e1);
    v = BoxDot(direction, qv) * inverse;
    t = BoxDot(e2, qv) * inverse;
    return true;
}

} // namespace

bool RayTriangleIntersect(const CVector3* triangle, const CVector3& origin, const CVector3& direction,
                          float& t, CVector3* hit)
{
    double rt;
    double u;
    double v;
    if (!BoxRayPlaneCoordinates(triangle[0], triangle[1] - triangle[0], triangle[2] - triangle[0], origin,
                                direction, rt, u, v))
        return false;
    // t is not restricted, so a hit behind the origin is reported with a negative t. On false,
    // neither t nor hit is written.
    if (u < 0.0 || u > 1.0 || v < 0.0 || u + v > 1.0)
        return false;
    t = float(rt);
    if (hit)
        *hit = origin + direction * t;
    return true;
}

bool RayParallelogramIntersect(const CVector3& p0, const CVector3& p1, const CVector3& p2,
                               const CVector3& origin, const CVector3& direction, float& t, CVector3* hit,
                               float* u, float* v)
{
    double rt;
    double ru;
    double rv;
    if (!BoxRayPlaneCoordinates(p0, p1 - p0, p2 - p0, origin, direction, rt, ru, rv))
        return false;
    // u runs from p0 to p1 and v from p0 to p2, so the fourth corner is p1 + p2 - p0. As in the
    // triangle test, t may be negative and the outputs are written only on success.
    if (ru < 0.0 || ru > 1.0 || rv < 0.0 || rv > 1.0)
        return false;
    t = float(rt);
    if (hit)
        *hit = origin + direction * t;
    if (u)
        *u = float(ru);
    if (v)
        *v = float(rv);
    return true;
}

float RayTriangleIntersectProjected(const Vector* triangle, const Vector& origin, const Vector& direction,
                                    Vector& hit)
{
    const CVector3 t0(triangle[0]);
    const CVector3 t1(triangle[1]);
    const CVector3 t2(triangle[2]);
    const CVector3 n = BoxNormalizeOrX((t1 - t0).cross(t2 - t0));
    // Both the normal and this product are taken in double where it matters; as n has unit length,
    // the threshold depends on the length of the direction but not on the triangle's size.
    const double k = BoxDot(n, CVector3(direction));
    if (k > -1e-6 && k < 1e-6)
        return -1.0f;
    const float t = float(BoxDot(n, t0 - CVector3(origin)) / k);
    // Set before the inside test, so after a crossing outside the triangle it holds the point on
    // the plane although -1 is returned. A parallel ray leaves it untouched.
    hit = origin + direction * t;
    int u;
    int v;
    BoxDropAxis(n, u, v);
    const CVector3 p(hit);
    if (BoxEdgeCross(t0, t1, p, u, v) < 0.0 || BoxEdgeCross(t1, t2, p, u, v) < 0.0 ||
        BoxEdgeCross(t2, t0, p, u, v) < 0.0)
        return -1.0f;
    return t;
}

// --- Ground-plane segment routines ------------------------------------------------------------------

bool SegmentsCrossXZ(const Vector& a, const Vector& b, const Vector& c, const Vector& d)
{
    // Each segment must have the other's end points on opposite sides of its line, which makes the
    // product negative. For (0, 0)-(2, 0) against (1, -1)-(1, 1) in (x, z), the first pair gives
    // -2 and 2. A zero, from an end point on the other line, is not a crossing.
    const Vector ab = a - b;
    const Vector cd = c - d;
    return Cross2XZ(ab, a - c) * Cross2XZ(ab, a - d) < 0.0 && Cross2XZ(cd, c - a) * Cross2XZ(cd, c - b) < 0.0;
}

bool SegmentsTouchXZ(const Vector& a, const Vector& b, const Vector& c, const Vector& d)
{
    // Allows the zero products that SegmentsCrossXZ refuses, so a segment ending on the other one
    // counts.
    const Vector ab = a - b;
    const Vector cd = c - d;
    return Cross2XZ(ab, a - c) * Cross2XZ(ab, a - d) <= 0.0 &&
           Cross2XZ(cd, c - a) * Cross2XZ(cd, c - b) <= 0.0;
}

void SegmentIntersectionXZ(Vector& out, const Vector& a, const Vector& b, const Vector& c, const Vector& d,
                           float eps)
{
    const Vector ab = b - a;
    const Vector cd = d - c;
    // Solves a + m * ab = c + k * cd on the ground plane; the cross product with cd removes k. For
    // a = (0, 0), b = (4, 0), c = (1, -1), d = (1, 1) this gives 2 / 8 = 0.25 and the point (1,
    // 0).
    const double denominator = Cross2XZ(ab, cd);
    const double numerator = Cross2XZ(c - a, cd);
    if (std::fabs(denominator) < eps && std::fabs(numerator) < eps)
    {
        // Collinear: an end point of one segment that lies on the other.
        const auto within = [](const Vector& p, const Vector& s, const Vector& e)
        {
            const Vector se = e - s;
            const double len2 = double(se.x) * se.x + double(se.z) * se.z;
            // A segment without length on the ground holds just its own point, and the division
            // below would be undefined.
            if (len2 == 0.0)
                return p.x == s.x && p.z == s.z;
            const double t = ((double(p.x) - s.x) * se.x + (double(p.z) - s.z) * se.z) / len2;
            return t >= 0.0 && t <= 1.0;
        };
        // c is preferred to d. If neither lies on a-b while the segments do overlap, then a lies
        // on c-d and is a valid answer.
        if (within(c, a, b))
            out = c;
        else if (within(d, a, b))
            out = d;
        else
            out = a;
        return;
    }
    const float m = float(numerator / denominator);
    // m is not limited to 0..1, so for segments that do not cross the point can lie beyond a or b.
    // The height is interpolated along a-b; that of c-d plays no part.
    out = a + ab * m;
}

Vector PointOnSegmentAtCoordinate(const Vector& a, const Vector& b, int32_t axis, float value)
{
    if (axis < 0 || axis > 2)
        return Vector(0.0f, 0.0f, 0.0f, 1.0f);
    // a and b must differ on the chosen axis. t is not limited, so a value outside the segment
    // extrapolates along its line.
    const float t = (value - a[axis]) / (b[axis] - a[axis]);
    Vector out = a + (b - a) * t;
    // Restores the exact value that the interpolation may have rounded.
    out[axis] = value;
    out.w = 1.0f;
    return out;
}

bool IsPointOnSegment(const Vector& a, const Vector& b, const Vector& p, float& t)
{
    constexpr float kEps = 1e-6f;
    // The ends are tested first so that a point within the tolerance of one gives exactly 0 or 1,
    // and so that a segment too short to project onto can still match.
    if (EqualWithinXYZ(p, a, kEps))
    {
        t = 0.0f;
        return true;
    }
    if (EqualWithinXYZ(p, b, kEps))
    {
        t = 1.0f;
        return true;
    }
    // Stays in t when the segment is too short to have a usable direction.
    t = 2147483648.0f;
    const CVector3 ab = CVector3(b) - CVector3(a);
    const float len2 = ab.length2();
    if (len2 <= kEps)
        return false;
    t = (CVector3(p) - CVector3(a)).dot(ab) / len2;
    // t itself keeps the unclamped projection, also when false is returned; only the comparison
    // point is held to the segment.
    const float clamped = std::clamp(t, 0.0f, 1.0f);
    const Vector onSegment = a + (b - a) * clamped;
    return EqualWithinXYZ(onSegment, p, kEps);
}

int32_t ClassifySegmentOverlap(const Vector& a, const Vector& b, const Vector& p, const Vector& q)
{
    float tp;
    float tq;
    // Code 1: at least one of p and q is not on a-b.
    if (!IsPointOnSegment(a, b, p, tp) || !IsPointOnSegment(a, b, q, tq))
        return 1;
    // Code 2: both points fall on the same end, so they share no length with the segment.
    if ((tp <= 0.0f && tq <= 0.0f) || (tp >= 1.0f && tq >= 1.0f))
        return 2;
    // Codes 3-6 are for p before q along a-b, and 7-10 repeat them with the roles exchanged:
    // parameters 0.25 and 0.75 give 3, and 0.75 and 0.25 give 7. The order of the tests matters,
    // as 0 and 1 satisfy both of the first two and must give 3. Equal parameters strictly between
    // the ends take the second branch and give 7.
    if (tp < tq)
    {
        if (tp >= 0.0f && tq <= 1.0f)
            return 3;
        if (tp <= 0.0f && tq >= 1.0f)
            return 4;
        if (tp < 0.0f && tq < 1.0f)
            return 6;
        if (tp > 0.0f && tq > 1.0f)
            return 5;
    }
    else
    {
        if (tq >= 0.0f && tp <= 1.0f)
            return 7;
        if (tq <= 0.0f && tp >= 1.0f)
            return 8;
        if (tq < 0.0f && tp < 1.0f)
            return 10;
        if (tq > 0.0f && tp > 1.0f)
            return 9;
    }
    return 0;
}

namespace
{

// Whether the ground-plane step (du, dv) points the way (ru, rv) does, within 0.1 per
// component once both are normalised.
bool BoxSameHeadingXZ(float du, float dv, float ru, float rv)
{
    // Normalising makes the comparison depend on direction alone, not on how far the step goes.
    const CVector3 step = CVector3(du, 0.0f, dv).normalized();
    const CVector3 heading = CVector3(ru, 0.0f, rv).normalized();
    return std::fabs(step.x - heading.x) < 0.1f && std::fabs(step.z - heading.z) < 0.1f;
}

} // namespace

bool IsLineAheadAtX(const Vector& p, const Vector& d, float x, float& z)
{
    if (std::fabs(d.x) < 1e-6f)
        return false;
    // Follows the line to the given x, then checks whether getting there means going along d or
    // against it. From (0, 0) with d = (1, 2), x = 3 gives z = 6 and true, while x = -3 gives z =
    // -6 and false. z is written in both cases, but not when d has almost no x component.
    z = p.z + (x - p.x) * d.z / d.x;
    return BoxSameHeadingXZ(x - p.x, z - p.z, d.x, d.z);
}

bool IsLineAheadAtZ(const Vector& p, const Vector& d, float z, float& x)
{
    if (std::fabs(d.z) < 1e-6f)
        return false;
    x = p.x + (z - p.z) * d.x / d.z;
    // The same test with the roles of x and z exchanged.
    return BoxSameHeadingXZ(x - p.x, z - p.z, d.x, d.z);
}

void ClosestPointOnLine(Vector& out, const Vector& a, const Vector& b, const Vector& p)
{
    const CVector3 ab = CVector3(a) - CVector3(b);
    // The fraction of the way from a to b: with a = 0, b = 4 and p = 1 on one axis it is 4 / 16 =
    // 0.25. It is not clamped, so the result can lie beyond either point, and a and b must differ.
    const float f = float(BoxDot(CVector3(a) - CVector3(p), ab) / BoxDot(ab, ab));
    out = b * f + a * (1.0f - f);
}

void PlaneFromTriangle(Vector& out, const CVector3* triangle)
{
    // The normal follows the order of the points, and swapping two of them flips it. A triangle
    // without area gets the x axis as its normal, with the plane still passing through the first
    // point.
    const CVector3 n = BoxNormalizeOrX((triangle[1] - triangle[0]).cross(triangle[2] - triangle[0]));
    out = Vector(n, -n.dot(triangle[0]));
}
