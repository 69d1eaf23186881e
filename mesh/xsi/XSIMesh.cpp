// CXSIMesh, CXSIShape and CXSICluster: reading a dotXSI mesh (shape streams, triangle and
// polygon clusters, cluster flags), merging its corners into vertices and triangles, the
// mesh preparation over the model tree and the scene's vertex and triangle results.
#include "mesh/xsi/XSIMesh.h"

#include "core/AsciiCase.h"
#include "core/Console.h"
#include "files/EnvironmentMaterialManager.h"
#include "mesh/xsi/XSIModel.h"
#include "mesh/xsi/XSIScene.h"
#include "mesh/xsi/XSITokenizer.h"
#include "render/MeshMaterial.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace xsimesh
{
// Room reserved up front for a count read from a file; larger counts grow as values arrive,
// so a damaged count cannot make the reader claim memory the file does not back.
constexpr size_t kMaxReserve = size_t(1) << 16;

// The longest cluster name the material-set lookup takes.
constexpr size_t kMaxClusterName = 1023;

bool ReadFloats(CXSITokenizer& tokens, int64_t count, std::vector<float>& out)
{
    out.reserve(out.size() + std::min(size_t(count), kMaxReserve));
    for (int64_t i = 0; i < count; ++i)
    {
        float value = 0.0f;
        if (!tokens.ReadFloat(value))
            return false;
        out.push_back(value);
    }
    return true;
}

bool SkipFloats(CXSITokenizer& tokens, int64_t count)
{
    float value = 0.0f;
    for (int64_t i = 0; i < count; ++i)
    {
        if (!tokens.ReadFloat(value))
            return false;
    }
    return true;
}

bool ReadInts(CXSITokenizer& tokens, int64_t count, std::vector<int32_t>& out)
{
    out.clear();
    out.reserve(std::min(size_t(count), kMaxReserve));
    for (int64_t i = 0; i < count; ++i)
    {
        int32_t value = 0;
        if (!tokens.ReadInt(value))
            return false;
        out.push_back(value);
    }
    return true;
}

// The UV set number written right after "TEX_COORD_UV" (0 when none follows).
int32_t ReadSetNumber(const char* text)
{
    int32_t n = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        n = n * 10 + (*text - '0');
        if (n >= CXSIShape::kUVSets)
            return CXSIShape::kUVSets;
    }
    return n;
}

// The triangles of polygons as a fan from each polygon's first corner.
void FanTriangles(const std::vector<int32_t>& perCorner, const std::vector<int32_t>& corners,
                  std::vector<int32_t>& out)
{
    out.clear();
    size_t first = 0;
    for (const int32_t count : corners)
    {
        for (int32_t k = 1; k + 1 < count; ++k)
        {
            out.push_back(perCorner[first]);
            out.push_back(perCorner[first + size_t(k)]);
            out.push_back(perCorner[first + size_t(k) + 1]);
        }
        first += size_t(count);
    }
}

bool AllInside(const std::vector<int32_t>& indices, size_t size, int32_t& bad)
{
    for (const int32_t index : indices)
    {
        if (index < 0 || size_t(index) >= size)
        {
            bad = index;
            return false;
        }
    }
    return true;
}

// p . M for a row vector of four components.
Vector TransformRow(const Vector& p, const Matrix& m)
{
    return Vector(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + p.w * m.m[3][0],
                  p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + p.w * m.m[3][1],
                  p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + p.w * m.m[3][2],
                  p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + p.w * m.m[3][3]);
}

// n . M for the upper 3x3 part.
void TransformNormal(float* n, const Matrix& m)
{
    const float x = n[0], y = n[1], z = n[2];
    for (int32_t j = 0; j < 3; ++j)
        n[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j];
}

// a . b: a point goes through a first, then through b.
Matrix MultiplyRows(const Matrix& a, const Matrix& b)
{
    Matrix out;
    for (int32_t i = 0; i < 4; ++i)
    {
        for (int32_t j = 0; j < 4; ++j)
            out.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    }
    return out;
}

