// CCameraObject: the rotation rule, path chaining, editor drawing, bounds and the "camz"
// chunk of camera places.
#include "world/CameraObject.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/ChunkSaver.h"
#include "files/GlobalFeel.h"
#include "files/SchemaRegistry.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/VertexBuffer.h"
#include "scene/FixedChunk.h"
#include "scene/ObjectLink.h"
#include "world/PathObject.h"

#include <algorithm>
#include <cmath>

namespace
{
// Models a camera place whose eye sits on the local +z axis, far enough back for the field of view
// to span Camera_zoom to each side. GetEyeDistance is the shared measure: Render and
// GetMyBoundingBox work it out afresh from the global field of view, so a changed setting needs no
// update call. Inside a path, a move marks the path's bounds stale, a copy may join the path, and
// GetNextCamera walks the path's children. UpdateProperties and Serialize both keep non-finite
// sizes out.
constexpr float kDefaultFieldOfView = 60.0f;
// At 0 degrees the eye distance would divide by zero, and near 180 the tangent grows without
// bound. With a frame size of 30, the limits give distances of about 3438 and 0.26.
constexpr float kMinFieldOfView = 1.0f;
constexpr float kMaxFieldOfView = 179.0f;
// The framed rectangle is 4:3.
constexpr float kFrameAspect = 0.75f;
} // namespace

CCameraObject::CCameraObject()
{
    // GetNextCamera tests this bit before it casts, so a camera without it would be passed over in
    // its path.
    typeBits |= TYPE_CAMERA;
    displayColor = Vector(0.7f, 0.0f, 0.7f, 1.0f);
    SetRotation(CVector3(0.0f, 0.0f, 0.0f));
}

const CPropertyList* CCameraObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCameraObject);
}

void CCameraObject::UpdateProperties()
{
    CGroupObject::UpdateProperties();
    if (std::isfinite(Camera_zoom))
        return;
    // Infinity ends up here as well as NaN, since either would spoil the eye distance and the
    // drawing and bounds built on it.
    ConsolePrint(COLOR_RED, "Error - CCameraObject %s: Camera_zoom is not a number; %g used\n", Name,
                 double(kDefaultFrameSize));
    Camera_zoom = kDefaultFrameSize;
}

float CCameraObject::GetFieldOfView()
{
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    const float degrees = globals != nullptr ? globals->TPP_FOV : kDefaultFieldOfView;
    // Must come before the clamp, which lets a NaN through because its comparisons are false.
    if (std::isnan(degrees))
        return kDefaultFieldOfView;
    return std::clamp(degrees, kMinFieldOfView, kMaxFieldOfView);
}

float CCameraObject::GetEyeDistance() const
{
    // Half the width over the tangent of half the angle: a frame size of 30 at 60 degrees puts the
    // eye about 51.96 away.
    return Camera_zoom / std::tan(GetFieldOfView() * kDegreesToRadians * 0.5f);
}

// --- Placement -------------------------------------------------------------------------------

void CCameraObject::UpdateLocation(int32_t rebuild, int32_t children)
{
    // The base raises "LocationUpdateCallback" last, and its handler may delete the camera.
    CObjectPointer self;
    self.Attach(this);
    CGroupObject::UpdateLocation(rebuild, children);
    // A cleared pointer means this object is gone, so no member may be touched.
    if (self.GetTarget() == nullptr)
        return;
    // The parent is looked up after the base call, so a handler that moved the camera to another
    // parent is respected.
    if (CPathObject* path = GetPath())
        path->boundsDirty = 1;
}

void CCameraObject::MakeDefaultName(CBaseTemplate* newTemplate)
{
    CGroupObject::MakeDefaultName(newTemplate);
    UpdateProperties();
}

CBaseObject* CCameraObject::DuplicateMeAndChildren(CBaseObject* parent)
{
    // With a parent given, the copy belongs under that parent and is not inserted into this
    // camera's path.
    const bool joinPath = parent == nullptr;
    CBaseObject* copy = CGroupObject::DuplicateMeAndChildren(parent);
    // The cast of a null copy is null too, so a failed duplication skips the assignment.
    if (auto* camera = dynamic_cast<CCameraObject*>(copy))
        camera->Camera_zoom = Camera_zoom;
    CPathObject* path = GetPath();
    if (copy != nullptr && joinPath && path != nullptr)
        path->InsertDuplicateFlag(copy, this);
    return copy;
}

void CCameraObject::SetRotation(float x, float y, float z)
{
    SetRotation(CVector3(x, y, z));
}

void CCameraObject::SetRotation(const CVector3& rotation)
{
    // The folding must come before the roll is zeroed, or a third angle of 180 would be lost
    // instead of moving into the first two.
    const CVector3 turned = TurnedRotation(rotation);
    CGroupObject::SetRotation(CVector3(turned.x, turned.y, 0.0f));
}

bool CCameraObject::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags)
{
    if (passKind == RENDER_PASS_GAME || (flags & kHiddenRequestFlag) != 0)
        return false;
    return CGroupObject::IsVisibleInFrustum(frustum, passKind, flags);
}

