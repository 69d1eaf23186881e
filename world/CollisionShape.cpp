// Collision shapes: building from a model's mesh, the triangle segment test and the records
// of "freespacemap.data".
#include "world/CollisionShape.h"

#include "core/Console.h"
#include "core/PerfCounter.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshDataPool.h"
#include "render/MeshMaterial.h"
#include "render/PrimitiveRange.h"
#include "world/CollisionFile.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Turns model meshes into triangle shapes and lists of oriented boxes, tests segments against the
// triangles, and writes and reads both kinds of shape. A triangle shape's Build fills groups,
// indices, vertices and normals that share one triangle numbering, and TestSegment, the file
// methods and DebugDraw all rely on it. Triangle coordinates are a tenth of the model's, so
// lengths are multiplied by 10 on the way out. Each ReadFromFile takes its fields in exactly the
// order in which the matching WriteToFile puts them, so the two have to change together.
CPerfCounter gCollisionSegmentCounter;

namespace
{

// The debug drawing's fill of collision triangles, and the most points one draw call takes
// (a whole number of triangles and of edges).
const Vector kCollisionTriangleFill(0.5f, 0.6f, 0.7f, 1.0f);
// 65535 % 6 is 3, so this is 65532 points: 21844 triangles or 32766 edges, with none split between
// two calls.
constexpr size_t kDebugPointsPerDraw = 0xffff - 0xffff % 6;

// Mesh groups of these modes collide plainly.
bool IsPlainMode(int32_t mode)
{
    return mode == 0 || mode == 3 || mode == 6;
}

} // namespace

// --- CCollisionShape ------------------------------------------------------------------------

bool CCollisionShape::Build(const Matrix&, const CMeshGeometry&)
{
    // False is not a failure: Build's result tells whether a group put the shape in special mode,
    // and a shape without geometry has none.
    return false;
}

bool CCollisionShape::TestSegment(const CVector3&, const CVector3&, CCollisionHit&, int32_t)
{
    return false;
}

void CCollisionShape::WriteToFile(CCollisionFileWriter& file) const
{
    // The kind goes first so that a reader can choose the class before it reads the rest.
    file.WriteInt32(kind);
    file.WriteInt32(id);
    file.WriteBox(bounds);
}

bool CCollisionShape::ReadFromFile(CCollisionFileReader& file)
{
    // The kind written ahead of the id is not read here; it must already have been consumed, since
    // it is what Create needs to make the object.
    return file.ReadInt32(id) && file.ReadBox(bounds);
}

void CCollisionShape::SetBounds(const CBoundingBox& box)
{
    bounds = box;
    // The loop reaches y and z by stepping on from x, so it depends on CVector3 holding its three
    // floats side by side in that order.
    float* minimum = &bounds.min.x;
    float* maximum = &bounds.max.x;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        // A flat axis gets thickness, so that the box of a level floor still has volume: y from 2
        // to 2 becomes 1.9 to 2.1. Axes that already have an extent are left alone.
        if (maximum[axis] - minimum[axis] < 1e-6f)
        {
            minimum[axis] -= 0.1f;
            maximum[axis] += 0.1f;
        }
    }
}

std::unique_ptr<CCollisionShape> CCollisionShape::Create(int32_t shapeKind)
{
    switch (shapeKind)
    {
    case SHAPE_TRIANGLE_MESH:
        return std::make_unique<CTriangleMeshShape>();
    case SHAPE_BOUNDS:
        return std::make_unique<CBoundsShape>();
    case SHAPE_LIST:
        return std::make_unique<CShapeList>();
    default:
        // An unknown kind gives null, which the caller has to check before using the shape.
        return nullptr;
    }
}

// --- CTriangleMeshShape ---------------------------------------------------------------------

