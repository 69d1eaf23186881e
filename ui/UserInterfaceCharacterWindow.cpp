// The character window: camera poses from a template's associated cameras on the
// character's placement, the one-second sine blend between them, and the drawing of the
// character (with its weapon or its whole hierarchy) under the window's own light.
#include "ui/UserInterfaceCharacterWindow.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "core/DynArray.h"
#include "core/EngineGlobals.h"
#include "core/Matrix.h"
#include "files/GlobalFeel.h"
#include "game/Game.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationMixer.h"
#include "render/RenderApi.h"
#include "render/RenderQueue.h"
#include "scene/BaseObject.h"
#include "scene/Camera.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"
#include "world/LightSelection.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{
// Objects drawn in the window use the fixed-function lighting of this pass.
constexpr int32_t kCharacterWindowPass = 21;

// Null for a null object, and also for one whose template is of another kind, so callers must test
// the result.
CMeshTemplate* MeshTemplateOf(CBaseObject* object)
{
    return object != nullptr ? dynamic_cast<CMeshTemplate*>(object->GetTemplate()) : nullptr;
}

float Blend(float from, float to, float f)
{
    return from * (1.0f - f) + to * f;
}
} // namespace

CLEUserInterfaceCharacterWindow::CLEUserInterfaceCharacterWindow()
{
    SetTag("CLEUserInterfaceCharacterWindow");
    SetDrawsIn3D(true);
    // A fourth component of 0 marks the light as directional; Draw supplies its direction each
    // time.
    m_light.position[3] = 0.0f;
    m_light.color[0] = m_light.color[1] = m_light.color[2] = m_light.color[3] = 1.0f;
    m_light.flags = LIGHT_ON | LIGHT_SPECULAR;
    m_light.SetRange(1.0f, 1.0f);
}

CLEUserInterfaceCharacterWindow::~CLEUserInterfaceCharacterWindow() = default;

void CLEUserInterfaceCharacterWindow::InvalidateObject(CBaseObject* object)
{
    if (object != nullptr && object == m_character.GetTarget())
        m_character.Detach();
}

void CLEUserInterfaceCharacterWindow::SetCharacter(CBaseObject* object)
{
    // Detaching first means an object without TYPE_MESH, or null, leaves the window empty instead
    // of keeping the old character.
    m_character.Detach();
    if (object != nullptr && (object->GetType() & TYPE_MESH) != 0)
        m_character.Attach(object);
}

// m_blendStart and the time handed to UpdateCameraBlend both come from here, so their difference
// means something only while the same clock stays selected.
CGameTime CLEUserInterfaceCharacterWindow::GetWindowTime() const
{
    return m_useSystemTime ? gFrameClock.CurrentSystemTime : gFrameClock.CurrentFrameTime;
}

// Fills in position and angles only. The fov and zoom of the returned pose stay 0, and the caller
// sets them or blends them separately.
UICharacterCameraPose CLEUserInterfaceCharacterWindow::PoseOfRecord(const UICharacterCameraRecord& record,
                                                                    const CVector3& extraRotation,
                                                                    const Matrix& world)
{
    Matrix local;
    // The extra angles are added to the record's one by one before the matrix is built, so they
    // turn the camera about its own position, not around the character.
    LoadComplexTransformation(local, record.position,
                              CVector3(extraRotation.x + record.rotation.x,
                                       extraRotation.y + record.rotation.y,
                                       extraRotation.z + record.rotation.z));
    // The camera's own matrix first, then the character's placement.
    const Matrix placed = world * local;
    UICharacterCameraPose pose;
    pose.position = Vector(placed.m[3][0], placed.m[3][1], placed.m[3][2], placed.m[3][3]);
    // Angles are read back from the combined matrix so that they include the character's own turn.
    const CVector3 angles = CMeshObject::CameraAnglesOfMatrix(placed);
    pose.rotation = Vector(angles.x, angles.y, angles.z, 1.0f);
    return pose;
}

