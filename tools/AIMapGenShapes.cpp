// The generation shapes of the AI map: box-top quads and mesh shapes made from the scene's
// walkable objects, and the height each finds on a vertical line.
#include "world/AIMap.h"
#include "world/AIMapGeneration.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/Matrix.h"
#include "files/GameDebugFeel.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshRecords.h"
#include "platform/CrtRandom.h"
#include "render/MeshMaterial.h"
#include "scene/BaseObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Collision_Type values that give a box-top quad and those that give a mesh shape.
bool AIMapGenMakesBoxTop(int32_t collisionType)
{
    return collisionType == 1 || collisionType == 5;
}

bool AIMapGenMakesMeshShape(int32_t collisionType)
{
    return collisionType == 2 || collisionType == 3 || collisionType == 6;
}

// A corner coordinate on the 0.1 grid: the nearest multiple, halves rounded up.
float AIMapGenSnap(float value)
{
    return std::floor((value + 0.05f) * 10.0f) * 0.1f;
}

// Makes a shape's box at least 0.1 tall, so that a flat surface still holds the heights
// of its probes: a layer formed from it would otherwise be 0 tall and keep no tile.
void AIMapGenGiveThickness(CBoundingBox& box)
{
    box.min.y = std::min(box.min.y, box.max.y - 0.1f);
}

// Widens a shape's box by 0.01 in x and z, so that probes on its exact border still count.
void AIMapGenWidenXZ(CBoundingBox& box)
{
    box.min.x -= 0.01f;
    box.min.z -= 0.01f;
    box.max.x += 0.01f;
    box.max.z += 0.01f;
}

// p . M with the point's w taken as given.
Vector AIMapGenTransform(const Matrix& m, const Vector& p)
{
    return m * p;
}

// Among the colliding triangles and collision boxes of a mesh object, the smallest ray
// parameter from `origin` along `direction` (object frame); FLT_MAX without a hit.
float AIMapGenMeshRay(CMeshObject& object, const Vector& origin, const Vector& direction)
{
    float best = FLT_MAX;
    CMeshTemplate* meshTemplate = object.GetMeshTemplate();
    const CMeshGeometry* geometry = meshTemplate ? meshTemplate->GetMeshData() : nullptr;
    if (geometry == nullptr)
        return best;

    const CVector3 o(origin.x, origin.y, origin.z);
    const CVector3 d(direction.x, direction.y, direction.z);

    int32_t stride = 0;
    const float* positions = object.GetCollisionPositions(stride, false);
    const uint16_t* triangles = geometry->GetTriangles();
    const int32_t vertexCount = geometry->GetVertexCount();
    const int32_t triangleCount = geometry->GetTriangleCount();
    if (positions != nullptr && triangles != nullptr && stride >= static_cast<int32_t>(3 * sizeof(float)))
    {
        auto vertex = [&](uint16_t index)
        {
            const float* p =
                reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(positions) +
                                               static_cast<size_t>(index) * static_cast<size_t>(stride));
            return CVector3(p[0], p[1], p[2]);
        };
        int32_t first = 0;
        for (const CMeshMaterial* group = geometry->GetMaterials(); group; group = group->GetNext())
        {
            // A group covers the triangles from the previous group's end to its own.
            const int32_t end = std::min(group->endTriangle, triangleCount);
            const bool collides = group->obstacle != 0 && group->obstacle != 3 && group->obstacle != 5;
            for (int32_t tri = first; collides && tri < end; ++tri)
            {
                const uint16_t* corners = triangles + static_cast<size_t>(tri) * 3;
                if (corners[0] >= vertexCount || corners[1] >= vertexCount || corners[2] >= vertexCount)
                    continue;
                float t = 0.0f;
                if (IntersectRayTriangle(o, d, t, vertex(corners[0]), vertex(corners[1]),
                                         vertex(corners[2])) &&
                    t < best)
                    best = t;
            }
            first = std::max(first, end);
        }
    }

    for (const CMeshCollisionBox* box = geometry->GetCollisionBoxes(); box; box = box->next)
    {
        const Matrix boxMatrix(Vector(box->rotation[0], box->rotation[1], box->rotation[2], 0.0f),
                               Vector(box->rotation[3], box->rotation[4], box->rotation[5], 0.0f),
                               Vector(box->rotation[6], box->rotation[7], box->rotation[8], 0.0f),
                               Vector(box->centre[0], box->centre[1], box->centre[2], 1.0f));
        // The cofactor inverse; a determinant below 1e-12 counts as 1.
        const Matrix toBox = boxMatrix.InverseMatrix();
        const Vector boxOrigin4 = AIMapGenTransform(toBox, origin);
        const Vector boxDirection4 = AIMapGenTransform(toBox, direction);
        const CVector3 boxOrigin(boxOrigin4.x, boxOrigin4.y, boxOrigin4.z);
        const CVector3 displacement =
            CVector3(boxDirection4.x, boxDirection4.y, boxDirection4.z) * 10000000.0f;
        const CBoundingBox extent(CVector3(-box->halfExtents[0], -box->halfExtents[1], -box->halfExtents[2]),
                                  CVector3(box->halfExtents[0], box->halfExtents[1], box->halfExtents[2]));
        float t = 0.0f;
        CVector3 hit;
        Vector plane;
        if (extent.IntersectSegment(boxOrigin, displacement, t, hit, plane))
        {
            const float distance = (hit - boxOrigin).length();
            if (distance < best)
                best = distance;
        }
    }
    return best;
}
} // namespace

