// The flat triangle box tree: built as a pointer tree of build nodes (median split along the
// longest box axis, leaves of at most 16 triangles), written into a depth-first node array
// with skip indices, and walked without recursion by the queries.
#include "mesh/geometry/TriangleBoxTree.h"

#include "core/Console.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// Centroids only order triangles for the median split, so the rounding in this factor never
// reaches a box or a query.
constexpr float kOneThird = 0.33333334f;
constexpr uint32_t kLargeTreeEndSkip = 0xffffffffu;

bool IsFinitePoint(const float* p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}
} // namespace

// --- Build nodes ----------------------------------------------------------------------------

CTriangleBoxTreeBuildNode::~CTriangleBoxTreeBuildNode() = default;

// The materials cut the triangle array into consecutive runs, each starting where the previous one
// ended, and only runs with lightmapShadow set are gathered. Source is filled before the tree is
// built, because splitting and box computation read it through triangle numbers.
int32_t CTriangleBoxTreeBuildNode::CollectShadowTriangles(const CMeshGeometry& geometry, Source& source,
                                                          std::unique_ptr<CTriangleBoxTreeBuildNode>& root)
{
    const int32_t total = geometry.GetTriangleCount();
    const uint16_t* corners = geometry.GetTriangles();
    int32_t stride = 0;
    const float* positions = geometry.GetPositionArray(stride);
    // The root is made before the early return, so the caller gets an empty node rather than null
    // even when nothing can be collected.
    root = std::make_unique<CTriangleBoxTreeBuildNode>(source);
    if (total <= 0 || corners == nullptr || positions == nullptr)
        return 0;

    // Both arrays cover the geometry's full triangle count, so a triangle number indexes them
    // directly. The entries of triangles left out keep their defaults and are not read, since only
    // collected numbers enter the tree.
    source.centroids.assign(size_t(total), CVector3());
    source.boxes.assign(size_t(total), CBoundingBox());
    const int32_t vertexCount = geometry.GetVertexCount();
    std::vector<uint32_t> collected;
    int32_t rejected = 0;
    int32_t start = 0;
    for (const CMeshMaterial* material = geometry.GetMaterials(); material; material = material->GetNext())
    {
        // The clamp keeps runs in order and inside the array. With start 40 and total 100, an end
        // of 30 becomes 40 and gives an empty run, while 130 becomes 100, so no triangle is
        // collected twice.
        const int32_t end = std::clamp(material->endTriangle, start, total);
        for (int32_t t = start; material->lightmapShadow && t < end; ++t)
        {
            const uint16_t* c = &corners[size_t(t) * 3];
            if (c[0] >= vertexCount || c[1] >= vertexCount || c[2] >= vertexCount)
            {
                ++rejected;
                continue;
            }
            const float* p[3];
            for (int32_t k = 0; k < 3; ++k)
                p[k] = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(positions) +
                                                      size_t(c[k]) * size_t(stride));
            // A triangle with a non-finite corner can never be hit by a ray; leaving it out
            // keeps the centroid order strict and the boxes valid.
            if (!IsFinitePoint(p[0]) || !IsFinitePoint(p[1]) || !IsFinitePoint(p[2]))
            {
                ++rejected;
                continue;
            }
            CBoundingBox& box = source.boxes[size_t(t)];
            CVector3 sum(0.0f, 0.0f, 0.0f);
            for (int32_t k = 0; k < 3; ++k)
            {
                box.Expand(p[k][0], p[k][1], p[k][2]);
                sum = sum + CVector3(p[k][0], p[k][1], p[k][2]);
            }
            source.centroids[size_t(t)] = sum * kOneThird;
            collected.push_back(uint32_t(t));
        }
        // The start moves on for groups without shadow too, otherwise the next group would take in
        // their triangles.
        start = end;
    }
    if (rejected > 0)
        ConsolePrint(COLOR_YELLOW, "Triangle box tree: %d triangles with invalid corners left out\n",
                     rejected);
    // This call builds the whole tree recursively. Axis -1 means no parent partitioned the list,
    // so a root small enough to be a leaf keeps the geometry's order.
    root->SetTriangles(collected.data(), int32_t(collected.size()), -1);
    return int32_t(collected.size());
}