void CLEUserInterfaceCharacterWindow::SetAssociatedCamera(const char* name, float fov, float zoom,
                                                          bool immediate)
{
    CBaseObject* character = GetCharacter();
    if (character == nullptr)
    {
        // Forgetting the camera also makes the next successful choice immediate, since there is no
        // pose to blend from.
        m_hasCamera = false;
        return;
    }
    m_blending = m_hasCamera && !immediate;
    // The blend starts from the pose shown now, so a new choice during a running blend carries on
    // from the halfway view without a jump.
    if (m_blending)
        m_previous = m_current;

    CMeshTemplate* meshTemplate = MeshTemplateOf(character);
    const CAssociatedCamera* record =
        meshTemplate != nullptr && name != nullptr ? meshTemplate->FindAssociatedCamera(name) : nullptr;
    if (record == nullptr)
    {
        m_hasCamera = false;
        return;
    }
    m_hasCamera = true;
    m_camera.position = CVector3(record->position[0], record->position[1], record->position[2]);
    // The record's target holds angles here and its size serves as the zoom; the values are copied
    // so that the window keeps no pointer into the template.
    m_camera.rotation = CVector3(record->target[0], record->target[1], record->target[2]);
    m_camera.zoom = record->size;
    m_camera.key = record->key;

    float fovDegrees = fov;
    // A fov of 0 asks for the global value; without a loaded GlobalFeel, a default-constructed one
    // supplies it.
    if (fovDegrees == 0.0f)
        fovDegrees =
            gEngineGlobals.GlobalFeel != nullptr ? gEngineGlobals.GlobalFeel->TPP_FOV : CGlobalFeel().TPP_FOV;
    const float fovRadians = fovDegrees * kDegreesToRadians;
    const float usedZoom = zoom != 0.0f ? zoom : m_camera.zoom;
    m_targetFov = fovRadians;
    m_targetZoom = usedZoom;
    // When blending, m_current stays untouched and Draw moves it step by step. Only the start time
    // is noted here, while the target fov and zoom are already stored above.
    if (m_blending)
    {
        m_blendStart = GetWindowTime();
        return;
    }
    // An immediate pose is computed once, from the character's placement at this moment. Draw does
    // not recompute it, so a character that moves afterwards needs a new camera choice.
    m_current = PoseOfRecord(m_camera, m_cameraRotation, character->renderMatrix);
    m_current.fov = fovRadians;
    m_current.zoom = usedZoom;
}

void CLEUserInterfaceCharacterWindow::UpdateCameraBlend(const CGameTime& now)
{
    CBaseObject* character = GetCharacter();
    if (!m_blending || character == nullptr || !m_hasCamera)
        return;
    // A difference of exactly 1 still takes a step, with f = 1, which lands on the target.
    const double t = now.TimeDifference(m_blendStart);
    if (t > 1.0)
    {
        m_blending = false;
        return;
    }
    // Sine easing, slow at both ends: t = 0 gives 0, 0.25 gives about 0.146, 0.5 gives 0.5 and 1
    // gives 1.
    const float f = float((std::sin((t - 0.5) * std::numbers::pi) + 1.0) * 0.5);
    // Rebuilt at each step from the present placement, so the blend heads for where the character
    // is now, not where it stood at the start.
    UICharacterCameraPose target = PoseOfRecord(m_camera, m_cameraRotation, character->renderMatrix);
    // These point into m_previous itself, so a 360 added to a start angle persists for the later
    // steps. The target is a local copy and is corrected afresh each time.
    float* previousAngles[3] = {&m_previous.rotation.x, &m_previous.rotation.y, &m_previous.rotation.z};
    float* targetAngles[3] = {&target.rotation.x, &target.rotation.y, &target.rotation.z};
    // The shorter way round: 350 and 10 meet at 0, not at 180.
    for (int32_t i = 0; i < 3; ++i)
    {
        float& a = *previousAngles[i];
        float& b = *targetAngles[i];
        // From 350 to 10 the target becomes 370 and the halfway angle is 360. From 10 to 350 the
        // start becomes 370 instead, and the next step finds a difference of 20 and leaves it
        // alone.
        if (std::fabs(a - b) > 180.0f)
        {
            if (a < b)
                a += 360.0f;
            else
                b += 360.0f;
        }
    }
    m_current.position = Vector(Blend(m_previous.position.x, target.position.x, f),
                                Blend(m_previous.position.y, target.position.y, f),
                                Blend(m_previous.position.z, target.position.z, f),
                                Blend(m_previous.position.w, target.position.w, f));
    m_current.rotation = Vector(Blend(m_previous.rotation.x, target.rotation.x, f),
                                Blend(m_previous.rotation.y, target.rotation.y, f),
                                Blend(m_previous.rotation.z, target.rotation.z, f), 1.0f);
    m_current.fov = Blend(m_previous.fov, m_targetFov, f);
    m_current.zoom = Blend(m_previous.zoom, m_targetZoom, f);
}

void CLEUserInterfaceCharacterWindow::SetZRange(float zNear, float zFar)
{
    m_near = zNear;
    m_far = zFar;
}

void CLEUserInterfaceCharacterWindow::SetCameraRotation(float x, float y, float z)
{
    m_cameraRotation = CVector3(x, y, z);
}

void CLEUserInterfaceCharacterWindow::SetCameraRotation(const CVector3& rotation)
{
    m_cameraRotation = rotation;
}

void CLEUserInterfaceCharacterWindow::SetAmbient(float r, float g, float b)
{
    m_ambient = Vector(r, g, b, 1.0f);
}

void CLEUserInterfaceCharacterWindow::SetLightColor(float r, float g, float b)
{
    m_light.color[0] = r;
    m_light.color[1] = g;
    m_light.color[2] = b;
    m_light.color[3] = 1.0f;
}

// Despite the name these are angles, not a direction vector; Draw turns them into a matrix and
// takes the direction from that.
void CLEUserInterfaceCharacterWindow::SetLightDir(float x, float y, float z)
{
    m_lightAngles = Vector(x, y, z, 1.0f);
}

void CLEUserInterfaceCharacterWindow::UseGameSystemTime(bool on)
{
    m_useSystemTime = on;
}

void CLEUserInterfaceCharacterWindow::RenderChildren(bool on)
{
    m_renderChildren = on;
}

