// The targetter's searches, aim smoothing, accuracy and saved blocks.
#include "game/Targetter.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "core/BoundingBox.h"
#include "core/ByteOrder.h"
#include "core/EngineGlobals.h"
#include "core/Matrix.h"
#include "files/ChunkSaver.h"
#include "files/GlobalFeel.h"
#include "game/CameraSettings.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "game/GameControl.h"
#include "mesh/WeaponTemplate.h"
#include "platform/CrtRandom.h"
#include "render/MeshDataPool.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"
#include "script/LuaSystem.h"
#include "world/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace targetter
{
// Defaults of the Globals settings the targetter reads, while no group is loaded.
constexpr float kDefaultMaxPickupDistance = 30.0f;
// The full width of the cone in degrees: TestFocusCandidate allows half of it, 30, to each side.
constexpr float kDefaultMaxPickupAngle = 60.0f;
constexpr float kDefaultMoveTime = 0.2f;
// A new target within this many seconds of losing the last one blends from the marker.
constexpr double kReacquireSeconds = 0.5;
// Aim-ray lengths beyond the player: the usual one and the first-person one.
constexpr float kAimLength = 500.0f;
// ManualAim adds this to the distance from the ray's start to the point nearest the player, so the
// reach counts from the player and not from the camera.
constexpr float kFirstPersonAimLength = 1000.0f;
// Screen depths of the aim ray's ends.
constexpr float kNearDepth = 0.0f;
constexpr float kFarDepth = 0.9f;

const CGlobalFeel* Globals()
{
    // Null while no group is loaded; callers then use the defaults above.
    return gEngineGlobals.GlobalFeel;
}

const GameCamera* CurrentGameCamera()
{
    // The kind is checked before the cast, so any other camera gives null and its callers skip
    // their screen work.
    return gCurrentCamera != nullptr && gCurrentCamera->IsGameCamera()
               ? static_cast<GameCamera*>(gCurrentCamera)
               : nullptr;
}

// The world point under the game object's TargetterPosition (moved by dy) at a depth;
// the origin without a game camera.
CVector3 Unproject(float depth, float dy = 0.0f)
{
    CVector3 out(0.0f, 0.0f, 0.0f);
    if (const GameCamera* camera = CurrentGameCamera())
        camera->UnprojectScreenPoint(out, gGame.TargetterPosition.x, gGame.TargetterPosition.y + dy, depth);
    return out;
}

CVector3 LOSStartOf(CBaseObject* object)
{
    CVector3 point;
    object->GetLOSStart(point);
    return point;
}

int32_t PlayerCameraMode()
{
    const CGameControl* control = gGame.GetControl();
    return control != nullptr ? control->GetCameraMode() : CAMERA_MODE_FREE;
}

CBaseCharacterObject* AsCharacter(CBaseObject* object)
{
    // The type bit guards the static_cast. Null goes in and comes out as null, so callers can pass
    // a link's target directly.
    return object != nullptr && (object->GetType() & TYPE_BASE_CHARACTER) != 0
               ? static_cast<CBaseCharacterObject*>(object)
               : nullptr;
}

// --- Little-endian fields of the saved blocks ----------------------------------------------

void PutTime(uint8_t* at, const CGameTime& time)
{
    PutLe64(at, static_cast<uint64_t>(time.GetTicks()));
}

CGameTime GetTime(const uint8_t* at)
{
    return CGameTime::FromTicks(static_cast<int64_t>(GetLe64(at)));
}

// Offsets in the second block: the record's offset less 33.
constexpr size_t At2(size_t recordOffset)
{
    // Record offset 40, for example, is byte 7 of the second block.
    return recordOffset - CTargetter::kBlock2Offset;
}
} // namespace targetter

using namespace targetter;

CTargetter::CTargetter()
{
    LOS_data.Material = -1;
}

CTargetter::~CTargetter()
{
    // This can run the script handler of a selected object, so gLua must still be usable when the
    // targetter is destroyed.
    Reset();
}

CTargetter& CTargetter::operator=(const CTargetter& other)
{
    if (this == &other)
        return *this;
    // Copying goes through the saved blocks, so it carries over exactly what a save holds. The
    // line-of-sight record, its guard and the selected object of this targetter stay as they are,
    // and a field left out of PackBlocks and UnpackBlocks is not copied either.
    uint8_t block1[kBlock1Size];
    uint8_t block2[kBlock2Size];
    other.PackBlocks(block1, block2);
    UnpackBlocks(block1, block2);
    return *this;
}