// A vertex as the merge compares it: CMeshVertex::Equals, with a hash that agrees (the
// fields' bits, -0 taken as 0, so equal vertices always hash alike).
struct VertexKey
{
    CMeshVertex vertex;

    explicit VertexKey(const CMeshVertex& v) : vertex(v) {}
    bool operator==(const VertexKey& other) const { return vertex.Equals(other.vertex); }
    uint64_t Hash() const
    {
        const float fields[10] = {vertex.x,  vertex.y, vertex.z,  vertex.lu, vertex.lv,
                                  vertex.u,  vertex.v, vertex.nx, vertex.ny, vertex.nz};
        uint64_t h = 1469598103934665603ull;
        for (float field : fields)
        {
            if (field == 0.0f)
                field = 0.0f;
            uint32_t word = 0;
            std::memcpy(&word, &field, sizeof(word));
            h ^= word;
            h *= 1099511628211ull;
            h ^= h >> 29;
        }
        return h;
    }
};

// The merged vertices of one mesh with an open-addressing index over their keys. A vertex
// is only added when no equal one exists, so the index finds the first equal vertex, as a
// walk over all earlier vertices would.
class VertexMerger
{
public:
    explicit VertexMerger(size_t maxVertices)
    {
        size_t capacity = 16;
        while (capacity < maxVertices * 2)
            capacity *= 2;
        m_slots.assign(capacity, -1);
        m_keys.reserve(maxVertices);
    }

    // The index of the first equal vertex, or -1 after recording the new one at index next.
    int32_t FindOrAdd(const CMeshVertex& vertex, int32_t next)
    {
        const VertexKey key(vertex);
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = size_t(key.Hash()) & mask;; slot = (slot + 1) & mask)
        {
            const int32_t at = m_slots[slot];
            if (at < 0)
            {
                m_slots[slot] = next;
                m_keys.push_back(key);
                return -1;
            }
            if (m_keys[size_t(at)] == key)
                return at;
        }
    }

private:
    std::vector<int32_t> m_slots;
    std::vector<VertexKey> m_keys;
};
} // namespace xsimesh

using namespace xsimesh;

// ---------------------------------------------------------------------------------------
// Shapes

