// The move action: the path (segment lengths, the point at a distance, control points), the
// placement and turning of the actor along it, a character's walking animation and floor
// material, the key chunks, the editor's key operations and the property list.
#include "cutscene/CutsceneActionMove.h"

#include "characters/BaseCharacterObject.h"
#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/NamePool.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneSchemas.h"
#include "files/ChunkSaver.h"
#include "files/EnvironmentMaterialManager.h"
#include "files/SchemaRegistry.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/BezierCurve.h"
#include "render/MeshMaterial.h"
#include "schemas/SchemaBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Indexed by Move, so the order must match the values of the movement types. The null ends the
// list for the property list and is not counted in kMoveTypeCount.
const char* const kMoveTypeNames[] = {"Custom", "Sneak", "Walk", "Run", "AutoVelocity", nullptr};
constexpr int32_t kMoveTypeCount = 5;

// The character speeds of the walking types, units per second.
constexpr float kSneakSpeed = 13.0f;
constexpr float kWalkSpeed = 20.0f;
constexpr float kRunSpeed = 34.0f;
// The character's animation kinds the walking types play, and the standing kind.
constexpr int32_t kStandKind = 0;
constexpr int32_t kWalkKind = 1;
constexpr int32_t kRunKind = 9;
constexpr int32_t kSneakKind = 73;

// The actor looks ahead by the distance it covers in this time to find its way.
constexpr float kLookAheadSeconds = 1.0f / 15.0f;
// Ways no longer than this give no usable direction; PlaceOnPath then keeps the actor's rotation
// rather than dividing by a length near zero.
constexpr float kShortestWay = 1e-6f;
// A turn never goes slower than this share of the turning rate, so that small
// corrections still finish.
constexpr float kLeastTurnShare = 0.3f;

constexpr float kOneThird = 1.0f / 3.0f;
// Where PlaceFromEditor puts the second key, from the actor.
constexpr float kEditorPathLength = 200.0f;

// The least bytes one key chunk takes in a file: its header and the four value chunks.
constexpr int64_t kChunkHeader = 8;
// This comes to 8 + 3 * 20 + 12 = 80 bytes. SerializeKeys divides the bytes left by it to reject
// key counts the file cannot hold.
constexpr int64_t kMoveKeyChunkBytes = kChunkHeader + 3 * (kChunkHeader + 12) + (kChunkHeader + 4);

// Whether every component is a number.
bool IsFiniteVector(const CVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The ground material index the character's sound keys take (255 is none).
uint8_t FloorMaterialByte(int32_t index)
{
    // 254 is the last index that passes through; a negative index and one of 255 or more both
    // become 255 instead of wrapping to another material.
    return index >= 0 && index < 255 ? uint8_t(index) : uint8_t(255);
}
} // namespace

CCutsceneActionMove::CCutsceneActionMove(CCutscene* cutscene) : CCutsceneMeshAction(cutscene), Keys(2)
{
    Length = 1.0f;
    OnTimingChanged(-1);
    // The name, not the index, is what the file keeps, so a new action starts with the name that
    // belongs to index 0.
    if (const char* first = gMaterialManager.GetMaterialName(0))
        CopyActorName(FloorMaterialName, first);
}

CCutsceneActionMove::~CCutsceneActionMove() = default;

const CPropertyList* CCutsceneActionMove::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionMove);
}

const char* CCutsceneActionMove::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Move");
    return name;
}

const char* CCutsceneActionMove::GetDisplayName() const
{
    // A Move outside the table gives an empty type name. The text lives in the action's own
    // buffer, is cut to fit, and is overwritten by the next call.
    const char* type = Move >= 0 && Move < kMoveTypeCount ? kMoveTypeNames[Move] : "";
    std::snprintf(m_displayName, sizeof(m_displayName), "Move [%s]@ %s", type, ActorName);
    return m_displayName;
}

int32_t CCutsceneActionMove::GetConflictCategory() const
{
    // The walking types also play an animation on the character's lower body, so they compete with
    // body animations as well as with other movements.
    return IsWalkingType(Move) ? CUTSCENE_CONFLICT_POSITION | CUTSCENE_CONFLICT_BODY_ANIMATION
                               : CUTSCENE_CONFLICT_POSITION;
}