// --- Operations ----------------------------------------------------------------------------

void CTargetter::LoseFocus()
{
    CBaseObject* selected = m_selected.GetTarget();
    if (selected == nullptr)
        return;
    // The link is let go after the handler has run, so the object still counts as selected during
    // it.
    gLua.Play(selected, "OnLooseFocus");
    m_selected.Detach();
}

void CTargetter::Reset()
{
    // Mode, aim points, accuracy values and the stored screen aim are not touched here. With
    // TargetLostTime back at zero, a target found later than half a second on the frame clock
    // makes the marker jump to it instead of blending.
    LoseFocus();
    m_targetGuard.Detach();
    LOS_data = LOSData();
    // All of the record's bytes zero, the material too.
    LOS_data.Material = 0;
    AimStartTime = CGameTime::ZERO;
    TargetLostTime = CGameTime::ZERO;
    TargetRagDoll = false;
    Reserved12 = 30.0f;
}

void CTargetter::ResetAimState()
{
    // Restarts both things timed from AimStartTime: the marker's blend, which now begins where the
    // marker stands, and the rise from minimum to maximum accuracy.
    AimStartTime = gFrameClock.CurrentFrameTime;
    BlendFromPoint = SmoothedTargetPoint;
}

void CTargetter::StoreScreenAim()
{
    // Freezes the current screen ray. While the flag is set, ManualAim and the two position
    // getters use these points, so later camera or pointer movement does not change the aim.
    StoredAimStart = Unproject(kNearDepth);
    StoredAimBelow = Unproject(kNearDepth, 1.0f);
    StoredAimEnd = Unproject(kFarDepth);
    ScreenAimStored = true;
}

void CTargetter::ClearScreenAimStored()
{
    // The stored points keep their values, but nothing aims by them until StoreScreenAim sets them
    // anew.
    ScreenAimStored = false;
}

CVector3 CTargetter::GetTargetterStartWorldPosition() const
{
    return ScreenAimStored ? StoredAimStart : Unproject(kNearDepth);
}

CVector3 CTargetter::GetTargetterEndWorldPosition() const
{
    return ScreenAimStored ? StoredAimEnd : Unproject(kFarDepth);
}

float CTargetter::GetDistanceToTargettedPoint(CBaseObject* object) const
{
    if (GetTargettedObject() == nullptr || object == nullptr)
        return kNoDistance;
    return (LOS_data.Point - LOSStartOf(object)).length();
}

void CTargetter::InvalidateObject(CBaseObject* object)
{
    if (object == nullptr)
        return;
    // Clears both uses of the object, as target and as selection. OnNoLongerTargettedByPlayer is
    // not raised here, while losing the selection does run its script handler.
    if (object == LOS_data.Target)
    {
        LOS_data.Target = nullptr;
        LOS_data.Type = 0;
        m_targetGuard.Detach();
    }
    if (object == m_selected.GetTarget())
        LoseFocus();
}

void CTargetter::ChangeMode(int32_t mode, bool objectSelection)
{
    // Asking for the settings already in force keeps the current target and aim; any real change
    // drops them through Reset.
    if (mode == Mode && objectSelection == ObjectSelection)
        return;
    Mode = mode;
    ObjectSelection = objectSelection;
    Reset();
}

void CTargetter::DrawSelectedObjectBox() const
{
    CBaseObject* selected = m_selected.GetTarget();
    if (selected == nullptr)
        return;
    CBoundingBox box;
    selected->GetMyBoundingBox(box);
    CMeshDataPool::DrawWireBox(box, Vector(0.0f, 1.0f, 0.0f, 1.0f), selected->renderMatrix, 2.0f);
}

void CTargetter::GuardTarget()
{
    // LOS_data.Target is a raw pointer, and this link is what hears of the object's deletion. It
    // must be called again after the record gets a new target and before script handlers can run.
    if (m_targetGuard.GetTarget() == LOS_data.Target)
        return;
    m_targetGuard.Detach();
    m_targetGuard.Attach(LOS_data.Target);
}

void CTargetter::CTargetLink::OnTargetDeleted()
{
    // The record may already name a newer target that is not guarded yet; that one must survive
    // the deletion of the old one.
    if (m_owner.LOS_data.Target == target)
    {
        m_owner.LOS_data.Target = nullptr;
        m_owner.LOS_data.Type = 0;
    }
    target = nullptr;
}

// --- Per-frame step ------------------------------------------------------------------------

