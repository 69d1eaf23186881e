// COctElement and COctBox: integer cell coordinates of the AI-map grid (cells of 5 world
// units; the y index is offset by 1024) and boxes of such cells, with distances, nearness
// and a marching test of a moving cell box against a box. Coordinates are 16-bit and
// their arithmetic wraps.
#pragma once

#include <cstdint>

class CBoundingBox;
class Vector;

class COctElement
{
public:
    int16_t x;
    int16_t y;
    int16_t z;

    // Components left unset.
    COctElement() = default;
    // Each keeps the low 16 bits.
    constexpr COctElement(int32_t x_, int32_t y_, int32_t z_)
        : x(static_cast<int16_t>(x_)), y(static_cast<int16_t>(y_)), z(static_cast<int16_t>(z_))
    {
    }

    void Set(int32_t x_, int32_t y_, int32_t z_) { *this = COctElement(x_, y_, z_); }

    COctElement operator+(const COctElement& e) const { return COctElement(x + e.x, y + e.y, z + e.z); }
    COctElement operator-(const COctElement& e) const { return COctElement(x - e.x, y - e.y, z - e.z); }
    bool operator==(const COctElement& e) const = default;

    // Of the element itself as an offset from the origin.
    int32_t manhattan_distance() const;
    int32_t manhattan_distance_xz() const;
    int32_t max_distance() const;
    int32_t max_distance_xz() const;
    // The integer part of the Euclidean length.
    int32_t distance() const;
    int32_t distance_xz() const;
};

class COctBox
{
public:
    static constexpr int32_t kDefaultExtent = 2048;
    // World units per cell and the y index of world height 0.
    static constexpr int32_t kCellSize = 5;
    static constexpr int32_t kCellYOffset = 1024;

    COctElement min;
    COctElement max;

    // (0, 0, 0) to (2048, 2048, 2048).
    constexpr COctBox() : min(0, 0, 0), max(kDefaultExtent, kDefaultExtent, kDefaultExtent) {}
    constexpr COctBox(const COctElement& min_, const COctElement& max_) : min(min_), max(max_) {}

    void Expand(const COctElement& e);
    void Expand(const COctBox& b);
    // Inclusive overlap on all three axes.
    bool Intersects(const COctBox& b) const;
    // Marches `moving` cell by cell from its min towards `target` (the start cell itself is
    // never tested) and reports the first step that overlaps this box: t is the fraction of
    // the path, result the unit direction with w = direction . (world centre of the cell).
    bool Intersects(const COctBox& moving, const COctElement& target, float& t, Vector& result) const;
    // max - min per axis.
    COctElement Size() const { return max - min; }
    bool IsNear(const COctElement& e, int32_t dx, int32_t dy, int32_t dz) const;
    bool IsNear(const COctBox& b, int32_t dx, int32_t dy, int32_t dz) const;
    // The number of whole cells between the boxes on the axis where it is largest.
    int32_t MaxDistance(const COctBox& b) const;
    // The world box the cells cover.
    CBoundingBox ConvertToTileForm() const;
};
