// Flying parameters and the hand-over of the desired velocity to the physics body: the stop,
// fall and impulse bookkeeping that the landing report reads.
#include "characters/BaseCharacterObject.h"

#include "core/ByteOrder.h"
#include "files/ChunkSaver.h"
#include "scene/FixedChunk.h"
#include "scene/PhysicsDoll.h"

namespace
{

// The least value of a flying animation parameter.
constexpr float kMinAnimParam = 0.01f;
// Squared speeds at or below this count as standing still.
constexpr float kMovingSpeedSquared = 1e-6f;
// The push a body off the ground gets while it touches nothing.
const CVector3 kAirborneImpulse(0.0f, 10.0f, 0.0f);

// Offsets in the saved block "flb1".
constexpr int32_t kReservedAt = 0;
constexpr int32_t kHorizontalAt = 4;
constexpr int32_t kVerticalAt = 20;
constexpr int32_t kAnimFirstAt = 36;
constexpr int32_t kAnimSecondAt = 40;

CFlyingParams& EnsureFlyingParams(std::unique_ptr<CFlyingParams>& params)
{
    if (!params)
        params = std::make_unique<CFlyingParams>();
    return *params;
}

void StoreFour(float (&target)[4], float a, float b, float c, float d)
{
    target[0] = a;
    target[1] = b;
    target[2] = c;
    target[3] = d;
}

// Below the least value, and not a number at all, become the least value.
float AtLeastMinAnimParam(float value)
{
    return value >= kMinAnimParam ? value : kMinAnimParam;
}

void PackFlyingParams(const CFlyingParams& params, uint8_t* record)
{
    PutLeI32(record + kReservedAt, params.Reserved);
    for (int32_t i = 0; i < 4; ++i)
    {
        PutLeFloat(record + kHorizontalAt + 4 * i, params.Horizontal[i]);
        PutLeFloat(record + kVerticalAt + 4 * i, params.Vertical[i]);
    }
    PutLeFloat(record + kAnimFirstAt, params.AnimFirst);
    PutLeFloat(record + kAnimSecondAt, params.AnimSecond);
}

void UnpackFlyingParams(const uint8_t* record, CFlyingParams& params)
{
    params.Reserved = GetLeI32(record + kReservedAt);
    for (int32_t i = 0; i < 4; ++i)
    {
        params.Horizontal[i] = GetLeFloat(record + kHorizontalAt + 4 * i);
        params.Vertical[i] = GetLeFloat(record + kVerticalAt + 4 * i);
    }
    params.AnimFirst = GetLeFloat(record + kAnimFirstAt);
    params.AnimSecond = GetLeFloat(record + kAnimSecondAt);
}

// The vertical speed factor on a slope that faces down: the horizontal direction of the
// velocity projected on the ground normal; 0 on ordinary ground or without a direction.
float SlopeFactor(const CVector3& velocity, const CVector3& groundNormal)
{
    if (groundNormal.y >= 0.0f)
        return 0.0f;
    CVector3 horizontal(velocity.x, 0.0f, velocity.z);
    if (horizontal.length2() <= kMovingSpeedSquared)
        return 0.0f;
    return horizontal.normalized().dot(groundNormal);
}

} // namespace

bool CBaseCharacterObject::IsFlying() const
{
    return FlyingParams != nullptr && FlyingParams->Flies();
}

void CBaseCharacterObject::FlyStep() {}

void CBaseCharacterObject::DisableFlying()
{
    FlyingParams.reset();
}

void CBaseCharacterObject::SetHoriFlyingParams(float a, float b, float c, float d)
{
    StoreFour(EnsureFlyingParams(FlyingParams).Horizontal, a, b, c, d);
}

void CBaseCharacterObject::SetVertFlyingParams(float a, float b, float c, float d)
{
    StoreFour(EnsureFlyingParams(FlyingParams).Vertical, a, b, c, d);
}

void CBaseCharacterObject::SetFlyingAnimParams(float first, float second)
{
    CFlyingParams& params = EnsureFlyingParams(FlyingParams);
    params.AnimFirst = AtLeastMinAnimParam(first);
    params.AnimSecond = AtLeastMinAnimParam(second);
}

void CBaseCharacterObject::SerializeFlyingParams()
{
    ChunkSaver& file = gChunkSaver;
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;
    uint8_t present = FlyingParams != nullptr ? 1 : 0;
    if (SerializeFixedChunk(file, "$flD", &present, 1, Name) && reading)
    {
        if (present == 0)
            FlyingParams.reset();
        else
            FlyingParams = std::make_unique<CFlyingParams>();
    }
    if (FlyingParams == nullptr)
        return;
    uint8_t record[CFlyingParams::kSavedSize] = {};
    if (!reading)
        PackFlyingParams(*FlyingParams, record);
    if (SerializeFixedChunk(file, "flb1", record, CFlyingParams::kSavedSize, Name) && reading)
        UnpackFlyingParams(record, *FlyingParams);
}

void CBaseCharacterObject::PhysicsUpdateCallback()
{
    // While flying the answer would be whether the doll is in use; the scene object's
    // callback answers nothing, so the base step is the whole of it.
    CSceneCharacter::PhysicsUpdateCallback();
}

void CBaseCharacterObject::ApplyDesiredMove(const CVector3& velocity)
{
    CPhysicsDoll* body = physicsDoll;
    if (body == nullptr || body->ragdollInUse != 0)
        return;
    if ((MotionFlags & kOnGround) == 0)
    {
        if (!body->IsTouchingGround())
            body->ApplyImpulse(kAirborneImpulse);
        return;
    }
    const bool touching = body->IsTouchingGround();
    const bool moving =
        velocity.length2() > kMovingSpeedSquared || CarrierVelocity.length2() > kMovingSpeedSquared;
    if (!touching && !moving)
        return;
    DesiredMovement = velocity;

    if ((MotionFlags & kStopped) != 0 && !moving)
    {
        // Still standing: the body stays where it stopped.
        if (touching)
        {
            body->SetPosition(FallStart.x, FallStart.y, FallStart.z);
            body->SetVelocity(0.0f, 0.0f, 0.0f);
        }
        BodyTargetVelocity = CVector3(0.0f, 0.0f, 0.0f);
    }
    else
    {
        body->Enable(1);
        const CVector3 actual = body->GetVelocity();
        const float correctionX = actual.x - BodyTargetVelocity.x;
        const float correctionZ = actual.z - BodyTargetVelocity.z;
        const float vertical = SlopeFactor(velocity, GroundNormal);
        if (moving)
            MotionFlags &= static_cast<uint8_t>(~kStopped);
        else
            MotionFlags |= kStopped;
        // A fall is measured from here, at the body's centre (see OnLanded).
        FallStart = GetWorldPosition() + CVector3(0.0f, GetStandingHeight() * 0.5f, 0.0f);
        MotionFlags |= kFalling;
        const CVector3& carrier = CarrierVelocity;
        BodyTargetVelocity =
            CVector3(correctionX + velocity.x + carrier.x, vertical * velocity.length() + carrier.y,
                     correctionZ + velocity.z + carrier.z);
        body->SetVelocity(BodyTargetVelocity.x, BodyTargetVelocity.y, BodyTargetVelocity.z);
    }

    if (touching)
    {
        MotionFlags &= static_cast<uint8_t>(~kOnGround);
        CarrierVelocity = CVector3(0.0f, 0.0f, 0.0f);
    }
}
