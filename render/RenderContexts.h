// Render contexts: eight slots, one current at a time. Each keeps the view frustum of the
// projection last set while it was current and the user clip planes of whoever draws into
// it. The projection setters load the render API's projection stack.
#pragma once

#include "core/Vector.h"

#include <cstdint>

class Matrix;

// Slots are 0..kRenderContextCount-1; -1 means none.
constexpr int32_t kRenderContextCount = 8;
constexpr int32_t kFrustumPlaneCount = 6;
constexpr int32_t kClipPlaneCount = 6;

// Makes a slot current (-1: none) and returns it. Slots outside the table count as -1.
int32_t SetCurrentRenderContext(int32_t slot);
int32_t GetCurrentRenderContext();
// The first slot not in use, now marked in use; -1 when all are.
int32_t AllocateRenderContext();
// Back to program start: every slot free and zero, none current, no clip plane enabled.
void ResetRenderContexts();

// False, leaving out untouched, when left = right, bottom = top or near = far.
bool MakePerspectiveOffCenter(Matrix& out, float left, float right, float bottom, float top, float zNear,
                              float zFar);
// Right-handed projections (the camera looks along -z) loaded into the projection stack;
// the view stack is current afterwards. The current context's frustum planes follow.
// The perspective is narrowed to the part of the viewport that lies on the render target.
void SetPerspectiveProjection(float left, float right, float bottom, float top, float zNear, float zFar);
void SetOrthographicProjection(float left, float right, float bottom, float top, float zNear, float zFar);
// Multiply the current stack's top by the projection (see rMultMatrix).
void MultOrthoMatrix(float left, float right, float bottom, float top, float zNear, float zFar);
void MultPerspectiveMatrix(float left, float right, float bottom, float top, float zNear, float zFar);

// The current context's six frustum planes in view space (near, far, left, right, bottom,
// top; a point is inside where a x + b y + c z + d >= 0). All zero, rejecting nothing,
// until a projection is set. With no context current these belong to a spare record.
const Vector* GetFrustumPlanes();
// Overwrites them (null: all zero).
void SetFrustumPlanes(const Vector* planes);
// Moves on whenever what the view frustum in world space is made of may change: the
// current context, its frustum planes, or the view matrix (SetViewCamera moves it). The
// culling keeps the planes it carried into world space until then.
uint64_t GetViewFrustumStamp();
void MoveViewFrustumStamp();

// User clip planes 0..5 of the current context. Defining stores a plane without touching
// the device; enabling switches the device's plane on; disabling switches it off (when it
// was on in this context) and forgets the definition.
void DefineClipPlane(int32_t n, const Vector& plane);
void EnableClipPlane(int32_t n, const Vector& plane);
void DisableClipPlane(int32_t n);
// The defined plane, or null (also for n outside 0..5).
const Vector* GetClipPlane(int32_t n);
// Define and enable in one (null: disable).
void SetClipPlane(int32_t n, const Vector* plane);
// The planes culling tests against: bit n while plane n is on at the device and defined
// in the current context.
uint32_t GetClipPlaneMask();
// Bit n while the device's clip plane n is on (shared by all contexts).
uint32_t GetClipPlaneEnableMask();
