// The pair filters: which pairs of proxies collide and which contact handlers hear of them.
#include "world/CollisionFilters.h"

#include "core/EngineGlobals.h"
#include "files/GlobalFeel.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/SceneCharacter.h"
#include "scene/BaseObject.h"
#include "scene/PhysicsDoll.h"
#include "world/CollisionBody.h"
#include "world/CollisionQuery.h"

namespace
{

// Decides for a pair of proxies whether they collide, and passes the contact on to characters,
// queries and sensors on the way. The two dispatchers sort a pair by proxy kind and by whether an
// object is a character, then call the filter for that combination. Filters expect their proxies
// in a fixed order, so the dispatchers exchange the two where needed. For queries and characters
// the answer comes from their own handlers; sensors are told of the contact but answer false.
constexpr uint32_t kDollKeepApartA = 0x10;
constexpr uint32_t kDollKeepApartB = 0x20;

bool IsCharacter(const CBaseObject* object)
{
    return object != nullptr && (object->GetType() & TYPE_BASE_CHARACTER) != 0;
}

uint32_t DollFlags(const CBaseObject* object)
{
    return object != nullptr && object->physicsDoll != nullptr ? object->physicsDoll->flags : 0;
}

// The contact seen from the other side.
bool Swapped(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts& contacts,
             bool (*filter)(CCollisionProxy*, CCollisionProxy*, CCollisionContacts&))
{
    // Toggled, not set, so that a contact already seen from the other side returns to its first
    // orientation.
    contacts.swapped = !contacts.swapped;
    return filter(b, a, contacts);
}

bool QueryContact(CCollisionProxy* query, CCollisionProxy* other, const CCollisionContacts& contacts)
{
    CCollisionQuery* owner = query->GetQuery();
    // A query proxy without an owner has no one to ask and collides with nothing.
    return owner != nullptr ? owner->OnContact(other, contacts) : false;
}

} // namespace

const CMeshTemplate* MeshTemplateOf(const CBaseObject* object)
{
    return object != nullptr ? dynamic_cast<const CMeshTemplate*>(object->GetTemplate()) : nullptr;
}

bool IsRagdollInUse(const CBaseObject* object)
{
    return object != nullptr && object->physicsDoll != nullptr && object->physicsDoll->ragdollInUse != 0;
}

bool AllowsDollContact(const CBaseObject* object)
{
    const auto* characterTemplate =
        object != nullptr ? dynamic_cast<const CBaseCharacterTemplate*>(object->GetTemplate()) : nullptr;
    // An object that is missing or has no character template does not allow the contact.
    return characterTemplate != nullptr && characterTemplate->Doll_Collides_With_Doll != 0;
}

bool DollsCollideWithCharacters()
{
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    // Without loaded globals the contact is allowed, as if the setting were on.
    return globals == nullptr || globals->Doll_Collides_With_Character != 0;
}

// The entry for pairs whose first proxy may be of any kind. The order matters for bodies: a body
// in first place answers only queries and sensors, and an object in second place gives false.
bool DispatchCollisionPairByFirst(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts& contacts)
{
    switch (a->GetKind())
    {
    case PROXY_OBJECT:
        return DispatchCollisionPair(a, b, contacts);
    case PROXY_BODY:
        if (b->GetKind() == PROXY_QUERY)
            return QueryContact(b, a, contacts);
        if (b->GetKind() == PROXY_SENSOR)
            return CollideSensorPair(b, a, contacts);
        return false;
    case PROXY_QUERY:
        return QueryContact(a, b, contacts);
    case PROXY_SENSOR:
        return CollideSensorPair(a, b, contacts);
    default:
        return false;
    }
}

// Expects the object proxy first, since the object and body filters called from here read their
// object from it.
bool DispatchCollisionPair(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts& contacts)
{
    // Characters are taken out first, so below this line the first object is known not to be one.
    if (IsCharacter(a->GetObject()))
        return CollideCharacterPair(a, b, contacts);
    switch (b->GetKind())
    {
    case PROXY_OBJECT:
        if (!IsCharacter(b->GetObject()))
            return CollideObjectPair(a, b, contacts);
        // The character has to come first for its filter, so the pair is turned round and the
        // contact is marked as swapped.
        return Swapped(a, b, contacts, &CollideCharacterPair);
    case PROXY_BODY:
        return CollideBodyPair(a, b, contacts);
    case PROXY_QUERY:
        return QueryContact(b, a, contacts);
    case PROXY_SENSOR:
        return CollideSensorPair(b, a, contacts);
    default:
        return false;
    }
}

bool CollideCharacterPair(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts& contacts)
{
    CBaseObject* object = a->GetObject();
    auto* character = dynamic_cast<CSceneCharacter*>(object);
    // While its ragdoll is in use a character is treated like an ordinary object, and its own
    // contact handlers are not called. The same goes for an object with the character type bit
    // that is not a CSceneCharacter.
    const bool ragdoll = IsRagdollInUse(object);
    switch (b->GetKind())
    {
    case PROXY_OBJECT:
        if (ragdoll || character == nullptr)
            return CollideObjectPair(a, b, contacts);
        return character->OnObjectContact(*b, contacts);
    case PROXY_BODY:
        if (ragdoll || character == nullptr)
            return CollideBodyPair(a, b, contacts);
        return character->OnStaticContact(*b, contacts);
    case PROXY_QUERY:
        return QueryContact(b, a, contacts);
    case PROXY_SENSOR:
        return CollideSensorPair(b, a, contacts);
    default:
        return false;
    }
}

