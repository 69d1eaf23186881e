// COptimizedModel: what the static-model optimiser hands over for one merged model: its
// name, its 48-byte vertices, its triangles as index triples, and its material runs, each
// a triangle count and an index into the dotXSI scene's material library.
#pragma once

#include "mesh/geometry/MeshRecords.h"

#include <cstdint>
#include <string>
#include <vector>

struct OptimizedMaterialRun
{
    int32_t triangleCount = 0;
    int32_t material = 0;
};

class COptimizedModel
{
public:
    int32_t GetVertexCount() const { return int32_t(vertices.size()); }
    int32_t GetTriangleCount() const { return int32_t(triangles.size() / 3); }

    // May begin with "MSH-".
    std::string name;
    std::vector<CMeshVertex> vertices;
    // Three indices per triangle.
    std::vector<int32_t> triangles;
    std::vector<OptimizedMaterialRun> runs;
};
