#include "mesh/geometry/TriangleBoxTree.h"

#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"

#include <algorithm>
#include <cmath>

namespace
{
// Boxes grow by this fraction of their size (and at least this much absolutely) so that a
// triangle lying in a box face is met by every form of the slab test alike.
constexpr float kBoxPadding = 1e-4f;

void PadBox(CBoundingBox& box)
{
    for (int32_t i = 0; i < 3; ++i)
    {
        const float pad = kBoxPadding * (1.0f + std::fabs(box.min[i]) + std::fabs(box.max[i]));
        box.min[i] -= pad;
        box.max[i] += pad;
    }
}
} // namespace

CTriangleBoxTree::CTriangleBoxTree(const CMeshGeometry& geometry)
{
    int32_t start = 0;
    const int32_t total = geometry.GetTriangleCount();
    for (const CMeshMaterial* material = geometry.GetMaterials(); material; material = material->GetNext())
    {
        const int32_t end = std::min(material->endTriangle, total);
        if (material->lightmapShadow)
        {
            for (int32_t t = start; t < end; ++t)
                m_triangles.push_back(t);
        }
        start = std::max(start, end);
    }
    std::vector<CVector3> centres(static_cast<size_t>(total));
    m_triangleBoxes.resize(size_t(total));
    for (const int32_t t : m_triangles)
    {
        float p[9];
        geometry.GetTrianglePositions(t, p);
        CBoundingBox& box = m_triangleBoxes[size_t(t)];
        for (int32_t k = 0; k < 3; ++k)
            box.Expand(p[k * 3], p[k * 3 + 1], p[k * 3 + 2]);
        centres[size_t(t)] = (box.min + box.max) * 0.5f;
    }
    if (!m_triangles.empty())
    {
        m_nodes.reserve(m_triangles.size() / kLeafSize * 2 + 1);
        Build(0, int32_t(m_triangles.size()), centres);
    }
    m_triangleBoxes.clear();
    m_triangleBoxes.shrink_to_fit();
}

int32_t CTriangleBoxTree::Build(int32_t first, int32_t count, const std::vector<CVector3>& centres)
{
    const int32_t index = int32_t(m_nodes.size());
    m_nodes.emplace_back();
    CBoundingBox box;
    CBoundingBox centreBox;
    for (int32_t i = first; i < first + count; ++i)
    {
        const int32_t t = m_triangles[size_t(i)];
        box.Expand(m_triangleBoxes[size_t(t)]);
        centreBox.Expand(centres[size_t(t)]);
    }
    PadBox(box);
    m_nodes[size_t(index)].box = box;
    if (count <= kLeafSize)
    {
        m_nodes[size_t(index)].first = first;
        m_nodes[size_t(index)].count = count;
        return index;
    }
    // Split at the median along the longest axis of the centres.
    const CVector3 size = centreBox.max - centreBox.min;
    const int32_t axis = size.x >= size.y && size.x >= size.z ? 0 : (size.y >= size.z ? 1 : 2);
    const int32_t half = count / 2;
    auto begin = m_triangles.begin() + first;
    std::nth_element(begin, begin + half, begin + count,
                     [&](int32_t a, int32_t b)
                     {
                         return centres[size_t(a)][axis] < centres[size_t(b)][axis] ||
                                (centres[size_t(a)][axis] == centres[size_t(b)][axis] && a < b);
                     });
    const int32_t left = Build(first, half, centres);
    const int32_t right = Build(first + half, count - half, centres);
    m_nodes[size_t(index)].left = left;
    m_nodes[size_t(index)].right = right;
    return index;
}

namespace
{
// Depth-first walk from the root: every leaf whose box, and whose ancestors' boxes, the
// test lets in is appended to hits. The stack holds 128 entries; a deeper tree stops there.
template <typename Enters>
void CollectLeaves(const std::vector<CTriangleBoxTree::Node>& nodes, Enters enters,
                   std::vector<const CTriangleBoxTree::Node*>& hits)
{
    if (nodes.empty())
        return;
    int32_t stack[128];
    int32_t depth = 0;
    stack[depth++] = 0;
    while (depth > 0)
    {
        const CTriangleBoxTree::Node& node = nodes[size_t(stack[--depth])];
        if (!enters(node.box))
            continue;
        if (node.count > 0)
            hits.push_back(&node);
        else if (node.left >= 0 && depth + 2 <= 128)
        {
            stack[depth++] = node.right;
            stack[depth++] = node.left;
        }
    }
}
} // namespace

void CTriangleBoxTree::CollectRayHitsFast(const CVector3& origin, const CVector3& inverseDirection,
                                          float maxT, std::vector<const Node*>& hits) const
{
    CollectLeaves(
        m_nodes,
        [&](const CBoundingBox& box)
        {
            float tNear;
            float tFar;
            return box.IntersectRayFast(origin, inverseDirection, tNear, tFar) && !(tNear > maxT);
        },
        hits);
}

void CTriangleBoxTree::CollectRayHits(const CVector3& origin, const CVector3& direction,
                                      std::vector<const Node*>& hits) const
{
    CollectLeaves(
        m_nodes,
        [&](const CBoundingBox& box)
        {
            float tNear;
            float tFar;
            return box.IntersectRay(origin, direction, tNear, tFar);
        },
        hits);
}

void CTriangleBoxTree::CollectSegmentHits(const CVector3& start, const CVector3& end,
                                          std::vector<const Node*>& hits) const
{
    CollectLeaves(
        m_nodes, [&](const CBoundingBox& box) { return box.IntersectsSegment(start, end); }, hits);
}
