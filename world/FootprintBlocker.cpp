// Footprint outlines (upright faces or the hull of a tilted box) and their blocker.
#include "world/FootprintBlocker.h"

#include "core/Matrix.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"

#include <cmath>

namespace
{
// Diamond angle of (dx, dz) in [0, 4), increasing counter-clockwise from +x.
float PseudoAngle(float dx, float dz)
{
    // For (1, 1) the sum is 2 and t is 0.5, so the angle is 0.5; for (-1, -1) it is 2.5.
    // ConvexHull just compares angles, so no trigonometry is needed.
    const float sum = std::fabs(dx) + std::fabs(dz);
    if (sum <= 0.0f)
        return 0.0f;
    const float t = std::fabs(dz) / sum;
    if (dx >= 0.0f && dz >= 0.0f)
        return t;
    if (dx < 0.0f && dz >= 0.0f)
        return 2.0f - t;
    if (dx < 0.0f)
        return 2.0f + t;
    return 4.0f - t;
}
} // namespace

int32_t Footprint::UprightAxis(const Matrix& world)
{
    int32_t axis = 0;
    float best = std::fabs(world.m[0][1]);
    for (int32_t i = 1; i < 3; ++i)
        if (std::fabs(world.m[i][1]) > best)
        {
            best = std::fabs(world.m[i][1]);
            axis = i;
        }
    // For a row of unit length, 0.999 allows a lean of about 2.5 degrees. The rows are not
    // normalised here, so scaling shifts that limit.
    return best > 0.999f ? axis : -1;
}

// Multiplies as a row vector: rows 0 to 2 are the axes, row 3 the translation. origin must be set
// beforehand, as Build does, because x and z are relative to it.
void Footprint::TransformPoint(const Matrix& world, const CVector3& p, float& x, float& z)
{
    const CVector3 w(p.x * world.m[0][0] + p.y * world.m[1][0] + p.z * world.m[2][0] + world.m[3][0],
                     p.x * world.m[0][1] + p.y * world.m[1][1] + p.z * world.m[2][1] + world.m[3][1],
                     p.x * world.m[0][2] + p.y * world.m[1][2] + p.z * world.m[2][2] + world.m[3][2]);
    box.Expand(w);
    x = w.x - origin.x;
    z = w.z - origin.z;
}

// Gathers four face corners or eight box corners, orders them, then centres and grows the outline.
// Both branches leave the points counter-clockwise in (x, z), which IsPointInside relies on.
void Footprint::Build(CBaseObject* object)
{
    const Matrix& world = object->renderMatrix;
    origin = CVector3(world.m[3][0], world.m[3][1], world.m[3][2]);
    box.Reset();
    count = 0;
    CBoundingBox local;
    object->GetMyBoundingBox(local);
    const float lo[3] = {local.min.x, local.min.y, local.min.z};
    const float hi[3] = {local.max.x, local.max.y, local.max.z};

    const int32_t axis = UprightAxis(world);
    if (axis >= 0)
    {
        // The face at the minimum along the upright axis; its four corners in an order
        // that stays counter-clockwise when the object stands on its head.
        const int32_t a = (axis + 1) % 3;
        const int32_t b = (axis + 2) % 3;
        const float as[4] = {lo[a], hi[a], hi[a], lo[a]};
        const float bs[4] = {lo[b], lo[b], hi[b], hi[b]};
        const bool positive = world.m[axis][1] > 0.0f;
        for (int32_t i = 0; i < 4; ++i)
        {
            float c[3];
            c[axis] = lo[axis];
            c[a] = as[i];
            c[b] = bs[i];
            const int32_t slot = positive ? i : 3 - i;
            TransformPoint(world, CVector3(c[0], c[1], c[2]), points[slot][0], points[slot][1]);
        }
        box.min.y = origin.y + lo[axis];
        box.max.y = origin.y + hi[axis];
        count = 4;
        // The corner order above runs counter-clockwise about the upright axis in local
        // space; seen from above it depends on the handedness of the other two axes.
        float area = 0.0f;
        // Twice the signed area: (0, 0), (2, 0), (2, 2), (0, 2) gives 8. A negative sum means
        // clockwise, and swapping corners 0 with 3 and 1 with 2 reverses the order.
        for (int32_t i = 0; i < 4; ++i)
            area += points[i][0] * points[(i + 1) % 4][1] - points[(i + 1) % 4][0] * points[i][1];
        if (area < 0.0f)
            for (int32_t i = 0; i < 2; ++i)
                for (int32_t k = 0; k < 2; ++k)
                    std::swap(points[i][k], points[3 - i][k]);
    }
    else
    {
        // Bits 0, 1 and 2 of i choose low or high on x, y and z, so i = 5 is (hi, lo, hi).
        for (int32_t i = 0; i < 8; ++i)
        {
            const CVector3 c((i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]);
            TransformPoint(world, c, points[i][0], points[i][1]);
        }
        count = 8;
        ConvexHull();
    }
    CentreAndGrow();
}