CWeaponObject* CTargetter::WeaponOf(CBaseCharacterObject* player)
{
    CWeaponObject* weapon = player->GetCurrentWeapon();
    // A weapon without a weapon template has no aim settings: it counts as none.
    return weapon != nullptr && weapon->GetWeaponTemplate() != nullptr ? weapon : nullptr;
}

void CTargetter::Update()
{
    // The character's aim may have filled the record since the last frame.
    GuardTarget();
    CBaseCharacterObject* player =
        gObjectManager != nullptr ? AsBaseCharacter(gObjectManager->PlayerCharacters_first) : nullptr;
    if (player == nullptr)
    {
        // Without a player the target is dropped quietly: no handlers run and TargetLostTime stays
        // as it was.
        LOS_data.Target = nullptr;
        m_targetGuard.Detach();
        return;
    }
    // Script handlers the steps raise may delete the player: hold it.
    CObjectPointer playerLink;
    playerLink.Attach(player);

    // The weapon is looked up anew for every step, because handlers raised by the step before may
    // have changed it.
    if (Mode == TARGETTER_MODE_AUTOMATIC)
        AutomaticSearch(player, WeaponOf(player));
    else if (Mode == TARGETTER_MODE_MANUAL)
        ManualAim(player, WeaponOf(player));
    if (playerLink.GetTarget() == nullptr)
        return;

    // In automatic mode the screen ray must also cross the object's box for it to be selected.
    if (ObjectSelection)
        FocusSearch(player, Mode == TARGETTER_MODE_AUTOMATIC);
    else
        LoseFocus();
    if (playerLink.GetTarget() == nullptr)
        return;

    // Comes last so that it works with this frame's hit point and with an AimStartTime that a
    // target change may just have reset.
    UpdateAccuracy(player, WeaponOf(player));
}

void CTargetter::AutomaticSearch(CBaseCharacterObject* player, CWeaponObject* weapon)
{
    const CVector3 losStart = LOSStartOf(player);
    // Kept before the record is cleared, both to be tested first and to tell afterwards whether
    // the target changed.
    CBaseObject* previous = GetTargettedObject();
    LOS_data.Type = 0;
    LOS_data.Target = nullptr;
    float best = kNoDistance;

    // The list filled here is released by ResetActionSphereList at the end, so a new early return
    // in between would have to release it as well.
    const int32_t count = player->FillActionSphereList(0, player->GetActionRange(0));
    if (weapon != nullptr)
    {
        // The old target is tested even when it has left the action sphere, so it can be kept; the
        // loop then skips it.
        TestCandidate(player, weapon, previous, losStart, best);
        for (int32_t i = 0; i < count; ++i)
        {
            CBaseObject* candidate = player->GetObjectFromActionShere(i);
            if (candidate != previous)
                TestCandidate(player, weapon, candidate, losStart, best);
        }
    }
    // Must come before NotifyTargetChange, whose handlers may delete the new target.
    GuardTarget();

    CBaseObject* current = LOS_data.Target;
    // Refreshed before NotifyTargetChange, which may set the marker straight to this point.
    if (current != nullptr)
        current->GetTargeterPoint(TargetPoint, 0, 0);

    if (current != previous)
        NotifyTargetChange(previous, current);

    // Read again because a handler may have deleted the target.
    current = GetTargettedObject();
    if (current != nullptr)
    {
        // The handlers may also have changed the weapon, so the pointer is used only if the player
        // still holds it.
        if (weapon != nullptr && WeaponOf(player) == weapon)
            weapon->MarkIdleTargeting();
        const CGlobalFeel* globals = Globals();
        const float moveTime = globals != nullptr ? globals->Autotargetter_move_time : kDefaultMoveTime;
        // Whole ticks of the aim so far divided by the move time, in seconds; a move time
        // of 0 or less ends the move at once.
        double f = 1.0;
        if (moveTime > 0.0f)
        {
            const double ticks =
                static_cast<double>((gFrameClock.CurrentFrameTime - AimStartTime).GetTicks());
            // With a move time of 0.2 s, 100 ms of aiming gives about 0.5, halfway through the
            // move.
            f = std::trunc(ticks / moveTime) / gCounterFrequency;
        }
        // During the move the marker runs in a straight line from BlendFromPoint to the target
        // point. Afterwards it closes 60 percent of the remaining gap on each call: a gap of 10
        // becomes 4, then 1.6.
        if (f < 1.0)
        {
            const float g = static_cast<float>(f);
            SmoothedTargetPoint = BlendFromPoint * (1.0f - g) + TargetPoint * g;
        }
        else
            SmoothedTargetPoint = SmoothedTargetPoint * 0.4f + TargetPoint * 0.6f;

        if (const GameCamera* camera = CurrentGameCamera())
        {
            const Vector view = camera->GetModelView() * Vector(SmoothedTargetPoint, 1.0f);
            const Vector clip = camera->lastProjection * view;
            // Maps -1..1 to 0..1 with y turned over, so 0 is the top: x/w = 0 and y/w = 0.5 give
            // (0.5, 0.25). When w is 0 the last position stays.
            if (clip.w != 0.0f)
                autotargetterScreenPosition =
                    CVector2((clip.x / clip.w + 1.0f) * 0.5f, 1.0f - (clip.y / clip.w + 1.0f) * 0.5f);
        }
    }
    player->ResetActionSphereList();
}

