// CTriangleConnectivity: vertex welding by position and normal, flood fill of components
// through welded vertices, and per-triangle neighbour lists found by merging sorted lists.
#include "mesh/geometry/TriangleConnectivity.h"

#include "core/Console.h"
#include "mesh/geometry/MeshGeometry.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace
{
// Vertices weld within this distance of a group's first vertex.
constexpr float kWeldDistanceSquared = 0.0001f;
// Tied to kWeldDistanceSquared: WeldVertices looks just one cell to each side, so a larger weld
// distance needs a wider cell or pairs would be missed.
constexpr float kWeldCell = 0.01f;
// Degrees to radians in single precision, as the threshold has always been computed.

// The weld grid cell of a coordinate. Cells are as wide as the weld distance, so two
// vertices close enough to weld lie in the same or neighbouring cells; far coordinates
// are clamped, which keeps that true. Not-a-number coordinates weld with nothing.
int64_t WeldCell(float coordinate)
{
    // The limit keeps the conversion to an integer defined for huge and infinite coordinates and
    // leaves room for the neighbour offsets of one. Floor, unlike truncation, keeps the cells
    // around zero equally wide: 0.025 falls in cell 2 and -0.005 in cell -1.
    constexpr double kLimit = 1099511627776.0;
    const double cell = std::floor(double(coordinate) / double(kWeldCell));
    return int64_t(std::clamp(cell, -kLimit, kLimit));
}

// Different cells may share a key. That costs time but not correctness, because WeldVertices tests
// the real distance of every candidate and passes over vertices already grouped.
uint64_t WeldCellKey(int64_t x, int64_t y, int64_t z)
{
    uint64_t h = uint64_t(x) * 0x9e3779b97f4a7c15ull;
    h ^= uint64_t(y) * 0xc2b2ae3d27d4eb4full + (h << 6) + (h >> 2);
    h ^= uint64_t(z) * 0x165667b19e3779f9ull + (h << 6) + (h >> 2);
    return h;
}
} // namespace

// A slot at or past the neighbour count means that no triangle lies across the edge; triangle is
// then left as it was.
bool CTriangleNeighbours::GetEdgeNeighbour(int32_t edge, uint32_t& triangle) const
{
    if (edge < 0 || edge > 2 || edgeNeighbours[edge] >= GetCount())
        return false;
    triangle = neighbours[edgeNeighbours[edge]];
    return true;
}

CTriangleConnectivity::CTriangleConnectivity(const CMeshGeometry& geometry) : m_geometry(geometry) {}

CTriangleConnectivity::~CTriangleConnectivity() = default;

// The stored key and angle stay, but Build recomputes anyway, because it trusts them only while
// there are components.
void CTriangleConnectivity::Clear()
{
    m_components.clear();
    m_neighbours.clear();
    m_neighbours.shrink_to_fit();
}

// Null for an index out of range. The pointer is good until the components are cleared, which a
// recomputing Build does first.
const CTriangleComponent* CTriangleConnectivity::GetComponent(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_components.size())
        return nullptr;
    return m_components[size_t(index)].get();
}

const CTriangleNeighbours* CTriangleConnectivity::GetNeighbours(int32_t triangle) const
{
    if (triangle < 0 || size_t(triangle) >= m_neighbours.size())
        return nullptr;
    return &m_neighbours[size_t(triangle)];
}

// Answers whether the data was recomputed, not whether it succeeded: true with empty lists also
// stands for an empty geometry or a failed weld. Such a result has no components, so the next call
// tries again. A changed geometry is noticed only through a different key.
bool CTriangleConnectivity::Build(int32_t key, float angle)
{
    if (!m_components.empty() && key == m_key && std::fabs(angle - m_angle) <= 1e-6f)
        return false;
    Clear();
    m_key = key;
    m_angle = angle;
    const int32_t triangleCount = m_geometry.GetTriangleCount();
    if (m_geometry.GetVertexCount() <= 0 || triangleCount <= 0 || !m_geometry.GetTriangles())
        return true;

    CVertexWeldGroups groups;
    if (!WeldVertices(groups))
        return true;
    // Sized only after welding succeeded, so after a failure GetNeighbours answers null for every
    // triangle.
    m_neighbours.resize(size_t(triangleCount));

    // mark[t] is the index of the component whose list holds t, -1 before.
    std::vector<int32_t> mark(size_t(triangleCount), -1);
    // Each triangle not yet reached opens a component, so components are numbered by their lowest
    // triangle.
    for (uint32_t seed = 0; seed < uint32_t(triangleCount); ++seed)
    {
        if (mark[seed] >= 0)
            continue;
        const int32_t index = int32_t(m_components.size());
        auto component = std::make_unique<CTriangleComponent>();
        std::vector<uint32_t>& list = component->triangles;
        list.push_back(seed);
        mark[seed] = index;
        // The list is the component and the work queue at once: it grows while it is read, which
        // is why it is walked by index. The triangle number is passed by value, as appending may
        // move the list's storage.
        for (size_t next = 0; next < list.size(); ++next)
            CollectVertexNeighbours(groups, list[next], list, mark, index);
        for (const uint32_t triangle : list)
        {
            m_neighbours[triangle].component = index;
            ComputeTriangleNeighbours(groups, triangle);
        }
        m_components.push_back(std::move(component));
    }
    return true;
}

