// CPhysicsJoint: the joint a controller keeps while it holds the player's body against
// something (the fence while climbing, the telekinesis while carrying, the wall cover).
// No physics engine is linked, so the joints accept every call and do nothing; the
// controllers still create, set up, save and delete them in their fixed order, so that an
// engine can be put behind this interface without changing them.
#pragma once

#include "core/Vector.h"

#include <cstdint>

class CPhysicsJoint
{
public:
    CPhysicsJoint() = default;
    CPhysicsJoint(const CPhysicsJoint&) = delete;
    CPhysicsJoint& operator=(const CPhysicsJoint&) = delete;

    // Right after construction.
    virtual void Initialise() {}
    virtual void Release() {}
    // Last in the set-up.
    virtual void Activate() {}
    virtual void Deactivate() {}
    // Whether the joint gave way; a joint without an engine never does.
    virtual bool IsBroken() { return false; }
    virtual void SetLimits(int32_t low, int32_t high)
    {
        (void)low;
        (void)high;
    }
    // The vector form hands its three components on.
    virtual void SetVector(const CVector3& vector) { SetVector(vector.x, vector.y, vector.z); }
    virtual void SetVector(float x, float y, float z)
    {
        (void)x;
        (void)y;
        (void)z;
    }
    // With the owning controller's save (0) or load (1).
    virtual void Serialize(int32_t direction) { (void)direction; }
    virtual ~CPhysicsJoint() = default;
};

// The wall-cover controller's joint.
class CWallJoint : public CPhysicsJoint
{
public:
    void Initialise() override {}
    void Serialize(int32_t direction) override { (void)direction; }
    ~CWallJoint() override = default;
};

// The fence controller's joint.
class CFenceJoint : public CPhysicsJoint
{
public:
    void Initialise() override {}
    void Serialize(int32_t direction) override { (void)direction; }
    ~CFenceJoint() override = default;
    // The axis the climb turns about.
    void SetAxis(const CVector3& axis) { (void)axis; }
};

// The telekinesis controller's joint to the carried object.
class CCarryJoint : public CPhysicsJoint
{
public:
    void Initialise() override {}
    void Serialize(int32_t direction) override { (void)direction; }
    ~CCarryJoint() override = default;
};