void CTargetter::TestCandidate(CBaseCharacterObject* player, CWeaponObject* weapon, CBaseObject* candidate,
                               const CVector3& losStart, float& best)
{
    if (candidate == nullptr)
        return;
    if (CBaseCharacterObject* character = AsCharacter(candidate))
    {
        // Dead characters can be targets only while IntersectDead is set; an excluded character
        // cannot be one in either case.
        if ((character->IsDead() && !IntersectDead) || character->targetingExcluded != 0)
            return;
    }
    else
    {
        const CBaseTemplate* objectTemplate = candidate->GetTemplate();
        if (objectTemplate == nullptr || objectTemplate->Object_targetable == 0 ||
            objectTemplate->Manual_targeting_only != 0)
            return;
    }
    if (weapon == nullptr)
        return;
    const CWeaponTemplate* weaponTemplate = weapon->GetWeaponTemplate();

    CVector3 point;
    candidate->GetTargeterPoint(point, 0, 0);
    // The ray runs ten units past the aim point, so an object whose surface lies slightly behind
    // that point can still be hit.
    const CVector3 probe = point + (point - losStart).normalized() * 10.0f;

    const float distance = (losStart - point).length();
    // Without ammunition the weapon's NA_ range applies instead.
    const float range = weapon->HasAmmo(false) ? weaponTemplate->Range : weaponTemplate->NA_Range;
    if (distance > range)
        return;
    // At range 0 only a candidate at distance 0 is left: it counts as near.
    const float k = range > 0.0f ? distance / range : 0.0f;
    // The allowed cone changes evenly with distance: 40 at zero and 10 at a full range of 100 give
    // 25 at distance 50.
    const float cone =
        (1.0f - k) * weaponTemplate->Autotargeting_angle_at_zero + k * weaponTemplate->Autotargeting_angle;
    float angle = 0.0f;
    // A result other than 0 rejects the candidate; otherwise the angle is used for the score.
    if (player->Get2ndObjectPositionV(point, cone, &angle) != 0)
        return;

    // The lowest score wins, and distance weighs more than angle: 10 degrees off at distance 2
    // scores 40, while 2 degrees off at distance 10 scores 200.
    const float score = std::fabs(angle) * distance * distance;
    if (score > best)
        return;
    best = score;

    LOSData result;
    gPhysicsWorld.TestLOS(result, losStart, probe, TARGETTER_LOS_FLAGS_AUTOMATIC, player, nullptr);
    // The ray has to end on the candidate itself. If something else is hit first, the record keeps
    // what it had.
    if (result.Type == 3 && result.Target == candidate)
        LOS_data = result;
}

void CTargetter::NotifyTargetChange(CBaseObject* previous, CBaseObject* current)
{
    const CGameTime now = gFrameClock.CurrentFrameTime;
    if (current == nullptr)
        TargetLostTime = now;
    else
    {
        // A target found 0.3 s after the loss lets the marker glide over from where it was; after
        // 0.8 s it jumps. The time is set here only when no target is left, so a direct change
        // from one target to another is measured from an earlier loss.
        if ((now - TargetLostTime).GetTicks() > static_cast<int64_t>(kReacquireSeconds * gCounterFrequency))
            BlendFromPoint = SmoothedTargetPoint = TargetPoint;
        else
            BlendFromPoint = SmoothedTargetPoint;
    }
    // Set on a loss too, so the accuracy starts its rise over in both cases.
    AimStartTime = now;

    // The handlers may delete either object: hold both.
    CObjectPointer previousLink;
    CObjectPointer currentLink;
    previousLink.Attach(previous);
    currentLink.Attach(current);
    // The old target hears first. The new one is then read through its link, so it is skipped if
    // the first handler deleted it.
    if (CBaseCharacterObject* character = AsCharacter(previousLink.GetTarget()))
        character->OnNoLongerTargettedByPlayer();
    if (CBaseCharacterObject* character = AsCharacter(currentLink.GetTarget()))
        character->OnTargettedByPlayer();
}