// Fills the groups in three steps: a grid of vertices, one group per unmatched vertex with its
// near matches, then the triangles around each group. Both failure checks come before the groups
// are touched.
bool CTriangleConnectivity::WeldVertices(CVertexWeldGroups& groups) const
{
    const CMeshGeometryVertex* vertices = m_geometry.GetVertices();
    const uint32_t vertexCount = uint32_t(m_geometry.GetVertexCount());
    const uint16_t* corners = m_geometry.GetTriangles();
    const uint32_t triangleCount = uint32_t(m_geometry.GetTriangleCount());
    if (!vertices)
    {
        ConsolePrint(COLOR_RED,
                     "Triangle connectivity: geometry %s has no vertex normals (vertex data released)\n",
                     m_geometry.GetName() ? m_geometry.GetName() : "");
        return false;
    }
    // Checking every corner here lets the later steps index vertexMap with corners unchecked.
    for (size_t i = 0; i < size_t(triangleCount) * 3; ++i)
    {
        if (corners[i] >= vertexCount)
        {
            ConsolePrint(COLOR_RED, "Triangle connectivity: geometry %s: triangle %u uses vertex %u of %u\n",
                         m_geometry.GetName() ? m_geometry.GetName() : "", uint32_t(i / 3),
                         uint32_t(corners[i]), vertexCount);
            return false;
        }
    }

    // Normals are compared by dot product, which is the cosine of their angle when they have unit
    // length; 60 degrees gives a threshold of about 0.5. Build has to store the angle before it
    // calls this.
    const float threshold = std::cos(m_angle * kDegreesToRadians);
    constexpr uint32_t kNoGroup = UINT32_MAX;
    groups.firstVertices.clear();
    groups.vertexMap.assign(vertexCount, kNoGroup);

    // Each vertex is only compared with the first vertex of a group, as a walk over all
    // later vertices would; the grid only narrows that walk to the vertices near enough.
    std::unordered_map<uint64_t, std::vector<uint32_t>> grid;
    grid.reserve(vertexCount);
    std::vector<int64_t> cells(size_t(vertexCount) * 3);
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        const CMeshGeometryVertex& p = vertices[v];
        if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z))
            continue;
        int64_t* cell = &cells[size_t(v) * 3];
        cell[0] = WeldCell(p.x);
        cell[1] = WeldCell(p.y);
        cell[2] = WeldCell(p.z);
        grid[WeldCellKey(cell[0], cell[1], cell[2])].push_back(v);
    }
    // The lowest vertex without a group opens one, and welding does not chain. With equal normals
    // and x at 0, 0.008 and 0.016, the second joins the first, but the third opens its own group,
    // since it is compared with 0 and not with 0.008.
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        if (groups.vertexMap[i] != kNoGroup)
            continue;
        const uint32_t group = groups.GetGroupCount();
        groups.firstVertices.push_back(i);
        groups.vertexMap[i] = group;
        const CMeshGeometryVertex& a = vertices[i];
        // The group is opened before this test, so a not-a-number vertex keeps one of its own and
        // no entry of vertexMap stays at kNoGroup.
        if (std::isnan(a.x) || std::isnan(a.y) || std::isnan(a.z))
            continue;
        const int64_t* cell = &cells[size_t(i) * 3];
        for (int64_t dz = -1; dz <= 1; ++dz)
        {
            for (int64_t dy = -1; dy <= 1; ++dy)
            {
                for (int64_t dx = -1; dx <= 1; ++dx)
                {
                    const auto found = grid.find(WeldCellKey(cell[0] + dx, cell[1] + dy, cell[2] + dz));
                    if (found == grid.end())
                        continue;
                    for (const uint32_t j : found->second)
                    {
                        // Vertices up to i already have their groups. The second test also handles
                        // a bucket met twice through equal keys.
                        if (j <= i || groups.vertexMap[j] != kNoGroup)
                            continue;
                        const CMeshGeometryVertex& b = vertices[j];
                        const float ex = a.x - b.x;
                        const float ey = a.y - b.y;
                        const float ez = a.z - b.z;
                        const float distanceSquared = ex * ex + ey * ey + ez * ez;
                        const float dot = a.nx * b.nx + a.ny * b.ny + a.nz * b.nz;
                        if (distanceSquared <= kWeldDistanceSquared && dot >= threshold)
                            groups.vertexMap[j] = group;
                    }
                }
            }
        }
    }

    // Triangles come in ascending order, so appending keeps every list sorted.
    groups.triangleLists.assign(groups.GetGroupCount(), {});
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        for (int32_t k = 0; k < 3; ++k)
            groups.triangleLists[groups.vertexMap[corners[size_t(t) * 3 + size_t(k)]]].push_back(t);
    }
    return true;
}