float CCutsceneActionMove::CharacterSpeed(int32_t moveType)
{
    switch (moveType)
    {
    case kSneak:
        return kSneakSpeed;
    case kWalk:
        return kWalkSpeed;
    case kRun:
        return kRunSpeed;
    default:
        return -1.0f;
    }
}

void CCutsceneActionMove::CacheActor(CBaseObject* actor)
{
    // A link joins its target's chain on every attach: leave the old one first.
    ActorCache.Detach();
    ActorCache.Attach(actor);
}

CBaseCharacterObject* CCutsceneActionMove::CachedCharacter() const
{
    // Looked up afresh on each call, because the actor may vanish while scripts run. Callers ask
    // again after a call that can reach scripts instead of keeping the pointer.
    CBaseObject* actor = ActorCache.GetTarget();
    if (actor == nullptr || (actor->GetType() & TYPE_BASE_CHARACTER) == 0)
        return nullptr;
    return dynamic_cast<CBaseCharacterObject*>(actor);
}

// ---- The path ----

float CCutsceneActionMove::ComputeSegmentLengths()
{
    // Each key holds the length of the segment that arrives at it, and its own Interpolation
    // decides that segment's shape; key 0 has none. PositionAtDistance reads these stored lengths,
    // so this must run again after the keys change and before the path is followed.
    float total = 0.0f;
    if (Keys.empty())
        return total;
    Keys[0].SegmentLength = 0.0f;
    for (size_t i = 1; i < Keys.size(); ++i)
    {
        const MoveKey& from = Keys[i - 1];
        MoveKey& key = Keys[i];
        const CVector3& p0 = from.KeyPosition;
        const CVector3& p1 = from.ControlAfter;
        const CVector3& p2 = key.ControlBefore;
        const CVector3& p3 = key.KeyPosition;
        if (key.Interpolation == MoveKey::kStraight)
            key.SegmentLength = (p3 - p0).length();
        else if (key.Interpolation == MoveKey::kBezier)
        {
            // The curve is also measured over three equal parts of its parameter, which lets
            // PositionAtDistance turn a distance into a parameter without measuring again.
            // Straight segments leave ThirdLengths untouched and never read them.
            key.ThirdLengths[0] = BezierLength(p0, p1, p2, p3, 0.0f, kOneThird);
            key.ThirdLengths[1] = BezierLength(p0, p1, p2, p3, kOneThird, 2.0f * kOneThird);
            key.ThirdLengths[2] = BezierLength(p0, p1, p2, p3, 2.0f * kOneThird, 1.0f);
            key.SegmentLength = BezierLength(p0, p1, p2, p3, 0.0f, 1.0f);
        }
        else
        {
            // No segment: the actor jumps to the key.
            key.SegmentLength = 0.0f;
        }
        total += key.SegmentLength;
    }
    return total;
}

