// CTrianglePatches: flood fill over the triangles of a geometry through shared edges.
#include "mesh/geometry/TrianglePatches.h"

#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace
{
// Splits a geometry's triangles into patches by flood fill across shared edges. Build gives each
// triangle a face normal and a material run number, maps each edge, whatever its direction, to the
// triangles using it, then grows a patch from every triangle that has none yet. The result is
// three arrays rewritten together: the patch of each triangle, the triangles in flood order, and
// where each patch starts in that order. The getters only read these arrays, so before a build
// they answer -1, 0 or null.
uint32_t EdgeKey(uint16_t a, uint16_t b)
{
    return a < b ? (uint32_t(a) << 16) | b : (uint32_t(b) << 16) | a;
}

// The unit face normal; zero for a degenerate triangle.
void FaceNormal(const CMeshGeometry& geometry, int32_t triangle, float out[3])
{
    float p[9];
    geometry.GetTrianglePositions(triangle, p);
    const float e1[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
    const float e2[3] = {p[6] - p[0], p[7] - p[1], p[8] - p[2]};
    out[0] = e1[1] * e2[2] - e1[2] * e2[1];
    out[1] = e1[2] * e2[0] - e1[0] * e2[2];
    out[2] = e1[0] * e2[1] - e1[1] * e2[0];
    const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    for (int32_t k = 0; k < 3; ++k)
        out[k] = length > 0.0f ? out[k] / length : 0.0f;
}
} // namespace

bool CTrianglePatches::Build(const CMeshGeometry& geometry, int32_t sameMaterialOnly, float maxAngleDegrees)
{
    // Only the two parameters are compared, so a call with another geometry and the same
    // parameters keeps the patches already built.
    if (m_built && m_sameMaterialOnly == sameMaterialOnly &&
        std::fabs(m_maxAngleDegrees - maxAngleDegrees) <= 1e-6f)
        return false;
    m_built = true;
    m_sameMaterialOnly = sameMaterialOnly;
    m_maxAngleDegrees = maxAngleDegrees;

    const int32_t count = geometry.GetTriangles() ? geometry.GetTriangleCount() : 0;
    const uint16_t* triangles = geometry.GetTriangles();
    m_patchOfTriangle.assign(size_t(count), -1);
    // Starts hold one entry more than there are patches, so an empty geometry leaves the single 0
    // and a patch count of 0.
    m_patchStart.assign(1, 0);
    m_order.clear();
    m_order.reserve(size_t(count));

    std::vector<float> normals(size_t(count) * 3);
    std::vector<int32_t> run(size_t(count), 0);
    int32_t runIndex = 0;
    int32_t start = 0;
    for (const CMeshMaterial* material = geometry.GetMaterials(); material; material = material->GetNext())
    {
        // The clamp keeps runs ascending and inside the triangle list. With 10 triangles and ends
        // 4 and 7, the runs are 0-3, 4-6 and, from the fill after the loop, 7-9.
        const int32_t end = std::clamp(material->endTriangle, start, count);
        std::fill(run.begin() + start, run.begin() + end, runIndex++);
        start = end;
    }
    std::fill(run.begin() + start, run.end(), runIndex);
    std::unordered_map<uint32_t, std::vector<int32_t>> byEdge;
    byEdge.reserve(size_t(count) * 2);
    for (int32_t t = 0; t < count; ++t)
    {
        FaceNormal(geometry, t, &normals[size_t(t) * 3]);
        // The smaller vertex index goes into the high half of the key, so edges (7, 3) and (3, 7)
        // both give 196615 and meet in one list.
        for (int32_t k = 0; k < 3; ++k)
            byEdge[EdgeKey(triangles[t * 3 + k], triangles[t * 3 + (k + 1) % 3])].push_back(t);
    }

    const float minCosine = std::cos(maxAngleDegrees * 3.14159265358979f / 180.0f);
    // Compares two adjacent triangles, not a triangle with the seed, so a gently curved surface
    // can become one patch although its ends differ by more than the angle. A degenerate triangle
    // has a zero normal and a dot product of 0, so at 30 degrees (cosine 0.866) it joins nothing.
    auto joins = [&](int32_t a, int32_t b)
    {
        if (sameMaterialOnly && run[size_t(a)] != run[size_t(b)])
            return false;
        const float* na = &normals[size_t(a) * 3];
        const float* nb = &normals[size_t(b) * 3];
        return na[0] * nb[0] + na[1] * nb[1] + na[2] * nb[2] >= minCosine - 1e-6f;
    };
    for (int32_t seed = 0; seed < count; ++seed)
    {
        if (m_patchOfTriangle[size_t(seed)] >= 0)
            continue;
        const int32_t patch = GetPatchCount();
        size_t next = m_order.size();
        m_order.push_back(seed);
        m_patchOfTriangle[size_t(seed)] = patch;
        while (next < m_order.size())
        {
            const int32_t t = m_order[next++];
            for (int32_t k = 0; k < 3; ++k)
            {
                for (int32_t other : byEdge[EdgeKey(triangles[t * 3 + k], triangles[t * 3 + (k + 1) % 3])])
                {
                    if (m_patchOfTriangle[size_t(other)] >= 0 || !joins(t, other))
                        continue;
                    // Marked when queued rather than when visited, so a triangle reached over
                    // several edges enters the order once.
                    m_patchOfTriangle[size_t(other)] = patch;
                    m_order.push_back(other);
                }
            }
        }
        m_patchStart.push_back(int32_t(m_order.size()));
    }
    return true;
}

int32_t CTrianglePatches::GetPatchOfTriangle(int32_t triangle) const
{
    if (triangle < 0 || size_t(triangle) >= m_patchOfTriangle.size())
        return -1;
    return m_patchOfTriangle[size_t(triangle)];
}

int32_t CTrianglePatches::GetPatchSize(int32_t patch) const
{
    if (patch < 0 || patch >= GetPatchCount())
        return 0;
    // With starts 0, 3, 5, patch 1 has 5 - 3 = 2 triangles.
    return m_patchStart[size_t(patch) + 1] - m_patchStart[size_t(patch)];
}

const int32_t* CTrianglePatches::GetPatchTriangles(int32_t patch) const
{
    if (patch < 0 || patch >= GetPatchCount())
        return nullptr;
    return m_order.data() + m_patchStart[size_t(patch)];
}