// The indices are copied because a child is given a pointer into its parent's list, which the
// parent clears once both children exist. SetTriangles and Split call each other until every list
// fits a leaf.
void CTriangleBoxTreeBuildNode::SetTriangles(const uint32_t* triangles, int32_t count, int32_t sortAxis)
{
    m_triangles.assign(triangles, triangles + count);
    // The parent only partitioned its triangles at the median; a leaf gets the order a full
    // sort along the parent's axis would have left.
    if (sortAxis >= 0 && !NeedsSplit())
        SortAlongAxis(sortAxis, false);
    Split();
}

// Must run while the node still holds its triangles. For an inner node the box is all that remains
// of them after Split.
void CTriangleBoxTreeBuildNode::ComputeBox()
{
    m_box.Reset();
    for (const uint32_t t : m_triangles)
        m_box.Expand(m_source.boxes[t]);
}

// Equal centroids compare as not less in both directions, as the standard sorting algorithms
// demand.
bool CTriangleBoxTreeBuildNode::CompareTriangleCentroids(uint32_t a, uint32_t b, int32_t axis) const
{
    return m_source.centroids[a][axis] < m_source.centroids[b][axis];
}

void CTriangleBoxTreeBuildNode::SortAlongAxis(int32_t axis, bool halfOnly)
{
    auto less = [this, axis](uint32_t a, uint32_t b) { return CompareTriangleCentroids(a, b, axis); };
    if (halfOnly)
        std::nth_element(m_triangles.begin(), m_triangles.begin() + ptrdiff_t(m_triangles.size() / 2),
                         m_triangles.end(), less);
    else
        std::sort(m_triangles.begin(), m_triangles.end(), less);
}

// Splits by count, not by position, so the recursion ends even when all centroids coincide. For
// example 17 triangles give 8 and 9, and 40 give 20 and 20, then four leaves of 10.
void CTriangleBoxTreeBuildNode::Split()
{
    ComputeBox();
    if (!NeedsSplit())
        return;
    const CVector3 size = m_box.max - m_box.min;
    // The earlier axis wins at equal extents.
    int32_t axis = 0;
    if (size.y > size[axis])
        axis = 1;
    if (size.z > size[axis])
        axis = 2;
    // Only the partition at the median matters to the children; a full sort per level would
    // cost a factor log n on large meshes.
    SortAlongAxis(axis, true);
    const int32_t count = int32_t(m_triangles.size());
    const int32_t half = count / 2;
    m_left = std::make_unique<CTriangleBoxTreeBuildNode>(m_source);
    m_left->SetTriangles(m_triangles.data(), half, axis);
    m_right = std::make_unique<CTriangleBoxTreeBuildNode>(m_source);
    m_right->SetTriangles(m_triangles.data() + half, count - half, axis);
    // Emptying the list is what marks this node as an inner one: Write stores a run for any node
    // that still has triangles, and Walk reports any node with a run. It has to follow both
    // SetTriangles calls, which read from this list.
    m_triangles.clear();
    m_triangles.shrink_to_fit();
}

// A left child always gets its parent's number plus one, which Walk relies on when it steps into
// an accepted node. With two inner children of two leaves each, the root is 0, the left side 1 to
// 3, the right side 4 to 6, and the answer 7 is the node count.
uint32_t CTriangleBoxTreeBuildNode::Number(uint32_t index)
{
    m_index = index++;
    if (m_left)
        index = m_left->Number(index);
    if (m_right)
        index = m_right->Number(index);
    return index;
}

// Needs the numbers from Number. In the seven-node tree numbered 0 to 6, node 1 skips to 4, leaf 2
// to 3 and leaf 3 to 4, while nodes 0, 4 and 6 carry the end value. The written count is shared by
// the whole recursion, so the leaves' runs follow one another without gaps.
void CTriangleBoxTreeBuildNode::Write(CTriangleBoxTreeNode* nodes, uint32_t* triangles, uint32_t& written,
                                      uint32_t skip) const
{
    CTriangleBoxTreeNode& node = nodes[m_index];
    node.boxMin = m_box.min;
    node.boxMax = m_box.max;
    node.skip = skip;
    if (!m_triangles.empty())
    {
        node.firstTriangle = written;
        // The narrowing loses nothing, as a node that keeps its triangles has at most
        // kMaxLeafTriangles.
        node.triangleCount = uint16_t(m_triangles.size());
        std::copy(m_triangles.begin(), m_triangles.end(), triangles + written);
        written += uint32_t(m_triangles.size());
    }
    // What follows the left subtree is the right sibling; what follows the right subtree is
    // whatever follows this node.
    if (m_left)
        m_left->Write(nodes, triangles, written, m_right ? m_right->m_index : skip);
    if (m_right)
        m_right->Write(nodes, triangles, written, skip);
}

