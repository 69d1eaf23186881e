// The pair filters a physics engine asks for each pair of touching proxies: whether the pair
// collides, and which contact handlers hear of it. A sensor never collides; it only reports.
#pragma once

#include "scene/CollisionProxy.h"

class CBaseObject;
class CMeshTemplate;

// The model template of an object (null when it has none of that kind).
const CMeshTemplate* MeshTemplateOf(const CBaseObject* object);
// The object's physics doll is in ragdoll use.
bool IsRagdollInUse(const CBaseObject* object);
// The object's character template lets its doll touch other dolls ("Doll_Collides_With_Doll").
bool AllowsDollContact(const CBaseObject* object);
// The Game setting "Doll_Collides_With_Character" (on without the settings).
bool DollsCollideWithCharacters();

// By A's kind: objects, bodies (only against queries and sensors), queries and sensors.
bool DispatchCollisionPairByFirst(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts& contacts);
// A is a scene object.
bool DispatchCollisionPair(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts& contacts);
// A is a character.
bool CollideCharacterPair(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts& contacts);
// An object against a static body.
bool CollideBodyPair(CCollisionProxy* object, CCollisionProxy* body, CCollisionContacts& contacts);
// Two scene objects.
bool CollideObjectPair(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts& contacts);
// Reports the contact to the sensor and answers false.
bool CollideSensorPair(CCollisionProxy* sensor, CCollisionProxy* other, CCollisionContacts& contacts);
// A's owner is a query.
bool CollideQueryPair(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts& contacts);
// B a query or a sensor; false otherwise.
bool CollideQueryOrSensor(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts& contacts);
bool CollideNever(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts& contacts);
bool CollideAlways(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts& contacts);
// Two objects: a doll moving faster than 1e-6 wakes the other's doll. Answers true.
bool WakeTouchedMeshes(CCollisionProxy* a, CCollisionProxy* b, CCollisionContacts& contacts);