bool CTriangleMeshShape::Build(const Matrix& location, const CMeshGeometry& mesh)
{
    // A mirroring placement flips the third axis; the placement's scale is not applied.
    mirrored = location.Det() < 0.0f;
    const float zSign = mirrored ? -1.0f : 1.0f;
    if (mirrored)
    {
        // Negating z swaps the ends, so a range of 1 to 4 becomes -4 to -1. Build only mirrors the
        // bounds it finds and does not compute them, so they must hold the unmirrored box when it
        // starts.
        const float oldMin = bounds.min.z;
        bounds.min.z = -bounds.max.z;
        bounds.max.z = -oldMin;
    }
    // Old geometry goes before the first early return, so a mesh with nothing to keep leaves no
    // triangles from an earlier Build.
    groups.RemoveAll();
    indices.reset();
    triangleMaterials.reset();
    vertices.reset();
    normals.reset();
    triangleCount = 0;
    vertexCount = 0;

    const uint16_t* meshIndices = mesh.GetTriangles();
    const uint8_t* surfaces = mesh.GetTriangleSurfaces();
    const int32_t meshTriangles = mesh.GetTriangleCount();
    const int32_t meshVertices = mesh.GetVertexCount();
    int32_t stride = 0;
    const float* positions = mesh.GetPositionArray(stride);

    // Count what is kept: triangles of groups with a collision type, never past the 16-bit
    // group bounds.
    int32_t kept = 0;
    bool perTriangle = false;
    int32_t start = 0;
    for (const CMeshMaterial* group = mesh.GetMaterials(); group != nullptr; group = group->GetNext())
    {
        // A group stores only its end; its start is the highest end so far. With ends 10, 25 and
        // 40 the second group covers triangles 10 to 24. A group of type 0 is not kept but still
        // moves start on, or the next group would take over its triangles.
        const int32_t end = std::min(group->endTriangle, meshTriangles);
        if (group->obstacle != 0 && end > start)
        {
            kept += end - start;
            // One colliding group without a material of its own is enough to keep a byte for every
            // kept triangle.
            if (group->environmentMaterial == CMeshMaterial::kNoEnvironmentMaterial && surfaces != nullptr)
                perTriangle = true;
        }
        start = std::max(start, end);
    }
    if (kept == 0 || meshIndices == nullptr || positions == nullptr || meshVertices <= 0)
        return false;
    // A group's end is exclusive and 16 bits wide, so 65535 is the largest count it can express.
    // The second pass cuts off whatever lies beyond.
    kept = std::min(kept, 65535);

    std::vector<CVector3> allVertices(static_cast<size_t>(meshVertices));
    for (int32_t i = 0; i < meshVertices; ++i)
    {
        // The stride is in bytes and the array in floats: with a stride of 32, vertex 3 starts at
        // float 3 * 32 / 4 = 24.
        const float* p = positions + static_cast<size_t>(i) * static_cast<size_t>(stride) / sizeof(float);
        allVertices[static_cast<size_t>(i)] = CVector3(p[0] * 0.1f, p[1] * 0.1f, p[2] * zSign * 0.1f);
    }

    std::vector<uint16_t> keptIndices;
    keptIndices.reserve(static_cast<size_t>(kept) * 3);
    std::vector<uint8_t> keptMaterials;
    std::vector<uint8_t> used(static_cast<size_t>(meshVertices), 0);
    bool special = false;
    start = 0;
    for (const CMeshMaterial* group = mesh.GetMaterials(); group != nullptr; group = group->GetNext())
    {
        const int32_t end = std::min(group->endTriangle, meshTriangles);
        const int32_t groupStart = start;
        start = std::max(start, end);
        const int32_t type = group->obstacle;
        if (type == 0 || end <= groupStart)
            continue;
        // With kept at 65535 and 60000 triangles already stored, a group of 6000 gets only the
        // 5535 places left, and the next colliding group ends the loop.
        const int32_t room = kept - triangleCount;
        const int32_t count = std::min(end - groupStart, room);
        if (count <= 0)
            break;
        CTriangleGroup record;
        // The bounds count kept triangles, not the mesh's own: if the first 10 mesh triangles are
        // of type 0, the group after them starts at 0 here.
        record.first = static_cast<uint16_t>(triangleCount);
        record.end = static_cast<uint16_t>(triangleCount + count);
        record.solid = (type == 3 || type == 5) ? 0 : 1;
        // Type, plain mode and one-sidedness share one byte, which TestSegment takes apart again
        // for its filters and also hands out as the hit's triangleFlags.
        record.typeFlags = static_cast<uint8_t>((type & CTriangleGroup::kTypeMask) |
                                                (IsPlainMode(group->enabled) ? CTriangleGroup::kModeBit : 0) |
                                                (group->twoSided == 0 ? CTriangleGroup::kOneSided : 0));
        // -1 sends TestSegment to the triangle's own byte for the material.
        record.material = group->environmentMaterial == CMeshMaterial::kNoEnvironmentMaterial
                              ? static_cast<int8_t>(-1)
                              : static_cast<int8_t>(group->environmentMaterial);
        groups.Append(record);
        if ((type == 2 || type == 4 || type == 5) && !IsPlainMode(group->enabled))
        {
            flags |= SHAPE_SPECIAL_MODE;
            special = true;
        }
        for (int32_t t = groupStart; t < groupStart + count; ++t)
        {
            const uint16_t* corner = meshIndices + static_cast<size_t>(t) * 3;
            const uint16_t a = corner[0];
            const uint16_t b = mirrored ? corner[2] : corner[1];
            const uint16_t c = mirrored ? corner[1] : corner[2];
            for (uint16_t v : {a, b, c})
            {
                if (v >= meshVertices)
                    return special;
            }
            if (mirrored)
            {
                // Flipping z turns the winding round, so the corners are stored in reverse, 4, 5,
                // 6 as 6, 5, 4. Without this the normals computed below and the back-face test
                // would face the wrong way.
                keptIndices.insert(keptIndices.end(), {corner[2], corner[1], corner[0]});
            }
            else
            {
                keptIndices.insert(keptIndices.end(), {corner[0], corner[1], corner[2]});
            }
            used[a] = used[b] = used[c] = 1;
            if (perTriangle)
            {
                // Surface numbers start at 1 in the mesh and at 0 here, so 0x05 gives 4. Bit 0x40
                // gives 255, and so does 0, because 0 - 1 wraps in a byte. Groups with a material
                // of their own push bytes too, which keeps the array in step with the triangle
                // numbers.
                const uint8_t byte = surfaces[t];
                keptMaterials.push_back((byte & 0x40) != 0 ? 255 : static_cast<uint8_t>((byte & 0x7f) - 1));
            }
        }
        triangleCount += count;
    }

    // Compact the vertices to those in use, renumbering the indices.
    std::vector<uint16_t> renumber(static_cast<size_t>(meshVertices), 0);
    std::vector<CVector3> compact;
    for (int32_t i = 0; i < meshVertices; ++i)
    {
        if (used[static_cast<size_t>(i)] != 0)
        {
            // With only vertices 0, 2 and 5 in use, their new numbers are 0, 1 and 2. The cast
            // cannot lose anything, since 16-bit indices name at most 65536 different vertices.
            renumber[static_cast<size_t>(i)] = static_cast<uint16_t>(compact.size());
            compact.push_back(allVertices[static_cast<size_t>(i)]);
        }
    }
    vertexCount = static_cast<int32_t>(compact.size());
    vertices = std::make_unique<CVector3[]>(compact.size());
    std::copy(compact.begin(), compact.end(), vertices.get());
    // The indices still hold mesh numbers up to here; from now on they refer to the compacted
    // array.
    indices = std::make_unique<uint16_t[]>(keptIndices.size());
    for (size_t i = 0; i < keptIndices.size(); ++i)
        indices[i] = renumber[keptIndices[i]];
    if (perTriangle)
    {
        triangleMaterials = std::make_unique<uint8_t[]>(keptMaterials.size());
        std::copy(keptMaterials.begin(), keptMaterials.end(), triangleMaterials.get());
    }

    normals = std::make_unique<CVector3[]>(static_cast<size_t>(triangleCount));
    bool badNormal = false;
    for (int32_t t = 0; t < triangleCount; ++t)
    {
        const CVector3& a = vertices[indices[t * 3]];
        const CVector3& b = vertices[indices[t * 3 + 1]];
        const CVector3& c = vertices[indices[t * 3 + 2]];
        // The free Cross and Dot round to float at every step, not as CVector3's members do
        // (once from double): these normals are stored in "freespacemap.data" and keep their bytes.
        CVector3 normal = Cross(b - a, c - a);
        // A sliver is not divided by its tiny length: legs of 0.0005 at a right angle give a cross
        // product of length 2.5e-7, which is kept as it is. The triangle stays in the shape, so
        // the numbering holds, and the length check below notes it.
        if (std::fabs(normal.x) > 1e-6f || std::fabs(normal.y) > 1e-6f || std::fabs(normal.z) > 1e-6f)
            normal = normal * (1.0f / std::sqrt(Dot(normal, normal)));
        if (std::fabs(std::sqrt(Dot(normal, normal)) - 1.0f) >= 1e-6f)
            badNormal = true;
        normals[t] = normal;
    }
    // One warning covers the whole mesh, however many normals are off, and the shape is still
    // completed.
    if (badNormal)
        ConsolePrint(COLOR_RED, "FSM: %s Normal magnitude !=1.0", mesh.GetName() ? mesh.GetName() : "");
    BuildBlockBounds();
    return special;
}

