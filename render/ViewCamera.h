// The view the renderer draws through: the camera that began rendering last (gViewCamera)
// with its view matrix, the six planes of the view frustum (view space) and the six user
// clip planes (world space). Culling and billboards read them.
#pragma once

#include "core/Matrix.h"

#include <cstdint>

// What the renderer needs of a camera: where it is. Cameras implement it.
class CViewCamera
{
public:
    virtual ~CViewCamera() = default;
    virtual CVector3 GetPosition() const = 0;
};

// Null before the first frame.
extern CViewCamera* gViewCamera;

// Called when a camera begins rendering: it becomes gViewCamera with its world-to-view
// matrix (null keeps the matrix as it is).
void SetViewCamera(CViewCamera* camera, const Matrix* viewMatrix);
// The view matrix of gViewCamera; the identity before any camera rendered.
const Matrix& GetViewMatrix();

constexpr int32_t kFrustumPlaneCount = 6;
constexpr int32_t kClipPlaneCount = 6;

// The six frustum planes in view space, positive inside; filled when the projection is
// set. All zero (no plane rejects anything) until then.
const Vector* GetFrustumPlanes();
void SetFrustumPlanes(const Vector* planes);

// User clip plane n (0..5) of the current render level in world space, or null when it
// is not set (also for n outside the range).
const Vector* GetClipPlane(int32_t n);
// Null clears it.
void SetClipPlane(int32_t n, const Vector* plane);
// Bit n is set while clip plane n is.
uint32_t GetClipPlaneMask();