// --- Path chaining ---------------------------------------------------------------------------

CPathObject* CCameraObject::GetPath() const
{
    if (belongsTo == nullptr || (belongsTo->typeBits & TYPE_PATH) == 0)
        return nullptr;
    return dynamic_cast<CPathObject*>(belongsTo);
}

CCameraObject* CCameraObject::GetNextCamera() const
{
    const CPathObject* path = GetPath();
    if (path == nullptr)
        return nullptr;
    bool wrapped = false;
    // Starting behind this camera means it can be returned only after a wrap. In a looped path
    // with children A, a non-camera and B, A leads to B and B leads back to A. With no children
    // the second null ends the walk.
    for (const CBaseObject* at = next;;)
    {
        if (at == nullptr)
        {
            // A second wrap means the walk met no camera, not even this one: the child
            // list no longer holds it.
            if (!path->Path_looped || wrapped)
                return nullptr;
            wrapped = true;
            at = path->objfirst;
            continue;
        }
        if ((at->typeBits & TYPE_CAMERA) != 0)
        {
            if (auto* camera = dynamic_cast<CCameraObject*>(const_cast<CBaseObject*>(at)))
                return camera;
        }
        at = at->next;
    }
}

// --- Drawing and bounds ----------------------------------------------------------------------

void CCameraObject::Render(int32_t passKind, int32_t)
{
    if (passKind == RENDER_PASS_GAME || passKind == RENDER_PASS_GAME_SECONDARY)
        return;
    const float d = GetEyeDistance();
    // Half the width at the far end of the rays, at z = -d. That is twice as far from the eye as
    // the position, so a frame size of 30 gives 60 here and 30 at the position.
    const float h = 2.0f * d * std::tan(GetFieldOfView() * kDegreesToRadians * 0.5f);
    const Vector colour = GetEditorColor();

    Matrix atEye = renderMatrix;
    // Only the translation is replaced, so the icon keeps the camera's rotation.
    atEye[3] = Vector(renderMatrix.Mult(CVector3(0.0f, 0.0f, d)), 1.0f);
    CMeshDataPool::DrawCameraIcon(colour, atEye);

    CMeshDataPool& pool = gMeshDataPool;
    // Two vertices for the view line and four for the corners, plus eight indices for the rays.
    if (!pool.BeginObject(VERTEX_POSITION, 6, 8))
        return;
    if (Matrix* world = pool.GetCurrentMatrix())
        *world = renderMatrix;
    float* c = pool.GetCurrentMaterial()->parameters.vectors[0];
    c[0] = colour.x;
    c[1] = colour.y;
    c[2] = colour.z;
    c[3] = colour.w;
    if (pool.BeginRange(PRIMITIVE_LINE_LIST))
    {
        const float viewLine[2][3] = {{0.0f, 0.0f, d}, {0.0f, 0.0f, 0.0f}};
        pool.AddVertices(viewLine, 12, 2);
        pool.EndRange(0);
    }
    if (IsSelected() && pool.BeginRange(PRIMITIVE_LINE_LIST))
    {
        const float v = kFrameAspect * h;
        const float corners[4][3] = {{h, v, -d}, {h, -v, -d}, {-h, v, -d}, {-h, -v, -d}};
        // These become vertices 2 to 5 because the view line was added first; the indices below
        // depend on that order.
        pool.AddVertices(corners, 12, 4);
        // Vertex 0 is the eye of the view line.
        static constexpr uint16_t kRays[8] = {0, 2, 0, 3, 0, 4, 0, 5};
        pool.AddIndices(kRays, 8, 0);
        pool.EndIndexedRange();
    }
    pool.EndObject(true);
}

void CCameraObject::GetMyBoundingBox(CBoundingBox& box)
{
    const float d = GetEyeDistance();
    box.Reset();
    // Two opposite corners span the box: at d = 51.96, x and y run from -25.98 to 25.98 and z from
    // 0 to 51.96.
    box.Expand(d * 0.5f, d * 0.5f, d);
    box.Expand(-d * 0.5f, -d * 0.5f, 0.0f);
}

// --- Savegame --------------------------------------------------------------------------------

void CCameraObject::Serialize(int32_t phase)
{
    // Calls CBaseObject directly, past CGroupObject, and ahead of "camz"; this sets the order of
    // the chunks.
    CBaseObject::Serialize(phase);
    ChunkSaver& file = gChunkSaver;
    uint8_t record[kFrameChunkSize] = {};
    // The current size is what gets written, and when reading it is the value the record starts
    // with.
    PutLeFloat(record, Camera_zoom);
    if (!SerializeFixedChunk(file, "camz", record, kFrameChunkSize, "CCameraObject") ||
        file.GetMode() != ChunkSaver::MODE_READ)
        return;
    const float stored = GetLeFloat(record);
    // Tested before the assignment, so a damaged chunk leaves the present size in place.
    if (!std::isfinite(stored))
    {
        ConsolePrint(COLOR_RED, "Error - CCameraObject %s: chunk camz holds no frame size; kept %g\n", Name,
                     double(Camera_zoom));
        return;
    }
    Camera_zoom = stored;
}