// Boxes runs of kBlockSize triangles with consecutive numbers, so that TestSegment can pass over a
// whole run at once. Indices and vertices must be final by now. A block may span two groups, and
// the last one may be partly filled: if blocks held 8, 17 triangles would take (17 + 7) / 8 = 3.
void CTriangleMeshShape::BuildBlockBounds()
{
    blockBounds.clear();
    const int32_t blocks = (triangleCount + kBlockSize - 1) / kBlockSize;
    blockBounds.resize(static_cast<size_t>(blocks));
    for (int32_t t = 0; t < triangleCount; ++t)
    {
        CBoundingBox& box = blockBounds[static_cast<size_t>(t / kBlockSize)];
        for (int32_t c = 0; c < 3; ++c)
            box.Expand(vertices[indices[t * 3 + c]]);
    }
    // A margin keeps hits on a block's faces, at the very end of a segment, inside.
    for (CBoundingBox& box : blockBounds)
    {
        box.min = box.min - CVector3(1e-4f, 1e-4f, 1e-4f);
        box.max = box.max + CVector3(1e-4f, 1e-4f, 1e-4f);
    }
}

// Finds the nearest hit by testing the triangles with the Möller-Trumbore method, shortening best
// with each hit so that farther ones drop out. The hit record is not cleared here and the answer
// is read from it, so a caller that wants the result of this shape alone must pass a fresh one.
// Both points have to be in the shape's own scale.
bool CTriangleMeshShape::TestSegment(const CVector3& from, const CVector3& to, CCollisionHit& hit,
                                     int32_t testFlags)
{
    // Begin needs the End at the bottom; a return added in between would leave the counter
    // running.
    gCollisionSegmentCounter.Begin();
    const CVector3 delta = to - from;
    float best = std::sqrt(Dot(delta, delta));
    // A segment of no length gets a zero direction. The determinant is then 0 for every triangle,
    // so nothing is hit and nothing is divided by zero.
    const CVector3 direction = best > 0.0f ? delta * (1.0f / best) : CVector3(0.0f, 0.0f, 0.0f);
    const bool throughGlass = (testFlags & SEGMENT_THROUGH_GLASS) != 0;
    const bool cullBack = (testFlags & SEGMENT_CULL_BACK_FACES) != 0;
    // Without boxes for all triangles the test still works, only without skipping any.
    const bool useBlocks =
        static_cast<int32_t>(blockBounds.size()) * kBlockSize >= triangleCount && triangleCount > 0;

    for (const CTriangleGroup& group : groups)
    {
        const int32_t type = group.GetType();
        if (group.solid == 0 && (testFlags & SEGMENT_SOLID_ONLY) != 0)
            continue;
        if ((testFlags & SEGMENT_SKIP_MODE_GROUPS) != 0 && (group.typeFlags & CTriangleGroup::kModeBit) != 0)
            continue;
        if (type == 2 && (testFlags & (SEGMENT_SKIP_GLASS | SEGMENT_SKIP_TYPE2_A)) != 0)
            continue;
        // Looking through glass outranks skipping it, because the glass has to be tested for
        // glassOnTheWay to be set. Type 2 groups do not get this far under SEGMENT_SKIP_GLASS.
        if (group.IsGlass() && (testFlags & SEGMENT_SKIP_GLASS) != 0 && !throughGlass)
            continue;
        const bool oneSided = (group.typeFlags & CTriangleGroup::kOneSided) != 0;
        const int32_t end = std::min<int32_t>(group.end, triangleCount);
        bool leaveGroup = false;
        for (int32_t t = group.first; t < end && !leaveGroup; ++t)
        {
            // At the start of a block, skip the block when its box misses the box of the
            // segment still in play (from the start to the best hit so far).
            if (useBlocks && t % kBlockSize == 0)
            {
                const CBoundingBox& block = blockBounds[static_cast<size_t>(t / kBlockSize)];
                const CVector3 reach = from + direction * best;
                if (std::min(from.x, reach.x) > block.max.x || std::max(from.x, reach.x) < block.min.x ||
                    std::min(from.y, reach.y) > block.max.y || std::max(from.y, reach.y) < block.min.y ||
                    std::min(from.z, reach.z) > block.max.z || std::max(from.z, reach.z) < block.min.z)
                {
                    // The loop's own ++t adds the last step: if blocks held 8, t = 8 would become
                    // 15 and then 16. A group that starts inside a block is tested triangle by
                    // triangle until the next block begins.
                    t += kBlockSize - 1;
                    continue;
                }
            }
            const uint16_t* corner = indices.get() + t * 3;
            const CVector3& v0 = vertices[corner[0]];
            const CVector3 edge1 = vertices[corner[1]] - v0;
            const CVector3 edge2 = vertices[corner[2]] - v0;
            const CVector3 p = Cross(direction, edge2);
            const float det = Dot(edge1, p);
            // Near zero the segment runs parallel to the triangle's plane, and the division below
            // would blow up.
            if (det > -1e-6f && det < 1e-6f)
                continue;
            // The determinant is positive when the segment runs against the normal, so a negative
            // one means the triangle is met from behind. Two-sided groups are kept either way.
            if (cullBack && oneSided && det < 1e-6f)
                continue;
            const float inverse = 1.0f / det;
            const CVector3 s = from - v0;
            // u and v place the hit along the two edges, and it lies inside while neither is
            // negative and their sum is at most 1. For corners (0,0,0), (1,0,0), (0,1,0) and a
            // segment from (0.25,0.25,1) to (0.25,0.25,-1), the determinant is 1, u and v are 0.25
            // and the distance is 1.
            const float u = Dot(s, p) * inverse;
            if (u < 0.0f || u > 1.0f)
                continue;
            const CVector3 q = Cross(s, edge1);
            const float v = Dot(direction, q) * inverse;
            if (v < 0.0f || u + v > 1.0f)
                continue;
            const float distance = Dot(edge2, q) * inverse;
            // Both ends of the segment count as hits, and of two triangles at the same distance
            // the later one wins.
            if (distance < 0.0f || distance > best)
                continue;
            if (group.IsGlass() && throughGlass)
            {
                // best stays as it is, so solid triangles behind the glass can still be hit. One
                // glass triangle is enough for the mark, so the rest of the group is left out.
                hit.glassOnTheWay = true;
                leaveGroup = true;
                continue;
            }
            hit.hit = 1;
            best = distance;
            hit.normal = normals[t];
            hit.point = from + direction * distance;
            hit.material = group.material == -1 && triangleMaterials ? triangleMaterials[t] : group.material;
            // The distance goes out in the model's scale, 0.7 as 7, while hit.point stays in the
            // shape's.
            hit.distance = 10.0f * distance;
            hit.triangleFlags = group.typeFlags;
            hit.hitGlass = group.IsGlass();
            // This takes the first hit in triangle order, which need not be the group's nearest.
            // Later groups can still replace it with a nearer one.
            if ((testFlags & SEGMENT_FIRST_HIT_PER_GROUP) != 0)
                leaveGroup = true;
        }
    }
    gCollisionSegmentCounter.End();
    return hit.hit == 1;
}

