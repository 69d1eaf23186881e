// CSkiJumperData: the physics of one ski jumper, a sphere that slides down the in-run,
// flies and lands on a hill profile taken from the hill's mesh (a list of points along the
// jump direction z and the planes between them), with the measurements the scripts take on
// that profile. Units: decimetres, seconds, degrees; +z is the jump direction, y is up.
#pragma once

#include "core/DynArray.h"
#include "core/Vector.h"
#include "scene/ObjectLink.h"
#include "ski/SkiDataContainer.h"

#include <cstdint>

class CMeshObject;

// One record of the profile's segment array: the plane through point i and point i + 1,
// extruded along x. The last record closes the profile (normal and offset 0).
struct HillSegment
{
    float startZ = 0.0f;
    // Unit normal pointing up (x = 0).
    CVector3 normal{0.0f, 0.0f, 0.0f};
    // normal . p + planeOffset is the height of p above the plane along the normal.
    float planeOffset = 0.0f;
    // 1 from the segment that starts at the ski-jump end on.
    uint8_t landing = 0;
    float friction = 0.0f;
};

// The link to the jumper object; a copy follows the same object.
class SkiObjectLink : public CObjectPointer
{
public:
    SkiObjectLink() = default;
    SkiObjectLink(const SkiObjectLink& other) : CObjectPointer() { Attach(other.GetTarget()); }
    SkiObjectLink& operator=(const SkiObjectLink&) = delete;
};

// A link target: a replay holds its jumper data through a self-clearing link.
class CSkiJumperData : public CLinkTarget
{
public:
    // The step's answer when it did not tilt the jumper to the slope.
    static constexpr float kNoRotation = -300.0f;
    // GetRotation's "use the stored position" value of z.
    static constexpr float kStoredZ = -9999.0f;
    // A speed in decimetres per second times this is km/h.
    static constexpr float kToKmh = 0.36f;

    // The container is not read by the simulation; it only ties the jumper to its game.
    explicit CSkiJumperData(SkiDataContainer* container = nullptr);
    // A copy follows the same jumper object; references handed to scripts stay with the
    // original.
    CSkiJumperData(const CSkiJumperData& other) = default;
    CSkiJumperData& operator=(const CSkiJumperData& other) = delete;
    // References handed to scripts are told that they are gone.
    ~CSkiJumperData();

    // --- Simulation -------------------------------------------------------------------------
    // One time step: gravity, drag, wind and added acceleration, then contact with the
    // profile, then the jumper object is moved (and tilted). Answers the slope angle when
    // the jumper touched the hill with rotation on, else kNoRotation (or the angle with
    // forced rotation). Without a jumper object nothing moves and kNoRotation is answered.
    float SimulationStep(float dt);

    void SetJumperPointer(CMeshObject* object);
    CMeshObject* GetJumperPointer() const;

    void SetWind(const CVector3& wind);
    void SetZeroWind();
    void SetAirCoeff(float coefficient = 0.048f);
    // A mass that is not a positive finite number is refused (logged, nothing changes).
    bool SetJumperData(float mass = 60.0f, float frictionFactor = 1.0f);
    void SetJumperAirCoeff(float x = 1.0f, float y = 1.0f, float z = 1.0f);
    void SetVelocity(const CVector3& velocity) { m_velocity = velocity; }
    // Scales the velocity to the speed in km/h; a zero velocity stays zero.
    void SetVelocityLength(float kmh);
    void MultiplyVelocity(float factor = 1.0f) { m_velocity = m_velocity * factor; }
    void SetPositionOutsideSimulation(const CVector3& position) { m_position = position; }
    void SetRadius(float radius = 1.0f) { m_radius = radius; }
    // The member itself: scripts holding it see later steps.
    CVector3& GetVelocity() { return m_velocity; }
    float GetVelocityValue() const { return m_velocity.length() * kToKmh; }
    void SetForcedRotation(const CVector3& rotation) { m_forcedRotation = rotation; }
    void SwitchForcedRotation(bool on = true) { m_forcedRotationOn = on; }
    // Added to the next step's acceleration as it is (not divided by the mass).
    void AddForce(const CVector3& acceleration) { m_addedAcceleration = m_addedAcceleration + acceleration; }
    void ResetVelocity() { m_velocity = CVector3(0.0f, 0.0f, 0.0f); }
    void AttenuateXVelocity() { m_velocity.x = 0.0f; }
    void SwitchRotation(bool on = true) { m_rotationOn = on; }
    void SetRotationOffset(float degrees = 0.0f) { m_rotationOffset = degrees; }

