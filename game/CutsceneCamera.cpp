// The cutscene camera: rolling orbit matrices, the frame's planes, the wide-screen
// picture and bars, the colour fades and the camera frames.
#include "game/CutsceneCamera.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "cutscene/Cutscene.h"
#include "files/GameDebugFeel.h"
#include "files/GlobalFeel.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/HardwareShader.h"
#include "render/RenderApi.h"
#include "render/RenderContexts.h"
#include "render/RenderStates.h"
#include "schemas/PropertySchemas.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float kCutsceneEpsilon = 1e-6f;
// The field of view when the camera taken over has none and there are no Globals settings.
constexpr float kDefaultTppFovDegrees = 60.0f;

// The storage product a . b: a point is transformed by a first, then by b.
Matrix CutsceneThen(const Matrix& a, const Matrix& b)
{
    // The operands are swapped so that call sites read in the order in which the transforms are
    // applied.
    return b * a;
}

// Rz(rz) . Rx(rx) . Ry(ry): view to world space.
Matrix RollPitchYaw(const Vector& rotation)
{
    return CutsceneThen(CutsceneThen(LoadZRotation(rotation.z), LoadXRotation(rotation.x)),
                        LoadYRotation(rotation.y));
}

// zoom / tan(fov / 2). A zoom of 0 (eye on the target) or a damaged field of view (0,
// not finite) gives 0, so the matrices never fill with NaN: the eye then sits on the pivot.
float CutsceneOrbitDistance(float zoom, float fieldOfView)
{
    // The field of view is in radians. A zoom of 100 with a right angle of view gives 100 / tan(45
    // degrees) = 100; a field of view of 0 divides by zero and ends as 0 below.
    const float d = zoom / std::tan(fieldOfView * 0.5f);
    return std::isfinite(d) ? d : 0.0f;
}

// A clip-space vertex: position and one texture coordinate pair.
struct CutsceneQuadVertex
{
    float x, y, z;
    float u, v;
};

// A rectangle of clip space as a fan of two triangles.
void DrawClipQuad(platform::RenderDevice& device, float left, float bottom, float right, float top)
{
    // The corners run round the rectangle from the bottom left, as a fan needs, and v is 1 at the
    // bottom and 0 at the top.
    const CutsceneQuadVertex quad[4] = {{left, bottom, 0.0f, 0.0f, 1.0f},
                                        {right, bottom, 0.0f, 1.0f, 1.0f},
                                        {right, top, 0.0f, 1.0f, 0.0f},
                                        {left, top, 0.0f, 0.0f, 0.0f}};
    // The vertex format must match CutsceneQuadVertex: three position floats, then one set of two
    // texture coordinates. Changing the struct means changing this too.
    device.SetFvf(platform::FVF_XYZ | (1u << platform::FVF_TEXCOUNT_SHIFT));
    device.DrawPrimitiveUP(platform::RenderPrimitive::TriangleFan, 2, quad, sizeof(CutsceneQuadVertex));
}

// Projection and view stacks pushed and set to the identity, and sent.
void PushIdentityTransforms()
{
    // With both matrices at identity, the quad corners passed to DrawClipQuad are clip-space
    // positions as they stand. Each call must be paired with PopTransforms, or the stacks stay one
    // level too deep.
    for (int32_t mode : {R_PROJECTION, R_VIEW})
    {
        rMatrixMode(mode);
        rPushMatrix();
        rLoadIdentity();
    }
    rFlushTransforms();
}

void PopTransforms()
{
    // Popped in the reverse order of the pushes. The view stack is selected again at the end, and
    // the flush sends the restored matrices on.
    for (int32_t mode : {R_VIEW, R_PROJECTION})
    {
        rMatrixMode(mode);
        rPopMatrix();
    }
    rMatrixMode(R_VIEW);
    rFlushTransforms();
}