CVector3 CCutsceneActionMove::PositionAtDistance(float distance) const
{
    const size_t count = Keys.size();
    if (count == 0)
        return CVector3(0.0f, 0.0f, 0.0f);
    if (count == 1)
        return Keys[0].KeyPosition;
    // Walks the segments until the one that contains the distance. With lengths 10 and 20, a
    // distance of 15 skips the first, leaves before at 10 and falls 5 units into the second, a
    // quarter of the way. A distance past the sum keeps the last segment and found stays false.
    size_t segment = count - 1;
    float before = 0.0f;
    bool found = false;
    for (size_t i = 1; i < count; ++i)
    {
        if (before + Keys[i].SegmentLength >= distance)
        {
            segment = i;
            found = true;
            break;
        }
        before += Keys[i].SegmentLength;
    }
    const MoveKey& from = Keys[segment - 1];
    const MoveKey& key = Keys[segment];
    // Past the end, on a segment of no length (the two keys of a new action stand together)
    // or on a key without a segment: the segment's end.
    if (!found || !(key.SegmentLength > 0.0f) ||
        (key.Interpolation != MoveKey::kStraight && key.Interpolation != MoveKey::kBezier))
        return key.KeyPosition;
    // Only a negative distance could make this negative, and it is treated as the start of the
    // segment.
    const float along = std::max(distance - before, 0.0f);
    if (key.Interpolation == MoveKey::kStraight)
    {
        const float u = std::min(along / key.SegmentLength, 1.0f);
        return from.KeyPosition * (1.0f - u) + key.KeyPosition * u;
    }
    // The curve parameter follows the arc length third by third.
    const float l1 = key.ThirdLengths[0];
    const float l2 = key.ThirdLengths[1];
    const float l3 = key.ThirdLengths[2];
    // With thirds of 30, 10 and 20, a distance of 35 lies in the second: 5 / 10 of a third plus
    // one third gives t = 0.5. The comparisons also keep the divisions from a zero length, and a
    // last third of no length leaves t at 1.
    float t = 1.0f;
    if (along < l1)
        t = along * kOneThird / l1;
    else if (along < l1 + l2)
        t = (along - l1) * kOneThird / l2 + kOneThird;
    else if (l3 > 0.0f)
        t = kOneThird / l3 * (along - l1 - l2) + 2.0f * kOneThird;
    // The thirds and the whole are measured separately and may not add up exactly, so the
    // parameter is held within the curve.
    t = std::clamp(t, 0.0f, 1.0f);
    const float s = 1.0f - t;
    // The cubic Bezier formula: the curve leaves the earlier key towards its ControlAfter and
    // arrives at this key from its ControlBefore.
    return from.KeyPosition * (s * s * s) + from.ControlAfter * (3.0f * t * s * s) +
           key.ControlBefore * (3.0f * t * t * s) + key.KeyPosition * (t * t * t);
}

void CCutsceneActionMove::PlaceOnPath(float distance, float elapsed)
{
    CBaseObject* actor = ActorCache.GetTarget();
    if (actor == nullptr)
        return;
    // TotalLength comes from Begin. The clamp keeps the actor on the path when the velocity and
    // the length would carry it further than the keys reach.
    distance = std::clamp(distance, 0.0f, TotalLength);
    const float look = Velocity * kLookAheadSeconds;
    const CVector3 point = PositionAtDistance(distance);
    CVector3 rotation;
    actor->GetRotationCopy(rotation);

    CVector3 ahead;
    // Near the end there is no point ahead, so the point behind is mirrored. On a path of 100 with
    // a look of 2, distance 99 uses the point at 97 and projects it forward, which keeps the
    // heading of the last stretch.
    if (distance + look <= TotalLength)
        ahead = PositionAtDistance(distance + look);
    else
        ahead = point + (point - PositionAtDistance(std::max(0.0f, distance - look)));
    const CVector3 way = ahead - point;
    const float wayLength = way.length();
    // The whole rotation is kept here, x and z included. A velocity of 0 also ends here, as the
    // look distance is then 0 and the way has no length.
    if (Rotate_object == 0 || !(wayLength > kShortestWay))
    {
        actor->Teleport3(point, rotation, true);
        return;
    }

    // The present heading, with an upside-down pose (z of 180) read the other way round.
    float heading = rotation.y;
    if (std::lround(rotation.z) == 180)
        heading = 180.0f - heading;
    // Brings the heading into 0 to 360 and then into -180 to 180, the range atan2 gives for the
    // target: 270 becomes -90.
    heading = std::fmod(heading, 360.0f);
    if (heading < 0.0f)
        heading += 360.0f;
    const float current = heading > 180.0f ? heading - 360.0f : heading;

    // The x component comes first, so a heading of 0 looks along +z and 90 along +x.
    const float target = std::atan2(way.x / wayLength, way.z / wayLength) * kRadiansToDegrees;
    // Takes the shorter way round. From 170 to -170 the plain difference is -340, which becomes
    // 20, so the actor turns 20 degrees on instead of 340 back.
    float diff = std::fmod(target - current, 360.0f);
    if (diff < 0.0f)
        diff += 360.0f;
    if (diff > 180.0f)
        diff -= 360.0f;

    // The target is taken at once when Turn_Speed is negative or no time has passed. Begin and
    // Finish pass an elapsed time of 0 for this, so the actor starts and ends facing along the
    // path.
    float yaw = target;
    if (Turn_Speed >= 0.0f && elapsed > 0.0f)
    {
        // The rate falls with the angle left. With Turn_Speed 180, a difference of 90 turns at 90
        // degrees per second; one of 18 would give 18, but the least share raises it to 54. The
        // step is capped at the difference, so the turn does not overshoot.
        const float rate = Turn_Speed * std::max(std::fabs(diff) / 180.0f, kLeastTurnShare);
        const float step = std::min(rate * elapsed, std::fabs(diff));
        yaw = current + std::copysign(step, diff);
    }
    actor->Teleport3(point, CVector3(0.0f, yaw, 0.0f), true);
}

