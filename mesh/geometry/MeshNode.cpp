// CMeshNode: global and skin matrices of one node, the engine-wide node arrays, and the
// conversions between matrices and poses.
#include "mesh/geometry/MeshNode.h"

#include "mesh/animation/AnimationManager.h"

#include <cmath>

Matrix gNodeGlobalMatrices[MAX_HIERARCHY_SIZE];
Matrix gNodeRootMatrix = Matrix::IDENTITY;
CAnimTransform gNodePoses[MAX_HIERARCHY_SIZE];

CMeshNode::CMeshNode()
    : spareMatrix(Matrix::IDENTITY), localMatrix(Matrix::IDENTITY), bindMatrix(Matrix::IDENTITY)
{
}

CMeshNode::~CMeshNode()
{
    nameId = kNoName;
}

void CMeshNode::SetName(const char* text)
{
    const int32_t id = gAnimationManager ? gAnimationManager->GetNameId(text) : -1;
    nameId = id >= 0 && id < kNoName ? uint16_t(id) : kNoName;
}

const char* CMeshNode::GetName() const
{
    if (nameId == kNoName || gAnimationManager == nullptr)
        return nullptr;
    const CAnimationNameRecord* record = gAnimationManager->GetNameRecord(nameId);
    return record ? record->name : nullptr;
}

void CMeshNode::ComputeGlobalMatrix(bool usePose, const CAnimTransform& pose) const
{
    Matrix own;
    if (usePose)
    {
        const Matrix3x4 rows = QuaternionToRotationRows(pose);
        own = Matrix(rows[0], rows[1], rows[2], Vector(pose.tx, pose.ty, pose.tz, 1.0f));
    }
    const Matrix& m = usePose ? own : localMatrix;
    const Matrix& parent = parentIndex == kNoParent ? gNodeRootMatrix : gNodeGlobalMatrices[parentIndex];
    Matrix& global = gNodeGlobalMatrices[nodeIndex];
    // Mult(a, b) stores b . a: the node's own transform applies first.
    global.Mult(parent, m);
    if (scale < 0.999999f || scale > 1.000001f)
    {
        for (int32_t r = 0; r < 3; ++r)
        {
            for (int32_t c = 0; c < 4; ++c)
                global.m[r][c] *= scale;
        }
    }
}

void CMeshNode::WriteSkinMatrix(Matrix3x4* palette) const
{
    if (paletteIndex == kNoPalette || palette == nullptr)
        return;
    Matrix skin;
    skin.Mult(gNodeGlobalMatrices[nodeIndex], bindMatrix);
    Matrix3x4& out = palette[paletteIndex];
    for (int32_t i = 0; i < 3; ++i)
    {
        for (int32_t r = 0; r < 4; ++r)
            out.m[i][r] = skin.m[r][i];
    }
}

void SetRootMatrix(const Matrix& matrix)
{
    gNodeRootMatrix = matrix;
}

Matrix3x4 QuaternionToRotationRows(const CAnimTransform& q)
{
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    return Matrix3x4(
        Vector(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), 0.0f),
        Vector(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x), 0.0f),
        Vector(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f));
}

CAnimTransform DecomposeMatrix(const Matrix& matrix)
{
    const auto& m = matrix.m;
    CAnimTransform pose;
    pose.tx = m[3][0];
    pose.ty = m[3][1];
    pose.tz = m[3][2];
    const float l0 = std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1] + m[0][2] * m[0][2]);
    const float l1 = std::sqrt(m[1][0] * m[1][0] + m[1][1] * m[1][1] + m[1][2] * m[1][2]);
    float l2 = std::sqrt(m[2][0] * m[2][0] + m[2][1] * m[2][1] + m[2][2] * m[2][2]);
    if (matrix.Det() < 0.0f)
        l2 = -l2;
    float roll = 0.0f;
    float pitch = 0.0f;
    float yaw = 0.0f;
    // The degree factors here are not core/Vector.h's (they round differently in the last
    // bit): the rest poses built with them are stored in the geometry cache and keep their bytes.
    const float a = m[0][2] / l0;
    if (a >= 0.999999f)
    {
        pitch = 270.0f / 57.29578f;
        roll = std::atan2(-m[1][0] / l1, -m[2][0] / l2);
    }
    else if (a <= -0.999999f)
    {
        pitch = 90.0f / 57.29578f;
        roll = std::atan2(m[1][0] / l1, m[2][0] / l2);
    }
    else
    {
        pitch = std::asin(-a);
        yaw = std::atan2(m[0][1] / l0, m[0][0] / l0);
        roll = std::atan2(m[1][2] / l1, m[2][2] / l2);
    }
    // Angles go through degrees in [0, 360) so that every pose of one rotation is written
    // with the same quaternion sign.
    auto half = [](float radians)
    {
        float degrees = radians * 57.29578f;
        if (degrees < 0.0f)
            degrees += 360.0f;
        return degrees * 0.5f * 0.0174533f;
    };
    SetRotationFromHalfAngles(pose, half(roll), half(pitch), half(yaw));
    return pose;
}