// Stage 0 outputs the texture factor, colour and alpha alike.
void SelectTextureFactor(platform::RenderDevice& device, uint32_t factor)
{
    // The colour comes from this one constant, so the quad's texture coordinates have no effect on
    // what stage 0 outputs.
    device.SetRenderState(platform::RenderState::TextureFactor, factor);
    SetColorOpArg1(0, uint32_t(platform::RenderTextureOp::SelectArg1), platform::TA_TFACTOR);
    SetAlphaOpArg1(0, uint32_t(platform::RenderTextureOp::SelectArg1), platform::TA_TFACTOR);
}

// The quads are drawn whatever winding the last material culled; the cull mode comes
// back afterwards.
class CullOffScope
{
public:
    // The old mode is read in the initialiser list, before the body overwrites it. Copying is
    // deleted because a second destructor would write the saved mode back at another time.
    explicit CullOffScope(platform::RenderDevice& device)
        : m_device(device), m_saved(device.GetRenderState(platform::RenderState::CullMode))
    {
        m_device.SetRenderState(platform::RenderState::CullMode, uint32_t(platform::RenderCull::None));
    }
    ~CullOffScope() { m_device.SetRenderState(platform::RenderState::CullMode, m_saved); }
    CullOffScope(const CullOffScope&) = delete;
    CullOffScope& operator=(const CullOffScope&) = delete;

private:
    platform::RenderDevice& m_device;
    uint32_t m_saved;
};

void UseViewport(const CutsceneCamera::Rect& rect)
{
    SetViewport(rect.x, rect.y, rect.width, rect.height);
}

} // namespace

CutsceneCamera::CutsceneCamera(int32_t newWidth, int32_t newHeight) : GameCamera(newWidth, newHeight)
{
    cameraType = CAMERA_TYPE_CUTSCENE;
    cameraKind = 10;
    renderMode = 11;
}

const CPropertyList* CutsceneCamera::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CutsceneCamera);
}

void CutsceneCamera::SetViewportRect(int32_t newWidth, int32_t newHeight, int32_t x, int32_t y)
{
    // Both rectangles keep their earlier values here, and the ratio below never divides by zero.
    if (newWidth == 0 || newHeight == 0)
        return;
    m_full = Rect{x, y, newWidth, newHeight};
    m_picture = m_full;
    if (gCutsceneWideScreen != 0)
    {
        // A 1920x1080 viewport has a ratio of 1.78, so the picture becomes 1920x960, moved by 60.
        // At 2560x1080 the ratio is 2.37 and the picture becomes 2160x1080, moved sideways by 200.
        // At exactly 2 nothing is cut.
        const float ratio = float(newWidth) / float(newHeight);
        if (ratio > 2.0f)
        {
            m_picture.width = int32_t(2.0f * float(newHeight));
            m_picture.x = x + (newWidth - m_picture.width) / 2;
        }
        else if (ratio < 2.0f)
        {
            m_picture.height = int32_t(float(newWidth) * 0.5f);
            m_picture.y = y + (newHeight - m_picture.height) / 2;
        }
    }
    // The base class is given the picture, not the full viewport; the full one survives only in
    // m_full, which the bars and full-screen fades need.
    CCamera::SetViewportRect(m_picture.width, m_picture.height, m_picture.x, m_picture.y);
}

std::unique_ptr<CCamera> CutsceneCamera::Clone() const
{
    auto copy = std::make_unique<CutsceneCamera>(width, height);
    CopyCloneFields(*copy);
    // The two planes are declared by this class, so they are copied here beside the shared fields.
    copy->nearPlane = nearPlane;
    copy->farPlane = farPlane;
    return copy;
}

void CutsceneCamera::Roll(int32_t, int32_t dy)
{
    // With a shorter side of 600, a dy of 300 takes 90 degrees off the roll. fmod keeps the sign,
    // so a roll of 0 becomes -90 and is lifted to 270 below. A negative value within the epsilon
    // is left alone, as adding 360 would turn it into a full turn.
    float roll = std::fmod(camRotation.z - (float(dy) / ShorterSide()) * 180.0f, 360.0f);
    if (roll < -kCutsceneEpsilon)
        roll += 360.0f;
    camRotation.z = roll;
    UpdateMatrices();
}

