// CHitMarkList drawing: the marks inside the owner's box, faded with the owner.
#include "effects/HitMarkList.h"

#include "core/BoundingBox.h"
#include "core/Matrix.h"
#include "render/MeshDataPool.h"

#include <algorithm>
#include <cmath>

// Draws the marks lying in the given box as wire squares and counts them. Each one becomes a
// bounding box with one side collapsed to zero, moved to the mark's position. The list itself is
// left untouched, so a skipped mark shows again once the box covers it.
int32_t CHitMarkList::Render(float alpha, const CBoundingBox& box) const
{
    // The negated test also turns away a NaN alpha.
    if (!(alpha > 0.0f))
        return 0;
    const Vector colour(1.0f, 1.0f, 1.0f, std::min(alpha, 1.0f));
    int32_t drawn = 0;
    for (int32_t i = 0; i < m_marks.GetCount(); ++i)
    {
        const CHitMark& mark = m_marks[i];
        const CVector3 position(mark.position[0], mark.position[1], mark.position[2]);
        if (!box.IsPointInside(position))
            continue;
        // Flat across the normal's strongest axis, half the size either side.
        const float half = mark.size * 0.5f;
        CVector3 extent(half, half, half);
        const float ax = std::fabs(mark.normal[0]);
        const float ay = std::fabs(mark.normal[1]);
        const float az = std::fabs(mark.normal[2]);
        // Ties favour x, then y. A normal of (0, 1, 0) with size 2 gives the corners (-1, 0, -1)
        // and (1, 0, 1).
        if (ax >= ay && ax >= az)
            extent.x = 0.0f;
        else if (ay >= az)
            extent.y = 0.0f;
        else
            extent.z = 0.0f;
        const CBoundingBox square(CVector3(-extent.x, -extent.y, -extent.z), extent);
        CMeshDataPool::DrawWireBox(square, colour, LoadTranslation(position.x, position.y, position.z), 1.0f);
        ++drawn;
    }
    return drawn;
}
