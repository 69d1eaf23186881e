// CCollisionQuery: the record with which characters, movement controllers and the tool side
// ask whether a volume is free. It carries the objects to ignore and collects what a
// contact pass reports: blocked or free, a character touched, a fence touched, a wall and
// its normal, and the numbers of the object parts touched.
#pragma once

#include "core/DynArray.h"
#include "core/Vector.h"
#include "scene/CollisionProxy.h"

#include <cstdint>

class CBaseObject;

// Query option bits.
constexpr int32_t QUERY_LADDERS_DO_NOT_BLOCK = 0x40;
constexpr int32_t QUERY_IGNORE_TERRAIN_TILES = 0x80;
constexpr int32_t QUERY_IGNORE_FENCES = 0x100;
constexpr int32_t QUERY_ANY_WALL = 0x800;

// A number of a touched object part and the part's byte.
struct CTouchedPart
{
    int32_t number = 0;
    uint8_t value = 0;
};

class CCollisionQuery
{
public:
    CCollisionQuery();
    ~CCollisionQuery() = default;
    CCollisionQuery(const CCollisionQuery&) = delete;
    CCollisionQuery& operator=(const CCollisionQuery&) = delete;

    // Options 0, free and no character, no fence, no wall, zero normal; the ignore list and
    // the touched parts stay as they are.
    void Reset();
    // Appends even an object already listed.
    void AddIgnoredObject(CBaseObject* object) { ignoreList.Append(object); }
    void ClearIgnoreList() { ignoreList.Truncate(0); }
    bool IsIgnored(const CBaseObject* object) const;

    // The contact handler: what touching the other proxy means for the query. Always true.
    bool OnContact(CCollisionProxy* other, const CCollisionContacts& contacts);
    // Sets touched fence when the object's template is a fence.
    void NoteFence(const CBaseObject* object);
    // Appends the pair unless the number is already listed.
    void AddTouchedPart(int32_t number, uint8_t value);

    CDynArray<CTouchedPart> touchedParts;
    int32_t flags = 0;
    bool free = true;
    bool noCharacter = true;
    // 1 lets bodies with flag 0x1000 pass (the AI-map generator uses it).
    uint8_t mode = 0;
    CDynArray<CBaseObject*> ignoreList;
    bool touchedFence = false;
    bool wall = false;
    CVector3 wallNormal{0.0f, 0.0f, 0.0f};
    // The extra value of the last capsule test asked with the query (CPhysicsWorld::TestCapsule).
    float capsuleExtra = 0.0f;
    CCollisionProxy proxy;

private:
    // The wall rule shared by objects and bodies: with QUERY_ANY_WALL a wall is taken as
    // found, else the last contact whose normal is near horizontal (|y| < 0.2) gives it.
    void TestWall(const CCollisionContacts& contacts);
};
