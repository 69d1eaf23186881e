// CTriangleConnectivity: for one smoothing angle, which vertices of a geometry count as one
// (welded by position and normal), which triangles hang together through welded vertices
// (components), and per triangle the triangles sharing a welded vertex with it and the one
// across each edge. The object lightmap blur spreads texels across triangle borders with it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CMeshGeometry;

// The triangles of one component in the order the flood fill reached them.
class CTriangleComponent
{
public:
    uint32_t GetCount() const { return uint32_t(triangles.size()); }

    std::vector<uint32_t> triangles;
};

// Indices are 32-bit: a geometry may hold more than 65,535 triangles.
struct CTriangleNeighbours
{
    // The index of the triangle's component in the components list.
    int32_t component = 0;
    // Ascending: the triangles sharing a welded vertex with this one.
    std::vector<uint32_t> neighbours;
    // For the edges (corner 0, 1), (1, 2) and (0, 2): the position in neighbours of the
    // triangle across it, or GetCount() when none.
    uint32_t edgeNeighbours[3] = {0, 0, 0};

    uint32_t GetCount() const { return uint32_t(neighbours.size()); }
    // The triangle across that edge (0-2); false when the edge has none.
    bool GetEdgeNeighbour(int32_t edge, uint32_t& triangle) const;
};

// The weld groups of one build: made and freed inside it.
struct CVertexWeldGroups
{
    std::vector<uint32_t> firstVertices;
    // The group of each vertex.
    std::vector<uint32_t> vertexMap;
    // Per group, ascending, the triangles with a corner in it (a triangle with two corners
    // in one group is listed twice).
    std::vector<std::vector<uint32_t>> triangleLists;

    uint32_t GetGroupCount() const { return uint32_t(firstVertices.size()); }
};

class CTriangleConnectivity
{
public:
    // Empty: key 0, angle -1.
    explicit CTriangleConnectivity(const CMeshGeometry& geometry);
    ~CTriangleConnectivity();
    CTriangleConnectivity(const CTriangleConnectivity&) = delete;
    CTriangleConnectivity& operator=(const CTriangleConnectivity&) = delete;

    // Builds for the key and the smoothing angle in degrees, or keeps the previous build
    // when it has components, the same key and an angle within 1e-6; true when it built.
    // A geometry without vertices, normals or triangles (or with a corner past its
    // vertices, logged) leaves the connectivity empty, and an empty one builds again on
    // every request.
    bool Build(int32_t key, float angle);

    const CMeshGeometry& GetGeometry() const { return m_geometry; }
    int32_t GetKey() const { return m_key; }
    float GetAngle() const { return m_angle; }
    int32_t GetComponentCount() const { return int32_t(m_components.size()); }
    // Null outside the list.
    const CTriangleComponent* GetComponent(int32_t index) const;
    // Null for a triangle out of range or before a build.
    const CTriangleNeighbours* GetNeighbours(int32_t triangle) const;

    // The ascending union of two ascending lists: an index in both is taken once, repeats
    // within one list stay.
    static void MergeSortedIndices(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                   std::vector<uint32_t>& out);
    // The first index in both ascending lists that is not exclude; false when none.
    static bool FindSharedTriangle(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                   uint32_t exclude, uint32_t& shared);

private:
    void Clear();
    // Groups vertices within 0.01 of a group's first vertex whose normals are within the
    // angle of its normal, and lists each group's triangles. False when the geometry
    // cannot give positions and normals.
    bool WeldVertices(CVertexWeldGroups& groups) const;
    // Appends to list every triangle with a corner in a group of triangle's corners that
    // the list does not hold yet (mark holds the list's tag for the triangles it holds).
    void CollectVertexNeighbours(const CVertexWeldGroups& groups, uint32_t triangle,
                                 std::vector<uint32_t>& list, std::vector<int32_t>& mark, int32_t tag) const;
    void ComputeTriangleNeighbours(const CVertexWeldGroups& groups, uint32_t triangle);

    const CMeshGeometry& m_geometry;
    int32_t m_key = 0;
    float m_angle = -1.0f;
    std::vector<std::unique_ptr<CTriangleComponent>> m_components;
    std::vector<CTriangleNeighbours> m_neighbours;
};
