// The camera classes: matrices, projections, mouse operations, frames and the current
// camera.
#include "scene/Camera.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/ChunkSaver.h"
#include "files/EditFeel.h"
#include "files/InputFile.h"
#include "files/PropertyList.h"
#include "files/RenderingFeel.h"
#include "files/SchemaRegistry.h"
#include "platform/RenderDevice.h"
#include "render/DebugText.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "render/RenderContexts.h"
#include "render/RenderStates.h"
#include "scene/CameraTransforms.h"
#include "scene/ObjectManager.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

CCamera* gCurrentCamera = nullptr;
const Matrix* gCurrentModelView = nullptr;

using namespace cameratransforms;

namespace
{

std::unique_ptr<CCamera>& CurrentCameraOwner()
{
    static std::unique_ptr<CCamera> owner;
    return owner;
}

float Snap(float value, float step)
{
    if (!(step > 0.0f))
        return value;
    return std::floor(value / step + 0.5f) * step;
}

Vector SnapVector(const Vector& v, const float* steps)
{
    return Vector(Snap(v.x, steps[0]), Snap(v.y, steps[1]), Snap(v.z, steps[2]), v.w);
}

// One drag's previous point: a call with no movement starts the drag there.
Vector DragStep(Vector& previous, const Vector& point, int32_t dx, int32_t dy)
{
    if (dx == 0 && dy == 0)
        previous = point;
    const Vector delta = point - previous;
    previous = point;
    return delta;
}

CScene* LoadedScene()
{
    if (gObjectManager == nullptr)
        return nullptr;
    return dynamic_cast<CScene*>(gObjectManager->GetScene());
}

void FogOff()
{
    SetFog(0, Vector(0.0f, 0.0f, 0.0f, 1.0f), 0.0f, 0.0f, 0.0f);
}

} // namespace

float SafeAspect(float aspect)
{
    return (std::isfinite(aspect) && aspect > 0.0f) ? aspect : 1.0f;
}

// --- CCamera -----------------------------------------------------------------------------

CCamera::CCamera(int32_t newWidth, int32_t newHeight)
    : width(newWidth), height(newHeight), aspect(newHeight != 0 ? float(newWidth) / float(newHeight) : 1.0f)
{
}

const CPropertyList* CCamera::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCamera);
}

CVector3 CCamera::GetPosition() const
{
    CVector3 point;
    GetViewPoint(point);
    return point;
}

void CCamera::SetViewportRect(int32_t newWidth, int32_t newHeight, int32_t x, int32_t y)
{
    width = newWidth;
    height = newHeight;
    m_x = x;
    m_y = y;
    if (newWidth != 0 && newHeight != 0)
    {
        aspect = float(newWidth) / float(newHeight);
        SetViewport(x, y, newWidth, newHeight);
    }
}

void CCamera::GetViewPoint(CVector3& out) const
{
    out = camPosition.Xyz();
}

void CCamera::FitToBox(const CBoundingBox& box)
{
    const CVector3 centre = (box.min + box.max) * 0.5f;
    camPosition = Vector(centre, 1.0f);
    camZoom = (box.max - box.min).length() * 0.5f;
    UpdateMatrices();
    SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
}

float CCamera::ShorterSide() const
{
    const int32_t side = aspect < 1.0f ? width : height;
    return side != 0 ? float(side) : 1.0f;
}

void CCamera::Rotate(int32_t a, int32_t b)
{
    const float s = ShorterSide();
    camRotation.x -= (float(a) / s) * 180.0f;
    camRotation.y -= (float(b) / s) * 180.0f;
    if (cameraKind != 9 && cameraKind != 10)
        camRotation.x = std::clamp(camRotation.x, -90.0f, 90.0f);
    UpdateMatrices();
}

void CCamera::ScreenDeltaToView(Vector& out, int32_t dx, int32_t dy) const
{
    const float s = ShorterSide();
    out = Vector(float(dx) / s, -float(dy) / s, 0.0f, 1.0f);
}

void CCamera::ZoomedScreenDeltaToView(Vector& out, int32_t dx, int32_t dy) const
{
    CCamera::ScreenDeltaToView(out, dx, dy);
    out = out * camZoom;
}

void CCamera::PanPivot(int32_t dx, int32_t dy)
{
    const Vector world = DragVectorToWorld(dx, dy);
    camPosition = Vector(camPosition.Xyz() - world.Xyz(), camPosition.w);
    UpdateMatrices();
}

