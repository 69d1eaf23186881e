// Rendering a mesh object alone through one of its template's cameras into a render
// target (portraits and previews in the user interface).
#include "mesh/MeshObject.h"

#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "mesh/MeshTemplate.h"
#include "render/EngineCore.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTextureTarget.h"
#include "render/ViewCamera.h"
#include "scene/Camera.h"
#include "scene/LightSource.h"
#include "scene/ObjectManager.h"

#include <algorithm>
#include <cmath>

namespace meshobjectcamera
{
constexpr float kFieldOfViewDegrees = 60.0f;
constexpr int32_t kSceneDrawKind = 11;
constexpr int32_t kOwnLightDrawKind = 21;

float Determinant4(const Matrix& m)
{
    const float(*a)[4] = m.m;
    float det = 0.0f;
    for (int32_t c = 0; c < 4; ++c)
    {
        float minor[9];
        int32_t k = 0;
        for (int32_t r = 1; r < 4; ++r)
            for (int32_t cc = 0; cc < 4; ++cc)
                if (cc != c)
                    minor[k++] = a[r][cc];
        const float sub = MatrixDeterminant3x3(minor);
        det += (c % 2 == 0 ? 1.0f : -1.0f) * a[0][c] * sub;
    }
    return det;
}

// A directional specular light of the colour (intensity 1, range 1), shining along the z
// axis of the rotation (degrees) carried by the object's matrix: its position vector points
// the other way, towards the light.
CLightSource OwnLight(const Matrix& renderMatrix, const CVector3& colour, const CVector3& rotationDegrees)
{
    Matrix rotation;
    LoadComplexTransformation(rotation, CVector3(0.0f, 0.0f, 0.0f), rotationDegrees);
    const Matrix placed = renderMatrix * rotation;
    CVector3 axis(placed.m[2][0], placed.m[2][1], placed.m[2][2]);
    if (axis.length() > 1e-6f)
        axis.normalize();
    CLightSource light;
    light.SetTravelDirection(axis.x, axis.y, axis.z);
    light.color[0] = colour.x;
    light.color[1] = colour.y;
    light.color[2] = colour.z;
    light.color[3] = 1.0f;
    light.flags = LIGHT_ON | LIGHT_SPECULAR;
    light.SetRange(1.0f, 1.0f);
    return light;
}

float Wrap360(float degrees)
{
    degrees = std::fmod(degrees, 360.0f);
    while (degrees < 0.0f)
        degrees += 360.0f;
    return degrees >= 360.0f ? 0.0f : degrees;
}
} // namespace meshobjectcamera

CVector3 CMeshObject::CameraAnglesOfMatrix(const Matrix& m)
{
    using namespace meshobjectcamera;
    const float sx = std::sqrt(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2]);
    const float sy = std::sqrt(m.m[1][0] * m.m[1][0] + m.m[1][1] * m.m[1][1] + m.m[1][2] * m.m[1][2]);
    float sz = std::sqrt(m.m[2][0] * m.m[2][0] + m.m[2][1] * m.m[2][1] + m.m[2][2] * m.m[2][2]);
    if (Determinant4(m) < 0.0f)
        sz = -sz;
    const float a = m.m[0][2] / sx;
    float first;
    float second;
    float third;
    if (a > -0.999999f && a < 0.999999f)
    {
        first = std::atan2(m.m[1][2] / sy, m.m[2][2] / sz);
        second = std::asin(-a);
        third = std::atan2(m.m[0][1] / sx, m.m[0][0] / sx);
    }
    else if (a <= -0.999999f)
    {
        first = std::atan2(m.m[1][0] / sy, m.m[2][0] / sz);
        second = kPi / 2.0f;
        third = 0.0f;
    }
    else
    {
        first = std::atan2(-m.m[1][0] / sy, -m.m[2][0] / sz);
        second = 3.0f * kPi / 2.0f;
        third = 0.0f;
    }
    float angles[3] = {first * kRadiansToDegrees, second * kRadiansToDegrees, third * kRadiansToDegrees};
    for (float& angle : angles)
        if (angle < 0.0f)
            angle += 360.0f;
    if (std::lround(angles[2]) == 180)
    {
        angles[0] = Wrap360(angles[0] + 180.0f);
        angles[1] = Wrap360(180.0f - angles[1]);
        angles[2] = Wrap360(angles[2] + 180.0f);
    }
    return CVector3(Wrap360(angles[0]), Wrap360(angles[1]), Wrap360(angles[2]));
}

