// The hill profile of CSkiJumperData: built from the colliding triangles of the hill's
// mesh, searched by z, and the measurements the scripts take on it (slope angle, distance
// flown, distance left on the in-run, height, sinking depth).
#include "ski/SkiJumperData.h"

#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
// A pair steeper than this (drop over run) is the ski-jump end: the take-off's lip.
constexpr float kSkiJumpEndRatio = 1.7f;
// A drop under this makes the flat start, from the fourth point on.
constexpr float kFlatDrop = 2.0f;
constexpr int32_t kFlatStartFirstPoint = 3;
// A rebuild gives this value to in-run and landing alike, so SetFriction has to be called again
// after each BuildProfile to tell them apart.
constexpr float kPreparedFriction = 0.02f;

// Material kinds that the jumper passes through (no collision).
bool KindCollides(int32_t kind)
{
    return kind != 0 && kind != 3 && kind != 5;
}

// Measured in the y-z plane only: the profile's points come from different places across the hill,
// and their x must not add to a distance.
float Distance2D(const CVector3& a, float y, float z)
{
    const float dy = a.y - y;
    const float dz = a.z - z;
    return std::sqrt(dy * dy + dz * dz);
}

// Collects the first two corners of every colliding triangle, posed and carried to world
// space by the hill's location matrix.
void GatherHillPoints(CMeshObject& hill, CDynArray<CVector3>& points)
{
    CMeshTemplate* meshTemplate = hill.GetMeshTemplate();
    if (meshTemplate == nullptr)
        return;
    CMeshGeometry* geometry = meshTemplate->GetMeshData();
    if (geometry == nullptr || !geometry->RestoreVertexData(meshTemplate->GetMeshFileName().c_str()))
        return;
    const int32_t vertexCount = geometry->GetVertexCount();
    const uint16_t* corners = geometry->GetTriangles();
    if (vertexCount <= 0 || geometry->GetVertices() == nullptr || corners == nullptr)
        return;
    auto posed = std::make_unique<CMeshGeometryVertex[]>(static_cast<size_t>(vertexCount));
    geometry->BuildPosedVertices(posed.get());
    const Matrix& world = hill.locationMatrix;
    const int32_t triangleCount = geometry->GetTriangleCount();
    // A material group stores only where its triangles end; they start where the group before it
    // ended.
    int32_t first = 0;
    for (const CMeshMaterial* group = geometry->GetMaterials(); group != nullptr; group = group->GetNext())
    {
        const int32_t end = std::min(group->endTriangle, triangleCount);
        if (KindCollides(group->obstacle))
        {
            for (int32_t t = first; t < end; ++t)
            {
                for (int32_t corner = 0; corner < 2; ++corner)
                {
                    const uint16_t index = corners[t * 3 + corner];
                    // A damaged geometry may name a vertex it does not have.
                    if (index >= vertexCount)
                        continue;
                    const CMeshGeometryVertex& v = posed[index];
                    points.Append(world.Mult(CVector3(v.x, v.y, v.z)));
                }
            }
        }
        // Groups without collision advance the start too, else the next group would take in their
        // triangles. With ends 10, 30 and 50 and a middle group that is passed through, triangles
        // 0 to 9 and 30 to 49 are gathered. The max keeps the start from moving back.
        first = std::max(first, end);
    }
}
} // namespace

void CSkiJumperData::PreprocessSkiJumpData(CMeshObject* hill)
{
    // Without a hill the old profile stays. A hill that yields no points still reaches
    // BuildProfile, which then leaves the profile empty.
    if (hill == nullptr)
        return;
    CDynArray<CVector3> points;
    GatherHillPoints(*hill, points);
    BuildProfile(points);
}