void CCamera::ZoomPivotByWheel(float delta)
{
    camZoom = std::max(camZoom * (1.0f + delta * 0.05f), 0.01f);
    SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
}

Vector CCamera::DragVectorToWorld(int32_t dx, int32_t dy) const
{
    Vector view;
    ScreenDeltaToView(view, dx, dy);
    return PitchYaw(camRotation) * (view * 2.0f);
}

void CCamera::GetDragDelta(Vector& out, int32_t dx, int32_t dy)
{
    static Vector previous{0.0f, 0.0f, 0.0f, 0.0f};
    Vector point = DragVectorToWorld(dx, dy);
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    if (rendering != nullptr && rendering->Snap_to_grid != 0)
        point = SnapVector(point, rendering->Grid_size);
    out = DragStep(previous, point, dx, dy);
}

void CCamera::GetDragDeltaByMode(Vector& out, int32_t dx, int32_t dy)
{
    static Vector previous{0.0f, 0.0f, 0.0f, 0.0f};
    Vector point = DragVectorToWorld(dx, dy);
    if (gEditFeel != nullptr)
        point = SnapVector(point, gEditFeel->Grid_size);
    out = DragStep(previous, point, dx, dy);
}

void CCamera::GetDragDeltaOnGrid(Vector& out, int32_t dx, int32_t dy)
{
    static Vector previous{0.0f, 0.0f, 0.0f, 0.0f};
    Vector point = DragVectorToWorld(dx, dy);
    if (gEditFeel != nullptr)
        point = SnapVector(point, gEditFeel->SectorBox_grid_size);
    out = DragStep(previous, point, dx, dy);
}

bool CCamera::SaveVariables(FILE* out)
{
    bool written = true;
    if (const CPropertyList* list = GetPropertyList())
        written = list->WriteVariablesToStream(static_cast<CItem*>(this), out);
    return std::fprintf(out, "%s\n", "end-variables") > 0 && written;
}

bool CCamera::LoadVariables(CInputFile& in)
{
    const CPropertyList* list = GetPropertyList();
    const bool read = list != nullptr && list->ReadVariables(static_cast<CItem*>(this), in);
    UpdateProperties();
    return read;
}

void CCamera::BeginFrame(const Vector* clearColor)
{
    UpdateMatrices();
    SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
    SetViewCamera(this, &modelView);
    SetBackgroundAndFog(clearColor,
                        renderMode == 11 || (cameraKind == 7 && (renderMode == 7 || renderMode == 21)));
    BeginSceneRendering();
    gCurrentModelView = &modelView;
}

void CCamera::SetBackgroundAndFog(const Vector* clearColor, bool sceneBackground) const
{
    CScene* scene = LoadedScene();
    Vector colour(0.4f, 0.4f, 0.4f, 0.0f);
    if (clearColor != nullptr)
        colour = *clearColor;
    else if (scene != nullptr && sceneBackground)
        scene->GetBackgroundColor(colour);
    SetBackgroundColor(colour.x, colour.y, colour.z, 0.0f);
    if (scene != nullptr && (drawMode & 0x10000) != 0)
        scene->ApplyFog();
    else
        FogOff();
}

void CCamera::EndFrame(bool present)
{
    // The editor views show which way the world's axes run from where they look.
    platform::RenderDevice* device = GetRenderDevice();
    if (device != nullptr && device->IsInScene())
        DrawAxisIndicator(camRotation.x, camRotation.y);
    EndSceneAndPresent(present);
    SetViewCamera(nullptr, nullptr);
}

bool CCamera::Serialize(int32_t mode)
{
    if (mode == 0)
        return true;
    ConsolePrint(COLOR_RED,
                 "Error - the current camera (%s) is no game camera; its savegame state is not loaded",
                 GetClassName());
    return false;
}

void CCamera::CopyCloneFields(CCamera& into) const
{
    into.camPosition = camPosition;
    into.camRotation = camRotation;
    into.cameraType = cameraType;
    into.renderMode = renderMode;
    into.cameraKind = cameraKind;
    into.camZoom = camZoom;
}

// --- Orthographic cameras ----------------------------------------------------------------

OrthoCamera::OrthoCamera(int32_t newWidth, int32_t newHeight) : CCamera(newWidth, newHeight)
{
    cameraType = CAMERA_TYPE_ORTHO;
    camRotation = Vector(-17.19f, 0.0f, 0.0f, 1.0f);
    drawMode &= ~0x10000;
}

const CPropertyList* OrthoCamera::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::OrthoCamera);
}

