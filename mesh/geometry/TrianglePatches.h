// CTrianglePatches: the lightmap tool side's patches of one geometry: the sets of triangles
// joined through shared edges whose face normals differ by at most an angle (and, when
// asked, that lie in one material run), found by flood fill.
#pragma once

#include <cstdint>
#include <vector>

class CMeshGeometry;

class CTrianglePatches
{
public:
    // Rebuilds when first asked or when a parameter changed (the angle by more than 1e-6);
    // true when it rebuilt. sameMaterialOnly non-zero keeps patches inside material runs.
    bool Build(const CMeshGeometry& geometry, int32_t sameMaterialOnly, float maxAngleDegrees);

    int32_t GetPatchCount() const { return int32_t(m_patchStart.empty() ? 0 : m_patchStart.size() - 1); }
    // -1 for a triangle outside the geometry built over.
    int32_t GetPatchOfTriangle(int32_t triangle) const;
    int32_t GetPatchSize(int32_t patch) const;
    // The triangles of a patch in flood order, the first the lowest index.
    const int32_t* GetPatchTriangles(int32_t patch) const;

private:
    bool m_built = false;
    int32_t m_sameMaterialOnly = 0;
    float m_maxAngleDegrees = 0.0f;
    std::vector<int32_t> m_patchOfTriangle;
    // Patch p holds m_order[m_patchStart[p] .. m_patchStart[p + 1]).
    std::vector<int32_t> m_patchStart;
    std::vector<int32_t> m_order;
};