void CTriangleMeshShape::WriteToFile(CCollisionFileWriter& file) const
{
    CCollisionShape::WriteToFile(file);
    file.WriteUInt8(mirrored ? 1 : 0);
    file.WriteInt32(vertexCount);
    file.WriteInt32(triangleCount);
    file.WriteInt32(groups.GetCount());
    for (const CTriangleGroup& group : groups)
    {
        // A group takes 7 bytes, two 16-bit bounds and three single bytes, which is the record
        // size ReadFromFile passes to ReadCount.
        file.WriteUInt16(group.first);
        file.WriteUInt16(group.end);
        file.WriteUInt8(group.solid);
        file.WriteUInt8(group.typeFlags);
        file.WriteUInt8(static_cast<uint8_t>(group.material));
    }
    // If either count is 0, none of the arrays is written although both counts already are; the
    // reader applies the same condition.
    if (vertexCount > 0 && triangleCount > 0)
    {
        for (int32_t i = 0; i < vertexCount; ++i)
            file.WriteVector(vertices[i]);
        for (int32_t i = 0; i < triangleCount * 3; ++i)
            file.WriteUInt16(indices[i]);
        for (int32_t i = 0; i < triangleCount; ++i)
            file.WriteVector(normals[i]);
    }
    file.WriteUInt8(triangleMaterials ? 1 : 0);
    if (triangleMaterials)
        file.WriteBytes(triangleMaterials.get(), static_cast<size_t>(triangleCount));
}

