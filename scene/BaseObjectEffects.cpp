// CBaseObject: what an object does with the world around it: its special effects, hits
// and explosion waves as script events, noise that characters hear, script calls for the
// characters near it, the neutral physics hooks, its mount target, its object sets and
// the clean-up that runs when it is deleted.
#include "core/AsciiCase.h"
#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "core/NamePool.h"
#include "effects/EffectElement.h"
#include "effects/SpecialEffect.h"
#include "mesh/MeshObject.h"
#include "mesh/PhysicsDoll.h"
#include "scene/BaseObject.h"
#include "scene/GameRunHost.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetManager.h"
#include "scene/SceneCharacter.h"
#include "script/LuaSystem.h"
#include "world/PreciseHit.h"
#include "world/SceneWorld.h"
#include "world/TestBoxObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace BaseObjectEffects
{
// Cell indices run from 0 to this one, on both axes.
constexpr int32_t kLastGridIndex = CTerrain::kTilesPerSide - 1;

// Characters remembered across script calls that may delete them: once held, each sits
// behind a link that clears itself when its character dies.
class HeldCharacters
{
public:
    // The pointer is kept bare until Hold, so nothing that may delete a character can run between
    // the two.
    void Add(CBaseObject* character, float value) { m_found.push_back({character, value}); }
    // Call once, before the first script runs.
    void Hold()
    {
        // The links go in with the same order as the entries, so one index serves both lists.
        m_links.Reserve(m_found.size());
        for (const Found& found : m_found)
            m_links.Add(found.character);
    }
    // Deleted characters still count, which keeps the indices steady while scripts run.
    size_t Size() const { return m_found.size(); }
    // Null once the character was deleted.
    CBaseObject* Get(size_t i) const { return m_links.Get(i); }
    // Remains readable after the character is gone.
    float Value(size_t i) const { return m_found[i].value; }

private:
    struct Found
    {
        CBaseObject* character;
        float value;
    };
    std::vector<Found> m_found;
    CObjectSnapshot m_links;
};

// Coordinates off the grid fall on its border cells. With cells of 4 units, 10 gives index 2 and
// -3 gives 0.
int32_t GridIndex(float coordinate, float cellSize)
{
    const float cell = coordinate / cellSize;
    // Written as a negation so that a value that is not a number ends at 0 too.
    if (!(cell > 0.0f))
        return 0;
    // Compared as a float before the conversion, because a huge coordinate would not fit the
    // integer.
    if (cell >= static_cast<float>(kLastGridIndex))
        return kLastGridIndex;
    return static_cast<int32_t>(cell);
}

Matrix HitMatrixOr(CBaseObject& object, bool second)
{
    const CPreciseHit* hit = gCurrentPreciseHit;
    if (hit && HoldsHitMatrices(*hit))
        return second ? hit->HitNormalMatrix : hit->HitMatrix;
    CVector3 centre;
    object.GetGlobalCenter(centre);
    // Without a usable hit both matrices are the same: no rotation, placed at the object's centre.
    // The second flag matters only when the current hit holds its matrices.
    Matrix result = Matrix::IDENTITY;
    result.m[3][0] = centre.x;
    result.m[3][1] = centre.y;
    result.m[3][2] = centre.z;
    return result;
}

} // namespace BaseObjectEffects

// --- Special effects -------------------------------------------------------------------------

void CBaseObject::StartSpecialEffect(const char* effectName, float value, const sPreciseHitWrp* hit,
                                     bool onlyWhenVisible, bool useCurrentHit, const Matrix* matrix)
{
    // Without an object manager nothing can be on the visible list, so such an effect is not
    // started.
    if (onlyWhenVisible && (gObjectManager == nullptr || !gObjectManager->IsOnVisibleList(this)))
        return;
    // Declared outside the branches because chosen may point to it until the effect has been
    // started.
    sPreciseHitWrp placed;
    const sPreciseHitWrp* chosen = hit;
    // The caller's own hit wins. Otherwise the current hit is copied, as it is or with its
    // HitMatrix replaced by the given matrix. The matrix is therefore ignored when a hit is
    // passed, when useCurrentHit is set, or when there is no current hit.
    if (chosen == nullptr && gCurrentPreciseHit != nullptr)
    {
        if (useCurrentHit)
        {
            placed = *gCurrentPreciseHit;
            chosen = &placed;
        }
        else if (matrix)
        {
            placed = *gCurrentPreciseHit;
            placed.HitMatrix = *matrix;
            chosen = &placed;
        }
    }
    PlayNewSpecialEffect(
        [&](CSpecialEffect& effect)
        {
            const CGameTime now = gGlobalTimer.GetGameTime();
            // Both times are set before the start, from one reading of the clock, so they are
            // equal when StartOnObject begins.
            effect.EffectStartTime = now;
            effect.EffectEndTime = now;
            effect.StartOnObject(this, effectName, kEffectEndless, value, chosen);
        });
}