float CCutsceneActionMove::DistanceAt(float elapsed) const
{
    const float a = Accelerate_time;
    const float e = Decelerate_time;
    const float v = Velocity;
    const float length = Length;
    // Velocity rises evenly from 0 over Accelerate_time and falls evenly to 0 over
    // Decelerate_time. With a velocity of 10, a length of 10, 2 seconds of acceleration and 4 of
    // deceleration, the distance is 2.5 after 1 second and 40 after 5. A ramp of zero time is
    // skipped, which also avoids dividing by it.
    if (a > 0.0f && elapsed < a)
        return v * elapsed * elapsed / (2.0f * a);
    const float left = length - elapsed;
    // Counts back from the end: the full distance less what is still to come. In the same example,
    // 8 seconds leave 2, so the distance is 10 * (10 - 3 - 0.5) = 65, and at 10 seconds it is 70.
    if (e > 0.0f && left < e)
        return v * (length - (a + e) * 0.5f - left * left / (2.0f * e));
    return (elapsed - a * 0.5f) * v;
}

void CCutsceneActionMove::RecomputeControlPoints(int32_t first, int32_t count)
{
    const int32_t keyCount = int32_t(Keys.size());
    if (first < 0)
        first = 0;
    // A count of 0 or less means all keys from first on; a larger one is cut at the last key.
    const int32_t end = count <= 0 ? keyCount : std::min(keyCount, first + count);
    for (int32_t i = first; i < end; ++i)
    {
        MoveKey& key = Keys[size_t(i)];
        const CVector3& at = key.KeyPosition;
        // Each control point lies a quarter of the way to the neighbour: keys at 0 and 200 get 50
        // and 150. The outer side of the first and last key has no neighbour and takes the key's
        // own position.
        key.ControlBefore = i > 0 ? at * 0.75f + Keys[size_t(i - 1)].KeyPosition * 0.25f : at;
        key.ControlAfter = i + 1 < keyCount ? at * 0.75f + Keys[size_t(i + 1)].KeyPosition * 0.25f : at;
    }
}

// ---- Playing ----

void CCutsceneActionMove::Begin(bool)
{
    CacheActor(FindActor());
    if (ActorCache.GetTarget() == nullptr)
        return;
    // Must come before the first PlaceOnPath, which clamps to TotalLength and reads the segment
    // lengths.
    TotalLength = ComputeSegmentLengths();
    // The velocity is made to fit the path into the action's time: 200 units in 4 seconds give 50.
    // A length of 0 gives a standing actor instead of a division by zero.
    if (Move == kAutoVelocity)
        Velocity = Length > 0.0f ? TotalLength / Length : 0.0f;
    // Placing the actor and starting its walk may reach its scripts, which may end the
    // cutscene and with it this action.
    const CCutsceneActionAlive alive(*this);
    PlaceOnPath(0.0f, 0.0f);
    if (!alive.Alive() || CachedCharacter() == nullptr)
        return;
    if (IsWalkingType(Move))
        StartWalkAnimation(Move, false);
    if (!alive.Alive())
        return;
    // The animation may have reached the actor's scripts: look again.
    if (CBaseCharacterObject* character = CachedCharacter())
        character->SetFloorMaterial(FloorMaterialByte(FindEnvironmentMaterialName(FloorMaterialName)));
}

