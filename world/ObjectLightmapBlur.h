// The blur pass of an object lightmap: each lightmapped triangle's texels blurred together
// with the neighbours that continue its mapping, at the radius of the scene or of the
// scene-parameter box the triangle lies in, and the triangle texel copy it is built on.
#pragma once

#include "core/BoundingBox.h"

#include <cstdint>
#include <vector>

class CBaseObject;
class CObjectLightmapTexture;
class Vector;

// An object with its world box, as the object lightmap computation keeps the scene-parameter
// boxes around the lit object. A fresh record holds no object and the empty box.
struct CObjectBoxRecord
{
    CObjectBoxRecord() = default;
    // The object and its global bounding box.
    explicit CObjectBoxRecord(CBaseObject* object);

    CBaseObject* object = nullptr;
    CBoundingBox box;
};

// Blurs each lightmapped triangle's texels of lightAccumulator (the lightmap's width * height
// colours) with a Gaussian whose radius is given in world units, together with the
// neighbouring triangles that continue its lightmap mapping (never across a mapping seam), in
// a patch of (largest width + scaled radius + 1) x (largest height + ...) texels; only the
// triangle's own texels are written back. Every triangle reads the colours as they were
// before the blur. A triangle whose world centroid lies strictly inside a box of
// sceneBoxRecords takes that scene-parameter box's Lightmap_blur_radius instead of the
// scene's. The reference triangle sets the texels per world unit; without world area (or a
// geometry to read) the colours are left as they are, with a logged line. Neighbours are
// the triangles across an edge whose two endpoints (within 0.01) and lightmap UVs (within
// 0.0316) they share, walked depth first while a corner lies in the blur circle.
void BlurObjectLightmapTriangles(const CObjectLightmapTexture& lightmap, Vector* lightAccumulator,
                                 CBaseObject* object, int32_t referenceTriangle, int32_t largestWidth,
                                 int32_t largestHeight, float radius,
                                 const std::vector<CObjectBoxRecord>& sceneBoxRecords);

// Copies the texels of a triangle from one colour image to another: the triangle is
// rasterised row by row at its destination corners (texel coordinates), and each texel
// takes the source texel at the matching place of the source corners (clamped into the
// source image). Rows and columns outside the destination are skipped. With ids, the id
// of every written texel becomes id. A NaN colour component is written as 0.
void CopyTriangleTexels(const int32_t destinationCorners[3][2], Vector* destination, int32_t destinationWidth,
                        int32_t destinationHeight, const int32_t sourceCorners[3][2], const Vector* source,
                        int32_t sourceWidth, int32_t sourceHeight, int32_t* ids, int32_t id);