bool CTriangleMeshShape::ReadFromFile(CCollisionFileReader& file)
{
    if (!CCollisionShape::ReadFromFile(file))
        return false;
    uint8_t mirroredByte = 0;
    int32_t groupCount = 0;
    if (!file.ReadUInt8(mirroredByte) || !file.ReadCount(vertexCount, 0, "vertex") ||
        !file.ReadCount(triangleCount, 0, "triangle") || !file.ReadCount(groupCount, 7, "group"))
        return false;
    mirrored = mirroredByte != 0;
    // An index reaches 65535, which allows 65536 vertices, but a group's exclusive end must hold
    // the triangle count itself, so triangles stop at 65535.
    if (vertexCount > 65536 || triangleCount > 65535)
        return file.Fail("shape " + std::to_string(id) + " is larger than 16-bit indices allow");
    const bool geometry = vertexCount > 0 && triangleCount > 0;
    // A vertex takes 12 bytes and a triangle 18, 6 for its indices and 12 for its normal: 4
    // vertices and 2 triangles need 48 + 36 = 84.
    const size_t geometryBytes =
        geometry ? static_cast<size_t>(vertexCount) * 12 + static_cast<size_t>(triangleCount) * 18 : 0;
    groups.RemoveAll();
    groups.Reserve(groupCount);
    for (int32_t i = 0; i < groupCount; ++i)
    {
        CTriangleGroup group;
        uint8_t material = 0;
        if (!file.ReadUInt16(group.first) || !file.ReadUInt16(group.end) || !file.ReadUInt8(group.solid) ||
            !file.ReadUInt8(group.typeFlags) || !file.ReadUInt8(material))
            return false;
        group.material = static_cast<int8_t>(material);
        // Groups must lie within the triangles the shape keeps.
        if (group.first > group.end || group.end > (geometry ? triangleCount : 0))
            return file.Fail("shape " + std::to_string(id) + " has a group outside its triangles");
        groups.Append(group);
    }
    // Comparing with what is left comes before the allocations, so a cut-off file fails here
    // instead of first reserving large arrays.
    if (geometryBytes > file.Remaining())
        return file.Fail("shape " + std::to_string(id) + " geometry runs past the end");
    // Five vertices with no triangles, for example, come without arrays, so both counts drop to 0
    // to match what is held.
    if (!geometry)
    {
        vertexCount = 0;
        triangleCount = 0;
    }
    vertices = std::make_unique<CVector3[]>(static_cast<size_t>(vertexCount));
    indices = std::make_unique<uint16_t[]>(static_cast<size_t>(triangleCount) * 3);
    normals = std::make_unique<CVector3[]>(static_cast<size_t>(triangleCount));
    for (int32_t i = 0; i < vertexCount; ++i)
    {
        if (!file.ReadVector(vertices[i]))
            return false;
    }
    for (int32_t i = 0; i < triangleCount * 3; ++i)
    {
        if (!file.ReadUInt16(indices[i]))
            return false;
    }
    for (int32_t i = 0; i < triangleCount * 3; ++i)
    {
        // BuildBlockBounds and TestSegment use the indices unchecked, so a bad one has to be
        // caught before either runs.
        if (indices[i] >= vertexCount)
            return file.Fail("shape " + std::to_string(id) + " has an index past its vertices");
    }
    for (int32_t i = 0; i < triangleCount; ++i)
    {
        if (!file.ReadVector(normals[i]))
            return false;
    }
    uint8_t hasMaterials = 0;
    if (!file.ReadUInt8(hasMaterials))
        return false;
    // Bytes from an earlier load must go even when the flag is 0, or TestSegment would go on
    // taking materials from them.
    triangleMaterials.reset();
    if (hasMaterials > 1)
        return file.Fail("shape " + std::to_string(id) + " has a bad material flag");
    if (hasMaterials == 1)
    {
        triangleMaterials = std::make_unique<uint8_t[]>(static_cast<size_t>(triangleCount));
        if (!file.ReadBytes(triangleMaterials.get(), static_cast<size_t>(triangleCount)))
            return false;
    }
    // The block boxes are not part of the file and are derived again from the loaded triangles.
    BuildBlockBounds();
    return true;
}