std::unique_ptr<CCamera> OrthoCamera::Clone() const
{
    auto copy = std::make_unique<OrthoCamera>(width, height);
    CopyCloneFields(*copy);
    return copy;
}

void OrthoCamera::ScreenDeltaToView(Vector& out, int32_t dx, int32_t dy) const
{
    ZoomedScreenDeltaToView(out, dx, dy);
}

void OrthoCamera::Pan(int32_t dx, int32_t dy)
{
    PanPivot(dx, dy);
}

void OrthoCamera::ZoomByWheel(float delta)
{
    ZoomPivotByWheel(delta);
}

void OrthoCamera::SetProjection(float x0, float y0, float x1, float y1)
{
    const float z = camZoom;
    float l = (2.0f * x0 - 1.0f) * z;
    float r = (2.0f * x1 - 1.0f) * z;
    float b = (2.0f * y0 - 1.0f) * z;
    float t = (2.0f * y1 - 1.0f) * z;
    const float a = SafeAspect(aspect);
    if (a < 1.0f)
    {
        b /= a;
        t /= a;
    }
    else
    {
        l *= a;
        r *= a;
    }
    SetOrthographicProjection(l, r, b, t, -10000.0f, 10000.0f);
}

void OrthoCamera::UpdateMatrices()
{
    modelView = Then(Then(Translation(-camPosition.Xyz()), LoadYRotation(-camRotation.y)),
                     LoadXRotation(-camRotation.x));
    rMatrixMode(R_VIEW);
    rLoadMatrix(modelView);
}

AlignedCamera::AlignedCamera(int32_t newWidth, int32_t newHeight, const Vector& rotation)
    : OrthoCamera(newWidth, newHeight)
{
    cameraType = CAMERA_TYPE_ALIGNED;
    camRotation = rotation;
}

const CPropertyList* AlignedCamera::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::AlignedCamera);
}

std::unique_ptr<CCamera> AlignedCamera::Clone() const
{
    auto copy = std::make_unique<AlignedCamera>(width, height, camRotation);
    CopyCloneFields(*copy);
    return copy;
}

SchematicCamera::SchematicCamera(int32_t newWidth, int32_t newHeight) : AlignedCamera(newWidth, newHeight)
{
    cameraType = CAMERA_TYPE_SCHEMATIC;
    camPosition = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    renderMode = 10;
}

const CPropertyList* SchematicCamera::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::SchematicCamera);
}

std::unique_ptr<CCamera> SchematicCamera::Clone() const
{
    auto copy = std::make_unique<SchematicCamera>(width, height);
    CopyCloneFields(*copy);
    return copy;
}

void SchematicCamera::UpdateMatrices()
{
    // The schematic view is not turned: the stored model-view stays as it is.
    rMatrixMode(R_VIEW);
    rLoadMatrix(Translation(-camPosition.Xyz()));
}

void SchematicCamera::BeginFrame(const Vector*)
{
    UpdateMatrices();
    SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
    SetViewCamera(this, &modelView);
    SetBackgroundColor(0.4f, 0.4f, 0.4f, 0.0f);
    FogOff();
    BeginSceneRendering();
    SetZEnable(1);
}

void SchematicCamera::EndFrame(bool present)
{
    SetZEnable(1);
    EndSceneAndPresent(present);
    SetViewCamera(nullptr, nullptr);
}

// --- PerspectiveCamera -------------------------------------------------------------------

PerspectiveCamera::PerspectiveCamera(int32_t newWidth, int32_t newHeight) : CCamera(newWidth, newHeight)
{
    cameraType = CAMERA_TYPE_PERSPECTIVE;
    camRotation = Vector(-40.0f, 0.0f, 0.0f, 1.0f);
}

const CPropertyList* PerspectiveCamera::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::PerspectiveCamera);
}

std::unique_ptr<CCamera> PerspectiveCamera::Clone() const
{
    auto copy = std::make_unique<PerspectiveCamera>(width, height);
    CopyCloneFields(*copy);
    copy->camFOV = camFOV;
    return copy;
}

void PerspectiveCamera::ScreenDeltaToView(Vector& out, int32_t dx, int32_t dy) const
{
    ZoomedScreenDeltaToView(out, dx, dy);
}

void PerspectiveCamera::Pan(int32_t dx, int32_t dy)
{
    PanPivot(dx, dy);
}

void PerspectiveCamera::ZoomByWheel(float delta)
{
    ZoomPivotByWheel(delta);
}

void PerspectiveCamera::ZoomByDrag(float delta)
{
    camZoom = std::max(camZoom * (1.0f - delta * 0.001f), 0.001f);
    UpdateMatrices();
    SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
}

