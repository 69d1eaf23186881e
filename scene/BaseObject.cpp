// CBaseObject: what an object does when it dies for the links that point at it, and its
// scale.
#include "scene/BaseObject.h"

#include "files/ChunkSaver.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "script/LuaSystem.h"

CBaseObject::~CBaseObject()
{
    CObjectLink* link = linkTail;
    linkTail = nullptr;
    while (link)
    {
        CObjectLink* previous = link->prev;
        link->prev = nullptr;
        link->next = nullptr;
        link->OnTargetDeleted();
        link = previous;
    }
    // Scripts may still hold the object; they must not reach freed memory through it.
    gLua.RemoveMate(this, GetScriptClassName());
}

const char* CBaseObject::GetScriptClassName() const
{
    return LUA_class.empty() ? "CBaseObject" : LUA_class.c_str();
}

void CBaseObject::SetScale(const CVector3& scale)
{
    // Exact comparison: any change, however small, moves the object.
    if (scale.x == Scale.x && scale.y == Scale.y && scale.z == Scale.z)
        return;
    Scale = Vector(scale, 1.0f);
    UpdateLocation(1, 1);
}

CVector3 CBaseObject::GetScale() const
{
    return CVector3(Scale.x, Scale.y, Scale.z);
}

void CBaseObject::ChangeParent(CBaseObject* newParent, bool, bool)
{
    if (!newParent && gObjectManager)
        newParent = gObjectManager->rootObject;
    if (!newParent || newParent == this || newParent == belongsTo)
        return;
    if (belongsTo)
    {
        // An object whose parent pointer was set without joining the children (a savegame
        // object before relinking) is not in the old parent's list.
        if (prev)
            prev->next = next;
        else if (belongsTo->objfirst == this)
            belongsTo->objfirst = next;
        if (next)
            next->prev = prev;
        else if (belongsTo->objlast == this)
            belongsTo->objlast = prev;
    }
    prev = newParent->objlast;
    next = nullptr;
    if (newParent->objlast)
        newParent->objlast->next = this;
    else
        newParent->objfirst = this;
    newParent->objlast = this;
    belongsTo = newParent;
}

void CBaseObject::Serialize(int32_t)
{
    int32_t storedId = id;
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "$id$", 4, &storedId);
    if (gChunkSaver.GetMode() == ChunkSaver::MODE_READ)
        id = storedId;
    gChunkSaver.SerializeObjectRef("$par", &belongsTo);
}

void CBaseObject::CollectHierarchy(CDynArray<CBaseObject*>& list, bool unique)
{
    // Without recursion, so a deep tree cannot exhaust the stack.
    CBaseObject* object = this;
    while (object)
    {
        bool listed = false;
        if (unique)
        {
            for (int32_t i = 0; i < list.GetCount() && !listed; ++i)
                listed = list[i] == object;
        }
        if (!listed)
        {
            const int32_t at = list.Add(1, false, true);
            list[at] = object;
        }
        if (object->objfirst)
        {
            object = object->objfirst;
            continue;
        }
        while (object && object != this && !object->next)
            object = object->belongsTo;
        if (!object || object == this)
            break;
        object = object->next;
    }
}