void CutsceneCamera::GetPlanes(float& zNear, float& zFar) const
{
    // Both tests need a margin, so a near plane of 0 or an empty range falls through to the global
    // distance. With a far distance of 5000 the near plane is then 5.
    if (nearPlane > kCutsceneEpsilon && farPlane > nearPlane + kCutsceneEpsilon)
    {
        zNear = nearPlane;
        zFar = farPlane;
        return;
    }
    zNear = gFarPlaneDistance * 0.001f;
    zFar = gFarPlaneDistance;
}

void CutsceneCamera::SetProjection(float, float, float, float)
{
    float n = 0.0f;
    float f = 0.0f;
    GetPlanes(n, f);
    SetShiftedPerspective(n, f);
}

CVector3 CutsceneCamera::EyePoint() const
{
    const Matrix turn = RollPitchYaw(camRotation);
    // The third row of the view-to-world turn is the view's z axis in world space. The camera
    // looks along negative z, so going along this axis from the pivot leads back to the eye.
    const CVector3 back(turn.m[2][0], turn.m[2][1], turn.m[2][2]);
    return CVector3(camPosition.x, camPosition.y, camPosition.z) +
           back * CutsceneOrbitDistance(camZoom, camFOV);
}

// T(-p) . Ry(-ry) . Rx(-rx) . Rz(-rz) . T(0, 0, -d).
void CutsceneCamera::UpdateMatrices()
{
    // This is the inverse of the placement EyePoint uses: the same turns negated and in reverse
    // order, then a shift that puts the pivot d in front of the eye. The two must change together,
    // or eyePosition no longer agrees with the matrix that is drawn with.
    const float d = CutsceneOrbitDistance(camZoom, camFOV);
    const Matrix toPivot = LoadTranslation(-camPosition.x, -camPosition.y, -camPosition.z);
    modelView = CutsceneThen(CutsceneThen(CutsceneThen(CutsceneThen(toPivot, LoadYRotation(-camRotation.y)),
                                                       LoadXRotation(-camRotation.x)),
                                          LoadZRotation(-camRotation.z)),
                             LoadTranslation(0.0f, 0.0f, -d));
    rMatrixMode(R_VIEW);
    rLoadMatrix(modelView);
    eyePosition = EyePoint();
}

bool CutsceneCamera::SaveVariables(FILE* out)
{
    return CCamera::SaveVariables(out);
}

bool CutsceneCamera::LoadVariables(CInputFile& in)
{
    return CCamera::LoadVariables(in);
}

void CutsceneCamera::BeginFrame(const Vector* clearColor)
{
    GameCamera::BeginFrame(clearColor);
    // The global points into this object, so the camera must stay alive for as long as the matrix
    // is used through it.
    gCurrentModelView = &modelView;
}

void CutsceneCamera::EndFrame(bool present)
{
    GameCamera::EndFrame(present);
}

void CutsceneCamera::DrawOverlay()
{
    if (gCutsceneWideScreen == 0)
        return;
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr || m_full.width < 1 || m_full.height < 1)
        return;
    // The bars lie outside the picture, so the viewport is widened for them and set back to the
    // picture at the end.
    UseViewport(m_full);
    PushIdentityTransforms();
    SetZEnable(0);
    device->SetRenderState(platform::RenderState::AlphaBlendEnable, 0);
    // Opaque black, with alpha in the top byte.
    SelectTextureFactor(*device, 0xFF000000u);
    const CullOffScope cullOff(*device);

    // The picture's edges in the full viewport's clip space.
    const float left = -1.0f + 2.0f * float(m_picture.x - m_full.x) / float(m_full.width);
    const float right = -1.0f + 2.0f * float(m_picture.x + m_picture.width - m_full.x) / float(m_full.width);
    // For a picture 960 high placed 60 down in a viewport 1080 high, bottom is -1 + 120 / 1080 =
    // -0.89 and top is -1 + 2040 / 1080 = 0.89.
    const float bottom = -1.0f + 2.0f * float(m_picture.y - m_full.y) / float(m_full.height);
    const float top = -1.0f + 2.0f * float(m_picture.y + m_picture.height - m_full.y) / float(m_full.height);
    // SetViewportRect cuts one axis at most, so a narrower picture means side bars, and otherwise
    // the bars go below and above. When the picture fills the viewport, those two quads have no
    // height and cover nothing.
    if (m_picture.width < m_full.width)
    {
        DrawClipQuad(*device, -1.0f, -1.0f, left, 1.0f);
        DrawClipQuad(*device, right, -1.0f, 1.0f, 1.0f);
    }
    else
    {
        DrawClipQuad(*device, -1.0f, -1.0f, 1.0f, bottom);
        DrawClipQuad(*device, -1.0f, top, 1.0f, 1.0f);
    }

    rTexEnv(0, 0, 0);
    PopTransforms();
    UseViewport(m_picture);
}