bool CXSIShape::Read(CXSITokenizer& tokens)
{
    if (!tokens.ReadToken())
        return false;
    name = tokens.GetToken();
    tokens.ExpectToken("{");
    int32_t streams = 0;
    std::string layout;
    if (!tokens.ReadInt(streams) || !tokens.ReadQuotedString(layout))
        return false;
    const bool indexed = layout == "INDEXED";
    int32_t outside = 0;
    for (int32_t stream = 0; stream < streams; ++stream)
    {
        int32_t count = 0;
        std::string kind;
        if (!tokens.ReadInt(count) || !tokens.ReadQuotedString(kind))
            return false;
        count = std::max(count, 0);
        if (count == 0 && !indexed)
            continue;
        if (indexed)
        {
            // Key shapes change the positions they list in a copy of their base positions.
            const int32_t width = kind == "POSITION"       ? 3
                                  : kind == "NORMAL"       ? 3
                                  : kind == "TEX_COORD_UV" ? 2
                                                           : 0;
            if (width == 0)
            {
                ConsolePrint(COLOR_RED, "XSI shape %s has a stream of unknown kind %s; the rest is skipped\n",
                             name.c_str(), kind.c_str());
                return tokens.SkipToBlockEnd();
            }
            for (int32_t i = 0; i < count; ++i)
            {
                int32_t index = 0;
                Vector p(0.0f, 0.0f, 0.0f, 1.0f);
                if (!tokens.ReadInt(index) || !tokens.ReadFloat(p.x) || !tokens.ReadFloat(p.y))
                    return false;
                if (width == 3 && !tokens.ReadFloat(p.z))
                    return false;
                if (kind != "POSITION")
                    continue;
                if (index >= 0 && size_t(index) < positions.size())
                    positions[size_t(index)] = p;
                else
                    ++outside;
            }
            continue;
        }
        int32_t set = -1;
        std::string setName;
        if (kind == "POSITION")
        {
            positions.clear();
            positions.reserve(std::min(size_t(count), kMaxReserve));
            for (int32_t i = 0; i < count; ++i)
            {
                Vector p;
                if (!tokens.ReadVector3(p))
                    return false;
                positions.push_back(p);
            }
            continue;
        }
        if (kind == "NORMAL")
        {
            normals.clear();
            if (!ReadFloats(tokens, int64_t(count) * 3, normals))
                return false;
            continue;
        }
        if (kind == "COLOR")
        {
            if (!SkipFloats(tokens, int64_t(count) * 4))
                return false;
            continue;
        }
        if (kind == "TEX_COORD_UV")
            set = 0;
        else if (std::sscanf(kind.c_str(), "TEX_COORD_UV%d", &set) == 1)
        {
            if (!tokens.ReadQuotedString(setName))
                return false;
        }
        else
        {
            ConsolePrint(COLOR_RED, "XSI shape %s has a stream of unknown kind %s; the rest is skipped\n",
                         name.c_str(), kind.c_str());
            return tokens.SkipToBlockEnd();
        }
        if (set < 0 || set >= kUVSets)
        {
            ConsolePrint(COLOR_RED, "XSI shape %s: UV set %d is outside 0 to %d and is skipped\n",
                         name.c_str(), set, kUVSets - 1);
            if (!SkipFloats(tokens, int64_t(count) * 2))
                return false;
            continue;
        }
        XSIUVSet& target = uvSets[size_t(set)];
        target.name = setName;
        target.values.clear();
        if (!ReadFloats(tokens, int64_t(count) * 2, target.values))
            return false;
        std::string lower = setName;
        for (char& c : lower)
            c = AsciiToLower(c);
        if (lower == "lightmap")
            lightmapSet = set;
    }
    if (outside > 0)
        ConsolePrint(COLOR_RED, "XSI shape %s: %d indexed positions outside its %d positions were skipped\n",
                     name.c_str(), outside, GetPositionCount());
    return tokens.ExpectToken("}");
}

// ---------------------------------------------------------------------------------------
// Clusters

void CXSICluster::SetFlagsFromName(const char* name)
{
    name = name ? name : "";
    flags = std::strstr(name, "MirrorNormalMap") ? 0x80 : 0;
    struct BodyPart
    {
        const char* word;
        uint8_t code;
    };
    static constexpr BodyPart kBodyParts[] = {{"ArmL", 64},  {"ArmR", 65}, {"LegL", 66},   {"LegR", 67},
                                              {"Heart", 68}, {"Eyes", 69}, {"Special", 70}};
    for (const BodyPart& part : kBodyParts)
    {
        if (std::strstr(name, part.word))
        {
            flags = uint8_t(flags | part.code);
            ConsolePrint(COLOR_WHITE, "XSI Cluster has special material %s.", name);
            return;
        }
    }
    if (gMaterialManager.GetCount() == 0)
        return;
    std::string cut = name;
    if (cut.size() > kMaxClusterName)
    {
        ConsolePrint(COLOR_RED, "XSI Cluster[%s] name is too long, max is %d chars", name,
                     int32_t(kMaxClusterName));
        cut.resize(kMaxClusterName);
    }
    while (!cut.empty() && cut.back() >= '0' && cut.back() <= '9')
        cut.pop_back();
    // Codes share the low seven bits with the body parts: entries past 63 cannot be coded.
    const int32_t entries = std::min(gMaterialManager.GetCount(), 63);
    for (int32_t i = 0; i < entries; ++i)
    {
        char entry[CEnvironmentMaterialManager::kNameSize * 2];
        GetSafeEnvironmentMaterialName(i, entry, sizeof(entry));
        const size_t length = std::strlen(entry);
        // An unnamed entry would end every name.
        if (length == 0 || length > cut.size())
            continue;
        if (!AsciiEqualNoCase(cut.c_str() + cut.size() - length, entry))
            continue;
        flags = uint8_t(flags | (i + 1));
        const char* listed = gMaterialManager.GetMaterialName(i);
        ConsolePrint(COLOR_WHITE, "XSI Cluster[%s] has material %s", name, listed ? listed : "");
        return;
    }
}

