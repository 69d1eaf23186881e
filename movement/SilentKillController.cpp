// The silent kill: the owner plays "Silent-Kill" on a victim character, turns to the
// victim's heading, holds a knife that fades in, and at the animation's events tells the
// scripts, spills blood, marks the victim's hits and makes it die. Every event may run a
// script that deletes the owner, the victim or the knife, so each step checks its links
// again afterwards.
#include "movement/MovementKinds.h"

#include "characters/WeaponObject.h"
#include "core/Console.h"
#include "core/RandomStreams.h"
#include "files/ChunkSaver.h"
#include "mesh/ItemObject.h"
#include "movement/MovementRecord.h"
#include "movement/SpecialMovementSupport.h"
#include "render/MeshDataPool.h"
#include "scene/FrameClock.h"
#include "scene/ManagerBindings.h"
#include "scene/ObjectManager.h"
#include "script/LuaSystem.h"

#include <algorithm>

namespace silentkillcontroller
{
// The names registered at construction, in this order; only the last one is played.
constexpr const char* kAnimationNames[] = {"Catch_A1", "Catch_A2",  "Catch_A3",  "Catch_A4",
                                           "Catch_A5", "Catch_A6",  "Catch_A7",  "Catch_A8",
                                           "Catch_A9", "Catch_A10", "Catch_A11", "Silent-Kill"};
constexpr const char* kKillAnimation = "Silent-Kill";
constexpr int32_t kRandomStream = 3;
constexpr int32_t kRandomBound = 11;
constexpr int32_t kNoSpaceColour = 4;
// The owner turns to the victim's heading in half a second.
constexpr float kTurnRate = 2.0f;
constexpr float kAimBlend = 0.1f;
constexpr float kWeaponBlend = 0.1f;
constexpr float kKnifeFadeIn = 0.3f;
constexpr float kEarlierThanEnd = 1e-6f;
// The victim's bone the blood comes from.
constexpr int32_t kBloodBone = 5;
constexpr uint32_t kAllTypes = 0xffffffffu;

// The 216 bytes of "mvM1".
template <typename Io, typename Kill> void VisitKillRecord(const Io& io, Kill& k)
{
    // Offsets are the saved layout, so a field must keep its place. Matrix elements lie row by
    // row, 4 bytes each: row 3, column 1 of the debug matrix is at 152 + 13 * 4 = 204, and its
    // last element ends at 216. The bytes between the flag at 112 and the integer at 116 are left
    // unused.
    io.Int(0, k.killReserved0);
    io.Int(4, k.killReserved4);
    io.Time(8, k.dieTime);
    io.Time(16, k.useDollTime);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            io.Float(24 + (r * 4 + c) * 4, k.victimMatrix.m[r][c]);
    io.Vector(88, k.killerStartPosition);
    io.Float(100, k.victimHeading);
    io.Float(104, k.turnProgress);
    io.Float(108, k.killValue);
    io.Byte(112, k.firstUpdate);
    io.Int(116, k.killReserved116);
    io.Time(120, k.killReservedTime);
    io.Vector(128, k.debugBox.min);
    io.Vector(140, k.debugBox.max);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            io.Float(152 + (r * 4 + c) * 4, k.debugMatrix.m[r][c]);
}

// A zero time means the step is not armed or has already run. HandleInput clears the time before
// it runs the step, so each arming fires once. The comparison is strict: a time equal to now waits
// for a later frame.
bool Passed(const CGameTime& time)
{
    return time != CGameTime::ZERO && specialmovement::Now() > time;
}
} // namespace silentkillcontroller

CSilentKillController::CSilentKillController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_SILENTKILL, "SilentKill")
{
    animationNames.owner = owner;
    for (const char* animation : silentkillcontroller::kAnimationNames)
        animationNames.RegisterName(animation);
    CSilentKillController::Reset();
}

