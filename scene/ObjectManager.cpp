// CObjectManager: depth-first walks over the object tree for the persistence queries.
#include "scene/ObjectManager.h"

#include "scene/BaseObject.h"

CObjectManager* gObjectManager = nullptr;

namespace objectmanager
{

// Pre-order walk without recursion, so deep trees cannot exhaust the stack.
template <typename Visit> CBaseObject* FindInTree(CBaseObject* root, Visit visit)
{
    CBaseObject* object = root;
    while (object)
    {
        if (visit(object))
            return object;
        if (object->objfirst)
        {
            object = object->objfirst;
            continue;
        }
        while (object && object != root && !object->next)
            object = object->belongsTo;
        if (!object || object == root)
            break;
        object = object->next;
    }
    return nullptr;
}

} // namespace objectmanager

bool CObjectManager::IsObjectPointerValid(const void* address) const
{
    if (!address)
        return false;
    return objectmanager::FindInTree(rootObject, [address](CBaseObject* object)
                                     { return static_cast<const void*>(object) == address; }) != nullptr;
}

CBaseObject* CObjectManager::FindObjectByID(int32_t id) const
{
    return objectmanager::FindInTree(rootObject, [id](CBaseObject* object) { return object->id == id; });
}
