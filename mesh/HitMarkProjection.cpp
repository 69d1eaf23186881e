// Hit-mark projection: the mark's square, centred on the hit across the surface normal and
// turned by a random angle, cut out of the surface triangles that face the shot. A pyramid
// from far out along the normal over the square and a slab about the hit bound the cut;
// texture coordinates come from sliding each point along the shot onto the square's plane.
// Mesh objects are cut in their own space, terrain tiles in world space, on the terrain cells
// the world's patch reader hands in.
#include "mesh/HitMarkList.h"

#include "core/GlobalTimer.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"
#include "scene/BaseObject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
// A point is outside a plane below this signed distance.
constexpr float kOutsideDistance = -0.0001f;
// Polygon vertices closer than this in every coordinate are one vertex of the mark.
constexpr float kWeldDistance = 0.001f;
// A face takes part of the mark only when the shot meets it more squarely than this cosine.
constexpr float kMinFacing = 0.2f;
// Degrees per step of the random generator's range (360 / 32767).
constexpr float kDegreesPerRandomStep = 0.010986663f;
// The pyramid's apex lies this far out along the normal.
constexpr float kApexDistance = 1000.0f;
// Half thickness of the slab terrain marks are cut from, whatever their size.
constexpr float kTerrainSlab = 0.6f;
// Components at or below this leave a vector unnormalised.
constexpr float kNormaliseThreshold = 0.000001f;
constexpr int32_t kPlaneCount = 6;
// The outcode of an index past the geometry's vertices (bits 0-5 belong to the planes).
constexpr uint8_t kInvalidVertex = 0x80;
// A triangle cut by six planes keeps at most nine corners.
constexpr int32_t kMaxPolygon = 12;

// Whether a triangle with these corner outcodes has nothing to cut: all three corners are
// outside the same plane, or a corner is past the geometry's vertices.
bool Rejected(uint8_t c0, uint8_t c1, uint8_t c2)
{
    return (c0 & c1 & c2) != 0 || ((c0 | c1 | c2) & kInvalidVertex) != 0;
}

using TerrainPatchReader = CHitMarkList::TerrainPatchReader;

TerrainPatchReader& TerrainReader()
{
    static TerrainPatchReader reader = nullptr;
    return reader;
}

// Normalised only when some component is big enough to carry a direction.
CVector3 NormaliseIfLarge(const CVector3& v)
{
    if (std::fabs(v.x) <= kNormaliseThreshold && std::fabs(v.y) <= kNormaliseThreshold &&
        std::fabs(v.z) <= kNormaliseThreshold)
        return v;
    const float length = std::sqrt(Dot(v, v));
    return length > 0.0f ? CVector3(v.x / length, v.y / length, v.z / length) : v;
}

inline float Distance(const HitMarkClipPlane& plane, const CVector3& p)
{
    return plane.normal[0] * p.x + plane.normal[1] * p.y + plane.normal[2] * p.z + plane.d;
}

HitMarkClipPlane MakePlane(const CVector3& normal, const CVector3& through)
{
    HitMarkClipPlane plane;
    plane.normal[0] = normal.x;
    plane.normal[1] = normal.y;
    plane.normal[2] = normal.z;
    plane.d = -Dot(normal, through);
    return plane;
}

// Bit k set when the point is outside plane k, for planes first..5.
inline uint8_t Outcode(const HitMarkClipPlane* planes, const CVector3& p, int32_t first = 0)
{
    uint8_t code = 0;
    for (int32_t k = first; k < kPlaneCount; ++k)
    {
        if (Distance(planes[k], p) < kOutsideDistance)
            code = uint8_t(code | (1u << k));
    }
    return code;
}

// A value of 0..32767 from the run-time library's generator.
inline int32_t Random()
{
    return std::rand() & 0x7FFF;
}