// Drops the victim and puts the kill value back to 500, so SetVictim has to come after this call.
// firstUpdate at 1 together with phase 0 is what makes the next HandleInput run the start of the
// kill. The registered animation names are not registered again here; just their channels are
// reset.
void CSilentKillController::Reset()
{
    CMovementController::Reset();
    firstUpdate = 1;
    canLeave = 0;
    phase = 0;
    phaseStart = CGameTime::ZERO;
    phaseEnd = CGameTime::ZERO;
    useDollTime = CGameTime::ZERO;
    dieTime = CGameTime::ZERO;
    killReservedTime = CGameTime::ZERO;
    killerStartPosition = CVector3(0.0f, 0.0f, 0.0f);
    victimMatrix = Matrix::IDENTITY;
    debugMatrix = Matrix::IDENTITY;
    Retarget(victim, nullptr);
    Retarget(knife, nullptr);
    victimHeading = 0.0f;
    turnProgress = 0.0f;
    killMode = 0;
    killValue = 500.0f;
    debugBox.Reset();
    loadedVictimId = -1;
    loadedKnifeId = -1;
    animationNames.ResetChannels();
}

// Heading and matrix are a snapshot of the victim at this moment; Move turns the owner to the
// stored heading even if the victim turns later. With a null character the link is emptied and the
// old heading stays, but Move does not turn without a victim. The death is marked here, while the
// "Die" script waits for dieTime in HandleInput.
void CSilentKillController::SetVictim(CBaseObject* character, int32_t mode, float value)
{
    killMode = mode;
    killValue = value;
    Retarget(victim, character);
    if (owner != nullptr)
        killerStartPosition = owner->GetWorldPosition();
    if (character != nullptr)
    {
        CVector3 rotation(0.0f, 0.0f, 0.0f);
        character->GetRotationCopy(rotation);
        victimHeading = rotation.y;
        victimMatrix = character->renderMatrix;
    }
    // Marking the death may end a dialog and run its script: nothing follows it here.
    if (auto* target = dynamic_cast<CBaseCharacterObject*>(character))
        target->SetDead();
}

// Starts the kill animation, arms the two event times and returns the length that HandleInput uses
// for phaseEnd. "!ATTACK" sets useDollTime (blood and hit marks) and "!USEDOLL" sets dieTime. With
// a length of 3 s, "!ATTACK" at 1.2 and no "!USEDOLL", the blood comes at now + 1.2 and the death
// at now + 2.999999.
float CSilentKillController::UpdateAnimation()
{
    using namespace silentkillcontroller;
    animationId = 0;
    killReserved4 = 0;
    // One value of the stream is used up per kill, so that the stream stays in step with
    // the choice among the catch animations that no longer happens.
    (void)RandomIntUpTo(kRandomStream, kRandomBound);
    ConsolePrint(kNoSpaceColour, "No space for special silent kill animation\n");
    if (owner == nullptr)
        return 0.0f;
    // The same name is looked up twice, and the two slots are not interchangeable: the slot from
    // the registered names plays on the channels and gives the "!ATTACK" time, the slot from the
    // owner's own animations gives "!USEDOLL" and is started further down.
    const int32_t tableSlot = animationNames.FindId(kKillAnimation);
    const int32_t meshSlot = owner->FindAnimationByName(kKillAnimation, false);
    const float length =
        animationNames.PlayOnChannels(owner, CBaseCharacterObject::kLowerBodyMask, tableSlot, 0);
    const CGameTime now = specialmovement::Now();
    // A missing event fires its step at the animation's end (just before it for the death).
    float attack = tableSlot >= 0 ? owner->GetEventTimeInSlot(tableSlot, "!ATTACK") : 0.0f;
    if (attack <= 0.0f)
        attack = length;
    // Capped at the length, so an event placed past the end of the animation still fires no later
    // than the end.
    useDollTime = now + std::min(length, attack);
    // A missing "!USEDOLL" (time 0) puts the death just before the end.
    float useDoll = std::min(length, meshSlot >= 0 ? owner->GetEventTimeInSlot(meshSlot, "!USEDOLL") : 0.0f);
    if (useDoll < 1e-6f)
        useDoll = length - kEarlierThanEnd;
    dieTime = now + useDoll;
    // Skipped when the owner has no animation of this name; the playback from the registered names
    // above is then the one that counts, and the length returned is the same either way.
    if (meshSlot >= 0)
    {
        owner->ReleaseAllAnimations(owner->GetChannelNodeName(CBaseCharacterObject::kUpperBodyMask), false);
        owner->StartAnimationBySlot(meshSlot, now, 0, gNoneNameId, CBaseCharacterObject::kLowerBodyMask, 0,
                                    1.0f, 0.0f, -1.0f, -1.0f);
    }
    return length;
}

