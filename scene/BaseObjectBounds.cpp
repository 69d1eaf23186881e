// CBaseObject: the geometric answers of a scene object: its boxes in local and world space
// and over its subtree, the points for line of sight and targeting, its place on the
// screen, its directions and the angle and sector of other points, its distance from the
// camera and the once-a-frame frustum test.
#include "scene/BaseObject.h"

#include "core/Matrix.h"
#include "render/FrameTextureStats.h"
#include "render/MeshDataPool.h"
#include "render/RenderApi.h"
#include "render/ViewCamera.h"
#include "scene/Camera.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetManager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace BaseObjectBounds
{

// The current camera's position: the game cameras are also the renderer's view cameras.
bool CurrentCameraPosition(CVector3& position)
{
    // The cast gives null both when there is no current camera and when the current one is not a
    // view camera. The output position is left untouched then, so callers must check the result.
    const auto* camera = dynamic_cast<const CViewCamera*>(gCurrentCamera);
    if (camera == nullptr)
        return false;
    position = camera->GetPosition();
    return true;
}

// The view camera, else the current camera.
bool DistanceCameraPosition(CVector3& position)
{
    if (gViewCamera)
    {
        position = gViewCamera->GetPosition();
        return true;
    }
    return CurrentCameraPosition(position);
}

// The current camera's view x projection, as it left them in the render API's stacks.
bool CurrentCameraViewProjection(Matrix& viewProjection)
{
    if (gCurrentCamera == nullptr)
        return false;
    // The storage product applies its right operand first: the view, then the projection.
    viewProjection = rGetProjectionMatrix() * rGetViewMatrix();
    return true;
}

// A world point through view x projection to 0..1 screen coordinates, top left first.
CVector2 ProjectToScreen(const CVector3& point, const Matrix& m)
{
    const Vector clip = m * Vector(point, 1.0f);
    // A point in the camera's plane has no screen position; keep the division finite.
    const float w = clip.w != 0.0f ? clip.w : FLT_MIN;
    // After the division the visible range is -1 to 1, and y is flipped because the screen counts
    // downwards: x/w = 0.5 and y/w = 0.5 give (0.75, 0.25). Nothing is clamped, so a point outside
    // the view gives values outside 0..1.
    return CVector2((clip.x / w + 1.0f) * 0.5f, 1.0f - (clip.y / w + 1.0f) * 0.5f);
}

// Rows 0 to 2 of an object's matrix are its axes, with any scale still in them, and row 3 is its
// position. The row number is not checked here.
CVector3 Row(const Matrix& m, int32_t row)
{
    return CVector3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

// Normalised unless (nearly) zero or already of unit length.
CVector3 NormalizedAxis(const CVector3& v)
{
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    // A nearly zero vector would blow up in the division, and a unit one needs no square root. An
    // axis of length 2 has the square 4 and is multiplied by 0.5.
    if (squared > 1e-6f && std::fabs(squared - 1.0f) > 1e-6f)
        return v * (1.0f / std::sqrt(squared));
    return v;
}
} // namespace BaseObjectBounds

// --- Boxes ---------------------------------------------------------------------------------

void CBaseObject::GetMyBoundingBox(CBoundingBox& box)
{
    // A cube 20 units wide around the object's own origin.
    box.Set(CVector3(-10.0f, -10.0f, -10.0f), CVector3(10.0f, 10.0f, 10.0f));
}

void CBaseObject::GetLocalMarkersBoundingBox(CBoundingBox& box)
{
    GetMyBoundingBox(box);
}

void CBaseObject::GetGlobalBB(CBoundingBox& box)
{
    GetGlobalBoundingBox(box);
}

void CBaseObject::GetGlobalBoundingBox(CBoundingBox& box)
{
    CBoundingBox local;
    GetMyBoundingBox(local);
    // Expand adds to what the box already holds, so the caller's old contents must go first.
    box.Reset();
    box.Expand(local, renderMatrix);
}

void CBaseObject::GetHierarchyBoundingBox(CBoundingBox& box, uint32_t includeBits, uint32_t excludeBits)
{
    // The object's own box is always taken; the two bit masks select only among the children.
    GetMyBoundingBox(box);
    for (CBaseObject* child = objfirst; child; child = child->next)
    {
        // With includeBits 0 every child counts and excludeBits is not consulted. With includeBits
        // 4 and excludeBits 8, a child with bits 4 is taken and one with bits 12 is not. A
        // rejected child takes its whole subtree with it.
        const bool chosen = includeBits == 0 ||
                            ((child->typeBits & includeBits) != 0 && (child->typeBits & excludeBits) == 0);
        if (!chosen)
            continue;
        CBoundingBox childBox;
        child->GetHierarchyBoundingBox(childBox, includeBits, excludeBits);
        // The child's box is in the child's own space; its locationMatrix carries it into this
        // object's space, so the result stays local to the object the call began with.
        box.Expand(childBox, child->locationMatrix);
    }
}

void CBaseObject::DrawBoundingBox()
{
    // Editor picking draws each object under its own id.
    gMeshDataPool.SetSelectionId(static_cast<uint32_t>(id));
    CBoundingBox box;
    GetGlobalBoundingBox(box);
    box.Draw(Vector(1.0f, 1.0f, 1.0f, 1.0f));
}

// --- Points --------------------------------------------------------------------------------

void CBaseObject::GetCenterUsingMarkers(CVector3& point)
{
    // The world position of the object's origin; no markers are consulted here.
    point = CVector3(renderMatrix[3]);
}

void CBaseObject::GetTargeterPoint(CVector3& point, int32_t, int32_t)
{
    GetCenterUsingMarkers(point);
}

void CBaseObject::GetGlobalCenter(CVector3& point)
{
    CBoundingBox local;
    GetMyBoundingBox(local);
    // The centre of the box, not the origin: the two differ as soon as the local box is not
    // symmetrical about the origin.
    point = renderMatrix.Mult(local.GetCenter());
}

CVector3 CBaseObject::GlobalCenter()
{
    CVector3 point;
    GetGlobalCenter(point);
    return point;
}

void CBaseObject::GetLOSStart(CVector3& point)
{
    GetGlobalCenter(point);
}

void CBaseObject::GetLOSEnd(CVector3& point)
{
    GetGlobalCenter(point);
}

void CBaseObject::GetTopCenter(CVector3& point)
{
    CBoundingBox box;
    GetGlobalBoundingBox(box);
    // The middle of the top face of the world box, y being up: a box from (0, 0, 0) to (4, 6, 2)
    // gives (2, 6, 1).
    point = CVector3((box.min.x + box.max.x) * 0.5f, box.max.y, (box.min.z + box.max.z) * 0.5f);
}

// --- Screen --------------------------------------------------------------------------------

void CBaseObject::GetTargetPoint(CVector2& screenPoint)
{
    Matrix viewProjection;
    if (!BaseObjectBounds::CurrentCameraViewProjection(viewProjection))
    {
        // Without a current camera the answer is (0, 0), which is also the top left corner of the
        // screen.
        screenPoint = CVector2(0.0f, 0.0f);
        return;
    }
    CVector3 centre;
    GetCenterUsingMarkers(centre);
    screenPoint = BaseObjectBounds::ProjectToScreen(centre, viewProjection);
}

void CBaseObject::Get2DRect(CVector2& minimum, CVector2& maximum)
{
    // The rectangle starts inside out so that the first corner replaces both limits. Without a
    // current camera it stays that way, with minimum above maximum.
    minimum = CVector2(1000000.0f, 1000000.0f);
    maximum = CVector2(-1000000.0f, -1000000.0f);
    Matrix viewProjection;
    if (!BaseObjectBounds::CurrentCameraViewProjection(viewProjection))
        return;
    // Local space to clip space in one matrix; renderMatrix stands on the right because it must be
    // applied first.
    const Matrix m = viewProjection * renderMatrix;
    CBoundingBox local;
    GetMyBoundingBox(local);
    // Rotation and perspective can put any corner at the rim of the rectangle, so all eight are
    // projected.
    for (int32_t i = 0; i < 8; ++i)
    {
        const CVector2 p = BaseObjectBounds::ProjectToScreen(local.GetCorner(i), m);
        minimum = CVector2(std::min(minimum.x, p.x), std::min(minimum.y, p.y));
        maximum = CVector2(std::max(maximum.x, p.x), std::max(maximum.y, p.y));
    }
}

// --- Directions and angles -----------------------------------------------------------------

CVector3 CBaseObject::GetLocalAxisInGlobalCoords(int32_t index) const
{
    // An index out of range takes the nearest axis: -1 reads row 0 and 7 reads row 2.
    return BaseObjectBounds::NormalizedAxis(BaseObjectBounds::Row(renderMatrix, std::clamp(index, 0, 2)));
}

CVector3 CBaseObject::GetGlobalDirVector() const
{
    const CVector3 d = BaseObjectBounds::Row(renderMatrix, 2);
    // A direction of practically no length is returned as it is, since it cannot be normalised.
    if (std::fabs(d.x) < 1e-6f && std::fabs(d.y) < 1e-6f && std::fabs(d.z) < 1e-6f)
        return d;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return d * (1.0f / length);
}

CVector3 CBaseObject::GetGlobalLeftVector() const
{
    const CVector3 d = GetGlobalDirVector();
    // A quarter turn about the vertical axis, with y carried over: the direction (0, 0, 1) gives
    // (-1, 0, 0).
    return CVector3(-d.z, d.y, d.x);
}

float CBaseObject::GetRelativeAngle(const CVector3& point) const
{
    const float px = renderMatrix.m[3][0];
    const float pz = renderMatrix.m[3][2];
    // Both headings are measured from +z towards +x, so the result is the point's heading minus
    // the object's. Height plays no part.
    const float a =
        std::atan2(point.x - px, point.z - pz) - std::atan2(renderMatrix.m[2][0], renderMatrix.m[2][2]);
    // Brings the difference into the range above -180 up to and including 180: 350 becomes -10 and
    // -190 becomes 170.
    float degrees = std::fmod(a * kRadiansToDegrees, 360.0f);
    if (degrees < 0.0f)
        degrees += 360.0f;
    if (degrees > 180.0f)
        degrees -= 360.0f;
    return degrees;
}

int32_t CBaseObject::Get2ndObjectPosition(CBaseObject* other, float fieldOfView, float* angle)
{
    // No object gives -1, a code the angle test never returns, and leaves the caller's angle
    // unset.
    if (other == nullptr)
        return -1;
    CVector3 centre;
    other->GetCenterUsingMarkers(centre);
    return Get2ndObjectPositionV(centre, fieldOfView, angle);
}

int32_t CBaseObject::Get2ndObjectPositionV(const CVector3& point, float fieldOfView, float* angle) const
{
    const float a = GetRelativeAngle(point);
    if (angle)
        *angle = a;
    // What the field of view leaves of the circle is split in three. With 90 degrees, half is 45
    // and side is 90: -45 to 45 gives 0, up to 135 gives 2, down to -135 gives 3, and the 90
    // degrees behind give 1.
    const float half = fieldOfView / 2.0f;
    const float side = (360.0f - fieldOfView) / 3.0f;
    if (-half <= a && a <= half)
        return 0;
    if (half < a && a <= half + side)
        return 2;
    if (-(half + side) <= a && a < -half)
        return 3;
    return 1;
}

bool CBaseObject::IsPointInFront(const CVector3& point, float nearAngle, float farAngle, float exponent) const
{
    const float a = GetRelativeAngle(point);
    const float dx = point.x - renderMatrix.m[3][0];
    const float dy = point.y - renderMatrix.m[3][1];
    const float dz = point.z - renderMatrix.m[3][2];
    // Distance as a share of 100 units, capped at 1, so the cone stops changing beyond that.
    const float k = std::min(std::sqrt(dx * dx + dy * dy + dz * dz) * 0.01f, 1.0f);
    const float f = std::pow(k, exponent);
    // A negative farAngle means the same cone at every distance.
    const float far = farAngle < 0.0f ? nearAngle : farAngle;
    // The full cone angle blends from nearAngle to farAngle, and half of it lies on each side.
    // With 180 near, 60 far, exponent 1 and a distance of 50, the cone is 120 degrees, so angles
    // below 60 pass.
    return std::fabs(a) < (nearAngle * (1.0f - f) + f * far) / 2.0f;
}

// --- Camera distances ----------------------------------------------------------------------

float CBaseObject::CalderinDistanceFromCamera()
{
    // Only the view camera counts here; the current camera is not tried as it is in
    // GetDistance2FromCamera.
    if (gViewCamera == nullptr)
        return FLT_MAX;
    CBoundingBox box;
    GetGlobalBoundingBox(box);
    return box.CalderinDistance(gViewCamera->GetPosition());
}

float CBaseObject::GetDistance2FromCamera()
{
    CVector3 camera;
    if (!BaseObjectBounds::DistanceCameraPosition(camera))
        return FLT_MAX;
    CBoundingBox local;
    GetMyBoundingBox(local);
    const CVector3 v = local.VectorFromPoint(camera, renderMatrix);
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

float CBaseObject::GetDistanceFromCamera()
{
    const float squared = GetDistance2FromCamera();
    // FLT_MAX stands for "no camera" and must pass through unchanged; its square root would look
    // like a real distance.
    return squared == FLT_MAX ? FLT_MAX : std::sqrt(squared);
}

// --- Visibility ----------------------------------------------------------------------------

bool CBaseObject::IsVisibleInFrustum(const CFrustum*, int32_t passKind, int32_t)
{
    const int32_t frame = gFrameTextureStats.GetFrameNumber();
    // The first call of a frame decides for all later ones, whatever pass they name. A change of
    // Hidden after that call shows in the next frame.
    if (visibilityFrame == frame)
        return visibilityResult != 0;
    visibilityFrame = frame;
    gFrameTextureStats.AddToCounter(FRAME_COUNTER_VISIBILITY_TESTS, 1);
    bool visible = Hidden == 0 && Optimized != 1 && fadedOut == 0;
    // An object that is always visible skips only the frustum test; the flags above can still hide
    // it.
    if (visible && !IsAlwaysVisible())
    {
        CBoundingBox local;
        GetMyBoundingBox(local);
        visible = local.IsInFrustum(GetViewMatrix(), renderMatrix);
    }
    // The sets and the parents are asked only outside the game pass.
    if (visible && passKind != RENDER_PASS_GAME)
        visible = IsVisibleInHierarchy();
    visibilityResult = visible ? 1 : 0;
    return visible;
}

bool CBaseObject::IsVisibleInHierarchy()
{
    // Every set of the object must let its members be drawn (a Battle set may hide them).
    if (objectSets)
    {
        for (const CObjectSet* set : objectSets->sets)
        {
            if (!set->GetType()->IsMemberVisible())
                return false;
        }
    }
    // The climb ends at an object without a parent or directly below the scene. On the way only
    // the ancestors' sets are asked, not their Hidden flags.
    if (belongsTo == nullptr || belongsTo->typeBits == TYPE_SCENE)
        return true;
    return belongsTo->IsVisibleInHierarchy();
}

void CBaseObject::RefreshGridPlacement()
{
    if (gObjectManager == nullptr)
        return;
    // The box comes from renderMatrix, so this must be called after that matrix has been brought
    // up to date.
    CBoundingBox box;
    GetGlobalBB(box);
    gObjectManager->UpdateObjectPlacement(this, box);
}