void CLEUserInterfaceCharacterWindow::Draw()
{
    CBaseObject* character = GetCharacter();
    if (character == nullptr || m_screen == nullptr || !m_hasCamera)
        return;
    const CGameTime now = GetWindowTime();
    ResetFrameRenderPools(true);

    CMeshTemplate* meshTemplate = MeshTemplateOf(character);
    // The shadow setting belongs to the template, not to this one object, so it is saved here and
    // put back at the end of the draw.
    const int32_t savedShadow = meshTemplate != nullptr ? meshTemplate->Dynamic_shadow : 0;
    if (meshTemplate != nullptr)
        meshTemplate->Dynamic_shadow = 0;

    // Without an object manager this counts as listed, which keeps both the add and the matching
    // remove below from using a null pointer.
    const bool listed = gObjectManager == nullptr || gObjectManager->IsOnVisibleList(character);
    if (!listed)
        gObjectManager->AddToVisibleList(character);
    if (auto* mesh = dynamic_cast<CMeshObject*>(character))
        if (CAnimationMixer* mixer = mesh->GetAnimationMixer())
            mixer->SetTime(now);
    // Only an entry made above is taken out; a character that was already visible in the scene
    // stays listed.
    if (!listed)
        gObjectManager->RemoveFromVisibleList(character);

    PerspectiveCamera camera{static_cast<int32_t>(SizeX()), static_cast<int32_t>(SizeY())};
    // The step must come before the pose is copied into the camera, or the picture would lag one
    // draw behind the blend.
    if (m_blending)
        UpdateCameraBlend(now);
    camera.camPosition = m_current.position;
    camera.camRotation = m_current.rotation;
    camera.camFOV = m_current.fov;
    camera.camZoom = m_current.zoom;
    camera.UpdateMatrices();
    camera.SetProjectionNearFar(gUITextureWindow.left, gUITextureWindow.top, gUITextureWindow.right,
                                gUITextureWindow.bottom, m_near, m_far);

    // A directional light that turns with the character.
    Matrix turn;
    LoadComplexTransformation(turn, CVector3(0.0f, 0.0f, 0.0f),
                              CVector3(m_lightAngles.x, m_lightAngles.y, m_lightAngles.z));
    turn.m[3][0] = turn.m[3][1] = turn.m[3][2] = 0.0f;
    // Multiplying by the character's matrix makes the light angles relative to the character, so
    // the same side stays lit as it turns. The third row of the product is the direction the light
    // travels.
    const Matrix lightMatrix = character->renderMatrix * turn;
    m_light.SetTravelDirection(lightMatrix.m[2][0], lightMatrix.m[2][1], lightMatrix.m[2][2]);
    CLightSelection::LoadSingleLight(m_light, m_ambient,
                                     CVector3(character->renderMatrix.m[3][0],
                                              character->renderMatrix.m[3][1],
                                              character->renderMatrix.m[3][2]));

    std::vector<CBaseObject*> objects;
    if (m_renderChildren)
    {
        CDynArray<CBaseObject*> hierarchy;
        // The collected hierarchy replaces the character and weapon pair of the other branch, so
        // the weapon is not added separately here.
        character->CollectHierarchy(hierarchy, true);
        for (int32_t i = 0; i < hierarchy.GetCount(); ++i)
            objects.push_back(hierarchy[i]);
    }
    else
    {
        objects.push_back(character);
        auto* holder = (character->GetType() & TYPE_BASE_CHARACTER) != 0
                           ? dynamic_cast<CBaseCharacterObject*>(character)
                           : nullptr;
        // A character without a weapon in hand, or an object that is no character, is drawn alone.
        if (CWeaponObject* weapon = holder != nullptr ? holder->GetCurrentWeapon() : nullptr)
            objects.push_back(weapon);
    }
    // Held through self-clearing links: a render callback may delete an object.
    CObjectSnapshot drawn;
    for (CBaseObject* object : objects)
        drawn.Add(object);
    drawn.ForEach(
        [this](CBaseObject* object)
        {
            // Animation comes first because the children are then aligned to the mount positions
            // of the new pose, and both must be done before rendering.
            object->Animate(true);
            object->AlignChildObjectsToMountPositions();
            // The element's colour feeds the blend inverted: m_color.w of 1 passes 0, and 0.25
            // passes 0.75.
            object->BlendObject(0.0f, 1.0f - m_color.w, 0, 0xFFFFFFFFu);
            object->Render(kCharacterWindowPass, 0);
        });

    // Queued drawing must be flushed while the window's light is still set, before the light sets
    // are cleared below.
    FlushRenderQueue(false, false);
    // Nothing may keep pointing at the window's light after this draw.
    gCurrentLightSet = CLightSet();
    drawn.ForEach(
        [](CBaseObject* object)
        {
            if (auto* mesh = dynamic_cast<CMeshObject*>(object))
                mesh->lightSet = CLightSet();
        });
    // The character is asked for again through its link because a render callback may have deleted
    // it, and the template pointer is used only while it still lives.
    if (meshTemplate != nullptr && GetCharacter() != nullptr)
        meshTemplate->Dynamic_shadow = savedShadow;
}