// --- Ray test ---

bool IntersectRayTriangle(const CVector3& origin, const CVector3& direction, float& t, const CVector3& t0,
                          const CVector3& t1, const CVector3& t2)
{
    const CVector3 e1 = t1 - t0;
    const CVector3 e2 = t2 - t0;
    const CVector3 p = direction.cross(e2);
    const float det = e1.dot(p);
    if (det > -0.000001f && det < 0.000001f)
        return false;
    const CVector3 s = origin - t0;
    const float u = s.dot(p) / det;
    if (u < 0.0f || u > 1.0f)
        return false;
    const CVector3 q = s.cross(e1);
    const float v = direction.dot(q) / det;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    t = e2.dot(q) / det;
    return true;
}

// --- Shapes ---

CAIMapGenShape::CAIMapGenShape(int32_t kind, CBaseObject* source, platform::CrtRandom& random)
    : Kind(kind), SourceObject(source)
{
    Bounds.Reset();
    for (int32_t i = 0; i < 3; ++i)
        Color[i] = static_cast<float>(random.Next()) / static_cast<float>(platform::kCrtRandMax);
    Color[3] = 1.0f;
    if (kind == AIMAP_WALKABLE_FLAT_DYNAMIC && source != nullptr)
    {
        // The placements of one dynamic mesh carry their flag's id in their names, so that
        // each forms layers of its own; a mesh without such a name is told apart by its id.
        int32_t id = 0;
        const size_t prefix = std::strlen(AIMAP_FORCE_ID_NAME);
        if (std::strncmp(source->Name, AIMAP_FORCE_ID_NAME, prefix) == 0 &&
            std::sscanf(source->Name + prefix, "%d", &id) == 1)
            ForceId = id;
        else
            ForceId = source->GetID();
    }
}

CAIMapGenQuadShape::CAIMapGenQuadShape(int32_t kind, const CVector3& p0, const CVector3& p1,
                                       const CVector3& p2, const CVector3& p3, CBaseObject* source,
                                       platform::CrtRandom& random)
    : CAIMapGenShape(kind, source, random), Corners{p0, p1, p2, p3}
{
    Bounds.Reset();
    for (CVector3& corner : Corners)
    {
        corner.x = AIMapGenSnap(corner.x);
        corner.y = AIMapGenSnap(corner.y);
        corner.z = AIMapGenSnap(corner.z);
        Bounds.Expand(corner);
    }
    AIMapGenGiveThickness(Bounds);
    AIMapGenWidenXZ(Bounds);
}

void CAIMapGenQuadShape::GetHeight(const CVector3& point, float& height, CBaseObject*& source) const
{
    const CVector3 down(0.0f, -1.0f, 0.0f);
    const CVector3* triangles[2][3] = {{&Corners[0], &Corners[1], &Corners[2]},
                                       {&Corners[0], &Corners[2], &Corners[3]}};
    for (const auto& tri : triangles)
    {
        float t = 0.0f;
        if (IntersectRayTriangle(point, down, t, *tri[0], *tri[1], *tri[2]))
        {
            height = std::max(height, point.y - t);
            source = SourceObject;
        }
    }
}

CAIMapGenMeshShape::CAIMapGenMeshShape(int32_t kind, const CBoundingBox& worldBox, CBaseObject* source,
                                       platform::CrtRandom& random)
    : CAIMapGenShape(kind, source, random)
{
    Bounds = worldBox;
    AIMapGenGiveThickness(Bounds);
    AIMapGenWidenXZ(Bounds);
}