void CCutsceneActionMove::Update(float time)
{
    if (ActorCache.GetTarget() == nullptr)
        return;
    // CurrentTime is taken as the time of the previous step, so this depends on the cutscene not
    // having moved it to the new time yet. The difference drives only the turning; the position
    // follows from the time since StartTime. A jump back in time counts as no time passed.
    const float previous = Cutscene != nullptr ? Cutscene->CurrentTime : time;
    PlaceOnPath(DistanceAt(time - StartTime), std::max(time - previous, 0.0f));
}

void CCutsceneActionMove::Finish()
{
    if (ActorCache.GetTarget() == nullptr)
        return;
    const CCutsceneActionAlive alive(*this);
    // This is what DistanceAt gives at the action's end, so the actor reaches its final place
    // however long the last step was. The ramps cost half their time: 10 * (10 - 3) = 70 for the
    // example there.
    PlaceOnPath(Velocity * (Length - (Accelerate_time + Decelerate_time) * 0.5f), 0.0f);
    if (alive.Alive() && CachedCharacter() != nullptr)
        StartWalkAnimation(Move, true);
}

void CCutsceneActionMove::StartWalkAnimation(int32_t moveType, bool stop)
{
    CBaseCharacterObject* character = CachedCharacter();
    if (character == nullptr)
        return;
    // Stopping ignores the movement type and plays the standing kind. Starting a type without a
    // walking animation returns without touching the character.
    int32_t kind = kStandKind;
    if (!stop)
    {
        switch (moveType)
        {
        case kSneak:
            kind = kSneakKind;
            break;
        case kWalk:
            kind = kWalkKind;
            break;
        case kRun:
            kind = kRunKind;
            break;
        default:
            return;
        }
    }
    const CGameTime start = stop ? GameTimeAt(StartTime + Length, 0.0f) : GameTimeAt(StartTime, Length);
    const float blendIn = stop ? -1.0f : Blend_time;
    // Playing the animation may reach scripts that delete the action or the character, so both are
    // tested again before Animate. No member may be read before that test.
    const CCutsceneActionAlive alive(*this);
    character->PlayAnimationKind(CBaseCharacterObject::kLowerBodyMask, kind, ANIM_LOOPED, gNoneNameId, -1,
                                 &start, 0.0f, 1.0f, blendIn, -1.0f);
    if (!stop && alive.Alive() && CachedCharacter() != nullptr)
        character->Animate(false);
}

void CCutsceneActionMove::ResetTarget()
{
    // Only the walking types play an animation, so only they have the character prepared again;
    // for the others just the link is renewed.
    CacheActor(FindActor());
    CBaseCharacterObject* character = CachedCharacter();
    if (character != nullptr && IsWalkingType(Move))
        PrepareActor(*character);
}

// ---- Loading and editing ----

void CCutsceneActionMove::AdoptActorMovement(CBaseObject* actor)
{
    // A missing actor changes nothing, so an action whose character is not in the scene keeps its
    // movement type and values.
    if (actor == nullptr || !IsWalkingType(Move))
        return;
    auto* character =
        (actor->GetType() & TYPE_BASE_CHARACTER) != 0 ? dynamic_cast<CBaseCharacterObject*>(actor) : nullptr;
    if (character == nullptr)
    {
        // The walking types need a character's animations. Any other object moves as Custom and
        // keeps the velocity it had.
        Move = kCustom;
        return;
    }
    // The walking types have fixed speeds, so a velocity typed in the editor is replaced here. The
    // turning rate comes from the character's template, with a separate one for running; without a
    // template it stays as it was.
    Velocity = CharacterSpeed(Move);
    if (const CBaseCharacterTemplate* characterTemplate = character->GetCharacterTemplate())
        Turn_Speed = Move == kRun ? characterTemplate->Run_turn_speed : characterTemplate->Turn_speed;
}

void CCutsceneActionMove::Preload()
{
    CacheActor(FindActor());
    if (ActorCache.GetTarget() == nullptr)
        return;
    AdoptActorMovement(ActorCache.GetTarget());
    // The index is derived from the saved name. UpdateProperties goes the other way and rewrites
    // the name from the index, so after a load this has to run before the first edit or the saved
    // name would be lost.
    Floor_material = FindEnvironmentMaterialName(FloorMaterialName);
}