// One mark being cut: its frame and clip volume in the working space, and the batch it
// grows.
class MarkCutter
{
public:
    // Steps of the cut up to the clip volume. False (nothing to cut) when the batch is full
    // already; the random draws are made either way up to that point.
    bool Begin(CHitMarkBatch& batch, const CVector3& point, const CVector3& normal, const CVector3& direction,
               float size, int32_t columns, int32_t rows, const Matrix* toWorking, float slab)
    {
        m_batch = &batch;
        m_firstVertex = batch.vertices.GetCount();
        m_firstIndex = batch.indices.GetCount();
        m_alpha = float(Random()) / 65534.0f + 0.5f;
        m_colour = uint32_t(int32_t(m_alpha * 255.0f)) << 24 | 0x00FFFFFFu;
        if (m_firstIndex >= CHitMarkList::kMaxBatchIndices)
            return false;
        const float theta = float(Random()) * kDegreesPerRandomStep * kDegreesToRadians;
        m_columns = std::max(columns, 1);
        m_rows = std::max(rows, 1);
        const float uOffset = float(Random() % m_columns) / float(m_columns);
        const float vOffset = float(Random() % m_rows) / float(m_rows);
        m_uOffset = uOffset;
        m_vOffset = vOffset;

        // The square's axes across the normal, turned by theta about it.
        CVector3 t;
        CVector3 b;
        ComputeHitMarkAxes(normal, t, b);
        const float c = std::cos(theta);
        const float s = std::sin(theta);
        const float k = 1.0f - c;
        const float nx = normal.x;
        const float ny = normal.y;
        const float nz = normal.z;
        const float r[3][3] = {{c + k * nx * nx, k * nx * ny - s * nz, k * nx * nz + s * ny},
                               {k * nx * ny + s * nz, c + k * ny * ny, k * ny * nz - s * nx},
                               {k * nx * nz - s * ny, k * ny * nz + s * nx, c + k * nz * nz}};
        auto rowTimes = [&r](const CVector3& v)
        {
            return CVector3(v.x * r[0][0] + v.y * r[1][0] + v.z * r[2][0],
                            v.x * r[0][1] + v.y * r[1][1] + v.z * r[2][1],
                            v.x * r[0][2] + v.y * r[1][2] + v.z * r[2][2]);
        };
        const CVector3 u = rowTimes(t) * -1.0f;
        const CVector3 w = rowTimes(b);

        const float h = size * 0.5f;
        const CVector3 corners[4] = {point - w * h - u * h, point - w * h + u * h, point + w * h + u * h,
                                     point + w * h - u * h};
        const CVector3 apexWorld = point + normal * kApexDistance;
        auto toPoint = [toWorking](const CVector3& p) { return toWorking ? toWorking->Mult(p) : p; };
        auto toDirection = [toWorking](const CVector3& v) { return toWorking ? toWorking->Mult3(v) : v; };
        CVector3 c1 = toPoint(corners[0]);
        const CVector3 c2 = toPoint(corners[1]);
        const CVector3 c3 = toPoint(corners[2]);
        const CVector3 c4 = toPoint(corners[3]);
        const CVector3 apex = toPoint(apexWorld);
        m_point = toPoint(point);
        m_normal = toDirection(normal);
        m_direction = toDirection(direction);
        m_c1 = c1;
        // The square's edges as texture axes: u and v run 0..1 across it. Divided by their
        // squared lengths they stay right under a uniformly scaled working space.
        const CVector3 edgeU = c2 - c1;
        const CVector3 edgeV = c4 - c1;
        const float lengthU = Dot(edgeU, edgeU);
        const float lengthV = Dot(edgeV, edgeV);
        m_uAxis = lengthU > 0.0f ? edgeU * (1.0f / lengthU) : CVector3(0.0f, 0.0f, 0.0f);
        m_vAxis = lengthV > 0.0f ? edgeV * (1.0f / lengthV) : CVector3(0.0f, 0.0f, 0.0f);
        m_d0 = -Dot(m_normal, m_point);
        m_slideDenominator = Dot(m_normal, m_direction);

        auto side = [&apex](const CVector3& a, const CVector3& bPoint)
        { return MakePlane(NormaliseIfLarge(Cross(a - apex, bPoint - apex)), apex); };
        m_planes[0] = side(c4, c1);
        m_planes[1] = side(c1, c2);
        m_planes[2] = side(c2, c3);
        m_planes[3] = side(c3, c4);
        const CVector3 across = NormaliseIfLarge(Cross(c4 - c1, c2 - c1));
        m_planes[4] = MakePlane(across * -1.0f, m_point + m_normal * slab);
        m_planes[5] = MakePlane(across, m_point - m_normal * slab);
        return true;
    }