void CBaseObject::StopSpecialEffects()
{
    if (gObjectManager == nullptr)
        return;
    for (CSpecialEffect* effect = gObjectManager->SpecialEffects_first; effect;)
    {
        // The next link is read first, in case stopping takes the effect off the list.
        CSpecialEffect* next = effect->SpecialEffects_next;
        if (effect->GetSource() == this)
            effect->StopAllElements();
        effect = next;
    }
}

void CBaseObject::SendEventToSpecialEffects(const char* eventName)
{
    if (eventName == nullptr || gObjectManager == nullptr)
        return;
    // Elements enter their end events in capitals: an event matches whatever its case.
    std::string upper(eventName);
    for (char& c : upper)
        c = AsciiToUpper(c);
    // The name is turned into its id once, before the walk, and the same id goes to each effect of
    // this object.
    const int32_t eventId = gNamePool.AddName(upper.c_str());
    if (gReportSpecialEffectEvents)
        ConsolePrint(COLOR_GREEN, "[SPECIAL_EFFECTS] << %s (%.2f) (c)", eventName,
                     gGlobalTimer.GetGameTime().tonumber());
    for (CSpecialEffect* effect = gObjectManager->SpecialEffects_first; effect;)
    {
        CSpecialEffect* next = effect->SpecialEffects_next;
        if (effect->GetSource() == this)
            effect->SendEvent(eventId);
        effect = next;
    }
}

Matrix CBaseObject::GetCurrentHitMatrix()
{
    return BaseObjectEffects::HitMatrixOr(*this, false);
}

Matrix CBaseObject::GetCurrentHitTMatrix()
{
    // The matrix of the hit's normal; without a usable hit it equals GetCurrentHitMatrix.
    return BaseObjectEffects::HitMatrixOr(*this, true);
}

// --- Hits ------------------------------------------------------------------------------------

void CBaseObject::OnHit(void* hit, CBaseObject* attacker, CBaseObject* weapon, int32_t, bool flag)
{
    if (gObjectManager)
        gObjectManager->hitThisFrame = 1;
    // Damage comes from the weapon and is 0 without one. It is read before any script runs because
    // it is needed again for the second event, when the weapon may be gone.
    const float damage = weapon != nullptr ? weapon->GetDamage() : 0.0f;
    const CPreciseHit* record = static_cast<const CPreciseHit*>(hit);
    // Copied out for the same reason; a hit without a record reports code 0.
    const double code = record ? record->code : 0;
    const double flagValue = flag ? 1.0 : 0.0;

    // "OnHit" may delete this object or the attacker (a barrel deleting itself is the
    // common case). Only a living attacker is told; a hit object that is gone reaches it as
    // nil, as a missing attacker reaches "OnHit".
    CObjectPointer self;
    self.Attach(this);
    CObjectPointer attackerLink;
    attackerLink.Attach(attacker);

    // The order pushed here is the order in which the handler receives its arguments: attacker,
    // damage, code, flag and, only if there is one, the weapon.
    gLua.PushObject(attacker);
    gLua.PushNumber(damage);
    gLua.PushNumber(code);
    gLua.PushNumber(flagValue);
    int32_t count = 4;
    if (weapon)
    {
        gLua.PushObject(weapon);
        ++count;
    }
    // From here on this object may no longer exist, so the rest of the method uses only locals and
    // the two links.
    gLua.CallObjectWithArgs(count, this, "OnHit");

    // The target is read before the link is detached, since a detached link no longer leads to it.
    CBaseObject* stillThere = attackerLink.GetTarget();
    attackerLink.Detach();
    if (stillThere == nullptr)
        return;
    // The attacker gets the same numbers with the hit object in front; the weapon is not passed
    // on.
    gLua.PushObject(self.GetTarget());
    gLua.PushNumber(damage);
    gLua.PushNumber(code);
    gLua.PushNumber(flagValue);
    gLua.CallObjectWithArgs(4, stillThere, "OnHitObject");
}