bool CXSICluster::ReadIndexLists(CXSITokenizer& tokens, const std::string& elements,
                                 const std::vector<int32_t>* corners)
{
    int64_t perList = int64_t(triangleCount) * 3;
    if (corners)
    {
        perList = 0;
        for (const int32_t count : *corners)
            perList += count;
    }
    std::vector<int32_t> read;
    auto readList = [&](std::vector<int32_t>& out)
    {
        if (!ReadInts(tokens, perList, read))
            return false;
        if (corners)
            FanTriangles(read, *corners, out);
        else
            out.swap(read);
        return true;
    };
    if (!readList(positionIndices))
        return false;
    if (elements.find("NORMAL") != std::string::npos && !readList(normalIndices))
        return false;
    if (elements.find("COLOR") != std::string::npos && !ReadInts(tokens, perList, read))
        return false;
    static constexpr char kUV[] = "TEX_COORD_UV";
    constexpr size_t kUVLength = sizeof(kUV) - 1;
    for (size_t at = elements.find(kUV); at != std::string::npos; at = elements.find(kUV, at + kUVLength))
    {
        const int32_t set = ReadSetNumber(elements.c_str() + at + kUVLength);
        std::vector<int32_t> list;
        if (!readList(list))
            return false;
        if (set < CXSIShape::kUVSets)
            uvIndices[size_t(set)] = std::move(list);
        else
            ConsolePrint(COLOR_RED, "XSI Cluster: UV set number outside 0 to %d is skipped\n",
                         CXSIShape::kUVSets - 1);
    }
    return true;
}

bool CXSICluster::ReadTriangleList(CXSITokenizer& tokens)
{
    if (!tokens.ReadToken())
        return false;
    SetFlagsFromName(tokens.GetToken().c_str());
    std::string elements;
    if (tokens.FindToken("{") != 1 || !tokens.ReadInt(triangleCount) || !tokens.ReadQuotedString(elements) ||
        !tokens.ReadQuotedString(materialName))
        return false;
    if (triangleCount < 0)
    {
        ConsolePrint(COLOR_RED, "XSI Cluster with %d triangles is left out\n", triangleCount);
        refused = true;
        triangleCount = 0;
        return tokens.SkipToBlockEnd();
    }
    if (!ReadIndexLists(tokens, elements, nullptr))
        return false;
    return tokens.ExpectToken("}");
}

bool CXSICluster::ReadPolygonList(CXSITokenizer& tokens)
{
    if (!tokens.ReadToken())
        return false;
    SetFlagsFromName(tokens.GetToken().c_str());
    std::string elements;
    int32_t polygons = 0;
    int32_t totalCorners = 0;
    if (tokens.FindToken("{") != 1 || !tokens.ReadInt(polygons) || !tokens.ReadQuotedString(elements) ||
        !tokens.ReadQuotedString(materialName) || !tokens.ReadInt(totalCorners))
        return false;
    std::vector<int32_t> corners;
    if (!ReadInts(tokens, std::max(polygons, 0), corners))
        return false;
    int64_t triangles = 0;
    for (const int32_t count : corners)
    {
        if (count < 3)
        {
            ConsolePrint(COLOR_RED, "XSI Cluster has a polygon of %d corners; the cluster is left out\n",
                         count);
            refused = true;
            return tokens.SkipToBlockEnd();
        }
        triangles += count - 2;
    }
    if (triangles > INT32_MAX / 3)
    {
        ConsolePrint(COLOR_RED, "XSI Cluster has too many triangles; the cluster is left out\n");
        refused = true;
        return tokens.SkipToBlockEnd();
    }
    triangleCount = int32_t(triangles);
    if (!ReadIndexLists(tokens, elements, &corners))
        return false;
    return tokens.ExpectToken("}");
}