    const HitMarkClipPlane* GetPlanes() const { return m_planes; }

    // One candidate triangle with its corners' outcodes. False once the batch would pass
    // its vertex limit: the cut is then abandoned.
    bool AddTriangle(const CVector3& p0, const CVector3& p1, const CVector3& p2, uint8_t c0, uint8_t c1,
                     uint8_t c2)
    {
        const CVector3 face = NormaliseIfLarge(Cross(p1 - p0, p2 - p0));
        if (!(-Dot(face, m_direction) > kMinFacing))
            return true;
        if ((c0 & c1 & c2) != 0)
            return true;
        CVector3 polygon[2][kMaxPolygon];
        uint8_t codes[2][kMaxPolygon];
        int32_t count = 3;
        int32_t current = 0;
        polygon[0][0] = p0;
        polygon[0][1] = p1;
        polygon[0][2] = p2;
        codes[0][0] = c0;
        codes[0][1] = c1;
        codes[0][2] = c2;
        uint8_t orCode = uint8_t(c0 | c1 | c2);
        for (int32_t k = 0; k < kPlaneCount && count > 0; ++k)
        {
            const uint8_t bit = uint8_t(1u << k);
            if ((orCode & bit) == 0)
                continue;
            const CVector3* in = polygon[current];
            const uint8_t* inCodes = codes[current];
            CVector3* out = polygon[1 - current];
            uint8_t* outCodes = codes[1 - current];
            int32_t written = 0;
            int32_t previous = count - 1;
            for (int32_t i = 0; i < count; ++i)
            {
                const bool previousOutside = (inCodes[previous] & bit) != 0;
                const bool currentOutside = (inCodes[i] & bit) != 0;
                if (!previousOutside && written < kMaxPolygon)
                {
                    out[written] = in[previous];
                    outCodes[written++] = inCodes[previous];
                }
                if (previousOutside != currentOutside && written < kMaxPolygon)
                {
                    const CVector3 cut = IntersectSegmentWithPlane(in[previous], in[i], m_planes[k]);
                    const uint8_t code = Outcode(m_planes, cut, k + 1);
                    orCode = uint8_t(orCode | code);
                    out[written] = cut;
                    outCodes[written++] = code;
                }
                previous = i;
            }
            count = written;
            current = 1 - current;
        }
        if (count < 3)
            return true;
        int32_t indices[kMaxPolygon];
        for (int32_t i = 0; i < count; ++i)
        {
            indices[i] = FindOrAddVertex(polygon[current][i]);
            if (indices[i] < 0)
                return false;
        }
        for (int32_t i = 1; i + 1 < count; ++i)
        {
            m_batch->indices.Append(uint16_t(indices[0]));
            m_batch->indices.Append(uint16_t(indices[i]));
            m_batch->indices.Append(uint16_t(indices[i + 1]));
        }
        return true;
    }

    // Takes the batch back to where the mark began: no part of it stays.
    void RollBack()
    {
        m_batch->vertices.Truncate(m_firstVertex);
        m_batch->indices.Truncate(m_firstIndex);
    }

