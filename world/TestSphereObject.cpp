// CTestSphereObject: the sphere's inside test and soft edge, its drawing and its "ts_1"
// chunk.
#include "world/TestSphereObject.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "files/SchemaRegistry.h"
#include "render/MeshDataPool.h"
#include "scene/FixedChunk.h"

#include <algorithm>
#include <cmath>

namespace
{
// A soft edge narrower than this is a hard one.
constexpr float kNoSoftEdge = 0.000001f;
constexpr int32_t kWireMeridians = 4;
constexpr int32_t kWireParallels = 7;
} // namespace

CTestSphereObject::CTestSphereObject()
{
    typeBits |= TYPE_TEST_SPHERE;
    // With the declared Size of 20 the squared radius starts at 400; left at 0, the inside test
    // would reject every point.
    TakeRadiusFromSize();
}

const CPropertyList* CTestSphereObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CTestSphereObject);
}

void CTestSphereObject::UpdateProperties()
{
    CTestBoxObject::UpdateProperties();
    // The inside test reads the cached square but the soft edge reads Size[0], so the square is
    // taken again once the base call is done.
    TakeRadiusFromSize();
}

void CTestSphereObject::SetScale(const CVector3& scale)
{
    CTestBoxObject::SetScale(CVector3(scale.x, scale.x, scale.x));
    // Read back from Size, not from the argument, because a sector box keeps its old size.
    TakeRadiusFromSize();
}

void CTestSphereObject::Render(int32_t passKind, int32_t flags)
{
    if (passKind == RENDER_PASS_GAME)
        return;
    CMeshDataPool::DrawWireSphere(GetRadius(), GetEditorColor(), renderMatrix, kWireMeridians,
                                  kWireParallels);
    CBaseObject::Render(passKind, flags);
}

bool CTestSphereObject::IsInsideOwnBox(const CVector3& p)
{
    // Comparing squares avoids a root. With radius 20, the point (12, 16, 0) gives 400, which is
    // not below 400, so it is outside.
    return p.x * p.x + p.y * p.y + p.z * p.z < squaredRadius;
}

float CTestSphereObject::GetOwnBoxInsideFactor(const CVector3& p)
{
    // Also keeps a zero Soft_edge out of the division below.
    if (Soft_edge < kNoSoftEdge)
        return IsInsideOwnBox(p) ? 1.0f : 0.0f;
    const float depth = GetRadius() - std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    // With radius 20 and a soft edge of 5, a point 18 from the centre has depth 2 and gets 0.4;
    // outside, the negative depth clamps to 0.
    return std::clamp(depth / Soft_edge, 0.0f, 1.0f);
}

void CTestSphereObject::Serialize(int32_t phase)
{
    CTestBoxObject::Serialize(phase);
    ChunkSaver& file = gChunkSaver;
    uint8_t record[kRadiusChunkSize] = {};
    PutLeFloat(record + kRadiusOffset, squaredRadius);
    if (!SerializeFixedChunk(file, "ts_1", record, kRadiusChunkSize, "CTestSphereObject") ||
        file.GetMode() != ChunkSaver::MODE_READ)
        return;
    const float stored = GetLeFloat(record + kRadiusOffset);
    // A NaN would make every inside comparison false, so such a value never replaces the current
    // one.
    if (!std::isfinite(stored) || stored < 0.0f)
    {
        ConsolePrint(COLOR_RED, "Error - CTestSphereObject %s: chunk ts_1 holds no squared radius; kept %g\n",
                     Name, double(squaredRadius));
        return;
    }
    squaredRadius = stored;
}
