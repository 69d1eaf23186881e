// The render-context table, the projections cameras set and the user clip planes.
#include "render/RenderContexts.h"

#include "core/Matrix.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"

namespace
{

struct RenderContextRecord
{
    int32_t inUse;
    Vector frustumPlanes[kFrustumPlaneCount];
    Vector clipPlanes[kClipPlaneCount];
    uint8_t planeDefined[kClipPlaneCount];
    uint8_t planeEnabled[kClipPlaneCount];
};

// Culling reads the planes for every box, so the table is constant-initialised: no guard
// on access. The spare record stands in while no context is current.
struct RenderContextTable
{
    RenderContextRecord records[kRenderContextCount + 1];
    int32_t current = -1;
    uint32_t clipPlaneMask = 0;
};

constinit RenderContextTable gRenderContextTable = {};

// Apart from the table, which a reset sets back to zero: a stamp that went back could
// match one the culling kept from before.
constinit uint64_t gViewFrustumStamp = 0;

RenderContextRecord& CurrentContextRecord()
{
    RenderContextTable& table = gRenderContextTable;
    return table.records[table.current >= 0 ? table.current : kRenderContextCount];
}

bool IsClipPlaneIndex(int32_t n)
{
    return n >= 0 && n < kClipPlaneCount;
}

void SendClipPlaneMask()
{
    if (platform::RenderDevice* device = GetRenderStateDevice())
        device->SetRenderState(platform::RenderState::ClipPlaneEnable, gRenderContextTable.clipPlaneMask);
}

void LoadContextProjection(const Matrix& projection)
{
    rMatrixMode(R_PROJECTION);
    rLoadMatrix(projection);
    rMatrixMode(R_VIEW);
}

} // namespace

int32_t SetCurrentRenderContext(int32_t slot)
{
    if (slot < 0 || slot >= kRenderContextCount)
        slot = -1;
    gRenderContextTable.current = slot;
    MoveViewFrustumStamp();
    return slot;
}

int32_t GetCurrentRenderContext()
{
    return gRenderContextTable.current;
}

int32_t AllocateRenderContext()
{
    for (int32_t i = 0; i < kRenderContextCount; ++i)
    {
        if (!gRenderContextTable.records[i].inUse)
        {
            gRenderContextTable.records[i].inUse = 1;
            return i;
        }
    }
    return -1;
}

void ResetRenderContexts()
{
    gRenderContextTable = RenderContextTable{};
    MoveViewFrustumStamp();
}

bool MakePerspectiveOffCenter(Matrix& out, float left, float right, float bottom, float top, float zNear,
                              float zFar)
{
    if (left == right || bottom == top || zNear == zFar)
        return false;
    out = MakePerspectiveOffCenterRH(left, right, bottom, top, zNear, zFar);
    return true;
}

void SetPerspectiveProjection(float left, float right, float bottom, float top, float zNear, float zFar)
{
    if (left == right || bottom == top || zNear == zFar)
        return;
    float leftFraction, rightFraction, topFraction, bottomFraction;
    GetSubWindowFractions(leftFraction, rightFraction, topFraction, bottomFraction);
    float l = left, r = right, b = bottom, t = top;
    if (leftFraction != 0.0f || rightFraction != 0.0f || topFraction != 0.0f || bottomFraction != 0.0f)
    {
        // Only the part of the requested viewport that lies on the target is drawn.
        l = left + (right - left) * leftFraction;
        r = right - (right - left) * rightFraction;
        b = bottom - (bottom - top) * bottomFraction;
        t = top + (bottom - top) * topFraction;
        if (l == r || b == t)
            return;
    }
    LoadContextProjection(MakePerspectiveOffCenterRH(l, r, b, t, zNear, zFar));
    if (gRenderContextTable.current < 0)
        return;
    MoveViewFrustumStamp();
    const float i = 1.0f / zNear;
    Vector* planes = CurrentContextRecord().frustumPlanes;
    planes[0] = Vector(0.0f, 0.0f, -1.0f, -zNear);
    planes[1] = Vector(0.0f, 0.0f, 1.0f, zFar);
    planes[2] = Vector(1.0f, 0.0f, l * i, 0.0f);
    planes[3] = Vector(-1.0f, 0.0f, -r * i, 0.0f);
    planes[4] = Vector(0.0f, 1.0f, b * i, 0.0f);
    planes[5] = Vector(0.0f, -1.0f, -t * i, 0.0f);
}