void CBaseObject::OnHitByWave(float first, float second, const CVector3&, CBaseObject* source)
{
    if (gObjectManager)
        gObjectManager->hitThisFrame = 1;
    // The handler gets two numbers, and the source as a third argument only when there is one. The
    // position is not handed on. Nothing touches the object after the call, so no link is needed
    // here.
    gLua.PushNumber(first);
    gLua.PushNumber(second);
    int32_t count = 2;
    if (source)
    {
        gLua.PushObject(source);
        ++count;
    }
    gLua.CallObjectWithArgs(count, this, "OnHitByWave");
}

void CBaseObject::OnAttackRollMiss(CBaseObject* object)
{
    if (object)
        gLua.PlayWithObject(this, "OnAttackRollMiss", object);
    else
        gLua.Play(this, "OnAttackRollMiss");
}

// --- Noise and characters in range -----------------------------------------------------------

void CBaseObject::GenerateNoise(int32_t kind, float radius, bool nearestOnly)
{
    // The noise starts at the point that others aim their line of sight at.
    CVector3 point;
    GetLOSEnd(point);
    GenerateNoise(kind, point, radius, nearestOnly);
}

void CBaseObject::GenerateNoise(int32_t kind, const CVector3& position, float radius, bool nearestOnly)
{
    // Refuses zero, negative and not-a-number radii, which also keeps the division by the squared
    // radius below valid.
    if (!(radius > 0.0f))
        return;
    // The point may belong to this object, which the script below may move.
    const CVector3 point = position;
    CObjectPointer self;
    self.Attach(this);
    // The event runs even when nobody is near. It comes before the character list is read, so
    // characters it creates or deletes are accounted for.
    gLua.PlayWithNumber(this, "OnGenerateNoise", static_cast<float>(kind));
    if (gObjectManager == nullptr)
        return;

    const float radius2 = radius * radius;
    BaseObjectEffects::HeldCharacters heard;
    size_t loudest = 0;
    float loudestWeight = -1.0f;
    for (CSceneCharacter* character = gObjectManager->Characters_first; character;
         character = character->Characters_next)
    {
        // Only the address of this object is compared, as the script just run may have deleted it.
        // The comparison relies on the base object lying at the start of the character.
        if (character == static_cast<const void*>(this) ||
            gObjectManager->IsOnPlayerCharactersList(character) || character->IsDead() || character->IsDeaf())
            continue;
        const float dx = character->renderMatrix.m[3][0] - point.x;
        const float dy = character->renderMatrix.m[3][1] - point.y;
        const float dz = character->renderMatrix.m[3][2] - point.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (!(d2 < radius2))
            continue;
        // The weight is 1 at the source and falls with the square of the distance: with radius 10,
        // a listener at distance 5 gets 1 - 25/100 = 0.75.
        const float weight = 1.0f - d2 / radius2;
        // The starting weight of -1 lets the first listener in, and of equals the first found
        // stays the loudest.
        if (weight > loudestWeight)
        {
            loudestWeight = weight;
            loudest = heard.Size();
        }
        heard.Add(character, weight);
    }
    if (heard.Size() == 0)
        return;

    // Each reaction may run scripts that delete characters or this object.
    heard.Hold();
    for (size_t i = 0; i < heard.Size(); ++i)
    {
        // With nearestOnly a single character reacts; otherwise all react, and the last argument
        // tells the loudest one apart.
        if (nearestOnly && i != loudest)
            continue;
        auto* character = static_cast<CSceneCharacter*>(heard.Get(i));
        if (character == nullptr)
            continue;
        // The source is looked up anew for each listener, so those after its deletion get null.
        character->HearNoise(kind, point, radius, heard.Value(i), self.GetTarget(), i == loudest);
    }
}