void CCutsceneActionMove::UpdateProperties()
{
    AdoptActorMovement(FindActor());
    Accelerate_time = std::max(Accelerate_time, 0.0f);
    Decelerate_time = std::max(Decelerate_time, 0.0f);
    // The index is the editor's choice and decides the name. An index without a material empties
    // the name.
    const char* material = gMaterialManager.GetMaterialName(Floor_material);
    CopyActorName(FloorMaterialName, material != nullptr ? material : "");
    CCutsceneAction::UpdateProperties();
}

const char* CCutsceneActionMove::PlaceFromEditor(CCamera* camera)
{
    if (const char* error = CCutsceneMeshAction::PlaceFromEditor(camera))
        return error;
    CacheActor(FindActor());
    CBaseObject* actor = ActorCache.GetTarget();
    if (actor == nullptr)
        return nullptr;
    // Only the first two keys are placed anew. Further keys keep their positions, but the control
    // points of all are recomputed.
    if (Keys.size() < 2)
        Keys.resize(2);
    CVector3 position;
    actor->GetPositionCopy(position);
    Keys[0].KeyPosition = position;
    Keys[1].KeyPosition = position + CVector3(kEditorPathLength, 0.0f, 0.0f);
    RecomputeControlPoints(0, 0);
    return nullptr;
}

const char* CCutsceneActionMove::CheckTargets()
{
    if (const char* error = CCutsceneMeshAction::CheckTargets())
        return error;
    Preload();
    return nullptr;
}

void CCutsceneActionMove::GetBoundingBox(CBoundingBox& box) const
{
    box.Reset();
    // Only the key positions count, not the control points. Without keys the box stays as Reset
    // left it.
    for (const MoveKey& key : Keys)
        box.Expand(key.KeyPosition);
}

void CCutsceneActionMove::SetEditorSelected(uint8_t selected)
{
    CCutsceneAction::SetEditorSelected(selected);
    // The key selection is dropped whether the action is being selected or deselected, so the key
    // commands do not act on a choice made earlier.
    SetAllKeysSelected(0);
}

CCutsceneAction* CCutsceneActionMove::Clone(CCutsceneAction* target) const
{
    target = CCutsceneMeshAction::Clone(target);
    auto* move = dynamic_cast<CCutsceneActionMove*>(target);
    if (move == nullptr)
        return target;
    // The link to the actor and TotalLength are not copied here; Begin sets both before they are
    // used.
    move->Move = Move;
    move->Velocity = Velocity;
    move->Turn_Speed = Turn_Speed;
    move->Rotate_object = Rotate_object;
    move->Blend_time = Blend_time;
    move->Accelerate_time = Accelerate_time;
    move->Decelerate_time = Decelerate_time;
    move->Floor_material = Floor_material;
    std::memcpy(move->FloorMaterialName, FloorMaterialName, sizeof(FloorMaterialName));
    move->Keys = Keys;
    return target;
}

void CCutsceneActionMove::SetAllKeysSelected(uint8_t value)
{
    for (MoveKey& key : Keys)
        key.Selected = key.Marked = value;
}

int32_t CCutsceneActionMove::GetSelectedKey() const
{
    // Gives -1 both for no selected key and for more than one, so the commands that need a single
    // key refuse either case.
    int32_t selected = -1;
    for (size_t i = 0; i < Keys.size(); ++i)
    {
        if (!Keys[i].Selected)
            continue;
        if (selected >= 0)
            return -1;
        selected = int32_t(i);
    }
    return selected;
}

