// Shadow casters of the graphics-card lightmap computation: each shadow-casting triangle of
// a mesh object becomes one quad that covers the whole light image and carries the
// triangle's three world corners (and texture coordinates) to the shadow shader, which
// blacks out every texel the triangle hides from the light.
#pragma once

#include "core/BoundingBox.h"

#include <cstdint>
#include <vector>

class CHardwareShader;
class CLightObject;
class CMaterial;
class CMeshObject;
class CPrimitiveRange;
class CVertexBuffer;

// A quad vertex: the triangle's corners P0 (floats 0-2) and P1 (3-5), the quad corner
// (6-7), the corners' texture coordinates (8-13) and P2 with w (14-17).
constexpr int32_t kGpuShadowVertexFloats = 18;
constexpr int32_t kGpuShadowVertexBytes = kGpuShadowVertexFloats * 4;
constexpr int32_t kGpuShadowQuadBytes = kGpuShadowVertexBytes * 4;
// Position, normal, texture sets 0 to 3 and the 16-byte set.
constexpr int32_t kGpuShadowVertexFormat = 575;

class CGpuShadowCaster
{
public:
    CGpuShadowCaster() = default;
    virtual ~CGpuShadowCaster();
    CGpuShadowCaster(const CGpuShadowCaster&) = delete;
    CGpuShadowCaster& operator=(const CGpuShadowCaster&) = delete;

    // Makes the vertex buffer and the materials.
    virtual void BuildGeometry() = 0;
    // Takes two values and does nothing with them.
    virtual void SetTwoArguments(int32_t first, int32_t second);
    virtual bool HasAlphaBlendedPiece() const = 0;
    // BuildGeometry once; a caster without geometry counts as built and draws nothing.
    virtual void EnsureBuilt();
    // Draws every quad over the current light target with the position and normal maps of
    // the computation, the light position and the shadow distance; the quads drawn.
    virtual int32_t RenderShadow(int32_t kind, CLightObject* light, float distance);

    // Deletes the vertex buffer, the materials and their ranges; not built afterwards.
    void ReleaseGeometry();
    // A material over quads [firstQuad, firstQuad + quadCount) of the vertex buffer,
    // drawn through the run's shared quad index buffer.
    void AddBatch(int32_t firstQuad, int32_t quadCount, CHardwareShader* shader);

    // World box taken when the caster was made.
    CBoundingBox worldBox;
    CVertexBuffer* vertexBuffer = nullptr;
    bool built = false;
    // One material per material group, or per batch of at most kGpuQuadCount quads of a
    // larger group, each with its own primitive range (owned).
    std::vector<CMaterial*> materials;
    std::vector<CPrimitiveRange*> ranges;
};

class CGpuMeshShadowCaster : public CGpuShadowCaster
{
public:
    explicit CGpuMeshShadowCaster(CMeshObject* object);
    void BuildGeometry() override;
    bool HasAlphaBlendedPiece() const override { return hasAlphaBlendedPiece; }

    CMeshObject* object = nullptr;
    bool hasAlphaBlendedPiece = false;
};