void CBaseObject::RunScriptForEachCharacterInRange(const char* functionName, float range,
                                                   bool needLineOfSight, float heightOffset)
{
    if (functionName == nullptr || functionName[0] == '\0' || !(range > 0.0f) || gObjectManager == nullptr)
        return;
    CVector3 centre;
    GetGlobalCenter(centre);
    // The raised point serves both the distance and the line of sight.
    centre.y += heightOffset;

    CTerrain& terrain = SceneTerrain();
    // The world grid files objects by tile squares.
    const float cellSize = terrain.GetTileSize();
    // The square of cells around the range is only a first choice; the exact distance is tested
    // below. With cells of 10 units, a centre at 25 and a range of 10 give columns 1 to 3.
    const int32_t firstColumn = BaseObjectEffects::GridIndex((centre.x - range), cellSize);
    const int32_t lastColumn = BaseObjectEffects::GridIndex((centre.x + range), cellSize);
    const int32_t firstRow = BaseObjectEffects::GridIndex((centre.z - range), cellSize);
    const int32_t lastRow = BaseObjectEffects::GridIndex((centre.z + range), cellSize);

    BaseObjectEffects::HeldCharacters found;
    // Remembers what this walk put on the temporary list, so that exactly those objects are taken
    // off again. A character already on the list beforehand is passed over.
    std::vector<CBaseObject*> marked;
    for (int32_t row = firstRow; row <= lastRow; ++row)
    {
        for (int32_t column = firstColumn; column <= lastColumn; ++column)
        {
            CTerrainGridCell* cell = terrain.FindGridCell(column, row);
            if (cell == nullptr)
                continue;
            for (int32_t i = 0; i < cell->objects.GetCount(); ++i)
            {
                CBaseObject* object = cell->objects[i];
                if (object == nullptr || object == this || (object->GetType() & TYPE_BASE_CHARACTER) == 0 ||
                    gObjectManager->IsOnTemporaryList(object))
                    continue;
                // A character spanning several cells is seen once.
                gObjectManager->AddToTemporaryList(object);
                // Marked before the distance test, so a character found too far away is not
                // measured again in the next cell.
                marked.push_back(object);
                CVector3 end;
                object->GetLOSEnd(end);
                const float dx = end.x - centre.x;
                const float dy = end.y - centre.y;
                const float dz = end.z - centre.z;
                const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
                // The distance goes to the character's line of sight point, not its origin. The
                // line of sight is tested only for those within range.
                if (distance < range &&
                    (!needLineOfSight || SceneFreeSpaceMap().IsLOS(centre, end, 0, this, object)))
                    found.Add(object, distance);
            }
        }
    }
    // The marks must be gone before the first script runs: a script may delete a marked character,
    // or call this method again, which would skip everyone still marked.
    for (CBaseObject* object : marked)
        gObjectManager->RemoveFromTemporaryList(object);

    // The called scripts may delete characters still to come, or this object.
    found.Hold();
    CObjectPointer self;
    self.Attach(this);
    for (size_t i = 0; i < found.Size(); ++i)
    {
        CBaseObject* character = found.Get(i);
        if (character == nullptr)
            continue;
        // The function is called on this object, so once it is gone there is nothing left to call.
        if (self.GetTarget() == nullptr)
            break;
        gLua.PushObject(character);
        gLua.PushNumber(found.Value(i));
        gLua.CallObjectWithArgs(2, this, functionName);
    }
}

void CBaseObject::GenerateExplosionWave(float, float, float, float, bool, float, const char*)
{
    // Only the box is taken; no wave is made without a physics world.
    CBoundingBox box;
    GetMyBoundingBox(box);
}

void CBaseObject::GenerateExplosionWaveAtPoint(const CVector3&, float, float, float, float, bool, float,
                                               const char*)
{
}

// --- Physics hooks ---------------------------------------------------------------------------

void CBaseObject::ReleasePhysics()
{
    if (physicsDoll == nullptr)
        return;
    // The grid keeps no body lists here, so freeing the body is all that is left.
    delete physicsDoll;
    // Cleared so that the queries below fall back to their answers for an object without a body,
    // and a second release does nothing.
    physicsDoll = nullptr;
}

bool CBaseObject::IsPhysicsActive() const
{
    return physicsDoll != nullptr && physicsDoll->IsActive();
}

bool CBaseObject::HasMainPhysicsBody() const
{
    // A fixed answer: physicsDoll is not consulted, so an object with a body gets it too.
    return false;
}

bool CBaseObject::PhysicsShouldBeEnabled() const
{
    return false;
}

bool CBaseObject::HasPhysicsMotor(const char*) const
{
    return false;
}

bool CBaseObject::IsLUAPhysicsUpdateCallbackEnabled() const
{
    return false;
}

int32_t CBaseObject::GetActivePhysicsBodiesCount() const
{
    return physicsDoll ? physicsDoll->GetActiveBodiesCount() : 0;
}

bool CBaseObject::IsPhysicsDynamicsEnabled() const
{
    // Having a doll is enough here, while IsPhysicsActive also asks whether it is active.
    return physicsDoll != nullptr;
}

float CBaseObject::GetPhysicsMotorPosition(const char*) const
{
    // The motor name is ignored. FLT_MAX tells the caller there is no motor, as 0 would be a valid
    // position.
    if (physicsDoll && physicsDoll->motorFlag != 0)
        return 0.0f;
    return FLT_MAX;
}

