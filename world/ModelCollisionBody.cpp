// CModelCollisionBody: ray and box-list tests, drawing and the record of a static model body.
#include "world/ModelCollisionBody.h"

#include "core/Console.h"
#include "render/MeshDataPool.h"
#include "world/CollisionFile.h"
#include "world/FreeSpaceMap.h"

#include <cfloat>
#include <string>

// Queries, draws and stores a static model body that carries two separate geometries. RayTest runs
// a segment against the triangle shape, TestPrimitives against the oriented boxes of the base
// shape; both move it through inverseMatrix first and bring the hit point back through
// locationMatrix. Only the id of the triangle shape is stored, so ReadFromFile has to look the
// pointer up in the file's map. Without a box list, drawing and TestPrimitives have nothing to
// work on; without a triangle shape, RayTest reports no hit.
void CModelCollisionBody::DebugDraw() const
{
    const CShapeList* list = GetShapeList();
    const CBoundingBox box = GetLocalBox();
    if (list == nullptr || !box.IsValid() || !box.IsInViewFrustumTransformed(locationMatrix))
        return;
    for (const auto& entry : list->entries)
    {
        const Vector colour = entry->type == 1   ? Vector(0.4f, 0.5f, 0.6f, 1.0f)
                              : entry->type == 2 ? Vector(0.5f, 0.6f, 0.7f, 1.0f)
                                                 : Vector(0.5f, 0.5f, 0.5f, 1.0f);
        const Matrix placed = locationMatrix * entry->matrix;
        CMeshDataPool::DrawSolidBox(entry->bounds, colour, placed);
        CMeshDataPool::DrawWireBox(entry->bounds, Vector(0.0f, 0.0f, 0.0f, 1.0f), placed, 1.0f);
    }
}

void CModelCollisionBody::WriteToFile(CCollisionFileWriter& file) const
{
    WriteBase(file);
    file.WriteInt32(triangleShapeId);
}

bool CModelCollisionBody::ReadFromFile(CCollisionFileReader& file)
{
    // Reads in the order WriteToFile writes, base record first. A failed read returns before
    // triangleShape is touched.
    if (!ReadBase(file) || !file.ReadInt32(triangleShapeId))
        return false;
    triangleShape = nullptr;
    if (triangleShapeId < 0)
        return true;
    const CFreeSpaceMap* map = file.GetMap();
    // The record names the triangle shape by id alone, and the shape list is never
    // mirrored: the placement tells which twin the model was built with, as it did when
    // the shape was built. A file holding only the other twin still gets that one.
    const bool mirrored = locationMatrix.Det() < 0.0f;
    if (map != nullptr)
    {
        // Scale (-1, 1, 1) has determinant -1 and asks for the mirrored twin, while two flipped
        // axes give +1 and ask for the plain one.
        triangleShape = map->FindShape(triangleShapeId, mirrored, false);
        if (triangleShape == nullptr)
            triangleShape = map->FindShape(triangleShapeId, !mirrored, false);
    }
    // A key no shape answers leaves the body without its triangles: rays then pass it.
    if (triangleShape == nullptr && map != nullptr)
        ConsolePrint(COLOR_YELLOW, "FSM: a model body names triangle shape %d that the file does not hold",
                     triangleShapeId);
    return true;
}

bool CModelCollisionBody::RayTest(const CVector3& from, const CVector3& to, CCollisionHit& hit,
                                  int32_t testFlags)
{
    hit.hit = 0;
    if (triangleShape == nullptr)
        return false;
    // Both the return value and hit.hit must report a hit before the object, point and normal are
    // filled in.
    if (!triangleShape->TestSegment(inverseMatrix.Mult(from), inverseMatrix.Mult(to), hit, testFlags) ||
        hit.hit != 1)
        return false;
    hit.object = GetObject();
    hit.point = locationMatrix.Mult(hit.point * 10.0f);
    hit.normal = locationMatrix.Mult3(hit.normal);
    return true;
}

// Keeps the nearest entry while walking the list and rewrites hit at each improvement. When no
// entry is struck, hit stays as the caller passed it, hit.hit included, so only the returned
// pointer tells.
const CShapeListEntry* CModelCollisionBody::TestPrimitives(const CVector3& from, const CVector3& to,
                                                           int32_t testFlags, CCollisionHit& hit) const
{
    const CShapeList* list = GetShapeList();
    if (list == nullptr)
        return nullptr;
    const CVector3 start = inverseMatrix.Mult(from * 10.0f);
    const CVector3 end = inverseMatrix.Mult(to * 10.0f);
    const float length = (end - start).length();
    float best = FLT_MAX;
    const CShapeListEntry* result = nullptr;
    for (const auto& entry : list->entries)
    {
        const CVector3 localStart = entry->inverse.Mult(start);
        const CVector3 localEnd = entry->inverse.Mult(end);
        const CVector3 delta = localEnd - localStart;
        const bool startInside = entry->bounds.IsPointInside(localStart);
        float parameter = 0.0f;
        if (!startInside && !entry->bounds.IsPointInside(localEnd))
        {
            float tFar = 0.0f;
            if (!entry->bounds.IntersectRay(localStart, delta, parameter, tFar) || parameter > 1.0f)
                continue;
        }
        // The parameter is a fraction of the segment, which an entry's own matrix does not change,
        // so times the common length it compares across entries: 0.25 of a length of 40 gives 10.
        // Ties keep the earlier entry.
        const float distance = parameter * length;
        if (distance >= best)
            continue;
        best = distance;
        result = entry.get();
        const CVector3 localPoint = localStart + delta * parameter;
        hit.hit = 1;
        hit.material = 0;
        hit.triangleFlags = 0;
        hit.hitGlass = false;
        hit.point = locationMatrix.Mult(entry->matrix.Mult(localPoint)) * 0.1f;
        hit.distance = distance;
        if ((testFlags & SEGMENT_WANT_NORMAL) != 0)
        {
            Vector plane;
            CVector3 normal;
            if (!startInside && entry->bounds.GetFaceNormal(localPoint, plane))
            {
                normal = CVector3(plane.x, plane.y, plane.z);
            }
            else
            {
                // A start inside the box crosses no entry face, so the segment's direction is
                // used, negated below to point back along it. A zero-length segment has no
                // direction and takes a fixed axis.
                const float deltaLength = delta.length();
                normal = deltaLength > 0.0f ? delta * (1.0f / deltaLength) : CVector3(1.0f, 0.0f, 0.0f);
            }
            hit.normal = CVector3(-normal.x, -normal.y, -normal.z);
        }
    }
    return result;
}