void CTargetter::ManualAim(CBaseCharacterObject* player, CWeaponObject* weapon)
{
    CBaseObject* previous = GetTargettedObject();
    if (player->physicsDoll != nullptr)
    {
        if (ScreenAimStored)
        {
            first = StoredAimStart;
            TargetPoint = StoredAimEnd;
        }
        else
        {
            first = Unproject(kNearDepth);
            TargetPoint = Unproject(kFarDepth);
        }
        direction = (TargetPoint - first).normalized();
        const CVector3 losStart = LOSStartOf(player);
        // How far along the ray the point nearest the player's line-of-sight start lies; a player
        // behind the ray's start counts as 0.
        const float along = std::max((losStart - first).dot(direction), 0.0f);
        const CVector3 nearest = first + direction * along;
        const float length = PlayerCameraMode() == CAMERA_MODE_FPS ? kFirstPersonAimLength : kAimLength;
        // From here on direction carries the ray's full length, and normalizedDirection keeps the
        // unit vector. With the nearest point 5 units along, the usual ray is 505 long.
        direction = direction * (along + length);
        normalizedDirection = direction.normalized();

        HitPointSet = false;
        // Any kind of hit sets the point, even one that is then refused as a target below.
        if (LOS_data.Type != 0)
        {
            HitPointSet = true;
            HitPoint = LOS_data.Point;
        }
        // The product is negative when the hit is farther along than the nearest point. On a
        // straight line with the start at 0 and the nearest point at 5, a hit at 20 gives -75 and
        // is taken; a hit at 3, between camera and player, gives 10 and is refused.
        if (LOS_data.Type == 3 && (nearest - LOS_data.Point).dot(nearest - first) < 1e-6f)
        {
            // The hit lies beyond the player.
            TargetPoint = LOS_data.Point;
            CBaseCharacterObject* character = AsCharacter(GetTargettedObject());
            CVector3 position;
            player->GetPositionCopy(position);
            if (character != nullptr && !character->IsDead() && weapon != nullptr &&
                (LOS_data.Point - position).length() < length)
                weapon->MarkIdleTargeting();
        }
        else
        {
            // TargetPoint keeps the far end of the screen ray in this case.
            LOS_data.Target = nullptr;
            m_targetGuard.Detach();
        }
    }
    CBaseObject* current = GetTargettedObject();
    if (current != previous)
        NotifyTargetChange(previous, current);
}

void CTargetter::FocusSearch(CBaseCharacterObject* player, bool boxTest)
{
    const CVector3 losStart = LOSStartOf(player);
    float best = kNoDistance;
    // The old selection is tested first, even when it is no longer in the action sphere. Detaching
    // it here does not play OnLooseFocus.
    CBaseObject* previous = m_selected.GetTarget();
    m_selected.Detach();

    const int32_t count = player->FillActionSphereList(0, player->GetActionRange(0));
    CBaseObject* chosen = nullptr;
    if (TestFocusCandidate(player, previous, losStart, best, boxTest))
        chosen = previous;
    // Each accepted candidate has an angle no larger than the best so far, so the last one
    // accepted is the one nearest the middle of the view.
    for (int32_t i = 0; i < count; ++i)
    {
        CBaseObject* candidate = player->GetObjectFromActionShere(i);
        if (candidate != previous && TestFocusCandidate(player, candidate, losStart, best, boxTest))
            chosen = candidate;
    }
    player->ResetActionSphereList();
    m_selected.Attach(chosen);
}

