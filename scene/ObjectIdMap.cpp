// CObjectIdMap: a tree of (id, object) entries; a new entry goes after those with its id.
#include "scene/ObjectIdMap.h"

#include "scene/BaseObject.h"

// Files plain object pointers under the id each has at insertion; removal searches only the range
// of the object's current id, so an object must be removed before its id changes or it is
// destroyed.
void CObjectIdMap::Insert(CBaseObject* object)
{
    if (!object || object->id == -1)
        return;
    m_objects.emplace(object->id, object);
}

void CObjectIdMap::InsertWithChildren(CBaseObject* object)
{
    if (!object)
        return;
    Insert(object);
    for (CBaseObject* child = object->objfirst; child; child = child->next)
        Insert(child);
}

void CObjectIdMap::Remove(CBaseObject* object)
{
    if (!object)
        return;
    auto [at, end] = m_objects.equal_range(object->id);
    while (at != end)
    {
        // No stop at the first match, since Insert accepts the same object twice.
        if (at->second == object)
            at = m_objects.erase(at);
        else
            ++at;
    }
}

void CObjectIdMap::RemoveWithChildren(CBaseObject* object)
{
    if (!object)
        return;
    Remove(object);
    for (CBaseObject* child = object->objfirst; child; child = child->next)
        Remove(child);
}

CBaseObject* CObjectIdMap::Find(int32_t id) const
{
    // With ids 3 and 5 filed, looking for 4 lands on 5, and the id comparison turns that into
    // null.
    const auto at = m_objects.lower_bound(id);
    return at != m_objects.end() && at->first == id ? at->second : nullptr;
}