void CutsceneCamera::ScreenFade(const Vector& color, bool fullscreen)
{
    // Written as a negated comparison so that an alpha that is not a number is turned away too.
    if (!(color.w > kCutsceneEpsilon) || m_full.width < 1 || m_full.height < 1 || m_picture.width < 1 ||
        m_picture.height < 1)
        return;
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    if (debug != nullptr && debug->Report_Cutscene_actions != 0)
        ConsolePrint(COLOR_WHITE, "CutsceneCamera:ScreenFade fullscreen=%d, color [%.2f, %.2f, %.2f, %.2f]",
                     fullscreen ? 1 : 0, double(color.x), double(color.y), double(color.z), double(color.w));
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
        return;
    // Without fullscreen the quad fills whatever viewport is in force, which DrawOverlay leaves at
    // the picture.
    if (fullscreen)
        UseViewport(m_full);
    PushIdentityTransforms();
    device->SetRenderState(platform::RenderState::AlphaBlendEnable, 1);
    // The result is colour x alpha + picture x (1 - alpha), so an alpha of 0.25 keeps three
    // quarters of the picture.
    SetBlendFunc(int32_t(platform::RenderBlend::SrcAlpha), int32_t(platform::RenderBlend::InvSrcAlpha));
    SetZEnable(0);
    const float components[4] = {color.x, color.y, color.z, color.w};
    SelectTextureFactor(*device, PackTextureFactor(components));
    {
        // The inner block ends the scope straight after the draw, so the cull mode is back before
        // the other states are reset.
        const CullOffScope cullOff(*device);
        DrawClipQuad(*device, -1.0f, -1.0f, 1.0f, 1.0f);
    }

    rTexEnv(0, 0, 0);
    device->SetRenderState(platform::RenderState::AlphaBlendEnable, 0);
    SetZEnable(1);
    PopTransforms();
    if (fullscreen)
        UseViewport(m_picture);
}

void CutsceneCamera::GetCameraFrame(CameraFrame& out) const
{
    // The stored planes are given, not the fallback from GetPlanes, so a 0 stays 0 and still
    // selects the fallback after SetCameraFrame. Pitch and yaw have no field of their own; they
    // follow from eye and target.
    out.nearPlane = nearPlane;
    out.farPlane = farPlane;
    out.fieldOfView = camFOV;
    out.roll = camRotation.z;
    out.eye = EyePoint();
    out.target = CVector3(camPosition.x, camPosition.y, camPosition.z);
}