CVector3 CBaseObject::GetPhysicsVelocityVector() const
{
    return CVector3(0.0f, 0.0f, 0.0f);
}

CVector3 CBaseObject::GetPhysicsAngularVelocityVector() const
{
    return CVector3(0.0f, 0.0f, 0.0f);
}

void CBaseObject::LoadPhysicsVelocityVector(CVector3& velocity) const
{
    velocity = CVector3(0.0f, 0.0f, 0.0f) * 10.0f;
}

void CBaseObject::LoadPhysicsAngularVelocityVector(CVector3& velocity) const
{
    velocity = CVector3(0.0f, 0.0f, 0.0f);
}

// Unlike the velocity loaders above, the two acceleration loaders leave the caller's vector as it
// was.
void CBaseObject::LoadPhysicsLinearAccelerationVector(CVector3&) const {}

void CBaseObject::LoadPhysicsAngularAccelerationVector(CVector3&) const {}

// Nothing changes on the object itself; the call is only handed down the subtree, and the
// children's answers are dropped.
bool CBaseObject::SetPhysicsGhostMode(bool mode, bool downTree)
{
    if (downTree)
    {
        for (CBaseObject* child = objfirst; child; child = child->next)
            child->SetPhysicsGhostMode(mode, true);
    }
    return false;
}

void CBaseObject::PhysicsEnableDynamics(bool enable, bool downTree)
{
    // Without downTree the call has no effect at all.
    if (!downTree)
        return;
    for (CBaseObject* child = objfirst; child; child = child->next)
        child->PhysicsEnableDynamics(enable, true);
}

void CBaseObject::SetPhysicsIgnoreFlags(uint32_t flags)
{
    // Adds to the flags already set. Without a doll the request is not remembered, so it must come
    // after the doll exists.
    if (physicsDoll)
        physicsDoll->ignoreFlags |= flags;
}

void CBaseObject::UnsetPhysicsIgnoreFlags(uint32_t flags)
{
    // Clears only the given bits: flags 7 without 2 leave 5.
    if (physicsDoll)
        physicsDoll->ignoreFlags &= ~flags;
}

uint32_t CBaseObject::GetPhysicsIgnoreFlags() const
{
    return physicsDoll ? physicsDoll->ignoreFlags : 0;
}

// From here to the end of the group the calls are accepted and do nothing, so callers need no
// check of their own.
void CBaseObject::SetOffscreenFreezing(bool) {}
void CBaseObject::SetPhysicsVelocityVector(const CVector3&, bool) {}
void CBaseObject::SetPhysicsSlideVector(const CVector3&) {}
void CBaseObject::SetPhysicsAngularVelocityVector(const CVector3&) {}
void CBaseObject::AddPhysicsForceVector(const CVector3&) {}
void CBaseObject::AddPhysicsTorqueVector(const CVector3&) {}
void CBaseObject::ApplyImpulse(const sPreciseHitWrp*, float) {}
void CBaseObject::ApplyImpulseAtDollElement(const char*, const CVector3&) {}
void CBaseObject::ApplyImpulseToDollElements(float, const CVector3&, float, float) {}
void CBaseObject::ApplyRandomImpulse(float, const CVector3&, float, float) {}
void CBaseObject::SetPhysicsMotorPosition(const char*, float, bool, float, float, float) {}
void CBaseObject::BrakeJoint(const char*) {}
void CBaseObject::TeleportDollToBigRoot() {}
void CBaseObject::MoveDollBody(const char*, const CVector3&, float) {}
void CBaseObject::SetBodyParams(const char*, float, float, const char*) {}
void CBaseObject::PhysicsSetupInitialPosition(const char*, float) {}
void CBaseObject::SetKinematicMode(bool, bool) {}
void CBaseObject::SteerIntoDirection(const CVector3&, float, bool) {}
void CBaseObject::SteerIntoDirection(float, float, float, float, bool) {}
void CBaseObject::EnableLUAPhysicsUpdateCallback(bool) {}

// --- Mounting --------------------------------------------------------------------------------

bool CBaseObject::SetMountTarget(CMeshObject* target)
{
    // The old target calls ClearMountTarget while it lets go, which empties mountTarget; the new
    // one must therefore be stored afterwards. A null target simply unmounts.
    if (mountTarget)
        mountTarget->UnmountFromHierarchy(this, -1);
    mountTarget = target;
    return true;
}

