// The view the renderer draws through: the camera that began rendering last (gViewCamera)
// with its view matrix. Culling and billboards read it together with the frustum and clip
// planes of the current render context.
#pragma once

#include "core/Matrix.h"
#include "render/RenderContexts.h"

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

// The view distance of the engine's global scene values: where the perspective cameras
// place their far plane.
extern float gFarPlaneDistance;

// Called when a camera begins rendering: it becomes gViewCamera with its world-to-view
// matrix (null keeps the matrix as it is).
void SetViewCamera(CViewCamera* camera, const Matrix* viewMatrix);
// The view matrix of gViewCamera; the identity before any camera rendered.
const Matrix& GetViewMatrix();
