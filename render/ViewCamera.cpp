// The view state: view camera and matrix, frustum planes and clip planes.
#include "render/ViewCamera.h"

CViewCamera* gViewCamera = nullptr;

namespace
{

// Read for every culled box, so it is a plain constant-initialised object: no guard on access.
struct ViewCameraState
{
    Matrix viewMatrix = Matrix::IDENTITY;
    Vector frustumPlanes[kFrustumPlaneCount] = {Vector::ZERO4, Vector::ZERO4, Vector::ZERO4,
                                                Vector::ZERO4, Vector::ZERO4, Vector::ZERO4};
    Vector clipPlanes[kClipPlaneCount] = {Vector::ZERO4, Vector::ZERO4, Vector::ZERO4,
                                          Vector::ZERO4, Vector::ZERO4, Vector::ZERO4};
    uint32_t clipPlaneMask = 0;
};

constinit ViewCameraState gViewCameraState;

ViewCameraState& GetViewCameraState()
{
    return gViewCameraState;
}

} // namespace

void SetViewCamera(CViewCamera* camera, const Matrix* viewMatrix)
{
    gViewCamera = camera;
    if (viewMatrix != nullptr)
        GetViewCameraState().viewMatrix = *viewMatrix;
}

const Matrix& GetViewMatrix()
{
    return GetViewCameraState().viewMatrix;
}

const Vector* GetFrustumPlanes()
{
    return GetViewCameraState().frustumPlanes;
}

void SetFrustumPlanes(const Vector* planes)
{
    ViewCameraState& state = GetViewCameraState();
    for (int32_t i = 0; i < kFrustumPlaneCount; ++i)
        state.frustumPlanes[i] = planes != nullptr ? planes[i] : Vector::ZERO4;
}

const Vector* GetClipPlane(int32_t n)
{
    if (n < 0 || n >= kClipPlaneCount)
        return nullptr;
    const ViewCameraState& state = GetViewCameraState();
    return (state.clipPlaneMask >> n) & 1u ? &state.clipPlanes[n] : nullptr;
}

void SetClipPlane(int32_t n, const Vector* plane)
{
    if (n < 0 || n >= kClipPlaneCount)
        return;
    ViewCameraState& state = GetViewCameraState();
    if (plane != nullptr)
    {
        state.clipPlanes[n] = *plane;
        state.clipPlaneMask |= 1u << n;
    }
    else
    {
        state.clipPlaneMask &= ~(1u << n);
    }
}

uint32_t GetClipPlaneMask()
{
    return GetViewCameraState().clipPlaneMask;
}