void CBaseObject::ClearMountTarget(CMeshObject* target)
{
    // The target calls this itself while it takes the object off its table.
    if (mountTarget && mountTarget != target)
        mountTarget->UnmountFromHierarchy(this, -1);
    // Also reached when the target itself is calling: the field is then emptied without asking it
    // to unmount a second time.
    mountTarget = nullptr;
}

// --- Object sets -----------------------------------------------------------------------------

int32_t CBaseObject::GetObjectSetsCount() const
{
    // An object in no set may have no list at all; that counts as zero.
    return objectSets ? objectSets->GetSetCount() : 0;
}

CObjectSet* CBaseObject::GetObjectSet(int32_t index) const
{
    return objectSets ? objectSets->GetSet(index) : nullptr;
}

int32_t CBaseObject::GetObjectSetSize(int32_t index) const
{
    const CObjectSet* set = GetObjectSet(index);
    // A missing set has size 0, so a loop over its members simply does not run.
    return set ? set->GetMemberCount() : 0;
}

CBaseObject* CBaseObject::GetObjectSetElement(int32_t index, int32_t element) const
{
    const CObjectSet* set = GetObjectSet(index);
    return set ? set->GetMember(element) : nullptr;
}

void CBaseObject::CloneObjectSetsTo(CBaseObject* object)
{
    if (object == nullptr || objectSets == nullptr || objectSets->manager == nullptr)
        return;
    // The list is copied first: joining may change this object's sets (a type may delete one).
    const CDynArray<CObjectSet*> sets = objectSets->sets;
    // Taken before the loop as well, since joining may change the list object it is read from.
    CObjectSetManager* manager = objectSets->manager;
    for (CObjectSet* set : sets)
    {
        // A set deleted by an earlier joining is no longer known to the manager. It is looked up
        // by its pointer first and left alone if missing.
        if (manager->IndexOfSet(set) >= 0)
            manager->AddObjectToSet(set, object, false);
    }
}

// --- Deletion clean-up -----------------------------------------------------------------------

void CBaseObject::OnDelete()
{
    // The handler may delete the object; the clean-up below is then the deletion's.
    CObjectPointer self;
    self.Attach(this);
    gLua.Play(this, "OnDelete");
    // If the handler deleted the object, its members must not be touched again.
    if (self.GetTarget() == nullptr)
        return;
    // The player control forgets the object wherever it points to it (the driven vehicle,
    // the camera's objects, the targetter's).
    gamerun::OnObjectDeleted(this);
    if (gObjectManager)
    {
        for (CSceneCharacter* character = gObjectManager->Characters_first; character;)
        {
            // Read before the call, so the walk goes on even if the character leaves the list
            // meanwhile.
            CSceneCharacter* next = character->Characters_next;
            // An object that is itself a character is not told of its own deletion.
            if (character != static_cast<const void*>(this))
                character->OnObjectDeleted(this);
            character = next;
        }
        // "OnExit" handlers may delete boxes: walk a snapshot of the list. Boxes off the
        // list (sector and disabled boxes) drop the object through its cleared reference.
        CObjectSnapshot boxes;
        // Nothing runs scripts while the snapshot is filled, so the list can be walked directly
        // here.
        for (CTestBoxObject* box = gObjectManager->TestBoxes_first; box; box = box->TestBoxes_next)
            boxes.Add(box);
        boxes.ForEach([this](CBaseObject* box)
                      { static_cast<CTestBoxObject*>(box)->RemoveObjectInside(this); });
    }
    ReleaseRenderData();
    if (gObjectManager)
    {
        for (CCombatEffect* effect = gObjectManager->CombatEffects_first; effect;
             effect = effect->CombatEffects_next)
        {
            if (!effect->IsAssociatedWith(this))
                continue;
            ConsolePrint(COLOR_WHITE, "CCombatEffect - Dropping associations with: %s\n", Name);
            // The next link is read after this call, so dropping an association must leave the
            // effect on its list. The special effects below follow the same rule.
            effect->DropAssociation(this);
        }
        for (CSpecialEffect* effect = gObjectManager->SpecialEffects_first; effect;
             effect = effect->SpecialEffects_next)
        {
            if (!effect->IsAssociatedWith(this))
                continue;
            ConsolePrint(COLOR_WHITE, "CSpecialEffect - Dropping associations with: %s\n", Name);
            effect->DropAssociation(this);
        }
    }
    // Done last, so that timer calls the handlers above may have added for this object are covered
    // too.
    DeleteTimerCalls(nullptr);
}