// The steps are separate tests in a fixed order (start, blood, death, end), not alternatives. One
// long frame can therefore run several: if the clock jumps from 0.5 s to 4 s in a 3 s animation,
// the blood, the death and the end all happen in this call, in that order.
bool CSilentKillController::HandleInput(int32_t flags)
{
    using namespace silentkillcontroller;
    using specialmovement::Now;
    CMovementController::HandleInput(flags);
    if (owner == nullptr)
        return true;
    // Made before the first script call. Once it reports that the controller is no longer current,
    // no member may be touched, so each early return below leaves at once.
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    specialmovement::CheckLoadedLink(loadedVictimId, victim, "Silent kill", "victim");
    specialmovement::CheckLoadedLink(loadedKnifeId, knife, "Silent kill", "knife");

    // phase stays 0 through the whole kill here; firstUpdate alone tells the start from the
    // running animation.
    if (phase == 0 && firstUpdate != 0)
    {
        BlockInventory(true);
        if (!watch.StillCurrent())
            return true;
        if (!specialmovement::DropAimForStart(*this, watch, kAimBlend))
            return true;
        // Cleared before the animation and the start script, so the start cannot run a second
        // time.
        firstUpdate = 0;
        const float length = UpdateAnimation();
        const CGameTime now = Now();
        phaseStart = now;
        phaseEnd = now + length;
        gLua.PlayWithNumber(character, "OnSilentKillStart", length);
        if (!watch.StillCurrent())
            return true;
        // The second argument is how far the object is faded: 1 hides it, 0 shows it. The weapon
        // fades out here and is brought back in the end step.
        if (CWeaponObject* weapon = character->GetCurrentWeapon())
            weapon->BlendObject(kWeaponBlend, 1.0f, 0, kAllTypes);
        CBaseObject* made = gObjectManager != nullptr
                                ? gObjectManager->CreateObject("Knife", character, CVector3(0.0f, 0.0f, 0.0f))
                                : nullptr;
        // Creating the knife runs its start-up scripts, which may delete anything.
        if (!watch.StillCurrent())
            return true;
        Retarget(knife, made);
        if (knife.GetTarget() != nullptr && (knife.GetTarget()->GetType() & TYPE_ITEM) != 0)
        {
            if (auto* item = dynamic_cast<CItemObject*>(knife.GetTarget()))
                item->GoToHand(false);
            // The link is read again instead of using the earlier pointer, because putting the
            // knife in the hand may have removed it.
            if (CBaseObject* held = knife.GetTarget())
            {
                held->Hide(false, false);
                // Fully faded at once, then back to visible over kKnifeFadeIn; without the first
                // call the knife would have nothing to fade in from.
                held->BlendObject(0.0f, 1.0f, 0, kAllTypes);
                held->BlendObject(kKnifeFadeIn, 0.0f, 0, kAllTypes);
            }
            // The knife was created at a zero position, so it is moved to its mount now.
            character->AlignChildObjectsToMountPositions();
        }
    }

    if (Passed(useDollTime))
    {
        useDollTime = CGameTime::ZERO;
        gLua.Play(character, "OnSilentKillUseDoll");
        if (!watch.StillCurrent())
            return true;
        // The owner's script above runs even when the victim is gone; the blood and hit marks need
        // a victim. The link is read once more after the blood, since starting the effect may have
        // deleted the target.
        if (victim.GetTarget() != nullptr)
        {
            SpawnKillBlood();
            if (!watch.StillCurrent())
                return true;
            if (CBaseObject* target = victim.GetTarget())
                gLua.PlayWithObject(target, "ComputeRandomHitMarks", character);
            if (!watch.StillCurrent())
                return true;
        }
    }

    if (Passed(dieTime))
    {
        dieTime = CGameTime::ZERO;
        if (CBaseObject* target = victim.GetTarget())
        {
            gLua.Play(target, "Die");
            if (!watch.StillCurrent())
                return true;
        }
    }

    // firstUpdate must be 0 here, otherwise the zero phaseEnd left by Reset would count as an end
    // already reached.
    if (phase == 0 && firstUpdate == 0 && Now() > phaseEnd)
    {
        character->SetTargettingMode("idle", kAimBlend);
        if (!watch.StillCurrent())
            return true;
        if (CBaseObject* held = knife.GetTarget())
        {
            // The link is emptied before the deletion, so the controller no longer refers to the
            // knife while it is being destroyed; the local pointer carries it to the call.
            Retarget(knife, nullptr);
            if (gObjectManager != nullptr)
                gObjectManager->DeleteObject(held);
            if (!watch.StillCurrent())
                return true;
        }
        if (CWeaponObject* weapon = character->GetCurrentWeapon())
        {
            weapon->GoToHand(false);
            weapon->BlendObject(kWeaponBlend, 0.0f, 0, kAllTypes);
        }
        BlockInventory(false);
        if (!watch.StillCurrent())
            return true;
        gLua.Play(character, "OnSilentKillEnd");
        if (!watch.StillCurrent())
            return true;
        // Comes last because the controller may stop being the current one here, and nothing after
        // it touches a member.
        ReturnToBasicMovement();
    }
    return true;
}