void CSkiJumperData::BuildProfile(CDynArray<CVector3>& points)
{
    // 0 also means "not found yet" in the loop below. The ski-jump end is not reset: when no pair
    // is steep enough, its earlier value stays. The caller's array is sorted and compacted in
    // place.
    m_flatStart = 0.0f;
    m_segments.RemoveAll();
    m_points.RemoveAll();

    const int32_t count = points.GetCount();
    if (count > 1)
        std::sort(points.begin(), points.end(),
                  [](const CVector3& a, const CVector3& b) { return a.z < b.z; });

    // Each run of points closer than 1 in z to the point kept so far collapses to its
    // highest point, which then stands for the run (its z included).
    int32_t kept = 0;
    // Since kept stays behind j, writing in place loses no unread point. The gap is measured from
    // the point now kept: for z 0, 0.6, 1.2 with heights 2, 1, 0 the points 0 and 1.2 remain, but
    // with heights 1, 2, 0 the second replaces the first and swallows the third. Neighbours end up
    // at least 1 apart, so later divisions by a z difference do not meet zero.
    for (int32_t j = 1; j < count; ++j)
    {
        const float gap = points[j].z - points[kept].z;
        if (gap < 1.0f && gap > -1.0f)
        {
            if (points[j].y > points[kept].y)
                points[kept] = points[j];
            continue;
        }
        points[++kept] = points[j];
    }
    const int32_t pointCount = count > 0 ? kept + 1 : 0;
    if (pointCount == 0)
        return;
    m_points.Reserve(pointCount);
    for (int32_t i = 0; i < pointCount; ++i)
        m_points.Append(points[i]);

    m_segments.Reserve(pointCount);
    bool endFound = false;
    // A single point skips this loop and gets the closing record alone; the measurements treat
    // such a profile as too short.
    for (int32_t j = 0; j + 1 < pointCount; ++j)
    {
        const CVector3& p = m_points[j];
        const CVector3& q = m_points[j + 1];
        const float drop = std::fabs(p.y - q.y);
        // Only the first steep pair counts, and a rise counts like a drop. A height change of 5
        // over a run of 2 gives 2.5 and marks the end; 3 over 2 gives 1.5 and does not.
        if (!endFound && drop / std::fabs(p.z - q.z) > kSkiJumpEndRatio)
        {
            m_skiJumpEnd = p.z;
            endFound = true;
        }
        if (m_flatStart == 0.0f && drop < kFlatDrop && j >= kFlatStartFirstPoint)
            m_flatStart = p.z;
        // Across the hill (x) crossed with the rise: the normal of the extruded plane.
        const CVector3 along = CVector3(q.x + 10.0f - p.x, q.y - p.y, q.z - p.z).normalized();
        HillSegment segment;
        segment.startZ = p.z;
        // The cross product with the x axis leaves (0, along.z, -along.y), so the 10 added in x
        // does not affect the direction. From y 10, z 0 to y 7, z 4 the normal is (0, 0.8, 0.6)
        // and the offset -8. Downhill gives a positive z, which GetRotation turns into a positive
        // angle.
        segment.normal = along.cross(CVector3(1.0f, 0.0f, 0.0f)).normalized();
        segment.planeOffset = -segment.normal.dot(p);
        segment.landing = endFound ? 1 : 0;
        segment.friction = kPreparedFriction;
        m_segments.Append(segment);
    }
    // With this record there are as many records as points, and the last real segment has a
    // successor whose start z marks its end. GetRotation reads index + 1 without a further check
    // because of it.
    HillSegment closing;
    closing.startZ = m_points[pointCount - 1].z;
    closing.landing = m_segments.GetCount() > 0 ? m_segments[m_segments.GetCount() - 1].landing : 0;
    m_segments.Append(closing);
}

void CSkiJumperData::SetFriction(float inRun, float landing)
{
    for (HillSegment& segment : m_segments)
        segment.friction = segment.landing ? landing : inRun;
}

void CSkiJumperData::GetSkiJumpParameters(float& skiJumpEnd, float& flatStart) const
{
    skiJumpEnd = m_skiJumpEnd;
    flatStart = m_flatStart;
}

