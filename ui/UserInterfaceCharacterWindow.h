// CLEUserInterfaceCharacterWindow: draws a scene object (normally a character with its
// weapon, or its whole hierarchy) inside the element's rectangle, seen through one of the
// cameras its template defines and lit by the window's own ambient colour and one
// directional light that turns with the character. A change of camera can blend over one
// second of the window's clock.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"
#include "scene/LightSource.h"
#include "scene/ObjectLink.h"
#include "ui/UserInterfaceElement.h"

#include <cstdint>

class CBaseObject;
class Matrix;

// A camera of the window: where it stands, its angles (x, y, z in degrees, the fourth 1),
// its field of view in radians and its zoom.
struct UICharacterCameraPose
{
    Vector position = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    Vector rotation = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    float fov = 0.0f;
    float zoom = 0.0f;
};

// The window's own copy of a template's associated camera: the window outlives neither the
// template nor its camera list, so it never points into them.
struct UICharacterCameraRecord
{
    CVector3 position = CVector3(0.0f, 0.0f, 0.0f);
    CVector3 rotation = CVector3(0.0f, 0.0f, 0.0f);
    float zoom = 0.0f;
    int32_t key = -1;
};

class CLEUserInterfaceCharacterWindow : public CLEUserInterfaceElement
{
public:
    CLEUserInterfaceCharacterWindow();
    ~CLEUserInterfaceCharacterWindow() override;

    // Forgets the character when it is this object.
    virtual void InvalidateObject(CBaseObject* object);
    // Takes an object carrying TYPE_MESH; anything else leaves the window without a
    // character. The camera stays.
    virtual void SetCharacter(CBaseObject* object);
    // fov in degrees (0: the Globals TPP_FOV), zoom (0: the record's). With immediate
    // false and a camera already chosen, the change blends over one second.
    virtual void SetAssociatedCamera(const char* name, float fov = 0.0f, float zoom = 0.0f,
                                     bool immediate = true);
    virtual void SetZRange(float zNear = 1.0f, float zFar = 1000.0f);
    // Extra angles (degrees), used from the next camera choice or blend step.
    virtual void SetCameraRotation(float x, float y, float z);
    virtual void SetCameraRotation(const CVector3& rotation);
    virtual void SetAmbient(float r, float g, float b);
    virtual void SetLightColor(float r, float g, float b);
    virtual void SetLightDir(float x, float y, float z);
    virtual void UseGameSystemTime(bool on);
    virtual void RenderChildren(bool on = true);

    // Draws the character through the camera; nothing without a character, a screen or a
    // camera.
    void Draw() override;

    // The window's clock: the game object's system time or frame time.
    CGameTime GetWindowTime() const;
    // Step of a running blend at `now`: moves the current camera towards the record's pose
    // on the character's present placement; ends the blend after one second.
    void UpdateCameraBlend(const CGameTime& now);
    // The pose of a camera record on a world matrix with extra angles (degrees).
    static UICharacterCameraPose PoseOfRecord(const UICharacterCameraRecord& record,
                                              const CVector3& extraRotation, const Matrix& world);

    CBaseObject* GetCharacter() const { return m_character.GetTarget(); }
    bool HasCamera() const { return m_hasCamera; }
    const UICharacterCameraRecord& GetCameraRecord() const { return m_camera; }
    bool IsBlending() const { return m_blending; }
    const UICharacterCameraPose& GetCurrentCamera() const { return m_current; }
    const Vector& GetAmbient() const { return m_ambient; }
    const Vector& GetLightDirection() const { return m_lightAngles; }
    const CLightSource& GetLight() const { return m_light; }
    float GetNear() const { return m_near; }
    float GetFar() const { return m_far; }
    bool UsesGameSystemTime() const { return m_useSystemTime; }
    bool RendersChildren() const { return m_renderChildren; }

private:
    CObjectPointer m_character;
    bool m_hasCamera = false;
    UICharacterCameraRecord m_camera;
    Vector m_ambient = Vector(0.3f, 0.3f, 0.3f, 1.0f);
    Vector m_lightAngles = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    float m_targetFov = 0.0f;
    float m_targetZoom = 0.0f;
    float m_near = 1.0f;
    float m_far = 1000.0f;
    CVector3 m_cameraRotation = CVector3(0.0f, 0.0f, 0.0f);
    bool m_useSystemTime = false;
    bool m_renderChildren = false;
    bool m_blending = false;
    CGameTime m_blendStart;
    UICharacterCameraPose m_current;
    UICharacterCameraPose m_previous;
    CLightSource m_light;
};