    // --- Hill profile and measurements --------------------------------------------------------
    // Rebuilds the profile from the colliding triangles of the hill's mesh.
    void PreprocessSkiJumpData(CMeshObject* hill);
    // Steps 6 to 10 of the rebuild on world points gathered from a hill (sorted, merged
    // and turned into segments here).
    void BuildProfile(CDynArray<CVector3>& points);
    // In-run segments (landing flag 0) get inRun, landing segments landing.
    void SetFriction(float inRun = 0.02f, float landing = 0.2f);
    void SetSkiJumpEnd(float z) { m_skiJumpEnd = z; }
    void GetSkiJumpParameters(float& skiJumpEnd, float& flatStart) const;
    // The largest segment index whose start z is below z (strictly); -1 for none.
    int32_t FindSegment(float z) const;
    // Whether GetRotation accepts the index: negative (search) or a segment of the profile;
    // any index on a profile too short to measure (which answers 0).
    bool IsRotationIndexValid(int32_t index) const
    {
        return m_segments.GetCount() < 2 || index < 0 || index <= SegmentCount() - 1;
    }
    // Slope angle in degrees at z, positive going down in +z. 0 on a profile of fewer than
    // two records or for an index past the last segment.
    float GetRotation(float z = kStoredZ, int32_t segment = -1) const;
    float GetDistance() const;
    float GetDownhillDistance() const;
    float GetHeight() const;
    // How deep a sphere at the point sinks into the hill (never positive).
    float GetCollisionOffset(const CVector3& point) const;

    // --- State read by the replay and the tests ----------------------------------------------
    const CVector3& GetPosition() const { return m_position; }
    const CVector3& GetAcceleration() const { return m_acceleration; }
    const CVector3& GetDragCoefficients() const { return m_drag; }
    const CVector3& GetWindAccelerationAcross() const { return m_windAccelerationAcross; }
    const CVector3& GetWindAccelerationAlongX() const { return m_windAccelerationAlongX; }
    float GetMass() const { return m_mass; }
    bool HasMass() const { return m_hasMass; }
    float GetRadius() const { return m_radius; }
    const CDynArray<CVector3>& GetProfilePoints() const { return m_points; }
    const CDynArray<HillSegment>& GetProfileSegments() const { return m_segments; }
    // Segments proper: the records without the closing one.
    int32_t SegmentCount() const { return m_segments.GetCount() - 1; }
    // References to members that scripts hold; told when the jumper dies.
    SkiReferenceTracker& References() { return m_references; }
    SkiDataContainer* GetContainer() const { return m_container; }

private:
    // Drag coefficients and both wind accelerations from the stored inputs (all 0 until a
    // mass is known).
    void UpdateDerived();
    // Resolves contact of the sphere moving from p0 to the stored position. Answers the
    // segment touched last, -1 for none.
    int32_t ResolveContacts(CVector3& p0);
    // Moves the jumper object and answers the step's result.
    float ApplyToObject(CMeshObject* object, int32_t contactSegment);

    SkiDataContainer* m_container = nullptr;
    CVector3 m_gravity{0.0f, -98.1f, 0.0f};
    float m_airCoefficient = 0.048f;
    CDynArray<CVector3> m_points;
    CDynArray<HillSegment> m_segments;
    SkiObjectLink m_jumper;
    CVector3 m_velocity{0.0f, 0.0f, 0.0f};
    CVector3 m_acceleration{0.0f, 0.0f, 0.0f};
    CVector3 m_position{0.0f, 0.0f, 0.0f};
    CVector3 m_addedAcceleration{0.0f, 0.0f, 0.0f};
    float m_mass = 0.0f;
    bool m_hasMass = false;
    float m_radius = 1.0f;
    float m_frictionFactor = 1.0f;
    CVector3 m_jumperAirCoefficients{1.0f, 1.0f, 1.0f};
    bool m_forcedRotationOn = false;
    CVector3 m_forcedRotation{0.0f, 0.0f, 0.0f};
    float m_skiJumpEnd = 0.0f;
    float m_flatStart = 0.0f;
    bool m_rotationOn = true;
    float m_rotationOffset = 0.0f;
    float m_gravityMagnitude = 98.1f;
    // k[0] horizontal, k[1] vertical; k[2] is kept but moves nothing.
    CVector3 m_drag{0.0f, 0.0f, 0.0f};
    CVector3 m_windDirectionAcross{0.0f, 0.0f, 0.0f};
    CVector3 m_windDirectionAlongX{0.0f, 0.0f, 0.0f};
    float m_windStrengthAcross = 0.0f;
    float m_windStrengthAlongX = 0.0f;
    CVector3 m_windAccelerationAcross{0.0f, 0.0f, 0.0f};
    CVector3 m_windAccelerationAlongX{0.0f, 0.0f, 0.0f};
    // A step without a jumper object logs once per jumper.
    bool m_reportedNoObject = false;
    SkiReferenceTracker m_references;
};
