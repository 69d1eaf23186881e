// CBaseObject: what an object does when it dies for the links that point at it, and its
// scale.
#include "scene/BaseObject.h"

#include "scene/ObjectLink.h"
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
