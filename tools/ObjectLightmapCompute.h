// The processor's computation of an object lightmap and its passes: lighting, supersampling
// and dust, run on the object's CObjectLightmapTexture. The tool side installs
// ComputeObjectLightmap as the lightmap's compute hook at start-up.
#pragma once

#include <cstdint>
#include <vector>

class CLightObject;
class CMeshObject;
class CObjectLightmapTexture;
class CSceneParamsBoxObject;
class Vector;

// The world position and unit world normal of a texel's sample point.
struct ObjectLightmapTexelSurface
{
    float position[3] = {0.0f, 0.0f, 0.0f};
    float normal[3] = {0.0f, 0.0f, 0.0f};
};

// Computes the object's lightmap and writes it to the image file: texel map, the static
// lights that reach the object's bounding sphere, ambient, shadowed light, supersampling,
// dust and blur as the scene asks. An optimised object, a template without lightmapped
// geometry or a size of 0 write nothing.
void ComputeObjectLightmap(CObjectLightmapTexture& lightmap, CMeshObject* object);

// Re-lights the texels whose luminance stands out from a neighbour's by 0.0625 or more with
// up to nine samples each, for the scene's number of passes or until a pass considers
// nothing. Texels with a negative lastLightIndex are never refined.
void SupersampleObjectLightmap(CObjectLightmapTexture& lightmap, Vector* lightAccumulator,
                               const int32_t* lastLightIndex, const uint32_t* texelTriangleMap,
                               const ObjectLightmapTexelSurface* texelSurface,
                               const std::vector<CLightObject*>& lights, CMeshObject* object,
                               const std::vector<CSceneParamsBoxObject*>& overlappingBoxes);

// With the scene's Lightmap_dust on, multiplies the r, g, b of every texel of the object's
// lit triangles by the factors of the dust spheres and the self-projecting dust quads that
// may reach the object. lastLightIndex is reused as the texels' visited marks.
void ApplyObjectLightmapDust(CObjectLightmapTexture& lightmap, CMeshObject* object, Vector* lightAccumulator,
                             const uint32_t* texelTriangleMap, int32_t* lastLightIndex);
