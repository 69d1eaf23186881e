// The jumper simulation of CSkiJumperData: the drag, wind and velocity setters and the
// time step (forces, integration, contact with the hill profile, moving the jumper object).
#include "ski/SkiJumperData.h"

#include "mesh/MeshObject.h"
#include "ski/SkiPaths.h"

#include <algorithm>
#include <cmath>

namespace
{
// The sphere counts as touching a plane when it sinks deeper than this.
constexpr float kTouchDepth = 0.001f;
// The remaining time of a forward contact is at least this, so a pass always moves on.
constexpr float kMinForwardTime = 0.001f;
// A velocity component no larger than this is not divided by when the contact time is worked out.
constexpr float kTiny = 1e-6f;
// With a smaller cosine between path and plane normal, the path counts as parallel to the plane.
constexpr float kParallel = 0.0001f;
// Sliding friction acts while the jumper moves faster than this along z or x; below it,
// and with little forward acceleration, the jumper stops.
constexpr float kSlidingSpeed = 2.0f;
constexpr float kStopAcceleration = 1.0f;
} // namespace

CSkiJumperData::CSkiJumperData(SkiDataContainer* container) : m_container(container)
{
    // Kept for the friction in ResolveContacts; it has to be worked out again if m_gravity
    // changes.
    m_gravityMagnitude = m_gravity.length();
}

CSkiJumperData::~CSkiJumperData()
{
    m_references.AllGone();
}

void CSkiJumperData::SetJumperPointer(CMeshObject* object)
{
    m_jumper.Detach();
    m_jumper.Attach(object);
}

// The unchecked cast relies on m_jumper being attached to a CMeshObject, as SetJumperPointer does.
CMeshObject* CSkiJumperData::GetJumperPointer() const
{
    return static_cast<CMeshObject*>(m_jumper.GetTarget());
}

// The setters of its inputs call this, so they may come in any order. Until a mass is set nothing
// is computed, and SetJumperData then catches up. With air coefficient 0.6 and mass 60, c is 0.01,
// and a wind strength of 9 gives an acceleration of 0.09.
void CSkiJumperData::UpdateDerived()
{
    if (!m_hasMass)
        return;
    const float c = m_airCoefficient / m_mass;
    m_drag = m_jumperAirCoefficients * c;
    m_windAccelerationAcross = m_windDirectionAcross * (c * m_windStrengthAcross);
    m_windAccelerationAlongX = m_windDirectionAlongX * (c * m_windStrengthAlongX);
}

// Strengths are squared speeds, and the directions carry the sign that squaring loses. Wind (-3,
// 0, 4) gives strength 9 along (-1, 0, 0) and strength 16 along (0, 0, 1).
void CSkiJumperData::SetWind(const CVector3& wind)
{
    m_windStrengthAcross = wind.y * wind.y + wind.z * wind.z;
    m_windDirectionAcross = CVector3(0.0f, wind.y, wind.z).normalized();
    m_windStrengthAlongX = wind.x * wind.x;
    m_windDirectionAlongX = CVector3(wind.x, 0.0f, 0.0f).normalized();
    UpdateDerived();
}

// Sets the accelerations directly, so it works without a mass. A later UpdateDerived keeps them at
// zero, since strengths and directions are zero as well.
void CSkiJumperData::SetZeroWind()
{
    const CVector3 zero(0.0f, 0.0f, 0.0f);
    m_windDirectionAcross = zero;
    m_windDirectionAlongX = zero;
    m_windStrengthAcross = 0.0f;
    m_windStrengthAlongX = 0.0f;
    m_windAccelerationAcross = zero;
    m_windAccelerationAlongX = zero;
}

void CSkiJumperData::SetAirCoeff(float coefficient)
{
    m_airCoefficient = coefficient;
    UpdateDerived();
}