void CMeshObject::RenderThroughModelCamera(CRenderTextureTarget* target, const char* cameraName, float x,
                                           float y, float width, float height, bool sceneLighting,
                                           const CVector3& ambient, const CVector3& lightColour,
                                           const CVector3& lightRotation)
{
    using namespace meshobjectcamera;
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    const CAssociatedCamera* modelCamera =
        meshTemplate && cameraName ? meshTemplate->FindAssociatedCamera(cameraName) : nullptr;
    if (modelCamera == nullptr)
    {
        ConsolePrint(COLOR_RED, "Camera: %s not found in object: %s\n", cameraName ? cameraName : "", Name);
        return;
    }
    const CGameTime now = gGlobalTimer.GetGameTime();
    ResetFrameRenderPools(false);
    const int32_t savedShadow = meshTemplate->Dynamic_shadow;
    meshTemplate->Dynamic_shadow = 0;

    CBaseObject::AnimateAt(now, true);
    const bool listed = gObjectManager == nullptr || gObjectManager->IsOnVisibleList(this);
    if (!listed)
        gObjectManager->AddToVisibleList(this);

    const int32_t w = target ? target->GetWidth() : 0;
    const int32_t h = target ? target->GetHeight() : 0;
    const int32_t viewportHeight = int32_t(float(h) * height);
    // The renderer's viewport already counts y from the bottom of the target.
    const int32_t viewportY = int32_t(float(h) * y);
    const int32_t viewportX = int32_t(float(w) * x);
    const int32_t viewportWidth = int32_t(float(w) * width);

    // The template's camera: its angles (the record's second vector, degrees) and its
    // position, carried by the object's placement.
    Matrix local;
    LoadComplexTransformation(
        local, CVector3(modelCamera->position[0], modelCamera->position[1], modelCamera->position[2]),
        CVector3(modelCamera->target[0], modelCamera->target[1], modelCamera->target[2]));
    // Carried by the object: the camera's own matrix first, then the object's.
    const Matrix placed = renderMatrix * local;
    PerspectiveCamera camera(viewportWidth, viewportHeight);
    camera.SetViewportRect(viewportWidth, viewportHeight, viewportX, viewportY);
    camera.GetCamPosition() = Vector(placed.m[3][0], placed.m[3][1], placed.m[3][2], placed.m[3][3]);
    const CVector3 angles = CameraAnglesOfMatrix(placed);
    camera.camRotation = Vector(angles.x, angles.y, angles.z, 1.0f);
    camera.camZoom = modelCamera->size;
    camera.camFOV = kFieldOfViewDegrees * kDegreesToRadians;
    camera.SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
    camera.UpdateMatrices();
    CViewCamera* savedViewCamera = gViewCamera;
    SetViewCamera(&camera, &camera.modelView);

    // Without the scene's lights the object is lit by one directional light of the given
    // colour, turning with the object, and the given ambient colour. The light is a bare
    // record outside the scene's light grid; it lives until the queue has been flushed.
    int32_t drawKind = kSceneDrawKind;
    CLightSource light;
    if (!sceneLighting)
    {
        light = OwnLight(renderMatrix, lightColour, lightRotation);
        if (const auto load = GetLightingHooks().loadSingleLight)
            load(light, Vector(ambient, 1.0f),
                 CVector3(renderMatrix.m[3][0], renderMatrix.m[3][1], renderMatrix.m[3][2]));
        drawKind = kOwnLightDrawKind;
    }
    Animate(true);
    AlignChildObjectsToMountPositions();
    Render(drawKind, 0);

    FogState fog{};
    GetFogState(&fog);
    // The fog record's mode decides whether fog is on: mode 0 switches it off.
    FogState off = fog;
    off.on = 0;
    off.mode = 0;
    SetFogState(off);
    FlushRenderQueue(false, true);
    SetFogState(fog);
    if (!sceneLighting)
    {
        // Nothing may keep pointing at the light once it is gone.
        gCurrentLightSet = CLightSet();
        lightSet = CLightSet();
    }

    SetViewCamera(savedViewCamera,
                  savedViewCamera == gCurrentCamera && gCurrentModelView ? gCurrentModelView : nullptr);
    meshTemplate->Dynamic_shadow = savedShadow;
    if (!listed)
        gObjectManager->RemoveFromVisibleList(this);
}