    // Files the entry of the mark when it added geometry.
    void Finish(CHitMarkList& list, int32_t batchIndex, float fadeIn)
    {
        const int32_t vertexGrowth = m_batch->vertices.GetCount() - m_firstVertex;
        if (vertexGrowth <= 0)
            return;
        HitMarkEntry entry;
        entry.time = gGlobalTimer.GetGameTime();
        entry.fadeIn = fadeIn;
        entry.alpha = m_alpha;
        entry.vertexCount = vertexGrowth;
        entry.indexCount = m_batch->indices.GetCount() - m_firstIndex;
        list.AddEntry(batchIndex, entry);
    }

private:
    // The batch index of a vertex of this mark within the weld distance, else of a new
    // one; -1 when the batch has no room for another vertex.
    int32_t FindOrAddVertex(const CVector3& p)
    {
        const HitMarkVertex* vertices = m_batch->vertices.GetData();
        for (int32_t i = m_firstVertex; i < m_batch->vertices.GetCount(); ++i)
        {
            const HitMarkVertex& v = vertices[i];
            if (std::fabs(v.x - p.x) < kWeldDistance && std::fabs(v.y - p.y) < kWeldDistance &&
                std::fabs(v.z - p.z) < kWeldDistance)
                return i;
        }
        if (m_batch->vertices.GetCount() >= CHitMarkList::kMaxBatchVertices)
            return -1;
        // Slid along the shot onto the square's plane; a shot along that plane (bad input)
        // keeps the point where it is rather than dividing by zero.
        CVector3 onPlane = p;
        if (std::fabs(m_slideDenominator) > kNormaliseThreshold)
            onPlane = p - m_direction * ((Dot(m_normal, p) + m_d0) / m_slideDenominator);
        const CVector3 r = onPlane - m_c1;
        HitMarkVertex vertex;
        vertex.x = p.x;
        vertex.y = p.y;
        vertex.z = p.z;
        vertex.colour = m_colour;
        vertex.u = Dot(m_uAxis, r) / float(m_columns) + m_uOffset;
        vertex.v = Dot(m_vAxis, r) / float(m_rows) + m_vOffset;
        return m_batch->vertices.Append(vertex);
    }

    CHitMarkBatch* m_batch = nullptr;
    int32_t m_firstVertex = 0;
    int32_t m_firstIndex = 0;
    float m_alpha = 1.0f;
    uint32_t m_colour = 0xFFFFFFFFu;
    int32_t m_columns = 1;
    int32_t m_rows = 1;
    float m_uOffset = 0.0f;
    float m_vOffset = 0.0f;
    CVector3 m_point;
    CVector3 m_normal;
    CVector3 m_direction;
    CVector3 m_c1;
    CVector3 m_uAxis;
    CVector3 m_vAxis;
    float m_d0 = 0.0f;
    float m_slideDenominator = 0.0f;
    HitMarkClipPlane m_planes[kPlaneCount];
};

// Whether a mesh material's triangles can take marks: drawn in the object's current state
// and solid.
bool MaterialTakesMarks(const CMeshMaterial& material, bool destroyed)
{
    const int32_t enabled = material.enabled;
    if (enabled == 0 || enabled == 3 || (enabled == 4 && !destroyed) || (enabled == 5 && destroyed))
        return false;
    return material.obstacle != 0 && material.obstacle != 2;
}
} // namespace

void ComputeHitMarkAxes(const CVector3& normal, CVector3& t, CVector3& b)
{
    const CVector3 up =
        std::fabs(normal.y) >= 0.99999f ? CVector3(1.0f, 0.0f, 0.0f) : CVector3(0.0f, 1.0f, 0.0f);
    t = NormaliseIfLarge(Cross(normal, up));
    b = NormaliseIfLarge(Cross(normal, t));
}

CVector3 IntersectSegmentWithPlane(const CVector3& a, const CVector3& b, const HitMarkClipPlane& plane)
{
    const CVector3 ab = b - a;
    const float denominator = plane.normal[0] * ab.x + plane.normal[1] * ab.y + plane.normal[2] * ab.z;
    if (denominator == 0.0f)
        return a;
    const float t = -Distance(plane, a) / denominator;
    return a + ab * t;
}