void CutsceneCamera::DirectionToAngles(Vector& angles, const CVector3& direction)
{
    const float x = direction.x;
    const float y = direction.y;
    const float z = direction.z;
    // Length of the direction on the ground plane. For a unit vector it is also the cosine of the
    // pitch, which is why the direction must be normalised: g below works out to k again.
    const float k = std::sqrt(x * x + z * z);
    float firstYaw = 0.0f;
    float pitch = 0.0f;
    if (k <= kCutsceneEpsilon)
        pitch = y >= kCutsceneEpsilon ? 90.0f : -90.0f;
    else
    {
        const float c = z / k;
        // Rounding can push the cosine slightly past 1 or -1, where acos gives NaN, so the ends
        // are answered directly.
        firstYaw = c >= 1.0f ? 0.0f : (c <= -1.0f ? 180.0f : std::acos(c) * kRadiansToDegrees);
        const float g = x * (x / k) + z * (z / k);
        pitch = g >= 1.0f ? 0.0f : (g <= -1.0f ? 180.0f : std::acos(g) * kRadiansToDegrees);
        // acos cannot tell up from down, so the sign comes from y. The direction (0, -0.6, 0.8)
        // has g = 0.8 and gives a pitch of about -36.9 with a yaw of 180.
        if (!(y >= kCutsceneEpsilon))
            pitch = -pitch;
    }
    // The half turn is there because a yaw of 0 looks along negative z. Along positive z firstYaw
    // is 0 and the yaw 180; along positive x firstYaw is 90 and the yaw 270.
    const float yaw = 180.0f + (x < 0.0f ? -firstYaw : firstYaw);
    // The caller's w is passed through unchanged.
    angles = Vector(pitch, yaw, 0.0f, angles.w);
}

void CutsceneCamera::CameraFrameToView(const CameraFrame& frame, Vector& position, Vector& rotation,
                                       float& zoom, float& fieldOfView)
{
    fieldOfView = frame.fieldOfView;
    position = Vector(frame.target, 1.0f);
    const CVector3 look = frame.target - frame.eye;
    const float squared = look.x * look.x + look.y * look.y + look.z * look.z;
    // The squared length is compared, so eye and target count as one point up to a distance of
    // about 0.001. No direction can be taken from that, and the frame's roll is dropped as well.
    if (!(squared > kCutsceneEpsilon))
    {
        zoom = 0.0f;
        rotation = Vector(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    const float distance = std::sqrt(squared);
    // The reverse of CutsceneOrbitDistance, which divides by the same tangent and so returns this
    // distance.
    zoom = distance * std::tan(fieldOfView * 0.5f);
    Vector angles(0.0f, 0.0f, 0.0f, 0.0f);
    DirectionToAngles(angles, look * (1.0f / distance));
    rotation = Vector(angles.x, angles.y, frame.roll, 0.0f);
}

void CutsceneCamera::SetCameraFrame(const CameraFrame& frame)
{
    // The planes and the view fields must be set before the two calls at the end, as
    // UpdateMatrices reads the pivot, angles, zoom and field of view, and SetProjection reads the
    // planes through GetPlanes.
    nearPlane = frame.nearPlane;
    farPlane = frame.farPlane;
    CameraFrameToView(frame, camPosition, camRotation, camZoom, camFOV);
    UpdateMatrices();
    SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
}

void CutsceneCamera::CopyFrom(const CCamera& camera)
{
    camPosition = camera.camPosition;
    camRotation = camera.camRotation;
    // Zero planes make GetPlanes fall back to the global far distance until a camera frame brings
    // its own.
    nearPlane = 0.0f;
    farPlane = 0.0f;
    const auto* perspective =
        camera.IsPerspective() ? dynamic_cast<const PerspectiveCamera*>(&camera) : nullptr;
    if (perspective != nullptr)
    {
        // A game camera 500 away with a field of view of 60 degrees gets a zoom of 500 x 0.577 =
        // 288.7, which CutsceneOrbitDistance turns back into 500.
        camZoom = perspective->camZoom;
        camFOV = perspective->camFOV;
        // A game camera's zoom is the orbit distance itself; this camera divides by the
        // tangent.
        if (camera.IsGameCamera())
            camZoom = std::tan(camFOV * 0.5f) * camZoom;
    }
    else
    {
        // A camera without perspective has no orbit to take over. At 60 degrees this zoom puts the
        // eye 100 / 0.577 = 173 from the pivot. The setting is in degrees, while camFOV is in
        // radians.
        camZoom = 100.0f;
        const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
        camFOV = (globals != nullptr ? globals->TPP_FOV : kDefaultTppFovDegrees) * kDegreesToRadians;
    }
    UpdateMatrices();
    SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
}
