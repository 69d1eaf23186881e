// ComputeRandomHitMarks: the rays, their directions and the mark each hit lays.
#include "mesh/RandomHitMarks.h"

#include "core/BoundingBox.h"
#include "core/RandomStreams.h"
#include "mesh/HitMarkList.h"
#include "mesh/MeshObject.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/SceneWorldPart.h"

#include <cmath>

namespace randomhitmarks
{
// A coordinate of a random direction, before normalising.
float RandomUnit()
{
    // Taking off one half lets a component fall on either side of zero, so the three draws
    // together can point up or down and to any side.
    return RandomFloat(0) - 0.5f;
}
} // namespace randomhitmarks

// Casts count rays from center, each radius long, and returns how many of them added a mark. Rays
// that miss, fade to nothing or hit something without a mark list are not replaced, so the result
// can be below count.
int32_t ComputeRandomHitMarks(CObjectManager& manager, const CVector3& center, float radius, float size,
                              const char* markName, int32_t count, int32_t columns, int32_t rows,
                              float fadeIn, CBaseObject* orientObject, bool oriented)
{
    // Written as a negated comparison so that a NaN radius is refused along with zero and negative
    // ones.
    if (markName == nullptr || count <= 0 || !(radius > 0.0f) || !CHitMarkList::AreDecalsEnabled())
        return 0;
    // The set's horizontal axes: turned by a random angle of 0..90 degrees for oriented sets,
    // from the heading of the orienting object's centre towards the centre when one is given.
    CVector3 axisA(1.0f, 0.0f, 0.0f);
    if (orientObject != nullptr)
    {
        CBoundingBox box;
        orientObject->GetGlobalBoundingBox(box);
        const CVector3 heading((box.min.x + box.max.x) * 0.5f, 0.0f, (box.min.z + box.max.z) * 0.5f);
        const CVector3 away(center.x - heading.x, 0.0f, center.z - heading.z);
        const float length = away.length();
        // With the object straight above or below the centre there is no horizontal direction to
        // normalise, and the x axis stays.
        if (length > 1e-6f)
            axisA = away * (1.0f / length);
    }
    if (oriented)
    {
        const float turn = RandomFloat(0) * 90.0f * kDegreesToRadians;
        const float c = std::cos(turn);
        const float s = std::sin(turn);
        // A turn about the vertical keeps the axis at unit length: (1, 0, 0) turned by 90 degrees
        // becomes (0, 0, 1).
        axisA = CVector3(axisA.x * c - axisA.z * s, 0.0f, axisA.x * s + axisA.z * c);
    }
    const CVector3 axisB(-axisA.z, 0.0f, axisA.x);
    // The order matters for small sets: a count of 3 casts only down, axisA and axisB.
    const CVector3 fixedRays[6] = {CVector3(0.0f, -1.0f, 0.0f), axisA, axisB, axisA * -1.0f, axisB * -1.0f,
                                   CVector3(0.0f, 1.0f, 0.0f)};
    int32_t placed = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        CVector3 direction;
        // In an oriented set random rays start at index 6, so the downward flip below reaches them
        // only from a count of 14 (6 < 14 / 2).
        if (oriented && i < 6)
        {
            direction = fixedRays[i];
        }
        else
        {
            direction = CVector3(randomhitmarks::RandomUnit(), randomhitmarks::RandomUnit(),
                                 randomhitmarks::RandomUnit());
            const float length = direction.length();
            direction = length > 1e-6f ? direction * (1.0f / length) : CVector3(0.0f, -1.0f, 0.0f);
            // The first half of the set looks for the ground.
            if (i < count / 2 && direction.y > 0.0f)
                direction.y = -direction.y;
        }
        SceneRayHit hit;
        if (!manager.worldPart || !manager.worldPart->CastRay(center, center + direction * radius, hit))
            continue;
        // Oriented sets shrink marks linearly from 1 unit out, to nothing at the range.
        float intensity = 1.0f;
        const float distance = (hit.point - center).length();
        // With radius 5, a hit at distance 3 gives 1 - 2 / 4 = 0.5, half the mark size. The radius
        // test keeps the divisor above zero.
        if (oriented && distance > 1.0f)
            intensity = radius > 1.0f ? 1.0f - (distance - 1.0f) / (radius - 1.0f) : 0.0f;
        if (!(intensity > 0.0f))
            continue;
        CHitMarkList* list = nullptr;
        CBaseObject* owner = nullptr;
        if (hit.ground)
            list = hit.groundMarks;
        else if (auto* mesh = dynamic_cast<CMeshObject*>(hit.target))
        {
            // The list stays the mesh's own; owner also selects the mesh form of the add call
            // below.
            list = &mesh->hitMarks;
            owner = mesh;
        }
        if (list == nullptr)
            continue;
        const int32_t before = list->GetMarkCount();
        if (owner != nullptr)
            list->AddMeshHitMark(owner, hit.point, hit.normal, direction, size * intensity, markName, columns,
                                 rows, fadeIn);
        else
            list->AddTerrainHitMark(nullptr, hit.point, hit.normal, direction, size * intensity, markName,
                                    columns, rows, fadeIn);
        // Success is read from the list's growth, so an add that leaves the count unchanged is not
        // counted.
        if (list->GetMarkCount() > before)
            ++placed;
    }
    return placed;
}

void ComputeRandomHitMarksForScript(CObjectManager* self, const CVector3& centre, float range, float size,
                                    const char* markName, int count, int firstParameter, int secondParameter,
                                    float thirdParameter, CBaseObject* source, bool directed)
{
    // The count of placed marks is dropped here, and self must not be null.
    ComputeRandomHitMarks(*self, centre, range, size, markName, count, firstParameter, secondParameter,
                          thirdParameter, source, directed);
}