// Appends the triangles that share a welded vertex with this one, so touching at a single corner
// is enough to join a component. Marking before appending lets each triangle enter the list once,
// however many corners lead to it.
void CTriangleConnectivity::CollectVertexNeighbours(const CVertexWeldGroups& groups, uint32_t triangle,
                                                    std::vector<uint32_t>& list, std::vector<int32_t>& mark,
                                                    int32_t tag) const
{
    const uint16_t* corners = m_geometry.GetTriangles() + size_t(triangle) * 3;
    for (int32_t k = 0; k < 3; ++k)
    {
        for (const uint32_t other : groups.triangleLists[groups.vertexMap[corners[k]]])
        {
            if (mark[other] == tag)
                continue;
            mark[other] = tag;
            list.push_back(other);
        }
    }
}

// Both inputs must be ascending, and out must be neither of them, because it is cleared first. A
// value found in both is written once: 1, 4, 7 and 4, 9 give 1, 4, 7, 9.
void CTriangleConnectivity::MergeSortedIndices(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                               std::vector<uint32_t>& out)
{
    out.clear();
    out.reserve(a.size() + b.size());
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size())
    {
        if (a[i] < b[j])
            out.push_back(a[i++]);
        else if (b[j] < a[i])
            out.push_back(b[j++]);
        else
        {
            out.push_back(a[i]);
            ++i;
            ++j;
        }
    }
    out.insert(out.end(), a.begin() + std::ptrdiff_t(i), a.end());
    out.insert(out.end(), b.begin() + std::ptrdiff_t(j), b.end());
}

// Answers the lowest common triangle other than exclude, so where three or more meet at an edge
// only one is found. Lists 2, 5, 8 and 5, 8 with 5 excluded give 8. Without a match, shared is not
// written.
bool CTriangleConnectivity::FindSharedTriangle(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                               uint32_t exclude, uint32_t& shared)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size())
    {
        if (a[i] < b[j])
            ++i;
        else if (b[j] < a[i])
            ++j;
        else if (a[i] == exclude)
        {
            ++i;
            ++j;
        }
        else
        {
            shared = a[i];
            return true;
        }
    }
    return false;
}

// A triangle across an edge is one that appears in the lists of both end corners; the neighbour
// list is the union of all three. Both searches need the ascending order that WeldVertices gives
// the lists.
void CTriangleConnectivity::ComputeTriangleNeighbours(const CVertexWeldGroups& groups, uint32_t triangle)
{
    const uint16_t* corners = m_geometry.GetTriangles() + size_t(triangle) * 3;
    const std::vector<uint32_t>* lists[3];
    for (int32_t k = 0; k < 3; ++k)
        lists[k] = &groups.triangleLists[groups.vertexMap[corners[k]]];

    // Edges (0, 1), (1, 2), (0, 2) in this order.
    static constexpr int32_t kEdgeCorners[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    bool hasEdge[3];
    uint32_t across[3] = {0, 0, 0};
    for (int32_t e = 0; e < 3; ++e)
        hasEdge[e] =
            FindSharedTriangle(*lists[kEdgeCorners[e][0]], *lists[kEdgeCorners[e][1]], triangle, across[e]);

    CTriangleNeighbours& record = m_neighbours[triangle];
    std::vector<uint32_t> pair;
    MergeSortedIndices(*lists[0], *lists[1], pair);
    MergeSortedIndices(pair, *lists[2], record.neighbours);
    // The triangle is in its own corners' lists, so the merge brings it in. It has to go before
    // the edge slots are computed, since removing it shifts the later positions.
    const auto self = std::find(record.neighbours.begin(), record.neighbours.end(), triangle);
    if (self != record.neighbours.end())
        record.neighbours.erase(self);
    record.neighbours.shrink_to_fit();

    if (record.neighbours.empty())
    {
        // With no neighbours the count is 0, so slot 0 already reads as no neighbour in
        // GetEdgeNeighbour.
        std::fill(record.edgeNeighbours, record.edgeNeighbours + 3, 0u);
        return;
    }
    for (int32_t e = 0; e < 3; ++e)
    {
        // The count itself marks an edge without a neighbour. For neighbours 3, 7, 9, an edge
        // shared with 7 gets slot 1 and an open edge keeps 3.
        record.edgeNeighbours[e] = record.GetCount();
        if (!hasEdge[e])
            continue;
        const auto at = std::lower_bound(record.neighbours.begin(), record.neighbours.end(), across[e]);
        if (at != record.neighbours.end() && *at == across[e])
            record.edgeNeighbours[e] = uint32_t(at - record.neighbours.begin());
    }
}
