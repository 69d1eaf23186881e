// The device data a mesh template shares with its objects: named groups of shader
// batches, the material ranges its index buffer is ordered by, and the members an
// optimised group merges into one set of buffers.
#pragma once

#include "render/IndexBuffer.h"
#include "render/MeshShaderBatch.h"
#include "render/PrimitiveRange.h"
#include "render/VertexBuffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMeshMaterial;
class Matrix;

// One named way of drawing the whole mesh: a batch per material range, in range order.
struct ShaderDefsGroup
{
    std::string name;
    std::vector<std::unique_ptr<CMeshShaderBatch>> batches;
};

// A run of the output index array drawn with one material group.
struct MeshRenderRange
{
    CMeshMaterial* material = nullptr;
    int32_t firstTriangle = 0;
    int32_t firstIndex = 0;
    int32_t triangleCount = 0;
};

// One object an optimised group merges: where it stands, where its lightmap coordinates
// go (null: unchanged) and whether it shows its destroyed or its intact pieces.
struct MergedMeshMember
{
    const Matrix* renderMatrix = nullptr;
    const Matrix* lightmapPlacement = nullptr;
    bool destroyed = false;
};

// The 20-byte skinning record of one vertex: palette indices, then their weights.
struct MeshSkinningRecord
{
    uint8_t bones[4];
    float weights[4];
};

static_assert(sizeof(MeshSkinningRecord) == 20, "the skinning stream holds 20-byte records");

// Material kinds that are never drawn: they give no range and no piece.
inline bool IsHiddenMaterialKind(int32_t kind)
{
    return kind == 0 || kind == 3 || kind == 6;
}
