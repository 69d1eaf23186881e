// CCollisionQuery with its contact handler.
#include "world/CollisionQuery.h"

#include "mesh/MeshTemplate.h"
#include "scene/BaseObject.h"
#include "world/CollisionBody.h"
#include "world/CollisionFilters.h"

// Gathers what a tested volume touches, one contact at a time. The proxy made here points back to
// the query, and OnContact sorts each contact by the other proxy's kind, clearing free or setting
// the wall, fence and character marks. OnContact never sets free back to true, so one blocking
// contact decides the pass, and Reset has to come before a query is used again.
CCollisionQuery::CCollisionQuery() : proxy(PROXY_QUERY, this) {}

// mode and capsuleExtra keep their values too, so a caller that reuses a query has to set them
// itself.
void CCollisionQuery::Reset()
{
    flags = 0;
    free = true;
    noCharacter = true;
    touchedFence = false;
    wall = false;
    wallNormal = CVector3(0.0f, 0.0f, 0.0f);
}

bool CCollisionQuery::IsIgnored(const CBaseObject* object) const
{
    for (const CBaseObject* ignored : ignoreList)
    {
        if (ignored == object)
            return true;
    }
    return false;
}

void CCollisionQuery::NoteFence(const CBaseObject* object)
{
    const CMeshTemplate* objectTemplate = MeshTemplateOf(object);
    if (!touchedFence && objectTemplate != nullptr && objectTemplate->Is_Fence != 0)
        touchedFence = true;
}

void CCollisionQuery::AddTouchedPart(int32_t number, uint8_t value)
{
    for (const CTouchedPart& part : touchedParts)
    {
        if (part.number == number)
            return;
    }
    touchedParts.Append(CTouchedPart{number, value});
}

void CCollisionQuery::TestWall(const CCollisionContacts& contacts)
{
    // No normal is looked at here, so wallNormal stays as it was, zero after Reset.
    if ((flags & QUERY_ANY_WALL) != 0)
    {
        wall = true;
        return;
    }
    for (int32_t i = 0; i < contacts.count && contacts.records != nullptr; ++i)
    {
        const CVector3& normal = contacts.records[i].normal;
        // For a unit normal, |y| below 0.2 means a face within about 11.5 degrees of upright: y =
        // 0.1 counts as a wall, a ramp with y = 0.7 does not.
        if (normal.y > -0.2f && normal.y < 0.2f)
        {
            wall = true;
            wallNormal = normal;
        }
    }
}

bool CCollisionQuery::OnContact(CCollisionProxy* other, const CCollisionContacts& contacts)
{
    if (other == nullptr)
        return true;
    switch (other->GetKind())
    {
    case PROXY_OBJECT:
    {
        CBaseObject* object = other->GetObject();
        // An ignored object leaves no trace, not even the character or fence mark.
        if (object == nullptr || IsIgnored(object))
            return true;
        if ((object->GetType() & TYPE_BASE_CHARACTER) != 0)
            noCharacter = false;
        const CMeshTemplate* objectTemplate = MeshTemplateOf(object);
        // An object without a model template is not immovable, so it never blocks.
        if (objectTemplate == nullptr)
            return true;
        // Wall and fence are noted before the exits below, so a fence let through by
        // QUERY_IGNORE_FENCES still sets touchedFence. Once wall is set, later contacts cannot
        // change the normal.
        if (objectTemplate->Is_Wall != 0 && !wall)
            TestWall(contacts);
        NoteFence(object);
        if (objectTemplate->Is_Ladder != 0 && (flags & QUERY_LADDERS_DO_NOT_BLOCK) != 0)
            return true;
        if (objectTemplate->Is_Fence != 0 && (flags & QUERY_IGNORE_FENCES) != 0)
            return true;
        if (objectTemplate->Collision_with_LOS_only != 0)
            return true;
        if (!objectTemplate->IsImmovable())
            return true;
        if (mode == 1 && objectTemplate->Walkable == 4)
            return true;
        free = false;
        return true;
    }
    case PROXY_BODY:
    {
        const CCollisionBody* body = other->GetBody();
        if (body == nullptr)
            return true;
        if (body->kind == BODY_TERRAIN_TILE && (flags & QUERY_IGNORE_TERRAIN_TILES) != 0)
            return true;
        if ((body->flags & BODY_WALKABLE_4) != 0 && ((body->flags & BODY_LOS_ONLY) != 0 || mode == 1))
            return true;
        free = false;
        if ((body->flags & BODY_WALL) != 0 && !wall)
            TestWall(contacts);
        return true;
    }
    case PROXY_OBJECT_PART:
    {
        const CCollisionObjectPart* part = other->GetPart();
        // A touched part is only recorded; it does not block the query.
        if (part != nullptr && part->object != nullptr)
            AddTouchedPart(part->object->GetID(), part->value);
        return true;
    }
    default:
        return true;
    }
}
