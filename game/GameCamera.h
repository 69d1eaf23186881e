// The game's cameras: GameCamera, the perspective camera the running game draws with,
// and TPPGameCamera, the third-person camera of the player control. They register their
// camera types with the scene's camera classes at start-up (RegisterGameCameraTypes).
#pragma once

#include "scene/Camera.h"

#include <cstdint>

// The camera the running game draws with: a perspective camera with a roll angle, an
// off-centre window, the near plane of the player control's settings, the matrices of
// its last frame (for unprojecting screen points) and a savegame form.
class GameCamera : public PerspectiveCamera
{
public:
    GameCamera(int32_t width = 0, int32_t height = 0);
    const char* GetClassName() const override { return "GameCamera"; }
    const CPropertyList* GetPropertyList() const override;
    bool IsGameCamera() const override { return true; }
    std::unique_ptr<CCamera> Clone() const override;
    void FitToBox(const CBoundingBox&) override {}
    // The whole viewport always; the near plane is the player control's NearClipPlane
    // kept within [far x 0.0001, far x 0.5].
    void SetProjection(float x0, float y0, float x1, float y1) override;
    void UpdateMatrices() override;
    bool UsesSectorBox() const override;
    void BeginFrame(const Vector* clearColor) override;
    void EndFrame(bool present) override;
    bool Serialize(int32_t mode) override;

    void SetZoom(float zoom);
    virtual void UpdateSoundListener();
    void GetYawMatrix(Matrix& out) const;
    // Add to one angle, then wrap all three into [0, 360); the matrices follow at the
    // next UpdateMatrices.
    virtual void AddRotationX(float degrees);
    virtual void AddRotationY(float degrees);
    virtual void AddRotationZ(float degrees);
    // The unit direction from the eye towards the pivot; (1, 0, 0) when degenerate.
    virtual void GetViewDirection(Vector& out) const;
    virtual int32_t GetSizeOf() const { return int32_t(sizeof(GameCamera)); }

    // The world point of a device point (x, y in -1..1, depth 0 near to 1 far), through
    // the model-view and the projection of the last BeginFrame.
    void UnprojectScreenPoint(CVector3& out, float x, float y, float depth) const;
    // The perspective of the field of view and aspect between the two planes, its window
    // moved by half its size times the off-centre shifts when off-centre is on.
    void SetShiftedPerspective(float zNear, float zFar);
    void SetRotationSource(bool quaternion) { rotationSource = quaternion ? 1 : 0; }

    // 0 Euler angles, 1 Euler angles through the quaternion, 2 the stored quaternion
    // (read by TPPGameCamera only).
    int32_t rotationSource = 0;
    // UpdateMatrices uses the roll angle; set by BeginFrame.
    uint8_t useRoll = 0;
    uint8_t offCentre = 0;
    // In half widths and half heights of the window.
    float offCentreShiftX = 0.0f;
    float offCentreShiftY = 0.0f;
    // Added to the orbit distance while the roll flag is clear.
    float extraDistance = 0.0f;
    Quaternion orientation{1.0f, 0.0f, 0.0f, 0.0f};
    Matrix lastModelView = Matrix::IDENTITY;
    Matrix lastProjection = Matrix::IDENTITY;

protected:
    void WrapAngles();

private:
    // tan(camFOV / 2) and the field of view it was taken of (bit for bit): the projection
    // is set every frame, the field of view seldom changes.
    bool m_halfFovTanSet = false;
    uint32_t m_halfFovTanOf = 0;
    float m_halfFovTan = 0.0f;
};

// The third-person camera the player control drives; its orientation comes from the
// angles or from the quaternion the player control writes.
class TPPGameCamera : public GameCamera
{
public:
    TPPGameCamera(int32_t width = 0, int32_t height = 0);
    const char* GetClassName() const override { return "TPPGameCamera"; }
    const CPropertyList* GetPropertyList() const override;
    std::unique_ptr<CCamera> Clone() const override;
    // No lower bound on the zoom.
    void ZoomByDrag(float delta) override;
    void UpdateMatrices() override;
};

// Registers GameCamera (5) and CutsceneCamera (7) for scene files, and TPPGameCamera as
// the camera table's game camera.
void RegisterGameCameraTypes();