bool CTargetter::TestFocusCandidate(CBaseCharacterObject* player, CBaseObject* candidate,
                                    const CVector3& losStart, float& best, bool boxTest)
{
    if (candidate == nullptr || candidate->IsTotallyDisabled())
        return false;
    // Characters skip the usable test; everything else has to pass it.
    if ((candidate->GetType() & TYPE_BASE_CHARACTER) == 0)
    {
        if (!candidate->IsUsable())
            return false;
        // Items keep no state of their own yet, so no item is passed over for its state.
    }
    if (player->RefusesFocusObject(candidate))
        return false;

    CVector3 centre;
    candidate->GetCenterUsingMarkers(centre);
    const CGlobalFeel* globals = Globals();
    const float maxDistance = globals != nullptr ? globals->Max_pickup_distance : kDefaultMaxPickupDistance;
    const float maxAngle = globals != nullptr ? globals->Max_pickup_angle : kDefaultMaxPickupAngle;
    // Height is left out, so an object far above or below is judged by its horizontal distance
    // alone.
    if ((centre - losStart).lengthXZ() > maxDistance)
        return false;

    // The angle between the way to the object and the way the camera looks, about y.
    Vector cameraRotation(0.0f, 0.0f, 0.0f, 1.0f);
    if (gCurrentCamera != nullptr)
        gCurrentCamera->GetCamRotation(cameraRotation);
    // The view direction is the camera's yaw less half a turn: a yaw of 180 looks along +z and a
    // yaw of 270 along +x.
    const float h = (cameraRotation.y - 180.0f) * kDegreesToRadians;
    CVector3 position;
    player->GetPositionCopy(position);
    const float toObject = std::atan2(centre.x - position.x, centre.z - position.z);
    // Brings the angle into the same -pi..pi range as toObject.
    const float facing = std::atan2(std::sin(h), std::cos(h));
    // Wraps the difference into -180..180, so that directions on both sides of the half turn
    // compare correctly: 170 less -170 is 340, which becomes -20.
    float angle = std::fmod((toObject - facing) * kRadiansToDegrees, 360.0f);
    if (angle < 0.0f)
        angle += 360.0f;
    if (angle > 180.0f)
        angle -= 360.0f;
    if (angle < -maxAngle / 2.0f || angle > maxAngle / 2.0f)
        return false;
    if (std::fabs(angle) > best)
        return false;
    best = std::fabs(angle);

    if (boxTest)
    {
        // The ray is taken into the object's own space, where its marker box lies. An entry above
        // 1 is past the end of the 1000-unit ray.
        const CVector3 start = candidate->inverseRenderMatrix.Mult(Unproject(kNearDepth));
        const CVector3 end = candidate->inverseRenderMatrix.Mult(Unproject(kFarDepth));
        const CVector3 ray = (end - start).normalized() * 1000.0f;
        CBoundingBox box;
        candidate->GetLocalMarkersBoundingBox(box);
        float entry = 0.0f;
        float exit = 0.0f;
        if (!box.IntersectRay(start, ray, entry, exit) || entry > 1.0f)
            return false;
    }

    LOSData result;
    // This ray must hit nothing, the reverse of TestCandidate: the candidate is handed to the test
    // together with the player, and any hit reported refuses it.
    gPhysicsWorld.TestLOS(result, losStart, centre, TARGETTER_LOS_FLAGS_FOCUS, player, candidate);
    return result.Type == 0;
}

