// CBaseCharacterObject: the contacts the physics world reports between a character and static
// geometry, scene objects and other characters; the ground they find, the floor material the
// footsteps sound on, and the body the character is carried by.
#include "characters/BaseCharacterObject.h"

#include "files/MaterialList.h"
#include "mesh/MeshTemplate.h"
#include "movement/MovementController.h"
#include "scene/CollisionProxy.h"
#include "scene/ObjectsBindings.h"
#include "scene/PhysicsDoll.h"
#include "scenesound/ObjectSoundStub.h"
#include "world/CollisionBody.h"
#include "world/CollisionFilters.h"

namespace
{

// A contact normal steeper than this (its y above it) is ground to stand on.
constexpr float kGroundNormalY = 0.5f;
// Surfaces that only lines of sight collide with, and path walls switched off, hold no one.
constexpr int32_t kSurfaceRefused = BODY_LOS_ONLY | BODY_PATH_WALL_OFF_1;
// The bits that make a surface the character's contact for the special movement: the wall
// bit and bit 1, each registered on its own.
constexpr int32_t kSurfaceContactBits[] = {BODY_WALL, 0x2};
// A collision body moving slower than this (squared speed) carries no one.
constexpr float kCarrierSpeedSquared = 1e-6f;
constexpr float kCarriedSeconds = 0.25f;
// A template collision type whose floor has no footstep material.
constexpr int32_t kCollisionTypeNoFloorMaterial = 6;

// The sound stub takes a material's group from the material list: the entry it redirects to,
// the material itself without one; -1 for a material outside the list.
int32_t FloorMaterialGroup(int32_t material)
{
    if (material < 0 || material >= gMaterialList.GetCount())
        return -1;
    const int32_t group = gMaterialList.GetParent(material);
    return group >= 0 ? group : material;
}

void StoreFloorMaterial(CBaseObject& character, int32_t material)
{
    if (character.soundStub != nullptr)
        character.soundStub->Material.store(FloorMaterialGroup(material));
}

// Whether a static surface of the body kind gives the footsteps its material: boxes, kind 2
// and terrain tiles.
bool HasFloorMaterial(int32_t bodyKind)
{
    return bodyKind == BODY_BOX || bodyKind == 2 || bodyKind == BODY_TERRAIN_TILE;
}

// The contact normal as the character sees it.
CVector3 ContactNormal(const CCollisionContacts& points, int32_t index)
{
    const CVector3& normal = points.records[index].normal;
    return points.swapped ? -normal : normal;
}

// A character that did not stand comes to stand, and reports its landing.
void Land(CBaseCharacterObject& character)
{
    if ((character.MotionFlags & CBaseCharacterObject::kOnGround) != 0)
        return;
    character.MotionFlags |= CBaseCharacterObject::kOnGround;
    character.OnLanded();
}

// The ground search over the contact points, in order: the first normal that points up
// enough is ground; from there on every following normal is stored as well. Answers the
// index of the ground point, -1 when none was found.
int32_t FindGround(const CCollisionContacts& points, CVector3& groundNormal)
{
    int32_t ground = -1;
    for (int32_t i = 0; i < points.count && points.records != nullptr; ++i)
    {
        const CVector3 normal = ContactNormal(points, i);
        if (ground < 0 && normal.y > kGroundNormalY)
            ground = i;
        if (ground >= 0)
            groundNormal = normal;
    }
    return ground;
}

} // namespace

bool CBaseCharacterObject::OnStaticContact(const CCollisionProxy& other, CCollisionContacts& points)
{
    const CCollisionBody* surface = other.GetBody();
    if (surface == nullptr)
        return true;
    if (!AcceptsContactSurface(surface))
        return false;
    if ((surface->flags & kSurfaceRefused) != 0)
        return false;
    for (const int32_t bit : kSurfaceContactBits)
    {
        if ((surface->flags & bit) != 0)
            SetContactPrimitive(surface);
    }
    const int32_t ground = FindGround(points, GroundNormal);
    if (ground < 0)
        return true;
    if (HasFloorMaterial(surface->GetKind()))
        StoreFloorMaterial(*this, surface->GetMaterialAt(points.records[ground].point));
    Land(*this);
    return true;
}

bool CBaseCharacterObject::OnObjectContact(const CCollisionProxy& other, CCollisionContacts& points)
{
    CBaseObject* object = other.GetObject();
    if (object == nullptr)
        return true;
    const CMeshTemplate* objectTemplate = MeshTemplateOf(object);
    if (objectTemplate != nullptr &&
        (objectTemplate->Collision_with_LOS_only != 0 ||
         (objectTemplate->Collision_with_NPC_only != 0 && IsOnPlayerCharactersList != 0)))
        return false;
    if ((object->GetType() & TYPE_BASE_CHARACTER) != 0)
        return OnCharacterContact(other, points);

    const CVector3 velocity =
        object->physicsDoll != nullptr ? object->physicsDoll->GetVelocity() : CVector3(0.0f, 0.0f, 0.0f);
    if (velocity.length2() > kCarrierSpeedSquared)
    {
        MotionFlags &= static_cast<uint8_t>(~kStopped);
        // The controllers' shared body state keeps the character carried a little longer,
        // over the frames the contact is not reported.
        if (CurrentMovementController != nullptr)
            gMovementPhysicsState.StartContactTimer(kCarriedSeconds);
        CarrierVelocity = velocity;
        points.carrying = true;
        points.carrierVelocity = points.swapped ? -velocity : velocity;
    }
    else
    {
        CarrierVelocity = CVector3(0.0f, 0.0f, 0.0f);
    }

    const int32_t ground = FindGround(points, GroundNormal);
    if (objectTemplate != nullptr)
    {
        if ((objectTemplate->Is_Wall != 0 && ground < 0) || objectTemplate->Is_Fence != 0 ||
            objectTemplate->Is_Ladder != 0)
            SetContactObject(object);
        if (ground >= 0 && objectTemplate->Collision_Type != kCollisionTypeNoFloorMaterial)
            StoreFloorMaterial(*this, objectTemplate->DC_material);
    }
    if (ground >= 0)
        Land(*this);
    return true;
}

void CBaseCharacterObject::SetFloorMaterial(uint8_t material)
{
    StoreFloorMaterial(*this, material == 255 ? -1 : material);
}

void CBaseCharacterObject::SetOnGround(bool onGround)
{
    // The fence controller keeps the character off the ground while it climbs.
    if (TestMovementCtrl(MM_FENCE))
        return;
    if (onGround)
        Land(*this);
}

bool CBaseCharacterObject::OnCharacterContact(const CCollisionProxy& other, CCollisionContacts& points)
{
    (void)points;
    const auto* character = dynamic_cast<const CBaseCharacterObject*>(other.GetObject());
    if (character == nullptr || !IsRagdollInUse(character))
        return true;
    return AllowsDollContact(character) && DollsCollideWithCharacters() && character->DollContactAllowed != 0;
}
