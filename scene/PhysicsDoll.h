// CPhysicsDoll: the physics body a mesh object may own, through which characters, movement
// controllers, cameras, scripts and the animation mixer talk to rigid-body physics. No physics
// engine stands behind it: every operation is empty or answers a fixed value, so callers take
// their no-physics paths. A real body (or a test's) derives from it and keeps the argument lists.
#pragma once

#include "core/Vector.h"

#include <cstdint>

class CMeshObject;
// The pose a physics body drives the skeleton with: the bones it moves, by name id, in the
// order of the skeleton's records. No body here hands one out.
class CPhysicsPoseSource
{
public:
    virtual ~CPhysicsPoseSource() = default;
    virtual int32_t GetBoneCount() const = 0;
    virtual uint16_t GetBoneNameId(int32_t index) const = 0;
};

// Bits of CPhysicsDoll::flags that the owner sets.
constexpr uint32_t PHYSICS_DOLL_PLAYER_CAN_PUSH = 0x8;
constexpr uint32_t PHYSICS_DOLL_COLLIDING_MATERIALS = 0x20;

class CPhysicsDoll
{
public:
    explicit CPhysicsDoll(CMeshObject* dollOwner = nullptr) : owner(dollOwner) {}
    virtual ~CPhysicsDoll() = default;
    CPhysicsDoll(const CPhysicsDoll&) = delete;
    CPhysicsDoll& operator=(const CPhysicsDoll&) = delete;

    // Makes the body of a mesh object: the installed factory's body, else the inert one.
    // Tests install a factory to see the branches taken for an active body.
    using Factory = CPhysicsDoll* (*)(CMeshObject* owner);
    static CPhysicsDoll* Create(CMeshObject* dollOwner)
    {
        return factory ? factory(dollOwner) : new CPhysicsDoll(dollOwner);
    }
    static inline Factory factory = nullptr;

    // The pose that drives the skeleton while the body is active.
    virtual CPhysicsPoseSource* GetPoseSource() { return nullptr; }
    // Once per animation step of the owner.
    virtual void Animate() {}
    virtual bool IsActive() const { return active != 0; }
    virtual int32_t GetActiveBodiesCount() const { return 0; }
    virtual void ApplyImpulse(const CVector3&) {}
    virtual void ApplyImpulseAtPos(const CVector3&, const CVector3&) {}
    // Rotation in degrees.
    virtual void SetRotation(const CVector3&, bool) {}
    virtual void SetLocation(const CVector3&, const CVector3&, bool) {}
    virtual void CreateBody(int32_t, int32_t, int32_t) {}
    // Kind 13 (14 for an owner with flag 0x400) and a packed value.
    virtual void CreateBodyPacked(int32_t, uint32_t) {}
    // Mode 2, three values and the other body's active flag; true when the body took over.
    virtual bool StartRagdoll(int32_t, float, float, float, int32_t) { return false; }
    virtual void AddForce(const CVector3&) {}
    virtual void Wake() {}
    virtual void AfterWake() {}
    virtual void SetVelocity(float, float, float) {}
    virtual void SetPosition(float, float, float) {}
    virtual float GetMass() const { return 1.0f; }
    virtual CVector3 GetPosition() const { return CVector3(0.0f, 0.0f, 0.0f); }
    // Asked before an upward push.
    virtual bool IsTouchingGround() const { return false; }
    virtual void Enable(int32_t) {}
    virtual CVector3 GetVelocity() const { return CVector3(0.0f, 0.0f, 0.0f); }

    // PHYSICS_DOLL_* bits.
    uint32_t flags = 0;
    CMeshObject* owner = nullptr;
    // Never set without a physics engine.
    int32_t active = 0;
    // The bits scripts keep on the body (SetPhysicsIgnoreFlags and its siblings).
    uint32_t ignoreFlags = 0;
    // Read by GetPhysicsMotorPosition.
    uint8_t motorFlag = 0;

    // --- Collision pair filters: the doll drives the body as a ragdoll (never without a
    // physics engine); bits 0x10 and 0x20 of `flags` keep two dolls apart.
    uint8_t ragdollInUse = 0;
    // --- end Collision pair filters
};