void CTargetter::UpdateAccuracy(CBaseCharacterObject* player, CWeaponObject* weapon)
{
    if (weapon == nullptr)
    {
        MinAccuracy = MaxAccuracy = CurrentAccuracy = 0.0f;
        return;
    }
    const CWeaponTemplate& settings = *weapon->GetWeaponTemplate();
    CVector3 position;
    player->GetPositionCopy(position);
    const float distance = (LOS_data.Point - position).length();
    const bool loaded = weapon->HasAmmo(false);

    // (base, increase per distance unit, maximum); a mode other than 0 aims as the manual
    // mode does.
    float base = settings.NA_Time_to_aim;
    float increase = settings.NA_Time_to_aim_increase_per_distance_unit;
    float maximum = settings.NA_Max_time_to_aim;
    // Without ammunition the NA_ times stay in force in either mode.
    if (loaded && Mode == TARGETTER_MODE_AUTOMATIC)
    {
        base = settings.Time_to_aim;
        increase = settings.Time_to_aim_increase_per_distance_unit;
        maximum = settings.Max_time_to_aim;
    }
    else if (loaded)
    {
        base = settings.Manual_time_to_aim;
        increase = settings.Manual_time_to_aim_increase_per_distance_unit;
        maximum = settings.Manual_max_time_to_aim;
    }
    // For example, base 0.5, increase 0.02 and distance 50 make 1.5 s, which a maximum of 1.2 cuts
    // to 1.2. A maximum of 0 or less means no limit. The weapon's multiplier comes after the cut,
    // so the result can exceed the maximum.
    float aimTime = base + increase * distance;
    if (maximum > 0.0f)
        aimTime = std::min(aimTime, maximum);
    aimTime *= weapon->GetTimeToAimMultiplier();

    const float seconds = static_cast<float>(gFrameClock.CurrentFrameTime.TimeDifference(AimStartTime));
    // No aim time means full accuracy at once, and the test also avoids dividing by zero.
    const float progress = aimTime <= 0.0f ? 1.0f : std::clamp(seconds / aimTime, 0.0f, 1.0f);

    float shake = 1.0f;
    if (loaded)
    {
        MinAccuracy = weapon->GetMinimalAccuracy();
        MaxAccuracy = weapon->GetCurrentAccuracy(distance);
        // The first condition keeps the divisor of q above zero.
        if (settings.Time_to_max_shake > settings.Time_to_shake && seconds > settings.Time_to_shake)
        {
            const float u = seconds - settings.Time_to_shake;
            const float q = std::min(u / (settings.Time_to_max_shake - settings.Time_to_shake), 1.0f);
            // The shake settings are percentages. With shaking from 2 s to 6 s and limits 10 and
            // 30, at 4 s u is 2, q is 0.5 and k is 0.2, so the accuracy loses at most a fifth.
            const float k =
                std::min(((1.0f - q) * settings.Min_shake + q * settings.Max_shake) * 0.01f, 1.0f);
            const float g = std::clamp(1.4f * std::cos(3.0f * u * (1.0f + 0.2f * std::sin(0.4f * u))) *
                                           std::sin(-2.0425f * u),
                                       -1.0f, 1.0f);
            const float r = static_cast<float>(platform::CrtRand());
            // The random part is scaled by q, so the wobble starts out regular and grows rougher
            // with time.
            const float wobble = (g + 1.0f) * 0.5f * (1.0f - std::cos(1.345f * u) * r * q * 6.103702e-6f);
            shake = 1.0f - std::clamp(wobble, 0.0f, 1.0f) * k;
        }
    }
    else
    {
        MinAccuracy = settings.NA_Minimal_accuracy;
        // Falls with distance but not below the minimum: 0.8 less 50 * 0.01 is 0.3, which a
        // minimum of 0.4 raises to 0.4.
        MaxAccuracy =
            std::max(settings.NA_Accuracy - distance * settings.NA_Accuracy_decrease_per_distance_unit,
                     settings.NA_Minimal_accuracy);
    }
    // Halfway through the aim time, 0.2 and 0.8 give 0.5, and a shake of 0.8 makes that 0.4. The
    // shake applies to the whole, so the result can drop below MinAccuracy.
    CurrentAccuracy = ((1.0f - progress) * MinAccuracy + progress * MaxAccuracy) * shake;
}

// --- Saved blocks --------------------------------------------------------------------------

void CTargetter::PackBlocks(uint8_t (&block1)[kBlock1Size], uint8_t (&block2)[kBlock2Size]) const
{
    // Clearing first gives the gaps between fields, such as bytes 9 to 11 of the first block, a
    // fixed value instead of leftover stack contents.
    std::memset(block1, 0, sizeof(block1));
    std::memset(block2, 0, sizeof(block2));
    std::memcpy(block1, Reserved0, 4);
    PutLe32(block1 + 4, static_cast<uint32_t>(Mode));
    block1[8] = ObjectSelection ? 1 : 0;
    PutLeFloat(block1 + 12, Reserved12);
    block1[16] = TargetRagDoll ? 1 : 0;
    block1[17] = HitPointSet ? 1 : 0;
    PutLeVector3(block1 + 20, HitPoint);

    // These bytes are carried through saving and loading unchanged.
    std::memcpy(block2, Reserved33, sizeof(Reserved33));
    PutTime(block2 + At2(40), TargetLostTime);
    PutTime(block2 + At2(48), AimStartTime);
    PutLeVector3(block2 + At2(56), first);
    PutLeVector3(block2 + At2(68), direction);
    PutLeVector3(block2 + At2(80), normalizedDirection);
    PutLeVector3(block2 + At2(92), TargetPoint);
    PutLeVector3(block2 + At2(104), SmoothedTargetPoint);
    PutLeVector3(block2 + At2(116), BlendFromPoint);
    PutLeFloat(block2 + At2(128), autotargetterScreenPosition.x);
    PutLeFloat(block2 + At2(132), autotargetterScreenPosition.y);
    PutLeFloat(block2 + At2(136), MinAccuracy);
    PutLeFloat(block2 + At2(140), MaxAccuracy);
    PutLeFloat(block2 + At2(144), CurrentAccuracy);
    block2[At2(148)] = IntersectDead ? 1 : 0;
    block2[At2(149)] = IntersectAsBullet ? 1 : 0;
    block2[At2(150)] = SecondLosFlag ? 1 : 0;
    block2[At2(151)] = Reserved151;
    PutLeFloat(block2 + At2(152), Reserved152);
    block2[At2(156)] = ScreenAimStored ? 1 : 0;
    PutLeVector3(block2 + At2(160), StoredAimStart);
    PutLeVector3(block2 + At2(172), StoredAimEnd);
    PutLeVector3(block2 + At2(184), StoredAimBelow);
}

