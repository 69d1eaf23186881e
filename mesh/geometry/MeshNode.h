// CMeshNode: one node of a mesh's skeleton (local and bind matrices, rest pose, parent and
// child count, palette index), the engine-wide arrays in which every mesh's node poses and
// global matrices are computed, and the decomposition of a transform into a pose.
#pragma once

#include "core/Matrix.h"
#include "mesh/geometry/AnimTransform.h"

#include <cstdint>

// Nodes a skeleton may have: the engine-wide arrays hold this many.
constexpr int32_t MAX_HIERARCHY_SIZE = 256;

// Type bits of a node.
enum MeshNodeType : uint8_t
{
    MESH_NODE_SKIN_BONE = 0x01,
    MESH_NODE_MESH = 0x02,
    MESH_NODE_SPECIAL = 0x03,
    MESH_NODE_KIND_MASK = 0x0F,
};

class CMeshNode
{
public:
    static constexpr uint16_t kNoName = 0xFFFF;
    static constexpr uint8_t kNoParent = 255;
    static constexpr uint8_t kNoPalette = 255;

    CMeshNode();
    ~CMeshNode();
    CMeshNode(const CMeshNode&) = default;
    CMeshNode& operator=(const CMeshNode&) = default;

    // The name table's id of the text; an empty text gives none.
    void SetName(const char* text);
    // Null for none.
    const char* GetName() const;

    // global[node index] = (the pose's matrix when usePose, else the local matrix) x the
    // parent's global matrix (the root matrix for a root), scaled when the scale is not 1.
    void ComputeGlobalMatrix(bool usePose, const CAnimTransform& pose) const;
    void ComputeGlobalMatrix() const { ComputeGlobalMatrix(false, CAnimTransform()); }
    // palette[palette index] = the first three columns of bind x global, as rows.
    void WriteSkinMatrix(Matrix3x4* palette) const;

    // Kept with the cache; not used by posing.
    Matrix spareMatrix;
    // Relative to the parent.
    Matrix localMatrix;
    CAnimTransform restPose;
    // Maps a mesh vertex into the bone's space.
    Matrix bindMatrix;
    uint16_t nameId = kNoName;
    uint8_t nodeIndex = 0;
    uint8_t parentIndex = kNoParent;
    uint8_t childCount = 0;
    uint8_t typeBits = 0;
    uint8_t paletteIndex = kNoPalette;
    float scale = 1.0f;
    // Marks of the animation mixer's evaluation (not saved): 0x10 posed by a channel.
    uint8_t poseFlags = 0;
};

// Global matrices of the last posed mesh, by node index.
extern Matrix gNodeGlobalMatrices[MAX_HIERARCHY_SIZE];
// The parent of every root node; identity at start.
extern Matrix gNodeRootMatrix;
// The mixer's pass poses.
extern CAnimTransform gNodePoses[MAX_HIERARCHY_SIZE];

void SetRootMatrix(const Matrix& matrix);
// Rotation and translation of a transform; a mirrored matrix gives the rotation with its
// third row negated.
CAnimTransform DecomposeMatrix(const Matrix& matrix);
// Three rotation rows (r0, r1, r2, 0) of the pose's quaternion.
Matrix3x4 QuaternionToRotationRows(const CAnimTransform& pose);