int32_t CSkiJumperData::FindSegment(float z) const
{
    const int32_t count = m_segments.GetCount();
    if (count < 2)
        return -1;
    // Records up to lo start below z; hi starts at or after z, or is the closing record, which is
    // not compared. With starts 0, 10, 20 and closing 30, z = 10 answers 0, and any z above 20
    // answers 2, even past the hill's end.
    int32_t lo = -1;
    int32_t hi = count - 1;
    while (hi - lo > 1)
    {
        const int32_t mid = (lo + hi) >> 1;
        if (z <= m_segments[mid].startZ)
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

float CSkiJumperData::GetRotation(float z, int32_t index) const
{
    if (m_segments.GetCount() < 2 || index > SegmentCount() - 1)
        return 0.0f;
    if (z == kStoredZ)
        z = m_position.z;
    if (index < 0)
        index = std::max(FindSegment(z), 0);

    const HillSegment& here = m_segments[index];
    const HillSegment& next = m_segments[index + 1];
    // With t = 1 the start normal has no weight and the angle comes from the end normal alone.
    // This holds for segment 0, which has no predecessor, and for segments 1 to 4 after one tilted
    // less than about 26 degrees.
    CVector3 start(0.0f, 0.0f, 0.0f);
    float t = 1.0f;
    if (index > 0 && !(index <= 4 && m_segments[index - 1].normal.y > 0.9f))
    {
        const HillSegment& previous = m_segments[index - 1];
        // The normal at a joint is the mean of both sides, unless one drops by more than about 44
        // degrees: then the other side is used alone, so that a lip does not swing the angle.
        if (here.normal.z > 0.7f)
            start = previous.normal;
        else if (previous.normal.z > 0.7f)
            start = here.normal;
        else
            start = (previous.normal + here.normal).normalized();
        // Runs from 0 at the segment's start to 1 at its end. It is not clamped, so a z outside
        // the segment extrapolates.
        t = (z - here.startZ) / (next.startZ - here.startZ);
    }

    CVector3 end;
    // This also catches the closing record, whose normal is 0, so the last segment ends with its
    // own normal.
    if (next.normal.y < 0.7f)
        end = here.normal;
    else if (here.normal.z > 0.7f)
        end = next.normal;
    else if (next.normal.z > 0.7f)
        end = here.normal;
    else
        end = here.normal + next.normal;
    end.normalize();

    const CVector3 n = (start * (1.0f - t) + end * t).normalized();
    // Rounding can leave n.y slightly above 1, for which acos would answer NaN.
    const float angle = std::acos(std::clamp(n.y, -1.0f, 1.0f)) * kRadiansToDegrees;
    return n.z < 0.0f ? -angle : angle;
}

float CSkiJumperData::GetDistance() const
{
    if (m_segments.GetCount() < 2)
        return 0.0f;
    const int32_t i = std::max(FindSegment(m_position.z), 0);
    float prevY = m_position.y;
    float prevZ = m_position.z;
    float sum = 0.0f;
    // Walks back from the jumper, point by point, while the points lie beyond the ski-jump end.
    // With the end at 100, points at 100, 110 and 120 and the jumper at 125, the sum covers 125 to
    // 120 to 110. Before the end it is 0.
    for (int32_t k = i; k >= 0 && m_points[k].z > m_skiJumpEnd; --k)
    {
        sum += Distance2D(m_points[k], prevY, prevZ);
        prevY = m_points[k].y;
        prevZ = m_points[k].z;
    }
    return sum;
}

float CSkiJumperData::GetDownhillDistance() const
{
    if (m_segments.GetCount() < 2)
        return 0.0f;
    // The -1 for a jumper before the profile needs no clamping here, since the walk starts at i +
    // 1, the next point ahead.
    const int32_t i = FindSegment(m_position.z);
    float prevY = m_position.y;
    float prevZ = m_position.z;
    float sum = 0.0f;
    for (int32_t k = i + 1; k < m_points.GetCount() && m_points[k].z < m_skiJumpEnd; ++k)
    {
        sum += Distance2D(m_points[k], prevY, prevZ);
        prevY = m_points[k].y;
        prevZ = m_points[k].z;
    }
    return sum;
}

float CSkiJumperData::GetHeight() const
{
    if (m_segments.GetCount() < 2)
        return 0.0f;
    const int32_t i = std::max(FindSegment(m_position.z), 0);
    const CVector3& a = m_points[i];
    const CVector3& b = m_points[i + 1];
    // Height is vertical, above the line through a and b, not along the normal. With a at y 20, z
    // 0, b at y 10, z 10 and the jumper at y 19, z 4, the line is at 16 and the answer is 3.
    return m_position.y - (b.y + (b.z - m_position.z) / (b.z - a.z) * (a.y - b.y));
}

float CSkiJumperData::GetCollisionOffset(const CVector3& point) const
{
    if (m_segments.GetCount() < 2)
        return 0.0f;
    // Only the plane under the point's z is tested, not its neighbours. A centre 0.4 above it with
    // radius 1 answers -0.6.
    const HillSegment& segment = m_segments[std::max(FindSegment(point.z), 0)];
    const float depth = segment.normal.dot(point) + segment.planeOffset - m_radius;
    return depth < 0.0f ? depth : 0.0f;
}
