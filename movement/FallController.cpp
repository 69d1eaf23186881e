// The fall (id 29), the end of a jump out of a fence or a pipe: a falling loop played by
// name until the body stands, then the landing animation, then the follow-up controller.
// While falling the body turns towards the camera heading and is pulled down.
#include "movement/MovementKinds.h"

#include "characters/BaseCharacterObject.h"
#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "files/ChunkSaver.h"
#include "mesh/PhysicsDoll.h"
#include "movement/MovementRecord.h"
#include "scene/Camera.h"
#include "scene/ManagerBindings.h"

#include <algorithm>

namespace
{
constexpr float kFallTurnSeconds = 0.5f;
// The pull down on the body, per unit of its mass.
constexpr float kFallPull = -19.62f;
// The fall's animations start on the lower-body channel with no play flags.
constexpr uint32_t kFallAnimationFlags = 0;

// The heading the player's camera looks along (degrees); 0 without a camera.
float FallCameraHeading()
{
    if (gCurrentCamera == nullptr)
        return 0.0f;
    Vector rotation;
    gCurrentCamera->GetCamRotation(rotation);
    return rotation.y;
}

// Sets the heading of the shared state owner's body (no body: nothing).
void SetFallBodyHeading(float heading)
{
    const CBaseCharacterObject* player = gMovementPhysicsState.owner;
    if (player != nullptr && player->physicsDoll != nullptr)
        player->physicsDoll->SetRotation(CVector3(0.0f, heading, 0.0f), false);
}

// One 4-byte number as its chunk, in the chunk file's direction; false when reading found
// none of that size.
bool SerializeFallNumber(const char* tag, int32_t& value)
{
    return ProcessRecord<4>(
        tag, value, [](const auto& io, auto& v) { io.Int(0, v); }, "fall controller");
}
} // namespace

CFallController::CFallController(CBaseCharacterObject* owner) : CMovementController(owner, MM_FALL, "Fall")
{
    nameTable.owner = owner;
}

void CFallController::PrepareFall(const char* loopName, const char* endName, int32_t returnId)
{
    stage = 0;
    for (const char* name : {loopName, endName})
    {
        // A name registered before answers -1 from the registration: its id is looked up.
        nameTable.RegisterName(name);
        animationList.push_back(nameTable.FindId(name));
    }
    followId = returnId;
}

void CFallController::Reset()
{
    CMovementController::Reset();
    // Also forgets the owner's channel records, so the next start is never skipped.
    nameTable.Clear();
    animationList.clear();
    stage = 0;
    phaseStart = CGameTime::ZERO;
    phaseEnd = CGameTime::ZERO;
    followId = MM_WALK;
    headingFrom = 0.0f;
    headingTo = 0.0f;
    turnDuration = 0.0f;
    turnStart = CGameTime::ZERO;
}

float CFallController::UpdateAnimation()
{
    if (owner == nullptr || stage < 0 || stage >= static_cast<int32_t>(animationList.size()))
        return 0.0f;
    // A slot the mesh lacks (-1) starts nothing and answers 0.
    return nameTable.PlayOnChannels(owner, CBaseCharacterObject::kLowerBodyMask, animationList[stage],
                                    kFallAnimationFlags);
}

bool CFallController::HandleInput(int32_t flags)
{
    (void)flags;
    if (owner == nullptr)
        return true;
    const CGameTime now = gGlobalTimer.GetGameTime();
    const CBaseCharacterObject* player = gMovementPhysicsState.owner;
    if (stage == 0 && now >= phaseEnd)
    {
        CVector3 rotation;
        owner->GetRotationCopy(rotation);
        headingFrom = rotation.y;
        headingTo = FallCameraHeading();
        turnDuration = kFallTurnSeconds;
        turnStart = now;
        UpdateAnimation();
        // The loop plays until the landing, whatever its length.
        phaseEnd = now;
        stage = 1;
    }
    else if (stage == 1 && now >= phaseEnd && player != nullptr && player->IsOnGround())
    {
        const float length = UpdateAnimation();
        phaseEnd = now + length;
        stage = 2;
    }
    else if (stage == 2 && now >= phaseEnd)
    {
        nameTable.ResetChannels();
        ChangeMovementController(followId, true);
    }
    return true;
}

void CFallController::Move(const CVector3& desired)
{
    (void)desired;
    const CGameTime now = gGlobalTimer.GetGameTime();
    if (turnStart != CGameTime::ZERO && now > turnStart)
    {
        float t =
            turnDuration > 0.0f ? static_cast<float>(now.TimeDifference(turnStart)) / turnDuration : 1.0f;
        if (t > 1.0f)
            turnStart = CGameTime::ZERO;
        t = std::clamp(t, 0.0f, 1.0f);
        SetFallBodyHeading(interpolateRotation(headingFrom, headingTo, t));
        headingTo = FallCameraHeading();
    }
    if (turnStart == CGameTime::ZERO && stage >= 1)
    {
        headingTo = FallCameraHeading();
        SetFallBodyHeading(headingTo);
    }
    const CBaseCharacterObject* player = gMovementPhysicsState.owner;
    if (player != nullptr && player->physicsDoll != nullptr)
        player->physicsDoll->AddForce(CVector3(0.0f, player->physicsDoll->GetMass() * kFallPull, 0.0f));
}

void CFallController::Serialize()
{
    CMovementController::Serialize();
    SerializeFallNumber("$aid", stage);
    const bool reading = gChunkSaver.GetMode() == ChunkSaver::MODE_READ;
    int32_t count = static_cast<int32_t>(animationList.size());
    if (!SerializeFallNumber("AIDL", count))
    {
        if (reading)
            ConsolePrint(COLOR_RED, "Error - fall controller: no animation count; the animations stay\n");
    }
    else if (!reading)
    {
        for (int32_t& slot : animationList)
            SerializeFallNumber("Tim1", slot);
    }
    else
    {
        // The count comes from the file: only the "Tim1" chunks that follow are taken. A
        // lookup past the last one starts over at the first chunk of its level, so a chunk
        // found at or before the previous one is a repeat and ends the list.
        animationList.clear();
        int32_t slot = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            const int64_t before = gChunkSaver.GetReadPosition();
            if (!SerializeFallNumber("Tim1", slot) || gChunkSaver.GetReadPosition() <= before)
                break;
            animationList.push_back(slot);
        }
        if (static_cast<int32_t>(animationList.size()) != count)
            ConsolePrint(COLOR_RED, "Error - fall controller: %d animations counted, %d stored; %d kept\n",
                         count, static_cast<int32_t>(animationList.size()),
                         static_cast<int32_t>(animationList.size()));
    }
    nameTable.Serialize();
}
