// CXSIMesh: the mesh a dotXSI model holds: its base shape (positions, normals, UV sets), its
// clusters of triangles with their materials and flags, its shape animation, and the merged
// vertices and triangles built from them. CXSIShape and CXSICluster are its parts.
#pragma once

#include "core/Matrix.h"
#include "mesh/geometry/MeshRecords.h"
#include "mesh/xsi/XSICurves.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CXSIScene;
class CXSITokenizer;

// One UV set of a shape: its name (empty when none) and its coordinate pairs.
struct XSIUVSet
{
    std::string name;
    std::vector<float> values;
};

class CXSIShape
{
public:
    static constexpr int32_t kUVSets = 256;

    // Reads a shape, the tokens standing after "SI_Shape".
    bool Read(CXSITokenizer& tokens);
    int32_t GetPositionCount() const { return int32_t(positions.size()); }

    std::string name;
    // x, y, z and 1.
    std::vector<Vector> positions;
    // Three floats each.
    std::vector<float> normals;
    // Slot n holds UV set n.
    std::vector<XSIUVSet> uvSets = std::vector<XSIUVSet>(size_t(kUVSets));
    // The UV set named "lightmap" (any case), -1 none.
    int32_t lightmapSet = -1;
};

class CXSICluster
{
public:
    // Read a cluster, the tokens standing after "SI_TriangleList" or "SI_PolygonList".
    bool ReadTriangleList(CXSITokenizer& tokens);
    bool ReadPolygonList(CXSITokenizer& tokens);
    void SetFlagsFromName(const char* name);

    int32_t triangleCount = 0;
    std::string materialName;
    // Bit 7: mirrored normal map; bits 0 to 6: material code, 0 none.
    uint8_t flags = 0;
    // Three per triangle.
    std::vector<int32_t> positionIndices;
    // Three per triangle; empty when the cluster has none.
    std::vector<int32_t> normalIndices;
    // Slot n indexes UV set n; empty slots have none.
    std::vector<std::vector<int32_t>> uvIndices =
        std::vector<std::vector<int32_t>>(size_t(CXSIShape::kUVSets));
    // The cluster's data cannot be used (a polygon of fewer than three corners, an index
    // outside its array); its mesh leaves it out.
    bool refused = false;

private:
    bool ReadIndexLists(CXSITokenizer& tokens, const std::string& elements,
                        const std::vector<int32_t>* corners);
};

class CXSIMesh
{
public:
    CXSIMesh() = default;
    CXSIMesh(const CXSIMesh&) = delete;
    CXSIMesh& operator=(const CXSIMesh&) = delete;

    // Reads a mesh, the tokens standing after "SI_Mesh". Clusters whose indices lie outside
    // the shape's arrays are left out with a logged line. False when the file ends inside.
    bool Read(CXSITokenizer& tokens);
    // Positions times the matrix (four components), normals times its upper 3x3 part.
    void Transform(const Matrix& matrix);
    // The cluster order, the merged vertices and triangles, and the key shapes' positions
    // per merged vertex.
    void BuildVertices(const CXSIScene& scene);

    int32_t GetVertexCount() const { return int32_t(vertices.size()); }
    const CMeshVertex* GetVertices() const { return vertices.data(); }
    int32_t GetTriangleCount() const { return int32_t(triangleFlags.size()); }
    // Three merged vertex indices per triangle.
    const int32_t* GetTriangles() const { return triangles.data(); }
    // The shape position merged vertex i was made from, -1 for an index outside.
    int32_t GetSourcePosition(int32_t i) const
    {
        return i >= 0 && i < int32_t(sourcePositions.size()) ? sourcePositions[size_t(i)] : -1;
    }

    std::string name;
    CXSIShape shape;
    std::vector<std::unique_ptr<CXSICluster>> clusters;
    CXSIShapeAnimation shapeAnimation;
    std::vector<int32_t> clusterOrder;
    std::vector<CMeshVertex> vertices;
    // Per triangle, its cluster's flags.
    std::vector<uint8_t> triangleFlags;
    // Three per triangle.
    std::vector<int32_t> triangles;
    // Per merged vertex, the shape position and normal it came from.
    std::vector<int32_t> sourcePositions;
    std::vector<int32_t> sourceNormals;
    // Some envelope deforms this mesh.
    bool enveloped = false;
};

// The cluster order: 0 when the first cluster's material has no texture, 1 when only the
// second's has none, else the byte-order comparison of the texture file names (-1, 0, 1).
int32_t CompareClusterTextures(const CXSICluster& a, const CXSICluster& b, const CXSIScene& scene);