// ---------------------------------------------------------------------------------------
// Meshes

bool CXSIMesh::Read(CXSITokenizer& tokens)
{
    if (!tokens.ReadToken())
        return false;
    name = tokens.GetToken();
    tokens.ExpectToken("{");
    bool ended = false;
    while (tokens.ReadToken())
    {
        if (tokens.TokenIs("}"))
        {
            ended = true;
            break;
        }
        const std::string token = tokens.GetToken();
        if (token == "SI_Shape")
        {
            shape.Read(tokens);
        }
        else if (token == "SI_TriangleList" || token == "SI_PolygonList")
        {
            auto cluster = std::make_unique<CXSICluster>();
            const bool read = token == "SI_TriangleList" ? cluster->ReadTriangleList(tokens)
                                                         : cluster->ReadPolygonList(tokens);
            if (read && !cluster->refused)
                clusters.push_back(std::move(cluster));
        }
        else if (token == "SI_ShapeAnimation")
        {
            shapeAnimation.Read(tokens, shape);
        }
        else
        {
            tokens.SkipBlock();
        }
    }

    // The merging reads shape data at every index of a cluster: a cluster that points
    // outside the shape's arrays is left out.
    const size_t normalCount = shape.normals.size() / 3;
    for (auto it = clusters.begin(); it != clusters.end();)
    {
        const CXSICluster& cluster = **it;
        int32_t bad = 0;
        const char* what = nullptr;
        if (!AllInside(cluster.positionIndices, shape.positions.size(), bad))
            what = "positions";
        else if (!cluster.normalIndices.empty() && !AllInside(cluster.normalIndices, normalCount, bad))
            what = "normals";
        for (int32_t set = 0; set < CXSIShape::kUVSets && what == nullptr; ++set)
        {
            const std::vector<float>& values = shape.uvSets[size_t(set)].values;
            if (!values.empty() && !AllInside(cluster.uvIndices[size_t(set)], values.size() / 2, bad))
                what = "texture coordinates";
        }
        if (what == nullptr && cluster.positionIndices.size() != size_t(cluster.triangleCount) * 3)
            what = "corners";
        if (what)
        {
            ConsolePrint(COLOR_RED,
                         "XSI Cluster of mesh %s uses index %d outside its %s; the cluster is left out\n",
                         name.c_str(), bad, what);
            it = clusters.erase(it);
        }
        else
        {
            ++it;
        }
    }
    return ended;
}

void CXSIMesh::Transform(const Matrix& matrix)
{
    for (Vector& p : shape.positions)
        p = TransformRow(p, matrix);
    for (size_t i = 0; i + 2 < shape.normals.size(); i += 3)
        TransformNormal(&shape.normals[i], matrix);
}

int32_t CompareClusterTextures(const CXSICluster& a, const CXSICluster& b, const CXSIScene& scene)
{
    const CXSIMaterial* first = scene.FindMaterial(a.materialName.c_str());
    if (first == nullptr || first->textureFile.empty())
        return 0;
    const CXSIMaterial* second = scene.FindMaterial(b.materialName.c_str());
    if (second == nullptr || second->textureFile.empty())
        return 1;
    const int compared = std::strcmp(first->textureFile.c_str(), second->textureFile.c_str());
    return compared < 0 ? -1 : compared > 0 ? 1 : 0;
}