// The wished movement is ignored and the owner is held with a zero offset, with or without a
// victim. turnProgress grows by twice the frame time: frames of 0.1 s add 0.2 each and reach 1
// after five.
void CSilentKillController::Move(const CVector3& desired)
{
    (void)desired;
    gMovementPhysicsState.MoveHeldByOffset(CVector3(0.0f, 0.0f, 0.0f), true, true);
    if (owner == nullptr || victim.GetTarget() == nullptr)
        return;
    turnProgress =
        std::min(1.0f, turnProgress + silentkillcontroller::kTurnRate * gFrameClock.CurrentFrameElapsedTime);
    // Starts from the owner's present yaw, not from the yaw at the start of the kill, so the
    // growing share applies to the angle still left. Pitch and roll are set to zero below.
    const float heading = interpolateRotation(specialmovement::OwnerYaw(owner), victimHeading, turnProgress);
    owner->SetRotation(CVector3(0.0f, heading, 0.0f));
}

void CSilentKillController::SpawnKillBlood()
{
    auto* target = dynamic_cast<CMeshObject*>(victim.GetTarget());
    if (target == nullptr)
        return;
    // Only the bone's position (row 3) is taken over; the effect keeps an unrotated frame, so the
    // bone's twist does not tilt the blood.
    const Matrix bone = target->GetMarkerMatrix(silentkillcontroller::kBloodBone, true);
    Matrix placement = Matrix::IDENTITY;
    placement.m[3][0] = bone.m[3][0];
    placement.m[3][1] = bone.m[3][1];
    placement.m[3][2] = bone.m[3][2];
    target->StartSpecialEffect("HitBloodNormal", 0.0f, nullptr, false, false, &placement);
}

// The chunks are read in the order they are written, so the order of these calls is part of the
// format.
void CSilentKillController::Serialize()
{
    using namespace silentkillcontroller;
    CMovementController::Serialize();
    ProcessRecord<kRecordSize>(
        "mvM1", *this, [](const auto& io, auto& kill) { VisitKillRecord(io, kill); },
        "silent kill controller");
    // The links are filled only after loading, so the saved ids are kept until the first
    // HandleInput, where CheckLoadedLink reports an object that did not return.
    loadedVictimId = specialmovement::SerializeHandleKeepingId("$ene", victim);
    loadedKnifeId = specialmovement::SerializeHandleKeepingId("$knf", knife);
    // The mode has no place in the 216-byte record, so it travels in a 4-byte record of its own.
    ProcessRecord<4>(
        "MMod", *this, [](const auto& io, auto& kill) { io.Int(0, kill.killMode); },
        "silent kill controller");
    animationNames.Serialize();
}

void CSilentKillController::DrawDebug()
{
    CMeshDataPool::DrawWireBox(debugBox, Vector(1.0f, 1.0f, 1.0f, 1.0f), debugMatrix, 0.0f);
}
