// SkiCamera: the camera director of the ski-jumping scripts. It keeps the user cameras the
// scripts set up (fixed views along the hill, views that track the jumper, views that ride
// with the jumper), glides from one to the next with a sine-eased transition, widens the
// field of view with speed, adds a wandering view offset and hands the result, once per
// update, to the player control's simple camera.
#pragma once

#include "core/DynArray.h"
#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "ski/SkiJumperData.h"

#include <cstdint>

class CMeshObject;

class SkiCamera
{
public:
    // One camera the scripts set up with CreateUserCamera.
    struct UserCamera
    {
        CVector3 position;
        CVector3 lookAt;
        float fov;
        float step;
        bool riding;
        bool tracking;
        bool slerp;
        bool speedFov;
    };

    // One channel of the wandering view offset: it adds its whole direction to the view
    // offset between its start and end time, then restarts with a new direction.
    struct OffsetChannel
    {
        CVector3 direction{0.0f, 0.0f, 0.0f};
        float start = 0.0f;
        float end = 0.0f;
        // The time of the channel's last step; the offset moves by the rise since then.
        float last = 0.0f;
    };

    // Where each update's camera goes: position, look point, field of view (degrees) and
    // two zero values. The player control installs its simple camera here; without a sink
    // the update only computes the view.
    using SimpleCameraSink = void (*)(const CVector3& position, const CVector3& lookAt, float fov, float a,
                                      float b);
    static void SetSimpleCameraSink(SimpleCameraSink sink);
    static SimpleCameraSink GetSimpleCameraSink();

    explicit SkiCamera(CMeshObject* object = nullptr);
    SkiCamera(const SkiCamera& other) = default;
    SkiCamera& operator=(const SkiCamera&) = delete;

    void Init(const CVector3& position, const CVector3& lookAt, float step = 0.002f, float fov = 70.0f);
    // The new camera's index, or -1 (nothing added) while this camera is both riding and
    // tracking.
    int32_t CreateUserCamera(const CVector3& position, const CVector3& lookAt, bool riding = false,
                             bool tracking = false, bool slerp = true, float step = 0.002f, float fov = 70.0f,
                             bool speedFov = false);
    bool SetCamera(int32_t index, const CVector3& jumper);
    void SetPosition(const CVector3& position);
    void SetLookAt(const CVector3& point);
    void SetFOV(float fov = 70.0f, float rate = 0.1f);
    void SetFOVCoefficients(float threshold = 60.0f, float factor = 0.5f);
    void SetTransStep(float step = 0.002f) { m_transStep = step; }
    void SetViewOffset(const CVector3& offset) { m_viewOffset = offset; }
    void SetOffsetCoefficients(float amplitude = 0.0f, float period = 0.0f, float scale = 0.0f);
    void SetAngle(float degrees = 0.0f);
    float GetFOV() const { return m_fov; }
    void UpdateOffset(float time = 0.0f);
    void UpdateCamera(const CVector3& jumper, float speed = 0.0f);

    // State for tests and tools.
    CMeshObject* GetObject() const;
    int32_t GetUserCameraCount() const { return m_cameras.GetCount(); }
    int32_t GetUserCameraCapacity() const { return m_cameras.GetCapacity(); }
    const CVector3& GetPosition() const { return m_position; }
    const CVector3& GetViewDirection() const { return m_viewDirection; }
    const CVector3& GetViewOffset() const { return m_viewOffset; }
    const Quaternion& GetOrientation() const { return m_orientation; }
    const Matrix& GetRotation() const { return m_rotation; }
    CVector3 GetLookPoint() const { return m_position + m_viewDirection + m_viewOffset; }
    float GetBaseFOV() const { return m_fovBase; }
    float GetSpeedFOV() const { return m_fovSpeed; }
    bool IsTransitionActive() const { return m_transitionActive; }
    int32_t GetCurrentUserCamera() const { return m_current; }
    int32_t GetPreviousUserCamera() const { return m_previous; }
    const OffsetChannel& GetOffsetChannel(int32_t i) const { return m_channels[i]; }

    // The look-at rotation from eye to target: columns right, up, forward; the other
    // elements of the matrix are left as they were.
    static void LoadLookAt(Matrix& m, const CVector3& eye, const CVector3& target);

private:
    void AimTarget(const CVector3& eye, const CVector3& target);
    void StartTransition();

    SkiObjectLink m_object;
    CDynArray<UserCamera> m_cameras;
    CVector3 m_startPosition{0.0f, 0.0f, 0.0f};
    CVector3 m_position{0.0f, 0.0f, 0.0f};
    CVector3 m_targetPosition{0.0f, 0.0f, 0.0f};
    CVector3 m_viewDirection{0.0f, 0.0f, 1.0f};
    Matrix m_initialRotation = Matrix::IDENTITY;
    Matrix m_rotation = Matrix::IDENTITY;
    Matrix m_targetRotation = Matrix::IDENTITY;
    Quaternion m_startOrientation;
    Quaternion m_orientation;
    Quaternion m_targetOrientation;
    CVector3 m_viewOffset{0.0f, 0.0f, 0.0f};
    OffsetChannel m_channels[3];
    float m_offsetAmplitude = 0.0f;
    float m_offsetPeriod = 0.0f;
    float m_offsetScale = 0.0f;
    CVector3 m_riderOffset{0.0f, 0.0f, 0.0f};
    float m_fovStart = 70.0f;
    float m_fov = 70.0f;
    float m_fovBlendStart = 70.0f;
    float m_fovBase = 70.0f;
    float m_fovBlendDelta = 0.0f;
    float m_fovSpeed = 0.0f;
    float m_transStep = 0.002f;
    float m_transProgress = 0.0f;
    float m_fovBlendProgress = 1.0f;
    float m_fovBlendRate = 0.1f;
    float m_eased = 0.0f;
    bool m_riding = false;
    bool m_tracking = false;
    bool m_slerp = true;
    bool m_transitionActive = false;
    bool m_speedFov = false;
    float m_speedThreshold = 60.0f;
    float m_speedFactor = 0.5f;
    int32_t m_current = -1;
    int32_t m_previous = -1;
    float m_riderAngle = 0.0f;
};
