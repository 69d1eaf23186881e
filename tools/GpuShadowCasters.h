// Shadow casters of the graphics-card lightmap computation: each shadow-casting triangle of
// a mesh object becomes one quad that covers the whole light image and carries the
// triangle's three world corners (and texture coordinates) to the shadow shader, which
// blacks out every texel the triangle hides from the light.
#pragma once

#include "core/BoundingBox.h"

#include <cstdint>
#include <vector>

class CLightObject;
class CMaterial;
class CMeshObject;
class CPrimitiveRange;
class CVertexBuffer;

class CGpuShadowCaster
{
public:
    CGpuShadowCaster() = default;
    virtual ~CGpuShadowCaster();
    CGpuShadowCaster(const CGpuShadowCaster&) = delete;
    CGpuShadowCaster& operator=(const CGpuShadowCaster&) = delete;

    // Makes the vertex buffer and the materials.
    virtual void BuildGeometry() = 0;
    virtual bool HasAlphaBlendedPiece() const = 0;
    // BuildGeometry once.
    virtual void EnsureBuilt();
    // Draws every quad over the current light target; the quads drawn.
    virtual int32_t RenderShadow(int32_t kind, CLightObject* light, float distance);

    // World box taken when the caster was made.
    CBoundingBox worldBox;
    CVertexBuffer* vertexBuffer = nullptr;
    bool built = false;
    // One material per batch of quads, each with its own primitive range (owned).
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