void CTriangleMeshShape::DebugDraw(const Matrix& matrix) const
{
    if (!vertices || !indices)
        return;
    // The shape keeps its vertices at a tenth of the model's size; the drawing shows the model's.
    std::vector<CVector3> corners;
    for (int32_t g = 0; g < groups.GetCount(); ++g)
    {
        const CTriangleGroup& group = groups[g];
        // Groups of types 3 and 5 are not solid and are not drawn.
        if (group.GetType() == 3 || group.GetType() == 5)
            continue;
        for (int32_t t = group.first; t < group.end && t < triangleCount; ++t)
        {
            for (int32_t k = 0; k < 3; ++k)
            {
                const uint16_t v = indices[size_t(t) * 3 + size_t(k)];
                if (v < vertexCount)
                    corners.push_back(vertices[v] * 10.0f);
            }
            // A triangle that lost a corner is dropped whole: 8 points go back to 6. Otherwise all
            // later triangles would be built from shifted corners.
            if (corners.size() % 3 != 0)
                corners.resize(corners.size() - corners.size() % 3);
        }
    }
    // The edges a second time in black, so that neighbouring triangles stay apart.
    std::vector<CVector3> edges;
    edges.reserve(corners.size() * 2);
    for (size_t t = 0; t + 2 < corners.size(); t += 3)
    {
        for (size_t k = 0; k < 3; ++k)
        {
            edges.push_back(corners[t + k]);
            // The modulo closes the outline: the pairs are 0-1, 1-2 and 2-0, six points for each
            // triangle.
            edges.push_back(corners[t + (k + 1) % 3]);
        }
    }
    // 70002 points, for example, go out as 65532 and then 4470.
    for (size_t at = 0; at < corners.size(); at += kDebugPointsPerDraw)
        CMeshDataPool::DrawTriangles(&corners[at],
                                     int32_t(std::min(kDebugPointsPerDraw, corners.size() - at)),
                                     kCollisionTriangleFill, matrix);
    const Vector black(0.0f, 0.0f, 0.0f, 1.0f);
    for (size_t at = 0; at < edges.size(); at += kDebugPointsPerDraw)
        CMeshDataPool::DrawLines(PRIMITIVE_LINE_LIST, &edges[at],
                                 int32_t(std::min(kDebugPointsPerDraw, edges.size() - at)), black, matrix,
                                 1.0f);
}

