// The view state: view camera and matrix.
#include "render/ViewCamera.h"

CViewCamera* gViewCamera = nullptr;
float gFarPlaneDistance = 10000.0f;

namespace
{

// Read for every culled box, so it is a plain constant-initialised object: no guard on access.
struct ViewCameraState
{
    Matrix viewMatrix = Matrix::IDENTITY;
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
    {
        GetViewCameraState().viewMatrix = *viewMatrix;
        MoveViewFrustumStamp();
    }
}

const Matrix& GetViewMatrix()
{
    return GetViewCameraState().viewMatrix;
}