// Each test can only refuse, and the pair collides when none does. A null object passes the
// template and doll tests, so then the body's flags alone decide.
bool CollideBodyPair(CCollisionProxy* object, CCollisionProxy* body, CCollisionContacts&)
{
    const CCollisionBody* owner = body->GetBody();
    const CBaseObject* other = object->GetObject();
    if (owner == nullptr)
        return false;
    if ((owner->flags & BODY_NO_OBJECTS) != 0)
        return false;
    const CMeshTemplate* objectTemplate = MeshTemplateOf(other);
    if (objectTemplate != nullptr && objectTemplate->Disable_collision_with_static_geometry != 0)
        return false;
    if (!owner->IsCollidableWith(other))
        return false;
    return (owner->flags & BODY_UNTOUCHABLE) == 0;
}

bool CollideObjectPair(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts&)
{
    const CBaseObject* first = a->GetObject();
    const CBaseObject* second = b->GetObject();
    if (first == nullptr || second == nullptr)
        return false;
    // Concerns two characters of which at least one is a ragdoll. Both templates and the global
    // setting must agree, so a single refusal keeps them apart.
    if (IsCharacter(first) && IsCharacter(second) && (IsRagdollInUse(first) || IsRagdollInUse(second)))
    {
        if (!AllowsDollContact(first) || !AllowsDollContact(second) || !DollsCollideWithCharacters())
            return false;
    }
    const uint32_t firstDoll = DollFlags(first);
    const uint32_t secondDoll = DollFlags(second);
    // The two bits work across the pair: 0x20 on one doll and 0x10 on the other keep them apart,
    // while 0x10 on both, or 0x20 on both, does not.
    if (((firstDoll & kDollKeepApartB) != 0 && (secondDoll & kDollKeepApartA) != 0) ||
        ((secondDoll & kDollKeepApartB) != 0 && (firstDoll & kDollKeepApartA) != 0))
        return false;
    // Parts of one object may touch each other whatever its template says. The doll bits were
    // tested before this, so an object whose doll has both of them (0x30) still does not collide
    // with itself.
    if (first == second)
        return true;
    const CMeshTemplate* firstTemplate = MeshTemplateOf(first);
    const CMeshTemplate* secondTemplate = MeshTemplateOf(second);
    for (const CMeshTemplate* t : {firstTemplate, secondTemplate})
    {
        // One such template on either side is enough to refuse the pair.
        if (t != nullptr && (t->Collision_with_LOS_only != 0 || t->Collision_with_NPC_only != 0))
            return false;
    }
    // This rule compares one side's setting with the other side's mobility, so it needs both
    // templates.
    if (firstTemplate != nullptr && secondTemplate != nullptr)
    {
        if ((firstTemplate->Disable_collision_with_static_geometry != 0 && secondTemplate->IsImmovable()) ||
            (secondTemplate->Disable_collision_with_static_geometry != 0 && firstTemplate->IsImmovable()))
            return false;
    }
    return true;
}

bool CollideSensorPair(CCollisionProxy* sensor, CCollisionProxy* other, CCollisionContacts&)
{
    CCollisionSensor* owner = sensor->GetSensor();
    if (owner == nullptr)
        return false;
    switch (owner->sensorType)
    {
    case 0:
    case 1:
    {
        const CCollisionBody* body = other->GetBody();
        // Only bodies can carry the ignore flag; a contact with anything else is always reported.
        if (body == nullptr || (body->flags & BODY_SENSORS_IGNORE) == 0)
            owner->OnSensorContact(other);
        break;
    }
    case 2:
    case 3:
    {
        CBaseObject* object = other->GetObject();
        // These two types take in objects only when the sensor's own object is a test box.
        if (object == nullptr || owner->object == nullptr || (owner->object->GetType() & TYPE_TEST_BOX) == 0)
            break;
        // Characters, vehicles and items count as entering.
        const bool counts = (object->GetType() & (TYPE_BASE_CHARACTER | TYPE_VEHICLE | TYPE_ITEM)) != 0;
        if (!counts)
            break;
        // Checked last, once the object is known to be of a type that counts.
        if (owner->IsPlayerOnly() && !object->IsPlayerCharacter())
            break;
        owner->TakeIn(object);
        break;
    }
    default:
        break;
    }
    // False in every case: a sensor notes what touches it but never stops it.
    return false;
}

// The query has to be the first proxy; the order is not checked here.
bool CollideQueryPair(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts& contacts)
{
    return QueryContact(a, b, contacts);
}

// Looks only at the second proxy's kind, so a query or sensor in first place is not noticed.
bool CollideQueryOrSensor(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts& contacts)
{
    if (b->GetKind() == PROXY_QUERY)
        return QueryContact(b, a, contacts);
    if (b->GetKind() == PROXY_SENSOR)
        return CollideSensorPair(b, a, contacts);
    return false;
}

bool CollideNever(CCollisionProxy*, CCollisionProxy*, CCollisionContacts&)
{
    return false;
}

bool CollideAlways(CCollisionProxy*, CCollisionProxy*, CCollisionContacts&)
{
    return true;
}

bool WakeTouchedMeshes(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts&)
{
    CBaseObject* first = a->GetObject();
    CBaseObject* second = b->GetObject();
    const auto wake = [](CBaseObject* mover, CBaseObject* touched)
    {
        if (mover == nullptr || mover->physicsDoll == nullptr)
            return;
        auto* mesh = dynamic_cast<CMeshObject*>(touched);
        // The tiny threshold counts a doll with almost no speed as resting, so two meshes at rest
        // do not wake each other.
        if (mesh != nullptr && mover->physicsDoll->GetVelocity().length() > 1e-6f)
            mesh->EnableDoll(true, 0);
    };
    // Run in both directions, since either of the two may be the one that moves.
    wake(first, second);
    wake(second, first);
    return true;
}