// --- Flat tree -------------------------------------------------------------------------------

CTriangleBoxTree::~CTriangleBoxTree() = default;

// The old tree is dropped first, so an early return leaves an empty tree that queries can walk.
// Pointers gathered in hits from the old nodes become invalid here.
void CTriangleBoxTree::Build(const CMeshGeometry& geometry)
{
    m_nodes.reset();
    m_triangles.reset();
    m_nodeCount = 0;
    m_triangleCount = 0;

    CTriangleBoxTreeBuildNode::Source source;
    std::unique_ptr<CTriangleBoxTreeBuildNode> root;
    const int32_t collected = CTriangleBoxTreeBuildNode::CollectShadowTriangles(geometry, source, root);
    // Without shadow-casting triangles the tree has no nodes at all, so that no query reads
    // a node that was never written.
    if (collected <= 0 || !root->GetBox().IsValid())
        return;
    const uint32_t nodeCount = root->Number(0);
    m_nodes = std::make_unique<CTriangleBoxTreeNode[]>(nodeCount);
    // Each collected triangle ends up in exactly one leaf, so this size is what Write fills.
    m_triangles = std::make_unique<uint32_t[]>(size_t(collected));
    uint32_t written = 0;
    root->Write(m_nodes.get(), m_triangles.get(), written,
                nodeCount <= kEndSkip ? kEndSkip : kLargeTreeEndSkip);
    m_nodeCount = int32_t(nodeCount);
    m_triangleCount = int32_t(written);
}

// Since a rejected node takes its subtree with it, accepts must not reject a box while it would
// accept one inside it. If node 1 of a seven-node tree is rejected, the loop goes from 1 straight
// to 4. The end skip is not below the node count, so it ends the loop, and an empty tree gives 0
// visits.
template <typename Accepts> int32_t CTriangleBoxTree::Walk(CTriangleBoxTreeHits& hits, Accepts accepts) const
{
    const CTriangleBoxTreeNode* nodes = m_nodes.get();
    const uint32_t count = uint32_t(m_nodeCount);
    int32_t visits = 0;
    uint32_t i = 0;
    while (i < count)
    {
        ++visits;
        const CTriangleBoxTreeNode& node = nodes[i];
        if (!accepts(node))
        {
            i = node.skip;
            continue;
        }
        if (node.triangleCount > 0)
            hits.push_back(&node);
        // From an inner node this reaches its left child, from a leaf the node after it.
        ++i;
    }
    return visits;
}

int32_t CTriangleBoxTree::QuerySegment(CTriangleBoxTreeHits& hits, const CVector3& start,
                                       const CVector3& end) const
{
    return Walk(hits, [&](const CTriangleBoxTreeNode& node)
                { return CBoundingBox(node.boxMin, node.boxMax).IntersectsSegment(start, end); });
}

int32_t CTriangleBoxTree::QueryRay(CTriangleBoxTreeHits& hits, const CVector3& origin,
                                   const CVector3& direction) const
{
    return Walk(
        hits,
        [&](const CTriangleBoxTreeNode& node)
        {
            float tNear;
            float tFar;
            // The entry parameter is read only once the box test has succeeded. Without the limit,
            // boxes beyond origin + direction would be reported too.
            return CBoundingBox(node.boxMin, node.boxMax).IntersectRay(origin, direction, tNear, tFar) &&
                   tNear <= 1.0f;
        });
}