// Written as !(mass > 0) so that a NaN is refused too. On a refusal the former mass and friction
// factor both stay.
bool CSkiJumperData::SetJumperData(float mass, float frictionFactor)
{
    // Every derived value divides by the mass.
    if (!(mass > 0.0f) || !std::isfinite(mass))
    {
        SkiLogError("SetJumperData: mass %g refused; it must be a positive number.", double(mass));
        return false;
    }
    m_mass = mass;
    // Must be set before UpdateDerived, which otherwise returns at once.
    m_hasMass = true;
    UpdateDerived();
    m_frictionFactor = frictionFactor;
    return true;
}

void CSkiJumperData::SetJumperAirCoeff(float x, float y, float z)
{
    m_jumperAirCoefficients = CVector3(x, y, z);
    UpdateDerived();
}

void CSkiJumperData::SetVelocityLength(float kmh)
{
    const float length = m_velocity.length();
    // A zero velocity has no direction to scale, so a jumper at rest stays at rest.
    if (length == 0.0f)
        return;
    m_velocity = m_velocity * (kmh / (length * kToKmh));
}

// Returns the slope angle when the jumper touches the hill with rotation on, otherwise
// kNoRotation. Velocity is integrated first, and the position then uses the new velocity; contacts
// correct both before the object is moved.
float CSkiJumperData::SimulationStep(float dt)
{
    CMeshObject* object = GetJumperPointer();
    if (object == nullptr)
    {
        if (!m_reportedNoObject)
            SkiLogError("SimulationStep: the jumper has no object; nothing moves.");
        m_reportedNoObject = true;
        return kNoRotation;
    }
    const Matrix& location = object->locationMatrix;
    // The start is read from the object, not from m_position, so a move made elsewhere between two
    // steps counts. ResolveContacts changes this copy.
    CVector3 p0(location.m[3][0], location.m[3][1], location.m[3][2]);

    const CVector3& v = m_velocity;
    // Drag grows with the square of the speed and acts against it. With m_drag.y 0.01 and v.y -10
    // it is 1, and subtracting it along (0, -1, 0) gives 1 upwards.
    const float verticalDrag = m_drag.y * v.y * v.y;
    const CVector3 verticalDirection = CVector3(0.0f, v.y, 0.0f).normalized();
    const float horizontalDrag = m_drag.x * (v.x * v.x + v.z * v.z);
    const CVector3 horizontalDirection = CVector3(v.x, 0.0f, v.z).normalized();
    m_acceleration = m_gravity + m_addedAcceleration - horizontalDirection * horizontalDrag -
                     verticalDirection * verticalDrag + m_windAccelerationAcross + m_windAccelerationAlongX;
    // An added acceleration lasts for one step; a lasting force has to be added again before each
    // step.
    m_addedAcceleration = CVector3(0.0f, 0.0f, 0.0f);

    m_velocity = m_velocity + m_acceleration * dt;
    m_position = p0 + m_velocity * dt;

    const int32_t contact = ResolveContacts(p0);
    return ApplyToObject(object, contact);
}