bool CCutsceneActionMove::InsertKeyAfterSelected()
{
    const int32_t selected = GetSelectedKey();
    // SerializeKeys writes no more than kMaxKeys, so the editor stops adding keys at that number.
    if (selected < 0 || int32_t(Keys.size()) >= kMaxKeys)
        return false;
    const size_t at = size_t(selected) + 1;
    Keys.insert(Keys.begin() + std::ptrdiff_t(at), MoveKey{});
    // Taken only after the insertion, which may move the keys in memory and would leave an earlier
    // reference dangling.
    const CVector3& previous = Keys[at - 1].KeyPosition;
    // Between two keys the new one goes to the middle. At the end it repeats the last step: after
    // keys at 0 and 200 it stands at 400. After a lone key it takes the editor's default distance.
    if (at + 1 < Keys.size())
        Keys[at].KeyPosition = (previous + Keys[at + 1].KeyPosition) * 0.5f;
    else if (at >= 2)
        Keys[at].KeyPosition = previous + (previous - Keys[at - 2].KeyPosition);
    else
        Keys[at].KeyPosition = previous + CVector3(kEditorPathLength, 0.0f, 0.0f);
    // Only the new key gets control points; those of its neighbours stay as they are, so curves
    // already shaped there are not reset.
    RecomputeControlPoints(int32_t(at), 1);
    return true;
}

bool CCutsceneActionMove::DeleteSelectedKeys()
{
    if (Keys.size() < 3)
        return false;
    const size_t before = Keys.size();
    // The keys that stay keep their control points. The result is true only when at least one key
    // was erased.
    std::erase_if(Keys, [](const MoveKey& key) { return key.Selected != 0; });
    return Keys.size() != before;
}

bool CCutsceneActionMove::ToggleSelectedKeyInterpolation()
{
    const int32_t selected = GetSelectedKey();
    if (selected < 0)
        return false;
    MoveKey& key = Keys[size_t(selected)];
    // Changes the segment that arrives at the key. Turning to a curve recomputes the key's control
    // points; turning back to a straight line leaves them alone. A key of another kind keeps it.
    if (key.Interpolation == MoveKey::kStraight)
    {
        key.Interpolation = MoveKey::kBezier;
        RecomputeControlPoints(selected, 1);
    }
    else if (key.Interpolation == MoveKey::kBezier)
        key.Interpolation = MoveKey::kStraight;
    return true;
}

// ---- Persistence ----

bool CCutsceneActionMove::SerializeKeys(ChunkSaver& saver)
{
    const bool reading = saver.GetMode() == ChunkSaver::MODE_READ;
    int32_t count = int32_t(std::min(Keys.size(), size_t(kMaxKeys)));
    if (!reading && Keys.size() > size_t(kMaxKeys))
        ConsolePrint(COLOR_RED, "%s: only the first %d of %d path keys are saved.", GetDisplayName(),
                     kMaxKeys, int32_t(Keys.size()));
    saver.Process(ChunkSaver::OP_WHOLE, "MkpN", 4, &count);
    // Tested before a key is added, so a damaged count cannot cause a huge allocation. At 80 bytes
    // a key, 400 bytes left allow no more than 5.
    if (reading && (count < 0 || count > kMaxKeys || count > saver.GetBytesLeft() / kMoveKeyChunkBytes))
    {
        SetSerializeError("Bad key count in a move path");
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        // Two digits keep the tag four characters long.
        char tag[16];
        std::snprintf(tag, sizeof(tag), "Mk%02d", i);
        // Loading overwrites the keys the action already has, two in a new one, and appends those
        // that are lacking.
        if (reading && size_t(i) >= Keys.size())
            Keys.emplace_back();
        MoveKey& key = Keys[size_t(i)];
        saver.BeginChunk(tag);
        if (reading && saver.IsChunkMissing())
        {
            // The chunk is closed even when it is missing, so that each BeginChunk has its
            // EndChunk before the error return.
            saver.EndChunk(tag);
            SetSerializeError("Missing key chunk in a move path");
            return false;
        }
        // Only the points and the interpolation are stored. The lengths are worked out in Begin,
        // and the selection belongs to the editor.
        saver.Process(ChunkSaver::OP_WHOLE, "KpCB", 12, &key.ControlBefore);
        saver.Process(ChunkSaver::OP_WHOLE, "KpCA", 12, &key.ControlAfter);
        saver.Process(ChunkSaver::OP_WHOLE, "KpPs", 12, &key.KeyPosition);
        saver.Process(ChunkSaver::OP_WHOLE, "KpIp", 4, &key.Interpolation);
        saver.EndChunk(tag);
    }
    return true;
}

