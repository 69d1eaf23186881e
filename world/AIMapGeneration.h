// The working data of AI map generation: the generation shapes (the walkable surfaces
// gathered from the scene, each answering the height of its surface on a vertical line)
// and the tile sources of a shape layer. Shapes live only during one run: the map's
// Shapes list owns them until layer forming moves each into its layer's list.
//
// The classes are declared here, below the tools, so that the map and its layers can own
// and free them; everything that makes or queries a shape is defined in tools/.
#pragma once

#include "core/BoundingBox.h"
#include "core/Vector.h"

#include <cstdint>
#include <vector>

class CAIMapLayer;
class CBaseObject;

namespace platform
{
class CrtRandom;
}

// A mesh template's Walkable values. "None" and "Transparent" give no shape; every other
// value becomes the kind of the object's shape.
constexpr int32_t AIMAP_WALKABLE_NONE = 0;
constexpr int32_t AIMAP_WALKABLE_FLAT = 1;
constexpr int32_t AIMAP_WALKABLE_STAIRS = 2;
constexpr int32_t AIMAP_WALKABLE_LADDER = 3;
constexpr int32_t AIMAP_WALKABLE_TRANSPARENT = 4;
constexpr int32_t AIMAP_WALKABLE_FLAT_DYNAMIC = 5;

// The name prefix that carries a placement's force id ("AIMapGenForceID=%d").
constexpr const char* AIMAP_FORCE_ID_NAME = "AIMapGenForceID=";

// The scene object whose shape gave each tile of a shape layer its height, indexed by the
// tile's record number in the layer's block. Empty (no sources) for the terrain layer, for
// layers made by the compact split and once the tiles are packed.
using CAIMapTileSources = std::vector<CBaseObject*>;

class CAIMapGenShape
{
public:
    // Kind and source; Bounds empty, a random debug colour drawn from `random` (red, green
    // and blue each a 15-bit draw / 32767, alpha 1), not visited, no overlaps, no layer.
    // ForceId -1, except for a "Flat dynamic" kind: the number after "AIMapGenForceID="
    // when the source's name has that form, else the source's id.
    CAIMapGenShape(int32_t kind, CBaseObject* source, platform::CrtRandom& random);
    virtual ~CAIMapGenShape() = default;

    CAIMapGenShape(const CAIMapGenShape&) = delete;
    CAIMapGenShape& operator=(const CAIMapGenShape&) = delete;

    // Shapes of one kind and one force id may share a layer.
    virtual bool IsSameGroup(const CAIMapGenShape& other) const
    {
        return Kind == other.Kind && ForceId == other.ForceId;
    }
    // Raises `height` to the surface's height on the vertical line through `point` when the
    // line meets the surface (above or below the point), and then names the source object
    // in `source`. Leaves both alone when the line misses.
    virtual void GetHeight(const CVector3& point, float& height, CBaseObject*& source) const = 0;

    // The cheap test before GetHeight: the point's x and z within Bounds (bounds included),
    // Bounds' bottom not above the point and Bounds' top not below `height`.
    bool CanContribute(const CVector3& point, float height) const
    {
        return point.x >= Bounds.min.x && point.x <= Bounds.max.x && point.z >= Bounds.min.z &&
               point.z <= Bounds.max.z && Bounds.min.y <= point.y && Bounds.max.y >= height;
    }
    void SetLayer(CAIMapLayer* layer) { Layer = layer; }
    // Appends a shape this one overlaps; the new number of entries.
    int32_t AddOverlap(CAIMapGenShape* other)
    {
        Overlaps.push_back(other);
        return static_cast<int32_t>(Overlaps.size());
    }

    int32_t Kind = AIMAP_WALKABLE_NONE;
    // World space.
    CBoundingBox Bounds;
    float Color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The mark of the overlap search and of layer forming.
    uint8_t Visited = 0;
    // The shapes whose widened boxes touch this one's (not owned).
    std::vector<CAIMapGenShape*> Overlaps;
    CAIMapLayer* Layer = nullptr;
    // Not owned: the scene object outlives its shapes.
    CBaseObject* SourceObject = nullptr;
    int32_t ForceId = -1;
};

// The most upward-facing face of a box-collision object: four corners in order around the
// edge, its surface the triangles (P0, P1, P2) and (P0, P2, P3).
class CAIMapGenQuadShape : public CAIMapGenShape
{
public:
    // Every corner coordinate snaps to a multiple of 0.1; Bounds is the box of the snapped
    // corners, at least 0.1 tall, widened by 0.01 in x and z.
    CAIMapGenQuadShape(int32_t kind, const CVector3& p0, const CVector3& p1, const CVector3& p2,
                       const CVector3& p3, CBaseObject* source, platform::CrtRandom& random);

    void GetHeight(const CVector3& point, float& height, CBaseObject*& source) const override;

    CVector3 Corners[4];
};

// A face- or convex-collision mesh: the vertical line is cast against the source object's
// colliding triangles and its collision boxes, read at query time.
class CAIMapGenMeshShape : public CAIMapGenShape
{
public:
    // Bounds is `worldBox` widened by 0.01 in x and z.
    CAIMapGenMeshShape(int32_t kind, const CBoundingBox& worldBox, CBaseObject* source,
                       platform::CrtRandom& random);

    void GetHeight(const CVector3& point, float& height, CBaseObject*& source) const override;
};

// The two-sided ray-triangle test: on a hit, true and the ray distance in `t` (negative for a
// hit behind the origin). A ray parallel to the triangle's plane misses.
bool IntersectRayTriangle(const CVector3& origin, const CVector3& direction, float& t, const CVector3& t0,
                          const CVector3& t1, const CVector3& t2);