void SetOrthographicProjection(float left, float right, float bottom, float top, float zNear, float zFar)
{
    if (left == right || bottom == top || zNear == zFar)
        return;
    LoadContextProjection(MakeOrthoOffCenterRH(left, right, bottom, top, zNear, zFar));
    if (gRenderContextTable.current < 0)
        return;
    // The matrix keeps -far <= z <= -near, as the perspective does; near and far planes
    // facing the other way would cull everything of a view whose depth range is not
    // symmetric about 0.
    MoveViewFrustumStamp();
    Vector* planes = CurrentContextRecord().frustumPlanes;
    planes[0] = Vector(0.0f, 0.0f, -1.0f, -zNear);
    planes[1] = Vector(0.0f, 0.0f, 1.0f, zFar);
    planes[2] = Vector(1.0f, 0.0f, 0.0f, -left);
    planes[3] = Vector(-1.0f, 0.0f, 0.0f, right);
    planes[4] = Vector(0.0f, 1.0f, 0.0f, -bottom);
    planes[5] = Vector(0.0f, -1.0f, 0.0f, top);
}

void MultOrthoMatrix(float left, float right, float bottom, float top, float zNear, float zFar)
{
    rMultMatrix(MakeOrthoOffCenterRH(left, right, bottom, top, zNear, zFar));
}

void MultPerspectiveMatrix(float left, float right, float bottom, float top, float zNear, float zFar)
{
    rMultMatrix(MakePerspectiveOffCenterRH(left, right, bottom, top, zNear, zFar));
}

const Vector* GetFrustumPlanes()
{
    return CurrentContextRecord().frustumPlanes;
}

void SetFrustumPlanes(const Vector* planes)
{
    MoveViewFrustumStamp();
    Vector* destination = CurrentContextRecord().frustumPlanes;
    for (int32_t i = 0; i < kFrustumPlaneCount; ++i)
        destination[i] = planes != nullptr ? planes[i] : Vector::ZERO4;
}

uint64_t GetViewFrustumStamp()
{
    return gViewFrustumStamp;
}

void MoveViewFrustumStamp()
{
    ++gViewFrustumStamp;
}

void DefineClipPlane(int32_t n, const Vector& plane)
{
    if (!IsClipPlaneIndex(n))
        return;
    RenderContextRecord& record = CurrentContextRecord();
    record.clipPlanes[n] = plane;
    record.planeDefined[n] = 1;
}

void EnableClipPlane(int32_t n, const Vector& plane)
{
    if (!IsClipPlaneIndex(n))
        return;
    CurrentContextRecord().planeEnabled[n] = 1;
    if (platform::RenderDevice* device = GetRenderStateDevice())
    {
        const float values[4] = {plane.x, plane.y, plane.z, plane.w};
        device->SetClipPlane(uint32_t(n), values);
    }
    gRenderContextTable.clipPlaneMask |= 1u << n;
    SendClipPlaneMask();
}

void DisableClipPlane(int32_t n)
{
    if (!IsClipPlaneIndex(n))
        return;
    RenderContextRecord& record = CurrentContextRecord();
    if (record.planeEnabled[n])
    {
        record.planeEnabled[n] = 0;
        gRenderContextTable.clipPlaneMask &= ~(1u << n);
        SendClipPlaneMask();
    }
    record.planeDefined[n] = 0;
}

const Vector* GetClipPlane(int32_t n)
{
    if (!IsClipPlaneIndex(n))
        return nullptr;
    const RenderContextRecord& record = CurrentContextRecord();
    return record.planeDefined[n] ? &record.clipPlanes[n] : nullptr;
}

void SetClipPlane(int32_t n, const Vector* plane)
{
    if (plane == nullptr)
    {
        DisableClipPlane(n);
        return;
    }
    DefineClipPlane(n, *plane);
    EnableClipPlane(n, *plane);
}

uint32_t GetClipPlaneMask()
{
    if (gRenderContextTable.clipPlaneMask == 0)
        return 0;
    const RenderContextRecord& record = CurrentContextRecord();
    uint32_t mask = 0;
    for (int32_t n = 0; n < kClipPlaneCount; ++n)
    {
        if (((gRenderContextTable.clipPlaneMask >> n) & 1u) && record.planeDefined[n])
            mask |= 1u << n;
    }
    return mask;
}

uint32_t GetClipPlaneEnableMask()
{
    return gRenderContextTable.clipPlaneMask;
}