// Gift wrapping: starts at the lowest point, keeps taking the smallest angle until the highest
// point is reached, then comes down the other side until low is next. Inner points and duplicates
// drop out.
void Footprint::ConvexHull()
{
    if (count <= 3)
        return;
    int32_t low = 0;
    int32_t high = 0;
    for (int32_t i = 1; i < count; ++i)
    {
        const float x = points[i][0];
        const float z = points[i][1];
        // Ties in z take the smaller x at the bottom and the larger x at the top, so level edges
        // are walked in counter-clockwise direction too.
        if (z < points[low][1] || (z == points[low][1] && x < points[low][0]))
            low = i;
        if (z > points[high][1] || (z == points[high][1] && x > points[high][0]))
            high = i;
    }
    // The lowest and highest point are the same just when all points coincide.
    if (low == high)
    {
        points[0][0] = points[low][0];
        points[0][1] = points[low][1];
        count = 1;
        return;
    }
    float hull[kMaxPoints][2];
    int32_t n = 0;
    int32_t current = low;
    bool firstChain = true;
    for (int32_t guard = 0; guard < kMaxPoints; ++guard)
    {
        hull[n][0] = points[current][0];
        hull[n][1] = points[current][1];
        ++n;
        int32_t next = -1;
        float bestAngle = 0.0f;
        float bestDistance = 0.0f;
        for (int32_t i = 0; i < count; ++i)
        {
            if (i == current)
                continue;
            const float dx = points[i][0] - points[current][0];
            const float dz = points[i][1] - points[current][1];
            if (dx == 0.0f && dz == 0.0f)
                continue;
            const float angle = PseudoAngle(dx, dz);
            // The first chain climbs (angles below 2), the second comes back down.
            if (firstChain ? angle >= 2.0f : angle < 2.0f)
                continue;
            const float distance = dx * dx + dz * dz;
            // On equal angles the farther point wins, which skips points in the middle of a
            // straight edge. An exact duplicate does not replace the first index found, so the
            // index comparisons with low and high stay valid.
            if (next < 0 || angle < bestAngle || (angle == bestAngle && distance > bestDistance))
            {
                next = i;
                bestAngle = angle;
                bestDistance = distance;
            }
        }
        if (next < 0 || next == low)
            break;
        current = next;
        if (current == high)
            firstChain = false;
    }
    for (int32_t i = 0; i < n; ++i)
    {
        points[i][0] = hull[i][0];
        points[i][1] = hull[i][1];
    }
    count = n;
}

// Moves origin to the mean of the corners first, so that the growth pushes outwards from the
// middle of the outline. The height of origin stays as it is.
void Footprint::CentreAndGrow()
{
    if (count > 0)
    {
        float mx = 0.0f;
        float mz = 0.0f;
        for (int32_t i = 0; i < count; ++i)
        {
            mx += points[i][0];
            mz += points[i][1];
        }
        mx /= static_cast<float>(count);
        mz /= static_cast<float>(count);
        for (int32_t i = 0; i < count; ++i)
        {
            points[i][0] -= mx;
            points[i][1] -= mz;
        }
        origin.x += mx;
        origin.z += mz;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        const float length = std::sqrt(points[i][0] * points[i][0] + points[i][1] * points[i][1]);
        if (length > 1e-6f)
        {
            // A corner 30 units from the centre is scaled by 40 / 30. A corner on the centre has
            // no direction to grow in and stays put.
            const float scale = (length + kGrowth) / length;
            points[i][0] *= scale;
            points[i][1] *= scale;
        }
    }
    // No corner moves more than kGrowth along x or z, so widening the box by that amount still
    // covers the outline.
    box.min.x -= kGrowth;
    box.max.x += kGrowth;
    box.min.z -= kGrowth;
    box.max.z += kGrowth;
    box.min.y -= 2.0f;
    box.max.y += 2.0f;
}

