// CTriangleBoxTree: a box hierarchy over the shadow-casting triangles of one mesh geometry.
// Leaves hold short ranges of the tree's triangle list; queries collect the leaves whose
// boxes a ray or segment meets, nearest subtree first.
#pragma once

#include "core/BoundingBox.h"
#include "core/Vector.h"

#include <cstdint>
#include <vector>

class CMeshGeometry;

class CTriangleBoxTree
{
public:
    static constexpr int32_t kLeafSize = 8;

    struct Node
    {
        CBoundingBox box;
        // Leaves: the range [first, first + count) of GetTriangles(); inner nodes: count 0 and
        // the indices of their two children.
        int32_t first = 0;
        int32_t count = 0;
        int32_t left = -1;
        int32_t right = -1;
    };

    // Over the triangles of the materials with lightmap shadow.
    explicit CTriangleBoxTree(const CMeshGeometry& geometry);

    int32_t GetNodeCount() const { return int32_t(m_nodes.size()); }
    const Node& GetNode(int32_t i) const { return m_nodes[size_t(i)]; }
    // Triangle indices of the geometry, grouped by leaf.
    const int32_t* GetTriangles() const { return m_triangles.data(); }

    // The leaves met by the ray origin + t direction, t in [0, maxT], from the inverse direction.
    void CollectRayHitsFast(const CVector3& origin, const CVector3& inverseDirection, float maxT,
                            std::vector<const Node*>& hits) const;
    // The leaves met by the ray (any t >= 0).
    void CollectRayHits(const CVector3& origin, const CVector3& direction,
                        std::vector<const Node*>& hits) const;
    // The leaves met by the segment from start to end.
    void CollectSegmentHits(const CVector3& start, const CVector3& end, std::vector<const Node*>& hits) const;

private:
    int32_t Build(int32_t first, int32_t count, const std::vector<CVector3>& centres);

    std::vector<Node> m_nodes;
    std::vector<int32_t> m_triangles;
    std::vector<CBoundingBox> m_triangleBoxes;
};