void CXSIMesh::BuildVertices(const CXSIScene& scene)
{
    const int32_t clusterCount = int32_t(clusters.size());
    clusterOrder.resize(size_t(clusterCount));
    for (int32_t i = 0; i < clusterCount; ++i)
        clusterOrder[size_t(i)] = i;
    for (int32_t i = 0; i < clusterCount; ++i)
    {
        for (int32_t j = i + 1; j < clusterCount; ++j)
        {
            const CXSICluster& a = *clusters[size_t(clusterOrder[size_t(i)])];
            const CXSICluster& b = *clusters[size_t(clusterOrder[size_t(j)])];
            if (CompareClusterTextures(a, b, scene) == -1)
                std::swap(clusterOrder[size_t(i)], clusterOrder[size_t(j)]);
        }
    }

    size_t triangleTotal = 0;
    for (const auto& cluster : clusters)
        triangleTotal += size_t(cluster->triangleCount);
    vertices.clear();
    triangles.clear();
    triangleFlags.clear();
    sourcePositions.clear();
    sourceNormals.clear();
    vertices.reserve(triangleTotal * 3);
    triangles.reserve(triangleTotal * 3);
    triangleFlags.reserve(triangleTotal);
    VertexMerger merger(triangleTotal * 3);

    const size_t normalCount = shape.normals.size() / 3;
    for (const int32_t index : clusterOrder)
    {
        const CXSICluster& cluster = *clusters[size_t(index)];
        const std::vector<float>* lightmap = nullptr;
        const std::vector<int32_t>* lightmapIndices = nullptr;
        if (shape.lightmapSet >= 0 && !shape.uvSets[size_t(shape.lightmapSet)].values.empty() &&
            !cluster.uvIndices[size_t(shape.lightmapSet)].empty())
        {
            lightmap = &shape.uvSets[size_t(shape.lightmapSet)].values;
            lightmapIndices = &cluster.uvIndices[size_t(shape.lightmapSet)];
        }
        const std::vector<float>* texture = nullptr;
        const std::vector<int32_t>* textureIndices = nullptr;
        if (const CXSIMaterial* material = scene.FindMaterial(cluster.materialName.c_str()))
        {
            int32_t set = 0;
            if (!material->textureSpace.empty())
            {
                set = -1;
                for (int32_t s = 0; s < CXSIShape::kUVSets && set < 0; ++s)
                {
                    if (shape.uvSets[size_t(s)].name == material->textureSpace)
                        set = s;
                }
            }
            if (set >= 0 && !shape.uvSets[size_t(set)].values.empty() &&
                !cluster.uvIndices[size_t(set)].empty())
            {
                texture = &shape.uvSets[size_t(set)].values;
                textureIndices = &cluster.uvIndices[size_t(set)];
            }
        }

        const size_t corners = size_t(cluster.triangleCount) * 3;
        for (size_t corner = 0; corner < corners; ++corner)
        {
            if (corner % 3 == 0)
                triangleFlags.push_back(cluster.flags);
            // The reading checked every index; the checks here keep a bypassed one harmless.
            const int32_t position = cluster.positionIndices[corner];
            CMeshVertex vertex;
            const Vector& p = size_t(position) < shape.positions.size() ? shape.positions[size_t(position)]
                                                                        : Vector(0.0f, 0.0f, 0.0f, 1.0f);
            vertex.x = p.x;
            vertex.y = p.y;
            vertex.z = p.z;
            vertex.w = p.w;
            vertex.lu = 0.0f;
            vertex.lv = 0.0f;
            int32_t normal = -1;
            if (corner < cluster.normalIndices.size() && size_t(cluster.normalIndices[corner]) < normalCount)
            {
                normal = cluster.normalIndices[corner];
                vertex.nx = shape.normals[size_t(normal) * 3];
                vertex.ny = shape.normals[size_t(normal) * 3 + 1];
                vertex.nz = shape.normals[size_t(normal) * 3 + 2];
            }
            if (texture && corner < textureIndices->size())
            {
                const size_t uv = size_t((*textureIndices)[corner]) * 2;
                if (uv + 1 < texture->size())
                {
                    vertex.u = (*texture)[uv];
                    vertex.v = (*texture)[uv + 1];
                }
            }
            if (lightmap && corner < lightmapIndices->size())
            {
                const size_t uv = size_t((*lightmapIndices)[corner]) * 2;
                if (uv + 1 < lightmap->size())
                {
                    vertex.lu = (*lightmap)[uv];
                    vertex.lv = (*lightmap)[uv + 1];
                }
            }
            const int32_t next = int32_t(vertices.size());
            const int32_t found = merger.FindOrAdd(vertex, next);
            if (found >= 0)
            {
                triangles.push_back(found);
                continue;
            }
            vertices.push_back(vertex);
            sourcePositions.push_back(position);
            sourceNormals.push_back(normal);
            triangles.push_back(next);
        }
    }

    // Key shapes hold one position per merged vertex from here on.
    for (CXSIShape& key : shapeAnimation.keyShapes)
    {
        std::vector<Vector> merged;
        merged.reserve(vertices.size());
        for (size_t v = 0; v < vertices.size(); ++v)
        {
            const int32_t source = sourcePositions[v];
            if (source >= 0 && size_t(source) < key.positions.size())
                merged.push_back(key.positions[size_t(source)]);
            else
                merged.push_back(Vector(vertices[v].x, vertices[v].y, vertices[v].z, vertices[v].w));
        }
        key.positions.swap(merged);
    }
}