bool Footprint::IsPointInside(const CVector3& q) const
{
    const float dx = q.x - origin.x;
    const float dz = q.z - origin.z;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t j = (i + 1) % count;
        const float xi = points[i][0];
        const float zi = points[i][1];
        const float xj = points[j][0];
        const float zj = points[j][1];
        // Positive to the left of the edge, which is inside for counter-clockwise points. For the
        // edge (1, -1) to (1, 1) the centre gives 2. The small tolerance keeps points on the
        // outline inside.
        const float side = dx * (zi - zj) - dz * (xi - xj) + (xi * zj - xj * zi);
        if (side < -1e-6f)
            return false;
    }
    return true;
}

bool Footprint::IsConvex() const
{
    for (int32_t i = 2; i <= count; ++i)
    {
        const float* a = points[i - 2];
        const float* b = points[i - 1];
        const float* c = points[i % count];
        const float turn = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        if (turn < -1e-6f)
            return false;
    }
    return true;
}

void CFootprintBlocker::ClearNodes()
{
    // next is read before the node is unlinked, or the rest of the list would be lost. The nodes
    // themselves are not deleted.
    for (FootprintNode* node = m_nodes; node;)
    {
        FootprintNode* next = node->next;
        node->flags &= static_cast<uint8_t>(~0x02u);
        node->next = nullptr;
        node = next;
    }
    m_nodes = nullptr;
    m_flags &= static_cast<uint8_t>(~0x02u);
}

// The flag is cleared before the pathfinder is looked up, so the blocker counts as unmarked even
// when there is no pathfinder.
void CFootprintBlocker::Unmark()
{
    if (!(m_flags & kMarked))
        return;
    m_flags &= static_cast<uint8_t>(~kMarked);
    if (ScenePathfinder())
        ScenePathfinder()->MarkFootprint(*this, false);
}

// Unmark has to come first, while the blocker still holds the footprint that was marked. The
// position and rotation stored here are the baseline for HasMoved.
void CFootprintBlocker::Remark()
{
    Unmark();
    m_footprint = Footprint();
    m_footprint.Build(m_object);
    const Matrix& world = m_object->renderMatrix;
    m_position = CVector3(world.m[3][0], world.m[3][1], world.m[3][2]);
    m_rotation = CVector3(m_object->Rotation.x, m_object->Rotation.y, m_object->Rotation.z);
    m_flags |= kMarked;
    if (ScenePathfinder())
        ScenePathfinder()->MarkFootprint(*this, true);
}

// Repeats the marking with the stored footprint, without rebuilding it from the object.
void CFootprintBlocker::MarkAgain()
{
    if ((m_flags & kMarked) && ScenePathfinder())
        ScenePathfinder()->MarkFootprint(*this, true);
}

bool CFootprintBlocker::HasMoved() const
{
    if (!(m_flags & kMarked))
        return true;
    const Matrix& world = m_object->renderMatrix;
    const float dx = world.m[3][0] - m_position.x;
    const float dy = world.m[3][1] - m_position.y;
    const float dz = world.m[3][2] - m_position.z;
    // Squared distance against 0.2 squared: a move of 0.3 gives 0.09 and counts.
    if (dx * dx + dy * dy + dz * dz > 0.04f)
        return true;
    return std::fabs(m_object->Rotation.x - m_rotation.x) > 10.0f ||
           std::fabs(m_object->Rotation.y - m_rotation.y) > 10.0f ||
           std::fabs(m_object->Rotation.z - m_rotation.z) > 10.0f;
}

CVector3 CFootprintBlocker::GetOutlinePoint(int32_t index) const
{
    // An index outside the outline answers the plain origin, without the 10 units of lift that
    // corners get.
    if (index < 0 || index >= m_footprint.count)
        return m_footprint.origin;
    return CVector3(m_footprint.origin.x + m_footprint.points[index][0], m_footprint.origin.y + 10.0f,
                    m_footprint.origin.z + m_footprint.points[index][1]);
}