// --- CShapeList -----------------------------------------------------------------------------

void CShapeListEntry::SetMatrix(const Matrix& m)
{
    // Matrix and inverse have to change together, so a new placement should go through here;
    // assigning matrix alone would leave the old inverse behind.
    matrix = m;
    inverse = m.InverseMatrix();
}

void CShapeListEntry::WriteToFile(CCollisionFileWriter& file) const
{
    // A field added here also changes the record's size, so kRecordSize, with which the list
    // checks its entry count, has to follow.
    file.WriteInt32(tag);
    file.WriteInt32(type);
    file.WriteInt32(index);
    file.WriteBox(bounds);
    file.WriteMatrix(matrix);
    file.WriteMatrix(inverse);
}

bool CShapeListEntry::ReadFromFile(CCollisionFileReader& file)
{
    // The && chain stops at the first failed read, leaving the later fields as they were.
    return file.ReadInt32(tag) && file.ReadInt32(type) && file.ReadInt32(index) && file.ReadBox(bounds) &&
           file.ReadMatrix(matrix) && file.ReadMatrix(inverse);
}

bool CShapeList::Build(const Matrix&, const CMeshGeometry& mesh)
{
    entries.clear();
    int32_t index = 0;
    for (const CMeshCollisionBox* box = mesh.GetCollisionBoxes(); box != nullptr; box = box->next)
    {
        auto entry = std::make_unique<CShapeListEntry>();
        entry->Set(box->environmentMaterial, box->kind, index++);
        const CVector3 half(box->halfExtents[0], box->halfExtents[1], box->halfExtents[2]);
        // The box is kept around its own origin, so half extents 1, 2, 3 give -1, -2, -3 to 1, 2,
        // 3. Rotation and centre are left to the matrix.
        entry->SetBounds(CBoundingBox(CVector3(-half.x, -half.y, -half.z), half));
        const float* r = box->rotation;
        // The nine rotation floats fill three rows of three, and the centre goes in the fourth row
        // as the translation.
        entry->SetMatrix(Matrix(r[0], r[1], r[2], 0.0f, r[3], r[4], r[5], 0.0f, r[6], r[7], r[8], 0.0f,
                                box->centre[0], box->centre[1], box->centre[2], 1.0f));
        entries.push_back(std::move(entry));
    }
    for (const CMeshMaterial* group = mesh.GetMaterials(); group != nullptr; group = group->GetNext())
    {
        const int32_t type = group->obstacle;
        // Type 0 counts here, while the triangle shape's Build passes such groups over. The
        // materials are looked at even when the mesh has no boxes.
        if ((type == 0 || type == 2 || type == 4 || type == 5) && !IsPlainMode(group->enabled))
            flags |= SHAPE_SPECIAL_MODE;
    }
    // The result is false even when the loop has set SHAPE_SPECIAL_MODE, so for a list only flags
    // tells of it.
    return false;
}

void CShapeList::WriteToFile(CCollisionFileWriter& file) const
{
    CCollisionShape::WriteToFile(file);
    file.WriteInt32(static_cast<int32_t>(entries.size()));
    for (const auto& entry : entries)
        entry->WriteToFile(file);
}

bool CShapeList::ReadFromFile(CCollisionFileReader& file)
{
    int32_t count = 0;
    if (!CCollisionShape::ReadFromFile(file) || !file.ReadCount(count, CShapeListEntry::kRecordSize, "entry"))
        return false;
    entries.clear();
    entries.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        auto entry = std::make_unique<CShapeListEntry>();
        // A failure leaves the entries read so far in the list, so after false the shape is only
        // partly filled.
        if (!entry->ReadFromFile(file))
            return false;
        entries.push_back(std::move(entry));
    }
    return true;
}

// Looks for entries of type 1 or 2 and stops at the first; an empty list gives false.
bool CShapeList::HasSpecialPrimitives() const
{
    for (const auto& entry : entries)
    {
        if (entry->type == 1 || entry->type == 2)
            return true;
    }
    return false;
}