void CHitMarkList::AddMeshHitMark(CBaseObject* owner, const CVector3& point, const CVector3& normal,
                                  const CVector3& direction, float size, const char* texture, int32_t columns,
                                  int32_t rows, float fadeIn)
{
    // A mark without a size (or with a size that is not a number) has no square to cut.
    if (!AreDecalsEnabled() || !(size > 0.0f) || owner == nullptr ||
        (owner->typeBits & (TYPE_BASE_CHARACTER | TYPE_ITEM)) != 0)
        return;
    auto* mesh = dynamic_cast<CMeshObject*>(owner);
    CMeshTemplate* meshTemplate = mesh ? mesh->GetMeshTemplate() : nullptr;
    if (meshTemplate == nullptr || meshTemplate->Allow_hit_marks == 0)
        return;
    const int32_t batchIndex = FindOrAddBatch(texture);
    if (batchIndex < 0)
        return;
    CHitMarkBatch& batch = *m_batches[batchIndex];
    MarkCutter cutter;
    if (!cutter.Begin(batch, point, normal, direction, size, columns, rows, &owner->inverseRenderMatrix,
                      size * 0.5f))
        return;

    const CMeshGeometry& geometry = *meshTemplate->GetMeshData();
    int32_t stride = 0;
    const float* positions = geometry.GetPositionArray(stride);
    const uint16_t* triangles = geometry.GetTriangles();
    const int32_t vertexCount = geometry.GetVertexCount();
    const int32_t triangleCount = geometry.GetTriangleCount();
    if (positions != nullptr && triangles != nullptr && vertexCount > 0)
    {
        // Every vertex's outcode once: most triangles are then rejected by one AND.
        // Every 16-bit index has a code: those past the vertices carry a mark bit that no
        // plane sets, so a triangle reaching past the geometry is refused where it survives
        // the AND. The table is made once and its first vertexCount codes restored after
        // each cut.
        static thread_local std::vector<uint8_t> codes(size_t(65536), kInvalidVertex);
        // 16-bit indices reach no vertex beyond these.
        const int32_t coded = std::min(vertexCount, 65536);
        struct Restore
        {
            std::vector<uint8_t>& codes;
            int32_t count;
            ~Restore() { std::fill(codes.begin(), codes.begin() + count, kInvalidVertex); }
        } restore{codes, coded};
        const HitMarkClipPlane* planes = cutter.GetPlanes();
        const auto* bytes = reinterpret_cast<const uint8_t*>(positions);
        auto position = [bytes, stride](int32_t i)
        {
            const auto* p = reinterpret_cast<const float*>(bytes + size_t(i) * size_t(stride));
            return CVector3(p[0], p[1], p[2]);
        };
        float n[kPlaneCount][4];
        for (int32_t k = 0; k < kPlaneCount; ++k)
        {
            n[k][0] = planes[k].normal[0];
            n[k][1] = planes[k].normal[1];
            n[k][2] = planes[k].normal[2];
            n[k][3] = planes[k].d;
        }
        // Plane by plane over all vertices: each pass is one simple loop the compiler can
        // keep in registers.
        uint8_t* out = codes.data();
        std::fill(out, out + coded, uint8_t(0));
        const size_t step = size_t(stride) / sizeof(float);
        const auto* first = reinterpret_cast<const float*>(bytes);
        for (int32_t k = 0; k < kPlaneCount; ++k)
        {
            const float a = n[k][0];
            const float b = n[k][1];
            const float c = n[k][2];
            const float d = n[k][3];
            const auto bit = uint8_t(1u << k);
            const float* p = first;
            for (int32_t i = 0; i < coded; ++i, p += step)
                out[i] = uint8_t(out[i] | (a * p[0] + b * p[1] + c * p[2] + d < kOutsideDistance ? bit : 0));
        }

        const bool destroyed = mesh->IsDestroyed();
        int32_t runStart = 0;
        const CMeshMaterial* material = geometry.GetMaterials();
        for (int32_t m = 0; material != nullptr && m < geometry.GetMaterialCount();
             ++m, material = material->GetNext())
        {
            const int32_t runEnd = std::clamp(material->endTriangle, runStart, triangleCount);
            if (MaterialTakesMarks(*material, destroyed))
            {
                // Skipping the rejected triangles is a loop of its own, without the cut's call,
                // so that its cursor stays in a register instead of passing through memory on
                // every triangle.
                const uint16_t* corner = triangles + size_t(runStart) * 3;
                const uint16_t* const end = triangles + size_t(runEnd) * 3;
                for (;; corner += 3)
                {
                    while (corner < end && Rejected(codes[corner[0]], codes[corner[1]], codes[corner[2]]))
                        corner += 3;
                    if (corner >= end)
                        break;
                    const uint8_t c0 = codes[corner[0]];
                    const uint8_t c1 = codes[corner[1]];
                    const uint8_t c2 = codes[corner[2]];
                    if (!cutter.AddTriangle(position(corner[0]), position(corner[1]), position(corner[2]), c0,
                                            c1, c2))
                    {
                        cutter.RollBack();
                        return;
                    }
                }
            }
            runStart = runEnd;
        }
    }
    cutter.Finish(*this, batchIndex, fadeIn);
}