void CCutsceneActionMove::SanitizeLoadedValues()
{
    if (Move < 0 || Move >= kMoveTypeCount)
    {
        ConsolePrint(COLOR_RED, "Move action of %s: unknown movement type %d, moving as Custom.", ActorName,
                     Move);
        Move = kCustom;
    }
    bool damaged = false;
    auto keepFinite = [&damaged](float& value, float fallback)
    {
        // One value that is no number would spread through the distance and position sums to the
        // actor. The flag gathers all replacements into a single message.
        if (!std::isfinite(value))
        {
            value = fallback;
            damaged = true;
        }
    };
    keepFinite(Velocity, 1.0f);
    // A negative rate makes PlaceOnPath turn the actor at once, so the fallback does without a
    // turning speed.
    keepFinite(Turn_Speed, -1.0f);
    keepFinite(Blend_time, -1.0f);
    keepFinite(Accelerate_time, 0.0f);
    keepFinite(Decelerate_time, 0.0f);
    for (MoveKey& key : Keys)
        for (CVector3* point : {&key.ControlBefore, &key.ControlAfter, &key.KeyPosition})
            if (!IsFiniteVector(*point))
            {
                *point = CVector3(0.0f, 0.0f, 0.0f);
                damaged = true;
            }
    if (damaged)
        ConsolePrint(COLOR_RED, "Move action of %s: values that are no numbers were reset.", ActorName);
}

int32_t CCutsceneActionMove::Serialize(ChunkSaver& saver)
{
    CCutsceneMeshAction::Serialize(saver);
    saver.Process(ChunkSaver::OP_WHOLE, "Mmtp", 4, &Move);
    saver.Process(ChunkSaver::OP_WHOLE, "MVel", 4, &Velocity);
    saver.Process(ChunkSaver::OP_WHOLE, "MTrS", 4, &Turn_Speed);
    saver.Process(ChunkSaver::OP_WHOLE, "MRot", 4, &Rotate_object);
    // A three-letter tag: its fourth byte is the text's terminator.
    saver.Process(ChunkSaver::OP_WHOLE, "Mbl", 4, &Blend_time);
    saver.Process(ChunkSaver::OP_WHOLE, "Macc", 4, &Accelerate_time);
    saver.Process(ChunkSaver::OP_WHOLE, "Mdec", 4, &Decelerate_time);
    // Writing does not fail here; reading fails on a bad count or a missing key chunk. The
    // material name is then left out and -1 returned, but the values read so far are still
    // sanitized.
    const bool keysWhole = SerializeKeys(saver);
    if (keysWhole)
        saver.SerializeString("Mfmn", FloorMaterialName);
    if (saver.GetMode() == ChunkSaver::MODE_READ)
        SanitizeLoadedValues();
    return keysWhole ? 0 : -1;
}

void BuildCutsceneMoveSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionMove);
    using MoveAction = CCutsceneActionMove;
    builder.Of<MoveAction>().String<decltype(MoveAction::ActorName)>(
        "MeshName", PROPERTY_OFFSET(MoveAction, ActorName), PROPERTY_FLAGS_HEADER);
    SCHEMA_ENUM(builder, MoveAction, Move, kMoveTypeNames);
    SCHEMA_FLOAT(builder, MoveAction, Velocity);
    SCHEMA_FLOAT(builder, MoveAction, Accelerate_time);
    SCHEMA_FLOAT(builder, MoveAction, Decelerate_time);
    SCHEMA_FLOAT(builder, MoveAction, Turn_Speed);
    // The materials are known only at run time, so the choice takes its names from the cutscene's
    // list instead of a fixed table.
    SCHEMA_ENUM(builder, MoveAction, Floor_material, nullptr)
        ->SetDynamicNames(&CCutscene::GetMaterialNames());
    SCHEMA_FLAG(builder, MoveAction, Rotate_object);
    SCHEMA_FLOAT(builder, MoveAction, Blend_time);
}
