// The small records of mesh geometry: the 32-byte vertex of the geometry and its cache,
// the 48-byte exchange vertex of the importers and the optimiser, the collision box and
// the placement of the cache, and the per-bone influence list the importer hands over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CMeshGeometryVertex
{
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

static_assert(sizeof(CMeshGeometryVertex) == 32, "the cache stores vertices as 32-byte records");

struct CMeshVertex
{
    // Texture coordinates 0, normal (0, 0, 1), source index -1; position, w and lightmap
    // coordinates left unset.
    CMeshVertex() : u(0.0f), v(0.0f), nx(0.0f), ny(0.0f), nz(1.0f), sourceIndex(-1) {}

    // The attributes a vertex takes from its source: the second coordinate pair, the
    // normal, one unused word and the source index.
    struct Attributes
    {
        float u, v;
        float nx, ny, nz;
        int32_t unused;
        int32_t sourceIndex;
    };

    // The same vertex for the mesh builder: position x, y, z, both coordinate pairs and
    // the normal compare exactly as floats (so 0 equals -0 and NaN equals nothing); w
    // and the source index are not part of a vertex's identity.
    bool Equals(const CMeshVertex& other) const
    {
        return x == other.x && y == other.y && z == other.z && lu == other.lu && lv == other.lv &&
               u == other.u && v == other.v && nx == other.nx && ny == other.ny && nz == other.nz;
    }
    void SetAttributes(const Attributes& source)
    {
        u = source.u;
        v = source.v;
        nx = source.nx;
        ny = source.ny;
        nz = source.nz;
        sourceIndex = source.sourceIndex;
    }
    // The four floats at the source index of a position array (four floats per entry);
    // the caller keeps the index inside the array.
    void TakePosition(const float* positions)
    {
        const float* p = positions + size_t(sourceIndex) * 4;
        x = p[0];
        y = p[1];
        z = p[2];
        w = p[3];
    }
    void GetPosition(float out[4]) const
    {
        out[0] = x;
        out[1] = y;
        out[2] = z;
        out[3] = w;
    }

    float x, y, z, w;
    float lu, lv;
    float u, v;
    float nx, ny, nz;
    int32_t sourceIndex;
};

static_assert(sizeof(CMeshVertex) == 48, "importers exchange 48-byte vertices");

// The first 64 bytes are what the mesh cache stores for each box.
struct CMeshCollisionBox
{
    // 1 "WALLBIG", 2 "WALLSMALL", 3 "COLIDEBOX".
    int16_t kind = 0;
    // -1 when none.
    int16_t environmentMaterial = -1;
    float rotation[9] = {};
    float centre[3] = {};
    float halfExtents[3] = {};
    CMeshCollisionBox* next = nullptr;
};

// Maps one merged object's own lightmap coordinates into the merged geometry's lightmap.
struct CMeshPlacement
{
    uint32_t objectNumber = 0;
    float matrix[16] = {};
};

static_assert(sizeof(CMeshPlacement) == 68, "the cache stores placements as 68-byte records");

struct BoneInfluence
{
    int32_t vertex;
    float weight;
};

// The vertices one skin bone moves, as the importer found them; one list per skin bone,
// in the order of the bones' palette indices.
class CBoneInfluenceList
{
public:
    int32_t GetCount() const { return int32_t(influences.size()); }

    std::vector<BoneInfluence> influences;
};
