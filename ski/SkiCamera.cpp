// The ski camera director: user cameras, eased transitions, speed field of view and the
// wandering view offset.
#include "ski/SkiCamera.h"

#include "mesh/MeshObject.h"
#include "platform/CrtRandom.h"

#include <algorithm>
#include <cmath>

namespace
{
// One sink serves both camera classes: SkiCamera2 fetches it through GetSimpleCameraSink. While it
// is null, updates still compute their view but hand it to nobody.
SkiCamera::SimpleCameraSink gSimpleCameraSink = nullptr;

// A standard normal number by the polar method over the shared 15-bit generator.
float SkiCameraNormalRandom()
{
    double u = 0.0;
    double v = 0.0;
    double s = 0.0;
    // Draws pairs until one falls inside the unit circle, so the number of shared draws used
    // varies. A pair at exactly 0 is rejected too, as the logarithm and the division below need s
    // above 0.
    do
    {
        u = 2.0 * platform::CrtRand() / platform::kCrtRandMax - 1.0;
        v = 2.0 * platform::CrtRand() / platform::kCrtRandMax - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    // For u = v = 0.5, s is 0.5 and the result about 0.83. The second normal number the pair could
    // give is dropped.
    return static_cast<float>(u * std::sqrt(-2.0 * std::log(s) / s));
}

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with a slow start and end: a quarter of the way in time is
// only about 0.15 of the way in space.
float SkiCameraEased(float progress)
{
    return (std::sin((progress - 0.5f) * kPi) + 1.0f) * 0.5f;
}

CVector3 SkiCameraForwardOf(const Matrix& m)
{
    return CVector3(m.m[0][2], m.m[1][2], m.m[2][2]);
}
} // namespace

void SkiCamera::SetSimpleCameraSink(SimpleCameraSink sink)
{
    gSimpleCameraSink = sink;
}

SkiCamera::SimpleCameraSink SkiCamera::GetSimpleCameraSink()
{
    return gSimpleCameraSink;
}

SkiCamera::SkiCamera(CMeshObject* object)
{
    m_object.Attach(object);
}

CMeshObject* SkiCamera::GetObject() const
{
    // The constructor attaches nothing but a CMeshObject, which is what makes the downward cast
    // valid.
    return static_cast<CMeshObject*>(m_object.GetTarget());
}

void SkiCamera::LoadLookAt(Matrix& m, const CVector3& eye, const CVector3& target)
{
    CVector3 forward = target - eye;
    forward.normalize();
    // Takes the part along forward out of the world's up axis, leaving an up vector square to the
    // view. This needs eye and target to differ and not to lie on one vertical line, or no
    // direction is left to normalize.
    CVector3 up = CVector3(0.0f, 1.0f, 0.0f) - forward * forward.y;
    up.normalize();
    const CVector3 right = up.cross(forward);
    for (int i = 0; i < 3; ++i)
    {
        m.m[i][0] = right[i];
        m.m[i][1] = up[i];
        m.m[i][2] = forward[i];
    }
    m.m[3][3] = 1.0f;
}

// Sets only where a glide ends; the current orientation follows through the slerp in UpdateCamera.
void SkiCamera::AimTarget(const CVector3& eye, const CVector3& target)
{
    LoadLookAt(m_targetRotation, eye, target);
    m_targetOrientation.LoadMatrix(m_targetRotation);
}

// The caller stores the start and target values first; this only rewinds the progress.
void SkiCamera::StartTransition()
{
    m_transitionActive = true;
    m_transProgress = 0.0f;
}

void SkiCamera::Init(const CVector3& position, const CVector3& lookAt, float step, float fov)
{
    // Indices handed out by CreateUserCamera before this call stop being valid here.
    m_cameras.RemoveAll();
    m_current = -1;
    m_startPosition = m_position = m_targetPosition = position;
    m_fovStart = m_fov = m_fovBlendStart = m_fovBase = fov;
    m_fovBlendDelta = 0.0f;
    m_transStep = step;
    LoadLookAt(m_initialRotation, position, lookAt);
    m_startOrientation.LoadMatrix(m_initialRotation);
    m_orientation = m_targetOrientation = m_startOrientation;
    // The matrix is rebuilt from the quaternion, so the shown rotation and the orientation a later
    // slerp starts from agree.
    m_rotation = LoadQuaternionRotation(m_orientation);
    m_viewOffset = CVector3(0.0f, 0.0f, 0.0f);
    for (OffsetChannel& channel : m_channels)
        channel = OffsetChannel();
    m_fovSpeed = 0.0f;
    m_transProgress = 0.0f;
    // 1 means no blend is running; SetFOV sets it back to 0 to start one.
    m_fovBlendProgress = 1.0f;
    m_fovBlendRate = 0.1f;
    m_riding = m_tracking = m_transitionActive = m_speedFov = false;
    m_slerp = true;
    m_speedThreshold = 60.0f;
    m_speedFactor = 0.5f;
}

int32_t SkiCamera::CreateUserCamera(const CVector3& position, const CVector3& lookAt, bool riding,
                                    bool tracking, bool slerp, float step, float fov, bool speedFov)
{
    if (m_riding && m_tracking)
        return -1;
    return m_cameras.Append(UserCamera{position, lookAt, fov, step, riding, tracking, slerp, speedFov});
}

bool SkiCamera::SetCamera(int32_t index, const CVector3& jumper)
{
    if (index < 0 || index >= m_cameras.GetCount())
        return false;
    const UserCamera record = m_cameras[index];
    // UpdateCamera handles riding and tracking as exclusive modes, so a record asking for both is
    // refused before any state changes.
    if (record.riding && record.tracking)
        return false;

    // The glide runs from the field of view shown now to the new base, so switching in the middle
    // of a glide does not make it jump.
    m_fovStart = m_fov;
    m_fovBlendStart = m_fovBase = record.fov;
    m_transStep = record.step;
    if (!record.riding && !record.tracking)
    {
        m_riding = m_tracking = m_speedFov = false;
        m_slerp = record.slerp;
        m_startPosition = m_position;
        m_targetPosition = record.position;
        m_startOrientation = m_orientation;
        AimTarget(record.position, record.lookAt);
        m_viewOffset = CVector3(0.0f, 0.0f, 0.0f);
        StartTransition();
        return true;
    }

    // Only a riding camera's look-at is an offset from the jumper, so only that can be blended
    // with the next one's. This must be read before m_current is overwritten; -1 means no blend.
    const bool previousRides =
        m_current >= 0 && m_current < m_cameras.GetCount() && m_cameras[m_current].riding;
    m_previous = previousRides ? m_current : -1;
    m_current = index;
    m_riding = record.riding;
    m_tracking = record.tracking;
    m_slerp = record.slerp;
    m_speedFov = record.speedFov;
    m_fovSpeed = 0.0f;
    m_fovBlendProgress = 1.0f;
    m_startPosition = m_position;
    m_startOrientation = m_orientation;
    if (record.riding)
    {
        // A riding record holds offsets, not places: position (0, 2, -5) with the jumper at (10,
        // 50, 100) puts the camera's goal at (10, 52, 95).
        m_riderOffset = record.position;
        m_targetPosition = m_riderOffset + jumper;
        AimTarget(m_targetPosition, jumper + record.lookAt);
    }
    else
    {
        m_targetPosition = record.position;
        AimTarget(record.position, jumper);
        m_viewOffset = CVector3(0.0f, 0.0f, 0.0f);
    }
    StartTransition();
    return true;
}

void SkiCamera::SetPosition(const CVector3& position)
{
    m_startPosition = m_position;
    m_targetPosition = position;
    StartTransition();
}

void SkiCamera::SetLookAt(const CVector3& point)
{
    m_startOrientation = m_orientation;
    // Aims from where the camera will arrive, not from where it is. When both change, SetPosition
    // has to come first.
    AimTarget(m_targetPosition, point);
    StartTransition();
}

// The rate is the share of the change made per update: from 70 to 50 at 0.1, the base loses 2
// degrees each time.
void SkiCamera::SetFOV(float fov, float rate)
{
    m_fovBlendProgress = 0.0f;
    m_fovBlendRate = rate;
    m_fovBlendStart = m_fovBase;
    m_fovBlendDelta = fov - m_fovBase;
}

// Each unit of speed above the threshold widens a riding speed view by factor degrees: at 60 and
// 0.5, speed 80 asks for 10 more.
void SkiCamera::SetFOVCoefficients(float threshold, float factor)
{
    m_speedThreshold = threshold;
    m_speedFactor = factor;
}

void SkiCamera::SetOffsetCoefficients(float amplitude, float period, float scale)
{
    m_offsetAmplitude = amplitude;
    m_offsetPeriod = period;
    // Multiplies the whole offset on each UpdateOffset call: 1 keeps it, smaller values pull it
    // back towards zero, and 0 wipes it out.
    m_offsetScale = scale;
}

void SkiCamera::SetAngle(float degrees)
{
    m_riderAngle = degrees * kDegreesToRadians;
}

void SkiCamera::UpdateOffset(float time)
{
    for (OffsetChannel& channel : m_channels)
    {
        if (time < channel.end)
        {
            // The channel's direction is spread over its span by the time passed since its
            // last step, so it adds the whole direction by its end.
            const float rise =
                std::max(0.0f, std::min(time, channel.end) - std::max(channel.last, channel.start));
            const float span = channel.end - channel.start;
            // With a span of 2 and 0.5 passed since the last step, a quarter of the direction is
            // added. An empty span adds nothing, which also avoids a division by zero.
            if (span > 0.0f)
                m_viewOffset = m_viewOffset + channel.direction * (rise / span);
            // Never moves back, so a time that steps backwards does not add the same share twice.
            channel.last = std::max(channel.last, time);
        }
        else
        {
            channel.direction =
                CVector3(SkiCameraNormalRandom(), SkiCameraNormalRandom(), SkiCameraNormalRandom()) *
                m_offsetAmplitude;
            channel.start = time;
            channel.last = time;
            // The span is a random part of the period, so the three channels restart out of step
            // with each other.
            channel.end = time + (static_cast<float>(platform::CrtRand()) / 32767.0f) * m_offsetPeriod;
        }
    }
    m_viewOffset = m_viewOffset * m_offsetScale;
}

void SkiCamera::UpdateCamera(const CVector3& jumper, float speed)
{
    const UserCamera* record =
        (m_current >= 0 && m_current < m_cameras.GetCount()) ? &m_cameras[m_current] : nullptr;
    const CVector3 recordLookAt = record != nullptr ? record->lookAt : CVector3(0.0f, 0.0f, 0.0f);

    // 1. Following the jumper.
    if (!m_riding && m_tracking)
    {
        if (m_transitionActive)
        {
            // The jumper moves during the glide, so its end is aimed anew on each update.
            AimTarget(m_targetPosition, jumper);
        }
        else
        {
            LoadLookAt(m_rotation, m_position, jumper);
            m_orientation.LoadMatrix(m_rotation);
            m_startOrientation = m_targetOrientation = m_orientation;
        }
    }
    else if (m_riding && !m_transitionActive)
    {
        const float c = std::cos(m_riderAngle);
        const float s = std::sin(m_riderAngle);
        // Turns the offset about the x axis: at 90 degrees (0, 2, -5) becomes (0, -5, -2).
        const CVector3 turned(m_riderOffset.x, m_riderOffset.y * c + m_riderOffset.z * s,
                              -m_riderOffset.y * s + m_riderOffset.z * c);
        m_startPosition = m_position = m_targetPosition = jumper + turned;
        LoadLookAt(m_rotation, m_position, jumper + recordLookAt);
    }
    else if (m_riding)
    {
        // Moves the goal along with the jumper, so the glide ends beside him and not where he was
        // at SetCamera.
        m_targetPosition = m_riderOffset + jumper;
    }
    if (m_riding && m_speedFov && speed > m_speedThreshold)
    {
        if (m_transitionActive && m_transProgress < 1.0f)
        {
            m_fovBlendStart = (speed - m_speedThreshold) * m_speedFactor + m_fovBase;
        }
        else
        {
            float k = (speed - m_speedThreshold) * m_speedFactor;
            // Limits the change to 0.15 degrees per update, so a sudden 10 degrees of widening
            // takes about 67 updates.
            k = std::clamp(k, m_fovSpeed - 0.15f, m_fovSpeed + 0.15f);
            m_fov = m_fovBase + k;
            m_fovSpeed = k;
        }
    }

    // 2. Field-of-view blend.
    if (m_fovBlendProgress < 1.0f && m_fovBlendDelta != 0.0f)
    {
        m_fovBlendProgress += m_fovBlendRate;
        m_fovBase = m_fovBlendProgress * m_fovBlendDelta + m_fovBlendStart;
        // A glide derives m_fov from the base in the next step, and a riding speed view adds its
        // widening itself, so neither may be overwritten here.
        if (!m_transitionActive && !(m_riding && m_speedFov))
            m_fov = m_fovBase;
    }

    // 3. Transition.
    if (m_transitionActive && m_transProgress < 1.0f)
    {
        // At the default step of 0.002 a glide lasts about 500 updates; the cap makes the last one
        // land exactly on the goal.
        m_transProgress = std::min(1.0f, m_transProgress + m_transStep);
        m_eased = SkiCameraEased(m_transProgress);
        const float s = m_eased;
        m_fov = m_fovStart + (m_fovBase - m_fovStart) * s;
        m_position = m_startPosition + (m_targetPosition - m_startPosition) * s;
        if (!m_slerp && !m_riding)
        {
            LoadLookAt(m_rotation, m_position, jumper);
        }
        else if (!m_slerp)
        {
            CVector3 look = jumper + recordLookAt;
            // Shifts smoothly from the old riding camera's look-at offset to the new one. Without
            // such a camera the new offset counts at once.
            if (m_previous >= 0 && m_previous < m_cameras.GetCount())
                look = jumper + m_cameras[m_previous].lookAt * (1.0f - s) + recordLookAt * s;
            LoadLookAt(m_rotation, m_position, look);
        }
        else
        {
            m_orientation.slerp(m_startOrientation, m_targetOrientation, s);
            m_rotation = LoadQuaternionRotation(m_orientation);
        }
    }

    // 4. End of the transition.
    if (m_transProgress >= 1.0f)
    {
        m_transitionActive = false;
        m_transProgress = 0.0f;
    }

    // 5. and 6. The view goes to the simple camera.
    m_viewDirection = SkiCameraForwardOf(m_rotation);
    // Uses m_viewDirection, so that has to be set first. The point lies one unit ahead, so a
    // sideways view offset of 0.1 turns the view by nearly 6 degrees.
    const CVector3 look = GetLookPoint();
    if (gSimpleCameraSink != nullptr)
        gSimpleCameraSink(m_position, look, m_fov, 0.0f, 0.0f);
}
