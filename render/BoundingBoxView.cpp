// CBoundingBox's members that need the renderer: the tests against the current view's
// frustum and clip planes, and the wire-box drawing, queued in the mesh data pool with
// the other debug lines of the frame.
#include "core/BoundingBox.h"

#include "render/MeshDataPool.h"
#include "render/RenderContexts.h"
#include "render/ViewCamera.h"

namespace
{

// The clip planes that are set, brought in by m (null: world space).
bool BoxInsideClipPlanes(const CBoundingBox& box, const Matrix* m)
{
    const uint32_t mask = GetClipPlaneMask();
    if (mask == 0)
        return true;
    for (int32_t n = 0; n < kClipPlaneCount; ++n)
    {
        if (((mask >> n) & 1u) == 0)
            continue;
        const Vector* plane = GetClipPlane(n);
        if (BoxOutsidePlane(box, m != nullptr ? BoxPlaneIntoSpace(*m, *plane) : *plane))
            return false;
    }
    return true;
}

// The storage product a . b: a point is transformed by a first, then by b.
Matrix BoxStorageProduct(const Matrix& a, const Matrix& b)
{
    return b * a;
}

// The current view's frustum carried into world space, kept until the view frustum stamp
// moves: a frame culls thousands of world boxes against one view, and carrying the six
// planes over for each box cost more than the test itself. Plain and constant-initialised,
// as it is read for every box.
struct WorldFrustumCache
{
    uint64_t stamp = ~uint64_t(0);
    BoxPlaneSet planes;
};

constinit WorldFrustumCache gWorldFrustumCache;

const BoxPlaneSet& WorldFrustumPlanes()
{
    WorldFrustumCache& cache = gWorldFrustumCache;
    const uint64_t stamp = GetViewFrustumStamp();
    if (cache.stamp != stamp)
    {
        BoxPlaneSetIntoSpace(cache.planes, GetViewMatrix(), kFrustumPlaneCount, GetFrustumPlanes());
        cache.stamp = stamp;
    }
    return cache.planes;
}

} // namespace

bool CBoundingBox::IsInFrustumPlanes(const Matrix& m) const
{
    return IsInsidePlanes(kFrustumPlaneCount, GetFrustumPlanes(), m);
}

bool CBoundingBox::IsInViewFrustumTransformed(const Matrix& m) const
{
    if (!IsInsidePlanes(kFrustumPlaneCount, GetFrustumPlanes(), BoxStorageProduct(m, GetViewMatrix())))
        return false;
    return BoxInsideClipPlanes(*this, &m);
}

bool CBoundingBox::IsInFrustum(const Matrix& viewMatrix, const Matrix& m) const
{
    return IsInsidePlanes(kFrustumPlaneCount, GetFrustumPlanes(), BoxStorageProduct(m, viewMatrix));
}

bool CBoundingBox::IsInsideClipPlanes(const Matrix& m) const
{
    return IsValid() && BoxInsideClipPlanes(*this, &m);
}

bool CBoundingBox::IsInViewFrustum() const
{
    if (!IsInsidePlaneSet(WorldFrustumPlanes()))
        return false;
    return BoxInsideClipPlanes(*this, nullptr);
}

void CBoundingBox::Draw(const Vector& colour) const
{
    if (IsValid())
        CMeshDataPool::DrawWireBox(*this, colour, Matrix::IDENTITY, 1.0f);
}