// ---------------------------------------------------------------------------------------
// Mesh preparation over the model tree

namespace xsimesh
{
struct Counts
{
    int32_t vertices = 0;
    int32_t triangles = 0;
};

// The walk from first (a model, its children, then its later siblings), starting at the
// given offsets; answers the counts of every ordinary mesh the walk met.
Counts PrepareWalk(CXSIModel* first, CXSIScene& scene, int32_t vertexOffset, int32_t triangleOffset)
{
    Counts total;
    for (CXSIModel* model = first; model; model = model->GetNextSibling())
    {
        model->vertexOffset = vertexOffset + total.vertices;
        model->triangleOffset = triangleOffset + total.triangles;
        Counts own;
        if (model->mesh)
        {
            if (gXSIVersion >= 300)
                model->mesh->Transform(model->globalBasePose);
            model->mesh->BuildVertices(scene);
            if (!model->IsSpecial())
            {
                own.vertices = model->mesh->GetVertexCount();
                own.triangles = model->mesh->GetTriangleCount();
            }
        }
        Counts below;
        if (model->GetFirstChild())
            below = PrepareWalk(model->GetFirstChild(), scene, model->vertexOffset + own.vertices,
                                model->triangleOffset + own.triangles);
        total.vertices += own.vertices + below.vertices;
        total.triangles += own.triangles + below.triangles;
    }
    return total;
}

// The scene-space pass: each model's accumulated matrix is its local base pose times the
// matrix its parent passed on; meshes without envelope are moved by it.
void PlaceVertices(const CXSIModel* first, const Matrix& received, std::vector<CMeshVertex>& out)
{
    for (const CXSIModel* model = first; model; model = model->GetNextSibling())
    {
        const Matrix accumulated = MultiplyRows(model->localBasePose, received);
        if (model->GetFirstChild())
            PlaceVertices(model->GetFirstChild(), accumulated, out);
        if (!model->HasOrdinaryMesh() || model->mesh->enveloped)
            continue;
        const int32_t count = model->mesh->GetVertexCount();
        for (int32_t i = 0; i < count; ++i)
        {
            CMeshVertex& v = out[size_t(model->vertexOffset + i)];
            const Vector p = TransformRow(Vector(v.x, v.y, v.z, v.w), accumulated);
            v.x = p.x;
            v.y = p.y;
            v.z = p.z;
            v.w = p.w;
            float n[3] = {v.nx, v.ny, v.nz};
            TransformNormal(n, accumulated);
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (length == 0.0f)
            {
                v.nx = 1.0f;
                v.ny = 0.0f;
                v.nz = 0.0f;
            }
            else
            {
                v.nx = n[0] / length;
                v.ny = n[1] / length;
                v.nz = n[2] / length;
            }
        }
    }
}

void CollectVertices(const CXSIModel* first, std::vector<CMeshVertex>& out)
{
    for (const CXSIModel* model = first; model; model = model->GetNextSibling())
    {
        if (model->HasOrdinaryMesh())
        {
            const CXSIMesh& mesh = *model->mesh;
            std::copy(mesh.vertices.begin(), mesh.vertices.end(), out.begin() + model->vertexOffset);
        }
        if (model->GetFirstChild())
            CollectVertices(model->GetFirstChild(), out);
    }
}

void CollectTriangles(const CXSIModel* first, std::vector<XSISceneTriangle>& out)
{
    for (const CXSIModel* model = first; model; model = model->GetNextSibling())
    {
        if (model->HasOrdinaryMesh())
        {
            const CXSIMesh& mesh = *model->mesh;
            const int32_t count = mesh.GetTriangleCount();
            for (int32_t i = 0; i < count; ++i)
            {
                XSISceneTriangle& triangle = out[size_t(model->triangleOffset + i)];
                for (int32_t k = 0; k < 3; ++k)
                    triangle.index[k] = mesh.triangles[size_t(i) * 3 + size_t(k)] + model->vertexOffset;
                triangle.flags = mesh.triangleFlags[size_t(i)];
            }
        }
        if (model->GetFirstChild())
            CollectTriangles(model->GetFirstChild(), out);
    }
}

// Texture runs: consecutive clusters of one mesh whose materials share a texture file make
// one run; a run never reaches into the next mesh.
void CollectRuns(const CXSIModel* first, const CXSIScene& scene, std::vector<XSITextureRun>& out)
{
    for (const CXSIModel* model = first; model; model = model->GetNextSibling())
    {
        if (model->HasOrdinaryMesh())
        {
            const CXSIMesh& mesh = *model->mesh;
            int32_t running = model->triangleOffset;
            const std::string* runTexture = nullptr;
            for (const int32_t index : mesh.clusterOrder)
            {
                const CXSICluster& cluster = *mesh.clusters[size_t(index)];
                const CXSIMaterial* material = scene.FindMaterial(cluster.materialName.c_str());
                running += cluster.triangleCount;
                if (runTexture && material && material->textureFile == *runTexture)
                {
                    out.back().end = running;
                    continue;
                }
                out.push_back({cluster.materialName, running});
                runTexture = material && !material->textureFile.empty() ? &material->textureFile : nullptr;
            }
        }
        if (model->GetFirstChild())
            CollectRuns(model->GetFirstChild(), scene, out);
    }
}
} // namespace xsimesh

