// CTriangleBoxTree: a box hierarchy over the shadow-casting triangles of one mesh geometry,
// kept as one flat array of nodes in depth-first order. Each node holds the index of the
// node after its subtree, so a query is one forward loop that skips rejected subtrees; the
// queries hand back leaves and leave the per-triangle tests to the caller.
#pragma once

#include "core/BoundingBox.h"
#include "core/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

class CMeshGeometry;

struct CTriangleBoxTreeNode
{
    CVector3 boxMin;
    CVector3 boxMax;
    // The node after this node's whole subtree; at least the node count past the last one.
    uint32_t skip = 0;
    // The run [firstTriangle, firstTriangle + triangleCount) of the tree's triangle array;
    // an inner node has no triangles.
    uint32_t firstTriangle = 0;
    uint16_t triangleCount = 0;
};

using CTriangleBoxTreeHits = std::vector<const CTriangleBoxTreeNode*>;

class CTriangleBoxTree
{
public:
    static constexpr int32_t kMaxLeafTriangles = 16;
    // The skip of the root (and of the last subtree on every level) in a tree of at most
    // 0xffff nodes; larger trees use 0xffffffff so that no real node index is mistaken for it.
    static constexpr uint32_t kEndSkip = 0xffff;

    // A plane of a convex volume: a point on it and a normal (not necessarily unit length)
    // pointing out of the volume.
    struct Plane
    {
        CVector3 point;
        CVector3 normal;
    };

    CTriangleBoxTree() = default;
    ~CTriangleBoxTree();
    CTriangleBoxTree(const CTriangleBoxTree&) = delete;
    CTriangleBoxTree& operator=(const CTriangleBoxTree&) = delete;

    // Over the triangles of the material groups with "lightmap-shadow". Replaces what the
    // tree held. A geometry without such triangles gives a tree without nodes.
    void Build(const CMeshGeometry& geometry);

    int32_t GetNodeCount() const { return m_nodeCount; }
    const CTriangleBoxTreeNode* GetNodes() const { return m_nodes.get(); }
    const CTriangleBoxTreeNode& GetNode(int32_t i) const { return m_nodes[size_t(i)]; }
    int32_t GetTriangleCount() const { return m_triangleCount; }
    // Geometry triangle indices, one leaf's run after another.
    const uint32_t* GetTriangles() const { return m_triangles.get(); }

    // Every query appends the matching leaves to hits in node order and never clears it,
    // and answers the number of nodes it looked at.
    // Leaves whose box meets the segment from start to end.
    int32_t QuerySegment(CTriangleBoxTreeHits& hits, const CVector3& start, const CVector3& end) const;
    // Leaves whose box the ray meets with an entry parameter of at most 1, that is on the
    // segment from origin to origin + direction.
    int32_t QueryRay(CTriangleBoxTreeHits& hits, const CVector3& origin, const CVector3& direction) const;
    // As QueryRay from the inverse direction (1/dx, 1/dy, 1/dz), entry parameter at most limit.
    int32_t QueryRayInverse(CTriangleBoxTreeHits& hits, const CVector3& origin,
                            const CVector3& inverseDirection, float limit) const;
    // Leaves whose box is not wholly outside any of the five planes.
    int32_t QueryFrustum(CTriangleBoxTreeHits& hits, const Plane planes[5]) const;
    // Leaves not separated from the segment (midpoint, half vector and its absolute
    // components) by a box axis or by the cross product of the segment with a box axis.
    int32_t QuerySegmentSeparatingAxes(CTriangleBoxTreeHits& hits, const CVector3& midpoint,
                                       const CVector3& half, const CVector3& absoluteHalf) const;
    // Leaves whose box overlaps the box with positive volume; touching is not overlapping.
    int32_t QueryBox(CTriangleBoxTreeHits& hits, const CBoundingBox& box) const;

    // A box is wholly outside a plane when its corner nearest the inside is on or beyond it.
    static bool IsBoxOutsidePlane(const CVector3& boxMin, const CVector3& boxMax, const Plane& plane);

private:
    template <typename Accepts> int32_t Walk(CTriangleBoxTreeHits& hits, Accepts accepts) const;

    std::unique_ptr<CTriangleBoxTreeNode[]> m_nodes;
    std::unique_ptr<uint32_t[]> m_triangles;
    int32_t m_nodeCount = 0;
    int32_t m_triangleCount = 0;
};

// One node of the pointer tree that Build makes and then flattens.
class CTriangleBoxTreeBuildNode
{
public:
    // Per-triangle values shared by every build node of one build.
    struct Source
    {
        std::vector<CVector3> centroids;
        std::vector<CBoundingBox> boxes;
    };

    explicit CTriangleBoxTreeBuildNode(const Source& source) : m_source(source) {}
    virtual ~CTriangleBoxTreeBuildNode();

    // Fills the root from the geometry's shadow-casting triangles (group by group, in
    // increasing order) and builds it; answers the number of triangles collected.
    static int32_t CollectShadowTriangles(const CMeshGeometry& geometry, Source& source,
                                          std::unique_ptr<CTriangleBoxTreeBuildNode>& root);
    // Takes count indices from triangles, sorted along axis when sortAxis >= 0, then builds.
    void SetTriangles(const uint32_t* triangles, int32_t count, int32_t sortAxis);
    void ComputeBox();
    void Split();
    bool NeedsSplit() const { return int32_t(m_triangles.size()) > CTriangleBoxTree::kMaxLeafTriangles; }
    // Orders the triangles by centroid along axis; with halfOnly, only far enough that the
    // first half holds the smaller centroids.
    void SortAlongAxis(int32_t axis, bool halfOnly);
    bool CompareTriangleCentroids(uint32_t a, uint32_t b, int32_t axis) const;

    // Pre-order numbering from index; answers the next free index.
    uint32_t Number(uint32_t index);
    void Write(CTriangleBoxTreeNode* nodes, uint32_t* triangles, uint32_t& written, uint32_t skip) const;

    const CBoundingBox& GetBox() const { return m_box; }

private:
    const Source& m_source;
    CBoundingBox m_box;
    std::vector<uint32_t> m_triangles;
    uint32_t m_index = 0;
    std::unique_ptr<CTriangleBoxTreeBuildNode> m_left;
    std::unique_ptr<CTriangleBoxTreeBuildNode> m_right;
};