// The caller divides once for the whole walk instead of once per node. The limit counts in lengths
// of the original direction vector.
int32_t CTriangleBoxTree::QueryRayInverse(CTriangleBoxTreeHits& hits, const CVector3& origin,
                                          const CVector3& inverseDirection, float limit) const
{
    return Walk(hits,
                [&](const CTriangleBoxTreeNode& node)
                {
                    float tNear;
                    float tFar;
                    return CBoundingBox(node.boxMin, node.boxMax)
                               .IntersectRayFast(origin, inverseDirection, tNear, tFar) &&
                           tNear <= limit;
                });
}

// Takes the corner with the smallest projection on the normal; if even that one is not inside, no
// corner is. With normal (1, 0, 0) through x = 5, a box from 5 to 7 gives 0 and is outside, one
// from 4 to 7 gives -1 and is not. Only the sign counts, so the normal's length is irrelevant.
bool CTriangleBoxTree::IsBoxOutsidePlane(const CVector3& boxMin, const CVector3& boxMax, const Plane& plane)
{
    const CVector3 corner(plane.normal.x < 0.0f ? boxMax.x : boxMin.x,
                          plane.normal.y < 0.0f ? boxMax.y : boxMin.y,
                          plane.normal.z < 0.0f ? boxMax.z : boxMin.z);
    return (corner - plane.point).dot(plane.normal) >= 0.0f;
}

// One plane with the box wholly outside is enough to reject. A box beyond an edge of the volume
// may still cross each plane's inner side and be accepted, so callers must treat the hits as
// candidates.
int32_t CTriangleBoxTree::QueryFrustum(CTriangleBoxTreeHits& hits, const Plane planes[5]) const
{
    return Walk(hits,
                [&](const CTriangleBoxTreeNode& node)
                {
                    for (int32_t p = 0; p < 5; ++p)
                    {
                        if (IsBoxOutsidePlane(node.boxMin, node.boxMax, planes[p]))
                            return false;
                    }
                    return true;
                });
}

int32_t CTriangleBoxTree::QuerySegmentSeparatingAxes(CTriangleBoxTreeHits& hits, const CVector3& midpoint,
                                                     const CVector3& half, const CVector3& absoluteHalf) const
{
    return Walk(hits,
                [&](const CTriangleBoxTreeNode& node)
                {
                    // The box's half sizes give the exact test.
                    const CVector3 extent = (node.boxMax - node.boxMin) * 0.5f;
                    const CVector3 m = midpoint - (node.boxMin + node.boxMax) * 0.5f;
                    // On a box axis the segment reaches absoluteHalf to each side of its midpoint.
                    // A box of half size 1 at the origin and a segment with midpoint x 3 and half
                    // 1.5 are apart, since 3 > 2.5.
                    if (std::fabs(m.x) > extent.x + absoluteHalf.x ||
                        std::fabs(m.y) > extent.y + absoluteHalf.y ||
                        std::fabs(m.z) > extent.z + absoluteHalf.z)
                        return false;
                    if (std::fabs(m.y * half.z - m.z * half.y) >
                        extent.y * absoluteHalf.z + extent.z * absoluteHalf.y)
                        return false;
                    if (std::fabs(m.z * half.x - m.x * half.z) >
                        extent.x * absoluteHalf.z + extent.z * absoluteHalf.x)
                        return false;
                    // The cross products catch diagonal misses that pass the box axes. For half
                    // size 1, midpoint (1.5, 1.5, 0) and half (1, -1, 0), the axis test sees 1.5
                    // against 2, but here 3 > 2 rejects.
                    if (std::fabs(m.x * half.y - m.y * half.x) >
                        extent.x * absoluteHalf.y + extent.y * absoluteHalf.x)
                        return false;
                    return true;
                });
}

// The strict comparisons still accept a flat node box lying inside the query: at z = 2 it meets a
// query from 1 to 3, but not one from 2 to 3, where it only touches.
int32_t CTriangleBoxTree::QueryBox(CTriangleBoxTreeHits& hits, const CBoundingBox& box) const
{
    return Walk(hits,
                [&](const CTriangleBoxTreeNode& node)
                {
                    return node.boxMin.x < box.max.x && node.boxMax.x > box.min.x &&
                           node.boxMin.y < box.max.y && node.boxMax.y > box.min.y &&
                           node.boxMin.z < box.max.z && node.boxMax.z > box.min.z;
                });
}