void PerspectiveCamera::UpdateMatrices()
{
    const float d = camZoom / std::tan(camFOV * 0.5f);
    modelView = Then(Then(Then(Translation(-camPosition.Xyz()), LoadYRotation(-camRotation.y)),
                          LoadXRotation(-camRotation.x)),
                     LoadTranslation(0.0f, 0.0f, -d));
    rMatrixMode(R_VIEW);
    rLoadMatrix(modelView);
    eyePosition = camPosition.Xyz() + ThirdRow(PitchYaw(camRotation)) * d;
}

void PerspectiveCamera::SetProjection(float x0, float y0, float x1, float y1)
{
    const float t = std::tan(camFOV * 0.5f);
    const float farPlane = camZoom / t + gFarPlaneDistance;
    SetProjectionNearFar(x0, y0, x1, y1, std::max(1.0f, farPlane * 0.001f), farPlane);
}

void PerspectiveCamera::SetProjectionNearFar(float x0, float y0, float x1, float y1, float zNear, float zFar)
{
    const float h = std::tan(camFOV * 0.5f) * zNear;
    const float a = SafeAspect(aspect);
    const float left = -h * a;
    const float right = h * a;
    const float bottom = -h;
    const float top = h;
    SetPerspectiveProjection(left + x0 * (right - left), left + x1 * (right - left),
                             bottom + y0 * (top - bottom), bottom + y1 * (top - bottom), zNear, zFar);
}

// --- Creation and the current camera -----------------------------------------------------

namespace
{

template <typename Camera> std::unique_ptr<CCamera> MakeCamera()
{
    return std::make_unique<Camera>(0, 0);
}

// Indexed by cameraType; the editor's classes are known here, the game adds its own.
CameraFactory gCameraFactories[CAMERA_TYPE_CUTSCENE + 1] = {
    nullptr, &MakeCamera<OrthoCamera>, &MakeCamera<AlignedCamera>, &MakeCamera<SchematicCamera>,
    &MakeCamera<PerspectiveCamera>};

} // namespace

std::unique_ptr<CCamera> CreateCameraByType(int32_t type)
{
    if (type < 0 || type >= int32_t(std::size(gCameraFactories)) || type == CAMERA_TYPE_TPP_GAME)
        return nullptr;
    const CameraFactory factory = gCameraFactories[type];
    return factory != nullptr ? factory() : nullptr;
}

bool RegisterCameraType(int32_t type, CameraFactory factory)
{
    if (type < 0 || type >= int32_t(std::size(gCameraFactories)))
        return false;
    gCameraFactories[type] = factory;
    return true;
}

CCameraTable gCameraTable;

CCamera* CCameraTable::Get(int32_t view, int32_t slot) const
{
    return IsSlot(view, slot) ? m_cameras[view][slot].get() : nullptr;
}

bool CCameraTable::Set(int32_t view, int32_t slot, std::unique_ptr<CCamera> camera)
{
    if (!IsSlot(view, slot))
        return false;
    m_cameras[view][slot] = std::move(camera);
    return true;
}

void CCameraTable::ClearEditorCameras()
{
    for (auto& view : m_cameras)
        for (auto& camera : view)
            camera.reset();
}

void CCameraTable::ResetGameCamera()
{
    m_gameCamera = m_gameCameraFactory != nullptr ? m_gameCameraFactory() : nullptr;
}

void SetCurrentCamera(std::unique_ptr<CCamera> camera)
{
    if (CurrentCameraOwner() && gCurrentModelView == &CurrentCameraOwner()->modelView)
        gCurrentModelView = nullptr;
    if (gViewCamera == CurrentCameraOwner().get())
        SetViewCamera(nullptr, nullptr);
    CurrentCameraOwner() = std::move(camera);
    gCurrentCamera = CurrentCameraOwner().get();
}

void DeleteCurrentCamera()
{
    SetCurrentCamera(nullptr);
}

// ---- Cutscene control.
std::unique_ptr<CCamera> ReleaseCurrentCamera()
{
    if (CurrentCameraOwner() && gCurrentModelView == &CurrentCameraOwner()->modelView)
        gCurrentModelView = nullptr;
    if (gViewCamera == CurrentCameraOwner().get())
        SetViewCamera(nullptr, nullptr);
    std::unique_ptr<CCamera> camera = std::move(CurrentCameraOwner());
    gCurrentCamera = nullptr;
    return camera;
}
// ---- end of cutscene control.