void CXSIModel::PrepareMeshes(CXSIScene& scene)
{
    PrepareWalk(this, scene, vertexOffset, triangleOffset);
}

int32_t CXSIModel::CountVertices() const
{
    int32_t count = 0;
    for (const CXSIModel* model = this; model; model = model->GetNextSibling())
    {
        if (model->HasOrdinaryMesh())
            count += model->mesh->GetVertexCount();
        if (model->GetFirstChild())
            count += model->GetFirstChild()->CountVertices();
    }
    return count;
}

int32_t CXSIModel::CountTriangles() const
{
    int32_t count = 0;
    for (const CXSIModel* model = this; model; model = model->GetNextSibling())
    {
        if (model->HasOrdinaryMesh())
            count += model->mesh->GetTriangleCount();
        if (model->GetFirstChild())
            count += model->GetFirstChild()->CountTriangles();
    }
    return count;
}

void CXSIScene::CollectMeshGeometry()
{
    const CXSIModel& root = GetRoot();
    geometry.vertices.assign(size_t(root.CountVertices()), CMeshVertex());
    CollectVertices(&root, geometry.vertices);
    if (!skeleton)
        PlaceVertices(&root, Matrix::IDENTITY, geometry.vertices);
    geometry.triangles.assign(size_t(root.CountTriangles()), XSISceneTriangle());
    CollectTriangles(&root, geometry.triangles);
    geometry.runs.clear();
    CollectRuns(&root, *this, geometry.runs);
}
