// Distances of cell elements, and the box operations of COctBox including the marching
// test of a moving box.
#include "core/OctCell.h"

#include "core/BoundingBox.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// Widening to 32 bits lets -32768 come out as 32768, which an int16_t cannot hold.
int32_t OctAbs(int16_t v)
{
    return std::abs(int32_t{v});
}

// The gap between [lo, hi] and [otherLo, otherHi]: positive when apart, else 0.
int32_t OctGap(int16_t lo, int16_t hi, int16_t otherLo, int16_t otherHi)
{
    if (hi < otherLo)
        return otherLo - hi;
    if (otherHi < lo)
        return lo - otherHi;
    return 0;
}

} // namespace

int32_t COctElement::manhattan_distance() const
{
    return OctAbs(x) + OctAbs(y) + OctAbs(z);
}

int32_t COctElement::manhattan_distance_xz() const
{
    return OctAbs(x) + OctAbs(z);
}

int32_t COctElement::max_distance() const
{
    return std::max({OctAbs(x), OctAbs(y), OctAbs(z)});
}

int32_t COctElement::max_distance_xz() const
{
    return std::max(OctAbs(x), OctAbs(z));
}

int32_t COctElement::distance() const
{
    // In 64 bits: three squares of 16-bit values overflow 32.
    const int64_t sum = int64_t{x} * x + int64_t{y} * y + int64_t{z} * z;
    // The cast drops the fraction: (1, 1, 1) has length 1.73 and gives 1.
    return static_cast<int32_t>(std::sqrt(static_cast<double>(sum)));
}

int32_t COctElement::distance_xz() const
{
    // Two squares already need 64 bits: -32768 on both axes sums to 2^31, one more than int32_t
    // holds.
    const int64_t sum = int64_t{x} * x + int64_t{z} * z;
    return static_cast<int32_t>(std::sqrt(static_cast<double>(sum)));
}

// The box only grows, and a default box already reaches from 0 to 2048, so a tight box has to
// start from its first element.
void COctBox::Expand(const COctElement& e)
{
    min = COctElement(std::min(min.x, e.x), std::min(min.y, e.y), std::min(min.z, e.z));
    max = COctElement(std::max(max.x, e.x), std::max(max.y, e.y), std::max(max.z, e.z));
}

void COctBox::Expand(const COctBox& b)
{
    min = COctElement(std::min(min.x, b.min.x), std::min(min.y, b.min.y), std::min(min.z, b.min.z));
    max = COctElement(std::max(max.x, b.max.x), std::max(max.y, b.max.y), std::max(max.z, b.max.z));
}

bool COctBox::Intersects(const COctBox& b) const
{
    // A shared border cell counts as overlap: a max.x of 5 meets a min.x of 5 but not one of 6.
    return !(max.x < b.min.x || b.max.x < min.x || max.y < b.min.y || b.max.y < min.y || max.z < b.min.z ||
             b.max.z < min.z);
}

// t and result are written only on a hit. With target equal to moving.min there are no steps and
// the answer is false.
bool COctBox::Intersects(const COctBox& moving, const COctElement& target, float& t, Vector& result) const
{
    const CVector3 origin(moving.min.x, moving.min.y, moving.min.z);
    const CVector3 delta = CVector3(target.x, target.y, target.z) - origin;
    const int32_t steps = static_cast<int32_t>(std::ceil(delta.length()));
    const CVector3 u = delta.normalized();
    const COctElement extent = moving.max - moving.min;

    COctElement previous = moving.min;
    for (int32_t s = 0; s < steps; ++s)
    {
        const CVector3 at = origin + u * float(s);
        // Floor after adding a half rounds to the nearest cell on both sides of zero; a plain cast
        // would turn -1.2 + 0.5 into 0 instead of -1.
        const COctElement cell(int32_t(std::floor(at.x + 0.5f)), int32_t(std::floor(at.y + 0.5f)),
                               int32_t(std::floor(at.z + 0.5f)));
        // Unit steps on a diagonal can round to the same cell: from the origin towards (3, 3, 3),
        // steps 1 and 2 (0.58 and 1.15 per axis) both give (1, 1, 1).
        if (cell == previous)
            continue;
        previous = cell;
        const COctBox placed(cell, cell + extent);
        if (!Intersects(placed))
            continue;
        t = float(s) / float(steps);
        const CVector3 centre((cell.x + 0.5f) * kCellSize, (cell.y - kCellYOffset + 0.5f) * kCellSize,
                              (cell.z + 0.5f) * kCellSize);
        // The centre is that of the cell holding the moving box's min corner, not of the whole
        // box.
        result = Vector(u, u.dot(centre));
        return true;
    }
    return false;
}

bool COctBox::IsNear(const COctElement& e, int32_t dx, int32_t dy, int32_t dz) const
{
    return e.x + dx >= min.x && max.x >= e.x - dx && e.y + dy >= min.y && max.y >= e.y - dy &&
           e.z + dz >= min.z && max.z >= e.z - dz;
}

bool COctBox::IsNear(const COctBox& b, int32_t dx, int32_t dy, int32_t dz) const
{
    // Gaps are index differences, so neighbouring cells are 1 apart: a limit of 0 demands overlap,
    // 1 also accepts boxes that touch.
    return OctGap(min.x, max.x, b.min.x, b.max.x) <= dx && OctGap(min.y, max.y, b.min.y, b.max.y) <= dy &&
           OctGap(min.z, max.z, b.min.z, b.max.z) <= dz;
}

int32_t COctBox::MaxDistance(const COctBox& b) const
{
    const auto cells = [](int16_t lo, int16_t hi, int16_t otherLo, int16_t otherHi)
    {
        // A hi of 5 and an otherLo of 8 leave cells 6 and 7 between them, giving 2.
        if (hi < otherLo)
            return otherLo - hi - 1;
        if (otherHi < lo)
            return lo - otherHi - 1;
        return 0;
    };
    return std::max({cells(min.x, max.x, b.min.x, b.max.x), cells(min.y, max.y, b.min.y, b.max.y),
                     cells(min.z, max.z, b.min.z, b.max.z)});
}

CBoundingBox COctBox::ConvertToTileForm() const
{
    // The far face lies one cell past max, hence the + 1; for y it is folded into the offset as
    // 1023. The single cell (0, 1024, 0) becomes 0 to 5 on each axis.
    return CBoundingBox(CVector3(float(min.x * kCellSize), float((min.y - kCellYOffset) * kCellSize),
                                 float(min.z * kCellSize)),
                        CVector3(float((max.x + 1) * kCellSize),
                                 float((max.y - (kCellYOffset - 1)) * kCellSize),
                                 float((max.z + 1) * kCellSize)));
}