void CTargetter::UnpackBlocks(const uint8_t (&block1)[kBlock1Size], const uint8_t (&block2)[kBlock2Size])
{
    std::memcpy(Reserved0, block1, 4);
    // Set directly and not through ChangeMode, so loading neither resets the aim nor runs a script
    // handler. Every offset here must match PackBlocks.
    Mode = static_cast<int32_t>(GetLe32(block1 + 4));
    ObjectSelection = block1[8] != 0;
    Reserved12 = GetLeFloat(block1 + 12);
    TargetRagDoll = block1[16] != 0;
    HitPointSet = block1[17] != 0;
    HitPoint = GetLeVector3(block1 + 20);

    std::memcpy(Reserved33, block2, sizeof(Reserved33));
    // Times are stored as raw ticks, so they make sense only against a frame clock that continues
    // the saved game's time.
    TargetLostTime = GetTime(block2 + At2(40));
    AimStartTime = GetTime(block2 + At2(48));
    first = GetLeVector3(block2 + At2(56));
    direction = GetLeVector3(block2 + At2(68));
    normalizedDirection = GetLeVector3(block2 + At2(80));
    TargetPoint = GetLeVector3(block2 + At2(92));
    SmoothedTargetPoint = GetLeVector3(block2 + At2(104));
    BlendFromPoint = GetLeVector3(block2 + At2(116));
    autotargetterScreenPosition = CVector2(GetLeFloat(block2 + At2(128)), GetLeFloat(block2 + At2(132)));
    MinAccuracy = GetLeFloat(block2 + At2(136));
    MaxAccuracy = GetLeFloat(block2 + At2(140));
    CurrentAccuracy = GetLeFloat(block2 + At2(144));
    IntersectDead = block2[At2(148)] != 0;
    IntersectAsBullet = block2[At2(149)] != 0;
    SecondLosFlag = block2[At2(150)] != 0;
    Reserved151 = block2[At2(151)];
    Reserved152 = GetLeFloat(block2 + At2(152));
    // Restored along with its points, so an aim that was frozen when saved is still frozen after
    // loading.
    ScreenAimStored = block2[At2(156)] != 0;
    StoredAimStart = GetLeVector3(block2 + At2(160));
    StoredAimEnd = GetLeVector3(block2 + At2(172));
    StoredAimBelow = GetLeVector3(block2 + At2(184));
}

void CTargetter::Save(ChunkSaver& saver) const
{
    uint8_t block1[kBlock1Size];
    uint8_t block2[kBlock2Size];
    PackBlocks(block1, block2);
    saver.Process(ChunkSaver::OP_WHOLE, "tar1", static_cast<int32_t>(kBlock1Size), block1);
    saver.Process(ChunkSaver::OP_WHOLE, "tar2", static_cast<int32_t>(kBlock2Size), block2);
}

StoredChunkResult CTargetter::Load(ChunkSaver& saver)
{
    uint8_t block1[kBlock1Size];
    uint8_t block2[kBlock2Size];
    // Both chunks are read into local buffers before anything is unpacked, so a bad or absent one
    // leaves the targetter as it was.
    const StoredChunkResult first1 =
        ReadFixedSizeChunk(saver, "tar1", block1, static_cast<int32_t>(kBlock1Size));
    const StoredChunkResult second =
        ReadFixedSizeChunk(saver, "tar2", block2, static_cast<int32_t>(kBlock2Size));
    if (first1 == StoredChunkResult::Read && second == StoredChunkResult::Read)
    {
        UnpackBlocks(block1, block2);
        return StoredChunkResult::Read;
    }
    // Damage outweighs absence: one damaged and one missing chunk report Damaged, while one good
    // and one missing report Missing.
    if (first1 == StoredChunkResult::Damaged || second == StoredChunkResult::Damaged)
        return StoredChunkResult::Damaged;
    return StoredChunkResult::Missing;
}