// Corrects m_position, m_velocity and p0, and returns the last segment touched, or -1. A segment
// runs from its startZ to that of the next entry, so fewer than two entries make no hill.
int32_t CSkiJumperData::ResolveContacts(CVector3& p0)
{
    int32_t contact = -1;
    if (m_segments.GetCount() < 2)
        return contact;
    // Each pass leaves the sphere resting on the plane it touched; a profile can hold it
    // only so many times before every segment was met.
    const int32_t passLimit = m_segments.GetCount() + 2;
    for (int32_t pass = 0; pass < passLimit; ++pass)
    {
        const int32_t sNew = FindSegment(m_position.z);
        const int32_t sOld = FindSegment(p0.z);
        const bool forward = m_velocity.z >= 0.0f;
        // The touching point lies off the centre by radius times normal.z, so it may be on the
        // neighbouring segment. The search therefore takes in one segment more on the low side: at
        // the start going forward, at the end going back.
        const int32_t first = forward ? std::max(sOld - 1, 0) : sOld;
        const int32_t last = forward ? sNew : std::max(sNew - 1, 0);
        const int32_t step = forward ? 1 : -1;
        if (forward ? first > last : first < last)
            return contact;

        int32_t touched = -1;
        for (int32_t i = first; forward ? i <= last : i >= last; i += step)
        {
            const HillSegment& segment = m_segments[i];
            const float z0 = segment.startZ;
            const float z1 = m_segments[i + 1].startZ;
            // The z of the sphere's point nearest the plane, now and at the start: with radius 1,
            // normal.z 0.5 and centre z 10 it is 9.5.
            const float zc = m_position.z - m_radius * segment.normal.z;
            const float zo = p0.z - m_radius * segment.normal.z;
            // True when the way from zo to zc meets the segment, the first part for forward travel
            // and the second for backward.
            const bool tested = (zc >= z0 && zo < z1) || (zc <= z1 && zo > z0);
            if (tested && m_radius - (segment.normal.dot(m_position) + segment.planeOffset) > kTouchDepth)
            {
                touched = i;
                break;
            }
        }
        if (touched < 0)
            return contact;

        const HillSegment& segment = m_segments[touched];
        const CVector3& n = segment.normal;
        const CVector3 u = m_velocity.normalized();
        const CVector3 q = p0 - n * m_radius;
        const float den = u.dot(n);
        // Follows the path from q to the plane. If q is 2 above it and den is -0.5, hit is q + 4u,
        // and 2 + 4 * -0.5 = 0. A nearly parallel path keeps q, as den would be close to zero.
        const CVector3 hit =
            std::fabs(den) <= kParallel ? q : q - u * ((n.dot(q) + segment.planeOffset) / den);
        const CVector3 centre = hit + n * m_radius;

        float tc;
        if (std::fabs(m_velocity.z) > kTiny)
            tc = (m_position.z - centre.z) / m_velocity.z;
        else if (std::fabs(m_velocity.y) > kTiny)
            tc = (m_position.y - centre.y) / m_velocity.y;
        else
            return contact;
        if (forward)
            tc = std::max(tc, kMinForwardTime);

        // No bounce: the part of the velocity into the plane goes.
        m_velocity = m_velocity - n * (m_velocity.length() * den);
        if (std::fabs(m_velocity.z) >= kSlidingSpeed || std::fabs(m_velocity.x) >= kSlidingSpeed)
        {
            // Negative for a normal pointing up, so adding it along u slows the jumper. With n.y
            // 0.8, gravity 10, factor 0.05 and segment friction 1 it is -0.4, which over a tc of
            // 0.02 takes 0.008 off the speed.
            const float friction = -n.y * m_gravityMagnitude * m_frictionFactor * segment.friction;
            m_velocity = m_velocity + u * (tc * friction);
        }
        if (std::fabs(m_velocity.z) < kSlidingSpeed && std::fabs(m_acceleration.z) < kStopAcceleration &&
            std::fabs(m_velocity.x) < kSlidingSpeed)
            m_velocity = CVector3(0.0f, 0.0f, 0.0f);

        // The time left after the contact is spent from the contact point with the corrected
        // velocity. The next pass starts there and looks for a further segment.
        m_position = centre + m_velocity * tc;
        p0 = m_position;
        contact = touched;
    }
    return contact;
}

// A forced rotation wins over the slope for the object, yet the slope's angle is still returned.
// Without contact, or with rotation off, the object only moves and keeps its rotation unless one
// is forced.
float CSkiJumperData::ApplyToObject(CMeshObject* object, int32_t contactSegment)
{
    if (contactSegment >= 0 && m_rotationOn)
    {
        const float angle = GetRotation(m_position.z, contactSegment);
        if (m_forcedRotationOn)
            object->Teleport3(m_position, m_forcedRotation, true);
        else
            object->Teleport3(m_position, CVector3(angle - m_rotationOffset, 0.0f, 0.0f), true);
        return angle;
    }
    if (m_forcedRotationOn)
        object->Teleport3(m_position, m_forcedRotation, true);
    else
        object->SetPosition(m_position);
    return kNoRotation;
}
