// CutsceneCamera: the game camera a cutscene moves by camera frames. It orbits its pivot
// like the perspective camera but always rolls, turns without a pitch limit, keeps a
// 2:1 picture with black bars while the wide-screen flag is on, and draws full-screen
// colour fades. A camera frame (eye, target, field of view, roll, near and far planes)
// is what cutscene keys hold.
#pragma once

#include "core/Vector.h"
#include "cutscene/CameraFrame.h"
#include "game/GameCamera.h"

#include <cstdint>

class CutsceneCamera : public GameCamera
{
public:
    CutsceneCamera(int32_t width = 0, int32_t height = 0);
    const char* GetClassName() const override { return "CutsceneCamera"; }
    const CPropertyList* GetPropertyList() const override;

    // Nothing for a zero side. Otherwise the full viewport; in wide-screen mode the
    // picture is cut to 2:1 and centred, and the aspect and render viewport follow it.
    void SetViewportRect(int32_t width, int32_t height, int32_t x, int32_t y) override;
    std::unique_ptr<CCamera> Clone() const override;
    // dy turns the roll, half a turn per shorter viewport side; dx is not used.
    void Roll(int32_t dx, int32_t dy) override;
    // The whole picture always (the arguments are not used), with the frame's planes
    // when they form a range, else far = gFarPlaneDistance and near a thousandth of it.
    void SetProjection(float x0, float y0, float x1, float y1) override;
    void UpdateMatrices() override;
    bool SaveVariables(FILE* out) override;
    bool LoadVariables(CInputFile& in) override;
    void BeginFrame(const Vector* clearColor) override;
    void EndFrame(bool present) override;
    // The black bars outside the picture, while the wide-screen flag is on.
    void DrawOverlay() override;

    // Takes over another camera's view: its pivot and angles, and its field of view and
    // orbit distance when it is a perspective camera.
    void CopyFrom(const CCamera& camera);
    // Blends the colour (alpha in w) over the picture, or over the bars too with
    // `fullscreen`. Nothing for an alpha of 0 or an empty viewport.
    void ScreenFade(const Vector& color, bool fullscreen);
    void GetCameraFrame(CameraFrame& out) const;
    void SetCameraFrame(const CameraFrame& frame);
    // Pivot (the target, w 1), angles (pitch, yaw, roll in degrees), orbit term and field
    // of view that show the frame. Eye and target together give zoom 0 and angles
    // (0, 0, 0, 1).
    static void CameraFrameToView(const CameraFrame& frame, Vector& position, Vector& rotation, float& zoom,
                                  float& fieldOfView);
    // (pitch, yaw, 0) in degrees looking along a unit direction; straight up or down
    // gives pitch +-90 and yaw 180.
    static void DirectionToAngles(Vector& angles, const CVector3& direction);

    // The viewport the game gives the camera, and the part actually drawn.
    struct Rect
    {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
    };
    const Rect& GetFullViewport() const { return m_full; }
    const Rect& GetPictureViewport() const { return m_picture; }

    // 0 until a camera frame sets them.
    float nearPlane = 0.0f;
    float farPlane = 0.0f;

private:
    // The near and far planes SetProjection uses.
    void GetPlanes(float& zNear, float& zFar) const;
    // p + d x the third row of Rz(rz) . Rx(rx) . Ry(ry), d the orbit distance.
    CVector3 EyePoint() const;

    Rect m_full;
    Rect m_picture;
};