void CHitMarkList::SetTerrainPatchReader(TerrainPatchReader reader)
{
    TerrainReader() = reader;
}

void CHitMarkList::AddTerrainHitMark(CBaseObject*, const CVector3& point, const CVector3& normal,
                                     const CVector3& direction, float size, const char* texture,
                                     int32_t columns, int32_t rows, float fadeIn)
{
    if (!AreDecalsEnabled() || !(size > 0.0f))
        return;
    const int32_t batchIndex = FindOrAddBatch(texture);
    if (batchIndex < 0)
        return;
    CHitMarkBatch& batch = *m_batches[batchIndex];
    MarkCutter cutter;
    if (!cutter.Begin(batch, point, normal, direction, size, columns, rows, nullptr, kTerrainSlab))
        return;
    HitMarkTerrainPatch patch;
    const TerrainPatchReader reader = TerrainReader();
    if (m_terrain != nullptr && reader != nullptr && reader(*m_terrain, point, patch))
    {
        const HitMarkClipPlane* planes = cutter.GetPlanes();
        uint8_t codes[4][4];
        for (int32_t i = 0; i < 4; ++i)
        {
            for (int32_t j = 0; j < 4; ++j)
                codes[i][j] = Outcode(planes, patch.vertices[i][j]);
        }
        for (int32_t i = 0; i < 3; ++i)
        {
            for (int32_t j = 0; j < 3; ++j)
            {
                const HitMarkTerrainPatch::Cell& cell = patch.cells[i][j];
                if (!cell.present)
                    continue;
                struct Corner
                {
                    int32_t i, j;
                };
                const Corner a{i, j}, b{i, j + 1}, c{i + 1, j}, d{i + 1, j + 1};
                auto add = [&](const Corner& p0, const Corner& p1, const Corner& p2)
                {
                    return cutter.AddTriangle(patch.vertices[p0.i][p0.j], patch.vertices[p1.i][p1.j],
                                              patch.vertices[p2.i][p2.j], codes[p0.i][p0.j],
                                              codes[p1.i][p1.j], codes[p2.i][p2.j]);
                };
                bool ok = true;
                if (!cell.diagonal)
                {
                    if (!cell.hideFirst)
                        ok = add(a, b, c);
                    if (ok && !cell.hideSecond)
                        ok = add(c, b, d);
                }
                else
                {
                    if (!cell.hideSecond)
                        ok = add(a, d, c);
                    if (ok && !cell.hideFirst)
                        ok = add(a, b, d);
                }
                if (!ok)
                {
                    cutter.RollBack();
                    return;
                }
            }
        }
    }
    cutter.Finish(*this, batchIndex, fadeIn);
}