void CAIMapGenMeshShape::GetHeight(const CVector3& point, float& height, CBaseObject*& source) const
{
    auto* object = dynamic_cast<CMeshObject*>(SourceObject);
    if (object == nullptr)
        return;
    // The vertical line in the object's frame: the point and the point one unit lower.
    const Vector origin =
        AIMapGenTransform(object->inverseRenderMatrix, Vector(point.x, point.y, point.z, 1.0f));
    const Vector lower =
        AIMapGenTransform(object->inverseRenderMatrix, Vector(point.x, point.y - 1.0f, point.z, 1.0f));
    const Vector direction(lower.x - origin.x, lower.y - origin.y, lower.z - origin.z, lower.w - origin.w);
    const float best = AIMapGenMeshRay(*object, origin, direction);
    if (best == FLT_MAX)
        return;
    source = SourceObject;
    const Vector hit(origin.x + best * direction.x, origin.y + best * direction.y,
                     origin.z + best * direction.z, origin.w + best * direction.w);
    const float worldY = AIMapGenTransform(object->renderMatrix, hit).y;
    if (worldY > height)
        height = worldY;
}

// --- Making the shapes of the scene's objects ---

CAIMapGenShape* CAIMap::AddBoxTopShape(int32_t kind, const CBoundingBox& localBox, const Matrix& world,
                                       CBaseObject* source)
{
    const CVector3& lo = localBox.min;
    const CVector3& hi = localBox.max;
    const CVector3 local[8] = {
        {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z},
        {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z},
    };
    CVector3 c[8];
    for (int32_t i = 0; i < 8; ++i)
        c[i] = world.Mult(local[i]);

    // Top, bottom, -z, +z, +x, -x: each normal points out of the box under an unmirrored
    // matrix; a mirroring one turns them all inward, which the sign undoes.
    CVector3 normals[6] = {
        (c[1] - c[0]).cross(c[2] - c[0]), (c[6] - c[4]).cross(c[5] - c[4]), (c[2] - c[0]).cross(c[4] - c[0]),
        (c[5] - c[1]).cross(c[3] - c[1]), (c[3] - c[2]).cross(c[6] - c[2]), (c[4] - c[0]).cross(c[1] - c[0]),
    };
    const float sign = world.Det() >= 0.0f ? 1.0f : -1.0f;
    int32_t best = -1;
    float bestY = 0.0f;
    for (int32_t f = 0; f < 6; ++f)
    {
        CVector3& n = normals[f];
        if (std::fabs(n.x) > 0.000001f || std::fabs(n.y) > 0.000001f || std::fabs(n.z) > 0.000001f)
        {
            const float length = n.length();
            if (length > 0.0f)
                n = n * (1.0f / length);
        }
        n = n * sign;
        if (n.y > bestY)
        {
            bestY = n.y;
            best = f;
        }
    }
    if (best < 0)
        return nullptr;

    static const int32_t kFaceCorners[6][4] = {
        {0, 1, 3, 2}, {4, 5, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}, {2, 3, 7, 6}, {0, 1, 5, 4},
    };
    const int32_t* f = kFaceCorners[best];
    std::unique_ptr<CAIMapGenShape> shape;
    if (sign > 0.0f)
        shape = std::make_unique<CAIMapGenQuadShape>(kind, c[f[0]], c[f[1]], c[f[2]], c[f[3]], source,
                                                     GenerationRandom);
    else
        shape = std::make_unique<CAIMapGenQuadShape>(kind, c[f[3]], c[f[2]], c[f[1]], c[f[0]], source,
                                                     GenerationRandom);
    Shapes.push_back(std::move(shape));
    return Shapes.back().get();
}

CAIMapGenShape* CAIMap::AddMeshShape(int32_t kind, CBaseObject* source)
{
    if (source == nullptr)
        return nullptr;
    CBoundingBox box;
    source->GetGlobalBB(box);
    Shapes.push_back(std::make_unique<CAIMapGenMeshShape>(kind, box, source, GenerationRandom));
    return Shapes.back().get();
}

void CAIMap::AddObjectShapes(int32_t kind, CBaseObject* object)
{
    if (object == nullptr)
        return;
    const CGameDebugFeel* debugFeel = gEngineGlobals.GameDebugFeel;
    if (debugFeel != nullptr && debugFeel->Report_AI_map_generation_stats)
        ConsolePrint(COLOR_WHITE, "Processing mesh: %s\n", object->Name);
    auto* mesh = dynamic_cast<CMeshObject*>(object);
    CMeshTemplate* meshTemplate = mesh ? mesh->GetMeshTemplate() : nullptr;
    if (meshTemplate == nullptr)
        return;
    if (AIMapGenMakesBoxTop(meshTemplate->Collision_Type))
    {
        CBoundingBox localBox;
        object->GetMyBoundingBox(localBox);
        AddBoxTopShape(kind, localBox, object->renderMatrix, object);
    }
    else if (AIMapGenMakesMeshShape(meshTemplate->Collision_Type))
        AddMeshShape(kind, object);
}
